// The projectile kinds: grenade damping and rest, the proximity grenade's arming and
// setting off, the coin's silence and disturbance, the spear that breaks.
#include <vector>

#include "game/drev/server/combat/combat_fixture.h"
#include "drev/server/combat/projectile_kinds.h"

using namespace drev::test;

namespace {

// 500 units from where Throw places a grenade, so well outside the 100-unit radius that the
// proximity test sets.
constexpr KRVector kFar{0, 5, -500};

struct KindsTest : public CombatTest {
  // The resting list is one shared instance that outlives a test, so it is emptied on both sides
  // of each one. A grenade left over from another test would upset the size and first-entry
  // checks.
  KindsTest() { RestingGrenadeList::Instance().Clear(); }
  // This body runs before the base fixture is torn down, so the list drops its grenade pointers
  // while the framework still exists.
  ~KindsTest() override {
    f.engine.lastCollision.reset();
    f.engine.standingOn.reset();
    RestingGrenadeList::Instance().Clear();
  }

  template <class T>
  T* Throw(const ServerClassRecord& cls, const char* name, int32_t ammo = combat::kShells) {
    auto* g = f.Make<T>(cls, name, KRVector{0, 5, 0}, nullptr);
    const CWeaponMgr* weapons = CWeaponMgr::Instance();
    g->Prepare(shooter->GetHandle(), {0, 5, 0}, {1, 0, 0}, 1000, 10, DT_EXPLODE, weapons->GetAmmo(ammo));
    return g;
  }
  // A floor touch: the engine's stop velocity s removes the velocity into the floor.
  void Land(CGrenade* g, KRVector v, ObjectHandle floor, float normalY = 1.0f) {
    f.engine.SetVelocity(g->GetHandle(), &v);
    CollisionInfo c;
    c.object = floor;
    c.planeNormal = KRVector{0, normalY, 0};
    // A fall of -50 gives a stop velocity of +50, which exactly cancels the motion into the floor.
    // The damping test counts on that amount being taken off again.
    c.stopVelocity = KRVector{0, -v.y, 0};
    f.engine.lastCollision = c;
    f.engine.standingOn = c;
    g->HandleImpact(floor);
  }
  KRVector Velocity(BaseClass* o) {
    KRVector v;
    f.engine.GetVelocity(o->GetHandle(), &v);
    return v;
  }
};

}  // namespace

// Reflected, damped by the surface's hardness (or "GrenadeDampenPercent" without a
// record), then the engine's stop velocity taken off again.
TEST_F(KindsTest, GrenadeDampingByHardness) {
  struct Case {
    int32_t surface;
    float keep;
  };
  for (const Case& c : {Case{30, 0.6f}, Case{99, 0.65f}}) {
    TestPickup* floor = Box("Floor", {0, -10, 0}, {500, 10, 500}, c.surface);
    auto* g = Throw<CGrenade>(CGrenade_ClassRecord, "Grenade");
    Land(g, {100, -50, 0}, floor->GetHandle());
    const KRVector v = Velocity(g);
    EXPECT_NEAR(v.x, 100 * c.keep, 1e-3) << c.surface;
    // With keep 0.6, (100, -50) reflects to (100, 50), damps to (60, 30) and loses the stop
    // velocity of 50, leaving (60, -20). With 0.65 the result is (65, -17.5).
    EXPECT_NEAR(v.y, 50 * c.keep - 50, 1e-3) << c.surface;
    EXPECT_EQ(g->BounceCount(), 1);
    EXPECT_FALSE(g->AtRest());
  }
}

TEST_F(KindsTest, AGrenadeRestsOnlyOnAFlatEnoughFloorWhenSlow) {
  TestPickup* floor = Box("Floor", {0, -10, 0}, {500, 10, 500}, 30);
  struct Case {
    float normalY;
    bool rests;
  };
  // Both throws have the same speed, so only the slope decides; the limit lies somewhere between
  // 0.7 and 0.9.
  for (const Case& c : {Case{0.9f, true}, Case{0.7f, false}}) {
    auto* g = Throw<CGrenade>(CGrenade_ClassRecord, "Slow");
    Land(g, {10, -20, 0}, floor->GetHandle(), c.normalY);  // horizontal 10 x 0.6 = 6 < 10
    EXPECT_EQ(g->AtRest(), c.rests) << c.normalY;
    EXPECT_EQ(RestingGrenadeList::Instance().Contains(g), c.rests);
    if (c.rests) {
      EXPECT_EQ(f.engine.GetObjectFlags(g->GetHandle()) & (0x2000 | 0x10000 | 0x20000), 0u);
    }
  }
  // A fast grenade keeps bouncing on the flat floor.
  auto* fast = Throw<CGrenade>(CGrenade_ClassRecord, "Fast");
  // Damping leaves 100 x 0.6 = 60 horizontally, far above the limit of 10, so even a level floor
  // does not hold it.
  Land(fast, {100, -20, 0}, floor->GetHandle(), 1.0f);
  EXPECT_FALSE(fast->AtRest());
  // Detonation leaves the list.
  CGrenade* resting = RestingGrenadeList::Instance().GetFirst();
  // Only the grenade from the 0.9 case went on the list, so it is the first entry and its
  // detonation must leave the list empty.
  ASSERT_NE(resting, nullptr);
  resting->Detonate(0);
  EXPECT_EQ(RestingGrenadeList::Instance().Size(), 0u);
}

