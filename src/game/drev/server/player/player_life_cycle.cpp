// The player's spawn, death and inventory as far as this build carries them: a respawn
// places the player at the start point the shell picks, with its model, hit points,
// armour and default weapon. The rest of the life cycle (the mission loadout, spectating,
// spawn kills, damage and death sounds, dying into a body, teleport points, the player's
// trigger commands and its body animation rules) goes to PlayerLifeCycleSeam, which logs
// once per step that it is not available in this build.
#include <cstdio>
#include <cstring>

#include "character_seams.h"
#include "common_services.h"
#include "engine_services.h"
#include "game_server_shell.h"
#include "model_bute_mgr.h"
#include "player_obj.h"
#include "server_globals.h"
#include "server_managers.h"
#include "server_utilities.h"
#include "spawners.h"
#include "weapon.h"
#include "weapon_mgr.h"
#include "weapons.h"

void CPlayerObj::Respawn(uint8_t mode) {
  IKRServer* s = g_pKRServer;
  CGameServerShell* shell = GetGameServerShell();
  spawned_ = 1;
  zipCordState_ = 1;
  godMode = false;
  destructible_.SetCanDamage(true);
  if (!client || !s || !shell) return;
  multiplayer_ = shell->GetGameType() != 0 ? 1 : 0;
  if (restoreKind_ == 3) {
    if (state != PS_DEAD) {
      if (!multiplayer_ && !shell->HasLevelAutosave()) shell->SetAutosavePending(false);
      return;
    }
    s->PrintToConsole("F1313: restored player is DEAD \xe2\x80\x94 full respawn instead of the corpse");
    restoreKind_ = 0;
  }
  if (!CWeaponMgr::Instance()) return;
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
    if (point && (!multiplayer_ || style_ == 255)) style_ = point->GetPlayerModelStyle();
    SetPhysicsModel(0, true);
    if (point && point->GetVehicleKind() != 0) PlayerLifeCycleSeam("start in a vehicle");
  }
  uint32_t extraFlags = 0;
  if (multiplayer_) {
    if (CWeapons* weapons = Weapons()) weapons->RemoveAll();
    PlayerLifeCycleSeam("spawn kills");
    extraFlags = 0x4;
  } else {
    inWorld_ = 0;
  }
  if (mode == 1 || multiplayer_) {
    ResetModel();
    ResetHealth();
    if (multiplayer_) ResetInventory(true);
    physicsMask_ |= PHYS_SPEEDS;
  }
  if (point) {
    const float* facing = point->GetFacing();
    SendViewAngles(KRVector{facing[0], facing[1], facing[2]});
    if (point->GetTriggerTarget() && point->GetTriggerMessage()) {
      FreeStartTrigger();
      startTriggerTarget_ = s->CopyString(point->GetTriggerTarget());
      startTriggerMessage_ = s->CopyString(point->GetTriggerMessage());
    }
  }
  clientMoved_ = 0;
  s->SetObjectFlags(GetHandle(), extraFlags | objectFlags_);
  PlaceAt(position);
  if (shell->MissionLoadoutPending()) {
    ApplyLoadout();
    shell->ClearMissionLoadoutPending();
  }
  CreateCharacterFX(true);
  if (mode == 1 || multiplayer_) {
    Revive();
    GiveDefaultWeapon();
  }
  SendStats(true);
  ChangeState(PS_ALIVE);
  if (!multiplayer_) {
    s->EndMessage(s->StartMessage(client, MID_PLAYER_RESPAWNED));
    shell->SetAutosavePending(true);
  }
  g_bAutoSaved = 1;
  SendPhysicsUpdate();
  SendCameraPosition();
  drev::compat::GameLog(0, "[player] spawned at (%.0f,%.0f,%.0f)", position.x, position.y, position.z);
}

void CPlayerObj::PlaceAt(const KRVector& position) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  const ObjectHandle self = GetHandle();
  s->SetObjectPos(self, &position);
  drev::compat::MarkObjectTeleported(self);
  s->SetObjectState(self, 0);
  MoveObjectToFloor(self);
}

