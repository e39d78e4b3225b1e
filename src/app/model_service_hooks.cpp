#include "app/model_service_hooks.h"

#include <vector>

#include "engine/world/anim_clock.h"
#include "engine/world/model_service.h"

#if DREV_HAVE_RENDER_FRAME
#include "render/frame/render_bridge.h"
#include "render/frame/render_pools.h"
#endif

namespace drev::engine {

namespace {

using drev::compat::AnimState;
using drev::compat::GetModelManager;
using drev::compat::ModelAsset;

#if DREV_HAVE_RENDER_FRAME
// The render record carries the clock fields; seek caps and idle freezing stay with the
// object's own main state.
RenderAnimState ToRender(const AnimState& a) {
  RenderAnimState s;
  s.animation = a.animation;
  s.timeMs = a.timeMs;
  s.changeCounter = static_cast<int32_t>(a.restartCounter);
  s.playing = a.playing;
  s.looping = a.looping;
  s.lastSampledMs = a.lastSampled;
  s.finished = a.finished;
  s.blendFromAnimation = a.fadeFromAnimation;
  s.blendFromTimeMs = a.fadeFromTime;
  s.blendElapsedMs = a.fadeElapsed;
  s.blendLengthMs = a.fadeLengthMs;
  return s;
}

void FromRender(const RenderAnimState& s, AnimState& a) {
  a.animation = s.animation;
  a.timeMs = s.timeMs;
  a.restartCounter = static_cast<uint32_t>(s.changeCounter);
  a.playing = s.playing;
  a.looping = s.looping;
  a.lastSampled = s.lastSampledMs;
  a.finished = s.finished;
  a.fadeFromAnimation = s.blendFromAnimation;
  a.fadeFromTime = s.blendFromTimeMs;
  a.fadeElapsed = s.blendElapsedMs;
  a.fadeLengthMs = s.blendLengthMs;
}

bool RenderPoolState(ObjectHandle handle, const AnimState& main, AnimState& out) {
  AnimRecord& record = RenderPools::UpdateAnimState(handle, ToRender(main));
  out = main;
  FromRender(record.animState, out);
  return true;
}
#endif


}  // namespace

void InstallModelServiceHooks(drev::compat::EngineClient* client) {
  // The engine client and its snapshot extraction call the model service themselves.
  (void)client;
#if DREV_HAVE_RENDER_FRAME
  drev::compat::SetRenderAnimStateSource(&RenderPoolState);
  drev::compat::SetViewWeaponSource(&RenderBridge::GetWeaponModelObject);
#endif
}

void RemoveModelServiceHooks() {
  drev::compat::SetRenderAnimStateSource(nullptr);
  drev::compat::SetViewWeaponSource(nullptr);
}

void BeginModelFrame(uint64_t frame) {
  ModelManager* models = GetModelManager();
  models->SetFrameStamp(frame);
  models->SwapPublishedPoses();
}

void ResetModelPosesForWorldLoad() { GetModelManager()->ResetForWorldLoad(); }

void AdvanceRenderAnimClock(RenderAnimState& state, const void* model, float milliseconds) {
#if DREV_HAVE_RENDER_FRAME
  if (!model) return;
  AnimState a;
  FromRender(state, a);
  drev::compat::AdvanceAnimClock(a, *static_cast<const ModelAsset*>(model), milliseconds, nullptr);
  state = ToRender(a);
#else
  (void)state;
  (void)model;
  (void)milliseconds;
#endif
}

}  // namespace drev::engine
