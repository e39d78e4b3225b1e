// What the client tells the player object: movement reports with the teleport sequence and
// the multiplayer leash, actions (jumps, client-computed damage, flashlight, zip cord, next
// weapon), identity, weapon changes, weapon sounds and fire requests.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "drev/server/console_var_tracker.h"
#include "engine_services.h"
#include "drev/server/game_server_shell.h"
#include "kr_math.h"
#include "drev/shared/model_bute_mgr.h"
#include "drev/server/object_messages.h"
#include "drev/server/player/player_obj.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"
#include "drev/server/objects/spawners.h"
#include "drev/server/weapons/weapon.h"
#include "drev/shared/weapon_mgr.h"
#include "drev/server/weapons/weapons.h"

namespace {

// Half a turn in radians: the view yaw and pitch and the gadget's quarter turns are all worked out
// from it.
constexpr float kPi = 3.14159265358979323846f;

float LengthOf(const KRVector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Moves with collision, then places exactly (the engine may stop a move short).
void MoveThenPlace(ObjectHandle handle, const KRVector& target) {
  // The move comes first so that the collision along the way is dealt with; the teleport then
  // removes whatever distance the move fell short.
  IKRServer* s = g_pKRServer;
  s->MoveObject(handle, &target);
  s->TeleportObject(handle, &target);
}

}  // namespace

// ---- 100: the player update ----

bool CPlayerObj::HandleClientUpdate(IKRMessage* msg) {
  IKRServer* s = g_pKRServer;
  if (!s || !client || !GetGameServerShell()) return false;
  // The decoded update stays in pendingUpdate_, and HandleClientMovement works from that copy
  // rather than from its message, so this has to run first for each report.
  ReadPlayerUpdate(msg, &pendingUpdate_);
  const PlayerUpdateBody& u = pendingUpdate_;
  clientUpdateFlags_ = u.flags;
  if (u.flags & PLAYERUPDATE_VIEW) {
    KRRotation rot;
    // The yaw is a fraction of half a turn, with 127 standing for pi: a yaw of 64 gives 64 / 127 *
    // pi, about 1.58 radians. Only the turn about the vertical is set; the pitch never tilts the
    // object.
    if (g_pKRMath) g_pKRMath->RotationFromEuler(rot, 0.0f, static_cast<float>(u.yaw) / 127.0f * kPi, 0.0f);
    s->SetObjectRotation(GetHandle(), &rot);
    // The pitch comes in tenths of a radian and is mapped from -pi/2..pi/2 to 0..1, with level at
    // 0.5. A pitch of 8 is 0.8 radians, 0.8 / 1.571 + 1 = 1.509, halved to about 0.75. Rounding
    // can pass the end (16 gives 1.009), so the clamp keeps the blend within 0.01 to 0.99.
    const float aim = (static_cast<float>(u.pitch) / 10.0f / (kPi / 2.0f) + 1.0f) * 0.5f;
    playerAnimator_.SetBlendValue(std::clamp(aim, 0.01f, 0.99f));
  }
  const int32_t oldFirePosition = serverFirePosition_;
  // Two flags are needed: one says that the update carries the setting, the other gives its value.
  // Without the first the previous setting stands.
  if (u.flags & PLAYERUPDATE_FIRE_POSITION) serverFirePosition_ = (u.flags & PLAYERUPDATE_FIRE_POSITION_ON) ? 1 : 0;
  // A control update carries no movement to apply: the false result sets it apart from an ordinary
  // update, which returns true.
  if (u.flags & PLAYERUPDATE_CONTROL) {
    control_ = u.control;
    return false;
  }
  // The setting is mirrored in bit 0x08 of the client's info flags only when it has changed, and
  // the other bits are read back first so that they survive.
  if (multiplayer_ && oldFirePosition != serverFirePosition_) {
    const uint32_t info = s->GetClientInfoFlags(client);
    s->SetClientInfoFlags(client, serverFirePosition_ ? (info | 0x08u) : (info & ~0x08u));
  }
  return true;
}

void CPlayerObj::HandleClientMovement(IKRMessage*) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  const PlayerUpdateBody& u = pendingUpdate_;
  const ObjectHandle self = GetHandle();
  footstepSurface_ = u.footstepSurface;
  // Movement counts only when the report carries the player's current teleport sequence. A report
  // with another number belongs to a different placement, and applying it would pull the player
  // away from where the server put him.
  if (u.teleportSequence == teleportSequence_) {
    onGround_ = u.onGround;
    if (multiplayer_) {
      // In multiplayer the report sets only the velocity. The position is left to
      // UpdateClientPosition, which compares it with lastClientPos_ while clientMoved_ is set.
      s->SetVelocity(self, &u.velocity);
      const uint32_t flags = s->GetObjectFlags(self);
      // Squaring makes the test hold for both directions: a vertical speed of 0.2 or -0.2 gives
      // 0.04 and passes, 0.1 or less does not. Off the zip cord the flag is cleared at any speed.
      const bool falling = zipCordState_ != 0 && u.velocity.y * u.velocity.y > 0.01f;
      s->SetObjectFlags(self, falling ? (flags | 0x20000u) : (flags & ~0x20000u));
      clientMoved_ = 1;
    } else {
      KRVector pos;
      s->GetObjectPos(self, &pos);
      // A difference of up to 0.1 on each axis is left alone, so a player standing still is not
      // moved again with each report.
      if (std::fabs(u.position.x - pos.x) > 0.1f || std::fabs(u.position.y - pos.y) > 0.1f ||
          std::fabs(u.position.z - pos.z) > 0.1f) {
        MoveThenPlace(self, u.position);
      }
    }
  }
  lastClientPos_ = u.position;
  // The engine names no object for a polygon, so a breakable is never told it is stood on.
  if (u.standingOnPoly != 0xFFFFFFFFu) s->GetPolyObject(u.standingOnPoly);
}

