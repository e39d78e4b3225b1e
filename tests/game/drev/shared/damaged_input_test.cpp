// Damaged attribute files and mission-data messages: every cut and a run of mutations of
// each minimal input loads or reads without a crash, a hang or an unbounded list.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/assets/fuzz.h"
#include "support/game_shared/game_data_fuzz.h"

namespace {

TEST(GameDataDamageTest, CutAndMutatedInputsAreHandled) {
  std::stringstream readers(drev::test::kGameDataFuzzReaders);
  std::string reader;
  while (std::getline(readers, reader, '|')) {
    SCOPED_TRACE(reader);
    auto feed = [&reader](const std::string& bytes) {
      drev::test::FeedGameData(reader, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    };
    for (const std::string& seed : drev::test::GameDataFuzzSeeds(reader)) {
      ASSERT_FALSE(seed.empty());
      drev::test::ForEachTruncation(seed, 40, feed);
      drev::test::ForEachMutation(seed, 60, 17, feed);
    }
  }
}

}  // namespace
