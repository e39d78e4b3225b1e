#include "engine/world/collision_bsp.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <tuple>

#include "engine/assets/world_file.h"
#include "engine/server/interface/kr_math.h"

namespace drev::compat {

using drev::assets::WorldFileModel;

void AppendEdgePlanes(const KRVector* poly, uint32_t count, const KRVector& normal, std::vector<BspEdgePlane>& out) {
  KRVector centroid;
  for (uint32_t i = 0; i < count; ++i) centroid = centroid + poly[i];
  centroid = centroid * (1.0f / count);
  for (uint32_t i = 0; i < count; ++i) {
    const KRVector& a = poly[i];
    const KRVector& b = poly[(i + 1) % count];
    KRVector en = VectorCross(normal, b - a);
    float len = VectorMagnitude(en);
    if (len < 1e-6f) continue;
    en = en * (1.0f / len);
    float ed = VectorDot(en, a);
    if (VectorDot(en, centroid) - ed < 0) {
      en = en * -1.0f;
      ed = -ed;
    }
    out.push_back({en, ed});
  }
}

namespace {

// Planes with fewer polygons than this are scanned.
constexpr size_t kGridMinPolygons = 2;

double Axis(const KRVector& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

struct Rect {
  double u0, v0, u1, v1;
};

// The part of the grid plane where the node's polygon can hold a point: every point
// within the slab around the plane that lies inside all edge planes grown by the
// largest tolerance, seen along the plane's dominant axis. False when that part has
// no useful bound.
bool PolygonReach(const CollisionBsp& hull, int32_t node, const PlanePolygonGrid& g, int k, Rect& out) {
  uint32_t count, edgeCount;
  if (!hull.NodePolygon(node, &count) || hull.nodes[node].plane >= hull.planes.size()) return false;
  const BspEdgePlane* edges = hull.NodeEdges(node, &edgeCount);
  if (!edges || edgeCount == 0) return false;
  const double nk = Axis(g.plane.normal, k), nu = Axis(g.plane.normal, g.axisU), nv = Axis(g.plane.normal, g.axisV);
  const double slab = kPlaneGridSlab * 1.01 + 1e-3;
  // Half-planes a·u + b·v >= c, clipped out of a square far larger than any level.
  const double big = 1e7;
  std::vector<std::pair<double, double>> poly = {{-big, -big}, {big, -big}, {big, big}, {-big, big}}, next;
  for (uint32_t i = 0; i < edgeCount && !poly.empty(); ++i) {
    const KRVector& n = edges[i].normal;
    double ek = Axis(n, k) / nk;
    double a = Axis(n, g.axisU) - ek * nu, b = Axis(n, g.axisV) - ek * nv;
    double c = double(edges[i].distance) - kPlaneGridTolerance - ek * g.plane.distance - std::fabs(ek) * slab;
    if (std::fabs(a) + std::fabs(b) < 1e-9) return false;
    next.clear();
    for (size_t j = 0; j < poly.size(); ++j) {
      auto p = poly[j], q = poly[(j + 1) % poly.size()];
      double dp = a * p.first + b * p.second - c, dq = a * q.first + b * q.second - c;
      if (dp >= 0) next.push_back(p);
      if ((dp >= 0) != (dq >= 0)) {
        double f = dp / (dp - dq);
        next.push_back({p.first + (q.first - p.first) * f, p.second + (q.second - p.second) * f});
      }
    }
    poly.swap(next);
  }
  if (poly.empty()) return false;
  out = {1e300, 1e300, -1e300, -1e300};
  for (const auto& p : poly) {
    out.u0 = std::min(out.u0, p.first);
    out.v0 = std::min(out.v0, p.second);
    out.u1 = std::max(out.u1, p.first);
    out.v1 = std::max(out.v1, p.second);
  }
  double extent = std::max({std::fabs(out.u0), std::fabs(out.v0), std::fabs(out.u1), std::fabs(out.v1)});
  if (extent > 1e6) return false;
  // Room for the rounding of the float tests the grid stands in for.
  double margin = 0.1 + extent * 1e-4;
  out.u0 -= margin;
  out.v0 -= margin;
  out.u1 += margin;
  out.v1 += margin;
  return true;
}

void BuildPlaneGrid(CollisionBsp& hull, size_t canonical) {
  const std::vector<int32_t>& list = hull.planePolygons[canonical];
  PlanePolygonGrid g;
  g.plane = hull.planes[canonical];
  const KRVector& n = g.plane.normal;
  double an[3] = {std::fabs(n.x), std::fabs(n.y), std::fabs(n.z)};
  int k = 0;
  if (an[1] > an[k]) k = 1;
  if (an[2] > an[k]) k = 2;
  if (!(an[k] >= 0.5)) return;
  g.axisU = static_cast<uint8_t>(k == 0 ? 1 : 0);
  g.axisV = static_cast<uint8_t>(k == 2 ? 1 : 2);
  std::vector<Rect> rects(list.size());
  std::vector<bool> bounded(list.size());
  Rect all{1e300, 1e300, -1e300, -1e300};
  size_t placed = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    bounded[i] = PolygonReach(hull, list[i], g, k, rects[i]);
    if (!bounded[i]) continue;
    ++placed;
    all.u0 = std::min(all.u0, rects[i].u0);
    all.v0 = std::min(all.v0, rects[i].v0);
    all.u1 = std::max(all.u1, rects[i].u1);
    all.v1 = std::max(all.v1, rects[i].v1);
  }
  if (placed < kGridMinPolygons) return;
  double w = std::max(all.u1 - all.u0, 1e-3), h = std::max(all.v1 - all.v0, 1e-3);
  double cell = std::sqrt(w * h / double(placed));
  g.cellsU = static_cast<uint32_t>(std::clamp(std::ceil(w / cell), 1.0, 1024.0));
  g.cellsV = static_cast<uint32_t>(std::clamp(std::ceil(h / cell), 1.0, 1024.0));
  g.minU = static_cast<float>(all.u0);
  g.minV = static_cast<float>(all.v0);
  g.cellsPerUnitU = static_cast<float>(g.cellsU / w);
  g.cellsPerUnitV = static_cast<float>(g.cellsV / h);
  const size_t cells = size_t(g.cellsU) * g.cellsV;
  const size_t wide = std::max<size_t>(64, cells / 4);
  auto span = [&](const Rect& r, uint32_t& u0, uint32_t& u1, uint32_t& v0, uint32_t& v1) {
    auto cellOf = [](double x, double lo, double perUnit, uint32_t n) {
      double c = std::floor((x - lo) * perUnit);
      return static_cast<uint32_t>(std::clamp(c, 0.0, double(n - 1)));
    };
    u0 = cellOf(r.u0, g.minU, g.cellsPerUnitU, g.cellsU);
    u1 = cellOf(r.u1, g.minU, g.cellsPerUnitU, g.cellsU);
    v0 = cellOf(r.v0, g.minV, g.cellsPerUnitV, g.cellsV);
    v1 = cellOf(r.v1, g.minV, g.cellsPerUnitV, g.cellsV);
    return size_t(u1 - u0 + 1) * (v1 - v0 + 1);
  };
  std::vector<uint32_t> counts(cells + 1, 0);
  for (size_t i = 0; i < list.size(); ++i) {
    uint32_t u0, u1, v0, v1;
    if (bounded[i] && span(rects[i], u0, u1, v0, v1) > wide) bounded[i] = false;
    if (!bounded[i]) {
      g.anywhere.push_back(static_cast<uint32_t>(i));
      continue;
    }
    for (uint32_t u = u0; u <= u1; ++u)
      for (uint32_t v = v0; v <= v1; ++v) ++counts[size_t(u) * g.cellsV + v];
  }
  g.cellStart.assign(cells + 1, 0);
  for (size_t c = 0; c < cells; ++c) g.cellStart[c + 1] = g.cellStart[c] + counts[c];
  g.cellItems.resize(g.cellStart[cells]);
  std::vector<uint32_t> fill(g.cellStart.begin(), g.cellStart.end() - 1);
  for (size_t i = 0; i < list.size(); ++i) {
    if (!bounded[i]) continue;
    uint32_t u0, u1, v0, v1;
    span(rects[i], u0, u1, v0, v1);
    for (uint32_t u = u0; u <= u1; ++u)
      for (uint32_t v = v0; v <= v1; ++v) g.cellItems[fill[size_t(u) * g.cellsV + v]++] = static_cast<uint32_t>(i);
  }
  hull.planeGrid[canonical] = static_cast<int32_t>(hull.planeGrids.size());
  hull.planeGrids.push_back(std::move(g));
}

size_t PolygonCount(const WorldFileModel& m) { return m.poly_vertices.size(); }

// The vertex indices of polygon i (the extra entries left out).
size_t PolygonVertexCount(const WorldFileModel& m, size_t i) {
  size_t n = m.poly_vertices[i].size();
  if (i < m.poly_vertex_counts.size() && m.poly_vertex_counts[i] < n) n = m.poly_vertex_counts[i];
  return n;
}

KRVector PointPosition(const WorldFileModel& m, uint16_t index) {
  const auto& p = m.points[index];
  return {p[0], p[1], p[2]};
}

bool HasPolygonPlaneList(const WorldFileModel& m) {
  return !m.poly_plane_indices.empty() && m.poly_plane_indices.size() >= PolygonCount(m);
}

using PlaneKey = std::tuple<long long, long long, long long, long long>;
PlaneKey RoundPlane(const BspPlane& p, float sign) {
  return {std::llround(sign * p.normal.x * 1024.0), std::llround(sign * p.normal.y * 1024.0),
          std::llround(sign * p.normal.z * 1024.0), std::llround(sign * p.distance * 1024.0)};
}

void BuildPlaneTables(CollisionBsp& hull) {
  std::map<PlaneKey, int32_t> first;
  size_t n = hull.planes.size();
  for (size_t i = 0; i < n; ++i) first.emplace(RoundPlane(hull.planes[i], 1), static_cast<int32_t>(i));
  hull.canonicalPlane.assign(n, -1);
  hull.oppositePlane.assign(n, -1);
  for (size_t i = 0; i < n; ++i) {
    hull.canonicalPlane[i] = first[RoundPlane(hull.planes[i], 1)];
    auto it = first.find(RoundPlane(hull.planes[i], -1));
    if (it != first.end() && it->second != static_cast<int32_t>(i)) hull.oppositePlane[i] = it->second;
  }
  hull.planePolygons.assign(n, {});
  for (size_t node = 0; node < hull.nodes.size(); ++node) {
    if (hull.nodeVertexCount[node] <= 2) continue;
    uint32_t plane = hull.nodes[node].plane;
    if (plane >= n) continue;
    hull.planePolygons[hull.canonicalPlane[plane]].push_back(static_cast<int32_t>(node));
  }
}

}  // namespace

namespace {

// ---- Start grid -------------------------------------------------------------

// The walks' side tolerance (a point is in front when its distance is at least minus
// this; a box when its nearest corner is beyond minus this).
constexpr double kWalkSideEpsilon = 0.001;
// The first level's steps across and up, the most cells of the first level (larger
// hulls get larger steps), and the hulls too small or deep to be worth (or safe for)
// a grid.
constexpr float kStartGridFirstStep = 32;
constexpr float kStartGridHeightRatio = 2;
constexpr size_t kStartGridMaxCells = size_t(1) << 20;
constexpr size_t kStartGridMinNodes = 32;
constexpr int32_t kStartGridMaxDepth = 1024;
// A grid finer than its tree can tell apart only costs memory and fill time: at most
// this many first-level cells a node (generated and built levels have about 30), or
// kStartGridSmallCells for a small hull, whose grid is small either way.
constexpr size_t kStartGridCellsPerNode = 64;
constexpr size_t kStartGridSmallCells = size_t(1) << 16;
// The plane tests a level's fill may make: this many per cell of the level (the finer
// levels of generated ones make 7 to 10, the coarsest few up to 20), plus what the finer
// levels left and a spare sum; past them boxes keep the node their walk reached.
constexpr uint64_t kStartGridTestsPerCell = 16;
constexpr uint64_t kStartGridSpareTests = 1 << 16;

class StartGridFill {
 public:
  StartGridFill(const CollisionBsp& hull, HullStartGrid& g, const HullStartGrid::Level& level)
      : hull_(hull), g_(g), level_(level) {}

