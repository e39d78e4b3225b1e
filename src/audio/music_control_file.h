#pragma once
// The plain-text control file of a music directory: which segments make up each
// intensity, the initial intensity, and the transitions between intensities.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace drev::audio {

struct IntensityEntry {
  int32_t repeats = 0;        // further passes after the first; -1 forever
  int32_t nextIntensity = 0;  // 0 none
  std::vector<std::string> segments;  // lower case, without ".sgt"
};

struct TransitionEntry {
  int32_t from = 0;
  int32_t to = 0;
  std::string boundary;  // upper case: "BEAT", "MEASURE", "SEGMENT" or other
  std::string option;    // upper case, kept only
  std::string segment;   // lower case, without ".sgt"; empty when absent
};

using IntensityTable = std::map<int32_t, IntensityEntry>;
using TransitionTable = std::map<std::pair<int32_t, int32_t>, TransitionEntry>;

// The number after the first non-comment line whose first word equals keyword
// (any case); the default when there is none.
int32_t FindControlValue(std::string_view text, std::string_view keyword, int32_t fallback);

IntensityTable ParseIntensityLines(std::string_view text);
TransitionTable ParseTransitionLines(std::string_view text);

}  // namespace drev::audio
