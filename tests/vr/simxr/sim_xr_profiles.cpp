/*
 * Holds a fixed table of controller profiles and answers lookups in it. A full binding path is
 * split into its hand and the rest, and the rest must equal the path of a component which that
 * hand has. The check for a script's input builds such a full path and sends it through the same
 * lookup for one profile after another, so bindings and script lines are judged by one rule.
 */
#include "sim_xr_profiles.h"

#include <cstring>

namespace simxr {

// Built at the first call and kept until the process exits. The pointers that the two find
// functions return lead into this table, and the runtime stores them in its bindings, so the table
// must not change once built.
const std::vector<Profile>& Profiles() {
  static const std::vector<Profile> profiles = {
      {"/interaction_profiles/oculus/touch_controller",
       {{"left", "input/x/click", kB},        {"left", "input/x/touch", kB},        {"left", "input/y/click", kB},
        {"left", "input/y/touch", kB},        {"left", "input/menu/click", kB},     {"right", "input/a/click", kB},
        {"right", "input/a/touch", kB},       {"right", "input/b/click", kB},       {"right", "input/b/touch", kB},
        {"right", "input/system/click", kB},  {"both", "input/squeeze/value", kF},  {"both", "input/trigger/value", kF},
        {"both", "input/trigger/touch", kB},  {"both", "input/thumbstick", kV},     {"both", "input/thumbstick/x", kF},
        {"both", "input/thumbstick/y", kF},   {"both", "input/thumbstick/click", kB}, {"both", "input/thumbstick/touch", kB},
        {"both", "input/thumbrest/touch", kB}, {"both", "input/grip/pose", kPose},  {"both", "input/aim/pose", kPose},
        {"both", "output/haptic", kHaptic}}},
      {"/interaction_profiles/valve/index_controller",
       {{"both", "input/system/click", kB},   {"both", "input/system/touch", kB},   {"both", "input/a/click", kB},
        {"both", "input/a/touch", kB},        {"both", "input/b/click", kB},        {"both", "input/b/touch", kB},
        {"both", "input/squeeze/value", kF},  {"both", "input/squeeze/force", kF},  {"both", "input/trigger/click", kB},
        {"both", "input/trigger/value", kF},  {"both", "input/trigger/touch", kB},  {"both", "input/thumbstick", kV},
        {"both", "input/thumbstick/x", kF},   {"both", "input/thumbstick/y", kF},   {"both", "input/thumbstick/click", kB},
        {"both", "input/thumbstick/touch", kB}, {"both", "input/trackpad", kV},     {"both", "input/trackpad/x", kF},
        {"both", "input/trackpad/y", kF},     {"both", "input/trackpad/force", kF}, {"both", "input/trackpad/touch", kB},
        {"both", "input/grip/pose", kPose},   {"both", "input/aim/pose", kPose},    {"both", "output/haptic", kHaptic}}},
      {"/interaction_profiles/khr/simple_controller",
       {{"both", "input/select/click", kB},
        {"both", "input/menu/click", kB},
        {"both", "input/grip/pose", kPose},
        {"both", "input/aim/pose", kPose},
        {"both", "output/haptic", kHaptic}}},
  };
  return profiles;
}
const Profile* FindProfile(const std::string& name) {
  for (const Profile& p : Profiles())
    if (name == p.name) return &p;
  return nullptr;
}
// For "/user/hand/left/input/x/click" the hand is 0 and the rest "input/x/click". The hand is
// written only on a match, so a caller must look at the returned pointer first.
const Component* FindComponent(const Profile& profile, std::string_view path, int* hand_out) {
  constexpr std::string_view left = "/user/hand/left/", right = "/user/hand/right/";
  int hand = -1;
  std::string_view rest;
  if (path.substr(0, left.size()) == left) {
    hand = 0;
    rest = path.substr(left.size());
  } else if (path.substr(0, right.size()) == right) {
    hand = 1;
    rest = path.substr(right.size());
  } else {
    return nullptr;
  }
  // The whole rest is compared, so "input/thumbstick" and "input/thumbstick/x" stay separate
  // components.
  for (const Component& c : profile.components) {
    const bool hand_ok = std::strcmp(c.hand, "both") == 0 || (hand == 0 && std::strcmp(c.hand, "left") == 0) ||
                         (hand == 1 && std::strcmp(c.hand, "right") == 0);
    if (hand_ok && rest == c.path) {
      *hand_out = hand;
      return &c;
    }
  }
  return nullptr;
}

// Hand 1 with "a/click" becomes "/user/hand/right/input/a/click", which the first profile has;
// hand 1 with "x/click" is in none and gives false.
bool AnyProfileHasInput(int hand, std::string_view input) {
  if (hand < 0 || hand > 1) return false;
  // Built in place: no path of a profile is this long.
  char path[256];
  const std::string_view prefix = hand == 0 ? "/user/hand/left/input/" : "/user/hand/right/input/";
  // An input too long for the buffer is answered with false rather than cut, since a cut path
  // might match something else.
  if (prefix.size() + input.size() > sizeof path) return false;
  std::memcpy(path, prefix.data(), prefix.size());
  std::memcpy(path + prefix.size(), input.data(), input.size());
  const std::string_view whole(path, prefix.size() + input.size());
  // Needed only because the lookup wants somewhere to write the hand.
  int found = -1;
  for (const Profile& p : Profiles())
    if (FindComponent(p, whole, &found)) return true;
  return false;
}

}  // namespace simxr
