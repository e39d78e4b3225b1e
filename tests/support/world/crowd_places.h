#pragma once
// Where a crowd stands in the synthetic level of rooms x rooms rooms (512 units each):
// walkers with half extents (12, 24, 12), 0.1 above the floor, at least 26 units apart
// on the open floor and away from brushes that reach into their height, each with its
// own velocity of up to 200 units a second across the floor. The collision benchmark's
// walkers and the crowd frame benchmark's objects.
#include <vector>

#include "engine/server/interface/kr_types.h"

namespace drev::test {

class WorldModelBuilder;

inline constexpr float kCrowdRoomSize = 512;

// The level's brushes (the collision benchmark's levels, seed 7).
WorldModelBuilder CrowdLevelBrushes(int rooms);

struct CrowdMember {
  KRVector position, velocity;
};
std::vector<CrowdMember> PlaceCrowd(const WorldModelBuilder& level, int rooms, int count);

}  // namespace drev::test
