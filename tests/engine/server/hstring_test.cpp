#include "engine/server/hstring.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/base/alloc_stats.h"
#include "app/base/log.h"
#include "support/alloc_counting.h"

namespace {

using namespace drev::compat;

size_t WarningsInRing() {
  size_t n = 0;
  for (const std::string& line : LogRing::Instance().NewestLines()) {
    if (line.find("stale/invalid HSTRING") != std::string::npos) ++n;
  }
  return n;
}

class HStringTest : public testing::Test {
 protected:
  void SetUp() override {
    LogRing::Instance().ResetForTest();
    ResetStringWarningsForTest();
  }
};

TEST_F(HStringTest, CopiesShareTheRecordAndTheLastFreeReleasesIt) {
  size_t live = LiveStringCount();
  HSTRING s = StringCreate("door");
  EXPECT_EQ(StringCopy(s), s);
  EXPECT_STREQ(StringGetData(s), "door");
  StringFree(s);
  EXPECT_STREQ(StringGetData(s), "door");  // still held once
  StringFree(s);
  EXPECT_EQ(LiveStringCount(), live);
  EXPECT_EQ(WarningsInRing(), 0u);
  StringFree(s);  // stale: refused, logged, nothing read
  EXPECT_EQ(WarningsInRing(), 1u);
  EXPECT_STREQ(StringGetData(s), "");
  EXPECT_EQ(StringCopy(s), nullptr);
  EXPECT_EQ(WarningsInRing(), 3u);
}

TEST_F(HStringTest, WarningsStopAtSixteen) {
  HSTRING s = StringCreate("x");
  StringFree(s);
  for (int i = 0; i < 17; ++i) StringFree(s);
  EXPECT_EQ(WarningsInRing(), 16u);
}

TEST_F(HStringTest, NullAndForeignHandles) {
  EXPECT_STREQ(StringGetData(nullptr), "");
  EXPECT_EQ(StringCopy(nullptr), nullptr);
  StringFree(nullptr);
  EXPECT_EQ(WarningsInRing(), 0u);
  HSTRING empty = StringCreate(nullptr);
  EXPECT_STREQ(StringGetData(empty), "");
  StringFree(empty);
  int notAString = 0;
  EXPECT_STREQ(StringGetData(reinterpret_cast<HSTRING>(&notAString)), "");
  EXPECT_EQ(WarningsInRing(), 1u);
}

TEST_F(HStringTest, ConcurrentCopiesAndFreesBalance) {
  size_t live = LiveStringCount();
  HSTRING s = StringCreate("shared");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([s] {
      for (int i = 0; i < 1000; ++i) StringFree(StringCopy(s));
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_STREQ(StringGetData(s), "shared");
  StringFree(s);
  EXPECT_EQ(LiveStringCount(), live);
}

// Strings made and freed step after step (a kept text replaced each time, a long one among
// them) reuse freed records once enough have been freed; a freed handle is still refused
// for the many frees after it, and every live text reads back as made.
TEST_F(HStringTest, SteadyMakingAndFreeingAllocatesNothing) {
  const std::string longText(300, 'q');
  const char* texts[] = {"LOOKAT Player01", "GOTO PatrolB;SETMOVEMENT WALK", longText.c_str()};
  HSTRING kept[3] = {};
  for (int i = 0; i < 200; ++i) {  // enough frees for the records to be used again
    StringFree(kept[i % 3]);
    kept[i % 3] = StringCreate(texts[i % 3]);
  }
  HSTRING stale = StringCreate("freed early");
  StringFree(stale);
  drev::engine::AllocCounts counts[drev::engine::kAllocTagCount];
  drev::engine::TakeAllocCounts(counts);
  drev::engine::SetAllocStatsEnabledForTest(true);
  for (int i = 0; i < 30; ++i) {
    StringFree(kept[i % 3]);
    kept[i % 3] = StringCreate(texts[i % 3]);
  }
  drev::engine::SetAllocStatsEnabledForTest(false);
  drev::engine::TakeAllocCounts(counts);
  uint64_t allocations = 0;
  for (const drev::engine::AllocCounts& c : counts) allocations += c.allocations;
  EXPECT_EQ(allocations, 0u);
  for (int k = 0; k < 3; ++k) EXPECT_STREQ(StringGetData(kept[k]), texts[k]);
  EXPECT_STREQ(StringGetData(stale), "");  // 30 frees later: still refused
  EXPECT_EQ(WarningsInRing(), 1u);
  for (HSTRING h : kept) StringFree(h);
}

// Kept texts of many lengths replaced at their own paces, as the AI's command, return and
// state texts are: once each length has been met, records with room for it wait for it,
// and steady play allocates nothing, however the short and long texts interleave.
TEST_F(HStringTest, MixedLengthsReplacedAtTheirOwnPacesAllocateNothing) {
  const struct {
    const char* what;
    std::vector<size_t> lengths;  // slot k holds a text of lengths[k]
    std::vector<int> every;       // and is replaced every every[k] steps
  } cases[] = {
      {"lengths either side of a new record's room", {63, 64, 65, 40, 1000}, {1, 1, 2, 3, 11}},
      {"long texts more often than short ones", {150, 80, 8, 300}, {1, 2, 5, 3}},
      {"short texts every step, a long one now and then", {12, 20, 31, 90}, {1, 1, 2, 7}},
      {"lengths at the edges of the records' rooms", {64, 128, 129, 192, 193, 1023}, {1, 2, 1, 3, 2, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t n = c.lengths.size();
    std::vector<std::string> texts;
    for (size_t k = 0; k < n; ++k) texts.push_back(std::string(c.lengths[k], static_cast<char>('a' + k)));
    std::vector<HSTRING> kept(n, nullptr);
    auto step = [&](int i) {
      for (size_t k = 0; k < n; ++k) {
        if (i % c.every[k]) continue;
        StringFree(kept[k]);
        kept[k] = StringCreate(texts[k].c_str());
      }
    };
    for (int i = 0; i < 600; ++i) step(i);
    drev::engine::AllocCounts counts[drev::engine::kAllocTagCount];
    drev::engine::TakeAllocCounts(counts);
    drev::engine::SetAllocStatsEnabledForTest(true);
    for (int i = 600; i < 1400; ++i) step(i);
    drev::engine::SetAllocStatsEnabledForTest(false);
    drev::engine::TakeAllocCounts(counts);
    uint64_t allocations = 0;
    for (const drev::engine::AllocCounts& a : counts) allocations += a.allocations;
    EXPECT_EQ(allocations, 0u);
    for (size_t k = 0; k < n; ++k) EXPECT_EQ(StringGetData(kept[k]), texts[k]);
    for (HSTRING h : kept) StringFree(h);
  }
}

// A level's load makes and frees many texts, so every record waiting is freshly freed and
// none may be used again yet: the room made after the load has records usable at once for
// the first steps' texts, short and long, while the handles freed during the load stay
// refused.
TEST_F(HStringTest, TheRoomMadeAfterALevelsLoadTakesTheFirstTextsOfPlay) {
  std::vector<HSTRING> load;
  for (int i = 0; i < 400; ++i) load.push_back(StringCreate(("Object" + std::to_string(i)).c_str()));
  for (size_t length : {100u, 300u, 500u, 900u})
    for (int i = 0; i < 70; ++i) load.push_back(StringCreate(std::string(length, 'x').c_str()));
  for (HSTRING h : load) StringFree(h);
  const HSTRING stale = load.back();
  MakeStringRoom();
  struct Row {
    size_t length;
    int count;
  } rows[] = {{12, 100}, {63, 20}, {300, 50}, {900, 25}};
  std::vector<std::string> texts;
  for (const Row& r : rows)
    for (int i = 0; i < r.count; ++i) texts.push_back(std::string(r.length, static_cast<char>('a' + i % 26)));
  std::vector<HSTRING> play;
  play.reserve(texts.size());
  const uint64_t made = drev::test::AllocationsDuring([&] {
    for (const std::string& t : texts) play.push_back(StringCreate(t.c_str()));
  });
  EXPECT_EQ(made, 0u);
  for (size_t k = 0; k < texts.size(); ++k) EXPECT_EQ(StringGetData(play[k]), texts[k]);
  EXPECT_EQ(StringRoomForTest(stale), 0u) << "freed during the load: still refused";
  for (HSTRING h : play) StringFree(h);
}

// A freed record waits for the texts it holds: once enough frees have passed, a text exactly
// as long as its room takes a record no roomier (not one kept for longer texts).
TEST_F(HStringTest, ATextTakesTheLeastRoomThatHoldsIt) {
  for (size_t length : {65u, 100u, 128u, 150u, 300u, 700u, 1000u}) {
    SCOPED_TRACE(length);
    HSTRING first = StringCreate(std::string(length, 'm').c_str());
    const size_t room = StringRoomForTest(first);
    ASSERT_GE(room, length);
    StringFree(first);
    for (int i = 0; i < 64; ++i) StringFree(StringCreate("tick"));  // the freed record ages
    HSTRING exact = StringCreate(std::string(room, 'e').c_str());
    EXPECT_EQ(StringRoomForTest(exact), room);
    EXPECT_EQ(StringGetData(exact), std::string(room, 'e'));
    StringFree(exact);
  }
}

}  // namespace
