/*
 * Answers character queries about AI volumes, targets and damage by calling function hooks held in
 * one shared table, and passes list changes to the character manager. Each query tests its hook
 * before the call, because a hook may be unset. An unset hook gives the neutral answer (false, -1,
 * 0 or an empty text), and several queries also report it through LogUnavailableOnce.
 */
#include "character_seams.h"

#include <cstdio>

#include "ai_hooks.h"
#include "character_mgr.h"
#include "server_seams.h"

void CharacterMgrAdd(CCharacter* character) {
  if (CCharacterMgr* mgr = CCharacterMgr::Instance()) mgr->Add(character);
}

void CharacterMgrRemove(CCharacter* character) {
  if (CCharacterMgr* mgr = CCharacterMgr::Instance()) mgr->Remove(character);
}

// The table is built on the first call and handed out by reference, so hooks filled in through it
// are what later queries call.
AIServerHooks& GetAIServerHooks() {
  static AIServerHooks hooks;
  return hooks;
}

// An unset hook reads as not built, which also keeps AIFindVolume from searching.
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
  const char* name = h.volumeName ? h.volumeName(volume) : nullptr;
  return name ? name : "";
}

// The hook is tested before the volume, so an unset hook is reported even when the volume is -1.
bool AIVolumeStairs(int32_t volume, KRVector* direction) {
  const AIServerHooks& h = GetAIServerHooks();
  if (!h.volumeStairs) {
    LogUnavailableOnce("the AI volumes' stairs and ledges (CAIVolume)");
    return false;
  }
  return volume >= 0 && h.volumeStairs(volume, direction);
}

bool AIVolumeLedge(int32_t volume, KRVector* direction) {
  const AIServerHooks& h = GetAIServerHooks();
  if (!h.volumeLedge) {
    LogUnavailableOnce("the AI volumes' stairs and ledges (CAIVolume)");
    return false;
  }
  return volume >= 0 && h.volumeLedge(volume, direction);
}

bool AIVolumeBox(int32_t volume, KRVector* minimum, KRVector* maximum) {
  const AIServerHooks& h = GetAIServerHooks();
  return h.volumeBox && volume >= 0 && h.volumeBox(volume, minimum, maximum);
}

int32_t AIFindVolume(const KRVector& point, float margin, int32_t start) {
  return AIVolumesBuilt() ? FindContainingAIVolume(point, margin, start) : -1;
}

ObjectHandle AIAllyTarget(ObjectHandle ai) {
  const AIServerHooks& h = GetAIServerHooks();
  if (!h.allyTarget) {
    LogUnavailableOnce("the AI senses (CAI targets)");
    return 0;
  }
  return h.allyTarget(ai);
}

bool AICreateNodeDebugModels() {
  const AIServerHooks& h = GetAIServerHooks();
  if (!h.createNodeDebugModels) {
    LogUnavailableOnce("the AI node debug models");
    return false;
  }
  h.createNodeDebugModels();
  return true;
}

void AIRemoveNodeDebugModels(bool removeObjects) {
  const AIServerHooks& h = GetAIServerHooks();
  if (h.removeNodeDebugModels) h.removeNodeDebugModels(removeObjects);
}

// Without the hook the answer is false, so the AI counts as refusing damage.
bool AICanTakeDamage(ObjectHandle ai) {
  const AIServerHooks& h = GetAIServerHooks();
  if (h.canTakeDamage) return h.canTakeDamage(ai);
  LogUnavailableOnce("the AI character base (CAI::CanTakeDamage)");
  return false;
}

