// Draw, attack-on-sight and attack-prop on the tests' level.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "drev/server/ai/human/states/ai_human_combat_states.h"
#include "drev/server/ai/human/ai_human_strategy.h"
#include "drev/server/ai/ai_target.h"
#include "drev/server/animation/animation_driver.h"
#include "drev/server/characters/attachments.h"
#include "drev/server/object_messages.h"
#include "states_fixture.h"

namespace drev::test {
namespace {

using namespace states_level;

// Drives the AI's draw, attack-on-sight and attack-prop states on a loaded level by sending
// command strings, stepping frames and reading back what the AI dispatched to itself. Animation
// keys, hits and fire calls are fed in by hand, so a test picks the moment each one happens. The
// dispatched list is the shared evidence: it has to be emptied before the step under test, or a
// leftover command would be taken for the result. The last test saves and restores the AI in each
// of these states.
class CombatStatesTest : public ::testing::Test, public StatesFixture {
 protected:
  // The commands the AI sent itself over a few frames.
  std::vector<std::string> Dispatched(TestHuman* ai, int frames = 2) {
    // Emptied first, so only commands sent during these frames are returned.
    ai->dispatched.clear();
    for (int i = 0; i < frames; ++i) Frame();
    return ai->dispatched;
  }
  // Shares its y and z with the {500, 20, 256} start used by the attack-prop test, so from there
  // the crate lies straight along +x.
  static void AddCrate(LevelWorldWriter& w) { w.Add("Prop", "Crate", {700, 20, 256}).Real("HitPoints", 1000); }
};

TEST_F(CombatStatesTest, DrawAttachesTheHolsteredWeaponOnItsKeyAndAttacksOnceTheAnimationEnds) {
  TestHuman* ai = LoadLevel();
  ASSERT_NE(ai, nullptr);
  PlacePlayer({1000, 20, 256});
  // No target: aware; no holster: panic.
  Send(ai, "DRAW");
  EXPECT_EQ(Dispatched(ai).front(), "AWARE");
  Send(ai, "TARGET Player");
  Send(ai, "DRAW");
  EXPECT_EQ(Dispatched(ai).front(), "PANIC");

  Send(ai, "HOLSTER Sidearm");
  Send(ai, "DRAW");
  auto* draw = State<CAIHumanStateDraw>(ai);
  ASSERT_NE(draw, nullptr);
  draw->UpdateAnimation();
  EXPECT_TRUE(ai->GetAnimationDriver()->IsLocked());
  // Other keys do nothing; until DRAW comes the state never ends.
  ModelKey(draw, "FIRE");
  EXPECT_FALSE(draw->Drawn());
  EXPECT_TRUE(Dispatched(ai, 5).empty());
  ModelKey(draw, "DRAW");
  EXPECT_TRUE(draw->Drawn());
  EXPECT_EQ(Dispatched(ai).front(), "ATTACK");
  Frame();
  CAttachmentPosition* hand = ai->Attachments()->FindPosition("RightHand");
  ASSERT_NE(hand, nullptr);
  EXPECT_NE(hand->attachment, nullptr);

  // NEXT commands go before the attack; the key without a holster string does nothing.
  Send(ai, "DRAW NEXT=AWARE");
  // The state is fetched again after each DRAW, since the draw pointer above belongs to an earlier
  // command.
  ModelKey(ai->GetHumanState(), "DRAW");
  EXPECT_EQ(Dispatched(ai).front(), "AWARE");
  Send(ai, "HOLSTER");
  Send(ai, "DRAW");
  ModelKey(ai->GetHumanState(), "DRAW");
  EXPECT_FALSE(State<CAIHumanStateDraw>(ai)->Drawn());
}

// Each row arms, targets and provokes the AI differently, then checks the first command it sends.
// CHASEDELAY is read as a yes/no value: 1 and yes both add CHASEDELAY=10.0 to the attack, while no
// gives a plain ATTACK.
TEST_F(CombatStatesTest, AttackOnSightWaitsWeaponDownUntilItSeesIsShotAtOrHurt) {
  struct Row {
    const char* command;
    bool armed, target, seen, shotNear, hurt;
    const char* expected;  // "" nothing
  } rows[] = {
      {"ATTACKONSIGHT", false, true, true, false, false, "PANIC"},
      {"ATTACKONSIGHT", true, false, false, false, false, "IDLE"},
      {"ATTACKONSIGHT", true, true, false, false, false, ""},
      {"ATTACKONSIGHT", true, true, true, false, false, "ATTACK"},
      {"ATTACKONSIGHT CHASEDELAY=1", true, true, true, false, false, "ATTACK CHASEDELAY=10.0"},
      {"ATTACKONSIGHT CHASEDELAY=yes", true, true, false, true, false, "ATTACK CHASEDELAY=10.0"},
      {"ATTACKONSIGHT CHASEDELAY=no", true, true, false, true, false, "ATTACK"},
      {"ATTACKONSIGHT", true, true, false, false, true, "ATTACK"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.command);
    // A fresh level for each row keeps weapon, target and sight from carrying over.
    TestHuman* ai = LoadLevel();
    ASSERT_NE(ai, nullptr);
    if (r.armed) ASSERT_NE(Arm(ai), nullptr);
    PlacePlayer({700, 20, 256});
    SetPlayerSeen(r.seen);
    if (r.target) Send(ai, "TARGET Player");
    Send(ai, r.command);
    auto* s = State<CAIHumanStateAttackOnSight>(ai);
    ASSERT_NE(s, nullptr);
    s->UpdateAnimation();
    EXPECT_TRUE(Requested(ai, kHumanDown));
    ai->dispatched.clear();
    // Stops at the first command, so rows decided by sight or missing gear end here; the others
    // use up all four frames without a command.
    for (int i = 0; i < 4 && ai->dispatched.empty(); ++i) Frame();
    // A shot near it: as the target record shows it after the target fired.
    if (r.shotNear && ai->dispatched.empty()) {
      ai->GetTarget()->shotNear = 1;
      // Called directly so that the state reads the flag before another frame runs.
      s->Update();
    }
    if (r.hurt) s->HandleDamage(DamageRecord{});
    Frame();
    // An empty list compares as "", which is how the armed row with an unseen, quiet target
    // passes.
    EXPECT_EQ(ai->dispatched.empty() ? "" : ai->dispatched.front(), std::string(r.expected));
  }
}

TEST_F(CombatStatesTest, AttackPropFiresAtItsPropUntilItGoesAndRefusesWhatIsNoProp) {
  TestHuman* ai = LoadLevel({}, AddCrate, {500, 20, 256});
  ASSERT_NE(ai, nullptr);
  ASSERT_NE(Arm(ai), nullptr);
  struct Row {
    const char* name;
    const char* console;
  } refused[] = {
      {"Nowhere", "ATTACKPROP PROP=Nowhere -- this object does not exist!"},
      {"Bell", "ATTACKPROP PROP=Bell -- this object is not a Prop!"},
  };
  for (const Row& r : refused) {
    SCOPED_TRACE(r.name);
    Send(ai, (std::string("ATTACKPROP NEXT=AWARE PROP=") + r.name).c_str());
    // The two console lines differ, so each count is exactly 1 although both rows share one level.
    EXPECT_EQ(ConsoleLines(r.console), 1);
    EXPECT_EQ(State<CAIHumanStateAttackProp>(ai)->PropObject(), 0u);
    EXPECT_EQ(Dispatched(ai).front(), "AWARE");
  }

  BaseClass* crate = Find<BaseClass>("Crate");
  ASSERT_NE(crate, nullptr);
  // Makes sure the shot examined below comes from this command.
  shots.shots.clear();
  Send(ai, "ATTACKPROP PROP=Crate");
  auto* s = State<CAIHumanStateAttackProp>(ai);
  EXPECT_EQ(s->PropObject(), crate->GetHandle());
  // Offers a fire key each frame, for at most 30 frames, and stops at the first shot.
  for (int i = 0; i < 30 && shots.shots.empty(); ++i) {
    s->Shoot()->HandleFire();
    Frame();
  }
  ASSERT_FALSE(shots.shots.empty());
  // Fired toward the crate.
  const KRVector toward = shots.shots.back().direction;
  // Height is ignored; x must exceed 0.9 of the horizontal length, about 26 degrees either side of
  // +x. With x = 1, z = 0.4 passes (1 > 0.97) and z = 0.5 fails (1 < 1.01).
  EXPECT_GT(toward.x, 0.9f * std::sqrt(toward.x * toward.x + toward.z * toward.z));
  // The crate gone: with no NEXT commands, idle.
  ai->dispatched.clear();
  engine.RemoveObject(crate->GetHandle());
  EndTick();
  Frame();
  Frame();
  EXPECT_EQ(s->PropObject(), 0u);
  ASSERT_FALSE(ai->dispatched.empty());
  EXPECT_EQ(ai->dispatched.front(), "IDLE");
}

// Weapon, target and holster are all set up first, because without them these commands would fall
// through to PANIC, AWARE or IDLE.
TEST_F(CombatStatesTest, EachKindRoundTrips) {
  TestHuman* ai = LoadLevel({}, AddCrate);
  ASSERT_NE(ai, nullptr);
  ASSERT_NE(Arm(ai), nullptr);
  PlacePlayer({1000, 20, 256});
  Send(ai, "TARGET Player");
  Send(ai, "HOLSTER Sidearm");
  ExpectEachKindRoundTrips(
      ai, {"DRAW", "ATTACKONSIGHT CHASEDELAY=TRUE", "ATTACKPROP PROP=Crate"}, 1,
      [](TestHuman* h) {
        // Only the draw state takes the key, so its round trip covers a weapon already drawn.
        if (auto* draw = State<CAIHumanStateDraw>(h)) ModelKey(draw, "DRAW");
      },
      [&](TestHuman* restored) {
        // The restored prop must resolve to the same crate, compared by handle.
        if (auto* prop = State<CAIHumanStateAttackProp>(restored)) {
          EXPECT_EQ(prop->PropObject(), Find<BaseClass>("Crate")->GetHandle());
        }
      });
}

}  // namespace
}  // namespace drev::test
