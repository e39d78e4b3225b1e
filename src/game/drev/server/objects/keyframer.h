#pragma once
// KeyFramer: moves named level objects along a path of Key objects (straight or cubic
// Bezier segments, by elapsed time or at a constant speed over the whole path), fires each
// key's sound, message and debug print as the path reaches it, can stop at a chosen key and
// run a command there, and steps the light animations of the lights it moves. Key is the
// path point a level places; the keyframer copies it when it builds its path and removes it.
#include <cstdint>
#include <string>
#include <vector>

#include "drev/server/objects/level_object.h"
#include "object_plugin.h"

class Key : public LevelObject<BaseClass> {
 public:
  float timeStamp = 0;
  float soundRadius = 0;
  KeptString soundName, messageTarget, messageName, printMessage;
  float rotation[3] = {0, 0, 0};
  KRVector bezierPrev, bezierNext;
  int32_t lightFrames = 1;

 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnInitialUpdate(ObjectCreateStruct* ocs, int kind) override;
};

// The level editor's plug-in of the keyframer: its pre-processing hook changes nothing.
class KeyframerPlugin : public IObjectPlugin {};

class KeyFramer : public LevelObject<BaseClass> {
 public:
  static constexpr size_t kPendingBytes = 1024;  // the pending-command text, its zero included

  // One point of the path.
  struct KeyRecord {
    KRRotation rotation;
    KRVector position;
    KRVector euler;
    uint32_t flags = 0x1;  // 0x1 position, 0x2 sound, 0x4 message, 0x8 debug print
    float distanceToEnd = 0;
    float timeStamp = 0;
    float runningTime = 0;
    float soundRadius = 0;
    std::string name, sound, messageTarget, message, print;
    bool hasIn = false, hasOut = false;
    KRVector inControl, outControl;
    int32_t lightFrames = 1;
  };

  KeyFramer();
  ~KeyFramer() override;

  // Replaces the names of the objects to move (a cinematic sets them before the first update).
  void AssignObjectNames(const char* text);
  // Reads the keyframer's settings from the object being created (its own or a cinematic's).
  void ReadProps();
  void HandleTriggerMsg(const char* text);
  virtual void OnDestinationReached();

  bool Active() const { return active_ != 0; }
  bool Paused() const { return paused_ != 0; }
  bool Finished() const { return finished_ != 0; }
  bool Backward() const { return direction_ != 0; }
  bool InitPending() const { return initPending_ != 0; }
  const std::vector<KeyRecord>& Keys() const { return keys_; }
  const std::vector<ObjectHandle>& Objects() const { return objects_; }
  float PathTime() const { return pathTime_; }
  float EndTime() const { return endTime_; }
  float PathLength() const { return pathLength_; }
  float SegmentFraction() const { return t_; }
  const KRVector& CurrentPosition() const { return currentPos_; }
  const std::string& PendingCommands() const { return pending_; }
  ObjectHandle Target() const { return target_; }
  uint32_t OwnLightAnim() const { return ownLightAnim_; }

  // The length of the segment from key a to key b (16 steps along a Bezier segment).
  static float SegmentLength(const KeyRecord& a, const KeyRecord& b);

 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnInitialUpdate(ObjectCreateStruct* ocs, int kind) override;
  void OnUpdate() override;
  void OnLinkBroken(ObjectHandle gone) override;
  void OnSave(IKRMessage* msg, uint32_t flags) override;
  void OnLoad(IKRMessage* msg, uint32_t flags) override;
  // The fields up to the key count (the reader checks what follows), and a key's, walked
  // by OnSave and OnLoad; the indices and the moved objects' lists follow the keys.
  template <class V, class Rec>
  static void HeadFields(V& v, Rec& self, uint32_t& keyCount);
  template <class V, class Key>
  static void KeyFields(V& v, Key& k);
  void OnTrigger(ObjectHandle sender, const char* text) override;

 private:
  void BuildPath();
  void Start(bool fromStart);
  void StopMoving();
  void PauseMoving();
  void Forward();
  void Backward_();
  void ReachKey(int key);
  bool ComputePathPoint(bool* segmentDone);
  void PlaceObjects(bool update, bool teleport, bool segmentDone);
  bool IsKeyframerLight(const ServerClassRecord* cls);
  static HCONSOLEVAR SynchVar();
  void GoToKey(const char* name);
  void MoveToKey(const char* name, const char* command);
  void SetFacingTarget(const char* name);
  int FindKey(const char* name) const;
  void Defer(const TriggerCommand& c);
  void KillSound();
  void StepLight(uint32_t anim, float t);
  void LookUpLights();
  float Now() const;

  int32_t direction_ = 0;
  KeptString objectName_, targetName_, baseKeyName_, activeSound_, destCommand_;
  int32_t startActive_ = 0, startPaused_ = 0, looping_ = 0;
  int32_t active_ = 0, paused_ = 0, finished_ = 0;
  ObjectHandle target_ = 0;
  KRVector targetOffset_;
  std::vector<ObjectHandle> objects_;
  bool hasList_ = false;
  std::vector<KRVector> posOffsets_;
  std::vector<KRRotation> rotOffsets_;
  int32_t rotationWave_ = 1;
  std::vector<KeyRecord> keys_;
  int current_ = -1, pos1_ = -1, pos2_ = -1, dest_ = -1;
  float pathTime_ = 0, endTime_ = 0;
  int32_t initPending_ = 1;
  int32_t speedMode_ = 0;
  int32_t alignToPath_ = 0, pushObjects_ = 1, ignoreOffsets_ = 0;
  int32_t positionWave_ = 0;
  float totalPathTime_ = 0, pathLength_ = 0, velocity_ = 0;
  KRVector currentPos_;
  float t_ = 0;
  ObjectHandle soundOwner_ = 0;
  uintptr_t sound_ = 0;
  float soundRadius_ = 1000;
  std::string pending_;
  bool pendingOverflowLogged_ = false;
  const ServerClassRecord* lightClass_ = nullptr;
  // The class last checked against `lightClass_` and the answer (objects of one class in a row).
  const ServerClassRecord* checkedClass_ = nullptr;
  bool checkedIsLight_ = false;
  uint32_t ownLightAnim_ = 0;
  float startTime_ = 0;
  int32_t restoreWait_ = 0;
};

extern const ServerClassRecord Key_ClassRecord;
extern const ServerClassRecord KeyFramer_ClassRecord;
