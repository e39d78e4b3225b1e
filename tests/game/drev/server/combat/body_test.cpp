// Death into bodies: the body-state choice, the body a death leaves, the death impulse,
// the fade, stuck objects, and the saved record of each body state.
#include <cmath>
#include <functional>
#include <vector>

#include "game/drev/server/combat/combat_fixture.h"
#include "game/drev/server/server_ai_stand_in.h"
#include "engine/server/engine_globals.h"

using namespace drev::test;

namespace {

// Volumes of a test: axis boxes, some with stairs or a ledge, served in place of the AI
// library's while the object lives.
class FakeVolumes : public ServerAIStandIn {
 public:
  struct Volume {
    KRVector lo, hi;
    bool stairs = false, ledge = false;
    KRVector dir{1, 0, 0};
  };
  bool VolumesBuilt() override { return true; }
  int32_t FindContainingVolume(const KRVector& p, float margin, int32_t) override {
    for (size_t i = 0; i < volumes.size(); ++i) {
      const Volume& v = volumes[i];
      if (p.x >= v.lo.x - margin && p.x <= v.hi.x + margin && p.y >= v.lo.y - margin && p.y <= v.hi.y + margin &&
          p.z >= v.lo.z - margin && p.z <= v.hi.z + margin) {
        return static_cast<int32_t>(i);
      }
    }
    return -1;
  }
  bool VolumeStairs(int32_t v, KRVector* dir) override { return Get(v, dir, &Volume::stairs); }
  bool VolumeLedge(int32_t v, KRVector* dir) override { return Get(v, dir, &Volume::ledge); }
  bool VolumeBox(int32_t v, KRVector* lo, KRVector* hi) override {
    if (v < 0 || v >= static_cast<int32_t>(volumes.size())) return false;
    *lo = volumes[v].lo;
    *hi = volumes[v].hi;
    return true;
  }
  std::vector<Volume> volumes;

 private:
  bool Get(int32_t v, KRVector* dir, bool Volume::*flag) const {
    if (v < 0 || v >= static_cast<int32_t>(volumes.size()) || !(volumes[v].*flag)) return false;
    if (dir) *dir = volumes[v].dir;
    return true;
  }
};

void Damage(BaseClass* from, ObjectHandle to, int32_t type, float amount, KRVector dir = {0, 0, 1}) {
  DamageRecord r;
  r.damageType = type;
  r.amount = amount;
  r.direction = dir;
  r.damager = from->GetHandle();
  r.Send(from, to, 0);
}

struct BodyTest : public CombatTest {
  Body* Die(TestCharacter* c) {
    const std::string name = std::string(f.engine.GetObjectName(c->GetHandle())) + "_body";
    c->Die();
    return f.Find<Body>(name.c_str());
  }
};

}  // namespace

TEST(BodyStateChoiceTest, PickBodyStateTable) {
  struct Case {
    int32_t first, second, expected;
  };
  const Case cases[] = {
      {BODY_DECAY, BODY_LEDGE, BODY_LEDGE}, {BODY_ACID, BODY_LEDGE, BODY_ACID}, {BODY_NORMAL, BODY_FADE, BODY_NORMAL},
      {BODY_FADE, BODY_STAIRS, BODY_STAIRS}, {5, 8, 5},                        {BODY_NORMAL, BODY_CHAIR, BODY_CHAIR},
  };
  for (const Case& c : cases) EXPECT_EQ(CCharacter::PickBodyState(c.first, c.second), c.expected);
}

TEST_F(BodyTest, BodyStateByDamageThenVolumeThenWater) {
  FakeVolumes volumes;
  volumes.volumes.push_back({{-100, -100, -100}, {100, 100, 100}, true, false});  // stairs
  volumes.volumes.push_back({{900, -100, -100}, {1100, 100, 100}, false, false});  // plain
  TestCharacter* c = Character("Swimmer", {0, 0, 0}, ALIGN_BAD);
  c->SetContainer(4);
  struct Case {
    int32_t volume;
    int32_t expected;
  };
  for (const Case& k : {Case{0, BODY_STAIRS}, Case{1, BODY_UNDERWATER}, Case{-1, BODY_NORMAL}}) {
    c->SetCurrentVolume(k.volume);
    EXPECT_EQ(c->GetBodyState(), k.expected) << k.volume;
  }
  // The damage type comes first.
  Damage(shooter, c->GetHandle(), DT_EXPLODE, 1);
  c->SetCurrentVolume(0);
  EXPECT_EQ(c->GetBodyState(), BODY_EXPLODE);
  Damage(shooter, c->GetHandle(), DT_FREEZE, 1);
  EXPECT_EQ(c->GetBodyState(), BODY_LASER);
}

