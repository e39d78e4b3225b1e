// Frame composition figures, each against a baseline measured in the same run:
//  - ProduceSnapshot over a client object table of 500 models and 200 particle systems
//    (32 particles each, copied by a stand-in for the engine client's extraction) against a
//    memcpy of the same snapshot bytes, the share of the 1/60 s frame and the allocations of
//    steady frames (goal: under 5% of the frame, no allocation);
//  - publish and take of the snapshot buffer with a 60 Hz producer and a 90 Hz consumer
//    against an uncontended mutex locked and unlocked by the same threads at the same moments
//    (goal: mean within 3x, no call over 1 ms: neither side ever waits for the other);
//  - light-grid build against loading its cache against reading the same file (goal: the
//    load within 3x of the plain read).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "app/base/alloc_stats.h"
#include "app/client_world_snapshot_source.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/object_table.h"
#include "engine/world/model_asset.h"
#include "engine/world/model_reader.h"
#include "render/frame/light_grid.h"
#include "render/frame/snapshot_buffer.h"
#include "render/frame/snapshot_producer.h"
#include "support/render_frame/light_world.h"
#include "support/world/model_fixtures.h"
#include "support/temp_dir.h"
#include "timing_reporter.h"

namespace drev::engine {
namespace {

using Clock = std::chrono::steady_clock;
// The object mix is fixed, so all 200 systems together hold 200 x 32 = 6400 particles, beside one
// tracker for each of the 500 models.
constexpr int kModels = 500;
constexpr int kParticleSystems = 200;
constexpr int kParticlesEach = 32;
// In seconds. It is both the step of the simulated clock in BM_ProduceSnapshot and the budget that
// main measures the produce time against.
constexpr double kFrame = 1.0 / 60.0;

// What the engine client's extraction copies per entry: a tracker sample per model and the
// particles of each system.
void StandInExtractor(const drev::compat::KRObject& o, RenderSnapshotEntry& e, RenderSnapshot& s, bool,
                      const Frustum*, int) {
  if (o.type == kSnapModel) {
    // Entries own no storage here: each names a slice of an array shared by the whole snapshot.
    // The first index must be taken before anything is appended, or it would point past the
    // entry's own data.
    e.trackerFirst = static_cast<uint32_t>(s.trackers.size());
    e.trackerCount = 1;
    SnapshotAnimTracker& t = s.trackers.emplace_back();
    t.state = o.mainAnim;
    t.weightSet = 1;
  } else if (o.type == kSnapParticles) {
    // The same slice scheme with 32 elements: when two systems have been copied already, the third
    // gets first = 64 and covers indices 64 to 95.
    e.particleFirst = static_cast<uint32_t>(s.particles.size());
    e.particleCount = kParticlesEach;
    for (int i = 0; i < kParticlesEach; ++i) {
      s.particles.push_back(SnapshotParticle{{o.position.x + i, o.position.y, o.position.z}, 4.0f, 1, 1, 1, 1});
    }
  }
}

// Seconds per iteration, the size of the compared copy and the allocation count, left by
// BM_ProduceSnapshot for main to print after the run. A produce_s still at zero tells main that
// the benchmark did not run.
struct ProduceFigures {
  double produce_s = 0;
  double memcpy_s = 0;
  size_t bytes = 0;
  uint64_t steady_allocations = 0;
} g_produce;

// A humanoid with animations, so the render clocks advance as they do in a level.
const drev::compat::ModelAsset& BenchModel() {
  // Parsed once and never freed, so the model pointers stored in table objects stay valid each
  // time the library calls the benchmark again.
  static const drev::compat::ModelAsset* model = [] {
    auto* asset = new drev::compat::ModelAsset;
    const std::string bytes = drev::test::WriteModelFile(drev::test::HumanoidModel());
    drev::compat::ParseModelFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), *asset);
    return asset;
  }();
  return *model;
}

