// Collision speed, each figure beside a baseline measured in the same run:
//  - segment traces through the BSP of levels of 4 x 4 to 32 x 32 rooms against the
//    brute-force polygon test on the same segments; the traces per second should fall
//    no faster than the tree gets deeper;
//  - one server step of 100 to 10,000 walkers at constant density (the level grows
//    with the object count, about 25 walkers a room), each move through an
//    environment built from the spatial index; per object the cost should stay flat,
//    and a 10,000-object step should fit a 60 Hz frame on one core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "alternating_turns.h"
#include "timing_reporter.h"
#include "engine/server/engine_globals.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/kr_object.h"
#include "engine/world/candidate_index.h"
#include "engine/world/hull_queries.h"
#include "engine/world/move_object.h"
#include "engine/world/object_physics.h"
#include "support/world/collision_scene.h"
#include "support/world/crowd_places.h"
#include "support/world/world_model_builder.h"

namespace {

using namespace drev::compat;
namespace test = drev::test;

constexpr float kRoom = 512;

int TreeDepth(const CollisionBsp& hull, int32_t node, int depth = 1) {
  int deepest = depth;
  std::vector<std::pair<int32_t, int>> stack{{node, depth}};
  while (!stack.empty()) {
    auto [n, d] = stack.back();
    stack.pop_back();
    if (n < 0 || static_cast<size_t>(n) >= hull.nodes.size()) continue;
    deepest = std::max(deepest, d);
    stack.push_back({hull.nodes[n].front, d + 1});
    stack.push_back({hull.nodes[n].back, d + 1});
  }
  return deepest;
}

// A level of rooms x rooms rooms with its hull and 2,000 segments that start in open space.
struct Level {
  int rooms;
  test::WorldModelBuilder world;
  CollisionBsp hull;
  std::vector<std::pair<KRVector, KRVector>> segments;
  int depth = 0;

  explicit Level(int n) : rooms(n), world(test::SyntheticLevel(n, n, 7)) {
    BuildWorldModelBsp(hull, world.BuildTree());
    depth = TreeDepth(hull, hull.root);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> x(8, n * kRoom - 8), y(2, 250), dir(-1, 1), len(50, 1500);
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

Level& GetLevel(int rooms) {
  static std::map<int, std::unique_ptr<Level>> levels;
  auto& level = levels[rooms];
  if (!level) level = std::make_unique<Level>(rooms);
  return *level;
}

std::map<int, int>& Depths() {
  static std::map<int, int> depths;
  return depths;
}

void BM_SegmentTraceBsp(benchmark::State& state) {
  Level& level = GetLevel(int(state.range(0)));
  Depths()[level.rooms] = level.depth;
  size_t hits = 0;
  for (auto _ : state)
    for (const auto& s : level.segments) {
      TraceResult r;
      hits += BspIntersectSegment(s.first, s.second, level.hull, r);
    }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(level.segments.size()));
  state.counters["depth"] = level.depth;
  state.counters["nodes"] = double(level.hull.nodes.size());
}

void BM_SegmentTraceBruteForce(benchmark::State& state) {
  Level& level = GetLevel(int(state.range(0)));
  size_t hits = 0;
  for (auto _ : state)
    for (const auto& s : level.segments) {
      test::OracleHit h;
      hits += level.world.OracleSegment(s.first, s.second, h);
    }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(level.segments.size()));
  state.counters["faces"] = double(level.world.Brushes().size() * 6);
}

constexpr int kLevelRooms[] = {4, 8, 16, 32};

// The absolute figures take the median of five repetitions, run interleaved with the
// rest; the goals' ratios come from the turns benchmarks.
BENCHMARK(BM_SegmentTraceBsp)
    ->ArgName("rooms")
    ->Arg(4)->Arg(8)->Arg(16)->Arg(32)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SegmentTraceBruteForce)
    ->ArgName("rooms")
    ->Arg(4)->Arg(8)->Arg(16)->Arg(32)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);

// Seconds of one run of `work` right after a run that warms the caches for it: both
// sides of a turn are timed in the state they reach when run on their own. Both sides
// run on this thread alone, so the turns take its CPU clock: the machine these figures
// come from is often loaded far beyond its cores, and the steady clock then also counts
// the waits to be scheduled.
template <class Work>
double WarmSeconds(const drev::bench::AlternatingTurns& turns, Work&& work) {
  work();
  const double t0 = turns.Now();
  work();
  return turns.Now() - t0;
}

