// The cover strategies (duck, blind, one-way and two-way corner), the hand-held flashlight
// and the one-shot animation.
#include <cstdio>

#include "drev/server/ai/ai_brain.h"
#include "drev/shared/ai_bute_mgr.h"
#include "drev/server/ai/human/ai_human.h"
#include "drev/server/ai/human/ai_human_strategy.h"
#include "drev/server/ai/ai_movement.h"
#include "drev/server/ai/ai_nodes.h"
#include "drev/server/ai/ai_target.h"
#include "drev/server/animation/animation_driver.h"
#include "engine_services.h"
#include "drev/server/music_mgr.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"

namespace {

// Runs the cover cycle of a human AI, and beside it a hand-held flashlight and an animation played
// once. The shared timers start a move out of cover or back into it, and the concrete strategy
// carries that move through until the animation shows it is done; EnterPhase then clears the
// clocks for the next wait. Update decides the phase, while UpdateAnimation turns the phase into
// animation properties. Corner moves and the one-shot animation use the driver's lock as their
// sign of progress, so they depend on both methods being called in turn. Each saved strategy
// checks its data while loading.
float FrameTime() {
  IKRServer* s = g_pKRServer;
  return s ? s->GetFrameTime() : 0.0f;
}

// A missing AI or driver counts as unlocked, so a corner move without a driver ends at its next
// update instead of waiting forever.
bool DriverLocked(CAIHuman* ai) {
  CAnimationDriver* d = ai ? ai->GetAnimationDriver() : nullptr;
  return d && d->IsLocked();
}

void LockDriver(CAIHuman* ai) {
  if (CAnimationDriver* d = ai ? ai->GetAnimationDriver() : nullptr) d->Lock();
}

void ClearProps(CAIHuman* ai) {
  if (CAnimationDriver* d = ai ? ai->GetAnimationDriver() : nullptr) d->Request().Clear();
}

// The target's last shot passed near the AI.
bool TargetShootsAtMe(CAIHuman* ai) { return ai && ai->HasTarget() && ai->GetTarget()->shotNear != 0; }

}  // namespace

// ---- Cover base ----

void CAIHumanStrategyCover::ConstructCover() {
  human_ = nullptr;
  // One second each is the starting value. Reset leaves the durations and the node alone, so they
  // have to be set here.
  coverDuration = 1.0f;
  uncoverDuration = 1.0f;
  node = nullptr;
  Reset();
}

// Goes straight back to the covered phase with all clocks and deadlines cleared. Unlike EnterPhase
// it plays no music motif, which suits construction, where no cover move has taken place.
void CAIHumanStrategyCover::Reset() {
  phase = kCovered;
  reactionArmed = 0;
  coveredTime = 0;
  coveredDeadline = 0;
  coveredDeadlineArmed = 0;
  uncoveredTime = 0;
  reactionDeadline = 0;
}

// Marks the end of a move: used for kCovered and kUncovered, not for the phases between. Both
// clocks restart from zero, and a deadline armed in the previous phase is dropped so that it
// cannot cut the new one short.
void CAIHumanStrategyCover::EnterPhase(int32_t to) {
  phase = to;
  coveredTime = 0;
  uncoveredTime = 0;
  coveredDeadline = 0;
  reactionDeadline = 0;
  coveredDeadlineArmed = 0;
  reactionArmed = 0;
  if (CMusicMgr* music = CMusicMgr::Instance()) music->PlayEventMotif(2);
}

// Drives just the two waiting phases; in the other four it does nothing. It does not complete a
// move, but sets kBeginUncover or kBeginCover for the strategy's own update to pick up.
void CAIHumanStrategyCover::UpdateTimers() {
  const float dt = FrameTime();
  if (phase == kCovered) {
    if (TargetShootsAtMe(human_)) {
      // A near shot restarts the wait, so the AI comes out after a full coverDuration without one.
      coveredTime = 0;
      return;
    }
    coveredTime += dt;
    // Looks one frame ahead. With a duration of 1.0 and frames of 0.25, the third frame gives 0.75
    // + 0.25, which is not above 1.0, and the fourth gives 1.25, so the AI starts to uncover on
    // the fourth. An armed deadline can end the wait earlier, but cannot lengthen it.
    if (coveredTime + dt > coverDuration || (coveredDeadlineArmed && coveredTime + dt > coveredDeadline)) {
      phase = kBeginUncover;
    }
  } else if (phase == kUncovered) {
    // Once a reaction is armed, further near shots are not looked at, so steady fire cannot keep
    // pushing the deadline back.
    if (!reactionArmed && TargetShootsAtMe(human_)) {
      CAIBrain* brain = human_->GetBrain();
      const AIBrainRecord* r = brain ? brain->Record() : nullptr;
      // A larger difficulty factor shortens the reaction: 0.5 with a factor of 2 gives 0.25.
      // Without a brain or its record the time is 0.
      EndUncoverAfter((r ? r->attackFromCoverReactionTime : 0.0f) / GetDifficultyFactor());
      return;
    }
    uncoveredTime += dt;
    // The plain duration is compared without looking a frame ahead: with 1.0 and frames of 0.25 it
    // ends on the fifth frame, at 1.25. The reaction deadline does look ahead.
    if (uncoveredTime > uncoverDuration || (reactionArmed && uncoveredTime + dt > reactionDeadline)) {
      phase = kBeginCover;
    }
  }
}

