// The model file reader against files from the writer: round trips, the format's limits,
// refused headers, damaged sections read up to the damage, and random damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "app/base/log.h"
#include "engine/world/model_reader.h"
#include "support/assets/fuzz.h"
#include "support/world/model_fixtures.h"

namespace drev::test {
namespace {

using drev::compat::ModelAsset;

bool Parse(const std::string& bytes, ModelAsset& a) {
  return drev::compat::ParseModelFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), a);
}

ModelAsset ParseSpec(const ModelFileSpec& spec) { return ParseModelSpec(spec); }

// What every parsed asset must hold, damaged or not: nothing refers beyond what was read.
void ExpectConsistent(const ModelAsset& a) {
  ASSERT_EQ(a.nodeCount, a.nodes.size());
  ASSERT_EQ(a.parents.size(), a.nodeCount);
  for (const auto& p : a.pieces) {
    uint32_t weights = 0;
    for (const auto& v : p.vertices) {
      ASSERT_GE(v.weightCount, 1);
      ASSERT_LE(v.weightCount, 10);
      ASSERT_EQ(v.firstWeight, weights);
      weights += v.weightCount;
    }
    ASSERT_EQ(weights, p.weights.size());
    for (const auto& w : p.weights) ASSERT_LT(w.node, a.nodeCount);
    for (const auto& t : p.triangles)
      for (uint16_t i : t.index) ASSERT_LT(i, p.vertices.size());
  }
  for (const auto& anim : a.animations) {
    ASSERT_EQ(anim.keyframeCount, anim.keyframes.size());
    ASSERT_LE(anim.keyframeCount, drev::compat::kMaxModelKeyframes);
  }
  ASSERT_LE(a.sockets.size(), drev::compat::kMaxModelSockets);
  ASSERT_LE(a.animations.size(), drev::compat::kMaxModelAnimations);
}

ModelVertexSpec Vertex(uint32_t node, KRVector p, int weights = 1) {
  ModelVertexSpec v;
  v.position = p;
  for (int i = 0; i < weights; ++i) v.weights.push_back({node, p, 1.0f / weights});
  return v;
}

// One node, one piece of n vertices in a row and triangles (i, i+1, i+2).
ModelFileSpec Strip(int vertices) {
  ModelFileSpec m;
  m.nodes.resize(1);
  m.nodes[0].name = "root";
  ModelPieceSpec p;
  p.name = "strip";
  for (int i = 0; i < vertices; ++i) p.vertices.push_back(Vertex(0, {static_cast<float>(i), static_cast<float>(i % 2), 0}));
  for (int i = 0; i + 2 < vertices; ++i)
    p.triangles.push_back({{static_cast<uint16_t>(i), static_cast<uint16_t>(i + 1), static_cast<uint16_t>(i + 2)}});
  m.pieces = {p};
  return m;
}

