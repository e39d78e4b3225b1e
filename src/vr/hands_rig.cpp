/*
 * Joins the hands modelled on a weapon or vehicle to the VR body's arms inside a render snapshot.
 * SetupEntry comes first: it gives the weapon entry its sampled pose and reaches the body's arms
 * to the weapon's hands by hold weight. PoseHands then runs Solve, which carries loosely held rig
 * hands to the tracked ones, turns the rig's forearms towards the body's and fits the wrist seams.
 * PoseForRender runs the same solve for the items of one render pass and appends the result to
 * that pass's poses. Vehicles skip the reach and the hand move and go straight to the forearm and
 * seam steps.
 */
#include "vr/hands_rig.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/base/env_config.h"
#include "app/base/log.h"
#include "engine/server/interface/kr_math.h"
#include "vr/arm_solver.h"
#include "vr/body_pose.h"
#include "vr/pose_ops.h"

namespace drev::vr {

using drev::compat::ModelAsset;

namespace {

// VORLEN_HANDS_TRACE: one line each time what the rig did to a produced frame changes (whether
// the solve ran, the body's arms reached for the weapon's hands, and each side's seam fit).
bool HandsTraceOn() {
  static const bool on = drev::engine::EnvPresent("VORLEN_HANDS_TRACE");
  return on;
}
// The body arm reach of the frame being produced (main thread), for the trace.
thread_local int g_reach_result = -1;

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
// With magnitude set, negative components pass by their size, which admits a mirrored weapon;
// without it they must be positive and strictly above the minimum. Callers divide by the scale
// afterwards, so this check also keeps zero out.
bool FiniteScale(const Vec3& s, float minimum, bool magnitude) {
  if (!Finite(s)) return false;
  for (float c : {s.x, s.y, s.z})
    if ((magnitude ? std::fabs(c) : c) < minimum || (!magnitude && !(c > minimum))) return false;
  return true;
}
// Zero counts as positive, so a zero component does not wipe out the rotation terms multiplied by
// this.
float Sign(float v) { return v >= 0.0f ? 1.0f : -1.0f; }
Vec3 MulComponents(const Vec3& a, const Vec3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
Vec3 DivComponents(const Vec3& a, const Vec3& b) { return {a.x / b.x, a.y / b.y, a.z / b.z}; }

const ModelAsset* ModelOf(const RenderSnapshotEntry& e) { return static_cast<const ModelAsset*>(e.model); }

bool RigComplete(const ModelAsset* m) { return m && m->HandRigComplete(); }
bool HandsOnly(const ModelAsset& m) { return (m.handRig[drev::compat::kRigFlags] & 0xff) == 1; }
// The handRig layout behind these three helpers is forearms at 0 and 1, wrists at 2 and 3, subtree
// ends at 4 and 5, with the left side first. The end is exclusive, and the loops rely on a hand's
// nodes being contiguous up to it.
int32_t ArmNode(const ModelAsset& m, int side) { return m.handRig[side == 0 ? 0 : 1]; }
int32_t WristNode(const ModelAsset& m, int side) { return m.handRig[side == 0 ? 2 : 3]; }
int32_t SubtreeEnd(const ModelAsset& m, int side) { return m.handRig[side == 0 ? 4 : 5]; }

// Also returns the stretch and the offset to neutral, so a seam fit from an earlier frame does not
// survive on a reused entry.
void SetSegment(WristSegment& s, int32_t a, int32_t b, bool rig, bool hide, bool seam) {
  s.node = a;
  s.target = b;
  s.handPiecesOnly = rig ? 1 : 0;
  s.stretchParent = hide ? 1 : 0;
  s.placeNode = seam ? 1 : 0;
  s.spare = 0;
  s.squash = 1.0f;
  s.offset[0] = s.offset[1] = s.offset[2] = 0.0f;
}

// Row-major 4x4 matrices with the translation in elements 3, 7 and 11.
struct Mat {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};
Mat FromPose(const Quat& q, const Vec3& t) {
  Mat r;
  QuatToRotationElements(q, r.m);
  r.m[3] = t.x;
  r.m[7] = t.y;
  r.m[11] = t.z;
  return r;
}
// Scaling the columns applies the scale before the rotation, the same order as the explicit
// position formulas in this code.
Mat EntryWorldMatrix(const RenderSnapshotEntry& e) {
  Mat r = FromPose(e.rotation, e.position);
  const float s[3] = {e.scale.x, e.scale.y, e.scale.z};
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) r.m[row * 4 + col] *= s[col];
  return r;
}
Mat Multiply(const Mat& a, const Mat& b) {
  Mat r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float v = 0;
      for (int k = 0; k < 4; ++k) v += a.m[i * 4 + k] * b.m[k * 4 + j];
      r.m[i * 4 + j] = v;
    }
  return r;
}
// Works on a copy. A matrix that cannot be inverted returns false and leaves the output alone.
bool Invert(const Mat& in, Mat* out) {
  KRMatrix k;
  std::memcpy(k.m, in.m, sizeof k.m);
  if (!MatrixInvertInPlace(k)) return false;
  std::memcpy(out->m, k.m, sizeof k.m);
  return true;
}
Mat Bind(const ModelAsset& model, int node) {
  Mat r;
  std::memcpy(r.m, model.nodes[node].bind, sizeof r.m);
  return r;
}
Vec3 Point(const Mat& a, const Vec3& p) {
  return {a.m[0] * p.x + a.m[1] * p.y + a.m[2] * p.z + a.m[3], a.m[4] * p.x + a.m[5] * p.y + a.m[6] * p.z + a.m[7],
          a.m[8] * p.x + a.m[9] * p.y + a.m[10] * p.z + a.m[11]};
}
// Leaves the translation out, for differences between points; Point is for positions.
Vec3 Direction(const Mat& a, const Vec3& p) {
  return {a.m[0] * p.x + a.m[1] * p.y + a.m[2] * p.z, a.m[4] * p.x + a.m[5] * p.y + a.m[6] * p.z,
          a.m[8] * p.x + a.m[9] * p.y + a.m[10] * p.z};
}
Vec3 BindTranslation(const ModelAsset& model, int node) {
  const float* b = model.nodes[node].bind;
  return {b[3], b[7], b[11]};
}
// transpose(R) v for the rotation part of a bind matrix.
Vec3 BindRotateInverse(const ModelAsset& model, int node, const Vec3& v) {
  const float* b = model.nodes[node].bind;
  return {b[0] * v.x + b[4] * v.y + b[8] * v.z, b[1] * v.x + b[5] * v.y + b[9] * v.z,
          b[2] * v.x + b[6] * v.y + b[10] * v.z};
}

// The entry's poses are well formed for the rig: as many as the model has nodes.
bool PosesMatch(const ModelAsset* m, const NodeTransform* poses, int count) {
  return m && poses && count > 0 && static_cast<size_t>(count) == m->nodes.size();
}

// One buffer per thread, shared by SetupEntry and PoseForRender. Its contents last only until the
// next assign on the same thread.
std::vector<NodeTransform>& Scratch() {
  thread_local std::vector<NodeTransform> scratch;
  return scratch;
}

// The entry's node range inside the list, or false.
bool Range(const RenderSnapshotEntry& e, size_t list_size, uint32_t* first, uint32_t* count) {
  // Compares against the space left after nodeFirst instead of adding the two unsigned numbers,
  // whose sum could wrap round and pass.
  if (e.nodeCount == 0 || e.nodeFirst > list_size || e.nodeCount > list_size - e.nodeFirst) return false;
  *first = e.nodeFirst;
  *count = e.nodeCount;
  return true;
}

}  // namespace

