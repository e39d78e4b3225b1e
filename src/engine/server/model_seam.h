#pragma once
// The model service as the engine server reaches it. The model layer links the server,
// not the other way round, so it installs an implementation at start-up
// (InstallModelService in engine/world/model_service_binding.h). Without one the
// animation slots answer neutrally, objects fire no animation key events, and the first
// call that needed the service logs that it is unavailable.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/server/interface/kr_types.h"

class ModelManager;
struct AnimTracker;

namespace drev::compat {

struct KRObject;

struct AnimKeyEvent {
  float time = 0;            // ms
  const char* text = nullptr;  // owned by the model
};

class ModelServiceSeam {
 public:
  virtual ~ModelServiceSeam() = default;
  virtual ModelManager* Manager() = 0;

  // IKRCSBase slots 44 to 50 (handles resolve in the calling thread's current table).
  virtual uint32_t GetAnimIndex(ObjectHandle object, const char* name) = 0;
  virtual void SetModelAnimation(ObjectHandle object, uint32_t animation) = 0;
  virtual uint32_t GetModelAnimation(ObjectHandle object) = 0;
  virtual KRRESULT ResetModelAnimation(ObjectHandle object) = 0;
  virtual uint32_t GetModelLooping(ObjectHandle object) = 0;
  virtual void SetModelLooping(ObjectHandle object, uint32_t looping) = 0;
  virtual uint32_t IsModelAnimDone(ObjectHandle object) = 0;

  // The box of one animation of the object's model (loaded on first use); false without
  // the model or the animation.
  virtual bool AnimationDims(KRObject* object, uint32_t animation, KRVector& out) = 0;
  // Settles a finished main cross-fade and recomputes the main time from the game clock.
  virtual void RefreshMainAnimTime(KRObject* object) = 0;
  // The animation's length when it can fire keys (a model, more than one keyframe, a
  // length above 0).
  virtual bool KeyedAnimationLength(KRObject* object, uint32_t animation, uint32_t& length) = 0;
  // Appends the key texts crossed in (from, to], in time order.
  virtual void CollectKeyEvents(KRObject* object, uint32_t animation, float from, float to, bool looping,
                                std::vector<AnimKeyEvent>& out) = 0;
  virtual void ListTrackers(std::vector<AnimTracker*>& out) = 0;
  virtual bool IsRegisteredTracker(const AnimTracker* tracker) = 0;
  // Changes whenever a tracker is unregistered.
  virtual uint64_t TrackerRemovals() = 0;
  // Changes whenever a tracker is registered or unregistered.
  virtual uint64_t TrackerRegistryChanges() = 0;
  virtual void ClearTrackers() = 0;
  // Room ahead for a level's play (ModelManager::MakeRoom); nothing without a service.
  virtual void MakeRoom(size_t objects, size_t trackers, size_t slots) {
    (void)objects;
    (void)trackers;
    (void)slots;
  }
};

void SetModelServiceSeam(ModelServiceSeam* seam);
ModelServiceSeam* GetModelServiceSeam();
// Logs once that the model service is not installed (for the slots that needed it).
void NoteModelServiceUnavailable(const char* what);

}  // namespace drev::compat
