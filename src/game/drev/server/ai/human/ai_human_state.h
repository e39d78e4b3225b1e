#pragma once
// CAIHumanState: the state base of every human AI behaviour. On top of the AI state base
// it keeps the human it drives, the Interrupt flag (senses perceive nothing while it is
// off), the pose (unknown, standing, sitting), up to seven pooled strategies and the mask
// of kinds a conditional ("?") command may switch to. Each kind is a pooled class of its
// own; TakeHumanState hands out a constructed object of a kind, or null.
#include <cstdint>
#include <string>

#include "drev/server/ai/ai_state.h"
#include "drev/server/animation/animation_mgr.h"

#include "drev/server/ai/human/ai_human_strategy.h"
#include "drev/server/object_cast.h"

class CAIHuman;

enum AIHumanStateType : int32_t {
  kHumanStateIdle = 0,
  kHumanStateAware = 1,
  kHumanStateLookAt = 2,
  kHumanStateDrowsy = 3,
  kHumanStateUnconscious = 4,
  kHumanStateStunned = 5,
  kHumanStateAssassinate = 6,
  kHumanStateDraw = 7,
  kHumanStateAttack = 8,
  kHumanStateAttackFromCover = 9,
  kHumanStateAttackFromVantage = 10,
  kHumanStateAttackFromView = 11,
  kHumanStateAttackOnSight = 12,
  kHumanStateAttackProp = 13,
  kHumanStateCover = 14,
  kHumanStatePanic = 15,
  kHumanStateDistress = 16,
  kHumanStatePatrol = 17,
  kHumanStateGoto = 18,
  kHumanStateFlee = 19,
  kHumanStateSearch = 20,
  kHumanStateChase = 21,
  kHumanStateTail = 22,
  kHumanStateFollowFootprint = 23,
  kHumanStateInvestigate = 24,
  kHumanStateCheckBody = 25,
  kHumanStatePickupObject = 26,
  kHumanStateUseObject = 27,
  kHumanStateTalk = 28,
  kHumanStateGetBackup = 29,
  kHumanStateCharge = 31,
  kHumanStateAnimate = 32,
  kHumanStateFollow = 33,
  kHumanStateParaDive = 34,
  kHumanStateParaShoot = 35,
  kHumanStateParaDie = 36,
  kHumanStateParaEscape = 37,
  kHumanStateHeliAttack = 38,
  kHumanStateScotBox = 39,
  kHumanStateIngeSing = 41,
  kHumanStateKinds = 42,  // ids run 0..41; 30 and 40 have no class
};
constexpr uint32_t kNoHumanState = 0xFFFFFFFFu;

// What every kind's Construct sets: its name, whether it lifts the distance limit of the
// AI's sight tests, its wide-berth answer, whether it clears the Search entry of the
// conditional-command mask and whether it turns NOCINEMATICS off.
struct HumanStateKind {
  int32_t id;
  const char* name;
  bool liftsDistance;
  bool wideBerth;
  bool clearsSearch;
  bool cinematicsAllowed;
};
// Null for 30, 40 and ids outside 0..41.
const HumanStateKind* FindHumanStateKind(int32_t id);

// The strategy slots a state holds.
enum HumanStrategySlot : int32_t {
  kSlotFollowPath,
  kSlotDodge,
  kSlotCover,
  kSlotShoot,
  kSlotGrenade,
  kSlotOneShotAni,
  kSlotFlashlight,
  kStrategySlots
};

class CAIHumanState : public CAIState {
 public:
  static constexpr int kMaskSize = kHumanStateKinds;
  enum Pose : int32_t { kPoseUnknown = 0, kPoseStand = 1, kPoseSit = 2 };

