#pragma once
// CDestructible: the aggregate that gives an object hit points, armour and mass, takes
// damage (object message 1001), heals and repairs, runs damage over time, fires the
// level's damage and death triggers and saves all of it with the object.
#include "base_class.h"
#include "ikr_server.h"
#include "drev/server/object_messages.h"

// The damage group at the head of a class table: the properties its CDestructible reads,
// with their defaults (a class may redeclare a name later; the first entry answers).
#define DREV_DAMAGE_GROUP_PROPS                             \
  ADD_LONGINTPROP_FLAG(DamageProperties, 0, 0x60)           \
  ADD_REALPROP_FLAG(Mass, 30, 0x40)                         \
  ADD_REALPROP_FLAG(HitPoints, 100, 0x40)                   \
  ADD_REALPROP_FLAG(MaxHitPoints, 100, 0x40)                \
  ADD_REALPROP_FLAG(Armor, 100, 0x40)                       \
  ADD_REALPROP_FLAG(MaxArmor, 100, 0x40)                    \
  ADD_LONGINTPROP_FLAG(DamageTriggerCounter, 0, 0x40)       \
  ADD_STRINGPROP_FLAG(DamageTriggerTarget, "", 0x40)        \
  ADD_STRINGPROP_FLAG(DamageTriggerMessage, "", 0x40)       \
  ADD_LONGINTPROP_FLAG(DamageTriggerNumSends, 1, 0x40)      \
  ADD_STRINGPROP_FLAG(DamagerMessage, "", 0x40)             \
  ADD_STRINGPROP_FLAG(DeathTriggerTarget, "", 0x40)         \
  ADD_STRINGPROP_FLAG(DeathTriggerMessage, "", 0x40)        \
  ADD_STRINGPROP_FLAG(PlayerDeathTriggerTarget, "", 0x40)   \
  ADD_STRINGPROP_FLAG(PlayerDeathTriggerMessage, "", 0x40)  \
  ADD_STRINGPROP_FLAG(KillerMessage, "", 0x40)              \
  ADD_BOOLPROP_FLAG(CanHeal, true, 0x40)                    \
  ADD_BOOLPROP_FLAG(CanRepair, true, 0x40)                  \
  ADD_BOOLPROP_FLAG(CanDamage, true, 0x40)                  \
  ADD_BOOLPROP_FLAG(NeverDestroy, false, 0x40)

// The damage values a small prop (a door knob, a lock, a zip hook) shows in its own table:
// 100 hit points, no armour, no healing or repair; whether it takes damage and whether it is
// never destroyed are its own.
#define DREV_PROP_DAMAGE_PROPS(canDamage, neverDestroy)  \
  ADD_REALPROP_FLAG(HitPoints, 100, 0x41)               \
  ADD_REALPROP_FLAG(MaxHitPoints, 100, 0x41)            \
  ADD_REALPROP_FLAG(Armor, 0, 0x41)                     \
  ADD_REALPROP_FLAG(MaxArmor, 0, 0x41)                  \
  ADD_BOOLPROP_FLAG(CanHeal, false, 0x41)               \
  ADD_BOOLPROP_FLAG(CanRepair, false, 0x41)             \
  ADD_BOOLPROP_FLAG(CanDamage, canDamage, 0x41)         \
  ADD_BOOLPROP_FLAG(NeverDestroy, neverDestroy, 0x41)

class CDestructible : public IAggregate {
 public:
  static constexpr int kProgressiveSlots = 20;
  static constexpr int kGearSlots = 10;

  CDestructible();
  ~CDestructible() override;

  uint32_t HandleEngineMessage(BaseClass* owner, uint32_t id, void* data, float argument) override;
  uint32_t HandleObjectMessage(BaseClass* owner, ObjectHandle sender, uint32_t id, IKRMessage* msg) override;
  // Slot 3: the object dies (the damager caused it).
  virtual void HandleDestruction(ObjectHandle damager);

  uint32_t SetObject(ObjectHandle handle);
  float GetMaxHitPoints() const { return maxHitPoints_; }
  float GetMaxArmor() const { return maxArmor_; }
  uint32_t Heal(float amount);
  uint32_t Repair(float amount);
  void Reset(float hitPoints, float armor);
  void SetMass(float mass);
  uint32_t AddGear(uint8_t gearId);
  float GetStealthModifier() const;
  bool HasFullChokeProtection() const;

