/*
 * Exercises the request-level sound calls against a loopback OpenAL device and a clock moved by
 * hand, so durations can be tested without waiting for them. A play whose data is cached gets a
 * real voice at once. An uncached one gets a provisional handle while a background load runs, and
 * the next listener update turns it into a voice. Tests of that path therefore go in the order
 * play, Land, FrameUpdate, then resolve the handle. The front, the cache, the warm-up and the log
 * are process-wide, so the fixture resets them before each of its tests.
 */
#include "audio/sound_front.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>

#include "app/base/log.h"
#include "audio/sound_cache.h"
#include "audio/sound_context.h"
#include "audio/sound_system.h"
#include "audio/sound_warmup.h"
#include "audio/wav_decoder.h"
#include "support/alloc_counting.h"
#include "support/audio/sound_test_env.h"
#include "support/audio/wav_writer.h"

namespace drev::audio {
namespace {

using test::Pcm16Bytes;
using test::PcmWav;

// The low 16 bits are all ones and the counter sits above them, so 0x1FFFF is counter value 1.
// SoundSystem skips ids of this pattern, which keeps real voices and provisional handles apart.
constexpr uint32_t kFirstProvisional = 0x1FFFF;

// Serves sound files from a map in memory and lets a test stall their loading through hold_.
class SoundFrontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    system_ = test::MakeLoopbackSoundSystem();
    ASSERT_NE(system_, nullptr);
    // A tone left in the cache by an earlier test would start at once where a test expects a
    // provisional handle, and a counter not reset would break the check against kFirstProvisional.
    ResetSoundFrontForTest();
    SoundWarmup::Instance().ResetForTest();
    SoundCache::Instance().Clear();
    SoundCache::Instance().SetBudget(256ull << 20);
    LogRing::Instance().ResetForTest();
    // One second of a steady level, 16-bit mono at 22050 Hz.
    files_["snd/tone.wav"] = PcmWav(1, 22050, 16, Pcm16Bytes(std::vector<int16_t>(22050, 16384)));
    // Passes the existence check but has no WAV header, so a play of it is accepted and then stays
    // pending.
    files_["snd/bad.wav"] = {'n', 'o', 'p', 'e'};
    // The reader runs on the warm-up's thread, not in the caller of PlaySoundRequest, which is why
    // it can spin on hold_ while the test goes on. Both callbacks use the fixture's members and
    // must not outlive it.
    InstallSoundFiles(
        system_.get(),
        [this](const char* path) {
          while (hold_.load()) std::this_thread::yield();
          auto it = files_.find(NormalizeSoundKey(path));
          // An empty result stands for a file that cannot be read.
          return it == files_.end() ? std::vector<uint8_t>{} : it->second;
        },
        [this](const char* path) { return files_.count(NormalizeSoundKey(path)) != 0; });
  }
  void TearDown() override {
    // Release a stalled reader first: it would otherwise spin for ever, and it uses members that
    // are about to be destroyed.
    hold_ = false;
    SoundWarmup::Instance().ResetForTest();
    ClearSoundContext();
    SetSoundObjectLocator(nullptr);
    ResetSoundFrontForTest();
    SoundCache::Instance().Clear();
  }

