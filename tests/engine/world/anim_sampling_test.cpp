// Animation sampling: keyframe interpolation, the main cross-fade, layers by node weight,
// child-model corrections, root offsets, bind freeze, frozen idles, node control, and the
// pose key.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

#include "engine/world/anim_sampling.h"
#include "engine/world/model_reader.h"
#include "support/alloc_counting.h"
#include "support/world/model_fixtures.h"

namespace drev::test {
namespace {

using namespace drev::compat;

constexpr float kPi = 3.14159265f;
const KRVector kZ{0, 0, 1};

KRRotation RotZ(float degrees) { return AxisAngle(kZ, degrees * kPi / 180); }

ModelAsset Parse(const ModelFileSpec& spec) { return ParseModelSpec(spec); }

// root -> a -> b, 10 units apart along y. Animations (two keyframes at 0 and 1000 ms unless
// said): 0 "Main" turns a from 0 to 90 degrees about z; 1 "Layer" turns b from 0 to 90;
// 2 "Prev" holds a at -90; 3 "Frames" has four keyframes (a at 0, 10, 20, 30) and length 0.
ModelFileSpec Chain() {
  Skeleton s;
  s.Add("root", "", {0, 0, 0});
  s.Add("a", "root", {0, 10, 0});
  s.Add("b", "a", {0, 10, 0});
  ModelFileSpec m;
  m.nodes = s.Nodes();
  // Builds an animation from a function giving each node's turn about z at each keyframe. The key
  // count is read from a.keyframes because kfs has already been moved from.
  auto anim = [&](const char* name, std::vector<ModelKeyframeSpec> kfs, std::function<float(int, size_t)> degrees) {
    ModelAnimSpec a;
    a.name = name;
    a.keyframes = std::move(kfs);
    a.keys = s.Keys(a.keyframes.size(), [&](int node, size_t k) { return RotZ(degrees(node, k)); });
    return a;
  };
  m.animations = {
      anim("Main", {{0, ""}, {1000, ""}}, [](int n, size_t k) { return n == 1 ? 90.0f * k : 0.0f; }),
      anim("Layer", {{0, ""}, {1000, ""}}, [](int n, size_t k) { return n == 2 ? 90.0f * k : 0.0f; }),
      anim("Prev", {{0, ""}, {1000, ""}}, [](int n, size_t) { return n == 1 ? -90.0f : 0.0f; }),
      anim("Frames", {{0, ""}, {0, ""}, {0, ""}, {0, ""}}, [](int n, size_t k) { return n == 1 ? 10.0f * k : 0.0f; }),
  };
  // One weight per node, in the order root, a, b. Layer() names these sets from 1, so "b" is 1,
  // "bHalf" is 2 and "none" is 3.
  m.weightSets = {{"b", {0, 0, 1}}, {"bHalf", {0, 0, 0.5f}}, {"none", {0, 0, 0}}};
  return m;
}

// Holds only for turns about z. The sign of the quaternion matters: 50 degrees with all four parts
// negated reads as -310, though it is the same turn.
float AngleZ(const KRRotation& q) { return 2 * std::atan2(q.z, q.w) * 180 / kPi; }

void ExpectNode(const NodeTransform& t, KRVector p, float degrees, const char* what) {
  EXPECT_NEAR(t.position.x, p.x, 1e-3) << what;
  EXPECT_NEAR(t.position.y, p.y, 1e-3) << what;
  EXPECT_NEAR(t.position.z, p.z, 1e-3) << what;
  EXPECT_NEAR(AngleZ(t.rotation), degrees, 1e-2) << what;
}

// Everything else stays at its default, so the state has no fade and no frozen idle.
AnimState At(uint32_t animation, float ms) {
  AnimState s;
  s.animation = animation;
  s.timeMs = ms;
  return s;
}

// Samples animation 1 as a layer. The weight set counts from 1 and must not be 0 here. The weights
// point into the model, so the model has to outlive the sample.
TrackerSample Layer(const ModelAsset& m, uint32_t weightSet, float ms) {
  TrackerSample t;
  t.state = At(1, ms);
  t.weightSet = weightSet;
  t.weights = m.weightSets[weightSet - 1].weights.data();
  return t;
}

// The x and y reach of a 10-unit arm turned 45 degrees: 10 * sin(45).
const float kS45 = 7.0710678f;

TEST(AnimSampling, GoldenPosesOfAKeyframedChain) {
  ModelFileSpec spec = Chain();
  // One correction per node, here 1 unit along x for a. With a turned 90 degrees its own x points
  // along the model's y, so a moves from y 10 to 11 and b lands at (-10, 11) instead of (-10, 10).
  spec.childTransforms = {NodeTransform{}, NodeTransform{{1, 0, 0}, {}}, NodeTransform{}};
  const ModelAsset corrected = Parse(spec);
  const ModelAsset m = Parse(Chain());
  std::vector<NodeTransform> pose;
  // Each row checks b, which gathers the motion of the whole chain. At 500 ms a has turned 45
  // degrees, so b's offset (0, 10) becomes (-7.07, 7.07) and is added to a's (0, 10). The layer
  // turns b itself by 90, so full weight gives 45 + 90 = 135 and half weight gives 45 + 45 = 90,
  // while b's position stays the same.
  const struct {
    const char* what;
    const ModelAsset* model;
    AnimState main;
    std::vector<TrackerSample> samples;
    KRVector b;
    float bDegrees;
  } cases[] = {
      {"main halfway: a at 45", &m, At(0, 500), {}, {-kS45, 10 + kS45, 0}, 45},
      {"main at its end", &m, At(0, 1000), {}, {-10, 10, 0}, 90},
      {"past the last keyframe: the last", &m, At(0, 5000), {}, {-10, 10, 0}, 90},
      {"before the first: the first", &m, At(0, -30), {}, {0, 20, 0}, 0},
      {"layer weight 1 replaces b", &m, At(0, 500), {Layer(m, 1, 1000)}, {-kS45, 10 + kS45, 0}, 135},
      {"layer weight 0.5 adds half its motion", &m, At(0, 500), {Layer(m, 2, 1000)}, {-kS45, 10 + kS45, 0}, 90},
      {"layer weight 0 leaves b", &m, At(0, 500), {Layer(m, 3, 1000)}, {-kS45, 10 + kS45, 0}, 45},
      {"a child-model correction shifts a along its own x", &corrected, At(0, 1000), {}, {-10, 11, 0}, 90},
  };
  for (const auto& c : cases) {
    SampleAnimation(*c.model, c.main, c.samples.data(), c.samples.size(), nullptr, pose);
    ASSERT_EQ(pose.size(), 3u);
    ExpectNode(pose[2], c.b, c.bDegrees, c.what);
  }
}

// An animation first used as a layer in play (a character starting to fire) samples and
// keeps its first-frame pose then: in room its thread made with its first sampling, for a
// model loaded later too, and the layer still adds its motion from that pose.
TEST(AnimSampling, FirstLayerUsesOnAWarmThreadAllocateNothing) {
  if (!CountingOperatorsLinked()) GTEST_SKIP() << "the counting operators are not in this binary";
  const ModelAsset first = Parse(Chain());
  const ModelAsset later = Parse(Chain());
  // Starts at 1 so that the test fails if the thread never stores a count.
  uint64_t made = 1;
  std::vector<NodeTransform> pose[2];
  // A new thread starts without the sampling room that earlier tests may have built up on the main
  // one.
  std::thread([&] {
    std::vector<NodeTransform> warm;
    SamplePose(first, At(0, 0), warm);  // the thread's first sampling: main animation only
    // Eight entries hold the three nodes, so growth of the output vectors is not counted.
    for (std::vector<NodeTransform>& p : pose) p.reserve(8);
    // Built from the first model but used on both. That works because the two are parsed from the
    // same spec and so have equal weights and animation numbers.
    const TrackerSample half = Layer(first, 2, 1000);
    made = AllocationsDuring([&] {
      SampleAnimation(first, At(0, 500), &half, 1, nullptr, pose[0]);
      SampleAnimation(later, At(0, 500), &half, 1, nullptr, pose[1]);
    });
  }).join();
  EXPECT_EQ(made, 0u);
  for (const std::vector<NodeTransform>& p : pose) {
    ASSERT_EQ(p.size(), 3u);
    ExpectNode(p[2], {-kS45, 10 + kS45, 0}, 90, "half the layer's 90 degrees on a's 45");
  }
}

TEST(AnimSampling, MainCrossFadeBlendsFromThePreviousAnimationsFrozenTime) {
  const ModelAsset m = Parse(Chain());
  AnimState s = At(0, 500);  // a at 45
  s.fadeFromAnimation = 2;   // a at -90
  s.fadeLengthMs = 100;
  std::vector<NodeTransform> pose;
  for (float elapsed : {0.0f, 50.0f, 100.0f}) {
    s.fadeElapsed = elapsed;
    SampleAnimation(m, s, nullptr, 0, nullptr, pose);
    // The fade covers the 135 degrees from -90 to 45, so 50 of 100 ms gives -22.5. Once elapsed
    // reaches the length only the main animation counts.
    const float expected = elapsed >= 100 ? 45.0f : -90.0f + 135.0f * elapsed / 100;
    EXPECT_NEAR(AngleZ(pose[1].rotation), expected, 1e-2) << elapsed;
  }
  // A layer fades on its own state the same way.
  TrackerSample layer = Layer(m, 1, 1000);  // b at 90
  layer.state.fadeFromAnimation = 0;        // "Main" at 0 ms: b at 0
  layer.state.fadeLengthMs = 200;
  // A quarter of the 200 ms fade has passed, so b stands a quarter of the way from 0 to 90
  // degrees. The main state at 0 ms adds no turn of its own.
  layer.state.fadeElapsed = 50;
  SampleAnimation(m, At(0, 0), &layer, 1, nullptr, pose);
  EXPECT_NEAR(AngleZ(pose[2].rotation), 22.5f, 1e-2);
}

TEST(AnimSampling, StillAnimationsIndexKeyframesByTime) {
  const ModelAsset m = Parse(Chain());
  std::vector<NodeTransform> local;
  // With no length to interpolate over, the time is cut to a keyframe index: 2.7 picks keyframe 2,
  // at 20 degrees. Both a time past the end and a negative one pick the last keyframe, at 30.
  const struct {
    float time;
    float degrees;
  } cases[] = {{2.7f, 20}, {0, 0}, {1000, 30}, {-1, 30}};
  for (const auto& c : cases) {
    ASSERT_TRUE(SampleAnimState(m, At(3, c.time), local));
    EXPECT_NEAR(AngleZ(local[1].rotation), c.degrees, 1e-3) << c.time;
  }
  // The chain has four animations, so 9 does not exist. The call reports failure but still leaves
  // one entry per node.
  EXPECT_FALSE(SampleAnimState(m, At(9, 0), local));
  EXPECT_EQ(local.size(), 3u) << "identities on failure";
}

TEST(AnimSampling, RootOffsetsAndBindFreeze) {
  ModelFileSpec spec = Chain();
  // The binding is matched by animation name and lifts the root by 3 along z, which a and b then
  // inherit.
  spec.bindings = {{"Main", {}, {0, 0, 3}}};
  spec.nodes[2].flags = 0x2;  // b keeps its bind offset whatever its keys say
  // Doubles the key offsets of a and b from 10 to 20. Only a follows, and b's flag holds it at 10,
  // so at 90 degrees b ends at (-10, 20, 3).
  for (NodeTransform& key : spec.animations[0].keys) key.position = key.position * 2;
  const ModelAsset m = Parse(spec);
  std::vector<NodeTransform> pose;
  SamplePose(m, At(0, 1000), pose);
  ExpectNode(pose[0], {0, 0, 3}, 0, "root offset");
  ExpectNode(pose[1], {0, 20, 3}, 90, "a follows its doubled key");
  ExpectNode(pose[2], {-10, 20, 3}, 90, "b at its bind offset of 10");
}

// With a frozen idle the body shows the animation's first frame; with keep-hand-nodes the
// fingers below each wrist keep their live pose (the wrists themselves are frozen).
TEST(AnimSampling, FrozenIdleKeepsTheHandsLive) {
  const ModelAsset m = Parse(PvHandsModel());
  // The wrist index used at the end comes from this rig, so the test stops here if the rig is
  // incomplete.
  ASSERT_TRUE(m.HandRigComplete());
  const uint32_t idle = static_cast<uint32_t>(m.FindAnimation("Idle_0"));
  const int32_t finger = m.FindNode("L_f2_1");
  std::vector<NodeTransform> live, first, frozen;
  SamplePose(m, At(idle, 1000), live);
  SamplePose(m, At(idle, 0), first);
  // The finger must really move between 0 and 1000 ms; otherwise the live and frozen poses would
  // be equal and the checks below would prove nothing.
  ASSERT_GT(std::abs(live[finger].rotation.x - first[finger].rotation.x), 1e-3f);
  AnimState s = At(idle, 1000);
  s.frozenIdle = 1;
  SamplePose(m, s, frozen);
  // Compared exactly, because a frozen idle takes the first frame as it is rather than something
  // near it.
  EXPECT_EQ(frozen[finger].rotation.x, first[finger].rotation.x);
  s.keepHandNodes = 1;
  SamplePose(m, s, frozen);
  EXPECT_EQ(frozen[finger].rotation.x, live[finger].rotation.x);
  // Checked while keepHandNodes is still on, to show that only the nodes below the wrist go back
  // to the live pose.
  const int32_t wrist = m.handRig[kRigLeftWrist];
  EXPECT_EQ(frozen[wrist].position.z, first[wrist].position.z);
}

TEST(AnimSampling, NodeControlMovesANodeAndEverythingBelowIt) {
  const ModelAsset m = Parse(Chain());
  struct Control {
    int calls = 0;
  } seen;
  // The lambda captures nothing, so it can serve as a plain callback, and its counter travels
  // through the user pointer. Element 3 of the matrix is the x translation. Node numbers start at
  // 1, so 2 is the node at index 1.
  auto shiftA = [](ObjectHandle, uint32_t node, float* matrix, void* user) {
    ++static_cast<Control*>(user)->calls;
    if (node == 2) matrix[3] += 5;  // node a, 1-based
  };
  std::vector<NodeTransform> plain, moved;
  SamplePose(m, At(0, 500), plain);
  // With no world matrix the callback works in model space, so a shift of 5 in x appears as 5 in x
  // on a and on b below it.
  NodeControl control{shiftA, 7, &seen, nullptr};
  SampleAnimation(m, At(0, 500), nullptr, 0, &control, moved);
  // One call for each of the three nodes, not just the one that is changed.
  EXPECT_EQ(seen.calls, 3);
  EXPECT_NEAR(moved[0].position.x, plain[0].position.x, 1e-4);
  EXPECT_NEAR(moved[1].position.x, plain[1].position.x + 5, 1e-4);
  EXPECT_NEAR(moved[2].position.x, plain[2].position.x + 5, 1e-4);

  // World space: the callback sees the object's matrix and the result comes back in model
  // space. On an object turned 90 degrees about y, a world shift of +5 x is +5 along the
  // object's own z.
  NodeTransform object;
  // The distance of 100 must cancel out on the way back to model space; if it did not, the moved
  // positions would be far off.
  object.position = {100, 0, 0};
  object.rotation = AxisAngle({0, 1, 0}, kPi / 2);
  float world[16];
  NodeTransformToMatrix(object, world);
  control.worldMatrix = world;
  SampleAnimation(m, At(0, 500), nullptr, 0, &control, moved);
  EXPECT_NEAR(moved[1].position.x, plain[1].position.x, 1e-3);
  EXPECT_NEAR(moved[1].position.z, plain[1].position.z + 5, 1e-3);
  EXPECT_NEAR(AngleZ(moved[2].rotation), AngleZ(plain[2].rotation), 1e-2);
}

TEST(AnimSampling, PoseKeyCoversWhatSamplingReads) {
  // Exact values pin the key itself. A change in the hashed fields or in how they are mixed fails
  // here, even if the comparisons further down still hold.
  EXPECT_EQ(HashPoseKey(AnimState{}, nullptr, 0), 0x58196e480251d301ull);
  AnimState s;
  s.animation = 3;
  s.timeMs = 250;
  s.fadeFromAnimation = 1;
  s.fadeFromTime = 100;
  s.fadeElapsed = 20;
  s.fadeLengthMs = 200;
  s.frozenIdle = 1;
  EXPECT_EQ(HashPoseKey(s, nullptr, 0), 0xc3db3c423075225dull);

  const uint64_t base = HashPoseKey(s, nullptr, 0);
  // Each entry changes one field that affects the pose. If the key missed it, two different poses
  // would share a key.
  const std::function<void(AnimState&)> read[] = {
      [](AnimState& a) { a.animation = 4; },      [](AnimState& a) { a.timeMs = 251; },
      [](AnimState& a) { a.fadeElapsed = 21; },   [](AnimState& a) { a.prevFrozenIdle = 1; },
      [](AnimState& a) { a.keepHandNodes = 1; },
  };
  for (const auto& change : read) {
    AnimState c = s;
    change(c);
    EXPECT_NE(HashPoseKey(c, nullptr, 0), base);
  }
  // These fields steer the clock and not the pose at a given time, so changing them must leave the
  // key alone.
  const std::function<void(AnimState&)> ignored[] = {
      [](AnimState& a) { a.restartCounter = 9; }, [](AnimState& a) { a.startTime = 9; },
      [](AnimState& a) { a.looping = 0; },        [](AnimState& a) { a.timeCap = 9; },
  };
  for (const auto& change : ignored) {
    AnimState c = s;
    change(c);
    EXPECT_EQ(HashPoseKey(c, nullptr, 0), base);
  }
  // The arrays hold equal values at different addresses, and the key follows the address. The last
  // check shows that adding a layer changes the key as well.
  float w1[3] = {1, 1, 1}, w2[3] = {1, 1, 1};
  TrackerSample a{s, w1, 1}, b{s, w2, 1};
  EXPECT_NE(HashPoseKey(s, &a, 1), HashPoseKey(s, &b, 1)) << "the weights' identity, not their values";
  EXPECT_NE(HashPoseKey(s, &a, 1), base);
}

// The humanoid with an animation that turns and moves every node differently at each of
// its keyframes, a still one indexed by time, and weight sets that weigh nodes unevenly.
ModelFileSpec SwayingFigure() {
  ModelFileSpec m = HumanoidModel();
  const Skeleton s = HumanoidSkeleton();
  ModelAnimSpec sway;
  sway.name = "Sway";
  sway.interpolationTime = 200;
  sway.keyframes = {{0, ""}, {300, ""}, {800, ""}};
  // The phase steps by 0.37 per node and 0.61 per keyframe, so nodes turn about different axes,
  // and the angle grows from 0.2 to 0.3 radians over the three keyframes.
  sway.keys = s.Keys(3, [](int node, size_t k) {
    const float f = static_cast<float>(node) * 0.37f + static_cast<float>(k) * 0.61f;
    return AxisAngle(KRVector{std::sin(f), std::cos(f), 0.5f}, 0.2f + 0.05f * static_cast<float>(k));
  });
  // The index runs through the flat list of keys for all nodes and keyframes, so each key gets its
  // own shift.
  for (size_t i = 0; i < sway.keys.size(); ++i) {
    const float f = static_cast<float>(i);
    sway.keys[i].position = sway.keys[i].position + KRVector{0.1f * f, -0.05f * f, 0.02f * f * f};
  }
  // Copied before either is added, so both share the same keys. With all keyframe times at 0 the
  // copy is sampled by index, like "Frames" in the chain above.
  ModelAnimSpec frames = sway;
  frames.name = "Frames";
  frames.keyframes = {{0, ""}, {0, ""}, {0, ""}};
  m.animations.push_back(sway);
  m.animations.push_back(frames);
  // The four weights repeat along the nodes through a running counter, which relies on Weights
  // calling the function once per node, in order. Nodes 0 to 5 get 0, 0.3, 1, 0.5, 0 and 0.3.
  const float graded[] = {0, 0.3f, 1, 0.5f};
  int node = 0;
  m.weightSets.push_back({"Graded", s.Weights([&](const std::string&) { return graded[node++ % 4]; })});
  m.weightSets.push_back({"Hands", s.Weights([](const std::string& n) { return n.find("finger") != std::string::npos ? 0.7f : 0.0f; })});
  return m;
}

// One node sampled along its chain gives the bits the whole pose gives it, for every node,
// over main times, still animations, cross-fades, frozen idles, layers weighted 0, part and
// whole (fading too), layers that cannot be sampled, child-model corrections, a root offset
// and bind-frozen nodes; a main state that cannot be sampled is left to the whole pose.
TEST(AnimSampling, OneNodesChainGivesTheWholePosesBitsForThatNode) {
  // Every node gets a different correction, growing with its index, so a chain walk that skipped a
  // node or used the wrong one would not match.
  ModelFileSpec corrected = SwayingFigure();
  for (size_t i = 0; i < corrected.nodes.size(); ++i) {
    const float f = static_cast<float>(i);
    corrected.childTransforms.push_back(NodeTransform{{0.2f * f, 0, -0.1f}, AxisAngle({0, 1, 0}, 0.03f * f)});
  }
  ModelFileSpec offset = SwayingFigure();
  offset.bindings = {{"Sway", {}, {1.5f, -2, 0.25f}}};
  // The flag makes these nodes keep their bind offsets while their keys move, as in the bind
  // freeze test.
  for (const char* frozen : {"Neck_node", "Torso_u_node", "Left_legl_node"}) {
    for (ModelNodeSpec& n : offset.nodes)
      if (n.name == frozen) n.flags |= 0x2;
  }
  // All three come from the same figure, so animation and weight set numbers looked up in the
  // first also hold for the other two.
  const ModelAsset models[] = {Parse(SwayingFigure()), Parse(corrected), Parse(offset)};
  const ModelAsset& m = models[0];
  const auto anim = [&](const char* name) { return static_cast<uint32_t>(m.FindAnimation(name)); };
  // Samples count weight sets from 1 and use 0 for none, so the found index is raised by one.
  const auto set = [&](const char* name) { return static_cast<uint32_t>(m.FindWeightSet(name)) + 1; };
  // Takes the state by value and returns the changed copy, so calls can be nested, as in the row
  // that fades from a frozen idle.
  const auto fading = [](AnimState s, uint32_t from, float fromTime, float elapsed, float length) {
    s.fadeFromAnimation = from;
    s.fadeFromTime = fromTime;
    s.fadeElapsed = elapsed;
    s.fadeLengthMs = length;
    return s;
  };
  const auto frozen = [](AnimState s, bool main, bool previous) {
    s.frozenIdle = main ? 1 : 0;
    s.prevFrozenIdle = previous ? 1 : 0;
    return s;
  };
  struct LayerSpec {
    AnimState state;
    uint32_t weightSet;  // 0: no weights
  };
  struct Case {
    const char* what;
    AnimState main;
    std::vector<LayerSpec> layers;
  };
  const uint32_t sway = anim("Sway");
  // The times sit on and around the limits: 799.5 is just short of the last keyframe at 800, and
  // the fades run from 0 elapsed to the full 200. In the last row animation 99 does not exist and
  // set 0 has no weights, so both samplers have to treat such layers alike.
  const Case cases[] = {
      {"main at its start", At(sway, 0), {}},
      {"main between keyframes", At(sway, 150), {}},
      {"main on a keyframe", At(sway, 300), {}},
      {"main just before its end", At(sway, 799.5f), {}},
      {"main past its end", At(sway, 2000), {}},
      {"main before its start", At(sway, -50), {}},
      {"one keyframe", At(anim("base"), 120), {}},
      {"still frames by time", At(anim("Frames"), 1.7f), {}},
      {"still frames past the last", At(anim("Frames"), -1), {}},
      {"main cross-fade begun", fading(At(sway, 100), anim("LRun"), 250, 0, 200), {}},
      {"main cross-fade halfway", fading(At(sway, 100), anim("LRun"), 250, 90, 200), {}},
      {"main cross-fade from a still", fading(At(sway, 640), anim("Frames"), 2, 199, 200), {}},
      {"main cross-fade done", fading(At(sway, 100), anim("LRun"), 250, 200, 200), {}},
      {"frozen idle", frozen(At(anim("Idle_0"), 700), true, false), {}},
      {"fading from a frozen idle", frozen(fading(At(sway, 400), anim("Idle_0"), 600, 50, 150), false, true), {}},
      {"upper layer", At(sway, 150), {{At(anim("Fire"), 150), set("Upper")}}},
      {"graded layer", At(sway, 150), {{At(sway, 520), set("Graded")}}},
      {"graded layer fading", At(sway, 150), {{fading(At(sway, 520), anim("AimUp"), 0, 30, 100), set("Graded")}}},
      {"lower and hands layers", At(sway, 700), {{At(anim("LRun"), 333), set("Lower")}, {At(sway, 10), set("Hands")}}},
      {"a layer weighing nothing", At(sway, 150), {{At(sway, 520), set("Morph0")}}},
      {"layers over layers",
       fading(At(sway, 100), anim("LRun"), 250, 90, 200),
       {{At(sway, 520), set("Graded")}, {At(anim("Fire"), 250), set("Morph50")}, {At(anim("AimDown"), 0), set("Upper")}}},
      {"layers that cannot be sampled",
       At(sway, 150),
       {{At(99, 0), set("Upper")}, {At(sway, 300), 0}, {fading(At(sway, 300), 99, 0, 10, 100), set("Graded")}}},
  };
  std::vector<NodeTransform> whole;
  for (const ModelAsset& model : models) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      std::vector<TrackerSample> samples;
      for (const LayerSpec& l : c.layers) {
        TrackerSample t;
        t.state = l.state;
        t.weightSet = l.weightSet;
        // The weights are taken from the model being sampled, even though the set number was
        // looked up in the first one.
        t.weights = l.weightSet ? model.weightSets[l.weightSet - 1].weights.data() : nullptr;
        samples.push_back(t);
      }
      SampleAnimation(model, c.main, samples.data(), samples.size(), nullptr, whole);
      ASSERT_EQ(whole.size(), model.nodeCount);
      for (uint32_t node = 0; node < model.nodeCount; ++node) {
        NodeTransform one;
        ASSERT_TRUE(SampleNodeChain(model, c.main, samples.data(), samples.size(), node, one)) << node;
        // Compares the raw bytes, so a last-bit rounding difference or a zero of the other sign
        // fails too. The one-node path must therefore do the same arithmetic in the same order as
        // the whole pose.
        EXPECT_EQ(std::memcmp(&one, &whole[node], sizeof one), 0)
            << m.nodes[node].name << ": " << one.position.x << " " << one.rotation.w << " vs " << whole[node].position.x
            << " " << whole[node].rotation.w;
      }
    }
  }
  // Filled with a marker to show that a failed call leaves the output as it was. Node numbers run
  // from 0 to nodeCount - 1, so nodeCount itself is refused.
  NodeTransform untouched;
  untouched.position = {7, 7, 7};
  EXPECT_FALSE(SampleNodeChain(m, At(99, 0), nullptr, 0, 3, untouched));
  EXPECT_FALSE(SampleNodeChain(m, At(sway, 0), nullptr, 0, m.nodeCount, untouched));
  EXPECT_EQ(untouched.position.x, 7.0f);
}

