// The helicopter: its kind pattern and commands (FX IMPACT, LIGHTFOLLOW), the side door's
// selectors, the gunner and search light it takes on from its attachments, the staged death,
// Goto over node lists with and without looping, the Attack state's bursts inside the gun's
// 45-degree cone, and its save record (Goto list and Attack records) written back byte for
// byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "drev/server/ai/animals/ai_helicopter.h"
#include "drev/server/ai/ai_nodes.h"
#include "animal_fixture.h"
#include "drev/server/characters/attachments.h"
#include "drev/shared/game_messages.h"
#include "drev/server/weapons/projectile_services.h"
#include "drev/server/objects/scanners.h"
#include "drev/shared/sfx_messages.h"
#include "support/assets/bute_builder.h"
#include "support/game_shared/combat_data_writer.h"
#include "drev/server/weapons/weapon.h"
#include "drev/server/weapons/weapons.h"

namespace drev::test {
namespace {

// Every shot a hit scan, counted.
class CountingShots : public IProjectileServices {
 public:
  // Installs itself for as long as it lives and puts null back at the end, so two of these must
  // not be alive at once.
  CountingShots() { SetProjectileServices(this); }
  ~CountingShots() override { SetProjectileServices(nullptr); }
  void HitScan(CWeapon&, const WeaponFireInfo& info) override {
    ++shots;
    // Kept for the attack test, which compares it with the spread that follows from the
    // helicopter's accuracy.
    lastSpread = info.spreadUp;
  }
  bool SetupProjectile(BaseClass*, CWeapon&, const WeaponFireInfo&) override { return false; }
  int shots = 0;
  // No spread expected in these tests is negative, so -1 shows that no shot has been recorded.
  float lastSpread = -1;
};

// Builds the data files before any level is loaded: weapons, one template for the kind and each
// variant, and the attachments.
GameDataFiles HelicopterData() {
  GameDataFiles files = MinimalGameData();
  files["Attributes\\Weapons.txt"] = CombatWeaponsText();
  std::vector<AITemplateSpec> templates;
  for (const char* name : {"Helicopter", "AI_BAD_Helicopter", "AI_GOOD_Helicopter", "AI_NEUTRAL_Helicopter"}) {
    AITemplateSpec t{name};
    // The plain "Helicopter" contains none of the words and falls through to BAD.
    t.alignment = std::strstr(name, "GOOD") ? "GOOD" : std::strstr(name, "NEUTRAL") ? "NEUTRAL" : "BAD";
    t.flySpeed = 400;
    // With an accuracy of 0.75 the expected spread is (1 - 0.75) * 4 = 1, which cannot be mistaken
    // for the 0 of a perfect aim.
    t.accuracy = 0.75;
    templates.push_back(t);
  }
  files["Attributes\\AIButes.txt"] = AIButesText(templates, {"Default"});
  // What rides the helicopter: a gunner (an AI of the tests' kind) and a search light.
  ButeBuilder b;
  // The level picks these by their Name value: RightGunner asks for "Gunner" and RearBelly for
  // "Beacon".
  b.Tag("Attachment0").Str("Name", "Gunner").Num("Type", 1).Str("Class", "TestAI");
  b.Tag("Attachment1").Str("Name", "Beacon").Num("Type", 1).Str("Class", "ControlledSearchLight");
  files["Attributes\\Attachments.txt"] = b.Text();
  return files;
}

class HelicopterTest : public ::testing::Test, public AIFixture {
 protected:
  HelicopterTest() : AIFixture(HelicopterData()) {}

