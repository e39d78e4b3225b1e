// Player vehicles: riding a parked one by activation, what a "Normal" one and water refuse,
// getting off (left where the player was, or home and hidden for its respawn time), and a
// client's mount without a parked vehicle spawning one.
#include "engine/server/kr_object.h"
#include "game/drev/server/player/player_fixture.h"
#include "drev/server/player/player_vehicle.h"

extern const ServerClassRecord TestVolume_ClassRecord;  // player_test.cpp

namespace drev::test {
namespace {

PlayerVehicle* Vehicle(PlayerFixture& f, const char* name) {
  ObjectHandle found[1];
  ObjectHandleArray list{found, 1, 0};
  f.engine.FindNamedObjects(name, list, nullptr, 1);
  return list.count ? dynamic_cast<PlayerVehicle*>(f.engine.HandleToObject(found[0])) : nullptr;
}

bool Visible(PlayerFixture& f, BaseClass* o) { return (f.engine.GetObjectFlags(o->GetHandle()) & 0x1u) != 0; }

LevelWorldWriter VehicleWorld() {
  LevelWorldWriter world = PlayerFixture::StartWorld();
  world.Add("PlayerVehicle", "Bike", {400, 0, 50}).Text("VehicleType", "Motorcycle");
  world.Add("PlayerVehicle", "Sled", {600, 0, 50}).Text("VehicleType", "Snowmobile").Real("RespawnTime", 30);
  world.Add("PlayerVehicle", "Cart", {800, 0, 50}).Text("VehicleType", "Normal");
  return world;
}

TEST(PlayerVehicleTest, ActivatingAVehicleRidesItAndGettingOffLeavesOrSendsItHome) {
  PlayerFixture f;
  LevelWorldWriter world = VehicleWorld();
  ASSERT_TRUE(f.Load(world));
  CPlayerObj* p = f.Enter();
  ASSERT_NE(p, nullptr);
  PlayerVehicle* bike = Vehicle(f, "Bike");
  PlayerVehicle* sled = Vehicle(f, "Sled");
  PlayerVehicle* cart = Vehicle(f, "Cart");
  ASSERT_TRUE(bike && sled && cart);
  EXPECT_EQ(bike->VehicleType(), 1);
  EXPECT_NE(f.engine.GetObjectUserFlags(bike->GetHandle()) & 0x200000u, 0u) << "activatable";

  // A "Normal" vehicle does nothing.
  SendTriggerMsgToObject(p, cart->GetHandle(), "ACTIVATE");
  EXPECT_EQ(p->PhysicsModel(), 0);
  EXPECT_EQ(p->Vehicle(), 0u);

  SendTriggerMsgToObject(p, bike->GetHandle(), "activate");
  EXPECT_EQ(p->PhysicsModel(), 1);
  EXPECT_EQ(p->Vehicle(), bike->GetHandle());
  EXPECT_NE(p->PhysicsMask() & PHYS_MODEL, 0);
  EXPECT_EQ(f.engine.GetObjectUserFlags(p->GetHandle()) & 0xC00u, 0x400u);
  EXPECT_EQ(f.engine.GetObjectFlags(bike->GetHandle()) & 0x2000u, 0u);

  // Off the motorcycle (respawn time -1): it stays where the player is and shows again at
  // its next update.
  f.Place(KRVector{150, 0, 70});
  p->SetPhysicsModel(0);
  EXPECT_EQ(p->Vehicle(), 0u);
  EXPECT_EQ(f.engine.GetObjectUserFlags(p->GetHandle()) & 0xC00u, 0u);
  KRVector at;
  f.engine.GetObjectPos(bike->GetHandle(), &at);
  EXPECT_FLOAT_EQ(at.x, 150.0f);
  EXPECT_FALSE(Visible(f, bike));
  bike->HandleEngineMessage(MID_UPDATE, nullptr, 0);
  EXPECT_TRUE(Visible(f, bike));

  // The snowmobile (respawn time 30) goes home hidden and shows 30 s later.
  SendTriggerMsgToObject(p, sled->GetHandle(), "ACTIVATE");
  ASSERT_EQ(p->PhysicsModel(), 2);
  p->SetPhysicsModel(0);
  f.engine.GetObjectPos(sled->GetHandle(), &at);
  EXPECT_FLOAT_EQ(at.x, sled->HomePosition().x);
  EXPECT_FLOAT_EQ(sled->RespawnDelay(), 30.0f);
  const float now = drev::compat::GetGameTime();
  drev::compat::SetGameTime(now + 29.0f);
  sled->HandleEngineMessage(MID_UPDATE, nullptr, 0);
  EXPECT_FALSE(Visible(f, sled));
  drev::compat::SetGameTime(now + 30.0f);
  sled->HandleEngineMessage(MID_UPDATE, nullptr, 0);
  EXPECT_TRUE(Visible(f, sled));
}

TEST(PlayerVehicleTest, UnderWaterThePlayerStaysOnFootAndAMountWithoutAVehicleSpawnsOne) {
  PlayerFixture f;
  LevelWorldWriter world = VehicleWorld();
  ASSERT_TRUE(f.Load(world));
  CPlayerObj* p = f.Enter();
  ASSERT_NE(p, nullptr);
  f.Send(MID_CLIENT_IN_WORLD, nullptr);
  // A water volume around the head.
  ObjectCreateStruct ocs;
  ocs.flags = FLAG_CONTAINER;
  ocs.containerCode = 1;
  ocs.pos = f.Pos();
  BaseClass* water = f.engine.CreateObject(&TestVolume_ClassRecord, &ocs);
  ASSERT_NE(water, nullptr);
  f.engine.SetObjectFlags(water->GetHandle(), FLAG_CONTAINER);
  const KRVector big{300, 300, 300};
  f.engine.SetObjectDims(water->GetHandle(), &big);
  f.Update();
  f.Update();
  SendTriggerMsgToObject(p, Vehicle(f, "Bike")->GetHandle(), "ACTIVATE");
  EXPECT_EQ(p->PhysicsModel(), 0);
  EXPECT_GE(f.engine.CountLines("Can't ride vehicles underwater!!!"), 1);
  f.engine.RemoveObject(water->GetHandle());
  f.engine.FlushPendingFrees();

  // The client reports the motorcycle while no vehicle is parked with the player.
  f.Send(MID_PLAYER_ACTION, [](IKRMessage* m) {
    PlayerActionBody b;
    b.kind = PA_PLAYER_VALUE;
    b.event = 1;
    WritePlayerAction(m, b);
  });
  EXPECT_EQ(p->PhysicsModel(), 1);
  ASSERT_NE(p->Vehicle(), 0u);
  auto* spawned = dynamic_cast<PlayerVehicle*>(f.engine.HandleToObject(p->Vehicle()));
  ASSERT_NE(spawned, nullptr);
  EXPECT_EQ(spawned->VehicleType(), 1);
  EXPECT_NE(spawned, Vehicle(f, "Bike"));
}

TEST(PlayerVehicleTest, AStartPointWithAPhysicsModelStartsThePlayerOnAVehicle) {
  PlayerFixture f;
  LevelWorldWriter world;
  world.Add("GameStartPoint", "GameStartPoint0", kStart).Text("PhysicsModel", "Snowmobile");
  ASSERT_TRUE(f.Load(world));
  CPlayerObj* p = f.Enter();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->PhysicsModel(), 2);
  auto* ridden = dynamic_cast<PlayerVehicle*>(f.engine.HandleToObject(p->Vehicle()));
  ASSERT_NE(ridden, nullptr);
  EXPECT_EQ(ridden->VehicleType(), 2);
  EXPECT_EQ(f.engine.CountLines("start in a vehicle"), 0);
}

}  // namespace
}  // namespace drev::test
