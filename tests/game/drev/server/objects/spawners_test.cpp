// Spawn strings, spawners, random spawners, object removers, start points and the named
// lookup.
#include "drev/server/objects/spawners.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "drev/server/ai/ai.h"
#include "game/drev/server/objects/level_fixture.h"
#include "drev/shared/game_random.h"
#include "support/demo/demo_data.h"

namespace {

using drev::test::LevelFixture;
using drev::test::LevelWorldWriter;
using drev::test::Recorder;

// Adds nothing to the level fixture but a name to group the tests under; RandomSpawnerTest builds
// on it further down.
class SpawnerTest : public ::testing::Test, public LevelFixture {};

TEST_F(SpawnerTest, SpawnStrings) {
  struct Case {
    const char* text;
    const char* made;  // the name of what it made, null for nothing
  };
  const Case cases[] = {
      {"Recorder Name made1;Pos (1 2 3)", "made1"},
      {"recorder Name made2", "made2"},  // class names compare without case
      {"NoSuchClass Name made3", nullptr},
      {"", nullptr},
      {" Recorder Name made4", nullptr},  // no first word
      {"Recorder", "noname"},              // a class name alone: no properties, a made-up name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The place handed in differs from made1's own Pos, so the position checks after the loop can
    // tell which of the two was used.
    BaseClass* made = SpawnObject(c.text, KRVector{7, 8, 9}, KRRotation{});
    EXPECT_EQ(made != nullptr, c.made != nullptr);
    if (!made) continue;
    // A made-up name is "noname" and a running count.
    const std::string& name = Record(made)->name;
    // A made-up name ends in a count that depends on what was named before, so only its first six
    // characters are compared; the other rows compare the whole name.
    EXPECT_EQ(std::strcmp(c.made, "noname") == 0 ? name.substr(0, 6) : name, c.made);
  }
  // The property string's own position wins over the place given.
  EXPECT_EQ(Record(Find("made1"))->position, (KRVector{1, 2, 3}));
  EXPECT_EQ(Record(Find("made2"))->position, (KRVector{7, 8, 9}));
  // A null text ends like the empty one: null comes back and no object is made.
  EXPECT_EQ(SpawnObject(nullptr, KRVector{}, KRRotation{}), nullptr);
}

TEST_F(SpawnerTest, SpawnerMakesTextsAndItsDefault) {
  LevelWorldWriter world;
  world.Add("WorldProperties", "wp");
  world.Add("Spawner", "gen", {5, 6, 7}).Text("DefaultSpawn", "Recorder Name fromDefault").Text("SpawnSound",
                                                                                                  "Snd\\Pop.wav");
  world.Add("Spawner", "empty");
  ASSERT_TRUE(Load(world));
  auto* gen = Find("gen");
  // The text sent is itself a spawn string, so this recorder gets its name from the message; the
  // next message makes the spawner use its DefaultSpawn text instead.
  Send(gen, "Recorder Name direct");
  Send(gen, "DEFAULT");
  ASSERT_NE(Find("direct"), nullptr);
  ASSERT_NE(Find("fromDefault"), nullptr);
  // The spawn string has no Pos, so the new object lands where the spawner stands.
  EXPECT_EQ(Record(Find("direct"))->position, (KRVector{5, 6, 7}));
  // The sound plays once for each spawn, whether the text came with the message or from the
  // property: two spawns, two entries.
  EXPECT_EQ(engine.SoundFiles(), (std::vector<std::string>{"Snd\\Pop.wav", "Snd\\Pop.wav"}));
  // The level gives no radius for the sound, so 500 is what the spawner uses when none is set.
  EXPECT_EQ(engine.sounds[0].radius, 500.0f);
  EXPECT_EQ(engine.sounds[0].position, (KRVector{5, 6, 7}));
  // Without a default there is nothing to make.
  const size_t objects = engine.Active().size();
  // Counting the active objects, instead of looking for a name, would also notice something made
  // under an unexpected name.
  Send(Find("empty"), "default");
  EXPECT_EQ(engine.Active().size(), objects);

  const std::vector<uint8_t> before = SaveBlob(gen);
  ASSERT_TRUE(SaveAndRestore());
  // The spawner is looked up again because the pointer taken before the restore need not be the
  // object that stands in the level now. Equal bytes mean that saving the restored spawner gives
  // the same record again.
  EXPECT_EQ(SaveBlob(Find("gen")), before);
  EXPECT_STREQ(Find<Spawner>("gen")->DefaultSpawn(), "Recorder Name fromDefault");
}

// The numbering has a hole at 02 on purpose: Gen03 exists but lies behind the gap, so a test can
// tell whether the search stops at the first missing name or runs on past it.
class RandomSpawnerTest : public SpawnerTest {
 protected:
  // Spawners Gen00, Gen01 and Gen03 (02 missing), each making a recorder of its number.
  void LoadSpawners(int32_t number) {
    LevelWorldWriter world;
    world.Add("WorldProperties", "wp");
    for (const char* n : {"00", "01", "03"})
      world.Add("Spawner", std::string("Gen") + n).Text("DefaultSpawn", std::string("Recorder Name made") + n);
    // The Spawner text is only the front part of the names; a two-digit number follows it, as in
    // Gen00 and Gen01. Number is how many spawns are asked for.
    world.Add("RandomSpawner", "pick").Text("Spawner", "Gen").Long("Number", number);
    ASSERT_TRUE(Load(world));
  }
};

TEST_F(RandomSpawnerTest, PicksAmongTheSpawnersFoundUpToTheFirstGap) {
  for (int round = 0; round < 8; ++round) {
    // Seeding before each load makes every round repeatable. The checks hold whichever spawner is
    // drawn, so they do not depend on what a given seed yields.
    SeedRandom(static_cast<uint32_t>(round + 1));
    LoadSpawners(1);
    TickAt(1);
    auto* pick = Find<RandomSpawner>("pick");
    EXPECT_NE(pick->Slots()[0], 0u);
    EXPECT_NE(pick->Slots()[1], 0u);
    // Gen02 is missing, so the search ends here, and slot 3 stays empty too although Gen03 is in
    // the level.
    EXPECT_EQ(pick->Slots()[2], 0u);
    EXPECT_EQ(pick->Slots()[3], 0u);
    // With Number 1 exactly one of the two spawners fires. The sum is checked because either may
    // be the one drawn.
    EXPECT_EQ(Count("made00") + Count("made01"), 1u);
    EXPECT_EQ(Count("made03"), 0u);
    TickAt(2);  // it acts once
    EXPECT_EQ(Count("made00") + Count("made01"), 1u);
  }
}

TEST_F(RandomSpawnerTest, NumberAboveTheSpawnersFound) {
  // Each spawner spawns once; every further spawn ends its draws on whatever slot it drew
  // last, which makes another object only when that slot holds a spawner.
  auto made = [&] {
    // Room for the largest run below: 65536 spawns at about one hit in 16 give some 4100 objects,
    // shared between two names, so roughly 2050 in each list.
    ObjectHandle found[4096];
    uint32_t n = 0;
    for (const char* name : {"made00", "made01"}) {
      ObjectHandleArray list{found, 4096, 0};
      engine.FindNamedObjects(name, list, nullptr, 4096);
      // Both spawners must have fired before any repeats count, so each name has to turn up at
      // least once when Number is 2 or more.
      EXPECT_GE(list.count, 1u) << name;
      n += list.count;
    }
    return n;
  };
  for (int round = 0; round < 4; ++round) {
    SeedRandom(static_cast<uint32_t>(round + 100));
    LoadSpawners(3);
    TickAt(1);
    // Two spawns are certain, one per spawner. The third makes an object only if its last draw
    // hits a filled slot, so the total is 2 or 3.
    EXPECT_LE(made(), 3u);
  }
  // The further spawns are not held to the 32 slots: 998 of them land on one of the two
  // spawners about once in 16 draws.
  SeedRandom(7);
  LoadSpawners(1000);
  TickAt(1);
  const uint32_t many = made();
  // 998 / 16 is about 62, and the two certain spawns make it about 64. The lower bound of 32 shows
  // that the slot count is no limit; the upper bound of 120 shows that most of the further draws
  // come to nothing.
  EXPECT_GT(many, 32u);
  EXPECT_LT(many, 120u);
  EXPECT_EQ(Count("made03"), 0u);
  // A number beyond what a world holds is held to that, quickly.
  LoadSpawners(2000000000);
  TickAt(1);
  EXPECT_EQ(LogLines("[level] RandomSpawner 'pick': Number 2000000000 is more than a world can hold; 65536 used"), 1);
  // Held to 65536, the further spawns alone should make about 65534 / 16, or 4095, objects, so
  // 2000 leaves a wide margin for chance.
  EXPECT_GT(made(), 2000u);
}

TEST_F(RandomSpawnerTest, ForgetsARemovedSpawnerAndSavesItsSlots) {
  // Number 0 asks for no spawns, yet the slots are filled at the first update all the same, which
  // is all this test needs.
  LoadSpawners(0);
  TickAt(1);
  auto* pick = Find<RandomSpawner>("pick");
  const ObjectHandle gen01 = Find("Gen01")->GetHandle();
  EXPECT_EQ(pick->Slots()[1], gen01);
  ASSERT_TRUE(SaveAndRestore());
  pick = Find<RandomSpawner>("pick");
  // Compared with handles looked up after the restore, not with the ones from before it, so the
  // test does not rely on handles keeping their values.
  EXPECT_EQ(pick->Slots()[0], Find("Gen00")->GetHandle());
  EXPECT_EQ(pick->Slots()[1], Find("Gen01")->GetHandle());
  EXPECT_EQ(pick->Number(), 0);
  engine.RemoveObject(Find("Gen00")->GetHandle());
  EndTick();
  // The slot must be emptied once its spawner is gone, or it would go on holding the handle of a
  // removed object.
  EXPECT_EQ(pick->Slots()[0], 0u);
}

TEST_F(SpawnerTest, ObjectRemoverKeepsSomeGroups) {
  // The seed decides which group is kept, so several rounds are run and each checks only what must
  // hold for every choice.
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    SeedRandom(static_cast<uint32_t>(round + 7));
    LevelWorldWriter world;
    for (const char* name : {"a", "b", "c", "dup", "dup", "solo"}) world.Add("Recorder", name);
    world.Add("CAI", "guard");
    world.Add("ObjectRemover", "remover")
        .Text("Group00Object00", "a;;b")    // an empty part between separators is skipped
        .Text("Group01Object03", "c")
        .Text("Group02Object00", "dup")     // two objects of the name: reported and skipped
        .Text("Group05Object10", "guard")   // an AI is asked to remove itself
        .Long("GroupsToKeep", 1);
    ASSERT_TRUE(Load(world));
    // The console keeps its lines across rounds, so the expected count grows with the round. Still
    // being at the old count here shows that loading reports nothing; the remover's first update
    // adds the one line.
    EXPECT_EQ(ConsoleLines("Error, 2 objects named \"dup\" present in level"), round);
    TickAt(1);
    EndTick();
    EXPECT_EQ(ConsoleLines("Error, 2 objects named \"dup\" present in level"), round + 1);
    const bool keptFirst = Count("a") == 1 && Count("b") == 1;
    // Both names sit in one slot of one group, so they are kept or removed together.
    EXPECT_EQ(Count("a"), Count("b"));
    const bool keptSecond = Count("c") == 1;
    // The AI holds the texts it gets before its first update.
    const bool keptGuard = Find<CAI>("guard")->HeldTriggerTexts().empty();
    // The bools add up as 0 or 1: of the three usable groups exactly one survives. The sum would
    // be 0 if the group with the doubled name had taken the single place to keep.
    EXPECT_EQ(keptFirst + keptSecond + keptGuard, 1);
    // The guard is still in the level either way; being picked for removal shows in the text it
    // holds, not in its absence.
    if (!keptGuard) {
      EXPECT_EQ(Find<CAI>("guard")->HeldTriggerTexts(), "REMOVE");
    }
    EXPECT_EQ(Count("dup"), 2u);
    // No slot names this one, so it must outlast every choice.
    EXPECT_EQ(Count("solo"), 1u);
    EXPECT_EQ(Count("remover"), 0u);
  }
  // Keeping as many groups as there are removes nothing but the remover.
  LevelWorldWriter world;
  world.Add("Recorder", "a");
  world.Add("ObjectRemover", "remover").Text("Group03Object00", "a").Long("GroupsToKeep", 1);
  ASSERT_TRUE(Load(world));
  TickAt(1);
  EndTick();
  EXPECT_EQ(Count("a"), 1u);
  EXPECT_EQ(Count("remover"), 0u);
}

