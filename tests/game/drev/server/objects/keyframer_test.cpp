// The KeyFramer: key paths by time and by speed, Bezier segments, key events, GOTO and
// MOVETO, commands before the first update, and the restore (handles, lights, links).
#include "drev/server/objects/keyframer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "game/drev/server/objects/door_support.h"
#include "drev/server/objects/world_properties.h"

namespace {

using drev::test::LevelObjectSpec;
using drev::test::LevelWorldWriter;
using drev::test::Near;
using drev::test::Recorder;

class KeyFramerTest : public ::testing::Test, public drev::test::SteppedLevel {
 protected:
  // Keys Lift0 (0,0,0), Lift01 (100,0,0), Lift02 (100,100,0), a second apart; the keyframer
  // "kf" moves "box" (placed on the first key) and "lamp" records the key messages.
  KeyFramer* LoadPath(const std::function<void(LevelObjectSpec&)>& kf = nullptr,
                      const std::function<void(LevelWorldWriter&)>& more = nullptr) {
    LevelWorldWriter world;
    world.Add("WorldProperties", "wp");
    world.Add("Key", "Lift0", {0, 0, 0}).Real("TimeStamp", 0);
    world.Add("Key", "Lift01", {100, 0, 0})
        .Real("TimeStamp", 1)
        .Text("MessageTarget", "lamp")
        .Text("MessageName", "AT1");
    world.Add("Key", "Lift02", {100, 100, 0}).Real("TimeStamp", 1);
    world.Add("Key", "Lift2", {900, 0, 0}).Real("TimeStamp", 1);  // not a name of the path
    world.Add("Recorder", "box", {0, 0, 0});
    world.Add("Recorder", "lamp", {500, 0, 0});
    LevelObjectSpec& k = world.Add("KeyFramer", "kf");
    if (kf) kf(k);
    k.Text("ObjectName", "box").Text("BaseKeyName", "Lift");
    if (more) more(world);
    if (!Load(world)) return nullptr;
    return Find<KeyFramer>("kf");
  }
  KRVector BoxAt() { return Pos(Find("box")); }
};

TEST_F(KeyFramerTest, TimePathMovesThroughTheKeysAndStopsAtTheLast) {
  KeyFramer* kf = LoadPath([](LevelObjectSpec& k) { k.Bool("StartActive", true); });
  ASSERT_NE(kf, nullptr);
  Advance(0.05f);  // the first update builds the path
  ASSERT_EQ(kf->Keys().size(), 3u);
  EXPECT_EQ(kf->EndTime(), 2.0f);
  EndTick();
  EXPECT_EQ(Count("Lift01"), 0u);  // the keys went once read
  EXPECT_EQ(Count("Lift2"), 1u);
  Advance(0.5f);
  EXPECT_TRUE(Near(BoxAt(), {50, 0, 0}, 3));
  Advance(0.5f);
  EXPECT_EQ(Find<Recorder>("lamp")->Texts(), (std::vector<std::string>{"AT1"}));
  Advance(0.5f);
  EXPECT_TRUE(Near(BoxAt(), {100, 50, 0}, 3));
  Advance(0.7f);
  EXPECT_TRUE(kf->Finished());
  EXPECT_FALSE(kf->Active());
  EXPECT_TRUE(Near(BoxAt(), {100, 100, 0}, 0));  // at rest exactly on the last key
}

TEST_F(KeyFramerTest, OnOffPauseResumeAndLooping) {
  KeyFramer* kf = LoadPath([](LevelObjectSpec& k) { k.Bool("Looping", true); });
  ASSERT_NE(kf, nullptr);
  Advance(0.05f);
  EXPECT_FALSE(kf->Active());
  Send(kf, "ON");
  Advance(0.5f);
  const KRVector at = BoxAt();
  Send(kf, "PAUSE");
  Advance(0.5f);
  EXPECT_TRUE(kf->Paused());
  EXPECT_TRUE(Near(BoxAt(), at, 0));
  Send(kf, "RESUME");
  Advance(0.3f);
  EXPECT_GT(BoxAt().x, at.x);
  Send(kf, "ON");  // a running keyframer does not restart
  EXPECT_GT(kf->PathTime(), 0.5f);
  // Looping: after the last key it comes back to the first and goes on.
  Advance(1.5f);
  EXPECT_TRUE(kf->Active());
  EXPECT_LT(kf->PathTime(), 1.0f);
  EXPECT_EQ(Find<Recorder>("lamp")->Texts().size(), 1u);
  Send(kf, "OFF");
  EXPECT_FALSE(kf->Active());
}

TEST_F(KeyFramerTest, GoToAndMoveToKeys) {
  KeyFramer* kf = LoadPath([](LevelObjectSpec& k) { k.Bool("StartActive", true); });
  ASSERT_NE(kf, nullptr);
  Advance(0.05f);
  Send(kf, "GOTO Lift02");
  EXPECT_TRUE(Near(BoxAt(), {100, 100, 0}, 0));
  Send(kf, "GOTO Nowhere");
  EXPECT_EQ(ConsoleLines("ERROR in KeyFramer::GoToKey() - Couldn't find key 'Nowhere'"), 1);
  Send(kf, "GOTO Lift0");
  Advance(0.3f);
  // MOVETO a key behind: the direction turns, the key pauses the keyframer and runs the
  // command once.
  Send(kf, "MOVETO Lift0 \"msg lamp ARRIVED\"");
  EXPECT_TRUE(kf->Backward());
  Advance(1.0f);
  EXPECT_TRUE(kf->Paused());
  EXPECT_TRUE(Near(BoxAt(), {0, 0, 0}, 3));
  std::vector<std::string> texts = Find<Recorder>("lamp")->Texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "ARRIVED"), 1);
  Send(kf, "MOVETO Nowhere");
  EXPECT_EQ(ConsoleLines("ERROR in KeyFramer::MoveToKey() - Couldn't find key 'Nowhere'"), 1);
}

