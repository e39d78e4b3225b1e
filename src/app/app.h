#pragma once
// The program's top-level object: start-up, the frame loop, the simulation tick, the
// worker threads and the shutdown. One instance per run, on the main thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/app_components.h"
#include "app/base/stopwatch.h"
#include "app/command_line.h"
#include "app/game_profile.h"
#include "app/load_hold_timer.h"
#include "app/platform_window.h"
#include "app/replay_controls.h"
#include "app/startup_defaults.h"

namespace drev::assets {
class VFS;
}
namespace drev::audio {
class MusicSystem;
class SoundSystem;
}
namespace drev::render {
class RenderCore;
}
namespace drev::compat {
class EngineClient;
}

namespace drev::engine {

class Console;
class CVarRegistry;
class RenderWorker;
class ReplaySession;
class ServerWorker;
class SetupScreen;
class SnapshotVrSteps;
struct ProduceFrame;
class VideoPlayer;
class VideoPlugin;

using FrameStep = AppFrameResult;

// Maps a window point into the 640 x 480 interface area scaled uniformly into the window
// and centred; true when it lies inside. Outputs are always written.
bool MapWindowToInterface(int window_width, int window_height, int x, int y, int* out_x, int* out_y);
float InterfaceScale(int window_width, int window_height);

// The pose of the player's eyes: 41 units above the object plus the eye offset, turned
// by the pitch about the object's local x axis.
void PlayerEyePose(const AppVec3& position, const AppQuat& rotation, float pitch, float eye_offset,
                   AppVec3* out_position, AppQuat* out_rotation);

// The world name as it may appear in a sun-mask cache file name: only [A-Za-z0-9_.-]
// kept; empty (no cache) for a name containing "..", or nothing left, or over 200 bytes.
std::string SunMaskCacheName(const std::string& world_name);
// "cache/sunmask/<name>-<key as 16 hex digits>.svm", or empty when the name is refused.
std::string SunMaskCachePath(const std::string& world_name, uint64_t key);

// Produce pacing of the main thread while a render worker draws.
class ProducePacer {
 public:
  // period <= 0 turns pacing off.
  explicit ProducePacer(double period) : period_(period) {}
  // The time the frame should wait for (the target), or a value <= now when it should
  // not wait; the caller sleeps/yields until then. A late frame moves the base to now.
  double Plan(double now);
  double Period() const { return period_; }

 private:
  double period_;
  double last_ = 0.0;
};
// The produce period from VORLEN_PRODUCE_HZ: unset 1/60; a number above 1 gives 1/value;
// anything else 0 (off).
double ProducePeriodFromText(const char* text);

class App {
  // The VR frame's steps and its eyes (vr_frame_loop.h, vr_eye_pass.h) are the App's own
  // frame code in classes of their own.
  friend class VrFrameLoop;
  friend class VrEyePass;

 public:
  explicit App(MonotonicNowFn clock = &SteadyNowNs);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The components a partial build may lack (app_components.h); not owned. Set before Init.
  void SetServerWorld(AppServerWorld* world) { server_world_ = world; }
  void SetWorldRenderer(AppWorldRenderer* renderer) { renderer_ = renderer; }
  // Replaces the game module's client-shell factory (tests). The App owns the host.
  void SetClientShellFactory(AppClientShellHost* (*factory)()) { shell_factory_ = factory; }

  bool Init(drev::platform::IPlatformWindow* window, const AppConfig& config);
  void InitSubsystems();
  // Without a window, GL, sound or plug-in: the clocks, console variables, defaults and
  // seams only, so that the frame loop and the tick can run under a test clock.
  // The profile (config's --profile, else the embedded one) is read without mounting and
  // the boot runs as at start-up; false when the game shell failed to initialise.
  bool InitCoreForTest(const AppConfig& config, drev::platform::IPlatformWindow* window = nullptr);
  bool Frame();
  void Shutdown();
  void KeepAlive();
  // Polls the window during a load: quit and focus loss are handled, the rest dropped.
  void DrainEventsDuringLoad();

  FrameStep TickSimulation();
  void DeliverBarrierMessages();
  void TickServer(float frame_ms, uint64_t step_sequence, double step_time);
  void ServerThreadBody();
  bool LoadClientWorld();
  void UpdateClientCamera();
  void ApplyReplication();

