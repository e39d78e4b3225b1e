// The player-view hand rig: arms and wrists found by name or by the shape of the tree,
// the seams where hands meet arms, and the repair of hands displaced from their wrists.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/server/interface/kr_math.h"
#include "engine/world/hand_rig.h"
#include "engine/world/model_reader.h"
#include "support/world/model_fixtures.h"
#include "support/world/model_scene.h"

namespace drev::test {
namespace {

using namespace drev::compat;

ModelAsset Parse(const ModelFileSpec& spec) { return ParseModelSpec(spec); }

// The bind matrix is read as three rows of four floats, so the position is the last float of each
// row: 3, 7 and 11. The node index is not checked, so -1 from an unfilled rig slot must not be
// passed.
KRVector BindOf(const ModelAsset& m, int32_t node) {
  const float* b = m.nodes[node].bind;
  return {b[3], b[7], b[11]};
}

// Mean bind position of the vertices weighted into the side's wrist subtree.
KRVector HandMean(const ModelAsset& m, int side) {
  // Side is 0 for left and 1 for right, added to the left slot's index, so the right slot must
  // directly follow the left one. The subtree is the half-open node range from wrist to end, which
  // works because descendants are stored right after their ancestor.
  const int32_t wrist = m.handRig[kRigLeftWrist + side], end = m.handRig[kRigLeftEnd + side];
  KRVector sum;
  int n = 0;
  for (const ModelPiece& p : m.pieces)
    for (const ModelVertex& v : p.vertices)
      for (const VertexWeight& w : p.WeightsOf(v))
        if (w.weight > 0 && static_cast<int32_t>(w.node) >= wrist && static_cast<int32_t>(w.node) < end) {
          sum = sum + v.position;
          ++n;
          // A vertex may be weighted to several nodes of the hand; stopping at the first one
          // counts it once and keeps the mean from leaning towards such vertices.
          break;
        }
  // At least one vertex must belong to the hand, since the sum is divided by n.
  return sum * (1.0f / static_cast<float>(n));
}

// Renames every node that bears the name. The spec is taken and returned by value, so calls can be
// nested, and the inner one runs first.
ModelFileSpec Renamed(ModelFileSpec spec, const std::string& from, const std::string& to) {
  for (ModelNodeSpec& n : spec.nodes)
    if (n.name == from) n.name = to;
  return spec;
}

TEST(HandRig, FoundByNamesOrByTheShapeOfTheTree) {
  const struct {
    const char* what;
    ModelFileSpec spec;
    bool complete;
  } cases[] = {
      {"named arms and wrists", PvHandsModel(), true},
      {"wrists by shape, left by its idle x", PvHandsModel(0, false), true},
      {"no Idle_0", [] {
         ModelFileSpec m = PvHandsModel();
         // Arms and wrists stay findable in this case; only the idle animation is missing from the
         // rig.
         m.animations[0].name = "Idle_1";
         return m;
       }(), false},
      {"forearmR is not the parent of wristR", Renamed(Renamed(PvHandsModel(), "forearmR", "other"), "weapon", "forearmR"),
       false},
      {"a body without player-view arms", HumanoidModel(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ModelAsset m = Parse(c.spec);
    EXPECT_EQ(m.HandRigComplete(), c.complete);
    if (!c.complete) {
      // An incomplete rig has two forms. If just the idle animation is missing, the wrists that
      // were found are kept; otherwise the first seven slots must all be -1, so a partly matched
      // set of nodes is never left behind.
      if (m.handRig[kRigIdleAnim] < 0 && m.handRig[kRigLeftWrist] >= 0) continue;  // only the animation is missing
      for (int i = 0; i < 7; ++i) EXPECT_EQ(m.handRig[i], -1) << i;
      continue;
    }
    const int32_t left = m.handRig[kRigLeftWrist], right = m.handRig[kRigRightWrist];
    // Sides are told apart by bind position, which is what the case without names depends on.
    EXPECT_LT(BindOf(m, left).x, 0) << "the left wrist is the one at -x";
    EXPECT_GT(BindOf(m, right).x, 0);
    EXPECT_EQ(m.parents[left], m.handRig[kRigLeftArm]);
    // The end is one past the last node of the hand: the wrist itself plus 5 * 3 finger joints
    // makes 16, so a wrist at node 4 would end at 20.
    EXPECT_EQ(m.handRig[kRigLeftEnd], left + 16) << "five fingers of three joints";
    EXPECT_EQ(m.handRig[kRigRightEnd], right + 16);
    EXPECT_EQ(m.handRig[kRigIdleAnim], m.FindAnimation("Idle_0"));
    EXPECT_EQ(m.handRig[kRigFlags], 1) << "every piece is a hand piece";
    EXPECT_EQ(FindHandPiece(m, 0), 0);
    EXPECT_EQ(FindHandPiece(m, 1), 1);
  }
}

TEST(HandRig, SeamsWhereTheHandsMeetTheArms) {
  const ModelAsset rigged = Parse(PvHandsModel());
  for (int side = 0; side < 2; ++side) {
    const HandSeam& seam = rigged.handSeams[side];
    ASSERT_TRUE(seam.valid) << side;
    EXPECT_EQ(seam.points.size(), 4u) << "the ring just before the wrist";
    const KRVector arm = BindOf(rigged, rigged.handRig[kRigLeftArm + side]);
    EXPECT_NEAR(seam.centre.x, arm.x, 1e-4);
    // With a rig, the seam's centre lies 10 units along z from the arm node's bind position, while
    // x is unchanged.
    EXPECT_NEAR(seam.centre.z, arm.z + 10, 1e-4);
    EXPECT_TRUE(seam.planes.empty()) << "clip planes come only without a rig";
  }

  const ModelAsset bare = Parse(PvHandsWithoutRig());
  ASSERT_FALSE(bare.HandRigComplete());
  for (int side = 0; side < 2; ++side) {
    const HandSeam& seam = bare.handSeams[side];
    ASSERT_TRUE(seam.valid) << side;
    // Without a rig the wrist slots cannot be used, so the hand node comes from a separate lookup
    // and the arm is taken to be its parent.
    EXPECT_EQ(seam.wristNode, FindHandNode(bare, side));
    EXPECT_EQ(seam.armNode, bare.parents[seam.wristNode]);
    const KRVector forearm = BindOf(bare, seam.armNode);
    EXPECT_NEAR(seam.centre.z, forearm.z, 1e-4);
    // Each plane takes four floats, a normal and a distance, so 12 triangles give 48 floats and
    // the loop below steps by 4.
    ASSERT_EQ(seam.planes.size(), 12u * 4) << "one plane per triangle of the pad";
    for (size_t i = 0; i < seam.planes.size(); i += 4) {
      const float* p = &seam.planes[i];
      EXPECT_NEAR(p[0] * p[0] + p[1] * p[1] + p[2] * p[2], 1, 1e-4);
      // Putting the centre into the plane equation must give zero or less, which means the normals
      // point away from the seam's centre.
      EXPECT_LE(p[0] * seam.centre.x + p[1] * seam.centre.y + p[2] * seam.centre.z + p[3], 0) << "centre behind";
    }
  }
}

// Hands more than a unit from their wrists are replaced by the reference model's, rebound
// to this model's bones, and the hand nodes take the reference's idle pose.
TEST(HandRig, DisplacedHandsAreReplacedFromTheReference) {
  ModelFileSpec reference = PvHandsReferenceModel();
  // The reference's idle gets a pose of its own, to be seen on the repaired hand nodes.
  for (NodeTransform& key : reference.animations[0].keys) key.rotation = AxisAngle({0, 1, 0}, 0.7f);
  // The two offsets lie on either side of the one-unit limit: 0.9 is left alone and 1.5 is
  // repaired.
  const struct {
    float offset;
    bool repaired;
  } cases[] = {{0.9f, false}, {1.5f, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    ModelScene scene;
    // The reference has to be in the scene before the rifle is loaded, because the repair takes
    // place during LoadModelFile.
    scene.AddFile(kPvHandReferenceModel, reference);
    scene.AddFile("Guns/Models_PV/Rifle_pv.abc", PvHandsModel(c.offset));
    ModelAsset m;
    ASSERT_TRUE(LoadModelFile(scene.Files(), "Guns/Models_PV/Rifle_pv.abc", m));
    for (int side = 0; side < 2; ++side) {
      const KRVector wrist = BindOf(m, m.handRig[kRigLeftWrist + side]);
      const float distance = VectorMagnitude(HandMean(m, side) - wrist);
      // An untouched hand keeps its full offset from the wrist, while a replaced one is centred on
      // it again, on both sides.
      EXPECT_NEAR(distance, c.repaired ? 0.0f : c.offset, 1e-3) << side;
    }
    const int32_t finger = m.FindNode("L_f1_2");
    const ModelAnim& fire = m.animations[m.FindAnimation("Fire")];
    // Node times keyframe count selects the finger's first keyframe. Looking at Fire instead of
    // the idle shows that the pose reaches other animations too.
    const float turned = fire.keys[size_t(finger) * fire.keyframeCount].rotation.y;
    EXPECT_EQ(turned > 0.1f, c.repaired) << "the hand nodes of every animation take the reference's idle";
    EXPECT_TRUE(m.handSeams[0].valid);
  }
}

TEST(HandRig, TheReferenceAndModelsWithoutItStayAsTheyAre) {
  ModelScene scene;
  scene.AddFile(kPvHandReferenceModel, PvHandsModel(3));  // a displaced reference: never repaired
  ModelAsset reference;
  // The path differs from the constant in case or slashes at most, as this scene holds a single
  // file. An offset of 3 is well past the limit, so only its being the reference spares it.
  ASSERT_TRUE(LoadModelFile(scene.Files(), "guns\\models_pv\\zazizovude_pv.abc", reference));
  EXPECT_NEAR(VectorMagnitude(HandMean(reference, 0) - BindOf(reference, reference.handRig[kRigLeftWrist])), 3, 1e-3);

  ModelScene empty;
  empty.AddFile("Guns/Models_PV/Pistol_pv.abc", PvHandsModel(3));
  ModelAsset pistol;
  // A missing reference must not make the load fail; the model is still loaded, with its hands
  // where they were.
  ASSERT_TRUE(LoadModelFile(empty.Files(), "Guns/Models_PV/Pistol_pv.abc", pistol));
  EXPECT_NEAR(VectorMagnitude(HandMean(pistol, 0) - BindOf(pistol, pistol.handRig[kRigLeftWrist])), 3, 1e-3)
      << "no reference to take hands from";
}

}  // namespace
}  // namespace drev::test
