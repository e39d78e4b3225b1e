// Combat over the real engine server with a scene of boxes in place of the collision
// layer: node choice, the hit scan through doors, veils and hit boxes, explosions and
// their fall-off, mines.
#include <cmath>
#include <vector>

#include "game/drev/server/combat/combat_fixture.h"
#include "support/alloc_counting.h"

using namespace drev::test;

namespace {
// An AI as the vector filter tells it: a character of class "CAI" (the AI library is not part
// of these tests).
class TestAI : public TestCharacter {};
using CAI = TestAI;
}  // namespace
DEFINE_CLASS_NOPROPS(CAI, &CCharacter_ClassRecord, ClassFlagHidden)

namespace {
// A piece of the world's geometry as the blast's shielding test and the projectile's
// detonation see it: an object of the world-model type.
class TestWall : public GameBase {
 public:
  TestWall() : GameBase(OT_WORLDMODEL) {}
};
}  // namespace
DEFINE_CLASS_NOPROPS(TestWall, &GameBase_ClassRecord, ClassFlagHidden)

TEST(HitNodeTest, ChoiceTable) {
  const KRVector origin{0, 0, 0};
  const KRVector along{0, 0, 1};
  struct Case {
    const char* what;
    std::vector<HitNodeSphere> spheres;
    int32_t expected;
  };
  const Case cases[] = {
      {"11 units from a 12.5 sphere hits", {{{11, 0, 50}, 12.5f, 0, 3}}, 3},
      {"13 units misses", {{{13, 0, 50}, 12.5f, 0, 3}}, -1},
      {"higher priority wins", {{{0, 0, 50}, 12.5f, 1, 0}, {{0, 0, 80}, 12.5f, 5, 1}}, 1},
      {"equal priority: the first listed", {{{0, 0, 80}, 12.5f, 2, 4}, {{0, 0, 50}, 12.5f, 2, 7}}, 4},
      {"nothing but misses", {{{40, 0, 0}, 10, 9, 0}, {{0, 40, 0}, 10, 9, 1}}, -1},
      {"negative priorities still count", {{{0, 0, 10}, 5, -1e9f, 2}}, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SelectHitNodeOf(c.spheres.data(), static_cast<int32_t>(c.spheres.size()), origin, along), c.expected)
        << c.what;
  }
}

TEST_F(CombatTest, AShotIntoEmptySpaceEndsInTheAir) {
  CProjectile shot;
  shot.Prepare(shooter->GetHandle(), {0, 10, 0}, {0, 0, 1}, 1000, 20, DT_BULLET, nullptr);
  shot.DoVector();
  const std::vector<WeaponFX> fx = Impacts();
  ASSERT_EQ(fx.size(), 1u);
  EXPECT_EQ(fx[0].surfaceType, 110);
  EXPECT_NEAR(fx[0].impactPos.z, 1000 - 1, 1e-3);  // one unit back along the shot
  EXPECT_EQ(fx[0].normal.y, 1.0f);
}

TEST_F(CombatTest, AWoodenDoorPassesTheShotAtHalfDamage) {
  TestPickup* door = Box("Door", {0, 10, 100}, {40, 40, 2}, 30);
  TestPickup* wall = Box("Wall", {0, 10, 300}, {200, 200, 10}, 5);
  CProjectile shot;
  shot.Prepare(shooter->GetHandle(), {0, 10, 0}, {0, 0, 1}, 1000, 20, DT_BULLET, nullptr);
  shot.DoVector();
  const std::vector<WeaponFX> fx = Impacts();
  ASSERT_EQ(fx.size(), 2u);
  EXPECT_EQ(fx[0].surfaceType, 30);
  EXPECT_EQ(fx[1].surfaceType, 5);
  // The second impact starts where the shot left the door.
  EXPECT_NEAR(fx[1].startPos.z, 102, 1e-3);
  EXPECT_EQ(DamageTo(door), (std::vector<float>{20}));
  EXPECT_EQ(DamageTo(wall), (std::vector<float>{10}));
}

