// Pickups turning about their vertical axis and player vehicles recording their type, both
// made through the router from their messages.
#include <cmath>

#include "engine/server/message_buffer.h"
#include "drev/client/sfx/pickup_vehicle_fx.h"
#include "sfx_fixture.h"

namespace drev::test {
namespace {

class PickupVehicleFXTest : public SfxFixture {
 protected:
  // The message starts with the effect's type byte, which callers must write before the body,
  // because the manager reads it to choose what to make. The reader is created here and released
  // here once the message is handled.
  void Route(ObjectHandle object, const GameMessageWriter& w) {
    drev::compat::MessageBuffer* msg = drev::compat::MessageBuffer::CreateReader(w.Data(), w.Size());
    mgr.HandleSFXMsg(object, msg);
    msg->Release();
  }
};

TEST_F(PickupVehicleFXTest, ARotatingPickupTurnsAtItsRateAtAnyStepAndAStillOneStaysPut) {
  struct Case {
    uint8_t rotate;
    float dt;
    float seconds;
  };
  // The second case differs in both step and length, so a turn counted per step instead of per
  // second would give the wrong angle.
  const Case cases[] = {{1, 1.0f / 60, 1.0f}, {1, 1.0f / 90, 0.5f}, {0, 1.0f / 60, 1.0f}};
  for (const Case& c : cases) {
    // Clears the previous case's effect, so that First finds the one made from this message.
    mgr.RemoveAll();
    const ObjectHandle pickup = client.AddObject(KRVector{0, 0, 0});
    GameMessageWriter w;
    w.U8(SFX_PICKUPITEM);
    PICKUPITEMCREATESTRUCT body;
    body.rotate = c.rotate;
    body.bounce = 1;
    WritePickupItemFX(w, body);
    Route(pickup, w);
    ASSERT_NE(First<CPickupItemFX>(SFX_PICKUPITEM), nullptr);
    Run(c.seconds, c.dt);
    const KRRotation r = client.Find(pickup)->rot;
    const float angle = c.rotate ? CPickupItemFX::kTurnRate * c.seconds : 0;
    // A turn about Y by angle: (0, sin(angle / 2), 0, cos(angle / 2)) up to sign.
    EXPECT_NEAR(r.x, 0, 1e-4f);
    EXPECT_NEAR(r.z, 0, 1e-4f);
    EXPECT_NEAR(std::fabs(r.y), std::sin(angle / 2), 1e-3f) << c.dt;
    EXPECT_NEAR(std::fabs(r.w), std::cos(angle / 2), 1e-3f) << c.dt;
  }
}

TEST_F(PickupVehicleFXTest, APlayerVehicleRecordsItsTypeAndGoesWithItsObject) {
  const ObjectHandle bike = client.AddObject(KRVector{5, 0, 5});
  GameMessageWriter w;
  w.U8(SFX_PLAYERVEHICLE);
  PVCREATESTRUCT body;
  body.vehicleType = 2;
  WritePlayerVehicleFX(w, body);
  // Counted after the vehicle's own object is added, so any object made by the effect would raise
  // the number.
  const int objects = static_cast<int>(client.objects.size());
  Route(bike, w);
  CPlayerVehicleFX* fx = First<CPlayerVehicleFX>(SFX_PLAYERVEHICLE);
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(fx->VehicleType(), 2);
  EXPECT_EQ(fx->GetServerObj(), bike);
  EXPECT_EQ(static_cast<int>(client.objects.size()), objects);  // draws nothing
  // Removing the object does not have to end the effect at once; the step that follows must, and
  // fx is not used after it.
  mgr.OnObjectRemove(bike);
  Step(1.0f / 60);
  EXPECT_EQ(Live(SFX_PLAYERVEHICLE), 0);
}

}  // namespace
}  // namespace drev::test
