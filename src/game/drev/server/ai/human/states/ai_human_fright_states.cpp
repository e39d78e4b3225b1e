// Panic and Distress.
#include "drev/server/ai/human/states/ai_human_fright_states.h"

#include <algorithm>
#include <cmath>

#include "drev/server/ai/ai_brain.h"
#include "drev/shared/ai_bute_mgr.h"
#include "drev/server/ai/human/ai_human.h"
#include "drev/server/ai/human/states/ai_human_state_support.h"
#include "drev/server/ai/human/ai_human_strategy.h"
#include "drev/server/ai/ai_movement.h"
#include "drev/server/ai/ai_nodes.h"
#include "drev/server/ai/ai_target.h"
#include "drev/server/characters/character.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"
#include "drev/server/objects/spawners.h"

namespace {

}  // namespace

// ---- Panic ----

void CAIHumanStatePanic::Construct() {
  // CreateInstance-style setup has no AI yet: the base part comes first, then the fields and the
  // path strategy that Init and Update fetch through FollowPath().
  CAIHumanState::Construct();
  ApplyKind(kHumanStatePanic);
  cowering_ = 0;
  node_ = -1;
  canActivate_ = 0;
  // Until a node is taken the cowering pose is the plain crouch; TakeNode replaces it with one
  // drawn from the node's own panic flags.
  panicPose_ = HumanAnimProps[kHumanCrouch];
  TakeStrategy<CAIHumanStrategyFollowPath>(kSlotFollowPath);
}

void CAIHumanStatePanic::Destruct() {
  // Gives up the held node before the base part goes, so the lock does not outlive this state and
  // keep other humans from the node.
  node_ = SwapLockedNode(node_, nullptr);
  CAIHumanState::Destruct();
}

bool CAIHumanStatePanic::Init(CAI* ai) {
  if (!CAIHumanState::Init(ai)) return false;
  FollowPath()->SetMovement(kMovementRun);
  return true;
}

// The path is planned before anything is changed: when that fails, node_, its lock and the pose
// stay as they were. On success the old node is swapped for the new one in a single step, so the
// state holds one node at a time.
bool CAIHumanStatePanic::TakeNode(CAINode* node) {
  if (!FollowPath()->SetPathToPoint(node->position)) return false;
  node_ = SwapLockedNode(node_, node);
  panicPose_ = GetRandomPanic(node->panicFlags, node->Name());
  return true;
}

void CAIHumanStatePanic::HandleNameValuePair(const char* name, const char* value) {
  CAIHumanState::HandleNameValuePair(name, value);
  if (!name || !value || !human_) return;
  if (SameWord(name, "CANACTIVATE")) {
    canActivate_ = StateFlagText(value) ? 1 : 0;
  } else if (SameWord(name, "DEST")) {
    CAINodeMgr* nodes = CAINodeMgr::Instance();
    CAINode* node = nodes ? nodes->FindNodeByName(value) : nullptr;
    if (!node) {
      // A refused DEST just prints its reason. If no path was set before, the strategy stays at
      // kNoPath and the next Update looks for the nearest panic node instead.
      StateConsole("PANIC DEST=%s - Could not find a node by this name!", value);
    } else if (!node->IsPanicNode()) {
      StateConsole("PANIC DEST=%s - Node has no panic options!", value);
    } else if (node->locked) {
      StateConsole("PANIC DEST=%s - Node is already locked!", value);
    } else if (!TakeNode(node)) {
      StateConsole("PANIC DEST=%s - Could not set a path to node!", value);
    }
  }
}

