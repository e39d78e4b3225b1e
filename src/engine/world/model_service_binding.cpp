/*
 * Connects the engine server to the model service without the server calling it directly. One
 * stateless adapter object is handed over as the server's seam, and its methods pass each call on
 * to the animation functions, the shared model manager or the object's model data. Three plain
 * function pointers cover what the seam does not: main-animation changes, forgetting an object and
 * socket placement. Installing sets all of these; removing takes them out again at shutdown.
 */
#include "engine/world/model_service_binding.h"

#include "engine/server/engine_hooks.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/model_seam.h"
#include "engine/server/server_tick.h"
#include "engine/world/anim_clock.h"
#include "engine/world/main_animation.h"
#include "engine/world/model_service.h"

namespace drev::compat {

namespace {

class ModelServiceBinding final : public ModelServiceSeam {
 public:
  ModelManager* Manager() override { return GetModelManager(); }
  // The drev::compat:: prefix is needed here and in the forwards below: inside the class the bare
  // name finds the member itself, which would then call itself without end.
  uint32_t GetAnimIndex(ObjectHandle o, const char* name) override { return drev::compat::GetAnimIndex(o, name); }
  void SetModelAnimation(ObjectHandle o, uint32_t a) override { drev::compat::SetModelAnimation(o, a); }
  uint32_t GetModelAnimation(ObjectHandle o) override { return drev::compat::GetModelAnimation(o); }
  KRRESULT ResetModelAnimation(ObjectHandle o) override { return drev::compat::ResetModelAnimation(o); }
  uint32_t GetModelLooping(ObjectHandle o) override { return drev::compat::GetModelLooping(o); }
  void SetModelLooping(ObjectHandle o, uint32_t l) override { drev::compat::SetModelLooping(o, l); }
  uint32_t IsModelAnimDone(ObjectHandle o) override { return drev::compat::IsModelAnimDone(o); }

  bool AnimationDims(KRObject* object, uint32_t animation, KRVector& out) override {
    const ModelAsset* model = GetObjectModel(object);
    // Valid indices run from 0 to size - 1, so with 5 animations index 5 is refused. On false, out
    // keeps what the caller had in it.
    if (!model || animation >= model->animations.size()) return false;
    out = model->animations[animation].dims;
    return true;
  }
  void RefreshMainAnimTime(KRObject* object) override {
    // The returned time is dropped; the call is made for its effect on the object. Without a model
    // there is nothing to do.
    if (const ModelAsset* model = GetObjectModel(object)) GetMainAnimTime(object, *model);
  }
  bool KeyedAnimationLength(KRObject* object, uint32_t animation, uint32_t& length) override {
    const ModelAsset* model = GetObjectModel(object);
    if (!model || animation >= model->animations.size()) return false;
    const ModelAnim& anim = model->animations[animation];
    // A single keyframe or a zero length gives no span to play through, so the caller gets false
    // and length stays untouched.
    if (anim.keyframeCount <= 1 || anim.length == 0) return false;
    length = anim.length;
    return true;
  }
  void CollectKeyEvents(KRObject* object, uint32_t animation, float from, float to, bool looping,
                        std::vector<AnimKeyEvent>& out) override {
    if (const ModelAsset* model = GetObjectModel(object))
      CollectKeyframeEvents(*model, animation, from, to, looping, out);
  }
  void ListTrackers(std::vector<AnimTracker*>& out) override { GetModelManager()->ListTrackers(out); }
  bool IsRegisteredTracker(const AnimTracker* tracker) override { return GetModelManager()->IsTracker(tracker); }
  uint64_t TrackerRemovals() override { return GetModelManager()->TrackerRemovalCount(); }
  uint64_t TrackerRegistryChanges() override { return GetModelManager()->TrackerRegistryChangeCount(); }
  void ClearTrackers() override { GetModelManager()->ClearTrackers(); }
  void MakeRoom(size_t objects, size_t trackers, size_t slots) override {
    GetModelManager()->MakeRoom(objects, trackers, slots);
  }
};

// The seam holds this object's address, so it needs static lifetime.
ModelServiceBinding g_binding;

void ForgetObjectModel(ObjectHandle handle) { GetModelManager()->ForgetObject(handle); }

bool SocketTransform(KRObject* object, const char* socket, KRTransform& out) {
  ModelManager* models = GetModelManager();
  const ObjectHandle handle = HandleOfObject(object);
  uint64_t index = 0;
  // The manager works by handle and socket index, so the name is resolved first; index means
  // nothing unless that succeeds.
  if (models->FindSocket(handle, socket, &index) != KR_OK) return false;
  return models->GetSocketTransform(handle, index, &out.pos, &out.rot) == KR_OK;
}

}  // namespace

void InstallModelService() {
  SetModelServiceSeam(&g_binding);
  SetAnimChangeHook(&NoteMainAnimationChange);
  EngineHooks& hooks = GetEngineHooks();
  hooks.forgetObjectModel = &ForgetObjectModel;
  hooks.socketTransform = &SocketTransform;
}

void RemoveModelService() {
  // Cleared only while it is still this binding, so a seam set by someone else since stays in
  // place; the two engine hooks below follow the same rule.
  if (GetModelServiceSeam() == &g_binding) SetModelServiceSeam(nullptr);
  SetAnimChangeHook(nullptr);
  EngineHooks& hooks = GetEngineHooks();
  if (hooks.forgetObjectModel == &ForgetObjectModel) hooks.forgetObjectModel = nullptr;
  if (hooks.socketTransform == &SocketTransform) hooks.socketTransform = nullptr;
}

}  // namespace drev::compat
