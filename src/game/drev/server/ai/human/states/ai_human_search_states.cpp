// Search, Investigate, CheckBody and GetBackup.
#include "drev/server/ai/human/states/ai_human_search_states.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "drev/server/ai/human/ai_human.h"
#include "drev/server/ai/human/states/ai_human_state_support.h"
#include "drev/server/ai/human/ai_human_strategy.h"
#include "drev/server/ai/ai_nodes.h"
#include "drev/server/ai/ai_regions.h"
#include "drev/server/ai/ai_volumes.h"
#include "drev/server/animation/animation_driver.h"
#include "drev/server/combat/body.h"
#include "drev/server/characters/character_sound_sets.h"
#include "engine_services.h"
#include "drev/shared/game_random.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"
#include "drev/server/objects/spawners.h"

namespace {

// Sends a human to look into something: the nodes of a region, a sensed enemy, a body, or a node
// that hands out backup commands. Keys fill the fields, Update plans a path once and follows it
// over many updates, and arrival starts an animation or ends the state with a queued command.
// UpdateAnimation sets the props that fit the same phase, and the Search state uses the animation
// driver's lock to learn when an action has played. Nodes, bodies and searcher counts are claimed
// from other AIs, so the Destruct methods have to give them back.
bool DriverLocked(CAIHuman* ai) {
  CAnimationDriver* d = ai ? ai->GetAnimationDriver() : nullptr;
  return d && d->IsLocked();
}

// Search locks the driver when it sets an action's props, then waits in Update until DriverLocked
// turns false.
void LockDriver(CAIHuman* ai) {
  if (CAnimationDriver* d = ai ? ai->GetAnimationDriver() : nullptr) d->Lock();
}

// The region of the AI volume the character last stood in, or null.
CAIRegion* RegionOf(const CCharacter* character) {
  CAIVolumeMgr* volumes = CAIVolumeMgr::Instance();
  // No manager, no character, an unknown volume and a volume without a region all end in null, so
  // callers need one check.
  CAIVolume* volume = volumes && character ? volumes->GetVolume(character->GetCurrentVolumeIndex()) : nullptr;
  return volume && volume->HasRegion() ? volume->GetRegion() : nullptr;
}

// The position of a model node of the object.
bool NodePosition(ObjectHandle object, const char* node, KRVector* out) {
  // On false the output may not have been written, so callers must test the result before they use
  // the position.
  IKRServer* s = g_pKRServer;
  ModelManager* mm = s && object ? s->GetModelManager() : nullptr;
  uint64_t index = 0;
  KRRotation rotation;
  return mm && mm->FindNode(object, node, &index) == KR_OK && mm->GetNodeTransform(object, index, out, &rotation) == KR_OK;
}

Body* BodyOf(ObjectHandle h) {
  IKRServer* s = g_pKRServer;
  // Null also when the handle leads to an object that is not a Body.
  return s && h ? dynamic_cast<Body*>(s->HandleToObject(h)) : nullptr;
}

}  // namespace

// ---- Search ----

void CAIHumanStateSearch::Construct() {
  CAIHumanState::Construct();
  ApplyKind(kHumanStateSearch);
  // -1 means that no node is held and no region is known. Of the switches only face_ starts on.
  node_ = -1;
  region_ = -1;
  face_ = 1;
  engage_ = 0;
  pause_ = 0;
  done_ = 0;
  counted_ = 0;
  started_ = 0;
  action_ = CAnimationProp{};
  TakeStrategy<CAIHumanStrategyFollowPath>(kSlotFollowPath);
  TakeStrategy<CAIHumanStrategyFlashlight>(kSlotFlashlight);
}

void CAIHumanStateSearch::Destruct() {
  // Gives up the node and the place among the region's searchers. counted_ makes sure that
  // RemoveSearcher is called only if AddSearcher was, and region_ says on which region.
  node_ = SwapLockedNode(node_, nullptr);
  if (counted_) {
    CAIRegionMgr* regions = CAIRegionMgr::Instance();
    if (CAIRegion* region = regions ? regions->GetRegion(region_) : nullptr) region->RemoveSearcher();
    counted_ = 0;
  }
  CAIHumanState::Destruct();
}

