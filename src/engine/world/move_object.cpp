#include "engine/world/move_object.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "app/base/env_config.h"
#include "engine/server/interface/kr_math.h"
#include "engine/server/kr_object.h"
#include "engine/server/object_table.h"
#include "engine/world/blocker_frame.h"

namespace drev::compat {

namespace {

std::once_flag g_switchOnce;
// Set once the switches are read: every sweep asks for them, and a plain load is all
// that asking costs from then on.
std::atomic<bool> g_switchesLatched{false};
bool g_f572 = true;
bool g_trace = false;
std::mutex g_hashMutex;
uint64_t g_lastHash = 0;

void LatchSwitches() {
  if (g_switchesLatched.load(std::memory_order_acquire)) return;
  std::call_once(g_switchOnce, [] {
    const char* f572 = drev::engine::GetEnvConfig("VORLEN_F572");
    g_f572 = !(f572 && f572[0] == '0');
    g_trace = drev::engine::GetEnvConfig("VORLEN_MOVE_TRACE") != nullptr;
    g_switchesLatched.store(true, std::memory_order_release);
  });
}

float Dist2(const KRVector& a, const KRVector& b) {
  KRVector d = a - b;
  return VectorDot(d, d);
}
float HorizontalDist2(const KRVector& a, const KRVector& b) {
  float dx = a.x - b.x, dz = a.z - b.z;
  return dx * dx + dz * dz;
}

float SegmentDistance(const KRVector& p, const KRVector& from, const KRVector& to) {
  KRVector d = to - from;
  float len2 = VectorDot(d, d);
  float t = len2 > 0 ? std::clamp(VectorDot(p - from, d) / len2, 0.0f, 1.0f) : 0.0f;
  return VectorMagnitude(p - (from + d * t));
}

bool Trace(const CollisionEnv& env, const KRObject* mover, const KRVector& from, const KRVector& to,
           const KRVector& box, TraceResult& r, KRObject** hitObject = nullptr) {
  return CollisionEnv::Trace(env, mover, from, to, box, r, hitObject);
}

bool SameBits(const KRVector& a, const KRVector& b) { return std::memcmp(&a, &b, sizeof(KRVector)) == 0; }

// The candidates' boxes as they stand during one move. A move writes only its mover,
// so each candidate's position and dims are read once per move instead of once per
// sweep (not with a filter, which is code of its own that could change anything).
// Each box is kept as position - dims and position + dims, from which a sweep's box
// grows it with the same float operations as the direct test.
class CandidateBoxes {
 public:
  // Reads the env's candidates (not the mover); false when the env has a filter.
  bool Take(const CollisionEnv& env, const KRObject* mover) {
    if (env.filter) return false;
    boxes_.clear();
    for (size_t i = 0; i < env.candidateCount; ++i) {
      KRObject* c = env.candidates[i];
      if (!c || c == mover) continue;
      const KRVector lo = c->position - c->dims, hi = c->position + c->dims;
      boxes_.push_back({{lo.x, lo.y, lo.z, 0}, {hi.x, hi.y, hi.z, 0}, c});
    }
    return true;
  }

