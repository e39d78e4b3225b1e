// The application's frame loop and simulation tick under a test clock, with fake
// server world, renderer and client shell behind the application's seams.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <thread>

#include <SDL.h>

#include "app/app.h"
#include "app/base/console.h"
#include "app/base/cvar.h"
#include "app/workers.h"
#include "render/core/gl_functions.h"
#ifdef DREV_RENDER_FRAME_BUILT
#include "render/frame/camera_hooks.h"
#include "render/frame/render_pools.h"
#endif
#include "support/temp_dir.h"

namespace drev::engine {
namespace {

using drev::platform::PlatformEvent;
using drev::platform::PlatformEventKind;

// Drives App frame by frame on a clock that moves only when a test moves it, and checks what the
// loop asked of the fakes around it. The fixture wires a fake world, renderer and, on request,
// client shell into the app; a test then advances the clock, calls Frame and compares counters.
// Some fake state is touched from the server or render thread as well, so those counters are
// atomic. Clock and shell state are global to the process, so SetUp resets both before each
// fixture test. The render-thread test runs on a hidden SDL window instead, and the helper tests
// check plain functions against worked numbers.
std::atomic<int64_t> g_now_ns{0};
int64_t FakeNow() { return g_now_ns.load(); }
// Truncates to whole nanoseconds: Advance(1.0 / 60) adds 16,666,666 ns, a fraction less than one
// step, so a test that needs a step in the very next frame has to add a margin.
void Advance(double seconds) { g_now_ns += static_cast<int64_t>(seconds * 1e9); }

class FakeWorld : public AppServerWorld {
 public:
  bool split = false;
  std::atomic<bool> barrier{false};
  bool hold = false;
  // The step count and the flags set in TickServer are atomic because the step may run on the
  // server thread while the test reads them on the main thread.
  std::atomic<int> ticks{0};
  std::atomic<int> delivered{0};
  std::atomic<bool> tick_on_main{false};
  // A plain pointer is enough: TickServer reads it only after finding itself on the main thread,
  // which is also where the test sets it.
  const ServerWorker* worker = nullptr;  // when set: main-thread steps must find it parked
  std::atomic<bool> main_step_beside_running_worker{false};
  // Taken at construction, so the fake has to be built on the thread that will call Frame;
  // otherwise tick_on_main would report the wrong thread.
  std::thread::id main_thread = std::this_thread::get_id();
  int world_tag = 1;
  // Raising this while world_tag keeps its address models a newly loaded world at the same
  // pointer; the tests expect a second upload from the count alone.
  uint32_t load_count = 1;
  bool has_world = true;
  bool camera_object = false;
  bool has_player = false;
  AppVec3 player_pos{10, 20, 30};

