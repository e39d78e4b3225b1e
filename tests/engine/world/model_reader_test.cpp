// The model file reader against files from the writer: round trips, the format's limits,
// refused headers, damaged sections read up to the damage, and random damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "app/base/log.h"
#include "engine/assets/vfs.h"
#include "engine/world/anim_sampling.h"
#include "engine/world/hand_rig.h"
#include "engine/world/model_queries.h"
#include "engine/world/model_reader.h"
#include "support/assets/fuzz.h"
#include "support/world/model_fixtures.h"
#include "support/world/raw_model_file.h"

namespace drev::test {
namespace {

using drev::compat::ModelAsset;

// Hands raw bytes straight to the reader and returns its verdict, for tests that patch the bytes
// of a finished file or expect a refusal.
bool Parse(const std::string& bytes, ModelAsset& a) {
  return drev::compat::ParseModelFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), a);
}

ModelAsset ParseSpec(const ModelFileSpec& spec) { return ParseModelSpec(spec); }

// What every parsed asset must hold, damaged or not: the node count is the nodes read, every
// vertex's weights lie in its piece's weight array, and the vertices after the first one the
// file did not give are zero-filled. (Weights and triangles may name what is not there.)
void ExpectConsistent(const ModelAsset& a) {
  // A failed ASSERT returns only from this helper, so the calling test goes on after it. The size
  // checks come first because the rest of the asset is indexed by these counts.
  ASSERT_EQ(a.nodeCount, a.nodes.size());
  ASSERT_EQ(a.parents.size(), a.nodeCount);
  for (const auto& p : a.pieces) {
    ASSERT_LE(p.vertices.size(), drev::compat::kMaxModelVertices);
    // Running sum of the weight counts so far, which is also where the next vertex's weights must
    // start. Counts of 1, 2 and 1 give starts of 0, 1 and 3 and an array of 4, so the runs neither
    // overlap nor leave gaps.
    uint32_t weights = 0;
    bool filled = false;
    for (const auto& v : p.vertices) {
      ASSERT_LE(v.weightCount, 10);
      // Latches at the first vertex without weights. From there on each vertex must be zero too,
      // so a real vertex after a filled one fails the check.
      filled = filled || v.weightCount == 0;
      if (filled) {
        ASSERT_EQ(v.weightCount, 0);
        ASSERT_EQ(v.position.x, 0);
        ASSERT_EQ(v.position.y, 0);
        ASSERT_EQ(v.position.z, 0);
        continue;
      }
      // Checked only for vertices that have weights; the start index of a zero-filled vertex is
      // left unchecked.
      ASSERT_EQ(v.firstWeight, weights);
      weights += v.weightCount;
    }
    // Equality, not just an upper bound: weights left behind by a vertex that was given up halfway
    // would make the array longer than the sum.
    ASSERT_EQ(weights, p.weights.size());
  }
  for (const auto& anim : a.animations) {
    ASSERT_EQ(anim.keyframeCount, anim.keyframes.size());
    ASSERT_LE(anim.keyframeCount, drev::compat::kMaxModelKeyframes);
  }
  ASSERT_LE(a.sockets.size(), drev::compat::kMaxModelSockets);
  ASSERT_LE(a.animations.size(), drev::compat::kMaxModelAnimations);
}

