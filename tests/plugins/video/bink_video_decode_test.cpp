// Video packets written by the test encoder decode to the pictures they describe.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "movie_builder.h"
#include "plugin_fixture.h"

namespace drev::test::video {
namespace {

// Expected luma of a DC-only DCT block: the DC scaled by the first factor, then
// the rounding of the inverse transform (every output equals the DC term).
int DcOnlyValue(int64_t dc, int64_t factor) {
  const int64_t v = ((dc * factor) >> 11) + 127;
  return int(std::clamp<int64_t>(v >> 8, 0, 255));
}

constexpr int64_t kIntra0 = 65536, kIntra15 = 2883584, kInter0 = 65536;

BlockDesc Raw(uint8_t (*f)(int)) {
  BlockDesc b;
  b.type = kRaw;
  for (int i = 0; i < 64; ++i) b.pixels[i] = f(i);
  return b;
}

BlockDesc RunBlock(int pattern, uint8_t (*f)(int)) {
  BlockDesc b;
  b.type = kRun;
  b.run_pattern = pattern;
  for (int i = 0; i < 64; ++i) b.pixels[i] = f(i);
  return b;
}

BlockDesc PatternBlock() {
  BlockDesc b;
  b.type = kPattern;
  b.c0 = 20;
  b.c1 = 230;
  const uint8_t rows[8] = {0x0F, 0xF0, 0xAA, 0x55, 0x01, 0x80, 0xFF, 0x00};
  std::copy(rows, rows + 8, b.pattern);
  return b;
}

BlockDesc Intra(int dc, int quant) {
  BlockDesc b;
  b.type = kIntra;
  b.dc = dc;
  b.quant = quant;
  return b;
}

uint8_t RawA(int i) { return uint8_t(i * 3 + 7); }
uint8_t RunMixed(int i) { return i < 20 ? uint8_t(40 + i) : (i < 41 ? 77 : (i < 50 ? uint8_t(i * 5) : 150)); }
uint8_t RunEndsAt63(int i) { return i < 63 ? 33 : 34; }
uint8_t SmallRaw(int i) { return uint8_t(16 + i * 2); }

// Pixel (x, y) of an 8x8 block description drawn at its natural size.
int BlockPixel(const BlockDesc& b, int x, int y) {
  switch (b.type) {
    case kFill:
      return b.colour;
    case kRaw:
      return b.pixels[y * 8 + x];
    case kRun:  // plain raster scan only
      return b.pixels[y * 8 + x];
    case kPattern:
      return ((b.pattern[y] >> x) & 1) ? b.c1 : b.c0;
    case kIntra:
      return DcOnlyValue(b.dc, b.quant == 15 ? kIntra15 : kIntra0);
    default:
      return 0;
  }
}

struct KeyframeCase {
  char revision;
  uint32_t seed;
};

class KeyframeBlocks : public ::testing::TestWithParam<KeyframeCase> {};

TEST_P(KeyframeBlocks, DecodeToTheirPictures) {
  const KeyframeCase param = GetParam();
  VideoLayout layout{64, 32, param.revision, false};
  FrameDesc f = BlankFrame(layout);
  f.y.at(0, 0) = Fill(200);
  f.y.at(1, 0) = Raw(RawA);
  f.y.at(2, 0) = PatternBlock();
  f.y.at(3, 0) = RunBlock(11, RunMixed);
  f.y.at(4, 0) = Intra(1000, 0);
  f.y.at(5, 0) = Intra(20, 15);
  f.y.at(6, 0) = Intra(1000, 15);  // product beyond 32 bits: must come out white
  f.y.at(7, 0) = Fill(255);
  f.y.at(0, 1) = RunBlock(11, RunEndsAt63);
  f.y.at(1, 1).type = kClear;
  f.y.at(2, 1) = Intra(0, 0);
  f.y.at(3, 1) = Fill(1);
  f.y.at(4, 1) = Raw(SmallRaw);
  f.y.at(5, 1) = Fill(128);
  f.y.at(6, 1) = Fill(9);
  f.y.at(7, 1) = Fill(10);
  // Scaled blocks cover 2x2 blocks from even rows and columns.
  BlockDesc scaled_fill = Fill(77);
  scaled_fill.type = kScaled;
  scaled_fill.sub_type = kFill;
  BlockDesc scaled_raw = Raw(SmallRaw);
  scaled_raw.type = kScaled;
  scaled_raw.sub_type = kRaw;
  BlockDesc scaled_pattern = PatternBlock();
  scaled_pattern.type = kScaled;
  scaled_pattern.sub_type = kPattern;
  BlockDesc scaled_run = RunBlock(11, RunMixed);
  scaled_run.type = kScaled;
  scaled_run.sub_type = kRun;
  f.y.at(0, 2) = scaled_fill;
  f.y.at(2, 2) = scaled_raw;
  f.y.at(4, 2) = scaled_pattern;
  f.y.at(6, 2) = scaled_run;

  Stream s(BuildMovie(layout, {f}, param.seed));
  ASSERT_TRUE(s);
  const std::vector<uint8_t> img = s.Next();
  ASSERT_FALSE(img.empty());

  auto expected = [&](int x, int y) {
    const int bx = x / 8, by = y / 8;
    if (by >= 2) {
      const BlockDesc& b = f.y.at(bx & ~1, 2);
      BlockDesc inner = b;
      inner.type = b.sub_type;
      return BlockPixel(inner, (x - (bx & ~1) * 8) / 2, (y - 16) / 2);
    }
    return BlockPixel(f.y.at(bx, by), x % 8, y % 8);
  };
  int mismatches = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      const size_t i = (size_t(y) * 64 + x) * 4;
      if (img[i] != expected(x, y) || img[i + 1] != img[i] || img[i + 2] != img[i] || img[i + 3] != 255) {
        if (++mismatches < 6)
          ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(img[i]) << " want " << expected(x, y);
      }
    }
  EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(TreesAndRevisions, KeyframeBlocks,
                         ::testing::Values(KeyframeCase{'i', 1}, KeyframeCase{'i', 7}, KeyframeCase{'i', 99},
                                           KeyframeCase{'i', 12345}, KeyframeCase{'h', 3},
                                           KeyframeCase{'g', 5}, KeyframeCase{'b', 11},
                                           KeyframeCase{'f', 0xBEEF}),
                         [](const ::testing::TestParamInfo<KeyframeCase>& info) {
                           return std::string("rev_") + info.param.revision + "_seed_" +
                                  std::to_string(info.param.seed);
                         });

uint8_t Gradient(int x, int y) { return uint8_t((x * 7 + y * 13 + 5) & 0xFF); }

TEST(InterBlocks, SkipMotionResidueAndInterDecodeAgainstThePreviousFrame) {
  VideoLayout layout{32, 16, 'i', false};
  FrameDesc key = BlankFrame(layout);
  for (int by = 0; by < 2; ++by)
    for (int bx = 0; bx < 4; ++bx) {
      BlockDesc& b = key.y.at(bx, by);
      b.type = kRaw;
      for (int i = 0; i < 64; ++i) b.pixels[i] = Gradient(bx * 8 + i % 8, by * 8 + i / 8);
    }
  FrameDesc inter = BlankFrame(layout);
  inter.y.at(0, 0).type = kSkip;
  BlockDesc& motion = inter.y.at(1, 0);
  motion.type = kMotion;
  motion.dx = -3;
  motion.dy = 2;
  BlockDesc& above = inter.y.at(2, 0);  // points above the first row
  above.type = kMotion;
  above.dy = -5;
  BlockDesc& residue = inter.y.at(3, 0);
  residue.type = kResidue;
  residue.residue[0] = 10;
  residue.residue[9] = -20;
  residue.residue[63] = 255;
  residue.residue[18] = 129;
  residue.residue[36] = -3;
  BlockDesc& dct = inter.y.at(0, 1);
  dct.type = kInter;
  dct.dc = -100;
  BlockDesc& shifted = inter.y.at(1, 1);
  shifted.type = kMotion;
  shifted.dx = 4;
  shifted.dy = -1;
  BlockDesc& dct_moved = inter.y.at(2, 1);
  dct_moved.type = kInter;
  dct_moved.dx = 1;
  dct_moved.dy = -8;
  dct_moved.dc = 50;
  BlockDesc& right = inter.y.at(3, 1);  // one pixel past the start of the last block
  right.type = kMotion;
  right.dx = 1;

  Stream s(BuildMovie(layout, {key, inter}));
  ASSERT_TRUE(s);
  ASSERT_FALSE(s.Next().empty());
  const std::vector<uint8_t> img = s.Next();
  ASSERT_FALSE(img.empty());

  auto res_at = [&](int x, int y) { return residue.residue[(y % 8) * 8 + x % 8]; };
  auto expected = [&](int x, int y) -> int {
    switch ((y / 8) * 4 + x / 8) {
      case 0: return Gradient(x, y);
      case 1: return Gradient(x - 3, y + 2);
      case 2: return Gradient(x, y);
      case 3: return uint8_t(Gradient(x, y) + (res_at(x, y) & 0xFF));
      case 4: return std::clamp(Gradient(x, y) + ((((-100 * kInter0) >> 11) + 127) >> 8), int64_t(0), int64_t(255));
      case 5: return Gradient(x + 4, y - 1);
      case 6: return std::clamp(Gradient(x + 1, y - 8) + ((((50 * kInter0) >> 11) + 127) >> 8), int64_t(0), int64_t(255));
      default: return Gradient(x, y);
    }
  };
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) ASSERT_EQ(Luma(img, 32, x, y), expected(x, y)) << x << "," << y;
}

// Long rows code repeated block types as runs and DC values in groups of eight.
TEST(LongRows, RepeatedTypesAndDcGroupsDecode) {
  VideoLayout layout{320, 16, 'i', false};  // 40 x 2 luma blocks
  FrameDesc f = BlankFrame(layout);
  f.y.at(0, 0) = Fill(60);  // then 38 skips: runs of 32 and 4 after one plain skip
  f.y.at(39, 0) = Fill(62);
  for (int bx = 0; bx < 40; ++bx) f.y.at(bx, 1) = Intra(bx < 12 ? 900 : 400 + (bx * 37) % 1200, 0);
  Stream s(BuildMovie(layout, {f}, 5));
  ASSERT_TRUE(s);
  const std::vector<uint8_t> img = s.Next();
  ASSERT_FALSE(img.empty());
  for (int bx = 0; bx < 40; ++bx) {
    const int top = bx == 0 ? 60 : bx == 39 ? 62 : 0;
    EXPECT_EQ(Luma(img, 320, bx * 8 + 3, 4), top) << bx;
    EXPECT_EQ(Luma(img, 320, bx * 8 + 5, 12), DcOnlyValue(f.y.at(bx, 1).dc, kIntra0)) << bx;
  }
}

// Rows of thousands of raw colours (read by several chains at once), with bits
// per colour that change from row to row and frame to frame, row lengths that
// are not a multiple of the chains' steps (a fill block adds one colour), and
// rows that end at the end of the packet.
TEST(LongRows, RawColourRunsDecodeExactly) {
  struct Case {
    uint32_t width;
    int fills;  // fill blocks in each row, at its start
  };
  for (const Case& c : {Case{512, 0}, Case{328, 1}, Case{1032, 3}, Case{136, 2}})
    for (const char revision : {'i', 'f'}) {
      const int bw = int(c.width / 8);
      VideoLayout layout{c.width, 24, revision, false};  // 3 rows of luma blocks
      uint32_t state = 12345 + c.width;
      auto random_byte = [&state] {
        state = state * 1664525u + 1013904223u;
        return uint8_t(1 + (state >> 24) % 255);  // colour 0 cannot be coded before revision i
      };
      std::vector<FrameDesc> frames;
      for (int f = 0; f < 3; ++f) {
        FrameDesc frame = BlankFrame(layout);
        for (int by = 0; by < 3; ++by)
          for (int bx = 0; bx < bw; ++bx) {
            BlockDesc b;
            b.type = bx < c.fills ? kFill : kRaw;
            b.colour = uint8_t(70 + bx);
            for (int i = 0; i < 64; ++i) {
              const int kind = (by + f + bx / 24) % 3;  // few values, high bytes only, anything
              b.pixels[i] = b.type == kFill ? b.colour
                            : kind == 1     ? uint8_t(100 + (i & 1))
                            : kind == 2     ? uint8_t(random_byte() | 0xF0)
                                            : random_byte();
            }
            frame.y.at(bx, by) = b;
          }
        frames.push_back(frame);
      }
      Stream s(BuildMovie(layout, frames, revision == 'i' ? 21 : 8));
      ASSERT_TRUE(s);
      for (int f = 0; f < 3; ++f) {
        const std::vector<uint8_t> img = s.Next();
        ASSERT_FALSE(img.empty());
        for (uint32_t y = 0; y < 24; ++y)
          for (uint32_t x = 0; x < c.width; ++x)
            ASSERT_EQ(Luma(img, c.width, x, y), frames[size_t(f)].y.at(int(x / 8), int(y / 8)).pixels[(y % 8) * 8 + x % 8])
                << c.width << " wide, " << revision << " frame " << f << " at " << x << "," << y;
      }
    }
}

// Long rows of run blocks (hundreds of colours and run lengths per row, read
// a colour and two run lengths per lookup, and runs drawn without per-run
// bounds checks) and of pattern blocks (both nibbles of a pattern row per
// lookup), with trees that change every frame.
TEST(LongRows, RunAndPatternRowsDecodeExactly) {
  for (const uint32_t width : {640u, 328u})
    for (const char revision : {'i', 'f'}) {
      const int bw = int(width / 8);
      VideoLayout layout{width, 16, revision, false};  // a row of run blocks over a row of pattern blocks
      uint32_t state = 777 + width + uint32_t(revision);
      auto next = [&state](uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
      };
      std::vector<FrameDesc> frames;
      for (int f = 0; f < 3; ++f) {
        FrameDesc frame = BlankFrame(layout);
        for (int bx = 0; bx < bw; ++bx) {
          BlockDesc run;
          run.type = kRun;
          const uint32_t palette = (bx + f) % 3 == 0 ? 4 : 200;  // few colours or many
          for (int i = 0; i < 64;) {
            const int length = 1 + int(next(bx % 2 ? 16 : 4));
            const uint8_t c = uint8_t(1 + next(palette) * (palette == 4 ? 60 : 1));
            const bool varied = next(3) == 0;  // a run of different colours
            for (int k = 0; k < length && i < 64; ++k, ++i) run.pixels[i] = varied ? uint8_t(1 + next(254)) : c;
          }
          frame.y.at(bx, 0) = run;
          BlockDesc pattern;
          pattern.type = kPattern;
          pattern.c0 = uint8_t(1 + next(254));
          pattern.c1 = uint8_t(1 + next(254));
          for (uint8_t& row : pattern.pattern) row = uint8_t(next(256));
          frame.y.at(bx, 1) = pattern;
        }
        frames.push_back(frame);
      }
      // In the last frame, block 1 of the run row stops early (reaching
      // position 60): its last pixels keep the frame before the previous one.
      BlockDesc& early = frames[2].y.at(1, 0);
      early.forced_runs = {16, 16, 16, 12, 8};
      for (const int i : {0, 16, 32, 48}) early.pixels[i] = uint8_t(10 + i);
      auto expected = [&](int f, uint32_t x, uint32_t y) {
        const BlockDesc& b = frames[size_t(f)].y.at(int(x / 8), int(y / 8));
        if (b.forced_runs.empty()) return BlockPixel(b, x % 8, y % 8);
        const int i = int(y % 8) * 8 + int(x % 8);
        return i < 60 ? 10 + i / 16 * 16 : BlockPixel(frames[size_t(f - 2)].y.at(int(x / 8), int(y / 8)), x % 8, y % 8);
      };
      Stream s(BuildMovie(layout, frames, revision == 'i' ? 31 : 4));
      ASSERT_TRUE(s);
      for (int f = 0; f < 3; ++f) {
        const std::vector<uint8_t> img = s.Next();
        ASSERT_FALSE(img.empty());
        for (uint32_t y = 0; y < 16; ++y)
          for (uint32_t x = 0; x < width; ++x)
            ASSERT_EQ(Luma(img, width, x, y), expected(f, x, y))
                << width << " wide, " << revision << " frame " << f << " at " << x << "," << y;
      }
    }
}

TEST(ScaledBlocks, AreClippedAtThePlaneEdge) {
  VideoLayout layout{24, 24, 'i', false};  // 3 x 3 luma blocks
  FrameDesc f = BlankFrame(layout);
  BlockDesc intra = Intra(700, 0);
  intra.type = kScaled;
  intra.sub_type = kIntra;
  f.y.at(0, 0) = intra;
  BlockDesc raw = Raw(SmallRaw);
  raw.type = kScaled;
  raw.sub_type = kRaw;
  f.y.at(2, 0) = raw;  // last column: only its left 8 columns exist
  f.y.at(0, 2) = raw;  // last row: only its top 8 rows exist
  f.y.at(2, 2) = Fill(99);
  Stream s(BuildMovie(layout, {f}));
  ASSERT_TRUE(s);
  const std::vector<uint8_t> img = s.Next();
  ASSERT_FALSE(img.empty());
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) {
      int want;
      if (x < 16 && y < 16)
        want = DcOnlyValue(700, kIntra0);
      else if (x >= 16 && y < 16)
        want = SmallRaw(((y / 2) * 8) + (x - 16) / 2);
      else if (x < 16)
        want = SmallRaw(((y - 16) / 2) * 8 + x / 2);
      else
        want = 99;
      ASSERT_EQ(Luma(img, 24, x, y), want) << x << "," << y;
    }
}

