/*
 * Runs the player's server object from creation to removal. Engine events come in through
 * HandleEngineMessage: creation sets the model names, the initial update binds the console
 * variables, and each update goes to PlayerUpdate, which stops early until a client is bound and a
 * respawn has set spawned_. A full update sends restored data and owned weapons first, then
 * physics, animation, air and statistics. Changed movement values are only marked in physicsMask_
 * and leave with the next physics message. Saving and loading share one list of fields, so the
 * record is written and read in the same order.
 */
#include "drev/server/player/player_obj.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "drev/server/characters/character_queries.h"
#include "common_services.h"
#include "drev/server/console_var_tracker.h"
#include "engine_services.h"
#include "drev/server/game_server_shell.h"
#include "drev/server/objects/level_object.h"
#include "drev/shared/model_bute_mgr.h"
#include "drev/server/object_messages.h"
#include "drev/server/server_class_registry.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_managers.h"
#include "drev/server/server_utilities.h"
#include "drev/server/objects/spawners.h"
#include "vr_body_services.h"
#include "drev/server/weapons/weapon.h"
#include "drev/shared/weapon_mgr.h"
#include "drev/server/weapons/weapons.h"
#include "drev/server/save_or_load.h"

DEFINE_CLASS_NOPROPS(CPlayerObj, &CCharacter_ClassRecord, ClassFlagHidden)

namespace {

// The player's console variables, bound at the first initial update of a player.
struct PlayerVars {
  ConsoleVarTracker leashLen, leashSpring, leashRate, showNodes, runSpeed, swimVel, ladderVel, zipCordVel;
};
// One set for all players, so a value changed on the console reaches each of them through its own
// RefreshConsoleVars.
PlayerVars& Vars() {
  static PlayerVars vars;
  return vars;
}

// Head containers in which the player holds its breath: water, corrosive and freezing.
bool IsBreathless(int32_t code) { return code == 1 || code == 2 || code == 4; }

// The fallback serves only when there is no attribute manager; for a missing key the answer is
// whatever the manager returns.
float ServerAttribute(const char* key, float fallback) {
  const CServerButeMgr* butes = CServerButeMgr::Instance();
  return butes ? butes->GetPlayerFloat(key) : fallback;
}

// The handle is nulled even when the server interface is gone, so a second call does nothing.
void FreeHString(HSTRING& handle) {
  if (handle && g_pKRServer) g_pKRServer->FreeString(handle);
  handle = nullptr;
}

}  // namespace

CPlayerObj* AsPlayerObj(BaseClass* object) { return dynamic_cast<CPlayerObj*>(object); }

// The player begins dead, and Respawn brings it to life. Without the attribute or model data, the
// speeds and the model keep the values the members were declared with.
CPlayerObj::CPlayerObj() {
  state = PS_DEAD;
  hitBoxFollowsDims_ = true;
  std::snprintf(netName, sizeof netName, "Player");
  if (const CServerButeMgr* butes = CServerButeMgr::Instance()) {
    walkSpeed_ = butes->GetPlayerFloat("WalkSpeed");
    runSpeed_ = butes->GetPlayerFloat("RunSpeed");
    jumpSpeed_ = butes->GetPlayerFloat("JumpSpeed");
    zipCordSpeed_ = butes->GetPlayerFloat("ZipCordSpeed");
    ladderSpeed_ = butes->GetPlayerFloat("LadderSpeed");
    swimSpeed_ = butes->GetPlayerFloat("SwimSpeed");
  }
  if (const CModelButeMgr* models = CModelButeMgr::Instance()) {
    const int32_t model = models->FindModel("Player");
    // An index not below the number of models is not usable, so the earlier model id is kept.
    if (model < models->GetNumModels()) {
      modelId_ = model;
      skeletonId_ = models->GetModelSkeleton(model);
    }
  }
  summary_.Load(g_pKRServer, "Save\\Summary.sav");
  soundRadius_ = 512.0f;
  alignment_ = ALIGN_GOOD;
  displayName_ = "Player";
  // The client moves the player: the engine never drops it by gravity.
  objectFlags_ = (objectFlags_ & ~0x20000u) | 0x1000000u | 0x800u | 0x400u;
  animator_ = &playerAnimator_;
  playerAnimator_.SetOwner(this, &forcedCrouch_);
  if (const CWeaponMgr* weapons = CWeaponMgr::Instance()) {
    // A negative count would turn into a huge size in the cast, hence the lower limit of 0.
    lastSentAmmo_.assign(static_cast<size_t>(std::max(weapons->GetNumAmmoTypes(), 0)), 0);
  }
}

