#pragma once
// Hand and weapon calibration in the headset: a short press of the left B button toggles
// it; the left A button walks the groups (gun, scope, two-hand grip, flashlight, replay),
// the right stick picks a row, the right A and B buttons step its value, the left stick
// click resets it (held a second: every override of the weapon), the left trigger marks
// points on the weapon with the left hand's ray, and holding the main grip on a rotation
// row turns the weapon, a hand or the two-handed aim by hand. Every change is stored as a
// console variable (per weapon unless the row is global) and written to "autoexec.cfg" at
// once. Main thread; the wrist panel reads the shared state on the drawing thread.
#include <cstdint>

#include "render/frame/calib_shared.h"
#include "render/frame/render_snapshot.h"
#include "vr/vr_math.h"

namespace drev::vr {

class VrBodySystem;
class VrWorld;

// The rotation from captured to current without its twist about a1 x a2, as angles about a1
// and a2, each clamped to 15 degrees.
void SwingAngles(const Quat& captured, const Quat& current, const Vec3& a1, const Vec3& a2, float* angle1,
                 float* angle2);

class Calibration {
 public:
  // The frame loop's short press of the left B button.
  void RequestToggle() { toggle_request_ = true; }
  bool On() const { return shared_.on.load(std::memory_order_relaxed) != 0; }
  int Group() const { return shared_.group.load(std::memory_order_relaxed); }
  int Row() const { return shared_.row.load(std::memory_order_relaxed); }
  int Step() const { return shared_.step.load(std::memory_order_relaxed); }
  int32_t MarkEpoch() const { return epoch_; }
  bool MarkASet() const { return mark_a_set_; }
  drev::engine::CalibrationShared& Shared() { return shared_; }

  // Once per walking body update, after the body (head point in tracking space, body yaw).
  void Update(VrBodySystem& body, VrWorld& world, const Vec3& head, float body_yaw);
  // Once per produced snapshot, after the gun mount: the markers into the slot.
  void FeedPoseToSnapshot(VrBodySystem& body, VrWorld& world, drev::engine::RenderSnapshot& slot);

 private:
  void SaveValue(VrBodySystem& body, VrWorld& world, const char* name, float value, bool global);
  bool SaveNow(VrWorld& world);
  void ClearGrabs();
  void Buttons(VrBodySystem& body, VrWorld& world, const Vec3& head, float body_yaw);
  void RowReset(VrBodySystem& body, VrWorld& world, float now_ms);
  void Mark(VrBodySystem& body, VrWorld& world);
  void Grabs(VrBodySystem& body, VrWorld& world, const Vec3& head, float body_yaw);

  drev::engine::CalibrationShared shared_;
  bool toggle_request_ = false;
  float group_press_ = 0, row_press_ = 0;
  bool group_held_ = false, group_long_ = false;
  bool row_held_ = false, row_long_ = false;
  int stick_latch_ = 0;
  bool last_dec_ = false, last_inc_ = false;
  bool trigger_released_ = false, trigger_last_ = false;
  bool mark_a_set_ = false;
  Vec3 mark_a_;
  int32_t epoch_ = 0;
  ObjectHandle last_weapon_ = 0;
  int no_grip_logs_ = 0, missed_logs_ = 0, met_logs_ = 0;
  struct Grab {
    bool on = false;
    Quat captured;
    Quat offset;
    float pitch = 0, yaw = 0;
  } weapon_grab_, hand_grab_, off_hand_grab_, two_hand_grab_;
  // The last accepted mark-ray hit.
  drev::engine::MarkRayHit hit_;
  bool hit_valid_ = false;
  bool hit_last_ = false;  // hit_valid_ of the last snapshot, for the line when the ray meets the weapon
  bool left_ray_valid_ = false;
};

}  // namespace drev::vr
