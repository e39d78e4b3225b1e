#pragma once
// The bases of the non-human AI kinds: CAIAnimal (dog, poodle, shark) and CAIVehicle
// (helicopter). Each gives its kinds their animator and attachments and keeps the kind's
// current state, which is also the AI's. The kinds share one shape: a table of command
// keywords that select pooled states, a state switch by type, attributes from a template
// with per-object overrides, and a save record carrying the state's type. Levels place
// the allegiance variants (AI_BAD_<Kind>, AI_GOOD_<Kind>, AI_NEUTRAL_<Kind>).
//
// The animal strategies live here too: FollowPath walks, runs or swims an animal along a
// planned path, OneShotAni plays one animal animation to its end.
#include <cstdint>

#include "drev/server/ai/ai.h"
#include "drev/server/ai/ai_movement.h"
#include "drev/server/ai/ai_nodes.h"
#include "drev/server/ai/ai_path.h"
#include "drev/server/ai/ai_steering.h"
#include "drev/server/characters/animators.h"

class CAINode;
struct AIAttributeTemplate;

// The animal animator's main selector values.
enum AnimalAnimation : int32_t {
  kAnimalIdle = 1,
  kAnimalWalking = 4,
  kAnimalRunning = 5,
  kAnimalAttack = 6,
  kAnimalStand = 7,
  kAnimalSit = 8,
  kAnimalLayDown = 9,
  kAnimalFenceJump = 10,
  kAnimalFenceBark = 11,
  kAnimalFenceUnjump = 12,
  kAnimalSniffPoodle = 13,
  kAnimalSwimming = 14,
  kAnimalMaul = 15,
};

// One row of a kind's command table: keyword and state type.
struct AIKindCommand {
  const char* keyword;
  int32_t type;
};
// The type of the first row whose keyword matches (ASCII case ignored), or -1.
int32_t FindKindCommand(const AIKindCommand* table, int count, const char* word);

// Allegiance of a placed variant: alignment, sense poll interval and template name.
enum AIAllegiance : int32_t { kAllegianceBad = 2, kAllegianceGood = 1, kAllegianceNeutral = 3 };

// The part the animal and vehicle kinds share over CAI.
class CAIKindBase : public CAI {
 public:
  // The kind's state switch: the current state goes back to its pool, one of the given type
  // is taken and initialised; false (no state) for an unknown type, an empty pool or a
  // failed Init.
  virtual bool SetKindState(int32_t) {
    AdoptState(nullptr);
    return false;
  }
  // The variant's three values (alignment, poll interval, template = its class name).
  void SetAllegiance(int32_t alignment, const char* className);
  // The kind's speeds and distances from the template (logged when missing); false when
  // no template was found.
  const AIAttributeTemplate* KindTemplate();
  // A non-empty property text read as a number into out.
  static bool ReadNumberProp(const char* name, float* out);
  // The kinds have no human subclass to tell the client about.
  void PreCreateCharacterFX(CHARCREATESTRUCT& cs) override {
    cs.subclassByte0 = 0;
    cs.subclassByte1 = 0;
  }
  // The state's type, or -1 without one.
  int32_t StateType() const { return state_ ? state_->GetType() : -1; }
  float MovementSpeed() const { return movementSpeed_; }
  void SetMovementSpeed(float v) { movementSpeed_ = v; }
  float WalkSpeed() const { return walkSpeed_; }
  float RunSpeed() const { return runSpeed_; }
  float SwimSpeed() const { return swimSpeed_; }

 protected:
  // Takes `next` as the current state (null clears); runs Init; false when it fails.
  bool AdoptState(CAIState* next);
  void DropState();
  // Writes the state's type and its data; reads them back through the kind's switch.
  void SaveState(IKRMessage* msg);
  bool LoadState(IKRMessage* msg, const char* kindName);
  // The model by name with its skeleton.
  void UseModel(const char* name);
  bool RefuseLoad(const char* kindName, const char* why);

