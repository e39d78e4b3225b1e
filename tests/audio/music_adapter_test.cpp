// The music adapter that game code calls: level installation from a fixture
// level's music folder, damaged control files, motifs and secondary segments,
// unload and reload, and the calls without a music system.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/base/log.h"
#include "audio/music_adapter.h"
#include "audio/music_system.h"
#include "support/audio/dls_writer.h"
#include "support/audio/music_level_fixture.h"
#include "support/audio/music_stream_env.h"
#include "support/audio/sound_test_env.h"

namespace drev::audio {
namespace {

const char* kDir = "music/level1";

// Connects the adapter's global slot to a music system and in-memory files that belong to the
// fixture. The adapter functions take no system argument and work through this slot, so it has to
// be filled before a test calls them and cleared before the fixture's members go away.
class MusicAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(env_.ok());
    test::LevelFixtureSize size;
    size.samplesPerWave = 2205;
    test::WriteLevelFixture(files_, kDir, size);
    MusicAdapterState* slot = GetMusicSystemSlot();
    slot->system = &env_.music();
    // Every path the adapter asks for, as it asked.
    MusicFileAccess inner = files_.Access();
    slot->files.listFiles = inner.listFiles;
    slot->files.readFile = [this, inner](const std::string& path) {
      asked_.push_back(path);
      return inner.readFile(path);
    };
  }
  // Runs before the members are destroyed, so the global slot does not keep a pointer to a dead
  // system or a callback into a dead fixture.
  void TearDown() override { ClearMusicAdapterState(); }

  // An exact comparison: a doubled separator or another letter case counts as a different path.
  bool Asked(const std::string& path) const { return std::find(asked_.begin(), asked_.end(), path) != asked_.end(); }
  // RMS level of channel 0 over newly mixed frames. The tests compare it with 200 to tell music
  // from silence.
  double Loudness(int frames) { return test::ChannelRms(env_.Mix(frames), 0); }

  test::MusicStreamEnv env_;
  test::MemoryMusicFiles files_;
  std::vector<std::string> asked_;
};

// Calls that need a system return 1, while unloading and stopping secondaries return 0 because
// there is nothing left to do.
TEST(MusicAdapterAlone, WithoutASystemCallsFailAndVolumesConvert) {
  // The slot is global, so state from an earlier test in the same process has to go first.
  ClearMusicAdapterState();
  EXPECT_EQ(MusicLoadLevel(kDir, "level.txt"), 1);
  EXPECT_EQ(MusicPlayIntensity(1), 1);
  EXPECT_EQ(MusicChangeIntensity(2, MusicBoundary::Beat), 1);
  EXPECT_EQ(MusicStop(MusicBoundary::Default), 1);
  EXPECT_EQ(MusicPlayMotif("style", "motif"), 1);
  EXPECT_EQ(MusicPlaySecondary("a.sgt", MusicBoundary::Default), 1);
  EXPECT_EQ(MusicUnloadLevel(), 0);
  EXPECT_EQ(MusicStopSecondaries("a", MusicBoundary::Default), 0);
  EXPECT_EQ(MusicDefaultVolume(), 100);
  struct Case {
    int32_t volume;
    float gain;
  };
  // The gain is (volume + 5000) / 10000, held to 0 through 1: 2500 gives 0.75, and -9000 gives 0
  // instead of a negative gain.
  for (const Case& c : {Case{-5000, 0.0f}, Case{0, 0.5f}, Case{5000, 1.0f}, Case{-9000, 0.0f}, Case{7000, 1.0f},
                        Case{2500, 0.75f}})
    EXPECT_FLOAT_EQ(MusicVolumeToGain(c.volume), c.gain) << c.volume;
}

TEST_F(MusicAdapterTest, InstallsAFixtureLevelWithoutStartingIt) {
  MusicSystem& music = env_.music();
  ASSERT_EQ(MusicLoadLevel("music\\level1", "level.txt"), 0);
  bool logged = false;
  // Looks through several lines because the load message need not be the newest. The comparison
  // covers the whole text, so other fixture counts or another wording need a change here.
  for (const std::string& line : LogRing::Instance().NewestLines(10))
    logged |= line == "Level music loaded: music/level1 (3 audible intensities, initial 1)";
  EXPECT_TRUE(logged) << "the directory is logged with forward slashes";
  // An intensity is installed in two forms, a MIDI image and an event track; both have to be
  // there.
  for (int32_t i : {1, 2, 3}) {
    EXPECT_TRUE(music.HasIntensityMidi(i)) << i;
    EXPECT_TRUE(music.HasIntensityTrack(i)) << i;
  }
  // The segments that transitions use are stored by name, not by intensity number.
  for (const char* bridge : {"t2", "t3"}) {
    EXPECT_TRUE(music.HasNamedMidi(bridge)) << bridge;
    EXPECT_TRUE(music.HasNamedTrack(bridge)) << bridge;
  }
  EXPECT_TRUE(music.HasSongPlan());
  // FluidSynth reports a failed SoundFont load as a negative id.
  EXPECT_GE(music.SoundFontId(), 0);
  EXPECT_FALSE(music.IsPlaying()) << "the caller starts the music";

  ASSERT_EQ(MusicPlayIntensity(1), 0);
  EXPECT_TRUE(music.IsPlaying());
  EXPECT_GT(Loudness(16384), 200);
  EXPECT_EQ(MusicChangeIntensity(3, MusicBoundary::Immediate), 0);
  // An immediate change shows in the current intensity as soon as the call returns, without mixing
  // a block first.
  EXPECT_EQ(music.CurrentIntensity(), 3);
  EXPECT_EQ(MusicStop(MusicBoundary::Measure), 0);
  EXPECT_FALSE(music.IsPlaying()) << "stopping does not wait for a boundary";
}

