// Volume brushes: each kind's container code and defaults, their effect messages, the
// surface grid, ON and OFF, RemoveFilters, and what the engine's container pass lets them
// do to the objects inside (drag, damage).
#include "drev/server/objects/volume_brush.h"

#include <gtest/gtest.h>

#include "game/drev/server/objects/door_support.h"
#include "drev/shared/sfx_messages.h"
#include "drev/server/server_player.h"

namespace {

using drev::test::AddBrushObject;
using drev::test::LevelObjectSpec;
using drev::test::LevelWorldWriter;

// Each test loads one brush with known bounds and then looks at its record, its accessors or its
// effect on the objects placed around it.
class VolumeTest : public ::testing::Test, public drev::test::SteppedLevel {
 protected:
  // A 200-unit cube of the kind named "Pool" around (0, 100, 0).
  VolumeBrush* LoadVolume(const char* kind, const std::function<void(LevelObjectSpec&)>& fill = nullptr) {
    LevelWorldWriter world;
    world.Add("WorldProperties", "wp");
    // The last argument holds half sizes, so the cube reaches from y 0 to y 200. The surface and
    // the inside and outside positions in the tests are chosen from that.
    LevelObjectSpec& v = AddBrushObject(world, kind, "Pool", {0, 100, 0}, {100, 100, 100});
    if (fill) fill(v);
    if (!Load(world)) return nullptr;
    return Find<VolumeBrush>("Pool");
  }
};

// Loads each kind with no properties of its own, so the values checked are the defaults of its
// class.
TEST_F(VolumeTest, KindsCarryTheirContainerCodesAndDefaults) {
  struct Case {
    const char* kind;
    uint16_t code;
    float viscosity, friction, damage;
    bool liquid;
  };
  // The columns are the kind, its container code, viscosity, friction, damage and whether it is a
  // liquid. Each kind has a code of its own from 1 to 14.
  const Case cases[] = {
      {"Water", 1, 0.035f, 1, 0, true},         {"CorrosiveFluid", 2, 0.035f, 1, 5, true},
      {"Ice", 3, 0, 0, 0, true},                {"FreezingWater", 4, 0.035f, 1, 10, true},
      {"PoisonGas", 5, 0, 1, 5, false},         {"Electricity", 6, 0, 1, 20, false},
      {"EndlessFall", 7, 0, 1, 1e8f, false},    {"Wind", 8, 0, 0, 0, false},
      {"ColdAir", 9, 0, 1, 5, false},           {"Ladder", 10, 0.4f, 1, 0, false},
      {"Weather", 11, 0, 1, 0, false},          {"VolumeBrush", 12, 0, 1, 0, false},
      {"Filter", 13, 0, 0, 0, false},           {"SafteyNet", 14, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    VolumeBrush* v = LoadVolume(c.kind);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(engine.GetContainerCode(v->GetHandle()), c.code);
    EXPECT_EQ(Record(v)->type, 9);
    EXPECT_NEAR(v->Viscosity(), c.viscosity, 1e-6f);
    EXPECT_EQ(v->Friction(), c.friction);
    EXPECT_EQ(v->Damage(), c.damage);
    const uint32_t flags = Record(v)->flags;
    // These bits must be set for every kind, while 0x1000 below marks the liquids alone. Other
    // bits are left unchecked.
    EXPECT_EQ(flags & 0x21210000u, 0x21210000u);
    EXPECT_EQ((flags & 0x1000u) != 0, c.liquid);
    // The effect message: fog, tint, light, sound filter; the weather's adds its two values.
    const std::vector<uint8_t>& fx = Record(v)->effectMessage;
    const bool weather = std::string(c.kind) == "Weather";
    // The weather's two extra values take 8 bytes, 48 + 8 = 56, with the id byte counted in both
    // sizes.
    ASSERT_EQ(fx.size(), weather ? 56u : 48u);
    EXPECT_EQ(fx[0], weather ? SFX_WEATHER : SFX_VOLUMEBRUSH);
    VolumeBrushFX read;
    // The view starts after the id byte. The reader cannot see the kind from there, so it is told
    // whether to expect the weather's values.
    GameBodyView view(fx.data() + 1, fx.size() - 1);
    ReadVolumeBrushFX(view, &read, weather);
    EXPECT_EQ(read.canPlayMovementSounds, 1);
    if (weather) EXPECT_EQ(read.weatherFlags, 0x12u);  // normal rain and normal snow
  }
}

// The grid's centre lies half the surface height below the top of the brush: 200 - 10 / 2 = 195.
TEST_F(VolumeTest, SurfaceGridFloatsOnTopAndFollowsTheBrush) {
  VolumeBrush* v = LoadVolume("Water", [](LevelObjectSpec& w) { w.Real("SurfaceHeight", 10); });
  ASSERT_NE(v, nullptr);
  // A handle of 0 would mean that the water made no surface object.
  ASSERT_NE(v->Surface(), 0u);
  KRVector at;
  engine.GetObjectPos(v->Surface(), &at);
  EXPECT_TRUE(drev::test::Near(at, {0, 195, 0}));
  EXPECT_EQ(drev::compat::LookupObject(v->Surface())->effectMessage[0], SFX_POLYGRID);
  const KRVector moved{50, 100, 0};
  engine.SetObjectPos(v->GetHandle(), &moved);
  // The grid is a separate object that the brush moves along in its update, so time has to pass
  // before the new position can be seen.
  Advance(0.05f);
  engine.GetObjectPos(v->Surface(), &at);
  EXPECT_TRUE(drev::test::Near(at, {50, 195, 0}));
}

// Viscosity and friction are held between 0 and 1: the given 2 becomes 1 and -0.5 becomes 0.
TEST_F(VolumeTest, OffAndOnAndTheLimits) {
  VolumeBrush* v = LoadVolume("Wind", [](LevelObjectSpec& w) { w.Real("Viscosity", 2).Real("Friction", -0.5f); });
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->Viscosity(), 1.0f);
  EXPECT_EQ(v->Friction(), 0.0f);
  const uint32_t before = Record(v)->flags;
  Send(v, "OFF");
  // The second OFF must change nothing. If it stored the flags again it would store 0, and ON
  // could no longer bring back the original ones.
  Send(v, "OFF");
  EXPECT_TRUE(v->Hidden());
  EXPECT_EQ(Record(v)->flags, 0u);
  Send(v, "ON");
  EXPECT_EQ(Record(v)->flags, before);
  EXPECT_FALSE(v->Hidden());
}

// The player's movement report finds a volume's values through IVolumeFacts: each kind's
// current, liquid gravity, viscosity, friction and hidden switch as the level gives them.
TEST_F(VolumeTest, TheMovementReportReadsEachVolumesFacts) {
  // A null fill leaves the kind's defaults in place. The other fields are what the report should
  // find.
  struct Case {
    const char* kind;
    std::function<void(LevelObjectSpec&)> fill;
    KRVector current;
    float viscosity, friction;
    bool hidden;
  };
  const Case cases[] = {
      {"Water", nullptr, {}, 0.035f, 1, false},
      {"Ice", nullptr, {}, 0, 0, false},
      {"Wind", [](LevelObjectSpec& w) { w.Vector("Current", {300, 0, -20}); }, {300, 0, -20}, 0, 0, false},
      {"PoisonGas", [](LevelObjectSpec& w) { w.Bool("Hidden", true).Real("Friction", 0.5f); }, {}, 0, 0.5f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    BaseClass* v = LoadVolume(c.kind, c.fill);
    ASSERT_NE(v, nullptr);
    // The volume is held as a plain BaseClass and asked for the interface at run time, so the cast
    // itself is part of what is tested. It gives null if the class does not implement
    // IVolumeFacts.
    const auto* facts = dynamic_cast<const IVolumeFacts*>(v);
    ASSERT_NE(facts, nullptr) << "the report reads the volume as a plain container";
    EXPECT_EQ(facts->VolumeCurrent().x, c.current.x);
    EXPECT_EQ(facts->VolumeCurrent().z, c.current.z);
    // No case sets a liquid gravity, so -200 is the default, for gases as well as liquids.
    EXPECT_EQ(facts->VolumeLiquidGravity(), -200.0f);
    EXPECT_NEAR(facts->VolumeViscosity(), c.viscosity, 1e-6f);
    EXPECT_EQ(facts->VolumeFriction(), c.friction);
    EXPECT_EQ(facts->VolumeHidden(), c.hidden);
  }
}

TEST_F(VolumeTest, RemoveFiltersTakesEveryVolumeAway) {
  // The variable must be set before the load, since the brush looks at it while the level starts.
  // The pointer LoadVolume returns is ignored because the brush is about to go, and EndTick
  // completes its removal.
  engine.SetConsoleVar("RemoveFilters", "1");
  LoadVolume("Water");
  EndTick();
  EXPECT_EQ(Count("Pool"), 0u);
  EXPECT_EQ(ConsoleLines("Removing Filter: Pool"), 1);
  engine.SetConsoleVar("RemoveFilters", "0");  // the variable outlives the level
}

// The cases separate the two effects: EndlessFall damages without drag, Water drags without damage
// and Wind does neither.
TEST_F(VolumeTest, ObjectsInsideAreDraggedAndDamagedEachStep) {
  struct Case {
    const char* kind;
    bool dies;  // the volume damages what is inside
  };
  const Case cases[] = {{"EndlessFall", true}, {"Water", false}, {"Wind", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    VolumeBrush* v = LoadVolume(c.kind);
    ASSERT_NE(v, nullptr);
    // The swimmer and the box are inside the cube. The walker is 500 units along z, well past its
    // edge at 100.
    auto* inside = Make<drev::test::StandInCharacter>(CPlayerObj_ClassRecord, "swimmer", {0, 50, 0});
    auto* outside = Make<drev::test::StandInCharacter>(CPlayerObj_ClassRecord, "walker", {0, 50, 500});
    auto* box = Make<drev::test::Recorder>(drev::test::Recorder_ClassRecord, "box", {10, 50, 10});
    const KRVector velocity{100, 0, 0};
    engine.SetVelocity(box->GetHandle(), &velocity);
    // Exactly one step of a sixtieth of a second, so the drag is applied once and the loss of
    // speed can be worked out.
    Advance(1.0f / 60, 1.0f / 60);
    KRVector after;
    engine.GetVelocity(box->GetHandle(), &after);
    if (std::string(c.kind) == "Water") {
      // 0.035 x 5000 / 60: about 2.9 units a second less each step.
      EXPECT_NEAR(100 - after.x, 2.9f, 0.1f);
    } else {
      // The other two kinds have a viscosity of 0, so the speed must stay exactly the same.
      EXPECT_EQ(after.x, 100.0f);
    }
    // The damage arrives as a quarter-second progressive record from the volume.
    auto damaged = [](const drev::test::StandInCharacter* who, ObjectHandle by) {
      // The record may sit in any slot, so all are searched for one that names this volume and
      // still has time and damage left.
      for (int i = 0; i < CDestructible::kProgressiveSlots; ++i) {
        const DamageRecord& r = who->damage.Progressive(i);
        if (r.container == by && r.duration > 0 && r.amount > 0) return true;
      }
      return false;
    };
    EXPECT_EQ(damaged(inside, v->GetHandle()), c.dies);
    EXPECT_FALSE(damaged(outside, v->GetHandle()));
  }
}

// The filter returns 0 for an object the ray should ignore and 1 for one it can hit. A handle of 0
// counts as ignored too, and needs no object behind it.
TEST_F(VolumeTest, RaysPassThroughVolumesOnly) {
  LevelWorldWriter world;
  AddBrushObject(world, "Ladder", "Rungs", {0, 100, 0});
  AddBrushObject(world, "Door", "Gate", {200, 100, 0});
  world.Add("CAI", "guard", {400, 0, 0});
  ASSERT_TRUE(Load(world));
  EXPECT_EQ(ObjectFilterNotVolumeBrush(Find("Rungs")->GetHandle(), nullptr), 0);
  EXPECT_EQ(ObjectFilterNotVolumeBrush(Find("Gate")->GetHandle(), nullptr), 1);
  EXPECT_EQ(ObjectFilterNotVolumeBrush(Find("guard")->GetHandle(), nullptr), 1);
  EXPECT_EQ(ObjectFilterNotVolumeBrush(0, nullptr), 0);
}

}  // namespace
