/*
 * Turns console variables into headset state once per frame, keeping the last applied values in
 * the caller's state so that panel, refresh-rate and swapchain work is done only on a change.
 * Recentre requests from the console, the controllers and a reference-space change are merged
 * first; one re-anchoring then stores the head pose, and the height calibration and both menu
 * panels work from it. That order matters, because panel placement reads the anchor stored just
 * before it. The cinematic window is handled by a separate call that shares the same state and
 * passes on its recentre count.
 */
#include "vr/vr_settings.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "app/base/env_config.h"
#include "app/base/log.h"
#include "render/frame/render_bridge.h"
#include "vr/eye_views.h"
#include "vr/vr_input.h"
#include "vr/vr_session.h"

namespace drev::vr {
namespace {

// Both ends are included, and NaN fails. The calibration log below repeats the two bounds as
// literals, so change them together.
bool InStandingRange(float h) { return h >= 1.0f && h <= 2.2f; }

// A null registry and an unknown variable both give the fallback, so callers need no checks of
// their own.
int IntOr(const engine::CVarRegistry* r, const char* name, int fallback) {
  const engine::CVar* v = r ? r->Find(name) : nullptr;
  return v ? v->GetInt() : fallback;
}
float FloatOr(const engine::CVarRegistry* r, const char* name, float fallback) {
  const engine::CVar* v = r ? r->Find(name) : nullptr;
  return v ? v->GetFloat() : fallback;
}
// Unlike the readers above, this needs a non-null registry; an unknown name is ignored.
void SetText(engine::CVarRegistry* r, const char* name, const char* text) {
  if (engine::CVar* v = r->Find(name)) v->SetString(text);
}
// Four decimals keep a height to a tenth of a millimetre: 1.75 is stored as "1.7500".
void SetFloat4(engine::CVarRegistry* r, const char* name, float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", value);
  SetText(r, name, text);
}

}  // namespace

// On a floor space head.y is a real height, so a standing head at 1.75 m gives a scale of 1.75 /
// 1.46875 = 1.191. On an eye-level space it is only an offset, so the scale must come from h.
// Whatever happens to the heights, the roomscale anchor moves to the head.
void UpdateStandingHeightCalibration(VrHeightCalibration* c, const Vec3& head, bool floor, float h, bool seated) {
  if (seated) {
    // On a floor space a head at or below 0.5 m is not accepted as a reference, and the earlier
    // one stays.
    if (!floor || head.y > 0.5f) {
      c->reference_height = head.y;
      c->set = true;
    }
    // A seated head says nothing about stature, so the scale comes from the stored height, or from
    // 1.6 m, giving 1.089.
    c->standing_height = InStandingRange(h) ? h : 1.6f;
    c->world_scale = c->standing_height / kStandingReferenceUnits;
  } else if (!floor) {
    c->reference_height = head.y;
    // Without a usable stored height the previous stature and scale remain, while the reference is
    // still renewed.
    if (h > 0.5f) {
      c->standing_height = h;
      c->world_scale = h / kStandingReferenceUnits;
    }
    c->set = true;
  } else if (head.y > 0.5f) {
    c->reference_height = c->standing_height = head.y;
    c->world_scale = head.y / kStandingReferenceUnits;
    c->set = true;
  }
  c->roomscale_anchor = head;
  // Movement still pending was measured against the old anchor and would be applied on top of the
  // new one.
  c->pending_move_x = c->pending_move_z = 0.0f;
  c->roomscale_anchor_valid = true;
}

// The step follows frame time: at 0.01 s a frame, the fade rises by 0.04 or falls by about 0.09. A
// negative time counts as zero, so it cannot reverse the direction.
float CineWindowFade(float f, bool visible, float dt) {
  dt = std::max(dt, 0.0f);
  if (visible) return std::min(1.0f, std::max(0.0f, f + 4.0f * dt));
  return std::min(1.0f, std::max(0.0f, f - dt / 0.11f));
}

CurvedPanelShape MenuPanelShape(float radius, bool second) {
  CurvedPanelShape s;
  s.radius = radius;
  // Arc times radius is the panel's width. The second panel's angle shrinks as the radius grows,
  // holding its width at 4/3 of its height; the first keeps its angle, so at radius 2 it is about
  // 2.62 wide and widens with distance.
  s.arc = second ? s.height * 1.3333334f / radius : 1.3089969f;
  return s;
}

void UpdateVrSettings(VrSettingsState* st, const VrSettingsContext& ctx) {
  engine::CVarRegistry* reg = ctx.registry;
  if (!reg || !ctx.menu_panel || !ctx.views) return;
  const EyeViews& views = *ctx.views;
  VrHeightCalibration& cal = st->calibration;

  // 1. Main hand, panel values, recentre request.
  st->main_hand = IntOr(reg, "vr_main_hand", 1) != 0 ? 1 : 0;
  const int panel_distance = IntOr(reg, "vr_panel_distance", 200);
  const int brightness = IntOr(reg, "r_brightness", 85);
  bool requested = IntOr(reg, "vr_recenter", 0) != 0;

  // 2. Posture.
  const bool seated = reg->Find("vr_posture") && FloatOr(reg, "vr_posture", 0) != 0.0f;
  if (seated != st->last_posture_seated) {
    st->last_posture_seated = seated;
    const float stature = FloatOr(reg, "vr_stand_height", 0.0f);
    LogMessage(0, "[F1355] posture=%s stature=%.3f m calibrated=%d", seated ? "seated" : "standing", stature,
               InStandingRange(stature) ? 1 : 0);
  }

  // 3. Height measurement.
  if (IntOr(reg, "vr_calibrate_height", 0) != 0) {
    // Cleared before the attempt, so one request gives one measurement even when it is declined.
    SetText(reg, "vr_calibrate_height", "0");
    if (ctx.session && !ctx.session->stage_space) {
      LogMessage(1, "[F1355] calibration declined: eye-level (LOCAL) reference space carries no floor - standing "
                    "height cannot be measured here");
    } else {
      const float y = views.HeadCentre().y;
      if (InStandingRange(y)) {
        SetFloat4(reg, "vr_stand_height", y);
        // The new scale applies at once, without waiting for a recentre; the reference height is
        // left alone.
        cal.standing_height = y;
        cal.world_scale = y / kStandingReferenceUnits;
        LogMessage(0, "[F1355] standing height calibrated: %.3f m (world scale %.3f)", y, cal.world_scale);
      } else {
        LogMessage(1, "[F1355] calibration declined: head Y %.3f m is outside the plausible standing range "
                      "%.2f-%.2f m - check the headset floor/boundary, then stand up and retry",
                   y, 1.0, 2.2);
      }
    }
  }

  // 4. Recentres asked for by the controllers.
  bool vehicle_turn = false;
  // While a hand or weapon calibration runs, clicks ask for nothing and the previous-frame values
  // stay as they were.
  if (ctx.input && !ctx.calibrating) {
    const bool click = ctx.input->GetButton(kActionThumbstickClick, st->main_hand);
    const bool on_vehicle = engine::RenderBridge::IsPlayerOnVehicle();
    // A click counts on release, boarding a vehicle on the first frame aboard; holding the stick
    // or staying aboard does not repeat the request.
    bool asked = (st->previous_main_click && !click) || (on_vehicle && !st->previous_on_vehicle);
    if (asked) requested = true;
    if (asked && on_vehicle && ctx.session) {
      const float a = HeadTurnAngle(ctx.left_eye_orientation);
      if (ctx.session->SetRecenter(a, ctx.left_eye_position.x, ctx.left_eye_position.z)) {
        LogMessage(0, "[F1283] vehicle recenter: yaw offset delta=%.2f rad about (%.2f, %.2f)", a,
                   ctx.left_eye_position.x, ctx.left_eye_position.z);
        // Set only when the session accepted the turn; step 7 then leaves the heights alone.
        vehicle_turn = true;
      }
    }
    st->previous_main_click = click;
    st->previous_on_vehicle = on_vehicle;
  }

  // 5. Source of a recentre.
  const char* source = nullptr;
  // The exchange consumes the flag, so one space change causes one recentre. It also takes
  // precedence over a user request made in the same frame.
  if (ctx.session && ctx.session->recentre_due.exchange(false)) {
    source = "space-change";
    requested = true;
  } else {
    source = requested ? "user" : "first-capture";
  }
  if (requested || !ctx.menu_panel->placed) {
    // 6. Re-anchor at the head.
    st->anchor_head = views.HeadCentre();
    st->anchor_forward = views.Forward();
    st->anchor_valid = true;
    ++st->recentre_count;
    // With no session the space is treated as having a floor.
    const bool floor = !ctx.session || ctx.session->stage_space;
    const float height_value =
        seated ? FloatOr(reg, "vr_stand_height", 0.0f) : FloatOr(reg, "vr_reference_height", 0.0f);
    const Vec3& head = st->anchor_head;
    // 7. Heights.
    if (vehicle_turn) {
      // Turning the stage in a vehicle does not change how tall the player is, so only the anchor
      // moves.
      cal.roomscale_anchor = head;
      cal.roomscale_anchor_valid = true;
      cal.pending_move_x = cal.pending_move_z = 0;
      LogMessage(0, "[roomscale] vehicle yaw-click: anchor only (ref=%.3f scale=%.3f set=%d)", cal.reference_height,
                 cal.world_scale, cal.set ? 1 : 0);
    } else if (std::string_view(source) == "space-change" && cal.set) {
      // The new space may put the same head at another Y, so the reference follows it while the
      // scale is kept; otherwise the world would change size. Without an earlier calibration the
      // full path below runs instead.
      cal.reference_height = head.y;
      cal.set = true;
      cal.roomscale_anchor = head;
      cal.roomscale_anchor_valid = true;
      cal.pending_move_x = cal.pending_move_z = 0;
      LogMessage(0, "[roomscale] space-change re-reference: head=(%.2f,%.2f,%.2f) ref=%.3f scale KEPT %.3f", head.x,
                 head.y, head.z, cal.reference_height, cal.world_scale);
    } else {
      UpdateStandingHeightCalibration(&cal, head, floor, height_value, seated);
      LogMessage(0, "[roomscale] recenter src=%s space=%s posture=%s head=(%.2f,%.2f,%.2f) ref=%.3f stand=%.3f "
                    "scale=%.3f set=%d",
                 source, floor ? "floor" : "eye-level", seated ? "seated" : "standing", head.x, head.y, head.z,
                 cal.reference_height, cal.standing_height, cal.world_scale, cal.set ? 1 : 0);
      if (seated && !InStandingRange(height_value))
        LogMessage(1, "[F1355] seated recenter with no calibrated standing height - composing from the %.2f m "
                      "default; run VR Options > Calibrate Standing Height",
                   1.6);
      // Only a standing head over a floor yields a height worth storing; later seated or eye-level
      // recentres read it back. A head at 0.9 m updates the reference variable but not the
      // stature.
      if (!seated && floor && cal.set && cal.reference_height > 0.5f) {
        SetFloat4(reg, "vr_reference_height", cal.reference_height);
        if (InStandingRange(cal.standing_height)) SetFloat4(reg, "vr_stand_height", cal.standing_height);
      }
    }
  }

  // 8. The menu panel.
  if ((st->anchor_valid && requested) || !ctx.menu_panel->placed || panel_distance != st->last_panel_distance ||
      brightness != st->last_brightness) {
    // Brightness 85 gives a tint of 0.85, and 20 is raised to 0.40, so the panel cannot go black.
    const float tint = static_cast<float>(std::clamp(brightness, 40, 100)) / 100.0f;
    const float radius = static_cast<float>(panel_distance) / 100.0f;
    ctx.menu_panel->tint = tint;
    // The stored anchor is used, not the current head, so changing distance or brightness does not
    // drag the panel to where the player now looks.
    ctx.menu_panel->Place(MenuPanelShape(radius, false), st->anchor_head, st->anchor_forward);
    if (ctx.second_panel) {
      ctx.second_panel->tint = tint;
      ctx.second_panel->Place(MenuPanelShape(radius, true), st->anchor_head, st->anchor_forward);
    }
    st->last_panel_distance = panel_distance;
    st->last_brightness = brightness;
    // Any request has passed step 6 and has a valid anchor, so this block is always reached and
    // the variable cannot trigger again next frame.
    if (requested) SetText(reg, "vr_recenter", "0");
  }

  // 9. Trace.
  static const bool trace = engine::EnvPresent("VORLEN_ROOMSCALE_TRACE");
  if (trace && ctx.now - st->last_trace >= 2.0) {
    st->last_trace = ctx.now;
    const float head_y = views.HeadCentre().y;
    LogMessage(0, "[roomscale] set=%d ref=%.3f scale=%.3f headY=%.3f dY=%.3f", cal.set ? 1 : 0, cal.reference_height,
               cal.world_scale, head_y, head_y - cal.reference_height);
  }

  // 10. Refresh rate.
  const int refresh = IntOr(reg, "vr_refresh_rate", 90);
  // The value is remembered only once a session has received it, so a change made without one is
  // sent later.
  if (refresh > 0 && refresh != st->last_refresh_rate && ctx.session) {
    ctx.session->SetRefreshRate(static_cast<float>(refresh));
    st->last_refresh_rate = refresh;
    LogMessage(0, "[vr] display refresh rate -> %d Hz", refresh);
  }

  // 11. Swapchain rebuild.
  const int scale = IntOr(reg, "vr_render_scale", 100);
  const int samples = IntOr(reg, "vr_msaa", 4);
  // Both values are recorded with the request, so each change is sent once, not every frame until
  // the rebuild is served.
  if (ctx.session && (scale != st->last_render_scale || samples != st->last_samples)) {
    st->last_render_scale = scale;
    st->last_samples = samples;
    ctx.session->RequestSwapchainRebuild(scale, samples);
    LogMessage(0, "[vr] requested swapchain rebuild: render scale %d%%, MSAA %dx", scale, samples);
  }
}

float PlaceCineWindow(VrSettingsState* st, engine::CVarRegistry* reg, const EyeViews* views, bool active,
                      bool menus_open, float frame_seconds) {
  CineWindowSettings& c = st->cine;
  bool enabled = true;
  // Without a registry the window counts as enabled and keeps its previous size, dim and zoom.
  if (reg) {
    enabled = IntOr(reg, "vr_cine_window", 1) != 0;
    c.size.distance = std::clamp(FloatOr(reg, "vr_cine_win_dist", 2.5f), 0.6f, 20.0f);
    c.size.width = std::clamp(FloatOr(reg, "vr_cine_win_width", 2.4f), 0.2f, 20.0f);
    c.size.height = std::clamp(FloatOr(reg, "vr_cine_win_height", 1.8f), 0.2f, 20.0f);
    c.dim = std::clamp(FloatOr(reg, "vr_cine_win_dim", 0.3f), 0.03f, 1.0f);
    c.zoom = std::clamp(FloatOr(reg, "vr_cine_zoom", 1.0f), 0.5f, 4.0f);
    c.ipd_scale = std::clamp(FloatOr(reg, "vr_cine_ipd_scale", 1.0f), 0.0f, 3.0f);
  }
  const bool show = active && enabled && !menus_open && views;
  const Vec3 head = views ? views->HeadCentre() : Vec3{};
  const Vec3 forward = views ? views->Forward() : Vec3{0, 0, -1};
  // Called for a hidden window too, so the frame learns of the hiding as well as of the recentre
  // count.
  c.frame.Place(show, head, forward, static_cast<int32_t>(st->recentre_count));
  c.visible = show && c.frame.placed;
  // Visibility must be settled first, since it picks the fade's direction. After hiding, the
  // returned fade stays above zero for a few frames while it runs down.
  c.fade = CineWindowFade(c.fade, c.visible, frame_seconds);
  return c.fade;
}

}  // namespace drev::vr
