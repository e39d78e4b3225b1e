#pragma once
// Ready-made models for the tests of the model layer, the renderer and VR, and the demo
// data, all written with the model writer: a humanoid with the VR body's named nodes, a
// weapon with attachment sockets, player-view hands with their reference model, donor
// models, an animated demo figure and a generic character for benchmarks.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/world/model_writer.h"

namespace drev::test {

// A node tree built by name; indices are depth-first (the file order).
class Skeleton {
 public:
  // A node under parent ("" for a root) at offset from it, identity rotation.
  void Add(const std::string& name, const std::string& parent, KRVector offset, uint8_t flags = 0);
  size_t Count() const { return bones_.size(); }
  // Depth-first index of the node, -1 when absent.
  int Index(const std::string& name) const;
  const std::string& NameAt(int index) const;
  int ParentOf(int index) const;
  // Bind translation (model space) of the node at a depth-first index.
  KRVector BindPosition(int index) const;
  // The node records in depth-first order.
  std::vector<ModelNodeSpec> Nodes() const;
  // Parent-relative keys, node-major, for an animation of `keyframes` keyframes: positions
  // are the bind offsets, rotations come from the function (node index, keyframe).
  std::vector<NodeTransform> Keys(size_t keyframes, const std::function<KRRotation(int, size_t)>& rotation) const;
  // One weight per node from the function of the node's name.
  std::vector<float> Weights(const std::function<float(const std::string&)>& weight) const;
  // Eight vertices and twelve outward triangles of a box around a node, rigid on it.
  void AddBox(ModelPieceSpec& piece, int node, KRVector halfSize, KRVector centreOffset = {}) const;

 private:
  struct Bone {
    std::string name;
    int parent;  // insertion index
    KRVector offset;
    uint8_t flags;
  };
  void Order() const;
  std::vector<Bone> bones_;
  mutable std::vector<int> order_;  // depth-first position -> insertion index
  mutable std::vector<int> rank_;   // insertion index -> depth-first position
};

// A rotation of angle radians about a unit axis.
KRRotation AxisAngle(KRVector axis, float radians);

// The VR body's named nodes, in the order the body code resolves them.
extern const char* const kVrBodyNodeNames[12];

// The humanoid skeleton: pelvis "root", "Torso_node", "Torso_u_node", "Neck_node",
// "Head_node", both arms from "*_armu_shoulder_node" to the hand nodes with three
// two-joint fingers, both legs to the toes, and a jaw and eyes.
Skeleton HumanoidSkeleton();
// The humanoid model: pieces "body", "head", "hand" and a double-sided "cape"; animations
// "base", "Idle_0", "LSt", "LRun" (footstep keys), "1StGd", "AimUp" / "AimDown", "Fire"
// (a "FIRE_KEY" command); weight sets "Upper", "Lower", "Morph0", "Morph50", "Morph100";
// sockets "RightHand" and "LeftHand".
ModelFileSpec HumanoidModel(uint32_t version = 12);
// A rifle: nodes "root", "barrel", "stock"; sockets "Silencer", "Laser", "Scope".
ModelFileSpec WeaponModel();
// A made-up player-view weapon of half extents size, reaching forward along +z: nodes "root"
// and "barrel"; animations "Idle_0", "Select", "Reload" and "Fire" (a "FIRE_KEY" key, after
// an "FX_KEY lipstickfire on" key for a thrown weapon); sockets "Silencer" and "Scope".
ModelFileSpec DemoViewWeaponModel(const KRVector& size, bool lipstickKey = false);
// The donors player models take animations from: "Cl", "ClU", "ClD" and the swim set
// (first three of it), on the humanoid skeleton.
ModelFileSpec DeathDonorModel();
ModelFileSpec SwimDonorModel();

// Player-view hands: "armL" -> "wristL" and "forearmR" -> "wristR", each wrist with five
// three-joint fingers; pieces "hand_l" and "hand_r" (an arm tube meeting the hand at a
// seam ring); animations "Idle_0" and "Fire". The hands sit `handOffset` units along x
// from their wrists. withNames false names the arm and wrist nodes "bone*" (found only by
// the shape of the tree).
ModelFileSpec PvHandsModel(float handOffset = 0, bool withNames = true);
// The reference the repair takes hands from (kPvHandReferenceModel).
ModelFileSpec PvHandsReferenceModel();
// Hands without a rig: "Left_arml_hand_node" / "right_arml_hand_node" under their forearms,
// with a closed forearm mesh behind each wrist (for seam clip planes).
ModelFileSpec PvHandsWithoutRig();

// A generic animated character: `nodes` nodes in chains of five under the root, the
// main animation "Walk" and `layers` layer animations "Layer<n>" with weight sets
// "Set<n>" (mostly 0 and 1, a few halves), `keyframes` keyframes each.
ModelFileSpec CharacterModel(int nodes, int layers, int keyframes);

// The demo room's figure: a small humanoid that waves ("Wave", looping, with a key) and
// walks in place ("Walk"), a layer animation "Nod" on weight set "Head" (the neck and the
// head with its jaw and eyes, leaving the waving arm to "Wave").
ModelFileSpec DemoFigureModel();
inline constexpr const char* kDemoFigureFile = "Models/DemoFigure.abc";

// A small figure for animation code: nodes "root", "upper" (a torso) and "lower" (the
// legs), one box piece; one still animation of two keyframes (0 and 500 ms) per name, its
// dims taken from dims (16, 32, 16 otherwise); weight sets by name (weights 1 on the
// upper node for "Upper*", "Morph*", "Blink" and "Twitch", on the lower node for
// "Lower*", 0 everywhere for "Null").
ModelFileSpec AnimationSetModel(const std::vector<std::string>& animations, const std::vector<std::string>& weightSets,
                                const std::map<std::string, KRVector>& dims = {});
// Every animation name the player animator registers and the weight sets it and the
// character look up ("Upper", "Lower", "Null", "Blink", "Twitch", "Morph0" to "Morph100"),
// less the names in without, plus the names in extra.
ModelFileSpec PlayerFigureModel(const std::vector<std::string>& without = {}, const std::vector<std::string>& extra = {});
// The same animations and weight sets on the humanoid skeleton (its arm, hand, torso, neck
// and head nodes, boxes around them), plus the names in extra: a figure a headset body can
// drive. Upper and Morph sets weigh the arms, torso top, neck and head; Lower the rest.
ModelFileSpec HumanoidFigureModel(const std::vector<std::string>& extra = {});
// The animation names the player animator registers, in its order.
std::vector<std::string> PlayerAnimatorNames();
// A crate: one box 40 units on a side around its origin (dims 20, 20, 20) whose faces each
// show the whole skin, and one animation "World".
ModelFileSpec DemoCrateModel();

// A closed box (12 outward triangles); with a mirrored copy (every triangle reversed in
// the same place) its back-to-back ratio is 1.
ModelPieceSpec BoxPiece(const std::string& name, KRVector centre, KRVector half, bool withMirroredCopy);

}  // namespace drev::test
