/*
 * Derives light animation states purely from a time value, keeping nothing between calls, so equal
 * times give equal states.
 */
#include "app/light_cycle.h"

#include <cmath>

namespace drev::engine {

void CycleLightAnimations(const std::vector<uint32_t>& frames, double seconds,
                          std::vector<drev::assets::LightAnimInfo>* states) {
  states->assign(frames.size(), {});
  const double step = seconds * 2.0;
  const double whole = std::floor(step);
  for (size_t i = 0; i < frames.size(); ++i) {
    const uint32_t n = frames[i];
    if (n == 0) continue;
    // With n = 1 both frame indices are 0; with n = 4 at 1.5 seconds (step 3) the next frame wraps
    // to 0.
    const int32_t f = static_cast<int32_t>(static_cast<uint64_t>(whole) % n);
    (*states)[i] = {f, static_cast<int32_t>((f + 1) % n), static_cast<float>(step - whole), 1.0f};
  }
}

}  // namespace drev::engine
