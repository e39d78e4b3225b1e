// The shell's saves, loads and autosave through the engine's save file, the time of day,
// and a local game in the demo room from the load request to a restored autosave.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "engine/server/engine_worlds.h"
#include "engine/server/object_save.h"
#include "shell_fixture.h"
#include "drev/server/objects/world_properties.h"
#include "support/demo/demo_data.h"

namespace drev::test {
namespace {

// The demo room's world file is what the engine loads.
GameDataFiles DemoFiles() {
  GameDataFiles files;
  files["WORLDS/demo_room.dat"] = DemoWorldBytes();
  return files;
}

class DemoShellEngine : public ShellEngine {
 public:
  DemoShellEngine() : ShellEngine(DemoFiles()) {}
};

class ShellSaveTest : public testing::Test, public ShellFramework {
 protected:
  ShellSaveTest() { engine.SetFile("WORLDS/demo_room.dat", DemoWorldBytes()); }
  // Game message 180 as the client shell sends it.
  void LoadRequest(uint8_t type, const char* world, const char* restore = nullptr) {
    ClientMessage m(&engine);
    m.U8(type).U8(2).U8(1).Text(world).Text("").Text(restore).F32(0).U32(0).Nested();
    m.SendTo(shell.get(), client, 180);
  }
  void SaveRequest(const char* name) {
    ClientMessage m(&engine);
    m.U8(0).Text(name).F32(1.5f).U32(4).Nested();
    m.SendTo(shell.get(), client, 181);
  }
  uint8_t LastReply() {
    const SentMessage* m = engine.Last(190);
    return m && !m->bytes.empty() ? m->bytes[0] : 0;
  }
  // Loads the demo room and enters it; the player's respawn asks for the autosave.
  void StartDemo() {
    LoadRequest(1, "demo_room");
    ASSERT_STREQ(engine.GetCurrentWorldName(), "demo_room");
    engine.Tick();  // the first tick after the load tells the shell
    Update(0.05f);
    shell->OnClientEnterWorld(client, nullptr, 0);
  }
};

TEST_F(ShellSaveTest, LoadTypesZeroToFour) {
  struct Case {
    uint8_t type;
    const char* restore;
    uint8_t reply;
    const char* line;
  } cases[] = {
      {0, nullptr, 1, "Load Game Error: Invalid flags!"},
      {4, nullptr, 1, "Load Game Error: Invalid flags!"},
      {3, nullptr, 1, "Load Game Error: Invalid restore objects filename!"},
      {3, "..\\..\\elsewhere.sav", 1, "Load Game Error: Invalid restore objects filename!"},
      {3, "Save\\missing.sav", 1, "Load Game Error: Couldn't restore objects"},
      {1, nullptr, 0, nullptr},
      {2, nullptr, 0, nullptr},
  };
  for (const Case& c : cases) {
    engine.sent.clear();
    LoadRequest(c.type, "demo_room", c.restore);
    EXPECT_EQ(LastReply(), c.reply) << int(c.type);
    EXPECT_EQ(shell->RestoreFlags(), c.type);
  }
  engine.sent.clear();
  LoadRequest(1, " demo_room");
  EXPECT_EQ(LastReply(), 1);
  engine.sent.clear();
  LoadRequest(1, "no_such_world");
  EXPECT_EQ(LastReply(), 1);
}

TEST_F(ShellSaveTest, SaveNamesStayInTheSaveFolder) {
  StartDemo();
  SaveRequest("Slot1.sav");
  EXPECT_EQ(engine.Count(190), 0);
  EXPECT_TRUE(std::filesystem::exists("Save/Slot1.sav"));
  for (const char* name : {"../../escaped.sav", "/tmp/escaped.sav", " Slot2.sav", ""}) {
    engine.sent.clear();
    SaveRequest(name);
    EXPECT_EQ(LastReply(), 2) << name;
  }
  EXPECT_FALSE(std::filesystem::exists("../../escaped.sav"));
  EXPECT_EQ(Player()->saveRequestValue, 1.5f);
  EXPECT_EQ(shell->Music().SavedIntensity(), 4);
}

// A level none of whose objects the game creates is saved all the same (a save reported
// done is on disk) and restores.
// The level's WorldProperties carries the shell's state, so a level keeps that one object.
TEST_F(ShellSaveTest, ALevelWithoutGameObjectsIsSavedAndRestored) {
  StartDemo();
  shell->OnClientExitWorld(client);
  const ObjectHandle properties = WorldProperties::Instance()->GetHandle();
  for (ObjectHandle h = engine.GetNextObject(0); h; h = engine.GetNextObject(h)) {
    if (h != properties) engine.RemoveObject(h);
  }
  engine.Tick();
  ASSERT_EQ(engine.GetNextObject(0), properties);
  ASSERT_EQ(engine.GetNextObject(properties), 0u);
  SaveRequest("Empty.sav");
  EXPECT_EQ(engine.Count(190), 0);
  ASSERT_TRUE(std::filesystem::exists("Save/Empty.sav"));
  LoadRequest(3, "demo_room", "Save\\Empty.sav");
  EXPECT_EQ(engine.Count(190), 0);
  EXPECT_STREQ(engine.GetCurrentWorldName(), "demo_room");
}

// Message 191 tells the client of each save written whole, by the name it asked for (or the
// level's autosave), and of no other: a refused name and a write that fails get 190 alone.
TEST_F(ShellSaveTest, TheClientIsToldOfEachSaveWrittenWhole) {
  StartDemo();
  const auto lastWritten = [&] {
    const SentMessage* m = engine.Last(191);
    return m ? std::string(m->bytes.begin(), m->bytes.end()) : std::string();
  };
  SaveRequest("Save\\Slot1.sav");
  EXPECT_EQ(lastWritten(), std::string("Save\\Slot1.sav") + '\0');
  EXPECT_EQ(engine.Count(190), 0);
  engine.sent.clear();
  SaveRequest(" Slot2.sav");
  drev::compat::SetSaveWriteFaultForTest(10);  // a full disk
  SaveRequest("Slot3.sav");
  drev::compat::SetSaveWriteFaultForTest(SIZE_MAX);
  EXPECT_EQ(engine.Count(190), 2);
  EXPECT_EQ(engine.Count(191), 0);
  EXPECT_FALSE(std::filesystem::exists("Save/Slot3.sav"));
  shell->SetAutosavePending(true);
  Update(0.05f);
  EXPECT_EQ(lastWritten(), std::string("Save\\Autosave_demo_room.sav") + '\0');
}

// A restore refused as damaged leaves the level standing without what the save held: no
// autosave is made of it, however the player then comes into it, until another world loads
// (by a load request or a world switch).
TEST_F(ShellSaveTest, ARefusedRestoreIsNeverAutosaved) {
  struct Case {
    const char* what;
    bool nanLamp;  // else the save is cut short
    bool switchAfter;  // the next world comes by "SwitchWorld", else by a load request
  };
  const Case cases[] = {{"a lamp at NaN", true, false}, {"a save cut short", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all("Save");
    StartDemo();
    TestLamp* lamp = Lamp("Lamp");
    ASSERT_NE(lamp, nullptr);
    if (c.nanLamp) drev::compat::LookupObject(lamp->GetHandle())->position.y = std::nanf("");
    SaveRequest("Save\\Damaged.sav");
    ASSERT_TRUE(std::filesystem::exists("Save/Damaged.sav"));
    if (!c.nanLamp) {
      const auto size = std::filesystem::file_size("Save/Damaged.sav");
      std::filesystem::resize_file("Save/Damaged.sav", size * 2 / 3);
    }
    engine.sent.clear();
    const int32_t autosaves = shell->AutosaveCount();
    LoadRequest(3, "demo_room", "Save\\Damaged.sav");
    ASSERT_EQ(LastReply(), 1);
    engine.Tick();
    Update(0.05f);
    shell->OnClientEnterWorld(client, nullptr, 0);
    shell->SetAutosavePending(false);  // what a restored player's respawn does
    Update(0.05f);
    EXPECT_FALSE(shell->AutosavePending());
    EXPECT_FALSE(std::filesystem::exists("Save/Autosave_demo_room.sav"));
    EXPECT_EQ(shell->AutosaveCount(), autosaves);
    EXPECT_EQ(engine.Count(191), 0);
    // The next world that loads is autosaved again.
    if (c.switchAfter) {
      engine.SetConsoleVar("SwitchWorld", "demo_room");
      Update(0.05f);
    } else {
      LoadRequest(1, "demo_room");
    }
    engine.Tick();
    Update(0.05f);
    shell->SetAutosavePending(true);
    Update(0.05f);
    EXPECT_TRUE(std::filesystem::exists("Save/Autosave_demo_room.sav"));
  }
}

// The save's header names the world as the engine keeps it ("demo_room"), the menus' index
// as the campaign does ("Worlds\demo_room"): the same world is no cross-wired load; another
// world's name still gives way to the header.
TEST_F(ShellSaveTest, ARestoreComparesTheHeaderWithTheWorldAsTheEngineNamesIt) {
  StartDemo();
  SaveRequest("Slot1.sav");
  ASSERT_TRUE(std::filesystem::exists("Save/Slot1.sav"));
  struct Case {
    const char* requested;
    int crossWired;
  } cases[] = {{"Worlds\\demo_room", 0}, {"worlds/DEMO_ROOM", 0}, {"demo_room", 0}, {"Worlds\\other_room", 1}};
  for (const Case& c : cases) {
    engine.sent.clear();
    const int before = Lines("does not match save header");
    LoadRequest(3, c.requested, "Save\\Slot1.sav");
    EXPECT_EQ(engine.Count(190), 0) << c.requested;
    EXPECT_EQ(Lines("does not match save header") - before, c.crossWired) << c.requested;
    EXPECT_STRCASEEQ(engine.GetCurrentWorldName(), "demo_room") << c.requested;
    engine.Tick();
    Update(0.05f);
    shell->OnClientEnterWorld(client, nullptr, 0);
  }
}

TEST_F(ShellSaveTest, AutosaveRestoresIntoAFreshStart) {
  StartDemo();
  TestPlayer* player = Player();
  ASSERT_NE(player, nullptr);
  TestLamp* lamp = Lamp("Lamp");
  engine.SetObjectFlags(lamp->GetHandle(), 0x1001);
  SendTriggerMsgToObject(nullptr, lamp->GetHandle(), "VISIBLE 0");
  shell->Commands().ProcessCmd("DELAYID Bell 30 (MSG Lamp RING)", -1);
  shell->GetTimeOfDayRamp(0)->RampTime = 6;
  shell->GetTimeOfDayRamp(0)->SetTarget("Lamp");
  shell->GetTimeOfDayRamp(0)->SetMessage("DAWN");
  shell->SetAutosavePending(true);  // what the player's respawn does
  Update(0.05f);
  EXPECT_EQ(shell->AutosaveCount(), 1);
  EXPECT_EQ(Lines("autosave"), 0);  // the log line goes to the log, not the console
  const std::string file = "Save/Autosave_demo_room.sav";
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_TRUE(shell->HasLevelAutosave());

  // A fresh start restores the autosave: the same objects in the same state.
  const uint32_t lampFlags = engine.GetObjectFlags(lamp->GetHandle());
  LoadRequest(3, "demo_room", "Save\\Autosave_demo_room.sav");
  EXPECT_EQ(engine.Count(190), 0);
  ObjectHandle found[4];
  ObjectHandleArray list{found, 4, 0};
  uint32_t total = 0;
  engine.FindNamedObjects("Lamp", list, &total, 4);
  ASSERT_EQ(list.count, 1u);
  EXPECT_EQ(engine.GetObjectFlags(found[0]), lampFlags);
  auto* restored = static_cast<TestLamp*>(engine.HandleToObject(found[0]));
  EXPECT_EQ(restored->RememberedFlags(), 0x1001u);
  EXPECT_EQ(shell->Commands().PendingCount(), 1);
  EXPECT_STREQ(shell->Commands().Entry(0).id, "Bell");
  EXPECT_EQ(shell->GetTimeOfDayRamp(0)->RampTime, 6.0f);
  EXPECT_STREQ(engine.GetStringData(shell->GetTimeOfDayRamp(0)->message), "DAWN");
  // The restored player is found and bound when the client enters again.
  shell->OnClientEnterWorld(client, nullptr, 0);
  EXPECT_NE(Player(), nullptr);
  EXPECT_EQ(Player()->respawns.back(), 3);
}

TEST_F(ShellSaveTest, AutosaveWaitsForCinematicsAndAWrongHeaderIsNoAutosave) {
  StartDemo();
  g_nRunningCinematics = 1;
  shell->SetAutosavePending(true);
  Update(0.05f);
  EXPECT_TRUE(shell->AutosavePending());
  g_nRunningCinematics = 0;
  Update(0.05f);
  EXPECT_FALSE(shell->AutosavePending());
  EXPECT_TRUE(shell->HasLevelAutosave());
  for (const std::string& bytes : {std::string("NSV1"), std::string("NSV2\x0e\0\0\0demo_room\0", 18),
                                   std::string("NSV1\x0e\0\0\0other_room\0", 19)}) {
    std::ofstream("Save/Autosave_demo_room.sav", std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_FALSE(shell->HasLevelAutosave());
  }
  std::ofstream("Save/Autosave_demo_room.sav", std::ios::binary | std::ios::trunc)
      << std::string("NSV1\x0e\0\0\0DEMO_ROOM\0", 18);
  EXPECT_TRUE(shell->HasLevelAutosave());
}

// The autosave follows a level's loaded step: a level is saved before the shell switches
// away from it, a world that failed to load is never saved, and the next level that loads
// gets the autosave after its loaded step.
TEST_F(ShellSaveTest, AutosaveOnlyForALevelThatLoaded) {
  StartDemo();
  shell->SetAutosavePending(true);
  engine.SetConsoleVar("SwitchWorld", "no_such_world");
  engine.sent.clear();
  Update(0.05f);  // saves the demo room, then the switch fails
  EXPECT_EQ(shell->AutosaveCount(), 1);
  EXPECT_STREQ(engine.GetCurrentWorldName(), "no_such_world");
  // The room is gone and no level list names another: the clients hear of the failed load.
  EXPECT_EQ(LastReply(), 1);
  shell->SetAutosavePending(true);
  Update(0.05f);
  engine.Tick();
  Update(0.05f);
  EXPECT_EQ(shell->AutosaveCount(), 1);
  EXPECT_TRUE(shell->AutosavePending());
  EXPECT_EQ(shell->AutosavedLevels(), (std::set<std::string>{"demo_room"}));

  engine.SetConsoleVar("SwitchWorld", "demo_room");
  Update(0.05f);  // loads it; its loaded step comes with the next tick
  EXPECT_EQ(shell->AutosaveCount(), 1);
  engine.Tick();
  Update(0.05f);
  EXPECT_EQ(shell->AutosaveCount(), 2);
  EXPECT_FALSE(shell->AutosavePending());
}

// The save header names the world with its folders, the autosave's level name is compared
// without them: a level in a subfolder finds its autosave.
TEST_F(ShellSaveTest, ALevelInASubfolderFindsItsAutosave) {
  engine.SetFile("WORLDS/Docks/pier_two.dat", DemoWorldBytes());
  engine.SetFile("WORLDS/Docks/Deep/Pier_Two.dat", DemoWorldBytes());
  for (const char* level : {"demo_room", "Docks\\pier_two", "Worlds\\Docks\\Deep\\Pier_Two"}) {
    LoadRequest(1, level);
    engine.Tick();
    Update(0.05f);
    shell->OnClientEnterWorld(client, nullptr, 0);
    shell->SetAutosavePending(true);
    Update(0.05f);
    EXPECT_FALSE(shell->AutosavePending()) << level;
    EXPECT_TRUE(shell->HasLevelAutosave()) << level;
  }
  EXPECT_TRUE(std::filesystem::exists("Save/Autosave_pier_two.sav"));
}

TEST(ShellAutosaveName, LowerCaseWithoutFoldersAndCut) {
  EXPECT_EQ(CGameServerShell::AutosaveFileNameFor("Worlds\\Mission1\\Dock_A"), "Save\\Autosave_dock_a.sav");
  const std::string cut = CGameServerShell::AutosaveFileNameFor(std::string(200, 'L'));
  EXPECT_EQ(cut.size(), 127u);
  EXPECT_EQ(cut.substr(cut.size() - 4), ".sav");
}

class TimeOfDayTest : public testing::Test, public ShellFramework {
 protected:
  void SetUp() override {
    Update(0.05f);  // registers the trackers
    engine.SetConsoleVar("WorldTimeSpeed", "0");
  }
  void At(float hours) {
    engine.SetConsoleVar("WorldTime", std::to_string(hours).c_str());
    Update(0.05f);
  }
  std::vector<int> Light() const {
    const uint8_t* c = shell->LightColor();
    const int8_t* d = shell->LightDirection();
    return {c[0], c[1], c[2], d[0], d[1], d[2]};
  }
};

TEST_F(TimeOfDayTest, RampsColoursAndDirections) {
  shell->GetTimeOfDayRamp(0)->RampTime = 6;
  shell->GetTimeOfDayRamp(0)->RampColor = {1, 1, 1};
  shell->GetTimeOfDayRamp(1)->RampTime = 18;
  At(12);
  EXPECT_EQ(Light(), (std::vector<int>{32, 32, 32, 0, -127, -127}));
  EXPECT_EQ(shell->CurrentRampIndex(), 0u);
  EXPECT_STREQ(ServerVarText("WorldTime"), "-1.000000");
  At(20);
  EXPECT_EQ(Light()[0], 0);
  At(6);
  EXPECT_EQ(Light()[3], -127);
  EXPECT_EQ(Light()[4], 0);
}

TEST_F(TimeOfDayTest, EqualTimesAndBrightColoursAreSafe) {
  // One point, and two points at the same hour: no division by zero, the start colour.
  shell->GetTimeOfDayRamp(0)->RampTime = 12;
  shell->GetTimeOfDayRamp(0)->RampColor = {0.5f, 0.5f, 0.5f};
  At(12);
  EXPECT_EQ(Light()[0], 32);
  shell->GetTimeOfDayRamp(1)->RampTime = 12;
  shell->GetTimeOfDayRamp(1)->RampColor = {0.25f, 0.25f, 0.25f};
  At(12);
  EXPECT_EQ(Light()[0], 16);
  // Components above 4 clamp to 255 instead of wrapping.
  shell->GetTimeOfDayRamp(1)->RampTime = -1;
  shell->GetTimeOfDayRamp(0)->RampColor = {10, 4, -1};
  At(12);
  EXPECT_EQ(Light()[0], 255);
  EXPECT_EQ(Light()[1], 255);
  EXPECT_EQ(Light()[2], 0);
}

TEST_F(TimeOfDayTest, CrossingAKeyHourFiresItsTriggerOnce) {
  TestLamp* sun = Lamp("Sun");
  for (int i = 0; i < 3; ++i) shell->GetTimeOfDayRamp(i)->RampTime = 12.0f * i;
  shell->GetTimeOfDayRamp(0)->SetTarget("Sun");
  shell->GetTimeOfDayRamp(0)->SetMessage("NOON");
  At(11.9f);
  EXPECT_EQ(shell->CurrentRampIndex(), 0u);
  At(11.95f);
  EXPECT_TRUE(sun->received.empty());
  At(12.1f);
  EXPECT_EQ(shell->CurrentRampIndex(), 1u);
  EXPECT_EQ(sun->received, std::vector<std::string>{"NOON"});
}

TEST_F(TimeOfDayTest, TimeOffSendsTheNeutralLightOnce) {
  At(9);
  EXPECT_FLOAT_EQ(shell->GetTimeOfDay(), 32400.0f);
  engine.SetConsoleVar("WorldTimeSpeed", "-1");
  engine.sent.clear();
  Update(0.05f);
  Update(0.05f);
  EXPECT_EQ(Light(), (std::vector<int>{64, 64, 64, 0, 0, 0}));
  EXPECT_LE(engine.Count(215), 1);
}

}  // namespace
}  // namespace drev::test
