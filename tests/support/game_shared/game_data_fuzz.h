#pragma once
// Damaged game data for the refusal loops of the game-data tests and the fuzz driver: each
// reader takes bytes in place of one attribute file (the others minimal) or as a
// mission-data message, loads or reads them and looks at what came out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace drev::test {

// "debris|fx|filters|weapons|models|surface|missions|attachments|options|missiondata"
extern const char* const kGameDataFuzzReaders;
std::vector<std::string> GameDataFuzzSeeds(const std::string& reader);
// True when the reader loaded the bytes (the mission data: read to its end).
bool FeedGameData(const std::string& reader, const uint8_t* data, size_t size);

}  // namespace drev::test
