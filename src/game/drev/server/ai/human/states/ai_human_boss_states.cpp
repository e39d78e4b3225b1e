// ScotBox and IngeSing, the two boss fights.
#include "drev/server/ai/human/states/ai_human_boss_states.h"

#include <cmath>
#include <cstdio>

#include "drev/server/ai/human/ai_human.h"
#include "drev/server/ai/human/states/ai_human_state_support.h"
#include "drev/server/ai/human/ai_human_strategy.h"
#include "drev/server/ai/ai_nodes.h"
#include "drev/server/ai/ai_target.h"
#include "drev/server/ai/ai_world.h"
#include "drev/server/animation/animation_driver.h"
#include "drev/server/character_mgr.h"
#include "drev/server/command_mgr.h"
#include "drev/shared/game_messages.h"
#include "drev/shared/game_random.h"
#include "drev/server/game_server_shell.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_managers.h"
#include "drev/server/server_player.h"
#include "drev/server/server_utilities.h"
#include "drev/server/objects/spawners.h"
#include "drev/shared/surface_mgr.h"
#include "drev/server/weapons/weapon.h"
#include "drev/shared/weapon_mgr.h"

namespace {

constexpr int32_t kDamageElectrocute = 6;
constexpr int32_t kDamageExplode = 7;
constexpr int32_t kDamageDecayPowder = 31;
constexpr int32_t kSoundIngeSing = 15;
constexpr uint32_t kVisibleFlag = 0x1;
// Both ranges are stored squared because TargetDistanceSquared returns the squared length, so no
// square root is needed. A target 100 units away gives 10000, which is inside the punch range but
// outside the close one.
constexpr float kPunchRange2 = 22500.0f;  // 150 units
constexpr float kCloseRange2 = 5625.0f;   // 75 units
constexpr float kRepathSeconds = 1.0f;
constexpr float kAttackSeconds = 3.0f;
constexpr float kGrenadeFlight = 0.75f;
// Only ScotBox sends its meter message again on this interval; IngeSing sends it once per
// constructed state.
constexpr float kMeterResend = 2.0f;
constexpr float kWaveSeconds = 2.0f;
constexpr float kSingSeconds = 10.0f;
// Radius of the sphere around a teleporter that must hold no character before WaveStep sends a
// henchman there.
constexpr float kTeleporterClear = 48.0f;
// Bound on the random draws in one wave. Draws may repeat, so a free teleporter can be missed, and
// the wave then waits for the next interval.
constexpr int kTeleporterTries = 64;
constexpr const char* kPowerNode = "powernode";

bool Finite(float v) { return std::isfinite(v); }

// Game message 217 to the player's client.
void ShakeScreen(ObjectHandle player, const KRVector& amount) {
  IKRServer* s = g_pKRServer;
  // A zero handle, an unknown player or a player without a client ends the call with nothing sent.
  IServerPlayer* p = player ? PlayerOfHandle(player) : nullptr;
  if (!s || !p || !p->client) return;
  if (IKRMessage* msg = s->StartMessage(p->client, MID_SCREEN_SHAKE)) {
    WriteScreenShake(msg, amount);
    s->EndMessage(msg);
  }
}

ObjectHandle FirstPlayerHandle() {
  CCharacterMgr* characters = CCharacterMgr::Instance();
  IServerPlayer* p = characters ? characters->GetFirstPlayer() : nullptr;
  BaseClass* object = p ? p->PlayerObject() : nullptr;
  return object ? object->GetHandle() : 0;
}

// True when an object of class CCharacter or derived from it touches the sphere. The caller uses
// it to keep a henchman from arriving on top of somebody.
bool AnyCharacterNear(const KRVector& at, float radius) {
  IKRServer* s = g_pKRServer;
  if (!s) return false;
  KRVector centre = at;
  ObjectList* list = s->FindObjectsTouchingSphere(&centre, radius);
  if (!list) return false;
  bool found = false;
  // Stops at the first match, since only presence matters.
  for (ObjectLink* link = list->first; link && !found; link = link->next) {
    found = link->handle && IsKindOf(link->handle, "CCharacter");
  }
  // The server owns the list, so it goes back on the found path as well as the empty one.
  s->RelinquishList(list);
  return found;
}

}  // namespace

// ---- What both bosses share ----

void CAIHumanStateBoss::FireListedWeapon(int index) {
  // The index is a place in the AI's weapon list. A missing weapon or target means no shot, so an
  // animation key that arrives late does nothing.
  CWeapon* weapon = human_ ? human_->ListedWeapon(index) : nullptr;
  if (!weapon || !human_->HasTarget()) return;
  WeaponFireInfo info;
  info.firedFrom = human_->GetHandle();
  // The target is only named here. The shot itself starts at the boss's position and runs along
  // its forward vector, so the attack phases must keep the boss facing the target.
  info.testObject = human_->GetTarget()->object;
  info.firePosition = human_->Position();
  info.flashPosition = human_->Position();
  info.direction = human_->Forward();
  weapon->Fire(info, true);
}

