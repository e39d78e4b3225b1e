// The model renderer's CPU side: vertex and palette packing, rigid nodes, arm-free copies,
// visible ranges, skinning matrices and node pins. No GL context is needed.
#include "render/frame/model_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/world/model_asset.h"
#include "engine/world/model_reader.h"
#include "support/world/raw_model_file.h"

namespace drev::engine {
namespace {

using drev::compat::ModelPiece;

// A raw weight as a model file would hold it; the weights of a vertex need not add up to 1.
struct Influence {
  uint32_t node;
  float weight;
};

// n nodes, node i at (0, 10 i, 0) with parent i - 1 (a straight chain).
ModelAsset Chain(int n) {
  // bind is row-major with the translation in elements 3, 7 and 11, so element 7 is the node's y.
  // The root gets parent -1.
  ModelAsset a;
  a.nodeCount = static_cast<uint32_t>(n);
  for (int i = 0; i < n; ++i) {
    drev::compat::ModelNode node;
    node.name = "n" + std::to_string(i);
    node.index = static_cast<uint32_t>(i);
    node.bind[7] = 10.0f * static_cast<float>(i);
    a.nodes.push_back(node);
    a.parents.push_back(i - 1);
  }
  return a;
}

// Appends the vertex and its weights to the piece and returns the index for a triangle corner. The
// index is 16 bits wide, so a piece built this way must stay below 65536 vertices.
uint16_t AddVertex(ModelPiece& p, KRVector position, const std::vector<Influence>& weights) {
  drev::compat::ModelVertex v;
  v.position = position;
  v.normal = {0, 1, 0};
  // Must be read before the loop below grows the list: the vertex owns the weightCount entries
  // that start here.
  v.firstWeight = static_cast<uint32_t>(p.weights.size());
  v.weightCount = static_cast<uint8_t>(weights.size());
  for (const Influence& w : weights) p.weights.push_back({w.node, position, w.weight});
  p.vertices.push_back(v);
  return static_cast<uint16_t>(p.vertices.size() - 1);
}

// A triangle whose three corners carry the same influences.
void AddTriangle(ModelPiece& p, const std::vector<Influence>& weights, float y = 0) {
  // Corners lie at x 0, 1 and 2 on height y, so a test can recognise a triangle in the packed data
  // by its y. No vertex is shared between triangles.
  drev::compat::ModelTriangle t;
  for (int c = 0; c < 3; ++c) t.index[c] = AddVertex(p, {static_cast<float>(c), y, 0}, weights);
  p.triangles.push_back(t);
}

// Turns a packed vertex back into (node, weight) pairs by looking its slots up in the palette, in
// slot order. Zero weights are skipped and their slots not checked; palette.at throws if a
// weighted slot lies beyond the palette.
std::vector<std::pair<int, float>> Stored(const drev::render::ModelVertex& v, const std::vector<uint16_t>& palette) {
  std::vector<std::pair<int, float>> out;
  for (int i = 0; i < 8; ++i) {
    const float w = i < 4 ? v.weight0[i] : v.weight1[i - 4];
    const uint8_t slot = i < 4 ? v.bone_slot0[i] : v.bone_slot1[i - 4];
    if (w != 0) out.emplace_back(palette.at(slot), w);
  }
  return out;
}

// Shares are taken over the full list before anything is dropped. Ten weights of 1 become 0.1 each
// and the eight kept ones add up to 0.8, not 1. In the fourth case the sum is 2, so node 2 keeps
// 0.5 after node 97 is dropped. In the third the sum is 0.0008, below the limit, so nothing is
// divided.
TEST(ModelPiecePacking, InfluencesTakePaletteSlotsAndKeepTheirShare) {
  struct Case {
    const char* what;
    int nodes;
    std::vector<Influence> weights;
    std::vector<std::pair<int, float>> stored;  // (node, weight)
  } cases[] = {
      {"ten influences keep the first eight",
       12,
       {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}},
       {{0, .1f}, {1, .1f}, {2, .1f}, {3, .1f}, {4, .1f}, {5, .1f}, {6, .1f}, {7, .1f}}},
      {"weights are shares of their sum", 4, {{2, 3}, {1, 1}}, {{2, .75f}, {1, .25f}}},
      {"a sum at most 0.001 is left as it is", 4, {{1, .0004f}, {2, .0004f}}, {{1, .0004f}, {2, .0004f}}},
      {"nodes from 96 on are dropped without renormalising", 100, {{97, 1}, {2, 1}}, {{2, .5f}}},
      {"no usable influence follows node 0", 100, {{97, 1}}, {{0, 1}}},
  };
  for (const Case& c : cases) {
    ModelAsset a = Chain(c.nodes);
    a.pieces.emplace_back();
    AddTriangle(a.pieces[0], c.weights);
    PieceVertexData d;
    ASSERT_TRUE(BuildPieceVertices(a, 0, {}, d)) << c.what;
    ASSERT_EQ(d.vertices.size(), 3u) << c.what;
    const auto got = Stored(d.vertices[0], d.palette);
    ASSERT_EQ(got.size(), c.stored.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].first, c.stored[i].first) << c.what << " influence " << i;
      EXPECT_NEAR(got[i].second, c.stored[i].second, 1e-6f) << c.what << " influence " << i;
    }
  }
}

