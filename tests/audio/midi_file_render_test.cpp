// MIDI file rendering of style patterns and the file writer, read back by the
// test tree's SMF parser.
#include <gtest/gtest.h>

#include "audio/midi_file_render.h"
#include "audio/midi_file_writer.h"
#include "support/audio/midi_file_parser.h"
#include "support/audio/style_writer.h"

namespace drev::audio {
namespace {

using test::SmfEvent;
using test::SmfFile;

// Takes ints so that character literals, hex values and casts can stand in one list without
// narrowing errors; the vector's range constructor then converts each to a byte.
std::vector<uint8_t> Bytes(std::initializer_list<int> v) { return std::vector<uint8_t>(v.begin(), v.end()); }

// One pattern for grooves 1 to 50 that plays one part as logical part 7. The part reference finds
// its part through the id 1 they share, and the band entry finds its reference through the 7,
// which gives it the patch, volume 101 and pan 33. If one of these numbers changes alone, the link
// breaks and the tests see another program or no notes.
MusicStyle OnePartStyle(uint32_t patch = 0x00000005, bool band = true) {
  MusicStyle s;
  StylePart part = test::TestPart(1, {test::TestNote(0, 60, 384, 100), test::TestNote(4, 64, 384, 90)});
  s.parts.push_back(part);
  s.patterns.push_back(test::TestPattern("A", 1, 50, {test::TestPartRef(1, 7)}));
  if (band) s.bands.push_back(test::TestBand(7, patch, 101, 33));
  return s;
}

TEST(MidiFileWriter, OneMelodicPartExactImage) {
  MusicStyle s = OnePartStyle();
  // The last argument is the resolution in ticks per quarter note. It returns in the header as
  // 0x03 0x00 and scales the note times: a duration of 384 is half a beat.
  std::vector<uint8_t> image = RenderPatternsToMidi(s, {&s.patterns[0]}, 120.0, {}, 768);
  // 4 grids per beat: note 2 at grid start 4 is beat 1 (768 ticks).
  std::vector<uint8_t> expected = Bytes({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0x03, 0x00,
                                         'M', 'T', 'r', 'k', 0, 0, 0, 11, 0, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20,
                                         0, 0xFF, 0x2F, 0});
  // The setup events come before the first note, at the same tick: bank select high and low,
  // program, volume, pan. Times are deltas from the previous event, so the 384 tick steps repeat
  // as 0x83 0x00 (3 * 128 + 0). The status byte is written out for each event, without running
  // status.
  std::vector<uint8_t> track = Bytes({0, 0xB0, 0, 0, 0, 0xB0, 32, 0, 0, 0xC0, 5, 0, 0xB0, 7, 101, 0, 0xB0, 10, 33,
                                      0, 0x90, 60, 100,             // tick 0
                                      0x83, 0x00, 0x80, 60, 0,      // 384
                                      0x83, 0x00, 0x90, 64, 90,     // 768
                                      0x83, 0x00, 0x80, 64, 0,      // 1152
                                      0, 0xFF, 0x2F, 0});
  // The length is written as a single low byte, which holds only while the track stays below 256
  // bytes; here it is 42.
  std::vector<uint8_t> track_header = Bytes({'M', 'T', 'r', 'k', 0, 0, 0, int(track.size())});
  // Asserted first because the slices below are cut by these sizes and would reach outside a
  // shorter image.
  ASSERT_EQ(image.size(), expected.size() + track_header.size() + track.size());
  EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.begin() + long(expected.size())), expected);
  EXPECT_EQ(std::vector<uint8_t>(image.end() - long(track.size() + 8), image.end() - long(track.size())), track_header);
  EXPECT_EQ(std::vector<uint8_t>(image.end() - long(track.size()), image.end()), track);
}

