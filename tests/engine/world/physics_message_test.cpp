// The physics step hands every sub-step's displacement to the object's game object
// (engine message 9), which may change it in place before the move.
#include <vector>

#include <gtest/gtest.h>

#include "base_class.h"
#include "engine/server/kr_object.h"
#include "engine/world/object_physics.h"
#include "support/world/collision_scene.h"

namespace drev::compat {
namespace {

using drev::test::CollisionScene;
using drev::test::MakeBoxRoomScene;

constexpr KRVector kHalf{16, 24, 16};
constexpr float kStand = 24.1f;

// A game object that records the displacements it is offered and scales them.
class PushedObject : public BaseClass {
 public:
  uint32_t HandleEngineMessage(uint32_t messageId, void* data, float argument) override {
    if (messageId == MID_AFFECTPHYSICS) {
      auto* d = static_cast<KRVector*>(data);
      offered.push_back(*d);
      *d = *d * scale;
    }
    return BaseClass::HandleEngineMessage(messageId, data, argument);
  }
  std::vector<KRVector> offered;
  float scale = 1;
};

class PhysicsMessage : public ::testing::Test {
 protected:
  KRObject* Add(const KRVector& at, uint32_t flags, float scale) {
    KRObject* o = scene_.AddModel("pushed", at, kHalf, flags);
    handler_.scale = scale;
    o->gameObject = &handler_;
    return o;
  }
  void Step(KRObject* o, float time) {
    PhysicsStepRequest req;
    req.object = scene_.HandleOf(o);
    req.time = time;
    ASSERT_EQ(StepObjectPhysics(&services_, &req), KR_OK);
  }
  void TearDown() override {
    for (KRObject* o : scene_.Table().LiveList()) o->gameObject = nullptr;
  }
  drev::test::BoxRoomScene room_ = MakeBoxRoomScene();
  CollisionScene scene_{room_.world};
  PhysicsServices services_;  // gravity (0, -2000, 0)
  PushedObject handler_;
};

// Each sub-step offers velocity·dt (after gravity), three times for 0.1 s.
TEST_F(PhysicsMessage, EverySubStepOffersItsDisplacement) {
  KRObject* o = Add({100, 200, 100}, FLAG_SOLID | FLAG_VISIBLE | FLAG_GRAVITY, 1);
  Step(o, 0.1f);
  ASSERT_EQ(handler_.offered.size(), 3u);
  float v = 0;
  const float steps[] = {kPhysicsSubStep, kPhysicsSubStep, 0.1f - 2 * kPhysicsSubStep};
  for (int i = 0; i < 3; ++i) {
    v += -2000 * steps[i];
    EXPECT_NEAR(handler_.offered[i].y, v * steps[i], 1e-3f) << i;
    EXPECT_EQ(handler_.offered[i].x, 0);
  }
}

// A handler that zeroes the displacement keeps the object where it is while its
// velocity still integrates.
TEST_F(PhysicsMessage, ZeroedDisplacementKeepsTheObjectInPlace) {
  KRObject* o = Add({100, kStand, 100}, FLAG_SOLID | FLAG_VISIBLE, 0);
  o->velocity = {60, 0, 0};
  o->acceleration = {300, 0, 0};
  Step(o, 0.1f);
  EXPECT_EQ(o->position.x, 100);
  EXPECT_NEAR(o->velocity.x, 60 + 300 * 0.1f, 1e-3f);
  EXPECT_EQ(handler_.offered.size(), 3u);
}

// A handler that makes the push much longer than the velocity promised still meets
// the objects in the way: a crate 230 units ahead stops a push of 300 units.
TEST_F(PhysicsMessage, EnlargedDisplacementIsStillBlocked) {
  KRObject* crate = scene_.AddModel("crate", {330, 40, 330}, {16, 40, 16});
  KRObject* o = Add({100, kStand, 330}, FLAG_SOLID | FLAG_VISIBLE, 300);
  o->velocity = {30, 0, 0};
  Step(o, kPhysicsSubStep);
  EXPECT_NEAR(o->position.x, crate->position.x - crate->dims.x - kHalf.x, 0.01f);
  EXPECT_EQ(o->velocity.x, 0);  // the blocked component is removed
}

}  // namespace
}  // namespace drev::compat
