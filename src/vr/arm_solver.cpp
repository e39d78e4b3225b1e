/*
 * Poses an arm so that its hand reaches for a target. SolveArmToPose gathers the arm's joints from
 * a node array, runs SolveTwoBoneArm and appends the result to a body pose. SolveTwoBoneArm scales
 * the target to the model's arm, shifts the upper joint, chooses a pole direction for the elbow,
 * lets SolveTwoBoneElbow place elbow and hand, and turns the bones by the swing from their old
 * direction to the new one. Failure is reported as 0 records.
 */
#include "vr/arm_solver.h"

#include <algorithm>
#include <cmath>

#include "vr/body_pose.h"

namespace drev::vr {
namespace {

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool Finite(const Quat& q) { return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w); }

// q and -q are the same rotation, but TwistAngle would read w = -1 as a full turn instead of 0;
// keeping w at or above 0 holds the angle within half a turn either way.
Quat NegateIfBehind(Quat q) {
  if (q.w < 0.0f) q = {-q.x, -q.y, -q.z, -q.w};
  return q;
}

// The angle of a rotation about a unit axis (its twist part).
float TwistAngle(const Quat& q, const Vec3& axis) {
  return 2.0f * std::atan2(q.x * axis.x + q.y * axis.y + q.z * axis.z, q.w);
}

bool NearUnit(const Vec3& v) { return std::fabs(Length(v) - 1.0f) <= 0.001f; }

}  // namespace

// A basis within 0.001 of orthonormal passes unchanged. Otherwise forward keeps its direction, up
// is made perpendicular to it, and right is rebuilt from both, flipped if needed to stay on the
// side of the old right.
ArmBasis ArmBasis::Orthonormalise() const {
  if (NearUnit(up) && NearUnit(forward) && NearUnit(right) && std::fabs(Dot(up, forward)) <= 0.001f &&
      std::fabs(Dot(up, right)) <= 0.001f && std::fabs(Dot(forward, right)) <= 0.001f)
    return *this;
  ArmBasis b;
  if (Length(forward) < 1e-6f) {
    b.up = {0, 0, 1};
    b.forward = {1, 0, 0};
    b.right = {0, -1, 0};
    return b;
  }
  b.forward = Normalize(forward);
  auto perpendicular = [&](const Vec3& v) { return Sub(v, Scale(b.forward, Dot(v, b.forward))); };
  Vec3 u = perpendicular(up);
  // Here up was parallel to forward: try z, then -y in case forward itself runs along z.
  if (Dot(u, u) <= 1e-12f) u = perpendicular({0, 0, 1});
  if (Dot(u, u) <= 1e-12f) u = perpendicular({0, -1, 0});
  b.up = Normalize(u);
  b.right = Cross(b.forward, b.up);
  if (Dot(b.right, right) < 0.0f) b.right = Scale(b.right, -1.0f);
  return b;
}

// n must have unit length. When v is nearly parallel to n the result is false and *out is left
// alone; the negated comparison also rejects NaN.
bool PerpendicularPart(const Vec3& v, const Vec3& n, Vec3* out) {
  const Vec3 p = Sub(v, Scale(n, Dot(v, n)));
  const float l = Length(p);
  if (!(l >= 1e-4f)) return false;
  *out = Scale(p, 1.0f / l);
  return true;
}

Quat AxisAngleQuat(const Vec3& axis, float angle) {
  const float l = Length(axis);
  if (!(l >= 1e-6f)) return {};
  const float s = std::sin(angle * 0.5f) / l;
  return {axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f)};
}

Quat SwingBetween(const Vec3& from_in, const Vec3& to_in, const ArmBasis& basis) {
  if (Length(from_in) < 1e-6f || Length(to_in) < 1e-6f) return {};
  const Vec3 from = Normalize(from_in), to = Normalize(to_in);
  const float c = Dot(from, to);
  // Cross product and 1 + cosine, normalised, give the shortest rotation without trigonometry: x
  // to y gives (0, 0, 1, 1) before scaling, a quarter turn about z.
  if (c > -0.999999f) return NormalizeQuat(Quat{Cross(from, to).x, Cross(from, to).y, Cross(from, to).z, 1.0f + c});
  const float du = std::fabs(Dot(basis.up, from)), df = std::fabs(Dot(basis.forward, from)),
              dr = std::fabs(Dot(basis.right, from));
  // Opposite directions have no cross product to turn about, so the axis is built from the basis
  // vector least aligned with from; w = 0 is a half turn.
  const Vec3& pick = (du > dr && df > dr) ? basis.right : (du > df ? basis.forward : basis.up);
  const Vec3 axis = Normalize(Cross(from, pick));
  return {axis.x, axis.y, axis.z, 0.0f};
}

