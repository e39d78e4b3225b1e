// Replay file speed: capture and write per frame of a 300-object scene against the
// 16.7 ms frame and against a raw write of the same bytes; stored bytes per frame
// against a keyframe every frame; worst-case random access (a keyframe and 119
// deltas) against decoding the keyframe alone; opening (full check) against a copy.
// Ratios are printed after the run from figures measured in it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "support/temp_dir.h"
#include "timing_reporter.h"
#include "support/tools/replay_scene.h"
#include "tools/replay_reader.h"
#include "tools/replay_writer.h"

namespace {

using namespace drev::engine;

constexpr uint32_t kObjects = 300;
constexpr uint32_t kNodes = 24;

ReplayHeader BenchHeader() {
  ReplayHeader h;
  h.worldName = "Worlds/Bench";
  h.buildId = "bench";
  return h;
}

std::vector<ReplayFrame> SceneFrames(uint32_t count) {
  std::vector<ReplayFrame> frames;
  ReplayFrame f = drev::test::MakeReplayScene(kObjects, 1, kNodes);
  for (uint32_t i = 0; i < count; ++i) {
    frames.push_back(f);
    drev::test::StepReplayScene(f, i);  // a third of the objects move each frame
  }
  return frames;
}

const std::vector<ReplayFrame>& Frames() {
  static const std::vector<ReplayFrame> frames = SceneFrames(240);
  return frames;
}

const std::vector<uint8_t>& Recording() {
  static const std::vector<uint8_t> bytes = [] {
    auto disk = std::make_shared<drev::test::ReplayMemoryDisk>();
    ReplayWriter w;
    w.OpenOutput(drev::test::MakeReplayMemoryOutput(disk), "memory", BenchHeader(), 0);
    for (const ReplayFrame& f : Frames()) w.WriteFrame(f);
    w.Close();
    return disk->bytes;
  }();
  return bytes;
}

// Capture stand-in (copy the snapshot's frame into a reused scratch frame) and write.
void BM_CaptureAndWriteFrame(benchmark::State& state) {
  drev::test::TempDir dir;
  ReplayWriter w;
  w.Open((dir / "bench.drevreplay").string(), BenchHeader(), 0);
  const auto& frames = Frames();
  ReplayFrame scratch;
  size_t i = 0;
  for (auto _ : state) {
    scratch = frames[i++ % frames.size()];
    if (!w.WriteFrame(scratch)) state.SkipWithError("write failed");
  }
  state.counters["bytes/frame"] = static_cast<double>(w.BytesWritten()) / static_cast<double>(w.FrameCount());
  w.Close();
}
BENCHMARK(BM_CaptureAndWriteFrame)->Unit(benchmark::kMicrosecond);

// Baseline: the same copy and a raw write of the frame's keyframe bytes, no encoding.
void BM_BaselineCopyAndRawWrite(benchmark::State& state) {
  drev::test::TempDir dir;
  int fd = ::open((dir / "raw.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const auto& frames = Frames();
  std::vector<std::vector<uint8_t>> keyframes(8);
  for (size_t k = 0; k < keyframes.size(); ++k) AppendReplayKeyframe(keyframes[k], frames[k]);
  ReplayFrame scratch;
  size_t i = 0;
  for (auto _ : state) {
    scratch = frames[i % frames.size()];
    const auto& bytes = keyframes[i++ % keyframes.size()];
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) state.SkipWithError("write");
  }
  ::close(fd);
}
BENCHMARK(BM_BaselineCopyAndRawWrite)->Unit(benchmark::kMicrosecond);

// Stored size: the writer's records against a keyframe for every frame.
void BM_BytesPerFrame(benchmark::State& state) {
  const auto& frames = Frames();
  double stored = 0, keyframes = 0;
  for (auto _ : state) {
    auto disk = std::make_shared<drev::test::ReplayMemoryDisk>();
    ReplayWriter w;
    w.OpenOutput(drev::test::MakeReplayMemoryOutput(disk), "memory", BenchHeader(), 0);
    for (const ReplayFrame& f : frames) w.WriteFrame(f);
    stored = static_cast<double>(w.FrameOffsets().back() - w.FrameOffsets().front()) /
             static_cast<double>(frames.size() - 1);
    w.Close();
    std::vector<uint8_t> all;
    for (size_t k = 0; k + 1 < frames.size(); ++k) AppendReplayKeyframe(all, frames[k]);
    keyframes = static_cast<double>(all.size()) / static_cast<double>(frames.size() - 1);
  }
  state.counters["stored_bytes/frame"] = stored;
  state.counters["keyframe_bytes/frame"] = keyframes;
  state.counters["stored/keyframe"] = stored / keyframes;
}
BENCHMARK(BM_BytesPerFrame)->Unit(benchmark::kMillisecond)->Iterations(2);

const ReplayReader& Reader() {
  static ReplayReader reader = [] {
    ReplayReader r;
    r.Parse(Recording());
    return r;
  }();
  return reader;
}

// Worst case: frame 119 is keyframe 0 and the 119 deltas after it.
void BM_DecodeWorstCase(benchmark::State& state) {
  ReplayFrame out;
  for (auto _ : state) {
    if (!Reader().DecodeFrame(119, out)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.objects.data());
  }
}
BENCHMARK(BM_DecodeWorstCase)->Unit(benchmark::kMicrosecond);

// Baseline: frame 120, a keyframe on its own.
void BM_BaselineDecodeKeyframe(benchmark::State& state) {
  ReplayFrame out;
  for (auto _ : state) {
    if (!Reader().DecodeFrame(120, out)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.objects.data());
  }
}
BENCHMARK(BM_BaselineDecodeKeyframe)->Unit(benchmark::kMicrosecond);

// Opening checks every record; against copying the same bytes.
void BM_ParseWithFullCheck(benchmark::State& state) {
  for (auto _ : state) {
    ReplayReader r;
    if (!r.Parse(Recording())) state.SkipWithError("parse failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Recording().size()));
}
BENCHMARK(BM_ParseWithFullCheck)->Unit(benchmark::kMillisecond);

void BM_BaselineCopyFileBytes(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<uint8_t> copy = Recording();
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Recording().size()));
}
BENCHMARK(BM_BaselineCopyFileBytes)->Unit(benchmark::kMillisecond);

void PrintRatio(const drev::bench::TimingReporter& r, const char* what, const char* a, const char* b) {
  if (!r.Has(a) || !r.Has(b)) return;
  std::printf("%-52s %10.1f us vs %10.1f us  ratio %.2f\n", what, r.Nanoseconds(a) / 1e3,
              r.Nanoseconds(b) / 1e3, r.Nanoseconds(a) / r.Nanoseconds(b));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  drev::bench::TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  PrintRatio(reporter, "capture+write / raw write of keyframe bytes", "BM_CaptureAndWriteFrame",
             "BM_BaselineCopyAndRawWrite");
  if (reporter.Has("BM_CaptureAndWriteFrame")) {
    const double ns = reporter.Nanoseconds("BM_CaptureAndWriteFrame");
    std::printf("%-52s %10.1f us of 16667 us  ratio %.4f (goal well under 0.03)\n",
                "capture+write / 60 Hz frame", ns / 1e3, ns / 16.667e6);
  }
  PrintRatio(reporter, "worst random access (key + 119 deltas) / keyframe", "BM_DecodeWorstCase",
             "BM_BaselineDecodeKeyframe");
  PrintRatio(reporter, "open with full check / copy of the file", "BM_ParseWithFullCheck",
             "BM_BaselineCopyFileBytes");
  benchmark::Shutdown();
  return 0;
}
