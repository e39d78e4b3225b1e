// Damaged movies are refused at open or decode safely: random truncations, bit
// flips and rewritten header words over a movie that uses every block type.
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "fuzz_body.h"
#include "movie_builder.h"

namespace drev::test::video {
namespace {

std::vector<uint8_t> RichMovie() {
  VideoLayout layout{48, 32, 'i', false};
  std::vector<FrameDesc> frames;
  FrameDesc key = BlankFrame(layout);
  const int types[] = {kFill, kRaw, kPattern, kRun, kIntra, kClear};
  for (int by = 0; by < 2; ++by)
    for (int bx = 0; bx < 6; ++bx) {
      BlockDesc& b = key.y.at(bx, by);
      b.type = types[(bx + by) % 6];
      b.colour = uint8_t(bx * 30 + by);
      b.c0 = 3;
      b.c1 = 250;
      for (int i = 0; i < 8; ++i) b.pattern[i] = uint8_t(i * 37);
      for (int i = 0; i < 64; ++i) b.pixels[i] = uint8_t((i / 3) * 11 + bx);
      b.dc = 300 + bx * 100;
      b.ac[1] = 9;
      b.ac[3] = -4;
    }
  BlockDesc scaled;
  scaled.type = kScaled;
  scaled.sub_type = kRaw;
  for (int i = 0; i < 64; ++i) scaled.pixels[i] = uint8_t(i * 4);
  key.y.at(0, 2) = scaled;
  scaled.sub_type = kRun;
  key.y.at(2, 2) = scaled;
  key.cb.at(1, 0) = Fill(60);
  key.cr.at(2, 1) = Fill(190);
  frames.push_back(key);
  FrameDesc inter = BlankFrame(layout);
  const int inter_types[] = {kSkip, kMotion, kResidue, kInter, kFill};
  for (int by = 0; by < 4; ++by)
    for (int bx = 0; bx < 6; ++bx) {
      BlockDesc& b = inter.y.at(bx, by);
      b.type = inter_types[(bx + 2 * by) % 5];
      b.dx = bx - 3;
      b.dy = by - 2;
      b.dc = -50 + bx * 20;
      b.colour = 99;
      b.residue[bx * 9] = int16_t(by * 30 - 40);
      b.residue[5] = 7;
    }
  frames.push_back(inter);
  frames.push_back(BlankFrame(layout));

  MovieDesc m;
  m.width = layout.width;
  m.height = layout.height;
  m.tracks = {{22050, 1, false}, {44100, 2, false}};
  const AudioLayout a = AudioLayout::For(22050, 1);
  for (size_t i = 0; i < frames.size(); ++i) {
    AudioBlockDesc block;
    block.s0 = {12345, 10, false};
    block.s1 = {54321, 11, true};
    block.band_quant.assign(size_t(a.num_bands), 40);
    block.values.assign(size_t(a.frame_length), 0);
    for (int k = 2; k < a.frame_length; k += 37) block.values[size_t(k)] = (k % 5) - 2;
    m.frames.push_back({i == 0, {EncodeAudioPacket(a, {block}), {1, 2, 3, 4, 5, 6, 7, 8, 9}},
                        EncodeVideoPacket(layout, frames[i], uint32_t(40 + i))});
  }
  return WriteMovie(m);
}

TEST(DamagedMovies, AreRefusedOrDecodedSafely) {
  const std::vector<uint8_t> good = RichMovie();
  {
    Stream s(good);
    ASSERT_TRUE(s);
    for (int i = 0; i < 3; ++i) ASSERT_FALSE(s.Next().empty()) << i;
    EXPECT_FALSE(s.Audio().empty());
  }
  std::mt19937 rng(20261217);
  const auto started = std::chrono::steady_clock::now();
  const uint32_t edge_values[] = {0, 1, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, uint32_t(good.size()), 4096, 65535};
  for (int iter = 0; iter < 600; ++iter) {
    std::vector<uint8_t> bytes = good;
    switch (iter % 4) {
      case 0:
        bytes.resize(rng() % bytes.size());
        break;
      case 1:
        for (uint32_t n = 1 + rng() % 8; n > 0; --n) bytes[rng() % bytes.size()] ^= uint8_t(1u << (rng() % 8));
        break;
      case 2: {
        // Rewrite one word of the header, the track tables or the index.
        const size_t header = 44 + 12 * 2 + 4 * 4;
        const size_t at = (rng() % (header / 4)) * 4;
        const uint32_t v = (rng() & 1) ? edge_values[rng() % 8] : uint32_t(rng());
        for (int k = 0; k < 4; ++k) bytes[at + size_t(k)] = uint8_t(v >> (8 * k));
        break;
      }
      default:
        // Flip bits in the packets only, so that the frames still open.
        for (uint32_t n = 1 + rng() % 16; n > 0; --n) {
          const size_t at = 84 + rng() % (bytes.size() - 84);
          bytes[at] ^= uint8_t(1u << (rng() % 8));
        }
        break;
    }
    FuzzOneInput(bytes.data(), bytes.size());
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_LT(seconds, 30.0);
}

}  // namespace
}  // namespace drev::test::video
