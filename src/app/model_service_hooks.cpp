/*
 * Connects the model service to the render side through two source callbacks, and passes frame,
 * world-load and clock calls on to the model layer. With the render frame built in,
 * RenderPoolState supplies an object's animation state and RenderBridge the view weapon; without
 * it the install call sets nothing. Removal clears both sources in either build.
 */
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
bool RenderPoolState(ObjectHandle handle, const AnimState& main, AnimState& out) {
  const AnimState& clock = RenderPools::UpdateAnimState(handle, main).animState;
  // The whole main state is copied first, so that fields not listed below keep the object's own
  // values. A new clock field has to join this list, or the main state's value shows through.
  out = main;
  out.animation = clock.animation;
  out.timeMs = clock.timeMs;
  out.restartCounter = clock.restartCounter;
  out.playing = clock.playing;
  out.looping = clock.looping;
  out.lastSampled = clock.lastSampled;
  out.finished = clock.finished;
  out.fadeFromAnimation = clock.fadeFromAnimation;
  out.fadeFromTime = clock.fadeFromTime;
  out.fadeElapsed = clock.fadeElapsed;
  out.fadeLengthMs = clock.fadeLengthMs;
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

bool AdvanceRenderAnimClock(AnimState& state, const ModelAsset& model, float milliseconds, std::string* key) {
  return drev::compat::AdvanceAnimClock(state, model, milliseconds, key);
}

}  // namespace drev::engine
