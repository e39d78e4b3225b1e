#pragma once
// The collision hull of one world model: either its stored BSP tree with a polygon
// on every node (tree form), or every polygon as a node of its own (polygon form).
#include <cstdint>
#include <string>
#include <vector>

#include "engine/server/interface/kr_types.h"

namespace drev::assets {
struct WorldFileModel;
}

namespace drev::compat {

// Leaf codes of node children and of the root.
constexpr int32_t kBspSolid = -1;
constexpr int32_t kBspEmpty = -2;

// Surface flags carried by hull nodes.
constexpr uint32_t kSurfaceSolid = 0x1;
constexpr uint32_t kSurfaceSeeThrough = 0x8;
constexpr uint32_t kSurfaceSky = 0x10;

struct BspPlane {
  KRVector normal;
  float distance = 0;
  // p is in front when normal·p − distance ≥ −0.001.
  float Distance(const KRVector& p) const {
    return normal.x * p.x + normal.y * p.y + normal.z * p.z - distance;
  }
};

struct BspNode {
  uint32_t plane = 0;
  int32_t front = kBspEmpty;
  int32_t back = kBspEmpty;
};

struct CollisionBsp {
  std::vector<BspPlane> planes;
  std::vector<BspNode> nodes;
  int32_t root = kBspEmpty;
  std::vector<int16_t> nodeTexture;
  std::vector<uint32_t> nodeFlags;
  std::vector<int32_t> nodeFirstVertex;
  std::vector<uint16_t> nodeVertexCount;
  std::vector<KRVector> vertices;
  std::vector<int32_t> canonicalPlane;  // per plane
  std::vector<int32_t> oppositePlane;   // per plane, −1 none
  std::vector<std::vector<int32_t>> planePolygons;  // per canonical plane: nodes with polygons
  std::vector<std::string> textureNames;
  uint8_t verifyPlanarHits = 1;
  uint8_t polygonForm = 0;

  // No node to test: every query misses.
  bool Empty() const { return nodes.empty() && root != kBspSolid; }
  // The node's polygon (more than two vertices), or null.
  const KRVector* NodePolygon(int32_t node, uint32_t* count) const;
};

// The tree form, as stored.
void BuildCollisionBsp(CollisionBsp& hull, const drev::assets::WorldFileModel& model);
// The polygon form when the model has polygons but no nodes, else the tree form with
// children exchanged and solid/empty swapped (world models store the other sense).
void BuildWorldModelBsp(CollisionBsp& hull, const drev::assets::WorldFileModel& model);
void BuildPolygonFormBsp(CollisionBsp& hull, const drev::assets::WorldFileModel& model);

}  // namespace drev::compat
