// PCX decoding: palettes, planes, runs, and the headers that must be refused.
#include "engine/client/pcx_decoder.h"

#include <gtest/gtest.h>

#include "engine/client/surface.h"
#include "support/client/pcx_writer.h"
#include "support/assets/fuzz.h"

namespace drev::test {
namespace {

using compat::DecodePcx;
using compat::Surface;

bool Decode(const std::string& bytes, Surface& out) {
  return DecodePcx(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
}

uint32_t Opaque(uint32_t rgb) { return rgb << 8 | 0xFF; }

TEST(PcxDecoder, PaletteImageMapsEveryIndex) {
  PcxSpec spec;
  spec.width = 5;
  spec.height = 3;
  Surface s;
  ASSERT_TRUE(Decode(WritePcx(spec), s));
  ASSERT_EQ(s.width, 5u);
  ASSERT_EQ(s.height, 3u);
  const std::vector<uint8_t> indices = PcxScanlines(spec);
  for (uint32_t i = 0; i < 15; ++i) EXPECT_EQ(s.pixels[i], Opaque(PcxPatternColor(indices[i]))) << i;
}

TEST(PcxDecoder, WithoutTheMarkerLowIndicesUseTheHeaderPaletteAndHighOnesAreGrey) {
  PcxSpec spec;
  spec.width = 2;
  spec.height = 1;
  spec.data = {3, 200};
  spec.palette256 = false;
  spec.padTo = 2000;
  Surface s;
  ASSERT_TRUE(Decode(WritePcx(spec), s));
  EXPECT_EQ(s.pixels[0], Opaque(PcxPatternHeaderColor(3)));
  EXPECT_EQ(s.pixels[1], 0xC8C8C8FFu);
}

TEST(PcxDecoder, ColourPlanesBuildOnePixel) {
  PcxSpec spec;
  spec.width = 1;
  spec.height = 1;
  spec.planes = 3;
  spec.data = {0x10, 0x20, 0x30};
  spec.palette256 = false;
  spec.padTo = 897;
  Surface s;
  ASSERT_TRUE(Decode(WritePcx(spec), s));
  EXPECT_EQ(s.pixels[0], 0x102030FFu);

  // A fourth plane is read past and ignored.
  spec.planes = 4;
  spec.data = {0x10, 0x20, 0x30, 0x99};
  ASSERT_TRUE(Decode(WritePcx(spec), s));
  EXPECT_EQ(s.pixels[0], 0x102030FFu);
}

TEST(PcxDecoder, RunsAndShortData) {
  PcxSpec spec;
  spec.width = 8;
  spec.height = 1;
  spec.rle = false;
  std::string bytes = WritePcx(spec);
  // Replace the image data with one run of five 7s; the rest of the line stays 0.
  bytes.replace(128, 8, std::string("\xC5\x07", 2) + std::string(6, '\0'));
  Surface s;
  ASSERT_TRUE(Decode(bytes, s));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s.pixels[i], Opaque(PcxPatternColor(7))) << i;
  EXPECT_EQ(s.pixels[5], Opaque(PcxPatternColor(0)));
}

TEST(PcxDecoder, RefusedHeadersAndSizes) {
  struct Case {
    const char* name;
    PcxSpec spec;
    bool decodes;
  };
  auto make = [](auto edit) {
    PcxSpec s;
    s.palette256 = false;
    s.padTo = 897;
    edit(s);
    return s;
  };
  const Case cases[] = {
      {"897 bytes", make([](PcxSpec&) {}), true},
      {"896 bytes", make([](PcxSpec& s) { s.padTo = 896; }), false},
      {"xmax below xmin", make([](PcxSpec& s) { s.xmin = 5, s.xmax = 4; }), false},
      {"4097 wide", make([](PcxSpec& s) { s.xmin = 0, s.xmax = 4096, s.bytesPerLine = 4097; }), false},
      {"4096 wide", make([](PcxSpec& s) { s.xmin = 0, s.xmax = 4095, s.bytesPerLine = 4096; }), true},
      {"4 bits per pixel", make([](PcxSpec& s) { s.bitsPerPixel = 4; }), false},
      {"two planes", make([](PcxSpec& s) { s.planes = 2; }), false},
      {"no planes", make([](PcxSpec& s) { s.planes = 0; }), false},
      // A scanline shorter than the image would leave the last row unread.
      {"bytes per line below the width", make([](PcxSpec& s) { s.bytesPerLine = 3; }), false},
  };
  for (const Case& c : cases) {
    Surface s;
    EXPECT_EQ(Decode(WritePcx(c.spec), s), c.decodes) << c.name;
  }
  Surface s;
  EXPECT_FALSE(DecodePcx(nullptr, 1000, s));
  std::string notPcx = WritePcx(PcxSpec{});
  notPcx[0] = 11;
  EXPECT_FALSE(Decode(notPcx, s));
}

// The header's scanline length and plane count no longer size the decode: only the
// image's own pixels of at most three planes are kept.
TEST(PcxDecoder, HugeScanlinesAndPlaneCountsStayWithinTheImage) {
  PcxSpec spec;
  spec.width = 4096;
  spec.height = 64;
  spec.bytesPerLine = 65535;
  spec.planes = 255;
  spec.data = std::vector<uint8_t>(600, 0x42);  // far less than the header's 1 GB of scanlines
  spec.padTo = 897;
  spec.palette256 = false;
  Surface s;
  ASSERT_TRUE(Decode(WritePcx(spec), s));
  EXPECT_EQ(s.pixels.size(), size_t{4096} * 64);
  EXPECT_EQ(s.pixels[0], 0x420000FFu);  // the green and blue planes were never reached
  EXPECT_EQ(s.pixels[4096], 0x000000FFu);  // row 1 was never reached
}

TEST(PcxDecoder, DamagedFilesNeverReadOutsideTheirBytes) {
  PcxSpec spec;
  spec.width = 9;
  spec.height = 7;
  spec.planes = 3;
  spec.palette256 = true;
  const std::string good = WritePcx(spec);
  auto feed = [](const std::string& bytes) {
    std::vector<uint8_t> exact(bytes.begin(), bytes.end());  // no slack for a stray read
    Surface s;
    if (DecodePcx(exact.data(), exact.size(), s)) {
      EXPECT_EQ(s.pixels.size(), size_t{s.width} * s.height);
    }
  };
  ForEachTruncation(good, 200, feed);
  ForEachMutation(good, 300, 7, feed);
}

}  // namespace
}  // namespace drev::test
