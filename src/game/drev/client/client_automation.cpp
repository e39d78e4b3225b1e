// The automation switches of the client step: a test harness starts, loads, saves, restarts
// and advances levels, skips level-start cinematics and fires activations through
// environment tunables, each off unless its tunable is set. Counters count client steps; a
// waiting counter fires on the step whose count modulo its period equals its phase.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "client_services.h"
#include "engine_services.h"
#include "drev/client/game_client_shell.h"
#include "drev/shared/game_messages.h"

namespace {

constexpr int32_t kOff = ClientAutomation::kOff;

// Whether a waiting counter fires on this (already counted) step.
bool Fires(int32_t counter, int32_t period, int32_t phase) { return counter % period == phase; }

// "Save\Slot%02u.sav", or "Save\Quick.sav" for slot 0.
void SlotFileName(uint32_t slot, char* out, size_t size) {
  if (slot == 0) std::snprintf(out, size, "Save\\Quick.sav");
  else std::snprintf(out, size, "Save\\Slot%02u.sav", slot);
}

constexpr const char* kSaveIni = "Save\\Save1001.ini";
constexpr const char* kSaveSection = "DREV";

}  // namespace

void CGameClientShell::RunAutomation() {
  AutoStart();
  AutoSkipCinematic();
  AutoAdvance();
  AutoRestart();
  AutoLoad();
  AutoSave();
  ActivationProbe();
  AutoCommand();
  CommandFeed();
}

void CGameClientShell::AutoStart() {
  ClientAutomation& a = automation_;
  if (a.autostartCounter == -1) {
    const char* value = drev::compat::GameTunable("VORLEN_AUTOSTART");
    if (!value || !value[0] || std::strcmp(value, "0") == 0) {
      a.autostartCounter = kOff;
    } else {
      a.autostartCounter = 0;
      a.autostartLevel = std::strcmp(value, "1") == 0 ? "" : value;
    }
  }
  if (a.autostartCounter == kOff) return;
  if (beenInWorld_) {
    a.autostartCounter = kOff;
    return;
  }
  const int32_t state = interface_.GetGameState();
  if (inWorld_ || state == GS_PLAYING || state == GS_LOADING) return;
  if (!Fires(++a.autostartCounter, 90, 30)) return;
  const int result = a.autostartLevel.empty() ? StartMission(0) : AutoStartLevel(a.autostartLevel.c_str());
  std::fprintf(stderr, "[autostart] %s attempt %d -> %d (state=%d)\n",
               a.autostartLevel.empty() ? "StartMission(0)" : a.autostartLevel.c_str(), a.autostartCounter / 90 + 1,
               result, interface_.GetGameState());
}

void CGameClientShell::AutoSkipCinematic() {
  ClientAutomation& a = automation_;
  if (a.skipCinematicCounter == -1) {
    const char* value = drev::compat::GameTunable("VORLEN_SKIP_CINEMATIC");
    a.skipCinematicCounter = value && std::atoi(value) == 1 ? 0 : kOff;
  }
  if (a.skipCinematicCounter == kOff || level_ != 0 || interface_.GetGameState() != GS_LOADING) return;
  if (Fires(++a.skipCinematicCounter, 90, 60)) SkipCinematic();
}

void CGameClientShell::AutoAdvance() {
  ClientAutomation& a = automation_;
  if (a.autoadvanceTimer < -1.5f) {
    const char* value = drev::compat::GameTunable("VORLEN_AUTOADVANCE");
    const int seconds = value && value[0] ? std::atoi(value) : 0;
    a.autoadvanceSeconds = static_cast<float>(seconds);
    a.autoadvanceTimer = seconds >= 1 ? 0.0f : -1.0f;
  }
  if (a.autoadvanceTimer < 0 || !inWorld_ || level_ != 0 || interface_.GetGameState() != GS_PLAYING || !client_)
    return;
  const float now = client_->GetTime();
  if (a.autoadvanceTimer == 0) {
    a.autoadvanceTimer = now + a.autoadvanceSeconds;
    return;
  }
  if (now < a.autoadvanceTimer) return;
  a.autoadvanceTimer = -1.0f;
  std::fprintf(stderr, "[autoadvance] t=%.2f -> AdvanceToNextMissionLevel()\n", now);
  AdvanceToNextMissionLevel();
}

