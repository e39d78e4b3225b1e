#pragma once
// AI regions: AIRegion objects group volumes into one searchable area with messages to
// send when a search of it ends. At level start each becomes a CAIRegion record that
// tells its volumes their region and lists the search nodes inside them.
#include <cstdint>

#include "drev/server/objects/level_object.h"

class CAINode;

class CAIRegion {
 public:
  static constexpr int kMaxVolumes = 64;
  static constexpr int kMaxSearchNodes = 64;
  static constexpr int kMaxMessages = 32;

  void AddSearcher() { ++searcherCount; }
  // The last searcher leaving clears the searched marks of the region's nodes.
  void RemoveSearcher();
  CAINode* FindNearestSearchNode(const KRVector& p) const;
  const char* Name() const { return name.Text(); }

  int32_t index = -1;
  int32_t volumeCount = 0;
  KeptString name;
  int32_t volumes[kMaxVolumes] = {};
  int32_t searchNodes[kMaxSearchNodes] = {};
  int32_t searchNodeCount = 0;
  int32_t searcherCount = 0;
  int32_t messageCount = 0;
  KeptString messages[kMaxMessages];
};

// The AIRegion level object: its volume names and post-search messages.
class AIRegion : public BaseClass {
 public:
  static constexpr int kVolumeNames = 128;
  uint32_t HandleEngineMessage(uint32_t messageId, void* data, float argument) override;

  KeptString volumeNames[kVolumeNames];
  KeptString messages[CAIRegion::kMaxMessages];
};

class CAIRegionMgr {
 public:
  CAIRegionMgr();
  ~CAIRegionMgr();
  static CAIRegionMgr* Instance();

  void Init();
  void Term();
  bool IsBuilt() const { return built_ != 0; }
  int32_t Count() const { return count_; }
  CAIRegion* GetRegion(int32_t index) const;
  void Save(IKRMessage* msg) const;
  bool Load(IKRMessage* msg);

 private:
  int32_t built_ = 0;
  int32_t count_ = 0;
  CAIRegion* regions_ = nullptr;
};
