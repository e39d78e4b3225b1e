#pragma once
// CAIHuman: the server class of every human enemy, ally and bystander. On top of the AI
// base it keeps exactly one human state (taken from the kind's pool and switched by
// SetState), a pooled brain chosen by name, an animation driver it feeds every frame, its
// own movement step (ground snapping, the push away from nearby humans and the player,
// the character avoidance), the rules for damage, death animations and sounds, the human
// command keywords and the sense reactions, and its share of the saved game. Levels place
// the character classes (AI_BAD_<Character> ...), never this class itself.
#include <cstdint>

#include "drev/server/ai/ai.h"
#include "drev/server/ai/human/ai_human_state.h"

class CAIBrain;
class CAIHuman;
class CAnimationDriver;

// The push away from nearby standing humans and the player.
class CAIHumanNeighbours {
 public:
  static constexpr int kMaxHumans = 64;
  void Init(CAIHuman* owner) {
    owner_ = owner;
    avoiding = 0;
    wideBerth = 0;
    push = KRVector{};
  }
  void Update(bool movePositionSet);
  // The owner has moved itself: the neighbour scans later in this step find it where it is.
  void Moved();
  void Save(IKRMessage* msg) const;
  // The record's own fields, walked by Save and Load.
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self);
  void Load(IKRMessage* msg);

  int32_t avoiding = 0;
  int32_t wideBerth = 0;
  KRVector push;

 private:
  CAIHuman* owner_ = nullptr;
  // The build of the step's character grid this human last asked (a second ask means a new step).
  uint64_t gridBuild_ = 0;
};

// One row of the human command table: keyword and state kind.
struct HumanStateCommand {
  const char* keyword;
  int32_t kind;
};
extern const HumanStateCommand HumanStateCommandTable[];
extern const int HumanStateCommandCount;
// The kind of a table keyword (case-insensitive, without a leading "?"), or -1.
int32_t FindHumanStateCommand(const char* keyword);

class CAIHuman : public CAI {
 public:
  // Longest command text the AI builds (joined NEXT texts, reactions), terminator included.
  static constexpr size_t kMaxCommandText = 1024;

  CAIHuman();
  ~CAIHuman() override;

  // ---- CCharacter operations ----
  void CreateAttachments() override;
  void UpdateAnimation() override;
  int32_t GetDeathAnimation(bool front) override;
  void PlayDeathSound() override;
  void HandleGadget(uint8_t ammoId) override;
  void Teleport(ObjectHandle point) override;
  int32_t GetBodyState() override;
  void PreCreateCharacterFX(CHARCREATESTRUCT& cs) override;

  // ---- CAI operations ----
  KRVector GetEyePosition() override;
  void PreUpdate() override;
  void UpdateTarget() override;
  void UpdateMovement() override;
  void UpdateHeadTracking() override;
  void UpdateFX() override;
  void Move(const KRVector& point) override;
  void HandleDamage(const DamageRecord& damage) override;
  void ReactToSense(const char* reaction, CAISense& sense, bool firstSound) override;
  bool HandleAICommand(const char* const* args, int32_t count) override;
  void ReadAttributes() override;
  void Save(IKRMessage* msg) override;
  bool Load(IKRMessage* msg) override;
  // The fields after the state's record, walked by Save and Load.
  template <class V, class Rec>
  static void TailFields(V& v, Rec& self);

  // ---- Operations CAIHuman adds ----
  virtual bool SwimsFreely() { return false; }
  virtual bool CanParachute() { return false; }
  bool IsObjectVisibleFromFeet(AIObjectFilter of, AIPolyFilter pf, ObjectHandle object, float maxDistSqr, bool fov,
                               AISightResult* out = nullptr);
  bool IsPositionVisibleFromFeet(AIObjectFilter of, AIPolyFilter pf, const KRVector& point, float maxDistSqr, bool fov,
                                 AISightResult* out = nullptr);
  bool IsLastHitNodeCritical();

