/*
 * Builds the game's server shell, applies the current game info and runs the work of each server
 * tick. The factory binds the engine interface and registers console variables before the
 * constructor publishes pointers to shell fields in the shared facts; the destructor withdraws
 * them. Level setup waits for the first Update. Update then runs autosave, music, commands, debug
 * boxes, chat, time of day and reports in a fixed order, and leaves level changes for last. Level
 * requests reach it through a flag or the SwitchWorld variable, and host messages can also advance
 * the level directly.
 */
#include "drev/server/game_server_shell.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common_services.h"
#include "engine_services.h"
#include "drev/server/console_var_tracker.h"
#include "drev/server/game_base.h"
#include "drev/shared/level_tweaks.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"

namespace {

// Set by the constructor and cleared by the destructor only while it still names that shell. It
// does not own the object.
CGameServerShell* g_shell = nullptr;
bool g_infiniteAmmo = false;

// The numeric field selects which default counts: number when true, text when false. The other one
// is ignored.
struct VarDefault {
  const char* name;
  bool numeric;
  float number;
  const char* text;
};
constexpr VarDefault kShellVars[] = {
    {"CanShowDims", true, 0, nullptr},         {"ShowDims", true, 0, nullptr},
    {"ShowTiming", false, 0, "0"},             {"ShowTriggers", false, 0, "0"},
    {"FilterTriggerMsgs", false, 0, ""},       {"DamageScale", true, 1, nullptr},
    {"HealScale", true, 1, nullptr},           {"NetMaxPlayers", true, 16, nullptr},
    {"NetDMGameEnd", true, 0, nullptr},        {"NetCAGameEnd", true, 1, nullptr},
    {"NetEndTime", true, 15, nullptr},         {"NetEndFrags", true, 25, nullptr},
    {"NetEndScore", true, 50, nullptr},        {"NetUseSpawnLimit", true, 0, nullptr},
    {"NetSpawnLimit", true, 5, nullptr},       {"NetFragScore", true, 1, nullptr},
    {"NetAudioTaunts", true, 1, nullptr},      {"NetArmorHealthPercent", true, 0, nullptr},
};

// Host text for a log line: at most 32 characters, anything unprintable as '?'.
std::string PrintableText(const char* text) {
  std::string out;
  // Bytes from 0x80 up fail one of the two tests whether char is signed or not, so they become '?'
  // as well.
  for (const char* p = text; *p && out.size() < 32; ++p) out.push_back(*p >= 0x20 && *p < 0x7F ? *p : '?');
  return out;
}

}  // namespace

namespace {
// The engine finds the factory once the game's server library is linked.
[[maybe_unused]] const bool g_factoryHandedOver = [] {
  // The call runs during static initialisation; the bool exists only to give it a place to run.
  drev::compat::SetServerShellFactoryHandOver(&CreateGameServerShell);
  return true;
}();
}  // namespace

CGameServerShell* GetGameServerShell() { return g_shell; }
bool InfiniteAmmoOn() { return g_infiniteAmmo; }
void SetInfiniteAmmo(bool on) { g_infiniteAmmo = on; }

// ---- TimeOfDayRamp ----

TimeOfDayRamp::~TimeOfDayRamp() { Reset(); }

void TimeOfDayRamp::SetTarget(const char* text) {
  if (!g_pKRServer) return;
  // The old string is freed before the new one is made, so text must not point into it. Null or
  // empty text leaves the target null.
  if (target) g_pKRServer->FreeString(target);
  target = text && text[0] ? g_pKRServer->CreateString(text) : nullptr;
}

void TimeOfDayRamp::SetMessage(const char* text) {
  if (!g_pKRServer) return;
  if (message) g_pKRServer->FreeString(message);
  message = text && text[0] ? g_pKRServer->CreateString(text) : nullptr;
}

void TimeOfDayRamp::Reset() {
  if (g_pKRServer) {
    if (target) g_pKRServer->FreeString(target);
    if (message) g_pKRServer->FreeString(message);
  }
  // Cleared with or without an engine, so a second Reset, such as the one from the destructor,
  // frees nothing twice.
  target = message = nullptr;
  RampTime = -1.0f;
  RampColor = KRVector{};
}

// ---- Factory, construction ----

