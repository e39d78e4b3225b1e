/*
 * Carries what animal and vehicle AIs share, the state they are in and how it is replaced, saved
 * and restored, and then how animals steer, follow paths and read their commands. A path strategy
 * gets waypoints from the path manager and works through them one update at a time with the mover
 * that suits its kind of walker. The steering adapter copies the owner's pose in, bends forces to
 * what the animal can turn, and writes the result back. A strategy needs Take, then Init, before
 * it can accept a destination. The strategies and the goto plan use one field list for saving and
 * loading, which keeps both in the same order.
 */
#include "drev/server/ai/animals/ai_animal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "drev/shared/ai_bute_mgr.h"
#include "drev/server/ai/ai_nodes.h"
#include "drev/server/ai/ai_plugin.h"
#include "drev/server/ai/ai_world.h"
#include "drev/server/characters/attachments.h"
#include "engine_services.h"
#include "drev/shared/model_bute_mgr.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"

// ---- Class registration ----

BEGIN_CLASS_PROPS(CAIAnimal)
ADD_LONGINTPROP_FLAG(Attachments, 0, 0x820)
END_CLASS_PROPS_PLUGIN(CAIAnimal, &CAI_ClassRecord, 1, &MakeObjectPlugin<CAIAnimalPlugin>)

BEGIN_CLASS_PROPS(CAIVehicle)
ADD_LONGINTPROP_FLAG(Attachments, 0, 0x820)
ADD_STRINGPROP_FLAG(Driver, "<none>", 0x20800)
END_CLASS_PROPS_PLUGIN(CAIVehicle, &CAI_ClassRecord, 1, &MakeObjectPlugin<CAIVehiclePlugin>)

int32_t FindKindCommand(const AIKindCommand* table, int count, const char* word) {
  if (!table || !word) return -1;
  for (int i = 0; i < count; ++i) {
    if (SameWord(table[i].keyword, word)) return table[i].type;
  }
  return -1;
}

// ---- The shared kind part ----

void CAIKindBase::SetAllegiance(int32_t alignment, const char* className) {
  alignment_ = alignment;
  // Neutral AIs poll their senses a tenth as often as the others.
  SetSensePollInterval(alignment == kAllegianceNeutral ? 1.0f : 0.1f);
  SetTemplateName(className);
}

// Looks the template up by name on each call and stores no pointer. Null is a normal answer for a
// missing or unknown name, so callers have to test it.
const AIAttributeTemplate* CAIKindBase::KindTemplate() {
  IKRServer* s = g_pKRServer;
  if (!templateName_.HasText()) {
    if (s) s->PrintToConsole("No attribute template specified for AI!");
    return nullptr;
  }
  const CAIButeMgr* butes = CAIButeMgr::Instance();
  const AIAttributeTemplate* t = butes ? butes->GetTemplate(butes->GetTemplateIndex(templateName_.Text())) : nullptr;
  if (!t && s) s->PrintToConsole("Bad AI Attribute Template referenced! : %s", templateName_.Text());
  return t;
}

// A missing or empty property leaves *out alone, so a caller can put its default there first. Text
// that is no number reads as 0 and still returns true.
bool CAIKindBase::ReadNumberProp(const char* name, float* out) {
  std::string text;
  if (!ReadPropText(name, &text) || text.empty()) return false;
  *out = static_cast<float>(std::atof(text.c_str()));
  return true;
}

void CAIKindBase::DropState() {
  CAIState* old = state_;
  // The member is cleared before the release, so code reached from Release finds no state instead
  // of one that is going away.
  state_ = nullptr;
  if (old) old->Release();
}