// Clears just the visible bit and leaves the other object flags as they were. The weapon stays in
// the list, so FireListedWeapon can still fire it.
void CAIHumanStateBoss::HideWeaponModel(int index) {
  IKRServer* s = g_pKRServer;
  CWeapon* weapon = human_ ? human_->ListedWeapon(index) : nullptr;
  const ObjectHandle model = weapon ? weapon->GetModelObject() : 0;
  if (s && model) s->SetObjectFlags(model, s->GetObjectFlags(model) & ~kVisibleFlag);
}

void CAIHumanStateBoss::PlayHitSound() {
  CServerSoundMgr* sounds = CServerSoundMgr::Instance();
  if (!sounds || !human_) return;
  const char* file = GetRandom(0, 1) ? "chars\\snd\\scothit2.wav" : "chars\\snd\\scothit.wav";
  sounds->PlaySoundFromPos(human_->Position(), file, 2000.0f, 0, 0, 100);
}

// The caller must have checked HasTarget, because the target is dereferenced here. The distance
// runs to the last known position, while ChaseStep plans towards the target's live position.
float CAIHumanStateBoss::TargetDistanceSquared() const {
  const KRVector d = human_->GetTarget()->lastKnownPosition - human_->Position();
  return VectorDot(d, d);
}

// Walks one frame towards the target. False means that no path could be set, and the boss then
// picks another attack; a missing server or target returns true because there is nothing to give
// up on.
bool CAIHumanStateBoss::ChaseStep(float* repathTimer) {
  IKRServer* s = g_pKRServer;
  CAIHumanStrategyFollowPath* path = FollowPath();
  if (!s || !human_->HasTarget()) return true;
  KRVector at;
  s->GetObjectPos(human_->GetTarget()->object, &at);
  // The first chase, or one after the path was lost, plans at once instead of waiting for the
  // timer.
  if (path->state == CAIHumanStrategyFollowPath::kNoPath && !path->SetPathToPoint(at)) return false;
  *repathTimer += StateFrameTime();
  // The target moves, so the path is planned anew once it is walked or has grown older than a
  // second. With the timer at 0.95 and a frame of 0.1 the sum is 1.05, so the timer returns to 0
  // and a new path is set.
  if (path->IsDone() || *repathTimer > kRepathSeconds) {
    *repathTimer = 0;
    if (!path->SetPathToPoint(at)) return false;
  }
  if (path->IsFollowing()) path->Update();
  return true;
}

// Checks a restored animation against the ones the state can choose. The empty property passes
// too, because Construct leaves it so until the first attack.
bool CAIHumanStateBoss::PropIsOneOf(const CAnimationProp& prop, const int* ids, int count) {
  if (prop == CAnimationProp{}) return true;
  for (int i = 0; i < count; ++i) {
    if (prop == HumanAnimProps[ids[i]]) return true;
  }
  return false;
}

// ---- ScotBox ----

void CAIHumanStateScotBox::Construct() {
  CAIHumanState::Construct();
  ApplyKind(kHumanStateScotBox);
  phase_ = kStance;
  repathTimer_ = 0;
  // Starts full, so the first grenade or slam comes only after three seconds spent out of punching
  // range.
  attackTimer_ = kAttackSeconds;
  punch_ = CAnimationProp{};
  damage_ = 0;
  defeat_.Clear();
  meter_ = 0;
  // Differs from kMeterShown, which makes the first Update send the meter.
  meterShown_ = 255;
  meterTime_ = 0;
  // Both strategies are taken here because Init, Update, Save and Load use them without a null
  // check.
  TakeStrategy<CAIHumanStrategyFollowPath>(kSlotFollowPath);
  TakeStrategy<CAIHumanStrategyGrenadeThrow>(kSlotGrenade);
}

void CAIHumanStateScotBox::Destruct() {
  defeat_.Clear();
  if (meter_) {
    // The link is undone before the object is removed, and this whole block comes before the base
    // teardown because it still needs human_.
    UnlinkFrom(human_, meter_);
    if (IKRServer* s = g_pKRServer) s->RemoveObject(meter_);
    meter_ = 0;
  }
  CAIHumanState::Destruct();
}

bool CAIHumanStateScotBox::Init(CAI* ai) {
  if (!CAIHumanState::Init(ai)) return false;
  // Needs the path strategy taken in Construct, and the base Init must have accepted the AI first.
  FollowPath()->SetMovement(kMovementRun);
  HideWeaponModel(0);
  HideWeaponModel(2);
  // The fight ends by the meter, never by hit points: the boss's destructible never destroys
  // it (as the helicopter's does not).
  human_->Destructible().SetNeverDestroy(true);
  human_->SetHitTwitch(false);
  human_->Destructible().SetCantDamageTypes(DamageTypeToFlag(kDamageExplode) | DamageTypeToFlag(kDamageDecayPowder));
  return true;
}

