#pragma once
// Reads PNG files that the program wrote (frame dumps) back into RGBA pixels, top row first.
#include <cstdint>
#include <string>
#include <vector>

namespace drev::test {

struct RgbaImage {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // 4 bytes a pixel, rows top-down
  const uint8_t* At(int x, int y) const { return pixels.data() + (static_cast<size_t>(y) * width + x) * 4; }
};

// False when the file is missing or not a PNG (ReadPngFile) or a binary PPM, as the simulated
// headset writes its eye images (ReadPpmFile).
bool ReadPngFile(const std::string& path, RgbaImage* out);
bool ReadPpmFile(const std::string& path, RgbaImage* out);
// Either kind.
bool ReadImageFile(const std::string& path, RgbaImage* out);

}  // namespace drev::test
