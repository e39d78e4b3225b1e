/*
 * Turns a placed character into a bare voice with dimensions of 0.01 that takes no damage.
 * Creation reads the sound radius, the first update sets files, flags and size, and each later
 * update runs the sound work and asks for the next one 0.1 seconds on; without that request a
 * finished line would no longer be noticed. The radius is the one value this class itself saves.
 */
#include "drev/server/characters/speaker.h"

#include "common_services.h"
#include "drev/server/objects/level_object.h"
#include "drev/server/server_class_registry.h"
#include "drev/server/server_globals.h"

BEGIN_CLASS_PROPS(Speaker)
  ADD_REALPROP_FLAG(SoundRadius, 1000, 0x2)
  ADD_REALPROP_FLAG(HitPoints, -1, 0x1)
  ADD_REALPROP_FLAG(ArmorPoints, -1, 0x1)
  ADD_BOOLPROP_FLAG(MoveToFloor, true, 0x1)
  ADD_REALPROP_FLAG(ShowDeadBody, -1, 0x1)
  ADD_STRINGPROP_FLAG(SpawnItem, "", 0x1)
  ADD_STRINGPROP_FLAG(HeadExtension, "_head", 0x1)
END_CLASS_PROPS(Speaker, &CCharacter_ClassRecord, 0)

void Speaker::OnPreCreate(ObjectCreateStruct* ocs, int kind) {
  if (ocs && HasCreationProperties(kind)) ReadPropReal("SoundRadius", &soundRadius_);
}

void Speaker::OnInitialUpdate(ObjectCreateStruct*, int kind) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  s->SetNextUpdate(GetHandle(), 0.1f);
  // A restored object skips the file names, while the flags, damage setting and size below are
  // applied to every kind of creation.
  if (kind != CREATE_RESTORED) {
    if (CommonServices* services = s->GetCommonServices()) {
      ObjectCreateStruct ocs;
      std::snprintf(ocs.fileName, sizeof ocs.fileName, "Models\\1x1_square.abc");
      std::snprintf(ocs.skinNames[0], sizeof ocs.skinNames[0], "Models\\1x1_square.dtx");
      services->SetObjectFilenames(GetHandle(), &ocs);
    }
  }
  objectFlags_ = (objectFlags_ & ~(0x1u | 0x2000u | 0x20000u)) | 0x1000000u;
  // A voice only: shots and blasts that reach it do nothing.
  destructible_.SetCanDamage(false);
  const KRVector tiny{0.01f, 0.01f, 0.01f};
  s->SetObjectDims(GetHandle(), &tiny);
}

void Speaker::OnUpdate() {
  UpdateSounds();
  if (IKRServer* s = g_pKRServer) s->SetNextUpdate(GetHandle(), 0.1f);
}

void Speaker::OnSave(IKRMessage* msg, uint32_t) { LevelSaveWriter(msg).f32(soundRadius_); }

void Speaker::OnLoad(IKRMessage* msg, uint32_t) { LevelSaveReader(msg).f32(soundRadius_); }
