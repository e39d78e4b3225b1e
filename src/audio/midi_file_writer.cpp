/*
 * Serializes per-channel events as a format 1 MIDI file: a header, a tempo track, then one track
 * per channel. Each list must already be sorted by tick, because times are written as differences.
 */
#include "audio/midi_file_writer.h"

#include <cmath>

namespace drev::audio {

void AppendU16BE(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

void AppendU32BE(std::vector<uint8_t>& out, uint32_t v) {
  AppendU16BE(out, uint16_t(v >> 16));
  AppendU16BE(out, uint16_t(v));
}

// Splits the value into 7-bit groups and writes the highest first, with bit 7 set on all but the
// last. 480 becomes 0x83 0x60, and 0 still gives one byte.
void AppendVarLen(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = uint8_t(v & 0x7F);
    v >>= 7;
  } while (v);
  while (n > 1) out.push_back(uint8_t(groups[--n] | 0x80));
  out.push_back(groups[0]);
}

uint32_t MidiTempoMicroseconds(double tempo) {
  // The negated test also catches NaN. The fallback equals 120 beats per minute.
  if (!(tempo > 0) || !std::isfinite(tempo)) return 500000;
  double us = std::trunc(60000000.0 / tempo);
  if (us < 1) return 1;
  // The tempo event has three bytes for this value.
  if (us > 0xFFFFFF) return 0xFFFFFF;
  return uint32_t(us);
}

std::vector<uint8_t> MidiFileWriter(const MidiChannelEvents& channels, double tempo, uint16_t division) {
  size_t events = 0;
  for (const auto& [ch, list] : channels) events += list.size();
  std::vector<uint8_t> out;
  out.reserve(40 + channels.size() * 12 + events * 6);
  out.insert(out.end(), {'M', 'T', 'h', 'd'});
  AppendU32BE(out, 6);
  AppendU16BE(out, 1);
  AppendU16BE(out, uint16_t(channels.size() + 1));
  AppendU16BE(out, division);
  out.insert(out.end(), {'M', 'T', 'r', 'k'});
  // Seven bytes of tempo event plus four of end-of-track.
  AppendU32BE(out, 11);
  uint32_t us = MidiTempoMicroseconds(tempo);
  out.insert(out.end(), {0x00, 0xFF, 0x51, 0x03, uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us), 0x00, 0xFF,
                         0x2F, 0x00});
  for (const auto& [ch, list] : channels) {
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    size_t length_at = out.size();
    AppendU32BE(out, 0);
    int32_t previous = 0;
    for (const MidiFileEvent& e : list) {
      int64_t delta = int64_t(e.tick) - previous;
      // Ticks 0, 480, 480 give deltas 0, 480, 0; a backward step becomes 0.
      AppendVarLen(out, delta > 0 ? uint32_t(delta) : 0);
      previous = e.tick;
      out.push_back(e.status);
      out.push_back(e.data1);
      uint8_t kind = e.status >> 4;
      if (kind != 0xC && kind != 0xD) out.push_back(e.data2);
    }
    out.insert(out.end(), {0x00, 0xFF, 0x2F, 0x00});
    // Fills in the placeholder; the length excludes its own four bytes.
    uint32_t length = uint32_t(out.size() - length_at - 4);
    for (int i = 0; i < 4; ++i) out[length_at + size_t(i)] = uint8_t(length >> (24 - 8 * i));
  }
  return out;
}

}  // namespace drev::audio
