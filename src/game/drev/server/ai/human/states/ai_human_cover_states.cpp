// AttackFromCover, AttackFromVantage, AttackFromView and Cover.
#include "drev/server/ai/human/states/ai_human_cover_states.h"

#include <cstdlib>
#include <string>

#include "drev/server/ai/ai_brain.h"
#include "drev/shared/ai_bute_mgr.h"
#include "drev/server/ai/human/ai_human.h"
#include "drev/server/ai/human/states/ai_human_state_support.h"
#include "drev/server/ai/human/ai_human_strategy.h"
#include "drev/server/ai/ai_nodes.h"
#include "drev/server/ai/ai_target.h"
#include "drev/server/ai/ai_volumes.h"
#include "drev/server/characters/character_sound_sets.h"
#include "engine_services.h"
#include "drev/shared/game_random.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"
#include "drev/server/objects/spawners.h"

namespace {

// May give null, so callers test it before they search for a node.
CAINodeMgr* Nodes() { return CAINodeMgr::Instance(); }

// Gives 0 both without an AI and without a target; the Update methods take 0 as the sign to queue
// IDLE.
ObjectHandle TargetObject(CAIHuman* ai) { return ai && ai->HasTarget() ? ai->GetTarget()->object : 0; }

// The node's cover object receives "TRIGGER" from the AI once: the node forgets the name.
void TriggerCoverObject(CAIHuman* ai, CAINode* node) {
  if (!node || !node->coverObject.HasText()) return;
  // The name is copied before Clear empties it. Clearing comes before the send, so a trigger that
  // leads back here finds nothing to send again. A name that matches no object is forgotten too.
  const std::string name = node->coverObject.Text();
  node->coverObject.Clear();
  ObjectHandle object = 0;
  if (FindObjectByName(name.c_str(), &object, false) == 0 && object) SendTriggerMsgToObject(ai, object, "TRIGGER");
}

// The three attacking kinds run their paths and fire through blocked doors.
void RunWithDoorShooting(CAIHumanStrategyFollowPath* path) {
  path->SetMovement(kMovementRun);
  path->doorShooting = 1;
}

}  // namespace

// ---- AttackFromCover ----

void CAIHumanStateAttackFromCover::Construct() {
  CAIHumanState::Construct();
  ApplyKind(kHumanStateAttackFromCover);
  // The phases run from kFindCover through kMoving to kAtNode, and node_ is -1 while no node is
  // held.
  phase_ = kFindCover;
  node_ = -1;
  retries_ = 0;
  TakeStrategy<CAIHumanStrategyFollowPath>(kSlotFollowPath);
  TakeStrategy<CAIHumanStrategyShootBurst>(kSlotShoot);
}

void CAIHumanStateAttackFromCover::Destruct() {
  // Leaving the node takes back the boost given on arrival.
  if (phase_ == kAtNode) {
    // The node is looked up while node_ still names it, before the swap below. The log is off
    // because arrival has already reported a bad boost.
    if (const CAINode* node = StateNode(node_)) ScaleHitPoints(1.0f / Boost(*node, false));
  }
  node_ = SwapLockedNode(node_, nullptr);
  // With the phase back at the start, a repeated Destruct would not divide the hit points again.
  phase_ = kFindCover;
  CAIHumanState::Destruct();
}

bool CAIHumanStateAttackFromCover::Init(CAI* ai) {
  if (!CAIHumanState::Init(ai)) return false;
  RunWithDoorShooting(FollowPath());
  return true;
}

float CAIHumanStateAttackFromCover::Boost(const CAINode& node, bool log) {
  // The result is above 0 in each case, which the division in Destruct relies on. A boost of 0 or
  // less counts as 1 and changes nothing.
  if (node.coverHitpointsBoost > 0) return node.coverHitpointsBoost;
  if (log) {
    drev::compat::GameLog(1, "[server] AI node '%s': CoverHitpointsBoost %g is not above 0; 1 is used", node.Name(),
                          static_cast<double>(node.coverHitpointsBoost));
  }
  return 1.0f;
}

void CAIHumanStateAttackFromCover::ScaleHitPoints(float factor) {
  if (!human_) return;
  CDestructible& d = human_->Destructible();
  // Current and maximum points take the same factor, so the share of health left stays the same.
  d.SetHitPoints(d.GetHitPoints() * factor);
  d.SetMaxHitPoints(d.GetMaxHitPoints() * factor);
}

