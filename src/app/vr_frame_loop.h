#pragma once
// The main thread's VR frame, one step a member: the frame begun (or left to the render
// worker), the controllers read, the body told the frame's facts, the tick, the eye views
// and settings, the menu keys, the game input, the room-scale move, the panels, both eyes,
// the performance trace and the submit with the desktop window. Made for one frame.
#include "app/app.h"
#include "app/app_vr_state.h"

namespace drev::engine {

class VrFrameLoop {
 public:
  explicit VrFrameLoop(App& app);
  // The whole frame; false when the session ended (the run stops).
  bool Run();

 private:
  // 1-3. Worker or main-thread mode; in main-thread mode wait and begin here. False when
  // the session ended.
  bool BeginFrame();
  // 4. The controllers synced and posed, the controller kind and the menu button.
  void SyncControllers();
  // 4. What the body needs before the tick: eyes, calibration, camera, clocks, gameplay.
  void BeginBodyFrame();
  // 5-8. The tick (or the replay step), and whether the eyes see the world or a panel.
  void Tick();
  // 9. Eye views, VR settings and the cinematic window.
  void UpdateEyeViews();
  // 10. Menu and panel keys.
  void RouteMenuKeys();
  // 11. Game input (the weapon wheel first), or every held command released.
  void GameInput();
  // 12. Room-scale movement.
  void RoomScaleMove();
  // 13. Panel content (main-thread mode; the worker draws only the world).
  void Panels();
  // 14. Both eyes, or the cinematic window.
  void Eyes();
  // 15. The "[perf]" phases (VORLEN_PERF_TRACE).
  void TracePerformance();
  // Worker mode's end of frame: the spectator's window size, the sound listener.
  bool HandToWorker();
  // 16. Submit, then the desktop window.
  bool Submit();

  App& app_;
  App::VrState& v_;
  vr::VrSession& s_;
  AppVrGameInput game_;
  VrMenuInputs menu_;
  FrameStep result_;
  bool worker_mode_ = false;
  bool replaying_ = false;
  bool in_menus_ = false;
  bool world_view_ = false;
  bool video_ = false;
  bool game_input_ = false;
  vr::EyePose poses_[2];
  double t_vr_ = 0, t_wait_ = 0, t_tick_ = 0, t_content_ = 0;
};

}  // namespace drev::engine
