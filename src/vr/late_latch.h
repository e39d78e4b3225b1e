#pragma once
// Late hand latching on the drawing thread: just before an eye pass draws the body, the free
// hands' controllers are located again at the frame's predicted display time and the body's
// arms are solved onto them in the pass's copy of the body's poses, so the hands the player
// sees are where the controllers are at display, not where they were when the frame was
// produced. With the player-view hands rig active the body's arms first reach for the
// weapon model's hands.
#include <openxr/openxr.h>

#include <cstdint>
#include <vector>

#include "render/frame/render_snapshot.h"
#include "vr/vr_math.h"

namespace drev::vr {

class VrInput;
class VrSession;

// The drawing side's facts for one latch.
struct LateLatchView {
  const VrSession* session = nullptr;
  const VrInput* input = nullptr;
  XrTime display_time = 0;     // the predicted display time of the frame being drawn
  Vec3 eye_position[2];        // the session's current recentred eye views (stage metres)
  Vec3 camera_position;        // the drawing side's render camera
  Quat camera_rotation;
  float world_scale = 1;
  bool main_hand_right = true;
  bool weapon_valid = false;   // the drawing side's interpolated weapon transform
  Vec3 weapon_position;
  Quat weapon_rotation;
  bool fore_grip_valid = false;  // the weapon's fore-grip point (world)
  Vec3 fore_grip;
};

class LateHandLatch {
 public:
  // body: the pass's item of the player; pass_poses: the pass's node-pose list, where the
  // body's re-posed copy lives (appended from the snapshot when it is not there yet).
  void Latch(const engine::RenderSnapshot& snapshot, engine::RenderSnapshotEntry& body,
             std::vector<drev::compat::NodeTransform>& pass_poses, const LateLatchView& view);
  bool Latched(int hand) const { return late_[hand]; }
  // The off hand's latched world position (the weapon's fore-grip reads it).
  bool OffHand(Vec3* position) const {
    if (off_valid_ && position) *position = off_hand_;
    return off_valid_;
  }

 private:
  bool late_[2] = {false, false};
  Quat last_rotation_[2];
  XrTime last_time_ = 0;
  bool off_valid_ = false;
  Vec3 off_hand_;
  struct GripCache {
    bool valid = false;
    int32_t engage = 0;
    uint32_t key_version = 0;
    uint8_t main_right = 1;
    Quat rotation;
  } grip_cache_;
  std::vector<drev::compat::NodeTransform> scratch_;
};

}  // namespace drev::vr
