#include "character_seams.h"

#include <cstdio>

#include "ai_hooks.h"
#include "server_seams.h"

void CharacterMgrAdd(CCharacter*) { LogUnavailableOnce("the character manager's lists (CCharacterMgr::Add)"); }

void CharacterMgrRemove(CCharacter*) { LogUnavailableOnce("the character manager's lists (CCharacterMgr::Remove)"); }

AIServerHooks& GetAIServerHooks() {
  static AIServerHooks hooks;
  return hooks;
}

bool AIVolumesBuilt() {
  const AIServerHooks& h = GetAIServerHooks();
  if (h.volumesBuilt) return h.volumesBuilt();
  LogUnavailableOnce("the AI volume a character stands in (CAIVolumeMgr)");
  return false;
}

int32_t FindContainingAIVolume(const KRVector& point, float margin, int32_t start) {
  const AIServerHooks& h = GetAIServerHooks();
  return h.findContainingVolume ? h.findContainingVolume(point, margin, start) : -1;
}

const char* AIVolumeName(int32_t volume) {
  const AIServerHooks& h = GetAIServerHooks();
  return h.volumeName ? h.volumeName(volume) : "";
}

bool AICanTakeDamage(ObjectHandle ai) {
  const AIServerHooks& h = GetAIServerHooks();
  if (h.canTakeDamage) return h.canTakeDamage(ai);
  LogUnavailableOnce("the AI character base (CAI::CanTakeDamage)");
  return false;
}


void PlayerLifeCycleSeam(const char* step) {
  char what[160];
  std::snprintf(what, sizeof what, "the player's spawn, death and inventory (%s)", step ? step : "");
  LogUnavailableOnce(what);
}
