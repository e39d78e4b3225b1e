// The wrist panel: its pages and lines (objectives, calibration rows with the weapon's own
// values, the replay status), the muzzle probe against the weapon's mesh that the
// calibration reads back, and the ray and skinning geometry the probe is made of.
#include "vr/wrist_panel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/base/cvar.h"
#include "app/base/log.h"
#include "engine/world/model_reader.h"
#include "render/frame/calib_rows.h"
#include "render/frame/render_bridge.h"
#include "support/world/raw_model_file.h"
#include "vr/vr_math.h"

namespace drev::vr {
namespace {

namespace RenderBridge = engine::RenderBridge;
using compat::NodeTransform;
using engine::BridgeObjective;

BridgeObjective Objective(const char* text, bool done) {
  BridgeObjective o;
  std::snprintf(o.text, sizeof o.text, "%s", text);
  o.completed = done ? 1 : 0;
  return o;
}

std::vector<std::string> Lines(const WristText& t) {
  std::vector<std::string> out;
  for (int i = 0; i < t.count; ++i) out.emplace_back(t.lines[i].text);
  return out;
}

TEST(WristPanelTextTest, ObjectivesWrapAndStopAtFourteenLines) {
  WristText t;
  BuildObjectiveLines(nullptr, 0, &t);
  EXPECT_STREQ(t.header.text, "OBJECTIVES 6/6");
  EXPECT_EQ(Lines(t), std::vector<std::string>{"NO ACTIVE OBJECTIVES"});

  const BridgeObjective two[2] = {Objective("Find the harbour master before the tide turns", true),
                                  Objective("Leave", false)};
  BuildObjectiveLines(two, 2, &t);
  EXPECT_EQ(Lines(t), (std::vector<std::string>{"[x] Find the harbour master", "    before the tide turns",
                                                "[ ] Leave"}));
  EXPECT_TRUE(t.lines[0].dim);
  EXPECT_TRUE(t.lines[1].dim);
  EXPECT_FALSE(t.lines[2].dim);

  // Six objectives of three lines each: four fill 12 lines, the fifth shows two, one more.
  BridgeObjective six[6];
  for (BridgeObjective& o : six) o = Objective("aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll", false);
  BuildObjectiveLines(six, 6, &t);
  ASSERT_EQ(t.count, 15);
  EXPECT_STREQ(t.lines[12].text, "[ ] aaaa bbbb cccc dddd");
  EXPECT_STREQ(t.lines[13].text, "    eeee ffff gggg hhhh");
  EXPECT_STREQ(t.lines[14].text, "+1 MORE");
}

TEST(WristPanelTextTest, ValueTextAndReplayStatus) {
  struct ValueCase {
    float value;
    int decimals;
    const char* text;
  } values[] = {{0.0004f, 2, "+0.00"}, {-0.0004f, 2, "+0.00"}, {1.234f, 2, "+1.23"},
                {-0.5f, 1, "-0.5"},    {2.5f, 0, "3"},         {-2.5f, 0, "-3"}};
  for (const ValueCase& c : values) {
    char out[32];
    engine::FormatCalibValue(c.value, c.decimals, out, sizeof out);
    EXPECT_STREQ(out, c.text) << c.value;
  }

  constexpr uint64_t kMb = 1024 * 1024;
  ReplayRecordStatus recording;
  recording.recording = true;
  recording.elapsed = 75.4;
  recording.frames = 4520;
  recording.bytes = 3 * kMb / 2;
  ReplayRecordStatus capped;
  capped.stopped_at_cap = true;
  capped.frames = 900;
  capped.bytes = 256 * kMb;
  capped.last_file = "replays/Harbour_run.07.vrp";
  ReplayRecordStatus last;
  last.last_file = "C:\\records\\dusk.vrp";
  struct StatusCase {
    const char* name;
    ReplayRecordStatus status;
    uint64_t cap;
    std::vector<std::string> lines;
  } cases[] = {
      {"recording", recording, 256 * kMb, {"REC 01:15  4520 F", "1.5/256 MB"}},
      {"recording without a cap", recording, 0, {"REC 01:15  4520 F", "1.5 MB"}},
      {"stopped at the cap", capped, 256 * kMb, {"CAP HIT - STOPPED", "HARBOUR_RUN.07", "900 F  256.0/256 MB"}},
      {"a last recording", last, 256 * kMb, {"LAST: DUSK"}},
      {"nothing yet", ReplayRecordStatus{}, 256 * kMb, {"NO RECORDING YET"}},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    char lines[3][kWristLineChars + 1];
    const int n = FormatReplayStatus(c.status, c.cap, lines);
    EXPECT_EQ(std::vector<std::string>(lines, lines + n), c.lines);
  }
}

class WristPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RenderBridge::ResetForTest();
    LogRing::Instance().ResetForTest();
    RenderBridge::SetWeaponModelObject(kWeapon);
    RenderBridge::SetWeaponNameKey("Harpoon Gun");
    for (const char* name : {"vr_dev_panel", "vr_replay_record"})
      registry_.RegisterInt(name, 0, engine::kCVarArchive);
    registry_.RegisterInt("vr_replay_max_mb", 256, engine::kCVarArchive);
    calibration_.on = 1;
    frame_.slot = &slot_;
    frame_.registry = &registry_;
    frame_.calibration = &calibration_;
    frame_.weapon_valid = true;
    frame_.weapon_position = {100, 50, 0};
    frame_.head = {100, 60, -40};
    frame_.hand_position = frame_.weapon_position;
  }
  static constexpr ObjectHandle kWeapon = 9;
  engine::CVarRegistry registry_;
  engine::CalibrationShared calibration_;
  engine::RenderSnapshot slot_;
  WristPanelFrame frame_;
  WristPanel panel_;
};