TEST_F(CombatTest, AThickObjectStopsTheShotAThinOneLetsItThrough) {
  struct Case {
    KRVector half;
    size_t impacts;
  };
  for (const Case& c : {Case{{20, 20, 20}, 1u}, Case{{20, 20, 5}, 2u}}) {
    ResetScene();
    Box("Crate", {0, 10, 100}, c.half, 31);
    Box("Wall", {0, 10, 300}, {200, 200, 10}, 5);
    CProjectile shot;
    shot.Prepare(shooter->GetHandle(), {0, 10, 0}, {0, 0, 1}, 1000, 20, DT_BULLET, nullptr);
    shot.DoVector();
    EXPECT_EQ(Impacts().size(), c.impacts) << c.half.z;
  }
}

TEST_F(CombatTest, AVeilIsLookedBehindAndPassed) {
  TestPickup* veil = Box("Veil", {0, 10, 100}, {40, 40, 1}, 202);
  TestPickup* wall = Box("Wall", {0, 10, 120}, {200, 200, 10}, 5);
  CProjectile shot;
  shot.Prepare(shooter->GetHandle(), {0, 10, 0}, {0, 0, 1}, 1000, 20, DT_BULLET, nullptr);
  shot.DoVector();
  const std::vector<WeaponFX> fx = Impacts();
  ASSERT_EQ(fx.size(), 1u);
  EXPECT_EQ(fx[0].surfaceType, 5);
  EXPECT_TRUE(DamageTo(veil).empty());
  EXPECT_EQ(DamageTo(wall).size(), 1u);
}

TEST_F(CombatTest, HitBoxesMissedOrHit) {
  TestCharacter* target = Character("Target", {0, 10, 100}, ALIGN_BAD);
  ASSERT_NE(target->HitBox(), 0u);
  // No node detection: any touch of the box hits the character.
  target->SetNodeDetection(false);
  {
    CProjectile shot;
    shot.Prepare(shooter->GetHandle(), {0, 10, 0}, {0, 0, 1}, 1000, 20, DT_BULLET, nullptr);
    shot.DoVector();
    ASSERT_EQ(Impacts().size(), 1u);
    EXPECT_EQ(DamageTo(target), (std::vector<float>{20}));
  }
  // With node detection and no skeleton every node test misses: the shot goes on 5 units
  // past the box, a melee blow ends in the air at once.
  target->SetNodeDetection(true);
  for (int32_t type : {DT_BULLET, DT_MELEE}) {
    ClearSent();
    Box("Wall", {0, 10, 300}, {200, 200, 10}, 5);
    CProjectile shot;
    shot.Prepare(shooter->GetHandle(), {0, 10, 0}, {0, 0, 1}, 1000, 20, type, nullptr);
    shot.DoVector();
    const std::vector<WeaponFX> fx = Impacts();
    ASSERT_EQ(fx.size(), 1u);
    EXPECT_EQ(fx[0].surfaceType, type == DT_MELEE ? 110 : 5) << type;
  }
}

TEST_F(CombatTest, TheVectorFilter) {
  TestCharacter* goodA = Character("GoodA", {0, 0, 100}, ALIGN_GOOD);
  TestCharacter* goodB = Character("GoodB", {0, 0, 200}, ALIGN_GOOD);
  TestCharacter* bad = Character("Bad", {0, 0, 300}, ALIGN_BAD);
  TestCharacter* neutral = Character("Neutral", {0, 0, 400}, ALIGN_NEUTRAL);
  EXPECT_FALSE(CProjectile::VectorFilter(0, goodA->GetHandle()));
  EXPECT_FALSE(CProjectile::VectorFilter(goodA->GetHandle(), 0));  // characters only through hit boxes
  EXPECT_FALSE(CProjectile::VectorFilter(goodA->HitBox(), goodA->GetHandle()));  // own box
  // A shooter that is no AI hits every box.
  EXPECT_TRUE(CProjectile::VectorFilter(goodB->HitBox(), goodA->GetHandle()));
  EXPECT_TRUE(CProjectile::VectorFilter(bad->HitBox(), goodA->GetHandle()));
  EXPECT_TRUE(CProjectile::VectorFilter(neutral->HitBox(), bad->GetHandle()));
  // Between AIs a shot passes a target of the shooter's own side (GOOD or BAD) and hits
  // every other, a NEUTRAL one whoever shoots.
  auto ai = [&](const char* name, float z, int32_t alignment) {
    auto* c = f.Make<TestAI>(CAI_ClassRecord, name, KRVector{0, 0, z});
    c->SetAlignment(alignment);
    return c;
  };
  TestAI* guardA = ai("GuardA", 500, ALIGN_BAD);
  TestAI* guardB = ai("GuardB", 600, ALIGN_BAD);
  TestAI* agentA = ai("AgentA", 700, ALIGN_GOOD);
  TestAI* agentB = ai("AgentB", 800, ALIGN_GOOD);
  TestAI* bystanderA = ai("BystanderA", 900, ALIGN_NEUTRAL);
  TestAI* bystanderB = ai("BystanderB", 1000, ALIGN_NEUTRAL);
  struct Case {
    TestAI* shooter;
    TestAI* target;
    bool hit;
  };
  const Case cases[] = {
      {guardA, guardB, false},       {agentA, agentB, false},     {guardA, agentA, true},
      {agentA, guardA, true},        {guardA, bystanderA, true},  {bystanderA, bystanderB, true},
      {bystanderA, guardA, true},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.target->HitBox(), 0u);
    EXPECT_EQ(CProjectile::VectorFilter(c.target->HitBox(), c.shooter->GetHandle()), c.hit)
        << f.engine.GetObjectName(c.shooter->GetHandle()) << " -> " << f.engine.GetObjectName(c.target->GetHandle());
  }
}

