/*
 * Turns packed RGBA pixels into PNG bytes in memory through stb_image_write.
 */
#include "support/client/png_writer.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace drev::test {

// pixels must hold width x height entries, since the encoder reads that many.
std::string WritePng(uint32_t width, uint32_t height, const std::vector<uint32_t>& pixels) {
  std::vector<uint8_t> rgba;
  rgba.reserve(pixels.size() * 4);
  // Shifting fixes the byte order on any host: 0x11223344 becomes 11 22 33 44.
  for (uint32_t p : pixels) {
    rgba.push_back(static_cast<uint8_t>(p >> 24));
    rgba.push_back(static_cast<uint8_t>(p >> 16));
    rgba.push_back(static_cast<uint8_t>(p >> 8));
    rgba.push_back(static_cast<uint8_t>(p));
  }
  std::string out;
  // The callback captures nothing, as a C function pointer requires, so the output string travels
  // through the context argument.
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
      },
      &out, static_cast<int>(width), static_cast<int>(height), 4, rgba.data(), static_cast<int>(width * 4));
  return out;
}

}  // namespace drev::test
