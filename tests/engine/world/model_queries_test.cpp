// Node and socket queries: world transforms from the current pose (mirrored scales mirror
// the rotation), bind poses without animations, first-frame positions and vertex bounds,
// the overlap of two models, and attachments by name.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/server/engine_worlds.h"
#include "engine/server/interface/kr_math.h"
#include "engine/world/model_queries.h"
#include "engine/world/model_service.h"
#include "support/world/model_fixtures.h"
#include "support/world/model_scene.h"

namespace drev::test {
namespace {

using namespace drev::compat;

constexpr const char* kHuman = "chars/models/human.abc";

// Each test starts from its own scene holding one humanoid at (100, 0, 50). Because x and z are
// not zero, a world-space answer shows the offset while a model-space one does not; y is 0, so
// expected heights are plain model heights until a test scales the object.
class ModelQueriesTest : public ::testing::Test {
 protected:
  ModelQueriesTest() {
    scene.AddFile(kHuman, HumanoidModel());
    human = scene.AddModel(kHuman, {100, 0, 50}, false, &handle);
  }
  // Uses EXPECT rather than ASSERT because gtest's fatal checks need a function that returns void.
  // A failed lookup is therefore reported and the test runs on with whatever n holds.
  uint64_t Node(const char* name) {
    uint64_t n = 0;
    EXPECT_EQ(models->FindNode(handle, name, &n), KR_OK) << name;
    return n;
  }
  // Declared first, so the scene is built before GetModelManager() runs below and is destroyed
  // after the other members.
  ModelScene scene;
  ModelManager* models = GetModelManager();
  KRObject* human = nullptr;
  ObjectHandle handle = 0;
};

TEST_F(ModelQueriesTest, NodeTransformsInWorldSpace) {
  // Start values other than zero, so the p.x check below proves that a failed query overwrites its
  // output instead of leaving it alone.
  KRVector p{9, 9, 9};
  KRRotation q{1, 0, 0, 0};
  // Node 0 is never a valid handle here: the call fails and hands back a zero position and a
  // rotation with w = 1.
  EXPECT_EQ(models->GetNodeTransform(handle, 0, &p, &q), KR_NODE_NOT_FOUND);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(q.w, 1);
  EXPECT_EQ(models->GetNodeTransform(handle, 999, &p, &q), KR_NODE_NOT_FOUND);
  // A null output pointer is accepted when the name is not found.
  EXPECT_EQ(models->FindNode(handle, "no such node", nullptr), KR_NODE_NOT_FOUND);

  // "base" holds the bind pose: the head sits at its bind height above the object.
  const uint64_t head = Node("head_node");
  ASSERT_EQ(models->GetNodeTransform(handle, head, &p, &q), KR_OK);
  EXPECT_NEAR(p.x, 100, 1e-4);
  EXPECT_NEAR(p.y, 72, 1e-4);
  EXPECT_NEAR(p.z, 50, 1e-4);

  // Turned half round about y and scaled: the pose is placed, then turned.
  human->rotation = AxisAngle({0, 1, 0}, 3.14159265f);
  human->scale = {2, 2, 2};
  const uint64_t hand = Node("Left_arml_hand_node");
  ASSERT_EQ(models->GetNodeTransform(handle, hand, &p, &q), KR_OK);
  // The hand's bind offset of -28 becomes +28 after the half turn, then 56 with the scale of 2, so
  // x is 156 in the world.
  EXPECT_NEAR(p.x, 100 + 28 * 2, 1e-3) << "the left hand at -28 x turns to +x";
  EXPECT_NEAR(p.y, 66 * 2, 1e-3);
}

// A mirrored scale mirrors the node rotations: with scale (-1, 1, 1) the y and z of a
// node's rotation change sign before the object's rotation applies.
TEST_F(ModelQueriesTest, MirroredScalesMirrorTheRotation) {
  // An animated pose is needed here, since the sign checks below mean little on a node whose
  // rotation has no z part.
  human->mainAnim.animation = static_cast<uint32_t>(GetObjectModel(human)->FindAnimation("1StGd"));
  const uint64_t arm = Node("Right_armu_node");
  KRVector plain, mirrored;
  KRRotation q0, q1;
  ASSERT_EQ(models->GetNodeTransform(handle, arm, &plain, &q0), KR_OK);
  human->scale = {-1, 1, 1};
  ASSERT_EQ(models->GetNodeTransform(handle, arm, &mirrored, &q1), KR_OK);
  // Mirroring happens about the object's own origin, so a node at 100 + d must land at 100 - d;
  // the object's position itself is not negated.
  EXPECT_NEAR(mirrored.x - 100, -(plain.x - 100), 1e-4);
  EXPECT_NEAR(q1.x, q0.x, 1e-6);
  EXPECT_NEAR(q1.y, -q0.y, 1e-6);
  EXPECT_NEAR(q1.z, -q0.z, 1e-6);
  EXPECT_NEAR(q1.w, q0.w, 1e-6);
  // Guards the z check above: with q0.z at 0 it would pass whether or not the sign was flipped.
  ASSERT_GT(std::abs(q0.z), 0.1f) << "the pose turns the arm";
}

// Several nodes at once answer as FindNode and GetNodeTransform node by node, posed, turned
// and scaled, and without animations; names that find nothing get a zero place.
TEST_F(ModelQueriesTest, NodePositionsAtOnceAnswerAsNodeByNode) {
  ModelFileSpec statue = HumanoidModel();
  statue.animations.clear();
  scene.AddFile("statue.abc", statue);
  ObjectHandle still = 0;
  scene.AddModel("statue.abc", {0, 10, 0}, false, &still);
  human->mainAnim.animation = static_cast<uint32_t>(GetObjectModel(human)->FindAnimation("1StGd"));
  human->mainAnim.timeMs = 130;
  human->rotation = AxisAngle({0, 1, 0}, 0.7f);
  human->scale = {1.5f, 1.5f, -1};
  const Skeleton skeleton = HumanoidSkeleton();
  std::vector<std::string> names;
  for (size_t i = 0; i < skeleton.Count(); ++i) names.push_back(skeleton.NameAt(static_cast<int>(i)));
  names.push_back("no such node");
  // These pointers look into the strings of names, so names must not grow or change from here on;
  // a reallocation could leave them dangling.
  std::vector<const char*> asked;
  for (const std::string& n : names) asked.push_back(n.c_str());
  asked.push_back(nullptr);
  asked.push_back("");
  for (ObjectHandle object : {handle, still}) {
    // Filled with 9 and 7 so that an entry the call skipped would show up in the comparisons.
    std::vector<KRVector> at(asked.size(), KRVector{9, 9, 9});
    std::vector<uint8_t> found(asked.size(), 7);
    // Names that are not found do not fail the whole call; it still returns KR_OK and reports them
    // one by one through found.
    ASSERT_EQ(models->GetNodePositions(object, asked.data(), asked.size(), at.data(), found.data()), KR_OK);
    for (size_t i = 0; i < asked.size(); ++i) {
      uint64_t node = 0;
      KRVector p;
      KRRotation q;
      // The null entry is caught before FindNode is reached, while the empty name is passed on to
      // it.
      const bool exists = asked[i] && models->FindNode(object, asked[i], &node) == KR_OK;
      EXPECT_EQ(found[i], exists ? 1 : 0) << i;
      if (exists) ASSERT_EQ(models->GetNodeTransform(object, node, &p, &q), KR_OK);
      // Compared exactly, without a tolerance: the batch query has to give the same floats as the
      // single one. For a name that finds nothing, p still has its default value, which stands for
      // the zero place.
      EXPECT_EQ(at[i].x, p.x) << i;
      EXPECT_EQ(at[i].y, p.y) << i;
      EXPECT_EQ(at[i].z, p.z) << i;
    }
  }
  KRVector at{9, 9, 9};
  uint8_t found = 7;
  // An unknown object does fail the call, yet the outputs are cleared all the same.
  EXPECT_EQ(models->GetNodePositions(0, asked.data(), 1, &at, &found), KR_NODE_NOT_FOUND);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(at.x, 0);
}

TEST_F(ModelQueriesTest, ModelsWithoutAnimationsAnswerWithTheBindPose) {
  ModelFileSpec statue = HumanoidModel();
  statue.animations.clear();
  scene.AddFile("statue.abc", statue);
  ObjectHandle h = 0;
  scene.AddModel("statue.abc", {0, 10, 0}, false, &h);
  uint64_t neck = 0;
  // Name lookup ignores case.
  ASSERT_EQ(models->FindNode(h, "NECK_NODE", &neck), KR_OK);
  KRVector p;
  KRRotation q;
  ASSERT_EQ(models->GetNodeTransform(h, neck, &p, &q), KR_OK);
  EXPECT_NEAR(p.y, 10 + 68, 1e-4);
  EXPECT_EQ(GetModelNodeCount(h), HumanoidSkeleton().Count());
}

TEST_F(ModelQueriesTest, SocketsFollowTheirNodes) {
  uint64_t socket = 0;
  ASSERT_EQ(models->FindSocket(handle, "righthand", &socket), KR_OK);
  // Socket handles count from 1, which is why 0 and 3 are both refused further down.
  EXPECT_EQ(socket, 1u);
  EXPECT_EQ(models->FindSocket(handle, "Scope", &socket), KR_NODE_NOT_FOUND);
  KRVector p;
  KRRotation q;
  ASSERT_EQ(models->GetSocketTransform(handle, 1, &p, &q), KR_OK);
  EXPECT_NEAR(p.x, 100 + 28 + 2, 1e-4) << "two units past the right hand";
  EXPECT_NEAR(p.y, 66, 1e-4);
  const KRVector base{0, 0, 0};
  const KRRotation turned = AxisAngle({0, 1, 0}, 3.14159265f);
  // The given base and rotation replace the object's own place: the socket's offset of 28 + 2 = 30
  // turns to -30, and the object's x of 100 plays no part.
  ASSERT_EQ(models->GetSocketTransformAt(handle, 1, &base, &turned, &p, &q), KR_OK);
  EXPECT_NEAR(p.x, -30, 1e-3);
  // A null base is an error, not a request to fall back on the object's position.
  EXPECT_EQ(models->GetSocketTransformAt(handle, 1, nullptr, &turned, &p, &q), KR_NODE_NOT_FOUND);
  EXPECT_EQ(models->GetSocketTransform(handle, 0, &p, &q), KR_NODE_NOT_FOUND);
  EXPECT_EQ(models->GetSocketTransform(handle, 3, &p, &q), KR_NODE_NOT_FOUND);
  KRVector m;
  KRRotation mq;
  ASSERT_TRUE(GetSocketTransformInAnim(handle, "1StGd", "LeftHand", m, mq));
  EXPECT_GT(m.y, 66) << "the guard raises the arms";
}

TEST_F(ModelQueriesTest, FirstFramePositionsAndVertexBounds) {
  KRVector p;
  ASSERT_TRUE(GetNodePosInAnim(handle, "base", "Head_node", p));
  EXPECT_NEAR(p.y, 72, 1e-4);
  EXPECT_FALSE(GetNodePosInAnim(handle, "nothing", "Head_node", p));
  EXPECT_FALSE(GetNodePosInAnim(handle, "base", nullptr, p));
  ASSERT_TRUE(GetNodeVertexCentreInAnim(handle, "base", "Head_node", p));
  EXPECT_NEAR(p.y, 75, 1e-4) << "the head box sits 3 above its node";

  KRVector lo, hi, mean, lowEnd, highEnd;
  // A null animation name is accepted. The bounds are in model space: -18 to -8 does not include
  // the object's x of 100.
  ASSERT_TRUE(GetNodeVertexBoundsInAnim(handle, nullptr, "Left_armu_node", lo, hi, mean));
  EXPECT_NEAR(lo.x, -18, 1e-4);
  EXPECT_NEAR(hi.x, -8, 1e-4);
  // This is the asset's signed node index, not the uint64_t handle that ModelManager::FindNode
  // gives out; the two must not be mixed.
  const int32_t arm = GetObjectModel(human)->FindNode("Left_armu_node");
  ASSERT_TRUE(GetNodeVertexBounds(handle, arm, lo, hi, lowEnd, highEnd));
  EXPECT_NEAR(lowEnd.x, -18, 1e-4);
  EXPECT_NEAR(highEnd.x, -8, 1e-4);
  EXPECT_FALSE(GetNodeVertexBounds(handle, GetObjectModel(human)->FindNode("Jaw_node"), lo, hi, lowEnd, highEnd))
      << "a node without vertices";
}

TEST_F(ModelQueriesTest, OverlapMaskMarksTheNodesAnotherModelCovers) {
  ModelFileSpec helmet;
  helmet.nodes.resize(1);
  helmet.nodes[0].name = "root";
  // With the helmet placed at y = 75, the shell surrounds the head and the visor's centre lands at
  // 75 - 40 = 35, far below it. Leaving the visor out or in therefore changes which body nodes are
  // covered.
  helmet.pieces = {BoxPiece("shell", {0, 0, 0}, {5, 5, 5}, false), BoxPiece("visor", {0, -40, 0}, {1, 1, 1}, false)};
  helmet.animations = {ModelAnimSpec{"base", {}, 0, {{0, ""}}, {}, {}}};
  scene.AddFile("helmet.abc", helmet);
  ObjectHandle h = 0;
  scene.AddModel("helmet.abc", {}, false, &h);
  GetObjectModel(LookupObject(h));
  const ModelAsset& body = *GetObjectModel(human);
  uint64_t mask[2];
  // The helmet placed on the head (head box centre at 75).
  ASSERT_TRUE(BuildHandOverlapMask(handle, h, nullptr, "visor", 1.0f, KRRotation{}, {0, 75, 0}, mask));
  // One bit per body node index, 64 to a word: node 70 would be bit 6 of mask[1]. The two words
  // hold indices 0 to 127. The mask is captured by reference, so the same lambda reads the result
  // of the second call too.
  auto marked = [&](const char* node) {
    const int32_t i = body.FindNode(node);
    return (mask[i / 64] >> (i % 64)) & 1u;
  };
  EXPECT_TRUE(marked("Head_node"));
  EXPECT_FALSE(marked("Left_foot_node"));
  EXPECT_FALSE(marked("Torso_node"));
  ASSERT_TRUE(BuildHandOverlapMask(handle, h, nullptr, nullptr, 1.0f, KRRotation{}, {0, 75, 0}, mask));
  EXPECT_TRUE(marked("Torso_u_node")) << "the visor left in reaches down to the chest";
  // An unknown animation name fails, whereas a null one was accepted above.
  EXPECT_FALSE(BuildHandOverlapMask(handle, h, "nothing", nullptr, 1.0f, KRRotation{}, {}, mask));
}

// By the attached object's name first, then by the socket it rides on.
TEST_F(ModelQueriesTest, AttachmentsByName) {
  ObjectHandle gun = 0, bike = 0;
  KRObject* g = scene.AddModel("gun.abc", {}, false, &gun);
  g->name = "Rifle";
  KRObject* b = scene.AddModel("bike.abc", {}, false, &bike);
  b->name = "Bike01";
  // The bike goes in before the gun, and the last check depends on that order.
  human->attachments.push_back({b, "Motorcycle", {}, {}});
  human->attachments.push_back({g, "RightHand", {}, {}});
  EXPECT_EQ(FindAttachmentByName(handle, "rifle"), gun);
  EXPECT_EQ(FindAttachmentByName(handle, "motorcycle"), bike);
  EXPECT_EQ(FindAttachmentByName(handle, "righthand"), gun);
  EXPECT_EQ(FindAttachmentByName(handle, "pistol"), 0u);
  // A handle that belongs to no object gives 0, the same answer as a name that is not found.
  EXPECT_EQ(FindAttachmentByName(0x7777, "rifle"), 0u);
  g->name = "Motorcycle";
  // The bike comes first in the list and its socket matches, yet the gun wins by name. All names
  // must therefore be tried before any socket; testing both on each attachment in turn would
  // return the bike.
  EXPECT_EQ(FindAttachmentByName(handle, "Motorcycle"), gun) << "a name before a socket";
}

}  // namespace
}  // namespace drev::test
