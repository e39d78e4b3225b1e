// Goto, Flee and Patrol.
#include "drev/server/ai/human/states/ai_human_route_states.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "drev/shared/ai_bute_mgr.h"
#include "drev/server/ai/human/ai_human.h"
#include "drev/server/ai/human/states/ai_human_state_support.h"
#include "drev/server/ai/human/ai_human_strategy.h"
#include "drev/server/ai/ai_nodes.h"
#include "drev/server/animation/animation_driver.h"
#include "drev/server/characters/character_sound_sets.h"
#include "engine_services.h"
#include "drev/shared/game_random.h"
#include "drev/server/server_globals.h"
#include "drev/server/objects/spawners.h"

namespace {

// Fills the list from "a,b,c": each known node appended in order; an unknown name and every
// name past the list's room are logged with the kind's messages. The count read.
int32_t ReadNodeList(const char* key, const char* value, int32_t* nodes, int32_t capacity, const char* unknownFormat,
                     const char* overflowFormat) {
  // Clears the whole list to -1 before parsing, so slots past the returned count read as empty. A
  // null or empty value logs nothing and returns 0.
  CAINodeMgr* mgr = CAINodeMgr::Instance();
  int32_t count = 0;
  for (int32_t i = 0; i < capacity; ++i) nodes[i] = -1;
  const char* p = value;
  while (p && *p) {
    const char* comma = std::strchr(p, ',');
    const std::string name = comma ? std::string(p, static_cast<size_t>(comma - p)) : std::string(p);
    // Advances before either continue below, so a skipped name can't stall the loop. After the
    // last name p becomes null; a trailing comma leaves p on the terminator, which ends the loop
    // as well.
    p = comma ? comma + 1 : nullptr;
    // A full list doesn't stop the parse: with room for 12 and 14 names given, the message is
    // logged twice and the count stays 12.
    if (count == capacity) {
      StateConsole(overflowFormat, key, value);
      continue;
    }
    const CAINode* node = mgr ? mgr->FindNodeByName(name.c_str()) : nullptr;
    if (!node) {
      StateConsole(unknownFormat, name.c_str());
      continue;
    }
    // Unknown names take no slot, so the list stays dense: "a,x,b" with x unknown gives a at 0, b
    // at 1 and a count of 2.
    nodes[count++] = node->index;
  }
  return count;
}

// Node indices as saved: the count first (checked against the room), the entries after the
// kind's other fields; the rest of the list empty.
bool ValidListCount(int32_t count, int32_t capacity) { return count >= 0 && count <= capacity; }

const char* TrueFalse(bool on) { return on ? "TRUE" : "FALSE"; }

}  // namespace

// ---- Goto ----

void CAIHumanStateGotoCore::ConstructGoto() {
  // Sets each goto field afresh for both Goto and Flee, whose Construct calls this after the base
  // part. The path strategy is taken here because Init and the word handler use FollowPath()
  // without testing it.
  face_ = 1;
  goal_ = KRVector{};
  for (int32_t& n : nodes_) n = -1;
  count_ = 0;
  next_ = 0;
  loop_ = 0;
  TakeStrategy<CAIHumanStrategyFollowPath>(kSlotFollowPath);
}

void CAIHumanStateGoto::Construct() {
  CAIHumanState::Construct();
  ApplyKind(kHumanStateGoto);
  ConstructGoto();
}

void CAIHumanStateGoto::Destruct() { CAIHumanState::Destruct(); }

// The base Init has to succeed first, since human_ is used right after it untested. The movement
// chosen here is only a default: a later MOVE word replaces it.
bool CAIHumanStateGotoCore::Init(CAI* ai) {
  if (!CAIHumanState::Init(ai)) return false;
  FollowPath()->SetMovement(human_->SwimsFreely() ? kMovementSwim : kMovementWalk);
  return true;
}