void SolveTwoBoneElbow(const Vec3& root, const Vec3& target, float a, float b, const Vec3& pole,
                       const ArmBasis& basis, Vec3* elbow, Vec3* hand) {
  const Vec3 to = Sub(target, root);
  const float l = Length(to);
  // Keeps the distance between a fully folded and a fully stretched arm so that a triangle exists;
  // hand can therefore end up short of or beyond target.
  const float shortest = std::fabs(a - b) + 0.0001f;
  const float distance = l < shortest ? shortest : std::min(l, a + b - 0.0001f);
  const Vec3 n = l > 0.0001f ? Scale(to, 1.0f / l) : basis.forward;
  *hand = Add(root, Scale(n, distance));
  // Law of cosines for the angle at root: with a, b and distance all 0.3 the cosine is 0.5, so the
  // elbow sits 0.15 along the line and 0.26 out along bend.
  const float cosine = std::clamp((distance * distance + a * a - b * b) / (2.0f * a * distance), -1.0f, 1.0f);
  const float sine = std::sqrt(std::max(0.0f, 1.0f - cosine * cosine));
  Vec3 bend;
  if (!PerpendicularPart(pole, n, &bend)) {
    const Vec3 down = Scale(basis.up, -1.0f);
    const Vec3 p = Sub(down, Scale(n, Dot(down, n)));
    if (Length(p) > 1e-4f) {
      bend = Normalize(p);
    } else {
      const Vec3 r = Sub(basis.right, Scale(n, Dot(basis.right, n)));
      bend = Length(r) > 1e-4f ? Normalize(r) : basis.right;
    }
  }
  *elbow = Add(Add(root, Scale(n, a * cosine)), Scale(bend, a * sine));
}