  bool HasServer() override { return true; }
  bool UpdateHold() override { return hold; }
  bool HasBarrierMessage() override { return barrier; }
  void DeliverClientMessages() override {
    ++delivered;
    // Delivery clears the barrier, so one request holds up one tick; left set, it would be
    // reported again in the next frame and the server thread would not become steady.
    barrier = false;
  }
  bool SplitTables() override { return split; }
  size_t ReplicationQueueLength() override { return 0; }
  void ReplicateFull() override {}
  AppStepMarkers ApplyReplication() override { return {}; }
  void WriteBackLocalPlayer() override {}
  void SnapshotPreviousTransforms() override {}
  void TickServer(float, uint64_t, double) override {
    ++ticks;
    if (std::this_thread::get_id() == main_thread) {
      tick_on_main = true;
      // The check sits inside the step because the overlap exists only while the step runs; the
      // flag latches, so the test can read it after several frames.
      if (worker && !worker->IsParked()) main_step_beside_running_worker = true;
    }
  }
  void ApplyInterpolation(double, bool) override {}
  bool EnterWorld() override { return true; }
  void LeaveWorld() override {}
  bool LoadedWorld(AppWorldInfo* out) override {
    if (!has_world) return false;
    // The address of an int serves as the world's identity here, as FakeRenderer does not look at
    // the world it is given.
    out->world = &world_tag;
    out->load_count = load_count;
    out->name = "room";
    out->has_start_point = true;
    out->start_position = {1, 2, 3};
    return true;
  }
  bool PlayerPose(AppVec3* p, AppQuat* q, float* h) override {
    if (!has_player) return false;
    *p = player_pos;
    *q = AppQuat{};
    *h = 53;
    return true;
  }
  bool CameraObjectPose(AppVec3* p, AppQuat* q) override {
    // The pose is written only when a camera object exists; x = 7 differs from the player's 10 and
    // the start point's 1, so the x coordinate alone tells which source the camera took.
    if (camera_object) *p = {7, 7, 7};
    return camera_object;
  }
  void FlushClientRemovals() override {}
  bool QuitRequested() override { return false; }
  void SetEngineFrameTime(float ms) override { engine_ms = ms; }
  float engine_ms = -1;
};

class FakeRenderer : public AppWorldRenderer {
 public:
  int uploads = 0;
  int snapshots = 0;
  int draws = 0;
  std::string last_cache;
  bool LoadWorld(const AppWorldInfo&, const std::string& cache) override {
    ++uploads;
    last_cache = cache;
    return true;
  }
  void ProduceSnapshot() override { ++snapshots; }
  void Draw(int, int, bool, AppFrameResult, bool) override { ++draws; }
};

// State is static because the app creates its host through a plain factory function without
// arguments, so a test has no instance to configure or inspect.
struct FakeHost : AppClientShellHost {
  static inline bool in_folders = false;
  static inline bool loading = false;
  static inline bool init_ok = true;
  static inline int hidden_calls = 0;
  static inline int keys = 0;
  // The engine's frame time (what the shell's GetFrameTime reads) at each update.
  static inline const float* engine_ms = nullptr;
  static inline std::vector<float> update_ms;
  bool OnEngineInitialized() override { return init_ok; }
  void Update() override {
    if (engine_ms) update_ms.push_back(*engine_ms);
  }
  bool IsInFolders() override { return in_folders; }
  bool IsLoadingScreenVisible() override { return loading; }
  void HideLoadingScreen() override {
    ++hidden_calls;
    // Clearing the flag here closes the loop with IsLoadingScreenVisible: once the app hides the
    // screen, the next query sees it gone, as with a real one.
    loading = false;
  }
  void OnKeyDown(int, int) override { ++keys; }
  static AppClientShellHost* Make() { return new FakeHost; }
  static void Reset() {
    in_folders = loading = false;
    init_ok = true;
    hidden_calls = keys = 0;
    // The pointer leads into the world of one test's fixture, which dies with that test, so it
    // must not survive into the next one.
    engine_ms = nullptr;
    update_ms.clear();
  }
};

class AppFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now_ns = 1'000'000'000;
    FakeHost::Reset();
  }
  // The world, renderer and factory are handed over before InitCoreForTest, which already runs the
  // shell's start-up. The app keeps using the fixture's members, so it must be destroyed before
  // the fixture, as a local in the test body is.
  std::unique_ptr<App> Make(bool with_host = false) {
    auto app = std::make_unique<App>(&FakeNow);
    app->SetServerWorld(&world);
    app->SetWorldRenderer(&renderer);
    if (with_host) app->SetClientShellFactory(&FakeHost::Make);
    // EXPECT rather than ASSERT, because a fatal gtest assertion returns void and cannot be used
    // in a function that returns a value.
    EXPECT_TRUE(app->InitCoreForTest(AppConfig{}));
    return app;
  }
  FakeWorld world;
  FakeRenderer renderer;
};

TEST_F(AppFrameTest, InlineStepsAreCappedAtFiveAndTheFactorFollowsTheRemainder) {
  auto app = Make();
  ASSERT_TRUE(app->Frame());  // first frame: no time has passed
  EXPECT_EQ(world.ticks, 0);
  EXPECT_EQ(renderer.uploads, 1);
  EXPECT_TRUE(app->InWorld());
  EXPECT_EQ(app->CameraPosition().y, 2.0f);  // the start point

  struct Step {
    double delta;
    int steps;
    double factor;
  } steps[] = {{0.1, 5, 0.0}, {0.025, 1, 0.5}, {0.01, 1, 0.1}, {0.005, 0, 0.4}, {0.5, 5, 0.0}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.delta);
    const int before = world.ticks;
    Advance(s.delta);
    ASSERT_TRUE(app->Frame());
    EXPECT_EQ(world.ticks - before, s.steps);
    if (s.factor <= 1.0) {
      EXPECT_NEAR(app->InterpolationFactor(), s.factor, 1e-6);
    }
  }
  EXPECT_EQ(renderer.uploads, 1);  // the same world is uploaded once
  EXPECT_EQ(world.tick_on_main, true);
  EXPECT_FALSE(app->HasRenderWorker());  // no window: no render worker
}

