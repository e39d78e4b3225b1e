// What the player object tells its client: statistics, physics parameters, position
// corrections, weapon changes and the damage indicator. No message is written without a
// client.
#include <cmath>

#include "engine_services.h"
#include "drev/server/player/player_obj.h"
#include "drev/server/server_globals.h"
#include "drev/shared/sfx_messages.h"
#include "drev/server/weapons/weapon.h"
#include "drev/shared/weapon_mgr.h"
#include "drev/server/weapons/weapons.h"

// The common way out for statistics, mods and inventory resets. With flags of zero the message
// ends with the engine's default sending. Items travel as bytes, so callers cast their ids, and an
// id above 255 would wrap.
void CPlayerObj::SendPlayerInfo(uint8_t kind, uint8_t item, uint8_t subItem, float value, uint32_t flags) {
  IKRServer* s = g_pKRServer;
  if (!s || !client) return;
  IKRMessage* msg = s->StartMessage(client, MID_PLAYER_INFO);
  WritePlayerInfo(msg, PlayerInfoBody{kind, item, subItem, value});
  if (flags) {
    s->EndMessage2(msg, flags);
  } else {
    s->EndMessage(msg);
  }
}

// Compares ammunition, hit points, armour and air with the values sent last and sends only the
// differences, or everything when forced. PlayerUpdate calls it unforced at each full tick; a
// respawn and a restore force it.
void CPlayerObj::SendStats(bool forced) {
  const CWeaponMgr* data = CWeaponMgr::Instance();
  if (!attachments_ || !client || !data) return;
  const CWeapons* weapons = Weapons();
  const int32_t types = data->GetNumAmmoTypes();
  // The constructor sizes this list only if the weapon data is there by then. Growing it here
  // keeps every id in range; new entries are 0, so an unforced call sends nothing for ammunition
  // the player lacks.
  if (static_cast<int32_t>(lastSentAmmo_.size()) < types) lastSentAmmo_.resize(static_cast<size_t>(types), 0);
  for (int32_t id = 0; id < types; ++id) {
    const int32_t count = weapons ? weapons->GetAmmoCount(id) : 0;
    if (count != lastSentAmmo_[id] || forced) {
      SendPlayerInfo(IC_AMMO, 0, static_cast<uint8_t>(id), static_cast<float>(count), 129);
    }
    lastSentAmmo_[id] = count;
  }
  const float hitPoints = destructible_.GetHitPoints();
  if (hitPoints != lastSentHitPoints_ || forced) {
    lastSentHitPoints_ = hitPoints;
    SendPlayerInfo(IC_HEALTH, 0, 0, hitPoints, 129);
  }
  const float armor = destructible_.GetArmor();
  if (armor != lastSentArmor_ || forced) {
    lastSentArmor_ = armor;
    SendPlayerInfo(IC_ARMOR, 0, 0, armor, 129);
  }
  // Air goes out in whole steps, or when it reaches either end.
  if ((air_ != lastSentAir_ && (std::fabs(air_ - lastSentAir_) > 1.0f || air_ >= 99.99f || air_ <= 0.01f)) ||
      forced) {
    // The comparison is with the value last sent, not with the last tick, so small steps add up
    // until they pass 1. Under water, where about 6.67 is lost a second, that makes a message
    // roughly every 0.15 seconds.
    lastSentAir_ = air_;
    // Goes out as a fraction: 50 is sent as 0.5.
    SendPlayerInfo(IC_AIR, 0, 0, air_ / 100.0f, 129);
  }
}

