/*
 * Computes vehicle speed, steering and touch results from the arguments alone; the only state
 * carried between ticks is what the caller keeps, the speed and a VehicleSteerState. Speed moves
 * toward a target at tuned rates times dt. Steering moves an angle, then turns it into a heading
 * change through a curve. A touch result is filled in stages, and an early return leaves the later
 * fields at their defaults.
 */
#include "drev/client/vehicle_motion.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDeg = kPi / 180.0f;

// A top speed of 600 over 3 s gives 200 per second; a time of 0 acts like one second.
float Rate(float top, float time) { return time > 0 ? top / time : top; }

// Toward zero by step without crossing it.
float TowardZero(float v, float step) { return v > 0 ? std::max(0.0f, v - step) : std::min(0.0f, v + step); }

}  // namespace

float UpdateVehicleSpeed(float speed, VehicleDrive drive, float dt, const VehicleTuning& t, float amount) {
  const float top = t.TopSpeed();
  if (dt <= 0 || top <= 0) return speed;
  const float a = std::clamp(amount, 0.0f, 1.0f);
  const float coast = Rate(top, t.CoastTime());
  const float accel = Rate(top, t.AccelerationTime());
  switch (drive) {
    case VehicleDrive::Coast:
      return TowardZero(speed, coast * dt);
    // Half throttle at a top speed of 600 aims for 300 at half the acceleration. A vehicle already
    // faster coasts down to that target and not below it.
    case VehicleDrive::Accelerate: {
      const float target = top * a;
      if (speed < target) return std::min(target, speed + accel * a * dt);
      return std::max(target, speed - coast * dt);
    }
    case VehicleDrive::Brake:
      return TowardZero(speed, Rate(top, t.BrakeTime()) * a * dt);
    case VehicleDrive::Reverse: {
      // Reverse is limited to a fifth of top speed, -120 for 600, and the same fifth scales the
      // acceleration, even while still rolling forward.
      const float target = -0.2f * top * a;
      if (speed > target) return std::max(target, speed - accel * 0.2f * a * dt);
      return std::min(target, speed + coast * dt);
    }
  }
  return speed;
}

float UpdateVehicleSteering(VehicleSteerState& s, int32_t input, bool nearlyStopped, float dt, const VehicleTuning& t) {
  if (dt <= 0) return 0;
  const float c = dt * t.SteerSpeed();
  const float dead = t.SteerDeadZone(), maxSteer = t.MaxSteer();
  float wanted = 0;
  if (input > 0) {
    wanted = c;
  } else if (input < 0) {
    wanted = -c;
  } else if (s.lock < 0) {
    wanted = c;
  } else if (s.lock > 0) {
    wanted = -c;
  } else if (s.angle > 0) {
    wanted = -c;
  } else if (s.angle < -dead) {
    wanted = c;
  }
  if (wanted != 0) {
    // Last tick's turn rate sets the step when it is larger than c, so a sharp turn also moves the
    // angle faster.
    const float step = std::max(s.turnRate, c);
    s.angle += wanted > 0 ? step : -step;
  }
  // A lock caps the angle on its own side and ends once the angle is back inside the dead zone.
  if (s.lock < 0) {
    s.angle = std::max(s.angle, -maxSteer);
    if (s.angle > -dead) s.lock = 0;
  } else if (s.lock > 0) {
    s.angle = std::min(s.angle, maxSteer);
    if (s.angle < dead) s.lock = 0;
  } else if (s.angle > dead) {
    s.lock = 1;
  } else if (s.angle < -dead) {
    s.lock = -1;
  }
  if (wanted == 0 && s.lock == 0) {
    s.direction = 0;
    s.turning = false;
    return 0;
  }
  s.turning = true;
  // While locked, the lock decides the side, so steering the other way keeps turning the old way
  // until the lock ends.
  s.direction = s.lock != 0 ? s.lock : (wanted > 0 ? 1 : -1);
  const float g = maxSteer > 0 ? std::fabs(s.angle) / maxSteer : 0;
  float curve = 0;
  if (g >= 1) {
    curve = 1;
  } else if (g >= 0.5f) {
    curve = g;
  } else if (g > 0) {
    // Eases in from 0 and meets the linear part at one half: g = 0.25 gives about 0.15, and g near
    // 0.5 gives about 0.5.
    curve = (1 - std::sin(g * kPi + kPi / 2)) / 2;
  }
  s.turnRate = dt * t.TurnRate() * curve;
  return nearlyStopped ? 0 : s.direction * s.turnRate;
}

VehicleImpact ComputeVehicleImpact(const VehicleImpactInput& in) {
  VehicleImpact out;
  // For a unit normal, 0.76 skips surfaces facing within about 40 degrees of straight up, such as
  // the ground.
  if (in.touchedIsPlayer || !in.touchedSolid || in.normal.y > 0.76f) return out;
  out.none = false;
  const float s = std::clamp(in.speedFraction, 0.0f, 1.0f);
  const bool character = in.touchedHitBox && !in.touchedIsWorld;
  if (character && s > 0.1f) {
    // Half speed does 50.5 damage; it counts as heavy from just under three quarters of top speed.
    // Damage stands even if the touch is not a hard impact.
    out.damage = s * 99 + 1;
    out.damageHeavy = out.damage > 75;
  }
  const KRVector side{std::cos(in.heading), 0, -std::sin(in.heading)};
  const float a = in.normal.x * side.x + in.normal.y * side.y + in.normal.z * side.z;
  // a is 0 when the normal lies along the heading, giving 90 degrees for a head-on hit, and ±1 for
  // a sideways one, giving 0.
  const float d = a > 0 ? (1 - a) * kPi / 2 : (a + 1) * -kPi / 2;
  out.impactAngle = std::fabs(d);
  out.clampedAngle = std::clamp(d, -10 * kDeg, 10 * kDeg);
  // The faster the ride, the shallower the angle that counts as hard: over 20 degrees at full
  // speed, 55 at half.
  if (!(std::fabs(d) > (1 - s) * 70 * kDeg + 20 * kDeg)) return out;
  out.impact = true;
  if (!in.touchedHitBox) out.effect = s < 0.4f ? "VehicleSlow" : s < 0.7f ? "VehicleMedium" : "VehicleFast";
  // At 60 degrees the deflection is 30 and a third of the speed remains; head-on it is 45 and
  // nothing remains.
  out.deflection = std::clamp(std::copysign(std::fabs(d) / (kPi / 2) * 45 * kDeg, d), -45 * kDeg, 45 * kDeg);
  out.speedFactor = 1 - std::fabs(d) / (kPi / 2);
  if (in.touchedHitBox) {
    out.impactClass = 4;
  } else if (s > 0.1f && s < 0.4f) {
    out.impactClass = 1;
  } else if (s >= 0.7f) {
    out.impactClass = 3;
  } else {
    out.impactClass = 2;
  }
  return out;
}
