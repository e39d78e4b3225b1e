// Start-up console-variable defaults: shipped texts, autoexec values, code defaults, the
// brightness migration and the body scale.
#include <gtest/gtest.h>

#include "app/base/cvar.h"
#include "app/startup_defaults.h"

namespace drev::engine {
namespace {

// Shipped texts, then an "autoexec.cfg" text, then the code defaults.
void Layer(CVarRegistry* r, const char* autoexec, const WindowSettingsSeed& seed, AppliedSettings* applied,
           VrBodyScale* body) {
  ExecShippedDefaults(r);
  r->ExecText(autoexec);
  RegisterStartupDefaults(r, seed, applied, body);
}

TEST(StartupDefaultsTest, LayersInOrder) {
  CVarRegistry r;
  AppliedSettings applied;
  VrBodyScale body;
  Layer(&r, "vr_msaa \"2\"\nr_shadow_size \"4096\"\nvr_pv_hands \"1\"\n", {}, &applied, &body);
  EXPECT_EQ(r.Find("vr_msaa")->GetInt(), 2);  // autoexec beats the shipped text
  EXPECT_EQ(r.Find("r_shadow_size")->GetInt(), 4096);
  EXPECT_EQ(r.Find("vr_pv_hands"), nullptr);
  EXPECT_EQ(r.Find("vr_refresh_rate")->GetInt(), 90);  // shipped text beats the code default 0
  EXPECT_TRUE(r.Find("vr_refresh_rate")->IsArchived());
  EXPECT_EQ(r.Find("sv_interp")->GetInt(), 1);
  EXPECT_FLOAT_EQ(r.Find("vr_hud_x")->GetFloat(), -9.0f);
  EXPECT_FLOAT_EQ(r.Find("vr_gun_2h_support_y")->GetFloat(), -0.015f);
  EXPECT_FALSE(r.Find("vr_recenter")->IsArchived());
  EXPECT_NE(r.Find("vr_gun_anchor_x@crossbow"), nullptr);
  // Not a real window: none of the window variables, and nothing applied.
  EXPECT_EQ(r.Find("ScreenWidth"), nullptr);
  EXPECT_EQ(applied.vsync, -1);
  // Withdrawn variables are not saved.
  EXPECT_EQ(r.Serialize().find("vr_pv_hands"), std::string::npos);
}

TEST(StartupDefaultsTest, WindowVariablesSeedTheAppliedSettings) {
  CVarRegistry r;
  AppliedSettings applied;
  Layer(&r, "", {true, 1024, 600, false}, &applied, nullptr);
  EXPECT_EQ(r.Find("ScreenWidth")->GetInt(), 1024);
  EXPECT_EQ(r.Find("ScreenHeight")->GetInt(), 600);
  EXPECT_EQ(r.Find("VSync")->GetInt(), 1);
  EXPECT_EQ(applied.width, 1024);
  EXPECT_EQ(applied.fullscreen, 0);
  EXPECT_EQ(applied.vsync, 0);  // the first settings pass turns vsync on
}

TEST(StartupDefaultsTest, PanelBrightnessMigration) {
  struct Case {
    const char* autoexec;
    int brightness;
  } cases[] = {{"vr_panel_brightness \"60\"\n", 60}, {"vr_panel_brightness \"85\"\nr_brightness \"70\"\n", 70}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.autoexec);
    CVarRegistry r;
    Layer(&r, c.autoexec, {}, nullptr, nullptr);
    EXPECT_EQ(r.Find("r_brightness")->GetInt(), c.brightness);
    EXPECT_EQ(r.Find("vr_panel_brightness"), nullptr);
    EXPECT_EQ(r.Serialize().find("vr_panel_brightness"), std::string::npos);
  }
}

TEST(StartupDefaultsTest, BodyScaleFromPosture) {
  struct Case {
    const char* autoexec;
    float stature;
    bool reference_applied;
  } cases[] = {
      {"vr_posture \"1\"\nvr_stand_height \"1.80\"\n", 1.80f, false},
      {"vr_posture \"1\"\nvr_stand_height \"2.5\"\n", 1.6f, false},
      {"vr_posture \"1\"\n", 1.6f, false},
      {"vr_reference_height \"1.7\"\n", 1.7f, true},
      {"vr_reference_height \"0.4\"\n", 1.205f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.autoexec);
    CVarRegistry r;
    VrBodyScale body;
    Layer(&r, c.autoexec, {}, nullptr, &body);
    EXPECT_FLOAT_EQ(body.stature, c.stature);
    EXPECT_FLOAT_EQ(body.world_scale, c.stature / 1.46875f);
    EXPECT_EQ(body.reference_applied, c.reference_applied);
  }
}

}  // namespace
}  // namespace drev::engine
