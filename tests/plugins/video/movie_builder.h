/*
 * Turns plain descriptions of blocks and frames into complete movies in memory, so that tests
 * control what each block holds. A test starts from BlankFrame, overwrites the cells it cares
 * about and passes the frames to BuildMovie, which encodes each into a video packet and hands the
 * packets to WriteMovie. RichMovie fills in its own MovieDesc, because BuildMovie has no way to
 * add audio tracks.
 */
#pragma once
// Builds test movies from frame descriptions with the test encoder.
#include <cstdint>
#include <vector>

#include "support/video/bink_test_encoder.h"

namespace drev::test::video {

inline FrameDesc BlankFrame(const VideoLayout& layout) {
  FrameDesc f;
  f.y = layout.MakeLuma();
  f.cb = layout.MakeChroma();
  f.cr = layout.MakeChroma();
  if (layout.alpha) f.a = layout.MakeLuma();
  return f;
}

// Frame 0 is a keyframe, the rest are not (unless listed in keyframes).
inline std::vector<uint8_t> BuildMovie(const VideoLayout& layout, const std::vector<FrameDesc>& frames,
                                       uint32_t seed = 1, std::vector<bool> keyframes = {}) {
  MovieDesc m;
  m.revision = layout.revision;
  m.width = layout.width;
  m.height = layout.height;
  m.alpha = layout.alpha;
  for (size_t i = 0; i < frames.size(); ++i) {
    MovieFrameDesc f;
    // Frames past the end of keyframes fall back to the default rule, so {true, false, true} with
    // five frames leaves 3 and 4 as ordinary frames.
    f.keyframe = i < keyframes.size() ? bool(keyframes[i]) : i == 0;
    f.video = EncodeVideoPacket(layout, frames[i], seed + uint32_t(i));
    m.frames.push_back(std::move(f));
  }
  return WriteMovie(m);
}

inline BlockDesc Fill(uint8_t c) {
  BlockDesc b;
  b.type = kFill;
  b.colour = c;
  return b;
}

// Luma of pixel (x, y) of an RGBA image whose chroma is neutral (R = G = B = Y).
inline int Luma(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t x, uint32_t y) {
  return rgba[(size_t(y) * width + x) * 4];
}

// A movie of three frames that uses every block type, with two audio tracks.
inline std::vector<uint8_t> RichMovie() {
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
  // The loop above fills only rows 0 and 1. A scaled block covers two by two cells, so these two
  // take columns 0 to 3 of rows 2 and 3.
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
      // Index bx * 9 walks the diagonal of the 8 by 8 block, from 0 to 45, so it never lands on
      // index 5, which is set next.
      b.residue[bx * 9] = int16_t(by * 30 - 40);
      b.residue[5] = 7;
    }
  frames.push_back(inter);
  frames.push_back(BlankFrame(layout));

  MovieDesc m;
  m.width = layout.width;
  m.height = layout.height;
  // The damaged-movie test counts on two tracks: its 84-byte header size includes 12 * 2 for them,
  // so another track here would make that size wrong.
  m.tracks = {{22050, 1, false}, {44100, 2, false}};
  const AudioLayout a = AudioLayout::For(22050, 1);
  for (size_t i = 0; i < frames.size(); ++i) {
    AudioBlockDesc block;
    block.s0 = {12345, 10, false};
    block.s1 = {54321, 11, true};
    block.band_quant.assign(size_t(a.num_bands), 40);
    block.values.assign(size_t(a.frame_length), 0);
    for (int k = 2; k < a.frame_length; k += 37) block.values[size_t(k)] = (k % 5) - 2;
    // Only the first track gets an encoded packet; the second gets nine plain bytes.
    m.frames.push_back({i == 0, {EncodeAudioPacket(a, {block}), {1, 2, 3, 4, 5, 6, 7, 8, 9}},
                        EncodeVideoPacket(layout, frames[i], uint32_t(40 + i))});
  }
  return WriteMovie(m);
}

}  // namespace drev::test::video