  float movementSpeed_ = 0;
  // The kind's command table: the word a state change is logged by.
  const AIKindCommand* stateWords_ = nullptr;
  int stateWordCount_ = 0;
};

class CAIAnimal : public CAIKindBase {
 public:
  CAIAnimal();
  ~CAIAnimal() override;
  void CreateAttachments() override;
  int32_t GetDeathAnimation(bool front) override;
  bool UsesLipSync() override { return false; }
  CAnimatorAIAnimal& Animator() { return animator_ai_; }
  void SetMain(int32_t selector) { animator_ai_.mainSelector = selector; }
  // The poodle moves by a move target its movement update applies; the others steer.
  virtual void SetMoveTarget(const KRVector&) {}

 protected:
  CAnimatorAIAnimal animator_ai_;
};

class CAIVehicle : public CAIKindBase {
 public:
  CAIVehicle();
  ~CAIVehicle() override;
  void CreateAttachments() override;
  bool UsesLipSync() override { return false; }
  CAnimatorAIVehicle& Animator() { return animator_ai_; }

 protected:
  CAnimatorAIVehicle animator_ai_;
};

// The state base of the animal kinds: the defaults every animal state shares, and the
// AI as an animal. A state with a FollowPath strategy returns it from FollowPath, so a
// broken link drops the door references of its path.
class CAIFollowPathStrategy;
class CAIAnimalState : public CAIState {
 public:
  bool Init(CAI* ai) override;
  void HandleBrokenLink(ObjectHandle handle) override;
  virtual CAIFollowPathStrategy* FollowPath() { return nullptr; }
  CAIAnimal* Animal() const { return animal_; }

 protected:
  CAIAnimal* animal_ = nullptr;
};

// The state base of one animal kind: Init holds only on an AI of that kind, which the state
// then reaches as kind_.
template <class Kind>
class CAIKindState : public CAIAnimalState {
 public:
  bool Init(CAI* ai) override {
    if (!CAIAnimalState::Init(ai)) return false;
    kind_ = dynamic_cast<Kind*>(ai);
    return kind_ != nullptr;
  }
  Kind* Owner() const { return kind_; }

 protected:
  Kind* kind_ = nullptr;
};

// The steerable side of the dog and the shark: the point mass their steering set moves,
// kept in step with the owner each update.
class CAnimalSteerable : public CSteerable {
 public:
  bool UpdateFromOwner() override;
  bool ApplyForce(const KRVector& force) override;
  bool UpdateOwner() override;

  CAIKindBase* owner = nullptr;
  float turnRadius = 1.9f;
  float brake = 0;
  bool brakes = false;  // the shark's brake step; the dog has none
};

// How a kind's path walker moves and treats door waypoints.
enum AnimalWalkerKind : int32_t { kWalkerDog = 0, kWalkerShark = 1, kWalkerPoodle = 2 };

class CAIFollowPathStrategy {
 public:
  enum FollowState : int32_t { kNoPath = 0, kFollowing = 1, kDone = 2 };
  static constexpr int32_t kType = 1;

  CAIFollowPathStrategy() = default;
  ~CAIFollowPathStrategy() { Release(); }
  CAIFollowPathStrategy(const CAIFollowPathStrategy&) = delete;
  CAIFollowPathStrategy& operator=(const CAIFollowPathStrategy&) = delete;

  // Takes the path; false when its pool cannot grow.
  bool Take();
  void Release();
  bool Init(CAIAnimal* ai, CSteeringSet* steering, AnimalWalkerKind kind);
  void SetMovement(int32_t animation);
  bool SetDestination(const KRVector& point);
  bool SetDestinationNode(const CAINode* node);
  void Stop();
  // One waypoint per update; false on a waypoint instruction the walker does not handle.
  bool Update();
  void Save(IKRMessage* msg) const;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  bool Load(IKRMessage* msg);

  CAIPath* Path() const { return path_; }
  int32_t State() const { return followState_; }
  int32_t MovementAnimation() const { return movementAnimation_; }
  CAIDirectedMovement& Mover() { return mover_; }
  CAIPoodleMovement& PoodleMover() { return poodleMover_; }