  // The free walk camera of a world-only boot (needs the collision layer).
  void StartWalkCamera(const AppWorldInfo& world);
  void UpdateWalkCamera();
  bool WalkCameraUp() const { return walk_up_; }

  void HandlePlatformEvent(const drev::platform::PlatformEvent& event);
  void ApplySettings();
  void ApplySoundVolume();
  void ApplyMusicVolume();

  void ScheduleConfigSave(bool delayed);
  void SaveConfigIfDue(float now_ms);
  void SaveConfigIfPending();
  bool SaveConfigNow();

  // Inspection.
  bool Running() const { return running_.load(); }
  void RequestQuit() { running_.store(false); }
  int ExitCode() const { return exit_code_; }
  uint64_t FrameCounter() const { return frame_counter_; }
  CVarRegistry* Registry() const { return registry_.get(); }
  Console* CommandConsole() const { return console_.get(); }
  Stopwatch* Clock() const { return stopwatch_.get(); }
  drev::assets::VFS* FileSystem() const { return vfs_.get(); }
  const GameProfile& Profile() const { return profile_; }
  bool NoGameData() const { return no_game_data_; }
  // The first-run setup screen is up (no game data: start-up shows it, then the notice).
  bool SetupScreenUp() const { return setup_screen_active_; }
  // The setup screen's art letterboxed into the bound target of width x height (GL thread):
  // the flat frame's whole picture, or the headset's 640 x 480 menu panel.
  void DrawSetupScreen(int width, int height) const;
  bool SavePending() const { return save_pending_; }
  double InterpolationFactor() const { return interp_factor_; }
  // "sv_interp" runs the fixed-step server: objects carry smoothed render transforms.
  bool InterpolationOn() const { return interp_on_; }
  // The newest server step applied to the client world, and its time.
  uint64_t NewestAppliedStep() const { return drain_sequence_; }
  double NewestAppliedStepTime() const { return drain_time_; }
  double ServerAccumulator() const { return server_accumulator_; }
  uint64_t StepSequence() const { return step_sequence_.load(); }
  bool MenuPaused() const { return menu_paused_; }
  bool InWorld() const { return in_world_; }
  int SteadyCount() const { return steady_count_; }
  ServerWorker* ServerWorkerForTest() const { return server_worker_.get(); }
  bool ParkedByTick() const { return parked_by_tick_; }
  bool HasRenderWorker() const { return render_worker_ != nullptr; }
  const AppVec3& CameraPosition() const { return camera_position_; }
  const AppQuat& CameraRotation() const { return camera_rotation_; }
  bool CinematicLive() const { return cinematic_live_; }
  const AppliedSettings& Applied() const { return applied_; }
  const VrBodyScale& BodyScale() const { return body_; }
  // The input bindings' key state (scan codes; mouse buttons 1 left, 2 right, 3 middle).
  bool KeyDown(int code) const;
  // The mouse movement the input bindings gathered since the last call.
  void TakeMouseDelta(float* dx, float* dy);
  bool VideoPluginLoaded() const;
  // The "[perf]" frame-interval summary meant for the screen.
  const std::string& PerfSummary() const { return perf_summary_; }
  // Movies (app_video.cpp): slot 0 of the video player decides whether one plays.
  bool VideoIsPlaying() const;
  int PlayVideo(const char* path, int flags);
  void StopVideos();
  // Slot 0 into the window at the flat frame's size and frame time; true while it plays.
  bool DrawVideo();
  VideoPlayer* Videos() const { return video_player_.get(); }
  // The renderer core on the window's GL context; null before Init and without a window.
  drev::render::RenderCore* RenderCore() const { return render_core_.get(); }
  // True while an OpenXR session drives the headset.
  bool VrSessionUp() const;
  // The room-scale values and marks of the VR state a produced frame carries (VR mode,
  // anchor, seat anchor, world scale, heights, main hand, calibration mode); left as they
  // are without a headset.
  void FillVrProduceFacts(ProduceFrame* frame) const;
  // The engine client (null in a build without it, or before start-up).
  drev::compat::EngineClient* EngineClientObject() const { return engine_client_.get(); }
  // The game's client-shell host (null without one).
  AppClientShellHost* ClientShellHost() const { return host_.get(); }
  // The music system; null when it could not start (or the build has no sound).
  drev::audio::MusicSystem* Music() const { return music_.get(); }
  // The environment map of models that name none of their own ("EnvMap" command); read by
  // the object renderer from any thread.
  std::string EnvironmentMapName() const;
  // Replay recording and playback (null in a build without the frame composition).
  ReplaySession* Replay() const { return replay_session_.get(); }
  // In replay playback (also when the replay was refused).
  bool ReplayMode() const { return replay_.active; }
  // The REZ archive that holds the world's textures (the profile's "world_rez"); may be empty.
  const std::string& WorldArchivePath() const { return world_archive_path_; }

