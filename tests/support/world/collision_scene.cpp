/*
 * Builds a small collision world and makes it the engine's current one for as long as the scene
 * lives. The constructor saves the tree and table that were current and the destructor puts them
 * back, so nested scenes must be destroyed in reverse order. Construction, destruction and both
 * Add calls end their changes by bumping the collision generation.
 */
#include "support/world/collision_scene.h"

#include "engine/server/engine_globals.h"
#include "engine/server/engine_worlds.h"
#include "engine/world/collision_env.h"

namespace drev::test {

CollisionScene::CollisionScene(const WorldModelBuilder& world) {
  compat::BuildWorldModelBsp(hull_, world.BuildTree());
  previousTree_ = compat::GetEngineGlobals().collisionTree;
  compat::GetEngineGlobals().collisionTree = &hull_;
  previousTable_ = compat::GetCurrentTable();
  compat::SetCurrentTable(&table_);
  compat::ClearWorldModelBlockers();
  compat::BumpCollisionGeneration();
}

CollisionScene::~CollisionScene() {
  // The hull and the table are members that die right after this body, so the globals must stop
  // pointing at them here.
  compat::ClearWorldModelBlockers();
  compat::GetEngineGlobals().collisionTree = previousTree_;
  compat::SetCurrentTable(previousTable_);
  compat::BumpCollisionGeneration();
}

compat::KRObject* CollisionScene::AddModel(const std::string& name, const KRVector& position, const KRVector& dims,
                                           uint32_t flags) {
  ObjectHandle h = table_.Allocate(OT_MODEL, name.c_str(), &position, nullptr);
  compat::KRObject* o = table_.Lookup(h);
  o->dims = dims;
  o->flags = flags;
  compat::BumpCollisionGeneration();
  return o;
}

compat::KRObject* CollisionScene::AddBlocker(const std::string& name, const WorldModelBuilder& brushes, bool terrain,
                                             uint32_t flags) {
  assets::WorldFileModel model = brushes.BuildPolygons(name);
  // Centre and dims describe the same bounds: a model from -16 to 48 along x gets centre 16 and,
  // below, a half extent of 32.
  KRVector centre{(model.minimum.x + model.maximum.x) / 2, (model.minimum.y + model.maximum.y) / 2,
                  (model.minimum.z + model.maximum.z) / 2};
  ObjectHandle h = table_.Allocate(OT_WORLDMODEL, name.c_str(), &centre, nullptr);
  compat::KRObject* o = table_.Lookup(h);
  o->flags = flags;
  o->isTerrain = terrain ? 1 : 0;
  o->dims = {(model.maximum.x - model.minimum.x) / 2, (model.maximum.y - model.minimum.y) / 2,
             (model.maximum.z - model.minimum.z) / 2};
  compat::AddWorldModelBlocker(h, model, nullptr);
  compat::BumpCollisionGeneration();
  return o;
}

}  // namespace drev::test
