#pragma once
// What the player works on with hands and gadgets: Intelligence (an item picked up by
// activation or, photo only, by the camera gadget; its record from CIntelMgr), Lock (opens
// after enough lock-pick, welder or lighter work, or gunfire when shootable) and KeyPad (the
// code breaker sits at its "Decipher" socket for a while, then its command runs and the
// gadget is left behind). The gadgets reach them as the trigger text "GADGET <ammo id>".
#include <cstdint>

#include "drev/server/objects/props.h"

class Intelligence : public Prop {
 public:
  Intelligence();
  uint32_t HandleObjectMessage(ObjectHandle sender, uint32_t id, IKRMessage* msg) override;

  int32_t InfoId() const { return infoId_; }
  int32_t ItemId() const { return itemId_; }
  bool PhotoOnly() const { return photoOnly_ != 0; }

 protected:
  // After the prop's own creation.
  void AfterPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnInitialUpdate(ObjectCreateStruct* ocs, int kind) override;
  void OnUpdate() override;
  // Its fields before the prop's.
  void OnSave(IKRMessage* msg, uint32_t flags) override { Save(msg); Prop::OnSave(msg, flags); }
  void OnLoad(IKRMessage* msg, uint32_t flags) override { Load(msg); Prop::OnLoad(msg, flags); }

 private:
  void PickUp(ObjectHandle sender);
  void Update();
  void Save(IKRMessage* msg);
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void Load(IKRMessage* msg);

  int32_t showPopup_ = 1;
  int32_t photoOnly_ = 0;
  KeptString pickedUpCommand_;
  uint8_t teamFilter_ = 0;
  int32_t itemId_ = -1;
  int32_t infoId_ = 0;
  int32_t startHidden_ = 0;
  int32_t intelFirstUpdate_ = 1;
  float respawnTime_ = 30;
  int32_t skipReappearance_ = 0;
};

// Its creation properties are read before the prop's.
class Lock : public Prop {
 public:
  Lock();
  uint32_t HandleObjectMessage(ObjectHandle sender, uint32_t id, IKRMessage* msg) override;

  // The damage type of the lock's gadget: 25 welder, 26 lighter, else 24 lock pick.
  int32_t GadgetType() const { return weldable_ ? 25 : (lightable_ ? 26 : 24); }
  bool Unlocked() const { return unlocked_ != 0; }
  bool Shootable() const { return shootable_ != 0; }

 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnInitialUpdate(ObjectCreateStruct* ocs, int kind) override;
  void OnSave(IKRMessage* msg, uint32_t flags) override;
  void OnLoad(IKRMessage* msg, uint32_t flags) override;

 private:
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void HandleGadget(ObjectHandle sender, const char* ammoText);
  void Unlock();

  KeptString unlockCommand_, unlockSound_, pickSound_;
  float soundRadius_ = 500;
  float unlockHitPoints_ = 100;
  float minUnlockHitPoints_ = 5, maxUnlockHitPoints_ = 10;
  int32_t shootable_ = 0, weldable_ = 0, lightable_ = 0, removeWhenUnlocked_ = 0, unlocked_ = 0;
};

// Its creation properties are read before the prop's.
class KeyPad : public Prop {
 public:
  KeyPad();
  ~KeyPad() override;
  uint32_t HandleObjectMessage(ObjectHandle sender, uint32_t id, IKRMessage* msg) override;

  ObjectHandle CodeBreaker() const { return codeBreaker_; }
  bool Disabled() const { return disabled_ != 0; }
  float PickDuration() const { return pickDuration_; }

 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnInitialUpdate(ObjectCreateStruct* ocs, int kind) override;
  void OnUpdate() override;
  void OnLinkBroken(ObjectHandle gone) override;
  void OnSave(IKRMessage* msg, uint32_t flags) override;
  void OnLoad(IKRMessage* msg, uint32_t flags) override;

 private:
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void StartPick();
  void StartPickSound();
  void Update();
  void LeaveCodeBreaker();
  void RemoveCodeBreaker();

  KeptString disabledCommand_, pickSound_;
  ObjectHandle codeBreaker_ = 0;
  uintptr_t pickSoundHandle_ = 0;
  float minPickTime_ = 0, maxPickTime_ = 0;
  float pickSoundRadius_ = 0;
  int32_t spaceCodeBreaker_ = 0;
  int32_t disabled_ = 0;
  float pickStart_ = 0, pickDuration_ = 0;
  float spare_ = 0;
};

extern const ServerClassRecord Intelligence_ClassRecord;
extern const ServerClassRecord Lock_ClassRecord;
extern const ServerClassRecord KeyPad_ClassRecord;
