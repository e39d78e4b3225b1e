// Animate, Talk, UseObject and PickupObject.
#include "drev/server/ai/human/states/ai_human_scripted_states.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drev/server/ai/human/ai_human.h"
#include "drev/server/ai/human/states/ai_human_state_support.h"
#include "drev/server/ai/human/ai_human_strategy.h"
#include "drev/server/ai/ai_movement.h"
#include "drev/server/ai/ai_nodes.h"
#include "drev/server/animation/animation_driver.h"
#include "drev/server/characters/character_sound_sets.h"
#include "drev/server/pickups/pickup_items.h"
#include "drev/server/objects/props.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"
#include "drev/server/objects/spawners.h"
#include "drev/shared/weapon_mgr.h"

namespace {

// Turns the name/value pairs of a scripted command into fields, then drives the animation, facing
// and walking of a human from them in Update. When its work is done, a state moves on by itself
// through RunNext or a queued command. The two object tasks share a base that checks a node, plans
// the path to it, links its object and holds the node; only what happens on the way and on arrival
// differs. Handles to other objects are linked to the human, so a broken link sets them to 0, and
// each Update has a branch for that.
CAnimationDriver* DriverOf(CAIHuman* ai) { return ai ? ai->GetAnimationDriver() : nullptr; }

// The two arrays run in parallel and mood_ is an index into both: SAD gives 2, and kMoodProps[2]
// is kHumanSad. The index also goes into saves, so a new order would change what a saved mood
// means. A new mood needs an entry in both arrays and a higher bound wherever 6 is written.
constexpr const char* kMoods[] = {"HAPPY", "ANGRY", "SAD", "TENSE", "AGREE", "DISAGREE"};
constexpr int kMoodProps[] = {kHumanHappy, kHumanAngry, kHumanSad, kHumanTense, kHumanAgree, kHumanDisagree};

int32_t MoodOfWord(const char* word) {
  for (int i = 0; i < 6; ++i) {
    if (SameWord(word, kMoods[i])) return i;
  }
  // Callers take -1 as no mood and leave the current one alone.
  return -1;
}

}  // namespace

// ---- Animate ----

void CAIHumanStateAnimate::Construct() {
  CAIHumanState::Construct();
  ApplyKind(kHumanStateAnimate);
  animation_.Clear();
  loop_ = 0;
  TakeStrategy<CAIHumanStrategyFlashlight>(kSlotFlashlight);
}

void CAIHumanStateAnimate::Destruct() {
  // The driver is stopped before the base Destruct, while human_ can still lead to it. Update does
  // not end a looping animation, so this is where one stops.
  if (CAnimationDriver* d = DriverOf(human_)) d->StopScriptedAnimation();
  animation_.Clear();
  CAIHumanState::Destruct();
}

bool CAIHumanStateAnimate::Init(CAI* ai) { return CAIHumanState::Init(ai); }

void CAIHumanStateAnimate::HandleNameValuePair(const char* name, const char* value) {
  CAIHumanState::HandleNameValuePair(name, value);
  if (!name || !value) return;
  // The driver gets the name now so that the first Update can start it; animation_ keeps it for
  // GetReturnCommand and for the save record.
  if (SameWord(name, "ANIM")) {
    animation_.Set(value);
    if (CAnimationDriver* d = DriverOf(human_)) d->SetScriptedAnimation(value);
  } else if (SameWord(name, "LOOP")) {
    loop_ = StateFlagText(value) ? 1 : 0;
  }
}

void CAIHumanStateAnimate::Update() {
  if (!human_) return;
  Flashlight()->Update();
  CAnimationDriver* d = DriverOf(human_);
  if (!d) return;
  // The first update only starts the animation. Returning here puts off the question whether it is
  // done to a later update, when the driver has been told to play.
  if (IsFirstUpdate()) {
    if (loop_) {
      d->LoopScriptedAnimation();
    } else {
      d->PlayScriptedAnimationOnce();
    }
    return;
  }
  // With loop_ set this state does not move on by itself; something else has to replace it.
  if (!loop_ && d->IsScriptedAnimationDone()) RunNext("IDLE");
}

