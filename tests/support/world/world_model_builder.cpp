/*
 * Builds test worlds out of convex brushes, turns them into world-file models and answers
 * collision queries from the brushes themselves. Brush faces are made in double precision by
 * clipping large quads against planes. BuildTree feeds the faces through Compiler into a BSP tree,
 * while BuildPolygons stores them unsplit and without nodes. The Oracle queries and PointSolid go
 * through the brushes one by one and use neither tree nor model, so their answers do not depend on
 * the compiler. SyntheticLevel and MakeBoxRoomScene assemble ready-made worlds.
 */
#include "support/world/world_model_builder.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <tuple>

namespace drev::test {

namespace {

struct DVec {
  double x = 0, y = 0, z = 0;
};
DVec D(const KRVector& v) { return {v.x, v.y, v.z}; }
KRVector F(const DVec& v) { return {float(v.x), float(v.y), float(v.z)}; }
DVec operator+(DVec a, DVec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
DVec operator-(DVec a, DVec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
DVec operator*(DVec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(DVec a, DVec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
DVec Cross(DVec a, DVec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
DVec Unit(DVec a) { return a * (1.0 / std::sqrt(Dot(a, a))); }

struct DPlane {
  DVec n;
  double d;
};

// Keeps the part of the polygon with n·p − d <= 0 (or >= 0 when keepFront).
std::vector<DVec> ClipPolygon(const std::vector<DVec>& poly, const DPlane& pl, bool keepFront) {
  std::vector<DVec> out;
  size_t n = poly.size();
  for (size_t i = 0; i < n; ++i) {
    DVec a = poly[i], b = poly[(i + 1) % n];
    double da = Dot(pl.n, a) - pl.d, db = Dot(pl.n, b) - pl.d;
    if (keepFront) {
      da = -da;
      db = -db;
    }
    // A vertex exactly on the plane is kept here, and the strict signs below then add no second
    // copy of it. With da = -1 and db = 3 the cut lies at -1 / (-1 - 3) = 0.25 of the edge. The
    // result can have fewer than three points.
    if (da <= 0) out.push_back(a);
    if ((da < 0 && db > 0) || (da > 0 && db < 0)) out.push_back(a + (b - a) * (da / (da - db)));
  }
  return out;
}

// Intersects the half-spaces behind the planes: each plane starts as a huge quad, and what the
// other planes leave of it is its face. Normals must have unit length and point outwards, and
// materials runs parallel to planes.
Brush BrushFromPlanes(const std::vector<DPlane>& planes, const std::vector<WorldMaterial>& materials) {
  Brush b;
  for (size_t i = 0; i < planes.size(); ++i) {
    const DPlane& pl = planes[i];
    // The helper axis must not be nearly parallel to the normal, or the cross product shrinks
    // towards zero; a floor normal (0, 1, 0) therefore uses x.
    DVec helper = std::fabs(pl.n.y) < 0.9 ? DVec{0, 1, 0} : DVec{1, 0, 0};
    DVec u = Unit(Cross(helper, pl.n));
    // u, v and n form a right-handed set, so the quad runs counter-clockwise seen from the front;
    // EdgeDistance relies on that winding.
    DVec v = Cross(pl.n, u);
    DVec c = pl.n * pl.d;
    const double s = 1e5;
    std::vector<DVec> poly = {c - u * s - v * s, c + u * s - v * s, c + u * s + v * s, c - u * s + v * s};
    for (size_t j = 0; j < planes.size() && poly.size() >= 3; ++j)
      if (j != i) poly = ClipPolygon(poly, planes[j], false);
    // A plane that the others cut away gives no face, so faces can be fewer than planes and the
    // material is taken by plane index.
    if (poly.size() < 3) continue;
    BrushFace face;
    for (const DVec& p : poly) face.vertices.push_back(F(p));
    face.normal = F(pl.n);
    face.distance = float(pl.d);
    face.material = materials[i];
    b.faces.push_back(face);
  }
  b.min = {1e30f, 1e30f, 1e30f};
  b.max = {-1e30f, -1e30f, -1e30f};
  for (const auto& f : b.faces)
    for (const auto& p : f.vertices) {
      b.min = {std::min(b.min.x, p.x), std::min(b.min.y, p.y), std::min(b.min.z, p.z)};
      b.max = {std::max(b.max.x, p.x), std::max(b.max.y, p.y), std::max(b.max.z, p.z)};
    }
  return b;
}

double FaceDistance(const BrushFace& f, const DVec& p) { return Dot(D(f.normal), p) - f.distance; }

// Distance from p (on the face's plane) to the nearest edge; negative when outside.
double EdgeDistance(const BrushFace& f, const DVec& p) {
  double best = 1e30;
  size_t n = f.vertices.size();
  for (size_t i = 0; i < n; ++i) {
    DVec a = D(f.vertices[i]), b = D(f.vertices[(i + 1) % n]);
    // Beyond a corner the result is the distance to the worst edge's line, not to the corner
    // itself.
    DVec inward = Unit(Cross(D(f.normal), b - a));  // CCW: the inside lies to the left
    best = std::min(best, Dot(inward, p - a));
  }
  return best;
}

// ---- BSP compilation ----------------------------------------------------------

struct Fragment {
  std::vector<DVec> v;
  DPlane plane;
  WorldMaterial material;
  int32_t look = -1;
};

// Appends points, planes, polygons and nodes to model, sharing equal points and planes through the
// two maps. It holds references, so brushes and model must outlive it; callers fill those two
// members by position, so they have to stay first.
struct Compiler {
  const std::vector<Brush>& brushes;
  assets::WorldFileModel& model;
  std::map<std::tuple<long long, long long, long long>, uint16_t> pointIndex;
  std::map<std::tuple<long long, long long, long long, long long>, uint32_t> planeIndex;
  std::vector<int32_t>* looks = nullptr;  // per polygon, the look of its face

  uint16_t Point(const DVec& p) {
    KRVector f = F(p);
    // Coordinates are keyed in steps of 1/4096, so corners computed along different paths share
    // one point, stored with the values seen first. Indices are 16 bits, which limits a model to
    // 65536 distinct points.
    auto key = std::make_tuple(std::llround(f.x * 4096.0), std::llround(f.y * 4096.0), std::llround(f.z * 4096.0));
    auto it = pointIndex.find(key);
    if (it != pointIndex.end()) return it->second;
    uint16_t index = static_cast<uint16_t>(model.points.size());
    model.points.push_back({f.x, f.y, f.z, 0, 0, 0});
    pointIndex.emplace(key, index);
    return index;
  }

  uint32_t Plane(const DPlane& pl) {
    auto key = std::make_tuple(std::llround(pl.n.x * 1e5), std::llround(pl.n.y * 1e5), std::llround(pl.n.z * 1e5),
                               std::llround(pl.d * 1e3));
    auto it = planeIndex.find(key);
    if (it != planeIndex.end()) return it->second;
    uint32_t index = static_cast<uint32_t>(model.planes.size());
    model.planes.push_back({float(pl.n.x), float(pl.n.y), float(pl.n.z), float(pl.d)});
    planeIndex.emplace(key, index);
    return index;
  }

  uint32_t Polygon(const std::vector<DVec>& verts, const DPlane& pl, WorldMaterial m, int32_t look) {
    uint32_t index = static_cast<uint32_t>(model.poly_vertices.size());
    // Pushed once per polygon, so a list that starts empty can be indexed by polygon number.
    if (looks) looks->push_back(look);
    std::vector<uint16_t> ids;
    for (const DVec& p : verts) ids.push_back(Point(p));
    model.poly_vertices.push_back(ids);
    model.poly_vertex_counts.push_back(static_cast<uint32_t>(ids.size()));
    model.poly_extra_counts.push_back(0);
    model.poly_surface_indices.push_back(static_cast<uint32_t>(m));
    model.poly_plane_indices.push_back(Plane(pl));
    return index;
  }

  int32_t NewNode(uint32_t polygon) {
    assets::WorldFileNode node;
    node.polygon_index = polygon;
    model.nodes.push_back(node);
    return static_cast<int32_t>(model.nodes.size() - 1);
  }

  // Returns a leaf code in the compiler's sense: -1 inside a brush, -2 in the open. Hollow brushes
  // are passed over, and a point exactly on a face is outside.
  int32_t Classify(const DVec& p) const {
    for (const Brush& b : brushes) {
      if (b.hollow) continue;
      bool inside = true;
      for (const BrushFace& f : b.faces)
        if (FaceDistance(f, p) >= 0) {
          inside = false;
          break;
        }
      if (inside) return -1;
    }
    return -2;
  }

  static DVec Centroid(const std::vector<DVec>& v) {
    DVec c;
    for (const DVec& p : v) c = c + p;
    return c * (1.0 / v.size());
  }

  // Sides of a fragment against a plane: 0 coplanar, 1 front, 2 back, 3 both.
  static int Side(const Fragment& f, const DPlane& pl) {
    // The 0.01 tolerance absorbs rounding: a vertex that near the plane sets neither flag, so a
    // face that merely touches the plane is not split.
    bool front = false, back = false;
    for (const DVec& p : f.v) {
      double d = Dot(pl.n, p) - pl.d;
      if (d > 0.01) front = true;
      if (d < -0.01) back = true;
    }
    return (front ? 1 : 0) | (back ? 2 : 0);
  }

  size_t ChooseSplitter(const std::vector<Fragment>& frags) const {
    size_t count = frags.size();
    size_t step = std::max<size_t>(1, count / 24);
    size_t best = 0;
    long long bestScore = -1;
    for (size_t i = 0; i < count; i += step) {
      long long front = 0, back = 0, splits = 0;
      for (size_t j = 0; j < count; ++j) {
        if (j == i) continue;
        int side = Side(frags[j], frags[i].plane);
        if (side == 1) ++front;
        else if (side == 2) ++back;
        else if (side == 3) ++splits;
      }
      // A split costs as much as an imbalance of eight: 2 splits with 10 in front and 4 behind
      // score 16 + 6 = 22. The lowest score wins, the first one on a tie.
      long long score = splits * 8 + std::llabs(front - back);
      if (bestScore < 0 || score < bestScore) {
        bestScore = score;
        best = i;
      }
    }
    return best;
  }

  // Makes one fragment's plane the node, sorts the rest to its two sides and recurses, returning
  // the node's index. frags must not be empty. A node is created before its subtrees, so the
  // outermost call yields node 0.
  int32_t Build(std::vector<Fragment> frags) {
    size_t s = ChooseSplitter(frags);
    Fragment splitter = frags[s];
    std::vector<Fragment> front, back, same, opposite;
    for (size_t i = 0; i < frags.size(); ++i) {
      if (i == s) continue;
      Fragment& f = frags[i];
      int side = Side(f, splitter.plane);
      if (side == 0) {
        (Dot(f.plane.n, splitter.plane.n) > 0 ? same : opposite).push_back(f);
      } else if (side == 1) {
        front.push_back(f);
      } else if (side == 2) {
        back.push_back(f);
      } else {
        Fragment a = f, b = f;
        a.v = ClipPolygon(f.v, splitter.plane, true);
        b.v = ClipPolygon(f.v, splitter.plane, false);
        if (a.v.size() >= 3) front.push_back(a);
        if (b.v.size() >= 3) back.push_back(b);
      }
    }
    int32_t index = NewNode(Polygon(splitter.v, splitter.plane, splitter.material, splitter.look));
    DVec c = Centroid(splitter.v);
    // With nothing left on a side, that side becomes a leaf, and one point 0.01 off the middle of
    // the splitter decides whether it is solid or open.
    int32_t frontChild = front.empty() ? Classify(c + splitter.plane.n * 0.01) : Build(std::move(front));
    int32_t backChild = back.empty() ? Classify(c - splitter.plane.n * 0.01) : Build(std::move(back));
    // Coplanar polygons ride on extra nodes of the same plane (or its opposite)
    // placed where only one side of them can be reached.
    for (const Fragment& f : same) {
      int32_t carrier = NewNode(Polygon(f.v, f.plane, f.material, f.look));
      // The carrier takes the former child as its front side: with two polygons A and B the path
      // is splitter, B, A, old child. Whatever gets here is already in front of the plane, so the
      // -2 behind it is only filler.
      model.nodes[carrier].children[0] = frontChild;
      model.nodes[carrier].children[1] = -2;
      frontChild = carrier;
    }
    for (const Fragment& f : opposite) {
      int32_t carrier = NewNode(Polygon(f.v, f.plane, f.material, f.look));
      // These face the other way, so the space behind the splitter is in front of them and the
      // chain hangs on the back child.
      model.nodes[carrier].children[0] = backChild;
      model.nodes[carrier].children[1] = -2;
      backChild = carrier;
    }
    // Set through the index, because the nodes added since can have moved the list in memory and
    // left a reference dangling.
    model.nodes[index].children[0] = frontChild;
    model.nodes[index].children[1] = backChild;
    return index;
  }
};

void FillHeader(assets::WorldFileModel& m, const std::string& name) {
  m.name = name;
  m.texture_names = {"Tex/Solid.dtx", "Tex/Glass.dtx", "Tex/Sky.dtx", "Tex/Terrain.dtx"};
  for (int i = 0; i < 4; ++i) {
    assets::WorldFileSurface s;
    s.texture_index = static_cast<uint16_t>(i);
    s.flags = MaterialFlags(static_cast<WorldMaterial>(i));
    m.surfaces.push_back(s);
  }
}

// Takes the sizes of the finished lists and derives the bounds from the points, so it has to run
// after the last polygon and node are added.
void FillCounts(assets::WorldFileModel& m) {
  m.plane_count = static_cast<uint32_t>(m.planes.size());
  m.node_count = static_cast<uint32_t>(m.nodes.size());
  m.polygon_count = static_cast<uint32_t>(m.poly_vertices.size());
  m.surface_count = static_cast<uint32_t>(m.surfaces.size());
  m.point_count = static_cast<uint32_t>(m.points.size());
  m.minimum = {1e30f, 1e30f, 1e30f};
  m.maximum = {-1e30f, -1e30f, -1e30f};
  for (const auto& p : m.points) {
    m.minimum = {std::min(m.minimum.x, p[0]), std::min(m.minimum.y, p[1]), std::min(m.minimum.z, p[2])};
    m.maximum = {std::max(m.maximum.x, p[0]), std::max(m.maximum.y, p[1]), std::max(m.maximum.z, p[2])};
  }
  if (m.points.empty()) m.minimum = m.maximum = {};
  m.third_triple = {(m.minimum.x + m.maximum.x) / 2, (m.minimum.y + m.maximum.y) / 2,
                    (m.minimum.z + m.maximum.z) / 2};
}

}  // namespace

uint32_t MaterialFlags(WorldMaterial m) {
  switch (m) {
    case WorldMaterial::kGlass: return 0x8;
    case WorldMaterial::kSky: return 0x11;
    default: return 0x1;
  }
}

bool Brush::Contains(const KRVector& p, float margin) const {
  if (hollow) return false;
  // A positive margin asks for depth: with margin 1, a point 0.5 below a face is not contained. At
  // margin 0 a point on a face is outside.
  for (const BrushFace& f : faces)
    if (FaceDistance(f, D(p)) >= -margin) return false;
  return !faces.empty();
}

// The lower plane of each axis has its normal and distance negated, so mn.x = 16 becomes -x = -16.
// mn must lie below mx on every axis, or the planes clip each other's faces away.
Brush BoxBrush(const KRVector& mn, const KRVector& mx, WorldMaterial m) {
  std::vector<DPlane> planes = {{{-1, 0, 0}, -double(mn.x)}, {{1, 0, 0}, double(mx.x)},
                                {{0, -1, 0}, -double(mn.y)}, {{0, 1, 0}, double(mx.y)},
                                {{0, 0, -1}, -double(mn.z)}, {{0, 0, 1}, double(mx.z)}};
  Brush b = BrushFromPlanes(planes, std::vector<WorldMaterial>(6, m));
  // OracleSweepBox considers only brushes with this flag and works from min and max, which are set
  // here to the exact arguments instead of the bounds of the clipped vertices.
  b.axisAligned = true;
  b.min = mn;
  b.max = mx;
  return b;
}

Brush PlanesBrush(const std::vector<std::array<float, 4>>& planes, WorldMaterial m) {
  std::vector<DPlane> dp;
  for (const auto& p : planes) {
    DVec n{p[0], p[1], p[2]};
    double len = std::sqrt(Dot(n, n));
    // Dividing normal and distance by the same length leaves the plane where it was: (0, 2, 0, 10)
    // becomes (0, 1, 0, 5). The normal must not be zero.
    dp.push_back({n * (1.0 / len), p[3] / len});
  }
  return BrushFromPlanes(dp, std::vector<WorldMaterial>(dp.size(), m));
}

// A wedge with a 45 degree slope: the last plane reduces to y = y0 + (x - x0), which climbs from
// y0 at x0 to y0 + h at x0 + h, so h is both length and height.
Brush RampBrush(float x0, float y0, float z0, float h, float z1) {
  double r = 1.0 / std::sqrt(2.0);
  std::vector<DPlane> planes = {{{0, -1, 0}, -double(y0)},
                                {{1, 0, 0}, double(x0) + h},
                                {{0, 0, -1}, -double(z0)},
                                {{0, 0, 1}, double(z1)},
                                {{-r, r, 0}, (double(y0) - x0) * r}};
  return BrushFromPlanes(planes, std::vector<WorldMaterial>(5, WorldMaterial::kSolid));
}

// a and b are the inner corners, and the boxes lie outside them, t thick. Floor and ceiling also
// cover the walls, and the z walls fit between the x walls, so the boxes touch without
// overlapping.
void WorldModelBuilder::AddRoom(const KRVector& a, const KRVector& b, float t, WorldMaterial ceiling) {
  AddBox({a.x - t, a.y - t, a.z - t}, {b.x + t, a.y, b.z + t});                   // floor
  AddBox({a.x - t, b.y, a.z - t}, {b.x + t, b.y + t, b.z + t}, ceiling);          // ceiling
  AddBox({a.x - t, a.y, a.z - t}, {a.x, b.y, b.z + t});                           // -x wall
  AddBox({b.x, a.y, a.z - t}, {b.x + t, b.y, b.z + t});                           // +x wall
  AddBox({a.x, a.y, a.z - t}, {b.x, b.y, a.z});                                   // -z wall
  AddBox({a.x, a.y, b.z}, {b.x, b.y, b.z + t});                                   // +z wall
}

assets::WorldFileModel WorldModelBuilder::BuildTree(const std::string& name, std::vector<int32_t>* looks) const {
  assets::WorldFileModel m;
  FillHeader(m, name);
  std::vector<Fragment> frags;
  for (const Brush& b : brushes_)
    for (const BrushFace& f : b.faces) {
      Fragment fr;
      for (const auto& p : f.vertices) fr.v.push_back(D(p));
      fr.plane = {D(f.normal), f.distance};
      fr.material = f.material;
      fr.look = f.look;
      frags.push_back(fr);
    }
  Compiler c{brushes_, m};
  c.looks = looks;
  // Here -2 still means open space; a world without brushes passes through stored below and ends
  // as -1.
  m.root_node = frags.empty() ? -2 : c.Build(std::move(frags));
  // The compiler works in the hull's sense (first child in front, -1 solid); a world file
  // stores the other: the child behind the plane first, -1 empty and -2 solid.
  auto stored = [](int32_t child) { return child == -1 ? -2 : (child == -2 ? -1 : child); };
  for (auto& node : m.nodes) {
    // Saved first because the next line overwrites it. Sides and leaf codes change together: {5,
    // -1} becomes {-2, 5}.
    const int32_t front = node.children[0];
    node.children[0] = stored(node.children[1]);
    node.children[1] = stored(front);
  }
  m.root_node = stored(m.root_node);
  FillCounts(m);
  return m;
}

assets::WorldFileModel WorldModelBuilder::BuildPolygons(const std::string& name, std::vector<int32_t>* looks) const {
  assets::WorldFileModel m;
  FillHeader(m, name);
  Compiler c{brushes_, m};
  c.looks = looks;
  for (const Brush& b : brushes_)
    for (const BrushFace& f : b.faces) {
      std::vector<DVec> v;
      for (const auto& p : f.vertices) v.push_back(D(p));
      c.Polygon(v, {D(f.normal), f.distance}, f.material, f.look);
    }
  m.root_node = -2;
  FillCounts(m);
  return m;
}

bool WorldModelBuilder::OracleSegment(const KRVector& from, const KRVector& to, OracleHit& hit,
                                      float edgeSlack) const {
  struct Crossing {
    double t, edge;
    const BrushFace* face;
    DVec p;
  };
  std::vector<Crossing> crossings;
  DVec a = D(from), b = D(to);
  for (const Brush& br : brushes_)
    for (const BrushFace& f : br.faces) {
      double d0 = FaceDistance(f, a), d1 = FaceDistance(f, b);
      // Counts only passages from the front of a face to its back, so a segment that starts on a
      // face or behind it does not hit that face. This also keeps d0 - d1 above zero for the
      // division.
      if (!(d0 > 0 && d1 <= 0)) continue;
      double t = d0 / (d0 - d1);
      DVec p = a + (b - a) * t;
      double edge = EdgeDistance(f, p);
      // Misses of up to 0.5 outside the face, or edgeSlack if larger, are collected too. Those
      // beyond edgeSlack cannot win below but still count for runnerUp.
      if (edge >= std::min(-0.5, -double(edgeSlack))) crossings.push_back({t, edge, &f, p});
    }
  const Crossing* best = nullptr;
  for (const Crossing& c : crossings)
    if (c.edge >= -edgeSlack && (!best || c.t < best->t)) best = &c;
  if (!best) return false;
  hit.fraction = float(best->t);
  hit.point = F(best->p);
  hit.normal = best->face->normal;
  hit.material = best->face->material;
  hit.edgeDistance = float(best->edge);
  // Difference in fraction to the closest other crossing: 0.25 and 0.75 give 0.5, and 1e30 means
  // there was no other.
  hit.runnerUp = 1e30f;
  // Faces crossed close by, or narrowly missed, make the answer ambiguous.
  for (const Crossing& c : crossings)
    if (&c != best) hit.runnerUp = std::min(hit.runnerUp, float(std::fabs(c.t - best->t)));
  return true;
}

bool WorldModelBuilder::PointSolid(const KRVector& p, float margin) const {
  // Brushes are tested one at a time, so at margin 0 a point on the seam between two touching
  // boxes is inside neither.
  for (const Brush& b : brushes_)
    if (b.Contains(p, margin)) return true;
  return false;
}

// Reduces the moving box to its centre by growing each brush by half and gap, then intersects the
// centre's path with the three slabs. hit.point is that centre at first contact, and runnerUp is
// left untouched.
bool WorldModelBuilder::OracleSweepBox(const KRVector& from, const KRVector& to, const KRVector& half, float gap,
                                       OracleHit& hit) const {
  bool found = false;
  double f[3] = {from.x, from.y, from.z}, dl[3] = {double(to.x) - from.x, double(to.y) - from.y,
                                                    double(to.z) - from.z};
  double h[3] = {half.x, half.y, half.z};
  for (const Brush& br : brushes_) {
    if (!br.axisAligned) continue;
    double lo[3] = {br.min.x, br.min.y, br.min.z}, hi[3] = {br.max.x, br.max.y, br.max.z};
    double enter = -1e30, exit = 1e30;
    int axis = -1;
    double sign = 0;
    bool miss = false;
    for (int k = 0; k < 3 && !miss; ++k) {
      double a = lo[k] - h[k] - gap, b = hi[k] + h[k] + gap;
      if (std::fabs(dl[k]) < 1e-12) {
        if (f[k] <= a || f[k] >= b) miss = true;
        continue;
      }
      double t0 = (a - f[k]) / dl[k], t1 = (b - f[k]) / dl[k];
      double s = dl[k] > 0 ? -1 : 1;
      if (t0 > t1) std::swap(t0, t1);
      // The path is inside only once the last slab is entered, so the latest entry gives both time
      // and face. For a brush starting at x = 0, half 16 and gap 1, a move from -50 to 50 enters
      // at (-17 + 50) / 100 = 0.33 with normal -x.
      if (t0 > enter) {
        enter = t0;
        axis = k;
        sign = s;
      }
      exit = std::min(exit, t1);
    }
    // A negative entry means the box already overlapped the grown brush at the start or has it
    // behind; both count as no hit.
    if (miss || axis < 0 || enter > exit || enter < 0 || enter > 1) continue;
    if (found && enter >= hit.fraction) continue;
    found = true;
    hit.fraction = float(enter);
    double c[3] = {f[0] + dl[0] * enter, f[1] + dl[1] * enter, f[2] + dl[2] * enter};
    hit.point = {float(c[0]), float(c[1]), float(c[2])};
    hit.normal = {axis == 0 ? float(sign) : 0.f, axis == 1 ? float(sign) : 0.f, axis == 2 ? float(sign) : 0.f};
    double edge = 1e30;
    for (int k = 0; k < 3; ++k) {
      if (k == axis) continue;
      edge = std::min(edge, std::min(c[k] - (lo[k] - h[k]), (hi[k] + h[k]) - c[k]));
    }
    hit.edgeDistance = float(edge);
    hit.material = br.faces.empty() ? WorldMaterial::kSolid : br.faces[0].material;
  }
  return found;
}

WorldModelBuilder SyntheticLevel(int roomsX, int roomsZ, uint32_t seed) {
  WorldModelBuilder w;
  // The order of the random draws below decides the layout, so changing it gives a different level
  // for the same seed.
  std::mt19937 rng(seed);
  const float room = 512, wall = 16, height = 256, door = 96, doorHeight = 160;
  float sizeX = roomsX * room, sizeZ = roomsZ * room;
  for (int i = 0; i < roomsX; ++i)
    for (int j = 0; j < roomsZ; ++j) {
      float x = i * room, z = j * room;
      w.AddBox({x, -wall, z}, {x + room, 0, z + room});                   // floor tile
      w.AddBox({x, height, z}, {x + room, height + wall, z + room});      // ceiling tile
      // An offset of at most 416 plus a size of at most 48 ends by 464, clear of the wall that
      // begins at 504.
      std::uniform_real_distribution<float> pos(64, room - 96);
      std::uniform_real_distribution<float> size(16, 48);
      for (int p = 0; p < 2; ++p) {
        float px = x + pos(rng), pz = z + pos(rng), s = size(rng);
        w.AddBox({px, 0, pz}, {px + s, p == 0 ? height : 20.0f, pz + s});  // pillar, low crate
      }
    }
  // Walls along the grid lines, each cell edge with a doorway in its middle.
  auto wallX = [&](float x, float z0, float z1, bool doorway) {  // wall in the z direction at x
    if (!doorway) {
      w.AddBox({x - wall / 2, 0, z0}, {x + wall / 2, height, z1});
      return;
    }
    // Two side pieces and a lintel leave the opening: a cell from 0 to 512 has its door from 208
    // to 304.
    float mid = (z0 + z1) / 2;
    w.AddBox({x - wall / 2, 0, z0}, {x + wall / 2, height, mid - door / 2});
    w.AddBox({x - wall / 2, 0, mid + door / 2}, {x + wall / 2, height, z1});
    w.AddBox({x - wall / 2, doorHeight, mid - door / 2}, {x + wall / 2, height, mid + door / 2});
  };
  auto wallZ = [&](float z, float x0, float x1, bool doorway) {
    if (!doorway) {
      w.AddBox({x0, 0, z - wall / 2}, {x1, height, z + wall / 2});
      return;
    }
    float mid = (x0 + x1) / 2;
    w.AddBox({x0, 0, z - wall / 2}, {mid - door / 2, height, z + wall / 2});
    w.AddBox({mid + door / 2, 0, z - wall / 2}, {x1, height, z + wall / 2});
    w.AddBox({mid - door / 2, doorHeight, z - wall / 2}, {mid + door / 2, height, z + wall / 2});
  };
  for (int i = 0; i <= roomsX; ++i)
    for (int j = 0; j < roomsZ; ++j) wallX(i * room, j * room, (j + 1) * room, i > 0 && i < roomsX);
  for (int j = 0; j <= roomsZ; ++j)
    for (int i = 0; i < roomsX; ++i) wallZ(j * room, i * room, (i + 1) * room, j > 0 && j < roomsZ);
  (void)sizeX;
  (void)sizeZ;
  return w;
}

}  // namespace drev::test

namespace drev::test {

// Room A spans x from 0 to 512 and room B from 544 to 800, with the shared wall between them; both
// are 256 high and 512 deep.
BoxRoomScene MakeBoxRoomScene() {
  BoxRoomScene s;
  WorldModelBuilder& w = s.world;
  const float t = 32;
  // Room A.
  w.AddBox({-t, -t, -t}, {800 + t, 0, 512 + t});                                 // floor of both rooms
  w.AddBox({-t, 256, -t}, {512, 256 + t, 512 + t}, WorldMaterial::kSky);        // A's ceiling
  w.AddBox({512, 256, -t}, {800 + t, 256 + t, 512 + t});                         // B's ceiling
  w.AddBox({-t, 0, -t}, {0, 256, 512 + t});                                      // A -x wall
  w.AddBox({0, 0, -t}, {800, 256, 0});                                           // -z wall (both)
  w.AddBox({0, 0, 512}, {800, 256, 512 + t});                                    // +z wall (both)
  w.AddBox({800, 0, -t}, {800 + t, 256, 512 + t});                               // B +x wall
  // A/B wall with a window.
  w.AddBox({512, 0, 0}, {544, 64, 512});
  w.AddBox({512, 192, 0}, {544, 256, 512});
  w.AddBox({512, 64, 0}, {544, 192, 192});
  w.AddBox({512, 64, 320}, {544, 192, 512});
  // The pane fills the opening left by the four wall pieces, y 64 to 192 and z 192 to 320, and
  // sits in the middle of the wall's thickness.
  w.AddBox({526, 64, 192}, {530, 192, 320}, WorldMaterial::kGlass);
  // Ledge, block, ramp.
  w.AddBox({300, 0, 0}, {400, BoxRoomScene::kLedgeHeight, 128});
  w.AddBox({300, 0, 200}, {400, BoxRoomScene::kBlockHeight, 300});
  // Climbs from x = 64 to 128 and ends at height 64, the top of the box that starts at 128, so the
  // two meet without a step.
  w.AddBrush(RampBrush(64, 0, 384, 64, 480));
  w.AddBox({128, 0, 384}, {192, 64, 480});
  return s;
}

}  // namespace drev::test
