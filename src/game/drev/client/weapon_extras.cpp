// The extras of the player-view weapon: mods mounted on the view model, the silencer and the
// scope lens, the sunglasses camera's zoom, grenades thrown by the tracked hand and melee
// strikes from its swing. Everything but the silencer test and the zoom level is VR only.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "drev/client/client_interface.h"
#include "client_services.h"
#include "drev/client/client_utilities.h"
#include "engine_services.h"
#include "drev/shared/fx_records.h"
#include "drev/client/game_client_shell.h"
#include "drev/shared/game_messages.h"
#include "drev/shared/sound_mgr.h"
#include "drev/shared/weapon_mgr.h"
#include "drev/client/weapon_model.h"

using drev::compat::InputBindings;

namespace {

constexpr uint32_t kCommandActivate = 2;
constexpr uint32_t kCommandFire = 8;
constexpr int32_t kModSilencer = 0, kModScope = 2;
// Types 0 to 2 index mods_ and the render bridge's mod slots alike.
constexpr int32_t kModTypes = 3;
// Segment queries of the melee probe.
constexpr uint32_t kMeleeQueryFlags = 11;

// Every object but the player's own counts.
int MeleeProbeFilter(ObjectHandle object, void* userData) {
  // userData carries the player's handle itself, not a pointer to it; UpdateMeleeStrike packs it
  // the same way.
  return object != static_cast<ObjectHandle>(reinterpret_cast<uintptr_t>(userData)) ? 1 : 0;
}

// The model file and skin of a mod, cut to what a create struct holds.
void CopyName(char* to, size_t size, const char* from) {
  // One byte is kept for the terminator, and names are cut at 127 characters even when the array
  // is larger. The source must not be null.
  const size_t n = strnlen(from, std::min<size_t>(size - 1, 127));
  std::memcpy(to, from, n);
  to[n] = 0;
}

}  // namespace

// Returns the first mod in the weapon's own list that is owned and of the wanted type, or -1, also
// without a weapon, host or weapon manager. The id is held to 0 to 63 before the host is asked
// about it.
int32_t WeaponModel::FindOwnedMod(int32_t type) const {
  const CWeaponMgr* weapons = CWeaponMgr::Instance();
  if (!weapon_ || !weapons || !host_) return -1;
  const int32_t n = std::min(weapon_->nNumModTypes, WeaponRecord::kMaxMods);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t id = weapon_->aModTypes[i];
    if (id < 0 || id > 63 || !host_->IsModOwned(id)) continue;
    const ModRecord* mod = weapons->GetMod(id);
    if (mod && mod->eType == type) return id;
  }
  return -1;
}

// ---- Mods ----

void WeaponModel::RemoveMods() {
  for (int32_t type = 0; type < kModTypes; ++type) {
    // The bridge lets go of the handle before the object is removed, so it is not left pointing at
    // a dead object. Slots are cleared even without a client.
    drev::compat::SetWeaponModObject(type, 0);
    if (mods_[type] && client_) client_->RemoveObject(mods_[type]);
    mods_[type] = 0;
  }
}

void WeaponModel::MountMods() {
  // Removing first keeps a repeated call from leaving the earlier objects behind; outside VR the
  // call ends with nothing mounted.
  RemoveMods();
  const CWeaponMgr* weapons = CWeaponMgr::Instance();
  if (!client_ || !weapon_ || !viewModel_ || !weapons || !drev::compat::IsVrModeActive()) return;
  for (int32_t type = 0; type < kModTypes; ++type) {
    const int32_t id = FindOwnedMod(type);
    const ModRecord* mod = id >= 0 ? weapons->GetMod(id) : nullptr;
    if (!mod || !mod->szAttachModel[0]) continue;
    if (!models_ || !models_->FindSocket(viewModel_, mod->szSocket)) {
      drev::compat::GameLog(1, "[F1046] mod '%s': socket '%s' missing on '%s' \xE2\x80\x94 not mounted", mod->szName,
                            mod->szSocket, weapon_->szPVModel);
      continue;
    }
    ObjectCreateStruct ocs;
    ocs.objectType = OT_MODEL;
    ocs.flags = FLAG_VISIBLE;
    CopyName(ocs.fileName, sizeof ocs.fileName, mod->szAttachModel);
    CopyName(ocs.skinNames[0], sizeof ocs.skinNames[0], mod->szAttachSkin);
    // CreateObject's result is not looked at: a handle still 0 afterwards is what marks the
    // failure, and the loop goes on with the next type.
    ObjectHandle handle = 0;
    client_->CreateObject(&handle, &ocs);
    if (!handle) {
      drev::compat::GameLog(1, "[F1046] mod model '%s' failed to create", mod->szAttachModel);
      continue;
    }
    // From here mods_ holds the object until RemoveMods, and SetVisible reaches it through the
    // same slot.
    mods_[type] = handle;
    drev::compat::SetWeaponModObject(type, handle);
    drev::compat::GameLog(0, "[F1046] mounted mod '%s' (type %d, socket '%s') on '%s'", mod->szName, type,
                          mod->szSocket, weapon_->szName);
  }
}

