/*
 * Shows a loaded world without the full frame composition: each draw refreshes the light animation
 * states, then renders from the snapshot's camera. WorldLoaded leaves behind the frame counts and
 * the flag that decide where Draw gets those states. They come from the shared registry when a
 * game drives the lights, and otherwise from the frame counts and the snapshot's time stamp.
 */
#include "app/interim_world_view.h"

#include <cmath>

#include "app/base/log.h"
#include "render/core/world_only_view.h"
#include "render/core/world_renderer.h"
#include "render/frame/render_snapshot.h"

namespace drev::engine {

void CycleLightAnimations(const std::vector<uint32_t>& frames, double seconds,
                          std::vector<drev::assets::LightAnimInfo>* states) {
  // Each entry starts as a default LightAnimInfo; an animation with no frames is skipped below,
  // because n is a divisor, and keeps that state.
  states->assign(frames.size(), {});
  const double step = seconds * 2.0;
  const double whole = std::floor(step);
  for (size_t i = 0; i < frames.size(); ++i) {
    const uint32_t n = frames[i];
    if (n == 0) continue;
    // At 1.75 seconds step is 3.5 and whole is 3, so n = 3 gives frame 0, next frame 1 and a blend
    // of 0.5.
    const int32_t f = static_cast<int32_t>(static_cast<uint64_t>(whole) % n);
    (*states)[i] = {f, static_cast<int32_t>((f + 1) % n), static_cast<float>(step - whole), 1.0f};
  }
}

void InterimWorldView::WorldLoaded(const std::vector<uint32_t>& animation_frames, bool game_drives_lights) {
  frames_ = animation_frames;
  game_drives_lights_ = game_drives_lights;
}

void InterimWorldView::Draw(drev::render::WorldRenderer& world, const RenderSnapshot& snapshot, int width,
                            int height) {
  if (!said_) {
    said_ = true;
    LogMessage(0,
               "[render] interim world-only view: the world renderer draws the loaded world from the camera every "
               "frame; objects, dynamic lights and shadows wait for the frame composition's world pass%s",
               game_drives_lights_ ? "" : " (no game drives the light animations: they cycle on their own)");
  }
  if (game_drives_lights_)
    drev::assets::LightAnimRegistry::Instance().CopyStates(states_);
  else
    CycleLightAnimations(frames_, snapshot.timeStamp, &states_);
  drev::render::WorldOnlyViewParams p;
  p.position[0] = snapshot.cameraPosition.x;
  p.position[1] = snapshot.cameraPosition.y;
  p.position[2] = snapshot.cameraPosition.z;
  p.rotation[0] = snapshot.cameraRotation.x;
  p.rotation[1] = snapshot.cameraRotation.y;
  p.rotation[2] = snapshot.cameraRotation.z;
  p.rotation[3] = snapshot.cameraRotation.w;
  p.fov_y = 1.0f;
  p.width = width;
  p.height = height;
  p.time = snapshot.timeStamp;
  p.light_states = &states_;
  drev::render::DrawWorldOnlyView(world, p);
}

}  // namespace drev::engine
