#include "engine/world/move_batch.h"

#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "engine/server/engine_worlds.h"
#include "engine/server/kr_object.h"
#include "engine/server/object_table.h"
#include "engine/world/candidate_index.h"

namespace drev::compat {

namespace {

// How far a move's end may lie beyond the box of its segment, besides twice the
// segment's length: the start-solid escape goes at most 24 units along a normal or 50
// back along the move, a slide never goes farther than what is left of the move, and
// a step-up lifts. A move that ends beyond (ejected beside a large door, say) undoes the
// batch, which is then made one move after another.
constexpr float kEndSlack = 64;
// Larger boxes or reaches make the batch one move after another: the spatial index
// offers objects of very large boxes to every query, and the grid below would be coarse.
constexpr float kLargestDims = 1024;
constexpr float kLargestReach = 2048;

// A move as the batch plans it, in the order it is taken. Across the ground (x, z),
// `reach` (where the mover's box may lie during the batch) is kept as (x0, -x1, z0, -z1)
// and `query` (where the spatial index looks for its environment) as (x1, -x0, z1, -z0),
// so that "the box may come within the query" is four comparisons the same way round.
struct Planned {
  alignas(16) float reach[4];
  alignas(16) float query[4];
  float end[4];  // x0, x1, z0, z1: where the mover's position may end
  MoveRequest request;
  uint32_t index;  // in the requests
  uint32_t cell;
};

bool Within(const float* box, const float* limit) {
#if defined(__SSE2__)
  return _mm_movemask_ps(_mm_cmple_ps(_mm_load_ps(box), _mm_load_ps(limit))) == 0xF;
#else
  return (box[0] <= limit[0]) & (box[1] <= limit[1]) & (box[2] <= limit[2]) & (box[3] <= limit[3]);
#endif
}
// Either move may see the other's mover.
bool MaySee(const Planned& a, const Planned& b) { return Within(a.reach, b.query) | Within(b.reach, a.query); }

struct Scratch {
  std::vector<Planned> byRequest, planned;
  std::vector<uint32_t> cellStart, preds, succStart, succ, stack, seenSlot;
  std::vector<std::pair<uint32_t, uint32_t>> edges;
  std::vector<uint8_t> passed;
  std::vector<std::pair<KRObject*, KRVector>> undo;
  std::vector<KRObject*> candidates;
  uint32_t stamp = 0;
  MoveBatchStats stats;
};
thread_local Scratch t_scratch;

void MoveOne(const MoveRequest& q, const MoveParams& params, bool includeRayhit, MoveResult& result,
             std::vector<KRObject*>& candidates) {
  CollisionEnv env;
  CollisionEnv::BuildForRegion(env, candidates, q.mover, includeRayhit, q.regionMin, q.regionMax);
  MoveObject(result, q.mover, q.target, env, params);
}

void OneAfterAnother(const std::vector<MoveRequest>& requests, const MoveParams& params, bool includeRayhit,
                     std::vector<MoveResult>& results) {
  for (size_t i = 0; i < requests.size(); ++i) {
    results[i] = MoveResult{};
    if (requests[i].mover) MoveOne(requests[i], params, includeRayhit, results[i], t_scratch.candidates);
  }
}

uint32_t Spread(uint32_t v) {
  v &= 0xFFFF;
  v = (v | (v << 8)) & 0x00FF00FFu;
  v = (v | (v << 4)) & 0x0F0F0F0Fu;
  v = (v | (v << 2)) & 0x33333333u;
  v = (v | (v << 1)) & 0x55555555u;
  return v;
}
uint32_t Compact(uint32_t v) {
  v &= 0x55555555u;
  v = (v | (v >> 1)) & 0x33333333u;
  v = (v | (v >> 2)) & 0x0F0F0F0Fu;
  v = (v | (v >> 4)) & 0x00FF00FFu;
  v = (v | (v >> 8)) & 0x0000FFFFu;
  return v;
}

bool Sane(const KRVector& v) {
  constexpr float kFar = 1e7f;  // far inside the float range, so no move's arithmetic overflows
  return std::fabs(v.x) <= kFar && std::fabs(v.y) <= kFar && std::fabs(v.z) <= kFar;  // false for NaN
}

// Plans the batch: false when it is to be made one move after another.
bool PlanBatch(Scratch& s, const std::vector<MoveRequest>& requests) {
  const size_t n = requests.size();
  if (n >= (1u << 30)) return false;
  s.byRequest.resize(n);
  if (s.seenSlot.size() < ObjectTable::kSlotCount) s.seenSlot.assign(ObjectTable::kSlotCount, 0);
  if (++s.stamp == 0) {
    std::fill(s.seenSlot.begin(), s.seenSlot.end(), 0);
    s.stamp = 1;
  }
  float reach = 0;
  float minX = INFINITY, minZ = INFINITY, maxX = -INFINITY, maxZ = -INFINITY;
  // One unit more than the index's margin covers its float rounding.
  const float margin = kCandidateQueryMargin + 1;
  for (size_t i = 0; i < n; ++i) {
    const MoveRequest& q = requests[i];
    const KRObject* o = q.mover;
    if (!o || o->type == OT_WORLDMODEL || o->slotIndex >= ObjectTable::kSlotCount) return false;
    if (s.seenSlot[o->slotIndex] == s.stamp) return false;  // the same slot twice
    s.seenSlot[o->slotIndex] = s.stamp;
    const KRVector p = o->position, t = q.target, d = o->dims;
    if (!Sane(p) || !Sane(t) || !Sane(q.regionMin) || !Sane(q.regionMax) || !IsFiniteVector(d)) return false;
    const float dx = std::fabs(d.x), dz = std::fabs(d.z);
    if (dx > kLargestDims || dz > kLargestDims || std::fabs(d.y) > kLargestDims) return false;
    const KRVector move = t - p;
    const float slack = kEndSlack + 2 * std::sqrt(move.x * move.x + move.y * move.y + move.z * move.z);
    Planned& m = s.byRequest[i];
    m.end[0] = std::min(p.x, t.x) - slack;
    m.end[1] = std::max(p.x, t.x) + slack;
    m.end[2] = std::min(p.z, t.z) - slack;
    m.end[3] = std::max(p.z, t.z) + slack;
    const float r[4] = {m.end[0] - dx, m.end[1] + dx, m.end[2] - dz, m.end[3] + dz};
    const float w[4] = {q.regionMin.x - margin, q.regionMax.x + margin, q.regionMin.z - margin,
                        q.regionMax.z + margin};
    m.reach[0] = r[0];
    m.reach[1] = -r[1];
    m.reach[2] = r[2];
    m.reach[3] = -r[3];
    m.query[0] = w[1];
    m.query[1] = -w[0];
    m.query[2] = w[3];
    m.query[3] = -w[2];
    m.request = q;
    m.index = static_cast<uint32_t>(i);
    const float far = std::max({p.x - std::min(r[0], w[0]), std::max(r[1], w[1]) - p.x, p.z - std::min(r[2], w[2]),
                                std::max(r[3], w[3]) - p.z});
    if (!(far <= kLargestReach)) return false;
    reach = std::max(reach, far);
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minZ = std::min(minZ, p.z);
    maxZ = std::max(maxZ, p.z);
  }
  // A grid of cells twice the largest reach: two moves that may see each other stand in
  // the same or neighbouring cells. Cells are numbered in z-order, a square of 2^k by
  // 2^k of them, coarser when the movers are spread thinly.
  double size = std::max(1.0f, 2 * reach);
  uint32_t side = 1;
  for (;;) {
    const double span = std::max(double(maxX) - minX, double(maxZ) - minZ);
    const double across = std::floor(span / size) + 1;
    side = 1;
    while (side < across) side *= 2;
    if (double(side) * side <= double(4 * n + 256)) break;
    size *= 2;
  }
  const uint32_t cellCount = side * side;
  s.cellStart.assign(cellCount + 1, 0);
  for (size_t i = 0; i < n; ++i) {
    const KRVector& p = s.byRequest[i].request.mover->position;
    const uint32_t cx = std::min(side - 1, uint32_t((double(p.x) - minX) / size));
    const uint32_t cz = std::min(side - 1, uint32_t((double(p.z) - minZ) / size));
    s.byRequest[i].cell = Spread(cx) | (Spread(cz) << 1);
    ++s.cellStart[s.byRequest[i].cell + 1];
  }
  for (uint32_t c = 0; c < cellCount; ++c) s.cellStart[c + 1] += s.cellStart[c];
  // The moves in z-order of their cells, each cell's in the requests' order: the order
  // they are taken in where nothing holds them back.
  s.planned.resize(n);
  s.stack.assign(s.cellStart.begin(), s.cellStart.end() - 1);  // fill cursors
  for (size_t i = 0; i < n; ++i) s.planned[s.stack[s.byRequest[i].cell]++] = s.byRequest[i];

  // Moves that may see each other, the earlier in the requests first.
  s.edges.clear();
  s.preds.assign(n, 0);
  for (uint32_t j = 0; j < n; ++j) {
    const Planned& b = s.planned[j];
    const uint32_t cx = Compact(b.cell), cz = Compact(b.cell >> 1);
    for (uint32_t z = cz ? cz - 1 : 0; z <= std::min(side - 1, cz + 1); ++z)
      for (uint32_t x = cx ? cx - 1 : 0; x <= std::min(side - 1, cx + 1); ++x) {
        const uint32_t c = Spread(x) | (Spread(z) << 1);
        for (uint32_t i = s.cellStart[c]; i < s.cellStart[c + 1]; ++i) {
          const Planned& a = s.planned[i];
          if (a.index >= b.index) break;  // a cell's moves come in the requests' order
          if (MaySee(a, b)) {
            s.edges.push_back({i, j});
            ++s.preds[j];
          }
        }
      }
  }
  s.succStart.assign(n + 1, 0);
  for (const auto& e : s.edges) ++s.succStart[e.first + 1];
  for (size_t i = 0; i < n; ++i) s.succStart[i + 1] += s.succStart[i];
  s.succ.resize(s.edges.size());
  s.stack.assign(s.succStart.begin(), s.succStart.end() - 1);  // fill cursors
  for (const auto& e : s.edges) s.succ[s.stack[e.first]++] = e.second;
  return true;
}

// Takes the planned moves; false when one ended beyond its planned end (the moves made
// are then undone).
bool TakePlanned(Scratch& s, const MoveParams& params, bool includeRayhit, std::vector<MoveResult>& results) {
  const size_t n = s.planned.size();
  s.passed.assign(n, 0);
  s.undo.clear();
  s.stack.clear();
  constexpr size_t kAhead = 4;  // movers' records are scattered: ask for the next ones early
  auto run = [&](uint32_t k) {
    const Planned& m = s.planned[k];
    KRObject* o = m.request.mover;
    // Its position is all a move writes that another could read (with finite and sane
    // inputs a move's commit never refuses a position, which would zero the velocity).
    s.undo.push_back({o, o->position});
    MoveResult& result = results[m.index];
    result = MoveResult{};
    MoveOne(m.request, params, includeRayhit, result, s.candidates);
    const KRVector& p = o->position;
    return p.x >= m.end[0] && p.x <= m.end[1] && p.z >= m.end[2] && p.z <= m.end[3];
  };
  for (size_t k = 0; k < n; ++k) {
    if (k + kAhead < n) {
      const KRObject* next = s.planned[k + kAhead].request.mover;
      __builtin_prefetch(next);
      __builtin_prefetch(&next->dims);
    }
    if (s.preds[k] != 0) {
      s.passed[k] = 1;  // taken once the last move it waits for is made
      continue;
    }
    s.stack.push_back(static_cast<uint32_t>(k));
    while (!s.stack.empty()) {
      const uint32_t i = s.stack.back();
      s.stack.pop_back();
      if (!run(i)) {
        for (auto u = s.undo.rbegin(); u != s.undo.rend(); ++u) CommitPositionChecked(u->first, u->second, "MoveObject-undo");
        return false;
      }
      for (uint32_t e = s.succStart[i]; e < s.succStart[i + 1]; ++e) {
        const uint32_t j = s.succ[e];
        if (--s.preds[j] == 0 && s.passed[j]) s.stack.push_back(j);
      }
    }
  }
  return true;
}

}  // namespace

void MoveObjectsInBatch(const std::vector<MoveRequest>& requests, const MoveParams& params, bool includeRayhit,
                        std::vector<MoveResult>& results) {
  Scratch& s = t_scratch;
  results.resize(requests.size());
  if (requests.size() < 2 || IsMoveTraceEnabled() || !GetCurrentTable() || !PlanBatch(s, requests)) {
    ++s.stats.inOrder;
    OneAfterAnother(requests, params, includeRayhit, results);
    return;
  }
  if (TakePlanned(s, params, includeRayhit, results)) {
    ++s.stats.spatial;
    return;
  }
  ++s.stats.undone;
  OneAfterAnother(requests, params, includeRayhit, results);
}

MoveBatchStats GetMoveBatchStats() { return t_scratch.stats; }

}  // namespace drev::compat