 private:
  void FlatFrame(double frame_delta);
  // No game data (app_setup.cpp): the setup screen in the window for one frame, or on the
  // headset's menu panel until the trigger closes it, the session ends or the frame limit
  // of VORLEN_QUIT_AFTER_FRAMES is reached.
  void ShowSetupScreen(const std::string& notice);
  // In the headset, while the setup screen is up: the main trigger's press and release
  // closes it.
  void UpdateSetupPointer();
  void CheckQuitAfterFrames(const FrameStep& result);
  // VR (app_vr.cpp; app_vr_none.cpp without the VR component): the session and controllers
  // at start-up, the eye swapchains, the VR frame, shutdown.
  bool InitVr();
  // The VR body's steps for snapshot production (null without a headset).
  SnapshotVrSteps* VrBodySteps() const;
  bool CreateVrSwapchains();
  bool VrFrame();
  // The render worker's headset frame (worker mode): wait, begin, both eyes, submit, the
  // spectator view.
  void VrWorkerFrame();
  // Both eyes of the VR frame, on the thread that draws (worker: the render worker's frame,
  // from its own located views and late-located controllers).
  void DrawVrEyes(bool world_view, bool worker = false);
  void RenderVrMenuPanel();          // the game's 2D frame into the menu target
  void DrawVrPanelEye(int eye);      // the menu image on its panel and the pointer lines
  void RenderCineWindow();           // the cinematic as a stereo window in a dark room
  bool CineWindowFallsBack() const;
  void PumpVrFrame();
  // The headset's own GL objects, released while the context is current; ShutdownVr then
  // ends the session (and releases them too when this did not run).
  void ReleaseVrGraphics();
  void ShutdownVr();
  // The headset's sound listener, from eye 0 of a drawn frame (main thread; nothing in a
  // build without sound).
  void SetHeadsetListener(const float position[3], const float rotation[4]);
  // The engine client's screen surface (a build without the client's render binding has
  // none): published after the game's 2D frame, then uploaded as a texture on the GL
  // thread; 0 without one.
  void PublishClientScreen();
  uint32_t UploadClientScreen();
  // The engine client's render binding installed on the new client, and released with it.
  void InstallClientRenderBinding();
  void ReleaseClientRenderBinding();
  // The start-up's and shutdown's steps of one component each: defined by the file CMake
  // adds with the component, or by its "_none" stand-in in a build without it.
  // Sound (app_sound.cpp): the sound system started, the game's sound files, the warm-up
  // and sound context, the system stopped.
  void StartSound();
  void InstallSoundFiles();
  void ClearSoundContext();
  void StopSound();
  // The frame composition (app_render_frame.cpp): the render bridge's hooks, the world
  // renderer (the frame composer; without it a clear-colour stand-in for a world-only boot).
  void InstallRenderBridge();
  void CreateWorldRenderer();
  void RemoveVideoHooks();
  void RemoveRenderBridge();
  // The engine server (app_server.cpp): the application's own server world, a campaign
  // started on the server side without a game client shell, the saves' leftovers.
  void CreateOwnServerWorld(bool split_tables);
  bool StartLocalCampaign();
  // A save or save index killed half way leaves only its temporary file: nothing names it.
  void RemoveStaleSaveTemps();
  // The collision world over the engine server (app_player_touch.cpp): blocked moves of the
  // player's client object go to the shell's touch notice.
  void SetPlayerTouchHost(IEngineClientShell* host);
  // The engine client (app_engine_client.cpp): the client shell it delivers to, and the
  // client released with its screen texture and hooks.
  void SetEngineClientShell(IEngineClientShell* host);
  void ReleaseEngineClient();
  // Replay recording (app_replay.cpp): the recorder's snapshot hook removed.
  void StopReplayRecording();
  void CreateVideoPlayer();
  void DestroyVideoPlayer();
  void ClientStep(double step);
  void RegisterAppCommands();
  void TracePoseCoherence(double echo_lag);
  void StartRenderThread();
  void StopRenderThread();
  void RenderWorkerFrame();
  void ShutdownEngine();
  void LogUnavailableSubsystems();
  void CreateEngineClient();
  void ChooseProfile(ProfileKeyStore* store);
  WindowSettingsSeed WindowSeed() const;
  void Boot();
  void StartMusic();
  void StopMusic();
  void UpdateMusic(double seconds);
  void ResetServerThreadClock();
  double Elapsed() const;
  // The GPU pass timers' per-frame step, on the thread that drew the frame.
  void EndGpuFrame();
  int IntVar(const char* name, int fallback) const;