// Takes over the caller's reference to next: on failure it is released here and must not be used
// again. The old state is gone by then, so a failed change leaves the AI with no state rather than
// the former one. The activate flag is refreshed on each way out because it has to follow the new
// situation.
bool CAIKindBase::AdoptState(CAIState* next) {
  // The type has to be read before DropState, which may destroy the old state; it is needed below
  // to tell a new state from the same one taken again.
  const int32_t was = state_ ? state_->GetType() : -1;
  DropState();
  if (!next) {
    UpdateActivateFlag();
    return false;
  }
  // The state is installed before its Init runs, so code that Init calls on the AI already sees it
  // as the current one.
  state_ = next;
  if (!next->Init(this)) {
    state_ = nullptr;
    next->Release();
    UpdateActivateFlag();
    return false;
  }
  // The state an animal or vehicle takes on, for played runs to follow (a state taken again,
  // as a chase re-planning, is not said again).
  IKRServer* s = g_pKRServer;
  const char* name = AIStateTraceOn() && s ? s->GetObjectName(GetHandle()) : nullptr;
  if (name && name[0] && next->GetType() != was) {
    const char* word = "?";
    for (int i = 0; i < stateWordCount_; ++i)
      if (stateWords_[i].type == next->GetType()) word = stateWords_[i].keyword;
    drev::compat::GameLog(0, "[ai] '%s' state %s", name, word);
  }
  UpdateActivateFlag();
  return true;
}

// The type goes first because LoadState must create the right state before that state can read its
// own record; -1 stands for no state.
void CAIKindBase::SaveState(IKRMessage* msg) {
  LevelSaveWriter w(msg);
  if (state_) {
    w.I32(state_->GetType());
    state_->Save(msg);
  } else {
    w.I32(-1);
  }
}

bool CAIKindBase::RefuseLoad(const char* kindName, const char* why) {
  IKRServer* s = g_pKRServer;
  const char* name = s ? s->GetObjectName(GetHandle()) : "";
  drev::compat::GameLog(2, "[server] %s '%s': refused restore (%s)", kindName, name ? name : "", why);
  // The flag outlasts this call, whereas the false result only reaches the direct caller.
  loadRefused_ = true;
  return false;
}

bool CAIKindBase::LoadState(IKRMessage* msg, const char* kindName) {
  LevelSaveReader r(msg);
  const int32_t type = r.I32();
  // Tested before the type is used, since a value read past the end means nothing.
  if (r.PastEnd()) return RefuseLoad(kindName, "record ends early");
  if (type == -1) {
    DropState();
    return true;
  }
  // SetKindState must leave state_ set whenever it returns true, as the load below uses it
  // unchecked.
  if (!SetKindState(type)) {
    char why[64];
    std::snprintf(why, sizeof why, "state type %d cannot be restored", type);
    return RefuseLoad(kindName, why);
  }
  if (!state_->Load(msg)) return RefuseLoad(kindName, "its state's record is damaged");
  return true;
}

void CAIKindBase::UseModel(const char* name) {
  const CModelButeMgr* models = CModelButeMgr::Instance();
  if (!models) return;
  const int32_t model = models->FindModel(name);
  // The model and its skeleton change together or not at all, so an index at or beyond the model
  // count keeps the earlier pair.
  if (model < models->GetNumModels()) {
    modelId_ = model;
    skeletonId_ = models->GetModelSkeleton(model);
  }
}

// ---- Animal and vehicle bases ----

CAIAnimal::CAIAnimal() {
  animator_ai_.SetOwner(this);
  animator_ = &animator_ai_;
}

CAIAnimal::~CAIAnimal() {
  DropState();
  // The pointer refers to a member of this object, so it is cleared before that member is
  // destroyed; the state is dropped first, while the animator still exists.
  animator_ = nullptr;
}

void CAIAnimal::CreateAttachments() {
  if (!attachments_) attachments_ = CAttachments::Create(CAttachments::kAnimal);
}

int32_t CAIAnimal::GetDeathAnimation(bool front) {
  // The current state may choose the animation, for instance to suit a pose; -1 means it has no
  // wish and the character's general choice applies.
  if (state_) {
    const int32_t a = state_->GetDeathAnimation();
    if (a != -1) return a;
  }
  return CCharacter::GetDeathAnimation(front);
}

CAIVehicle::CAIVehicle() {
  animator_ai_.SetOwner(this);
  animator_ = &animator_ai_;
}

CAIVehicle::~CAIVehicle() {
  DropState();
  animator_ = nullptr;
}

void CAIVehicle::CreateAttachments() {
  if (!attachments_) attachments_ = CAttachments::Create(CAttachments::kVehicle);
}

