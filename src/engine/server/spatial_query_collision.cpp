// The binding of the collision layer to the engine server's seams.
#include "engine/server/spatial_query_collision.h"

#include <vector>

#include "engine/server/engine_server.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/spatial_query.h"
#include "engine/server/world_load.h"
#include "engine/world/collision_env.h"
#include "engine/server/obj_rep.h"
#include "engine/world/hull_queries.h"
#include "engine/world/move_object.h"
#include "engine/world/object_physics.h"

namespace drev::compat {
namespace {

// The texture name list goes over as a pointer, not a copy, so it must outlive every use of out.
void ToSpatial(const TraceResult& r, SpatialTrace& out) {
  out.point = r.point;
  out.normal = r.normal;
  out.distance = r.distance;
  out.fraction = r.fraction;
  out.textureIndex = r.textureIndex;
  out.textureNames = r.textureNames;
  out.word = r.surfaceFlags;
}

bool TraceWorld(const KRVector& from, const KRVector& to, void* collisionTree, void* visibilityTree, bool passThrough,
                SpatialTrace& out) {
  // The void pointers are cast straight back to CollisionBsp, so trees must come from BuildTree.
  // No collision tree counts as a miss, while a null visibility tree is passed on; out is written
  // on a hit alone.
  if (!collisionTree) return false;
  TraceResult r;
  if (!IntersectSegmentWorld(from, to, *static_cast<const CollisionBsp*>(collisionTree),
                             static_cast<const CollisionBsp*>(visibilityTree), passThrough, r)) {
    return false;
  }
  ToSpatial(r, out);
  return true;
}

bool TraceWorldModels(const KRVector& from, const KRVector& to, SpatialTrace& out, ObjectHandle* object) {
  TraceResult r;
  // The handle lands in a local first, so a miss leaves both out and the caller's object as they
  // were.
  ObjectHandle h = 0;
  if (!IntersectWorldModels(from, to, r, &h)) return false;
  ToSpatial(r, out);
  if (object) *object = h;
  return true;
}

bool TraceObjects(const KRVector& from, const KRVector& to, const IntersectQuery& query, SpatialTrace& out,
                  ObjectHandle* object) {
  TraceResult r;
  KRObject* hit = nullptr;
  if (!IntersectSegment(from, to, query, r, &hit)) return false;
  ToSpatial(r, out);
  // A trace can hit without naming an object; the caller then gets handle 0.
  if (object) *object = hit ? HandleOfObject(hit) : 0;
  return true;
}

void MoveWithCollision(ObjectHandle handle, const KRVector& target) { MoveObjectTo(handle, &target, 0); }

// The world's trees are read as every world model's: the polygon form when no tree is
// stored, else the stored tree with its children and leaves turned into the hull's sense.
void* BuildTree(const drev::assets::WorldFileModel& model) {
  // The caller owns the tree and must give it back through ReleaseTree, which knows its real type.
  auto* hull = new CollisionBsp();
  BuildWorldModelBsp(*hull, model);
  return hull;
}

// The cast is needed because deleting through a void pointer would not run the destructor; null is
// accepted.
void ReleaseTree(void* tree) { delete static_cast<CollisionBsp*>(tree); }

void AddBlocker(KRObject* object, const drev::assets::WorldFileModel& model, const KRRotation& rotation) {
  // Blockers are looked up by handle later (HasBlocker, ListBlockers), so an object without one is
  // left out.
  ObjectHandle h = HandleOfObject(object);
  if (h) AddWorldModelBlocker(h, model, &rotation);
}

void ListBlockers(std::vector<std::pair<ObjectHandle, KRVector>>& out) {
  out.clear();
  // Holding the shared pointer keeps this list alive for the whole loop, whatever happens to the
  // collision layer's own reference meanwhile.
  const std::shared_ptr<const std::vector<WorldModelBlocker>> blockers = BlockerSnapshot();
  for (const WorldModelBlocker& b : *blockers) out.push_back({b.object, b.centre});
}

// Compares just the HandleIndex of both handles, so handles that differ elsewhere but share the
// index count as the same object.
bool HasBlocker(ObjectHandle handle) {
  const std::shared_ptr<const std::vector<WorldModelBlocker>> blockers = BlockerSnapshot();
  for (const WorldModelBlocker& b : *blockers)
    if (HandleIndex(b.object) == HandleIndex(handle)) return true;
  return false;
}

// Bridges two filter forms: the environment calls with a KRObject pointer, while the engine
// server's filter takes a handle. It sits on StepMotion's stack, so the environment must not be
// used after that call.
struct FilterAdapter {
  ObjectFilterFn filter = nullptr;
  void* user = nullptr;
  ObjectTable* table = nullptr;
};
int AdaptFilter(KRObject* object, void* user) {
  auto* a = static_cast<FilterAdapter*>(user);
  return a->filter(a->table->HandleOf(object), a->user);
}

bool StepMotion(KRObject* object, const KRVector& gravity, float dt, int gatherFlag, ObjectFilterFn filter, void* user,
                MotionHit* hit) {
  // The list outlives the call, so storage it has grown can serve the next step on this thread;
  // other threads have their own.
  thread_local std::vector<KRObject*> candidates;
  CollisionEnv env;
  CollisionEnv::Build(env, candidates, object, gatherFlag != 0);
  FilterAdapter adapter{filter, user, GetCurrentTable()};
  // Turning objects into handles needs the current table, so without a table, or without a filter,
  // the environment keeps the filter settings Build gave it.
  if (filter && adapter.table) {
    env.filter = &AdaptFilter;
    env.filterUser = &adapter;
  }
  MotionResult result;
  TraceResult trace;
  StepObjectMotion(result, object, env, gravity, dt, &trace);
  // Without a contact hit stays untouched, so callers must look at the return value before reading
  // it.
  if (!result.hit) return false;
  if (hit) {
    hit->point = result.point;
    hit->normal = result.normal;
    hit->object = result.object ? HandleOfObject(result.object) : 0;
    hit->correction = result.stopVelocity;
    hit->surface = -1;
    EngineServer* server = EngineServer::Installed();
    // The surface stays -1 unless a server is installed and the index falls inside the name list.
    // The mask keeps the low 16 bits: a code of 0x40000005, the form MakeSurfaceCode gives for 5,
    // is stored as 5.
    if (server && trace.textureNames && trace.textureIndex >= 0 &&
        static_cast<size_t>(trace.textureIndex) < trace.textureNames->size()) {
      hit->surface = static_cast<int32_t>(
          server->GetTextureSurfaceCode((*trace.textureNames)[trace.textureIndex].c_str()) & 0xFFFFu);
    }
  }
  return true;
}

void StepPhysics(const PhysicsServices& services, ObjectHandle handle, float dt) {
  PhysicsStepRequest request;
  request.object = handle;
  request.time = dt;
  StepObjectPhysics(&services, &request);
}

// The drain works in the client table, the calling thread's current one.
bool TraceRider(KRObject* rider, const KRVector& from, const KRVector& to, ObjectHandle* hitObject) {
  thread_local std::vector<KRObject*> candidates;
  CollisionEnv env;
  CollisionEnv::Build(env, candidates, rider, false);
  TraceResult r;
  KRObject* hit = nullptr;
  if (!CollisionEnv::Trace(env, rider, from, to, KRVector{}, r, &hit)) return false;
  if (hitObject) *hitObject = hit ? HandleOfObject(hit) : 0;
  return true;
}

void CarryRider(KRObject* rider, const KRVector& target) {
  thread_local std::vector<KRObject*> candidates;
  CollisionEnv env;
  CollisionEnv::Build(env, candidates, rider, false);
  // The rider is moved with its own fixed gravity and step height, not values from the caller. The
  // MoveResult is dropped, so a caller learns how far the move got from the rider itself.
  MoveParams params;
  params.gravity = KRVector{0, -2000, 0};
  params.stepHeight = 32;
  MoveResult result;
  MoveObject(result, rider, target, env, params);
}

}  // namespace

void InstallSpatialQueryCollision() {
  SpatialQueryHooks& h = GetSpatialQueryHooks();
  h.intersectWorld = &TraceWorld;
  h.intersectWorldModels = &TraceWorldModels;
  h.intersectObjects = &TraceObjects;
  h.moveObjectTo = &MoveWithCollision;
}

// Leaves worldNameChanged and prepareLighting alone; LoadWorld reads them from the same table, but
// they are not collision services.
void InstallServerWorldCollision() {
  ServerWorldHooks& h = GetServerWorldHooks();
  h.buildWorldModelTree = &BuildTree;
  h.releaseTree = &ReleaseTree;
  h.clearWorldModelBlockers = &ClearWorldModelBlockers;
  h.addWorldModelBlocker = &AddBlocker;
  h.listWorldModelBlockers = &ListBlockers;
  h.hasWorldModelBlocker = &HasBlocker;
  h.stepObjectMotion = &StepMotion;
  h.stepObjectPhysics = &StepPhysics;
  h.unburyFromStaticSheet = &UnburyFromStaticSheet;
}

void InstallReplicationCollision() {
  ObjRepServices& s = GetObjRepServices();
  s.traceSegment = &TraceRider;
  s.moveObject = &CarryRider;
  s.bumpCollisionGeneration = &BumpCollisionGeneration;
}

void RemoveServerCollision() {
  ObjRepServices& rep = GetObjRepServices();
  rep.traceSegment = nullptr;
  rep.moveObject = nullptr;
  rep.bumpCollisionGeneration = nullptr;
  // This table can be reset whole because InstallSpatialQueryCollision fills each of its members.
  // ServerWorldHooks is cleared member by member below, since a full reset would also wipe
  // worldNameChanged and prepareLighting.
  GetSpatialQueryHooks() = SpatialQueryHooks{};
  ServerWorldHooks& h = GetServerWorldHooks();
  h.buildWorldModelTree = nullptr;
  // Servers must release their trees before this point: EngineServer::ReleaseTrees frees a tree
  // through this hook and forgets its pointer either way.
  h.releaseTree = nullptr;
  h.clearWorldModelBlockers = nullptr;
  h.addWorldModelBlocker = nullptr;
  h.listWorldModelBlockers = nullptr;
  h.hasWorldModelBlocker = nullptr;
  h.stepObjectMotion = nullptr;
  h.stepObjectPhysics = nullptr;
  h.unburyFromStaticSheet = nullptr;
}

}  // namespace drev::compat
