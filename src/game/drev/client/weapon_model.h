#pragma once
// WeaponModel: the player-view weapon as the client shell uses it: which weapon and
// ammunition are current, reloading, switching ammunition, showing it and its per-step update.
// The view model, firing and its messages come with the player-view weapon; until then it
// keeps the current weapon and ammunition ids and says once that it is not available in this
// build.
#include "ikr_client.h"

class WeaponModel {
 public:
  // The weapon (and its ammunition) becomes current.
  void Create(IKRClient* client, int32_t weapon, int32_t ammo);
  // No weapon: both ids -1.
  void Reset();
  void Reload();
  // Another ammunition of the current weapon (the switch flag is not used).
  void ChangeAmmo(int32_t ammo, int32_t switchFlag);
  void Show(bool shown) { shown_ = shown; }
  void MountMods();
  bool IsSunglasses() const { return false; }
  void Update(const KRVector& position, const KRRotation& rotation, bool fire, int32_t argument);

  int32_t GetWeaponId() const { return weapon_; }
  // Reloads asked for so far.
  int32_t ReloadCount() const { return reloads_; }
  int32_t GetAmmoId() const { return ammo_; }
  bool IsShown() const { return shown_; }

 private:
  int32_t weapon_ = -1;
  int32_t ammo_ = -1;
  int32_t reloads_ = 0;
  bool shown_ = true;
};

// The weapon extras (mods, throwing, scope and gadgets) in the per-step view update.
void UpdateWeaponExtras();
// A VR throw is being held (the fire command then does not fire).
bool IsThrowHeld();
