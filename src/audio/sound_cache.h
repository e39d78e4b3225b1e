#pragma once
// Decoded sounds by normalised path, bounded by a byte budget with least-recently-used
// eviction. Sounds under "voice/" are pinned. Entries hold data by shared reference,
// so eviction never pulls data from under a playing voice.
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "audio/wav_data.h"

namespace drev::audio {

// Backslashes become '/', everything else is lower-cased; null is "".
std::string NormalizeSoundKey(const char* path);

// The budget from VORLEN_SND_CACHE_MB (megabytes, fractions allowed), 256 MB by default.
uint64_t SoundCacheBudgetFromTunable();

class SoundCache {
 public:
  explicit SoundCache(uint64_t budget_bytes);

  // The process-wide cache; its budget is read from the tunable on first use.
  static SoundCache& Instance();

  WavDataRef Find(const char* path);
  WavDataRef Insert(const char* path, WavData&& data);

  uint64_t budget() const { return budget_; }
  uint64_t StoredBytes();
  size_t EntryCount();
  bool Contains(const char* path);  // without touching recency
  void Clear();
  void SetBudget(uint64_t budget_bytes);

 private:
  struct Entry {
    std::string key;
    WavDataRef data;
    bool pinned = false;
  };
  struct Fnv1a {
    size_t operator()(std::string_view s) const {
      uint64_t h = 1469598103934665603ull;
      for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
      }
      return size_t(h);
    }
  };
  void Evict();

  std::mutex mutex_;
  uint64_t budget_;
  uint64_t stored_ = 0;
  std::list<Entry> recency_;  // most recent first
  std::unordered_map<std::string, std::list<Entry>::iterator, Fnv1a> index_;
};

}  // namespace drev::audio
