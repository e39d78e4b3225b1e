// Music playback speed: synthesis and sequencing of a 16-channel arrangement in
// multiples of real time (one core), and the main thread's per-frame update while
// the render thread streams.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "audio/midi_file_writer.h"
#include "audio/music_adapter.h"
#include "audio/music_system.h"
#include "support/audio/music_level_fixture.h"
#include "support/audio/sound_test_env.h"

namespace {

using namespace drev;

// A level whose intensity 1 plays 16 parts on 16 channels in eighth notes, with
// one-second looped waves: what a dense piece of the game's music asks of the synth.
struct DenseLevel {
  DenseLevel() {
    sound = test::MakeLoopbackSoundSystem();
    if (!sound || !music.Init({})) return;
    test::LevelFixtureSize z;
    z.melodicPerDls = 16;
    z.drumsPerDls = 1;
    z.samplesPerWave = 44100;
    z.patternsPerStyle = 4;
    z.partsPerPattern = 16;
    z.notesPerPart = 16;
    z.intensities = 1;
    z.segmentsPerIntensity = 2;
    test::WriteLevelFixture(files, "music/dense", z);
    audio::MusicAdapterState* slot = audio::GetMusicSystemSlot();
    slot->system = &music;
    slot->files = files.Access();
    std::set<int> channels;
    music.SetEventObserver([&channels](const audio::MusicSentEvent& e) {
      if (e.kind == audio::kMusicNoteOn) channels.insert(e.channel);
    });
    ok = audio::MusicLoadLevel("music/dense", "level.txt") == 0 && audio::MusicPlayIntensity(1) == 0;
    music.SetEventObserver(nullptr);
    channelCount = int(channels.size());
  }
  ~DenseLevel() {
    audio::ClearMusicAdapterState();
    music.Shutdown();
  }

  std::unique_ptr<audio::SoundSystem> sound;
  audio::MusicSystem music;
  test::MemoryMusicFiles files;
  bool ok = false;
  int channelCount = 0;
};

void BM_SynthesisAndSequencing16Channels(benchmark::State& state) {
  DenseLevel level;
  if (!level.ok) {
    state.SkipWithError("the dense level did not load");
    return;
  }
  std::vector<int16_t> block(size_t(audio::kMusicBlockFrames) * 2);
  for (auto _ : state) {
    level.music.RenderBlockNow(block.data());
    benchmark::DoNotOptimize(block.data());
  }
  state.counters["channels"] = level.channelCount;
}
BENCHMARK(BM_SynthesisAndSequencing16Channels)->Unit(benchmark::kMillisecond);

// The per-frame update with the most to check: a MIDI image and a one-shot playing
// while the render thread refills the stream that a mixer thread drains.
void BM_MusicFrameUpdate(benchmark::State& state) {
  DenseLevel level;
  if (!level.ok) {
    state.SkipWithError("the dense level did not load");
    return;
  }
  audio::MusicSystem& music = level.music;
  audio::MidiChannelEvents notes;
  notes[0] = {{0, 0x90, 60, 100}, {768 * 400, 0x80, 60, 0}};
  const std::vector<uint8_t> held = audio::MidiFileWriter(notes, 120, 768);
  audio::MusicUnloadLevel();
  music.SetIntensityMidi(1, held.data(), held.size());
  music.Play(1, 1);
  music.PlayOneShotMidi(held.data(), held.size());
  std::atomic<bool> mixing{true};
  std::thread mixer([&] {  // drains the stream at the pace of a sound card
    while (mixing.load()) {
      test::RenderFrames(*level.sound, 1024);
      std::this_thread::sleep_for(std::chrono::microseconds(1024 * 1000000 / 44100));
    }
  });
  for (auto _ : state) music.Update(1.0 / 90.0);
  mixing = false;
  mixer.join();
  if (!music.OneShotPlaying()) state.SkipWithError("the one-shot ended during the run");
}
BENCHMARK(BM_MusicFrameUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