bool CAIHumanStateSearch::Init(CAI* ai) {
  if (!CAIHumanState::Init(ai)) return false;
  FollowPath()->SetMovement(kMovementWalk);
  return true;
}

void CAIHumanStateSearch::HandleNameValuePair(const char* name, const char* value) {
  CAIHumanState::HandleNameValuePair(name, value);
  if (!name || !value) return;
  if (SameWord(name, "ENGAGE")) {
    engage_ = AIBoolText(value) ? 1 : 0;
  } else if (SameWord(name, "FACE")) {
    face_ = AIBoolText(value) ? 1 : 0;
  } else if (SameWord(name, "PAUSE")) {
    pause_ = AIBoolText(value) ? 1 : 0;
  }
}

// Picks the nearest node of the human's own region that is neither locked nor searched, and plans
// the path to it. False means there is no region, no node left or no path; the node held so far is
// then kept.
bool CAIHumanStateSearch::PickNextSearchNode() {
  CAIRegion* region = RegionOf(human_);
  if (!region || region->searchNodeCount <= 0) return false;
  CAINode* best = nullptr;
  float bestSqr = 0;
  // The count is bounded by the array's size as well, so a count that is too large cannot lead
  // past its end.
  for (int32_t i = 0; i < region->searchNodeCount && i < CAIRegion::kMaxSearchNodes; ++i) {
    CAINode* node = StateNode(region->searchNodes[i]);
    if (!node || node->locked || !node->IsSearchNode() || node->IsSearched()) continue;
    const KRVector d = node->position - human_->Position();
    // Squared distances are enough to compare: an offset of (3,0,4) gives 25 and wins over (6,0,0)
    // with 36. Of two equal nodes the first stays.
    const float sqr = VectorDot(d, d);
    if (!best || sqr < bestSqr) {
      best = node;
      bestSqr = sqr;
    }
  }
  if (!best || !FollowPath()->SetPathToNode(best)) return false;
  // Swapped only after the path was found. The node is then locked, which keeps other searchers
  // from picking it.
  node_ = SwapLockedNode(node_, best);
  // A human counts once per search, however many nodes it visits. region_ is stored in the same
  // step because Destruct needs it to undo the count.
  if (!counted_) {
    region->AddSearcher();
    counted_ = 1;
    region_ = region->index;
  }
  return true;
}

// Bit n of the node's searchFlags allows kActions[n]. Flags 0x12 have bits 1 and 4 set, so found
// holds look under and look right, count is 2, and the random index is drawn from 0 to 1.
CAnimationProp CAIHumanStateSearch::RandomSearchAction(const CAINode& node) {
  static constexpr int kActions[8] = {kHumanFlashlight, kHumanLookUnder, kHumanLookOver, kHumanLookLeft,
                                      kHumanLookRight,  kHumanAlert1,    kHumanAlert2,   kHumanAlert3};
  int found[8];
  int count = 0;
  for (int bit = 0; bit < 8; ++bit) {
    if (node.searchFlags & (1u << bit)) found[count++] = kActions[bit];
  }
  // A node without any of the eight bits gets the first alert animation; this also keeps the
  // random range from becoming 0 to -1.
  if (count == 0) {
    StateConsole("GetRandomSearch - couldn't get random search action for node %s", node.Name());
    return HumanAnimProps[kHumanAlert1];
  }
  return HumanAnimProps[found[GetRandom(0, count - 1)]];
}

void CAIHumanStateSearch::StartAction(const CAINode& node) {
  // With FACE off the human keeps the direction it arrived with.
  if (face_) human_->FaceDirection(node.forward);
  action_ = RandomSearchAction(node);
  // Tells Update that the action at this node is under way, so that an unlocked driver means it
  // has played and not that it has yet to begin.
  started_ = 1;
}

