#pragma once
// CGameClientShell: the game's client shell, the one IClientShell of the process. It owns the
// client side of the game: the interface manager, the client attribute data, the effect
// manager, the player's movement, the player-view weapon, the client weapon inventory, the
// flashlight, the level music, the screen tint, the view angles, and the mission and level
// being played. It reaches the server shell only through game messages and the engine only
// through IKRClient and the client services.
//
// Its parts: game_client_shell.cpp (slots, start-up, world entry and exit, the world's
// environment), client_shell_update.cpp (the per-step pair, the reload hold, the weapon wheel,
// the view), client_automation.cpp (the automation switches), client_missions.cpp (missions,
// saves and continue) and client_shell_messages.cpp (server messages, the client data block).
#include <cstdint>
#include <string>
#include <vector>

#include "drev/client/client_globals.h"
#include "drev/client/client_music.h"
#include "drev/client/client_sfx_host.h"
#include "client_services.h"
#include "drev/client/client_weapon_inventory.h"
#include "drev/client/sfx/flashlight_fx.h"
#include "iclient_shell.h"
#include "ikr_client.h"
#include "drev/client/interface/interface_mgr.h"
#include "drev/shared/mission_data.h"
#include "drev/client/move_mgr.h"
#include "drev/client/sfx/sfx_mgr.h"
#include "drev/client/weapon_model.h"

struct ClientData;
struct ClientDataBlock;

// The screen flash the flash effect writes and Update plays (seconds, colour 0..1).
struct ScreenFlash {
  bool active = false;
  float hold = 0;
  float start = 0;
  float fadeIn = 0;
  float fadeOut = 0;
  KRVector colour;
};

// Player states of message 105.
enum PlayerState : int32_t { PS_NONE = 0, PS_ALIVE = 1, PS_DEAD = 2, PS_DYING = 3 };

// Deferred level actions that AdvanceToNextMissionLevel records and the next Update runs.
enum DeferredAction : uint8_t { DA_NONE = 0, DA_LOAD_LEVEL = 1, DA_CAMPAIGN_ENDED = 2, DA_NEXT_MISSION = 3 };

// The automation switches' state: tunables read once on the first step that reaches each,
// counters in client steps.
struct ClientAutomation {
  int32_t autostartCounter = -1;  // -1 not read, kOff off, else steps counted while waiting
  std::string autostartLevel;     // empty: mission 0
  int32_t skipCinematicCounter = -1;
  float autoadvanceTimer = -2.0f;  // < -1.5 not read, -1 off or spent, 0 armed, > 0 deadline
  float autoadvanceSeconds = 0;
  float autorestartDeadline = -1.0f;  // < 0 not read, 1e9 off, else the deadline
  bool autorestartFired = false;
  int32_t autoloadCounter = -1;
  uint32_t autoloadSlot = 0;
  float autosaveTimer = -2.0f;
  float autosaveSeconds = 0;
  int32_t probeCounter = -1;
  KRVector probePosition;
  KRVector probeDirection;
  // VORLEN_AUTOCOMMAND: command texts sent as message 237, each its seconds into play ("#213"
  // and "#113": the suicide and the respawn request).
  struct TimedCommand {
    float seconds = 0;
    std::string text;
  };
  std::vector<TimedCommand> commands;
  size_t nextCommand = 0;
  float commandsStart = -2.0f;  // < -1.5 not read, -1 off or spent, 0 armed, > 0 the start of play
  // VORLEN_COMMAND_FEED: a file whose lines (command texts as above, without the seconds) go
  // out as they are appended, each once it is whole, while the player is in play: a scripted
  // run sends them when what it waits for has happened.
  int8_t feedState = -1;  // -1 not read, 0 off, 1 on
  std::string feedPath;
  long feedRead = 0;  // bytes of the file sent or skipped so far
  bool feedSkipping = false;  // within a line too long to send

  static constexpr int32_t kOff = 1000000000;
};

class CGameClientShell;

// The shell as the weapon model sees it: the player statistics, the interface, the movement
// and the player's state.
class ShellWeaponHost final : public WeaponModelHost {
 public:
  explicit ShellWeaponHost(CGameClientShell* shell) : shell_(shell) {}
  int32_t GetOwnedAmmoCount(int32_t ammo) override;
  bool IsModOwned(int32_t mod) override;
  void OnWeaponEmpty() override;
  void SetSunglassMode(int32_t mode) override;
  bool IsCrosshairDynamic() override;
  bool GetAmmoSwitchHold(float* progress) override;
  IHudFont* GetHudFont() override;
  void GetViewAngles(float* pitch, float* yaw) override;
  float GetSpeedFraction() override;
  bool IsRunning() override;
  bool IsOnZipCord() override;
  void StartZipCord(ObjectHandle target) override;
  int32_t GetPlayerModelStyle() override;
  int32_t GetMissionIndex() override;
  bool IsInWorld() override;
  int32_t GetPlayerState() override;
  bool IsCinematicLive() override;