CPlayerObj::~CPlayerObj() {
  if (clientData_ && g_pKRServer) g_pKRServer->FreeMessage(clientData_);
  clientData_ = nullptr;
  FreeStartTrigger();
  // Wound up again for the next player, whose updates count it down by one each.
  g_nPlayerWarmUp = 10;
  AIRemoveNodeDebugModels(false);  // forgotten, not removed: the level goes with the player
  ReleaseVehicle();
  if (CGameServerShell* shell = GetGameServerShell()) shell->Music().DisableEvents();
  // playerAnimator_ is a member and is destroyed before the base class destructor runs, which must
  // not find a pointer to it.
  animator_ = nullptr;
}

void CPlayerObj::FreeStartTrigger() {
  FreeHString(startTriggerTarget_);
  FreeHString(startTriggerMessage_);
}

// ---- Messages ----

uint32_t CPlayerObj::HandleEngineMessage(uint32_t messageId, void* data, float argument) {
  switch (messageId) {
    case MID_PRECREATE: {
      auto* ocs = static_cast<ObjectCreateStruct*>(data);
      if (ocs) ocs->flags2 |= 0x10;
      const uint32_t result = CCharacter::HandleEngineMessage(messageId, data, argument);
      // Runs after the base class, so that the player's own model, skins and name replace what was
      // in the structure.
      PreCreate(ocs);
      return result;
    }
    case MID_INITIALUPDATE: {
      const uint32_t result = CCharacter::HandleEngineMessage(messageId, data, argument);
      PlayerInitialUpdate(CreateKindOf(argument));
      return result;
    }
    case MID_UPDATE:
      PlayerUpdate();
      break;
    case MID_LINKBROKEN:
      // Only the player's own handle is dropped here; the base class still gets the message for
      // its links.
      if (vehicle_ && HandleFromMessageData(data) == vehicle_) vehicle_ = 0;
      break;
    case MID_SAVEOBJECT:
    case MID_LOADOBJECT:
      return SaveOrLoadAfterBase<CCharacter>(*this, messageId, data, argument, &CPlayerObj::SavePlayer,
                                             [](CPlayerObj& self, IKRMessage* msg, uint32_t flags) {
                                               // Once the base class has refused the record, the
                                               // player's part of it is not read.
                                               if (!self.RestoreRefused()) self.LoadPlayer(msg, flags);
                                             });
    default:
      break;
  }
  return CCharacter::HandleEngineMessage(messageId, data, argument);
}

uint32_t CPlayerObj::HandleObjectMessage(ObjectHandle sender, uint32_t messageId, IKRMessage* msg) {
  if (messageId == MID_TRIGGER) {
    // The level-script texts first; what they do not take goes to the character.
    const char* text = ReadTriggerText(msg);
    // Trigger texts go on to GameBase directly, past CCharacter's message handling, because the
    // character has had its turn through HandleTriggerText.
    if (HandlePlayerTriggerText(text)) return GameBase::HandleObjectMessage(sender, messageId, msg);
    HandleTriggerText(text);
    return GameBase::HandleObjectMessage(sender, messageId, msg);
  }
  if (messageId == MID_DAMAGE) {
    // A hit the player may take twitches the body (not sleep or stun); reading the record
    // rewinds it for the character's own handling.
    DamageRecord damage;
    if (damage.Read(msg) && !(destructible_.CantDamageTypes() & DamageTypeToFlag(damage.damageType)) &&
        damage.damageType != 11 && damage.damageType != 12) {
      PlayHitTwitch();
    }
  }
  return CCharacter::HandleObjectMessage(sender, messageId, msg);
}

void CPlayerObj::PreCreate(ObjectCreateStruct* ocs) {
  const CServerButeMgr* butes = CServerButeMgr::Instance();
  if (!ocs || !butes) return;
  butes->GetPlayerString("DefaultModel", ocs->fileName, sizeof ocs->fileName);
  butes->GetPlayerString("DefaultSkin", ocs->skinNames[0], sizeof ocs->skinNames[0]);
  butes->GetPlayerString("DefaultSkin2", ocs->skinNames[1], sizeof ocs->skinNames[1]);
  // TelefragAtSpawn looks for players by this name.
  std::snprintf(ocs->name, sizeof ocs->name, "Player");
}

