// WorldProperties (published console variables, time-of-day points, trigger words, team
// messages, the singleton and saves), the sky objects and KeyframerLight.
#include "drev/server/objects/world_properties.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game/drev/server/objects/level_fixture.h"

namespace {

using drev::test::LevelFixture;
using drev::test::LevelWorldWriter;

// Loads small levels built in memory and checks what the level's settings object, the sky objects
// and the light markers leave behind in the engine and the shell. A test adds objects to a
// LevelWorldWriter, loads it, finds the live object by name, then drives it with trigger texts
// through Send or by ending a tick. Results are read back as console variables, sent messages, log
// lines, shell lists or saved bytes. The engine and shell belong to the fixture and keep their
// state through a whole test, so rows of a table can build on each other and message or line
// counts keep growing.
class WorldPropertiesTest : public ::testing::Test, public LevelFixture {
 protected:
  // The callback sets the properties before the level is loaded, as the object reads them during
  // the load. A failed load gives null, so callers must assert the result before using it.
  WorldProperties* LoadProperties(const std::function<void(drev::test::LevelObjectSpec&)>& fill) {
    LevelWorldWriter world;
    fill(world.Add("WorldProperties", "WorldProperties0"));
    if (!Load(world)) return nullptr;
    return Find<WorldProperties>("WorldProperties0");
  }
};

// Sets only some of the properties; the other expected values come from the class defaults.
TEST_F(WorldPropertiesTest, PublishesItsSettingsAsServerVariables) {
  auto* wp = LoadProperties([](drev::test::LevelObjectSpec& o) {
    // The path is split at its last separator: "Music\\Level" becomes MusicDirectory and
    // "Score.txt" becomes MusicControlFile.
    o.Text("MusicControlFile", "Music\\Level\\Score.txt")
        .Vector("Wind", {1, 2, 3})
        .Color("FogColor", {10, 20, 30})
        .Real("FogFarZ", 900)
        .Bool("PanSky", true)
        .Text("PanSkyTexture", "Tex\\Clouds.dtx")
        .Real("WorldTimeSpeed", 120)
        .Long("MPMissionName", 7)
        .Long("MPMissionBriefing", 8)
        .Real("StartTime", 9.5f)
        .Bool("VFog", true)
        .Real("VFogDensity", 250);
  });
  ASSERT_NE(wp, nullptr);
  EXPECT_EQ(WorldProperties::Instance(), wp);
  struct Case {
    const char* var;
    const char* value;
  };
  // Variables are compared as text, so the number format counts as well: FogFarZ carries six
  // decimals, while WorldTime is "9.5" and SC_VFogDensity is "250".
  const Case cases[] = {
      {"MusicDirectory", "Music\\Level"},   {"MusicControlFile", "Score.txt"},
      {"WindX", "1.000000"},                {"WindZ", "3.000000"},
      {"FogR", "10.000000"},                {"FogB", "30.000000"},
      {"FogFarZ", "900.000000"},            {"FogNearZ", "1.000000"},  // the class default
      {"FogEnable", "1"},                   {"PanSky", "1"},
      {"PanSkyTexture", "Tex\\Clouds.dtx"}, {"EnvironmentMap", "Tex\\Chrome.dtx"},
      {"PanSkyScaleX", "10.000000"},        {"FarZ", "100000.000000"},
      {"WorldTimeSpeed", "-1.0"},  // StartActive false wins over the level's speed
      {"WorldTime", "9.5"},                 {"SC_VFog", "1"},
      {"SC_VFogDensity", "250"},            {"SC_VFogMaxY", "1300"},
      {"LMAnimStatic", "0"},                {"GlobalSoundFilter", "UnFiltered"},
  };
  for (const Case& c : cases) EXPECT_EQ(Var(c.var), c.value) << c.var;
  // The object keeps the level's 120 although the published speed is -1.0. ON below depends on
  // this kept value.
  EXPECT_EQ(wp->WorldTimeSpeed(), 120.0f);
  EXPECT_EQ(wp->MissionName(), 7u);
  EXPECT_EQ(wp->MissionBriefing(), 8u);
  // ON brings the level's own speed back, with two decimals.
  Send(wp, "ON");
  EXPECT_EQ(Var("WorldTimeSpeed"), "120.00");
}

// A bare file name has no folder part to publish, so both variables must keep their old values.
TEST_F(WorldPropertiesTest, AMusicFileWithoutAFolderChangesNeither) {
  SetFile("Attributes/Music.txt", "");
  // Set before the load, so that an untouched variable can be told apart from one the object has
  // written.
  engine.SetConsoleVar("MusicDirectory", "Before");
  engine.SetConsoleVar("MusicControlFile", "Before.txt");
  ASSERT_NE(LoadProperties([](drev::test::LevelObjectSpec& o) { o.Text("MusicControlFile", "Score.txt"); }), nullptr);
  EXPECT_EQ(Var("MusicDirectory"), "Before");
  EXPECT_EQ(Var("MusicControlFile"), "Before.txt");
}

TEST_F(WorldPropertiesTest, FillsTheTwelveTimeOfDayPoints) {
  ASSERT_NE(LoadProperties([](drev::test::LevelObjectSpec& o) {
              o.Real("RampTime1", 7).Color("RampColor1", {255, 0, 51}).Text("Target1", "Sun").Text("Message1", "RISE");
              o.Real("RampTime11", 23).Text("Target11", "");
            }),
            nullptr);
  // Points 1 and 11 come from the level. Points 0, 2, 3 and 4 hold the defaults 0, 12, 21 and 24,
  // and points 5 to 10 hold -1.
  const float defaults[12] = {0, 7, 12, 21, 24, -1, -1, -1, -1, -1, -1, 23};
  for (int n = 0; n < 12; ++n) EXPECT_EQ(shell->GetTimeOfDayRamp(n)->RampTime, defaults[n]) << n;
  const TimeOfDayRamp* one = shell->GetTimeOfDayRamp(1);
  // Colours are given from 0 to 255 and stored from 0 to 1, so 51 becomes 51 / 255 = 0.2.
  EXPECT_EQ(one->RampColor, (KRVector{1, 0, 0.2f}));
  EXPECT_STREQ(engine.GetStringData(one->target), "Sun");
  EXPECT_STREQ(engine.GetStringData(one->message), "RISE");
  // An empty target is still a text; an absent one is none.
  EXPECT_NE(shell->GetTimeOfDayRamp(11)->target, nullptr);
  EXPECT_EQ(shell->GetTimeOfDayRamp(3)->target, nullptr);
}

// All texts go to one object in table order, and several rows expect what an earlier row left
// behind. ON publishes 30.00 because of the "worldtimespeed 30" before it, and FogR is still 1 in
// the later rows because of "FogColor 1 2 3". Moving a row changes the expected values.
TEST_F(WorldPropertiesTest, TriggerWords) {
  auto* wp = LoadProperties([](drev::test::LevelObjectSpec& o) { o.Bool("StartActive", true); });
  ASSERT_NE(wp, nullptr);
  struct Case {
    const char* text;
    const char* var;
    const char* value;
    int fogMessages;  // game message 218 sent by this text
  };
  // Words match in either case. A value from a text is published as it was written ("30"), while
  // ON formats the stored number with two decimals ("30.00").
  const Case cases[] = {
      {"OFF", "WorldTimeSpeed", "-1.0", 0},
      {"worldtimespeed 30", "WorldTimeSpeed", "30", 0},
      {"ON", "WorldTimeSpeed", "30.00", 0},
      {"WorldTime 6.5", "WorldTime", "6.5", 0},
      {"FogColor 1 2 3", "FogG", "2", 1},
      {"FogColor 7 8", "FogR", "1", 0},  // three values needed: nothing changes, no message
      {"FogNearZ 5; FogFarZ 900", "FogFarZ", "900", 1},  // one message for the whole text
      {"skyfogenable 1", "SkyFogEnable", "1", 1},
      {"FogEnable", "FogEnable", "1", 0},
      {"objective Add 5", "FogR", "1", 0},  // single player: no objectives at all
      {"transmission 1 2 3", "FogR", "1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Sent messages pile up over the rows, so only the growth since this point belongs to the
    // current text.
    const size_t before = Sent(MID_FOG_CHANGED).size();
    Send(wp, c.text);
    EXPECT_EQ(Var(c.var), c.value);
    EXPECT_EQ(static_cast<int>(Sent(MID_FOG_CHANGED).size() - before), c.fogMessages);
  }
  // Checked once after all rows: neither the objective nor the transmission text may have sent
  // anything in single player.
  EXPECT_TRUE(Sent(MID_PLAYER_INFO).empty());
  EXPECT_TRUE(Sent(MID_TRANSMISSION).empty());
  EXPECT_EQ(shell->GetObjectives(0)->count, 0u);
}

class TeamWorldPropertiesTest : public ::testing::Test, public LevelFixture {
 protected:
  // The arguments replace the base's defaults and give a server on which the objective and
  // transmission words take effect; the fixture above ignores them.
  TeamWorldPropertiesTest() : LevelFixture(true, 1) {}
};

// Each text is checked twice: by team 1's two lists in the shell and by the body of the message
// sent to the clients.
TEST_F(TeamWorldPropertiesTest, ObjectivesTransmissionsAndVictoryInTeamMode) {
  LevelWorldWriter world;
  world.Add("WorldProperties", "wp");
  ASSERT_TRUE(Load(world));
  auto* wp = Find<WorldProperties>("wp");
  ASSERT_NE(wp, nullptr);
  struct Case {
    const char* text;
    // These are team 1's lists whichever team the text names. The last row adds to team 0, so both
    // stay empty here.
    std::vector<uint32_t> open, completed;  // team 1's lists afterwards
    PlayerInfoBody sent;
  };
  // The rows run in order on the same lists. Completing 9 puts it in both lists although it was
  // never added, and removing it clears it from both. Removing 77, which is in neither list, still
  // sends its message. RemoveAll sends zeros instead of the 3 and 1 in its text.
  const Case cases[] = {
      {"objective Add 5 1", {5}, {}, {IC_OBJECTIVE, OBJECTIVE_ADD, 1, 5}},
      {"objective add 5 1", {5}, {}, {IC_OBJECTIVE, OBJECTIVE_ADD, 1, 5}},  // no second entry
      {"objective Completed 9 1", {5, 9}, {9}, {IC_OBJECTIVE, OBJECTIVE_COMPLETE, 1, 9}},
      {"objective Remove 9 1", {5}, {}, {IC_OBJECTIVE, OBJECTIVE_REMOVE, 1, 9}},
      {"objective Remove 77 1", {5}, {}, {IC_OBJECTIVE, OBJECTIVE_REMOVE, 1, 77}},
      {"objective RemoveAll 3 1", {}, {}, {IC_OBJECTIVE, OBJECTIVE_CLEAR, 0, 0}},
      {"objective Add", {}, {}, {IC_OBJECTIVE, OBJECTIVE_ADD, 0, 0}},  // missing numbers are 0 (team 0)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Send(wp, c.text);
    const ObjectiveList* open = shell->GetObjectives(1);
    const ObjectiveList* done = shell->GetCompletedObjectives(1);
    // Only the first count entries are in use, so just those are copied for the comparison.
    EXPECT_EQ(std::vector<uint32_t>(open->ids, open->ids + open->count), c.open);
    EXPECT_EQ(std::vector<uint32_t>(done->ids, done->ids + done->count), c.completed);
    const drev::test::SentMessage* m = engine.Last(MID_PLAYER_INFO);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->flags, 129u);
    GameBodyView r(m->bytes.data(), m->bytes.size());
    // Initialisers in braces are evaluated from left to right, so the three bytes and the float
    // are read in the order they lie in the body.
    PlayerInfoBody got{r.U8(), r.U8(), r.U8(), r.Float()};
    EXPECT_EQ(got, c.sent);
  }
  // Taken first, because Last would still return the message of an earlier row if nothing new is
  // sent.
  const size_t infos = Sent(MID_PLAYER_INFO).size();
  Send(wp, "objective Finish 1 1");  // an unknown action does nothing
  EXPECT_EQ(Sent(MID_PLAYER_INFO).size(), infos);

  Send(wp, "transmission 70000 3");
  const drev::test::SentMessage* t = engine.Last(MID_TRANSMISSION);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->flags, 129u);
  // 70000 is 0x11170, written low byte first as 70 11 01 00. The 3 follows as one byte, then four
  // zero bytes.
  const std::vector<uint8_t> expected = {0x70, 0x11, 0x01, 0x00, 0x03, 0, 0, 0, 0};
  EXPECT_EQ(t->bytes, expected);

