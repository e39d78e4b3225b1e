// Music directory, level and theme loading over an in-memory file system, and the
// loaded music played through FluidSynth.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/fluid_test_synth.h"
#include "audio/music_directory.h"
#include "audio/music_level_loader.h"
#include "audio/theme_music_loader.h"
#include "support/audio/dls_writer.h"
#include "support/audio/midi_file_parser.h"
#include "support/audio/music_level_fixture.h"
#include "support/audio/music_memory_files.h"
#include "support/audio/segment_writer.h"
#include "support/audio/sf2_reader.h"
#include "support/audio/style_writer.h"

namespace drev::audio {
namespace {

using test::Bytes;
using test::MemoryMusicFiles;

const char* kDir = "music/level1";

void AddDls(MemoryMusicFiles& files, const std::string& path, int melodic = 2, int drums = 1) {
  files.Add(path, test::BuildDlsFile(test::SineCollection(melodic, drums, 400)));
}

// Gives pattern i the grooves first_groove + 10 * i up to 9 more, so the ranges do not overlap and
// a groove level picks exactly one pattern: with the default, 15 picks the second. Each such style
// has two parts.
MusicStyle StyleWithPatterns(int n, uint8_t first_groove = 1) {
  MusicStyle s = test::GrooveStyle(n, 2, 4);
  for (int i = 0; i < n; ++i) {
    s.patterns[size_t(i)].grooveBottom = uint8_t(first_groove + 10 * i);
    s.patterns[size_t(i)].grooveTop = uint8_t(first_groove + 10 * i + 9);
  }
  return s;
}

// Drops the listing and the lower-cased text that the loader also returns; the tests that use this
// helper check only the music data.
bool LoadDir(MemoryMusicFiles& files, MusicDirectoryData& out, const char* dir = kDir) {
  std::vector<std::string> listing;
  std::string lower;
  return LoadMusicDirectory(files.Access(), dir, out, listing, lower);
}

TEST(MusicDirectory, MainStyleHasMostPatternsAndOthersMergeIn) {
  MemoryMusicFiles files;
  AddDls(files, "music/level1/a.dls");
  // The smaller style is added first, so the larger one becomes the main style through its pattern
  // count and not through its place in the listing.
  MusicStyle three = StyleWithPatterns(3);
  three.tempo = 90;
  three.bands = {test::TestBand(0, 0), test::TestBand(20, 1)};
  MusicStyle five = StyleWithPatterns(5);
  five.tempo = 140;
  five.bands = {test::TestBand(0, 1), test::TestBand(0, 2)};
  files.Add("Music/Level1/Calm.Night.STY", test::BuildStyleFile(three));
  files.Add("music/level1/fight.sty", test::BuildStyleFile(five));
  MusicDirectoryData d;
  ASSERT_TRUE(LoadDir(files, d));
  EXPECT_EQ(d.style.patterns.size(), 8u);
  EXPECT_DOUBLE_EQ(d.tempo, 140);
  // The main style's patterns come first, at 0 to 4, and the other style's follow from 5. Each
  // keeps the stem of its own file, so a segment that names a style can still find the right
  // pattern after the merge.
  EXPECT_EQ(d.style.patterns[0].styleStem, "fight");
  EXPECT_EQ(d.style.patterns[5].styleStem, "calm");
  EXPECT_EQ(d.style.parts.size(), 4u);
  // The main band whole (duplicates kept); channel 0 not added again, 20 added.
  ASSERT_EQ(d.style.bands.size(), 3u);
  EXPECT_EQ(d.style.bands[2].pChannel, 20u);
  EXPECT_FALSE(d.soundFont.empty());
  // The loader turns the DLS instruments into a SoundFont; reading it back shows that it is well
  // formed and not just non-empty.
  EXPECT_TRUE(test::ReadSf2(d.soundFont).ok);
  // Loading a directory renders nothing: the flag and the MIDI image stay unset until a theme is
  // rendered from it.
  EXPECT_FALSE(d.ready);
  EXPECT_TRUE(d.midi.empty());

  // Equal pattern counts: the first listed style is the main one.
  MemoryMusicFiles tie;
  AddDls(tie, "music/level1/a.dls");
  MusicStyle first = StyleWithPatterns(4);
  // Differs from the 110 bpm that the other style keeps, so the tempo shows which of the two was
  // chosen.
  first.tempo = 77;
  tie.Add("music/level1/a.sty", test::BuildStyleFile(first));
  tie.Add("music/level1/b.sty", test::BuildStyleFile(StyleWithPatterns(4)));
  ASSERT_TRUE(LoadDir(tie, d));
  EXPECT_DOUBLE_EQ(d.tempo, 77);
}

TEST(MusicDirectory, FailsWithoutAccessDlsOrUsableStyle) {
  MusicDirectoryData d;
  std::vector<std::string> listing;
  std::string lower;
  // An access without its callbacks has to be refused before one of them is called.
  EXPECT_FALSE(LoadMusicDirectory(MusicFileAccess{}, kDir, d, listing, lower));

  MemoryMusicFiles no_dls;
  no_dls.Add("music/level1/a.sty", test::BuildStyleFile(StyleWithPatterns(2)));
  EXPECT_FALSE(LoadDir(no_dls, d));
  EXPECT_FALSE(LoadMusicDirectory(no_dls.Access(), nullptr, d, listing, lower));

  MemoryMusicFiles no_parts;
  AddDls(no_parts, "music/level1/a.dls");
  // A style that reads correctly but has no patterns or parts cannot serve as the main style.
  MusicStyle empty;
  no_parts.Add("music/level1/a.sty", test::BuildStyleFile(empty));
  EXPECT_FALSE(LoadDir(no_parts, d));

  // A damaged DLS is left out; with no other the load fails.
  MemoryMusicFiles damaged;
  Bytes dls = test::BuildDlsFile(test::SineCollection(1, 0, 400));
  dls.resize(dls.size() - 100);
  damaged.Add("music/level1/a.dls", dls);
  damaged.Add("music/level1/a.sty", test::BuildStyleFile(StyleWithPatterns(2)));
  EXPECT_FALSE(LoadDir(damaged, d));
}

// Maps a band entry's channel to an instrument index. Melodic instruments and drum kits are
// counted separately, so index 1 can mean the second of either kind.
TEST(MusicDirectory, ProgramMapByBankProgramAndKind) {
  DlsCollection c;
  auto inst = [](bool drum, uint32_t program, uint32_t bankKey) {
    DlsInstrument i;
    i.drum = drum;
    i.program = program;
    i.bankKey = bankKey;
    return i;
  };
  // Melodic order: program 5, program 133 in bank 1, program 7. Drum order: program 0, program 3.
  // The kinds are interleaved so that a position in the whole list would give wrong results.
  c.instruments = {inst(false, 5, 0), inst(true, 0, 0), inst(false, 133, 1), inst(false, 7, 0), inst(true, 3, 0)};
  // In a patch the top bit marks drums, the bits from 16 up hold the bank's high byte and the low
  // bits the program. A melodic search goes from bank and program to program alone, then gives -1.
  // A drum search falls back to the first kit instead.
  std::vector<BandInstrument> bands = {
      test::TestBand(1, 0x00010005),            // MSB 1, program 5: exact match is the 2nd melodic (133 % 128)
      test::TestBand(2, 0x00000007),            // program 7: 3rd melodic
      test::TestBand(3, 0x00050005),            // MSB 5: no bank match, any bank: 1st melodic
      test::TestBand(4, 0x80000003),            // drum program 3: 2nd kit
      test::TestBand(5, 0x80000040),            // drum without match: first kit
      test::TestBand(6, 0x00000040),            // melodic without match: -1
      test::TestBand(2, 0x00000005),            // later instrument on channel 2 overwrites
  };
  ProgramMap map = BuildProgramMap(bands, c);
  // Seven entries give six results because channel 2 occurs twice: program 7 gave index 2, then
  // program 5 replaced it with index 0.
  EXPECT_EQ(map, (ProgramMap{{1, 1}, {2, 0}, {3, 0}, {4, 1}, {5, 0}, {6, -1}}));
  // The fallback to the first kit needs a kit; with no instruments the result is -1 here too, not
  // an index into an empty list.
  EXPECT_EQ(BuildProgramMap({test::TestBand(1, 0x80000000)}, DlsCollection{}), (ProgramMap{{1, -1}}));
}

TEST(MusicDirectory, FileStemsAndSuffixes) {
  // The stem starts after the last separator of either kind and ends at the first dot, not the
  // last, so "Jungle.Night.STY" loses both endings.
  EXPECT_EQ(FileStem("Music/Level1/Jungle.Night.STY"), "jungle");
  EXPECT_EQ(FileStem("Music\\Level1\\Calm.sty"), "calm");
  EXPECT_EQ(FileStem("PLAIN"), "plain");
  EXPECT_TRUE(EndsWithNoCase("a/B.DLS", ".dls"));
  // The text is shorter than the suffix, so the length has to be compared before the ends are.
  EXPECT_FALSE(EndsWithNoCase("dls", ".dls"));
}

TEST(MusicPaths, NamesFromFilesAndMessagesAreCheckedBeforeJoining) {
  struct Case {
    const char* name;
    bool safe;
  };
  // Two dots are refused as a whole path component, with either separator, but allowed as part of
  // a name such as "..a". Absolute paths, drive prefixes even without a separator, control
  // characters and the empty name are refused as well.
  const Case cases[] = {{"calm1", true},        {"sub/calm", true},     {"..", false},
                        {"../secret", false},   {"a/../../b", false},   {"a\\..\\b", false},
                        {"/etc/passwd", false}, {"\\\\server\\x", false}, {"C:\\music\\a", false},
                        {"c:a", false},         {"", false},            {"a\nb", false},
                        {"..a", true}};
  for (const Case& c : cases) EXPECT_EQ(IsSafeMusicName(c.name), c.safe) << c.name;
  EXPECT_EQ(JoinMusicPath("music/x", "calm", ".sgt"), std::optional<std::string>("music/x/calm.sgt"));
  // An unsafe name gives no path at all, so a caller cannot open a partly cleaned one.
  EXPECT_FALSE(JoinMusicPath("music/x", "../../save/x", ".sgt"));

  MemoryMusicFiles files;
  // The directory x is complete and the last load below succeeds, so the refusals before it come
  // from the form of the path and not from missing files.
  AddDls(files, "x/a.dls");
  files.Add("x/a.sty", test::BuildStyleFile(StyleWithPatterns(2)));
  MusicDirectoryData d;
  EXPECT_FALSE(LoadDir(files, d, "../x"));
  EXPECT_FALSE(LoadDir(files, d, "/x"));
  EXPECT_FALSE(LoadDir(files, d, "C:/x"));
  EXPECT_TRUE(LoadDir(files, d, "x"));
}

// A level directory with one style (patterns at grooves 1-10, 11-20, 21-30) and
// the given segments and control text.
struct Level {
  MemoryMusicFiles files;
  // A sound bank and a style are the least that a directory load needs; segments and control text
  // are left to the tests.
  Level() {
    AddDls(files, "music/level1/bank.dls");
    files.Add("music/level1/main.sty", test::BuildStyleFile(StyleWithPatterns(3)));
  }
  // Without a tempo the segment is written with none, which the loader reads as 120 bpm. The
  // groove selects the pattern: 5 is the first, 15 the second, 25 the third.
  void Segment(const std::string& name, uint8_t groove, std::optional<double> tempo = 100.0, int32_t length = 0) {
    files.Add(std::string(kDir) + "/" + name + ".sgt", test::SimpleSegment("main.sty", groove, tempo, length));
  }
  void Control(const std::string& text, const std::string& name = "level1.txt") {
    files.AddText(std::string(kDir) + "/" + name, text);
  }
  // With a null control name the loader picks the control file from the listing itself.
  bool Load(LevelMusicData& out, const char* control = nullptr) {
    return LoadLevelMusic(files.Access(), kDir, control, out);
  }
};

TEST(LevelMusic, LoadsIntensitiesTransitionsTracksAndPlan) {
  Level l;
  l.Segment("calm", 5, 90.0);
  l.Segment("fight", 15, 130.0);
  l.Segment("bridge", 25, std::nullopt);
  // The two transitions name the same segment, once with its extension; both forms have to end up
  // as one entry called "bridge".
  l.Control("INITIALINTENSITY 2\nINTENSITY 1 -1 0 calm\nINTENSITY 2 1 1 fight, calm\n"
            "TRANSITION 1 2 MEASURE NONE bridge\nTRANSITION 2 1 BEAT NONE bridge.sgt\n");
  LevelMusicData out;
  ASSERT_TRUE(l.Load(out));
  EXPECT_TRUE(out.loaded);
  EXPECT_EQ(out.initialIntensity, 2);
  // The level tempo is that of the first segment of the initial intensity: intensity 2 starts with
  // fight at 130.
  EXPECT_DOUBLE_EQ(out.tempo, 130.0);
  EXPECT_EQ(out.intensityMidi.size(), 2u);
  EXPECT_EQ(out.intensityTracks.size(), 2u);
  EXPECT_EQ(out.intensities.size(), 2u);
  EXPECT_EQ(out.transitions.size(), 2u);
  ASSERT_EQ(out.namedMidi.size(), 1u);
  EXPECT_TRUE(out.namedMidi.count("bridge"));
  EXPECT_TRUE(out.namedTracks.count("bridge"));
  // Both transitions use this segment, yet it is read once.
  EXPECT_EQ(l.files.Reads("music/level1/bridge.sgt"), 1);
  EXPECT_EQ(l.files.Reads("music/level1/calm.sgt"), 1);  // listed in two intensities, read once
  // Styles, sound banks and the control file are all found through a single directory listing.
  EXPECT_EQ(l.files.Lists(), 1);

  // Intensity 2 plays fight then calm: two patterns, 130 bpm.
  test::SmfFile midi = test::ParseSmf(out.intensityMidi[2]);
  ASSERT_TRUE(midi.ok) << midi.error;
  // 60000000 / 130 is cut to 461538, or 0x070AE2.
  EXPECT_EQ(midi.tracks[0][0].meta, (Bytes{0x07, 0x0A, 0xE2}));  // 461538 us
  const MusicTrack& track = out.intensityTracks[2];
  EXPECT_DOUBLE_EQ(track.tempo, 130.0);
  // Fight lasts 2 measures * 4 beats * 768 ticks = 6144, so calm starts there and the track ends
  // at twice that.
  EXPECT_EQ(track.segmentMarks, (std::vector<uint32_t>{0, 6144}));
  EXPECT_EQ(track.length, 12288u);

  // The plan keeps the resolved segments next to the rendered tracks, so that a loop can be
  // rendered again later, as the end of this test does.
  ASSERT_TRUE(out.plan);
  ASSERT_EQ(out.plan->loops.size(), 2u);
  EXPECT_EQ(out.plan->loops.at(2).segments[0].name, "fight");
  EXPECT_EQ(out.plan->loops.at(2).segments[0].style, "main");
  EXPECT_DOUBLE_EQ(out.plan->transitionLoops.at("bridge").tempo, 120.0);  // no tempo track: 120 default

  // Rendering the plan's loop again with a seed-1 state gives the load's track.
  VariationState state(1);
  MusicTrack again = RenderIntensityLoop(*out.plan, out.plan->loops.at(1), state);
  EXPECT_EQ(again.events, out.intensityTracks[1].events);
}

TEST(LevelMusic, ControlFileChoice) {
  Level l;
  l.Segment("a", 5);
  l.Segment("b", 15);
  // Both files define the same intensity with different segments, so the name of the first segment
  // shows which file was used.
  l.Control("INTENSITY 1 0 0 a\n", "level3.txt");
  l.Control("INTENSITY 1 0 0 b\n", "readme.txt");
  LevelMusicData out;
  // The requested name differs from the listed one in case and still matches.
  ASSERT_TRUE(l.Load(out, "Level3.txt"));
  EXPECT_EQ(out.plan->loops.at(1).segments[0].name, "a");
  ASSERT_TRUE(l.Load(out, "Other.txt"));  // no listed name contains "other": the first .txt in order
  EXPECT_EQ(out.plan->loops.at(1).segments[0].name, "a");
  ASSERT_TRUE(l.Load(out, "readme.TXT"));
  EXPECT_EQ(out.plan->loops.at(1).segments[0].name, "b");
}

TEST(LevelMusic, SilenceMissingAndZeroGrooveSegments) {
  Level l;
  l.Segment("calm2", 5, std::nullopt);
  l.Segment("flat", 0);
  // Intensity 1 lists the name "silence", a segment with no file, and a usable one; only the last
  // survives. Intensity 2 has a segment whose groove 0 selects no pattern. Intensity 3 lists no
  // segments at all.
  l.Control("INITIALINTENSITY 3\nINTENSITY 1 0 0 silence, calm1, calm2\nINTENSITY 2 0 0 flat\nINTENSITY 3 0 0\n"
            "TRANSITION 1 2 BEAT NONE gone\n");
  LevelMusicData out;
  ASSERT_TRUE(l.Load(out));
  ASSERT_EQ(out.plan->loops.at(1).segments.size(), 1u);
  EXPECT_EQ(out.plan->loops.at(1).segments[0].name, "calm2");
  // A segment without a tempo counts as 120 bpm; it does not take the style's 110.
  EXPECT_DOUBLE_EQ(out.plan->loops.at(1).tempo, 120.0);
  EXPECT_FALSE(out.intensityMidi.count(2));
  EXPECT_FALSE(out.intensityTracks.count(2));
  EXPECT_FALSE(out.plan->loops.count(2));
  // The control table still holds intensity 2 although nothing was rendered for it, so an entry
  // there does not mean that there is music to play.
  EXPECT_TRUE(out.intensities.count(2));
  EXPECT_DOUBLE_EQ(out.tempo, 110.0);  // the initial intensity has no segments: style tempo
  // The transition's segment file does not exist, so its name is left out of both maps instead of
  // being stored empty.
  EXPECT_TRUE(out.namedMidi.empty());
  EXPECT_TRUE(out.plan->transitionLoops.empty());
  // "silence" is skipped by name, without looking for a file.
  EXPECT_EQ(l.files.Reads("music/level1/silence.sgt"), 0);
}

TEST(LevelMusic, IntensitiesOutsideZeroToThirtyOneAreNotRendered) {
  Level l;
  l.Segment("calm", 5);
  // 31 and 32 lie on either side of the upper limit, and -1 just below the lower one.
  l.Control("INTENSITY 31 0 0 calm\nINTENSITY 32 0 0 calm\nINTENSITY -1 0 0 calm\nINTENSITY 99999 0 0 calm\n");
  LevelMusicData out;
  ASSERT_TRUE(l.Load(out));
  EXPECT_EQ(out.intensities.size(), 4u);  // the table keeps every line
  EXPECT_EQ(out.intensityMidi.size(), 1u);
  EXPECT_TRUE(out.intensityMidi.count(31));
  EXPECT_EQ(out.intensityTracks.size(), 1u);
  EXPECT_EQ(out.plan->loops.size(), 1u);
}

TEST(LevelMusic, FailuresAndUnsafeNames) {
  {
    Level l;
    l.Segment("a", 5);
    // A usable transition does not make up for the lack of intensities: the load fails and the
    // loaded flag stays false.
    l.Control("; no intensities\nTRANSITION 1 2 BEAT NONE a\n");
    LevelMusicData out;
    EXPECT_FALSE(l.Load(out));
    EXPECT_FALSE(out.loaded);
  }
  {
    Level l;  // no control file
    LevelMusicData out;
    EXPECT_FALSE(l.Load(out));
  }
  {
    Level l;
    // This file really exists where "../secret" would lead from the level directory. Without it, a
    // read count of zero would prove nothing about the name check.
    l.files.Add("music/secret.sgt", test::SimpleSegment("main.sty", 5));
    l.Control("INTENSITY 1 0 0 ../secret, c:secret\n");
    LevelMusicData out;
    EXPECT_FALSE(l.Load(out));
    // Looks at every path that was read, not just the expected one, so an escape to some other
    // place would show too.
    for (const std::string& p : l.files.ReadPaths()) EXPECT_EQ(p.find(".."), std::string::npos) << p;
    EXPECT_EQ(l.files.Reads("music/secret.sgt"), 0);
  }
}

// Intensity 5 takes its grooves from the control file if one of its segments can be used.
// Otherwise the groove bottoms of the style's patterns from 1 to 20 serve as levels, played at the
// style's 110 bpm.
TEST(ThemeMusic, GrooveLevelsFromControlOrStyle) {
  struct Case {
    const char* name;
    const char* control;  // null: no control file
    int32_t intensity;
    bool ok;
    double tempo;
    size_t patterns_played;
  };
  const Case cases[] = {
      // Pattern groove bottoms are 1, 11 and 21: the first two lie in 1..20.
      {"no control: groove bottoms", nullptr, 5, true, 110.0, 2},
      {"intensity 0 ignores control", "INTENSITY 5 0 0 s1\n", 0, true, 110.0, 2},
      {"control entry", "INTENSITY 5 0 0 s1, s1, s2\n", 5, true, 95.0, 3},
      {"missing segments fall back", "INTENSITY 5 0 0 nope1, nope2\n", 5, true, 110.0, 2},
  };
  for (const Case& c : cases) {
    MemoryMusicFiles files;
    AddDls(files, "MUSIC/ZERAREVOD/theme.dls");
    files.Add("MUSIC/ZERAREVOD/theme.sty", test::BuildStyleFile(StyleWithPatterns(3)));
    files.Add("MUSIC/ZERAREVOD/s1.sgt", test::SimpleSegment("theme.sty", 5, 95.0));
    // Groove 25 reaches the third pattern, which the fallback does not play because its bottom is
    // 21. Its tempo of 80 must not appear: the first segment in the list sets the tempo.
    files.Add("MUSIC/ZERAREVOD/s2.sgt", test::SimpleSegment("theme.sty", 25, 80.0));
    if (c.control) files.AddText("MUSIC/ZERAREVOD/theme.txt", c.control);
    MusicDirectoryData out;
    EXPECT_EQ(LoadThemeMusic(files.Access(), kThemeMusicDirectory, c.intensity, out), c.ok) << c.name;
    EXPECT_TRUE(out.ready) << c.name;
    EXPECT_DOUBLE_EQ(out.tempo, c.tempo) << c.name;
    test::SmfFile midi = test::ParseSmf(out.midi);
    ASSERT_TRUE(midi.ok) << c.name << ": " << midi.error;
    // Each pattern spans 2 measures of 4/4 (6144 ticks); count the patterns by the last note.
    uint32_t last_on = 0;
    for (const auto& track : midi.tracks)
      for (const test::SmfEvent& e : track)
        if ((e.status & 0xF0) == 0x90) last_on = std::max(last_on, e.tick);
    // The whole number of pattern lengths before the last note is the index of the pattern that
    // holds it. With three patterns that note lies at tick 12288 or later, and 12288 / 6144 + 1 =
    // 3.
    EXPECT_EQ(last_on / 6144 + 1, c.patterns_played) << c.name;
    if (c.control && c.intensity == 5 && std::string(c.control).find("s1, s1") != std::string::npos) {
      // Listed twice in the control line, read once.
      EXPECT_EQ(files.Reads("MUSIC/ZERAREVOD/s1.sgt"), 1);
    }
  }
}

TEST(ThemeMusic, GroovePatternEightOrFailure) {
  for (bool holds_eight : {true, false}) {
    MemoryMusicFiles files;
    AddDls(files, "MUSIC/ZERAREVOD/theme.dls");
    // The second pattern covers 10 to 19, so its bottom is taken as a level, but without part
    // references it renders nothing. That leaves groove 8 as the last resort.
    MusicStyle s = StyleWithPatterns(2, 0);  // bottoms 0 and 10: only 10 lies in 1..20
    s.patterns[1].partRefs.clear();          // ... and it has no part references
    // The first pattern covers 0 to 9 and so holds 8. With its top at 7 no pattern holds 8, and
    // the load has to fail.
    if (!holds_eight) s.patterns[0].grooveTop = 7;
    files.Add("MUSIC/ZERAREVOD/theme.sty", test::BuildStyleFile(s));
    // The entry exists but lists no segments, so the control file offers no grooves either.
    files.AddText("MUSIC/ZERAREVOD/theme.txt", "INTENSITY 5 0 0\n");
    MusicDirectoryData out;
    EXPECT_EQ(LoadThemeMusic(files.Access(), kThemeMusicDirectory, 5, out), holds_eight);
    EXPECT_EQ(out.ready, holds_eight);
  }
}

// The theme's SoundFont and MIDI image through FluidSynth's player: the first
// note of the rendered pattern sounds at its pitch.
TEST(ThemeMusic, PlaysThroughFluidSynth) {
  MemoryMusicFiles files;
  AddDls(files, "MUSIC/ZERAREVOD/theme.dls", 4, 1);
  MusicStyle s;
  s.tempo = 120;
  // Notes of 760 ticks end 8 ticks before the next beat, so the first is released before the
  // second starts. The keys are an octave apart, so the second pitch is twice the first.
  s.parts.push_back(test::TestPart(1, {test::TestNote(0, 69, 760), test::TestNote(4, 81, 760)}, 1));
  s.patterns.push_back(test::TestPattern("Theme", 1, 20, {test::TestPartRef(1, 2)}));
  s.bands.push_back(test::TestBand(2, 0x00000002));
  files.Add("MUSIC/ZERAREVOD/theme.sty", test::BuildStyleFile(s));
  MusicDirectoryData out;
  ASSERT_TRUE(LoadThemeMusic(files.Access(), kThemeMusicDirectory, 5, out));
  // The patch asks for program 2 on logical part 2, which is the third of the four melodic
  // instruments.
  EXPECT_EQ(out.programMap.at(2), 2);

  test::FluidTestSynth fluid;
  fluid_synth_t* synth = fluid.get();
  ASSERT_GE(fluid.Load(out.soundFont), 0);
  fluid_player_t* player = new_fluid_player(synth);
  ASSERT_EQ(fluid_player_add_mem(player, out.midi.data(), out.midi.size()), FLUID_OK);
  // This only starts the player; its position moves on as the synth renders audio, so the calls
  // below set both the time and the content.
  fluid_player_play(player);
  // 0.5 s per beat: measure inside each note.
  auto measure = [&](int frames) {
    return test::ZeroCrossingHz(fluid.RenderLeft(frames), test::FluidTestSynth::kRate);
  };
  // Rendered and thrown away to get past the attack. At 44100 frames per second the first
  // measurement then covers 0.1 to 0.4 s, the next skip passes the note change at 0.5 s, and the
  // second measurement covers 0.6 to 0.9 s.
  measure(4410);
  EXPECT_NEAR(measure(13230), 441.0, 6.0);
  measure(8820);
  EXPECT_NEAR(measure(13230), 882.0, 12.0);
  fluid_player_stop(player);
  // The player uses the synth, so it has to go first; the synth is released later, when fluid goes
  // out of scope.
  delete_fluid_player(player);
}

}  // namespace
}  // namespace drev::audio
