#pragma once
// A Standard MIDI File parser for the tests: header, tracks, events with absolute
// ticks (running status and meta events included); every length is checked.
#include <cstdint>
#include <string>
#include <vector>

#include "support/audio/music_riff_writer.h"

namespace drev::test {

struct SmfEvent {
  uint32_t tick = 0;
  uint32_t delta = 0;
  uint8_t status = 0;  // 0xFF for meta events
  uint8_t data1 = 0;
  uint8_t data2 = 0;
  uint8_t metaType = 0;
  Bytes meta;
};

struct SmfFile {
  bool ok = false;
  std::string error;
  uint16_t format = 0, trackCount = 0, division = 0;
  std::vector<std::vector<SmfEvent>> tracks;
  std::vector<uint32_t> trackLengths;  // as written in each "MTrk"
};

SmfFile ParseSmf(const Bytes& bytes);

}  // namespace drev::test
