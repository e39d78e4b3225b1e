/*
 * Keeps test objects in a map and answers pose, node and socket queries by sampling the object's
 * model with its stored animation state, through the body's node control when that is switched on.
 * Points go from model space to the world by scale, then rotation, then translation. The
 * overridden setters ignore an unknown handle and the queries return false for one, while
 * ClientPose and NodeWorld throw. The free functions at the end write controller state straight
 * into a VrInput.
 */
#include "support/vr/fake_vr_world.h"

#include <cstring>

#include "engine/server/interface/kr_math.h"
#include "engine/world/anim_sampling.h"
#include "vr/body_pose.h"

namespace drev::test {

FakeVrWorld::Record& FakeVrWorld::Add(ObjectHandle handle, const compat::ModelAsset* model, vr::Vec3 position,
                                      vr::Quat rotation) {
  // Adding a handle again reuses its record: the fields set below are replaced, but scale,
  // animation state, node control and the rig flag stay as they were.
  Record& r = objects_[handle];
  r.object.handle = handle;
  r.object.position = r.object.renderPosition = position;
  r.object.rotation = r.object.renderRotation = rotation;
  r.object.model = model;
  r.object.flags = 1;
  r.file = "Models/Fixture.abc";
  r.object.file = r.file.c_str();
  return r;
}

std::vector<compat::NodeTransform> FakeVrWorld::ClientPose(ObjectHandle handle) const {
  std::vector<compat::NodeTransform> pose;
  const Record& r = objects_.at(handle);
  if (!r.object.model) return pose;
  compat::NodeControl control;
  if (r.node_control) {
    control.callback = &vr::VrBodyNodeControl;
    control.object = handle;
  }
  compat::SampleAnimation(*r.object.model, r.state, nullptr, 0, &control, pose);
  return pose;
}

vr::Vec3 FakeVrWorld::NodeWorld(ObjectHandle handle, int node) const {
  const Record& r = objects_.at(handle);
  const std::vector<compat::NodeTransform> pose = ClientPose(handle);
  const vr::Vec3 local = pose.at(static_cast<size_t>(node)).position;
  // Scale applies along the model's own axes, so it has to come before the rotation. A node at (0,
  // 2, 0) with scale 0.5, in an unrotated object at (10, 0, 0), ends up at (10, 1, 0).
  const vr::Vec3 scaled{local.x * r.object.scale.x, local.y * r.object.scale.y, local.z * r.object.scale.z};
  return QuatRotate(r.object.rotation, scaled) + r.object.position;
}

bool FakeVrWorld::Object(ObjectHandle handle, vr::VrObject* out) {
  auto it = objects_.find(handle);
  if (it == objects_.end()) return false;
  *out = it->second.object;
  return true;
}

void FakeVrWorld::SetTransform(ObjectHandle handle, const vr::Vec3& position, const vr::Quat& rotation) {
  auto it = objects_.find(handle);
  if (it == objects_.end()) return;
  // The render transform moves along with the plain one, so a reader of either sees the same
  // place.
  it->second.object.position = it->second.object.renderPosition = position;
  it->second.object.rotation = it->second.object.renderRotation = rotation;
}

void FakeVrWorld::SetScale(ObjectHandle handle, const vr::Vec3& scale) {
  auto it = objects_.find(handle);
  if (it != objects_.end()) it->second.object.scale = scale;
}

void FakeVrWorld::SetBodyNodeControl(ObjectHandle handle, bool on) {
  auto it = objects_.find(handle);
  if (it != objects_.end()) it->second.node_control = on;
}

bool FakeVrWorld::HasBodyNodeControl(ObjectHandle handle) {
  auto it = objects_.find(handle);
  return it != objects_.end() && it->second.node_control;
}

bool FakeVrWorld::AnimState(ObjectHandle handle, compat::AnimState* out) {
  auto it = objects_.find(handle);
  if (it == objects_.end() || !it->second.animated) return false;
  *out = it->second.state;
  return true;
}

// Returns false with the outputs untouched when the object, its model or the socket is missing, or
// the parent node lies outside the sampled pose. A given base position or rotation replaces the
// object's own, each independently of the other, while the scale is still the object's.
bool FakeVrWorld::SocketTransform(ObjectHandle handle, const char* name, const vr::Vec3* base_position,
                                  const vr::Quat* base_rotation, vr::Vec3* position, vr::Quat* rotation) {
  auto it = objects_.find(handle);
  if (it == objects_.end() || !it->second.object.model) return false;
  const compat::ModelAsset& model = *it->second.object.model;
  const int32_t index = model.FindSocket(name);
  if (index < 0) return false;
  const compat::ModelSocket& socket = model.sockets[index];
  // Sampled into a kept list, so that steady frames allocate nothing here.
  std::vector<compat::NodeTransform>& pose = socket_pose_;
  compat::NodeControl control;
  if (it->second.node_control) {
    control.callback = &vr::VrBodyNodeControl;
    control.object = handle;
  }
  compat::SampleAnimation(model, it->second.state, nullptr, 0, &control, pose);
  if (socket.parent >= pose.size()) return false;
  const compat::NodeTransform& parent = pose[socket.parent];
  // The socket is stored relative to its parent node, so the parent's rotation and position bring
  // it into model space before the object's scale and the base transform apply.
  const vr::Vec3 local = QuatRotate(parent.rotation, socket.position) + parent.position;
  const vr::Quat local_rotation = QuatMultiply(parent.rotation, socket.rotation);
  const vr::VrObject& o = it->second.object;
  const vr::Vec3 p = base_position ? *base_position : o.position;
  const vr::Quat q = base_rotation ? *base_rotation : o.rotation;
  *position = QuatRotate(q, {local.x * o.scale.x, local.y * o.scale.y, local.z * o.scale.z}) + p;
  *rotation = QuatMultiply(q, local_rotation);
  return true;
}

void FakeVrWorld::MarkRigState(ObjectHandle handle, bool active) {
  auto it = objects_.find(handle);
  if (it != objects_.end()) it->second.rig_active = active;
}

void SetHandPose(vr::VrInput& input, int hand, int kind, vr::Vec3 position, vr::Quat rotation, bool valid) {
  for (int k = 0; k < 2; ++k) {
    // Kind 2 passes both rounds; a kind outside 0 to 2 matches neither and writes nothing.
    if (kind != 2 && k != kind) continue;
    vr::VrHandPose& p = k == 0 ? input.grip_pose[hand] : input.aim_pose[hand];
    p.position[0] = position.x;
    p.position[1] = position.y;
    p.position[2] = position.z;
    p.orientation[0] = rotation.x;
    p.orientation[1] = rotation.y;
    p.orientation[2] = rotation.z;
    p.orientation[3] = rotation.w;
    // Forward is the rotated -Z axis, derived here so that it agrees with the orientation; the
    // identity rotation gives (0, 0, -1).
    const vr::Vec3 forward = QuatRotate(rotation, {0, 0, -1});
    p.forward[0] = forward.x;
    p.forward[1] = forward.y;
    p.forward[2] = forward.z;
    p.valid = valid ? 1 : 0;
  }
}

void SetButton(vr::VrInput& input, int action, int hand, bool pressed) {
  input.states[action][hand].pressed = pressed ? 1 : 0;
  input.states[action][hand].value = pressed ? 1.0f : 0.0f;
}

// Changes the value alone: pressed keeps its last state, and a later SetButton overwrites the
// value with 0 or 1.
void SetAxis(vr::VrInput& input, int action, int hand, float value) { input.states[action][hand].value = value; }

void SetStick(vr::VrInput& input, int hand, float x, float y) {
  input.states[vr::kActionThumbstick][hand].x = x;
  input.states[vr::kActionThumbstick][hand].y = y;
}

}  // namespace drev::test