// The phase is checked before it is taken.
template <class V, class Rec>
void CAIHumanStrategyCover::SaveFields(V& v, Rec& self, int32_t& phase) {
  // One routine serves writer and reader, so the order of these lines is the save format, and
  // changing it breaks existing saves. The phase comes in as a separate argument so that loading
  // can fill a local first.
  v.i32(phase);
  v.flag(self.reactionArmed);
  v.f32(self.coveredTime);
  v.f32(self.coverDuration);
  v.f32(self.coveredDeadline);
  v.flag(self.coveredDeadlineArmed);
  v.f32(self.uncoveredTime);
  v.f32(self.uncoverDuration);
  v.f32(self.reactionDeadline);
}

void CAIHumanStrategyCover::Save(IKRMessage* msg) {
  LevelSaveWriter w(msg);
  int32_t p = phase;
  SaveFields(w, *this, p);
}

bool CAIHumanStrategyCover::Load(IKRMessage* msg) {
  LevelSaveReader r(msg);
  int32_t p = 0;
  SaveFields(r, *this, p);
  // Relies on kCovered being the lowest phase and kCovering the highest. On failure the phase
  // keeps its old value, but the other fields have already been overwritten.
  if (r.PastEnd() || p < kCovered || p > kCovering) return false;
  phase = p;
  return true;
}

// ---- Duck and blind ----

void CAIHumanStrategyCover::DuckOrBlindUpdate(int watched) {
  // The animation decides when a move is over: uncovering ends once the watched property is
  // current, and covering ends once it no longer is. DriverHasProp is false for a property the
  // animation script does not name. Without an AI covering completes, while uncovering waits.
  switch (phase) {
    case kBeginUncover: phase = kUncovering; break;
    case kUncovering:
      if (human_ && human_->DriverHasProp(watched)) EnterPhase(kUncovered);
      break;
    case kBeginCover: phase = kCovering; break;
    case kCovering:
      if (!human_ || !human_->DriverHasProp(watched)) EnterPhase(kCovered);
      break;
    default: break;
  }
}

void CAIHumanStrategyCoverDuck::Construct() { ConstructCover(); }
void CAIHumanStrategyCoverDuck::Destruct() { human_ = nullptr; }
void CAIHumanStrategyCoverBlind::Construct() { ConstructCover(); }
void CAIHumanStrategyCoverBlind::Destruct() { human_ = nullptr; }

void CAIHumanStrategyCoverDuck::Update() {
  // The timers go first, so a phase they begin is taken up in the same update; the other way
  // round, each move would start one frame later.
  UpdateTimers();
  DuckOrBlindUpdate(kHumanPopup);
}

void CAIHumanStrategyCoverBlind::Update() {
  UpdateTimers();
  DuckOrBlindUpdate(kHumanBlind);
}

void CAIHumanStrategyCoverDuck::UpdateAnimation() {
  if (!human_) return;
  // A range test that depends on the order of the phases: kBeginUncover, kUncovering and
  // kUncovered must stay next to each other. The popup property set here is the one Update
  // watches, so this must go on through kUncovering or the move would not finish.
  if (phase >= kBeginUncover && phase <= kUncovered) {
    human_->SetAnimProp(kHumanStand);
    human_->SetAnimProp(kHumanUp);
    human_->SetAnimProp(kHumanPopup);
  } else {
    human_->SetAnimProp(kHumanCrouch);
  }
}

