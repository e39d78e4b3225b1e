#pragma once
// What the engine server's spatial queries (segment and ray traces, standing-on,
// MoveObject) need of the collision layer. The collision layer links against this
// library, so it plugs in through these members at start-up
// (InstallSpatialQueryCollision in spatial_query_collision.h). Unset members make the
// query miss (or, for moves, place the object directly); the gap is logged once.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/server/interface/kr_types.h"

namespace drev::compat {

// One hit of a collision trace, as the engine server reads it.
struct SpatialTrace {
  KRVector point;
  KRVector normal;
  float distance = 0;  // plane distance
  float fraction = 0;  // along the segment, 0..1
  // Index into textureNames of the hit polygon's texture; -1 (or out of range) for none.
  int32_t textureIndex = -1;
  const std::vector<std::string>* textureNames = nullptr;
  uint32_t word = 0;  // the collision layer's own word, handed on as IntersectInfo::traceWord
};

struct SpatialQueryHooks {
  // The segment against the world's collision tree (and visibility tree when not null);
  // passThrough lets it go through non-solid surfaces. True on a hit.
  bool (*intersectWorld)(const KRVector& from, const KRVector& to, void* collisionTree, void* visibilityTree,
                         bool passThrough, SpatialTrace& out) = nullptr;
  // The segment against the world-model blockers; the blocker's object (0 for none).
  bool (*intersectWorldModels)(const KRVector& from, const KRVector& to, SpatialTrace& out,
                               ObjectHandle* object) = nullptr;
  // The segment against the objects of the calling thread's collision environment,
  // with the query's flags and filter.
  bool (*intersectObjects)(const KRVector& from, const KRVector& to, const IntersectQuery& query, SpatialTrace& out,
                           ObjectHandle* object) = nullptr;
  // Moves an object toward the target with collision (sweep, slide, step-up).
  void (*moveObjectTo)(ObjectHandle handle, const KRVector& target) = nullptr;
};

SpatialQueryHooks& GetSpatialQueryHooks();

// "<query> unavailable: no collision layer" once per query name (tests reset it).
void NoteCollisionUnavailable(const char* what);
void ResetSpatialQueryNotesForTest();
// Tests: force the VORLEN_ACT_TRACE mode (0 off, 1 filtered 80 to 140-unit segments,
// 2 every query); -1 goes back to the tunable.
void SetActTraceForTest(int mode);

// HPOLY helpers.
constexpr HPOLY kSurfaceHandleBit = 0x40000000u;
constexpr HPOLY kPolygonHandleBit = 0x20000000u;
constexpr HPOLY MakeSurfaceCode(uint32_t userFlags) { return kSurfaceHandleBit | (userFlags & 0xFFFFu); }
constexpr HPOLY MakePolygonHandle(uint32_t model, uint32_t polygon) {
  return (polygon & 0xFFFFu) | ((model | 0x2000u) << 16);
}

// The texture header's user flags from its bytes (0 when too short or not a DTX of the
// supported version).
uint32_t DtxUserFlagsFromBytes(const std::vector<uint8_t>& bytes);

}  // namespace drev::compat
