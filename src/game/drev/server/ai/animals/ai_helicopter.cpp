/*
 * Runs a combat helicopter that switches between idling, flying a path and attacking, as text
 * commands tell it. A command first replaces the state and then feeds its NAME=VALUE pairs to the
 * new one, so the order of those two steps matters. In an attack the animation drives the guns:
 * the fire selector picks an animation, its FIRE keys mark weapons by socket, and the next update
 * shoots and counts the burst. The vehicle itself keeps the attached gunner and search light, the
 * door, and a death staged through command messages and a delay. Saving and loading share one
 * field list per class, so both sides keep the same order.
 */
#include "drev/server/ai/animals/ai_helicopter.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "drev/shared/ai_bute_mgr.h"
#include "drev/server/ai/ai_nodes.h"
#include "drev/server/ai/ai_plugin.h"
#include "drev/server/characters/attachments.h"
#include "drev/server/command_mgr.h"
#include "engine_services.h"
#include "drev/server/combat/explosion.h"
#include "drev/shared/fx_bute_mgr.h"
#include "drev/shared/game_random.h"
#include "model_manager.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"
#include "drev/shared/sfx_messages.h"
#include "drev/shared/surface_mgr.h"
#include "drev/server/weapons/weapon.h"
#include "drev/shared/weapon_mgr.h"
#include "drev/server/weapons/weapons.h"
#include "world_state.h"

// ---- Class registration ----

BEGIN_CLASS_PROPS(AI_Helicopter)
ADD_LONGINTPROP_FLAG(Attachments, 0, 0x820)
ADD_STRINGPROP_FLAG(Driver, "<none>", 0x20800)
ADD_STRINGPROP_FLAG(Driver, "Helicopter Window", 0x20800)
ADD_STRINGPROP_FLAG(FrontBelly, "<none>", 0x20800)
ADD_STRINGPROP_FLAG(RearBelly, "<none>", 0x20800)
ADD_STRINGPROP_FLAG(RightSkid, "<none>", 0x20800)
ADD_STRINGPROP_FLAG(LeftSkid, "<none>", 0x20800)
ADD_STRINGPROP_FLAG(RightGunner, "<none>", 0x20800)
ADD_STRINGPROP_FLAG(TopRotor, "<none>", 0x20800)
ADD_STRINGPROP_FLAG(BackRotor, "<none>", 0x20800)
ADD_BOOLPROP_FLAG(Gravity, false, 0)
ADD_REALPROP_FLAG(DeathDelay, 0, 0)
ADD_STRINGPROP_FLAG(DeathMessage, "", 0)
ADD_STRINGPROP_FLAG(Death2_3rdMessage, "", 0)
ADD_STRINGPROP_FLAG(Death1_3rdMessage, "", 0)
ADD_STRINGPROP_FLAG(Death0_3rdMessage, "", 0)
ADD_LONGINTPROP_FLAG(AttributeOverrides, 0, 0x120)
ADD_STRINGPROP_FLAG(FlySpeed, "", 0x100)
DREV_HIDDEN_REACTION_SET
END_CLASS_PROPS_PLUGIN(AI_Helicopter, &CAIVehicle_ClassRecord, 1, &MakeObjectPlugin<CAIHelicopterPlugin>)

DREV_AI_ALLEGIANCE_VARIANTS(Helicopter)

const AIKindCommand HelicopterStateCommandTable[] = {
    {"IDLE", kHelicopterIdle}, {"GOTO", kHelicopterGoto}, {"ATTACK", kHelicopterAttack}};
// Has to match the number of rows above, since the command lookup is given this count; a new row
// needs it raised.
const int HelicopterStateCommandCount = 3;

namespace {
IKRServer* S() { return g_pKRServer; }

// Gives an empty string instead of null, so the result can go straight into a %s format.
const char* ObjectName(ObjectHandle h) {
  IKRServer* s = S();
  const char* name = s && h ? s->GetObjectName(h) : nullptr;
  return name ? name : "";
}

// Moves the engine link along with the stored handle. Setting the same handle again returns early
// and creates no link, which matters after a load, when the handle is already in place but its
// link is not.
void Relink(ObjectHandle self, ObjectHandle* held, ObjectHandle next) {
  IKRServer* s = S();
  if (*held == next) return;
  if (s && *held && self) s->BreakInterObjectLink(self, *held);
  *held = next;
  if (s && *held && self) s->CreateInterObjectLink(self, *held);
}

// For a unit quaternion the conjugate is the inverse rotation; AimSearchLight uses it to take the
// socket's rotation out.
KRRotation Conjugate(const KRRotation& r) { return KRRotation{-r.x, -r.y, -r.z, r.w}; }

// The order is part of the meaning: a word's index is added to kFireFull, so FIRE2 at index 2
// gives kFireFull + 2.
constexpr const char* kFireWords[] = {"FULL", "FIRE1", "FIRE2", "FIRE3", "FIRE4"};
}  // namespace

// ---- FollowPath ----

bool CAIHelicopterStrategyFollowPath::Take() {
  // A path already held is kept. If none can be had, the false result makes the owning state
  // refuse its Init.
  if (!path_) path_ = CAIPath::Take();
  followState_ = kNoPath;
  mover_.Init();
  return path_ != nullptr;
}

