#pragma once
// CMoveMgr: the local player's movement on the client. Every client tick it turns the input
// commands into a velocity (walking, running, crouching, jumping, swimming, ladders, the
// zip-cord pull) and moves the player's client object through the client world's collision,
// keeps it on the ground, tracks falls for fall damage and keeps its box at standing or
// crouched height. The server object follows the client object; the server hears only of
// events (jumps, landings, fall damage, the zip-cord) through message 119, and sets the
// tunables and the volumes around the player with message 212.
//
// Riding a vehicle (physics models 1 Motorcycle and 2 Snowmobile, move_mgr_vehicle.cpp) the
// vehicle's throttle, brake and steering make the horizontal velocity, and this still moves
// the object, follows the ground and applies the reduced air gravity. In VR the rig
// (move_mgr_rig.cpp) fits the view model onto the character's vehicle prop and lets the
// tracked hands take the handlebar.
#include <cstdint>

#include "drev/shared/game_messages.h"
#include "ikr_client.h"
#include "drev/client/vehicle_motion.h"
#include "drev/shared/vehicle_tuning.h"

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

// The VR rig's fit: a socket's frame (points into and out of it), one node of the vehicle
// prop with its vertex bounds and bone ends, the bar node under the seated hands (the first of
// equals; at most 128 nodes searched) and the view model's scale and offset that put its grip
// ends (a, b) on the bar's ends.
struct RigTransform {
  KRVector position;
  KRRotation rotation;
  KRVector ToLocal(const KRVector& p) const;
  KRVector ToWorld(const KRVector& p) const;
};
struct RigBarNode {
  bool valid = false;
  KRVector minimum, maximum, end1, end2;
};
float DistanceToBox(const KRVector& p, const KRVector& minimum, const KRVector& maximum);
int FindPropBarNode(const RigBarNode* nodes, int count, const KRVector& left, const KRVector& right);
bool FitGripsToBar(const RigTransform& transform, const RigBarNode& bar, const KRVector& a, const KRVector& b,
                   float* scale, KRVector* offset);