 private:
  CGameClientShell* shell_;
};

class CGameClientShell : public IClientShell {
 public:
  static constexpr float kMaxPitch = 1.4707963f;
  static constexpr float kStandingEyeHeight = 53.0f;
  static constexpr float kMouseLookScale = 0.003f;
  static constexpr float kDeathDelay = 2.5f;
  static constexpr float kAmmoSwitchHold = 0.5f;
  static constexpr uint32_t kFailureMessageId = 1013;
  // Input commands the shell reads.
  static constexpr uint32_t kCommandActivate = 2;
  static constexpr uint32_t kCommandReload = 3;
  static constexpr uint32_t kCommandFire = 8;
  static constexpr uint32_t kCommandFlashlight = 63;
  static constexpr uint32_t kCommandNextWeapon = 67;

  CGameClientShell();
  ~CGameClientShell() override;
  CGameClientShell(const CGameClientShell&) = delete;
  CGameClientShell& operator=(const CGameClientShell&) = delete;

  // ---- IClientShell ----
  KRRESULT OnEngineInitialized(void* gameId, void* reserved) override;
  void OnEngineTerm() override;
  void OnEnterWorld() override;
  void OnExitWorld() override;
  // The campaign start of the host: this game starts no campaign that way.
  uint32_t Reserved4() override { return 0; }
  void OnCinematicCamera(uint32_t on) override;
  void PreUpdate() override;
  void Update() override;
  void Draw() override;
  void OnCommandOn(int32_t command) override;
  void OnCommandOff(int32_t command) override;
  void OnKeyDown(int32_t key, int32_t repeat) override;
  void OnKeyUp(int32_t key) override;
  void OnChar(uint32_t character) override;
  void OnLButtonDown(float x, float y) override;
  void OnLButtonUp(float x, float y) override;
  void OnMouseMove(float x, float y) override;
  void OnMouseWheel(int32_t delta) override;
  uint32_t IsInFolders() override;
  uint32_t IsLoadingScreenVisible() override;
  void HideLoadingScreen() override;
  uint32_t IsInterfaceVisible() override;
  uint32_t GetIRColors(KRVector* lightScale, KRVector* modelColour) override;
  float GetEyeHeightOffset() override;
  float GetStandingEyeHeight() override { return kStandingEyeHeight; }
  float GetPlayerPitch() override;
  uint32_t IsInGameplay() override;
  void SkipCinematic() override;
  void OnMessage(uint8_t messageId, IKRMessage* msg) override;
  void OnSpecialEffectMessage(ObjectHandle object, IKRMessage* msg) override;
  void OnObjectRemove(ObjectHandle object) override;
  void SetWorldName(const char* name) override;
  uint32_t IsInWorld() override { return inWorld_ ? 1 : 0; }
  int32_t GetGameState() override { return interface_.GetGameState(); }
  uint32_t GetScreenTint(KRVector* colour) override;
  uint32_t OnTouchNotify(ObjectHandle object, CollisionInfo* info, float force) override;
  // A key string the client's animation of an object passed: to the effects bound to it.
  void OnModelKey(ObjectHandle object, ArgList* args) override;

  // Whether the game state is 7 (what the command-off slot answers).
  bool CommandOffInFolders() const { return interface_.GetGameState() == GS_FOLDER; }
  // Seeds the C library's generator with 123 (the argument is not used).
  void SeedRandom(uint32_t seed);
  // Stored and never read.
  void SetHostInfo(int32_t value, const char* text, int32_t value2);

  // ---- Views and player (client_shell_update.cpp) ----
  void EnableIRView();
  void DisableIRView() { infrared_ = false; }
  // Progress of the reload hold toward an ammunition switch (0..1); whether the current
  // weapon has another usable ammunition now.
  bool GetAmmoSwitchHold(float* progress);
  void GetPlayerViewRotation(KRRotation* rotation) const;
  void SetScreenShake(const KRVector& amount) { screenShake_ = amount; }
  // The impact screen flash: none when the position is beyond range from the camera, behind
  // it or hidden from it; else the flash of the colour scaled by nearness and facing, holding
  // for the first time, rising over the second and falling over the third (seconds).
  void StartScreenFlash(const KRVector& colour, const KRVector& position, float range, float hold, float rise,
                        float fall);
  // Message 118 along the listener's (or the tracked gun's) line, unless on the zip-cord.
  void Activate(uint8_t argument);
  void ChangeWeapon(int32_t weapon, int32_t ammo, int32_t flags);
  bool SelectWeapon(int32_t weapon);
  void OnWeaponEmpty();
  // The VR weapon wheel's items, rebuilt from the owned weapons (at most 24): the count.
  int BuildWeaponWheelItems(drev::compat::WeaponWheelEntry* items);

