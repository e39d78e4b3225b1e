// The music system on OpenAL's loopback device: start-up and its failures, the
// content stores, sound fonts from memory, volume, the stream when Play comes while
// playing, the menu theme after a level, and one-shots over the music.
#include <AL/al.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/base/log.h"
#include "audio/fluid_test_synth.h"
#include "audio/midi_file_writer.h"
#include "audio/music_adapter.h"
#include "audio/music_system.h"
#include "audio/soundfont_writer.h"
#include "audio/theme_music_loader.h"
#include "support/audio/dls_writer.h"
#include "support/audio/music_level_fixture.h"
#include "support/audio/music_stream_env.h"
#include "support/audio/sound_test_env.h"
#include "support/audio/style_writer.h"
#include "support/temp_dir.h"

namespace drev::audio {
namespace {

// 8 × 4096 = 32768 frames, the stretch rendered ahead when Play fills the queue. Audio in it keeps
// the synthesiser gain it was rendered with, so the volume test measures beyond it.
constexpr uint64_t kQueued = 8 * 4096;

// Matches a substring in the newest 20 log lines, so call it straight after the step under test:
// later lines would push the text out of the range searched.
bool Logged(const std::string& text) {
  for (const std::string& line : LogRing::Instance().NewestLines(20))
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// The pitch checks rely on this font sounding key 69 near 441 Hz and key 81, an octave up, near
// 882 Hz.
std::vector<uint8_t> SineFont() { return SoundFontWriter(test::SineCollection(4, 1, 4410)); }

// One held note per channel for the given beats at 120 bpm.
std::vector<uint8_t> HeldNotes(std::vector<std::pair<uint8_t, uint8_t>> channelKeys, int beats = 40) {
  // There is one event list per channel, so a second key given for the same channel would replace
  // the first. With 768 ticks to a beat, {9, 36} over 2 beats becomes 0x99 at tick 0 and 0x89 at
  // tick 1536; at 120 bpm the default 40 beats last 20 seconds.
  MidiChannelEvents events;
  for (auto [channel, key] : channelKeys)
    events[channel] = {{0, uint8_t(0x90 | channel), key, 100}, {768 * beats, uint8_t(0x80 | channel), key, 0}};
  return MidiFileWriter(events, 120, 768);
}

// Picks the even samples of an interleaved buffer and scales them to the range -1 to just under 1.
// A range running past the end of the buffer is cut short rather than read beyond it.
std::vector<float> Left(const std::vector<int16_t>& stereo, size_t from, size_t to) {
  std::vector<float> left;
  for (size_t f = from; f < to && 2 * f < stereo.size(); ++f) left.push_back(stereo[2 * f] / 32768.0f);
  return left;
}

// Counts zero crossings, so the range should hold one steady tone. Callers start some hundred
// frames in where a note has just begun, to leave its onset out.
double Pitch(const std::vector<int16_t>& stereo, size_t from, size_t to) {
  return test::ZeroCrossingHz(Left(stereo, from, to), 44100);
}

// Fails one start-up step per case and checks that the failure is logged, that nothing runs
// afterwards, and that Play and Shutdown can still be called on the system that did not start.
TEST(MusicSystemStart, InitReportsWhatFailedAndLeavesNothingRunning) {
  struct Case {
    const char* label;
    bool soundDevice;
    bool synthFails;
    const char* logged;
  };
  // Each case breaks a single thing: the synthesiser fails with a device present, then the device
  // is absent while the synthesiser is left at its default. The logged text therefore identifies
  // which step gave up.
  const Case cases[] = {
      {"synthesiser cannot be made", true, true, "MusicSystem: cannot create the FluidSynth synthesiser"},
      {"no sound device", false, false, "MusicSystem: no OpenAL source for the music stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The sound system is not handed to MusicSystem. Its mere existence decides whether Init can
    // get an OpenAL source, so it has to stay alive for the whole case.
    std::unique_ptr<SoundSystem> sound = c.soundDevice ? test::MakeLoopbackSoundSystem() : nullptr;
    MusicConfig config;
    // Returning null from the factory imitates FluidSynth failing to build a synthesiser, without
    // needing settings that it would reject.
    if (c.synthFails) config.createSynth = [](fluid_settings_t*) -> fluid_synth_t* { return nullptr; };
    MusicSystem music;
    EXPECT_FALSE(music.Init(config));
    EXPECT_FALSE(music.IsRunning());
    EXPECT_TRUE(Logged(c.logged));
    music.Play(1, 1);  // nothing to play on: no effect
    EXPECT_FALSE(music.IsPlaying());
    music.Shutdown();
  }
}

TEST(MusicSystemStart, InitOnceShutdownTwiceAndStartAgain) {
  // Declared before the music system so that it is destroyed after it: the test ends with music
  // still running, and the loopback device has to exist until that has gone.
  auto sound = test::MakeLoopbackSoundSystem();
  ASSERT_NE(sound, nullptr);
  MusicSystem music;
  music.Shutdown();  // before Init: nothing
  ASSERT_TRUE(music.Init({}));
  // Kept to tell a second Init that changes nothing from one that quietly builds a new stream,
  // since both would return true.
  const uint32_t source = music.StreamSource();
  EXPECT_TRUE(music.Init({})) << "a second Init keeps what runs";
  EXPECT_EQ(music.StreamSource(), source);
  music.Shutdown();
  music.Shutdown();
  EXPECT_FALSE(music.IsRunning());
  ASSERT_TRUE(music.Init({}));
  EXPECT_TRUE(music.IsRunning());
}

TEST(MusicSystemContent, SlotAndNamedContentRules) {
  test::MusicStreamEnv env;
  ASSERT_TRUE(env.ok());
  MusicSystem& music = env.music();
  // Just the four letters of a MIDI header, not a playable file. The store accepts them all the
  // same, so a true result from SetIntensityMidi says nothing about whether the image can be
  // played.
  const uint8_t image[] = {'M', 'T', 'h', 'd'};
  // The values just outside the slot range: 31 is the last index that can be valid.
  for (int32_t bad : {-1, 32}) EXPECT_FALSE(music.SetIntensityMidi(bad, image, sizeof image)) << bad;
  EXPECT_FALSE(music.SetIntensityMidi(3, image, 0));
  EXPECT_FALSE(music.SetIntensityMidi(3, nullptr, 4));
  EXPECT_FALSE(music.HasIntensityMidi(3));
  EXPECT_TRUE(music.SetIntensityMidi(3, image, sizeof image));
  EXPECT_TRUE(music.HasIntensityMidi(3));

  MusicTrack track;
  track.events = {{0, 0, kMusicNoteOn, 60, 100}};
  // An empty track is not stored and slot 32 does not exist. These setters are called without a
  // result to check, so the refusal of the empty track shows through HasIntensityTrack. The later
  // call with a filled track proves slot 4 itself is usable.
  music.SetIntensityTrack(4, MusicTrack{});
  music.SetIntensityTrack(32, track);
  EXPECT_FALSE(music.HasIntensityTrack(4));
  music.SetIntensityTrack(4, track);
  EXPECT_TRUE(music.HasIntensityTrack(4));

  // A null name must be ignored without a crash; there is no name to look up afterwards, so
  // getting past this call is the check.
  music.AddNamedTrack(nullptr, track);
  music.AddNamedTrack("empty", MusicTrack{});
  music.AddNamedTrack("bridge", track);
  // Uses the same name as the track on purpose: named tracks and named images are separate stores,
  // and UnloadLevel below empties the first while leaving the second.
  music.AddNamedMidi("bridge", image, sizeof image);
  EXPECT_FALSE(music.HasNamedTrack("empty"));
  EXPECT_TRUE(music.HasNamedTrack("bridge"));
  music.SetSongPlan(std::make_shared<SongPlan>());
  EXPECT_TRUE(music.HasSongPlan());

  music.UnloadLevel();
  EXPECT_FALSE(music.HasIntensityMidi(3));
  EXPECT_FALSE(music.HasIntensityTrack(4));
  EXPECT_FALSE(music.HasNamedTrack("bridge"));
  EXPECT_FALSE(music.HasSongPlan());
  EXPECT_TRUE(music.HasNamedMidi("bridge")) << "named images stay until the next level replaces them";
}

// Sound fonts reach FluidSynth from memory: nothing is written where another
// process could read or replace it.
TEST(MusicSystemFonts, LoadFromMemoryWithNothingWrittenToTheTempFolder) {
  test::TempDir temp;
  const char* old = std::getenv("TMPDIR");
  // Copied before setenv, because changing the environment may invalidate the pointer getenv
  // returned. The pointer itself is later used just to tell a variable that was unset from one
  // that was empty.
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", temp.path().c_str(), 1);
  {
    // The inner scope shuts the music system down before the folder is examined, so a file written
    // during loading or left behind by shutdown would be found.
    test::MusicStreamEnv env;
    ASSERT_TRUE(env.ok());
    MusicSystem& music = env.music();
    const std::vector<uint8_t> sf2 = SineFont();
    const std::vector<uint8_t> dls = test::BuildDlsFile(test::SineCollection(2, 1, 400));
    const std::vector<uint8_t> damaged(dls.begin(), dls.begin() + ptrdiff_t(dls.size() / 2));  // sizes run past the end
    const std::vector<uint8_t> noise(5000, 0x5A);

    ASSERT_TRUE(music.LoadSoundFont(sf2.data(), sf2.size()));
    const int first = music.SoundFontId();
    EXPECT_GE(first, 0);
    ASSERT_TRUE(music.LoadSoundFont(dls.data(), dls.size())) << "DLS is converted on the way in";
    EXPECT_GE(music.SoundFontId(), 0);
    EXPECT_NE(music.SoundFontId(), first);
    const int second = music.SoundFontId();
    // The two bad inputs fail at different stages. The truncated DLS fails in conversion, before
    // the loaded font is touched, so the id stays. The noise gets as far as replacing the font, by
    // which time the old one is gone, and the id becomes -1.
    EXPECT_FALSE(music.LoadSoundFont(damaged.data(), damaged.size()));
    EXPECT_EQ(music.SoundFontId(), second) << "a collection that does not convert changes nothing";
    EXPECT_FALSE(music.LoadSoundFont(noise.data(), noise.size()));
    EXPECT_EQ(music.SoundFontId(), -1) << "the old font was given up for the new one";
    EXPECT_FALSE(music.LoadSoundFont(sf2.data(), 0));
  }
  if (old)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  // Needs the folder to start out empty and TMPDIR to have pointed at it throughout the loads
  // above.
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

TEST(MusicSystemVolume, ClampedAndAppliedToSynthesiserAndStream) {
  test::MusicStreamEnv env;
  ASSERT_TRUE(env.ok());
  MusicSystem& music = env.music();
  const std::vector<uint8_t> font = SineFont();
  ASSERT_TRUE(music.LoadSoundFont(font.data(), font.size()));
  const std::vector<uint8_t> held = HeldNotes({{0, 69}});
  ASSERT_TRUE(music.SetIntensityMidi(1, held.data(), held.size()));

  struct Case {
    float set, applied;
  };
  // Covers both ends of the clamp, a value inside it, and NaN, which compares false with
  // everything and so would slip through a plain range comparison; it has to come out as silence.
  for (const Case& c : {Case{1.5f, 1.0f}, Case{-0.2f, 0.0f}, Case{NAN, 0.0f}, Case{0.3f, 0.3f}}) {
    music.SetVolume(c.set);
    music.Play(1, 1);  // applies a pending volume
    EXPECT_FLOAT_EQ(music.AppliedVolume(), c.applied) << c.set;
    music.Stop(1);
  }

  music.SetVolume(1.0f);
  music.Play(1, 1);
  // The reference level at full volume. The minimum of 1000 guards the ratio below: dividing by
  // near silence would make it meaningless.
  const double loud = test::ChannelRms(env.Mix(16384), 0, 4096);
  ASSERT_GT(loud, 1000);
  music.SetVolume(0.25f);
  // The render thread applies it on its next pass while playing (the deadline only bounds a
  // hang: a loaded machine may keep the thread waiting).
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       music.AppliedVolume() != 0.25f && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ALfloat gain = 0;
  // Read after the wait above, since the render thread applies the change and the source may still
  // have the old gain until then.
  alGetSourcef(music.StreamSource(), AL_GAIN, &gain);
  EXPECT_FLOAT_EQ(gain, 0.25f);
  // Blocks rendered before the change still carry the old synthesiser gain; after
  // them the volume counts twice (synthesiser and stream).
  const std::vector<int16_t> after = env.Mix(int(kQueued) + 16384);
  // Skips the 32768 queued frames and one more block of 4096, which leaves 12288 of the 49152
  // mixed frames to measure, all at the new volume.
  const double quiet = test::ChannelRms(after, 0, kQueued + 4096);
  // 0.25 × 0.25 = 0.0625. The tolerance of 0.02 is tight enough to fail if the volume reached just
  // the synthesiser or just the stream, which would give 0.25.
  EXPECT_NEAR(quiet / loud, 0.0625, 0.02);
}

// Play while playing another intensity drops the queued blocks instead of writing
// over buffers that are still queued, and the new music is heard at once.
TEST(MusicSystemPlay, PlayWhilePlayingSwitchesAtOnceWithTheStreamIntact) {
  test::MusicStreamEnv env;
  ASSERT_TRUE(env.ok());
  MusicSystem& music = env.music();
  const std::vector<uint8_t> font = SineFont();
  ASSERT_TRUE(music.LoadSoundFont(font.data(), font.size()));
  const std::vector<uint8_t> low = HeldNotes({{0, 69}}), high = HeldNotes({{0, 81}});
  ASSERT_TRUE(music.SetIntensityMidi(1, low.data(), low.size()));
  ASSERT_TRUE(music.SetIntensityMidi(2, high.data(), high.size()));
  ALint queued = 0;

  music.Play(1, 1);
  EXPECT_NEAR(Pitch(env.Mix(8192), 1000, 8192), 441.0, 6.0);
  // Clears any earlier OpenAL error, so that the check after Play reports what Play itself caused.
  alGetError();
  music.Play(2, 1);
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
  alGetSourcei(music.StreamSource(), AL_BUFFERS_QUEUED, &queued);
  // Play has refilled the whole queue by the time it returns; a smaller number would mean buffers
  // were lost while the old blocks were dropped.
  EXPECT_EQ(queued, MusicSystem::kBufferCount);
  EXPECT_EQ(music.CurrentIntensity(), 2);
  EXPECT_NEAR(Pitch(env.Mix(8192), 1000, 8192), 882.0, 12.0);

  // The frame count is compared for equality across the next Play, so the stream has to be at rest
  // first or ordinary refilling would change it.
  env.Settle();
  const uint64_t rendered = music.RenderedFrames();
  music.Play(2, 1);  // already heard: the stream goes on untouched
  EXPECT_EQ(music.RenderedFrames(), rendered);
  // Measured from frame 0, unlike the checks after a fresh start: the note is already sounding,
  // and a restart here would put an onset into the range.
  EXPECT_NEAR(Pitch(env.Mix(8192), 0, 8192), 882.0, 12.0);

  music.Stop(1);  // stopped at a chosen intensity, Play starts it again
  // While stopped, this makes 2 the current intensity without starting it. The following Play must
  // then not mistake "already current" for "already heard" and do nothing.
  music.SetIntensity(2, 1, MusicBoundary::Default);
  music.Play(2, 1);
  EXPECT_NEAR(Pitch(env.Mix(8192), 1000, 8192), 882.0, 12.0);
}

// The menu theme lives in slot 1; a level's music replaces it, and once that level
// is unloaded the menus' Play brings the theme back.
TEST(MusicSystemTheme, PlaysOnTheBeatAndComesBackAfterALevel) {
  test::MusicStreamEnv env;
  ASSERT_TRUE(env.ok());
  MusicSystem& music = env.music();
  test::MemoryMusicFiles files;
  files.Add("MUSIC/ZERAREVOD/theme.dls", test::BuildDlsFile(test::SineCollection(4, 1, 4410)));
  files.Add("MUSIC/ZERAREVOD/theme.sty", test::BuildStyleFile(test::SteadyStyle()));
  MusicDirectoryData theme;
  ASSERT_TRUE(LoadThemeMusic(files.Access(), kThemeMusicDirectory, kThemeMusicIntensity, theme));
  ASSERT_TRUE(music.LoadTheme(theme.soundFont, theme.midi));
  const int themeFont = music.SoundFontId();

  music.Play(1, 1);
  // Exactly one measure, which should hold four onsets at frames 0, 11025, 22050 and 33075, each
  // allowed to be 256 frames off.
  const std::vector<int16_t> first = env.Mix(int(test::kSteadyMeasureFrames));
  EXPECT_GT(test::ChannelRms(first, 0), 500);
  // The theme's first measure: a note on each beat (the first three short).
  const std::vector<size_t> onsets = test::Onsets(first);
  ASSERT_GE(onsets.size(), 4u);
  for (size_t beat = 0; beat < 4; ++beat)
    EXPECT_NEAR(double(onsets[beat]), double(beat * test::kSteadyBeatFrames), 256.0) << "beat " << beat;
  // Frames 500 to 5000 lie within the first beat, so the value is the pitch of the theme's first
  // note. It is kept to recognise the theme when it returns.
  const double themePitch = Pitch(first, 500, 5000);
  music.Stop(1);

  MusicAdapterState* slot = GetMusicSystemSlot();
  slot->system = &music;
  slot->files = files.Access();
  test::WriteSteadyLevel(files, "music/level", "INTENSITY 1 -1 0 i5\n");
  ASSERT_EQ(MusicLoadLevel("music/level", "level.txt"), 0);
  EXPECT_NE(music.SoundFontId(), themeFont);
  // The frame counter runs on across stops and level loads, so the level's first note is expected
  // at this count and not at 0.
  const uint64_t levelStart = music.RenderedFrames();
  ASSERT_EQ(MusicPlayIntensity(1), 0);
  EXPECT_EQ(test::FirstEvent(env.Events(), kMusicNoteOn, test::SteadyKey(5)), int64_t(levelStart))
      << "inside a level, slot 1 is the level's";
  MusicStop(MusicBoundary::Default);
  MusicUnloadLevel();
  // Slot 1 is empty at this point. Whatever sounds after the next MusicPlayIntensity must
  // therefore come from that call putting the theme's image and sound font back.
  EXPECT_FALSE(music.HasIntensityMidi(1));

  ASSERT_EQ(MusicPlayIntensity(1), 0);  // the menus again
  EXPECT_TRUE(music.HasIntensityMidi(1));
  EXPECT_GE(music.SoundFontId(), 0);
  const std::vector<int16_t> again = env.Mix(8192);
  EXPECT_GT(test::ChannelRms(again, 0), 500);
  EXPECT_NEAR(Pitch(again, 500, 5000), themePitch, 15.0);
  // The adapter's slot outlives the test and points at the local music system and files, so it is
  // emptied before they are destroyed.
  ClearMusicAdapterState();
}

TEST(MusicSystemOneShots, PlayOverTheMusicOnTheirOwnChannelsAndEndCleanly) {
  test::MusicStreamEnv env;
  ASSERT_TRUE(env.ok());
  MusicSystem& music = env.music();
  test::MemoryMusicFiles files;
  test::WriteSteadyLevel(files, "music/level", "INTENSITY 1 -1 0 i1\n");
  MusicAdapterState* slot = GetMusicSystemSlot();
  slot->system = &music;
  slot->files = files.Access();
  ASSERT_EQ(MusicLoadLevel("music/level", "level.txt"), 0);
  MusicPlayIntensity(1);

  // A motif with a melodic note and a drum; then a second one replaces it while
  // the first still sounds.
  const std::vector<uint8_t> motif = HeldNotes({{0, 90}, {9, 36}}, 2);
  const std::vector<uint8_t> shorter = HeldNotes({{0, 92}}, 1);
  const uint64_t start = music.RenderedFrames();
  music.PlayOneShotMidi(motif.data(), motif.size());
  EXPECT_TRUE(music.OneShotPlaying());
  env.RenderUntil(start + 3 * 4096);
  const uint64_t replaced = music.RenderedFrames();
  music.PlayOneShotMidi(shorter.data(), shorter.size());
  // 8 × 11025 = 88200 frames, four times the length of the one-beat replacement, so it has
  // certainly played through before the loop below asks for its release.
  env.RenderUntil(replaced + 8 * test::kSteadyBeatFrames);
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       music.OneShotPlaying() && std::chrono::steady_clock::now() < until;) {
    music.Update(0.016);  // never waits for the render thread: try again
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(music.OneShotPlaying()) << "a played-through one-shot is released by Update";
  ClearMusicAdapterState();

  const auto events = env.Events();
  // Gives the channel of the first note-on with this key, or -1 if it never started. The keys
  // looked up are chosen to differ from one another, so each identifies its own one-shot note.
  auto on = [&](uint8_t key) {
    for (const MusicSentEvent& e : events)
      if (e.kind == kMusicNoteOn && e.data1 == key) return int(e.channel);
    return -1;
  };
  EXPECT_EQ(on(90), 48) << "one-shots play on the last 16 channels";
  EXPECT_EQ(on(36), 57) << "with their drums on the tenth of them";
  EXPECT_EQ(on(92), 48);
  const int64_t ended = test::FirstEvent(events, kMusicNoteOff, 90, start);
  EXPECT_GE(ended, int64_t(replaced));
  EXPECT_LT(ended, int64_t(start + 2 * 22050)) << "ended when replaced, before it was due";
  EXPECT_TRUE(test::KeysStarted(events, replaced, music.RenderedFrames()).count(test::SteadyKey(1)))
      << "the intensity music goes on";
  // Looks at what is still sounding after the last event. Notes below channel 48 belong to the
  // intensity music and may still be held; a note on 48 or above would have lost its note-off.
  for (const auto& [channel, key] : test::SoundingNotes(events, UINT64_MAX))
    EXPECT_LT(channel, 48) << "one-shot note " << int(key) << " left hanging";
}

// FluidSynth's player indexes a 16-entry table of its own with the channel of the
// event it has just handed out; an event left on channel 48 or above writes past it.
TEST(MusicSystemOneShots, EventsGoOutOnTheOneShotChannelsAndComeBackUnchanged) {
  fluid_settings_t* settings = new_fluid_settings();
  // Channel 15 shifted by 48 gives 63, so the synthesiser needs at least 64 channels for the
  // pitch-bend case to reach a real one.
  fluid_settings_setint(settings, "synth.midi-channels", kMusicSynthChannels);
  fluid_synth_t* synth = new_fluid_synth(settings);
  ASSERT_NE(synth, nullptr);
  struct Case {
    const char* what;
    int type, channel, data1, data2;
  };
  // The bend value 0x2345 is 9029, within the 14-bit range and away from the centre of 8192. Both
  // its bytes are in use, so a value cut to 8 bits or never applied would show.
  const Case cases[] = {
      {"a note on the drum channel", 0x90, 9, 36, 100},
      {"a controller", 0xB0, 2, 7, 33},
      {"a pitch bend", 0xE0, 15, 0x2345, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fluid_midi_event_t* event = new_fluid_midi_event();
    fluid_midi_event_set_type(event, c.type);
    fluid_midi_event_set_channel(event, c.channel);
    if (c.type == 0xE0) {
      fluid_midi_event_set_pitch(event, c.data1);
    } else {
      // FluidSynth keeps a controller's number and value in the same two fields as a note's key
      // and velocity, so these setters serve both: controller 7 with value 33 goes in as key 7,
      // velocity 33.
      fluid_midi_event_set_key(event, c.data1);
      fluid_midi_event_set_velocity(event, c.data2);
    }
    SendOneShotMidiEvent(synth, event, 48);
    // SendOneShotMidiEvent may shift the channel for sending but has to put it back before it
    // returns, because the player goes on to use the same event.
    EXPECT_EQ(fluid_midi_event_get_channel(event), c.channel) << "the player gets its event back as it was";
    if (c.type == 0xB0) {
      int value = -1;
      fluid_synth_get_cc(synth, 48 + c.channel, c.data1, &value);
      EXPECT_EQ(value, c.data2);
    }
    if (c.type == 0xE0) {
      int bend = -1;
      fluid_synth_get_pitch_bend(synth, 48 + c.channel, &bend);
      EXPECT_EQ(bend, c.data1);
    }
    delete_fluid_midi_event(event);
  }
  // The synthesiser was built on these settings and has to be deleted before them.
  delete_fluid_synth(synth);
  delete_fluid_settings(settings);
}

}  // namespace
}  // namespace drev::audio
