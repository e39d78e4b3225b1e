// Loading the seven shared attribute managers from their files against parsing the same
// bytes with the attribute-file reader alone: the managers should add lookups, not passes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "drev/shared/global_mgr.h"
#include "support/game_shared/game_data_engine.h"
#include "support/game_shared/game_data_writer.h"
#include "timing_reporter.h"

namespace {

constexpr double kGoal = 1.5;  // managers' time / the bare parse's time

class QuietHolder : public CGlobalMgr {
 public:
  void ReportInitError(const char*, const char*) override { failed = true; }
  bool failed = false;
};

const drev::test::GameDataFiles& Files(int records) {
  static std::map<int, drev::test::GameDataFiles> cache;
  auto it = cache.find(records);
  if (it == cache.end()) it = cache.emplace(records, drev::test::ScaledGameData(records)).first;
  return it->second;
}

size_t TotalBytes(const drev::test::GameDataFiles& files) {
  size_t n = 0;
  for (const auto& [name, text] : files) n += text.size();
  return n;
}

// The reader alone over the same bytes, with the same copies the managers make (the
// stream's copy of the file, then the read buffer) and the parsed text released after.
void BM_ParseOnly(benchmark::State& state) {
  const drev::test::GameDataFiles& files = Files(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (const auto& [name, text] : files) {
      std::vector<uint8_t> stream(text.begin(), text.end());
      std::unique_ptr<char[]> buffer(new char[stream.size()]);
      std::memcpy(buffer.get(), stream.data(), stream.size());
      ButeFile file;
      file.ParseBuffer(buffer.get(), stream.size());
      benchmark::DoNotOptimize(file.Tags().size());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(TotalBytes(files)));
}

// A holder loads the seven managers from the files through the engine, then lets them go.
void BM_LoadManagers(benchmark::State& state) {
  drev::test::GameDataEngine engine(Files(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    QuietHolder holder;
    if (!holder.Init(&engine) || holder.failed) state.SkipWithError("the scaled data did not load");
    benchmark::DoNotOptimize(CWeaponMgr::Instance());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(TotalBytes(Files(static_cast<int>(state.range(0))))));
}

// Repeated, and the fastest run of each taken: the machine may be busy with other work.
BENCHMARK(BM_ParseOnly)->Arg(40)->Arg(160)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK(BM_LoadManagers)
    ->Arg(40)
    ->Arg(160)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(false);

}  // namespace

int main(int argc, char** argv) {
  drev::bench::FastestRunReporter reporter;
  drev::bench::RunInterleaved(argc, argv, &reporter);
  std::printf("\nGame attribute data (managers' time / bare parse's time; lower is better):\n");
  double worst = 0;
  for (const char* size : {"40", "160"}) {
    const std::string parse = std::string("BM_ParseOnly/") + size, load = std::string("BM_LoadManagers/") + size;
    if (!reporter.Has(parse) || !reporter.Has(load)) continue;
    const double ratio = reporter.Seconds(load) / reporter.Seconds(parse);
    worst = ratio > worst ? ratio : worst;
    std::printf("  %3s records a family: %.2f MB, load %.2f ms, parse %.2f ms, ratio %.2f\n", size,
                TotalBytes(Files(std::atoi(size))) / 1e6, reporter.Seconds(load) * 1e3, reporter.Seconds(parse) * 1e3,
                ratio);
  }
  if (worst > 0)
    std::printf("Seven managers loaded vs bare parse: ratio %.2f, goal <= %.1f, %s\n", worst, kGoal,
                worst <= kGoal ? "PASS" : "SHORT");
  benchmark::Shutdown();
  return 0;
}
