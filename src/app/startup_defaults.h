#pragma once
// The console-variable defaults of start-up: the two shipped default texts (run before
// "autoexec.cfg"), then the variables registered in code when still missing.
namespace drev::engine {

class CVarRegistry;

extern const char* const kShippedCalibrationText;
extern const char* const kShippedSettingsText;

// Runs the calibration text, then the settings text, and logs the "[defaults]" check line.
void ExecShippedDefaults(CVarRegistry* registry);

// The renderer's graphics variables, each only when missing; drops "vr_pv_hands".
void RegisterGraphicsCVars(CVarRegistry* registry);

struct WindowSettingsSeed {
  bool window_mode = false;  // a real window and VR off
  int width = 0;
  int height = 0;
  bool fullscreen = false;
};

struct AppliedSettings {
  int width = -1;
  int height = -1;
  int fullscreen = -1;
  int vsync = -1;
  int sound_volume = -1;
  int music_volume = -2147483647 - 1;  // never applied
};

struct VrBodyScale {
  float reference_height = 1.205f;
  float stature = 1.205f;
  float world_scale = 1.205f / 1.46875f;
  bool reference_applied = false;
};

// Window variables (window mode only), r_fx, the graphics variables, the VR variables,
// the panel-brightness migration, the body scale and the rest, in start-up order.
void RegisterStartupDefaults(CVarRegistry* registry, const WindowSettingsSeed& window,
                             AppliedSettings* applied, VrBodyScale* body);

}  // namespace drev::engine
