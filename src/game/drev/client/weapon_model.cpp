#include "weapon_model.h"

#include "client_seams.h"

namespace {
constexpr const char* kWeapon = "the player-view weapon (view model, firing, reloading)";
}

void WeaponModel::Create(IKRClient*, int32_t weapon, int32_t ammo) {
  LogClientUnavailableOnce(kWeapon);
  weapon_ = weapon;
  ammo_ = ammo;
}

void WeaponModel::Reset() {
  weapon_ = -1;
  ammo_ = -1;
}

void WeaponModel::Reload() {
  LogClientUnavailableOnce(kWeapon);
  ++reloads_;
}

void WeaponModel::ChangeAmmo(int32_t ammo, int32_t) { ammo_ = ammo; }

void WeaponModel::MountMods() { LogClientUnavailableOnce("the weapon mods"); }

void WeaponModel::Update(const KRVector&, const KRRotation&, bool fire, int32_t) {
  if (fire && weapon_ >= 0) LogClientUnavailableOnce(kWeapon);
}

void UpdateWeaponExtras() {}

bool IsThrowHeld() { return false; }
