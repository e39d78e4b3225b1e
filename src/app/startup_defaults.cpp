/*
 * Fills the console-variable registry at start-up and derives the VR body scale from it. The two
 * shipped texts are run as console text, while the code defaults, r_fx apart, are registered only
 * where a name is still missing. With ExecShippedDefaults run first, its vr_refresh_rate of 90
 * therefore stands and the 0 in RegisterStartupDefaults goes unused. RegisterStartupDefaults also
 * carries over an old brightness variable, and reads posture and heights back after registering
 * them.
 */
#include "app/startup_defaults.h"

#include <string>

#include "app/base/cvar.h"
#include "app/base/log.h"

namespace drev::engine {

// Per-weapon and hand calibration of the shipped build, sorted by name in byte order.
const char* const kShippedCalibrationText =
    "vr_flash_off_x \"2.5000\"\n"
    "vr_flash_off_y \"-3.0000\"\n"
    "vr_flash_off_z \"-4.0000\"\n"
    "vr_gun_2h_aim_z@speargun \"0.9994\"\n"
    "vr_gun_2h_yaw@sterling \"51.8951\"\n"
    "vr_gun_anchor_x@crossbow \"6.6047\"\n"
    "vr_gun_anchor_y@crossbow \"-9.3707\"\n"
    "vr_gun_anchor_z@crossbow \"-4.2412\"\n"
    "vr_gun_mode@p38 \"2.0000\"\n"
    "vr_gun_scale@ak47 \"10.0000\"\n"
    "vr_hand2_pitch \"-26.0037\"\n"
    "vr_hand2_roll \"-38.6155\"\n"
    "vr_hand2_yaw \"25.5090\"\n"
    "vr_hand_pitch \"4.3105\"\n"
    "vr_hand_roll \"14.6928\"\n"
    "vr_hand_yaw \"16.5776\"\n"
    "vr_hcal_l0 \"0.453304\"\n"
    "vr_hcal_l1 \"0.810410\"\n"
    "vr_hcal_l2 \"-0.323015\"\n"
    "vr_hcal_l3 \"-0.182791\"\n"
    "vr_hcal_r0 \"0.390236\"\n"
    "vr_hcal_r1 \"-0.139923\"\n"
    "vr_hcal_r2 \"-0.658900\"\n"
    "vr_hcal_r3 \"-0.627685\"\n";

const char* const kShippedSettingsText =
    "vr_refresh_rate \"90\"\n"
    "vr_turn_style \"0\"\n"
    "vr_main_hand \"1\"\n"
    "vr_panel_distance \"200\"\n"
    "r_brightness \"85\"\n"
    "DetailTextureScale \"5.0\"\n"
    "vr_cine_panel \"1\"\n"
    "vr_msaa \"4\"\n"
    "Subtitles \"1\"\n";

namespace {

// The registry must not be null here; the callers return early on null. The fallback covers only a
// missing variable.
int IntOr(const CVarRegistry* registry, const char* name, int fallback) {
  const CVar* v = registry->Find(name);
  return v ? v->GetInt() : fallback;
}

float FloatOr(const CVarRegistry* registry, const char* name, float fallback) {
  const CVar* v = registry->Find(name);
  return v ? v->GetFloat() : fallback;
}

// An existing variable is left alone, its value and flags included, so archived matters only when
// the name is new.
void IntIfMissing(CVarRegistry* r, const char* name, int value, bool archived) {
  if (!r->Find(name)) r->RegisterInt(name, value, archived ? kCVarArchive : 0);
}

void FloatIfMissing(CVarRegistry* r, const char* name, float value, bool archived) {
  if (!r->Find(name)) r->RegisterFloat(name, value, archived ? kCVarArchive : 0, 0.0f, 0.0f);
}

struct FloatDefault {
  const char* name;
  float value;
};

}  // namespace

void ExecShippedDefaults(CVarRegistry* registry) {
  if (!registry) return;
  registry->ExecText(kShippedCalibrationText);
  registry->ExecText(kShippedSettingsText);
  // Shows in one line whether both texts arrived: the two integers come from the settings text,
  // the anchor from the calibration text. A good run logs 90, 1 and present; -1 or MISSING points
  // to the text that did not take.
  LogMessage(0, "[defaults] shipped: vr_refresh_rate=%d vr_cine_panel=%d calib(crossbow anchor_x)=%s",
             IntOr(registry, "vr_refresh_rate", -1), IntOr(registry, "vr_cine_panel", -1),
             registry->Find("vr_gun_anchor_x@crossbow") ? "present" : "MISSING");
}

void RegisterGraphicsCVars(CVarRegistry* registry) {
  if (!registry) return;
  registry->Unset("vr_pv_hands", false);
  IntIfMissing(registry, "EnvMapEnable", 1, true);
  IntIfMissing(registry, "EnvMapWorld", 1, true);
  FloatIfMissing(registry, "EnvScale", 1.0f, false);
  FloatIfMissing(registry, "EnvPanSpeed", 0.0005f, false);
  IntIfMissing(registry, "DetailTextures", 1, true);
  FloatIfMissing(registry, "DetailTextureScale", 5.0f, false);
  IntIfMissing(registry, "DetailTextureAdd", 1, false);
  FloatIfMissing(registry, "ModelDetailTextureScale", 3.0f, false);
  IntIfMissing(registry, "r_shadow_size", 2048, true);
  IntIfMissing(registry, "r_water_quality", 1, true);
  FloatIfMissing(registry, "r_water_reflect_area", 2500000.0f, true);
  IntIfMissing(registry, "r_water_refract", 1, true);
}

void RegisterStartupDefaults(CVarRegistry* r, const WindowSettingsSeed& window, AppliedSettings* applied,
                             VrBodyScale* body) {
  if (!r) return;
  if (window.window_mode) {
    IntIfMissing(r, "ScreenWidth", window.width, false);
    IntIfMissing(r, "ScreenHeight", window.height, false);
    IntIfMissing(r, "Fullscreen", window.fullscreen ? 1 : 0, false);
    IntIfMissing(r, "VSync", 1, false);
    IntIfMissing(r, "HardwareCursor", 1, false);
    // applied takes the seed, not the variables: with ScreenWidth already 1280 and a seed of 1920,
    // the variable stays 1280 and applied says 1920. vsync is noted as 0 while VSync defaults to
    // 1, so the two differ on a fresh registry.
    if (applied) {
      applied->width = window.width;
      applied->height = window.height;
      applied->fullscreen = window.fullscreen ? 1 : 0;
      applied->vsync = 0;
    }
  }
  r->RegisterInt("r_fx", 1, 0);
  RegisterGraphicsCVars(r);
  IntIfMissing(r, "vr_main_hand", 1, true);
  IntIfMissing(r, "vr_panel_distance", 200, true);
  IntIfMissing(r, "vr_replay_record", 0, false);
  IntIfMissing(r, "vr_replay_max_mb", 256, true);

  // The old panel-brightness variable became r_brightness.
  if (const CVar* old = r->Find("vr_panel_brightness")) {
    const int v = old->GetInt();
    // 85 is the shipped r_brightness, so an old 85 leaves r_brightness as it stands, while an old
    // 60 makes it 60. Registering covers a registry without r_brightness; SetString then writes
    // the value where the shipped text had already created it.
    if (v != 85) {
      r->RegisterInt("r_brightness", v, kCVarArchive);
      r->SetString("r_brightness", std::to_string(v).c_str());
    }
    // Dropped on both paths, so a later call cannot overwrite a newer r_brightness with the old
    // value.
    r->Unset("vr_panel_brightness", false);
  }

  IntIfMissing(r, "vr_refresh_rate", 0, true);
  IntIfMissing(r, "vr_render_scale", 100, true);
  IntIfMissing(r, "vr_msaa", 4, true);
  IntIfMissing(r, "vr_recenter", 0, false);
  IntIfMissing(r, "vr_body_mode", 1, true);
  // Fallbacks for the plain names only; per-weapon names such as vr_gun_scale@ak47 get their
  // values from the calibration text. vr_reference_height has to be registered before the body
  // block below, which reads it back.
  static const FloatDefault kVrFloats[] = {
      {"vr_arm_length_m", 0}, {"vr_hcal_l0", 0}, {"vr_hcal_l1", 0}, {"vr_hcal_l2", 0},
      {"vr_hcal_l3", 1}, {"vr_hcal_r0", 0}, {"vr_hcal_r1", 0}, {"vr_hcal_r2", 0},
      {"vr_hcal_r3", 1}, {"vr_gun_x", 0}, {"vr_gun_y", 0}, {"vr_gun_z", 0},
      {"vr_gun_pitch", 0}, {"vr_gun_yaw", 0}, {"vr_gun_roll", 0}, {"vr_gun_scale", 10},
      {"vr_gun_mode", 2}, {"vr_gun_2h", 1}, {"vr_gun_2h_fwd", 0.25f}, {"vr_gun_2h_blend_ms", 120},
      {"vr_gun_2h_support_accuracy", 0.5f}, {"vr_gun_2h_support_x", 0},
      {"vr_gun_2h_support_y", -0.015f}, {"vr_gun_2h_support_fwd", 0.05f}, {"vr_gun_2h_x", 0},
      {"vr_gun_2h_y", 0}, {"vr_gun_2h_pitch", 0}, {"vr_gun_2h_yaw", 0}, {"vr_dev_panel", 0},
      {"vr_gun_mount_x", 0}, {"vr_gun_mount_y", 0}, {"vr_gun_mount_z", 0}, {"vr_calib_step", 1},
      {"vr_weapon_hud", 1}, {"vr_hud_scale", 1}, {"vr_hud_x", -9}, {"vr_hud_y", -6},
      {"vr_hud_z", -2}, {"vr_hudl_x", 0}, {"vr_hudl_y", 7}, {"vr_hudl_z", 0},
      {"vr_lean_radius_m", 0.25f}, {"vr_gait_speed_mps", 0}, {"vr_leg_walk_ups", 56},
      {"vr_leg_run_ups", 121}, {"vr_elbow_roll_gain", 0.7f}, {"vr_forearm_twist", 0.6f},
      {"vr_body_back_m", 0.1f}, {"vr_reference_height", 1.205f},
  };
  for (const FloatDefault& f : kVrFloats) FloatIfMissing(r, f.name, f.value, true);
  IntIfMissing(r, "vr_posture", 0, true);
  FloatIfMissing(r, "vr_stand_height", 0, true);
  IntIfMissing(r, "vr_calibrate_height", 0, false);

  if (body) {
    const float posture = FloatOr(r, "vr_posture", 0.0f);
    const float stand = FloatOr(r, "vr_stand_height", 0.0f);
    if (posture != 0.0f) {
      // Both ends count as in range. A stand of 1.75 gives a world scale of 1.75 / 1.46875, about
      // 1.191; the default 0 is out of range and gives 1.6 / 1.46875, about 1.089.
      // reference_height and reference_applied keep the caller's values on this path.
      const bool in_range = stand >= 1.0f && stand <= 2.2f;
      body->stature = in_range ? stand : 1.6f;
      if (body->stature > 0.5f) body->world_scale = body->stature / 1.46875f;
      if (in_range) {
        LogMessage(0, "[F1355] seated posture: stature %.3f m, world scale %.3f", body->stature,
                   body->world_scale);
      } else {
        LogMessage(1,
                   "[F1355] seated posture with no calibrated standing height (vr_stand_height=%.3f) - "
                   "using the %.2f m default; run VR Options > Calibrate Standing Height",
                   stand, 1.6);
      }
    } else if (const CVar* ref = r->Find("vr_reference_height"); ref && ref->GetFloat() > 0.5f) {
      // With the default 1.205 the scale is 1.205 / 1.46875, about 0.820, and the reference counts
      // as applied even though it was never changed. At 0.5 or below, body keeps what the caller
      // passed.
      body->reference_height = body->stature = ref->GetFloat();
      body->world_scale = ref->GetFloat() / 1.46875f;
      body->reference_applied = true;
    }
  }

  // The shipped settings text holds vr_cine_panel and vr_turn_style with these same values, so
  // their lines here count only when it has not run.
  IntIfMissing(r, "vr_cine_panel", 1, true);
  IntIfMissing(r, "vr_cine_converge", 64, false);
  IntIfMissing(r, "vr_cine_window", 1, true);
  FloatIfMissing(r, "vr_cine_win_dist", 2.5f, true);
  FloatIfMissing(r, "vr_cine_win_width", 2.4f, true);
  FloatIfMissing(r, "vr_cine_win_height", 1.8f, true);
  FloatIfMissing(r, "vr_cine_win_dim", 0.3f, true);
  FloatIfMissing(r, "vr_cine_zoom", 1, true);
  FloatIfMissing(r, "vr_cine_ipd_scale", 1, true);
  IntIfMissing(r, "sv_interp", 1, true);
  IntIfMissing(r, "vr_turn_style", 0, true);
}

}  // namespace drev::engine
