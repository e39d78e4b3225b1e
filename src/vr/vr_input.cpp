/*
 * Creates the OpenXR actions for both controllers and reads them back into plain state. Init makes
 * the action set, suggests bindings, attaches the set and creates the pose spaces, in that order,
 * because OpenXR accepts no new actions or suggestions once the set is attached. After that Sync
 * fills the state table, UpdatePoses locates the hands and applies the recentring, and
 * UpdateControllerKind records which profile the runtime chose. Actions, bindings and states are
 * all tied together by the action index, and hands by 0 for left and 1 for right.
 */
#include "vr/vr_input.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/base/log.h"
#include "vr/vr_math.h"

namespace drev::vr {
namespace {

// One row describes an action to the runtime, and its type also decides which state getter Sync
// calls.
struct ActionDef {
  const char* name;
  const char* localized;
  XrActionType type;
  // When set, the action is created for the left hand alone and Sync must not query it for the
  // right.
  bool left_only;
};
// Indexed by the kAction constants, so the rows must keep their order: a misplaced row would give
// an action the wrong name and type.
constexpr ActionDef kActions[kActionCount] = {
    {"trigger", "Trigger", XR_ACTION_TYPE_FLOAT_INPUT, false},
    {"grip", "Grip", XR_ACTION_TYPE_FLOAT_INPUT, false},
    {"thumbstick", "Thumbstick", XR_ACTION_TYPE_VECTOR2F_INPUT, false},
    {"thumbstick_click", "Thumbstick Click", XR_ACTION_TYPE_BOOLEAN_INPUT, false},
    {"button_a", "Button A", XR_ACTION_TYPE_BOOLEAN_INPUT, false},
    {"button_b", "Button B", XR_ACTION_TYPE_BOOLEAN_INPUT, false},
    {"menu", "Menu", XR_ACTION_TYPE_BOOLEAN_INPUT, true},
    {"grip_pose", "Grip Pose", XR_ACTION_TYPE_POSE_INPUT, false},
    {"aim_pose", "Aim Pose", XR_ACTION_TYPE_POSE_INPUT, false},
    {"haptic", "Haptic", XR_ACTION_TYPE_VIBRATION_OUTPUT, false},
};

struct BindingDef {
  int action;
  std::string path;
};
struct ProfileDef {
  const char* profile;
  const char* short_name;
  // A printf format that must take exactly one int, the result code of the refused suggestion.
  const char* rejected_format;
  std::vector<BindingDef> bindings;
};

// The left then the right hand's binding of one component.
std::vector<BindingDef> BothHands(int action, const char* component) {
  // For example, "input/squeeze/value" becomes "/user/hand/left/input/squeeze/value" and its
  // right-hand twin.
  return {{action, std::string("/user/hand/left/") + component}, {action, std::string("/user/hand/right/") + component}};
}

// A profile's bindings in the action table's row order (left before right): each row adds
// its own paths, or none.
std::vector<BindingDef> Rows(std::initializer_list<std::vector<BindingDef>> rows) {
  std::vector<BindingDef> out;
  for (const auto& row : rows) out.insert(out.end(), row.begin(), row.end());
  return out;
}

// Built on the first call and kept for the life of the program. An action without a row in a
// profile simply stays inactive on that controller, as the stick and the A and B buttons do on the
// simple one. That profile also binds the float trigger to a click, which OpenXR reports as 0 or
// 1, so thresholds on the trigger still work.
const std::vector<ProfileDef>& Profiles() {
  static const std::vector<ProfileDef> profiles = {
      {"/interaction_profiles/oculus/touch_controller", "oculus/touch_controller", "Touch bindings rejected: %d",
       Rows({BothHands(kActionTrigger, "input/trigger/value"), BothHands(kActionGrip, "input/squeeze/value"),
             BothHands(kActionThumbstick, "input/thumbstick"),
             BothHands(kActionThumbstickClick, "input/thumbstick/click"),
             {{kActionButtonA, "/user/hand/left/input/x/click"}, {kActionButtonA, "/user/hand/right/input/a/click"}},
             {{kActionButtonB, "/user/hand/left/input/y/click"}, {kActionButtonB, "/user/hand/right/input/b/click"}},
             {{kActionMenu, "/user/hand/left/input/menu/click"}}, BothHands(kActionGripPose, "input/grip/pose"),
             BothHands(kActionAimPose, "input/aim/pose"), BothHands(kActionHaptic, "output/haptic")})},
      {"/interaction_profiles/valve/index_controller", "valve/index_controller", "Index bindings rejected: %d",
       Rows({BothHands(kActionTrigger, "input/trigger/value"), BothHands(kActionGrip, "input/squeeze/value"),
             BothHands(kActionThumbstick, "input/thumbstick"),
             BothHands(kActionThumbstickClick, "input/thumbstick/click"), BothHands(kActionButtonA, "input/a/click"),
             BothHands(kActionButtonB, "input/b/click"), BothHands(kActionGripPose, "input/grip/pose"),
             BothHands(kActionAimPose, "input/aim/pose"), BothHands(kActionHaptic, "output/haptic")})},
      {"/interaction_profiles/khr/simple_controller", "khr/simple_controller", "KHR simple bindings rejected: %d",
       Rows({BothHands(kActionTrigger, "input/select/click"), {{kActionMenu, "/user/hand/left/input/menu/click"}},
             BothHands(kActionGripPose, "input/grip/pose"), BothHands(kActionAimPose, "input/aim/pose"),
             BothHands(kActionHaptic, "output/haptic")})},
  };
  return profiles;
}

struct KindRow {
  const char* profile;
  VrControllerKind kind;
  // 1 where the profile's bindings include the menu action and 0 where they do not; it has to be
  // kept in step with Profiles().
  int menu_binding;
};
constexpr KindRow kKinds[] = {
    {"/interaction_profiles/oculus/touch_controller", kControllerTouch, 1},
    {"/interaction_profiles/valve/index_controller", kControllerIndex, 0},
    {"/interaction_profiles/khr/simple_controller", kControllerSimple, 1},
};

Vec3 ToVec(const float* v) { return {v[0], v[1], v[2]}; }
void Store(const Vec3& v, float* out) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
}

}  // namespace

