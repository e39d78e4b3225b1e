// The HUD notice list: how long each line stays, what a full list drops, and how long
// texts are cut into lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drev/client/hud_messages.h"

namespace {

// Checks the notice list from outside, through its count, its entries and its change counter.
// Times are passed in as plain seconds, so no test waits on a clock. Lines are added directly or
// cut from a long text, then expired by Update; the helper here flattens what remains into texts
// so that content and order are compared in one step.
std::vector<std::string> Lines(const HUDMessageList& list) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < list.Count(); ++i) out.push_back(list.Get(i).text);
  return out;
}

TEST(HUDMessageListTest, ExpiryByLineAndAFullListDropsTheOldest) {
  HUDMessageList list;
  for (int i = 1; i <= 9; ++i) list.AddMessage(("line " + std::to_string(i)).c_str(), 100.0f);
  ASSERT_EQ(list.Count(), 8);
  EXPECT_EQ(list.Get(0).text, std::string("line 2"));
  EXPECT_EQ(list.Get(7).text, std::string("line 9"));
  EXPECT_EQ(list.Get(7).expiry, 130.0f);  // the ninth, at index 7
  EXPECT_EQ(list.ChangeCounter(), 9u);

  HUDMessageList fresh;
  // Each line gets 10 seconds plus 5 per line already ahead of it, levelling off at 30: index 1
  // gives 100 + 10 + 5 = 115, index 4 and beyond 130.
  const float expected[] = {110, 115, 120, 125, 130, 130};
  for (int i = 0; i < 6; ++i) fresh.AddMessage("x", 100.0f);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(fresh.Get(i).expiry, expected[i]) << i;
  // Six of eight places are taken, so a wrongly added line would raise the count.
  fresh.AddMessage("", 100.0f);
  fresh.AddMessage(nullptr, 100.0f);
  EXPECT_EQ(fresh.Count(), 6);
}

TEST(HUDMessageListTest, UpdateRemovesExpiredLinesAndKeepsTheOrder) {
  HUDMessageList list;
  list.AddMessage("a", 0.0f);   // 10
  list.AddMessage("b", 10.0f);  // 25
  list.AddMessage("c", 0.0f);   // 20
  const uint32_t changes = list.ChangeCounter();
  list.Update(9.9f);
  EXPECT_EQ(list.ChangeCounter(), changes);
  list.Update(10.0f);  // an expiry not after now goes
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(list.ChangeCounter(), changes + 1);
  // "c" expires at 20 behind "b" at 25, so removal can't stop at the first live line.
  list.Update(20.0f);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"b"}));
}

TEST(HUDMessageListTest, WrappedMessages) {
  const std::string noBlanks(100, 'x');
  const std::string words = "Intelligence gathered from the safe shows the courier route through the harbour";
  struct Case {
    const char* name;
    std::string text;
    // The longest line in characters; below 8 nothing is added.
    int32_t width;
    std::vector<std::string> lines;
  } cases[] = {
      {"no blanks", noBlanks, 48, {std::string(48, 'x'), std::string(48, 'x'), std::string(4, 'x')}},
      {"cut at the last blank",
       words,
       48,
       {"Intelligence gathered from the safe shows the", "courier route through the harbour"}},
      {"exactly the width", std::string(48, 'y'), 48, {std::string(48, 'y')}},
      {"newlines end lines, empty lines are not added", "first\n\nsecond\n", 48, {"first", "second"}},
      {"blanks and newlines after a cut are skipped",
       std::string(48, 'z') + "  \n next",
       48,
       {std::string(48, 'z'), "next"}},
      {"a blank just past the width is not in the line",
       std::string(10, 'a') + " " + std::string(37, 'b') + " tail",
       48,
       {std::string(10, 'a'), std::string(37, 'b') + " tail"}},
      {"width 7 adds nothing", "some text", 7, {}},
      {"width 8", "abcdefghij", 8, {"abcdefgh", "ij"}},
      {"empty", "", 48, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new list per case; the longest result is three lines, so the limit of eight never
    // interferes.
    HUDMessageList list;
    list.AddWrappedMessage(c.text.c_str(), c.width, 0.0f);
    EXPECT_EQ(Lines(list), c.lines);
  }
}

}  // namespace