// One turn of two sides (seconds per operation of each), the first side alternating.
template <class Baseline, class Subject>
void WarmTurn(drev::bench::AlternatingTurns& turns, Baseline&& baseline, Subject&& subject, double baselineOps,
              double subjectOps) {
  turns.UseThreadClock();
  double b, s;
  if (turns.Count() % 2 == 0) {
    b = WarmSeconds(turns, baseline);
    s = WarmSeconds(turns, subject);
  } else {
    s = WarmSeconds(turns, subject);
    b = WarmSeconds(turns, baseline);
  }
  turns.Add(b / baselineOps, s / subjectOps);
}

// The goals' ratios in alternating turns of one loop: BSP traces of the level's
// segments against the brute-force test of the same segments, and against the BSP
// traces of the 4 x 4 rooms (how the traces per second fall as the tree deepens).
// Each side is timed warm.
void BM_TraceTurns(benchmark::State& state) {
  Level& level = GetLevel(int(state.range(0)));
  Level& first = GetLevel(kLevelRooms[0]);
  Depths()[level.rooms] = level.depth;
  Depths()[first.rooms] = first.depth;
  size_t hits = 0;
  auto bsp = [&hits](Level& l) {
    return [&hits, &l] {
      for (const auto& s : l.segments) {
        TraceResult r;
        hits += BspIntersectSegment(s.first, s.second, l.hull, r);
      }
    };
  };
  auto brute = [&] {
    for (const auto& s : level.segments) {
      test::OracleHit h;
      hits += level.world.OracleSegment(s.first, s.second, h);
    }
  };
  const std::string rooms = std::to_string(level.rooms);
  drev::bench::AlternatingTurns& vsBrute = drev::bench::Turns("brute " + rooms);
  drev::bench::AlternatingTurns& vsFirst = drev::bench::Turns("deeper " + rooms);
  for (auto _ : state) {
    WarmTurn(vsBrute, brute, bsp(level), 1, 1);
    if (level.rooms != first.rooms)
      WarmTurn(vsFirst, bsp(first), bsp(level), double(first.segments.size()), double(level.segments.size()));
  }
  benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_TraceTurns)->ArgName("rooms")->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Iterations(5)->UseRealTime();

