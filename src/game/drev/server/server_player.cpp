/*
 * Holds the level-wide player and cinematic counters and finds the player interface behind an
 * object or engine handle.
 */
#include "drev/server/server_player.h"

#include <cstdio>

#include "drev/server/object_cast.h"
#include "drev/server/server_globals.h"

int32_t g_nRunningCinematics = 0;
int32_t g_nActiveCinematicCameras = 0;
int32_t g_nPlayerWarmUp = 10;

ShellFacts& GetShellFacts() {
  static ShellFacts facts;
  return facts;
}

// Null empties the name; longer text is cut to 99 characters and the zero.
void IServerPlayer::SetNetName(const char* name) { std::snprintf(netName, sizeof netName, "%s", name ? name : ""); }

IServerPlayer* AsPlayer(BaseClass* object) { return CastObject<IServerPlayer>(object); }

IServerPlayer* PlayerOfHandle(ObjectHandle handle) {
  if (!g_pKRServer || !handle) return nullptr;
  return AsPlayer(g_pKRServer->HandleToObject(handle));
}