// Run values that pass the end of the block stop it; the pixels it did not
// reach stay as they were, in plain and in scaled (doubled) run blocks alike.
// The scaled one once doubled stale scratch bytes into its area.
TEST(RunBlocks, ThatStopEarlyLeaveTheRestOfTheirAreaUnchanged) {
  VideoLayout layout{32, 16, 'i', false};  // 4 x 2 luma blocks
  FrameDesc first = BlankFrame(layout), second = BlankFrame(layout), third = BlankFrame(layout);
  for (int by = 0; by < 2; ++by)
    for (int bx = 0; bx < 4; ++bx) {
      first.y.at(bx, by) = Fill(200);
      second.y.at(bx, by) = Fill(100);
    }
  BlockDesc run;
  run.type = kRun;
  run.forced_runs = {16, 16, 16, 12, 8};  // reaches position 60, then 60 + 8 passes 64
  run.pixels[0] = 10;
  run.pixels[16] = 20;
  run.pixels[32] = 30;
  run.pixels[48] = 40;
  BlockDesc scaled = run;
  scaled.type = kScaled;
  scaled.sub_type = kRun;
  third.y.at(0, 0) = scaled;
  third.y.at(2, 0) = run;
  Stream s(BuildMovie(layout, {first, second, third}));
  ASSERT_TRUE(s);
  ASSERT_FALSE(s.Next().empty());
  ASSERT_FALSE(s.Next().empty());
  const std::vector<uint8_t> img = s.Next();
  ASSERT_FALSE(img.empty());
  // Pixels not decoded in this frame show the frame before the previous one.
  auto reached = [](int i) { return i < 16 ? 10 : i < 32 ? 20 : i < 48 ? 30 : i < 60 ? 40 : 200; };
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) {
      int want = 100;  // skip blocks copy the previous frame
      if (x < 16)
        want = reached((y / 2) * 8 + x / 2);
      else if (x < 24 && y < 8)
        want = reached(y * 8 + (x - 16));
      ASSERT_EQ(Luma(img, 32, x, y), want) << x << "," << y;
    }
}

