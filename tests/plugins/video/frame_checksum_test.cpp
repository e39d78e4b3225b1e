// Every block type, in movies whose contents vary from block to block and
// frame to frame, decodes to the same bytes as the plain decoder did: the
// checksums below were taken from the decoder before its table-driven and
// vector paths for these blocks, so a change in any output byte fails here.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "movie_builder.h"
#include "plugin_fixture.h"

namespace drev::test::video {
namespace {

class Random {
 public:
  explicit Random(uint32_t seed) : s_(seed * 2654435761u + 1) {}
  uint32_t Next() {
    s_ = s_ * 1664525u + 1013904223u;
    return s_ >> 8;
  }
  int In(int lo, int hi) { return lo + int(Next() % uint32_t(hi - lo + 1)); }
  uint8_t Colour() { return uint8_t(In(1, 255)); }  // 0 cannot be coded before revision 'i'

 private:
  uint32_t s_;
};

// 64 pixels: a few values, a gradient, runs of equal values, or noise.
void Pixels(Random& r, uint8_t* px) {
  const int kind = r.In(0, 3);
  const uint8_t a = r.Colour(), b = r.Colour();
  for (int i = 0; i < 64;) {
    if (kind == 2) {  // runs of 1 to 16
      const int n = std::min(64 - i, r.In(1, 16));
      const uint8_t c = r.In(0, 1) ? a : r.Colour();
      for (int k = 0; k < n; ++k) px[i++] = c;
      continue;
    }
    px[i] = kind == 0 ? (r.In(0, 3) ? a : b) : kind == 1 ? uint8_t(1 + (a + i * 3) % 255) : r.Colour();
    ++i;
  }
}

// DCT coefficients from sparse to dense, mostly in the first coded positions
// (where the factors are known), with magnitudes of 1 to 13 bits.
void Coefficients(Random& r, int32_t* ac) {
  const int n = r.In(0, 3) == 0 ? r.In(8, 40) : r.In(0, 6);
  const int top = r.In(0, 13);
  for (int i = 0; i < n; ++i) {
    const int k = r.In(0, 3) ? r.In(1, 7) : r.In(1, 63);
    ac[k] = r.In(1, (1 << top)) * (r.In(0, 1) ? -1 : 1);
  }
}

void Residue(Random& r, int16_t* res) {
  int events = 0;
  for (int i = r.In(0, 14); i > 0; --i) {
    const int pos = r.In(0, 63);
    const int v = r.In(1, r.In(0, 1) ? 7 : 255);
    if (res[pos] || events + __builtin_popcount(unsigned(v)) > 128) continue;
    events += __builtin_popcount(unsigned(v));
    res[pos] = int16_t(r.In(0, 1) ? -v : v);
  }
}

BlockDesc Varied(int type, Random& r) {
  BlockDesc b;
  b.type = type;
  b.sub_type = type == kScaled ? std::array{kRun, kIntra, kFill, kPattern, kRaw}[size_t(r.In(0, 4))] : kFill;
  b.colour = r.Colour();
  b.c0 = r.Colour();
  b.c1 = r.Colour();
  for (uint8_t& row : b.pattern) row = uint8_t(r.Next());
  Pixels(r, b.pixels);
  b.run_pattern = r.In(0, 15) ? 11 : 0;  // now and then a pattern whose blocks fall back
  b.dx = r.In(-15, 15);
  b.dy = r.In(-15, 15);
  b.quant = r.In(0, 7) ? 0 : r.In(0, 1) ? 15 : r.In(1, 14);
  const int inner = type == kScaled ? b.sub_type : type;
  b.dc = inner == kIntra ? r.In(0, 2047) : r.In(-1023, 1023);
  if (inner == kIntra || inner == kInter) Coefficients(r, b.ac);
  if (inner == kResidue) Residue(r, b.residue);
  return b;
}

// Blocks of one type, or of every type where type is -1.
void FillPlane(PlaneDesc& p, int type, Random& r) {
  for (int by = 0; by < p.blocks_h; ++by)
    for (int bx = 0; bx < p.blocks_w; ++bx) {
      int t = type;
      if (t < 0) {
        t = r.In(0, 10);
        // Scaled blocks start at even cells; the cells they cover are ignored.
        if (t == kScaled && ((bx | by) & 1)) t = kRaw;
      }
      p.at(bx, by) = Varied(t, r);
    }
}

uint64_t Fnv(uint64_t h, const std::vector<uint8_t>& bytes) {
  for (const uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

struct ChecksumCase {
  const char* name;
  int type;  // -1: every type mixed
  char revision;
  uint64_t checksum;  // of every frame's RGBA bytes
};

void PrintTo(const ChecksumCase& c, std::ostream* os) { *os << c.name << " blocks, revision " << c.revision; }

class EveryBlockType : public ::testing::TestWithParam<ChecksumCase> {};

TEST_P(EveryBlockType, DecodesToTheBytesOfThePlainDecoder) {
  const ChecksumCase& c = GetParam();
  // 25 x 9 luma and 13 x 5 chroma blocks: odd counts clip scaled blocks at the edges.
  VideoLayout layout{200, 72, c.revision, false};
  Random r(uint32_t(c.type + 2) * 131u + uint32_t(c.revision));
  std::vector<FrameDesc> frames;
  for (int f = 0; f < 5; ++f) {
    FrameDesc frame = BlankFrame(layout);
    // The keyframe is raw for the types that refer to the previous frame.
    const bool refers = c.type == kSkip || c.type == kMotion || c.type == kResidue || c.type == kInter;
    const int type = f == 0 && refers ? kRaw : c.type;
    for (PlaneDesc* p : {&frame.y, &frame.cb, &frame.cr}) FillPlane(*p, type, r);
    frames.push_back(frame);
  }
  Stream s(BuildMovie(layout, frames, uint32_t(c.type + 40)));
  ASSERT_TRUE(s);
  uint64_t h = 14695981039346656037ull;
  for (int f = 0; f < 5; ++f) {
    const std::vector<uint8_t> img = s.Next();
    ASSERT_FALSE(img.empty()) << "frame " << f;
    h = Fnv(h, img);
  }
  char got[32];
  std::snprintf(got, sizeof got, "0x%016llx", static_cast<unsigned long long>(h));
  EXPECT_EQ(h, c.checksum) << c.name << " revision " << c.revision << ": the frames now hash to " << got;
}

INSTANTIATE_TEST_SUITE_P(
    Checksums, EveryBlockType,
    ::testing::Values(ChecksumCase{"skip", kSkip, 'i', 0xcd6838cebeb99b34}, ChecksumCase{"scaled", kScaled, 'i', 0xf96b61f5a52d7a65},
                      ChecksumCase{"motion", kMotion, 'i', 0x867bbf4a934a4dae}, ChecksumCase{"run", kRun, 'i', 0xedd08050c9bd52ff},
                      ChecksumCase{"residue", kResidue, 'i', 0xe9f3ca3664ad3aae}, ChecksumCase{"intra", kIntra, 'i', 0xda999827025715b1},
                      ChecksumCase{"fill", kFill, 'i', 0xb4b100c1a3b2b125}, ChecksumCase{"inter", kInter, 'i', 0x7e2bd578e001f249},
                      ChecksumCase{"pattern", kPattern, 'i', 0x582cb9ff959f4565}, ChecksumCase{"raw", kRaw, 'i', 0xbfac8957d9bb59be},
                      ChecksumCase{"mixed", -1, 'i', 0x20b23b8f4f7275e3}, ChecksumCase{"scaled", kScaled, 'f', 0x0e81681a1b10cb6d},
                      ChecksumCase{"run", kRun, 'f', 0x5ac5e4cf86b07928}, ChecksumCase{"raw", kRaw, 'f', 0x6dd1044b5e965a12},
                      ChecksumCase{"mixed", -1, 'f', 0xe98605fbc43b62b2}),
    [](const ::testing::TestParamInfo<ChecksumCase>& info) {
      return std::string(info.param.name) + "_" + info.param.revision;
    });

}  // namespace
}  // namespace drev::test::video
