// Runs with ALSOFT_DRIVERS naming no backend: what a machine without a sound card
// gets. Sound start-up fails once, with one warning, and everything else stays quiet.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/base/log.h"
#include "audio/sound_front.h"
#include "audio/sound_startup.h"
#include "audio/video_sound_stream.h"

namespace drev::audio {
namespace {

int CountLines(const char* text) {
  int n = 0;
  for (const std::string& line : LogRing::Instance().NewestLines()) n += line.find(text) != std::string::npos;
  return n;
}

TEST(SoundWithoutDevice, StartUpFailsOnceAndSoundStaysOff) {
  setenv("ALSOFT_DRIVERS", "no-such-backend", 1);  // read by OpenAL on its first use
  LogRing::Instance().ResetForTest();
  SoundSystem system;
  EXPECT_FALSE(StartAppSound(system));
  EXPECT_FALSE(system.IsInitialized());
  EXPECT_EQ(CountLines("Failed to initialize audio"), 1);

  InstallSoundContext(&system, nullptr, nullptr);
  SoundRequest r;
  r.SetFileName("snd/any.wav");
  r.flags = kSoundWriteHandle;
  EXPECT_EQ(PlaySoundRequest(&r), kSoundFailed);
  EXPECT_EQ(r.handle, 0u);
  EXPECT_EQ(IsSoundDone(r.handle), 1u);
  system.Update();
  system.SetMasterGain(0.5f);
  KillSound(1);
  StopAllSounds();

  VideoAudioStream stream;
  EXPECT_FALSE(stream.Init(44100, 2));
  EXPECT_EQ(CountLines("VideoAudioStream: no OpenAL context"), 1);

  StopAppSound(system);
  EXPECT_EQ(CountLines("Failed to initialize audio"), 1);
  EXPECT_EQ(CountLines("[snd]"), 0);
}

}  // namespace
}  // namespace drev::audio