  // Every cell of the level, from boxes split in halves along their longest side until
  // nothing below their node splits them, they are one cell, or the budget is spent.
  // Boxes wait on a stack (halves are at most about 60 deep), not in nested calls.
  // Spends plane tests from the budget; what is left stays in it.
  void Run(uint64_t& budget) {
    std::vector<Box> stack{{0, level_.nx, 0, level_.ny, 0, level_.nz, hull_.root, 0}};
    while (!stack.empty()) {
      Box b = stack.back();
      stack.pop_back();
      const double lo[3] = {Corner(g_.origin.x, b.i0, level_.size.x), Corner(g_.origin.y, b.j0, level_.size.y),
                            Corner(g_.origin.z, b.k0, level_.size.z)};
      const double hi[3] = {Corner(g_.origin.x, b.i1 + 1, level_.size.x), Corner(g_.origin.y, b.j1 + 1, level_.size.y),
                            Corner(g_.origin.z, b.k1 + 1, level_.size.z)};
      bool decided = true;  // nothing below `node` splits the box (or the budget is spent)
      while (b.node >= 0 && static_cast<size_t>(b.node) < hull_.nodes.size() && b.depth < kStartGridMaxDepth &&
             budget > 0) {
        const BspNode& n = hull_.nodes[b.node];
        if (n.plane >= hull_.planes.size()) break;
        --budget;
        ++g_.planeTests;
        const int side = Side(hull_.planes[n.plane], lo, hi);
        if (side == 0) {
          decided = false;
          break;
        }
        b.node = side > 0 ? n.front : n.back;
        ++b.depth;
      }
      const uint32_t ni = b.i1 - b.i0, nj = b.j1 - b.j0, nk = b.k1 - b.k0;
      if (decided || budget == 0 || (ni == 1 && nj == 1 && nk == 1)) {
        for (uint32_t i = b.i0; i < b.i1; ++i)
          for (uint32_t j = b.j0; j < b.j1; ++j)
            for (uint32_t k = b.k0; k < b.k1; ++k)
              g_.cells[level_.first + (size_t(i) * level_.ny + j) * level_.nz + k] = b.node;
        continue;
      }
      // The second half is pushed first, so the first is filled first.
      Box first = b, second = b;
      if (ni >= nj && ni >= nk) {
        first.i1 = second.i0 = b.i0 + ni / 2;
      } else if (nj >= nk) {
        first.j1 = second.j0 = b.j0 + nj / 2;
      } else {
        first.k1 = second.k0 = b.k0 + nk / 2;
      }
      stack.push_back(second);
      stack.push_back(first);
    }
  }