void CPlayerObj::PlayerInitialUpdate(int kind) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  s->SetObjectPhysicsGroup(GetHandle(), 7);
  PlayerVars& v = Vars();
  v.leashLen.Init(s, "LeashLen", 2.0f);
  v.leashSpring.Init(s, "LeashSpring", 150.0f);
  v.leashRate.Init(s, "LeashSpringRate", 0.1f);
  v.showNodes.Init(s, "ShowNodes", 0.0f);
  v.runSpeed.Init(s, "RunSpeed", 1.0f);
  // The swim, ladder and zip cord variables take this player's own speeds as defaults. Unless the
  // console holds another value, the first RefreshConsoleVars then finds no difference and sends
  // nothing.
  v.swimVel.Init(s, "SwimVel", swimSpeed_);
  v.ladderVel.Init(s, "LadderVel", ladderSpeed_);
  v.zipCordVel.Init(s, "ZipCordVel", zipCordSpeed_);
  for (auto [name, value] : {std::pair{"NetDefaultWeapon", 0.0f}, std::pair{"NetHitLocation", 0.0f},
                             std::pair{"NetIntelScore", 10.0f}, std::pair{"NetFallDamageScale", 1.0f}}) {
    // The tracker lives for one pass only. It is there to give the variable its default, which
    // other code reads by name through ServerVarFloat.
    ConsoleVarTracker once;
    once.Init(s, name, value);
  }
  // A restored player keeps its saved hit points and armour, which ResetHealth below would
  // overwrite.
  if (kind == CREATE_RESTORED) return;
  s->SetNextUpdate(GetHandle(), 0.001f);
  s->SetModelLooping(GetHandle(), 1);
  const CModelButeMgr* models = CModelButeMgr::Instance();
  destructible_.SetMass(models ? models->GetModelMass(modelId_) : 0.0f);
  ResetHealth();
}

// ---- The per-tick update ----