// Fills a table, warms the producer up, then times two loops of equal iteration count: producing
// snapshots, and copying as many bytes as the last snapshot's three arrays hold. Setup stays
// outside both timed spans.
void BM_ProduceSnapshot(benchmark::State& state) {
  drev::compat::ObjectTable table;
  table.Reset();
  drev::compat::SetupEngineWorlds(&table, &table);
  // The fixed seed gives the same layout on each call, so repeated calls of this function measure
  // the same scene.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> spread(-1200.0f, 1200.0f);
  for (int i = 0; i < kModels + kParticleSystems; ++i) {
    const bool model = i < kModels;
    // Every object lies at z = -100 or beyond: a draw of -400 gives z = -100 - 400 = -500, and the
    // range ends near -1300.
    const KRVector p{spread(rng), 0, -100.0f - std::abs(spread(rng))};
    const KRRotation q;
    const ObjectHandle h = table.Allocate(model ? kSnapModel : kSnapParticles, "bench", &p, &q);
    drev::compat::KRObject* o = table.Lookup(h);
    o->flags = kEntryVisible;
    o->dims = {24, 53, 24};
    if (model) {
      o->fileName = "models/characters/bench_guard.abc";
      o->model = &BenchModel();
      // Spreads the models over the animations, so with three of them model 4 plays animation 1.
      // The max keeps the modulo from dividing by zero for a model that has none.
      o->mainAnim.animation = static_cast<uint32_t>(i) % std::max<size_t>(1, BenchModel().animations.size());
      o->modelBound = 1;
    } else {
      o->fileName = "fx/particles/smoke_puff.dtx";
    }
  }
  SnapshotBuffer buffer;
  SnapshotProducer producer(&buffer);
  ClientWorldSnapshotSource source;
  source.SetEntryExtractor(&StandInExtractor);
  ProduceFrame frame;
  // One simulated frame: the counter and the clock move on by 1/60 s before the producer runs, and
  // the snapshot is taken at once, so the buffer's reader keeps pace with its writer. The take is
  // therefore part of the measured time.
  auto produce = [&] {
    ++frame.frameCounter;
    frame.now += kFrame;
    frame.frameDelta = kFrame;
    producer.Produce(source, frame);
    buffer.TakeLatest();
  };
  // Growth of the containers belongs to these untimed frames. Without them the first allocations
  // would be counted against the goal of none in steady frames.
  for (int i = 0; i < 5; ++i) produce();  // slots, maps and lists reach their sizes

  SetAllocStatsEnabledForTest(true);
  AllocCounts counts[kAllocTagCount];
  // The result of this call is not used; the array is filled again after the loop, and that second
  // reading is the one reported.
  TakeAllocCounts(counts);
  const auto t0 = Clock::now();
  for (auto _ : state) produce();
  const double produce_s = std::chrono::duration<double>(Clock::now() - t0).count();
  TakeAllocCounts(counts);
  SetAllocStatsEnabledForTest(false);

  // The slot taken by the last produce call, so the sizes below describe a snapshot from the timed
  // loop.
  const RenderSnapshot& s = buffer.ReadSlot();
  const size_t bytes = s.entries.size() * sizeof(RenderSnapshotEntry) +
                       s.particles.size() * sizeof(SnapshotParticle) + s.trackers.size() * sizeof(SnapshotAnimTracker);
  std::vector<uint8_t> from(bytes, 1), to(bytes);
  const auto t1 = Clock::now();
  for (int64_t i = 0; i < state.iterations(); ++i) {
    // Changing one source byte per pass, wrapping at the end of the buffer, keeps the copies from
    // being identical work that the compiler could fold into one.
    from[static_cast<size_t>(i) % bytes] += 1;
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
  }
  const double memcpy_s = std::chrono::duration<double>(Clock::now() - t1).count();

  const double n = static_cast<double>(state.iterations());
  // The library may call this function several times while it looks for a suitable iteration
  // count. Each call overwrites the figures, so main prints those of the last one.
  g_produce = {produce_s / n, memcpy_s / n, bytes, counts[kAllocProduce].allocations};
  state.counters["entries"] = static_cast<double>(s.entries.size());
  state.counters["particles"] = static_cast<double>(s.particles.size());
  state.counters["produce_us"] = produce_s / n * 1e6;
  state.counters["memcpy_us"] = memcpy_s / n * 1e6;
  state.counters["steady_allocs"] = static_cast<double>(counts[kAllocProduce].allocations);
  // The table is a local, and its address was handed to the engine worlds above. These globals are
  // reset before it is cleared and goes out of scope.
  drev::compat::GetEngineWorlds() = drev::compat::EngineWorlds{};
  drev::compat::SetCurrentTable(nullptr);
  table.Clear();
}
BENCHMARK(BM_ProduceSnapshot)->Unit(benchmark::kMicrosecond);

