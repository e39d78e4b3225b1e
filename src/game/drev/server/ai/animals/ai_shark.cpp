/*
 * Runs the shark's six states: it idles, swims to a goal, chases its target, waits near one it
 * cannot reach, bites on touch and mauls a named victim. States queue command words that
 * HandleAICommand turns into new states, so queueing a state's own word restarts it with a fresh
 * path. Chase, Goto and Wait share a path strategy tied to the shark's steering, which
 * UpdateMovement runs before holding the shark under the water surface. The bite's damage comes
 * separately, from a key in the model's animation that fires the first listed weapon. Load must
 * read in Save's order.
 */
#include "drev/server/ai/animals/ai_shark.h"

#include <cstdlib>
#include <string>

#include "drev/shared/ai_bute_mgr.h"
#include "drev/server/ai/ai_nodes.h"
#include "drev/server/ai/ai_plugin.h"
#include "drev/server/ai/ai_volumes.h"
#include "drev/server/characters/attachments.h"
#include "engine_services.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"
#include "drev/server/objects/spawners.h"
#include "drev/server/weapons/weapon.h"

// ---- Class registration ----

BEGIN_CLASS_PROPS(AI_Shark)
ADD_LONGINTPROP_FLAG(Attachments, 0, 0x820)
ADD_STRINGPROP_FLAG(Mouth, "Shark Bite", 0x20800)
ADD_BOOLPROP_FLAG(Gravity, false, 0)
ADD_STRINGPROP_FLAG(SwimSpeed, "", 0x100)
ADD_STRINGPROP_FLAG(Mouth, "Shark Bite", 0x20800)
ADD_LONGINTPROP_FLAG(AttributeOverrides, 0, 0x120)
ADD_STRINGPROP_FLAG(AttackDistance, "", 0x102)
DREV_HIDDEN_REACTION_SET
END_CLASS_PROPS_PLUGIN(AI_Shark, &CAIAnimal_ClassRecord, 1, &MakeObjectPlugin<CAISharkPlugin>)

DREV_AI_ALLEGIANCE_VARIANTS(Shark)

const AIKindCommand SharkStateCommandTable[] = {{"IDLE", kSharkIdle}, {"CHASE", kSharkChase}, {"GOTO", kSharkGoto},
                                                {"BITE", kSharkBite}, {"MAUL", kSharkMaul},   {"WAIT", kSharkWait}};
// Must match the rows above; FindKindCommand gets the table and the count separately.
const int SharkStateCommandCount = 6;

namespace {
// Updates of all Chase (and, apart, all Wait) states since the last re-plan.
int32_t g_chaseCounter = 0;
int32_t g_waitCounter = 0;
// The counters are shared between sharks, so the limit is reached sooner with more of them: two
// sharks chasing together reach 10 after five updates each.
constexpr int32_t kReplanUpdates = 10;
constexpr float kBiteReachSqr = 5625.0f;  // 75 units

// Gives 0 when there is no AI or no target, so callers need only one test.
ObjectHandle TargetOf(CAI* ai) { return ai && ai->HasTarget() ? ai->GetTarget()->object : 0; }
}  // namespace

void ResetSharkReplanCounters() { g_chaseCounter = g_waitCounter = 0; }
int32_t SharkChaseCounter() { return g_chaseCounter; }
int32_t SharkWaitCounter() { return g_waitCounter; }

// ---- States ----

bool CAISharkPathState::Init(CAI* ai) {
  // constructed_ tells whether the path was obtained; without one the state is refused before the
  // strategy is touched.
  if (!constructed_ || !CAISharkState::Init(ai)) return false;
  if (!follow_.Init(kind_, &kind_->Steering(), kWalkerShark)) return false;
  follow_.SetMovement(kAnimalSwimming);
  return true;
}

void CAISharkStateIdle::Construct() {
  CAIState::Construct();
  pose_.Reset();
}
void CAISharkStateIdle::Destruct() { CAIState::Destruct(); }

// Chase

void CAISharkStateChase::Construct() {
  CAIState::Construct();
  TakePath();
}

void CAISharkStateChase::Destruct() {
  CAIState::Destruct();
  follow_.Release();
}

