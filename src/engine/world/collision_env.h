#pragma once
// The collision environment: what one trace or move sees of a world (the world
// hull, a snapshot of the world-model blockers, the candidate objects that can
// block) plus the process-wide blocker list, the collision generation and the
// position-commit guard.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/server/interface/kr_types.h"
#include "engine/world/collision_bsp.h"
#include "engine/world/hull_queries.h"

namespace drev::assets {
struct WorldFileModel;
}

namespace drev::compat {

struct KRObject;
class ObjectTable;

struct WorldModelBlocker {
  ObjectHandle object = 0;
  // Shared with every snapshot, so a snapshot stays valid while the list is cleared.
  std::shared_ptr<const CollisionBsp> hull;
  KRVector centre;       // bounds centre at registration: hull space is world space then
  KRRotation rotation;   // object rotation at registration
  float radius = 0;
  uint8_t terrain = 0;
};

// Returns nonzero to keep the object.
using CollisionFilter = int (*)(KRObject* object, void* user);

struct CollisionEnv {
  const CollisionBsp* worldHull = nullptr;
  ObjectTable* table = nullptr;
  const WorldModelBlocker* blockers = nullptr;
  size_t blockerCount = 0;
  // The objects a trace tests (a narrowed environment gathers the whole region's on its
  // first trace beyond what it holds, see BuildNearRegion).
  mutable KRObject* const* candidates = nullptr;
  mutable size_t candidateCount = 0;
  CollisionFilter filter = nullptr;
  void* filterUser = nullptr;
  // Keeps the blocker snapshot alive for as long as the env is used.
  std::shared_ptr<const std::vector<WorldModelBlocker>> blockerSnapshot;

  // Fills the env for the current world. Every live object of the table is offered
  // to AddCandidate.
  static void Build(CollisionEnv& env, std::vector<KRObject*>& candidates, KRObject* mover, bool includeRayhit);
  // The same, offering only the objects whose boxes come near the region (a spatial
  // index over the table keeps the per-move cost independent of the object count).
  static void BuildForRegion(CollisionEnv& env, std::vector<KRObject*>& candidates, KRObject* mover,
                             bool includeRayhit, const KRVector& regionMin, const KRVector& regionMax);
  // As BuildForRegion, but while the spatial index vouches for its boxes it offers only
  // the objects whose boxes come within the region itself, not within the index's margin
  // for writes it was not told about: a trace whose box, swept over its segment, keeps
  // within the region across the ground by a small margin cannot meet any other object.
  // The first trace that goes beyond (or a call of Widen) gathers what BuildForRegion
  // offers, for the rest of the environment's use.
  static void BuildNearRegion(CollisionEnv& env, std::vector<KRObject*>& candidates, KRObject* mover,
                              bool includeRayhit, const KRVector& regionMin, const KRVector& regionMax);
  // Makes sure that the objects a trace from `from` to `to` with `box` can meet are tested.
  void Cover(const KRVector& from, const KRVector& to, const KRVector& box) const {
    if (narrowed_ && !Covers(from, to, box)) Widen();
  }
  void Widen() const;
  // How many times the candidates were gathered again (a trace's copy of them is stale).
  uint32_t Widenings() const { return widenings_; }
  // Admits one object into the candidate list being built on this thread.
  void AddCandidate(KRObject* object);

  // The first blocker (not the mover, not terrain, solid) whose hull holds the point.
  static const WorldModelBlocker* FindBlockerContaining(const CollisionEnv& env, const KRObject* mover,
                                                        const KRVector& point);
  // Box (or point) sweep against the world hull, the blockers and the candidates;
  // nearest hit first.
  static bool Trace(const CollisionEnv& env, const KRObject* mover, const KRVector& from, const KRVector& to,
                    const KRVector& box, TraceResult& result, KRObject** hitObject);