TEST(ModelPiecePacking, PaletteHoldsTheFirst48NodesMet) {
  ModelAsset a = Chain(60);
  a.pieces.emplace_back();
  // Triangle n brings in node n, so nodes are met in the order 0, 1, 2 and so on, and slot i ends
  // up holding node i. Nodes 48 to 59 come too late for a slot.
  for (uint32_t n = 0; n < 60; ++n) AddTriangle(a.pieces[0], {{n, 0.5f}, {1, 0.5f}});
  PieceVertexData d;
  ASSERT_TRUE(BuildPieceVertices(a, 0, {}, d));
  ASSERT_EQ(d.palette.size(), 48u);
  for (size_t i = 0; i < 48; ++i) EXPECT_EQ(d.palette[i], i);
  // Node 50 has no slot: its half of the weight is gone, node 1 keeps its half.
  const auto got = Stored(d.vertices[3 * 50], d.palette);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, 1);
  EXPECT_FLOAT_EQ(got[0].second, 0.5f);
  // Triangle masks still name every node with weight.
  EXPECT_TRUE(MaskHasNode(d.masks[50], 50));
  EXPECT_TRUE(MaskHasNode(d.masks[50], 1));
}

TEST(ModelPiecePacking, CornerOutsideTheVertexListSitsOnNodeZeroAtTheOrigin) {
  ModelAsset a = Chain(3);
  a.pieces.emplace_back();
  ModelPiece& p = a.pieces[0];
  AddTriangle(p, {{2, 1}}, 5);
  // The piece has only three vertices, so index 40 points past its list.
  p.triangles[0].index[1] = 40;
  // Texture coordinates belong to the triangle corner and not to the vertex, so this one survives
  // although the vertex does not exist.
  p.triangles[0].u[1] = 0.25f;
  PieceVertexData d;
  ASSERT_TRUE(BuildPieceVertices(a, 0, {}, d));
  const drev::render::ModelVertex& v = d.vertices[1];
  EXPECT_EQ(v.position[0], 0);
  EXPECT_EQ(v.position[1], 0);
  EXPECT_EQ(v.tex_coord[0], 0.25f);
  EXPECT_EQ(Stored(v, d.palette), (std::vector<std::pair<int, float>>{{0, 1.0f}}));
  // The bad index changes only its own corner; the neighbouring one keeps its height of 5.
  EXPECT_EQ(d.vertices[0].position[1], 5);
}

TEST(ModelPiecePacking, RigidNodeFromThePrimaryInfluences) {
  // Only a direct parent and child merge into one rigid node. In the chain, 3 is the child of 2,
  // whatever order they come in, but 4 is a grandchild of 2, so that pair gives -1.
  struct Case {
    const char* what;
    std::vector<uint32_t> primaries;  // one triangle rigid on each
    int rigid;
  } cases[] = {
      {"one node", {3, 3}, 3},
      {"a node and its child give the child", {2, 3}, 3},
      {"the child first gives the child too", {3, 2}, 3},
      {"two unrelated nodes", {2, 4}, -1},
      {"three nodes", {2, 3, 4}, -1},
  };
  for (const Case& c : cases) {
    ModelAsset a = Chain(6);
    a.pieces.emplace_back();
    for (uint32_t n : c.primaries) AddTriangle(a.pieces[0], {{n, 1.0f}});
    PieceVertexData d;
    ASSERT_TRUE(BuildPieceVertices(a, 0, {}, d)) << c.what;
    EXPECT_EQ(d.rigidNode, c.rigid) << c.what;
  }
  // A second influence does not make a node primary.
  ModelAsset a = Chain(6);
  a.pieces.emplace_back();
  // Node 3 is both the first influence and the heaviest, so this case does not tell which of the
  // two makes a node primary.
  AddTriangle(a.pieces[0], {{3, 0.9f}, {5, 0.1f}});
  PieceVertexData d;
  ASSERT_TRUE(BuildPieceVertices(a, 0, {}, d));
  EXPECT_EQ(d.rigidNode, 3);
}

