#pragma once
// The overlay panels and controller labels in VR: up to four 2D images the game publishes
// through the render bridge (subtitles, the choice window, mission text, credits) and up to
// eight controller labels, shown as small dark cards. In the world a panel stands in front
// of the user, at its own world position or below the weapon's ammunition card; labels stand
// at their anchors (pulled to 140 units in front when nearer than 120). While a cinematic is
// shown, panels placed on the window (bit 16) and the others below it go with the cinematic
// window or the cinematic panel instead.
#include <cstdint>
#include <vector>

#include "app/base/cvar.h"
#include "vr/stage_panels.h"
#include "vr/vr_hud_panels.h"

namespace drev::engine {
class ParticleRenderer;
}

namespace drev::vr {

// Overlay panel flags as the bridge reports them.
inline constexpr uint32_t kPanelInFront = 1, kPanelHighlight = 2, kPanelInFrontToo = 4, kPanelBelowWeapon = 8,
                          kPanelOnWindow = 16;

struct PanelImageStyle {
  float alpha = 0.35f;
  bool highlight = false;
};

// One card with its image: anchor at the image's bottom centre, width x height world units
// along the two axes; a dark card padded by 0.28 of the height (with the highlight, four
// golden border strips), then the image.
void DrawPanelImage(engine::ParticleRenderer& particles, const float view_projection[16], uint32_t texture,
                    const Vec3& anchor, const Vec3& horizontal, const Vec3& vertical, float width, float height,
                    const PanelImageStyle& style, PanelVertices* scratch);

// Where a world overlay panel stands. `view_direction`: the view's right crossed with its up.
// weapon: the view weapon's pose (invalid: the panel takes the default placement).
struct WorldPanelPlacement {
  Vec3 position;
  bool weapon = false;     // below the weapon's ammunition card
  bool positioned = false;  // at its own world position
};
WorldPanelPlacement PlaceWorldPanel(int index, uint32_t flags, const float placement[3], const Vec3& head,
                                    const Vec3& view_direction, const VrHudPanels::Pose& weapon, float hud_x,
                                    float hud_y, float hud_z, float hud_scale);

// A card's height from its pixel rows (pixel height / 16, at least 1) and its distance.
float WorldCardHeight(int pixel_height, float distance);

class VrOverlayPanels {
 public:
  VrOverlayPanels() = default;
  VrOverlayPanels(const VrOverlayPanels&) = delete;
  VrOverlayPanels& operator=(const VrOverlayPanels&) = delete;

  struct WorldFrame {
    const float* view_projection = nullptr;
    Vec3 right, up;  // the view's axes (world)
    Vec3 head;
    VrHudPanels::Pose weapon;
    bool cinematic = false;  // the cinematic window is active or a cinematic is on a panel
    engine::ParticleRenderer* particles = nullptr;
    const engine::CVarRegistry* registry = nullptr;
  };
  // GL thread. The world's panels (panels on the window are left to the eye overlays while
  // a cinematic is shown), then the controller labels.
  void DrawWorldOverlayPanels(const WorldFrame& frame);
  void DrawControllerLabels(const WorldFrame& frame);

  // The cinematic's frame (stage space): its centre, axes, half height and width.
  struct CinematicFrame {
    const float* view_projection = nullptr;
    Vec3 centre, right, up;
    float half_height = 0, width = 0;
    engine::ParticleRenderer* particles = nullptr;
  };
  void DrawEyeOverlayPanels(const CinematicFrame& frame);
  void Release();

 private:
  struct Image {
    uint32_t texture = 0;
    int32_t version = -1;
    int width = 0, height = 0;
  };
  uint32_t PanelTexture(int index);
  uint32_t LabelTexture(int index);
  Image panels_[4], labels_[8];
  PanelVertices scratch_;
  std::vector<uint32_t> pixels_;
  engine::CVarHandle x_var_{"vr_hud_x"}, y_var_{"vr_hud_y"}, z_var_{"vr_hud_z"}, scale_var_{"vr_hud_scale"};
};

}  // namespace drev::vr