// Gives the path back and stops the helicopter, so a state dropped in mid-flight leaves no speed
// behind. Both pointers are nulled, so a second call does nothing.
void CAIHelicopterStrategyFollowPath::Release() {
  if (path_) {
    path_->Release();
    path_ = nullptr;
  }
  if (heli_) heli_->SetMovementSpeed(0);
  heli_ = nullptr;
}

// Needs a successful Take first, because the path is bound to its owner here.
bool CAIHelicopterStrategyFollowPath::Init(AI_Helicopter* heli) {
  if (!heli || !path_) return false;
  heli_ = heli;
  mover_.SetOwner(heli);
  path_->Init(heli);
  return true;
}

// A failed search leaves kNoPath and returns false. The mover is stopped before the search, so it
// does not go on towards the previous destination.
bool CAIHelicopterStrategyFollowPath::SetDestination(const KRVector& point) {
  if (!heli_ || !path_) return false;
  mover_.Stop();
  CAIPathMgr* mgr = CAIPathMgr::Instance();
  const bool found = mgr && mgr->FindPath(heli_, point, path_);
  followState_ = found ? kFollowing : kNoPath;
  return found;
}

bool CAIHelicopterStrategyFollowPath::SetDestinationNode(const CAINode* node) {
  if (!heli_ || !path_ || !node) return false;
  mover_.Stop();
  CAIPathMgr* mgr = CAIPathMgr::Instance();
  const bool found = mgr && mgr->FindPathToNode(heli_, node, path_);
  followState_ = found ? kFollowing : kNoPath;
  return found;
}

// Works through the path one waypoint at a time. When the mover is not moving, an update only
// hands it the current point; the following updates fly there. On arrival the index goes up, and
// the next update hands over the next point. A path with no waypoints left, or none at all, ends
// as kDone.
bool CAIHelicopterStrategyFollowPath::Update() {
  if (!heli_ || !path_) return false;
  if (path_->current < path_->count) {
    const CAIPathWaypoint& w = path_->waypoints[path_->current];
    if (w.instruction != eInstructionMoveTo) {
      drev::compat::GameLog(1, "CAIHelicopterStrategyFollowPath::Update - unrecognized waypoint instruction");
      return false;
    }
    if (mover_.state == kMoverMoving) {
      // The speed is set first because the mover is given MovementSpeed() on the next line.
      heli_->SetMovementSpeed(heli_->FlySpeed());
      if (mover_.UpdateHelicopter(heli_->MovementSpeed()) && mover_.state == kMoverArrived) ++path_->current;
    } else {
      mover_.SetDestination(w.point);
    }
  }
  if (path_->current >= path_->count) followState_ = kDone;
  return true;
}

template <class V, class Rec>
void CAIHelicopterStrategyFollowPath::SaveFields(V& v, Rec& self) {
  v.u32(self.followState_);
}

