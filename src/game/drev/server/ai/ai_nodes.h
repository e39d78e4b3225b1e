#pragma once
// AI nodes: places that mean something to AIs (cover, vantage, panic, search, objects to
// use or pick up, backup and training-failure commands, poodle spots), placed as AINode
// objects and turned into CAINode records at level start. The manager answers the
// nearest-node queries; AIs lock a node while they use it.
#include <cstdint>

#include "drev/server/objects/level_object.h"

class CAINode {
 public:
  bool IsCoverNode() const { return coverFlags != 0; }
  bool IsVantageNode() const { return (vantageFlags & 1) != 0; }
  bool IsPanicNode() const { return panicFlags != 0; }
  bool IsSearchNode() const { return (searchFlags & 0xFF) != 0; }
  bool IsSearched() const { return searched != 0; }
  void SetSearched(bool on) { searched = on ? 1 : 0; }
  // 0 safe, 2 flanked (the threat outside the field of view), 3 inside the threat radius.
  int IsCoverThreatened(ObjectHandle threat) const;
  int IsVantageThreatened(ObjectHandle threat) const;
  const char* Name() const { return name.Text(); }

  KRVector position;
  KRVector up, forward, right;
  int32_t index = -1;
  KeptString name;
  int32_t locked = 0;
  uint32_t vantageFlags = 0;
  float vantageRadiusSqr = 0, vantageThreatRadiusSqr = 0;
  int32_t ignoreVantageDir = 0;
  float vantageCos = 0;
  KeptString vantageThreatReaction, vantageDamageCmd;
  uint32_t searchFlags = 0;
  int32_t searched = 0;
  uint32_t coverFlags = 0;
  KeptString coverObject;
  float coverRadiusSqr = 0, coverThreatRadiusSqr = 0;
  int32_t ignoreCoverDir = 0;
  float coverCos = 0;
  KeptString coverThreatReaction;
  float coverTimeout = 999999.0f;
  KeptString coverTimeoutCmd, coverDamageCmd;
  float coverHitpointsBoost = 2.0f;
  uint32_t panicFlags = 0;
  KeptString panicObject;
  float panicRadiusSqr = 0;
  KeptString useObject;
  float useRadiusSqr = 0;
  KeptString pickupObject;
  float pickupRadiusSqr = 0;
  KeptString backupCmd;
  float backupRadiusSqr = 0;
  KeptString trainingFailureCmd;
  uint32_t poodle = 0;
};

// The AINode level object: its properties, read at creation.
class AINode : public BaseClass {
 public:
  AINode();
  uint32_t HandleEngineMessage(uint32_t messageId, void* data, float argument) override;

  CAINode record;  // filled from the properties; the manager copies it
  float euler[3] = {};

 private:
  void ReadProps();
};

class CAINodeMgr {
 public:
  CAINodeMgr();
  ~CAINodeMgr();
  static CAINodeMgr* Instance();

  void Init();
  void Term();
  void CheckNodesInVolumes() const;
  bool IsBuilt() const { return built_ != 0; }
  uint32_t Count() const { return count_; }
  CAINode* GetNode(uint32_t index) const;
  CAINode* FindNodeByName(const char* name) const;
  // Names compare ASCII case-insensitively, as FindNodeByName does.
  CAINode* FindNodeByHString(HSTRING name) const;
  void LockNode(uint32_t index);
  void UnlockNode(uint32_t index);

  CAINode* FindNearestNode(const KRVector& p) const;
  CAINode* FindNearestCoverNode(const KRVector& p, ObjectHandle threat) const;
  CAINode* FindNearestVantageNode(const KRVector& p, ObjectHandle threat) const;
  CAINode* FindNearestVantageNodeIgnoringThreat(const KRVector& p) const;
  CAINode* FindNearestPanicNode(const KRVector& p) const;
  CAINode* FindNearestBackupNode(const KRVector& p) const;
  CAINode* FindNearestUseObjectNode(const KRVector& p, const char* className) const;
  CAINode* FindNearestPoodleNode(const KRVector& p) const;
  CAINode* FindNearestTrainingFailureNode(const KRVector& p) const;
  CAINode* FindBestNodeFromList(const KRVector& a, const KRVector& b, const int32_t* list, int32_t length) const;

  void CreateDebugModels();
  void RemoveDebugModels(bool removeObjects);
  uint32_t DebugModelCount() const { return debugCount_; }
  ObjectHandle DebugModel(uint32_t i) const { return i < debugCount_ ? debugModels_[i] : 0; }

  void Save(IKRMessage* msg) const;
  bool Load(IKRMessage* msg);

  // Adds a record made in code (tests, benchmarks); the manager owns it.
  void AddForTests(CAINode* node);

 private:
  template <class Pred>
  CAINode* Nearest(const KRVector& p, Pred pred) const;

  int32_t built_ = 0;
  uint32_t converted_ = 0;
  uint32_t count_ = 0;
  CAINode** nodes_ = nullptr;
  ObjectHandle* debugModels_ = nullptr;
  uint32_t debugCount_ = 0;
};
