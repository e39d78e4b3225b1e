#pragma once
// CAIHumanStrategy: a pooled sub-behaviour a human state owns (follow a path, dodge, take
// cover, shoot bursts, throw a grenade, play one animation, carry a flashlight). The state
// takes it in its Construct, forwards Init, Update, Load and Save, and gives it back in its
// Destruct. Each kind is a pooled class of its own (CFactory).
#include <cstdint>

#include "drev/server/ai/ai_movement.h"
#include "drev/server/ai/ai_path.h"
#include "drev/server/ai/ai_pooled.h"
#include "drev/server/animation/animation_mgr.h"
#include "ikr_server.h"
#include "drev/server/object_messages.h"

class CAIHuman;
class CAIHumanState;
class CAINode;
class CWeapon;

enum AIHumanStrategyType : int32_t {
  kStrategyNone = 0,
  kStrategyOneShotAni = 1,
  kStrategyFollowPath = 2,
  kStrategyDodge = 3,
  kStrategyCoverDuck = 4,
  kStrategyCover1WayCorner = 5,
  kStrategyCover2WayCorner = 6,
  kStrategyCoverBlind = 7,
  kStrategyGrenadeThrow = 8,
  kStrategyShootBurst = 9,
  kStrategyShootBurstBlind = 10,
  kStrategyFlashlight = 11,
};

class CAIHumanStrategy {
 public:
  virtual ~CAIHumanStrategy() = default;
  virtual void Construct() { human_ = nullptr; }
  virtual void Destruct() { human_ = nullptr; }
  virtual void Release() = 0;
  // Binds the strategy to its AI; false refuses the owning state.
  virtual bool Init(CAIHuman* ai);
  virtual void Update() {}
  virtual void UpdateAnimation() {}
  virtual void HandleModelString(const ArgList*) {}
  virtual void HandleBrokenLink(ObjectHandle) {}
  // The end of the state's frame (the shooters clear their fired-this-frame flag).
  virtual void EndFrame() {}
  virtual void Save(IKRMessage*) {}
  // False when the record is damaged.
  virtual bool Load(IKRMessage*) { return true; }
  virtual int32_t GetType() const = 0;

  CAIHuman* Human() const { return human_; }

 protected:
  CAIHuman* human_ = nullptr;
};

// A strategy of the type from its pool (Construct run), or null for an unknown type or a
// pool that cannot grow.
CAIHumanStrategy* TakeHumanStrategy(int32_t type);

// ---- Shooting ----

class CAIHumanStrategyShoot : public CAIHumanStrategy {
 public:
  enum Phase : int32_t { kNothing = 0, kAim = 1, kFire = 2, kReload = 3 };
  static constexpr float kNeverPause = 2147483648.0f;

  bool Init(CAIHuman* ai) override;
  void UpdateAnimation() override;
  void HandleModelString(const ArgList* args) override;
  void EndFrame() override { firedThisFrame = 0; }
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self, int32_t& phase);
  bool Load(IKRMessage* msg) override;
  virtual bool IsBlind() const = 0;

  // One shot at the point.
  void FireAt(ObjectHandle target, const KRVector& point, CWeapon* weapon);
  // Aim or fire this frame.
  void UpdateBurst(ObjectHandle target);
  // The fire animation's "FIRE" key.
  void HandleFire();
  // The per-frame firing step of the owning state (target 0: the AI's current target).
  void UpdateFiring(ObjectHandle target);
  void Reload(bool instant);
  bool IsReloading() const { return phase == kReload; }

  int32_t phase = kAim;
  int32_t firedThisFrame = 0;
  int32_t needsReload = 0;
  int32_t reserved = 0;
  int32_t firstUpdate = 1;
  int32_t ignoreFacing = 0;
  float burstPause = 0;
  int32_t burstShots = 0;

 protected:
  void ConstructShoot();
  void NewBurst();
};

class CAIHumanStrategyShootBurst : public AIPooled<CAIHumanStrategyShootBurst>, public CAIHumanStrategyShoot {
 public:
  DREV_AI_POOLED(CAIHumanStrategyShootBurst)
  bool IsBlind() const override { return false; }
  int32_t GetType() const override { return kStrategyShootBurst; }
};

// Fires along the AI's forward vector with ten times the spread (through doors, over cover).
class CAIHumanStrategyShootBurstBlind : public AIPooled<CAIHumanStrategyShootBurstBlind>,
                                        public CAIHumanStrategyShoot {
 public:
  DREV_AI_POOLED(CAIHumanStrategyShootBurstBlind)
  bool IsBlind() const override { return true; }
  int32_t GetType() const override { return kStrategyShootBurstBlind; }
};

// ---- Grenades ----

