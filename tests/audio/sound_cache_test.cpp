/*
 * Checks a sound cache with a byte budget and the background warm-up that fills it. The cache
 * tests use their own cache objects and small made-up sounds, so sizes and evictions can be worked
 * out by hand. The warm-up tests go through process-wide objects instead: a path is queued, a
 * loader from the sound context decodes it, and the result lands in the shared cache. These tests
 * wait for the queue to become idle before they look at the outcome, and a fixture resets the
 * shared objects around each one.
 */
#include "audio/sound_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>

#include "audio/sound_clock.h"
#include "audio/sound_context.h"
#include "audio/sound_warmup.h"

namespace drev::audio {
namespace {

// The cache charges an entry for its sample bytes alone, so n is exactly what it adds to the
// stored total.
WavData Bytes(size_t n) {
  WavData d;
  d.channels = 1;
  d.sample_rate = 8000;
  d.bits_per_sample = 8;
  d.data.assign(n, 128);
  return d;
}

TEST(SoundCache, KeysIgnoreCaseAndSlashDirection) {
  EXPECT_EQ(NormalizeSoundKey("Snd\\Weapons\\Gun.WAV"), "snd/weapons/gun.wav");
  EXPECT_EQ(NormalizeSoundKey(nullptr), "");
  SoundCache cache(1 << 20);
  cache.Insert("SND\\A.wav", Bytes(10));
  EXPECT_NE(cache.Find("snd/a.wav"), nullptr);
  EXPECT_EQ(cache.Find("snd/b.wav"), nullptr);
}

TEST(SoundCache, BudgetFromTheTunable) {
  struct Case {
    const char* value;
    uint64_t budget;
  };
  // Static so that the lookup below can read it without a capture. The loop changes it before each
  // call, and the tunable is read anew every time.
  static const char* current = nullptr;
  SetSoundTunableLookup([](const char* name) -> const char* {
    return std::string(name) == "VORLEN_SND_CACHE_MB" ? current : nullptr;
  });
  // The value is in megabytes and may be fractional: 0.5 gives 524288 bytes. Negative or
  // unreadable text gives 0, and values too large for 64 bits saturate.
  for (const Case& c : {Case{nullptr, 256ull << 20}, Case{"0.5", 524288}, Case{"0", 0}, Case{"12", 12ull << 20},
                        Case{"-3", 0}, Case{"junk", 0}, Case{"1e400", UINT64_MAX},
                        Case{"1e30", UINT64_MAX}}) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    current = c.value;
    EXPECT_EQ(SoundCacheBudgetFromTunable(), c.budget);
  }
  // The lookup is process-wide, so it is removed again to keep it out of other tests.
  SetSoundTunableLookup(nullptr);
}

TEST(SoundCache, EvictsLeastRecentlyUsedButNeverPinnedOrNewest) {
  SoundCache cache(300);
  cache.Insert("voice/line1.wav", Bytes(100));   // pinned
  // Only a key that begins with the voice folder is pinned; having it further along the path does
  // not count.
  cache.Insert("snd/voice/not_pinned.wav", Bytes(100));
  cache.Insert("snd/b.wav", Bytes(100));
  cache.Find("snd/voice/not_pinned.wav");        // now more recent than b
  cache.Insert("snd/c.wav", Bytes(100));         // 400 > 300: b goes
  EXPECT_TRUE(cache.Contains("voice/line1.wav"));
  EXPECT_TRUE(cache.Contains("snd/voice/not_pinned.wav"));
  EXPECT_FALSE(cache.Contains("snd/b.wav"));
  EXPECT_EQ(cache.StoredBytes(), 300u);

  // Oversized newest entry stays alone with the pinned one; the next insert evicts it.
  const WavDataRef huge = cache.Insert("snd/huge.wav", Bytes(1000));
  EXPECT_TRUE(cache.Contains("snd/huge.wav"));
  // The total of 1300 exceeds 300, so both unpinned older entries go. The newest is kept although
  // it is over budget by itself.
  EXPECT_EQ(cache.EntryCount(), 2u);
  cache.Insert("snd/d.wav", Bytes(10));
  EXPECT_FALSE(cache.Contains("snd/huge.wav"));
  EXPECT_EQ(huge->data.size(), 1000u) << "eviction only drops the cache's reference";
  EXPECT_EQ(cache.StoredBytes(), 110u);
}

TEST(SoundCache, ZeroBudgetKeepsOnlyNewestAndPinned) {
  SoundCache cache(0);
  cache.Insert("voice/a.wav", Bytes(5));
  cache.Insert("x.wav", Bytes(5));
  // Each insert evicts the unpinned entry before it, because any stored byte exceeds a budget of
  // 0.
  cache.Insert("y.wav", Bytes(5));
  EXPECT_TRUE(cache.Contains("voice/a.wav"));
  EXPECT_FALSE(cache.Contains("x.wav"));
  EXPECT_TRUE(cache.Contains("y.wav"));
}

TEST(SoundCache, SameKeyTwiceCountsOnce) {
  SoundCache cache(1000);
  cache.Insert("a.wav", Bytes(100));
  const WavDataRef second = cache.Insert("A.WAV", Bytes(40));
  EXPECT_EQ(cache.EntryCount(), 1u);
  // The old 100 bytes must be subtracted on replacement, or the total would creep up to 140.
  EXPECT_EQ(cache.StoredBytes(), 40u);
  EXPECT_EQ(cache.Find("a.wav"), second);
}

class SoundWarmupTest : public ::testing::Test {
 protected:
  // A stop requested by one test would otherwise persist and make the next one drop its paths.
  void SetUp() override {
    SoundWarmup::Instance().ResetForTest();
    SoundCache::Instance().Clear();
    SoundCache::Instance().SetBudget(256ull << 20);
    // The loader captures the fixture, so it must not outlive it. It counts every attempt,
    // including failing ones, under the mutex because it may run on the warm-up's thread.
    InstallSoundContext(nullptr,
                        [this](const char* path, WavData& out) {
                          std::lock_guard lock(mutex_);
                          ++loads_[path];
                          if (std::string(path).find("bad") != std::string::npos) return false;
                          out = Bytes(64);
                          return true;
                        },
                        nullptr);
  }
  // Clears the context before the fixture is destroyed, since the loader holds a pointer to it.
  void TearDown() override {
    SoundWarmup::Instance().ResetForTest();
    ClearSoundContext();
    SoundCache::Instance().Clear();
  }
  // Indexing adds a zero entry for a path that was never loaded, so the answer is then 0.
  int Loads(const std::string& path) {
    std::lock_guard lock(mutex_);
    return loads_[path];
  }