// The match is on the exact path; null or a profile outside the table gives kControllerUnknown.
VrControllerKind ControllerKindOfProfile(const char* profile) {
  if (!profile) return kControllerUnknown;
  for (const KindRow& row : kKinds)
    if (std::strcmp(row.profile, profile) == 0) return row.kind;
  return kControllerUnknown;
}

// A kind outside the table, such as an unknown controller, counts as having a menu binding.
int MenuBindingOfKind(int kind) {
  for (const KindRow& row : kKinds)
    if (row.kind == kind) return row.menu_binding;
  return 1;
}

// On failure the handles made so far stay in the members, and Shutdown destroys them.
bool VrInput::Init(XrInstance instance, XrSession session) {
  xrStringToPath(instance, "/user/hand/left", &hand_paths[0]);
  xrStringToPath(instance, "/user/hand/right", &hand_paths[1]);

  XrActionSetCreateInfo set_info{XR_TYPE_ACTION_SET_CREATE_INFO};
  std::snprintf(set_info.actionSetName, sizeof set_info.actionSetName, "%s", "gameplay");
  std::snprintf(set_info.localizedActionSetName, sizeof set_info.localizedActionSetName, "%s", "Gameplay");
  set_info.priority = 0;
  XrResult r = xrCreateActionSet(instance, &set_info, &action_set);
  if (XR_FAILED(r)) {
    LogMessage(2, "xrCreateActionSet failed: %d", static_cast<int>(r));
    action_set = XR_NULL_HANDLE;
    return false;
  }
  for (int i = 0; i < kActionCount; ++i) {
    XrActionCreateInfo info{XR_TYPE_ACTION_CREATE_INFO};
    std::snprintf(info.actionName, sizeof info.actionName, "%s", kActions[i].name);
    std::snprintf(info.localizedActionName, sizeof info.localizedActionName, "%s", kActions[i].localized);
    info.actionType = kActions[i].type;
    // A count of 1 passes only the first entry of hand_paths, which is the left hand.
    info.countSubactionPaths = kActions[i].left_only ? 1 : 2;
    info.subactionPaths = hand_paths;
    r = xrCreateAction(action_set, &info, &actions[i]);
    if (XR_FAILED(r)) {
      LogMessage(2, "xrCreateAction(%s) failed: %d", kActions[i].name, static_cast<int>(r));
      actions[i] = XR_NULL_HANDLE;
      return false;
    }
  }
  LogMessage(0, "Action set created with %d actions", kActionCount);
  // The result is not checked: a refused profile costs only its own bindings. The call has to come
  // before the attachment below.
  SuggestBindings(instance);

  XrSessionActionSetsAttachInfo attach{XR_TYPE_SESSION_ACTION_SETS_ATTACH_INFO};
  attach.countActionSets = 1;
  attach.actionSets = &action_set;
  // A session accepts this only once, and the set and its bindings are fixed from then on.
  r = xrAttachSessionActionSets(session, &attach);
  if (XR_FAILED(r)) {
    LogMessage(2, "xrAttachSessionActionSets failed: %d", static_cast<int>(r));
    return false;
  }
  for (int hand = 0; hand < 2; ++hand) {
    XrActionSpaceCreateInfo info{XR_TYPE_ACTION_SPACE_CREATE_INFO};
    info.subactionPath = hand_paths[hand];
    // The identity pose, so each space sits exactly on the tracked pose. The same record serves
    // both spaces; only the action changes in between.
    info.poseInActionSpace = {{0, 0, 0, 1}, {0, 0, 0}};
    info.action = actions[kActionGripPose];
    r = xrCreateActionSpace(session, &info, &grip_space[hand]);
    if (XR_FAILED(r)) {
      LogMessage(2, "xrCreateActionSpace(grip, hand=%d) failed: %d", hand, static_cast<int>(r));
      grip_space[hand] = XR_NULL_HANDLE;
      return false;
    }
    info.action = actions[kActionAimPose];
    r = xrCreateActionSpace(session, &info, &aim_space[hand]);
    if (XR_FAILED(r)) {
      LogMessage(2, "xrCreateActionSpace(aim, hand=%d) failed: %d", hand, static_cast<int>(r));
      aim_space[hand] = XR_NULL_HANDLE;
      return false;
    }
  }
  LogMessage(0, "Pose spaces created for both hands");
  LogMessage(0, "VrInput initialized \xE2\x80\x94 %d actions, 3 interaction profiles", kActionCount);
  return true;
}

