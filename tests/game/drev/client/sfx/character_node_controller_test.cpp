// The character node controller: spinning nodes, lip sync from the sound's level and the two
// console variables, node scripts (with two points at one time), head turns toward a point,
// an object and a node at the turn-rate limit, the cap of 32 controls, nodes the model lacks
// and the callback's matrices.
#include <cmath>

#include "character_fixture.h"

namespace drev::test {
namespace {

using Controller = CharacterNodeController;

// Row-major rotation matrices about the axes.
void Rx(float a, float (&m)[3][3]) {
  const float c = std::cos(a), s = std::sin(a);
  const float r[3][3] = {{1, 0, 0}, {0, c, -s}, {0, s, c}};
  std::memcpy(m, r, sizeof r);
}
void Ry(float a, float (&m)[3][3]) {
  const float c = std::cos(a), s = std::sin(a);
  const float r[3][3] = {{c, 0, s}, {0, 1, 0}, {-s, 0, c}};
  std::memcpy(m, r, sizeof r);
}
void Rz(float a, float (&m)[3][3]) {
  const float c = std::cos(a), s = std::sin(a);
  const float r[3][3] = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
  std::memcpy(m, r, sizeof r);
}
void Mul(const float (&a)[3][3], const float (&b)[3][3], float (&out)[3][3]) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
}

class NodeControllerTest : public CharacterFixture {
 protected:
  void SetUp() override {
    CharacterFixture::SetUp();
    guard = AddCharacter(KRVector{0, 0, 0});
    fx = MakeCharacter(guard);
    ASSERT_NE(fx, nullptr);
  }
  Controller& nc() { return fx->NodeController(); }
  // The first control of a kind, or null.
  const Controller::NodeControl* ControlOf(int32_t kind) {
    for (int i = 0; i < Controller::kMaxControls; ++i)
      if (nc().Control(i).active && nc().Control(i).kind == kind) return &nc().Control(i);
    return nullptr;
  }
  const KRMatrix& Correction(int node) { return nc().Correction(node); }
  void LipSync(const char* file, float radius) {
    CharacterFXMessage m = Sub(guard, CFX_LIP_SYNC);
    std::snprintf(m.sound, sizeof m.sound, "%s", file);
    m.radius = radius;
    Send(m);
  }
  void Scripts(std::initializer_list<uint8_t> ids) {
    CharacterFXMessage m = Sub(guard, CFX_NODE_SCRIPTS);
    for (uint8_t id : ids) m.scripts[m.scriptCount++] = id;
    Send(m);
  }

