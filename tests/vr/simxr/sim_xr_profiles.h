#pragma once
// The interaction profiles the simulated headset runtime knows, with the components of
// each: what its bindings may name and what its control script may set.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace simxr {

enum Kind : uint8_t { kB, kF, kV, kPose, kHaptic };
struct Component {
  const char* hand;  // "left", "right" or "both"
  const char* path;  // below /user/hand/<hand>/
  Kind kind;
};
struct Profile {
  const char* name;
  std::vector<Component> components;
};
const std::vector<Profile>& Profiles();
const Profile* FindProfile(const std::string& name);
// The component of a binding path ("/user/hand/left/input/x/click"), or null.
const Component* FindComponent(const Profile& profile, std::string_view path, int* hand_out);
// Whether some profile gives the hand (0 left, 1 right) the input below "input/" (for
// instance "trigger/value").
bool AnyProfileHasInput(int hand, std::string_view input);

}  // namespace simxr