TEST(ModelReader, RoundTripsBothVersions) {
  for (uint32_t version : {11u, 12u}) {
    SCOPED_TRACE(version);
    ModelFileSpec spec = HumanoidModel(version);
    spec.childTransforms.assign(spec.nodes.size(), NodeTransform{});
    spec.childTransforms[3].position = {0, 1, 0};
    spec.childModels = {"parts/arms.abc", "", "parts/legs.abc"};
    spec.bindings = {{"LRun", {1, 2, 3}, {0, 0, 5}}};
    const ModelAsset a = ParseSpec(spec);
    ExpectConsistent(a);
    EXPECT_EQ(a.version, version);
    EXPECT_EQ(a.commandText, "humanoid");
    ASSERT_EQ(a.nodeCount, spec.nodes.size());
    const Skeleton s = HumanoidSkeleton();
    for (size_t i = 0; i < spec.nodes.size(); ++i) {
      EXPECT_EQ(a.nodes[i].name, spec.nodes[i].name);
      EXPECT_EQ(a.nodes[i].childCount, spec.nodes[i].childCount);
      EXPECT_EQ(a.nodes[i].bind[7], spec.nodes[i].bind[7]);
      EXPECT_EQ(a.parents[i], s.ParentOf(static_cast<int>(i)));
    }
    ASSERT_EQ(a.pieces.size(), spec.pieces.size());
    for (size_t p = 0; p < spec.pieces.size(); ++p) {
      EXPECT_EQ(a.pieces[p].name, spec.pieces[p].name);
      EXPECT_EQ(a.pieces[p].vertices.size(), spec.pieces[p].vertices.size());
      EXPECT_EQ(a.pieces[p].triangles.size(), spec.pieces[p].triangles.size());
    }
    const auto& v = a.pieces[0].vertices[5];
    EXPECT_EQ(v.position.x, spec.pieces[0].vertices[5].position.x);
    EXPECT_EQ(a.pieces[0].WeightsOf(v)[0].offset.y, spec.pieces[0].vertices[5].weights[0].offset.y);
    ASSERT_EQ(a.animations.size(), spec.animations.size());
    const int run = a.FindAnimation("lrun");
    ASSERT_GE(run, 0);
    const auto& anim = a.animations[run];
    EXPECT_EQ(anim.keyframeCount, 3u);
    EXPECT_EQ(anim.length, 1000u);
    EXPECT_EQ(anim.keyframes[1].command, "FOOTSTEP left");
    EXPECT_EQ(anim.interpolationTime, version == 12 ? 200u : 0u);
    EXPECT_EQ(anim.keys.size(), spec.nodes.size() * 3);
    EXPECT_EQ(anim.keys[7].rotation.x, spec.animations[run].keys[7].rotation.x);
    EXPECT_EQ(anim.bindingPresent, 1);
    EXPECT_EQ(anim.rootOffset.z, 5);
    EXPECT_EQ(a.weightSets.size(), 5u);
    EXPECT_EQ(a.weightSets[3].weights, spec.weightSets[3].weights);
    ASSERT_EQ(a.sockets.size(), 2u);
    EXPECT_EQ(a.sockets[0].name, "RightHand");
    EXPECT_EQ(a.sockets[0].position.x, 2);
    EXPECT_EQ(a.childModelNames, (std::vector<std::string>{"parts/arms.abc", "parts/legs.abc"}));
    EXPECT_EQ(a.childModelTransforms[3].position.y, 1);
    EXPECT_TRUE(a.hasBounds);
    EXPECT_EQ(a.handRig[drev::compat::kRigLeftWrist], -1);  // a body, not player-view hands
  }
}

TEST(ModelReader, RefusesDamagedHeaders) {
  const std::string good = WriteModelFile(HumanoidModel());
  auto patched = [&](size_t at, uint32_t value) {
    std::string b = good;
    std::memcpy(&b[at], &value, 4);
    return b;
  };
  std::string firstIsPieces = good;
  firstIsPieces.replace(2, 6, "Pieces");
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"63 bytes", good.substr(0, 63)},
      {"empty", std::string()},
      {"first section is not the header", firstIsPieces},
      {"version 13", patched(12, 13)},
      {"version 10", patched(12, 10)},
  };
  for (const auto& c : cases) {
    ModelAsset a;
    EXPECT_FALSE(Parse(c.bytes, a)) << c.what;
  }
  ModelAsset a;
  EXPECT_TRUE(Parse(good.substr(0, 64), a)) << "a header alone is a model without sections";
  EXPECT_TRUE(a.pieces.empty());
}

