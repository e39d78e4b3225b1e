#pragma once
// Weapons, mods, gear and ammunition lying in a level. PickupItem shows a model (turning
// or bobbing on clients through effect 23), notices a player's touch, offers its contents
// to the player's inventory by an object message (1005 weapon, 1008 mod, 1007 gear, 1004
// ammunition) and, once accepted (1006), plays its pickup sound, fires its pickup trigger
// and goes away (single player) or hides until its respawn time has passed (multiplayer).
// An ammunition box that was only partly taken gets the leftover back (1004) and stays.
#include <cstdint>

#include "drev/server/objects/level_object.h"

class PickupItem : public LevelObject<GameBase> {
 public:
  PickupItem() : LevelObject<GameBase>(OT_MODEL) {}
  ~PickupItem() override;
  uint32_t HandleObjectMessage(ObjectHandle sender, uint32_t id, IKRMessage* msg) override;

  virtual void PickedUp(IKRMessage* msg);
  // Offers the contents to the player now touching the item.
  virtual void ObjectTouch(ObjectHandle player) {}
  virtual void PlayPickupSound();

  ObjectHandle Picker() const { return picker_; }
  float RespawnTime() const { return respawnTime_; }
  bool Rotates() const { return rotate_ != 0; }
  bool Bounces() const { return bounce_ != 0; }
  uint8_t TeamFilter() const { return teamFilter_; }
  const char* PickupSound() const { return pickupSound_.Text(); }
  const char* RespawnSound() const { return respawnSound_.Text(); }

 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnInitialUpdate(ObjectCreateStruct* ocs, int kind) override;
  void OnUpdate() override;
  void OnTouch(ObjectHandle other) override;
  void OnLinkBroken(ObjectHandle gone) override;
  void OnSave(IKRMessage* msg, uint32_t flags) override;
  void OnLoad(IKRMessage* msg, uint32_t flags) override;
  // The record's own fields, walked by OnSave and OnLoad.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);

  void ReadProps();
  void SetPicker(ObjectHandle player);
  // Hidden until the delay has passed (multiplayer), or removed.
  void RespawnAfter(float seconds);
  void Remove();
  // "[pickup] '<item>' taken by '<picker>'".
  void LogTaken() const;

  ObjectHandle picker_ = 0;
  float respawnTime_ = 10.0f;
  uint8_t rotate_ = 0;
  uint8_t bounce_ = 0;
  int32_t moveToFloor_ = 1;
  uint32_t userFlags_ = 0x80;
  uint32_t objectFlags_ = 0;
  KeptString triggerTarget_;
  KeptString triggerMessage_;
  KeptString pickupSound_;
  KeptString respawnSound_;
  uint8_t teamFilter_ = 0;
  KRVector scale_{1, 1, 1};
  int32_t firstUpdate_ = 0;
};

class WeaponItem : public PickupItem {
 public:
  WeaponItem() { bounce_ = 0; }
  void ObjectTouch(ObjectHandle player) override;
  void PickedUp(IKRMessage* msg) override;
  uint8_t WeaponId() const { return weaponId_; }
  uint8_t AmmoId() const { return ammoId_; }
  int32_t Amount() const { return amount_; }

 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnInitialUpdate(ObjectCreateStruct* ocs, int kind) override;
  void OnUpdate() override;
  void OnSave(IKRMessage* msg, uint32_t flags) override;
  void OnLoad(IKRMessage* msg, uint32_t flags) override;
  // The record's own fields, walked by OnSave and OnLoad.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);

 private:
  uint8_t weaponId_ = 255;
  uint8_t ammoId_ = 255;
  int32_t amount_ = -1;
  uint8_t levelPowerup_ = 1;
};

class ModItem : public PickupItem {
 public:
  void ObjectTouch(ObjectHandle player) override;
  void PickedUp(IKRMessage* msg) override;
  uint8_t ModId() const { return modId_; }

 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnSave(IKRMessage* msg, uint32_t flags) override;
  void OnLoad(IKRMessage* msg, uint32_t flags) override;
  // The saved fields, walked by OnSave and OnLoad.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);

 private:
  uint8_t modId_ = 255;
};

class GearItem : public PickupItem {
 public:
  void ObjectTouch(ObjectHandle player) override;
  void PickedUp(IKRMessage* msg) override;
  uint8_t GearId() const { return gearId_; }

 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnSave(IKRMessage* msg, uint32_t flags) override;
  void OnLoad(IKRMessage* msg, uint32_t flags) override;
  // The saved fields, walked by OnSave and OnLoad.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);

 private:
  uint8_t gearId_ = 255;
};

class AmmoBox : public PickupItem {
 public:
  static constexpr int kSlots = 10;
  struct Slot {
    uint8_t ammoId = 255;
    float count = 0;
  };
  uint32_t HandleObjectMessage(ObjectHandle sender, uint32_t id, IKRMessage* msg) override;
  void ObjectTouch(ObjectHandle player) override;
  const Slot& GetSlot(int i) const { return slots_[i]; }

 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnSave(IKRMessage* msg, uint32_t flags) override;
  void OnLoad(IKRMessage* msg, uint32_t flags) override;
  // The record's own fields, walked by OnSave and OnLoad.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);

 private:
  Slot slots_[kSlots];
};

extern const ServerClassRecord PickupItem_ClassRecord;
extern const ServerClassRecord WeaponItem_ClassRecord;
extern const ServerClassRecord ModItem_ClassRecord;
extern const ServerClassRecord GearItem_ClassRecord;
extern const ServerClassRecord AmmoBox_ClassRecord;
