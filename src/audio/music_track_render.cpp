/*
 * Turns the segments of an intensity loop into one timed track of MIDI-like events.
 * RenderSegmentsToTrack first expands each segment into pattern instances on a shared tick
 * position, then BuildTrackEvents assigns channels, picks a variation per part, writes the notes
 * and sorts them. VariationState runs through both steps: its seed feeds the choice of pattern and
 * of variation, so the order of the draws decides the result. The caps on steps, ticks and note
 * events bound the work whatever the style data holds.
 */
#include "audio/music_track_render.h"

#include <algorithm>
#include <bit>

#include "app/base/log.h"

namespace drev::audio {
namespace {

constexpr uint32_t kDefaultSeed = 0x9e3779b9u;

// The m-th set bit of mask (m from 0).
int NthEnabled(uint32_t mask, uint32_t m) {
  for (int bit = 0; bit < 32; ++bit)
    if (mask & (1u << bit)) {
      if (m == 0) return bit;
      --m;
    }
  return 0;
}

uint32_t ClampTick(int64_t t) { return uint32_t(std::clamp<int64_t>(t, 0, UINT32_MAX)); }

}  // namespace

// Zero is replaced because the xorshift in NextRandom would return zero forever from it.
VariationState::VariationState(uint32_t s) : seed(s ? s : kDefaultSeed) {}

// Counters and seed carry over, so a later render with the same state continues the variation
// sequences. Instance indexes restart at 0 in each render, so the locks of the previous one must
// go.
void VariationState::BeginRender() {
  lastInstance = -1;
  locks.clear();
}

void VariationState::Reseed(uint32_t s) {
  counters.clear();
  seed = s ? s : kDefaultSeed;
  lastInstance = -1;
  locks.clear();
}

uint32_t LogicalPartId(const PartRef& r) { return uint32_t(int32_t(r.logicalPart)); }

// With q 768, a quarter beat and 4 grids per beat, a beat is 768 ticks and a grid 192; gridStart 6
// is beat 1, grid 2, giving 768 + 384 = 1152 plus timeOffset. Without grids, gridStart counts
// whole beats.
int64_t NoteOffsetInPattern(const StylePart& part, const StyleNote& n, int32_t q) {
  int64_t beat_ticks = int64_t(q) * 4 / (part.beat ? part.beat : 4);
  int64_t grid_ticks = part.gridsPerBeat ? beat_ticks / part.gridsPerBeat : beat_ticks;
  int64_t beat = part.gridsPerBeat ? n.gridStart / part.gridsPerBeat : n.gridStart;
  int64_t grid = part.gridsPerBeat ? n.gridStart % part.gridsPerBeat : 0;
  return grid_ticks * grid + beat_ticks * beat + n.timeOffset;
}

// A non-negative map entry wins, then the band instrument's patch, then the logical part number
// itself.
uint8_t PartProgram(const ProgramMap& map, const BandInstrument* inst, uint32_t logicalPart) {
  uint32_t program = logicalPart;
  auto it = map.find(int32_t(logicalPart));
  if (it != map.end() && it->second >= 0)
    program = uint32_t(it->second);
  else if (inst)
    program = inst->patch;
  return uint8_t(program & 0x7F);
}

uint32_t NextRandom(uint32_t& x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

// Four quarter beats over 2 measures at q 768 give 6144 ticks. A pattern without a measure count
// borrows that of its first part, or else takes 2.
int32_t PatternLengthTicks(const MusicStyle& style, const StylePattern& p, int32_t q) {
  int32_t measures = p.measures;
  if (measures == 0) {
    measures = 2;
    if (!p.partRefs.empty())
      if (const StylePart* part = style.FindPart(p.partRefs[0].guid); part && part->measures != 0)
        measures = part->measures;
  }
  int32_t beats = p.beatsPerMeasure ? p.beatsPerMeasure : 4;
  int32_t beat = p.beat ? p.beat : 4;
  int64_t length = int64_t(beats) * measures * q * 4 / beat;
  return int32_t(std::clamp<int64_t>(length, INT32_MIN, INT32_MAX));
}

// A stem match returns every fitting pattern for the caller to draw from; the fallback ignores the
// stem and returns just the first fit. Empty means no pattern covers the groove level.
std::vector<const StylePattern*> FindPatternCandidates(const MusicStyle& style, int g, const std::string& stem) {
  std::vector<const StylePattern*> out;
  auto holds = [&](const StylePattern& p) {
    return p.embellishment == 0 && p.grooveBottom <= g && g <= p.grooveTop;
  };
  if (!stem.empty())
    for (const StylePattern& p : style.patterns)
      if (holds(p) && p.styleStem == stem) out.push_back(&p);
  if (out.empty())
    for (const StylePattern& p : style.patterns)
      if (holds(p)) {
        out.push_back(&p);
        break;
      }
  return out;
}

std::vector<ChannelAssignment> AssignTrackChannels(const MusicStyle& style,
                                                   const std::vector<const StylePattern*>& patterns) {
  std::vector<ChannelAssignment> out;
  uint8_t c = 0;
  ForEachNewLogicalPart(style, patterns, [&](uint32_t id, const BandInstrument* inst) {
    // Channel 9 goes only to a drum part that arrives when the counter stands there.
    if (!(inst && inst->drums) && c == 9) c = 10;
    // Past 64 parts the numbers start again at 0, so parts can share a channel.
    if (c >= 64) c = 0;
    out.push_back({id, c++});
  });
  return out;
}

// Parts without random variation step through the enabled ones in turn, counted per pattern name
// and part index: mask 0b1011 gives 0, 1, 3, then 0 again. The others draw at random, and parts
// with the same nonzero lock share one draw within an instance.
int ChooseVariation(VariationState& state, int32_t k, const StylePattern& p, int32_t j, uint32_t mask) {
  if (mask == 0) mask = 0xFFFFFFFFu;
  uint32_t n = uint32_t(std::popcount(mask));
  if (j < 0 || size_t(j) >= p.partRefs.size()) return NthEnabled(mask, NextRandom(state.seed) % n);
  const PartRef& ref = p.partRefs[size_t(j)];
  if (ref.randomVariation == 0) {
    int32_t& counter = state.counters[{p.name, j}];
    int v = NthEnabled(mask, uint32_t(counter) % n);
    counter = int32_t((uint32_t(counter) + 1) % n);
    return v;
  }
  if (k != state.lastInstance) {
    state.lastInstance = k;
    state.locks.clear();
  }
  uint8_t lock = ref.variationLock;
  if (lock != 0) {
    auto it = state.locks.find(lock);
    if (it != state.locks.end()) {
      int32_t v = it->second;
      if (v >= 0 && v < 32 && (mask & (1u << v))) return v;
      // The locked variation is not enabled for this part, so it is folded onto one that is: 3
      // with mask 0b0011 gives 3 % 2 = 1, without using up a random number.
      return NthEnabled(mask, uint32_t(v) % n);
    }
  }
  int v = NthEnabled(mask, NextRandom(state.seed) % n);
  if (lock != 0) state.locks[lock] = v;
  return v;
}

// Appends to the caller's lists and advances position past the segment. Repeats are extra passes,
// so 2 plays three times. False means a limit cut the expansion.
bool ExpandSegment(const MusicStyle& style, const SegmentData& seg, int32_t q, uint32_t& random, int32_t& position,
                   std::vector<PatternInstance>& instances, std::vector<uint32_t>& gapMarks,
                   std::vector<uint32_t>& repetitionMarks) {
  uint32_t repeats = uint32_t(seg.repeats);
  bool complete = true;
  if (repeats == kEndlessSegmentRepeats) {
    repeats = 0;  // one pass; the sequencer loops the track
  } else if (repeats > kMaxSegmentRepeats) {
    repeats = kMaxSegmentRepeats;
    complete = false;
  }
  int64_t empty_measure = int64_t(q) * (seg.beatsPerMeasure ? seg.beatsPerMeasure : 4);
  for (uint32_t pass = 0; pass <= repeats; ++pass) {
    int64_t start = position;
    if (start >= kMaxTrackTicks) return false;
    repetitionMarks.push_back(uint32_t(start));
    int64_t d = seg.length;
    int64_t sum = 0;
    bool cut = false;
    // A segment without a length takes that of its first pattern and so ends after it.
    while (d <= 0 || sum < d) {
      if (instances.size() + gapMarks.size() >= kMaxRenderSteps || start + sum >= kMaxTrackTicks) {
        cut = true;
        break;
      }
      // The last listed command at or before this point sets the groove, so a command inside a
      // pattern waits for the next one. Before the first command the level stays -1, which leaves
      // a gap.
      int g = seg.commands.empty() ? seg.grooveLevel : -1;
      for (const SegmentCommand& c : seg.commands)
        if (c.time <= sum) g = c.grooveLevel;
      std::vector<const StylePattern*> candidates;
      if (g >= 0) candidates = FindPatternCandidates(style, g, seg.style);
      if (!candidates.empty()) {
        const StylePattern* p =
            candidates.size() == 1 ? candidates[0] : candidates[NextRandom(random) % candidates.size()];
        int64_t len = PatternLengthTicks(style, *p, q);
        if (d <= 0) d = len;
        // The end is that of the whole pass, not of the pattern: with length 8000 and patterns of
        // 6144, the second starts at 6144 and is bounded at 8000.
        instances.push_back({p, int32_t(std::min<int64_t>(start + sum, INT32_MAX)),
                             int32_t(std::min<int64_t>(start + d, INT32_MAX))});
        // At least one tick is added so that the loop always moves on.
        sum += len > 0 ? len : 1;
        if (d <= 0) break;
      } else {
        if (d <= 0) break;
        gapMarks.push_back(uint32_t(start + sum));
        sum += empty_measure > 0 ? empty_measure : 1;
      }
    }
    if (cut) {
      // The track ends where the limit stopped it.
      position = int32_t(std::min<int64_t>(start + sum, INT32_MAX));
      complete = false;
      break;
    }
    // The last pattern may overrun the pass; the next one still starts exactly at d.
    position = int32_t(std::min<int64_t>(d > 0 ? start + d : start, INT32_MAX));
  }
  if (!complete)
    LogMessage(1, "MusicSystem: segment '%s' cut short at the render limit (repeats %u, length %d)",
               seg.name.c_str(), uint32_t(seg.repeats), seg.length);
  return complete;
}

void BuildTrackEvents(MusicTrack& track, const MusicStyle& style, const std::vector<PatternInstance>& instances,
                      int32_t length, double tempo, const ProgramMap& map, int32_t q, VariationState& state) {
  track = MusicTrack{};
  track.tempo = tempo;
  track.ticksPerQuarter = q;
  track.length = length > 0 ? uint32_t(length) : 0;
  // The track keeps its length here, so a stretch of pure gaps still counts as content.
  if (instances.empty()) return;

  std::vector<const StylePattern*> patterns;
  patterns.reserve(instances.size());
  for (const PatternInstance& in : instances) patterns.push_back(in.pattern);
  std::vector<ChannelAssignment> assignments = AssignTrackChannels(style, patterns);
  std::map<uint32_t, uint8_t> channel_of;
  for (const ChannelAssignment& a : assignments) channel_of.emplace(a.logicalPart, a.channel);

  std::vector<MusicEvent> notes;
  uint64_t used = 0;  // bit per channel
  bool cut = false;
  for (size_t k = 0; k < instances.size() && !cut; ++k) {
    const PatternInstance& in = instances[k];
    const StylePattern& p = *in.pattern;
    for (size_t j = 0; j < p.partRefs.size(); ++j) {
      const PartRef& ref = p.partRefs[j];
      const StylePart* part = style.FindPart(ref.guid);
      if (!part || part->notes.empty()) continue;
      auto ch = channel_of.find(LogicalPartId(ref));
      if (ch == channel_of.end()) continue;
      // Chosen once per part and instance, and just for parts that have notes, so silent parts
      // advance neither counter nor seed.
      int v = ChooseVariation(state, int32_t(k), p, int32_t(j), EnabledVariationMask(*part));
      uint32_t bit = 1u << v;
      for (const StyleNote& n : part->notes) {
        // A zero mask means the note belongs to every variation.
        if (n.variationMask != 0 && !(n.variationMask & bit)) continue;
        int64_t t = NoteOffsetInPattern(*part, n, q) + in.start;
        if (t > in.end) continue;
        if (notes.size() >= kMaxTrackEvents) {
          cut = true;
          break;
        }
        t = std::max<int64_t>(t, 0);
        // A negative duration ends the note where it starts instead of wrapping.
        int64_t off = t + std::max<int32_t>(n.duration, 0);
        notes.push_back({ClampTick(t), ch->second, kMusicNoteOn, n.midiNote, n.velocity});
        notes.push_back({ClampTick(off), ch->second, kMusicNoteOff, n.midiNote, 0});
        used |= uint64_t(1) << (ch->second & 63);
      }
    }
  }
  if (cut) LogMessage(1, "MusicSystem: track cut short at %zu note events", notes.size());
  if (!used) return;

  std::vector<MusicEvent>& events = track.events;
  events.reserve(notes.size() + assignments.size() * 3);
  uint64_t set_up = 0;
  for (const ChannelAssignment& a : assignments) {
    uint64_t bit = uint64_t(1) << (a.channel & 63);
    // When parts share a channel, the first one assigned sets its program, volume and pan.
    if (!(used & bit) || (set_up & bit)) continue;
    set_up |= bit;
    const BandInstrument* inst = style.FindBandInstrument(a.logicalPart);
    uint8_t bank = inst && inst->drums ? 128 : 0;
    events.push_back({0, a.channel, kMusicProgram, bank, PartProgram(map, inst, a.logicalPart)});
    if (inst) {
      events.push_back({0, a.channel, kMusicController, 7, inst->volume});
      events.push_back({0, a.channel, kMusicController, 10, inst->pan});
    }
  }
  events.insert(events.end(), notes.begin(), notes.end());
  // Must be stable: the set-up events were inserted first and so stay ahead of the notes at tick
  // 0.
  std::stable_sort(events.begin(), events.end(), [](const MusicEvent& a, const MusicEvent& b) { return a.tick < b.tick; });

  for (const PatternInstance& in : instances) {
    const StylePattern& p = *in.pattern;
    int64_t measure = int64_t(q) * 4 * (p.beatsPerMeasure ? p.beatsPerMeasure : 4) / (p.beat ? p.beat : 4);
    int64_t end = std::min<int64_t>(int64_t(in.start) + PatternLengthTicks(style, p, q), in.end);
    // A measure of zero ticks would keep the loop below from ending.
    if (measure <= 0) continue;
    for (int64_t t = in.start; t < end; t += measure) track.measureMarks.push_back(ClampTick(t));
  }
}

// With options.state the caller's sequences continue from render to render; otherwise a fresh
// state from options.seed makes the result repeatable.
MusicTrack& RenderSegmentsToTrack(MusicTrack& track, const MusicStyle& style, const IntensityLoop& loop, double tempo,
                                  const ProgramMap& map, int32_t q, const TrackRenderOptions& options) {
  VariationState fresh(options.seed);
  VariationState& state = options.state ? *options.state : fresh;
  state.BeginRender();
  int32_t position = 0;
  std::vector<PatternInstance> instances;
  std::vector<uint32_t> gaps, repetitions;
  for (const SegmentData& seg : loop.segments)
    ExpandSegment(style, seg, q, state.seed, position, instances, gaps, repetitions);
  BuildTrackEvents(track, style, instances, position, tempo, map, q, state);
  // Gap marks go in after BuildTrackEvents, which resets the track, and the sort then restores the
  // ascending order.
  track.measureMarks.insert(track.measureMarks.end(), gaps.begin(), gaps.end());
  std::sort(track.measureMarks.begin(), track.measureMarks.end());
  track.segmentMarks = std::move(repetitions);
  return track;
}

}  // namespace drev::audio
