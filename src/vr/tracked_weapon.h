#pragma once
// The two-handed grip of the tracked weapon: a latch set when the off hand closes its grip
// near the weapon's support point, and the blend that swings the weapon from the main hand
// toward the off hand.
#include <cstdint>

namespace drev::vr {

struct TwoHandThresholds {
  float enter = 0.15f;  // metres
  float exit = 0.25f;
  float blend_ms = 120.0f;
};

struct TwoHandBlend {
  int32_t held = 0;
  float blend = 0;
  // distance in metres; allowed: the latch is engaged and the grip held; active: the hands
  // are tracked and the weapon supports the grip.
  void Update(float distance, bool allowed, bool active, float frame_ms, const TwoHandThresholds& t);
  void Clear() { held = 0, blend = 0; }
};

}  // namespace drev::vr
