#include "engine/server/hstring.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/base/log.h"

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

}  // namespace
