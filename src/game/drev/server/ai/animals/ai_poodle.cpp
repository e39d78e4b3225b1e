/*
 * Runs the poodle as a small state machine: Seduce follows a path to a node and turns there,
 * Discharge plays a sound and sends HEAT to the collected dogs, and Shutdown leaves a pickup and
 * removes the object. The states don't switch directly but queue command words, which
 * HandleAICommand looks up in the word table and SetKindState turns into a pooled state. Movement
 * arrives as a target through SetMoveTarget and is applied in UpdateMovement. Saving writes the
 * base, then the state, then the poodle's own fields, and loading must read them in that order.
 */
#include "drev/server/ai/animals/ai_poodle.h"

#include <vector>

#include "drev/shared/ai_bute_mgr.h"
#include "drev/server/ai/ai_nodes.h"
#include "drev/server/character_mgr.h"
#include "drev/server/characters/character_sound_sets.h"
#include "engine_services.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_managers.h"
#include "drev/server/server_utilities.h"
#include "drev/server/objects/spawners.h"

// ---- Class registration ----

BEGIN_CLASS_PROPS(AI_Poodle)
ADD_LONGINTPROP_FLAG(AttributeOverrides, 0, 0x120)
ADD_STRINGPROP_FLAG(WalkSpeed, "", 0x100)
ADD_STRINGPROP_FLAG(RunSpeed, "", 0x100)
END_CLASS_PROPS(AI_Poodle, &CAIAnimal_ClassRecord, 0)

DREV_AI_ALLEGIANCE_VARIANTS(Poodle)

const AIKindCommand PoodleStateCommandTable[] = {
    {"SHUTDOWN", kPoodleShutdown}, {"SEDUCE", kPoodleSeduce}, {"DISCHARGE", kPoodleDischarge}};
// Must equal the number of rows above, since the lookup is given the table and this count
// separately.
const int PoodleStateCommandCount = 3;

// ---- States ----

bool CAIPoodleState::Init(CAI* ai) {
  if (!CAIAnimalState::Init(ai)) return false;
  poodle_ = dynamic_cast<AI_Poodle*>(ai);
  return poodle_ != nullptr;
}

void CAIPoodleStateShutdown::Construct() { CAIState::Construct(); }
void CAIPoodleStateShutdown::Destruct() { CAIState::Destruct(); }

void CAIPoodleStateShutdown::Update() {
  IKRServer* s = g_pKRServer;
  if (!poodle_ || !s) return;
  // The flag lives on the poodle, not in the state, so another update or a second SHUTDOWN cannot
  // spawn a second pickup.
  if (!poodle_->PickupSpawned()) {
    SpawnObject("WeaponItem AmmoAmount 1;WeaponType Poodle,Poodle", poodle_->Position(), poodle_->Rotation());
    poodle_->SetPickupSpawned();
  }
  poodle_->QueueCommandText("REMOVE");
  poodle_->Remove();
}

void CAIPoodleStateSeduce::Construct() {
  CAIState::Construct();
  node_ = -1;
  // Taking the path can fail; the result is kept so that Init can refuse the state.
  constructed_ = follow_.Take();
}

void CAIPoodleStateSeduce::Destruct() {
  follow_.Release();
  CAIState::Destruct();
}

bool CAIPoodleStateSeduce::Init(CAI* ai) {
  if (!constructed_ || !CAIPoodleState::Init(ai)) return false;
  // No steering is passed, unlike the shark's path states: the poodle moves by its move target
  // alone.
  if (!follow_.Init(poodle_, nullptr, kWalkerPoodle)) return false;
  follow_.SetMovement(kAnimalRunning);
  return true;
}

void CAIPoodleStateSeduce::Update() {
  if (!poodle_) return;
  CAINodeMgr* nodes = CAINodeMgr::Instance();
  // The node is chosen once, while there is no path yet; having no node or no route to it ends in
  // SHUTDOWN.
  if (follow_.State() == CAIFollowPathStrategy::kNoPath) {
    CAINode* node = nodes ? nodes->FindNearestPoodleNode(poodle_->Position()) : nullptr;
    if (!node || !follow_.SetDestinationNode(node)) {
      poodle_->QueueCommandText("SHUTDOWN");
      return;
    }
    node_ = node->index;
  }
  if (follow_.State() == CAIFollowPathStrategy::kFollowing && !follow_.Update()) {
    poodle_->QueueCommandText("SHUTDOWN");
    return;
  }
  // Tested again because the Update above may have just finished the path.
  if (follow_.State() != CAIFollowPathStrategy::kDone) return;
  // The node is fetched by index, the only form in which it is saved. The sign test must come
  // before the cast, as -1 would become 4294967295.
  CAINode* node = nodes && node_ >= 0 ? nodes->GetNode(static_cast<uint32_t>(node_)) : nullptr;
  if (!node) {
    poodle_->QueueCommandText("SHUTDOWN");
    return;
  }
  // Runs again on later updates until FaceDirection reports true, and only then asks for the
  // release.
  if (poodle_->FaceDirection(node->forward)) poodle_->QueueCommandText("DISCHARGE");
}

template <class V, class Rec>
void CAIPoodleStateSeduce::SaveFields(V& v, Rec& self) {
  v.i32(self.node_);
}

bool CAIPoodleStateSeduce::Load(IKRMessage* msg) {
  if (!CAIState::Load(msg) || !follow_.Load(msg)) return false;
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  // A record that ends too early fails the load instead of leaving a half-read node index in use.
  return !r.PastEnd();
}