TEST(ModelPiecePacking, ArmFreeCopyHoldsTheUnflaggedTriangles) {
  ModelAsset a = Chain(4);
  a.pieces.emplace_back();
  AddTriangle(a.pieces[0], {{1, 1}}, 1);
  AddTriangle(a.pieces[0], {{2, 1}}, 2);
  AddTriangle(a.pieces[0], {{3, 1}}, 3);
  PieceVertexData d;
  // One flag for each triangle. The full set comes first with 9 vertices, and the copy without
  // triangle 1 follows as vertices 9 to 14, which makes 15 in all.
  ASSERT_TRUE(BuildPieceVertices(a, 0, {0, 1, 0}, d));
  EXPECT_TRUE(d.hasArmFree);
  EXPECT_EQ(d.fullCount, 9);
  EXPECT_EQ(d.armFreeCount, 6);
  ASSERT_EQ(d.vertices.size(), 15u);
  EXPECT_EQ(d.vertices[9].position[1], 1);   // triangle 0
  EXPECT_EQ(d.vertices[12].position[1], 3);  // triangle 2
  // One mask for each copied triangle, so entry 1 belongs to triangle 2 of the piece, the one on
  // node 3.
  ASSERT_EQ(d.armFreeMasks.size(), 2u);
  EXPECT_TRUE(MaskHasNode(d.armFreeMasks[1], 3));

  // Flags that are all zero give no copy. The same d is passed again, so this also shows that the
  // build replaces earlier output: 9 vertices, not 15 plus 9.
  ASSERT_TRUE(BuildPieceVertices(a, 0, {0, 0, 0}, d));
  EXPECT_FALSE(d.hasArmFree);
  EXPECT_EQ(d.vertices.size(), 9u);
}

TEST(ModelPiecePacking, PieceBeyondTheVertexCapIsRefusedBeforeAllocating) {
  ModelAsset a = Chain(1);
  a.pieces.emplace_back();
  // One vertex is enough, as the size checked against the cap comes from the triangles, three
  // packed vertices for each.
  a.pieces[0].vertices.resize(1);
  a.pieces[0].triangles.resize(kModelMaxPieceVertices / 3 + 1);  // one more than the cap holds
  PieceVertexData d;
  EXPECT_FALSE(BuildPieceVertices(a, 0, {}, d));
  // A capacity of zero shows that the refusal came before any memory was reserved for the
  // vertices.
  EXPECT_EQ(d.vertices.capacity(), 0u);
  // An arm-free copy counts against the cap too.
  a.pieces[0].triangles.resize(kModelMaxPieceVertices / 6 + 1);
  std::vector<uint8_t> arm(a.pieces[0].triangles.size(), 0);
  arm[0] = 1;
  EXPECT_FALSE(BuildPieceVertices(a, 0, arm, d));
}

