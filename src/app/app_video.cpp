// Movies in the application: the video player over the loaded plug-in's table, its
// soundtrack through the sound system, and slot 0 drawn into the window. The video hooks
// (app.cpp) reach these through the running application.
#include "app/app.h"
#include "app/base/log.h"
#include "app/video_plugin.h"
#include "render/core/render_core.h"

#if DREV_HAVE_RENDER_FRAME
#include "render/frame/video_player.h"
#endif
#if DREV_HAVE_AUDIO
#include "audio/video_sound_stream.h"
#endif

namespace drev::engine {

#if DREV_HAVE_RENDER_FRAME

namespace {

#if DREV_HAVE_AUDIO
// The sound system's movie stream as the player's soundtrack output.
class SoundSystemVideoAudio final : public VideoAudioOutput {
 public:
  bool Init(uint32_t rate, uint8_t channels) override { return stream_.Init(rate, channels); }
  void Queue(const float* samples, uint32_t frames, uint8_t channels) override {
    stream_.Queue(samples, frames, channels);
  }
  void Pause() override { stream_.Pause(); }
  void Close() override { stream_.Close(); }

 private:
  drev::audio::VideoAudioStream stream_;
};
#endif

}  // namespace

void App::CreateVideoPlayer() {
  VideoAudioFactory audio;
#if DREV_HAVE_AUDIO
  if (sound_enabled_) audio = [] { return std::make_unique<SoundSystemVideoAudio>(); };
#endif
  video_player_ = std::make_unique<VideoPlayer>(video_plugin_ ? video_plugin_->Info() : nullptr, std::move(audio));
}

void App::DestroyVideoPlayer() {
  if (!video_player_) return;
  video_player_->Destroy();  // the main thread holds the GL context again
  video_player_.reset();
}

bool App::VideoIsPlaying() const { return video_player_ && video_player_->GetStatus(0) == 0; }
int App::PlayVideo(const char* path, int flags) { return video_player_ ? video_player_->Open(path, flags) : -1; }
void App::StopVideos() {
  if (video_player_) video_player_->StopAll();
}

bool App::DrawVideo() {
  if (!video_player_ || !render_core_) return false;
  return video_player_->Draw(0, &render_core_->Drawer(0), flat_width_, flat_height_, flat_frame_ms_ * 0.001f) == 0;
}

#else  // no frame composition: no player, the hooks answer as with none

void App::CreateVideoPlayer() {}
void App::DestroyVideoPlayer() {}
bool App::VideoIsPlaying() const { return false; }
bool App::DrawVideo() { return false; }
int App::PlayVideo(const char*, int) { return -1; }
void App::StopVideos() {}

#endif

}  // namespace drev::engine
