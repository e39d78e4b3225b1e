#include "app/frame_composer.h"

#include "app/app.h"
#include "app/base/log.h"
#include "app/client_world_upload.h"
#include "engine/assets/world_file.h"
#include "render/core/gl_thread_guard.h"
#include "render/core/render_core.h"
#include "render/core/sun_masks.h"
#include "render/core/world_renderer.h"
#include "render/frame/render_pools.h"

#if DREV_HAVE_WORLD
#include "app/model_service_hooks.h"
#endif

#if DREV_HAVE_CLIENT_RENDER
#include "engine/client/client_render_binding.h"
#endif

namespace drev::engine {

FrameComposer::FrameComposer(const App* app) : app_(app) {
  drev::render::RenderCore* core = app_->RenderCore();
  if (core && core->Ready() && app_->FileSystem()) {
    objects_ = std::make_unique<ObjectRenderers>(core->Textures(), *app_->FileSystem(), &core->Programs());
  } else {
    LogMessage(1, "[render] object renderers unavailable: no renderer core");
  }
}

FrameComposer::~FrameComposer() {
  if (objects_) objects_->Release();
}

namespace {

// The world's models into the model cache before the first frame draws them.
void LoadWorldModels(ModelCache& cache, const drev::assets::WorldFile& file, const std::string& world) {
  size_t ready = 0, failed = 0;
  for (const WorldModelRequest& r : CollectWorldModels(file)) {
    if (cache.GetRenderer(r.model.c_str(), r.skins))
      ++ready;
    else
      ++failed;
  }
  LogMessage(0,
             "[render] object renderers: %zu model renderer(s) ready for '%s' (%zu failed, %llu KB on the GPU); "
             "entry drawing waits for the frame composition's drawing half: models are not drawn yet",
             ready, world.c_str(), failed, static_cast<unsigned long long>(cache.GpuBytes() / 1024));
}

}  // namespace

void FrameComposer::PrepareSunMasks(const AppWorldInfo& world, const std::string&) {
  // The cache file's name comes from the world name through the application's check.
  drev::render::RenderCore* core = app_->RenderCore();
  if (!core || !core->Ready()) return;
  if (!masks_) masks_ = std::make_unique<drev::render::SunMaskSet>();
  ObtainSunMasks(MakeSunMaskRequest(world, app_->FileSystem()), masks_.get());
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
  KRVector minimum, maximum;
  if (const auto* file = static_cast<const drev::assets::WorldFile*>(world.world_file)) {
    minimum = {file->world_min.x, file->world_min.y, file->world_min.z};
    maximum = {file->world_max.x, file->world_max.y, file->world_max.z};
  }
  producer_.ResetWorldClientState(minimum, maximum);
  if (const auto* file = static_cast<const drev::assets::WorldFile*>(world.world_file); file && objects_)
    LoadWorldModels(objects_->Models(), *file, world.name);
  drev::render::RenderCore* core = app_->RenderCore();
  if (!core || !core->Ready()) return stand_in_.LoadWorld(world, sun_mask_name);
  if (!masks_ || masks_world_ != world.world || masks_load_ != world.load_count)
    PrepareSunMasks(world, sun_mask_name);
  const bool ok = UploadClientWorld(world, *core, app_->FileSystem(), app_->WorldArchivePath(), masks_.get());
  masks_.reset();  // the world renderer keeps what it needs of them
  masks_world_ = nullptr;
  if (ok) {
    std::vector<uint32_t> frames;
    if (const auto* file = static_cast<const drev::assets::WorldFile*>(world.world_file))
      for (const auto& anim : file->light_anims) frames.push_back(anim.frame_count);
    interim_view_.WorldLoaded(frames, world.find_class != nullptr);
  }
  return ok;
}

void FrameComposer::ProduceSnapshot() {
  ProduceFrame f;
  f.frameCounter = app_->FrameCounter();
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
  producer_.Produce(source_, f);
}

void FrameComposer::Draw(int width, int height, bool video, AppFrameResult result, bool main_thread) {
  drev::render::AssertRenderThread("SwapBuffers");
  if (buffer_.TakeLatest() && !said_taken_) {
    said_taken_ = true;
    LogMessage(0, "[frame] snapshots reach the drawing side: frame %llu with %zu entries taken from the newest slot",
               static_cast<unsigned long long>(buffer_.ReadSlot().frameNumber), buffer_.ReadSlot().entries.size());
  }
  last_drawn_frame_ = buffer_.ReadSlot().frameNumber;
  RenderPools::ApplyQueuedResets();
#if DREV_HAVE_CLIENT_RENDER
  // The menus' 2D screen reaches its texture here, ready for the flat and panel passes.
  if (drev::compat::EngineClient* client = app_->EngineClientObject()) drev::compat::UploadScreenSurfaceToGL(*client);
#endif
  drev::render::RenderCore* core = app_->RenderCore();
  if (core && core->Ready() && core->World().Loaded() && result.world_up)
    interim_view_.Draw(core->World(), buffer_.ReadSlot(), width, height);
  else
    stand_in_.Draw(width, height, video, result, main_thread);
  RenderPools::PublishDrawnHandles(nullptr, nullptr);
}

}  // namespace drev::engine