  // The base part and the human part (kinds call it first, then set their own fields).
  void Construct() override;
  // Gives the strategies back, then the base part.
  void Destruct() override;
  bool Load(IKRMessage* msg) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self, int32_t& pose);
  void PreUpdate() override;
  void PostUpdate() override;
  void HandleNameValuePair(const char* name, const char* value) override;
  void HandleBrokenLink(ObjectHandle handle) override;
  void HandleModelString(const ArgList* args) override;
  const char* GetName() override;
  // Binds the state; false when a strategy could not be taken in Construct or its Init fails.
  bool Init(CAI* ai) override;
  virtual bool WantsWideBerth();

  CAIHuman* Human() const { return human_; }
  bool Interrupt() const { return interrupt_ != 0; }
  int32_t GetPose() const { return pose_; }
  bool MaskAllows(int32_t kind) const { return kind >= 0 && kind < kMaskSize && mask_[kind] != 0; }
  void SetMask(int32_t kind, bool on) {
    if (kind >= 0 && kind < kMaskSize) mask_[kind] = on ? 1 : 0;
  }
  CAIHumanStrategy* Strategy(HumanStrategySlot slot) const { return strategies_[slot]; }
  CAIHumanStrategyFollowPath* FollowPath() const { return static_cast<CAIHumanStrategyFollowPath*>(strategies_[kSlotFollowPath]); }
  CAIHumanStrategyDodge* Dodge() const { return static_cast<CAIHumanStrategyDodge*>(strategies_[kSlotDodge]); }
  // Asked several times an update: the cast's answer is kept per strategy type.
  CAIHumanStrategyCover* Cover() const { return CastObject<CAIHumanStrategyCover>(strategies_[kSlotCover]); }
  CAIHumanStrategyShoot* Shoot() const { return CastObject<CAIHumanStrategyShoot>(strategies_[kSlotShoot]); }
  CAIHumanStrategyGrenadeThrow* Grenade() const {
    return static_cast<CAIHumanStrategyGrenadeThrow*>(strategies_[kSlotGrenade]);
  }
  CAIHumanStrategyOneShotAni* OneShotAni() const {
    return static_cast<CAIHumanStrategyOneShotAni*>(strategies_[kSlotOneShotAni]);
  }
  CAIHumanStrategyFlashlight* Flashlight() const {
    return static_cast<CAIHumanStrategyFlashlight*>(strategies_[kSlotFlashlight]);
  }
  // A strategy pool could not grow while the kind took its strategies.
  bool ConstructFailed() const { return constructFailed_; }

  // When Pose is still unknown: sitting when the driver shows Sit, else standing.
  void PoseCheck();

 protected:
  // The kind's table entry applied (distance flag, mask, NOCINEMATICS); kinds call it from
  // their Construct after CAIHumanState::Construct.
  void ApplyKind(int32_t id);
  // Takes a strategy of the class into the slot; a pool that cannot grow marks the state
  // as failed (Init then refuses it).
  template <class T>
  T* TakeStrategy(HumanStrategySlot slot);
  // Gives the slot's strategy back.
  void DropStrategy(HumanStrategySlot slot);
  // Takes a strategy of the type into the slot (null when the type is unknown or its pool
  // cannot grow; no failure mark).
  CAIHumanStrategy* TakeStrategyOfType(HumanStrategySlot slot, int32_t type);
  // Init of every strategy the state holds; false when one fails.
  bool InitStrategies();
  // The eleven senses in the shared order, only while Interrupt is on.
  void PollSharedSenses();
  // Polls the listed senses in order.
  void PollSenses(const int32_t* kinds, int count);
  // On the first update: the AI's sound of the kind when FIRSTSOUND is set and no
  // cinematic trigger drives it.
  void FirstSoundRule(int32_t soundKind);
  // "SEARCH PAUSE=TRUE" first when the AI stands in a region with a search node, then the
  // command (the AI keeps the first command queued, so a searchable region wins).
  void QueueCommandWithSearchPause(const char* command);
  // Sets a named animation property on the AI's driver.
  void SetProp(int propId);
  bool DriverHas(int propId) const;

  CAIHuman* human_ = nullptr;
  int32_t interrupt_ = 1;
  int32_t pose_ = kPoseUnknown;
  CAIHumanStrategy* strategies_[kStrategySlots] = {};
  uint8_t mask_[kMaskSize] = {};
  bool constructFailed_ = false;
  // The text GetReturnCommand hands out (valid until the next call). The kinds that build
  // one give it kReturnTextRoom when their pool makes them (at a level's load), so a
  // reaction interrupting a walk or patrol in play writes it without allocating.
  static constexpr size_t kReturnTextRoom = 512;
  std::string returnText_;
  // The resting kinds' return text, kept in the object: a pooled state hands it out again
  // and again as the AI moves, and a text longer than the last would reallocate a string.
  char restReturn_[512] = {};
};

template <class T>
T* CAIHumanState::TakeStrategy(HumanStrategySlot slot) {
  DropStrategy(slot);
  T* s = T::Take();
  if (!s) {
    constructFailed_ = true;
    return nullptr;
  }
  strategies_[slot] = s;
  return s;
}

// A kind built outside the kernel (the states library) hands its pool's Take here from a
// static initialiser; TakeHumanState and HumanStateBuilt then know it. False for an id
// without a class.
using HumanStateTake = CAIHumanState* (*)();
bool RegisterHumanStateKind(int32_t kind, HumanStateTake take);
template <class T>
CAIHumanState* TakeHumanStateOf() {
  return T::Take();
}

// A constructed state of the kind from its pool. Null for kinds without a class, for kinds
// whose class no static initialiser registered and when the pool cannot grow;
// *unavailable tells the second case apart.
CAIHumanState* TakeHumanState(int32_t kind, bool* unavailable = nullptr);
// Whether this build has a class for the kind.
bool HumanStateBuilt(int32_t kind);

// The cover strategy type for a node's cover flags (bit 0 duck, 1 blind, 2 one-way corner,
// 3 two-way corner); CoverBlind with a console line when none is set.
int32_t GetRandomCoverStrategy(uint32_t coverFlags, const char* nodeName);
// The animation property of a panic node's flags (bit 0 stand, bit 1 crouch); Alert1 with a
// console line when none is set.
CAnimationProp GetRandomPanic(uint32_t panicFlags, const char* nodeName);
