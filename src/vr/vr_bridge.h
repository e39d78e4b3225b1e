#pragma once
// What VR hands to and takes from the render bridge: the VR mode and runtime facts,
// controller kind and profile, haptic requests, vehicle and liquid flags, the physical
// crouch and the room-scale move. The render bridge belongs to the frame composition;
// until it is in the build, VrBridgeStandIn keeps the values so the VR frame runs whole
// and says once that the bridge is not there.
#include <cstdint>
#include <mutex>
#include <string>

namespace drev::vr {

class VrBridge {
 public:
  virtual ~VrBridge() = default;
  virtual void SetVrModeActive(bool on) = 0;
  virtual void SetVrDisplayCaps(uint8_t refresh_rate_can_change, uint8_t b, uint8_t c) = 0;
  virtual void SetVrRuntimeInfo(const char* runtime, const char* system, int eye_width, int eye_height,
                                int samples) = 0;
  virtual void SetVrControllerKind(int kind) = 0;
  virtual void SetVrInteractionProfile(const char* profile) = 0;
  virtual bool IsPlayerInLiquid() = 0;
  virtual bool IsPlayerOnVehicle() = 0;
  virtual bool IsChoiceWindowOpen() = 0;
  // A pending haptic pulse for the hand (taken once).
  virtual bool TakeVrHapticRequest(int hand, float* amplitude, float* seconds) = 0;
  // main_hand -1: not on a vehicle.
  virtual void SetVrVehicleStick(int main_hand, float trigger_left, float trigger_right) = 0;
  virtual float TakeVehicleCameraYawDelta() = 0;
  virtual void SetVrPhysicalCrouch(bool crouched) = 0;
  virtual void AddVrRoomscaleMove(float x, float z) = 0;
};

class VrBridgeStandIn final : public VrBridge {
 public:
  VrBridgeStandIn();
  void SetVrModeActive(bool on) override;
  void SetVrDisplayCaps(uint8_t a, uint8_t b, uint8_t c) override;
  void SetVrRuntimeInfo(const char* runtime, const char* system, int w, int h, int samples) override;
  void SetVrControllerKind(int kind) override;
  void SetVrInteractionProfile(const char* profile) override;
  bool IsPlayerInLiquid() override { return in_liquid; }
  bool IsPlayerOnVehicle() override { return on_vehicle; }
  bool IsChoiceWindowOpen() override { return choice_window; }
  bool TakeVrHapticRequest(int hand, float* amplitude, float* seconds) override;
  void SetVrVehicleStick(int main_hand, float t0, float t1) override;
  float TakeVehicleCameraYawDelta() override;
  void SetVrPhysicalCrouch(bool crouched) override;
  void AddVrRoomscaleMove(float x, float z) override;
  void QueueHaptic(int hand, float amplitude, float seconds);

  // The values as last handed over (read by tests and the debug output).
  std::mutex mutex;
  bool vr_mode = false;
  std::string runtime_name, system_name, interaction_profile;
  int eye_width = 0, eye_height = 0, samples = 0, controller_kind = 0;
  bool in_liquid = false, on_vehicle = false, choice_window = false, physical_crouch = false;
  int vehicle_main_hand = -1;
  float vehicle_triggers[2] = {0, 0};
  float vehicle_yaw_delta = 0;
  float roomscale_x = 0, roomscale_z = 0;
  bool haptic_pending[2] = {false, false};
  float haptic_amplitude[2] = {0, 0}, haptic_seconds[2] = {0, 0};
};

}  // namespace drev::vr