IServerShell* CreateGameServerShell(IKRServer* server) {
  if (!server) return nullptr;
  // The interface and the services game code reaches through it, fetched once.
  BindGameServerInterfaces(server);
  // Registered in table order; a variable that exists already keeps its value.
  ConsoleVarTracker tracker;
  // One tracker is reused for every row, since only the registration matters here and not the
  // tracker itself.
  for (const VarDefault& v : kShellVars) {
    if (v.numeric) tracker.Init(server, v.name, v.number);
    else tracker.Init(server, v.name, v.text);
  }
  server->RunConsoleString("autodeactivate 1.0");
  auto* shell = new CGameServerShell(server);
  drev::compat::GameLog(0, "[server] game server shell created");
  return shell;
}

// The character manager receives the address of music_, which is declared later and not yet
// constructed. Its constructor may keep the pointer but must not use it.
CGameServerShell::CGameServerShell(IKRServer* server) : server_(server), characters_(&music_) {
  g_shell = this;
  // Does nothing after the factory, which has bound the server already; a shell constructed
  // directly is bound here.
  if (g_pKRServer != server) BindGameServerInterfaces(server);
  // These pointers lead into this object, so they are valid only as long as the shell lives.
  GetShellFacts().clientListChanged = &clientListChanged_;
  GetShellFacts().fadeBodies = &fadeBodies_;
  void* info = nullptr;
  uint32_t size = 0;
  // A missing or short block is not copied, which leaves gameInfo_ zeroed and the game type 0.
  if (server_->GetGameInfo(&info, &size) == KR_OK && info && size >= sizeof gameInfo_) {
    std::memcpy(&gameInfo_, info, sizeof gameInfo_);
  }
  GetShellFacts().gameType = gameInfo_.gameType;
  // Movement, activation, weapon change, sounds and fire may run while the server is parked;
  // every other message waits for it.
  drev::compat::ClientMessageQueue::Instance().SetBarrierPredicate([](int32_t id) {
    // True means the message waits: 101 is held back, while 100 goes through.
    return !(id == 100 || id == 118 || id == 119 || id == 130 || id == 131 || id == 132);
  });
  if (!serverMgrs_.Init()) server_->PrintToConsole("CGameServerShell: CGlobalServerMgr::Init() FAILED");
  // Decided once per shell. PerLevelSetup may read another game type later but does not change
  // this flag or load the options file.
  if (gameInfo_.gameType == 0) {
    queriesDisabled_ = 1;
  } else {
    serverOptions_.Init(server_, "Attributes\\ServerOptions.txt");
  }
}

CGameServerShell::~CGameServerShell() {
  // The queue is a singleton that outlives the shell, so the rule is withdrawn with it.
  drev::compat::ClientMessageQueue::Instance().SetBarrierPredicate(nullptr);
  teams_.Clear();
  // The ramps must give back their strings here. Their own destructors run after this body, when
  // the interface may already be unbound and the strings could no longer be freed.
  for (TimeOfDayRamp& r : ramps_) r.Reset();
  // Resets the facts only if they still point at this shell, so those of a newer one survive.
  if (GetShellFacts().clientListChanged == &clientListChanged_) GetShellFacts() = ShellFacts{};
  if (g_shell == this) g_shell = nullptr;
  if (g_pKRServer == server_) BindGameServerInterfaces(nullptr);
  drev::compat::GameLog(0, "[server] game server shell ended");
}

void CGameServerShell::RegisterConsoleVars() {
  say_.Init(server_, "Say", "");
  showTime_.Init(server_, "ShowTime", 0.0f);
  worldTime_.Init(server_, "WorldTime", "-1");
  worldTimeSpeed_.Init(server_, "WorldTimeSpeed", "-1");
}

void CGameServerShell::PerLevelSetup() {
  RegisterConsoleVars();
  void* info = nullptr;
  uint32_t size = 0;
  // Reads the block again, since it may differ from what the constructor saw. If the read fails,
  // the earlier copy stays in force.
  if (server_->GetGameInfo(&info, &size) == KR_OK && info && size >= sizeof gameInfo_) {
    std::memcpy(&gameInfo_, info, sizeof gameInfo_);
    GetShellFacts().gameType = gameInfo_.gameType;
  }
  if (gameInfo_.gameType == 0) return;
  for (int i = 0; i < serverOptions_.GetNumOptions() && i < 20; ++i) {
    const ServerOptionRecord* option = serverOptions_.GetOption(i);
    if (option && (option->eGameType == gameInfo_.gameType || option->eGameType == 0)) {
      (void)gameInfo_.options[i];  // read, applied nowhere
    }
  }
  if (!queriesDisabled_) {
    // The block's name may fill all 25 bytes without a terminator, so the zero is put at index 25
    // of the larger buffer.
    std::memcpy(serverName_, gameInfo_.serverName, sizeof gameInfo_.serverName);
    serverName_[sizeof gameInfo_.serverName] = 0;
  }
  if (currentLevelIndex_ >= 0 && currentLevelIndex_ < 50) {
    // Copies 127 of the 128 bytes and forces the last to zero. An empty level name makes
    // CurrentLevelName fall back on the engine's world name.
    std::memcpy(currentLevelName_, gameInfo_.levels[currentLevelIndex_], 127);
    currentLevelName_[127] = 0;
  }
}