TEST_F(SpawnerTest, ObjectRemoverSavesItsTexts) {
  LevelWorldWriter world;
  world.Add("WorldProperties", "wp");
  // High numbers for both group and object, so a save record that dropped or shifted the later
  // slots would show.
  world.Add("ObjectRemover", "remover").Text("Group11Object10", "x;y").Long("GroupsToKeep", 3);
  ASSERT_TRUE(Load(world));
  // Saved before any tick, since the remover acts at its first update and is then gone itself.
  const std::vector<uint8_t> before = SaveBlob(Find("remover"));
  ASSERT_TRUE(SaveAndRestore());
  auto* remover = Find<ObjectRemover>("remover");
  ASSERT_NE(remover, nullptr);
  EXPECT_EQ(SaveBlob(remover), before);
  EXPECT_STREQ(remover->SlotText(11, 10), "x;y");
  EXPECT_EQ(remover->GroupsToKeep(), 3);
  EXPECT_EQ(ObjectRemover_ClassRecord.propertyCount, 139);
  EXPECT_STREQ(ObjectRemover_ClassRecord.properties[0].name, "Groups0and1");
  EXPECT_EQ(ObjectRemover_ClassRecord.properties[0].flags, 0x60u);
  // Entry 0 is the heading and group 00 takes entries 1 to 11 for its objects 00 to 10, which puts
  // the first slot of group 01 at 12.
  EXPECT_STREQ(ObjectRemover_ClassRecord.properties[12].name, "Group01Object00");
  EXPECT_EQ(ObjectRemover_ClassRecord.properties[126].flags, 0x2000u | 0x800u);
}

