// The armoury, played: the thrown and shot weapons of the demo's second mission in the running
// program (with VORLEN_CINE_TRACE: the projectiles' and grenades' traces).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "levels/level_run.h"
#include "support/demo/demo_levels.h"
#include "support/temp_dir.h"

namespace drev::test {
namespace {

// The log lines of one throw or shot, in the order they come.
struct Throw {
  const char* weapon;
  std::vector<std::string> lines;
};

TEST(ArmouryLevelTest, EachWeaponThrowsOrFiresItsProjectile) {
  TempDir dir;
  const ChildResult r = PlayLevel(dir.path().string(), "throws", kDemoArmouryWorldName,
                                  LevelScript("armoury_throws.script"), {{"VORLEN_CINE_TRACE", "1"}});
  size_t at = FindInOrder(r.out, {"[autostart] DemoArmoury", "[gstate] 2 -> 1", "[input-script] mark in play"});
  ASSERT_NE(at, std::string::npos);
  const Throw throws[] = {
      // Bounces to rest, goes off when its time is up.
      {kDemoArmouryTimedWeapon,
       {"[projectile] CLipstickTimed sets out", "[grenade] at rest at (", "[projectile] CLipstickTimed goes off"}},
      // Goes off where it first lands.
      {kDemoArmouryImpactWeapon,
       {"[projectile] CLipstickImpact sets out", "[grenade] detonates at (", " after 0 bounces\n",
        "[projectile] CLipstickImpact goes off"}},
      // Comes to rest at the player's feet, arms, and goes off with the player beside it.
      {kDemoArmouryProxWeapon,
       {"[projectile] CLipstickProx sets out", "[grenade] at rest at (", "[projectile] CLipstickProx goes off",
        "[damage] 'Player' "}},
      // Comes to rest as a coin the player picks up on the way down the hall.
      {kDemoArmouryCoinWeapon,
       {"[projectile] CCoin sets out", "[grenade] at rest at (", "[input-script] mark spear stuck", "[pickup] '",
        "Powerups\\Snd\\pu_weapon.wav"}},
      // In hand, its model's sound key plays its select sound; it sticks in the far wall as a
      // shaft the player picks up there, after the coin.
      {kDemoArmourySpearWeapon,
       {"'Snd/DemoHarpoonSelect.wav'", "[projectile] CSpear sets out", "[projectile] CSpear goes off at (",
        "[pickup] '", "[pickup] '", "Powerups\\Snd\\pu_ammo.wav"}},
  };
  for (const Throw& t : throws) {
    SCOPED_TRACE(t.weapon);
    const size_t chosen =
        FindInOrder(r.out, {std::string("client ChangeWeapon: cmd "), std::string(" (") + t.weapon + ")"}, at);
    ASSERT_NE(chosen, std::string::npos);
    // The next throw's lines start after this one's first line (the pickups come at the end).
    const size_t first = FindInOrder(r.out, {t.lines.front()}, chosen);
    ASSERT_NE(FindInOrder(r.out, t.lines, chosen), std::string::npos);
    at = first;
  }
  float spear[3] = {};
  ASSERT_TRUE(NumbersAfter(r.out, "[projectile] CSpear goes off at (", 0, 3, spear));
  EXPECT_GT(spear[2], 1000.0f) << "the spear flies the hall's length into the far wall";
}

TEST(ArmouryLevelTest, GasLingersAndShotsPassTheirSurfaces) {
  TempDir dir;
  const ChildResult r =
      PlayLevel(dir.path().string(), "surfaces", kDemoArmouryWorldName, LevelScript("armoury_surfaces.script"),
                {{"VORLEN_CINE_TRACE", "1"}, {"VORLEN_MSG_TRACE", "1"}, {"VORLEN_GAME_CONVARS", "HitDebug=1"}});
  // The gas grenade goes off at the player's feet; its cloud poisons the player, and the
  // poison goes on hurting after the cloud is gone (the health the client hears of keeps
  // falling after the cloud's last hit).
  const size_t gas = FindInOrder(r.out, {"[gstate] 2 -> 1", std::string(" (") + kDemoArmouryGasWeapon + ")",
                                         "[projectile] CLipstickImpact goes off", "[damage] 'Player' type 9 "});
  ASSERT_NE(gas, std::string::npos);
  const std::vector<size_t> hits = PlacesOf(r.out, "[damage] 'Player' type 9 ", gas);
  float last_hit = 0;
  ASSERT_TRUE(NumbersAfter(r.out, "hit points ", hits.empty() ? gas : hits.back(), 1, &last_hit));
  const std::vector<size_t> healths =
      PlacesOf(r.out, "[msg] 103 decoded: kind 2 a=0 b=0 value=", hits.empty() ? gas : hits.back());
  ASSERT_FALSE(healths.empty()) << r.out.substr(gas, 8000);
  float health = 0;
  ASSERT_TRUE(NumbersAfter(r.out, "value=", healths.back(), 1, &health));
  EXPECT_LT(health, last_hit - 2) << "the poison lasts past its cloud:\n" << r.out.substr(hits.empty() ? gas : hits.back(), 6000);

  // The pistol's shots: through the mesh with what is left of their range to the wall beyond,
  // and past the invisible pane the same way.
  struct Pane {
    const char* mark;  // the script's mark once the shot is done
    std::vector<std::string> lines;
  };
  const Pane panes[] = {
      {"through the mesh",
       {std::string("Vector hit: TranslucentWorldModel '") + kDemoArmouryMeshName + "' surf=60 ",
        "...shoot-through surface (maxThickness=16)", "Vector hit: WORLD '' surf=7 "}},
      {"past the invisible pane",
       {std::string("Vector hit: TranslucentWorldModel '") + kDemoArmouryInvisibleName + "' surf=202 ",
        "...invisible surface: passing through", "Vector hit: WORLD '' surf=7 "}},
  };
  size_t at = FindInOrder(r.out, {"[input-script] mark pistol"}, gas);
  for (const Pane& p : panes) {
    SCOPED_TRACE(p.mark);
    const size_t done = FindInOrder(r.out, {std::string("[input-script] mark ") + p.mark}, at);
    ASSERT_NE(done, std::string::npos);
    const size_t seen = FindInOrder(r.out, p.lines, at);
    EXPECT_LT(seen, done) << "the shot before the mark";
    at = done;
  }
}

TEST(ArmouryLevelTest, ThePlayerSwimsInTheTank) {
  TempDir dir;
  const ChildResult r = PlayLevel(dir.path().string(), "swim", kDemoArmouryWorldName,
                                  LevelScript("armoury_swim.script"), {{"VORLEN_MSG_TRACE", "1"}});
  // Full air until the head goes under in the tank, then less (the server's air of message 103).
  const size_t play = FindInOrder(r.out, {"[gstate] 2 -> 1", "[input-script] mark in play"});
  ASSERT_NE(play, std::string::npos);
  const size_t under =
      FindInOrder(r.out, {"[msg] 103 decoded: kind 6 a=0 b=0 value=0.9", "[input-script] mark under water"}, play);
  ASSERT_NE(under, std::string::npos);
  EXPECT_EQ(r.out.rfind("[msg] 103 decoded: kind 6 a=0 b=0 value=0.", play), std::string::npos)
      << "out of breath before play";
}

// The yard's rides: each run mounts a motorcycle and meets walls at the speeds of the
// vehicle impact's three classes, each with its effect record and its sound.
TEST(ArmouryLevelTest, MotorcycleImpactsAtEachSpeed) {
  struct Ride {
    const char* run;
    const char* script;
    const char* bike;
    std::vector<std::string> impacts;  // effect record, then sound, per impact in order
  };
  const Ride rides[] = {
      {"ahead",
       "armoury_ride_ahead.script",
       kDemoYardBikeAhead,
       {"[impactfx] 'VehicleMedium' ", "Snd\\Vehicle\\Motorcycle\\medimpact.wav", "[input-script] mark hit the block",
        "[impactfx] 'VehicleSlow' ", "Snd\\Vehicle\\Motorcycle\\slowimpact.wav",
        "[input-script] mark backed into the wall"}},
      {"aside",
       "armoury_ride_aside.script",
       kDemoYardBikeAside,
       {"[impactfx] 'VehicleFast' ", "Snd\\Vehicle\\Motorcycle\\fastimpact.wav",
        "[input-script] mark hit the far wall"}},
  };
  TempDir dir;
  for (const Ride& ride : rides) {
    SCOPED_TRACE(ride.run);
    const ChildResult r = PlayLevel(dir.path().string(), ride.run, kDemoYardWorldName, LevelScript(ride.script),
                                    {{"VORLEN_CINE_TRACE", "1"}});
    const size_t on = FindInOrder(
        r.out, {"[autostart] DemoArmouryYard", "[gstate] 2 -> 1",
                std::string("[activate] ACTIVATE -> '") + ride.bike + "'", "[F179] physics model -> 1 (vehicle=1)"});
    ASSERT_NE(on, std::string::npos);
    FindInOrder(r.out, ride.impacts, on);
  }
}

TEST(ArmouryLevelTest, TheMineDetectorShowsTheMineThePlayerSetsOff) {
  TempDir dir;
  const ChildResult r = PlayLevel(dir.path().string(), "mine", kDemoYardWorldName, LevelScript("armoury_mine.script"),
                                  {{"VORLEN_CINE_TRACE", "1"}});
  // The detector in hand puts the sunglasses' view in its mode, which makes the mine's marker
  // where the mine lies; the mine goes off under the player walking onto it.
  const size_t shown = FindInOrder(
      r.out, {"[gstate] 2 -> 1", std::string(" (") + kDemoYardDetectorWeapon + ")", "[F1276] sunglass mode -1 -> 1 ",
              "[F1290] marker up: pos=(300,0,200) ", "[input-script] mark mine shown"});
  ASSERT_NE(shown, std::string::npos);
  FindInOrder(r.out,
              {std::string("[damage] 'Player' type 7 amount "), std::string(" from '") + kDemoYardMineName + "'"},
              shown);
  EXPECT_EQ(r.out.find("[F1290] marker up", 0), r.out.rfind("[F1290] marker up")) << "one marker for the one mine";
}

// A player killed by a lasting damage leaves a body of its kind: corrosive (damage type 3)
// gives the acid body (12), poison (9) the poison body (11).
TEST(ArmouryLevelTest, ADeathByALastingDamageLeavesItsBody) {
  struct Death {
    const char* run;
    const char* script;
    int damageType, bodyState;
  };
  const Death deaths[] = {{"acid", "armoury_death_acid.script", 3, 12},
                          {"poison", "armoury_death_poison.script", 9, 11}};
  TempDir dir;
  for (const Death& d : deaths) {
    SCOPED_TRACE(d.run);
    const ChildResult r =
        PlayLevel(dir.path().string(), d.run, kDemoYardWorldName, LevelScript(d.script), {{"VORLEN_CINE_TRACE", "1"}});
    const size_t hit = FindInOrder(r.out, {"[gstate] 2 -> 1", "[projectile] CLipstickImpact goes off",
                                           "[damage] 'Player' type " + std::to_string(d.damageType) + " "});
    ASSERT_NE(hit, std::string::npos);
    const size_t body = r.out.find("[body] 'Player_body' at (", hit);
    ASSERT_NE(body, std::string::npos) << r.out.substr(hit, 8000);
    const std::string line = r.out.substr(body, r.out.find('\n', body) - body);
    EXPECT_NE(line.find(") state " + std::to_string(d.bodyState)), std::string::npos) << line;
  }
}

// The clerk's positions: a prop record in its left hand, an object record in its right, each
// made and attached as the level loads (an unknown or ill-typed record is said on the console).
TEST(ArmouryLevelTest, TheClerkHoldsAPropAndAnObject) {
  TempDir dir;
  const ChildResult r = PlayLevel(dir.path().string(), "clerk", kDemoYardWorldName, LevelScript("armoury_clerk.script"),
                                  {{"VORLEN_CINE_TRACE", "1"}});
  for (const std::string& line :
       {std::string("[att-create] pos=LeftHand name='GuideBadge' "),
        std::string("[att-create] pos=RightHand name='") + kDemoYardLampAttachment + "' weaponID=255 "}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  }
  FindInOrder(r.out, {"[gstate] 2 -> 1", "[input-script] mark looking"});
  for (const char* refusal : {"Unmatched attable name", "Illegal attachment type"})
    EXPECT_EQ(r.out.find(refusal), std::string::npos) << r.out.substr(r.out.find(refusal), 300);
}

}  // namespace
}  // namespace drev::test
