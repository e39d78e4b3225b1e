#pragma once
// The interim world-only view: until the frame composition's world pass draws frames,
// the drawing thread shows the loaded world from the snapshot's camera with the world
// renderer alone (no objects, dynamic lights or shadows). In a world-only boot no game
// object drives the light animations, so they cycle on their own here.
#include <cstdint>
#include <vector>

#include "engine/assets/light_anim_registry.h"

namespace drev::render {
class WorldRenderer;
}

namespace drev::engine {

struct RenderSnapshot;

class InterimWorldView {
 public:
  // At each upload: frame counts of the world's light animations and whether a game runs.
  void WorldLoaded(const std::vector<uint32_t>& animation_frames, bool game_drives_lights);
  void Draw(drev::render::WorldRenderer& world, const RenderSnapshot& snapshot, int width, int height);

 private:
  std::vector<uint32_t> frames_;
  std::vector<drev::assets::LightAnimInfo> states_;
  bool game_drives_lights_ = false;
  bool said_ = false;
};

// The light states of a world nobody drives: every animation steps through its frames,
// two a second, blending into the next.
void CycleLightAnimations(const std::vector<uint32_t>& frames, double seconds,
                          std::vector<drev::assets::LightAnimInfo>* states);

}  // namespace drev::engine