TEST_F(WristPanelTest, PagesFollowTheDevSwitchAndShowTheWeaponsOwnValues) {
  calibration_.group = 2;
  calibration_.row = 13;
  const BridgeObjective one = Objective("Reach the lighthouse", false);
  RenderBridge::PublishObjectiveList(&one, 1);

  // With the dev panel off the stored page is ignored: the objectives show.
  ASSERT_TRUE(panel_.Prepare(frame_));
  EXPECT_EQ(panel_.Page(), 5);
  EXPECT_EQ(Lines(panel_.Text()), std::vector<std::string>{"[ ] Reach the lighthouse"});

  registry_.SetString("vr_dev_panel", "1");
  registry_.SetFloatCreate("vr_gun_2h_fwd@harpoon_gun", 0.4f);
  registry_.SetFloatCreate("vr_gun_2h_yaw", -12);
  calibration_.hold_progress = 0.25f;
  ASSERT_TRUE(panel_.Prepare(frame_));
  EXPECT_EQ(panel_.Page(), 2);
  EXPECT_STREQ(panel_.Text().header.text, "2H 3/6  CAL harpoon_gu  MED");
  EXPECT_EQ(Lines(panel_.Text()), (std::vector<std::string>{"  2H GRIP       1 A/B", "> GRIP  +0.40 +0.00 +0.00 LT ",
                                                            "  2H AIM      OFF LT ", "  2H ROT +0 -12 RG ",
                                                            "  HND2  +0 +0 +0 RG ", "CLEAR ALL IN 0.8s"}));
  EXPECT_TRUE(panel_.Text().lines[1].selected);
  EXPECT_TRUE(panel_.Text().lines[5].selected);

  // The two-hand aim row: waiting for the second mark, then set by the weapon's own value.
  calibration_.hold_progress = 0;
  calibration_.marking_second_point = 1;
  ASSERT_TRUE(panel_.Prepare(frame_));
  EXPECT_STREQ(panel_.Text().lines[2].text, "  2H AIM   MARK B LT ");
  calibration_.marking_second_point = 0;
  registry_.SetFloatCreate("vr_gun_2h_aim_z@harpoon_gun", 1);
  ASSERT_TRUE(panel_.Prepare(frame_));
  EXPECT_STREQ(panel_.Text().lines[2].text, "  2H AIM      SET LT ");

  // The gun page: the weapon's override wins over the plain value; the step row is global.
  registry_.RegisterInt("vr_calib_step", 2, engine::kCVarArchive);
  registry_.SetFloatCreate("vr_gun_x", 1.5f);
  registry_.SetFloatCreate("vr_gun_yaw", 3);
  registry_.SetFloatCreate("vr_gun_yaw@harpoon_gun", 7);
  calibration_.group = 0;
  calibration_.row = 3;
  ASSERT_TRUE(panel_.Prepare(frame_));
  ASSERT_EQ(panel_.Text().count, 8);
  EXPECT_STREQ(panel_.Text().lines[0].text, "  AIM X    +1.50 A/B");
  EXPECT_STREQ(panel_.Text().lines[3].text, "> ROT   +0 +7 +0 RG ");
  EXPECT_STREQ(panel_.Text().lines[7].text, "  STEP   COARSE A/B");

  // The replay page: its row and the recorder's status (no recorder in this build).
  calibration_.group = 4;
  calibration_.row = 20;
  ASSERT_TRUE(panel_.Prepare(frame_));
  EXPECT_EQ(Lines(panel_.Text()), (std::vector<std::string>{"> RECORD     OFF A/B", "NO RECORDING YET"}));

  // While recording, the size shown against the recorder's own cap, not the raw setting.
  registry_.RegisterInt("vr_replay_max_mb", 100000, engine::kCVarArchive);
  SetReplayStatusSource([](ReplayRecordStatus* out) {
    out->recording = true;
    out->elapsed = 65;
    out->frames = 3900;
    out->bytes = 3u << 20;
    out->cap_bytes = uint64_t{4096} << 20;
    return true;
  });
  ASSERT_TRUE(panel_.Prepare(frame_));
  EXPECT_EQ(Lines(panel_.Text()), (std::vector<std::string>{"> RECORD     OFF A/B", "REC 01:05  3900 F", "3.0/4096 MB"}));
  SetReplayStatusSource(nullptr);

  // Nothing without the calibration mode, a weapon or a pose.
  calibration_.on = 0;
  EXPECT_FALSE(panel_.Prepare(frame_));
  calibration_.on = 1;
  frame_.weapon_valid = false;
  EXPECT_FALSE(panel_.Prepare(frame_));
}

