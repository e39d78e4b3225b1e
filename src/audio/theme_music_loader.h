#pragma once
// The menu theme: one MIDI image from a music directory (by default
// "MUSIC/ZERAREVOD"), made from the groove levels of one intensity of its control
// file, or from the style's patterns when the control file gives none.
#include <cstdint>

#include "audio/music_directory.h"

namespace drev::audio {

constexpr const char* kThemeMusicDirectory = "MUSIC/ZERAREVOD";
constexpr int32_t kThemeMusicIntensity = 5;

// True when out.midi holds an image; out.ready is then set.
bool LoadThemeMusic(const MusicFileAccess& access, const char* directory, int32_t intensity,
                    MusicDirectoryData& out);

}  // namespace drev::audio