  ObjectHandle guard = 0;
  CCharacterFX* fx = nullptr;
};

// The curve rises along a square root to the amplitude at a quarter, then falls to 0.
TEST_F(NodeControllerTest, TimedRotationCurve) {
  const struct {
    float t, factor;
  } rows[] = {{0, 0}, {0.0625f, 0.5f}, {0.25f, 1}, {0.5f, 2.0f / 3.0f}, {0.625f, 0.5f}, {1, 0}};
  for (const auto& r : rows) EXPECT_NEAR(Controller::TimedRotationCurve(8, r.t * 20, 20), 8 * r.factor, 1e-5f) << r.t;
}

// A node the skeleton flags 0x10 spins about y for 20000 seconds from the start; a short
// rotation ends with its duration and leaves its node uncontrolled.
TEST_F(NodeControllerTest, FlaggedNodesSpinAndTimedRotationsEnd) {
  ASSERT_EQ(nc().NodeCount(), 5);
  const Controller::NodeControl* spin = ControlOf(Controller::kTimedRotation);
  ASSERT_NE(spin, nullptr);
  EXPECT_EQ(spin->node, kSpinNode);
  EXPECT_EQ(spin->amplitude, 40000.0f);
  EXPECT_EQ(spin->duration, 20000.0f);
  EXPECT_EQ(client.Find(guard)->nodeControl, nullptr) << "installed by the first step";
  Step(1.0f / 60);
  EXPECT_EQ(client.Find(guard)->nodeControl, &Controller::NodeControlCallback);
  EXPECT_EQ(client.Find(guard)->nodeControlData, &nc());
  Step(1.0f / 60);
  float expected[3][3];
  Ry(std::sqrt(4.0f * (1.0f / 60) / 20000.0f) * 40000.0f, expected);
  ExpectRotation(Correction(kSpinNode), expected, 1e-3f);

  nc().AddTimedRotation(kTorsoNode, KRVector{1, 0, 0}, 1.0f, 0.05f);
  EXPECT_EQ(nc().Node(kTorsoNode).controlCount, 1);
  EXPECT_EQ(nc().ActiveControls(), 2);
  Run(0.1f, 1.0f / 60);
  EXPECT_EQ(nc().Node(kTorsoNode).controlCount, 0);
  EXPECT_EQ(nc().ActiveControls(), 1) << "the spin goes on";
  nc().AddTimedRotation(kTorsoNode, KRVector{1, 0, 0}, 1.0f, 0);
  nc().AddTimedRotation(Controller::kMaxNodes, KRVector{1, 0, 0}, 1.0f, 1);
  EXPECT_EQ(nc().ActiveControls(), 1) << "no duration or no such node: nothing";
}

// The jaw opens by LipSyncMaxRot degrees x min(1, 4 x level), the level read over 1 /
// LipSyncFreq seconds (0.05 without a frequency); the control ends with the sound.
TEST_F(NodeControllerTest, LipSyncFollowsTheSoundLevel) {
  struct Case {
    const char* name;
    float maxRotation, frequency;  // 0: the variable is missing
    float level, window, degrees;
  } cases[] = {
      {"defaults", 0, 0, 0.1f, 0.05f, 10},
      {"set", 40, 10, 0.1f, 0.1f, 16},
      {"loud", 40, 10, 0.5f, 0.1f, 40},
      {"no frequency", 25, -1, 0.05f, 0.05f, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mgr.RemoveAll();
    client.vars.clear();
    client.consoleLines.clear();
    if (c.maxRotation) client.vars["LipSyncMaxRot"] = c.maxRotation;
    if (c.frequency) client.vars["LipSyncFreq"] = c.frequency;
    fx = MakeCharacter(guard);
    ASSERT_NE(fx, nullptr);
    if (!c.maxRotation) {
      EXPECT_EQ(client.consoleLines, (std::vector<std::string>{"+LipSyncMaxRot 25.000000", "+LipSyncFreq 20.000000"}));
    }
    client.levelWindows.clear();
    LipSync("Voice\\Hello.wav", 500);
    const Controller::NodeControl* lip = ControlOf(Controller::kLipSync);
    ASSERT_NE(lip, nullptr);
    EXPECT_EQ(lip->node, kJawNode);
    client.soundLevels[lip->sound] = c.level;
    Step(1.0f / 60);
    ASSERT_FALSE(client.levelWindows.empty());
    EXPECT_NEAR(client.levelWindows.back(), c.window, 1e-6f);
    float expected[3][3];
    Rz(-c.degrees * kCharPi / 180.0f, expected);
    ExpectRotation(Correction(kJawNode), expected);
    const HSOUNDDE sound = lip->sound;
    client.soundLevels.erase(sound);
    Step(1.0f / 60);
    EXPECT_EQ(ControlOf(Controller::kLipSync), nullptr) << "the sound ended";
    EXPECT_EQ(client.killedSounds.back(), sound);
    EXPECT_EQ(nc().Node(kJawNode).controlCount, 0);
  }
  // A new line replaces the running one; an empty one or a radius of 0 only stops it.
  LipSync("Voice\\One.wav", 500);
  const HSOUNDDE first = ControlOf(Controller::kLipSync)->sound;
  LipSync("Voice\\Two.wav", 500);
  EXPECT_EQ(client.killedSounds.back(), first);
  EXPECT_NE(ControlOf(Controller::kLipSync)->sound, first);
  EXPECT_EQ(nc().Node(kJawNode).controlCount, 1);
  const size_t played = sounds.played.size();
  LipSync("Voice\\Three.wav", 0);
  EXPECT_EQ(ControlOf(Controller::kLipSync), nullptr);
  EXPECT_EQ(sounds.played.size(), played);
  // Sub-id 21 is the same message.
  CharacterFXMessage m = Sub(guard, CFX_SPEAKER_DIALOGUE);
  std::snprintf(m.sound, sizeof m.sound, "%s", "Voice\\Four.wav");
  m.radius = 300;
  Send(m);
  ASSERT_NE(ControlOf(Controller::kLipSync), nullptr);
  EXPECT_EQ(sounds.played.back(), "Voice\\Four.wav");
}

// Node scripts offset and turn their node between points; two points at one time jump to the
// second instead of dividing by the empty interval; a script ends after its last point and
// one of a single point never starts.
TEST_F(NodeControllerTest, NodeScriptsIncludingTwoPointsAtOneTime) {
  Scripts({0});
  ASSERT_NE(ControlOf(Controller::kNodeScript), nullptr);
  Step(0);  // t = 0: between points 0 and 1, both at 0
  const KRMatrix& torso = Correction(kTorsoNode);
  for (float v : torso.m) ASSERT_TRUE(std::isfinite(v));
  EXPECT_FLOAT_EQ(torso.m[7], 2.0f) << "at the second point";
  const float still[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  ExpectRotation(torso, still);
  Run(0.5f, 1.0f / 60);
  EXPECT_NEAR(torso.m[7], 3.0f, 1e-3f) << "half way from 2 to 4";
  float half[3][3];
  Rz(kCharPi / 4, half);
  ExpectRotation(torso, half, 1e-3f);
  Run(0.55f, 1.0f / 60);
  EXPECT_EQ(ControlOf(Controller::kNodeScript), nullptr) << "past its last point";
  EXPECT_EQ(nc().Node(kTorsoNode).controlCount, 0);

  // Script 1 at half its time: offset (1, 2, 3), turned 15 about x, then 30 about y, then 45 about z.
  Scripts({1, 2});
  EXPECT_EQ(nc().ActiveControls(), 2) << "the spin and script 1; script 2 has one point";
  Run(0.5f, 1.0f / 60);
  float x[3][3], y[3][3], z[3][3], zy[3][3], zyx[3][3];
  Rx(15 * kCharPi / 180, x);
  Ry(30 * kCharPi / 180, y);
  Rz(45 * kCharPi / 180, z);
  Mul(z, y, zy);
  Mul(zy, x, zyx);
  ExpectRotation(torso, zyx, 1e-3f);
  EXPECT_NEAR(torso.m[3], 1, 1e-3f);
  EXPECT_NEAR(torso.m[7], 2, 1e-3f);
  EXPECT_NEAR(torso.m[11], 3, 1e-3f);
}

// The head turns toward a point, an object or an object's node, each angle moving by at most
// the turn rate's step, to the targets of the turn; when the tracking time runs out it turns
// back at the same rate and the control ends with both angles at 0.
TEST_F(NodeControllerTest, HeadTurnsAtTheTurnRateLimit) {
  const KRVector target{100, 60, 100};
  const ObjectHandle thing = client.AddObject(target);
  const ObjectHandle other = client.AddObject(KRVector{-500, 0, 0});
  host.AddNode(other, "Head_node", target);
  // The target 45 degrees right of the face, level with it.
  const float u = std::sqrt(0.5f);
  const float a1 = (1 - u) * kCharPi / 2;
  const float v = u * (std::sin(a1) + std::cos(a1));
  const float a2 = (1 - v) * kCharPi / 2;
  struct Case {
    const char* name;
    uint8_t subId;
    ObjectHandle object;
    const char* node;
    float rate;
  } cases[] = {
      {"a point", CFX_LOOK_AT_POINT, 0, "", 90},
      {"an object", CFX_LOOK_AT_OBJECT, thing, "", 90},
      {"a node of an object", CFX_LOOK_AT_OBJECT, other, "Head_node", 45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CharacterFXMessage m = Sub(guard, c.subId);
    m.point = target;
    m.lookObject = c.object;
    std::snprintf(m.node, sizeof m.node, "%s", c.node);
    m.turnRate = c.rate;
    m.duration = 1.0f;
    m.value = 1;
    Send(m);
    const float step = (1.0f / 60) * c.rate / 180.0f * kCharPi;
    Step(1.0f / 60);
    const Controller::NodeControl* head =
        ControlOf(c.subId == CFX_LOOK_AT_POINT ? Controller::kLookAtPoint : Controller::kLookAtObject);
    ASSERT_NE(head, nullptr);
    EXPECT_NEAR(head->angle1, step, 1e-6f);
    EXPECT_NEAR(head->angle2, step, 1e-6f);
    Run(0.75f, 1.0f / 60);
    EXPECT_NEAR(head->angle1, a1, 1e-4f);
    EXPECT_NEAR(head->angle2, a2, 1e-4f);
    // The correction: about the head's x (its right, the vertical) by angle 1, then about its
    // own forward by angle 2.
    float turn[3][3], pitch[3][3], q[3][3];
    Rx(a1, turn);
    Rz(a2, pitch);
    Mul(turn, pitch, q);
    ExpectRotation(Correction(kHeadNode), q, 1e-4f);
    // The tracking time ends: back at the same rate, then the control goes.
    float previous = head->angle1;
    Run(0.3f, 1.0f / 60);
    EXPECT_LT(head->angle1, previous);
    EXPECT_GE(head->angle1, previous - 18 * step - 1e-5f);
    Run(1.0f, 1.0f / 60);
    EXPECT_EQ(ControlOf(Controller::kLookAtPoint), nullptr);
    EXPECT_EQ(ControlOf(Controller::kLookAtObject), nullptr);
    EXPECT_EQ(nc().Node(kHeadNode).controlCount, 0);
  }
  // A new look-at takes over the head's control; a turn rate of 0 removes it.
  auto look = [&](uint8_t subId) {
    CharacterFXMessage m = Sub(guard, subId);
    m.point = target;
    m.lookObject = thing;
    m.turnRate = 90;
    m.duration = 5;
    m.value = 1;
    return m;
  };
  CharacterFXMessage point = look(CFX_LOOK_AT_POINT);
  Send(point);
  Send(look(CFX_LOOK_AT_OBJECT));
  EXPECT_EQ(nc().Node(kHeadNode).controlCount, 1);
  EXPECT_NE(ControlOf(Controller::kLookAtObject), nullptr);
  point.turnRate = 0;
  Send(point);
  EXPECT_EQ(nc().Node(kHeadNode).controlCount, 0);
  EXPECT_EQ(ControlOf(Controller::kLookAtObject), nullptr);
}

// Thirty-two records at most: what does not fit is not made, and a lip sync then plays nothing.
TEST_F(NodeControllerTest, ThirtyTwoControlsAtMost) {
  std::vector<uint8_t> many(40, 1);
  CharacterFXMessage m = Sub(guard, CFX_NODE_SCRIPTS);
  for (uint8_t id : many) m.scripts[m.scriptCount++] = id;
  Send(m);
  EXPECT_EQ(nc().ActiveControls(), 32);
  EXPECT_EQ(nc().Node(kTorsoNode).controlCount, 31);
  EXPECT_EQ(nc().AllocControl(), -1);
  LipSync("Voice\\Hello.wav", 500);
  EXPECT_TRUE(sounds.played.empty());
  EXPECT_EQ(nc().ActiveControls(), 32);
}

// A skeleton node the model lacks leaves its controls without effect while they run; a
// skeleton of more than 32 nodes uses the first 32; one out of range has none.
TEST_F(NodeControllerTest, NodesTheModelLacksAndSkeletonSizes) {
  Scripts({3});
  ASSERT_NE(ControlOf(Controller::kNodeScript), nullptr);
  Run(1.0f, 1.0f / 60);
  EXPECT_EQ(nc().Node(kTailNode).modelNode, -1);
  const float still[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  ExpectRotation(Correction(kTailNode), still);
  EXPECT_NE(ControlOf(Controller::kNodeScript), nullptr) << "it runs on until its time ends";
  // A lip sync on a model without a jaw still plays.
  host.nodes[guard].erase(host.nodes[guard].begin() + 1);
  mgr.RemoveAll();
  fx = MakeCharacter(guard);
  LipSync("Voice\\Hello.wav", 500);
  const Controller::NodeControl* lip = ControlOf(Controller::kLipSync);
  ASSERT_NE(lip, nullptr);
  client.soundLevels[lip->sound] = 0.2f;
  Step(1.0f / 60);
  EXPECT_NE(ControlOf(Controller::kLipSync), nullptr);
  ExpectRotation(Correction(kJawNode), still);

  const ObjectHandle crowd = client.AddObject(KRVector{});
  CCharacterFX* many = MakeCharacter(crowd, 1);
  ASSERT_NE(many, nullptr);
  EXPECT_EQ(many->NodeController().NodeCount(), 32);
  CCharacterFX* plain = MakeCharacter(client.AddObject(KRVector{}), 2);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->NodeController().NodeCount(), 0);
}

// The callback multiplies the named node's transform by its correction on the right and
// leaves other nodes alone; the pose check is changed once after a step that wrote one.
TEST_F(NodeControllerTest, TheCallbacksMatrices) {
  Scripts({0});
  Step(0);
  const uint32_t torso = static_cast<uint32_t>(nc().Node(kTorsoNode).modelNode);
  ASSERT_GT(torso, 0u);
  // Turned 90 degrees about y and placed at (10, 20, 30); the correction lifts it by 2 along
  // its own y.
  float m[16] = {0, 0, 1, 10, 0, 1, 0, 20, -1, 0, 0, 30, 0, 0, 0, 1};
  Controller::NodeControlCallback(guard, torso, m, &nc());
  const float expected[16] = {0, 0, 1, 10, 0, 1, 0, 22, -1, 0, 0, 30, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m[i], expected[i]) << i;
  float untouched[16] = {0, 0, 1, 10, 0, 1, 0, 20, -1, 0, 0, 30, 0, 0, 0, 1};
  Controller::NodeControlCallback(guard, 99, untouched, &nc());
  EXPECT_FLOAT_EQ(untouched[7], 20.0f);

  float check[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  Controller::NodeControlCallback(guard, 0xFFFFFFFFu, check, &nc());
  const float scaled[16] = {5, 0, 0, 0, 0, 5, 0, 0, 0, 0, 5, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(check[i], scaled[i]) << i;
  const KRMatrix identity;
  std::memcpy(check, identity.m, sizeof check);
  Controller::NodeControlCallback(guard, 0xFFFFFFFFu, check, &nc());
  EXPECT_EQ(std::memcmp(check, identity.m, sizeof check), 0) << "not again until another step";
  Step(1.0f / 60);
  Controller::NodeControlCallback(guard, 0xFFFFFFFFu, check, &nc());
  EXPECT_EQ(check[0], 5.0f);
}

}  // namespace
}  // namespace drev::test