void CPlayerObj::ResetModel() {
  IKRServer* s = g_pKRServer;
  const CModelButeMgr* models = CModelButeMgr::Instance();
  CommonServices* services = s ? s->GetCommonServices() : nullptr;
  if (!s || !models || !services || modelId_ == 255) return;
  const int32_t style = style_ == 255 ? 0 : style_;
  ObjectCreateStruct ocs;
  if (multiplayer_) {
    std::snprintf(ocs.fileName, sizeof ocs.fileName, "%.127s", models->GetMultiplayerModelFile(modelId_, style).c_str());
    std::snprintf(ocs.skinNames[0], sizeof ocs.skinNames[0], "%s", modelString_);
    std::snprintf(ocs.skinNames[1], sizeof ocs.skinNames[1], "%s", headSkinString_);
  } else {
    const std::string file = models->GetModelFile(modelId_, style);
    if (file.empty()) return;
    std::snprintf(ocs.fileName, sizeof ocs.fileName, "%.127s", file.c_str());
    std::snprintf(ocs.skinNames[0], sizeof ocs.skinNames[0], "%.127s", models->GetSkinFile(modelId_, style).c_str());
    std::snprintf(ocs.skinNames[1], sizeof ocs.skinNames[1], "%.127s", GetHeadSkinFilename().c_str());
  }
  services->SetObjectFilenames(GetHandle(), &ocs);
  physicsMask_ |= PHYS_FILES;
  destructible_.SetMass(models->GetModelMass(modelId_));
  playerAnimator_.Reset(GetHandle());
  if (multiplayer_ && attachments_) {
    attachments_->RemoveNonWeapons();
    attachments_->AddRequirements(modelId_, style);
  }
}

void CPlayerObj::ResetHealth() {
  const CModelButeMgr* models = CModelButeMgr::Instance();
  if (!models) return;
  // The summary's rank factors scale both in single player; without a summary they are 1.
  const float h = 1.0f;
  const float a = 1.0f;
  destructible_.SetMaxHitPoints(models->GetModelMaxHitPoints(modelId_) * h);
  destructible_.SetHitPoints(models->GetModelHitPoints(modelId_) * h);
  destructible_.SetMaxArmor(models->GetModelMaxArmor(modelId_) * a);
  destructible_.SetArmor(models->GetModelArmor(modelId_) * a);
  SendPlayerInfo(IC_MAX_HEALTH, 0, 0, destructible_.GetMaxHitPoints(), 129);
  SendPlayerInfo(IC_MAX_ARMOR, 0, 0, destructible_.GetMaxArmor(), 129);
}

void CPlayerObj::ResetInventory(bool full) {
  if (!attachments_) return;
  if (CWeapons* weapons = Weapons()) weapons->RemoveAll();
  std::fill(lastSentAmmo_.begin(), lastSentAmmo_.end(), 0);
  SendPlayerInfo(IC_RESET_INVENTORY, full ? 1 : 0, 0, 0.0f, 0);
  GiveDefaultWeapon();
}

void CPlayerObj::GiveDefaultWeapon() {
  const CWeaponMgr* data = CWeaponMgr::Instance();
  const CServerButeMgr* butes = CServerButeMgr::Instance();
  if (!data) return;
  int32_t command = -1;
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
    const auto c = static_cast<int32_t>(ServerVarFloat("NetDefaultWeapon", 0.0f));
    obtain(data->GetWeapon(data->GetWeaponOrder(c - 20)));
    command = c;
  }
  if (command >= 0) SendWeaponChange(static_cast<uint8_t>(command), 0, -1.0f);
}

void CPlayerObj::Revive() {
  CCharacter::Revive();
  const CModelButeMgr* models = CModelButeMgr::Instance();
  if (models) destructible_.Reset(models->GetModelHitPoints(modelId_), models->GetModelArmor(modelId_));
  air_ = kFullAir;
}

void CPlayerObj::ApplyLoadout() { PlayerLifeCycleSeam("the mission loadout"); }
void CPlayerObj::SetSpectatorMode(uint8_t) { PlayerLifeCycleSeam("spectator mode"); }
void CPlayerObj::Teleport(ObjectHandle) { PlayerLifeCycleSeam("teleport points"); }
void CPlayerObj::HandleCommand(const char* const* args, int32_t count) {
  PlayerLifeCycleSeam("trigger commands");
  CCharacter::HandleCommand(args, count);
}
void CPlayerObj::UpdateBodyAnimation() { PlayerLifeCycleSeam("body animation rules"); }

const char* CPlayerObj::GetDamageSound() {
  PlayerLifeCycleSeam("damage and death sounds");
  return nullptr;
}

const char* CPlayerObj::GetDeathSound() {
  PlayerLifeCycleSeam("damage and death sounds");
  return nullptr;
}

void CPlayerObj::PrepareDeath() {
  CCharacter::PrepareDeath();
  ChangeState(PS_DYING);
}

void CPlayerObj::SpawnBody(bool) {
  if (!GetHandle() || state == PS_DEAD) return;
  PlayerLifeCycleSeam("dying into a body");
  ChangeState(PS_DEAD);
}