TEST(AnimSampling, ParentsFollowTheDepthFirstChildCounts) {
  const ModelAsset m = Parse(HumanoidModel());
  const Skeleton s = HumanoidSkeleton();
  // Parents are rebuilt from each node's child count in depth-first order: counts of 1, 1, 0 make
  // node 0 the parent of node 1, and node 1 the parent of node 2.
  const std::vector<int32_t> parents = ComputeNodeParents(m);
  for (size_t i = 0; i < parents.size(); ++i) EXPECT_EQ(parents[i], s.ParentOf(static_cast<int>(i))) << i;
}

TEST(AnimSampling, BlendNodeTransformsTakesTheShorterArc) {
  NodeTransform a, b;
  a.position = {0, 0, 0};
  b.position = {10, 0, 0};
  a.rotation = RotZ(10);
  b.rotation = RotZ(50);
  // Without a sign check the blend would take the long way round, from 10 towards -310 degrees,
  // and pass -150 at the halfway point instead of 30.
  b.rotation = {-b.rotation.x, -b.rotation.y, -b.rotation.z, -b.rotation.w};  // the same turn, other sign
  std::vector<NodeTransform> out;
  BlendNodeTransforms(&a, &b, 1, 0.5f, out);
  EXPECT_NEAR(out[0].position.x, 5, 1e-5);
  EXPECT_NEAR(AngleZ(out[0].rotation), 30, 0.1);
  BlendNodeTransforms(&a, &b, 1, 7.0f, out);  // clamped to 1
  EXPECT_NEAR(std::abs(AngleZ(out[0].rotation)), 50, 0.1);
}

}  // namespace
}  // namespace drev::test
