#pragma once
// What the VR body, weapon and hands code needs of the program around it: the client
// world's objects and their models, the model service's node control, samples and sockets,
// the game's commands and the configuration saves; and the frame's tracking and camera
// facts. The application implements VrWorld over the engine client and the model service;
// tests implement it over parsed fixture models.
#include <cstdint>
#include <vector>

#include "engine/server/interface/kr_types.h"
#include "engine/world/anim_sampling.h"
#include "render/frame/render_snapshot.h"
#include "vr/vr_math.h"

namespace drev::engine {
class CVarRegistry;
}

namespace drev::vr {

class VrInput;
class VrSession;

struct VrObject {
  ObjectHandle handle = 0;
  Vec3 position;
  Quat rotation;
  Vec3 renderPosition;  // smoothed for the fixed-step server
  Quat renderRotation;
  Vec3 scale{1, 1, 1};
  uint32_t flags = 0;  // bit 0 visible
  const drev::compat::ModelAsset* model = nullptr;
  const char* file = "";
};

class VrWorld {
 public:
  virtual ~VrWorld() = default;
  // The local player (its model is the VR body); 0 when none.
  virtual ObjectHandle PlayerHandle() { return 0; }
  virtual bool Object(ObjectHandle handle, VrObject* out) { return false; }
  // Current and render transform at once.
  virtual void SetTransform(ObjectHandle handle, const Vec3& position, const Quat& rotation) {}
  virtual void SetScale(ObjectHandle handle, const Vec3& scale) {}
  // Installs (or removes) VrBodyNodeControl as the object's model-space node control.
  virtual void SetBodyNodeControl(ObjectHandle handle, bool on) {}
  virtual bool HasBodyNodeControl(ObjectHandle handle) { return false; }
  // Marks the object's cached client pose stale.
  virtual void InvalidatePose(ObjectHandle handle) {}
  // The render side's copy of the object's main animation state; false when none.
  virtual bool AnimState(ObjectHandle handle, drev::compat::AnimState* out) { return false; }
  virtual void TrackerSamples(ObjectHandle handle, std::vector<drev::compat::TrackerSample>& out) { out.clear(); }
  // A socket's world transform with the object placed at the base transform (its current
  // one when the base is null); false when the model has no such socket.
  virtual bool SocketTransform(ObjectHandle handle, const char* socket, const Vec3* base_position,
                               const Quat* base_rotation, Vec3* position, Quat* rotation) {
    return false;
  }
  // The player's full-body second pose for the views that show the whole body: the player
  // sampled again through its node control with the published pose switched on, appended
  // to the slot's node list (entry.renderPoseFirst). False leaves it to the body, which
  // samples through AnimState and TrackerSamples itself.
  virtual bool AppendFullBodyPose(ObjectHandle handle, drev::engine::RenderSnapshotEntry& entry,
                                  drev::engine::RenderSnapshot& slot) {
    return false;
  }
  // Records on the weapon object's render state whether the hands rig drives it.
  virtual void MarkRigState(ObjectHandle handle, bool active) {}
  virtual bool IsCommandOn(int command) { return false; }
  // Room-scale offset (metres) added when the player leaves a vehicle.
  virtual void AddRoomscaleOffset(float x, float z) {}
  virtual void ScheduleConfigSave(bool delayed) {}
  virtual bool SaveConfigNow() { return false; }
  virtual void SaveConfigIfDue(float now_ms) {}
};

// The frame's facts, set by the application before the body steps run.
struct VrFrame {
  const VrSession* session = nullptr;
  const VrInput* input = nullptr;
  drev::engine::CVarRegistry* registry = nullptr;
  bool views_valid = false;
  Vec3 eye_position[2];     // latched eye views, stage metres
  Quat head_orientation;    // the tracked head
  int main_hand = 1;        // 0 left, 1 right
  bool reference_set = false;
  float reference_height = 0;  // metres: the tracked height that maps to the camera
  float standing_height = 0;   // metres
  float world_scale = 1;
  Vec3 camera_position;
  Quat camera_rotation;
  float frame_seconds = 0;  // the engine's frame time
  double clock = 0;         // stopwatch seconds
  float clock_delta = 0;    // stopwatch frame delta, seconds
  bool input_captured = false;  // an overlay owns the controllers
  bool replay_playing = false;
  bool cinematic = false;
  bool interpolating = false;   // objects carry smoothed render transforms

  // World units per metre.
  float Units() const { return 64.0f / (world_scale > 0.0f ? world_scale : 1.0f); }
  // The midpoint of the two eye views.
  Vec3 Head() const { return Scale(Add(eye_position[0], eye_position[1]), 0.5f); }
  // atan2(forward.x, forward.z) of the camera.
  float CameraYaw() const;
};

}  // namespace drev::vr
