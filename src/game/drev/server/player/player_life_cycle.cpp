// The player's spawn, death and inventory: a respawn places the player at the start point
// the shell picks, with its model, hit points, armour and default weapon (or the mission
// loadout), kills whoever stands on a multiplayer spawn; the player's damage and death
// sounds (the voice's sound set in multiplayer), its body, spectating and teleport points.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "drev/server/characters/character_queries.h"
#include "drev/server/characters/character_sound_sets.h"
#include "common_services.h"
#include "engine_services.h"
#include "drev/shared/game_random.h"
#include "kr_math.h"
#include "drev/server/object_messages.h"
#include "drev/server/game_server_shell.h"
#include "drev/shared/model_bute_mgr.h"
#include "drev/server/player/player_obj.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_managers.h"
#include "drev/server/server_utilities.h"
#include "drev/server/objects/spawners.h"
#include "drev/server/weapons/weapon.h"
#include "drev/shared/weapon_mgr.h"
#include "drev/server/weapons/weapons.h"

// A restored player passes through here as well, when its client is bound. Mode 1 asks for a full
// reset; with any other mode a living single-player character keeps its hit points. The work is
// ordered: place and reset, loadout, revive and default weapon, then statistics, state and
// position for the client.
void CPlayerObj::Respawn(uint8_t mode) {
  IKRServer* s = g_pKRServer;
  CGameServerShell* shell = GetGameServerShell();
  // These marks are set even when the checks below end the call, so PlayerUpdate's test of
  // spawned_ passes as soon as a client is there.
  spawned_ = 1;
  zipCordState_ = 1;
  // SendWeaponChange sets this again. SyncCurrentWeaponToClient reads it to learn whether this
  // spawn has already sent a weapon change.
  weaponChangeSent_ = false;
  godMode = false;
  destructible_.SetCanDamage(true);
  if (!client || !s || !shell) return;
  multiplayer_ = shell->GetGameType() != 0 ? 1 : 0;
  // The bind's respawn is the first moment a restored player has a client: its saved view,
  // flashlight and objectives go out before anything of the new placement.
  SendRestoredClientData();
  // A living restored player keeps its saved place and kit, so nothing below may run for it.
  // restoreKind_ stays 3 on this path, and the next PlayerUpdate then resends model, state, weapon
  // and statistics.
  if (restoreKind_ == 3) {
    if (state != PS_DEAD) {
      if (!multiplayer_ && !shell->HasLevelAutosave()) shell->SetAutosavePending(false);
      return;
    }
    s->PrintToConsole("F1313: restored player is DEAD \xe2\x80\x94 full respawn instead of the corpse");
    // Zeroed so that PlayerUpdate does not take the new spawn for a restore and ask for the weapon
    // with the saved round count.
    restoreKind_ = 0;
  }
  if (!CWeaponMgr::Instance()) return;
  // Created once and kept from one respawn to the next; it holds the weapons, so Weapons() returns
  // null until this has run.
  if (!attachments_) {
    CreateAttachments();
    if (attachments_) {
      AddAggregate(attachments_);
      attachments_->Init(GetHandle());
    }
  }
  alignment_ = ALIGN_GOOD;

  BaseClass* start = shell->FindStartPoint(this);
  const auto* point = dynamic_cast<const GameStartPoint*>(start);
  KRVector position;
  if (start) {
    s->GetObjectPos(start->GetHandle(), &position);
    // 255 means that no style is chosen yet. In multiplayer an existing choice wins over the start
    // point; in single player the start point decides each time.
    if (point && (!multiplayer_ || style_ == 255)) style_ = point->GetPlayerModelStyle();
    // A start point may put the player on a vehicle (a new one is spawned under it).
    SetPhysicsModel(point ? static_cast<uint8_t>(point->GetVehicleKind()) : 0, true);
  }
  uint32_t extraFlags = 0;
  if (multiplayer_) {
    if (CWeapons* weapons = Weapons()) weapons->RemoveAll();
    TelefragAtSpawn(position);
    extraFlags = 0x4;
  } else {
    // Zero makes PlayerUpdate hold the player's horizontal movement until the client reports that
    // it is in the world.
    inWorld_ = 0;
  }
  // A dead player comes back whole whatever the mode: a mode-2 respawn that left hit points
  // and the dead mark alone would stand a corpse up as a living player.
  const bool full = mode == 1 || multiplayer_ || destructible_.IsDead();
  if (full) {
    ResetModel();
    ResetHealth();
    if (multiplayer_) ResetInventory(true);
    // Marks the ten movement values for the SendPhysicsUpdate at the end of the respawn.
    physicsMask_ |= PHYS_SPEEDS;
  }
  if (point) {
    const float* facing = point->GetFacing();
    SendViewAngles(KRVector{facing[0], facing[1], facing[2]});
    if (point->GetTriggerTarget() && point->GetTriggerMessage()) {
      // The player owns its copies of both texts, so the old pair is freed before it is replaced.
      // A start point without a trigger leaves the earlier pair in place.
      FreeStartTrigger();
      startTriggerTarget_ = s->CopyString(point->GetTriggerTarget());
      startTriggerMessage_ = s->CopyString(point->GetTriggerMessage());
    }
  }
  clientMoved_ = 0;
  s->SetObjectFlags(GetHandle(), extraFlags | objectFlags_);
  PlaceAt(position);
  if (multiplayer_) {
    if (CServerSoundMgr* sounds = CServerSoundMgr::Instance()) {
      sounds->PlaySoundFromPos(position, "Powerups\\Snd\\spawn_player.wav", 600, 2, 0, 100, 1.0f);
    }
  }
  // The loadout may empty the holster, so it comes before GiveDefaultWeapon, whose weapon would
  // otherwise be taken away again. The mark is cleared so that a later respawn does not hand out
  // the kit a second time.
  if (shell->MissionLoadoutPending()) {
    ApplyLoadout();
    shell->ClearMissionLoadoutPending();
  }
  CreateCharacterFX(true);
  if (full) {
    Revive();
    GiveDefaultWeapon();
  }
  // Forced, because the new values may equal the ones sent last, and an unforced call would then
  // send nothing.
  SendStats(true);
  ChangeState(PS_ALIVE);
  if (!multiplayer_) {
    s->EndMessage(s->StartMessage(client, MID_PLAYER_RESPAWNED));
    shell->SetAutosavePending(true);
  }
  g_bAutoSaved = 1;
  // SendCameraPosition reads the position back from the object, so the client gets the place after
  // MoveObjectToFloor and not the start point's own.
  SendPhysicsUpdate();
  SendCameraPosition();
  drev::compat::GameLog(0, "[player] spawned at (%.0f,%.0f,%.0f)", position.x, position.y, position.z);
}