// The base sees every property first. DEFEAT holds a command text that Update runs once the boss
// is beaten.
void CAIHumanStateScotBox::HandleNameValuePair(const char* name, const char* value) {
  CAIHumanState::HandleNameValuePair(name, value);
  if (name && value && SameWord(name, "DEFEAT")) defeat_.Set(value);
}

// The damage record is ignored: each call adds a fixed step, so the number of hits decides the
// fight and not their strength. At difficulty 3 a hit adds 0.1 against 0.3 at difficulty 0, so
// about three times as many hits are needed. Without a shell the step is that of difficulty 1.
void CAIHumanStateScotBox::HandleDamage(const DamageRecord&) {
  CGameServerShell* shell = GetGameServerShell();
  switch (shell ? shell->Difficulty() : 1) {
    case 0: damage_ += 0.3f; break;
    case 1: damage_ += 0.2f; break;
    case 2: damage_ += 0.15f; break;
    case 3: damage_ += 0.1f; break;
    default: damage_ += 0.2f; break;
  }
}

void CAIHumanStateScotBox::HandleBrokenLink(ObjectHandle handle) {
  CAIHumanState::HandleBrokenLink(handle);
  // Forgetting the lost meter lets Update create a new one, unless the boss is already defeated.
  if (handle && handle == meter_) meter_ = 0;
}

// The blows land on keys inside the animations, not when the phase starts. PUNCH fires weapon 0
// and SLAM fires weapon 2.
void CAIHumanStateScotBox::HandleModelString(const ArgList* args) {
  CAIHumanState::HandleModelString(args);
  if (!human_ || !human_->HasTarget()) return;
  if (ModelKeyIs(args, "PUNCH")) {
    FireListedWeapon(0);
  } else if (ModelKeyIs(args, "SLAM")) {
    // A target in the air (jumping) is not reached by the slam.
    const ObjectHandle target = human_->GetTarget()->object;
    CCharacter* c = CharacterOfHandle(target);
    if (c && c->OnGround()) {
      FireListedWeapon(2);
      ShakeScreen(target, KRVector{5, 5, 5});
    }
    // The sound belongs to the slam itself, so it plays even when the target was in the air and
    // took no shot.
    PlayHitSound();
  }
}

int32_t CAIHumanStateScotBox::StrengthPercent() const {
  const auto percent = static_cast<int32_t>((1.0f - damage_ / kDefeatDamage) * 100.0f);
  return percent < 2 ? 1 : percent;
}

// The format must take exactly one integer.
void CAIHumanStateScotBox::SendMeterText(const char* format, int32_t value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  SendTriggerMsgToObject(human_, meter_, text);
}

void CAIHumanStateScotBox::StartPunch() {
  // The draw of 0 to 3 relies on the four punch indices being consecutive. It is made once on
  // entry, so UpdateAnimation sets the same punch on every frame of the phase.
  punch_ = HumanAnimProps[kHumanPunch1 + GetRandom(0, 3)];
  phase_ = kPunch;
}