  // Replaces the current state by a new one of the kind; false leaves the AI without a
  // state (no class for the kind, a pool that cannot grow, a failed Init). A kind not
  // registered keeps the current state (false).
  bool SetState(int32_t kind, bool unlockAnimation);
  // Gives the brain back and takes one bound to the named record ("Default" when the name
  // is missing or unknown, with a console line).
  void SetBrain(const char* name);
  void SetMovePosition(const KRVector& point) override {
    movePosition_ = point;
    movePositionSet_ = 1;
  }
  // Full speed facing the goal, none facing away.
  float GetTurnAdjustedSpeed() const override;
  void ApplyMovementProp(int32_t movement) override;
  float MovementSpeed() const { return movementSpeed_; }
  void SetMovementSpeed(float speed) { movementSpeed_ = speed; }
  float WalkSpeed() const { return walkSpeed_; }
  float RunSpeed() const { return runSpeed_; }
  float SwimSpeed() const { return swimSpeed_; }
  float RollSpeed() const { return rollSpeed_; }
  float CreepSpeed() const { return creepSpeed_; }

  CAIHumanState* GetHumanState() const { return humanState_; }
  CAIBrain* GetBrain() const { return brain_; }
  CAnimationDriver* GetAnimationDriver() const { return driver_; }
  const char* BrainName() const;
  const char* HolsterText() const { return holster_.Text(); }
  const char* LighterCommand() const { return lighter_.Text(); }
  bool ForceGround() const { return forceGround_ != 0; }
  bool GroundRecheckPending() const { return groundRecheck_ != 0; }
  bool MovePositionSet() const { return movePositionSet_ != 0; }
  const KRVector& MovePosition() const { return movePosition_; }
  bool PlacementAfterDeathPending() const { return placeAfterDeath_ != 0; }
  bool HitTwitch() const { return hitTwitch_ != 0; }
  void SetHitTwitch(bool on) { hitTwitch_ = on ? 1 : 0; }
  CAIHumanNeighbours& Neighbours() { return neighbours_; }
  const KRVector& RecordedPosition() const { return recordedPosition_; }
  float PainVolume() const { return painVolume_; }
  // Sets one named property of the human script on the driver's request (no driver: nothing).
  void SetAnimProp(int propId);
  void SetAnimPropValue(const CAnimationProp& prop);
  bool DriverHasProp(int propId) const;
  // Makes the animation driver when missing (the first update does it too).
  void EnsureAnimationDriver();
  // The AI base's first-update flag (held trigger texts not yet released).
  bool InFirstUpdate() const { return holdTriggerTexts_ != 0; }

 protected:
  void PlaceAfterDeath();
  void Reground();
  void SendTrackPlayer(const char* arg);
  void CineFire();

  CAIHumanState* humanState_ = nullptr;
  KeptString brainName_;
  CAIBrain* brain_ = nullptr;
  int32_t forceGround_ = 0;
  int32_t groundRecheck_ = 1;
  KRVector movePosition_;
  int32_t movePositionSet_ = 0;
  float movementSpeed_ = 250.0f;
  CAIHumanNeighbours neighbours_;
  int32_t placeAfterDeath_ = 0;
  int32_t headNode_ = -1;
  float creepSpeed_ = 0;
  int32_t hitTwitch_ = 1;
  KeptString lighter_;
  KeptString holster_;
  CAnimationDriver* driver_ = nullptr;
  KRVector recordedPosition_;
  bool headNodeLooked_ = false;
  // The volume of the hit's pain sound; 0.1 after a silent kill.
  float painVolume_ = 1.0f;
};

extern const ServerClassRecord CAIHuman_ClassRecord;

// The object as a human AI, or null.
CAIHuman* AsHuman(BaseClass* object);
CAIHuman* HumanOfHandle(ObjectHandle handle);

// Sends "ACTIVATE" from the sender to the object (doors on a path).
void ActivateObject(BaseClass* sender, ObjectHandle object);
// The damage rules' shared alternations start again (tests).
void ResetHumanDamageAlternationsForTests();
// One of "DCrouch2" .. "DCrouch5".
const char* GetRandomCrouchDeathAnimation();