  // Decodes and inserts on the calling thread, bypassing the warm-up. The path must be spelled
  // exactly as in files_, because at() throws on an unknown key.
  void Cache(const char* path) {
    WavData d;
    const auto& bytes = files_.at(path);
    ASSERT_TRUE(DecodeWavFile(bytes.data(), bytes.size(), d));
    SoundCache::Instance().Insert(path, std::move(d));
  }
  static SoundRequest Request(const char* name, uint32_t flags = kSoundWriteHandle) {
    SoundRequest r;
    r.SetFileName(name);
    r.flags = flags;
    r.outer_radius = 100;
    r.inner_radius = 1;
    return r;
  }
  // Waits for background loads to finish, in real time rather than on clock_. This puts the data
  // in place but starts no voice; that takes a FrameUpdate.
  void Land() { ASSERT_TRUE(SoundWarmup::Instance().WaitIdle(std::chrono::seconds(5))); }
  // Null position and rotation give no new placement; the call is made for the per-frame work that
  // SetListener also does.
  static void FrameUpdate() { SetListener(1, nullptr, nullptr); }
  static bool Logged(const char* text) {
    for (const std::string& line : LogRing::Instance().NewestLines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  // Declared ahead of system_, so it is built before the sound system and destroyed after it.
  test::ManualSoundClock clock_;
  std::unique_ptr<SoundSystem> system_;
  std::map<std::string, std::vector<uint8_t>> files_;
  // Atomic because the test thread writes it while the loading thread polls it.
  std::atomic<bool> hold_{false};
};

TEST_F(SoundFrontTest, CachedSoundStartsAtOnce) {
  Cache("snd/tone.wav");
  // Different case and a backslash still reach the cached "snd/tone.wav", since keys are
  // normalized.
  SoundRequest r = Request("SND\\Tone.wav");
  ASSERT_EQ(PlaySoundRequest(&r), kSoundOk);
  ASSERT_NE(r.handle, 0u);
  EXPECT_FALSE(IsProvisionalSoundHandle(r.handle));
  EXPECT_TRUE(system_->HasSource(r.handle));
  float seconds = -1;
  EXPECT_EQ(GetSoundDuration(r.handle, &seconds), kSoundOk);
  EXPECT_FLOAT_EQ(seconds, 1.0f);
  EXPECT_EQ(IsSoundDone(r.handle), 0u);
  // A voice counts as playing for its length plus a grace of 150 ms. The tone lasts 1000 ms, so
  // 1200 is past the limit of 1150.
  clock_.AdvanceMs(1200);
  EXPECT_EQ(IsSoundDone(r.handle), 1u);
}

TEST_F(SoundFrontTest, UncachedFileWarmsUpBehindAProvisionalHandle) {
  SoundRequest r = Request("snd/tone.wav");
  ASSERT_EQ(PlaySoundRequest(&r), kSoundOk);
  EXPECT_EQ(r.handle, kFirstProvisional);
  float seconds = -1;
  // While the load is pending the length is unknown: the call fails and also overwrites the -1
  // with 0.
  EXPECT_EQ(GetSoundDuration(r.handle, &seconds), kSoundFailed);
  EXPECT_EQ(seconds, 0.0f);
  EXPECT_EQ(ResolveSoundHandle(r.handle), 0u);
  Land();
  FrameUpdate();  // the next update starts it
  // The caller keeps the provisional handle; it now leads to the voice, and the queries below
  // accept it as well.
  const uint32_t voice = ResolveSoundHandle(r.handle);
  ASSERT_NE(voice, 0u);
  EXPECT_TRUE(system_->HasSource(voice));
  EXPECT_EQ(IsSoundDone(r.handle), 0u);
  EXPECT_EQ(GetSoundDuration(r.handle, &seconds), kSoundOk);
  EXPECT_FLOAT_EQ(seconds, 1.0f);

  SoundRequest again = Request("snd/tone.wav");
  ASSERT_EQ(PlaySoundRequest(&again), kSoundOk);
  EXPECT_FALSE(IsProvisionalSoundHandle(again.handle)) << "now cached";
}

TEST_F(SoundFrontTest, PendingPlayLandsWithinThreeSecondsOrExpires) {
  hold_ = true;  // the file read stalls
  SoundRequest late = Request("snd/tone.wav");
  ASSERT_EQ(PlaySoundRequest(&late), kSoundOk);
  // 2900 ms is still inside the 3000 ms limit. The clock then stands still until the load has
  // landed, so this play starts just in time.
  clock_.AdvanceMs(2900);
  FrameUpdate();
  EXPECT_EQ(IsSoundDone(late.handle), 0u);
  hold_ = false;
  Land();
  FrameUpdate();
  EXPECT_NE(ResolveSoundHandle(late.handle), 0u);

  SoundRequest bad = Request("snd/bad.wav");  // exists, never decodes
  ASSERT_EQ(PlaySoundRequest(&bad), kSoundOk);
  Land();
  clock_.AdvanceMs(2900);
  EXPECT_EQ(IsSoundDone(bad.handle), 0u);
  // The limit counts from this play's own request: 2900 + 200 = 3100 ms. No frame update runs in
  // between, so the IsSoundDone call itself must expire the play and log it.
  clock_.AdvanceMs(200);
  EXPECT_EQ(IsSoundDone(bad.handle), 1u);
  EXPECT_TRUE(Logged("[snd] 'snd/bad.wav' play failed: pending expired (warm never landed)"));
}

TEST_F(SoundFrontTest, RefusedPlays) {
  SoundRequest missing = Request("snd/missing.wav");
  EXPECT_EQ(PlaySoundRequest(&missing), kSoundFailed);
  EXPECT_TRUE(Logged("[snd] 'snd/missing.wav' play failed: not in VFS"));
  EXPECT_EQ(PlaySoundRequest(nullptr), kSoundBadArgument);
  SoundRequest empty = Request("");
  EXPECT_EQ(PlaySoundRequest(&empty), kSoundBadArgument);

  // A cached sound the device cannot take fails the play instead of "playing" silence.
  WavData broken;
  broken.channels = 1;
  broken.bits_per_sample = 16;
  broken.sample_rate = 0;
  broken.data.assign(100, 0);
  SoundCache::Instance().Insert("snd/broken.wav", std::move(broken));
  SoundRequest b = Request("snd/broken.wav");
  EXPECT_EQ(PlaySoundRequest(&b), kSoundFailed);
  EXPECT_TRUE(Logged("[snd] 'snd/broken.wav' play failed: voice start (cache hit)"));

  // The file exists, yet with the sound system shut down the play is refused rather than queued.
  system_->Shutdown();
  SoundRequest off = Request("snd/tone.wav");
  EXPECT_EQ(PlaySoundRequest(&off), kSoundFailed);
}

TEST_F(SoundFrontTest, KillCancelsAPendingPlay) {
  SoundRequest r = Request("snd/tone.wav");
  ASSERT_EQ(PlaySoundRequest(&r), kSoundOk);
  // The load itself carries on and lands, but the play waiting for it is gone, so the frame update
  // has nothing to start.
  KillSound(r.handle);
  Land();
  FrameUpdate();
  EXPECT_EQ(ResolveSoundHandle(r.handle), 0u);
  EXPECT_EQ(system_->VoiceCount(), 0u);
  EXPECT_EQ(IsSoundDone(r.handle), 1u);
}

TEST_F(SoundFrontTest, ProvisionalHandlesComingRoundSkipThoseStillInUse) {
  // Looping keeps the voice alive, and with it the first provisional handle, while the counter
  // goes all the way round.
  SoundRequest loop = Request("snd/tone.wav", kSoundWriteHandle | kSoundLoop);
  ASSERT_EQ(PlaySoundRequest(&loop), kSoundOk);
  ASSERT_EQ(loop.handle, kFirstProvisional);
  Land();
  FrameUpdate();
  const uint32_t voice = ResolveSoundHandle(loop.handle);
  ASSERT_NE(voice, 0u);
  // 65535 more queued plays, each cancelled: the 16 bits of the counter are used up.
  for (int i = 0; i < 65535; ++i) {
    // A file that never decodes never enters the cache, so each of these plays takes a provisional
    // handle instead of a voice id.
    SoundRequest r = Request("snd/bad.wav");
    ASSERT_EQ(PlaySoundRequest(&r), kSoundOk);
    KillSound(r.handle);
  }
  SoundRequest next = Request("snd/bad.wav");
  ASSERT_EQ(PlaySoundRequest(&next), kSoundOk);
  // The loop and the cancelled plays used 1 + 65535 = 65536 values, all that 16 bits can hold. The
  // next in turn is the loop's own, which must be passed over.
  EXPECT_NE(next.handle, loop.handle);
  EXPECT_TRUE(IsProvisionalSoundHandle(next.handle));
  KillSound(next.handle);
  // The loop is still reached through its own handle.
  EXPECT_EQ(ResolveSoundHandle(loop.handle), voice);
  KillSound(loop.handle);
  EXPECT_FALSE(system_->IsPlaying(voice));
}

TEST_F(SoundFrontTest, MovingAPendingSoundMovesWhereItStarts) {
  for (bool moved : {false, true}) {
    SCOPED_TRACE(moved);
    // The first pass leaves the tone cached; without clearing, the second would start at once and
    // never be pending.
    SoundCache::Instance().Clear();
    SoundRequest r = Request("snd/tone.wav", kSoundWriteHandle | 0x1);
    r.position = {0, 0, 5};
    ASSERT_EQ(PlaySoundRequest(&r), kSoundOk);
    // 1000 lies beyond the outer radius of 100, while the requested position is only 5 away.
    const SoundVector far{1000, 0, 0};
    if (moved) {
      EXPECT_EQ(SetSoundPosition(r.handle, &far), kSoundOk);
    }
    Land();
    FrameUpdate();
    const uint32_t v = ResolveSoundHandle(r.handle);
    ASSERT_NE(v, 0u);
    EXPECT_EQ(system_->HasSource(v), !moved) << "out of range sounds start virtual";
    KillSound(r.handle);
  }
  EXPECT_EQ(SetSoundPosition(0, nullptr), kSoundBadArgument);
}

TEST_F(SoundFrontTest, SilentWithoutRadiusRunsItsTimeUnheard) {
  Cache("snd/tone.wav");
  SoundRequest r = Request("snd/tone.wav", kSoundWriteHandle | 0x1 | kSoundSilentWithoutRadius);
  r.outer_radius = 0;
  ASSERT_EQ(PlaySoundRequest(&r), kSoundOk);
  ASSERT_NE(r.handle, 0u);
  // The voice exists and has a handle but takes no OpenAL source, so its end comes from the clock
  // alone.
  EXPECT_FALSE(system_->HasSource(r.handle));
  EXPECT_EQ(IsSoundDone(r.handle), 0u);
  clock_.AdvanceMs(1200);
  EXPECT_EQ(IsSoundDone(r.handle), 1u);
}

TEST_F(SoundFrontTest, TeardownStopsVoicesButKeepsPendingPlays) {
  Cache("snd/tone.wav");
  SoundRequest playing = Request("snd/tone.wav");
  ASSERT_EQ(PlaySoundRequest(&playing), kSoundOk);
  // Forces the second play of the same file through the warm-up, giving one live voice and one
  // pending play for StopAllSounds to tell apart.
  SoundCache::Instance().Clear();
  SoundRequest pending = Request("snd/tone.wav");
  ASSERT_EQ(PlaySoundRequest(&pending), kSoundOk);
  StopAllSounds();
  EXPECT_EQ(IsSoundDone(playing.handle), 1u);
  Land();
  FrameUpdate();
  EXPECT_NE(ResolveSoundHandle(pending.handle), 0u);
}

TEST_F(SoundFrontTest, EndedSoundsAreForgottenByTheFrameUpdate) {
  Cache("snd/tone.wav");
  // This reference keeps the data alive to the end, so its use count can be compared before and
  // after the voice is forgotten.
  const WavDataRef data = SoundCache::Instance().Find("snd/tone.wav");
  SoundRequest r = Request("snd/tone.wav", kSoundWriteHandle | kSoundKeepLevels);
  ASSERT_EQ(PlaySoundRequest(&r), kSoundOk);
  EXPECT_EQ(SoundFrontTrackedVoices(), 1u);
  const long held = data.use_count();
  clock_.AdvanceMs(500);
  FrameUpdate();
  EXPECT_EQ(SoundFrontTrackedVoices(), 1u) << "still playing";
  // 500 + 700 = 1200 ms is past the 1150 ms limit. Update drops the ended voice, and the frame
  // update then drops the front's record of it.
  clock_.AdvanceMs(700);
  system_->Update();
  FrameUpdate();
  EXPECT_EQ(SoundFrontTrackedVoices(), 0u);
  EXPECT_LT(data.use_count(), held) << "the sample data is no longer held for it";
  EXPECT_EQ(IsSoundDone(r.handle), 1u);
}

TEST_F(SoundFrontTest, LevelQueries) {
  Cache("snd/tone.wav");
  WavData eight;
  eight.channels = 2;
  eight.bits_per_sample = 8;
  eight.sample_rate = 8000;
  eight.data.assign(16000, 192);  // |192 - 128| / 128 = 0.5
  SoundCache::Instance().Insert("snd/eight.wav", std::move(eight));

  SoundRequest tone = Request("snd/tone.wav", kSoundWriteHandle | kSoundKeepLevels);
  SoundRequest byte = Request("snd/eight.wav", kSoundWriteHandle | kSoundKeepLevels);
  SoundRequest plain = Request("snd/tone.wav");
  ASSERT_EQ(PlaySoundRequest(&tone), kSoundOk);
  ASSERT_EQ(PlaySoundRequest(&byte), kSoundOk);
  ASSERT_EQ(PlaySoundRequest(&plain), kSoundOk);
  // 16384 / 32768 = 0.5. Levels are kept only on request, so the plain play of the same file
  // answers -1, as do handle 0 and a killed sound.
  EXPECT_NEAR(GetVoiceAmplitude(tone.handle, 0.05f), 0.5f, 1e-6);
  EXPECT_NEAR(GetVoiceAmplitude(byte.handle, 0.05f), 0.5f, 1e-6);
  EXPECT_EQ(GetVoiceAmplitude(plain.handle, 0.05f), -1.0f);
  EXPECT_EQ(GetVoiceAmplitude(0, 0.05f), -1.0f);
  KillSound(tone.handle);
  EXPECT_EQ(GetVoiceAmplitude(tone.handle, 0.05f), -1.0f);

  // Windows beyond the sound's end cover what is left of it; odd ones one frame.
  WavData half;
  half.channels = 1;
  half.bits_per_sample = 8;
  half.sample_rate = 8000;
  // 128 is silence in unsigned 8-bit samples. The first half is then raised to 192, a level of
  // 0.5.
  half.data.assign(8000, 128);
  std::fill(half.data.begin(), half.data.begin() + 4000, 192);
  SoundCache::Instance().Insert("snd/half.wav", std::move(half));
  SoundRequest r = Request("snd/half.wav", kSoundWriteHandle | kSoundKeepLevels);
  ASSERT_EQ(PlaySoundRequest(&r), kSoundOk);
  // The level is a mean of absolute values: 4000 samples at 0.5 and 4000 at 0 give 0.25. NaN and
  // negative windows read just the first frame, which is 0.5.
  EXPECT_NEAR(GetVoiceAmplitude(r.handle, 1e30f), 0.25f, 1e-6);
  EXPECT_NEAR(GetVoiceAmplitude(r.handle, INFINITY), 0.25f, 1e-6);
  EXPECT_NEAR(GetVoiceAmplitude(r.handle, NAN), 0.5f, 1e-6);
  EXPECT_NEAR(GetVoiceAmplitude(r.handle, -3.0f), 0.5f, 1e-6);
}

TEST_F(SoundFrontTest, AttachedSoundsFollowTheirObjects) {
  Cache("snd/tone.wav");
  // Static so that the lambda below can reach it without a capture; assigned separately so that a
  // repeated run starts afresh.
  static std::map<uint32_t, SoundVector> objects;
  objects = {{7, {10, 0, 0}}};
  SetSoundObjectLocator([](uint32_t object, SoundVector* at) {
    auto it = objects.find(object);
    if (it == objects.end()) return SoundObjectLookup::kMissing;
    *at = it->second;
    return SoundObjectLookup::kFound;
  });
  SoundRequest r = Request("snd/tone.wav", kSoundWriteHandle | 0x1 | kSoundAttached);
  r.attached_object = 7;
  ASSERT_EQ(PlaySoundRequest(&r), kSoundOk);
  FrameUpdate();
  SoundVector at;
  ASSERT_TRUE(system_->GetVoicePosition(r.handle, &at));
  EXPECT_EQ(at.x, 10.0f);

  objects.clear();  // the object went away: the sound stays where it was
  FrameUpdate();
  // The object is back at x = 20, but a single missed lookup has already ended the following, so
  // the sound stays at 10.
  objects = {{7, {20, 0, 0}}};
  FrameUpdate();
  ASSERT_TRUE(system_->GetVoicePosition(r.handle, &at));
  EXPECT_EQ(at.x, 10.0f);
}

// Sounds played one after another (a plain one, a positional one whose levels are kept, one
// attached to an object), each forgotten when it has played out: the plays and the frame
// updates allocate nothing, from the first sounds of a fresh sound system on.
TEST_F(SoundFrontTest, WarmPlaysAndFrameUpdatesAllocateNothing) {
  if (!test::CountingOperatorsLinked()) GTEST_SKIP() << "the counting operators are not in this binary";
  Cache("snd/tone.wav");
  SetSoundObjectLocator([](uint32_t object, SoundVector* at) {
    *at = {float(object), 0, 0};
    return SoundObjectLookup::kFound;
  });
  const SoundVector listener{0, 0, 0};
  const SoundRotation facing{};
  // Collects the results without gtest checks inside the counted code. After one failure the &&
  // below stops playing altogether, so zero allocations prove nothing unless this is still true at
  // the end.
  bool played = true;
  auto round = [&] {
    const uint32_t flags[] = {kSoundWriteHandle, kSoundWriteHandle | kSoundPositional | kSoundKeepLevels,
                              kSoundWriteHandle | 0x1 | kSoundAttached};
    for (uint32_t f : flags) {
      SoundRequest r = Request("snd/tone.wav", f);
      r.attached_object = 5;
      float seconds = 0;
      played = played && PlaySoundRequest(&r) == kSoundOk && r.handle != 0 &&
               GetSoundDuration(r.handle, &seconds) == kSoundOk && seconds == 1.0f;
      SetListener(1, &listener, &facing);
      clock_.AdvanceMs(300);
    }
    // The last sound started 300 ms earlier, so after 1200 more all three are past 1150 and can be
    // dropped.
    clock_.AdvanceMs(1200);
    system_->Update();
    SetListener(1, &listener, &facing);
  };
  SetListener(1, &listener, &facing);  // the calling thread's first frame update
  const uint64_t first = test::AllocationsDuring([&] { round(); });
  EXPECT_EQ(first, 0u) << "the first sounds";
  for (int r = 0; r < 3; ++r) round();
  const uint64_t made = test::AllocationsDuring([&] {
    for (int r = 0; r < 12; ++r) round();
  });
  EXPECT_EQ(made, 0u);
  EXPECT_TRUE(played);
  EXPECT_EQ(SoundFrontTrackedVoices(), 0u) << "every sound played out is forgotten";
  EXPECT_EQ(system_->VoiceCount(), 0u);
}

TEST_F(SoundFrontTest, ListenerRotationTurnsTheMix) {
  Cache("snd/tone.wav");
  // Turned 90 degrees about +y: forward becomes +x, so a sound at +z is on the left.
  const float h = std::sqrt(0.5f);
  const SoundVector origin{0, 0, 0};
  // A quaternion holds the half angle: for 90 degrees about y, the sine and cosine of 45 degrees
  // are both 0.7071, which is h.
  const SoundRotation turned{0, h, 0, h};
  SetListener(0, &origin, &turned);
  int flag = -1;
  SoundRotation stored;
  GetListener(&flag, nullptr, &stored);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(stored.y, h);

  SoundRequest r = Request("snd/tone.wav", kSoundWriteHandle | 0x2);
  r.position = {0, 0, 3};
  ASSERT_EQ(PlaySoundRequest(&r), kSoundOk);
  const auto out = test::RenderFrames(*system_, 4410);
  EXPECT_GT(test::ChannelRms(out, 0, 1024), 2 * test::ChannelRms(out, 1, 1024));
}

TEST_F(SoundFrontTest, ServerAndMainThreadsShareTheFront) {
  Cache("snd/tone.wav");
  std::atomic<bool> stop{false};
  std::thread server([&] {
    uint32_t n = 0;
    while (!stop.load()) {
      // Every third play asks for the undecodable file, which mixes pending plays with real
      // voices. Odd-numbered plays are killed again below and the others left running.
      SoundRequest r = Request(++n % 3 ? "snd/tone.wav" : "snd/bad.wav", kSoundWriteHandle | 0x1 | kSoundKeepLevels);
      PlaySoundRequest(&r);
      IsSoundDone(r.handle);
      float seconds;
      GetSoundDuration(r.handle, &seconds);
      if (n % 2) KillSound(r.handle);
    }
  });
  const SoundVector at{1, 2, 3};
  const SoundRotation facing{};
  for (int frame = 0; frame < 200; ++frame) {
    SetListener(1, &at, &facing);
    system_->Update();
    // Asks for handles 1 to 200 blindly, whether or not the other thread has such a voice at that
    // moment.
    GetVoiceAmplitude(uint32_t(frame + 1), 0.01f);
    clock_.AdvanceMs(5);
  }
  stop = true;
  // Join before stopping, or the other thread could start a new voice after StopAllSounds and
  // spoil the count.
  server.join();
  StopAllSounds();
  EXPECT_EQ(system_->VoiceCount(), 0u);
}

TEST(SoundVolume, PercentToVolume16) {
  struct Case {
    int percent;
    int volume;
  };
  // Input is clamped to 0 to 100 and scaled to 65535 with rounding: 50 gives 32767.5, hence 32768,
  // and 1 gives 655.35, hence 655.
  for (const Case& c : {Case{150, 65535}, Case{100, 65535}, Case{50, 32768}, Case{1, 655}, Case{0, 0}, Case{-5, 0}}) {
    EXPECT_EQ(PercentToVolume16(c.percent), c.volume) << c.percent;
  }
}

TEST_F(SoundFrontTest, VolumeSetsTheMasterGain) {
  SetSoundVolume(uint16_t(PercentToVolume16(50)));
  // 32768 / 65535 is slightly above 0.5, well within the tolerance.
  EXPECT_NEAR(system_->MasterGain(), 0.5f, 1e-4);
}

}  // namespace
}  // namespace drev::audio