void CGameClientShell::AutoRestart() {
  ClientAutomation& a = automation_;
  if (a.autorestartFired || !inWorld_ || !client_) return;
  const float now = client_->GetTime();
  if (a.autorestartDeadline < 0) {
    const char* value = drev::compat::GameTunable("VORLEN_AUTORESTART");
    a.autorestartDeadline = value && value[0] ? now + static_cast<float>(std::atof(value)) : 1e9f;
    if (a.autorestartDeadline < 0) a.autorestartDeadline = now;
  }
  if (a.autorestartDeadline >= 1e9f || now < a.autorestartDeadline) return;
  a.autorestartFired = true;
  client_->PrintToConsole("[autorestart] firing RestartLevel");
  RestartLevel();
}

void CGameClientShell::AutoLoad() {
  ClientAutomation& a = automation_;
  if (a.autoloadCounter == -1) {
    // A slot number; anything else (a typo would load the quick save as slot 0) is off.
    const char* value = drev::compat::GameTunable("VORLEN_AUTOLOAD");
    char* end = nullptr;
    const long slot = value && value[0] ? std::strtol(value, &end, 10) : -1;
    if (end && end != value && *end == 0 && slot >= 0 && slot <= 9999) {
      a.autoloadSlot = static_cast<uint32_t>(slot);
      a.autoloadCounter = 0;
    } else {
      a.autoloadCounter = kOff;
    }
  }
  const int32_t state = interface_.GetGameState();
  if (a.autoloadCounter == kOff || inWorld_ || state == GS_PLAYING || state == GS_LOADING) return;
  if (!Fires(++a.autoloadCounter, 90, 30)) return;
  char key[32], file[64], entry[256];
  std::snprintf(key, sizeof key, "SaveGame%02u", a.autoloadSlot);
  SlotFileName(a.autoloadSlot, file, sizeof file);
  drev::compat::ReadIniString(kSaveSection, key, "", entry, sizeof entry, kSaveIni);
  char* bar = std::strchr(entry, '|');
  if (bar) *bar = 0;
  const bool hasWorld = entry[0] != 0;
  std::fprintf(stderr, "[autoload] slot %d key=%s world='%s' file='%s'\n", static_cast<int>(a.autoloadSlot), key,
               hasWorld ? entry : "(null)", file);
  if (hasWorld) LoadWorld(entry, nullptr, file, LOAD_RESTORE);
}

void CGameClientShell::AutoSave() {
  ClientAutomation& a = automation_;
  if (a.autosaveTimer < -1.5f) {
    const char* value = drev::compat::GameTunable("VORLEN_AUTOSAVE");
    const int seconds = value ? std::atoi(value) : 0;
    a.autosaveSeconds = static_cast<float>(seconds);
    a.autosaveTimer = seconds >= 1 ? 0.0f : -1.0f;
  }
  if (a.autosaveTimer < 0 || !inWorld_ || interface_.GetGameState() != GS_PLAYING || !client_) return;
  const float now = client_->GetTime();
  if (a.autosaveTimer == 0) {
    a.autosaveTimer = now + a.autosaveSeconds;
    return;
  }
  if (now < a.autosaveTimer) return;
  a.autosaveTimer = -1.0f;
  char file[64], key[32], value[300];
  std::snprintf(file, sizeof file, "Save\\Slot%02u.sav", 9u);
  std::snprintf(key, sizeof key, "SaveGame%02u", 9u);
  std::snprintf(value, sizeof value, "%s||0", worldName_);
  const int result = SaveGame(file, true, key, value);
  std::fprintf(stderr, "[autosave] t=%.2f slot 9 '%s' -> %d\n", now, file, result);
}

void CGameClientShell::ActivationProbe() {
  ClientAutomation& a = automation_;
  if (a.probeCounter == -1) {
    const char* value = drev::compat::GameTunable("VORLEN_ACT_PROBE");
    KRVector& p = a.probePosition;
    KRVector& d = a.probeDirection;
    if (value && std::sscanf(value, "%f,%f,%f,%f,%f,%f", &p.x, &p.y, &p.z, &d.x, &d.y, &d.z) == 6) {
      const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
      if (length > 0.00001f) d = {d.x / length, d.y / length, d.z / length};
      a.probeCounter = 0;
    } else {
      a.probeCounter = kOff;
    }
  }
  if (a.probeCounter == kOff || !inWorld_ || interface_.GetGameState() != GS_PLAYING) return;
  if (!Fires(++a.probeCounter, 144, 100) || !client_) return;
  std::fprintf(stderr, "[actprobe] firing MID_PLAYER_ACTIVATE from (%.0f,%.0f,%.0f)\n", a.probePosition.x,
               a.probePosition.y, a.probePosition.z);
  ActivateBody body;
  body.position = a.probePosition;
  body.direction = a.probeDirection;
  IKRMessage* msg = client_->StartMessage(MID_PLAYER_ACTIVATE);
  WriteActivate(msg, body);
  EndMessage(msg, MID_PLAYER_ACTIVATE);
}

