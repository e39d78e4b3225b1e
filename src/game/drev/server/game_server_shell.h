#pragma once
// CGameServerShell: the game's server shell. The engine calls it for clients, game
// messages, world loads, saves and the per-tick update; it owns the server attribute
// managers, the command manager, the music manager, the mission data, the teams, the
// time of day and the table of connected clients.
#include <cstdint>
#include <set>
#include <string>

#include "drev/server/character_mgr.h"
#include "drev/server/command_mgr.h"
#include "drev/server/console_var_tracker.h"
#include "drev/shared/game_messages.h"
#include "iserver_shell.h"
#include "drev/shared/mission_data.h"
#include "drev/server/music_mgr.h"
#include "drev/server/server_managers.h"
#include "drev/shared/server_option_mgr.h"
#include "drev/server/server_player.h"
#include "drev/server/team_list.h"

// One key point of the level's time of day.
struct TimeOfDayRamp {
  float RampTime = -1.0f;  // hours; -1 marks a point that is not set
  KRVector RampColor;      // 0 to 1 per component
  HSTRING target = nullptr;
  HSTRING message = nullptr;

  TimeOfDayRamp() = default;
  ~TimeOfDayRamp();
  TimeOfDayRamp(const TimeOfDayRamp&) = delete;
  TimeOfDayRamp& operator=(const TimeOfDayRamp&) = delete;
  void SetTarget(const char* text);
  void SetMessage(const char* text);
  void Reset();
};

struct ObjectiveList {
  uint32_t ids[20] = {};
  uint32_t count = 0;
  void Clear() { count = 0; }
};

// The game-info block the engine may fill (6528 bytes as the engine lays it out).
#pragma pack(push, 1)
struct ServerGameInfo {
  char serverName[25];
  uint8_t gameType;
  uint8_t levelCount;
  char levels[50][128];
  uint8_t spare;
  float options[20];
  uint8_t unused[20];
};
#pragma pack(pop)

class CGameServerShell : public IServerShell {
 public:
  static constexpr int kMaxClients = 128;
  static constexpr int kRampPoints = 12;
  static constexpr uint16_t kProtocolVersion = 260;
  // The handshake's fixed values, shared with the client shell.
  static constexpr uint32_t kChallenge = 0x5D3A91C7u;
  static constexpr uint32_t kHandshakeMask = 0x2F81E46Bu;

  explicit CGameServerShell(IKRServer* server);
  ~CGameServerShell() override;

  // IServerShell
  uint32_t ShouldRunPhysics(float) override { return 0; }
  uint32_t OnHostMessage(const char* text, uint32_t length) override;
  void OnAddClient(ClientRecord* client) override;
  void OnRemoveClient(ClientRecord* client) override;
  BaseClass* OnClientEnterWorld(ClientRecord* client, void* clientData, uint32_t length) override;
  void OnClientExitWorld(ClientRecord* client) override;
  void OnWorldLoading() override;
  void OnWorldLoaded() override;
  void OnMessage(ClientRecord* client, uint8_t messageId, IKRMessage* msg) override;
  void SaveState(IKRMessage* msg, uint32_t saveFlags) override;
  // The engine's copy of the block, after the objects: skipped when the level's
  // WorldProperties record brought the block already.
  void LoadState(IKRMessage* msg, uint32_t loadFlags) override;
  // The copy in the WorldProperties record: always read (the record's own fields follow it).
  void LoadStateFromRecord(IKRMessage* msg, uint32_t loadFlags);
  void OnClientCommand(ClientRecord* client, uint32_t request) override;
  void Update(float frameTime) override;
  void DoPendingAutosave() override;
  void CacheFiles() override;
  uint32_t HandleQueryPacket(const char* packet, uint32_t length, const void* senderAddress) override;

  // Clients and messages.
  void BindPlayerToClient(IServerPlayer* player, ClientRecord* client);
  void SendPlayerInfo(ClientRecord* recipient, IServerPlayer* player, bool newPlayer);
  void SendObjectives(ClientRecord* client);
  void SendServerOptions(ClientRecord* client);
  void KillAllAIs();

