/*
 * Forwards a character's questions to two process-wide services: list changes go to the character
 * manager, the rest to the installed AI library. The library pointer is fetched afresh for each
 * call, so a replacement takes effect at once. With no library installed the answers are neutral
 * ones: false, -1, 0 or an empty text. Nothing here deletes the library, so whoever installs it
 * must keep it alive until it is replaced.
 */
#include "drev/server/characters/character_queries.h"

#include "drev/server/character_mgr.h"
#include "drev/server/server_ai.h"

namespace {
// The AI library the server asks, set once at start-up (tests swap in stand-ins).
IServerAI* g_serverAI = nullptr;
}  // namespace

IServerAI* ServerAI() { return g_serverAI; }

// Hands back the library that was installed before, so a caller can restore it later; null
// uninstalls.
IServerAI* SetServerAI(IServerAI* ai) {
  IServerAI* replaced = g_serverAI;
  g_serverAI = ai;
  return replaced;
}

void CharacterMgrAdd(CCharacter* character) {
  if (CCharacterMgr* mgr = CCharacterMgr::Instance()) mgr->Add(character);
}

void CharacterMgrRemove(CCharacter* character) {
  if (CCharacterMgr* mgr = CCharacterMgr::Instance()) mgr->Remove(character);
}

bool AIVolumesBuilt() {
  IServerAI* ai = ServerAI();
  return ai && ai->VolumesBuilt();
}

int32_t FindContainingAIVolume(const KRVector& point, float margin, int32_t start) {
  IServerAI* ai = ServerAI();
  return ai ? ai->FindContainingVolume(point, margin, start) : -1;
}

const char* AIVolumeName(int32_t volume) {
  IServerAI* ai = ServerAI();
  const char* name = ai ? ai->VolumeName(volume) : nullptr;
  return name ? name : "";
}

// A negative volume, the searches' answer for none, is turned down here without asking the
// library, and direction stays unwritten.
bool AIVolumeStairs(int32_t volume, KRVector* direction) {
  IServerAI* ai = ServerAI();
  return ai && volume >= 0 && ai->VolumeStairs(volume, direction);
}

bool AIVolumeLedge(int32_t volume, KRVector* direction) {
  IServerAI* ai = ServerAI();
  return ai && volume >= 0 && ai->VolumeLedge(volume, direction);
}

bool AIVolumeBox(int32_t volume, KRVector* minimum, KRVector* maximum) {
  IServerAI* ai = ServerAI();
  return ai && volume >= 0 && ai->VolumeBox(volume, minimum, maximum);
}

int32_t AIFindVolume(const KRVector& point, float margin, int32_t start) {
  return AIVolumesBuilt() ? FindContainingAIVolume(point, margin, start) : -1;
}

ObjectHandle AIAllyTarget(ObjectHandle handle) {
  IServerAI* ai = ServerAI();
  return ai ? ai->AllyTarget(handle) : 0;
}

// True tells that a library was there to ask, not that any model was made.
bool AICreateNodeDebugModels() {
  IServerAI* ai = ServerAI();
  if (!ai) return false;
  ai->CreateNodeDebugModels();
  return true;
}

void AIRemoveNodeDebugModels(bool removeObjects) {
  if (IServerAI* ai = ServerAI()) ai->RemoveNodeDebugModels(removeObjects);
}

bool AICanTakeDamage(ObjectHandle handle) {
  IServerAI* ai = ServerAI();
  return ai && ai->CanTakeDamage(handle);
}