void CPlayerObj::PlayerUpdate() {
  IKRServer* s = g_pKRServer;
  CGameServerShell* shell = GetGameServerShell();
  if (!s || !shell) return;
  --g_nPlayerWarmUp;
  // Scheduled before the returns below; otherwise a player without a client would never be updated
  // again.
  s->SetNextUpdate(GetHandle(), 0.001f);
  dead = destructible_.IsDead();
  if (!client || !spawned_) return;
  multiplayer_ = shell->GetGameType() != 0 ? 1 : 0;

  // In multiplayer the mark resends the character's effect with its client id; in single player
  // the same mark, further down, resends physics and camera.
  if (multiplayer_ && characterFXDirty_) {
    CharacterFXMessage m;
    m.object = GetHandle();
    m.subId = CFX_CLIENT_ID;
    m.value = static_cast<uint8_t>(s->GetClientID(client));
    SendCharacterFXMessage(m);
    CreateCharacterFX(false);
  }

  // LoadPlayer stores its load flags in restoreKind_. For 2 and 3 the client is told once what it
  // cannot know after a load: model, gravity, state, weapon and statistics. The value is zeroed
  // below, so this does not repeat.
  if ((restoreKind_ == 2 || restoreKind_ == 3) && CWeaponMgr::Instance()) {
    SendRestoredClientData();  // a client bound without a respawn (multiplayer)
    if (!multiplayer_) {
      if (auto* start = dynamic_cast<const GameStartPoint*>(shell->FindStartPoint(this))) {
        style_ = start->GetPlayerModelStyle();
      }
    }
    ResetModel();
    physicsMask_ |= PHYS_GRAVITY;
    ChangeState(state);
    if (CWeapon* current = GetCurrentWeapon()) {
      const int32_t id = current->GetWeaponId();
      // The weapon is put away on the server and asked for again by its command, with the rounds
      // saved for it. The id is read beforehand, as there is no current weapon afterwards.
      Weapons()->DeselectWeapon();
      SendWeaponChange(GetWeaponCommandId(id), 0, savedAmmoCount_);
    }
    SendStats(true);
    // Makes the block below send the weapons in this same tick.
    weaponsSynced_ = 0;
  }
  restoreKind_ = 0;

  // Mods, owned weapons, then the weapon in hand. After a restore the last call sends nothing, as
  // the weapon change above has already set weaponChangeSent_.
  if (!weaponsSynced_) {
    SyncWeaponModsToClient();
    SyncOwnedWeaponsToClient();
    SyncCurrentWeaponToClient();
    weaponsSynced_ = 1;
  }

  if (multiplayer_) {
    characterFXDirty_ = 0;
  } else {
    if (characterFXDirty_) {
      SendPhysicsUpdate();
      SendCameraPosition();
      characterFXDirty_ = 0;
    }
    if (!inWorld_) {
      // Held where it spawned until the client says it is in the world.
      KRVector velocity, acceleration;
      s->GetVelocity(GetHandle(), &velocity);
      s->GetAcceleration(GetHandle(), &acceleration);
      // Only the horizontal parts are stopped; the vertical ones stay as they are.
      velocity.x = velocity.z = 0;
      acceleration.x = acceleration.z = 0;
      s->SetVelocity(GetHandle(), &velocity);
      s->SetAcceleration(GetHandle(), &acceleration);
      // Air, statistics and the world bounds are left alone until then.
      return;
    }
  }

  SendPhysicsUpdate();
  UpdateBodyAnimation();
  UpdateClientPosition();
  UpdateAir(s->GetFrameTime());
  SendStats(false);

  const ObjectHandle self = GetHandle();
  uint32_t user = s->GetObjectUserFlags(self);
  // Both bits are written anew at each full tick, 0x100 for the head in liquid and 0x200 for
  // crouching; the other user flags are kept.
  user = HeadInLiquid() ? (user | 0x100u) : (user & ~0x100u);
  user = playerAnimator_.LastMovement() == CAnimatorPlayer::MOVE_CROUCH ? (user | 0x200u) : (user & ~0x200u);
  s->SetObjectUserFlags(self, user);

  if (g_nActiveCinematicCameras != 0) {
    // No damage while a cinematic camera runs. The branch below lifts this at the first tick
    // without one and still respects god mode.
    destructible_.SetCanDamage(false);
    if (control_ == 0) {
      KRVector velocity, acceleration;
      s->GetVelocity(self, &velocity);
      s->GetAcceleration(self, &acceleration);
      velocity.x = velocity.z = 0;
      acceleration.x = acceleration.z = 0;
      s->SetVelocity(self, &velocity);
      s->SetAcceleration(self, &acceleration);
    }
  } else {
    // Written every tick, so godMode is what lasts: a damage lock set elsewhere holds only until
    // here.
    destructible_.SetCanDamage(!godMode);
    KRVector pos;
    s->GetObjectPos(self, &pos);
    s->SetClientViewPos(client, &pos);
  }

  // Comes after SendPhysicsUpdate, so a speed changed on the console reaches the client one tick
  // later.
  RefreshConsoleVars();

  if (!spectator_ && state == PS_ALIVE) {
    KRVector pos, lo, hi;
    s->GetObjectPos(self, &pos);
    s->GetWorldBox(&lo, &hi);
    if (pos.x < lo.x || pos.y < lo.y || pos.z < lo.z || pos.x > hi.x || pos.y > hi.y || pos.z > hi.z) {
      // Leaving the world box on a single axis is enough to die. The test for PS_ALIVE keeps the
      // damage from being sent again at each tick while the player is dying.
      DamageSelf(7, 100000.0f);
    }
  }

  if (forcedCrouch_) playerAnimator_.UpdateDims();
}

bool CPlayerObj::HeadInLiquid() const { return IsBreathless(containerCode_); }

// Air falls by about 6.67 a second under water and comes back at 40 a second, so an empty breath
// of 100 is full again in 2.5 seconds. Full choke protection counts as having the head out of the
// liquid.
void CPlayerObj::UpdateAir(float frameTime) {
  if (HeadInLiquid() && !destructible_.HasFullChokeProtection()) {
    air_ -= frameTime * 6.6666665f;  // a full breath lasts 15 s
    if (air_ < 0.0f) {
      // Held at zero, so that the next tick under water falls below it again and the damage goes
      // on. The damage is 5 a second: a tick of 0.1 seconds takes 0.5.
      air_ = 0.0f;
      drownTime_ += frameTime;
      if (drownTime_ > 0.0f) DamageSelf(4, 5.0f * frameTime);
    } else {
      drownTime_ = 0.0f;
    }
    return;
  }
  drownTime_ = 0.0f;
  if (air_ < kFullAir) air_ += frameTime * 40.0f;
}

// The player is its own damager. The damage goes through the same record as a hit from another
// object, so the usual limits on damage apply to it.
void CPlayerObj::DamageSelf(uint8_t damageType, float amount) {
  DamageRecord r;
  r.damageType = damageType;
  r.amount = amount;
  r.direction = KRVector{0, 1, 0};
  r.damager = GetHandle();
  r.Send(this, GetHandle(), 0);
}

