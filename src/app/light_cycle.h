#pragma once
// Light animations of a world nobody drives: in a world-only boot no game object steps
// the light animations, so the frame composition cycles them on its own.
#include <cstdint>
#include <vector>

#include "engine/assets/light_anim_registry.h"

namespace drev::engine {

// The light states of a world nobody drives: every animation steps through its frames,
// two a second, blending into the next.
void CycleLightAnimations(const std::vector<uint32_t>& frames, double seconds,
                          std::vector<drev::assets::LightAnimInfo>* states);

}  // namespace drev::engine
