// CGameClientShell: which world the player plays. Missions start from their first level, the
// current level loads, a level exit advances to the next level or mission (recorded here, run
// by the next step), the level restarts from its autosave, games are saved with a continue
// entry, and the difficulty goes to the server.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "client_services.h"
#include "engine_services.h"
#include "drev/client/game_client_shell.h"
#include "drev/shared/game_messages.h"
#include "drev/client/client_utilities.h"
#include "drev/shared/mission_mgr.h"
#include "music_services.h"

namespace {

constexpr const char* kSaveIni = "Save\\Save1001.ini";
constexpr const char* kSaveSection = "DREV";
// SaveGame drops the oldest unanswered request to make room for a ninth.
constexpr size_t kMaxPendingSaves = 8;
// What the menus say after a load that came to nothing.
constexpr const char* kLevelNotLoaded = "The level could not be loaded.";

// The part of a world name after its last "\" or "/".
const char* BaseName(const char* world) {
  // A name without separators is returned whole, and one that ends in a separator gives an empty
  // string. The result points into the argument and lives only as long as it does.
  const char* base = world;
  for (const char* p = world; *p; ++p)
    if (*p == '\\' || *p == '/') base = p + 1;
  return base;
}

// Whether the world name of a save header names the world. The engine stores the name
// without its worlds folder ("Worlds\Dock\Pier" as "Dock/Pier"); a header name without
// folders is compared with the world's base name.
bool IsSavedWorld(const char* saved, const char* world) {
  const char* rest = world;
  // Skips the folder and its separator, 7 characters, so "Worlds\Dock\Pier" is compared from
  // "Dock\Pier" on.
  if (strncasecmp(rest, "Worlds", 6) == 0 && (rest[6] == '\\' || rest[6] == '/')) rest += 7;
  const auto fold = [](char c) {
    return c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  };
  const char* a = saved;
  const char* b = rest;
  while (*a && *b && fold(*a) == fold(*b)) ++a, ++b;
  // Both strings must end together; a saved "Dock/Pie" is not a match for "Dock/Pier".
  if (!*a && !*b) return true;
  // Reached when the full names differ: a saved "pier" still matches "Worlds\Dock\Pier" by base
  // name, but a saved "Quay/Pier" has a folder and is refused.
  return !std::strpbrk(saved, "\\/") && drev::compat::CompareNoCase(saved, BaseName(world)) == 0;
}

void StopMusicNow() {
  if (const KRMusicServices* music = GetMusicServices(); music && music->Stop) music->Stop(0);
}

}  // namespace

// Builds the name from the base name alone, in lower case: "Worlds\Dock\Pier" gives
// "Save\Autosave_pier.sav". Worlds with the same base name in different folders share one
// autosave, which is why RestartLevel checks the world stored inside the file before it restores.
std::string CGameClientShell::AutosaveNameFor(const char* world) {
  static const std::string prefix = "Save\\Autosave_";
  static const std::string suffix = ".sav";
  std::string base = BaseName(world ? world : "");
  for (char& c : base)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // The prefix takes 14 characters and the suffix 4, which leaves 109 for the base name and keeps
  // the whole name within 127.
  const size_t room = 127 - prefix.size() - suffix.size();
  if (base.size() > room) base.resize(room);
  return prefix + base + suffix;
}

void CGameClientShell::AbandonLoad(const char* why) {
  drev::compat::GameLog(2, "[f449-load] %s \xE2\x80\x94 back to the menus", why);
  interface_.HideLoadingScreen();
  // The folders were left for the load: the main menu comes back, not an empty page.
  if (interface_.GetGameState() != GS_FOLDER || interface_.GetCurrentFolder() == 0) {
    interface_.SwitchToFolder(FOLDER_MAIN);
  }
  interface_.ShowFolderNotice(kLevelNotLoaded);
}

// Returns 1 once the load request is sent, not when the level is running. An unknown mission
// returns 0 before any state changes.
int CGameClientShell::StartMission(int32_t mission) {
  const CMissionMgr* missions = CMissionMgr::Instance();
  if (!missions || !missions->GetMission(mission)) return 0;
  mission_ = static_cast<uint8_t>(mission);
  level_ = 0;
  interface_.PlayerStats().ClearMissionGear();
  interface_.PlayerStats().UnlockCarriedGear();
  interface_.ChangeState(GS_LOADING);
  // LoadWorld may already have called AbandonLoad when it fails, so the failure path below
  // abandons the load only if the state is still GS_LOADING.
  if (LoadCurrentLevel()) return 1;
  if (client_) client_->PrintToConsole("ERROR in StartMission: couldn't start mission %d", mission);
  // No load request went out: nothing would ever end the loading state.
  if (interface_.GetGameState() == GS_LOADING) AbandonLoad("the mission could not start");
  return 0;
}

