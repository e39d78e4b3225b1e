#pragma once
// The process-wide record through which the sound code reaches the rest of the
// program: the sound system, the WAV loader and the file-exists check. The
// application fills it at start-up and clears it at shutdown (after the warm-up
// worker has stopped); until then plays fail and queued warm-ups are dropped.
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "audio/wav_data.h"

namespace drev::audio {

class SoundSystem;

using WavLoader = std::function<bool(const char* path, WavData& out)>;
using FileExistsCheck = std::function<bool(const char* path)>;
// Whole-file read; empty when the file is absent.
using SoundFileReader = std::function<std::vector<uint8_t>(const char* path)>;

struct SoundContext {
  SoundSystem* system = nullptr;
  WavLoader load_wav;
  FileExistsCheck file_exists;
};

// The one context. Readers on other threads go through the copies below.
SoundContext& GetSoundContext();
std::mutex& SoundContextMutex();

// Fills the context under its mutex.
void InstallSoundContext(SoundSystem* system, WavLoader load_wav, FileExistsCheck file_exists);
// Fills it from a file reader: the loader reads the whole file and decodes it; the
// exists check is the given one.
void InstallSoundFiles(SoundSystem* system, SoundFileReader read_file, FileExistsCheck file_exists);
void ClearSoundContext();

SoundSystem* CurrentSoundSystem();
WavLoader CurrentWavLoader();
FileExistsCheck CurrentFileExistsCheck();

// The loader built from a file reader: false for a null path, an empty read or a
// file DecodeWavFile refuses.
WavLoader MakeWavLoader(SoundFileReader read_file);

}  // namespace drev::audio