std::string CGameServerShell::CurrentLevelName() const {
  if (currentLevelName_[0]) return currentLevelName_;
  const char* world = server_->GetCurrentWorldName();
  return world ? world : "";
}

void CGameServerShell::SendHostReport(int kind, const std::string& lines) {
  // Nothing is sent until host message '0' has turned reports on.
  if (!hostReports_) return;
  CommonServices* services = server_->GetCommonServices();
  IKRMessage* msg = nullptr;
  if (!services || services->CreateMessage(&msg) != KR_OK || !msg) return;
  // The kind forms the first line, so a client report begins with "2" and its records follow.
  const std::string text = std::to_string(kind) + "\n" + lines;
  msg->WriteString(text.c_str());
  server_->SendToServerApp(msg);
  msg->Release();
}

uint32_t CGameServerShell::OnHostMessage(const char* text, uint32_t length) {
  if (!text || length == 0) return 0;
  // The text comes with its length and need not end in a terminator.
  const std::string body(text, strnlen(text, length));
  // The first character selects the request. Text that begins with a zero byte gives an empty body
  // and is ignored.
  switch (body.empty() ? 0 : body[0]) {
    case '0':
      hostReports_ = 1;
      break;
    case '1':
      AdvanceLevel();
      break;
    case '2': {
      // The index of the level to start; one that names no level of the list is refused.
      const char* digits = body.c_str() + 1;
      char* end = nullptr;
      // strtol sets errno only on failure, so an old ERANGE would otherwise refuse a good number.
      errno = 0;
      const long index = std::strtol(digits, &end, 10);
      if (errno == ERANGE || index < 0 || index >= LevelCount()) {
        drev::compat::GameLog(1, "[server] host message: level index '%s' refused (the level list holds %d levels)",
                              PrintableText(digits).c_str(), LevelCount());
        break;
      }
      // Stored one below the wanted level so that the advance lands on it: index 3 stores 2, and
      // index 0 stores -1 for the moment.
      currentLevelIndex_ = static_cast<int32_t>(index) - 1;
      AdvanceLevel();
      break;
    }
    default:
      break;
  }
  return 0;
}

// ---- The per-tick update ----

