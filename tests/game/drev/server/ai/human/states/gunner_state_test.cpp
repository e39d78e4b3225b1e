// The helicopter gunner on the tests' level: a helicopter carrying a human of the tests' kind
// at its gunner position, the door, the fire cone ahead of the helicopter, damage, the
// helicopter's names and its going, and the save record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "drev/server/ai/animals/ai_helicopter.h"
#include "drev/server/ai/human/states/ai_human_gunner_state.h"
#include "drev/server/ai/human/ai_human_strategy.h"
#include "drev/server/animation/animation_driver.h"
#include "states_fixture.h"
#include "support/assets/bute_builder.h"
#include "support/game_shared/ai_data_writer.h"

namespace drev::test {
namespace {

GameDataFiles GunnerData() {
  GameDataFiles files = StatesGameData();
  ButeBuilder b;
  b.Tag("Attachment2").Str("Name", "Gunner").Num("Type", 1).Str("Class", "TestHuman");
  files["Attributes\\Attachments.txt"] += b.Text();
  // The helicopter's attribute template after the tests' three.
  AITemplateSpec heli{"AI_BAD_Helicopter"};
  heli.flySpeed = 400;
  std::string text = AIButesText({heli}, {});
  text = "[AttributeTemplate3]" + text.substr(text.find("]", text.find("[AttributeTemplate0]")) + 1);
  std::string& butes = files["Attributes\\AIButes.txt"];
  butes.insert(butes.find("[Brain0]"), text);
  return files;
}

class GunnerStateTest : public ::testing::Test, public StatesFixture {
 protected:
  GunnerStateTest() : StatesFixture(GunnerData()) { kept.push_back("Heli01"); }

  // The level with the helicopter over the west floor carrying its gunner; the guard stands
  // apart. The gunner has taken its state and a sidearm.
  void Load() {
    guard = LoadLevel({}, [](LevelWorldWriter& w) {
      w.Add("AI_BAD_Helicopter", "Heli01", {300, 100, 256}).Text("RightGunner", "Gunner");
    });
    ASSERT_NE(guard, nullptr);
    heli = Find<AI_Helicopter>("Heli01");
    ASSERT_NE(heli, nullptr);
    // Its first update takes on the gunner, whose first update then runs the helicopter's command.
    Frame();
    Frame();
    gunner = dynamic_cast<TestHuman*>(engine.HandleToObject(heli->Gunner()));
    ASSERT_NE(gunner, nullptr);
    ASSERT_NE(Arm(gunner), nullptr);
    gunner->Destructible().SetNeverDestroy(true);
  }
  CAIHumanStateHeliAttack* Gunning(CAIHuman* ai) { return State<CAIHumanStateHeliAttack>(ai); }
  // Frames with the fire key of every fire animation; the shots fired meanwhile.
  size_t ShotsOver(TestHuman* ai, int frames) {
    const size_t before = shots.shots.size();
    for (int i = 0; i < frames; ++i) {
      if (CAIHumanState* s = ai->GetHumanState(); s && s->Shoot()) s->Shoot()->HandleFire();
      Frame();
    }
    return shots.shots.size() - before;
  }
  void OpenDoor() {
    Send(gunner, "OPEN");
    ASSERT_TRUE(RunUntil([&] { return heli->IsDoorOpen(); }, 2.0f));
  }

