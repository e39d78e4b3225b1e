/*
 * Manages a weapon's records, clip, mods and damage, and carries out its shots. Fire stamps the
 * request and passes it to DoFire, which reaches the projectile code through the process-wide
 * services pointer and leaves the effect bits of the current vector in WeaponFXIgnoreFlags. The
 * record pointers are derived from the weapon and ammunition ids, so LookUpRecords has to run
 * whenever an id changes, as Init, SetAmmoId and Load do. The clip is a share of the inventory's
 * ammunition, not an addition to it.
 */
#include "drev/server/weapons/weapon.h"

#include <algorithm>
#include <cstdio>

#include "engine_services.h"
#include "drev/shared/game_random.h"
#include "drev/server/game_server_shell.h"
#include "drev/server/objects/level_object.h"
#include "drev/server/combat/projectile.h"
#include "drev/server/weapons/projectile_services.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_player.h"
#include "drev/server/server_utilities.h"
#include "drev/server/weapons/weapon_fx_message.h"
#include "drev/shared/weapon_mgr.h"
#include "drev/server/weapons/weapons.h"

namespace {

IProjectileServices* g_projectiles = nullptr;

bool FireTrace() {
  // Looked up once, at the first call; later changes to the setting have no effect.
  static const bool on = drev::compat::GameTunable("VORLEN_CINE_TRACE") != nullptr;
  return on;
}

void* AsPointer(uintptr_t value) { return reinterpret_cast<void*>(value); }

}  // namespace

void SetProjectileServices(IProjectileServices* services) { g_projectiles = services; }
IProjectileServices* GetProjectileServices() {
  // None installed: the combat part's own hit scan and projectile set-up.
  if (!g_projectiles) InstallProjectileServices();
  return g_projectiles;
}

void CWeapon::LookUpRecords() {
  const CWeaponMgr* mgr = CWeaponMgr::Instance();
  weaponRecord_ = mgr ? mgr->GetWeapon(weaponId_) : nullptr;
  ammoRecord_ = mgr ? mgr->GetAmmo(ammoId_) : nullptr;
}

// 0 stands for a weapon without a clip size: DoFire then neither counts the clip down nor reloads
// it.
int32_t CWeapon::ClipSize() const { return weaponRecord_ ? weaponRecord_->nShotsPerClip : 0; }

bool CWeapon::Init(CWeapons* inventory, ObjectHandle owner, int32_t weaponId, int32_t ammoId) {
  if (!inventory || !owner) return false;
  inventory_ = inventory;
  owner_ = owner;
  weaponId_ = weaponId;
  ammoId_ = ammoId;
  LookUpRecords();
  // The ids, owner and inventory are already stored when a missing record makes this false.
  return weaponRecord_ && ammoRecord_;
}

void CWeapon::SetAmmoId(int32_t ammoId) {
  ammoId_ = ammoId;
  LookUpRecords();
}

int32_t CWeapon::Fire(WeaponFireInfo& info, bool allowed) {
  if (!allowed) return 0;
  info.seed = static_cast<uint8_t>(GetRandom(2, 255));
  const float now = g_pKRServer ? g_pKRServer->GetTime() : 0.0f;
  // 12.5 seconds become 12500. The step through int64_t makes a time beyond 32 bits wrap, where a
  // direct conversion from float would be undefined.
  info.timestamp = static_cast<uint32_t>(static_cast<int64_t>(now * 1000.0f));
  return DoFire(info);
}

void CWeapon::Select() {
  const int32_t size = ClipSize();
  if (!inventory_ || size == clip_) return;
  const int32_t n = inventory_->GetAmmoCount(ammoId_);
  // Nothing is deducted from the inventory here, because DoFire lowers clip and inventory
  // together. With 7 rounds left and a clip size of 30 the clip becomes 7; with none left it keeps
  // its value.
  if (n > 0 && size > 0) clip_ = std::min(n, size);
}

int32_t CWeapon::ReloadClip(int32_t, int32_t amount) {
  if (!inventory_) return amount;
  const int32_t n = amount < 0 ? inventory_->GetAmmoCount(ammoId_) : amount;
  const int32_t size = ClipSize();
  if (size != clip_ && n > 0 && size > 0) clip_ = std::min(n, size);
  return n;
}