// Each profile goes out in a single call, because a second call for the same profile would replace
// the first. One unsupported path makes the runtime refuse that profile's whole list; this is
// logged, the loop goes on, and the return value is true either way.
bool VrInput::SuggestBindings(XrInstance instance) {
  for (const ProfileDef& p : Profiles()) {
    XrPath profile = XR_NULL_PATH;
    xrStringToPath(instance, p.profile, &profile);
    std::vector<XrActionSuggestedBinding> bindings;
    for (const BindingDef& b : p.bindings) {
      XrPath path = XR_NULL_PATH;
      xrStringToPath(instance, b.path.c_str(), &path);
      bindings.push_back({actions[b.action], path});
    }
    XrInteractionProfileSuggestedBinding suggested{XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING};
    suggested.interactionProfile = profile;
    suggested.countSuggestedBindings = static_cast<uint32_t>(bindings.size());
    suggested.suggestedBindings = bindings.data();
    const XrResult r = xrSuggestInteractionProfileBindings(instance, &suggested);
    if (XR_FAILED(r)) LogMessage(1, p.rejected_format, static_cast<int>(r));
    else LogMessage(0, "Suggested bindings for %s", p.short_name);
  }
  return true;
}

void VrInput::Sync(XrSession session) {
  // The null path makes the set active for both hands at once.
  XrActiveActionSet active{action_set, XR_NULL_PATH};
  XrActionsSyncInfo sync{XR_TYPE_ACTIONS_SYNC_INFO};
  sync.countActiveActionSets = 1;
  sync.activeActionSets = &active;
  const XrResult r = xrSyncActions(session, &sync);
  // Clearing the states keeps a button from staying held when syncing fails. An unfocused session
  // does not come here: OpenXR returns a success code for it, and the getters then report the
  // actions inactive.
  if (XR_FAILED(r)) {
    LogMessage(1, "xrSyncActions failed: %d", static_cast<int>(r));
    for (auto& row : states)
      for (VrActionState& s : row) s = VrActionState{};
    return;
  }
  for (int a = 0; a < kActionCount; ++a) {
    const XrActionType type = kActions[a].type;
    for (int hand = 0; hand < 2; ++hand) {
      VrActionState& out = states[a][hand];
      out = VrActionState{};
      // An action has no state for a hand it was not created for ("menu" on the right).
      if (kActions[a].left_only && hand == 1) continue;
      XrActionStateGetInfo get{XR_TYPE_ACTION_STATE_GET_INFO};
      get.action = actions[a];
      get.subactionPath = hand_paths[hand];
      // Poses and the haptic output match none of these branches and keep the cleared state; poses
      // are read in UpdatePoses.
      if (type == XR_ACTION_TYPE_BOOLEAN_INPUT) {
        XrActionStateBoolean s{XR_TYPE_ACTION_STATE_BOOLEAN};
        xrGetActionStateBoolean(session, &get, &s);
        out.pressed = s.currentState ? 1 : 0;
        out.active = s.isActive ? 1 : 0;
      } else if (type == XR_ACTION_TYPE_FLOAT_INPUT) {
        XrActionStateFloat s{XR_TYPE_ACTION_STATE_FLOAT};
        xrGetActionStateFloat(session, &get, &s);
        out.value = s.currentState;
        out.active = s.isActive ? 1 : 0;
      } else if (type == XR_ACTION_TYPE_VECTOR2F_INPUT) {
        XrActionStateVector2f s{XR_TYPE_ACTION_STATE_VECTOR2F};
        xrGetActionStateVector2f(session, &get, &s);
        out.x = s.currentState.x;
        out.y = s.currentState.y;
        out.active = s.isActive ? 1 : 0;
      }
    }
  }
}