// Copies the console values into the player's members. A message is caused only by a real
// difference, since PHYS_SPEEDS is set just then.
void CPlayerObj::RefreshConsoleVars() {
  PlayerVars& v = Vars();
  const float nodes = v.showNodes.GetFloat(0.0f);
  // nodeDisplay_ remembers what is on show, so the debug models are created and removed once for
  // each change of the variable and not every tick.
  if (nodes != 0.0f && v.showNodes.IsInitted() && !nodeDisplay_) {
    AICreateNodeDebugModels();
    nodeDisplay_ = 1;
  } else if ((nodes == 0.0f || !v.showNodes.IsInitted()) && nodeDisplay_) {
    AIRemoveNodeDebugModels(true);
    nodeDisplay_ = 0;
  }
  auto take = [&](const ConsoleVarTracker& var, float* cached, bool clampRate) {
    float value = var.GetFloat(0.0f);
    // Limited before the comparison: a console value of 1.5 is stored as 1 and compared as 1 next
    // time. Without that order it would look like a new change at every tick.
    if (clampRate) value = std::clamp(value, 0.0f, 1.0f);
    if (value != *cached) {
      *cached = value;
      physicsMask_ |= PHYS_SPEEDS;
    }
  };
  take(v.leashLen, &leashLength_, false);
  take(v.leashSpring, &leashSpring_, false);
  take(v.leashRate, &leashRate_, true);
  // The RunSpeed variable sets the multiplier; runSpeed_ itself keeps the value from the server
  // attributes.
  take(v.runSpeed, &moveMultiplier_, false);
  take(v.ladderVel, &ladderSpeed_, false);
  take(v.swimVel, &swimSpeed_, false);
  take(v.zipCordVel, &zipCordSpeed_, false);
}

// ---- Short overrides ----

void CPlayerObj::CreateAttachments() {
  if (!attachments_) attachments_ = CAttachments::Create(CAttachments::kPlayer);
}

CAttachments* CPlayerObj::DestroyAttachments() { return CCharacter::DestroyAttachments(); }

// Where a hit lands matters only in multiplayer, and only with NetHitLocation at 1 or more. The
// factor is capped there, so 8 counts as 5; in all other cases it is 1.
float CPlayerObj::GetNodeDamageFactor(int32_t node) {
  if (CurrentGameType() == 0) return 1.0f;
  if (ServerVarFloat("NetHitLocation", 0.0f) >= 1.0f) return std::min(CCharacter::GetNodeDamageFactor(node), 5.0f);
  return 1.0f;
}

std::string CPlayerObj::GetHeadSkinFilename() {
  if (CurrentGameType() != 0) return headSkinString_;
  return CCharacter::GetHeadSkinFilename();
}

// The answer is the record's bLooksDangerous value, or 0 with no weapon in hand.
int32_t CPlayerObj::GetWeaponKind() {
  const CWeapon* weapon = GetCurrentWeapon();
  const WeaponRecord* record = weapon ? weapon->GetWeaponRecord() : nullptr;
  return record ? record->bLooksDangerous : 0;
}

float CPlayerObj::GetFootstepVolume() {
  const int32_t movement = playerAnimator_.LastMovement();
  if (movement == CAnimatorPlayer::MOVE_RUN) return ServerAttribute("RunFootstepVolume", 1.0f);
  // Crouching steps are heard only while the client's walk flag is set.
  if (movement == CAnimatorPlayer::MOVE_CROUCH && !IsPlayerWalking()) return 0.0f;
  return ServerAttribute("WalkFootstepVolume", 1.0f);
}

void CPlayerObj::PreCreateCharacterFX(CHARCREATESTRUCT& cs) {
  cs.subclassByte0 = 1;      // the player's character
  cs.trackerIdCounter = 4;   // character kind: the player
  cs.subclassByte1 = 1;
  // 255 marks a player without a client.
  cs.subclassByte2 = client && g_pKRServer ? static_cast<uint8_t>(g_pKRServer->GetClientID(client)) : 255;
  cs.effectFlags = status_ ? static_cast<uint8_t>(cs.effectFlags | 0x04) : static_cast<uint8_t>(cs.effectFlags & ~0x04);
}

void CPlayerObj::SendStealth() {
  CCharacter::SendStealth();
  stealthFactor = destructible_.GetStealthModifier();
}

// ---- Inventory queries ----