TEST(ModelVisibleRanges, HiddenNodesEndRuns) {
  // head is a bit in the first word of the mask and hand one in the second, so both words take
  // part in the test.
  const NodeMask head{uint64_t{1} << 5, 0}, hand{0, uint64_t{1} << 6}, body{1, 0};
  const std::vector<NodeMask> masks = {body, head, body, body, hand, body};
  // Ranges are (first vertex, vertex count), three vertices to a triangle, with base added to the
  // first. Hiding hand removes triangle 4: triangles 0 to 3 give {100, 12} and triangle 5 starts
  // at 100 + 15, giving {115, 3}. Neighbouring visible triangles join into one range.
  struct Case {
    NodeMask hidden;
    int32_t base;
    std::vector<VertexRange> ranges;
  } cases[] = {
      {head, 0, {{0, 3}, {6, 12}}},
      {hand, 100, {{100, 12}, {115, 3}}},
      {NodeMask{head[0], hand[1]}, 0, {{0, 3}, {6, 6}, {15, 3}}},
      {body, 0, {{3, 3}, {12, 3}}},
      {NodeMask{body[0] | head[0], hand[1]}, 0, {}},
  };
  // Shared by all cases, so each call has to replace the ranges of the one before.
  std::vector<VertexRange> out;
  for (const Case& c : cases) {
    BuildVisibleRanges(masks, c.hidden, c.base, out);
    EXPECT_EQ(out, c.ranges);
  }
}

// Root, forearm, hand in a chain along y; node 3 (a child of the root) is the pins'
// target; pieces rigid on each of the first three nodes.
struct PinRig {
  ModelAsset asset = Chain(4);
  ModelRenderer renderer;
  std::vector<float> positions, rotations;

  PinRig() {
    // Chain gave node 3 the parent 2; moving it under the root keeps the target out of the arm's
    // own branch.
    asset.parents[3] = 0;
    const char* names[3] = {"body", "arm", "hand"};
    for (uint32_t n = 0; n < 3; ++n) {
      // Piece n is rigid on node n, so Pieces()[1] is the forearm and Pieces()[2] the hand in the
      // tests below.
      asset.pieces.emplace_back();
      asset.pieces.back().name = names[n];
      AddTriangle(asset.pieces.back(), {{n, 1.0f}});
    }
    // Needs the finished pieces, so it comes after the loop that adds them.
    renderer.BuildCpuOnly(asset, {});
    // The pose starts as the bind pose: three floats of position for each node and a quaternion in
    // x, y, z, w order, here the identity.
    for (int i = 0; i < 4; ++i) {
      positions.insert(positions.end(), {0, 10.0f * static_cast<float>(i), 0});
      rotations.insert(rotations.end(), {0, 0, 0, 1});
    }
    // Node 3 starts at element 3 * 3 = 9.
    positions[9] = 4;  // the target node posed at (4, 25, 0)
    positions[10] = 25;
  }
  // pins is null or points to an array of two; the tests fill in the first and leave the second at
  // its defaults.
  void Pose(const ModelNodePin* pins) {
    renderer.Pose(asset, positions.data(), rotations.data(), 4, pins, nullptr);
  }
  // Multiplies a bind-space point by the node's skinning matrix, row-major with the translation in
  // column 3, and so gives the place where a vertex rigid on that node is drawn.
  std::array<float, 3> Apply(int node, std::array<float, 3> p) const {
    const RowMat4& m = renderer.SkinningMatrix(node);
    std::array<float, 3> out{};
    for (int r = 0; r < 3; ++r) out[r] = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3];
    return out;
  }
};

void ExpectPoint(const std::array<float, 3>& got, const std::array<float, 3>& want, const char* what) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 1e-4f) << what << " axis " << k;
}

TEST(ModelPose, SkinningMatricesCarryBindPointsToTheirPose) {
  PinRig rig;
  // The forearm turns 90 degrees about z at (0, 10, 0) and the whole chain moves by x 5.
  const float s = std::sqrt(0.5f);
  // Pose positions are absolute for each node, so moving the chain means shifting every node and
  // not just the root.
  for (int i = 0; i < 4; ++i) rig.positions[3 * i] += 5;
  // z and w both sqrt(0.5) make a quarter turn about z. The bind point (0, 15, 0) is (0, 5, 0)
  // from the joint, which turns into (-5, 0, 0); added to the posed joint (5, 10, 0) that gives
  // (0, 10, 0).
  rig.rotations[4 * 1 + 2] = s;
  rig.rotations[4 * 1 + 3] = s;
  rig.Pose(nullptr);
  ExpectPoint(rig.Apply(1, {0, 10, 0}), {5, 10, 0}, "joint");
  ExpectPoint(rig.Apply(1, {0, 15, 0}), {0, 10, 0}, "a point 5 up the forearm now points along -x");
  ExpectPoint(rig.Apply(0, {1, 2, 3}), {6, 2, 3}, "root");
}

