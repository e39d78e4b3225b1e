#pragma once
// The VR console variables applied once per VR frame: main hand, recentring (re-anchoring
// the play space at the head and re-placing the curved menu panel), standing-height
// calibration and the world scale it sets, the display refresh rate and swapchain rebuild
// requests; and the floating cinematic window's placement and fade.
#include <cstdint>

#include "app/base/cvar.h"
#include "vr/stage_panels.h"
#include "vr/vr_math.h"

namespace drev::vr {

class VrInput;
class VrSession;
struct EyeViews;

inline constexpr float kStandingReferenceUnits = 1.46875f;  // stature over world scale

struct VrHeightCalibration {
  float reference_height = 0;  // head height at the last anchoring, metres
  float standing_height = 0;
  float world_scale = 1;
  bool set = false;
  Vec3 roomscale_anchor;
  bool roomscale_anchor_valid = false;
  float pending_move_x = 0, pending_move_z = 0;
};

struct CineWindowSettings {
  CineWindowSize size;
  bool visible = false;
  float dim = 0.3f;
  float fade = 0;
  float zoom = 1;
  float ipd_scale = 1;
  PanelFrame frame;
};

// Seated, standing on an eye-level space, or standing on a floor: see the rules inside.
void UpdateStandingHeightCalibration(VrHeightCalibration* c, const Vec3& head, bool floor_space, float height_value,
                                     bool seated);
// A full fade-in takes 0.25 s, a full fade-out 0.11 s.
float CineWindowFade(float fade, bool visible, float seconds);

// The menu panel's shape at a radius; `second` spans its 4:3 content over the whole arc.
CurvedPanelShape MenuPanelShape(float radius, bool second);

struct VrSettingsState {
  int main_hand = 1;
  int last_panel_distance = -1, last_brightness = -1;
  bool last_posture_seated = false;
  int last_refresh_rate = 0;
  int last_render_scale = 100, last_samples = 1;  // set to the first build's values by the App
  bool previous_main_click = false;
  bool previous_on_vehicle = false;
  uint32_t recentre_count = 0;
  Vec3 anchor_head;
  Vec3 anchor_forward{0, 0, -1};
  bool anchor_valid = false;
  VrHeightCalibration calibration;
  CineWindowSettings cine;
  double last_trace = -1e30;
};

struct VrSettingsContext {
  engine::CVarRegistry* registry = nullptr;
  VrSession* session = nullptr;
  const VrInput* input = nullptr;
  const EyeViews* views = nullptr;
  CurvedPanel* menu_panel = nullptr;
  CurvedPanel* second_panel = nullptr;
  bool calibrating = false;  // a hand or weapon calibration runs
  double now = 0;            // stopwatch seconds
  Quat left_eye_orientation;  // latched
  Vec3 left_eye_position;
};

void UpdateVrSettings(VrSettingsState* state, const VrSettingsContext& ctx);
// Returns the window's fade; `views` may be null.
float PlaceCineWindow(VrSettingsState* state, engine::CVarRegistry* registry, const EyeViews* views, bool active,
                      bool menus_open, float frame_seconds);

}  // namespace drev::vr