// In single player a shot that reaches the player's hit box hits node 0, whatever the line,
// and the damage takes that node's factor.
TEST_F(CombatTest, TheSinglePlayerPlayerIsHitAtNodeZero) {
  auto* player = f.Make<TestFighter>(CPlayerObj_ClassRecord, "Player", KRVector{0, 0, 100});
  player->SetSkeleton(combat::kFigureSkeleton);
  player->SetNodeDetection(true);
  player->Destructible().SetMaxHitPoints(1000);
  player->Destructible().Reset(1000, 0);
  const KRVector dims{10, 30, 10};
  f.engine.SetObjectDims(player->GetHandle(), &dims);
  CCharacterHitBox* box = HitBoxOfHandle(player->HitBox());
  ASSERT_NE(box, nullptr);
  const KRVector boxDims{12, 36, 12};
  f.engine.SetObjectDims(box->GetHandle(), &boxDims);
  box->Update();
  scene.push_back(box->GetHandle());
  // The line passes the "lower" node (factor 0.5 for anyone else); node 0, "upper", counts
  // double.
  CProjectile shot;
  shot.Prepare(shooter->GetHandle(), {0, -10, 0}, {0, 0, 1}, 1000, 20, DT_BULLET, nullptr);
  shot.DoVector();
  EXPECT_EQ(player->LastHitNode(), 0);
  EXPECT_NEAR(1000 - player->Destructible().GetHitPoints(), 40, 1e-3);
}

// The node-radius display follows "HitBoxShowNodeRadii" as it changes at run time: each
// update reads the variable's current value, so the spheres come and go with it.
TEST_F(CombatTest, TheNodeRadiiShowWhileTheirVariableIsSetAndGoWhenItIsCleared) {
  TestCharacter* target = Character("Target", {0, 0, 100}, ALIGN_BAD);
  target->SetSkeleton(combat::kFigureSkeleton);
  CCharacterHitBox* box = HitBoxOfHandle(target->HitBox());
  ASSERT_NE(box, nullptr);
  box->Update();
  EXPECT_EQ(box->NodeModelCount(), 0u);
  struct Step {
    const char* value;
    bool shown;
  };
  for (const Step& step : {Step{"1", true}, Step{"1", true}, Step{"0", false}, Step{"2.5", true}, Step{"0", false}}) {
    f.engine.SetConsoleVar("HitBoxShowNodeRadii", step.value);
    box->Update();
    EXPECT_EQ(box->NodeModelCount() > 0, step.shown) << step.value;
  }
}

TEST_F(CombatTest, ThePassLimitEndsTheScan) {
  for (int i = 0; i < 25; ++i) Box(("Door" + std::to_string(i)).c_str(), {0, 10, 50.0f + 20 * i}, {40, 40, 1}, 30);
  CProjectile shot;
  shot.Prepare(shooter->GetHandle(), {0, 10, 0}, {0, 0, 1}, 5000, 1e6f, DT_BULLET, nullptr);
  shot.DoVector();
  EXPECT_EQ(Impacts().size(), 22u);  // 21 doors and the air
  EXPECT_EQ(f.engine.CountLines("Infinite loop encountered"), 1);
}

