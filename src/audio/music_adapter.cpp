/*
 * Forwards the game's music calls to the MusicSystem held in one static record, g_state, which
 * also keeps the style, program map, tempo and directory of the last level installed.
 * MusicLoadLevel fills those fields once the system has taken the level's data. Motifs and
 * secondary segments are then rendered from them into a MIDI image in memory, which the system
 * plays as a one-shot. While the record holds no system, playback calls have no effect.
 */
#include "audio/music_adapter.h"

#include <algorithm>
#include <utility>

#include "app/base/log.h"
#include "audio/midi_file_render.h"
#include "audio/music_level_loader.h"
#include "audio/music_system.h"
#include "audio/segment_reader.h"

namespace drev::audio {

namespace {

MusicAdapterState g_state;

MusicSystem* System() { return g_state.system; }

}  // namespace

MusicAdapterState* GetMusicSystemSlot() { return &g_state; }

// Drops the pointer without destroying the system. The file callbacks go with it, so both must be
// bound again before a level can load.
void ClearMusicAdapterState() { g_state = MusicAdapterState{}; }

int MusicLoadLevel(const char* directory, const char* controlFile) {
  MusicSystem* system = System();
  if (!system || !directory || !g_state.files.listFiles || !g_state.files.readFile) return 1;
  std::string dir = directory;
  std::replace(dir.begin(), dir.end(), '\\', '/');

  LevelMusicData level;
  // Everything is read and rendered before the system is touched, so a missing or unusable
  // directory leaves the current level playing.
  if (!LoadLevelMusic(g_state.files, dir.c_str(), controlFile, level)) return 1;

  system->UnloadLevel();
  if (!system->BeginLevelLoad(dir.c_str())) return 1;
  if (!system->LoadSoundFont(level.soundFont.data(), level.soundFont.size())) {
    // Nothing half-installed stays behind: the menus get their theme back.
    system->UnloadLevel();
    return 1;
  }
  for (const auto& [intensity, midi] : level.intensityMidi) system->SetIntensityMidi(intensity, midi.data(), midi.size());
  for (const auto& [intensity, track] : level.intensityTracks) system->SetIntensityTrack(intensity, track);
  // Takes the whole intensity table, including entries for which no MIDI was rendered.
  system->SetTransitions(level.intensities, level.transitions);
  for (const auto& [name, midi] : level.namedMidi) system->AddNamedMidi(name.c_str(), midi.data(), midi.size());
  for (auto& [name, track] : level.namedTracks) system->AddNamedTrack(name.c_str(), std::move(track));
  system->SetSongPlan(level.plan);

  // Written last: a load that fails keeps the record of the level before it, and one-shots go on
  // rendering from that.
  g_state.style = level.style;
  g_state.tempo = level.tempo;
  g_state.programMap = level.programMap;
  g_state.levelLoaded = true;
  g_state.directory = dir;
  LogMessage(0, "Level music loaded: %s (%zu audible intensities, initial %d)", dir.c_str(), level.intensityMidi.size(),
             level.initialIntensity);
  return 0;
}

int MusicUnloadLevel() {
  if (MusicSystem* system = System()) system->UnloadLevel();
  return 0;
}

int MusicPlayIntensity(int32_t intensity) {
  MusicSystem* system = System();
  if (!system) return 1;
  LogMessage(0, "Music play: intensity %d", intensity);
  system->Play(intensity, 1);
  return 0;
}

int MusicChangeIntensity(int32_t intensity, MusicBoundary boundary) {
  MusicSystem* system = System();
  if (!system) return 1;
  LogMessage(0, "Music intensity -> %d", intensity);
  system->SetIntensity(intensity, 1, boundary);
  return 0;
}

int MusicStop(MusicBoundary) {
  MusicSystem* system = System();
  if (!system) return 1;
  system->Stop(1);
  return 0;
}

int MusicPlayMotif(const char*, const char* motif) {
  MusicSystem* system = System();
  if (!system || !motif || !g_state.levelLoaded) return 1;
  const std::vector<uint8_t> midi =
      RenderMotifToMidi(g_state.style, motif, g_state.tempo, g_state.programMap, kMusicTicksPerQuarter);
  if (midi.empty()) return 1;
  LogMessage(0, "Music motif '%s' plays (%zu-byte MIDI)", motif, midi.size());
  system->PlayOneShotMidi(midi.data(), midi.size());
  return 0;
}

int MusicPlaySecondary(const char* segment, MusicBoundary) {
  MusicSystem* system = System();
  if (!system || !segment || !*segment || !g_state.levelLoaded || !g_state.files.readFile) return 1;
  // The name comes from the server's message: only a plain name below the level's
  // music directory is read.
  if (!IsSafeMusicName(segment)) return 1;
  // No extension is added, so segment must carry its own: directory "music/town" and segment
  // "Door.sgt" give "music/town/Door.sgt".
  std::string path = g_state.directory;
  if (path.empty() || path.back() != '/') path += '/';
  path += segment;
  const std::vector<uint8_t> bytes = g_state.files.readFile(path);
  if (bytes.empty()) return 1;
  SegmentFile file;
  if (!ReadSegmentRiff(bytes.data(), bytes.size(), file)) return 1;
  // A segment with no positive tempo of its own plays at the level's tempo.
  const double tempo = file.tempo > 0 ? file.tempo : g_state.tempo;
  const std::vector<uint8_t> midi =
      RenderGroovePattern(g_state.style, file.grooveLevel, tempo, g_state.programMap, kMusicTicksPerQuarter);
  if (midi.empty()) return 1;
  system->PlayOneShotMidi(midi.data(), midi.size());
  return 0;
}

int MusicStopSecondaries(const char*, MusicBoundary) {
  if (MusicSystem* system = System()) system->StopOneShot();
  return 0;
}

int MusicDefaultVolume() { return kMusicDefaultVolume; }

float MusicVolumeToGain(int32_t volume) {
  // Clamping first keeps the gain within 0 to 1 and the addition free of overflow: 0 gives 0.5,
  // the default 100 gives 0.51, and 9000 counts as 5000 and gives 1.
  const int32_t v = std::clamp(volume, -5000, 5000);
  return float(v + 5000) / 10000.0f;
}

}  // namespace drev::audio
