// The server's game messages as the client shell and its interface take them: each id and
// each kind of the player-info message, one after the other on one shell, with the state each
// leaves and what it sends back, and the HUD notices the interface adds.
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "shell_fixture.h"

namespace drev::test {
namespace {

// Puts a started shell into play on a known level before each test, so that a test only has to
// deliver messages and look at what the shell, its interface and the recording client hold
// afterwards.
class ServerMessageTest : public ShellTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Start());
    // Mission 1, level 0 of two: a level exit schedules the next level.
    ASSERT_EQ(shell->LoadWorld("Worlds\\m02s01", nullptr, nullptr, LOAD_NEW_MISSION), 1);
    EnterPlaying();
    // The checks compare absolute numbers of sent messages, so anything sent while starting up
    // must be dropped first.
    client.sent.clear();
  }
  // The arguments follow the field order of PlayerInfoBody: a is the item, b the sub-item and v
  // the value. What each field means depends on the kind.
  void Info(uint8_t kind, uint8_t a, uint8_t b, float v) {
    Deliver(MID_PLAYER_INFO, [&](IKRMessage* m) { WritePlayerInfo(m, {kind, a, b, v}); });
  }
};

// The shell's own ids: the boss bar, the player state, the server's weapon change by weapon
// command, a decision the window cannot show, and a level exit.
TEST_F(ServerMessageTest, TheShellsOwnIds) {
  struct Step {
    const char* name;
    std::function<void()> deliver;
    std::function<void()> check;
  };
  // The bar takes the byte as a percentage with a ceiling: 150 reads back as 100, while 0 and 55
  // are kept.
  const auto meter = [&](uint8_t v) { Deliver(MID_DISPLAY_METER, [&](IKRMessage* m) { WriteByteBody(m, v); }); };
  const auto state = [&](uint8_t v) { Deliver(MID_PLAYER_STATE, [&](IKRMessage* m) { WriteByteBody(m, v); }); };
  // An ammo of -1 leaves the choice to the weapon: command 21 with -1 ends on ammunition 2, while
  // command 20 with 1 ends on the 1 it was given.
  const auto change = [&](uint8_t command, float ammo) {
    Deliver(MID_WEAPON_CHANGE, [&](IKRMessage* m) { WriteWeaponChange(m, {command, ammo}); });
  };
  WeaponModel& weapon = shell->GetWeaponModel();
  // The order matters, since the steps share one shell and one list of sent messages. Showing the
  // weapon again means something only after the dead state hid it, and the weapon-change counts
  // add up from step to step.
  const Step steps[] = {
      {"243 above 100", [&] { meter(150); }, [&] { EXPECT_EQ(shell->GetBossBar(), 100); }},
      {"243 at 0", [&] { meter(0); }, [&] { EXPECT_EQ(shell->GetBossBar(), 0); }},
      {"243 at 55", [&] { meter(55); }, [&] { EXPECT_EQ(shell->GetBossBar(), 55); }},
      {"105 dead hides the weapon", [&] { state(PS_DEAD); },
       [&] {
         EXPECT_EQ(shell->GetPlayerState(), PS_DEAD);
         EXPECT_FALSE(weapon.IsVisible());
       }},
      {"105 alive shows it", [&] { state(PS_ALIVE); }, [&] { EXPECT_TRUE(weapon.IsVisible()); }},
      {"105 dying hides it", [&] { state(PS_DYING); }, [&] { EXPECT_FALSE(weapon.IsVisible()); }},
      {"130 command 21, the weapon's own ammunition", [&] { change(21, -1); },
       [&] {
         EXPECT_EQ(weapon.GetWeaponId(), 1);
         EXPECT_EQ(weapon.GetAmmoId(), 2) << "the launcher's default, rockets";
         ASSERT_EQ(client.Sent(MID_WEAPON_CHANGE).size(), 1u);
         // The answer is a single byte, equal to the weapon id just taken; the ammunition is not
         // in it.
         EXPECT_EQ(client.Sent(MID_WEAPON_CHANGE)[0].bytes, std::vector<uint8_t>{1});
         EXPECT_TRUE(Logged("[F178] client ChangeWeapon: cmd 21 -> weapon 1 (Launcher)"));
       }},
      {"130 command 20 with ammunition 1", [&] { change(20, 1); },
       [&] {
         EXPECT_EQ(weapon.GetWeaponId(), 0);
         EXPECT_EQ(weapon.GetAmmoId(), 1);
       }},
      {"130 with an ammunition id past the 32-bit range takes the weapon's default", [&] { change(20, 1e30f); },
       [&] {
         EXPECT_EQ(weapon.GetWeaponId(), 0);
         // The step before left ammunition 1, so reading 0 here shows that the default was really
         // applied and not just left over.
         EXPECT_EQ(weapon.GetAmmoId(), 0) << "a saturated id is none of the weapon's ammunition";
       }},
      {"130 command 19 names no weapon", [&] { change(19, -1); },
       [&] {
         EXPECT_TRUE(Logged("[F178] client ChangeWeapon: cmd 19 -> weapon 255 (<none>)"));
         EXPECT_EQ(weapon.GetWeaponId(), 0) << "nothing changes";
         // The three changes before this one sent one message each; a command without a weapon
         // adds none, so the count stays at 3.
         EXPECT_EQ(client.Sent(MID_WEAPON_CHANGE).size(), 3u);
       }},
      {"130 command past the order", [&] { change(23, -1); },
       [&] { EXPECT_TRUE(Logged("[F178] client ChangeWeapon: cmd 23 -> weapon 255 (<none>)")); }},
      {"25 a decision the window cannot show is closed at once",
       [&] {
         DecisionBody d;
         d.promptId = 5;
         std::snprintf(d.ids, sizeof d.ids, "11 12");
         Deliver(MID_DECISION, [&](IKRMessage* m) { WriteDecision(m, d); });
       },
       [&] {
         ASSERT_EQ(client.Sent(MID_DECISION_CLOSED).size(), 1u);
         // The answer has no body, so the prompt id 5 is not sent back.
         EXPECT_TRUE(client.Sent(MID_DECISION_CLOSED)[0].bytes.empty());
       }},
      {"102 a level exit schedules the next level", [&] { Deliver(MID_EXIT_LEVEL, [](IKRMessage*) {}); },
       [&] {
         EXPECT_TRUE(shell->IsAdvancePending());
         EXPECT_EQ(shell->GetDeferredAction(), DA_LOAD_LEVEL);
         // The level number moves from 0 to 1 at once, while the load itself still waits as the
         // deferred action. This step comes last because it leaves that advance pending.
         EXPECT_EQ(shell->GetLevel(), 1);
       }},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.deliver();
    // An ASSERT that fails inside a check returns from that lambda only, so the loop still runs
    // the later steps. Their failures may then just follow from the first one.
    s.check();
  }
}

