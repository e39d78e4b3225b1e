// Music playback timing: intensity changes at their boundaries, transition segments,
// repeats, loops rendered again, and note-offs carried across hand-overs, read from
// the messages the sequencer sends to the synthesiser at their stream frames.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "audio/midi_file_writer.h"
#include "audio/music_adapter.h"
#include "audio/music_system.h"
#include "audio/soundfont_writer.h"
#include "support/audio/dls_writer.h"
#include "support/audio/music_level_fixture.h"
#include "support/audio/music_stream_env.h"
#include "support/audio/segment_writer.h"
#include "support/audio/style_writer.h"

namespace drev::audio {
namespace {

using test::FirstEvent;
using test::KeysStarted;
using test::SteadyKey;

// Play renders the first 8 blocks at once: requests made right after it are made
// at this stream frame.
constexpr uint64_t kQueued = 8 * 4096;
constexpr uint64_t kBeat = test::kSteadyBeatFrames;
constexpr uint64_t kMeasure = test::kSteadyMeasureFrames;
// The steady segments' long last note ends 1.5 beats after beat 3 of the last
// measure: half a beat (5512.5 frames, truncated) after the segment's end.
constexpr uint64_t kCarriedOff = 5512;
// Stopping the intensity music sweeps the channels below the one-shots'.
constexpr uint8_t kMusicChannelsSwept = 48;

std::set<uint8_t> Keys(const std::set<std::pair<uint8_t, uint8_t>>& notes) {
  std::set<uint8_t> keys;
  for (const auto& n : notes) keys.insert(n.second);
  return keys;
}

// A music system on the loopback device with a level of the steady fixture
// installed through the adapter.
struct SteadyRun {
  explicit SteadyRun(const std::string& control) {
    EXPECT_TRUE(env.ok());
    MusicAdapterState* slot = GetMusicSystemSlot();
    slot->system = &env.music();
    slot->files = files.Access();
    test::WriteSteadyLevel(files, "music/steady", "INITIALINTENSITY 1\n" + control);
    EXPECT_EQ(MusicLoadLevel("music/steady", "level.txt"), 0);
  }
  ~SteadyRun() { ClearMusicAdapterState(); }