// ---- Animal states ----

bool CAIAnimalState::Init(CAI* ai) {
  if (!CAIState::Init(ai)) return false;
  // An owner that is not an animal makes Init fail, and AdoptState then releases the state, so a
  // running animal state can rely on animal_.
  animal_ = dynamic_cast<CAIAnimal*>(ai);
  return animal_ != nullptr;
}

void CAIAnimalState::HandleBrokenLink(ObjectHandle handle) {
  if (CAIFollowPathStrategy* f = FollowPath()) {
    // The path's waypoints can hold object handles such as doors, which must be forgotten when the
    // object goes.
    if (f->Path()) f->Path()->RemoveObjectReferences(handle);
  }
}

// ---- Steering ----

bool CAnimalSteerable::UpdateFromOwner() {
  if (!owner) return false;
  maxSpeed = owner->MovementSpeed();
  up = owner->Up();
  heading = owner->Forward();
  right = owner->Right();
  position = owner->Position();
  return true;
}

// Limits how sharply a force may turn the animal while keeping the force's strength. The direction
// is worked out as a unit vector and scaled back by the original magnitude at the end.
bool CAnimalSteerable::ApplyForce(const KRVector& force) {
  if (!owner) return false;
  const float s = VectorMagnitude(velocity);
  const float m = maxSpeed;
  // With no speed allowed the animal stops dead; returning here also avoids the division by m
  // below.
  if (m == 0) {
    velocity = KRVector{};
    return true;
  }
  const float f = VectorMagnitude(force);
  KRVector u = f > 0.00001f ? force * (1.0f / f) : force;
  const KRVector& fwd = owner->Forward();
  // Cosine between the force and the facing, taken over x and z only: 1 is straight ahead, 0
  // sideways, negative behind.
  const float c = u.x * fwd.x + u.z * fwd.z;
  // A force from the side or behind lowers the top speed for this step. The limit below still uses
  // m, the speed before braking.
  if (brakes && c <= 0) maxSpeed = brake * owner->MovementSpeed();
  // The smallest cosine allowed. With speed 100, top speed 200 and turnRadius 1 it is 0.5, or 60
  // degrees, so a force at 90 degrees is pulled in to 60. At a standstill it is 1, and the force
  // is turned straight ahead.
  const float limit = 1.0f - s * turnRadius / m;
  if (limit > c) {
    // Turn the heading about the up axis by the largest angle the speed allows, towards
    // the side the force points to.
    const float clamped = limit > 1.0f ? 1.0f : (limit < -1.0f ? -1.0f : limit);
    const float angle = std::acos(clamped);
    const KRVector& r = owner->Right();
    const float side = (u.x * r.x + u.y * r.y + u.z * r.z) > 0 ? 1.0f : -1.0f;
    // Rotating the forward axis about up by the angle: forward cos + right sin (the
    // axes are orthonormal), the same as turning the rotation built from them.
    KRVector d = fwd * std::cos(angle) + r * (std::sin(angle) * side);
    // Only the horizontal part is turned; the force keeps its own y, so climbing and diving are
    // not limited. The mix is no longer of unit length, hence the normalising.
    KRVector dir{d.x, u.y, d.z};
    const float len = VectorMagnitude(dir);
    if (len > 0.00001f) dir = dir * (1.0f / len);
    u = dir;
  }
  return CSteerable::ApplyForce(u * f);
}

bool CAnimalSteerable::UpdateOwner() {
  IKRServer* s = g_pKRServer;
  if (!owner || !s) return false;
  // Standing still there is no heading: the animal keeps facing where it faced (a rotation
  // from a zero forward axis turned it to the world's default facing).
  if (heading.x * heading.x + heading.z * heading.z > 1e-8f) {
    KRRotation rot;
    // Up is the world's Y axis, not the owner's, so the animal does not roll as it turns.
    s->RotationFromForwardUp(rot, heading, KRVector{0, 1, 0});
    s->SetObjectRotation(owner->GetHandle(), &rot);
  }
  s->MoveObject(owner->GetHandle(), &position);
  return true;
}