TEST(ModelPose, PinsCollapseStretchAndSuppress) {
  PinRig rig;
  ModelNodePin pins[2];
  pins[0].node = 2;
  // Valid targets are 0 to 3; with 4 the whole pin is dropped and reads back as node -1.
  pins[0].target = 4;  // equal to the pose's node count: ignored
  rig.Pose(pins);
  EXPECT_EQ(rig.renderer.Pin(0).node, -1);
  EXPECT_FALSE(rig.renderer.PinCorrectionApplied());

  // A pin with only a node and a target yields a matrix that gathers points at the target's posed
  // position (4, 25, 0). It suppresses no piece.
  pins[0].target = 3;
  rig.Pose(pins);
  EXPECT_EQ(rig.renderer.Pin(0).node, 2);
  const RowMat4& collapse = rig.renderer.CollapseMatrix(0);
  EXPECT_EQ(collapse[3], 4);
  EXPECT_EQ(collapse[7], 25);
  EXPECT_EQ(collapse[0], 0);
  EXPECT_EQ(collapse[15], 1);
  EXPECT_FALSE(rig.renderer.Pieces()[2].suppressed);

  // Stretch the forearm so that the hand joint reaches the target plus the offset, the
  // elbow staying put; pieces rigid on the hand are suppressed, arm-free ranges used.
  rig.renderer.Pieces()[1].hasArmFree = true;
  pins[0].stretchParent = 1;
  pins[0].offset[0] = 1;
  // The goal is the target (4, 25, 0) plus the offset, (5, 25, 0). The forearm from the elbow (0,
  // 10, 0) to the hand joint was 10 long and must now span (5, 15, 0), about 15.8, so it both
  // turns and stretches by roughly 1.58.
  rig.Pose(pins);
  EXPECT_TRUE(rig.renderer.PinCorrectionApplied());
  ExpectPoint(rig.Apply(1, {0, 10, 0}), {0, 10, 0}, "elbow");
  ExpectPoint(rig.Apply(1, {0, 20, 0}), {5, 25, 0}, "hand joint");
  EXPECT_TRUE(rig.renderer.Pieces()[2].suppressed);
  EXPECT_FALSE(rig.renderer.Pieces()[1].suppressed);
  EXPECT_TRUE(rig.renderer.Pieces()[1].useArmFree);
  EXPECT_FALSE(rig.renderer.Pieces()[0].useArmFree);

  // With a seam record between forearm and hand, its point is what reaches the target.
  rig.asset.handSeams[0].armNode = 1;
  rig.asset.handSeams[0].wristNode = 2;
  rig.asset.handSeams[0].centre = {0, 18, 0};
  rig.asset.handSeams[0].valid = 1;
  rig.Pose(pins);
  // The seam point lies 8 above the elbow in the bind pose, and it takes over the goal that the
  // hand joint, 10 above, had before.
  ExpectPoint(rig.Apply(1, {0, 18, 0}), {5, 25, 0}, "seam point");
}

TEST(ModelPose, PlacedNodeSquashesAcrossTheLineToItsTarget) {
  struct Case {
    // Acts only strictly between 0 and 1. A value of 0 therefore leaves the forearm as it is
    // instead of flattening it onto the line.
    float squash;
    std::array<float, 3> at;  // where (4, 18, 0) on the forearm lands
  } cases[] = {
      {1.0f, {4, 18, 0}},   // the default leaves it
      {0.5f, {2, 18, 0}},   // half the extent across the forearm's line
      {0.0f, {4, 18, 0}},   // outside (0, 1): unsquashed
  };
  for (const Case& c : cases) {
    PinRig rig;
    rig.asset.handSeams[1].armNode = 1;
    rig.asset.handSeams[1].wristNode = 2;
    rig.asset.handSeams[1].centre = {0, 18, 0};
    rig.asset.handSeams[1].valid = 1;
    ModelNodePin pins[2];
    // Forearm and hand still stand in their bind pose, so the line from node 1 to node 2 is the
    // axis x = 0 and placing the forearm moves nothing. What remains is the squash: x goes from 4
    // to 4 * 0.5 = 2, while y, along the line, stays 18.
    pins[0].node = 1;
    pins[0].target = 2;
    pins[0].placeNode = 1;
    pins[0].squash = c.squash;
    rig.Pose(pins);
    ExpectPoint(rig.Apply(1, {4, 18, 0}), c.at, "squash");
    // A point on the line has no extent across it, so no squash value may move it.
    ExpectPoint(rig.Apply(1, {0, 12, 0}), {0, 12, 0}, "on the line");
  }
}

