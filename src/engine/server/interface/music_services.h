#pragma once
// The engine's music operations for game code: the client's music controller (the
// server's music messages) and the interface manager (the menu theme). Each
// returns 0 on success and 1 on failure; UnloadLevel and StopSecondaries always 0.
// Boundaries: 0 default, 1 immediate, 2 next beat, 3 next measure, 4 next grid,
// 5 next segment, 6 as the level's transition table says. The engine installs the
// table at start-up; it is null while the program has no music system.
#include <cstdint>

struct KRMusicServices {
  int (*LoadLevel)(const char* directory, const char* controlFile);
  int (*UnloadLevel)();
  int (*PlayIntensity)(int32_t intensity);
  int (*ChangeIntensity)(int32_t intensity, int32_t boundary);
  int (*Stop)(int32_t boundary);  // the boundary is not used: the music stops at once
  int (*PlaySecondary)(const char* segment, int32_t boundary);  // a file of the level's music folder
  int (*PlayMotif)(const char* style, const char* motif);       // a pattern of the level's style
  int (*StopSecondaries)(const char* name, int32_t boundary);   // every motif and secondary stops
  int (*DefaultVolume)();                                       // 100
};

// The process-wide slot the engine fills; game code reads it with GetMusicServices.
inline const KRMusicServices*& MusicServicesSlot() {
  static const KRMusicServices* services = nullptr;
  return services;
}
inline const KRMusicServices* GetMusicServices() { return MusicServicesSlot(); }
