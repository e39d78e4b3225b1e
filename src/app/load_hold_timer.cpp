/*
 * Measures how long a loaded world stays frozen and then runs hidden, and decides whether the
 * world view may show. Update comes before Step in each frame: it adds the capped time since the
 * last Step, and Step adds the time since that Update.
 */
#include "app/load_hold_timer.h"

#include <algorithm>

namespace drev::engine {

void LoadHoldTimer::Update(bool active, double now) {
  active_ = active;
  if (!active) {
    last_step_ = accumulated_ = settle_start_ = -1.0;
    return;
  }
  if (accumulated_ < 0.0) {
    accumulated_ = 0.0;
  } else if (last_step_ >= 0.0) {
    accumulated_ += std::min(std::max(now - last_step_, 0.0), kMaxGapSeconds);
  }
  activation_time_ = now;
}

LoadHoldTimer::Answer LoadHoldTimer::Step(bool world_up, double now) {
  if (!active_) return kNotActive;
  last_step_ = now;
  if (accumulated_ < 0.0) accumulated_ = 0.0;
  accumulated_ += std::max(now - activation_time_, 0.0);
  if (!world_up) {
    freeze_time_ = accumulated_;
    return kFrozen;
  }
  // The freeze counts from activation, not from the world coming up: a world that arrives after 5
  // counted seconds goes straight to the hidden phase.
  if (settle_start_ < 0.0) {
    freeze_time_ = accumulated_;
    if (accumulated_ < kFreezeSeconds) return kFrozen;
    settle_start_ = accumulated_;
  }
  hidden_time_ = accumulated_ - settle_start_;
  if (hidden_time_ < kHiddenSeconds) return kHidden;
  // Back to the unset marks, so a later active Update starts a new hold from zero.
  last_step_ = accumulated_ = settle_start_ = -1.0;
  return kReleased;
}

bool WorldViewWanted(bool world_ready, bool loading_screen_visible, bool in_menus, bool cinematic_live,
                     bool video_playing, int cinematic_panel) {
  const bool overlay =
      loading_screen_visible || in_menus || (cinematic_live && cinematic_panel != 0) || video_playing;
  return world_ready && !overlay;
}

}  // namespace drev::engine