  MonotonicNowFn clock_fn_;
  drev::platform::IPlatformWindow* window_ = nullptr;
  std::atomic<bool> running_{false};
  bool vr_ = false;
  bool vr_required_ = false;
  int exit_code_ = 0;
  bool high_res_ = false;
  bool init_failed_ = false;

  // Start-up settings.
  AppConfig config_;
  std::string replay_path_;
  GameProfile profile_;
  std::string data_folder_;
  std::string data_dir_;         // the profile's data folder, as the notices name it
  std::string profile_problem_;  // why a named profile could not be used, for the notices
  uint32_t log_mark_at_init_ = 0;  // the log ring's count when start-up began
  std::string world_archive_path_;
  bool world_boot_ = false;
  std::string boot_world_;
  std::string campaign_world_;
  bool no_game_data_ = false;

  // Owned services.
  std::unique_ptr<drev::audio::SoundSystem> sound_;
  bool sound_enabled_ = false;
  std::unique_ptr<drev::audio::MusicSystem> music_;
  std::unique_ptr<VideoPlugin> video_plugin_;
  std::unique_ptr<VideoPlayer> video_player_;
  std::unique_ptr<drev::render::RenderCore> render_core_;
  std::unique_ptr<Stopwatch> stopwatch_;
  std::unique_ptr<CVarRegistry> registry_;
  std::unique_ptr<Console> console_;
  std::unique_ptr<drev::assets::VFS> vfs_;
  std::unique_ptr<AppClientShellHost> host_;
  std::unique_ptr<RenderWorker> render_worker_;
  std::unique_ptr<ServerWorker> server_worker_;

  // The components.
  std::unique_ptr<AppServerWorld> own_server_world_;  // the engine's, when this build has it
  AppServerWorld* server_world_ = nullptr;
  AppWorldRenderer* renderer_ = nullptr;
  std::unique_ptr<AppWorldRenderer> own_renderer_;  // the clear-colour stand-in of a world-only boot
  AppClientShellHost* (*shell_factory_)() = nullptr;

  // Configuration save.
  bool save_pending_ = false;
  float save_deadline_ = 0.0f;

  // Applied settings and body scale.
  AppliedSettings applied_;
  VrBodyScale body_;

  // Frame state.
  uint64_t frame_counter_ = 0;
  FixedStepClock client_clock_{60.0};
  bool client_step_flag_ = false;
  bool relative_mouse_ = false;
  bool render_thread_enabled_ = false;
  std::unique_ptr<ProducePacer> pacer_;
  double keep_alive_last_ = -1.0;
  // The thread the App was made on: the only one that may pump the headset or the window.
  std::thread::id main_thread_ = std::this_thread::get_id();
  std::mutex flat_mutex_;
  struct FlatParams {
    int width = 0, height = 0;
    bool video = false;
    FrameStep result;
  } flat_params_;
  int flat_width_ = 0, flat_height_ = 0;
  float flat_frame_ms_ = 0.0f;
  long quit_after_ = -1;
  long quit_count_ = 0;
  double render_period_ = 1.0 / 60.0;
  double render_deadline_ = 0.0;
  // The render worker's "[perf-flat]" window (with VORLEN_PERF_TRACE).
  struct RenderPerf {
    bool on = false;
    double window_start = 0, last = 0, sum = 0, max = 0;
    int count = 0, missed = 0;
  } render_perf_;
  unsigned long gl_owner_thread_ = 0;
  float engine_frame_ms_ = 0.0f;

  struct PerfWindow {
    bool first = true;
    double window_start = 0, previous = 0, sum = 0, max = 0;
    int count = 0, over = 0, over2 = 0;
    int published_count = 0, published_over = 0, published_over2 = 0;
    double published_avg = 0, published_max = 0;
  } perf_;
  std::string perf_summary_;