class CAIHumanStrategyGrenadeThrow : public AIPooled<CAIHumanStrategyGrenadeThrow>, public CAIHumanStrategy {
 public:
  DREV_AI_POOLED(CAIHumanStrategyGrenadeThrow)
  enum ThrowState : int32_t { kIdle = 0, kWindingUp = 1, kRelease = 2, kThrown = 3, kFinished = 4 };
  void Update() override;
  void UpdateAnimation() override;
  void HandleModelString(const ArgList* args) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self, int32_t& throwState);
  bool Load(IKRMessage* msg) override;
  int32_t GetType() const override { return kStrategyGrenadeThrow; }

  void Throw(float flightTime) {
    this->flightTime = flightTime;
    throwState = kWindingUp;
  }
  bool ShouldThrow();
  bool IsThrowing() const { return throwState != kIdle && throwState != kFinished; }

  int32_t throwState = kIdle;
  float flightTime = 0.5f;
};

// The launch velocity that carries a thrown object from the muzzle to the target in the
// flight time under the global force.
KRVector GrenadeLaunchVelocity(const KRVector& muzzle, const KRVector& target, const KRVector& gravity, float t);

// ---- Dodging ----

class CAIHumanStrategyDodge : public AIPooled<CAIHumanStrategyDodge>, public CAIHumanStrategy {
 public:
  DREV_AI_POOLED(CAIHumanStrategyDodge)
  void Update() override;
  void UpdateAnimation() override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self, int32_t& decision, int32_t& action);
  bool Load(IKRMessage* msg) override;
  int32_t GetType() const override { return kStrategyDodge; }
  // Carries out the decided dodge.
  void Dodge();

  float reserved[2] = {};
  int32_t coverNode = -1;
  int32_t dodging = 0;
  int32_t decision = 2;
  int32_t action = 0;
  int32_t side = 0;
  KRVector direction{1, 0, 0};
  float progress = 0;
};

// ---- Following a path ----

class CAIHumanStrategyFollowPath : public AIPooled<CAIHumanStrategyFollowPath>, public CAIHumanStrategy {
 public:
  DREV_AI_POOLED(CAIHumanStrategyFollowPath)
  enum State : int32_t { kNoPath = 0, kFollowing = 1, kDone = 2 };
  enum DoorStep : int32_t { kDoorNone = 0, kDoorOpen = 1, kDoorKeyed = 3, kDoorWait = 4 };
  bool Init(CAIHuman* ai) override;
  void Update() override;
  void UpdateAnimation() override;
  void HandleModelString(const ArgList* args) override;
  void HandleBrokenLink(ObjectHandle handle) override;
  void Save(IKRMessage* msg) override;
  bool Load(IKRMessage* msg) override;
  // The strategy's own fields after its movement's record, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  int32_t GetType() const override { return kStrategyFollowPath; }

  bool SetPathToPoint(const KRVector& point);
  bool SetPathToNode(const CAINode* node);
  // Walk, run or swim (swim also moves vertically).
  void SetMovement(int32_t movementProp);
  void SetExtraProp(const CAnimationProp& prop) {
    extraProp = prop;
    extraPropSet = true;
  }
  bool IsDone() const { return state == kDone; }
  bool IsFollowing() const { return state == kFollowing; }
  CAIPath* Path() const { return path_; }
  CAIHumanStrategyShootBurstBlind* BlindShooter() const { return blind_; }

  int32_t state = kNoPath;
  int32_t swimming = 0;
  int32_t doorShooting = 0;
  CAIHumanMovement movement;
  int32_t doorStep = kDoorNone;
  CAnimationProp extraProp;
  bool extraPropSet = false;
  float knockTimer = 0;
  bool doorShootable = false;

 private:
  void RotatingDoorStep(const CAIPathWaypoint& waypoint);
  bool ShootsThroughDoor() const;
  void ResetForPath();
  CAIPath* path_ = nullptr;
  CAIHumanStrategyShootBurstBlind* blind_ = nullptr;
};

// ---- Cover ----

class CAIHumanStrategyCover : public CAIHumanStrategy {
 public:
  enum Phase : int32_t { kCovered = 0, kBeginUncover = 1, kUncovering = 2, kUncovered = 3, kBeginCover = 4, kCovering = 5 };
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self, int32_t& phase);
  bool Load(IKRMessage* msg) override;
  void Reset();
  void EndUncoverAfter(float seconds) {
    reactionArmed = 1;
    reactionDeadline = uncoveredTime + seconds;
  }
  void EndCoverAfter(float seconds) {
    coveredDeadlineArmed = 1;
    coveredDeadline = coveredTime + seconds;
  }
  virtual bool IsBlind() const { return false; }
  bool IsUncovered() const { return phase == kUncovered; }
  bool IsCovered() const { return phase == kCovered; }

  int32_t phase = kCovered;
  int32_t reactionArmed = 0;
  float coveredTime = 0;
  float coverDuration = 1.0f;
  float coveredDeadline = 0;
  int32_t coveredDeadlineArmed = 0;
  float uncoveredTime = 0;
  float uncoverDuration = 1.0f;
  float reactionDeadline = 0;
  const CAINode* node = nullptr;

 protected:
  void ConstructCover();
  // The timers every kind runs first in its Update.
  void UpdateTimers();
  // A change to covered or uncovered: timers, deadlines and armed flags cleared, the dodge motif.
  void EnterPhase(int32_t to);
  // Duck and blind: the phases follow the watched property of the current animation.
  void DuckOrBlindUpdate(int watched);
};

