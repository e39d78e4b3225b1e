// Follow, FollowFootprint and Tail.
#include "drev/server/ai/human/states/ai_human_follow_states.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "drev/server/ai/human/ai_human.h"
#include "drev/server/ai/human/states/ai_human_state_support.h"
#include "drev/server/ai/human/ai_human_strategy.h"
#include "drev/server/ai/ai_movement.h"
#include "drev/server/ai/ai_nodes.h"
#include "drev/server/ai/ai_senses.h"
#include "drev/server/ai/ai_target.h"
#include "drev/server/characters/character.h"
#include "drev/server/characters/character_sound_sets.h"
#include "drev/shared/game_random.h"
#include "drev/server/server_globals.h"

namespace {

// Three states take a human AI after its target along a path strategy: one closes to a set range
// and holds there, one walks from print to print of the target's trail, and one walks between
// named nodes picked by where the target stands. Construct takes the path strategy, Init sets how
// it moves, and name and value pairs adjust the rest. Update then steers, and leaves the path and
// flags that UpdateAnimation poses from. A zero target handle makes Update ask for another state
// and stop. Saved records hold the base state, the path, then the state's own fields, and Load
// reads them in that order.
ObjectHandle TargetOf(CAIHuman* ai) { return ai && ai->HasTarget() ? ai->GetTarget()->object : 0; }

}  // namespace

// ---- Follow ----

void CAIHumanStateFollow::Construct() {
  CAIHumanState::Construct();
  ApplyKind(kHumanStateFollow);
  holding_ = 0;
  // The range is kept squared, so 10000 means 100 units and Update can compare it with a squared
  // distance without a root.
  rangeSqr_ = 10000;
  rangeTime_ = 0.25f;
  holdUntil_ = 0;
  repathTimer_ = 0;
  TakeStrategy<CAIHumanStrategyFollowPath>(kSlotFollowPath);
}

void CAIHumanStateFollow::Destruct() { CAIHumanState::Destruct(); }

bool CAIHumanStateFollow::Init(CAI* ai) {
  if (!CAIHumanState::Init(ai)) return false;
  const bool swims = human_->SwimsFreely();
  // A free swimmer gets both the swim movement and the path's swimming flag; the MOVE pair below
  // sets the same two together so they agree.
  FollowPath()->SetMovement(swims ? kMovementSwim : kMovementRun);
  FollowPath()->swimming = swims ? 1 : 0;
  holdUntil_ = StateNow() + rangeTime_;
  return true;
}

void CAIHumanStateFollow::HandleNameValuePair(const char* name, const char* value) {
  CAIHumanState::HandleNameValuePair(name, value);
  if (!name || !value) return;
  if (SameWord(name, "MOVE")) {
    const int32_t movement = MovementOfWord(value, true);
    // An unknown movement word leaves the current movement and swimming flag as they were.
    if (movement == kMovementNone) return;
    FollowPath()->SetMovement(movement);
    FollowPath()->swimming = movement == kMovementSwim ? 1 : 0;
  } else if (SameWord(name, "RANGE")) {
    // Text that isn't a number reads as 0, and with a range of 0 the test in Update for starting
    // to hold can't pass. RANGE=200 is stored as 40000.
    const float r = static_cast<float>(std::atof(value));
    rangeSqr_ = r * r;
  } else if (SameWord(name, "RANGETIME")) {
    rangeTime_ = static_cast<float>(std::atof(value));
  }
}