 private:
  // Cells [i0, i1) x [j0, j1) x [k0, k1), all below `node`, reached at `depth`.
  struct Box {
    uint32_t i0, i1, j0, j1, k0, k1;
    int32_t node, depth;
  };

 public:
  // The cell's corner, computed as the query computes it.
  static float Corner(float origin, uint32_t i, float size) { return origin + float(i) * size; }

  // 1 when the whole box is in front of the plane for every walk, -1 when behind it,
  // 0 when a walk could be sent either way (or both). The margin covers the walks'
  // float rounding of the plane distance at coordinates of this size.
  static int Side(const BspPlane& pl, const double lo[3], const double hi[3]) {
    const double n[3] = {pl.normal.x, pl.normal.y, pl.normal.z};
    double centre = -double(pl.distance), radius = 0, scale = std::fabs(double(pl.distance));
    for (int i = 0; i < 3; ++i) {
      centre += n[i] * 0.5 * (lo[i] + hi[i]);
      radius += std::fabs(n[i]) * 0.5 * (hi[i] - lo[i]);
      scale += std::fabs(n[i]) * std::max(std::fabs(lo[i]), std::fabs(hi[i]));
    }
    // A walk's float distances to a plane this long could overflow (and so send it
    // elsewhere): such a plane leaves the walk to decide.
    if (!(scale < 1e37)) return 0;
    const double margin = 0.01 + 1e-5 * scale;
    if (centre - radius >= -kWalkSideEpsilon + margin) return 1;
    if (centre + radius <= -kWalkSideEpsilon - margin) return -1;
    return 0;
  }