// "seconds:command|seconds:command ...": each command text goes to the server as message 237
// once its seconds of play have passed, in the order given; "#213" (suicide) and "#113"
// (respawn request) send those empty messages instead.
void CGameClientShell::AutoCommand() {
  ClientAutomation& a = automation_;
  if (a.commandsStart < -1.5f) {
    const char* value = drev::compat::GameTunable("VORLEN_AUTOCOMMAND");
    for (const char* at = value; at && *at;) {
      const char* end = std::strchr(at, '|');
      const std::string entry = end ? std::string(at, end) : std::string(at);
      at = end ? end + 1 : nullptr;
      const size_t colon = entry.find(':');
      if (colon == std::string::npos || colon + 1 >= entry.size()) continue;
      a.commands.push_back({static_cast<float>(std::atof(entry.substr(0, colon).c_str())), entry.substr(colon + 1)});
    }
    a.commandsStart = a.commands.empty() ? -1.0f : 0.0f;
  }
  if (a.commandsStart < 0 || !inWorld_ || interface_.GetGameState() != GS_PLAYING || !client_) return;
  const float now = client_->GetTime();
  if (a.commandsStart == 0) {
    a.commandsStart = now > 0 ? now : 1e-6f;
    return;
  }
  while (a.nextCommand < a.commands.size() && now >= a.commandsStart + a.commands[a.nextCommand].seconds)
    SendAutoCommand(now, a.commands[a.nextCommand++].text);
  if (a.nextCommand >= a.commands.size()) a.commandsStart = -1.0f;
}

// One command text to the server: "#<id>" one of the empty requests no screen of the game
// sends (the suicide and the respawn request), for scripted runs; any other text as message
// 237.
void CGameClientShell::SendAutoCommand(float now, const std::string& text) {
  if (text.empty()) return;
  if (text[0] == '#') {
    const int id = std::atoi(text.c_str() + 1);
    if (id != MID_SUICIDE && id != MID_RESPAWN_REQUEST) {
      std::fprintf(stderr, "[autocommand] t=%.2f: '%s' is not a request it sends\n", now, text.c_str());
      return;
    }
    std::fprintf(stderr, "[autocommand] t=%.2f -> message %d\n", now, id);
    SendEmptyMessage(static_cast<uint8_t>(id));
    return;
  }
  std::fprintf(stderr, "[autocommand] t=%.2f -> '%s'\n", now, text.c_str());
  IKRMessage* msg = client_->StartMessage(MID_DEBUG_COMMAND);
  GameMessageWriter w;
  w.String(text.c_str());
  w.WriteTo(msg);
  EndMessage(msg, MID_DEBUG_COMMAND, ("'" + text + "'").c_str());
}

// The lines appended to the feed's file since the last step, each whole one sent in order
// while in play; lines appended before play wait for it, as does a line not yet whole. A
// line longer than a command can be is refused with a line and skipped through its end.
void CGameClientShell::CommandFeed() {
  ClientAutomation& a = automation_;
  if (a.feedState < 0) {
    const char* value = drev::compat::GameTunable("VORLEN_COMMAND_FEED");
    a.feedState = value && value[0] ? 1 : 0;
    if (a.feedState) a.feedPath = value;
  }
  if (a.feedState == 0 || !inWorld_ || interface_.GetGameState() != GS_PLAYING || !client_) return;
  std::FILE* file = std::fopen(a.feedPath.c_str(), "rb");
  if (!file) return;  // not made yet
  constexpr size_t kLongest = 240;
  char chunk[4096];
  size_t got = 0;
  if (std::fseek(file, a.feedRead, SEEK_SET) == 0) got = std::fread(chunk, 1, sizeof chunk, file);
  std::fclose(file);
  const float now = client_->GetTime();
  size_t start = 0;
  for (size_t end; start < got && (end = std::string_view(chunk, got).find('\n', start)) != std::string_view::npos;
       start = end + 1) {
    std::string text(chunk + start, end - start);
    if (a.feedSkipping) {
      a.feedSkipping = false;
      continue;
    }
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.size() > kLongest) {
      std::fprintf(stderr, "[autocommand] t=%.2f: a feed line longer than %zu characters is skipped\n", now, kLongest);
      continue;
    }
    SendAutoCommand(now, text);
  }
  // A whole chunk without a line's end is part of a line too long to send.
  if (start == 0 && got == sizeof chunk) {
    if (!a.feedSkipping)
      std::fprintf(stderr, "[autocommand] t=%.2f: a feed line longer than %zu characters is skipped\n", now, kLongest);
    a.feedSkipping = true;
    start = got;
  }
  a.feedRead += static_cast<long>(start);
}