// A slow frame runs up to five client steps: during each the engine's frame time (the
// client shell's GetFrameTime) is the step's, not the whole frame's; afterwards the frame's.
TEST_F(AppFrameTest, EachClientStepTakesTheStepsFrameTime) {
  auto app = Make(true);
  // Lets the host sample the value the app last passed to SetEngineFrameTime at the moment of each
  // update, not just after the frame.
  FakeHost::engine_ms = &world.engine_ms;
  ASSERT_TRUE(app->Frame());
  for (const double delta : {0.1, 0.05}) {
    SCOPED_TRACE(delta);
    FakeHost::update_ms.clear();
    Advance(delta);
    ASSERT_TRUE(app->Frame());
    // 0.1 s would be six steps and is capped at five; 0.05 s is exactly three. Every one of them
    // must see 16.67 ms, while the frame's own 100 or 50 ms is back once Frame returns.
    ASSERT_EQ(FakeHost::update_ms.size(), delta > 0.08 ? 5u : 3u);
    for (const float ms : FakeHost::update_ms) EXPECT_NEAR(ms, 1000.0 / 60.0, 1e-3);
    EXPECT_NEAR(world.engine_ms, delta * 1000.0, 1e-3);
  }
}

#ifdef DREV_RENDER_FRAME_BUILT
// The server tore its world down (the drawn set froze): the old world's render records
// are released by the next client world load, or at once when no new world came.
TEST_F(AppFrameTest, AWorldTornDownReleasesTheFrozenDrawnSet) {
  for (bool next_world : {true, false}) {
    SCOPED_TRACE(next_world);
    // Each pass has its own world, renderer and app, since the first pass changes the load count
    // and the app remembers which world it uploaded.
    FakeWorld server;
    FakeRenderer drawing;
    auto app = std::make_unique<App>(&FakeNow);
    app->SetServerWorld(&server);
    app->SetWorldRenderer(&drawing);
    ASSERT_TRUE(app->InitCoreForTest(AppConfig{}));
    ASSERT_TRUE(app->Frame());
    ASSERT_EQ(drawing.uploads, 1);
    // Freezing the set directly takes the place of a server teardown, so the test needs no real
    // server.
    RenderPools::FreezeDrawnSet();
    if (next_world) {
      ++server.load_count;
    } else {
      server.has_world = false;
    }
    Advance(0.02);
    ASSERT_TRUE(app->Frame());
    EXPECT_FALSE(RenderPools::IsDrawnSetFrozen());
    EXPECT_EQ(drawing.uploads, next_world ? 2 : 1);
    app->Shutdown();
  }
}
#endif

TEST_F(AppFrameTest, PerfSummaryAfterTheFirstFiveSecondWindow) {
  auto app = Make();
  app->Frame();
  EXPECT_EQ(app->PerfSummary(), "[perf] no completed window yet");
  // 249 frames of 20 ms make 4.98 s, just short of the five-second window, so the summary must
  // still be the placeholder.
  for (int i = 0; i < 249; ++i) {  // 4.98 s of 20 ms frames
    Advance(0.02);
    app->Frame();
  }
  EXPECT_EQ(app->PerfSummary(), "[perf] no completed window yet");
  Advance(0.05);  // the frame at 5.03 s closes the window before its own interval counts
  app->Frame();
  // The 50 ms frame is left out, hence max=20.0ms and n=249. All 249 frames exceed the 13.89 ms
  // budget, but none exceeds twice that, 27.78 ms.
  EXPECT_EQ(app->PerfSummary(),
            "[perf] n=249 avg=20.0ms (50 fps) max=20.0ms over=249 over2x=0 budget=13.89ms");
}

