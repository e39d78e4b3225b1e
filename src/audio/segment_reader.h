#pragma once
// DirectMusic segment files (RIFF form "DMSG"): which style a segment plays, at
// what tempo and groove level, for how long and how often.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace drev::audio {

struct SegmentCommand {
  int32_t time = 0;  // music time, 768 ticks per quarter note
  uint8_t command = 0;
  uint8_t grooveLevel = 0;
};

struct SegmentFile {
  std::string name;
  std::string refFile;  // the last reference file name under the tracks (the style)
  double tempo = 120.0;
  uint8_t grooveLevel = 62;
  int32_t length = 0;
  int16_t resolution = 0;
  uint32_t repeats = 0;
  uint8_t beatsPerMeasure = 4;
  std::vector<SegmentCommand> commands;  // sorted by time
};

// Reads a segment into out (defaults set by the caller). False for a missing or
// short buffer, a form other than "DMSG" or a damaged chunk; when why is given a
// damaged file is described there, otherwise the reader logs it.
bool ReadSegmentRiff(const uint8_t* bytes, size_t length, SegmentFile& out, std::string* why = nullptr);

}  // namespace drev::audio
