/*
 * Finds the body's nodes in a model by name, picks a standing animation, measures how the hands
 * rest, and supplies the rotation and mapping arithmetic for posing them. ResolveBodyNodes does
 * the lookup and keeps the result in a BodyNodes record, so a further call for the same model
 * returns at once. The geometric routines keep no state; TurnToward leaves its one flag with the
 * caller. Stage space looks along -z and world space along +z, so the mappings flip z before
 * turning by yaw.
 */
#include "vr/body_geometry.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <numbers>

#include "app/base/log.h"

namespace drev::vr {
namespace {

// Indexed by BodyNode, so the order must follow that enum. Letter case is free, as FindModelNode
// ignores it.
constexpr const char* kNodeNames[kBodyNodeCount] = {
    "Left_armu_shoulder_node", "Left_armu_node",  "Left_arml_node",    "Left_arml_hand_node",
    "Right_armu_shoulder_node", "Right_armu_node", "Right_arml_node",  "right_arml_hand_node",
    "Head_node",                "Torso_node",      "Torso_u_node",     "Neck_node",
};

int FindAnimation(const BodyModel& model, const char* name) {
  for (int i = 0; i < model.AnimationCount(); ++i) {
    const char* n = model.AnimationName(i);
    if (n && std::strcmp(n, name) == 0) return i;
  }
  return -1;
}

float Dot4(const Quat& a, const Quat& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

}  // namespace

BodyNodes& SharedBodyNodes() {
  static BodyNodes nodes;
  return nodes;
}

int FindModelNode(const BodyModel& model, const char* name) {
  const size_t length = std::strlen(name);
  for (int i = 0; i < model.NodeCount(); ++i) {
    const char* n = model.NodeName(i);
    if (!n || std::strlen(n) != length) continue;
    bool same = true;
    for (size_t k = 0; k < length && same; ++k)
      same = std::tolower(static_cast<unsigned char>(n[k])) == std::tolower(static_cast<unsigned char>(name[k]));
    if (same) return i;
  }
  return -1;
}

float AnimationNeckHeight(const BodyModel& model, int animation, int neck) {
  std::vector<BodyModel::NodePose> pose;
  if (!model.SamplePose(animation, &pose) || neck < 0 || neck >= static_cast<int>(pose.size())) return -1.0f;
  return pose[neck].position.y;
}

void ResolveBodyNodes(const BodyModel& model, BodyNodes* nodes) {
  // A model with missing nodes is remembered too, so its search and log line are not repeated. A
  // null identity never counts as known.
  if (nodes->model && nodes->model == model.Identity()) return;
  *nodes = BodyNodes{};
  nodes->model = model.Identity();
  bool all = true;
  for (int i = 0; i < kBodyNodeCount; ++i) {
    nodes->node[i] = FindModelNode(model, kNodeNames[i]);
    all = all && nodes->node[i] >= 0;
  }
  nodes->resolved = all;
  if (all) {
    int stance = FindAnimation(model, "LSt");
    if (stance < 0) stance = FindAnimation(model, "1StGd");
    if (stance >= 0) {
      // A failed sample gives -1, which the test for a positive height rejects. With the standing
      // neck at 50 units, animation 0 must have it below 33 for the stance to be kept.
      const float standing = AnimationNeckHeight(model, stance, nodes->node[kNeck]);
      const float first = AnimationNeckHeight(model, 0, nodes->node[kNeck]);
      // Only worth using when animation 0 is a low pose.
      if (standing > 0.0f && first < 0.66f * standing) nodes->stance = stance;
    }
    int base = FindAnimation(model, "base");
    if (base < 0) base = 0;
    std::vector<BodyModel::NodePose> pose;
    const int l = nodes->node[kLeftHand], r = nodes->node[kRightHand];
    if (model.SamplePose(base, &pose) && l < static_cast<int>(pose.size()) && r < static_cast<int>(pose.size())) {
      const Quat& right = pose[r].rotation;
      // Negating y and z mirrors the right hand's rotation across the plane x = 0. hand_rest is
      // what separates that mirror image from the left hand: mirrored times hand_rest gives the
      // left rotation.
      const Quat mirrored{right.x, -right.y, -right.z, right.w};
      nodes->hand_rest = Mul(Conjugate(mirrored), pose[l].rotation);
    }
  }
  LogMessage(0, "F545 VR body nodes %s (L %d/%d/%d R %d/%d/%d head %d)", all ? "resolved" : "MISSING",
             nodes->node[kLeftUpperArm], nodes->node[kLeftForearm], nodes->node[kLeftHand], nodes->node[kRightUpperArm],
             nodes->node[kRightForearm], nodes->node[kRightHand], nodes->node[kHead]);
}

// One stage metre is 64 world units at scale 1. With yaw 0, a hand 0.5 m ahead of the head then
// gets dz = 32 and lands 32 units along +z from the camera. Height counts from reference_height,
// not from the head; world_scale must not be 0.
void StageToWorldPose(const StagePoseInput& in, Vec3* out_position, Quat* out_rotation) {
  const float m = 64.0f / in.world_scale;
  const float dz = -(in.position.z - in.head.z) * m;
  const float dx = (in.position.x - in.head.x) * m;
  const float dy = (in.position.y - in.reference_height) * m;
  const float s = std::sin(in.yaw), c = std::cos(in.yaw);
  *out_position = {s * dz + c * dx + in.camera.x, dy + in.camera.y, c * dz - s * dx + in.camera.z};
  // Flipping the z axis negates x and y of a quaternion, which keeps the rotation in step with the
  // flipped position.
  const Quat& q = in.rotation;
  *out_rotation = Mul(YawQuat(in.yaw), Quat{-q.x, -q.y, q.z, q.w});
}

Vec3 RotateByYaw(const Vec3& v, float yaw) {
  const float z = -v.z;
  const float s = std::sin(yaw), c = std::cos(yaw);
  return {s * z + c * v.x, v.y, c * z - s * v.x};
}

Quat RotationBetween(const Vec3& a_in, const Vec3& b_in) {
  if (Length(a_in) < 1e-6f || Length(b_in) < 1e-6f) return {};
  const Vec3 a = Normalize(a_in), b = Normalize(b_in);
  const float c = Dot(a, b);
  // For opposite vectors the formula below shrinks to a zero quaternion, so a half turn about an
  // axis at right angles to a is built directly.
  if (c < -0.999999f) {
    const float r = std::sqrt(a.x * a.x + a.y * a.y);
    if (r < 1e-6f) return {1, 0, 0, 0};
    return {-a.y / r, a.x / r, 0, 0};
  }
  const Vec3 x = Cross(a, b);
  // Cross product and 1 + cosine form the half-angle quaternion up to its length: from x to y they
  // give (0, 0, 1, 1), normalised a quarter turn about z.
  return NormalizeQuat({x.x, x.y, x.z, 1.0f + c});
}

Quat AimBoneAt(const Quat& q, const Vec3& from, const Vec3& to, float w, float yaw, float pitch, const Vec3* axis_in) {
  if (w <= 0.0f || Length(Sub(to, from)) < 0.01f) return q;
  const bool default_axis = !axis_in || (axis_in->x == 0.0f && axis_in->y == 0.0f && axis_in->z == 1.0f);
  Vec3 axis{0, 0, 1};
  if (!default_axis) {
    if (Length(*axis_in) < 1e-6f) return q;
    axis = Normalize(*axis_in);
  }
  const Vec3 c = Rotate(q, axis);
  const Vec3 d = Normalize(Sub(to, from));
  const float k = Dot(c, d);
  Quat swing;
  if (k < -0.99999f) {
    Vec3 p;
    if (default_axis) {
      p = Normalize(Rotate(q, {0, 1, 0}), 1e-6f, {1, 0, 0});
    } else {
      // A custom axis need not be at right angles to the bone's y axis, so the part along c is
      // removed; if almost nothing is left, the bone's x axis is tried.
      auto perpendicular = [&](const Vec3& v) { return Sub(v, Scale(c, Dot(v, c))); };
      p = perpendicular(Rotate(q, {0, 1, 0}));
      if (Length(p) < 1e-6f) p = perpendicular(Rotate(q, {1, 0, 0}));
      p = Length(p) < 1e-6f ? Vec3{1, 0, 0} : Normalize(p);
    }
    swing = {p.x, p.y, p.z, 0.0f};
  } else {
    const Vec3 x = Cross(c, d);
    swing = NormalizeQuat({x.x, x.y, x.z, 1.0f + k});
  }
  Quat t = Mul(swing, q);
  const float n = std::sqrt(Dot4(t, t));
  if (n < 1e-8f) return q;
  t = {t.x / n, t.y / n, t.z / n, t.w / n};
  // Multiplying on the right applies the extra turns in the aimed bone's own frame.
  if (yaw != 0.0f || pitch != 0.0f) t = NormalizeQuat(Mul(Mul(t, YawQuat(yaw)), PitchQuat(pitch)), 1e-8f, t);
  if (w >= 1.0f) return t;
  // t and -t are the same rotation; matching signs makes the blend take the shorter way.
  if (Dot4(q, t) < 0.0f) t = {-t.x, -t.y, -t.z, -t.w};
  return NormalizeQuat({q.x + (t.x - q.x) * w, q.y + (t.y - q.y) * w, q.z + (t.z - q.z) * w, q.w + (t.w - q.w) * w},
                       1e-8f, q);
}

float TurnToward(float current, float target, float band, float rate, float dt, bool* turning) {
  constexpr float kPi = std::numbers::pi_v<float>;
  // Wrapping makes the turn from 3.0 to -3.0 rad a step of about +0.283 instead of -6. The band
  // only decides when a turn starts; once started, it runs until the target is reached.
  float diff = std::remainder(target - current, 2.0f * kPi);
  if (diff <= -kPi) diff += 2.0f * kPi;
  if (!*turning && std::fabs(diff) <= band) return current;
  *turning = true;
  const float step = rate * dt;
  if (step >= std::fabs(diff) || std::fabs(diff) < 0.05f) {
    *turning = false;
    return target;
  }
  return current + (diff > 0 ? step : -step);
}

// Elements of out are written while a and b are still being read, which is why they must not
// overlap.
void Mat4Multiply(float out[16], const float a[16], const float b[16]) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += b[4 * i + k] * a[4 * k + j];
      out[4 * i + j] = sum;
    }
}

}  // namespace drev::vr