// Every consumer of an asset on what a damaged file left in it: sampling, node vertex
// bounds, extents, the back-to-back search and the player-view arm masks. Under the
// sanitizers an index past an array shows here.
void ExpectConsumersSafe(const ModelAsset& a) {
  std::vector<NodeTransform> pose;
  drev::compat::AnimState state;
  // Animation 0 is asked for even if the asset has no animations, since truncated files can leave
  // that list empty. Sampling must still give one transform per node.
  state.animation = 0;
  state.timeMs = 500;
  drev::compat::SamplePose(a, state, pose);
  ASSERT_EQ(pose.size(), a.nodeCount);
  // Runs one past the last node on purpose. For node == nodeCount the call must return false, and
  // the ASSERT_LT below fails if it returns true.
  for (uint32_t node = 0; node <= a.nodeCount; ++node) {
    drev::compat::NodeVertexBounds bounds;
    if (drev::compat::ComputeNodeVertexBounds(a, pose, node, bounds)) {
      ASSERT_LT(node, a.nodeCount);
      ASSERT_GT(bounds.count, 0u);
    }
  }
  KRVector extents;
  drev::compat::ComputeModelExtents(&a, nullptr, nullptr, extents);
  for (const auto& p : a.pieces) {
    for (const auto& v : p.vertices) {
      // Mutated bytes can decode to infinite or NaN coordinates, and extents built from those
      // bound nothing. The break leaves only this piece's loop; the next piece stops at the same
      // test.
      if (!std::isfinite(extents.x) || !std::isfinite(extents.y)) break;
      // Written as "not greater" instead of ASSERT_LE because a damaged vertex may hold NaN. Each
      // comparison with NaN is false, so such a vertex passes here, while ASSERT_LE would fail on
      // it.
      ASSERT_FALSE(std::fabs(v.position.y) > extents.y);
      ASSERT_FALSE(std::fabs(v.position.x) > extents.x);
    }
  }
  const float ratio = drev::compat::ComputeBackToBackRatio(a);
  // A NaN ratio fails both comparisons and so fails the assertion, which a check for "not below 0
  // and not above 1" would let through.
  ASSERT_TRUE(ratio >= 0 && ratio <= 1);
  // The mask must have one entry per triangle even where a triangle names vertices its piece
  // doesn't have, because the reader keeps those triangles.
  for (size_t p = 0; p < a.pieces.size(); ++p)
    ASSERT_EQ(drev::compat::BuildPvArmTriangleMask(a, p).size(), a.pieces[p].triangles.size());
}

// Builds a vertex with the given number of equal weights on one node, summing to 1: four weights
// are 0.25 each. The offset is the position itself, so it matches a node whose bind pose is the
// identity. Tests pass 11 to go over the reader's limit of 10.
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
  // The y coordinate alternates between 0 and 1, so three neighbouring vertices never lie on one
  // line and the triangles have an area.
  for (int i = 0; i < vertices; ++i) p.vertices.push_back(Vertex(0, {static_cast<float>(i), static_cast<float>(i % 2), 0}));
  // Gives vertices - 2 triangles, so 10 vertices make 8, and fewer than 3 make none. The indices
  // are 16 bits wide and wrap in very long strips: vertex 65536 is written as 0. The
  // 100,000-vertex cases therefore check counts, not which vertices the triangles name.
  for (int i = 0; i + 2 < vertices; ++i)
    p.triangles.push_back({{static_cast<uint16_t>(i), static_cast<uint16_t>(i + 1), static_cast<uint16_t>(i + 2)}});
  m.pieces = {p};
  return m;
}