// Crouches behind cover and pops up (Popup), or stays crouched and fires blind (Blind).
class CAIHumanStrategyCoverDuck : public AIPooled<CAIHumanStrategyCoverDuck>, public CAIHumanStrategyCover {
 public:
  DREV_AI_POOLED(CAIHumanStrategyCoverDuck)
  void Update() override;
  void UpdateAnimation() override;
  int32_t GetType() const override { return kStrategyCoverDuck; }
};

class CAIHumanStrategyCoverBlind : public AIPooled<CAIHumanStrategyCoverBlind>, public CAIHumanStrategyCover {
 public:
  DREV_AI_POOLED(CAIHumanStrategyCoverBlind)
  void Update() override;
  void UpdateAnimation() override;
  bool IsBlind() const override { return true; }
  int32_t GetType() const override { return kStrategyCoverBlind; }
};

// Steps out sideways past a corner and back.
class CAIHumanStrategyCoverCorner : public CAIHumanStrategyCover {
 public:
  void Update() override;
  void UpdateAnimation() override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  bool Load(IKRMessage* msg) override;
  virtual bool TwoWay() const = 0;

  int32_t side = 0;
  KRVector direction{1, 0, 0};
  float progress = 0;

 protected:
  void ConstructCorner();
};

class CAIHumanStrategyCover1WayCorner : public AIPooled<CAIHumanStrategyCover1WayCorner>,
                                        public CAIHumanStrategyCoverCorner {
 public:
  DREV_AI_POOLED(CAIHumanStrategyCover1WayCorner)
  bool TwoWay() const override { return false; }
  int32_t GetType() const override { return kStrategyCover1WayCorner; }
};

class CAIHumanStrategyCover2WayCorner : public AIPooled<CAIHumanStrategyCover2WayCorner>,
                                        public CAIHumanStrategyCoverCorner {
 public:
  DREV_AI_POOLED(CAIHumanStrategyCover2WayCorner)
  bool TwoWay() const override { return true; }
  int32_t GetType() const override { return kStrategyCover2WayCorner; }
};

// ---- Flashlight and one-shot animation ----

class CAIHumanStrategyFlashlight : public AIPooled<CAIHumanStrategyFlashlight>, public CAIHumanStrategy {
 public:
  DREV_AI_POOLED(CAIHumanStrategyFlashlight)
  static constexpr uint32_t kUserFlagOn = 0x400000;
  void HandleModelString(const ArgList* args) override;
  void HandleBrokenLink(ObjectHandle handle) override;
  void Save(IKRMessage* msg) override;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  bool Load(IKRMessage* msg) override;
  int32_t GetType() const override { return kStrategyFlashlight; }
  ObjectHandle Flashlight() const { return flashlight_; }

 private:
  bool Create();
  void SetVisible(bool on);
  void SetOnMark(bool on);
  ObjectHandle flashlight_ = 0;
};

class CAIHumanStrategyOneShotAni : public AIPooled<CAIHumanStrategyOneShotAni>, public CAIHumanStrategy {
 public:
  DREV_AI_POOLED(CAIHumanStrategyOneShotAni)
  enum Phase : int32_t { kIdle = 0, kRequested = 1, kPlaying = 2, kDone = 3 };
  void Update() override;
  void UpdateAnimation() override;
  void Save(IKRMessage* msg) override;
  bool Load(IKRMessage* msg) override;
  // The record's fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self, int32_t& phase);
  int32_t GetType() const override { return kStrategyOneShotAni; }
  void Set(const CAnimationProp& prop) {
    phase = kRequested;
    this->prop = prop;
  }
  bool IsDone() const { return phase == kDone; }

  int32_t phase = kIdle;
  CAnimationProp prop;
};

// The progress (0 to 1) of the AI's current animation; 0 when the model cannot tell.
float HumanAnimationProgress(CAIHuman* ai);
// The "AniType" of the AI's current weapon's record, or -1.
int32_t HumanWeaponAniType(CAIHuman* ai);
// The first word of an animation key is the text (case-insensitive).
bool ModelKeyIs(const ArgList* args, const char* key);