// Runs to a node, then cowers. The node comes from DEST or, failing that, from the search below;
// cowering_ marks that the running is over, whether the node was reached or none could be.
void CAIHumanStatePanic::Update() {
  if (!human_) return;
  if (!human_->HasTarget()) {
    human_->QueueCommandText("IDLE");
    return;
  }
  // A sitting human cowers where it is, which also keeps it from looking for a node below.
  if (pose_ == kPoseSit) cowering_ = 1;
  CAIHumanStrategyFollowPath* path = FollowPath();
  if (!cowering_ && path->state == CAIHumanStrategyFollowPath::kNoPath) {
    CAINodeMgr* nodes = CAINodeMgr::Instance();
    CAINode* node = nodes ? nodes->FindNearestPanicNode(human_->Position()) : nullptr;
    // With no node in reach the human cowers on the spot, and cowering_ stops the search from
    // being repeated on each Update.
    if (!node || !TakeNode(node)) cowering_ = 1;
  }
  if (cowering_ || path->IsDone()) {
    // Turning to the target waits until the run is over, since the path steers the human until
    // then.
    if (pose_ != kPoseSit && TargetSeenEither(human_)) human_->FaceTarget();
  } else if (path->IsFollowing()) {
    path->Update();
  }
  // Cowering without a finished path stops here, so the trigger object hears nothing unless the
  // node was really reached.
  if (!path->IsDone()) return;
  // Each panic node fires its object once per level; one that is gone stays named.
  CAINode* node = StateNode(node_);
  ObjectHandle object = 0;
  if (node && node->panicObject.Text()[0] && FindObjectByName(node->panicObject.Text(), &object, false) == 0 &&
      object) {
    SendTriggerMsgToObject(human_, object, "TRIGGER");
    // This part runs again on every Update after arrival; the emptied name is what keeps the
    // trigger from being sent a second time.
    node->panicObject.Clear();
  }
  cowering_ = 1;
}

void CAIHumanStatePanic::UpdateAnimation() {
  PoseCheck();
  if (!human_) return;
  SetProp(kHumanPanic);
  // The node's pose applies to a standing human alone. While it still runs, the path strategy
  // supplies the movement properties instead.
  if (pose_ == kPoseStand) {
    if (cowering_) {
      human_->SetAnimPropValue(panicPose_);
    } else {
      SetProp(kHumanStand);
      FollowPath()->UpdateAnimation();
    }
  } else if (pose_ == kPoseSit) {
    SetProp(kHumanSit);
  }
}

// Save and Load both walk this list, so its order is the record's layout: a field added or moved
// here changes what older saves mean.
template <class V, class Rec>
void CAIHumanStatePanic::SaveFields(V& v, Rec& self) {
  v.i32(self.node_);
  v.flag(self.cowering_);
  v.flag(self.canActivate_);
}

