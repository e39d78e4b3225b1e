/*
 * Holds the server's shared cinematic and warm-up counters, turns object pointers and handles into
 * players, and logs an unavailable feature once per text. The logged texts sit in one set behind a
 * lock, which both the logger and the test reset take before touching it.
 */
#include "server_seams.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "engine_services.h"
#include "object_cast.h"
#include "server_globals.h"

int32_t g_nRunningCinematics = 0;
int32_t g_nActiveCinematicCameras = 0;
int32_t g_nPlayerWarmUp = 10;

ShellFacts& GetShellFacts() {
  static ShellFacts facts;
  return facts;
}

void IServerPlayer::SendWeaponChange(uint8_t, uint8_t, float) {
  LogUnavailableOnce("the player's change-weapon message (CPlayerObj::SendWeaponChange)");
}

void IServerPlayer::SetNetName(const char* name) { std::snprintf(netName, sizeof netName, "%s", name ? name : ""); }

IServerPlayer* AsPlayer(BaseClass* object) { return CastObject<IServerPlayer>(object); }

// Gives null without an engine or for a zero handle, so callers need only test the result.
IServerPlayer* PlayerOfHandle(ObjectHandle handle) {
  if (!g_pKRServer || !handle) return nullptr;
  return AsPlayer(g_pKRServer->HandleToObject(handle));
}

namespace {
std::mutex g_unavailableLock;
// Looked up by the caller's text, so a seam asked every frame allocates nothing.
std::set<std::string, std::less<>>& UnavailableLogged() {
  static std::set<std::string, std::less<>> logged;
  return logged;
}
}  // namespace

void LogUnavailableOnce(const char* what) {
  std::lock_guard<std::mutex> guard(g_unavailableLock);
  // The insert result decides as well, so a text reaches the log only when it was newly added.
  if (!what || UnavailableLogged().count(std::string_view(what)) || !UnavailableLogged().insert(what).second) return;
  drev::compat::GameLog(1, "[server] %s is not available in this build", what);
}

void ResetUnavailableLogForTest() {
  std::lock_guard<std::mutex> guard(g_unavailableLock);
  UnavailableLogged().clear();
}
