// The paratrooper kinds on the tests' level (no model: a scripted animation asked for is
// named on the console as not found).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "drev/server/ai/human/states/ai_human_para_states.h"
#include "drev/server/ai/human/ai_human_strategy.h"
#include "drev/server/animation/animation_driver.h"
#include "drev/server/characters/attachments.h"
#include "drev/server/objects/props.h"
#include "states_fixture.h"

namespace drev::test {
namespace {

using namespace states_level;

// Puts an AI through the dive, shoot, die and escape states, started by command text and advanced
// by Frame(). Animation requests are read back as counts of console lines, and the tests raise the
// touch, fire and animation-end events by hand. The last test saves and restores the states, then
// alters one byte of a record to see the restore refused.
class ParaStatesTest : public ::testing::Test, public StatesFixture {
 protected:
  int Asked(const char* animation) {
    return ConsoleLines((std::string("Could not find scripted animation: ") + animation).c_str());
  }
};

TEST_F(ParaStatesTest, TheDiveLoopsAndCrushesTheCharactersItTouchesByDifficulty) {
  // Each difficulty step adds 2.5 to a touch: 45 at 0, 50 at 2. After the doubling checked below,
  // a first touch costs the player 90 at difficulty 0 and 105 at 3.
  for (const auto& [difficulty, damage] : {std::pair{0, 45.0f}, {1, 47.5f}, {2, 50.0f}, {3, 52.5f}}) {
    SCOPED_TRACE(difficulty);
    TestHuman* ai = LoadLevel({}, [](LevelWorldWriter& w) {
      w.Add("Prop", "Crate", {700, 20, 256});
    });
    ASSERT_NE(ai, nullptr);
    SetDifficulty(static_cast<uint8_t>(difficulty));
    SensedPlayer* p = PlacePlayer({120, 20, 100});
    // The largest loss expected is 4 * 52.5 = 210, so with 1000 points the player outlives both
    // touches and no loss is cut short at zero.
    p->Destructible().SetMaxHitPoints(1000);
    p->Destructible().Reset(1000, 0);
    const int before = Asked("ParaDive");
    Send(ai, "PARADIVE");
    Frame();
    Frame();
    EXPECT_EQ(Asked("ParaDive"), before + 1);
    EXPECT_EQ(ai->GetAnimationDriver()->GetState(), CAnimationDriver::kScriptLoop);
    auto* dive = dynamic_cast<CAIHumanStateParaDive*>(ai->GetHumanState());
    ASSERT_NE(dive, nullptr);
    auto* crate = Find<Prop>("Crate");
    ASSERT_NE(crate, nullptr);
    const float crateBefore = crate->Damage().GetHitPoints();
    // The crate is no character, so the touch must cost it nothing; its hit points are compared at
    // the end.
    dive->HandleTouch(crate->GetHandle());
    const float hp = p->Destructible().GetHitPoints();
    dive->HandleTouch(p->GetHandle());
    Frame();
    // (the single-player game doubles what reaches the player)
    EXPECT_NEAR(hp - p->Destructible().GetHitPoints(), 2 * damage, 0.01f);
    dive->HandleTouch(p->GetHandle());
    Frame();
    // hp still holds the value from before the first touch, so the losses add up: at difficulty 0
    // it is 90, then 180. Touching the same character again hurts it again.
    EXPECT_NEAR(hp - p->Destructible().GetHitPoints(), 4 * damage, 0.01f);
    EXPECT_EQ(crate->Damage().GetHitPoints(), crateBefore);
    // Leaving the state stops the scripted animation.
    Send(ai, "IDLE");
    EXPECT_TRUE(ai->GetAnimationDriver()->IsScriptedAnimationDone());
  }
}

TEST_F(ParaStatesTest, TheShooterFiresOnlyWithATargetAndStartsItsLoopOnlyOnItsFirstUpdate) {
  TestHuman* ai = LoadLevel();
  ASSERT_NE(ai, nullptr);
  ASSERT_NE(Arm(ai), nullptr);
  PlacePlayer({700, 20, 256});
  SetPlayerSeen(true);
  auto fire = [&](int frames) {
    for (int i = 0; i < frames; ++i) {
      if (CAIHumanStrategyShoot* shoot = ai->GetHumanState()->Shoot()) shoot->HandleFire();
      Frame();
    }
  };
  // No target on the first update: no loop, then or later, and no shot.
  Send(ai, "PARASHOOT");
  fire(3);
  // The first update has passed, so a target given now comes too late for this state.
  Send(ai, "TARGET Player");
  fire(10);
  EXPECT_EQ(Asked("ParaFire"), 0);
  // Sent again, the command has its first update with the target already set.
  Send(ai, "PARASHOOT");
  shots.shots.clear();
  fire(20);
  EXPECT_EQ(Asked("ParaFire"), 1);
  EXPECT_FALSE(shots.shots.empty());
}

TEST_F(ParaStatesTest, DieAndEscapeOpenTheChuteThenLoopTheirLastAnimation) {
  struct Row {
    const char* command;
    bool chute;
    const char* first;
    const char* final;
  } rows[] = {
      {"PARADIE", true, "ParaDie", "ParaDied"},
      {"PARAESCAPE", true, "ParaEscape", "ParaEscaped"},
      {"PARADIE", false, "ParaDie", "ParaDied"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.command) + (r.chute ? " with a chute" : ""));
    TestHuman* ai = LoadLevel();
    ASSERT_NE(ai, nullptr);
    if (r.chute) {
      // The recorder hangs at the back in the parachute's place.
      CAttachmentPosition* back = ai->Attachments()->FindPosition("Back");
      ASSERT_NE(back, nullptr);
      back->attachment = CAttachment::Create(CAttachment::kObject);
      back->attachment->Init(ai->GetHandle(), Find<BaseClass>("Bell")->GetHandle(), -1);
    }
    const int first = Asked(r.first), final = Asked(r.final);
    Send(ai, r.command);
    auto* s = dynamic_cast<CAIHumanStateParaLanding*>(ai->GetHumanState());
    ASSERT_NE(s, nullptr);
    Frame();
    EXPECT_EQ(Asked(r.first), first + 1);
    EXPECT_EQ(BellTexts(), r.chute ? std::vector<std::string>{"ANIM OpenChute"} : std::vector<std::string>{});
    // Waiting while the first animation plays; it ends (no model here: the test ends it).
    Frame();
    EXPECT_EQ(s->Phase(), 1);
    ai->GetAnimationDriver()->StopScriptedAnimation();
    Frame();
    EXPECT_EQ(s->Phase(), 2);
    EXPECT_EQ(Asked(r.final), final + 1);
    // Further updates must neither ask for the final animation again nor send the chute a second
    // message.
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(Asked(r.final), final + 1);
    EXPECT_EQ(BellTexts().size(), r.chute ? 1u : 0u);
    if (r.chute) {
      CAttachmentPosition* back = ai->Attachments()->FindPosition("Back");
      CAttachment::Destroy(back->attachment);
      back->attachment = nullptr;
    }
  }
}

TEST_F(ParaStatesTest, EachKindRoundTripsAndAPhaseOutOfRangeIsRefused) {
  TestHuman* ai = LoadLevel();
  ASSERT_NE(ai, nullptr);
  ASSERT_NE(Arm(ai), nullptr);
  PlacePlayer({1000, 20, 256});
  Send(ai, "TARGET Player");
  ExpectEachKindRoundTrips(ai, {"PARADIVE", "PARASHOOT", "PARADIE", "PARAESCAPE"}, 1);
  // The landing's phase is the record's last field.
  Send(ai, "PARADIE");
  Frame();
  std::vector<uint8_t> blob = SaveOf(ai);
  const std::vector<uint8_t> state = StateRecord(ai);
  // The state's own record is located inside the whole save by its bytes, so the test needs no
  // knowledge of what precedes it.
  const auto at = std::search(blob.begin(), blob.end(), state.begin(), state.end());
  ASSERT_NE(at, blob.end());
  // The phase takes the last four bytes: a 20-byte record found at offset 100 would have it at
  // 116.
  const size_t phase = static_cast<size_t>(at - blob.begin()) + state.size() - 4;
  blob[phase] = 9;
  TestHuman* refused = LoadRecord(blob);
  ASSERT_NE(refused, nullptr);
  // A refused record still yields an object; the failure shows in its flag.
  EXPECT_TRUE(refused->RestoreFailed());
}

}  // namespace
}  // namespace drev::test