// Seven bits go into a byte, high group first, and the top bit marks that more bytes follow: 128
// is 1 * 128 + 0, hence 0x81 0x00. 0x0FFFFFFF is the largest value four bytes can hold.
TEST(MidiFileWriter, VariableLengthQuantities) {
  struct Case {
    uint32_t value;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {{0, {0x00}}, {127, {0x7F}}, {128, {0x81, 0x00}}, {0x3FFF, {0xFF, 0x7F}},
                        {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}}};
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    AppendVarLen(out, c.value);
    EXPECT_EQ(out, c.bytes) << c.value;
  }
  // Both calls append to the same vector, so this also checks that earlier content is kept.
  std::vector<uint8_t> be;
  AppendU16BE(be, 0x1234);
  AppendU32BE(be, 0x89ABCDEF);
  EXPECT_EQ(be, Bytes({0x12, 0x34, 0x89, 0xAB, 0xCD, 0xEF}));
}

TEST(MidiFileWriter, TempoField) {
  EXPECT_EQ(MidiTempoMicroseconds(120.0), 500000u);
  // 60000000 / 97 is 618556.7, so the result is cut down, not rounded.
  EXPECT_EQ(MidiTempoMicroseconds(97.0), 618556u);
  // A tempo of zero or below has no beat length; it is written as 120 bpm.
  EXPECT_EQ(MidiTempoMicroseconds(0.0), 500000u);
  EXPECT_EQ(MidiTempoMicroseconds(-5.0), 500000u);
  // 60000000 microseconds is above the limit of 16777215, so the value is held there.
  EXPECT_EQ(MidiTempoMicroseconds(1.0), 0xFFFFFFu);  // would not fit 24 bits
  // The quotient would be cut to 0; the lower limit of 1 keeps a beat from having no length.
  EXPECT_EQ(MidiTempoMicroseconds(1e12), 1u);
}

TEST(MidiFileRender, DrumPartOnChannelNineWithoutBankSelect) {
  // The top bit of the patch marks a drum kit; the 3 is its program.
  MusicStyle s = OnePartStyle(0x80000000u | 3);
  SmfFile f = test::ParseSmf(RenderPatternsToMidi(s, {&s.patterns[0]}, 100.0, {}, 768));
  ASSERT_TRUE(f.ok) << f.error;
  ASSERT_EQ(f.tracks.size(), 2u);
  for (const SmfEvent& e : f.tracks[1]) {
    // Meta events carry no channel, and their low nibble of 15 would fail the channel check.
    if (e.status == 0xFF) continue;
    EXPECT_EQ(e.status & 0x0F, 9);
    EXPECT_FALSE((e.status & 0xF0) == 0xB0 && (e.data1 == 0 || e.data1 == 32));
  }
  // Without the two bank selects the program change is the first event. Volume and pan follow, so
  // the first note on stands at index 3.
  EXPECT_EQ(f.tracks[1][0].status, 0xC9);
  EXPECT_EQ(f.tracks[1][3].status, 0x99);
}

TEST(MidiFileRender, EveryVariationPlaysAndPatternsFollowEachOther) {
  MusicStyle s;
  // The last argument of the notes is a variation mask. 0x1 and 0x2 share no variation, so hearing
  // both notes shows that rendering does not choose one.
  StylePart p = test::TestPart(1, {test::TestNote(0, 60, 10, 100, 0x1), test::TestNote(0, 67, 10, 100, 0x2)}, 2);
  s.parts.push_back(p);
  s.patterns.push_back(test::TestPattern("A", 1, 10, {test::TestPartRef(1, 0)}));
  s.patterns.push_back(test::TestPattern("B", 11, 20, {test::TestPartRef(1, 0)}));
  SmfFile f = test::ParseSmf(RenderPatternsToMidi(s, {&s.patterns[0], &s.patterns[1]}, 120.0, {}, 768));
  ASSERT_TRUE(f.ok) << f.error;
  std::vector<std::pair<uint32_t, int>> ons;
  // The second pattern starts at 2 * 4 * 768 = 6144 ticks.
  for (const SmfEvent& e : f.tracks[1])
    if ((e.status & 0xF0) == 0x90) ons.push_back({e.tick, e.data1});
  // Both variations at once; the second pattern after 2 measures of 4 beats.
  EXPECT_EQ(ons, (std::vector<std::pair<uint32_t, int>>{{0, 60}, {0, 67}, {6144, 60}, {6144, 67}}));
}