void CAISharkStateChase::Update() {
  if (!kind_) return;
  if (!kind_->HasTarget()) {
    kind_->QueueCommandText("IDLE");
    return;
  }
  // Only a state without a path plans one, so the destination stays fixed for this state's life
  // even if the target moves. A target that cannot be reached hands over to WAIT.
  if (follow_.State() == CAIFollowPathStrategy::kNoPath &&
      !follow_.SetDestination(kind_->TargetVolumePosition())) {
    kind_->QueueCommandText("WAIT");
    return;
  }
  if (follow_.State() == CAIFollowPathStrategy::kFollowing && !follow_.Update()) {
    kind_->QueueCommandText("WAIT");
    return;
  }
  // Queueing CHASE from Chase is the re-plan: the new state starts without a path and aims at the
  // target's present position. A finished path skips the count, because the increment stands after
  // the "or".
  if (follow_.State() == CAIFollowPathStrategy::kDone || ++g_chaseCounter >= kReplanUpdates) {
    g_chaseCounter = 0;
    kind_->QueueCommandText("CHASE");
  }
}

void CAISharkStateChase::HandleTouch(ObjectHandle object) {
  // The test for a null object matters because TargetOf also gives 0 when there is no target.
  if (kind_ && object && object == TargetOf(kind_)) kind_->QueueCommandText("BITE");
}

bool CAISharkStateChase::Load(IKRMessage* msg) { return CAIState::Load(msg) && follow_.Load(msg); }

void CAISharkStateChase::Save(IKRMessage* msg) {
  CAIState::Save(msg);
  follow_.Save(msg);
}

// Goto

void CAISharkStateGoto::Construct() {
  CAIState::Construct();
  plan_.Reset();
  TakePath();
}

void CAISharkStateGoto::Destruct() {
  follow_.Release();
  CAIState::Destruct();
}

void CAISharkStateGoto::HandleNameValuePair(const char* name, const char* value) {
  CAIState::HandleNameValuePair(name, value);
  // The plan has first claim on the pair; OBJ is looked at only when the plan did not take it.
  if (plan_.HandleNameValuePair(name, value) || !name || !value || !SameWord(name, "OBJ")) return;
  ObjectHandle object = 0;
  IKRServer* s = g_pKRServer;
  if (!s || FindObjectByName(value, &object, false) != KR_OK || !object) {
    drev::compat::GameLog(1, "GOTO OBJ=%s -- this object does not exist!", value);
    return;
  }
  // The position is read once, so the shark swims to where the object was when the command came
  // and does not follow it.
  s->GetObjectPos(object, &plan_.point);
  plan_.count = 0;
}

void CAISharkStateGoto::Update() {
  if (!kind_) return;
  // A node that no longer exists ends the walk.
  switch (plan_.Walk(follow_, true)) {
    case CAIGotoPlan::kArrived: RunNext("IDLE"); break;
    case CAIGotoPlan::kFailed: kind_->QueueCommandText("IDLE"); break;
    case CAIGotoPlan::kWalking: break;
  }
}

bool CAISharkStateGoto::Load(IKRMessage* msg) {
  return CAIState::Load(msg) && follow_.Load(msg) && plan_.Load(msg);
}

void CAISharkStateGoto::Save(IKRMessage* msg) {
  CAIState::Save(msg);
  follow_.Save(msg);
  plan_.Save(msg);
}

// Bite

void CAISharkStateBite::Construct() {
  CAIState::Construct();
  oneShot_.Init(nullptr);
  started_ = 0;
}

void CAISharkStateBite::Destruct() {
  CAIState::Destruct();
  oneShot_.Init(nullptr);
}

// The base Init must run first, as it sets the kind_ that the one-shot animation is bound to.
bool CAISharkStateBite::Init(CAI* ai) { return CAISharkState::Init(ai) && oneShot_.Init(kind_); }