void BM_BoxSweep(benchmark::State& state) {
  Level& level = GetLevel(8);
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

// The level that holds `count` walkers at about 25 a room.
int RoomsFor(int count) { return std::max(2, int(std::lround(std::sqrt(count / 25.0)))); }

// Deriving a level's hull indexes (PrepareHullIndexes: the walk records, the runs and
// their sieves, the contact records, the plane and start grids), as a level load does,
// for the levels of the walker steps (2x2 rooms for 100 walkers, 20x20 for 10,000).
void BM_PrepareHull(benchmark::State& state) {
  const Level& level = GetLevel(int(state.range(0)));
  CollisionBsp hull = level.hull;
  for (auto _ : state) {
    PrepareHullIndexes(hull);
    benchmark::DoNotOptimize(hull.serial);
  }
  state.counters["nodes"] = double(hull.nodes.size());
  state.counters["sieves"] = double(hull.runSieves.size());
}
BENCHMARK(BM_PrepareHull)->ArgName("rooms")->Arg(2)->Arg(20)->Repetitions(5)->Unit(benchmark::kMillisecond);

// The level's walkers (support/world/crowd_places.h), each a solid model that may step up.
std::vector<KRObject*> PlaceWalkers(test::CollisionScene& scene, const Level& level, int count) {
  std::vector<KRObject*> walkers;
  for (const test::CrowdMember& m : test::PlaceCrowd(level.world, level.rooms, count)) {
    KRObject* o = scene.AddModel("walker", m.position, {12, 24, 12}, FLAG_SOLID | FLAG_VISIBLE | 0x40000);
    o->velocity = m.velocity;
    walkers.push_back(o);
  }
  return walkers;
}

// One server step of the walkers: each moves by its velocity for 1/60 s through an
// environment built for it from the spatial index (the engine's path). Returns the hits.
size_t StepWalkers(const std::vector<KRObject*>& walkers, std::vector<KRObject*>& candidates) {
  size_t hits = 0;
  for (KRObject* o : walkers) {
    KRVector target = o->position + o->velocity * (1.0f / 60);
    CollisionEnv env;
    KRVector lo{std::min(o->position.x, target.x) - 12, o->position.y - 24, std::min(o->position.z, target.z) - 12};
    KRVector hi{std::max(o->position.x, target.x) + 12, o->position.y + 24, std::max(o->position.z, target.z) + 12};
    CollisionEnv::BuildForRegion(env, candidates, o, false, lo, hi);
    MoveResult r;
    MoveObject(r, o, target, env, MoveParams{{0, -2000, 0}, 32});
    if (r.hit) {
      ++hits;
      o->velocity = {-o->velocity.z, 0, o->velocity.x};  // turn away
    }
  }
  return hits;
}

// One server step of N walkers.
void BM_MoveObjects(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Level& level = GetLevel(RoomsFor(count));
  test::CollisionScene scene(level.world);
  std::vector<KRObject*> walkers = PlaceWalkers(scene, level, count);
  std::vector<KRObject*> candidates;
  size_t hits = 0;
  for (auto _ : state) hits += StepWalkers(walkers, candidates);
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["rooms"] = level.rooms;
  state.counters["time_per_object"] = benchmark::Counter(
      static_cast<double>(state.iterations() * count), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MoveObjects)
    ->ArgName("objects")
    ->Arg(100)->Arg(1000)->Arg(10000)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);

// The goal's ratio: per object, steps of 10,000 walkers against steps of 100 (two of
// the large level's steps and 50 of the small one's a turn), in alternating turns of
// one loop. Each
// side first makes its level and table current and lets the spatial index catch up
// with the switch, untimed.
void BM_MoveTurns(benchmark::State& state) {
  struct Side {
    Level& level;
    test::CollisionScene scene;
    std::vector<KRObject*> walkers;
    Side(int count) : level(GetLevel(RoomsFor(count))), scene(level.world) {
      walkers = PlaceWalkers(scene, level, count);
    }
    void MakeCurrent() {
      GetEngineGlobals().collisionTree = const_cast<CollisionBsp*>(&scene.Hull());
      SetCurrentTable(&scene.Table());
      std::vector<KRObject*> found;
      QueryCandidateIndex(&scene.Table(), {0, 0, 0}, {1, 1, 1}, found);
    }
  };
  Side small(100), large(10000);
  constexpr int kSmallSteps = 50, kLargeSteps = 2;
  std::vector<KRObject*> candidates;
  size_t hits = 0;
  auto steps = [&](Side& side, int count) {
    return [&side, &candidates, &hits, count] {
      for (int i = 0; i < count; ++i) hits += StepWalkers(side.walkers, candidates);
    };
  };
  drev::bench::AlternatingTurns& turns = drev::bench::Turns("move");
  for (auto _ : state) {
    // Each side runs its steps once untimed, after making its level current.
    auto smallSide = [&, run = steps(small, kSmallSteps), warmed = false]() mutable {
      if (!warmed) small.MakeCurrent();
      warmed = true;
      run();
    };
    auto largeSide = [&, run = steps(large, kLargeSteps), warmed = false]() mutable {
      if (!warmed) large.MakeCurrent();
      warmed = true;
      run();
    };
    WarmTurn(turns, smallSide, largeSide, double(kSmallSteps) * double(small.walkers.size()),
             double(kLargeSteps) * double(large.walkers.size()));
  }
  benchmark::DoNotOptimize(hits);
  state.counters["ns_per_object_100"] = turns.MedianBaselineSeconds() * 1e9;
  state.counters["ns_per_object_10000"] = turns.MedianSubjectSeconds() * 1e9;
}
BENCHMARK(BM_MoveTurns)->Iterations(15)->UseRealTime()->Unit(benchmark::kMillisecond);

// Parts of the step alone, in the step's order over the same walkers standing still:
// the world hull's box sweep of each walker's move and the spatial index's query for
// each walker's region (both from lists made beforehand, so neither reads the
// walkers), and reading and writing each walker's own position, velocity and box.
// What each grows by per object from 100 to 10,000 walkers is what the level's and
// the crowd's size cost the memory system in that part.
struct StepParts {
  std::vector<KRObject*> walkers;
  std::vector<std::pair<KRVector, KRVector>> moves, regions;
  KRVector half{12, 24, 12};
};
StepParts MakeStepParts(test::CollisionScene& scene, const Level& level, int count) {
  StepParts parts;
  parts.walkers = PlaceWalkers(scene, level, count);
  for (KRObject* o : parts.walkers) {
    KRVector target = o->position + o->velocity * (1.0f / 60);
    parts.moves.push_back({o->position, target});
    parts.regions.push_back(
        {{std::min(o->position.x, target.x) - 12, o->position.y - 24, std::min(o->position.z, target.z) - 12},
         {std::max(o->position.x, target.x) + 12, o->position.y + 24, std::max(o->position.z, target.z) + 12}});
  }
  return parts;
}

void BM_StepSweepsAlone(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Level& level = GetLevel(RoomsFor(count));
  test::CollisionScene scene(level.world);
  const StepParts parts = MakeStepParts(scene, level, count);
  size_t hits = 0;
  for (auto _ : state)
    for (const auto& [from, to] : parts.moves) {
      TraceResult r;
      hits += BspSweepBox(from, to, parts.half, level.hull, r);
    }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations() * count);
}

