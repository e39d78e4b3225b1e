#pragma once
// Renders intensity loops (lists of segments) to event tracks: chooses the pattern
// for each stretch of each segment, a variation for each part of each placed
// pattern, assigns channels and emits note, program and controller events with
// measure and segment-repetition marks.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "audio/music_directory.h"
#include "audio/music_track.h"
#include "audio/song_plan.h"
#include "audio/style_reader.h"

namespace drev::audio {

// Limits that keep a damaged or hostile segment from hanging a level load or
// exhausting memory. A repeat count of 0xFFFFFFFF (endless in the segment format)
// renders one pass: the sequencer loops the track itself.
constexpr uint32_t kEndlessSegmentRepeats = 0xFFFFFFFFu;
constexpr uint32_t kMaxSegmentRepeats = 255;          // extra passes beyond this are dropped
constexpr size_t kMaxRenderSteps = size_t(1) << 16;   // pattern instances + empty measures per render
constexpr int64_t kMaxTrackTicks = int64_t(1) << 25;  // about 6 hours at 120 bpm
constexpr size_t kMaxTrackEvents = size_t(1) << 22;   // note events per rendered track or MIDI image

struct VariationState {
  explicit VariationState(uint32_t seed = 0);
  void BeginRender();
  void Reseed(uint32_t seed);

  uint32_t seed;
  int32_t lastInstance = -1;
  std::map<uint8_t, int32_t> locks;
  std::map<std::pair<std::string, int32_t>, int32_t> counters;
};

struct PatternInstance {
  const StylePattern* pattern = nullptr;
  int32_t start = 0;
  int32_t end = 0;
};

struct ChannelAssignment {
  uint32_t logicalPart = 0;
  uint8_t channel = 0;
};

struct TrackRenderOptions {
  VariationState* state = nullptr;  // none: a fresh state from seed
  uint32_t seed = 0;
};

uint32_t NextRandom(uint32_t& seed);

int32_t PatternLengthTicks(const MusicStyle& style, const StylePattern& pattern, int32_t ticksPerQuarter);
std::vector<const StylePattern*> FindPatternCandidates(const MusicStyle& style, int grooveLevel,
                                                        const std::string& styleStem);
std::vector<ChannelAssignment> AssignTrackChannels(const MusicStyle& style,
                                                   const std::vector<const StylePattern*>& patterns);
int ChooseVariation(VariationState& state, int32_t instance, const StylePattern& pattern, int32_t partRefIndex,
                    uint32_t enabledMask);

// Appends the instances of every pass of one segment; position moves past it.
// Returns false when a render limit cut the segment short.
bool ExpandSegment(const MusicStyle& style, const SegmentData& segment, int32_t ticksPerQuarter, uint32_t& random,
                   int32_t& position, std::vector<PatternInstance>& instances, std::vector<uint32_t>& gapMarks,
                   std::vector<uint32_t>& repetitionMarks);

void BuildTrackEvents(MusicTrack& track, const MusicStyle& style, const std::vector<PatternInstance>& instances,
                      int32_t length, double tempo, const ProgramMap& map, int32_t ticksPerQuarter,
                      VariationState& state);

MusicTrack& RenderSegmentsToTrack(MusicTrack& track, const MusicStyle& style, const IntensityLoop& loop, double tempo,
                                  const ProgramMap& map, int32_t ticksPerQuarter, const TrackRenderOptions& options);

}  // namespace drev::audio
