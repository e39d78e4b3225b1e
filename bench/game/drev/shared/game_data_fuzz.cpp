// Fuzz driver for the game's attribute data:
//   game_data_fuzz <reader> [iterations] [seed]   mutates the minimal files or message
//   game_data_fuzz <reader> --replay file...      feeds files as they are
//   game_data_fuzz <reader> --seeds dir           writes the seed inputs (a corpus)
// Readers: debris, fx, filters, weapons, models, surface, missions, attachments, options
// (bytes in place of that attribute file) and missiondata (a mission-data message).
#include "support/assets/fuzz.h"
#include "support/game_shared/game_data_fuzz.h"

int main(int argc, char** argv) {
  return drev::test::RunFuzzDriver(argc, argv, drev::test::kGameDataFuzzReaders, drev::test::GameDataFuzzSeeds,
                                   drev::test::FeedGameData);
}