int CGameClientShell::LoadCurrentLevel() {
  const CMissionMgr* missions = CMissionMgr::Instance();
  if (!missions) return 0;
  const MissionRecord* record = missions->GetMission(mission_);
  if (!record) {
    drev::compat::GameLog(2, "[f449-load] no mission %d", mission_);
    return 0;
  }
  if (level_ >= record->nNumLevels) {
    drev::compat::GameLog(2, "[f449-load] level %d out of range (numLevels=%d)", level_, record->nNumLevels);
    return 0;
  }
  // The name is copied out of the mission table, cut to the size of a level entry, so LoadWorld
  // works on a local string.
  char world[sizeof record->aLevels[0]];
  std::snprintf(world, sizeof world, "%s", record->aLevels[level_]);
  drev::compat::GameLog(0, "[f449-load] loading '%s' (mission=%d level=%d)", world, mission_, level_);
  // Only level 0 counts as a new mission, the load type for which LoadWorld considers the default
  // loadout and sends the mission data.
  return LoadWorld(world, nullptr, nullptr, level_ == 0 ? LOAD_NEW_MISSION : LOAD_NEXT_LEVEL);
}

// The common end of every load: it settles which mission the world belongs to, shows the loading
// screen, makes sure a local game runs and sends MID_LOAD_GAME. A result of 1 means the request
// went out; the load itself is still to come.
int CGameClientShell::LoadWorld(const char* world, const char* dataName, const char* saveFile, uint8_t loadType) {
  SetWorldName(world);
  if (!world || !client_) return 0;
  const CMissionMgr* missions = CMissionMgr::Instance();
  if (missions) {
    int32_t mission = 0, level = 0;
    // The world decides the mission and level, so a restored save moves both to where it was made.
    // A world outside the table is a custom level and leaves the two numbers as they were.
    if (missions->FindLevel(world, &mission, &level)) {
      mission_ = static_cast<uint8_t>(mission);
      level_ = static_cast<uint8_t>(level);
      customLevel_ = 0;
      HCONSOLEVAR var = client_->GetConsoleVar("MissionsUnlocked");
      const int32_t unlocked = var ? static_cast<int32_t>(client_->GetVarValueFloat(var)) : 1;
      // Missions count from 0 and the variable holds a number of missions: loading mission 3 with
      // 2 unlocked wants 4 and writes it, while with 6 unlocked it stays 6 and nothing is written.
      // A missing variable counts as 1.
      const int32_t wanted = std::max({mission + 1, unlocked, 1});
      if (unlocked < wanted) {
        char command[64];
        std::snprintf(command, sizeof command, "+MissionsUnlocked %d", wanted);
        client_->RunConsoleString(command);
        client_->WriteConfigFile("autoexec.cfg");
      }
    } else {
      customLevel_ = 1;
    }
  }
  const MissionRecord* record = missions ? missions->GetMission(mission_) : nullptr;
  interface_.ChangeState(GS_LOADING);
  interface_.ShowLoadingScreen(record ? record->szPhoto : nullptr);
  StopMusicNow();

  const int32_t mode = client_->GetGameMode();
  // A connected game in mode 4 or 5 is reused; otherwise a local one must start before messages
  // can be sent to its server.
  if (!(client_->IsConnected() && (mode == 4 || mode == 5))) {
    StartGameRequest request;
    request.gameMode = 4;
    if (client_->StartGame(&request) != KR_OK) {
      AbandonLoad("the local game could not start");
      return 0;
    }
  }
  if (loadType == LOAD_NEW_MISSION && level_ == 0) {
    CMissionData& data = interface_.MissionData();
    // Gear already chosen for this mission is kept. The mission's loadout is applied only when
    // there are no weapons or the data belongs to another mission.
    if (data.GetNumWeapons() == 0 || data.GetMissionNum() != mission_) ApplyMissionLoadout(record, &data);
    interface_.SendMissionData(0);
  }

  LoadGameBody body;
  body.loadType = loadType;
  body.difficulty = static_cast<uint8_t>(difficulty_);
  body.fadeBodies = static_cast<uint8_t>(fadeBodies_);
  std::snprintf(body.world, sizeof body.world, "%s", world);
  // A single blank stands for no name, here and in the save file.
  std::snprintf(body.dataName, sizeof body.dataName, "%s", dataName && dataName[0] ? dataName : " ");
  std::snprintf(body.saveFile, sizeof body.saveFile, "%s", saveFile && saveFile[0] ? saveFile : " ");
  FillClientDataBlock(&body.clientData);
  IKRMessage* msg = client_->StartMessage(MID_LOAD_GAME);
  WriteLoadGame(msg, body);
  char detail[320];
  if (std::snprintf(detail, sizeof detail, "(load type %u '%s' restore '%s')", loadType, body.world, body.saveFile) < 0)
    detail[0] = 0;
  EndMessage(msg, MID_LOAD_GAME, detail);
  return 1;
}