void CGameServerShell::Update(float frameTime) {
  UxTweaks();
  if (perLevelSetupPending_) {
    // Starts at 1, so the first update does the setup. It is cleared before the call, so a request
    // raised during setup lasts until the next update.
    perLevelSetupPending_ = 0;
    PerLevelSetup();
  }
  DoPendingAutosave();
  music_.Update();
  commands_.Update();

  // With CanShowDims off the walk is skipped and existing boxes stay as they are; turning ShowDims
  // off while it is on removes them.
  if (ServerVarFloat("CanShowDims", 0.0f) != 0.0f) {
    const bool show = ServerVarFloat("ShowDims", 0.0f) != 0.0f;
    for (ObjectHandle h = server_->GetNextObject(0); h; h = server_->GetNextObject(h)) {
      if (!IsGameBase(h)) continue;
      auto* object = dynamic_cast<GameBase*>(server_->HandleToObject(h));
      if (!object) continue;
      if (show) object->UpdateDebugBox();
      else object->RemoveDebugBox();
    }
  }

  const char* say = say_.GetStr();
  if (say && say[0]) {
    const std::string text = std::string("HOST: ") + say;
    IKRMessage* msg = server_->StartMessage(nullptr, MID_CHAT);
    HSTRING h = server_->CreateString(text.c_str());
    server_->WriteMsgString(msg, h);
    if (h) server_->FreeString(h);
    server_->EndMessage2(msg, 1);
    // Emptied after sending, or the same line would go out again on every tick.
    say_.SetStr("");
  }

  UpdateTimeOfDay(frameTime);

  if (gameInfo_.gameType != 0) {
    pingTimer_ += server_->GetFrameTime();
    if (pingTimer_ > 3.0f) {
      IKRMessage* msg = server_->StartMessage(nullptr, MID_PING_TIMES);
      std::set<ClientRecord*> seen;
      for (ClientRecord* c : clients_) {
        // Skips empty slots and sends a record found in several slots only once.
        if (!c || !seen.insert(c).second) continue;
        float ping = 0;
        server_->GetClientPing(c, &ping);
        server_->WriteMsgU16(msg, static_cast<uint16_t>(server_->GetClientID(c)));
        // Sent in whole milliseconds: 0.25 seconds becomes 250. Sixteen bits hold up to about 65
        // seconds.
        server_->WriteMsgU16(msg, static_cast<uint16_t>(ping * 1000.0f));
      }
      // Ends the list in the place of a client id, since no count is sent ahead.
      server_->WriteMsgU16(msg, 0xFFFF);
      server_->EndMessage2(msg, 1);
      pingTimer_ = 0;
    }
  }

  if (clientListChanged_) {
    // The change is used up even when reports are off.
    clientListChanged_ = 0;
    if (hostReports_) {
      std::string lines;
      for (ClientRecord* c : clients_) {
        if (!c) continue;
        IServerPlayer* p = PlayerOf(c);
        // Three lines per client: id, name and frags. A client without a player gets an empty name
        // and 0, which keeps the records the same length.
        lines += std::to_string(server_->GetClientID(c)) + "\n" + (p ? p->netName : "") + "\n" +
                 std::to_string(p ? p->frags : 0) + "\n";
      }
      // A -1 where the next id would stand ends the list.
      SendHostReport(2, lines + "-1\n");
    }
  }

  CheckRoundEnd();

  // A world that has loaded gets its loaded step (the engine's tick that follows this
  // update) before the shell moves on to another world; the request waits for it.
  if (server_->IsWorldLoadPending()) return;
  // A requested level goes before SwitchWorld, which is left for a later update.
  if (nextLevelRequested_) {
    nextLevelRequested_ = 0;
    AdvanceLevel();
    return;
  }
  if (!switchWorld_ && RegisterServerVarText(server_, "SwitchWorld", ""))
    switchWorld_ = server_->GetConsoleVar("SwitchWorld");
  const char* next = switchWorld_ ? server_->GetVarValueString(switchWorld_) : nullptr;
  if (next && next[0]) {
    // Copied before the load, because loading seeds the console variables again and the engine's
    // text may not outlast that.
    const std::string world = next;
    drev::compat::GameLog(0, "[server] switching to world '%s'", world.c_str());
    // Zero means the world started. After a failure the level at currentLevelIndex_ is tried once,
    // provided the list holds that index.
    if (StartMultiplayerLevel(world.c_str()) != 0) {
      // The running world is gone with the failed load: without a level to fall back on, the
      // clients hear of it as of a refused load request, or they wait on a world that never comes.
      const bool fellBack =
          ValidLevelIndex(currentLevelIndex_) && StartMultiplayerLevel(gameInfo_.levels[currentLevelIndex_]) == 0;
      if (!fellBack) {
        drev::compat::GameLog(2, "[server] world '%s' could not be loaded and no level is left to run", world.c_str());
        ReplyFailure(nullptr, SERVER_FAILURE_LOAD);
      }
    }
    // Cleared after the load: a load seeds the game's console variables again.
    server_->SetConsoleVar("SwitchWorld", "");
  }
}

// The number goes with the kind of file: 0 with .abc, 2 with .dtx and 3 with .wav here.
void CGameServerShell::CacheFiles() {
  server_->CacheFile(0, "Props\\Models\\Goat1.abc");
  server_->CacheFile(2, "SFX\\Snow\\SprTex\\Snow1.dtx");
  server_->CacheFile(2, "Props\\Skins\\Goat.dtx");
  for (const char* sound : {"Interface\\Snd\\bleedloop.wav", "Interface\\Snd\\poisonloop1.wav",
                            "Interface\\Snd\\stunloop1.wav", "Interface\\Snd\\yawn0.wav",
                            "Interface\\Snd\\sleeploop1.wav", "Interface\\Snd\\gasp1.wav", "Interface\\Snd\\gasp1.wav",
                            "Interfce\\Snd\\electro1.wav"})
    server_->CacheFile(3, sound);
}

// The sender, when given, must point at four bytes, one for each part of the address. Each path
// returns 0, so the result does not tell a query from other packets.
uint32_t CGameServerShell::HandleQueryPacket(const char* packet, uint32_t length, const void* sender) {
  if (queriesDisabled_ || length == 0 || !packet || packet[0] != '\\') return 0;
  const auto* a = static_cast<const uint8_t*>(sender);
  char address[32] = {};
  if (a) std::snprintf(address, sizeof address, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
  return 0;
}
