#pragma once
// Compiles convex brushes (axis-aligned boxes, wedges) into the world-model data a
// world file carries: polygons, planes, surfaces and a solid-leaf BSP tree whose
// nodes each carry a polygon. Also answers brute-force questions about the same
// brushes (segment hits, point inside) as the oracle for the collision queries.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/assets/world_file.h"
#include "engine/server/interface/kr_types.h"

namespace drev::test {

enum class WorldMaterial : uint8_t { kSolid = 0, kGlass = 1, kSky = 2, kTerrain = 3 };
// Surface flags the builder gives each material.
uint32_t MaterialFlags(WorldMaterial m);

struct BrushFace {
  std::vector<KRVector> vertices;  // counter-clockwise seen from the front
  KRVector normal;                 // outward
  float distance = 0;
  WorldMaterial material = WorldMaterial::kSolid;
  int32_t look = -1;  // the renderer fixtures' surface look; carried to every polygon of the face
};

struct Brush {
  std::vector<BrushFace> faces;
  bool axisAligned = false;
  KRVector min, max;  // bounds
  bool hollow = false;  // faces only, enclosing nothing (a sheet): never contains a point
  bool Contains(const KRVector& p, float margin = 0) const;  // strictly inside by margin
};

// A box; `materials` per face in the order -x, +x, -y, +y, -z, +z (empty: all `m`).
Brush BoxBrush(const KRVector& min, const KRVector& max, WorldMaterial m = WorldMaterial::kSolid);
// A convex brush bounded by planes (outward normal x, y, z, distance).
Brush PlanesBrush(const std::vector<std::array<float, 4>>& planes, WorldMaterial m = WorldMaterial::kSolid);
// A 45-degree ramp rising along +x from (x0, y0) to (x0 + h, y0 + h) over z0..z1.
Brush RampBrush(float x0, float y0, float z0, float h, float z1);

struct OracleHit {
  float fraction = 0;
  KRVector point;
  KRVector normal;
  WorldMaterial material = WorldMaterial::kSolid;
  float edgeDistance = 0;  // distance from the hit point to the nearest edge of the face
  float runnerUp = 1e30f;  // fraction between this hit and the next face hit (segments only)
};

class WorldModelBuilder {
 public:
  void AddBrush(const Brush& b) { brushes_.push_back(b); }
  void AddBox(const KRVector& min, const KRVector& max, WorldMaterial m = WorldMaterial::kSolid) {
    brushes_.push_back(BoxBrush(min, max, m));
  }
  // A closed room: six slabs of the given thickness around the inner box.
  void AddRoom(const KRVector& innerMin, const KRVector& innerMax, float thickness,
               WorldMaterial ceiling = WorldMaterial::kSolid);
  const std::vector<Brush>& Brushes() const { return brushes_; }

  // The world model's data with a BSP tree as a world file stores it, for the world's hull
  // and for moving world models alike: each node's child behind its plane first, the one in
  // front second, -1 an empty leaf and -2 a solid one (BuildWorldModelBsp reads it). looks,
  // when given, receives the look of each polygon's face.
  assets::WorldFileModel BuildTree(const std::string& name = "PhysicsBSP", std::vector<int32_t>* looks = nullptr) const;
  // Polygons only, no tree.
  assets::WorldFileModel BuildPolygons(const std::string& name, std::vector<int32_t>* looks = nullptr) const;

  // Brute force: nearest face crossed from front to back. A crossing counts when it
  // lies inside the face or no more than `edgeSlack` outside its edges (negative:
  // at least that far inside).
  bool OracleSegment(const KRVector& from, const KRVector& to, OracleHit& hit, float edgeSlack = 0) const;
  bool PointSolid(const KRVector& p, float margin = 0) const;
  // Axis-aligned brushes only: the fraction at which a box of these half extents,
  // moving from -> to, comes within `gap` of a brush face. edgeDistance tells how
  // close the contact lies to an edge of the face (small: ambiguous).
  bool OracleSweepBox(const KRVector& from, const KRVector& to, const KRVector& half, float gap,
                      OracleHit& hit) const;

 private:
  std::vector<Brush> brushes_;
};

// A level-sized synthetic world: a grid of rooms joined by doorways, with pillars.
WorldModelBuilder SyntheticLevel(int roomsX, int roomsZ, uint32_t seed);

}  // namespace drev::test

namespace drev::test {

// The standard scene of the collision tests (world units, y up):
// - room A: inside x 0..512, y 0..256, z 0..512, walls 32 thick, sky ceiling;
// - a ledge 20 high (x 300..400, z 0..128) and a block 40 high (x 300..400, z 200..300);
// - a 45-degree ramp rising along +x from x 64 to x 128 (z 384..480), a block behind it;
// - the +x wall has a glass window (y 64..192, z 192..320);
// - room B behind it: inside x 544..800 (same y, z), solid ceiling.
struct BoxRoomScene {
  static constexpr float kLedgeHeight = 20;
  static constexpr float kBlockHeight = 40;
  WorldModelBuilder world;
};
BoxRoomScene MakeBoxRoomScene();

}  // namespace drev::test
