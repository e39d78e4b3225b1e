// The model service core: the process-wide instance and model cache, tracker registration
// bookkeeping, the per-step tracker advance and the three sample maps that carry tracker
// state from the server step to the client world, and the pose caches.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <type_traits>

#include "app/base/log.h"
#include "app/base/log_once.h"
#include "engine/assets/vfs.h"
#include "engine/server/engine_globals.h"
#include "engine/server/engine_worlds.h"
#include "engine/world/model_reader.h"
#include "engine/world/model_service.h"

namespace drev::compat {

namespace {

// The mutex guards the map. Each asset sits behind its own pointer, so the raw pointers that
// objects keep in their model field stay good when the map grows.
struct ModelCache {
  std::mutex mutex;
  std::unordered_map<std::string, std::unique_ptr<ModelAsset>> models;
};

ModelCache& Cache() {
  static ModelCache cache;
  return cache;
}

std::atomic<RenderAnimStateSource> g_renderAnimSource{nullptr};
std::atomic<ViewWeaponSource> g_viewWeaponSource{nullptr};
UnavailableNotes g_renderPoolsNotes;  // said once for the run

// Two shapes pass. The first is an L followed by C, R or W, in either case, so "lw_1" matches.
// Otherwise the four characters after the first must be exactly "StRu" or "StWa", case included:
// "LStRu_0" fails the first test on its S and passes the second, while "StRu" alone is too short.
bool IsLocomotionName(const std::string& n) {
  if (n.size() >= 2 && (n[0] == 'L' || n[0] == 'l')) {
    const char c = n[1];
    if (c == 'C' || c == 'c' || c == 'R' || c == 'r' || c == 'W' || c == 'w') return true;
  }
  return n.size() >= 5 && (n.compare(1, 4, "StRu") == 0 || n.compare(1, 4, "StWa") == 0);
}

// The entries of the object's tracker list (none when it has none). Tracker lists and their
// lookups are read and changed under the tracker mutex; every change of a list (its entries
// or where they are kept) counts as a registry change, so a lookup kept with the count it was
// made at stands until the next change.
std::span<const ListedTracker> FindTrackerListLocked(ModelServiceState& s, const KRObject* object, ObjectHandle handle) {
  const uint64_t changes = s.registryChanges.load(std::memory_order_relaxed);
  // 0xFFFF stands for no slot: without an object, or with that index, the map is searched on every
  // call and nothing is kept.
  const uint16_t slot = object ? object->slotIndex : 0xFFFF;
  ModelServiceState::ListLookup* kept = nullptr;
  if (slot != 0xFFFF) {
    if (slot >= s.listLookups.size()) s.listLookups.resize(static_cast<size_t>(slot) + 1);
    kept = &s.listLookups[slot];
    // The test for a non-null object keeps an unused entry from matching. A list of up to kCopied
    // entries is served from the copy inside the lookup, a longer one from the list's own storage.
    // Use the span only under the mutex and before the next lookup or list change, since growing
    // listLookups or refilling the entry changes what it points to.
    if (kept->object == object && kept->handle == handle && kept->changes == changes && kept->object)
      return {kept->count <= ModelServiceState::ListLookup::kCopied ? kept->copied : kept->first, kept->count};
  }
  auto found = s.objectTrackers.find(handle);
  std::span<const ListedTracker> list;
  if (found != s.objectTrackers.end()) list = found->second;
  if (!kept) return list;
  // An object without trackers is kept too, with a count of zero, so its next lookup also skips
  // the map.
  kept->object = object;
  kept->handle = handle;
  kept->changes = changes;
  kept->first = list.data();
  kept->count = list.size();
  if (list.size() > ModelServiceState::ListLookup::kCopied) return list;
  std::copy(list.begin(), list.end(), kept->copied);
  return {kept->copied, list.size()};
}

// Each live tracker's snapshot of the object's list goes to emit.
template <class Emit>
void CollectLiveLocked(std::span<const ListedTracker> list, const KRObject* object, ObjectHandle handle, const ModelAsset& model,
                       Emit&& emit) {
  // A tracker counts when its handle resolves to the object: the handle is resolved once and
  // each tracker's compared with it.
  // The trackers and their records lie apart from the list (in their owners, in the
  // registry): all are asked for before the first is read, so their reads overlap.
  for (const ListedTracker& listed : list) {
    __builtin_prefetch(listed.tracker);
    __builtin_prefetch(listed.entry);
  }
  if (LookupObject(handle) != object) return;
  const size_t animCount = model.animations.size();
  for (const ListedTracker& listed : list) {
    const AnimTracker* t = listed.tracker;
    if (t->object != handle || !t->playing || t->animation >= animCount) continue;
    // Weight set numbers start at 1 and 0 means none, so set 3 is weightSets[2]. A set with fewer
    // weights than the model has nodes is passed over, which lets a user of the snapshot index the
    // weights by any node below nodeCount.
    if (t->weightSet == 0 || t->weightSet > model.weightSets.size() ||
        model.weightSets[t->weightSet - 1].weights.size() < model.nodeCount)
      continue;
    TrackerSnapshot snap;
    AnimState& st = snap.state;
    st = AnimState{};
    st.restartCounter = 0;
    st.lastSampled = 0;
    st.animation = t->animation;
    st.timeMs = static_cast<float>(t->time);
    st.playing = t->playing;
    st.looping = t->looping;
    const RegisteredTracker& entry = *listed.entry;
    // The fade fields are filled only while the blend runs and its previous animation exists in
    // this model; otherwise they keep the defaults of AnimState.
    if (entry.blending && entry.blend.previousAnimation < animCount) {
      st.fadeFromAnimation = entry.blend.previousAnimation;
      st.fadeFromTime = static_cast<float>(entry.blend.previousTime);
      st.fadeElapsed = entry.blend.elapsed;
      st.fadeLengthMs = static_cast<float>(model.animations[t->animation].interpolationTime);
    }
    snap.weightSet = t->weightSet;
    snap.trackerId = t->id;
    emit(snap);
  }
}

template <class Emit>
void CollectLiveLocked(ModelServiceState& s, const KRObject* object, ObjectHandle handle, const ModelAsset& model,
                       Emit&& emit) {
  const std::span<const ListedTracker> list = FindTrackerListLocked(s, object, handle);
  if (!list.empty()) CollectLiveLocked(list, object, handle, model, emit);
}

void CollectLiveLocked(ModelServiceState& s, const KRObject* object, ObjectHandle handle, const ModelAsset& model,
                       std::vector<TrackerSnapshot>& out) {
  CollectLiveLocked(s, object, handle, model, [&out](const TrackerSnapshot& snap) { out.push_back(snap); });
}

// Each tracker's step is first scaled, then spent on its fade, and only what is left moves its
// time. A fade can use up the whole step, so this order matters. The caller holds the tracker
// mutex.
void AdvanceLocked(std::span<const ListedTracker> list, KRObject* object, ObjectHandle handle, const ModelAsset& model, float step,
                   ObjectHandle player, float legRate) {
  const size_t animCount = model.animations.size();
  for (const ListedTracker& listed : list) {
    AnimTracker* t = listed.tracker;
    if (LookupObject(t->object) != object || !t->playing || t->animation >= animCount) continue;
    const ModelAnim& anim = model.animations[t->animation];
    float d = step;
    // The leg rate applies only to the player's own object, and there only to a tracker on the
    // weight set "Lower" that plays a locomotion animation. With a legRate of 1.5 and a step of
    // 20, that tracker moves 30 ms while the object's other trackers move 20.
    if (!(legRate == 1.0f) && t->weightSet != 0 && player != 0 && player == handle &&
        t->weightSet <= model.weightSets.size() &&
        CompareNoCase(model.weightSets[t->weightSet - 1].name.c_str(), "Lower") == 0 && IsLocomotionName(anim.name))
      d = legRate * step;
    RegisteredTracker& entry = *listed.entry;
    // With a fade of 200 ms, 180 elapsed and a step of 50, elapsed becomes 230, the blend ends and
    // the remaining 30 ms move the new animation. With 100 elapsed it becomes 150 and the blend
    // goes on.
    if (entry.blending) {
      entry.blend.elapsed += d;
      const float fade = static_cast<float>(anim.interpolationTime);
      if (entry.blend.elapsed >= fade) {
        d = entry.blend.elapsed - fade;
        entry.blending = false;
      } else {
        d = 0;  // the new animation stands still while the fade runs
      }
    }
    // This comes after the fade so that a still animation also completes its cross-fade. A zero
    // length must not get further, because fmod by zero gives NaN.
    if (anim.keyframeCount <= 1 || anim.length == 0) continue;
    const float length = static_cast<float>(anim.length);
    const float old = static_cast<float>(t->time);
    float time = old + d;
    // For a length of 1000, an old time of 980 and 50 to go, the sum is 1030: a looping tracker
    // continues at 30, another stops at 1000. The remainder also covers a step longer than the
    // whole animation, as 2030 gives 30 again.
    if (time >= length) {
      if (t->looping) {
        time = std::fmod(time, length);
      } else {
        // Only the step that reaches the end marks the tracker finished. One that already stood at
        // the end or beyond is stopped without the mark.
        if (old < length) t->finished = 1;
        t->playing = 0;
        time = length;
      }
    }
    // Time is kept in whole milliseconds, rounded to the nearest, so a step below half a
    // millisecond would leave it unchanged. AdvanceAll avoids that by carrying fractions from step
    // to step.
    t->time = static_cast<uint32_t>(time + 0.5f);
  }
}

}  // namespace

// The counter is shared by the whole process, so two service states never get the same mark, and a
// hint made in one registry cannot pass for current in another. The first mark given out is 1.
uint64_t ModelServiceState::NewRegistryMark() {
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Call this in the same hold of the tracker mutex as the change it reports. The change count
// outdates the kept list and tracker lookups, and the new mark outdates the hints stored in the
// trackers themselves.
void NoteRegistryChangeLocked(ModelServiceState& s, bool removal) {
  if (removal) s.trackerRemovals.fetch_add(1, std::memory_order_relaxed);
  s.registryChanges.fetch_add(1, std::memory_order_relaxed);
  s.registryMark = ModelServiceState::NewRegistryMark();
}

// Unlike FindRegisteredTrackerLocked, this reads and writes the tracker itself, so the pointer
// must name a live tracker. A search that finds nothing stores no hint.
RegisteredTracker* FindOwnTrackerLocked(ModelServiceState& s, AnimTracker* tracker) {
  if (!tracker) return nullptr;
  // While the mark is the registry's, nothing was registered or removed since the hint was
  // made, so the record it names is still there, and it serves the tracker it was made for.
  if (tracker->registryHintMark == s.registryMark) {
    auto* hint = static_cast<RegisteredTracker*>(tracker->registryHint);
    if (hint && hint->tracker == tracker) return hint;
  }
  RegisteredTracker* entry = FindRegisteredTrackerLocked(s, tracker);
  if (entry) {
    tracker->registryHint = entry;
    tracker->registryHintMark = s.registryMark;
  }
  return entry;
}

// A small cache stands in front of the registry, two entries to a set with the more recently used
// one first. A hit in the second swaps the two; a miss pushes the second out. That a tracker is
// not registered is kept as well, as a null entry, until the next registry change.
RegisteredTracker* FindRegisteredTrackerLocked(ModelServiceState& s, const AnimTracker* tracker) {
  const uint64_t changes = s.registryChanges.load(std::memory_order_relaxed);
  const uint64_t v = reinterpret_cast<uintptr_t>(tracker);
  // The multiplication spreads the pointer's bits and the shift takes the upper ones, as the low
  // bits of aligned pointers tell little. The mask picks a valid set evenly only if
  // kTrackerLookupSets is a power of two.
  const size_t set = static_cast<size_t>((v * 0x9E3779B97F4A7C15ull) >> 40) & (ModelServiceState::kTrackerLookupSets - 1);
  ModelServiceState::TrackerLookup* ways = &s.trackerLookups[2 * set];
  // Null goes past the cache, so it cannot match an entry that names no tracker.
  if (tracker) {
    if (ways[0].tracker == tracker && ways[0].changes == changes) return ways[0].entry;
    if (ways[1].tracker == tracker && ways[1].changes == changes) {
      std::swap(ways[0], ways[1]);
      return ways[0].entry;
    }
  }
  auto found = s.registry.find(tracker);
  RegisteredTracker* entry = found == s.registry.end() ? nullptr : &found->second;
  ways[1] = ways[0];
  ways[0] = ModelServiceState::TrackerLookup{tracker, entry, changes};
  return entry;
}

namespace {
constexpr size_t kTrackersPerObject = 8;  // room in a kept tracker or snapshot list
}  // namespace

// A newly made list takes over the storage of a spare, which was emptied before it was put away.
// Making the list does not count as a registry change here; that is left to the caller.
TrackerList& TrackerListForLocked(ModelServiceState& s, ObjectHandle object) {
  auto [it, made] = s.objectTrackers.try_emplace(object);
  if (made && !s.spareTrackerLists.empty()) {
    it->second = std::move(s.spareTrackerLists.back());
    s.spareTrackerLists.pop_back();
  }
  return it->second;
}

// A handle without a list is ignored. The change is not counted here: ForgetObject and
// ClearTrackers count it once for their whole removal.
void EraseTrackerListLocked(ModelServiceState& s, ObjectHandle object) {
  auto it = s.objectTrackers.find(object);
  if (it == s.objectTrackers.end()) return;
  // Kept while the spare lists have room (made ahead), so that keeping never allocates, and
  // only with a kept list's room, so that whichever is taken next has it.
  if (it->second.capacity() >= kTrackersPerObject && s.spareTrackerLists.size() < s.spareTrackerLists.capacity()) {
    it->second.clear();
    s.spareTrackerLists.push_back(std::move(it->second));
  }
  s.objectTrackers.erase(it);
}

namespace {

// Nodes for n entries of a node-keeping map, with stand-in keys 1, 2, ... (pointers too).
template <class Map>
void KeepNodesFor(Map& map, size_t n) {
  using Key = typename Map::key_type;
  drev::engine::KeepNodesFor(map, n, [](size_t i) {
    if constexpr (std::is_pointer_v<Key>)
      return reinterpret_cast<Key>(static_cast<uintptr_t>(i + 1));
    else
      return static_cast<Key>(i + 1);
  });
}

// The step's map, when it has not had the room asked for since the last MakeRoom: nodes,
// buckets, and at the first such step the spare snapshot lists for the three maps.
void MakeSampleRoom(ModelServiceState& s) {
  // The acquire pairs with the release in MakeRoom, so the size read below is at least as new as
  // the request seen here.
  const uint32_t asked = s.sampleRoomAsked.load(std::memory_order_acquire);
  if (asked == s.sampleRoomSeen && s.sampleRoomMadeIn.size() >= 3) return;
  const size_t want = s.sampleRoom.load(std::memory_order_relaxed);
  if (asked != s.sampleRoomSeen) {
    s.sampleRoomSeen = asked;
    s.sampleRoomMadeIn.clear();
    s.sampleRoomMadeIn.reserve(3);
    // With room asked for 100 objects, the spares are filled up to 300 lists, 100 for each of the
    // three maps. The capacity reserved here is also the limit up to which AdvanceAll gives lists
    // back.
    s.spareSnapshotLists.reserve(s.spareSnapshotLists.size() + 3 * want);
    while (s.spareSnapshotLists.size() < 3 * want) {
      s.spareSnapshotLists.emplace_back();
      s.spareSnapshotLists.back().reserve(kTrackersPerObject);
    }
  }
  // The three maps change roles by swapping, so building may be another map at each step. Its
  // allocator tells which one it is, and the request is complete once three different ones have
  // been given room.
  for (const SampleMap::allocator_type& made : s.sampleRoomMadeIn)
    if (made == s.building.get_allocator()) return;
  s.sampleRoomMadeIn.push_back(s.building.get_allocator());
  s.building.reserve(s.building.size() + want);
  KeepNodesFor(s.building, want);
}

}  // namespace

// ---- Instance, model cache, render seams ----

ModelManager* GetModelManager() {
  static ModelManager instance;
  return &instance;
}

// Resolves the model once per object and keeps the pointer in it, so later calls take no lock. The
// load runs under the cache mutex: objects that name the same file share one asset, and other
// callers wait meanwhile. A failed load is not remembered, so the next call reads the file again.
const ModelAsset* GetObjectModel(KRObject* object) {
  if (!object) return nullptr;
  if (object->model) return object->model;
  if (object->fileName.empty()) return nullptr;
  const drev::assets::VFS* vfs = GetEngineGlobals().fileSystem;
  if (!vfs) return nullptr;
  ModelCache& cache = Cache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  // The key is the file name exactly as the object spells it, so spellings that differ in case get
  // separate entries.
  auto it = cache.models.find(object->fileName);
  if (it != cache.models.end()) {
    object->model = it->second.get();
    return object->model;
  }
  auto asset = std::make_unique<ModelAsset>();
  if (!LoadModelFile(*vfs, object->fileName.c_str(), *asset)) return nullptr;
  // The pointer is taken before the move below leaves asset empty.
  object->model = asset.get();
  cache.models.emplace(object->fileName, std::move(asset));
  return object->model;
}

// The variant for callers that must not start a file read: it gives null until some object's
// GetObjectModel has filled the cache. A hit is kept in the object as there.
const ModelAsset* FindLoadedObjectModel(KRObject* object) {
  if (!object) return nullptr;
  if (object->model) return object->model;
  if (object->fileName.empty()) return nullptr;
  ModelCache& cache = Cache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  auto it = cache.models.find(object->fileName);
  if (it == cache.models.end()) return nullptr;
  object->model = it->second.get();
  return object->model;
}

// Objects are not told that their assets are gone, so none that has already resolved its model may
// be used with it afterwards.
void ResetModelCacheForTest() {
  ModelCache& cache = Cache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  cache.models.clear();
}

void SetRenderAnimStateSource(RenderAnimStateSource source) { g_renderAnimSource.store(source); }
void SetViewWeaponSource(ViewWeaponSource source) { g_viewWeaponSource.store(source); }

ObjectHandle ViewWeaponObject() {
  // The source is loaded once, so a change to null on another thread cannot fall between the test
  // and the call.
  ViewWeaponSource source = g_viewWeaponSource.load();
  return source ? source() : 0;
}

// The object must not be null. When the source answers true, the record is returned as the source
// left it; otherwise the object's main state is copied in on every call, so the fallback keeps up
// with the object.
RenderAnimRecord& RenderAnimStateOf(KRObject* object, ObjectHandle handle) {
  RenderAnimRecord& record = GetModelManager()->State().ownRenderRecords[handle];
  RenderAnimStateSource source = g_renderAnimSource.load();
  if (source && source(handle, object->mainAnim, record.state)) return record;
  g_renderPoolsNotes.Say("render pools",
                         "[models] render pools unavailable: client poses use the objects' own main animation state");
  record.state = object->mainAnim;
  return record;
}

// False when server and client share one world, so CollectTrackerSamples then reads the live
// trackers instead of the published snapshots.
bool OnClientWorld() {
  const EngineWorlds& worlds = GetEngineWorlds();
  ObjectTable* current = GetCurrentTable();
  return current && worlds.Split() && current == worlds.clientTable;
}

// ---- Node control ----

KRRESULT SetNodeControl(ObjectHandle handle, NodeControlFn callback, void* user) {
  KRObject* o = LookupObject(handle);
  if (!o) return KR_ERROR;
  // Setting the same callback and user again leaves the cached client pose in place. A real change
  // makes GetClientPose sample again even within the same frame.
  if (o->nodeControl != callback || o->nodeControlUser != user || !o->nodeControlWorldSpace)
    GetModelManager()->InvalidatePose(o);
  o->nodeControl = callback;
  o->nodeControlUser = user;
  o->nodeControlWorldSpace = 1;
  return KR_OK;
}

// The result may point into matrix, so the caller's buffer has to outlive every use of the
// returned control. Only a callback marked as world-space gets a world matrix, and a null object
// gives a default context.
NodeControl MakeNodeControlContext(KRObject* o, float matrix[16]) {
  NodeControl c;
  if (!o) return c;
  c.callback = o->nodeControl;
  c.object = HandleOfObject(o);
  c.user = o->nodeControlUser;
  if (c.callback && o->nodeControlWorldSpace) {
    NodeTransform t;
    t.position = o->position;
    t.rotation = o->rotation;
    NodeTransformToMatrix(t, matrix);
    const float scale[3] = {o->scale.x, o->scale.y, o->scale.z};
    // Each scale factor multiplies one column of the upper 3 by 3 part, so the scale acts before
    // the rotation and the translation in 3, 7 and 11 stays as it is. A scale.x of 2 doubles
    // elements 0, 4 and 8.
    for (int col = 0; col < 3; ++col)
      for (int row = 0; row < 3; ++row) matrix[row * 4 + col] *= scale[col];
    c.worldMatrix = matrix;
  }
  return c;
}

}  // namespace drev::compat

using namespace drev::compat;

ModelManager::ModelManager() : state_(std::make_unique<ModelServiceState>()) {}
ModelManager::~ModelManager() = default;

// The pointer is only hashed and compared, not followed, so it may also be asked about a tracker
// that no longer exists.
bool ModelManager::IsTracker(const AnimTracker* tracker) const {
  if (!tracker) return false;
  std::lock_guard<std::mutex> lock(state_->trackerMutex);
  return FindRegisteredTrackerLocked(*state_, tracker) != nullptr;
}

// Read without the mutex. Two readings that differ show that a removal was noted between them, but
// the relaxed load orders no other memory.
uint64_t ModelManager::TrackerRemovalCount() const {
  return state_->trackerRemovals.load(std::memory_order_relaxed);
}

uint64_t ModelManager::TrackerRegistryChangeCount() const {
  return state_->registryChanges.load(std::memory_order_relaxed);
}

void ModelManager::ListTrackers(std::vector<AnimTracker*>& out) const {
  out.clear();
  std::lock_guard<std::mutex> lock(state_->trackerMutex);
  // With room for the trackers registered later in play (a body's, a few more).
  constexpr size_t kTrackersAhead = 64;
  // For 100 registered trackers and a buffer with room for 100 or fewer, this reserves 164, so a
  // vector the caller keeps seldom has to grow again.
  if (out.capacity() <= state_->registry.size()) out.reserve(state_->registry.size() + kTrackersAhead);
  for (const auto& [tracker, handle] : state_->registry) out.push_back(const_cast<AnimTracker*>(tracker));
}

void ModelManager::ForgetObject(ObjectHandle handle) {
  if (!handle) return;
  ModelServiceState& s = *state_;
  // The handle is resolved in the server table, whichever table the calling thread has current,
  // because the pose entries are indexed by the slots of server objects.
  if (ObjectTable* server = GetEngineWorlds().serverTable) {
    if (KRObject* o = server->Lookup(handle); o && o->slotIndex < s.serverPoses.size()) {
      ModelServiceState::ServerPose& entry = s.serverPoses[o->slotIndex];
      if (entry.object == o) {
        // Forgotten; its storage serves the next new entry while the spares have room.
        ModelServiceState::ServerPose emptied;
        if (s.spareServerPoses.size() < s.spareServerPoses.capacity() && entry.input.capacity() > 0) {
          entry.input.clear();
          entry.nodeInput.clear();
          entry.pose.clear();
          emptied.input.swap(entry.input);
          emptied.nodeInput.swap(entry.nodeInput);
          emptied.pose.swap(entry.pose);
          s.spareServerPoses.push_back(std::move(emptied));
        }
        // ServerPoseEntry knows an entry's owner by its address alone. Without this reset, a new
        // object at the same address and slot could be given the old object's pose.
        entry = ModelServiceState::ServerPose{};
      }
    }
  }
  std::lock_guard<std::mutex> lock(s.trackerMutex);
  auto list = s.objectTrackers.find(handle);
  if (list == s.objectTrackers.end()) return;
  // The registry records go first, while the list still names their trackers.
  for (const ListedTracker& listed : list->second) s.registry.erase(listed.tracker);
  // One removal is counted for the object, however many trackers it had. An object without a list
  // has already returned and counts nothing.
  NoteRegistryChangeLocked(s, true);
  EraseTrackerListLocked(s, handle);
}

void ModelManager::ClearTrackers() {
  ModelServiceState& s = *state_;
  std::lock_guard<std::mutex> lock(s.trackerMutex);
  s.registry.clear();
  NoteRegistryChangeLocked(s, true);
  while (!s.objectTrackers.empty()) EraseTrackerListLocked(s, s.objectTrackers.begin()->first);
  s.serverPoses.clear();
}

// Makes storage ahead, so that registering and sampling need not allocate within the sizes asked
// for. The tracker and pose storage is made here; for the sample maps only a request is left,
// which MakeSampleRoom carries out in the next steps.
void ModelManager::MakeRoom(size_t objects, size_t trackers, size_t slots) {
  ModelServiceState& s = *state_;
  {
    std::lock_guard<std::mutex> lock(s.trackerMutex);
    // The registry's buckets are left as they are: their order is the order trackers are
    // listed in.
    KeepNodesFor(s.registry, trackers);
    s.objectTrackers.reserve(s.objectTrackers.size() + objects);
    KeepNodesFor(s.objectTrackers, objects);
    // There is room for the lists now in use as well as the new spares, because
    // EraseTrackerListLocked keeps a list's storage only while this vector has capacity left.
    s.spareTrackerLists.reserve(s.spareTrackerLists.size() + s.objectTrackers.size() + objects);
    while (s.spareTrackerLists.size() < objects) {
      s.spareTrackerLists.emplace_back();
      s.spareTrackerLists.back().reserve(kTrackersPerObject);
    }
    // Slot indices are handled as 16-bit values, so more than 0x10000 entries could not be
    // reached.
    s.listLookups.reserve(std::min<size_t>(slots, 0x10000));
  }
  // Pose storage for the objects play samples first: the main state and its trackers, and a
  // figure's nodes.
  constexpr size_t kPoseNodesAhead = 64;
  // Entries for the slots play hands out next (growing the list in play makes its blocks).
  const size_t entries = std::min<size_t>(slots, 0x10000);
  if (s.serverPoses.size() < entries) s.serverPoses.resize(entries);
  if (s.spareServerPoses.size() < objects) {
    s.spareServerPoses.reserve(objects);
    while (s.spareServerPoses.size() < objects) {
      ModelServiceState::ServerPose& spare = s.spareServerPoses.emplace_back();
      spare.input.reserve(kTrackersPerObject + 1);
      spare.nodeInput.reserve(kTrackersPerObject + 1);
      spare.pose.reserve(kPoseNodesAhead);
    }
  }
  // The size is stored before the request count is raised. In the other order, the step could see
  // the new request together with the old size.
  s.sampleRoom.store(objects, std::memory_order_relaxed);
  s.sampleRoomAsked.fetch_add(1, std::memory_order_release);
}

void ModelManager::ResetForWorldLoad() {
  ModelServiceState& s = *state_;
  // Client poses are keyed by object address and render records by handle. A new world may use
  // either again, so nothing of the old one may stay behind.
  s.clientPoses.clear();
  s.ownRenderRecords.clear();
  {
    std::lock_guard<std::mutex> lock(s.poseMutex);
    s.staging.clear();
    s.building.clear();
    s.publishPending = false;
  }
  s.published.clear();
  // Set together with an empty map, this makes CollectTrackerSamples find no entry on the client
  // until the next step is published.
  s.samplesPublished = true;
  s.tickCarry = 0;
}

void ModelManager::AdvanceAll(float stepMs, ObjectHandle player, float legRate) {
  ModelServiceState& s = *state_;
  // Trackers count whole milliseconds, so the fraction is carried over. A step of 16.5 with 0.75
  // carried gives 17.25: the trackers move 17 and 0.25 waits. Steps shorter than a millisecond add
  // up until a whole one is reached.
  const float total = stepMs + s.tickCarry;
  const float whole = std::floor(total);
  s.tickCarry = total - whole;
  if (!(whole > 0)) return;
  if (!GetCurrentTable()) return;
  ++s.tickCount;
  MakeSampleRoom(s);
  {
    std::lock_guard<std::mutex> lock(s.trackerMutex);
    for (auto& [handle, list] : s.objectTrackers) {
      KRObject* o = LookupObject(handle);
      if (!o || !o->model) continue;  // no load is started here
      AdvanceLocked(list, o, handle, *o->model, whole, player, legRate);
      auto [at, made] = s.building.try_emplace(handle);
      SampleList& entry = at->second;
      if (made && !s.spareSnapshotLists.empty()) {
        entry.snapshots = std::move(s.spareSnapshotLists.back());
        s.spareSnapshotLists.pop_back();
      }
      // The maps are reused, so an entry met again still holds the snapshots of an earlier step.
      // Clearing them keeps the storage.
      entry.snapshots.clear();
      std::vector<TrackerSnapshot>& out = entry.snapshots;
      CollectLiveLocked(list, o, handle, *o->model, [&out](const TrackerSnapshot& snap) { out.push_back(snap); });
      // Stamp 0 tells CollectTrackerSamples that the object had no live tracker in this step.
      // Otherwise the low 32 bits of the tick count mark the entry as written now.
      entry.stamp = entry.snapshots.empty() ? 0 : static_cast<uint32_t>(s.tickCount);
    }
  }
  // Once in 512 steps, the map being built drops the entries that this step did not stamp, among
  // them those of forgotten objects and those without a live tracker. Lists with enough room go
  // back to the spares first.
  if ((s.tickCount & 0x1FF) == 0) {
    for (auto it = s.building.begin(); it != s.building.end();) {
      if (it->second.stamp == static_cast<uint32_t>(s.tickCount)) {
        ++it;
        continue;
      }
      std::vector<TrackerSnapshot>& list = it->second.snapshots;
      if (list.capacity() >= kTrackersPerObject && s.spareSnapshotLists.size() < s.spareSnapshotLists.capacity())
        s.spareSnapshotLists.push_back(std::move(list));
      it = s.building.erase(it);
    }
  }
  // The tracker mutex has been released by now, so the two locks are not held together here. The
  // finished map is handed over whole, and if the previous one was not yet published, the newer
  // step replaces it.
  std::lock_guard<std::mutex> lock(s.poseMutex);
  s.building.swap(s.staging);
  s.publishPending = true;
}

// Takes over the latest finished step, or leaves the published one standing when there is none.
// CollectTrackerSamples reads the published map without the mutex, so this must not run while
// client samples are being collected.
void ModelManager::SwapPublishedPoses() {
  ModelServiceState& s = *state_;
  std::lock_guard<std::mutex> lock(s.poseMutex);
  if (!s.publishPending) return;
  s.staging.swap(s.published);
  s.publishPending = false;
  s.samplesPublished = true;
}

// GetClientPose reuses a pose as long as the stamp stays the same, so each frame needs a new
// value. The value with all bits set is the one InvalidatePose writes and must not be used.
void ModelManager::SetFrameStamp(uint64_t stamp) { state_->frameStamp = stamp; }
uint64_t ModelManager::FrameStamp() const { return state_->frameStamp; }
bool ModelManager::SamplesPublished() const { return state_->samplesPublished; }

// Uses the step as given, without the carry of AdvanceAll, and takes no snapshots, so nothing
// reaches the client's sample maps from here.
void ModelManager::AdvanceObjectTrackers(KRObject* object, const ModelAsset& model, float stepMs, ObjectHandle player,
                                         float legRate) {
  if (!object) return;
  std::lock_guard<std::mutex> lock(state_->trackerMutex);
  const ObjectHandle handle = HandleOfObject(object);
  AdvanceLocked(FindTrackerListLocked(*state_, object, handle), object, handle, model, stepMs, player, legRate);
}

// Appends to out without clearing it, unlike CollectTrackerSamples; a null object adds nothing.
void ModelManager::CollectLiveTrackerSamples(KRObject* object, const ModelAsset& model,
                                             std::vector<TrackerSnapshot>& out) {
  if (!object) return;
  std::lock_guard<std::mutex> lock(state_->trackerMutex);
  CollectLiveLocked(*state_, object, HandleOfObject(object), model, out);
}

// On the client the samples come from the published snapshots, elsewhere from the live trackers
// under the mutex. Either way they point at weights inside model, so the model must outlive them.
void ModelManager::CollectTrackerSamples(KRObject* object, const ModelAsset& model, std::vector<TrackerSample>& out) {
  out.clear();
  if (!object) return;
  ModelServiceState& s = *state_;
  const std::vector<TrackerSnapshot>* snapshots = nullptr;
  if (OnClientWorld()) {
    if (!s.samplesPublished) return;
    auto it = s.published.find(HandleOfObject(object));
    if (it == s.published.end() || it->second.stamp == 0) return;
    snapshots = &it->second.snapshots;
  } else {
    // The live trackers' states straight into the samples (their weight sets were checked
    // as they were collected).
    std::lock_guard<std::mutex> lock(s.trackerMutex);
    CollectLiveLocked(s, object, HandleOfObject(object), model,
                      [&](const TrackerSnapshot& snap) {
                        out.push_back({snap.state, model.weightSets[snap.weightSet - 1].weights.data(), snap.weightSet});
                      });
    return;
  }
  for (const TrackerSnapshot& snap : *snapshots) {
    const uint32_t w = snap.weightSet;
    // The snapshots were checked against the server object's model, while the weights are taken
    // from the caller's, so the set number and its length are checked again.
    if (w < 1 || w > model.weightSets.size() || model.weightSets[w - 1].weights.size() < model.nodeCount) continue;
    out.push_back({snap.state, model.weightSets[w - 1].weights.data(), w});
  }
}

namespace {

// Gathers what decides the pose. Fields such as playing and looping are left out, so a change in
// them alone does not cause a new sampling.
ModelServiceState::PoseInput PoseInputOf(const AnimState& s, const float* weights) {
  ModelServiceState::PoseInput in;
  in.animation = s.animation;
  in.timeMs = s.timeMs;
  in.fadeFromAnimation = s.fadeFromAnimation;
  in.fadeFromTime = s.fadeFromTime;
  in.fadeElapsed = s.fadeElapsed;
  in.fadeLengthMs = s.fadeLengthMs;
  in.frozenIdle = s.frozenIdle;
  in.prevFrozenIdle = s.prevFrozenIdle;
  in.keepHandNodes = s.keepHandNodes;
  in.weights = weights;
  return in;
}

// The floats are compared bit by bit: a NaN equals itself and does not force a new sampling on
// every call, while 0 and -0 count as different. Weights are compared by address.
bool SameBitsOf(const ModelServiceState::PoseInput& a, const ModelServiceState::PoseInput& b) {
  return a.animation == b.animation && std::memcmp(&a.timeMs, &b.timeMs, sizeof a.timeMs) == 0 &&
         a.fadeFromAnimation == b.fadeFromAnimation &&
         std::memcmp(&a.fadeFromTime, &b.fadeFromTime, sizeof a.fadeFromTime) == 0 &&
         std::memcmp(&a.fadeElapsed, &b.fadeElapsed, sizeof a.fadeElapsed) == 0 &&
         std::memcmp(&a.fadeLengthMs, &b.fadeLengthMs, sizeof a.fadeLengthMs) == 0 && a.frozenIdle == b.frozenIdle &&
         a.prevFrozenIdle == b.prevFrozenIdle && a.keepHandNodes == b.keepHandNodes && a.weights == b.weights;
}

// True when in holds what the pose key covers now: the main state's and each sample's
// fields, and the samples' weight sets.
bool SameInputs(const std::vector<ModelServiceState::PoseInput>& in, const KRObject* object,
                const std::vector<TrackerSample>& samples) {
  // The main state is at index 0 and sample i at i + 1, the order in which KeepInputs writes them.
  // The size test comes first, so an empty list never has its front read. The same samples in
  // another order count as a change.
  bool same = in.size() == samples.size() + 1 && SameBitsOf(in[0], PoseInputOf(object->mainAnim, nullptr));
  for (size_t i = 0; same && i < samples.size(); ++i) same = SameBitsOf(in[i + 1], PoseInputOf(samples[i].state, samples[i].weights));
  return same;
}

void KeepInputs(std::vector<ModelServiceState::PoseInput>& in, const KRObject* object,
                const std::vector<TrackerSample>& samples) {
  in.clear();
  in.push_back(PoseInputOf(object->mainAnim, nullptr));
  for (const TrackerSample& t : samples) in.push_back(PoseInputOf(t.state, t.weights));
}

// The object's entry (made when its slot is new; emptied when it served another record). A
// new entry without storage takes storage made ahead.
ModelServiceState::ServerPose& ServerPoseEntry(ModelServiceState& s, KRObject* object) {
  // Growing a deque at its end leaves references to its elements valid, so a pose that
  // GetServerPose returned for one object survives an entry being made for another.
  std::deque<ModelServiceState::ServerPose>& poses = s.serverPoses;
  if (object->slotIndex >= poses.size()) poses.resize(static_cast<size_t>(object->slotIndex) + 1);
  ModelServiceState::ServerPose& entry = poses[object->slotIndex];
  if (entry.object != object) {
    if (entry.input.capacity() == 0 && entry.pose.capacity() == 0 && !s.spareServerPoses.empty()) {
      ModelServiceState::ServerPose& spare = s.spareServerPoses.back();
      entry.input.swap(spare.input);
      entry.nodeInput.swap(spare.nodeInput);
      entry.pose.swap(spare.pose);
      s.spareServerPoses.pop_back();
    }
    entry.object = object;
    // Null models make both the whole pose and the single-node pose miss, whatever inputs were
    // left over from the previous owner.
    entry.model = nullptr;  // sampled afresh
    entry.nodeModel = nullptr;
  }
  return entry;
}

}  // namespace

bool ModelManager::GetServerNodeTransform(KRObject* object, const ModelAsset& model,
                                          const std::vector<TrackerSample>& samples, uint32_t node, NodeTransform& out) {
  if (node >= model.nodeCount) return false;
  ModelServiceState::ServerPose& entry = ServerPoseEntry(*state_, object);
  // The whole pose when it is current; else the node as last sampled alone when that is
  // current; else the node's chain alone (a head asked every update of a figure whose clock
  // moved), kept beside the whole pose, which stays as it was.
  if (entry.model == &model && entry.pose.size() == model.nodeCount && SameInputs(entry.input, object, samples)) {
    out = entry.pose[node];
    return true;
  }
  if (entry.nodeModel == &model && entry.node == node && SameInputs(entry.nodeInput, object, samples)) {
    out = entry.nodePose;
    return true;
  }
  // The node pose is written by the sampling below even if that fails, so the entry is marked
  // empty first and marked current only after its inputs are stored.
  entry.nodeModel = nullptr;
  if (!SampleNodeChain(model, object->mainAnim, samples.data(), samples.size(), node, entry.nodePose)) return false;
  KeepInputs(entry.nodeInput, object, samples);
  entry.nodeModel = &model;
  entry.node = node;
  out = entry.nodePose;
  return true;
}

// The reference goes to the object's own entry. Its contents change when the object is next
// sampled with other inputs, so copy the pose if it has to last longer.
const std::vector<NodeTransform>& ModelManager::GetServerPose(KRObject* object, const ModelAsset& model,
                                                              const std::vector<TrackerSample>& samples) {
  ModelServiceState::ServerPose& entry = ServerPoseEntry(*state_, object);
  // The pose is sampled again when what the pose key covers changed.
  if (!(entry.model == &model && entry.pose.size() == model.nodeCount && SameInputs(entry.input, object, samples))) {
    SampleAnimation(model, object->mainAnim, samples.data(), samples.size(), nullptr, entry.pose);
    KeepInputs(entry.input, object, samples);
    entry.model = &model;
  }
  return entry.pose;
}

const std::vector<NodeTransform>& ModelManager::GetClientPose(KRObject* object, const ModelAsset& model) {
  ModelServiceState& s = *state_;
  ModelServiceState::ClientPose& entry = s.clientPoses[object];
  const uint64_t stamp = s.frameStamp;
  const ObjectHandle handle = HandleOfObject(object);
  // An empty pose never counts as current, so a new entry is sampled even if its stamp happens to
  // match.
  if (entry.stamp == stamp && !entry.pose.empty()) {
    if (!object->nodeControlWorldSpace || !object->nodeControl) return entry.pose;
    // A world-space callback that changes nothing for the probe keeps the frame's pose.
    KRMatrix probe;
    const KRMatrix identity;
    // The callback is tried on a fresh matrix with a node index that no real node has. If it
    // alters the matrix, the pose is sampled again although the frame is the same, so such a
    // callback runs on every request.
    object->nodeControl(handle, 0xFFFFFFFFu, probe.m, object->nodeControlUser);
    if (std::memcmp(probe.m, identity.m, sizeof probe.m) == 0) return entry.pose;
  }
  // Kept per thread so that its storage is reused between calls; CollectTrackerSamples empties it
  // first.
  thread_local std::vector<TrackerSample> samples;
  CollectTrackerSamples(object, model, samples);
  // The control points into this matrix, so it has to live until the sampling below is done.
  float matrix[16];
  const NodeControl control = MakeNodeControlContext(object, matrix);
  const RenderAnimRecord& record = RenderAnimStateOf(object, handle);
  SampleAnimation(model, record.state, samples.data(), samples.size(), &control, entry.pose);
  entry.stamp = stamp;
  return entry.pose;
}

// The pose's storage stays and only its stamp is spoiled, so the next GetClientPose samples again.
// An object without an entry needs nothing.
void ModelManager::InvalidatePose(KRObject* object) {
  auto it = state_->clientPoses.find(object);
  if (it != state_->clientPoses.end()) it->second.stamp = ~uint64_t{0};
}

// Stores the callback and user it is given and takes away the world-space mark. From then on
// MakeNodeControlContext passes no world matrix, and GetClientPose keeps a frame's pose without
// trying the callback.
void ModelManager::ClearNodeControl(KRObject* object, NodeControlFn callback, void* user) {
  if (!object) return;
  InvalidatePose(object);
  object->nodeControl = callback;
  object->nodeControlUser = user;
  object->nodeControlWorldSpace = 0;
}