TEST(ModelReader, RoundTripsBothVersions) {
  for (uint32_t version : {11u, 12u}) {
    SCOPED_TRACE(version);
    ModelFileSpec spec = HumanoidModel(version);
    // One transform per node, with only node 3 moved, so that a transform read into the wrong slot
    // shows up in the check of entry 3 below.
    spec.childTransforms.assign(spec.nodes.size(), NodeTransform{});
    spec.childTransforms[3].position = {0, 1, 0};
    // The empty name in the middle is there to be dropped: the reader's list is expected to hold
    // the two real names, closed up and in order.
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
      // Parents are compared with the skeleton instead of the spec, so a wrong rebuild of the tree
      // is caught even when names and child counts match.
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
    // The lookup ignores case: "lrun" finds the animation that the binding above names "LRun". The
    // index is used for the spec's list as well, so this also relies on the reader keeping the
    // order of the animations.
    const int run = a.FindAnimation("lrun");
    ASSERT_GE(run, 0);
    const auto& anim = a.animations[run];
    EXPECT_EQ(anim.keyframeCount, 3u);
    EXPECT_EQ(anim.length, 1000u);
    EXPECT_EQ(anim.keyframes[1].command, "FOOTSTEP left");
    // Version 11 yields no interpolation time, so the field must be 0 there, while version 12
    // returns the written 200.
    EXPECT_EQ(anim.interpolationTime, version == 12 ? 200u : 0u);
    // One key per node for each of the 3 keyframes.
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
  // Overwrites 4 bytes in place, so the file keeps its length and all its offsets. A section opens
  // with a 2-byte name length, the name and a 4-byte offset to the next section; for the first
  // section that is 2 + 6 + 4 = 12, where the version stands.
  auto patched = [&](size_t at, uint32_t value) {
    std::string b = good;
    std::memcpy(&b[at], &value, 4);
    return b;
  };
  std::string firstIsPieces = good;
  // The replacement has as many letters as the name it covers, so nothing behind it moves and the
  // name is the only thing wrong with the file.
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
  // With the 63-byte case above this pins the smallest accepted size. The header's offset to the
  // next section now points past the end of the data, and that alone must not cause a refusal.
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
         // Repeats one valid triangle, so the triangle limit is tested apart from the vertex
         // limit.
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
         // The other animations all share the name "a", so only a distinct name can show that the
         // one dropped is the last and not an earlier one.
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
         // Times are 10 apart, so the last keyframe is at 9999 * 10 = 99990, the length expected
         // below.
         for (uint32_t k = 0; k < 10000; ++k) anim.keyframes.push_back({k * 10, ""});
         // The short second animation shows that the reader stands at the right byte after the
         // long one; a slip there would lose or garble it.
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
         // "next" is sound, yet it must not appear: the refused keyframes are not skipped over, so
         // the reader has no known place to resume in this section.
         m.animations = {anim, ModelAnimSpec{"next", {}, 0, {{0, ""}}, {}, {}}};
       },
       [](const ModelAsset& a) {
         ASSERT_EQ(a.animations.size(), 1u);
         EXPECT_EQ(a.animations[0].keyframeCount, 0u);
       }},
      {"1 to 10 weights per vertex are kept",
       [](ModelFileSpec& m) {
         m = Strip(10);
         // Vertex i gets i + 1 weights, so the piece holds 1 + 2 + ... + 10 = 55 in all, and the
         // last vertex sits exactly at the limit.
         for (int i = 0; i < 10; ++i) m.pieces[0].vertices[i] = Vertex(0, {static_cast<float>(i), 0, 0}, i + 1);
       },
       [](const ModelAsset& a) {
         ASSERT_EQ(a.pieces.at(0).vertices.size(), 10u);
         EXPECT_EQ(a.pieces[0].vertices[9].weightCount, 10);
         EXPECT_EQ(a.pieces[0].weights.size(), 55u);
       }},
      {"vertices declared but not given are zero-filled, one piece's worth for the whole file",
       [](ModelFileSpec& m) {
         m = Strip(3);
         m.pieces[0].vertices.clear();
         // Declares vertices without writing one. Twenty such pieces would ask for 2,000,000
         // zero-filled vertices from a small file, so the filling has a budget for the whole file.
         // The first piece uses it up, and the other nineteen together may add fewer than 20 * 40
         // = 800.
         m.pieces[0].declaredVertexCount = 100000;
         m.pieces.assign(20, m.pieces[0]);
       },
       [](const ModelAsset& a) {
         ASSERT_EQ(a.pieces.size(), 20u);
         EXPECT_EQ(a.pieces[0].vertices.size(), 100000u);
         size_t total = 0;
         for (const auto& p : a.pieces) total += p.vertices.size();
         EXPECT_LT(total, 100000u + 20 * 40);  // beyond the budget: what the rest of the section could hold
       }},
      {"11 weights end the vertex list; the rest of it is zero-filled",
       [](ModelFileSpec& m) {
         m = Strip(10);
         // Vertices 0 to 5 carry one weight each, hence the 6 weights expected below. Vertices 7
         // to 9 are sound in the file but come after the break, so they are zero-filled as well.
         m.pieces[0].vertices[6] = Vertex(0, {6, 0, 0}, 11);
       },
       [](const ModelAsset& a) {
         ASSERT_EQ(a.pieces.at(0).vertices.size(), 10u);
         EXPECT_EQ(a.pieces[0].vertices[5].weightCount, 1);
         EXPECT_EQ(a.pieces[0].vertices[6].weightCount, 0);
         EXPECT_EQ(a.pieces[0].weights.size(), 6u);
       }},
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
  // The warning is given once per process, and other tests here also read vertices with more than
  // 8 weights. Without the reset the result would depend on the order of the tests.
  drev::compat::ResetModelReaderWarningForTest();
  ModelFileSpec spec = Strip(4);
  // The vertex with 9 weights comes before the one with 10, so the single warning must name 9; the
  // second vertex has to stay silent.
  spec.pieces[0].vertices[1] = Vertex(0, {1, 0, 0}, 9);
  spec.pieces[0].vertices[2] = Vertex(0, {2, 0, 0}, 10);
  const uint32_t before = LogRing::Instance().Count();
  ParseSpec(spec);
  // The second read shows that the warning is limited across files, not just within one.
  ParseSpec(spec);
  int warnings = 0;
  // Asks only for the lines added since the count was taken, so earlier tests' output isn't
  // searched.
  for (const std::string& line : LogRing::Instance().NewestLines(LogRing::Instance().Count() - before))
    if (line.find("F562: vertex has 9 bone influences") != std::string::npos) ++warnings;
  EXPECT_EQ(warnings, 1);
}