  Send(wp, "victory 2 4");
  // The numbers are stored in the order of the text, the first one at index 0.
  EXPECT_EQ(wp->TeamVictory()[0], 2);
  EXPECT_EQ(wp->TeamVictory()[1], 4);
  EXPECT_EQ(ConsoleLines("team victory set to 2,4"), 1);
}

// The two ids are set in the level and must arrive in the message that binding a player to a
// client sends.
TEST_F(TeamWorldPropertiesTest, MessageOneFourteenCarriesTheMissionIds) {
  LevelWorldWriter world;
  world.Add("WorldProperties", "wp").Long("MPMissionName", 3100).Long("MPMissionBriefing", 3101);
  ASSERT_TRUE(Load(world));
  IServerPlayer* player = AsPlayer(Make(CPlayerObj_ClassRecord, nullptr));
  ASSERT_NE(player, nullptr);
  // Set before the bind, since the bind is the step whose message is examined.
  player->handshakeComplete = true;
  shell->BindPlayerToClient(player, client);
  const drev::test::SentMessage* m = engine.Last(MID_LEVEL_PROPERTIES);
  ASSERT_NE(m, nullptr);
  // The reader is released by hand after its last use; ReadLevelProperties only reads from it.
  auto* reader = drev::compat::MessageBuffer::CreateReader(m->bytes.data(), m->bytes.size());
  EXPECT_EQ(ReadLevelProperties(reader), (LevelPropertiesBody{3100, 3101}));
  reader->Release();
}

