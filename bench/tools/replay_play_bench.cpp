// Recording and playback speed through the render snapshot:
// - recording one frame of a 300-object snapshot (object names fed to the caches, the
//   snapshot mapped to a frame, the frame encoded and written) against the 60 Hz frame
//   (goal: under 3 %), and against copying the same snapshot;
// - seeking in a 10-minute recording (36000 frames): the worst frame (a keyframe and 119
//   deltas) decoded and mapped into a snapshot slot, against the 10 ms goal, and against
//   the same for a keyframe alone.
// The goals are printed last: ratio, goal, PASS or SHORT.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "render/frame/render_snapshot.h"
#include "support/temp_dir.h"
#include "support/tools/replay_scene.h"
#include "timing_reporter.h"
#include "tools/replay_reader.h"
#include "tools/replay_recorder.h"
#include "tools/replay_snapshot.h"
#include "tools/replay_writer.h"

namespace {

using namespace drev::engine;

constexpr uint32_t kObjects = 300;
constexpr uint32_t kNodes = 24;
constexpr uint32_t kTenMinutes = 60 * 600;

ReplayHeader BenchHeader() {
  ReplayHeader h;
  h.worldName = "Worlds/Bench";
  h.buildId = "bench";
  return h;
}

// The scene as a render snapshot, and the names the producer would hand the recorder.
struct SnapshotScene {
  RenderSnapshot snapshot;
  std::vector<std::pair<int32_t, std::string>> names;
  std::vector<std::pair<int32_t, std::vector<std::string>>> skins;
};

SnapshotScene MakeSnapshotScene() {
  SnapshotScene s;
  const ReplayFrame frame = drev::test::MakeReplayScene(kObjects, 1, kNodes);
  ReplayFrameToSnapshot(frame, s.snapshot);
  for (const ReplayObjectRecord& r : frame.objects) {
    s.names.emplace_back(static_cast<int32_t>(r.id), r.modelName);
    s.skins.emplace_back(static_cast<int32_t>(r.id), r.skinNames);
  }
  for (RenderSnapshotEntry& e : s.snapshot.entries)
    if (e.type == kSnapModel) e.text.clear();  // model entries carry no names: the caches do
  return s;
}

// A third of the objects move, as in play.
void StepSnapshot(RenderSnapshot& s, uint64_t frame) {
  s.frameNumber = frame;
  s.timeStamp = frame / 60.0;
  for (size_t i = frame % 3; i < s.entries.size(); i += 3) {
    s.entries[i].position.x += 0.5f;
    s.entries[i].animState.timeMs += 16.0f;
  }
}

void BM_RecordSnapshotFrame(benchmark::State& state) {
  drev::test::TempDir dir;
  SnapshotScene scene = MakeSnapshotScene();
  ReplayRecorder recorder;
  if (!recorder.Open((dir / "bench.drevreplay").string(), BenchHeader(), 0)) state.SkipWithError("open");
  uint64_t frame = 0;
  for (auto _ : state) {
    StepSnapshot(scene.snapshot, ++frame);
    for (const auto& [id, name] : scene.names) recorder.SetObjectName(id, name);
    for (const auto& [id, skins] : scene.skins) recorder.SetObjectStrings(id, skins);
    recorder.CaptureFrame(scene.snapshot);
  }
  if (!recorder.Recording()) state.SkipWithError("recording stopped");
  recorder.Close();
}
BENCHMARK(BM_RecordSnapshotFrame)->Unit(benchmark::kMicrosecond);

// Baseline: the same step and a copy of the snapshot (what any hand-over of it costs).
void BM_BaselineCopySnapshot(benchmark::State& state) {
  SnapshotScene scene = MakeSnapshotScene();
  RenderSnapshot copy;
  uint64_t frame = 0;
  for (auto _ : state) {
    StepSnapshot(scene.snapshot, ++frame);
    copy = scene.snapshot;
    benchmark::DoNotOptimize(copy.entries.begin());
  }
}
BENCHMARK(BM_BaselineCopySnapshot)->Unit(benchmark::kMicrosecond);

// Ten minutes of the moving scene, in memory.
const ReplayReader& TenMinutes() {
  static ReplayReader reader = [] {
    auto disk = std::make_shared<drev::test::ReplayMemoryDisk>();
    ReplayWriter w;
    w.OpenOutput(drev::test::MakeReplayMemoryOutput(disk), "memory", BenchHeader(), 0);
    ReplayFrame f = drev::test::MakeReplayScene(kObjects, 2, kNodes);
    for (uint32_t i = 0; i < kTenMinutes; ++i) {
      w.WriteFrame(f);
      drev::test::StepReplayScene(f, i, 10);
    }
    w.Close();
    ReplayReader r;
    r.Parse(std::move(disk->bytes));
    return r;
  }();
  return reader;
}

void Seek(benchmark::State& state, uint32_t index) {
  const ReplayReader& reader = TenMinutes();
  if (reader.FrameCount() != kTenMinutes) state.SkipWithError("recording");
  ReplayFrame frame;
  RenderSnapshot slot;
  for (auto _ : state) {
    if (!reader.DecodeFrame(index, frame)) state.SkipWithError("decode");
    ReplayFrameToSnapshot(frame, slot);
    benchmark::DoNotOptimize(slot.entries.begin());
  }
}

// The last frame before the last keyframe: its keyframe and 119 deltas.
void BM_SeekWorstFrameTenMinutes(benchmark::State& state) { Seek(state, kTenMinutes - 121); }
BENCHMARK(BM_SeekWorstFrameTenMinutes)->Unit(benchmark::kMillisecond);

// Baseline: a keyframe on its own, same scene, same slot.
void BM_BaselineSeekKeyframe(benchmark::State& state) { Seek(state, kTenMinutes - 240); }
BENCHMARK(BM_BaselineSeekKeyframe)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  drev::bench::TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  const char* record = "BM_RecordSnapshotFrame";
  const char* seek = "BM_SeekWorstFrameTenMinutes";
  if (reporter.Has(record) && reporter.Has("BM_BaselineCopySnapshot"))
    std::printf("%-56s %9.1f us vs %9.1f us  ratio %.2f\n", "record frame / copy of the snapshot",
                reporter.Nanoseconds(record) / 1e3, reporter.Nanoseconds("BM_BaselineCopySnapshot") / 1e3,
                reporter.Nanoseconds(record) / reporter.Nanoseconds("BM_BaselineCopySnapshot"));
  if (reporter.Has(seek) && reporter.Has("BM_BaselineSeekKeyframe"))
    std::printf("%-56s %9.3f ms vs %9.3f ms  ratio %.2f\n", "worst seek / keyframe seek (10-minute recording)",
                reporter.Nanoseconds(seek) / 1e6, reporter.Nanoseconds("BM_BaselineSeekKeyframe") / 1e6,
                reporter.Nanoseconds(seek) / reporter.Nanoseconds("BM_BaselineSeekKeyframe"));
  if (reporter.Has(record)) {
    const double ratio = reporter.Nanoseconds(record) / 16.667e6;
    std::printf("record frame (300 objects) / 60 Hz frame: ratio %.4f goal < 0.03 %s\n", ratio,
                ratio < 0.03 ? "PASS" : "SHORT");
  }
  if (reporter.Has(seek)) {
    const double ratio = reporter.Nanoseconds(seek) / 10e6;
    std::printf("worst seek, 10-minute recording / 10 ms: ratio %.4f goal < 1 %s\n", ratio,
                ratio < 1.0 ? "PASS" : "SHORT");
  }
  benchmark::Shutdown();
  return 0;
}
