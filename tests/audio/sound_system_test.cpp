#include "audio/sound_system.h"

#include <gtest/gtest.h>

#include <AL/al.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "support/audio/sound_test_env.h"

namespace drev::audio {
namespace {

using test::ChannelRms;
using test::MakeSound;
using test::RenderFrames;
using test::Sine;

class SoundSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    system_ = test::MakeLoopbackSoundSystem();
    ASSERT_NE(system_, nullptr) << "OpenAL loopback device unavailable";
    // One second of a 440 Hz tone at half scale.
    tone_ = MakeSound(Sine(44100, 1, 440, 16384));
  }

  static VoiceParams Positional(SoundVector at, float ref, float max, uint8_t priority = 0,
                                bool loop = false) {
    VoiceParams p;
    p.flags = kVoicePositional | (loop ? kVoiceLoop : 0);
    p.position = at;
    p.reference_distance = ref;
    p.max_distance = max;
    p.priority = priority;
    return p;
  }
  static VoiceParams Flat(uint8_t priority, bool loop = false) {
    VoiceParams p;
    p.flags = kVoiceRelative | (loop ? kVoiceLoop : 0);
    p.priority = priority;
    return p;
  }
  // Mix a tenth of a second and measure both channels past the start.
  std::pair<double, double> Levels() {
    const auto out = RenderFrames(*system_, 4410);
    return {ChannelRms(out, 0, 1024), ChannelRms(out, 1, 1024)};
  }

  test::ManualSoundClock clock_;
  std::unique_ptr<SoundSystem> system_;
  WavDataRef tone_;
};