// Respawn and Teleport both move the player through here. The drop to the floor comes last, as it
// has to begin from the new position, and the callers send the camera position only afterwards.
void CPlayerObj::PlaceAt(const KRVector& position) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  const ObjectHandle self = GetHandle();
  s->SetObjectPos(self, &position);
  drev::compat::MarkObjectTeleported(self);
  s->SetObjectState(self, 0);
  MoveObjectToFloor(self);
}

// Gives the object the model and skins for modelId_ and style_: from the model data in single
// player, with the player's own skin names in multiplayer. The client learns of it only through
// PHYS_FILES, at the next SendPhysicsUpdate. A modelId_ of 255 means no model, and nothing
// changes.
void CPlayerObj::ResetModel() {
  IKRServer* s = g_pKRServer;
  const CModelButeMgr* models = CModelButeMgr::Instance();
  CommonServices* services = s ? s->GetCommonServices() : nullptr;
  if (!s || !models || !services || modelId_ == 255) return;
  // The fallback to 0 is local: style_ keeps its 255, so a start point can still set it later.
  const int32_t style = style_ == 255 ? 0 : style_;
  ObjectCreateStruct ocs;
  if (multiplayer_) {
    std::snprintf(ocs.fileName, sizeof ocs.fileName, "%.127s", models->GetMultiplayerModelFile(modelId_, style).c_str());
    std::snprintf(ocs.skinNames[0], sizeof ocs.skinNames[0], "%s", modelString_);
    std::snprintf(ocs.skinNames[1], sizeof ocs.skinNames[1], "%s", headSkinString_);
  } else {
    const std::string file = models->GetModelFile(modelId_, style);
    // Leaving here keeps the old model with its mass and animator, and PHYS_FILES stays unset.
    if (file.empty()) return;
    std::snprintf(ocs.fileName, sizeof ocs.fileName, "%.127s", file.c_str());
    std::snprintf(ocs.skinNames[0], sizeof ocs.skinNames[0], "%.127s", models->GetSkinFile(modelId_, style).c_str());
    std::snprintf(ocs.skinNames[1], sizeof ocs.skinNames[1], "%.127s", GetHeadSkinFilename().c_str());
  }
  services->SetObjectFilenames(GetHandle(), &ocs);
  physicsMask_ |= PHYS_FILES;
  destructible_.SetMass(models->GetModelMass(modelId_));
  // Reset after SetObjectFilenames, so that the animator starts from the new model.
  playerAnimator_.Reset(GetHandle());
  RemoveAnimTrackers();
  if (multiplayer_ && attachments_) {
    // The weapons stay with the player; the other attachments went with the old model and are
    // replaced by those this model and style require.
    attachments_->RemoveNonWeapons();
    attachments_->AddRequirements(modelId_, style);
  }
}