// The kinds of message 103 the interface keeps in the player statistics, and the ones that
// act on the shell; each step builds on the one before.
TEST_F(ServerMessageTest, PlayerInfoKinds) {
  CPlayerStats& stats = shell->Interface().PlayerStats();
  struct Step {
    const char* name;
    PlayerInfoBody body;
    std::function<void()> check;
  };
  // Rows depend on the state left by earlier rows: the objective counts, the resets and the
  // pending advance would all read differently in another order.
  const Step steps[] = {
      {"more ammunition", {IC_AMMO, 0, 2, 30},
       [&] {
         EXPECT_EQ(stats.GetAmmoCount(2), 30);
         ASSERT_EQ(shell->Interface().Messages().Count(), 1) << "a rise of a known count is a pick-up";
         // Searching backwards from position 0 can match only at the start, so this tests the
         // prefix and leaves the ammunition's name open.
         EXPECT_EQ(std::string(shell->Interface().Messages().Get(0).text).rfind("Picked up 30 ", 0), 0u);
       }},
      {"ammunition beyond the 32-bit range saturates", {IC_AMMO, 0, 2, 3e9f},
       [&] { EXPECT_EQ(stats.GetAmmoCount(2), std::numeric_limits<int32_t>::max()); }},
      {"ammunition that is not a number counts 0", {IC_AMMO, 0, 2, std::nanf("")},
       [&] { EXPECT_EQ(stats.GetAmmoCount(2), 0); }},
      {"a weapon with its ammunition", {IC_WEAPON, 1, 6, 0},
       [&] {
         EXPECT_TRUE(stats.OwnsWeapon(1));
         // For this kind the item is the weapon and the sub-item its ammunition, so {1, 6, 0}
         // gives weapon 1 and sets the count of ammunition 6 to 0.
         EXPECT_EQ(stats.GetAmmoCount(6), 0) << "owned, none carried";
       }},
      {"a weapon id past 63 owns nothing", {IC_WEAPON_AMMO, 70, 0, 0},
       [&] { EXPECT_FALSE(stats.OwnsWeapon(70)); }},
      {"a weapon with ammunition", {IC_WEAPON_AMMO, 0, 0, 0}, [&] { EXPECT_TRUE(stats.OwnsWeapon(0)); }},
      {"a mod", {IC_MOD, 0, 1, 0}, [&] { EXPECT_TRUE(stats.OwnsMod(1)); }},
      {"a mod id past 63", {IC_MOD, 0, 64, 0}, [&] { EXPECT_FALSE(stats.OwnsMod(64)); }},
      {"objective added", {IC_OBJECTIVE, OBJECTIVE_ADD, 0, 1001},
       [&] {
         ASSERT_EQ(stats.Objectives().count, 1u);
         // The id travels in the float value field. Whole numbers up to 16777216 are exact in a
         // float, so 1001 arrives unchanged.
         EXPECT_EQ(stats.Objectives().ids[0], 1001u);
       }},
      {"another added", {IC_OBJECTIVE, OBJECTIVE_ADD, 0, 1002}, [&] { EXPECT_EQ(stats.Objectives().count, 2u); }},
      {"objective completed: it stays listed and is marked done", {IC_OBJECTIVE, OBJECTIVE_COMPLETE, 0, 1001},
       [&] {
         ASSERT_EQ(stats.Objectives().count, 2u);
         ASSERT_EQ(stats.CompletedObjectives().count, 1u);
         EXPECT_EQ(stats.CompletedObjectives().ids[0], 1001u);
       }},
      {"objective removed", {IC_OBJECTIVE, OBJECTIVE_REMOVE, 0, 1002},
       [&] {
         // Objective 1002 goes and 1001 stays, although it is already completed; being done does
         // not take it off the list.
         ASSERT_EQ(stats.Objectives().count, 1u);
         EXPECT_EQ(stats.Objectives().ids[0], 1001u);
       }},
      {"objectives cleared", {IC_OBJECTIVE, OBJECTIVE_CLEAR, 0, 0},
       [&] { EXPECT_EQ(stats.CompletedObjectives().count, 0u); }},
      {"the inventory reset keeps mods and gear", {IC_RESET_INVENTORY, 0, 0, 0},
       [&] {
         EXPECT_FALSE(stats.OwnsWeapon(0));
         EXPECT_FALSE(stats.OwnsWeapon(1));
         EXPECT_EQ(stats.GetAmmoCount(2), 0) << "every count is known again, at 0";
         // Item 0 in the reset spares the mods; the next row sends item 1, which clears them too.
         EXPECT_TRUE(stats.OwnsMod(1));
       }},
      {"the whole reset", {IC_RESET_INVENTORY, 1, 0, 0}, [&] { EXPECT_FALSE(stats.OwnsMod(1)); }},
      {"a fade without the exit flag does nothing", {IC_FADE_SCREEN, 0, 0, 0},
       [&] {
         EXPECT_FALSE(shell->IsAdvancePending());
         EXPECT_FALSE(Logged("[f449-fade-exit]"));
       }},
      {"a fade with the exit flag advances", {IC_FADE_SCREEN, 0, 1, 0},
       [&] {
         // The exit flag is the sub-item, 1 in this row and 0 in the one before, which must leave
         // no advance pending for this check to mean anything.
         EXPECT_TRUE(Logged("[f449-fade-exit] IC_FADE_SCREEN exit=1 -> advance"));
         EXPECT_TRUE(shell->IsAdvancePending());
         EXPECT_EQ(shell->GetLevel(), 1);
       }},
      {"a kind the client does not know", {7, 1, 1, 1}, [&] { EXPECT_TRUE(shell->IsInWorld()); }},
      {"mission failed", {IC_MISSION_FAILED, 0, 0, 1020},
       [&] {
         EXPECT_FALSE(shell->IsInWorld());
         EXPECT_EQ(shell->Interface().GetGameState(), GS_FOLDER);
         EXPECT_EQ(shell->Interface().GetCurrentFolder(), FOLDER_FAILURE);
         // The value field carries the message id to show. The last row sends 1013 while the
         // failure folder is open, and 1020 has to remain.
         EXPECT_EQ(shell->Interface().GetFailureMessage(), 1020u);
       }},
      {"a second failure while the folder is open changes nothing", {IC_MISSION_FAILED, 0, 0, 1013},
       [&] { EXPECT_EQ(shell->Interface().GetFailureMessage(), 1020u); }},
  };
  // Ammunition 2 needs a known count before the first row, because only a rise from a known count
  // is announced as a pick-up: here 0 to 30.
  stats.SetAmmoCount(2, 0);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    Info(s.body.kind, s.body.item, s.body.subItem, s.body.value);
    s.check();
  }
  // Gear arrives under its own message id and not as a player-info kind, so it is delivered
  // outside the table. It is recorded even though the mission failure has already taken the shell
  // out of the world.
  Deliver(MID_GEAR_ACQUIRED, [](IKRMessage* m) { WriteByteBody(m, 1); });
  EXPECT_TRUE(stats.OwnsGear(1));
}

}  // namespace
}  // namespace drev::test