  // Saves and loads.
  void HandleLoadRequest(ClientRecord* client, IKRMessage* msg);
  void HandleSaveRequest(ClientRecord* client, IKRMessage* msg);
  bool SaveGameObjects(const char* fileName);
  bool HasLevelAutosave();
  // "Save\Autosave_<level without directories, lower case>.sav", at most 127 characters.
  std::string AutosaveFileName() const { return AutosaveFileNameFor(CurrentLevelName()); }
  static std::string AutosaveFileNameFor(const std::string& level);
  // Called by the player's respawn.
  void SetAutosavePending(bool recordLevel) {
    autosavePending_ = 1;
    autosaveRecordsLevel_ = recordLevel ? 1 : 0;
  }

  // Levels, rounds and time of day.
  BaseClass* FindStartPoint(IServerPlayer* player);
  bool StartPointOccupied(const KRVector& position, IServerPlayer* player);
  void ExitLevel(bool tellClients);
  void HandleExitRequest(ClientRecord* client);
  void EndRound();
  void CheckRoundEnd();
  void AdvanceLevel();
  int StartMultiplayerLevel(const char* world);
  void UpdateTimeOfDay(float frameTime);
  void SendTimeOfDay(ClientRecord* client);

  ObjectiveList* GetObjectives(int team) { return team >= 0 && team < 3 ? &objectives_[team] : nullptr; }
  ObjectiveList* GetCompletedObjectives(int team) { return team >= 0 && team < 3 ? &completed_[team] : nullptr; }
  TimeOfDayRamp* GetTimeOfDayRamp(int index) { return index >= 0 && index < kRampPoints ? &ramps_[index] : nullptr; }

  // State read by the rest of the game and by tests.
  int32_t GetGameType() const { return gameInfo_.gameType; }
  float GetTimeOfDay() const { return timeOfDay_; }
  void SetTimeOfDay(float seconds) { timeOfDay_ = seconds; }
  const uint8_t* LightColor() const { return lightColor_; }
  const int8_t* LightDirection() const { return lightDir_; }
  uint32_t CurrentRampIndex() const { return currentRamp_; }
  uint32_t RampCount() const { return rampCount_; }
  uint8_t RestoreFlags() const { return restoreFlags_; }
  int32_t Difficulty() const { return difficulty_; }
  int32_t AutosaveCount() const { return autosaveCount_; }
  bool AutosavePending() const { return autosavePending_ != 0; }
  const std::set<std::string>& AutosavedLevels() const { return autosavedLevels_; }
  TeamList& Teams() { return teams_; }
  CCommandMgr& Commands() { return commands_; }
  CMusicMgr& Music() { return music_; }
  CGlobalServerMgr& ServerMgrs() { return serverMgrs_; }
  CMissionData& MissionData() { return missionData_; }
  ClientRecord* Client(int i) const { return clients_[i]; }
  bool MissionLoadoutPending() const { return missionLoadoutPending_ != 0; }
  void ClearMissionLoadoutPending() { missionLoadoutPending_ = 0; }
  int32_t RoundResult() const { return roundResult_; }
  bool RoundOver() const { return roundOver_ != 0; }
  // The current level's name: the shell's (multiplayer) or the engine's world name.
  std::string CurrentLevelName() const;
  // Debug requests and the command text of messages 235 and 237 come only from the local
  // client of a single-player game, or with the console variable "DebugMessages" on.
  bool DebugMessagesAllowed(ClientRecord* client) const;