// Takes both maxima and both starting values from the model. With 100 hit points in the data and a
// rank factor of 0.5, a single-player character starts at 50 and a multiplayer one at 100. Only
// the maxima are sent here; the current values follow with SendStats.
void CPlayerObj::ResetHealth() {
  const CModelButeMgr* models = CModelButeMgr::Instance();
  if (!models) return;
  // The summary's rank factors scale both in single player.
  const RankData& rank = summary_.GetRankData();
  const float h = multiplayer_ ? 1.0f : rank.fHealthMultiplier;
  const float a = multiplayer_ ? 1.0f : rank.fArmorMultiplier;
  destructible_.SetMaxHitPoints(models->GetModelMaxHitPoints(modelId_) * h);
  destructible_.SetHitPoints(models->GetModelHitPoints(modelId_) * h);
  destructible_.SetMaxArmor(models->GetModelMaxArmor(modelId_) * a);
  destructible_.SetArmor(models->GetModelArmor(modelId_) * a);
  destructible_.UpdateProgressiveDamage();
  SendPlayerInfo(IC_MAX_HEALTH, 0, 0, destructible_.GetMaxHitPoints(), 129);
  SendPlayerInfo(IC_MAX_ARMOR, 0, 0, destructible_.GetMaxArmor(), 129);
}

void CPlayerObj::ResetInventory(bool full) {
  if (!attachments_) return;
  if (CWeapons* weapons = Weapons()) weapons->RemoveAll();
  std::fill(lastSentAmmo_.begin(), lastSentAmmo_.end(), 0);
  // The client clears its inventory on this message, so it has to go out before GiveDefaultWeapon
  // sends a weapon change. The zeroed lastSentAmmo_ matches the cleared client.
  SendPlayerInfo(IC_RESET_INVENTORY, full ? 1 : 0, 0, 0.0f, 0);
  GiveDefaultWeapon();
}

// Gives the weapon named by the server attributes and, in multiplayer, also the one from
// NetDefaultWeapon, whose command then replaces the first. The player may own both, but only one
// weapon change is sent.
void CPlayerObj::GiveDefaultWeapon() {
  const CWeaponMgr* data = CWeaponMgr::Instance();
  const CServerButeMgr* butes = CServerButeMgr::Instance();
  if (!data) return;
  int32_t command = -1;
  // Gives the weapon with its first ammunition type and that type's spawned amount. An unknown
  // weapon, or one without ammunition types, gives nothing and returns false.
  auto obtain = [&](const WeaponRecord* weapon) {
    const AmmoRecord* ammo = weapon && weapon->nNumAmmoTypes > 0 ? data->GetAmmo(weapon->aAmmoTypes[0]) : nullptr;
    if (!ammo) return false;
    if (CWeapons* weapons = Weapons()) weapons->ObtainWeapon(weapon->nId, ammo->nId, ammo->nSpawnedAmount, false);
    return true;
  };
  char name[30] = {};
  if (butes) butes->GetPlayerString("DefaultWeapon", name, sizeof name);
  if (const WeaponRecord* weapon = name[0] ? data->GetWeaponByName(name) : nullptr; obtain(weapon)) {
    command = GetWeaponCommandId(weapon->nId);
  }
  if (multiplayer_) {
    // The variable holds a weapon command, and the place in the weapon order is the command less
    // 20: command 22 is place 2.
    const auto c = static_cast<int32_t>(ServerVarFloat("NetDefaultWeapon", 0.0f));
    obtain(data->GetWeapon(data->GetWeaponOrder(c - 20)));
    command = c;
  }
  // Still -1 in single player when the attribute names no usable weapon; the client is then told
  // nothing.
  if (command >= 0) SendWeaponChange(static_cast<uint8_t>(command), 0, -1.0f);
}