// Moves a node's 4x4 row-major matrix toward the target pose by the weight, keeping its axis
// lengths.
void BlendWristNode(float* matrix, const KRVector& position, const KRRotation& rotation, float weight);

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

  // ---- Vehicles ----
  // Physics model 0 on foot, 1 Motorcycle, 2 Snowmobile (message 212 flag 0x10).
  void SetPhysicsModel(uint8_t model);
  void LeaveVehicle();
  bool IsVehicleGrounded();
  float GetVehicleSpeed() const { return vehicleSpeed_; }
  void SetVehicleSpeed(float speed) { vehicleSpeed_ = speed; }
  float GetVehicleHeading() const { return heading_; }
  void SetVehicleHeading(float heading) { heading_ = heading; }
  float GetVehicleLean() const { return lean_; }
  float GetThrottleBlend() const { return throttleBlend_; }
  const VehicleSteerState& GetSteering() const { return steering_; }
  ObjectHandle GetVehicleModel() const { return vehicleModel_; }
  int GetEngineSoundState() const { return engineSoundState_; }
  VehicleTuning GetVehicleTuning() const;
  // The VR rig.
  bool IsRigPlaced() const { return rigPlaced_; }
  bool IsRigFailed() const { return rigFailed_; }
  float GetRigScale() const { return rigScale_; }
  const KRVector& GetRigAttachOffset() const { return rigAttach_; }
  bool IsHandOnBar(int hand) const { return handOnBar_[hand & 1]; }
  bool IsVrSteerOverride() const { return vrSteerOverride_; }
  float GetVrSteerAngle() const { return vrSteerAngle_; }
  float GetWristWeight(int hand) const { return wristWeight_[hand & 1]; }
  // The view model's wrist node (0 left, 1 right): whether it exists and its world pose.
  bool GetWristTransform(int hand, KRVector* position, KRRotation* rotation);
  // The node controls of the view model and the vehicle prop (matrix: the node's 4x4
  // row-major world transform).
  static void VehicleModelNodeControl(ObjectHandle object, uint32_t node, float* matrix, void* user);
  static void VehiclePropWheelNodeControl(ObjectHandle object, uint32_t node, float* matrix, void* user);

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
  // False only when the console variable "FallDamage" exists and is 0 (the options menus).
  bool IsFallDamageEnabled() const;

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

  // Vehicles.
  void UpdateVehicleInput();
  void UpdateVehicleMotion();
  void UpdateVehicleEngineSound();
  void StopVehicleEngineSound();
  void CreateVehicleModel();
  void DestroyVehicleModel();
  void UpdateVehicleModel();
  void UpdateVehicleAnimation();
  void PlayVehicleAnimation(int32_t animation, bool looping);
  void UpdateVehicleGauges();
  void HandleVehicleImpact(CollisionInfo* info);
  void CreateVehicleImpactEffect(const char* name, const KRVector& normal);
  VehicleDrive VehicleDriveMode() const;
  void PlayVehicleSound(const char* motorcycle, const char* snowmobile, uint32_t flags, bool keep);
  // The VR rig.
  void PlaceVehicleRig(ObjectHandle player);
  void UpdateVehicleHands(const KRVector& right, const KRVector& up, const KRVector& forward);
  void ResetRig();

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

  // ---- Vehicle ----
  float vehicleSpeed_ = 0;
  float heading_ = 0;
  uint32_t vehicleFlags_ = 0, previousVehicleFlags_ = 0;
  float accelerateAmount_ = 0, brakeAmount_ = 0;
  VehicleSteerState steering_;
  float throttleBlend_ = 0;
  float steerVisual_ = 0;
  float lean_ = 0;
  int speedClass_ = 0;
  bool nearlyStopped_ = true;
  bool atTopSpeed_ = false;
  bool turning_ = false;
  int turnDirection_ = 0;
  float lastImpactSoundTime_ = -1;
  HCONSOLEVAR cameraFollow_ = nullptr;
  uintptr_t engineSound_ = 0;
  int engineSoundState_ = 0;
  ObjectHandle vehicleModel_ = 0;
  int32_t anims_[7] = {-1, -1, -1, -1, -1, -1, -1};
  uint64_t dialNode_ = 0, dial2Node_ = 0, barNode_ = 0;  // 1-based, 0 none
  float dialMatrix_[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float dial2Matrix_[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float barMatrix_[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float wheelPhase_ = 0;
  float wheelMatrix_[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  ObjectHandle windshield_ = 0;
  uint64_t windshieldSocket_ = 0;
  ObjectHandle prop_ = 0;
  uint64_t frontWheelNode_ = 0, rearWheelNode_ = 0;
  // The once-a-second yaw report.
  float yawLogTime_ = -1, minFrameMs_ = 1000, maxFrameMs_ = 0;
  int yawLogTicks_ = 0;

  // ---- VR rig ----
  bool rigPlaced_ = false, rigReady_ = false, rigFailed_ = false;
  KRVector rigAttach_;
  float rigScale_ = 1;
  KRVector gripPoints_[3];  // left grip, right grip, bar centre (view-model space)
  bool handOnBar_[2] = {false, false};
  uint64_t wristNode_[2] = {0, 0};  // 1-based, 0 none
  float wristWeight_[2] = {0, 0};
  bool gripCaptured_[2] = {false, false};
  KRVector gripOffset_[2];
  KRRotation gripRotation_[2];
  KRVector wristTargetPos_[2];
  KRRotation wristTargetRot_[2];
  int mainHand_ = -1;
  float triggers_[2] = {0, 0};
  float smoothedLean_ = 0;
  bool vrSteerOverride_ = false;
  float vrSteerAngle_ = 0;
};
