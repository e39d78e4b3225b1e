#pragma once
// The render side's answer to model loading: each drawn snapshot's model-load requests
// and a few warm-up items of the precache queue become model renderers of the model
// cache, bound to their handles' render records; every loaded model goes back to the
// producer, which binds it to the client object on the next production. Runs on the GL
// thread only (the cache makes GL objects).
#include <cstdint>
#include <string>
#include <vector>

#include "render/frame/asset_precache_queue.h"
#include "render/frame/render_snapshot.h"

namespace drev::engine {

class ModelRenderer;
class SnapshotProducer;
using drev::compat::ModelAsset;

// What the service needs of the model cache.
class RenderModelLoader {
 public:
  virtual ~RenderModelLoader() = default;
  // The renderer of (model, skins), null when the model cannot be built (the cache
  // remembers failures). *asset receives the model.
  virtual ModelRenderer* GetRenderer(const std::string& model, const std::vector<std::string>& skins,
                                     const ModelAsset** asset) = 0;
  virtual void PrecacheModel(const char* path) = 0;
  virtual void PrecacheTexture(const char* path) = 0;
};

// One service call's sink: loads, counts and publishes.
class RenderPrecacheSink final : public AssetPrecacheSink {
 public:
  // results: where loaded models go (null: nowhere); keep_alive: called after each fresh
  // model and each warm-up item (null: nothing).
  RenderPrecacheSink(RenderModelLoader& loader, SnapshotProducer* results, void (*keep_alive)())
      : loader_(loader), results_(results), keep_alive_(keep_alive) {}

  void LoadObjectModel(const ModelLoadRequest& request) override;
  void PrecacheModel(const char* path) override;
  void PrecacheTexture(const char* path) override;

  uint32_t Fresh() const { return fresh_; }
  uint32_t Warm() const { return warm_; }

 private:
  RenderModelLoader& loader_;
  SnapshotProducer* results_;
  void (*keep_alive_)();
  uint32_t fresh_ = 0;
  uint32_t warm_ = 0;
};

// The drawing thread's model-load service.
class ModelLoadService {
 public:
  ModelLoadService() = default;

  void SetLoader(RenderModelLoader* loader) { loader_ = loader; }
  void SetResults(SnapshotProducer* producer) { results_ = producer; }
  // The keep-alive of long loads, ticked after each fresh model and each warm-up item (the
  // program's pumps the window and headset only when called on the main thread).
  void SetKeepAlive(void (*keep_alive)()) { keep_alive_ = keep_alive; }
  // "[perf-load]" lines for calls of 5 ms or more.
  void SetPerfTrace(bool on) { perf_trace_ = on; }
  // Milliseconds of a steady clock (tests).
  void SetClock(double (*now_ms)()) { now_ms_ = now_ms; }

  // Once per view's snapshot work: every request of the snapshot, and the queue's items
  // once per snapshot frame number.
  void ServiceSnapshot(const RenderSnapshot& snapshot, const char* label = "ServiceModelLoadRequests");
  // A frame that draws no world: the queue's warm-up items only.
  void ServiceHidden();

  bool HasLoader() const { return loader_ != nullptr; }
  uint64_t LastServicedFrame() const { return last_frame_; }

 private:
  RenderModelLoader* loader_ = nullptr;
  SnapshotProducer* results_ = nullptr;
  void (*keep_alive_)() = nullptr;
  bool perf_trace_ = false;
  double (*now_ms_)() = nullptr;
  uint64_t last_frame_ = 0;
};

// The perf-trace switch of the render side: VORLEN_PERF_TRACE set to a non-zero number.
bool RenderPerfTraceEnabled();

}  // namespace drev::engine
