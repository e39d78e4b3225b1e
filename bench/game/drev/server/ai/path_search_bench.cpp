// Path search: CAIPathMgr's search and waypoints across a generated grid of 1,023 volumes
// (31 x 33 rooms of uneven sizes) from one corner to the other, against a plain Dijkstra
// with a binary heap over the same volumes, gates and leg costs (the squared distance from
// where a volume was entered to the gate's centre), visiting every volume as the planner
// does, in the same run. Also counts the planner's allocations over warm searches.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <algorithm>
#include <functional>
#include <vector>

#include "drev/server/ai/ai_path.h"
#include "drev/server/ai/ai_volumes.h"
#include "app/base/alloc_stats.h"
#include "drev/shared/game_random.h"
#include "drev/server/server_globals.h"
#include "support/game_shared/game_data_engine.h"
#include "timing_reporter.h"

namespace {

constexpr int kColumns = 31, kRows = 33;  // 1,023 volumes: the most a search takes
constexpr double kGoal = 1.5;

struct Grid {
  Grid() {
    g_pKRServer = &engine;
    SeedRandom(7);
    std::vector<float> xs{0}, zs{0};
    for (int i = 0; i < kColumns; ++i) xs.push_back(xs.back() + 64 + GetRandomFloat(0, 192));
    for (int j = 0; j < kRows; ++j) zs.push_back(zs.back() + 64 + GetRandomFloat(0, 192));
    std::vector<CAIVolumeMgr::Box> boxes;
    for (int i = 0; i < kColumns; ++i)
      for (int j = 0; j < kRows; ++j) boxes.push_back({{xs[i], 0, zs[j]}, {xs[i + 1], 128, zs[j + 1]}});
    CAIVolumeMgr::Instance()->BuildFromBoxes(boxes.data(), static_cast<int32_t>(boxes.size()));
    from = {xs[0] + 10, 10, zs[0] + 10};
    to = {xs[kColumns] - 10, 10, zs[kRows] - 10};
    start = CAIVolumeMgr::Instance()->FindContainingVolumeBruteForce(from, 0);
    goal = CAIVolumeMgr::Instance()->FindContainingVolumeBruteForce(to, 0);
    path = CAIPath::Take();
    CAIPathMgr::Instance()->searchRadius = 16;
  }
  ~Grid() {
    path->Release();
    CAIVolumeMgr::Instance()->Term();
    g_pKRServer = nullptr;
  }
  bool Plan() {
    path->Clear();
    return CAIPathMgr::Instance()->FindPathBetweenVolumes(nullptr, from, start, to, goal, path);
  }

  drev::test::GameDataEngine engine;
  KRVector from, to;
  CAIVolume* start = nullptr;
  CAIVolume* goal = nullptr;
  CAIPath* path = nullptr;
};

Grid& TheGrid() {
  static Grid grid;
  return grid;
}

// The plain search: the same relaxation over the same gates with a binary heap of
// (cost, volume) pairs; stale entries are skipped when popped.
struct PlainDijkstra {
  explicit PlainDijkstra(const CAIVolumeMgr& volumes) : mgr(volumes) {
    const size_t n = static_cast<size_t>(volumes.Count());
    cost.resize(n);
    entry.resize(n);
    previous.resize(n);
    heap.reserve(n * 8);
  }
  float Search(int32_t start, const KRVector& from, int32_t goal) {
    const int32_t n = mgr.Count();
    for (int32_t i = 0; i < n; ++i) {
      cost[static_cast<size_t>(i)] = 2147483648.0f;
      previous[static_cast<size_t>(i)] = -1;
    }
    heap.clear();
    cost[static_cast<size_t>(start)] = 0;
    entry[static_cast<size_t>(start)] = from;
    for (int32_t i = 0; i < n; ++i) Push({cost[static_cast<size_t>(i)], i});
    while (!heap.empty()) {
      std::pop_heap(heap.begin(), heap.end(), std::greater<Item>());
      const Item top = heap.back();
      heap.pop_back();
      const size_t s = static_cast<size_t>(top.volume);
      if (top.cost != cost[s] || cost[s] > cost[static_cast<size_t>(goal)]) continue;
      const CAIVolume* v = mgr.GetVolume(top.volume);
      for (int32_t g = 0; g < v->neighborCount; ++g) {
        const CAIVolumeNeighbor& gate = v->neighbors[g];
        const KRVector leg = gate.centre - entry[s];
        const float d = cost[s] + VectorDot(leg, leg);
        const size_t m = static_cast<size_t>(gate.volume);
        if (cost[m] > d && d < cost[static_cast<size_t>(goal)]) {
          cost[m] = d;
          entry[m] = gate.centre;
          previous[m] = top.volume;
          Push({d, gate.volume});
        }
      }
    }
    // The chain back, as the planner walks it.
    int32_t steps = 0;
    for (int32_t v = goal; v != start && v >= 0; v = previous[static_cast<size_t>(v)]) ++steps;
    benchmark::DoNotOptimize(steps);
    return cost[static_cast<size_t>(goal)];
  }

