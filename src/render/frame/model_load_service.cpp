/*
 * Carries out a snapshot's model load requests and the precache queue on the render thread.
 * ModelLoadService builds a short-lived RenderPrecacheSink for each run and hands it to the queue
 * functions; the sink asks the loader for models and textures, stores renderers in the render
 * records and posts results back. The sink's counters cover one run and feed the slow-load trace.
 */
#include "render/frame/model_load_service.h"

#include <chrono>

#include "app/base/env_config.h"
#include "app/base/log.h"
#include "render/core/gl_thread_guard.h"
#include "render/frame/render_pools.h"
#include "render/frame/snapshot_producer.h"

namespace drev::engine {
namespace {

double SteadyMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

bool RenderPerfTraceEnabled() {
  // Read once per process, so later changes to the variable have no effect; a value of 0 leaves
  // the trace off.
  static const bool on = EnvPresent("VORLEN_PERF_TRACE") && EnvInt("VORLEN_PERF_TRACE", 0) != 0;
  return on;
}

void RenderPrecacheSink::LoadObjectModel(const ModelLoadRequest& request) {
  RenderRecord& state = RenderPools::GetRenderState(request.handle);
  // Fresh refers to the object, not the model: a new object whose renderer is already cached
  // counts too.
  const bool fresh = state.modelRenderer == nullptr;
  if (fresh) ++fresh_;
  const ModelAsset* asset = nullptr;
  ModelRenderer* renderer = loader_.GetRenderer(request.model, request.skins, &asset);
  if (!renderer) return;  // asked again with the next request; the cache answers a failure at once
  state.modelRenderer = renderer;
  // Posted for repeated requests as well, whereas keep_alive_ runs only for an object's first
  // renderer.
  if (results_) results_->PostModelLoadResult({request.handle, asset, request.fileKey});
  if (fresh && keep_alive_) keep_alive_();
}

void RenderPrecacheSink::PrecacheModel(const char* path) {
  ++warm_;
  loader_.PrecacheModel(path);
  if (keep_alive_) keep_alive_();
}

void RenderPrecacheSink::PrecacheTexture(const char* path) {
  ++warm_;
  loader_.PrecacheTexture(path);
  if (keep_alive_) keep_alive_();
}

void ModelLoadService::ServiceSnapshot(const RenderSnapshot& snapshot, const char* label) {
  drev::render::AssertRenderThread(label);
  if (!loader_) return;
  double (*clock)() = now_ms_ ? now_ms_ : &SteadyMs;
  const double start = clock();
  RenderPrecacheSink sink(*loader_, results_, keep_alive_);
  ServiceLoadRequests(snapshot, sink, &last_frame_);
  const double ms = clock() - start;
  // Runs shorter than 5 ms are not logged, even with the trace on.
  if (ms >= 5.0 && perf_trace_)
    LogMessage(0, "[perf-load] service %.0f ms: fresh=%d warm=%d reqs=%zu", ms, static_cast<int>(sink.Fresh()),
               static_cast<int>(sink.Warm()), snapshot.loadRequests.size());
}

void ModelLoadService::ServiceHidden() {
  drev::render::AssertRenderThread("ServiceHiddenPrecache");
  if (!loader_) return;
  double (*clock)() = now_ms_ ? now_ms_ : &SteadyMs;
  const double start = clock();
  RenderPrecacheSink sink(*loader_, results_, keep_alive_);
  ServicePrecacheQueue(sink);
  const double ms = clock() - start;
  if (ms >= 5.0 && perf_trace_) LogMessage(0, "[perf-load] hidden warm %.0f ms: warm=%d", ms, static_cast<int>(sink.Warm()));
}

}  // namespace drev::engine
