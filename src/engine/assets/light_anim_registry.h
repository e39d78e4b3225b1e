#pragma once
// The process-wide list of the current world's light animations: 1-based
// indices, each state packed into one 64-bit word written and read whole, so the
// game may set states on one thread while the renderer copies them on another.
// Rebuild runs only during a client world load, while nobody else uses it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace drev::assets {

struct WorldFile;

struct LightAnimInfo {
  int32_t frame1 = 0;
  int32_t frame2 = 0;
  float blend = 0.0f;    // 0..1
  float percent = 0.0f;  // 0..1
};

// Bits 63-48 frame1, 47-32 frame2 (0xFFFF = -1), 31-16 blend*65535, 15-0 percent*65535.
uint64_t PackLightAnimInfo(const LightAnimInfo& info);
LightAnimInfo UnpackLightAnimInfo(uint64_t packed);

class LightAnimRegistry {
 public:
  static LightAnimRegistry& Instance();

  uint32_t Find(const char* name) const;  // 0 when not found
  bool GetInfo(uint32_t index, LightAnimInfo* out) const;
  bool SetInfo(uint32_t index, const LightAnimInfo& info);
  uint32_t GetBlockCount(uint32_t index) const;
  void Rebuild(const WorldFile& world);
  void CopyStates(std::vector<LightAnimInfo>& out) const;

  uint32_t Generation() const { return generation_; }
  size_t Count() const { return entries_.size(); }

 private:
  struct Entry {
    std::string name;
    uint32_t frame_count = 0;
    std::atomic<uint64_t> state{0};
  };
  const Entry* At(uint32_t index) const;

  std::vector<std::unique_ptr<Entry>> entries_;
  uint32_t generation_ = 0;
};

}  // namespace drev::assets