void CPlayerObj::Revive() {
  CCharacter::Revive();
  IKRServer* s = g_pKRServer;
  CWeapon* held = GetCurrentWeapon();
  if (const ObjectHandle model = held ? held->GetModelObject() : 0; s && model) {
    // 0x11000 joins 0x10000 and 0x1000, the two flags SpawnBody takes from the held weapon's model
    // at death. Without this they would stay off after the respawn.
    s->SetObjectFlags(model, s->GetObjectFlags(model) | 0x11000u);
  }
  destructible_.UpdateProgressiveDamage();
  const CModelButeMgr* models = CModelButeMgr::Instance();
  // The summary's health factor scales both here (single player).
  const float h = multiplayer_ ? 1.0f : summary_.GetRankData().fHealthMultiplier;
  if (models) destructible_.Reset(models->GetModelHitPoints(modelId_) * h, models->GetModelArmor(modelId_) * h);
  // Filled at once, as UpdateAir would only bring it back over time.
  air_ = kFullAir;
}

// Kills the players who stand too close to the spawn position. They are found by the object name
// that PreCreate gives, 32 at most. With a dimension of 20 on an axis, a distance of 39 on it is
// too close and one of 40 is not.
void CPlayerObj::TelefragAtSpawn(const KRVector& position) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  ObjectHandle found[32];
  ObjectHandleArray list{found, 32, 0};
  uint32_t total = 0;
  s->FindNamedObjects("Player", list, &total, 32);
  for (uint32_t i = 0; i < list.count; ++i) {
    const ObjectHandle h = found[i];
    // The spawning player's own object may still lie at this spot from its last life and must not
    // be killed.
    if (h == GetHandle()) continue;
    KRVector p, d;
    s->GetObjectPos(h, &p);
    s->GetObjectDims(h, &d);
    // Strictly inside the box of twice the dimensions on every axis.
    if (std::fabs(position.x - p.x) < 2 * d.x && std::fabs(position.y - p.y) < 2 * d.y &&
        std::fabs(position.z - p.z) < 2 * d.z) {
      DamageRecord r;
      r.damageType = 6;
      r.amount = 100000.0f;
      r.direction = KRVector{0, 1, 0};
      // The newcomer counts as the one who did the damage.
      r.damager = GetHandle();
      r.Send(this, h, 0);
    }
  }
}

