#pragma once
// AIGroup: up to eight AIs that react together. When one member senses something the
// group records the stimulus once; the sensing member does its individual reaction and
// every other member that is not alert its group reaction. Trigger text "SEND <text>"
// relays text to every member, "ADD <name>" takes in one more AI, "REMOVE" ends the group.
// The AIGoal markers are placed by levels and read by nothing.
#include <cstdint>

#include "drev/server/objects/level_object.h"

class CAI;
class CAISense;
class CAISenseRecorder;

class AIGroup : public LevelObject<BaseClass> {
 public:
  static constexpr int kMaxMembers = 8;

  AIGroup();
  ~AIGroup() override;

  uint32_t HandleObjectMessage(ObjectHandle sender, uint32_t messageId, IKRMessage* msg) override;

  void React(CAI* member, CAISense& sense);

  int32_t MemberCount() const { return memberCount_; }
  ObjectHandle Member(int i) const { return i >= 0 && i < kMaxMembers ? members_[i] : 0; }
  CAISenseRecorder* Recorder() const { return recorder_; }

 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnInitialUpdate(ObjectCreateStruct* ocs, int kind) override;
  void OnUpdate() override;
  void OnLinkBroken(ObjectHandle gone) override;
  void OnSave(IKRMessage* msg, uint32_t) override { Save(msg); }
  void OnLoad(IKRMessage* msg, uint32_t) override { Load(msg); }

 private:
  void ReadProps();
  void ResolveMembers();
  void Save(IKRMessage* msg);
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void Load(IKRMessage* msg);
  // The slot a new member takes: the first empty one (a removal leaves its slot empty).
  int FreeSlot() const;
  void AddMember(ObjectHandle ai, int slot);

  KeptString name_;
  KeptString memberNames_[kMaxMembers];
  ObjectHandle members_[kMaxMembers] = {};
  int32_t memberCount_ = 0;
  CAISenseRecorder* recorder_ = nullptr;
  int32_t unresolved_ = 1;
};

extern const ServerClassRecord AIGroup_ClassRecord;