CPlayerAttachments* CPlayerObj::PlayerAttachments() const { return dynamic_cast<CPlayerAttachments*>(attachments_); }

// Null when there are no attachments yet or they are not a player's, so callers have to test the
// result.
CWeapons* CPlayerObj::Weapons() const {
  const CPlayerAttachments* a = PlayerAttachments();
  return a ? a->GetPlayerWeapons() : nullptr;
}

CWeapon* CPlayerObj::GetCurrentWeapon() const {
  const CWeapons* weapons = Weapons();
  return weapons ? weapons->GetCurrentWeapon() : nullptr;
}

// The holster can return a weapon the player does not have, so Have() decides. The id is checked
// against the weapon data first, and a bad one gives null.
CWeapon* CPlayerObj::GetOwnedWeapon(int32_t weaponId) const {
  const CWeapons* weapons = Weapons();
  const CWeaponMgr* data = CWeaponMgr::Instance();
  if (!weapons || !data || !data->GetWeapon(weaponId)) return nullptr;
  CWeapon* weapon = weapons->GetWeapon(weaponId);
  return weapon && weapon->Have() ? weapon : nullptr;
}

int32_t CPlayerObj::LastSentAmmo(int32_t ammoId) const {
  return ammoId >= 0 && ammoId < static_cast<int32_t>(lastSentAmmo_.size()) ? lastSentAmmo_[ammoId] : 0;
}

// ---- Operations of the shell ----

void CPlayerObj::ChangeState(int32_t newState) {
  // Without a client the server's own state stays unchanged too, not just the message unsent.
  if (!client) return;
  state = newState;
  // Dying already counts as dead.
  dead = newState == PS_DEAD || newState == PS_DYING;
  if (IKRServer* s = g_pKRServer) {
    IKRMessage* msg = s->StartMessage(client, MID_PLAYER_STATE);
    WriteByteBody(msg, static_cast<uint8_t>(newState));
    s->EndMessage(msg);
  }
}

// Takes over the message: the one held before is freed here and the last one in the destructor.
// Handing in the same message again must not free it.
bool CPlayerObj::SetClientSaveData(IKRMessage* msg) {
  if (clientData_ && clientData_ != msg && g_pKRServer) g_pKRServer->FreeMessage(clientData_);
  clientData_ = msg;
  return true;
}

void CPlayerObj::SetNetName(const char* name) {
  // Zero-filled, so a short name leaves no stray bytes in the 16 copied below. Longer names are
  // cut to 15 characters, and a null name becomes an empty one.
  char kept[16] = {};
  if (name) std::strncpy(kept, name, sizeof kept - 1);
  std::snprintf(netName, sizeof netName, "%s", kept);
  IKRServer* s = g_pKRServer;
  void* data = nullptr;
  uint32_t size = 0;
  // The engine's block for the client is touched only when it has exactly 20 bytes; the name takes
  // the first 16 and the last 4 are left alone.
  if (s && client && s->GetClientData(client, &data, &size) == KR_OK && data && size == 20) std::memcpy(data, kept, 16);
}

void CPlayerObj::ToggleClientFlag() {
  IKRServer* s = g_pKRServer;
  if (!client || !s) return;
  clientFlag = clientFlag ? 0 : 1;
  IKRMessage* msg = s->StartMessage(client, MID_CLIENT_FLAG_TOGGLE);
  WriteClientFlagToggle(msg, ClientFlagToggleBody{12, clientFlag});
  s->EndMessage(msg);
}

void CPlayerObj::ClearSolidFlags() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  s->SetObjectFlags(GetHandle(), s->GetObjectFlags(GetHandle()) & ~0x11001u);
  if (const CWeapons* weapons = Weapons(); weapons && weapons->GetHandHeldModel()) {
    const ObjectHandle model = weapons->GetHandHeldModel();
    s->SetObjectFlags(model, s->GetObjectFlags(model) & ~0x11000u);
  }
}