// Path, mover and own state are written in the order in which Load reads them; changing one side
// alone would shift everything after it.
void CAIHelicopterStrategyFollowPath::Save(IKRMessage* msg) const {
  if (path_) path_->Save(msg);
  mover_.Save(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

bool CAIHelicopterStrategyFollowPath::Load(IKRMessage* msg) {
  if (!path_ || !path_->Load(msg)) return false;
  if (heli_) path_->Init(heli_);
  mover_.Load(msg);
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  // The unsigned cast lets one comparison catch both ends: a stored -1 becomes 4294967295, is
  // above kDone and falls back to kNoPath.
  if (static_cast<uint32_t>(followState_) > kDone) followState_ = kNoPath;
  return !r.PastEnd();
}

// ---- Shoot ----

void CAIHelicopterStrategyShoot::Reset() {
  // Clears the target handle without breaking its engine link, so a caller that holds a target has
  // to call SetTarget(0) first, as the attack state's Destruct does.
  for (WeaponRecord& r : records) r = WeaponRecord{};
  fireMode = kFireAiming;
  heli_ = nullptr;
  target_ = 0;
}

// Prepares one record per listed weapon, up to kWeapons, and draws the length of the first burst
// at random from the weapon's own limits.
bool CAIHelicopterStrategyShoot::Init(AI_Helicopter* heli) {
  heli_ = heli;
  if (!heli) return false;
  for (int i = 0; i < heli->WeaponCount() && i < kWeapons; ++i) {
    WeaponRecord& r = records[i];
    if (const CWeapon* weapon = heli->ListedWeapon(i)) {
      const WeaponRecord fresh{};
      r.enabled = 1;
      r.burstDelay = 0;
      const ::WeaponRecord* w = weapon->GetWeaponRecord();
      r.burstShotsLeft = w ? GetRandom(w->nAIMinBurstShots, w->nAIMaxBurstShots) : fresh.burstShotsLeft;
    } else {
      r.enabled = 0;
      // A slot without a weapon gets a delay that never runs out. Floats just below this value are
      // 128 apart, so subtracting a frame time such as 0.05 rounds back to the same number.
      r.burstDelay = 2147483648.0f;
      r.burstShotsLeft = 0;
    }
  }
  return true;
}

void CAIHelicopterStrategyShoot::SetTarget(ObjectHandle target) {
  Relink(heli_ ? heli_->GetHandle() : 0, &target_, target);
}

// Forgets a target that has gone away, after which Update returns false instead of using a dead
// handle.
void CAIHelicopterStrategyShoot::HandleBrokenLink(ObjectHandle handle) {
  if (handle && handle == target_) target_ = 0;
}

// A pending request fires at once; otherwise the burst pause counts down with the gun in its
// aiming pose, and when it is over the fire animation is chosen again, whose keys bring the next
// requests. All weapons write the same fireSelector, so the last one to write it in the loop
// decides the pose.
bool CAIHelicopterStrategyShoot::Update() {
  IKRServer* s = S();
  if (!heli_ || !s || !target_) return false;
  const float dt = s->GetFrameTime();
  for (int i = 0; i < heli_->WeaponCount() && i < kWeapons; ++i) {
    CWeapon* weapon = heli_->ListedWeapon(i);
    WeaponRecord& r = records[i];
    if (r.fireRequested && r.enabled) {
      FireWeapon(weapon, r);
      r.fireRequested = 0;
    } else if (r.burstDelay > 0) {
      r.burstDelay -= dt;
      heli_->Animator().fireSelector = kFireAiming;
    } else {
      heli_->Animator().fireSelector = fireMode;
    }
    if (!weapon) continue;
    if (weapon->GetClip() == 0) weapon->ReloadClip(0, -1);
    // The helicopter never runs dry.
    if (CWeapons* inventory = weapon->GetInventory(); inventory && inventory->GetAmmoCount(weapon->GetAmmoId()) == 0) {
      inventory->AddAmmo(weapon->GetAmmoId(), 999999);
    }
  }
  return true;
}

// Fires at the target from the weapon's attachment point, then settles the burst count. A shot
// that is refused changes neither the count nor the pause.
void CAIHelicopterStrategyShoot::FireWeapon(CWeapon* weapon, WeaponRecord& record) {
  IKRServer* s = S();
  if (!heli_ || !s || !weapon || !target_) return;
  const KRVector muzzle = heli_->GetAttachmentPosition(weapon->GetModelObject());
  const KRRotation aim = heli_->GetAttachmentRotation(weapon->GetModelObject());
  KRVector right, up, forward;
  s->GetRotationAxes(aim, right, up, forward);
  KRVector at;
  s->GetObjectPos(target_, &at);
  KRVector dir = at - muzzle;
  const float len = VectorMagnitude(dir);
  // The guard avoids dividing by zero when the target sits on the muzzle. The direction then stays
  // almost zero, its dot product fails the cone test below, and no shot is made.
  if (len > 0.00001f) dir = dir * (1.0f / len);
  // Both vectors have length one, so the dot product is the cosine of the angle between them: a
  // target 30 degrees off gives about 0.87 and is shot at, one 60 degrees off gives 0.5 and is
  // not.
  if (VectorDot(forward, dir) <= 0.70710677f) {
    // Outside the 45-degree cone around the gun's axis.
    heli_->Animator().fireSelector = kFireAiming;
    return;
  }
  WeaponFireInfo info;
  info.firedFrom = heli_->GetHandle();
  info.testObject = target_;
  info.direction = dir;
  info.firePosition = muzzle;
  info.flashPosition = muzzle;
  info.seed = 0;
  // Spread shrinks as accuracy grows: an accuracy of 0.75 gives 1, and full accuracy of 1 gives 0.
  info.spreadUp = info.spreadRight = (1.0f - heli_->GetAccuracy()) * 4.0f;
  weapon->Fire(info, true);
  const int32_t clip = weapon->GetClip();
  // Shots are counted by how far the clip has dropped since the last one. After a reload the clip
  // can be larger than the stored count, for example 3 before and 29 now; the difference of -26 is
  // then taken as 0 so the burst does not grow.
  const int32_t shots = record.lastClip - clip > 0 ? record.lastClip - clip : 0;
  record.burstShotsLeft -= shots;
  record.lastClip = clip;
  if (record.burstShotsLeft > 0) {
    heli_->Animator().fireSelector = fireMode;
    return;
  }
  const ::WeaponRecord* w = weapon->GetWeaponRecord();
  // The burst is over, so a new pause and a new length are drawn. Without a weapon record both are
  // 0, which means no pause and a burst that ends with its next shot.
  record.burstDelay = w ? GetRandomFloat(w->fAIMinBurstInterval, w->fAIMaxBurstInterval) : 0;
  record.burstShotsLeft = w ? GetRandom(w->nAIMinBurstShots, w->nAIMaxBurstShots) : 0;
  heli_->Animator().fireSelector = kFireAiming;
}

// Both directions walk this list, and the whole records array is stored whatever the number of
// weapons, so changing kWeapons or the order changes the save format.
template <class V, class Rec>
void CAIHelicopterStrategyShoot::SaveFields(V& v, Rec& self) {
  v.u32(self.fireMode);
  v.obj(self.target_);
  for (auto& rec : self.records) {
    v.flag(rec.fireRequested);
    v.flag(rec.enabled);
    v.floatCount(rec.lastClip);
    v.f32(rec.burstDelay);
    v.floatCount(rec.burstShotsLeft);
  }
}

void CAIHelicopterStrategyShoot::Save(IKRMessage* msg) const {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void CAIHelicopterStrategyShoot::Load(IKRMessage* msg) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  if (fireMode < kFireAiming || fireMode > kFire4) fireMode = kFireFull;
  // The handle was read directly into target_, so SetTarget would see no change and make no link;
  // it is created here instead. This needs Init to have set heli_ before the load.
  if (target_ && heli_ && S()) S()->CreateInterObjectLink(heli_->GetHandle(), target_);
}

// ---- States ----

bool CAIHelicopterState::Init(CAI* ai) {
  if (!CAIState::Init(ai)) return false;
  // Any AI that is not a helicopter gives null here, and the state refuses to start.
  heli_ = dynamic_cast<AI_Helicopter*>(ai);
  return heli_ != nullptr;
}

void CAIHelicopterStateIdle::Construct() {
  CAIState::Construct();
  heli_ = nullptr;
}
void CAIHelicopterStateIdle::Destruct() { CAIState::Destruct(); }

// Goto

void CAIHelicopterStateGoto::Construct() {
  CAIState::Construct();
  heli_ = nullptr;
  plan_.Reset();
  // Construct returns nothing, so a failure to get a path is remembered here and reported by Init.
  constructed_ = follow_.Take();
}

void CAIHelicopterStateGoto::Destruct() {
  // Releasing the path also zeroes the speed through the helicopter pointer, which is still bound
  // at this point.
  follow_.Release();
  CAIState::Destruct();
}

bool CAIHelicopterStateGoto::Init(CAI* ai) {
  // The order counts: the middle call sets heli_, which the last one passes on, and a failure
  // stops the chain.
  return constructed_ && CAIHelicopterState::Init(ai) && follow_.Init(heli_);
}

void CAIHelicopterStateGoto::HandleNameValuePair(const char* name, const char* value) {
  CAIState::HandleNameValuePair(name, value);
  plan_.HandleNameValuePair(name, value);
}

// The path may refer to the object that is going away, so it is told to drop those references.
void CAIHelicopterStateGoto::HandleBrokenLink(ObjectHandle handle) {
  if (follow_.Path()) follow_.Path()->RemoveObjectReferences(handle);
}

// Walk does the flying and reports how far it got. A failed walk queues IDLE itself, without going
// through RunNext, while a walk still under way changes nothing.
void CAIHelicopterStateGoto::Update() {
  if (!heli_) return;
  // A node that no longer exists is skipped.
  switch (plan_.Walk(follow_, false)) {
    case CAIGotoPlan::kArrived: RunNext("IDLE"); break;
    case CAIGotoPlan::kFailed: heli_->QueueCommandText("IDLE"); break;
    case CAIGotoPlan::kWalking: break;
  }
}

// Stops at the first part that fails, since the parts after it would be read from the wrong place
// in the message.
bool CAIHelicopterStateGoto::Load(IKRMessage* msg) {
  return CAIState::Load(msg) && follow_.Load(msg) && plan_.Load(msg);
}

void CAIHelicopterStateGoto::Save(IKRMessage* msg) {
  CAIState::Save(msg);
  follow_.Save(msg);
  plan_.Save(msg);
}

// Attack

void CAIHelicopterStateAttack::Construct() {
  CAIState::Construct();
  heli_ = nullptr;
  for (int32_t& r : reserved_) r = 1;
  shoot_.Reset();
  target_ = 0;
}

// Both targets are released while the helicopter is still known, because breaking a link needs its
// handle; Reset clears the strategy's pointer and therefore comes after.
void CAIHelicopterStateAttack::Destruct() {
  SetTarget(0);
  shoot_.SetTarget(0);
  shoot_.Reset();
  CAIState::Destruct();
}

bool CAIHelicopterStateAttack::Init(CAI* ai) {
  if (!CAIHelicopterState::Init(ai) || !shoot_.Init(heli_)) return false;
  // Full fire is only the starting value; a FIRE= pair in the command is handled after Init and
  // can replace it.
  shoot_.fireMode = kFireFull;
  return true;
}

// Breaks and makes the link even for an unchanged handle, unlike Relink. Passing 0 just lets the
// old target go.
void CAIHelicopterStateAttack::SetTarget(ObjectHandle target) {
  ObjectHandle self = heli_ ? heli_->GetHandle() : 0;
  IKRServer* s = S();
  if (s && self && target_) s->BreakInterObjectLink(self, target_);
  target_ = target;
  if (s && self && target_) s->CreateInterObjectLink(self, target_);
}

// Takes FIRE= and TARGET= pairs and ignores other names once the base class has seen them. An
// unknown fire word is logged and leaves the mode as it was.
void CAIHelicopterStateAttack::HandleNameValuePair(const char* name, const char* value) {
  CAIState::HandleNameValuePair(name, value);
  IKRServer* s = S();
  if (!name || !value || !s) return;
  if (SameWord(name, "FIRE")) {
    for (int i = 0; i < 5; ++i) {
      if (SameWord(value, kFireWords[i])) {
        shoot_.fireMode = kFireFull + i;
        return;
      }
    }
    drev::compat::GameLog(1, "CAIHelicopterStateAttack - FIRE=%s is not a valid fire type", value);
    return;
  }
  if (!SameWord(name, "TARGET")) return;
  // The old target goes first, so a name that finds nothing usable leaves the state without one,
  // and its next Update queues IDLE.
  SetTarget(0);
  if (value[0]) {
    ObjectHandle found[32] = {};
    ObjectHandleArray list{found, 32, 0};
    uint32_t total = 0;
    s->FindNamedObjects(value, list, &total, 32);
    // Only a single match is taken. With two or more objects of the same name there is no telling
    // which is meant, so none becomes the target.
    if (list.count == 1) {
      if (CharacterOfHandle(found[0])) {
        SetTarget(found[0]);
      } else {
        drev::compat::GameLog(1, "ATTACK TARGET=%s -- this object is not a CCharacter!", value);
      }
      return;
    }
    if (list.count > 1) drev::compat::GameLog(1, "Error, %d objects named \"%s\" present in level", list.count, value);
  }
  drev::compat::GameLog(1, "ATTACK TARGET=%s -- this object does not exist!", value);
}

// Switches the weapons on a named socket, as in "ON" followed by the socket name. A recognised
// word returns true even when no socket matches or none is given.
bool CAIHelicopterStateAttack::HandleCommand(const char* const* args, int32_t count) {
  if (!heli_ || !args || count < 1 || !args[0]) return false;
  const bool on = SameWord(args[0], "ON");
  if (!on && !SameWord(args[0], "OFF")) return false;
  const char* socket = count > 1 ? args[1] : nullptr;
  for (int i = 0; socket && i < heli_->WeaponCount() && i < CAIHelicopterStrategyShoot::kWeapons; ++i) {
    const char* at = heli_->WeaponSocket(i);
    if (at && SameWord(at, socket)) shoot_.records[i].enabled = on ? 1 : 0;
  }
  return true;
}

// Handles an animation key such as "FIRE" followed by one or more socket names. It only marks the
// weapons; the shots are made by the strategy's next Update, which clears the marks as it fires.
void CAIHelicopterStateAttack::HandleModelString(const ArgList* args) {
  if (!heli_ || !args || args->argc < 2 || !args->argv[0] || !SameWord(args->argv[0], "FIRE")) return;
  for (int t = 1; t < args->argc; ++t) {
    for (int i = 0; args->argv[t] && i < heli_->WeaponCount() && i < CAIHelicopterStrategyShoot::kWeapons; ++i) {
      const char* at = heli_->WeaponSocket(i);
      if (at && SameWord(at, args->argv[t])) shoot_.records[i].fireRequested = 1;
    }
  }
}

// The state and its strategy each hold the handle, so both have to forget it.
void CAIHelicopterStateAttack::HandleBrokenLink(ObjectHandle handle) {
  shoot_.HandleBrokenLink(handle);
  if (handle && handle == target_) target_ = 0;
}

void CAIHelicopterStateAttack::Update() {
  if (!heli_) return;
  if (!target_) {
    heli_->QueueCommandText("IDLE");
    return;
  }
  // Passing the target on every update is cheap, because an unchanged handle returns early in
  // Relink.
  shoot_.SetTarget(target_);
  shoot_.Update();
}

// The target goes through SetTarget.
template <class V, class Rec>
void CAIHelicopterStateAttack::SaveFields(V& v, Rec& self, ObjectHandle& target) {
  v.obj(target);
  for (auto& reserved : self.reserved_) v.u8(reserved);
}

bool CAIHelicopterStateAttack::Load(IKRMessage* msg) {
  if (!CAIState::Load(msg)) return false;
  shoot_.Load(msg);
  LevelSaveReader r(msg);
  // Read into a local so that SetTarget can store it and create the link together; a handle read
  // directly into the member would have no link behind it.
  ObjectHandle target = 0;
  SaveFields(r, *this, target);
  SetTarget(target);
  return !r.PastEnd();
}

void CAIHelicopterStateAttack::Save(IKRMessage* msg) {
  CAIState::Save(msg);
  shoot_.Save(msg);
  LevelSaveWriter w(msg);
  ObjectHandle target = target_;
  SaveFields(w, *this, target);
}

// ---- The helicopter ----

AI_Helicopter::AI_Helicopter() {
  stateWords_ = HelicopterStateCommandTable;
  stateWordCount_ = HelicopterStateCommandCount;
  UseModel("Helicopter");
  alignment_ = kAllegianceBad;
  SetTemplateName("Helicopter");
  SetState(kHelicopterIdle);
}

AI_Helicopter::~AI_Helicopter() {
  // The state goes first, while this object is still whole, because its teardown calls back into
  // the helicopter for the speed and the handle.
  DropState();
  IKRServer* s = S();
  const ObjectHandle gunner = Gunner();
  // A gunner never outlives its helicopter.
  if (s && gunner && !drev::compat::IsWorldTearingDown()) {
    // The link is broken before the removal, so the gunner's end is not reported back to a
    // helicopter that is being destroyed.
    s->BreakInterObjectLink(GetHandle(), gunner);
    if (CCharacter* c = CharacterOfHandle(gunner)) {
      c->Remove();
    } else {
      s->RemoveObject(gunner);
    }
  }
}

// An unknown number leaves the helicopter with no state and returns false.
bool AI_Helicopter::SetKindState(int32_t type) {
  switch (type) {
    case kHelicopterIdle: return AdoptState(CAIHelicopterStateIdle::Take());
    case kHelicopterGoto: return AdoptState(CAIHelicopterStateGoto::Take());
    case kHelicopterAttack: return AdoptState(CAIHelicopterStateAttack::Take());
    default: AdoptState(nullptr); return false;
  }
}

void AI_Helicopter::CreateAttachments() {
  if (!attachments_) attachments_ = CAttachments::Create(CAttachments::kHelicopter);
}

ObjectHandle AI_Helicopter::Gunner() const {
  // The index is -1 when there is no gunner. It is checked against the current count as well,
  // because a loaded index has only been checked against kMaxListed.
  return gunnerIndex_ >= 0 && gunnerIndex_ < objectCount_ ? objects_[gunnerIndex_] : 0;
}

ObjectHandle AI_Helicopter::SearchLightObject() const {
  return lightIndex_ >= 0 && lightIndex_ < objectCount_ ? objects_[lightIndex_] : 0;
}

const char* AI_Helicopter::WeaponSocket(int i) const {
  return i >= 0 && i < weaponCount_ && weaponPositions_[i] ? weaponPositions_[i]->socket : nullptr;
}

// Writes the outputs only on success. The callers rely on this: on failure their cached values
// stay as they were.
bool AI_Helicopter::AttachmentTransform(ObjectHandle object, KRVector* position, KRRotation* rotation) {
  IKRServer* s = S();
  void* token = nullptr;
  if (!s || !object || s->FindAttachment(GetHandle(), object, &token) != KR_OK || !token) return false;
  CommonServices* cs = s->GetCommonServices();
  KRTransform t;
  if (!cs || cs->GetAttachmentTransform(token, &t, true) != KR_OK) return false;
  if (position) *position = t.pos;
  if (rotation) *rotation = t.rot;
  return true;
}

KRVector AI_Helicopter::GetAttachmentPosition(ObjectHandle object) {
  KRVector p;
  return AttachmentTransform(object, &p, nullptr) ? p : KRVector{};
}

KRRotation AI_Helicopter::GetAttachmentRotation(ObjectHandle object) {
  KRRotation r;
  return AttachmentTransform(object, nullptr, &r) ? r : KRRotation{};
}

// Only records the wish and cancels the opposite one; UpdateAnimation plays the door and clears
// the request.
void AI_Helicopter::OpenDoor() {
  openRequested_ = 1;
  closeRequested_ = 0;
}

void AI_Helicopter::CloseDoor() {
  openRequested_ = 0;
  closeRequested_ = 1;
}

KRVector AI_Helicopter::GetGunnerPosition() {
  // The result is ignored on purpose: when the gunner is gone, the last known position is
  // returned.
  AttachmentTransform(Gunner(), &gunnerPosition_, &gunnerRotation_);
  return gunnerPosition_;
}

KRRotation AI_Helicopter::GetGunnerRotation() {
  AttachmentTransform(Gunner(), &gunnerPosition_, &gunnerRotation_);
  return gunnerRotation_;
}

KRVector AI_Helicopter::GetSearchLightPosition() {
  AttachmentTransform(SearchLightObject(), &lightPosition_, &lightRotation_);
  return lightPosition_;
}

KRRotation AI_Helicopter::GetSearchLightRotation() {
  AttachmentTransform(SearchLightObject(), &lightPosition_, &lightRotation_);
  return lightRotation_;
}

// Turns the light by replacing its attachment with one that has a new offset. Without a light, the
// wanted rotation is only stored.
void AI_Helicopter::AimSearchLight(const KRRotation& rotation) {
  IKRServer* s = S();
  const ObjectHandle light = SearchLightObject();
  if (!light || !s) {
    lightRotation_ = rotation;
    return;
  }
  void* token = nullptr;
  if (s->FindAttachment(GetHandle(), light, &token) != KR_OK || !token) return;
  const char* socketName = objectPositions_[lightIndex_] ? objectPositions_[lightIndex_]->socket : nullptr;
  KRRotation socketRotation;
  ModelManager* models = s->GetModelManager();
  uint64_t socket = 0;
  KRVector ignored;
  if (!models || !socketName || models->FindSocket(GetHandle(), socketName, &socket) != KR_OK ||
      models->GetSocketTransform(GetHandle(), socket, &ignored, &socketRotation) != KR_OK) {
    socketRotation = KRRotation{};
  }
  s->RemoveAttachment(token);
  const KRVector zero{};
  // The offset is relative to the socket, so the socket's rotation is taken out first: with the
  // socket turned 30 degrees and 90 wanted about the same axis, the offset is 60.
  const KRRotation offset = QuaternionMultiply(Conjugate(socketRotation), rotation);
  void* fresh = nullptr;
  s->CreateAttachment(GetHandle(), light, socketName, &zero, &offset, &fresh);
  lightRotation_ = rotation;
}

// Looks through the attached objects for a search light and a gunner and remembers their slots; if
// there are several of a kind, the last one counts.
void AI_Helicopter::UpdateWeapons() {
  CAI::UpdateWeapons();
  IKRServer* s = S();
  if (!s) return;
  for (int i = 0; i < objectCount_; ++i) {
    const ObjectHandle object = objects_[i];
    BaseClass* base = object ? s->HandleToObject(object) : nullptr;
    if (auto* light = dynamic_cast<ControlledSearchLight*>(base)) {
      lightIndex_ = i;
      light->SetController(GetHandle());
      AttachmentTransform(object, &lightPosition_, &lightRotation_);
    } else if (AsAI(base)) {
      // An attached AI becomes the gunner. The link lets HandleBrokenLink notice its loss, and the
      // message orders it to attack from this helicopter by name: one called Chopper1 sends
      // "HELIATTACK HELI=Chopper1".
      s->CreateInterObjectLink(GetHandle(), object);
      gunnerIndex_ = i;
      AttachmentTransform(object, &gunnerPosition_, &gunnerRotation_);
      char text[300];
      std::snprintf(text, sizeof text, "HELIATTACK HELI=%s", ObjectName(GetHandle()));
      SendTriggerMsgToObject(this, object, text);
    }
  }
}

bool AI_Helicopter::HandleAICommand(const char* const* args, int32_t count) {
  if (CAI::HandleAICommand(args, count)) return true;
  IKRServer* s = S();
  if (!args || count <= 0 || !args[0] || !s) return false;
  const int32_t type = FindKindCommand(HelicopterStateCommandTable, HelicopterStateCommandCount, args[0]);
  if (type >= 0) {
    // The state is changed before the pairs are handled, so in "ATTACK TARGET=Guard FIRE=FIRE2"
    // both pairs reach the new attack state and not the one being left.
    SetState(type);
    HandleNameValuePairs(args, count);
    return true;
  }
  // Plays a named impact effect on the helicopter. The position improves in steps: the cached one,
  // then the object's own, then the socket's if it is found. A wrong number of words is logged but
  // still counts as handled.
  if (SameWord(args[0], "FX")) {
    if (count != 4) {
      drev::compat::GameLog(1, "FX command needs 4 arguments! - FX IMPACT SOCKET \"IMPACTFX NAME\"");
      return true;
    }
    if (!args[1] || !SameWord(args[1], "IMPACT")) return false;
    if (!s->GetClass("Explosion")) return true;
    ExplosionFX fx;
    fx.position = position_;
    s->GetObjectPos(GetHandle(), &fx.position);
    if (ModelManager* models = s->GetModelManager()) {
      uint64_t socket = 0;
      KRVector at;
      KRRotation rot;
      if (args[2] && models->FindSocket(GetHandle(), args[2], &socket) == KR_OK &&
          models->GetSocketTransform(GetHandle(), socket, &at, &rot) == KR_OK) {
        fx.position = at;
      }
    }
    const CFXButeMgr* fxMgr = CFXButeMgr::Instance();
    const ImpactFXRecord* impact = fxMgr && args[3] ? fxMgr->GetImpactFXByName(args[3]) : nullptr;
    if (!impact) return false;
    fx.impactFXId = static_cast<uint8_t>(impact->nId);
    fx.radius = 0;
    s->GetObjectRotation(GetHandle(), &fx.rotation);
    SendExplosionFX(fx);
    return true;
  }
  // The named object has to be a controlled search light too. A missing, ambiguous or unsuitable
  // name still counts as handled, with no call to Follow.
  if (SameWord(args[0], "LIGHTFOLLOW")) {
    auto* light = dynamic_cast<ControlledSearchLight*>(s->HandleToObject(SearchLightObject()));
    if (!light || count < 2 || !args[1] || !args[1][0]) return true;
    ObjectHandle found[32] = {};
    ObjectHandleArray list{found, 32, 0};
    uint32_t total = 0;
    s->FindNamedObjects(args[1], list, &total, 32);
    if (list.count > 1) {
      drev::compat::GameLog(1, "Error, %d objects named \"%s\" present in level", list.count, args[1]);
    } else if (list.count == 1 && dynamic_cast<ControlledSearchLight*>(s->HandleToObject(found[0]))) {
      light->Follow(found[0]);
    }
    return true;
  }
  return false;
}

void AI_Helicopter::RunOnce(KeptString& message) {
  if (!message.IsSet()) return;
  const std::string text = message.Text();
  // The message is cleared before its copy runs, so a command that damages the helicopter again
  // cannot start the same message twice.
  message.Clear();
  if (CCommandMgr* commands = CCommandMgr::Instance()) commands->ProcessCmd(text.c_str(), -1);
}

// Runs the staged messages as health falls. The limits are tested one by one, so a single hit from
// 300 to 90 of 300 points, a ratio of 0.3, runs all three in order. Once dying, further damage is
// ignored.
void AI_Helicopter::HandleDamage(const DamageRecord& damage) {
  if (dying_) return;
  CAI::HandleDamage(damage);
  const float hp = Destructible().GetHitPoints();
  const float max = Destructible().GetMaxHitPoints();
  const float ratio = max > 0 ? hp / max : 0;
  if (ratio < 1.0f) RunOnce(death0_);
  if (ratio < 0.666f) RunOnce(death1_);
  if (ratio < 0.333f) RunOnce(death2_);
  if (hp > 0) return;
  RunOnce(deathMessage_);
  dying_ = 1;
  const float now = drev::compat::GetGameTime();
  // Until now deathTime_ held the delay from the level's properties; adding the clock makes it a
  // point in time. A delay of 5 at time 120 gives 125, and a delay of 0 removes the helicopter at
  // once.
  deathTime_ += now;
  if (deathTime_ <= now) Remove();
}

void AI_Helicopter::PostUpdate() {
  if (dying_ && drev::compat::GetGameTime() >= deathTime_) {
    Remove();
    // Puts the time out of reach, so later updates do not ask for the removal again.
    deathTime_ = 3.0e38f;
  }
  CAI::PostUpdate();
}

// Chooses the door pose before the base class updates the animation. doorOpen_ changes only when
// the opening or closing animation reports its end, and the resting pose is selected in that same
// update. A dying helicopter keeps the selector it had.
void AI_Helicopter::UpdateAnimation() {
  if (!dying_ && Destructible().GetHitPoints() > 0) {
    CAnimatorAIVehicle& a = Animator();
    if (openRequested_ && !doorOpen_) {
      a.mainSelector = kDoorOpen;
      if (a.IsMainAnimationDone(kDoorOpen)) {
        doorOpen_ = 1;
        openRequested_ = 0;
        a.mainSelector = kDoorOpened;
      }
    } else if (closeRequested_ && doorOpen_) {
      a.mainSelector = kDoorClose;
      if (a.IsMainAnimationDone(kDoorClose)) {
        closeRequested_ = 0;
        doorOpen_ = 0;
        a.mainSelector = kDoorClosed;
      }
    } else {
      a.mainSelector = doorOpen_ ? kDoorOpened : kDoorClosed;
    }
  }
  CAI::UpdateAnimation();
}

void AI_Helicopter::HandleBrokenLink(ObjectHandle handle) {
  if (handle && handle == Gunner()) {
    // Gunner() gave a handle that is not null, so the index is known to be valid. Slot and index
    // are both cleared, and the gunner getters then return the last cached values.
    objects_[gunnerIndex_] = 0;
    gunnerIndex_ = -1;
  }
  CAI::HandleBrokenLink(handle);
}

void AI_Helicopter::ReadAttributes() {
  // The template supplies the speed first, so that the object's own FlySpeed property, read after
  // it, can replace it.
  if (const AIAttributeTemplate* t = KindTemplate()) flySpeed_ = t->flySpeed;
  ReadNumberProp("FlySpeed", &flySpeed_);
  deathMessage_.ReadProp("DeathMessage", 4096);
  death0_.ReadProp("Death0_3rdMessage", 4096);
  death1_.ReadProp("Death1_3rdMessage", 4096);
  death2_.ReadProp("Death2_3rdMessage", 4096);
  GenericProp p;
  // Holds a delay in seconds for now; HandleDamage turns it into a time when the hit points run
  // out.
  if (IKRServer* s = S(); s && s->GetPropGeneric("DeathDelay", &p) == KR_OK) deathTime_ = p.realVal;
  CAI::ReadAttributes();
}

void AI_Helicopter::InitialUpdate() {
  CAI::InitialUpdate();
  IKRServer* s = S();
  if (!s) return;
  const ObjectHandle self = GetHandle();
  // Brings the cached flags into line with the engine object: if gravity is off there, it is
  // dropped here too.
  if (!(s->GetObjectFlags(self) & FLAG_GRAVITY)) objectFlags_ &= ~static_cast<uint32_t>(FLAG_GRAVITY);
  // The staged death is the helicopter's own; the destructible never destroys it.
  Destructible().SetNeverDestroy(true);
  // The surface bits are added to the flags already set, which are kept.
  s->SetObjectUserFlags(self, s->GetObjectUserFlags(self) | SurfaceToUserFlags(20));
}

// Messages that have run are empty by now and are saved that way, so they do not run again after a
// load. deathTime_ may be a delay or a point in time; dying_, stored with it, tells which.
template <class V, class Rec>
void AI_Helicopter::SaveFields(V& v, Rec& self) {
  v.f32(self.movementSpeed_);
  v.f32(self.flySpeed_);
  v.rot(self.lightRotation_);
  v.vec(self.lightPosition_);
  v.floatCount(self.lightIndex_, -1);
  v.rot(self.gunnerRotation_);
  v.vec(self.gunnerPosition_);
  v.floatCount(self.gunnerIndex_, -1);
  v.u8(self.openRequested_);
  v.u8(self.closeRequested_);
  v.u8(self.doorOpen_);
  for (auto& reserved : self.reserved_) v.u8(reserved);
  v.f32(self.deathTime_);
  v.str(self.deathMessage_);
  v.str(self.death2_);
  v.str(self.death1_);
  v.str(self.death0_);
  v.flag(self.dying_);
}

// The base record, the current state and the helicopter's own fields follow one another, and Load
// reads them in the same order.
void AI_Helicopter::Save(IKRMessage* msg) {
  if (!msg) return;
  CAI::Save(msg);
  SaveState(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

bool AI_Helicopter::Load(IKRMessage* msg) {
  if (!msg || !CAI::Load(msg)) return false;
  if (!LoadState(msg, "helicopter AI")) return false;
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  if (r.PastEnd()) return RefuseLoad("helicopter AI", "record ends early");
  // The indices come from the save and are used on fixed lists, so a value out of range becomes
  // -1, meaning none. The getters compare with the actual object count later.
  if (lightIndex_ < -1 || lightIndex_ >= kMaxListed) lightIndex_ = -1;
  if (gunnerIndex_ < -1 || gunnerIndex_ >= kMaxListed) gunnerIndex_ = -1;
  return true;
}