// Draws the server's player toward the last reported position in multiplayer. Within leashLength_
// nothing is moved, between leashLength_ and leashSpring_ the gap is closed by a share per call,
// and beyond leashSpring_ the player is placed there at once. UpdateStandingOn runs in any case,
// since the ground may change without a correction.
void CPlayerObj::UpdateClientPosition() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  const ObjectHandle self = GetHandle();
  if (multiplayer_ && clientMoved_) {
    KRVector pos, velocity;
    s->GetObjectPos(self, &pos);
    s->GetVelocity(self, &velocity);
    const KRVector d{lastClientPos_.x - pos.x, lastClientPos_.y - pos.y, lastClientPos_.z - pos.z};
    const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
    const float v = LengthOf(velocity);
    // Both sides are squared, which spares the root; the lengths are therefore compared as d2
    // against length times length.
    if (d2 > leashLength_ * leashLength_) {
      if (d2 > leashSpring_ * leashSpring_) {
        s->TeleportObject(self, &lastClientPos_);
        // After the jump the gap is closed, so the correction goes on only while the player still
        // has speed.
        clientMoved_ = v > 0.001f ? 1 : 0;
      } else {
        // Each call covers the share leashRate_ of what is left: at a rate of 0.25 a gap of 40
        // becomes 30, then 22.5. clientMoved_ stays set, so the next call carries on even without
        // a new report.
        MoveThenPlace(self, KRVector{pos.x + d.x * leashRate_, pos.y + d.y * leashRate_, pos.z + d.z * leashRate_});
      }
    } else if (v < 0.001f) {
      // Close enough and at rest: corrections stop until the next accepted report sets
      // clientMoved_ again.
      clientMoved_ = 0;
    }
  }
  UpdateStandingOn();
}

// The gadget poodle comes out in front of the player: up to four directions, a quarter turn
// about the vertical apart, the first whose segment of 2.2 player widths hits nothing; with
// all four blocked, at the player.
namespace {
// Filter for the segment test below. The segment starts at the player's own position, so without
// it the player himself would block all four directions. The user data must be the CPlayerObj
// pointer that the query was given.
int NotThePlayer(ObjectHandle object, void* player) {
  return object != static_cast<CPlayerObj*>(player)->GetHandle() ? 1 : 0;
}
}  // namespace