 private:
  void MovePoodle(const KRVector& point);

  CAIAnimal* ai_ = nullptr;
  CSteeringSet* steering_ = nullptr;
  AnimalWalkerKind kind_ = kWalkerDog;
  CAIPath* path_ = nullptr;
  int32_t followState_ = kNoPath;
  CAIDirectedMovement mover_;
  CAIPoodleMovement poodleMover_;
  int32_t movementAnimation_ = kAnimalWalking;
};

class CAIOneShotAniStrategy {
 public:
  static constexpr int32_t kType = 2;
  bool Init(CAIAnimal* ai) {
    ai_ = ai;
    animation_ = kAnimalIdle;
    playing_ = 0;
    return ai != nullptr;
  }
  bool Set(int32_t animation);
  // False when not playing; clears "playing" once the animation is done.
  bool Update();
  void Save(IKRMessage* msg) const;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void Load(IKRMessage* msg);
  bool Playing() const { return playing_ != 0; }
  int32_t Animation() const { return animation_; }

 private:
  CAIAnimal* ai_ = nullptr;
  int32_t animation_ = kAnimalIdle;
  int32_t playing_ = 0;
};

// The idle pose held until a command changes the state ("POSE" = SIT, LAY, STAND).
class CAIAnimalIdlePose {
 public:
  void Reset() { pose = kAnimalStand; }
  void HandleNameValuePair(const char* name, const char* value);
  int32_t pose = kAnimalStand;
};

// The idle state of an animal kind: the authored pose held as the main animation and kept
// in the save after the state's own record. The pooled state resets the pose when made.
template <class Kind>
class CAIKindIdleState : public CAIKindState<Kind> {
 public:
  void HandleNameValuePair(const char* name, const char* value) override {
    CAIState::HandleNameValuePair(name, value);
    pose_.HandleNameValuePair(name, value);
  }
  void Update() override {
    if (this->kind_) this->kind_->SetMain(pose_.pose);
  }
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self) {
    v.u32(self.pose_.pose);
  }
  bool Load(IKRMessage* msg) override {
    if (!CAIState::Load(msg)) return false;
    LevelSaveReader r(msg);
    SaveFields(r, *this);
    return !r.PastEnd();
  }
  void Save(IKRMessage* msg) override {
    CAIState::Save(msg);
    LevelSaveWriter w(msg);
    SaveFields(w, *this);
  }
  int32_t Pose() const { return pose_.pose; }

 protected:
  CAIAnimalIdlePose pose_;
};

// CAI's reactions with every entry and both headings hidden (0x1): the shark and the
// helicopter offer none.
#define DREV_HIDDEN_REACTION(Prefix, Kind, First, Plain) \
  ADD_PROP_NAMED(Prefix Kind "1st", PT_STRING, 0, 0, 0, "Nothing", First | 1) \
  ADD_PROP_NAMED(Prefix Kind, PT_STRING, 0, 0, 0, "Nothing", Plain | 1)
#define DREV_HIDDEN_REACTIONS(P, F, L)                                                                         \
  DREV_HIDDEN_REACTION(P, "SE", F, L) DREV_HIDDEN_REACTION(P, "SEFalse", F, L)                                 \
  DREV_HIDDEN_REACTION(P, "SEFlashlight", F, L) DREV_HIDDEN_REACTION(P, "SEFlashlightFalse", F, L)             \
  DREV_HIDDEN_REACTION(P, "SEFootprint", F, L) DREV_HIDDEN_REACTION(P, "SADeath", F, L)                        \
  DREV_HIDDEN_REACTION(P, "HEFootstep", F, L) DREV_HIDDEN_REACTION(P, "HEFootstepFalse", F, L)                 \
  DREV_HIDDEN_REACTION(P, "HEWeaponFire", F, L) DREV_HIDDEN_REACTION(P, "HEWeaponImpact", F, L)                \
  DREV_HIDDEN_REACTION(P, "HEDisturbance", F, L) DREV_HIDDEN_REACTION(P, "HAPain", F, L)                       \
  DREV_HIDDEN_REACTION(P, "HADeath", F, L) DREV_HIDDEN_REACTION(P, "HAWeaponFire", F, L)
