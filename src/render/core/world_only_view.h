#pragma once
// The interim world-only view: one flat view of the loaded world from a camera, with the
// world pass's own steps in their order (visibility, the water reflection, mirrors, both
// world passes) and nothing else of the frame (no objects, no dynamic lights or shadows).
// The program draws it until the frame composition's world pass takes over; tests use it
// to draw whole scenes.
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/assets/light_anim_registry.h"

namespace drev::render {

class WorldRenderer;

struct WorldOnlyViewParams {
  float position[3] = {0, 0, 0};
  float rotation[4] = {0, 0, 0, 1};  // the game's camera quaternion (x, y, z, w)
  float fov_y = 1.2f;                // radians
  float near_z = 1.0f, far_z = 8000.0f;
  int width = 0, height = 0;  // the bound framebuffer's size
  double time = 0;            // seconds: panning, sprites, water
  const std::vector<drev::assets::LightAnimInfo>* light_states = nullptr;
  bool reflection = true;  // render the water reflection of the first plane
  // Called once the frame counter has advanced, before anything is drawn: where a caller
  // hands over the frame's world-model poses.
  std::function<void(WorldRenderer&)> before_draw;
};

// Clears colour, depth and stencil of the bound framebuffer and draws the world view.
void DrawWorldOnlyView(WorldRenderer& world, const WorldOnlyViewParams& params);

}  // namespace drev::render