// Running sum, maximum and count of call times in nanoseconds; no samples are kept. Calls of 100
// and 300 ns give a mean of 200 and a maximum of 300, and with no calls the mean is 0 instead of a
// division by zero.
struct Latency {
  double sum_ns = 0;
  double max_ns = 0;
  int64_t count = 0;
  void Add(double ns) {
    sum_ns += ns;
    max_ns = std::max(max_ns, ns);
    ++count;
  }
  double Mean() const { return count ? sum_ns / count : 0.0; }
};

struct HandOverFigures {
  Latency publish, take, mutex;
} g_hand_over;

// Each paced side also locks and unlocks a mutex of its own (never contended) at the same
// moments, alternating which comes first after the wake-up, so both figures pay the same
// cold-cache cost of a thread that slept for a frame.
void BM_PublishTakeAt60And90Hz(benchmark::State& state) {
  // The cost of reading the clock is included in each sample. It falls on publish, take and the
  // mutex alike, which matters because these calls may be about as short as the clock read itself.
  auto time_ns = [](auto&& call) {
    const auto t = Clock::now();
    call();
    return std::chrono::duration<double, std::nano>(Clock::now() - t).count();
  };
  for (auto _ : state) {
    SnapshotBuffer buffer;
    std::atomic<bool> stop{false};
    // No lock guards these: the producer thread writes only publish and producer_mutex, this
    // thread only take and consumer_mutex. The producer's two may be read here only after the
    // join.
    Latency publish, take, producer_mutex, consumer_mutex;
    std::thread producer([&] {
      std::mutex own;
      auto next = Clock::now();
      for (uint64_t frame = 1; !stop; ++frame) {
        // The slot is written before the timed call, so the publish figure covers the hand-over
        // alone.
        buffer.WriteSlot().frameNumber = frame;
        auto lock_unlock = [&] { producer_mutex.Add(time_ns([&] { own.lock(); own.unlock(); })); };
        if (frame & 1) lock_unlock();
        publish.Add(time_ns([&] { buffer.Publish(); }));
        if (!(frame & 1)) lock_unlock();
        // The deadline moves by a fixed period from the previous deadline, not from the current
        // time, so late wake-ups do not add up. After a delay longer than a period the sleep
        // returns at once until the thread has caught up.
        next += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(next);
      }
    });
    std::mutex own;
    auto next = Clock::now();
    // One second gives about 90 takes against about 60 publishes, so roughly a third of the takes
    // come with no new snapshot published since the one before.
    const auto end = next + std::chrono::seconds(1);
    for (int i = 0; Clock::now() < end; ++i) {
      auto lock_unlock = [&] { consumer_mutex.Add(time_ns([&] { own.lock(); own.unlock(); })); };
      if (i & 1) lock_unlock();
      take.Add(time_ns([&] { buffer.TakeLatest(); }));
      if (!(i & 1)) lock_unlock();
      benchmark::DoNotOptimize(buffer.ReadSlot().frameNumber);
      next += std::chrono::microseconds(11111);
      std::this_thread::sleep_until(next);
    }
    // The producer tests the flag only after its sleep, so the join can wait for about one 60 Hz
    // period. Leaving the scope without it would destroy a joinable thread, which terminates the
    // program.
    stop = true;
    producer.join();

    // Sums and counts are merged rather than the two means, so each sample weighs the same: 60
    // calls totalling 6000 ns and 90 totalling 18000 ns give 24000 / 150 = 160 ns, not 150.
    Latency mutex = producer_mutex;
    mutex.sum_ns += consumer_mutex.sum_ns;
    mutex.count += consumer_mutex.count;
    mutex.max_ns = std::max(mutex.max_ns, consumer_mutex.max_ns);
    g_hand_over = {publish, take, mutex};
    state.counters["publish_mean_ns"] = publish.Mean();
    state.counters["publish_max_ns"] = publish.max_ns;
    state.counters["take_mean_ns"] = take.Mean();
    state.counters["take_max_ns"] = take.max_ns;
    state.counters["mutex_mean_ns"] = mutex.Mean();
  }
}
// The body paces itself for a full second, so it is held to a single iteration.
BENCHMARK(BM_PublishTakeAt60And90Hz)->Iterations(1)->Unit(benchmark::kMillisecond);

