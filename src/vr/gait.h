#pragma once
// Legs and gait of the walking VR body: a foot anchor on the floor that follows the player
// with a dead band and a step speed, the leg direction, root speed and animation rate the
// server's player animation reads through the render bridge, and hips that turn after the
// torso with hysteresis. Main thread.
#include "vr/vr_math.h"

namespace drev::vr {

struct GaitInputs {
  Vec3 object_position;      // world
  Quat object_inverse;       // world -> model
  float torso_yaw = 0;       // world radians
  Quat torso_inverse;        // inverse torso yaw quaternion
  float units = 64;          // world units per metre
  float dt = 0;              // seconds
  double clock = 0;          // stopwatch seconds (log throttle)
  bool commands[15] = {};    // game commands 0 forward, 1 back, 7 run, 13 and 14 sideways
  float lean_radius_m = 0;   // "vr_lean_radius_m" (0.01 or less: 0.35)
  float gait_speed_mps = 0;  // "vr_gait_speed_mps" (0.01 or less: 140 units/s)
  float walk_ups = 0;        // "vr_leg_walk_ups" (1 or less: 56)
  float run_ups = 0;         // "vr_leg_run_ups" (1 or less: 248)
};

struct GaitOutputs {
  Quat legs_yaw;           // (0, sin(y/2), 0, cos(y/2))
  Vec3 feet_model;         // feet offset in model space
  Vec3 feet_torso;         // and in the torso's frame
  float direction = 999;   // published leg direction (999 standing)
  float rate = 1;
  float speed = 0;
};

class Gait {
 public:
  static constexpr float kDirections[4] = {0.0f, 1.5707964f, 3.1415927f, -1.5707964f};
  // Runs one frame and publishes direction, speed and rate on the render bridge.
  GaitOutputs Step(const GaitInputs& in);
  void Reset();
  // Parachute: the anchor is dropped and the hips take the torso yaw.
  void DropAnchor(float torso_yaw);

  float legs_yaw() const { return legs_yaw_; }
  bool stepping() const { return stepping_; }
  int direction_index() const { return direction_index_; }
  float leg_speed() const { return leg_speed_; }

 private:
  float anchor_x_ = 0, anchor_z_ = 0;
  bool anchored_ = false;
  bool stepping_ = false;
  int direction_index_ = -1;
  float speed_x_ = 0, speed_z_ = 0;
  bool speed_valid_ = false;
  float leg_speed_ = 0;
  float legs_yaw_ = 0;
  bool legs_yaw_valid_ = false;
  bool legs_turning_ = false;
  double last_log_ = -1e9;
};

}  // namespace drev::vr