// valid is cleared first, so each early return leaves an invalid pose with its last values still
// in place.
void VrInput::LocatePose(XrSpace space, XrSpace base, XrTime time, VrHandPose* out) {
  out->valid = 0;
  if (!space) return;
  XrSpaceLocation location{XR_TYPE_SPACE_LOCATION};
  if (XR_FAILED(xrLocateSpace(space, base, time, &location))) return;
  // A pose is usable only with both parts: an orientation without a position (or the
  // reverse) keeps the last values, marked invalid.
  const XrSpaceLocationFlags needed = XR_SPACE_LOCATION_POSITION_VALID_BIT | XR_SPACE_LOCATION_ORIENTATION_VALID_BIT;
  if ((location.locationFlags & needed) != needed) return;
  const XrPosef& p = location.pose;
  Store({p.position.x, p.position.y, p.position.z}, out->position);
  out->orientation[0] = p.orientation.x;
  out->orientation[1] = p.orientation.y;
  out->orientation[2] = p.orientation.z;
  out->orientation[3] = p.orientation.w;
  // OpenXR poses look along -z, so an identity orientation gives the forward vector (0, 0, -1).
  Store(Rotate({p.orientation.x, p.orientation.y, p.orientation.z, p.orientation.w}, {0, 0, -1}), out->forward);
  out->valid = 1;
}

void VrInput::UpdatePoses(XrSpace app_space, XrTime time, const VrRecentre* recentre) {
  // A null or all-zero recentre skips the transform, leaving the located pose exactly as the
  // runtime gave it.
  const bool turn = recentre && !(recentre->yaw == 0.0f && recentre->offset_x == 0.0f && recentre->offset_z == 0.0f);
  for (int hand = 0; hand < 2; ++hand) {
    VrHandPose* poses[2] = {&grip_pose[hand], &aim_pose[hand]};
    const XrSpace spaces[2] = {grip_space[hand], aim_space[hand]};
    for (int k = 0; k < 2; ++k) {
      VrHandPose* pose = poses[k];
      LocatePose(spaces[k], app_space, time, pose);
      // An invalid pose still holds last frame's values, already recentred; transforming them
      // again would make them drift further each frame.
      if (!turn || !pose->valid) continue;
      // The turn comes before the offset; in the other order the offset itself would be rotated.
      // Height passes through unchanged.
      const Vec3 p = RotateAboutVertical(ToVec(pose->position), recentre->yaw);
      Store({p.x + recentre->offset_x, p.y, p.z + recentre->offset_z}, pose->position);
      // The yaw stands on the left, so it turns the finished pose about the room's vertical and
      // not about the controller's own axis.
      const Quat q = Mul(YawQuat(recentre->yaw),
                         {pose->orientation[0], pose->orientation[1], pose->orientation[2], pose->orientation[3]});
      pose->orientation[0] = q.x;
      pose->orientation[1] = q.y;
      pose->orientation[2] = q.z;
      pose->orientation[3] = q.w;
      // A direction is only turned; adding the offset would bend it.
      Store(RotateAboutVertical(ToVec(pose->forward), recentre->yaw), pose->forward);
    }
  }
}

