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

}  // namespace drev::test::video
