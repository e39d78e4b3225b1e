/*
 * Holds the one process-wide sound record and hands out copies of its members under a mutex, so a
 * caller can run a loader or a check without holding that lock. Installing replaces all three
 * members in one locked step, and clearing is an install of nulls.
 */
#include "audio/sound_context.h"

#include "audio/wav_decoder.h"

namespace drev::audio {

SoundContext& GetSoundContext() {
  static SoundContext context;
  return context;
}

std::mutex& SoundContextMutex() {
  static std::mutex mutex;
  return mutex;
}

void InstallSoundContext(SoundSystem* system, WavLoader load_wav, FileExistsCheck file_exists) {
  std::lock_guard lock(SoundContextMutex());
  SoundContext& c = GetSoundContext();
  c.system = system;
  c.load_wav = std::move(load_wav);
  c.file_exists = std::move(file_exists);
}

void InstallSoundFiles(SoundSystem* system, SoundFileReader read_file, FileExistsCheck file_exists) {
  InstallSoundContext(system, MakeWavLoader(std::move(read_file)), std::move(file_exists));
}

void ClearSoundContext() { InstallSoundContext(nullptr, nullptr, nullptr); }

SoundSystem* CurrentSoundSystem() {
  std::lock_guard lock(SoundContextMutex());
  return GetSoundContext().system;
}

WavLoader CurrentWavLoader() {
  std::lock_guard lock(SoundContextMutex());
  return GetSoundContext().load_wav;
}

FileExistsCheck CurrentFileExistsCheck() {
  std::lock_guard lock(SoundContextMutex());
  return GetSoundContext().file_exists;
}

WavLoader MakeWavLoader(SoundFileReader read_file) {
  // A null reader yields an empty loader, so callers can test the loader itself instead of meeting
  // a wrapper that throws std::bad_function_call when run.
  if (!read_file) return nullptr;
  return [read_file = std::move(read_file)](const char* path, WavData& out) {
    if (!path) return false;
    const std::vector<uint8_t> bytes = read_file(path);
    if (bytes.empty()) return false;
    return DecodeWavFile(bytes.data(), bytes.size(), out);
  };
}

}  // namespace drev::audio