void CPlayerObj::SpawnGadgetPoodle() {
  IKRServer* s = g_pKRServer;
  if (!s || !g_pKRMath) return;
  const ObjectHandle self = GetHandle();
  KRVector pos, dims;
  KRRotation rot;
  s->GetObjectPos(self, &pos);
  s->GetObjectRotation(self, &rot);
  s->GetObjectDims(self, &dims);
  // The reach follows the player's size: with dims.x at 20 the segment is 44 long.
  const float length = 2.2f * dims.x;
  // These starting values are the result when no direction is free: the player's own position and
  // rotation.
  KRVector at = pos;
  KRRotation facing = rot;
  KRRotation turn = rot;
  for (int i = 0; i < 4; ++i) {
    KRVector right, up, forward;
    g_pKRMath->GetRotationAxes(turn, right, up, forward);
    IntersectQuery query;
    query.from = pos;
    query.to = KRVector{pos.x + forward.x * length, pos.y + forward.y * length, pos.z + forward.z * length};
    query.flags = 1;
    query.filter = NotThePlayer;
    query.userData = this;
    IntersectInfo info;
    if (s->IntersectSegment(&query, &info) == 0) {
      // Zero means that nothing was hit, so the far end of the segment is free. The gadget faces
      // the direction that was tested, not the player's.
      at = query.to;
      facing = turn;
      break;
    }
    g_pKRMath->RotateAboutAxis(turn, KRVector{0, 1, 0}, kPi / 2.0f);
  }
  SpawnObject("AI_NEUTRAL_Poodle", at, facing);
}

// ---- 114, 122: identity ----

bool CPlayerObj::HandleClientInfo(IKRMessage* msg) {
  IKRServer* s = g_pKRServer;
  CGameServerShell* shell = GetGameServerShell();
  if (!s || !client || !shell) return false;
  // Any game type other than 0 counts as multiplayer. The movement, leash and fall damage rules
  // all branch on this value, so it is refreshed with each identity message.
  multiplayer_ = shell->GetGameType() != 0 ? 1 : 0;
  PlayerIdentityBody body;
  ReadPlayerIdentity(msg, &body);
  // snprintf cuts an overlong text to the member's size and still ends it with a zero.
  std::snprintf(modelString_, sizeof modelString_, "%s", body.modelString);
  std::snprintf(headSkinString_, sizeof headSkinString_, "%s", body.headSkin);
  SetNetName(body.netName);

  if (const CModelButeMgr* models = CModelButeMgr::Instance()) {
    std::string modelName = body.modelAndStyle;
    std::string styleName;
    // Model and style arrive in one text, split at the first comma: "HERO,Night" gives model
    // "HERO" and style "Night". Without a comma the whole text is the model and the style stays
    // empty.
    if (const size_t comma = modelName.find(','); comma != std::string::npos) {
      styleName = modelName.substr(comma + 1);
      modelName.resize(comma);
    }
    int32_t model = models->FindModel(modelName.c_str());
    // An index at or past the number of models means that the name was not found; HERO is then
    // tried. If that is missing too, the test below leaves modelId_ and skeletonId_ as they were.
    if (model >= models->GetNumModels()) model = models->FindModel("HERO");
    if (model < models->GetNumModels()) {
      modelId_ = model;
      skeletonId_ = models->GetModelSkeleton(model);
    }
    // An empty style name is given the same out-of-range index as an unknown one, so both end up
    // as style 0.
    const int32_t style = styleName.empty() ? models->GetNumStyles() : models->FindStyle(styleName.c_str());
    style_ = style < models->GetNumStyles() ? style : 0;
  }
  // The model is reset only after the model, skeleton and style have been settled.
  ResetModel();
  SetPhysicsModel(0, true);
  return true;
}

// ---- 118: activation ----