 private:
  const CollisionBsp& hull_;
  HullStartGrid& g_;
  const HullStartGrid::Level& level_;
};

void BuildStartGrid(CollisionBsp& hull) {
  hull.startGrid = HullStartGrid();
  const size_t count = hull.nodes.size();
  if (hull.polygonForm || count < kStartGridMinNodes || hull.root < 0 || static_cast<size_t>(hull.root) >= count)
    return;
  // Only a tree: each node under one parent, no path deeper than the limit.
  std::vector<uint8_t> seen(count, 0);
  std::vector<std::pair<int32_t, int32_t>> stack{{hull.root, 0}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    if (node < 0 || static_cast<size_t>(node) >= count) continue;
    if (seen[node] || depth > kStartGridMaxDepth) return;
    seen[node] = 1;
    if (hull.nodes[node].plane >= hull.planes.size()) continue;
    stack.push_back({hull.nodes[node].front, depth + 1});
    stack.push_back({hull.nodes[node].back, depth + 1});
  }
  if (hull.vertices.empty()) return;
  KRVector lo = hull.vertices[0], hi = hull.vertices[0];
  for (const KRVector& v : hull.vertices) {
    if (!(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z))) return;
    lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
    hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
  }
  if (std::max({std::fabs(lo.x), std::fabs(lo.y), std::fabs(lo.z), std::fabs(hi.x), std::fabs(hi.y), std::fabs(hi.z)}) >
      1e7f)
    return;
  HullStartGrid& g = hull.startGrid;
  auto cellsAlong = [](float from, float to, float size) {
    return static_cast<uint32_t>(std::max(1.0, std::ceil((double(to) - from) / size)));
  };
  // Movers rest 0.1 above the floor under them (contacts stop 0.1 short), so with a
  // step boundary 0.05 above the height most floor lies at, the cells of movers
  // standing there lie clear of the floor's plane and start below its nodes.
  std::map<int64_t, double> floorArea;
  for (size_t node = 0; node < count; ++node) {
    uint32_t n;
    const KRVector* poly = hull.NodePolygon(static_cast<int32_t>(node), &n);
    if (!poly || hull.nodes[node].plane >= hull.planes.size()) continue;
    const BspPlane& pl = hull.planes[hull.nodes[node].plane];
    if (!(pl.normal.y > 0.999f)) continue;
    double area = 0;
    for (uint32_t i = 1; i + 1 < n; ++i) {
      const KRVector a = poly[i] - poly[0], b = poly[i + 1] - poly[0];
      area += 0.5 * std::fabs(double(a.z) * b.x - double(a.x) * b.z);
    }
    const double height = double(pl.distance) / pl.normal.y;
    if (std::fabs(height) < 1e7 && std::isfinite(area)) floorArea[std::llround(height * 16)] += area;
  }
  float floor = lo.y;
  double most = 0;
  for (const auto& [height, area] : floorArea)
    if (area > most) {
      most = area;
      floor = float(height / 16.0);
    }
  // The grid reaches at least one step beyond the hull on every side.
  KRVector step{kStartGridFirstStep, kStartGridFirstStep * kStartGridHeightRatio, kStartGridFirstStep};
  for (;;) {
    const float boundary = floor + 0.05f;
    g.origin = {lo.x - step.x, boundary - step.y * std::ceil((boundary - (lo.y - step.y)) / step.y), lo.z - step.z};
    const size_t cells = size_t(cellsAlong(g.origin.x, hi.x, step.x)) * cellsAlong(g.origin.y, hi.y, step.y) *
                         cellsAlong(g.origin.z, hi.z, step.z);
    if (cells <= std::min(kStartGridMaxCells, std::max(kStartGridSmallCells, kStartGridCellsPerNode * count))) break;
    step = {step.x * 2, step.y * 2, step.z * 2};
  }
  size_t total = 0;
  for (KRVector size = step; g.levels.size() < 24; size = {size.x * 2, size.y * 2, size.z * 2}) {
    HullStartGrid::Level l;
    l.size = size;
    l.inverse = {1.0f / size.x, 1.0f / size.y, 1.0f / size.z};
    l.nx = cellsAlong(g.origin.x, hi.x, size.x);
    l.ny = cellsAlong(g.origin.y, hi.y, size.y);
    l.nz = cellsAlong(g.origin.z, hi.z, size.z);
    l.first = total;
    total += size_t(l.nx) * l.ny * l.nz;
    g.levels.push_back(l);
    if (l.nx == 1 && l.ny == 1 && l.nz == 1) break;  // one cell holds the whole hull
  }
  g.cells.assign(total, hull.root);
  // Each level may use its own share and whatever the levels before it left.
  uint64_t budget = kStartGridSpareTests;
  for (const HullStartGrid::Level& l : g.levels) {
    budget += kStartGridTestsPerCell * (uint64_t(l.nx) * l.ny * l.nz);
    StartGridFill(hull, g, l).Run(budget);
  }
  g.root = hull.root;
  g.nodeCount = count;
}

}  // namespace

int32_t HullCellDescent(const CollisionBsp& hull, size_t cell, int32_t position) {
  const HullStartGrid& g = hull.startGrid;
  const BspWalkNode* records = hull.WalkNodes();
  if (!records || g.levels.empty() || g.root != hull.root || g.nodeCount != hull.nodes.size() ||
      cell >= g.cells.size())
    return position;
  const HullStartGrid::Level* level = &g.levels[0];
  for (const HullStartGrid::Level& l : g.levels)
    if (l.first <= cell) level = &l;
  const size_t index = cell - level->first;
  const uint32_t iz = static_cast<uint32_t>(index % level->nz), iy = static_cast<uint32_t>(index / level->nz % level->ny),
                 ix = static_cast<uint32_t>(index / (size_t(level->nz) * level->ny));
  // The cell as the fill saw a box of it: from its corner over two steps.
  using Fill = StartGridFill;
  const double lo[3] = {Fill::Corner(g.origin.x, ix, level->size.x), Fill::Corner(g.origin.y, iy, level->size.y),
                        Fill::Corner(g.origin.z, iz, level->size.z)};
  const double hi[3] = {Fill::Corner(g.origin.x, ix + 2, level->size.x), Fill::Corner(g.origin.y, iy + 2, level->size.y),
                        Fill::Corner(g.origin.z, iz + 2, level->size.z)};
  // Over the walk records, which the sweeps keep warm, rather than the nodes and the
  // plane table: a plane along an axis as its one component (the others are exact
  // zeros, so the side test's sums are the same), any other from the plane copies.
  const size_t positions = hull.walkNode.size();
  for (int depth = 0; position >= 0 && static_cast<size_t>(position) < positions && depth < kStartGridMaxDepth;
       ++depth) {
    const BspWalkNode& n = records[position];
    if (n.front & kBspWalkBadPlane) break;
    const uint32_t axis = (n.front >> kBspWalkAxisShift) & 3;
    BspPlane axial{{0, 0, 0}, n.distance};
    if (axis == 0) axial.normal.x = n.k;
    if (axis == 1) axial.normal.y = n.k;
    if (axis == 2) axial.normal.z = n.k;
    const int side = Fill::Side(axis < 3 ? axial : hull.walkPlanes[static_cast<size_t>(position)], lo, hi);
    if (side == 0) break;
    position = BspWalkChild(side > 0 ? n.front & kBspWalkChild : n.back);
  }
  return position;
}