void CAIHumanStrategyCoverBlind::UpdateAnimation() {
  if (!human_) return;
  // The AI stays crouched throughout; firing blind adds to the crouch instead of replacing it.
  human_->SetAnimProp(kHumanCrouch);
  if (phase >= kBeginUncover && phase <= kUncovered) {
    human_->SetAnimProp(kHumanUp);
    human_->SetAnimProp(kHumanBlind);
  }
}

// ---- Corners ----

void CAIHumanStrategyCoverCorner::ConstructCorner() {
  ConstructCover();
  side = 0;
  // A unit vector along x, the same direction Update falls back to when there is no node.
  direction = KRVector{1, 0, 0};
  progress = 0;
}

void CAIHumanStrategyCover1WayCorner::Construct() { ConstructCorner(); }
void CAIHumanStrategyCover1WayCorner::Destruct() { human_ = nullptr; }
void CAIHumanStrategyCover2WayCorner::Construct() { ConstructCorner(); }
void CAIHumanStrategyCover2WayCorner::Destruct() { human_ = nullptr; }

void CAIHumanStrategyCoverCorner::Update() {
  IKRServer* s = g_pKRServer;
  UpdateTimers();
  if (!human_ || !s) return;
  // A two-way corner picks its side from the target, so without one the move stands still. The
  // timers above have already run by then.
  if (TwoWay() && !human_->HasTarget()) return;
  const KRVector nodeRight = node ? node->right : KRVector{1, 0, 0};
  switch (phase) {
    case kBeginUncover:
      if (!TwoWay()) {
        direction = nodeRight;
        // A one-way corner always moves along the node's right. The side just selects the
        // animation: if the AI's own right points the same way it is 0, the right-hand corner, and
        // otherwise 1.
        side = VectorDot(nodeRight, human_->Right()) > 0 ? 0 : 1;
      } else {
        KRVector at;
        s->GetObjectPos(human_->GetTarget()->object, &at);
        KRVector toTarget = at - (node ? node->position : human_->Position());
        const float m = VectorMagnitude(toTarget);
        // The guard avoids dividing by zero when the target stands on the node; the vector then
        // stays near zero and the test below falls to side 1 unless the product is positive.
        if (m > 0.00001f) toTarget = toTarget * (1.0f / m);
        // With the node's right at (1,0,0) and the target at (-3,0,4) from the node, the unit
        // vector is (-0.6,0,0.8) and the product -0.6, so side becomes 1 and the AI moves along
        // (-1,0,0).
        if (VectorDot(toTarget, nodeRight) > 0) {
          side = 0;
          direction = nodeRight;
        } else {
          side = 1;
          direction = nodeRight * -1.0f;
        }
      }
      progress = 0;
      phase = kUncovering;
      break;
    case kBeginCover:
      // The way back is the reverse of the way out. A two-way corner must reverse the stored
      // direction, because the target may have changed sides since; a one-way corner can take it
      // from the node again.
      direction = TwoWay() ? direction * -1.0f : nodeRight * -1.0f;
      progress = 0;
      phase = kCovering;
      break;
    case kUncovering:
    case kCovering: {
      // UpdateAnimation locks the driver for the move, and an unlocked driver here means the
      // animation has ended. The phase set above therefore needs an UpdateAnimation call before
      // the next Update, or the move would end before it began.
      if (!DriverLocked(human_)) {
        EnterPhase(phase == kUncovering ? kUncovered : kCovered);
        break;
      }
      // The AI is shifted just while the corner animation is the current one, so it does not slide
      // during the change from the previous animation.
      if (human_->DriverHasProp(side == 0 ? kHumanCornerRight : kHumanCornerLeft)) {
        const float now = HumanAnimationProgress(human_);
        const int32_t aniType = HumanWeaponAniType(human_);
        // Asks for the distance covered between the last progress and the present one. If progress
        // goes from 0.25 to 0.4, that stretch alone is added, and storing the new value afterwards
        // keeps it from being counted twice. Weapon animation types other than 0 and 1 give no
        // shift.
        const float d =
            aniType == 0 || aniType == 1 ? GetDodgeAnimationDistance(aniType, 2, side == 0 ? 6 : 5, progress, now) : 0.0f;
        human_->SetMovePosition(human_->Position() + direction * d);
        progress = now;
      }
      break;
    }
    default: break;
  }
}