TEST_F(KindsTest, AProximityGrenadeArmsThenWaitsForACharacter) {
  PROXCLASSDATA data;
  data.fArmDelay = 1.0f;
  data.fActivateDelay = 0.5f;
  data.nActivateRadius = 100;
  auto* g = Throw<CLipstickProx>(CLipstickProx_ClassRecord, "Prox");
  g->SetClassData(&data);
  // The thrower counts as a character too, so he has to be out of range before the grenade arms.
  f.engine.SetObjectPos(shooter->GetHandle(), &kFar);
  drev::compat::SetGameTime(10.0f);
  // Rest and the first update share time 10.0, so the arm delay of 1.0 has not run out yet; at
  // 11.1 it has.
  g->ComeToRest();
  g->UpdateGrenade();
  EXPECT_FALSE(g->Armed());
  drev::compat::SetGameTime(11.1f);
  g->UpdateGrenade();
  EXPECT_TRUE(g->Armed());
  EXPECT_FALSE(g->Activated());
  // A character far away does not count; the thrower himself, 50 units away, sets it off.
  Character("Passer", {0, 5, 300}, ALIGN_GOOD);
  g->UpdateGrenade();
  EXPECT_FALSE(g->Activated());
  const KRVector near{0, 5, 50};
  f.engine.SetObjectPos(shooter->GetHandle(), &near);
  g->UpdateGrenade();
  EXPECT_TRUE(g->Activated());
  EXPECT_FALSE(g->Detonated());
  EXPECT_TRUE(RestingGrenadeList::Instance().Contains(g));
  // Activated at 11.1 with a delay of 0.5, the grenade is due at 11.6, so this update is the first
  // one past it.
  drev::compat::SetGameTime(11.7f);
  g->UpdateGrenade();
  EXPECT_TRUE(g->Detonated());
  EXPECT_FALSE(RestingGrenadeList::Instance().Contains(g));  // no longer a grenade at rest
}

TEST_F(KindsTest, ACoinIsSilentAfterItsFirstBounceAndDisturbs) {
  TestPickup* floor = Box("Floor", {0, -10, 0}, {500, 10, 500}, 30);
  auto* coin = Throw<CCoin>(CCoin_ClassRecord, "Coin");
  // Emptied after the throw, so that only sounds from the two landings are counted.
  f.engine.sounds.clear();
  Land(coin, {100, -50, 0}, floor->GetHandle());
  // The same landing again: with equal speed and floor, only the bounce count can silence it.
  Land(coin, {100, -50, 0}, floor->GetHandle());
  int drops = 0;
  for (const std::string& s : f.engine.sounds) drops += s.find("dropcoin") != std::string::npos;
  EXPECT_EQ(drops, 1);
  drev::compat::SetGameTime(20.0f);
  coin->ComeToRest();
  EXPECT_EQ(f.engine.GetObjectFlags(coin->GetHandle()) & 0x1u, 0u);  // hidden
  // The disturbance is recorded on the thrower, with the surface of the floor the coin landed on
  // and the time it came to rest; the clock was set to 20 only after both bounces.
  const DisturbanceInfo& d = shooter->GetDisturbanceInfo();
  EXPECT_EQ(d.surface, 30u);
  EXPECT_EQ(d.time, 20.0f);
  EXPECT_FALSE(coin->ReportsImpacts());
}

TEST_F(KindsTest, ASpearIntoACharacterBreaks) {
  TestCharacter* target = Character("Target", {50, 5, 0}, ALIGN_BAD);
  auto* spear = Throw<CSpear>(CSpear_ClassRecord, "Spear");
  CollisionInfo c;
  c.object = target->GetHandle();
  // The collision must be in place before the impact is handled. Land is not used because it
  // describes a floor touch.
  f.engine.lastCollision = c;
  spear->HandleImpact(target->GetHandle());
  EXPECT_TRUE(spear->Detonated());
  EXPECT_EQ(f.Find<BaseClass>("AmmoBox"), nullptr);
  EXPECT_FALSE(DamageTo(target).empty());
}