// Lays the nodes out in walk records: blocks taken depth first from the root, each
// filled breadth first (front before back) from its first node with nodes not placed
// yet, the subtrees below a block following it front first; nodes no walk from the
// root reaches come last. Every node gets one record, whatever the tree's shape (a
// node with two parents, a cycle): children are mapped to positions, so a walk over the
// records visits what a walk over the nodes visits, in the same order.
static void LayOutWalkNodes(CollisionBsp& hull) {
  const size_t count = hull.nodes.size();
  hull.walkBlocks.clear();
  hull.walkPosition.clear();
  hull.walkNode.clear();
  hull.walkPlanes.clear();
  hull.walkRuns.clear();
  hull.walkRunSieves.clear();
  // Positions and their flags share a word; larger trees are walked as stored.
  if (count == 0 || count >= kBspWalkEmpty / 2) return;
  hull.walkPosition.assign(count, -1);
  auto valid = [count](int32_t child) { return child >= 0 && static_cast<size_t>(child) < count; };
  std::vector<int32_t> order;  // node per position, -1 a filler
  order.reserve(count + count / 2);
  std::vector<int32_t> pending;  // first nodes of blocks still to lay out, the next one last
  std::vector<int32_t> block, below;
  auto layBlocksFrom = [&](int32_t first) {
    pending.push_back(first);
    while (!pending.empty()) {
      const int32_t top = pending.back();
      pending.pop_back();
      if (hull.walkPosition[top] >= 0) continue;
      block.clear();
      below.clear();
      block.push_back(top);
      hull.walkPosition[top] = static_cast<int32_t>(order.size());
      order.push_back(top);
      for (size_t i = 0; i < block.size(); ++i)
        for (int32_t child : {hull.nodes[block[i]].front, hull.nodes[block[i]].back}) {
          if (!valid(child) || hull.walkPosition[child] >= 0) continue;
          if (block.size() < kBspWalkBlock) {
            hull.walkPosition[child] = static_cast<int32_t>(order.size());
            order.push_back(child);
            block.push_back(child);
          } else {
            below.push_back(child);
          }
        }
      while (order.size() % kBspWalkBlock != 0) order.push_back(-1);
      pending.insert(pending.end(), below.rbegin(), below.rend());
    }
  };
  if (valid(hull.root)) layBlocksFrom(hull.root);
  for (size_t n = 0; n < count; ++n)
    if (hull.walkPosition[n] < 0) layBlocksFrom(static_cast<int32_t>(n));
  // Fillers may make the positions up to four times the nodes (a tree of scattered nodes):
  // positions that would reach the leaf codes leave the tree walked as stored.
  if (order.size() >= kBspWalkEmpty) {
    hull.walkPosition.clear();
    return;
  }
  hull.walkBlocks.assign(order.size() / kBspWalkBlock, BspWalkBlock{});
  hull.walkNode.assign(order.size(), -1);
  hull.walkPlanes.assign(order.size(), BspPlane{});
  hull.walkRuns.assign(order.size(), BspWalkRun{});
  hull.walkRunSieves.assign(order.size(), BspWalkRunSieve{});
  BspWalkNode* records = hull.walkBlocks.data()->records;
  auto child = [&hull](int32_t node) {
    const int32_t pos = hull.WalkPositionOf(node);
    return pos >= 0 ? static_cast<uint32_t>(pos) : (pos == kBspSolid ? kBspWalkSolid : kBspWalkEmpty);
  };
  for (size_t pos = 0; pos < order.size(); ++pos) {
    if (order[pos] < 0) continue;
    const BspNode& n = hull.nodes[order[pos]];
    BspWalkNode& w = records[pos];
    const KRVector& normal = n.planeCopy.normal;
    w.k = n.axis == 0 ? normal.x : (n.axis == 1 ? normal.y : (n.axis == 2 ? normal.z : 0.0f));
    w.distance = n.planeCopy.distance;
    w.front = child(n.front) | (uint32_t{n.axis} << kBspWalkAxisShift) | (n.frontRun ? kBspWalkFrontRun : 0) |
              (n.plane < hull.planes.size() ? 0 : kBspWalkBadPlane);
    w.back = child(n.back);
    hull.walkNode[pos] = order[pos];
    hull.walkPlanes[pos] = n.planeCopy;
    hull.walkRuns[pos] = {hull.frontRunLength[order[pos]], child(hull.frontRunExit[order[pos]])};
  }
}

// Sieves for the runs of coplanar front children of at least kSieveMinNodes nodes,
// one per run from its first node (a record whose coplanar parent heads a run is
// reached through that run); each record of the run gets the sieve and its place in it.
constexpr uint32_t kSieveMinNodes = 6;
constexpr uint32_t kSieveMaxNodes = 4096;
// Swept boxes and polygons up to this far from zero keep the contact test's tolerance
// (its 0.001 and a millionth of four coordinates) well inside a sieve's margin.
constexpr float kSieveMaxReach = 1e6f;

