/*
 * Decodes images with a copy of stb_image compiled here with internal linkage, so it cannot clash
 * with another copy linked into the same program.
 */
#include "support/render_frame/png_reader.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_PNM
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace drev::test {

bool ReadPngFile(const std::string& path, RgbaImage* out) { return ReadImageFile(path, out); }

bool ReadPpmFile(const std::string& path, RgbaImage* out) { return ReadImageFile(path, out); }

// On failure *out keeps its former contents.
bool ReadImageFile(const std::string& path, RgbaImage* out) {
  int w = 0, h = 0, n = 0;
  // Four channels are requested whatever the file holds, which gives files without alpha an alpha
  // of 255.
  stbi_uc* data = stbi_load(path.c_str(), &w, &h, &n, 4);
  if (!data) return false;
  out->width = w;
  out->height = h;
  out->pixels.assign(data, data + static_cast<size_t>(w) * h * 4);
  stbi_image_free(data);
  return true;
}

}  // namespace drev::test