bool WeaponModel::HasSilencer() const { return FindOwnedMod(kModSilencer) >= 0; }

void WeaponModel::UpdateScope() {
  if (!drev::compat::IsVrModeActive()) return;
  const int32_t id = viewModel_ ? FindOwnedMod(kModScope) : -1;
  // An id of 0 or more means FindOwnedMod already found the weapon manager, so Instance() needs no
  // second check here.
  const ModRecord* mod = id >= 0 ? CWeaponMgr::Instance()->GetMod(id) : nullptr;
  if (!mod) {
    drev::compat::SetWeaponScope(false, kScopeLensPlain);
    return;
  }
  drev::compat::SetWeaponScope(!IsSunglasses(), mod->nZoomLevel > 1 ? kScopeLensStrong : kScopeLensPlain);
}

// ---- The per-step extras ----

void WeaponModel::UpdateExtras() {
  // ThrowWeapon and UpdateMeleeStrike use client_ without testing it and rely on this check.
  if (!client_ || !drev::compat::IsVrModeActive()) return;
  UpdateSunglassesZoom();
  UpdateThrow();
  UpdateMeleeStrike();
}

void WeaponModel::UpdateSunglassesZoom() {
  const bool on = InputBindings::Instance().IsCommandOn(kCommandActivate);
  if (host_ && IsSunglasses() && ammo_ && ammo_->eInstDamageType == DT_GADGET_CAMERA && host_->IsInWorld()) {
    // Only the step in which the command goes on counts, so holding it moves the zoom once: 0, 1,
    // 2, then 0 again. FindGadgetTarget reads the level for the camera's reach.
    if (on && !activateWasOn_ && drev::compat::IsVrGunNearEye()) {
      zoomLevel_ = (zoomLevel_ + 1) % 3;
      drev::compat::SetSunglassScope(zoomLevel_, zoomLevel_ == 2 ? kScopeLensStrong : kScopeLensPlain);
      drev::compat::GameLog(0, "[sunglasses] zoom level %d", zoomLevel_);
      const CWeaponMgr* weapons = CWeaponMgr::Instance();
      const ModRecord* scope = weapons ? weapons->GetModByName("Sunglasses Scope") : nullptr;
      // Wrapping round to level 0 plays the zoom-out sound. A missing record gives an empty
      // string, which keeps the sound[0] test below valid.
      const char* sound = scope ? (zoomLevel_ ? scope->szZoomInSound : scope->szZoomOutSound) : "";
      if (sound[0] && g_pClientSoundMgr) PlayLocalSound(g_pClientSoundMgr, sound, 1, 0, 100, 1.0f);
    }
  } else if (zoomLevel_ != 0) {
    zoomLevel_ = 0;
    drev::compat::SetSunglassScope(0, kScopeLensPlain);
  }
  // Stored in every branch, so a command already held when the camera comes up is not taken for a
  // new press.
  activateWasOn_ = on;
}

// Turns the fire command into a two-part throw: pressing winds up, letting go releases the
// animation and sends the shot. throwHeld_ remembers which half is due.
void WeaponModel::UpdateThrow() {
  const int32_t playerState = host_ ? host_->GetPlayerState() : PS_NONE;
  const bool throwMode = host_ && weapon_ && ammo_ && ammo_->eType == AMMO_TYPE_PROJECTILE &&
                         IsGrenadeProjectileClass(ammo_->pProjectileFX) && host_->IsInWorld() &&
                         playerState != PS_DEAD && playerState != PS_DYING;
  const bool fire = InputBindings::Instance().IsCommandOn(kCommandFire);
  if (throwMode) {
    if (fire && !throwHeld_) {
      throwHeld_ = true;
      StartThrowWindup();
    } else if (!fire && throwHeld_) {
      throwHeld_ = false;
      ReleaseThrow();
      ThrowWeapon();
    }
    return;
  }
  // Leaving throw mode while wound up: the release animation, no throw.
  if (throwHeld_ && state_ == kThrowWindup) ReleaseThrow();
  // Letting go after throw mode has ended therefore throws nothing. If the command is still on
  // when throw mode returns, a new wind-up starts.
  throwHeld_ = false;
}

// The animation must be started before the seek, which acts on the model's main tracker. Update
// does not end kThrowWindup by itself, so the state lasts until ReleaseThrow.
void WeaponModel::StartThrowWindup() {
  if (!viewModel_ || !models_) return;
  PlayAnimation(RemapAnimation("Fire"), false);
  if (AnimTracker* tracker = models_->GetMainTracker(viewModel_)) {
    if (!models_->SeekToKeyCommand(tracker, "FX_KEY lipstickfire on")) models_->SeekToKeyCommand(tracker, "FIRE_KEY");
  }
  state_ = kThrowWindup;
  drev::compat::GameLog(0, "[F830] throw wound up: the release throws");
}

