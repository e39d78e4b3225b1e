#pragma once
// The collision hull of one world model: either its stored BSP tree with a polygon
// on every node (tree form), or every polygon as a node of its own (polygon form).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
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
  // The plane's values, copied beside the node when the hull is built, so a tree walk
  // reads one record per node.
  BspPlane planeCopy;
  // The one component of the plane's normal that is not zero (0 x, 1 y, 2 z), or 3.
  // For finite points the distance is then that component's product less the
  // distance, the same float as the full sum (the other products are zeros).
  uint8_t axis = 3;
  // 1 where the node starts a run of coplanar front children (frontRunLength is not 0),
  // so a walk reads the run tables only at such nodes.
  uint8_t frontRun = 0;
};

// One edge plane of a node's polygon: through the edge, perpendicular to the polygon
// (normal × edge, unit), facing the polygon's centroid. Edges too short to give a
// direction have none.
struct BspEdgePlane {
  KRVector normal;
  float distance = 0;
};

// The least and greatest coordinate of a node's polygon on each axis (least above
// greatest for a node without a polygon).
struct BspPolygonBounds {
  float min[3] = {0, 0, 0};
  float max[3] = {0, 0, 0};
};

// What a box sweep's contact test reads of a node, copied into one record (from the
// per-node tables it would otherwise read a cache line of each): its polygon's bounds,
// its plane as the plane table holds it, where its polygon and edge planes lie, and its
// surface flags and texture.
struct alignas(64) BspNodeContact {
  BspPolygonBounds bounds;
  BspPlane plane;
  int32_t firstVertex = -1;
  uint32_t firstEdge = 0;
  uint32_t surfaceFlags = 0;
  uint16_t vertexCount = 0;
  uint16_t edgeCount = 0;
  int16_t texture = -1;
};

// A node as the box-sweep walk reads it first, in 16 bytes: for a plane along an axis
// its one normal component and distance, and its children. The hull keeps a second
// copy of its nodes in these records, placed by where they hang in the tree rather
// than in file order (see CollisionBsp::walkBlocks), four to a cache line.
struct BspWalkNode {
  float k = 0;         // the plane's normal component along `axis` (0 for other planes)
  float distance = 0;  // the plane's distance
  // Children's positions in the records, or kBspWalkSolid for the solid leaf and
  // kBspWalkEmpty for the empty leaf or a child out of range (which the walks take as
  // empty); the front word also carries the node's flags in its top bits.
  uint32_t front = 0;
  uint32_t back = 0;
};
static_assert(sizeof(BspWalkNode) == 16);
constexpr uint32_t kBspWalkChild = 0x0fffffffu;       // the child bits
constexpr uint32_t kBspWalkSolid = 0x0fffffffu;       // less 2^28: kBspSolid
constexpr uint32_t kBspWalkEmpty = 0x0ffffffeu;       // less 2^28: kBspEmpty
// A record's child word (its child bits) as a position or leaf code.
inline int32_t BspWalkChild(uint32_t child) {
  return static_cast<int32_t>(child) - static_cast<int32_t>((child + 2) & 0x10000000u);
}
constexpr uint32_t kBspWalkAxisShift = 28;            // 2 bits: BspNode::axis
constexpr uint32_t kBspWalkFrontRun = 1u << 30;       // BspNode::frontRun
constexpr uint32_t kBspWalkBadPlane = 1u << 31;       // the plane index is out of range
// Records a block, one cache line: a node and the nodes right below it (breadth first)
// share it, so a walk's next node is often on the line it has just read.
constexpr uint32_t kBspWalkBlock = 4;
struct alignas(sizeof(BspWalkNode) * kBspWalkBlock) BspWalkBlock {
  BspWalkNode records[kBspWalkBlock];
};
// Where a front run that starts at a walk record ends: its length and the child word
// of where it leaves to.
struct BspWalkRun {
  uint32_t length = 0;
  uint32_t exit = kBspWalkEmpty;
};
// The sieve of the run that starts at a walk record (its index in CollisionBsp::runSieves
// plus one; 0 none) and the record's place in the sieve's nodes. Apart from the runs: a
// walk that passes a run on its front side reads the run alone.
struct BspWalkRunSieve {
  uint32_t sieve = 0;
  uint32_t offset = 0;
};