TEST_F(AppFrameTest, MenuPauseStopsTheServer) {
  auto app = Make(true);
  app->Frame();  // enters the world
  FakeHost::in_folders = true;
  testing::internal::CaptureStdout();
  for (int i = 0; i < 5; ++i) {
    // Each paused frame is worth three server steps, so a pause that only delayed them would show
    // up in the accumulator or as a burst on resuming.
    Advance(0.05);
    app->Frame();
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(world.ticks, 0);
  EXPECT_TRUE(app->MenuPaused());
  EXPECT_EQ(app->ServerAccumulator(), 0.0);
  EXPECT_NE(out.find("[pause] sim PAUSED (menu)"), std::string::npos);
  // The first and last match being the same place proves that the message was printed once, not in
  // every paused frame; the check above rules out that both are npos.
  EXPECT_EQ(out.find("[pause] sim PAUSED (menu)"), out.rfind("[pause] sim PAUSED (menu)"));
  FakeHost::in_folders = false;
  // The extra microsecond makes up for the truncation in Advance and carries the time past one
  // whole step. Exactly one tick then shows that the paused time was not saved up.
  Advance(1.0 / 60 + 1e-6);
  app->Frame();
  EXPECT_EQ(world.ticks, 1);
}

TEST_F(AppFrameTest, LoadHoldFreezesThenHidesThenReleases) {
  // Set before the app exists, so the loading screen is already visible at the first tick.
  FakeHost::loading = true;
  auto app = Make(true);
  int frozen_frames = 0;
  // The loop ends when the app hides the screen, which clears the flag; 60 ticks of 0.1 s bound it
  // at 6 s should that never happen.
  for (int i = 0; i < 60 && FakeHost::loading; ++i) {
    const int snapshots = renderer.snapshots;
    const int ticks = world.ticks;
    Advance(0.1);
    const FrameStep r = app->TickSimulation();
    EXPECT_TRUE(r.world_up);
    // A tick that produced no snapshot counts as frozen, and such a tick must neither show the
    // world nor step the server.
    if (renderer.snapshots == snapshots) {
      ++frozen_frames;
      EXPECT_FALSE(r.world_visible);
      EXPECT_EQ(world.ticks, ticks);  // frozen: no server steps
    }
  }
  EXPECT_EQ(FakeHost::hidden_calls, 1);
  // The tolerance accepts 28 to 32 frozen ticks of 0.1 s, a hold of about three seconds.
  EXPECT_NEAR(frozen_frames * 0.1, 3.0, 0.25);
}

TEST_F(AppFrameTest, ServerThreadStartsParkedRunsWhenSteadyAndParksForABarrier) {
  world.split = true;
  auto app = Make();
  testing::internal::CaptureStdout();
  app->Frame();
  Advance(1.0 / 60);
  app->Frame();
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_NE(app->ServerWorkerForTest(), nullptr);
  EXPECT_NE(out.find("[threads] server thread started parked (DREV_THREADS)"), std::string::npos);
  EXPECT_EQ(out.find("started parked"), out.rfind("started parked"));
  for (int i = 0; i < 20; ++i) {
    Advance(1.0 / 60);
    app->Frame();
  }
  EXPECT_GE(app->SteadyCount(), 15);
  EXPECT_FALSE(app->ParkedByTick());
  // Let the thread step on its own clock (the deadline only bounds a hang: a loaded machine
  // may keep the thread waiting).
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       world.ticks == 0 && std::chrono::steady_clock::now() < until;) {
    // Frame is not called in this loop, so a step counted here can only come from the server
    // thread; the test clock still has to move for a step to fall due, and the real sleep gives
    // the thread time to run.
    Advance(1.0 / 60);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  EXPECT_GT(world.ticks, 0);
  EXPECT_FALSE(world.tick_on_main);

  // Set between frames, so the next Frame meets the barrier while the server thread is free; the
  // fake clears it again on delivery.
  world.barrier = true;
  const int delivered = world.delivered;
  app->Frame();
  // Parked for the tick, messages delivered on the main thread, released at its end.
  EXPECT_EQ(app->SteadyCount(), 0);
  EXPECT_EQ(world.delivered, delivered + 1);
  EXPECT_FALSE(app->ParkedByTick());
  app->Shutdown();
  EXPECT_EQ(app->ServerWorkerForTest(), nullptr);
}

TEST_F(AppFrameTest, SwitchingInterpolationOffParksTheRunningServerThreadFirst) {
  // With "sv_interp" turned off while the server thread runs freely, the tick steps the
  // server on the main thread: the thread must be parked before, never step beside it.
  world.split = true;
  auto app = Make();
  for (int i = 0; i < 20; ++i) {
    Advance(1.0 / 60);
    app->Frame();
  }
  ASSERT_NE(app->ServerWorkerForTest(), nullptr);
  ASSERT_FALSE(app->ParkedByTick());
  // Armed only now, when the thread is known to be released, so the flag covers just the switch to
  // main-thread stepping.
  world.worker = app->ServerWorkerForTest();
  app->Registry()->SetString("sv_interp", "0");
  for (int i = 0; i < 3; ++i) {
    Advance(1.0 / 60);
    app->Frame();
  }
  EXPECT_TRUE(world.tick_on_main);
  EXPECT_FALSE(world.main_step_beside_running_worker);
  EXPECT_TRUE(app->ParkedByTick());

  // Back on: the thread is released again at the end of the tick.
  app->Registry()->SetString("sv_interp", "1");
  Advance(1.0 / 60);
  app->Frame();
  EXPECT_FALSE(app->ParkedByTick());
  // Shutdown takes the worker away, so the fake must drop its pointer first.
  world.worker = nullptr;
  app->Shutdown();
}

TEST_F(AppFrameTest, CinematicCameraDebounce) {
  auto app = Make();
  world.has_player = true;
  app->UpdateClientCamera();
  EXPECT_FALSE(app->CinematicLive());
  // Height 20 from the fake player plus 41 to the eyes; the 53 that PlayerPose also returns does
  // not enter this sum.
  EXPECT_FLOAT_EQ(app->CameraPosition().y, 20.0f + 41.0f);  // the player's eyes
  world.camera_object = true;
  app->UpdateClientCamera();
  EXPECT_TRUE(app->CinematicLive());
  world.camera_object = false;
  // Seven misses in a row keep the last cinematic pose, x = 7, so a camera object that vanishes
  // for a few updates does not make the view jump to the player and back.
  for (int i = 0; i < 7; ++i) app->UpdateClientCamera();
  EXPECT_TRUE(app->CinematicLive());
  EXPECT_FLOAT_EQ(app->CameraPosition().x, 7.0f);
  app->UpdateClientCamera();  // the eighth miss ends it and takes the player's view
  EXPECT_FALSE(app->CinematicLive());
  EXPECT_FLOAT_EQ(app->CameraPosition().x, 10.0f);
}

TEST_F(AppFrameTest, FailingClientShellInitialisationEndsStartUp) {
  FakeHost::init_ok = false;
  App app(&FakeNow);
  app.SetClientShellFactory(&FakeHost::Make);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(app.InitCoreForTest(AppConfig{}));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("GameClientShell failed to initialise"), std::string::npos);
}

