// Collision speed, each figure beside a baseline measured in the same run:
// segment traces through a level-sized BSP against the brute-force polygon test
// on the same segments, and moves of 100 to 10,000 objects per step (the per-move
// environment from the spatial index against one that walks every object).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "engine/server/kr_object.h"
#include "engine/world/hull_queries.h"
#include "engine/world/move_object.h"
#include "engine/world/object_physics.h"
#include "support/world/collision_scene.h"
#include "support/world/world_model_builder.h"

namespace {

using namespace drev::compat;
namespace test = drev::test;

constexpr int kRooms = 8;  // 8 x 8 rooms of 512 units: a 4096-unit level

struct Level {
  test::WorldModelBuilder world = test::SyntheticLevel(kRooms, kRooms, 7);
  CollisionBsp hull;
  std::vector<std::pair<KRVector, KRVector>> segments;
  Level() {
    BuildCollisionBsp(hull, world.BuildTree());
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> x(8, kRooms * 512 - 8), y(2, 250), dir(-1, 1), len(50, 1500);
    while (segments.size() < 2000) {
      KRVector from{x(rng), y(rng), x(rng)};
      if (world.PointSolid(from, -0.5f)) continue;
      KRVector d{dir(rng), dir(rng) * 0.3f, dir(rng)};
      float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
      if (l < 0.1f) continue;
      float length = len(rng);
      segments.push_back({from, {from.x + d.x / l * length, from.y + d.y / l * length, from.z + d.z / l * length}});
    }
  }
};

Level& GetLevel() {
  static Level level;
  return level;
}

void BM_SegmentTraceBspVsBruteForce(benchmark::State& state) {
  Level& level = GetLevel();
  using Clock = std::chrono::steady_clock;
  double bspSeconds = 0, bruteSeconds = 0;
  size_t traces = 0, hits = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (const auto& s : level.segments) {
      TraceResult r;
      hits += BspIntersectSegment(s.first, s.second, level.hull, r);
    }
    auto t1 = Clock::now();
    for (const auto& s : level.segments) {
      test::OracleHit h;
      hits += level.world.OracleSegment(s.first, s.second, h);
    }
    auto t2 = Clock::now();
    bspSeconds += std::chrono::duration<double>(t1 - t0).count();
    bruteSeconds += std::chrono::duration<double>(t2 - t1).count();
    traces += level.segments.size();
  }
  benchmark::DoNotOptimize(hits);
  state.counters["bsp_traces_per_s"] = traces / bspSeconds;
  state.counters["brute_traces_per_s"] = traces / bruteSeconds;
  state.counters["speedup"] = bruteSeconds / bspSeconds;
  state.counters["nodes"] = static_cast<double>(level.hull.nodes.size());
  state.counters["faces"] = static_cast<double>(level.world.Brushes().size() * 6);
}
BENCHMARK(BM_SegmentTraceBspVsBruteForce)->Unit(benchmark::kMillisecond);

void BM_BoxSweep(benchmark::State& state) {
  Level& level = GetLevel();
  size_t hits = 0;
  for (auto _ : state)
    for (const auto& s : level.segments) {
      TraceResult r;
      hits += BspSweepBox(s.first, s.second, {16, 24, 16}, level.hull, r);
    }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations() * level.segments.size());
}
BENCHMARK(BM_BoxSweep)->Unit(benchmark::kMillisecond);

// One server step of N walkers: each moves by its velocity for 1/60 s through an
// environment built for it. range(1) = 1 builds from the spatial index (the engine's
// path), 0 walks every object of the table for every move.
void BM_MoveObjects(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const bool indexed = state.range(1) != 0;
  Level& level = GetLevel();
  test::CollisionScene scene(level.world);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> pos(40, kRooms * 512 - 40), vel(-200, 200);
  std::vector<KRObject*> walkers;
  std::vector<std::vector<KRVector>> taken(64 * 64);  // spawn spots by 64-unit cell
  while (static_cast<int>(walkers.size()) < count) {
    KRVector p{pos(rng), 24.1f, pos(rng)};
    int cx = static_cast<int>(p.x / 64), cz = static_cast<int>(p.z / 64);
    bool crowded = false;
    for (int i = std::max(0, cx - 1); i <= std::min(63, cx + 1); ++i)
      for (int j = std::max(0, cz - 1); j <= std::min(63, cz + 1); ++j)
        for (const KRVector& q : taken[i * 64 + j])
          if (std::fabs(q.x - p.x) < 26 && std::fabs(q.z - p.z) < 26) crowded = true;
    if (crowded) continue;
    bool blocked = false;
    for (const auto& b : level.world.Brushes())
      if (b.max.y > 1 && p.x + 14 > b.min.x && p.x - 14 < b.max.x && p.z + 14 > b.min.z && p.z - 14 < b.max.z &&
          b.min.y < 50)
        blocked = true;
    if (blocked) continue;
    taken[cx * 64 + cz].push_back(p);
    KRObject* o = scene.AddModel("walker", p, {12, 24, 12}, FLAG_SOLID | FLAG_VISIBLE | 0x40000);
    o->velocity = {vel(rng), 0, vel(rng)};
    walkers.push_back(o);
  }
  std::vector<KRObject*> candidates;
  size_t hits = 0;
  for (auto _ : state) {
    for (KRObject* o : walkers) {
      KRVector target = o->position + o->velocity * (1.0f / 60);
      CollisionEnv env;
      if (indexed) {
        KRVector lo{std::min(o->position.x, target.x) - 12, o->position.y - 24, std::min(o->position.z, target.z) - 12};
        KRVector hi{std::max(o->position.x, target.x) + 12, o->position.y + 24, std::max(o->position.z, target.z) + 12};
        CollisionEnv::BuildForRegion(env, candidates, o, false, lo, hi);
      } else {
        CollisionEnv::Build(env, candidates, o, false);
      }
      MoveResult r;
      MoveObject(r, o, target, env, MoveParams{{0, -2000, 0}, 32});
      if (r.hit) {
        ++hits;
        o->velocity = {-o->velocity.z, 0, o->velocity.x};  // turn away
      }
    }
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["time_per_object"] = benchmark::Counter(
      static_cast<double>(state.iterations() * count), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MoveObjects)
    ->Args({100, 1})
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Args({100, 0})
    ->Args({1000, 0})  // walking every object at 10,000 takes seconds per step
    ->ArgNames({"objects", "indexed"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