TEST(ColourConversion, MatchesTheRealValuedFormulaWithinRounding) {
  for (char revision : {'b', 'g', 'h', 'i'}) {
    VideoLayout layout{64, 16, revision, false};
    FrameDesc f = BlankFrame(layout);
    for (int bx = 0; bx < 8; ++bx)
      for (int by = 0; by < 2; ++by) {
        BlockDesc& b = f.y.at(bx, by);
        b.type = kRaw;
        for (int i = 0; i < 64; ++i) b.pixels[i] = uint8_t(std::max(1, (bx * 32 + i * 4 + by * 16) & 0xFF));
      }
    for (int bx = 0; bx < 4; ++bx) {
      BlockDesc& cb = f.cb.at(bx, 0);
      BlockDesc& cr = f.cr.at(bx, 0);
      cb.type = cr.type = kRaw;
      for (int i = 0; i < 64; ++i) {
        cb.pixels[i] = uint8_t(std::max(1, (i * 4 + bx * 50) & 0xFF));
        cr.pixels[i] = uint8_t(std::max(1, (255 - i * 3 - bx * 40) & 0xFF));
      }
    }
    Stream s(BuildMovie(layout, {f}, 77));
    ASSERT_TRUE(s);
    const std::vector<uint8_t> img = s.Next();
    ASSERT_FALSE(img.empty());
    int worst = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 64; ++x) {
        const double Y = f.y.at(x / 8, y / 8).pixels[(y % 8) * 8 + x % 8];
        const int cx = x / 2, cy = y / 2;
        const double Cb = f.cb.at(cx / 8, 0).pixels[(cy % 8) * 8 + cx % 8] - 128.0;
        const double Cr = f.cr.at(cx / 8, 0).pixels[(cy % 8) * 8 + cx % 8] - 128.0;
        const double want[3] = {Y + 1.402 * Cr, Y - 0.714 * Cr - 0.344 * Cb, Y + 1.772 * Cb};
        for (int c = 0; c < 3; ++c) {
          const double w = std::clamp(want[c], 0.0, 255.0);
          worst = std::max(worst, int(std::lround(std::abs(img[(size_t(y) * 64 + x) * 4 + c] - w) + 0.49)));
        }
      }
    EXPECT_LE(worst, 1) << "revision " << revision;
  }
}