// Whichever of two instances goes takes the level's settings with it; the one left is the
// level's, so the level still saves until it goes too.
TEST_F(WorldPropertiesTest, TwoInstancesEitherRemovedFirst) {
  // Both rounds share one engine, so console lines add up: the duplicate error is found once in
  // the first round and twice in the second. A round must therefore end with no instance left.
  for (const bool firstGoesFirst : {true, false}) {
    SCOPED_TRACE(firstGoesFirst ? "the first removed first" : "the second removed first");
    LevelWorldWriter world;
    world.Add("WorldProperties", "first").Real("FogFarZ", 100);
    world.Add("WorldProperties", "second").Real("FogFarZ", 200);
    ASSERT_TRUE(Load(world));
    EXPECT_EQ(ConsoleLines("WorldProperties ERROR!  More than one WorldProperties object detected!"),
              firstGoesFirst ? 1 : 2);
    auto* first = Find<WorldProperties>("first");
    auto* second = Find<WorldProperties>("second");
    // The object loaded later becomes the instance, and its 200 replaces the first one's 100.
    ASSERT_EQ(WorldProperties::Instance(), second);
    EXPECT_EQ(Var("FogFarZ"), "200.000000");
    EXPECT_EQ(Var("MusicDirectory"), "Music\\DREVOrch");  // the class's score

    // The removal is only checked after the tick has ended.
    engine.RemoveObject((firstGoesFirst ? first : second)->GetHandle());
    EndTick();
    // The variables are emptied whichever object goes. The remaining one does not publish its
    // values again, so its own fog distance is gone too.
    EXPECT_EQ(Var("FogFarZ"), "");
    EXPECT_EQ(Var("FogEnable"), "");
    EXPECT_EQ(Var("MusicDirectory"), "");
    WorldProperties* left = firstGoesFirst ? second : first;
    EXPECT_EQ(WorldProperties::Instance(), left);
    EXPECT_TRUE(shell->SaveGameObjects("Save\\two.sav"));
    engine.RemoveObject(left->GetHandle());
    EndTick();
    EXPECT_EQ(WorldProperties::Instance(), nullptr);
    EXPECT_FALSE(shell->SaveGameObjects("Save\\none.sav"));
    // At least one, since the second round also finds the first round's line.
    EXPECT_GE(ConsoleLines("Save Game Error: No WorldProperties object!  Can not save game!"), 1);
  }
}