// A run of coplanar front children as a box sweep that straddles their plane meets it:
// the walk tests every node of the run for contact, then walks the run's exit, then the
// nodes' back children last to first. Most of a long run's polygons (the pieces of a
// floor) lie far from the box, and the contact test finds them clear of the swept box
// on some axis. The sieve keeps the run's polygons on a grid across two axes: each cell
// marks, one bit per node, the polygons whose bounds grown by `margin` reach into it
// (every cell for a node without a polygon). A node whose bit is clear in every cell the
// swept box covers lies beyond the margin of it on that axis, where the contact test
// finds it clear; the margin covers that test's tolerance for swept boxes within `reach`
// of zero on both axes. Cells are found by SieveCell, one monotone function for building
// and reading, so a polygon and a box that overlap on an axis share a cell there.
struct BspRunSieve {
  uint32_t firstNode = 0;  // the run's nodes from the first, in runSieveNodes
  uint32_t count = 0;
  uint32_t firstBack = 0;  // the nodes' back children that are not leaves, in runSieveBacks
  uint32_t backCount = 0;
  uint32_t firstMask = 0;  // per cell (across, then along) `words` masks, in runSieveMasks
  uint32_t words = 0;
  uint8_t axis[2] = {0, 2};
  int32_t cells[2] = {1, 1};
  float origin[2] = {0, 0};
  float scale[2] = {0, 0};  // cells per unit
  float margin = 0;
  float reach = 0;
};
// Where a sieve's node sends the walk behind it: the node's place in the run and its
// back child's walk position.
struct BspRunSieveBack {
  uint32_t index = 0;
  int32_t child = 0;
};
// The cell of a coordinate on one of a sieve's axes.
inline int32_t SieveCell(const BspRunSieve& s, int side, float v) {
  const float c = std::floor((v - s.origin[side]) * s.scale[side]);
  return c < 0.0f ? 0 : (c >= float(s.cells[side]) ? s.cells[side] - 1 : static_cast<int32_t>(c));
}

// Points farther than this from a plane are not looked up through its polygon grid.
constexpr float kPlaneGridSlab = 1.0f;
// The largest edge tolerance a grid answers for.
constexpr float kPlaneGridTolerance = 0.25f;

// The polygons of one canonical plane placed on a grid over the two axes its normal
// is least along, so that finding the polygon under a point looks at the few whose
// reach (the polygon grown by the edge tolerance) covers the point's cell, not at
// every polygon of the plane. Entries are positions in the plane's polygon list,
// ascending within each cell, so the first match is the one a full scan finds.
struct PlanePolygonGrid {
  BspPlane plane;  // the canonical plane
  uint8_t axisU = 0, axisV = 2;
  float minU = 0, minV = 0, cellsPerUnitU = 0, cellsPerUnitV = 0;
  uint32_t cellsU = 0, cellsV = 0;
  std::vector<uint32_t> cellStart;  // cellsU * cellsV + 1
  std::vector<uint32_t> cellItems;
  std::vector<uint32_t> anywhere;   // polygons whose reach could not be bounded
};

