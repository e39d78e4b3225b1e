// VR settings: recentring, height calibration, refresh rate and rebuild requests, the
// cinematic window's placement and fade.
#include <gtest/gtest.h>

#include <string>

#include "app/base/cvar.h"
#include "app/base/log.h"
#include "vr/eye_views.h"
#include "vr/vr_input.h"
#include "vr/vr_session.h"
#include "vr/vr_settings.h"

namespace drev::vr {
namespace {

// Looks for a substring in the ring's newest lines, so a message logged at any time since the last
// reset counts. A test that must see a second message, or the absence of one, has to reset the
// ring first.
bool Logged(const std::string& text) {
  for (const std::string& line : LogRing::Instance().NewestLines())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// Puts the eyes 0.03 to either side of x with unturned poses, so their midpoint is the point asked
// for: x 0.2 gives eyes at 0.17 and 0.23. The expected panel origins rely on that midpoint.
EyeViews ViewsAt(float x, float y, float z) {
  const EyePose poses[2] = {{{}, {x - 0.03f, y, z}}, {{}, {x + 0.03f, y, z}}};
  const EyeFov fovs[2] = {{-0.7f, 0.7f, 0.7f, -0.7f}, {-0.7f, 0.7f, 0.7f, -0.7f}};
  EyeViews v;
  ComputeEyeViews(&v, poses, fovs, 0.1f, 10000.0f);
  return v;
}

// Keeps one settings state across updates, since the tests check what changes from one frame to
// the next. The context points at the other members, so a test edits a setting or the views in
// place and the next update sees it.
class VrSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The ring is shared by the whole process; lines left by an earlier test could otherwise
    // satisfy Logged.
    LogRing::Instance().ResetForTest();
    for (const char* name : {"vr_main_hand", "vr_panel_distance", "r_brightness", "vr_recenter", "vr_calibrate_height",
                             "vr_render_scale", "vr_msaa", "vr_refresh_rate"})
      registry_.RegisterInt(name, 0, 0);
    registry_.SetString("vr_main_hand", "1");
    registry_.SetString("vr_panel_distance", "200");
    registry_.SetString("r_brightness", "85");
    registry_.SetString("vr_render_scale", "100");
    registry_.SetString("vr_msaa", "4");
    registry_.SetString("vr_refresh_rate", "0");
    registry_.RegisterFloat("vr_stand_height", 0, 0, 0, 0);
    registry_.RegisterFloat("vr_reference_height", 1.205f, 0, 0, 0);
    // Matches the vr_msaa of 4 set above, so the first update with a session does not take the
    // sample count for a change and request a rebuild.
    state_.last_samples = 4;
    ctx_.registry = &registry_;
    ctx_.menu_panel = &panel_;
    ctx_.views = &views_;
  }
  // Varies the head height alone; x and z stay at 0.2 and 0.1, which the expected panel origin and
  // the logged head position depend on.
  void Update(float head_y) {
    views_ = ViewsAt(0.2f, head_y, 0.1f);
    UpdateVrSettings(&state_, ctx_);
  }