int CGameClientShell::LoadGame(const char* world, const char* saveFile) {
  if (!world || !saveFile) return 0;
  return LoadWorld(world, nullptr, saveFile, LOAD_RESTORE);
}

// Records the next step in deferredAction_ without loading anything. Returns 0 when a level or
// mission was queued, 1 when the campaign's end was queued, 2 when nothing was done, and 3 without
// a mission manager or a record for the mission. While advancePending_ is set further calls change
// nothing, so a repeated exit cannot skip a level.
int CGameClientShell::AdvanceToNextMissionLevel() {
  CMissionMgr* missions = CMissionMgr::Instance();
  if (!missions) return 3;
  // A custom level has no successor in the mission table, so its exit ends the campaign.
  if (customLevel_) {
    if (advancePending_) return 2;
    advancePending_ = 1;
    deferredAction_ = DA_CAMPAIGN_ENDED;
    return 1;
  }
  const MissionRecord* record = missions->GetMission(mission_);
  if (!record) return 3;
  int action = 0;
  int next = level_;
  // With 3 levels, leaving level 1 gives next 2 and action 1, the next level; leaving level 2
  // gives next 3 and action 2, the end of the mission. Action 0 means an advance is already
  // pending or the mission has no levels.
  if (!advancePending_ && record->nNumLevels >= 1) {
    next = level_ + 1;
    action = next < record->nNumLevels ? 1 : 2;
  }
  drev::compat::GameLog(0, "[f449-advance] mission=%d level=%d numLevels=%d pending=%d custom=%d -> action=%d next=%d",
                        mission_, level_, record->nNumLevels, advancePending_, customLevel_, action, next);
  if (action == 1) {
    level_ = static_cast<uint8_t>(next);
    advancePending_ = 1;
    deferredAction_ = DA_LOAD_LEVEL;
    return 0;
  }
  if (action == 0) return 2;
  // The finished mission's items are unlocked whether or not another mission follows.
  interface_.PlayerStats().UnlockMissionItems(record);
  const int32_t nextMission = mission_ + 1;
  const MissionRecord* nextRecord = missions->GetMission(nextMission);
  bool available = false;
  if (nextRecord) {
    available = missions->IsMissionAvailable(client_, nextMission) && nextRecord->nNumLevels >= 1;
    if (!missions->IsMissionAvailable(client_, nextMission)) {
      drev::compat::GameLog(0, "[missions] mission %d is not installed \xE2\x80\x94 ending the campaign at %d",
                            nextMission, mission_);
    }
  }
  advancePending_ = 1;
  if (available) {
    mission_ = static_cast<uint8_t>(nextMission);
    level_ = 0;
    deferredAction_ = DA_NEXT_MISSION;
    return 0;
  }
  deferredAction_ = DA_CAMPAIGN_ENDED;
  return 1;
}

// Restores the autosave when its header names the current world, otherwise loads the level afresh
// from the mission table.
int CGameClientShell::RestartLevel() {
  const std::string name = AutosaveNameFor(worldName_);
  std::string path = name;
  // Only the path opened here gets forward slashes; LoadWorld is given the name with its
  // backslashes.
  std::replace(path.begin(), path.end(), '\\', '/');
  bool ours = false;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char head[79];
    // The world name starts at byte 8 after the "NSV1" mark, so 79 bytes hold a name of up to 70
    // characters and its terminator. A longer name has no terminator in the buffer and does not
    // count.
    const size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    // The stored world name counts only when it ends inside the bytes read.
    if (got >= 12 && std::memcmp(head, "NSV1", 4) == 0 && std::memchr(head + 8, 0, got - 8)) {
      ours = IsSavedWorld(head + 8, worldName_);
    }
  }
  if (ours) {
    char world[sizeof worldName_];
    // LoadWorld sets worldName_ from its argument, so it is given a copy and not that same buffer.
    std::snprintf(world, sizeof world, "%s", worldName_);
    return LoadWorld(world, nullptr, name.c_str(), LOAD_RESTORE);
  }
  const CMissionMgr* missions = CMissionMgr::Instance();
  const MissionRecord* record = missions ? missions->GetMission(mission_) : nullptr;
  if (!record || level_ >= record->nNumLevels) return 0;
  char world[sizeof record->aLevels[0]];
  std::snprintf(world, sizeof world, "%s", record->aLevels[level_]);
  return LoadWorld(world, nullptr, nullptr, LOAD_NEW_MISSION);
}