void CAIHumanStateAttackFromCover::TakeNode(const CAINode* node) { node_ = SwapLockedNode(node_, node); }

CAIHumanStrategyCover* CAIHumanStateAttackFromCover::BoundCover() {
  CAIHumanStrategyCover* cover = Cover();
  // The node is bound anew on each call, because a restored cover strategy may exist before its
  // node can be looked up. The result is null when the slot is empty, and its node may be null.
  if (cover) cover->node = StateNode(node_);
  return cover;
}

// Needs node_ to be set already. Callers ignore the result: a failure leaves the cover slot empty,
// and Update answers that with ATTACK once the path is done.
bool CAIHumanStateAttackFromCover::ChooseCover() {
  const CAINode* node = StateNode(node_);
  if (!node || !human_) return false;
  DropStrategy(kSlotCover);
  const int32_t type = GetRandomCoverStrategy(node->coverFlags, node->Name());
  // The test relies on the cover types being consecutive values from Duck to Blind.
  if (type < kStrategyCoverDuck || type > kStrategyCoverBlind) return false;
  CAIHumanStrategy* taken = TakeStrategyOfType(kSlotCover, type);
  if (!taken || !taken->Init(human_)) {
    DropStrategy(kSlotCover);
    return false;
  }
  CAIHumanStrategyCover* cover = BoundCover();
  const AIBrainRecord* brain = StateBrain(human_);
  if (cover && brain) {
    // The factor shortens the time in cover and lengthens the time out of it. With d = 2, a cover
    // time of 4 and a random part of 2 give 2 to 3; an uncover time of 3 with a random part of 1
    // gives 6 to 8. It must not be 0, as it is a divisor. Without a brain the strategy keeps its
    // own durations.
    const float d = GetDifficultyFactor();
    cover->coverDuration = GetRandomFloat(0.0f, brain->attackFromCoverCoverTimeRandom / d) +
                           brain->attackFromCoverCoverTime / d;
    cover->uncoverDuration = GetRandomFloat(0.0f, d * brain->attackFromCoverUncoverTimeRandom) +
                             d * brain->attackFromCoverUncoverTime;
  }
  return cover != nullptr;
}

void CAIHumanStateAttackFromCover::HandleNameValuePair(const char* name, const char* value) {
  CAIHumanState::HandleNameValuePair(name, value);
  if (!name || !value || !human_) return;
  if (SameWord(name, "RETRIES")) {
    // A value of -1 keeps Update from counting threats as retries.
    retries_ = std::atoi(value);
  } else if (SameWord(name, "DEST")) {
    // Each refusal below leaves phase and node as they were, so a fresh state still searches for a
    // cover node itself in Update.
    CAINode* node = Nodes() ? Nodes()->FindNodeByName(value) : nullptr;
    if (!node) {
      StateConsole("ATTACKFROMCOVER DEST=%s - Could not find a node by this name!", value);
    } else if (!node->IsCoverNode()) {
      StateConsole("ATTACKFROMCOVER DEST=%s - Node offers no cover!", value);
    } else if (node->locked) {
      // The path is tried last, after the cheaper tests, and the node is taken only when it
      // succeeds, so an unreachable node is not left locked.
      StateConsole("ATTACKFROMCOVER DEST=%s - Cover node is already locked!", value);
    } else if (!FollowPath()->SetPathToPoint(node->position)) {
      StateConsole("ATTACKFROMCOVER DEST=%s - Could not set a path to node!", value);
    } else {
      // Taken before ChooseCover, which reads the node's cover flags through node_.
      TakeNode(node);
      ChooseCover();
      phase_ = kMoving;
    }
  }
}

bool CAIHumanStateAttackFromCover::HandleCommand(const char* const* args, int32_t count) {
  // False tells the caller that the command was not for this state; REEVALUATE gives true even
  // when no node is found.
  if (!args || count <= 0 || !SameWord(args[0], "REEVALUATE")) return false;
  elapsed_ = 0;
  const ObjectHandle target = TargetObject(human_);
  CAINode* node = target && Nodes() ? Nodes()->FindNearestCoverNode(human_->Position(), target) : nullptr;
  if (node) {
    // The count goes over unchanged, as this move is not a retry. With 2 retries and a node called
    // N the text is "ATTACKFROMCOVER RETRIES=2 DEST=N". RETRIES stands before DEST.
    const std::string text = "ATTACKFROMCOVER RETRIES=" + std::to_string(retries_) + " DEST=" + node->Name();
    // The AI takes the command at once; this state is gone afterwards.
    SendTriggerMsgToObject(human_, human_->GetHandle(), text.c_str());
  }
  return true;
}