// Parts get channels in order of their references, passing over 9, which is kept for drums. That
// leaves 15 melodic channels, so the sixteenth part shares channel 0, and its track, with the
// first. Key 40 + i names the part: part 9 (key 49) lands on channel 10, part 14 (key 54) on
// channel 15, and part 15 (key 55) wraps to channel 0.
TEST(MidiFileRender, SixteenMelodicPartsSkipChannelNineAndWrap) {
  MusicStyle s;
  StylePattern pat = test::TestPattern("A", 1, 10, {});
  for (int i = 0; i < 16; ++i) {
    s.parts.push_back(test::TestPart(uint8_t(i + 1), {test::TestNote(0, uint8_t(40 + i))}));
    pat.partRefs.push_back(test::TestPartRef(uint8_t(i + 1), int16_t(100 + i)));
  }
  s.patterns.push_back(pat);
  SmfFile f = test::ParseSmf(RenderPatternsToMidi(s, {&s.patterns[0]}, 120.0, {}, 768));
  ASSERT_TRUE(f.ok) << f.error;
  ASSERT_EQ(f.tracks.size(), 16u);  // tempo track + 15 channels
  std::map<int, std::vector<int>> notes_by_channel;
  // Starts at 1 because track 0 holds the tempo.
  for (size_t t = 1; t < f.tracks.size(); ++t)
    for (const SmfEvent& e : f.tracks[t])
      if ((e.status & 0xF0) == 0x90) notes_by_channel[e.status & 0x0F].push_back(e.data1);
  EXPECT_FALSE(notes_by_channel.count(9));
  EXPECT_EQ(notes_by_channel[0], (std::vector<int>{40, 55}));
  EXPECT_EQ(notes_by_channel[10], std::vector<int>{49});
  EXPECT_EQ(notes_by_channel[15], std::vector<int>{54});
}

TEST(MidiFileRender, ProgramFromMapThenBandThenPartId) {
  MusicStyle s = OnePartStyle(0x00000005);
  // Renders with the given map and returns the first program change, or -1 if there is none. It
  // captures the style by reference, so the band removal further down affects the last call.
  auto program = [&](const ProgramMap& map) {
    SmfFile f = test::ParseSmf(RenderPatternsToMidi(s, {&s.patterns[0]}, 120.0, map, 768));
    for (const SmfEvent& e : f.tracks.at(1))
      if ((e.status & 0xF0) == 0xC0) return int(e.data1);
    return -1;
  };
  // The map is keyed by logical part and wins over the band's patch. An entry of -1 means that no
  // instrument matched, so the program 5 of the band is used as if the entry were absent.
  EXPECT_EQ(program({{7, 3}}), 3);
  EXPECT_EQ(program({{7, -1}}), 5);
  EXPECT_EQ(program({}), 5);
  s.bands.clear();
  // With neither map entry nor band, the logical part number 7 itself becomes the program.
  EXPECT_EQ(program({}), 7);
}

