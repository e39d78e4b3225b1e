#pragma once
// Queries against collision hulls: point contents, rays, box sweeps, the world
// segment query that passes through see-through surfaces, and the sky probe.
// Every tree descent is bounded by the hull's node count, so a damaged tree with
// cycles ends the query instead of hanging it.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/world/collision_bsp.h"

namespace drev::compat {

struct TraceResult {
  KRVector point;   // for a box sweep: the box centre at contact
  KRVector normal;  // facing the side the sweep came from
  float distance = 0;
  float fraction = 0;
  int32_t node = -1;
  uint32_t surfaceFlags = 0;
  uint16_t surfaceValid = 0;
  int16_t textureIndex = -1;
  const std::vector<std::string>* textureNames = nullptr;
  uint8_t startSolid = 0;
  uint8_t planarHit = 0;
  uint8_t polygonVerified = 0;
};

// −1 solid, −2 empty.
int32_t BspPointContents(const KRVector& p, const CollisionBsp& hull);
bool BspIntersectSegment(const KRVector& from, const KRVector& to, const CollisionBsp& hull, TraceResult& result);
bool IntersectSegmentPair(const KRVector& from, const KRVector& to, const CollisionBsp& first,
                          const CollisionBsp* second, TraceResult& result);
bool IntersectSegmentWorld(const KRVector& from, const KRVector& to, const CollisionBsp& first,
                           const CollisionBsp* second, bool passThrough, TraceResult& result);
bool BspSweepBox(const KRVector& from, const KRVector& to, const KRVector& halfExtents, const CollisionBsp& hull,
                 TraceResult& result);
// Where a caller's last box sweep through a hull started its walk: the start grid's
// cell and that cell's node. A mover that sweeps from about the same place again finds
// the same cell, and its node then comes from here instead of from a grid larger than
// the caches. It holds for the hull at that address while the hull's serial stays.
struct BoxSweepStart {
  const CollisionBsp* hull = nullptr;
  uint64_t serial = 0;
  size_t cell = kNoStartCell;
  int32_t node = kBspEmpty;
  int32_t position = kBspEmpty;  // the node's walk record
  // Where a box straddling the node's plane starts the walk beyond the node's run of
  // coplanar nodes: the deepest record the cell reaches from the run's exit (known
  // once asked for, for this cell).
  bool exitKnown = false;
  int32_t exit = kBspEmpty;
  // What the sieves of runs that a box straddled picked, for sieves of one word a cell:
  // the run's record (the start's run first, then the last other one; kBspEmpty none),
  // the cells the swept box covered (first and last, across and along) and their marks
  // together. A mover's next sweep most often covers the same cells of the same runs.
  struct SievePicks {
    int32_t run = kBspEmpty;
    uint8_t cells[4] = {};
    uint64_t marks = 0;
  };
  SievePicks picks[2];
};
// BspSweepBox's answer, the walk's first node taken through `start` (null: as
// BspSweepBox), which is brought up to this sweep.
bool BspSweepBox(const KRVector& from, const KRVector& to, const KRVector& halfExtents, const CollisionBsp& hull,
                 TraceResult& result, BoxSweepStart* start);
// Point sweep that crosses polygons front to back only (world-model blockers).
bool BspSweepPointWorldModel(const KRVector& from, const KRVector& to, const CollisionBsp& hull,
                             TraceResult& result);
bool PolygonContainsPoint(const CollisionBsp& hull, int32_t node, const KRVector& p);
int32_t FindPlanePolygon(const CollisionBsp& hull, uint32_t plane, const KRVector& p, int32_t skipNode);
bool PolygonSoupPointInside(const KRVector& p, const CollisionBsp& hull);
// This thread's (point-in-hull tests, rays cast) since the last take; zeroes them.
void TakeBspQueryStats(std::pair<uint64_t, uint64_t>& out);

struct WorldProbe {
  struct Extra {
    const CollisionBsp* hull = nullptr;
    const KRVector* offset = nullptr;  // null: no offset
  };
  const CollisionBsp* first = nullptr;
  const CollisionBsp* second = nullptr;
  std::vector<Extra> extras;
  KRVector boundsMin, boundsMax;
  KRVector direction;  // probes travel along its negation

  bool Segment(const KRVector& from, const KRVector& to, TraceResult& result) const;
  // 0 blocked, 1 sky reached, 2 left the world.
  int Probe(const KRVector& p, const BspPlane& plane) const;
};

}  // namespace drev::compat
