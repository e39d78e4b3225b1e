// CGameFont over a synthetic engine font table: binding by name and by nearest height,
// measuring, alignment and greedy word wrapping.
#include "drev/client/interface/game_font.h"

#include <gtest/gtest.h>

#include "game/drev/client/interface/interface_test_client.h"

namespace {

using drev::test::InterfaceTestClient;

// An exact name match, ignoring case, wins over a nearer height; otherwise the loaded entry with
// the smallest height difference is taken, and the earlier one on a tie. Asked for 14, the entries
// 9 and 15 differ by 5 and 1, so 15 is bound.
TEST(GameFont, BindsByNameIgnoringCaseElseByNearestHeight) {
  struct Case {
    const char* what;
    std::vector<InterfaceTestClient::Font> table;
    FontDescriptor descriptor;
    int32_t font;    // bound entry, -1 none
    // What the font reports afterwards: the bound entry's own height, not the requested one, and
    // 16 when nothing is bound.
    int32_t height;
  };
  const std::vector<Case> cases = {
      {"name in other case", {{"FONT_SMALL_0", 12}, {"FONT_MED_0", 16}}, {"font_med_0", 14}, 1, 16},
      {"unknown name: nearest 14 is 12 (first of a tie)", {{"A", 12}, {"B", 16}}, {"NOPE", 14}, 0, 12},
      {"tie in the other order", {{"B", 16}, {"A", 12}}, {"NOPE", 14}, 0, 16},
      {"nearest, no tie", {{"A", 9}, {"B", 15}}, {"", 14}, 1, 15},
      {"size 0 wants 16", {{"A", 12}, {"B", 17}}, {nullptr, 0}, 1, 17},
      {"an unloaded entry is skipped", {{"FONT_MED_0", 16, 8, false}, {"X", 30}}, {"FONT_MED_0", 14}, 1, 30},
      {"a difference of 999 or more binds nothing", {{"HUGE", 2000}}, {"", 14}, -1, 16},
      {"empty table", {}, {"FONT_MED_0", 14}, -1, 16},
  };
  for (const Case& c : cases) {
    InterfaceTestClient client;
    client.fonts = c.table;
    CGameFont font;
    // Init succeeds even in the rows that bind nothing; the missing font shows only as the entry
    // -1.
    EXPECT_TRUE(font.Init(&client, &c.descriptor)) << c.what;
    EXPECT_EQ(font.EngineFont(), c.font) << c.what;
    EXPECT_EQ(font.Height(), c.height) << c.what;
  }
  CGameFont font;
  EXPECT_FALSE(font.Init(nullptr, nullptr));
}

// The client's font table stays empty here, so Init leaves the font unbound and measuring falls
// back to fixed cells: five characters give 5 * 8 = 40 by 16.
TEST(GameFont, WithoutAFontTextsMeasureEightPixelsACharacterAndDrawNothing) {
  InterfaceTestClient client;
  CGameFont font;
  const FontDescriptor d{"FONT_MED_0", 14};
  ASSERT_TRUE(font.Init(&client, &d));
  int32_t w = 0, h = 0;
  font.GetTextExtent("abcde", &w, &h);
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 16);
  // A null text has no width, and either output pointer may be left null.
  font.GetTextExtent(nullptr, &w, nullptr);
  EXPECT_EQ(w, 0);
  font.DrawString("abc", InterfaceTestClient::kScreen, 0, 0, 0, 0xFFFFFF);
  EXPECT_EQ(font.DrawWrapped("", InterfaceTestClient::kScreen, 0, 0, 100, 0), 0);
  EXPECT_TRUE(client.texts.empty());
}

// The x passed in is the anchor: centring subtracts half the width (320 - 20 = 300), right
// alignment all of it (320 - 40 = 280).
TEST(GameFont, AlignmentPlacesTheTextByItsMeasuredWidth) {
  InterfaceTestClient client;
  client.fonts = {{"F", 10, 8}};
  CGameFont font;
  const FontDescriptor d{"F", 10};
  font.Init(&client, &d);
  font.DrawString("abcde", 7, 320, 50, CGameFont::kAlignCentre, 0x123456);  // 40 pixels wide
  font.DrawString("abcde", 7, 320, 50, CGameFont::kAlignRight, 0x123456);
  font.DrawString("abcde", 7, 320, 50, CGameFont::kAlignLeft, 0x123456);
  ASSERT_EQ(client.texts.size(), 3u);
  EXPECT_EQ(client.texts[0].x, 300);
  EXPECT_EQ(client.texts[1].x, 280);
  EXPECT_EQ(client.texts[2].x, 320);
  // The 0xRRGGBB colour is moved up by eight bits and the low byte is set to 0xFF.
  EXPECT_EQ(client.texts[0].pixel, 0x123456FFu);
  EXPECT_EQ(client.texts[0].surface, 7u);
}

// Every character is 10 wide, so "aaa bbb" measures exactly 70: a line may be as wide as the
// limit, but one pixel less moves the second word down.
TEST(GameFont, WrapsGreedilyAtSpacesKeepingWideWordsWhole) {
  InterfaceTestClient client;
  client.fonts = {{"F", 10, 10}};
  CGameFont font;
  const FontDescriptor d{"F", 10};
  font.Init(&client, &d);
  struct Case {
    const char* text;
    int32_t width;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"aaa bbb ccc", 70, {"aaa bbb", "ccc"}},          // two words and a space fit in 70
      {"aaa bbb ccc", 69, {"aaa", "bbb", "ccc"}},
      {"abcdefghijkl", 50, {"abcdefghijkl"}},           // wider than the width: whole
      {"ab cdefghijkl x", 50, {"ab", "cdefghijkl", "x"}},
      {"a  b", 100, {"a  b"}},                           // the empty word adds its separator
      {"line\nbreak word", 200, {"line\nbreak word"}},   // only spaces cut
      {"", 100, {}},
  };
  for (const Case& c : cases) {
    // The leftover entry shows that WrapText replaces the list's contents, even for the empty
    // text, which yields no lines.
    std::vector<std::string> lines{"stale"};
    font.WrapText(c.text, c.width, &lines);
    EXPECT_EQ(lines, c.lines) << c.text << " at " << c.width;
    int32_t lineHeight = 0;
    // Counting must agree with wrapping for every row, and the line height is reported even when
    // the count is 0.
    EXPECT_EQ(font.CountWrappedLines(c.text, c.width, &lineHeight), static_cast<int32_t>(c.lines.size()));
    EXPECT_EQ(lineHeight, 10);
  }
  // The return value is the number of lines; each starts one font height below the last, so from y
  // 20 the third lies at 20 + 2 * 10 = 40.
  EXPECT_EQ(font.DrawWrapped("aaa bbb ccc", 3, 5, 20, 69, 0xFF0000), 3);
  ASSERT_EQ(client.texts.size(), 3u);
  EXPECT_EQ(client.texts[2].text, "ccc");
  EXPECT_EQ(client.texts[2].x, 5);
  EXPECT_EQ(client.texts[2].y, 40);
}

}  // namespace