  // The candidates' part of a trace: as the direct loop, nearest hit first, earlier
  // candidates kept on equal fractions.
  void Sweep(const KRVector& from, const KRVector& to, const KRVector& box, bool& found, TraceResult& best,
             KRObject*& object) const {
#if defined(__SSE2__)
    const __m128 grow = _mm_set_ps(0, box.z, box.y, box.x);
    const __m128 spanLo = _mm_set_ps(0, std::min(from.z, to.z), std::min(from.y, to.y), std::min(from.x, to.x));
    const __m128 spanHi = _mm_set_ps(0, std::max(from.z, to.z), std::max(from.y, to.y), std::max(from.x, to.x));
    for (const Box& b : boxes_) {
      const __m128 lo = _mm_sub_ps(_mm_load_ps(b.lo), grow), hi = _mm_add_ps(_mm_load_ps(b.hi), grow);
      // Wholly beyond the segment's span on an axis (boxes turned inside out are tested).
      const __m128 beyond = _mm_and_ps(_mm_cmple_ps(lo, hi), _mm_or_ps(_mm_cmplt_ps(hi, spanLo), _mm_cmpgt_ps(lo, spanHi)));
      if (_mm_movemask_ps(beyond) & 7) continue;
      alignas(16) float l[4], h[4];
      _mm_store_ps(l, lo);
      _mm_store_ps(h, hi);
      Test(from, to, KRVector{l[0], l[1], l[2]}, KRVector{h[0], h[1], h[2]}, b.object, found, best, object);
    }
#else
    const KRVector spanLo{std::min(from.x, to.x), std::min(from.y, to.y), std::min(from.z, to.z)};
    const KRVector spanHi{std::max(from.x, to.x), std::max(from.y, to.y), std::max(from.z, to.z)};
    for (const Box& b : boxes_) {
      const KRVector lo = KRVector{b.lo[0], b.lo[1], b.lo[2]} - box, hi = KRVector{b.hi[0], b.hi[1], b.hi[2]} + box;
      const bool beyond = (lo.x <= hi.x && (hi.x < spanLo.x || lo.x > spanHi.x)) ||
                          (lo.y <= hi.y && (hi.y < spanLo.y || lo.y > spanHi.y)) ||
                          (lo.z <= hi.z && (hi.z < spanLo.z || lo.z > spanHi.z));
      if (!beyond) Test(from, to, lo, hi, b.object, found, best, object);
    }
#endif
  }

 private:
  static void Test(const KRVector& from, const KRVector& to, const KRVector& lo, const KRVector& hi, KRObject* c,
                   bool& found, TraceResult& best, KRObject*& object) {
    TraceResult r;
    if (!SegmentVsBox(from, to, lo, hi, r)) return;
    if (found && !(r.fraction < best.fraction)) return;
    best = r;
    found = true;
    object = c;
  }
  struct Box {
    alignas(16) float lo[4];
    alignas(16) float hi[4];
    KRObject* object;
  };
  std::vector<Box> boxes_;
};

bool TraceEnv(const CollisionEnv& env, const KRObject* mover, const KRVector& from, const KRVector& to,
              const KRVector& box, TraceResult& result, KRObject** hitObject, const CandidateBoxes* boxes,
              BoxSweepStart* start);

// Where this thread's movers' box sweeps through the world hull last started, two per
// mover (by its table slot): the first two sweeps a move computes (into the floor and
// along it, for a mover under gravity). A record only saves a read of the start grid,
// so movers of other tables that share a slot cost each other only that saving.
constexpr uint32_t kStartSweeps = 2;
constexpr uint32_t kStartSlots = 0x10000;
// Every slot has its records: the slot's type holds no larger index.
static_assert(std::numeric_limits<decltype(KRObject::slotIndex)>::max() < kStartSlots);
BoxSweepStart* MoverSweepStart(const KRObject* mover, uint32_t sweep) {
  thread_local std::vector<BoxSweepStart> starts;
  if (!mover || sweep >= kStartSweeps) return nullptr;
  const size_t i = size_t(mover->slotIndex) * kStartSweeps + sweep;
  if (i >= starts.size()) starts.resize(std::max<size_t>(i + 1, starts.size() * 2));
  return &starts[i];
}

// The sweeps of one move. A move asks for the same sweep up to three times (the
// start-solid test, the stuck test and the first slide step all sweep the start to the
// end when nothing is in the way), and nothing a sweep sees changes during the move:
// the last sweep's answer is kept and given again for the same question.
class MoveSweeps {
 public:
  MoveSweeps(const CollisionEnv& env, const KRObject* mover) : env_(env), mover_(mover) {}
  bool operator()(const KRVector& from, const KRVector& to, const KRVector& box, TraceResult& r,
                  KRObject** hitObject = nullptr) {
    if (!valid_ || !SameBits(from, from_) || !SameBits(to, to_) || !SameBits(box, box_)) {
      valid_ = true;
      from_ = from;
      to_ = to;
      box_ = box;
      object_ = nullptr;
      env_.Cover(from, to, box);  // a narrowed environment may gather its candidates again
      if (!boxesTaken_ || boxesFrom_ != env_.Widenings()) {
        boxesTaken_ = true;
        boxesFrom_ = env_.Widenings();
        useBoxes_ = Boxes().Take(env_, mover_);
      }
      hit_ = TraceEnv(env_, mover_, from, to, box, result_, &object_, useBoxes_ ? &Boxes() : nullptr,
                      MoverSweepStart(mover_, computed_++));
    }
    if (!hit_) return false;  // a miss leaves the result as it was
    r = result_;
    if (hitObject) *hitObject = object_;
    return true;
  }

