#pragma once
// The player-view hand rig: which nodes of a first-person weapon model are the arms,
// wrists and hands, where each hand mesh is cut from its arm (the seams), and the repair
// that swaps hands displaced from their wrists for the reference model's hands.
#include <cstdint>
#include <vector>

#include "engine/world/model_asset.h"

namespace drev::assets {
class VFS;
}

namespace drev::compat {

// The model whose hands displaced hands are replaced with.
inline constexpr const char* kPvHandReferenceModel = "Guns/Models_PV/ZazizoVude_pv.abc";

// Fills model.handRig from the node names ("armL", "forearmR", "wristL", "wristR") or,
// without them, from the shape of the tree; empty when the arms do not hold together.
void BuildHandRig(ModelAsset& model);
// Two nodes under a single-child parent with more than four children and more than 14
// nodes below: the wrists, told apart by name or by their x in the idle pose.
bool FindWristsByTopology(const ModelAsset& model, int32_t& left, int32_t& right);
// The node's x in the first frame of "Idle_0", or its bind x without that animation.
float NodePosInIdle(const ModelAsset& model, int32_t node);
// "Left_arml_hand_node" (side 0) or "right_arml_hand_node" (side 1), or -1.
int32_t FindHandNode(const ModelAsset& model, int side);
// The first piece weighted only to the side's arm span, or -1.
int32_t FindHandPiece(const ModelAsset& model, int side);
// One byte per triangle of the piece: 1 for the arm triangles.
std::vector<uint8_t> BuildPvArmTriangleMask(const ModelAsset& model, size_t piece);
// Fills model.handSeams (left, right).
void BuildHandSeams(ModelAsset& model);
// Replaces the side's hand mesh with the reference's, rebound to the model's bones, and
// gives the hand nodes the reference's idle pose. False when the rigs do not match.
bool ReplaceHandPiece(ModelAsset& model, const ModelAsset& reference, int side);
// Replaces hand meshes whose mean lies more than a unit from their wrist.
void RepairPvHands(const drev::assets::VFS& vfs, const char* name, ModelAsset& model);

}  // namespace drev::compat