// Unforced calls do nothing once a kind is known, and until then they ask the runtime only on each
// 30th call. A forced call always asks, and if it finds no known profile it sets the kind back to
// unknown, which starts the polling again.
void VrInput::UpdateControllerKind(XrInstance instance, XrSession session, bool forced) {
  if (!forced) {
    if (controller_kind != kControllerUnknown) return;
    if (++poll_counter % 30 != 0) return;
  }
  char text[256] = {};
  uint8_t kind = kControllerUnknown;
  // The right hand is asked only when the left gives no known kind, so one connected controller is
  // enough.
  for (int hand = 0; hand < 2 && kind == kControllerUnknown; ++hand) {
    XrInteractionProfileState state{XR_TYPE_INTERACTION_PROFILE_STATE};
    if (XR_FAILED(xrGetCurrentInteractionProfile(session, hand_paths[hand], &state)) ||
        state.interactionProfile == XR_NULL_PATH)
      continue;
    uint32_t n = 0;
    if (XR_FAILED(xrPathToString(instance, state.interactionProfile, sizeof text, &n, text))) {
      // Drops whatever the failed call may have written, so it is neither logged nor stored as a
      // profile.
      text[0] = 0;
      continue;
    }
    // An unlisted profile yields unknown but leaves its path in text, so the log and
    // interaction_profile can still show it.
    kind = ControllerKindOfProfile(text);
  }
  if (kind != controller_kind || forced)
    LogMessage(0, "[F1827] interaction profile %s -> controller kind %d (menu binding %d)", text[0] ? text : "(none)",
               kind, MenuBindingOfKind(kind));
  controller_kind = kind;
  std::snprintf(interaction_profile, sizeof interaction_profile, "%.255s", text);
}

void VrInput::ApplyHaptic(XrSession session, int hand, float amplitude, float seconds) {
  XrHapticActionInfo info{XR_TYPE_HAPTIC_ACTION_INFO};
  info.action = actions[kActionHaptic];
  // The mask keeps the index at 0 or 1, whatever hand is passed.
  info.subactionPath = hand_paths[hand & 1];
  XrHapticVibration vibration{XR_TYPE_HAPTIC_VIBRATION};
  // OpenXR durations are in nanoseconds: 0.05 seconds becomes about 50,000,000. The product is
  // formed in double because a float cannot hold such counts exactly.
  vibration.duration = static_cast<XrDuration>(static_cast<double>(seconds) * 1e9);
  vibration.frequency = XR_FREQUENCY_UNSPECIFIED;
  vibration.amplitude = amplitude;
  xrApplyHapticFeedback(session, &info, reinterpret_cast<const XrHapticBaseHeader*>(&vibration));
}

// Goes from dependants to owner: spaces, then actions, then the set. Destroying the set first
// would also destroy its actions and leave the handles here dangling. Each handle is nulled
// afterwards, so a second call, or one after a partial Init, skips what is not there.
void VrInput::Shutdown() {
  XrSpace* spaces[4] = {&grip_space[0], &aim_space[0], &grip_space[1], &aim_space[1]};
  for (XrSpace* s : spaces) {
    if (*s) xrDestroySpace(*s);
    *s = XR_NULL_HANDLE;
  }
  for (XrAction& a : actions) {
    if (a) xrDestroyAction(a);
    a = XR_NULL_HANDLE;
  }
  if (action_set) xrDestroyActionSet(action_set);
  action_set = XR_NULL_HANDLE;
}

}  // namespace drev::vr