TEST(ExplosionTest, FallOffTable) {
  struct Case {
    float dist;
    float expected;
  };
  for (const Case& c : {Case{0, 200}, Case{40, 200}, Case{50, 200}, Case{125, 100}, Case{200, 0}}) {
    EXPECT_FLOAT_EQ(200 * Explosion::FallOff(c.dist, 200), c.expected) << c.dist;
  }
}

TEST_F(CombatTest, AnExplosionDamagesByDistanceAndSparesNothingAtItsCentre) {
  TestPickup* near = Box("Near", {40, 0, 0}, {1, 1, 1}, 5);
  TestPickup* mid = Box("Mid", {125, 0, 0}, {1, 1, 1}, 5);
  TestPickup* far = Box("Far", {260, 0, 0}, {1, 1, 1}, 5);
  TestCharacter* centre = Character("Centre", {0, 0, 0}, ALIGN_BAD);
  auto* e = f.Make<Explosion>(Explosion_ClassRecord, "Blast", {0, 0, 0}, nullptr);
  ASSERT_NE(e, nullptr);
  e->impactFX = 255;
  e->Start(0);
  f.engine.FlushPendingFrees();
  EXPECT_EQ(DamageTo(near), (std::vector<float>{200}));
  ASSERT_EQ(DamageTo(mid).size(), 1u);
  EXPECT_NEAR(DamageTo(mid)[0], 100, 1e-3);
  EXPECT_TRUE(DamageTo(far).empty());
  // The character at the centre took full damage once (not again through its hit box, which
  // the blast reaches too); no ray had a NaN end.
  EXPECT_EQ(DamageTo(centre), (std::vector<float>{200}));
  EXPECT_EQ(nonFiniteQueries, 0);
}

TEST_F(CombatTest, AMineWaitsForACharacter) {
  auto* mine = f.Make<Mine>(Mine_ClassRecord, "Mine", {0, 0, 0}, nullptr);
  ASSERT_NE(mine, nullptr);
  TestPickup* prop = Box("Prop", {10, 0, 0}, {1, 1, 1}, 5);
  mine->HandleEngineMessage(MID_TOUCHNOTIFY, reinterpret_cast<void*>(static_cast<uintptr_t>(prop->GetHandle())), 0);
  EXPECT_TRUE(DamageTo(prop).empty());
  TestCharacter* victim = Character("Victim", {5, 0, 0}, ALIGN_GOOD);
  // The engine's touch pass tells the mine every tick while the victim stands on it: the
  // first touch starts the delay and the later ones do not put the blast off.
  const auto touch = [&] {
    mine->HandleEngineMessage(MID_TOUCHNOTIFY, reinterpret_cast<void*>(static_cast<uintptr_t>(victim->GetHandle())),
                              0);
  };
  drev::compat::SetGameTime(20.0f);
  touch();
  drev::compat::SetGameTime(20.06f);
  touch();
  EXPECT_NEAR(f.Record(mine)->nextUpdate, 20.0f + mine->activateDelay, 1e-4);
  EXPECT_TRUE(DamageTo(victim).empty());  // waits for its delay
  mine->HandleEngineMessage(MID_UPDATE, nullptr, 0);
  EXPECT_FALSE(DamageTo(victim).empty());
  EXPECT_FALSE(DamageTo(prop).empty());
}

