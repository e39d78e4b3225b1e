// The AI library as the server framework asks for it (IServerAI), installed at start-up.
#include "drev/server/ai/ai.h"
#include "drev/server/ai/ai_nodes.h"
#include "drev/server/ai/ai_path.h"
#include "drev/server/ai/ai_target.h"
#include "drev/server/ai/ai_volumes.h"
#include "drev/server/server_ai.h"

namespace {

// Adapter between the server framework and the AI managers. It keeps no manager pointer but asks
// for the instance on each call, so it can be called while a manager does not exist. Volumes cross
// this border as indexes, with -1 for none, so the framework never holds a CAIVolume pointer.
class LibraryAI final : public IServerAI {
 public:
  // On a restore (kind 3) LoadNavigation has to run before this, because only path data that is
  // ready by now is kept. Kind 3 without ready data still falls through to Init, like any other
  // kind.
  void WorldLoaded(uint8_t loadKind) override {
    CAIPathMgr* paths = CAIPathMgr::Instance();
    // A restore brought the navigation data back with the save.
    if (paths && !(loadKind == 3 && paths->IsReady())) paths->Init();
  }

  void SaveNavigation(IKRMessage* msg) override {
    if (CAIPathMgr* paths = CAIPathMgr::Instance()) paths->Save(msg);
  }

  // False covers both a missing path manager and a load that the manager refused.
  bool LoadNavigation(IKRMessage* msg) override {
    CAIPathMgr* paths = CAIPathMgr::Instance();
    return paths && paths->Load(msg);
  }

  void ObjectGone(ObjectHandle handle) override {
    if (CAIVolumeMgr* volumes = CAIVolumeMgr::Instance()) volumes->RemoveObjectReferences(handle);
  }

  bool VolumesBuilt() override {
    CAIVolumeMgr* volumes = CAIVolumeMgr::Instance();
    return volumes && volumes->IsBuilt();
  }

  int32_t FindContainingVolume(const KRVector& point, float margin, int32_t start) override {
    CAIVolumeMgr* volumes = CAIVolumeMgr::Instance();
    if (!volumes) return -1;
    // The manager takes its starting volume as a pointer, so the index is looked up first.
    CAIVolume* v = volumes->FindContainingVolume(point, margin, volumes->GetVolume(start), true);
    return v ? v->index : -1;
  }

  const char* VolumeName(int32_t index) override {
    CAIVolume* v = Volume(index);
    return v ? v->Name() : "";
  }

  bool VolumeStairs(int32_t index, KRVector* direction) override {
    CAIVolume* v = Volume(index);
    // On false the direction is left untouched, so callers must test the result before reading it.
    if (!v || !v->hasStairs) return false;
    if (direction) *direction = v->stairsDir;
    return true;
  }

  bool VolumeLedge(int32_t index, KRVector* direction) override {
    CAIVolume* v = Volume(index);
    if (!v || !v->hasLedge) return false;
    if (direction) *direction = v->ledgeDir;
    return true;
  }

  bool VolumeBox(int32_t index, KRVector* minimum, KRVector* maximum) override {
    CAIVolume* v = Volume(index);
    if (!v) return false;
    if (minimum) *minimum = v->Min();
    if (maximum) *maximum = v->Max();
    return true;
  }

  bool CanTakeDamage(ObjectHandle handle) override {
    CAI* ai = AIOfHandle(handle);
    return ai ? ai->CanTakeDamage() : false;
  }

  ObjectHandle AllyTarget(ObjectHandle handle) override {
    CAI* ai = AIOfHandle(handle);
    // HasTarget guards the dereference of GetTarget.
    return ai && ai->HasTarget() ? ai->GetTarget()->object : 0;
  }

  void CreateNodeDebugModels() override {
    if (CAINodeMgr* nodes = CAINodeMgr::Instance()) nodes->CreateDebugModels();
  }

  void RemoveNodeDebugModels(bool removeObjects) override {
    if (CAINodeMgr* nodes = CAINodeMgr::Instance()) nodes->RemoveDebugModels(removeObjects);
  }

  void CinematicLink(ObjectHandle handle, ObjectHandle trigger, bool link) override {
    CAI* ai = AIOfHandle(handle);
    if (!ai) return;
    if (link) ai->LinkCinematicTrigger(trigger);
    else ai->UnlinkCinematicTrigger(trigger);
  }

 private:
  // Folds a missing manager into the null result, so the callers above need a single test.
  static CAIVolume* Volume(int32_t index) {
    CAIVolumeMgr* volumes = CAIVolumeMgr::Instance();
    return volumes ? volumes->GetVolume(index) : nullptr;
  }
};

LibraryAI g_libraryAI;
// The comma expression runs SetServerAI during static initialisation and yields true just to give
// the constant a value. It stands after g_libraryAI because objects in one source file are
// initialised in order of definition.
[[maybe_unused]] const bool g_installed = (SetServerAI(&g_libraryAI), true);

}  // namespace
