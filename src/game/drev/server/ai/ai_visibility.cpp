// The AI's sight tests, their ray filters, and timed turning.
#include <cmath>

#include "drev/server/ai/ai.h"
#include "drev/shared/ai_bute_mgr.h"
#include "engine_services.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"
#include "drev/shared/surface_mgr.h"

namespace {

// The filters get only the object or polygon, so the AI doing the test reaches them through this
// global. The two sight tests set it around the ray and put the previous value back, which keeps a
// nested test from clearing it.
ObjectHandle g_queryingAI = 0;
// SightRay counts ray segments here, not tests: a ray that goes on past three polygons adds four.
uint64_t g_sightQueries = 0;
constexpr int kMaxPolyPasses = 8;

int PolyFilterBy(HPOLY poly, bool shoot) {
  // 0 lets the ray through and 1 stops it. A missing polygon or surface record lets it through.
  if (poly == INVALID_HPOLY) return 0;
  const CSurfaceMgr* surfaces = CSurfaceMgr::Instance();
  const SurfaceRecord* record = surfaces ? surfaces->GetSurface(GetSurfaceTypeOfPoly(poly)) : nullptr;
  if (!record) {
    drev::compat::GameLog(1, "Warning, HPOLY had no associated surface!");
    return 0;
  }
  return (shoot ? record->bCanShootThrough : record->bCanSeeThrough) ? 0 : 1;
}

// The ray of a sight test: the object filter picks the objects that block; a polygon
// filter that answers 0 lets the ray pass that polygon (the ray goes on past it).
bool SightRay(const KRVector& from, const KRVector& to, AIObjectFilter of, AIPolyFilter pf, IntersectInfo* info) {
  IKRServer* s = g_pKRServer;
  if (!s) return false;
  IntersectQuery q;
  q.from = from;
  q.to = to;
  q.flags = pf ? 7u : 3u;
  q.filter = of;
  // Each further pass restarts the ray behind a polygon that let it through. After eight such
  // polygons the way counts as blocked, which bounds the cost of looking through many layers.
  for (int pass = 0; pass < kMaxPolyPasses; ++pass) {
    ++g_sightQueries;
    if (!s->IntersectSegment(&q, info)) return false;
    if (!pf || info->poly == INVALID_HPOLY || pf(info->poly, nullptr)) return true;
    KRVector d = to - info->point;
    const float left = VectorMagnitude(d);
    // The restart lies 0.1 units past the hit so that the same polygon is not hit again. With less
    // than 0.2 left the end counts as reached and the way as clear.
    if (left < 0.2f) return false;
    q.from = info->point + d * (0.1f / left);
  }
  return true;
}

}  // namespace

ObjectHandle AIQueryingObject() { return g_queryingAI; }
uint64_t AISightQueryCount() { return g_sightQueries; }
void AICountSightQuery() { ++g_sightQueries; }

int SightFilter(ObjectHandle object, void*) {
  if (!object) return 0;
  if (drev::compat::IsWorldObjectHandle(object)) return 1;
  // The AI itself, bodies and character hit boxes do not stop the ray. A body therefore cannot be
  // the object of a test that uses this filter, since the ray has to hit the object it looks for.
  if (object == g_queryingAI || IsBody(object) || IsCharacterHitBox(object)) return 0;
  return IsKindOf(object, "VolumeBrush") ? 0 : 1;
}

int BodySightFilter(ObjectHandle object, void*) {
  if (!object) return 0;
  if (drev::compat::IsWorldObjectHandle(object)) return 1;
  // Bodies stop the ray here, unlike in SightFilter, so a test can look for one.
  if (object == g_queryingAI || IsCharacterHitBox(object)) return 0;
  return IsKindOf(object, "VolumeBrush") ? 0 : 1;
}

int SeeThroughPolyFilter(HPOLY poly, void*) { return PolyFilterBy(poly, false); }
int ShootThroughPolyFilter(HPOLY poly, void*) { return PolyFilterBy(poly, true); }

int WorldGeometryFilter(ObjectHandle object, void*) {
  IKRServer* s = g_pKRServer;
  if (drev::compat::IsWorldObjectHandle(object)) return 1;
  return s && object && s->GetObjectType(object) == 2 ? 1 : 0;
}

int MainWorldFilter(ObjectHandle object, void*) { return drev::compat::IsWorldObjectHandle(object) ? 1 : 0; }

// ---- The nine tests ----

