// MoveObjectToFloor over the collision layer: objects dropped in the demo room settle on
// its floor and on its block.
#include <gtest/gtest.h>

#include "engine/server/spatial_query_collision.h"
#include "server_fixture.h"
#include "support/demo/demo_data.h"

namespace drev::test {
namespace {

TEST(MoveObjectToFloorInTheDemoRoom, SettlesOnTheFloor) {
  drev::compat::InstallSpatialQueryCollision();
  drev::compat::InstallServerWorldCollision();
  {
    ServerFramework f({{"WORLDS/demo_room.dat", DemoWorldBytes()}});
    ASSERT_EQ(f.engine.LoadWorld("demo_room", 0), KR_OK);
    f.engine.Tick();
    auto* box = f.Create<TestLamp>(TestLamp_ClassRecord, "Box", {384, 150, 150});
    const KRVector dims{10, 10, 10};
    f.engine.SetObjectDims(box->GetHandle(), &dims);
    ASSERT_EQ(MoveObjectToFloor(box->GetHandle()), 1);
    KRVector p;
    f.engine.GetObjectPos(box->GetHandle(), &p);
    EXPECT_NEAR(p.y, kDemoRoomMin.y + 10.1f, 0.5f);
    // Its bottom touching the floor: no move.
    const KRVector touching{p.x, p.y - 0.1f, p.z};
    f.engine.SetObjectPos(box->GetHandle(), &touching);
    EXPECT_EQ(MoveObjectToFloor(box->GetHandle()), 0);
    // Below the ceiling, above nothing but the floor, twice the height: lands the same.
    auto* high = f.Create<TestLamp>(TestLamp_ClassRecord, "High", {200, 240, 600});
    const KRVector tall{5, 20, 5};
    f.engine.SetObjectDims(high->GetHandle(), &tall);
    ASSERT_EQ(MoveObjectToFloor(high->GetHandle()), 1);
    f.engine.GetObjectPos(high->GetHandle(), &p);
    EXPECT_GT(p.y, 20.0f);
    EXPECT_LT(p.y, 240.0f);
  }
  drev::compat::RemoveServerCollision();
}

}  // namespace
}  // namespace drev::test
