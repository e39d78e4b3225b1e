// Costs of the two calls every subsystem makes all the time, each against its baseline
// in the same run: LogMessage against fprintf into a memory stream, and a console-variable
// handle read against a plain variable read.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "timing_reporter.h"
#include "app/base/cvar.h"
#include "app/base/log.h"

namespace {

using drev::engine::CVarHandle;
using drev::engine::CVarRegistry;

// Sends stdout to /dev/null for the life of the object.
class QuietStdout {
 public:
  QuietStdout() {
    // Text already buffered must go out to the real stdout first; left in the buffer, it would be
    // flushed to /dev/null after the switch.
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(null_fd, STDOUT_FILENO);
    ::close(null_fd);
  }
  ~QuietStdout() {
    // Flushes while the descriptor still points at /dev/null, so output buffered during the
    // object's life is dropped instead of appearing once stdout is restored.
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }

 private:
  // Duplicate of the original stdout descriptor, owned by this object: the destructor restores
  // from it, then closes it.
  int saved_;
};

void BM_LogMessage(benchmark::State& state) {
  QuietStdout quiet;
  int frame = 0;
  for (auto _ : state) {
    // Same format and arguments as the fprintf baseline, which adds its own newline; frame 8 gives
    // "8 took 1.000 ms".
    LogMessage(0, "[perf] frame %d took %.3f ms (%s)", frame, frame * 0.125, "flat");
    ++frame;
  }
}
BENCHMARK(BM_LogMessage);

void BM_FprintfMemoryStream(benchmark::State& state) {
  static char buffer[1 << 16];
  FILE* f = fmemopen(buffer, sizeof(buffer), "w");
  int frame = 0;
  for (auto _ : state) {
    // Starts over once the position passes 63,488 of the 65,536 bytes, so a line always has at
    // least 2,048 bytes left. This check is part of the baseline's measured time.
    if (std::ftell(f) > static_cast<long>(sizeof(buffer) - 2048)) std::rewind(f);
    std::fprintf(f, "[perf] frame %d took %.3f ms (%s)\n", frame, frame * 0.125, "flat");
    ++frame;
  }
  std::fclose(f);
}
BENCHMARK(BM_FprintfMemoryStream);

CVarRegistry& Registry() {
  // Built on the first call and kept for the whole process, so repeated runs of the benchmark
  // register nothing twice. The 500 fillers make r_brightness one of 501 variables.
  static CVarRegistry* reg = [] {
    auto* r = new CVarRegistry();
    for (int i = 0; i < 500; ++i) r->RegisterInt(("filler_" + std::to_string(i)).c_str(), i, 0);
    r->RegisterFloat("r_brightness", 85.0f, drev::engine::kCVarArchive, 0.0f, 0.0f);
    return r;
  }();
  return *reg;
}

void BM_CVarHandleRead(benchmark::State& state) {
  CVarRegistry& reg = Registry();
  // Constructed outside the loop, so only the reads are timed.
  CVarHandle handle("r_brightness");
  for (auto _ : state) {
    float v = handle.GetFloat(&reg, 0.0f);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_CVarHandleRead);

void BM_PlainVariableRead(benchmark::State& state) {
  static float brightness = 85.0f;
  float* p = &brightness;
  for (auto _ : state) {
    benchmark::DoNotOptimize(p);  // the compiler must load it again each time
    float v = *p;
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_PlainVariableRead);

void PrintRatio(const drev::bench::TimingReporter& r, const char* label, const char* subject,
                const char* baseline) {
  // A benchmark filter may leave out either side; then no ratio is printed.
  if (!r.Has(subject) || !r.Has(baseline)) return;
  // Above 1 the subject is slower: 50 ns against 25 ns prints 2.00x.
  double s = r.Nanoseconds(subject), b = r.Nanoseconds(baseline);
  std::printf("%-52s %8.2fx  (%.2f ns vs %.2f ns)\n", label, s / b, s, b);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Leftover arguments end the program with status 1 before anything is timed.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  drev::bench::TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  PrintRatio(reporter, "LogMessage / fprintf to a memory stream", "BM_LogMessage",
             "BM_FprintfMemoryStream");
  PrintRatio(reporter, "CVarHandle read / plain variable read", "BM_CVarHandleRead",
             "BM_PlainVariableRead");
  benchmark::Shutdown();
  return 0;
}