  // The sky: one tall volume, three nodes at flying height.
  static LevelWorldWriter Sky() {
    // The Goto test repeats these three node positions in its own array, so a change here has to
    // be made there too.
    LevelWorldWriter world;
    AddVolume(world, "Sky", {0, 0, 0}, {2048, 1024, 2048});
    world.Add("AINode", "A", {600, 300, 200});
    world.Add("AINode", "B", {600, 300, 900});
    world.Add("AINode", "C", {200, 300, 900});
    return world;
  }
  // The caller adds a helicopter named Heli01 first, since it is looked up by that name. The
  // result is null if the level does not load or holds no such helicopter; otherwise it has had
  // one update.
  AI_Helicopter* Place(LevelWorldWriter& world, const char* cls = "AI_BAD_Helicopter") {
    if (!LoadNavigation(world)) return nullptr;
    g_bAutoSaved = 1;
    auto* heli = Find<AI_Helicopter>("Heli01");
    if (heli) Step(heli);
    return heli;
  }
  // Everything that is stepped shares one clock, so time keeps moving forward even when a test
  // alternates between the helicopter and its gunner. The first step runs at 1.1.
  void Step(CAI* ai) { Update(ai, t_ += 0.1f); }
  // This is not a plain query: each call advances the animation by one update. Two calls in a row
  // can therefore give two selectors, such as kDoorOpen and then kDoorOpened.
  int DoorSelector(AI_Helicopter* heli) {
    heli->UpdateAnimation();
    return heli->Animator().LastMain();
  }
  // Compares squared lengths, which saves the square root; a distance of exactly d does not count
  // as near.
  bool Near(const KRVector& a, const KRVector& b, float d = 1.0f) {
    const KRVector v = a - b;
    return VectorDot(v, v) < d * d;
  }
  // Decodes the explosions among the instant effects sent so far. Tests clear the engine's list
  // when they want the effects of one command.
  std::vector<ExplosionFX> Explosions() {
    std::vector<ExplosionFX> out;
    for (const std::vector<uint8_t>& bytes : engine.instantEffects) {
      GameBodyView r(bytes.data(), bytes.size());
      // Reading the byte also moves the reader past it, leaving it at the start of the body that
      // ReadExplosionFX expects.
      if (r.U8() != SFX_EXPLOSION) continue;
      ExplosionFX fx;
      ReadExplosionFX(r, &fx);
      out.push_back(fx);
    }
    return out;
  }
  float t_ = 1.0f;
  // As a member it is built after the AIFixture base and destroyed before it, so shots are counted
  // for the whole life of a test.
  CountingShots shots_;
};

TEST_F(HelicopterTest, VariantsTemplatesCommandsAndImpactEffects) {
  LevelWorldWriter world = Sky();
  world.Add("AI_BAD_Helicopter", "Heli01", {100, 300, 100});
  // The level's 250 has to win over the template's 400, which the other helicopter keeps.
  world.Add("AI_NEUTRAL_Helicopter", "Heli02", {300, 300, 100}).Text("FlySpeed", "250");
  AI_Helicopter* heli = Place(world);
  ASSERT_NE(heli, nullptr);
  auto* neutral = Find<AI_Helicopter>("Heli02");
  ASSERT_NE(neutral, nullptr);
  EXPECT_EQ(std::string(heli->TemplateName()), "AI_BAD_Helicopter");
  EXPECT_EQ(heli->Alignment(), kAllegianceBad);
  EXPECT_FLOAT_EQ(heli->SensePollInterval(), 0.1f);
  EXPECT_FLOAT_EQ(heli->FlySpeed(), 400);
  EXPECT_EQ(neutral->Alignment(), kAllegianceNeutral);
  EXPECT_FLOAT_EQ(neutral->SensePollInterval(), 1.0f);
  EXPECT_FLOAT_EQ(neutral->FlySpeed(), 250);
  ASSERT_NE(engine.GetClass("AI_Helicopter"), nullptr);
  EXPECT_EQ(engine.GetClass("AI_Helicopter")->flags & 1, 1);
  EXPECT_EQ(heli->StateType(), kHelicopterIdle);
  // The expected state is looked up in the command table itself, so the test checks that a word
  // sent in any case leads where the table says.
  for (const char* word : {"goto", "Attack", "IDLE"}) {
    Send(heli, word);
    EXPECT_EQ(heli->StateType(), FindKindCommand(HelicopterStateCommandTable, HelicopterStateCommandCount, word))
        << word;
  }

  // FX IMPACT: the count is checked first; a socket the model lacks plays at the helicopter.
  struct Case {
    const char* command;
    int logged, effects;
  };
  // The first two commands have three and five words instead of four and are logged. The third has
  // the right count but names an unknown effect, so it plays nothing and does not log the count
  // error.
  for (const Case& c : {Case{"FX IMPACT Nose", 1, 0}, Case{"FX IMPACT Nose Blast Extra", 1, 0},
                        Case{"FX IMPACT Nose Nowhere", 0, 0}, Case{"FX IMPACT Nose Blast", 0, 1}}) {
    SCOPED_TRACE(c.command);
    engine.instantEffects.clear();
    // The ring and the effect list are both emptied in each case, so the expected numbers are
    // totals, not differences.
    LogRing::Instance().ResetForTest();
    Send(heli, c.command);
    EXPECT_EQ(LogLines("FX command needs 4 arguments! - FX IMPACT SOCKET \"IMPACTFX NAME\""), c.logged);
    const std::vector<ExplosionFX> fx = Explosions();
    // An assertion, because the lines below read the first element.
    ASSERT_EQ(static_cast<int>(fx.size()), c.effects);
    if (c.effects) {
      EXPECT_TRUE(Near(fx[0].position, KRVector{100, 300, 100}));
      EXPECT_FLOAT_EQ(fx[0].radius, 0);
      EXPECT_EQ(fx[0].impactFXId, 1);
    }
  }
}

TEST_F(HelicopterTest, TheDoorOpensClosesAndAnOpposingRequestWinsAtTheNextUpdate) {
  LevelWorldWriter world = Sky();
  world.Add("AI_BAD_Helicopter", "Heli01", {100, 300, 100});
  AI_Helicopter* heli = Place(world);
  ASSERT_NE(heli, nullptr);
  // DoorSelector runs an animation update every time, so the order and number of these calls are
  // part of the test.
  EXPECT_EQ(DoorSelector(heli), kDoorClosed);
  IAIHelicopter* door = AIHelicopterOf(heli->GetHandle());
  ASSERT_EQ(door, static_cast<IAIHelicopter*>(heli));
  door->OpenDoor();
  // kDoorOpen is the door on its way and kDoorOpened the door fully open; IsDoorOpen answers true
  // at the second.
  EXPECT_EQ(DoorSelector(heli), kDoorOpen);
  EXPECT_FALSE(door->IsDoorOpen());
  // Closing while it opens: closed at once.
  door->CloseDoor();
  // The opening was not finished, so the closing animation kDoorClose is skipped.
  EXPECT_EQ(DoorSelector(heli), kDoorClosed);
  EXPECT_FALSE(door->IsDoorOpen());
  // Opening runs its animation to its end (the test model's animations end at once).
  door->OpenDoor();
  EXPECT_EQ(DoorSelector(heli), kDoorOpen);
  EXPECT_EQ(DoorSelector(heli), kDoorOpened);
  EXPECT_TRUE(door->IsDoorOpen());
  // The request is used up once the door is open; left standing, it would look like a new one.
  EXPECT_FALSE(heli->DoorOpenRequested());
  // Closing: not open any more as soon as it is asked; opening again while it closes keeps
  // it open.
  door->CloseDoor();
  EXPECT_FALSE(door->IsDoorOpen());
  EXPECT_EQ(DoorSelector(heli), kDoorClose);
  door->OpenDoor();
  // The mirror of the early close above: the selector goes straight to kDoorOpened without playing
  // kDoorOpen again.
  EXPECT_EQ(DoorSelector(heli), kDoorOpened);
  EXPECT_TRUE(door->IsDoorOpen());
}

TEST_F(HelicopterTest, ItTakesOnItsGunnerAndSearchLightAndRemovesTheGunnerWithItself) {
  LevelWorldWriter world = Sky();
  world.Add("AI_BAD_Helicopter", "Heli01", {100, 300, 100}).Text("RightGunner", "Gunner").Text("RearBelly", "Beacon");
  world.Add("ControlledSearchLight", "Tower", {900, 0, 900});
  // Two lights share this name, so a lookup by it finds more than one object and must be refused.
  world.Add("ControlledSearchLight", "Twin", {950, 0, 900});
  world.Add("ControlledSearchLight", "Twin", {990, 0, 900});
  world.Add("TestAI", "Walker", {500, 0, 500});
  AI_Helicopter* heli = Place(world);
  ASSERT_NE(heli, nullptr);
  ASSERT_GE(heli->GunnerIndex(), 0);
  ASSERT_GE(heli->SearchLightIndex(), 0);
  // Taken now, because the helicopter can no longer be asked for it after its removal at the end.
  const ObjectHandle gunner = heli->Gunner();
  auto* gunnerAI = dynamic_cast<TestAI*>(engine.HandleToObject(gunner));
  ASSERT_NE(gunnerAI, nullptr);
  // The gunner is told which helicopter it rides; its state comes with the human AI.
  Step(gunnerAI);
  Step(gunnerAI);
  ASSERT_FALSE(gunnerAI->unknownCommands.empty());
  // The test AI does not know this command, so it ends up in the list of unknown ones, where it
  // can be seen.
  EXPECT_EQ(gunnerAI->unknownCommands.front(), "HELIATTACK");
  EXPECT_TRUE(Near(heli->GetGunnerPosition(), KRVector{100, 300, 100}));

  // The light sits where the helicopter carries it and turns through it.
  auto* light = dynamic_cast<ControlledSearchLight*>(engine.HandleToObject(heli->SearchLightObject()));
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->Controller(), heli->GetHandle());
  EXPECT_TRUE(Near(light->GetPosition(), heli->GetSearchLightPosition()));
  KRRotation turned;
  engine.RotationFromEuler(turned, 0, 1.0f, 0);
  light->SetRotation(turned);
  const KRRotation now = light->GetRotation();
  // A quaternion and its negative describe the same rotation, so the absolute value of the dot
  // product is compared with 1.
  EXPECT_NEAR(std::fabs(now.x * turned.x + now.y * turned.y + now.z * turned.z + now.w * turned.w), 1.0f, 1e-3f);