TEST_F(SpawnerTest, FindObjectByName) {
  LevelWorldWriter world;
  world.Add("Recorder", "one");
  world.Add("Recorder", "twin");
  world.Add("Recorder", "twin");
  ASSERT_TRUE(Load(world));
  struct Case {
    const char* name;
    bool acceptFirst;
    uint32_t result;
    bool found;
  };
  const Case cases[] = {
      {"one", false, 0, true}, {"twin", true, 0, true}, {"twin", false, 1, false},
      {"none", false, 61, false}, {"", false, 61, false}, {nullptr, true, 61, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "null");
    // A marker value: on failure the function must leave the caller's handle alone, so finding
    // 12345 afterwards means nothing was written.
    ObjectHandle h = 12345;
    EXPECT_EQ(FindObjectByName(c.name, &h, c.acceptFirst), c.result);
    EXPECT_EQ(h != 12345, c.found);
  }
  // The doubled name is looked up twice but reported once: accepting the first match is no error,
  // so only the strict lookup prints.
  EXPECT_EQ(ConsoleLines("Error, 2 objects named \"twin\" present in level"), 1);
}

class StartPointTest : public ::testing::Test, public LevelFixture {
 protected:
  // The tests of this class use the default, game type 0. A derived fixture passes another type,
  // and any type but 0 also turns on the base's first argument.
  explicit StartPointTest(uint8_t gameType = 0) : LevelFixture(gameType != 0, gameType, DemoFiles()) {}
  // Static because it runs while the base class is still being constructed, before this object's
  // own part exists.
  static drev::test::GameDataFiles DemoFiles() {
    drev::test::GameDataFiles files;
    for (const auto& [path, text] : drev::test::DemoGameAttributeFiles()) files[path] = text;
    return files;
  }
};