TEST_F(AppFrameTest, ConfigSaveIsDelayedOnceAndForcedByImmediateRequests) {
  drev::test::TempDir dir;
  const auto old = std::filesystem::current_path();
  // The config file is written to the working directory, so the test moves into a temporary one.
  // The inner block destroys the app before the old directory is restored, and the restore comes
  // before the temporary directory is removed.
  std::filesystem::current_path(dir.path());
  {
    auto app = Make();
    const std::filesystem::path file = dir / "autoexec.cfg";
    app->ScheduleConfigSave(true);
    Advance(0.9);
    app->ScheduleConfigSave(true);  // does not push the deadline back
    // At 0.9 s the save is not due. Had the second request restarted the delay, it would not be
    // due at 1.0 s either, so the next check tells the two behaviours apart.
    app->SaveConfigIfDue(static_cast<float>(app->Clock()->ElapsedSeconds() * 1000));
    EXPECT_FALSE(std::filesystem::exists(file));
    Advance(0.1);
    app->SaveConfigIfDue(static_cast<float>(app->Clock()->ElapsedSeconds() * 1000));
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_FALSE(app->SavePending());
    std::filesystem::remove(file);
    app->ScheduleConfigSave(true);
    // An immediate request overrides the pending delayed one: the save happens without the clock
    // moving at all.
    app->ScheduleConfigSave(false);
    app->SaveConfigIfDue(static_cast<float>(app->Clock()->ElapsedSeconds() * 1000));
    EXPECT_TRUE(std::filesystem::exists(file));
    std::filesystem::remove(file);
    app->Shutdown();
    app->Shutdown();  // nothing pending, nothing twice
    EXPECT_FALSE(std::filesystem::exists(file));
  }
  std::filesystem::current_path(old);
}