 private:
  // This thread's snapshot (a move runs no other move inside it).
  static CandidateBoxes& Boxes() {
    thread_local CandidateBoxes boxes;
    return boxes;
  }
  const CollisionEnv& env_;
  const KRObject* mover_;
  bool boxesTaken_ = false, useBoxes_ = false;
  uint32_t boxesFrom_ = 0;  // the candidates' gathering the boxes were taken from
  bool valid_ = false, hit_ = false;
  uint32_t computed_ = 0;  // sweeps computed so far
  KRVector from_, to_, box_;
  TraceResult result_;
  KRObject* object_ = nullptr;
};

}  // namespace

bool IsF572Enabled() {
  LatchSwitches();
  return g_f572;
}
bool IsMoveTraceEnabled() {
  LatchSwitches();
  return g_trace;
}
void SetMoveSwitchesForTest(int f572, int trace) {
  LatchSwitches();
  if (f572 >= 0) g_f572 = f572 != 0;
  if (trace >= 0) g_trace = trace != 0;
}

bool SegmentVsBox(const KRVector& from, const KRVector& to, const KRVector& mn, const KRVector& mx,
                  TraceResult& result) {
  float f[3] = {from.x, from.y, from.z}, d[3] = {to.x - from.x, to.y - from.y, to.z - from.z};
  float lo[3] = {mn.x, mn.y, mn.z}, hi[3] = {mx.x, mx.y, mx.z};
  float enter = -1e30f, exit = 1e30f;
  int axis = -1;
  for (int k = 0; k < 3; ++k) {
    if (std::fabs(d[k]) < 1e-9f) {
      if (!(f[k] > lo[k] + 0.01f && f[k] < hi[k] - 0.01f)) return false;
      continue;
    }
    float t0 = (lo[k] - f[k]) / d[k], t1 = (hi[k] - f[k]) / d[k];
    if (t0 > t1) std::swap(t0, t1);
    if (t0 > enter) {
      enter = t0;
      axis = k;
    }
    exit = std::min(exit, t1);
  }
  if (axis < 0 || enter > exit || enter >= 1 || exit <= 0) return false;
  result = TraceResult();
  if (enter >= 0) {
    float n[3] = {0, 0, 0};
    n[axis] = d[axis] > 0 ? -1.0f : 1.0f;
    result.fraction = enter;
    result.point = from + (to - from) * enter;
    result.normal = {n[0], n[1], n[2]};
    float pc[3] = {result.point.x, result.point.y, result.point.z};
    result.distance = n[axis] * pc[axis];
    return true;
  }
  // The start is inside: leave through the nearest face unless already moving out of it.
  int face = 0;
  float best = 1e30f, sign = 1;
  for (int k = 0; k < 3; ++k) {
    float toMax = hi[k] - f[k], toMin = f[k] - lo[k];
    float near = std::min(toMax, toMin);
    if (near < best) {
      best = near;
      face = k;
      sign = toMax <= toMin ? 1.0f : -1.0f;
    }
  }
  if (d[face] * sign > 0) return false;
  float n[3] = {0, 0, 0};
  n[face] = sign;
  result.fraction = 0;
  result.point = from;
  result.normal = {n[0], n[1], n[2]};
  result.distance = n[face] * f[face];
  return true;
}

bool TraceBoxWorld(const KRVector& from, const KRVector& to, const KRVector& box, const CollisionBsp& hull,
                   TraceResult& result) {
  if (IsF572Enabled()) return BspSweepBox(from, to, box, hull, result);
  if (box.x <= 0 && box.y <= 0 && box.z <= 0) return BspIntersectSegment(from, to, hull, result);
  KRVector b{std::max(0.0f, box.x - 0.1f), std::max(0.0f, box.y - 0.1f), std::max(0.0f, box.z - 0.1f)};
  KRVector horizontal[5] = {{0, 0, 0}, {b.x, 0, b.z}, {-b.x, 0, b.z}, {b.x, 0, -b.z}, {-b.x, 0, -b.z}};
  int hCount = (box.x > 0 || box.z > 0) ? 5 : 1;
  float vertical[3] = {0, -b.y, b.y};
  int vCount = box.y > 0 ? 3 : 1;
  bool found = false;
  for (int h = 0; h < hCount; ++h)
    for (int v = 0; v < vCount; ++v) {
      KRVector offset = horizontal[h] + KRVector{0, vertical[v], 0};
      TraceResult r;
      if (!BspIntersectSegment(from + offset, to + offset, hull, r)) continue;
      if (!found || r.fraction < result.fraction) {
        result = r;
        found = true;
      }
    }
  if (found) result.point = from + (to - from) * result.fraction;
  return found;
}

namespace {

bool TraceEnv(const CollisionEnv& env, const KRObject* mover, const KRVector& from, const KRVector& to,
              const KRVector& box, TraceResult& result, KRObject** hitObject, const CandidateBoxes* boxes,
              BoxSweepStart* start) {
  env.Cover(from, to, box);
  bool found = false;
  KRObject* object = nullptr;
  TraceResult best;
  if (env.worldHull) {
    // The mover's record of its last start serves the world hull's true box sweeps.
    if (start && IsF572Enabled() ? BspSweepBox(from, to, box, *env.worldHull, best, start)
                                 : TraceBoxWorld(from, to, box, *env.worldHull, best))
      found = true;
  }
  if (env.table) {
    float boxLength = VectorMagnitude(box);
    for (size_t i = 0; i < env.blockerCount; ++i) {
      const WorldModelBlocker& b = env.blockers[i];
      KRObject* o = env.table->Lookup(b.object);
      if (!o || !b.hull || o == mover || !(o->flags & FLAG_SOLID)) continue;
      if (SegmentDistance(o->position, from, to) > boxLength + b.radius) continue;
      if (env.filter && !env.filter(o, env.filterUser)) continue;
      BlockerFrame frame(b, *o);
      TraceResult r;
      if (!TraceBoxWorld(frame.ToHull(from), frame.ToHull(to), box, *b.hull, r)) continue;
      if (found && !(r.fraction < best.fraction)) continue;
      r.point = frame.ToWorld(r.point);
      r.distance = frame.PlaneDistanceToWorld(r.normal, r.distance);
      r.normal = frame.NormalToWorld(r.normal);
      best = r;
      found = true;
      object = o;
    }
  }
  if (IsMoveTraceEnabled() && env.candidateCount > 0) {
    uint64_t hash = env.candidateCount;
    for (size_t i = 0; i < env.candidateCount; ++i) hash = hash * 31 + reinterpret_cast<uintptr_t>(env.candidates[i]);
    std::lock_guard<std::mutex> lock(g_hashMutex);
    if (hash != g_lastHash) {
      g_lastHash = hash;
      std::fprintf(stderr, "[env] solids=%zu from=(%.1f,%.1f,%.1f)\n", env.candidateCount, from.x, from.y, from.z);
      for (size_t i = 0; i < env.candidateCount; ++i) {
        const KRObject* c = env.candidates[i];
        std::fprintf(stderr, "[env]   '%s' type=%d flags=0x%x dims=(%.0f,%.0f,%.0f) pos=(%.0f,%.0f,%.0f)\n",
                     c->name.c_str(), c->type, c->flags, c->dims.x, c->dims.y, c->dims.z, c->position.x,
                     c->position.y, c->position.z);
      }
    }
  }
  if (boxes) {
    boxes->Sweep(from, to, box, found, best, object);
  } else {
    // A candidate's box that lies wholly beyond the segment's span on one axis cannot be
    // entered: SegmentVsBox misses it (its entry is at or past the end, or its exit at
    // or before the start), so the test is skipped. Boxes turned inside out are tested.
    const KRVector spanLo{std::min(from.x, to.x), std::min(from.y, to.y), std::min(from.z, to.z)};
    const KRVector spanHi{std::max(from.x, to.x), std::max(from.y, to.y), std::max(from.z, to.z)};
    for (size_t i = 0; i < env.candidateCount; ++i) {
      KRObject* c = env.candidates[i];
      if (!c || c == mover) continue;
      const KRVector lo = c->position - c->dims - box, hi = c->position + c->dims + box;
      const bool beyond = (lo.x <= hi.x && (hi.x < spanLo.x || lo.x > spanHi.x)) ||
                          (lo.y <= hi.y && (hi.y < spanLo.y || lo.y > spanHi.y)) ||
                          (lo.z <= hi.z && (hi.z < spanLo.z || lo.z > spanHi.z));
      if (beyond) continue;
      TraceResult r;
      if (!SegmentVsBox(from, to, lo, hi, r)) continue;
      if (env.filter && !env.filter(c, env.filterUser)) continue;
      if (found && !(r.fraction < best.fraction)) continue;
      best = r;
      found = true;
      object = c;
    }
  }
  if (!found) return false;
  result = best;
  if (hitObject) *hitObject = object;
  return true;
}

}  // namespace

bool CollisionEnv::Trace(const CollisionEnv& env, const KRObject* mover, const KRVector& from, const KRVector& to,
                         const KRVector& box, TraceResult& result, KRObject** hitObject) {
  return TraceEnv(env, mover, from, to, box, result, hitObject, nullptr, nullptr);
}

void LegacyStepUp(KRObject* mover, const CollisionEnv& env, const KRVector& box, const KRVector& start,
                  const KRVector& target, float h, KRVector& position) {
  TraceResult r;
  float raise = h;
  if (Trace(env, mover, position, position + KRVector{0, h, 0}, box, r))
    raise = r.fraction > 0.01f ? (r.fraction - 0.01f) * h : 0.0f;
  if (raise <= 0.1f) return;
  KRVector raised = position + KRVector{0, raise, 0};
  KRVector ahead{target.x, raised.y, target.z};
  KRVector moved = ahead;
  if (Trace(env, mover, raised, ahead, box, r)) moved = raised + (ahead - raised) * std::max(0.0f, r.fraction - 0.001f);
  if (!(HorizontalDist2(moved, start) > HorizontalDist2(position, start) + 1e-4f)) return;
  KRVector lowered = moved - KRVector{0, raise, 0};
  KRVector landing = lowered;
  if (Trace(env, mover, moved, lowered, box, r)) {
    if (r.normal.y < 0.7f) return;
    landing = r.point;
  }
  KRVector dir{target.x - start.x, 0, target.z - start.z};
  float len = VectorMagnitude(dir);
  if (len > 1e-6f) {
    if (Trace(env, mover, landing, landing + dir * (0.05f / len), box, r) && r.startSolid) return;
  }
  position = landing;
}

void MoveObject(MoveResult& result, KRObject* mover, const KRVector& target, const CollisionEnv& env,
                const MoveParams& params) {
  result = MoveResult();
  if (!mover) return;
  result.position = mover->position;
  // A non-finite target would poison the object: keep where it is and stop.
  if (!CheckPositionFinite(mover, target, "MoveObject-in")) {
    mover->velocity = {};
    return;
  }
  const bool f572 = IsF572Enabled();
  const bool trace = IsMoveTraceEnabled();
  KRVector p0 = mover->position;
  const CollisionBsp* hull = env.worldHull;
  if (Dist2(target, p0) < 1e-12f || !hull || hull->nodes.empty() || hull->root < 0) {
    if (CommitPositionChecked(mover, target, "MoveObject-sweep")) result.position = target;
    return;
  }
  KRVector box = (mover->flags & FLAG_SOLID) ? mover->dims : KRVector{};
  MoveSweeps sweep(env, mover);
  KRVector start = p0, end = target;
  if (trace) std::fprintf(stderr, "[move] req (%.2f,%.2f,%.2f)->(%.2f,%.2f,%.2f)\n", p0.x, p0.y, p0.z, target.x, target.y, target.z);

  // Start-solid escape.
  TraceResult r;
  if (sweep(start, target, box, r) && r.startSolid) {
    if (trace)
      std::fprintf(stderr, "[move] STARTSOLID at (%.2f,%.2f,%.2f) n=(%.2f,%.2f,%.2f) node=%d\n", start.x, start.y,
                   start.z, r.normal.x, r.normal.y, r.normal.z, r.node);
    KRVector normal = r.normal;
    bool freed = false;
    for (int i = 1; i <= 48 && !freed; ++i) {
      KRVector candidate = p0 + normal * (0.5f * i);
      TraceResult c;
      if (!sweep(candidate, target, box, c) || !c.startSolid) {
        start = candidate;
        freed = true;
      }
    }
    KRVector d = target - p0;
    float len = VectorMagnitude(d);
    if (!freed && len > 0) {
      d = d * (1.0f / len);
      for (int j = 1; j <= 50 && !freed; ++j) {
        KRVector candidate = p0 - d * float(j);
        KRVector candidateEnd = target - d * float(j);
        TraceResult c;
        if (!sweep(candidate, candidateEnd, box, c) || !c.startSolid) {
          start = candidate;
          end = candidateEnd;
          freed = true;
        }
      }
    }
  }

  // Stuck inside a blocker (a door closed on it): find free space nearby.
  if (sweep(start, end, box, r) && r.fraction <= 0.001f) {
    if (const WorldModelBlocker* blocker = CollisionEnv::FindBlockerContaining(env, mover, start)) {
      KRObject* bo = env.table ? env.table->Lookup(blocker->object) : nullptr;
      const char* name = bo ? bo->name.c_str() : "";
      KRVector n = r.normal;
      float nl = VectorMagnitude(n);
      KRVector dirs[8];
      if (nl < 1e-4f) {
        dirs[0] = {0, 1, 0};
        dirs[1] = {0, -1, 0};
      } else {
        dirs[0] = n * (1.0f / nl);
        dirs[1] = dirs[0] * -1.0f;
      }
      dirs[2] = {1, 0, 0};
      dirs[3] = {-1, 0, 0};
      dirs[4] = {0, 1, 0};
      dirs[5] = {0, -1, 0};
      dirs[6] = {0, 0, 1};
      dirs[7] = {0, 0, -1};
      auto freeAt = [&](const KRVector& c) {
        if (CollisionEnv::FindBlockerContaining(env, mover, c)) return false;
        if (hull && BspPointContents(c, *hull) == kBspSolid) return false;
        return true;
      };
      bool freed = false;
      for (int j = 1; j <= 64 && !freed; ++j) {
        for (const KRVector& dir : dirs) {
          KRVector c = start + dir * (0.5f * j);
          if (!freeAt(c)) continue;
          TraceResult z;
          if (sweep(c, c, box, z) && z.startSolid) continue;
          if (trace)
            std::fprintf(stderr, "[move] F1316 local-free (%.2f,%.2f,%.2f)->(%.2f,%.2f,%.2f) via '%s'\n", start.x,
                         start.y, start.z, c.x, c.y, c.z, name);
          start = c;
          freed = true;
          break;
        }
      }
      if (!freed && bo) {
        struct Candidate {
          KRVector p;
          float moved;
        } cands[6];
        const KRVector& op = bo->position;
        const KRVector& od = bo->dims;
        for (int axis = 0; axis < 3; ++axis)
          for (int s = 0; s < 2; ++s) {
            float sign = s == 0 ? 1.0f : -1.0f;
            KRVector c = start;
            float* comp = axis == 0 ? &c.x : axis == 1 ? &c.y : &c.z;
            float o = axis == 0 ? op.x : axis == 1 ? op.y : op.z;
            float extent = (axis == 0 ? box.x + od.x : axis == 1 ? box.y + od.y : box.z + od.z) + 0.5f;
            float before = *comp;
            *comp = o + sign * extent;
            cands[axis * 2 + s] = {c, std::fabs(*comp - before)};
          }
        std::stable_sort(std::begin(cands), std::end(cands),
                         [](const Candidate& a, const Candidate& b) { return a.moved < b.moved; });
        KRVector move = target - p0;
        for (const Candidate& c : cands) {
          if (VectorDot(c.p - start, move) > 0) continue;
          if (!freeAt(c.p)) continue;
          if (trace)
            std::fprintf(stderr, "[move] F1078 eject (%.2f,%.2f,%.2f)->(%.2f,%.2f,%.2f) via '%s'\n", start.x, start.y,
                         start.z, c.p.x, c.p.y, c.p.z, name);
          start = c.p;
          break;
        }
      }
    }
  }

  // Slide.
  KRVector planes[20];
  float planeDist[20];
  int planeCount = 0;
  KRVector position = end;
  const int maxHits = f572 ? 40 : 4;
  for (int hits = 0;;) {
    KRObject* hitObject = nullptr;
    if (!sweep(start, end, box, r, &hitObject)) {
      position = end;
      break;
    }
    if (trace)
      std::fprintf(stderr, "[move] iter hit t=%.3f at (%.2f,%.2f,%.2f) n=(%.2f,%.2f,%.2f) ss=%d\n", r.fraction,
                   r.point.x, r.point.y, r.point.z, r.normal.x, r.normal.y, r.normal.z, r.startSolid);
    if (f572 && planeCount < 20) {
      planes[planeCount] = r.normal;
      planeDist[planeCount] = VectorDot(r.normal, r.point);
      ++planeCount;
    }
    result.hit = 1;
    result.fraction = r.fraction;
    result.normal = r.normal;
    result.point = r.point;
    result.object = hitObject;
    KRVector remaining = end - r.point;
    if (f572 && r.normal.y >= 0.707f && remaining.y < 0) remaining.y = 0;
    float o = VectorDot(remaining, r.normal);
    if (!f572 || o < 0) remaining = remaining - r.normal * o;
    start = r.point;
    end = r.point + remaining;
    ++hits;
    if (VectorDot(remaining, remaining) < 1e-6f || hits >= maxHits) {
      position = r.point;
      break;
    }
  }

  // Plane resolution: push back onto any kept plane the slide ended behind.
  if (f572 && planeCount >= 2) {
    for (int pass = 0; pass < 10; ++pass) {
      bool moved = false;
      for (int i = 0; i < planeCount; ++i) {
        float d = VectorDot(planes[i], position) - planeDist[i];
        if (d < -0.01f) {
          position = position - planes[i] * d;
          moved = true;
          break;
        }
      }
      if (!moved) break;
    }
  }

  // Step up onto a ledge.
  if (result.hit && (mover->flags & 0x40000) && std::fabs(result.normal.y) < 0.7f) {
    float h = params.stepHeight < 0 ? mover->dims.y : params.stepHeight;
    if (f572) {
      float lift = (h + 0.5f) / 2;
      KRVector slab{box.x, std::max(0.0f, box.y - lift), box.z};
      KRVector up{0, lift, 0};
      KRVector slabEnd = target + up;
      bool give = false;
      // A box shorter than the lift puts the slab above its own top: that space must
      // be free, or the slab would start beyond a thin ceiling and step onto it.
      if (box.y < lift && sweep(p0, p0 + KRVector{0, lift - box.y, 0}, box, r)) give = true;
      // The raised slab slides as the box did: a move along a wall into a low ledge pushes
      // into that wall too, and a straight sweep would stop on it without passing the ledge.
      KRVector slabFrom = p0 + up, slabTo = target + up;
      for (int hits = 0; !give && hits < 4; ++hits) {
        if (!sweep(slabFrom, slabTo, slab, r)) {
          slabEnd = slabTo;
          break;
        }
        if (trace)
          std::fprintf(stderr, "[step] slab hit t=%.3f n=(%.2f,%.2f,%.2f) ss=%d\n", r.fraction, r.normal.x, r.normal.y,
                       r.normal.z, r.startSolid);
        if (r.startSolid) {
          give = hits == 0;  // a later start inside solid keeps the last free slab end
          slabEnd = slabFrom;
          break;
        }
        slabEnd = r.point;
        KRVector remaining = slabTo - r.point;
        remaining = remaining - r.normal * VectorDot(remaining, r.normal);
        if (VectorDot(remaining, remaining) < 1e-6f) break;
        slabFrom = r.point;
        slabTo = r.point + remaining;
      }
      if (!give) {
        bool progress = HorizontalDist2(slabEnd, p0) > HorizontalDist2(position, p0) + 1e-4f;
        if (trace)
          std::fprintf(stderr, "[step] sEnd=(%.2f,%.2f,%.2f) progress=%d\n", slabEnd.x, slabEnd.y, slabEnd.z,
                       progress ? 1 : 0);
        // The full box that settles starts with its bottom at the slab's bottom, so
        // it reaches 2·lift above the swept slab: sweep the slab up over that span
        // first and start lower under a low ceiling. A box that already encloses a
        // thin ceiling while moving away from it is not reported as starting solid.
        KRVector top = slabEnd + up;
        if (progress && sweep(slabEnd, slabEnd + up * 2.0f, slab, r)) {
          if (r.startSolid) progress = false;
          else top.y = std::min(top.y, r.point.y - lift);
        }
        if (progress) {
          KRVector bottom = slabEnd - KRVector{0, lift + h, 0};
          KRVector landing = bottom;
          bool ok = true;
          if (sweep(top, bottom, box, r)) {
            if (trace)
              std::fprintf(stderr, "[step] settle t=%.3f pt=(%.2f,%.2f,%.2f) n=(%.2f,%.2f,%.2f) ss=%d\n", r.fraction,
                           r.point.x, r.point.y, r.point.z, r.normal.x, r.normal.y, r.normal.z, r.startSolid);
            if (r.startSolid || r.normal.y < 0.7f) ok = false;
            else landing = r.point;
          }
          if (ok) {
            KRVector dir{target.x - p0.x, 0, target.z - p0.z};
            float len = VectorMagnitude(dir);
            if (len > 1e-6f && sweep(landing, landing + dir * (0.05f / len), box, r) && r.startSolid)
              ok = false;
            if (trace)
              std::fprintf(stderr, "[step] land=(%.2f,%.2f,%.2f) ok=%d\n", landing.x, landing.y, landing.z, ok ? 1 : 0);
            if (ok) position = landing;
          }
        }
      }
    } else {
      LegacyStepUp(mover, env, box, p0, target, h, position);
    }
  }

  if (CommitPositionChecked(mover, position, "MoveObject-sweep")) result.position = position;
  else result.position = mover->position;
}

}  // namespace drev::compat
