// Main-thread time per frame (no rendering) of the demo boot: the demo room through the
// engine server and the collision layer, the walk camera walking under a held key, and
// 1,000 extra synthetic objects in the server world (split tables with the server on its
// thread, and one table with the server stepping inline). The baseline in the same run
// is a plain copy of the same objects' transforms (the least a replicated frame must do).
// Goal: under 1 ms of the 11.1 ms of a 90 Hz frame.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app/app.h"
#include "app/clear_colour_renderer.h"
#include "app/engine_server_world.h"
#include "engine/assets/vfs.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/object_table.h"
#include "support/demo/demo_data.h"
#include "support/temp_dir.h"

namespace drev::engine {
namespace {

std::atomic<int64_t> g_now{1'000'000'000};
int64_t Now() { return g_now.load(); }
constexpr int64_t kFrameNs = 11'111'111;  // 90 Hz

void AddSyntheticObjects(int count) {
  drev::compat::ObjectTable* table = drev::compat::GetEngineWorlds().serverTable;
  if (!table) return;
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "synthetic%d", i);
    const KRVector position{40.0f + static_cast<float>(i % 40) * 17.0f, 30.0f,
                            40.0f + static_cast<float>(i / 40) * 27.0f};
    const KRRotation rotation;
    const ObjectHandle h = table->Allocate(1 /* model */, name, &position, &rotation);
    if (drev::compat::KRObject* o = table->Lookup(h)) {
      o->flags |= 0x1;  // visible
      o->dims = {8, 8, 8};
    }
  }
}

void BM_DemoWorldFrame1000Objects(benchmark::State& state) {
  drev::test::TempDir dir;
  std::string error;
  if (!drev::test::WriteDemoData(dir.path(), &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  drev::assets::VFS vfs;
  vfs.MountArchive((dir / drev::test::kDemoArchiveName).string(), 0);
  // 1: split tables, the server on its own thread (as the program runs); 0: one table,
  // the server steps inline on the main thread and count in its time.
  const bool split = state.range(0) != 0;
  EngineServerWorld world(&vfs, split);
  ClearColourRenderer renderer;
  App app(&Now);
  app.SetServerWorld(&world);
  app.SetWorldRenderer(&renderer);
  AppConfig config;
  config.profile_path = (dir / drev::test::kDemoProfileName).string();
  if (!app.InitCoreForTest(config) || !world.HasServer()) {
    state.SkipWithError("the demo world did not boot");
    return;
  }
  AddSyntheticObjects(1000);
  for (int i = 0; i < 90; ++i) {  // up, settled, replicated once
    g_now += kFrameNs;
    app.Frame();
  }
  drev::platform::PlatformEvent walk;
  walk.kind = drev::platform::PlatformEventKind::kKeyDown;
  walk.key = {};
  walk.key.scan_code = 26;  // W
  app.HandlePlatformEvent(walk);

  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    g_now += kFrameNs;
    benchmark::DoNotOptimize(app.Frame());
  }
  const double app_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  std::vector<std::array<float, 7>> from(1000), to(1000);
  const auto t1 = std::chrono::steady_clock::now();
  for (int64_t i = 0; i < state.iterations(); ++i) {
    from[static_cast<size_t>(i) % from.size()][0] += 1.0f;
    to = from;
    benchmark::DoNotOptimize(to.data());
  }
  const double raw_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
  const double n = static_cast<double>(state.iterations());
  state.counters["frame_us"] = app_s / n * 1e6;
  state.counters["copy_1000_transforms_us"] = raw_s / n * 1e6;
  state.counters["ratio_vs_copy"] = raw_s > 0 ? app_s / raw_s : 0;
  state.counters["budget_share_90hz"] = app_s / n / (1.0 / 90);
  state.counters["walk_camera_up"] = app.WalkCameraUp() ? 1 : 0;
  app.Shutdown();
}
BENCHMARK(BM_DemoWorldFrame1000Objects)->ArgName("split")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace drev::engine

BENCHMARK_MAIN();
