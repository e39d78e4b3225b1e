#pragma once
// Loading of a level's music: the SoundFont, a MIDI image and a pre-rendered event
// track per audible intensity and per transition segment, the control tables and
// the song plan from which intensity loops are rendered again during play.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/music_control_file.h"
#include "audio/music_directory.h"
#include "audio/music_track.h"
#include "audio/music_track_render.h"
#include "audio/song_plan.h"
#include "audio/style_reader.h"

namespace drev::audio {

struct LevelMusicData {
  bool loaded = false;
  std::vector<uint8_t> soundFont;
  int32_t initialIntensity = 1;
  std::map<int32_t, std::vector<uint8_t>> intensityMidi;
  MusicStyle style;
  double tempo = 120.0;
  ProgramMap programMap;
  IntensityTable intensities;
  TransitionTable transitions;
  std::map<std::string, std::vector<uint8_t>> namedMidi;
  std::map<int32_t, MusicTrack> intensityTracks;
  std::map<std::string, MusicTrack> namedTracks;
  std::shared_ptr<SongPlan> plan;
};

struct SegmentInfo {
  std::string style;
  double tempo = 0;         // 0 when the segment file is missing or invalid
  int32_t grooveLevel = -1;  // -1 when the segment file is missing or invalid
};

// The per-load cache of segment files.
struct SegmentInfoContext {
  const MusicFileAccess* access = nullptr;
  std::string lowerDirectory;
  std::map<std::string, SegmentInfo> cache;
  std::map<std::string, SegmentData> segments;
};

SegmentInfo GetSegmentInfo(SegmentInfoContext& context, const std::string& name);

// directory uses "/" as separator; controlFile may be null.
bool LoadLevelMusic(const MusicFileAccess& access, const char* directory, const char* controlFile,
                    LevelMusicData& out);

// The loop rendered again with the plan's program map at 768 ticks per quarter note.
MusicTrack RenderIntensityLoop(const SongPlan& plan, const IntensityLoop& loop, VariationState& state);

constexpr int32_t kMusicTicksPerQuarter = 768;
// Intensities run from 0 (silence) to this; the loader renders no others.
constexpr int32_t kMaxMusicIntensity = 31;

}  // namespace drev::audio