// A window that only hands out queued events.
class QueueWindow : public drev::platform::IPlatformWindow {
 public:
  std::deque<PlatformEvent> events;
  bool real = false;
  bool fullscreen = false;
  int width = 1920, height = 1080;
  std::vector<std::string> calls;
  bool Create(const drev::platform::WindowDesc&) override { return true; }
  void Destroy() override {}
  bool PollEvent(PlatformEvent* e) override {
    if (events.empty()) return false;
    *e = events.front();
    events.pop_front();
    return true;
  }
  void SwapWindow() override {}
  void MakeCurrent() override {}
  void ReleaseCurrent() override {}
  void SetTitle(const char*) override {}
  int GetWidth() const override { return width; }
  int GetHeight() const override { return height; }
  int GetRefreshRate() const override { return 60; }
  bool IsValid() const override { return true; }
  bool IsFocused() const override { return true; }
  void* GetNativeHandle() const override { return nullptr; }
  bool HasWindow() const override { return real; }
  std::vector<drev::platform::DisplayMode> GetDisplayModes() const override { return {}; }
  void SetSize(int w, int h) override {
    // Size and fullscreen changes take effect in the fake at once, so the app reads back the new
    // dimensions; the call list keeps their order for the tests to compare.
    width = w;
    height = h;
    calls.push_back("size " + std::to_string(w) + "x" + std::to_string(h));
  }
  void SetFullscreen(bool on) override {
    fullscreen = on;
    if (on) width = 2560, height = 1440;  // the display's size
    calls.push_back(on ? "fullscreen on" : "fullscreen off");
  }
  bool IsFullscreen() const override { return fullscreen; }
  void SetSwapInterval(bool on) override { calls.push_back(on ? "vsync on" : "vsync off"); }
  void ShowCursor(bool) override {}
  void SetRelativeMouse(bool) override {}
};

PlatformEvent Event(PlatformEventKind kind, int scan = 0, int key = 0) {
  PlatformEvent e;
  e.kind = kind;
  if (kind == PlatformEventKind::kKeyDown || kind == PlatformEventKind::kKeyUp) {
    e.key.scan_code = scan;
    e.key.key_code = key;
    e.key.repeat = 0;
  }
  return e;
}

TEST_F(AppFrameTest, LoadsKeepQuitAndFocusLossEvents) {
  QueueWindow window;
  App app(&FakeNow);
  ASSERT_TRUE(app.InitCoreForTest(AppConfig{}, &window));
  app.HandlePlatformEvent(Event(PlatformEventKind::kKeyDown, 4));
  ASSERT_TRUE(app.KeyDown(4));
  // Key 5 comes before the focus loss and could have been released by it; key 6 comes after, so
  // only its absence proves that key events are dropped rather than applied.
  window.events = {Event(PlatformEventKind::kKeyDown, 5), Event(PlatformEventKind::kFocusLost),
                   Event(PlatformEventKind::kKeyDown, 6), Event(PlatformEventKind::kQuit)};
  testing::internal::CaptureStdout();
  app.DrainEventsDuringLoad();
  EXPECT_NE(testing::internal::GetCapturedStdout().find("exit: platform Quit event (window close)"),
            std::string::npos);
  EXPECT_TRUE(window.events.empty());
  EXPECT_FALSE(app.KeyDown(4));  // focus loss released the held key
  EXPECT_FALSE(app.KeyDown(5));
  EXPECT_FALSE(app.KeyDown(6));  // other events were dropped
  EXPECT_FALSE(app.Running());
}

TEST_F(AppFrameTest, SettingsReachTheWindowOnlyWhenTheyChange) {
  QueueWindow window;
  window.real = true;
  App app(&FakeNow);
  ASSERT_TRUE(app.InitCoreForTest(AppConfig{}, &window));
  EXPECT_EQ(app.Registry()->Find("ScreenWidth")->GetInt(), 1920);
  app.ApplySettings();
  app.ApplySettings();
  EXPECT_EQ(window.calls, (std::vector<std::string>{"vsync on"}));  // seeded with vsync off
  window.calls.clear();
  app.Registry()->SetString("Fullscreen", "1");
  app.Registry()->SetString("ScreenWidth", "800");
  app.ApplySettings();
  EXPECT_EQ(window.calls, (std::vector<std::string>{"fullscreen on"}));  // no size while fullscreen
#ifdef DREV_RENDER_FRAME_BUILT
  // The screen record follows the window into the display's size.
  EXPECT_EQ(drev::engine::GetScreenInfo().width, 2560);
  EXPECT_EQ(drev::engine::GetScreenInfo().height, 1440);
#endif
  window.calls.clear();
  app.Registry()->SetString("Fullscreen", "0");
  app.ApplySettings();
  // Leaving fullscreen applies the width that was held back earlier. The height was never changed
  // by the test and is still 1080, although the fake window stands at 1440 by then. The size must
  // come after the mode change.
  EXPECT_EQ(window.calls, (std::vector<std::string>{"fullscreen off", "size 800x1080"}));
  EXPECT_EQ(app.Applied().width, 800);
}

