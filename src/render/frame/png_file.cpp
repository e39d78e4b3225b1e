// The PNG writer of the frame and replay dumps, in a file of its own: a sanitizer build
// compiles it without instrumentation (src/render/frame/CMakeLists.txt), since there the
// instrumented encoder made each 640x480 dump frame several frames long, and the tests that
// count dumps over a timed stretch saw too few.
#include "render/frame/frame_dump.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace drev::engine {

bool WriteRgbaPng(const std::string& path, int width, int height, const std::vector<uint8_t>& bottom_up) {
  if (width <= 0 || height <= 0 || bottom_up.size() < static_cast<size_t>(width) * height * 4) return false;
  // A negative stride from the last row writes the rows top-down without a copy.
  const size_t stride = static_cast<size_t>(width) * 4;
  const uint8_t* top = bottom_up.data() + stride * (height - 1);
  return stbi_write_png(path.c_str(), width, height, 4, top, -static_cast<int>(stride)) != 0;
}

}  // namespace drev::engine