  // ---- Messages (client_shell_messages.cpp) ----
  // Appends the client data block of messages 180 and 181.
  void WriteClientData(IKRMessage* msg);
  void FillClientDataBlock(ClientDataBlock* out);
  void FillClientData(ClientData* out);

  // ---- Missions, saves and continue (client_missions.cpp) ----
  int StartMission(int32_t mission);
  int LoadCurrentLevel();
  int LoadWorld(const char* world, const char* dataName, const char* saveFile, uint8_t loadType);
  int LoadGame(const char* world, const char* saveFile);
  int AdvanceToNextMissionLevel();
  int RestartLevel();
  // With recordContinue the save index's "Continue" entry names the save, and a slot entry
  // (a key of the save index and its value) may come with it. The index is written only once
  // the server reports the save whole (message 191); a save that fails leaves it as it was.
  int SaveGame(const char* file, bool recordContinue = true, const char* slotKey = nullptr,
               const char* slotValue = nullptr);
  void SetDifficulty(int32_t difficulty);
  int AutoStartLevel(const char* name);
  // "Save\Autosave_" + the world's base name in lower case + ".sav", at most 127 characters.
  static std::string AutosaveNameFor(const char* world);

  // ---- State ----
  IKRClient* Client() const { return client_; }
  InterfaceMgr& Interface() { return interface_; }
  CGlobalClientMgr& Globals() { return globals_; }
  CDamageFXMgr& DamageFX() { return damageFX_; }
  CSFXMgr& SFXMgr() { return sfx_; }
  CMoveMgr& MoveMgr() { return move_; }
  WeaponModel& GetWeaponModel() { return weapon_; }
  drev::game::ClientWeaponInventory& Inventory() { return inventory_; }
  CFlashLightPlayer& Flashlight() { return flashlight_; }
  CClientMusic& Music() { return music_; }
  ScreenFlash& GetScreenFlash() { return screenFlash_; }
  const ClientAutomation& Automation() const { return automation_; }

  void SetInWorld(bool in) { inWorld_ = in; }
  int32_t GetPlayerState() const { return playerState_; }
  bool IsCinematicLive() const { return cinematic_ != 0; }
  float GetPitch() const { return pitch_; }
  float GetYaw() const { return yaw_; }
  float GetSecondPitch() const { return secondPitch_; }
  float GetSecondYaw() const { return secondYaw_; }
  void SetViewAngles(float pitch, float yaw);
  int32_t GetDifficulty() const { return difficulty_; }
  int32_t GetFadeBodies() const { return fadeBodies_; }
  void SetFadeBodies(bool on) { fadeBodies_ = on ? 1 : 0; }
  bool IsCustomLevel() const { return customLevel_ != 0; }
  float GetFrameTime() const { return frameTime_; }
  const char* GetWorldName() const { return worldName_; }
  uint8_t GetMission() const { return mission_; }
  uint8_t GetLevel() const { return level_; }
  void SetMissionLevel(uint8_t mission, uint8_t level);
  bool IsAdvancePending() const { return advancePending_ != 0; }
  uint8_t GetDeferredAction() const { return deferredAction_; }
  uint8_t GetBossBar() const { return bossBar_; }
  ObjectHandle GetCamera() const { return camera_; }
  float GetDeathTimer() const { return deathTimer_; }
  bool HasBeenInWorld() const { return beenInWorld_; }
  bool EnteredWorldNoticeSent() const { return enteredNoticeSent_ != 0; }
  bool IsInfraredOn() const { return infrared_; }
  bool IsPanSkyOn() const { return panSky_.on != 0; }
  const KRVector& GetScreenShake() const { return screenShake_; }
  // The reload hold: held now, an alternative was seen at the press, the switch happened.
  bool IsReloadHeld() const { return ammoHold_.held != 0; }
  bool IsAmmoSwitched() const { return ammoHold_.switched != 0; }