TEST_F(AppFrameTest, EnvMapCommandSetsTheEnvironmentMapName) {
  auto app = Make();
  struct Case {
    const char* line;
    const char* name;
  } cases[] = {{"EnvMap Tex/chrome.dtx", "Tex/chrome.dtx"}, {"EnvMap \"env map.dtx\" extra", "env map.dtx"},
               {"EnvMap", ""}};
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    app->CommandConsole()->Execute(c.line);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("Environment map set to ") + c.name + ".\n");
    EXPECT_EQ(app->EnvironmentMapName(), c.name);
  }
}

TEST_F(AppFrameTest, EscapeEndsTheProgramOnlyWithoutAGameShell) {
  auto without = Make(false);
  // 41 and 27 are SDL's scan code and key code for Escape. With a shell the same press is
  // forwarded to it, which the key count confirms.
  without->HandlePlatformEvent(Event(PlatformEventKind::kKeyDown, 41, 27));
  EXPECT_FALSE(without->Running());
  auto with = Make(true);
  with->HandlePlatformEvent(Event(PlatformEventKind::kKeyDown, 41, 27));
  EXPECT_TRUE(with->Running());
  EXPECT_EQ(FakeHost::keys, 1);
}

// Records on which thread the renderer runs and whether that thread holds the context.
class ContextCheckingRenderer : public AppWorldRenderer {
 public:
  std::thread::id main = std::this_thread::get_id();
  std::atomic<int> worker_draws{0}, main_draws{0}, uploads{0}, without_context{0};
  bool LoadWorld(const AppWorldInfo&, const std::string&) override {
    ++uploads;
    // An upload counts as misplaced when no context is current or when it runs off the main
    // thread; a draw needs only the context.
    if (!SDL_GL_GetCurrentContext() || std::this_thread::get_id() != main) ++without_context;
    return true;
  }
  void ProduceSnapshot() override {}
  void Draw(int, int, bool, AppFrameResult, bool main_thread) override {
    if (!SDL_GL_GetCurrentContext()) ++without_context;
    (std::this_thread::get_id() == main ? main_draws : worker_draws)++;
    EXPECT_EQ(main_thread, std::this_thread::get_id() == main);
  }
};

TEST(AppRenderThreadTest, FlatWorkerDrawsAndTheContextMovesAroundUploads) {
  std::unique_ptr<drev::platform::IPlatformWindow> window(drev::platform::CreateSDLWindow());
  drev::platform::WindowDesc desc;
  desc.title = "render-thread";
  desc.width = 320;
  desc.height = 200;
  desc.hidden = true;
  // The window comes first because SDL needs a current GL context to look up GL functions.
  ASSERT_TRUE(window->Create(desc));
  ASSERT_TRUE(drev::render::LoadGLFunctionsFromSDL());
  FakeWorld world;
  ContextCheckingRenderer renderer;
  {
    App app;
    app.SetServerWorld(&world);
    app.SetWorldRenderer(&renderer);
    ASSERT_TRUE(app.InitCoreForTest(AppConfig{}, window.get()));
    ASSERT_TRUE(app.Frame());  // the world comes up: the worker starts
    ASSERT_TRUE(app.HasRenderWorker());
    // The deadlines only bound a hang: a loaded machine may keep the worker waiting.
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         renderer.worker_draws < 3 && std::chrono::steady_clock::now() < until;) {
      app.Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GE(renderer.worker_draws, 3);
    world.load_count = 2;  // a new server world: uploaded with the worker paused
    app.Frame();
    EXPECT_EQ(renderer.uploads, 2);
    // Sampled after the upload has finished, so any higher count later must come from a worker
    // that draws again.
    const int draws = renderer.worker_draws;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         renderer.worker_draws <= draws && std::chrono::steady_clock::now() < until;) {
      app.Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GT(renderer.worker_draws, draws);  // resumed after the upload
    app.Shutdown();
    EXPECT_NE(SDL_GL_GetCurrentContext(), nullptr);  // back on the main thread
  }
  EXPECT_EQ(renderer.without_context, 0);
  EXPECT_EQ(renderer.main_draws, 0);  // the worker starts in the frame that brought the world up
  window->Destroy();
}

