#pragma once
// CMoveMgr: the local player's movement on the client. Every client tick it turns the input
// commands into a velocity (walking, running, crouching, jumping, swimming, ladders, the
// zip-cord pull) and moves the player's client object through the client world's collision,
// keeps it on the ground, tracks falls for fall damage and keeps its box at standing or
// crouched height. The server object follows the client object; the server hears only of
// events (jumps, landings, fall damage, the zip-cord) through message 119, and sets the
// tunables and the volumes around the player with message 212.
//
// Riding a vehicle (physics models 1 and 2) comes with the player's vehicles; until then a
// physics model other than 0 is refused with a note that vehicles are not available.
#include <cstdint>

#include "game_messages.h"
#include "ikr_client.h"

// Bits of the control flags built each tick.
enum MoveControlFlags : uint32_t {
  MOVE_FORWARD = 0x1,
  MOVE_BACKWARD = 0x2,
  MOVE_TURN_RIGHT = 0x4,  // vehicles only
  MOVE_TURN_LEFT = 0x8,   // vehicles only
  MOVE_JUMP = 0x10,
  MOVE_DUCK = 0x20,
  MOVE_STRAFE_LEFT = 0x80,
  MOVE_STRAFE_RIGHT = 0x100,
  MOVE_RUN = 0x200,
  MOVE_FIRE = 0x400,
  MOVE_MOVING = 0x800,  // any of forward, backward, strafe left, strafe right
};

// Container codes the movement reads.
enum MoveContainerCode : int32_t {
  CC_WATER = 1,
  CC_CORROSIVE_FLUID = 2,
  CC_FREEZING_WATER = 4,
  CC_LADDER = 10,
  CC_SAFETY_NET = 14,
};
inline bool IsLiquidCode(int32_t code) {
  return code == CC_WATER || code == CC_CORROSIVE_FLUID || code == CC_FREEZING_WATER;
}

// One volume the player touches, as message 212 tells it.
struct MovementContainer {
  int32_t code = 0;
  float gravity = 0;  // replaces the normal gravity inside liquids
  KRVector current;   // kept, not used
  float viscosity = 0;
  bool hidden = false;
};

// The movement tunables, as message 212 sets them.
struct MoveTunables {
  float walkSpeed = 140;
  float runSpeed = 280;
  float swimSpeed = 175;
  float jumpSpeed = 550;
  float zipSpeed = 0;
  float speedMultiplier = 1;
  float acceleration = 3000;
  float jumpMultiplier = 1;
  float ladderSpeed = 200;
  float gravity = -2000;
};

class CMoveMgr {
 public:
  static constexpr uint32_t kRunFlag = MOVE_RUN;
  static constexpr KRVector kStandingDims{24, 53, 24};
  static constexpr float kStandingHalfHeight = 53;
  static constexpr float kCrouchCameraOffset = -20;
  static constexpr float kCrouchCameraRate = 75;  // units a second, flat
  static constexpr float kStepHeight = 32;
  static constexpr float kFollowSlack = 0.01f;  // float noise of the sweep and the probes
  static constexpr float kClimbOutHeight = 64;
  static constexpr float kClimbOutPush = 24;
  static constexpr float kSurfaceStandDepth = 48;
  static constexpr float kRippleInterval = 0.12f;
  static constexpr float kGroundProbeDepth = 256;
  static constexpr int kMaxContainers = 4;
  static constexpr const char* kZipCordSound = "Guns\\snd\\Zipcord\\Zipcord.wav";

  CMoveMgr();

  // ---- What the client shell calls ----
  // Resets everything to its start (tunables to their defaults); true.
  bool Init(IKRClient* client);
  void OnEnterWorld();
  void OnExitWorld();
  // Message 212.
  void OnPhysicsUpdate(IKRMessage* msg);
  void OnTouchNotify(CollisionInfo* info, float force);
  // One client tick.
  void Update();

  // ---- Read by the shell and the weapon ----
  float GetEyeHeightOffset() const { return crouchOffset_; }
  bool IsOnZipCord() const { return zipActive_; }
  // The player's client object (0 when there is none).
  ObjectHandle GetObject() const;
  bool IsOnVehicle() const { return physicsModel_ == 1 || physicsModel_ == 2; }
  uint8_t GetPhysicsModel() const { return physicsModel_; }
  // Speed over the run speed (0 when the run speed is 0 or less).
  float GetSpeedFraction() const { return tunables_.runSpeed > 0 ? speed_ / tunables_.runSpeed : 0.0f; }

  // ---- The zip-cord gadget ----
  void StartZipCord(ObjectHandle target);
  void EndZipCord();

