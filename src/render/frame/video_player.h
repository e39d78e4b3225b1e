#pragma once
// The movie player: four slots, each playing one movie file through the video plug-in's
// table. A slot decodes every frame that falls due as time passes (none is skipped), feeds
// the soundtrack to an audio output and hands the newest frame to the GL thread, which
// uploads it to the slot's texture and draws it letterboxed on black.
//
// Open, GetStatus and StopAll may come from any thread (game code on the main thread);
// Draw, ServiceGL and ReleaseGL only from the thread that owns the GL context. Textures are
// created and deleted only there: a slot's texture is made on its first draw, and a stopped
// slot's texture waits in a pending-delete list until the GL thread next services the player.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct VideoPluginInfo;

namespace drev::render {
class Drawer2D;
}

namespace drev::engine {

// A movie soundtrack output (the sound system's video stream in the program).
class VideoAudioOutput {
 public:
  virtual ~VideoAudioOutput() = default;
  virtual bool Init(uint32_t rate, uint8_t channels) = 0;
  // frames: samples per channel, interleaved.
  virtual void Queue(const float* samples, uint32_t frames, uint8_t channels) = 0;
  virtual void Pause() = 0;
  virtual void Close() = 0;
};
using VideoAudioFactory = std::function<std::unique_ptr<VideoAudioOutput>()>;

// The largest movie picture a slot takes (the plug-in's own limits).
inline constexpr uint32_t kVideoMaxSide = 4096;
inline constexpr uint64_t kVideoMaxPixels = 4194304;
// The soundtrack formats a slot plays; others play silently.
inline constexpr uint32_t kVideoMaxAudioRate = 192000;
inline constexpr uint8_t kVideoMaxAudioChannels = 8;

class VideoPlayer {
 public:
  static constexpr int kSlots = 4;
  static constexpr int kIdle = 6;  // the status of an idle, finished or unknown slot

  // table: the plug-in's (not owned, may be null: every open then fails). audio: makes the
  // soundtrack outputs (may be empty: movies play silently).
  VideoPlayer(const VideoPluginInfo* table, VideoAudioFactory audio);
  ~VideoPlayer();
  VideoPlayer(const VideoPlayer&) = delete;
  VideoPlayer& operator=(const VideoPlayer&) = delete;

  // Slot 0..3, or -1. flags are not used.
  int Open(const char* path, int flags);
  // Advances the slot by `delta` seconds and draws its newest frame over a w x h target
  // (GL thread). 0 while playing; 6 when the slot is idle, finished or out of range.
  int Draw(int slot, drev::render::Drawer2D* drawer, int width, int height, float delta);
  // 0 while the slot is in use and active, else 6.
  int GetStatus(int slot) const;
  bool AnyPlaying() const;
  void StopAll();
  // GL thread: deletes the textures of stopped slots.
  void ServiceGL();
  // GL thread, at shutdown: stops every slot, frees them and deletes every texture.
  void Destroy();

  // Inspection.
  uint32_t Texture(int slot) const;
  int FramesDecoded(int slot) const;
  size_t PendingDeletes() const;

 private:
  struct Slot;
  bool OpenSlot(Slot& s, const char* path);
  bool Advance(Slot& s, float delta);
  bool DrawSlot(Slot& s, drev::render::Drawer2D* drawer, int width, int height);
  void CloseSlot(Slot& s);
  void StopSlot(Slot& s);
  void DeletePendingLocked();

  const VideoPluginInfo* table_;
  VideoAudioFactory audio_factory_;
  mutable std::mutex mutex_;
  std::unique_ptr<Slot[]> slots_;
  std::vector<uint32_t> pending_delete_;
};

}  // namespace drev::engine
