#include "character_seams.h"

#include <cstdio>

#include "ai_seams.h"
#include "character_mgr.h"
#include "server_seams.h"

void CharacterMgrAdd(CCharacter* character) {
  if (CCharacterMgr* mgr = CCharacterMgr::Instance()) mgr->Add(character);
}

void CharacterMgrRemove(CCharacter* character) {
  if (CCharacterMgr* mgr = CCharacterMgr::Instance()) mgr->Remove(character);
}

bool AIVolumesBuilt() {
  IAIVolumes* volumes = GetAIVolumes();
  if (!volumes) {
    LogUnavailableOnce("the AI volume a character stands in (CAIVolumeMgr)");
    return false;
  }
  return volumes->VolumesBuilt();
}

int32_t FindContainingAIVolume(const KRVector& point, float margin, int32_t start) {
  IAIVolumes* volumes = GetAIVolumes();
  return volumes ? volumes->FindContainingVolume(point, margin, start, true) : -1;
}

const char* AIVolumeName(int32_t volume) {
  IAIVolumes* volumes = GetAIVolumes();
  const char* name = volumes ? volumes->VolumeName(volume) : nullptr;
  return name ? name : "";
}

bool AICanTakeDamage(ObjectHandle) {
  LogUnavailableOnce("the AI character base (CAI::CanTakeDamage)");
  return false;
}


void PlayerLifeCycleSeam(const char* step) {
  char what[160];
  std::snprintf(what, sizeof what, "the player's spawn, death and inventory (%s)", step ? step : "");
  LogUnavailableOnce(what);
}
