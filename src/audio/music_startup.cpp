/*
 * Brings the music system up, publishes it for the adapter and loads the menu theme, and takes it
 * down in the reverse order. A missing theme only costs a warning, and the system is still
 * returned; a failed Init returns null and publishes nothing.
 */
#include "audio/music_startup.h"

#include "app/base/log.h"
#include "audio/music_adapter.h"
#include "audio/theme_music_loader.h"

namespace drev::audio {

std::unique_ptr<MusicSystem> StartAppMusic(const MusicFileAccess& files) {
  auto music = std::make_unique<MusicSystem>();
  MusicConfig config;
  config.fadeMs = 2000;
  config.gain = 0.8f;
  config.sampleRate = 44100;
  if (!music->Init(config)) {
    LogMessage(1, "MusicSystem init failed \xE2\x80\x94 menu music unavailable");
    return nullptr;
  }
  MusicAdapterState* slot = GetMusicSystemSlot();
  slot->system = music.get();
  slot->files = files;

  MusicDirectoryData theme;
  const bool loaded = files.listFiles && files.readFile &&
                      LoadThemeMusic(files, kThemeMusicDirectory, kThemeMusicIntensity, theme);
  // Sizes are read before the vectors are moved away, as the log line needs them afterwards.
  const size_t fontBytes = theme.soundFont.size(), midiBytes = theme.midi.size();
  if (loaded && music->LoadTheme(std::move(theme.soundFont), std::move(theme.midi)))
    LogMessage(0, "Menu music loaded: ZERAREVOD (%zu-byte SF2, %zu-byte MIDI)", fontBytes, midiBytes);
  else
    LogMessage(1, "Menu music unavailable (ZERAREVOD not found or failed to load)");
  return music;
}

void StopAppMusic(std::unique_ptr<MusicSystem>& music) {
  // The record holds a raw pointer to the system, so it is cleared before the object goes.
  ClearMusicAdapterState();
  if (music) music->Shutdown();
  music.reset();
}

}  // namespace drev::audio