TEST(MidiFileRender, MotifGrooveAndGrooveListSelection) {
  MusicStyle s = OnePartStyle();
  s.patterns[0].styleStem = "calm";
  // A copy, not a reference: push_back may move the patterns and leave a reference dangling.
  StylePattern fill = s.patterns[0];
  fill.name = "Fill";
  fill.embellishment = 2;
  s.patterns.push_back(fill);
  StylePattern action = s.patterns[0];
  action.name = "Action";
  action.styleStem = "action";
  // Logical part 8 has no band entry, so its program shows which pattern was rendered.
  action.partRefs[0].logicalPart = 8;
  s.patterns.push_back(action);

  EXPECT_FALSE(RenderMotifToMidi(s, "Fill", 120, {}, 768).empty());
  EXPECT_TRUE(RenderMotifToMidi(s, "Missing", 120, {}, 768).empty());
  EXPECT_TRUE(RenderMotifToMidi(s, nullptr, 120, {}, 768).empty());
  // The upper end of the groove range belongs to the pattern: 50 still matches, 51 does not.
  EXPECT_FALSE(RenderGroovePattern(s, 50, 120, {}, 768).empty());
  EXPECT_TRUE(RenderGroovePattern(s, 51, 120, {}, 768).empty());
  EXPECT_TRUE(RenderPatternsToMidi(s, {}, 120, {}, 768).empty());

  // With the stem "action" the third pattern is found; without a stem the first.
  std::vector<std::string> stems{"action", ""};
  EXPECT_EQ(s.FindPattern(10, "action"), &s.patterns[2]);
  EXPECT_EQ(s.FindPattern(10, ""), &s.patterns[0]);
  // The stem is a preference, not a filter; an unknown one falls back to the first pattern whose
  // range holds the groove.
  EXPECT_EQ(s.FindPattern(10, "other"), &s.patterns[0]);
  // Stems pair with groove levels by position. Level 10 with "action" gives the third pattern, 99
  // matches no range and adds nothing, and the last 10 lies beyond the end of the stems, so it
  // counts as having none and gives the first pattern.
  SmfFile f = test::ParseSmf(RenderGrooveListToMidi(s, {10, 99, 10}, 120, {}, 768, &stems));
  ASSERT_TRUE(f.ok) << f.error;
  // Parts 8 (channel 0; band-less: its own id as program) and 7 (channel 1).
  ASSERT_EQ(f.tracks.size(), 3u);
  // Index 2 follows the two bank selects.
  EXPECT_EQ(f.tracks[1][2].status, 0xC0);
  EXPECT_EQ(f.tracks[1][2].data1, 8);
}

TEST(MidiFileRender, NegativeDurationEndsTheNoteWhereItStarts) {
  MusicStyle s = OnePartStyle();
  // The first note starts at 4 grids = tick 768, and its duration would put the end at tick 268.
  // The second note has another key so that the filter below leaves it out.
  s.parts[0].notes = {test::TestNote(4, 60, -500), test::TestNote(8, 62, 100)};
  SmfFile f = test::ParseSmf(RenderPatternsToMidi(s, {&s.patterns[0]}, 120.0, {}, 768));
  ASSERT_TRUE(f.ok) << f.error;
  std::vector<std::pair<uint32_t, int>> notes;  // (tick, status) of key 60
  // The mask 0xE0 drops the bit that tells note on (0x90) from note off (0x80), so both pass in
  // file order.
  for (const SmfEvent& e : f.tracks.at(1))
    if ((e.status & 0xE0) == 0x80 && e.data1 == 60) notes.push_back({e.tick, e.status});
  // The note off follows its note on; sorted before it, the note would never end.
  EXPECT_EQ(notes, (std::vector<std::pair<uint32_t, int>>{{768, 0x90}, {768, 0x80}}));
}

// An empty image, not a file with just a tempo track, tells the caller that there is nothing to
// play.
TEST(MidiFileRender, PartsWithoutNotesGiveNothing) {
  MusicStyle s = OnePartStyle();
  s.parts[0].notes.clear();
  EXPECT_TRUE(RenderPatternsToMidi(s, {&s.patterns[0]}, 120.0, {}, 768).empty());
  s = OnePartStyle();
  // The reference now names an id that no part has, so it contributes no notes although the part
  // still holds them.
  s.patterns[0].partRefs[0].guid = test::TestGuid(9);
  EXPECT_TRUE(RenderPatternsToMidi(s, {&s.patterns[0]}, 120.0, {}, 768).empty());
}

}  // namespace
}  // namespace drev::audio