TEST_F(BodyTest, ADeathLeavesAListedBodyAndRemovesTheCharacter) {
  TestCharacter* c = Character("Guard", {0, 0, 0}, ALIGN_BAD);
  c->HandleEngineMessage(MID_ACTIVATED, nullptr, 0);
  ASSERT_EQ(mgr.List(CCharacterMgr::kBadAIs).Size(), 1u);
  Damage(shooter, c->GetHandle(), DT_BULLET, 5000, {0, 0, 2});
  Body* body = Die(c);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(mgr.List(CCharacterMgr::kBadAIs).Size(), 0u);
  ASSERT_EQ(mgr.Bodies(CCharacterMgr::kBadBodies).Size(), 1u);
  EXPECT_EQ(mgr.FindBody(body->GetHandle()), &body->DeathRecord());
  EXPECT_EQ(body->StateKind(), BODY_NORMAL);
  EXPECT_NE(body->HitBox(), 0u);
  // Direction normalised, scaled by 1 + damage / maximum hit points, the ratio at most 1
  // (5000 of 1000).
  EXPECT_NEAR(body->DeathImpulse().z, 2.0f, 1e-3);
  f.engine.FlushPendingFrees();
  EXPECT_EQ(f.Find<TestCharacter>("Guard"), nullptr);
  // Removing the body unlists it.
  body->Remove();
  EXPECT_EQ(mgr.Bodies(CCharacterMgr::kBadBodies).Size(), 0u);

  // Show dead body 0: no body, the character still goes.
  TestCharacter* quiet = Character("Quiet", {50, 0, 0}, ALIGN_BAD);
  quiet->SetShowDeadBody(0);
  EXPECT_EQ(Die(quiet), nullptr);
  f.engine.FlushPendingFrees();
  EXPECT_EQ(f.Find<TestCharacter>("Quiet"), nullptr);
}

// The death impulse grows with the share of the hit points the killing hit took, up to all
// of them (a suicide's 100000 throws the body no harder than a hit of its hit points); a hit
// without a direction gives the default impulse; a character without maximum hit points
// leaves the ratio out instead of dividing by zero.
TEST_F(BodyTest, DeathImpulseWithoutDirectionOrHitPoints) {
  struct Case {
    KRVector dir;
    float damage, maxHp;
    KRVector expected;
  };
  const Case cases[] = {
      {{0, 0, 3}, 1500, 2000, {0, 0, 1.75f}},
      {{0, 2, 0}, 100000, 1000, {0, 2, 0}},
      {{0, 0, 0}, 5000, 1000, {0, -1, 0}},
      {{0, 0, 3}, 5000, 0, {0, 0, 1}},
  };
  int n = 0;
  for (const Case& k : cases) {
    TestCharacter* c = Character(("Victim" + std::to_string(n++)).c_str(), {0, 0, 0}, ALIGN_GOOD);
    c->Destructible().SetMaxHitPoints(std::fmax(k.maxHp, 1000.0f));
    c->Destructible().Reset(1000, 0);
    Damage(shooter, c->GetHandle(), DT_BULLET, k.damage, k.dir);
    c->Destructible().SetMaxHitPoints(k.maxHp);
    Body* body = Die(c);
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(std::isfinite(body->DeathImpulse().x) && std::isfinite(body->DeathImpulse().y) &&
                std::isfinite(body->DeathImpulse().z));
    EXPECT_NEAR(body->DeathImpulse().y, k.expected.y, 1e-4);
    EXPECT_NEAR(body->DeathImpulse().z, k.expected.z, 1e-4);
  }
}

TEST_F(BodyTest, ALaserBodyFadesAndIsRemovedAfterThreeAndAHalfSeconds) {
  TestCharacter* c = Character("Zapped", {0, 0, 0}, ALIGN_NEUTRAL);
  Damage(shooter, c->GetHandle(), DT_ELECTROCUTE, 5000);
  Body* body = Die(c);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->StateKind(), BODY_FADE);
  const ObjectHandle h = body->GetHandle();
  float t = 10;
  float removedAt = -1;
  float fadeAt = -1;
  for (int step = 0; step < 100 && removedAt < 0; ++step, t += 0.1f) {
    drev::compat::SetGameTime(t);
    if (auto* b = dynamic_cast<Body*>(f.engine.HandleToObject(h))) {
      b->HandleEngineMessage(MID_UPDATE, nullptr, 0);
      if (fadeAt < 0) {
        for (const SentMessage* m : f.engine.Sent(MID_EFFECT_MESSAGE)) {
          GameBodyView r = m->Body();
          ObjectHandle who = 0;
          uint8_t sub = 0;
          if (ReadBodyFXMessage(r, &who, &sub) && who == h && sub == BFX_FADE_OUT) fadeAt = t;
        }
      }
    }
    f.engine.FlushPendingFrees();
    if (!f.engine.HandleToObject(h)) removedAt = t;
  }
  ASSERT_GE(fadeAt, 0);
  ASSERT_GE(removedAt, 0);
  EXPECT_NEAR(removedAt - fadeAt, 3.6f, 0.15f);
}

