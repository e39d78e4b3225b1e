#pragma once
// Keeps a freshly loaded world frozen behind the loading screen, then lets it run hidden
// for a moment before the loading screen drops; and the per-frame world-view choice.

namespace drev::engine {

class LoadHoldTimer {
 public:
  enum Answer { kNotActive = 0, kFrozen = 1, kHidden = 2, kReleased = 3 };
  static constexpr double kFreezeSeconds = 3.0;
  static constexpr double kHiddenSeconds = 0.6;
  static constexpr double kMaxGapSeconds = 0.25;

  void Update(bool active, double now);
  Answer Step(bool world_up, double now);

  bool Active() const { return active_; }
  double FreezeTime() const { return freeze_time_; }
  double HiddenTime() const { return hidden_time_; }

 private:
  bool active_ = false;
  double activation_time_ = -1.0;
  double last_step_ = -1.0;
  double accumulated_ = -1.0;
  double settle_start_ = -1.0;
  double freeze_time_ = 0.0;
  double hidden_time_ = 0.0;
};

// True when the world is ready and no overlay (loading screen, menus, a live cinematic
// shown on the panel, a movie) is wanted.
bool WorldViewWanted(bool world_ready, bool loading_screen_visible, bool in_menus, bool cinematic_live,
                     bool video_playing, int cinematic_panel);

}  // namespace drev::engine