// Builds a command that brings the human back to where it stands now: walk to this point, turn to
// this direction, then animate again with the same name, loop switch, NEXT list and interrupt
// switch. The commands nest, each in the NEXT of the one before. The pointer returned is into
// returnText_, so the next call overwrites it.
const char* CAIHumanStateAnimate::GetReturnCommand() {
  if (!ai_) return nullptr;
  const KRVector& p = ai_->Position();
  const KRVector& f = ai_->Forward();
  char head[256];
  std::snprintf(head, sizeof head, "GOTO PT=%f,%f,%f NEXT=(FACEDIR %f,%f,%f) MOVE=WALK NEXT=(ANIMATE ANIM=",
                static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z), static_cast<double>(f.x),
                static_cast<double>(f.y), static_cast<double>(f.z));
  // Written piece by piece into the kept text, without joined temporaries.
  returnText_ = head;
  returnText_ += animation_.Text();
  returnText_ += loop_ ? " LOOP=TRUE NEXT=" : " LOOP=FALSE NEXT=";
  // The length before the list is kept to tell afterwards whether anything was added. Two commands
  // A and B give NEXT=A;B, while an empty list gives NEXT=NEXT, so that the key is not left
  // without a value.
  const size_t nextAt = returnText_.size();
  for (int i = 0; i < NextCount(); ++i) {
    if (i) returnText_ += ';';
    returnText_ += NextCommand(i);
  }
  if (returnText_.size() == nextAt) returnText_ += "NEXT";
  returnText_ += Interrupt() ? " INTERRUPT=TRUE)" : " INTERRUPT=FALSE)";
  return returnText_.c_str();
}

// Save passes a writer and Load a reader through this one list, so the order of fields cannot
// differ between them. Moving or adding a field changes the record format.
template <class V, class Rec>
void CAIHumanStateAnimate::SaveFields(V& v, Rec& self) {
  v.flag(self.loop_);
  v.str(self.animation_);
}

