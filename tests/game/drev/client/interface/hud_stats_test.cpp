// The player statistics (permissions, objectives, crosshair, air bar), the credits player
// and the key bindings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "drev/client/interface/credits.h"
#include "engine_services.h"
#include "game/drev/client/interface/interface_test_client.h"
#include "drev/client/interface/interface_mgr.h"
#include "drev/shared/mission_mgr.h"
#include "drev/client/interface/player_stats.h"
#include "support/assets/bute_builder.h"
#include "drev/shared/weapon_mgr.h"

namespace drev::test {
namespace {

// Statistics over a fake client with one small font. The log ring is shared between tests, so it
// is emptied first; otherwise the counts of log lines would include those of earlier tests.
class StatsTest : public ::testing::Test {
 protected:
  StatsTest() {
    LogRing::Instance().ResetForTest();
    client.fonts = {{"FONT_SMALL_0", 10, 6}};
    res.Init(&client);
  }
  ~StatsTest() override {
    // The statistics are shut down before the resources, the reverse of the order in which the
    // members are declared.
    stats.Term();
    res.Term();
  }
  InterfaceTestClient client;
  CInterfaceResMgr res;
  CPlayerStats stats;
};

// The id is the index into the variable's text, and only the character 1 allows it. In "0001x1" id
// 3 is allowed, id 4 meets an x and is refused, and id 5 is allowed again; ids past the end of the
// text are refused.
TEST_F(StatsTest, PermissionsReadOneCharacterAnId) {
  client.SetTextVar("CanUseWeapons", "101");
  client.SetTextVar("CanUseMods", "0001x1");
  stats.LoadPermissions();
  EXPECT_TRUE(stats.CanUseWeapon(0));
  EXPECT_FALSE(stats.CanUseWeapon(1));
  EXPECT_TRUE(stats.CanUseWeapon(2));
  for (int i = 3; i < 64; ++i) EXPECT_FALSE(stats.CanUseWeapon(i)) << i;
  EXPECT_TRUE(stats.CanUseMod(3));
  EXPECT_FALSE(stats.CanUseMod(4));
  EXPECT_TRUE(stats.CanUseMod(5));
  EXPECT_FALSE(stats.CanUseGear(0)) << "a missing variable allows nothing";
  client.SetTextVar("CanUseWeapons", "");
  // Loading again replaces the earlier permissions, so id 0, allowed a moment ago, is now refused.
  stats.LoadPermissions();
  EXPECT_FALSE(stats.CanUseWeapon(0));
}

// Action 0 adds, 1 removes from both lists and 2 completes. The steps run on the same object, so
// each expected pair of counts depends on the steps before it.
TEST_F(StatsTest, ObjectiveActionsKeepTwoListsAndPrint) {
  client.strings = {{7, "Find the key"}};
  struct Step {
    int32_t action;
    uint32_t id;
    uint32_t current, completed;
  } steps[] = {
      {2, 7, 1, 1},  // completing one never added adds it to both
      {0, 7, 1, 1},  // already there
      {1, 9, 1, 1},  // in neither list: nothing, the listing still prints
      {1, 7, 0, 0},
      {4, 7, 0, 0},  // unknown action
  };
  for (const Step& s : steps) {
    stats.UpdateObjective(s.action, s.id);
    EXPECT_EQ(stats.Objectives().count, s.current) << s.action << " " << s.id;
    EXPECT_EQ(stats.CompletedObjectives().count, s.completed);
  }
  // The first three steps each print the completed objective. The fourth prints an empty listing
  // and the unknown action prints none, which is why the line with 0 current is found once and not
  // twice.
  EXPECT_EQ(LogLinesWith("[objectives]  [x] Find the key"), 3);
  EXPECT_EQ(LogLinesWith("[objectives] 0 current:"), 1);
  // Ids 100 to 120 are 21 objectives for a list that holds 20. None of them has a string in the
  // client, so the listing prints the unresolved text instead.
  for (uint32_t id = 100; id < 121; ++id) stats.UpdateObjective(0, id);
  EXPECT_EQ(stats.Objectives().count, 20u) << "a 21st objective is not added";
  EXPECT_GE(LogLinesWith("(unresolved string id)"), 1);
}

// A bar runs from the gap to gap + bar = 10 away from the centre: the left one spans 100 - 10 = 90
// to 100 - 4 = 96. Ticks sit 7 out, at 92 to 93 and 107 to 108, and reach 2 to either side of the
// line. In styles 3 and 5 the lower bar starts at the centre itself, without the gap.
TEST_F(StatsTest, CrosshairStylesGiveTheirRectangles) {
  struct Case {
    int32_t style;
    std::vector<std::vector<int32_t>> rects;
  };
  // gap 4, bar 6, tick 7 around (100, 50): outer 10, half 2.
  const Case cases[] = {
      {0, {{90, 49, 96, 51}, {104, 49, 110, 51}, {99, 40, 101, 46}, {99, 54, 101, 60}}},
      {4, {{99, 49, 101, 51}}},
      {5, {{100, 49, 110, 51}, {99, 50, 101, 60}}},
      {3, {{90, 49, 96, 51}, {92, 48, 93, 52}, {104, 49, 110, 51}, {107, 48, 108, 52}, {99, 50, 101, 60}}},
  };
  for (const Case& c : cases) {
    KRRect rects[11];
    const int n = BuildCrosshairRects(c.style, 100, 50, 4, 6, 7, rects);
    std::vector<std::vector<int32_t>> got;
    // Only the first n rectangles are copied, because the function leaves the rest of the array
    // unset; a wrong count therefore fails the comparison as well.
    for (int i = 0; i < n; ++i) got.push_back({rects[i].left, rects[i].top, rects[i].right, rects[i].bottom});
    EXPECT_EQ(got, c.rects) << "style " << c.style;
  }
  KRRect rects[11];
  EXPECT_EQ(BuildCrosshairRects(1, 0, 0, 4, 6, 7, rects), 8);
  EXPECT_EQ(BuildCrosshairRects(2, 0, 0, 4, 6, 7, rects), 5);
}

// Reading is not free of side effects: a missing variable is created with its default, and a
// colour outside 0.1 to 1 is written back corrected.
TEST_F(StatsTest, CrosshairVariablesAreMadeAndColoursHeldInRange) {
  const CPlayerStats::CrosshairSettings first = stats.ReadCrosshairSettings();
  EXPECT_FLOAT_EQ(first.gapMin, 5);
  EXPECT_FLOAT_EQ(first.barMax, 8);
  EXPECT_EQ(client.textVars.count("CrosshairAlpha"), 1u) << "made with its default";
  client.vars["CrosshairColorR"] = 0.05f;
  client.vars["CrosshairColorG"] = 3;
  // NaN compares false with every number, so a plain range test could let it through; here it must
  // end at the lower bound.
  client.vars["CrosshairAlpha"] = std::nanf("");
  const CPlayerStats::CrosshairSettings s = stats.ReadCrosshairSettings();
  EXPECT_FLOAT_EQ(s.r, 0.1f);
  EXPECT_FLOAT_EQ(s.g, 1.0f);
  EXPECT_FLOAT_EQ(s.alpha, 0.1f);
  EXPECT_FLOAT_EQ(client.vars["CrosshairColorR"], 0.1f) << "rewritten";
  EXPECT_FLOAT_EQ(client.vars["CrosshairColorG"], 1.0f);

  // The static crosshair at spread 0.25 with the defaults: gap 5, bar 5.
  client.ClearRecords();
  stats.DrawStaticCrosshair(1, 320, 240);
  ASSERT_EQ(client.scaled.size(), 4u);
  // The left bar starts gap + bar = 5 + 5 = 10 left of the centre and ends at the gap, 5 left of
  // it.
  EXPECT_EQ(client.scaled[0].left, 320 - 10);
  EXPECT_EQ(client.scaled[0].right, 320 - 5);
}

TEST_F(StatsTest, TheAirBarShowsWhatIsLeft) {
  stats.SetAir(0.2f);
  stats.DrawAirBar(1, 640, 480);
  ASSERT_EQ(client.fills.size(), 2u);
  EXPECT_EQ(client.fills[0].rect.left, 499);
  EXPECT_EQ(client.fills[0].colour, 0x193232u);
  EXPECT_EQ(client.fills[1].rect.right - client.fills[1].rect.left, 20);
  EXPECT_EQ(client.fills[1].colour, 0xdc3030u);
  ASSERT_EQ(client.texts.size(), 1u);
  EXPECT_EQ(client.texts[0].text, "O2 20");
  EXPECT_EQ(client.texts[0].y, 480 - 10 - 38);
  client.ClearRecords();
  stats.SetAir(0.5f);
  stats.DrawAirBar(1, 640, 480);
  EXPECT_EQ(client.fills[1].colour, 0x40a8d0u);
  client.ClearRecords();
  stats.SetAir(1.0f);
  stats.DrawAirBar(1, 640, 480);
  EXPECT_TRUE(client.fills.empty());
}

// A page is closed by ## and the line break right after it belongs to neither page, so "Three" is
// not preceded by an empty line. A marker is recognised by its beginning, so >BIGGER is taken as
// one, while >TIME: without a number stays ordinary text.
TEST_F(StatsTest, CreditScriptsParseIntoPages) {
  const CreditTimings t;
  struct Case {
    const char* what;
    const char* script;
    std::vector<std::vector<std::string>> pages;
  };
  const Case cases[] = {
      {"two pages", "One\r\nTwo##\r\nThree##", {{"One", "Two"}, {"Three"}}},
      {"text after the last end is dropped", "A##B", {{"A"}}},
      {">END stops the script", "A##>END##B##", {{"A"}}},
      {"markers are no text", ">TIME:5\n>POS:UL\n>BIGGER\n>TIME:\nX##", {{">TIME:", "X"}}},
      {"no page end", "A\nB", {}},
  };
  for (const Case& c : cases) {
    client.namedTexts["CREDITS"] = c.script;
    CCredits credits;
    credits.Start(CCredits::kCredits, false);
    ASSERT_EQ(credits.PageCount(), static_cast<int32_t>(c.pages.size())) << c.what;
    // A script that yields no pages leaves the credits stopped right after Start.
    EXPECT_EQ(credits.IsRunning(), !c.pages.empty());
    for (size_t p = 0; p < c.pages.size(); ++p) {
      std::vector<std::string> lines(credits.Page(p).lines, credits.Page(p).lines + credits.Page(p).lineCount);
      EXPECT_EQ(lines, c.pages[p]) << c.what;
    }
    credits.Term();
  }
  CCreditPage page;
  page.Parse(">TIME:5\n>POS:UL\n>BIG\nx", t);
  EXPECT_FLOAT_EQ(page.pageTime, 5);
  EXPECT_EQ(page.corner, 1);
  EXPECT_EQ(page.x, 40);
  EXPECT_TRUE(page.big);
  std::string many;
  for (int i = 0; i < 25; ++i) many += "line" + std::to_string(i) + "\n";
  // The same page object is parsed again. Its corner was 1 from the previous script, so the 0
  // below also shows that Parse begins from the defaults.
  page.Parse((many + ">POS:UL\n").c_str(), t);
  EXPECT_EQ(page.lineCount, 20);
  EXPECT_EQ(page.corner, 0) << "a marker after the 20th line is ignored";
}

TEST_F(StatsTest, CreditPagesPassTheirPhasesAtAFixedStep) {
  client.namedTexts["CREDITS"] = ">TIME:2\nHello##Second##";
  CCredits credits;
  credits.Start(CCredits::kCredits, false);
  // Fade in 1, hold 2 (the page's time), fade out 1, delay 0.5: 4.5 s at 0.25 s a frame.
  std::vector<int32_t> phases;
  // The phases take 4, 8, 4 and 2 frames, 18 together, so 20 are enough to reach the second page.
  // Steps of 0.25 add up exactly in binary, which makes the count of 8 hold frames reliable.
  for (int frame = 0; frame < 20; ++frame) {
    credits.Update(0.25f);
    phases.push_back(credits.Page(0).phase);
    if (credits.CurrentPage() != 0) break;
  }
  EXPECT_EQ(phases.front(), CCreditPage::kFadeIn);
  EXPECT_EQ(std::count(phases.begin(), phases.end(), CCreditPage::kHold), 8);
  EXPECT_EQ(credits.CurrentPage(), 1);
  // The second page sets no time and runs on the default timings; the limit of 40 frames, 10
  // seconds, keeps a stuck player from looping forever. Once finished, the current page is back at
  // 0.
  for (int frame = 0; frame < 40 && !credits.IsFinished(); ++frame) credits.Update(0.25f);
  EXPECT_TRUE(credits.IsFinished());
  EXPECT_EQ(credits.CurrentPage(), 0);
}

// A finished mission's unlocks and a gear permission: what the player may choose later is
// written to the three variables and saved with the configuration file.
TEST_F(StatsTest, MissionEndAndGearPermissionsAreSaved) {
  // The number in a tag is the id used below and the position of its digit in the saved variables,
  // so reordering these entries changes every expected string.
  ButeBuilder w;
  w.Tag("Mod0").Str("Name", "Hush");
  w.Tag("Mod1").Str("Name", "Scope");
  w.Tag("Mod2").Str("Name", "Clip");
  w.Tag("Gear0").Str("Name", "Mask").Num("Exclusive", 1);
  w.Tag("Gear1").Str("Name", "Badge").Num("Exclusive", 0);
  w.Tag("Gear2").Str("Name", "Rope").Num("Exclusive", 1);
  w.Tag("Weapon0").Str("Name", "Rifle").Numbered("ModName", {"Hush"});
  w.Tag("Weapon1").Str("Name", "Pistol").Numbered("ModName", {"Clip"});
  w.Tag("Weapon2").Str("Name", "Camera").Num("Gadget", 1);
  w.Tag("Weapon3").Str("Name", "Knife").Numbered("ModName", {"Scope"});
  // The knife is left out of the order on purpose for the check below: this is what leaves it
  // without a weapon command.
  w.Tag("WeaponOrder").Str("Weapon0", "Rifle").Str("Weapon1", "Pistol").Str("Weapon2", "Camera");
  client.SetFile("Attributes\\Weapons.txt", w.Text());
  CWeaponMgr weapons;
  ASSERT_EQ(weapons.Init(&client, "Attributes\\Weapons.txt"), 1);
  ButeBuilder m;
  // The mission refers to its one-time items by the names from the weapon file, which is loaded
  // first and released last.
  m.Tag("Mission0").Str("Level0", "Worlds\\Quay").Str("OneTimeWeapons", "Pistol").Str("OneTimeGear", "Rope");
  client.SetFile("Attributes\\Missions.txt", m.Text());
  CMissionMgr missions;
  ASSERT_EQ(missions.Init(&client, "Attributes\\Missions.txt"), 1);

  // The knife was allowed before; the rifle, the pistol (this mission only) and the knife (no
  // weapon command) are owned, every mod too; mask, badge and rope were carried.
  client.SetTextVar("CanUseWeapons", "0001");
  for (int32_t id : {0, 1, 3}) stats.SetWeaponOwned(id, true);
  for (int32_t id : {0, 1, 2}) stats.SetModOwned(id, true);
  for (int32_t id : {0, 1, 2}) stats.SetGearOwned(id, true);
  // The new permissions are merged into the old ones: the last digit of "1001" is the knife's,
  // carried over from "0001". A weapon kept in this way still counts for its mods, so Scope, which
  // fits only the knife, is allowed, while Clip falls away with the pistol.
  stats.UnlockMissionItems(missions.GetMission(0));
  EXPECT_EQ(client.textVars["CanUseWeapons"], "1001") << "the rifle joins the knife; the pistol was one-time";
  EXPECT_EQ(client.textVars["CanUseMods"], "110") << "mods of kept weapons only";
  EXPECT_EQ(client.textVars["CanUseGear"], "100") << "exclusive gear that was not one-time";
  // All three variables are saved by a single write of the configuration file.
  ASSERT_EQ(client.configWrites.size(), 1u);
  EXPECT_EQ(client.configWrites.back(), "autoexec.cfg");

  // A single gear id outside a mission being played: carried, but allowed nothing further.
  client.SetTextVar("CanUseGear", "000");
  // The rope was already marked as owned above, so the mission's gear is cleared before the single
  // unlock is tried.
  stats.ClearMissionGear();
  stats.UnlockGear(2);
  EXPECT_TRUE(stats.OwnsGear(2));
  EXPECT_EQ(client.textVars["CanUseGear"], "000");
  // The count is still the one from the mission's end, so this unlock did not save anything.
  EXPECT_EQ(client.configWrites.size(), 1u);
  missions.Term();
  weapons.Term();
}

// The bindings are one shared instance, so they are reset at the start and again after the last
// use to keep keys from leaking into other tests.
TEST(KeyBindings, DefaultsSavedKeysAndNames) {
  InterfaceTestClient client;
  drev::compat::InputBindings& bindings = drev::compat::InputBindings::Instance();
  bindings.ResetForTest();
  ApplyDefaultKeyBindings();
  EXPECT_EQ(bindings.GetKeyForCommand(8), 1) << "fire on the left mouse button";
  EXPECT_EQ(bindings.GetKeyForCommand(0), 26);
  EXPECT_EQ(bindings.GetKeyForCommand(77), 28);
  bindings.BindCommand(0, 82);
  SaveAllKeyBindings();
  // Each command has its own variable, named by the command's number, holding the key code as
  // decimal text.
  EXPECT_EQ(client.textVars["KeyBind_0"], "82");
  EXPECT_EQ(client.configWrites.back(), "autoexec.cfg");
  client.SetTextVar("KeyBind_8", "0");
  bindings.ResetForTest();
  ApplyDefaultKeyBindings();
  // Loading must follow the defaults, since it overwrites them. The reset before makes sure that
  // key 82 can only have come from the saved variable.
  LoadKeyBindings();
  EXPECT_EQ(bindings.GetKeyForCommand(0), 82) << "the saved key over the default";
  EXPECT_EQ(bindings.GetKeyForCommand(8), 0) << "a saved 0 leaves the command unbound";
  bindings.ResetForTest();

  EXPECT_EQ(GetBindingKeyName(0), "[ unassigned ]");
  EXPECT_EQ(GetBindingKeyName(3), "Middle Mouse");
  // Mouse buttons and keyboard keys share one range of codes: 3 is still a button, while 4 is
  // already a letter. A code far outside the range gets a question mark rather than an empty name.
  EXPECT_EQ(GetBindingKeyName(4), "A");
  EXPECT_EQ(GetBindingKeyName(100000), "?");
  EXPECT_FALSE(PathExists(nullptr));
  // A directory counts as an existing path too, not only a file.
  EXPECT_TRUE(PathExists("."));
  EXPECT_FALSE(PathExists("Save\\NoSuchFile.sav"));
}

}  // namespace
}  // namespace drev::test
