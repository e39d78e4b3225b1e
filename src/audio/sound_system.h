#pragma once
// The mixer of sound effects: one OpenAL device and context, a fixed pool of sources
// and a table of voices. A voice without a source is virtual: it keeps its place on
// its timeline until it gets a source back or runs out.
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "app/base/kept_node_allocator.h"
#include "audio/sound_types.h"
#include "audio/wav_data.h"

namespace drev::audio {

struct SoundConfig {
  int max_sources = 0;      // 0 means 32
  int sample_rate = 44100;  // the device runs at its own rate; used only by the loopback device
  bool hrtf = true;
  // Render into memory (RenderLoopback) instead of opening a playback device.
  bool loopback = false;
};

// Voice flags.
inline constexpr uint32_t kVoiceRelative = 0x1;    // listener-relative (2D)
inline constexpr uint32_t kVoicePositional = 0x2;  // 3D
inline constexpr uint32_t kVoiceLoop = 0x4;
inline constexpr uint32_t kVoiceSilent = 0x8;      // runs its timeline, never gets a source

struct VoiceParams {
  uint32_t flags = kVoiceRelative;
  SoundVector position;
  float reference_distance = 1.0f;
  float max_distance = 0.0f;
  float gain = 1.0f;
  float pitch = 1.0f;
  uint8_t priority = 0;  // higher wins; 255 is never stolen
};

class SoundSystem {
 public:
  // A voice keeps counting as playing for this long past its nominal end.
  static constexpr double kEndGraceMs = 150.0;

  SoundSystem();
  ~SoundSystem();
  SoundSystem(const SoundSystem&) = delete;
  SoundSystem& operator=(const SoundSystem&) = delete;

  bool Init(const SoundConfig& config);
  void Shutdown();
  bool IsInitialized() const;

  // Returns the voice id, 0 when the voice could not be created (no data, a layout
  // OpenAL cannot take, or an OpenAL error while uploading or starting it).
  uint32_t Play(WavDataRef data, const VoiceParams& params);
  void StopVoice(uint32_t id);
  void StopAll();
  bool IsPlaying(uint32_t id);
  // IsPlaying for many voices under one lock (the front's per-frame bookkeeping).
  // Into `playing` (1 for each id playing), whose storage the caller keeps.
  void ArePlaying(const std::vector<uint32_t>& ids, std::vector<uint8_t>& playing);
  uint32_t GetSampleOffset(uint32_t id);
  int CountBusySources();
  int MaxSources() const { return max_sources_; }

  void SetListener(const SoundVector& position, const SoundVector& forward, const SoundVector& up);
  void SetMasterGain(float gain);
  float MasterGain();
  void SetVoicePosition(uint32_t id, const SoundVector& position);
  // Once per frame: reaps ended voices, virtualises far loops, restarts virtual ones.
  void Update();

  // Loopback device only: mixes `frames` stereo 16-bit frames into out.
  bool RenderLoopback(int16_t* out, int frames);
  int DeviceRate();

  // Inspection for tests and diagnostics.
  bool HasSource(uint32_t id);
  bool GetVoicePosition(uint32_t id, SoundVector* position);
  size_t VoiceCount();
  void SetNextVoiceIdForTest(uint32_t next);

 private:
  struct SourceSlot {
    uint32_t source = 0;
    uint32_t buffer = 0;
    uint32_t voice = 0;  // 0 when free
  };
  struct Voice {
    VoiceParams params;
    WavDataRef data;
    double start_ms = 0;
    float duration_ms = 0;
    uint32_t frame_count = 0;
    uint32_t sample_rate = 0;
    int slot = -1;
    bool restart = false;
  };
  enum class StartResult { kStarted, kNoSource, kError };

  void Teardown();
  uint32_t TakeVoiceId();
  bool IsInRange(const Voice& v) const;
  bool IsVoicePlaying(const Voice& v, double now);
  int AcquireSource(uint8_t priority, uint32_t id);
  // -1 with a free slot, else the lowest priority holding a slot: a request at or
  // below it cannot get a source.
  int BusyFloor() const;
  void ReleaseSource(int slot);
  StartResult StartSource(uint32_t id, Voice& v);

  std::mutex mutex_;
  std::vector<SourceSlot> pool_;
  // A voice per sound played: nodes kept, room for the usual number made at the start.
  static constexpr size_t kKeptVoices = 64;
  drev::engine::KeptNodeMap<uint32_t, Voice> voices_;
  uint32_t next_id_ = 1;
  SoundVector listener_;
  int max_sources_ = 0;
  float master_gain_ = 1.0f;
  void* device_ = nullptr;   // ALCdevice*, kept opaque so OpenAL stays out of this header
  void* context_ = nullptr;  // ALCcontext*
  bool loopback_ = false;
  bool initialized_ = false;
};

// OpenAL buffer format for a layout, 0 when OpenAL cannot take it.
int AlFormatFor(int channels, int bits);

}  // namespace drev::audio
