#pragma once
// CHHWeaponModel: the server object that shows the weapon a character holds: the weapon's
// hand-held model and skin in its "Hand" animation. The weapon attachment creates it and
// hands it to the character's inventory, which gives it every new current weapon. It also
// plays the weapon's reload, select and deselect sounds at its "SOUND_KEY" keys.
// Registered as "CHHWeaponModel" (parent BaseClass, abstract, no properties).
#include "base_class.h"
#include "ikr_server.h"

class CWeapon;
struct WeaponRecord;

class CHHWeaponModel : public BaseClass {
 public:
  CHHWeaponModel() : BaseClass(OT_MODEL) {}
  ~CHHWeaponModel() override = default;
  uint32_t HandleEngineMessage(uint32_t messageId, void* data, float argument) override;

  // Shows the weapon (record: its WeaponRecord); hidden without a hand-held model and for
  // the weapon named "Sunglasses".
  void SetWeapon(CWeapon* weapon, const WeaponRecord* record);
  CWeapon* GetWeapon() const { return weapon_; }
  ObjectHandle GetLinkedOwner() const { return linkedOwner_; }

 private:
  void HandleSoundKey(const ArgList* args);

  CWeapon* weapon_ = nullptr;
  ObjectHandle linkedOwner_ = 0;
};

extern const ServerClassRecord CHHWeaponModel_ClassRecord;
