#include "app/model_service_hooks.h"

#include <vector>

#include "engine/world/anim_clock.h"
#include "engine/world/model_service.h"

#if DREV_HAVE_CLIENT
#include "engine/client/engine_client.h"
#endif
#if DREV_HAVE_CLIENT_RENDER
#include "engine/client/snapshot_extract.h"
#endif
#if DREV_HAVE_RENDER_FRAME
#include "render/frame/render_bridge.h"
#include "render/frame/render_pools.h"
#endif

namespace drev::engine {

namespace {

using drev::compat::AnimState;
using drev::compat::GetModelManager;
using drev::compat::KRObject;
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

#if DREV_HAVE_CLIENT_RENDER
bool CollectSnapshotTrackers(const KRObject& object, std::vector<SnapshotAnimTracker>& out) {
  if (!object.model || object.model->nodeCount == 0) return false;
  thread_local std::vector<drev::compat::TrackerSample> samples;
  GetModelManager()->CollectTrackerSamples(const_cast<KRObject*>(&object), *object.model, samples);
  for (const drev::compat::TrackerSample& s : samples) {
    SnapshotAnimTracker t;
    t.animation = s.state.animation;
    t.timeMs = s.state.timeMs;
    t.weight = 1.0f;
    t.weightSet = s.weightSet;
    t.playing = s.state.playing;
    t.looping = s.state.looping;
    out.push_back(t);
  }
  return true;
}

bool ClientPose(const KRObject& object, std::vector<NodeTransform>& out) {
  if (!object.model || object.model->nodeCount == 0) return false;
  out = GetModelManager()->GetClientPose(const_cast<KRObject*>(&object), *object.model);
  return true;
}
#endif

}  // namespace

void InstallModelServiceHooks(drev::compat::EngineClient* client) {
#if DREV_HAVE_CLIENT
  if (client) {
    drev::compat::ClientModelHooks hooks;
    hooks.setNodeControl = &drev::compat::SetNodeControl;
    client->SetModelHooks(std::move(hooks));
  }
#else
  (void)client;
#endif
#if DREV_HAVE_CLIENT_RENDER
  drev::compat::SnapshotModelHooks& snapshot = drev::compat::GetSnapshotModelHooks();
  snapshot.collectTrackerSamples = &CollectSnapshotTrackers;
  snapshot.clientPose = &ClientPose;
#endif
#if DREV_HAVE_RENDER_FRAME
  drev::compat::SetRenderAnimStateSource(&RenderPoolState);
  drev::compat::SetViewWeaponSource(&RenderBridge::GetWeaponModelObject);
#endif
}

void RemoveModelServiceHooks() {
#if DREV_HAVE_CLIENT_RENDER
  drev::compat::SnapshotModelHooks& snapshot = drev::compat::GetSnapshotModelHooks();
  snapshot.collectTrackerSamples = nullptr;
  snapshot.clientPose = nullptr;
#endif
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