// Returns the number of records written, or 0 on refusal; out may already be partly filled then,
// so it must be ignored.
int SolveTwoBoneArm(const ArmChain& chain, const Vec3& target_in, const Quat& target_rotation, float side,
                    const ArmSolverConfig& config, const ArmBasis& basis_in, ArmRecord* out, int capacity) {
  if (!out || capacity < 3) return 0;
  if (!Finite(target_in) || !Finite(target_rotation) || !std::isfinite(side) || !std::isfinite(config.armLength))
    return 0;
  for (const auto& j : chain.joints)
    if (!Finite(j.position) || !Finite(j.rotation)) return 0;
  const ArmBasis basis = basis_in.Orthonormalise();
  const Vec3 upper = chain.joints[kArmUpper].position;
  const Vec3 fore = chain.joints[kArmForearm].position;
  const Vec3 hand_rest = chain.joints[kArmHand].position;
  const float a = Length(Sub(fore, upper)), b = Length(Sub(hand_rest, fore));
  if (!(a >= 0.01f) || !(b >= 0.01f)) return 0;

  const float L = a + b;
  Vec3 t = target_in;
  // Converts from the configured arm length to the model's: with armLength 0.7 and L 0.56, a
  // target 0.5 away moves to 0.4.
  if (config.armLength > 0.01f) t = Add(upper, Scale(Sub(t, upper), L / config.armLength));
  if (!(Length(Sub(t, upper)) <= config.reachLimit * L)) return 0;

  int count = 0;
  // Shoulder lift toward far targets.
  const float I = Length(Sub(t, upper));
  // Zero up to half of L and full at 1.35 L. For L = 0.6 and a target 0.6 away k is 0.59, which
  // moves the upper joint about 0.028 toward the target.
  const float k = std::clamp((I - 0.5f * L) / (0.85f * L), 0.0f, 1.0f);
  Vec3 s = upper;
  if (I > 0.001f) s = Add(upper, Scale(Sub(t, upper), 0.08f * L * k / I));
  if (chain.hasShoulder && I > 0.001f) {
    if (capacity < 4) return 0;
    const Vec3 shoulder = chain.joints[kArmShoulder].position;
    out[count++] = {kArmShoulder, shoulder,
                    Mul(SwingBetween(Sub(upper, shoulder), Sub(s, shoulder), basis), chain.joints[kArmShoulder].rotation)};
  }

  // Minimum reach.
  Vec3 reach = Sub(t, s);
  float D = Length(reach);
  if (D > 1e-4f && D < config.minReach * L) {
    t = Add(s, Scale(reach, config.minReach * L / D));
    reach = Sub(t, s);
    D = Length(reach);
  }

  Vec3 pole = Scale(basis.up, -1.0f);
  if (D > 1e-4f) {
    const Vec3 d = Scale(reach, 1.0f / D);
    if (!PerpendicularPart(Scale(basis.up, -1.0f), d, &pole) &&
        !PerpendicularPart(Scale(basis.forward, -1.0f), d, &pole))
      pole = Scale(basis.right, -side);
    // Wrist roll about the reach direction, less a 25-degree dead band.
    const Quat r = NegateIfBehind(Mul(target_rotation, Conjugate(chain.joints[kArmHand].rotation)));
    float roll = TwistAngle(r, d);
    const float band = 0.4363325f;
    // Subtracting the band rather than just testing it lets roll start from 0 at the edge: 0.6 rad
    // becomes 0.16, and 0.3 becomes 0.
    roll = roll > band ? roll - band : (roll < -band ? roll + band : 0.0f);
    // A mirrored basis turns the other way, so the bias changes sign with it.
    const float sign = Dot(Cross(basis.right, basis.up), basis.forward) >= 0.0f ? 1.0f : -1.0f;
    const float bias = side * config.elbowBias * sign;
    const float rolled = std::clamp(roll * config.elbowRollGain, -1.74533f, 1.74533f) + bias;
    const Vec3 p1 = Rotate(AxisAngleQuat(d, rolled), pole);
    const Vec3 p0 = Rotate(AxisAngleQuat(d, bias), pole);
    // Wrist roll fades in with reach: no effect up to 0.25 L, full from 0.6 L. A hand close to the
    // upper joint thus does not swing the elbow.
    const float h = std::clamp((D - 0.25f * L) / (0.35f * L), 0.0f, 1.0f);
    pole = Add(p0, Scale(Sub(p1, p0), h));
  }

  Vec3 elbow, hand;
  SolveTwoBoneElbow(s, t, a, b, pole, basis, &elbow, &hand);

  const Quat upper_rotation =
      Mul(SwingBetween(Sub(fore, upper), Sub(elbow, s), basis), chain.joints[kArmUpper].rotation);
  const Quat fore_swing = SwingBetween(Sub(hand_rest, fore), Sub(hand, elbow), basis);
  Quat fore_rotation = Mul(fore_swing, chain.joints[kArmForearm].rotation);
  if (config.forearmTwist > 0.001f) {
    const Vec3 axis = Sub(hand, elbow);
    if (Length(axis) > 1e-4f) {
      const Vec3 f = Normalize(axis);
      // The twist left between the target rotation and the hand as the forearm swing carries it;
      // forearmTwist is the share given to the forearm, so 0.5 turns 60 degrees into 30.
      const Quat u =
          NegateIfBehind(Mul(target_rotation, Conjugate(Mul(fore_swing, chain.joints[kArmHand].rotation))));
      fore_rotation = Mul(AxisAngleQuat(f, TwistAngle(u, f) * config.forearmTwist), fore_rotation);
    }
  }

  out[count++] = {kArmUpper, s, upper_rotation};
  out[count++] = {kArmForearm, elbow, fore_rotation};
  out[count++] = {kArmHand, hand, target_rotation};
  for (int i = 0; i < count; ++i)
    if (!Finite(out[i].position) || !Finite(out[i].rotation)) return 0;
  return count;
}

int SolveArmToPose(const drev::compat::NodeTransform* nodes, int node_count, const int32_t chain_nodes[4],
                   const Vec3& target, float arm_length, const Quat& target_rotation, float side,
                   float elbow_roll_gain, float forearm_twist, VrBodyPose* pose) {
  if (!nodes || !pose) return 0;
  for (int j = kArmUpper; j <= kArmHand; ++j)
    if (chain_nodes[j] < 0 || chain_nodes[j] >= node_count) return 0;
  if (chain_nodes[kArmShoulder] < -1 || chain_nodes[kArmShoulder] >= node_count) return 0;
  ArmChain chain;
  chain.hasShoulder = chain_nodes[kArmShoulder] >= 0;
  for (int j = 0; j < 4; ++j)
    if (chain_nodes[j] >= 0) chain.joints[j] = nodes[chain_nodes[j]];
  // reachLimit, minReach and elbowBias keep the defaults of ArmSolverConfig.
  ArmSolverConfig config;
  config.armLength = arm_length;
  config.elbowRollGain = elbow_roll_gain;
  config.forearmTwist = forearm_twist;
  ArmRecord records[4];
  const int n = SolveTwoBoneArm(chain, target, target_rotation, side, config, ArmBasis::Default(), records, 4);
  // Room for all n records is checked before the first Append, so an arm that does not fit adds
  // nothing to the pose.
  if (n == 0 || pose->overrideCount < 0 || pose->overrideCount > VrBodyPose::kMaxOverrides - n) return 0;
  for (int i = 0; i < n; ++i) pose->Append(chain_nodes[records[i].joint], records[i].position, records[i].rotation);
  return n;
}

}  // namespace drev::vr