// The settings object's save record also holds state that lives in the shell: the time-of-day
// points and the waiting commands.
TEST_F(WorldPropertiesTest, ItsRecordCarriesTheShellState) {
  LevelWorldWriter world;
  world.Add("WorldProperties", "wp").Real("WorldTimeSpeed", 45).Real("RampTime6", 3);
  world.Add("Recorder", "lamp");
  ASSERT_TRUE(Load(world));
  // Leaves one command waiting for 30 seconds, so it is still pending when the game is saved.
  shell->Commands().ProcessCmd("DELAY 30 (MSG lamp ON)");
  auto* wp = Find<WorldProperties>("wp");
  const std::vector<uint8_t> before = SaveBlob(wp);
  ASSERT_TRUE(SaveAndRestore());
  // The object is looked up again by name after the restore; the earlier pointer is not used any
  // more.
  auto* restored = Find<WorldProperties>("wp");
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(WorldProperties::Instance(), restored);
  EXPECT_EQ(restored->WorldTimeSpeed(), 45.0f);
  EXPECT_EQ(shell->GetTimeOfDayRamp(6)->RampTime, 3.0f);
  EXPECT_EQ(shell->Commands().PendingCount(), 1);
  // Saving the restored object must give the same bytes, which also covers fields without a check
  // of their own.
  EXPECT_EQ(SaveBlob(restored), before);
}