static void BuildRunSieves(CollisionBsp& hull) {
  hull.runSieves.clear();
  hull.runSieveNodes.clear();
  hull.runSieveBacks.clear();
  hull.runSieveMasks.clear();
  const BspWalkNode* records = hull.WalkNodes();
  if (!records || hull.nodeBounds.size() != hull.nodes.size()) return;
  const size_t positions = hull.walkRuns.size();
  auto frontOf = [records](size_t pos) { return BspWalkChild(records[pos].front & kBspWalkChild); };
  auto inRun = [records](size_t pos) { return (records[pos].front & kBspWalkFrontRun) != 0; };
  std::vector<uint8_t> runChild(positions, 0);
  for (size_t pos = 0; pos < positions; ++pos)
    if (hull.walkNode[pos] >= 0 && inRun(pos) && frontOf(pos) >= 0) runChild[static_cast<size_t>(frontOf(pos))] = 1;
  std::vector<int32_t> chain;
  for (size_t head = 0; head < positions; ++head) {
    if (hull.walkNode[head] < 0 || !inRun(head) || runChild[head]) continue;
    const uint32_t count = hull.walkRuns[head].length + 1;
    if (count < kSieveMinNodes || count > kSieveMaxNodes) continue;
    // Runs share their tails only in damaged trees (a node under two coplanar parents):
    // the sieves together hold at most twice the nodes, in at most 1,024 cells each.
    if (hull.runSieveNodes.size() + count > 2 * hull.nodes.size()) break;
    // The run as the walk follows it: each record's front child, each one's run one shorter.
    chain.clear();
    bool whole = true;
    for (int32_t pos = static_cast<int32_t>(head); chain.size() < count; pos = frontOf(static_cast<size_t>(pos))) {
      if (pos < 0 || static_cast<size_t>(pos) >= positions || hull.walkNode[pos] < 0 ||
          hull.walkRuns[pos].length != count - 1 - chain.size() ||
          hull.walkRuns[pos].exit != hull.walkRuns[head].exit) {
        whole = false;
        break;
      }
      chain.push_back(pos);
    }
    if (!whole) continue;
    // The polygons' extent, and how far from zero they lie. A node without a polygon or
    // with bounds that are not finite is picked in every cell.
    auto measured = [](const BspPolygonBounds& b) {
      for (int k = 0; k < 3; ++k)
        if (!(b.min[k] <= b.max[k]) || !std::isfinite(b.min[k]) || !std::isfinite(b.max[k])) return false;
      return true;
    };
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    float farthest = 0;
    for (int32_t pos : chain) {
      const BspPolygonBounds& b = hull.nodeBounds[static_cast<size_t>(hull.walkNode[pos])];
      if (!measured(b)) continue;
      for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], b.min[k]);
        hi[k] = std::max(hi[k], b.max[k]);
        farthest = std::max({farthest, std::fabs(b.min[k]), std::fabs(b.max[k])});
      }
    }
    if (!(lo[0] <= hi[0]) || !(farthest < kSieveMaxReach / 4)) continue;
    BspRunSieve s;
    s.count = count;
    s.reach = 2 * farthest + 1024;
    s.margin = 1.0f + 1e-5f * (s.reach + farthest);
    // Across the two axes the polygons spread over most.
    const float extent[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
    const int flat = extent[0] <= extent[1] && extent[0] <= extent[2] ? 0 : (extent[1] <= extent[2] ? 1 : 2);
    s.axis[0] = static_cast<uint8_t>(flat == 0 ? 1 : 0);
    s.axis[1] = static_cast<uint8_t>(flat == 2 ? 1 : 2);
    // About four cells a node, shaped as the extent, at most 1024.
    const float e0 = std::max(extent[s.axis[0]], 1.0f), e1 = std::max(extent[s.axis[1]], 1.0f);
    const float target = std::min(1024.0f, 4.0f * float(count));
    s.cells[0] = std::clamp(static_cast<int32_t>(std::lround(std::sqrt(target * e0 / e1))), 1, 64);
    s.cells[1] = std::clamp(static_cast<int32_t>(std::lround(target / float(s.cells[0]))), 1, 64);
    for (int side = 0; side < 2; ++side) {
      const int k = s.axis[side];
      s.origin[side] = lo[k] - s.margin;
      s.scale[side] = float(s.cells[side]) / (extent[k] + 2 * s.margin);
    }
    s.words = (count + 63) / 64;
    s.firstNode = static_cast<uint32_t>(hull.runSieveNodes.size());
    s.firstBack = static_cast<uint32_t>(hull.runSieveBacks.size());
    s.firstMask = static_cast<uint32_t>(hull.runSieveMasks.size());
    hull.runSieveMasks.resize(hull.runSieveMasks.size() + size_t(s.cells[0]) * size_t(s.cells[1]) * s.words, 0);
    uint64_t* masks = hull.runSieveMasks.data() + s.firstMask;
    for (uint32_t i = 0; i < count; ++i) {
      const int32_t pos = chain[i];
      const int32_t node = hull.walkNode[pos];
      hull.runSieveNodes.push_back(node);
      const int32_t back = BspWalkChild(records[pos].back);
      if (back >= 0) hull.runSieveBacks.push_back({i, back});
      const BspPolygonBounds& b = hull.nodeBounds[static_cast<size_t>(node)];
      int32_t c0[2] = {0, 0}, c1[2] = {s.cells[0] - 1, s.cells[1] - 1};
      if (measured(b)) {
        for (int side = 0; side < 2; ++side) {
          const int k = s.axis[side];
          c0[side] = SieveCell(s, side, b.min[k] - s.margin);
          c1[side] = SieveCell(s, side, b.max[k] + s.margin);
        }
      }
      for (int32_t a = c0[0]; a <= c1[0]; ++a)
        for (int32_t c = c0[1]; c <= c1[1]; ++c)
          masks[(size_t(a) * size_t(s.cells[1]) + size_t(c)) * s.words + i / 64] |= uint64_t{1} << (i % 64);
    }
    s.backCount = static_cast<uint32_t>(hull.runSieveBacks.size()) - s.firstBack;
    hull.runSieves.push_back(s);
    const uint32_t sieve = static_cast<uint32_t>(hull.runSieves.size());
    for (uint32_t i = 0; i + 1 < count; ++i) {
      BspWalkRunSieve& r = hull.walkRunSieves[static_cast<size_t>(chain[i])];
      if (r.sieve == 0) r.sieve = sieve, r.offset = i;
    }
  }
}