TEST(AlphaPlane, FillsTheFourthByte) {
  VideoLayout layout{16, 8, 'i', true};
  FrameDesc f = BlankFrame(layout);
  f.y.at(0, 0) = Fill(50);
  f.y.at(1, 0) = Fill(60);
  f.a.at(0, 0) = Raw(SmallRaw);
  f.a.at(1, 0) = Fill(0);
  Stream s(BuildMovie(layout, {f}));
  ASSERT_TRUE(s);
  EXPECT_EQ(s.Info().has_alpha, 1);
  const std::vector<uint8_t> img = s.Next();
  ASSERT_FALSE(img.empty());
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      const size_t i = (size_t(y) * 16 + x) * 4;
      EXPECT_EQ(img[i], x < 8 ? 50 : 60);
      EXPECT_EQ(img[i + 3], x < 8 ? SmallRaw(y * 8 + x) : 0);
    }
}

TEST(TinyVideo, OnePixelFromAnEightByEightPlane) {
  VideoLayout layout{1, 1, 'i', false};
  FrameDesc f = BlankFrame(layout);
  f.y.at(0, 0) = Fill(77);
  Stream s(BuildMovie(layout, {f}));
  ASSERT_TRUE(s);
  const std::vector<uint8_t> img = s.Next();
  ASSERT_EQ(img, (std::vector<uint8_t>{77, 77, 77, 255}));
}

