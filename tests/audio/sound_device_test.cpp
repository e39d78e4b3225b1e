// Runs with ALSOFT_DRIVERS=null: OpenAL's silent output device, which plays in real
// time like a sound card would.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/base/log.h"
#include "audio/sound_cache.h"
#include "audio/sound_front.h"
#include "audio/sound_startup.h"
#include "audio/sound_warmup.h"
#include "support/audio/wav_writer.h"

namespace drev::audio {
namespace {

TEST(SoundDevice, StartsPlaysThroughTheDeviceAndShutsDown) {
  setenv("ALSOFT_DRIVERS", "null", 1);  // read by OpenAL on its first use in the process
  LogRing::Instance().ResetForTest();
  SoundSystem system;
  ASSERT_TRUE(StartAppSound(system));
  bool logged = false;
  for (const std::string& line : LogRing::Instance().NewestLines()) {
    logged |= line.find("SoundSystem: OpenAL device ") != std::string::npos;
  }
  EXPECT_TRUE(logged);

  const auto wav = test::PcmWav(1, 44100, 16, test::Pcm16Bytes(std::vector<int16_t>(44100, 1000)));
  InstallSoundFiles(
      &system, [&](const char*) { return wav; }, [](const char*) { return true; });
  SoundRequest r;
  r.SetFileName("snd/device.wav");
  r.flags = kSoundWriteHandle;
  ASSERT_EQ(PlaySoundRequest(&r), kSoundOk);
  ASSERT_TRUE(SoundWarmup::Instance().WaitIdle(std::chrono::seconds(5)));
  SetListener(1, nullptr, nullptr);
  const uint32_t voice = ResolveSoundHandle(r.handle);
  ASSERT_NE(voice, 0u);
  EXPECT_TRUE(system.HasSource(voice));

  // The device consumes the buffer in real time.
  uint32_t offset = 0;
  for (int i = 0; i < 100 && offset == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    offset = system.GetSampleOffset(voice);
  }
  EXPECT_GT(offset, 0u);
  EXPECT_EQ(IsSoundDone(r.handle), 0u);
  system.Update();

  StopAppSound(system);
  EXPECT_FALSE(system.IsInitialized());
  SoundRequest after;
  after.SetFileName("snd/device.wav");
  EXPECT_EQ(PlaySoundRequest(&after), kSoundFailed);
}

}  // namespace
}  // namespace drev::audio
