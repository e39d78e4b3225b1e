// The music benchmarks' program: Google Benchmark's run, then one line per figure
// against its goal, PASS or SHORT last.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "audio/music_bench.h"
#include "audio/music_sequencer.h"
#include "timing_reporter.h"

namespace drev::bench {
// BM_LoadLevelMusic writes its ratio here and main reads it after the run. Zero means that
// benchmark gave no figure, and main then leaves out its line.
double g_level_load_vs_memcpy = 0;
}  // namespace drev::bench

namespace {

void Line(const char* what, const char* figure, double ratio, const char* goal, bool pass) {
  std::printf("%-52s %-26s ratio %9.4g  goal %-10s %s\n", what, figure, ratio, goal, pass ? "PASS" : "SHORT");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  drev::bench::TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  char figure[64];
  // Has guards the figure, so a run narrowed by a benchmark filter leaves the line out.
  if (reporter.Has("BM_SynthesisAndSequencing16Channels")) {
    const double block = double(drev::audio::kMusicBlockFrames) / 44100.0;
    const double seconds = reporter.Seconds("BM_SynthesisAndSequencing16Channels");
    std::snprintf(figure, sizeof figure, "%.2f ms per %.1f ms", seconds * 1e3, block * 1e3);
    // Audio length over render time: a 100 ms block rendered in 4 ms would give 25 and pass, one
    // rendered in 10 ms would give 10, SHORT.
    Line("music synthesis + sequencing, 16 channels (x real time)", figure, block / seconds, ">= 20", block / seconds >= 20);
  }
  if (reporter.Has("BM_MusicFrameUpdate")) {
    const double us = reporter.Nanoseconds("BM_MusicFrameUpdate") / 1e3;
    std::snprintf(figure, sizeof figure, "%.3f us of 20 us", us);
    // The ratio is the share of a 20 us budget: 5 us gives 0.25, and exactly 20 us is already
    // SHORT.
    Line("music per-frame update on the main thread", figure, us / 20.0, "< 1", us < 20.0);
  }
  if (drev::bench::g_level_load_vs_memcpy > 0) {
    const double r = drev::bench::g_level_load_vs_memcpy;
    std::snprintf(figure, sizeof figure, "%.2f x memcpy of the input", r);
    Line("level music load (x memcpy of the same bytes)", figure, r, "<= 8", r <= 8.0);
  }
  benchmark::Shutdown();
  return 0;
}
