/*
 * Scatters walkers over a level by drawing random spots and dropping those too close to a placed
 * walker or a brush. A grid of 64-unit cells holds brushes and walkers, so a draw is tested only
 * against what is near. The random generator has a fixed seed, so equal input gives the same crowd
 * with the same standard library.
 */
#include "support/world/crowd_places.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "support/world/world_model_builder.h"

namespace drev::test {

WorldModelBuilder CrowdLevelBrushes(int rooms) { return SyntheticLevel(rooms, rooms, 7); }

std::vector<CrowdMember> PlaceCrowd(const WorldModelBuilder& level, int rooms, int count) {
  const float size = static_cast<float>(rooms) * kCrowdRoomSize;
  const int cells = static_cast<int>(std::ceil(size / 64));
  std::vector<std::vector<const Brush*>> brushes(static_cast<size_t>(cells) * cells);
  for (const auto& b : level.Brushes()) {
    // Walkers fill heights 0.1 to 48.1, so floor slabs that end at 1 or below do not block them.
    if (!(b.max.y > 1 && b.min.y < 50)) continue;
    // Brushes are filed with the 14-unit margin already added, so a walker need only look in its
    // own cell. One from 70 to 120 goes into cells 0 to 2.
    int x0 = std::clamp(int((b.min.x - 14) / 64), 0, cells - 1), x1 = std::clamp(int((b.max.x + 14) / 64), 0, cells - 1);
    int z0 = std::clamp(int((b.min.z - 14) / 64), 0, cells - 1), z1 = std::clamp(int((b.max.z + 14) / 64), 0, cells - 1);
    for (int i = x0; i <= x1; ++i)
      for (int j = z0; j <= z1; ++j) brushes[static_cast<size_t>(i) * cells + j].push_back(&b);
  }
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> pos(40, size - 40), vel(-200, 200);
  std::vector<CrowdMember> crowd;
  std::vector<std::vector<KRVector>> taken(static_cast<size_t>(cells) * cells);
  // The loop ends only once the crowd is complete, so the count must fit on the open floor.
  while (static_cast<int>(crowd.size()) < count) {
    KRVector p{pos(rng), 24.1f, pos(rng)};
    int cx = std::min(cells - 1, int(p.x / 64)), cz = std::min(cells - 1, int(p.z / 64));
    bool crowded = false;
    for (int i = std::max(0, cx - 1); i <= std::min(cells - 1, cx + 1); ++i)
      for (int j = std::max(0, cz - 1); j <= std::min(cells - 1, cz + 1); ++j)
        for (const KRVector& q : taken[static_cast<size_t>(i) * cells + j])
          if (std::fabs(q.x - p.x) < 26 && std::fabs(q.z - p.z) < 26) crowded = true;
    if (crowded) continue;
    bool blocked = false;
    for (const Brush* b : brushes[static_cast<size_t>(cx) * cells + cz])
      if (p.x + 14 > b->min.x && p.x - 14 < b->max.x && p.z + 14 > b->min.z && p.z - 14 < b->max.z) blocked = true;
    if (blocked) continue;
    taken[static_cast<size_t>(cx) * cells + cz].push_back(p);
    const float vx = vel(rng), vz = vel(rng);
    crowd.push_back({p, {vx, 0, vz}});
  }
  return crowd;
}

}  // namespace drev::test
