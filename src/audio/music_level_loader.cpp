/*
 * Builds all the music of a level from its directory and control file. LoadLevelMusic loads the
 * shared sounds and style, picks and parses the control text, then renders the segments of each
 * playable intensity and of each transition both as a MIDI image and as a track. GetSegmentInfo
 * reads each segment file once and keeps the result in the context that both loops share. The
 * segment lists and tempos also go into a SongPlan, from which RenderIntensityLoop can render a
 * loop again later.
 */
#include "audio/music_level_loader.h"

#include <optional>
#include <utility>

#include "app/base/log.h"
#include "audio/midi_file_render.h"
#include "audio/music_riff.h"
#include "audio/segment_reader.h"

namespace drev::audio {

SegmentInfo GetSegmentInfo(SegmentInfoContext& ctx, const std::string& name) {
  auto cached = ctx.cache.find(name);
  if (cached != ctx.cache.end()) return cached->second;
  SegmentInfo info;
  std::vector<uint8_t> bytes;
  std::optional<std::string> path;
  if (ctx.access && ctx.access->readFile) path = JoinMusicPath(ctx.lowerDirectory, name, ".sgt");
  if (path) bytes = ctx.access->readFile(*path);
  SegmentFile seg;
  std::string why;
  bool read = !bytes.empty() && ReadSegmentRiff(bytes.data(), bytes.size(), seg, &why);
  // A reason is set only by the segment reader, which runs only on bytes read through path, so
  // path holds a value here.
  if (!why.empty()) LogMessage(1, "MusicSystem: %s: %s", path->c_str(), why.c_str());
  if (read) {
    info.grooveLevel = seg.grooveLevel;
    info.tempo = seg.tempo;
    info.style = FileStem(seg.refFile);
    SegmentData data;
    data.name = name;
    data.style = info.style;
    data.grooveLevel = seg.grooveLevel;
    data.length = seg.length;
    data.repeats = int32_t(seg.repeats);
    data.beatsPerMeasure = seg.beatsPerMeasure;
    data.commands = std::move(seg.commands);
    // Filled only after a successful read. Callers test the groove level before they index this
    // map, as indexing would otherwise add an empty segment.
    ctx.segments[name] = std::move(data);
  }
  // Failures are cached too, so a missing or broken file is tried and logged once however many
  // lines name it.
  ctx.cache.emplace(name, info);
  return info;
}

MusicTrack RenderIntensityLoop(const SongPlan& plan, const IntensityLoop& loop, VariationState& state) {
  MusicTrack track;
  TrackRenderOptions options;
  // The options only point at the caller's state, so passing the same object to successive calls
  // lets it carry over between renders.
  options.state = &state;
  RenderSegmentsToTrack(track, plan.style, loop, loop.tempo, plan.programMap, kMusicTicksPerQuarter, options);
  return track;
}

bool LoadLevelMusic(const MusicFileAccess& access, const char* directory, const char* controlFile,
                    LevelMusicData& out) {
  out = LevelMusicData{};
  MusicDirectoryData dir;
  std::vector<std::string> listing;
  std::string lowerDirectory;
  if (!LoadMusicDirectory(access, directory, dir, listing, lowerDirectory)) return false;
  out.soundFont = std::move(dir.soundFont);
  out.tempo = dir.tempo;
  out.programMap = dir.programMap;

  std::string stem;
  if (controlFile) {
    stem = AsciiLower(controlFile);
    size_t dot = stem.rfind('.');
    // "Level1.txt" becomes "level1", which is then searched for anywhere in the lower-cased path.
    if (dot != std::string::npos) stem.resize(dot);
  }
  const std::string* control = nullptr;
  for (const std::string& path : listing) {
    if (!EndsWithNoCase(path, ".txt")) continue;
    std::string lower = AsciiLower(path);
    if (lower.find(lowerDirectory) == std::string::npos) continue;
    // The first text file is the fallback, used when no control file is named or no path contains
    // its stem.
    if (!control) control = &path;
    if (stem.empty()) break;
    if (lower.find(stem) != std::string::npos) {
      control = &path;
      break;
    }
  }
  if (!control) return false;
  std::vector<uint8_t> bytes = access.readFile(*control);
  if (bytes.empty()) return false;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  IntensityTable intensities = ParseIntensityLines(text);
  if (intensities.empty()) return false;
  out.initialIntensity = FindControlValue(text, "INITIALINTENSITY", 1);
  out.intensities = intensities;
  out.transitions = ParseTransitionLines(text);

  auto plan = std::make_shared<SongPlan>();
  plan->programMap = dir.programMap;
  // A copy, because dir.style is still needed for the MIDI renders below and is moved out at the
  // end.
  plan->style = dir.style;
  VariationState state(1);
  SegmentInfoContext ctx;
  ctx.access = &access;
  ctx.lowerDirectory = lowerDirectory;

  auto render_track = [&](const std::vector<SegmentData>& list, double tempo) {
    MusicTrack track;
    TrackRenderOptions options;
    options.state = &state;
    RenderSegmentsToTrack(track, plan->style, IntensityLoop{list, tempo}, tempo, plan->programMap,
                          kMusicTicksPerQuarter, options);
    return track;
  };

  for (const auto& [intensity, entry] : out.intensities) {
    // Only intensities 0 to 31 can ever play; rendering every number a control
    // file lists would let one file ask for any number of full renders.
    if (intensity < 0 || intensity > kMaxMusicIntensity) continue;
    std::vector<uint8_t> grooves;
    std::vector<std::string> stems;
    std::vector<SegmentData> list;
    double tempo = 0;
    for (const std::string& name : entry.segments) {
      // Any name containing "silence" is left out, so an intensity made only of such names gets no
      // music but keeps its entry in the table.
      if (name.find("silence") != std::string::npos) continue;
      SegmentInfo info = GetSegmentInfo(ctx, name);
      if (info.grooveLevel > 0) {
        // grooves, stems and list grow together: the same index in each means the same segment.
        grooves.push_back(uint8_t(info.grooveLevel));
        stems.push_back(info.style);
        list.push_back(ctx.segments[name]);
      }
      // The first positive tempo serves the whole loop: 0, 96, 120 gives 96. A segment without a
      // groove level can still supply it.
      if (!(tempo > 0) && info.tempo > 0) tempo = info.tempo;
    }
    if (list.empty()) continue;
    if (!(tempo > 0)) tempo = dir.tempo;
    // One-shots without a tempo of their own later play at this one.
    if (intensity == out.initialIntensity) out.tempo = tempo;
    std::vector<uint8_t> midi = RenderGrooveListToMidi(dir.style, grooves, tempo, dir.programMap,
                                                       kMusicTicksPerQuarter, &stems);
    if (!midi.empty()) out.intensityMidi[intensity] = std::move(midi);
    // Must come before the next line, which moves list into the plan.
    MusicTrack track = render_track(list, tempo);
    plan->loops[intensity] = IntensityLoop{std::move(list), tempo};
    if (!track.events.empty()) out.intensityTracks[intensity] = std::move(track);
  }

  for (const auto& [pair, entry] : out.transitions) {
    const std::string& name = entry.segment;
    // Several transitions may name the same segment; once it has a MIDI image it is not rendered
    // again.
    if (name.empty() || out.namedMidi.count(name)) continue;
    SegmentInfo info = GetSegmentInfo(ctx, name);
    if (info.grooveLevel < 1) continue;
    double tempo = info.tempo > 0 ? info.tempo : dir.tempo;
    std::vector<uint8_t> grooves{uint8_t(info.grooveLevel)};
    std::vector<std::string> stems{info.style};
    std::vector<uint8_t> midi = RenderGrooveListToMidi(dir.style, grooves, tempo, dir.programMap,
                                                       kMusicTicksPerQuarter, &stems);
    if (!midi.empty()) out.namedMidi[name] = std::move(midi);
    std::vector<SegmentData> list{ctx.segments[name]};
    MusicTrack track = render_track(list, tempo);
    plan->transitionLoops[name] = IntensityLoop{std::move(list), tempo};
    if (!track.events.empty()) out.namedTracks[name] = std::move(track);
  }

  out.plan = std::move(plan);
  out.style = std::move(dir.style);
  // Transitions alone do not make a level: without MIDI for at least one intensity the load fails,
  // even though other fields of out are filled.
  out.loaded = !out.intensityMidi.empty();
  return out.loaded;
}

}  // namespace drev::audio
