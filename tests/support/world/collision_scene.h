#pragma once
// A loaded collision world for tests: a world hull made current through the engine
// globals, an object table made current for the calling thread, helpers to add
// objects and door-like blockers. Everything is undone on destruction.
#include <memory>
#include <string>

#include "engine/server/object_table.h"
#include "engine/world/collision_bsp.h"
#include "support/world/world_model_builder.h"

namespace drev::test {

class CollisionScene {
 public:
  explicit CollisionScene(const WorldModelBuilder& world);
  ~CollisionScene();
  CollisionScene(const CollisionScene&) = delete;
  CollisionScene& operator=(const CollisionScene&) = delete;

  compat::ObjectTable& Table() { return table_; }
  const compat::CollisionBsp& Hull() const { return hull_; }

  // A model object with a box; flags default to Solid | Visible.
  compat::KRObject* AddModel(const std::string& name, const KRVector& position, const KRVector& dims,
                             uint32_t flags = 0x2001);
  // A world-model object over a polygon-form model of `brushes`, registered as a
  // blocker; its position is the centre of the model's bounds.
  compat::KRObject* AddBlocker(const std::string& name, const WorldModelBuilder& brushes, bool terrain = false,
                               uint32_t flags = 0x2001);
  ObjectHandle HandleOf(const compat::KRObject* o) const { return table_.HandleOf(o); }

 private:
  compat::CollisionBsp hull_;
  compat::ObjectTable table_;
  compat::ObjectTable* previousTable_ = nullptr;
  void* previousTree_ = nullptr;
};

}  // namespace drev::test
