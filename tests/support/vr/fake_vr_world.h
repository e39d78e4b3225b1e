#pragma once
// A VR world for headless body and hands tests: objects held in a map, each with a parsed
// fixture model, its transform and an animation state; node control and sockets work the
// way the model service's do (sockets follow the pose sampled through the installed node
// control). Also helpers to put controller poses and buttons into a VrInput without a
// runtime.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/world/model_asset.h"
#include "vr/vr_input.h"
#include "vr/vr_world.h"

namespace drev::test {

class FakeVrWorld : public vr::VrWorld {
 public:
  struct Record {
    vr::VrObject object;
    compat::AnimState state;
    bool animated = true;
    bool node_control = false;
    bool rig_active = false;
    std::string file;
  };
  Record& Add(ObjectHandle handle, const compat::ModelAsset* model, vr::Vec3 position = {}, vr::Quat rotation = {});
  Record& At(ObjectHandle handle) { return objects_.at(handle); }

  ObjectHandle player = 0;
  bool commands[16] = {};
  int saves = 0, scheduled = 0;
  float roomscale_x = 0, roomscale_z = 0;
  bool (*save_hook)(void*) = nullptr;  // SaveConfigNow's answer (true without a hook)
  void* save_user = nullptr;

  // The object's model-space pose as the model service would sample it now.
  std::vector<compat::NodeTransform> ClientPose(ObjectHandle handle) const;
  // A node's world position in that pose.
  vr::Vec3 NodeWorld(ObjectHandle handle, int node) const;

  ObjectHandle PlayerHandle() override { return player; }
  bool Object(ObjectHandle handle, vr::VrObject* out) override;
  void SetTransform(ObjectHandle handle, const vr::Vec3& position, const vr::Quat& rotation) override;
  void SetScale(ObjectHandle handle, const vr::Vec3& scale) override;
  void SetBodyNodeControl(ObjectHandle handle, bool on) override;
  bool HasBodyNodeControl(ObjectHandle handle) override;
  bool AnimState(ObjectHandle handle, compat::AnimState* out) override;
  bool SocketTransform(ObjectHandle handle, const char* socket, const vr::Vec3* base_position,
                       const vr::Quat* base_rotation, vr::Vec3* position, vr::Quat* rotation) override;
  void MarkRigState(ObjectHandle handle, bool active) override;
  bool IsCommandOn(int command) override { return command >= 0 && command < 16 && commands[command]; }
  void AddRoomscaleOffset(float x, float z) override {
    roomscale_x += x;
    roomscale_z += z;
  }
  void ScheduleConfigSave(bool) override { ++scheduled; }
  bool SaveConfigNow() override {
    ++saves;
    return save_hook ? save_hook(save_user) : true;
  }

 private:
  std::map<ObjectHandle, Record> objects_;
  std::vector<compat::NodeTransform> socket_pose_;
};

// Tracking without a runtime.
void SetHandPose(vr::VrInput& input, int hand, int kind, vr::Vec3 position, vr::Quat rotation = {},
                 bool valid = true);  // kind 0 grip, 1 aim (both when 2)
void SetButton(vr::VrInput& input, int action, int hand, bool pressed);
void SetAxis(vr::VrInput& input, int action, int hand, float value);
void SetStick(vr::VrInput& input, int hand, float x, float y);

}  // namespace drev::test