// Runs through the phases in order: pause, plan, walk or run, act at the node, mark it and pick
// the next. Most updates do one step and return, so the order of the checks decides which phase is
// active.
void CAIHumanStateSearch::Update() {
  if (!human_) return;
  if (CAIHumanStrategyFlashlight* light = Flashlight()) light->Update();
  if (done_ || !human_->HasTarget()) {
    human_->QueueCommandText("AWARE");
    return;
  }
  // The first update always returns, which gives UpdateAnimation a chance to set the alert
  // animation and lock the driver. The pause is over at a later update that finds the driver
  // unlocked.
  if (pause_) {
    // One alert animation before the search begins.
    if (IsFirstUpdate() || DriverLocked(human_)) return;
    pause_ = 0;
  }
  CAIHumanStrategyFollowPath* path = FollowPath();
  if (path->state == CAIHumanStrategyFollowPath::kNoPath) {
    // The engaging search first runs to where the target was last known in a volume. If the target
    // has no region, the region has no search nodes or no path leads there, the human chases
    // instead.
    if (engage_) {
      CCharacter* target = CharacterOfHandle(human_->GetTarget()->object);
      CAIRegion* region = RegionOf(target);
      if (region && region->searchNodeCount > 0 && path->SetPathToPoint(target->LastVolumePos())) {
        // Only names the region to reach. The human is not counted as its searcher until
        // PickNextSearchNode takes a node there.
        region_ = region->index;
        path->SetMovement(kMovementRun);
        return;
      }
      human_->QueueCommandText("CHASE");
      return;
    }
    if (!PickNextSearchNode()) {
      human_->QueueCommandText("AWARE");
      return;
    }
  }
  if (!path->IsDone()) {
    path->Update();
    if (engage_) {
      // The run ends as soon as the human is in the region, not at the end of the path.
      // PickNextSearchNode works on the human's own region, so it has to wait until then.
      const CAIRegion* here = RegionOf(human_);
      if (here && here->index == region_) {
        // In the target's region: the search proper starts.
        if (!PickNextSearchNode()) human_->QueueCommandText("AWARE");
        engage_ = 0;
        path->SetMovement(kMovementWalk);
      }
      return;
    }
    if (!path->IsDone()) return;
  }
  // The path ended before the region check above could switch over, so the same change from
  // running to searching is made here.
  if (engage_) {
    engage_ = 0;
    path->SetMovement(kMovementWalk);
    PickNextSearchNode();
    return;
  }
  const CAINode* node = StateNode(node_);
  if (!node) {
    human_->QueueCommandText("AWARE");
    return;
  }
  // First update after arrival at this node: the search sound and the first action.
  if (!started_) {
    human_->PlayAISound(CSK_SEARCH);
    StartAction(*node);
    return;
  }
  if (DriverLocked(human_)) {
    StartAction(*node);
    return;
  }
  // The action has played: the node is searched, on to the next.
  started_ = 0;
  // Has to come before the next pick, which skips searched nodes; otherwise this one, being the
  // nearest, could be chosen again.
  StateNode(node_)->SetSearched(true);
  if (PickNextSearchNode()) return;
  CAIRegionMgr* regions = CAIRegionMgr::Instance();
  CAIRegion* region = regions ? regions->GetRegion(region_) : nullptr;
  if (!region) {
    human_->QueueCommandText("AWARE");
    return;
  }
  // Nothing is left to search. If the state is still running at its next update, it queues AWARE.
  done_ = 1;
  // Each searcher that finishes takes one of the region's post-search commands, last first.
  if (region->messageCount > 0 && region->messageCount <= CAIRegion::kMaxMessages) {
    // With a count of 3 this takes messages[2] and leaves a count of 2, so the next searcher to
    // finish gets messages[1]. The text is copied before the message is cleared, because the
    // command is queued afterwards.
    KeptString& message = region->messages[--region->messageCount];
    const std::string text = message.Text();
    message.Clear();
    if (!text.empty()) human_->QueueCommandText(text.c_str());
  }
}

void CAIHumanStateSearch::UpdateAnimation() {
  PoseCheck();
  if (!human_) return;
  SetProp(kHumanStand);
  SetProp(kHumanUp);
  // The lock set here is what the pause in Update waits for.
  if (pause_) {
    SetProp(kHumanAlert1);
    LockDriver(human_);
    return;
  }
  if (done_) return;
  CAIHumanStrategyFollowPath* path = FollowPath();
  if (path->IsFollowing()) {
    // Only the walking search gets the investigating prop; the run to the target's region goes
    // without it.
    if (!engage_) SetProp(kHumanInvestigate);
    path->UpdateAnimation();
  } else if (path->IsDone()) {
    // action_ was chosen by StartAction in Update. Locking the driver with it lets Update see when
    // it has played.
    human_->SetAnimPropValue(action_);
    LockDriver(human_);
  }
}