// Where a tree walk may start. A pyramid of grids of loose boxes over the hull's
// bounds: a cell of level k spans two steps of that level's size on every axis
// (origin + i·size to origin + (i+2)·size), so any volume no larger than the step fits
// in the cell of its lowest corner. Steps are twice as tall as wide (movers are taller
// than wide) and double from level to level. Each cell holds the deepest node that
// every walk whose points lie inside the cell reaches without a decision: all of the
// cell is on one side of every ancestor's plane, with a margin over the walks' side
// tolerance and rounding, so each ancestor would send such a walk the same single way.
// Built only for trees where every node hangs under one parent and no path is deeper
// than 1024 nodes: there a walk visits each node at most once and never reaches its
// visit budget or depth limit, so one started at the cell's node visits exactly the
// nodes a walk from the root visits after it, in the same order. The grid has at most
// 64 first-level cells a node, and its fill makes at most 16 plane tests a cell per
// level: a box of cells whose share is spent keeps the node its walk had reached, which
// still lies on the path of every walk inside it.
struct HullStartGrid {
  struct Level {
    KRVector size, inverse;
    uint32_t nx = 0, ny = 0, nz = 0;
    size_t first = 0;  // its first cell in `cells`; x-major, then y, then z
  };
  KRVector origin;
  std::vector<Level> levels;  // from the smallest steps up
  std::vector<int32_t> cells;  // the start node (or leaf code) of each cell
  // The cells hold the start nodes' walk positions (CollisionBsp::walkBlocks) instead,
  // so a box sweep starts without a lookup; a cell's node is its record's.
  bool positions = false;
  // The tree it was built for: a hull whose root or node count changed since is
  // walked from its root.
  int32_t root = kBspEmpty;
  size_t nodeCount = 0;
  uint64_t planeTests = 0;  // what its fill cost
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
  std::vector<int32_t> planeGrid;                    // per plane: index into planeGrids, −1 none
  std::vector<PlanePolygonGrid> planeGrids;
  // Derived when the hull is built (PrepareHullIndexes; call it again after changing
  // planes, polygons or a node's plane or children): the nodes' plane copies, the edge
  // planes of every node's polygon and, per node, the run of front children on the
  // same plane (coplanar polygons ride on such runs), which a walk on the front side of
  // that plane passes through without a decision of its own.
  std::vector<uint32_t> frontRunLength;  // nodes in the run after this one
  std::vector<int32_t> frontRunExit;     // the front child of the run's last node
  std::vector<uint32_t> nodeFirstEdge;  // per node, plus one past the last
  std::vector<BspEdgePlane> edgePlanes;
  std::vector<BspPolygonBounds> nodeBounds;  // per node (nodes with a polygon)
  std::vector<BspNodeContact> nodeContact;   // per node
  // The nodes again in walk records (derived with the indexes), laid out depth first by
  // blocks: each block holds a node and its nearest descendants breadth first, front
  // before back, and the subtrees below a block follow it front first. A box sweep walks
  // these; the answers are the same, as only where the records lie differs. Filler
  // records pad blocks that a subtree does not fill.
  std::vector<BspWalkBlock> walkBlocks;
  std::vector<int32_t> walkPosition;  // per node: its record's position
  // Per position: the node (-1 for a filler), its plane copy (read for planes not along
  // an axis) and its front run (read only where the record's flag is set).
  std::vector<int32_t> walkNode;
  std::vector<BspPlane> walkPlanes;
  std::vector<BspWalkRun> walkRuns;
  std::vector<BspWalkRunSieve> walkRunSieves;
  // Sieves of the long runs of coplanar front children, by walk position.
  std::vector<BspRunSieve> runSieves;
  std::vector<int32_t> runSieveNodes;
  std::vector<BspRunSieveBack> runSieveBacks;
  std::vector<uint64_t> runSieveMasks;
  HullStartGrid startGrid;
  std::vector<std::string> textureNames;
  uint8_t verifyPlanarHits = 1;
  uint8_t polygonForm = 0;
  // A new number each time the indexes are derived (0: never), so that what a caller
  // kept of them (a walk's start cell and node) is known to hold while it stays.
  uint64_t serial = 0;

