#pragma once
// The open weapon wheel in the headset: a dark disc with the weapons' icons on a ring,
// the hovered one highlighted, 32 units ahead of the main hand's aim pose (or 70 units
// ahead of the camera without one), facing the camera. Built once per drawn frame from the
// bridge's records and the state the main thread publishes, drawn for each eye through the
// particle renderer. Drawing thread only.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/server/interface/kr_types.h"
#include "vr/stage_panels.h"
#include "vr/weapon_wheel.h"

namespace drev::engine {
class ParticleRenderer;
}

namespace drev::vr {

// Where the wheel hangs this frame.
struct WheelPlacement {
  KRVector camera;          // the eye point the wheel faces
  KRVector camera_forward;  // unit
  bool aim_valid = false;   // the main hand's aim pose located for this frame
  KRVector aim_position;
  KRVector aim_forward;     // unit
};

// Centre, ring radius and item size; false when the camera sits on the centre.
struct WheelFrame {
  KRVector centre, right, up;
  float radius = 0, size = 0;
};
bool PlaceWeaponWheel(const WheelPlacement& p, WheelFrame* out);

class WeaponWheelDrawer {
 public:
  // False when the wheel is closed or empty (nothing to draw).
  bool Prepare(const WheelPlacement& placement);
  void Draw(engine::ParticleRenderer& particles, const float* view_projection);
  void Release();  // GL thread

  const PanelVertices& Plate() const { return plate_; }  // disc and highlight, world space
  int IconQuads() const { return quad_count_; }

 private:
  uint32_t Icon(const char* path);  // 0 when it does not load; cached by path

  PanelVertices plate_;
  struct IconQuad {
    uint32_t texture;
    PanelVertices vertices;
  };
  std::vector<IconQuad> quads_;
  int quad_count_ = 0;
  engine::WeaponWheelItem items_[engine::kWeaponWheelMaxItems];
  WeaponWheelList list_;
  WeaponWheelAngles angles_;
  std::unordered_map<std::string, uint32_t> icons_;
};

}  // namespace drev::vr