// Hands out the mission's kit in a fixed order: weapons, rounds, the weapon in hand, mods, gear.
// Mods need the weapons to be owned already, and the choice of weapon needs the rounds.
void CPlayerObj::ApplyLoadout() {
  CGameServerShell* shell = GetGameServerShell();
  const CWeaponMgr* data = CWeaponMgr::Instance();
  if (!shell || !data) return;
  const CMissionData& mission = shell->MissionData();
  // On a level numbered above 0 the player goes on with the kit it carries.
  if (mission.GetLevelNum() > 0) return;
  constexpr int32_t kMax = 100;
  CWeaponData* chosen[kMax];
  const int32_t nWeapons = mission.GetWeapons(chosen, kMax);
  CWeapons* weapons = Weapons();
  CWeapon* held = GetCurrentWeapon();
  // Kept as an id and read before RemoveAll, after which there may be no current weapon to ask.
  const int32_t wasHeld = held ? held->GetWeaponId() : -1;
  // A loadout that chose no weapon leaves the player armed as it is (its default weapon).
  if (weapons && nWeapons > 0) weapons->RemoveAll();
  for (int32_t i = 0; i < nWeapons && weapons; ++i) {
    const WeaponRecord* w = data->GetWeapon(chosen[i]->m_nID);
    const int32_t ammo = w && w->nNumAmmoTypes > 0 ? w->aAmmoTypes[0] : -1;
    // An unknown weapon or one without ammunition types is skipped. The log line below still
    // counts it, since nWeapons is the number the mission listed.
    if (!w || ammo < 0) continue;
    weapons->ObtainWeapon(w->nId, ammo, -1, false);
    if (CWeapon* owned = GetOwnedWeapon(w->nId)) owned->CacheFiles();
  }
  CAmmoData* ammo[kMax];
  const int32_t nAmmo = mission.GetAmmo(ammo, kMax);
  for (int32_t i = 0; i < nAmmo && weapons; ++i) weapons->AddAmmo(ammo[i]->m_nID, ammo[i]->m_nCount);
  // The weapon in hand stays in hand when the loadout holds it (a holster is never left
  // without a current weapon that it owns). Chosen once the rounds are in, so that its
  // clip fills from them.
  if (weapons && !weapons->GetCurrentWeapon() && wasHeld >= 0 && GetOwnedWeapon(wasHeld)) weapons->ChangeWeapon(wasHeld);
  // Otherwise the first listed weapon that the player owns is taken; the loop ends as soon as one
  // is in hand.
  for (int32_t i = 0; i < nWeapons && weapons && !weapons->GetCurrentWeapon(); ++i) {
    if (GetOwnedWeapon(chosen[i]->m_nID)) weapons->ChangeWeapon(chosen[i]->m_nID);
  }
  CModData* mods[kMax];
  const int32_t nMods = mission.GetMods(mods, kMax);
  // Used for the log line only.
  bool silencer = false;
  for (int32_t i = 0; i < nMods; ++i) {
    const ModRecord* mod = data->GetMod(mods[i]->m_nID);
    const int32_t weaponId = mod ? data->GetWeaponIdForMod(mod) : -1;
    CWeapon* owned = weaponId >= 0 ? GetOwnedWeapon(weaponId) : nullptr;
    // A mod whose weapon the player does not own has nothing to be attached to and is passed over,
    // without a message to the client.
    if (!owned) continue;
    owned->AttachMod(mod->nId);
    SendPlayerInfo(IC_MOD, static_cast<uint8_t>(weaponId), static_cast<uint8_t>(mod->nId), 0.0f, 0);
    if (mod->eType == 0 && owned->GetSilencer()) silencer = true;
  }
  drev::compat::GameLog(0, "[loadout] player kit: weapons=%d mods=%d silencer=%s", nWeapons, nMods,
                        silencer ? "yes" : "no");
  CGearData* gear[kMax];
  const int32_t nGear = mission.GetGear(gear, kMax);
  for (int32_t i = 0; i < nGear; ++i) destructible_.AddGear(static_cast<uint8_t>(gear[i]->m_nID));
}

// Switching on saves the object flags and shrinks the body to nothing; switching off restores the
// flags and rebuilds the model. The calls must alternate: a second switch-on would save the
// spectator's flags as the ones to return to.
void CPlayerObj::SetSpectatorMode(uint8_t on) {
  IKRServer* s = g_pKRServer;
  spectator_ = on ? 1 : 0;
  if (!s) return;
  if (on) {
    savedObjectFlags_ = s->GetObjectFlags(GetHandle());
    s->SetObjectFlags(GetHandle(), 0x1200000);
    const KRVector zero;
    SetDims(&zero, true);
  } else {
    s->SetObjectFlags(GetHandle(), savedObjectFlags_);
    ResetModel();
    physicsMask_ |= PHYS_SPEEDS;
  }
}

// Takes both the view and the place from the given object, and ends with the same two messages as
// a respawn. A zero handle is ignored.
void CPlayerObj::Teleport(ObjectHandle teleportPoint) {
  IKRServer* s = g_pKRServer;
  if (!s || !teleportPoint) return;
  KRRotation rot;
  s->GetObjectRotation(teleportPoint, &rot);
  KRVector angles;
  // Used only when the engine's math interface is not set.
  IKRMath math;
  (g_pKRMath ? g_pKRMath : &math)->RotationToEuler(rot, angles);
  SendViewAngles(angles);
  clientMoved_ = 0;
  KRVector at;
  s->GetObjectPos(teleportPoint, &at);
  PlaceAt(at);
  SendPhysicsUpdate();
  SendCameraPosition();
}