#define DREV_HIDDEN_REACTION_SET                             \
  ADD_LONGINTPROP_FLAG(IndividualReactions, 0, 0xa1)         \
  DREV_HIDDEN_REACTIONS("I", 0x40080, 0x20080)               \
  ADD_LONGINTPROP_FLAG(GroupReactions, 0, 0x421)             \
  DREV_HIDDEN_REACTIONS("G", 0x40400, 0x20400)

// The neutral variants' reactions: distress on sight, panic at deaths, shots and pain;
// the accumulating senses that a bystander does not have are declared off.
#define DREV_NEUTRAL_REACTION(P, Kind, Default, First, Plain) \
  ADD_PROP_NAMED(P Kind "1st", PT_STRING, 0, 0, 0, "Nothing", First) \
  ADD_PROP_NAMED(P Kind, PT_STRING, 0, 0, 0, Default, Plain)
#define DREV_NEUTRAL_REACTIONS(P, F, L)                                      \
  DREV_NEUTRAL_REACTION(P, "SE", "Distress", F, L)                           \
  DREV_NEUTRAL_REACTION(P, "SEFalse", "Nothing", 0x1, 0x1)                   \
  DREV_NEUTRAL_REACTION(P, "SEFlashlight", "Nothing", 0x1, 0x1)              \
  DREV_NEUTRAL_REACTION(P, "SEFlashlightFalse", "Nothing", 0x1, 0x1)         \
  DREV_NEUTRAL_REACTION(P, "SEFootprint", "Nothing", 0x1, 0x1)               \
  DREV_NEUTRAL_REACTION(P, "SADeath", "Panic", F, L)                         \
  DREV_NEUTRAL_REACTION(P, "HEFootstep", "Nothing", 0x1, 0x1)                \
  DREV_NEUTRAL_REACTION(P, "HEFootstepFalse", "Nothing", 0x1, 0x1)           \
  DREV_NEUTRAL_REACTION(P, "HEWeaponFire", "Panic", F, L)                    \
  DREV_NEUTRAL_REACTION(P, "HEWeaponImpact", "Panic", F, L)                  \
  DREV_NEUTRAL_REACTION(P, "HEDisturbance", "Nothing", 0x1, 0x1)             \
  DREV_NEUTRAL_REACTION(P, "HAPain", "Panic", F, L)                          \
  DREV_NEUTRAL_REACTION(P, "HADeath", "Panic", F, L)                         \
  DREV_NEUTRAL_REACTION(P, "HAWeaponFire", "Nothing", 0x1, 0x1)
#define DREV_NEUTRAL_SENSES                                              \
  ADD_BOOLPROP_FLAG(CanSeeEnemyFlashlight, false, 0x101)                 \
  ADD_BOOLPROP_FLAG(CanSeeEnemyFootprint, false, 0x101)                  \
  ADD_BOOLPROP_FLAG(CanHearEnemyFootstep, false, 0x101)                  \
  ADD_BOOLPROP_FLAG(CanHearEnemyDisturbance, false, 0x101)               \
  ADD_REALPROP_FLAG(SeeEnemyFlashlightDistance, 0, 0x103)                \
  ADD_REALPROP_FLAG(SeeEnemyFootprintDistance, 0, 0x103)                 \
  ADD_REALPROP_FLAG(HearEnemyFootstepDistance, 0, 0x103)                 \
  ADD_REALPROP_FLAG(HearEnemyDisturbanceDistance, 0, 0x103)
#define DREV_AI_NEUTRAL_REACTION_SET              \
  DREV_NEUTRAL_REACTIONS("I", 0x40080, 0x20080) \
  DREV_NEUTRAL_REACTIONS("G", 0x40400, 0x20400) \
  DREV_NEUTRAL_SENSES