  // LIGHTFOLLOW: only a single search light of the name is taken.
  Send(heli, "LIGHTFOLLOW Walker");
  // Walker exists but is no search light, so the light keeps its empty target.
  EXPECT_EQ(light->Target(), 0u);
  Send(heli, "LIGHTFOLLOW Twin");
  EXPECT_EQ(LogLines("Error, 2 objects named \"Twin\" present in level"), 1);
  EXPECT_EQ(light->Target(), 0u);
  Send(heli, "LIGHTFOLLOW Tower");
  EXPECT_EQ(light->Target(), Find<BaseClass>("Tower")->GetHandle());
  // The list still holds just HELIATTACK, so none of the three commands was passed on to the
  // gunner.
  EXPECT_TRUE(gunnerAI->unknownCommands.size() == 1) << "LIGHTFOLLOW is the helicopter's own";

  engine.RemoveObject(heli->GetHandle());
  // The gunner's handle is checked after the tick has ended, when the removals have been carried
  // out.
  EndTick();
  EXPECT_EQ(engine.HandleToObject(gunner), nullptr);
}

TEST_F(HelicopterTest, StagedDeathRunsEachMessageOnceInOrderAndRemovesItAtTheDeathTime) {
  struct Case {
    const char* what;
    float delay;
    std::vector<float> hits;  // of 100 hit points
    std::vector<std::string> texts;
    bool removedAtOnce;
  };
  // The first case passes every stage with one hit and must still send all four texts in order.
  // The second spreads the damage out, so each text can be tied to the hit that caused it.
  const Case cases[] = {
      {"one large hit, no delay", 0, {500}, {"zero", "one", "two", "dead"}, true},
      {"hits in stages, then a delay", 5, {10, 10, 30, 30, 5, 40, 40}, {"zero", "one", "two", "dead"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LevelWorldWriter world = Sky();
    world.Add("AI_BAD_Helicopter", "Heli01", {100, 300, 100})
        .Text("Death0_3rdMessage", "MSG Log zero")
        .Text("Death1_3rdMessage", "MSG Log one")
        .Text("Death2_3rdMessage", "MSG Log two")
        .Text("DeathMessage", "MSG Log dead")
        .Real("DeathDelay", c.delay);
    AI_Helicopter* heli = Place(world);
    ASSERT_NE(heli, nullptr);
    // The messages are addressed to the name Log, so this recorder must exist before the first
    // hit.
    auto* log = Make<Recorder>(Recorder_ClassRecord, "Log");
    ASSERT_NE(log, nullptr);
    // With 100 points and no armor each amount comes off in full, so the points left can be read
    // straight from the list of hits.
    heli->Destructible().SetHitPoints(100);
    heli->Destructible().SetMaxHitPoints(100);
    heli->Destructible().SetArmor(0);
    // The handle outlives the object; once the helicopter may be gone, the checks go through it
    // and not through the pointer.
    const ObjectHandle self = heli->GetHandle();
    std::vector<size_t> seen;
    for (float amount : c.hits) {
      DamageRecord d;
      d.amount = amount;
      d.Send(log, self, 0);
      // Stores the running total after each hit. A text sent twice or one hit late would show up
      // here.
      seen.push_back(log->Texts().size());
    }
    EXPECT_EQ(log->Texts(), c.texts);
    // Without a delay the helicopter is gone at the end of the tick, so the rest of the loop,
    // which uses its pointer, is skipped.
    if (c.removedAtOnce) {
      EndTick();
      EXPECT_EQ(engine.HandleToObject(self), nullptr);
      continue;
    }
    // 90, 80: zero; 50: one; 20: two; 15: nothing new; below 0: dead; then ignored.
    EXPECT_EQ(seen, (std::vector<size_t>{1, 1, 2, 3, 3, 4, 4}));
    ASSERT_TRUE(heli->Dying());
    const float dies = heli->DeathTime();
    EXPECT_NEAR(dies, drev::compat::GetGameTime() + 5, 1e-3f);
    // One second early it must still exist; at exactly the death time it must go, so the limit
    // itself counts as reached.
    At(dies - 1);
    heli->PostUpdate();
    EndTick();
    ASSERT_NE(engine.HandleToObject(self), nullptr);
    At(dies);
    heli->PostUpdate();
    EndTick();
    EXPECT_EQ(engine.HandleToObject(self), nullptr);
  }
}

TEST_F(HelicopterTest, GotoFliesItsNodesLoopsWhenAskedAndItsRecordRoundTrips) {
  LevelWorldWriter world = Sky();
  world.Add("AI_BAD_Helicopter", "Heli01", {100, 300, 100});
  AI_Helicopter* heli = Place(world);
  ASSERT_NE(heli, nullptr);
  const KRVector nodes[] = {{600, 300, 200}, {600, 300, 900}, {200, 300, 900}};
  // The order in which it reaches the nodes over a number of updates.
  auto visits = [&](int updates) {
    // A node is added when it differs from the last one, so staying at a node for several updates
    // gives one entry.
    std::vector<int> order;
    for (int i = 0; i < updates; ++i) {
      Step(heli);
      KRVector p;
      engine.GetObjectPos(heli->GetHandle(), &p);
      for (int n = 0; n < 3; ++n) {
        // At a fly speed of 400 an update of 0.1 can cover 40 units, far more than the 2 allowed
        // here. The helicopter therefore has to stop on each node, not merely pass it.
        if (Near(p, nodes[n], 2.0f) && (order.empty() || order.back() != n)) order.push_back(n);
      }
    }
    return order;
  };
  Send(heli, "GOTO PTS=A,B,Nowhere,C");
  // The unknown name is logged and left out; the flight goes on over the other three nodes.
  EXPECT_EQ(LogLines("Unknown Goto waypoint ''Nowhere''"), 1);
  // The way over A and B to C is about 510 + 700 + 400 = 1610 units, some 40 updates at full
  // speed, so 70 are enough to arrive and fall back to Idle.
  std::vector<int> order = visits(70);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(heli->StateType(), kHelicopterIdle);

  Send(heli, "GOTO PTS=A,B,C LOOP=1");
  // One round is about 806 + 700 + 400 = 1906 units, or 48 updates at full speed, so 150 give
  // about three rounds.
  order = visits(150);
  // Entry 0 is node (0 + 2) % 3 = 2, which is C; entry 1 is 0, A; entry 2 is 1, B; entry 3 is C
  // again.
  ASSERT_GE(order.size(), 5u);
  // It starts where the last flight ended, at C, then goes round A, B, C.
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], static_cast<int>((i + 2) % 3)) << i;
  // With LOOP=1 the end of the list does not lead to Idle, unlike the first flight.
  ASSERT_EQ(heli->StateType(), kHelicopterGoto);

  // A PT after the list flies to the point alone.
  Send(heli, "GOTO PTS=A,B PT=900,300,300");
  auto* go = dynamic_cast<CAIHelicopterStateGoto*>(heli->GetState());
  ASSERT_NE(go, nullptr);
  // The PT empties the list that PTS had just filled.
  EXPECT_EQ(go->Plan().count, 0);

  // Mid-flight over a list: the record is written back byte for byte, list included.
  Send(heli, "GOTO PTS=C,A,B LOOP=1");
  Step(heli);
  Step(heli);
  // Fetched again, because the pointer from before belongs to the earlier Goto command.
  go = dynamic_cast<CAIHelicopterStateGoto*>(heli->GetState());
  ASSERT_NE(go, nullptr);
  ASSERT_EQ(go->Plan().count, 3);
  const std::vector<uint8_t> blob = SaveBlob(heli);
  engine.SetRestoreVersion(14);
  ObjectCreateStruct ocs;
  std::snprintf(ocs.name, sizeof ocs.name, "Restored");
  auto* copy = dynamic_cast<AI_Helicopter*>(engine.CreateObjectFromClass(engine.GetClass("AI_BAD_Helicopter"), &ocs,
                                                                        PRECREATE_SAVEGAME, PRECREATE_SAVEGAME));
  ASSERT_NE(copy, nullptr);
  LoadBlob(copy, blob);
  EXPECT_FALSE(copy->RestoreFailed());
  auto* restored = dynamic_cast<CAIHelicopterStateGoto*>(copy->GetState());
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(restored->Plan().count, 3);
  EXPECT_EQ(restored->Plan().next, go->Plan().next);
  // The slot after the last of the three nodes holds -1.
  EXPECT_EQ(restored->Plan().nodes[3], -1);
  EXPECT_EQ(SaveBlob(copy), blob);
  // The same record claiming thirteen waypoints is refused instead of overrunning the slots.
  const uint32_t next = static_cast<uint32_t>(go->Plan().next);
  // A stretch of the record that begins with the count of 3 and the index of the next node, used
  // to find where the Goto list is stored.
  const std::vector<uint8_t> list = {3, 0, 0, 0, static_cast<uint8_t>(next), 0, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 1};
  auto at = std::search(blob.begin(), blob.end(), list.begin(), list.end());
  // If the pattern were not found, the offset below would lie past the end of the vector.
  ASSERT_NE(at, blob.end());
  std::vector<uint8_t> damaged = blob;
  // Overwrites the lowest byte of the count, so 3 becomes 13 and everything else in the record
  // stays valid.
  damaged[at - blob.begin()] = 13;
  ObjectCreateStruct other;
  std::snprintf(other.name, sizeof other.name, "Damaged");
  auto* refused = dynamic_cast<AI_Helicopter*>(engine.CreateObjectFromClass(
      engine.GetClass("AI_BAD_Helicopter"), &other, PRECREATE_SAVEGAME, PRECREATE_SAVEGAME));
  ASSERT_NE(refused, nullptr);
  LoadBlob(refused, damaged);
  EXPECT_TRUE(refused->RestoreFailed());
  EXPECT_EQ(LogLines("Goto state: refused restore (13 waypoints"), 1);
}

TEST_F(HelicopterTest, AttackFiresBurstsOnlyInsideTheGunsConeAndKeepsItsRecords) {
  LevelWorldWriter world = Sky();
  world.Add("AI_BAD_Helicopter", "Heli01", {100, 300, 100}).Text("FrontBelly", "Sidearm");
  world.Add("TestAI", "Walker", {500, 0, 500});
  AI_Helicopter* heli = Place(world);
  ASSERT_NE(heli, nullptr);
  ASSERT_GE(heli->WeaponCount(), 1);
  EXPECT_STREQ(heli->WeaponSocket(0), "FrontBelly");

  // Bad arguments: logged, and without a target it gives up at its next update.
  Send(heli, "ATTACK TARGET=");
  // The name is empty, so nothing follows the equals sign in the message.
  EXPECT_EQ(LogLines("ATTACK TARGET= -- this object does not exist!"), 1);
  Step(heli);
  EXPECT_EQ(heli->StateType(), kHelicopterIdle);
  // An object that exists but is not a character, so the lookup succeeds and the type check has to
  // refuse it.
  Make<Recorder>(Recorder_ClassRecord, "Crate");
  Send(heli, "ATTACK TARGET=Crate FIRE=BOGUS");
  EXPECT_EQ(LogLines("ATTACK TARGET=Crate -- this object is not a CCharacter!"), 1);
  // Both errors come from the one command: a bad target does not keep the fire type from being
  // checked.
  EXPECT_EQ(LogLines("CAIHelicopterStateAttack - FIRE=BOGUS is not a valid fire type"), 1);

  // The gun points where the helicopter faces; the target ahead, then straight behind.
  const KRVector ahead = heli->Position() + heli->Forward() * 400.0f;
  // Both points are 400 units away, so the cases differ in direction and not in distance.
  const KRVector behind = heli->Position() - heli->Forward() * 400.0f;
  auto* walker = Find<TestAI>("Walker");
  ASSERT_NE(walker, nullptr);
  Send(heli, "ATTACK TARGET=Walker FIRE=FIRE2");
  auto* attack = dynamic_cast<CAIHelicopterStateAttack*>(heli->GetState());
  ASSERT_NE(attack, nullptr);
  EXPECT_EQ(attack->Target(), walker->GetHandle());
  EXPECT_EQ(attack->Shoot().fireMode, 3);
  // ArgList wants writable characters, so these are arrays and not string literals.
  char fireWord[] = "FIRE", socketWord[] = "FrontBelly";
  char* key[] = {fireWord, socketWord};
  const ArgList fire{key, 2};
  struct Case {
    const char* what;
    KRVector at;
    const char* command;
    int shots;
  };
  // The cases build on each other: the gun switched off in the third stays off until the fourth
  // turns it on, whose lower-case words must match as well.
  for (const Case& c : {Case{"behind: aiming only", behind, nullptr, 0}, Case{"ahead: fires", ahead, nullptr, 1},
                        Case{"ahead, gun switched off", ahead, "OFF FrontBelly", 0},
                        Case{"ahead, switched on again", ahead, "on frontbelly", 1}}) {
    SCOPED_TRACE(c.what);
    engine.TeleportObject(walker->GetHandle(), &c.at);
    if (c.command) Send(heli, c.command);
    const int before = shots_.shots;
    // The cases are just 0.1 apart, so the last fire time is set back to keep the weapon's own
    // firing interval from holding up a shot.
    heli->ListedWeapon(0)->SetLastFireTime(0);
    // The FIRE key is the pull on the trigger; the step after it gives the Attack state its update
    // before the shots are counted.
    heli->HandleModelString(&fire);
    Step(heli);
    // The fourth case expects one shot although the pull from the third was still waiting:
    // requests are a flag and do not add up. A pull with the target behind is dropped and leaves
    // no request.
    EXPECT_EQ(shots_.shots - before, c.shots);
    if (c.shots) EXPECT_NEAR(shots_.lastSpread, (1.0f - heli->GetAccuracy()) * 4.0f, 1e-4f);
    // A pull on a gun switched off waits until it is on again.
    EXPECT_EQ(attack->Shoot().records[0].fireRequested, c.command && SameWord(c.command, "OFF FrontBelly") ? 1 : 0);
  }
  EXPECT_EQ(heli->Animator().LastFire(), kFireAiming);

  // Attack record: written back byte for byte.
  const std::vector<uint8_t> blob = SaveBlob(heli, {{walker->GetHandle(), 1}});
  engine.SetRestoreVersion(14);
  ObjectCreateStruct ocs;
  std::snprintf(ocs.name, sizeof ocs.name, "Restored");
  auto* copy = dynamic_cast<AI_Helicopter*>(engine.CreateObjectFromClass(engine.GetClass("AI_BAD_Helicopter"), &ocs,
                                                                        PRECREATE_SAVEGAME, PRECREATE_SAVEGAME));
  ASSERT_NE(copy, nullptr);
  // The walker was saved under the number 1, so its handle stands at index 1 of this list; the
  // restored target is found through it.
  LoadBlob(copy, blob, {0, walker->GetHandle()});
  EXPECT_FALSE(copy->RestoreFailed());
  ASSERT_EQ(copy->StateType(), kHelicopterAttack);
  EXPECT_EQ(dynamic_cast<CAIHelicopterStateAttack*>(copy->GetState())->Target(), walker->GetHandle());
  EXPECT_EQ(SaveBlob(copy, {{walker->GetHandle(), 1}}), blob);

  // The target gone: the link breaks and the helicopter gives up.
  engine.RemoveObject(walker->GetHandle());
  EndTick();
  // The state is still the one from the last ATTACK; its target is cleared by the removal itself,
  // before the helicopter has had another update.
  EXPECT_EQ(attack->Target(), 0u);
  Step(heli);
  EXPECT_EQ(heli->StateType(), kHelicopterIdle);
}

}  // namespace
}  // namespace drev::test