namespace {
// One buffer for both sounds, as the callers use the name at once.
char g_playerSound[128];

// The result lasts until the next call of this function or of SoundSetSound, which overwrites the
// same buffer.
const char* PlayerSound(const char* file) {
  std::snprintf(g_playerSound, sizeof g_playerSound, "Chars\\Snd\\Player\\%s", file);
  return g_playerSound;
}

// The voice's sound of a kind, in the same buffer.
const char* SoundSetSound(const CCharacter* character, int32_t kind) {
  const char* file = GetCharacterSound(character, kind);
  if (!file) return nullptr;
  std::snprintf(g_playerSound, sizeof g_playerSound, "%s", file);
  return g_playerSound;
}
}  // namespace

// Null means that no sound is played. In single player the head container is tested before the
// damage type, so under water even types 11 and 12, silent elsewhere, give the underwater sound.
const char* CPlayerObj::GetDamageSound() {
  if (multiplayer_) {
    const int32_t type = destructible_.GetLastDamageType();
    return type == 11 || type == 12 ? nullptr : SoundSetSound(this, CSK_PAIN);
  }
  if (containerCode_ == 1 || containerCode_ == 2 || containerCode_ == 4) return PlayerSound("underwaterpain.wav");
  switch (destructible_.GetLastDamageType()) {
    case 4: return PlayerSound(GetRandom(0, 1) ? "choke02.wav" : "choke01.wav");
    case 6: return PlayerSound("Electrocute.wav");
    case 11:
    case 12: return nullptr;
    default: {
      char file[16];
      // A draw of 3 gives pain03.wav: ten characters and the terminator, within the 16 bytes.
      std::snprintf(file, sizeof file, "pain0%d.wav", GetRandom(1, 5));
      return PlayerSound(file);
    }
  }
}

// Unlike the damage sound, types 11 and 12 are not silent here: they fall to the default and get
// one of the three common death sounds.
const char* CPlayerObj::GetDeathSound() {
  if (multiplayer_) return SoundSetSound(this, CSK_DEATH);
  if (containerCode_ == 1 || containerCode_ == 2 || containerCode_ == 4) return PlayerSound("underwaterdeath.wav");
  switch (destructible_.GetLastDamageType()) {
    case 3: return PlayerSound("burn.wav");
    case 4: return PlayerSound("choke01.wav");
    case 5: return PlayerSound("crush.wav");
    case 6: return PlayerSound("electrocute.wav");
    case 7: return PlayerSound("explode.wav");
    case 8: return PlayerSound("freeze.wav");
    case 9: return PlayerSound("poison.wav");
    case 10: return PlayerSound("endless_fall.wav");
    default: {
      char file[16];
      std::snprintf(file, sizeof file, "death0%d.wav", GetRandom(1, 3));
      return PlayerSound(file);
    }
  }
}

void CPlayerObj::PrepareDeath() {
  // A rider's vehicle crashes and leaves it on foot.
  if (PhysicsModel() != 0) {
    PlaySound(GetRandom(0, 1) ? "Snd\\Vehicle\\vehiclecrash2.wav" : "Snd\\Vehicle\\vehiclecrash1.wav", soundRadius_);
    SetPhysicsModel(0, true);
  }
  CCharacter::PrepareDeath();
  // ChangeState also sets the dead mark, so the player counts as dead from here on, before
  // SpawnBody moves it to PS_DEAD.
  ChangeState(PS_DYING);
}

// PS_DEAD, set at the end, makes a second call for the same death return at the top. The argument
// is not used.
void CPlayerObj::SpawnBody(bool) {
  IKRServer* s = g_pKRServer;
  if (!s || !GetHandle() || state == PS_DEAD) return;
  const ObjectHandle self = GetHandle();
  CWeapon* held = GetCurrentWeapon();
  const ObjectHandle model = held ? held->GetModelObject() : 0;
  // 0x10000 goes before the base class makes the body and 0x1001 only after it; together they are
  // the 0x11001 that ClearSolidFlags removes in one step.
  s->SetObjectFlags(self, s->GetObjectFlags(self) & ~0x10000u);
  if (model) s->SetObjectFlags(model, s->GetObjectFlags(model) & ~0x10000u);
  // The body stays behind; the player is not removed.
  CCharacter::SpawnBody(false);
  s->SetObjectFlags(self, s->GetObjectFlags(self) & ~0x1001u);
  if (model) s->SetObjectFlags(model, s->GetObjectFlags(model) & ~0x1000u);
  destructible_.UpdateProgressiveDamage();
  ChangeState(PS_DEAD);
}
