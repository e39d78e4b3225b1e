// CMoveMgr's VR vehicle rig: the view model fitted once a ride onto the handlebar of the
// character's vehicle prop (offset and uniform scale), the seat's eye offset and the prop's
// hand triangles the view model hides, and each tick the tracked hands taking and leaving
// the bar, the model's wrists following a hand off the bar, and steering by a head lean.
#include <algorithm>
#include <cmath>

#include "drev/client/client_interface.h"
#include "engine_services.h"
#include "drev/client/move_mgr.h"
#include "drev/client/vehicle_services.h"

using drev::compat::GameLog;

namespace {

// The limit is the size of the node array on the stack in PlaceVehicleRig, and the scan in
// FindPropBarNode stops at the same number, so the two must change together.
constexpr int kMaxPropNodes = 128;
// Taking the bar needs a closer hand than keeping it, so a hand hovering near 10 units does not
// flicker on and off. Within 4 units the hand is near enough to refine the captured wrist offset.
constexpr float kTakeDistance = 10, kKeepDistance = 18, kCaptureDistance = 4;
constexpr float kTriggerHeld = 0.15f;
// A lean of 9 units steers at (9 - 3) / 12 = half of the maximum, and full steering is reached at
// 15.
constexpr float kLeanDeadZone = 3, kLeanRange = 12;
constexpr float kVrSteerRate = 2.5f;  // radians a second

KRVector Add(const KRVector& a, const KRVector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
KRVector Sub(const KRVector& a, const KRVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
KRVector Scale(const KRVector& v, float s) { return {v.x * s, v.y * s, v.z * s}; }
float Dot(const KRVector& a, const KRVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(const KRVector& v) { return std::sqrt(Dot(v, v)); }
bool Finite(const KRVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// This equals the inverse only for a unit quaternion, which Rotate and the rig transforms rely on.
KRRotation Conjugate(const KRRotation& q) { return {-q.x, -q.y, -q.z, q.w}; }
KRRotation Multiply(const KRRotation& a, const KRRotation& b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
KRVector Rotate(const KRRotation& q, const KRVector& v) {
  const KRRotation p = Multiply(Multiply(q, KRRotation{v.x, v.y, v.z, 0}), Conjugate(q));
  return {p.x, p.y, p.z};
}
// A quaternion of almost no length has no direction to keep, so it becomes a default KRRotation
// instead of a division by zero.
KRRotation Normalised(const KRRotation& q) {
  const float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  return l > 1e-8f ? KRRotation{q.x / l, q.y / l, q.z / l, q.w / l} : KRRotation{};
}
// From a toward b by t, along the shorter way, normalised.
KRRotation Blend(const KRRotation& a, KRRotation b, float t) {
  // q and -q are the same rotation. A negative dot product means b is the far one of the pair, and
  // without the flip the blend would turn the long way round.
  if (a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w < 0) b = {-b.x, -b.y, -b.z, -b.w};
  return Normalised({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t});
}

// A pure rotation matrix (rows r0 r1 r2) as a quaternion.
KRRotation FromMatrix(const float r[9]) {
  KRRotation q;
  // Each branch divides by four times the largest usable component, which keeps the divisor away
  // from zero. The identity has trace 3, so s = 4 and w = 1; a half turn about x has trace -1 and
  // takes the next branch, with s = 4 and x = 1.
  const float trace = r[0] + r[4] + r[8];
  if (trace > 0) {
    const float s = std::sqrt(trace + 1) * 2;
    q = {(r[7] - r[5]) / s, (r[2] - r[6]) / s, (r[3] - r[1]) / s, s / 4};
  } else if (r[0] > r[4] && r[0] > r[8]) {
    const float s = std::sqrt(1 + r[0] - r[4] - r[8]) * 2;
    q = {s / 4, (r[1] + r[3]) / s, (r[2] + r[6]) / s, (r[7] - r[5]) / s};
  } else if (r[4] > r[8]) {
    const float s = std::sqrt(1 + r[4] - r[0] - r[8]) * 2;
    q = {(r[1] + r[3]) / s, s / 4, (r[5] + r[7]) / s, (r[2] - r[6]) / s};
  } else {
    const float s = std::sqrt(1 + r[8] - r[0] - r[4]) * 2;
    q = {(r[2] + r[6]) / s, (r[5] + r[7]) / s, s / 4, (r[3] - r[1]) / s};
  }
  return Normalised(q);
}
void ToMatrix(const KRRotation& q, float o[9]) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  o[0] = 1 - 2 * (y * y + z * z), o[1] = 2 * (x * y - w * z), o[2] = 2 * (x * z + w * y);
  o[3] = 2 * (x * y + w * z), o[4] = 1 - 2 * (x * x + z * z), o[5] = 2 * (y * z - w * x);
  o[6] = 2 * (x * z - w * y), o[7] = 2 * (y * z + w * x), o[8] = 1 - 2 * (x * x + y * y);
}

}  // namespace

// ---- Rig helpers ----

float DistanceToBox(const KRVector& p, const KRVector& minimum, const KRVector& maximum) {
  // Each axis gives how far the point lies outside the box, or zero within it, so a point inside
  // has distance 0. With x limits 0 and 10, a point at 13 gives max(-13, 0, 3) = 3.
  const KRVector d{std::max({minimum.x - p.x, 0.0f, p.x - maximum.x}), std::max({minimum.y - p.y, 0.0f, p.y - maximum.y}),
                   std::max({minimum.z - p.z, 0.0f, p.z - maximum.z})};
  return Length(d);
}

KRVector RigTransform::ToLocal(const KRVector& p) const { return Rotate(Conjugate(rotation), Sub(p, position)); }
KRVector RigTransform::ToWorld(const KRVector& p) const { return Add(Rotate(rotation, p), position); }

// Solves for the scale that makes the grips as far apart as the bar is long, then for the offset
// that puts their midpoint on the bar's midpoint. A bar 30 long and grips 2 apart give scale 15.
// No rotation is fitted, and both outputs stay untouched on failure.
bool FitGripsToBar(const RigTransform& transform, const RigBarNode& bar, const KRVector& a, const KRVector& b,
                   float* scale, KRVector* offset) {
  if (!bar.valid || !Finite(a) || !Finite(b)) return false;
  const KRVector p1 = transform.ToWorld(bar.end1), p2 = transform.ToWorld(bar.end2);
  const float o = Length(Sub(p2, p1)), r = Length(Sub(b, a));
  // Written as negated comparisons so that a NaN length is refused along with one that is too
  // short.
  if (!(o > 1) || !(r > 0.05f)) return false;
  *scale = o / r;
  *offset = Sub(Scale(Add(p1, p2), 0.5f), Scale(Add(a, b), *scale / 2));
  return true;
}

// A candidate must span both hands along x with 4 units of slack, and the smallest summed distance
// to the two hands wins; on a tie the earlier node stays. With hands at x -12 and 12, a node from
// -9 to 9 qualifies and one from -7 to 9 does not. Returns -1 when none qualifies.
int FindPropBarNode(const RigBarNode* nodes, int count, const KRVector& left, const KRVector& right) {
  int best = -1;
  float bestDistance = 0;
  for (int i = 0; i < count && i < kMaxPropNodes; ++i) {
    const RigBarNode& n = nodes[i];
    if (!n.valid || !(n.minimum.x <= left.x + 4) || !(n.maximum.x >= right.x - 4)) continue;
    const float d = DistanceToBox(right, n.minimum, n.maximum) + DistanceToBox(left, n.minimum, n.maximum);
    if (best < 0 || d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

// The matrix is row-major with its translation in elements 3, 7 and 11. Column lengths carry the
// scale, so they are divided out before the rotation blend and multiplied back after it; blending
// the scaled matrix directly would spoil the quaternion.
void BlendWristNode(float* m, const KRVector& position, const KRRotation& rotation, float weight) {
  const float w = std::clamp(weight, 0.0f, 1.0f);
  float lengths[3];
  float r[9];
  for (int col = 0; col < 3; ++col) {
    const KRVector axis{m[col], m[4 + col], m[8 + col]};
    lengths[col] = Length(axis);
    const float inv = lengths[col] > 1e-8f ? 1 / lengths[col] : 0;
    r[col] = axis.x * inv, r[3 + col] = axis.y * inv, r[6 + col] = axis.z * inv;
  }
  const KRRotation blended = Blend(FromMatrix(r), rotation, w);
  ToMatrix(blended, r);
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) m[row * 4 + col] = r[row * 3 + col] * lengths[col];
  m[3] += (position.x - m[3]) * w;
  m[7] += (position.y - m[7]) * w;
  m[11] += (position.z - m[11]) * w;
}

// ---- The rig of one ride ----

void CMoveMgr::ResetRig() {
  rigAttach_ = KRVector{};
  rigScale_ = 1;
  rigPlaced_ = rigReady_ = rigFailed_ = false;
  handOnBar_[0] = handOnBar_[1] = false;
  vrSteerOverride_ = false;
  vrSteerAngle_ = 0;
  smoothedLean_ = 0;
  // The callback holds a pointer to this object, so it is detached while the prop's handle is
  // still known.
  if (prop_ && client_) client_->SetNodeControl(prop_, nullptr, nullptr);
  prop_ = 0;
  frontWheelNode_ = rearWheelNode_ = 0;
  wheelPhase_ = 0;
  VehicleServices& vs = VehicleServices::Get();
  vs.SetVehicleSeatOffset(nullptr);
  vs.SetVehicleHandsModel(0, nullptr);
  vs.SetVehicleGripPoint(0, nullptr, false);
  vs.SetVehicleGripPoint(1, nullptr, false);
  vs.SetVehicleLean(0);
}

// UpdateVehicleModel calls this each tick. After a fit or a failed fit it returns at once, until
// ResetRig clears both flags for another ride.
void CMoveMgr::PlaceVehicleRig(ObjectHandle player) {
  if (rigPlaced_ || rigFailed_ || !player || !vehicleModel_ || !client_) return;
  VehicleServices& vs = VehicleServices::Get();
  const bool moto = physicsModel_ == 1;
  const char* attachment = moto ? "Motorcycle" : "Snowmobile";
  const char* seat = moto ? "LRdM" : "LRdS";
  // The Snowmobile's one grip spans both hands.
  const char* leftGrip = moto ? "grip" : "grip7";
  const char* rightGrip = moto ? "grip1" : "grip7";
  const char* barName = moto ? "brace" : "post";

  // Missing data: try again next tick, quietly.
  const ObjectHandle prop = vs.FindAttachmentByName(player, attachment);
  if (!prop) return;
  KRVector handL, handR, headSeat, headBase;
  if (!vs.GetNodePosInAnim(player, "Left_arml_hand_node", seat, &handL) ||
      !vs.GetNodePosInAnim(player, "right_arml_hand_node", seat, &handR) ||
      !vs.GetNodePosInAnim(player, "Head_node", seat, &headSeat) ||
      !vs.GetNodePosInAnim(player, "Head_node", "base", &headBase))
    return;
  KRVector lMin, lMax, lCentre, rMin, rMax, rCentre, barCentre;
  if (!vs.GetNodeVertexBoundsInAnim(vehicleModel_, leftGrip, "Idle_0", &lMin, &lMax, &lCentre) ||
      !vs.GetNodeVertexBoundsInAnim(vehicleModel_, rightGrip, "Idle_0", &rMin, &rMax, &rCentre) ||
      !vs.GetNodeVertexCentreInAnim(vehicleModel_, barName, "Idle_0", &barCentre))
    return;
  KRVector socketPos;
  KRRotation socketRot;
  if (!vs.GetSocketTransformInAnim(player, attachment, seat, &socketPos, &socketRot)) return;

  const VehicleTuning t = GetVehicleTuning();
  RigTransform transform;
  transform.rotation = socketRot;
  // The shift runs along the socket's own z axis, so it is rotated by the socket before being
  // added.
  transform.position = Add(socketPos, Rotate(socketRot, KRVector{0, 0, -t.PropSocketOffset()}));

  const int count = static_cast<int>(std::min<uint32_t>(vs.GetModelNodeCount(prop), kMaxPropNodes));
  RigBarNode nodes[kMaxPropNodes];
  for (int i = 0; i < count; ++i) {
    RigBarNode& n = nodes[i];
    // Nodes without bounds stay in the array marked invalid, so an index found by FindPropBarNode
    // is still the prop's own node index.
    n.valid = vs.GetNodeVertexBounds(prop, i, &n.minimum, &n.maximum, &n.end1, &n.end2);
  }
  // Node bounds are in the prop's space, so the hands are brought there before the search.
  const KRVector left = transform.ToLocal(handL), right = transform.ToLocal(handR);
  const int bar = FindPropBarNode(nodes, count, left, right);
  // The outer ends are used, not the centres: on the Snowmobile both names give the same grip, and
  // two equal centres would be zero apart, which FitGripsToBar refuses.
  const KRVector a{lMin.x, lCentre.y, lCentre.z}, b{rMax.x, rCentre.y, rCentre.z};
  float scale = 1;
  KRVector offset;
  if (bar < 0 || !FitGripsToBar(transform, nodes[bar], a, b, &scale, &offset)) {
    // Holds for the rest of the ride, so the search and this log line are not repeated each tick.
    // UpdateVehicleModel then falls back to the tuning's view offsets.
    rigFailed_ = true;
    GameLog(1, "[F1755] '%s': no prop node under the seat pose's hands (%d nodes) — the rig stays at vanilla's place",
            attachment, static_cast<int>(vs.GetModelNodeCount(prop)));
    return;
  }
  rigScale_ = scale;
  rigAttach_ = offset;
  rigPlaced_ = true;
  // Kept in the model's unscaled space; UpdateVehicleHands applies rigScale_ when it places them
  // in the world.
  gripPoints_[0] = lCentre;
  gripPoints_[1] = rCentre;
  gripPoints_[2] = barCentre;
  rigReady_ = true;
  const KRVector uniform{scale, scale, scale};
  client_->SetObjectScale(vehicleModel_, &uniform);
  if (windshield_) client_->SetObjectScale(windshield_, &uniform);
  KRVector seatEye;
  if (Finite(headSeat) && Finite(headBase)) {
    seatEye = Sub(headSeat, headBase);
    vs.SetVehicleSeatOffset(&seatEye);
  }
  uint64_t mask[2] = {0, 0};
  // The scale, the inverse socket rotation and the offset in prop space carry the fit just found,
  // so the overlap is tested with the model where it will sit.
  if (vs.BuildHandOverlapMask(prop, vehicleModel_, "Idle_0", "HandLeft_zTex1", scale, Conjugate(socketRot),
                              transform.ToLocal(offset), mask)) {
    vs.SetVehicleHandsModel(prop, mask);
    prop_ = prop;
    static const KRMatrix kIdentity;
    std::copy(kIdentity.m, kIdentity.m + 16, wheelMatrix_);
    if (moto) {
      // A missing wheel stays 0, which VehiclePropWheelNodeControl ignores, so one wheel is enough
      // to install the callback.
      frontWheelNode_ = rearWheelNode_ = 0;
      const bool front = vs.FindNode(prop, "Front", &frontWheelNode_);
      const bool rear = vs.FindNode(prop, "Rear", &rearWheelNode_);
      if (front || rear) client_->SetNodeControl(prop, &CMoveMgr::VehiclePropWheelNodeControl, this);
    }
  }
  GameLog(0, "[F1755] '%s' rig on prop bar node %d: scale %.1f attach (%.1f,%.1f,%.1f) hidden %llx:%llx seat-eye (%.1f,%.1f,%.1f)",
          seat, bar, scale, offset.x, offset.y, offset.z, static_cast<unsigned long long>(mask[1]),
          static_cast<unsigned long long>(mask[0]), seatEye.x, seatEye.y, seatEye.z);
}

bool CMoveMgr::GetWristTransform(int hand, KRVector* position, KRRotation* rotation) {
  if ((hand != 0 && hand != 1) || !vehicleModel_ || !wristNode_[hand]) return false;
  return VehicleServices::Get().GetNodeTransform(vehicleModel_, wristNode_[hand], position, rotation);
}

// Needs the axes with which UpdateVehicleModel has just placed the model, and mainHand_ and
// triggers_ from UpdateVehicleInput. It hands back handOnBar_ for the trigger input and
// vrSteerAngle_ for UpdateVehicleMotion.
void CMoveMgr::UpdateVehicleHands(const KRVector& right, const KRVector& up, const KRVector& forward) {
  VehicleServices& vs = VehicleServices::Get();
  // Cleared first, so each early return below leaves steering to the keys.
  vrSteerOverride_ = false;
  if (!rigReady_ || !rigPlaced_) {
    handOnBar_[0] = handOnBar_[1] = false;
    vs.SetVehicleGripPoint(0, nullptr, false);
    vs.SetVehicleGripPoint(1, nullptr, false);
    return;
  }
  const float dt = std::max(0.0f, frameTime_);
  KRVector headPos, lean;
  const bool head = vs.GetVrHeadPose(&headPos, &lean);
  if (!head) lean = KRVector{};
  KRVector modelPos;
  client_->GetObjectPos(vehicleModel_, &modelPos);

  for (int i = 0; i < 2; ++i) {
    const KRVector& g = gripPoints_[i];
    const KRVector grip =
        Add(modelPos, Scale(Add(Add(Scale(right, g.x), Scale(up, g.y)), Scale(forward, g.z)), rigScale_));
    KRVector hp;
    KRRotation hr;
    const bool tracked = vs.GetVrHandPose(i, &hp, &hr);
    const bool triggerHeld = mainHand_ >= 0 && triggers_[i] > kTriggerHeld;
    // Half of the head's lean is taken off the hand first, so leaning the body does not by itself
    // pull a hand off the bar. A lean of 10 units excuses 5 units of hand movement.
    const float j = Length(Sub(Sub(hp, Scale(lean, 0.5f)), grip));
    if (!tracked) {
      handOnBar_[i] = false;
    } else if (handOnBar_[i]) {
      // A held trigger keeps the hand on at any distance, but it cannot take the bar; that needs
      // the hand within kTakeDistance.
      handOnBar_[i] = triggerHeld || j <= kKeepDistance;
    } else if (j <= kTakeDistance) {
      handOnBar_[i] = true;
      vs.RequestVrHaptic(i, 0.5f, 0.06f);
    }
    // Measured only at zero weight, when VehicleModelNodeControl leaves the wrist to the
    // animation. The first capture happens at any distance so that there is something to follow;
    // later ones refine it close to the bar.
    if (tracked && wristWeight_[i] <= 0 && ((handOnBar_[i] && j <= kCaptureDistance) || !gripCaptured_[i])) {
      KRVector wp;
      KRRotation wr;
      if (GetWristTransform(i, &wp, &wr)) {
        // The wrist is stored relative to the hand, so applying the hand's pose again at the
        // targets below gives back the captured wrist.
        const KRRotation inverse = Conjugate(hr);
        const KRVector offset = Rotate(inverse, Sub(wp, hp));
        const KRRotation rotation = Normalised(Multiply(inverse, wr));
        if (!gripCaptured_[i]) {
          gripOffset_[i] = offset;
          gripRotation_[i] = rotation;
          gripCaptured_[i] = true;
        } else {
          gripOffset_[i] = Add(gripOffset_[i], Scale(Sub(offset, gripOffset_[i]), 0.1f));
          gripRotation_[i] = Blend(gripRotation_[i], rotation, 0.1f);
        }
      }
    }
    // Fading to the tracked hand takes 1 / 5 = 0.2 seconds, and returning to the animated grip
    // about 0.14.
    const float rate = tracked && !handOnBar_[i] && gripCaptured_[i] ? 5.0f : -7.0f;
    wristWeight_[i] = std::clamp(wristWeight_[i] + dt * rate, 0.0f, 1.0f);
    if (tracked && gripCaptured_[i]) {
      wristTargetPos_[i] = Add(hp, Rotate(hr, gripOffset_[i]));
      wristTargetRot_[i] = Multiply(hr, gripRotation_[i]);
    }
    KRVector wp;
    KRRotation wr;
    const bool found = GetWristTransform(i, &wp, &wr);
    vs.SetVehicleGripPoint(i, &wp, found);
  }

  // The pulse outlasts the tick by 0.02 seconds, so pulses from successive ticks join up. Full
  // throttle and full blend give 0.2 + 0.45 + 0.15 = 0.8.
  if (mainHand_ >= 0 && handOnBar_[mainHand_] && accelerateAmount_ > 0)
    vs.RequestVrHaptic(mainHand_, std::min(1.0f, throttleBlend_ * 0.2f + accelerateAmount_ * 0.45f + 0.15f), dt + 0.02f);

  if (!head) return;
  const float side = Dot(lean, right);
  // Exponential smoothing with a time constant of 0.15 seconds, so the result does not hang on the
  // frame rate: a 0.15 second tick closes 63% of the gap. A zero tick takes the new lean whole.
  const float k = dt > 0 ? 1 - std::exp(-dt / 0.15f) : 1.0f;
  smoothedLean_ += (side - smoothedLean_) * k;
  // The lean goes on being smoothed with both hands off, so taking the bar starts from a current
  // value.
  if (!(handOnBar_[0] || handOnBar_[1]) || !std::isfinite(smoothedLean_)) return;
  const float v = std::fabs(smoothedLean_) - kLeanDeadZone;
  const float maxSteer = GetVehicleTuning().MaxSteer();
  const float target = v > 0 ? (smoothedLean_ > 0 ? 1.0f : -1.0f) * std::min(1.0f, v / kLeanRange) * maxSteer : 0.0f;
  const float step = kVrSteerRate * dt;
  // The min and max stop the angle at the target instead of stepping past it. A 0.02 second tick
  // moves it by at most 0.05 radians.
  vrSteerAngle_ = vrSteerAngle_ < target ? std::min(target, vrSteerAngle_ + step) : std::max(target, vrSteerAngle_ - step);
  vrSteerOverride_ = true;
}
