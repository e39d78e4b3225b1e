#pragma once
// Level objects that create, thin out or locate other objects: SpawnObject (a class name,
// a blank, then a property string), Spawner, RandomSpawner, ObjectRemover, GameStartPoint
// (where players enter, by game type and team), NodeLine, and FindObjectByName.
#include <array>
#include <cstdint>

#include "drev/server/objects/level_object.h"

// Creates the object a spawn string describes (create kind 2) at the place; null when the
// text has no class name or the registry has no such class.
BaseClass* SpawnObject(const char* text, const KRVector& pos, const KRRotation& rot);

// 0 and the handle when exactly one object has the name (or accept first is set and at
// least one has it); 61 for no name or no object; 1 (the handle untouched) and a console
// line when several share it.
uint32_t FindObjectByName(const char* name, ObjectHandle* out, bool acceptFirst);

class Spawner : public LevelObject<BaseClass> {
 public:
  Spawner() = default;

  const char* DefaultSpawn() const { return defaultSpawn_.Text(); }
  float SoundRadius() const { return soundRadius_; }

 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnInitialUpdate(ObjectCreateStruct* ocs, int kind) override;
  void OnTrigger(ObjectHandle sender, const char* text) override;
  void OnSave(IKRMessage* msg, uint32_t flags) override;
  void OnLoad(IKRMessage* msg, uint32_t flags) override;
  // The record's own fields, walked by OnSave and OnLoad.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);

 private:
  KeptString defaultSpawn_;
  KeptString spawnSound_;
  float soundRadius_ = 500;  // the class declares SoundRadius, but levels never set it
};

class RandomSpawner : public LevelObject<BaseClass> {
 public:
  static constexpr int kSlots = 32;
  static constexpr int kMaxDraws = 50000;
  // More spawns than a world holds objects: a Number above it is held to it.
  static constexpr int32_t kMaxSpawns = 65536;

  RandomSpawner() = default;
  ~RandomSpawner() override;

  const std::array<ObjectHandle, kSlots>& Slots() const { return slots_; }
  int32_t Number() const { return number_; }

 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnInitialUpdate(ObjectCreateStruct* ocs, int kind) override;
  void OnUpdate() override;
  void OnLinkBroken(ObjectHandle gone) override;
  void OnSave(IKRMessage* msg, uint32_t flags) override;
  void OnLoad(IKRMessage* msg, uint32_t flags) override;
  // The record's own fields, walked by OnSave and OnLoad.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);

 private:
  void FindSpawners();
  void SpawnChosen();

  int32_t firstUpdate_ = 1;
  KeptString baseName_;
  int32_t number_ = 0;
  std::array<ObjectHandle, kSlots> slots_{};
};

class ObjectRemover : public LevelObject<BaseClass> {
 public:
  static constexpr int kGroups = 12;
  static constexpr int kSlotsPerGroup = 11;
  static constexpr int kHandlesPerSlot = 128;

  ObjectRemover() = default;

  const char* SlotText(int group, int slot) const { return texts_[group][slot].Text(); }
  int32_t GroupsToKeep() const { return groupsToKeep_; }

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
  int32_t groupsToKeep_ = 1;
  KeptString texts_[kGroups][kSlotsPerGroup];
};

class GameStartPoint : public LevelObject<GameBase> {
 public:
  GameStartPoint() = default;
  ~GameStartPoint() override;

  int32_t GetGameType() const { return gameType_; }
  // 255 when the level gives none.
  int32_t GetPlayerModelStyle() const { return playerModelStyle_; }
  int32_t GetTeam() const { return team_; }
  int32_t GetVehicleKind() const { return vehicleKind_; }
  // Pitch, yaw and roll.
  const float* GetFacing() const { return facing_; }
  HSTRING GetTriggerTarget() const { return triggerTarget_.Get(); }
  HSTRING GetTriggerMessage() const { return triggerMessage_.Get(); }
  HSTRING GetName() const { return name_.Get(); }
  // Start points of the current game type that have had their first initial update in the
  // process since the last one was destroyed.
  static int32_t CachedCount();

 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnInitialUpdate(ObjectCreateStruct* ocs, int kind) override;

 private:
  int32_t gameType_ = 0;
  int32_t playerModelStyle_ = 255;
  KeptString name_;
  float facing_[3] = {0, 0, 0};
  int32_t team_ = 0;
  int32_t vehicleKind_ = 0;
  KeptString triggerTarget_;
  KeptString triggerMessage_;
};

class NodeLine : public LevelObject<BaseClass> {
 protected:
  void OnUpdate() override { SetObjectNextUpdate(Self(), 0.01f); }
};

extern const ServerClassRecord Spawner_ClassRecord;
extern const ServerClassRecord RandomSpawner_ClassRecord;
extern const ServerClassRecord ObjectRemover_ClassRecord;
extern const ServerClassRecord GameStartPoint_ClassRecord;
extern const ServerClassRecord NodeLine_ClassRecord;