// Strips the player of what belongs to the old level, then lists what travels on: the player, the
// hand-held model, the current weapon's model and the vehicle.
void CPlayerObj::PrepareKeepAlives(ObjectList* list) {
  IKRServer* s = g_pKRServer;
  if (!list || !s || !GetHandle()) return;
  const ObjectHandle self = GetHandle();
  // The placement in Respawn puts the flags back from objectFlags_.
  s->SetObjectFlags(self, 0);
  const KRVector zero;
  s->SetVelocity(self, &zero);
  s->SetAcceleration(self, &zero);
  ResetForNextLevel();
  flashlight_ = 0;
  for (int i = 0; i < kMaxStuckObjects; ++i) {
    StuckObject& stuck = stuck_[i];
    if (!stuck.object) continue;
    void* token = nullptr;
    // Detached and unlinked before the removal, so that nothing on the player still refers to the
    // object when it goes.
    if (s->FindAttachment(self, stuck.object, &token) == KR_OK) s->RemoveAttachment(token);
    s->BreakInterObjectLink(self, stuck.object);
    s->RemoveObject(stuck.object);
    stuck = StuckObject{};
  }
  stuckCount_ = 0;
  s->AddObjectToList(list, self);
  if (const CWeapons* weapons = Weapons()) {
    if (weapons->GetHandHeldModel()) s->AddObjectToList(list, weapons->GetHandHeldModel());
    if (const CWeapon* current = weapons->GetCurrentWeapon(); current && current->GetModelObject()) {
      s->AddObjectToList(list, current->GetModelObject());
    }
  }
  if (vehicle_) s->AddObjectToList(list, vehicle_);
}

void CPlayerObj::UpdateTeam() {
  if (CurrentGameType() == 0 || !client) {
    if (CurrentGameType() == 0) teamId = 0;
    return;
  }
  if (CGameServerShell* shell = GetGameServerShell()) {
    const int32_t team = shell->Teams().GetTeamOfClient(static_cast<int32_t>(g_pKRServer->GetClientID(client)));
    // The old team is kept when the shell has no valid team for this client.
    if (team >= 0 && shell->Teams().FindTeam(team)) teamId = team;
  }
}

void CPlayerObj::AddScore(int32_t points) {
  score_ += points;
  CGameServerShell* shell = GetGameServerShell();
  // A teamId of 0 means no team; the points then count for the player alone.
  if (teamId && shell && client) {
    if (Team* team = shell->Teams().FindTeamOfClient(static_cast<int32_t>(g_pKRServer->GetClientID(client)))) {
      team->AddScore(points);
    }
  }
}

void CPlayerObj::AddKill() {
  ++frags;
  CGameServerShell* shell = GetGameServerShell();
  // NetFragScore works as a switch here: any value above 0 gives the team one point for the kill,
  // whatever its size.
  if (teamId && shell && client && ServerVarFloat("NetFragScore", 0.0f) > 0.0f) {
    if (Team* team = shell->Teams().FindTeamOfClient(static_cast<int32_t>(g_pKRServer->GetClientID(client)))) {
      team->AddScore(1);
    }
  }
}

void CPlayerObj::RemovePlayer() {
  // Cleared first, so that nothing is sent to the client while the object is being removed.
  client = nullptr;
  if (g_pKRServer) g_pKRServer->RemoveObject(GetHandle());
}

void CPlayerObj::ToggleGodMode() {
  godMode = !godMode;
  destructible_.SetCanDamage(!godMode);
}

void CPlayerObj::FillAmmo() {
  // The other Fill and Give calls below refuse a dead player in the same way, so a corpse gets
  // neither hit points nor kit.
  if (destructible_.IsDead()) return;
  if (CPlayerAttachments* a = PlayerAttachments()) a->FillAmmo();
}

void CPlayerObj::FillArmor() {
  if (!destructible_.IsDead()) destructible_.Repair(destructible_.GetMaxArmor());
}

void CPlayerObj::FillHealth() {
  if (!destructible_.IsDead()) destructible_.Heal(destructible_.GetMaxHitPoints());
}

void CPlayerObj::GiveAllWeapons() {
  if (destructible_.IsDead()) return;
  if (CPlayerAttachments* a = PlayerAttachments()) a->GiveAllWeapons();
}

void CPlayerObj::GiveAllMods() {
  if (destructible_.IsDead()) return;
  if (CPlayerAttachments* a = PlayerAttachments()) a->GiveAllMods();
}

void CPlayerObj::GiveAllGear() {
  IKRServer* s = g_pKRServer;
  const CWeaponMgr* data = CWeaponMgr::Instance();
  if (destructible_.IsDead() || !client || !s || !data) return;
  for (int32_t id = 0; id < data->GetNumGearTypes(); ++id) {
    // The gear goes to the player's own object as a pickup message, so it is added as if it had
    // been picked up; the client is told separately.
    IKRMessage* gear = s->StartMessageToObject(this, GetHandle(), MID_GEAR);
    if (gear) {
      WriteGearPickup(gear, static_cast<uint8_t>(id));
      s->EndMessage(gear);
    }
    IKRMessage* msg = s->StartMessage(client, MID_GEAR_ACQUIRED);
    WriteByteBody(msg, static_cast<uint8_t>(id));
    s->EndMessage(msg);
  }
}