void CAIHumanStrategyCoverCorner::UpdateAnimation() {
  if (!human_) return;
  const int sideProp = side == 0 ? kHumanCornerRight : kHumanCornerLeft;
  switch (phase) {
    case kCovered:
      human_->SetAnimProp(kHumanStand);
      human_->SetAnimProp(kHumanCovered);
      human_->SetAnimProp(kHumanUp);
      break;
    case kBeginUncover:
    case kUncovering:
      // Properties requested earlier in the frame are cleared, so that the locked animation is
      // chosen from the corner properties alone.
      ClearProps(human_);
      human_->SetAnimProp(kHumanStand);
      human_->SetAnimProp(kHumanUp);
      human_->SetAnimProp(kHumanUncovering);
      human_->SetAnimProp(sideProp);
      LockDriver(human_);
      break;
    case kUncovered:
      human_->SetAnimProp(kHumanStand);
      human_->SetAnimProp(kHumanUp);
      human_->SetAnimProp(kHumanUncovered);
      human_->SetAnimProp(sideProp);
      break;
    // Takes kBeginCover and kCovering, the two phases not named above.
    default:
      ClearProps(human_);
      human_->SetAnimProp(kHumanStand);
      human_->SetAnimProp(kHumanUp);
      human_->SetAnimProp(kHumanCovering);
      human_->SetAnimProp(sideProp);
      LockDriver(human_);
      break;
  }
}

template <class V, class Rec>
void CAIHumanStrategyCoverCorner::SaveFields(V& v, Rec& self) {
  v.flag32(self.side);
  v.vec(self.direction);
  v.f32(self.progress);
}

