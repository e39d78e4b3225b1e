/*
 * Packs static lightmaps into square pages, turns the pages into textures, and computes where a
 * lightmap's texels lie in the world. PackModel filters one model's images, sorts them by height,
 * has Place reserve a rectangle for each, and writes colour, gutter and sun bits there.
 * UploadPages frees the pixels but keeps the placements, so Find still works afterwards, while
 * packing and reading pixels must come before it. The projection functions at the end share no
 * state with the atlas.
 */
#include "render/core/lightmap_atlas.h"

#include <algorithm>
#include <cstring>

#include "app/base/thread_schedule.h"
#include "engine/assets/world_file.h"
#include "render/core/gl_functions.h"
#include "render/core/gl_thread_guard.h"
#include "render/core/sun_masks.h"

namespace drev::render {
namespace {

constexpr int N = kLightmapPageSize;

float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// Writes out while still reading the inputs, so out must not be the same array as a or b.
void Cross(const float a[3], const float b[3], float out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

struct PendingLightmap {
  uint32_t poly = 0;
  int width = 0, height = 0;
  const drev::assets::LightmapImage* block = nullptr;
};

}  // namespace

bool LightmapAtlas::TryPage(LightmapPage& p, uint32_t index, int w, int h, LightmapPlacement* out) {
  // Only the lowest shelf is open, so it may still grow taller for this item. On an empty page a
  // 10 x 6 lightmap goes to (1, 1), moves the cursor to 12 and makes the shelf 8 high; a 1020 wide
  // one then no longer fits beside it and opens a shelf at y = 8, landing at (1, 9).
  if (p.x_cursor + w + 2 <= N && p.shelf_y + std::max(p.shelf_height, h + 2) <= N) {
    p.shelf_height = std::max(p.shelf_height, h + 2);
    *out = {index, static_cast<uint16_t>(p.x_cursor + 1), static_cast<uint16_t>(p.shelf_y + 1),
            static_cast<uint16_t>(w), static_cast<uint16_t>(h)};
    p.x_cursor += w + 2;
    return true;
  }
  const int new_y = p.shelf_y + p.shelf_height;
  if (new_y + h + 2 <= N && w + 2 <= N) {
    p.shelf_y = new_y;
    p.shelf_height = h + 2;
    *out = {index, 1, static_cast<uint16_t>(new_y + 1), static_cast<uint16_t>(w), static_cast<uint16_t>(h)};
    p.x_cursor = w + 2;
    return true;
  }
  return false;
}

bool LightmapAtlas::Place(int w, int h, LightmapPlacement* out) {
  // Earlier pages are tried first, so small lightmaps fill the gaps that larger ones left. With
  // the gutter, 1022 x 1022 is the largest that fits.
  for (size_t i = 0; i < pages_.size(); ++i)
    if (TryPage(pages_[i], static_cast<uint32_t>(i), w, h, out)) return true;
  LightmapPage page;
  page.rgb.assign(size_t{N} * N * 3, 128);
  page.sun.assign(size_t{N} * N, 0);
  pages_.push_back(std::move(page));
  return TryPage(pages_.back(), static_cast<uint32_t>(pages_.size() - 1), w, h, out);
}

void LightmapAtlas::PackModel(const drev::assets::WorldFile& world, size_t m, const SunMaskSet* sun_masks) {
  if (m >= world.models.size() || world.light_anims.empty()) return;
  const drev::assets::WorldFileModel& model = world.models[m];
  const auto& statics = world.light_anims[0];
  std::vector<PendingLightmap> list;
  const size_t pairs = std::min(statics.polygon_refs.size(), statics.images.size());
  for (size_t k = 0; k < pairs; ++k) {
    const auto ref = statics.polygon_refs[k];
    if (drev::assets::PolygonRefModel(ref) != m) continue;
    const uint32_t poly = drev::assets::PolygonRefPolygon(ref);
    if (poly >= model.poly_lightmap_widths.size() || poly >= model.poly_lightmap_heights.size()) continue;
    const int w = model.poly_lightmap_widths[poly], h = model.poly_lightmap_heights[poly];
    const auto& block = statics.images[k];
    // The product is taken in 64 bits, and both the pixel count and the byte size must agree
    // before the row copies below rely on them.
    if (w == 0 || h == 0 || static_cast<int64_t>(w) * h != block.pixel_count ||
        block.rgb.size() != size_t{3} * w * h)
      continue;
    list.push_back({poly, w, h, &block});
  }
  // Tallest first wastes little shelf height; the stable sort keeps file order among equals, so
  // the same world packs the same way.
  std::stable_sort(list.begin(), list.end(),
                   [](const PendingLightmap& a, const PendingLightmap& b) { return a.height > b.height; });

  std::unordered_map<uint32_t, const SunMask*> masks;
  if (sun_masks && model.name == "PhysicsBSP")
    for (const SunMask& mask : sun_masks->masks) masks.emplace(mask.poly, &mask);

  for (const PendingLightmap& lm : list) {
    LightmapPlacement at;
    if (!Place(lm.width, lm.height, &at)) continue;  // larger than a page
    // Taken after Place, which may append a page and move the others.
    LightmapPage& page = pages_[at.page];
    const int x = at.x, y = at.y, w = lm.width, h = lm.height;
    for (int r = 0; r < h; ++r)
      std::memcpy(&page.rgb[(size_t(y + r) * N + x) * 3], &lm.block->rgb[size_t(r) * w * 3], size_t(w) * 3);
    // Gutter: edge texels repeated outward, corners included.
    for (int r = 0; r < h; ++r) {
      uint8_t* row = &page.rgb[size_t(y + r) * N * 3];
      if (x >= 1) std::memcpy(&row[(x - 1) * 3], &row[x * 3], 3);
      if (x + w < N) std::memcpy(&row[(x + w) * 3], &row[(x + w - 1) * 3], 3);
    }
    const int c0 = std::max(x - 1, 0), c1 = std::min(x + w, N - 1);
    // Runs after the side columns are filled and spans them too, so the corners get copied along
    // with the rows. For x = 1 and w = 10 it covers columns 0 to 11.
    for (int c = c0; c <= c1; ++c) {
      if (y >= 1) std::memcpy(&page.rgb[(size_t(y - 1) * N + c) * 3], &page.rgb[(size_t(y) * N + c) * 3], 3);
      if (y + h < N)
        std::memcpy(&page.rgb[(size_t(y + h) * N + c) * 3], &page.rgb[(size_t(y + h - 1) * N + c) * 3], 3);
    }
    // A mask of other dimensions is ignored, and the alpha then stays 0, as it does for polygons
    // without a mask.
    if (auto it = masks.find(lm.poly); it != masks.end() && it->second->width == w && it->second->height == h) {
      const SunMask& mask = *it->second;
      for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
          // Bits run row by row without padding, lowest bit first: row 1, column 2 of an 8 wide
          // mask is bit 10, which is bit 2 of byte 1. Bits past the end count as unlit.
          const size_t bit = size_t(r) * w + c;
          const bool lit = bit / 8 < mask.bits.size() && (mask.bits[bit / 8] >> (bit % 8)) & 1;
          page.sun[size_t(y + r) * N + x + c] = lit ? 255 : 0;
        }
    }
    placements_[Key(m, lm.poly)] = at;
  }
}

const LightmapPlacement* LightmapAtlas::Find(size_t model, uint32_t poly) const {
  auto it = placements_.find(Key(model, poly));
  return it == placements_.end() ? nullptr : &it->second;
}

// Meant to run once, after the last PackModel. Textures are appended in page order, so a
// placement's page number indexes the list directly only if the list was empty before.
void LightmapAtlas::UploadPages(std::vector<uint32_t>* textures) {
  AssertRenderThread("LightmapAtlas::UploadPages");
  const GLFunctions& gl = GL();
  std::vector<uint8_t> rgba(size_t{N} * N * 4);
  for (LightmapPage& page : pages_) {
    for (size_t i = 0; i < size_t{N} * N; ++i) {
      rgba[i * 4 + 0] = page.rgb[i * 3 + 0];
      rgba[i * 4 + 1] = page.rgb[i * 3 + 1];
      rgba[i * 4 + 2] = page.rgb[i * 3 + 2];
      rgba[i * 4 + 3] = page.sun[i];
    }
    GLuint tex = 0;
    gl.CreateTextures(GL_TEXTURE_2D, 1, &tex);
    gl.TextureStorage2D(tex, 1, GL_RGBA8, N, N);
    gl.TextureSubImage2D(tex, 0, 0, 0, N, N, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    gl.TextureParameteri(tex, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.TextureParameteri(tex, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.TextureParameteri(tex, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TextureParameteri(tex, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    textures->push_back(tex);
    // Swapping with an empty vector gives the memory back, which clear() would not.
    std::vector<uint8_t>().swap(page.rgb);
    std::vector<uint8_t>().swap(page.sun);
    drev::engine::KeepAliveTick();
  }
}

int LightmapAxisIndex(const float n[3]) {
  // The normal (0.6, 0, -0.8) scores highest at -n[2] with 0.8 and gives 3.
  const float scores[6] = {n[1], -n[1], n[2], -n[2], n[0], -n[0]};
  int best = 0;
  for (int i = 1; i < 6; ++i)
    if (scores[i] > scores[best]) best = i;
  return best;
}

void LightmapBasis(int axis, const float n[3], float u[3], float v[3]) {
  static constexpr float kAxes[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, -1, 0}, {0, -1, 0}, {0, -1, 0}};
  const float* t = kAxes[std::clamp(axis, 0, 5)];
  // Each table vector is perpendicular to its axis, so U does not vanish for a normal that leans
  // mostly that way. A floor normal (0, 1, 0) uses t = (0, 0, -1), giving U = (1, 0, 0) and V =
  // (0, 0, -1).
  Cross(t, n, u);
  Cross(n, u, v);
}

std::array<float, 3> LightmapTexelPosition(const float o[3], const float n[3], float d, float s, float column,
                                           float row) {
  float u[3], v[3];
  LightmapBasis(LightmapAxisIndex(n), n, u, v);
  const float nn = Dot(n, n), uu = Dot(u, u), vv = Dot(v, v);
  // A zero normal leaves no plane to project on, so the origin is returned and the divisions below
  // are avoided.
  if (nn < 1e-12f || uu < 1e-12f || vv < 1e-12f) return {o[0], o[1], o[2]};
  const float k = (d - Dot(n, o)) / nn;
  std::array<float, 3> p{};
  // Dividing by the squared length makes the dot product with U grow by s per column even when U
  // is not of unit length. For the normal (0, 0.8, 0.6), U is (0.8, 0, 0), so with s = 20 one
  // column moves 0.8 * 20 / 0.64 = 25 units in x.
  for (int i = 0; i < 3; ++i) p[i] = o[i] + n[i] * k + u[i] * (column * s / uu) + v[i] * (row * s / vv);
  return p;
}

}  // namespace drev::render