bool CAI::IsObjectVisibleFromPos(AIObjectFilter of, AIPolyFilter pf, ObjectHandle object, float maxDistSqr, bool fov,
                                 AISightResult* out) {
  return IsObjectVisible(of, pf, headPosition_, object, maxDistSqr, fov, out);
}
bool CAI::IsObjectVisibleFromEye(AIObjectFilter of, AIPolyFilter pf, ObjectHandle object, float maxDistSqr, bool fov,
                                 AISightResult* out) {
  return IsObjectVisible(of, pf, GetEyePosition(), object, maxDistSqr, fov, out);
}
bool CAI::IsObjectVisible(AIObjectFilter of, AIPolyFilter pf, const KRVector& from, ObjectHandle object,
                          float maxDistSqr, bool fov, AISightResult* out) {
  IKRServer* s = g_pKRServer;
  if (!s || !object) return false;
  KRVector p;
  s->GetObjectPos(object, &p);
  return IsObjectPositionVisible(of, pf, from, object, p, maxDistSqr, fov, out);
}
bool CAI::IsObjectPositionVisibleFromPos(AIObjectFilter of, AIPolyFilter pf, ObjectHandle object,
                                         const KRVector& point, float maxDistSqr, bool fov, AISightResult* out) {
  return IsObjectPositionVisible(of, pf, headPosition_, object, point, maxDistSqr, fov, out);
}
bool CAI::IsObjectPositionVisibleFromEye(AIObjectFilter of, AIPolyFilter pf, ObjectHandle object,
                                         const KRVector& point, float maxDistSqr, bool fov, AISightResult* out) {
  return IsObjectPositionVisible(of, pf, GetEyePosition(), object, point, maxDistSqr, fov, out);
}
bool CAI::IsPositionVisibleFromPos(AIObjectFilter of, AIPolyFilter pf, const KRVector& point, float maxDistSqr,
                                   bool fov, AISightResult* out) {
  return IsPositionVisible(of, pf, headPosition_, point, maxDistSqr, fov, out);
}
bool CAI::IsPositionVisibleFromEye(AIObjectFilter of, AIPolyFilter pf, const KRVector& point, float maxDistSqr,
                                   bool fov, AISightResult* out) {
  return IsPositionVisible(of, pf, GetEyePosition(), point, maxDistSqr, fov, out);
}

namespace {

// Steps 3 to 5 of both tests: distance, direction and the field of view.
bool InRangeAndView(const CAI& ai, const KRVector& from, const KRVector& to, float maxDistSqr, bool fov,
                    float* distSqr, KRVector* dir, float* vertical) {
  KRVector d = to - from;
  *distSqr = VectorDot(d, d);
  const bool alert = ai.IsAlert();
  // maxDistSqr is a squared distance. An alert AI has no range limit; for any other a limit of 0
  // refuses every point.
  if (!alert && maxDistSqr <= *distSqr) return false;
  if (*distSqr > 1e-10f) {
    const float len = std::sqrt(*distSqr);
    if (len > 1e-5f) d = d * (1.0f / len);
  }
  *dir = d;
  *vertical = 0;
  if (fov) {
    // The limits are cosines against the head's forward direction: 0.34202015 is 70 degrees to
    // either side and 0 is 90. An alert AI or a near point gets the wider one, and a positive
    // FovBias widens both.
    const float limit = alert || *distSqr < AISenses().noFOVDistanceSqr ? 0.0f : 0.34202015f;
    if (!(VectorDot(d, ai.HeadForward()) > limit - ai.FovBias())) return false;
    *vertical = VectorDot(d, ai.Up());
    // With no bias, a point 30 degrees or more towards Up (a dot product of 0.5) is missed unless
    // the AI is alert.
    if (!alert && *vertical >= 0.5f - ai.FovBias()) return false;
  }
  return true;
}

}  // namespace