void CAIHumanStrategyCoverCorner::Save(IKRMessage* msg) {
  // The shared cover fields come first in the message; Load has to read them in the same order.
  CAIHumanStrategyCover::Save(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

bool CAIHumanStrategyCoverCorner::Load(IKRMessage* msg) {
  if (!CAIHumanStrategyCover::Load(msg)) return false;
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  return !r.PastEnd();
}

// ---- Flashlight ----

void CAIHumanStrategyFlashlight::Construct() {
  human_ = nullptr;
  flashlight_ = 0;
}

// Changes the visible flag alone and keeps the other flags, so the object stays attached and can
// be shown again without being made anew.
void CAIHumanStrategyFlashlight::SetVisible(bool on) {
  IKRServer* s = g_pKRServer;
  if (!s || !flashlight_) return;
  const uint32_t flags = s->GetObjectFlags(flashlight_);
  s->SetObjectFlags(flashlight_, on ? (flags | FLAG_VISIBLE) : (flags & ~static_cast<uint32_t>(FLAG_VISIBLE)));
}

void CAIHumanStrategyFlashlight::SetOnMark(bool on) {
  IKRServer* s = g_pKRServer;
  if (!s || !human_) return;
  const ObjectHandle h = human_->GetHandle();
  const uint32_t flags = s->GetObjectUserFlags(h);
  // The mark is set on the AI's own object, not on the flashlight, so it can be cleared even when
  // no flashlight exists.
  s->SetObjectUserFlags(h, on ? (flags | kUserFlagOn) : (flags & ~kUserFlagOn));
}

void CAIHumanStrategyFlashlight::Destruct() {
  IKRServer* s = g_pKRServer;
  // Both calls need the handles that are zeroed at the end, so they have to come first. The
  // attachment and the link go before the object they refer to is removed.
  SetVisible(false);
  SetOnMark(false);
  if (flashlight_ && s && human_) {
    void* token = nullptr;
    if (s->FindAttachment(human_->GetHandle(), flashlight_, &token) == KR_OK && token) s->RemoveAttachment(token);
    s->BreakInterObjectLink(human_->GetHandle(), flashlight_);
    s->RemoveObject(flashlight_);
  }
  flashlight_ = 0;
  human_ = nullptr;
}

bool CAIHumanStrategyFlashlight::Create() {
  IKRServer* s = g_pKRServer;
  // Calling it again is harmless: an existing flashlight is kept and counts as success.
  if (flashlight_) return true;
  if (!s || !human_) return false;
  const ServerClassRecord* cls = s->GetClass("BaseClass");
  ObjectCreateStruct ocs;
  ocs.objectType = 1;
  ocs.flags = FLAG_VISIBLE;
  ocs.pos = human_->Position();
  std::snprintf(ocs.fileName, sizeof ocs.fileName, "%s", "Guns\\Models_HH\\Flashlight_hh.abc");
  std::snprintf(ocs.skinNames[0], sizeof ocs.skinNames[0], "%s", "Guns\\Skins_HH\\Flashlight_hh.dtx");
  BaseClass* object = cls ? s->CreateObject(cls, &ocs) : nullptr;
  if (!object) return false;
  flashlight_ = object->GetHandle();
  // The link is what lets HandleBrokenLink forget the handle if the flashlight goes away by other
  // means.
  s->CreateInterObjectLink(human_->GetHandle(), flashlight_);
  const KRVector offset{};
  const KRRotation identity{};
  void* token = nullptr;
  // The token is not kept; Destruct and HandleBrokenLink look the attachment up again by its two
  // objects.
  s->CreateAttachment(human_->GetHandle(), flashlight_, "LeftHand", &offset, &identity, &token);
  return true;
}

// FL_SHOW and FL_ON make the flashlight on first use, while FL_HIDE and FL_OFF do not create one.
// A newly made flashlight is visible at once, so FL_ON as the first key shows it too.
void CAIHumanStrategyFlashlight::HandleModelString(const ArgList* args) {
  if (ModelKeyIs(args, "FL_SHOW")) {
    if (Create()) SetVisible(true);
  } else if (ModelKeyIs(args, "FL_HIDE")) {
    SetVisible(false);
  } else if (ModelKeyIs(args, "FL_ON")) {
    if (Create()) SetOnMark(true);
  } else if (ModelKeyIs(args, "FL_OFF")) {
    SetOnMark(false);
  }
}

void CAIHumanStrategyFlashlight::HandleBrokenLink(ObjectHandle handle) {
  IKRServer* s = g_pKRServer;
  // Links to other objects are ignored. For the flashlight itself the clean-up matches Destruct,
  // except that the object is not removed here, and human_ stays set so a later key can make a new
  // one.
  if (!handle || handle != flashlight_) return;
  SetVisible(false);
  SetOnMark(false);
  if (s && human_) {
    void* token = nullptr;
    if (s->FindAttachment(human_->GetHandle(), flashlight_, &token) == KR_OK && token) s->RemoveAttachment(token);
  }
  flashlight_ = 0;
}

template <class V, class Rec>
void CAIHumanStrategyFlashlight::SaveFields(V& v, Rec& self) {
  v.obj(self.flashlight_);
}

void CAIHumanStrategyFlashlight::Save(IKRMessage* msg) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

bool CAIHumanStrategyFlashlight::Load(IKRMessage* msg) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  if (r.PastEnd()) return false;
  // A save keeps no engine links: linked again, the AI hears of the flashlight going away.
  IKRServer* s = g_pKRServer;
  if (flashlight_ && s && human_) s->CreateInterObjectLink(human_->GetHandle(), flashlight_);
  return true;
}

// ---- One-shot animation ----

void CAIHumanStrategyOneShotAni::Construct() {
  human_ = nullptr;
  phase = kIdle;
  prop = CAnimationProp{};
}
void CAIHumanStrategyOneShotAni::Destruct() { human_ = nullptr; }

// Moves at most one phase per call: the request counts as playing once the driver is locked, and
// as done once the lock is gone.
void CAIHumanStrategyOneShotAni::Update() {
  if (phase == kRequested && DriverLocked(human_)) {
    phase = kPlaying;
  } else if (phase == kPlaying && !DriverLocked(human_)) {
    phase = kDone;
  }
}

void CAIHumanStrategyOneShotAni::UpdateAnimation() {
  // In the idle and done phases nothing is requested, which leaves the animation to the rest of
  // the AI.
  if (!human_ || (phase != kRequested && phase != kPlaying)) return;
  LockDriver(human_);
  human_->SetAnimPropValue(prop);
}

// The phase is checked before it is taken.
template <class V, class Rec>
void CAIHumanStrategyOneShotAni::SaveFields(V& v, Rec& self, int32_t& phase) {
  v.i32(phase);
  CAnimationProp::SaveFields(v, self.prop);
}

void CAIHumanStrategyOneShotAni::Save(IKRMessage* msg) {
  LevelSaveWriter w(msg);
  int32_t p = phase;
  SaveFields(w, *this, p);
}

bool CAIHumanStrategyOneShotAni::Load(IKRMessage* msg) {
  LevelSaveReader r(msg);
  int32_t p = 0;
  SaveFields(r, *this, p);
  // The phase must lie between kIdle and kDone. A refused load leaves the current phase as it was,
  // though prop has already been read over.
  if (r.PastEnd() || p < kIdle || p > kDone) return false;
  phase = p;
  return true;
}
