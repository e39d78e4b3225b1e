// Bounded fuzzing of the replay reader: random bit flips, byte changes, cuts and
// splices of a valid recording. Every mutated file must be refused or fully
// decodable; none may crash, hang or allocate without bound. The number of rounds
// can be raised with DREV_REPLAY_FUZZ_ROUNDS for a longer local run.
#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "support/tools/replay_scene.h"
#include "tools/replay_reader.h"
#include "tools/replay_writer.h"

namespace drev::engine {
namespace {

uint32_t Rounds(uint32_t fallback) {
  const char* env = std::getenv("DREV_REPLAY_FUZZ_ROUNDS");
  return env ? static_cast<uint32_t>(std::strtoul(env, nullptr, 10)) : fallback;
}

std::vector<uint8_t> Sample() {
  auto disk = std::make_shared<test::ReplayMemoryDisk>();
  ReplayWriter w;
  ReplayHeader h;
  h.worldName = "fuzz";
  h.buildId = "b";
  EXPECT_TRUE(w.OpenOutput(test::MakeReplayMemoryOutput(disk), "memory", h, 0));
  ReplayFrame f = test::MakeReplayScene(9, 21, 2);
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_TRUE(w.WriteFrame(f));
    test::StepReplayScene(f, i * 5, 2);
  }
  EXPECT_TRUE(w.Close());
  return disk->bytes;
}

// Damage that keeps the trailer (so the record walk is reached) or hits anywhere.
void Mutate(std::vector<uint8_t>& b, std::mt19937& rng, size_t recordsEnd) {
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % std::max<size_t>(n, 1)); };
  switch (rng() % 6) {
    case 0:  // bit flips inside the records
      for (int i = 0, n = 1 + static_cast<int>(rng() % 4); i < n; ++i) b[pick(recordsEnd)] ^= 1u << (rng() % 8);
      break;
    case 1:  // a count-sized field set to something large
      if (recordsEnd >= 4) {
        size_t at = pick(recordsEnd - 3);
        uint32_t v = (rng() % 2) ? 0xFFFFFFFFu : static_cast<uint32_t>(rng() % 5000);
        std::memcpy(b.data() + at, &v, 4);
      }
      break;
    case 2:  // a random byte anywhere
      b[pick(b.size())] = static_cast<uint8_t>(rng());
      break;
    case 3:  // truncation
      b.resize(pick(b.size()));
      break;
    case 4: {  // remove a span inside the records, keeping the tail
      size_t at = pick(recordsEnd), n = 1 + pick(64);
      n = std::min(n, recordsEnd - at);
      b.erase(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
      break;
    }
    default: {  // duplicate a span inside the records
      size_t at = pick(recordsEnd), n = 1 + pick(64);
      n = std::min(n, recordsEnd - at);
      std::vector<uint8_t> span(b.begin() + static_cast<std::ptrdiff_t>(at),
                                b.begin() + static_cast<std::ptrdiff_t>(at + n));
      b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), span.begin(), span.end());
      break;
    }
  }
}

TEST(ReplayReaderFuzz, MutatedFilesAreRefusedOrDecodeCompletely) {
  const std::vector<uint8_t> good = Sample();
  ReplayReader probe;
  ASSERT_TRUE(probe.Parse(good)) << probe.Error();
  const size_t recordsEnd = good.size() - 12 - 9 * probe.FrameCount();

  std::mt19937 rng(1234567);
  uint32_t accepted = 0;
  const uint32_t rounds = Rounds(3000);
  for (uint32_t round = 0; round < rounds; ++round) {
    std::vector<uint8_t> bytes = good;
    for (uint32_t k = 0, n = 1 + rng() % 2; k < n && !bytes.empty(); ++k) {
      Mutate(bytes, rng, std::min(recordsEnd, bytes.size()));
    }
    ReplayReader reader;
    if (!reader.Parse(std::move(bytes))) {
      ASSERT_FALSE(reader.Error().empty()) << "round " << round;
      continue;
    }
    ++accepted;  // the damage hit only values: every frame must still decode
    for (uint32_t i = 0; i < reader.FrameCount(); ++i) {
      ReplayFrame frame;
      ASSERT_TRUE(reader.DecodeFrame(i, frame)) << "round " << round << " frame " << i;
    }
  }
  // Flips in float data are accepted; make sure that path is exercised too.
  EXPECT_GT(accepted, 0u);
  std::printf("%u of %u mutated files accepted and decoded\n", accepted, rounds);
}

}  // namespace
}  // namespace drev::engine