// The first update only marks the start, since no clip has been set yet and Playing would look
// finished. After that the shark turns to its target while the clip plays, and measures the
// distance when it ends.
void CAISharkStateBite::Update() {
  IKRServer* s = g_pKRServer;
  if (!kind_ || !s) return;
  const ObjectHandle target = TargetOf(kind_);
  if (!target) {
    kind_->QueueCommandText("IDLE");
  } else if (!started_) {
    started_ = 1;
  } else if (oneShot_.Playing()) {
    kind_->FaceTarget();
  } else {
    KRVector at;
    s->GetObjectPos(target, &at);
    const KRVector d = at - kind_->Position();
    // Squared distances are compared: at 80 units 6400 exceeds 5625 and the shark chases, at 60
    // units 3600 does not and it bites again.
    if (VectorDot(d, d) > kBiteReachSqr) kind_->QueueCommandText("CHASE");
  }
  // Reached from each branch, so the attack clip is still set in the update that queues IDLE or
  // CHASE.
  oneShot_.Set(kAnimalAttack);
  oneShot_.Update();
}

template <class V, class Rec>
void CAISharkStateBite::SaveFields(V& v, Rec& self) {
  // Saved so that a bite loaded in mid-clip is not taken for a new one.
  v.flag(self.started_);
}

bool CAISharkStateBite::Load(IKRMessage* msg) {
  if (!CAIState::Load(msg)) return false;
  oneShot_.Load(msg);
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  return !r.PastEnd();
}