// Shots at the figure's nodes: the node of highest priority on the line is hit and scales
// the damage; 11 units off a node of radius 12.5 still hits, 13 misses; a node record
// without a radius is hit within 10 units, one whose radius is 0 never; the radius override
// takes the location's variable.
TEST_F(CombatTest, HitScanStopsAtTheNodeSpheres) {
  TestCharacter* target = Character("Target", {0, 0, 100}, ALIGN_BAD);
  struct Case {
    int skeleton;
    float y;
    float damage;  // what the character lost from a shot of 20
    int32_t node;
  };
  const Case cases[] = {
      {combat::kFigureSkeleton, 10, 40, 0},       // "upper": factor 2
      {combat::kFigureSkeleton, 21, 40, 0},       // 11 above it
      {combat::kFigureSkeleton, -10, 10, 1},      // "lower": factor 0.5
      {combat::kFigureSkeleton, 23.5f, 0, 255},   // 13.5 above the upper node: no node, the shot goes on
      {combat::kBareFigureSkeleton, 19, 40, 0},   // 9 above "upper", which has no radius
      {combat::kBareFigureSkeleton, 21, 0, 255},  // 11 above it
      {combat::kBareFigureSkeleton, -10, 0, 255}, // through "lower", radius 0
  };
  for (const Case& c : cases) {
    target->SetSkeleton(c.skeleton);
    target->Destructible().Reset(1000, 0);
    target->SetLastHitNode(255);
    CProjectile shot;
    shot.Prepare(shooter->GetHandle(), {0, c.y, 0}, {0, 0, 1}, 1000, 20, DT_BULLET, nullptr);
    shot.DoVector();
    EXPECT_NEAR(1000 - target->Destructible().GetHitPoints(), c.damage, 1e-3) << c.skeleton << " " << c.y;
    EXPECT_EQ(target->LastHitNode(), c.node) << c.skeleton << " " << c.y;
  }
  target->SetSkeleton(combat::kFigureSkeleton);
  // The override: the head variable sets the radius of "upper" (location 1).
  f.engine.SetConsoleVar("HitBoxNodeRadiusOverride", "1");
  f.engine.SetConsoleVar("HitBoxHeadNodeRadius", "20");
  target->SetLastHitNode(255);
  CProjectile shot;
  shot.Prepare(shooter->GetHandle(), {0, 28, 0}, {0, 0, 1}, 1000, 20, DT_BULLET, nullptr);
  shot.DoVector();
  EXPECT_EQ(target->LastHitNode(), 0);
  f.engine.SetConsoleVar("HitBoxNodeRadiusOverride", "0");
}

// The node test's lists have room from the moment the hit box is bound: the first shot at a
// posed character allocates nothing, whichever skeleton it wears by then.
TEST_F(CombatTest, TheFirstNodeTestOnACharacterAllocatesNothing) {
  struct Case {
    const char* name;
    int skeleton;
    float y;
    int32_t node;
  };
  const Case cases[] = {
      {"Figure", combat::kFigureSkeleton, 10, 0},
      {"Lower", combat::kFigureSkeleton, -10, 1},
      {"Bare", combat::kBareFigureSkeleton, 19, 0},
  };
  for (const Case& c : cases) {
    TestCharacter* target = Character(c.name, {0, 0, 100}, ALIGN_BAD);
    target->SetSkeleton(c.skeleton);
    CCharacterHitBox* box = HitBoxOfHandle(target->HitBox());
    ASSERT_NE(box, nullptr) << c.name;
    // The character is posed once, as play does before anyone shoots at it.
    const char* names[] = {"upper", "lower"};
    KRVector places[2];
    uint8_t found[2];
    f.engine.GetModelManager()->GetNodePositions(target->GetHandle(), names, 2, places, found);
    int32_t node = -1;
    const uint64_t made = AllocationsDuring([&] { node = box->SelectNode({0, c.y, 0}, {0, 0, 1}); });
    EXPECT_EQ(node, c.node) << c.name;
    if (CountingOperatorsLinked()) {
      EXPECT_EQ(made, 0u) << c.name;
    }
  }
}

// A wall of the world shields the characters behind it from a blast, not the props (only
// characters and hit boxes are shield-tested).
TEST_F(CombatTest, AWallSparesACharacterBehindItButNotAProp) {
  auto* wall = f.Make<TestWall>(TestWall_ClassRecord, "Wall", KRVector{50, 0, 0}, nullptr);
  ASSERT_NE(wall, nullptr);
  const KRVector half{5, 100, 100};
  f.engine.SetObjectDims(wall->GetHandle(), &half);
  f.engine.SetObjectFlags(wall->GetHandle(), f.engine.GetObjectFlags(wall->GetHandle()) | 0x2000);
  scene.push_back(wall->GetHandle());
  TestCharacter* behind = Character("Behind", {100, 0, 0}, ALIGN_BAD);
  TestCharacter* open = Character("Open", {-100, 0, 0}, ALIGN_BAD);
  TestPickup* prop = Box("Prop", {100, 0, 40}, {1, 1, 1}, 5);
  auto* e = f.Make<Explosion>(Explosion_ClassRecord, "Blast", {0, 0, 0}, nullptr);
  ASSERT_NE(e, nullptr);
  e->impactFX = 255;
  e->Start(0);
  EXPECT_TRUE(DamageTo(behind).empty());
  EXPECT_EQ(DamageTo(open).size(), 1u);
  EXPECT_EQ(DamageTo(prop).size(), 1u);
}

