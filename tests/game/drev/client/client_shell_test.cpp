// The client shell's slots and start-up: commands, view and gameplay answers across the
// world and game states, the screen tint, the world name, and what a failed start-up leaves
// undone.
#include <cstring>
#include <map>
#include <string>

#include "render/frame/camera_hooks.h"
#include "render/frame/render_bridge.h"
#include "drev/client/client_utilities.h"
#include "shell_fixture.h"

namespace drev::test {
namespace {

// Commands, the pitch and the gameplay answer over the shell's states.
TEST_F(ShellTest, CommandsPitchAndGameplayOverTheStates) {
  ASSERT_TRUE(Start());
  struct Case {
    const char* name;
    bool inWorld;
    int32_t gameState;
    uint8_t playerState;
    bool cinematic;
    bool commands;  // activation, flashlight and next weapon act
    float pitch;
    bool gameplay;
  } cases[] = {
      {"out of the world", false, GS_PLAYING, 1, false, false, 0.0f, false},
      {"playing", true, GS_PLAYING, 1, false, true, 0.3f, true},
      {"loading", true, GS_LOADING, 1, false, true, 0.3f, false},
      {"menus, alive", true, GS_FOLDER, 1, false, false, 0.3f, false},
      {"menus, dead", true, GS_FOLDER, 2, false, true, 0.3f, false},
      {"menus, dying", true, GS_FOLDER, 3, false, true, 0.3f, false},
      {"cinematic", true, GS_PLAYING, 1, true, true, 0.0f, false},
  };
  client.listenerPos = {1, 2, 3};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shell->SetInWorld(c.inWorld);
    shell->Interface().ChangeState(c.gameState);
    Deliver(MID_PLAYER_STATE, [&](IKRMessage* m) { WriteByteBody(m, c.playerState); });
    shell->OnCinematicCamera(c.cinematic ? 1 : 0);
    shell->SetViewAngles(0.3f, 0.0f);
    client.sent.clear();
    const bool lightWas = shell->Flashlight().IsOn();
    shell->OnCommandOn(CGameClientShell::kCommandActivate);
    shell->OnCommandOn(CGameClientShell::kCommandFlashlight);
    shell->OnCommandOn(CGameClientShell::kCommandNextWeapon);
    shell->OnCommandOn(5);  // no meaning
    EXPECT_EQ(client.Sent(MID_PLAYER_ACTIVATE).size(), c.commands ? 1u : 0u);
    EXPECT_EQ(shell->Flashlight().IsOn(), c.commands ? !lightWas : lightWas);
    const std::vector<SentMessage> next = client.Sent(MID_PLAYER_ACTION);
    ASSERT_EQ(next.size(), c.commands ? 2u : 0u);
    if (c.commands) {
      // The flashlight tells the server it went on or off, then the next weapon goes.
      const uint8_t event = lightWas ? FLASHLIGHT_OFF : FLASHLIGHT_ON;
      EXPECT_EQ(next[0].bytes, (std::vector<uint8_t>{PA_FLASHLIGHT, event}));
      EXPECT_EQ(next[1].bytes, std::vector<uint8_t>{PA_NEXT_WEAPON});
      IKRMessage* body = MakeMessage([&](IKRMessage* m) {
        const SentMessage a = client.Sent(MID_PLAYER_ACTIVATE)[0];
        m->WriteData(a.bytes.data(), static_cast<uint32_t>(a.bytes.size()));
      });
      const ActivateBody activate = ReadActivate(body);
      body->Release();
      EXPECT_EQ(activate.position, (KRVector{1, 2, 3})) << "from the listener";
      EXPECT_EQ(activate.direction, (KRVector{0, 0, 1})) << "along its forward axis";
      EXPECT_EQ(activate.argument, 0);
    }
    EXPECT_FLOAT_EQ(shell->GetPlayerPitch(), c.pitch);
    EXPECT_EQ(shell->IsInGameplay(), c.gameplay ? 1u : 0u);
    EXPECT_EQ(shell->IsInFolders(), c.gameState == GS_FOLDER ? 1u : 0u);
    EXPECT_EQ(shell->GetStandingEyeHeight(), 53.0f);
  }
}

// The tint is the brightest of the layers, limited to 1; a layer below 0 never shows.
TEST_F(ShellTest, ScreenTintOfTheLayers) {
  ASSERT_TRUE(Start());
  KRVector tint{9, 9, 9};
  Step(1);
  EXPECT_EQ(shell->GetScreenTint(&tint), 0u);
  shell->DamageFX().SetLayer(2, {-0.5f, -1.0f, -0.25f});
  Step(1.1f);
  EXPECT_EQ(shell->GetScreenTint(&tint), 0u) << "every combined channel is 0";
  EXPECT_EQ(tint.x, 9.0f);
  shell->DamageFX().SetLayer(4, {0.25f, 2.0f, 0.0f});
  shell->DamageFX().SetLayer(7, {0.5f, 0.1f, 0.0f});
  Step(1.2f);
  ASSERT_EQ(shell->GetScreenTint(&tint), 1u);
  EXPECT_EQ(tint, (KRVector{0.5f, 1.0f, 0.0f}));
}

// The world name keeps 255 characters and goes to the context strings (63 of them).
TEST_F(ShellTest, WorldNameOfThreeHundredCharacters) {
  ASSERT_TRUE(Start());
  const std::string name(300, 'n');
  shell->SetWorldName(name.c_str());
  EXPECT_EQ(std::string(shell->GetWorldName()), std::string(255, 'n'));
  char world[128], build[64];
  drev::compat::GetContextStrings(world, sizeof world, build, sizeof build);
  EXPECT_EQ(std::string(world), std::string(63, 'n'));
  EXPECT_NE(std::string(build), "");
  shell->SetWorldName(nullptr);
  EXPECT_EQ(std::strlen(shell->GetWorldName()), 255u) << "a null name keeps the world name";
  shell->SetWorldName(shell->GetWorldName());
  EXPECT_EQ(std::strlen(shell->GetWorldName()), 255u);
}

// Start-up runs its steps in order; the first client file that fails ends the engine with
// the report and leaves the later steps undone.
TEST_F(ShellTest, StartUpFailuresInOrderLeaveTheRestUndone) {
  struct Case {
    const char* missing;
    const char* manager;
  } cases[] = {
      {"Attributes\\ClientSnd.txt", "ClientSoundMgr"},
      {"Attributes\\Weapons.txt", "WeaponMgr"},
      {"Attributes\\ClientButes.txt", "ClientButeMgr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    ShellTestClient failing;
    for (const auto& [path, text] : StartUpGameData())
      if (path != c.missing) failing.SetFile(path, text);
    auto* s = static_cast<CGameClientShell*>(CreateClientShell(&failing));
    EXPECT_EQ(s->OnEngineInitialized(nullptr, nullptr), KR_ERROR);
    EXPECT_EQ(failing.shutdownText, std::string("ERROR in CGlobalClientMgr::Init()\n\nCouldn't initialize ") +
                                        c.manager + ". Make sure the " + c.missing + " file is valid!");
    EXPECT_TRUE(failing.created.empty()) << "no camera";
    EXPECT_FALSE(s->Interface().IsInitialized());
    EXPECT_FALSE(s->SFXMgr().IsInitialized());
    EXPECT_FALSE(s->Music().IsInitialized());
    EXPECT_EQ(s->GetCamera(), 0u);
    DeleteClientShell(s);
  }
  EXPECT_EQ(g_pGameClientShell, nullptr);

  // With every file: the camera (a client camera object with the screen as its viewport),
  // the interface, the effects and the music.
  drev::engine::RenderBridge::ResetCameraHooksForTest();
  ASSERT_TRUE(Start());
  EXPECT_EQ(client.shutdownText, "");
  EXPECT_EQ(client.created, std::vector<uint8_t>{5});
  EXPECT_EQ(shell->GetCamera(), 77u);
  int32_t rect[5] = {};
  ASSERT_TRUE(drev::engine::RenderBridge::GetCameraRect(77, rect));
  EXPECT_EQ(rect[3], 640);
  EXPECT_EQ(rect[4], 480);
  EXPECT_TRUE(shell->Interface().IsInitialized());
  EXPECT_TRUE(shell->SFXMgr().IsInitialized());
  EXPECT_TRUE(shell->Music().IsInitialized());
  EXPECT_EQ(shell->Interface().GetCameraHandle(), 77u);
  shell->OnEngineTerm();
  EXPECT_EQ(client.removed, std::vector<ObjectHandle>{77});
  EXPECT_EQ(shell->GetCamera(), 0u);
  DeleteClientShell(shell);
  shell = nullptr;
  drev::engine::RenderBridge::ResetCameraHooksForTest();

  // A camera the engine refuses leaves the handle 0 and start-up goes on.
  ShellTestClient refusing;
  for (const auto& [path, text] : StartUpGameData()) refusing.SetFile(path, text);
  refusing.nextObject = 0;
  auto* s = static_cast<CGameClientShell*>(CreateClientShell(&refusing));
  EXPECT_EQ(s->OnEngineInitialized(nullptr, nullptr), KR_OK);
  EXPECT_EQ(s->GetCamera(), 0u);
  s->OnEngineTerm();
  DeleteClientShell(s);
}

// The difficulty and fade bodies at start-up: a game variable first, else the player's stored
// setting (the console's, read from autoexec.cfg before the shell starts), else the default;
// the difficulty limited to 0..3.
TEST_F(ShellTest, StartUpTakesTheStoredSettingsWhereNoGameVariableIs) {
  struct Case {
    const char* name;
    std::map<std::string, float> console;
    int gameDifficulty;  // -1: no game variable
    int difficulty, fade;
  } cases[] = {
      {"defaults", {}, -1, 1, 0},
      {"stored settings", {{"Difficulty", 2}, {"FadeBodies", 1}}, -1, 2, 1},
      {"stored above the range", {{"Difficulty", 7}}, -1, 3, 0},
      {"the game variable wins", {{"Difficulty", 2}}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearGameVars();
    if (c.gameDifficulty >= 0) SetGameVarInt("Difficulty", c.gameDifficulty);
    ShellTestClient stored;
    for (const auto& [path, text] : StartUpGameData()) stored.SetFile(path, text);
    stored.vars.insert(c.console.begin(), c.console.end());
    auto* s = static_cast<CGameClientShell*>(CreateClientShell(&stored));
    ASSERT_EQ(s->OnEngineInitialized(nullptr, nullptr), KR_OK);
    EXPECT_EQ(s->GetDifficulty(), c.difficulty);
    EXPECT_EQ(s->GetFadeBodies(), c.fade);
    s->OnEngineTerm();
    DeleteClientShell(s);
  }
  ClearGameVars();
}

// World entry and exit: what each sets and clears; the entered-world notice goes once per
// entry; a touch without an object or a collision record does nothing.
TEST_F(ShellTest, WorldEntryAndExitState) {
  ASSERT_TRUE(Start());
  shell->Interface().PlayerStats().SetWeaponOwned(3, true);
  shell->GetWeaponModel().Create(&client, 3, 1);
  shell->Flashlight().TurnOn();
  shell->OnEnterWorld();
  EXPECT_TRUE(shell->IsInWorld());
  EXPECT_EQ(shell->GetPlayerState(), PS_ALIVE);
  EXPECT_EQ(shell->GetBossBar(), 255);
  EXPECT_FALSE(shell->Interface().PlayerStats().OwnsWeapon(3)) << "owned weapons come again from the server";
  Step(1);
  EXPECT_TRUE(shell->EnteredWorldNoticeSent());
  EXPECT_EQ(client.Sent(MID_CLIENT_IN_WORLD).size(), 1u);
  Step(1.1f);
  EXPECT_EQ(client.Sent(MID_CLIENT_IN_WORLD).size(), 1u) << "once per entry";
  shell->OnExitWorld();
  EXPECT_FALSE(shell->IsInWorld());
  EXPECT_FALSE(shell->Flashlight().IsOn());
  EXPECT_EQ(shell->GetWeaponModel().GetWeaponId(), -1);
  EXPECT_EQ(shell->GetPlayerState(), PS_NONE);
  shell->OnEnterWorld();
  Step(1.2f);
  EXPECT_EQ(client.Sent(MID_CLIENT_IN_WORLD).size(), 2u);
  CollisionInfo info;
  EXPECT_EQ(shell->OnTouchNotify(0, &info, 1), 0u);
  EXPECT_EQ(shell->OnTouchNotify(5, nullptr, 1), 0u);
  EXPECT_EQ(shell->OnTouchNotify(5, &info, 1), 0u);
}

// Start-up binds the 32 rebindable commands to their default keys, then the player's
// "KeyBind_%d" values: a key press reaches the command it is bound to.
TEST_F(ShellTest, KeyBindingsAtStartUp) {
  client.vars["KeyBind_0"] = 82;  // forward on the up arrow
  client.vars["KeyBind_8"] = 0;   // fire unbound
  client.vars["KeyBind_6"] = -3;  // no key code: the default stays
  ASSERT_TRUE(Start());
  drev::compat::InputBindings& b = drev::compat::InputBindings::Instance();
  const std::pair<int32_t, int32_t> expected[] = {{0, 82}, {1, 22}, {13, 4}, {14, 7}, {7, 225}, {6, 44},
                                                  {5, 6},  {8, 0},  {3, 21}, {2, 8},  {77, 28}, {15, 0}};
  for (const auto& [command, key] : expected) EXPECT_EQ(b.GetKeyForCommand(command), key) << "command " << command;
  b.SetKeyState(82, true);
  EXPECT_TRUE(b.IsCommandOn(0));
  b.SetKeyState(1, true);
  EXPECT_FALSE(b.IsCommandOn(8)) << "the left mouse button fires only while bound";
  b.ResetToDefaults();
  EXPECT_EQ(b.GetKeyForCommand(8), 1) << "the default of fire is the left mouse button";
  EXPECT_EQ(b.GetKeyForCommand(0), 26);
}

}  // namespace
}  // namespace drev::test
