// The engine of the AI benchmarks: it records the spatial queries a server step asks, in
// order (segments, container lookups and, when asked to, sphere lists), so that the plain
// loop each benchmark measures against asks them again directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/game_shared/game_data_engine.h"

namespace drev::bench {

// One spatial query, as asked.
struct AskedQuery {
  enum Kind : uint8_t { kSegment, kContainers, kSphere } kind = kSegment;
  IntersectQuery segment;
  KRVector point;
  float radius = 0;
  uint32_t capacity = 0;
};

class RecordingEngine : public drev::test::GameDataEngine {
 public:
  using GameDataEngine::GameDataEngine;
  uint32_t IntersectSegment(IntersectQuery* query, IntersectInfo* info) override {
    if (recording && query) {
      AskedQuery a;
      a.segment = *query;
      asked.push_back(a);
    }
    return GameDataEngine::IntersectSegment(query, info);
  }
  uint32_t FindContainersAtPoint(const KRVector* point, ObjectHandle* handles, uint32_t capacity) override {
    if (recording && point) {
      AskedQuery a;
      a.kind = AskedQuery::kContainers;
      a.point = *point;
      a.capacity = capacity;
      asked.push_back(a);
    }
    return GameDataEngine::FindContainersAtPoint(point, handles, capacity);
  }
  ObjectList* FindObjectsTouchingSphere(const KRVector* point, float radius) override {
    if (recording && recordSpheres && point) {
      AskedQuery a;
      a.kind = AskedQuery::kSphere;
      a.point = *point;
      a.radius = radius;
      asked.push_back(a);
    }
    return GameDataEngine::FindObjectsTouchingSphere(point, radius);
  }
  // A segment or container query asked again, not recorded; a sphere list is the caller's to
  // ask and walk (0 here).
  uint32_t Replay(AskedQuery& a, IntersectInfo* info) {
    switch (a.kind) {
      case AskedQuery::kSegment: return GameDataEngine::IntersectSegment(&a.segment, info);
      case AskedQuery::kContainers: {
        ObjectHandle found[4];
        return GameDataEngine::FindContainersAtPoint(&a.point, found, a.capacity < 4 ? a.capacity : 4);
      }
      case AskedQuery::kSphere: break;
    }
    return 0;
  }
  size_t Count(AskedQuery::Kind kind) const {
    size_t n = 0;
    for (const AskedQuery& a : asked) n += a.kind == kind ? 1 : 0;
    return n;
  }

  bool recording = false;
  bool recordSpheres = false;
  std::vector<AskedQuery> asked;
};

}  // namespace drev::bench