// ---- FollowPath ----

bool CAIFollowPathStrategy::Take() {
  if (path_) return true;
  path_ = CAIPath::Take();
  followState_ = kNoPath;
  mover_.Init();
  poodleMover_.Init();
  movementAnimation_ = kAnimalWalking;
  return path_ != nullptr;
}

void CAIFollowPathStrategy::Release() {
  if (path_) {
    path_->Release();
    path_ = nullptr;
  }
  // The movement is stopped while ai_ and steering_ are still set; they are cleared last. The
  // poodle does not use the steering movers and is left out.
  if (ai_ && kind_ != kWalkerPoodle) {
    mover_.StopDog(steering_);
    ai_->SetMovementSpeed(0);
  }
  ai_ = nullptr;
  steering_ = nullptr;
}

bool CAIFollowPathStrategy::Init(CAIAnimal* ai, CSteeringSet* steering, AnimalWalkerKind kind) {
  if (!ai || !path_) return false;
  ai_ = ai;
  steering_ = steering;
  kind_ = kind;
  if (!mover_.SetOwner(ai) || !poodleMover_.SetOwner(ai)) return false;
  path_->Init(ai);
  return true;
}

void CAIFollowPathStrategy::SetMovement(int32_t animation) {
  if (ai_) {
    if (kind_ == kWalkerShark) {
      // The shark's speed reacts to swimming alone; for other animations it stays as it was,
      // though the animation is still recorded for Update to play.
      if (animation == kAnimalSwimming) ai_->SetMovementSpeed(ai_->SwimSpeed());
    } else if (animation == kAnimalWalking) {
      ai_->SetMovementSpeed(ai_->WalkSpeed());
    } else if (animation == kAnimalRunning) {
      ai_->SetMovementSpeed(ai_->RunSpeed());
    }
  }
  movementAnimation_ = animation;
}

bool CAIFollowPathStrategy::SetDestination(const KRVector& point) {
  if (!ai_ || !path_) return false;
  mover_.StopShark(steering_);
  CAIPathMgr* mgr = CAIPathMgr::Instance();
  const bool found = mgr && mgr->FindPath(ai_, point, path_);
  followState_ = found ? kFollowing : kNoPath;
  return found;
}

bool CAIFollowPathStrategy::SetDestinationNode(const CAINode* node) {
  if (!ai_ || !path_ || !node) return false;
  if (kind_ == kWalkerPoodle) {
    // Idle makes the next update turn towards the new path's first waypoint instead of finishing
    // the old leg.
    poodleMover_.state = kMoverIdle;
  } else {
    mover_.StopDog(steering_);
  }
  CAIPathMgr* mgr = CAIPathMgr::Instance();
  const bool found = mgr && mgr->FindPathToNode(ai_, node, path_);
  followState_ = found ? kFollowing : kNoPath;
  return found;
}

void CAIFollowPathStrategy::Stop() {
  mover_.StopShark(steering_);
  if (ai_) ai_->SetMovementSpeed(0);
}

// Handles at most one waypoint per call. A move first hands the point to the mover, later calls
// advance it, and on arrival the index steps on, so the call after that starts the next leg.
bool CAIFollowPathStrategy::Update() {
  if (!ai_ || !path_) return false;
  if (path_->current < path_->count) {
    const CAIPathWaypoint& w = path_->waypoints[path_->current];
    switch (w.instruction) {
      case eInstructionMoveTo:
        if (kind_ == kWalkerPoodle) {
          MovePoodle(w.point);
        } else if (mover_.state == kMoverMoving) {
          const bool moved = kind_ == kWalkerShark ? mover_.UpdateShark(ai_->MovementSpeed(), steering_)
                                                   : mover_.UpdateDog(ai_->MovementSpeed(), steering_);
          if (moved) {
            if (mover_.state == kMoverArrived) ++path_->current;
            ai_->SetMain(movementAnimation_);
          }
        } else {
          mover_.SetDestination(w.point);
          ai_->SetMain(movementAnimation_);
        }
        break;
      case eInstructionFaceDoor:
        // The planner puts this before every door instruction; the animals need not face
        // the door, so it counts as reached.
        ++path_->current;
        break;
      case eInstructionRotatingDoor:
        if (w.door1 || w.door2) ai_->SetMain(kAnimalIdle);
        if (kind_ == kWalkerShark) ++path_->current;
        break;
      default:
        drev::compat::GameLog(1, kind_ == kWalkerShark    ? "CAISharkStrategyFollowPath::Update - unrecognized waypoint instruction"
                                 : kind_ == kWalkerPoodle ? "CAIPoodleStrategyFollowPath::Update - unrecognized waypoint instruction"
                                                          : "CAIDogStrategyFollowPath::Update - unrecognized waypoint instruction");
        // The index is not advanced, so the same waypoint fails again on the next call.
        return false;
    }
  }
  // Tested after the step, so the arrival at the last waypoint is reported in the same call. A
  // path without waypoints is done at once.
  if (path_->current >= path_->count) followState_ = kDone;
  return true;
}