void CPlayerObj::HandleActivateMessage(IKRMessage* msg) {
  const ActivateBody body = ReadActivate(msg);
  DoActivate(body.position, body.direction, body.argument != 0);
}

// ---- 119: player actions ----

void CPlayerObj::HandleClientStateMessage(IKRMessage* msg) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  PlayerActionBody body;
  ReadPlayerAction(msg, &body);
  switch (body.kind) {
    case PA_MOVEMENT: HandleJumpReport(body.event); break;
    case PA_DAMAGE:
    case PA_VEHICLE_IMPACT: HandleClientDamage(body); break;
    // Kept until the next report or until HandleWeaponFire sets it back to 0 after a shot.
    case PA_VALUE: weaponAction_ = body.event; break;
    case PA_FLASHLIGHT:
      if (body.event == FLASHLIGHT_ON) {
        flashlight_ = 1;
        // Until the client reports its first beam point, the light's point is the player's own
        // position.
        s->GetObjectPos(GetHandle(), &flashlightPoint_);
      } else if (body.event == FLASHLIGHT_OFF) {
        flashlight_ = 0;
      } else if (body.event == FLASHLIGHT_BEAM_POINT) {
        flashlightPoint_ = body.point;
      }
      break;
    case PA_ZIPCORD: {
      // The state is also read by HandleClientMovement, which sets an object flag while it is
      // nonzero and the player moves vertically. The effect message then goes out with a null
      // client, that is to everyone.
      zipCordState_ = body.event;
      CharacterFXMessage m;
      m.object = GetHandle();
      m.subId = CFX_ZIPCORD;
      m.value = body.event;
      m.point = body.point;
      GameMessageWriter w;
      WriteCharacterFXMessage(w, m);
      IKRMessage* out = s->StartMessage(nullptr, MID_EFFECT_MESSAGE);
      w.WriteTo(out);
      s->EndMessage(out);
      break;
    }
    case PA_PLAYER_VALUE: SetPhysicsModel(body.event, false); break;
    case PA_NEXT_WEAPON: NextWeapon(); break;
    default: break;
  }
}

void CPlayerObj::HandleJumpReport(uint8_t jump) {
  IKRServer* s = g_pKRServer;
  jumpState_ = jump;
  if (jump == 2) {
    // Only the first report of 2 in a row starts the clock; repeats keep the earlier time. Any
    // other report puts back -1, which stands for not running.
    if (jumpStartTime_ < 0.0f) jumpStartTime_ = drev::compat::GetGameTime();
  } else {
    jumpStartTime_ = -1.0f;
  }
  if (jump != 1 || !s || HeadInLiquid()) return;
  // A jump in liquid is heard only when it starts from the ground, one outside liquid on any
  // surface but 202. With the head under, the line above has already left.
  const bool sounds = inLiquid_ ? onGround_ != 0 : footstepSurface_ != 202;
  if (!sounds) return;
  KRVector pos;
  s->GetObjectPos(GetHandle(), &pos);
  SendPlayerSound(PSND_JUMP, 0, pos);
}

void CPlayerObj::HandleClientDamage(const PlayerActionBody& body) {
  IKRServer* s = g_pKRServer;
  float amount = body.amount;
  // Damage type 5 is scaled by a server variable in multiplayer only; without the variable the
  // factor is 1.
  if (multiplayer_ && body.damageType == 5) amount *= ServerVarFloat("NetFallDamageScale", 1.0f);
  if (!body.target || !s) return;
  // A vehicle impact on something else weakens with the distance between the reported position and
  // the target. The player's own share is never reduced.
  if (body.kind == PA_VEHICLE_IMPACT && body.target != GetHandle()) {
    ConsoleVarTracker minVar, maxVar;
    minVar.Init(s, "VehicleImpactDistMin", 100.0f);
    maxVar.Init(s, "VehicleImpactDistMax", 300.0f);
    const float lo = minVar.GetFloat(100.0f);
    const float hi = maxVar.GetFloat(300.0f);
    KRVector at;
    s->GetObjectPos(body.target, &at);
    const float d = LengthOf(KRVector{at.x - body.position.x, at.y - body.position.y, at.z - body.position.z});
    if (d >= hi) return;
    // Full damage up to the lower distance, none from the upper one, a straight line between. With
    // 100 and 300, a target at 200 takes 1 - 100 / 200, half the amount. The return above leaves
    // only distances below the upper limit here, so the divisor is above zero even if the two
    // variables are set the wrong way round.
    if (d > lo) amount *= 1.0f - (d - lo) / (hi - lo);
  }
  DamageRecord r;
  r.damageType = body.damageType;
  r.amount = amount;
  r.direction = body.direction;
  r.duration = body.hasDuration ? body.duration : 0.0f;
  r.damager = GetHandle();
  r.Send(this, body.target, 0);
}