// Bakes a possibly mirroring scale into a pose so that it can be used without one. For a scale of
// (-1, 1, 1) the rotation (x, y, z, w) becomes (x, -y, -z, w), the mirrored turn, and then gets
// the half turn below.
NodeTransform MirrorScalePose(const NodeTransform& pose, const Vec3& scale) {
  NodeTransform out;
  out.position = MulComponents(pose.position, scale);
  const float sx = Sign(scale.x), sy = Sign(scale.y), sz = Sign(scale.z);
  out.rotation = {pose.rotation.x * sz * sy, pose.rotation.y * sz * sx, pose.rotation.z * sy * sx, pose.rotation.w};
  // A half turn about the local Y axis for mirrored hands. MoveHandsToTracked applies the same
  // half turn before its sign changes, which reverses this mapping, so the two must change
  // together.
  if (!(scale.x > 0.0f)) out.rotation = Mul(out.rotation, Quat{0, 1, 0, 0});
  return out;
}

// The rotation of a in b's frame: b's rotation times the result gives a's. AlignForearm uses it
// that way to rebuild a forearm from its wrist.
Quat RelativeRotation(const NodeTransform& a, const NodeTransform& b) { return Mul(Conjugate(b.rotation), a.rotation); }

// The point is the wrist in the pose's own space, with no entry transform applied. On failure it
// is not written.
bool VehicleGripPoint(const ModelAsset& model, const std::vector<NodeTransform>& pose, int side, Vec3* point) {
  if (!model.HandRigComplete()) return false;
  const int32_t wrist = WristNode(model, side);
  if (wrist < 0 || static_cast<size_t>(wrist) >= pose.size()) return false;
  *point = pose[wrist].position;
  return true;
}

// Changes the 3x4 row-major matrix M so that c lands on t while b's image stays put; points
// between them move in proportion to their distance along b to c. With M the identity, b at the
// origin, c = (2, 0, 0) and t = (3, 0, 0), e is 1/4, the first element becomes 1.5, and c maps to
// 3.
bool BendAffineToPoint(const Vec3& b, const Vec3& c, const Vec3& t, float M[12]) {
  const Vec3 d = Sub(c, b);
  const float d2 = Dot(d, d);
  // Coincident points give no direction to bend along; M is left as it was.
  if (d2 < 1e-8f) return false;
  const float target[3] = {t.x, t.y, t.z};
  for (int row = 0; row < 3; ++row) {
    float* r = M + row * 4;
    const float e = (target[row] - (r[0] * c.x + r[1] * c.y + r[2] * c.z + r[3])) / d2;
    r[0] += e * d.x;
    r[1] += e * d.y;
    r[2] += e * d.z;
    r[3] -= e * Dot(b, d);
  }
  return true;
}

// Applies absolute edits to some nodes and carries their rigid motion down to the descendants. It
// works in three passes: changes from the untouched poses, inheritance from parent to child, then
// writing. Writing any earlier would corrupt the old poses the changes are measured from.
void PropagatePoseEdits(NodeTransform* poses, int count, const VrBodyPose& edits, const int32_t* parents,
                        int parent_count) {
  // Nodes without a parent entry are left as they are.
  const int n = std::min(count, parent_count);
  if (n <= 0 || !poses || !parents) return;
  struct Change {
    Quat rotation;
    Vec3 translation;
    int edit = -1;   // the node's own edit
    bool any = false;
  };
  thread_local std::vector<Change> changes;
  changes.assign(static_cast<size_t>(n), Change{});
  const int edit_count = std::clamp(edits.overrideCount, 0, VrBodyPose::kMaxOverrides);
  for (int i = 0; i < edit_count; ++i) {
    const VrNodeOverride& e = edits.overrides[i];
    // Collapse edits and nodes outside the range are skipped. If a node is edited twice, the later
    // edit wins.
    if (e.collapse || e.node < 0 || e.node >= n) continue;
    Change& c = changes[e.node];
    c.edit = i;
    c.any = true;
    c.rotation = Mul(e.rotation, Conjugate(poses[e.node].rotation));
    // Chosen so that the old position maps exactly onto the edited one: rotate first, then
    // translate.
    c.translation = Sub(e.position, Rotate(c.rotation, poses[e.node].position));
  }
  for (int j = 0; j < n; ++j) {
    // A node with its own edit keeps it as an absolute pose and passes that change to its children
    // instead of its parent's.
    if (changes[j].edit >= 0) continue;
    const int32_t p = parents[j];
    // Requiring the parent to come earlier means its change is already settled when it is copied,
    // so one pass reaches any depth.
    if (p >= 0 && p < j && changes[p].any) {
      changes[j].rotation = changes[p].rotation;
      changes[j].translation = changes[p].translation;
      changes[j].any = true;
    }
  }
  for (int j = 0; j < n; ++j) {
    const Change& c = changes[j];
    if (c.edit >= 0) {
      poses[j].position = edits.overrides[c.edit].position;
      poses[j].rotation = edits.overrides[c.edit].rotation;
    } else if (c.any) {
      poses[j].position = Add(Rotate(c.rotation, poses[j].position), c.translation);
      poses[j].rotation = Mul(c.rotation, poses[j].rotation);
    }
  }
}

