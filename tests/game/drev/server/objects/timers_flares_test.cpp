// CTimer and LensFlareBlock.
#include "drev/server/objects/timers_flares.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game/drev/server/objects/level_fixture.h"

namespace {

using drev::test::LevelFixture;
using drev::test::LevelWorldWriter;

// An object that carries a lens flare, with the values its constructor gives the block.
class FlareProbe : public LevelObject<GameBase> {
 public:
  // These values differ from the ones the second object's world entry gives, so the test can tell
  // a property that was read from one that was absent and left alone.
  FlareProbe() {
    flare.minAngle = 90;
    flare.maxSpriteScale = 3;
    flare.spriteFile.Set("Sfx\\Default.spr");
  }
  // Only an object built from the world file reads the properties. For another kind of creation
  // the constructor's values stay in the block.
  void OnPreCreate(ObjectCreateStruct*, int kind) override {
    if (kind == CREATE_FROM_WORLD_FILE) flare.ReadProps();
  }
  void OnInitialUpdate(ObjectCreateStruct*, int) override { flare.SendEffect(this); }
  LensFlareBlock flare;
};
DEFINE_CLASS_NOPROPS(FlareProbe, &GameBase_ClassRecord, 0)

class TimersFlaresTest : public ::testing::Test, public LevelFixture {};

// The timer starts at 10 and runs for 5 seconds, so it ends at exactly 15, and 15 itself already
// counts as stopped.
TEST_F(TimersFlaresTest, TimerStopsAtItsDurationUnlessPaused) {
  CTimer never;
  // A timer that was never started counts as stopped, even at time 0.
  EXPECT_TRUE(never.Stopped(0));
  At(10);
  CTimer timer;
  timer.Start(5);
  EXPECT_EQ(timer.start, 10.0f);
  EXPECT_EQ(timer.on, 1);
  struct Case {
    float now;
    float pause;
    bool stopped;
    float left;
  };
  // A pauseTime of 0 means not paused. In the last case the pause at 12 freezes the timer after 2
  // of its 5 seconds, so 3 are left although the clock says 100.
  const Case cases[] = {{14.9f, 0, false, 0.1f}, {15, 0, true, 0}, {100, 0, true, 0}, {100, 12, false, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.now << " paused at " << c.pause);
    timer.pauseTime = c.pause;
    EXPECT_EQ(timer.Stopped(c.now), c.stopped);
    EXPECT_NEAR(timer.TimeLeft(c.now), c.left, 1e-4);
  }
  // Without an argument Stopped takes the level's clock, here 16, one second past the end.
  At(16);
  timer.pauseTime = 0;
  EXPECT_TRUE(timer.Stopped());
}

TEST_F(TimersFlaresTest, LensFlareReadsWhatIsThereAndSendsEffect31) {
  LevelWorldWriter world;
  world.Add("FlareProbe", "plain");
  world.Add("FlareProbe", "flare")
      .Bool("InSkyBox", true)
      .Real("MinAngle", 45)
      .Bool("CreateSprite", true)
      .Real("MaxSpriteAlpha", 0.75f)
      .Text("SpriteFile", "")
      .Bool("BlindingFlare", true)
      .Real("MaxBlindScale", 8)
      .Bool("SpriteAdditive", true);
  ASSERT_TRUE(Load(world));
  const LensFlareBlock& plain = Find<FlareProbe>("plain")->flare;
  EXPECT_EQ(plain.minAngle, 90.0f);
  EXPECT_EQ(plain.maxSpriteScale, 3.0f);
  EXPECT_STREQ(plain.spriteFile.Text(), "Sfx\\Default.spr");
  const LensFlareBlock& flare = Find<FlareProbe>("flare")->flare;
  EXPECT_EQ(flare.minAngle, 45.0f);
  EXPECT_EQ(flare.maxSpriteScale, 3.0f);
  EXPECT_STREQ(flare.spriteFile.Text(), "");  // a present SpriteFile replaces the text, even empty

  std::vector<uint8_t> expected = {SFX_LENSFLARE, 1, 1, 0, 0, 1};
  auto floats = [&](std::initializer_list<float> fs) {
    for (float f : fs) {
      uint8_t b[4];
      std::memcpy(b, &f, 4);
      expected.insert(expected.end(), b, b + 4);
    }
  };
  // 45 and 0.75 come from the world entry, the 3 from the constructor because the entry has no
  // MaxSpriteScale. The zeros are properties that neither of them sets.
  floats({0, 45, 0, 0.75f, 0, 3});
  expected.push_back(0);  // the empty sprite file
  expected.push_back(1);
  floats({0, 0, 0, 8});
  EXPECT_EQ(Record(Find("flare"))->effectMessage, expected);

  // The reader expects the body alone, so the view starts after the effect's id byte.
  GameBodyView r(expected.data() + 1, expected.size() - 1);
  LensFlareFX read;
  ReadLensFlareFX(r, &read);
  EXPECT_EQ(read, flare.Fields());
  EXPECT_FALSE(r.Ended());
}

}  // namespace
