#include "engine/world/collision_bsp.h"

#include <cmath>
#include <map>
#include <tuple>

#include "engine/assets/world_file.h"

namespace drev::compat {

using drev::assets::WorldFileModel;

const KRVector* CollisionBsp::NodePolygon(int32_t node, uint32_t* count) const {
  if (node < 0 || static_cast<size_t>(node) >= nodeVertexCount.size()) return nullptr;
  uint32_t n = nodeVertexCount[node];
  int32_t first = nodeFirstVertex[node];
  if (n <= 2 || first < 0 || static_cast<size_t>(first) + n > vertices.size()) return nullptr;
  *count = n;
  return &vertices[first];
}

namespace {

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

int32_t SwapLeaf(int32_t child) {
  if (child == kBspSolid) return kBspEmpty;
  if (child == kBspEmpty) return kBspSolid;
  return child;
}

}  // namespace

void BuildCollisionBsp(CollisionBsp& hull, const WorldFileModel& m) {
  hull = CollisionBsp();
  hull.textureNames = m.texture_names;
  hull.planes.reserve(m.planes.size());
  for (const auto& p : m.planes) hull.planes.push_back({{p[0], p[1], p[2]}, p[3]});
  if (m.nodes.empty() || m.planes.empty()) return;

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
}

void BuildWorldModelBsp(CollisionBsp& hull, const WorldFileModel& m) {
  if (PolygonCount(m) > 0 && m.nodes.empty()) {
    BuildPolygonFormBsp(hull, m);
    return;
  }
  BuildCollisionBsp(hull, m);
  // A model without a tree stays an empty hull; turning its empty root into a solid
  // leaf would make it block everything.
  if (hull.nodes.empty()) {
    hull.root = kBspEmpty;
    return;
  }
  for (auto& node : hull.nodes) {
    int32_t front = node.front;
    node.front = SwapLeaf(node.back);
    node.back = SwapLeaf(front);
  }
  hull.root = SwapLeaf(hull.root);
}

}  // namespace drev::compat
