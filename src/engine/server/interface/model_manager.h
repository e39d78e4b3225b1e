#pragma once
// The model and animation service. One process-wide instance: IKRCSBase::GetModelManager
// (slot 15) hands it to game code, which calls its operations directly on the thread of
// the world that owns the object (server code on the server step, client code on the
// main thread). Node and socket indices are 1-based here (0 = none).
//
// A tracker handle is either the address of an AnimTracker registered with AddTracker, or
// the value GetMainTracker gives for an object's main animation. Anything else is refused:
// getters report 1 and leave their output alone, setters do nothing.
#include <cstdint>
#include <memory>
#include <vector>

#include "kr_types.h"

namespace drev::compat {
struct KRObject;
struct ModelAsset;
struct AnimState;
struct NodeTransform;
struct TrackerSample;
struct TrackerSnapshot;
struct ModelServiceState;
}  // namespace drev::compat

// One animation layered over a model's main animation. Game code owns it and registers it
// by address; the service animates it while it is registered (whole milliseconds a tick).
struct AnimTracker {
  ObjectHandle object = 0;
  uint32_t animation = 0;
  uint32_t weightSet = 0;  // 1-based weight set of the model; 0: none, never sampled
  uint8_t looping = 0;
  uint8_t playing = 0;
  uint8_t finished = 0;  // a non-looping animation reached its end
  uint32_t time = 0;     // ms
  uint8_t id = 0;        // game code's tag (ResetTrackerById); 0 after AddTracker
  // Written by the engine's animation key events.
  float eventCursor = 0;
  float eventLastTime = 0;
  uint32_t eventLastAnimation = 0;
  // The engine's own: the tracker's registry record as last found, with the registry's mark
  // then; checked against the registry before use (a reset struct or a copy finds it again).
  void* registryHint = nullptr;
  uint64_t registryHintMark = 0;
};

class ModelManager {
 public:
  ModelManager();
  ~ModelManager();
  ModelManager(const ModelManager&) = delete;
  ModelManager& operator=(const ModelManager&) = delete;

  // ---- Trackers (results: 0 success, 1 failure, 61 not found) ----
  KRRESULT AddTracker(ObjectHandle object, AnimTracker* tracker);
  KRRESULT RemoveTracker(AnimTracker* tracker);
  // The handle of the object's main animation (1 and null when the object does not resolve).
  KRRESULT GetMainTracker(ObjectHandle object, AnimTracker** out);
  // True for a registered tracker.
  bool IsTracker(const AnimTracker* tracker) const;
  KRRESULT GetCurAnim(AnimTracker* tracker, uint32_t* out);
  KRRESULT SetCurAnim(AnimTracker* tracker, uint32_t animation);
  KRRESULT GetCurAnimLength(AnimTracker* tracker, uint32_t* out);
  KRRESULT GetCurAnimTime(AnimTracker* tracker, uint32_t* out);
  KRRESULT SetCurAnimTime(AnimTracker* tracker, uint32_t ms);
  KRRESULT GetLooping(AnimTracker* tracker, uint32_t* out);
  KRRESULT SetLooping(AnimTracker* tracker, uint32_t looping);
  KRRESULT IsStopped(AnimTracker* tracker, uint32_t* out);
  KRRESULT ResetTracker(AnimTracker* tracker);
  KRRESULT SetWeightSet(AnimTracker* tracker, uint32_t weightSet);
  KRRESULT SetWeightSetIndex(AnimTracker* tracker, uint32_t weightSet);
  // 1-based index of the weight set of that name (ASCII case ignored); out 0 and 1 without.
  KRRESULT FindWeightSet(ObjectHandle object, const char* name, uint64_t* out);
  // Main tracker only: caps the render-side clock at the first keyframe whose command is the
  // text (or the text and more words); ApplyPendingSeek moves the main state there.
  KRRESULT SeekToKeyCommand(AnimTracker* mainTracker, const char* command);
  KRRESULT ApplyPendingSeek(AnimTracker* mainTracker);
  KRRESULT ResetTrackerById(ObjectHandle object, uint8_t id);
  // Copies of every registered tracker pointer.
  void ListTrackers(std::vector<AnimTracker*>& out) const;
  // How many trackers were unregistered so far: while it stays, every listed tracker still is.
  uint64_t TrackerRemovalCount() const;
  // How many times a tracker was registered or unregistered so far: while it stays, the
  // registry lists the same trackers in the same order.
  uint64_t TrackerRegistryChangeCount() const;