  struct Item {
    float cost;
    int32_t volume;
    bool operator>(const Item& o) const { return cost > o.cost; }
  };
  void Push(const Item& item) {
    heap.push_back(item);
    std::push_heap(heap.begin(), heap.end(), std::greater<Item>());
  }

  const CAIVolumeMgr& mgr;
  std::vector<float> cost;
  std::vector<KRVector> entry;
  std::vector<int32_t> previous;
  std::vector<Item> heap;
};

void BM_FindPath(benchmark::State& state) {
  Grid& grid = TheGrid();
  if (!grid.Plan()) state.SkipWithError("no path across the grid");
  for (auto _ : state) benchmark::DoNotOptimize(grid.Plan());
  state.counters["waypoints"] = grid.path->count;
}

void BM_PlainDijkstra(benchmark::State& state) {
  Grid& grid = TheGrid();
  static PlainDijkstra plain(*CAIVolumeMgr::Instance());
  for (auto _ : state) benchmark::DoNotOptimize(plain.Search(grid.start->index, grid.from, grid.goal->index));
}

BENCHMARK(BM_PlainDijkstra)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_FindPath)->Unit(benchmark::kMicrosecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  Grid& grid = TheGrid();
  // The two searches agree on the cost of the way across.
  grid.Plan();
  PlainDijkstra check(*CAIVolumeMgr::Instance());
  const float plainCost = check.Search(grid.start->index, grid.from, grid.goal->index);
  const bool agree = plainCost == grid.goal->searchCost;
  // Allocations of warm searches.
  for (int i = 0; i < 5; ++i) grid.Plan();
  drev::engine::SetAllocStatsEnabledForTest(true);
  drev::engine::AllocCounts counts[drev::engine::kAllocTagCount];
  drev::engine::TakeAllocCounts(counts);
  for (int i = 0; i < 20; ++i) grid.Plan();
  drev::engine::TakeAllocCounts(counts);
  drev::engine::SetAllocStatsEnabledForTest(false);
  uint64_t allocations = 0;
  for (const auto& c : counts) allocations += c.allocations;

  drev::bench::FastestRunReporter reporter;
  drev::bench::RunInterleaved(argc, argv, &reporter);
  const double plain = reporter.Seconds("BM_PlainDijkstra"), planner = reporter.Seconds("BM_FindPath");
  if (plain > 0 && planner > 0) {
    const double ratio = planner / plain;
    std::printf("\nPath search over %d volumes: FindPath %.1f us (%d waypoints), plain Dijkstra %.1f us; costs %s; "
                "%llu allocations in 20 warm searches\n",
                kColumns * kRows, planner * 1e6, grid.path->count, plain * 1e6, agree ? "agree" : "DIFFER",
                static_cast<unsigned long long>(allocations));
    std::printf("FindPath vs plain Dijkstra: ratio %.2f, goal <= %.1f, %s\n", ratio, kGoal,
                ratio <= kGoal && agree && allocations == 0 ? "PASS" : "SHORT");
  }
  benchmark::Shutdown();
  return 0;
}