// The order is base part, pose, path, own fields. Load has to read them in the same order, as each
// record starts where the one before it ended.
void CAIHumanStatePanic::Save(IKRMessage* msg) {
  CAIHumanState::Save(msg);
  panicPose_.Save(msg);
  FollowPath()->Save(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

bool CAIHumanStatePanic::Load(IKRMessage* msg) {
  if (!CAIHumanState::Load(msg)) return false;
  panicPose_.Load(msg);
  if (!FollowPath()->Load(msg)) return RefuseStateRestore(this, "its path's record");
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  if (StateRecordEnded(this, r)) return false;
  // -1 means that no node is held, so it passes.
  if (node_ < -1) return RefuseStateRestore(this, "a node index below -1");
  return true;
}

// ---- Distress ----

bool StepDistress(bool threatened, float dt, float increaseRate, float decreaseRate, int32_t* level, float* meter) {
  // Example: with an increase rate of 0.5, a frame of 0.2 seconds adds 0.1. A meter at 0.95 goes
  // to 1.05, which is above 1, so the level rises by one and the meter returns to 0; the extra
  // 0.05 is dropped. One call raises the level by one at most, however long the frame.
  if (threatened) {
    *meter += dt * increaseRate;
  } else {
    *meter = std::max(-3.0f, *meter - dt * decreaseRate);
  }
  if (*meter > 1.0f) {
    ++*level;
    *meter = 0;
  } else if (*meter < -1.0f) {
    // The meter is left as it is: a caller that carries on starts from this value, not from 0.
    return true;
  }
  return false;
}

void CAIHumanStateDistress::Construct() {
  CAIHumanState::Construct();
  ApplyKind(kHumanStateDistress);
  // The meter starts midway between its two limits, 1 for a new level and -1 for calming down.
  level_ = 0;
  meter_ = 0;
  canActivate_ = 0;
}

void CAIHumanStateDistress::Destruct() { CAIHumanState::Destruct(); }

void CAIHumanStateDistress::HandleNameValuePair(const char* name, const char* value) {
  CAIHumanState::HandleNameValuePair(name, value);
  if (name && value && SameWord(name, "CANACTIVATE")) canActivate_ = StateFlagText(value) ? 1 : 0;
}

// Tests run from general to particular: the target has to be seen, be a character with a weapon
// kind other than 0, and have its forward axis turned towards the AI by more than the brain's
// threshold.
bool CAIHumanStateDistress::Threatened() const {
  IKRServer* s = g_pKRServer;
  const AIBrainRecord* brain = StateBrain(human_);
  if (!s || !brain || !TargetSeenEither(human_)) return false;
  const CAITarget* target = human_->GetTarget();
  auto* character = dynamic_cast<CCharacter*>(s->HandleToObject(target->object));
  // The cast gives null for an object that is not a character, so such a target does not count as
  // a threat.
  if (!character || character->GetWeaponKind() == 0) return false;
  KRRotation rotation;
  if (s->GetObjectRotation(target->object, &rotation) != KR_OK) return false;
  KRVector right, up, forward;
  s->GetRotationAxes(rotation, right, up, forward);
  KRVector toAI = human_->Position() - target->lastKnownPosition;
  // Height is left out of the direction, so a target on higher or lower ground is judged by its
  // heading.
  toAI.y = 0;
  const float length = std::sqrt(toAI.x * toAI.x + toAI.z * toAI.z);
  // At almost no distance the vector stays near zero instead of being divided by it; the product
  // below is then close to 0.
  if (length > 1e-5f) toAI = toAI * (1.0f / length);
  // For unit vectors the product is the cosine of the angle between them: a threshold of 0.7 would
  // take in headings up to about 45 degrees away from the AI, and a higher one narrows that.
  return VectorDot(forward, toAI) > brain->distressFacingThreshhold;
}

void CAIHumanStateDistress::Update() {
  if (!human_) return;
  if (!human_->HasTarget()) {
    human_->QueueCommandText("IDLE");
    return;
  }
  if (pose_ != kPoseSit) human_->FaceTarget();
  // Every figure from the AI's own brain.
  const AIBrainRecord* brain = StateBrain(human_);
  // Without a brain both rates are 0, so the meter stands still and the level cannot rise.
  const float increase = brain ? brain->distressIncreaseRate : 0;
  const float decrease = brain ? brain->distressDecreaseRate : 0;
  // Calming down is handled before the panic test, so a frame that ends the distress does not also
  // queue PANIC.
  if (StepDistress(Threatened(), StateFrameTime(), increase, decrease, &level_, &meter_)) {
    Return("IDLE");
    return;
  }
  // Equality is enough while counting up, because StepDistress adds one level per call at most and
  // cannot jump past the count. A count of 0 matches at the starting level.
  if (brain && level_ == brain->distressLevels) human_->QueueCommandText("PANIC");
}

void CAIHumanStateDistress::UpdateAnimation() {
  PoseCheck();
  if (!human_) return;
  StandOrSitProp(human_, pose_);
  SetProp(kHumanDistress);
}

// The level travels as a float, as the saves have always held it, and is checked on loading.
template <class V, class Rec>
void CAIHumanStateDistress::SaveFields(V& v, Rec& self, float& level) {
  v.f32(level);
  v.f32(self.meter_);
  v.flag(self.canActivate_);
}

void CAIHumanStateDistress::Save(IKRMessage* msg) {
  CAIHumanState::Save(msg);
  LevelSaveWriter w(msg);
  float level = static_cast<float>(level_);
  SaveFields(w, *this, level);
}

bool CAIHumanStateDistress::Load(IKRMessage* msg) {
  if (!CAIHumanState::Load(msg)) return false;
  LevelSaveReader r(msg);
  float level = 0;
  SaveFields(r, *this, level);
  if (StateRecordEnded(this, r)) return false;
  // Written as a negated range so that NaN, which fails both comparisons, is refused too. The
  // upper bound keeps the conversion to an integer below within range.
  if (!(level >= 0.0f && level <= 1.0e6f) || !std::isfinite(meter_)) {
    return RefuseStateRestore(this, "a distress level or meter out of range");
  }
  // level_ is set last, after the checks; any fraction in the saved float is cut off.
  level_ = static_cast<int32_t>(level);
  return true;
}

DREV_HUMAN_STATE_KIND(kHumanStatePanic, CAIHumanStatePanic);
DREV_HUMAN_STATE_KIND(kHumanStateDistress, CAIHumanStateDistress);