TEST_F(KeyFramerTest, CommandsBeforeTheFirstUpdateAreReplayedAndTheTextHasALimit) {
  KeyFramer* kf = LoadPath();
  ASSERT_NE(kf, nullptr);
  Send(kf, "ON;GOTO Lift01;TARGETOFFSET 1 2 3");
  EXPECT_EQ(kf->PendingCommands(), "GOTO Lift01;TARGETOFFSET 1 2 3");
  // Past 1023 bytes the rest is dropped, said once, never written beyond the text.
  const std::string word(100, 'x');
  for (int i = 0; i < 20; ++i) Send(kf, ("TARGET " + word).c_str());
  EXPECT_LE(kf->PendingCommands().size(), KeyFramer::kPendingBytes - 1);
  EXPECT_EQ(LogLines("pending commands past 1024 bytes dropped"), 1);
  Advance(0.05f);
  EXPECT_TRUE(kf->PendingCommands().empty());
  EXPECT_TRUE(kf->Active());
  EXPECT_TRUE(Near(BoxAt(), {100, 0, 0}, 1));
}

TEST_F(KeyFramerTest, SpeedModeAndBezierSegments) {
  // The same three keys at a constant speed over 2 s; the first segment bends with handles.
  KeyFramer* kf = LoadPath(
      [](LevelObjectSpec& k) { k.Bool("StartActive", true).Real("TotalPathTime", 2); },
      nullptr);
  ASSERT_NE(kf, nullptr);
  Advance(0.05f);
  ASSERT_EQ(kf->Keys().size(), 3u);
  EXPECT_NEAR(kf->PathLength(), 200.0f, 0.01f);
  Advance(1.0f);
  EXPECT_TRUE(Near(BoxAt(), {100, 0, 0}, 8));

  KeyFramer::KeyRecord a, b;
  a.position = KRVector{0, 0, 0};
  b.position = KRVector{100, 0, 0};
  EXPECT_FLOAT_EQ(KeyFramer::SegmentLength(a, b), 100.0f);
  a.hasOut = b.hasIn = true;
  a.outControl = KRVector{0, 100, 0};
  b.inControl = KRVector{100, 100, 0};
  const float curved = KeyFramer::SegmentLength(a, b);
  EXPECT_GT(curved, 150.0f);  // the arch: up 75 and down again over 100 across
  EXPECT_LT(curved, 200.0f);
}

