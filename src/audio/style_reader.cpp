/*
 * Parses a DMST RIFF form into a MusicStyle and answers lookups on the result. ReadStyleRiff walks
 * the top-level chunks and hands the lists it knows to a reader for that kind, which fills local
 * objects from the child chunks and appends them to the style. Nested walks share one damage
 * record, so damage found at any depth rejects the whole style at the end. Note pitches are
 * converted to MIDI numbers during the read; the Find methods scan in file order.
 */
#include "audio/style_reader.h"

#include <cmath>
#include <cstring>

#include "audio/music_riff.h"
#include "engine/assets/byte_reader.h"

namespace drev::audio {
namespace {

using assets::ByteReader;

struct StyleContext {
  MusicStyle* style;
  RiffDamage damage;
};

ByteReader Payload(const RiffChunk& c) { return ByteReader(c.data, c.size); }

std::string ReadUnam(const RiffChunk& list, RiffDamage& damage) {
  std::string name;
  bool found = false;
  RiffWalker(list.data, list.size, [&](const RiffChunk& c) {
    if (c.id == FourCC("UNAM")) {
      name = Utf16ToAscii(c.data, c.size);
      found = true;
    }
    return !found;
  }, &damage);
  return name;
}

void ReadNotes(const RiffChunk& c, StylePart& part, std::vector<StyleNote>& notes) {
  if (c.size < 4) return;
  ByteReader r = Payload(c);
  uint32_t item = r.u32();
  // A record size outside 22 to 48, zero included, falls back to 22, which also keeps the next
  // line from dividing by zero. That division drops a partial last record: a 75-byte chunk with
  // 22-byte records holds 3.
  if (item < 22 || item > 48) item = 22;
  uint64_t count = (c.size - 4) / item;
  if (!r.needItems(count, item)) return;
  notes.reserve(notes.size() + count);
  for (uint64_t i = 0; i < count; ++i) {
    // Reads from the record's own start, so extra bytes in records longer than 22 are passed over.
    ByteReader n(c.data + 4 + i * item, 22);
    StyleNote note;
    note.gridStart = n.i32();
    note.variationMask = n.u32();
    note.duration = n.i32();
    note.timeOffset = n.i16();
    note.musicValue = n.u16();
    note.velocity = n.u8();
    n.skip(4);
    note.playMode = n.u8();
    // A note without its own mode takes the part's, so prth has to come before the note chunk for
    // that mode to count.
    uint8_t mode = note.playMode ? note.playMode : part.playMode;
    note.midiNote = StyleNoteToMidi(note.musicValue, mode);
    notes.push_back(note);
  }
}

void ReadPart(const RiffChunk& list, StyleContext& ctx) {
  StylePart part;
  RiffWalker(list.data, list.size, [&](const RiffChunk& c) {
    if (c.id == FourCC("prth") && c.size >= 148) {
      ByteReader r = Payload(c);
      part.beatsPerMeasure = r.u8();
      part.beat = r.u8();
      part.gridsPerBeat = r.u16();
      for (uint32_t& w : part.variationChoices) w = r.u32();
      r.bytes(part.guid.data(), 16);
      // The fields so far fill 148 bytes; measures and play mode are read only from chunks that
      // hold 3 more.
      if (c.size >= 151) {
        part.measures = r.i16();
        part.playMode = r.u8();
      }
    } else if (c.id == FourCC("note")) {
      ReadNotes(c, part, part.notes);
    }
    return true;
  }, &ctx.damage);
  ctx.style->parts.push_back(std::move(part));
}

PartRef ReadPartRef(const RiffChunk& list, RiffDamage& damage) {
  PartRef ref;
  RiffWalker(list.data, list.size, [&](const RiffChunk& c) {
    if (c.id == FourCC("prfc") && c.size >= 18) {
      ByteReader r = Payload(c);
      r.bytes(ref.guid.data(), 16);
      ref.logicalPart = r.i16();
      ref.logicalPart2 = ref.logicalPart;
      if (c.size >= 19) ref.variationLock = r.u8();
      if (c.size >= 22) {
        r.skip(2);
        ref.randomVariation = r.u8();
      }
    }
    return true;
  }, &damage);
  return ref;
}

void ReadPattern(const RiffChunk& list, StyleContext& ctx) {
  StylePattern pattern;
  RiffWalker(list.data, list.size, [&](const RiffChunk& c) {
    if (c.id == FourCC("ptnh") && c.size >= 10) {
      ByteReader r = Payload(c);
      pattern.beatsPerMeasure = r.u8();
      pattern.beat = r.u8();
      r.skip(2);
      pattern.grooveBottom = r.u8();
      pattern.grooveTop = r.u8();
      pattern.embellishment = r.i16();
      pattern.measures = r.i16();
    } else if (c.isList && c.listType == FourCC("UNFO")) {
      pattern.name = ReadUnam(c, ctx.damage);
    } else if (c.isList && c.listType == FourCC("pref")) {
      pattern.partRefs.push_back(ReadPartRef(c, ctx.damage));
    }
    return !ctx.damage.damaged;
  }, &ctx.damage);
  ctx.style->patterns.push_back(std::move(pattern));
}

void ReadBandInstrument(const RiffChunk& list, StyleContext& ctx) {
  BandInstrument inst;
  RiffWalker(list.data, list.size, [&](const RiffChunk& c) {
    if (c.id == FourCC("bins") && c.size >= 36) {
      ByteReader r = Payload(c);
      inst.patch = r.u32();
      // Offsets count from the chunk start; the 36-byte minimum covers the furthest field read, at
      // 33.
      r.seek(24);
      inst.pChannel = r.u32();
      r.seek(32);
      inst.pan = r.u8();
      inst.volume = r.u8();
      inst.drums = (inst.patch & 0x80000000u) != 0;
    } else if (c.isList && c.listType == FourCC("DMRF")) {
      RiffWalker(c.data, c.size, [&](const RiffChunk& ref) {
        if (ref.id == FourCC("name")) inst.refName = Utf16ToAscii(ref.data, ref.size);
        if (ref.id == FourCC("file")) inst.refFile = Utf16ToAscii(ref.data, ref.size);
        return true;
      }, &ctx.damage);
    }
    return !ctx.damage.damaged;
  }, &ctx.damage);
  ctx.style->bands.push_back(std::move(inst));
}

void ReadBand(const RiffChunk& band, StyleContext& ctx) {
  RiffWalker(band.data, band.size, [&](const RiffChunk& c) {
    if (c.isList && c.listType == FourCC("lbil")) {
      RiffWalker(c.data, c.size, [&](const RiffChunk& item) {
        if (item.isList && item.listType == FourCC("lbin")) ReadBandInstrument(item, ctx);
        return !ctx.damage.damaged;
      }, &ctx.damage);
    }
    return !ctx.damage.damaged;
  }, &ctx.damage);
}

}  // namespace

// Splits the value into four hex digits: octave, chord position, scale steps above the chord tone
// and a signed accidental. For 0x5210 in a mode other than 0, octave 5 gives 60, position 2 gives
// chord tone 7, and one scale step up from 7 is 9, a distance of 2, so the note is 69.
uint8_t StyleNoteToMidi(uint16_t musicValue, uint8_t playMode) {
  if (playMode == 0 || (playMode == 16 && musicValue < 256)) return uint8_t(musicValue & 0x7F);
  int octave = (musicValue >> 12) & 0xF;
  int chordPosition = (musicValue >> 8) & 0xF;
  int scaleOffset = (musicValue >> 4) & 0xF;
  int accidental = musicValue & 0xF;
  // Digits 8 to 15 stand for -8 to -1.
  if (accidental >= 8) accidental -= 16;
  constexpr uint64_t kChord = 0x891;     // semitones 0, 4, 7, 11
  constexpr uint64_t kScale = 0xAB5AB5;  // major scale over two octaves
  // Stays at the root when the chord position is past the four tones in kChord.
  int chordTone = 0;
  for (int s = 0, count = 0; s < 24; ++s) {
    if (!((kChord >> s) & 1)) continue;
    if (count == chordPosition) {
      chordTone = s;
      break;
    }
    ++count;
  }
  int distance = 0;
  if (scaleOffset != 0) {
    // Kept when the scale runs out before the requested step; above chord tone 11 the table holds
    // 7 steps.
    distance = 1;
    for (int d = 1, count = 0; d <= 24; ++d) {
      int s = chordTone + d;
      if (s < 64 && ((kScale >> s) & 1) && ++count == scaleOffset) {
        distance = d;
        break;
      }
    }
  }
  int note = 12 * octave + chordTone + distance + accidental;
  if (note < 0) note = 0;
  if (note > 127) note = 127;
  return uint8_t(note);
}

// Sets bit i when choice i has any of its low 29 bits set. A part with no enabled variation counts
// as having all 32, so the result is never zero.
uint32_t EnabledVariationMask(const StylePart& part) {
  uint32_t mask = 0;
  for (int i = 0; i < 32; ++i)
    if (part.variationChoices[size_t(i)] & 0x1FFFFFFFu) mask |= 1u << i;
  return mask ? mask : 0xFFFFFFFFu;
}

// Tries the stem first, then drops that condition, so an unknown stem can still find a pattern for
// the level. Both groove bounds are inclusive. The pointer can go stale when patterns is changed.
const StylePattern* MusicStyle::FindPattern(int grooveLevel, const std::string& stem) const {
  auto holds = [&](const StylePattern& p) {
    return p.embellishment == 0 && p.grooveBottom <= grooveLevel && grooveLevel <= p.grooveTop;
  };
  if (!stem.empty())
    for (const StylePattern& p : patterns)
      if (holds(p) && p.styleStem == stem) return &p;
  for (const StylePattern& p : patterns)
    if (holds(p)) return &p;
  return nullptr;
}

const StylePart* MusicStyle::FindPart(const std::array<uint8_t, 16>& guid) const {
  for (const StylePart& p : parts)
    if (p.guid == guid) return &p;
  return nullptr;
}

const BandInstrument* MusicStyle::FindBandInstrument(uint32_t pChannel) const {
  for (const BandInstrument& b : bands)
    if (b.pChannel == pChannel) return &b;
  return nullptr;
}

// Fills out as it goes, so a false result can leave it partly filled. why is passed on only for
// damage, not for a wrong form or a style without parts.
bool ReadStyleRiff(const uint8_t* bytes, size_t length, MusicStyle& out, std::string* why) {
  const uint8_t* payload = nullptr;
  size_t payload_length = 0;
  if (!OpenRiffForm(bytes, length, FourCC("DMST"), payload, payload_length)) return false;
  StyleContext ctx{&out, {}};
  RiffWalker(payload, payload_length, [&](const RiffChunk& c) {
    if (c.id == FourCC("styh") && c.size >= 12) {
      ByteReader r(c.data, c.size);
      out.beatsPerMeasure = r.u8();
      out.beat = r.u8();
      r.skip(2);
      uint64_t bits = r.u64();
      double tempo = 0;
      std::memcpy(&tempo, &bits, sizeof bits);
      // An infinite tempo would make every tick zero samples long; keep the default.
      if (std::isfinite(tempo)) out.tempo = tempo;
    } else if (c.isList && c.listType == FourCC("UNFO")) {
      out.name = ReadUnam(c, ctx.damage);
    } else if (c.isList && c.listType == FourCC("part")) {
      ReadPart(c, ctx);
    } else if (c.isList && c.listType == FourCC("pttn")) {
      ReadPattern(c, ctx);
    } else if (c.isList && c.listType == FourCC("DMBD")) {
      ReadBand(c, ctx);
    }
    return !ctx.damage.damaged;
  }, &ctx.damage);
  if (ctx.damage.damaged) {
    ReportDamagedMusicFile("style", ctx.damage, why);
    return false;
  }
  return !out.parts.empty();
}

}  // namespace drev::audio