// Null covers a position outside the list as well as an empty slot, so callers can pass a computed
// position and test just the result.
CAINode* CAIHumanStateGotoCore::GetNode(int32_t position) const {
  if (position < 0 || position >= count_ || nodes_[position] == -1) return nullptr;
  return StateNode(nodes_[position]);
}

void CAIHumanStateGotoCore::HandleNameValuePair(const char* name, const char* value) {
  CAIHumanState::HandleNameValuePair(name, value);
  if (!name || !value || !human_) return;
  if (SameWord(name, "PT")) {
    // A zero count is what makes Update and GetReturnCommand use goal_ instead of the node list,
    // so the later of PT and a filled PTS decides the mode.
    goal_ = ParseStatePoint(value);
    count_ = 0;
  } else if (SameWord(name, "PTS")) {
    count_ = ReadNodeList(name, value, nodes_, kMaxNodes, "Unknown Goto waypoint ''%s''",
                          "Max # Goto waypoints exceeded %s=%s");
  } else if (SameWord(name, "MOVE")) {
    const int32_t movement = MovementOfWord(value, true);
    // A word that yields kMovementNone leaves the movement as it was.
    if (movement != kMovementNone) FollowPath()->SetMovement(movement);
  } else if (SameWord(name, "FACE")) {
    face_ = AIBoolText(value) ? 1 : 0;
  } else if (SameWord(name, "LOOP")) {
    loop_ = AIBoolText(value) ? 1 : 0;
  }
}

// Each call either advances the path under way or, when none is being followed, picks the next leg
// and starts it in the same call. With no nodes there is a single leg, to goal_. A leg that can't
// be started queues IDLE rather than trying the next node.
void CAIHumanStateGotoCore::Update() {
  if (!human_) return;
  CAIHumanStrategyFollowPath* path = FollowPath();
  if (path->IsFollowing()) {
    path->Update();
    return;
  }
  if (count_ <= 0) {
    if (path->IsDone()) {
      RunNext("IDLE");
      return;
    }
    if (!path->SetPathToPoint(goal_)) {
      human_->QueueCommandText("IDLE");
      return;
    }
    path->Update();
    return;
  }
  // next_ is the position to start next, one past the node being walked to. With 3 nodes it goes
  // 0, 1, 2, 3; at 3 the walk ends, or with LOOP starts position 0 again and sets next_ to 1.
  int32_t position = next_;
  if (next_ == count_) {
    if (!loop_) {
      // Only the last node of a walk that doesn't loop turns the AI; nodes passed on the way leave
      // its facing alone.
      if (CAINode* last = GetNode(count_ - 1); last && face_) human_->FaceDirection(last->forward);
      RunNext("IDLE");
      return;
    }
    position = 0;
    next_ = 1;
  } else {
    ++next_;
  }
  CAINode* node = GetNode(position);
  if (!node || !path->SetPathToNode(node)) {
    human_->QueueCommandText("IDLE");
    return;
  }
  path->Update();
}

void CAIHumanStateGotoCore::UpdateAnimation() {
  PoseCheck();
  if (!human_) return;
  SetProp(kHumanStand);
  SetProp(kHumanDown);
  FollowPath()->UpdateAnimation();
}

