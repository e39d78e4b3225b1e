// The door's kinds: turning and hinged doors about their pivots, switches and their
// messages, world-model debris set flying, and breakables that wobble, fall and crush.
#include "drev/server/objects/door_kinds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "game/drev/server/objects/door_support.h"
#include "kr_math.h"

namespace {

using drev::test::AddBrushObject;
using drev::test::LevelObjectSpec;
using drev::test::LevelWorldWriter;
using drev::test::Near;
using drev::test::Recorder;
// Tests the door variants and the objects related to them in small levels: rotating and hinged
// doors, switches, flying debris and breakable shelves. Each test loads a level, takes one short
// step, sends a command or a touch, advances the clock and checks state, position, angles, sounds
// and messages. Expected times follow from the speeds set in the level, with a small margin for
// the step size. Loading or restoring a level replaces its objects, so pointers are looked up
// again afterwards.
constexpr float kPi = 3.14159265358979f;

// LoadGate builds the one gate that the rotating and hinged door tests share, and GateAt works out
// independently where its centre should be, so a door's position is checked against geometry and
// not against its own figures.
class DoorKindsTest : public ::testing::Test, public drev::test::SteppedLevel {
 protected:
  // "Gate": an 80-unit wide brush hinged at its left edge (-40, 50, 0).
  template <class T = RotatingDoor>
  T* LoadGate(const char* className, const std::function<void(LevelObjectSpec&)>& fill) {
    LevelWorldWriter world;
    world.Add("WorldProperties", "wp");
    // The half sizes are 40, 50 and 5 around (0, 50, 0), which puts the hinge at x = -40 on the
    // left edge. At 90 degrees a second a quarter turn takes one second, and the waits in the
    // tests build on that.
    LevelObjectSpec& d = AddBrushObject(world, className, "Gate", {0, 50, 0}, {40, 50, 5})
                             .Vector("RotationPoint", {-40, 50, 0})
                             .Real("Speed", 90);
    // An empty function would throw when called, so it is tested first.
    if (fill) fill(d);
    world.Add("Recorder", "lamp", {500, 0, 0});
    if (!Load(world)) return nullptr;
    Advance(0.05f);
    return Find<T>("Gate");
  }
  // Where the gate stands turned by yaw about its hinge.
  static KRVector GateAt(float yaw) {
    KRRotation r;
    IKRMath().RotationFromEuler(r, 0, yaw, 0);
    // The centre lies 40 units from the hinge along x. That arm is turned and added to the hinge:
    // yaw 0 gives (0, 50, 0), and a quarter turn gives (-40, 50, -40).
    return KRVector{-40, 50, 0} + QuatRotate(r, KRVector{40, 0, 0});
  }
  void Touch(BaseClass* target, BaseClass* by) {
    // The touch message carries the toucher's handle in its pointer argument, hence the cast from
    // an integer.
    target->HandleEngineMessage(MID_TOUCHNOTIFY, reinterpret_cast<void*>(uintptr_t{by->GetHandle()}), 0);
  }
};

TEST_F(DoorKindsTest, RotatingDoorTurnsToItsAnglesExactly) {
  struct Case {
    const char* what;
    KRVector angles;
    float openYaw;
    float closeAfter;  // seconds of closing until closed
  };
  // The closing times allow a tenth of a second over the one second a quarter turn needs. With no
  // angle to cover, a single step is enough.
  const Case cases[] = {
      {"a quarter turn", {0, 90, 0}, kPi / 2, 1.1f},
      {"the other way", {0, -90, 0}, -kPi / 2, 1.1f},
      {"all angles zero: at once", {0, 0, 0}, 0, 0.05f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* gate = LoadGate("RotatingDoor", [&](LevelObjectSpec& d) { d.Vector("RotationAngles", c.angles); });
    ASSERT_NE(gate, nullptr);
    EXPECT_NEAR(gate->Speed(), kPi / 2, 1e-5f);  // degrees a second, kept in radians
    Send(gate, "TRIGGER");
    float lastYaw = 0;
    bool monotonic = true;
    // At most 30 steps of 0.05, or 1.5 seconds, so a door that never opens fails the check below
    // instead of looping forever.
    for (int i = 0; i < 30 && gate->State() != Door::kOpen; ++i) {
      Advance(0.05f);
      const float yaw = gate->Angles().y;
      // The sign of the target picks the direction to check. For a target of 0 the first branch
      // allows only a yaw of exactly 0.
      monotonic &= c.openYaw >= 0 ? (yaw >= lastYaw && yaw <= c.openYaw) : (yaw <= lastYaw && yaw >= c.openYaw);
      lastYaw = yaw;
    }
    EXPECT_TRUE(monotonic);  // never past the target
    ASSERT_EQ(gate->State(), Door::kOpen);
    // Compared exactly: the door must end on its stored open angle, with no rounding left over
    // from the steps. The looser check after it ties that angle to the level's degrees.
    EXPECT_EQ(gate->Angles().y, gate->OpenAngles().y);
    EXPECT_NEAR(gate->Angles().y, c.openYaw, 1e-5f);
    EXPECT_TRUE(Near(Pos(gate), GateAt(c.openYaw), 0.01f));
    Advance(0.05f);  // a trigger at the moment it came to rest would come too soon
    Send(gate, "TRIGGER");
    Advance(c.closeAfter);
    EXPECT_EQ(gate->State(), Door::kClosed);
    EXPECT_EQ(gate->Angles().y, 0.0f);
    EXPECT_TRUE(Near(Pos(gate), {0, 50, 0}, 0.01f));
  }
}

TEST_F(DoorKindsTest, RotatingDoorReversesAndStepsItsLightAnimation) {
  auto* gate = LoadGate("RotatingDoor", [](LevelObjectSpec& d) {
    d.Vector("RotationAngles", {0, 90, 0}).Text("ShadowLights", "LampA");
  });
  ASSERT_NE(gate, nullptr);
  // A quarter of the way: the light stands between its middle (closed) and first frame.
  Send(gate, "TRIGGER");
  Advance(0.25f);
  // Measured from the real yaw, because the steps need not land on exactly 22.5 degrees. At a true
  // quarter the light would stand at 0.5 - 0.125 = 0.375.
  const float part = gate->Angles().y / (kPi / 2);
  EXPECT_NEAR(gate->GetLightAnimPercent(), 0.5f - 0.5f * part, 1e-5f);
  Send(gate, "TRIGGER");  // reverses
  EXPECT_EQ(gate->State(), Door::kClosing);
  // Only the part already opened has to be undone, about a quarter of a second, so half a second
  // is enough.
  Advance(0.5f);
  EXPECT_EQ(gate->State(), Door::kClosed);
  EXPECT_FALSE(gate->Held());
}

TEST_F(DoorKindsTest, HingedDoorSwingsAwayFromItsActivator) {
  struct Case {
    const char* what;
    float activatorZ;
    bool normal;
  };
  // The normal swing takes the free edge to -z; the other way to +z.
  const Case cases[] = {
      {"activated from the front (+z)", 100, true},
      {"activated from behind (-z)", -100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* gate = LoadGate<HingedDoor>("HingedDoor", [](LevelObjectSpec& d) {
      d.Vector("RotationAngles", {0, 90, 0});
    });
    ASSERT_NE(gate, nullptr);
    BaseClass* player = Make(CPlayerObj_ClassRecord, "p", {0, 50, c.activatorZ});
    // The player goes along as the sender, and the side it stands on decides the swing.
    Send(gate, "ACTIVATE", player);
    Advance(1.2f);
    ASSERT_EQ(gate->State(), Door::kOpen);
    EXPECT_EQ(gate->NormalSwing(), c.normal);
    // The other swing is half a turn less: 90 - 180 = -90 degrees.
    const float yaw = c.normal ? kPi / 2 : kPi / 2 - kPi;
    EXPECT_NEAR(gate->Angles().y, yaw, 1e-5f);
    EXPECT_TRUE(Near(Pos(gate), GateAt(yaw), 0.01f));
    // The gate's centre ends at z = -40 or +40, on the far side from the activator at +100 or
    // -100, so the distance is 140. Swinging towards the activator would leave only 60.
    EXPECT_GT(std::fabs(Pos(gate).z - c.activatorZ), 100.0f);  // away from the activator
    // Closed (not quietly) it opens the initial way again from the front.
    Send(gate, "TRIGGER");
    Advance(1.2f);
    ASSERT_EQ(gate->State(), Door::kClosed);
    // Holds for both cases: after a swing the other way, closing puts the initial open angle back.
    EXPECT_NEAR(gate->OpenAngles().y, kPi / 2, 1e-5f);
  }
}

TEST_F(DoorKindsTest, HingedDoorWithoutOpenAwayKeepsItsSwing) {
  auto* gate = LoadGate<HingedDoor>("HingedDoor", [](LevelObjectSpec& d) {
    d.Vector("RotationAngles", {0, 90, 0}).Bool("OpenAway", false);
  });
  ASSERT_NE(gate, nullptr);
  // Stands behind the gate, where a door with OpenAway left on would swing the other way.
  BaseClass* player = Make(CPlayerObj_ClassRecord, "p", {0, 50, -100});
  Send(gate, "ACTIVATE", player);
  Advance(1.2f);
  EXPECT_TRUE(gate->NormalSwing());
  EXPECT_NEAR(gate->Angles().y, kPi / 2, 1e-5f);
}

TEST_F(DoorKindsTest, RotatingDoorSurvivesSaveAndRestore) {
  auto* gate = LoadGate("RotatingDoor", [](LevelObjectSpec& d) { d.Vector("RotationAngles", {0, 90, 0}); });
  ASSERT_NE(gate, nullptr);
  Send(gate, "TRIGGER");
  // Saved about halfway, near 45 degrees, with roughly half a second of turning left. The 0.7
  // seconds after the restore cover that.
  Advance(0.5f);
  const KRVector angles = gate->Angles();
  ASSERT_TRUE(SaveAndRestore());
  gate = Find<RotatingDoor>("Gate");
  ASSERT_NE(gate, nullptr);
  EXPECT_EQ(gate->Angles(), angles);
  EXPECT_NEAR(gate->Speed(), kPi / 2, 1e-5f);  // the saved speed, not converted twice
  EXPECT_EQ(gate->State(), Door::kOpening);
  Advance(0.7f);
  EXPECT_EQ(gate->State(), Door::kOpen);
  EXPECT_TRUE(Near(Pos(gate), GateAt(kPi / 2), 0.01f));
}

TEST_F(DoorKindsTest, SwitchFiresOnWhenOpeningAndOffWhenClosing) {
  struct Case {
    const char* what;
    bool offTarget;
    std::vector<std::string> lamp;
  };
  const Case cases[] = {
      {"both targets", true, {"ON"}},
      {"no OffTriggerTarget", false, {"ON"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LevelWorldWriter world;
    LevelObjectSpec& s = AddBrushObject(world, "Switch", "Button", {0, 50, 0}, {5, 5, 5})
                             .Vector("MoveDir", {0, 0, -1})
                             .Text("OnTriggerTarget", "lamp")
                             .Text("OnTriggerMessage", "ON")
                             .Text("OffTriggerMessage", "OFF");
    // Without this target the OFF message is still set but has nowhere to go. It must not fall
    // back to the ON target.
    if (c.offTarget) s.Text("OffTriggerTarget", "lamp2");
    world.Add("Recorder", "lamp", {500, 0, 0});
    world.Add("Recorder", "lamp2", {600, 0, 0});
    ASSERT_TRUE(Load(world));
    Advance(0.05f);
    // Drops sounds from loading and from the case before, so the counts below belong to this case
    // alone.
    engine.sounds.clear();
    auto* sw = Find<Switch>("Button");
    ASSERT_NE(sw, nullptr);
    // The level sets no speed, so this is the switch's own default. At 300 units a second, its
    // four units of travel take about 0.013 seconds.
    EXPECT_EQ(sw->Speed(), 300.0f);
    EXPECT_TRUE(Record(sw)->flags & FLAG_RAYHIT);
    Send(sw, "TRIGGER");
    // Checked before the clock moves: ON is sent when the switch starts to open, not when it
    // arrives.
    EXPECT_EQ(Find<Recorder>("lamp")->Texts(), c.lamp);
    EXPECT_TRUE(Find<Recorder>("lamp2")->Texts().empty());  // nothing while opening
    Advance(0.2f);
    EXPECT_EQ(sw->State(), Door::kOpen);
    EXPECT_TRUE(Near(Pos(sw), {0, 50, -4}));
    EXPECT_EQ(SoundsOf("Snd\\Switch\\01On.wav"), 1);
    Send(sw, "TRIGGER");
    Advance(0.2f);
    EXPECT_EQ(sw->State(), Door::kClosed);
    EXPECT_EQ(Find<Recorder>("lamp")->Texts(), c.lamp);
    EXPECT_EQ(Find<Recorder>("lamp2")->Texts(), c.offTarget ? std::vector<std::string>{"OFF"}
                                                            : std::vector<std::string>{});
    EXPECT_EQ(SoundsOf("Snd\\Switch\\01Off.wav"), 1);
  }
}

TEST_F(DoorKindsTest, DebrisWaitsThenFliesAndSpins) {
  LevelWorldWriter world;
  // NeverDestroy is turned off so that the DESTROY command can take effect.
  AddBrushObject(world, "Door", "Crate", {0, 50, 0}).Bool("NeverDestroy", false);
  // The debris belongs to the crate by name alone: the crate's name, then "Debris" and a number.
  // "Loose" does not fit that pattern and is left for the launch by hand.
  AddBrushObject(world, "WorldModelDebris", "CrateDebris0", {0, 60, 0}, {5, 5, 5});
  AddBrushObject(world, "WorldModelDebris", "Loose", {0, 60, 100}, {5, 5, 5});
  ASSERT_TRUE(Load(world));
  Advance(0.05f);
  auto* debris = Find<WorldModelDebris>("CrateDebris0");
  ASSERT_NE(debris, nullptr);
  const uint32_t flagsBefore = Record(debris)->flags;
  // Shows that the debris does not start with the flags checked after the launch, so that later
  // check proves a change.
  EXPECT_NE(flagsBefore, 0x21001u);
  // Destroying the crate launches its numbered debris.
  Send(Find("Crate"), "DESTROY");
  EndTick();
  EXPECT_EQ(Count("Crate"), 0u);
  EXPECT_EQ(Record(debris)->flags, 0x21001u);
  KRVector v;
  engine.GetVelocity(debris->GetHandle(), &v);
  EXPECT_GE(v.y, 100.0f);
  EXPECT_LE(v.y, 300.0f);
  // A launch by hand: spin c turns its axis once every c seconds.
  auto* loose = Find<WorldModelDebris>("Loose");
  loose->Launch({0.5f, 0, -0.25f}, {0, 100, 0});
  // A full turn is 2 pi, so 0.5 seconds a turn gives 2 pi / 0.5 = 4 pi, and -0.25 gives -8 pi,
  // turning backwards. A spin of 0 means no turning on that axis and must not be divided by.
  EXPECT_NEAR(loose->SpinSpeeds().x, 4 * kPi, 1e-4f);
  EXPECT_EQ(loose->SpinSpeeds().y, 0.0f);
  EXPECT_NEAR(loose->SpinSpeeds().z, -8 * kPi, 1e-4f);
  const float start = drev::compat::GetGameTime();
  Advance(0.1f, 0.01f);
  // Uses the time that really passed, as the steps need not add up to exactly 0.1.
  const float dt = drev::compat::GetGameTime() - start;
  EXPECT_TRUE(loose->Active());
  // The margins here are smaller than the turn of a single 0.01 second step, about 0.126 on x and
  // 0.251 on z, so one step too many or too few would fail.
  EXPECT_NEAR(loose->Angles().x, 4 * kPi * dt, 0.1f);
  EXPECT_NEAR(loose->Angles().z, -8 * kPi * dt, 0.2f);
}

// Adds a shelf centred at height 200 and 5 units thick either way, with nothing placed under it.
// It wobbles for one second after breaking, then falls at 2000 units a second unless a case sets
// its own values.
class BreakableTest : public DoorKindsTest {
 protected:
  Breakable* LoadShelf(const std::function<void(LevelObjectSpec&)>& fill = nullptr) {
    LevelWorldWriter world;
    world.Add("WorldProperties", "wp");
    LevelObjectSpec& b = AddBrushObject(world, "Breakable", "Shelf", {0, 200, 0}, {20, 5, 20});
    if (fill) fill(b);  // the first value of a name counts: the case's own come first
    b.Real("BreakTime", 1).Real("FallVelocity", -2000);
    if (!Load(world)) return nullptr;
    Advance(0.05f);
    return Find<Breakable>("Shelf");
  }
};

TEST_F(BreakableTest, BreakWobbleFallAndLandWithoutAFloor) {
  Breakable* shelf = LoadShelf();
  ASSERT_NE(shelf, nullptr);
  Send(shelf, "Break;Break");  // two commands are not the word
  EXPECT_FALSE(shelf->Broken());
  Send(shelf, "break");
  EXPECT_TRUE(shelf->Broken());
  EXPECT_EQ(SoundsOf("Snd\\Event\\Break.wav"), 1);
  Send(shelf, "Break");  // once
  EXPECT_EQ(SoundsOf("Snd\\Event\\Break.wav"), 1);
  // Wobbling about its place within the limits, not falling.
  bool moved = false, within = true;
  // Fifteen steps make 0.75 seconds, still inside the BreakTime of 1, so the shelf may only wobble
  // here.
  for (int i = 0; i < 15; ++i) {
    Advance(0.05f);
    const KRVector o = shelf->WobbleOffsets();
    moved |= o.x != 0;
    // The limits are 4 degrees about x and 5.5 about z, in radians (about 0.070 and 0.096), with a
    // little room for rounding.
    within &= std::fabs(o.x) <= 4 * kPi / 180 + 1e-5f && std::fabs(o.z) <= 5.5f * kPi / 180 + 1e-5f;
  }
  EXPECT_TRUE(moved);
  EXPECT_TRUE(within);
  EXPECT_FALSE(shelf->Falling());
  EXPECT_TRUE(Near(Pos(shelf), {0, 200, 0}));
  // Brings the total to about 1.25 seconds, past the BreakTime.
  Advance(0.5f);
  // No floor below: it falls the whole 10000 units.
  EXPECT_TRUE(shelf->Falling());
  EXPECT_EQ(shelf->FloorPoint(), (KRVector{0, 200 - 10000, 0}));
  // Not solid while it falls; it turns solid again on landing, as checked below.
  EXPECT_FALSE(Record(shelf)->flags & FLAG_SOLID);
  EXPECT_GE(Count("Steam"), 1u);  // the break dust
  // 10000 units at 2000 a second take 5 seconds, so 5.5 more is enough to land.
  Advance(5.5f, 0.1f);
  EXPECT_FALSE(shelf->Falling());
  EXPECT_TRUE(Near(Pos(shelf), {0, 200 - 10000, 0}, 10));
  EXPECT_TRUE(Record(shelf)->flags & FLAG_SOLID);
  EXPECT_EQ(SoundsOf("Snd\\Event\\BreakImpact.wav"), 1);
}

TEST_F(BreakableTest, TouchBreaksFromAboveAndCrushesWhileFalling) {
  struct Case {
    const char* what;
    bool touchActivate, crush;
    float toucherY;
    bool breaks;
  };
  // The shelf's top is at 205, so a toucher at 230 is above it and one at 150 below. CrushObjects
  // alone is enough for a step to break the shelf.
  const Case cases[] = {
      {"stepped on", true, false, 230, true},
      {"touched from below", true, false, 150, false},
      {"only CrushObjects, stepped on", false, true, 230, true},
      {"neither", false, false, 230, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Breakable* shelf = LoadShelf([&](LevelObjectSpec& b) {
      b.Bool("TouchActivate", c.touchActivate).Bool("CrushObjects", c.crush);
    });
    ASSERT_NE(shelf, nullptr);
    auto* guy = Make<drev::test::StandInCharacter>(CPlayerObj_ClassRecord, "guy", {0, c.toucherY, 0});
    Touch(shelf, guy);
    EXPECT_EQ(shelf->Broken(), c.breaks);
    // The breaker is remembered only when the touch really broke the shelf.
    EXPECT_EQ(shelf->Breaker() == guy->GetHandle(), c.breaks);
    // Only the CrushObjects row goes on to the fall; the others end here.
    if (!c.crush || !c.breaks) continue;
    Advance(1.1f);
    ASSERT_TRUE(shelf->Falling());
    auto* under = Make<drev::test::StandInCharacter>(CPlayerObj_ClassRecord, "under", {0, 0, 0});
    // Sent by hand, so the test need not wait for the shelf to reach the character.
    Touch(shelf, under);
    EXPECT_TRUE(under->damage.IsDead());
  }
}

TEST_F(BreakableTest, DestroyAfterBreakAndOnImpact) {
  for (const char* flag : {"DestroyAfterBreak", "DestroyOnImpact"}) {
    SCOPED_TRACE(flag);
    // At 100000 units a second the 10000-unit fall takes 0.1 seconds. With the one-second wobble
    // that makes 1.1, inside the 1.3 waited below. This value wins over LoadShelf's -2000 because
    // it is added first.
    Breakable* shelf = LoadShelf([&](LevelObjectSpec& b) { b.Bool(flag, true).Real("FallVelocity", -100000); });
    ASSERT_NE(shelf, nullptr);
    Send(shelf, "Break");
    Advance(1.3f);
    EndTick();
    EXPECT_EQ(Count("Shelf"), 0u);
    // Under either flag the shelf goes without the landing sound.
    EXPECT_EQ(SoundsOf("Snd\\Event\\BreakImpact.wav"), 0);
  }
}

// A player that breaks a shelf gets the shake at once and, as the shelf starts to fall, its
// camera placed again; the shelf then forgets it.
TEST_F(BreakableTest, PlayerBreakerShakesTheScreenAndHasItsCameraPlaced) {
  Breakable* shelf = LoadShelf([](LevelObjectSpec& b) { b.Vector("ScreenShakeAmount", {1, 2, 3}); });
  ASSERT_NE(shelf, nullptr);
  auto* player = Make<drev::test::StandInPlayer>(CPlayerObj_ClassRecord, "p", {0, 230, 0});
  Touch(shelf, player);
  EXPECT_TRUE(shelf->Broken());
  // Sent during the touch itself, before any time passes.
  ASSERT_EQ(Sent(MID_SCREEN_SHAKE).size(), 1u);
  EXPECT_EQ(player->cameraPositionsSent, 0);
  Advance(1.1f);
  ASSERT_TRUE(shelf->Falling());
  EXPECT_EQ(player->cameraPositionsSent, 1);
  EXPECT_EQ(shelf->Breaker(), 0u);
  Advance(1.0f);
  // Still one: the camera is placed once, when the fall begins, and not on every step of it.
  EXPECT_EQ(player->cameraPositionsSent, 1);
}

TEST_F(BreakableTest, RestoredMidWobbleCarriesOn) {
  Breakable* shelf = LoadShelf();
  ASSERT_NE(shelf, nullptr);
  Send(shelf, "Break");
  Advance(0.3f);
  ASSERT_TRUE(SaveAndRestore());
  shelf = Find<Breakable>("Shelf");
  ASSERT_NE(shelf, nullptr);
  EXPECT_TRUE(shelf->Broken());
  EXPECT_FALSE(shelf->Falling());
  // 0.3 seconds of wobble were spent before the save, so about 0.7 remain and the fall starts
  // within this second.
  Advance(1.0f);
  EXPECT_TRUE(shelf->Falling());
}

}  // namespace