// What the three light-grid benchmarks share: the world to build from, the cache file saved from
// it and the identity that file was saved under.
struct GridFixture {
  drev::test::TempDir dir;
  drev::test::LightWorld world;
  LightGridIdentity identity;
  std::string path;
  size_t points = 0;
};

// The first call does all the preparation, and each benchmark calls this before its loop, so none
// of it is timed. The fixture is never destroyed, which lets main still read the point count after
// the run.
GridFixture& Grid() {
  static GridFixture* f = [] {
    auto* g = new GridFixture;
    std::mt19937 rng(3);
    // The x distribution also serves for z, since the world box is 16000 wide on both axes and
    // 4000 high; every light therefore falls inside the box.
    std::uniform_real_distribution<float> x(0, 16000), y(0, 4000);
    std::vector<drev::test::ObjectSpec> lights;
    for (int i = 0; i < 300; ++i)
      lights.push_back(drev::test::GridLightSpec("Light", x(rng), y(rng), x(rng), 600, 200, 180, 120));
    g->world = drev::test::MakeLightWorld({0, 0, 0, 16000, 4000, 16000}, "LightTableRes 250 AmbientLight 20 20 24",
                                          lights);
    const auto* bytes = reinterpret_cast<const uint8_t*>(g->world.bytes.data());
    // The identity is made from the world, its byte size and a hash of its bytes. Saving and
    // loading must use the same one, so it is kept in the fixture.
    g->identity = MakeLightGridIdentity(g->world.world, g->world.bytes.size(),
                                        HashWorldBytes(bytes, g->world.bytes.size()));
    LightGrid grid;
    BuildLightGrid(g->world.world, grid);
    g->points = grid.points.size();
    g->path = (g->dir.path() / "lgrid" / "bench.lgcache").string();
    LightGridCache::Save(g->path, grid, g->identity);
    return g;
  }();
  return *f;
}

void BM_LightGridBuild(benchmark::State& state) {
  GridFixture& g = Grid();
  for (auto _ : state) {
    // A fresh grid for each pass, so every build pays for its own storage and none reuses the
    // memory of the one before; the load benchmark does the same.
    LightGrid grid;
    benchmark::DoNotOptimize(BuildLightGrid(g.world.world, grid));
  }
  state.counters["points"] = static_cast<double>(g.points);
}
BENCHMARK(BM_LightGridBuild)->Unit(benchmark::kMicrosecond);

void BM_LightGridCacheLoad(benchmark::State& state) {
  GridFixture& g = Grid();
  for (auto _ : state) {
    LightGrid grid;
    // A load that fails early could look very fast, so it is reported as an error instead of
    // passing as a timing.
    if (!LightGridCache::Load(g.path, g.identity, grid)) state.SkipWithError("the cache did not load");
    benchmark::DoNotOptimize(grid.points.data());
  }
}
BENCHMARK(BM_LightGridCacheLoad)->Unit(benchmark::kMicrosecond);

