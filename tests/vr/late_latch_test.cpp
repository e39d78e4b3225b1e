// Late hand latching against the simulated headset: a body produced from one frame's
// controller poses is drawn in the next frame with its hands solved again onto the
// controllers located at that frame's predicted display time.
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "app/base/cvar.h"
#include "render/frame/entry_draw_list.h"
#include "render/frame/entry_replay.h"
#include "render/frame/render_bridge.h"
#include "support/vr/body_fixtures.h"
#include "support/vr/fake_vr_world.h"
#include "support/world/model_fixtures.h"
#include "vr/body_geometry.h"
#include "vr/body_pose.h"
#include "vr/late_latch.h"
#include "vr/vr_body_system.h"
#include "vr/vr_input.h"
#include "vr/vr_test_session.h"

namespace drev::test {
namespace {

using compat::NodeTransform;
using engine::RenderSnapshot;
using engine::RenderSnapshotEntry;
using vr::Vec3;

constexpr const char* kTouch = "/interaction_profiles/oculus/touch_controller";
constexpr XrSpaceLocationFlags kAllValid =
    XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_POSITION_VALID_BIT |
    XR_SPACE_LOCATION_ORIENTATION_TRACKED_BIT | XR_SPACE_LOCATION_POSITION_TRACKED_BIT;
constexpr ObjectHandle kPlayer = 7;
constexpr float kWorldScale = 1.5f;  // the 72-unit humanoid stands 1.7 m tall
const Vec3 kPlayerAt{100, 0, 200};
const Vec3 kCamera{100, 72, 200};

class LateLatchTest : public SimHeadsetTest {
 protected:
  void SetUp() override {
    SimHeadsetTest::SetUp();
    if (IsSkipped()) return;
    engine::RenderBridge::ResetForTest();
    vr::WorkingBodyPose() = vr::VrBodyPose{};
    vr::PublishedBodyPose() = vr::VrBodyPose{};
    vr::SetVrBodyPosePublished(false);
    model_ = ParsedModel(HumanoidModel());
    world_.Add(kPlayer, model_.get(), kPlayerAt);
    world_.player = kPlayer;
    // The player's reach equals the model's chain (20 units): hands land on the controllers.
    registry_.RegisterFloat("vr_arm_length_m", 20.0f * kWorldScale / 64.0f, engine::kCVarArchive, 0, 0);
    sim().SetInteractionProfile(kTouch);
    sim().SetHeadPose({0, 0, 0, 1, 0, 1.7f, 0});
    SetGrips({-0.22f, 1.3f, -0.3f}, {0.22f, 1.3f, -0.3f}, kAllValid);
    ASSERT_NO_FATAL_FAILURE(StartVisible());
    ASSERT_TRUE(input_.Init(session().instance, session().session));
    ASSERT_TRUE(Frame());
  }
  void TearDown() override {
    input_.Shutdown();
    SimHeadsetTest::TearDown();
  }