void PrepareHullIndexes(CollisionBsp& hull) {
  for (BspNode& node : hull.nodes) {
    node.planeCopy = node.plane < hull.planes.size() ? hull.planes[node.plane] : BspPlane{};
    const KRVector& n = node.planeCopy.normal;
    const int zeros = (n.x == 0) + (n.y == 0) + (n.z == 0);
    node.axis = zeros != 2 ? 3 : (n.x != 0 ? 0 : (n.y != 0 ? 1 : 2));
  }
  hull.nodeFirstEdge.assign(hull.nodes.size() + 1, 0);
  hull.edgePlanes.clear();
  // Nodes without a polygon keep bounds turned inside out.
  hull.nodeBounds.assign(hull.nodes.size(), BspPolygonBounds{{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}});
  for (size_t node = 0; node < hull.nodes.size(); ++node) {
    uint32_t count;
    const KRVector* poly = hull.NodePolygon(static_cast<int32_t>(node), &count);
    uint32_t plane = hull.nodes[node].plane;
    if (poly && plane < hull.planes.size()) AppendEdgePlanes(poly, count, hull.planes[plane].normal, hull.edgePlanes);
    hull.nodeFirstEdge[node + 1] = static_cast<uint32_t>(hull.edgePlanes.size());
    if (poly) {
      BspPolygonBounds& b = hull.nodeBounds[node];
      for (int axis = 0; axis < 3; ++axis) {
        b.min[axis] = 1e30f;
        b.max[axis] = -1e30f;
      }
      for (uint32_t i = 0; i < count; ++i) {
        const float v[3] = {poly[i].x, poly[i].y, poly[i].z};
        for (int axis = 0; axis < 3; ++axis) {
          b.min[axis] = std::min(b.min[axis], v[axis]);
          b.max[axis] = std::max(b.max[axis], v[axis]);
        }
      }
    }
  }
  // Front runs, followed from each node until the front child leaves the plane; a
  // damaged tree whose run comes back on itself gets no run at all.
  const size_t count = hull.nodes.size();
  hull.frontRunLength.assign(count, 0);
  hull.frontRunExit.assign(count, kBspEmpty);
  std::vector<uint8_t> state(count, 0);  // 0 new, 1 on the current path, 2 done
  std::vector<int32_t> path;
  for (size_t first = 0; first < count; ++first) {
    if (state[first]) continue;
    path.clear();
    int32_t node = static_cast<int32_t>(first);
    bool cycle = false;
    for (;;) {
      state[node] = 1;
      path.push_back(node);
      int32_t front = hull.nodes[node].front;
      if (front < 0 || static_cast<size_t>(front) >= count || hull.nodes[front].plane != hull.nodes[node].plane) break;
      if (state[front] == 1) {
        cycle = true;
        break;
      }
      if (state[front] == 2) break;
      node = front;
    }
    for (size_t i = path.size(); i-- > 0;) {
      int32_t n = path[i];
      state[n] = 2;
      int32_t front = hull.nodes[n].front;
      hull.frontRunExit[n] = front;
      if (cycle || front < 0 || static_cast<size_t>(front) >= count || hull.nodes[front].plane != hull.nodes[n].plane)
        continue;
      hull.frontRunLength[n] = hull.frontRunLength[front] + 1;
      hull.frontRunExit[n] = hull.frontRunExit[front];
    }
  }
  for (size_t n = 0; n < count; ++n) hull.nodes[n].frontRun = hull.frontRunLength[n] != 0 ? 1 : 0;
  LayOutWalkNodes(hull);
  BuildRunSieves(hull);
  hull.nodeContact.assign(count, BspNodeContact{});
  for (size_t n = 0; n < count; ++n) {
    BspNodeContact& c = hull.nodeContact[n];
    c.bounds = hull.nodeBounds[n];
    if (hull.nodes[n].plane < hull.planes.size()) c.plane = hull.planes[hull.nodes[n].plane];
    uint32_t vertices;
    if (const KRVector* poly = hull.NodePolygon(static_cast<int32_t>(n), &vertices)) {
      c.firstVertex = static_cast<int32_t>(poly - hull.vertices.data());
      c.vertexCount = static_cast<uint16_t>(vertices);
    }
    c.firstEdge = hull.nodeFirstEdge[n];
    c.edgeCount = static_cast<uint16_t>(hull.nodeFirstEdge[n + 1] - hull.nodeFirstEdge[n]);
    if (n < hull.nodeFlags.size()) c.surfaceFlags = hull.nodeFlags[n];
    if (n < hull.nodeTexture.size()) c.texture = hull.nodeTexture[n];
  }
  hull.planeGrid.assign(hull.planes.size(), -1);
  hull.planeGrids.clear();
  for (size_t c = 0; c < hull.planePolygons.size() && c < hull.planes.size(); ++c)
    if (hull.planePolygons[c].size() >= kGridMinPolygons) BuildPlaneGrid(hull, c);
  BuildStartGrid(hull);
  if (hull.WalkNodes()) {
    for (int32_t& cell : hull.startGrid.cells) cell = hull.WalkPositionOf(cell);
    hull.startGrid.positions = true;
  }
  static std::atomic<uint64_t> serials{0};
  hull.serial = ++serials;
}