void CAIHumanStateAnimate::Save(IKRMessage* msg) {
  CAIHumanState::Save(msg);
  Flashlight()->Save(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

bool CAIHumanStateAnimate::Load(IKRMessage* msg) {
  // The parts are read in the order Save wrote them: base, flashlight, own fields. The first part
  // that fails ends the load, since what follows would be read from the wrong place.
  if (!CAIHumanState::Load(msg)) return false;
  if (!Flashlight()->Load(msg)) return RefuseStateRestore(this, "its flashlight's record");
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  return !StateRecordEnded(this, r);
}

// ---- Talk ----

void CAIHumanStateTalk::Construct() {
  CAIHumanState::Construct();
  ApplyKind(kHumanStateTalk);
  mood_ = 0;
  face_ = 0;
  faceTime_ = 15.0f;
  faceUntil_ = 0;
  rest_ = KRVector{};
}

void CAIHumanStateTalk::DropFace() {
  // UnlinkFrom needs the old handle, so the field is cleared after it. HandleBrokenLink clears the
  // field alone, as that link is already gone.
  UnlinkFrom(human_, face_);
  face_ = 0;
}

void CAIHumanStateTalk::Destruct() {
  // The pointer is copied so that the steps after the base Destruct do not depend on what it
  // leaves in human_. The human is turned back to the direction it had when the talk began.
  CAIHuman* ai = human_;
  CAIHumanState::Destruct();
  if (ai) {
    ai->FaceDirection(rest_);
    UnlinkFrom(ai, face_);
  }
  face_ = 0;
}

bool CAIHumanStateTalk::Init(CAI* ai) {
  if (!CAIHumanState::Init(ai)) return false;
  // A point in StateNow() time, not a span. It is set here for the default span and again when a
  // FACETIME key changes it.
  faceUntil_ = StateNow() + faceTime_;
  // Taken before any turning, because Update and Destruct both turn the human back to it.
  rest_ = human_->Forward();
  return true;
}

void CAIHumanStateTalk::HandleNameValuePair(const char* name, const char* value) {
  CAIHumanState::HandleNameValuePair(name, value);
  if (!name || !value || !human_) return;
  if (SameWord(name, "MOOD")) {
    const int32_t mood = MoodOfWord(value);
    if (mood >= 0) mood_ = mood;
  } else if (SameWord(name, "FACE")) {
    // The old listener is let go even if the new name is not found; face_ then stays 0 and Update
    // turns nobody.
    DropFace();
    ObjectHandle h = 0;
    if (FindObjectByName(value, &h, false) == 0 && h) {
      face_ = h;
      LinkTo(human_, face_);
    }
  } else if (SameWord(name, "FACETIME")) {
    // atof gives 0 for text that is no number, and the facing then lasts only while a line plays.
    // The deadline is worked out anew because Init set it from the former span.
    faceTime_ = static_cast<float>(std::atof(value));
    faceUntil_ = StateNow() + faceTime_;
  }
}

void CAIHumanStateTalk::HandleBrokenLink(ObjectHandle handle) {
  CAIHumanState::HandleBrokenLink(handle);
  if (handle && handle == face_) face_ = 0;
}

bool CAIHumanStateTalk::HandleCommand(const char* const* args, int32_t count) {
  // A bare mood word changes the mood in the middle of a talk. Any other command, or an empty one,
  // returns false and changes nothing.
  const int32_t mood = args && count > 0 ? MoodOfWord(args[0]) : -1;
  if (mood < 0) return false;
  mood_ = mood;
  return true;
}

void CAIHumanStateTalk::Update() {
  if (!human_ || !face_) return;
  const float now = StateNow();
  // A playing line keeps pushing the deadline ahead. With a span of 15, a line last heard at time
  // 100 keeps the human turned to the listener up to and including 115; after that it turns back
  // to rest_.
  if (human_->DialogueSound()) faceUntil_ = now + faceTime_;
  if (faceUntil_ < now) {
    human_->FaceDirection(rest_);
  } else {
    human_->FaceObject(face_);
  }
}

void CAIHumanStateTalk::UpdateAnimation() {
  PoseCheck();
  if (!human_) return;
  StandOrSitProp(human_, pose_);
  SetProp(kHumanLower);
  // A mood shows only while a line plays. The range check protects the array index, since mood_
  // can also come from a save.
  if (!human_->DialogueSound()) {
    SetProp(kHumanSilent);
  } else if (mood_ >= 0 && mood_ < 6) {
    SetProp(kMoodProps[mood_]);
  }
}

template <class V, class Rec>
void CAIHumanStateTalk::SaveFields(V& v, Rec& self) {
  v.i32(self.mood_);
  v.obj(self.face_);
  v.f32(self.faceUntil_);
  v.f32(self.faceTime_);
  v.vec(self.rest_);
}

void CAIHumanStateTalk::Save(IKRMessage* msg) {
  CAIHumanState::Save(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

bool CAIHumanStateTalk::Load(IKRMessage* msg) {
  if (!CAIHumanState::Load(msg)) return false;
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  if (StateRecordEnded(this, r)) return false;
  // Links are not part of a save: the restored state asks for its own again.
  LinkTo(human_, face_);
  return true;
}

// ---- UseObject and PickupObject ----

void CAIHumanStateNodeTask::ConstructTask(int32_t kind) {
  CAIHumanState::Construct();
  ApplyKind(kind);
  object_ = 0;
  // kind_ is the kind of the object, not of the state: 0 for none, 1 for an alarm or a weapon
  // item, 2 for a switch.
  kind_ = 0;
  node_ = -1;
  pickedUp_ = 0;
  TakeStrategy<CAIHumanStrategyFollowPath>(kSlotFollowPath);
  TakeStrategy<CAIHumanStrategyOneShotAni>(kSlotOneShotAni);
}

void CAIHumanStateNodeTask::DropObject() {
  UnlinkFrom(human_, object_);
  object_ = 0;
}

void CAIHumanStateNodeTask::DestructTask() {
  DropObject();
  // Gives up the node this task holds, so that others can choose it again; node_ goes back to
  // holding none.
  node_ = SwapLockedNode(node_, nullptr);
  CAIHumanState::Destruct();
}

bool CAIHumanStateNodeTask::Init(CAI* ai) {
  if (!CAIHumanState::Init(ai)) return false;
  // Running is the default. A MOVE key handled later replaces it.
  FollowPath()->SetMovement(kMovementRun);
  return true;
}

// True means the key was MOVE, even if its word was unknown and the movement stayed as it was. The
// callers then look no further at the pair.
bool CAIHumanStateNodeTask::MoveKey(const char* name, const char* value) {
  if (!SameWord(name, "MOVE")) return false;
  const int32_t movement = MovementOfWord(value, false);
  if (movement != kMovementNone) FollowPath()->SetMovement(movement);
  return true;
}

// Clears the object first and stores the new one only at the end, after all checks and the path
// have succeeded. A DEST that fails therefore leaves object_ and kind_ at 0, which makes the
// UseObject Update queue ATTACK and the PickupObject Update queue PANIC.
void CAIHumanStateNodeTask::ChooseNode(const char* value, const TaskTexts& t, bool pickup) {
  DropObject();
  kind_ = 0;
  CAINodeMgr* nodes = CAINodeMgr::Instance();
  CAINode* node = nodes ? nodes->FindNodeByName(value) : nullptr;
  if (!node) {
    StateConsole("%s DEST=%s -- unable to find node by this name!", t.command, value);
    return;
  }
  const KeptString& named = pickup ? node->pickupObject : node->useObject;
  if (!named.Text()[0]) {
    StateConsole("%s DEST=%s -- %s", t.command, value, t.noInfo);
    return;
  }
  if (node->locked) {
    StateConsole("%s DEST=%s - %s", t.command, value, t.locked);
    return;
  }
  ObjectHandle object = 0;
  if (FindObjectByName(named.Text(), &object, false) != 0 || !object) {
    StateConsole("%s DEST=%s::%s -- this object does not exist!", t.command, value, named.Text());
    return;
  }
  IKRServer* s = g_pKRServer;
  if (pickup) {
    if (!IsKindOf(object, "WeaponItem")) {
      StateConsole("%s OBJECT=%s::%s -- %s", t.command, value, named.Text(), t.notKind);
      return;
    }
    kind_ = 1;
  } else if (IsKindOf(object, "Alarm")) {
    auto* alarm = s ? dynamic_cast<Alarm*>(s->HandleToObject(object)) : nullptr;
    // A locked alarm is passed over without a console line; the task is left with no object, as
    // after any failed check.
    if (alarm && alarm->Locked()) return;
    kind_ = 1;
  } else if (IsKindOf(object, "Switch")) {
    kind_ = 2;
  } else {
    StateConsole("%s OBJECT=%s::%s -- %s", t.command, value, named.Text(), t.notKind);
    return;
  }
  // kind_ is already set by now, so it has to be taken back when no path leads to the node.
  if (!FollowPath()->SetPathToNode(node)) {
    kind_ = 0;
    StateConsole("%s OBJECT=%s -- unable to find path!", t.command, value);
    return;
  }
  object_ = object;
  LinkTo(human_, object_);
  // The former node is held until this swap, so a failed DEST does not give it up.
  node_ = SwapLockedNode(node_, node);
}

void CAIHumanStateNodeTask::HandleBrokenLink(ObjectHandle handle) {
  CAIHumanState::HandleBrokenLink(handle);
  // The next Update finds 0 here and takes its branch for a missing object.
  if (handle && handle == object_) object_ = 0;
}

void CAIHumanStateNodeTask::UpdateAnimation() {
  PoseCheck();
  if (!human_) return;
  SetProp(kHumanStand);
  SetProp(kHumanDown);
  FollowPath()->UpdateAnimation();
  // The one-shot animation shows only after the walk has ended; until then the path strategy sets
  // the moving props.
  if (FollowPath()->IsDone()) {
    SetProp(kHumanLower);
    OneShotAni()->UpdateAnimation();
  }
}

// Only a kind that picks its object up saves the switch.
template <class V, class Rec>
void CAIHumanStateNodeTask::TaskFields(V& v, Rec& self, bool withPickedUp) {
  // Both directions must pass the same switch, or every field after this one would be read from
  // the wrong place. UseObject passes false and PickupObject true in both.
  if (withPickedUp) v.flag(self.pickedUp_);
  v.obj(self.object_);
  v.i32(self.kind_);
  v.i32(self.node_);
}

void CAIHumanStateNodeTask::SaveTask(IKRMessage* msg, bool withPickedUp) {
  CAIHumanState::Save(msg);
  FollowPath()->Save(msg);
  OneShotAni()->Save(msg);
  LevelSaveWriter w(msg);
  TaskFields(w, *this, withPickedUp);
}

bool CAIHumanStateNodeTask::LoadTask(IKRMessage* msg, bool withPickedUp) {
  if (!CAIHumanState::Load(msg)) return false;
  if (!FollowPath()->Load(msg) || !OneShotAni()->Load(msg)) return RefuseStateRestore(this, "its strategies' records");
  LevelSaveReader r(msg);
  TaskFields(r, *this, withPickedUp);
  if (StateRecordEnded(this, r)) return false;
  // -1 stands for no node, so it is the lowest index accepted.
  if (node_ < -1) return RefuseStateRestore(this, "a node index below -1");
  LinkTo(human_, object_);
  return true;
}

void CAIHumanStateUseObject::Construct() { ConstructTask(kHumanStateUseObject); }
void CAIHumanStateUseObject::Destruct() { DestructTask(); }

void CAIHumanStateUseObject::HandleNameValuePair(const char* name, const char* value) {
  CAIHumanState::HandleNameValuePair(name, value);
  if (!name || !value || !human_ || MoveKey(name, value)) return;
  if (SameWord(name, "DEST")) {
    ChooseNode(value, {"USEOBJECT", "this node has no UseInfo!", "use node is already locked!", "object is not a usable type!"},
               false);
  }
}

void CAIHumanStateUseObject::Update() {
  if (!human_) return;
  CAIHumanStrategyFollowPath* path = FollowPath();
  // Covers a DEST that failed, a DEST that was never given and an object that vanished on the way.
  if (!object_ || kind_ == 0 || path->state == CAIHumanStrategyFollowPath::kNoPath) {
    human_->QueueCommandText("ATTACK");
    return;
  }
  if (IsFirstUpdate() && PlaysFirstSound()) human_->PlayAISound(CSK_BACKUP);
  CAIHumanStrategyOneShotAni* ani = OneShotAni();
  // Arrival and use are spread over several updates: one ends the path and sets the push
  // animation, later ones play it facing the object, and the first to find it done sends ACTIVATE
  // and moves on. The object is thus not triggered before the push has played.
  if (path->IsDone()) {
    if (ani->IsDone()) {
      SendTriggerMsgToObject(human_, object_, "ACTIVATE");
      RunNext("ATTACK");
    } else {
      human_->FaceObject(object_);
      ani->Update();
    }
    return;
  }
  path->Update();
  // Reached only while the path was unfinished before this update, so the animation is set once,
  // on arrival.
  if (path->IsDone() && (kind_ == 1 || kind_ == 2)) ani->Set(HumanAnimProps[kHumanPushButton]);
}

void CAIHumanStatePickupObject::Construct() { ConstructTask(kHumanStatePickupObject); }
void CAIHumanStatePickupObject::Destruct() { DestructTask(); }

void CAIHumanStatePickupObject::HandleNameValuePair(const char* name, const char* value) {
  CAIHumanState::HandleNameValuePair(name, value);
  if (!name || !value || !human_ || MoveKey(name, value)) return;
  if (SameWord(name, "DEST")) {
    ChooseNode(value, {"PICKUPOBJECT", "this node has no PickupObject!", "pickup node is already locked!",
                       "object is not a pickupable type!"},
               true);
  }
}

void CAIHumanStatePickupObject::HandleModelString(const ArgList* args) {
  CAIHumanState::HandleModelString(args);
  // The key comes from the model's animation and marks the moment the hand takes the item. Update
  // does the actual taking.
  if (ModelKeyIs(args, "PICKUP")) pickedUp_ = 1;
}

void CAIHumanStatePickupObject::Update() {
  IKRServer* s = g_pKRServer;
  if (!human_ || !s) return;
  CAIHumanStrategyFollowPath* path = FollowPath();
  CAIHumanStrategyOneShotAni* ani = OneShotAni();
  // Also the normal end of a pickup: with pickedUp_ set and the item gone, the rest of the
  // animation plays out before the human moves on to ATTACK.
  if (!object_) {
    // The item went before the pickup key (another took it): panic.
    if (!pickedUp_) {
      human_->QueueCommandText("PANIC");
    } else if (ani->IsDone()) {
      RunNext("ATTACK");
    } else {
      ani->Update();
    }
    return;
  }
  if (kind_ == 0 || path->state == CAIHumanStrategyFollowPath::kNoPath) {
    human_->QueueCommandText("PANIC");
    return;
  }
  if (!path->IsDone()) {
    path->Update();
    if (path->IsDone() && kind_ == 1) ani->Set(HumanAnimProps[kHumanPickup]);
    return;
  }
  human_->FaceObject(object_);
  // The weapon and ammo ids are read from the item before it is removed. If no ammo record is
  // found the second name stays empty, as in (Name,). Without a weapon record nothing is attached,
  // but the item is removed all the same.
  if (pickedUp_) {
    auto* item = dynamic_cast<WeaponItem*>(s->HandleToObject(object_));
    const CWeaponMgr* mgr = CWeaponMgr::Instance();
    const WeaponRecord* weapon = item && mgr ? mgr->GetWeapon(item->WeaponId()) : nullptr;
    const AmmoRecord* ammo = item && mgr ? mgr->GetAmmo(item->AmmoId()) : nullptr;
    if (weapon) {
      char text[128];
      std::snprintf(text, sizeof text, "ATTACH RightHand (%s,%s)", weapon->szName, ammo ? ammo->szName : "");
      SendTriggerMsgToObject(human_, human_->GetHandle(), text);
    }
    s->RemoveObject(object_);
  }
  ani->Update();
}

// Each kind must be paired with the class whose Construct applies it and whose GetType returns it.
DREV_HUMAN_STATE_KIND(kHumanStateAnimate, CAIHumanStateAnimate);
DREV_HUMAN_STATE_KIND(kHumanStateTalk, CAIHumanStateTalk);
DREV_HUMAN_STATE_KIND(kHumanStateUseObject, CAIHumanStateUseObject);
DREV_HUMAN_STATE_KIND(kHumanStatePickupObject, CAIHumanStatePickupObject);
