/*
 * Serialises a MusicStyle into a style file and supplies short makers for the records that go into
 * one. BuildStyleFile writes the header and name, then parts, then patterns, then the optional
 * band. Patterns point to parts by GUID, so a test links them by giving TestPart and TestPartRef
 * the same number. The options vary the layout, such as the note item size or a shorter part
 * header, without touching the style itself.
 */
#include "support/audio/style_writer.h"

namespace drev::test {

using namespace audio;

std::array<uint8_t, 16> TestGuid(uint8_t n) {
  std::array<uint8_t, 16> g;
  g.fill(n);
  return g;
}

StylePart TestPart(uint8_t guid, std::vector<StyleNote> notes, int16_t measures) {
  StylePart p;
  p.guid = TestGuid(guid);
  p.notes = std::move(notes);
  p.measures = measures;
  return p;
}

StyleNote TestNote(int32_t gridStart, uint8_t midi, int32_t duration, uint8_t velocity, uint32_t variationMask,
                   int16_t timeOffset) {
  StyleNote n;
  n.gridStart = gridStart;
  // Both fields get the MIDI number, but the file stores musicValue alone.
  n.musicValue = midi;
  n.midiNote = midi;
  n.duration = duration;
  n.velocity = velocity;
  n.variationMask = variationMask;
  n.timeOffset = timeOffset;
  return n;
}

PartRef TestPartRef(uint8_t guid, int16_t logicalPart, uint8_t lock, uint8_t random) {
  PartRef r;
  r.guid = TestGuid(guid);
  // Sets both logical parts alike; BuildStyleFile writes the first one.
  r.logicalPart = r.logicalPart2 = logicalPart;
  r.variationLock = lock;
  r.randomVariation = random;
  return r;
}

StylePattern TestPattern(const std::string& name, uint8_t grooveBottom, uint8_t grooveTop, std::vector<PartRef> refs,
                         int16_t measures) {
  StylePattern p;
  p.name = name;
  p.grooveBottom = grooveBottom;
  p.grooveTop = grooveTop;
  p.partRefs = std::move(refs);
  p.measures = measures;
  return p;
}

BandInstrument TestBand(uint32_t pChannel, uint32_t patch, uint8_t volume, uint8_t pan) {
  BandInstrument b;
  b.pChannel = pChannel;
  b.patch = patch;
  b.volume = volume;
  b.pan = pan;
  // The top bit of the patch marks a drum kit: 0x80000005 is drums, 5 is not. The flag is not
  // written by itself, as the patch already carries it.
  b.drums = (patch & 0x80000000u) != 0;
  return b;
}

Bytes BuildStyleFile(const MusicStyle& s, const StyleWriteOptions& o) {
  std::vector<Bytes> kids;
  kids.push_back(Chunk("styh", ByteBuilder().u8(uint8_t(s.beatsPerMeasure)).u8(uint8_t(s.beat)).u16(0).f64(s.tempo)));
  kids.push_back(List("UNFO", {Chunk("UNAM", Utf16(s.name))}));
  for (const StylePart& p : s.parts) {
    ByteBuilder h;
    h.u8(p.beatsPerMeasure).u8(p.beat).u16(p.gridsPerBeat);
    for (uint32_t w : p.variationChoices) h.u32(w);
    h.raw(Bytes(p.guid.begin(), p.guid.end()));
    // Up to here the header has 4 + 128 + 16 = 148 bytes, where the short form ends; these fields
    // bring it to 152.
    if (!o.shortPartHeader) h.i16(p.measures).u8(p.playMode).u8(0);
    ByteBuilder n;
    n.u32(o.noteItemSize);
    for (const StyleNote& note : p.notes) {
      // The fields add up to 22 bytes: three of 4, two of 2, the velocity, 4 zeros and the play
      // mode. A larger item size is filled with zeros after them, so the reader must step by the
      // stored size.
      n.i32(note.gridStart).u32(note.variationMask).i32(note.duration).i16(note.timeOffset).u16(note.musicValue)
          .u8(note.velocity).zeros(4).u8(note.playMode);
      if (o.noteItemSize > 22) n.zeros(o.noteItemSize - 22);
    }
    kids.push_back(List("part", {Chunk("prth", h), Chunk("note", n)}));
  }
  for (const StylePattern& p : s.patterns) {
    std::vector<Bytes> pk;
    pk.push_back(Chunk("ptnh", ByteBuilder().u8(uint8_t(p.beatsPerMeasure)).u8(uint8_t(p.beat)).u16(4)
                                   .u8(p.grooveBottom).u8(p.grooveTop).i16(p.embellishment).i16(p.measures)));
    pk.push_back(List("UNFO", {Chunk("UNAM", Utf16(p.name))}));
    for (const PartRef& r : p.partRefs) {
      ByteBuilder c;
      // 22 bytes: the GUID's 16, the logical part's 2, and four single bytes.
      c.raw(Bytes(r.guid.begin(), r.guid.end())).i16(r.logicalPart).u8(r.variationLock).u8(0).u8(0)
          .u8(r.randomVariation);
      pk.push_back(List("pref", {Chunk("prfc", c)}));
    }
    kids.push_back(List("pttn", pk));
  }
  if (o.writeBand && !s.bands.empty()) {
    std::vector<Bytes> items;
    for (const BandInstrument& b : s.bands) {
      ByteBuilder bins;
      // The file holds pan before volume, the reverse of TestBand's arguments. The item is 36
      // bytes long.
      bins.u32(b.patch).zeros(20).u32(b.pChannel).zeros(4).u8(b.pan).u8(b.volume).zeros(2);
      std::vector<Bytes> ik{Chunk("bins", bins)};
      // One of the two names is enough to write the reference, and then both chunks are present,
      // the empty one as a lone terminator.
      if (!b.refName.empty() || !b.refFile.empty())
        ik.push_back(List("DMRF", {Chunk("name", Utf16(b.refName)), Chunk("file", Utf16(b.refFile))}));
      items.push_back(List("lbin", ik));
    }
    kids.push_back(List("DMBD", {List("lbil", items)}));
  }
  return Riff("DMST", kids);
}

}  // namespace drev::test