// Removing 4 from {4, 7, 9} moves the others down to {7, 9} and clears the freed third entry to 0.
// An id that is not in the list, or a null list, gives false.
TEST_F(WorldPropertiesTest, ObjectiveListRemoveShiftsAndClears) {
  ObjectiveList list;
  for (uint32_t id : {4u, 7u, 9u}) list.ids[list.count++] = id;
  EXPECT_FALSE(ObjectiveListRemove(&list, 8));
  EXPECT_TRUE(ObjectiveListRemove(&list, 4));
  EXPECT_EQ(list.count, 2u);
  EXPECT_EQ(list.ids[0], 7u);
  EXPECT_EQ(list.ids[1], 9u);
  EXPECT_EQ(list.ids[2], 0u);
  EXPECT_FALSE(ObjectiveListRemove(nullptr, 7));
}

TEST_F(WorldPropertiesTest, SkyObjectsSetTheBoxAndJoinTheSkyUpToThirty) {
  LevelWorldWriter world;
  // The corners average to (100, 200, 300), the position given to the sky object below.
  world.AddWorldModel("SkyDome", {90, 190, 290}, {110, 210, 310});  // placed where its centre is
  world.Add("DemoSkyWorldModel", "SkyDome", {100, 200, 300})
      .Vector("SkyDims", {50, 60, 70})
      .Real("InnerPercentX", 0.5f)
      .Long("Index", 2);
  world.Add("Recorder", "Moon");
  world.Add("SkyPointer", "pointer").Text("SkyObjectName", "Moon").Long("Index", 1);
  world.Add("SkyPointer", "nothing").Text("SkyObjectName", "NoSuchObject");
  // With the dome and the moon these make 32 candidates for 30 places.
  for (int i = 0; i < 30; ++i) {
    world.Add("Recorder", "star" + std::to_string(i));
    world.Add("SkyPointer", "many" + std::to_string(i)).Text("SkyObjectName", "star" + std::to_string(i));
  }
  ASSERT_TRUE(Load(world));
  auto* dome = Find<DemoSkyWorldModel>("SkyDome");
  ASSERT_NE(dome, nullptr);
  EXPECT_EQ(Record(dome)->type, OT_WORLDMODEL);
  EXPECT_EQ(Record(dome)->fileName, "SkyDome");
  SkyDef sky;
  ASSERT_EQ(engine.GetSkyDef(&sky), KR_OK);
  // The box is the position minus and plus SkyDims: 100 - 50 = 50, 200 - 60 = 140, 300 - 70 = 230.
  EXPECT_EQ(sky.boxMin, (KRVector{50, 140, 230}));
  EXPECT_EQ(sky.boxMax, (KRVector{150, 260, 370}));
  // The inner view takes a share of each dimension. X is set to 0.5, giving 100 - 25 = 75; Y and Z
  // use the default 0.1, giving 200 - 6 = 194 and 300 - 7 = 293.
  EXPECT_EQ(sky.viewMin, (KRVector{75, 194, 293}));
  EXPECT_TRUE(Record(dome)->flags & 0x10000000u);
  EXPECT_TRUE(Record(dome)->flags2 & 0x40u);

  // The pointers are checked after a full tick, by when they have looked up their targets and
  // removed themselves, even the one whose name matches nothing.
  TickAt(1);
  EndTick();
  auto* moon = Find("Moon");
  EXPECT_TRUE(Record(moon)->flags & 0x10000000u);
  EXPECT_EQ(Count("pointer") + Count("nothing") + Count("many0"), 0u);  // each removed itself
  // The dome and the moon joined the sky; the list refuses what goes past 30 entries.
  EXPECT_EQ(LogLines("EngineServer::AddObjectToSky 'SkyDome' index=2 (1 sky objects)"), 1);
  EXPECT_EQ(LogLines("EngineServer::AddObjectToSky 'Moon' index=1 (2 sky objects)"), 1);
  EXPECT_EQ(LogLines("(30 sky objects)"), 1);
  EXPECT_EQ(LogLines("(31 sky objects)"), 0);
  // Two places are already taken, so 28 of the 30 stars get in.
  EXPECT_EQ(LogLines("EngineServer::AddObjectToSky 'star"), 28);
}

