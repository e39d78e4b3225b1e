#pragma once
// The player's body animation rules: each update they turn what the client is doing (held
// commands, jump and weapon-action reports, liquid, ladder and vehicle, the current
// weapon, the VR body's legs) into the player animator's property values. Kept apart from
// the player object so that the rules can be checked against any combination of inputs.
#include <cstdint>

// Input command ids the rules read.
enum PlayerBodyCommand : int32_t {
  PBC_FORWARD = 0,
  PBC_BACKWARD = 1,
  PBC_CROUCH = 5,
  PBC_JUMP = 6,
  PBC_RUN = 7,
  PBC_FIRE = 8,
  PBC_STRAFE = 9,
  PBC_TURN_LEFT = 10,
  PBC_TURN_RIGHT = 11,
  PBC_STRAFE_LEFT = 13,
  PBC_STRAFE_RIGHT = 14,
};

// What the animator reports of its last update.
class IPlayerBodyAnimator {
 public:
  virtual ~IPlayerBodyAnimator() = default;
  // The upper body plays the posture and its animation has not finished.
  virtual bool UpperPlaying(int32_t posture) = 0;
  // The upper body plays the posture and its animation has finished.
  virtual bool UpperFinished(int32_t posture) = 0;
  // The lower body plays the direction and its animation has finished.
  virtual bool LowerFinished(int32_t direction) = 0;
};

struct PlayerBodyInputs {
  uint32_t commands = 0;  // bit n: command n is on
  float now = 0;          // game time
  uint8_t physicsModel = 0;
  bool onLadder = false;
  bool spectating = false;
  bool headInLiquid = false;  // the head in a container of code 1, 2 or 4
  bool inLiquid = false;
  bool onGround = true;
  bool runLock = false;
  bool forcedCrouch = false;  // the animator's pending dimension change
  bool hasWeapon = false;     // a current weapon with a record
  int32_t weaponAniType = 0;
  bool skydiveWeapon = false;  // the current weapon is "SMG_Skydive"
  bool hasParaIdle = false;    // the model has the animation "ParaIdle"
  float vrLegSpeed = -1.0f;
  float vrLegDirection = 999.0f;

  bool On(int32_t command) const { return command >= 0 && command < 32 && (commands >> command) & 1u; }
};

// The player's own state the rules read and change.
struct PlayerBodyState {
  uint8_t weaponAction = 0;
  uint8_t jumpState = 0;
  float jumpStartTime = -1.0f;
};

// The animator's property values (the fields of CAnimatorPlayer of the same meaning); the
// rules write some of them and leave the rest as they are.
struct PlayerBodyProps {
  int32_t mainState = 0;
  int32_t weaponClass = 0;
  int32_t posture = 0;
  int32_t movement = 0;
  int32_t movementCopy = 0;
  bool vrBody = false;
  int32_t direction = 0;
};

// One pass of the rules.
void ApplyPlayerBodyRules(const PlayerBodyInputs& in, IPlayerBodyAnimator& animator, PlayerBodyState& state,
                          PlayerBodyProps& props);

// The last traced gait (-1 no VR body, 0 walk, 1 run; -2 none yet); tests reset it.
int32_t LastTracedPlayerGait();
void ResetTracedPlayerGait();