 private:
  struct BuildState {
    KRObject* mover = nullptr;
    bool includeRayhit = false;
    bool moverQualifies = false;
    std::vector<KRObject*>* list = nullptr;
  };
  BuildState build_;
  // A narrowed environment's region, and across the ground (x, z) the span a trace's box
  // must keep within.
  mutable bool narrowed_ = false;
  mutable uint32_t widenings_ = 0;
  KRVector regionMin_, regionMax_;
  float coverMin_[2] = {}, coverMax_[2] = {};
  bool Covers(const KRVector& from, const KRVector& to, const KRVector& box) const;
  static void Begin(CollisionEnv& env, std::vector<KRObject*>& candidates, KRObject* mover, bool includeRayhit);
};

// The world hull of the current world (the engine globals' collision tree), or null.
const CollisionBsp* CurrentWorldHull();

// Collision generation: tells cached environments that the candidate set changed.
uint64_t CollisionGeneration();
void BumpCollisionGeneration();
// Bumps when "all three dims <= 0" differs between old and new; returns it for the new.
bool NoteDimsChange(const KRVector& oldDims, const KRVector& newDims);
void NoteFlagsChange(uint32_t oldFlags, uint32_t newFlags);

// Segment query against candidate objects only (the world and blockers are not
// tested here). Objects whose box holds `from` are skipped unless flags have 0x8.
bool IntersectSegment(const KRVector& from, const KRVector& to, const IntersectQuery& query, TraceResult& result,
                      KRObject** hitObject);

// Blockers.
void AddWorldModelBlocker(ObjectHandle object, const drev::assets::WorldFileModel& data, const KRRotation* rotation);
void ClearWorldModelBlockers();
void RemoveWorldModelBlocker(ObjectHandle object);
std::vector<WorldModelBlocker> WorldModelBlockers();
// The current list without copying it (it is replaced, never changed, on updates).
std::shared_ptr<const std::vector<WorldModelBlocker>> BlockerSnapshot();
bool IntersectWorldModels(const KRVector& from, const KRVector& to, TraceResult& hit, ObjectHandle* hitHandle);
bool UnburyFromStaticSheet(KRObject* object);

// Reports a non-finite position once per object slot; changes nothing. Returns
// whether the position is finite.
bool CheckPositionFinite(const KRObject* object, const KRVector& position, const char* label);
// Commits a position unless it is non-finite; then the previous position stays, the
// velocity is zeroed and the object is reported once. Returns whether it committed.
bool CommitPositionChecked(KRObject* object, const KRVector& position, const char* label);
// No component is infinite or NaN (exponent bits all set).
inline bool IsFiniteVector(const KRVector& v) {
  auto finite = [](float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return (bits & 0x7F800000u) != 0x7F800000u;
  };
  return finite(v.x) && finite(v.y) && finite(v.z);
}
// Tests: forget which objects were reported.
void ResetPositionReportsForTest();

// Physics accessors (handles resolve in the current world's table).
KRRESULT GetObjectDims(ObjectHandle handle, KRVector* out);
KRRESULT SetObjectDims(ObjectHandle handle, const KRVector* dims);
KRRESULT GetObjectVelocity(ObjectHandle handle, KRVector* out);
KRRESULT SetObjectVelocity(ObjectHandle handle, const KRVector* v);
KRRESULT GetObjectAcceleration(ObjectHandle handle, KRVector* out);
KRRESULT SetObjectAcceleration(ObjectHandle handle, const KRVector* a);
KRRESULT GetObjectFriction(ObjectHandle handle, float* out);
KRRESULT SetObjectFriction(ObjectHandle handle, float friction);
KRVector& GlobalForce();
KRRESULT CopyVector(KRVector* target, const KRVector* source);
KRRESULT AssignVector(KRVector* target, const KRVector* source);
KRRESULT IsWorldObject(ObjectHandle handle);
KRRESULT MakeTransform(KRTransform* out, const KRVector* position, const KRRotation* rotation);

// Installs the collision layer's engine hooks (flag, dims and position changes,
// blocker removal, the global force store); the owner calls it at start-up.
void InstallCollisionHooks();
void RemoveCollisionHooks();

// Statistics.
uint64_t CachedEnvRebuilds();
uint64_t BlockerHullsBuilt();

}  // namespace drev::compat