  // Game message to the server with an empty body (traced under VORLEN_MSG_TRACE).
  void SendEmptyMessage(uint8_t id);
  // Ends a client-to-server message, traced under VORLEN_MSG_TRACE (with the detail, when
  // given, after the id).
  void EndMessage(IKRMessage* msg, uint8_t id, const char* detail = nullptr);

 private:
  struct PanSky {
    int32_t on = 0;
    float xSpeed = 0, zSpeed = 0;
    float xScale = 1.0f, zScale = 1.0f;
    float xOffset = 0, zOffset = 0;
  };
  struct AmmoHold {
    uint8_t held = 0, hasAlternative = 0, switched = 0;
    float pressTime = 0, now = 0;
    int32_t alternative = 0;
  };

  // client_shell_update.cpp
  void UpdateAmmoSwitch();
  void UpdateWeaponWheel();
  void RunDeferredAction();
  void UpdateDeathTimer();
  void UpdateScreenFlash();
  void UpdateView();
  bool InPlay() const;
  // client_automation.cpp
  void RunAutomation();
  void AutoStart();
  void AutoSkipCinematic();
  void AutoAdvance();
  void AutoRestart();
  void AutoLoad();
  void AutoSave();
  void ActivationProbe();
  void AutoCommand();
  void CommandFeed();
  void SendAutoCommand(float now, const std::string& text);
  // game_client_shell.cpp
  void UpdateWorldEnvironment();
  // client_shell_messages.cpp
  void OnServerFailure(IKRMessage* msg);
  // client_missions.cpp: message 191, a save written whole; its index entries go in.
  void OnSaveWritten(IKRMessage* msg);
  void OnClientDataMessage(IKRMessage* msg);
  void OnWeaponChangeMessage(IKRMessage* msg);
  void OnDecisionMessage(IKRMessage* msg);
  // client_missions.cpp: a load request that did not go out or came back refused.
  void AbandonLoad(const char* why);

  IKRClient* client_ = nullptr;
  CPlayerSummaryMgr summary_;
  InterfaceMgr interface_{this};
  CGlobalClientMgr globals_;
  CMoveMgr move_;
  CDamageFXMgr damageFX_;
  ScreenFlash screenFlash_;
  int32_t playerState_ = PS_NONE;
  KRRotation viewRotation_;
  float pitch_ = 0, yaw_ = 0;
  float secondPitch_ = 0, secondYaw_ = 0;
  uint32_t cinematic_ = 0;
  int32_t difficulty_ = 1;
  int32_t fadeBodies_ = 0;
  int32_t customLevel_ = 0;
  float frameTime_ = 0;
  int32_t enteredNoticeSent_ = 0;
  PanSky panSky_;
  CFlashLightPlayer flashlight_;
  ShellWeaponHost weaponHost_{this};
  WeaponModel weapon_;
  drev::game::ClientWeaponInventory inventory_;
  AmmoHold ammoHold_;
  CClientMusic music_;
  KRVector screenShake_;
  char worldName_[256] = {};
  // Save requests the server has not answered yet, oldest first, with the index entries
  // that name each once it is written (an empty text: none).
  struct PendingSave {
    std::string file, continueValue, slotKey, slotValue;
  };
  std::vector<PendingSave> pendingSaves_;
  bool infrared_ = false;
  KRVector irLightScale_{1, 1, 1};
  KRVector irModelColour_{96, 32, 0};
  uint8_t mission_ = 0, level_ = 0;
  int32_t advancePending_ = 0;
  uint8_t deferredAction_ = DA_NONE;
  uint8_t bossBar_ = 255;
  ObjectHandle camera_ = 0;
  int32_t environmentRefresh_ = 1;
  bool inWorld_ = false;
  // Declared before the manager: effects deleted with it may still ask the host.
  ShellSFXHost sfxHost_{this};
  CSFXMgr sfx_;
  int32_t hostValue_ = 0;
  char* hostText_ = nullptr;
  int32_t hostValue2_ = 0;

  // Per-step values of the whole run.
  float deathTimer_ = 0;
  bool beenInWorld_ = false;
  bool physicsConstantsSet_ = false;
  ClientAutomation automation_;
};

// The process's client shell (null outside its lifetime): the weapon inventory, the
// interface and the subtitles read it.
extern CGameClientShell* g_pGameClientShell;
// The engine's model and animation service, set at the shell's start-up; client game code
// reads it.
extern ModelManager* g_pModelManager;

// The host's factory and release callback: the factory records the engine client for all
// client game code, then makes the shell.
IClientShell* CreateClientShell(IKRClient* client);
void DeleteClientShell(IClientShell* shell);
