// The engine client object: local server bootstrap, world entry, messages to the
// server, the server shell's update, quit requests, display modes and the
// configuration file.
#include "engine/client/engine_client.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/base/cvar.h"
#include "engine/server/server_console.h"
#include "client_test_env.h"
#include "support/temp_dir.h"

namespace drev::test {
namespace {

using compat::ClientMessageQueue;

// A null request is valid and selects mode 5. The bootstrap runs on the first start alone.
TEST_F(ClientTest, StartGameBringsUpTheLocalServerOnce) {
  InstallBootstrap();
  EXPECT_EQ(client->StartGame(nullptr), KR_OK);
  EXPECT_EQ(client->IsConnected(), 1u);
  EXPECT_EQ(client->GetGameMode(), 5);
  EXPECT_TRUE(LogHas("EngineClient::StartGame: local server up (mode 5)"));
  EXPECT_EQ(server->GetServerShell(), &serverShell);
  EXPECT_EQ(client->ServerShell(), &serverShell);

  // While connected only the mode changes.
  StartGameRequest request;
  request.gameMode = 3;
  EXPECT_EQ(client->StartGame(&request), KR_OK);
  // Still one after the second StartGame: a connected client does not ask for another server,
  // which would replace the one it is using.
  EXPECT_EQ(bootstraps, 1);
  int32_t mode = 0;
  EXPECT_EQ(client->GetGameModeOut(&mode), KR_OK);
  EXPECT_EQ(mode, 3);
}

TEST_F(ClientTest, StartGameFailuresLeaveTheClientDisconnectedAndRetryable) {
  EXPECT_EQ(client->StartGame(nullptr), KR_ERROR);
  EXPECT_TRUE(LogHas("ERROR: EngineClient::StartGame: no server bootstrap set"));

  // This bootstrap makes a server and hands it out but then reports failure, so the client must
  // ignore the pointer it received; LocalServer stays null.
  InstallBootstrap(/*withShell=*/false);
  EXPECT_EQ(client->StartGame(nullptr), KR_ERROR);
  EXPECT_TRUE(LogHas("ERROR: EngineClient::StartGame: server bootstrap failed"));
  EXPECT_EQ(client->IsConnected(), 0u);
  EXPECT_EQ(client->LocalServer(), nullptr);

  InstallBootstrap();
  EXPECT_EQ(client->StartGame(nullptr), KR_OK);
  // One failed run and one good run. The very first StartGame had no bootstrap to call and does
  // not count.
  EXPECT_EQ(bootstraps, 2);
}

TEST_F(ClientTest, EnterWorldTellsTheClientShellThenTheServerShellInTheServerTable) {
  std::unique_ptr<engine::IEngineClientShell> host(compat::CreateClientShellHost(&clientShell, nullptr));
  client->SetClientShellHost(host.get());
  EXPECT_FALSE(client->EnterWorld());  // not started
  InstallBootstrap();
  ASSERT_EQ(client->StartGame(nullptr), KR_OK);
  EXPECT_FALSE(client->EnterWorld());  // no world yet
  EXPECT_TRUE(ShellEvents().empty());

  LoadWorld();
  // Makes a known table current, so that the checks can see EnterWorld switch to the server table
  // for the server shell and back again afterwards.
  compat::SetCurrentTable(&clientTable);
  EXPECT_TRUE(client->EnterWorld());
  EXPECT_EQ(ShellEvents(), (std::vector<std::string>{"client:enter", "server:enter"}));
  EXPECT_EQ(serverShell.tableAtEnter, &serverTable);
  EXPECT_EQ(compat::GetCurrentTable(), &clientTable);
  EXPECT_TRUE(LogHas("EngineClient::EnterWorld: player entered the world"));

  EXPECT_TRUE(client->EnterWorld());  // entered: no second notice
  EXPECT_EQ(ShellEvents().size(), 2u);
  // Clearing the flag is what allows a second pair of notices, bringing the count from 2 to 4.
  client->ClearEnteredWorld();  // a new client world
  EXPECT_TRUE(client->EnterWorld());
  EXPECT_EQ(ShellEvents().size(), 4u);

  // A world-only boot attaches a server without a shell: connected, never entered.
  client->SetLocalServer(server.get());
  EXPECT_EQ(client->IsConnected(), 1u);
  // Attaching a server also resets the entered state, which the calls above had set.
  EXPECT_FALSE(client->EnteredWorld());
  // The world is still loaded on this server, so the refusal is due to the missing shell.
  EXPECT_FALSE(client->EnterWorld());
  client->SetLocalServer(nullptr);
  EXPECT_EQ(client->IsConnected(), 0u);
}

// The local server delivers its game messages to the host's client shell, from the start of
// the game and from a host set later; a detached host hears nothing more.
TEST_F(ClientTest, TheLocalServerDeliversToTheHostsClientShell) {
  std::unique_ptr<engine::IEngineClientShell> host(compat::CreateClientShellHost(&clientShell, nullptr));
  client->SetClientShellHost(host.get());
  InstallBootstrap();
  ASSERT_EQ(client->StartGame(nullptr), KR_OK);
  EXPECT_EQ(server->GetClientShell(), &clientShell);
  const uint8_t body[] = {2};
  // The one-byte body 2 under id 105 is what the fake client shell turns into "client:message 105
  // 2".
  server->DeliverMessage(105, body, sizeof body);
  EXPECT_EQ(ShellEvents(), (std::vector<std::string>{"client:message 105 2"}));

  client->SetClientShellHost(nullptr);
  // Detaching the host must reach through to the server, which would otherwise keep calling a
  // shell that may be gone.
  EXPECT_EQ(server->GetClientShell(), nullptr);
  server->DeliverMessage(105, body, sizeof body);
  EXPECT_EQ(ShellEvents().size(), 1u);
  client->SetClientShellHost(host.get());
  EXPECT_EQ(server->GetClientShell(), &clientShell);
  // The host is a local and dies before TearDown destroys the client and server, so it is detached
  // first.
  client->SetClientShellHost(nullptr);
}

// Each message keeps the id it was started with, also when two are written at once.
TEST_F(ClientTest, MessagesReachTheServerShellUnderTheirOwnIds) {
  InstallBootstrap();
  ASSERT_EQ(client->StartGame(nullptr), KR_OK);
  IKRMessage* a = client->StartMessage(100);
  IKRMessage* b = client->StartMessage(101);
  client->WriteMsgU8(a, 'a');
  client->WriteMsgU8(b, 'b');
  // The queue follows the order in which messages are ended, not started: b, then a, then c.
  // Ending them crosswise also shows that the id belongs to the message and not to the client.
  EXPECT_EQ(client->EndMessage(b, 0), KR_OK);
  EXPECT_EQ(client->EndMessage2(a, 0), KR_OK);
  IKRMessage* c = client->StartMessage(102);
  client->WriteMsgU8(c, 'c');
  client->EndMessage(c, 0);
  ASSERT_EQ(ClientMessageQueue::Instance().Size(), 3u);

  // The server delivers up to the first barrier message; the rest waits.
  ClientMessageQueue::Instance().SetBarrierPredicate([](int32_t id) { return id == 100; });
  EXPECT_TRUE(ClientMessageQueue::Instance().HasBarrierMessage());
  // With 100 as the barrier and the queue holding 101, 100, 102, just 101 goes out. 102 is no
  // barrier itself but waits behind one, which keeps the order intact.
  server->DeliverClientMessagesBeforeBarrier();
  EXPECT_EQ(serverShell.messages, (std::vector<std::pair<int, std::string>>{{101, "b"}}));
  // The unrestricted call ignores the barrier and delivers the remaining two in order.
  server->DeliverClientMessages();
  EXPECT_EQ(serverShell.messages, (std::vector<std::pair<int, std::string>>{{101, "b"}, {100, "a"}, {102, "c"}}));
}

TEST_F(ClientTest, MessagesWithoutAServerShellOrAStartAreDropped) {
  // A null message is a caller's error, whereas the two drops below return KR_OK; the empty queue
  // at the end is what shows they were dropped.
  EXPECT_EQ(client->EndMessage2(nullptr, 0), KR_ERROR);
  EXPECT_EQ(client->EndMessage(client->StartMessage(7), 0), KR_OK);  // no server shell yet
  InstallBootstrap();
  ASSERT_EQ(client->StartGame(nullptr), KR_OK);
  EXPECT_EQ(client->EndMessage(client->CreateMessage(), 0), KR_OK);  // never started: no id
  EXPECT_EQ(ClientMessageQueue::Instance().Size(), 0u);
}

TEST_F(ClientTest, ServerShellUpdateGetsTheServersFrameTime) {
  client->UpdateServerShell();  // no shell: nothing
  InstallBootstrap();
  ASSERT_EQ(client->StartGame(nullptr), KR_OK);
  // Set in milliseconds and handed to the shell in seconds: 50 becomes 0.05.
  compat::SetThreadFrameTime(50.0f);
  client->UpdateServerShell();
  EXPECT_FLOAT_EQ(serverShell.lastUpdate, 0.05f);
  compat::SetThreadFrameTime(500.0f);  // the server clamps its frame time
  client->UpdateServerShell();
  // 500 ms would be 0.5 s, but the server caps the step at 0.1 s.
  EXPECT_FLOAT_EQ(serverShell.lastUpdate, 0.1f);
  // Stop does not touch the frame time, so the test ends its own 500 ms setting here.
  compat::SetThreadFrameTime(-1.0f);
}

TEST_F(ClientTest, QuitRequestsSetTheEngineFlag) {
  // An empty message raises the flag without writing a log line, hence the count of 0.
  client->ShutdownWithMessage("");
  EXPECT_EQ(compat::GetEngineGlobals().quitRequest, 1);
  EXPECT_EQ(LogRing::Instance().Count(), 0u);
  // Lowered by hand before each further request, so that the final check cannot pass on a flag
  // left over from an earlier call.
  compat::GetEngineGlobals().quitRequest = 0;
  client->ShutdownWithMessage("disk full");
  EXPECT_TRUE(LogHas("Shutdown: disk full"));
  compat::GetEngineGlobals().quitRequest = 0;
  client->Shutdown();
  // The escaped bytes are the UTF-8 form of an em dash, so the match does not depend on how the
  // source file is encoded.
  EXPECT_TRUE(LogHas("EngineClient::Shutdown \xE2\x80\x94 quit requested by game code (menu Quit)"));
  EXPECT_EQ(compat::GetEngineGlobals().quitRequest, 1);
}

TEST_F(ClientTest, AxisOffsetsReadTheMouseOncePerStep) {
  compat::InputBindings::Instance().ResetForTest();
  compat::InputBindings::Instance().AddMouseDelta(100, -50);
  float first[3], second[3];
  client->GetAxisOffsets(first);
  compat::InputBindings::Instance().AddMouseDelta(7, 7);
  // The 7, 7 added since the first read must not show yet: all reads within a step return the
  // latched values.
  client->GetAxisOffsets(second);
  EXPECT_FLOAT_EQ(first[0], 100 * 0.00190986f);
  EXPECT_FLOAT_EQ(first[1], -50 * 0.00190986f);
  EXPECT_EQ(first[2], 0.0f);
  EXPECT_EQ(std::vector<float>(first, first + 3), std::vector<float>(second, second + 3));
  client->ResetAxisLatch();
  client->GetAxisOffsets(second);
  // After the latch is reset the new reading is 7 alone, since the first read used up the 100.
  EXPECT_FLOAT_EQ(second[0], 7 * 0.00190986f);
  client->GetAxisOffsets(nullptr);
  compat::InputBindings::Instance().ResetForTest();
}

TEST_F(ClientTest, DisplayModesComeSortedOnlyWithADesktopWindow) {
  DisplayMode current;
  EXPECT_EQ(client->GetCurrentDisplayMode(nullptr), KR_ERROR);
  EXPECT_EQ(client->GetCurrentDisplayMode(&current), KR_OK);
  EXPECT_EQ(current.width, 640u);
  EXPECT_STREQ(current.renderName, "OpenGL");

  compat::ClientScreenInfo info;
  // The window size, not the mode list, is what GetCurrentDisplayMode reports from here on.
  info.windowSize = [] { return compat::ScreenMode{1280, 720, 60}; };
  info.displayModes = [] {
    return std::vector<compat::ScreenMode>{{1920, 1080, 60}, {800, 600, 60}, {1280, 1024, 75}, {1280, 720, 60}};
  };
  client->SetScreenInfo(info);  // VR or no window: no list
  EXPECT_EQ(client->GetDisplayModes(), nullptr);
  info.desktopWindow = true;
  client->SetScreenInfo(info);
  DisplayMode* list = client->GetDisplayModes();
  std::vector<std::pair<uint32_t, uint32_t>> sizes;
  for (DisplayMode* m = list; m; m = m->next) sizes.push_back({m->width, m->height});
  // Sorted by width and then by height, so 1280 x 720 comes before 1280 x 1024.
  EXPECT_EQ(sizes, (std::vector<std::pair<uint32_t, uint32_t>>{{800, 600}, {1280, 720}, {1280, 1024}, {1920, 1080}}));
  // Returns null so that the caller can overwrite its pointer; the list must not be used after
  // this.
  EXPECT_EQ(client->FreeDisplayModes(list), nullptr);
  ASSERT_EQ(client->GetCurrentDisplayMode(&current), KR_OK);
  EXPECT_EQ(current.width, 1280u);
  EXPECT_EQ(current.height, 720u);
}

TEST_F(ClientTest, WriteConfigFileSavesTheArchivedVariables) {
  TempDir dir;
  const std::string path = (dir / "game.cfg").string();
  EXPECT_EQ(client->WriteConfigFile(path.c_str()), KR_ERROR);  // no registry
  engine::CVarRegistry registry;
  registry.RegisterString("PlayerName", "Ilsa", engine::kCVarArchive);
  compat::GetEngineGlobals().registry = &registry;
  EXPECT_EQ(client->WriteConfigFile(nullptr), KR_ERROR);
  EXPECT_EQ(client->WriteConfigFile(path.c_str()), KR_OK);
  EXPECT_NE(dir.read("game.cfg").find("PlayerName"), std::string::npos);
  // Missing folders are not created; the write simply fails.
  EXPECT_EQ(client->WriteConfigFile((dir / "missing/folder/x.cfg").string().c_str()), KR_ERROR);

  // Slot 20 hands out the application's variables; 21 and 22 read them.
  HCONSOLEVAR var = client->GetConsoleVar("PlayerName");
  EXPECT_STREQ(client->GetVarValueString(var), "Ilsa");
  EXPECT_EQ(client->GetConsoleVar("Nope"), nullptr);
  EXPECT_EQ(client->GetVarValueFloat(nullptr), 0.0f);
  // The registry is a local, and Stop does not clear this pointer, so it has to be dropped here.
  compat::GetEngineGlobals().registry = nullptr;
}

TEST_F(ClientTest, ServerConsoleVariablesAndSky) {
  // The store works without a running server. The fixture does not reset it, so the name is one
  // that belongs to this test.
  compat::ServerConVarStore::Instance().Set("ClientTestGravity", "-1200.5");
  EXPECT_FLOAT_EQ(client->GetServerConVarFloat("ClientTestGravity"), -1200.5f);
  EXPECT_STREQ(client->GetServerConVarString("ClientTestGravity"), "-1200.5");
  // A missing variable is null as a string but 0 as a number, so the string form alone can tell
  // missing from zero.
  EXPECT_EQ(client->GetServerConVarString("ClientTestMissing"), nullptr);
  EXPECT_EQ(client->GetServerConVarFloat("ClientTestMissing"), 0.0f);

  SkyDef sky;
  EXPECT_EQ(client->GetSkyDef(&sky), KR_NOT_FOUND);  // no server
  InstallBootstrap();
  ASSERT_EQ(client->StartGame(nullptr), KR_OK);
  EXPECT_EQ(client->GetSkyDef(nullptr), KR_NOT_FOUND);
  // With a server attached the answer is the server's own; the test compares the result codes, not
  // the contents of the sky.
  EXPECT_EQ(client->GetSkyDef(&sky), server->GetSkyDef(&sky));
}

}  // namespace
}  // namespace drev::test