TEST_F(KeyFramerTest, RestoreKeepsBezierHandlesLightsAndLinks) {
  auto load = [&] {
    return LoadPath([](LevelObjectSpec& k) { k.Bool("StartActive", true).Text("ObjectName", "box;Beacon;crate"); },
                    [](LevelWorldWriter& w) {
                      w.AddLightAnim("Beacon_KL", 8);
                      w.Add("KeyframerLight", "Beacon", {0, 0, 0});
                      w.Add("Recorder", "crate", {0, 0, 0});
                    });
  };
  KeyFramer* kf = load();
  ASSERT_NE(kf, nullptr);
  Advance(0.05f);
  ASSERT_EQ(kf->Objects().size(), 3u);
  Advance(0.4f);
  ASSERT_TRUE(SaveAndRestore());
  kf = Find<KeyFramer>("kf");
  ASSERT_NE(kf, nullptr);
  EXPECT_TRUE(kf->Active());
  ASSERT_EQ(kf->Objects().size(), 3u);
  // The moved objects are linked again: a removed one leaves the list.
  engine.RemoveObject(Find("crate")->GetHandle());
  EndTick();
  EXPECT_EQ(kf->Objects().size(), 2u);
  // The light's animation is stepped again after the restore.
  IKRLightAnim* anims = engine.GetLightAnimInterface();
  auto* beacon = Find<KeyframerLight>("Beacon");
  ASSERT_NE(beacon, nullptr);
  int32_t frames[2] = {-1, -1};
  float blend = 0, percent = 0;
  Advance(0.3f);
  ASSERT_TRUE(anims->GetLightAnimInfo(beacon->GetLightAnim(), frames, &blend, &percent));
  EXPECT_EQ(frames[0], 0);
  EXPECT_GT(blend, 0.5f);
}

// A restored keyframer holds its objects still while the restored player counts down its
// first updates, and moves on from where it stood once the count is below 0.
TEST_F(KeyFramerTest, ARestoredKeyframerWaitsForThePlayersCountdown) {
  KeyFramer* kf = LoadPath([](LevelObjectSpec& k) { k.Bool("StartActive", true); });
  ASSERT_NE(kf, nullptr);
  Advance(0.5f);
  const KRVector saved = BoxAt();
  ASSERT_GT(saved.x, 10.0f);
  ASSERT_TRUE(SaveAndRestore());
  for (int count : {10, 3, 0}) {  // 10: a player object went away with the old level
    SCOPED_TRACE(count);
    g_nPlayerWarmUp = count;
    Advance(0.3f);
    EXPECT_TRUE(Near(BoxAt(), saved, 0.01f)) << BoxAt().x;
  }
  g_nPlayerWarmUp = -1;
  Advance(0.3f);
  EXPECT_GT(BoxAt().x, saved.x + 10.0f);
}

TEST_F(KeyFramerTest, RestoredBezierSegmentsStayCurved) {
  auto run = [&](bool restore) {
    LevelWorldWriter world;
    world.Add("WorldProperties", "wp");
    world.Add("Key", "Arc0", {0, 0, 0}).Vector("BezierNext", {0, 100, 0});
    world.Add("Key", "Arc01", {100, 0, 0}).Real("TimeStamp", 2).Vector("BezierPrev", {0, 100, 0});
    world.Add("Recorder", "box", {0, 0, 0});
    world.Add("KeyFramer", "kf").Text("ObjectName", "box").Text("BaseKeyName", "Arc").Bool("StartActive", true);
    EXPECT_TRUE(Load(world));
    Advance(0.5f);
    if (restore) EXPECT_TRUE(SaveAndRestore());
    Advance(0.5f);
    return Pos(Find("box"));
  };
  const KRVector plain = run(false);
  const KRVector restored = run(true);
  EXPECT_GT(plain.y, 50.0f);  // half way along the arch: well above the straight line
  EXPECT_TRUE(Near(restored, plain, 2)) << restored.x << "," << restored.y;
}

}  // namespace