 private:
  // The game info's level list as far as its table holds (50 names at most).
  int LevelCount() const { return gameInfo_.levelCount < 50 ? gameInfo_.levelCount : 50; }
  bool ValidLevelIndex(int32_t index) const { return index >= 0 && index < LevelCount(); }
  void PerLevelSetup();
  void RegisterConsoleVars();
  void SendHostReport(int kind, const std::string& lines);
  IServerPlayer* PlayerOf(ClientRecord* client) const;
  int32_t ClientId(ClientRecord* client) const;
  int ClientIndex(ClientRecord* client) const;
  void HandleHandshake(ClientRecord* client, IKRMessage* msg);
  void HandleDebugRequest(ClientRecord* client, IServerPlayer* player, uint8_t request, uint8_t argument);
  void HandleDebugTrigger(IServerPlayer* player, IKRMessage* msg);
  void HandleChat(ClientRecord* client, IServerPlayer* player, uint8_t id, IKRMessage* msg);
  void SkipCinematic();
  void ReplyFailure(ClientRecord* client, uint8_t code);
  // Message 191: the save of that name is whole on disk.
  void SendSaveWritten(ClientRecord* client, const std::string& file);
  void HandleTeamChange(ClientRecord* client, IServerPlayer* player, uint8_t teamId);

  IKRServer* server_;
  TimeOfDayRamp ramps_[kRampPoints];
  uint32_t rampCount_ = 0;
  uint32_t currentRamp_ = 0;
  float pingTimer_ = 0;
  ConsoleVarTracker say_, showTime_, worldTime_, worldTimeSpeed_;
  float timeOfDay_ = 43200.0f;
  float todAccumulator_ = 0;
  uint8_t lightColor_[3] = {64, 64, 64};
  int8_t lightDir_[3] = {0, 0, 0};
  CCharacterMgr characters_;
  ClientRecord* clients_[kMaxClients] = {};
  ServerGameInfo gameInfo_{};
  int32_t currentLevelIndex_ = 0;
  int32_t clientListChanged_ = 1;
  int32_t hostReports_ = 0;
  uint8_t restoreFlags_ = 1;
  int32_t difficulty_ = 1;
  int32_t fadeBodies_ = 1;
  HCONSOLEVAR switchWorld_ = nullptr;
  int32_t perLevelSetupPending_ = 1;
  int32_t autosavePending_ = 0;
  uint8_t autosaveRecordsLevel_ = 0;
  int32_t autosaveCount_ = 0;
  std::set<std::string> autosavedLevels_;
  CGlobalServerMgr serverMgrs_;
  CCommandMgr commands_;
  CMusicMgr music_;
  CMissionData missionData_;
  int32_t missionLoadoutPending_ = 0;
  ObjectiveList objectives_[3];
  ObjectiveList completed_[3];
  int32_t roundOver_ = 0;
  int32_t nextLevelRequested_ = 0;
  int32_t roundResult_ = 0;
  float roundEndTime_ = 0;
  TeamList teams_;
  CServerOptionMgr serverOptions_;
  int32_t queriesDisabled_ = 0;
  char serverName_[128] = {};
  char currentLevelName_[128] = {};
  ConsoleVarTracker resetAIReactions_;
  int32_t lastStartPointCount_ = -1;
  // A world's loaded step ran and no load has started since: what an autosave needs.
  bool levelUp_ = false;
  // The last load request stopped after its world loaded (a restore refused as damaged, a
  // world that would not run): what stands is no level to autosave until the next load.
  bool loadRefused_ = false;
  // The shell's block was read since the world loaded: a save carries it twice (in the
  // WorldProperties record and after the objects), and it is taken once.
  bool stateRestored_ = false;
  bool infiniteAmmo_ = false;
};

// The running shell (null without one).
CGameServerShell* GetGameServerShell();
// The factory the game module hands to the engine.
IServerShell* CreateGameServerShell(IKRServer* server);
// Weapon fire reads it; debug request 16 toggles it.
bool InfiniteAmmoOn();
void SetInfiniteAmmo(bool on);

// Path joining: an absolute path (leading "/" or a drive letter and ":") stays as given,
// otherwise base and path are joined with no separator added.
std::string JoinPath(const std::string& base, const std::string& path);
std::string MakeUserPath(const std::string& path);
// A save name from a client or a save header kept inside the "Save" folder: relative, no
// ".." part; names without the folder get it. False (nothing written) when refused.
bool ConfineSaveName(const char* name, std::string* out);
