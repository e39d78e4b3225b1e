#pragma once
// The VR vitals and weapon HUD panels: the game's HUD images (health, armour, air, mission
// timer; the ammunition counter; the message list) handed over through the render bridge,
// shown on small dark cards in the world that face the head and stay upright: the vitals
// above the off hand, the ammunition beside the weapon. Drawn in each eye after the scene.
//
// Console variables (float, archived, registered with the start-up defaults): "vr_weapon_hud"
// (0 hides both), "vr_hud_scale", "vr_hud_x/y/z" (the ammunition card's offset along the
// weapon's right, up and forward axes, world units), "vr_hudl_x/y/z" (the vitals card's
// offset from the off-hand anchor).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/base/cvar.h"
#include "render/frame/hud_card.h"
#include "engine/server/interface/hud_slots.h"
#include "vr/stage_panels.h"

namespace drev::engine {
class ParticleRenderer;
}

namespace drev::vr {

// A card at `panel` turned about the vertical to face `head` and tilted towards it, without
// roll; false (nothing to draw) when the head is on the panel.
bool FacingPanelAxes(const Vec3& panel, const Vec3& head, Vec3* horizontal, Vec3* vertical);

using engine::HudRect;
using engine::HudRowSize;  // icon 0 x 0: none

struct VitalsLayout {
  HudRect card;
  // icons[i] empty without an icon
  HudRect icons[drev::compat::kVitalImages], images[drev::compat::kVitalImages];
  int rows = 0;
  float row_height = 0, gap = 0;
};
// Rows 3 s tall, 0.7 s apart, a 0.9 s margin around the widest row; rows from the top.
VitalsLayout LayoutVitals(const HudRowSize* rows, int count, float scale);

struct AmmoLayout {
  HudRect card, icon, counter;
};
// One row 3 s tall: the square icon, a 0.5 s gap and the counter, centred.
AmmoLayout LayoutAmmo(bool icon, int counter_width, int counter_height, float scale);

// Reads a PCX file through the game's file system as RGBA (alpha 0 for pure black).
using HudPcxLoader = std::function<bool(const std::string& path, std::vector<uint8_t>* rgba, int* width, int* height)>;

class VrHudPanels {
 public:
  VrHudPanels() = default;
  VrHudPanels(const VrHudPanels&) = delete;
  VrHudPanels& operator=(const VrHudPanels&) = delete;

  void SetLoader(HudPcxLoader loader) { loader_ = std::move(loader); }

  struct Pose {
    bool valid = false;
    Vec3 position;  // world units
    Quat rotation;  // the game's (+z forward)
  };
  struct Frame {
    const float* view_projection = nullptr;
    Vec3 head;
    Pose off_hand;  // the vitals anchor
    Pose weapon;
    bool cinematic_panel = false;
    engine::ParticleRenderer* particles = nullptr;
    const engine::CVarRegistry* registry = nullptr;
  };
  // GL thread.
  void DrawWeaponHud(const Frame& frame);
  void DrawVitalsHud(const Frame& frame);
  // The paths are the bridge's label texts; a string is made only to load one.
  uint32_t EnsureVitalsIcon(int slot, const char* path);
  uint32_t LoadPcxTexture(const char* path);
  void Release();

 private:
  struct Image {
    uint32_t texture = 0;
    int32_t version = -1;
    int width = 0, height = 0;
  };
  // Refills the image's texture when the bridge has a newer version; false without pixels.
  bool Refresh(Image* image, const std::function<bool(int32_t, std::vector<uint32_t>*, int32_t*, int32_t*, int32_t*)>& fetch);

  HudPcxLoader loader_;
  Image vitals_[drev::compat::kVitalImages], messages_, ammo_;
  struct Icon {
    uint32_t texture = 0;
    int width = 0, height = 0;
    bool tried = false;
  } icons_[drev::compat::kVitalImages];
  std::string pcx_path_;
  uint32_t pcx_texture_ = 0;
  int pcx_width_ = 0, pcx_height_ = 0;
  PanelVertices vertices_;
  std::vector<uint32_t> pixels_;
  engine::CVarHandle hud_var_{"vr_weapon_hud"}, scale_var_{"vr_hud_scale"}, x_var_{"vr_hud_x"}, y_var_{"vr_hud_y"},
      z_var_{"vr_hud_z"}, lx_var_{"vr_hudl_x"}, ly_var_{"vr_hudl_y"}, lz_var_{"vr_hudl_z"};
};

}  // namespace drev::vr