void CAIHumanStateAttackFromCover::HandleDamage(const DamageRecord&) {
  if (phase_ != kAtNode || !human_) return;
  const CAIHumanStrategyCover* cover = Cover();
  const CAINode* node = StateNode(node_);
  // The node's damage command runs only for hits taken while covered; hits on the way or while
  // uncovered do nothing here.
  if (cover && cover->IsCovered() && node && node->coverDamageCmd.HasText()) {
    SendTriggerMsgToObjectFromHString(human_, human_->GetHandle(), node->coverDamageCmd.Get());
  }
}

void CAIHumanStateAttackFromCover::Update() {
  if (!human_) return;
  const AIBrainRecord* brain = StateBrain(human_);
  // The exits are tested in order: no weapon, retries used up, no target. Each queues one command
  // and does nothing more in this update.
  if (!human_->ListedWeapon(0)) {
    human_->QueueCommandText("PANIC");
    return;
  }
  if (IsFirstUpdate() &&
      (PlaysFirstSound() || (brain && GetRandomFloat(0.0f, 1.0f) < brain->attackFromCoverSoundChance))) {
    human_->PlayAISound(CSK_COMBAT_DEFENSIVE);
  }
  // The test is for equality. With a limit of 3, threats met at counts 0, 1 and 2 each start
  // another try, and count 3 attacks. Without a brain the limit is 0, so a fresh state attacks at
  // once.
  if (retries_ == (brain ? brain->attackFromCoverMaxRetries : 0)) {
    human_->QueueCommandText("ATTACK");
    return;
  }
  const ObjectHandle target = TargetObject(human_);
  if (!target) {
    human_->QueueCommandText("IDLE");
    return;
  }
  CAIHumanStrategyFollowPath* path = FollowPath();
  CAIHumanStrategyShoot* shoot = Shoot();
  if (phase_ == kFindCover) {
    CAINode* node = Nodes() ? Nodes()->FindNearestCoverNode(human_->Position(), target) : nullptr;
    // The path is set before the node is taken; a node without a path is left alone and the AI
    // attacks instead.
    if (node && path->SetPathToPoint(node->position)) {
      TakeNode(node);
      ChooseCover();
      phase_ = kMoving;
    } else {
      human_->QueueCommandText("ATTACK");
    }
    // Returns after success as well, so the walk begins on the next update.
    return;
  }
  if (phase_ == kMoving) {
    path->Update();
    if (!path->IsDone()) return;
    CAIHumanStrategyCover* cover = BoundCover();
    CAINode* node = StateNode(node_);
    // The cover is missing when ChooseCover failed, and the node when its index cannot be looked
    // up; either way there is nothing to hide behind.
    if (!node || !cover) {
      human_->QueueCommandText("ATTACK");
      return;
    }
    cover->Reset();
    // Applied once, on the update that arrives. It belongs together with the phase change below:
    // Destruct divides by the boost only in kAtNode.
    ScaleHitPoints(Boost(*node, true));
    phase_ = kAtNode;
    // Last: the cover object's commands may reach this AI.
    TriggerCoverObject(human_, node);
    return;
  }
  // At the node.
  CAINode* node = StateNode(node_);
  CAIHumanStrategyCover* cover = BoundCover();
  if (!node || !cover) {
    human_->QueueCommandText("ATTACK");
    return;
  }
  // In cover the order is timeout, threat, reload, then firing. The first two may leave the state,
  // so no reload or shot is started for a node about to be given up.
  if (cover->IsCovered()) {
    if (Elapsed() > node->coverTimeout && node->coverTimeoutCmd.HasText()) {
      human_->QueueCommandText(node->coverTimeoutCmd.Text());
      return;
    }
    // Level 3 uses the node's own reaction if it has one. Otherwise any level but 0 costs a retry,
    // unless retries_ is -1, which stays and fights on.
    const int threat = node->IsCoverThreatened(target);
    if (threat == 3 && node->coverThreatReaction.HasText()) {
      human_->QueueCommandText(node->coverThreatReaction.Text());
      return;
    }
    if (retries_ != -1 && threat != 0) {
      // The count travels in the command, because the new state starts from 0 and learns it only
      // from RETRIES.
      human_->QueueCommand("ATTACKFROMCOVER RETRIES=%d", retries_ + 1);
      return;
    }
    // Reload is asked for first and its outcome tested just below, so a reload that starts now is
    // already driven in this update.
    if (shoot->needsReload) {
      human_->FaceTarget();
      shoot->Reload(false);
    }
    if (shoot->IsReloading()) {
      human_->FaceTarget();
      shoot->UpdateFiring(0);
    } else if (shoot->needsReload) {
      // Reached when the request above started no reload: it is repeated, and no shot is tried in
      // this update.
      shoot->Reload(false);
    } else if (TargetSeenEither(human_)) {
      // Seen from cover: fire from here and stay covered with fresh timers.
      shoot->UpdateFiring(0);
      cover->Reset();
    }
  } else if (cover->IsUncovered()) {
    if (shoot->needsReload) {
      // Ends the time out of cover at once, so that the reload takes place in the covered branch.
      cover->EndUncoverAfter(0);
    } else if (cover->IsBlind()) {
      // Blind cover fires without testing whether the target is seen, so the accuracy modifier is
      // set before each such shot.
      human_->SetAccuracyModifier(0.25f, 1.0f);
      shoot->UpdateFiring(target);
    } else if (TargetSeenEither(human_)) {
      shoot->UpdateFiring(0);
    }
  }
  human_->FaceTarget();
  // Runs last, so a Reset or an early end of the uncovered time made above already counts in this
  // step.
  cover->Update();
}