// Sends the request and queues the index entries that belong to it. OnSaveWritten writes them once
// the server answers, so the index does not name a save before it exists. A result of 1 means
// sent.
int CGameClientShell::SaveGame(const char* file, bool recordContinue, const char* slotKey, const char* slotValue) {
  if (!file || !client_) return 0;
  SaveGameBody body;
  std::snprintf(body.saveFile, sizeof body.saveFile, "%s", file);
  FillClientDataBlock(&body.clientData);
  IKRMessage* msg = client_->StartMessage(MID_SAVE_GAME);
  WriteSaveGame(msg, body);
  EndMessage(msg, MID_SAVE_GAME);
  PendingSave pending;
  // Takes the name as cut for the message, since the answer is matched against it.
  pending.file = body.saveFile;
  if (recordContinue) {
    // The entry is cut to 255 characters like the original's buffer.
    char value[256];
    if (std::snprintf(value, sizeof value, "%s|%s", worldName_, file) < 0) value[0] = 0;
    pending.continueValue = value;
  }
  if (slotKey && slotKey[0]) {
    pending.slotKey = slotKey;
    pending.slotValue = slotValue ? slotValue : "";
  }
  // The server answers every request in order; one that never answers (a world torn down
  // under it) must not hold the ones after it for good.
  if (pendingSaves_.size() >= kMaxPendingSaves) {
    drev::compat::GameLog(1, "[save] no answer for the save '%s': its index entries are dropped",
                          pendingSaves_.front().file.c_str());
    pendingSaves_.erase(pendingSaves_.begin());
  }
  pendingSaves_.push_back(std::move(pending));
  return 1;
}

// Matches the answer to the oldest pending save of that name, ignoring case, and writes its index
// entries. An empty name in the answer is ignored.
void CGameClientShell::OnSaveWritten(IKRMessage* msg) {
  char file[LoadGameBody::kNameBytes];
  ReadSaveWritten(msg, file, sizeof file);
  if (!file[0]) return;
  auto it = std::find_if(pendingSaves_.begin(), pendingSaves_.end(),
                         [&](const PendingSave& p) { return drev::compat::CompareNoCase(p.file.c_str(), file) == 0; });
  PendingSave written;
  if (it != pendingSaves_.end()) {
    written = std::move(*it);
    // With A, B and C pending, an answer for B removes A and B and leaves C.
    pendingSaves_.erase(pendingSaves_.begin(), it + 1);  // those before it were never answered
  } else {
    // A save the server made on its own (the level's autosave): Continue leads to it.
    char value[256];
    if (std::snprintf(value, sizeof value, "%s|%s", worldName_, file) < 0) value[0] = 0;
    written.continueValue = value;
  }
  // The slot and Continue entries are written independently: an empty one is skipped, and a
  // failure is logged without stopping the other.
  if (!written.slotKey.empty() &&
      !drev::compat::WriteIniString(kSaveSection, written.slotKey.c_str(), written.slotValue.c_str(), kSaveIni))
    drev::compat::GameLog(2, "[save] the save index could not be written for '%s'", file);
  if (!written.continueValue.empty() &&
      !drev::compat::WriteIniString(kSaveSection, "Continue", written.continueValue.c_str(), kSaveIni))
    drev::compat::GameLog(2, "[save] the continue entry could not be written for '%s'", file);
}

// Keeps the value for later load requests, stores it in the game variable and, with an engine
// client, tells the server, where it travels as one byte.
void CGameClientShell::SetDifficulty(int32_t difficulty) {
  difficulty_ = difficulty;
  SetGameVarInt("Difficulty", difficulty);
  if (!client_) return;
  IKRMessage* msg = client_->StartMessage(MID_DIFFICULTY);
  WriteByteBody(msg, static_cast<uint8_t>(difficulty));
  EndMessage(msg, MID_DIFFICULTY);
}

// Loads the first level whose world name contains the text, ignoring case, in mission and then
// level order: "pier" finds "Worlds\Dock\Pier". A missing record is passed over.
int CGameClientShell::AutoStartLevel(const char* name) {
  const CMissionMgr* missions = CMissionMgr::Instance();
  if (!missions || !name || !name[0]) return 0;
  std::string wanted = name;
  for (char& c : wanted) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (int32_t m = 0; m < missions->GetNumMissions(); ++m) {
    const MissionRecord* record = missions->GetMission(m);
    for (int32_t l = 0; record && l < record->nNumLevels; ++l) {
      std::string world = record->aLevels[l];
      for (char& c : world) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (world.find(wanted) == std::string::npos) continue;
      mission_ = static_cast<uint8_t>(m);
      level_ = static_cast<uint8_t>(l);
      interface_.ChangeState(GS_LOADING);
      char level[sizeof record->aLevels[0]];
      std::snprintf(level, sizeof level, "%s", record->aLevels[l]);
      return LoadWorld(level, nullptr, nullptr, LOAD_NEW_MISSION);
    }
  }
  if (client_) client_->PrintToConsole("AUTOSTART: level '%s' not found in any mission", name);
  return 0;
}
