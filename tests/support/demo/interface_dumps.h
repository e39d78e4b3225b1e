#pragma once
// What the interface shows in a flat frame dump of the demo mission: the 640x480 interface
// surface letterboxed into the dump, the menu page's colours in a rectangle of it, the
// crosshair at its centre, the pickup notices bottom right and the loading screen.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "support/render_frame/png_reader.h"

namespace drev::test {

struct DumpRgb {
  int r, g, b;
};
inline DumpRgb At(const RgbaImage& image, int x, int y) {
  const uint8_t* p = image.pixels.data() + (static_cast<size_t>(y) * image.width + x) * 4;
  return {p[0], p[1], p[2]};
}
inline bool White(const DumpRgb& c) { return c.r >= 240 && c.g >= 240 && c.b >= 240; }
// The notices' text colour, 0xe8e8e8.
inline bool NoticeGrey(const DumpRgb& c) {
  return c.r >= 215 && c.r <= 240 && std::abs(c.r - c.g) <= 6 && std::abs(c.r - c.b) <= 6;
}

// The interface surface letterboxed into the dump (it keeps its aspect): its scale and
// left/top offsets.
struct Letterbox {
  float scale;
  int left, top;
};
inline Letterbox Fit(const RgbaImage& image) {
  const float scale = std::min(image.width / 640.0f, image.height / 480.0f);
  return {scale, static_cast<int>((image.width - 640 * scale) / 2), static_cast<int>((image.height - 480 * scale) / 2)};
}

// Counts of the menu colours inside a rectangle of the interface surface: the page's
// background (the demo layout's shade, 150, 162, 184), white (the selected item), black (the others: the smooth glyphs' dark cores, well below the
// page), grey (disabled).
struct MenuColours {
  int background = 0, white = 0, black = 0, grey = 0, total = 0;
};
inline MenuColours CountMenuColours(const RgbaImage& image, int left, int top, int right, int bottom) {
  const Letterbox box = Fit(image);
  MenuColours c;
  for (int y = box.top + static_cast<int>(top * box.scale); y < box.top + static_cast<int>(bottom * box.scale) && y < image.height; ++y)
    for (int x = box.left + static_cast<int>(left * box.scale);
         x < box.left + static_cast<int>(right * box.scale) && x < image.width; ++x) {
      const DumpRgb p = At(image, x, y);
      ++c.total;
      if (std::abs(p.r - 150) <= 3 && std::abs(p.g - 162) <= 3 && std::abs(p.b - 184) <= 3) ++c.background;
      else if (White(p)) ++c.white;
      else if (p.r <= 64 && p.g <= 64 && p.b <= 64) ++c.black;
      else if (p.r >= 112 && p.r <= 215 && std::abs(p.r - p.g) <= 6 && std::abs(p.r - p.b) <= 6) ++c.grey;
    }
  return c;
}

// The crosshair's four bars: white pixels on the row and column through the letterboxed
// centre, on each side of an unlit gap.
inline bool CrosshairAtCentre(const RgbaImage& image) {
  const Letterbox box = Fit(image);
  const int cx = box.left + static_cast<int>(320 * box.scale), cy = box.top + static_cast<int>(240 * box.scale);
  const int reach = static_cast<int>(24 * box.scale) + 2;
  auto lit = [&](int dx, int dy) {
    for (int k = 2; k <= reach; ++k) {
      const int x = cx + dx * k, y = cy + dy * k;
      // The bars are two interface pixels thick: look either side of the line too.
      for (int off = -2; off <= 2; ++off) {
        const int px = dx ? x : x + off, py = dy ? y : y + off;
        if (px >= 0 && py >= 0 && px < image.width && py < image.height && White(At(image, px, py))) return true;
      }
    }
    return false;
  };
  return lit(1, 0) && lit(-1, 0) && lit(0, 1) && lit(0, -1);
}

// Notice text pixels (0xe8e8e8) in the bottom-right quarter of the letterboxed interface.
inline int NoticePixels(const RgbaImage& image) {
  const Letterbox box = Fit(image);
  int n = 0;
  for (int y = box.top + static_cast<int>(300 * box.scale); y < box.top + static_cast<int>(480 * box.scale); ++y)
    for (int x = box.left + static_cast<int>(320 * box.scale); x < box.left + static_cast<int>(640 * box.scale); ++x)
      if (y < image.height && x < image.width && NoticeGrey(At(image, x, y))) ++n;
  return n;
}

// The loading screen: black with "LOADING" in white centred near the bottom (the band from
// 260 to 380 across, below 420), nothing lit elsewhere.
inline bool LoadingScreen(const RgbaImage& image) {
  const Letterbox box = Fit(image);
  int white = 0, lit = 0;
  for (int y = box.top; y < box.top + static_cast<int>(480 * box.scale) && y < image.height; ++y)
    for (int x = box.left; x < box.left + static_cast<int>(640 * box.scale) && x < image.width; ++x) {
      const DumpRgb c = At(image, x, y);
      const bool band = y >= box.top + static_cast<int>(420 * box.scale) && x >= box.left + static_cast<int>(260 * box.scale) &&
                        x < box.left + static_cast<int>(380 * box.scale);
      if (band && White(c)) ++white;
      if (!band && (c.r > 8 || c.g > 8 || c.b > 8)) ++lit;
    }
  return white >= 20 && lit == 0;
}

}  // namespace drev::test