void CAIHumanStateAttackFromCover::UpdateAnimation() {
  PoseCheck();
  if (!human_) return;
  // Until arrival the pose is that of the run; a cover strategy may already exist but has no say
  // in it yet.
  if (phase_ != kAtNode) {
    SetProp(kHumanStand);
    SetProp(kHumanUp);
    FollowPath()->UpdateAnimation();
    return;
  }
  SetProp(kHumanDown);
  Shoot()->UpdateAnimation();
  // Comes after the weapon pose and the shooter, so the cover strategy has the last word on the
  // props.
  if (CAIHumanStrategyCover* cover = BoundCover()) cover->UpdateAnimation();
}

// The phase is checked before it is taken. The node records come back with the navigation
// data after the objects: the node is looked up when it is used, not here.
template <class V, class Rec>
void CAIHumanStateAttackFromCover::SaveFields(V& v, Rec& self, int32_t& phase) {
  // The phase passes through a parameter, so Load can read it into a local and refuse it without
  // touching phase_.
  v.i32(phase);
  // Goes through floatCount in both directions; another call here would change how existing
  // records are read.
  v.floatCount(self.retries_);
  v.i32(self.node_);
}

void CAIHumanStateAttackFromCover::Save(IKRMessage* msg) {
  CAIHumanState::Save(msg);
  Shoot()->Save(msg);
  FollowPath()->Save(msg);
  LevelSaveWriter w(msg);
  int32_t phase = phase_;
  SaveFields(w, *this, phase);
  CAIHumanStrategy* cover = Strategy(kSlotCover);
  // This byte tells Load whether a cover record follows. The type stands before the data, since
  // Load must create the right strategy before that can read its part.
  w.U8(cover ? 1 : 0);
  if (cover) {
    w.I32(cover->GetType());
    cover->Save(msg);
  }
}

bool CAIHumanStateAttackFromCover::Load(IKRMessage* msg) {
  if (!CAIHumanState::Load(msg)) return false;
  if (!Shoot()->Load(msg) || !FollowPath()->Load(msg)) return RefuseStateRestore(this, "its strategies' records");
  LevelSaveReader r(msg);
  int32_t phase = 0;
  SaveFields(r, *this, phase);
  const bool hasCover = r.U8() != 0;
  if (StateRecordEnded(this, r)) return false;
  // The range test relies on kFindCover being the lowest phase and kAtNode the highest.
  if (phase < kFindCover || phase > kAtNode) return RefuseStateRestore(this, "phase out of range");
  phase_ = phase;
  DropStrategy(kSlotCover);
  // A record without cover is valid: a state still looking for a node has none.
  if (!hasCover) return true;
  const int32_t type = r.I32();
  if (StateRecordEnded(this, r)) return false;
  // Only a cover strategy of a known kind can read the data that follows; anything else
  // would leave the rest of the record to be read out of place.
  CAIHumanStrategy* cover = type >= kStrategyCoverDuck && type <= kStrategyCoverBlind
                                ? TakeStrategyOfType(kSlotCover, type)
                                : nullptr;
  // Init has to succeed before Load gives the new strategy its saved data. The slot is emptied on
  // failure, so no half-made strategy stays behind.
  if (!cover || !cover->Init(human_)) {
    DropStrategy(kSlotCover);
    const std::string why = "cover strategy " + std::to_string(type) + " cannot be re-created";
    return RefuseStateRestore(this, why.c_str());
  }
  if (!cover->Load(msg)) return RefuseStateRestore(this, "its cover strategy's record");
  return true;
}