  // No node to test: every query misses.
  bool Empty() const { return nodes.empty() && root != kBspSolid; }
  // The node's polygon (more than two vertices), or null.
  const KRVector* NodePolygon(int32_t node, uint32_t* count) const {
    if (node < 0 || static_cast<size_t>(node) >= nodeVertexCount.size()) return nullptr;
    uint32_t n = nodeVertexCount[node];
    int32_t first = nodeFirstVertex[node];
    if (n <= 2 || first < 0 || static_cast<size_t>(first) + n > vertices.size()) return nullptr;
    *count = n;
    return &vertices[first];
  }
  bool Prepared() const { return nodeFirstEdge.size() == nodes.size() + 1; }
  // The walk records when the hull has them for its nodes (null otherwise).
  const BspWalkNode* WalkNodes() const {
    const size_t positions = walkBlocks.size() * kBspWalkBlock;
    return walkPosition.size() == nodes.size() && !nodes.empty() && walkNode.size() == positions &&
                   walkPlanes.size() == positions && walkRuns.size() == positions &&
                   walkRunSieves.size() == positions
               ? walkBlocks.data()->records
               : nullptr;
  }
  // The walk position of a node, or the leaf code (kBspEmpty for a node out of range).
  int32_t WalkPositionOf(int32_t node) const {
    if (node < 0) return node;
    return static_cast<size_t>(node) < walkPosition.size() ? walkPosition[node] : kBspEmpty;
  }
  // The node's plane; the node's plane index must be in range.
  const BspPlane& PlaneOf(int32_t node) const {
    return Prepared() ? nodes[node].planeCopy : planes[nodes[node].plane];
  }
  // The bounds of the node's polygon when the hull has them (null otherwise).
  const BspPolygonBounds* NodeBounds(int32_t node) const {
    if (nodeBounds.size() != nodes.size() || node < 0 || static_cast<size_t>(node) >= nodes.size()) return nullptr;
    return &nodeBounds[node];
  }
  // The edge planes of the node's polygon when the hull has them (null otherwise).
  const BspEdgePlane* NodeEdges(int32_t node, uint32_t* count) const {
    if (!Prepared() || node < 0 || static_cast<size_t>(node) >= nodes.size()) return nullptr;
    *count = nodeFirstEdge[node + 1] - nodeFirstEdge[node];
    return edgePlanes.data() + nodeFirstEdge[node];
  }
};

// Appends the edge planes of a polygon on a plane of this normal.
void AppendEdgePlanes(const KRVector* polygon, uint32_t count, const KRVector& normal,
                      std::vector<BspEdgePlane>& out);
// Computes the edge planes, the polygons' bounds, the plane-polygon grids and the start
// grid from the hull's nodes, polygons, plane tables and root; the builders call it last.
void PrepareHullIndexes(CollisionBsp& hull);

// The walk record of the deepest node below the record `position` that every box within
// the start grid's cell `cell` reaches from there with one-way decisions (as the grid's
// own cells are filled), or `position` where the hull has no grid for its tree or no
// walk records.
int32_t HullCellDescent(const CollisionBsp& hull, size_t cell, int32_t position);

// The node a walk starts at for a box of these half extents (zero: a point) moving
// from a to b: from the start grid's smallest level whose cells hold the swept box,
// or the root (no grid, a volume too large, outside the grid or not finite).
inline int32_t HullStartNode(const CollisionBsp& hull, const KRVector& a, const KRVector& b, const KRVector& half);
// The start grid's cell that HullStartNode reads (an index into `cells`), or kNoStartCell
// where the walk starts at the root.
constexpr size_t kNoStartCell = ~size_t{0};
inline size_t HullStartCell(const CollisionBsp& hull, const KRVector& a, const KRVector& b, const KRVector& half);

// The tree form, as stored.
void BuildCollisionBsp(CollisionBsp& hull, const drev::assets::WorldFileModel& model);
// The polygon form when the model has polygons but no nodes, else the tree form with
// children exchanged and solid/empty swapped (world models store the other sense).
void BuildWorldModelBsp(CollisionBsp& hull, const drev::assets::WorldFileModel& model);
void BuildPolygonFormBsp(CollisionBsp& hull, const drev::assets::WorldFileModel& model);