  // ---- Nodes and sockets (0, or 5 with zeroed outputs) ----
  KRRESULT FindNode(ObjectHandle object, const char* name, uint64_t* out);
  KRRESULT GetNodeTransform(ObjectHandle object, uint64_t node, KRVector* position, KRRotation* rotation);
  // The world positions of several nodes of one object, named, from one sampling of its pose:
  // each as FindNode then GetNodeTransform would give it. A null, empty or unknown name gets
  // found 0 and a zero position. 5 (all not found) when the object has no model.
  KRRESULT GetNodePositions(ObjectHandle object, const char* const* names, size_t count, KRVector* positions,
                            uint8_t* found);
  KRRESULT FindSocket(ObjectHandle object, const char* name, uint64_t* out);
  KRRESULT GetSocketTransform(ObjectHandle object, uint64_t socket, KRVector* position, KRRotation* rotation);
  KRRESULT GetSocketTransformAt(ObjectHandle object, uint64_t socket, const KRVector* basePosition,
                                const KRRotation* baseRotation, KRVector* position, KRRotation* rotation);

  // ---- Engine side (see docs/models.md for who calls what, on which thread) ----
  // Server step: advances every registered tracker by whole milliseconds (the fraction is
  // carried) and hands their snapshots to the staging sample map.
  void AdvanceAll(float stepMs, ObjectHandle player, float legRate);
  // Main thread, while the frame is produced: the last step's snapshots become the ones
  // the client world reads.
  void SwapPublishedPoses();
  // The number of the frame being produced (set by the producer before SwapPublishedPoses).
  void SetFrameStamp(uint64_t stamp);
  uint64_t FrameStamp() const;
  bool SamplesPublished() const;
  void ForgetObject(ObjectHandle object);  // server object freed
  void ClearTrackers();                    // server world torn down
  void ResetForWorldLoad();                // client world loaded
  // Makes room ahead for a level's play: registry entries for `trackers` more trackers,
  // tracker lists and sample entries for `objects` more objects, list lookups for slots
  // below `slots`. The sample maps get theirs at the next steps, as each comes round.
  void MakeRoom(size_t objects, size_t trackers, size_t slots);
  void AdvanceObjectTrackers(drev::compat::KRObject* object, const drev::compat::ModelAsset& model, float stepMs,
                             ObjectHandle player, float legRate);
  void CollectLiveTrackerSamples(drev::compat::KRObject* object, const drev::compat::ModelAsset& model,
                                 std::vector<drev::compat::TrackerSnapshot>& out);
  // The object's samples for the calling thread's world (the published map on the client).
  void CollectTrackerSamples(drev::compat::KRObject* object, const drev::compat::ModelAsset& model,
                             std::vector<drev::compat::TrackerSample>& out);
  // Cached poses; the array stays valid until the object is sampled again: use it at once.
  const std::vector<drev::compat::NodeTransform>& GetServerPose(drev::compat::KRObject* object,
                                                                const drev::compat::ModelAsset& model,
                                                                const std::vector<drev::compat::TrackerSample>& samples);
  // One node (0-based) of the server pose, as GetServerPose would give it: from the kept
  // pose when it is current, else sampled along the node's chain alone. False when only the
  // whole pose can answer (see SampleNodeChain).
  bool GetServerNodeTransform(drev::compat::KRObject* object, const drev::compat::ModelAsset& model,
                              const std::vector<drev::compat::TrackerSample>& samples, uint32_t node,
                              drev::compat::NodeTransform& out);
  const std::vector<drev::compat::NodeTransform>& GetClientPose(drev::compat::KRObject* object,
                                                                const drev::compat::ModelAsset& model);
  void InvalidatePose(drev::compat::KRObject* object);
  // Model-space node control (a null callback removes it); used by the VR body.
  void ClearNodeControl(drev::compat::KRObject* object, NodeControlFn callback, void* user);

  drev::compat::ModelServiceState& State() const { return *state_; }

 private:
  std::unique_ptr<drev::compat::ModelServiceState> state_;
};