namespace {

int32_t SwapLeaf(int32_t child) {
  if (child == kBspSolid) return kBspEmpty;
  if (child == kBspEmpty) return kBspSolid;
  return child;
}

// The stored tree copied as it stands, without the derived indexes; false when the model has
// no nodes or no planes (nothing beyond the texture names and planes is copied then).
bool CopyStoredTree(CollisionBsp& hull, const WorldFileModel& m) {
  hull = CollisionBsp();
  hull.textureNames = m.texture_names;
  hull.planes.reserve(m.planes.size());
  for (const auto& p : m.planes) hull.planes.push_back({{p[0], p[1], p[2]}, p[3]});
  if (m.nodes.empty() || m.planes.empty()) return false;

  size_t nodeCount = m.nodes.size();
  size_t polyCount = PolygonCount(m);
  bool planeList = HasPolygonPlaneList(m);
  hull.nodes.resize(nodeCount);
  hull.nodeTexture.assign(nodeCount, -1);
  hull.nodeFlags.assign(nodeCount, 0);
  hull.nodeFirstVertex.assign(nodeCount, 0);
  hull.nodeVertexCount.assign(nodeCount, 0);
  for (size_t i = 0; i < nodeCount; ++i) {
    const auto& src = m.nodes[i];
    BspNode& node = hull.nodes[i];
    node.front = src.children[0];
    node.back = src.children[1];
    node.plane = 0;
    uint32_t poly = src.polygon_index;
    if (poly < polyCount && poly < m.poly_surface_indices.size()) {
      uint32_t surf = m.poly_surface_indices[poly];
      if (surf < m.surfaces.size()) {
        const auto& s = m.surfaces[surf];
        node.plane = s.plane_index;
        hull.nodeTexture[i] = static_cast<int16_t>(s.texture_index);
        hull.nodeFlags[i] = s.flags;
      }
    }
    if (planeList && poly < polyCount && m.poly_plane_indices[poly] < hull.planes.size())
      node.plane = m.poly_plane_indices[poly];
    if (poly < polyCount) {
      size_t count = PolygonVertexCount(m, poly);
      if (count == 0) continue;
      hull.nodeFirstVertex[i] = static_cast<int32_t>(hull.vertices.size());
      hull.nodeVertexCount[i] = static_cast<uint16_t>(count > 0xFFFF ? 0xFFFF : count);
      for (size_t k = 0; k < hull.nodeVertexCount[i]; ++k) {
        uint16_t vi = m.poly_vertices[poly][k];
        if (vi >= m.points.size()) {
          hull.vertices.resize(hull.nodeFirstVertex[i]);
          hull.nodeVertexCount[i] = 0;
          break;
        }
        hull.vertices.push_back(PointPosition(m, vi));
      }
    }
  }
  BuildPlaneTables(hull);
  hull.root = m.root_node;
  return true;
}

}  // namespace

void BuildCollisionBsp(CollisionBsp& hull, const WorldFileModel& m) {
  if (CopyStoredTree(hull, m)) PrepareHullIndexes(hull);
}

void BuildPolygonFormBsp(CollisionBsp& hull, const WorldFileModel& m) {
  hull = CollisionBsp();
  hull.textureNames = m.texture_names;
  size_t polyCount = PolygonCount(m);
  for (size_t poly = 0; poly < polyCount; ++poly) {
    size_t count = PolygonVertexCount(m, poly);
    if (count < 3 || count > 0xFFFF) continue;
    bool ok = true;
    for (size_t k = 0; k < count; ++k)
      if (m.poly_vertices[poly][k] >= m.points.size()) ok = false;
    if (!ok) continue;
    double nx = 0, ny = 0, nz = 0;
    for (size_t k = 0; k < count; ++k) {
      KRVector a = PointPosition(m, m.poly_vertices[poly][k]);
      KRVector b = PointPosition(m, m.poly_vertices[poly][(k + 1) % count]);
      nx += (double(a.z) + b.z) * (double(a.y) - b.y);
      ny += (double(a.x) + b.x) * (double(a.z) - b.z);
      nz += (double(a.x) - b.x) * (double(a.y) + b.y);
    }
    double len = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (!(len >= 1e-6)) continue;
    BspPlane plane;
    plane.normal = {float(nx / len), float(ny / len), float(nz / len)};
    KRVector v0 = PointPosition(m, m.poly_vertices[poly][0]);
    plane.distance = plane.normal.x * v0.x + plane.normal.y * v0.y + plane.normal.z * v0.z;
    int16_t texture = -1;
    uint32_t flags = 0;
    if (poly < m.poly_surface_indices.size() && m.poly_surface_indices[poly] < m.surfaces.size()) {
      const auto& s = m.surfaces[m.poly_surface_indices[poly]];
      texture = static_cast<int16_t>(s.texture_index);
      flags = s.flags;
    }
    hull.nodes.push_back({static_cast<uint32_t>(hull.planes.size()), kBspEmpty, kBspEmpty});
    hull.planes.push_back(plane);
    hull.nodeTexture.push_back(texture);
    hull.nodeFlags.push_back(flags);
    hull.nodeFirstVertex.push_back(static_cast<int32_t>(hull.vertices.size()));
    hull.nodeVertexCount.push_back(static_cast<uint16_t>(count));
    for (size_t k = 0; k < count; ++k) hull.vertices.push_back(PointPosition(m, m.poly_vertices[poly][k]));
  }
  if (!hull.nodes.empty()) {
    hull.root = 0;
    hull.polygonForm = 1;
  }
  PrepareHullIndexes(hull);
}

void BuildWorldModelBsp(CollisionBsp& hull, const WorldFileModel& m) {
  if (PolygonCount(m) > 0 && m.nodes.empty()) {
    BuildPolygonFormBsp(hull, m);
    return;
  }
  // A model without a tree stays an empty hull; turning its empty root into a solid
  // leaf would make it block everything.
  if (!CopyStoredTree(hull, m)) {
    hull.root = kBspEmpty;
    return;
  }
  for (auto& node : hull.nodes) {
    int32_t front = node.front;
    node.front = SwapLeaf(node.back);
    node.back = SwapLeaf(front);
  }
  hull.root = SwapLeaf(hull.root);
  PrepareHullIndexes(hull);  // once, for the tree in the hull's sense
}

}  // namespace drev::compat
