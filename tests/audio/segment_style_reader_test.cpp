// Segment and style readers, the shared chunk walker and UTF-16 names.
#include <gtest/gtest.h>

#include <limits>

#include "audio/music_riff.h"
#include "audio/segment_reader.h"
#include "audio/style_reader.h"
#include "support/audio/segment_writer.h"
#include "support/audio/style_writer.h"

namespace drev::audio {
namespace {

using test::ByteBuilder;
using test::Bytes;
using test::Chunk;
using test::List;
using test::Riff;

// Passes the whole buffer to the reader. The reason text is optional, so callers that only need
// the verdict leave it null.
bool ReadSegment(const Bytes& b, SegmentFile& out, std::string* why = nullptr) {
  return ReadSegmentRiff(b.data(), b.size(), out, why);
}
bool ReadStyle(const Bytes& b, MusicStyle& out, std::string* why = nullptr) {
  return ReadStyleRiff(b.data(), b.size(), out, why);
}
// Declared early because the tempo test uses it before its definition further down.
MusicStyle SampleStyle();

TEST(SegmentReader, ReadsHeaderNameTempoTimeSignatureCommandsAndStyleReference) {
  test::SegmentFixture f;
  f.name = "Calm One";
  f.repeats = 3;
  f.length = 6144;
  f.resolution = 7;
  f.tempo = 95.5;
  f.beatsPerMeasure = 3;
  // The commands are written out of order on purpose. After sorting, the one at time 0 comes first
  // and supplies the segment's groove level, 12.
  f.commandTracks = {{{1536, 1, 40}, {0, 0, 12}}};
  f.styleFile = "Jungle.sty";
  Bytes bytes = test::BuildSegmentFile(f);
  SegmentFile s;
  ASSERT_TRUE(ReadSegment(bytes, s));
  EXPECT_EQ(s.name, "Calm One");
  EXPECT_EQ(s.repeats, 3u);
  EXPECT_EQ(s.length, 6144);
  EXPECT_EQ(s.resolution, 7);
  EXPECT_DOUBLE_EQ(s.tempo, 95.5);
  EXPECT_EQ(s.beatsPerMeasure, 3);
  ASSERT_EQ(s.commands.size(), 2u);
  EXPECT_EQ(s.commands[0].time, 0);  // sorted by time
  EXPECT_EQ(s.commands[1].command, 1);
  EXPECT_EQ(s.grooveLevel, 12);
  EXPECT_EQ(s.refFile, "Jungle.sty");
}

TEST(SegmentReader, DefaultsAndGrooveFromEarliestCommandOverTracks) {
  SegmentFile plain;
  // A segment with no chunks at all is valid, and every field then keeps its default.
  ASSERT_TRUE(ReadSegment(Riff("DMSG", {}), plain));
  EXPECT_EQ(plain.grooveLevel, 62);
  EXPECT_DOUBLE_EQ(plain.tempo, 120.0);
  EXPECT_EQ(plain.beatsPerMeasure, 4);

  test::SegmentFixture f;
  f.beatsPerMeasure = 0;  // stored 0 reads as 4
  // The earliest command wins across all tracks, not the first track's first command: groove 9 at
  // time 0 beats groove 30 at time 768.
  f.commandTracks = {{{768, 0, 30}}, {{0, 0, 9}}};
  SegmentFile s;
  ASSERT_TRUE(ReadSegment(test::BuildSegmentFile(f), s));
  EXPECT_EQ(s.grooveLevel, 9);
  EXPECT_EQ(s.beatsPerMeasure, 4);
}

TEST(MusicReaders, TempoThatIsNotAFiniteNumberKeepsTheDefault) {
  // Infinities and NaN are legal bit patterns in a stored double. The read must still succeed and
  // only the tempo fall back, in segments and styles alike.
  for (double bad : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
    test::SegmentFixture f;
    f.tempo = bad;
    SegmentFile seg;
    ASSERT_TRUE(ReadSegment(test::BuildSegmentFile(f), seg));
    EXPECT_DOUBLE_EQ(seg.tempo, 120.0) << bad;
    MusicStyle written = SampleStyle();
    written.tempo = bad;
    MusicStyle style;
    ASSERT_TRUE(ReadStyle(test::BuildStyleFile(written), style));
    EXPECT_DOUBLE_EQ(style.tempo, 120.0) << bad;
  }
}

TEST(SegmentReader, CommandItemSizeOutsideRangeFallsBackToTwelve) {
  struct Case {
    uint32_t written_size;
    size_t expected_commands;
  };
  // 11-byte items are used as written; 100 is out of range and reads 12-byte items.
  for (Case c : {Case{11, 3}, Case{100, 3}}) {
    ByteBuilder payload;
    payload.u32(c.written_size);
    // The items are laid out with the size the reader is expected to use, which for the stored 100
    // is 12 and not the stored value.
    uint32_t stride = c.written_size == 11 ? 11 : 12;
    for (int i = 0; i < 3; ++i) {
      // The fields add up to 12 bytes with the groove level at offset 8, so trimming to 11 loses
      // only the last zero byte.
      Bytes item = ByteBuilder().i32(i * 100).i16(0).u8(0).u8(0).u8(uint8_t(20 + i)).u8(0).u8(0).u8(0);
      item.resize(stride);
      payload.raw(item);
    }
    Bytes seg = Riff("DMSG", {List("trkl", {Riff("DMTK", {Chunk("cmnd", payload)})})});
    SegmentFile s;
    ASSERT_TRUE(ReadSegment(seg, s));
    ASSERT_EQ(s.commands.size(), c.expected_commands) << c.written_size;
    EXPECT_EQ(s.commands[2].grooveLevel, 22);
    // The last item shows a wrong stride best. Reading the 33 bytes of 11-byte items in steps of
    // 12 would yield only two whole items and shift the fields of the second.
    EXPECT_EQ(s.commands[2].time, 200);
  }
}

TEST(SegmentReader, FileChunkDeeperThanThreeListsIsNotSeen) {
  // The chunk sits under four nested lists inside the track. The file is well formed, so the read
  // succeeds and just leaves the reference empty.
  Bytes deep = Riff("DMSG", {List("trkl", {Riff("DMTK", {List("a   ", {List("b   ", {List("c   ", {List("d   ", {
                                                             Chunk("file", test::Utf16("deep.sty"))})})})})})})});
  SegmentFile s;
  ASSERT_TRUE(ReadSegment(deep, s));
  EXPECT_EQ(s.refFile, "");
}

TEST(SegmentReader, RefusesWrongFormsAndDamagedChunks) {
  SegmentFile s;
  // Covers a null buffer, a buffer shorter than a RIFF header, and a style form where a segment is
  // required.
  EXPECT_FALSE(ReadSegmentRiff(nullptr, 0, s));
  Bytes short_buffer = {'R', 'I', 'F', 'F'};
  EXPECT_FALSE(ReadSegment(short_buffer, s));
  EXPECT_FALSE(ReadSegment(Riff("DMST", {}), s));

  // A chunk claiming more bytes than remain.
  Bytes damaged = Riff("DMSG", {test::ChunkWithSize("segh", 5000, Bytes(24, 0))});
  std::string why;
  EXPECT_FALSE(ReadSegment(damaged, s, &why));
  // The reason must name both the chunk and the size it claims, so that a damaged file can be
  // diagnosed from the message.
  EXPECT_NE(why.find("segh"), std::string::npos) << why;
  EXPECT_NE(why.find("5000"), std::string::npos) << why;

  // A size of 0xFFFFFFF8 (largest minus 7) ends the walk instead of wrapping around.
  Bytes huge = Riff("DMSG", {test::ChunkWithSize("junk", 0xFFFFFFF8u, {}), Chunk("segh", Bytes(24, 0))});
  // Adding the 8-byte chunk header to 0xFFFFFFF8 gives 0 in 32 bits, so a wrapped offset would not
  // advance. The valid header chunk behind it must not rescue the read.
  EXPECT_FALSE(ReadSegment(huge, s, &why));
}

TEST(RiffWalker, TruncatedChunkIsNeverHandedToTheHandler) {
  // The second chunk claims 64 bytes and has 8. A handler given it could read past the buffer, so
  // the walker has to stop before the call.
  Bytes bytes = test::Concat({Chunk("aaaa", Bytes(4, 1)), test::ChunkWithSize("bbbb", 64, Bytes(8, 2))});
  std::vector<std::string> seen;
  RiffDamage damage;
  RiffWalker(bytes.data(), bytes.size(), [&](const RiffChunk& c) {
    seen.push_back(FourCCText(c.id));
    return true;
  }, &damage);
  EXPECT_EQ(seen, std::vector<std::string>{"aaaa"});
  // The walk reports damage separately, since the chunks seen before it were handed over normally.
  EXPECT_TRUE(damage.damaged);
}

TEST(Utf16ToAscii, DropsWideUnitsAndStopsAtZero) {
  // 0xE9 lies above 127 and is left out without a substitute. The zero unit ends the name, so the
  // x after it is not read.
  Bytes name = test::Utf16Units({'C', 0xE9, 'a', 'f', 0, 'x'});
  EXPECT_EQ(Utf16ToAscii(name.data(), name.size()), "Caf");
  Bytes odd = test::Utf16Units({'a', 'b'});
  // The size is in bytes, not units: 3 bytes hold one full unit and half of the next.
  EXPECT_EQ(Utf16ToAscii(odd.data(), 3), "a");  // half a unit is not read
}

// A style to write and read back. Most values differ from the reader's defaults, so a field that
// was skipped shows up as a mismatch.
MusicStyle SampleStyle() {
  MusicStyle s;
  s.name = "Jungle";
  s.tempo = 88.0;
  s.beatsPerMeasure = 3;
  s.beat = 8;
  StylePart p = test::TestPart(1, {test::TestNote(0, 60, 200, 90, 0x3, -5), test::TestNote(5, 64)}, 2);
  p.gridsPerBeat = 2;
  p.variationChoices[0] = 0x20000001;
  s.parts.push_back(p);
  s.parts.push_back(test::TestPart(2, {test::TestNote(1, 36)}));
  // The references point to the parts by id, 1 and 2, and give them logical parts 3 and 9. The
  // band below is for 9, so it belongs to the second part.
  StylePattern pat = test::TestPattern("Groove A", 10, 40, {test::TestPartRef(1, 3, 2, 0), test::TestPartRef(2, 9)}, 2);
  pat.embellishment = 1;
  pat.beatsPerMeasure = 3;
  pat.beat = 8;
  s.patterns.push_back(pat);
  // The top bit of the patch value is the drum flag, which the reader returns as a separate field.
  BandInstrument b = test::TestBand(9, 0x80000000u | 0x00010203, 110, 20);
  b.refName = "Kit";
  b.refFile = "drums.dls";
  s.bands.push_back(b);
  return s;
}

TEST(StyleReader, ReadsPartsPatternsAndBand) {
  MusicStyle written = SampleStyle();
  MusicStyle s;
  ASSERT_TRUE(ReadStyle(test::BuildStyleFile(written), s));
  EXPECT_EQ(s.name, "Jungle");
  EXPECT_DOUBLE_EQ(s.tempo, 88.0);
  EXPECT_EQ(s.beatsPerMeasure, 3);
  EXPECT_EQ(s.beat, 8);
  ASSERT_EQ(s.parts.size(), 2u);
  const StylePart& p = s.parts[0];
  // The id has to survive the round trip, because pattern references find their part through it.
  EXPECT_EQ(p.guid, test::TestGuid(1));
  EXPECT_EQ(p.gridsPerBeat, 2);
  EXPECT_EQ(p.measures, 2);
  EXPECT_EQ(p.variationChoices[0], 0x20000001u);
  ASSERT_EQ(p.notes.size(), 2u);
  EXPECT_EQ(p.notes[0].midiNote, 60);
  EXPECT_EQ(p.notes[0].duration, 200);
  EXPECT_EQ(p.notes[0].velocity, 90);
  EXPECT_EQ(p.notes[0].timeOffset, -5);
  // Bits 0 and 1 are set, so the note belongs to variations 0 and 1.
  EXPECT_EQ(p.notes[0].variationMask, 0x3u);
  EXPECT_EQ(p.notes[1].gridStart, 5);
  ASSERT_EQ(s.patterns.size(), 1u);
  const StylePattern& pat = s.patterns[0];
  EXPECT_EQ(pat.name, "Groove A");
  EXPECT_EQ(pat.styleStem, "");
  EXPECT_EQ(pat.grooveBottom, 10);
  EXPECT_EQ(pat.grooveTop, 40);
  EXPECT_EQ(pat.embellishment, 1);
  EXPECT_EQ(pat.measures, 2);
  ASSERT_EQ(pat.partRefs.size(), 2u);
  EXPECT_EQ(pat.partRefs[0].logicalPart, 3);
  EXPECT_EQ(pat.partRefs[0].logicalPart2, 3);
  EXPECT_EQ(pat.partRefs[0].variationLock, 2);
  EXPECT_EQ(pat.partRefs[0].randomVariation, 0);
  ASSERT_EQ(s.bands.size(), 1u);
  EXPECT_EQ(s.bands[0].pChannel, 9u);
  EXPECT_TRUE(s.bands[0].drums);
  EXPECT_EQ(s.bands[0].volume, 110);
  EXPECT_EQ(s.bands[0].pan, 20);
  EXPECT_EQ(s.bands[0].refName, "Kit");
  EXPECT_EQ(s.bands[0].refFile, "drums.dls");
}

TEST(StyleReader, ShortPartHeaderKeepsDefaultsAndWideNoteItemsRead) {
  MusicStyle written = SampleStyle();
  // These two values lie beyond the end of the short header, so the reader must return its
  // defaults 1 and 0 instead.
  written.parts[0].measures = 5;
  written.parts[0].playMode = 1;
  test::StyleWriteOptions o;
  o.shortPartHeader = true;
  // Makes the note items larger than the fields the reader uses. It has to step by the stored item
  // size, and the second note reads as 64 only if it does.
  o.noteItemSize = 30;
  MusicStyle s;
  ASSERT_TRUE(ReadStyle(test::BuildStyleFile(written, o), s));
  EXPECT_EQ(s.parts[0].measures, 1);
  EXPECT_EQ(s.parts[0].playMode, 0);
  ASSERT_EQ(s.parts[0].notes.size(), 2u);
  EXPECT_EQ(s.parts[0].notes[1].midiNote, 64);
}

TEST(StyleReader, RefusesStyleWithoutPartsAndDamagedFiles) {
  MusicStyle s;
  // The header itself is well formed. The style is refused because it has no parts and so nothing
  // to play.
  EXPECT_FALSE(ReadStyle(Riff("DMST", {Chunk("styh", ByteBuilder().u8(4).u8(4).u16(0).f64(100))}), s));
  Bytes good = test::BuildStyleFile(SampleStyle());
  // Cut the file inside the last chunk but keep the RIFF size: the inner list is damaged.
  Bytes cut(good.begin(), good.end() - 40);
  std::string why;
  MusicStyle t;
  EXPECT_FALSE(ReadStyle(cut, t, &why));
  EXPECT_NE(why.find("damaged style"), std::string::npos) << why;
}

TEST(StyleNotes, MusicValueToMidiNote) {
  struct Case {
    uint16_t value;
    uint8_t mode;
    uint8_t midi;
  };
  // In mode 1 the hex digits are octave, chord position, scale offset and accidental. 0x5110 gives
  // 5 * 12 = 60, plus 4 for chord position 1, plus 1 for the scale step, so 65. The last row
  // exceeds 127 with its octave alone, 15 * 12 = 180. In mode 0, 453 & 0x7F is 69.
  const Case cases[] = {
      {453, 0, 69},                 // mode 0: value & 0x7F
      {200, 16, 72},                // mode 16 below 256: value & 0x7F
      {0x5000, 1, 60},              // octave 5, chord position 0
      {0x5100, 1, 64},              // chord position 1
      {0x5110, 1, 65},              // scale offset 1 above the chord tone
      {0x510F, 1, 63},              // accidental -1
      {0x5400, 1, 60},              // chord position 4 or more: chord tone 0
      {0xF3F7, 1, 127},             // clamped
  };
  for (const Case& c : cases) EXPECT_EQ(StyleNoteToMidi(c.value, c.mode), c.midi) << c.value;

  // The part's play mode applies to notes whose own mode is 0.
  MusicStyle written;
  // The note's own mode stays 0, so it inherits mode 1 from the part. Read in mode 0, 0x5100 would
  // give 0 instead of 64.
  StylePart p = test::TestPart(1, {test::TestNote(0, 0)});
  p.playMode = 1;
  p.notes[0].musicValue = 0x5100;
  written.parts.push_back(p);
  MusicStyle s;
  ASSERT_TRUE(ReadStyle(test::BuildStyleFile(written), s));
  EXPECT_EQ(s.parts[0].notes[0].midiNote, 64);
}

TEST(StyleParts, EnabledVariationMask) {
  StylePart p;
  // A part with no choices set would otherwise have nothing to play, so all 32 variations count as
  // enabled.
  EXPECT_EQ(EnabledVariationMask(p), 0xFFFFFFFFu);
  p.variationChoices[0] = 0xE0000000;  // only high bits: not enabled
  p.variationChoices[3] = 1;
  // Bit 28 does enable a variation, while the three bits above it, set in choice 0, do not.
  p.variationChoices[31] = 0x10000000;
  EXPECT_EQ(EnabledVariationMask(p), (1u << 3) | (1u << 31));
}

}  // namespace
}  // namespace drev::audio
