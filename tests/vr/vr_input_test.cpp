// Controller actions against the simulated headset: bindings every profile accepts, states
// per profile and hand, poses with their valid bits, the controller kind and haptics.
#include <cmath>

#include "app/base/alloc_stats.h"
#include "vr/vr_input.h"
#include "vr/vr_test_session.h"

namespace drev::test {
namespace {

// Each test sets simulated controller state through sim(), runs one or more frames and reads the
// result back from input_. StartInput brings up the session and the input for one profile; after
// that InputFrame syncs the actions, locates the poses under the current recentre and refreshes
// the controller kind, in that order. State set on the simulator therefore shows in input_ only
// after the next InputFrame. Log lines and the simulator's call records are checked where input_
// alone can't show what happened.
constexpr const char* kTouch = "/interaction_profiles/oculus/touch_controller";
constexpr const char* kIndex = "/interaction_profiles/valve/index_controller";
constexpr const char* kSimple = "/interaction_profiles/khr/simple_controller";
constexpr XrSpaceLocationFlags kAllValid =
    XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_POSITION_VALID_BIT |
    XR_SPACE_LOCATION_ORIENTATION_TRACKED_BIT | XR_SPACE_LOCATION_POSITION_TRACKED_BIT;

class VrInputTest : public SimHeadsetTest {
 protected:
  // A failed assertion here returns from this helper only, so a caller that must stop as well
  // wraps the call in ASSERT_NO_FATAL_FAILURE. The profile is set before the session starts, so
  // that the attach already finds it.
  void StartInput(const char* profile) {
    sim().SetInteractionProfile(profile);
    ASSERT_NO_FATAL_FAILURE(StartVisible());
    ASSERT_TRUE(input_.Init(session().instance, session().session));
    ASSERT_TRUE(Frame());  // the attach's profile event reaches the session
  }
  void TearDown() override {
    // The input's spaces and actions hang off the session and instance, so they go before the base
    // class tears down. This also runs after a test that has called Shutdown itself, so a second
    // call has to be harmless.
    input_.Shutdown();
    SimHeadsetTest::TearDown();
  }
  // A frame with the input read as the App reads it.
  void InputFrame() {
    ASSERT_TRUE(Frame());
    input_.Sync(session().session);
    // Read afresh each frame, so a SetRecenter between two frames takes effect at the next
    // InputFrame.
    vr::VrRecentre recentre;
    session().GetRecenter(&recentre.yaw, &recentre.offset_x, &recentre.offset_z);
    input_.UpdatePoses(session().app_space, session().latched_time, &recentre);
    // The exchange reads and clears the flag in one step: a profile change forces one query, and a
    // change arriving meanwhile isn't lost.
    input_.UpdateControllerKind(session().instance, session().session,
                                session().interaction_profile_changed.exchange(false));
  }
  vr::VrInput input_;
};

TEST_F(VrInputTest, EveryProfilesBindingsAreAccepted) {
  StartInput(kTouch);
  const std::vector<simxr::BindingSuggestion> s = sim().Suggestions();
  ASSERT_EQ(s.size(), 3u);
  // The profiles in the order they are suggested, each with its number of bindings; adding or
  // dropping a binding changes the count here.
  const std::pair<const char*, uint32_t> expected[] = {{kTouch, 19}, {kIndex, 18}, {kSimple, 9}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(s[i].profile, expected[i].first);
    // A runtime refuses a profile's whole suggestion over one unsupported path, so a single bad
    // binding shows up as an error for that profile.
    EXPECT_EQ(s[i].result, XR_SUCCESS) << s[i].profile;
    EXPECT_EQ(s[i].count, expected[i].second);
  }
  EXPECT_TRUE(Logged("VrInput initialized \xE2\x80\x94 10 actions, 3 interaction profiles"));
}

struct ProfileCase {
  // Also the suffix of the generated test's name, so it can't hold spaces as the SCOPED_TRACE
  // names elsewhere do.
  const char* name;
  const char* profile;
  // The menu binding is checked only through the log line that reports it.
  int kind, menu_binding;
  // (hand, component, x, y) set on the simulated controllers.
  std::vector<std::tuple<int, const char*, float, float>> inputs;
  float right_trigger;
  bool left_a, right_b, left_menu;
  float left_stick_y;
};

class VrInputProfileTest : public VrInputTest, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(VrInputProfileTest, ReadsTheBoundComponents) {
  const ProfileCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartInput(c.profile));
  for (const auto& [hand, component, x, y] : c.inputs) sim().SetInput(hand, component, x, y);
  InputFrame();
  EXPECT_EQ(input_.controller_kind, c.kind);
  EXPECT_STREQ(input_.interaction_profile, c.profile);
  EXPECT_FLOAT_EQ(input_.GetAxis(vr::kActionTrigger, 1), c.right_trigger);
  EXPECT_EQ(input_.GetButton(vr::kActionButtonA, 0), c.left_a);
  EXPECT_EQ(input_.GetButton(vr::kActionButtonB, 1), c.right_b);
  EXPECT_EQ(input_.GetButton(vr::kActionMenu, 0), c.left_menu);
  float x = 0, y = 0;
  input_.GetStick(vr::kActionThumbstick, 0, &x, &y);
  EXPECT_FLOAT_EQ(y, c.left_stick_y);
  // "menu" exists for the left hand only.
  EXPECT_FALSE(input_.GetButton(vr::kActionMenu, 1));
  // GetButton gives false for a released button too; the inactive state is what shows that nothing
  // is bound on the right hand.
  EXPECT_EQ(input_.states[vr::kActionMenu][1].active, 0);
  char line[160];
  std::snprintf(line, sizeof line, "[F1827] interaction profile %s -> controller kind %d (menu binding %d)", c.profile,
                c.kind, c.menu_binding);
  EXPECT_TRUE(Logged(line)) << line;
}

// The cases also press components that must have no effect: system/click leaves the Index menu
// false, and x/click leaves button A false on the simple controller. There the boolean
// select/click feeds the trigger axis, which reads 1.0 when pressed, and the missing thumbstick
// reads 0.
INSTANTIATE_TEST_SUITE_P(
    Profiles, VrInputProfileTest,
    ::testing::Values(
        ProfileCase{"touch", kTouch, 1, 1,
                    {{1, "trigger/value", 0.7f, 0}, {0, "x/click", 1, 0}, {1, "b/click", 1, 0},
                     {0, "menu/click", 1, 0}, {0, "thumbstick", 0.1f, -0.5f}},
                    0.7f, true, true, true, -0.5f},
        ProfileCase{"index", kIndex, 2, 0,
                    {{1, "trigger/value", 0.25f, 0}, {0, "a/click", 1, 0}, {1, "b/click", 1, 0},
                     {0, "system/click", 1, 0}, {0, "thumbstick", 0, 0.9f}},
                    0.25f, true, true, false, 0.9f},
        ProfileCase{"simple", kSimple, 3, 1,
                    {{1, "select/click", 1, 0}, {0, "menu/click", 1, 0}, {0, "x/click", 1, 0}},
                    1.0f, false, false, true, 0.0f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VrInputTest, FailedSyncZeroesEveryState) {
  ASSERT_NO_FATAL_FAILURE(StartInput(kTouch));
  sim().SetInput(1, "trigger/value", 0.9f);
  sim().SetInput(0, "thumbstick", 0.5f, 0.5f);
  sim().SetInput(1, "a/click", 1);
  InputFrame();
  // Shows that the inputs did arrive, so the zeros after the failed sync can't come from state
  // that was never set.
  ASSERT_GT(input_.GetAxis(vr::kActionTrigger, 1), 0.0f);
  sim().FailSyncActions(1, XR_ERROR_RUNTIME_FAILURE);
  InputFrame();
  // Starting from 1 proves that GetStick writes the zeros itself.
  float x = 1, y = 1;
  input_.GetStick(vr::kActionThumbstick, 0, &x, &y);
  EXPECT_EQ(input_.GetAxis(vr::kActionTrigger, 1), 0.0f);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(y, 0.0f);
  EXPECT_FALSE(input_.GetButton(vr::kActionButtonA, 1));
  EXPECT_TRUE(Logged("xrSyncActions failed: -2"));
  // Poses are still located.
  EXPECT_TRUE(input_.GripPose(0).valid);
}

TEST_F(VrInputTest, PosesNeedBothValidBitsAndFollowTheRecentre) {
  ASSERT_NO_FATAL_FAILURE(StartInput(kTouch));
  sim().SetHandPose(1, 0, {0, 0, 0, 1, 0.3f, 1.0f, -0.4f}, kAllValid);
  sim().SetHandPose(1, 1, {0, 0, 0, 1, 0.3f, 1.0f, -0.5f}, kAllValid);
  InputFrame();
  const vr::VrHandPose first = input_.GripPose(1);
  ASSERT_TRUE(first.valid);
  EXPECT_FLOAT_EQ(first.position[0], 0.3f);
  // With the identity orientation, forward is the stage's -z, (0, 0, -1).
  EXPECT_FLOAT_EQ(input_.AimPose(1).forward[2], -1.0f);

  struct Case {
    const char* name;
    XrSpaceLocationFlags flags;
  } cases[] = {
      {"orientation only", XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_ORIENTATION_TRACKED_BIT},
      {"position only", XR_SPACE_LOCATION_POSITION_VALID_BIT | XR_SPACE_LOCATION_POSITION_TRACKED_BIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The jump to 9 makes a wrongly accepted pose visible: the position has to stay at the 0.3 of
    // the last valid locate.
    sim().SetHandPose(1, 0, {0, 0, 0, 1, 9.0f, 9.0f, 9.0f}, c.flags);
    InputFrame();
    EXPECT_FALSE(input_.GripPose(1).valid);
    EXPECT_FLOAT_EQ(input_.GripPose(1).position[0], 0.3f);  // last values kept
  }

  // A quarter turn of the stage about the origin turns the aim pose and its forward.
  sim().SetHandPose(1, 0, {0, 0, 0, 1, 0.3f, 1.0f, -0.4f}, kAllValid);
  // With a = 90 degrees, cos a is 0 and sin a is 1, so the aim at x 0.3, z -0.5 lands at x -0.5, z
  // -0.3, and forward (0, 0, -1) becomes (-1, 0, 0). The orientation's y is the sine of the half
  // angle, 45 degrees.
  session().SetRecenter(1.5707964f, 0, 0);
  InputFrame();
  const vr::VrHandPose& aim = input_.AimPose(1);
  ASSERT_TRUE(aim.valid);
  EXPECT_NEAR(aim.position[0], -0.5f, 1e-5);  // x' = x cos a + z sin a
  EXPECT_NEAR(aim.position[2], -0.3f, 1e-5);  // z' = z cos a - x sin a
  EXPECT_NEAR(aim.forward[0], -1.0f, 1e-5);
  EXPECT_NEAR(aim.orientation[1], std::sin(0.7853982f), 1e-5);
}

TEST_F(VrInputTest, UnknownProfileIsQueriedEveryThirtiethFrameUntilKnown) {
  ASSERT_NO_FATAL_FAILURE(StartInput(""));
  InputFrame();
  EXPECT_EQ(input_.controller_kind, vr::kControllerUnknown);
  EXPECT_TRUE(Logged("[F1827] interaction profile (none) -> controller kind 0 (menu binding 1)"));
  // The runtime switches to Index without telling (no event reaches the input code).
  sim().SetInteractionProfile(kIndex);
  session().interaction_profile_changed.store(false);
  int frames = 0;
  // The limit of 40 ends the loop even if the profile is never found.
  while (input_.controller_kind == vr::kControllerUnknown && frames < 40) {
    input_.UpdateControllerKind(session().instance, session().session, false);
    ++frames;
  }
  EXPECT_EQ(input_.controller_kind, vr::kControllerIndex);
  // The count starts after the query in InputFrame: 29 unforced calls leave the kind unknown and
  // the 30th asks the runtime again.
  EXPECT_EQ(frames, 30);
  // Known: only a forced query looks again.
  sim().SetInteractionProfile(kSimple);
  // Sixty calls span two full retry intervals, so a retry still running for a known kind would be
  // caught.
  for (int i = 0; i < 60; ++i) input_.UpdateControllerKind(session().instance, session().session, false);
  EXPECT_EQ(input_.controller_kind, vr::kControllerIndex);
  input_.UpdateControllerKind(session().instance, session().session, true);
  EXPECT_EQ(input_.controller_kind, vr::kControllerSimple);
}

TEST_F(VrInputTest, HapticPulseDuration) {
  ASSERT_NO_FATAL_FAILURE(StartInput(kTouch));
  input_.ApplyHaptic(session().session, 1, 0.6f, 0.05f);
  const std::vector<simxr::HapticRecord> h = sim().Haptics();
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].hand, "/user/hand/right");
  // 0.05 s is 50000000 ns. The float 0.05f lies slightly above 0.05, about 50000000.75 ns in
  // double precision, so rounding that to nearest would miss this exact value.
  EXPECT_EQ(h[0].duration, 50000000);
  EXPECT_FLOAT_EQ(h[0].amplitude, 0.6f);
  EXPECT_EQ(h[0].frequency, XR_FREQUENCY_UNSPECIFIED);
}

TEST_F(VrInputTest, ShutdownDestroysSpacesActionsAndTheSet) {
  ASSERT_NO_FATAL_FAILURE(StartInput(kTouch));
  input_.Shutdown();
  std::map<std::string, int> calls = sim().Calls();
  // A grip and an aim space for each of two hands. The counts are taken before TearDown, so the
  // session's own cleanup isn't among them.
  EXPECT_EQ(calls["xrDestroySpace"], 4);
  EXPECT_EQ(calls["xrDestroyAction"], 10);
  EXPECT_EQ(calls["xrDestroyActionSet"], 1);
  EXPECT_EQ(input_.action_set, XR_NULL_HANDLE);
}

// The frames of play as the program turns them, without the validation layer: once warm,
// neither our session and input nor the simulated runtime under them (its call counts,
// action reads, subaction paths, eye read-backs, frame records and acquired images)
// allocate, over more frames than a block of a growing queue holds.
class VrWarmFrameTest : public VrInputTest {
 protected:
  // The layer's own allocations would otherwise be counted with those of the frame.
  bool Validation() override { return false; }
};

TEST_F(VrWarmFrameTest, WarmFramesWithInputAllocateNothing) {
  StartInput(kTouch);
  sim().SetInput(1, "trigger/value", 0.8f);
  sim().SetInput(0, "thumbstick", 0.25f, -0.5f);
  uint64_t allocations = 0;
  engine::AllocCounts counts[engine::kAllocTagCount];
  for (int frame = 0; frame < 300; ++frame) {
    // Clears what was counted outside the measured span, so the take after the frame holds this
    // frame alone.
    engine::TakeAllocCounts(counts);
    engine::SetAllocStatsEnabledForTest(true);
    InputFrame();
    for (int hand = 0; hand < 2; ++hand) {
      (void)input_.GetAxis(vr::kActionTrigger, hand);
      (void)input_.GetButton(vr::kActionButtonA, hand);
    }
    engine::SetAllocStatsEnabledForTest(false);
    engine::TakeAllocCounts(counts);
    // The first eight frames may allocate while buffers and caches fill; from then on the
    // allocations under every tag are summed.
    if (frame >= 8)
      for (const engine::AllocCounts& c : counts) allocations += c.allocations;
  }
  EXPECT_EQ(allocations, 0u);
  // This value and the call counts below show that the frames really synced input and were
  // captured, so the zero doesn't come from idle frames.
  EXPECT_FLOAT_EQ(input_.GetAxis(vr::kActionTrigger, 1), 0.8f);
  EXPECT_GE(sim().Calls()["xrSyncActions"], 40);
  EXPECT_GE(sim().Captures().size(), 40u);
}

}  // namespace
}  // namespace drev::test
