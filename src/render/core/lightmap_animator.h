#pragma once
// Animated lightmaps: light animations of the world file (flicker, pulse, switch) add
// frames of lightmap colour to the polygons they reach. At load the animator gathers each
// touched polygon's static base texels and every animation's frames; every frame it takes
// the animation states, finds the polygons whose combined state changed (one hash compare
// each) and rewrites their rectangle, gutter included, in the lightmap page, a bounded
// number of polygons per draw in rotation.
#include <cstdint>
#include <vector>

#include "engine/assets/light_anim_registry.h"

namespace drev::assets {
struct WorldFile;
}

namespace drev::render {

class LightmapAtlas;

struct LightAnimContribution {
  uint32_t animation = 0;
  std::vector<std::vector<uint8_t>> frames;  // width x height x 3 each
};

struct AnimatedLightmapPoly {
  uint32_t page = 0;
  uint16_t x = 0, y = 0, width = 0, height = 0;
  std::vector<uint8_t> base;  // static RGB
  std::vector<uint8_t> sun;   // the page's alpha under the polygon
  std::vector<LightAnimContribution> contributions;
  uint64_t state_hash = 0;
  uint64_t uploaded_hash = ~0ull;  // all ones: the first draws upload every polygon
};

inline constexpr int kLightmapUploadBudget = 256;

class LightmapAnimator {
 public:
  // Once per drawn model after its lightmaps are packed and before the pages are uploaded.
  void AddModel(const drev::assets::WorldFile& world, size_t model, const LightmapAtlas& atlas);
  // The frame's animation states, indexed by light-animation index.
  void SetFrameStates(const drev::assets::LightAnimInfo* states, size_t count);
  // Re-blends and uploads up to budget changed polygons; returns how many.
  int UploadChanged(const std::vector<uint32_t>& page_textures, int budget);
  // Base plus every contribution at the current states, into scratch (width x height x 3).
  bool ComposePoly(size_t poly, std::vector<uint8_t>* scratch) const;
  void Clear();

  const std::vector<AnimatedLightmapPoly>& Polys() const { return polys_; }
  uint64_t PolysUploaded() const { return polys_uploaded_; }
  uint64_t TexelsUploaded() const { return texels_uploaded_; }
  uint64_t SubImagesUploaded() const { return sub_images_uploaded_; }
  size_t StateCount() const { return states_.size(); }

 private:
  std::vector<AnimatedLightmapPoly> polys_;
  std::vector<drev::assets::LightAnimInfo> states_;
  std::vector<uint8_t> scratch_;
  std::vector<uint8_t> upload_;
  uint64_t cursor_ = 0;
  uint64_t polys_uploaded_ = 0, texels_uploaded_ = 0, sub_images_uploaded_ = 0;
  double stats_window_ = -1.0;
};

// The per-polygon state hash of one contribution's animation state.
uint64_t LightAnimStateKey(const drev::assets::LightAnimInfo& state);

}  // namespace drev::render
