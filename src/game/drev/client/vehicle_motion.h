#pragma once
// The player's vehicle as pure functions of its state: the speed under throttle, brake,
// reverse or coasting, the steering with its lock and turn curve, and what a touch does to
// a riding player (damage to a character, the hard impact's effect, deflection and speed).
#include <cstdint>

#include "kr_types.h"
#include "drev/shared/vehicle_tuning.h"

enum class VehicleDrive : uint8_t { Coast, Accelerate, Brake, Reverse };

// The steering: angle (radians), the last turn rate (radians a tick), the lock side (-1, 0,
// +1: the angle is beyond the dead zone there), the direction and whether it turns.
struct VehicleSteerState {
  float angle = 0;
  float turnRate = 0;
  int32_t lock = 0;
  int32_t direction = 0;
  bool turning = false;
};

// The new signed speed (negative reversing) after dt seconds; amount 0..1.
float UpdateVehicleSpeed(float speed, VehicleDrive drive, float dt, const VehicleTuning& t, float amount);
// Moves the steering by the input (-1, 0, +1) and gives the heading change of the tick (0
// when nearly stopped).
float UpdateVehicleSteering(VehicleSteerState& s, int32_t input, bool nearlyStopped, float dt, const VehicleTuning& t);

struct VehicleImpactInput {
  float speedFraction = 0;  // |speed| / top speed
  KRVector normal;           // touch normal
  float heading = 0;
  bool touchedIsPlayer = false;
  bool touchedSolid = false;
  bool touchedIsWorld = false;
  bool touchedHitBox = false;  // user flag 0x1000: characters' hit boxes
};

struct VehicleImpact {
  bool none = true;  // skipped: nothing at all changes
  float damage = 0;
  bool damageHeavy = false;
  float impactAngle = 0;
  float clampedAngle = 0;
  bool impact = false;  // hard
  const char* effect = nullptr;
  float deflection = 0;  // radians, ±45 degrees
  float speedFactor = 1;
  int32_t impactClass = 0;  // 1 slow, 2 medium, 3 fast, 4 character
};

VehicleImpact ComputeVehicleImpact(const VehicleImpactInput& in);
