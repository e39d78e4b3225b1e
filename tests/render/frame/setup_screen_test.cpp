// The first-run setup screen's art and where it lands: the notice's lines in the pixel
// font (the indented list in the accent colour, long lines wrapped), and the whole art
// fitted into any target, smaller ones too.
#include "render/frame/setup_screen.h"

#include <gtest/gtest.h>

#include <string>

namespace drev::engine {
namespace {

// Pixels of the art's rows y0..y1 that have the colour.
int CountRows(const SetupScreenArt& art, int y0, int y1, uint32_t colour) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < SetupScreenArt::kWidth; ++x)
      if (art.At(x, y) == colour) ++n;
  return n;
}

TEST(SetupScreenTest, TheNoticeIsWrittenLineByLineWithTheListInTheAccentColour) {
  constexpr uint32_t kText = 0xE6EAF0, kAccent = 0xF0BA48;
  // A line of 60 characters (two rows at 44 a row), a gap, the indented list.
  const std::string notice = std::string(59, 'M') + " W\n\n    FILE.REZ\n";
  const SetupScreenArt art = BuildSetupScreenArt(notice, false);
  ASSERT_EQ(art.rgba.size(), size_t{640} * 480 * 4);
  EXPECT_GT(CountRows(art, 24, 66, kText), 500) << "the title";
  // Rows of 20 pixels from 112: the long line and its wrapped rest, a half-row gap, the list.
  EXPECT_GT(CountRows(art, 112, 126, kText), 1000);
  EXPECT_GT(CountRows(art, 132, 146, kText), 10) << "the wrapped rest";
  EXPECT_EQ(CountRows(art, 132, 146, kAccent), 0);
  EXPECT_EQ(CountRows(art, 152, 162, kText) + CountRows(art, 152, 162, kAccent), 0) << "the gap";
  EXPECT_GT(CountRows(art, 162, 176, kAccent), 50) << "the list of files";
  EXPECT_EQ(CountRows(art, 162, 176, kText), 0);
}

// The closing line fits where the screen is: the trigger is named only in the headset.
TEST(SetupScreenTest, TheClosingLineFollowsTheMode) {
  constexpr uint32_t kAccent = 0xF0BA48;
  const SetupScreenArt flat = BuildSetupScreenArt("x", false), headset = BuildSetupScreenArt("x", true);
  // "PULL THE TRIGGER TO CLOSE" is 25 characters, "CLOSE THE NOTICE BOX TO QUIT" 28: the flat
  // line starts further left.
  auto first_lit_column = [](const SetupScreenArt& art) {
    for (int x = 0; x < SetupScreenArt::kWidth; ++x)
      for (int y = 446; y < 460; ++y)
        if (art.At(x, y) == kAccent) return x;
    return -1;
  };
  EXPECT_EQ(first_lit_column(headset), (640 - (25 * 12 - 2)) / 2);
  EXPECT_EQ(first_lit_column(flat), (640 - (28 * 12 - 2)) / 2);
}

TEST(SetupScreenTest, TheWholeArtFitsAnyTargetCentred) {
  struct Case {
    int width, height;
    LetterboxRect expected;
  } cases[] = {
      {640, 480, {0, 0, 640, 480, 1}},       // the headset's menu panel
      {1280, 720, {160, 0, 960, 720, 1.5f}},  // a wide window: bars left and right
      {640, 960, {0, 240, 640, 480, 1}},     // a tall one: bars above and below
      {320, 240, {0, 0, 320, 240, 0.5f}},    // smaller than the art: all of it, smaller
  };
  for (const Case& c : cases) {
    const LetterboxRect r = SetupScreenLetterbox(c.width, c.height);
    EXPECT_FLOAT_EQ(r.x, c.expected.x) << c.width << "x" << c.height;
    EXPECT_FLOAT_EQ(r.y, c.expected.y) << c.width << "x" << c.height;
    EXPECT_FLOAT_EQ(r.width, c.expected.width) << c.width << "x" << c.height;
    EXPECT_FLOAT_EQ(r.height, c.expected.height) << c.width << "x" << c.height;
  }
  const LetterboxRect none = SetupScreenLetterbox(0, 480);
  EXPECT_EQ(none.width, 0);
}

}  // namespace
}  // namespace drev::engine
