// The game server shell over the real engine server with a stand-in player class.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "shell_fixture.h"
#include "support/demo/demo_data.h"

namespace drev::test {
namespace {

// Runs the shell over the test engine, from its construction through message handling to save path
// checks. The fixture adds nothing to ShellFramework, so each test starts with its own shell and
// engine. Tests that send client messages first call OnClientEnterWorld to get a bound player,
// then fill a ClientMessage, send it to the shell under an id and read the effect from the player,
// the lamp or the engine's record of sent messages. The path test at the end needs no shell.
class ShellTest : public testing::Test, public ShellFramework {};

TEST_F(ShellTest, ConstructionRegistersTheConsoleVariables) {
  for (const char* name : {"CanShowDims", "ShowDims", "ShowTiming", "ShowTriggers", "FilterTriggerMsgs", "DamageScale",
                           "HealScale", "NetMaxPlayers", "NetEndFrags", "NetArmorHealthPercent"})
    EXPECT_NE(ServerVarText(name), nullptr) << name;
  // The loop accepts any text for these variables; this line also pins the starting value, 16.
  EXPECT_EQ(ServerVarFloat("NetMaxPlayers", 0), 16.0f);
  // The first update registers the per-level variables before anything reads them.
  Update(0.05f);
  for (const char* name : {"Say", "ShowTime", "WorldTime", "WorldTimeSpeed"})
    EXPECT_NE(ServerVarText(name), nullptr) << name;
  EXPECT_EQ(GetGameServerShell(), shell.get());
  // Index 3 for objectives and index 12 for ramps both give null, so a caller has to test the
  // pointer before using it.
  EXPECT_EQ(shell->GetObjectives(3), nullptr);
  EXPECT_EQ(shell->GetTimeOfDayRamp(12), nullptr);
  // The length 8 counts the query's characters without the terminating zero.
  EXPECT_EQ(shell->HandleQueryPacket("\\status\\", 8, "\x7f\x00\x00\x01"), 0u);
}

// The factory fetches the engine's services once for game code: the math interface, the
// model service, the transform and physics services and a second copy of the interface;
// the shell's end clears them with the interface.
TEST_F(ShellTest, TheFactoryFetchesTheEngineServicesForGameCode) {
  EXPECT_EQ(g_pKRServer, &engine);
  EXPECT_EQ(g_pKRServerBase, static_cast<IKRCSBase*>(&engine));
  ASSERT_NE(g_pKRMath, nullptr);
  EXPECT_EQ(g_pKRMath, engine.GetMathInterface());
  EXPECT_EQ(g_pKRModels, engine.GetModelManager());  // null here: this test links no model service
  ASSERT_NE(g_pKRTransform, nullptr);
  EXPECT_EQ(g_pKRTransform, engine.GetTransformServices());
  ASSERT_NE(g_pKRPhysics, nullptr);
  EXPECT_EQ(g_pKRPhysics, engine.GetPhysicsServices());
  EXPECT_EQ(g_pKRPhysics->gravity.y, -2000.0f);
  // The engine lets go of the shell before it is destroyed, so it is not left with a pointer to a
  // dead object.
  engine.SetServerShell(nullptr);
  shell.reset();
  // The globals have different pointer types; the casts to const void* let one loop check them all
  // after the shell is gone.
  for (const void* p : {static_cast<const void*>(g_pKRServer), static_cast<const void*>(g_pKRServerBase),
                        static_cast<const void*>(g_pKRMath), static_cast<const void*>(g_pKRModels),
                        static_cast<const void*>(g_pKRTransform), static_cast<const void*>(g_pKRPhysics)})
    EXPECT_EQ(p, nullptr);
}

TEST_F(ShellTest, SayIsSentOnceAndCleared) {
  // Say does not have to exist until the first update has registered it. The second update sends
  // the text and empties the variable, and the third proves that an empty Say sends nothing more.
  Update(0.05f);
  engine.SetConsoleVar("Say", "hello all");
  Update(0.05f);
  Update(0.05f);
  // Fatal on failure, since the lines below dereference engine.Last(106).
  ASSERT_EQ(engine.Count(106), 1);
  auto* reader = drev::compat::MessageBuffer::CreateReader(engine.Last(106)->bytes.data(), engine.Last(106)->bytes.size());
  HSTRING text = engine.ReadMsgString(reader);
  EXPECT_STREQ(engine.GetStringData(text), "HOST: hello all");
  engine.FreeString(text);
  reader->Release();
  EXPECT_STREQ(ServerVarText("Say"), "");
  EXPECT_EQ(engine.Count(216), 0);  // no pings in single player
}

TEST_F(ShellTest, AClientEntersExitsAndIsBound) {
  BaseClass* object = shell->OnClientEnterWorld(client, nullptr, 0);
  ASSERT_NE(object, nullptr);
  TestPlayer* player = Player();
  ASSERT_EQ(player, object);
  EXPECT_EQ(player->client, client);
  EXPECT_EQ(player->respawns, std::vector<uint8_t>{1});  // the restore flags
  EXPECT_TRUE(player->handshakeComplete);
  EXPECT_EQ(engine.Count(115), 1);
  EXPECT_EQ(engine.Count(215), 1);  // the time of day goes to the entering client
  // Entering again binds the existing player and does not add a second table entry.
  shell->OnClientEnterWorld(client, nullptr, 0);
  int entries = 0;
  // Each comparison adds 0 or 1, so a client stored in two slots would give 2.
  for (int i = 0; i < CGameServerShell::kMaxClients; ++i) entries += shell->Client(i) == client;
  EXPECT_EQ(entries, 1);
  // Leaving undoes both halves of the binding: the engine's user data for the client and the
  // shell's own table entry.
  shell->OnClientExitWorld(client);
  EXPECT_EQ(engine.GetClientUserData(client), nullptr);
  for (int i = 0; i < CGameServerShell::kMaxClients; ++i) EXPECT_EQ(shell->Client(i), nullptr);
}

TEST_F(ShellTest, EveryHandledMessageReachesItsHandler) {
  shell->OnClientEnterWorld(client, nullptr, 0);
  TestPlayer* p = Player();
  TestLamp* lamp = Lamp("Lamp");
  // A row's fill writes the message body and its reached looks for the effect. The rows share one
  // player, one lamp and one record of sent messages, so their order matters: 235 leaves one text
  // in lamp->received, and 237 then expects two with OFF second. A new row that triggers the lamp
  // or sends a counted message changes what later rows find.
  struct Case {
    uint8_t id;
    std::function<void(ClientMessage&)> fill;
    std::function<bool()> reached;
  } cases[] = {
      {100, [](ClientMessage&) {}, [&] { return p->updates == 1 && p->movements == 1; }},
      {118, [](ClientMessage&) {}, [&] { return p->activations == 1; }},
      {107, [](ClientMessage& m) { m.U8(3).U8(0); }, [&] { return p->healthFills == 1; }},
      {107, [](ClientMessage& m) { m.U8(0).U8(0); }, [&] { return p->godToggles == 1; }},
      {112, [](ClientMessage& m) { m.U8(7); }, [&] { return p->clientFlag == 7; }},
      {201, [](ClientMessage&) {}, [&] { return p->exitTriggers == 1; }},
      {240, [](ClientMessage& m) { m.U8(3); }, [&] { return shell->Difficulty() == 3; }},
      {235, [](ClientMessage& m) { m.Text("Lamp").Text("ON"); },
       [&] { return lamp->received == std::vector<std::string>{"ON"}; }},
      {237, [](ClientMessage& m) { m.Text("MSG Lamp OFF"); },
       [&] { return lamp->received.size() == 2 && lamp->received[1] == "OFF"; }},
      {106, [](ClientMessage& m) { m.Text(""); }, [&] { return engine.Count(106) == 1; }},
      {119, [](ClientMessage&) {}, [&] { return p->stateMessages == 1; }},
      {124, [](ClientMessage& m) { m.U8(5); }, [&] { return p->status == 5; }},
      {130, [](ClientMessage& m) { m.U8(9); }, [&] { return p->weapon == 9; }},
      {131, [](ClientMessage&) {}, [&] { return p->weaponSounds == 1; }},
      {132, [](ClientMessage&) {}, [&] { return p->shots == 1; }},
      {114, [](ClientMessage&) {}, [&] { return p->infos == 1 && engine.Count(109) == 1 && p->respawns.back() == 2; }},
      {136, [](ClientMessage& m) { m.U32(12); }, [&] { return engine.Count(231) == 1; }},
      {185,
       [&](ClientMessage& m) {
         // The mission data goes straight into the raw message, and the closing byte has to follow
         // it in this order.
         CMissionData().WriteToMessage(&engine, m.Raw());
         m.U8(1);
       },
       [&] { return p->loadouts == 1 && !shell->MissionLoadoutPending(); }},
      {244, [](ClientMessage& m) { m.U8(0); }, [&] { return Lines("FadeBodies:0") == 1; }},
      {213, [](ClientMessage&) {}, [&] { return p->damage.IsDead(); }},
      {102, [](ClientMessage&) {}, [&] { return p->godMode && engine.Count(102) == 1; }},
  };
  for (Case& c : cases) {
    ClientMessage m(&engine);
    c.fill(m);
    m.SendTo(shell.get(), client, c.id);
    EXPECT_TRUE(c.reached()) << "message " << int(c.id);
  }
  EXPECT_EQ(Lines("Sent Command 'MSG Lamp OFF'"), 1);
  ClientMessage unknown(&engine);
  unknown.SendTo(shell.get(), client, 77);  // logged, nothing else
  p->state = 2;
  ClientMessage respawn(&engine);
  respawn.SendTo(shell.get(), client, 113);
  EXPECT_EQ(p->respawns.back(), 2);
}

TEST_F(ShellTest, DebugMessagesNeedTheLocalClientOrTheSwitch) {
  shell->OnClientEnterWorld(client, nullptr, 0);
  ClientRecord remote{7};
  // With a player bound to the remote client, a refused message cannot be put down to a missing
  // player; only the client it came from differs.
  engine.SetClientUserData(&remote, Player());  // a second client driving the same player
  TestLamp* lamp = Lamp("Lamp");
  ClientMessage a(&engine);
  a.Text("Lamp").Text("ON");
  a.SendTo(shell.get(), &remote, 235);
  ClientMessage b(&engine);
  b.Text("MSG Lamp OFF");
  b.SendTo(shell.get(), &remote, 237);
  EXPECT_TRUE(lamp->received.empty());
  engine.SetConsoleVar("DebugMessages", "1");
  ClientMessage c(&engine);
  c.Text("MSG Lamp OFF");
  c.SendTo(shell.get(), &remote, 237);
  // Exactly one text shows that the two refused messages were dropped, not held back until the
  // switch was on.
  EXPECT_EQ(lamp->received, std::vector<std::string>{"OFF"});
  engine.SetClientUserData(client, Player());
}

TEST(ShellPaths, JoinAndConfine) {
  // A name that is already absolute, by drive letter or leading slash, comes back without the
  // folder.
  EXPECT_EQ(JoinPath("Save", "C:\\games\\x.sav"), "C:\\games\\x.sav");
  EXPECT_EQ(JoinPath("Save", "/tmp/x.sav"), "/tmp/x.sav");
  // JoinPath adds no separator: "Save" and "x.sav" give "Savex.sav", so the caller's folder must
  // end in one.
  EXPECT_EQ(JoinPath("Save", "x.sav"), "Savex.sav");
  // An empty name stays empty and does not turn into the folder itself.
  EXPECT_EQ(JoinPath("Save", ""), "");
  // A bare name gets "Save\" put in front, while one that already starts with the folder, in
  // either case and with either slash, passes unchanged. Starting with Save is not enough when
  // ".." follows, and a leading space is refused too. Refused rows have no path to expect.
  struct Case {
    const char* name;
    bool ok;
    const char* path;
  } cases[] = {
      {"Save\\Slot1.sav", true, "Save\\Slot1.sav"},
      {"save/Slot1.sav", true, "save/Slot1.sav"},
      {"Slot1.sav", true, "Save\\Slot1.sav"},
      {"Save\\..\\..\\etc\\passwd", false, nullptr},
      {"../outside.sav", false, nullptr},
      {"/etc/passwd", false, nullptr},
      {"C:\\Windows\\x.sav", false, nullptr},
      {"\\\\server\\share\\x.sav", false, nullptr},
      {" Slot1.sav", false, nullptr},
      {"", false, nullptr},
  };
  for (const Case& c : cases) {
    // The marker text shows that a refused name leaves the output string as it was.
    std::string out = "untouched";
    EXPECT_EQ(ConfineSaveName(c.name, &out), c.ok) << c.name;
    EXPECT_EQ(out, c.ok ? c.path : "untouched") << c.name;
  }
}

}  // namespace
}  // namespace drev::test
