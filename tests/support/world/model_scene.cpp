/*
 * Builds a small engine around the fixture: two object tables, the file system global and the
 * model service. The constructor wires them up and leaves the server table current, so AddModel
 * fills whichever table was chosen last, while AddClientPeer writes straight to the client table.
 * The destructor undoes the wiring so that the next test starts afresh.
 */
#include "support/world/model_scene.h"

#include "engine/server/engine_globals.h"
#include "engine/server/engine_worlds.h"
#include "engine/world/donor_models.h"
#include "engine/world/main_animation.h"
#include "engine/world/model_service.h"
#include "engine/world/model_service_binding.h"

namespace drev::test {

using namespace drev::compat;

ModelScene::ModelScene() {
  server_.Reset();
  client_.Reset();
  SetupEngineWorlds(&server_, &client_);
  GetEngineGlobals().fileSystem = &vfs_;
  InstallModelService();
  SetGameTime(1.0f);
  UseServer();
}

ModelScene::~ModelScene() {
  // The manager is emptied before the service is removed.
  ModelManager* models = GetModelManager();
  models->ClearTrackers();
  models->ResetForWorldLoad();
  models->SetFrameStamp(0);
  RemoveModelService();
  SetRenderAnimStateSource(nullptr);
  SetViewWeaponSource(nullptr);
  SetCurrentTable(nullptr);
  server_.Clear();
  client_.Clear();
  GetEngineWorlds() = EngineWorlds{};
  // The global points at a member of this object, so it must not outlive it.
  GetEngineGlobals().fileSystem = nullptr;
  ResetModelCacheForTest();
  ResetDonorCacheForTest();
  SetGameTime(0);
}

void ModelScene::UseServer() { SetCurrentTable(&server_); }
void ModelScene::UseClient() { SetCurrentTable(&client_); }

KRObject* ModelScene::AddModel(const std::string& file, KRVector position, bool crossFade, ObjectHandle* out) {
  const ObjectHandle h = AllocateObject(OT_MODEL, file.c_str(), &position, nullptr);
  KRObject* o = LookupObject(h);
  if (!o) return nullptr;
  o->fileName = file;
  if (crossFade) o->flags |= FLAG_ANIMCROSSFADE;
  if (out) *out = h;
  return o;
}

KRObject* ModelScene::AddClientPeer(ObjectHandle serverHandle, const std::string& file) {
  // Reusing the server handle's index and generation pairs the two objects across the tables.
  KRObject* o = client_.AllocateAt(HandleIndex(serverHandle), HandleGeneration(serverHandle), OT_MODEL, file.c_str());
  if (o) o->fileName = file;
  return o;
}

}  // namespace drev::test
