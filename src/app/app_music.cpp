// The application's music: the music system with the menu theme at start-up, the
// table through which game code reaches the music adapter, the music volume setting
// and the shutdown.
#include <algorithm>

#include "app/app.h"
#include "app/base/cvar.h"
#include "engine/assets/vfs.h"
#include "engine/server/interface/music_services.h"

#if DREV_HAVE_AUDIO
#include "audio/music_adapter.h"
#include "audio/music_startup.h"
#endif

namespace drev::engine {

#if DREV_HAVE_AUDIO
namespace {

using drev::audio::MusicBoundary;

// Game code names boundaries by number; the adapter takes them as they are.
const KRMusicServices kMusicServices = {
    [](const char* directory, const char* control) { return drev::audio::MusicLoadLevel(directory, control); },
    [] { return drev::audio::MusicUnloadLevel(); },
    [](int32_t intensity) { return drev::audio::MusicPlayIntensity(intensity); },
    [](int32_t intensity, int32_t boundary) {
      return drev::audio::MusicChangeIntensity(intensity, MusicBoundary(boundary));
    },
    [](int32_t boundary) { return drev::audio::MusicStop(MusicBoundary(boundary)); },
    [](const char* segment, int32_t boundary) {
      return drev::audio::MusicPlaySecondary(segment, MusicBoundary(boundary));
    },
    [](const char* style, const char* motif) { return drev::audio::MusicPlayMotif(style, motif); },
    [](const char* name, int32_t boundary) { return drev::audio::MusicStopSecondaries(name, MusicBoundary(boundary)); },
    [] { return drev::audio::MusicDefaultVolume(); },
};

}  // namespace
#endif

void App::StartMusic() {
#if DREV_HAVE_AUDIO
  drev::assets::VFS* vfs = vfs_.get();
  drev::audio::MusicFileAccess files;
  files.listFiles = [vfs](const std::string& prefix) { return vfs ? vfs->ListFiles(prefix) : std::vector<std::string>(); };
  files.readFile = [vfs](const std::string& path) { return vfs ? vfs->ReadFile(path) : std::vector<uint8_t>(); };
  music_ = drev::audio::StartAppMusic(files);  // logs its own outcome
  if (music_) MusicServicesSlot() = &kMusicServices;
#endif
}

void App::StopMusic() {
#if DREV_HAVE_AUDIO
  if (MusicServicesSlot() == &kMusicServices) MusicServicesSlot() = nullptr;
  drev::audio::StopAppMusic(music_);
#endif
}

void App::UpdateMusic(double seconds) {
#if DREV_HAVE_AUDIO
  if (music_ && music_->IsRunning()) music_->Update(seconds);
#endif
}

void App::ApplyMusicVolume() {
#if DREV_HAVE_AUDIO
  if (!music_ || !music_->IsRunning() || !registry_) return;
  const CVar* v = registry_->Find("MusicVolume");
  const int volume = std::clamp(v ? static_cast<int>(v->GetFloat()) : 5000, -5000, 5000);
  if (volume == applied_.music_volume) return;
  music_->SetVolume(drev::audio::MusicVolumeToGain(volume));
  applied_.music_volume = volume;
#endif
}

}  // namespace drev::engine