// The three placed variants of a kind: each runs the kind's constructor and sets its
// allegiance, nothing else; the neutral one declares the bystander's reactions.
#define DREV_AI_ALLEGIANCE_VARIANTS(Kind)                                  \
  class AI_BAD_##Kind : public AI_##Kind {                                 \
   public:                                                                 \
    AI_BAD_##Kind() { SetAllegiance(kAllegianceBad, "AI_BAD_" #Kind); }    \
  };                                                                       \
  class AI_GOOD_##Kind : public AI_##Kind {                                \
   public:                                                                 \
    AI_GOOD_##Kind() { SetAllegiance(kAllegianceGood, "AI_GOOD_" #Kind); } \
  };                                                                       \
  class AI_NEUTRAL_##Kind : public AI_##Kind {                             \
   public:                                                                 \
    AI_NEUTRAL_##Kind() { SetAllegiance(kAllegianceNeutral, "AI_NEUTRAL_" #Kind); } \
  };                                                                       \
  DEFINE_CLASS_NOPROPS(AI_BAD_##Kind, &AI_##Kind##_ClassRecord, 0)         \
  DEFINE_CLASS_NOPROPS(AI_GOOD_##Kind, &AI_##Kind##_ClassRecord, 0)        \
  BEGIN_CLASS_PROPS(AI_NEUTRAL_##Kind)                                     \
  DREV_AI_NEUTRAL_REACTION_SET                                             \
  END_CLASS_PROPS(AI_NEUTRAL_##Kind, &AI_##Kind##_ClassRecord, 0)

// The Goto arguments the shark and the helicopter share: a destination point ("PT"), up to
// twelve AI nodes to visit in turn ("PTS") and whether to loop over them ("LOOP").
class CAIGotoPlan {
 public:
  static constexpr int kMaxWaypoints = 12;
  void Reset();
  // True when the name was one of PT, PTS, LOOP.
  bool HandleNameValuePair(const char* name, const char* value);
  void Save(IKRMessage* msg) const;
  // False (logged) when the record holds more node indices than the twelve slots.
  bool Load(IKRMessage* msg);
  // The record's fields, walked by Save and Load; the reader stops (false) before the node
  // indices when their count or the next position is out of range.
  template <class V, class Rec>
  static bool SaveFields(V& v, Rec& self);

  // One Goto update: while the follower is not on its way, its next leg (the next node of the
  // plan, the first again when looping, or the point), then its update. kArrived: the plan is
  // walked (the state runs its next command); kFailed: no way on (the AI queues "IDLE"). A node
  // that no longer exists fails the walk when `missingNodeFails`, else is passed over.
  enum Outcome { kWalking, kArrived, kFailed };
  template <typename Follow>
  Outcome Walk(Follow& follow, bool missingNodeFails);

  KRVector point;
  int32_t nodes[kMaxWaypoints] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  int32_t count = 0;
  int32_t next = 0;
  int32_t loop = 0;
};

template <typename Follow>
CAIGotoPlan::Outcome CAIGotoPlan::Walk(Follow& follow, bool missingNodeFails) {
  if (follow.State() != Follow::kFollowing) {
    if (count > 0) {
      int32_t index;
      if (next == count) {
        if (!loop) return kArrived;
        index = nodes[0];
        next = 1;
      } else {
        index = nodes[next++];
      }
      CAINodeMgr* mgr = CAINodeMgr::Instance();
      CAINode* node = mgr && index >= 0 ? mgr->GetNode(static_cast<uint32_t>(index)) : nullptr;
      if (node ? !follow.SetDestinationNode(node) : missingNodeFails) return kFailed;
    } else if (follow.State() == Follow::kDone) {
      return kArrived;
    } else if (!follow.SetDestination(point)) {
      return kFailed;
    }
  }
  return follow.Update() ? kWalking : kFailed;
}

extern const ServerClassRecord CAIAnimal_ClassRecord;
extern const ServerClassRecord CAIVehicle_ClassRecord;
