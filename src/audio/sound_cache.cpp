/*
 * Keeps decoded sounds findable by a normalised path and drops the least recently used ones once a
 * byte budget is passed. A recency list owns the entries and an index maps each key to its place
 * in that list, so both must change together under the mutex. A lookup moves its entry to the
 * front; an insert puts one there and then trims from the back.
 */
#include "audio/sound_cache.h"

#include <cstdlib>

#include "audio/sound_clock.h"

namespace drev::audio {

namespace {

void NormalizeInto(const char* path, std::string& key) {
  key.assign(path ? path : "");
  for (char& c : key) {
    if (c == '\\') {
      c = '/';
    } else if (c >= 'A' && c <= 'Z') {
      c = char(c - 'A' + 'a');
    }
  }
}

}  // namespace

std::string NormalizeSoundKey(const char* path) {
  std::string key;
  NormalizeInto(path, key);
  return key;
}

uint64_t SoundCacheBudgetFromTunable() {
  const char* text = SoundTunable("VORLEN_SND_CACHE_MB");
  // Text that does not start with a number reads as 0; 1.5 gives 1572864 bytes.
  double mb = text ? std::atof(text) : 256.0;
  if (!(mb > 0)) mb = 0;  // negative or NaN would wrap to an enormous budget
  const double bytes = mb * 1024.0 * 1024.0;
  // Past the largest count (infinity included) the conversion is undefined: no limit.
  return bytes >= 18446744073709551615.0 ? UINT64_MAX : uint64_t(bytes);
}

SoundCache::SoundCache(uint64_t budget_bytes) : budget_(budget_bytes) {}

SoundCache& SoundCache::Instance() {
  static SoundCache cache(SoundCacheBudgetFromTunable());
  return cache;
}

WavDataRef SoundCache::Find(const char* path) {
  // The play path looks up every sound; reuse one buffer per thread for the key.
  thread_local std::string key;
  NormalizeInto(path, key);
  std::lock_guard lock(mutex_);
  auto it = index_.find(key);
  if (it == index_.end()) return nullptr;
  // Splicing relinks the node without copying it, so the iterator held in the index stays valid.
  recency_.splice(recency_.begin(), recency_, it->second);
  return it->second->data;
}

WavDataRef SoundCache::Insert(const char* path, WavData&& data) {
  std::string key = NormalizeSoundKey(path);
  const bool pinned = key.rfind("voice/", 0) == 0;
  auto shared = std::make_shared<const WavData>(std::move(data));
  std::lock_guard lock(mutex_);
  auto it = index_.find(key);
  if (it != index_.end()) {
    // A replaced entry gives back its bytes first, otherwise stored_ would count the key twice.
    stored_ -= it->second->data->data.size();
    recency_.erase(it->second);
    index_.erase(it);
  }
  recency_.push_front(Entry{key, shared, pinned});
  index_.emplace(std::move(key), recency_.begin());
  stored_ += shared->data.size();
  Evict();
  return shared;
}

void SoundCache::Evict() {
  while (stored_ > budget_ && !recency_.empty()) {
    // From the least recent end, never reaching the most recent entry.
    auto victim = recency_.end();
    // The loop stops before begin(), so a sound just inserted survives even if it alone exceeds
    // the budget. Pinned entries are stepped over but still count in stored_.
    for (auto it = std::prev(recency_.end()); it != recency_.begin(); --it) {
      if (!it->pinned) {
        victim = it;
        break;
      }
    }
    if (victim == recency_.end()) return;
    stored_ -= victim->data->data.size();
    // The key lives inside the list node, so the index entry has to go before the node does.
    index_.erase(victim->key);
    recency_.erase(victim);
  }
}

uint64_t SoundCache::StoredBytes() {
  std::lock_guard lock(mutex_);
  return stored_;
}

size_t SoundCache::EntryCount() {
  std::lock_guard lock(mutex_);
  return recency_.size();
}

bool SoundCache::Contains(const char* path) {
  const std::string key = NormalizeSoundKey(path);
  std::lock_guard lock(mutex_);
  return index_.count(key) != 0;
}

void SoundCache::Clear() {
  std::lock_guard lock(mutex_);
  recency_.clear();
  index_.clear();
  stored_ = 0;
}

void SoundCache::SetBudget(uint64_t budget_bytes) {
  std::lock_guard lock(mutex_);
  budget_ = budget_bytes;
}

}  // namespace drev::audio
