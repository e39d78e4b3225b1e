// Level music loading speed: a level-sized synthetic music directory through the
// whole pipeline (DLS to SoundFont, style merge, every MIDI image and track), and
// the SoundFont write alone. Each figure is printed next to a baseline measured in
// the same run: a memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "audio/music_bench.h"
#include "audio/dls_collection.h"
#include "audio/music_level_loader.h"
#include "audio/soundfont_writer.h"
#include "support/audio/music_level_fixture.h"

namespace {

using namespace drev;
using Clock = std::chrono::steady_clock;

// About a level's worth of music: 3 collections of 10 instruments with 2 s waves
// (about 5 MB of samples), 2 styles of 16 patterns, 6 intensities of 4 segments.
test::LevelFixtureSize LevelSize() {
  test::LevelFixtureSize z;
  z.dlsFiles = 3;
  z.melodicPerDls = 8;
  z.drumsPerDls = 2;
  z.samplesPerWave = 88200;
  z.styles = 2;
  z.patternsPerStyle = 16;
  z.partsPerPattern = 8;
  z.notesPerPart = 48;
  z.intensities = 6;
  z.segmentsPerIntensity = 4;
  return z;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// memcpy of n bytes, the baseline; returns seconds.
double CopySeconds(const std::vector<uint8_t>& from, std::vector<uint8_t>& to) {
  auto t0 = Clock::now();
  std::memcpy(to.data(), from.data(), from.size());
  benchmark::DoNotOptimize(to.data());
  benchmark::ClobberMemory();
  return Seconds(Clock::now() - t0);
}

void BM_LoadLevelMusic(benchmark::State& state) {
  test::MemoryMusicFiles files;
  size_t input = test::WriteLevelFixture(files, "music/level1", LevelSize());
  audio::MusicFileAccess access = files.Access();
  std::vector<uint8_t> from(input, 1), to(input);
  double load = 0, copy = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    audio::LevelMusicData out;
    bool ok = audio::LoadLevelMusic(access, "music/level1", "level.txt", out);
    double s = Seconds(Clock::now() - t0);
    if (!ok) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(out);
    state.SetIterationTime(s);
    load += s;
    copy += CopySeconds(from, to);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input));
  state.counters["input_MB"] = double(input) / 1e6;
  state.counters["load_ms"] = 1e3 * load / double(state.iterations());
  state.counters["x_memcpy_input"] = load / copy;
  drev::bench::g_level_load_vs_memcpy = load / copy;
}
BENCHMARK(BM_LoadLevelMusic)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SoundFontWrite(benchmark::State& state) {
  test::LevelFixtureSize z = LevelSize();
  std::vector<audio::DlsCollection> collections;
  for (int k = 0; k < z.dlsFiles; ++k)
    collections.push_back(test::SineCollection(z.melodicPerDls, z.drumsPerDls, z.samplesPerWave));
  audio::DlsCollection merged;
  audio::MergeDlsCollections(merged, std::move(collections));
  size_t sample_bytes = 0;
  for (const audio::DlsWave& w : merged.waves) sample_bytes += w.samples.size() * 2;
  std::vector<uint8_t> from(sample_bytes, 1), to(sample_bytes);
  double write = 0, copy = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    std::vector<uint8_t> image = audio::SoundFontWriter(merged);
    double s = Seconds(Clock::now() - t0);
    benchmark::DoNotOptimize(image.data());
    state.SetIterationTime(s);
    write += s;
    copy += CopySeconds(from, to);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sample_bytes));
  state.counters["samples_MB"] = double(sample_bytes) / 1e6;
  state.counters["x_memcpy_samples"] = write / copy;
}
BENCHMARK(BM_SoundFontWrite)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
