#pragma once
// The engine side of the model service (interface/model_manager.h holds the class game
// code sees): the records of the three sample maps, the process-wide instance and model
// cache, node control, and the seams to the render side, which lives above this layer.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "app/base/kept_node_allocator.h"
#include "engine/server/interface/model_manager.h"
#include "engine/server/kr_object.h"
#include "engine/world/anim_sampling.h"
#include "engine/world/model_asset.h"

namespace drev::compat {

// One live tracker as one server step saw it. The state carries the tracker's animation,
// time, playing, looping and cross-fade; its other fields are zero.
struct TrackerSnapshot {
  AnimState state;
  uint32_t weightSet = 0;  // 1-based
  uint8_t trackerId = 0;
};

// One object's snapshots; stamp is the step count of the step that filled it with at least
// one snapshot, 0 when that step found none.
struct SampleList {
  uint32_t stamp = 0;
  std::vector<TrackerSnapshot> snapshots;
};
// Erased entries' nodes serve the next objects (every object with trackers gets an entry
// in each of the three maps as they take turns).
using SampleMap = drev::engine::KeptNodeMap<ObjectHandle, SampleList>;

// A tracker's running cross-fade.
struct TrackerBlend {
  uint32_t previousAnimation = 0;
  uint32_t previousTime = 0;
  float elapsed = 0;
};

// What the service keeps of a registered tracker: its object and its running cross-fade.
// Kept here rather than in the tracker, whose owner may reset the whole struct at any time.
struct RegisteredTracker {
  const AnimTracker* tracker = nullptr;  // the tracker it was registered for
  ObjectHandle object = 0;
  bool blending = false;
  TrackerBlend blend;
};

// One entry of an object's tracker list: the tracker and its registry record (registry
// records stay in place until their tracker is removed).
struct ListedTracker {
  AnimTracker* tracker = nullptr;
  RegisteredTracker* entry = nullptr;
};
using TrackerList = std::vector<ListedTracker>;

// Main-animation tracker handles: the object's handle shifted up and tagged with bit 0.
// Tracker records are aligned, so no registered tracker's address has that bit.
inline AnimTracker* MainTrackerHandle(ObjectHandle object) {
  return reinterpret_cast<AnimTracker*>((static_cast<uintptr_t>(object) << 1) | 1u);
}
inline bool IsMainTrackerHandle(const AnimTracker* t, ObjectHandle* object) {
  const uintptr_t v = reinterpret_cast<uintptr_t>(t);
  if (!(v & 1u) || (v >> 1) > 0xFFFFFFFFu) return false;
  *object = static_cast<ObjectHandle>(v >> 1);
  return true;
}

// The tracker's registry record, or null when it is not registered; the tracker mutex held.
// The tracker is not read (a listed one may be gone).
RegisteredTracker* FindRegisteredTrackerLocked(ModelServiceState& s, const AnimTracker* tracker);
// The same for a tracker game code hands in as its own (its memory live), through the hint
// it keeps, which is made again when it does not hold; the tracker mutex held.
RegisteredTracker* FindOwnTrackerLocked(ModelServiceState& s, AnimTracker* tracker);
// Counts a registration or a removal (`removal`): the lookups and hints made before no longer
// hold; the tracker mutex held.
void NoteRegistryChangeLocked(ModelServiceState& s, bool removal);
// The object's tracker list, made for its first tracker from a kept list; the tracker mutex held.
TrackerList& TrackerListForLocked(ModelServiceState& s, ObjectHandle object);
// Erases the object's tracker list, its storage kept for a later object's; the tracker mutex held.
void EraseTrackerListLocked(ModelServiceState& s, ObjectHandle object);

// The process-wide instance (IKRCSBase slot 15 hands out the same one).
ModelManager* GetModelManager();
// The object's shared model, loaded through the engine's file system on first use and
// cached by the exact file name; null without a file name, file system or readable file.
const ModelAsset* GetObjectModel(KRObject* object);
// As GetObjectModel, but only from the cache: never reads a file (null when not read yet).
const ModelAsset* FindLoadedObjectModel(KRObject* object);
// IKRClient slot 142: a world-space node control for the object; 1 when the handle does
// not resolve.
KRRESULT SetNodeControl(ObjectHandle handle, NodeControlFn callback, void* user);
// The object's node-control request; the world matrix (row-major, columns scaled by the
// object's scale) goes into matrix and is used only for a world-space callback.
NodeControl MakeNodeControlContext(KRObject* object, float matrix[16]);

// ---- Render side ----

// The render side's view of one client object, kept by the model service per handle: the
// render-side copy of its main state, and the last socket-query pose with its key.
struct RenderAnimRecord {
  AnimState state;
  uint64_t poseKey = 0;
  const ModelAsset* model = nullptr;
  std::vector<NodeTransform> pose;
};
// The render pools' UpdateAnimState: the render-side copy of the handle's main state,
// synchronised with mainState, into out; false when there is none.
using RenderAnimStateSource = bool (*)(ObjectHandle handle, const AnimState& mainState, AnimState& out);
void SetRenderAnimStateSource(RenderAnimStateSource source);
// The render bridge's view-weapon model object (0 when none).
using ViewWeaponSource = ObjectHandle (*)();
void SetViewWeaponSource(ViewWeaponSource source);
ObjectHandle ViewWeaponObject();
// The record the client world samples the object with. Without render pools the service
// keeps a copy of the object's own main state and says once that the pools are missing.
RenderAnimRecord& RenderAnimStateOf(KRObject* object, ObjectHandle handle);

// True when the calling thread works on the client world of split tables.
bool OnClientWorld();

// Tests only: forgets every cached model (objects that still point at one must be gone).
void ResetModelCacheForTest();

// The service's state; one per ModelManager.
struct ModelServiceState {
  struct ClientPose {
    uint64_t stamp = 0;
    std::vector<NodeTransform> pose;
  };
  // What a pose was sampled from, as far as the pose key covers it.
  struct PoseInput {
    uint32_t animation = 0;
    float timeMs = 0;
    uint32_t fadeFromAnimation = 0;
    float fadeFromTime = 0, fadeElapsed = 0, fadeLengthMs = 0;
    uint8_t frozenIdle = 0, prevFrozenIdle = 0, keepHandNodes = 0;
    const float* weights = nullptr;  // a tracker's weight set (none for the main state)
  };
  struct ServerPose {
    const KRObject* object = nullptr;  // the record the entry serves
    // The main state and the samples the pose was sampled from (the pose key's fields, kept
    // and compared bit for bit rather than hashed).
    std::vector<PoseInput> input;
    const ModelAsset* model = nullptr;
    std::vector<NodeTransform> pose;
    // One node sampled alone along its chain (GetServerNodeTransform) and what it was sampled
    // from, kept beside the whole pose (a head asked every update of a still figure).
    std::vector<PoseInput> nodeInput;
    const ModelAsset* nodeModel = nullptr;
    uint32_t node = 0;
    NodeTransform nodePose;
  };

