#pragma once
// The player-view hands rig: the weapon model's own hands and forearms joined to the
// tracked body. The weapon keeps the hand that holds it; a free hand is moved off the
// weapon onto the tracked hand; the body's arms reach for the weapon's hands; the weapon's
// forearms turn about the wrists into the body's forearms and the cut between the meshes
// (the wrist seam) is fitted through the entries' two wrist segments (ModelNodePin). The
// same routines pose the hands built into a ridden vehicle.
//
// It works on node poses inside a render snapshot: on the main thread while the slot is
// produced (SetupEntry, PoseHands, PoseVehicleHands) and on the drawing thread on the world
// pass's copies (PoseForRender, ReachBodyArms). Scratch lists are per thread; nothing else
// is kept.
#include <cstdint>
#include <vector>

#include "engine/world/model_asset.h"
#include "render/frame/render_snapshot.h"
#include "vr/vr_math.h"

namespace drev::vr {

struct VrBodyPose;

using drev::compat::NodeTransform;
using drev::engine::PvHandsBlock;
using drev::engine::RenderSnapshot;
using drev::engine::RenderSnapshotEntry;
using drev::engine::VehicleHandsBlock;
using drev::engine::VrHandPoses;
using drev::engine::WristSegment;

enum PvHandsStatus : int {
  kPvNoWeapon = 0,
  kPvUnsupportedRig = 1,
  kPvNoBodyIk = 2,
  kPvNoTracking = 3,
  kPvCinematic = 4,
  kPvActive = 5,
};

namespace PvHandsRig {

struct StatusInputs {
  bool main_hand_right = true;
  bool visible_weapon = false;
  bool supported_rig = false;
  bool body_ik = false;
  bool tracking = false;
  bool flashlight = false;
  bool cinematic = false;
};
int StatusOf(const StatusInputs& in);
const char* StatusName(int status);

// Snapshot steps (main thread).
void SetupEntry(RenderSnapshotEntry& entry, ObjectHandle body, RenderSnapshot& snapshot);
bool PoseHands(RenderSnapshot& snapshot);
bool PoseVehicleHands(RenderSnapshot& snapshot);
// Drawing thread: solves the rig again on the pass's items; the weapon's solved poses are
// appended to pass_poses and its item's render-side pose index set.
bool PoseForRender(const RenderSnapshot& snapshot, RenderSnapshotEntry* items, int item_count,
                   std::vector<NodeTransform>& pass_poses);

bool Solve(const PvHandsBlock& block, const VrHandPoses& hands, RenderSnapshotEntry& body,
           const NodeTransform* body_poses, int body_count, RenderSnapshotEntry& weapon, NodeTransform* weapon_poses,
           int weapon_count);
bool SolveVehicleHands(const VehicleHandsBlock& block, RenderSnapshotEntry& body, const NodeTransform* body_poses,
                       int body_count, RenderSnapshotEntry& rig, NodeTransform* rig_poses, int rig_count);
// Moves the weapon model's hands (all, or those whose weight is below 1) onto the body's
// tracked hands.
bool MoveHandsToTracked(const VrHandPoses& hands, const RenderSnapshotEntry& body, const NodeTransform* body_poses,
                        int body_count, const RenderSnapshotEntry& weapon, NodeTransform* weapon_poses,
                        int weapon_count, const float* weights);
// Two-handed grip without the flashlight: the off (left) hand onto the support grip.
bool SnapOffHandToGrip(const drev::compat::ModelAsset& model, NodeTransform* poses, int count);
void HoldWeights(bool main_hand_right, float grip_weight, bool flashlight_visible, float weights[2]);
Vec3 ScaledWristPosition(const NodeTransform& right_wrist, const Vec3& scale);

// Forearm alignment and seam fitting (rig side: the weapon model's side; body side: the
// player's hand).
void AlignForearm(const drev::compat::ModelAsset& rig_model, const drev::compat::ModelAsset& body_model,
                  RenderSnapshotEntry& body, const NodeTransform* body_poses, int body_count,
                  RenderSnapshotEntry& rig, NodeTransform* rig_poses, int rig_count, int body_side, int rig_side,
                  int32_t body_forearm_node, const Quat& forearm_offset);
float FitWristSeam(const drev::compat::ModelAsset& body_model, const drev::compat::ModelAsset& rig_model,
                   RenderSnapshotEntry& body, const NodeTransform* body_poses, int body_count,
                   RenderSnapshotEntry& rig, const NodeTransform* rig_poses, int rig_count, int body_side,
                   int rig_side);

// Re-solves the body's arms toward the weapon model's hands by the hold weights; true when
// an arm node changed. parents: the body model's parent list.
bool ReachBodyArms(const PvHandsBlock& block, const VrHandPoses& hands, const RenderSnapshotEntry& body,
                   const Vec3& weapon_position, const Quat& weapon_rotation, const int32_t* parents, int parent_count,
                   NodeTransform* poses, int count);

}  // namespace PvHandsRig

// Applies the non-collapse overrides of edits to the poses and carries each edited node's
// rigid change down to the nodes below it (parents before children).
void PropagatePoseEdits(NodeTransform* poses, int count, const VrBodyPose& edits, const int32_t* parents,
                        int parent_count);
// A shear of the affine 3x4 row-major matrix along (point - anchor) that maps point onto
// target and leaves anchor in place; false when the two points coincide.
bool BendAffineToPoint(const Vec3& anchor, const Vec3& point, const Vec3& target, float matrix[12]);
// The pose with its position scaled component-wise and its rotation mirrored to match
// (a half turn about y when the x scale is not positive).
NodeTransform MirrorScalePose(const NodeTransform& pose, const Vec3& scale);
// conj(b rotation) x a rotation.
Quat RelativeRotation(const NodeTransform& a, const NodeTransform& b);
// A ridden vehicle's handlebar grip point of one side (its wrist in the pose given).
bool VehicleGripPoint(const drev::compat::ModelAsset& model, const std::vector<NodeTransform>& pose, int side,
                      Vec3* point);

}  // namespace drev::vr
