// Bitmap fonts: the font list file, measurement, the three glyph colouring modes and
// the built-in 5x7 glyphs.
#include "engine/client/bitmap_font.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include "support/assets/byte_writer.h"
#include "support/assets/fuzz.h"
#include "support/client/font_writer.h"
#include "support/client/pcx_writer.h"
#include "support/client/png_writer.h"

namespace drev::test {
namespace {

using compat::BitmapFont;
using compat::GetFont;
using compat::Surface;

class FontTest : public ::testing::Test {
 protected:
  void SetUp() override { compat::ClearFontsForTest(); }
  void TearDown() override { compat::ClearFontsForTest(); }

  // Serves files from the map and records what was asked for.
  compat::FontFileReader Reader() {
    return [this](const std::string& path, std::vector<uint8_t>& out) {
      asked.push_back(path);
      auto it = files.find(path);
      if (it == files.end()) return false;
      out.assign(it->second.begin(), it->second.end());
      return true;
    };
  }
  bool Load(const std::vector<FontRecordSpec>& records) {
    files["FontData.fnt"] = WriteFontFile(records);
    return compat::LoadFonts(Reader());
  }

  std::map<std::string, std::string> files;
  std::vector<std::string> asked;
};

TEST_F(FontTest, FontFileIsFoundAndItsRecordsRead) {
  FontRecordSpec small = FontRecordForStrip("Interface\\Fonts\\Small.pcx", "AB", 7);
  small.widths[1] = 3;  // the width of "!" doubles as the space
  small.widths['B' - 32] = 8;
  files["Interface/Fonts/Small.pcx"] = WritePcx(PcxSpec{});
  ASSERT_TRUE(Load({small, FontRecordForStrip("Missing.png", "A", 4)}));
  EXPECT_EQ(asked[0], "DREV/FontData.fnt");
  EXPECT_EQ(asked[1], "FontData.fnt");
  EXPECT_EQ(asked[2], "Interface/Fonts/Small.pcx");
  ASSERT_EQ(compat::GetFontCount(), 2u);
  EXPECT_EQ(GetFont(-1), nullptr);
  EXPECT_EQ(GetFont(2), nullptr);
  const BitmapFont* f = GetFont(0);
  EXPECT_EQ(f->name, "SMALL");
  EXPECT_TRUE(f->hasBitmap);
  EXPECT_EQ(f->height, 2);
  EXPECT_FALSE(GetFont(1)->hasBitmap);  // draws with the 5x7 glyphs
  EXPECT_EQ(GetFont(1)->name, "MISSING");

  int32_t w = 0, h = 0;
  compat::MeasureText(f, "A B", &w, &h);
  EXPECT_EQ(w, 18);
  EXPECT_EQ(h, 2);
  compat::MeasureText(f, "A\xC8", &w, &h);  // character 200 adds nothing
  EXPECT_EQ(w, 7);
  compat::MeasureText(GetFont(1), "AB", &w, &h);
  EXPECT_EQ(w, 11);
  EXPECT_EQ(h, 14);
  compat::MeasureText(GetFont(1), "", &w, &h);
  EXPECT_EQ(w, 0);
  compat::MeasureText(nullptr, "AB", &w, &h);
  EXPECT_EQ(h, 0);
}

TEST_F(FontTest, MalformedFontFilesLeaveTheListAsItWas) {
  ASSERT_TRUE(Load({FontRecordForStrip("A.pcx", "A", 4)}));
  struct Case {
    const char* name;
    std::string file;
  };
  const std::string one = WriteFontFile({FontRecordForStrip("B.pcx", "B", 4)});
  const Case cases[] = {
      {"short", one.substr(0, 7)},
      {"wrong tag", WriteFontFile({FontRecordForStrip("B.pcx", "B", 4)}, 0x12345678)},
      {"cut record", one.substr(0, one.size() - 1)},
      // In 32 bits 8 + N x 1012 wraps to exactly this one-record file's size.
      {"count that wraps in 32 bits", WriteFontFile({FontRecordForStrip("B.pcx", "B", 4)}, 0x3F8147AE,
                                                    (int64_t{1} << 30) + 1)},
  };
  for (const Case& c : cases) {
    files["FontData.fnt"] = c.file;
    EXPECT_FALSE(compat::LoadFonts(Reader())) << c.name;
    ASSERT_EQ(compat::GetFontCount(), 1u) << c.name;
    EXPECT_EQ(GetFont(0)->name, "A") << c.name;
  }
  // A valid file with no fonts empties the list and says so.
  files["FontData.fnt"] = WriteFontFile({});
  EXPECT_FALSE(compat::LoadFonts(Reader()));
  EXPECT_EQ(compat::GetFontCount(), 0u);
  files.clear();
  EXPECT_FALSE(compat::LoadFonts(Reader()));
  EXPECT_EQ(asked.back(), "vorlen/FontData.fnt");
  EXPECT_FALSE(compat::LoadFonts(nullptr));
}

// One glyph "A" two pixels wide and one high, drawn over a known destination.
struct ModeCase {
  const char* name;
  bool png;
  std::vector<uint32_t> glyph;  // [key pixel, glyph pixel 0, glyph pixel 1] (first pixel keys colour mode)
  uint32_t tint;
  uint32_t destination;
  uint32_t expected[2];
  bool alphaMode, greyMode;
};

TEST_F(FontTest, TheThreeColouringModes) {
  const ModeCase cases[] = {
      // Alpha mode: coverage from the glyph's alpha, colour tint x glyph.
      {"alpha", true, {0xFFFFFF00, 0xFFFFFF80, 0x80808000}, 0xFF0000FF, 0x000000FF, {0x800000FF, 0x000000FF}, true,
       false},
      // Grey mode: coverage from the glyph's red, colour the tint, over transparent black.
      {"grey", true, {0x000000FF, 0xC8C8C8FF, 0x000000FF}, 0x00FF00FF, 0x00000000, {0x00FF00C8, 0x00000000}, false,
       true},
      // Colour key: the first pixel's colour is transparent, the rest opaque and tinted.
      {"colour key", true, {0x102030FF, 0x102030FF, 0xFF8000FF}, 0x80FF00FF, 0x11223344, {0x11223344, 0x808000FF},
       false, false},
  };
  for (const ModeCase& c : cases) {
    compat::ClearFontsForTest();
    FontRecordSpec r;
    r.bitmapPath = "glyphs.png";
    r.xOffsets['A' - 33] = 1;
    r.widths['A' - 32] = 2;
    files["glyphs.png"] = WritePng(3, 1, c.glyph);
    ASSERT_TRUE(Load({r})) << c.name;
    const BitmapFont* f = GetFont(0);
    EXPECT_EQ(f->alphaMode, c.alphaMode) << c.name;
    EXPECT_EQ(f->greyMode, c.greyMode) << c.name;
    Surface s;
    s.width = 4;
    s.height = 1;
    s.pixels.assign(4, c.destination);
    s.DrawText(f, "A", 1, 0, 0, 0, c.tint, 0);
    EXPECT_EQ(s.pixels[0], c.destination) << c.name;
    EXPECT_EQ(s.pixels[1], c.expected[0]) << c.name;
    EXPECT_EQ(s.pixels[2], c.expected[1]) << c.name;
  }
}

TEST_F(FontTest, BitmapPenAdvances) {
  FontRecordSpec r = FontRecordForStrip("glyphs.png", "AB", 1);
  r.widths[1] = 2;  // space
  files["glyphs.png"] = WritePng(3, 1, {0x000000FF, 0xFFFFFFFF, 0xFFFFFFFF});  // key, A, B
  r.xOffsets['A' - 33] = 1;
  r.xOffsets['B' - 33] = 2;
  ASSERT_TRUE(Load({r}));
  Surface s;
  s.width = 12;
  s.height = 1;
  s.pixels.assign(12, 0);
  // A at 0, space 2, B at 3, character 200 moves 4, A at 8.
  s.DrawText(GetFont(0), "A B\xC8" "A", 0, 0, 0, 0, 0xFFFFFFFF, 0);
  std::vector<int> drawn;
  for (int i = 0; i < 12; ++i)
    if (s.pixels[i]) drawn.push_back(i);
  EXPECT_EQ(drawn, (std::vector<int>{0, 3, 8}));
}

// A TrueType font rasterised into a grey strip (what the demo data ships): it loads with its
// strip's height in grey mode, and a letter drawn in a colour lights pixels of exactly that
// colour at full coverage and blends at its edges, on a transparent surface.
TEST_F(FontTest, ARasterisedTrueTypeFontDrawsSmoothlyInAnyColour) {
  std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", std::ios::binary);
  if (!in) GTEST_SKIP() << "no DejaVu Sans Bold (fonts-dejavu-core) here";
  const std::string ttf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  RasterisedFont font;
  std::string error;
  ASSERT_TRUE(RasteriseFont(ttf, 16, "Fonts\\Sans.pcx", &font, &error)) << error;
  files["Fonts/Sans.pcx"] = font.strip;
  ASSERT_TRUE(Load({font.record}));
  const BitmapFont* f = GetFont(0);
  EXPECT_EQ(f->name, "SANS");
  EXPECT_TRUE(f->hasBitmap);
  EXPECT_EQ(f->height, 16);
  EXPECT_TRUE(f->greyMode);
  int32_t w = 0, h = 0;
  compat::MeasureText(f, "Hi", &w, &h);
  EXPECT_GT(w, 8);
  EXPECT_LT(w, 32);
  Surface s;
  s.width = 40;
  s.height = 16;
  s.pixels.assign(40 * 16, 0);
  s.DrawText(f, "H", 0, 0, 0, 0, 0x3060C0FF, 0);
  int full = 0, edge = 0, other = 0;
  for (uint32_t p : s.pixels) {
    if ((p & 0xFF) == 0) continue;
    if (p == 0x3060C0FF) ++full;
    else if ((p & 0xFFFFFF00u) == 0x3060C000u) ++edge;
    else ++other;
  }
  EXPECT_GT(full, 20) << "the H's strokes";
  EXPECT_GT(edge, 0) << "smooth edges (coverage below full)";
  EXPECT_EQ(other, 0);
}

// Bytes that are not a TrueType font and heights outside 6..96 are refused with a reason.
TEST(RasteriseFontTest, RefusesWhatItCannotRasterise) {
  std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", std::ios::binary);
  const std::string ttf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const struct {
    const char* name;
    std::string bytes;
    int32_t height;
  } cases[] = {{"empty", "", 16}, {"not a font", std::string(4096, 'x'), 16}, {"too low", ttf, 5},
               {"too high", ttf, 97}};
  for (const auto& c : cases) {
    if (c.bytes == ttf && ttf.empty()) continue;
    RasterisedFont font;
    std::string error;
    EXPECT_FALSE(RasteriseFont(c.bytes, c.height, "x.pcx", &font, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

TEST_F(FontTest, TheBuiltInGlyphsDrawScaledWithTheirBackground) {
  ASSERT_TRUE(Load({FontRecordForStrip("none.pcx", "A", 4)}));  // bitmap missing: 5x7 font
  Surface s;
  s.width = 8;
  s.height = 16;
  s.pixels.assign(8 * 16, 0x11111111);
  s.DrawText(GetFont(0), "A", 0, 0, 0, 0, 0xFFFFFFFF, 0);
  // Scale 1 x 2: each glyph row is two surface rows.
  const uint8_t* a = compat::Glyph5x7('A');
  EXPECT_EQ(a[0], 0x7E);
  for (int col = 0; col < 5; ++col)
    for (int row = 0; row < 7; ++row) {
      const uint32_t want = (a[col] >> row) & 1 ? 0xFFFFFFFFu : 0u;
      EXPECT_EQ(s.pixels[(row * 2) * 8 + col], want) << col << "," << row;
      EXPECT_EQ(s.pixels[(row * 2 + 1) * 8 + col], want) << col << "," << row;
    }
  EXPECT_EQ(s.pixels[5], 0x11111111u);  // the sixth column is spacing, not painted
  EXPECT_EQ(s.pixels[14 * 8], 0x11111111u);
  EXPECT_EQ(compat::Glyph5x7(200), compat::Glyph5x7(' '));
}

TEST_F(FontTest, DamagedFontFilesAreRefusedOrReadWithinTheirBytes) {
  const std::string good = WriteFontFile({FontRecordForStrip("A.pcx", "AB", 3), FontRecordForStrip("B.png", "C", 2)});
  files["A.pcx"] = WritePcx(PcxSpec{});
  auto feed = [this](const std::string& bytes) {
    std::vector<uint8_t> exact(bytes.begin(), bytes.end());
    compat::LoadFontsFromBytes(exact, Reader());
    for (size_t i = 0; i < compat::GetFontCount(); ++i) {
      int32_t w, h;
      compat::MeasureText(GetFont(static_cast<int32_t>(i)), "ABC ~", &w, &h);
      Surface s;
      s.width = s.height = 8;
      s.pixels.assign(64, 0);
      s.DrawText(GetFont(static_cast<int32_t>(i)), "ABC ~", -2, 1, 0, 0, 0xFFFFFFFF, 0);
    }
  };
  ForEachTruncation(good, 300, feed);
  ForEachMutation(good, 300, 11, feed);
}

}  // namespace
}  // namespace drev::test