void CPlayerObj::NextWeapon() {
  const CWeaponMgr* data = CWeaponMgr::Instance();
  const CWeapons* weapons = Weapons();
  if (!attachments_ || !data || !weapons) return;
  const int32_t n = data->GetNumWeapons();
  const int32_t current = weapons->GetCurrentWeaponId();
  const int32_t first = data->GetFirstPlayerWeapon() + 20;
  const int32_t last = first + data->GetLastPlayerWeapon();
  // Starts just after the current weapon and goes once round; the last step lands on the current
  // one again and is skipped. With no weapons the loop never runs, so the remainder below never
  // divides by zero.
  for (int32_t i = 1; i <= n; ++i) {
    // The second remainder keeps the index in range for a negative current id: with 10 weapons, -5
    // + 1 gives -4 and then 6. An ordinary 8 + 2 wraps to 0.
    const int32_t candidate = ((current + i) % n + n) % n;
    if (candidate == current || !GetOwnedWeapon(candidate)) continue;
    const int32_t command = GetWeaponCommandId(candidate);
    if (command < first || command > last) continue;
    // The first candidate that passes ends the search. Nothing is equipped here: the change is
    // sent out as a weapon command.
    SendWeaponChange(static_cast<uint8_t>(command), 0, -1.0f);
    return;
  }
}

// ---- 124, 130, 131 ----

void CPlayerObj::SetStatusFlag(uint8_t status) {
  status_ = status;
  CharacterFXMessage m;
  m.object = GetHandle();
  m.subId = CFX_STATUS;
  m.value = status;
  SendCharacterFXMessage(m);
  CreateCharacterFX(false);
}

void CPlayerObj::DoWeaponChange(uint8_t weaponId) {
  drev::compat::GameLog(0, "[F178] DoWeaponChange(%d) att=%p", weaponId, static_cast<void*>(attachments_));
  CWeapons* weapons = Weapons();
  if (!weapons) return;
  weapons->ChangeWeapon(weaponId);
  // Read after the change, so the flag below describes the weapon really in hand, whichever one
  // was asked for.
  const CWeapon* current = weapons->GetCurrentWeapon();
  IKRServer* s = g_pKRServer;
  if (!current || !s) return;
  const CWeaponMgr* data = CWeaponMgr::Instance();
  bool scoped = false;
  // One mod of type 1 in any slot is enough. Slots without a mod record are passed over, and
  // without weapon data the loop does not run and the flag is cleared.
  for (int slot = 0; data && slot < CWeapon::kModSlots; ++slot) {
    const ModRecord* mod = data->GetMod(current->GetModId(slot));
    scoped = scoped || (mod && mod->eType == 1);
  }
  const uint32_t user = s->GetObjectUserFlags(GetHandle());
  // Only bit 0x2000 is touched; the object's other user flags are written back as they were.
  s->SetObjectUserFlags(GetHandle(), scoped ? (user | 0x2000u) : (user & ~0x2000u));
}

void CPlayerObj::HandleWeaponSoundMessage(IKRMessage* msg) {
  if (!client) return;
  const WeaponSoundBody body = ReadWeaponSound(msg);
  SendPlayerSound(body.soundKind, body.weaponId, body.position);
}

// ---- 132: fire ----