  // Tick state.
  bool menu_paused_ = false;
  int steady_count_ = 0;
  bool may_run_threaded_ = false;
  bool parked_by_tick_ = false;
  bool threaded_this_tick_ = false;
  int stuck_count_ = 0;
  bool stuck_logged_ = false;
  bool interp_on_ = false;
  double server_accumulator_ = 0.0;
  double interp_factor_ = 0.0;
  std::atomic<uint64_t> step_sequence_{0};
  std::atomic<double> last_step_time_{0.0};
  uint64_t drain_sequence_ = 0;
  double drain_time_ = 0.0;
  bool drain_seen_ = false;
  double srv_last_wake_ = -1.0;
  double srv_accumulator_ = 0.0;
  bool srv_priority_set_ = false;
  std::atomic<bool> srv_hold_{false};  // update hold or menu pause, for the server thread
  bool in_world_ = false;
  bool split_tables_ = false;
  bool server_thread_enabled_ = false;
  LoadHoldTimer load_hold_;

  // Client world.
  const void* uploaded_world_ = nullptr;
  uint32_t uploaded_generation_ = 0;
  bool upload_tried_ = false;
  bool uploaded_ok_ = false;
  AppVec3 camera_position_;
  AppQuat camera_rotation_;
  bool cinematic_live_ = false;
  bool cinematic_latch_ = false;
  int cinematic_miss_ = 0;

  // Performance windows and traces (switched by tunables read once).
  struct PerfAverages {
    double window_start = -1, sum = 0, max = 0, extra = 0;
    int count = 0, over = 0;
    uint64_t queries = 0, rays = 0;
  };
  PerfAverages quiesce_;
  PerfAverages server_steps_;  // touched only by the thread that steps the server
  uint64_t act_trace_ticks_ = 0;
  double pose_last_log_ = -1;
  bool pose_detached_ = false;
  mutable std::mutex env_map_mutex_;
  std::string env_map_name_;

  // Replay playback's clock and scrubbing; the session records and plays.
  ReplayPlaybackState replay_;
  struct ReplaySessionDeleter {
    void operator()(ReplaySession* session) const;
  };
  std::unique_ptr<ReplaySession, ReplaySessionDeleter> replay_session_;
  bool replay_open_pending_ = false;
  void CreateReplaySession();
  // Playback for the headset's frame (app_replay.cpp): in replay mode with a session; the
  // step in place of the tick; the dump of the flat picture; the refusal panel (or the
  // transport bar) into the bound target of width x height.
  bool ReplayPlays() const;
  FrameStep StepReplayPlayback();
  bool ReplayDumpMode() const;
  void DumpReplayFrame(int width, int height);
  void DrawReplayPanel(int width, int height);

  // The engine client, created by the subsystem start-up.
  struct EngineClientDeleter {
    void operator()(drev::compat::EngineClient* client) const;
  };
  std::unique_ptr<drev::compat::EngineClient, EngineClientDeleter> engine_client_;

  // Walk camera.
  struct WalkState;
  struct WalkStateDeleter {
    void operator()(WalkState* state) const;
  };
  std::unique_ptr<WalkState, WalkStateDeleter> walk_;
  bool walk_up_ = false;
  bool prev_fly_key_ = false;
  bool ground_reported_ = false;

  // VR.
  struct VrState;
  struct VrStateDeleter {
    void operator()(VrState* state) const;
  };
  std::unique_ptr<VrState, VrStateDeleter> vr_state_;
  double frame_start_ = 0.0;

  // The first-run setup screen: up, closed in the headset, and its art (GL side).
  bool setup_screen_active_ = false;
  bool setup_screen_dismissed_ = false;
  struct SetupScreenDeleter {
    void operator()(SetupScreen* screen) const;
  };
  std::unique_ptr<SetupScreen, SetupScreenDeleter> setup_screen_;

};

// A mouse button's key state and the commands bound to it (to the host when there is one).
void RouteMouseButton(AppClientShellHost* host, uint8_t button, bool pressed);

// The running application (between Init and Shutdown), for the hooks that reach it.
App* RunningApp();

// The keep-alive handler registered at start-up.
void AppKeepAliveHandler(void* app);

// Video hooks: reach the running application through the process-wide pointer.
int AppVideoPlay(const char* path, int flags);
void AppVideoStop();
bool AppVideoIsPlaying();
bool AppVideoDraw();

}  // namespace drev::engine