void BM_LightGridFileRead(benchmark::State& state) {
  GridFixture& g = Grid();
  for (auto _ : state) {
    // Opening the file, finding its size by seeking to the end, allocating the buffer and reading
    // are all timed, as the floor that a cache load is compared with.
    std::ifstream in(g.path, std::ios::binary);
    in.seekg(0, std::ios::end);
    std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0, std::ios::beg);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_LightGridFileRead)->Unit(benchmark::kMicrosecond);

const char* Verdict(bool ok) { return ok ? "PASS" : "SHORT"; }

}  // namespace
}  // namespace drev::engine

int main(int argc, char** argv) {
  using namespace drev::engine;
  benchmark::Initialize(&argc, argv);
  drev::bench::TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\n");
  // Each block below prints only if its benchmark left figures, so a run filtered to some
  // benchmarks neither divides by zero nor judges goals it did not measure.
  if (g_produce.produce_s > 0) {
    // A fraction of the frame: 500 us out of 16667 us is 0.03, printed as 3.00% and within the 5%
    // goal.
    const double share = g_produce.produce_s / kFrame;
    std::printf("ProduceSnapshot, %d models + %d particle systems: %.1f us; memcpy of the same %.0f KiB: %.1f us\n",
                kModels, kParticleSystems, g_produce.produce_s * 1e6, g_produce.bytes / 1024.0,
                g_produce.memcpy_s * 1e6);
    std::printf("  ratio %.1fx memcpy, %.2f%% of the 1/60 s frame, %llu allocations in steady frames\n",
                g_produce.produce_s / g_produce.memcpy_s, share * 100.0,
                static_cast<unsigned long long>(g_produce.steady_allocations));
    std::printf("  goal: under 5%% of the frame and no allocation: %s\n",
                Verdict(share < 0.05 && g_produce.steady_allocations == 0));
  }
  const auto& h = g_hand_over;
  if (h.mutex.count > 0) {
    // Publish and take weigh the same here whatever their call counts: means of 100 and 200 ns
    // give 150, which against a 60 ns mutex is 2.5x and within the goal. The limit on the slowest
    // call is separate, 1e6 ns being 1 ms.
    const double mean = (h.publish.Mean() + h.take.Mean()) / 2.0;
    const double worst = std::max(h.publish.max_ns, h.take.max_ns);
    std::printf("Publish/take at 60/90 Hz: publish %.0f ns (max %.0f), take %.0f ns (max %.0f); "
                "uncontended mutex %.0f ns\n",
                h.publish.Mean(), h.publish.max_ns, h.take.Mean(), h.take.max_ns, h.mutex.Mean());
    std::printf("  ratio %.2fx the mutex; goal: within 3x and no call over 1 ms: %s\n", mean / h.mutex.Mean(),
                Verdict(mean <= 3.0 * h.mutex.Mean() && worst < 1e6));
  }
  // All three timings are needed for the two ratios. The test also keeps Grid() from building the
  // whole fixture just to print its point count.
  if (reporter.Has("BM_LightGridBuild") && reporter.Has("BM_LightGridCacheLoad") &&
      reporter.Has("BM_LightGridFileRead")) {
    const double build = reporter.Seconds("BM_LightGridBuild"), load = reporter.Seconds("BM_LightGridCacheLoad"),
                 read = reporter.Seconds("BM_LightGridFileRead");
    std::printf("Light grid of %zu points: build %.0f us, cache load %.0f us, plain read of the file %.0f us\n",
                Grid().points, build * 1e6, load * 1e6, read * 1e6);
    std::printf("  the cache saves %.1fx the build; load/read ratio %.2f; goal: within 3x the read: %s\n",
                build / load, load / read, Verdict(load <= 3.0 * read));
  }
  benchmark::Shutdown();
  return 0;
}
