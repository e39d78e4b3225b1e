#pragma once
// The song plan of a level: everything needed to render an intensity loop or a
// transition segment again during play. Built once per level, then read-only and
// shared by shared pointer.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "audio/music_directory.h"
#include "audio/segment_reader.h"
#include "audio/style_reader.h"

namespace drev::audio {

struct SegmentData {
  std::string name;   // as listed: lower case, no extension
  std::string style;  // stem of the segment's style reference
  int32_t grooveLevel = 0;
  int32_t length = 0;
  int32_t repeats = 0;  // used as an unsigned count of extra passes
  int32_t beatsPerMeasure = 4;
  std::vector<SegmentCommand> commands;
};

struct IntensityLoop {
  std::vector<SegmentData> segments;
  double tempo = 0;
};

struct SongPlan {
  MusicStyle style;
  ProgramMap programMap;
  std::map<int32_t, IntensityLoop> loops;
  std::map<std::string, IntensityLoop> transitionLoops;
};

}  // namespace drev::audio
