#pragma once
// Writes DirectMusic style files (RIFF "DMST") for the tests from the reader's own
// records: header, name, parts with notes, patterns with part references, band.
#include <cstdint>

#include "audio/style_reader.h"
#include "support/audio/music_riff_writer.h"

namespace drev::test {

struct StyleWriteOptions {
  uint32_t noteItemSize = 22;  // written in the "note" header; items padded to it
  bool shortPartHeader = false;  // a 148-byte "prth" without measures and play mode
  bool writeBand = true;
};

Bytes BuildStyleFile(const audio::MusicStyle& style, const StyleWriteOptions& options = {});

// A GUID whose bytes are all n.
std::array<uint8_t, 16> TestGuid(uint8_t n);

// A part of the given GUID and notes (music values are MIDI notes, play mode 0).
audio::StylePart TestPart(uint8_t guid, std::vector<audio::StyleNote> notes, int16_t measures = 1);
audio::StyleNote TestNote(int32_t gridStart, uint8_t midi, int32_t duration = 100, uint8_t velocity = 100,
                          uint32_t variationMask = 0, int16_t timeOffset = 0);
audio::PartRef TestPartRef(uint8_t guid, int16_t logicalPart, uint8_t lock = 0, uint8_t random = 1);
audio::StylePattern TestPattern(const std::string& name, uint8_t grooveBottom, uint8_t grooveTop,
                                std::vector<audio::PartRef> refs, int16_t measures = 0);
audio::BandInstrument TestBand(uint32_t pChannel, uint32_t patch, uint8_t volume = 100, uint8_t pan = 64);

}  // namespace drev::test