// A weapon of two plates facing -z: the gun at z 5 and, nearer the ray, a hand at z 2.
compat::ModelAsset PlateWeapon() {
  compat::ModelAsset model;
  model.nodes.resize(1);
  model.nodes[0].name = "root";
  model.parents = {-1};
  auto plate = [](const char* name, float z) {
    compat::ModelPiece p;
    p.name = name;
    for (KRVector v : {KRVector{-1, -1, z}, KRVector{1, -1, z}, KRVector{1, 1, z}, KRVector{-1, 1, z}}) {
      compat::ModelVertex mv;
      mv.position = v;
      p.vertices.push_back(mv);
    }
    compat::ModelTriangle a, b;
    a.index[0] = 0, a.index[1] = 1, a.index[2] = 2;
    b.index[0] = 0, b.index[1] = 2, b.index[2] = 3;
    p.triangles = {a, b};
    return p;
  };
  model.pieces = {plate("LeftHand", 2), plate("gun", 5)};
  return model;
}

TEST_F(WristPanelTest, TheMuzzleProbeHitsTheWeaponsOwnMeshAndHandsItBack) {
  const compat::ModelAsset model = PlateWeapon();
  slot_.viewWeapon = kWeapon;
  engine::RenderSnapshotEntry& e = slot_.AddEntry();
  e.handle = kWeapon;
  e.model = &model;
  e.scale = {2, 2, 2};
  e.nodeFirst = 0;
  e.nodeCount = 1;
  slot_.nodes.push_back(NodeTransform{});
  slot_.gunMountB.mountDebug = 1;
  slot_.vrPose.leftRayValid = 1;
  slot_.vrPose.markEpoch = 4;
  slot_.vrPose.rayDirection = {0, 0, 1};

  struct Case {
    const char* name;
    uint32_t nodes;  // the entry's node transforms in the snapshot
    KRVector origin;
    bool hit;
    KRVector point;
  } cases[] = {
      // The hand plate is nearer, but hands never take part: the gun plate (z 5, scaled 2).
      {"straight at the gun", 1, {100.5f, 50.5f, -20}, true, {100.5f, 50.5f, 10}},
      // A weapon without node control carries no node transforms (the player's ordinary
      // weapon): it is posed as the entry drawing poses it, here in its bind pose.
      {"straight at a weapon without node transforms", 0, {100.5f, 50.5f, -20}, true, {100.5f, 50.5f, 10}},
      {"beside it", 1, {104, 50, -20}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e.nodeCount = c.nodes;
    slot_.vrPose.rayOrigin = c.origin;
    slot_.vrPose.rayEnd = c.origin + KRVector{0, 0, 128};
    ASSERT_TRUE(panel_.Prepare(frame_));
    engine::MarkRayHit read;
    ASSERT_TRUE(calibration_.mark.Read(&read));
    EXPECT_EQ(read.hit, c.hit);
    EXPECT_EQ(read.epoch, 4);
    EXPECT_EQ(read.weaponPosition.x, 100.0f);
    if (c.hit) {
      EXPECT_NEAR(read.point.x, c.point.x, 1e-4f);
      EXPECT_NEAR(read.point.y, c.point.y, 1e-4f);
      EXPECT_NEAR(read.point.z, c.point.z, 1e-4f);
    }
  }
  // The mount check is logged on the first frame and then every 72nd.
  int logged = 0;
  for (const std::string& line : LogRing::Instance().NewestLines())
    if (line.find("[F1088-wk] gunPos(100.00,50.00,0.00)") != std::string::npos) ++logged;
  EXPECT_EQ(logged, 1);
}

TEST(WristProbeGeometryTest, RayBoxTrianglesAndSkinning) {
  const KRVector lo{-1, -1, -1}, hi{1, 1, 1};
  struct BoxCase {
    const char* name;
    KRVector origin, direction;
    bool enters;
    float distance;
  } boxes[] = {
      {"from outside", {0, 0, -5}, {0, 0, 1}, true, 4},
      {"from inside", {0, 0, 0}, {0, 0, 1}, true, 0},
      {"parallel outside the slab", {2, 0, -5}, {0, 0, 1}, false, 0},
      {"pointing away", {0, 0, -5}, {0, 0, -1}, false, 0},
      {"diagonal miss", {0, 3, -5}, {0, 0.1f, 1}, false, 0},
  };
  for (const BoxCase& c : boxes) {
    SCOPED_TRACE(c.name);
    float d = -1;
    EXPECT_EQ(RayBoxEntry(c.origin, c.direction, lo, hi, &d), c.enters);
    if (c.enters) {
      EXPECT_NEAR(d, c.distance, 1e-5f);
    }
  }

  const KRVector v[6] = {{-1, -1, 3}, {1, -1, 3}, {0, 1, 3}, {-1, -1, 1}, {1, -1, 1}, {0, 1, 1}};
  const uint16_t tris[9] = {0, 1, 2, 3, 4, 5, 0, 1, 9};  // the last names a vertex that does not exist
  float d = 0;
  ASSERT_TRUE(RayTrianglesNearest({0, 0, -1}, {0, 0, 1}, v, 6, tris, 3, &d));
  EXPECT_NEAR(d, 2.0f, 1e-5f);
  EXPECT_FALSE(RayTrianglesNearest({0, 0, -1}, {0, 0, 1}, v, 6, tris, 0, &d));
  EXPECT_FALSE(RayTrianglesNearest({5, 0, -1}, {0, 0, 1}, v, 6, tris, 3, &d));

  // A vertex bound 1 unit ahead of a node at (0, 0, 2) follows the node turned a quarter
  // about y and moved; a node index out of range takes node 0.
  NodeTransform bind[2], pose[2];
  bind[1].position = {0, 0, 2};
  pose[1].position = {10, 0, 0};
  pose[1].rotation = YawQuat(1.5707964f);
  pose[0].position = {0, 5, 0};
  const KRVector vertices[2] = {{0, 0, 3}, {1, 0, 0}};
  const uint16_t nodes[2] = {1, 7};
  KRVector out[2];
  SkinMeshVertices(vertices, nodes, 2, bind, pose, 2, 2.0f, out);
  const KRVector turned = Rotate(YawQuat(1.5707964f), KRVector{0, 0, 2});
  EXPECT_NEAR(out[0].x, 10 + turned.x, 1e-5f);
  EXPECT_NEAR(out[0].z, turned.z, 1e-5f);
  EXPECT_NEAR(out[1].x, 2.0f, 1e-5f);
  EXPECT_NEAR(out[1].y, 5.0f, 1e-5f);
}

// The probe's mesh of a model whose triangle names a vertex beyond its piece ("body" triangle
// 1 is (1 3 9); "cap" follows "body"): the triangle is left out rather than joined to the
// next piece's vertices.
TEST(WristPanelGeometryTest, WeaponMeshLeavesOutTrianglesBeyondTheirPiece) {
  const std::string bytes = test::WriteRawModelFile(test::RawModelForm::kTriangleIndexOutOfRange);
  compat::ModelAsset asset;
  ASSERT_TRUE(compat::ParseModelFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), asset));
  ASSERT_EQ(asset.pieces.size(), 2u);
  ASSERT_EQ(asset.pieces[0].vertices.size(), 6u);
  WeaponMeshCache mesh;
  mesh.Build(asset);
  ASSERT_EQ(mesh.vertices.size(), 9u);
  ASSERT_EQ(mesh.triangles.size(), 3u * 4);  // body's three sound triangles and the cap's
  for (size_t t = 0; t < mesh.triangles.size(); t += 3) {
    const bool body = mesh.triangles[t] < 6;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(mesh.triangles[t + k] < 6, body) << "triangle " << t / 3;
  }
}

}  // namespace
}  // namespace drev::vr
