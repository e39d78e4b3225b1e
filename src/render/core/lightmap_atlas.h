#pragma once
// The lightmap atlas of a world load: every polygon's small static lightmap packed into
// 1024 x 1024 pages (shelf packing, tallest first, with a one-texel gutter of repeated
// edge texels), the main world's sun masks in the pages' alpha plane, and the lightmap
// projection (how a polygon's texel grid lies on its plane).
#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace drev::assets {
struct WorldFile;
}

namespace drev::render {

struct SunMaskSet;

inline constexpr int kLightmapPageSize = 1024;

struct LightmapPlacement {
  uint32_t page = 0;
  uint16_t x = 0, y = 0;  // the top-left texel; the gutter lies at x - 1, y - 1
  uint16_t width = 0, height = 0;
};

struct LightmapPage {
  std::vector<uint8_t> rgb;   // 1024 x 1024 x 3, 128 (neutral) when made
  std::vector<uint8_t> sun;   // 1024 x 1024, 255 where the sun may reach
  int32_t shelf_y = 0, shelf_height = 0, x_cursor = 0;
};

class LightmapAtlas {
 public:
  // Packs the static lightmaps of one drawn model; sun_masks only for the main world.
  void PackModel(const drev::assets::WorldFile& world, size_t model, const SunMaskSet* sun_masks);
  // One RGBA8 texture per page (alpha = sun mask), appended to textures; page memory is
  // released as it goes.
  void UploadPages(std::vector<uint32_t>* textures);

  const LightmapPlacement* Find(size_t model, uint32_t poly) const;
  const std::vector<LightmapPage>& Pages() const { return pages_; }
  size_t PlacementCount() const { return placements_.size(); }

  static uint64_t Key(size_t model, uint32_t poly) { return (static_cast<uint64_t>(model) << 32) | poly; }

 private:
  bool Place(int w, int h, LightmapPlacement* out);
  bool TryPage(LightmapPage& page, uint32_t index, int w, int h, LightmapPlacement* out);

  std::vector<LightmapPage> pages_;
  std::unordered_map<uint64_t, LightmapPlacement> placements_;
};

// 0..5 for +y, -y, +z, -z, +x, -x: the highest score wins, ties go to the lower index.
int LightmapAxisIndex(const float n[3]);
// U = t x n and V = n x U for the axis vector t of the index (neither normalised).
void LightmapBasis(int axis, const float n[3], float u[3], float v[3]);
// World point of texel (column, row) of a polygon's lightmap: the origin moved onto the
// plane, then column x size along U and row x size along V.
std::array<float, 3> LightmapTexelPosition(const float origin[3], const float normal[3], float distance,
                                           float texel_size, float column, float row);

}  // namespace drev::render
