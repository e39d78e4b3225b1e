// Main-thread time per frame of the application's frame loop and tick (no rendering)
// with 1,000 synthetic objects behind the server-world seam, against the same object
// work done in a plain loop. Goal: under 1 ms against the 11.1 ms of a 90 Hz headset.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "timing_reporter.h"
#include "app/app.h"
#include "app/base/log.h"

namespace drev::engine {
namespace {

std::atomic<int64_t> g_now{1'000'000'000};
int64_t Now() { return g_now.load(); }

struct Obj {
  float pos[3], prev[3], render[3], vel[3];
};

// The per-step and per-frame object work a server world and its client copy do.
struct ObjectWork {
  std::vector<Obj> objs;
  explicit ObjectWork(size_t n) : objs(n) {
    for (size_t i = 0; i < n; ++i) objs[i] = {{float(i), 0, 0}, {float(i), 0, 0}, {}, {1, 0.5f, 0.25f}};
  }
  void Snapshot() {
    for (Obj& o : objs) std::copy(o.pos, o.pos + 3, o.prev);
  }
  void Step(float dt) {
    for (Obj& o : objs) {
      for (int k = 0; k < 3; ++k) o.pos[k] += o.vel[k] * dt;
      if (std::fabs(o.pos[0]) > 1000) o.vel[0] = -o.vel[0];
    }
  }
  void Interpolate(double f) {
    const float t = static_cast<float>(f);
    for (Obj& o : objs)
      for (int k = 0; k < 3; ++k) o.render[k] = o.prev[k] + (o.pos[k] - o.prev[k]) * t;
  }
};

class SyntheticWorld : public AppServerWorld {
 public:
  explicit SyntheticWorld(size_t n) : work(n) {}
  ObjectWork work;
  int tag = 0;
  bool HasServer() override { return true; }
  bool UpdateHold() override { return false; }
  bool HasBarrierMessage() override { return false; }
  void DeliverClientMessages() override {}
  bool SplitTables() override { return false; }
  size_t ReplicationQueueLength() override { return 0; }
  void ReplicateFull() override {}
  AppStepMarkers ApplyReplication() override { return {}; }
  void WriteBackLocalPlayer() override {}
  void SnapshotPreviousTransforms() override { work.Snapshot(); }
  void TickServer(float ms, uint64_t, double) override { work.Step(ms / 1000.0f); }
  void ApplyInterpolation(double f, bool) override { work.Interpolate(f); }
  bool EnterWorld() override { return true; }
  void LeaveWorld() override {}
  bool LoadedWorld(AppWorldInfo* out) override {
    out->world = &tag;
    out->load_count = 1;
    out->name = "bench";
    return true;
  }
  bool PlayerPose(AppVec3* p, AppQuat* q, float* h) override {
    *p = {};
    *q = {};
    *h = 53;
    return true;
  }
  bool CameraObjectPose(AppVec3*, AppQuat*) override { return false; }
  void FlushClientRemovals() override {}
  bool QuitRequested() override { return false; }
};

class NullRenderer : public AppWorldRenderer {
 public:
  bool LoadWorld(const AppWorldInfo&, const std::string&) override { return true; }
  void ProduceSnapshot() override {}
  void Draw(int, int, bool, AppFrameResult, bool) override {}
};

constexpr int64_t kFrameNs = 11'111'111;  // 90 Hz

// One 90 Hz frame of the object work alone: its 60 Hz steps and one interpolation.
void RawFrame(ObjectWork& work, double& acc) {
  acc += 1.0 / 90;
  while (acc >= 1.0 / 60) {
    work.Snapshot();
    acc -= 1.0 / 60;
    work.Step(1.0f / 60);
  }
  work.Interpolate(acc * 60);
}

void BM_AppFrame1000Objects(benchmark::State& state) {
  SyntheticWorld world(1000);
  NullRenderer renderer;
  App app(&Now);
  app.SetServerWorld(&world);
  app.SetWorldRenderer(&renderer);
  app.InitCoreForTest(AppConfig{});
  app.Frame();
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    g_now += kFrameNs;
    benchmark::DoNotOptimize(app.Frame());
  }
  const double app_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // The baseline in the same run: the same object work without the application.
  ObjectWork raw(1000);
  double acc = 0;
  const auto t1 = std::chrono::steady_clock::now();
  for (int64_t i = 0; i < state.iterations(); ++i) {
    RawFrame(raw, acc);
    benchmark::DoNotOptimize(raw.objs.data());
  }
  const double raw_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
  const double n = static_cast<double>(state.iterations());
  state.counters["frame_us"] = app_s / n * 1e6;
  state.counters["raw_work_us"] = raw_s / n * 1e6;
  state.counters["ratio_vs_raw"] = raw_s > 0 ? app_s / raw_s : 0;
  state.counters["budget_share_90hz"] = app_s / n / (1.0 / 90);
}
BENCHMARK(BM_AppFrame1000Objects)->Unit(benchmark::kMicrosecond);

// Baseline: the same object work (one or two 60 Hz steps per 90 Hz frame and one
// interpolation) without the application around it.
void BM_RawObjectWork1000Objects(benchmark::State& state) {
  ObjectWork work(1000);
  double acc = 0;
  for (auto _ : state) {
    RawFrame(work, acc);
    benchmark::DoNotOptimize(work.objs.data());
  }
}
BENCHMARK(BM_RawObjectWork1000Objects)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace drev::engine

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  drev::bench::TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (reporter.Has("BM_AppFrame1000Objects") && reporter.Has("BM_RawObjectWork1000Objects")) {
    const double frame = reporter.Seconds("BM_AppFrame1000Objects");
    std::printf("\n%-58s %10.2f x the same object work in a plain loop\n", "application frame, 1,000 synthetic objects",
                frame / reporter.Seconds("BM_RawObjectWork1000Objects"));
    drev::bench::PrintGoal("application frame, 1,000 synthetic objects (ms)", frame * 1e3, "ms", "< 1 of 11.1",
                           frame * 1e3 < 1.0);
  }
  benchmark::Shutdown();
  return 0;
}
