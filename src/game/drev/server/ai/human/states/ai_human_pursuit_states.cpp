// Assassinate, Charge and Chase.
#include "drev/server/ai/human/states/ai_human_pursuit_states.h"

#include <cstdio>
#include <cstdlib>

#include "drev/server/ai/ai_brain.h"
#include "drev/shared/ai_bute_mgr.h"
#include "drev/server/ai/human/ai_human.h"
#include "drev/server/ai/human/states/ai_human_state_support.h"
#include "drev/server/ai/human/ai_human_strategy.h"
#include "drev/server/ai/ai_nodes.h"
#include "drev/server/ai/ai_target.h"
#include "drev/server/ai/ai_volumes.h"
#include "engine_services.h"
#include "drev/shared/game_random.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"

namespace {

// Charge and Chase: standing, weapon up, the shooter's and the path's properties.
void RunAndGunAnimation(CAIHuman* ai, CAIHumanStrategyShoot* shoot, CAIHumanStrategyFollowPath* path) {
  ai->SetAnimProp(kHumanStand);
  ai->SetAnimProp(kHumanUp);
  shoot->UpdateAnimation();
  path->UpdateAnimation();
}

}  // namespace

// ---- Assassinate ----

void CAIHumanStateAssassinate::Construct() {
  CAIHumanState::Construct();
  ApplyKind(kHumanStateAssassinate);
  // By default the AI fires on arrival whether or not the target is in view; IGNOREVIS can make it
  // wait for a clear view.
  ignoreVisibility_ = 1;
  TakeStrategy<CAIHumanStrategyFollowPath>(kSlotFollowPath);
  TakeStrategy<CAIHumanStrategyShootBurst>(kSlotShoot);
}

void CAIHumanStateAssassinate::Destruct() { CAIHumanState::Destruct(); }

bool CAIHumanStateAssassinate::Init(CAI* ai) {
  if (!CAIHumanState::Init(ai)) return false;
  // Walking is the starting choice; a MOVE property handled after this replaces it.
  FollowPath()->SetMovement(kMovementWalk);
  FollowPath()->doorShooting = 1;
  return true;
}

void CAIHumanStateAssassinate::HandleNameValuePair(const char* name, const char* value) {
  CAIHumanState::HandleNameValuePair(name, value);
  if (!name || !value || !human_) return;
  if (SameWord(name, "DEST")) {
    bool found = false;
    // DEST takes two forms. A value without letters is read as a point; one with a letter in it,
    // such as Node12, is looked up as a node name. A node named with digits alone can therefore
    // not be reached by its name.
    if (ContainsNoLetters(value)) {
      found = FollowPath()->SetPathToPoint(ParseStatePoint(value));
    } else {
      CAINodeMgr* nodes = CAINodeMgr::Instance();
      const CAINode* node = nodes ? nodes->FindNodeByName(value) : nullptr;
      if (!node) {
        StateConsole("ASSASSINATE DEST=%s - Could not find a node by this name!", value);
        return;
      }
      found = FollowPath()->SetPathToNode(node);
    }
    if (!found) StateConsole("ASSASSINATE DEST=%s FollowPath failed", value);
  } else if (SameWord(name, "MOVE")) {
    const int32_t movement = MovementOfWord(value, false);
    // A word that gives no movement leaves the present one in place.
    if (movement != kMovementNone) FollowPath()->SetMovement(movement);
  } else if (SameWord(name, "IGNOREVIS")) {
    ignoreVisibility_ = AIBoolText(value) ? 1 : 0;
  }
}

// Walks to DEST first, then faces the target, reloads if needed, checks the view if asked to, and
// fires. Each step returns early until the one before it is finished.
void CAIHumanStateAssassinate::Update() {
  if (!human_) return;
  if (!human_->HasTarget()) {
    human_->QueueCommandText("IDLE");
    return;
  }
  CAIHumanStrategyShoot* shoot = Shoot();
  CAIHumanStrategyFollowPath* path = FollowPath();
  // A reload under way skips the path and view checks, but still reaches UpdateFiring at the end,
  // so the shooter is stepped during the reload.
  if (shoot->IsReloading()) {
    human_->FaceTarget();
  } else {
    // The path may finish within this very call, so IsDone is tested after it and not as its
    // alternative.
    if (path->IsFollowing()) path->Update();
    // Without a DEST the path never starts and the AI never fires.
    if (!path->IsDone()) return;
    human_->FaceTarget();
    if (shoot->needsReload) {
      // Nothing is fired on the Update that starts the reload; the next one finds IsReloading and
      // takes the branch above.
      shoot->Reload(false);
      return;
    }
    if (!ignoreVisibility_ && !human_->GetTarget()->inView) return;
  }
  shoot->UpdateFiring(0);
}