int32_t CWeapon::DoFire(WeaponFireInfo& info) {
  const CWeaponMgr* mgr = CWeaponMgr::Instance();
  IKRServer* s = g_pKRServer;
  if (!info.firedFrom || !mgr || !inventory_ || !s) {
    if (FireTrace()) {
      std::fprintf(stderr, "[fire] bail: from=%p mgr=%p parent=%p\n", AsPointer(info.firedFrom),
                   static_cast<const void*>(mgr), static_cast<void*>(inventory_));
    }
    return 0;
  }
  // No record means no delay. With a delay of 100 and the last shot at 1000, a request at 1099 is
  // refused and one at 1100 passes.
  const uint32_t delay = weaponRecord_ ? static_cast<uint32_t>(weaponRecord_->nFireDelay) : 0;
  // Unsigned: a timestamp below the last one (after a restore) passes.
  if (info.timestamp - lastFireTime_ < delay) {
    if (FireTrace()) {
      std::fprintf(stderr, "[fire] bail: rate (ts=%u last=%u delay=%u)\n", info.timestamp, lastFireTime_, delay);
    }
    return 0;
  }
  // Stored before the ammunition check, so a try without ammunition also starts the delay.
  lastFireTime_ = info.timestamp;

  const bool infinite = InfiniteAmmoOn() || (weaponRecord_ && weaponRecord_->bInfiniteAmmo);
  // The 1000 replaces the real count under infinite ammunition and also serves as the amount for
  // the reload at the end.
  const int32_t available = infinite ? 1000 : inventory_->GetAmmoCount(ammoId_);
  const int32_t ammoType = ammoRecord_ ? ammoRecord_->eType : -1;
  if (FireTrace()) std::fprintf(stderr, "[fire] ammo=%d clip=%d type=%d\n", available, clip_, ammoType);
  if (available <= 0) return 0;

  uint16_t& flags = WeaponFXIgnoreFlags;
  // Each shot starts afresh, so no bits carry over from the one before. A silencer takes
  // precedence over alternate fire: it gives 0x0F00, alternate fire 0x1700.
  flags = 0x1E00;
  if (GetSilencer()) {
    flags = static_cast<uint16_t>((flags & ~0x1000) | 0x0100);
  } else if (info.alternateFire) {
    flags = static_cast<uint16_t>((flags & ~0x0800) | 0x0100);
  }
  // Sets 0x0800 again even where alternate fire has just cleared it.
  if (ammoType == 1 && IsPlayer(info.firedFrom)) flags |= 0x0900;

  // A tracer record without a positive frequency gives no tracer rounds (a frequency of 0
  // would divide by zero); its rounds are counted all the same.
  const TracerFXRecord* tracer = ammoRecord_ ? ammoRecord_->pTracerFX : nullptr;
  // Counting in unsigned arithmetic avoids signed overflow. With a frequency of 3, rounds 3, 6 and
  // 9 leave bit 0x0010 clear.
  if (tracer) shotCounter_ = static_cast<int32_t>(static_cast<uint32_t>(shotCounter_) + 1u);
  if (!tracer || tracer->nFrequency <= 0 || shotCounter_ % tracer->nFrequency != 0) flags |= 0x0010;

  const int32_t clipSize = ClipSize();
  if (clip_ > 0) {
    KRRotation rotation;
    s->GetObjectRotation(info.firedFrom, &rotation);
    KRVector right, up, forward;
    s->GetRotationAxes(rotation, right, up, forward);
    // info.direction is overwritten for each vector, so the unspread aim is kept here; otherwise
    // each spread would add to the last.
    const KRVector aim = info.direction;
    uint8_t seed = info.seed;
    const int32_t vectors = weaponRecord_ ? weaponRecord_->nVectorsPerRound : 0;
    for (int32_t v = 0; v < vectors; ++v) {
      SeedRandom(seed);
      // Drawn directly after seeding, before the spread is applied, so the chain of seeds depends
      // on info.seed alone and the same seed gives the same sequence for the round.
      const auto next = static_cast<uint8_t>(GetRandom(2, 255));
      WeaponPerturbRequest spread;
      spread.vDir = aim;
      spread.vU = up;
      spread.vR = right;
      spread.nWeaponId = static_cast<uint8_t>(weaponId_);
      spread.fPerturbU = info.spreadUp;
      spread.fPerturbR = info.spreadRight;
      mgr->ApplyWeaponPerturb(&spread);
      info.direction = spread.vDir;
      if (ammoType == 1) {
        // A failed projectile ends the round before ammunition is taken, though the fire time and
        // tracer count have already advanced.
        if (!CreateProjectile(rotation, info)) return 0;
      } else if (ammoType == 0) {
        GetProjectileServices()->HitScan(*this, info);
      }
      // Applies from the second vector on, so one round suppresses these effects after its first
      // vector. The bits include 0x0010, which limits a tracer to that vector.
      flags |= 0x19F0;
      seed = next;
    }
    // One round costs one unit of ammunition, however many vectors it has.
    if (!infinite) {
      if (clipSize > 0) --clip_;
      inventory_->DecrementAmmo(ammoId_);
    }
  }
  // Reached both after the last round of a clip and when the clip was empty on entry. Only a
  // player's weapon refills here; others need Select or ReloadClip.
  if (clipSize > 0 && clip_ <= 0 && IsPlayer(info.firedFrom)) ReloadClip(0, available);
  return kFired;
}