TEST_F(WorldPropertiesTest, KeyframerLightFindsItsAnimation) {
  LevelWorldWriter world;
  // The marker finds its animation by its own name with "_KL" added, so "Beacon" matches this one
  // and "Other" matches none.
  world.AddLightAnim("Beacon_KL", 3);
  // With DirLight on, the radius is taken from DirLightRadius, hence the 80 below; "Other" uses
  // LightRadius.
  world.Add("KeyframerLight", "Beacon").Color("InnerColor", {1, 2, 3}).Bool("DirLight", true).Real("DirLightRadius", 80);
  world.Add("KeyframerLight", "Other").Real("LightRadius", 40);
  world.Add("Recorder", "plain");
  ASSERT_TRUE(Load(world));
  auto* beacon = Find<KeyframerLight>("Beacon");
  auto* other = Find<KeyframerLight>("Other");
  ASSERT_NE(beacon, nullptr);
  // The client's world load registers the animations after the objects exist: the marker
  // looks its animation up again once they are registered anew.
  EXPECT_NE(beacon->GetLightAnim(), 0u);
  EXPECT_EQ(beacon->innerColour, (KRVector{1, 2, 3}));
  EXPECT_EQ(beacon->lightRadius, 80.0f);
  EXPECT_EQ(Record(beacon)->flags, 0u);
  // 0 stands for no animation.
  EXPECT_EQ(other->GetLightAnim(), 0u);
  EXPECT_EQ(other->lightRadius, 40.0f);
  EXPECT_TRUE(IsKeyframerLight(beacon->GetHandle()));
  EXPECT_FALSE(IsKeyframerLight(Find("plain")->GetHandle()));
}

}  // namespace