TEST_F(SoundSystemTest, PositionAndDistanceSetTheLevelOnEachChannel) {
  const double input_rms = 16384 / std::sqrt(2.0);
  struct Case {
    const char* name;
    SoundVector at;
    double left;   // expected level relative to the input
    double right;
  };
  // Linear clamped distance: reference 1, maximum 11. A centred mono source comes
  // out at about 0.596 of its level on each channel (OpenAL's centre pan).
  const std::vector<Case> cases = {
      {"ahead at the reference distance", {0, 0, 1}, 0.596, 0.596},
      {"ahead half way to the maximum", {0, 0, 6}, 0.298, 0.298},
      {"beyond the maximum", {0, 0, 20}, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t id = system_->Play(tone_, Positional(c.at, 1, 11));
    ASSERT_NE(id, 0u);
    const auto [l, r] = Levels();
    EXPECT_NEAR(l / input_rms, c.left, 0.02);
    EXPECT_NEAR(r / input_rms, c.right, 0.02);
    system_->StopVoice(id);
  }

  const uint32_t right = system_->Play(tone_, Positional({1, 0, 0}, 1, 11));
  const auto [l, r] = Levels();
  EXPECT_GT(r, 3 * l) << "a source to the right is heard on the right";
  system_->StopVoice(right);
}

TEST_F(SoundSystemTest, ListenerOrientationIsMirroredOnZ) {
  struct Case {
    const char* name;
    SoundVector forward;
    bool right_louder;
  };
  // Facing +z (engine forward), +x is to the right; facing -z it is to the left.
  const std::vector<Case> cases = {
      {"facing +z", {0, 0, 1}, true},
      {"facing -z", {0, 0, -1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    system_->SetListener({0, 0, 0}, c.forward, {0, 1, 0});
    const uint32_t id = system_->Play(tone_, Positional({2, 0, 0}, 1, 50));
    const auto [l, r] = Levels();
    EXPECT_EQ(r > 2 * l, c.right_louder);
    EXPECT_EQ(l > 2 * r, !c.right_louder);
    system_->StopVoice(id);
  }
}

TEST_F(SoundSystemTest, PriorityStealingWhenAllSourcesAreBusy) {
  std::vector<uint32_t> ids;
  for (int i = 0; i < 32; ++i) ids.push_back(system_->Play(tone_, Flat(5)));
  EXPECT_EQ(system_->CountBusySources(), 32);

  // Equal priority steals nothing: a virtual voice that still counts as playing.
  const uint32_t equal = system_->Play(tone_, Flat(5));
  ASSERT_NE(equal, 0u);
  EXPECT_FALSE(system_->HasSource(equal));
  EXPECT_TRUE(system_->IsPlaying(equal));
  clock_.AdvanceMs(1000 + 149);
  EXPECT_TRUE(system_->IsPlaying(equal));
  clock_.AdvanceMs(2);
  EXPECT_FALSE(system_->IsPlaying(equal));

  // Higher priority takes the first of the lowest.
  const uint32_t higher = system_->Play(tone_, Flat(6));
  EXPECT_TRUE(system_->HasSource(higher));
  EXPECT_FALSE(system_->HasSource(ids[0]));
  EXPECT_TRUE(system_->HasSource(ids[1]));
  EXPECT_EQ(system_->CountBusySources(), 32);
}

TEST_F(SoundSystemTest, Priority255IsNeverStolen) {
  for (int i = 0; i < 32; ++i) system_->Play(tone_, Flat(255));
  const uint32_t top = system_->Play(tone_, Flat(255));
  EXPECT_FALSE(system_->HasSource(top));
}

TEST_F(SoundSystemTest, StolenLoopResumesWhenASourceFrees) {
  const uint32_t loop = system_->Play(tone_, Flat(1, true));
  std::vector<uint32_t> others;
  for (int i = 0; i < 31; ++i) others.push_back(system_->Play(tone_, Flat(9)));
  const uint32_t thief = system_->Play(tone_, Flat(9));
  ASSERT_FALSE(system_->HasSource(loop));
  EXPECT_TRUE(system_->IsPlaying(loop)) << "a virtual loop keeps playing";
  system_->Update();
  EXPECT_FALSE(system_->HasSource(loop)) << "no free source yet";
  system_->StopVoice(thief);
  system_->Update();
  EXPECT_TRUE(system_->HasSource(loop));
}

TEST_F(SoundSystemTest, DistanceCullingOfLoopsHasHysteresis) {
  const uint32_t id = system_->Play(tone_, Positional({0, 0, 0}, 1, 100, 0, true));
  ASSERT_TRUE(system_->HasSource(id));
  struct Step {
    float listener_x;
    bool has_source;
  };
  for (const Step& s : {Step{105, true}, Step{111, false}, Step{101, false}, Step{99, true}}) {
    SCOPED_TRACE(s.listener_x);
    system_->SetListener({s.listener_x, 0, 0}, {0, 0, 1}, {0, 1, 0});
    RenderFrames(*system_, 2048);
    system_->Update();
    EXPECT_EQ(system_->HasSource(id), s.has_source);
    EXPECT_TRUE(system_->IsPlaying(id));
  }
  EXPECT_EQ(system_->GetSampleOffset(id), 0u) << "a restarted loop begins again";
}

TEST_F(SoundSystemTest, EndedVoicesAreReaped) {
  // Played through on the device: gone at the next update although its time
  // (plus the grace) has not run out on the clock.
  const uint32_t short_one = system_->Play(MakeSound(Sine(200, 1, 440, 8000)), Flat(0));
  RenderFrames(*system_, 2048);
  system_->Update();
  EXPECT_FALSE(system_->IsPlaying(short_one));
  EXPECT_EQ(system_->VoiceCount(), 0u);

  // Never started (silent): removed once its duration and the grace have passed.
  VoiceParams silent = Flat(0);
  silent.flags |= kVoiceSilent;
  const uint32_t quiet = system_->Play(tone_, silent);
  ASSERT_NE(quiet, 0u);
  EXPECT_FALSE(system_->HasSource(quiet));
  clock_.AdvanceMs(1100);
  system_->Update();
  EXPECT_EQ(system_->VoiceCount(), 1u);
  clock_.AdvanceMs(60);
  system_->Update();
  EXPECT_EQ(system_->VoiceCount(), 0u);
}

TEST_F(SoundSystemTest, VirtualVoiceOffsetsFollowTheClock) {
  VoiceParams silent_loop = Flat(0, true);
  silent_loop.flags |= kVoiceSilent;
  const uint32_t loop = system_->Play(tone_, silent_loop);
  VoiceParams silent = Flat(0);
  silent.flags |= kVoiceSilent;
  const uint32_t once = system_->Play(tone_, silent);
  clock_.AdvanceMs(1500);
  EXPECT_NEAR(double(system_->GetSampleOffset(loop)), 22050, 1);
  EXPECT_EQ(system_->GetSampleOffset(once), 44100u);
  EXPECT_TRUE(system_->IsPlaying(loop));
}

TEST_F(SoundSystemTest, RefusesLayoutsAndUploadsOpenAlCannotTake) {
  auto three = std::make_shared<WavData>(*tone_);
  three->channels = 3;
  auto deep = std::make_shared<WavData>(*tone_);
  deep->bits_per_sample = 24;
  auto no_rate = std::make_shared<WavData>(*tone_);
  no_rate->sample_rate = 0;  // the buffer upload fails; the play must not "succeed"
  EXPECT_EQ(system_->Play(three, Flat(0)), 0u);
  EXPECT_EQ(system_->Play(deep, Flat(0)), 0u);
  EXPECT_EQ(system_->Play(nullptr, Flat(0)), 0u);
  EXPECT_EQ(system_->Play(no_rate, Flat(0)), 0u);
  EXPECT_EQ(system_->VoiceCount(), 0u);
  EXPECT_EQ(system_->CountBusySources(), 0);
}

// The OpenAL error state belongs to the context, which the movie and music threads
// share: their errors, and their reads of the state, must not decide our plays.
TEST_F(SoundSystemTest, OtherThreadsOpenAlErrorsDoNotDecidePlays) {
  std::atomic<bool> stop{false};
  std::thread other([&] {
    while (!stop.load()) {
      alSourcef(0xFFFFFFF0u, AL_GAIN, 1.0f);  // no such source: raises an error
      alGetError();
    }
  });
  auto no_rate = std::make_shared<WavData>(*tone_);
  no_rate->sample_rate = 0;
  int good_refused = 0, bad_accepted = 0;
  for (int i = 0; i < 500; ++i) {
    const uint32_t good = system_->Play(tone_, Flat(0));
    good_refused += good == 0;
    system_->StopVoice(good);
    const uint32_t bad = system_->Play(no_rate, Flat(0));
    bad_accepted += bad != 0;
    system_->StopVoice(bad);
  }
  stop = true;
  other.join();
  EXPECT_EQ(good_refused, 0);
  EXPECT_EQ(bad_accepted, 0);
}

TEST_F(SoundSystemTest, VoiceIdsSkipZeroAndProvisionalPatterns) {
  VoiceParams silent = Flat(0);
  silent.flags |= kVoiceSilent;
  system_->SetNextVoiceIdForTest(0xFFFE);
  EXPECT_EQ(system_->Play(tone_, silent), 0xFFFEu);
  EXPECT_EQ(system_->Play(tone_, silent), 0x10000u);
  system_->SetNextVoiceIdForTest(0xFFFFFFFE);
  EXPECT_EQ(system_->Play(tone_, silent), 0xFFFFFFFEu);
  EXPECT_EQ(system_->Play(tone_, silent), 1u);  // 0xFFFFFFFF and 0 are skipped
  system_->SetNextVoiceIdForTest(1);
  EXPECT_EQ(system_->Play(tone_, silent), 2u);  // 1 is still in the table
}

TEST_F(SoundSystemTest, LifecycleAndMasterGain) {
  EXPECT_TRUE(system_->Init(SoundConfig{}));  // already initialised: unchanged
  EXPECT_EQ(system_->MaxSources(), 32);
  const uint32_t id = system_->Play(tone_, Flat(0, true));
  system_->SetMasterGain(0.5f);
  const auto [l, r] = Levels();
  EXPECT_NEAR(l / (16384 / std::sqrt(2.0)), 0.5 * 0.596, 0.02);  // 2D: the centre pan, halved
  EXPECT_NEAR(l, r, 1.0);
  system_->StopAll();
  EXPECT_FALSE(system_->IsPlaying(id));
  system_->Shutdown();
  EXPECT_FALSE(system_->IsInitialized());
  EXPECT_EQ(system_->Play(tone_, Flat(0)), 0u);
  system_->SetMasterGain(0.25f);
  EXPECT_FLOAT_EQ(system_->MasterGain(), 0.25f);
}

}  // namespace
}  // namespace drev::audio
