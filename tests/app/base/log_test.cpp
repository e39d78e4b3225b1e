/*
 * Checks that a log message is formatted, sent to stdout or stderr by its level, and also stored
 * in a ring of recent lines. The ring is one process-wide instance, so the fixture empties it
 * before each of its tests. Escaping of control and malformed bytes is checked apart, without the
 * ring.
 */
#include "app/base/log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { LogRing::Instance().ResetForTest(); }
};

TEST_F(LogTest, LongMessageIsCutOnConsoleAndInRing) {
  std::string text(3000, 'x');
  testing::internal::CaptureStdout();
  LogMessage(0, "%s", text.c_str());
  std::string out = testing::internal::GetCapturedStdout();
  // The two limits differ: of 3000 characters the console gets 1023 and a line feed, the ring 199.
  EXPECT_EQ(out, std::string(1023, 'x') + "\n");
  auto lines = LogRing::Instance().NewestLines(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], std::string(199, 'x'));
}

TEST_F(LogTest, LevelsChooseStreamAndPrefix) {
  // Level 1 and negative levels warn, 2 and above are errors; only level 0 goes to stdout, without
  // a prefix.
  struct Case {
    int level;
    const char* prefix;
  } cases[] = {{1, "WARN: "}, {-1, "WARN: "}, {2, "ERROR: "}, {7, "ERROR: "}};
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    LogMessage(c.level, "level %d", c.level);
    std::string err = testing::internal::GetCapturedStderr();
    std::string expected = std::string(c.prefix) + "level " + std::to_string(c.level);
    EXPECT_EQ(err, expected + "\n") << c.level;
    EXPECT_EQ(LogRing::Instance().NewestLines(1).at(0), expected);
  }
  testing::internal::CaptureStdout();
  LogMessage(0, "plain");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "plain\n");
  EXPECT_EQ(LogRing::Instance().NewestLines(1).at(0), "plain");
}

TEST(EscapeLogTextTest, ControlAndMalformedBytesBecomeHexWhileUtf8Stays) {
  struct Case {
    // A std::string can hold a NUL byte, but needs its length given: "nul\0x" is 5 bytes and would
    // otherwise stop at 3.
    std::string in;
    std::string out;
  } cases[] = {
      {"Worlds/Tex", "Worlds/Tex"},
      {std::string("a\nb\x1B[2Jc\x7F", 9), "a\\x0Ab\\x1B[2Jc\\x7F"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80"},
      {"\xC3", "\\xC3"},                        // sequence cut off by the end
      {"\xC0\xAF", "\\xC0\\xAF"},              // overlong form
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},      // surrogate
      {"\xFF\xFEname", "\\xFF\\xFEname"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeLogText(c.in), c.out) << c.out;
}

TEST_F(LogTest, RingKeepsNewest400) {
  testing::internal::CaptureStdout();
  for (int i = 0; i < 401; ++i) LogMessage(0, "line %d", i);
  testing::internal::GetCapturedStdout();
  LogRing& ring = LogRing::Instance();
  EXPECT_EQ(ring.Count(), 400u);
  EXPECT_EQ(ring.Next(), 1u);
  auto lines = ring.NewestLines();
  EXPECT_EQ(lines.front(), "line 400");
  EXPECT_EQ(lines.back(), "line 1");
}

TEST_F(LogTest, TailFitsBudgetOldestFirst) {
  testing::internal::CaptureStdout();
  LogMessage(0, "aaaa");
  LogMessage(0, "bbbb");
  LogMessage(0, "cccc");
  testing::internal::GetCapturedStdout();
  // Each line costs 4 characters plus a line feed: two fit in 10, but 9 leaves room for just the
  // newest, and no line is cut.
  EXPECT_EQ(LogRing::Instance().Tail(10), "bbbb\ncccc\n");
  EXPECT_EQ(LogRing::Instance().Tail(9), "cccc\n");
}

}  // namespace
