#include "engine/world/object_physics.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "engine/server/engine_globals.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/interface/base_class.h"
#include "engine/server/interface/kr_math.h"
#include "engine/server/kr_object.h"
#include "engine/server/object_table.h"

namespace drev::compat {

namespace {

std::atomic<PlayerTouchNotifyFn> g_touchNotify{nullptr};

KRVector Min(const KRVector& a, const KRVector& b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
}
KRVector Max(const KRVector& a, const KRVector& b) {
  return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
}

bool Inside(const KRVector& p, const KRVector& lo, const KRVector& hi) {
  return p.x >= lo.x && p.y >= lo.y && p.z >= lo.z && p.x <= hi.x && p.y <= hi.y && p.z <= hi.z;
}

// An environment for a mover that will stay within `reach` of its position.
void BuildMoveEnv(CollisionEnv& env, std::vector<KRObject*>& candidates, KRObject* o, const KRVector& a,
                  const KRVector& b) {
  KRVector grow = o->dims;
  CollisionEnv::BuildForRegion(env, candidates, o, false, Min(a, b) - grow, Max(a, b) + grow);
}

// A candidate list for one call, taken from this thread's spares and given back at the
// end of the call, so lists keep their capacity (calls nest when game code moves
// objects from message 9).
class CandidateList {
 public:
  CandidateList() {
    if (!Spares().empty()) {
      list_ = std::move(Spares().back());
      Spares().pop_back();
    }
  }
  ~CandidateList() {
    list_.clear();
    Spares().push_back(std::move(list_));
  }
  CandidateList(const CandidateList&) = delete;
  CandidateList& operator=(const CandidateList&) = delete;
  std::vector<KRObject*>& operator*() { return list_; }

