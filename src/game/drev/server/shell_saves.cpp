// The server shell's saves: its block of the object save file, the client's load and
// save requests, the level-start autosave and the set of levels that have one.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "engine_services.h"
#include "drev/server/game_server_shell.h"
#include "drev/shared/mission_mgr.h"
#include "drev/server/objects/cinematic_camera.h"
#include "drev/shared/name_compare.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"
#include "drev/server/objects/world_properties.h"

namespace {

// Counts a leading slash of either kind, or a colon as second character, so "C:x" is absolute even
// without a slash.
bool IsAbsolute(const std::string& p) {
  return (!p.empty() && (p[0] == '/' || p[0] == '\\')) || (p.size() > 1 && p[1] == ':');
}

std::string WithoutDirectories(const std::string& name) {
  const size_t cut = name.find_last_of("/\\");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

// A world name as the engine keeps it (and writes it into a save's header): slashes for
// backslashes, without a leading worlds folder.
std::string EngineWorldName(const std::string& name) {
  // "Worlds\a\b" becomes "a/b". The folder is matched without regard to case, and the bare text
  // "worlds/" is left alone because nothing would remain of it.
  std::string out = name;
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  if (out.size() > 7 && strncasecmp(out.c_str(), "worlds/", 7) == 0) out.erase(0, 7);
  return out;
}

// A string field of a request; empty and false when the message carries none.
bool ReadString(IKRServer* s, IKRMessage* msg, std::string* out) {
  // The text is copied out before the handle is freed, so the caller has nothing to release.
  HSTRING h = s->ReadMsgString(msg);
  if (!h) {
    out->clear();
    return false;
  }
  *out = s->GetStringData(h);
  s->FreeString(h);
  return true;
}

}  // namespace

// Adds no separator, so base must end in one. An empty path stays empty instead of turning into
// the bare base folder.
std::string JoinPath(const std::string& base, const std::string& path) {
  if (path.empty()) return std::string();
  if (IsAbsolute(path)) return path;
  return base + path;
}

std::string MakeUserPath(const std::string& path) { return JoinPath(std::string(), path); }

// Turns a name from a request into a path below the Save folder. It refuses empty names, a leading
// space, absolute paths and any ".." part, and writes out only when it returns true.
bool ConfineSaveName(const char* name, std::string* out) {
  if (!name || !name[0] || name[0] == ' ') return false;
  const std::string text = name;
  if (IsAbsolute(text)) return false;
  size_t start = 0;
  while (start <= text.size()) {
    // Each part between separators is checked by itself, so "a\..\b" is refused while a name such
    // as "a..b" passes.
    const size_t end = text.find_first_of("/\\", start);
    const std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part == "..") return false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // "Save\a.sav" is kept and "a.sav" becomes "Save\a.sav". The fifth character must be a
  // separator, so "Saved.sav" still gets the prefix; the size test keeps that index in range.
  const bool inFolder = text.size() > 5 && strncasecmp(text.c_str(), "Save", 4) == 0 && (text[4] == '\\' || text[4] == '/');
  *out = inFolder ? text : "Save\\" + text;
  return true;
}

// ---- The shell's block of the save file ----

void CGameServerShell::SaveState(IKRMessage* msg, uint32_t saveFlags) {
  if (!msg) return;
  // The block has no field names or tags, so LoadStateFromRecord has to read exactly these items
  // in exactly this order.
  characters_.Save(msg, saveFlags);
  commands_.Save(msg);
  server_->WriteMsgU32(msg, rampCount_);
  server_->WriteMsgU32(msg, currentRamp_);
  // Every entry of the table is written, used or not, because the loader also reads the full
  // table; changing its size changes the save layout.
  for (const TimeOfDayRamp& r : ramps_) {
    server_->WriteMsgFloat(msg, r.RampTime);
    server_->WriteMsgVector(msg, &r.RampColor);
    server_->WriteMsgString(msg, r.target);
    server_->WriteMsgString(msg, r.message);
  }
}

// The block may already have been read through LoadStateFromRecord. In that case the message is
// left unread and only the flags and the camera count are refreshed.
void CGameServerShell::LoadState(IKRMessage* msg, uint32_t loadFlags) {
  if (stateRestored_) {
    // The block was read from the WorldProperties record; the objects stand restored now, so
    // the cameras are counted again here.
    restoreFlags_ = static_cast<uint8_t>(loadFlags);
    CountActiveCameras();
    return;
  }
  LoadStateFromRecord(msg, loadFlags);
}

void CGameServerShell::LoadStateFromRecord(IKRMessage* msg, uint32_t loadFlags) {
  // The flags are taken over even when there is no message to read.
  restoreFlags_ = static_cast<uint8_t>(loadFlags);
  if (!msg) return;
  // Makes a later LoadState in the same load leave the restored state alone; OnWorldLoading clears
  // it for the next world.
  stateRestored_ = true;
  characters_.Load(msg);
  commands_.Load(msg);
  rampCount_ = server_->ReadMsgU32(msg);
  currentRamp_ = server_->ReadMsgU32(msg);
  // Both numbers come from the file, so they are forced into the table's range before anything
  // uses them as a count or an index.
  if (rampCount_ > kRampPoints) rampCount_ = kRampPoints;
  if (currentRamp_ >= kRampPoints) currentRamp_ = 0;
  for (TimeOfDayRamp& r : ramps_) {
    r.Reset();
    r.RampTime = server_->ReadMsgFloat(msg);
    server_->ReadMsgVector(msg, &r.RampColor);
    r.target = server_->ReadMsgString(msg);
    r.message = server_->ReadMsgString(msg);
  }
  CountActiveCameras();
}

// ---- Requests from the client ----

void CGameServerShell::HandleLoadRequest(ClientRecord* client, IKRMessage* msg) {
  // Fields are read in the order they were sent. Those whose value is not used, such as the second
  // string and the two numbers after the file name, still have to be read to reach the ones behind
  // them.
  restoreFlags_ = server_->ReadMsgU8(msg);
  difficulty_ = server_->ReadMsgU8(msg);
  fadeBodies_ = server_->ReadMsgU8(msg);
  std::string world, unused, restoreFile;
  const bool hasWorld = ReadString(server_, msg, &world);
  ReadString(server_, msg, &unused);
  const bool hasRestore = ReadString(server_, msg, &restoreFile);
  server_->ReadMsgFloat(msg);
  server_->ReadMsgU32(msg);
  IKRMessage* clientData = server_->ReadMsgMessage(msg);
  IServerPlayer* player = PlayerOf(client);
  // When the player accepts the message it becomes the owner, and clearing the pointer keeps the
  // release below from freeing it as well.
  if (clientData && player && player->SetClientSaveData(clientData)) clientData = nullptr;
  // Holds a reference to the pointer and frees a message nobody took, whichever of the many
  // returns ends the request.
  struct DataRelease {
    IKRServer* s;
    IKRMessage*& m;
    ~DataRelease() {
      if (m) s->FreeMessage(m);
    }
  } release{server_, clientData};

  const uint8_t type = restoreFlags_;
  // Tells the client and the console in one step; returning its void result lets each check below
  // leave in a single statement.
  auto fail = [&](const char* format, const char* arg = nullptr) {
    ReplyFailure(client, SERVER_FAILURE_LOAD);
    server_->DebugPrint(format, arg);
  };
  if (!hasWorld) return fail("Load Game Error: Invalid world filename!");
  uint32_t loadFlags;
  // The type steers the whole request: 1 starts afresh, 2 carries the player's kept objects into
  // the next world, 3 restores a save. Any other value is refused while the running world is still
  // untouched.
  if (type == 1 || type == 2) loadFlags = 5;
  else if (type == 3) loadFlags = 4;
  else return fail("Load Game Error: Invalid flags!");
  if (!world.empty() && world[0] == ' ') return fail("Load Game Error: Invalid world filename!");

  // A fresh start forgets which levels have an autosave, so HasLevelAutosave ignores files left
  // from earlier play.
  if (type == 1) autosavedLevels_.clear();
  // The mission's loadout is applied only when the world is the first level of a mission and no
  // loadout is already waiting.
  if (type == 1 && !missionLoadoutPending_) {
    int32_t mission = -1, level = -1;
    const CMissionMgr* missions = CMissionMgr::Instance();
    if (missions && missions->FindLevel(world.c_str(), &mission, &level) && level == 0) {
      ApplyMissionLoadout(missions->GetMission(mission), &missionData_);
      missionLoadoutPending_ = 1;
    }
  }
  std::string restorePath;
  // Checked before the world is unloaded, so a bad file name leaves the current level running.
  if (type == 3 && (!hasRestore || !ConfineSaveName(restoreFile.c_str(), &restorePath))) {
    drev::compat::GameLog(1, "[server] restore file name '%s' refused: saves stay inside the Save folder",
                          restoreFile.c_str());
    return fail("Load Game Error: Invalid restore objects filename!");
  }
  ObjectList* keepAlives = server_->CreateObjectList();
  if (!keepAlives) return fail("Load Game Error: Couldn't create keep alive list!");
  struct ListRelease {
    IKRServer* s;
    ObjectList* l;
    ~ListRelease() { s->RelinquishList(l); }
  } listRelease{server_, keepAlives};

  if (type == 2) {
    // The kept objects must be saved while the old world still exists; they are restored from the
    // same file after the load. Both steps test the list's count, so an empty list never brings
    // back an older file's contents.
    if (player) player->PrepareKeepAlives(keepAlives);
    if (keepAlives->count && server_->SaveObjects("Save\\Dezar.sav", keepAlives, restoreFlags_, 0) != KR_OK)
      return fail("Load Game Error: Couldn't save keepalives");
  }
  if (type == 3) {
    // The save's header names the world its objects belong to. If the request names another one,
    // the header wins, since the objects would otherwise be restored into the wrong level. Both
    // names are normalised first, so a leading worlds folder makes no difference.
    char header[128] = {};
    if (server_->GetSaveFileWorldName(restorePath.c_str(), header, sizeof header) == KR_OK && header[0] &&
        !SameNoCase(EngineWorldName(header).c_str(), EngineWorldName(world).c_str())) {
      std::string confined;
      // The header is file content too, so a name leading out of the world folders is refused
      // before it reaches LoadWorld.
      if (std::strstr(header, "..") || IsAbsolute(header)) {
        drev::compat::GameLog(1, "[server] save header world '%s' refused", header);
        return fail("Load Game Error: Couldn't Load world '%s'", header);
      }
      server_->PrintToConsole("Load Game: world '%s' does not match save header '%s' \xE2\x80\x94 using the header",
                              world.c_str(), header);
      drev::compat::GameLog(1, "[F1074] cross-wired load prevented: requested '%s', save header '%s'", world.c_str(),
                            header);
      world = header;
    }
  }
  levelUp_ = false;  // the running world goes, whether or not the new one loads
  if (server_->LoadWorld(world.c_str(), loadFlags) != KR_OK) return fail("Load Game Error: Couldn't Load world '%s'", world.c_str());
  // Raised after the load because OnWorldLoading clears it. A return on any failure below leaves
  // it set, and DoPendingAutosave then drops its save.
  loadRefused_ = true;  // until the world runs with all it was loaded with
  if (type == 3 && server_->RestoreObjects(restorePath.c_str(), restoreFlags_, 1) != KR_OK)
    return fail("Load Game Error: Couldn't restore objects '%s'", restorePath.c_str());
  if (type == 2 && keepAlives->count && server_->RestoreObjects("Save\\Dezar.sav", restoreFlags_, 0) != KR_OK)
    return fail("Load Game Error: Couldn't restore keepalives");
  // The world runs only after its objects are restored.
  if (server_->RunWorld() != KR_OK) return fail("Load Game Error: Couldn't run world!");
  loadRefused_ = false;
}

// Takes over the client's data, then writes the save, and sends exactly one reply: written or
// failed.
void CGameServerShell::HandleSaveRequest(ClientRecord* client, IKRMessage* msg) {
  server_->ReadMsgU8(msg);
  std::string name;
  const bool hasName = ReadString(server_, msg, &name);
  const float value = server_->ReadMsgFloat(msg);
  music_.SetSavedIntensity(static_cast<int32_t>(server_->ReadMsgU32(msg)));
  IKRMessage* clientData = server_->ReadMsgMessage(msg);
  IServerPlayer* player = PlayerOf(client);
  if (player) {
    player->saveRequestValue = value;
    // As with a load request, an accepted message belongs to the player, and one not accepted is
    // freed below.
    if (clientData && player->SetClientSaveData(clientData)) clientData = nullptr;
  }
  if (clientData) server_->FreeMessage(clientData);
  std::string path;
  // Only names that break the folder rule end here; empty names and those with a leading space
  // fall through to the last reply.
  if (hasName && !name.empty() && name[0] != ' ' && !ConfineSaveName(name.c_str(), &path)) {
    drev::compat::GameLog(1, "[server] save file name '%s' refused: saves stay inside the Save folder", name.c_str());
    ReplyFailure(client, SERVER_FAILURE_SAVE);
    return;
  }
  if (hasName && !name.empty() && name[0] != ' ') {
    // The client names the save in its index only once it is told the file is whole.
    if (SaveGameObjects(path.c_str())) SendSaveWritten(client, name);
    else ReplyFailure(client, SERVER_FAILURE_SAVE);
    return;
  }
  ReplyFailure(client, SERVER_FAILURE_SAVE);
  server_->DebugPrint("Save Game Error: Invalid filename!");
}

// Saves every object of the world in one list. Returns false for a blank file name, a missing
// WorldProperties object, or a failure to create the list or write the file.
bool CGameServerShell::SaveGameObjects(const char* file) {
  if (!file || !file[0] || file[0] == ' ') return false;
  // The level's WorldProperties record carries the shell's own save state: no save without it.
  const WorldProperties* properties = WorldProperties::Instance();
  const ObjectHandle worldProperties = properties ? properties->GetHandle() : 0;
  if (!worldProperties) {
    server_->PrintToConsole("Save Game Error: No WorldProperties object!  Can not save game!");
    return false;
  }
  ObjectList* list = server_->CreateObjectList();
  if (!list) return false;
  for (ObjectHandle h = server_->GetNextObject(0); h; h = server_->GetNextObject(h)) {
    // Left out here because it is added after the loop; otherwise it would be in the list twice.
    if (h != worldProperties) server_->AddObjectToList(list, h);
  }
  // The list grows at its head: WorldProperties is saved first and restored first.
  server_->AddObjectToList(list, worldProperties);
  bool ok = true;
  if (server_->SaveObjects(file, list, 3, 3) != KR_OK) {
    server_->PrintToConsole("Save Game Error: Couldn't save objects!");
    ok = false;
  }
  server_->RelinquishList(list);
  return ok;
}

// "Worlds\M01S01" gives "Save\Autosave_m01s01.sav". The level part is cut to 109 characters, as
// the 14 of the prefix and 4 of the extension bring the whole to 127.
std::string CGameServerShell::AutosaveFileNameFor(const std::string& name) {
  std::string level = WithoutDirectories(name);
  // The cast is needed because tolower is undefined for negative character values.
  for (char& c : level) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string prefix = "Save\\Autosave_";
  const size_t room = 127 - prefix.size() - 4;
  if (level.size() > room) level.resize(room);
  return prefix + level + ".sav";
}

void CGameServerShell::DoPendingAutosave() {
  // Only a level whose loaded step ran is saved: never one that failed to load.
  if (!autosavePending_ || !levelUp_ || g_nRunningCinematics != 0 || server_->IsWorldLoadPending()) return;
  // A dead player postpones the autosave without cancelling it, as the pending flag is still set.
  if (IServerPlayer* first = characters_.GetFirstPlayer(); first && first->dead) return;
  // Cleared before the attempt, so a save that is refused or fails is not tried again on the next
  // call.
  autosavePending_ = 0;
  const std::string file = AutosaveFileName();
  if (loadRefused_) {
    // What a refused restore left behind would become the level's autosave.
    drev::compat::GameLog(1, "[server] no autosave of '%s': its load was refused", CurrentLevelName().c_str());
    return;
  }
  if (!SaveGameObjects(file.c_str())) return;
  ++autosaveCount_;
  drev::compat::GameLog(0, "[server] autosave written: %s", file.c_str());
  // Recorded only once the file is written, because HasLevelAutosave trusts this set before it
  // looks at the disk.
  if (autosaveRecordsLevel_) autosavedLevels_.insert(CurrentLevelName());
  IServerPlayer* first = characters_.GetFirstPlayer();
  SendSaveWritten(first ? first->client : nullptr, file);
}

void CGameServerShell::SendSaveWritten(ClientRecord* client, const std::string& file) {
  IKRMessage* msg = server_->StartMessage(client, MID_SAVE_WRITTEN);
  WriteSaveWritten(msg, file.c_str());
  server_->EndMessage(msg);
}

// Needs three things to agree: the level is in the recorded set, its file opens with a valid
// header, and that header names the same level.
bool CGameServerShell::HasLevelAutosave() {
  const std::string level = CurrentLevelName();
  if (!autosavedLevels_.count(level)) return false;
  std::string path = AutosaveFileName();
  // The name is built with backslashes, while fopen needs forward slashes to find the folder.
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  path = MakeUserPath(path);
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char head[80] = {};
  // One byte less than the zeroed buffer is read, so the world name inside it always ends in a
  // zero.
  const size_t n = std::fread(head, 1, 79, f);
  std::fclose(f);
  // The name starts at offset 8, so a file shorter than 12 bytes is rejected before that part is
  // used.
  if (n < 12 || std::memcmp(head, "NSV1", 4) != 0) return false;
  // The header names the world with its folders (as the engine loaded it): both names are
  // compared without them.
  return SameNoCase(WithoutDirectories(head + 8).c_str(), WithoutDirectories(level).c_str());
}