bool CAI::IsObjectPositionVisible(AIObjectFilter of, AIPolyFilter pf, const KRVector& from, ObjectHandle object,
                                  const KRVector& point, float maxDistSqr, bool fov, AISightResult* out) {
  IKRServer* s = g_pKRServer;
  if (!s || !GetHandle() || !object) return false;
  KRVector dims;
  s->GetObjectDims(object, &dims);
  // Looking from inside the object's box, taken around point, counts as seen without a range
  // check, a view check or a ray.
  if (from.x > point.x - dims.x && from.x < point.x + dims.x && from.y > point.y - dims.y &&
      from.y < point.y + dims.y && from.z > point.z - dims.z && from.z < point.z + dims.z) {
    if (out) *out = AISightResult{1e-11f, 1.0f, headForward_};
    return true;
  }
  float distSqr = 0, vertical = 0;
  KRVector dir;
  if (!InRangeAndView(*this, from, point, maxDistSqr, fov, &distSqr, &dir, &vertical)) return false;
  IntersectInfo info;
  const ObjectHandle previous = g_queryingAI;
  g_queryingAI = GetHandle();
  const bool hit = SightRay(from, point, of, pf, &info);
  g_queryingAI = previous;
  // The ray has to end on the object itself. A ray that reaches the point without a hit is refused
  // here, whereas IsPositionVisible accepts just that case.
  if (!hit || info.object != object) return false;
  if (out) *out = AISightResult{distSqr, vertical, dir};
  return true;
}

bool CAI::IsPositionVisible(AIObjectFilter of, AIPolyFilter pf, const KRVector& from, const KRVector& to,
                            float maxDistSqr, bool fov, AISightResult* out) {
  if (!g_pKRServer) return false;
  float distSqr = 0, vertical = 0;
  KRVector dir;
  if (!InRangeAndView(*this, from, to, maxDistSqr, fov, &distSqr, &dir, &vertical)) return false;
  IntersectInfo info;
  const ObjectHandle previous = g_queryingAI;
  g_queryingAI = GetHandle();
  const bool hit = SightRay(from, to, of, pf, &info);
  g_queryingAI = previous;
  if (hit) return false;
  if (out) *out = AISightResult{distSqr, vertical, dir};
  return true;
}

// ---- Turning ----

bool CAI::FacePosition(const KRVector& p) {
  IKRServer* s = g_pKRServer;
  KRVector d{p.x - position_.x, 0, p.z - position_.z};
  const float lenSqr = VectorDot(d, d);
  // Standing on the spot gives no direction to turn to, so it counts as facing it.
  if (lenSqr < 1e-11f) return true;
  d = d * (1.0f / std::sqrt(lenSqr));
  const float g = VectorDot(d, forward_);
  // A turn already running to this direction is not started again, so the call can be repeated
  // each frame; a restart would reset turnElapsed_ every time.
  if (turning_ && std::fabs(VectorDot(d, goalForward_)) > 0.999999f) return std::fabs(g) > 0.999999f;
  if (!s) return false;
  turning_ = 1;
  turnElapsed_ = 0;
  // The share is 0 when already facing, 0.5 at a quarter turn and 1 at a half turn: with turnRate_
  // 2 that is about 0, 0.25 and 0.5 seconds. The added 0.00001 keeps the duration, AdvanceTurn's
  // divisor, above zero.
  turnDuration_ = std::fabs(0.5f - 0.5f * g) / turnRate_ + 0.00001f;
  s->GetObjectRotation(GetHandle(), &turnStart_);
  s->RotationFromForwardUp(turnGoal_, d, KRVector{0, 1, 0});
  s->GetRotationAxes(turnGoal_, goalRight_, goalUp_, goalForward_);
  return false;
}

// Only the level direction matters, since FacePosition drops the height and scales the rest to
// unit length.
bool CAI::FaceDirection(const KRVector& direction) { return FacePosition(position_ + direction); }

bool CAI::FaceObject(ObjectHandle handle) {
  IKRServer* s = g_pKRServer;
  if (!s || !handle) return false;
  KRVector p;
  s->GetObjectPos(handle, &p);
  return FacePosition(p);
}

bool CAI::FaceTarget() { return target_ && target_->object ? FaceObject(target_->object) : false; }

void CAI::AdvanceTurn(float dt) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  if (turnDuration_ > turnElapsed_) {
    // The time is held at the duration, so the value passed to EaseTurn ends at 1 and does not run
    // past it.
    turnElapsed_ = turnElapsed_ + dt < turnDuration_ ? turnElapsed_ + dt : turnDuration_;
    const float fraction = EaseTurn(turnElapsed_ / turnDuration_);
    KRRotation r;
    s->BlendRotations(r, turnStart_, turnGoal_, fraction);
    s->SetObjectRotation(GetHandle(), &r);
    rotation_ = r;
    // FacePosition compares against forward_, so the axes have to follow each step.
    s->GetRotationAxes(r, right_, up_, forward_);
  } else {
    // turning_ stays set through the step that ends the turn and is cleared one call later, which
    // lets FacePosition report the arrival in between.
    turning_ = 0;
  }
}