 private:
  static std::vector<std::vector<KRObject*>>& Spares() {
    thread_local std::vector<std::vector<KRObject*>> spares;
    return spares;
  }
  std::vector<KRObject*> list_;
};

}  // namespace

void SetPlayerTouchNotify(PlayerTouchNotifyFn fn) { g_touchNotify.store(fn); }

void ApplyFriction(KRObject* o, float dt) {
  if (!o || !(o->friction > 0) || !(dt > 0)) return;
  float k = std::max(0.0f, 1 - o->friction * dt);
  o->velocity = o->velocity * k;
}

void IntegrateVelocity(KRObject* o, const KRVector& g, float dt, KRVector& d) {
  d = {};
  if (!o || !(dt > 0)) return;
  if (o->flags & FLAG_GRAVITY) o->velocity = o->velocity + g * dt;
  o->velocity = o->velocity + o->acceleration * dt;
  d = o->velocity * dt;
}

KRRESULT StepObjectPhysics(const PhysicsServices* services, PhysicsStepRequest* request) {
  if (!request) return KR_ERROR;
  request->moved = {};
  KRObject* o = LookupObject(request->object);
  if (!o || !(request->time >= 0)) return KR_ERROR;
  KRVector g = services ? services->gravity : KRVector{0, -2000, 0};
  KRVector origin = o->position;
  // Everything this step can reach: the speed over the time plus what gravity and
  // acceleration add, and the rest probe below the object.
  float t = request->time;
  float reach = VectorMagnitude(o->velocity) * t + 0.5f * (VectorMagnitude(g) + VectorMagnitude(o->acceleration)) * t * t +
                o->dims.y + 8;
  if (!std::isfinite(reach)) reach = 1e30f;
  CandidateList list;  // per call: game code may move objects from message 9
  std::vector<KRObject*>& candidates = *list;
  CollisionEnv env;
  KRVector r{reach, reach, reach};
  KRVector regionMin = origin - r, regionMax = origin + r;
  // While the spatial index vouches for its boxes, the step's traces test the objects
  // within the region itself (a trace beyond it gathers those the index's margin adds).
  CollisionEnv::BuildNearRegion(env, candidates, o, false, Min(regionMin, regionMax) - o->dims,
                                Max(regionMin, regionMax) + o->dims);
  MoveParams params{g, 32};
  float left = request->time;
  for (;;) {
    if (!(o->flags2 & 0x200)) {
      if (VectorDot(o->velocity, o->velocity) < 0.1f) o->velocity = {};
      if (VectorDot(o->acceleration, o->acceleration) < 0.1f) o->acceleration = {};
      bool still = o->velocity.x == 0 && o->velocity.y == 0 && o->velocity.z == 0 && o->acceleration.x == 0 &&
                   o->acceleration.y == 0 && o->acceleration.z == 0;
      if (still) {
        if (!(o->flags & FLAG_GRAVITY)) break;
        TraceResult rest;
        KRVector below = o->position - KRVector{0, o->dims.y + 4, 0};
        if (CollisionEnv::Trace(env, o, o->position, below, KRVector{}, rest, nullptr)) break;
      }
    }
    if (!(left > 0)) break;
    float dt = std::min(kPhysicsSubStep, left);
    ApplyFriction(o, dt);
    KRVector d;
    IntegrateVelocity(o, g, dt, d);
    if (o->gameObject) {
      // The objects near the region were chosen when the environment was built: after a
      // handler that wrote a place, those the index's margin adds are tested too.
      const uint64_t writes = PlaceWriteCount();
      o->gameObject->HandleEngineMessage(MID_AFFECTPHYSICS, &d, 0);
      if (PlaceWriteCount() != writes) env.Widen();
    }
    // The handler may lengthen the push (or move the object) beyond what the velocity
    // promised: gather the objects of the wider region then.
    KRVector from = o->position, to = o->position + d;
    if (IsFiniteVector(to) && !(Inside(from, regionMin, regionMax) && Inside(to, regionMin, regionMax))) {
      regionMin = Min(regionMin, Min(from, to));
      regionMax = Max(regionMax, Max(from, to));
      BuildMoveEnv(env, candidates, o, regionMin, regionMax);
    }
    MoveResult m;
    MoveObject(m, o, o->position + d, env, params);
    if (m.hit) {
      float vn = VectorDot(o->velocity, m.normal);
      if (vn < 0) o->velocity = o->velocity - m.normal * vn;
    }
    left -= dt;
  }
  request->moved = o->position - origin;
  return KR_OK;
}

void StepObjectMotion(MotionResult& result, KRObject* o, const CollisionEnv& env, const KRVector& g, float dt,
                      TraceResult* traceOut) {
  result = MotionResult();
  if (!o || !(dt > 0)) return;
  KRVector d;
  IntegrateVelocity(o, g, dt, d);
  KRVector from = o->position, to = o->position + d;
  KRVector box = (o->flags & 0x4000000) ? KRVector{} : o->dims;
  TraceResult r;
  KRObject* hitObject = nullptr;
  if (!CollisionEnv::Trace(env, o, from, to, box, r, &hitObject) || r.fraction > 1) {
    CommitPositionChecked(o, to, "MoveObject-sweep");
    return;
  }
  result.hit = 1;
  result.object = hitObject;
  result.normal = r.normal;
  result.point = r.point;
  CommitPositionChecked(o, r.point + r.normal * 0.5f, "MoveObject-sweep");
  float vn = VectorDot(o->velocity, r.normal);
  if (vn < 0) result.stopVelocity = r.normal * -vn;
  if (traceOut) *traceOut = r;
}

KRRESULT MoveObjectTo(ObjectHandle handle, const KRVector* target, uint32_t flags) {
  KRObject* o = LookupObject(handle);
  if (!o || !target) return KR_OK;
  if (!CurrentWorldHull() || (flags & 0x1)) {
    CommitPositionChecked(o, *target, "MoveObject-in");
    return KR_OK;
  }
  CandidateList list;
  std::vector<KRObject*>& candidates = *list;
  CollisionEnv env;
  // A move too short to trace (MoveObject places the object at its target without
  // looking at anything) needs no environment.
  const KRVector step = *target - o->position;
  if (!(VectorDot(step, step) < 1e-12f)) BuildMoveEnv(env, candidates, o, o->position, *target);
  MoveResult m;
  MoveObject(m, o, *target, env, MoveParams{{0, -2000, 0}, 32});
  if (flags & 0x100) return KR_OK;
  PlayerTouchNotifyFn notify = g_touchNotify.load();
  if (!m.hit || !notify || !GetEngineGlobals().clientShell) return KR_OK;
  if (handle != GetEngineWorlds().clientPlayerObject) return KR_OK;
  CollisionInfo info;
  info.planeNormal = m.normal;
  info.planeDist = VectorDot(m.normal, m.point);
  ObjectTable* table = GetCurrentTable();
  KRObject* world = GetEngineGlobals().worldObject;
  info.object = m.object && table ? table->HandleOf(m.object) : (world && table ? table->HandleOf(world) : 0);
  info.poly = INVALID_HPOLY;
  float vn = VectorDot(o->velocity, m.normal);
  if (vn < 0) info.stopVelocity = m.normal * -vn;
  notify(handle, &info, vn < 0 ? -vn : 0.0f);
  return KR_OK;
}

}  // namespace drev::compat