void CPlayerObj::HandleWeaponFire(IKRMessage* msg) {
  IKRServer* s = g_pKRServer;
  const CWeaponMgr* data = CWeaponMgr::Instance();
  if (!s || !data || !client) return;
  WeaponFireBody body;
  ReadWeaponFire(msg, &body);
  CWeapons* weapons = Weapons();
  drev::compat::GameLog(0, "[F178] server fire recv: weapon=%d ammo=%d pool=%d dir=(%.2f,%.2f,%.2f)", body.weaponId,
                        body.ammoId, weapons ? weapons->GetAmmoCount(body.ammoId) : -1, body.direction.x,
                        body.direction.y, body.direction.z);
  const WeaponRecord* weaponRecord = data->GetWeapon(body.weaponId);
  const AmmoRecord* ammo = data->GetAmmo(body.ammoId);
  // Nothing has been changed up to this point, so a shot with unknown records, or from a dead or
  // spectating player, leaves no trace.
  if (!weaponRecord || !ammo || destructible_.IsDead() || spectator_) return;
  CWeapon* weapon = GetCurrentWeapon();
  // The shot must name the weapon the server has in hand. One that arrives after a weapon change
  // is dropped rather than fired from the new weapon.
  if (!weapon || weapon->GetWeaponId() != body.weaponId) return;

  // A gadget shot acts first and then goes on to DoFire like any other. Damage type 23 brings out
  // the poodle; the others send their target the trigger text "Gadget" with the ammo id, as in
  // "Gadget 7", and without a target the shot ends here.
  if (ammo->eType == AMMO_TYPE_GADGET) {
    if (ammo->eInstDamageType == 23) {
      SpawnGadgetPoodle();
    } else {
      if (!body.gadgetTarget) return;
      char text[32];
      std::snprintf(text, sizeof text, "Gadget %d", body.ammoId);
      SendTriggerMsgToObject(this, body.gadgetTarget, text);
    }
  }
  // The fire info below carries no ammo id, so the weapon has to be given it before DoFire.
  weapon->SetAmmoId(body.ammoId);

  WeaponFireInfo info;
  info.firedFrom = GetHandle();
  info.direction = body.direction;
  info.firePosition = body.viewPosition;
  info.flashPosition = body.firePosition;
  info.seed = body.randomSeed;
  info.alternateFire = body.alternate;
  // The spread byte is brought to 0..1 and used for both axes: 51 gives 0.2, 255 gives 1.
  info.spreadUp = info.spreadRight = static_cast<float>(body.spread) / 255.0f;
  info.timestamp = body.timeMs;
  // Only a projectile with a positive throw speed overrides the velocity; otherwise these fields
  // keep their defaults.
  if (ammo->eType == AMMO_TYPE_PROJECTILE && body.throwSpeed > 0.0f) {
    info.velocityOverride = 1;
    info.velocity = body.throwSpeed;
  }
  // With the server fire position on, the point computed here replaces both of the client's
  // positions, and the sound below uses it too.
  if (serverFirePosition_) info.firePosition = info.flashPosition = GetWeaponFirePosition(weapon);
  drev::compat::GameLog(0, "[silencer] fire: weapon=%d silencer=%s", body.weaponId,
                        weapon->GetSilencer() ? "yes" : "no");
  weapon->DoFire(info);
  if (ammo->eType == AMMO_TYPE_PROJECTILE) {
    SendPlayerSound(body.alternate ? PSND_ALT_FIRE : PSND_FIRE, body.weaponId, info.firePosition);
  }
  weaponAction_ = 0;
}

// ---- 201: the client is in the world ----

void CPlayerObj::RunStartPointTrigger() {
  // Both strings are needed to send the trigger. They are used before FreeStartTrigger releases
  // them, and the player counts as in the world whether or not there was a trigger.
  if (startTriggerTarget_ && startTriggerMessage_) {
    SendTriggerMsgToNamedObjectsFromHStrings(this, startTriggerTarget_, startTriggerMessage_);
  }
  FreeStartTrigger();
  inWorld_ = 1;
}