  TestHuman* guard = nullptr;
  TestHuman* gunner = nullptr;
  AI_Helicopter* heli = nullptr;
};

TEST_F(GunnerStateTest, TheGunnerFiresThroughTheOpenDoorOnlyAtTargetsAheadOfTheHelicopter) {
  Load();
  CAIHumanStateHeliAttack* s = Gunning(gunner);
  ASSERT_NE(s, nullptr) << "the helicopter's HELIATTACK puts its gunner into the state";
  EXPECT_EQ(s->HelicopterObject(), heli->GetHandle());
  EXPECT_TRUE(s->Shoot()->ignoreFacing);
  PlacePlayer({300, 20, 500});
  SetPlayerSeen(true);
  Send(gunner, "TARGET Player");
  ASSERT_NE(Gunning(gunner), nullptr) << "TARGET keeps the state";

  const KRVector at = heli->GetGunnerPosition();
  KRVector right, up, forward;
  engine.GetRotationAxes(heli->GetGunnerRotation(), right, up, forward);
  forward.y = 0;
  const float len = std::hypot(forward.x, forward.z);
  ASSERT_GT(len, 0.5f);
  forward = forward * (1.0f / len);
  // The target at the angle off the helicopter's heading, on the floor 300 away (or right below).
  auto place = [&](float degrees, float away) {
    const float a = degrees * 3.14159265f / 180.0f;
    const KRVector d{forward.x * std::cos(a) - forward.z * std::sin(a), 0,
                     forward.x * std::sin(a) + forward.z * std::cos(a)};
    MovePlayer({at.x + d.x * away, 20, at.z + d.z * away});
  };
  // The door is closed: nothing is fired, whatever lies ahead.
  place(0, 300);
  EXPECT_EQ(ShotsOver(gunner, 20), 0u);
  OpenDoor();
  struct Row {
    float degrees, away;
    bool fires;
  } rows[] = {{0, 300, true}, {50, 300, true}, {-50, 300, true}, {70, 300, false},
              {-70, 300, false}, {180, 300, false}, {0, 0, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.degrees) + " degrees, " + std::to_string(r.away) + " away");
    place(r.degrees, r.away);
    EXPECT_EQ(ShotsOver(gunner, 30) > 0, r.fires);
  }
  // Closed again: no more shots.
  place(0, 300);
  Send(gunner, "CLOSE");
  EXPECT_FALSE(heli->IsDoorOpen());
  EXPECT_EQ(ShotsOver(gunner, 20), 0u);
}

TEST_F(GunnerStateTest, ItIsHurtOnlyWhileTheDoorStandsOpenAndDiesCrouchedInIt) {
  Load();
  CAIHumanStateHeliAttack* s = Gunning(gunner);
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(gunner->CanTakeDamage());
  OpenDoor();
  EXPECT_TRUE(gunner->CanTakeDamage());
  // Without a helicopter a gunner is hurt as anyone.
  Send(guard, "HELIATTACK");
  ASSERT_NE(Gunning(guard), nullptr);
  EXPECT_TRUE(guard->CanTakeDamage());

  // Brought down to no hit points: a crouching death held on its last frame, no further damage.
  const int asked = ConsoleLines("Could not find scripted animation: DCrouch");
  gunner->Destructible().SetHitPoints(0);
  s->HandleDamage(DamageRecord{});
  EXPECT_EQ(ConsoleLines("Could not find scripted animation: DCrouch"), asked + 1);
  EXPECT_EQ(gunner->GetAnimationDriver()->GetState(), CAnimationDriver::kScriptHoldRequested);
  EXPECT_FALSE(gunner->Destructible().CanDamage());
  EXPECT_FALSE(gunner->CanTakeDamage());
  PlacePlayer({300, 20, 600});
  SetPlayerSeen(true);
  Send(gunner, "TARGET Player");
  EXPECT_EQ(ShotsOver(gunner, 20), 0u) << "a dead gunner does not fire";
  EXPECT_EQ(Gunning(gunner), s) << "and stays in its state";
}

TEST_F(GunnerStateTest, BadHelicopterNamesAreNamedOnTheConsoleAndAGoneHelicopterIsForgotten) {
  Load();
  struct Row {
    const char* command;
    const char* line;
  } rows[] = {
      {"HELIATTACK HELI=Nobody", "HELIATTACK HELI=Nobody::Nobody -- this object does not exist!"},
      {"HELIATTACK HELI=Bell", "HELIATTACK HELI=Bell -- this object is not an AI_Helicopter!"},
      {"HELIATTACK HELI=guard", "HELIATTACK HELI=guard -- this object is not an AI_Helicopter!"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.command);
    Send(guard, r.command);
    CAIHumanStateHeliAttack* s = Gunning(guard);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ConsoleLines(r.line), 1);
    EXPECT_EQ(s->HelicopterObject(), 0u);
    // Door commands need a helicopter.
    const char* open[] = {"OPEN"};
    EXPECT_FALSE(s->HandleCommand(open, 1));
  }
  // A helicopter named again replaces the one before; when it goes the gunner forgets it.
  Send(guard, "HELIATTACK HELI=Heli01");
  CAIHumanStateHeliAttack* s = Gunning(guard);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->HelicopterObject(), heli->GetHandle());
  EXPECT_FALSE(guard->CanTakeDamage());
  engine.RemoveObject(heli->GetHandle());
  EndTick();
  Frame();
  EXPECT_EQ(s->HelicopterObject(), 0u);
  EXPECT_TRUE(guard->CanTakeDamage());
  EXPECT_EQ(Find<BaseClass>("Heli01"), nullptr);
}

TEST_F(GunnerStateTest, TheRecordRoundTripsWithItsHelicopter) {
  Load();
  PlacePlayer({1000, 20, 256});
  Send(guard, "TARGET Player");
  ExpectEachKindRoundTrips(guard, {"HELIATTACK HELI=Heli01", "HELIATTACK"}, 2, {}, [&](TestHuman* restored) {
    CAIHumanStateHeliAttack* s = Gunning(restored);
    ASSERT_NE(s, nullptr);
    CAIHumanStateHeliAttack* was = Gunning(guard);
    EXPECT_EQ(s->HelicopterObject(), was->HelicopterObject());
  });
  // A record cut short is refused.
  Send(guard, "HELIATTACK HELI=Heli01");
  Frame();
  std::vector<uint8_t> blob = SaveOf(guard);
  // The record up to the helicopter's reference (its last four bytes, which the save maps).
  std::vector<uint8_t> state = StateRecord(guard);
  state.resize(state.size() - 4);
  const auto at = std::search(blob.begin(), blob.end(), state.begin(), state.end());
  ASSERT_NE(at, blob.end());
  blob.resize(static_cast<size_t>(at - blob.begin()) + state.size() + 2);
  TestHuman* refused = LoadRecord(blob);
  ASSERT_NE(refused, nullptr);
  EXPECT_TRUE(refused->RestoreFailed());
}

}  // namespace
}  // namespace drev::test