  engine::CVarRegistry registry_;
  VrSettingsState state_;
  CurvedPanel panel_;
  EyeViews views_;
  VrSettingsContext ctx_;
};

TEST_F(VrSettingsTest, FirstFrameAnchorsAndPlacesThePanel) {
  Update(1.75f);
  EXPECT_TRUE(panel_.placed);
  EXPECT_EQ(state_.recentre_count, 1u);
  // The distance setting is in centimetres: 200 puts the panel 2.0 m ahead along -z, at 0.1 - 2.0
  // = -1.9.
  EXPECT_NEAR(panel_.origin.z, 0.1f - 2.0f, 1e-5);
  EXPECT_FLOAT_EQ(panel_.tint, 0.85f);
  // Standing on a floor space: the head height is the stature.
  EXPECT_FLOAT_EQ(state_.calibration.standing_height, 1.75f);
  EXPECT_FLOAT_EQ(state_.calibration.world_scale, 1.75f / 1.46875f);
  EXPECT_EQ(registry_.Find("vr_reference_height")->Text(), "1.7500");
  EXPECT_TRUE(Logged("[roomscale] recenter src=first-capture space=floor posture=standing head=(0.20,1.75,0.10)"));
  // Later frames leave it alone; a new distance re-places it without a recentre.
  Update(1.2f);
  EXPECT_EQ(state_.recentre_count, 1u);
  registry_.SetString("vr_panel_distance", "150");
  registry_.SetString("r_brightness", "20");
  Update(1.2f);
  EXPECT_EQ(state_.recentre_count, 1u);
  EXPECT_NEAR(panel_.origin.z, 0.1f - 1.5f, 1e-5);
  // Brightness is a percentage, yet 20 gives 0.4 rather than 0.2, and 150 below gives 1.0: the
  // tint is held between those ends.
  EXPECT_FLOAT_EQ(panel_.tint, 0.4f);
  registry_.SetString("r_brightness", "150");
  Update(1.2f);
  EXPECT_FLOAT_EQ(panel_.tint, 1.0f);
}

TEST_F(VrSettingsTest, RecentreOnRequestAndOnThumbstickRelease) {
  Update(1.7f);
  registry_.SetString("vr_recenter", "1");
  // Set directly because Update would put the head back at x 0.2, and the panel's move to x 1.0
  // could not be checked.
  views_ = ViewsAt(1.0f, 1.7f, 1.0f);
  UpdateVrSettings(&state_, ctx_);
  EXPECT_EQ(state_.recentre_count, 2u);
  EXPECT_EQ(registry_.Find("vr_recenter")->Text(), "0");
  EXPECT_NEAR(panel_.origin.x, 1.0f, 1e-5);
  EXPECT_TRUE(Logged("src=user"));

  VrInput input;
  ctx_.input = &input;
  input.states[kActionThumbstickClick][1].pressed = 1;
  Update(1.7f);
  Update(1.7f);
  EXPECT_EQ(state_.recentre_count, 2u);  // not while held
  input.states[kActionThumbstickClick][1].pressed = 0;
  Update(1.7f);
  EXPECT_EQ(state_.recentre_count, 3u);  // on the release
  // The button is still up. A release counts once, on the frame where the state changes, so the
  // count stays at 3.
  Update(1.7f);
  EXPECT_EQ(state_.recentre_count, 3u);
}

TEST_F(VrSettingsTest, HeightMeasurement) {
  struct Case {
    float head;
    const char* stored;
    const char* log;
  } cases[] = {
      {1.75f, "1.7500", "[F1355] standing height calibrated: 1.750 m (world scale 1.191)"},
      {0.9f, "0", "[F1355] calibration declined: head Y 0.900 m is outside the plausible standing range 1.00-2.20 m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    // Zeroed for each case, so the "0" expected after the declined 0.9 m shows that nothing was
    // stored; otherwise the 1.7500 of the first case would still be there.
    registry_.SetString("vr_stand_height", "0");
    registry_.SetString("vr_calibrate_height", "1");
    Update(c.head);
    // The request is used up whether the measurement was accepted or declined.
    EXPECT_EQ(registry_.Find("vr_calibrate_height")->Text(), "0");
    EXPECT_EQ(registry_.Find("vr_stand_height")->Text(), c.stored);
    EXPECT_TRUE(Logged(c.log));
  }
}

TEST_F(VrSettingsTest, SeatedRecentreWithoutStatureUsesTheDefault) {
  registry_.RegisterInt("vr_posture", 1, 0);
  Update(1.1f);
  EXPECT_FLOAT_EQ(state_.calibration.standing_height, 1.6f);
  EXPECT_FLOAT_EQ(state_.calibration.world_scale, 1.6f / 1.46875f);
  // The reference is the measured head height, while the scale comes from the default stature: 1.6
  // / 1.46875 is about 1.089. The log still reports a stature of 0.000, so the default does not
  // pass for a calibration.
  EXPECT_FLOAT_EQ(state_.calibration.reference_height, 1.1f);
  EXPECT_TRUE(Logged("[F1355] seated recenter with no calibrated standing height - composing from the 1.60 m default"));
  EXPECT_TRUE(Logged("[F1355] posture=seated stature=0.000 m calibrated=0"));
}

TEST(StandingHeightCalibrationTest, Cases) {
  struct Case {
    const char* name;
    // With floor true this is the height above the floor. Otherwise it is relative to eye level,
    // which is why 0.0 is a valid standing head there and the stature has to come from
    // height_value.
    float head_y;
    bool floor, seated;
    float height_value;
    float reference, standing;
    bool set;
  } cases[] = {
      {"standing on the floor", 1.8f, true, false, 0, 1.8f, 1.8f, true},
      {"lying on the floor", 0.3f, true, false, 0, 0, 0, false},
      {"standing at eye level", 0.0f, false, false, 1.7f, 0.0f, 1.7f, true},
      {"seated with a stature", 1.1f, true, true, 1.9f, 1.1f, 1.9f, true},
      {"seated low on a floor", 0.4f, true, true, 1.9f, 0, 1.9f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VrHeightCalibration cal;
    // Non-zero so that the clearing can be seen. The pending move is dropped and the anchor made
    // valid in every case, even where the head height is refused.
    cal.pending_move_x = 3;
    UpdateStandingHeightCalibration(&cal, {0.5f, c.head_y, 0.2f}, c.floor, c.height_value, c.seated);
    EXPECT_FLOAT_EQ(cal.reference_height, c.reference);
    // A refused head height does not discard a known stature: seated at 0.4 m the reference is 0
    // but 1.9 m is kept. Lying at 0.3 m with no stature leaves both at 0.
    EXPECT_FLOAT_EQ(cal.standing_height, c.standing);
    EXPECT_EQ(cal.set, c.set);
    EXPECT_TRUE(cal.roomscale_anchor_valid);
    EXPECT_EQ(cal.pending_move_x, 0.0f);
  }
}

TEST_F(VrSettingsTest, RefreshRateAndRebuildRequests) {
  VrSession session;  // not started: requests are only recorded
  ctx_.session = &session;
  registry_.SetString("vr_refresh_rate", "90");
  Update(1.7f);
  EXPECT_TRUE(Logged("[vr] display refresh rate -> 90 Hz"));
  EXPECT_FALSE(Logged("requested swapchain rebuild"));
  registry_.SetString("vr_msaa", "2");
  Update(1.7f);
  EXPECT_TRUE(Logged("[vr] requested swapchain rebuild: render scale 100%, MSAA 2x"));
  LogRing::Instance().ResetForTest();
  registry_.SetString("vr_msaa", "4");  // back to the start-up value: a second request
  Update(1.7f);
  EXPECT_TRUE(Logged("MSAA 4x"));
  // Emptied again so that the missing message below proves an unchanged setting is not requested
  // anew each frame.
  LogRing::Instance().ResetForTest();
  Update(1.7f);
  EXPECT_FALSE(Logged("requested swapchain rebuild"));
  // Without a session nothing is requested or remembered.
  ctx_.session = nullptr;
  registry_.SetString("vr_refresh_rate", "120");
  Update(1.7f);
  // The setting now reads 120, but the remembered rate is still the last one handled with a
  // session.
  EXPECT_EQ(state_.last_refresh_rate, 90);
}

TEST(CineWindowTest, FadeTimings) {
  float f = 0;
  int frames = 0;
  while (f < 1.0f && frames < 100) {
    f = CineWindowFade(f, true, 1.0f / 60);
    ++frames;
  }
  // 15 frames of 1/60 s make a fade-in of 0.25 s. Fading out is quicker: 7 frames, a little under
  // 0.12 s.
  EXPECT_EQ(frames, 15);
  frames = 0;
  while (f > 0.0f && frames < 100) {
    f = CineWindowFade(f, false, 1.0f / 60);
    ++frames;
  }
  EXPECT_EQ(frames, 7);
  // A negative time step leaves the fade as it is instead of running it backwards.
  EXPECT_EQ(CineWindowFade(0.5f, true, -1.0f), 0.5f);
}

TEST(CineWindowTest, PlacementClampsAndVisibility) {
  engine::CVarRegistry registry;
  registry.RegisterFloat("vr_cine_win_dist", 0.1f, 0, 0, 0);
  registry.RegisterFloat("vr_cine_ipd_scale", -1.0f, 0, 0, 0);
  VrSettingsState state;
  const EyeViews views = ViewsAt(0, 1.6f, 0);
  PlaceCineWindow(&state, &registry, &views, true, false, 0.1f);
  // The distance is held between 0.6 and 20: 0.1 is raised here and 50 is lowered below. A
  // negative eye separation scale becomes 0.
  EXPECT_FLOAT_EQ(state.cine.size.distance, 0.6f);
  EXPECT_FLOAT_EQ(state.cine.ipd_scale, 0.0f);
  EXPECT_TRUE(state.cine.visible);
  // One step of 0.1 s out of the 0.25 s fade-in: 0.1 / 0.25 = 0.4.
  EXPECT_FLOAT_EQ(state.cine.fade, 0.4f);
  registry.SetString("vr_cine_win_dist", "50");
  PlaceCineWindow(&state, &registry, &views, true, true, 0.1f);  // menus open: hidden
  EXPECT_FLOAT_EQ(state.cine.size.distance, 20.0f);
  EXPECT_FALSE(state.cine.visible);
  EXPECT_FALSE(state.cine.frame.placed);
}

}  // namespace
}  // namespace drev::vr
