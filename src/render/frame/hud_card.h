#pragma once
// What the flat and the headset HUD cards lay out: each row's icon and image sizes, and the
// rectangles of the laid-out card, in the HUD's own units.

namespace drev::engine {

// A row's icon and image in pixels (icon 0 x 0: none).
struct HudRowSize {
  int icon_width = 0, icon_height = 0;
  int image_width = 0, image_height = 0;
};

struct HudRect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

}  // namespace drev::engine