  // ---- State (tests and the shell) ----
  const KRVector& GetVelocity() const { return velocity_; }
  void SetVelocity(const KRVector& v) { velocity_ = v; }
  float GetSpeed() const { return speed_; }
  uint32_t GetControlFlags() const { return controlFlags_; }
  bool IsOnGround() const { return onGround_; }
  bool IsInAir() const { return inAir_; }
  bool IsJumping() const { return jumped_; }
  bool IsSwimming() const { return swimming_; }
  bool IsHeadUnderLiquid() const { return headUnder_; }
  bool IsSurfacing() const { return surfacing_; }
  bool IsOnLadder() const { return onLadder_; }
  bool IsCrouching() const { return crouching_; }
  bool IsSwimJumpLatched() const { return swimJumpLatch_; }
  bool IsFallTracking() const { return fallTracking_; }
  float GetFallPeak() const { return fallPeak_; }
  const MoveTunables& GetTunables() const { return tunables_; }
  int GetContainerCount() const { return containerCount_; }
  const MovementContainer& GetContainer(int i) const { return containers_[i]; }

  // Fall damage for a fall of that height (sends message 119 kind 2 when there is any).
  void ApplyFallDamage(float height);

  // ---- The tunables read once a process ----
  // VORLEN_CROUCH_HALF_HEIGHT: 16 to 53, else 28.
  static float GetCrouchHalfHeight();
  // VORLEN_VEHICLE_AIR_GRAVITY: above 0 and at most 1, else 0.4.
  static float GetVehicleAirGravity();
  // VORLEN_VEHICLE_FOLLOW_GRADE (degrees, 0 to 89, else 30) and VORLEN_VEHICLE_FOLLOW_MIN (0 to
  // 32, else 3): how far a vehicle follows the ground down.
  static float GetVehicleFollowGrade();
  static float GetVehicleFollowMin();
  // VORLEN_MOVE_TRACE: the ground-following trace.
  static bool IsMoveTraceOn();
  // Tests: the tunables are read again at their next use.
  static void ForgetTunablesForTest();

 private:
  void UpdateControlFlags();
  void EnsureStandingDims();
  void UpdateCrouch();
  void UpdateFallTracking(bool after);
  void UpdateVelocity();
  void UpdateContainers();
  void ApplyViscosity(const MovementContainer& c);
  void ApplyGravity(float step);
  void MovePlayer();
  void UpdateAirborne();
  bool TryClimbOut(const KRVector& start, const KRVector& want);
  void ApplyGroundFriction();
  int32_t GetHeadContainerCode();
  // Highest resting height of the box under the position; false when nothing is below.
  bool ProbeGround(const KRVector& position, const KRVector& dims, float* rest);
  // The object's place after a move through the collision.
  KRVector MoveTo(const KRVector& target, uint32_t flags = 0);
  KRVector Position() const;
  KRVector Dims() const;
  // The view rotation (the shell's, else the object's).
  KRRotation ViewRotation() const;
  bool LadderListed() const;
  void SetPhysicsModel(uint8_t model);

  // Message 119.
  void SendAction(const PlayerActionBody& body, const char* detail);
  void SendMovementEvent(uint8_t event);

  IKRClient* client_ = nullptr;
  ObjectHandle object_ = 0;
  KRVector velocity_;
  float speed_ = 0;
  float frameTime_ = 0;
  uint32_t controlFlags_ = 0;
  uint32_t previousControlFlags_ = 0;
  bool onGround_ = true;
  bool inAir_ = false;
  bool jumped_ = false;
  bool swimming_ = false;
  bool headUnder_ = false;
  bool surfacing_ = false;
  bool freeSwimming_ = false;
  bool submergedLatch_ = false;
  bool swimJumpLatch_ = false;
  bool containerGravity_ = false;
  int32_t lastContainerCode_ = 0;
  bool onLadder_ = false;
  float nextRippleTime_ = 0;
  int32_t headContainerCode_ = 0;
  int32_t previousHeadContainerCode_ = 0;
  bool crouching_ = false;
  float crouchOffset_ = 0;
  bool fallTracking_ = false;
  float fallPeak_ = 0;
  uint32_t lastTeleportSerial_ = 0;
  bool zipActive_ = false;
  KRVector zipTarget_;
  KRVector zipTargetDims_;
  uintptr_t zipSound_ = 0;
  MoveTunables tunables_;
  MovementContainer containers_[kMaxContainers];
  int containerCount_ = 0;
  uint8_t physicsModel_ = 0;
};
