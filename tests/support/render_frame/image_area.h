#pragma once
// Parts of frame dumps and eye images, for the program tests that compare their pixels.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/render_frame/png_reader.h"

namespace drev::test {

// A part of the image, in fractions of its width and height.
struct ImageArea {
  float x0, x1, y0, y1;
};

// The image of a dump or a kept eye (empty when missing or unreadable).
inline RgbaImage ReadImageOrEmpty(const std::string& path) {
  RgbaImage image;
  if (path.empty() || !ReadImageFile(path, &image)) return RgbaImage{};
  return image;
}

// Calls `f` (x, y) for every pixel of the area.
template <typename F>
void ForArea(const RgbaImage& image, ImageArea a, F f) {
  for (int y = static_cast<int>(a.y0 * image.height); y < static_cast<int>(a.y1 * image.height); ++y)
    for (int x = static_cast<int>(a.x0 * image.width); x < static_cast<int>(a.x1 * image.width); ++x) f(x, y);
}

// Pixels of the area at least `by` brighter (the three channels together) in `after`; -1
// when either image is unreadable or their sizes differ.
inline int BrighterPixels(const RgbaImage& before, const RgbaImage& after, ImageArea area, int by) {
  if (before.pixels.empty() || before.width != after.width || before.height != after.height) return -1;
  const auto sum = [](const uint8_t* p) { return p[0] + p[1] + p[2]; };
  int n = 0;
  ForArea(after, area, [&](int x, int y) { n += sum(after.At(x, y)) >= sum(before.At(x, y)) + by; });
  return n;
}

// Pixels of the area whose colour moved by more than `by` (the three channels together)
// between the two images; -1 when either is unreadable or their sizes differ.
inline int ChangedPixels(const RgbaImage& a, const RgbaImage& b, ImageArea area, int by) {
  if (a.pixels.empty() || a.width != b.width || a.height != b.height) return -1;
  int n = 0;
  ForArea(a, area, [&](int x, int y) {
    const uint8_t* p = a.At(x, y);
    const uint8_t* q = b.At(x, y);
    n += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > by;
  });
  return n;
}

}  // namespace drev::test