inline size_t HullStartCell(const CollisionBsp& hull, const KRVector& a, const KRVector& b, const KRVector& half) {
  const HullStartGrid& g = hull.startGrid;
  if (g.levels.empty() || g.root != hull.root || g.nodeCount != hull.nodes.size()) return kNoStartCell;
  if (!(half.x >= 0 && half.y >= 0 && half.z >= 0)) return kNoStartCell;
  const KRVector lo{std::min(a.x, b.x) - half.x, std::min(a.y, b.y) - half.y, std::min(a.z, b.z) - half.z};
  const KRVector hi{std::max(a.x, b.x) + half.x, std::max(a.y, b.y) + half.y, std::max(a.z, b.z) + half.z};
  const KRVector extent{hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
  // The smallest level whose steps hold the extent: steps double from level to level,
  // so it is the power of two at or above the largest extent in first-level steps.
  const KRVector& first = g.levels[0].inverse;
  const float steps = std::max(std::max(extent.x * first.x, extent.y * first.y), extent.z * first.z);
  uint32_t k = 0;
  if (steps > 1.0f) {
    uint32_t bits;
    std::memcpy(&bits, &steps, sizeof bits);
    k = (bits >> 23) - 127 + ((bits & 0x7fffffu) != 0 ? 1 : 0);
  }
  auto holds = [&extent](const HullStartGrid::Level& l) {
    return extent.x <= l.size.x && extent.y <= l.size.y && extent.z <= l.size.z;
  };
  if (k < g.levels.size() && !holds(g.levels[k])) ++k;
  if (k >= g.levels.size() || !holds(g.levels[k])) return kNoStartCell;
  const HullStartGrid::Level* level = &g.levels[k];
  const float fx = (lo.x - g.origin.x) * level->inverse.x, fy = (lo.y - g.origin.y) * level->inverse.y,
              fz = (lo.z - g.origin.z) * level->inverse.z;
  if (!(fx >= 0 && fy >= 0 && fz >= 0 && fx < float(level->nx) && fy < float(level->ny) && fz < float(level->nz)))
    return kNoStartCell;
  const uint32_t ix = uint32_t(fx), iy = uint32_t(fy), iz = uint32_t(fz);
  // The cell's own bounds decide, as they were classified (the scaled corner may round
  // into the next cell); both ends are compared, so a coordinate that is not a number
  // fails here.
  const KRVector& s = level->size;
  const KRVector cellLo{g.origin.x + float(ix) * s.x, g.origin.y + float(iy) * s.y, g.origin.z + float(iz) * s.z};
  const KRVector cellHi{g.origin.x + float(ix + 2) * s.x, g.origin.y + float(iy + 2) * s.y,
                        g.origin.z + float(iz + 2) * s.z};
  if (!(a.x - half.x >= cellLo.x && b.x - half.x >= cellLo.x && a.x + half.x <= cellHi.x &&
        b.x + half.x <= cellHi.x && a.y - half.y >= cellLo.y && b.y - half.y >= cellLo.y &&
        a.y + half.y <= cellHi.y && b.y + half.y <= cellHi.y && a.z - half.z >= cellLo.z &&
        b.z - half.z >= cellLo.z && a.z + half.z <= cellHi.z && b.z + half.z <= cellHi.z))
    return kNoStartCell;
  return level->first + (size_t(ix) * level->ny + iy) * level->nz + iz;
}

inline int32_t HullStartNode(const CollisionBsp& hull, const KRVector& a, const KRVector& b, const KRVector& half) {
  const size_t cell = HullStartCell(hull, a, b, half);
  if (cell == kNoStartCell) return hull.root;
  const int32_t start = hull.startGrid.cells[cell];
  return hull.startGrid.positions && start >= 0 ? hull.walkNode[start] : start;
}

}  // namespace drev::compat