// An explosion with lingering damage deals it once at the start and on every update until its
// lifetime has passed, each time without fall-off and with its duration, then removes itself.
TEST_F(CombatTest, LingeringDamageLastsItsLifetime) {
  TestPickup* near = Box("Near", {20, 0, 0}, {1, 1, 1}, 5);
  TestPickup* far = Box("Far", {90, 0, 0}, {1, 1, 1}, 5);
  TestPickup* out = Box("Out", {150, 0, 0}, {1, 1, 1}, 5);
  auto* e = f.Make<Explosion>(Explosion_ClassRecord, "Cloud", {0, 0, 0}, nullptr);
  ASSERT_NE(e, nullptr);
  const ObjectHandle h = e->GetHandle();
  e->impactFX = 255;
  e->damageRadius = 0;  // no area damage
  e->progRadius = 100;
  e->progLifetime = 5;
  e->progDamage = 3;
  e->progDuration = 1;
  drev::compat::SetGameTime(30.0f);
  e->Start(0);
  for (float t : {31.0f, 32.0f, 34.0f}) {
    drev::compat::SetGameTime(t);
    e->HandleEngineMessage(MID_UPDATE, nullptr, 0);
  }
  f.engine.FlushPendingFrees();
  ASSERT_NE(f.engine.HandleToObject(h), nullptr) << "still lingering";
  EXPECT_EQ(DamageTo(near), (std::vector<float>{3, 3, 3, 3}));
  EXPECT_EQ(DamageTo(far), (std::vector<float>{3, 3, 3, 3}));
  EXPECT_TRUE(DamageTo(out).empty());
  drev::compat::SetGameTime(35.1f);
  e->HandleEngineMessage(MID_UPDATE, nullptr, 0);
  f.engine.FlushPendingFrees();
  EXPECT_EQ(f.engine.HandleToObject(h), nullptr);
  EXPECT_EQ(DamageTo(near).size(), 5u);
}

// A projectile that comes to a stop against a wall and goes off there (its trace back along
// its velocity has no length) reports the impact at the hit point, not a unit step back along
// a direction it does not have.
TEST_F(CombatTest, AProjectileAtRestGoesOffWhereItHit) {
  auto* wall = f.Make<TestWall>(TestWall_ClassRecord, "Wall", KRVector{0, 0, 100}, nullptr);
  ASSERT_NE(wall, nullptr);
  auto* p = f.Make<CProjectile>(CProjectile_ClassRecord, "Dart", KRVector{0, 5, 95}, nullptr);
  ASSERT_NE(p, nullptr);
  p->Prepare(shooter->GetHandle(), {0, 5, 0}, {0, 0, 1}, 1000, 0, DT_BULLET, nullptr);
  const KRVector still{2e-5f, 0, 0};
  f.engine.SetVelocity(p->GetHandle(), &still);
  f.engine.intersect = [](IntersectQuery*, IntersectInfo* info) {
    info->object = 0;
    info->point = KRVector{0, 5, 95};
    info->planeNormal = KRVector{0, 0, -1};
    info->poly = INVALID_HPOLY;
    return 1u;
  };
  p->Detonate(wall->GetHandle());
  const std::vector<WeaponFX> fx = Impacts();
  ASSERT_EQ(fx.size(), 1u);
  // One unit back along the shot, from the hit point.
  EXPECT_NEAR(fx[0].impactPos.x, 0, 1e-3);
  EXPECT_NEAR(fx[0].impactPos.z, 94, 1e-3);
  EXPECT_EQ(fx[0].normal.z, -1.0f);
}
