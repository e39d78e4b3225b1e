#pragma once
// AI navigation space: the axis-aligned boxes that levels place as AIVolume objects. At
// level start CAIVolumeMgr turns each into a CAIVolume record, removes the object, finds
// which volumes touch (at most 16 neighbours each), builds a gate (a horizontal segment
// across the shared face) for every neighbour pair and notes the doors inside each volume.
#include <cstdint>

#include "drev/server/objects/level_object.h"

class CAINode;
class CAIRegion;

// One gate of a volume towards one neighbour.
struct CAIVolumeNeighbor {
  int32_t volume = -1;
  KRVector centre;
  KRVector p0, p1;
  KRVector cross;      // across the gate, into the owning volume
  KRVector direction;  // from p0 to p1
  float length = 0;
};

class CAIVolume {
 public:
  static constexpr int kMaxNeighbors = 16;
  static constexpr int kMaxDoors = 2;
  static constexpr int kMaxViewNodes = 16;

  CAIVolume() = default;
  ~CAIVolume();
  CAIVolume(const CAIVolume&) = delete;
  CAIVolume& operator=(const CAIVolume&) = delete;

  // All bounds inclusive; the margin widens the box vertically.
  bool ContainsPoint(const KRVector& p, float verticalMargin) const;
  // Inside the box shrunk by the margin, or on a gate's strip away from its ends.
  bool ContainsPoint2D(const KRVector& p, float margin) const;
  bool ContainsPointInset(const KRVector& p, float margin) const;
  CAINode* GetFreeViewNode() const;
  CAIRegion* GetRegion() const;
  bool HasRegion() const { return region != -1; }
  void SetRegion(int32_t regionIndex);
  // Appends search nodes inside the volume (53 units of vertical slack) while room is left.
  void CollectSearchNodes(int32_t* indices, int32_t* count, int32_t capacity) const;
  bool HasLiveDoors() const { return doorCount > 0; }
  const char* Name() const { return name.Text(); }

  KRVector Min() const { return corners[6]; }
  KRVector Max() const { return corners[1]; }
  float MinX() const { return corners[6].x; }
  float MinY() const { return corners[6].y; }
  float MinZ() const { return corners[6].z; }
  float MaxX() const { return corners[1].x; }
  float MaxY() const { return corners[1].y; }
  float MaxZ() const { return corners[1].z; }
  KRVector Centre() const;

  KeptString name;
  int32_t index = 0;
  int32_t viewNodes[kMaxViewNodes] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  int32_t region = -1;
  KRVector corners[8];
  int32_t doorVolume = 0;
  uint32_t doorCount = 0;
  ObjectHandle doors[kMaxDoors] = {};
  ObjectHandle reserved = 0;
  int32_t hasStairs = 0, hasLedge = 0, vertical = 0;
  KRVector stairsDir, ledgeDir;
  int32_t neighborCount = 0;
  CAIVolumeNeighbor* neighbors = nullptr;
  // Path-search scratch.
  float searchCost = 0;
  CAIVolume* link = nullptr;
  KRVector entryPoint;
  KRVector crossingPoint;
  int32_t heapIndex = 0;  // position in the search heap, 0 when not in it
};

// The AIVolume level object.
class AIVolume : public BaseClass {
 public:
  AIVolume();
  ~AIVolume() override;
  uint32_t HandleEngineMessage(uint32_t messageId, void* data, float argument) override;

  int32_t hasStairs = 0, hasLedge = 0, vertical = 1;
  KRVector stairsDir, ledgeDir;
  KeptString viewNodes[CAIVolume::kMaxViewNodes];

 private:
  void ReadProps();
};

class CAIVolumeMgr {
 public:
  CAIVolumeMgr();
  ~CAIVolumeMgr();
  CAIVolumeMgr(const CAIVolumeMgr&) = delete;
  CAIVolumeMgr& operator=(const CAIVolumeMgr&) = delete;

  static CAIVolumeMgr* Instance();

  void Init();
  void Term();
  bool IsBuilt() const { return built_ != 0; }
  int32_t Count() const { return count_; }
  CAIVolume* GetVolume(int32_t index) const;
  CAIVolume* FindVolumeByName(const char* name) const;
  CAIVolume* FindContainingVolume(const KRVector& p, float verticalMargin, CAIVolume* hint, bool bruteForce) const;
  CAIVolume* FindContainingVolumeBruteForce(const KRVector& p, float verticalMargin) const;
  bool FindDodgePosition(CAIVolume* volume, const KRVector& from, const KRVector& danger, float clearanceSqr,
                         KRVector* out) const;
  const CAIVolumeNeighbor* GetNeighborGate(const CAIVolume* volume, const CAIVolume* neighbor) const;
  void RemoveObjectReferences(ObjectHandle handle);
  void Save(IKRMessage* msg) const;
  // False when the record is refused (logged); the manager is then empty.
  bool Load(IKRMessage* msg);

  // Builds the records from boxes given in code (tests, benchmarks): min and max corners,
  // names "Volume<n>". Runs the same connection and gate steps as Init.
  struct Box {
    KRVector min, max;
    const char* name = nullptr;
    bool vertical = false;
  };
  void BuildFromBoxes(const Box* boxes, int32_t count);

 private:
  void Connect();
  bool BuildGate(CAIVolume& a, const CAIVolume& b, CAIVolumeNeighbor* out) const;

  int32_t built_ = 0;
  int32_t count_ = 0;
  CAIVolume* volumes_ = nullptr;
};

// The connection test of two volumes: an edge of one enters the other through a face.
bool AIVolumesConnect(const CAIVolume& a, const CAIVolume& b);