TEST(DctBlocks, LowFrequencyCoefficientsWithKnownFactorsAreDrawn) {
  VideoLayout layout{8, 8, 'i', false};
  FrameDesc f = BlankFrame(layout);
  BlockDesc b = Intra(1024, 0);
  b.ac[1] = 100;  // coded position 1: the first horizontal frequency
  b.ac[2] = -3;  // coded position 2: the first vertical frequency
  b.ac[5] = 2;
  f.y.at(0, 0) = b;
  Stream s(BuildMovie(layout, {f}));
  ASSERT_TRUE(s);
  const std::vector<uint8_t> img = s.Next();
  ASSERT_FALSE(img.empty());
  // A real block, not a stand-in: it varies, brighter on the left.
  EXPECT_GT(Luma(img, 8, 0, 0), Luma(img, 8, 7, 0) + 20);
  EXPECT_GT(Luma(img, 8, 0, 7), Luma(img, 8, 7, 7) + 20);
  EXPECT_NE(Luma(img, 8, 3, 3), 128);
}

// Blocks that need a table entry the library does not know are filled with
// the previous frame (grey on a keyframe); the log names the table once.
TEST(UnknownTables, BlocksFallBackAndTheLogNamesTheTableOnce) {
  VideoLayout layout{32, 8, 'i', false};
  FrameDesc key = BlankFrame(layout);
  key.y.at(0, 0) = RunBlock(0, RawA);        // pattern 0: only its start is known
  key.y.at(1, 0) = Intra(500, 3);       // matrix 3: unknown
  BlockDesc high = Intra(500, 0);
  high.ac[20] = 4;                      // factor 20 of matrix 0: unknown
  key.y.at(2, 0) = high;
  key.y.at(3, 0) = Fill(201);
  FrameDesc second = BlankFrame(layout);
  for (int bx = 0; bx < 4; ++bx) second.y.at(bx, 0) = Fill(uint8_t(40 + bx));
  FrameDesc third = BlankFrame(layout);
  third.y.at(0, 0) = RunBlock(8, RawA);
  third.y.at(1, 0) = RunBlock(0, RawA);
  BlockDesc inter;
  inter.type = kInter;
  inter.quant = 9;
  inter.dc = 300;
  third.y.at(2, 0) = inter;
  third.y.at(3, 0) = Fill(7);

  ::testing::internal::CaptureStderr();
  std::vector<std::vector<uint8_t>> frames;
  {
    Stream s(BuildMovie(layout, {key, second, third}));
    ASSERT_TRUE(s);
    for (int i = 0; i < 3; ++i) frames.push_back(s.Next());
    Plugin()->rewind(s.get());
    s.Next();
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  for (const auto& img : frames) ASSERT_FALSE(img.empty());
  for (int x = 0; x < 24; ++x) EXPECT_EQ(Luma(frames[0], 32, x, 3), 128) << x;
  EXPECT_EQ(Luma(frames[0], 32, 28, 3), 201);
  for (int x = 0; x < 24; ++x) EXPECT_EQ(Luma(frames[2], 32, x, 5), 40 + x / 8) << x;
  EXPECT_EQ(Luma(frames[2], 32, 30, 5), 7);

  auto occurrences = [&](const std::string& what) {
    size_t n = 0;
    for (size_t p = log.find(what); p != std::string::npos; p = log.find(what, p + 1)) ++n;
    return n;
  };
  EXPECT_EQ(occurrences("run-scan pattern 0,"), 1u) << log;
  EXPECT_EQ(occurrences("run-scan pattern 8,"), 1u) << log;
  EXPECT_EQ(occurrences("intra quantiser matrix 3,"), 1u) << log;
  EXPECT_EQ(occurrences("intra quantiser matrix 0,"), 1u) << log;
  EXPECT_EQ(occurrences("inter quantiser matrix 9,"), 1u) << log;
}

// A bundle whose announced values pass the end of its buffer refuses the frame.
TEST(BundleOverrun, RefusesThePacketWithoutWritingPastTheBuffer) {
  for (int variant = 0; variant < 2; ++variant) {
    BitWriter w;
    w.Put(0, 32);             // revision i: skipped word before luma
    for (int i = 0; i < 2; ++i) w.Put(0, 4);   // type trees
    for (int i = 0; i < 17; ++i) w.Put(0, 4);  // high-nibble trees and colours
    for (int i = 0; i < 4; ++i) w.Put(0, 4);   // patterns, x, y, runs
    if (variant == 0) {
      w.Put(1000, 10);  // block types: far more than one block holds
      w.Put(1, 1);
      w.Put(6, 4);
    } else {
      w.Put(64, 10);  // just fits, but a trailing run of 32 does not
      w.Put(0, 1);
      for (int i = 0; i < 63; ++i) w.Put(0, 4);
      w.Put(15, 4);
    }
    w.AlignTo32();
    w.Put(0, 32);
    MovieDesc m;
    m.width = m.height = 8;
    m.frames.push_back({true, {}, w.bytes()});
    Stream s(WriteMovie(m));
    ASSERT_TRUE(s);
    std::vector<uint8_t> rgba(8 * 8 * 4);
    EXPECT_EQ(Plugin()->decode_frame(s.get(), rgba.data(), rgba.size()), -1) << variant;
    EXPECT_EQ(Plugin()->decode_frame(s.get(), rgba.data(), rgba.size()), -1) << variant;
  }
}

}  // namespace
}  // namespace drev::test::video