  void SetGrips(const Vec3& left, const Vec3& right, XrSpaceLocationFlags right_flags) {
    sim().SetHandPose(0, 0, {0, 0, 0, 1, left.x, left.y, left.z}, kAllValid);
    sim().SetHandPose(1, 0, {0, 0, 0, 1, right.x, right.y, right.z}, right_flags);
  }
  void BeginFrame() {
    ASSERT_TRUE(session().BeginFrame());
    session().PublishLocatedViews();
    session().LatchViewsForRender();
  }
  // One frame as the program runs it: begun, the controllers read, the body produced into
  // the slot with the player's entry sampled through the node control, ended undrawn.
  void ProduceFrame() {
    ASSERT_NO_FATAL_FAILURE(BeginFrame());
    input_.Sync(session().session);
    vr::VrRecentre recentre;
    session().GetRecenter(&recentre.yaw, &recentre.offset_x, &recentre.offset_z);
    input_.UpdatePoses(session().app_space, session().latched_time, &recentre);
    vr::VrFrame f;
    f.session = &session();
    f.input = &input_;
    f.registry = &registry_;
    f.views_valid = true;
    for (int e = 0; e < 2; ++e) {
      const XrVector3f& p = session().latched[e].pose.position;
      f.eye_position[e] = {p.x, p.y, p.z};
    }
    f.reference_set = true;
    f.reference_height = 1.7f;
    f.standing_height = 1.75f;
    f.world_scale = kWorldScale;
    f.camera_position = kCamera;
    f.frame_seconds = f.clock_delta = 1.0f / 90.0f;
    f.clock = ++frames_ / 90.0;
    body_.SetFrame(f);
    body_.UpdateBody(world_, true);
    slot_.Clear();
    slot_.cameraPosition = kCamera;
    body_.CopyHandPoses(slot_);
    RenderSnapshotEntry& e = slot_.AddEntry();
    e.handle = kPlayer;
    e.model = model_.get();
    e.position = kPlayerAt;
    const std::vector<NodeTransform> pose = world_.ClientPose(kPlayer);
    e.nodeFirst = static_cast<uint32_t>(slot_.nodes.size());
    e.nodeCount = static_cast<uint32_t>(pose.size());
    slot_.nodes.insert(slot_.nodes.end(), pose.begin(), pose.end());
    session().EndFrame();
  }
  // The drawing side's latch of the produced slot in the frame begun last.
  void Latch(std::vector<NodeTransform>* pass) {
    body_entry_ = slot_.entries[0];
    body_entry_.renderPoseIndex = -1;
    pass->clear();
    vr::LateLatchView view;
    view.session = &session();
    view.input = &input_;
    view.display_time = session().frame_state.predictedDisplayTime;
    for (int e = 0; e < 2; ++e) {
      const XrVector3f& p = session().latched[e].pose.position;
      view.eye_position[e] = {p.x, p.y, p.z};
    }
    view.camera_position = kCamera;
    view.world_scale = kWorldScale;
    latch_.Latch(slot_, body_entry_, *pass, view);
  }
  Vec3 HandWorld(const std::vector<NodeTransform>& pass, int hand) const {
    const int node = model_->FindNode(hand == 0 ? "Left_arml_hand_node" : "right_arml_hand_node");
    return vr::Add(pass.at(static_cast<size_t>(body_entry_.renderPoseIndex + node)).position, kPlayerAt);
  }
  // Where a controller at this stage position is in the world of this frame.
  Vec3 ControllerWorld(const Vec3& stage) const {
    vr::StagePoseInput in;
    in.position = stage;
    const XrVector3f& a = session_->latched[0].pose.position;
    const XrVector3f& b = session_->latched[1].pose.position;
    in.head = {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f};
    in.reference_height = 1.7f;
    in.world_scale = kWorldScale;
    in.camera = kCamera;
    Vec3 position;
    vr::Quat rotation;
    vr::StageToWorldPose(in, &position, &rotation);
    return position;
  }