TEST(ModelReader, FormatLimits) {
  const struct {
    const char* what;
    std::function<void(ModelFileSpec&)> make;
    std::function<void(const ModelAsset&)> check;
  } cases[] = {
      {"100,000 vertices are read", [](ModelFileSpec& m) { m = Strip(100000); },
       [](const ModelAsset& a) { EXPECT_EQ(a.pieces.at(0).vertices.size(), 100000u); }},
      {"100,001 vertices drop the piece", [](ModelFileSpec& m) { m = Strip(100001); },
       [](const ModelAsset& a) { EXPECT_TRUE(a.pieces.empty()); }},
      {"100,000 triangles are read",
       [](ModelFileSpec& m) {
         m = Strip(3);
         m.pieces[0].triangles.assign(100000, ModelTriangleSpec{{0, 1, 2}});
       },
       [](const ModelAsset& a) { EXPECT_EQ(a.pieces.at(0).triangles.size(), 100000u); }},
      {"100,001 triangles drop the piece",
       [](ModelFileSpec& m) {
         m = Strip(3);
         m.pieces[0].triangles.assign(100001, ModelTriangleSpec{{0, 1, 2}});
       },
       [](const ModelAsset& a) { EXPECT_TRUE(a.pieces.empty()); }},
      {"1,024 animations are read, a 1,025th is not",
       [](ModelFileSpec& m) {
         m = Strip(3);
         m.animations.assign(1025, ModelAnimSpec{"a", {}, 0, {{0, ""}, {10, ""}}, {}, {}});
         m.animations.back().name = "last";
       },
       [](const ModelAsset& a) {
         EXPECT_EQ(a.animations.size(), 1024u);
         EXPECT_LT(a.FindAnimation("last"), 0);
       }},
      {"10,000 keyframes are read",
       [](ModelFileSpec& m) {
         m = Strip(3);
         ModelAnimSpec anim{"long", {}, 0, {}, {}, {}};
         for (uint32_t k = 0; k < 10000; ++k) anim.keyframes.push_back({k * 10, ""});
         m.animations = {anim, ModelAnimSpec{"next", {}, 0, {{0, ""}}, {}, {}}};
       },
       [](const ModelAsset& a) {
         ASSERT_EQ(a.animations.size(), 2u);
         EXPECT_EQ(a.animations[0].keyframeCount, 10000u);
         EXPECT_EQ(a.animations[0].length, 99990u);
       }},
      {"10,001 keyframes keep the animation without them and end the section",
       [](ModelFileSpec& m) {
         m = Strip(3);
         ModelAnimSpec anim{"long", {}, 0, {}, {}, {}};
         for (uint32_t k = 0; k < 10001; ++k) anim.keyframes.push_back({k, ""});
         m.animations = {anim, ModelAnimSpec{"next", {}, 0, {{0, ""}}, {}, {}}};
       },
       [](const ModelAsset& a) {
         ASSERT_EQ(a.animations.size(), 1u);
         EXPECT_EQ(a.animations[0].keyframeCount, 0u);
       }},
      {"1 to 10 weights per vertex are kept",
       [](ModelFileSpec& m) {
         m = Strip(10);
         for (int i = 0; i < 10; ++i) m.pieces[0].vertices[i] = Vertex(0, {static_cast<float>(i), 0, 0}, i + 1);
       },
       [](const ModelAsset& a) {
         ASSERT_EQ(a.pieces.at(0).vertices.size(), 10u);
         EXPECT_EQ(a.pieces[0].vertices[9].weightCount, 10);
         EXPECT_EQ(a.pieces[0].weights.size(), 55u);
       }},
      {"11 weights end the vertex list",
       [](ModelFileSpec& m) {
         m = Strip(10);
         m.pieces[0].vertices[6] = Vertex(0, {6, 0, 0}, 11);
       },
       [](const ModelAsset& a) { EXPECT_EQ(a.pieces.at(0).vertices.size(), 6u); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ModelFileSpec spec;
    c.make(spec);
    ModelAsset a = ParseSpec(spec);
    ExpectConsistent(a);
    c.check(a);
  }
}

TEST(ModelReader, WarnsOnceAboutMoreThanEightWeights) {
  drev::compat::ResetModelReaderWarningForTest();
  ModelFileSpec spec = Strip(4);
  spec.pieces[0].vertices[1] = Vertex(0, {1, 0, 0}, 9);
  spec.pieces[0].vertices[2] = Vertex(0, {2, 0, 0}, 10);
  const uint32_t before = LogRing::Instance().Count();
  ParseSpec(spec);
  ParseSpec(spec);
  int warnings = 0;
  for (const std::string& line : LogRing::Instance().NewestLines(LogRing::Instance().Count() - before))
    if (line.find("F562: vertex has 9 bone influences") != std::string::npos) ++warnings;
  EXPECT_EQ(warnings, 1);
}

// A vertex list cut short keeps exactly the vertices read; triangles and weights never
// name what is not there.
TEST(ModelReader, KeepsOnlyValidVerticesTrianglesAndWeights) {
  const struct {
    const char* what;
    std::function<void(ModelFileSpec&)> damage;
    size_t vertices;
    size_t triangles;
  } cases[] = {
      {"a vertex with 11 weights ends the list", [](ModelFileSpec& m) { m.pieces[0].vertices[5] = Vertex(0, {5, 0, 0}, 11); },
       5, 3},
      {"a declared count above the vertices written",
       [](ModelFileSpec& m) { m.pieces[0].declaredVertexCount = 14; }, 10, 8},
      {"a weight on a node that does not exist ends the list",
       [](ModelFileSpec& m) { m.pieces[0].vertices[3].weights.push_back({7, {}, 0.5f}); }, 3, 1},
      {"a triangle naming a missing vertex is dropped",
       [](ModelFileSpec& m) { m.pieces[0].triangles[2].index[1] = 40; }, 10, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ModelFileSpec spec = Strip(10);
    c.damage(spec);
    ModelAsset a = ParseSpec(spec);
    ExpectConsistent(a);
    ASSERT_EQ(a.pieces.size(), 1u);
    EXPECT_EQ(a.pieces[0].vertices.size(), c.vertices);
    EXPECT_EQ(a.pieces[0].triangles.size(), c.triangles);
  }
}

// A damaged section is read up to the damage; the sections after it are still read.
TEST(ModelReader, DamagedSectionsKeepWhatCameBefore) {
  const ModelFileSpec base = HumanoidModel();
  ModelFileLayout layout;
  WriteModelFile(base, &layout);
  const struct {
    const char* section;
    size_t keep;  // data bytes kept
    std::function<void(const ModelAsset&)> check;
  } cases[] = {
      // Inside the sixth vertex of the first piece.
      {"Pieces", 8 + 18 + base.pieces[0].name.size() + 4 + base.pieces[0].triangles.size() * 30 + 4 + 5 * 48 + 10,
       [&](const ModelAsset& a) {
         ASSERT_EQ(a.pieces.size(), 1u);
         EXPECT_EQ(a.pieces[0].vertices.size(), 5u);
         EXPECT_EQ(a.animations.size(), base.animations.size());
       }},
      {"Nodes", 200,
       [&](const ModelAsset& a) {
         EXPECT_LT(a.nodeCount, base.nodes.size());
         EXPECT_TRUE(a.weightSets.empty());
         EXPECT_EQ(a.sockets.size(), 2u);
       }},
      {"Animation", layout.Find("Animation")->end - layout.Find("Animation")->data - 100,
       [&](const ModelAsset& a) {
         ASSERT_EQ(a.animations.size(), base.animations.size());
         EXPECT_TRUE(a.animations.back().keys.empty());
         EXPECT_FALSE(a.animations.front().keys.empty());
         EXPECT_EQ(a.sockets.size(), 2u);
       }},
      {"Sockets", 4 + 4 + 2 + 9 + 16 + 12 + 4 + 2 + 8 + 8,
       [&](const ModelAsset& a) {
         ASSERT_EQ(a.sockets.size(), 2u);
         EXPECT_EQ(a.sockets[1].position.x, 0);  // cut inside its rotation: identity, at the node
         EXPECT_EQ(a.sockets[1].rotation.w, 1);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.section);
    ModelFileSpec spec = base;
    spec.cutSectionData[c.section] = c.keep;
    ModelAsset a = ParseSpec(spec);
    ExpectConsistent(a);
    c.check(a);
  }
}

TEST(ModelReader, SectionEdgeCases) {
  {
    ModelFileSpec spec = HumanoidModel();
    spec.declaredPieceCount = 0;  // the header's piece count holds
    EXPECT_EQ(ParseSpec(spec).pieces.size(), spec.pieces.size());
  }
  {
    ModelFileSpec spec = HumanoidModel();
    for (int i = 0; i < 33; ++i) spec.sockets.push_back({0, "s" + std::to_string(i), {}, {}});
    EXPECT_EQ(ParseSpec(spec).sockets.size(), 32u);
  }
  {
    ModelFileSpec spec = HumanoidModel();
    spec.bindings = {{"lrun", {1, 1, 1}, {0, 0, 9}}};  // names bind case-sensitively
    const ModelAsset a = ParseSpec(spec);
    for (const auto& anim : a.animations) EXPECT_EQ(anim.bindingPresent, 0);
  }
  {
    ModelFileSpec spec = Strip(6);
    spec.lodCount = 2;
    spec.pieces[0].lods.push_back({{{{0, 1, 2}}}, {Vertex(0, {}), Vertex(0, {}, 3), Vertex(0, {})}});
    spec.pieces.push_back(spec.pieces[0]);
    spec.pieces[1].name = "second";
    const ModelAsset a = ParseSpec(spec);
    ASSERT_EQ(a.pieces.size(), 2u);
    EXPECT_EQ(a.pieces[1].name, "second");
    EXPECT_EQ(a.pieces[1].vertices.size(), 6u);
  }
  {
    ModelFileSpec spec = HumanoidModel();
    spec.sectionOrder = {"Pieces", "Nodes", "Animation", "Animation", "Sockets"};  // read twice
    EXPECT_EQ(ParseSpec(spec).animations.size(), 2 * spec.animations.size());
  }
  {
    // The Animation section's next-section offset points right after the first animation's
    // name: its interpolation time, keyframe count and keyframes are read from the file
    // all the same; its node keys, outside the section, are not.
    ModelFileSpec spec = HumanoidModel();
    auto moving = std::find_if(spec.animations.begin(), spec.animations.end(),
                               [](const auto& anim) { return anim.keyframes.size() > 1 && anim.interpolationTime > 0; });
    ASSERT_NE(moving, spec.animations.end());
    std::rotate(spec.animations.begin(), moving, moving + 1);
    const auto& first = spec.animations[0];
    ModelFileLayout layout;
    std::string bytes = WriteModelFile(spec, &layout);
    const ModelFileLayout::Section* section = layout.Find("Animation");
    const uint32_t end = static_cast<uint32_t>(section->data + 4 + 12 + 2 + first.name.size());
    for (int i = 0; i < 4; ++i) bytes[section->data - 4 + i] = static_cast<char>((end >> (8 * i)) & 0xFF);
    ModelAsset a;
    ASSERT_TRUE(Parse(bytes, a));
    ExpectConsistent(a);
    ASSERT_EQ(a.animations.size(), 1u);
    EXPECT_EQ(a.animations[0].name, first.name);
    EXPECT_EQ(a.animations[0].interpolationTime, first.interpolationTime);
    EXPECT_EQ(a.animations[0].keyframeCount, first.keyframes.size());
    EXPECT_EQ(a.animations[0].length, first.keyframes.back().time);
    EXPECT_TRUE(a.animations[0].keys.empty());
  }
}

TEST(ModelReader, BackToBackRatio) {
  const struct {
    const char* what;
    std::vector<ModelPieceSpec> pieces;
    float ratio;
  } cases[] = {
      {"a mirrored copy of a box", {BoxPiece("b", {0, 0, 0}, {10, 10, 10}, true)}, 1.0f},
      {"a closed box", {BoxPiece("b", {0, 0, 0}, {10, 10, 10}, false)}, 0.0f},
      {"a thin box: opposite faces 2 units apart", {BoxPiece("b", {0, 0, 0}, {10, 10, 1}, false)}, 4.0f / 12},
      {"nothing", {}, 0.0f},
  };
  for (const auto& c : cases) {
    ModelFileSpec spec;
    spec.nodes.resize(1);
    spec.nodes[0].name = "root";
    spec.pieces = c.pieces;
    EXPECT_NEAR(ParseSpec(spec).backToBackRatio, c.ratio, 1e-6) << c.what;
  }
}

TEST(ModelReader, SurvivesTruncationAndMutation) {
  ModelFileSpec spec = HumanoidModel();
  spec.childTransforms.assign(spec.nodes.size(), NodeTransform{});
  spec.childModels = {"x.abc"};
  spec.bindings = {{"LRun", {}, {1, 0, 0}}};
  const std::string bytes = WriteModelFile(spec);
  auto feed = [](const std::string& b) {
    ModelAsset a;
    if (Parse(b, a)) ExpectConsistent(a);
  };
  ForEachTruncation(bytes, 600, feed);
  ForEachMutation(bytes, 1500, 16, feed);
}

TEST(ModelReader, ExtentsCoverEveryTurnAboutTheVerticalAxis) {
  ModelAsset a;
  a.hasBounds = 1;
  a.boundsMin = {-2, -1, -8};
  a.boundsMax = {3, 5, 1};
  KRVector dims{1, 1, 1}, scale{2, 1, 1}, out;
  EXPECT_EQ(drev::compat::ComputeModelExtents(&a, &dims, &scale, out), 8);
  EXPECT_EQ(out.x, 8);
  EXPECT_EQ(out.y, 5);
  EXPECT_EQ(out.z, 8);
  EXPECT_EQ(drev::compat::ComputeModelExtents(nullptr, &dims, nullptr, out), 1);
}

}  // namespace
}  // namespace drev::test
