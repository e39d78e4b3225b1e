/*
 * Latches the off hand's grip and moves the blend toward 0 or 1 at a steady rate.
 */
#include "vr/tracked_weapon.h"

#include <algorithm>

namespace drev::vr {

void TwoHandBlend::Update(float distance, bool allowed, bool active, float frame_ms, const TwoHandThresholds& t) {
  if (!active) {
    held = 0;
    blend = 0;
    return;
  }
  float wanted = 0.0f;
  // With the defaults, 0.2 m keeps a held grip but cannot start one, which stops flicker at the
  // border.
  if (allowed && distance < (held ? t.exit : t.enter)) {
    wanted = 1.0f;
    held = 1;
  } else {
    held = 0;
  }
  if (t.blend_ms > 0.0f) {
    const float step = std::max(frame_ms, 0.0f) / t.blend_ms;
    blend = blend < wanted ? std::min(wanted, blend + step) : std::max(wanted, blend - step);
  } else {
    blend = wanted;
  }
}

}  // namespace drev::vr
