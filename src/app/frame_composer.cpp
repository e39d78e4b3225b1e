/*
 * Records the game's state into snapshots and draws them, with a fallback for when the renderer
 * core is not ready. LoadWorld prepares the models, masks, fog and light animations of a world,
 * ProduceSnapshot fills a snapshot through the producer, and Draw takes the latest one and picks
 * setup screen, video, world or menu. Objects that the engine asks to have drawn travel
 * separately: CaptureRenderObjects builds a list and hands it over under a mutex, and
 * DrawPendingRenderObjects draws it. A null pass_ means that the core was not ready at
 * construction, so the methods that draw or configure the pass check it first.
 */
#include "app/frame_composer.h"

#include "app/app.h"
#include "app/base/log.h"
#include "app/base/thread_schedule.h"
#include "app/client_world_upload.h"
#include "engine/assets/world_file.h"
#include "render/core/drawer_2d.h"
#include "render/core/gl_functions.h"
#include "render/core/gl_thread_guard.h"
#include "render/core/render_core.h"
#include "render/core/sun_masks.h"
#include "render/core/world_fog.h"
#include "render/core/world_renderer.h"
#include "render/frame/camera_hooks.h"
#include "render/frame/flat_frame.h"
#include "render/frame/render_interpolation.h"
#include "render/frame/render_pools.h"

#if DREV_HAVE_WORLD
#include "app/model_service_hooks.h"
#endif
#if DREV_HAVE_VR_BODY
#include "app/app_vr_body.h"
#endif

#if DREV_HAVE_CLIENT_RENDER
#include "engine/client/client_render_binding.h"
#include "engine/client/engine_client.h"
#include "engine/server/client_shell_host.h"
#endif
#if DREV_HAVE_CLIENT
#include "app/engine_server_world.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/kr_object.h"
#endif

