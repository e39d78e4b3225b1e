#pragma once
// The VR body's values that server game code reads for the player's body: the speed of the
// body's root (units a second, below 0 when there is no VR body), the body-relative
// direction of the legs' movement (radians, 999 while standing) and the walk flag (the
// run bit as the client's movement last set it). The program installs the table over its
// frame composition at start-up; while none is installed the answers are those of a
// program without a VR body: -1, 999 and false.
struct KRVrBodyServices {
  float (*GetVrLegSpeed)();
  float (*GetVrLegDirection)();
  bool (*IsPlayerWalking)();
};

// The process-wide slot the program (or a test) fills.
inline const KRVrBodyServices*& VrBodyServicesSlot() {
  static const KRVrBodyServices* services = nullptr;
  return services;
}

inline float GetVrLegSpeed() {
  const KRVrBodyServices* s = VrBodyServicesSlot();
  return s && s->GetVrLegSpeed ? s->GetVrLegSpeed() : -1.0f;
}
inline float GetVrLegDirection() {
  const KRVrBodyServices* s = VrBodyServicesSlot();
  return s && s->GetVrLegDirection ? s->GetVrLegDirection() : 999.0f;
}
inline bool IsPlayerWalking() {
  const KRVrBodyServices* s = VrBodyServicesSlot();
  return s && s->IsPlayerWalking ? s->IsPlayerWalking() : false;
}
