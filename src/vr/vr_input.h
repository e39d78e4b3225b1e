#pragma once
// The two motion controllers through OpenXR actions: one action set of ten actions,
// bindings suggested for three interaction profiles, a grip and an aim space per hand,
// and per frame the button, trigger, grip and stick states and the located hand poses
// (after the stage recentre), the controller family in use and haptic pulses.
#include <openxr/openxr.h>

#include <cstdint>

namespace drev::vr {

enum VrAction : int {
  kActionTrigger = 0,
  kActionGrip = 1,
  kActionThumbstick = 2,
  kActionThumbstickClick = 3,
  kActionButtonA = 4,
  kActionButtonB = 5,
  kActionMenu = 6,
  kActionGripPose = 7,
  kActionAimPose = 8,
  kActionHaptic = 9,
  kActionCount = 10,
};

enum VrControllerKind : uint8_t {
  kControllerUnknown = 0,
  kControllerTouch = 1,
  kControllerIndex = 2,
  kControllerSimple = 3,
};

struct VrActionState {
  float value = 0;  // trigger and grip
  float x = 0, y = 0;  // thumbstick, each -1..1
  uint8_t pressed = 0;
  uint8_t active = 0;
};

struct VrHandPose {
  float position[3] = {0, 0, 0};
  float orientation[4] = {0, 0, 0, 1};
  float forward[3] = {0, 0, -1};
  uint8_t valid = 0;
};

struct VrRecentre {
  float yaw = 0, offset_x = 0, offset_z = 0;
};

// The controller kind of an interaction profile text and whether it has a menu button.
VrControllerKind ControllerKindOfProfile(const char* profile);
int MenuBindingOfKind(int kind);

class VrInput {
 public:
  bool Init(XrInstance instance, XrSession session);
  bool SuggestBindings(XrInstance instance);
  void Sync(XrSession session);
  void UpdatePoses(XrSpace app_space, XrTime time, const VrRecentre* recentre);
  void LocatePose(XrSpace space, XrSpace base, XrTime time, VrHandPose* out);
  void UpdateControllerKind(XrInstance instance, XrSession session, bool forced);
  void ApplyHaptic(XrSession session, int hand, float amplitude, float seconds);
  void Shutdown();

  bool GetButton(int action, int hand) const { return states[action][hand].pressed != 0; }
  float GetAxis(int action, int hand) const { return states[action][hand].value; }
  void GetStick(int action, int hand, float* x, float* y) const {
    *x = states[action][hand].x;
    *y = states[action][hand].y;
  }
  const VrHandPose& GripPose(int hand) const { return grip_pose[hand]; }
  const VrHandPose& AimPose(int hand) const { return aim_pose[hand]; }
  XrSpace GripSpace(int hand) const { return grip_space[hand]; }
  XrSpace AimSpace(int hand) const { return aim_space[hand]; }

  XrActionSet action_set = XR_NULL_HANDLE;
  XrAction actions[kActionCount] = {};
  XrPath hand_paths[2] = {XR_NULL_PATH, XR_NULL_PATH};
  uint8_t controller_kind = kControllerUnknown;
  uint32_t poll_counter = 0;
  char interaction_profile[256] = {};
  XrSpace grip_space[2] = {XR_NULL_HANDLE, XR_NULL_HANDLE};
  XrSpace aim_space[2] = {XR_NULL_HANDLE, XR_NULL_HANDLE};
  VrActionState states[kActionCount][2] = {};
  VrHandPose grip_pose[2];
  VrHandPose aim_pose[2];
};

}  // namespace drev::vr