// Sends the parts marked in physicsMask_ in one message and then clears the mask. Other methods
// only set bits, so several changes within a tick travel together. Without a client the early
// return keeps the mask, and the changes wait.
void CPlayerObj::SendPhysicsUpdate() {
  IKRServer* s = g_pKRServer;
  if (!s || !client || !GetHandle()) return;
  const ObjectHandle self = GetHandle();
  ObjectHandle found[4] = {};
  uint32_t count = 0;
  s->GetObjectContainers(self, found, nullptr, &count);
  if (count > kMaxContainers) count = kMaxContainers;
  // The lists are compared place by place, so the same containers in another order count as a
  // change too.
  bool changed = count != sentContainerCount_;
  for (uint32_t i = 0; !changed && i < count; ++i) changed = found[i] != sentContainers_[i];
  if (changed) physicsMask_ |= PHYS_CONTAINERS;
  if (!physicsMask_) return;

  MovePhysicsBody body;
  body.flags = physicsMask_;
  if (physicsMask_ & PHYS_CONTAINERS) {
    body.containerCount = static_cast<uint8_t>(count);
    const IVolumeFacts* last = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
      MovementContainerBody& c = body.containers[i];
      c.code = static_cast<uint8_t>(s->GetContainerCode(found[i]));
      last = dynamic_cast<const IVolumeFacts*>(s->HandleToObject(found[i]));
      if (last) {
        c.current = last->VolumeCurrent();
        c.gravity = last->VolumeLiquidGravity();
        c.viscosity = last->VolumeViscosity();
        c.hidden = last->VolumeHidden() ? 1 : 0;
      }
      sentContainers_[i] = found[i];
    }
    sentContainerCount_ = count;
    // last is overwritten in each pass, so the friction comes from the final container in the list
    // alone. A volume friction of 0.5 gives 2.5; no container, or a final one without volume
    // facts, gives 5.
    friction_ = last ? 5.0f * last->VolumeFriction() : 5.0f;
    body.friction = friction_;
    s->SetObjectFriction(self, friction_);
  }
  if (physicsMask_ & PHYS_FILES) {
    char file[MovePhysicsBody::kFileBytes] = {};
    char skin[MovePhysicsBody::kFileBytes] = {};
    s->GetObjectFilenames(self, file, sizeof file, skin, sizeof skin);
    std::snprintf(body.modelFile, sizeof body.modelFile, "%s", file);
    std::snprintf(body.skinFile, sizeof body.skinFile, "%s", skin);
    std::snprintf(body.headSkin, sizeof body.headSkin, "%s", GetHeadSkinFilename().c_str());
  }
  if (physicsMask_ & PHYS_GRAVITY) s->GetGlobalForce(&body.globalForce);
  // friction_ is one of these values, so this block has to follow the container block, which may
  // just have changed it.
  if (physicsMask_ & PHYS_SPEEDS) {
    // Keep this order: only the place in body.tunables tells the values apart.
    const float speeds[10] = {walkSpeed_,      runSpeed_,     swimSpeed_,      jumpSpeed_,   zipCordSpeed_,
                              moveMultiplier_, acceleration_, jumpMultiplier_, ladderSpeed_, friction_};
    std::copy(speeds, speeds + 10, body.tunables);
  }
  if (physicsMask_ & PHYS_MODEL) body.physicsModel = physicsModel_;
  IKRMessage* msg = s->StartMessage(client, MID_MOVE_PHYSICS);
  WriteMovePhysics(msg, body);
  s->EndMessage2(msg, 128);
  physicsMask_ = 0;
}

// Reads the position from the object itself, so it must be called after the player has been moved.
// Each message carries a new sequence number.
void CPlayerObj::SendCameraPosition() {
  IKRServer* s = g_pKRServer;
  if (!s || !client) return;
  ++teleportSequence_;  // wraps at 256
  PlayerCameraBody body;
  body.teleportSequence = teleportSequence_;
  s->GetObjectPos(GetHandle(), &body.position);
  IKRMessage* msg = s->StartMessage(client, MID_PLAYER_CAMERA);
  WritePlayerCamera(msg, body);
  s->EndMessage(msg);
}

void CPlayerObj::SendViewAngles(const KRVector& pitchYawRoll) {
  IKRServer* s = g_pKRServer;
  if (!s || !client) return;
  IKRMessage* msg = s->StartMessage(client, MID_PLAYER_VIEW_ANGLES);
  WriteViewAngles(msg, pitchYawRoll);
  s->EndMessage(msg);
}

void CPlayerObj::SendWeaponChange(uint8_t command, uint8_t flag, float value) {
  IKRServer* s = g_pKRServer;
  if (!s || !client) return;
  // Set only once a client is known to be there. A change asked for without one leaves the mark
  // alone, and SyncCurrentWeaponToClient can still send the weapon later.
  weaponChangeSent_ = true;
  WeaponChangeBody body;
  body.command = command;
  body.flag = flag;
  body.ammo = value;
  IKRMessage* msg = s->StartMessage(client, MID_WEAPON_CHANGE);
  WriteWeaponChange(msg, body);
  s->EndMessage(msg);
}

// Goes out as an instant effect at the given position and not as a message to this player's
// client, so it works without a client too; the client id is 0 then.
void CPlayerObj::SendPlayerSound(uint8_t kind, uint8_t weaponId, const KRVector& position) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  PlayerSoundFX fx;
  fx.soundKind = kind;
  fx.weaponId = weaponId;
  fx.clientId = client ? static_cast<uint8_t>(s->GetClientID(client)) : 0;
  fx.position = position;
  GameMessageWriter w;
  w.U8(SFX_PLAYERSOUND);
  WritePlayerSoundFX(w, fx);
  IKRMessage* msg = s->StartInstantSpecialEffectMessage(&position);
  w.WriteTo(msg);
  s->EndMessage2(msg, 2);
}

