#pragma once
// The music operations game code calls: free functions that find the one
// MusicSystem through a process-wide record, install a level's music directory,
// play and change intensities, play motifs and secondary segments as one-shots,
// and convert the game's volume scale. Every function returns 0 on success and 1 on
// failure unless it says otherwise. Main thread only.
#include <cstdint>
#include <string>

#include "audio/music_directory.h"
#include "audio/music_sequencer.h"
#include "audio/style_reader.h"

namespace drev::audio {

class MusicSystem;

struct MusicAdapterState {
  // Set by the application after MusicSystem::Init succeeds, null before shutdown.
  MusicSystem* system = nullptr;
  // Bound by the application to its file system.
  MusicFileAccess files;
  // What one-shots need of the last level loaded; kept after MusicUnloadLevel.
  MusicStyle style;
  ProgramMap programMap;
  std::string directory;
  double tempo = 120.0;
  bool levelLoaded = false;
};

constexpr int32_t kMusicDefaultVolume = 100;

// The process-wide record; the application writes the system and the file services.
MusicAdapterState* GetMusicSystemSlot();
// Back to the record's first state (the application at shutdown, tests).
void ClearMusicAdapterState();

int MusicLoadLevel(const char* directory, const char* controlFile);
// Always 0.
int MusicUnloadLevel();
int MusicPlayIntensity(int32_t intensity);
int MusicChangeIntensity(int32_t intensity, MusicBoundary boundary);
// The boundary is not used: the music stops at once.
int MusicStop(MusicBoundary boundary);
// The style name is not used: the motif is a pattern of the level's style.
int MusicPlayMotif(const char* style, const char* motif);
// The boundary is not used. The name is a file of the level's music directory.
int MusicPlaySecondary(const char* segment, MusicBoundary boundary);
// Stops every motif and secondary segment; always 0.
int MusicStopSecondaries(const char* name, MusicBoundary boundary);
int MusicDefaultVolume();
// -5000 (silent) .. 5000 (full) to a gain of 0 .. 1.
float MusicVolumeToGain(int32_t volume);

}  // namespace drev::audio