// Closes on the target and holds inside the range, with a wider limit and a delay before moving
// again so the AI doesn't flicker between running and standing at the edge. With the default range
// it starts to hold below 100 units and, once holding, counts as near up to a squared distance of
// 11000, about 105 units.
void CAIHumanStateFollow::Update() {
  IKRServer* s = g_pKRServer;
  if (!human_ || !s) return;
  const ObjectHandle target = TargetOf(human_);
  if (!target) {
    human_->QueueCommandText("PANIC");
    return;
  }
  KRVector at;
  s->GetObjectPos(target, &at);
  CAIHumanStrategyFollowPath* path = FollowPath();
  // A state without a path must get one before anything else is decided, even when the target is
  // already in range; if none can be made, the AI just turns to the target and tries again next
  // update.
  if (path->state == CAIHumanStrategyFollowPath::kNoPath && !path->SetPathToPoint(at)) {
    human_->FaceTarget();
    return;
  }
  const KRVector d = at - human_->Position();
  const float distSqr = VectorDot(d, d);
  const float now = StateNow();
  if (holding_) {
    if (distSqr <= rangeSqr_ + 1000.0f) {
      // Each update spent near the target pushes the deadline forward, so the wait of rangeTime_
      // counts from the last moment it was near.
      holdUntil_ = now + rangeTime_;
      human_->FaceTarget();
      return;
    }
    // The target has left the wider limit, but the AI stands until the deadline passes. With 0.25,
    // a target last near at 10.0 is chased only after 10.25.
    if (now <= holdUntil_) {
      human_->FaceTarget();
      return;
    }
  } else if (rangeSqr_ > distSqr) {
    holdUntil_ = now + rangeTime_;
    holding_ = 1;
    human_->FaceTarget();
    return;
  }
  // Holding ends only once there is a path to follow. If the old one has finished, holding_ stays
  // set through this update while the code below makes a new path, and the next update starts
  // moving.
  if (path->IsFollowing()) {
    holding_ = 0;
    path->Update();
  }
  repathTimer_ += StateFrameTime();
  // The target moves, so the path is remade when it runs out or when more than 1.0 of frame time
  // has built up. The timer doesn't advance on updates that returned early to hold.
  if (path->IsDone() || repathTimer_ > 1.0f) {
    repathTimer_ = 0;
    if (!path->SetPathToPoint(at)) {
      // With no way to the target, the AI takes the standing pose. The deadline isn't renewed, so
      // outside the wider limit a new attempt follows without a fresh wait.
      holding_ = 1;
      human_->FaceTarget();
    }
  }
}

void CAIHumanStateFollow::UpdateAnimation() {
  PoseCheck();
  if (!human_) return;
  SetProp(kHumanStand);
  SetProp(kHumanDown);
  if (!holding_) FollowPath()->UpdateAnimation();
}

// Save and Load both walk this one list, so the order of the lines is the record's layout; moving,
// adding or dropping one changes what older records mean.
template <class V, class Rec>
void CAIHumanStateFollow::SaveFields(V& v, Rec& self) {
  v.flag32(self.holding_);
  v.f32(self.holdUntil_);
  v.f32(self.rangeTime_);
  v.f32(self.repathTimer_);
  v.f32(self.rangeSqr_);
}