void CAIPoodleStateSeduce::Save(IKRMessage* msg) {
  CAIState::Save(msg);
  follow_.Save(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void CAIPoodleStateDischarge::Construct() {
  CAIState::Construct();
  discharged_ = 0;
}

void CAIPoodleStateDischarge::Destruct() { CAIState::Destruct(); }

void CAIPoodleStateDischarge::Update() {
  // The release happens once per state; the flag is saved, so a loaded game does not repeat it.
  if (!poodle_ || discharged_) return;
  if (CServerSoundMgr* sounds = CServerSoundMgr::Instance()) {
    sounds->PlaySoundFromObject(poodle_->GetHandle(), "chars\\snd\\poodle\\fairmonerelease.wav", 1000.0f, 0, 0, 100,
                                1.0f);
  }
  if (CCharacterMgr* mgr = CCharacterMgr::Instance()) {
    std::vector<ObjectHandle> dogs;
    mgr->CollectDogs(dogs);
    for (ObjectHandle dog : dogs) SendTriggerMsgToObject(poodle_, dog, "HEAT");
  }
  // Set even when a manager was absent, so the release is not tried again.
  discharged_ = 1;
}

template <class V, class Rec>
void CAIPoodleStateDischarge::SaveFields(V& v, Rec& self) {
  v.flag(self.discharged_);
}

bool CAIPoodleStateDischarge::Load(IKRMessage* msg) {
  if (!CAIState::Load(msg)) return false;
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  return !r.PastEnd();
}

void CAIPoodleStateDischarge::Save(IKRMessage* msg) {
  CAIState::Save(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

// ---- The poodle ----

AI_Poodle::AI_Poodle() {
  stateWords_ = PoodleStateCommandTable;
  stateWordCount_ = PoodleStateCommandCount;
  UseModel("Poodle");
  alignment_ = kAllegianceBad;
  SetTemplateName("Poodle");
  turnRate_ = 0.3f;
  movementSpeed_ = 100.0f;
  runSpeed_ = 0;
  walkSpeed_ = 0;
  // Within a constructor this virtual call resolves to AI_Poodle's own SetKindState.
  SetState(kPoodleSeduce);
}

AI_Poodle::~AI_Poodle() {
  // The state holds a pointer to this poodle, so it goes before the poodle does.
  DropState();
  StopLoopSound();
}

void AI_Poodle::StartLoopSound() {
  // Going from Seduce to Discharge comes through here again; the running loop is kept rather than
  // doubled.
  if (loopSound_) return;
  CServerSoundMgr* sounds = CServerSoundMgr::Instance();
  const char* file = GetCharacterSound(this, 16);
  // Leaves loopSound_ at 0 on failure, so that a later call can try again.
  if (!sounds || !file || !file[0] || !GetHandle()) return;
  loopSound_ = sounds->PlaySoundFromObject(GetHandle(), file, soundRadius_, 0, 0x14, 100, 1.0f);
}

void AI_Poodle::StopLoopSound() {
  if (!loopSound_) return;
  if (IKRServer* s = g_pKRServer) s->KillSoundLoop(loopSound_);
  loopSound_ = 0;
}

bool AI_Poodle::SetKindState(int32_t type) {
  if (type == kPoodleShutdown) {
    StopLoopSound();
  } else {
    StartLoopSound();
  }
  switch (type) {
    case kPoodleShutdown: return AdoptState(CAIPoodleStateShutdown::Take());
    case kPoodleSeduce: return AdoptState(CAIPoodleStateSeduce::Take());
    case kPoodleDischarge: return AdoptState(CAIPoodleStateDischarge::Take());
    default: AdoptState(nullptr); return false;
  }
}

void AI_Poodle::UpdateMovement() {
  // One SetMoveTarget gives one MoveObject; without a fresh target the poodle is not moved again.
  if (!moving_) return;
  if (IKRServer* s = g_pKRServer) s->MoveObject(GetHandle(), &moveTarget_);
  moving_ = 0;
}

bool AI_Poodle::HandleAICommand(const char* const* args, int32_t count) {
  if (CAI::HandleAICommand(args, count)) return true;
  if (!args || count <= 0 || !args[0]) return false;
  const int32_t type = FindKindCommand(PoodleStateCommandTable, PoodleStateCommandCount, args[0]);
  if (type < 0) return false;
  // The new state must be in place before the pairs are handed out, since they are meant for it.
  SetState(type);
  HandleNameValuePairs(args, count);
  return true;
}

void AI_Poodle::ReadAttributes() {
  // Template values go in first, so the object's own properties, read afterwards, can override
  // them.
  if (const AIAttributeTemplate* t = KindTemplate()) {
    walkSpeed_ = t->walkSpeed;
    runSpeed_ = t->runSpeed;
  }
  ReadNumberProp("WalkSpeed", &walkSpeed_);
  ReadNumberProp("RunSpeed", &runSpeed_);
  CAI::ReadAttributes();
}

void AI_Poodle::InitialUpdate() {
  CAI::InitialUpdate();
  EnableFXFlag1();
  if (IKRServer* s = g_pKRServer) s->GetObjectPos(GetHandle(), &position_);
  // The sound starts with the first state, before the object had a handle.
  if (StateType() != kPoodleShutdown) StartLoopSound();
}

template <class V, class Rec>
void AI_Poodle::SaveFields(V& v, Rec& self) {
  // The order here is the record's layout. The pending target and its flag are kept, so a move not
  // yet applied survives a save.
  v.f32(self.movementSpeed_);
  v.vec(self.moveTarget_);
  v.flag(self.moving_);
}

void AI_Poodle::Save(IKRMessage* msg) {
  if (!msg) return;
  CAI::Save(msg);
  SaveState(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

bool AI_Poodle::Load(IKRMessage* msg) {
  if (!msg || !CAI::Load(msg)) return false;
  if (!LoadState(msg, "poodle AI")) return false;
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  if (r.PastEnd()) return RefuseLoad("poodle AI", "record ends early");
  return true;
}
