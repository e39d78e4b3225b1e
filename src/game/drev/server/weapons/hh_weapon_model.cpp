/*
 * Dresses one model object as the current weapon and reacts to the engine messages that concern
 * it. SetWeapon chooses files and visibility, ties the object to the weapon's owner and starts the
 * animation. Later string keys arrive through HandleEngineMessage, and HandleSoundKey takes the
 * sound from the record of whichever weapon was set last.
 */
#include "drev/server/weapons/hh_weapon_model.h"

#include <cstdlib>
#include <cstring>

#include "engine_services.h"
#include "drev/server/server_class_registry.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_managers.h"
#include "drev/server/weapons/weapon.h"
#include "drev/shared/weapon_mgr.h"

DEFINE_CLASS_NOPROPS(CHHWeaponModel, &BaseClass_ClassRecord, ClassFlagHidden)

void CHHWeaponModel::SetWeapon(CWeapon* weapon, const WeaponRecord* record) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  const ObjectHandle self = GetHandle();
  const uint32_t flags = s->GetObjectFlags(self);
  // Hiding clears the visible flag alone and keeps the previous files; the weapon is still stored
  // and linked below.
  if (!record || !record->szHHModel[0] || std::strcmp(record->szName, "Sunglasses") == 0) {
    s->SetObjectFlags(self, flags & ~static_cast<uint32_t>(FLAG_VISIBLE));
  } else {
    s->SetObjectFilenames(self, record->szHHModel, record->szHHSkin);
    s->SetObjectFlags(self, flags | FLAG_VISIBLE);
  }
  weapon_ = weapon;
  if (weapon) {
    linkedOwner_ = weapon->GetOwner();
    // Pairs with the MID_LINKBROKEN case, which zeroes linkedOwner_ when the broken link's handle
    // matches it.
    if (linkedOwner_) s->CreateInterObjectLink(self, linkedOwner_);
    weapon->SetModelObject(self);
    weapon->CacheFiles();
  }
  const uint32_t hand = s->GetAnimIndex(self, "Hand");
  // 0xFFFFFFFF means the model has no such animation; dimensions and animation then stay as they
  // are. Otherwise the object takes the size of the animation it is about to show.
  if (hand != 0xFFFFFFFFu) {
    KRVector dims;
    s->GetModelAnimDims(self, &dims, hand);
    s->SetObjectDims(self, &dims);
    s->SetModelAnimation(self, hand);
  }
  s->SetModelLooping(self, 0);
}

void CHHWeaponModel::HandleSoundKey(const ArgList* args) {
  if (!weapon_ || !args || args->argc < 2 || !args->argv || !args->argv[0] || !args->argv[1]) return;
  if (drev::compat::CompareNoCase(args->argv[0], "SOUND_KEY") != 0) return;
  const WeaponRecord* record = weapon_->GetWeaponRecord();
  if (!record) return;
  const char* file = nullptr;
  // The second argument is a number in text: "SOUND_KEY" with "4" plays the select sound. Text
  // that is no number reads as 0 and, like other values outside 1 to 5, plays nothing.
  switch (std::atoi(args->argv[1])) {
    case 1: file = record->szReloadSounds[0]; break;
    case 2: file = record->szReloadSounds[1]; break;
    case 3: file = record->szReloadSounds[2]; break;
    case 4: file = record->szSelectSound; break;
    case 5: file = record->szDeselectSound; break;
    default: break;
  }
  CServerSoundMgr* sounds = CServerSoundMgr::Instance();
  if (!file || !file[0] || !sounds || !g_pKRServer) return;
  KRVector pos;
  g_pKRServer->GetObjectPos(GetHandle(), &pos);
  sounds->PlaySoundFromPos(pos, file, 1000.0f, 4, 0, 100, 1.0f);
}

uint32_t CHHWeaponModel::HandleEngineMessage(uint32_t messageId, void* data, float argument) {
  IKRServer* s = g_pKRServer;
  switch (messageId) {
    case MID_PRECREATE:
      if (auto* ocs = static_cast<ObjectCreateStruct*>(data)) ocs->flags = 0x10080002;
      break;
    case MID_INITIALUPDATE:
      // An object restored from a save skips this set-up.
      if (s && argument != PRECREATE_SAVEGAME) {
        s->SetNextUpdate(GetHandle(), 0.0f);
        s->SetDeactivationTime(GetHandle(), 0.001f);
        s->SetObjectState(GetHandle(), 3);
      }
      break;
    case MID_LINKBROKEN:
      if (static_cast<ObjectHandle>(reinterpret_cast<uintptr_t>(data)) == linkedOwner_) linkedOwner_ = 0;
      break;
    case MID_MODELSTRINGKEY: HandleSoundKey(static_cast<const ArgList*>(data)); break;
    default: break;
  }
  // Handled messages go on to the base class too, which sees the creation flags set above.
  return BaseClass::HandleEngineMessage(messageId, data, argument);
}
