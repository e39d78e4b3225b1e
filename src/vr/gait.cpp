/*
 * Keeps a foot anchor on the floor while the body leans away from it, and derives the leg
 * direction, feet offset, speed, animation rate and hip yaw from the two. One step moves the
 * anchor first, because everything after it reads the remaining offset or the stepping flag.
 * Direction, rate and speed go to the render bridge, the rest to the caller only.
 */
#include "vr/gait.h"

#include <algorithm>
#include <cmath>

#include "app/base/log.h"
#include "render/frame/render_bridge.h"
#include "vr/body_geometry.h"

namespace drev::vr {
namespace {

constexpr float kPi = 3.14159265f;

float Wrap(float a) {
  while (a > kPi) a -= 2.0f * kPi;
  while (a <= -kPi) a += 2.0f * kPi;
  return a;
}

}  // namespace

void Gait::Reset() {
  anchored_ = stepping_ = false;
  direction_index_ = -1;
  speed_valid_ = false;
  leg_speed_ = 0;
  legs_yaw_ = 0;
  legs_yaw_valid_ = legs_turning_ = false;
}

// Hips snap to the torso without turning, and the next step plants a new anchor wherever the body
// then is.
void Gait::DropAnchor(float torso_yaw) {
  anchored_ = stepping_ = false;
  legs_yaw_ = torso_yaw;
  legs_yaw_valid_ = true;
  legs_turning_ = false;
}

GaitOutputs Gait::Step(const GaitInputs& in) {
  using drev::engine::RenderBridge::SetVrLegAnimRate;
  using drev::engine::RenderBridge::SetVrLegDirection;
  using drev::engine::RenderBridge::SetVrLegSpeed;
  GaitOutputs out;
  const bool* c = in.commands;
  const bool stick = c[0] || c[1] || c[13] || c[14];
  const float r = (in.lean_radius_m > 0.01f ? in.lean_radius_m : 0.35f) * in.units;
  const float g = in.gait_speed_mps > 0.01f ? in.gait_speed_mps * in.units : 140.0f;

  // Under stick movement the anchor rides with the body, so the offset is zero and no catch-up
  // step starts.
  if (!anchored_ || stick) {
    anchor_x_ = in.object_position.x;
    anchor_z_ = in.object_position.z;
    anchored_ = true;
    stepping_ = false;
  }
  float dx = in.object_position.x - anchor_x_, dz = in.object_position.z - anchor_z_;
  float S = std::sqrt(dx * dx + dz * dz);
  // With the defaults r is 0.35 * 64 = 22.4 units, so a step starts beyond 22.4 and a jump beyond
  // 89.6 just replants the anchor.
  if (S > 4.0f * r) {  // a teleport
    anchor_x_ = in.object_position.x;
    anchor_z_ = in.object_position.z;
    stepping_ = false;
    dx = dz = S = 0.0f;
  }
  if (S > r) stepping_ = true;
  if (stepping_ && S > 0.001f) {
    float step = g * in.dt;
    // The last 15 percent of r is covered at once, which ends the step instead of trailing a
    // moving body.
    if (step >= S - 0.15f * r) {
      stepping_ = false;
      step = S;
    }
    anchor_x_ += dx / S * step;
    anchor_z_ += dz / S * step;
    dx = in.object_position.x - anchor_x_;
    dz = in.object_position.z - anchor_z_;
    S = std::sqrt(dx * dx + dz * dz);
  }

  // Leg direction.
  float twist = 0.0f;
  // Opposed commands cancel out and count as no direction, though they still hold the anchor to
  // the body.
  if (!stick || (c[0] == c[1] && c[13] == c[14])) {
    if (stepping_ && S > 0.001f) {
      const Vec3 d = Rotate(in.torso_inverse, Rotate(in.object_inverse, Vec3{dx, 0, dz}));
      out.direction = std::atan2(d.x, d.z);
    } else {
      out.direction = 999.0f;
    }
    direction_index_ = -1;
  } else {
    const Vec3 v = Rotate(in.torso_inverse, Vec3{static_cast<float>(c[14]) - static_cast<float>(c[13]), 0,
                                                 static_cast<float>(c[0]) - static_cast<float>(c[1])});
    float a = std::atan2(v.x, v.z);
    // Hips take up to 60 degrees of the travel angle, and the clip direction covers the rest. Back
    // plus command 14 with an unturned torso gives 135 degrees: the twist is -45 and the remainder
    // 180, the backward clip.
    twist = std::fabs(a) <= 1.74533f ? a : (a > 0.0f ? a - kPi : a + kPi);
    twist = std::clamp(twist, -1.0471979f, 1.0471979f);
    a -= twist;
    // Directions lie 90 degrees apart, so holding on up to 55 rather than 45 stops flicker at the
    // boundaries.
    const bool keep = direction_index_ >= 0 && std::fabs(Wrap(a - kDirections[direction_index_])) <= 0.959931f;
    if (!keep) {
      int best = 0;
      for (int i = 1; i < 4; ++i)
        if (std::fabs(Wrap(a - kDirections[i])) < std::fabs(Wrap(a - kDirections[best]))) best = i;
      direction_index_ = best;
    }
    out.direction = kDirections[direction_index_];
  }
  SetVrLegDirection(out.direction);

  // Feet offset.
  Vec3 o{anchor_x_ - in.object_position.x, 0, anchor_z_ - in.object_position.z};
  const float ol = Length(o);
  if (ol < 2.5f) {
    o = {};
  } else if (ol > r) {
    o = Scale(o, r / ol);
  }
  out.feet_model = Rotate(in.object_inverse, o);
  out.feet_torso = Rotate(in.torso_inverse, out.feet_model);

  // Root speed.
  const float px = in.object_position.x + 0.7f * out.feet_model.x, pz = in.object_position.z + 0.7f * out.feet_model.z;
  float raw = 0.0f;
  if (speed_valid_ && in.dt > 0.0001f) {
    raw = std::sqrt((px - speed_x_) * (px - speed_x_) + (pz - speed_z_) * (pz - speed_z_)) / in.dt;
    // An implausible jump in position reuses the smoothed speed, so a teleport causes no spike.
    if (raw > 600.0f) raw = leg_speed_;
  }
  // The cap at 1 keeps long frames, above 0.125 seconds, from overshooting.
  leg_speed_ += (raw - leg_speed_) * std::min(1.0f, 8.0f * in.dt);
  speed_x_ = px;
  speed_z_ = pz;
  speed_valid_ = true;

  // Animation rate.
  const bool moving = stick || stepping_;
  out.rate = 1.0f;
  if (moving) {
    const float walk = in.walk_ups > 1.0f ? in.walk_ups : 56.0f;
    const float run = in.run_ups > 1.0f ? in.run_ups : 248.0f;
    // At the default walk pace of 56, a speed of 140 gives 2.5 and is held to 1.3.
    out.rate = std::clamp(leg_speed_ / (c[7] ? run : walk), 0.5f, 1.3f);
  }
  out.speed = leg_speed_;
  SetVrLegAnimRate(out.rate);
  SetVrLegSpeed(leg_speed_);
  if (moving && in.clock - last_log_ >= 5.0) {
    last_log_ = in.clock;
    LogMessage(0, "[F1722] legs: root speed %.0f u/s -> %s pace at rate %.2f", leg_speed_, c[7] ? "run" : "walk",
               out.rate);
  }

  // Hips.
  if (!legs_yaw_valid_) {
    legs_yaw_ = in.torso_yaw;
    legs_yaw_valid_ = true;
    legs_turning_ = false;
  }
  // Moving legs aim at the torso yaw plus the twist and use a 15 degree threshold; standing ones
  // use 40, so small torso turns leave the feet alone.
  if (moving) {
    legs_yaw_ = TurnToward(legs_yaw_, in.torso_yaw + twist, 0.26179948f, 4.712391f, in.dt, &legs_turning_);
  } else {
    legs_yaw_ = TurnToward(legs_yaw_, in.torso_yaw, 0.698132f, 4.1887918f, in.dt, &legs_turning_);
  }
  out.legs_yaw = YawQuat(legs_yaw_);
  return out;
}

}  // namespace drev::vr