  // An object's tracker list as last found, by the record's slot index: valid while the
  // record, its handle and the registry's change count are those it was found with.
  struct ListLookup {
    const KRObject* object = nullptr;
    ObjectHandle handle = 0;
    uint64_t changes = 0;
    const ListedTracker* first = nullptr;  // the list's entries (none: no trackers)
    size_t count = 0;
    // A copy of the entries when they are few (a character's four), read with the lookup
    // rather than from the list's own storage; exact while the change count stands.
    static constexpr size_t kCopied = 4;
    ListedTracker copied[kCopied];
  };

  mutable std::mutex trackerMutex;  // registry, object tracker lists and their lookups
  // Both keep erased entries' nodes; an erased object's list waits, with its storage, for
  // the next object's first tracker.
  drev::engine::KeptNodeMap<const AnimTracker*, RegisteredTracker> registry;
  drev::engine::KeptNodeMap<ObjectHandle, TrackerList> objectTrackers;
  std::vector<TrackerList> spareTrackerLists;
  std::atomic<uint64_t> trackerRemovals{0};  // registry entries erased so far
  std::atomic<uint64_t> registryChanges{0};  // registrations and removals so far
  // The registry as it is, by a mark no other state or change of the process has had: a
  // tracker's hint holds while it carries this mark (a hint of a state gone never matches).
  uint64_t registryMark = NewRegistryMark();
  static uint64_t NewRegistryMark();
  std::vector<ListLookup> listLookups;
  // A tracker's registry record as last found (null: not registered), in a table of
  // two-entry sets chosen by the tracker's address (a power-of-two number of sets; the last
  // found first in its set); valid while the change count is the same. Two ways keep the
  // trackers apart that share a set: with one, some hundred trackers asked every update left
  // about a third of them pushing each other out.
  struct TrackerLookup {
    const AnimTracker* tracker = nullptr;
    RegisteredTracker* entry = nullptr;
    uint64_t changes = 0;
  };
  static constexpr size_t kTrackerLookupSets = 2048;
  std::vector<TrackerLookup> trackerLookups = std::vector<TrackerLookup>(2 * kTrackerLookupSets);
  // Server step only.
  // By the record's slot index; growing at the end keeps the poses handed out in place.
  std::deque<ServerPose> serverPoses;
  // Entries' storage made at a level's load (MakeRoom), for the objects whose pose is first
  // asked in play (a target's nodes when it is first hit); a forgotten object's entry keeps
  // its own for the slot's next object.
  std::vector<ServerPose> spareServerPoses;
  SampleMap building;
  // Snapshot lists of erased entries, with their storage, for new entries; and the room the
  // sample maps are to have, made in each as it comes round to the step (MakeRoom).
  std::vector<std::vector<TrackerSnapshot>> spareSnapshotLists;
  std::atomic<size_t> sampleRoom{0};
  std::atomic<uint32_t> sampleRoomAsked{0};  // counts MakeRoom calls
  uint32_t sampleRoomSeen = 0;
  std::vector<SampleMap::allocator_type> sampleRoomMadeIn;  // the maps given room since
  float tickCarry = 0;
  int32_t tickCount = 0;
  // Main thread only.
  std::unordered_map<const KRObject*, ClientPose> clientPoses;
  std::unordered_map<ObjectHandle, RenderAnimRecord> ownRenderRecords;
  SampleMap published;
  std::atomic<uint64_t> frameStamp{0};
  std::atomic<bool> samplesPublished{false};
  // Shared: exchanged whole under the pose mutex.
  std::mutex poseMutex;
  SampleMap staging;
  bool publishPending = false;
};

}  // namespace drev::compat
