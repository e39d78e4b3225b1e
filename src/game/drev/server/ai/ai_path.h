#pragma once
// The path planner and AI paths. CAIPathMgr builds the level's navigation data when a
// world has loaded (nodes, then volumes, then regions), saves and restores it, and turns a
// path request into waypoints: the cheapest chain of neighbouring volumes (Dijkstra over a
// fixed binary heap, every volume visited), then move-to points through the gates and the
// door instructions of door volumes. A CAIPath (pooled) holds at most 128 waypoints.
#include <cstdint>

#include "drev/server/ai/ai_pooled.h"
#include "ikr_server.h"

class CAI;
class CAINode;
class CAIVolume;

enum AIPathInstruction : int32_t {
  eInstructionMoveTo = 1,
  eInstructionRotatingDoor = 9,
  eInstructionDoor = 10,
  eInstructionFaceDoor = 11,
};

class CAIPathWaypoint {
 public:
  CAIPathWaypoint() = default;
  CAIPathWaypoint(const CAIPathWaypoint& other) { *this = other; }
  CAIPathWaypoint& operator=(const CAIPathWaypoint& other);

  // Setting a door releases the owner's link to the old one and links the new one.
  void SetDoor(int which, ObjectHandle door);
  void ReleaseDoors();

  CAI* owner = nullptr;
  int32_t instruction = 0;
  KRVector point;
  ObjectHandle door1 = 0, door2 = 0;
};

class CAIPath : public AIPooled<CAIPath> {
 public:
  static constexpr int kMaxWaypoints = 128;

  void Construct() override;
  void Destruct() override;

  void Init(CAI* ai);
  void Clear() {
    count = 0;
    current = 0;
  }
  void AddWaypoint(const CAIPathWaypoint& waypoint);
  void RemoveObjectReferences(ObjectHandle handle);
  void Save(IKRMessage* msg) const;
  // False when the record is refused (a count beyond the 128 waypoints, a damaged index).
  bool Load(IKRMessage* msg);
  // The record's fields, walked by Save and Load; the reader stops (false) at a count or
  // index out of range, before the waypoints.
  template <class V, class Rec>
  static bool SaveFields(V& v, Rec& self);

  CAI* owner = nullptr;
  CAIPathWaypoint waypoints[kMaxWaypoints];
  int32_t current = 0;
  int32_t count = 0;
};

class CAIPathMgr {
 public:
  static constexpr int kHeapSize = 1024;

  CAIPathMgr();
  ~CAIPathMgr();
  static CAIPathMgr* Instance();

  void Init();
  void Term();
  bool IsReady() const { return ready_ != 0; }
  void SetReady(bool on) { ready_ = on ? 1 : 0; }
  void Save(IKRMessage* msg) const;
  // False when any part is refused (logged): the navigation data is then emptied.
  bool Load(IKRMessage* msg);

  bool FindPath(CAI* ai, const KRVector& destination, CAIPath* path);
  bool FindPathToNode(CAI* ai, const CAINode* node, CAIPath* path);
  // The search itself; ai may be null (no door links, radius 0, no volume of its own).
  bool FindPathBetweenVolumes(CAI* ai, const KRVector& start, CAIVolume* startVolume, const KRVector& destination,
                              CAIVolume* destinationVolume, CAIPath* path);

  // The radius the waypoints keep from gate ends when no AI asks (tests, benchmarks).
  float searchRadius = 0;

 private:
  void BuildWaypoints(CAI* ai, CAIVolume* start, const KRVector& destination, CAIPath* path);

  int32_t ready_ = 0;
  CAIVolume* heap_[kHeapSize + 1] = {};
};

// The crossing point of a gate: where the line from c towards t meets the gate, kept r
// from its ends. When the line runs along the gate, the gate point nearest the line.
KRVector AIGateCrossing(const KRVector& p0, const KRVector& direction, float length, const KRVector& cross,
                        const KRVector& centre, const KRVector& c, const KRVector& t, float r, bool* limited);
