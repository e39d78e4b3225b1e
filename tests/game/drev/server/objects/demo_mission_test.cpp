// The demo mission's fighting pieces, loaded from the demo data with its attribute files:
// "Trigger01" sets off the blast by the door, which hurts whoever stands in the trigger and
// shows its blast (effect 36); the grenade box beside the start; the annex's mine; the human
// animation script the server reads at start-up; and the player's model with the animations
// a death and every body state look up.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "drev/server/animation/animation_mgr.h"
#include "drev/server/combat/explosion.h"
#include "level_fixture.h"
#include "drev/server/pickups/pickup_items.h"
#include "drev/shared/sfx_messages.h"
#include "support/demo/demo_data.h"
#include "drev/server/objects/triggers.h"

namespace drev::test {
namespace {

GameDataFiles DemoFiles() {
  GameDataFiles files;
  for (const auto& [name, text] : DemoGameAttributeFiles()) files[name] = text;
  files["Attributes\\AnimationsHuman.txt"] = DemoHumanAnimationScript();
  return files;
}

class DemoMissionTest : public testing::Test, public LevelFixture {
 protected:
  DemoMissionTest() : LevelFixture(false, 0, DemoFiles()) {}
  bool LoadDemo(const char* name, const std::string& bytes) {
    engine.SetFile(std::string("WORLDS/") + name + ".dat", bytes);
    return engine.LoadWorld(name, 1) == KR_OK;
  }
  size_t Blasts() const {
    return static_cast<size_t>(std::count_if(engine.instantEffects.begin(), engine.instantEffects.end(),
                                             [](const std::vector<uint8_t>& m) { return !m.empty() && m[0] == 36; }));
  }
};

TEST_F(DemoMissionTest, TheTriggerSetsOffTheBlastByTheDoor) {
  ASSERT_TRUE(LoadDemo(kDemoWorldName, DemoWorldBytes()));
  auto* blast = Find<Explosion>(kDemoBlastName);
  auto* trigger = Find<Trigger>(kDemoTriggerName);
  ASSERT_TRUE(blast && trigger);
  EXPECT_FLOAT_EQ(blast->damageRadius, kDemoBlastRadius);
  EXPECT_NE(blast->impactFX, 255);
  auto* box = Find<AmmoBox>(kDemoGrenadeBoxName);
  EXPECT_NE(box, nullptr);

  // A player in the trigger: the trigger's texts reach it, and the blast hurts it, weakened
  // by the distance and not stopped by the pillar.
  auto* p = Make<drev::test::StandInPlayer>(CPlayerObj_ClassRecord, "Player", {384, 40, 505});
  ASSERT_NE(p, nullptr);
  const KRVector dims{24, 53, 24};
  engine.SetObjectDims(p->GetHandle(), &dims);
  p->damage.SetMaxHitPoints(100);
  p->damage.Reset(100, 0);
  trigger->HandleEngineMessage(MID_TOUCHNOTIFY, reinterpret_cast<void*>(uintptr_t{p->GetHandle()}), 0);
  TickAt(1);
  TickAt(1.1f);
  EXPECT_EQ(Blasts(), 1u);
  const float hp = p->damage.GetHitPoints();
  EXPECT_LT(hp, 100.0f);
  EXPECT_GT(hp, 100.0f - kDemoBlastDamage);
  const std::vector<std::string> texts = p->Texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "ACQUIREWEAPON DemoGrenade,DemoFrag"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Objective Add " + std::to_string(kDemoObjectiveTextId)),
            texts.end());
  EXPECT_EQ(Find<Explosion>(kDemoBlastName), nullptr);  // done and removed
}

TEST_F(DemoMissionTest, TheAnnexMineWaitsForAStep) {
  ASSERT_TRUE(LoadDemo(kDemoAnnexWorldName, DemoAnnexWorldBytes()));
  auto* mine = Find<Mine>(kDemoMineName);
  ASSERT_NE(mine, nullptr);
  EXPECT_NE(mine->impactFX, 255);
  TickAt(1);
  EXPECT_EQ(Blasts(), 0u);
  auto* p = Make<drev::test::StandInPlayer>(CPlayerObj_ClassRecord, "Player", {256, 30, 150});
  p->damage.SetMaxHitPoints(100);
  p->damage.Reset(100, 0);
  mine->HandleEngineMessage(MID_TOUCHNOTIFY, reinterpret_cast<void*>(uintptr_t{p->GetHandle()}), 0);
  for (float t = 1.1f; t < 2.0f; t += 0.1f) TickAt(t);
  EXPECT_EQ(Blasts(), 1u);
  EXPECT_LT(p->damage.GetHitPoints(), 100.0f);
}

TEST_F(DemoMissionTest, TheHumanScriptAndModelAreReady) {
  // The server's global managers read the script when the shell starts.
  CAnimationMgr* human = GetHumanAnimationMgr();
  ASSERT_NE(human, nullptr);
  EXPECT_EQ(human->Animations().size(), 38u);
  CAnimationMgr own;
  const std::string script = DemoHumanAnimationScript();
  ASSERT_EQ(own.InitFromText(script.data(), script.size()), 1);
  CAnimationProps crouchFire;
  for (const char* p : {"Crouch", "Walk", "Fire", "Grenade"}) crouchFire.Set(own.GetProperty(p));
  EXPECT_STREQ(own.FindAnimation(crouchFire).name, "CrouchFire");
  // What a driver plays for each request (the record found, or for no match the table's first),
  // the requests as the human AI sets them (a property the script lacks is never set): the
  // search with the flashlight (what the human AI's search asks for at a node that shines it)
  // plays the guard's "GuardSearchLight", whatever it holds; standing alone (idle, hailed,
  // alert) stays idle, and looking round turns the head; crouched with nothing else to do (a
  // bystander cowering at its panic node, armed or not) it crouches; a request no record
  // matches stands idle, never the flashlight search, whose keys switch a flashlight on.
  const struct {
    std::vector<const char*> props;
    const char* animation;
  } requests[] = {{{"Stand", "Flashlight"}, "GuardSearchLight"},
                  {{"Stand", "Still", "Pistol", "Flashlight"}, "GuardSearchLight"},
                  {{"Stand"}, "GuardStand"},
                  {{"Stand", "Down", "Weapon2"}, "GuardStand"},
                  {{"Stand", "Up", "Alert2"}, "GuardStand"},
                  {{"Stand", "Up", "LookLeft"}, "GuardLookLeft"},
                  {{"Crouch"}, "CrouchIdle"},
                  {{"Crouch", "Run", "Pistol"}, "CrouchIdle"},
                  {{"Crouch", "Aim"}, "CrouchAim"},
                  {{"Crouch", "Flashlight"}, "GuardStand"},
                  {{"Prone"}, "GuardStand"},
                  // Told to sit (idle, armed or not): the crouch serves for a seat.
                  {{"Sit", "Down"}, "CrouchIdle"},
                  {{"Sit", "Still", "Pistol"}, "CrouchIdle"},
                  // The bosses' moves, whatever they hold or do besides (a boxer's fists and
                  // grenade, a singer's blade); a boss asks "Up" too, which the script lacks.
                  {{"Stand", "Up", "Box"}, "BossBox"},
                  {{"Stand", "Up", "Still", "Knife", "Aim", "Punch3"}, "BossPunch3"},
                  {{"Stand", "Up", "Slam"}, "BossSlam"},
                  {{"Stand", "Up", "Run", "Sword2"}, "BossSword2"},
                  {{"Stand", "Up", "Sing"}, "BossSing"}};
  for (const auto& r : requests) {
    CAnimationProps props;
    for (const char* p : r.props)
      if (const CAnimationProp prop = own.GetProperty(p); prop.valueId != 0) props.Set(prop);
    const AnimationRecord& found = own.FindAnimation(props);
    ASSERT_LT(found.index, own.Animations().size());
    EXPECT_STREQ(own.Animations()[found.index].name, r.animation) << r.props.front() << ", " << r.props.size() << " properties";
    // A driver starts on the table's first record without playing it, so a request that
    // matches that record, when it is an AI's first, never starts an animation: the first
    // record is only the fallback for requests nothing matches.
    if (found.name[0]) EXPECT_NE(found.index, 0u) << r.props.front() << ", " << r.props.size() << " properties";
  }

  const ModelFileSpec model = DemoHumanModel();
  for (const std::string& name : DemoHumanDeathAnimations()) {
    EXPECT_TRUE(std::any_of(model.animations.begin(), model.animations.end(),
                            [&](const auto& a) { return a.name == name; }))
        << name;
  }
}

}  // namespace
}  // namespace drev::test