TEST_F(BodyTest, AStuckObjectBeyondTheTableIsRemoved) {
  TestCharacter* c = Character("Pincushion", {0, 0, 0}, ALIGN_BAD);
  c->SetStuckCount(CCharacter::kMaxStuckObjects);
  TestPickup* dart = Box("Dart", {0, 0, 0}, {1, 1, 1}, 5);
  const ObjectHandle h = dart->GetHandle();
  c->AttachStuckObject(h, 0, KRRotation{});
  f.engine.FlushPendingFrees();
  EXPECT_EQ(f.engine.HandleToObject(h), nullptr);
  EXPECT_EQ(c->StuckObjectCount(), CCharacter::kMaxStuckObjects);
  c->SetStuckCount(0);
}

// Each state's fields survive the body's save and restore.
TEST_F(BodyTest, EachBodyStateIsSavedAndRestored) {
  FakeVolumes volumes;
  volumes.volumes.push_back({{-100, -100, -100}, {100, 100, 100}, false, true, {1, 0, 0}});
  struct Case {
    int32_t kind;
    std::function<void(CBodyState*)> set;
    std::function<void(CBodyState*, CBodyState*)> check;
  };
  const Case cases[] = {
      {BODY_FADE, [](CBodyState* s) { static_cast<CBodyStateFade*>(s)->timer = 12.5f; },
       [](CBodyState* a, CBodyState* b) {
         EXPECT_EQ(static_cast<CBodyStateFade*>(a)->timer, static_cast<CBodyStateFade*>(b)->timer);
       }},
      {BODY_EXPLODE,
       [](CBodyState* s) {
         static_cast<CBodyStateExplode*>(s)->landed = 1;
         static_cast<CBodyStateExplode*>(s)->restPosition = {1, 2, 3};
       },
       [](CBodyState* a, CBodyState* b) {
         EXPECT_EQ(static_cast<CBodyStateExplode*>(b)->landed, 1);
         EXPECT_EQ(static_cast<CBodyStateExplode*>(b)->restPosition, (KRVector{1, 2, 3}));
       }},
      {BODY_LEDGE,
       [](CBodyState* s) {
         static_cast<CBodyStateLedge*>(s)->phase = 2;
         static_cast<CBodyStateLedge*>(s)->duration = 1.5f;
       },
       [](CBodyState* a, CBodyState* b) {
         auto* x = static_cast<CBodyStateLedge*>(a);
         auto* y = static_cast<CBodyStateLedge*>(b);
         EXPECT_EQ(y->phase, 2);
         EXPECT_EQ(y->duration, 1.5f);
         EXPECT_EQ(y->volume, x->volume);
         EXPECT_EQ(y->fall, x->fall);
       }},
      {BODY_UNDERWATER, [](CBodyState* s) { static_cast<CBodyStateUnderwater*>(s)->bottomTouched = 1; },
       [](CBodyState*, CBodyState* b) { EXPECT_EQ(static_cast<CBodyStateUnderwater*>(b)->bottomTouched, 1); }},
      {BODY_NORMAL, [](CBodyState*) {}, [](CBodyState*, CBodyState*) {}},
  };
  int n = 0;
  for (const Case& k : cases) {
    TestCharacter* c = Character(("Saved" + std::to_string(n++)).c_str(), {0, 0, 0}, ALIGN_BAD);
    Body* body = Die(c);
    ASSERT_NE(body, nullptr);
    body->SetState(k.kind);
    ASSERT_EQ(body->StateKind(), k.kind);
    ASSERT_NE(body->State(), nullptr);
    k.set(body->State());
    const std::vector<uint8_t> blob = f.SaveBlob(body);
    auto* restored = f.MakeRestored<Body>(Body_ClassRecord, "Restored");
    ASSERT_NE(restored, nullptr);
    f.LoadBlob(restored, blob);
    EXPECT_EQ(restored->StateKind(), k.kind);
    ASSERT_NE(restored->State(), nullptr);
    k.check(body->State(), restored->State());
    EXPECT_EQ(restored->DeathRecord().alignment, ALIGN_BAD);
    EXPECT_TRUE(restored->Listed());
    f.engine.RemoveObject(restored->GetHandle());
    body->Remove();
    f.engine.FlushPendingFrees();
  }
}