void CAIFollowPathStrategy::MovePoodle(const KRVector& point) {
  if (poodleMover_.state == kMoverMoving) {
    KRVector target;
    bool moving = false;
    if (poodleMover_.Update(ai_->MovementSpeed(), &target, &moving)) {
      if (moving) ai_->SetMoveTarget(target);
      if (poodleMover_.state == kMoverArrived) ++path_->current;
      ai_->SetMain(movementAnimation_);
    }
    return;
  }
  // It turns on the spot first and starts once it faces the point.
  if (ai_->FacePosition(point)) {
    // The speed was held at 0 during the turn, so it has to be set again before the mover starts.
    ai_->SetMovementSpeed(movementAnimation_ == kAnimalRunning ? ai_->RunSpeed() : ai_->WalkSpeed());
    poodleMover_.SetDestination(point);
  } else {
    ai_->SetMovementSpeed(0);
  }
  ai_->SetMain(movementAnimation_);
}

template <class V, class Rec>
void CAIFollowPathStrategy::SaveFields(V& v, Rec& self) {
  v.u32(self.followState_);
  v.u32(self.movementAnimation_);
}

// The walker kind picks which mover is written but is not saved itself, so Init must have set the
// same kind before Load.
void CAIFollowPathStrategy::Save(IKRMessage* msg) const {
  if (path_) path_->Save(msg);
  if (kind_ == kWalkerPoodle) {
    poodleMover_.Save(msg);
  } else {
    mover_.Save(msg);
  }
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

bool CAIFollowPathStrategy::Load(IKRMessage* msg) {
  if (!path_ || !path_->Load(msg)) return false;
  if (ai_) path_->Init(ai_);
  if (kind_ == kWalkerPoodle) {
    poodleMover_.Load(msg);
  } else {
    mover_.Load(msg);
  }
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  // The unsigned comparison also catches negative values: -1 becomes 4294967295, which is above
  // kDone, and falls back to no path.
  if (static_cast<uint32_t>(followState_) > kDone) followState_ = kNoPath;
  return !r.PastEnd();
}

// ---- OneShotAni ----

bool CAIOneShotAniStrategy::Set(int32_t animation) {
  if (!ai_) return false;
  ai_->SetMain(animation);
  animation_ = animation;
  playing_ = 1;
  return true;
}

// The update that finds the animation finished still returns true; the next one returns false.
bool CAIOneShotAniStrategy::Update() {
  if (!playing_ || !ai_) return false;
  if (ai_->Animator().IsMainAnimationDone(animation_)) playing_ = 0;
  ai_->SetMain(animation_);
  return true;
}

template <class V, class Rec>
void CAIOneShotAniStrategy::SaveFields(V& v, Rec& self) {
  v.flag(self.playing_);
  v.u32(self.animation_);
}

void CAIOneShotAniStrategy::Save(IKRMessage* msg) const {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void CAIOneShotAniStrategy::Load(IKRMessage* msg) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
}

// ---- Idle pose ----

void CAIAnimalIdlePose::HandleNameValuePair(const char* name, const char* value) {
  // An unknown pose word leaves the earlier pose in place.
  if (!name || !value || !SameWord(name, "POSE")) return;
  if (SameWord(value, "SIT")) {
    pose = kAnimalSit;
  } else if (SameWord(value, "LAY")) {
    pose = kAnimalLayDown;
  } else if (SameWord(value, "STAND")) {
    pose = kAnimalStand;
  }
}

// ---- Goto plan ----

void CAIGotoPlan::Reset() {
  point = KRVector{};
  for (int32_t& n : nodes) n = -1;
  count = next = loop = 0;
}

// True means the name belongs to the plan, even if its value was only partly usable; false lets
// the caller try the name elsewhere.
bool CAIGotoPlan::HandleNameValuePair(const char* name, const char* value) {
  if (!name || !value) return false;
  if (SameWord(name, "PT")) {
    // Scanning starts from the present point, so components missing from the text keep their
    // values: "10,20" changes x and y but not z.
    KRVector p = point;
    std::sscanf(value, "%f,%f,%f", &p.x, &p.y, &p.z);
    point = p;
    // A point replaces any list of nodes given earlier.
    count = 0;
    return true;
  }
  if (SameWord(name, "PTS")) {
    count = 0;
    CAINodeMgr* mgr = CAINodeMgr::Instance();
    std::string list(value);
    size_t at = 0;
    // The bound includes size() so that the last item is handled like the others. For "A,,B" the
    // items are "A", an empty one that is skipped, and "B"; at then becomes 5, past the size of 4,
    // and the loop ends.
    while (at <= list.size()) {
      size_t comma = list.find(',', at);
      if (comma == std::string::npos) comma = list.size();
      const std::string item = list.substr(at, comma - at);
      at = comma + 1;
      if (item.empty()) continue;
      if (count >= kMaxWaypoints) {
        drev::compat::GameLog(1, "Max # Goto waypoints exceeded %s=%s", name, value);
        break;
      }
      const CAINode* node = mgr ? mgr->FindNodeByName(item.c_str()) : nullptr;
      // Nodes are kept by index, which can be saved as it is. An unknown name is logged and takes
      // up no slot, so the known ones stay packed from 0.
      if (node) {
        nodes[count++] = node->index;
      } else {
        drev::compat::GameLog(1, "Unknown Goto waypoint ''%s''", item.c_str());
      }
    }
    return true;
  }
  if (SameWord(name, "LOOP")) {
    loop = AIBoolText(value) ? 1 : 0;
    return true;
  }
  return false;
}

template <class V, class Rec>
bool CAIGotoPlan::SaveFields(V& v, Rec& self) {
  v.vec(self.point);
  v.u32(self.count);
  v.u32(self.next);
  v.flag(self.loop);
  // More indices than the slots would overrun them.
  if (V::kReads && (v.PastEnd() || static_cast<uint32_t>(self.count) > static_cast<uint32_t>(kMaxWaypoints) ||
                    static_cast<uint32_t>(self.next) > static_cast<uint32_t>(self.count)))
    return false;
  // Only the slots in use are stored, which is why count has to be read and checked before them. A
  // next equal to count is accepted.
  for (int i = 0; i < self.count && i < kMaxWaypoints; ++i) v.i32(self.nodes[i]);
  return true;
}

void CAIGotoPlan::Save(IKRMessage* msg) const {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

bool CAIGotoPlan::Load(IKRMessage* msg) {
  LevelSaveReader r(msg);
  // Read into a copy: a refused record leaves the plan as it was.
  CAIGotoPlan read = *this;
  if (!SaveFields(r, read)) {
    // A record that ends early is refused without a log line here; the message below is for counts
    // out of range.
    if (r.PastEnd()) return false;
    drev::compat::GameLog(2, "[server] Goto state: refused restore (%u waypoints, next %u; at most %d)",
                          static_cast<uint32_t>(read.count), static_cast<uint32_t>(read.next), kMaxWaypoints);
    return false;
  }
  // Slots beyond the loaded count would otherwise keep indices from the plan that was there
  // before.
  for (int i = read.count; i < kMaxWaypoints; ++i) read.nodes[i] = -1;
  *this = read;
  return !r.PastEnd();
}
