#pragma once
// The tuning of the player's vehicles: 21 values by position, made by MakeVehicleTuning for a
// vehicle type (1 Motorcycle, 2 Snowmobile; any other type gets the on-foot defaults). The
// client's vehicle movement reads them by name through the accessors.
#include <cstdint>

struct VehicleTuning {
  float v[21] = {};

  float TopSpeed() const { return v[0]; }
  float AccelerationTime() const { return v[2]; }
  float BrakeTime() const { return v[3]; }
  float CoastTime() const { return v[4]; }
  float StopFraction() const { return v[5]; }
  float TopFraction() const { return v[6]; }
  float SlowClassFraction() const { return v[7]; }
  float FastClassFraction() const { return v[8]; }
  float TurnRate() const { return v[9]; }    // radians a second of heading at full steer
  float SteerSpeed() const { return v[10]; }  // radians a second of steer angle
  float SteerDeadZone() const { return v[11]; }
  float MaxSteer() const { return v[12]; }
  float MaxLean() const { return v[13]; }  // degrees
  // Right, up, forward offset of the view model without a VR rig.
  float ViewOffsetRight() const { return v[17]; }
  float ViewOffsetUp() const { return v[18]; }
  float ViewOffsetForward() const { return v[19]; }
  float PropSocketOffset() const { return v[20]; }
};

void MakeVehicleTuning(int32_t vehicleType, VehicleTuning* out);