// Builds a command that resumes the walk in the same words HandleNameValuePair reads. The pointer
// refers to returnText_, so it holds only until that text is next rebuilt.
const char* CAIHumanStateGotoCore::GetReturnCommand() {
  if (!human_) return nullptr;
  if (count_ > 0) {
    // The nodes still ahead, from the one the AI heads for on.
    returnText_ = "GOTO PTS=";
    bool first = true;
    // next_ is already one past the current target, hence the step back: with 4 nodes and next_ at
    // 2, positions 1, 2 and 3 are written. At 0 nothing has been started, so the list begins at 0.
    for (int32_t i = next_ > 0 ? next_ - 1 : 0; i < count_; ++i) {
      const CAINode* node = GetNode(i);
      if (!node) continue;
      if (!first) returnText_ += ',';
      returnText_ += node->Name();
      first = false;
    }
  } else {
    char point[96];
    // A goal of (10, 0, -5.5) gives "GOTO PT=10.000000,0.000000,-5.500000". The size passed to
    // snprintf cuts an overlong number instead of letting it run past the buffer.
    std::snprintf(point, sizeof point, "GOTO PT=%f,%f,%f", static_cast<double>(goal_.x), static_cast<double>(goal_.y),
                  static_cast<double>(goal_.z));
    returnText_ = point;
  }
  // Appended piece by piece into the kept text: a joined temporary would be made anew at
  // every reaction that interrupts the walk.
  const int32_t movement = FollowPath()->movement.movementProp;
  returnText_ += " LOOP=";
  returnText_ += TrueFalse(loop_);
  returnText_ += " FACE=";
  returnText_ += TrueFalse(face_);
  returnText_ += " MOVE=";
  // Any movement other than swimming or walking is written as RUN.
  returnText_ += movement == kMovementSwim ? "SWIM" : movement == kMovementWalk ? "WALK" : "RUN";
  return returnText_.c_str();
}

// One walk serves both directions, so the order of these lines is the record's layout. A reader
// checks the count before the loop uses it to index nodes_. next_ may equal count_, which is how a
// walk heading for its last node looks.
template <class V, class Rec>
bool CAIHumanStateGotoCore::SaveFields(V& v, Rec& self) {
  v.flag(self.face_);
  v.vec(self.goal_);
  v.i32(self.count_);
  v.i32(self.next_);
  v.flag(self.loop_);
  if (V::kReads && (v.PastEnd() || !ValidListCount(self.count_, kMaxNodes) || self.next_ < 0 || self.next_ > self.count_))
    return false;
  for (int32_t i = 0; i < self.count_; ++i) v.i32(self.nodes_[i]);
  return true;
}