// ---- AttackFromVantage ----

void CAIHumanStateAttackFromVantage::Construct() {
  CAIHumanState::Construct();
  ApplyKind(kHumanStateAttackFromVantage);
  // Phase 0 picks a node, 1 runs to it and 2 fights from it.
  phase_ = 0;
  node_ = -1;
  attackTime_ = 0;
  TakeStrategy<CAIHumanStrategyFollowPath>(kSlotFollowPath);
  TakeStrategy<CAIHumanStrategyShootBurst>(kSlotShoot);
}

void CAIHumanStateAttackFromVantage::Destruct() {
  // Lets go of the node only; this state changes no hit points that would have to be restored.
  node_ = SwapLockedNode(node_, nullptr);
  CAIHumanState::Destruct();
}

bool CAIHumanStateAttackFromVantage::Init(CAI* ai) {
  if (!CAIHumanState::Init(ai)) return false;
  RunWithDoorShooting(FollowPath());
  return true;
}

bool CAIHumanStateAttackFromVantage::HandleCommand(const char* const* args, int32_t count) {
  if (!args || count <= 0 || !SameWord(args[0], "REEVALUATE")) return false;
  // A negative time makes Update pick a node again. It acts only in phase 2 and after any reload;
  // on the way there, arrival overwrites it with a fresh time.
  attackTime_ = -1.0f;
  return true;
}

void CAIHumanStateAttackFromVantage::HandleDamage(const DamageRecord&) {
  // Before arrival the node's damage command does not apply, even though the node is already held.
  const CAINode* node = phase_ == 2 ? StateNode(node_) : nullptr;
  if (human_ && node && node->vantageDamageCmd.HasText()) {
    SendTriggerMsgToObjectFromHString(human_, human_->GetHandle(), node->vantageDamageCmd.Get());
  }
}

void CAIHumanStateAttackFromVantage::Update() {
  if (!human_) return;
  const AIBrainRecord* brain = StateBrain(human_);
  if (!human_->ListedWeapon(0)) {
    human_->QueueCommandText("PANIC");
    return;
  }
  // Uses the general attack-sound chance, not the one AttackFromCover has for its defensive sound.
  if (IsFirstUpdate() && (PlaysFirstSound() || (brain && GetRandomFloat(0.0f, 1.0f) < brain->attackSoundChance))) {
    human_->PlayAISound(CSK_COMBAT_AGGRESSIVE);
  }
  const ObjectHandle target = TargetObject(human_);
  if (!target) {
    human_->QueueCommandText("IDLE");
    return;
  }
  CAIHumanStrategyFollowPath* path = FollowPath();
  CAIHumanStrategyShoot* shoot = Shoot();
  if (phase_ == 0) {
    CAINode* node = Nodes() ? Nodes()->FindNearestVantageNode(human_->Position(), target) : nullptr;
    if (!node || !path->SetPathToPoint(node->position)) {
      human_->QueueCommandText("ATTACK");
      return;
    }
    // A node held from an earlier round stays held until this swap. The code then runs on into
    // phase 1, so the first step is made in the same update.
    node_ = SwapLockedNode(node_, node);
    phase_ = 1;
  }
  if (phase_ == 1) {
    path->Update();
    if (path->IsDone()) {
      const float d = GetDifficultyFactor();
      phase_ = 2;
      // Here the factor lengthens the stay: with d = 2, a time of 5 and a random part of 3 give 10
      // to 16. Without a brain the time is 0, so the AI moves on as soon as frame time has passed
      // and no reload is due.
      attackTime_ = brain ? GetRandomFloat(0.0f, d * brain->attackFromVantageAttackTimeRandom) +
                                d * brain->attackFromVantageAttackTime
                          : 0.0f;
    }
    return;
  }
  const CAINode* node = StateNode(node_);
  // The saved index may name no node any more; attacking is the way out.
  if (!node) {
    human_->QueueCommandText("ATTACK");
    return;
  }
  // Only level 3 together with a reaction text drives the AI away. Lower levels are ignored, and
  // unlike in cover no retries are counted.
  if (node->IsVantageThreatened(target) == 3 && node->vantageThreatReaction.HasText()) {
    human_->QueueCommandText(node->vantageThreatReaction.Text());
    return;
  }
  // The time also runs during a reload, but the change of node waits in the last branch, so a
  // reload is finished first.
  attackTime_ -= StateFrameTime();
  human_->FaceTarget();
  if (shoot->IsReloading()) {
    shoot->UpdateFiring(0);
  } else if (shoot->needsReload) {
    shoot->Reload(false);
  } else {
    CCharacter* character = CharacterOfHandle(target);
    // Being seen is not enough: the target must also be a character that is still alive. The time
    // runs out all the same.
    if (TargetSeenBoth(human_) && character && !character->Destructible().IsDead()) shoot->UpdateFiring(0);
    // Time is up (or a REEVALUATE came): another node on the next update.
    if (attackTime_ < 0) phase_ = 0;
  }
}

