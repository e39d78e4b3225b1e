// World geometry with a behaviour: spinning brushes and their phases, fading brushes, terrain
// and teleport points.
#include "drev/server/objects/world_models.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/drev/server/objects/door_support.h"

namespace {

using drev::test::AddBrushObject;
using drev::test::LevelObjectSpec;
using drev::test::LevelWorldWriter;
// One turn in 2 seconds is 2 pi / 2, so the fan's full speed in radians per second is exactly this
// value.
constexpr float kPi = 3.14159265358979f;

class WorldModelTest : public ::testing::Test, public drev::test::SteppedLevel {
 protected:
  // "Fan": one turn every 2 s about y, a second to spin up and one to spin down.
  RotatingWorldModel* LoadFan(const std::function<void(LevelObjectSpec&)>& fill = nullptr) {
    LevelWorldWriter world;
    world.Add("WorldProperties", "wp");
    LevelObjectSpec& f = AddBrushObject(world, "RotatingWorldModel", "Fan", {0, 50, 0});
    // The callback is for properties not set below, such as StartOn or YRotateForward.
    if (fill) fill(f);
    f.Real("YAxisRevTime", 2)
        .Real("YAxisSpinUpTime", 1)
        .Real("YAxisSpinDownTime", 1)
        .Text("SpinUpSound", "up.wav")
        .Text("BusySound", "busy.wav")
        .Text("SpinDownSound", "down.wav");
    if (!Load(world)) return nullptr;
    // Lets the first updates run, so tests find the fan already in its starting state.
    Advance(0.05f);
    return Find<RotatingWorldModel>("Fan");
  }
};

// Follows one full cycle: off, spinning up, on, spinning down and off again. Each of the three
// sounds starts once, with its phase.
TEST_F(WorldModelTest, SpinsUpRunsAndSpinsDownWithItsSounds) {
  auto* fan = LoadFan([](LevelObjectSpec& f) { f.Bool("StartOn", false); });
  ASSERT_NE(fan, nullptr);
  EXPECT_EQ(fan->State(), RotatingWorldModel::kOff);
  EXPECT_EQ(Record(fan)->flags & 0xa04100u, 0xa04100u);
  Send(fan, "ON");
  EXPECT_EQ(fan->State(), RotatingWorldModel::kSpinningUp);
  EXPECT_EQ(SoundsOf("up.wav"), 1);
  Send(fan, "OFF");  // ignored while spinning up
  Advance(0.5f);
  EXPECT_EQ(fan->State(), RotatingWorldModel::kSpinningUp);
  // After half of the one-second spin-up the speed is about half of pi. The tolerance covers the
  // length of the steps.
  EXPECT_NEAR(fan->Speeds().y, kPi / 2, 0.2f);  // half way to a turn in 2 s
  // Now 1.1 seconds have passed, more than the spin-up takes. The speed is then set to exactly pi,
  // so it can be compared without a tolerance.
  Advance(0.6f);
  EXPECT_EQ(fan->State(), RotatingWorldModel::kOn);
  EXPECT_EQ(SoundsOf("busy.wav"), 1);
  EXPECT_EQ(fan->Speeds().y, kPi);
  const float yaw = fan->Angles().y;
  Advance(1.0f);
  EXPECT_NEAR(fan->Angles().y - yaw, kPi, 0.1f);
  Send(fan, "OFF");
  EXPECT_EQ(fan->State(), RotatingWorldModel::kSpinningDown);
  EXPECT_EQ(SoundsOf("down.wav"), 1);
  // The spin-down takes one second. After it the speed is exactly 0 and no sound handle is held.
  Advance(1.2f);
  EXPECT_EQ(fan->State(), RotatingWorldModel::kOff);
  EXPECT_EQ(fan->Speeds().y, 0.0f);
  EXPECT_EQ(fan->Sound(), 0u);
}

// StartOn is not given, so the fan is on by default and skips the spin-up. Turning backwards makes
// the angle fall, to about -1.57 after half a second.
TEST_F(WorldModelTest, StartsOnAtFullSpeedAndTurnsBackwards) {
  auto* fan = LoadFan([](LevelObjectSpec& f) { f.Bool("YRotateForward", false); });
  ASSERT_NE(fan, nullptr);
  EXPECT_EQ(fan->State(), RotatingWorldModel::kOn);
  EXPECT_EQ(SoundsOf("busy.wav"), 1);
  Advance(0.5f);
  EXPECT_LT(fan->Angles().y, -1.0f);
  // Restored while on: the busy sound starts again and it keeps turning.
  const size_t before = engine.sounds.size();
  ASSERT_TRUE(SaveAndRestore());
  fan = Find<RotatingWorldModel>("Fan");
  ASSERT_NE(fan, nullptr);
  EXPECT_EQ(fan->State(), RotatingWorldModel::kOn);
  ASSERT_GT(engine.sounds.size(), before);
  EXPECT_EQ(engine.sounds.back().file, "busy.wav");
}

// CHANGEALPHA takes a target alpha and a time in seconds. From 1 to 0.5 in 2 seconds the brush is
// at 0.75 after one second and stays at 0.5 once the time is over. A time of 0 sets the target
// almost at once.
TEST_F(WorldModelTest, TranslucentBrushFadesOnChangeAlpha) {
  struct Case {
    const char* text;
    float after, alpha;
  };
  const Case cases[] = {
      {"CHANGEALPHA 0.5 2", 1.0f, 0.75f},
      {"CHANGEALPHA 0.5 2", 2.2f, 0.5f},
      {"CHANGEALPHA 0.3 0", 0.05f, 0.3f},
      {"CHANGEALPHA 0.3", 1.0f, 1.0f},  // one number: nothing
      {"CHANGEALPHA", 1.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " after " << c.after);
    LevelWorldWriter world;
    AddBrushObject(world, "TranslucentWorldModel", "Glass", {0, 50, 0}).Bool("Gravity", true);
    ASSERT_TRUE(Load(world));
    auto* glass = Find<TranslucentWorldModel>("Glass");
    ASSERT_NE(glass, nullptr);
    EXPECT_FALSE(Record(glass)->flags & 0x200000u);  // gravity set: never 0x200000
    Send(glass, c.text);
    Advance(c.after);
    float r, g, b, a;
    engine.GetObjectColor(glass->GetHandle(), &r, &g, &b, &a);
    // The fade moves in steps, so the alpha is allowed to be slightly off the exact line.
    EXPECT_NEAR(a, c.alpha, 0.03f);
  }
}

// Only the brush with LensFlare set starts an effect. The plain one beside it shows that the
// switch is needed.
TEST_F(WorldModelTest, TranslucentBrushSendsItsLensFlare) {
  LevelWorldWriter world;
  AddBrushObject(world, "TranslucentWorldModel", "Lamp", {0, 50, 0})
      .Bool("LensFlare", true)
      .Text("SpriteFile", "flare.spr");
  AddBrushObject(world, "TranslucentWorldModel", "Plain", {100, 50, 0});
  // Taken before the load, because the effect is started while the level loads.
  const int before = engine.effectStarts;
  ASSERT_TRUE(Load(world));
  EXPECT_EQ(engine.effectStarts - before, 1);
  EXPECT_EQ(Find<TranslucentWorldModel>("Lamp")->Flare().spriteFile.Text(), std::string("flare.spr"));
}

// The teleport point must keep its rotation and its MoveToFloor switch through a save. That switch
// is on by default, as the second point shows, so false is the value that proves it was saved.
TEST_F(WorldModelTest, TerrainAndTeleportPoints) {
  LevelWorldWriter world;
  world.Add("WorldProperties", "wp");
  AddBrushObject(world, "Terrain", "Hill", {0, 0, 0});
  world.Add("TeleportPoint", "Spot").Rotation("Rotation", 0, 1.5f, 0).Bool("MoveToFloor", false);
  world.Add("TeleportPoint", "Other");
  ASSERT_TRUE(Load(world));
  EXPECT_EQ(Record(Find("Hill"))->flags & 0x3101u, 0x3101u);
  auto* spot = Find<TeleportPoint>("Spot");
  ASSERT_NE(spot, nullptr);
  EXPECT_FALSE(spot->MovesToFloor());
  EXPECT_TRUE(Find<TeleportPoint>("Other")->MovesToFloor());
  EXPECT_EQ(Record(spot)->nextUpdate, 0.0f);  // never updates
  ASSERT_TRUE(SaveAndRestore());
  // The restored level is searched again, and the old pointer is not used after the restore.
  spot = Find<TeleportPoint>("Spot");
  ASSERT_NE(spot, nullptr);
  EXPECT_NEAR(spot->Rotation().y, 1.5f, 1e-5f);
  EXPECT_FALSE(spot->MovesToFloor());
  EXPECT_EQ(Record(Find("Hill"))->flags & 0x3101u, 0x3101u);
}

}  // namespace