// Base state, path, then own fields: Load has to read the three in this same order.
void CAIHumanStateGotoCore::Save(IKRMessage* msg) {
  CAIHumanState::Save(msg);
  FollowPath()->Save(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

bool CAIHumanStateGotoCore::Load(IKRMessage* msg) {
  if (!CAIHumanState::Load(msg)) return false;
  if (!FollowPath()->Load(msg)) return RefuseStateRestore(this, "its path's record");
  LevelSaveReader r(msg);
  // The record holds just count_ entries, so the remaining slots must be emptied here.
  for (int32_t& n : nodes_) n = -1;
  if (!SaveFields(r, *this)) {
    // Drops the values that failed the check, so GetNode returns null for every position even if
    // the refused state is still asked.
    count_ = next_ = 0;
    if (StateRecordEnded(this, r)) return false;
    return RefuseStateRestore(this, "node count or position out of range");
  }
  return !StateRecordEnded(this, r);
}

// ---- Flee ----

void CAIHumanStateFlee::Construct() {
  CAIHumanState::Construct();
  ApplyKind(kHumanStateFlee);
  ConstructGoto();
  danger_ = 0;
}

// Breaks the link before forgetting the handle, because the handle is needed to name it. Calling
// this with no danger set does nothing to links.
void CAIHumanStateFlee::DropDanger() {
  IKRServer* s = g_pKRServer;
  if (danger_ && s && human_) s->BreakInterObjectLink(human_->GetHandle(), danger_);
  danger_ = 0;
}

void CAIHumanStateFlee::Destruct() {
  // Needs human_ and the handle, so it comes before the base teardown.
  DropDanger();
  CAIHumanState::Destruct();
}

void CAIHumanStateFlee::HandleNameValuePair(const char* name, const char* value) {
  CAIHumanStateGotoCore::HandleNameValuePair(name, value);
  if (!name || !value || !human_ || !SameWord(name, "DANGER")) return;
  // The former danger goes before the lookup, so a name that isn't found leaves no danger at all
  // and the next Update ends the flight.
  DropDanger();
  ObjectHandle danger = 0;
  if (FindObjectByName(value, &danger, false) != 0 || !danger) {
    StateConsole("FLEE DANGER=%s -- this object does not exist!", value);
    return;
  }
  danger_ = danger;
  if (IKRServer* s = g_pKRServer) s->CreateInterObjectLink(human_->GetHandle(), danger_);
}

// The link is already broken when this arrives, so the handle is just cleared, with no call to
// break it again. Update then sees no danger and goes to IDLE.
void CAIHumanStateFlee::HandleBrokenLink(ObjectHandle handle) {
  CAIHumanState::HandleBrokenLink(handle);
  if (handle && handle == danger_) danger_ = 0;
}

// The goto part runs first and can end the state by itself, on arrival or when a path fails. The
// danger test afterwards ends it early, in the middle of a leg if need be.
void CAIHumanStateFlee::Update() {
  CAIHumanStateGotoCore::Update();
  IKRServer* s = g_pKRServer;
  if (!human_ || (danger_ && s && s->HandleToObject(danger_))) return;
  // The danger is gone (or never was): the flight is over.
  if (human_->HasTarget()) human_->FaceTarget();
  RunNext("IDLE");
}

void CAIHumanStateFlee::UpdateAnimation() {
  CAIHumanStateGotoCore::UpdateAnimation();
  SetProp(kHumanUp);
}

template <class V, class Rec>
void CAIHumanStateFlee::SaveFields(V& v, Rec& self) {
  v.obj(self.danger_);
}

void CAIHumanStateFlee::Save(IKRMessage* msg) {
  CAIHumanStateGotoCore::Save(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

bool CAIHumanStateFlee::Load(IKRMessage* msg) {
  if (!CAIHumanStateGotoCore::Load(msg)) return false;
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  if (StateRecordEnded(this, r)) return false;
  // Links are not part of a save: the restored state asks for its own again.
  if (IKRServer* s = g_pKRServer; danger_ && s && human_) s->CreateInterObjectLink(human_->GetHandle(), danger_);
  return true;
}

// ---- Patrol ----

void CAIHumanStatePatrol::Construct() {
  CAIHumanState::Construct();
  ApplyKind(kHumanStatePatrol);
  // The pause at a node is drawn anew for each leg, between 3 and 6. Unlike Goto, a patrol loops
  // unless LOOP says otherwise.
  waitTimer_ = 3.0f + GetRandomFloat(0.0f, 3.0f);
  soundTimer_ = 0;
  forward_ = 1;
  for (int32_t& n : nodes_) n = -1;
  count_ = 0;
  next_ = 0;
  current_ = 0;
  face_ = 1;
  task_ = 0;
  loop_ = 1;
  circle_ = 0;
  taskProp_ = CAnimationProp{};
  TakeStrategy<CAIHumanStrategyFollowPath>(kSlotFollowPath);
}

void CAIHumanStatePatrol::Destruct() { CAIHumanState::Destruct(); }

bool CAIHumanStatePatrol::Init(CAI* ai) {
  if (!CAIHumanState::Init(ai)) return false;
  FollowPath()->SetMovement(kMovementWalk);
  FollowPath()->SetExtraProp(HumanAnimProps[kHumanPatrol]);
  return true;
}

CAINode* CAIHumanStatePatrol::GetNode(int32_t position) const {
  if (position < 0 || position >= count_ || nodes_[position] == -1) return nullptr;
  return StateNode(nodes_[position]);
}

void CAIHumanStatePatrol::HandleNameValuePair(const char* name, const char* value) {
  CAIHumanState::HandleNameValuePair(name, value);
  if (!name || !value || !human_) return;
  if (SameWord(name, "PTS")) {
    count_ = ReadNodeList(name, value, nodes_, kMaxNodes, "Unknown patrol waypoint ''%s''",
                          "Max # patrol waypoints exceeded %s=%s");
  } else if (SameWord(name, "FACE")) {
    face_ = AIBoolText(value) ? 1 : 0;
  } else if (SameWord(name, "TASK")) {
    static constexpr struct {
      const char* word;
      int prop;  // -1: no property of the script
    } kTasks[] = {{"CLIPBOARD", kHumanClipboard}, {"DUST", kHumanDust}, {"SWEEP", kHumanSweep},
                  {"WIPE", kHumanWipe},           {"TICKET", -1}};
    // WAIT selects the timed pause (task_ 0), the words in the table an animation (task_ 1). A
    // word that matches neither leaves the earlier task in place.
    if (SameWord(value, "WAIT")) {
      task_ = 0;
      return;
    }
    for (const auto& t : kTasks) {
      if (!SameWord(value, t.word)) continue;
      task_ = 1;
      // The ticket task has no animation of its own: the AI plays what it stands in once.
      taskProp_ = t.prop >= 0 ? HumanAnimProps[t.prop] : CAnimationProp{};
      return;
    }
  } else if (SameWord(name, "LOOP")) {
    loop_ = AIBoolText(value) ? 1 : 0;
  } else if (SameWord(name, "CIRCLE")) {
    circle_ = AIBoolText(value) ? 1 : 0;
  }
}

// Runs in three steps: the patrol line's timer, then the stop at a reached node, then the choice
// of the next leg. Returning early from the stop is what holds the AI at its node.
void CAIHumanStatePatrol::Update() {
  if (!human_) return;
  const AIBrainRecord* brain = StateBrain(human_);
  auto soundWait = [brain] {
    return brain ? brain->patrolSoundTime + GetRandomFloat(brain->patrolSoundTimeRandomMin,
                                                           brain->patrolSoundTimeRandomMax)
                 : 0.0f;
  };
  if (IsFirstUpdate()) soundTimer_ = soundWait();
  // Turning back at the end of the list sets next_ to count_ - 2 and at the start to 1; both are
  // valid positions only with two nodes or more.
  if (count_ <= 1) {
    StateConsole("AI had no patrol nodes.");
    human_->QueueCommandText("IDLE");
    return;
  }
  const float dt = StateFrameTime();
  if (soundTimer_ < 0) {
    // One roll per expired wait: a new wait is drawn whether or not the line was played. Without a
    // brain record nothing is played.
    if (brain && GetRandomFloat(0.0f, 1.0f) < brain->patrolSoundChance) human_->PlayAISound(CSK_PATROL);
    soundTimer_ = soundWait();
  } else {
    soundTimer_ -= dt;
  }
  CAIHumanStrategyFollowPath* path = FollowPath();
  if (path->IsDone()) {
    // At the current node: a single pass ends here, otherwise the pause or the task first.
    if (!loop_ && next_ == -1) {
      RunNext("IDLE");
      return;
    }
    if (face_) {
      if (CAINode* node = GetNode(current_)) human_->FaceDirection(node->forward);
    }
    bool ready = false;
    if (task_ == 0) {
      waitTimer_ -= dt;
      ready = waitTimer_ <= 0;
    } else if (task_ == 1) {
      CAnimationDriver* driver = human_->GetAnimationDriver();
      // UpdateAnimation locks the driver when it plays the task, and the AI moves on once the lock
      // is released. If nothing holds the lock, or there is no driver, it moves on at once.
      ready = !driver || !driver->IsLocked();
    }
    if (!ready) return;
  }
  if (!path->IsFollowing()) {
    waitTimer_ = 3.0f + GetRandomFloat(0.0f, 3.0f);
    // Takes the position to walk to now, then works out the one after it. With 4 nodes the default
    // order is 0, 1, 2, 3, 2, 1, 0, 1; CIRCLE gives 0, 1, 2, 3, 0; without LOOP it stops after 3.
    const int32_t position = next_;
    next_ += forward_ ? 1 : -1;
    if (next_ < 0) {
      forward_ = 1;
      next_ = 1;
    }
    if (next_ >= count_) {
      if (!loop_) {
        next_ = -1;
      } else if (circle_) {
        next_ = 0;
      } else {
        forward_ = 0;
        next_ = count_ - 2;
      }
    }
    // Kept apart from next_, which already points beyond this leg: the stop needs the node
    // actually reached to take its facing from.
    current_ = position;
    CAINode* node = GetNode(position);
    if (!node || !path->SetPathToNode(node)) {
      human_->QueueCommandText("IDLE");
      return;
    }
  }
  path->Update();
}

// The path supplies the animation until it is done. At a node a task adds its own property and
// locks the driver, which Update waits on; with the timed pause just the standing pose remains.
void CAIHumanStatePatrol::UpdateAnimation() {
  PoseCheck();
  if (!human_) return;
  SetProp(kHumanStand);
  SetProp(kHumanDown);
  CAIHumanStrategyFollowPath* path = FollowPath();
  if (!path->IsDone()) {
    path->UpdateAnimation();
  } else if (task_ == 1) {
    SetProp(kHumanLower);
    human_->SetAnimPropValue(taskProp_);
    if (CAnimationDriver* driver = human_->GetAnimationDriver()) driver->Lock();
  }
}

// Writes the route from position 0 whatever node the AI was heading for. IsReturnable admits this
// only with a count above 0, and the pointer lasts until returnText_ changes.
const char* CAIHumanStatePatrol::GetReturnCommand() {
  returnText_ = "PATROL PTS=";
  bool first = true;
  for (int32_t i = 0; i < count_; ++i) {
    const CAINode* node = GetNode(i);
    if (!node) continue;
    if (!first) returnText_ += ',';
    returnText_ += node->Name();
    first = false;
  }
  return returnText_.c_str();
}

template <class V, class Rec>
bool CAIHumanStatePatrol::SaveFields(V& v, Rec& self) {
  v.f32(self.waitTimer_);
  v.f32(self.soundTimer_);
  v.flag(self.forward_);
  v.i32(self.count_);
  v.i32(self.next_);
  v.i32(self.current_);
  if constexpr (V::kReads) {
    // The next position is -1 once a single pass has ended; positions index the list.
    const int32_t room = self.count_ > 0 ? self.count_ : 1;
    if (v.PastEnd() || !ValidListCount(self.count_, kMaxNodes) || self.next_ < -1 || self.next_ >= room ||
        self.current_ < 0 || self.current_ >= room)
      return false;
  }
  for (int32_t i = 0; i < self.count_; ++i) v.i32(self.nodes_[i]);
  v.flag(self.face_);
  v.i32(self.task_);
  v.flag(self.loop_);
  v.flag(self.circle_);
  CAnimationProp::SaveFields(v, self.taskProp_);
  return true;
}

void CAIHumanStatePatrol::Save(IKRMessage* msg) {
  CAIHumanState::Save(msg);
  FollowPath()->Save(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

bool CAIHumanStatePatrol::Load(IKRMessage* msg) {
  if (!CAIHumanState::Load(msg)) return false;
  if (!FollowPath()->Load(msg)) return RefuseStateRestore(this, "its path's record");
  LevelSaveReader r(msg);
  for (int32_t& n : nodes_) n = -1;
  if (!SaveFields(r, *this)) {
    // All three are reset together, since each was read before the check that failed. A record
    // that ran out is told apart from one with bad values, and both refuse the load.
    count_ = next_ = current_ = 0;
    if (StateRecordEnded(this, r)) return false;
    return RefuseStateRestore(this, "node count or position out of range");
  }
  return !StateRecordEnded(this, r);
}

DREV_HUMAN_STATE_KIND(kHumanStateGoto, CAIHumanStateGoto);
DREV_HUMAN_STATE_KIND(kHumanStateFlee, CAIHumanStateFlee);
DREV_HUMAN_STATE_KIND(kHumanStatePatrol, CAIHumanStatePatrol);