void CAIHumanStateAttackFromVantage::UpdateAnimation() {
  PoseCheck();
  if (!human_) return;
  SetProp(kHumanStand);
  SetProp(kHumanUp);
  // Phase 0 adds no strategy animation, as there is neither a path to follow nor a place to fire
  // from.
  if (phase_ == 1) FollowPath()->UpdateAnimation();
  if (phase_ == 2) Shoot()->UpdateAnimation();
}

// The phase is checked before it is taken.
template <class V, class Rec>
void CAIHumanStateAttackFromVantage::SaveFields(V& v, Rec& self, int32_t& phase) {
  v.i32(phase);
  // Only the index is kept; Update looks the node up when it needs it.
  v.i32(self.node_);
  v.f32(self.attackTime_);
}

void CAIHumanStateAttackFromVantage::Save(IKRMessage* msg) {
  CAIHumanState::Save(msg);
  Shoot()->Save(msg);
  FollowPath()->Save(msg);
  LevelSaveWriter w(msg);
  int32_t phase = phase_;
  SaveFields(w, *this, phase);
}

bool CAIHumanStateAttackFromVantage::Load(IKRMessage* msg) {
  if (!CAIHumanState::Load(msg)) return false;
  if (!Shoot()->Load(msg) || !FollowPath()->Load(msg)) return RefuseStateRestore(this, "its strategies' records");
  LevelSaveReader r(msg);
  int32_t phase = 0;
  SaveFields(r, *this, phase);
  if (StateRecordEnded(this, r)) return false;
  // A value outside 0 to 2 matches no branch in Update by design, so the record is refused and
  // phase_ stays unchanged.
  if (phase < 0 || phase > 2) return RefuseStateRestore(this, "phase out of range");
  phase_ = phase;
  return true;
}

// ---- AttackFromView ----

void CAIHumanStateAttackFromView::Construct() {
  CAIHumanState::Construct();
  ApplyKind(kHumanStateAttackFromView);
  // Phase 0 has no node yet, 1 is the run and 2 the firing at the node.
  phase_ = 0;
  node_ = -1;
  outOfSight_ = 0;
  TakeStrategy<CAIHumanStrategyFollowPath>(kSlotFollowPath);
  TakeStrategy<CAIHumanStrategyShootBurst>(kSlotShoot);
}

void CAIHumanStateAttackFromView::Destruct() {
  node_ = SwapLockedNode(node_, nullptr);
  CAIHumanState::Destruct();
}

bool CAIHumanStateAttackFromView::Init(CAI* ai) {
  if (!CAIHumanState::Init(ai)) return false;
  RunWithDoorShooting(FollowPath());
  return true;
}