// The game goes on without level music when its files are damaged: the load is
// refused, nothing plays, and the next good level loads and plays.
TEST_F(MusicAdapterTest, DamagedControlFileLeavesMusicOffAndTheSystemUsable) {
  struct Case {
    const char* label;
    std::string control;
  };
  // The binary case passes its length of 16 because it contains zero bytes, the first of them at
  // the start; as a plain C string it would be empty and repeat the first case.
  const Case cases[] = {
      {"empty", ""},
      {"binary", std::string("\x00\xFF\x13INTENSITY\x00\x01 9", 16)},
      {"comments only", "; INTENSITY 1 0 0 i1s0\n# nothing here\n"},
      {"missing segments", "INTENSITY 1 0 0 nosuch, gone\n"},
      {"numbers out of range", "INTENSITY 99999999999 -7 40 i1s0\nINITIALINTENSITY -3\n"},
  };
  MusicSystem& music = env_.music();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    files_.AddText("music/broken/level.txt", c.control);
    files_.Add("music/broken/bank.dls", test::BuildDlsFile(test::SineCollection(1, 0, 400)));
    EXPECT_EQ(MusicLoadLevel("music/broken", "level.txt"), 1);
    EXPECT_FALSE(music.IsPlaying());
    // Not playing and not running are different states: a refused load must leave the system
    // itself up.
    EXPECT_TRUE(music.IsRunning());
  }
  ASSERT_EQ(MusicLoadLevel(kDir, "level.txt"), 0);
  ASSERT_EQ(MusicPlayIntensity(1), 0);
  EXPECT_GT(Loudness(16384), 200);
}

TEST_F(MusicAdapterTest, MotifsAndSecondarySegmentsPlayAsOneShots) {
  MusicSystem& music = env_.music();
  EXPECT_EQ(MusicPlayMotif(nullptr, "Pattern0"), 1) << "no level loaded yet";
  EXPECT_EQ(MusicPlaySecondary("i1s0.sgt", MusicBoundary::Default), 1);
  ASSERT_EQ(MusicLoadLevel("music/level1/", "level.txt"), 0);

  // The style name does not take part in the search: an unknown name and null both find the motif
  // by its pattern name.
  EXPECT_EQ(MusicPlayMotif("any style", "Pattern0"), 0);
  EXPECT_TRUE(music.OneShotPlaying());
  EXPECT_EQ(MusicPlayMotif(nullptr, "NoSuchMotif"), 1);
  EXPECT_EQ(MusicPlayMotif(nullptr, nullptr), 1);
  EXPECT_TRUE(music.OneShotPlaying()) << "a motif that renders nothing leaves the playing one alone";
  // A null name stops the playing one-shot whatever it is called.
  EXPECT_EQ(MusicStopSecondaries(nullptr, MusicBoundary::Default), 0);
  EXPECT_FALSE(music.OneShotPlaying());

  EXPECT_EQ(MusicPlaySecondary("i1s0.sgt", MusicBoundary::Beat), 0);
  EXPECT_TRUE(Asked("music/level1/i1s0.sgt")) << "one separator after a directory that ends in one";
  EXPECT_TRUE(music.OneShotPlaying());
  // The flag separates two kinds of refusal. Names that lead out of the level directory, and the
  // empty name, are turned down before a file is requested; a missing file or one that is no
  // segment can be refused only after the read.
  struct Refused {
    const char* name;
    bool read;
  };
  for (const Refused& r : {Refused{"../level2/i1s0.sgt", false}, Refused{"/i1s0.sgt", false},
                           Refused{"C:i1s0.sgt", false}, Refused{"", false}, Refused{"missing.sgt", true},
                           Refused{"level.txt", true}}) {
    // Cleared for each name, so the check below sees the requests of this call alone.
    asked_.clear();
    EXPECT_EQ(MusicPlaySecondary(r.name, MusicBoundary::Default), 1) << r.name;
    EXPECT_EQ(!asked_.empty(), r.read) << r.name;
  }

  // The adapter keeps the last level's style: motifs outlive its unload.
  EXPECT_EQ(MusicUnloadLevel(), 0);
  // Unloading also ends a one-shot that is still sounding.
  EXPECT_FALSE(music.OneShotPlaying());
  EXPECT_EQ(MusicPlayMotif(nullptr, "Pattern1"), 0);
}

TEST_F(MusicAdapterTest, UnloadAndReload) {
  MusicSystem& music = env_.music();
  ASSERT_EQ(MusicLoadLevel(kDir, "level.txt"), 0);
  ASSERT_EQ(MusicPlayIntensity(2), 0);
  EXPECT_EQ(MusicUnloadLevel(), 0);
  EXPECT_FALSE(music.IsPlaying());
  // Unloading has to drop the rendered music and the plan, not just stop playback, or the next
  // level could play pieces of this one.
  EXPECT_FALSE(music.HasIntensityMidi(2));
  EXPECT_FALSE(music.HasSongPlan());
  // Unlike the case without a system, this counts as success.
  EXPECT_EQ(MusicPlayIntensity(2), 0);  // nothing loaded: plays nothing, harms nothing
  MusicStop(MusicBoundary::Default);

  // Loads the same directory again, which shows that unloading leaves nothing behind that blocks a
  // second load.
  ASSERT_EQ(MusicLoadLevel(kDir, "level.txt"), 0);
  EXPECT_TRUE(music.HasIntensityMidi(2));
  ASSERT_EQ(MusicPlayIntensity(2), 0);
  EXPECT_GT(Loudness(16384), 200);
}

}  // namespace
}  // namespace drev::audio
