#pragma once
// Props: model objects a level places for furniture, machinery and small breakable things,
// and the base of every model-shaped level object that can be damaged. Each carries a
// CDestructibleModel: CDestructible's damage model plus what a destroyed object leaves
// (debris, a spawned object, its world-model debris flying, a weapon discharge) and the
// words FIRE and HIDDEN. PropType takes its model and looks from a record of
// "Attributes\PropTypes.txt"; Alarm is a prop that sends a message once when activated.
#include <cstdint>

#include "drev/server/destructible.h"
#include "drev/server/game_base.h"
#include "drev/server/objects/level_object.h"

// The world-model debris a destroyed object sets flying ("<name>Debris<k>"): the class
// "WorldModelDebris" implements it.
class IWorldModelDebris {
 public:
  virtual ~IWorldModelDebris() = default;
  virtual void Start(const KRVector& velocity, const KRVector& rotationSpeed) = 0;
};

// The damage block every destructible model declares first (the props' first 29 entries).
#define DREV_DESTRUCTIBLE_MODEL_PROPS                 \
  DREV_DAMAGE_GROUP_PROPS                             \
  ADD_REALPROP_FLAG(Mass, 2000, 0x40)                 \
  ADD_LONGINTPROP_FLAG(ExplosionProperties, 0, 0xa0)  \
  ADD_BOOLPROP_FLAG(CreateExplosion, false, 0x80)     \
  ADD_LONGINTPROP_FLAG(WeaponId, 0, 0x80)             \
  ADD_BOOLPROP_FLAG(FireAlongForward, false, 0x80)    \
  ADD_REALPROP_FLAG(DamageFactor, 1, 0x80)            \
  ADD_STRINGPROP_FLAG(Spawn, "", 0x80)                \
  ADD_STRINGPROP_FLAG(DebrisType, "", 0x20000)        \
  ADD_STRINGPROP_FLAG(SurfaceOverride, "", 0x20000)

class CDestructibleModel : public CDestructible {
 public:
  CDestructibleModel() = default;
  ~CDestructibleModel() override = default;

  uint32_t HandleEngineMessage(BaseClass* owner, uint32_t id, void* data, float argument) override;
  uint32_t HandleObjectMessage(BaseClass* owner, ObjectHandle sender, uint32_t id, IKRMessage* msg) override;

  // Fires the object's weapon once, at the first object of the target name when given.
  void FireWeapon(BaseClass* owner, const char* targetName);

  uint8_t debrisId = 255;
  int32_t destroyed = 0;
  int32_t createExplosion = 0;
  uint8_t weaponId = 0;
  int32_t fireAlongForward = 0;
  float damageFactor = 1.0f;
  int32_t removeWhenDestroyed = 1;  // not saved; classes that stay set it to 0
  KeptString spawn;
  KeptString surfaceOverride;
  uint32_t savedFlags = 0;  // the object flags after its initial update (HIDDEN shows them again)
  int32_t savedNeverDestroy = 0;
  int32_t savedCanDamage = 0;

  // The damage values a prop type sets.
  void SetRepairable(bool on) { canRepair_ = on; }
  bool CanDamage() const { return canDamage_; }
  bool NeverDestroy() const { return neverDestroy_; }
  const KRVector& DeathDirection() const { return deathDir_; }

 private:
  void ReadModelProperties();
  void SetSurfaceUserFlags(BaseClass* owner);
  void Destroy(BaseClass* owner);
  void LaunchWorldModelDebris(BaseClass* owner);
  void HandleWords(BaseClass* owner, const char* text);
  void Save(IKRMessage* msg);
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void Load(IKRMessage* msg);
};

// The level object of the prop classes: its own creation properties are read before
// GameBase's, the creation flags set after them. A class on it overrides the hooks and calls
// Prop's where the prop's part belongs.
class Prop : public LevelObject<GameBase, false> {
 public:
  Prop();
  ~Prop() override;

  // Slot 8: ANIM name, ANIMLOOP name.
  virtual void HandleTriggerMsg(ObjectHandle sender, const char* text);

  CDestructibleModel& Damage() { return damage_; }
  const KRVector& Scale() const { return scale_; }
  // 0-255 until the initial update, 0-1 afterwards.
  KRVector Colour() const { return KRVector{red_, green_, blue_}; }
  float Alpha() const { return alpha_; }
  uint32_t FlagsToAdd() const { return flagsToAdd_; }
  uint32_t Flags2ToAdd() const { return flags2ToAdd_; }
  uint32_t UserFlagsToAdd() const { return userFlagsToAdd_; }
  const char* TouchSound() const { return touchSound_.Text(); }
  float TouchSoundRadius() const { return touchSoundRadius_; }
  bool MovesToFloor() const { return moveToFloor_ != 0; }

 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void AfterPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnInitialUpdate(ObjectCreateStruct* ocs, int kind) override;
  void OnUpdate() override;
  void OnTouch(ObjectHandle other) override { Touched(other); }
  void OnSave(IKRMessage* msg, uint32_t) override { Save(msg); }
  void OnLoad(IKRMessage* msg, uint32_t) override { Load(msg); }
  void OnTrigger(ObjectHandle sender, const char* text) override { HandleTriggerMsg(sender, text); }

  void PreCreate(ObjectCreateStruct* ocs, int kind);
  void InitialUpdate(int kind);
  void Touched(ObjectHandle toucher);
  void Save(IKRMessage* msg);
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self, KRVector& colour);
  void Load(IKRMessage* msg);

  CDestructibleModel damage_;
  int32_t moveToFloor_ = 1;
  int32_t firstUpdate_ = 1;
  KRVector scale_{1, 1, 1};
  float red_ = 255, green_ = 255, blue_ = 255;
  float alpha_ = 1.0f;
  uint32_t userFlagsToAdd_ = 0x20;
  uint32_t flagsToAdd_ = 0x800000;
  uint32_t flags2ToAdd_ = 0;
  KeptString touchSound_;
  float touchSoundRadius_ = 500;
  HSOUNDDE touchSoundHandle_ = 0;
  const char* defaultDebris_ = nullptr;
};

class PropType : public Prop {
 public:
  uint32_t HandleEngineMessage(uint32_t id, void* data, float argument) override;

 private:
  void SetupFromPropType(ObjectCreateStruct* ocs);
};

// Its creation properties are read before the prop's.
class Alarm : public Prop {
 public:
  static constexpr int32_t kReady = 0;
  static constexpr int32_t kDestroyed = 2;

  Alarm();
  uint32_t HandleObjectMessage(ObjectHandle sender, uint32_t id, IKRMessage* msg) override;

  int32_t State() const { return state_; }
  bool Locked() const { return locked_ != 0; }

 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnInitialUpdate(ObjectCreateStruct* ocs, int kind) override;
  void OnSave(IKRMessage* msg, uint32_t flags) override;
  void OnLoad(IKRMessage* msg, uint32_t flags) override;

 private:
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  int32_t state_ = kReady;
  int32_t playerUsable_ = 0;
  KeptString activateMessage_;
  KeptString activateTarget_;
  uint8_t locked_ = 0;
};

// A prop used as a zip-cord anchor (it is also a prop the player may activate).
class ZipHook : public Prop {
 public:
  ZipHook();
};

extern const ServerClassRecord Prop_ClassRecord;
extern const ServerClassRecord PropType_ClassRecord;
extern const ServerClassRecord Alarm_ClassRecord;
extern const ServerClassRecord ZipHook_ClassRecord;