  std::unique_ptr<compat::ModelAsset> model_;
  FakeVrWorld world_;
  engine::CVarRegistry registry_;
  vr::VrInput input_;
  vr::VrBodySystem body_;
  vr::LateHandLatch latch_;
  RenderSnapshot slot_;
  RenderSnapshotEntry body_entry_;
  int frames_ = 0;
};

TEST_F(LateLatchTest, HandsFollowTheControllersAtDisplayTime) {
  const Vec3 produced{0.22f, 1.3f, -0.3f};
  ASSERT_NO_FATAL_FAILURE(ProduceFrame());
  ASSERT_TRUE(slot_.vrHandPoses.valid);
  ASSERT_TRUE(slot_.vrHandPoses.hands[1].solved);
  const Vec3 produced_world = ControllerWorld(produced);
  std::vector<NodeTransform> pass;

  struct Case {
    const char* name;
    Vec3 right;  // the right controller at display time
    XrSpaceLocationFlags flags;
    bool latched;
    Vec3 expect;  // where the right hand is drawn (stage)
  } cases[] = {
      {"moved after production", {0.3f, 1.38f, -0.24f}, kAllValid, true, {0.3f, 1.38f, -0.24f}},
      {"orientation not valid: drawn as produced", {0.3f, 1.38f, -0.24f},
       XR_SPACE_LOCATION_POSITION_VALID_BIT | XR_SPACE_LOCATION_POSITION_TRACKED_BIT, false, produced},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetGrips({-0.22f, 1.3f, -0.3f}, c.right, c.flags);
    ASSERT_NO_FATAL_FAILURE(BeginFrame());
    Latch(&pass);
    EXPECT_EQ(latch_.Latched(1), c.latched);
    EXPECT_TRUE(latch_.Latched(0));
    const Vec3 hand = HandWorld(pass, 1);
    EXPECT_LT(vr::Length(vr::Sub(hand, ControllerWorld(c.expect))), 0.05f);
    if (c.latched) {
      EXPECT_GT(vr::Length(vr::Sub(hand, produced_world)), 3.0f);
    }
    // The off (left) hand is published for the weapon's fore-grip.
    Vec3 off;
    EXPECT_TRUE(latch_.OffHand(&off));
    EXPECT_LT(vr::Length(vr::Sub(off, ControllerWorld({-0.22f, 1.3f, -0.3f}))), 1e-3f);

    // A second latch at the same display time draws the same hands, bit for bit.
    const std::vector<NodeTransform> first = pass;
    Latch(&pass);
    ASSERT_EQ(pass.size(), first.size());
    EXPECT_EQ(std::memcmp(pass.data(), first.data(), pass.size() * sizeof(NodeTransform)), 0);
    session().EndFrame();
  }
}

// The render worker's world pass: the body entry is replayed from its node ring into the
// view's node samples, and the pass's latch hook re-solves the drawn copy's arms there. The
// drawn body (not only a display-time copy) reaches the controller moved after production,
// and the produced snapshot keeps its poses.
TEST_F(LateLatchTest, ReplayedPassDrawsTheBodyWithTheLatchedHands) {
  ASSERT_NO_FATAL_FAILURE(ProduceFrame());
  slot_.frameNumber = 1;
  slot_.timeStamp = 1.0;
  slot_.entries[0].type = engine::kSnapModel;
  const std::vector<NodeTransform> produced_nodes = slot_.nodes;
  const Vec3 moved{0.3f, 1.38f, -0.24f};
  SetGrips({-0.22f, 1.3f, -0.3f}, moved, kAllValid);
  ASSERT_NO_FATAL_FAILURE(BeginFrame());

  vr::LateLatchView view;
  view.session = &session();
  view.input = &input_;
  view.display_time = session().frame_state.predictedDisplayTime;
  for (int e = 0; e < 2; ++e) {
    const XrVector3f& p = session().latched[e].pose.position;
    view.eye_position[e] = {p.x, p.y, p.z};
  }
  view.camera_position = kCamera;
  view.world_scale = kWorldScale;
  engine::VrEntryReplay replay(0.025);
  int hooked = 0;
  replay.lateLatchHands = [&](const RenderSnapshot& s, RenderSnapshotEntry* copies, int count,
                              std::vector<NodeTransform>& samples) {
    ++hooked;
    ASSERT_EQ(count, 1);
    EXPECT_GE(copies[0].renderPoseIndex, 0) << "the node ring's sample is the pass's copy";
    latch_.Latch(s, copies[0], samples, view);
  };
  engine::ReplayTiming t;
  t.now = 1.0;
  t.snapshotInterval = 1.0 / 90;
  engine::DrawListParams params;
  params.replay = &replay;
  std::vector<RenderSnapshotEntry> scratch;
  std::vector<const RenderSnapshotEntry*> list;
  replay.BeginView(t);
  engine::BuildEntryDrawList(slot_, params, scratch, list);
  replay.EndView(true);
  EXPECT_EQ(hooked, 1);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(latch_.Latched(1));

  const RenderSnapshotEntry& drawn = *list[0];
  ASSERT_GE(drawn.renderPoseIndex, 0);
  const int node = model_->FindNode("right_arml_hand_node");
  const std::vector<NodeTransform>& samples = replay.NodeSamples();
  ASSERT_LT(static_cast<size_t>(drawn.renderPoseIndex + node), samples.size());
  const Vec3 hand = vr::Add(samples[static_cast<size_t>(drawn.renderPoseIndex + node)].position, kPlayerAt);
  EXPECT_LT(vr::Length(vr::Sub(hand, ControllerWorld(moved))), 0.05f);
  const Vec3 produced_hand = vr::Add(produced_nodes[slot_.entries[0].nodeFirst + node].position, kPlayerAt);
  EXPECT_GT(vr::Length(vr::Sub(hand, produced_hand)), 3.0f);
  EXPECT_EQ(std::memcmp(slot_.nodes.data(), produced_nodes.data(), produced_nodes.size() * sizeof(NodeTransform)), 0);
  session().EndFrame();
}

}  // namespace
}  // namespace drev::test