namespace drev::engine {

FrameComposer::FrameComposer(const App* app) : app_(app) {
  ScreenInfo& info = GetScreenInfo();
  // The callback below captures nothing and finds its composer through this pointer, which is also
  // how the destructor recognises its own registration.
  info.renderObjectsUser = this;
  info.renderObjects = [](void* user, const float vp[16], const KRVector& right, const KRVector& up,
                          void* const* objects, int count) {
    return static_cast<FrameComposer*>(user)->CaptureRenderObjects(vp, right, up, objects, count);
  };
  drev::render::RenderCore* core = app_->RenderCore();
  if (core && core->Ready() && app_->FileSystem()) {
    objects_ = std::make_unique<ObjectRenderers>(core->Textures(), *app_->FileSystem(), &core->Programs());
    WorldPassServices s;
    s.world = &core->World();
    s.textures = &core->Textures();
    s.vfs = app_->FileSystem();
    s.objects = objects_.get();
    s.registry = app_->Registry();
    s.now = [app] { return app->Clock() ? app->Clock()->ElapsedSeconds() : 0.0; };
    s.producer = &producer_;
    // Looks up wheel_open_ on each call instead of copying it, so a later SetOverlays takes effect
    // without rebuilding the pass. With no function set, the wheel counts as closed.
    s.weaponWheelOpen = [this] { return wheel_open_ && wheel_open_(); };
    s.envMapName = [app] { return app->EnvironmentMapName(); };
    s.lightStates = [this](const RenderSnapshot& snapshot, std::vector<drev::assets::LightAnimInfo>& out) {
      // A world nobody drives (a world-only boot) steps its light animations on its own.
      if (game_drives_lights_) return false;
      CycleLightAnimations(light_frames_, snapshot.timeStamp, &out);
      return true;
    };
    pass_ = std::make_unique<WorldPass>(std::move(s));
    // Each fresh model and warm-up item ticks the keep-alive (it pumps only on the main thread).
    pass_->Loads().SetKeepAlive(&KeepAliveTick);
    // The effects take a reference to the pass and a pointer to the object renderers, so both have
    // to exist before this line.
    effects_ = std::make_unique<WorldEffectHooks>(
        *pass_, objects_.get(), app_->Registry(), [app] { return app->Clock() ? app->Clock()->ElapsedSeconds() : 0.0; },
        [app] { return app->EnvironmentMapName(); });
    pass_->SetEffects(effects_.get());
    pass_->SetOverlays(&flat_overlays_);
#if DREV_HAVE_VR_BODY
    flat_vitals_.SetIconLoader([app](const char* path, std::vector<uint8_t>* rgba, int32_t* w, int32_t* h) {
      return LoadHudIconFrom(app->FileSystem(), path, rgba, w, h);
    });
#endif
  } else {
    LogMessage(1, "[render] object renderers unavailable: no renderer core");
  }
}

// Withdraws the callback first, so that the engine cannot call into a composer being torn down,
// then releases users before what they use: effects before the pass, and the shared object
// renderers last.
FrameComposer::~FrameComposer() {
  ScreenInfo& info = GetScreenInfo();
  // Another composer may have registered itself since; its callback has to stay in place.
  if (info.renderObjectsUser == this) {
    info.renderObjects = nullptr;
    info.renderObjectsUser = nullptr;
  }
  if (effects_) effects_->Release();
  if (pass_) pass_->Release();
  flat_vitals_.Release();
  if (objects_) objects_->Release();
}

namespace {

// The world's models into the model cache before the first frame draws them.
void LoadWorldModels(ModelCache& cache, const drev::assets::WorldFile& file, const std::string& world) {
  size_t ready = 0, failed = 0;
  for (const WorldModelRequest& r : CollectWorldModels(file)) {
    // The call is made for its side effect of filling the cache; the result only decides which
    // counter goes up. A model that fails is counted and the load goes on.
    if (cache.GetRenderer(r.model.c_str(), r.skins))
      ++ready;
    else
      ++failed;
  }
  // The size is divided as an integer, so it rounds down: 1,536 bytes are logged as 1 KB.
  LogMessage(0, "[render] object renderers: %zu model renderer(s) ready for '%s' (%zu failed, %llu KB on the GPU)",
             ready, world.c_str(), failed, static_cast<unsigned long long>(cache.GpuBytes() / 1024));
}

}  // namespace

void FrameComposer::PrepareSunMasks(const AppWorldInfo& world, const std::string&) {
  // The cache file's name comes from the world name through the application's check.
  drev::render::RenderCore* core = app_->RenderCore();
  if (!core || !core->Ready()) return;
  if (!masks_) masks_ = std::make_unique<drev::render::SunMaskSet>();
  ObtainSunMasks(MakeSunMaskRequest(world, app_->FileSystem()), masks_.get());
  // The world pointer and load count together identify what the masks were made for. The pointer
  // alone would not tell a second load of the same world object from the first.
  masks_world_ = world.world;
  masks_load_ = world.load_count;
}

void FrameComposer::MarkStaticWorldModel(const std::string& name) {
  drev::render::RenderCore* core = app_->RenderCore();
  if (core && core->Ready()) core->World().MarkStaticWorldModel(name.c_str());
}

bool FrameComposer::LoadWorld(const AppWorldInfo& world, const std::string& sun_mask_name) {
  // The drawing thread is paused around this call.
  if (RenderPools::IsDrawnSetFrozen()) RenderPools::Clear();
#if DREV_HAVE_WORLD
  ResetModelPosesForWorldLoad();
#endif
  // Without a world file the bounds keep their default-constructed values, and the client state is
  // still reset.
  KRVector minimum, maximum;
  if (const auto* file = static_cast<const drev::assets::WorldFile*>(world.world_file)) {
    minimum = {file->world_min.x, file->world_min.y, file->world_min.z};
    maximum = {file->world_max.x, file->world_max.y, file->world_max.z};
  }
  producer_.ResetWorldClientState(minimum, maximum);
  // Snapshots start their fog block from the world's own fog (the world pass hands the
  // snapshot's fog to the world renderer every frame).
  const auto* fog_file = static_cast<const drev::assets::WorldFile*>(world.world_file);
  source_.SetWorldFog(fog_file ? drev::render::ReadWorldFog(*fog_file) : drev::render::WorldFogSettings{});
  if (effects_) effects_->ResetForWorld();
  if (const auto* file = static_cast<const drev::assets::WorldFile*>(world.world_file); file && objects_)
    LoadWorldModels(objects_->Models(), *file, world.name);
  drev::render::RenderCore* core = app_->RenderCore();
  if (!core || !core->Ready()) return stand_in_.LoadWorld(world, sun_mask_name);
  // Masks are made here only if PrepareSunMasks has not already made them for this very load. For
  // example, masks stamped with load count 3 are not used for load 4 of the same world.
  if (!masks_ || masks_world_ != world.world || masks_load_ != world.load_count)
    PrepareSunMasks(world, sun_mask_name);
  const bool ok = UploadClientWorld(world, *core, app_->FileSystem(), app_->WorldArchivePath(), masks_.get());
  // The world's load made its textures' room for first loads in play; the sprite cache's own
  // room (names and nodes, used by the sprites first drawn in the worlds before) is made again.
  if (objects_) objects_->Sprites().KeepRoomForPlay();
  masks_.reset();  // the world renderer keeps what it needs of them
  // Clearing the stamp along with the masks makes the next load start from new ones.
  masks_world_ = nullptr;
  // Only a successful upload replaces the animation lengths and decides who drives the lights.
  if (ok) {
    light_frames_.clear();
    if (const auto* file = static_cast<const drev::assets::WorldFile*>(world.world_file))
      for (const auto& anim : file->light_anims) light_frames_.push_back(anim.frame_count);
    // A world that comes with a class lookup has a game behind it, so the pass's light callback
    // returns false for it. Without one, the callback cycles the animations from light_frames_ and
    // the snapshot's time.
    game_drives_lights_ = world.find_class != nullptr;
  }
  return ok;
}

// Gathers the application's values into one ProduceFrame, points the source at the current client
// and shell host, and only then produces. The source is set up again on every call because those
// objects can change or be absent between frames.
void FrameComposer::ProduceSnapshot() {
  ProduceFrame f;
  f.frameCounter = app_->FrameCounter();
  // Without a clock, the time and frame delta keep the defaults of ProduceFrame.
  if (const Stopwatch* clock = app_->Clock()) {
    f.now = clock->ElapsedSeconds();
    f.frameDelta = clock->FrameDelta();
  }
  f.menuPaused = app_->MenuPaused();
  f.cinematicLive = app_->CinematicLive();
  f.interpolate = app_->InterpolationOn();
  f.inWorld = app_->InWorld();
  const AppVec3& p = app_->CameraPosition();
  const AppQuat& q = app_->CameraRotation();
  f.cameraPosition = {p.x, p.y, p.z};
  f.cameraRotation = {q.x, q.y, q.z, q.w};
  f.newestTick = static_cast<int64_t>(app_->NewestAppliedStep());
  f.newestTickTime = app_->NewestAppliedStepTime();
  // The headset's room-scale values; the body-shown mark comes from the VR steps.
  app_->FillVrProduceFacts(&f);
  // With the world pass, snapshots carry the world models' states and the fog block.
  f.worldRenderer = pass_ != nullptr;
  source_.SetWorldRendererPresent(pass_ != nullptr);
#if DREV_HAVE_CLIENT
  source_.SetEngineClient(app_->EngineClientObject());
#endif
  AppClientShellHost* host = app_->ClientShellHost();
  source_.SetShellHost(host ? host->EngineHost() : nullptr);
  producer_.Produce(source_, f);
  source_.DeliverModelKeys();
}

// Null overlays select the composer's own flat ones, so the pass always has a set. The wheel
// function is stored even when there is no pass.
void FrameComposer::SetOverlays(WorldPassOverlays* overlays, std::function<bool()> wheel_open) {
  wheel_open_ = std::move(wheel_open);
  if (pass_) pass_->SetOverlays(overlays ? overlays : &flat_overlays_);
}

// Turns the engine's objects into snapshot entries at once, so that drawing later does not touch
// the live objects. False means nothing was captured because there is no client table. An empty
// list still returns true and replaces the one before it.
bool FrameComposer::CaptureRenderObjects(const float view_projection[16], const KRVector& right, const KRVector& up,
                                         void* const* objects, int count) {
#if DREV_HAVE_CLIENT
  if (!drev::compat::GetEngineWorlds().clientTable) return false;
  // This list is filled outside the lock, so the drawing side waits only for the short swap below.
  // After a swap it holds an older list, hence the clearing.
  objects_building_.Clear();
  for (int i = 0; i < count; ++i) {
    if (!objects || !objects[i]) continue;
    auto& object = *static_cast<drev::compat::KRObject*>(objects[i]);
    ProduceObject o;
    ClientWorldSnapshotSource::Describe(object, ClientWorldSnapshotSource::HandleOf(object), o);
    producer_.FillRenderObjectEntry(source_, o, app_->InterpolationOn(), objects_building_);
  }
  {
    std::lock_guard<std::mutex> lock(objects_mutex_);
    // Swapping avoids copying the entries. If the previous list was not taken yet, it is replaced
    // without being drawn: the latest capture wins. The view is stored under the same lock so that
    // it matches its entries.
    std::swap(objects_building_, objects_ready_);
    std::copy(view_projection, view_projection + 16, objects_ready_view_.viewProjection);
    objects_ready_view_.right = right;
    objects_ready_view_.up = up;
    objects_ready_view_.valid = true;
    objects_new_ = true;
  }
  // The headset's frames draw the list at once into the bound eye or panel target.
  if (app_->VrSessionUp() && drev::render::IsOnRenderThread()) DrawPendingRenderObjects();
  return true;
#else
  (void)view_projection, (void)right, (void)up, (void)objects, (void)count;
  return false;
#endif
}

// Counts only a list still waiting to be drawn; once DrawPendingRenderObjects has taken it, the
// result is 0 until the next capture.
size_t FrameComposer::CapturedRenderObjects() {
  std::lock_guard<std::mutex> lock(objects_mutex_);
  return objects_new_ ? objects_ready_.entries.size() : 0;
}

// Takes a waiting list if there is one and otherwise draws the last one again, so a menu that
// captures less often than frames are drawn keeps its objects on screen.
void FrameComposer::DrawPendingRenderObjects() {
  bool taken = false;
  {
    std::lock_guard<std::mutex> lock(objects_mutex_);
    if (objects_new_) {
      // The drawn list goes back as the ready one, so three lists circulate between building,
      // ready and drawn. From here on the drawn list and its view are used without the lock.
      std::swap(objects_ready_, objects_drawn_);
      objects_view_ = objects_ready_view_;
      objects_new_ = false;
      taken = true;
    }
  }
  // A newly taken empty list ends here too, which is how captured objects disappear from the
  // screen.
  if (!objects_view_.valid || objects_drawn_.entries.empty() || !pass_) return;
  if (taken) {
    // A new list: resets and the model loads of the snapshot being drawn (menus draw no
    // world pass that would service them), so the list's models have their renderers.
    RenderPools::ApplyQueuedResets();
    pass_->Loads().ServiceSnapshot(buffer_.ReadSlot());
  }
  // These pointers lead into objects_drawn_, so they are rebuilt on every call; a swap would leave
  // the old ones pointing at another list.
  objects_list_.clear();
  for (const RenderSnapshotEntry& e : objects_drawn_.entries) objects_list_.push_back(&e);
  SnapshotEntryCall call;
  call.viewProjection = objects_view_.viewProjection;
  call.right = objects_view_.right;
  call.up = objects_view_.up;
  call.snapshot = &objects_drawn_;
  call.entries = objects_list_.data();
  call.count = static_cast<int>(objects_list_.size());
  call.singleView = true;
  const auto& gl = drev::render::GL();
  gl.Enable(GL_DEPTH_TEST);
  pass_->Entries().DrawSnapshotEntries(call);
}

void FrameComposer::DrawInterface(int width, int height, bool menu) {
#if DREV_HAVE_CLIENT_RENDER
  drev::compat::EngineClient* client = app_->EngineClientObject();
  drev::render::RenderCore* core = app_->RenderCore();
  if (!client || !core) {
    if (menu) DrawPendingRenderObjects();
    return;
  }
  drev::compat::UploadScreenSurfaceToGL(*client);
  const LetterboxRect r = InterfaceLetterbox(width, height);
  // The host draws its own pieces before and after the menu screen, on the drawing thread.
  AppClientShellHost* bridge = menu ? app_->ClientShellHost() : nullptr;
  // The host is called only for a menu with a screen texture on the render thread. The same
  // pointer guards the call before and the call after the surface.
  IEngineClientShell* hooks = bridge && client->ScreenTexture() && drev::render::IsOnRenderThread()
                                  ? bridge->EngineHost()
                                  : nullptr;
  // The casts drop the fraction, so an edge at 240.5 is passed to the host as 240, while the
  // texture itself is drawn with the unrounded values.
  const int32_t rx = static_cast<int32_t>(r.x), ry = static_cast<int32_t>(r.y);
  const int32_t rw = static_cast<int32_t>(r.width), rh = static_cast<int32_t>(r.height);
  if (hooks) hooks->Reserved30(rx, ry, rw, rh, width, height);
  // The captured objects come before the surface, so the menu's own picture is drawn over them.
  // They are drawn even if there is no screen texture.
  if (menu) DrawPendingRenderObjects();
  if (!client->ScreenTexture()) return;
  drev::render::Drawer2D& d = core->Drawer(0);
  d.Begin(width, height);
  d.DrawTexture(client->ScreenTexture(), r.x, r.y, r.width, r.height, 0, 0, 1, 1, 1, 1, 1, 1);
  d.End();
  if (hooks) hooks->Reserved31(rx, ry, rw, rh, width, height);
#else
  (void)width;
  (void)height;
  if (menu) DrawPendingRenderObjects();
#endif
}

// Draws one frame from the read slot, whether or not a newer snapshot was taken. Setup screen,
// video, world and menu exclude one another, in that order of precedence. main_thread selects the
// inline camera instead of the interpolated one.
void FrameComposer::Draw(int width, int height, bool video, AppFrameResult result, bool main_thread) {
  const bool taken = buffer_.TakeLatest();
  if (taken && !said_taken_) {
    said_taken_ = true;
    LogMessage(0, "[frame] snapshots reach the drawing side: frame %llu with %zu entries taken from the newest slot",
               static_cast<unsigned long long>(buffer_.ReadSlot().frameNumber), buffer_.ReadSlot().entries.size());
  }
  const RenderSnapshot& slot = buffer_.ReadSlot();
  last_drawn_frame_ = slot.frameNumber;
  drev::render::RenderCore* core = app_->RenderCore();
  if (!core || !core->Ready() || !pass_) {
    RenderPools::ApplyQueuedResets();
    stand_in_.Draw(width, height, video, result, main_thread);
    RenderPools::PublishDrawnHandles(nullptr, nullptr);
    return;
  }
  const auto& gl = drev::render::GL();
  pass_->SetSnapshot(&slot);
  // Starts from the snapshot's own camera; only the worker's world view below switches
  // interpolation on, and it switches it off again afterwards.
  pass_->SetInterpolatedCamera(false, {}, {}, 1.0f);
  gl.Viewport(0, 0, width, height);
  gl.ClearColor(0, 0, 0, 1);
  // glClear obeys the write masks. If an earlier pass had left depth or stencil writes off, the
  // clear would skip those buffers.
  gl.DepthMask(GL_TRUE);
  gl.StencilMask(0xFF);
  gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

  // The game can report a world before the renderer holds it; until both agree, the frame is drawn
  // as a menu.
  const bool in_world = result.world_up && core->World().Loaded();
  const bool setup = app_->SetupScreenUp();
  if (setup) {
    // The first-run setup screen takes the whole frame.
    app_->DrawSetupScreen(width, height);
  } else if (video) {
    AppVideoDraw();
  } else if (in_world) {
    if (result.world_visible) {
      if (!said_world_) {
        said_world_ = true;
        LogMessage(0, "[frame] the world pass draws the world and %zu entries of frame %llu (%s)",
                   slot.entries.size(), static_cast<unsigned long long>(slot.frameNumber),
                   main_thread ? "inline, from the snapshot's camera" : "render worker, interpolated camera");
      }
      WorldViewRequest request;
      request.width = width;
      request.height = height;
      // The worker draws at its own moment, so it blends the camera between the snapshot's
      // previous and current poses by their time stamps. Without a clock, the snapshot's own time
      // stands for now.
      if (!main_thread) {
        const double now = app_->Clock() ? app_->Clock()->ElapsedSeconds() : slot.timeStamp;
        const float factor = InterpolationFactor(now, slot.previousCamera.timeStamp, slot.timeStamp);
        KRVector position;
        KRRotation rotation;
        InterpolatePose(slot.previousCamera.position, slot.previousCamera.rotation, slot.cameraPosition,
                        slot.cameraRotation, factor, &position, &rotation);
        pass_->SetInterpolatedCamera(true, position, rotation, factor);
      }
      pass_->BeginPlayerViews();
      pass_->RenderWorld(request);
      pass_->EndPlayerViews();
      pass_->SetInterpolatedCamera(false, {}, {}, 1.0f);
    } else {
      // A hidden world is not rendered, but its pending precache work still goes on.
      pass_->ServiceHiddenPrecache();
    }
    DrawPendingRenderObjects();
    // The tint comes after the world and captured objects but before the cards and the interface,
    // so it does not colour those.
    if (slot.screenTintActive) {
      drev::render::Drawer2D& d = core->Drawer(0);
      d.Begin(width, height);
      d.FillRectAdditive(0, 0, static_cast<float>(width), static_cast<float>(height), slot.screenTint[0],
                         slot.screenTint[1], slot.screenTint[2]);
      d.End();
    }
    // The vitals and ammunition cards in play, under the interface surface, whose texts
    // (subtitles, a decision) stay on top; the headset shows the same images on its own cards.
    if (slot.hudVisible && !app_->VrSessionUp()) {
      const LetterboxRect box = InterfaceLetterbox(width, height);
      flat_vitals_.Draw(core->Drawer(0), box, width, height);
      flat_vitals_.DrawAmmo(core->Drawer(0), box, width, height);
    }
    if (slot.interfaceVisible) DrawInterface(width, height);
  } else {
    // No world pass runs in a menu, so the queued resets and the precache are serviced here.
    RenderPools::ApplyQueuedResets();
    pass_->ServiceHiddenPrecache();
    DrawInterface(width, height, true);
  }

  // Dumps.
  if (!dumper_) dumper_ = std::make_unique<FrameDumper>(ReadFrameDumpSettings());
  const double now = app_->Clock() ? app_->Clock()->ElapsedSeconds() : 0.0;
  dumper_->AfterFrame(now, in_world, width, height);
  if (setup) {
    // Nothing of the snapshot was drawn: no object dump, no drawn set.
    drev::render::AssertRenderThread("SwapBuffers");
    return;
  }
  switch (dumper_->ObjectDump(now, in_world, main_thread)) {
    case ObjectDumpStep::kDump: {
#if DREV_HAVE_CLIENT
      const drev::compat::EngineWorlds& worlds = drev::compat::GetEngineWorlds();
      const char* dir = dumper_->Settings().directory.c_str();
      DumpObjectTable(dir, worlds.clientTable, "objects.txt");
      // The server table gets its own file only when the tables are split.
      if (worlds.Split()) DumpObjectTable(dir, worlds.serverTable, "objects_server.txt");
#endif
      break;
    }
    case ObjectDumpStep::kWarnWorker:
      LogMessage(1,
                 "VORLEN_DUMP_OBJECTS skipped: the render worker owns the pools during gameplay; use a smaller <sec> "
                 "to capture during the inline load/menu window");
      break;
    case ObjectDumpStep::kNone:
      break;
  }
  RenderPools::PublishDrawnHandles(nullptr, nullptr);
  drev::render::AssertRenderThread("SwapBuffers");
}

}  // namespace drev::engine
