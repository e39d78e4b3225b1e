// Team lists, the music manager, the server attribute managers, property editing and the
// multiplayer handshake.
#include <gtest/gtest.h>

#include "drev/server/editable.h"
#include "shell_fixture.h"
#include "drev/server/team_list.h"

namespace drev::test {
namespace {

// Covers team balancing, music moods, the multiplayer handshake, the attribute managers and
// property editing. Tie breaks are made predictable by a queue of draws that Scripted hands out in
// order; the queue is static and outlives a single test, so a test fills it before drawing. The
// music and handshake tests run on ShellFramework and read what the engine sent. The manager and
// property tests build their own object table and engine, point the globals at them before
// creating objects, and clear the globals at the end.
std::vector<int32_t>& ScriptedDraws() {
  static std::vector<int32_t> draws;
  return draws;
}
// Ignores the range it is asked for and removes the draw it returns. A draw must be queued first,
// since front() on an empty vector is undefined.
int32_t Scripted(int32_t, int32_t) {
  auto& d = ScriptedDraws();
  const int32_t v = d.front();
  d.erase(d.begin());
  return v;
}

TEST(TeamList, SmallestTeamAndItsTieBreak) {
  TeamList teams;
  teams.SetRandom(&Scripted);
  teams.AddTeam(1, "TEAM1", 0);
  teams.AddTeam(2, "TEAM2", 0);  // list order: TEAM2, TEAM1
  // Both teams are empty, so each call is a tie. Draws 0 and 50 keep the first team in the list,
  // TEAM2, while 51 and 99 go to the next one, which puts the boundary between 50 and 51.
  struct Case {
    int32_t draw;
    int32_t id;
  } cases[] = {{50, 2}, {51, 1}, {99, 1}, {0, 2}};
  for (const Case& c : cases) {
    ScriptedDraws() = {c.draw};
    EXPECT_EQ(teams.GetSmallestTeam(true)->id, c.id) << c.draw;
  }
  EXPECT_EQ(teams.GetSmallestTeam(false)->id, 2);
  // Client 5 joins team 2, so team 1 with no members is now smaller. The queue was emptied by the
  // loop, so the next call must not need a draw.
  teams.AddMember(2, 5, 0);
  EXPECT_EQ(teams.GetSmallestTeam(true)->id, 1);  // no tie: no draw
  EXPECT_EQ(TeamList().GetSmallestTeam(true), nullptr);
}

TEST(TeamList, ClientTableAndMembers) {
  TeamList teams;
  // A name of 200 characters is cut to 127.
  teams.AddTeam(1, std::string(200, 'n').c_str(), 0);
  EXPECT_EQ(std::string(teams.FindTeam(1)->name), std::string(127, 'n'));
  teams.AddTeam(2, "TEAM2", 0);
  for (int32_t id : {-1, 256, 100000, -70000}) EXPECT_EQ(teams.GetTeamOfClient(id), -1) << id;
  // AddMember changes only the team's member list; GetTeamOfClient answers from a separate table
  // that RebuildClientTable fills.
  teams.AddMember(1, 3, 0);
  EXPECT_EQ(teams.GetTeamOfClient(3), -1);  // until the table is rebuilt
  teams.AddMember(2, -5, 0);
  teams.AddMember(2, 300, 0);
  teams.RebuildClientTable();  // ids outside the table are skipped, never written
  EXPECT_EQ(teams.GetTeamOfClient(3), 1);
  EXPECT_EQ(teams.MoveMember(9, teams.FindTeam(2), true), 0);
  // The mark of 4 is set on client 3's entry before the move; the entry at the head of team 2 must
  // read 0 afterwards.
  teams.FindTeam(1)->head->counters[0] = 4;
  EXPECT_EQ(teams.MoveMember(3, teams.FindTeam(2), true), 1);
  EXPECT_EQ(teams.FindTeamOfClient(3)->id, 2);
  EXPECT_EQ(teams.FindTeam(2)->head->counters[0], 0);
  EXPECT_EQ(teams.FindTeam(1)->memberCount, 0);
  EXPECT_EQ(teams.RemoveMember(3), 1);
  EXPECT_EQ(teams.RemoveMember(3), 0);
}

class MusicTest : public testing::Test, public ShellFramework {
 protected:
  // The attribute text has to be in place before Init reads it. "LEVEL01.ctl" selects the section
  // [level01], so the extension and the case of the name do not count.
  void SetUp() override {
    engine.SetFile("Attributes\\Music.txt",
                   "[level01]\nNone0 = 1\nRoutine0 = 2\nRoutine1 = 2\nAggressive0 = 9\n"
                   "AIDie0 = \"Sting\"\nAIDodge0 = \"Whoosh\"\n[settings]\nDieChance = 1\nDodgeChance = 0\n");
    music().Init("LEVEL01.ctl");
    music().EnableEvents();
  }
  CMusicMgr& music() { return shell->Music(); }
  // Decodes each music message sent so far, in order. Nothing is cleared, so later calls return
  // the earlier commands again.
  std::vector<std::string> Commands() {
    std::vector<std::string> out;
    for (const SentMessage& m : engine.sent) {
      if (m.id != 153) continue;
      EXPECT_EQ(m.flags, 129u);
      auto* r = drev::compat::MessageBuffer::CreateReader(m.bytes.data(), m.bytes.size());
      HSTRING h = engine.ReadMsgString(r);
      out.emplace_back(engine.GetStringData(h));
      engine.FreeString(h);
      r->Release();
    }
    return out;
  }
  // One server tick of 0.1 s, and a mood raised during one.
  void Tick() {
    // The frame time is in milliseconds, 100 for 0.1 s, and is put back to -1 so it applies to
    // this update alone.
    drev::compat::SetThreadFrameTime(100.0f);
    music().Update();
    drev::compat::SetThreadFrameTime(-1.0f);
  }
  void Raise(int mood) {
    drev::compat::SetThreadFrameTime(100.0f);
    music().RaiseMoodLevel(mood);
    drev::compat::SetThreadFrameTime(-1.0f);
  }
};

TEST_F(MusicTest, MoodsRiseDecayAndHold) {
  EXPECT_STREQ(music().LevelTag(), "level01");
  // Routine0 and Routine1 hold the same value and still count as two.
  EXPECT_EQ(music().IntensityCount(CMusicMgr::kRoutine), 2);
  Tick();
  Tick();
  // Two ticks give one command: the intensity is sent when it changes, not on each tick.
  EXPECT_EQ(Commands(), std::vector<std::string>{"MUSIC I 1 measure"});
  // Routine raised: chosen at once (it is above the current mood).
  Raise(CMusicMgr::kRoutine);
  Tick();
  EXPECT_EQ(music().CurrentMood(), CMusicMgr::kRoutine);
  // Aggressive takes over at once; after it decays the lower mood waits out the hold.
  Raise(CMusicMgr::kRoutine);
  for (int i = 0; i < 5; ++i) Raise(CMusicMgr::kAggressive);
  Tick();
  EXPECT_EQ(music().CurrentMood(), CMusicMgr::kAggressive);
  EXPECT_EQ(Commands().back(), "MUSIC I 9 measure");
  int ticks = 0;
  // Routine is raised on each pass so that it is ready to take over once Aggressive gives way. The
  // cap of 200 ends the loop if the mood never changes, and the check after it then fails.
  while (music().CurrentMood() == CMusicMgr::kAggressive && ticks < 200) {
    Raise(CMusicMgr::kRoutine);
    Tick();
    ++ticks;
  }
  EXPECT_EQ(music().CurrentMood(), CMusicMgr::kRoutine);
  // The lower bound catches a mood that drops without waiting, the upper one a hold that lasts too
  // long.
  EXPECT_GE(ticks, CMusicMgr::kHoldTicks - 5);
  EXPECT_LE(ticks, CMusicMgr::kHoldTicks + 1);
}

TEST_F(MusicTest, MotifsFollowTheirChance) {
  // Chances of 0 and 1 make the outcome certain without scripted draws: ten calls give exactly
  // five commands, all from AIDie.
  for (int i = 0; i < 5; ++i) music().PlayEventMotif(CMusicMgr::kAIDodge);  // chance 0
  for (int i = 0; i < 5; ++i) music().PlayEventMotif(CMusicMgr::kAIDie);    // chance 1
  const auto sent = Commands();
  EXPECT_EQ(sent.size(), 5u);
  for (const std::string& c : sent) EXPECT_EQ(c, "MUSIC PM level01 Sting Beat");
  music().SetMotifsBlocked(true);
  music().PlayEventMotif(CMusicMgr::kAIDie);
  EXPECT_EQ(Commands().size(), 5u);
}

class MultiplayerMusicTest : public testing::Test, public ShellFramework {
 protected:
  MultiplayerMusicTest() : ShellFramework(true, 2) {}
};

// DieChance is 1, so in single player this motif would be sent; the silence comes from the game
// mode.
TEST_F(MultiplayerMusicTest, NothingIsSentInMultiplayer) {
  engine.SetFile("Attributes\\Music.txt", "[level01]\nNone0 = 1\nAIDie0 = \"Sting\"\n[settings]\nDieChance = 1\n");
  shell->Music().Init("level01");
  shell->Music().EnableEvents();
  shell->Music().Update();
  shell->Music().PlayEventMotif(CMusicMgr::kAIDie);
  EXPECT_EQ(engine.Count(153), 0);
}

TEST_F(MultiplayerMusicTest, TheHandshakeChecksEveryAnswer) {
  shell->OnClientEnterWorld(client, nullptr, 0);
  TestPlayer* p = Player();
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(p->handshakeComplete);
  const SentMessage* first = engine.Last(245);
  ASSERT_NE(first, nullptr);
  // The version is sent low byte first: 4 + 1 * 256 = 260.
  EXPECT_EQ(first->bytes, (std::vector<uint8_t>{0, 4, 1}));  // step 0, version 260
  // Each step 2 row is right up to one word further than the row before, so each refusal belongs
  // to a single check: password, weapon file, client shell. In the version row only words[0] is
  // sent, as 16 bits.
  struct Case {
    std::vector<uint32_t> words;  // after the step byte
    bool version;                 // step 0 with a 16-bit version
    bool kicked;
    const char* line;
  } cases[] = {
      {{259, 0}, true, true, "was booted due to an invalid version number (259 not 260)"},
      {{1, 2, 3}, false, true, "was booted due to an invalid password"},
      {{CGameServerShell::kChallenge ^ CGameServerShell::kHandshakeMask, 5, 0}, false, true,
       "was booted due to an invalid weapon file"},
      {{CGameServerShell::kChallenge ^ CGameServerShell::kHandshakeMask, CGameServerShell::kHandshakeMask, 9}, false,
       true, "was booted due to an invalid client shell"},
  };
  for (const Case& c : cases) {
    // Kicks are cleared for each row so that the count of 1 belongs to this answer alone.
    engine.kicked.clear();
    ClientMessage m(&engine);
    m.U8(c.version ? 0 : 2);
    if (c.version) m.U16(static_cast<uint16_t>(c.words[0])).U32(0);
    else
      for (uint32_t w : c.words) m.U32(w);
    m.SendTo(shell.get(), client, 245);
    EXPECT_EQ(engine.kicked.size(), c.kicked ? 1u : 0u) << c.line;
    EXPECT_EQ(Lines(c.line), 1) << c.line;
  }
  ClientMessage hello(&engine);
  hello.U8(0).U16(260).U32(0);
  hello.SendTo(shell.get(), client, 245);
  EXPECT_EQ(engine.Last(245)->bytes[0], 1);
  ClientMessage answer(&engine);
  // The first word is the challenge XORed with the mask; the other two are the mask itself, which
  // is what zero gives under the same XOR.
  answer.U8(2)
      .U32(CGameServerShell::kChallenge ^ CGameServerShell::kHandshakeMask)
      .U32(CGameServerShell::kHandshakeMask)
      .U32(CGameServerShell::kHandshakeMask);
  answer.SendTo(shell.get(), client, 245);
  EXPECT_EQ(engine.Last(245)->bytes, std::vector<uint8_t>{3});
  EXPECT_TRUE(p->handshakeComplete);
  EXPECT_EQ(engine.Count(114), 1);
  // An unknown step gets the client kicked even after its handshake is complete.
  ClientMessage odd(&engine);
  odd.U8(9);
  engine.kicked.clear();
  odd.SendTo(shell.get(), client, 245);
  EXPECT_EQ(Lines("was booted due to an invalid handshake message (9)"), 1);
  EXPECT_EQ(engine.kicked.size(), 1u);
  // Debug requests are single player only.
  ClientMessage god(&engine);
  god.U8(0).U8(0);
  god.SendTo(shell.get(), client, 107);
  EXPECT_EQ(p->godToggles, 0);
}

// Notes each cache request as "kind:file" and reports success, so a test can compare the requests
// and their order.
class RecordingEngine : public GameDataEngine {
 public:
  using GameDataEngine::GameDataEngine;
  KRRESULT CacheFile(uint32_t kind, const char* file) override {
    cached.push_back(std::to_string(kind) + ":" + file);
    return KR_OK;
  }
  std::vector<std::string> cached;
};

TEST(ServerManagers, DefaultsTextsAndSoundCaching) {
  drev::compat::ObjectTable table;
  drev::compat::SetCurrentTable(&table);
  RecordingEngine engine({{"Attributes\\ServerButes.txt", "[Player]\nName = \"Hero\"\n[Misc]\nSummaryDelay = 4\n"},
                          {"Attributes\\ServerSnd.txt", "[Guard]\nAlert0 = \"a.wav\"\nAlert1 = \"\"\nAlert2 = \"c.wav\"\n"
                                                         "Alert4 = \"e.wav\"\n"}});
  g_pKRServer = &engine;
  {
    // The managers live in this inner block so that they are destroyed while the engine still
    // exists; the Instance() checks after it rely on that.
    CServerButeMgr butes;
    ASSERT_EQ(butes.Init(&engine, "Attributes\\ServerButes.txt"), 1);
    CServerButeMgr second;
    EXPECT_EQ(second.Init(&engine, "Attributes\\ServerButes.txt"), 0);  // one instance at a time
    // The file sets neither fall speed, so 300 and 150 are the built-in defaults; SummaryDelay
    // comes from the file.
    EXPECT_EQ(butes.GetBodyStairsFallSpeed(), 300.0f);
    EXPECT_EQ(butes.GetBodyStairsFallStopSpeed(), 150.0f);
    EXPECT_EQ(butes.GetSummaryDelay(), 4.0f);
    // A missing key leaves the buffer alone, and "Hero" is cut to "Her" to leave room for the
    // terminating zero in four bytes.
    char buffer[4] = "old";
    butes.GetPlayerString("Missing", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "old");
    butes.GetPlayerString("Name", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "Her");
    CServerSoundMgr sound;
    sound.Init(&engine, "Attributes\\ServerSnd.txt");
    EXPECT_EQ(CServerSoundMgr::Instance(), &sound);
    // The empty Alert1 is skipped, but the missing Alert3 ends the run, so Alert4 is not cached.
    sound.CacheSoundFiles("Guard", "Alert");
    EXPECT_EQ(engine.cached, (std::vector<std::string>{"3:a.wav", "3:c.wav"}));
  }
  EXPECT_EQ(CServerButeMgr::Instance(), nullptr);
  EXPECT_EQ(CServerSoundMgr::Instance(), nullptr);
  g_pKRServer = nullptr;
  drev::compat::SetCurrentTable(nullptr);
}

// Hands CEditable the addresses of its own members, so an edit by message changes the door
// directly. The constructor body runs after the members have their starting values.
class EditableDoor : public GameBase {
 public:
  EditableDoor() {
    AddAggregate(&editable);
    editable.AddFloatProp("Speed", &speed);
    editable.AddVectorProp("MoveDir", &moveDir);
    editable.AddBoolProp("Locked", &locked);
  }
  CEditable editable;
  float speed = 100;
  KRVector moveDir{0, 0, 1};
  int32_t locked = 1;
};

TEST(Editable, DisplayAndEdit) {
  drev::compat::ObjectTable table;
  drev::compat::SetCurrentTable(&table);
  GameDataEngine engine;
  g_pKRServer = &engine;
  {
    EditableDoor door;
    // Delivers text the way a trigger arrives: written to a message, then read back by a reader
    // over the same bytes. The writer is released last, once the reader is done.
    auto send = [&](const char* text) {
      auto* msg = drev::compat::MessageBuffer::CreateWriter();
      WriteTriggerText(msg, text);
      uint64_t n = 0;
      const uint8_t* b = msg->GetWrittenBytes(&n);
      auto* reader = drev::compat::MessageBuffer::CreateReader(b, n);
      door.HandleObjectMessage(0, MID_TRIGGER, reader);
      reader->Release();
      msg->Release();
    };
    send("EDIT Speed 150");
    EXPECT_EQ(door.speed, 150.0f);
    EXPECT_EQ(engine.CountLines("'Speed' = 150.00"), 1);
    // Editing Speed prints the other properties as well.
    EXPECT_EQ(engine.CountLines("'Locked' = True"), 1);
    send("EDIT MoveDir.y 1");
    EXPECT_EQ(door.moveDir.y, 1.0f);
    EXPECT_EQ(door.moveDir.z, 1.0f);
    send("EDIT MoveDir 5");  // no component: nothing changes, still printed
    // The count is 2 because the edit of MoveDir.y and the one without a component both print
    // these same values.
    EXPECT_EQ(engine.CountLines("'MoveDir' = (0.00, 1.00, 1.00)"), 2);
    const int before = engine.CountLines("Object Properties");
    // An unknown property and a missing value print nothing, so the count stays where it was.
    send("EDIT Nothing 3");
    send("EDIT Speed");
    EXPECT_EQ(engine.CountLines("Object Properties"), before);
    send("displayproperties");
    EXPECT_EQ(engine.CountLines("Object Properties"), before + 1);
    EXPECT_EQ(engine.CountLines("-----------------------------------------"), before + 1);
  }
  g_pKRServer = nullptr;
  drev::compat::SetCurrentTable(nullptr);
}

}  // namespace
}  // namespace drev::test
