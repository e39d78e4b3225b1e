#pragma once
// The demo guards' violet parka in the simulated headset's eye images.
#include <cstdint>

#include "support/vr/eye_image.h"

namespace drev::test {

// Pixels of the guard's violet parka: red and blue well above green, blue the most.
inline int ParkaPixels(const EyeImage& image) {
  int n = 0;
  for (size_t i = 0; i + 2 < image.rgb.size(); i += 3) {
    const int r = static_cast<uint8_t>(image.rgb[i]), g = static_cast<uint8_t>(image.rgb[i + 1]),
              b = static_cast<uint8_t>(image.rgb[i + 2]);
    if (b > 60 && b >= r && r > g + 25 && b > g + 45) ++n;
  }
  return n;
}

}  // namespace drev::test
