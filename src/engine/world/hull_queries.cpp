#include "engine/world/hull_queries.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/server/interface/kr_math.h"

namespace drev::compat {

namespace {

constexpr float kSideEpsilon = 0.001f;
// Rays at most this long look up where to start in the hull's start grid.
constexpr float kGridRayLength = 256;
// Deeper than any tree a compiler produces; keeps a damaged tree from exhausting the stack.
constexpr int kMaxDepth = 4096;

thread_local uint64_t t_pointTests = 0;
thread_local uint64_t t_raysCast = 0;

float Component(const KRVector& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }
bool IsFinitePoint(const KRVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Visits allowed for one descent: a sound tree visits each node at most once.
int VisitBudget(const CollisionBsp& hull) { return static_cast<int>(std::min<size_t>(hull.nodes.size() * 2 + 16, 1u << 30)); }

void FillSurface(const CollisionBsp& hull, int32_t node, TraceResult& r) {
  if (node < 0 || static_cast<size_t>(node) >= hull.nodes.size()) return;
  r.surfaceFlags = node < static_cast<int32_t>(hull.nodeFlags.size()) ? hull.nodeFlags[node] : 0;
  r.textureIndex = node < static_cast<int32_t>(hull.nodeTexture.size()) ? hull.nodeTexture[node] : -1;
  r.textureNames = &hull.textureNames;
  r.surfaceValid = 1;
}

// The edge planes of the node's polygon: the hull's own, or computed now for a hull
// built without them.
const BspEdgePlane* EdgesOf(const CollisionBsp& hull, int32_t node, const KRVector* poly, uint32_t count,
                            uint32_t* edgeCount) {
  if (const BspEdgePlane* e = hull.NodeEdges(node, edgeCount)) return e;
  thread_local std::vector<BspEdgePlane> scratch;
  scratch.clear();
  AppendEdgePlanes(poly, count, hull.planes[hull.nodes[node].plane].normal, scratch);
  *edgeCount = static_cast<uint32_t>(scratch.size());
  return scratch.data();
}

// How far outside a polygon's edges a point still counts as on it.
constexpr float kEdgeTolerance = 0.25f;
// The same for a ray crossing with nothing solid right behind it: only rounding.
constexpr float kStrictEdgeTolerance = 0.001f;

// p is outside when it lies more than `tolerance` behind one of the edge planes.
// A node without a polygon, or on a plane out of range, has no edge planes in a
// built hull: it holds every point.
bool ContainsWithin(const CollisionBsp& hull, int32_t node, const KRVector& p, float tolerance) {
  uint32_t edgeCount;
  const BspEdgePlane* edges = hull.NodeEdges(node, &edgeCount);
  if (!edges) {
    uint32_t count;
    const KRVector* poly = hull.NodePolygon(node, &count);
    if (!poly) return true;
    if (hull.nodes[node].plane >= hull.planes.size()) return true;
    edges = EdgesOf(hull, node, poly, count, &edgeCount);
  }
  for (uint32_t i = 0; i < edgeCount; ++i)
    if (VectorDot(edges[i].normal, p) - edges[i].distance < -tolerance) return false;
  return true;
}

// The first polygon of the canonical plane's list (in list order) other than
// `skipNode` that holds p; through the plane's grid when it has one.
int32_t FindInPlaneList(const CollisionBsp& hull, int32_t canonical, const KRVector& p, int32_t skipNode,
                        float tolerance) {
  const std::vector<int32_t>& list = hull.planePolygons[canonical];
  const int32_t gridIndex = static_cast<size_t>(canonical) < hull.planeGrid.size() ? hull.planeGrid[canonical] : -1;
  if (gridIndex >= 0 && tolerance <= kPlaneGridTolerance) {
    const PlanePolygonGrid& g = hull.planeGrids[gridIndex];
    if (std::fabs(g.plane.Distance(p)) <= kPlaneGridSlab) {
      const uint32_t *cell = nullptr, *cellEnd = nullptr;
      float fu = (Component(p, g.axisU) - g.minU) * g.cellsPerUnitU;
      float fv = (Component(p, g.axisV) - g.minV) * g.cellsPerUnitV;
      if (fu >= 0 && fv >= 0 && fu < float(g.cellsU) && fv < float(g.cellsV)) {
        size_t c = size_t(uint32_t(fu)) * g.cellsV + uint32_t(fv);
        cell = g.cellItems.data() + g.cellStart[c];
        cellEnd = g.cellItems.data() + g.cellStart[c + 1];
      }
      const uint32_t* any = g.anywhere.data();
      const uint32_t* anyEnd = any + g.anywhere.size();
      // Both lists ascend: merge them so the polygons are tried in list order.
      while (cell != cellEnd || any != anyEnd) {
        uint32_t pos;
        if (any == anyEnd || (cell != cellEnd && *cell < *any)) pos = *cell++;
        else pos = *any++;
        int32_t node = list[pos];
        if (node != skipNode && ContainsWithin(hull, node, p, tolerance)) return node;
      }
      return -1;
    }
  }
  for (int32_t node : list)
    if (node != skipNode && ContainsWithin(hull, node, p, tolerance)) return node;
  return -1;
}

int32_t FindPlanePolygonWithin(const CollisionBsp& hull, uint32_t plane, const KRVector& p, int32_t skipNode,
                               float tolerance) {
  if (plane >= hull.canonicalPlane.size()) return -1;
  int32_t canonical = hull.canonicalPlane[plane];
  if (canonical < 0 || static_cast<size_t>(canonical) >= hull.planePolygons.size()) return -1;
  int32_t found = FindInPlaneList(hull, canonical, p, skipNode, tolerance);
  if (found >= 0) return found;
  int32_t opposite = hull.oppositePlane[canonical];
  if (opposite >= 0 && static_cast<size_t>(opposite) < hull.planePolygons.size())
    return FindInPlaneList(hull, opposite, p, skipNode, tolerance);
  return -1;
}

// Where a walk over the hull's walk records starts for this volume: the start grid's
// cell (which holds positions) or the root.
int32_t HullStartPosition(const CollisionBsp& hull, const KRVector& a, const KRVector& b, const KRVector& half) {
  const size_t cell = HullStartCell(hull, a, b, half);
  if (cell == kNoStartCell) return hull.WalkPositionOf(hull.root);
  const int32_t first = hull.startGrid.cells[cell];
  return hull.startGrid.positions ? first : hull.WalkPositionOf(first);
}

// ---- Rays through the tree ------------------------------------------------

struct RayHit {
  float t = 0;
  KRVector normal;
  float distance = 0;
  int32_t node = -1;
  int32_t surfaceNode = -1;
  bool planar = false;
  bool verified = false;
};

struct RayTrace {
  const CollisionBsp& hull;
  KRVector start;
  KRVector dir;
  int budget;
  // The walk's view of the hull, read once.
  const BspNode* nodes = hull.nodes.data();
  const bool planeCopies = hull.Prepared();
  size_t nodeCount = hull.nodes.size();
  size_t planeCount = hull.planes.size();
  const bool hasRuns = hull.frontRunLength.size() == nodeCount && hull.frontRunExit.size() == nodeCount;
  const uint32_t* runLength = hasRuns ? hull.frontRunLength.data() : nullptr;
  const int32_t* runExit = hasRuns ? hull.frontRunExit.data() : nullptr;
  // The walk records, laid out by place in the tree, when the hull has them.
  const BspWalkNode* walk = planeCopies && hasRuns ? hull.WalkNodes() : nullptr;
  // Planes along an axis take the short distance (the caller's points are finite).
  bool axial = false;

  // A leaf (or a child out of range) rather than a node.
  template <bool kRecords>
  bool Leaf(int32_t node) const {
    if constexpr (kRecords) return node < 0;
    else return static_cast<uint32_t>(node) >= nodeCount;
  }
  const BspPlane& PlaneAt(int32_t node) const { return planeCopies ? nodes[node].planeCopy : hull.planes[nodes[node].plane]; }

  // This node, or another node on its plane, whose polygon holds p.
  int32_t FindPolygonAt(int32_t node, const KRVector& p, float tolerance) const {
    uint32_t count;
    if (hull.NodePolygon(node, &count) && ContainsWithin(hull, node, p, tolerance)) return node;
    return FindPlanePolygonWithin(hull, hull.nodes[node].plane, p, node, tolerance);
  }

  // Fills `hit` as a hit on this node's plane, on the surface of `surfaceNode`.
  void OnPlane(int32_t node, int32_t surfaceNode, const BspPlane& pl, bool fromBack, RayHit& hit) const {
    hit.planar = true;
    hit.verified = true;
    hit.surfaceNode = surfaceNode;
    hit.node = node;
    hit.normal = fromBack ? pl.normal * -1.0f : pl.normal;
    hit.distance = fromBack ? -pl.distance : pl.distance;
  }

  // p0 and p1 are the points at t0 and t1 (start + dir·t), carried down so that a
  // descent through nodes the ray does not cross computes no point twice.
  // Over the hull's walk records (`walk`, positions for nodes) or its nodes as stored:
  // the same nodes in the same order either way.
  template <bool kRecords>
  bool Trace(int32_t node, float t0, float t1, const KRVector& p0In, const KRVector& p1In, int depth, RayHit& hit) {
    const KRVector p0 = p0In, p1 = p1In;
    const float e0[3] = {p0.x, p0.y, p0.z}, e1[3] = {p1.x, p1.y, p1.z};
    int left = budget;  // written back before anything else reads it
    for (;; ++depth) {
      if (Leaf<kRecords>(node)) {
        budget = left;
        if (node != kBspSolid) return false;  // an empty leaf, or a child out of range
        hit = RayHit();
        hit.t = t0;
        return true;
      }
      if (--left < 0 || depth > kMaxDepth) {
        budget = left;
        return false;
      }
      int32_t frontChild, backChild;
      uint32_t axis;
      const BspPlane* plane = nullptr;  // for a record: read only where the plane is not along an axis
      float s0 = 0.0f, s1 = 0.0f;  // every branch below sets both (GCC cannot tell)
      if constexpr (kRecords) {
        const BspWalkNode& n = walk[node];
        if (n.front & kBspWalkBadPlane) {
          budget = left;
          return false;
        }
        frontChild = BspWalkChild(n.front & kBspWalkChild);
        backChild = BspWalkChild(n.back);
        axis = (n.front >> kBspWalkAxisShift) & 3;
        if (axial && axis < 3) {
          s0 = n.k * e0[axis] - n.distance;
          s1 = n.k * e1[axis] - n.distance;
        } else {
          plane = &hull.walkPlanes[node];
        }
      } else {
        const BspNode& n = nodes[node];
        if (n.plane >= planeCount) {
          budget = left;
          return false;
        }
        frontChild = n.front, backChild = n.back, axis = n.axis;
        plane = planeCopies ? &n.planeCopy : &hull.planes[n.plane];
        if (axial && axis < 3) {
          const BspPlane& pl = *plane;
          const float k = axis == 0 ? pl.normal.x : (axis == 1 ? pl.normal.y : pl.normal.z);
          s0 = k * e0[axis] - pl.distance;
          s1 = k * e1[axis] - pl.distance;
          plane = nullptr;
        }
      }
      if (plane) {
        s0 = plane->Distance(p0);
        s1 = plane->Distance(p1);
      }
      bool f0 = s0 >= -kSideEpsilon, f1 = s1 >= -kSideEpsilon;
      if (f0 == f1) {
        // The run's nodes share this plane: each would send the walk to its front
        // child again, one visit and one level each. Chosen without a branch on the
        // side, which is as good as random from node to node.
        uint32_t run;
        if constexpr (kRecords) run = (f0 & ((walk[node].front & kBspWalkFrontRun) != 0)) ? hull.walkRuns[node].length : 0;
        else run = (f0 & (runLength != nullptr)) ? runLength[node] : 0;
        if (run) {
          left -= static_cast<int>(run);
          if (left < 0 || depth + static_cast<int>(run) > kMaxDepth) {
            budget = left;
            return false;
          }
          depth += static_cast<int>(run);
          if constexpr (kRecords) node = BspWalkChild(hull.walkRuns[node].exit);
          else node = runExit[node];
          continue;
        }
        node = f0 ? frontChild : backChild;
        continue;
      }
      budget = left;
      float tm = t0 + (t1 - t0) * s0 / (s0 - s1);
      tm = std::clamp(tm, t0, t1);
      const KRVector pm = start + dir * tm;
      // What follows asks about the node's polygon and plane by its index.
      int32_t id = node;
      if constexpr (kRecords) id = hull.walkNode[node];
      // The node's plane, read only for a hit on it (the walk's records keep it by node, the
      // hull by polygon index).
      const int32_t planeAt = kRecords ? node : id;
      auto pl = [this, plane, planeAt]() -> const BspPlane& {
        if (plane) return *plane;
        if constexpr (kRecords) return hull.walkPlanes[planeAt];
        else return PlaneAt(planeAt);
      };
      int32_t nearChild = f0 ? frontChild : backChild, farChild = f0 ? backChild : frontChild;
      // Leaves are answered here rather than in a call of their own.
      if (Leaf<kRecords>(nearChild)) {
        if (nearChild == kBspSolid) {
          hit = RayHit();
          hit.t = t0;
          return true;
        }
      } else if (Trace<kRecords>(nearChild, t0, tm, p0, pm, depth + 1, hit)) {
        return true;
      }
      // Crossing a polygon from front to back is a hit whatever lies behind it (a
      // sheet has empty space there). Only a crossing inside a polygon counts here:
      // one in the tolerance band outside its edges would stop rays that pass beside
      // a corner, so it counts below, and only with solid right behind it.
      uint32_t count;
      if (f0 && hull.NodePolygon(id, &count)) {
        int32_t found = FindPolygonAt(id, pm, kStrictEdgeTolerance);
        if (found >= 0) {
          hit = RayHit();
          hit.t = tm;
          OnPlane(id, found, pl(), false, hit);
          return true;
        }
      }
      if (Leaf<kRecords>(farChild)) {
        if (farChild != kBspSolid) return false;
        hit = RayHit();
        hit.t = tm;
      } else if (!Trace<kRecords>(farChild, tm, t1, pm, p1, depth + 1, hit)) {
        return false;
      }
      if (hit.t > tm + 0.05f) return true;
      // Solid right behind the plane: the hit is on this plane when a polygon of it
      // holds the point.
      hit.planar = true;
      if (hit.verified) return true;
      int32_t found = FindPolygonAt(id, start + dir * hit.t, kEdgeTolerance);
      if (found < 0) return true;
      OnPlane(id, found, pl(), !f0, hit);
      return true;
    }
  }
};

// ---- Box sweeps -------------------------------------------------------------

constexpr float kUnmeasurable = 2e30f;
constexpr float kNoOverlap = -1e30f;

struct BoxSweep {
  const CollisionBsp& hull;
  KRVector from, to, delta, half;
  float window = 1;
  bool worldModel = false;
  int budget = 0;
  const bool prepared = hull.Prepared() && hull.frontRunLength.size() == hull.nodes.size() &&
                        hull.frontRunExit.size() == hull.nodes.size();
  // The nodes' contact records: one cache line for what the contact test reads of a
  // node. Each use keeps the test of the table it stands for (a hull stripped of its
  // bounds or edge planes answers as without them).
  const BspNodeContact* contacts = hull.nodeContact.size() == hull.nodes.size() ? hull.nodeContact.data() : nullptr;
  // The walk records, laid out by place in the tree, when the hull has them.
  const BspWalkNode* walk = prepared ? hull.WalkNodes() : nullptr;
  // Planes along an axis take the short distance and radius (set when the ends and
  // extents are finite): the products of the zero components add nothing.
  bool axial = false;
  float fromAxes[3] = {}, toAxes[3] = {}, halfAxes[3] = {};
  // Best contact so far.
  float best = 2;
  float bestSide = 1;
  bool bestStartSolid = false;
  int32_t bestNode = -1;
  // The start's run and where the walk goes on beyond it, for a box in the start's cell
  // (exitFrom kBspEmpty: none).
  int32_t exitFrom = kBspEmpty, exitTo = kBspEmpty;
  // The caller's record of the start, brought up to this sweep (null: none).
  BoxSweepStart* kept = nullptr;

  // The box swept over the whole segment, per axis: every window's box lies within it
  // (At is monotone in t), so a polygon whose bounds keep clear of it by more than the
  // side tolerance and the rounding of Separated's subtraction is separated in every
  // window, and its node needs no contact test.
  bool sweptKnown = false;
  float sweptLo[3] = {}, sweptHi[3] = {};

  void MeasureSweep() {
    if (!IsFinitePoint(from) || !IsFinitePoint(delta) || !IsFinitePoint(half) || hull.nodeBounds.size() != hull.nodes.size())
      return;
    const KRVector end = At(1);
    const float a[3] = {from.x, from.y, from.z}, b[3] = {end.x, end.y, end.z}, h[3] = {half.x, half.y, half.z};
    for (int k = 0; k < 3; ++k) {
      sweptLo[k] = std::min(a[k], b[k]) - h[k];
      sweptHi[k] = std::max(a[k], b[k]) + h[k];
    }
    sweptKnown = IsFinite3(sweptLo) && IsFinite3(sweptHi);
  }
  static bool IsFinite3(const float v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

  bool ClearOfSweep(int32_t node) const {
    if (!sweptKnown) return false;
    const BspPolygonBounds& b = contacts ? contacts[node].bounds : hull.nodeBounds[static_cast<size_t>(node)];
    if (!(b.min[0] <= b.max[0])) return false;  // no polygon: never separated
    for (int k = 0; k < 3; ++k) {
      const double below = double(sweptLo[k]) - double(b.max[k]), above = double(b.min[k]) - double(sweptHi[k]);
      const double slack = 2.0 * kSideEpsilon + 1e-6 * (std::fabs(double(sweptLo[k])) + std::fabs(double(b.max[k])) +
                                                        std::fabs(double(b.min[k])) + std::fabs(double(sweptHi[k])));
      if (below > slack || above > slack) return true;
    }
    return false;
  }

  KRVector At(float t) const { return from + delta * t; }
  // The node's polygon, as NodePolygon gives it.
  const KRVector* Polygon(int32_t node, uint32_t* count) const {
    if (!contacts) return hull.NodePolygon(node, count);
    const BspNodeContact& c = contacts[node];
    if (c.vertexCount == 0) return nullptr;
    *count = c.vertexCount;
    return hull.vertices.data() + c.firstVertex;
  }
  // The node's edge planes, as EdgesOf gives them.
  const BspEdgePlane* Edges(int32_t node, const KRVector* poly, uint32_t count, uint32_t* edgeCount) const {
    if (!contacts || !hull.Prepared()) return EdgesOf(hull, node, poly, count, edgeCount);
    *edgeCount = contacts[node].edgeCount;
    return hull.edgePlanes.data() + contacts[node].firstEdge;
  }
  float Radius(const BspPlane& pl) const {
    return std::fabs(pl.normal.x) * half.x + std::fabs(pl.normal.y) * half.y + std::fabs(pl.normal.z) * half.z;
  }

  // True when the box swept over [ta, tb] cannot touch the node's polygon.
  bool Separated(int32_t node, float ta, float tb) const {
    uint32_t count;
    const KRVector* poly = Polygon(node, &count);
    if (!poly) return false;
    KRVector ca = At(ta), cb = At(tb);
    const BspPolygonBounds* bounds = hull.NodeBounds(node);
    if (bounds && contacts) bounds = &contacts[node].bounds;
    for (int axis = 0; axis < 3; ++axis) {
      float pmin = 1e30f, pmax = -1e30f;
      if (bounds) {
        pmin = bounds->min[axis];
        pmax = bounds->max[axis];
      } else {
        for (uint32_t i = 0; i < count; ++i) {
          float v = Component(poly[i], axis);
          pmin = std::min(pmin, v);
          pmax = std::max(pmax, v);
        }
      }
      float h = Component(half, axis);
      float bmin = std::min(Component(ca, axis), Component(cb, axis)) - h;
      float bmax = std::max(Component(ca, axis), Component(cb, axis)) + h;
      if (std::min(pmax, bmax) - std::max(pmin, bmin) < -kSideEpsilon) return true;
    }
    uint32_t edgeCount;
    const BspEdgePlane* edges = Edges(node, poly, count, &edgeCount);
    for (uint32_t i = 0; i < edgeCount; ++i) {
      const KRVector& en = edges[i].normal;
      float ed = edges[i].distance;
      float u = std::fabs(en.x) * half.x + std::fabs(en.y) * half.y + std::fabs(en.z) * half.z;
      if (VectorDot(en, ca) - ed + u < kSideEpsilon && VectorDot(en, cb) - ed + u < kSideEpsilon) return true;
    }
    return false;
  }

  // How far the box's leading face has passed the polygon's plane at time t
  // (negative: the gap), over the part of the polygon under the box.
  float Penetration(int32_t node, float t, float side) const {
    uint32_t count;
    const KRVector* poly = Polygon(node, &count);
    if (!poly || count > 56) return kUnmeasurable;
    const BspPlane& pl = contacts ? contacts[node].plane : hull.planes[hull.nodes[node].plane];
    float an[3] = {std::fabs(pl.normal.x), std::fabs(pl.normal.y), std::fabs(pl.normal.z)};
    int k = 0;
    if (an[1] > an[k]) k = 1;
    if (an[2] > an[k]) k = 2;
    if (an[k] < 1e-6f) return kUnmeasurable;
    int a1 = k == 0 ? 1 : 0, a2 = k == 2 ? 1 : 2;
    KRVector c = At(t);
    float lo1 = Component(c, a1) - Component(half, a1) - kSideEpsilon;
    float hi1 = Component(c, a1) + Component(half, a1) + kSideEpsilon;
    float lo2 = Component(c, a2) - Component(half, a2) - kSideEpsilon;
    float hi2 = Component(c, a2) + Component(half, a2) + kSideEpsilon;
    float bufA[64][2], bufB[64][2];
    int n = 0;
    for (uint32_t i = 0; i < count; ++i) {
      bufA[n][0] = Component(poly[i], a1);
      bufA[n][1] = Component(poly[i], a2);
      ++n;
    }
    float (*in)[2] = bufA;
    float (*out)[2] = bufB;
    // Clip against x >= lo1, x <= hi1, y >= lo2, y <= hi2.
    for (int edge = 0; edge < 4 && n > 0; ++edge) {
      int axis = edge / 2;
      float bound = edge == 0 ? lo1 : edge == 1 ? hi1 : edge == 2 ? lo2 : hi2;
      float sign = (edge % 2 == 0) ? 1.0f : -1.0f;
      int m = 0;
      for (int i = 0; i < n && m < 63; ++i) {
        const float* p = in[i];
        const float* q = in[(i + 1) % n];
        float dp = (p[axis] - bound) * sign, dq = (q[axis] - bound) * sign;
        if (dp >= 0) {
          out[m][0] = p[0];
          out[m][1] = p[1];
          ++m;
        }
        if ((dp >= 0) != (dq >= 0) && m < 63) {
          float f = dp / (dp - dq);
          out[m][0] = p[0] + (q[0] - p[0]) * f;
          out[m][1] = p[1] + (q[1] - p[1]) * f;
          ++m;
        }
      }
      std::swap(in, out);
      n = m;
    }
    if (n == 0) return kNoOverlap;
    float nk = Component(pl.normal, k);
    float sigma = side * (nk < 0 ? -1.0f : 1.0f);
    float lead = Component(c, k) - sigma * Component(half, k);
    float n1 = Component(pl.normal, a1), n2 = Component(pl.normal, a2);
    float best = -1e30f;
    for (int i = 0; i < n; ++i) {
      float pk = (pl.distance - n1 * in[i][0] - n2 * in[i][1]) / nk;
      best = std::max(best, an[k] * sigma * (pk - lead));
    }
    return best;
  }

  void Offer(float t, float side, bool startSolid, int32_t node) {
    if (t < best) {
      best = t;
      bestSide = side;
      bestStartSolid = startSolid;
      bestNode = node;
    }
  }

  // Tests the node's polygon for contact, given the node's plane, the signed distances
  // of both ends and the box's projected radius. False when the box (or point) cannot
  // reach the plane at all, so that no node on the same plane can be touched either.
  bool Contact(int32_t node, float d0, float d1, float u) {
    if (worldModel) {
      if (!(d0 > 0 && d1 <= 0)) return false;
      float t = d0 / (d0 - d1);
      if (t < best && PolygonContainsPoint(hull, node, At(t))) Offer(t, 1, false, node);
      return true;
    }
    bool front0 = d0 - u > -kSideEpsilon, front1 = d1 - u > -kSideEpsilon;
    bool back0 = d0 + u < kSideEpsilon, back1 = d1 + u < kSideEpsilon;
    if ((front0 && front1) || (back0 && back1)) return false;
    if (!ClearOfSweep(node)) ContactStraddling(node, d0, d1, u, front0, back0);
    return true;
  }

  void ContactStraddling(int32_t node, float d0, float d1, float u, bool front0, bool back0) {
    // The polygon and its edge planes are read next: ask for both lines together.
    if (contacts && contacts[node].vertexCount) {
      __builtin_prefetch(hull.vertices.data() + contacts[node].firstVertex);
      if (contacts[node].edgeCount && hull.Prepared()) __builtin_prefetch(hull.edgePlanes.data() + contacts[node].firstEdge);
    }
    float b, side;
    float touch = 0;  // when the box face reaches the plane
    bool straddle = false;
    if (front0) {
      float e0 = d0 - u, e1 = d1 - u;
      b = std::fabs(e0 - e1) <= 1e-12f ? 0.0f : std::clamp((e0 - 0.1f) / (e0 - e1), 0.0f, 1.0f);
      touch = std::fabs(e0 - e1) <= 1e-12f ? 0.0f : e0 / (e0 - e1);
      side = 1;
    } else if (back0) {
      float f0 = d0 + u, f1 = d1 + u;
      b = std::fabs(f0 - f1) <= 1e-12f ? 0.0f : std::clamp((f0 + 0.1f) / (f0 - f1), 0.0f, 1.0f);
      touch = std::fabs(f0 - f1) <= 1e-12f ? 0.0f : f0 / (f0 - f1);
      side = -1;
    } else {
      float sigma = d0 >= 0 ? 1.0f : -1.0f;
      if (!((d1 - d0) * sigma < -kSideEpsilon)) return;
      if (!(0.0f < best)) return;
      if (Separated(node, 0, 0)) return;
      b = 0;
      side = sigma;
      straddle = true;
    }
    if (!(b < best)) return;
    // The window reaches at least to where the box meets the plane: a box closing a
    // 0.1 gap over more than the window's travel (a long move almost parallel to a
    // wall) would otherwise be judged separated and pass into the wall.
    float end = std::min(std::max(b + window, touch), 1.0f);
    if (!straddle && Separated(node, b, end)) return;
    bool startSolid = straddle;
    float pb = Penetration(node, b, side);
    if (pb >= 1e30f) {
      Offer(b, side, startSolid, node);
      return;
    }
    startSolid = pb > 0.1f;
    // The window starts where the gap is 0.1; rounding must not turn that into a miss.
    if (pb >= -0.1f - kSideEpsilon) {
      Offer(b, side, startSolid, node);
      return;
    }
    float len = end - b;
    float prev = pb, prevT = b;
    for (int k = 1; k <= 4; ++k) {
      float tk = b + len * k / 4.0f;
      float pk = Penetration(node, tk, side);
      if (pk >= 1e30f) {
        Offer(b, side, startSolid, node);
        return;
      }
      if (pk > -0.1f) {
        float t;
        if (prev > -1e29f && prev < -0.1f) {
          t = prevT + (tk - prevT) * (-0.1f - prev) / (pk - prev);
        } else {
          float lo = prevT, hi = tk;
          for (int i = 0; i < 8; ++i) {
            float mid = 0.5f * (lo + hi);
            if (Penetration(node, mid, side) > -0.1f) hi = mid;
            else lo = mid;
          }
          t = hi;
        }
        Offer(std::min(t, end), side, startSolid, node);
        return;
      }
      prev = pk;
      prevT = tk;
    }
  }

  // The walk over the hull's walk records (`walk`, positions for nodes) or over its
  // nodes as stored: the same nodes in the same order either way.
  template <bool kRecords>
  void Walk(int32_t node, int depth) {
    for (;; ++depth) {
      if constexpr (kRecords) {
        if (node < 0) return;  // a leaf: children out of range are leaves in the records
      } else {
        if (node < 0 || static_cast<size_t>(node) >= hull.nodes.size()) return;
      }
      if (--budget < 0 || depth > kMaxDepth) return;
      int32_t frontChild, backChild;
      uint32_t axis;
      bool frontRun;
      float u = 0.0f, d0 = 0.0f, d1 = 0.0f;  // set on every path that reads them (GCC cannot tell)
      const BspPlane* plane = nullptr;  // for a record: read only where the plane is not along an axis
      if constexpr (kRecords) {
        const BspWalkNode& n = walk[node];
        if (n.front & kBspWalkBadPlane) return;
        frontChild = BspWalkChild(n.front & kBspWalkChild);
        backChild = BspWalkChild(n.back);
        axis = (n.front >> kBspWalkAxisShift) & 3;
        frontRun = (n.front & kBspWalkFrontRun) != 0;
        if (axial && axis < 3) {
          u = std::fabs(n.k) * halfAxes[axis];
          d0 = n.k * fromAxes[axis] - n.distance;
          d1 = n.k * toAxes[axis] - n.distance;
        } else {
          plane = &hull.walkPlanes[node];
        }
      } else {
        const BspNode& n = hull.nodes[node];
        if (n.plane >= hull.planes.size()) return;
        frontChild = n.front, backChild = n.back, axis = n.axis, frontRun = n.frontRun != 0;
        plane = prepared ? &n.planeCopy : &hull.planes[n.plane];
        if (axial && axis < 3) {
          const BspPlane& pl = *plane;
          const float k = axis == 0 ? pl.normal.x : (axis == 1 ? pl.normal.y : pl.normal.z);
          u = std::fabs(k) * halfAxes[axis];
          d0 = k * fromAxes[axis] - pl.distance;
          d1 = k * toAxes[axis] - pl.distance;
          plane = nullptr;
        }
      }
      if (plane) {
        u = Radius(*plane);
        d0 = plane->Distance(from);
        d1 = plane->Distance(to);
      }
      // Both ends' sides, without a branch per comparison: which way the walk goes is
      // as good as random from node to node.
      const bool front = (d0 - u > -kSideEpsilon) & (d1 - u > -kSideEpsilon);
      const bool back = (d0 + u <= -kSideEpsilon) & (d1 + u <= -kSideEpsilon);
      // Contact finds nothing to test where the box stays on one side of the plane
      // (in front, or behind it to within the side tolerance); a point sweep against a
      // model asks on every node.
      const bool clear = front | ((d0 + u < kSideEpsilon) & (d1 + u < kSideEpsilon));
      if constexpr (kRecords) {
        // A long run of coplanar nodes that the box straddles: the sieve picks the nodes
        // to test, and the head's back child is left to this loop.
        if (!(front | back) & frontRun & !worldModel) {
          const BspWalkRunSieve& r = hull.walkRunSieves[node];
          if (r.sieve != 0 && TakeSievedRun(node, r, depth, d0, d1, u, clear)) {
            node = backChild;
            continue;
          }
        }
      }
      bool reached = false;
      if (worldModel || !clear) {
        int32_t id = node;
        if constexpr (kRecords) id = hull.walkNode[node];
        reached = Contact(id, d0, d1, u);
      }
      if (front | back) {
        // A run of front children on this plane: none of them can be touched either,
        // and each would send the walk on to its front child.
        if (front & !reached & prepared & frontRun) {
          uint32_t run;
          int32_t exit;
          if constexpr (kRecords) {
            const BspWalkRun& r = hull.walkRuns[node];
            run = r.length;
            exit = BspWalkChild(r.exit);
          } else {
            run = hull.frontRunLength[node], exit = hull.frontRunExit[node];
          }
          budget -= static_cast<int>(run);
          if (budget < 0 || depth + static_cast<int>(run) > kMaxDepth) return;
          depth += static_cast<int>(run);
          node = exit;
          continue;
        }
        node = front ? frontChild : backChild;
      } else {
        Walk<kRecords>(frontChild, depth + 1);
        node = backChild;
      }
    }
  }

  // The walk through a run of coplanar nodes from the record `pos` (whose run is `r`), for
  // a box that straddles their plane (or lies behind it within the side tolerance,
  // `clear`): what the plain walk does there, but the contact test only of the nodes the
  // sieve does not find clear of the swept box (the others' tests find nothing). Then the
  // run's exit (for the walk's first record, from where its cell's one-way decisions
  // take it, which the plain walk would pass without a test) and its nodes' back
  // children, last to first, but for the first node's, which the caller walks. False,
  // having done nothing, where the sieve cannot answer
  // (the visit budget or depth would run out within the run, a swept box beyond the
  // sieve's reach or not measured).
  bool TakeSievedRun(int32_t pos, const BspWalkRunSieve& r, int depth, float d0, float d1, float u, bool clear) {
    const BspRunSieve& s = hull.runSieves[r.sieve - 1];
    const int rest = static_cast<int>(s.count - 1 - r.offset);  // the run's nodes after this one
    if (budget < rest || depth + rest > kMaxDepth) return false;
    int32_t c0[2] = {0, 0}, c1[2] = {-1, -1};
    if (!clear) {
      if (!sweptKnown) return false;
      for (int side = 0; side < 2; ++side) {
        const float a = sweptLo[s.axis[side]], b = sweptHi[s.axis[side]];
        if (!(std::fabs(a) <= s.reach && std::fabs(b) <= s.reach)) return false;
        c0[side] = SieveCell(s, side, a);
        c1[side] = SieveCell(s, side, b);
      }
    }
    budget -= rest;
    const bool fromStart = pos == exitFrom;
    if (!clear) {
      const uint64_t* masks = hull.runSieveMasks.data() + s.firstMask;
      const int32_t* nodes = hull.runSieveNodes.data() + s.firstNode;
      const size_t across = static_cast<size_t>(s.cells[1]);
      if (kept && s.words == 1) {
        // The marks of the cells this mover's last sweep covered of this run are kept
        // with its start (cells are below 64 on each axis; a sieve's marks never change
        // while the hull's serial stays).
        BoxSweepStart::SievePicks& p = kept->picks[fromStart ? 0 : 1];
        const uint8_t cells[4] = {static_cast<uint8_t>(c0[0]), static_cast<uint8_t>(c0[1]),
                                  static_cast<uint8_t>(c1[0]), static_cast<uint8_t>(c1[1])};
        if (p.run != pos || std::memcmp(cells, p.cells, sizeof cells) != 0) {
          uint64_t m = 0;
          for (int32_t a = c0[0]; a <= c1[0]; ++a)
            for (int32_t c = c0[1]; c <= c1[1]; ++c) m |= masks[size_t(a) * across + size_t(c)];
          p.run = pos;
          std::memcpy(p.cells, cells, sizeof cells);
          p.marks = m;
        }
        for (uint64_t m = p.marks & (~uint64_t{0} << r.offset); m; m &= m - 1)
          Contact(nodes[static_cast<uint32_t>(__builtin_ctzll(m))], d0, d1, u);
      } else {
        for (uint32_t w = r.offset / 64; w < s.words; ++w) {
          uint64_t m = 0;
          for (int32_t a = c0[0]; a <= c1[0]; ++a)
            for (int32_t c = c0[1]; c <= c1[1]; ++c) m |= masks[(size_t(a) * across + size_t(c)) * s.words + w];
          if (w == r.offset / 64) m &= ~uint64_t{0} << (r.offset % 64);
          for (; m; m &= m - 1) Contact(nodes[w * 64 + static_cast<uint32_t>(__builtin_ctzll(m))], d0, d1, u);
        }
      }
    }
    int32_t exit = BspWalkChild(hull.walkRuns[static_cast<size_t>(pos)].exit);
    if (fromStart) {
      exit = exitTo;
      exitFrom = kBspEmpty;
    }
    Walk<true>(exit, depth + rest + 1);
    const BspRunSieveBack* backs = hull.runSieveBacks.data() + s.firstBack;
    for (uint32_t i = s.backCount; i-- > 0 && backs[i].index > r.offset;)
      Walk<true>(backs[i].child, depth + static_cast<int>(backs[i].index - r.offset) + 1);
    return true;
  }

  // The walk's first node for a box sweep, through the caller's record of its last one.
  // A position in the walk records when the walk takes them.
  int32_t StartNode(BoxSweepStart* start) {
    auto mapped = [this](int32_t node) { return walk ? hull.WalkPositionOf(node) : node; };
    const size_t cell = HullStartCell(hull, from, to, half);
    if (cell == kNoStartCell) return mapped(hull.root);
    if (!start || hull.serial == 0) {
      if (walk) return HullStartPosition(hull, from, to, half);
      const int32_t first = hull.startGrid.cells[cell];
      return hull.startGrid.positions && first >= 0 ? hull.walkNode[first] : first;
    }
    if (start->hull != &hull || start->serial != hull.serial || start->cell != cell) {
      start->hull = &hull;
      start->serial = hull.serial;
      start->cell = cell;
      start->exitKnown = false;
      start->picks[0].run = start->picks[1].run = kBspEmpty;
      const int32_t first = hull.startGrid.cells[cell];
      if (hull.startGrid.positions) {
        start->position = first;
        start->node = first >= 0 ? hull.walkNode[first] : first;
      } else {
        start->node = first;
        start->position = hull.WalkPositionOf(first);
      }
    }
    if (!walk) return start->node;
    kept = start;
    // A box that straddles the plane of the start's run walks its exit next: from there on
    // the cell decides one way as far as it did from the root.
    const int32_t first = start->position;
    if (first >= 0 && hull.walkRunSieves[first].sieve != 0) {
      if (!start->exitKnown) {
        const int32_t exit = BspWalkChild(hull.walkRuns[first].exit);
        start->exit = HullCellDescent(hull, cell, exit);
        start->exitKnown = true;
      }
      exitFrom = first;
      exitTo = start->exit;
    }
    return first;
  }

  bool Run(TraceResult& result, BoxSweepStart* start = nullptr) {
    result = TraceResult();
    if (hull.root == kBspEmpty || (!hull.polygonForm && hull.nodes.empty() && hull.root != kBspSolid)) return false;
    if (hull.root == kBspSolid) {
      result.startSolid = worldModel ? 0 : 1;
      result.normal = {0, 1, 0};
      return true;
    }
    float length = VectorMagnitude(delta);
    window = length > 32 ? 32 / length : 1;
    budget = VisitBudget(hull);
    if (!worldModel) MeasureSweep();
    if (hull.polygonForm) {
      for (size_t i = 0; i < hull.nodes.size(); ++i)
        if (hull.nodes[i].plane < hull.planes.size()) {
          const BspPlane& pl = hull.PlaneOf(static_cast<int32_t>(i));
          Contact(static_cast<int32_t>(i), pl.Distance(from), pl.Distance(to), Radius(pl));
        }
    } else {
      axial = prepared && IsFinitePoint(from) && IsFinitePoint(to) && IsFinitePoint(half);
      fromAxes[0] = from.x, fromAxes[1] = from.y, fromAxes[2] = from.z;
      toAxes[0] = to.x, toAxes[1] = to.y, toAxes[2] = to.z;
      halfAxes[0] = half.x, halfAxes[1] = half.y, halfAxes[2] = half.z;
      // Point sweeps on models are not started below the root: they test contact on
      // nodes that send them one way.
      const int32_t first = worldModel ? (walk ? hull.WalkPositionOf(hull.root) : hull.root) : StartNode(start);
      if (walk) Walk<true>(first, 0);
      else Walk<false>(first, 0);
    }
    if (bestNode < 0 || best > 1) return false;
    const BspPlane& pl = contacts ? contacts[bestNode].plane : hull.planes[hull.nodes[bestNode].plane];
    result.fraction = best;
    result.node = bestNode;
    result.normal = pl.normal * bestSide;
    result.distance = pl.distance * bestSide;
    result.startSolid = bestStartSolid ? 1 : 0;
    result.point = At(best);
    if (contacts) {  // as FillSurface, from the record
      result.surfaceFlags = static_cast<size_t>(bestNode) < hull.nodeFlags.size() ? contacts[bestNode].surfaceFlags : 0;
      result.textureIndex = static_cast<size_t>(bestNode) < hull.nodeTexture.size() ? contacts[bestNode].texture : -1;
      result.textureNames = &hull.textureNames;
      result.surfaceValid = 1;
    } else {
      FillSurface(hull, bestNode, result);
    }
    return true;
  }
};

}  // namespace

int32_t BspPointContents(const KRVector& p, const CollisionBsp& hull) {
  int32_t node = hull.root;
  size_t steps = 0;
  while (node >= 0) {
    if (static_cast<size_t>(node) >= hull.nodes.size() || ++steps > hull.nodes.size()) return kBspEmpty;
    const BspNode& n = hull.nodes[node];
    if (n.plane >= hull.planes.size()) return kBspEmpty;
    node = hull.planes[n.plane].Distance(p) >= -kSideEpsilon ? n.front : n.back;
  }
  return node == kBspSolid ? kBspSolid : kBspEmpty;
}

bool PolygonContainsPoint(const CollisionBsp& hull, int32_t node, const KRVector& p) {
  return ContainsWithin(hull, node, p, kEdgeTolerance);
}

int32_t FindPlanePolygon(const CollisionBsp& hull, uint32_t plane, const KRVector& p, int32_t skipNode) {
  return FindPlanePolygonWithin(hull, plane, p, skipNode, kEdgeTolerance);
}

bool BspIntersectSegment(const KRVector& from, const KRVector& to, const CollisionBsp& hull, TraceResult& result) {
  result = TraceResult();
  if (hull.root == kBspSolid) {
    result.point = from;
    result.normal = {0, 1, 0};
    return true;
  }
  if (hull.root < 0 || hull.nodes.empty()) return false;
  KRVector delta = to - from;
  float length = VectorMagnitude(delta);
  if (!(length >= 1e-10f)) {
    if (BspPointContents(from, hull) != kBspSolid) return false;
    result.point = from;
    return true;
  }
  KRVector dir = delta * (1.0f / length);
  float sum = 0;
  for (int attempt = 0; attempt < 16; ++attempt) {
    if (sum >= length) return false;
    RayTrace trace{hull, from + dir * sum, dir, VisitBudget(hull)};
    RayHit hit;
    const float span = length - sum;
    const KRVector p0 = trace.start + dir * 0.0f, p1 = trace.start + dir * span;
    // Every point of the walk lies between finite ends.
    trace.axial = trace.planeCopies && IsFinitePoint(p0) && IsFinitePoint(p1);
    // Long rays start at the root: the grid could only start them a few nodes down.
    const bool grid = span <= kGridRayLength;
    if (hull.polygonForm) {
      // No tree joins the polygons: each node (its children both empty) is traced on its
      // own, as the box sweep tests every node, and the nearest crossing wins.
      bool any = false;
      for (size_t i = 0; i < hull.nodes.size(); ++i) {
        RayHit candidate;
        if (!trace.Trace<false>(static_cast<int32_t>(i), 0, span, p0, p1, 0, candidate)) continue;
        if (!any || candidate.t < hit.t) hit = candidate;
        any = true;
      }
      if (!any) return false;
    } else if (trace.walk) {
      const int32_t first = grid ? HullStartPosition(hull, p0, p1, KRVector{}) : hull.WalkPositionOf(hull.root);
      if (!trace.Trace<true>(first, 0, span, p0, p1, 0, hit)) return false;
    } else {
      const int32_t first = grid ? HullStartNode(hull, p0, p1, KRVector{}) : hull.root;
      if (!trace.Trace<false>(first, 0, span, p0, p1, 0, hit)) return false;
    }
    float h = hit.t;
    if (hit.planar && !hit.verified) {
      sum += h + 0.02f;
      continue;
    }
    if (sum + h < 0.1f) {
      sum += h + 0.25f;
      continue;
    }
    result.fraction = std::clamp((sum + h) / length, 0.0f, 1.0f);
    result.point = from + delta * result.fraction;
    result.normal = hit.normal;
    result.distance = hit.distance;
    result.node = hit.node;
    result.planarHit = hit.planar ? 1 : 0;
    result.polygonVerified = hit.verified ? 1 : 0;
    if (hit.surfaceNode >= 0) FillSurface(hull, hit.surfaceNode, result);
    return true;
  }
  return false;
}

bool IntersectSegmentPair(const KRVector& from, const KRVector& to, const CollisionBsp& first,
                          const CollisionBsp* second, TraceResult& result) {
  bool hitFirst = BspIntersectSegment(from, to, first, result);
  if (!second) return hitFirst;
  float limit = hitFirst ? result.fraction : 1.0f;
  if (limit <= 0) return hitFirst;
  KRVector end = from + (to - from) * limit;
  TraceResult other;
  if (!BspIntersectSegment(from, end, *second, other)) return hitFirst;
  other.fraction *= limit;
  if (hitFirst && !(other.fraction < result.fraction)) return true;
  result = other;
  return true;
}

bool IntersectSegmentWorld(const KRVector& from, const KRVector& to, const CollisionBsp& first,
                           const CollisionBsp* second, bool passThrough, TraceResult& result) {
  KRVector delta = to - from;
  float total = VectorMagnitude(delta);
  if (!passThrough || total <= 1e-6f) return IntersectSegmentPair(from, to, first, second, result);
  KRVector dir = delta * (1.0f / total);
  KRVector cursor = from;
  float travelled = 0;
  for (int query = 0; query < 512; ++query) {
    TraceResult hit;
    if (!IntersectSegmentPair(cursor, to, first, second, hit)) return false;
    if ((hit.surfaceFlags & kSurfaceSolid) || (query == 0 && !hit.surfaceValid)) {
      result = hit;
      result.fraction = VectorMagnitude(hit.point - from) / total;
      return true;
    }
    float hitDistance = VectorMagnitude(hit.point - cursor);
    float step = (hit.surfaceFlags == 0 && hitDistance < 0.5f) ? 1.0f : 0.05f;
    travelled += hitDistance + step;
    if (hit.surfaceFlags == 0 && travelled > 256) return false;
    cursor = hit.point + dir * step;
    if (VectorDot(to - cursor, dir) <= 0) return false;
  }
  return false;
}

bool BspSweepBox(const KRVector& from, const KRVector& to, const KRVector& halfExtents, const CollisionBsp& hull,
                 TraceResult& result) {
  BoxSweep sweep{hull, from, to, to - from, halfExtents};
  return sweep.Run(result);
}

bool BspSweepBox(const KRVector& from, const KRVector& to, const KRVector& halfExtents, const CollisionBsp& hull,
                 TraceResult& result, BoxSweepStart* start) {
  BoxSweep sweep{hull, from, to, to - from, halfExtents};
  return sweep.Run(result, start);
}

bool BspSweepPointWorldModel(const KRVector& from, const KRVector& to, const CollisionBsp& hull,
                             TraceResult& result) {
  BoxSweep sweep{hull, from, to, to - from, KRVector{}};
  sweep.worldModel = true;
  return sweep.Run(result);
}

bool PolygonSoupPointInside(const KRVector& p, const CollisionBsp& hull) {
  ++t_pointTests;
  if (hull.root == kBspEmpty || hull.nodes.empty()) return false;
  static const KRVector kDirs[6] = {{0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}, {0, 0, -1}, {0, 0, 1}};
  for (const KRVector& dir : kDirs) {
    ++t_raysCast;
    KRVector end = p + dir * 8192.0f;
    int sum = 0;
    for (size_t i = 0; i < hull.nodes.size(); ++i) {
      uint32_t plane = hull.nodes[i].plane;
      if (plane >= hull.planes.size()) continue;
      const BspPlane& pl = hull.planes[plane];
      float d0 = pl.Distance(p), d1 = pl.Distance(end);
      bool f0 = d0 >= -kSideEpsilon, f1 = d1 >= -kSideEpsilon;
      if (f0 == f1) continue;
      float t = d0 / (d0 - d1);
      if (!PolygonContainsPoint(hull, static_cast<int32_t>(i), p + (end - p) * t)) continue;
      sum += f0 ? -1 : 1;
    }
    if (sum <= 0) return false;
  }
  return true;
}

void TakeBspQueryStats(std::pair<uint64_t, uint64_t>& out) {
  out = {t_pointTests, t_raysCast};
  t_pointTests = 0;
  t_raysCast = 0;
}

bool WorldProbe::Segment(const KRVector& from, const KRVector& to, TraceResult& result) const {
  bool hit = false;
  result = TraceResult();
  if (first) hit = IntersectSegmentPair(from, to, *first, second, result);
  for (const Extra& e : extras) {
    if (!e.hull) continue;
    KRVector offset = e.offset ? *e.offset : KRVector{};
    TraceResult r;
    if (!BspIntersectSegment(from - offset, to - offset, *e.hull, r)) continue;
    r.point = r.point + offset;
    if (!hit || r.fraction < result.fraction) {
      result = r;
      hit = true;
    }
  }
  return hit;
}

int WorldProbe::Probe(const KRVector& p, const BspPlane& plane) const {
  if (!first || VectorMagnitude(direction) <= 1e-6f) return 0;
  KRVector start;
  KRVector a = p + plane.normal * 0.25f, b = p - plane.normal * 0.25f;
  if (BspPointContents(a, *first) == kBspEmpty) start = a;
  else if (BspPointContents(b, *first) == kBspEmpty) start = b;
  else return 0;
  KRVector dir = direction * -1.0f;
  // Longest exit parameter from the world bounds along the probe direction.
  float length = 1;
  for (int axis = 0; axis < 3; ++axis) {
    float dc = Component(dir, axis);
    if (std::fabs(dc) < 1e-8f) continue;
    float bound = dc > 0 ? Component(boundsMax, axis) : Component(boundsMin, axis);
    length = std::max(length, (bound - Component(start, axis)) / dc);
  }
  auto solidAnywhere = [&](const KRVector& q) {
    if (BspPointContents(q, *first) == kBspSolid) return true;
    for (const Extra& e : extras) {
      if (!e.hull) continue;
      KRVector offset = e.offset ? *e.offset : KRVector{};
      if (BspPointContents(q - offset, *e.hull) == kBspSolid) return true;
    }
    return false;
  };
  for (int ray = 0; ray < 9; ++ray) {
    TraceResult hit;
    if (!Segment(start, start + dir * (length + 1), hit)) return 2;
    if (hit.surfaceFlags & kSurfaceSky) return 1;
    if (!(hit.surfaceFlags & kSurfaceSeeThrough)) return 0;
    float step = 0.25f, advanced = 0;
    KRVector q = hit.point + dir * step;
    advanced = step;
    while (solidAnywhere(q)) {
      step *= 2;
      advanced += step;
      if (advanced > 64) return 0;
      q = q + dir * step;
    }
    start = q;
  }
  return 0;
}

}  // namespace drev::compat
