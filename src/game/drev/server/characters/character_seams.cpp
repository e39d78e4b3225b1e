#include "character_seams.h"

#include <cstdio>

#include "server_seams.h"

void CharacterMgrAdd(CCharacter*) { LogUnavailableOnce("the character manager's lists (CCharacterMgr::Add)"); }

void CharacterMgrRemove(CCharacter*) { LogUnavailableOnce("the character manager's lists (CCharacterMgr::Remove)"); }

bool AIVolumesBuilt() {
  LogUnavailableOnce("the AI volume a character stands in (CAIVolumeMgr)");
  return false;
}

int32_t FindContainingAIVolume(const KRVector&, float, int32_t) { return -1; }

const char* AIVolumeName(int32_t) { return ""; }

bool AICanTakeDamage(ObjectHandle) {
  LogUnavailableOnce("the AI character base (CAI::CanTakeDamage)");
  return false;
}


void PlayerLifeCycleSeam(const char* step) {
  char what[160];
  std::snprintf(what, sizeof what, "the player's spawn, death and inventory (%s)", step ? step : "");
  LogUnavailableOnce(what);
}