// ---- Save and load ----

template <class V, class Rec>
void CPlayerObj::SaveFields(V& v, Rec& self, float& ammoCount) {
  // Writer and reader both run through this list, so a field added, removed or moved changes both
  // sides at once, and records saved before the change no longer fit.
  v.u8(self.flashlight_);
  v.vec(self.flashlightPoint_);
  v.obj(self.vehicle_);
  v.handle(self.startTriggerTarget_);
  v.handle(self.startTriggerMessage_);
  for (auto* f : {&self.lastSentHitPoints_, &self.lastSentArmor_, &self.lastSentAir_, &self.air_, &self.constructionOne_})
    v.f32(*f);
  v.u8(self.state);
  v.u8(self.serverFirePosition_);
  v.u32(self.savedObjectFlags_);
  v.u8(self.multiplayer_);
  v.u8(self.clientFlag);
  v.u8(self.reservedByte_);
  v.flag(self.godMode);
  v.u8(self.control_);
  v.u8(self.physicsModel_);
  v.u16(self.clientUpdateFlags_);
  v.vec(self.zeroVector_);
  v.u8(self.jumpState_);
  v.u8(self.weaponAction_);
  // Passed in from outside because saving works it out from the holster, while loading keeps it in
  // savedAmmoCount_ until PlayerUpdate asks for the weapon again.
  v.f32(ammoCount);
  v.message(self.clientData_);
}

void CPlayerObj::SavePlayer(IKRMessage* msg) {
  IKRServer* s = g_pKRServer;
  if (!s || !msg) return;
  // The animator's part comes before the fields, and LoadPlayer reads them in the same order.
  playerAnimator_.Save(msg);
  LevelSaveWriter w(msg);
  const CWeapon* current = GetCurrentWeapon();
  const CWeapons* weapons = Weapons();
  // The rounds of the current weapon's ammunition type, or 0 with no weapon in hand.
  float ammoCount = current && weapons ? static_cast<float>(weapons->GetAmmoCount(current->GetAmmoId())) : 0.0f;
  SaveFields(w, *this, ammoCount);
  g_bAutoSaved = 1;
}

void CPlayerObj::LoadPlayer(IKRMessage* msg, uint32_t loadFlags) {
  IKRServer* s = g_pKRServer;
  if (!s || !msg) return;
  // Respawn and PlayerUpdate test this value for 2 and 3 to treat the player as restored.
  restoreKind_ = static_cast<int32_t>(loadFlags);
  playerAnimator_.Load(msg);
  LevelSaveReader r(msg);
  // The start trigger's texts and the client's data held are freed as the saved ones are
  // read (a refused record removes its player, which frees what was read).
  const IKRMessage* heldClientData = clientData_;
  SaveFields(r, *this, savedAmmoCount_);
  // One test after all the reads is enough, since the reader remembers having run past the end.
  if (r.PastEnd()) {
    RefuseRestore("its saved player record is cut short");
    return;
  }
  // A value that is not a number fails every comparison in UpdateAir, so such a player would
  // neither drown nor get its breath back.
  if (!std::isfinite(air_) || !std::isfinite(savedAmmoCount_)) {
    RefuseRestore("its saved air or ammunition count is not a number");
    return;
  }
  // Not part of the record; worked out from the state by the same rule as in ChangeState.
  dead = state == PS_DEAD || state == PS_DYING;
  // A different pointer means that the record brought its own client data. It is sent at once if a
  // client is bound, and otherwise stays due until Respawn or PlayerUpdate tries again.
  if (clientData_ != heldClientData) {
    clientDataDue_ = true;
    SendRestoredClientData();
  }
}

// May be called at any time: the due mark stays until the data has gone out and then prevents a
// second sending. clientData_ itself is kept for the next save.
void CPlayerObj::SendRestoredClientData() {
  IKRServer* s = g_pKRServer;
  if (!clientDataDue_ || !client || !clientData_ || !s) return;
  IKRMessage* out = s->StartMessage(client, MID_CLIENT_DATA);
  s->WriteMsgMessage(out, clientData_);
  s->EndMessage(out);
  clientDataDue_ = false;
}