void CAIHumanStateScotBox::Update() {
  IKRServer* s = g_pKRServer;
  if (!human_ || !s) return;
  const float now = StateNow();
  if (meterShown_ != kMeterShown || now - meterTime_ >= kMeterResend) {
    human_->SendMeter(kMeterShown);
    meterShown_ = kMeterShown;
    meterTime_ = now;
  }
  // (Once defeated the meter has been hidden and removed; it is not made again.)
  if (!meter_ && phase_ != kDefeated) {
    // If the class or the object cannot be had, meter_ stays 0 and the next Update tries again.
    if (const ServerClassRecord* cls = s->GetClass("DisplayMeter")) {
      ObjectCreateStruct ocs;
      ocs.pos = human_->Position();
      std::snprintf(ocs.name, sizeof ocs.name, "%s", "scot-dm");
      if (BaseClass* object = s->CreateObject(cls, &ocs)) {
        meter_ = object->GetHandle();
        char text[64];
        // The new meter starts at the present strength, which matters when it replaces one lost in
        // mid-fight.
        std::snprintf(text, sizeof text, "set %d;show", StrengthPercent());
        AISendTexts(human_, meter_, text);
        LinkTo(human_, meter_);
      }
    }
  }
  // Skipped after defeat, so a missing weapon or a dead target cannot turn a defeat into a
  // victory.
  if (phase_ != kDefeated) {
    if (!human_->ListedWeapon(0) || !human_->ListedWeapon(1) || !human_->ListedWeapon(2)) {
      StateConsole("SCOT-BOX state needs proper weapons (Grenade, Scot Punch, and Scot Slam)");
      phase_ = kVictory;
    } else {
      HideWeaponModel(0);
      HideWeaponModel(1);
    }
    if (human_->HasTarget()) {
      CCharacter* c = CharacterOfHandle(human_->GetTarget()->object);
      if (c && c->IsDeadFlag()) phase_ = kVictory;
    } else {
      // Without a target the boss takes the first player. If that fails too there is nobody to
      // fight, and the state goes to its victory pose.
      human_->SetTarget(FirstPlayerHandle());
      if (!human_->HasTarget()) {
        StateConsole("SCOT-BOX needs target (badly)");
        phase_ = kVictory;
      }
    }
  }
  CAnimationDriver* driver = human_->GetAnimationDriver();
  // Read once before the switch. A punch, taunt or slam chosen in this Update is locked by the
  // UpdateAnimation that follows, and a later Update ends the phase when the lock is gone.
  const bool locked = driver && driver->IsLocked();
  const bool target = human_->HasTarget();
  switch (phase_) {
    case kDefeated:
      if (defeat_.HasText()) {
        if (CCommandMgr* commands = CCommandMgr::Instance()) commands->ProcessCmd(defeat_.Text());
      }
      // Clearing the text makes the command run once, though this case is reached on every Update
      // after defeat.
      defeat_.Clear();
      break;
    case kStance:
      if (!target) break;
      human_->FaceTarget();
      // A target in reach is punched at once, and the attack timer stands still. It runs down only
      // while the target is farther away, and then an even draw picks grenade or slam.
      if (TargetDistanceSquared() < kPunchRange2) {
        StartPunch();
        break;
      }
      attackTimer_ -= StateFrameTime();
      if (attackTimer_ < 0) {
        attackTimer_ = kAttackSeconds;
        if (GetRandomFloat(0.0f, 1.0f) < 0.5f) {
          Grenade()->Throw(kGrenadeFlight);
          phase_ = kGrenade;
        } else {
          phase_ = kSlam;
        }
      }
      break;
    case kPunch:
      if (target) human_->FaceTarget();
      if (!locked) phase_ = kStance;
      break;
    case kTaunt:
      if (!locked) phase_ = kStance;
      break;
    case kChase:
      if (!target) break;
      // The chance is drawn per Update, so it depends on the update rate: at 60 a second a taunt
      // comes about every 17 seconds of chasing.
      if (GetRandomFloat(0.0f, 1.0f) < 0.001f) {
        phase_ = kTaunt;
      } else if (TargetDistanceSquared() < kCloseRange2) {
        StartPunch();
      } else if (!ChaseStep(&repathTimer_)) {
        // With no way to walk to the target, the boss throws instead of standing still.
        Grenade()->Throw(kGrenadeFlight);
        phase_ = kGrenade;
      }
      break;
    case kSlam:
      if (target) human_->FaceTarget();
      if (!locked) {
        attackTimer_ = kAttackSeconds;
        phase_ = kChase;
      }
      break;
    case kGrenade:
      // Throw left the strategy winding up, so this holds until it reports finished; the chase
      // then begins.
      if (Grenade()->IsThrowing()) {
        Grenade()->Update();
      } else {
        phase_ = kChase;
      }
      break;
    default:
      break;
  }
  // Tested after the switch, so defeat overrides whatever phase was just chosen, and the defeat
  // command runs on the next Update. A locked animation is allowed to finish first.
  if (!locked && damage_ > kDefeatDamage) {
    // Pulled back to the limit, so the test above fails on later updates unless more damage comes
    // in.
    damage_ = kDefeatDamage;
    phase_ = kDefeated;
    if (meter_) AISendTexts(human_, meter_, "set 0;hide");
  } else if (meter_ && phase_ != kDefeated) {
    SendMeterText("set %d", StrengthPercent());
  }
}

void CAIHumanStateScotBox::UpdateAnimation() {
  PoseCheck();
  if (!human_) return;
  SetProp(kHumanStand);
  CAnimationDriver* driver = human_->GetAnimationDriver();
  // Taunt, punch and slam take the lock because Update leaves those phases as soon as it finds the
  // driver unlocked; without it they would end on the next Update.
  auto lock = [&] {
    if (driver) driver->Lock();
  };
  switch (phase_) {
    case kVictory: SetProp(kHumanUp); SetProp(kHumanVictory); break;
    case kDefeated: SetProp(kHumanUp); SetProp(kHumanDefeat); break;
    case kTaunt: SetProp(kHumanUp); SetProp(kHumanTaunting); lock(); break;
    case kStance: SetProp(kHumanUp); SetProp(kHumanBox); break;
    case kPunch: SetProp(kHumanUp); human_->SetAnimPropValue(punch_); lock(); break;
    case kChase: FollowPath()->UpdateAnimation(); break;
    case kSlam: SetProp(kHumanUp); SetProp(kHumanSlam); lock(); break;
    case kGrenade:
      if (Grenade()->IsThrowing()) Grenade()->UpdateAnimation();
      break;
    default: break;
  }
}