  std::mutex mutex_;
  std::map<std::string, int> loads_;
};

TEST_F(SoundWarmupTest, DecodesQueuedFilesIntoTheCacheOnce) {
  StartSoundWarmup("snd/a.wav", true);
  StartSoundWarmup("snd/a.wav", true);
  StartSoundWarmup("snd/bad.wav", false);
  StartSoundWarmup("", true);
  StartSoundWarmup(nullptr, true);
  // Without this wait the checks would race with the decoding.
  ASSERT_TRUE(SoundWarmup::Instance().WaitIdle(std::chrono::seconds(5)));
  EXPECT_TRUE(SoundCache::Instance().Contains("snd/a.wav"));
  EXPECT_EQ(Loads("snd/a.wav"), 1) << "the second pop finds it cached";
  EXPECT_EQ(Loads("snd/bad.wav"), 1);
  EXPECT_FALSE(SoundCache::Instance().Contains("snd/bad.wav"));
}

TEST_F(SoundWarmupTest, NothingStartsAfterStop) {
  StopSoundWarmup();
  StartSoundWarmup("snd/late.wav", true);
  // Idle at once, because a path offered after the stop is not queued.
  EXPECT_TRUE(SoundWarmup::Instance().WaitIdle(std::chrono::milliseconds(100)));
  EXPECT_EQ(Loads("snd/late.wav"), 0);
  EXPECT_FALSE(SoundCache::Instance().Contains("snd/late.wav"));
}

TEST_F(SoundWarmupTest, WithoutALoaderQueuedPathsAreDropped) {
  // Removes the loader that the setup installed. The queue must still drain, or the wait below
  // would time out.
  ClearSoundContext();
  StartSoundWarmup("snd/a.wav", true);
  ASSERT_TRUE(SoundWarmup::Instance().WaitIdle(std::chrono::seconds(5)));
  EXPECT_FALSE(SoundCache::Instance().Contains("snd/a.wav"));
}

}  // namespace
}  // namespace drev::audio