void CAISharkStateBite::Save(IKRMessage* msg) {
  CAIState::Save(msg);
  oneShot_.Save(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

// Maul

void CAISharkStateMaul::Construct() {
  CAIState::Construct();
  oneShot_.Init(nullptr);
  victim_ = 0;
  started_ = done_ = 0;
  // The length used when the command carries no TIME argument.
  maulTime_ = 15.0f;
}

void CAISharkStateMaul::Destruct() {
  CAISharkState::Destruct();
  // Breaking the link needs the shark's handle, which is why kind_ is cleared only at the end.
  SetVictim(0);
  oneShot_.Init(nullptr);
  kind_ = nullptr;
}

bool CAISharkStateMaul::Init(CAI* ai) { return CAISharkState::Init(ai) && oneShot_.Init(kind_); }

// Keeps one link from the shark to its current victim, so that HandleBrokenLink hears when the
// victim goes away. The old link is broken before the new one is made, and passing 0 just lets go.
// ai_ serves for the handle while kind_ is null.
void CAISharkStateMaul::SetVictim(ObjectHandle victim) {
  IKRServer* s = g_pKRServer;
  CAI* self = kind_ ? static_cast<CAI*>(kind_) : ai_;
  if (victim_ && s && self) s->BreakInterObjectLink(self->GetHandle(), victim_);
  victim_ = victim;
  if (victim_ && s && self) s->CreateInterObjectLink(self->GetHandle(), victim_);
}

void CAISharkStateMaul::HandleNameValuePair(const char* name, const char* value) {
  CAIState::HandleNameValuePair(name, value);
  if (!name || !value) return;
  if (SameWord(name, "TIME")) {
    // Text without a number gives 0, which ends the maul once the first attack clip is over.
    maulTime_ = static_cast<float>(std::atof(value));
  } else if (SameWord(name, "TARGET")) {
    // The old victim is released before the lookup, so a wrong name leaves none and the next
    // Update goes to IDLE.
    SetVictim(0);
    ObjectHandle object = 0;
    if (FindObjectByName(value, &object, false) != KR_OK || !object) {
      drev::compat::GameLog(1, "MAUL TARGET=%s -- this object does not exist!", value);
      return;
    }
    SetVictim(object);
  }
}

void CAISharkStateMaul::HandleBrokenLink(ObjectHandle handle) {
  CAIAnimalState::HandleBrokenLink(handle);
  // Only the handle is cleared; the link is already broken, so SetVictim is not needed.
  if (handle == victim_) victim_ = 0;
}

void CAISharkStateMaul::Update() {
  IKRServer* s = g_pKRServer;
  if (!kind_ || !s) return;
  if (!victim_) {
    kind_->QueueCommandText("IDLE");
    return;
  }
  // Sets the victim up once: it loops its maul animation and hangs at the shark's "Maul" position
  // with no offset or turn.
  if (IsFirstUpdate()) {
    s->SetModelAnimation(victim_, s->GetAnimIndex(victim_, "DSharkMaul"));
    s->SetModelLooping(victim_, 1);
    const KRVector zero{};
    const KRRotation identity{};
    void* token = nullptr;
    s->CreateAttachment(kind_->GetHandle(), victim_, "Maul", &zero, &identity, &token);
  }
  if (!started_) {
    started_ = 1;
  } else if (oneShot_.Playing()) {
    kind_->FaceObject(victim_);
  } else if (Elapsed() > maulTime_) {
    void* token = nullptr;
    // The token from CreateAttachment was not kept, so the attachment is looked up again by its
    // two objects.
    if (s->FindAttachment(kind_->GetHandle(), victim_, &token) == KR_OK && token) s->RemoveAttachment(token);
    done_ = 1;
    s->SetModelAnimation(victim_, s->GetAnimIndex(victim_, "DSharkDie"));
    s->SetModelLooping(victim_, 1);
    // The order counts: Chase falls back to IDLE without a target, so the player is targeted
    // first.
    kind_->QueueCommandText("TARGETPLAYER;CHASE");
    // Leaves before the code below could start another attack clip.
    return;
  }
  oneShot_.Set(kAnimalAttack);
  oneShot_.Update();
}

// The victim goes through SetVictim, which moves the link to it.
template <class V, class Rec>
void CAISharkStateMaul::SaveFields(V& v, Rec& self, ObjectHandle& victim) {
  v.obj(victim);
  v.flag(self.started_);
  v.flag(self.done_);
  v.f32(self.maulTime_);
}

bool CAISharkStateMaul::Load(IKRMessage* msg) {
  if (!CAIState::Load(msg)) return false;
  oneShot_.Load(msg);
  LevelSaveReader r(msg);
  ObjectHandle victim = 0;
  SaveFields(r, *this, victim);
  // The read handle goes through SetVictim so that the link is made anew after loading.
  SetVictim(victim);
  return !r.PastEnd();
}

void CAISharkStateMaul::Save(IKRMessage* msg) {
  CAIState::Save(msg);
  oneShot_.Save(msg);
  LevelSaveWriter w(msg);
  // The shared field walk takes the victim by reference, so it gets a copy here and the member
  // stays untouched.
  ObjectHandle victim = victim_;
  SaveFields(w, *this, victim);
}

// Wait

void CAISharkStateWait::Construct() {
  CAIState::Construct();
  node_ = -1;
  TakePath();
}

void CAISharkStateWait::Destruct() {
  CAIState::Destruct();
  follow_.Release();
}

void CAISharkStateWait::Update() {
  if (!kind_) return;
  if (!kind_->HasTarget()) {
    kind_->QueueCommandText("IDLE");
    return;
  }
  const KRVector p = kind_->TargetVolumePosition();
  CAINodeMgr* nodes = CAINodeMgr::Instance();
  if (follow_.State() == CAIFollowPathStrategy::kNoPath) {
    // Planning straight to the target serves as the test of whether it can be reached again;
    // success goes back to CHASE, which makes its own path.
    if (follow_.SetDestination(p)) {
      kind_->QueueCommandText("CHASE");
      return;
    }
    // Otherwise the shark heads for the vantage node nearest the target, not nearest itself.
    CAINode* n = nodes ? nodes->FindNearestVantageNodeIgnoringThreat(p) : nullptr;
    if (!n) {
      kind_->QueueCommandText("CHASE");
      return;
    }
    // A node already held is not planned to again. A fresh state has node_ at -1, so its first
    // node does get a path.
    if (n->index != node_ && !follow_.SetDestinationNode(n)) {
      kind_->QueueCommandText("CHASE");
      return;
    }
    node_ = n->index;
  }
  if (follow_.State() == CAIFollowPathStrategy::kFollowing && !follow_.Update()) {
    kind_->QueueCommandText("IDLE");
  }
  if (follow_.State() == CAIFollowPathStrategy::kDone) {
    follow_.Stop();
    kind_->FaceTarget();
  }
  if (follow_.State() == CAIFollowPathStrategy::kDone || ++g_waitCounter >= kReplanUpdates) {
    g_waitCounter = 0;
    CAINode* n = nodes ? nodes->FindNearestVantageNodeIgnoringThreat(p) : nullptr;
    // WAIT is restarted only when the nearest vantage node has changed or is gone; otherwise the
    // shark keeps its place or path.
    if (!n || n->index != node_) kind_->QueueCommandText("WAIT");
  }
}

template <class V, class Rec>
void CAISharkStateWait::SaveFields(V& v, Rec& self) {
  v.i32(self.node_);
}

bool CAISharkStateWait::Load(IKRMessage* msg) {
  // The reads follow Save's order: base state, path, then the node index.
  if (!CAIState::Load(msg) || !follow_.Load(msg)) return false;
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  return !r.PastEnd();
}

void CAISharkStateWait::Save(IKRMessage* msg) {
  CAIState::Save(msg);
  follow_.Save(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

// ---- The shark ----

AI_Shark::AI_Shark() {
  stateWords_ = SharkStateCommandTable;
  stateWordCount_ = SharkStateCommandCount;
  UseModel("Shark");
  alignment_ = kAllegianceBad;
  SetTemplateName("Shark");
  movementSpeed_ = 100.0f;
  // The steerable is filled in before the steering manager is initialized with it; a failure there
  // is logged and construction goes on.
  steerable_.owner = this;
  steerable_.turnRadius = 1.9f;
  steerable_.brake = 4.0f;
  steerable_.brakes = true;
  if (!steering_.Init(&steerable_)) drev::compat::GameLog(1, "could not initialize Shark's steeringmgr");
  SetState(kSharkIdle);
}

AI_Shark::~AI_Shark() {
  // The state goes first, since path states were given this shark's steering, which is cleared
  // next.
  DropState();
  steering_.seek.Clear();
  steering_.arrival.Clear();
}

bool AI_Shark::SetKindState(int32_t type) {
  switch (type) {
    case kSharkIdle: return AdoptState(CAISharkStateIdle::Take());
    case kSharkChase: return AdoptState(CAISharkStateChase::Take());
    case kSharkGoto: return AdoptState(CAISharkStateGoto::Take());
    case kSharkBite: return AdoptState(CAISharkStateBite::Take());
    case kSharkMaul: return AdoptState(CAISharkStateMaul::Take());
    case kSharkWait: return AdoptState(CAISharkStateWait::Take());
    // An unknown type leaves the shark without a state and reports failure.
    default: AdoptState(nullptr); return false;
  }
}

void AI_Shark::CreateAttachments() {
  // Made only once, so a repeated call keeps the existing attachments.
  if (!attachments_) attachments_ = CAttachments::Create(CAttachments::kShark);
}

int32_t AI_Shark::GetBodyState() { return PickBodyState(CCharacter::GetBodyState(), 6); }

KRVector AI_Shark::TargetVolumePosition() const {
  const ObjectHandle target = HasTarget() ? GetTarget()->object : 0;
  // For a character this is its last recorded volume position, which can differ from where it
  // stands now; other objects give their actual position. Chase and Wait both plan to this point.
  if (CCharacter* c = CharacterOfHandle(target)) return c->LastVolumePos();
  KRVector p;
  if (IKRServer* s = g_pKRServer; s && target) s->GetObjectPos(target, &p);
  return p;
}

void AI_Shark::UpdateMovement() {
  steering_.Update();
  IKRServer* s = g_pKRServer;
  CAIVolumeMgr* volumes = CAIVolumeMgr::Instance();
  if (!s || !volumes || currentVolume_ < 0) return;
  const CAIVolume* volume = volumes->GetVolume(currentVolume_);
  if (!volume) return;
  KRVector p;
  s->GetObjectPos(GetHandle(), &p);
  KRVector dims;
  s->GetObjectDims(GetHandle(), &dims);
  // Position plus dims.y is the shark's upper edge. With the surface at 100, dims.y at 20 and the
  // shark at 90, the edge is at 110, so it is put back to 80.
  if (p.y + dims.y > volume->MaxY()) {
    // The water volume's top is the surface: the shark stays below it.
    p.y = volume->MaxY() - dims.y;
    s->TeleportObject(GetHandle(), &p);
  }
}

void AI_Shark::HandleModelString(const ArgList* args) {
  CAI::HandleModelString(args);
  // The animation's BITE key sets the moment of the hit, so damage falls in step with the clip
  // rather than when the Bite state begins.
  if (!args || args->argc < 1 || !args->argv[0] || !SameWord(args->argv[0], "BITE")) return;
  CWeapon* weapon = ListedWeapon(0);
  if (!HasTarget() || !weapon) return;
  WeaponFireInfo info;
  info.firedFrom = GetHandle();
  info.testObject = GetTarget()->object;
  info.direction = forward_;
  info.firePosition = position_;
  info.flashPosition = position_;
  info.spreadUp = 0;
  info.spreadRight = 0;
  weapon->Fire(info, true);
  // Skipped while a dialogue sound is held, so the bite does not talk over it.
  if (!DialogueSound()) PlayAISound(13);
}

bool AI_Shark::HandleAICommand(const char* const* args, int32_t count) {
  if (CAI::HandleAICommand(args, count)) return true;
  if (!args || count <= 0 || !args[0]) return false;
  const int32_t type = FindKindCommand(SharkStateCommandTable, SharkStateCommandCount, args[0]);
  // State words come before the tunables; the state is set first so that the pairs after the word
  // reach the new one.
  if (type >= 0) {
    SetState(type);
    HandleNameValuePairs(args, count);
    return true;
  }
  struct Tunable {
    const char* word;
    float* value;
  };
  const Tunable tunables[] = {{"TURNRADIUS", &steerable_.turnRadius},
                              {"MASS", &mass_},
                              {"BRAKE", &steerable_.brake},
                              {"MAXFORCE", &maxForce_}};
  for (const Tunable& t : tunables) {
    if (!SameWord(args[0], t.word)) continue;
    // A tunable without a value is logged and refused, leaving the old number in place.
    if (count < 2 || !args[1] || !args[1][0]) {
      drev::compat::GameLog(1, "%s missing argument", t.word);
      return false;
    }
    *t.value = static_cast<float>(std::atof(args[1]));
    return true;
  }
  return false;
}

void AI_Shark::ReadAttributes() {
  // The template supplies the defaults, and the object's own properties are read over them.
  if (const AIAttributeTemplate* t = KindTemplate()) {
    attackDistance_ = t->attackDistance;
    swimSpeed_ = t->swimSpeed;
  }
  ReadNumberProp("AttackDistance", &attackDistance_);
  ReadNumberProp("SwimSpeed", &swimSpeed_);
  CAI::ReadAttributes();
}

void AI_Shark::InitialUpdate() {
  CAI::InitialUpdate();
  IKRServer* s = g_pKRServer;
  if (!s) return;
  s->GetObjectPos(GetHandle(), &position_);
  // The steerable keeps its own copies of mass, force and position, so they are handed over once
  // the base has finished its part.
  steerable_.mass = mass_;
  steerable_.maxForce = maxForce_;
  steerable_.position = position_;
  // Brings the shark's own flag word into line when the engine's object has no gravity.
  if (!(s->GetObjectFlags(GetHandle()) & FLAG_GRAVITY)) objectFlags_ &= ~static_cast<uint32_t>(FLAG_GRAVITY);
}

void AI_Shark::CacheSquaredDistances() {
  CAI::CacheSquaredDistances();
  // Must be worked out again whenever attackDistance_ changes; 200 gives 40000.
  attackDistanceSqr_ = attackDistance_ * attackDistance_;
}

template <class V, class Rec>
void AI_Shark::SaveFields(V& v, Rec& self) {
  // This order is the layout of the shark's record, used for both writing and reading.
  v.f32(self.movementSpeed_);
  v.f32(self.attackDistance_);
  v.f32(self.attackDistanceSqr_);
  v.f32(self.steerable_.turnRadius);
  v.f32(self.mass_);
  v.f32(self.maxForce_);
  v.f32(self.steerable_.brake);
}

void AI_Shark::Save(IKRMessage* msg) {
  if (!msg) return;
  CAI::Save(msg);
  // The qualified name calls CSteerable's own Save, passing over any override, and Load names the
  // same class to match.
  steerable_.CSteerable::Save(msg);
  steering_.Save(msg);
  SaveState(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

bool AI_Shark::Load(IKRMessage* msg) {
  if (!msg || !CAI::Load(msg)) return false;
  steerable_.CSteerable::Load(msg);
  steering_.Load(msg);
  // The state must be read before the shark's own fields, because Save wrote it ahead of them.
  if (!LoadState(msg, "shark AI")) return false;
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  if (r.PastEnd()) return RefuseLoad("shark AI", "record ends early");
  return true;
}