bool CWeapon::CreateProjectile(const KRRotation& rotation, WeaponFireInfo& info) {
  IKRServer* s = g_pKRServer;
  const ProjectileFXRecord* fx = ammoRecord_ ? ammoRecord_->pProjectileFX : nullptr;
  if (!s || !fx || !fx->szClass[0]) return false;
  const ServerClassRecord* cls = s->GetClass(fx->szClass);
  if (!cls) return false;
  ObjectCreateStruct ocs;
  ocs.pos = info.firePosition;
  // This is the shooter's rotation; the spread direction reaches the projectile through info in
  // SetupProjectile.
  ocs.rotation = rotation;
  ocs.scale = KRVector{1, 1, 1};
  BaseClass* projectile = s->CreateObject(cls, &ocs);
  if (!projectile) return false;
  if (!GetProjectileServices()->SetupProjectile(projectile, *this, info)) {
    s->RemoveObject(projectile->GetHandle());
    return false;
  }
  return true;
}

bool CWeapon::AttachMod(int32_t modId) {
  const CWeaponMgr* mgr = CWeaponMgr::Instance();
  if (!mgr || !mgr->GetMod(modId)) return false;
  for (CModData& slot : mods_) {
    // The first empty slot takes the mod. A mod fitted twice occupies two slots, and with all four
    // in use the answer is false.
    if (slot.m_nID != 255) continue;
    slot.m_nID = modId;
    return true;
  }
  return false;
}

bool CWeapon::HasMod(int32_t modId) const {
  for (const CModData& slot : mods_) {
    // Without the second test, asking for 255 would match an empty slot.
    if (slot.m_nID == modId && modId != 255) return true;
  }
  return false;
}

const ModRecord* CWeapon::GetSilencer() const {
  const CWeaponMgr* mgr = CWeaponMgr::Instance();
  if (!mgr) return nullptr;
  for (const CModData& slot : mods_) {
    const ModRecord* mod = slot.m_nID != 255 ? mgr->GetMod(slot.m_nID) : nullptr;
    if (mod && mod->eType == 0) return mod;
  }
  return nullptr;
}

float CWeapon::GetDamageDifficultyFactor() const {
  if (!IsAI(owner_)) return 1.0f;
  const CGameServerShell* shell = GetGameServerShell();
  if (!shell) return 1.0f;
  switch (shell->Difficulty()) {
    case 0: return 0.25f;
    case 1: return 0.5f;
    case 2: return 1.0f;
    case 3: return 1.5f;
    default: return 1.0f;
  }
}

float CWeapon::GetInstDamage() const {
  if (!ammoRecord_) return 0;
  // Each call draws a new random factor, so two calls for one hit can differ. For nInstDamage 50,
  // damage factor 1 and an AI owner at difficulty 1 the result lies between 20 and 30.
  return static_cast<float>(ammoRecord_->nInstDamage) * damageFactor_ * GetRandomFloat(0.8f, 1.2f) *
         GetDamageDifficultyFactor();
}

float CWeapon::GetProgDamage() const {
  if (!ammoRecord_) return 0;
  // Has no random factor, so repeated calls agree while difficulty and factors stay the same.
  return ammoRecord_->fProgDamage * damageFactor_ * GetDamageDifficultyFactor();
}

void CWeapon::SetModelObject(ObjectHandle handle) {
  modelObject_ = handle;
  if (handle && g_pKRServer) g_pKRServer->SetModelLooping(handle, 0);
}

void CWeapon::CacheFiles() const {
  if (weaponRecord_) weaponRecord_->CacheFiles(CWeaponMgr::Instance());
}

// One walk serves writing and reading, so the order and width of these fields are the save format;
// a change here must keep older saves readable, as the version test does for the mods. The
// inventory, the last fire time and the record pointers are not part of it.
template <class V, class Rec>
void CWeapon::SaveFields(V& v, Rec& self) {
  v.obj(self.owner_);
  v.obj(self.modelObject_);
  v.f32(self.lifetimeOverride_);
  v.floatCount(self.shotCounter_);
  v.u8(self.have_);
  v.floatCount(self.clip_);
  v.u8(self.reservedByte_);
  v.f32(self.damageFactor_);
  v.f32(self.secondFactor_);
  v.u8(self.weaponId_);
  v.u8(self.ammoId_);
  // Saves before version 11 end before the mods.
  if (!v.kReads || (g_pKRServer && g_pKRServer->GetRestoreVersion() >= 11)) {
    for (auto& slot : self.mods_) v.u8(slot.m_nID);
  }
}

void CWeapon::Save(IKRMessage* msg) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void CWeapon::Load(IKRMessage* msg) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  // The records follow from the ids just read. The inventory is not restored here and has to be
  // set through SetInventory, since DoFire refuses to fire without one.
  LookUpRecords();
}