TEST_F(StartPointTest, ReadsItsChoicesByName) {
  LevelWorldWriter world;
  world.Add("GameStartPoint", "north")
      .Text("GameType", "deathmatch")
      .Text("Team", "Team 2")
      .Text("PhysicsModel", "SNOWMOBILE")
      .Text("PlayerModel", "NoSuchStyle")
      .Text("TriggerTarget", "door")
      .Text("TriggerMessage", "OPEN")
      .Rotation("Rotation", 0, 1.5f, 0);
  world.Add("GameStartPoint", "south").Text("GameType", "Single").Text("PlayerModel", "Default");
  ASSERT_TRUE(Load(world));
  EXPECT_EQ(Count("north"), 0u);  // every start point is named "GameStartPoint"
  ObjectHandle found[2];
  ObjectHandleArray list{found, 2, 0};
  engine.FindNamedObjects("GameStartPoint", list, nullptr, 2);
  ASSERT_EQ(list.count, 2u);
  // Keyed by game type so that the test does not depend on the order in which the lookup returns
  // the two points.
  std::map<int32_t, const GameStartPoint*> byType;
  for (ObjectHandle h : found) {
    auto* p = dynamic_cast<const GameStartPoint*>(engine.HandleToObject(h));
    byType[p->GetGameType()] = p;
  }
  // Indexing a map with a missing key yields a null pointer, so the check below also catches a
  // game type that was read wrongly.
  const GameStartPoint* north = byType[2];
  ASSERT_NE(north, nullptr);
  // The name given in the level is not lost when the object is renamed; the start point keeps it
  // as a string of its own.
  EXPECT_STREQ(engine.GetStringData(north->GetName()), "north");
  EXPECT_EQ(north->GetTeam(), 2);
  EXPECT_EQ(north->GetVehicleKind(), 2);
  EXPECT_EQ(north->GetPlayerModelStyle(), 0);  // a style that does not exist
  EXPECT_EQ(north->GetFacing()[1], 1.5f);
  EXPECT_STREQ(engine.GetStringData(north->GetTriggerMessage()), "OPEN");
  const GameStartPoint* south = byType[0];
  ASSERT_NE(south, nullptr);
  EXPECT_EQ(south->GetTeam(), 0);  // the class default "Any Team"
  EXPECT_EQ(south->GetPlayerModelStyle(), 0);
  // The shell picks the one of its game type, single player here.
  EXPECT_EQ(shell->FindStartPoint(nullptr), south);

  LevelWorldWriter bare;
  bare.Add("GameStartPoint", "plain");
  ASSERT_TRUE(Load(bare, "bare"));
  // No PlayerModel at all gives 255, whereas a name that matches no style gave 0 above, so the two
  // cases stay distinct.
  EXPECT_EQ(Find<GameStartPoint>("GameStartPoint")->GetPlayerModelStyle(), 255);
}