TEST(AppHelpersTest, InterfaceMapping) {
  int x = -1, y = -1;
  // The 640x480 interface fits 1080 lines at 1080 / 480 = 2.25 and is then 1440 wide, leaving 240
  // pixels on each side. Window x 240 is thus interface 0, and 1679 gives 1439 / 2.25 = 639.6, cut
  // to 639, the last column.
  EXPECT_FLOAT_EQ(InterfaceScale(1920, 1080), 2.25f);
  EXPECT_TRUE(MapWindowToInterface(1920, 1080, 240, 0, &x, &y));
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_TRUE(MapWindowToInterface(1920, 1080, 1679, 1079, &x, &y));
  EXPECT_EQ(x, 639);
  EXPECT_EQ(y, 479);
  // Height alone would allow 4.5, but the scale stops at 2.5. The interface is then 1600x1200 with
  // margins of 1120 and 480, so the point (100, 100) lies outside.
  EXPECT_FLOAT_EQ(InterfaceScale(3840, 2160), 2.5f);
  EXPECT_FALSE(MapWindowToInterface(3840, 2160, 100, 100, &x, &y));
  EXPECT_FALSE(MapWindowToInterface(0, 1080, 5, 5, &x, &y));
  // x was 639 after the last hit, so a failed mapping writes its outputs too; callers must go by
  // the return value.
  EXPECT_EQ(x, 0);
}

TEST(AppHelpersTest, PlayerEyePoseAndSunMaskPaths) {
  AppVec3 p;
  AppQuat q;
  PlayerEyePose({1, 2, 3}, AppQuat{}, 0.0f, 0.0f, &p, &q);
  EXPECT_FLOAT_EQ(p.y, 43.0f);
  EXPECT_FLOAT_EQ(q.w, 1.0f);
  // A pitch of pi is half a turn about x, so the quaternion is sin(pi/2) = 1 in x and cos(pi/2) =
  // 0 in w. The 5 is added to the eye height: 41 + 5 = 46.
  PlayerEyePose({0, 0, 0}, AppQuat{}, 3.14159265f, 5.0f, &p, &q);
  EXPECT_FLOAT_EQ(p.y, 46.0f);
  EXPECT_NEAR(q.x, 1.0f, 1e-6);
  EXPECT_NEAR(q.w, 0.0f, 1e-6);

  EXPECT_EQ(SunMaskCachePath("Level_01.a-b", 0x1234), "cache/sunmask/Level_01.a-b-0000000000001234.svm");
  // Both kinds of slash are dropped, not replaced, and the number is padded to 16 hex digits. A
  // name that yields nothing usable gives an empty path rather than one with just the number.
  EXPECT_EQ(SunMaskCachePath("worlds\\mission/one", 1), "cache/sunmask/worldsmissionone-0000000000000001.svm");
  EXPECT_EQ(SunMaskCacheName("../x"), "");
  EXPECT_EQ(SunMaskCacheName(std::string(201, 'a')), "");
  for (const char* bad : {"", "..", "../../etc/x", "a..b", "/", "\xC3\xA9"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(SunMaskCachePath(bad, 1), "");
  }
}

TEST(AppHelpersTest, ProducePacing) {
  struct Case {
    const char* text;
    // Unset text means 60 per second; text that gives no usable rate, including "1", yields period
    // 0, which switches pacing off.
    double period;
  } cases[] = {{nullptr, 1.0 / 60}, {"120", 1.0 / 120}, {"1", 0}, {"0", 0}, {"abc", 0}, {"-5", 0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(ProducePeriodFromText(c.text), c.period) << (c.text ? c.text : "unset");

  ProducePacer pacer(0.01);
  EXPECT_EQ(pacer.Plan(1.0), 1.0);               // first frame: base only
  EXPECT_DOUBLE_EQ(pacer.Plan(1.004), 1.01);     // early: wait for the target
  EXPECT_DOUBLE_EQ(pacer.Plan(1.5), 1.5);        // late: no catching up
  // After the late frame the next target is 1.5 + 0.01. Counting on from the old target of 1.01
  // would put it in the past, and frames would rush until they caught up.
  EXPECT_DOUBLE_EQ(pacer.Plan(1.501), 1.51);     // the base moved to the late frame
  ProducePacer off(0.0);
  EXPECT_EQ(off.Plan(2.0), 2.0);
}

}  // namespace
}  // namespace drev::engine
