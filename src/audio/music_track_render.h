#pragma once
// Renders intensity loops (lists of segments) to event tracks: chooses the pattern
// for each stretch of each segment, a variation for each part of each placed
// pattern, assigns channels and emits note, program and controller events with
// measure and segment-repetition marks.
#include <cstdint>
#include <map>
#include <set>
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

// Helpers shared with the MIDI file renderer.
// The logical part id of a part reference (its PChannel), sign-extended.
uint32_t LogicalPartId(const PartRef& ref);
// Where a note starts within its pattern, in ticks: its grid start split into
// beats and grids of the part, plus its time offset.
int64_t NoteOffsetInPattern(const StylePart& part, const StyleNote& note, int32_t ticksPerQuarter);
// Calls assign(logical part id, its first band instrument or null) once per
// logical part, in the order in which the patterns' part references first name it.
template <typename Assign>
void ForEachNewLogicalPart(const MusicStyle& style, const std::vector<const StylePattern*>& patterns,
                           Assign&& assign) {
  std::set<uint32_t> seen;
  for (const StylePattern* p : patterns)
    for (const PartRef& r : p->partRefs) {
      const uint32_t id = LogicalPartId(r);
      if (seen.insert(id).second) assign(id, style.FindBandInstrument(id));
    }
}
// The 7-bit program of a logical part: its program-map entry when 0 or more, else
// the band instrument's patch, else the part id itself.
uint8_t PartProgram(const ProgramMap& map, const BandInstrument* instrument, uint32_t logicalPart);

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