TEST(ModelPose, HidingANodeRemovesExactlyItsTriangles) {
  ModelAsset a = Chain(6);
  a.pieces.emplace_back();
  AddTriangle(a.pieces[0], {{1, 1}});
  // A share of 0.2 is enough: hiding goes by whether a triangle has weight on the node, not by how
  // much, or slivers of the head would stay visible.
  AddTriangle(a.pieces[0], {{5, 0.2f}, {1, 0.8f}});  // touches the head
  AddTriangle(a.pieces[0], {{2, 1}});
  ModelRenderer r;
  r.BuildCpuOnly(a, {});
  // Six nodes, all at the origin; the ranges depend on the mask and not on the pose.
  std::vector<float> positions(18, 0), rotations;
  for (int i = 0; i < 6; ++i) rotations.insert(rotations.end(), {0, 0, 0, 1});
  const NodeMask head{uint64_t{1} << 5, 0};
  r.Pose(a, positions.data(), rotations.data(), 6, nullptr, &head);
  // Triangle 1 covers vertices 3 to 5, and its removal splits the piece's 9 vertices into two
  // runs.
  EXPECT_EQ(r.Pieces()[0].visibleRanges, (std::vector<VertexRange>{{0, 3}, {6, 3}}));
  const NodeMask none{};
  // An empty mask clears the ranges left by the previous pose and does not give a single range {0,
  // 9}.
  r.Pose(a, positions.data(), rotations.data(), 6, nullptr, &none);
  EXPECT_TRUE(r.Pieces()[0].visibleRanges.empty());
}

TEST(ModelBuild, BackFacesCulledForAlphaTestedSkinsOnDoubleSidedModels) {
  // Culling needs both an alpha reference above 0 and a back-to-back ratio of at least 0.2; the
  // limit itself counts. A reference of 0 or -1 does not count as alpha testing, however high the
  // ratio.
  struct Case {
    int32_t alpha_ref;
    float back_to_back;
    bool cull;
  } cases[] = {{128, 0.2f, true}, {128, 0.19f, false}, {0, 0.5f, false}, {-1, 1.0f, false}};
  for (const Case& c : cases) {
    ModelAsset a = Chain(1);
    a.backToBackRatio = c.back_to_back;
    // The tested reference sits in slot 1 behind a slot without one, so looking at the first slot
    // alone would fail the first case.
    const int32_t refs[2] = {-1, c.alpha_ref};
    ModelSkinSlots skins;
    skins.slotCount = 2;
    skins.alphaRefs = refs;
    ModelRenderer r;
    r.BuildCpuOnly(a, skins);
    EXPECT_EQ(r.CullBackFaces(), c.cull) << c.alpha_ref << " " << c.back_to_back;
  }
}

TEST(ModelBuild, PieceMaterialComesFromItsSkinSlot) {
  ModelAsset a = Chain(1);
  // The numbers are skin slots. Only slots 0 and 1 exist below, so the third piece, with slot 3,
  // has to fall back.
  for (uint16_t t : {0, 1, 3}) {
    a.pieces.emplace_back();
    a.pieces.back().texture = t;
    AddTriangle(a.pieces.back(), {{0, 1}});
  }
  const uint32_t textures[2] = {11, 12};
  const int32_t refs[2] = {-1, 64};
  const uint8_t translucent[2] = {0, 1};
  // Slot 1 alone carries a switch, which is enough for HasTextureSwitches to be true.
  const ModelTextureSwitches switches[2] = {{}, {1, 0}};
  ModelSkinSlots skins{textures, 2, refs, translucent, nullptr, switches};
  ModelRenderer r;
  r.BuildCpuOnly(a, skins);
  ASSERT_EQ(r.Pieces().size(), 3u);
  EXPECT_EQ(r.Pieces()[0].texture, 11u);
  EXPECT_EQ(r.Pieces()[1].texture, 12u);
  EXPECT_EQ(r.Pieces()[1].alphaRef, 64);
  EXPECT_TRUE(r.Pieces()[1].translucent);
  EXPECT_EQ(r.Pieces()[2].texture, 0u);  // beyond the slots: magenta
  // The fallback also gets -1 as its alpha reference, so nothing is read past the end of the
  // two-entry arrays.
  EXPECT_EQ(r.Pieces()[2].alphaRef, -1);
  EXPECT_TRUE(r.HasTextureSwitches());
}

