/*
 * Keeps the light animations of the loaded world by name and 1-based index, with the state of each
 * in one atomic 64-bit word. Rebuild fills the list; after that SetInfo packs a state and stores
 * it whole, while GetInfo and CopyStates load the word and unpack it, so a reader never sees half
 * of an update.
 */
#include "engine/assets/light_anim_registry.h"

#include <cmath>

#include "engine/assets/vfs_path.h"
#include "engine/assets/world_file.h"

namespace drev::assets {
namespace {

// A negative frame turns into a large unsigned number, so it and anything from 65535 up become
// 0xFFFF, which unpacks as -1.
uint64_t PackFrame(int32_t frame) {
  uint32_t u = static_cast<uint32_t>(frame);
  return u < 0xFFFF ? u : 0xFFFF;
}
uint64_t PackUnit(float v) {
  // Written as a negation so that NaN gives 0 too.
  if (!(v > 0.0f)) return 0;
  if (v > 1.0f) v = 1.0f;
  // 0.5 gives 32767.5, which rounds to 32768. The clamp to 1 keeps the result within 16 bits, so
  // it cannot spill into the next field.
  return static_cast<uint64_t>(std::lround(static_cast<double>(v) * 65535.0));
}

}  // namespace

uint64_t PackLightAnimInfo(const LightAnimInfo& info) {
  return (PackFrame(info.frame1) << 48) | (PackFrame(info.frame2) << 32) | (PackUnit(info.blend) << 16) |
         PackUnit(info.percent);
}

LightAnimInfo UnpackLightAnimInfo(uint64_t packed) {
  LightAnimInfo info;
  uint32_t f1 = static_cast<uint32_t>(packed >> 48) & 0xFFFF;
  uint32_t f2 = static_cast<uint32_t>(packed >> 32) & 0xFFFF;
  info.frame1 = f1 == 0xFFFF ? -1 : static_cast<int32_t>(f1);
  info.frame2 = f2 == 0xFFFF ? -1 : static_cast<int32_t>(f2);
  info.blend = static_cast<float>((packed >> 16) & 0xFFFF) / 65535.0f;
  info.percent = static_cast<float>(packed & 0xFFFF) / 65535.0f;
  return info;
}

LightAnimRegistry& LightAnimRegistry::Instance() {
  static LightAnimRegistry registry;
  return registry;
}

const LightAnimRegistry::Entry* LightAnimRegistry::At(uint32_t index) const {
  if (index == 0 || index > entries_.size()) return nullptr;
  return entries_[index - 1].get();
}

// Compares without regard to case; among equal names the first wins.
uint32_t LightAnimRegistry::Find(const char* name) const {
  if (!name || !*name) return 0;
  for (size_t i = 0; i < entries_.size(); ++i)
    if (EqualsNoCase(entries_[i]->name, name)) return static_cast<uint32_t>(i + 1);
  return 0;
}

bool LightAnimRegistry::GetInfo(uint32_t index, LightAnimInfo* out) const {
  const Entry* e = At(index);
  if (!e || !out) return false;
  *out = UnpackLightAnimInfo(e->state.load(std::memory_order_acquire));
  return true;
}

bool LightAnimRegistry::SetInfo(uint32_t index, const LightAnimInfo& info) {
  if (index == 0 || index > entries_.size()) return false;
  entries_[index - 1]->state.store(PackLightAnimInfo(info), std::memory_order_release);
  return true;
}

uint32_t LightAnimRegistry::GetBlockCount(uint32_t index) const {
  const Entry* e = At(index);
  return e ? e->frame_count : 0;
}

void LightAnimRegistry::Rebuild(const WorldFile& world) {
  ++generation_;
  // Destroys the old entries, so indices found earlier may now mean another animation; the raised
  // generation shows that the list has changed.
  entries_.clear();
  entries_.reserve(world.light_anims.size());
  for (const WorldFileLightAnim& a : world.light_anims) {
    // Held by pointer because an atomic cannot be moved, as growing a vector of plain entries
    // would require.
    auto e = std::make_unique<Entry>();
    e->name = a.name;
    e->frame_count = a.frame_count;
    // Unpacks as both frames 0, blend 0 and percent 1.
    e->state.store(0xFFFF, std::memory_order_relaxed);
    entries_.push_back(std::move(e));
  }
}

void LightAnimRegistry::CopyStates(std::vector<LightAnimInfo>& out) const {
  out.resize(entries_.size());
  // Index n lands in out[n - 1]. Each state is whole, but the list is not one snapshot: a SetInfo
  // may fall between two loads.
  for (size_t i = 0; i < entries_.size(); ++i)
    out[i] = UnpackLightAnimInfo(entries_[i]->state.load(std::memory_order_acquire));
}

}  // namespace drev::assets
