#pragma once
// The cinematic window's render targets: while a cinematic plays in VR the world is drawn
// from the cinematic camera as a stereo pair into two 1280 x 960 screen targets, and a
// blurred copy of each (three linear halvings to an eighth) glows around the window as its
// spill. Targets are made on first use and kept for the run; a failure is said once and
// the piece stays off: failed screen targets for the rest of the run (the caller shows
// the cinematic on the menu panel instead), a failed blur chain only disables the spill.
// GL thread.
#include <cstdint>

namespace drev::engine {

class VrCinematicTargets {
 public:
  static constexpr int kWidth = 1280, kHeight = 960;

  VrCinematicTargets() = default;
  VrCinematicTargets(const VrCinematicTargets&) = delete;
  VrCinematicTargets& operator=(const VrCinematicTargets&) = delete;

  // The two screen targets with their shared depth-stencil buffer. Incomplete: "F1117: cine
  // screen RTs incomplete (%dx%d) - falling back to the legacy panel", everything released,
  // never tried again.
  bool EnsureScreenTargets();
  // The half, quarter and eighth levels and the two spill targets for a width x height
  // source. Incomplete: "F1117: cine blur targets incomplete (%dx%d src) - spill disabled",
  // everything released (the screen targets are made again on the next frame).
  bool EnsureBlurTargets(int width, int height);
  // Eye's spill from its screen target; false (and no spill for the eye) without one.
  bool BuildSpill(int eye);
  void Release();

  bool ScreenTargetsFailed() const { return screen_failed_; }
  bool SpillDisabled() const { return spill_disabled_; }
  uint32_t ScreenFramebuffer(int eye) const { return screen_fb_[eye]; }
  uint32_t ScreenTexture(int eye) const { return screen_tex_[eye]; }
  uint32_t SpillTexture(int eye) const { return spill_tex_[eye]; }
  int LevelWidth(int level) const { return level_w_[level]; }
  int LevelHeight(int level) const { return level_h_[level]; }

 private:
  uint32_t screen_fb_[2] = {0, 0}, screen_tex_[2] = {0, 0}, depth_ = 0;
  uint32_t level_fb_[3] = {0, 0, 0}, level_tex_[3] = {0, 0, 0};
  int level_w_[3] = {0, 0, 0}, level_h_[3] = {0, 0, 0};
  uint32_t spill_fb_[2] = {0, 0}, spill_tex_[2] = {0, 0};
  bool screen_failed_ = false, spill_disabled_ = false;
};

// The size of a downsample level (1 half, 2 quarter, 3 eighth), never below 1.
int CineLevelSize(int source, int level);

}  // namespace drev::engine