void CAIHumanStateFollow::Save(IKRMessage* msg) {
  CAIHumanState::Save(msg);
  FollowPath()->Save(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

bool CAIHumanStateFollow::Load(IKRMessage* msg) {
  if (!CAIHumanState::Load(msg)) return false;
  if (!FollowPath()->Load(msg)) return RefuseStateRestore(this, "its path's record");
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  return !StateRecordEnded(this, r);
}

// ---- FollowFootprint ----

void CAIHumanStateFollowFootprint::Construct() {
  CAIHumanState::Construct();
  ApplyKind(kHumanStateFollowFootprint);
  lastTime_ = 0;
  search_ = 0;
  TakeStrategy<CAIHumanStrategyFollowPath>(kSlotFollowPath);
}

void CAIHumanStateFollowFootprint::Destruct() { CAIHumanState::Destruct(); }

bool CAIHumanStateFollowFootprint::Init(CAI* ai) {
  if (!CAIHumanState::Init(ai)) return false;
  FollowPath()->SetMovement(kMovementWalk);
  return true;
}

void CAIHumanStateFollowFootprint::HandleNameValuePair(const char* name, const char* value) {
  CAIHumanState::HandleNameValuePair(name, value);
  // SEARCH decides only how the state ends when the trail runs out: with a search pause, or with
  // the give-up sound.
  if (name && value && SameWord(name, "SEARCH")) search_ = StateFlagText(value) ? 1 : 0;
}

void CAIHumanStateFollowFootprint::UpdateSenses() {
  // Always (not only while Interrupt is on); the footprints are followed, not sensed.
  static constexpr int32_t kSenses[] = {kSenseSeeEnemy,           kSenseSeeEnemyFlashlight,    kSenseHearEnemyWeaponFire,
                                        kSenseHearAllyWeaponFire,  kSenseHearEnemyWeaponImpact, kSenseHearEnemyFootstep,
                                        kSenseHearEnemyDisturbance, kSenseSeeAllyDeath,         kSenseHearAllyDeath,
                                        kSenseHearAllyPain};
  PollSenses(kSenses, static_cast<int>(sizeof kSenses / sizeof kSenses[0]));
}

void CAIHumanStateFollowFootprint::Update() {
  IKRServer* s = g_pKRServer;
  if (!human_ || !s) return;
  const ObjectHandle target = TargetOf(human_);
  if (!target) {
    Return("AWARE");
    return;
  }
  if (IsFirstUpdate() && PlaysFirstSound()) human_->PlayAISound(CSK_DISTURB);
  CAIHumanStrategyFollowPath* path = FollowPath();
  // New prints aren't looked at until the current path ends, so the AI finishes the walk to one
  // print before choosing the next.
  if (path->IsFollowing()) {
    path->Update();
    return;
  }
  auto* character = dynamic_cast<CCharacter*>(s->HandleToObject(target));
  CAISenseMgr* senses = human_->GetSenseMgr();
  CAISense* sight = senses ? senses->GetSense(kSenseSeeEnemyFootprint) : nullptr;
  // Prints are seen as far as the footprint sense reaches; without that sense the distance passed
  // is 0.
  const float reachSqr = sight ? sight->distanceSqr : 0;
  if (character) {
    // Newest first: the list keeps them in the order they were left.
    const std::vector<Footprint>& prints = character->Footprints();
    // The walk stops at the first print no newer than the last one taken, so the AI doesn't turn
    // back along the trail. With prints made at 10, 12 and 15 and lastTime_ at 12, only the one
    // from 15 is tried.
    for (auto it = prints.rbegin(); it != prints.rend() && it->created > lastTime_; ++it) {
      if (human_->IsPositionVisibleFromPos(SightFilter, nullptr, it->position, reachSqr, true) &&
          path->SetPathToPoint(it->position)) {
        // Taking a print also rules out the older ones that were skipped or never reached.
        lastTime_ = it->created;
        return;
      }
    }
  }
  // Reached when the target isn't a character, or has no newer print that is both visible and
  // reachable.
  if (search_) {
    QueueCommandWithSearchPause("AWARE");
  } else {
    human_->PlayAISound(CSK_GAVE_UP);
    Return("AWARE");
  }
}

void CAIHumanStateFollowFootprint::UpdateAnimation() {
  PoseCheck();
  InvestigatingAnimation(human_, FollowPath());
}

template <class V, class Rec>
void CAIHumanStateFollowFootprint::SaveFields(V& v, Rec& self) {
  v.f32(self.lastTime_);
  v.flag(self.search_);
}

void CAIHumanStateFollowFootprint::Save(IKRMessage* msg) {
  CAIHumanState::Save(msg);
  FollowPath()->Save(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

bool CAIHumanStateFollowFootprint::Load(IKRMessage* msg) {
  if (!CAIHumanState::Load(msg)) return false;
  if (!FollowPath()->Load(msg)) return RefuseStateRestore(this, "its path's record");
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  return !StateRecordEnded(this, r);
}

// ---- Tail ----

void CAIHumanStateTail::Construct() {
  CAIHumanState::Construct();
  ApplyKind(kHumanStateTail);
  moving_ = 0;
  current_ = -1;
  count_ = 0;
  for (int32_t& n : nodes_) n = -1;
  TakeStrategy<CAIHumanStrategyFollowPath>(kSlotFollowPath);
}

void CAIHumanStateTail::Destruct() { CAIHumanState::Destruct(); }

bool CAIHumanStateTail::Init(CAI* ai) {
  if (!CAIHumanState::Init(ai)) return false;
  FollowPath()->SetMovement(kMovementWalk);
  return true;
}

void CAIHumanStateTail::HandleNameValuePair(const char* name, const char* value) {
  CAIHumanState::HandleNameValuePair(name, value);
  if (!name || !value || !SameWord(name, "PTS")) return;
  // A new PTS list replaces the old one whole, rather than adding to it.
  count_ = 0;
  for (int32_t& n : nodes_) n = -1;
  CAINodeMgr* nodes = CAINodeMgr::Instance();
  const std::string list = value;
  size_t start = 0;
  // The last word has no comma after it, so its end is clamped to the list's length; start then
  // moves one past that length and ends the loop. Empty words, as in "A,,B", are skipped.
  while (start <= list.size()) {
    const size_t end = std::min(list.find(',', start), list.size());
    const std::string word = list.substr(start, end - start);
    start = end + 1;
    if (word.empty()) continue;
    const CAINode* node = nodes ? nodes->FindNodeByName(word.c_str()) : nullptr;
    if (!node) {
      StateConsole("Unknown Tail waypoint ''%s''", word.c_str());
    } else if (count_ >= kMaxNodes) {
      StateConsole("Max # Tail waypoints exceeded %s=%s", name, value);
    } else {
      nodes_[count_++] = node->index;
    }
  }
}

void CAIHumanStateTail::HandleModelString(const ArgList* args) {
  CAIHumanState::HandleModelString(args);
  if (human_ && ModelKeyIs(args, "WHISTLE") && GetRandomFloat(0.0f, 1.0f) > 0.5f) human_->PlayAISound(CSK_TAIL);
}

void CAIHumanStateTail::Update() {
  IKRServer* s = g_pKRServer;
  if (!human_ || !s) return;
  const ObjectHandle target = TargetOf(human_);
  if (!target) {
    human_->QueueCommandText("IDLE");
    return;
  }
  KRVector at;
  s->GetObjectPos(target, &at);
  CAINodeMgr* nodes = CAINodeMgr::Instance();
  // The choice is made anew each update from the target's and the AI's positions; when it yields
  // nothing, the node already held is kept.
  CAINode* best = nodes ? nodes->FindBestNodeFromList(at, human_->Position(), nodes_, count_) : nullptr;
  if (!best) best = StateNode(current_);
  if (!best) {
    human_->QueueCommandText("IDLE");
    return;
  }
  CAIHumanStrategyFollowPath* path = FollowPath();
  // A path is made only when the chosen node changes. Going from node 3 to 7 sets current_ to 7
  // and starts walking; while 7 stays best, later updates advance that path, and once it is done
  // the AI stands facing the node's forward direction.
  if (best->index != current_) {
    current_ = best->index;
    if (!path->SetPathToNode(best)) {
      human_->QueueCommandText("IDLE");
      return;
    }
    moving_ = 1;
    path->Update();
  } else if (path->IsDone()) {
    moving_ = 0;
    human_->FaceDirection(best->forward);
  } else {
    path->Update();
  }
}

void CAIHumanStateTail::UpdateAnimation() {
  PoseCheck();
  if (!human_) return;
  SetProp(kHumanStand);
  if (!moving_) {
    SetProp(kHumanLower);
    SetProp(kHumanTail);
  } else {
    SetProp(kHumanDown);
    FollowPath()->UpdateAnimation();
  }
}

template <class V, class Rec>
bool CAIHumanStateTail::SaveFields(V& v, Rec& self) {
  v.flag32(self.moving_);
  v.i32(self.current_);
  v.i32(self.count_);
  // The count read from a record drives the loop that writes into nodes_, so it must be checked
  // before that loop; when saving, the check is skipped.
  if (V::kReads && (self.count_ < 0 || self.count_ > kMaxNodes)) return false;
  for (int i = 0; i < self.count_; ++i) v.i32(self.nodes_[i]);
  return true;
}

void CAIHumanStateTail::Save(IKRMessage* msg) {
  CAIHumanState::Save(msg);
  FollowPath()->Save(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

bool CAIHumanStateTail::Load(IKRMessage* msg) {
  if (!CAIHumanState::Load(msg)) return false;
  if (!FollowPath()->Load(msg)) return RefuseStateRestore(this, "its path's record");
  LevelSaveReader r(msg);
  // The record holds only the used slots, so the rest are cleared first and keep no index from an
  // earlier list.
  for (int32_t& n : nodes_) n = -1;
  if (!SaveFields(r, *this)) {
    // The refused count has already been stored in count_, so it is reset before anything can use
    // it to walk nodes_.
    count_ = 0;
    return RefuseStateRestore(this, "a node list longer than its sixteen slots");
  }
  return !StateRecordEnded(this, r);
}

DREV_HUMAN_STATE_KIND(kHumanStateFollow, CAIHumanStateFollow);
DREV_HUMAN_STATE_KIND(kHumanStateFollowFootprint, CAIHumanStateFollowFootprint);
DREV_HUMAN_STATE_KIND(kHumanStateTail, CAIHumanStateTail);
