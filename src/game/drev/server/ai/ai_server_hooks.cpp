// Fills the server framework's AI hooks when the AI library is linked in.
#include "ai.h"
#include "ai_hooks.h"
#include "ai_nodes.h"
#include "ai_path.h"
#include "ai_target.h"
#include "ai_volumes.h"

namespace {

// A handle that resolves to no AI answers false, just as an AI that refuses damage does, so the
// caller cannot tell the two apart.
bool CanTakeDamage(ObjectHandle handle) {
  CAI* ai = AIOfHandle(handle);
  return ai ? ai->CanTakeDamage() : false;
}

// Init is skipped only when loadKind is 3 and the path manager is ready; a load of kind 3 that
// left it unready still runs Init.
void WorldLoaded(uint8_t loadKind) {
  CAIPathMgr* paths = CAIPathMgr::Instance();
  // A restore brought the navigation data back with the save.
  if (paths && !(loadKind == 3 && paths->IsReady())) paths->Init();
}

void SaveNavigation(IKRMessage* msg) {
  if (CAIPathMgr* paths = CAIPathMgr::Instance()) paths->Save(msg);
}

// False covers both a missing path manager and a record the manager refuses.
bool LoadNavigation(IKRMessage* msg) {
  CAIPathMgr* paths = CAIPathMgr::Instance();
  return paths && paths->Load(msg);
}

void ObjectGone(ObjectHandle handle) {
  if (CAIVolumeMgr* volumes = CAIVolumeMgr::Instance()) volumes->RemoveObjectReferences(handle);
}

bool VolumesBuilt() {
  CAIVolumeMgr* volumes = CAIVolumeMgr::Instance();
  return volumes && volumes->IsBuilt();
}

// The start index is turned into a volume pointer for the search and the volume found back into an
// index; -1 means either no volume manager or no volume found.
int32_t FindContaining(const KRVector& point, float margin, int32_t start) {
  CAIVolumeMgr* volumes = CAIVolumeMgr::Instance();
  if (!volumes) return -1;
  CAIVolume* v = volumes->FindContainingVolume(point, margin, volumes->GetVolume(start), true);
  return v ? v->index : -1;
}

const char* VolumeName(int32_t index) {
  CAIVolumeMgr* volumes = CAIVolumeMgr::Instance();
  CAIVolume* v = volumes ? volumes->GetVolume(index) : nullptr;
  return v ? v->Name() : "";
}

// The direction is written only when the result is true, so the caller's vector keeps its old
// value otherwise; passing null asks just the yes-or-no question.
bool VolumeStairs(int32_t index, KRVector* direction) {
  CAIVolumeMgr* volumes = CAIVolumeMgr::Instance();
  CAIVolume* v = volumes ? volumes->GetVolume(index) : nullptr;
  if (!v || !v->hasStairs) return false;
  if (direction) *direction = v->stairsDir;
  return true;
}

bool VolumeLedge(int32_t index, KRVector* direction) {
  CAIVolumeMgr* volumes = CAIVolumeMgr::Instance();
  CAIVolume* v = volumes ? volumes->GetVolume(index) : nullptr;
  if (!v || !v->hasLedge) return false;
  if (direction) *direction = v->ledgeDir;
  return true;
}

// Either corner pointer may be null on its own; on false neither is written.
bool VolumeBox(int32_t index, KRVector* minimum, KRVector* maximum) {
  CAIVolumeMgr* volumes = CAIVolumeMgr::Instance();
  CAIVolume* v = volumes ? volumes->GetVolume(index) : nullptr;
  if (!v) return false;
  if (minimum) *minimum = v->Min();
  if (maximum) *maximum = v->Max();
  return true;
}

// HasTarget is asked before GetTarget is dereferenced; 0 stands for no AI as well as no target.
ObjectHandle AllyTarget(ObjectHandle handle) {
  CAI* ai = AIOfHandle(handle);
  return ai && ai->HasTarget() ? ai->GetTarget()->object : 0;
}

void CreateNodeDebugModels() {
  if (CAINodeMgr* nodes = CAINodeMgr::Instance()) nodes->CreateDebugModels();
}

void RemoveNodeDebugModels(bool removeObjects) {
  if (CAINodeMgr* nodes = CAINodeMgr::Instance()) nodes->RemoveDebugModels(removeObjects);
}

void CinematicLink(ObjectHandle handle, ObjectHandle trigger, bool link) {
  CAI* ai = AIOfHandle(handle);
  if (!ai) return;
  if (link) ai->LinkCinematicTrigger(trigger);
  else ai->UnlinkCinematicTrigger(trigger);
}

// Constructing g_installer during static initialization stores the pointers, so no start-up call
// is needed. The functions have internal linkage, so other files reach them through this table,
// and a new hook needs its assignment here.
struct Installer {
  Installer() {
    AIServerHooks& h = GetAIServerHooks();
    h.canTakeDamage = &CanTakeDamage;
    h.worldLoaded = &WorldLoaded;
    h.saveNavigation = &SaveNavigation;
    h.loadNavigation = &LoadNavigation;
    h.objectGone = &ObjectGone;
    h.volumesBuilt = &VolumesBuilt;
    h.findContainingVolume = &FindContaining;
    h.volumeName = &VolumeName;
    h.volumeStairs = &VolumeStairs;
    h.volumeLedge = &VolumeLedge;
    h.volumeBox = &VolumeBox;
    h.allyTarget = &AllyTarget;
    h.createNodeDebugModels = &CreateNodeDebugModels;
    h.removeNodeDebugModels = &RemoveNodeDebugModels;
    h.cinematicLink = &CinematicLink;
  }
} g_installer;

}  // namespace