  test::MusicStreamEnv env;
  test::MemoryMusicFiles files;
};

const char* kTwoIntensities = "INTENSITY 1 -1 0 i1\nINTENSITY 2 -1 0 i2\nINTENSITY 3 -1 0 i3\n";

TEST(MusicTiming, IntensityChangesLandOnTheirBoundary) {
  struct Case {
    const char* label;
    std::string transition;
    MusicBoundary boundary;
    uint64_t frame;
  };
  const Case cases[] = {
      {"default", "", MusicBoundary::Default, kQueued},
      {"immediate", "", MusicBoundary::Immediate, kQueued},
      // Beats count from the measure's start: 32768 lies in the third beat.
      {"beat", "", MusicBoundary::Beat, 3 * kBeat},
      {"grid", "", MusicBoundary::Grid, 3 * kBeat},
      {"measure", "", MusicBoundary::Measure, kMeasure},
      // The segment plays once per pass: its next mark is the track's end.
      {"segment", "", MusicBoundary::Segment, 2 * kMeasure},
      {"transition word BEAT", "TRANSITION 1 2 BEAT NONE\n", MusicBoundary::FromTransition, 3 * kBeat},
      {"transition word SEGMENT", "TRANSITION 1 2 SEGMENT NONE\n", MusicBoundary::FromTransition, 2 * kMeasure},
      {"no transition entry", "", MusicBoundary::FromTransition, kQueued},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SteadyRun run(std::string(kTwoIntensities) + c.transition);
    ASSERT_EQ(MusicPlayIntensity(1), 0);
    ASSERT_EQ(run.env.music().RenderedFrames(), kQueued);
    ASSERT_EQ(MusicChangeIntensity(2, c.boundary), 0);
    run.env.RenderUntil(c.frame + 2 * kMeasure);
    const auto events = run.env.Events();

    EXPECT_EQ(FirstEvent(events, kMusicNoteOn, SteadyKey(2)), int64_t(c.frame));
    EXPECT_TRUE(KeysStarted(events, 0, c.frame).count(SteadyKey(1))) << "the old intensity plays up to the boundary";
    const std::set<uint8_t> after = KeysStarted(events, c.frame, c.frame + 2 * kMeasure);
    EXPECT_FALSE(after.count(SteadyKey(1)) || after.count(uint8_t(SteadyKey(1) + 1)));
    // Nothing of the old intensity is left sounding at the switch.
    EXPECT_EQ(Keys(test::SoundingNotes(events, c.frame)), std::set<uint8_t>{SteadyKey(2)});
  }
}

TEST(MusicTiming, LaterDeferredRequestReplacesTheEarlierOne) {
  SteadyRun run(kTwoIntensities);
  MusicPlayIntensity(1);
  MusicChangeIntensity(2, MusicBoundary::Measure);
  MusicChangeIntensity(3, MusicBoundary::Beat);
  run.env.RenderUntil(3 * kMeasure);
  const auto events = run.env.Events();
  EXPECT_EQ(FirstEvent(events, kMusicNoteOn, SteadyKey(3)), int64_t(3 * kBeat));
  EXPECT_EQ(FirstEvent(events, kMusicNoteOn, SteadyKey(2)), -1);
}

TEST(MusicTiming, TransitionSegmentPlaysBetweenIntensitiesAndKeepsItsLastNote) {
  SteadyRun run(std::string(kTwoIntensities) + "TRANSITION 1 2 MEASURE NONE bridge\n");
  MusicPlayIntensity(1);
  MusicChangeIntensity(2, MusicBoundary::FromTransition);
  run.env.RenderUntil(4 * kMeasure);
  const auto events = run.env.Events();
  const uint8_t bridge = SteadyKey(9);
  EXPECT_EQ(FirstEvent(events, kMusicNoteOn, bridge), int64_t(kMeasure));
  // The one-measure bridge hands over to intensity 2 without a gap...
  EXPECT_EQ(FirstEvent(events, kMusicNoteOn, SteadyKey(2)), int64_t(2 * kMeasure));
  // ...and its last note, still sounding then, ends when it was due.
  EXPECT_EQ(FirstEvent(events, kMusicNoteOff, uint8_t(bridge + 1), 2 * kMeasure), int64_t(2 * kMeasure + kCarriedOff));
  EXPECT_EQ(Keys(test::SoundingNotes(events, 2 * kMeasure)), (std::set<uint8_t>{uint8_t(bridge + 1), SteadyKey(2)}));
  EXPECT_EQ(FirstEvent(events, kMusicAllNotesOff, kMusicChannelsSwept, kMeasure + 1), -1)
      << "a hand-over releases nothing";
}

TEST(MusicTiming, TransitionWithoutPlayableSegmentIsSkipped) {
  SteadyRun run(std::string(kTwoIntensities) + "TRANSITION 1 2 MEASURE NONE nosuch\n");
  MusicPlayIntensity(1);
  MusicChangeIntensity(2, MusicBoundary::FromTransition);
  run.env.RenderUntil(3 * kMeasure);
  EXPECT_EQ(FirstEvent(run.env.Events(), kMusicNoteOn, SteadyKey(2)), int64_t(kMeasure));
}

TEST(MusicTiming, RepeatsPlayBeforeTheNextIntensityWithNotesCarriedAcross) {
  SteadyRun run("INTENSITY 1 2 3 i1\nINTENSITY 3 -1 0 i3\n");
  MusicPlayIntensity(1);
  run.env.RenderUntil(7 * kMeasure);
  const auto events = run.env.Events();
  const uint64_t pass = 2 * kMeasure;  // a segment of two measures
  for (uint64_t k = 0; k < 3; ++k) {
    EXPECT_EQ(FirstEvent(events, kMusicNoteOn, SteadyKey(1), k * pass), int64_t(k * pass)) << "pass " << k;
    if (k > 0) {
      EXPECT_EQ(FirstEvent(events, kMusicNoteOff, uint8_t(SteadyKey(1) + 1), k * pass), int64_t(k * pass + kCarriedOff));
    }
  }
  EXPECT_EQ(FirstEvent(events, kMusicNoteOn, SteadyKey(3)), int64_t(3 * pass));
  EXPECT_EQ(FirstEvent(events, kMusicNoteOn, SteadyKey(1), 3 * pass), -1);
  EXPECT_EQ(FirstEvent(events, kMusicNoteOff, uint8_t(SteadyKey(1) + 1), 3 * pass), int64_t(3 * pass + kCarriedOff));
}

// A looping intensity is rendered again for every pass: a part that steps through
// its two variations in order plays the other one each time round.
TEST(MusicTiming, LoopingIntensityIsRenderedAgainEachPass) {
  test::MusicStreamEnv env;
  ASSERT_TRUE(env.ok());
  test::MemoryMusicFiles files;
  MusicStyle style;
  style.tempo = test::kSteadyTempo;
  StylePart part = test::TestPart(
      1, {test::TestNote(0, 60, 384, 100, 0x1), test::TestNote(0, 62, 384, 100, 0x2), test::TestNote(12, 64, 1152)}, 1);
  part.variationChoices[0] = part.variationChoices[1] = 1;
  style.parts.push_back(part);
  style.bands.push_back(test::TestBand(0, 0));
  style.patterns.push_back(test::TestPattern("Varied", 1, 20, {test::TestPartRef(1, 0, 0, /*random=*/0)}, 1));
  files.Add("music/varied/varied.dls", test::BuildDlsFile(test::SineCollection(1, 0, 4410)));
  files.Add("music/varied/varied.sty", test::BuildStyleFile(style));
  files.Add("music/varied/v.sgt", test::SimpleSegment("varied.sty", 10, test::kSteadyTempo, 3072));
  files.AddText("music/varied/level.txt", "INTENSITY 1 -1 0 v\n");
  MusicAdapterState* slot = GetMusicSystemSlot();
  slot->system = &env.music();
  slot->files = files.Access();
  ASSERT_EQ(MusicLoadLevel("music/varied", "level.txt"), 0);
  MusicPlayIntensity(1);
  env.RenderUntil(4 * kMeasure);
  ClearMusicAdapterState();

  const auto events = env.Events();
  std::vector<uint8_t> firsts;
  for (uint64_t k = 0; k < 4; ++k) {
    const std::set<uint8_t> keys = KeysStarted(events, k * kMeasure, k * kMeasure + 1);
    ASSERT_EQ(keys.size(), 1u) << "pass " << k;
    firsts.push_back(*keys.begin());
    if (k > 0) {  // the note sounding at the loop point ends when it was due
      EXPECT_EQ(FirstEvent(events, kMusicNoteOff, 64, k * kMeasure), int64_t(k * kMeasure + kCarriedOff));
    }
  }
  EXPECT_NE(firsts[0], firsts[1]);
  EXPECT_EQ(firsts[0], firsts[2]);
  EXPECT_NE(firsts[2], firsts[3]);
}

// Hand-made tracks installed directly: the key of a carried note-off starts again in
// the next track before that note-off is due.
TEST(MusicTiming, NewNoteIsNotCutByACarriedNoteOff) {
  test::MusicStreamEnv env;
  ASSERT_TRUE(env.ok());
  MusicSystem& music = env.music();
  const std::vector<uint8_t> font = SoundFontWriter(test::SineCollection(1, 0, 4410));
  ASSERT_TRUE(music.LoadSoundFont(font.data(), font.size()));
  auto track = [](std::vector<MusicEvent> events) {
    MusicTrack t;
    t.tempo = test::kSteadyTempo;
    t.length = 3072;
    t.measureMarks = {0};
    t.segmentMarks = {0};
    t.events = std::move(events);
    return t;
  };
  music.SetIntensityTrack(1, track({{2304, 0, kMusicNoteOn, 70, 100}, {3456, 0, kMusicNoteOff, 70, 0}}));
  music.SetIntensityTrack(2, track({{0, 0, kMusicNoteOn, 70, 100}, {1536, 0, kMusicNoteOff, 70, 0}}));
  IntensityTable intensities;
  intensities[1] = IntensityEntry{0, 2, {"a"}};
  intensities[2] = IntensityEntry{-1, 0, {"b"}};
  music.SetTransitions(intensities, {});
  music.Play(1, 1);
  env.RenderUntil(3 * kMeasure);
  const auto events = env.Events();
  EXPECT_EQ(FirstEvent(events, kMusicNoteOn, 70, kMeasure), int64_t(kMeasure));
  EXPECT_EQ(FirstEvent(events, kMusicNoteOff, 70, kMeasure), int64_t(kMeasure + 2 * kBeat))
      << "the earlier note's carried note-off was due at " << kMeasure + kCarriedOff;
}

TEST(MusicTiming, StopForgetsADeferredChange) {
  SteadyRun run(kTwoIntensities);
  MusicPlayIntensity(1);
  MusicChangeIntensity(2, MusicBoundary::Measure);
  MusicStop(MusicBoundary::Default);
  EXPECT_FALSE(run.env.music().IsPlaying());
  const uint64_t restart = run.env.music().RenderedFrames();
  MusicPlayIntensity(1);
  run.env.RenderUntil(restart + 3 * kMeasure);
  const auto events = run.env.Events();
  EXPECT_EQ(FirstEvent(events, kMusicNoteOn, SteadyKey(2)), -1);
  EXPECT_EQ(FirstEvent(events, kMusicNoteOn, SteadyKey(1), restart), int64_t(restart));
}

// Over a MIDI image (no event track) there is no beat to wait for: at once.
TEST(MusicTiming, BoundaryRequestOverAMidiImageAppliesAtOnce) {
  test::MusicStreamEnv env;
  ASSERT_TRUE(env.ok());
  MusicSystem& music = env.music();
  const std::vector<uint8_t> font = SoundFontWriter(test::SineCollection(1, 0, 4410));
  ASSERT_TRUE(music.LoadSoundFont(font.data(), font.size()));
  MidiChannelEvents notes;
  notes[0] = {{0, 0x90, 60, 100}, {7680, 0x80, 60, 0}};
  const std::vector<uint8_t> midi = MidiFileWriter(notes, 120, 768);
  for (int32_t i : {1, 2}) ASSERT_TRUE(music.SetIntensityMidi(i, midi.data(), midi.size()));
  IntensityTable intensities;
  intensities[1] = IntensityEntry{-1, 0, {"a"}};
  intensities[2] = IntensityEntry{-1, 0, {"b"}};
  music.SetTransitions(intensities, {});
  music.Play(1, 1);
  env.ClearEvents();
  music.SetIntensity(2, 1, MusicBoundary::Measure);
  EXPECT_EQ(music.CurrentIntensity(), 2);
  EXPECT_EQ(FirstEvent(env.Events(), kMusicAllSoundsOff, kMusicChannelsSwept), int64_t(kQueued))
      << "the old image stopped at once";
}

// A MIDI-image segment moves on once its player has sent its last tick, although a
// one-shot keeps voices sounding (FluidSynth's player would wait for silence), and
// the one-shot plays on across the change.
TEST(MusicTiming, MidiImageSegmentMovesOnOncePlayedThrough) {
  test::MusicStreamEnv env;
  ASSERT_TRUE(env.ok());
  MusicSystem& music = env.music();
  const std::vector<uint8_t> font = SoundFontWriter(test::SineCollection(1, 0, 4410));
  ASSERT_TRUE(music.LoadSoundFont(font.data(), font.size()));
  auto held = [](uint8_t key, int ticks) {
    MidiChannelEvents notes;
    notes[0] = {{0, 0x90, key, 100}, {ticks, 0x80, key, 0}};
    return MidiFileWriter(notes, 120, 768);
  };
  const std::vector<uint8_t> beat = held(60, 768), endless = held(62, 768 * 100), motif = held(90, 768 * 20);
  ASSERT_TRUE(music.SetIntensityMidi(1, beat.data(), beat.size()));
  ASSERT_TRUE(music.SetIntensityMidi(2, endless.data(), endless.size()));
  IntensityTable intensities;
  intensities[1] = IntensityEntry{0, 2, {"a"}};
  intensities[2] = IntensityEntry{-1, 0, {"b"}};
  music.SetTransitions(intensities, {});
  music.Play(1, 1);
  music.PlayOneShotMidi(motif.data(), motif.size());
  // One beat at 120 bpm is 22050 frames; the frame loop checks after each block.
  while (music.CurrentIntensity() == 1 && music.RenderedFrames() < 4 * kMeasure) {
    env.RenderUntil(music.RenderedFrames() + 4096);
    music.Update(0.016);
  }
  EXPECT_EQ(music.CurrentIntensity(), 2);
  EXPECT_LT(music.RenderedFrames(), kQueued + 22050 + 3 * 4096);
  EXPECT_TRUE(music.OneShotPlaying());
  EXPECT_EQ(Keys(test::SoundingNotes(env.Events(), UINT64_MAX)), std::set<uint8_t>{90})
      << "the motif's note sounds on";
}

}  // namespace
}  // namespace drev::audio
