#pragma once
// Writes DirectMusic segment files (RIFF "DMSG") for the tests: header, name and a
// track list with tempo, time signature, command and style-reference tracks.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/segment_reader.h"
#include "support/audio/music_riff_writer.h"

namespace drev::test {

struct SegmentFixture {
  std::string name;
  uint32_t repeats = 0;
  int32_t length = 0;
  uint16_t resolution = 0;
  std::optional<double> tempo;              // a tempo track when set
  std::optional<uint8_t> beatsPerMeasure;   // a time-signature track when set
  std::vector<std::vector<audio::SegmentCommand>> commandTracks;
  uint32_t commandItemSize = 12;
  std::string styleFile;                    // a style-reference track when not empty
};

Bytes BuildSegmentFile(const SegmentFixture& fixture);
// A segment of one groove level (as one command at time 0) on the given style file.
Bytes SimpleSegment(const std::string& styleFile, uint8_t grooveLevel, std::optional<double> tempo = 100.0,
                    int32_t length = 0, uint32_t repeats = 0);

}  // namespace drev::test