namespace PvHandsRig {

// The order sets which reason is reported when several apply: a cinematic hides the rest, and
// missing tracking shows only once the body's arms are available. The flashlight does not affect
// the status.
int StatusOf(const StatusInputs& in) {
  if (in.cinematic) return kPvCinematic;
  if (!in.visible_weapon) return kPvNoWeapon;
  if (!in.supported_rig) return kPvUnsupportedRig;
  if (in.body_ik) return in.tracking ? kPvActive : kPvNoTracking;
  return kPvNoBodyIk;
}

const char* StatusName(int status) {
  switch (status) {
    case kPvNoWeapon: return "no visible loaded weapon";
    case kPvUnsupportedRig: return "unsupported PV wrist rig";
    case kPvNoBodyIk: return "body IK unavailable";
    case kPvNoTracking: return "controller tracking unavailable";
    case kPvCinematic: return "cinematic";
    case kPvActive: return "active";
    default: return "unknown";
  }
}

// A weight of 1 keeps a hand where the weapon's animation has it and 0 leaves it with the tracked
// hand. The main hand gets 1, and the off hand gets the grip blend limited to 1. A visible
// flashlight or a NaN blend gives 0. Right main with a blend of 0.4 yields {0.4, 1}.
void HoldWeights(bool main_hand_right, float grip_weight, bool flashlight_visible, float weights[2]) {
  const int main = main_hand_right ? 1 : 0;
  weights[main] = 1.0f;
  float off = 0.0f;
  if (!flashlight_visible && std::isfinite(grip_weight) && grip_weight > 0.0f) off = std::min(grip_weight, 1.0f);
  weights[1 - main] = off;
}

Vec3 ScaledWristPosition(const NodeTransform& right_wrist, const Vec3& scale) {
  return MulComponents(right_wrist.position, scale);
}

// Puts the rig's left hand at a fixed pose relative to its right wrist, for holds where both hands
// share one grip. The poses are unscaled and unmirrored here, so the sides are the rig's own,
// whichever hand is the player's main one.
bool SnapOffHandToGrip(const ModelAsset& model, NodeTransform* poses, int count) {
  if (!model.HandRigComplete() || !poses) return false;
  const int32_t lw = WristNode(model, 0), rw = WristNode(model, 1), end = SubtreeEnd(model, 0);
  if (lw < 0 || rw < 0 || lw >= count || rw >= count || end > count) return false;
  const Vec3 gap = Sub(poses[lw].position, poses[rw].position);
  // Wrists within one unit of each other are taken as already together, and the animation's pose
  // is kept.
  if (Dot(gap, gap) <= 1.0f) return false;
  const Vec3 target = Add(poses[rw].position, Rotate(poses[rw].rotation, {0.0516009f, 0.232415f, -0.0867648f}));
  const Quat target_rotation = Mul(poses[rw].rotation, Quat{-0.742589f, -0.0494443f, -0.291234f, -0.601083f});
  // The rotation from the wrist's present orientation to the wanted one. Turning the subtree about
  // the wrist with it keeps the fingers' pose relative to the hand.
  const Quat D = Mul(target_rotation, Conjugate(poses[lw].rotation));
  const Vec3 wrist = poses[lw].position;
  // Starts at the wrist, so the forearm stays behind; AlignForearm re-places it later.
  for (int i = lw; i < end; ++i) {
    poses[i].position = Add(target, Rotate(D, Sub(poses[i].position, wrist)));
    poses[i].rotation = Mul(D, poses[i].rotation);
  }
  return true;
}

// Carries the rig's forearm and hand rigidly so that its wrist coincides with the body's hand.
// Null weights move both hands; otherwise a hand with weight 1 stays on the weapon and one below 1
// moves the full way. A partial hold still meets the body there, because ReachBodyArms has blended
// the body's hand by the same weight.
bool MoveHandsToTracked(const VrHandPoses& hands, const RenderSnapshotEntry& body, const NodeTransform* body_poses,
                        int body_count, const RenderSnapshotEntry& weapon, NodeTransform* weapon_poses,
                        int weapon_count, const float* weights) {
  const ModelAsset* wm = ModelOf(weapon);
  const ModelAsset* bm = ModelOf(body);
  if (!hands.valid || !bm || !RigComplete(wm) || !PosesMatch(bm, body_poses, body_count) ||
      !PosesMatch(wm, weapon_poses, weapon_count) || !FiniteScale(weapon.scale, 0.001f, true) ||
      !FiniteScale(body.scale, 0.001f, false))
    return false;
  // A mirrored weapon swaps sides: the body's left hand drives the rig's right one.
  const bool mirrored = !(weapon.scale.x > 0.0f);
  for (int i = 0; i < 2; ++i) {
    // Tracking is checked for both hands before either is moved, so a missing arm cannot leave
    // just one of them displaced.
    const bool move = !weights || weights[i] < 1.0f;
    if (move && (!hands.hands[i].solved || hands.hands[i].nodes[3] < 0 || hands.hands[i].nodes[3] >= body_count))
      return false;
  }
  const Vec3& s = weapon.scale;
  for (int i = 0; i < 2; ++i) {
    if (weights && !(weights[i] < 1.0f)) continue;
    const int side = mirrored ? 1 - i : i;
    const int32_t hand = hands.hands[i].nodes[3];
    const int32_t forearm = ArmNode(*wm, side), wrist = WristNode(*wm, side), end = SubtreeEnd(*wm, side);
    // The forearm must not come after the wrist, because the loop below starts at the forearm and
    // has to pass through the wrist.
    if (forearm < 0 || wrist < 0 || end > weapon_count || forearm > wrist) return false;
    const Vec3 world =
        Add(Rotate(body.rotation, MulComponents(body_poses[hand].position, body.scale)), body.position);
    // Undoes the weapon's transform in reverse order: translation, rotation, then scale.
    const Vec3 target = DivComponents(Rotate(Conjugate(weapon.rotation), Sub(world, weapon.position)), s);
    Quat q = Mul(Mul(Conjugate(weapon.rotation), body.rotation), body_poses[hand].rotation);
    // Takes the body's hand rotation back into the rig's unmirrored space, reversing the steps of
    // MirrorScalePose: half turn first, signs after.
    if (mirrored) q = Mul(q, Quat{0, 1, 0, 0});
    q = {q.x * Sign(s.z) * Sign(s.y), q.y * Sign(s.z) * Sign(s.x), q.z * Sign(s.y) * Sign(s.x), q.w};
    const Quat D = Mul(q, Conjugate(weapon_poses[wrist].rotation));
    const Vec3 wrist_position = weapon_poses[wrist].position;
    // Positions are taken relative to the old wrist, so the wrist itself lands exactly on the
    // target and the forearm and fingers follow around it.
    for (int n = forearm; n < end; ++n) {
      weapon_poses[n].position = Add(target, Rotate(D, Sub(weapon_poses[n].position, wrist_position)));
      weapon_poses[n].rotation = Mul(D, weapon_poses[n].rotation);
    }
  }
  return true;
}

// Brings the rig's hands and the body together for one pair of entries. Hands first follow
// tracking where the hold is loose, then the forearms and seams are fitted, since the seam depends
// on the final wrist pose. Only rig poses are edited; on the body's side just the segment offsets
// change.
bool Solve(const PvHandsBlock& block, const VrHandPoses& hands, RenderSnapshotEntry& body,
           const NodeTransform* body_poses, int body_count, RenderSnapshotEntry& weapon, NodeTransform* weapon_poses,
           int weapon_count) {
  const ModelAsset* wm = ModelOf(weapon);
  const ModelAsset* bm = ModelOf(body);
  if (!hands.valid || !bm || !RigComplete(wm) || !PosesMatch(bm, body_poses, body_count) ||
      !PosesMatch(wm, weapon_poses, weapon_count) || !FiniteScale(weapon.scale, 0.001f, true) ||
      !FiniteScale(body.scale, 0.001f, false))
    return false;
  // A hands-only rig ignores the hold weights and moves both hands to the tracked ones.
  if (HandsOnly(*wm)) {
    if (!MoveHandsToTracked(hands, body, body_poses, body_count, weapon, weapon_poses, weapon_count, nullptr))
      return false;
  } else if (block.holdWeight[0] < 1.0f || block.holdWeight[1] < 1.0f) {
    if (!MoveHandsToTracked(hands, body, body_poses, body_count, weapon, weapon_poses, weapon_count, block.holdWeight))
      return false;
  }
  // A hidden body has no seam to meet, so the forearm step is skipped and only a hands-only rig
  // counts as solved.
  if (block.bodyHidden) return HandsOnly(*wm);
  const bool mirrored = !(weapon.scale.x > 0.0f);
  for (int i = 0; i < 2; ++i) {
    const int32_t forearm = hands.hands[i].nodes[2];
    // An unsolved arm loses only its own alignment; the other side is still fitted.
    if (!hands.hands[i].solved || forearm < 0 || forearm >= body_count) continue;
    const int rig_side = mirrored ? 1 - i : i;
    // The offset is picked by the rig's side because UpdateHandsRig measured it on the rig's own
    // forearms and wrists, before any mirroring.
    AlignForearm(*wm, *bm, body, body_poses, body_count, weapon, weapon_poses, weapon_count, i, rig_side, forearm,
                 block.forearmOffset[rig_side]);
  }
  return true;
}

// Fits the body's arms to hands modelled on a vehicle. Those hands stay where the vehicle's pose
// has them; only their forearms are turned and the seams fitted. True means at least one side was
// enabled and had valid nodes.
bool SolveVehicleHands(const VehicleHandsBlock& block, RenderSnapshotEntry& body, const NodeTransform* body_poses,
                       int body_count, RenderSnapshotEntry& rig, NodeTransform* rig_poses, int rig_count) {
  // Made neutral before the checks, so a call that fails or skips a side does not keep an earlier
  // stretch.
  for (RenderSnapshotEntry* e : {&body, &rig})
    for (WristSegment& s : e->handsLayers) {
      s.squash = 1.0f;
      s.offset[0] = s.offset[1] = s.offset[2] = 0.0f;
    }
  const ModelAsset* rm = ModelOf(rig);
  const ModelAsset* bm = ModelOf(body);
  if (!bm || !RigComplete(rm) || !PosesMatch(bm, body_poses, body_count) || !PosesMatch(rm, rig_poses, rig_count) ||
      !FiniteScale(rig.scale, 0.001f, true) || !FiniteScale(body.scale, 0.001f, false))
    return false;
  bool ran[2] = {false, false};
  for (int side = 0; side < 2; ++side) {
    const VehicleHandsBlock::Hand& h = block.hands[side];
    if (!h.enabled || h.handNode < 0 || h.handNode >= body_count || h.forearmNode < 0 || h.forearmNode >= body_count)
      continue;
    // Both segments have to be set before the alignment: FitWristSeam does nothing unless the
    // body's segment has stretchParent.
    SetSegment(rig.handsLayers[side], ArmNode(*rm, side), WristNode(*rm, side), true, false, true);
    SetSegment(body.handsLayers[side], h.handNode, h.handNode, false, true, false);
    AlignForearm(*rm, *bm, body, body_poses, body_count, rig, rig_poses, rig_count, side, side, h.forearmNode,
                 h.forearmOffset);
    ran[side] = true;
  }
  return ran[1] || ran[0];
}

// Rebuilds the rig's forearm backwards from its wrist, which stays fixed. The forearm starts at
// its given relation to the wrist, is swung towards the body's forearm where seam data exists, and
// is then placed so that the bone meets the wrist.
void AlignForearm(const ModelAsset& rig_model, const ModelAsset& body_model, RenderSnapshotEntry& body,
                  const NodeTransform* body_poses, int body_count, RenderSnapshotEntry& rig, NodeTransform* rig_poses,
                  int rig_count, int body_side, int rig_side, int32_t body_forearm_node, const Quat& forearm_offset) {
  const int32_t F = ArmNode(rig_model, rig_side), W = WristNode(rig_model, rig_side);
  if (F < 0 || W < 0 || F >= rig_count || W >= rig_count || static_cast<size_t>(std::max(F, W)) >= rig_model.nodes.size())
    return;
  // The bone from forearm to wrist in the forearm's own bind axes. Subtracting its rotated form
  // from the wrist keeps the bone's length whatever the new rotation is.
  const Vec3 L = BindRotateInverse(rig_model, F, Sub(BindTranslation(rig_model, W), BindTranslation(rig_model, F)));
  Quat forearm_rotation = Mul(rig_poses[W].rotation, forearm_offset);
  const drev::compat::HandSeam& seam = rig_model.handSeams[rig_side];
  if (seam.valid && seam.armNode == F && seam.wristNode == W && body_forearm_node >= 0 &&
      body_forearm_node < body_count) {
    // The seam centre as seen from the wrist, in the forearm's axes. Rotated, it gives the
    // direction in which the rig's cuff now points.
    const Vec3 c = BindRotateInverse(rig_model, F, Sub(seam.centre, BindTranslation(rig_model, W)));
    const Vec3 s = Rotate(forearm_rotation, c);
    const Vec3 world =
        Add(Rotate(body.rotation, MulComponents(body_poses[body_forearm_node].position, body.scale)), body.position);
    // The direction from the rig's wrist to the body's forearm joint in the rig's unscaled space;
    // the cuff should point this way to meet the body's arm.
    const Vec3 g = Sub(DivComponents(Rotate(Conjugate(rig.rotation), Sub(world, rig.position)), rig.scale),
                       rig_poses[W].position);
    // A NaN in either direction skips the swing and leaves the forearm at its given offset.
    if (Finite(s) && Finite(g)) forearm_rotation = Mul(SwingBetween(s, g, ArmBasis::Default()), forearm_rotation);
  }
  rig_poses[F].rotation = forearm_rotation;
  rig_poses[F].position = Sub(rig_poses[W].position, Rotate(forearm_rotation, L));
  // Comes after the forearm is written, because the fit builds its skinning matrix from that pose.
  rig.handsLayers[rig_side].squash =
      FitWristSeam(body_model, rig_model, body, body_poses, body_count, rig, rig_poses, rig_count, body_side, rig_side);
}

// Makes the rig's cuff slip inside the body's sleeve at the wrist. The body's seam is bent onto
// the rig's arm direction, the rig's seam ring is pushed along the arm past it, and the ring is
// narrowed until it lies within the sleeve's planes. The result is that narrowing factor, with a
// and b the body's and the rig's side. A result of 1 is also the answer when no fit is possible,
// and then the offsets are not written.
float FitWristSeam(const ModelAsset& body_model, const ModelAsset& rig_model, RenderSnapshotEntry& body,
                   const NodeTransform* body_poses, int body_count, RenderSnapshotEntry& rig,
                   const NodeTransform* rig_poses, int rig_count, int a, int b) {
  const drev::compat::HandSeam& bs = body_model.handSeams[a];
  const drev::compat::HandSeam& rs = rig_model.handSeams[b];
  if (!bs.valid || bs.points.empty() || bs.planes.size() < 4 || !rs.valid || rs.points.empty()) return 1.0f;
  if (!body.handsLayers[a].stretchParent) return 1.0f;
  const int32_t bf = bs.armNode, bw = bs.wristNode, rf = rs.armNode, rw = rs.wristNode;
  if (bf < 0 || bw < 0 || bf >= body_count || bw >= body_count || rf < 0 || rw < 0 || rf >= rig_count ||
      rw >= rig_count)
    return 1.0f;
  Mat inverse_bind;
  if (!Invert(Bind(body_model, bf), &inverse_bind)) return 1.0f;
  // Takes points of the body's bind pose to where the posed forearm carries them; SR below does
  // the same for the rig.
  Mat SB = Multiply(FromPose(body_poses[bf].rotation, body_poses[bf].position), inverse_bind);
  Mat body_world_inverse;
  if (!Invert(EntryWorldMatrix(body), &body_world_inverse)) return 1.0f;
  // Maps the rig's model space to the body's, so the two seams can be compared in one space.
  const Mat A = Multiply(body_world_inverse, EntryWorldMatrix(rig));
  Mat rig_inverse_bind;
  if (!Invert(Bind(rig_model, rf), &rig_inverse_bind)) return 1.0f;
  const Mat SR = Multiply(FromPose(rig_poses[rf].rotation, rig_poses[rf].position), rig_inverse_bind);

  const Vec3 rig_wrist = rig_poses[rw].position, body_wrist = body_poses[bw].position;
  // The arm axis from the wrist to the rig's posed seam centre: u in the rig's space, v as the
  // body sees it from its own wrist.
  const Vec3 u = Sub(Point(SR, rs.centre), rig_wrist);
  const float D = Length(u);
  const Vec3 v = Sub(Point(A, Point(SR, rs.centre)), body_wrist);
  const float I = Length(v);
  const float Lb = Length(Sub(BindTranslation(body_model, bw), BindTranslation(body_model, bf)));
  if (!std::isfinite(D) || D < 1e-6f || !std::isfinite(I) || I < 1e-6f || !std::isfinite(Lb) || Lb < 1e-6f)
    return 1.0f;
  const Vec3 dir = Scale(v, 1.0f / I);
  const Vec3 uhat = Scale(u, 1.0f / D);

  // The body's seam distance from the wrist, scaled by how far the posed forearm differs from its
  // bind length. A bind forearm of 10 with the seam 2 from the wrist, posed at 12, gives 2.4.
  const float N = Length(Sub(body_wrist, body_poses[bf].position)) *
                  Length(Sub(bs.centre, BindTranslation(body_model, bw))) / Lb;
  const Vec3 target = Add(body_wrist, Scale(dir, N));
  // Keeps the forearm joint in place and moves the seam centre onto the rig's arm direction. Only
  // the first three rows of SB change.
  if (!BendAffineToPoint(BindTranslation(body_model, bf), bs.centre, target, SB.m)) return 1.0f;

  float c = 0.0f;
  for (const KRVector& p : bs.points) {
    const float projection = Dot(Sub(Point(SB, p), body_wrist), dir);
    if (!std::isfinite(projection)) return 1.0f;
    // The farthest reach of the body's ring along the arm, and at least 0; the rig's ring has to
    // go beyond this.
    c = std::max(c, projection);
  }
  float P = 1.0f;
  for (const KRVector& q : rs.points) {
    // Each ring point is split into a part along the arm, which the stretch lengthens, and a part
    // across it, which the narrowing shrinks.
    const Vec3 w = Sub(Point(SR, q), rig_wrist);
    const float k = Dot(w, uhat);
    const float alpha = Dot(Direction(A, Scale(uhat, k)), dir);
    const float beta = Dot(Direction(A, Sub(w, Scale(uhat, k))), dir);
    // A point that makes no headway along the arm could not be brought past the seam by any
    // stretch.
    if (!std::isfinite(alpha) || alpha <= 1e-6f) return 1.0f;
    // The smallest stretch that puts this point beyond the body's ring by a tenth of the arm
    // vector's length. A backward lean of the across part counts in full, so later narrowing
    // cannot undo the result. With c = 2, I = 3, alpha = 2 and beta = 0 it is 2.3 / 2 = 1.15.
    P = std::max(P, (c + 0.1f * I - std::min(beta, 0.0f)) / alpha);
  }
  // The stretch expressed as a shift of the seam centre: for D = 2 and P = 1.15 the centre moves
  // 0.3 further out.
  const float Q = (P - 1.0f) * D;
  Mat bent_inverse;
  if (!Invert(SB, &bent_inverse)) return 1.0f;
  // Takes rig points through the body's space back into its bind pose, the space the sleeve planes
  // are given in.
  const Mat T = Multiply(bent_inverse, A);
  float scale = 1.0f;
  const size_t planes = bs.planes.size() / 4;
  for (const KRVector& q : rs.points) {
    const Vec3 w = Sub(Point(SR, q), rig_wrist);
    const float k = Dot(w, uhat);
    const Vec3 axis_point = Point(T, Add(rig_wrist, Scale(uhat, P * k)));
    const Vec3 across = Direction(T, Sub(w, Scale(uhat, k)));
    for (size_t i = 0; i < planes; ++i) {
      const Vec3 n{bs.planes[i * 4], bs.planes[i * 4 + 1], bs.planes[i * 4 + 2]};
      // Inside is negative. The stretched axis point has to be strictly inside each plane, since
      // narrowing can only pull the ring towards the axis.
      const float as = Dot(n, axis_point) + bs.planes[i * 4 + 3];
      const float z = Dot(n, across);
      if (!std::isfinite(as) || !std::isfinite(z) || as >= 0.0f) return 1.0f;
      // Limits the across part so that the point just touches the plane: as = -2 and z = 4 allow
      // 0.5. Planes that the point moves away from set no limit.
      if (z > 0.0f) scale = std::min(scale, -as / z);
    }
  }
  if (!std::isfinite(scale) || !(scale > 0.0f)) return 1.0f;
  // Written only once the whole fit has succeeded. The body's offset is in the body's space and
  // the rig's in the rig's, both measured along the arm from the wrist.
  const Vec3 body_offset = Scale(dir, N), rig_offset = Scale(uhat, Q);
  body.handsLayers[a].offset[0] = body_offset.x;
  body.handsLayers[a].offset[1] = body_offset.y;
  body.handsLayers[a].offset[2] = body_offset.z;
  rig.handsLayers[b].offset[0] = rig_offset.x;
  rig.handsLayers[b].offset[1] = rig_offset.y;
  rig.handsLayers[b].offset[2] = rig_offset.z;
  return scale;
}

// Bends the body's arms so that its hands reach the weapon's modelled hands, each by its hold
// weight. The work is done in the torso's yaw frame, where the solved arm chains are kept, and the
// results are turned back before they are spread to the child nodes.
bool ReachBodyArms(const PvHandsBlock& block, const VrHandPoses& hands, const RenderSnapshotEntry& body,
                   const Vec3& weapon_position, const Quat& weapon_rotation, const int32_t* parents, int parent_count,
                   NodeTransform* poses, int count) {
  if (!block.active || block.handsOnly || block.bodyHidden || !hands.valid || !parents || !poses ||
      parent_count < count || !FiniteScale(body.scale, 0.001f, false))
    return false;
  const Quat Qh = hands.torsoYaw, Qh_inverse = Conjugate(hands.torsoYaw);
  VrBodyPose results;
  results.Reset();
  for (int i = 0; i < 2; ++i) {
    const drev::engine::VrArmPose& arm = hands.hands[i];
    const float h = block.holdWeight[i];
    bool inside = arm.solved;
    for (int j = 0; j < 4 && inside; ++j) inside = arm.nodes[j] >= 0 && arm.nodes[j] < count;
    // A hand with no hold on the weapon keeps its tracked pose.
    if (!inside || !(h > 0.0f)) continue;
    NodeTransform chain[4];
    // Slides the solved chain so that its first node sits where the current pose has it, since the
    // two may come from different samples of the body.
    const Vec3 shift = Sub(Rotate(Qh_inverse, poses[arm.nodes[0]].position), arm.transforms[0].position);
    for (int j = 0; j < 4; ++j) {
      chain[j] = arm.transforms[j];
      chain[j].position = Add(chain[j].position, shift);
    }
    const NodeTransform& hand = block.handPose[i];
    // handPose already includes the weapon's scale and mirroring, so only rotation and position
    // are applied here.
    const Vec3 world = Add(Rotate(weapon_rotation, hand.position), weapon_position);
    Vec3 target = Rotate(Qh_inverse, DivComponents(Rotate(Conjugate(body.rotation), Sub(world, body.position)), body.scale));
    Quat target_rotation =
        Mul(Qh_inverse, Mul(Conjugate(body.rotation), Mul(weapon_rotation, hand.rotation)));
    // A partial hold blends from the present hand pose to the weapon's, which lets the hand travel
    // smoothly as the blend changes.
    if (h < 1.0f) {
      const Vec3 current = Rotate(Qh_inverse, poses[arm.nodes[3]].position);
      const Quat current_rotation = Mul(Qh_inverse, poses[arm.nodes[3]].rotation);
      target = Add(current, Scale(Sub(target, current), h));
      target_rotation = Slerp(current_rotation, target_rotation, h);
    }
    const float a = Length(Sub(chain[2].position, chain[1].position));
    const float b = Length(Sub(chain[3].position, chain[2].position));
    const float R = Length(Sub(target, chain[1].position));
    Vec3 solver_target = target;
    // Gives the solver a point the straight arm can reach. With segments of 30 and 30 and a target
    // 75 away, the vector is shortened by 60/75 = 0.8.
    if (a + b < R && R > 0.0f) solver_target = Add(chain[1].position, Scale(Sub(target, chain[1].position), (a + b) / R));
    const int before = results.overrideCount;
    // The solver is given chain slots 0 to 3 instead of model nodes, and the loop below translates
    // its answers back.
    static const int32_t kSlots[4] = {0, 1, 2, 3};
    SolveArmToPose(chain, 4, kSlots, solver_target, 0.0f, target_rotation, i == 0 ? -1.0f : 1.0f,
                   hands.elbowRollGain, hands.forearmTwist, &results);
    for (int k = before; k < results.overrideCount; ++k) {
      VrNodeOverride& o = results.overrides[k];
      const int slot = o.node;
      o.node = slot >= 0 && slot <= 3 ? arm.nodes[slot] : -1;
      // The hand goes to the full target even when the arm was too short, so it stays on the
      // weapon and the gap opens at the wrist.
      if (slot == 3) o.position = target;
      o.position = Rotate(Qh, o.position);
      o.rotation = Mul(Qh, o.rotation);
    }
  }
  if (results.overrideCount == 0) return false;
  PropagatePoseEdits(poses, count, results, parents, parent_count);
  return true;
}

// Prepares one entry for the hands rig while the block is active, and ignores entries that are
// neither the view weapon nor the body. The segments set here are what PoseHands later fits, so it
// has to run before that.
void SetupEntry(RenderSnapshotEntry& e, ObjectHandle body_handle, RenderSnapshot& s) {
  const PvHandsBlock& block = s.handsBlock;
  if (!block.active) return;
  if (e.handle != 0 && e.handle == s.viewWeapon) {
    const ModelAsset* m = ModelOf(e);
    if (!RigComplete(m)) return;
    e.viewModelBits &= static_cast<uint8_t>(~1u);
    // The entry is moved to the mounted transform and the sampled nodes that UpdateHandsRig
    // stored, so weapon and hand data come from the same pose.
    e.position = block.weaponPosition;
    e.rotation = block.weaponRotation;
    e.nodeFirst = block.weaponPoseStart;
    e.nodeCount = block.weaponPoseCount;
    SetSegment(e.handsLayers[0], ArmNode(*m, 0), WristNode(*m, 0), true, false, true);
    SetSegment(e.handsLayers[1], ArmNode(*m, 1), WristNode(*m, 1), true, false, true);
    return;
  }
  if (e.handle == 0 || e.handle != body_handle) return;
  e.hiddenByHandsRig = block.bodyHidden;
  // The body's segments get stretchParent, without which FitWristSeam would decline the seam.
  SetSegment(e.handsLayers[0], s.vrHandPoses.hands[0].nodes[3], s.vrHandPoses.hands[0].nodes[3], false, true, false);
  SetSegment(e.handsLayers[1], s.vrHandPoses.hands[1].nodes[3], s.vrHandPoses.hands[1].nodes[3], false, true, false);
  const ModelAsset* m = ModelOf(e);
  uint32_t first, count;
  if (!m || !Range(e, s.nodes.size(), &first, &count)) return;
  std::vector<NodeTransform>& scratch = Scratch();
  // The reach edits a copy, and the snapshot's nodes are replaced only if it succeeded.
  scratch.assign(s.nodes.begin() + first, s.nodes.begin() + first + count);
  const bool reached = ReachBodyArms(block, s.vrHandPoses, e, block.weaponPosition, block.weaponRotation,
                                     m->parents.data(), static_cast<int>(m->parents.size()), scratch.data(),
                                     static_cast<int>(count));
  // Passed to PoseHands on the same thread, purely for the trace line.
  g_reach_result = reached ? 1 : 0;
  if (reached) std::copy(scratch.begin(), scratch.end(), s.nodes.begin() + first);
}

// Finds the body and the weapon by handle and solves them in place within the snapshot's node
// list. If a handle appears twice, the last entry is used.
bool PoseHands(RenderSnapshot& s) {
  RenderSnapshotEntry* body = nullptr;
  RenderSnapshotEntry* weapon = nullptr;
  for (RenderSnapshotEntry& e : s.entries) {
    if (e.handle != 0 && e.handle == s.handsBlock.body) body = &e;
    if (e.handle != 0 && e.handle == s.viewWeapon) weapon = &e;
  }
  uint32_t bf, bc, wf, wc;
  // Taken and cleared before the early return, so a frame that doesn't solve cannot leave its
  // value for the next trace.
  const int reach = g_reach_result;
  g_reach_result = -1;
  if (!body || !weapon || !Range(*body, s.nodes.size(), &bf, &bc) || !Range(*weapon, s.nodes.size(), &wf, &wc))
    return false;
  const bool solved = Solve(s.handsBlock, s.vrHandPoses, *body, s.nodes.data() + bf, static_cast<int>(bc), *weapon,
                            s.nodes.data() + wf, static_cast<int>(wc));
  if (HandsTraceOn()) {
    // -2 is not a value any of the four can take, so the first traced frame is logged.
    static int last[4] = {-2, -2, -2, -2};
    // A side's seam was fitted when its stretch or its offset left the defaults.
    const auto fitted = [weapon](int side) {
      const auto& l = weapon->handsLayers[side];
      return l.squash != 1.0f || l.offset[0] != 0.0f || l.offset[1] != 0.0f || l.offset[2] != 0.0f ? 1 : 0;
    };
    const int now[4] = {solved ? 1 : 0, reach, fitted(0), fitted(1)};
    if (!std::equal(now, now + 4, last)) {
      std::copy(now, now + 4, last);
      LogMessage(0, "[hands-trace] solve %d reach %d seam fit %d %d (squash %.3f %.3f)", now[0], now[1], now[2], now[3],
                 weapon->handsLayers[0].squash, weapon->handsLayers[1].squash);
    }
  }
  return solved;
}

// The vehicle counterpart of PoseHands, with the rig entry found by the vehicle model's handle. An
// entry that matches both handles is taken as the body.
bool PoseVehicleHands(RenderSnapshot& s) {
  const VehicleHandsBlock& block = s.vehicleHands;
  if (!block.active) return false;
  RenderSnapshotEntry* body = nullptr;
  RenderSnapshotEntry* rig = nullptr;
  for (RenderSnapshotEntry& e : s.entries) {
    if (e.handle != 0 && e.handle == block.body) {
      body = &e;
    } else if (e.handle != 0 && e.handle == block.rigModel) {
      rig = &e;
    }
  }
  uint32_t bf, bc, rf, rc;
  if (!body || !rig || !body->model || !rig->model || !Range(*body, s.nodes.size(), &bf, &bc) ||
      !Range(*rig, s.nodes.size(), &rf, &rc))
    return false;
  return SolveVehicleHands(block, *body, s.nodes.data() + bf, static_cast<int>(bc), *rig, s.nodes.data() + rf,
                           static_cast<int>(rc));
}

// Solves the hands for one render pass on its own item copies, leaving the snapshot's nodes
// unchanged. The weapon item is redirected to the appended poses only on success; otherwise it
// keeps the poses it had.
bool PoseForRender(const RenderSnapshot& s, RenderSnapshotEntry* items, int item_count,
                   std::vector<NodeTransform>& pass_poses) {
  if (!s.handsBlock.active || !items) return false;
  RenderSnapshotEntry* body = nullptr;
  RenderSnapshotEntry* weapon = nullptr;
  for (int i = 0; i < item_count; ++i) {
    if (items[i].handle != 0 && items[i].handle == s.handsBlock.body) body = &items[i];
    if (items[i].handle != 0 && items[i].handle == s.viewWeapon) weapon = &items[i];
  }
  if (!body || !weapon || body->nodeCount == 0 || weapon->nodeCount == 0) return false;
  const NodeTransform* body_poses = nullptr;
  // The pass may have given the body a pose of its own, and the hands must meet the body as this
  // pass draws it; without one the snapshot's nodes are used.
  if (body->renderPoseIndex >= 0) {
    const size_t at = static_cast<size_t>(body->renderPoseIndex);
    // Subtracting keeps the test free of wrap-round, as in Range.
    if (at > pass_poses.size() || body->nodeCount > pass_poses.size() - at) return false;
    body_poses = pass_poses.data() + at;
  } else {
    uint32_t first, count;
    if (!Range(*body, s.nodes.size(), &first, &count)) return false;
    body_poses = s.nodes.data() + first;
  }
  uint32_t wf, wc;
  if (!Range(*weapon, s.nodes.size(), &wf, &wc)) return false;
  std::vector<NodeTransform>& scratch = Scratch();
  scratch.assign(s.nodes.begin() + wf, s.nodes.begin() + wf + wc);
  // The body's poses may live in pass_poses, which the append below may move: solve first.
  if (!Solve(s.handsBlock, s.vrHandPoses, *body, body_poses, static_cast<int>(body->nodeCount), *weapon,
             scratch.data(), static_cast<int>(wc)))
    return false;
  // The index is the list's size before the append, which is where the new poses start.
  weapon->renderPoseIndex = static_cast<int32_t>(pass_poses.size());
  pass_poses.insert(pass_poses.end(), scratch.begin(), scratch.end());
  return true;
}

}  // namespace PvHandsRig
}  // namespace drev::vr