// A vertex list cut short keeps the declared length (zero-filled past the damage); every
// triangle and every weight is kept as the file gives it.
TEST(ModelReader, KeepsDeclaredVerticesEveryTriangleAndWeight) {
  const struct {
    const char* what;
    std::function<void(ModelFileSpec&)> damage;
    size_t read;  // vertices with weights
    size_t vertices;
    size_t triangles;
  } cases[] = {
      {"a vertex with 11 weights ends the list", [](ModelFileSpec& m) { m.pieces[0].vertices[5] = Vertex(0, {5, 0, 0}, 11); },
       5, 10, 8},
      {"a declared count above the vertices written",
       [](ModelFileSpec& m) { m.pieces[0].declaredVertexCount = 14; }, 10, 14, 8},
      {"a weight on a node that does not exist is kept",
       [](ModelFileSpec& m) { m.pieces[0].vertices[3].weights.push_back({7, {}, 0.5f}); }, 10, 10, 8},
      {"a triangle naming a missing vertex is kept",
       [](ModelFileSpec& m) { m.pieces[0].triangles[2].index[1] = 40; }, 10, 10, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ModelFileSpec spec = Strip(10);
    c.damage(spec);
    ModelAsset a = ParseSpec(spec);
    ExpectConsistent(a);
    ExpectConsumersSafe(a);
    ASSERT_EQ(a.pieces.size(), 1u);
    EXPECT_EQ(a.pieces[0].vertices.size(), c.vertices);
    // Checks both sides of the break: vertex read - 1 is the last one with weights and vertex read
    // is the first filled one. For the 11-weight case these are vertices 4 and 5.
    EXPECT_EQ(a.pieces[0].vertices[c.read - 1].weightCount > 0, true);
    if (c.read < c.vertices) {
      EXPECT_EQ(a.pieces[0].vertices[c.read].weightCount, 0);
    }
    // A piece stores its triangles ahead of its vertices, so a broken vertex list can't cost any:
    // a strip of 10 still has its 8.
    EXPECT_EQ(a.pieces[0].triangles.size(), c.triangles);
  }
}

// A damaged section is read up to the damage; the sections after it are still read.
TEST(ModelReader, DamagedSectionsKeepWhatCameBefore) {
  const ModelFileSpec base = HumanoidModel();
  ModelFileLayout layout;
  // Written once undamaged, only to learn where the Animation section begins and ends; the damaged
  // files are written again in the loop below.
  WriteModelFile(base, &layout);
  const struct {
    const char* section;
    size_t keep;  // data bytes kept
    std::function<void(const ModelAsset&)> check;
  } cases[] = {
      // Inside the sixth vertex of the first piece.
      {"Pieces", 8 + 18 + base.pieces[0].name.size() + 4 + base.pieces[0].triangles.size() * 30 + 4 + 5 * 48 + 10,
       [&](const ModelAsset& a) {
         // The cut falls after five whole vertices of 48 bytes and 10 bytes into the next. Vertex
         // 4 is thus the last with weights, vertex 5 is the first filled one, and the pieces that
         // followed are gone.
         ASSERT_EQ(a.pieces.size(), 1u);
         ASSERT_EQ(a.pieces[0].vertices.size(), base.pieces[0].vertices.size());
         EXPECT_GT(a.pieces[0].vertices[4].weightCount, 0);
         EXPECT_EQ(a.pieces[0].vertices[5].weightCount, 0);
         EXPECT_EQ(a.animations.size(), base.animations.size());
       }},
      {"Nodes", 200,
       [&](const ModelAsset& a) {
         EXPECT_LT(a.nodeCount, base.nodes.size());
         // The weight sets are stored in the Nodes section too, so a cut among the nodes takes
         // them along. Sockets have a section of their own and survive.
         EXPECT_TRUE(a.weightSets.empty());
         EXPECT_EQ(a.sockets.size(), 2u);
       }},
      {"Animation", layout.Find("Animation")->end - layout.Find("Animation")->data - 100,
       [&](const ModelAsset& a) {
         ASSERT_EQ(a.animations.size(), base.animations.size());
         // Only the last 100 bytes are missing, which hits the last animation alone. It stays in
         // the list, but its keys are dropped as a whole instead of being kept in part.
         EXPECT_TRUE(a.animations.back().keys.empty());
         EXPECT_FALSE(a.animations.front().keys.empty());
         EXPECT_EQ(a.sockets.size(), 2u);
       }},
      {"Sockets", 4 + 4 + 2 + 9 + 16 + 12 + 4 + 2 + 8 + 8,
       [&](const ModelAsset& a) {
         // The first socket is complete after 4 + 4 + 2 + 9 + 16 + 12 = 47 bytes, the 9 being the
         // letters of "RightHand". The second gets its node, its 8-letter name and 8 of its 16
         // rotation bytes, 69 in all. It is still kept, with defaults for what is missing.
         ASSERT_EQ(a.sockets.size(), 2u);
         EXPECT_EQ(a.sockets[1].position.x, 0);  // cut inside its rotation: identity, at the node
         EXPECT_EQ(a.sockets[1].rotation.w, 1);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.section);
    ModelFileSpec spec = base;
    // Shortens the data of this one section; the spec is copied afresh from the sound base for
    // each case, so the damage doesn't add up.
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
    // The model has 2 sockets already, so 35 are written and the last 3 must be dropped.
    for (int i = 0; i < 33; ++i) spec.sockets.push_back({0, "s" + std::to_string(i), {}, {}});
    EXPECT_EQ(ParseSpec(spec).sockets.size(), 32u);
  }
  {
    ModelFileSpec spec = HumanoidModel();
    // FindAnimation would match this name, but attaching a binding is an exact comparison. "lrun"
    // therefore finds no animation, and none may be marked as bound.
    spec.bindings = {{"lrun", {1, 1, 1}, {0, 0, 9}}};  // names bind case-sensitively
    const ModelAsset a = ParseSpec(spec);
    for (const auto& anim : a.animations) EXPECT_EQ(anim.bindingPresent, 0);
  }
  {
    ModelFileSpec spec = Strip(6);
    spec.lodCount = 2;
    // The detail level's vertices have 1, 3 and 1 weights and so differ in size. The reader must
    // step over them by their weight counts; a fixed stride would leave it at the wrong byte for
    // the second piece.
    spec.pieces[0].lods.push_back({{{{0, 1, 2}}}, {Vertex(0, {}), Vertex(0, {}, 3), Vertex(0, {})}});
    spec.pieces.push_back(spec.pieces[0]);
    spec.pieces[1].name = "second";
    const ModelAsset a = ParseSpec(spec);
    ASSERT_EQ(a.pieces.size(), 2u);
    EXPECT_EQ(a.pieces[1].name, "second");
    // 6 and not 9: the 3 vertices of the detail level aren't added to the piece.
    EXPECT_EQ(a.pieces[1].vertices.size(), 6u);
  }
  {
    ModelFileSpec spec = HumanoidModel();
    // A repeated section adds to the list instead of replacing it, hence twice the animations.
    spec.sectionOrder = {"Pieces", "Nodes", "Animation", "Animation", "Sockets"};  // read twice
    EXPECT_EQ(ParseSpec(spec).animations.size(), 2 * spec.animations.size());
  }
  {
    // The Animation section's next-section offset points right after the first animation's
    // name: its interpolation time, keyframe count and keyframes are read from the file
    // all the same; its node keys, outside the section, are not.
    ModelFileSpec spec = HumanoidModel();
    // Needs an animation with a nonzero interpolation time and several keyframes; otherwise values
    // that were never read would look the same as the expected ones.
    auto moving = std::find_if(spec.animations.begin(), spec.animations.end(),
                               [](const auto& anim) { return anim.keyframes.size() > 1 && anim.interpolationTime > 0; });
    ASSERT_NE(moving, spec.animations.end());
    // Moves the chosen animation to the front and keeps the order of the others, because the
    // patched offset cuts right after the first name in the section.
    std::rotate(spec.animations.begin(), moving, moving + 1);
    const auto& first = spec.animations[0];
    ModelFileLayout layout;
    std::string bytes = WriteModelFile(spec, &layout);
    const ModelFileLayout::Section* section = layout.Find("Animation");
    // Skips the 4 and 12 bytes ahead of the name, then its 2-byte length and its letters. For a
    // name of 4 letters the section would end at data + 22.
    const uint32_t end = static_cast<uint32_t>(section->data + 4 + 12 + 2 + first.name.size());
    // The offset to the next section is the 4 bytes just before the section's data, lowest byte
    // first.
    for (int i = 0; i < 4; ++i) bytes[section->data - 4 + i] = static_cast<char>((end >> (8 * i)) & 0xFF);
    ModelAsset a;
    ASSERT_TRUE(Parse(bytes, a));
    ExpectConsistent(a);
    // The file still contains the other animations, but they lie beyond the section's new end and
    // must not be read.
    ASSERT_EQ(a.animations.size(), 1u);
    EXPECT_EQ(a.animations[0].name, first.name);
    EXPECT_EQ(a.animations[0].interpolationTime, first.interpolationTime);
    EXPECT_EQ(a.animations[0].keyframeCount, first.keyframes.size());
    EXPECT_EQ(a.animations[0].length, first.keyframes.back().time);
    EXPECT_TRUE(a.animations[0].keys.empty());
  }
}

TEST(ModelReader, BackToBackRatio) {
  // The thin box has 12 triangles. Its two large faces, 2 units apart, have 2 triangles each,
  // which gives 4 / 12; its side faces are 20 apart and don't count, just as no face of the closed
  // box does.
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
  // Adds child transforms, a child model and a binding, so that cuts and mutations reach the code
  // that reads those as well.
  spec.childTransforms.assign(spec.nodes.size(), NodeTransform{});
  spec.childModels = {"x.abc"};
  spec.bindings = {{"LRun", {}, {1, 0, 0}}};
  const std::string bytes = WriteModelFile(spec);
  // A refusal always says why, and a model with fewer nodes than its header gives never
  // passes for a sound one.
  auto feed = [](const std::string& b) {
    ModelAsset a;
    drev::compat::ModelReadReport report;
    if (!drev::compat::ParseModelFile(reinterpret_cast<const uint8_t*>(b.data()), b.size(), a, &report)) {
      ASSERT_FALSE(report.refusal.empty());
      return;
    }
    ExpectConsistent(a);
    ExpectConsumersSafe(a);
    // Word 2 of the header is the node count. The check also catches a mutation that only raises
    // that word: all nodes are then read, but fewer than promised, and the report must say so.
    if (a.nodes.size() < a.headerWords[2]) {
      ASSERT_FALSE(report.Clean()) << a.nodes.size() << " of " << a.headerWords[2] << " nodes";
    }
  };
  ForEachTruncation(bytes, 600, feed);
  ForEachMutation(bytes, 1500, 16, feed);
}

TEST(ModelReader, ExtentsCoverEveryTurnAboutTheVerticalAxis) {
  // Built by hand instead of read from a file, so the bounds are exact and only the extents are
  // under test.
  ModelAsset a;
  a.hasBounds = 1;
  a.boundsMin = {-2, -1, -8};
  a.boundsMax = {3, 5, 1};
  KRVector dims{1, 1, 1}, scale{2, 1, 1}, out;
  // A turn about y can bring the longest horizontal reach onto either axis, so x and z both get
  // the larger one. That is 8 from z = -8; x reaches 3, or 6 with the scale of 2, and stays below
  // it. The height keeps its own 5.
  EXPECT_EQ(drev::compat::ComputeModelExtents(&a, &dims, &scale, out), 8);
  EXPECT_EQ(out.x, 8);
  EXPECT_EQ(out.y, 5);
  EXPECT_EQ(out.z, 8);
  // Without an asset the result comes from the given dims, here 1, and a null scale must be
  // accepted too.
  EXPECT_EQ(drev::compat::ComputeModelExtents(nullptr, &dims, nullptr, out), 1);
}

// Files from a writer that shares no code with ours (raw_model_file.h), each with one kind of
// damage: what the reader keeps, what its report says, and that every consumer copes.
TEST(ModelReader, IndependentlyWrittenFiles) {
  using F = RawModelForm;
  const struct {
    const char* what;
    F form;
    uint32_t nodes;
    std::vector<size_t> vertices;   // per piece
    std::vector<size_t> triangles;  // per piece
    std::vector<int> bodyWeights;   // weight count of each body vertex
    float ratio;                    // back to back; below 0: not checked
    const char* finding;            // in the report; null: a clean read
  } cases[] = {
      {"sound, nodes after the pieces", F::kSound, 3, {6, 3}, {4, 1}, {1, 1, 1, 1, 1, 1}, 0.4f, nullptr},
      {"nodes before the pieces are not on the chain", F::kNodesBeforePieces, 0, {6, 3}, {4, 1}, {1, 1, 1, 1, 1, 1},
       0.4f, "Nodes: none read (3 expected)"},
      {"weights on missing nodes are kept", F::kWeightsOnMissingNodes, 3, {6, 3}, {4, 1}, {1, 1, 1, 2, 1, 1}, 0.4f,
       "Pieces: vertex weights on nodes that were not read: 2 (3 nodes read)"},
      {"zero-weight tails on a missing node are kept", F::kZeroWeightTails, 3, {6, 3}, {4, 1}, {4, 4, 4, 4, 4, 4},
       0.4f, nullptr},
      {"a triangle index out of range is kept; the ratio counts the valid ones", F::kTriangleIndexOutOfRange, 3,
       {6, 3}, {4, 1}, {1, 1, 1, 1, 1, 1}, 0.5f, "Pieces: triangles naming vertices beyond their piece: 1"},
      {"weight count 0 stops the vertices, keeping the piece; the next piece is read from there", F::kWeightCount0,
       3, {6}, {4}, {1, 1, 1, 1, 0, 0}, -1, "Pieces: piece 'body' reads 4 of 6 vertices (vertex 4 has 0 weights)"},
      {"weight count 11 likewise", F::kWeightCount11, 3, {6}, {4}, {1, 1, 1, 1, 0, 0}, -1,
       "Pieces: piece 'body' reads 4 of 6 vertices (vertex 4 has 11 weights)"},
      {"a file cut inside the nodes keeps the nodes before the cut", F::kCutInsideNodes, 2, {6, 3}, {4, 1},
       {1, 1, 1, 1, 1, 1}, 0.4f, "Nodes: 2 of 3 nodes read (node 3: cut off)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = WriteRawModelFile(c.form);
    ModelAsset a;
    drev::compat::ModelReadReport report;
    // Every form here must be accepted: damage to a section shows up in the report, not as a
    // refusal.
    ASSERT_TRUE(drev::compat::ParseModelFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), a, &report));
    ExpectConsistent(a);
    ExpectConsumersSafe(a);
    EXPECT_EQ(a.nodeCount, c.nodes);
    // Must stop here on a mismatch, because the loop below indexes the expected counts by piece.
    // The two forms with a bad weight count list one piece only, as the second is lost with the
    // reader's place in the section.
    ASSERT_EQ(a.pieces.size(), c.vertices.size());
    for (size_t p = 0; p < a.pieces.size(); ++p) {
      EXPECT_EQ(a.pieces[p].vertices.size(), c.vertices[p]) << a.pieces[p].name;
      EXPECT_EQ(a.pieces[p].triangles.size(), c.triangles[p]) << a.pieces[p].name;
    }
    const auto& body = a.pieces[0];
    EXPECT_EQ(body.name, "body");
    for (size_t v = 0; v < body.vertices.size(); ++v) {
      EXPECT_EQ(body.vertices[v].weightCount, c.bodyWeights[v]) << "vertex " << v;
      // A filled vertex has no weights, so taking its first one below would read past its run.
      if (c.bodyWeights[v] == 0) continue;
      // Weights as written: the first one in its node's bind space (node i at y = 10 i).
      const auto weights = body.WeightsOf(body.vertices[v]);
      // Integer division pairs the vertices: 0 and 1 are at y = 0, 2 and 3 at 10, 4 and 5 at 20.
      EXPECT_EQ(body.vertices[v].position.y, 10.0f * static_cast<float>(v / 2));
      // The writer has 3 nodes. A weight on a missing node has no bind pose to subtract, so its
      // offset is the plain position: vertex 5 on node 3 gives 20 - 0 = 20, while on node 2 it
      // would be 20 - 20 = 0.
      const float nodeY = weights[0].node < 3 ? 10.0f * static_cast<float>(weights[0].node) : 0.0f;
      EXPECT_EQ(weights[0].offset.y, body.vertices[v].position.y - nodeY);
    }
    if (c.form == F::kWeightsOnMissingNodes) {
      // Node 7 is far out of range and node 3 is just one past the last. Both must come through
      // unchanged, and they are the 2 weights that the report counts.
      EXPECT_EQ(body.WeightsOf(body.vertices[3])[1].node, 7u);
      EXPECT_EQ(body.WeightsOf(body.vertices[5])[0].node, 3u);
    }
    if (c.form == F::kTriangleIndexOutOfRange) {
      EXPECT_EQ(body.triangles[1].index[2], 9);
    }
    // In the sound file 2 of the 5 triangles lie back to back, which gives 0.4. With one triangle
    // out of range only 4 are counted, and 2 / 4 gives 0.5.
    if (c.ratio >= 0) {
      EXPECT_NEAR(a.backToBackRatio, c.ratio, 1e-6f);
    }
    // Bounds over every vertex, the zero-filled ones at the origin included.
    EXPECT_TRUE(a.hasBounds);
    EXPECT_EQ(a.boundsMin.y, 0);
    // Vertex 5 is at y = 20 if it was read. If the list broke at vertex 4, the highest ones left
    // are vertices 2 and 3 at y = 10.
    EXPECT_EQ(a.boundsMax.y, c.bodyWeights[5] ? 20 : 10);
    if (c.finding) {
      // Looks for the finding anywhere in the text, since one kind of damage may lead to further
      // findings.
      EXPECT_NE(report.Text().find(c.finding), std::string::npos) << report.Text();
    } else {
      EXPECT_TRUE(report.Clean()) << report.Text();
    }
  }
}

// Each refused or partly read file is logged once, with its name and what was wrong, however
// often and under whichever spelling it is loaded; a sound file is not logged.
TEST(ModelReader, LogsEachDamagedFileOnce) {
  // The record of what was already reported outlives a single test, so lines from earlier tests
  // could otherwise suppress the ones counted here.
  drev::compat::ResetModelReaderWarningForTest();
  drev::assets::VFS vfs;
  auto add = [&](const char* name, RawModelForm form) {
    const std::string bytes = WriteRawModelFile(form);
    vfs.AddMemoryFile(name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  };
  add("models/sound.abc", RawModelForm::kSound);
  add("models/cut.abc", RawModelForm::kCutInsideNodes);
  add("models/w0.abc", RawModelForm::kWeightCount0);
  add("models/v13.abc", RawModelForm::kVersion13);
  // Not in the table: it is loaded after the counting, so its line doesn't disturb the totals.
  vfs.AddMemoryFile("models/empty.abc", std::vector<uint8_t>{});
  const struct {
    const char* name;
    bool loads;
    const char* line;  // the whole line starts with this; null: no line
  } cases[] = {
      {"models/sound.abc", true, nullptr},
      {"models/cut.abc", true,
       "WARN: model 'models/cut.abc' read in part: section 'Nodes' runs past the end of the file"},
      {"models/w0.abc", true,
       "WARN: model 'models/w0.abc' read in part: Pieces: piece 'body' reads 4 of 6 vertices (vertex 4 has 0 weights)"},
      {"models/v13.abc", false, "WARN: model 'models/v13.abc' refused: version 13 (11 or 12 expected)"},
      {"models/missing.abc", false, "WARN: model 'models/missing.abc' refused: no such file"},
  };
  const uint32_t before = LogRing::Instance().Count();
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      std::string name = c.name;
      if (round == 1) {  // the other spelling the render side and the game use
        // Turns "models/cut.abc" into "MODELS\CUT.ABC". The cast to unsigned char is needed
        // because toupper is undefined for negative values other than EOF.
        for (char& ch : name) ch = ch == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      }
      ModelAsset a;
      // The result must be the same in both rounds: only the logging is limited to once, not the
      // refusal.
      EXPECT_EQ(drev::compat::LoadModelFile(vfs, name.c_str(), a), c.loads) << name;
    }
  }
  const std::vector<std::string> lines = LogRing::Instance().NewestLines(LogRing::Instance().Count() - before);
  int expected = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.line) continue;
    ++expected;
    int count = 0;
    // rfind with position 0 tests whether the line starts with the text, and the bool adds 1 for a
    // match.
    for (const std::string& line : lines) count += line.rfind(c.line, 0) == 0;
    EXPECT_EQ(count, 1);
  }
  int reports = 0;  // under either spelling
  // The check above finds only the spelling of the table. This one counts each line that names a
  // model, so a second report under the upper-case name makes the total exceed the 4 expected.
  for (const std::string& line : lines) reports += line.find("model '") != std::string::npos;
  EXPECT_EQ(reports, expected);
  ModelAsset a;
  EXPECT_FALSE(drev::compat::LoadModelFile(vfs, "models/empty.abc", a));
  // An empty file is told apart from a missing one: it is found but has no data. Only the newest
  // line is read, as the load just before must have written it.
  EXPECT_NE(LogRing::Instance().NewestLines(1).at(0).find("model 'models/empty.abc' refused: the file is empty"),
            std::string::npos);
}

}  // namespace
}  // namespace drev::test