// Sends at most three messages for each owned weapon, one for each mod type found on it.
// GetOwnedWeapon returns null for weapons the player lacks, and those are skipped.
void CPlayerObj::SyncWeaponModsToClient() {
  const CWeaponMgr* data = CWeaponMgr::Instance();
  if (!client || !attachments_ || !data) return;
  int sent = 0;
  for (int32_t id = 0; id < data->GetNumWeapons(); ++id) {
    const CWeapon* weapon = GetOwnedWeapon(id);
    if (!weapon) continue;
    // Silencers first, then the other two mod types, the first slot of each type.
    for (int32_t type = 0; type < 3; ++type) {
      for (int slot = 0; slot < CWeapon::kModSlots; ++slot) {
        const ModRecord* mod = data->GetMod(weapon->GetModId(slot));
        if (!mod || mod->eType != type) continue;
        SendPlayerInfo(IC_MOD, static_cast<uint8_t>(id), static_cast<uint8_t>(mod->nId), 0.0f, 0);
        ++sent;
        // Leaves the slot loop only; the search goes on with the next type.
        break;
      }
    }
  }
  drev::compat::GameLog(0, "[silencer] SyncWeaponModsToClient: sent %d mod(s) to the client", sent);
}

// One message names an owned weapon, its ammunition type and the rounds held of that type. Two
// weapons that share a type therefore report the same count.
void CPlayerObj::SyncOwnedWeaponsToClient() {
  const CWeaponMgr* data = CWeaponMgr::Instance();
  const CWeapons* weapons = Weapons();
  if (!client || !data) return;
  int sent = 0;
  for (int32_t id = 0; weapons && id < data->GetNumWeapons(); ++id) {
    const CWeapon* weapon = GetOwnedWeapon(id);
    if (!weapon) continue;
    const int32_t ammo = weapon->GetAmmoId();
    SendPlayerInfo(IC_WEAPON_AMMO, static_cast<uint8_t>(id), static_cast<uint8_t>(ammo),
                   static_cast<float>(weapons->GetAmmoCount(ammo)), 0);
    ++sent;
  }
  drev::compat::GameLog(0, "[F847] SyncOwnedWeaponsToClient: sent %d weapon(s) to the client", sent);
}

// The weapon in hand after a spawn: a mission loadout or a pickup selects it on the server
// without a weapon change to the client, which would then show no weapon until one is
// chosen by key. When the spawn did send one (the default weapon), the client's answer to
// it sets the weapon and nothing more goes out. Sent after the owned weapons, so the client
// knows the weapon's rounds when it takes it.
void CPlayerObj::SyncCurrentWeaponToClient() {
  const CWeapon* current = GetCurrentWeapon();
  if (!client || !current || weaponChangeSent_) return;
  // A weapon outside the weapon order (the bare hands) has no command the client could take.
  const int32_t command = GetWeaponCommandId(current->GetWeaponId());
  if (command == 255) return;
  drev::compat::GameLog(0, "[F178] SyncCurrentWeaponToClient: weapon %d (cmd %d)", current->GetWeaponId(), command);
  SendWeaponChange(static_cast<uint8_t>(command), 0, static_cast<float>(current->GetAmmoId()));
}

// The base class handles the hit first, so the last damage read below is that of this very
// message. The client then gets one vector, whose direction is that of the hit and whose length is
// its strength.
void CPlayerObj::ProcessDamageMsg(IKRMessage* msg) {
  CCharacter::ProcessDamageMsg(msg);
  IKRServer* s = g_pKRServer;
  if (!s || !client) return;
  const float h = destructible_.GetLastDamage();
  const float a = destructible_.GetLastArmorAbsorbed();
  // Written as negated comparisons so that a value that is not a number counts as no damage.
  if (!(h > 0.0f) && !(a > 0.0f)) return;
  // A model without maximum hit points would divide by zero: the whole indicator then.
  const float maximum = destructible_.GetMaxHitPoints();
  // A hit of 30 on a maximum of 100 gives 0.3. When armour took the whole hit, the absorbed amount
  // is measured against the maximum hit points instead, and healthHit tells the client which case
  // it was.
  const float fraction = maximum > 0.0f ? (h > 0.0f ? h : a) / maximum : 1.0f;
  KRVector dir = destructible_.GetLastDamageDir();
  const float length = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
  // A direction of nearly zero length is left as it is, since dividing by the length would blow it
  // up.
  if (length > 0.00001f) dir = KRVector{dir.x / length, dir.y / length, dir.z / length};
  PlayerDamagedBody body;
  body.direction = KRVector{dir.x * fraction, dir.y * fraction, dir.z * fraction};
  body.damageType = static_cast<uint8_t>(destructible_.GetLastDamageType());
  body.healthHit = h > 0.0f ? 1 : 0;
  IKRMessage* out = s->StartMessage(client, MID_PLAYER_DAMAGED);
  WritePlayerDamaged(out, body);
  s->EndMessage(out);
}