// The files a damaged model gives the reader (from the independent writer): every corner is
// skinned by nodes that exist, a vertex without a usable influence (zero-filled, or weighted
// only to missing nodes) follows node 0, and a corner beyond its piece sits at the origin.
TEST(ModelPiecePacking, DamagedFilesSkinOnlyByNodesThatExist) {
  using drev::test::RawModelForm;
  for (RawModelForm form : {RawModelForm::kSound, RawModelForm::kNodesBeforePieces, RawModelForm::kWeightsOnMissingNodes,
                            RawModelForm::kZeroWeightTails, RawModelForm::kTriangleIndexOutOfRange,
                            RawModelForm::kWeightCount0, RawModelForm::kWeightCount11, RawModelForm::kCutInsideNodes}) {
    SCOPED_TRACE(static_cast<int>(form));
    const std::string bytes = drev::test::WriteRawModelFile(form);
    ModelAsset a;
    // Parsing has to succeed even for the damaged forms; the checks below then run on whatever the
    // reader kept.
    ASSERT_TRUE(drev::compat::ParseModelFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), a));
    for (size_t p = 0; p < a.pieces.size(); ++p) {
      const ModelPiece& piece = a.pieces[p];
      PieceVertexData d;
      ASSERT_TRUE(BuildPieceVertices(a, p, {}, d));
      // Packed vertices are not shared: each triangle corner gets its own, so vertex k is corner k
      // % 3 of triangle k / 3.
      ASSERT_EQ(d.vertices.size(), piece.triangles.size() * 3);
      // Node 0 is allowed whatever nodeCount says, since it is the fallback for corners that have
      // no usable influence.
      for (uint16_t node : d.palette) EXPECT_TRUE(node == 0 || node < a.nodeCount) << node;
      for (size_t k = 0; k < d.vertices.size(); ++k) {
        const uint16_t index = piece.triangles[k / 3].index[k % 3];
        const auto stored = Stored(d.vertices[k], d.palette);
        float sum = 0;
        for (const auto& [node, weight] : stored) sum += weight;
        // Works out from the parsed piece, independently of the packing, whether the corner has a
        // positive weight on an existing node. A corner outside the vertex list never has one.
        bool usable = false;
        if (index < piece.vertices.size())
          for (const auto& w : piece.WeightsOf(piece.vertices[index])) usable = usable || (w.node < a.nodeCount && w.weight > 0);
        if (!usable) {
          ASSERT_EQ(stored.size(), 1u) << "corner " << k;
          EXPECT_EQ(stored[0], std::make_pair(0, 1.0f)) << "corner " << k;
        } else {
          EXPECT_GT(sum, 0) << "corner " << k;
          // The sum may stay below 1, because shares lost to missing nodes are not spread over the
          // rest; it may pass 1 only by rounding.
          EXPECT_LE(sum, 1.0f + 1e-6f) << "corner " << k;
        }
        if (index >= piece.vertices.size()) {
          EXPECT_EQ(d.vertices[k].position[1], 0) << "corner " << k;
        }
      }
    }
    // Posed in the bind pose of the nodes that were read.
    ModelRenderer r;
    r.BuildCpuOnly(a, {});
    std::vector<float> positions, rotations;
    for (const auto& node : a.nodes) {
      // Elements 3, 7 and 11 are the translation column of the bind matrix. The rotations are
      // simply the identity, as only the node count is checked after posing.
      positions.insert(positions.end(), {node.bind[3], node.bind[7], node.bind[11]});
      rotations.insert(rotations.end(), {0, 0, 0, 1});
    }
    r.Pose(a, positions.data(), rotations.data(), static_cast<int>(a.nodes.size()), nullptr, nullptr);
    EXPECT_EQ(r.NodeCount(), static_cast<int>(a.nodeCount));
  }
}

}  // namespace
}  // namespace drev::engine