template <class V, class Rec>
void CAIHumanStateSearch::SaveFields(V& v, Rec& self) {
  v.flag(self.started_);
  v.i32(self.node_);
  v.flag(self.face_);
  // engage_ goes through flag32 and the other switches through flag. Writer and reader share these
  // calls, so changing one changes the record format.
  v.flag32(self.engage_);
  v.i32(self.region_);
  v.flag(self.done_);
  v.flag(self.counted_);
  v.flag(self.pause_);
}

void CAIHumanStateSearch::Save(IKRMessage* msg) {
  CAIHumanState::Save(msg);
  FollowPath()->Save(msg);
  Flashlight()->Save(msg);
  action_.Save(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

// Reads in the order Save wrote: base, path, flashlight, action, own fields. counted_ and region_
// come back together, so Destruct can still take this searcher off the right region.
bool CAIHumanStateSearch::Load(IKRMessage* msg) {
  if (!CAIHumanState::Load(msg)) return false;
  if (!FollowPath()->Load(msg) || !Flashlight()->Load(msg)) return RefuseStateRestore(this, "its strategies' records");
  action_.Load(msg);
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  return !StateRecordEnded(this, r);
}

// ---- Investigate ----

void CAIHumanStateInvestigate::Construct() {
  CAIHumanState::Construct();
  ApplyKind(kHumanStateInvestigate);
  enemy_ = 0;
  // 255 means that no SENSE key has come; Update then has nothing to look into and returns to
  // AWARE.
  sense_ = 255;
  position_ = KRVector{};
  search_ = 0;
  TakeStrategy<CAIHumanStrategyFollowPath>(kSlotFollowPath);
}

void CAIHumanStateInvestigate::DropEnemy() {
  // The link is released while enemy_ still holds the handle.
  UnlinkFrom(human_, enemy_);
  enemy_ = 0;
}

void CAIHumanStateInvestigate::Destruct() {
  DropEnemy();
  CAIHumanState::Destruct();
}

bool CAIHumanStateInvestigate::Init(CAI* ai) {
  if (!CAIHumanState::Init(ai)) return false;
  FollowPath()->SetMovement(kMovementWalk);
  return true;
}

void CAIHumanStateInvestigate::HandleNameValuePair(const char* name, const char* value) {
  CAIHumanState::HandleNameValuePair(name, value);
  if (!name || !value || !human_) return;
  if (SameWord(name, "ENEMY")) {
    // The former enemy is unlinked before its handle is overwritten, or that link could no longer
    // be released.
    DropEnemy();
    enemy_ = LinkedByName("Investigate ENEMY", value, "CCharacter", "CCharacter");
    LinkTo(human_, enemy_);
  } else if (SameWord(name, "SENSE")) {
    // SENSE comes as a number; atoi makes 0 of text that is none.
    sense_ = std::atoi(value);
  } else if (SameWord(name, "POSITION")) {
    position_ = ParseStatePoint(value);
  } else if (SameWord(name, "SEARCH")) {
    search_ = AIBoolText(value) ? 1 : 0;
  }
}

void CAIHumanStateInvestigate::HandleBrokenLink(ObjectHandle handle) {
  CAIHumanState::HandleBrokenLink(handle);
  // Update finds no enemy and ends the state with AWARE.
  if (handle && handle == enemy_) enemy_ = 0;
}

// What is polled depends on what started the investigation. After a sight, both lists' senses
// count; after a footstep or disturbance, those two are left out, so more noise of the same sort
// does not start the reaction over. With another sense nothing is polled.
void CAIHumanStateInvestigate::UpdateSenses() {
  static constexpr int32_t kSeen[] = {kSenseSeeEnemy,          kSenseSeeEnemyFootprint,    kSenseSeeEnemyFlashlight,
                                      kSenseHearEnemyWeaponFire, kSenseHearAllyWeaponFire, kSenseHearEnemyWeaponImpact,
                                      kSenseHearEnemyFootstep, kSenseHearEnemyDisturbance, kSenseSeeAllyDeath,
                                      kSenseHearAllyDeath,     kSenseHearAllyPain};
  static constexpr int32_t kHeard[] = {kSenseSeeEnemy,          kSenseSeeEnemyFootprint,  kSenseSeeEnemyFlashlight,
                                       kSenseHearEnemyWeaponFire, kSenseHearAllyWeaponFire, kSenseHearEnemyWeaponImpact,
                                       kSenseSeeAllyDeath,      kSenseHearAllyDeath,      kSenseHearAllyPain};
  if (sense_ == kSenseSeeEnemy || sense_ == kSenseSeeEnemyFlashlight) {
    PollSenses(kSeen, static_cast<int>(sizeof kSeen / sizeof kSeen[0]));
  } else if (sense_ == kSenseHearEnemyFootstep || sense_ == kSenseHearEnemyDisturbance) {
    PollSenses(kHeard, static_cast<int>(sizeof kHeard / sizeof kHeard[0]));
  }
}

void CAIHumanStateInvestigate::Conclude() {
  if (search_) {
    // The target is set before the command is queued, because a search without a target goes
    // straight to AWARE.
    human_->SetTarget(enemy_);
    QueueCommandWithSearchPause("AWARE");
  } else {
    human_->PlayAISound(CSK_GAVE_UP);
    Return("AWARE");
  }
}

void CAIHumanStateInvestigate::Update() {
  if (!human_) return;
  IKRServer* s = g_pKRServer;
  if (!enemy_ || !s || !s->HandleToObject(enemy_) || sense_ == 255) {
    Return("AWARE");
    return;
  }
  if (IsFirstUpdate() && PlaysFirstSound()) human_->PlayAISound(CSK_DISTURB);
  CAIHumanStrategyFollowPath* path = FollowPath();
  // The goal is fixed when the path is planned. A seen enemy is sought where it was at that
  // moment, and its later moves do not change the path; a heard one is sought at the POSITION
  // given.
  if (path->state == CAIHumanStrategyFollowPath::kNoPath) {
    KRVector goal;
    if (sense_ == kSenseSeeEnemy || sense_ == kSenseSeeEnemyFlashlight) {
      s->GetObjectPos(enemy_, &goal);
    } else if (sense_ == kSenseHearEnemyFootstep || sense_ == kSenseHearEnemyDisturbance) {
      goal = position_;
    }
    if (!path->SetPathToPoint(goal)) {
      if (sense_ == kSenseHearEnemyDisturbance) {
        // A sound from where no path leads: look that way instead.
        char look[160];
        std::snprintf(look, sizeof look, "LOOKAT POSITION=%f,%f,%f SENSE=%d", static_cast<double>(goal.x),
                      static_cast<double>(goal.y), static_cast<double>(goal.z), sense_);
        std::string text = look;
        // The look-around takes over this state's way back. A return command X becomes RETURN=(X),
        // in brackets so that its own keys stay together; without one, a pending search asks for
        // AWARE.
        if (ReturnCommand()[0]) {
          text += std::string(" RETURN=(") + ReturnCommand() + ")";
        } else if (search_) {
          text += " RETURN=AWARE";
        }
        human_->QueueCommandText(text.c_str());
      } else {
        Conclude();
      }
      return;
    }
  }
  path->Update();
  // Concludes in the same update in which the path ends.
  if (path->IsDone()) Conclude();
}

void CAIHumanStateInvestigate::UpdateAnimation() {
  PoseCheck();
  InvestigatingAnimation(human_, FollowPath());
}

template <class V, class Rec>
void CAIHumanStateInvestigate::SaveFields(V& v, Rec& self) {
  v.i32(self.sense_);
  v.obj(self.enemy_);
  v.flag(self.search_);
  v.vec(self.position_);
}

void CAIHumanStateInvestigate::Save(IKRMessage* msg) {
  CAIHumanState::Save(msg);
  FollowPath()->Save(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

bool CAIHumanStateInvestigate::Load(IKRMessage* msg) {
  if (!CAIHumanState::Load(msg)) return false;
  if (!FollowPath()->Load(msg)) return RefuseStateRestore(this, "its path's record");
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  if (StateRecordEnded(this, r)) return false;
  // Linked only after the whole record was read, so a refused load adds no link.
  LinkTo(human_, enemy_);
  return true;
}

// ---- CheckBody ----

void CAIHumanStateCheckBody::Construct() {
  CAIHumanState::Construct();
  ApplyKind(kHumanStateCheckBody);
  body_ = 0;
  search_ = 0;
  TakeStrategy<CAIHumanStrategyFollowPath>(kSlotFollowPath);
  TakeStrategy<CAIHumanStrategyOneShotAni>(kSlotOneShotAni);
}

void CAIHumanStateCheckBody::DropBody() {
  // The body's linked object serves as the claim of the AI that checks it. It is cleared only if
  // it is this human, so that another AI's claim stays.
  if (Body* body = BodyOf(body_); body && human_ && body->LinkedObject() == human_->GetHandle()) {
    body->SetLinkedObject(0);
  }
  UnlinkFrom(human_, body_);
  body_ = 0;
}

void CAIHumanStateCheckBody::Destruct() {
  DropBody();
  CAIHumanState::Destruct();
}

bool CAIHumanStateCheckBody::Init(CAI* ai) {
  if (!CAIHumanState::Init(ai)) return false;
  FollowPath()->SetMovement(kMovementRun);
  return true;
}

void CAIHumanStateCheckBody::HandleNameValuePair(const char* name, const char* value) {
  CAIHumanState::HandleNameValuePair(name, value);
  if (!name || !value || !human_) return;
  if (SameWord(name, "BODY")) {
    // Gives up claim and link of the former body before body_ is overwritten.
    DropBody();
    body_ = LinkedByName("CHECKBODY BODY", value, "Body", "Body");
    LinkTo(human_, body_);
  } else if (SameWord(name, "SEARCH")) {
    search_ = AIBoolText(value) ? 1 : 0;
  }
}

void CAIHumanStateCheckBody::HandleBrokenLink(ObjectHandle handle) {
  CAIHumanState::HandleBrokenLink(handle);
  if (handle && handle == body_) body_ = 0;
}

void CAIHumanStateCheckBody::UpdateSenses() {
  // A shorter list than that of Investigate: footprints, footsteps, disturbances and ally deaths
  // do not interrupt the check.
  static constexpr int32_t kSenses[] = {kSenseSeeEnemy,           kSenseSeeEnemyFlashlight,
                                        kSenseHearEnemyWeaponFire, kSenseHearAllyWeaponFire,
                                        kSenseHearEnemyWeaponImpact, kSenseHearAllyPain};
  PollSenses(kSenses, static_cast<int>(sizeof kSenses / sizeof kSenses[0]));
}

void CAIHumanStateCheckBody::Conclude() {
  // With SEARCH on, the human goes on to search the surroundings; otherwise it returns to what it
  // did before, or to AWARE.
  if (search_) {
    QueueCommandWithSearchPause("AWARE");
  } else {
    Return("AWARE");
  }
}

// Moves the human so that its left hand stays over the neck while the pulse is taken. With the
// neck at x 10 and the hand at x 9.6, the human moves by 0.4 in x; z works alike, and the height
// is left alone. Without the hand node nothing moves.
void CAIHumanStateCheckBody::KeepHandAtNeck(const KRVector& neck) {
  KRVector hand;
  if (!NodePosition(human_->GetHandle(), "left_arml_hand_node", &hand)) return;
  KRVector at = human_->Position();
  at.x += neck.x - hand.x;
  at.z += neck.z - hand.z;
  CAIVolumeMgr* volumes = CAIVolumeMgr::Instance();
  CAIVolume* volume = volumes ? volumes->GetVolume(human_->GetCurrentVolumeIndex()) : nullptr;
  // The move is made only if the human with its full radius still fits in its current volume;
  // otherwise it stays where it is.
  if (volume && volume->ContainsPoint2D(at, human_->Radius())) human_->SetMovePosition(at);
}

// Falls through to Conclude in each case where nothing is left to do: no body, a body claimed by
// another AI, no way to plan a path, or a pulse check that is done. The branches that still have
// work return before that.
void CAIHumanStateCheckBody::Update() {
  if (!human_) return;
  Body* body = BodyOf(body_);
  if (body) {
    // A body that has not come to rest is not approached; the state ends, with a search if one was
    // asked for.
    if (!body->IsSettled()) {
      if (search_) {
        QueueCommandWithSearchPause("AWARE FIRSTSOUND=TRUE");
      } else {
        human_->QueueCommandText("AWARE FIRSTSOUND=TRUE");
      }
      return;
    }
    const ObjectHandle self = human_->GetHandle();
    const ObjectHandle claimed = body->LinkedObject();
    // Another AI checks this one already: nothing to do here.
    if (claimed == 0 || claimed == self) {
      // Set anew on each update, which changes nothing once the claim is this human's.
      body->SetLinkedObject(self);
      KRVector neck;
      const bool hasNeck = NodePosition(body_, "Neck_node", &neck);
      CAIHumanStrategyFollowPath* path = FollowPath();
      CAIHumanStrategyOneShotAni* pulse = OneShotAni();
      // An existing path is used as it is, so the neck is a goal only once. A model without a neck
      // node cannot start a path, and the check is then concluded at once.
      const bool planned = path->state != CAIHumanStrategyFollowPath::kNoPath || (hasNeck && path->SetPathToPoint(neck));
      if (planned && !path->IsDone()) {
        path->Update();
        // Happens on the one update that ends the path: turn to the body, set the pulse animation,
        // speak. It starts to play on the next update.
        if (path->IsDone()) {
          human_->FaceObject(body_);
          pulse->Set(HumanAnimProps[kHumanCheckPulse]);
          human_->PlayAISound(CSK_SEE_BODY);
        }
        return;
      }
      if (planned && pulse->phase != CAIHumanStrategyOneShotAni::kDone) {
        if (hasNeck) KeepHandAtNeck(neck);
        pulse->Update();
        return;
      }
    }
  }
  Conclude();
}

void CAIHumanStateCheckBody::UpdateAnimation() {
  PoseCheck();
  if (!human_) return;
  SetProp(kHumanStand);
  // Down is set only on the way to the body; at the body the one-shot strategy chooses the props.
  if (FollowPath()->IsDone()) {
    OneShotAni()->UpdateAnimation();
    return;
  }
  SetProp(kHumanDown);
  FollowPath()->UpdateAnimation();
}

template <class V, class Rec>
void CAIHumanStateCheckBody::SaveFields(V& v, Rec& self) {
  v.obj(self.body_);
  v.flag(self.search_);
}

void CAIHumanStateCheckBody::Save(IKRMessage* msg) {
  CAIHumanState::Save(msg);
  FollowPath()->Save(msg);
  OneShotAni()->Save(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

bool CAIHumanStateCheckBody::Load(IKRMessage* msg) {
  if (!CAIHumanState::Load(msg)) return false;
  if (!FollowPath()->Load(msg) || !OneShotAni()->Load(msg)) return RefuseStateRestore(this, "its strategies' records");
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  if (StateRecordEnded(this, r)) return false;
  // Only the link is renewed here; the claim on the body is set again by the next Update.
  LinkTo(human_, body_);
  return true;
}

// ---- GetBackup ----

void CAIHumanStateGetBackup::Construct() {
  CAIHumanState::Construct();
  ApplyKind(kHumanStateGetBackup);
  dest_ = -1;
  sending_ = false;
  TakeStrategy<CAIHumanStrategyFollowPath>(kSlotFollowPath);
  TakeStrategy<CAIHumanStrategyShootBurst>(kSlotShoot);
}

void CAIHumanStateGetBackup::Destruct() {
  // Gives up the backup node, so that another AI can go there.
  dest_ = SwapLockedNode(dest_, nullptr);
  CAIHumanState::Destruct();
}

bool CAIHumanStateGetBackup::Init(CAI* ai) {
  if (!CAIHumanState::Init(ai)) return false;
  FollowPath()->SetMovement(kMovementRun);
  FollowPath()->doorShooting = 1;
  return true;
}

void CAIHumanStateGetBackup::HandleNameValuePair(const char* name, const char* value) {
  CAIHumanState::HandleNameValuePair(name, value);
  if (!name || !value || !human_) return;
  // The checks run from cheap to dear and each failure is only reported; dest_ then keeps its
  // former value. The node is swapped in after its path was found.
  if (SameWord(name, "DEST")) {
    CAINodeMgr* nodes = CAINodeMgr::Instance();
    CAINode* node = nodes ? nodes->FindNodeByName(value) : nullptr;
    if (!node) {
      StateConsole("GETBACKUP DEST=%s -- unable to find node by this name!", value);
    } else if (!node->backupCmd.HasText()) {
      StateConsole("GETBACKUP DEST=%s -- this node has no backupcmd!", value);
    } else if (node->locked) {
      StateConsole("GETBACKUP DEST=%s - Cover node is already locked!", value);
    } else if (!FollowPath()->SetPathToNode(node)) {
      StateConsole("GETBACKUP OBJECT=%s -- unable to find path!", value);
    } else {
      dest_ = SwapLockedNode(dest_, node);
    }
  } else if (SameWord(name, "MOVE")) {
    const int32_t movement = MovementOfWord(value, false);
    if (movement != kMovementNone) FollowPath()->SetMovement(movement);
  }
  // The node's commands are to fill the NEXT list on arrival, so commands already in it would mix
  // with them. The list is reported but kept, and the report comes with each pair handled while it
  // is not empty.
  if (NextCount() > 0) StateConsole("GetBackup -- NEXT= specified, this could have dangerous effects!!!!");
}

void CAIHumanStateGetBackup::Update() {
  if (!human_) return;
  if (IsFirstUpdate() && PlaysFirstSound()) human_->PlayAISound(CSK_BACKUP);
  CAIHumanStrategyFollowPath* path = FollowPath();
  // If the path ends in this update, the code below goes on at once to the node's commands.
  if (path->IsFollowing()) path->Update();
  // Without a destination there is no path: the AI stays until a command replaces the state.
  if (!path->IsDone()) return;
  if (const CAINode* node = StateNode(dest_); node && node->backupCmd.HasText()) {
    // The commands the node gives this AI become this state's NEXT commands.
    sending_ = true;
    // sending_ is true just while the messages go out, so nothing between the two assignments may
    // return early. RunNext comes after them because it needs the commands they add.
    SendTriggerMsgsToObjectFromHString(human_, human_->GetHandle(), node->backupCmd.Get());
    sending_ = false;
  }
  RunNext("ATTACK");
}

void CAIHumanStateGetBackup::UpdateAnimation() {
  PoseCheck();
  if (!human_) return;
  SetProp(kHumanStand);
  SetProp(kHumanDown);
  FollowPath()->UpdateAnimation();
}

template <class V, class Rec>
void CAIHumanStateGetBackup::SaveFields(V& v, Rec& self) {
  // Only the destination's index is stored here; the way to it is in the path strategy's own
  // record, saved before.
  v.i32(self.dest_);
}

void CAIHumanStateGetBackup::Save(IKRMessage* msg) {
  CAIHumanState::Save(msg);
  FollowPath()->Save(msg);
  Shoot()->Save(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

bool CAIHumanStateGetBackup::Load(IKRMessage* msg) {
  if (!CAIHumanState::Load(msg)) return false;
  // Path before shooting, as in Save; the two records cannot be told apart if their order changes.
  if (!FollowPath()->Load(msg) || !Shoot()->Load(msg)) return RefuseStateRestore(this, "its strategies' records");
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  return !StateRecordEnded(this, r);
}

// Each kind must be paired with the class whose Construct applies it.
DREV_HUMAN_STATE_KIND(kHumanStateSearch, CAIHumanStateSearch);
DREV_HUMAN_STATE_KIND(kHumanStateInvestigate, CAIHumanStateInvestigate);
DREV_HUMAN_STATE_KIND(kHumanStateCheckBody, CAIHumanStateCheckBody);
DREV_HUMAN_STATE_KIND(kHumanStateGetBackup, CAIHumanStateGetBackup);
