// Sound benchmarks, each printed against a baseline measured in the same run:
// - decoding per format as a real-time factor (seconds of audio per second), PCM
//   against memcpy of the same bytes, MP3 against plain libmpg123 decoding;
// - a sound cache lookup against a plain hash-map lookup;
// - the per-frame update (front and system) with 32 playing and 200 virtual voices.
#include <AL/al.h>
#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>

#include "timing_reporter.h"
#include "audio/adpcm_decoder.h"
#include "audio/sound_cache.h"
#include "audio/sound_context.h"
#include "audio/sound_front.h"
#include "audio/sound_system.h"
#include "audio/wav_decoder.h"
#include "support/audio/adpcm_encoder.h"
#include "support/audio/mp3_fixture.h"
#include "support/audio/sound_test_env.h"
#include "support/audio/wav_writer.h"

namespace {

using namespace drev;

constexpr uint32_t kRate = 44100;
// The real-time factors divide by decode time with this as the numerator, so a fixture of another
// length would skew them without any error.
constexpr double kSeconds = 10.0;  // length of every decoded fixture

std::vector<int16_t> Music(uint32_t channels) {
  return test::Sine(size_t(kRate * kSeconds), channels, 440, 9000);
}

// The static is built on the first call and reused. Callers fetch it before their timed loop, so
// building the fixture is not part of the figure.
const std::vector<uint8_t>& PcmFile() {
  static const auto file = test::PcmWav(2, kRate, 16, test::Pcm16Bytes(Music(2)));
  return file;
}
const std::vector<uint8_t>& AdpcmFile() {
  static const auto file = [] {
    // The 2048-byte block size given to the encoder must match the one in the format header and in
    // the samples-per-block call below.
    const auto data = test::EncodeImaAdpcm(Music(2), 2, 2048);
    return test::WavWriter().ImaFmt(2, kRate, 2048, uint16_t(audio::ImaAdpcmMaxSamplesPerBlock(2048, 2)))
        .Data(data).Bytes();
  }();
  return file;
}
// Real MPEG audio from lame when it is installed, else silent hand-written frames.
const std::vector<uint8_t>& Mp3Payload() {
  static const auto payload = [] {
    if (auto encoded = test::LameEncode(Music(2), kRate, 2)) return *encoded;
    std::fprintf(stderr, "lame not installed: MP3 figures use silent frames\n");
    // The cast drops a partial last frame: with 1152 samples a frame, 441000 / 1152 = 382.8
    // becomes 382 frames.
    return test::SilentMp3Frames(kRate, 2, uint32_t(kRate * kSeconds / test::kMp3FrameSamples));
  }();
  return payload;
}
const std::vector<uint8_t>& Mp3File() {
  // Wraps the very payload that BM_PlainMpg123 decodes bare, so both sides of the MP3 ratio work
  // on the same stream.
  static const auto file = test::WavWriter().Fmt(0x55, 2, kRate, 0, 1).Data(Mp3Payload()).Bytes();
  return file;
}

void Decode(benchmark::State& state, const std::vector<uint8_t>& file) {
  for (auto _ : state) {
    // A new WavData each pass keeps the output's allocation inside the timing, as BM_MemcpyPcm
    // does with its copy.
    audio::WavData d;
    if (!audio::DecodeWavFile(file.data(), file.size(), d)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(d.data.data());
  }
  // kIsRate divides the total by the elapsed time: 200 passes of 10 s of audio in 0.5 s give a
  // factor of 4000.
  state.counters["rt_factor"] = benchmark::Counter(kSeconds * double(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

void BM_DecodePcm(benchmark::State& state) { Decode(state, PcmFile()); }
void BM_DecodeAdpcm(benchmark::State& state) { Decode(state, AdpcmFile()); }
void BM_DecodeMp3(benchmark::State& state) { Decode(state, Mp3File()); }

void BM_MemcpyPcm(benchmark::State& state) {
  const auto& file = PcmFile();
  for (auto _ : state) {
    // One pass, as the decoder's copy: allocated and filled from the samples at once.
    std::vector<uint8_t> copy(file.begin() + 44, file.end());
    benchmark::DoNotOptimize(copy.data());
  }
  state.counters["rt_factor"] = benchmark::Counter(kSeconds * double(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

// libmpg123 with its defaults, whole payload in one call, output into one buffer.
void BM_PlainMpg123(benchmark::State& state) {
  const auto& mp3 = Mp3Payload();
  // Room for 11 s of 16-bit stereo at 4 bytes a frame, 1,940,400 bytes: one second more than the
  // fixture's length.
  std::vector<uint8_t> out(size_t(kRate * (kSeconds + 1)) * 4);
  for (auto _ : state) {
    // A handle per pass puts its setup and release inside the timing, and leaves no decoder state
    // for the next pass.
    mpg123_handle* h = mpg123_new(nullptr, nullptr);
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_open_feed(h);
    size_t done = 0, total = 0;
    int rc = mpg123_decode(h, mp3.data(), mp3.size(), out.data(), out.size(), &done);
    total += done;
    // The first call hands over the whole payload; these calls pass no input and drain what is
    // buffered, each writing after the bytes already produced. The loop ends when the decoder
    // wants more input, fails, or the buffer is full.
    while (rc != MPG123_NEED_MORE && rc != MPG123_ERR && total < out.size()) {
      rc = mpg123_decode(h, nullptr, 0, out.data() + total, out.size() - total, &done);
      total += done;
    }
    mpg123_delete(h);
    benchmark::DoNotOptimize(total);
  }
  state.counters["rt_factor"] = benchmark::Counter(kSeconds * double(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

std::vector<std::string> CachePaths() {
  std::vector<std::string> paths;
  for (int i = 0; i < 2000; ++i) paths.push_back("SND\\Weapons\\Gun" + std::to_string(i) + ".wav");
  return paths;
}

void BM_CacheFind(benchmark::State& state) {
  // The limit of 2^40 is far above the 2000 entries of 16 data bytes inserted below.
  audio::SoundCache cache(1ull << 40);
  const auto paths = CachePaths();
  for (const auto& p : paths) {
    audio::WavData d;
    d.data.assign(16, 0);
    cache.Insert(p.c_str(), std::move(d));
  }
  size_t i = 0;
  // The index wraps from 1999 back to 0, so lookups walk all the paths in turn.
  // BM_PlainHashMapFind uses the same paths in the same order.
  for (auto _ : state) benchmark::DoNotOptimize(cache.Find(paths[i++ % paths.size()].c_str()));
}

void BM_PlainHashMapFind(benchmark::State& state) {
  std::unordered_map<std::string, std::shared_ptr<int>> map;
  const auto paths = CachePaths();
  for (const auto& p : paths) map[p] = std::make_shared<int>(1);
  size_t i = 0;
  for (auto _ : state) {
    auto it = map.find(paths[i++ % paths.size()]);
    // The iterator can be dereferenced unchecked because every path looked up was inserted above.
    benchmark::DoNotOptimize(it->second);
  }
}

// 32 voices on sources, 200 virtual loops, all tracked by the front.
struct BusyWorld {
  // The member initializer runs before the constructor body, which hands this system to the sound
  // context.
  std::unique_ptr<audio::SoundSystem> system = test::MakeLoopbackSoundSystem();
  BusyWorld() {
    audio::InstallSoundContext(system.get(), nullptr, nullptr);
    audio::ResetSoundFrontForTest();
    audio::SoundCache::Instance().Insert("snd/loop.wav",
                                         audio::WavData(*test::MakeSound(test::Sine(44100, 1, 440, 8000))));
    // The first 32 requests get priority 200 and the other 200 get 10. Positions form a grid 50
    // wide: request 231 lands at (31, 0, 4), well inside the outer radius of 1000.
    for (int i = 0; i < 232; ++i) {
      audio::SoundRequest r;
      r.SetFileName("snd/loop.wav");
      r.flags = audio::kSoundWriteHandle | audio::kSoundLoop | 0x1 | audio::kSoundKeepLevels;
      r.priority = uint8_t(i < 32 ? 200 : 10);
      r.outer_radius = 1000;
      r.inner_radius = 1;
      r.position = {float(i % 50), 0, float(i / 50)};
      audio::PlaySoundRequest(&r);
    }
  }
  // Google Benchmark may call a benchmark function several times to settle its iteration count, so
  // the shared front, context and cache are emptied for the next world. The body runs before the
  // system member is destroyed, so the context is cleared while the system still exists.
  ~BusyWorld() {
    audio::ClearSoundContext();
    audio::ResetSoundFrontForTest();
    audio::SoundCache::Instance().Clear();
  }
};

void BM_FrameUpdate232Voices(benchmark::State& state) {
  BusyWorld world;
  // Any other split of voices would time a different scene under the same name, so the run is
  // skipped instead.
  if (!world.system || world.system->CountBusySources() != 32 || world.system->VoiceCount() != 232) {
    state.SkipWithError("scene not set up");
    return;
  }
  const audio::SoundVector at{1, 2, 3};
  const audio::SoundRotation facing{};
  for (auto _ : state) {
    // The listener stays at one place, so each pass repeats the same frame: the front's listener
    // call first, then the system's update.
    audio::SetListener(1, &at, &facing);
    world.system->Update();
  }
}

// The raw OpenAL work one update cannot avoid: one state query per source, plus a
// walk of a 232-entry hash map.
void BM_RawSourceQueries(benchmark::State& state) {
  BusyWorld world;
  // These 32 sources are separate from the world's voices and are never played; only the cost of
  // asking for their state counts.
  std::vector<ALuint> sources(32);
  alGenSources(32, sources.data());
  std::unordered_map<uint32_t, float> table;
  for (uint32_t i = 0; i < 232; ++i) table[i + 1] = float(i);
  for (auto _ : state) {
    ALint sum = 0;
    for (ALuint s : sources) {
      ALint st = 0;
      alGetSourcei(s, AL_SOURCE_STATE, &st);
      sum += st;
    }
    float acc = 0;
    for (const auto& [k, v] : table) acc += v;
    // Both sums are handed over so that the compiler cannot drop the map walk or the use of the
    // queried states.
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(acc);
  }
  alDeleteSources(32, sources.data());
}

// main looks results up by these function names as strings. After a rename here alone, Has fails
// and the matching line vanishes without an error.
BENCHMARK(BM_DecodePcm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyPcm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeAdpcm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeMp3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainMpg123)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CacheFind);
BENCHMARK(BM_PlainHashMapFind);
BENCHMARK(BM_FrameUpdate232Voices)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawSourceQueries)->Unit(benchmark::kMicrosecond);

// Prints time of a over time of b, so lower is better for a: 30 us against 20 us gives 1.50.
// Nothing is printed unless both ran.
void PrintRatio(const drev::bench::TimingReporter& r, const char* what, const char* a, const char* b) {
  if (!r.Has(a) || !r.Has(b)) return;
  std::printf("%-44s %12.2f us vs %12.2f us  ratio %.2f\n", what, r.Nanoseconds(a) / 1e3,
              r.Nanoseconds(b) / 1e3, r.Nanoseconds(a) / r.Nanoseconds(b));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  drev::bench::TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  for (const char* name : {"BM_DecodePcm", "BM_DecodeAdpcm", "BM_DecodeMp3", "BM_PlainMpg123"}) {
    if (reporter.Has(name)) {
      // Length of the fixture over the time of one pass: 5 ms for 10 s of audio is 2000 x.
      std::printf("%-44s real-time factor %10.0f x\n", name, kSeconds / reporter.Seconds(name));
    }
  }
  PrintRatio(reporter, "PCM decode vs memcpy of the samples", "BM_DecodePcm", "BM_MemcpyPcm");
  PrintRatio(reporter, "MP3 decode vs plain libmpg123", "BM_DecodeMp3", "BM_PlainMpg123");
  PrintRatio(reporter, "cache lookup vs plain hash-map lookup", "BM_CacheFind", "BM_PlainHashMapFind");
  PrintRatio(reporter, "frame update (232 voices) vs raw queries", "BM_FrameUpdate232Voices",
             "BM_RawSourceQueries");
  benchmark::Shutdown();
  return 0;
}