void CAIHumanStateAssassinate::UpdateAnimation() {
  PoseCheck();
  if (!human_) return;
  SetProp(kHumanStand);
  // The weapon stays lowered during the walk and comes up on arrival, matching the point at which
  // Update begins to fire.
  if (FollowPath()->IsDone()) {
    SetProp(kHumanUp);
    Shoot()->UpdateAnimation();
  } else {
    SetProp(kHumanDown);
    FollowPath()->UpdateAnimation();
  }
}

template <class V, class Rec>
void CAIHumanStateAssassinate::SaveFields(V& v, Rec& self) {
  v.flag(self.ignoreVisibility_);
}

void CAIHumanStateAssassinate::Save(IKRMessage* msg) {
  CAIHumanState::Save(msg);
  FollowPath()->Save(msg);
  Shoot()->Save(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

bool CAIHumanStateAssassinate::Load(IKRMessage* msg) {
  if (!CAIHumanState::Load(msg)) return false;
  // The path's record is read before the shooter's, as Save wrote them; when the first fails, the
  // second is not read at all.
  if (!FollowPath()->Load(msg) || !Shoot()->Load(msg)) return RefuseStateRestore(this, "its strategies' records");
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  return !StateRecordEnded(this, r);
}

// ---- Charge ----

void CAIHumanStateCharge::Construct() {
  CAIHumanState::Construct();
  ApplyKind(kHumanStateCharge);
  attacking_ = 0;
  // The three distances are kept squared, to compare with a squared distance without a root. Left
  // at 0 they have no effect: no squared distance is below 0, so there is no early stop and no
  // yell, and each is at least 0, so there is no firing on the run.
  attackSqr_ = 0;
  yelled_ = 0;
  yellSqr_ = 0;
  reserved_ = 0;
  stopSqr_ = 0;
  TakeStrategy<CAIHumanStrategyFollowPath>(kSlotFollowPath);
  TakeStrategy<CAIHumanStrategyShootBurst>(kSlotShoot);
}

void CAIHumanStateCharge::Destruct() { CAIHumanState::Destruct(); }

bool CAIHumanStateCharge::Init(CAI* ai) {
  if (!CAIHumanState::Init(ai)) return false;
  FollowPath()->SetMovement(kMovementRun);
  FollowPath()->doorShooting = 1;
  return true;
}

void CAIHumanStateCharge::HandleNameValuePair(const char* name, const char* value) {
  CAIHumanState::HandleNameValuePair(name, value);
  if (!name || !value) return;
  // Text that is not a number gives 0, which switches that distance off. A value of 500 is stored
  // as 250000.
  const float d = static_cast<float>(std::atof(value));
  if (SameWord(name, "ATTACKDIST")) {
    attackSqr_ = d * d;
  } else if (SameWord(name, "YELLDIST")) {
    yellSqr_ = d * d;
  } else if (SameWord(name, "STOPDIST")) {
    stopSqr_ = d * d;
  }
}

// With STOPDIST 200, YELLDIST 1000 and ATTACKDIST 800, a target 900 away gives 810000: below
// 1000000, so yelled_ is set, but not below 640000, so there is no shot. At 700 the AI fires as it
// runs, and at 150 it goes over to ATTACK.
void CAIHumanStateCharge::Update() {
  IKRServer* s = g_pKRServer;
  if (!human_ || !s) return;
  if (!human_->HasTarget()) {
    human_->QueueCommandText("ATTACK");
    return;
  }
  KRVector at;
  // Read anew on each Update for the distance tests; the path itself is planned once and does not
  // follow the target.
  s->GetObjectPos(human_->GetTarget()->object, &at);
  const KRVector d = at - human_->Position();
  const float distSqr = VectorDot(d, d);
  CAIHumanStrategyFollowPath* path = FollowPath();
  // Reaching the end of the path ends the charge as well, even when the target has moved off and
  // is still far away.
  if (distSqr < stopSqr_ || path->IsDone()) {
    human_->QueueCommandText("ATTACK");
    return;
  }
  // The path goes where the target stood when the charge began.
  if (path->state == CAIHumanStrategyFollowPath::kNoPath && !path->SetPathToPoint(at)) {
    human_->QueueCommandText("ATTACK");
    return;
  }
  path->Update();
  if (!attacking_) {
    if (distSqr >= attackSqr_) {
      if (!yelled_ && distSqr < yellSqr_) yelled_ = 1;
      return;
    }
    // Stays set for the rest of the charge, so a target that backs out of the attack distance is
    // still fired at.
    attacking_ = 1;
  }
  CAIHumanStrategyShoot* shoot = Shoot();
  if (shoot->needsReload) shoot->Reload(true);
  shoot->UpdateFiring(0);
}

void CAIHumanStateCharge::UpdateAnimation() {
  PoseCheck();
  if (human_) RunAndGunAnimation(human_, Shoot(), FollowPath());
}

// This order is the saved layout, shared by writer and reader.
template <class V, class Rec>
void CAIHumanStateCharge::SaveFields(V& v, Rec& self) {
  v.flag(self.attacking_);
  v.f32(self.attackSqr_);
  v.flag(self.yelled_);
  v.f32(self.yellSqr_);
  v.u8(self.reserved_);
  v.f32(self.stopSqr_);
}

void CAIHumanStateCharge::Save(IKRMessage* msg) {
  CAIHumanState::Save(msg);
  FollowPath()->Save(msg);
  Shoot()->Save(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

bool CAIHumanStateCharge::Load(IKRMessage* msg) {
  if (!CAIHumanState::Load(msg)) return false;
  if (!FollowPath()->Load(msg) || !Shoot()->Load(msg)) return RefuseStateRestore(this, "its strategies' records");
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  return !StateRecordEnded(this, r);
}

// ---- Chase ----

void CAIHumanStateChase::Construct() {
  CAIHumanState::Construct();
  ApplyKind(kHumanStateChase);
  searchTime_ = 0;
  sightTime_ = 0;
  soundDue_ = 0;
  foundSound_ = 0;
  TakeStrategy<CAIHumanStrategyFollowPath>(kSlotFollowPath);
  TakeStrategy<CAIHumanStrategyShootBurst>(kSlotShoot);
}

void CAIHumanStateChase::Destruct() { CAIHumanState::Destruct(); }

bool CAIHumanStateChase::Init(CAI* ai) {
  if (!CAIHumanState::Init(ai)) return false;
  CAIHumanStrategyFollowPath* path = FollowPath();
  // Asked after the base Init, which supplies human_. A free swimmer gets the swimming movement in
  // place of running and door shooting.
  if (human_->SwimsFreely()) {
    path->SetMovement(kMovementSwim);
  } else {
    path->SetMovement(kMovementRun);
    path->doorShooting = 1;
  }
  return true;
}

// Sight and firing are settled first, on every Update. Then a path being followed is stepped and
// ends the call, so the choices further down are made when no path is under way: attack, give up,
// search or plan a new path.
void CAIHumanStateChase::Update() {
  if (!human_) return;
  if (!human_->HasTarget()) {
    human_->QueueCommandText("AWARE");
    return;
  }
  const AIBrainRecord* record = StateBrain(human_);
  CAIBrain* brain = human_->GetBrain();
  const float now = StateNow();
  const float d = GetDifficultyFactor();
  // The search delay grows with the difficulty factor: a brain value of 10 seconds at a factor of
  // 0.5 gives 5. Without a brain record it is 0.
  const float searchAfter = d * (record ? record->chaseSearchTime : 0.0f);
  if (IsFirstUpdate()) {
    searchTime_ = now + searchAfter;
    human_->FaceTarget();
  }
  CAIHumanStrategyShoot* shoot = Shoot();
  if (shoot->needsReload) shoot->Reload(true);
  const CAITarget* target = human_->GetTarget();
  const int32_t range = brain ? brain->GetAttackRangeStatus() : 0;
  // Seen means both flags; in range means not beyond the far limit.
  const bool seenInRange = target->visible && target->inView && range != 2;
  bool fire = false;
  if (seenInRange) {
    // Counts unbroken sight in range. Once it passes the brain's extra time the chase becomes an
    // attack; a range status of 1 skips the wait.
    sightTime_ += StateFrameTime();
    if (sightTime_ > (record ? record->chaseExtraTime : 0.0f) || range == 1) {
      human_->QueueCommandText("ATTACK");
      return;
    }
    fire = true;
  } else {
    // Losing sight restarts the count below zero by a random amount. If -2 is drawn and the extra
    // time is 1, the target must then stay in sight for more than 3 seconds.
    sightTime_ = record ? -GetRandomFloat(record->chaseExtraTimeRandomMin, record->chaseExtraTimeRandomMax) : 0.0f;
    // One flag alone, or full sight beyond the far limit, is still a sign of the target and puts
    // off the search.
    if (target->visible || target->inView) {
      searchTime_ = now + searchAfter;
      fire = true;
    }
  }
  // A target that is visible but not in view renews the search time above without being fired at.
  if (fire && target->inView) shoot->UpdateFiring(0);
  // The random part is drawn afresh on each Update until the flag is set, so the sound falls due
  // at the first draw that the elapsed time exceeds. Without a brain record it never does.
  if (!soundDue_ && record &&
      Elapsed() > record->chaseSoundTime +
                      GetRandomFloat(record->chaseSoundTimeRandomMin, record->chaseSoundTimeRandomMax)) {
    soundDue_ = 1;
  }
  CAIHumanStrategyFollowPath* path = FollowPath();
  if (path->IsFollowing()) {
    path->Update();
    return;
  }
  // The path has ended or was never planned, and the target is in plain sight: there is nothing
  // left to chase.
  if (seenInRange) {
    if (soundDue_ && !foundSound_) foundSound_ = 1;
    human_->QueueCommandText("ATTACK");
    return;
  }
  // Where the target went: the place it had when it was last placed in an AI volume.
  CCharacter* character = CharacterOfHandle(target->object);
  CAIVolumeMgr* volumes = CAIVolumeMgr::Instance();
  // Without a valid volume for the target there is no dependable place to run to, so the AI waits
  // to see it again.
  if (!character || !volumes || !volumes->GetVolume(character->GetCurrentVolumeIndex())) {
    human_->QueueCommandText("ATTACKONSIGHT CHASEDELAY=TRUE");
    return;
  }
  const KRVector& last = character->LastVolumePos();
  const float dx = last.x - human_->Position().x, dz = last.z - human_->Position().z;
  // Already within 10 units of that place, height left out, with the target not in sight there.
  // Offsets of 6 and 8 give exactly 100 and still count as outside.
  if (dx * dx + dz * dz < 100.0f) {
    human_->QueueCommandText("ATTACKONSIGHT CHASEDELAY=TRUE");
    return;
  }
  // The first condition lets a fresh chase plan at least one path, even when the search time is
  // already over. Later, once a path has ended and the time has run out, the AI searches instead
  // of planning again.
  if (path->state != CAIHumanStrategyFollowPath::kNoPath && now >= searchTime_) {
    human_->QueueCommandText("SEARCH ENGAGE=TRUE");
    return;
  }
  if (path->SetPathToPoint(last)) {
    // Stepped in the same call, so the AI sets off without losing an Update.
    path->Update();
  } else {
    human_->QueueCommandText("ATTACKFROMVIEW");
  }
}

void CAIHumanStateChase::UpdateAnimation() {
  PoseCheck();
  if (human_) RunAndGunAnimation(human_, Shoot(), FollowPath());
}

// searchTime_ is a moment on StateNow's clock, while sightTime_ is a length of time and may be
// negative.
template <class V, class Rec>
void CAIHumanStateChase::SaveFields(V& v, Rec& self) {
  v.f32(self.searchTime_);
  v.f32(self.sightTime_);
  v.flag(self.soundDue_);
  v.flag(self.foundSound_);
}

void CAIHumanStateChase::Save(IKRMessage* msg) {
  CAIHumanState::Save(msg);
  FollowPath()->Save(msg);
  Shoot()->Save(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

bool CAIHumanStateChase::Load(IKRMessage* msg) {
  if (!CAIHumanState::Load(msg)) return false;
  if (!FollowPath()->Load(msg) || !Shoot()->Load(msg)) return RefuseStateRestore(this, "its strategies' records");
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  return !StateRecordEnded(this, r);
}

DREV_HUMAN_STATE_KIND(kHumanStateAssassinate, CAIHumanStateAssassinate);
DREV_HUMAN_STATE_KIND(kHumanStateCharge, CAIHumanStateCharge);
DREV_HUMAN_STATE_KIND(kHumanStateChase, CAIHumanStateChase);
