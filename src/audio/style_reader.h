#pragma once
// DirectMusic style files (RIFF form "DMST"): parts with their notes, patterns that
// combine parts for a range of groove levels, and the band that assigns instruments
// to performance channels. Only what the music renderers use is read.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace drev::audio {

struct StyleNote {
  int32_t gridStart = 0;
  int32_t duration = 0;
  int16_t timeOffset = 0;
  uint16_t musicValue = 0;
  uint8_t midiNote = 0;
  uint8_t velocity = 0;
  uint8_t playMode = 0;
  uint32_t variationMask = 0;
};

struct StylePart {
  std::array<uint8_t, 16> guid{};
  std::vector<StyleNote> notes;
  uint8_t beatsPerMeasure = 4;
  uint8_t beat = 4;
  uint16_t gridsPerBeat = 4;
  uint8_t playMode = 0;
  int16_t measures = 1;
  std::array<uint32_t, 32> variationChoices{};
};

struct PartRef {
  std::array<uint8_t, 16> guid{};
  int16_t logicalPart = 0;
  int16_t logicalPart2 = 0;  // stored beside the first; receives the same value
  uint8_t variationLock = 0;
  uint8_t randomVariation = 1;
};

struct StylePattern {
  std::string name;
  std::string styleStem;  // stem of the style file the pattern came from
  uint8_t grooveBottom = 0;
  uint8_t grooveTop = 100;
  int16_t beatsPerMeasure = 4;
  int16_t beat = 4;
  int16_t embellishment = 0;
  int16_t measures = 0;
  std::vector<PartRef> partRefs;
};

struct BandInstrument {
  uint32_t pChannel = 0;
  uint32_t patch = 0;  // MSB bits 16-22, LSB bits 8-14, program bits 0-6, drum bit 31
  uint8_t volume = 127;
  uint8_t pan = 64;
  bool drums = false;
  std::string refName;
  std::string refFile;
};

struct MusicStyle {
  std::string name;
  double tempo = 120.0;
  int16_t beatsPerMeasure = 4;
  int16_t beat = 4;
  std::vector<StylePart> parts;
  std::vector<StylePattern> patterns;
  std::vector<BandInstrument> bands;

  // With a non-empty stem, the first non-embellishment pattern of that stem whose
  // groove range holds the level; otherwise (or failing that) the first
  // non-embellishment pattern whose range holds it. Null when none.
  const StylePattern* FindPattern(int grooveLevel, const std::string& stem) const;
  // The first part whose GUID matches, or null.
  const StylePart* FindPart(const std::array<uint8_t, 16>& guid) const;
  // The first band instrument on the performance channel, or null.
  const BandInstrument* FindBandInstrument(uint32_t pChannel) const;
};

// Reads a style into out (which the caller set to its defaults). False for a
// missing or short buffer, a form other than "DMST", a damaged chunk (a declared
// size past the bytes that remain) or a style without parts. When why is given a
// damaged file is described there; otherwise the reader logs it.
bool ReadStyleRiff(const uint8_t* bytes, size_t length, MusicStyle& out, std::string* why = nullptr);

// Bit i set when variation-choice word i has any of its low 29 bits set; all 32
// bits when no word has.
uint32_t EnabledVariationMask(const StylePart& part);

// The MIDI note of a note value under the given effective play mode.
uint8_t StyleNoteToMidi(uint16_t musicValue, uint8_t playMode);

}  // namespace drev::audio