// Save and Load walk this one list, so its order is the layout of the record. The meter's shown
// value and time are left out, and a restored boss sends its meter again.
template <class V, class Rec>
void CAIHumanStateScotBox::SaveFields(V& v, Rec& self) {
  v.i32(self.phase_);
  v.f32(self.repathTimer_);
  v.f32(self.attackTimer_);
  v.f32(self.damage_);
  v.obj(self.meter_);
  v.str(self.defeat_);
}

void CAIHumanStateScotBox::Save(IKRMessage* msg) {
  // Load reads these parts in the same order: base state, path, grenade, punch, then the plain
  // fields.
  CAIHumanState::Save(msg);
  FollowPath()->Save(msg);
  Grenade()->Save(msg);
  punch_.Save(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

bool CAIHumanStateScotBox::Load(IKRMessage* msg) {
  if (!CAIHumanState::Load(msg)) return false;
  if (!FollowPath()->Load(msg) || !Grenade()->Load(msg)) return RefuseStateRestore(this, "its strategies' records");
  punch_.Load(msg);
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  if (StateRecordEnded(this, r)) return false;
  static constexpr int kPunches[] = {kHumanPunch1, kHumanPunch2, kHumanPunch3, kHumanPunch4};
  // The range test relies on kVictory being the first phase and kGrenade the last.
  if (phase_ < kVictory || phase_ > kGrenade) return RefuseStateRestore(this, "a phase outside 0..7");
  // (Above 5 while a locked animation still plays: the defeat waits for its end.)
  if (!Finite(damage_) || damage_ < 0) return RefuseStateRestore(this, "damage that is no number or below 0");
  // A timer that is not a number would fail every comparison, so the stance would never reach its
  // next attack.
  if (!Finite(repathTimer_) || !Finite(attackTimer_)) return RefuseStateRestore(this, "a timer that is no number");
  if (!PropIsOneOf(punch_, kPunches, 4)) return RefuseStateRestore(this, "a punch that is none of Punch1..4");
  // Links are not part of a save: the restored state asks for its own again.
  LinkTo(human_, meter_);
  return true;
}

// ---- IngeSing ----

float& CAIHumanStateIngeSing::WaveTimer() {
  // One timer serves all instances. Construct does not reset it and SaveFields does not store it,
  // so a new or restored fight carries on from the value it holds.
  static float timer = 0;
  return timer;
}

void CAIHumanStateIngeSing::Construct() {
  CAIHumanState::Construct();
  ApplyKind(kHumanStateIngeSing);
  phase_ = kHunt;
  strike_ = CAnimationProp{};
  singing_ = false;
  singTimer_ = 0;
  repathTimer_ = 0;
  atSwitch_ = false;
  // The power counts as on until a POWEROFF command arrives.
  power_ = true;
  // Shown on the first update of every fight (a restored one too).
  meterShown_ = 255;
  teleporters_ = Listed{};
  explosions_ = Listed{};
  henchmen_ = Listed{};
  // The sent count is also the index of the next henchman to send. Active is at most sent, and
  // sent at most the list's length; Load refuses a record that breaks this.
  henchmenActive_ = 0;
  henchmenSent_ = 0;
  TakeStrategy<CAIHumanStrategyFollowPath>(kSlotFollowPath);
}

void CAIHumanStateIngeSing::Destruct() {
  // The lists are unlinked before the base teardown because UnlinkFrom needs human_.
  DropList(&henchmen_);
  DropList(&teleporters_);
  DropList(&explosions_);
  CAIHumanState::Destruct();
}

bool CAIHumanStateIngeSing::Init(CAI* ai) {
  if (!CAIHumanState::Init(ai)) return false;
  HideWeaponModel(0);
  // The complement blocks every damage type except electrocution, so other hits cannot hurt this
  // boss.
  human_->Destructible().SetCantDamageTypes(~DamageTypeToFlag(kDamageElectrocute));
  human_->SetHitTwitch(false);
  if (IKRServer* s = g_pKRServer) {
    const ObjectHandle self = human_->GetHandle();
    // Adds the surface's bits to the user flags already set instead of replacing them.
    s->SetObjectUserFlags(self, s->GetObjectUserFlags(self) | SurfaceToUserFlags(20));
  }
  return true;
}

void CAIHumanStateIngeSing::DropList(Listed* list) {
  // The second bound protects the array when a broken record left a count that Load had not
  // checked yet. The count itself is kept, so a caller that refills the list resets it.
  for (uint32_t i = 0; i < list->count && i < kMaxListed; ++i) {
    UnlinkFrom(human_, list->entries[i]);
    list->entries[i] = 0;
  }
}

void CAIHumanStateIngeSing::ReadList(Listed* list, const char* prefix) {
  // Giving the same property again replaces the list, so the old links must go first.
  DropList(list);
  list->count = 0;
  for (int i = 0; i < kMaxListed; ++i) {
    char name[160];
    // The property value is a name prefix followed by a two-digit number: "guard" looks for
    // guard00, guard01 and so on. The first name not found ends the list, so a gap in the
    // numbering hides the objects after it.
    std::snprintf(name, sizeof name, "%s%2.2d", prefix, i);
    ObjectHandle h = 0;
    if (FindObjectByName(name, &h, false) != 0 || !h) break;
    list->entries[list->count++] = h;
    LinkTo(human_, h);
  }
}

void CAIHumanStateIngeSing::HandleNameValuePair(const char* name, const char* value) {
  CAIHumanState::HandleNameValuePair(name, value);
  if (!name || !value || !human_) return;
  if (SameWord(name, "HENCHMEN")) {
    ReadList(&henchmen_, value);
  } else if (SameWord(name, "TELEPORTERS")) {
    ReadList(&teleporters_, value);
  } else if (SameWord(name, "EXPLOSIONS")) {
    ReadList(&explosions_, value);
  }
}

// True means the command was taken. Only the flag changes here: HuntStep reacts to lost power, and
// PowerRunStep to its return.
bool CAIHumanStateIngeSing::HandleCommand(const char* const* args, int32_t count) {
  if (!args || count <= 0 || !args[0]) return false;
  if (SameWord(args[0], "POWERON")) {
    power_ = true;
    return true;
  }
  if (SameWord(args[0], "POWEROFF")) {
    power_ = false;
    return true;
  }
  return false;
}

void CAIHumanStateIngeSing::HandleBrokenLink(ObjectHandle handle) {
  CAIHumanState::HandleBrokenLink(handle);
  if (!handle) return;
  for (uint32_t i = 0; i < henchmen_.count; ++i) {
    if (henchmen_.entries[i] != handle) continue;
    // The entry is zeroed, not removed, because the sent count indexes this list and shifting it
    // would skip somebody.
    henchmen_.entries[i] = 0;
    // Only a henchman sent in held one of the active places.
    if (i < henchmenSent_ && henchmenActive_ > 0) --henchmenActive_;
    return;
  }
  for (Listed* list : {&teleporters_, &explosions_}) {
    for (uint32_t i = 0; i < list->count; ++i) {
      if (list->entries[i] == handle) {
        list->entries[i] = 0;
        return;
      }
    }
  }
}

void CAIHumanStateIngeSing::HandleModelString(const ArgList* args) {
  CAIHumanState::HandleModelString(args);
  if (!human_) return;
  if (ModelKeyIs(args, "SWING")) {
    FireListedWeapon(0);
  } else if (ModelKeyIs(args, "FOOTSTEP_KEY")) {
    // The shake goes to the first player, whoever the current target is.
    ShakeScreen(FirstPlayerHandle(), KRVector{1, 1, 1});
    PlayHitSound();
  }
}

void CAIHumanStateIngeSing::TellSentHenchmen(const char* text) {
  // Henchmen still waiting for their wave are left alone; they get their orders when WaveStep
  // sends them.
  for (uint32_t i = 0; i < henchmenSent_ && i < henchmen_.count; ++i) {
    if (henchmen_.entries[i]) AISendTexts(human_, henchmen_.entries[i], text);
  }
}

// True says that the node exists, not that a path to it was found.
bool CAIHumanStateIngeSing::PlanPowerRun() {
  CAINodeMgr* nodes = CAINodeMgr::Instance();
  const CAINode* node = nodes ? nodes->FindNodeByName(kPowerNode) : nullptr;
  if (!node) return false;
  FollowPath()->SetPathToNode(node);
  return true;
}

void CAIHumanStateIngeSing::WaveStep() {
  float& timer = WaveTimer();
  // With all places taken the timer stands still, and it goes on when HandleBrokenLink frees one.
  if (henchmenActive_ >= kMaxActiveHenchmen) return;
  timer += StateFrameTime();
  if (timer < kWaveSeconds) return;
  if (henchmenSent_ >= henchmen_.count) {
    timer = 0;
    return;
  }
  IKRServer* s = g_pKRServer;
  ObjectHandle teleporter = 0;
  // An emptied entry or an occupied teleporter uses up a try, so the loop ends even when none is
  // usable.
  for (int i = 0; i < kTeleporterTries && !teleporter && teleporters_.count > 0 && s; ++i) {
    const ObjectHandle t = teleporters_.entries[GetRandom(0, static_cast<int>(teleporters_.count) - 1)];
    if (!t) continue;
    KRVector at;
    s->GetObjectPos(t, &at);
    if (!AnyCharacterNear(at, kTeleporterClear)) teleporter = t;
  }
  // Reset even when no teleporter was free, so the next search comes a full interval later and not
  // on the next frame.
  timer = 0;
  if (!teleporter) return;
  const ObjectHandle henchman = henchmen_.entries[henchmenSent_];
  // Counted before the check below, so a henchman who is gone does not hold up those after him.
  ++henchmenSent_;
  // A henchman gone before its turn is passed over without taking a place.
  if (!henchman) return;
  const char* self = StateObjectName(human_->GetHandle());
  const char* who = StateObjectName(henchman);
  const char* where = StateObjectName(teleporter);
  char text[1024];
  // A henchman arriving during the song faces the boss and loops the same animation as the others;
  // at other times he goes on to attack.
  if (singing_) {
    std::snprintf(text, sizeof text,
                  "TARGETPLAYER;FACEOBJECT (%s);delay .1 (msg %s (TELEPORT %s));ANIMATE ANIM=LongFall LOOP=FALSE "
                  "INTERRUPT=FALSE NEXT=TARGETPLAYER NEXT=(ANIMATE ANIM=StPn LOOP=TRUE INTERRUPT=FALSE)",
                  self, who, where);
  } else {
    std::snprintf(text, sizeof text,
                  "FACEOBJECT PLAYER;delay .1 (msg %s (TELEPORT %s));ANIMATE ANIM=LongFall LOOP=FALSE "
                  "INTERRUPT=FALSE NEXT=TARGETPLAYER NEXT=ATTACK",
                  who, where);
  }
  AISendTexts(human_, henchman, text);
  ++henchmenActive_;
}

void CAIHumanStateIngeSing::PowerRunStep() {
  // Restored power ends the run at any point, and atSwitch_ is cleared so that the next run walks
  // to the switch again.
  if (power_) {
    atSwitch_ = false;
    phase_ = kHunt;
    return;
  }
  CAIHumanStrategyFollowPath* path = FollowPath();
  if (!atSwitch_) {
    path->Update();
    if (path->IsDone()) atSwitch_ = true;
    return;
  }
  CAINodeMgr* nodes = CAINodeMgr::Instance();
  const CAINode* node = nodes ? nodes->FindNodeByName(kPowerNode) : nullptr;
  if (!node) return;
  human_->FaceDirection(node->forward);
  CAnimationDriver* driver = human_->GetAnimationDriver();
  // UpdateAnimation locks the button press, so the object is activated only when the press has
  // played out. That does not end the phase: the press repeats until a POWERON command sets
  // power_.
  if (driver && driver->IsLocked()) return;
  ObjectHandle use = 0;
  if (node->useObject.HasText() && FindObjectByName(node->useObject.Text(), &use, false) == 0 && use) {
    ActivateObject(human_, use);
  }
}

// The order decides what wins: a rare random song, then the run for lost power, then a strike at
// close range, and last the chase.
void CAIHumanStateIngeSing::HuntStep() {
  if (GetRandomFloat(0.0f, 1.0f) < 0.001f) {
    phase_ = kSing;
    return;
  }
  if (!power_) {
    if (!PlanPowerRun()) return;
    phase_ = kPowerRun;
    // The walk to the switch is under way; the chase below would plan over it.
    return;
  }
  if (!human_->HasTarget()) return;
  if (TargetDistanceSquared() < kCloseRange2) {
    strike_ = HumanAnimProps[GetRandom(0, 1) ? kHumanSword2 : kHumanSword1];
    phase_ = kStrike;
    return;
  }
  // A target that cannot be reached on foot is answered with the song.
  if (!ChaseStep(&repathTimer_)) phase_ = kSing;
}

void CAIHumanStateIngeSing::SingStep() {
  // The first Update of the phase only starts the sound and gives the henchmen their pose; the
  // timing begins with the next one.
  if (!singing_) {
    human_->PlayAISound(kSoundIngeSing);
    char text[300];
    std::snprintf(text, sizeof text, "FACEOBJECT (%s);ANIMATE ANIM=StPn LOOP=TRUE INTERRUPT=FALSE",
                  StateObjectName(human_->GetHandle()));
    TellSentHenchmen(text);
    singing_ = true;
    return;
  }
  singTimer_ += StateFrameTime();
  // The explosions wait for the sound to end, so they go off once after each rendition.
  if (human_->DialogueSound()) return;
  for (uint32_t i = 0; i < explosions_.count; ++i) {
    if (explosions_.entries[i]) SendTriggerMsgToObject(human_, explosions_.entries[i], "ON");
  }
  // With a sound of 4 seconds the checks fall at about 4, 8 and 12: it is sung again twice, and
  // the third check passes the limit of 10. Lost power ends the singing after the current
  // rendition.
  if (power_ && singTimer_ < kSingSeconds) {
    human_->PlayAISound(kSoundIngeSing);
    return;
  }
  if (!PlanPowerRun()) return;
  TellSentHenchmen("TARGETPLAYER;ATTACK");
  singing_ = false;
  singTimer_ = 0;
  // If the power is off, HuntStep turns this into the power run on the next Update.
  phase_ = kHunt;
}

void CAIHumanStateIngeSing::Update() {
  if (!human_) return;
  if (meterShown_ != kMeterShown) {
    human_->SendMeter(kMeterShown);
    meterShown_ = kMeterShown;
  }
  // This only reports the missing setup; the steps below cope with empty lists and a missing
  // target.
  if (!human_->HasTarget() || !henchmen_.count || !teleporters_.count || !explosions_.count) {
    StateConsole("INGE-SING needs target, HENCHMEN= and TELEPORTERS= and EXPLOSIONS=");
  }
  WaveStep();
  switch (phase_) {
    case kPowerRun: PowerRunStep(); break;
    case kHunt: HuntStep(); break;
    case kSing: SingStep(); break;
    case kStrike: {
      // The swing is fired along the forward vector, so the boss keeps turning to the target until
      // the lock falls.
      if (human_->HasTarget()) human_->FaceTarget();
      CAnimationDriver* driver = human_->GetAnimationDriver();
      if (!(driver && driver->IsLocked())) phase_ = kHunt;
      break;
    }
    default: break;
  }
}

void CAIHumanStateIngeSing::UpdateAnimation() {
  PoseCheck();
  if (!human_) return;
  SetProp(kHumanStand);
  SetProp(kHumanUp);
  CAnimationDriver* driver = human_->GetAnimationDriver();
  auto lock = [&](bool on) {
    if (!driver) return;
    if (on) {
      driver->Lock();
    } else {
      driver->Unlock();
    }
  };
  switch (phase_) {
    case kPowerRun:
      if (atSwitch_) {
        SetProp(kHumanLower);
        SetProp(kHumanPushButton);
        lock(true);
      } else {
        FollowPath()->UpdateAnimation();
        lock(false);
      }
      break;
    // Unlocking here also frees a button press that was cut short when the power came back.
    case kHunt: SetProp(kHumanWalk); lock(false); break;
    case kSing: SetProp(kHumanSing); lock(false); break;
    case kStrike: human_->SetAnimPropValue(strike_); lock(true); break;
    default: break;
  }
}

// As for the other boss, the order here is the record's layout. The entry arrays are written
// whole, with unused places included, so the record's shape does not depend on the counts.
template <class V, class Rec>
void CAIHumanStateIngeSing::SaveFields(V& v, Rec& self) {
  v.i32(self.phase_);
  v.flag(self.singing_);
  v.f32(self.singTimer_);
  v.f32(self.repathTimer_);
  v.flag(self.atSwitch_);
  v.flag(self.power_);
  v.u32(self.henchmen_.count);
  v.u32(self.henchmenActive_);
  v.u32(self.henchmenSent_);
  for (auto& h : self.henchmen_.entries) v.obj(h);
  for (auto* list : {&self.teleporters_, &self.explosions_}) {
    v.u32(list->count);
    for (auto& h : list->entries) v.obj(h);
  }
}

void CAIHumanStateIngeSing::Save(IKRMessage* msg) {
  CAIHumanState::Save(msg);
  FollowPath()->Save(msg);
  strike_.Save(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

bool CAIHumanStateIngeSing::Load(IKRMessage* msg) {
  if (!CAIHumanState::Load(msg)) return false;
  if (!FollowPath()->Load(msg)) return RefuseStateRestore(this, "its path's record");
  strike_.Load(msg);
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  if (StateRecordEnded(this, r)) return false;
  static constexpr int kStrikes[] = {kHumanSword1, kHumanSword2};
  if (phase_ < kPowerRun || phase_ > kStrike) return RefuseStateRestore(this, "a phase outside 0..3");
  // Checked before the counts bound any loop in this method; larger ones would run past the
  // arrays.
  if (henchmen_.count > kMaxListed || teleporters_.count > kMaxListed || explosions_.count > kMaxListed) {
    // (nothing linked yet: the lists are dropped whole)
    henchmen_.count = teleporters_.count = explosions_.count = 0;
    return RefuseStateRestore(this, "a list longer than 32");
  }
  // WaveStep takes the sent count as an index, so it must lie within the list.
  if (henchmenSent_ > henchmen_.count || henchmenActive_ > henchmenSent_) {
    return RefuseStateRestore(this, "more henchmen sent or active than listed");
  }
  if (!Finite(singTimer_) || !Finite(repathTimer_)) return RefuseStateRestore(this, "a timer that is no number");
  if (!PropIsOneOf(strike_, kStrikes, 2)) return RefuseStateRestore(this, "a strike that is neither Sword1 nor Sword2");
  // Links are not part of a save: the restored state asks for its own again.
  for (Listed* list : {&henchmen_, &teleporters_, &explosions_}) {
    for (uint32_t i = 0; i < list->count; ++i) LinkTo(human_, list->entries[i]);
  }
  return true;
}

// Each class is paired with the same kind value that its Construct passes to ApplyKind.
DREV_HUMAN_STATE_KIND(kHumanStateScotBox, CAIHumanStateScotBox);
DREV_HUMAN_STATE_KIND(kHumanStateIngeSing, CAIHumanStateIngeSing);