// The weapon in a dying character's hand goes to its body as an item attached to the body
// (the character's weapon attachment is emptied); a body with 32 objects stuck in it removes a
// 33rd at once.
TEST_F(BodyTest, TheWeaponGoesToTheBodyAndA33rdStuckObjectIsRemoved) {
  TestCharacter* c = Character("Armed", {0, 0, 0}, ALIGN_BAD);
  c->SetSkeleton(combat::kFigureSkeleton);
  ASSERT_NE(c->Attachments(), nullptr);
  c->Attachments()->Attach("RightHand", "Sidearm,Darts");
  CAttachmentPosition* hand = c->Attachments()->FindPosition("RightHand");
  ASSERT_NE(hand, nullptr);
  ASSERT_NE(hand->attachment, nullptr);
  Damage(shooter, c->GetHandle(), DT_BULLET, 5000);
  Body* body = Die(c);
  ASSERT_NE(body, nullptr);
  EXPECT_NE(body->WeaponItem(), 0u);
  EXPECT_NE(f.engine.HandleToObject(body->WeaponItem()), nullptr);
  void* token = nullptr;
  EXPECT_EQ(f.engine.FindAttachment(body->GetHandle(), body->WeaponItem(), &token), KR_OK);

  std::vector<ObjectHandle> darts;
  for (int i = 0; i < 33; ++i) {
    TestPickup* dart = Box(("Dart" + std::to_string(i)).c_str(), {0, 0, 0}, {1, 1, 1}, 5);
    darts.push_back(dart->GetHandle());
    body->AttachToNode(dart->GetHandle(), KRRotation{}, 0);
  }
  f.engine.FlushPendingFrees();
  EXPECT_EQ(body->StuckCount(), 32);
  EXPECT_NE(f.engine.HandleToObject(darts[31]), nullptr);
  EXPECT_EQ(f.engine.HandleToObject(darts[32]), nullptr);
}

// An exploding body that touches down on a floor below it ends at the rest position the
// downward test found; one that never lands ends in Normal once "BodyStateTimeout" (5 s) has
// passed since its death.
TEST_F(BodyTest, AnExplodingBodyLandsOrTimesOut) {
  Box("Floor", {0, -60, 0}, {300, 10, 300}, 5);
  struct Case {
    bool touch;
    int32_t kind;
    float y;  // where it ends (the floor's top, 50 below, plus its half height)
  };
  int n = 0;
  for (const Case& k : {Case{true, BODY_NORMAL, -50 + 30}, Case{false, BODY_NORMAL, 0}}) {
    TestCharacter* c = Character(("Blown" + std::to_string(n++)).c_str(), {0, 0, 0}, ALIGN_BAD);
    Damage(shooter, c->GetHandle(), DT_EXPLODE, 100, {0, 0, 1});
    drev::compat::SetGameTime(20.0f);
    Body* body = Die(c);
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->StateKind(), BODY_EXPLODE);
    // Thrown along its death impulse: nearly level, so it barely rises.
    KRVector v;
    f.engine.GetVelocity(body->GetHandle(), &v);
    EXPECT_GT(v.z, 100.0f);
    body->HandleEngineMessage(MID_UPDATE, nullptr, 0);  // takes the death time
    if (k.touch) {
      body->HandleEngineMessage(MID_TOUCHNOTIFY, nullptr, 0);
      drev::compat::SetGameTime(20.2f);
      body->HandleEngineMessage(MID_UPDATE, nullptr, 0);
    } else {
      drev::compat::SetGameTime(24.0f);
      body->HandleEngineMessage(MID_UPDATE, nullptr, 0);
      EXPECT_EQ(body->StateKind(), BODY_EXPLODE) << "still in the air";
      drev::compat::SetGameTime(25.2f);
      body->HandleEngineMessage(MID_UPDATE, nullptr, 0);
    }
    EXPECT_EQ(body->StateKind(), k.kind) << k.touch;
    KRVector at;
    f.engine.GetObjectPos(body->GetHandle(), &at);
    if (k.touch) EXPECT_NEAR(at.y, k.y, 1.0f);
    body->Remove();
    f.engine.FlushPendingFrees();
  }
}
