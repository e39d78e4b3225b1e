// The render-side animation clock, keyframe events between two times, the key-text word
// splitter and the idle-name test.
#include <gtest/gtest.h>

#include <string>

#include "engine/server/server_tick.h"
#include "engine/world/anim_clock.h"

namespace drev::compat {
namespace {

// Animation 0: 1000 ms, keys at 0 ("START"), 500 ("MID") and 1000 (""). Animation 1: one keyframe.
ModelAsset Model() {
  ModelAsset m;
  ModelAnim a;
  a.name = "Walk";
  a.keyframes = {{0, "START"}, {500, "MID"}, {1000, ""}};
  a.keyframeCount = 3;
  a.length = 1000;
  m.animations.push_back(a);
  ModelAnim still;
  // With a single keyframe there is no interval to cross, so the event test expects nothing from
  // this animation.
  still.keyframes = {{0, "ONLY"}};
  still.keyframeCount = 1;
  m.animations.push_back(still);
  return m;
}

// Writes each event as whole milliseconds, its text and a space, so a key at 500 reads "500MID ".
std::string Times(const std::vector<AnimKeyEvent>& events) {
  std::string s;
  for (const AnimKeyEvent& e : events) s += std::to_string(static_cast<int>(e.time)) + e.text + " ";
  return s;
}

TEST(AnimClock, KeyframeEventsBetweenTwoTimes) {
  const ModelAsset m = Model();
  // The start is exclusive and the end inclusive. From 400 to 2600 the 1000 ms loop gives MID at
  // 500, 1500 and 2500, and START at 1000 and 2000. The key with empty text is not reported, so 0
  // to 5000 without looping yields only MID.
  const struct {
    float from, to;
    bool looping;
    uint32_t animation;
    const char* expected;
  } cases[] = {
      {400, 2600, true, 0, "500MID 1000START 1500MID 2000START 2500MID "},
      {-1, 0, false, 0, "0START "},  // a key at time 0 fires once from the -1 start
      {0, 499, false, 0, ""},
      {0, 5000, false, 0, "500MID "},
      {500, 500, true, 0, ""},  // from >= to
      {0, 1e9f, true, 0, nullptr},
      {0, 100, false, 1, ""},  // fewer than two keyframes
      {0, 100, false, 7, ""},
  };
  for (const auto& c : cases) {
    std::vector<AnimKeyEvent> events;
    CollectKeyframeEvents(m, c.animation, c.from, c.to, c.looping, events);
    // A null expectation marks the row that checks the cycle limit by count: 65 cycles of two
    // named keys make 130, less the START at 0, which gives 129.
    if (c.expected) {
      EXPECT_EQ(Times(events), c.expected) << c.from << ".." << c.to;
    } else {
      EXPECT_EQ(events.size(), 2u * 65 - 1) << "at most 65 cycles (the key at 0 is not after 0)";
    }
  }
}

TEST(AnimClock, AdvanceHoldsDuringFadeAndStopsAtTheEnd) {
  const ModelAsset m = Model();
  AnimState s;
  s.timeMs = 100;
  s.fadeLengthMs = 200;
  s.fadeElapsed = 0;
  // This step uses 150 of the 200 ms fade. The next one of 80 spends the remaining 50 and moves
  // the clock by 30, from 100 to 130.
  EXPECT_FALSE(AdvanceAnimClock(s, m, 150, nullptr));
  EXPECT_EQ(s.timeMs, 100) << "the time stands while the fade runs";
  std::string command;
  EXPECT_FALSE(AdvanceAnimClock(s, m, 80, &command));
  EXPECT_EQ(s.timeMs, 130) << "the step that ends the fade runs on by what is left";
  EXPECT_EQ(s.fadeLengthMs, 0);
  // Going from 130 to 530 crosses the key at 500, so the call returns true and hands back its
  // text.
  EXPECT_TRUE(AdvanceAnimClock(s, m, 400, &command));
  EXPECT_EQ(command, "MID");

  // Without looping, 900 plus 300 is held at the length of 1000, and the clock marks itself
  // finished and stops playing.
  s.looping = 0;
  s.timeMs = 900;
  AdvanceAnimClock(s, m, 300, nullptr);
  EXPECT_EQ(s.timeMs, 1000);
  EXPECT_EQ(s.finished, 1);
  EXPECT_EQ(s.playing, 0);
  // Cleared by hand so that the next call would show up if it set the flag again.
  s.finished = 0;
  EXPECT_FALSE(AdvanceAnimClock(s, m, 300, nullptr));
  EXPECT_EQ(s.finished, 0) << "a stopped clock changes nothing";

  // A default state loops, so 1200 wraps to 200.
  AnimState looped;
  looped.timeMs = 900;
  AdvanceAnimClock(looped, m, 300, nullptr);
  EXPECT_EQ(looped.timeMs, 200);

  // The step would reach 700, still inside the animation, so only the cap can explain 250.
  AnimState capped;
  capped.timeMs = 100;
  capped.timeCap = 250;
  AdvanceAnimClock(capped, m, 600, nullptr);
  EXPECT_EQ(capped.timeMs, 250) << "a seek's cap holds the clock";
}

TEST(AnimClock, SplitWordsAndIdleNames) {
  // Both vectors are reused across the calls, so the last check also proves that null input drops
  // the words of an earlier split.
  std::vector<char> buffer;
  std::vector<char*> words;
  EXPECT_EQ(SplitWords("  FIRE \t\t muzzle  \n", buffer, words), 2u);
  EXPECT_STREQ(words[0], "FIRE");
  EXPECT_STREQ(words[1], "muzzle");
  EXPECT_EQ(SplitWords("", buffer, words), 0u);
  EXPECT_EQ(SplitWords(nullptr, buffer, words), 0u);
  EXPECT_TRUE(words.empty());

  // The accepted names begin with "idle" or "altidle" in whatever case; the underscore in
  // "Alt_Idle" breaks the match.
  const struct {
    const char* name;
    bool idle;
  } names[] = {{"Idle_0", true}, {"IDLE", true}, {"AltIdle2", true}, {"ALTIDLE", true}, {"Alt_Idle", false},
               {"idl", false},   {"Walk", false}, {nullptr, false}};
  for (const auto& n : names) EXPECT_EQ(IsIdleAnimName(n.name), n.idle) << (n.name ? n.name : "null");
}

}  // namespace
}  // namespace drev::compat