// Jumps to the fire key and applies the seek at once, so the rest of the animation plays from
// there. kFiring then lets Update bring the weapon back to idle.
void WeaponModel::ReleaseThrow() {
  if (!viewModel_ || !models_) return;
  if (AnimTracker* tracker = models_->GetMainTracker(viewModel_)) {
    models_->SeekToKeyCommand(tracker, "FIRE_KEY");
    models_->ApplyPendingSeek(tracker);
  }
  state_ = kFiring;
}

void WeaponModel::ThrowWeapon() {
  KRVector muzzle, aim;
  if (!drev::compat::GetVrGunAim(&muzzle, &aim)) return;
  KRVector direction = aim;
  float speed = kThrowSpeedMin;
  KRVector release;
  float releaseSpeed = 0;
  if (drev::compat::GetVrThrowRelease(&release, &releaseSpeed)) {
    // The small lift raises the throw slightly before it is scaled back to length 1: a release of
    // (0, 0, 1) becomes about (0, 0.0499, 0.9988). A near-zero length skips the division.
    direction = {release.x, release.y + 0.05f, release.z};
    const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    if (length > 0.00001f) direction = {direction.x / length, direction.y / length, direction.z / length};
    // Not-a-number leaves at the slowest speed.
    speed = releaseSpeed >= kThrowSpeedMin ? std::min(releaseSpeed, kThrowSpeedMax) : kThrowSpeedMin;
  }
  SendFire(muzzle, muzzle, direction, 0, 0, AMMO_TYPE_PROJECTILE, 0, speed, ammoId_, TimeInMs(client_->GetTime()));
  PlayWeaponSound(weapon_, KRVector{0, 0, 0}, WSND_FIRE, true);
  drev::compat::GameLog(0, "[F830] throw: speed=%.0f KR/s dir=(%.2f,%.2f,%.2f)", speed, direction.x, direction.y,
                        direction.z);
}

// meleeAmmo_ is -2 until the first lookup. That result is kept, including -1 for not found, so the
// name is searched once.
int32_t WeaponModel::MeleeAmmoId() {
  if (meleeAmmo_ == -2) {
    const CWeaponMgr* weapons = CWeaponMgr::Instance();
    const AmmoRecord* melee = weapons ? weapons->GetAmmoByName("Melee") : nullptr;
    meleeAmmo_ = melee ? melee->nId : -1;
  }
  return meleeAmmo_;
}

void WeaponModel::UpdateMeleeStrike() {
  KRVector swing;
  float speed = 0;
  if (!drev::compat::TakeVrMeleeSwing(&swing, &speed)) return;
  if (!host_ || !host_->IsInWorld() || host_->IsCinematicLive() || !weapon_) return;
  const int32_t playerState = host_->GetPlayerState();
  if (playerState == PS_DEAD || playerState == PS_DYING) return;
  int32_t strikeAmmo;
  if (ammo_ && (ammo_->eType == AMMO_TYPE_PROJECTILE || ammo_->eType == AMMO_TYPE_GADGET)) return;
  // Touch ammunition strikes with its own id at whatever speed the swing was reported. Other
  // weapons strike with the Melee ammunition and must reach kMeleeSwingSpeed; the negated
  // comparison also refuses not-a-number.
  if (ammo_ && ammo_->eType == AMMO_TYPE_VECTOR &&
      (ammo_->eInstDamageType == DT_POISON || ammo_->eInstDamageType == DT_SLEEPING ||
       ammo_->eInstDamageType == DT_MELEE)) {
    strikeAmmo = ammoId_;
  } else {
    if (ammo_ && !(speed >= kMeleeSwingSpeed)) return;
    strikeAmmo = MeleeAmmoId();
  }
  if (strikeAmmo < 0) return;
  KRVector muzzle, aim;
  if (!drev::compat::GetVrGunAim(&muzzle, &aim)) return;
  ObjectHandle player = 0;
  client_->GetClientObject(&player);
  IntersectQuery query;
  query.from = muzzle;
  // The probe runs kMeleeProbeLength along the swing from the muzzle. It only decides whether a
  // strike is sent: the message carries the swing as its direction, not the object that was hit.
  query.to = {muzzle.x + swing.x * kMeleeProbeLength, muzzle.y + swing.y * kMeleeProbeLength,
              muzzle.z + swing.z * kMeleeProbeLength};
  query.flags = kMeleeQueryFlags;
  query.filter = &MeleeProbeFilter;
  query.userData = reinterpret_cast<void*>(static_cast<uintptr_t>(player));
  IntersectInfo info;
  if (!client_->IntersectSegment(&query, &info)) return;
  SendFire(muzzle, muzzle, swing, 0, 0, AMMO_TYPE_VECTOR, 0, 0.0f, strikeAmmo, TimeInMs(client_->GetTime()));
}

// ---- The shell's weapon model ----

void UpdateWeaponExtras() {
  if (g_pGameClientShell) g_pGameClientShell->GetWeaponModel().UpdateExtras();
}

bool IsThrowHeld() { return g_pGameClientShell && g_pGameClientShell->GetWeaponModel().IsThrowHeld(); }

int32_t GetSunglassesZoomLevel() {
  return g_pGameClientShell ? g_pGameClientShell->GetWeaponModel().GetSunglassesZoomLevel() : 0;
}