class TeamStartPointTest : public StartPointTest {
 protected:
  TeamStartPointTest() : StartPointTest(1) {}
};

TEST_F(TeamStartPointTest, TheShellPicksByGameTypeAndTeam) {
  LevelWorldWriter world;
  world.Add("GameStartPoint", "single", {0, 0, 0}).Text("GameType", "Single");
  world.Add("GameStartPoint", "red", {100, 0, 0}).Text("GameType", "Z.A.Z.I. vs. ZIRIR").Text("Team", "Team 1");
  world.Add("GameStartPoint", "blue", {200, 0, 0}).Text("GameType", "z.a.z.i. VS. zirir").Text("Team", "Team 2");
  ASSERT_TRUE(Load(world));
  // The player stands nearer to blue, 700 units against 800 to red, so a choice by distance would
  // fail for team 1.
  auto* player = Make<drev::test::StandInPlayer>(CPlayerObj_ClassRecord, "p", {900, 0, 0});
  for (const int32_t team : {1, 2, 1, 2}) {
    player->teamId = team;
    BaseClass* start = shell->FindStartPoint(player);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(Record(start)->position.x, team == 1 ? 100.0f : 200.0f);
  }
  // After four lookups there is still just one line for each start point, so the lookups
  // themselves print none.
  EXPECT_EQ(ConsoleLines("gametype=1"), 2);
  EXPECT_EQ(ConsoleLines("gametype=0"), 1);
}

}  // namespace
