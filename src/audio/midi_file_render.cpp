/*
 * Turns style patterns into a MIDI file image. Logical parts are first given file channels, then
 * each channel gets its band setup and its notes, with patterns following one another in time.
 * Channels without notes are dropped, the rest are sorted by tick, and the file writer turns them
 * into bytes. The motif and groove functions only choose patterns and hand them to the common
 * renderer.
 */
#include "audio/midi_file_render.h"

#include <algorithm>
#include <climits>
#include <set>

#include "app/base/log.h"
#include "audio/midi_file_writer.h"
#include "audio/music_track_render.h"

namespace drev::audio {
namespace {

struct FileChannel {
  uint32_t logicalPart;
  uint8_t channel;
};

// Times are summed in 64 bits and saturate here, so a very long list cannot wrap to negative
// ticks.
int32_t ClampTick(int64_t t) { return int32_t(std::clamp<int64_t>(t, INT32_MIN, INT32_MAX)); }

// Channels are handed out in the order the parts are visited: 0 to 8, then 10 to 15, then again
// from 0. The sixteenth part without drums therefore shares channel 0 with the first.
std::vector<FileChannel> AssignFileChannels(const MusicStyle& style, const std::vector<const StylePattern*>& patterns) {
  std::vector<FileChannel> out;
  uint8_t i = 0;
  ForEachNewLogicalPart(style, patterns, [&](uint32_t id, const BandInstrument* inst) {
    if (inst && inst->drums) {
      out.push_back({id, 9});  // drums always on 9; the counter does not move
      return;
    }
    if (i == 9)
      i = 10;
    else if (i >= 16)
      i = 0;
    out.push_back({id, i++});
  });
  return out;
}

void AddBandSetup(const MusicStyle& style, const std::vector<FileChannel>& channels, const ProgramMap& map,
                  MidiChannelEvents& events) {
  std::set<uint8_t> done;
  for (const FileChannel& a : channels) {
    // Where parts share a channel, the first one decides its program, volume and pan.
    if (!done.insert(a.channel).second) continue;
    const BandInstrument* inst = style.FindBandInstrument(a.logicalPart);
    const uint8_t program = PartProgram(map, inst, a.logicalPart);
    std::vector<MidiFileEvent>& list = events[a.channel];
    uint8_t ch = a.channel;
    if (!(inst && inst->drums)) {
      // Controllers 0 and 32 select bank 0 and must come before the program change to affect it.
      // Drum channels get no bank select.
      list.push_back({0, uint8_t(0xB0 + ch), 0, 0});
      list.push_back({0, uint8_t(0xB0 + ch), 32, 0});
    }
    // A program change has one data byte; the writer leaves out the trailing zero.
    list.push_back({0, uint8_t(0xC0 + ch), program, 0});
    if (inst) {
      list.push_back({0, uint8_t(0xB0 + ch), 7, inst->volume});
      list.push_back({0, uint8_t(0xB0 + ch), 10, inst->pan});
    }
  }
}

void AddPatternNotes(const MusicStyle& style, const std::vector<const StylePattern*>& patterns,
                     const std::vector<FileChannel>& channels, int32_t q, MidiChannelEvents& events) {
  // Start tick of the current pattern, carried over from pattern to pattern.
  int64_t sum = 0;
  size_t budget = kMaxTrackEvents;
  for (const StylePattern* p : patterns) {
    for (const PartRef& r : p->partRefs) {
      const StylePart* part = style.FindPart(r.guid);
      if (!part || part->notes.empty()) continue;
      uint32_t id = LogicalPartId(r);
      // The low four bits of the id serve only as a fallback when the part has no assigned
      // channel.
      uint8_t ch = uint8_t(id & 0x0F);
      for (const FileChannel& a : channels)
        if (a.logicalPart == id) {
          ch = a.channel;
          break;
        }
      std::vector<MidiFileEvent>& list = events[ch];
      // Parts are taken whole or not at all, and the first one over the limit ends the rendering,
      // including later patterns. The budget counts notes, each of which adds two events.
      if (part->notes.size() > budget) {
        LogMessage(1, "MusicSystem: MIDI image cut short at %zu note events", kMaxTrackEvents - budget);
        return;
      }
      budget -= part->notes.size();
      for (const StyleNote& n : part->notes) {
        // A note placed before the start of the file is moved to tick 0.
        int64_t t = std::max<int64_t>(NoteOffsetInPattern(*part, n, q) + sum, 0);
        // A negative duration ends the note where it starts: a note off sorted
        // before its note on would leave the note sounding for good.
        int64_t off = t + std::max<int32_t>(n.duration, 0);
        list.push_back({ClampTick(t), uint8_t(0x90 + ch), n.midiNote, n.velocity});
        list.push_back({ClampTick(off), uint8_t(0x80 + ch), n.midiNote, 0});
      }
    }
    // The first part reference sets the pattern's length, with 2 measures and 4 beats as
    // fallbacks. At 480 ticks per beat, 2 measures of 4 beats move the next pattern on by 3840
    // ticks.
    int64_t m = 2;
    if (!p->partRefs.empty())
      if (const StylePart* first = style.FindPart(p->partRefs[0].guid); first && first->measures != 0)
        m = first->measures;
    sum += int64_t(q) * m * (p->beatsPerMeasure ? p->beatsPerMeasure : 4);
  }
}

}  // namespace

std::vector<uint8_t> RenderPatternsToMidi(const MusicStyle& style, const std::vector<const StylePattern*>& patterns,
                                          double tempo, const ProgramMap& map, uint16_t division) {
  if (patterns.empty()) return {};
  std::vector<FileChannel> channels = AssignFileChannels(style, patterns);
  MidiChannelEvents events;
  AddBandSetup(style, channels, map, events);
  AddPatternNotes(style, patterns, channels, division, events);
  // Band setup alone creates a channel entry, so channels without a note-on are removed; erase
  // returns the next iterator, which keeps the loop valid.
  for (auto it = events.begin(); it != events.end();) {
    bool sounds = std::any_of(it->second.begin(), it->second.end(),
                              [](const MidiFileEvent& e) { return (e.status >> 4) == 0x9; });
    it = sounds ? std::next(it) : events.erase(it);
  }
  if (events.empty()) return {};
  for (auto& [ch, list] : events)
    std::stable_sort(list.begin(), list.end(),
                     [](const MidiFileEvent& a, const MidiFileEvent& b) { return a.tick < b.tick; });
  return MidiFileWriter(events, tempo, division);
}

std::vector<uint8_t> RenderMotifToMidi(const MusicStyle& style, const char* motif, double tempo,
                                       const ProgramMap& map, uint16_t division) {
  // Comparing a std::string with a null pointer is undefined, so null is turned away first.
  if (!motif) return {};
  for (const StylePattern& p : style.patterns)
    if (p.name == motif) return RenderPatternsToMidi(style, {&p}, tempo, map, division);
  return {};
}

std::vector<uint8_t> RenderGroovePattern(const MusicStyle& style, uint8_t grooveLevel, double tempo,
                                         const ProgramMap& map, uint16_t division) {
  const StylePattern* p = style.FindPattern(grooveLevel, std::string());
  if (!p) return {};
  return RenderPatternsToMidi(style, {p}, tempo, map, division);
}

std::vector<uint8_t> RenderGrooveListToMidi(const MusicStyle& style, const std::vector<uint8_t>& grooveLevels,
                                            double tempo, const ProgramMap& map, uint16_t division,
                                            const std::vector<std::string>* stems) {
  // A named empty string lets the conditional below yield a reference without copying the stem.
  static const std::string kNoStem;
  std::vector<const StylePattern*> patterns;
  for (size_t i = 0; i < grooveLevels.size(); ++i) {
    const std::string& stem = stems && i < stems->size() ? (*stems)[i] : kNoStem;
    // A level without a matching pattern adds no silence; the patterns after it simply start
    // earlier. Levels beyond the end of the stem list use the empty stem.
    if (const StylePattern* p = style.FindPattern(grooveLevels[i], stem)) patterns.push_back(p);
  }
  return RenderPatternsToMidi(style, patterns, tempo, map, division);
}

}  // namespace drev::audio