  float GetHitPoints() const { return hitPoints_; }
  void SetHitPoints(float v) { hitPoints_ = v; }
  float GetArmor() const { return armor_; }
  void SetArmor(float v) { armor_ = v; }
  void SetMaxHitPoints(float v) { maxHitPoints_ = v; }
  void SetMaxArmor(float v) { maxArmor_ = v; }
  float GetMass() const { return mass_; }
  bool IsDead() const { return dead_; }
  void SetNeverDestroy(bool on) { neverDestroy_ = on; }
  void SetCanDamage(bool on) { canDamage_ = on; }
  void SetCanHeal(bool on) { canHeal_ = on; }
  void SetCanRepair(bool on) { canRepair_ = on; }
  void SetPushOnDamage(bool on) { pushOnDamage_ = on; }
  void SetCantDamageTypes(uint32_t mask) { cantDamageMask_ = mask; }
  uint32_t CantDamageTypes() const { return cantDamageMask_; }
  bool CanDamage() const { return canDamage_; }
  ObjectHandle GetLastDamager() const { return lastDamager_; }
  float GetLastDamage() const { return lastDamage_; }
  float GetLastArmorAbsorbed() const { return lastArmorAbsorbed_; }
  int32_t GetLastDamageType() const { return lastDamageType_; }
  const KRVector& GetLastDamageDir() const { return lastDir_; }
  int32_t GetDeathType() const { return deathType_; }
  const DamageRecord& Progressive(int i) const { return progressive_[i]; }
  // Applies the lingering damage that is due now and refreshes the owner's status flags.
  void UpdateProgressiveDamage() { ProgressiveStep(); }
  bool OwnsGear(int id) const { return id >= 0 && id < kGearSlots && gearOwned_[id]; }
  // Level texts (set from the creation properties, or by the owning class).
  void SetDamageTrigger(const char* target, const char* message, int32_t counter, int32_t sends);
  void SetDeathTrigger(const char* target, const char* message);
  void SetDamagerMessage(const char* message);
  void SetKillerMessage(const char* message);
  // The "DamageTriggerMessage" text ("" when none).
  const char* DamageTriggerMessage() const;
  float DeathDamage() const { return deathDamage_; }
  const KRVector& DeathDirection() const { return deathDir_; }

 protected:
  void ReadProperties();
  void ApplyMass();
  void AddProgressiveDamage(const DamageRecord& record);
  void ApplyDamage(const DamageRecord& record);
  void ProgressiveStep();
  void PlayerDeathNotice(ObjectHandle damager);
  bool FriendlyFire(ObjectHandle damager) const;
  void SetLastDamager(ObjectHandle damager);
  void Save(IKRMessage* msg);
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void Load(IKRMessage* msg);
  void SetText(HSTRING& slot, const char* text);

  ObjectHandle owner_ = 0;
  // Whether the owner is a character, asked once per owner (its class does not change).
  ObjectHandle characterCheckedFor_ = 0;
  bool ownerIsCharacter_ = false;
  // Some progressive record may still run (cleared by a step that found none running).
  bool progressiveLive_ = false;
  ObjectHandle lastDamager_ = 0;
  int32_t deathType_ = 0;
  int32_t lastDamageType_ = 0;
  float lastDamage_ = 0;
  float lastArmorAbsorbed_ = 0;
  float deathDamage_ = 0;
  KRVector deathDir_;
  KRVector lastDir_;
  bool pushOnDamage_ = false;
  float mass_ = 1;
  float maxHitPoints_ = 1;
  float hitPoints_ = 1;
  float maxArmor_ = 1;
  float armor_ = 0;
  bool dead_ = false;
  bool isPlayer_ = false;
  bool canHeal_ = true;
  bool canRepair_ = true;
  bool canDamage_ = true;
  bool neverDestroy_ = false;
  // The eight level texts, in save order.
  enum Text { kDamageTarget, kDamageMessage, kDamagerMessage, kDeathTarget, kDeathMessage, kPlayerDeathTarget,
              kPlayerDeathMessage, kKillerMessage, kTextCount };
  HSTRING texts_[kTextCount] = {};
  int32_t damageTriggerCounter_ = 0;
  int32_t damageTriggerSends_ = 1;
  uint32_t cantDamageMask_ = 0x1000000;
  DamageRecord progressive_[kProgressiveSlots];
  bool gearOwned_[kGearSlots] = {};
};

// Effect 16 at the position: debris of the id (255 = none), looking along direction.
void CreateDebrisFX(const KRVector& position, const KRVector* direction, uint8_t debrisId);
// The "DebrisType" property's record id into *debrisId when the debris manager knows it.
void GetDebrisTypeProp(uint8_t* debrisId);
