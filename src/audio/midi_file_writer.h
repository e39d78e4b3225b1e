#pragma once
// Standard MIDI File images in memory: format 1, one tempo track and one track per
// channel, every event with its status byte.
#include <cstdint>
#include <map>
#include <vector>

namespace drev::audio {

struct MidiFileEvent {
  int32_t tick = 0;
  uint8_t status = 0;
  uint8_t data1 = 0;
  uint8_t data2 = 0;
};

// Channel -> its events, written in ascending channel order.
using MidiChannelEvents = std::map<uint8_t, std::vector<MidiFileEvent>>;

std::vector<uint8_t> MidiFileWriter(const MidiChannelEvents& channels, double tempo, uint16_t division);

// Microseconds per quarter note for the tempo track: 60000000 / tempo truncated,
// kept within the 24-bit field (1 .. 0xFFFFFF); 500000 for a tempo that is not a
// positive number.
uint32_t MidiTempoMicroseconds(double tempo);

void AppendU16BE(std::vector<uint8_t>& out, uint16_t v);
void AppendU32BE(std::vector<uint8_t>& out, uint32_t v);
void AppendVarLen(std::vector<uint8_t>& out, uint32_t v);

}  // namespace drev::audio