void BM_StepQueriesAlone(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Level& level = GetLevel(RoomsFor(count));
  test::CollisionScene scene(level.world);
  const StepParts parts = MakeStepParts(scene, level, count);
  std::vector<KRObject*> found;
  size_t total = 0;
  for (auto _ : state)
    for (const auto& [lo, hi] : parts.regions) {
      found.clear();
      QueryCandidateIndex(&scene.Table(), lo, hi, found);
      total += found.size();
    }
  benchmark::DoNotOptimize(total);
  state.SetItemsProcessed(state.iterations() * count);
}

void BM_StepObjectsAlone(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Level& level = GetLevel(RoomsFor(count));
  test::CollisionScene scene(level.world);
  const StepParts parts = MakeStepParts(scene, level, count);
  float total = 0;
  for (auto _ : state)
    for (KRObject* o : parts.walkers) {
      const KRVector p = o->position;
      total += o->velocity.x + o->dims.y + float(o->flags & 1);
      o->position = p;
      benchmark::ClobberMemory();
    }
  benchmark::DoNotOptimize(total);
  state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(BM_StepSweepsAlone)->ArgName("objects")->Arg(100)->Arg(10000)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepQueriesAlone)->ArgName("objects")->Arg(100)->Arg(10000)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepObjectsAlone)->ArgName("objects")->Arg(100)->Arg(10000)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  drev::bench::TimingReporter reporter;
  drev::bench::RunInterleaved(argc, argv, &reporter);
  using drev::bench::PrintGoal;
  // Where the step's growth goes: the parts alone, per object, and the part of the
  // goal's allowance (half the 100-walker cost per object) each one takes.
  const std::string move100 = "BM_MoveObjects/objects:100", move10k = "BM_MoveObjects/objects:10000";
  if (reporter.Has(move100)) {
    const double allowance = 0.5 * reporter.Seconds(move100) / 100 * 1e9;
    double sum = 0;
    for (const char* part : {"BM_StepSweepsAlone", "BM_StepQueriesAlone", "BM_StepObjectsAlone"}) {
      const std::string small = std::string(part) + "/objects:100", large = std::string(part) + "/objects:10000";
      if (!reporter.Has(small) || !reporter.Has(large)) continue;
      const double a = reporter.Seconds(small) / 100 * 1e9, b = reporter.Seconds(large) / 10000 * 1e9;
      std::printf("%-28s per object %7.1f ns -> %7.1f ns: +%.1f ns, %.0f%% of the 1.5x allowance (%.1f ns)\n",
                  part + 3, a, b, b - a, 100 * (b - a) / allowance, allowance);
      sum += b - a;
    }
    std::printf("%-28s +%.1f ns, %.0f%% of the allowance\n", "these parts together", sum, 100 * sum / allowance);
  }
  std::printf("\nGoals (ratios: medians of alternating turns; the step: median of the repetitions):\n");
  using drev::bench::Ratio;
  using drev::bench::Turns;
  for (int rooms : kLevelRooms) {
    const std::string n = std::to_string(rooms);
    drev::bench::PrintTurnsGoal("BSP segment trace vs brute force, " + n + "x" + n + " rooms", Turns("brute " + n),
                                Ratio::kBaselineOverSubject, 20);
    if (rooms == kLevelRooms[0] || Turns("deeper " + n).Count() == 0) continue;
    // How much the traces per second fell against how much deeper the tree got: the
    // time per trace may grow by the depth's factor at most.
    const double deeper = double(Depths()[rooms]) / Depths()[kLevelRooms[0]];
    char label[96];
    std::snprintf(label, sizeof label, "  traces/s fall, %d -> %d rooms (depth %d -> %d)", kLevelRooms[0], rooms,
                  Depths()[kLevelRooms[0]], Depths()[rooms]);
    drev::bench::PrintTurnsGoal(label, Turns("deeper " + n), Ratio::kSubjectOverBaseline, deeper);
  }
  drev::bench::PrintTurnsGoal("MoveObject per object, 10,000 vs 100 objects (constant density)",
                              drev::bench::Turns("move"), drev::bench::Ratio::kSubjectOverBaseline, 1.5);
  if (reporter.Has(move10k)) {
    double step = reporter.Seconds(move10k) * 1e3;
    PrintGoal("MoveObject step of 10,000 objects on one core", step, "ms", "< 16.7 ms", step < 16.7);
  }
  benchmark::Shutdown();
  return 0;
}
