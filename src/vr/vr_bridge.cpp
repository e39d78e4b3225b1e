/*
 * Holds the last VR state handed over in plain members, with one mutex around the methods here.
 * Room-scale moves add up instead of overwriting. Haptic pulses and the vehicle camera yaw flow
 * the other way: a Take call returns the stored value and clears it, so the same amount is not
 * handed out twice.
 */
#include "vr/vr_bridge.h"

#include "app/base/log.h"

namespace drev::vr {

VrBridgeStandIn::VrBridgeStandIn() {
  LogMessage(1, "[vr] render bridge unavailable \xE2\x80\x94 VR input, poses and runtime facts are kept by a stand-in");
}

void VrBridgeStandIn::SetVrModeActive(bool on) {
  std::lock_guard<std::mutex> lock(mutex);
  vr_mode = on;
}
void VrBridgeStandIn::SetVrDisplayCaps(uint8_t, uint8_t, uint8_t) {}
void VrBridgeStandIn::SetVrRuntimeInfo(const char* runtime, const char* system, int w, int h, int s) {
  std::lock_guard<std::mutex> lock(mutex);
  // A null pointer becomes an empty string, since assigning null to a std::string is undefined
  // behaviour.
  runtime_name = runtime ? runtime : "";
  system_name = system ? system : "";
  eye_width = w;
  eye_height = h;
  samples = s;
}
void VrBridgeStandIn::SetVrControllerKind(int kind) {
  std::lock_guard<std::mutex> lock(mutex);
  controller_kind = kind;
}
void VrBridgeStandIn::SetVrInteractionProfile(const char* profile) {
  std::lock_guard<std::mutex> lock(mutex);
  interaction_profile = profile ? profile : "";
}
bool VrBridgeStandIn::TakeVrHapticRequest(int hand, float* amplitude, float* seconds) {
  std::lock_guard<std::mutex> lock(mutex);
  // With a bad hand index or no pending pulse the outputs stay untouched, so read them only after
  // true.
  if (hand < 0 || hand > 1 || !haptic_pending[hand]) return false;
  haptic_pending[hand] = false;
  *amplitude = haptic_amplitude[hand];
  *seconds = haptic_seconds[hand];
  return true;
}
void VrBridgeStandIn::QueueHaptic(int hand, float amplitude, float seconds) {
  std::lock_guard<std::mutex> lock(mutex);
  if (hand < 0 || hand > 1) return;
  // Each hand has one slot: a second pulse queued before the first is taken replaces it.
  haptic_pending[hand] = true;
  haptic_amplitude[hand] = amplitude;
  haptic_seconds[hand] = seconds;
}
void VrBridgeStandIn::SetVrVehicleStick(int main_hand, float t0, float t1) {
  std::lock_guard<std::mutex> lock(mutex);
  vehicle_main_hand = main_hand;
  vehicle_triggers[0] = t0;
  vehicle_triggers[1] = t1;
}
float VrBridgeStandIn::TakeVehicleCameraYawDelta() {
  std::lock_guard<std::mutex> lock(mutex);
  const float d = vehicle_yaw_delta;
  vehicle_yaw_delta = 0;
  return d;
}
void VrBridgeStandIn::SetVrPhysicalCrouch(bool crouched) {
  std::lock_guard<std::mutex> lock(mutex);
  physical_crouch = crouched;
}
void VrBridgeStandIn::AddVrRoomscaleMove(float x, float z) {
  std::lock_guard<std::mutex> lock(mutex);
  // Accumulates: x moves of 0.1 and 0.2 leave 0.3.
  roomscale_x += x;
  roomscale_z += z;
}

}  // namespace drev::vr
