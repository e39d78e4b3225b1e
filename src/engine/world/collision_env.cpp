/*
 * Gathers the objects and world-model hulls that a move or segment query may collide with, and
 * answers segment queries against either kind. An environment is filled from the whole live list
 * or from the candidate grid, and every object passes through AddCandidate before a trace sees it.
 * World-model hulls live in a shared list that writers replace under a mutex and readers hold as a
 * snapshot, so a running query keeps its list. Long segment queries reuse a per-thread object
 * list, which is rebuilt when the collision generation or the table changes. Changes to flags,
 * dims and positions must therefore be announced through the Note functions or the installed
 * hooks, or those caches go stale.
 */
#include "engine/world/collision_env.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>
#include <unordered_set>

#include "app/base/log.h"
#include "engine/assets/world_file.h"
#include "engine/server/engine_globals.h"
#include "engine/server/engine_hooks.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/interface/kr_math.h"
#include "engine/server/kr_object.h"
#include "engine/server/object_table.h"
#include "engine/world/blocker_frame.h"
#include "engine/world/candidate_index.h"
#include "engine/world/move_object.h"
#include "engine/world/rotation_ops.h"

namespace drev::compat {

namespace {

std::mutex g_collisionMutex;
// Replaced on every change, never changed in place: a snapshot is one pointer copy.
using BlockerList = std::vector<WorldModelBlocker>;
std::shared_ptr<const BlockerList> g_blockers = std::make_shared<BlockerList>();  // guarded by g_collisionMutex
// Changed with g_blockers (under the mutex): a thread whose last snapshot has the same
// version takes that one again without the mutex.
std::atomic<uint64_t> g_blockersVersion{1};
// Stamp for the cached segment lists: a bump makes each thread rebuild its list at its next long
// segment query.
std::atomic<uint64_t> g_generation{0};
std::atomic<uint64_t> g_envRebuilds{0};
std::atomic<uint64_t> g_hullsBuilt{0};
// One storage shared by GlobalForce() and the engine hook, so a write through either is seen by
// both. No lock guards it.
KRVector g_globalForce{0, -2000, 0};

std::mutex g_reportedMutex;
// Reported objects by (table, handle): a slot reused by a later object reports again.
std::set<std::pair<const void*, uint32_t>> g_reportedObjects;  // guarded by g_reportedMutex

// Reported non-finite objects by table serial and handle: an object made in a freed one's
// record (or slot) is another object and reports again.
thread_local std::unordered_set<uint64_t> t_excluded;

// The object list of this thread's last long segment query, with the stamps it was built under. A
// null list forces the first build whatever the stamps say.
struct SegmentCache {
  uint64_t generation = ~0ull;
  uint64_t epoch = ~0ull;
  ObjectTable* table = nullptr;
  uint64_t tableSerial = 0;  // with the address: a table made where a destroyed one stood is another
  // Shared with a query in progress, so a nested query that rebuilds cannot pull
  // the list out from under it.
  std::shared_ptr<std::vector<KRObject*>> candidates;
};
thread_local SegmentCache t_segment;

float SegmentDistance(const KRVector& p, const KRVector& from, const KRVector& to) {
  KRVector d = to - from;
  float len2 = VectorDot(d, d);
  // Projects p on the segment and clamps to its ends; a zero-length segment gives t = 0, the
  // distance to from. With from (0,0,0) and to (10,0,0), p (5,3,0) gives t = 50/100 and distance
  // 3, while p (14,3,0) clamps 1.4 to 1 and gives 5.
  float t = len2 > 0 ? std::clamp(VectorDot(p - from, d) / len2, 0.0f, 1.0f) : 0.0f;
  return VectorMagnitude(p - (from + d * t));
}

// Whether an object with finite position and dims can block (the admission rule).
bool Admits(const KRObject* o, bool includeRayhit, bool moverQualifies) {
  // Three separate ways in: a solid model without 0x8000, an object flagged for ray hits when the
  // query wants those, or a visible model with user flag 0x1000 when the mover itself collides.
  bool admit = (o->type == OT_MODEL && (o->flags & FLAG_SOLID) && !(o->flags & 0x8000)) ||
               (includeRayhit && (o->flags & FLAG_RAYHIT) && o->type != OT_WORLDMODEL) ||
               (moverQualifies && o->type == OT_MODEL && (o->userFlags & 0x1000) && (o->flags & FLAG_VISIBLE));
  // Dims rule an object out just when all three are zero or less: (0,10,0) is still admitted.
  return admit && !(o->dims.x <= 0 && o->dims.y <= 0 && o->dims.z <= 0);
}

}  // namespace

std::shared_ptr<const std::vector<WorldModelBlocker>> BlockerSnapshot() {
  thread_local uint64_t version = 0;
  thread_local std::shared_ptr<const BlockerList> last;
  // The thread's version starts at 0 and the shared one at 1, so the first call takes the mutex.
  if (version != g_blockersVersion.load(std::memory_order_acquire) || !last) {
    std::lock_guard<std::mutex> lock(g_collisionMutex);
    last = g_blockers;
    // Read again under the mutex, so that list and version belong together even if a writer came
    // in after the check above. The lock gives the ordering, hence the relaxed load.
    version = g_blockersVersion.load(std::memory_order_relaxed);
  }
  return last;
}

const CollisionBsp* CurrentWorldHull() { return static_cast<const CollisionBsp*>(GetEngineGlobals().collisionTree); }

uint64_t CollisionGeneration() { return g_generation.load(std::memory_order_acquire); }
void BumpCollisionGeneration() { g_generation.fetch_add(1, std::memory_order_acq_rel); }

// Must get the old dims before they are overwritten. Crossing between zero and non-zero changes
// what Admits says, so the cached lists expire; any difference makes the candidate grid stale.
// (0,0,0) to (10,10,10) does both, (10,10,10) to (20,20,20) just the second. Returns whether the
// new dims are zero.
bool NoteDimsChange(const KRVector& oldDims, const KRVector& newDims) {
  bool oldZero = oldDims.x <= 0 && oldDims.y <= 0 && oldDims.z <= 0;
  bool newZero = newDims.x <= 0 && newDims.y <= 0 && newDims.z <= 0;
  if (oldZero != newZero) BumpCollisionGeneration();
  if (oldDims.x != newDims.x || oldDims.y != newDims.y || oldDims.z != newDims.z) InvalidateCandidateIndexes();
  return newZero;
}

void NoteFlagsChange(uint32_t oldFlags, uint32_t newFlags) {
  // The XOR leaves the bits that differ. Clearing 0x8000 bumps the generation, while a change of
  // 0x4000 alone does not.
  if ((oldFlags ^ newFlags) & 0xB000u) BumpCollisionGeneration();
}

// ---- Environment -----------------------------------------------------------

void CollisionEnv::Begin(CollisionEnv& env, std::vector<KRObject*>& candidates, KRObject* mover, bool includeRayhit) {
  env = CollisionEnv();
  env.worldHull = CurrentWorldHull();
  candidates.clear();
  env.blockerSnapshot = BlockerSnapshot();
  // A raw pointer into the snapshot; blockerSnapshot in the same env keeps that list alive if a
  // writer replaces the shared one.
  env.blockers = env.blockerSnapshot->data();
  env.blockerCount = env.blockerSnapshot->size();
  env.table = GetCurrentTable();
  // Kept in env so that AddCandidate, and a later Widen, apply the same admission rule.
  env.build_.mover = mover;
  env.build_.includeRayhit = includeRayhit;
  env.build_.moverQualifies = mover && !(mover->flags & FLAG_NOCOLLIDEMOVE);
  env.build_.list = &candidates;
}

void CollisionEnv::Build(CollisionEnv& env, std::vector<KRObject*>& candidates, KRObject* mover, bool includeRayhit) {
  Begin(env, candidates, mover, includeRayhit);
  if (env.table)
    for (KRObject* o : env.table->LiveList()) env.AddCandidate(o);
  // Taken after the last push_back, which may have moved the vector's storage.
  env.candidates = candidates.data();
  env.candidateCount = candidates.size();
}

namespace {
// The nearby objects lie anywhere in memory: fetch what admission reads of them together,
// then admit them.
void AdmitNearby(CollisionEnv& env, const std::vector<KRObject*>& nearby) {
  for (KRObject* o : nearby) {
    __builtin_prefetch(o);
    __builtin_prefetch(&o->dims);
  }
  for (KRObject* o : nearby) env.AddCandidate(o);
}
}  // namespace

// Same result form as Build, but admission runs over what the grid returns for the region instead
// of the whole live list. The scratch list is per thread to reuse its storage.
void CollisionEnv::BuildForRegion(CollisionEnv& env, std::vector<KRObject*>& candidates, KRObject* mover,
                                  bool includeRayhit, const KRVector& regionMin, const KRVector& regionMax) {
  Begin(env, candidates, mover, includeRayhit);
  if (env.table) {
    thread_local std::vector<KRObject*> nearby;
    nearby.clear();
    QueryCandidateIndex(env.table, regionMin, regionMax, nearby);
    AdmitNearby(env, nearby);
  }
  env.candidates = candidates.data();
  env.candidateCount = candidates.size();
}

// Tries the exact grid query first and, if that succeeds, marks the environment as narrowed: its
// list then holds just for traces that Covers accepts, and Widen must be called before any other.
// With non-finite bounds, or with move tracing on, it takes the ordinary query and nothing is
// marked.
void CollisionEnv::BuildNearRegion(CollisionEnv& env, std::vector<KRObject*>& candidates, KRObject* mover,
                                   bool includeRayhit, const KRVector& regionMin, const KRVector& regionMax) {
  Begin(env, candidates, mover, includeRayhit);
  if (!env.table) return;
  thread_local std::vector<KRObject*> nearby;
  nearby.clear();
  bool exact = false;
  if (IsFiniteVector(regionMin) && IsFiniteVector(regionMax) && !IsMoveTraceEnabled())
    exact = QueryCandidateIndexExact(env.table, regionMin, regionMax, nearby);
  else
    QueryCandidateIndex(env.table, regionMin, regionMax, nearby);
  AdmitNearby(env, nearby);
  env.candidates = candidates.data();
  env.candidateCount = candidates.size();
  if (!exact) return;
  // The margin a trace's swept box keeps to the region: far above the rounding of the
  // box tests at these coordinates.
  const float lo[2] = {regionMin.x, regionMin.z}, hi[2] = {regionMax.x, regionMax.z};
  for (int k = 0; k < 2; ++k) {
    // Grows with the coordinates, as float rounding does. A region from -1000 to 1000 gives 1 +
    // 0.00001 * 2000 = 1.02, so swept boxes must stay within -998.98 and 998.98.
    const float margin = 1.0f + 1e-5f * (std::fabs(lo[k]) + std::fabs(hi[k]));
    env.coverMin_[k] = lo[k] + margin;
    env.coverMax_[k] = hi[k] - margin;
  }
  // The full region, without the margin, is what Widen queries again.
  env.regionMin_ = regionMin;
  env.regionMax_ = regionMax;
  env.narrowed_ = true;
}

// Across the ground, a trace's box swept over its segment keeps within the region by the
// margin: every box the trace can meet then reaches into the region.
bool CollisionEnv::Covers(const KRVector& from, const KRVector& to, const KRVector& box) const {
  const float f[2] = {from.x, from.z}, t[2] = {to.x, to.z}, b[2] = {box.x, box.z};
  for (int k = 0; k < 2; ++k) {
    // The swept extent on one axis: a move from 0 to 50 with half-size 10 spans -10 to 60. Height
    // is not tested, as the region is checked on x and z alone.
    const float lo = std::min(f[k], t[k]) - b[k], hi = std::max(f[k], t[k]) + b[k];
    // Written as a negated test so that a NaN in lo or hi counts as not covered.
    if (!(lo >= coverMin_[k] && hi <= coverMax_[k])) return false;
  }
  return true;
}

// Refills a narrowed list with the ordinary grid query over the same region. It does nothing on an
// environment that is not narrowed or was widened before. The list is rebuilt in place, so a loop
// over the candidates must read pointer and count afresh afterwards.
void CollisionEnv::Widen() const {
  if (!narrowed_) return;
  narrowed_ = false;
  ++widenings_;
  // Environments are built by their users, never made const: the list is this one's.
  auto* self = const_cast<CollisionEnv*>(this);
  self->build_.list->clear();
  thread_local std::vector<KRObject*> nearby;
  nearby.clear();
  QueryCandidateIndex(table, regionMin_, regionMax_, nearby);
  AdmitNearby(*self, nearby);
  // The refill may have moved the vector's storage, so the old pointer cannot be kept.
  candidates = build_.list->data();
  candidateCount = build_.list->size();
}

// The single gate into the candidate list. It drops null, the mover itself and objects with
// non-finite position or dims; the finite test comes first because Admits relies on it.
void CollisionEnv::AddCandidate(KRObject* o) {
  if (!o || o == build_.mover || !build_.list) return;
  if (!IsFiniteVector(o->position) || !IsFiniteVector(o->dims)) {
    // Serial in the high half, handle in the low: serial 3 and handle 7 give 0x300000007. Without
    // a table the object's address stands in.
    const uint64_t key = table ? (table->Serial() << 32 | table->HandleOf(o)) : reinterpret_cast<uintptr_t>(o);
    // insert reports true just the first time, so a broken object is logged once per thread and
    // not at every build.
    if (t_excluded.insert(key).second)
      LogMessage(1, "[F1082] collision env excludes non-finite object '%s' pos=(%g,%g,%g) dims=(%g,%g,%g)",
                 o->name.c_str(), o->position.x, o->position.y, o->position.z, o->dims.x, o->dims.y, o->dims.z);
    return;
  }
  if (!Admits(o, build_.includeRayhit, build_.moverQualifies)) return;
  build_.list->push_back(o);
}

// Returns the first solid, non-terrain blocker whose hull contains the point, or null. The result
// points into env.blockers and is valid as long as that list is.
const WorldModelBlocker* CollisionEnv::FindBlockerContaining(const CollisionEnv& env, const KRObject* mover,
                                                             const KRVector& point) {
  if (!env.table) return nullptr;
  for (size_t i = 0; i < env.blockerCount; ++i) {
    const WorldModelBlocker& b = env.blockers[i];
    KRObject* o = env.table->Lookup(b.object);
    if (!o || o == mover || !b.hull || b.terrain || !(o->flags & FLAG_SOLID)) continue;
    // The cheap distance test and the caller's filter run before the point is moved into hull
    // space and the hull is searched.
    if (VectorMagnitude(point - o->position) > b.radius) continue;
    if (env.filter && !env.filter(o, env.filterUser)) continue;
    KRVector p = BlockerFrame(b, *o).ToHull(point);
    // A hull is held either as polygons or as a BSP tree, and each form has its own inside test.
    bool inside = b.hull->polygonForm ? PolygonSoupPointInside(p, *b.hull) : BspPointContents(p, *b.hull) == kBspSolid;
    if (inside) return &b;
  }
  return nullptr;
}

// ---- Segment query against objects -------------------------------------------

namespace {

// Passed to SegmentFilter as the user pointer. It refers to the caller's query, so it must not
// outlive the trace.
struct SegmentFilterData {
  const IntersectQuery* query;
  KRVector from;
  ObjectTable* table;
};

// Returns 0 to let the segment pass through the object, non-zero to let it block. The query's own
// filter comes last and sees just objects that passed the other tests.
int SegmentFilter(KRObject* o, void* user) {
  auto* data = static_cast<SegmentFilterData*>(user);
  if (o->removePending) return 0;
  // The cached list is only as fresh as the generation: an object whose flags or box
  // changed without the engine's notice no longer blocks once it stops qualifying.
  if (!Admits(o, true, false) || !IsFiniteVector(o->position) || !IsFiniteVector(o->dims)) return 0;
  // Unless the query sets 0x8, an object whose box holds the start point is ignored, faces
  // included. With position x = 100 and dims x = 20, a start at x = 85 lies within 80 to 120; y
  // and z must be inside as well.
  if (!(data->query->flags & 0x8)) {
    const KRVector& p = o->position;
    const KRVector& d = o->dims;
    const KRVector& f = data->from;
    if (f.x >= p.x - d.x && f.x <= p.x + d.x && f.y >= p.y - d.y && f.y <= p.y + d.y && f.z >= p.z - d.z &&
        f.z <= p.z + d.z)
      return 0;
  }
  if (data->query->filter) return data->query->filter(data->table->HandleOf(o), data->query->userData) != 0;
  return 1;
}

}  // namespace

bool IntersectSegment(const KRVector& from, const KRVector& to, const IntersectQuery& query, TraceResult& result,
                      KRObject** hitObject) {
  if (hitObject) *hitObject = nullptr;
  result = TraceResult();
  ObjectTable* table = GetCurrentTable();
  // A short segment (a character's look at its feet, a step's probe) asks the candidate grid
  // for the objects near it, in the table's live order as the whole list has them: a crowd's
  // segments then cost what is near each, not the whole level. A long one, or one asked from
  // inside a segment's filter deeper than the grid's lists go, walks the cached whole list.
  const KRVector lo{std::min(from.x, to.x), std::min(from.y, to.y), std::min(from.z, to.z)};
  const KRVector hi{std::max(from.x, to.x), std::max(from.y, to.y), std::max(from.z, to.z)};
  constexpr float kNearSpan = 256;
  constexpr int kNearDepth = 4;
  thread_local int t_nearDepth = 0;
  thread_local std::vector<KRObject*> t_nearLists[kNearDepth];
  // The limit is per axis, not on the length: (0,0,0) to (200,200,200), about 346 long, still
  // takes the grid, and a 300 span along x does not.
  if (table && IsFiniteVector(from) && IsFiniteVector(to) && hi.x - lo.x <= kNearSpan && hi.y - lo.y <= kNearSpan &&
      hi.z - lo.z <= kNearSpan && t_nearDepth < kNearDepth) {
    // A filter may start another segment query while this one still walks its list, so each
    // nesting depth has a list of its own.
    std::vector<KRObject*>& near = t_nearLists[t_nearDepth];
    struct Depth {
      // Raised and lowered by scope, so the depth is right again on each way out.
      Depth() { ++t_nearDepth; }
      ~Depth() { --t_nearDepth; }
    } depth;
    CollisionEnv built;
    CollisionEnv::BuildForRegion(built, near, nullptr, true, lo, hi);
    // Takes over just the table and candidates from built, leaving out its world hull and
    // blockers, so the trace is against objects alone.
    CollisionEnv env;
    env.table = table;
    env.candidates = near.data();
    env.candidateCount = near.size();
    SegmentFilterData data{&query, from, table};
    env.filter = SegmentFilter;
    env.filterUser = &data;
    return CollisionEnv::Trace(env, nullptr, from, to, KRVector{}, result, hitObject);
  }
  SegmentCache& c = t_segment;
  uint64_t generation = CollisionGeneration();
  uint64_t epoch = table ? table->GetChangeCount() : 0;
  const uint64_t serial = table ? table->Serial() : 0;
  // Generation covers announced flag and dims changes, epoch the table's own change count. Address
  // and serial together identify the table.
  if (!c.candidates || c.generation != generation || c.epoch != epoch || c.table != table ||
      c.tableSerial != serial) {
    c.generation = generation;
    c.epoch = epoch;
    c.table = table;
    c.tableSerial = serial;
    g_envRebuilds.fetch_add(1, std::memory_order_relaxed);
    // A use count above 1 means an outer query on this thread is still walking the list. That
    // query keeps it, and this one starts a new list.
    if (!c.candidates || c.candidates.use_count() > 1) c.candidates = std::make_shared<std::vector<KRObject*>>();
    CollisionEnv built;
    CollisionEnv::Build(built, *c.candidates, nullptr, true);
  }
  if (!table) return false;
  // This copy is what raises the use count while the trace runs, and so guards the list against a
  // nested rebuild.
  std::shared_ptr<std::vector<KRObject*>> candidates = c.candidates;
  CollisionEnv env;
  env.table = table;
  env.candidates = candidates->data();
  env.candidateCount = candidates->size();
  SegmentFilterData data{&query, from, table};
  env.filter = SegmentFilter;
  env.filterUser = &data;
  return CollisionEnv::Trace(env, nullptr, from, to, KRVector{}, result, hitObject);
}

// ---- Blockers -------------------------------------------------------------------

void AddWorldModelBlocker(ObjectHandle handle, const drev::assets::WorldFileModel& data, const KRRotation* rotation) {
  KRObject* o = LookupObject(handle);
  if (!o) return;
  KRVector mn{data.minimum.x, data.minimum.y, data.minimum.z}, mx{data.maximum.x, data.maximum.y, data.maximum.z};
  KRVector centre = (mn + mx) * 0.5f;
  LogMessage(0, "  wm-blocker '%s' pos=(%.0f,%.0f,%.0f) bspCenter=(%.0f,%.0f,%.0f)", o->name.c_str(), o->position.x,
             o->position.y, o->position.z, centre.x, centre.y, centre.z);
  auto hull = std::make_shared<CollisionBsp>();
  BuildWorldModelBsp(*hull, data);
  WorldModelBlocker b;
  b.object = handle;
  b.hull = std::move(hull);
  b.centre = centre;
  b.rotation = rotation ? *rotation : o->rotation;
  KRVector m{std::max(mx.x - centre.x, centre.x - mn.x), std::max(mx.y - centre.y, centre.y - mn.y),
             std::max(mx.z - centre.z, centre.z - mn.z)};
  // Length of the half extents plus 1. Bounds (-10,-20,-30) to (10,20,30) give centre 0 and
  // sqrt(1400) + 1, about 38.4.
  b.radius = VectorMagnitude(m) + 1;
  b.terrain = o->isTerrain;
  // Locked only now that the hull is built, so other threads wait just for the list copy and swap.
  std::lock_guard<std::mutex> lock(g_collisionMutex);
  g_hullsBuilt.fetch_add(1, std::memory_order_relaxed);
  auto next = std::make_shared<BlockerList>(*g_blockers);
  next->push_back(std::move(b));
  g_blockers = std::move(next);
  // Raised after the swap: a thread that sees the new version then waits for the mutex and finds
  // the new list.
  g_blockersVersion.fetch_add(1, std::memory_order_release);
}

void ClearWorldModelBlockers() {
  std::lock_guard<std::mutex> lock(g_collisionMutex);
  // A fresh list rather than clear(), since snapshots in use still point to the old one.
  g_blockers = std::make_shared<BlockerList>();
  g_blockersVersion.fetch_add(1, std::memory_order_release);
}

void RemoveWorldModelBlocker(ObjectHandle handle) {
  std::lock_guard<std::mutex> lock(g_collisionMutex);
  auto next = std::make_shared<BlockerList>(*g_blockers);
  next->erase(std::remove_if(next->begin(), next->end(),
                             [handle](const WorldModelBlocker& b) {
                               // Compares the index part alone, so every entry for that slot goes,
                               // even one whose handle differs in its other bits.
                               return HandleIndex(b.object) == HandleIndex(handle);
                             }),
              next->end());
  g_blockers = std::move(next);
  g_blockersVersion.fetch_add(1, std::memory_order_release);
}

// A full copy, which the caller may keep or change without touching the shared list.
std::vector<WorldModelBlocker> WorldModelBlockers() { return *BlockerSnapshot(); }

// Finds the nearest hit among the blockers, in world space, with the fraction measured over the
// whole segment. A zero-length segment hits nothing, as its first hit is skipped as too near and
// the next offset lies past its end.
bool IntersectWorldModels(const KRVector& from, const KRVector& to, TraceResult& hit, ObjectHandle* hitHandle) {
  hit = TraceResult();
  if (hitHandle) *hitHandle = 0;
  ObjectTable* table = GetCurrentTable();
  if (!table) return false;
  std::shared_ptr<const BlockerList> blockers = BlockerSnapshot();
  bool found = false;
  KRVector delta = to - from;
  float length = VectorMagnitude(delta);
  for (const WorldModelBlocker& b : *blockers) {
    KRObject* o = table->Lookup(b.object);
    if (!o || !b.hull) continue;
    // A blocker counts if it is flagged for ray hits, or if it is both solid and visible.
    if (!(o->flags & FLAG_RAYHIT) && !((o->flags & FLAG_SOLID) && (o->flags & FLAG_VISIBLE))) continue;
    if (SegmentDistance(o->position, from, to) > b.radius) continue;
    BlockerFrame frame(b, *o);
    KRVector hto = frame.ToHull(to);
    float offset = 0;
    TraceResult r;
    bool accepted = false;
    // A hit closer than 0.1 to the sweep's start is taken as the surface the segment starts on:
    // the start moves 0.25 along and the sweep is repeated. The four tries start at 0, 0.25, 0.5
    // and 0.75; if none is accepted, the blocker is passed over.
    for (int sweep = 0; sweep < 4; ++sweep) {
      if (offset > length) break;
      KRVector start = length > 0 ? from + delta * (offset / length) : from;
      if (!BspSweepPointWorldModel(frame.ToHull(start), hto, *b.hull, r)) break;
      float distance = offset + r.fraction * (length - offset);
      if (distance - offset < 0.1f) {
        offset += 0.25f;
        continue;
      }
      // Back from the shortened sweep to the whole segment, so blockers can be compared. With
      // length 100 and offset 0.25, a sweep fraction of 0.5 gives 0.25 + 0.5 * 99.75 = 50.125, or
      // 0.50125.
      r.fraction = length > 0 ? distance / length : 0;
      accepted = true;
      break;
    }
    if (!accepted) continue;
    // Terrain hits within the first 4 units of the segment are ignored.
    if (b.terrain && r.fraction * length < 4) continue;
    // Strictly nearer wins, so on a tie the blocker earlier in the list stays.
    if (found && !(r.fraction < hit.fraction)) continue;
    r.point = frame.ToWorld(r.point);
    r.normal = frame.NormalToWorld(r.normal);
    // The plane distance has to be recomputed because point and normal have just left hull space.
    r.distance = VectorDot(r.normal, r.point);
    hit = r;
    found = true;
    if (hitHandle) *hitHandle = b.object;
  }
  return found;
}

// Lifts an object that lies under a terrain sheet onto it, and returns whether it moved. With y =
// 100 and dy = 50 it looks up from 50.5. A sheet at 180 is 30 above the top at 150, within the
// limit of 100, so y becomes 230.1 and the feet end 0.1 above the sheet.
bool UnburyFromStaticSheet(KRObject* o) {
  ObjectTable* table = GetCurrentTable();
  if (!o || !table) return false;
  float x = o->position.x, y = o->position.y, z = o->position.z, dy = o->dims.y;
  TraceResult hit;
  ObjectHandle handle = 0;
  if (!IntersectWorldModels({x, y - dy + 0.5f, z}, {x, y - dy + 4096, z}, hit, &handle)) return false;
  KRObject* sheet = table->Lookup(handle);
  if (!sheet) return false;
  bool terrain = false;
  // The trace result does not carry the terrain mark, so it is looked up by handle. Any other kind
  // of world model leaves the object where it is.
  for (const WorldModelBlocker& b : *BlockerSnapshot())
    if (b.object == handle && b.terrain) terrain = true;
  if (!terrain) return false;
  float top = y + dy, height = hit.point.y;
  // If the sheet is clear above the object's top, world geometry between the two means the object
  // is in a space of its own below, and it stays.
  if (top < height - 0.5f) {
    const CollisionBsp* world = CurrentWorldHull();
    TraceResult r;
    if (world && BspIntersectSegment({x, top, z}, {x, height - 0.5f, z}, *world, r)) return false;
  }
  // Too deep: the sheet is more than the object's full height above its top.
  if (height - top > 2 * dy) return false;
  return CommitPositionChecked(o, {x, height + dy + 0.1f, z}, "UnburyFromStaticSheet");
}

// ---- Position commits ------------------------------------------------------------

bool CheckPositionFinite(const KRObject* o, const KRVector& position, const char* label) {
  if (IsFiniteVector(position)) return true;
  if (!o) return false;
  ObjectTable* table = GetCurrentTable();
  uint32_t handle = table ? table->HandleOf(o) : 0;
  if (handle == 0) handle = o->slotIndex;
  {
    std::lock_guard<std::mutex> lock(g_reportedMutex);
    if (!g_reportedObjects.insert({table, handle}).second) return false;
  }
  LogMessage(1, "[KI-410] NaN pos commit at %s: '%s' id=%u type=%d flags=0x%x (%.1f,%.1f,%.1f) -> (%.1f,%.1f,%.1f)",
             label, o->name.c_str(), static_cast<unsigned>(o->slotIndex), o->type, o->flags, o->position.x,
             o->position.y, o->position.z, position.x, position.y, position.z);
  return false;
}

void ResetPositionReportsForTest() {
  std::lock_guard<std::mutex> lock(g_reportedMutex);
  g_reportedObjects.clear();
}

// Writes a position only if it is finite. Otherwise the object keeps its old place and its
// velocity is cleared.
bool CommitPositionChecked(KRObject* o, const KRVector& position, const char* label) {
  if (!o) return false;
  if (!CheckPositionFinite(o, position, label)) {
    o->velocity = {};
    return false;
  }
  // Must come before the assignment: the grid is told while the object still holds its old
  // position.
  NoteCandidateMoved(o, position);
  o->position = position;
  NotePlaceWrite();
  return true;
}

// ---- Accessors ----------------------------------------------------------------------

namespace {
// Shared by the vector getters. An unknown handle leaves *out untouched and still returns KR_OK,
// so callers cannot tell from the result.
KRRESULT CopyField(ObjectHandle h, KRVector KRObject::*field, KRVector* out) {
  KRObject* o = LookupObject(h);
  if (o && out) *out = o->*field;
  return KR_OK;
}
KRRESULT StoreField(ObjectHandle h, KRVector KRObject::*field, const KRVector* in) {
  KRObject* o = LookupObject(h);
  if (o && in) o->*field = *in;
  return KR_OK;
}
}  // namespace

KRRESULT GetObjectDims(ObjectHandle h, KRVector* out) { return CopyField(h, &KRObject::dims, out); }
KRRESULT SetObjectDims(ObjectHandle h, const KRVector* dims) {
  KRObject* o = LookupObject(h);
  // Before the store, since the comparison needs the old dims still in the object.
  if (o && dims) NoteDimsChange(o->dims, *dims);
  return StoreField(h, &KRObject::dims, dims);
}
KRRESULT GetObjectVelocity(ObjectHandle h, KRVector* out) { return CopyField(h, &KRObject::velocity, out); }
KRRESULT SetObjectVelocity(ObjectHandle h, const KRVector* v) { return StoreField(h, &KRObject::velocity, v); }
KRRESULT GetObjectAcceleration(ObjectHandle h, KRVector* out) { return CopyField(h, &KRObject::acceleration, out); }
KRRESULT SetObjectAcceleration(ObjectHandle h, const KRVector* a) {
  return StoreField(h, &KRObject::acceleration, a);
}
KRRESULT GetObjectFriction(ObjectHandle h, float* out) {
  KRObject* o = LookupObject(h);
  // Unlike the vector getters, this writes 0 when the object does not exist.
  if (out) *out = o ? o->friction : 0.0f;
  return KR_OK;
}
KRRESULT SetObjectFriction(ObjectHandle h, float friction) {
  KRObject* o = LookupObject(h);
  if (!o) return KR_ERROR;
  o->friction = friction;
  return KR_OK;
}
KRVector& GlobalForce() { return g_globalForce; }
// With either pointer null nothing is copied, and the result is still KR_OK.
KRRESULT CopyVector(KRVector* target, const KRVector* source) {
  if (target && source) *target = *source;
  return KR_OK;
}
KRRESULT AssignVector(KRVector* target, const KRVector* source) { return CopyVector(target, source); }
KRRESULT IsWorldObject(ObjectHandle h) {
  KRObject* world = GetEngineGlobals().worldObject;
  ObjectTable* table = GetCurrentTable();
  // Handle 0 is ruled out first, so it cannot match a world object for which the table returns 0.
  if (world && table && h != 0 && table->HandleOf(world) == h) return KR_YES;
  return KR_NO;
}
// A null position or rotation leaves that part of *out as it was, so a transform can be updated in
// halves.
KRRESULT MakeTransform(KRTransform* out, const KRVector* position, const KRRotation* rotation) {
  if (!out) return KR_OK;
  if (position) out->pos = *position;
  if (rotation) out->rot = *rotation;
  return KR_OK;
}

// ---- Hooks ------------------------------------------------------------------------

namespace {
void HookDims(const KRVector& oldDims, const KRVector& newDims) { NoteDimsChange(oldDims, newDims); }
// Unlike CommitPositionChecked, this just reports and updates the grid; it leaves the object's
// position and velocity alone.
void HookPosition(KRObject* o, const KRVector& position, const char* label) {
  CheckPositionFinite(o, position, label);
  NoteCandidateMoved(o, position);
}
void HookForget(KRObject* o) {
  ObjectTable* table = GetCurrentTable();
  // The list is keyed by handle, so the object is turned into one through the current table.
  if (o && table) RemoveWorldModelBlocker(table->HandleOf(o));
}
}  // namespace

// Until this has run, changes made through the engine's hooks do not reach the caches here.
// RemoveCollisionHooks clears the same five entries.
void InstallCollisionHooks() {
  EngineHooks& h = GetEngineHooks();
  h.flagsChanged = NoteFlagsChange;
  h.dimsChanged = HookDims;
  h.positionCommitted = HookPosition;
  h.forgetWorldModelBlocker = HookForget;
  h.globalForce = &g_globalForce;
}

void RemoveCollisionHooks() {
  EngineHooks& h = GetEngineHooks();
  h.flagsChanged = nullptr;
  h.dimsChanged = nullptr;
  h.positionCommitted = nullptr;
  h.forgetWorldModelBlocker = nullptr;
  h.globalForce = nullptr;
}

// Counts rebuilds of the whole-level list summed over all threads; short segments served by the
// grid add nothing.
uint64_t CachedEnvRebuilds() { return g_envRebuilds.load(std::memory_order_relaxed); }
// A running total of hulls added, which removing or clearing blockers does not lower.
uint64_t BlockerHullsBuilt() { return g_hullsBuilt.load(std::memory_order_relaxed); }

}  // namespace drev::compat