void CAIHumanStateAttackFromView::HandleNameValuePair(const char* name, const char* value) {
  CAIHumanState::HandleNameValuePair(name, value);
  // Any unlocked node that can be reached will do; unlike for AttackFromCover it need not offer
  // cover.
  if (!name || !value || !human_ || !SameWord(name, "DEST")) return;
  CAINode* node = Nodes() ? Nodes()->FindNodeByName(value) : nullptr;
  if (!node) {
    StateConsole("ATTACKFROMVIEW DEST=%s - Could not find a node by this name!", value);
  } else if (node->locked) {
    StateConsole("ATTACKFROMVIEW DEST=%s - Cover node is already locked!", value);
  } else if (!FollowPath()->SetPathToPoint(node->position)) {
    StateConsole("ATTACKFROMVIEW DEST=%s - Could not set a path to node!", value);
  } else {
    // With node_ set, Update skips its own search and goes straight to the run.
    node_ = SwapLockedNode(node_, node);
    phase_ = 1;
  }
}

void CAIHumanStateAttackFromView::Update() {
  if (!human_) return;
  const ObjectHandle target = TargetObject(human_);
  if (!target) {
    human_->QueueCommandText("IDLE");
    return;
  }
  CAIHumanStrategyFollowPath* path = FollowPath();
  CAIHumanStrategyShoot* shoot = Shoot();
  // Depends on the node and not on the phase, so a DEST given with the command is kept.
  if (node_ < 0) {
    // A view node of the volume the target stands in.
    CCharacter* character = CharacterOfHandle(target);
    CAIVolumeMgr* volumes = CAIVolumeMgr::Instance();
    // No character, no volume manager, no volume or no free view node all end the same way: the AI
    // waits in AttackOnSight, whose CHASEDELAY flag is set by the TRUE in the command.
    CAIVolume* volume = character && volumes ? volumes->GetVolume(character->GetCurrentVolumeIndex()) : nullptr;
    CAINode* node = volume ? volume->GetFreeViewNode() : nullptr;
    if (!node || !path->SetPathToNode(node)) {
      human_->QueueCommandText("ATTACKONSIGHT CHASEDELAY=TRUE");
      return;
    }
    node_ = SwapLockedNode(node_, node);
    phase_ = 1;
  }
  if (phase_ == 1) {
    path->Update();
    if (path->IsDone()) phase_ = 2;
    return;
  }
  // Checked only after the run, when the node is needed; one that cannot be found turns into a
  // plain attack.
  if (!StateNode(node_)) {
    human_->QueueCommandText("ATTACK");
    return;
  }
  human_->FaceTarget();
  // Tested again just below, so a reload that starts here is driven at once and no shot is tried.
  if (shoot->needsReload) shoot->Reload(false);
  if (shoot->IsReloading()) {
    shoot->UpdateFiring(0);
    return;
  }
  // Returning here, as during a reload, stops the count below without clearing it. With a chase
  // time of 5, 3 out of sight, a sighting and then a little over 2 more lead to CHASE.
  if (TargetSeenEither(human_)) {
    shoot->UpdateFiring(0);
    return;
  }
  // Never reset while the state lasts.
  outOfSight_ += StateFrameTime();
  const AIBrainRecord* brain = StateBrain(human_);
  // Without a brain the limit is 0, so the first update out of sight that adds any time starts the
  // chase.
  if (outOfSight_ > (brain ? brain->attackFromViewChaseTime : 0.0f)) human_->QueueCommandText("CHASE");
}

void CAIHumanStateAttackFromView::UpdateAnimation() {
  PoseCheck();
  // In phase 0 only the pose check runs and the props set below are left out.
  if (!human_ || (phase_ != 1 && phase_ != 2)) return;
  SetProp(kHumanStand);
  SetProp(kHumanUp);
  if (phase_ == 1) {
    FollowPath()->UpdateAnimation();
  } else {
    Shoot()->UpdateAnimation();
  }
}

// The phase is checked before it is taken.
template <class V, class Rec>
void CAIHumanStateAttackFromView::SaveFields(V& v, Rec& self, int32_t& phase) {
  v.i32(phase);
  v.i32(self.node_);
  v.f32(self.outOfSight_);
}

void CAIHumanStateAttackFromView::Save(IKRMessage* msg) {
  CAIHumanState::Save(msg);
  Shoot()->Save(msg);
  FollowPath()->Save(msg);
  LevelSaveWriter w(msg);
  int32_t phase = phase_;
  SaveFields(w, *this, phase);
}

bool CAIHumanStateAttackFromView::Load(IKRMessage* msg) {
  if (!CAIHumanState::Load(msg)) return false;
  if (!Shoot()->Load(msg) || !FollowPath()->Load(msg)) return RefuseStateRestore(this, "its strategies' records");
  LevelSaveReader r(msg);
  int32_t phase = 0;
  SaveFields(r, *this, phase);
  if (StateRecordEnded(this, r)) return false;
  // Checked before phase_ is changed, so a refused record leaves the phase as it was.
  if (phase < 0 || phase > 2) return RefuseStateRestore(this, "phase out of range");
  phase_ = phase;
  return true;
}

// ---- Cover ----

void CAIHumanStateCover::Construct() {
  CAIHumanState::Construct();
  ApplyKind(kHumanStateCover);
  reserved_ = 0;
  node_ = -1;
  // The path is the one strategy this state takes; it hides and does not shoot.
  TakeStrategy<CAIHumanStrategyFollowPath>(kSlotFollowPath);
}

void CAIHumanStateCover::Destruct() {
  node_ = SwapLockedNode(node_, nullptr);
  CAIHumanState::Destruct();
}

bool CAIHumanStateCover::Init(CAI* ai) {
  if (!CAIHumanState::Init(ai)) return false;
  // Runs as the attacking kinds do, but does not turn on firing through doors.
  FollowPath()->SetMovement(kMovementRun);
  return true;
}

void CAIHumanStateCover::UpdateSenses() {
  static constexpr int32_t kSeeEnemy[] = {kSenseSeeEnemy};
  // The count must match the length of the list above; seeing an enemy is the one sense polled
  // here.
  PollSenses(kSeeEnemy, 1);
}

void CAIHumanStateCover::Update() {
  if (!human_) return;
  const ObjectHandle target = TargetObject(human_);
  if (!target) {
    human_->QueueCommandText("IDLE");
    return;
  }
  CAIHumanStrategyFollowPath* path = FollowPath();
  // The path's own state serves as the phase: no path yet, following, or done. As the path is
  // saved, a restored AI goes on from the same point.
  if (path->state == CAIHumanStrategyFollowPath::kNoPath) {
    CAINode* node = Nodes() ? Nodes()->FindNearestCoverNode(human_->Position(), target) : nullptr;
    if (!node || !path->SetPathToPoint(node->position)) {
      human_->QueueCommandText("ATTACK");
      return;
    }
    // Taken only once a path exists, so a node that cannot be reached is not locked.
    node_ = SwapLockedNode(node_, node);
  }
  if (path->IsFollowing()) {
    path->Update();
    // Turns to the target on the update in which the path ends.
    if (path->IsDone()) human_->FaceTarget();
  }
  // Reached on every update after arrival, but the node forgets its object's name with the first
  // trigger, so later calls do nothing. It stands last because the trigger may set off other
  // commands.
  if (path->IsDone()) TriggerCoverObject(human_, StateNode(node_));
}

void CAIHumanStateCover::UpdateAnimation() {
  PoseCheck();
  if (!human_) return;
  // Crouches only on arrival; until then the AI stands and the path strategy adds its movement.
  if (FollowPath()->IsDone()) {
    SetProp(kHumanCrouch);
    SetProp(kHumanDown);
    return;
  }
  SetProp(kHumanStand);
  SetProp(kHumanDown);
  FollowPath()->UpdateAnimation();
}

template <class V, class Rec>
void CAIHumanStateCover::SaveFields(V& v, Rec& self) {
  // Holds a place in the record ahead of node_; leaving it out would make Load read the wrong
  // value as the node.
  v.i32(self.reserved_);
  v.i32(self.node_);
}

void CAIHumanStateCover::Save(IKRMessage* msg) {
  CAIHumanState::Save(msg);
  FollowPath()->Save(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

bool CAIHumanStateCover::Load(IKRMessage* msg) {
  if (!CAIHumanState::Load(msg)) return false;
  // Read before this state's own fields, in the order Save writes them; a path that fails to load
  // refuses the whole state.
  if (!FollowPath()->Load(msg)) return RefuseStateRestore(this, "its path's record");
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  return !StateRecordEnded(this, r);
}

DREV_HUMAN_STATE_KIND(kHumanStateAttackFromCover, CAIHumanStateAttackFromCover);
DREV_HUMAN_STATE_KIND(kHumanStateAttackFromVantage, CAIHumanStateAttackFromVantage);
DREV_HUMAN_STATE_KIND(kHumanStateAttackFromView, CAIHumanStateAttackFromView);
DREV_HUMAN_STATE_KIND(kHumanStateCover, CAIHumanStateCover);
