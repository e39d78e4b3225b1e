// Pickups in a level, touched by the real player: what each kind offers, what the
// inventory took, the single-player removal, the multiplayer respawn with "RespawnScale",
// weapons that stay, a partly taken ammunition box, the team filter, and the save record.
#include "engine/server/kr_object.h"
#include "game/drev/server/player/player_fixture.h"
#include "game/drev/server/save_record_support.h"
#include "drev/server/pickups/pickup_items.h"

namespace drev::test {
namespace {

using namespace combat;

// Places pickups in small levels, lets a real player touch them and checks the inventory, the
// item's state in the engine and the time of its next update. The usual path is to load the world,
// let the player enter, find the item by name and hand it a touch message directly, without
// running the physics. The item then makes its offer and acts on the answer. In single player it
// is marked for removal, in multiplayer it hides until its respawn update. A removal counts as
// done if the engine record is gone or is waiting to be removed.
drev::compat::KRObject* Record(ObjectHandle h) { return drev::compat::LookupObject(h); }

// Looks for a single match. Gives null if no object has the name or if the object is not a T.
template <class T>
T* Named(PlayerFixture& f, const char* name) {
  ObjectHandle found[1];
  ObjectHandleArray list{found, 1, 0};
  f.engine.FindNamedObjects(name, list, nullptr, 1);
  return list.count ? dynamic_cast<T*>(f.engine.HandleToObject(found[0])) : nullptr;
}

void Touch(PickupItem* item, ObjectHandle toucher) {
  // The toucher's handle travels as the pointer value itself and is never an address to read from.
  // The inner cast widens it to pointer size first.
  item->HandleEngineMessage(MID_TOUCHNOTIFY, reinterpret_cast<void*>(static_cast<uintptr_t>(toucher)), 0);
}

// The start world with a scatter gun and an ammunition box where the player stands.
LevelWorldWriter PickupWorld(float respawnTime = 30) {
  // Both items lie at kStart and share the respawn time. The box names ammunition in slots 1 and 3
  // only, and its pickup trigger is addressed to itself.
  LevelWorldWriter world = PlayerFixture::StartWorld();
  world.Add("WeaponItem", "Pickup01", kStart).Text("WeaponType", "Scatter").Long("AmmoAmount", 4).Real(
      "RespawnTime", respawnTime);
  world.Add("AmmoBox", "Box01", kStart)
      .Text("AmmoType1", "Rounds")
      .Long("AmmoCount1", 5)
      .Text("AmmoType3", "Darts")
      .Long("AmmoCount3", 4)
      .Real("RespawnTime", respawnTime)
      .Text("PickupTriggerTarget", "Box01")
      .Text("PickupTriggerMessage", "HIDDEN");
  return world;
}

TEST(PickupTest, ThePlayerTakesWhatLiesAtTheStartAndTheItemsGoAwayInSinglePlayer) {
  PlayerFixture f;
  LevelWorldWriter world = PickupWorld();
  ASSERT_TRUE(f.Load(world));
  CPlayerObj* p = f.Enter();
  ASSERT_NE(p, nullptr);
  auto* gun = Named<WeaponItem>(f, "Pickup01");
  auto* box = Named<AmmoBox>(f, "Box01");
  ASSERT_NE(gun, nullptr);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(gun->WeaponId(), kScatter);
  // The level names only the weapon; the ammunition kind follows from it.
  EXPECT_EQ(gun->AmmoId(), kBuckshot);
  EXPECT_STREQ(gun->PickupSound(), "Powerups\\Snd\\pu_weapon.wav");
  // Slots 1 and 3 hold ammunition, slot 2 names none.
  EXPECT_EQ(box->GetSlot(0).ammoId, kRounds);
  // 255 marks an empty slot. Slots count from 1 in the level's properties and from 0 in GetSlot.
  EXPECT_EQ(box->GetSlot(1).ammoId, 255);
  EXPECT_EQ(box->GetSlot(2).ammoId, kDarts);

  // The player may already carry rounds, so the gain is measured against this count.
  const int rounds = p->Weapons()->GetAmmoCount(kRounds);
  f.engine.sent.clear();
  Touch(gun, p->GetHandle());
  Touch(box, p->GetHandle());
  ASSERT_NE(p->GetOwnedWeapon(kScatter), nullptr);
  EXPECT_EQ(p->Weapons()->GetAmmoCount(kBuckshot), 4);
  EXPECT_EQ(p->Weapons()->GetAmmoCount(kRounds), rounds + 5);
  EXPECT_EQ(p->Weapons()->GetAmmoCount(kDarts), 4);
  EXPECT_TRUE(Record(gun->GetHandle()) == nullptr || Record(gun->GetHandle())->removePending);
  EXPECT_TRUE(Record(box->GetHandle()) == nullptr || Record(box->GetHandle())->removePending);
  // The picker is cleared again once the touch has been dealt with.
  EXPECT_EQ(gun->Picker(), 0u);
}

// A touch through the player's hit box is the player's touch; any other toucher clears the
// picker.
TEST(PickupTest, ATouchThroughTheHitBoxIsItsCharactersTouch) {
  PlayerFixture f;
  LevelWorldWriter world = PickupWorld();
  ASSERT_TRUE(f.Load(world));
  CPlayerObj* p = f.Enter();
  ASSERT_NE(p, nullptr);
  // Without a hit box the touch below would have no toucher and would test nothing.
  ASSERT_NE(p->HitBox(), 0u);
  auto* box = Named<AmmoBox>(f, "Box01");
  ASSERT_NE(box, nullptr);
  const int darts = p->Weapons()->GetAmmoCount(kDarts);
  // The handle is the hit box's, yet the four darts must reach the character's inventory.
  Touch(box, p->HitBox());
  EXPECT_EQ(p->Weapons()->GetAmmoCount(kDarts), darts + 4);
  EXPECT_TRUE(Record(box->GetHandle()) == nullptr || Record(box->GetHandle())->removePending);
}

TEST(PickupTest, APartlyTakenBoxKeepsTheLeftoverAndStays) {
  PlayerFixture f;
  LevelWorldWriter world = PlayerFixture::StartWorld();
  // 200 rounds are more than the player can hold, and slots 2 and 5 leave gaps that show how the
  // leftover is packed.
  world.Add("AmmoBox", "Big", kStart).Text("AmmoType2", "Rounds").Long("AmmoCount2", 200).Text("AmmoType5", "Darts").Long(
      "AmmoCount5", 3);
  ASSERT_TRUE(f.Load(world));
  CPlayerObj* p = f.Enter();
  ASSERT_NE(p, nullptr);
  auto* box = Named<AmmoBox>(f, "Big");
  ASSERT_NE(box, nullptr);
  const int rounds = p->Weapons()->GetAmmoCount(kRounds);
  Touch(box, p->GetHandle());
  EXPECT_EQ(p->Weapons()->GetAmmoCount(kRounds), 100);  // the maximum
  EXPECT_EQ(p->Weapons()->GetAmmoCount(kDarts), 3);
  ASSERT_NE(Record(box->GetHandle()), nullptr);
  EXPECT_FALSE(Record(box->GetHandle())->removePending);
  // The leftover fills the first slots, the rest is empty.
  EXPECT_EQ(box->GetSlot(0).ammoId, kRounds);
  // What was taken is the room up to 100. With 40 rounds at the start, for example, 60 are taken
  // and 140 stay in the box.
  EXPECT_FLOAT_EQ(box->GetSlot(0).count, 200.0f - static_cast<float>(100 - rounds));
  EXPECT_EQ(box->GetSlot(1).ammoId, kDarts);
  // The darts were taken completely, but their slot keeps the kind with a count of 0 and is not
  // marked empty.
  EXPECT_FLOAT_EQ(box->GetSlot(1).count, 0.0f);
  for (int i = 2; i < AmmoBox::kSlots; ++i) EXPECT_EQ(box->GetSlot(i).ammoId, 255) << i;
}

TEST(PickupTest, InMultiplayerItemsHideAndComeBackAfterTheirScaledRespawnTime) {
  PlayerFixture f(2);
  // The respawn time is divided by this value, so 30 seconds become 15.
  f.engine.SetConsoleVar("RespawnScale", "2");
  LevelWorldWriter world = PickupWorld(30);
  ASSERT_TRUE(f.Load(world));
  CPlayerObj* p = f.Enter();
  ASSERT_NE(p, nullptr);
  p->Respawn(1);
  auto* box = Named<AmmoBox>(f, "Box01");
  ASSERT_NE(box, nullptr);
  // Used up before the touch, so that the later update is the respawn and not the item's first
  // one.
  box->HandleEngineMessage(MID_UPDATE, nullptr, 0);  // the first update
  Touch(box, p->GetHandle());
  ASSERT_NE(Record(box->GetHandle()), nullptr);
  EXPECT_FALSE(Record(box->GetHandle())->removePending);
  // Both bits must be off: the lowest one, which the respawn below sets again, and the one for
  // touches.
  EXPECT_EQ(f.engine.GetObjectFlags(box->GetHandle()) & 0x10001u, 0u) << "hidden and no longer touched";
  // nextUpdate is compared as a point in game time, so the wait is added to the current time.
  EXPECT_FLOAT_EQ(Record(box->GetHandle())->nextUpdate, drev::compat::GetGameTime() + 15.0f);
  box->HandleEngineMessage(MID_UPDATE, nullptr, 0);  // the respawn
  EXPECT_NE(f.engine.GetObjectFlags(box->GetHandle()) & 0x1u, 0u);

  // With "NetWeaponsStay" a level weapon is back 0.1 s after it was taken.
  f.engine.SetConsoleVar("NetWeaponsStay", "1");
  auto* gun = Named<WeaponItem>(f, "Pickup01");
  ASSERT_NE(gun, nullptr);
  Touch(gun, p->GetHandle());
  ASSERT_NE(Record(gun->GetHandle()), nullptr);
  EXPECT_FALSE(Record(gun->GetHandle())->removePending);
  // RespawnScale is still 2, yet the wait is 0.1 and not 0.05: this short delay is not scaled.
  EXPECT_NEAR(Record(gun->GetHandle())->nextUpdate, drev::compat::GetGameTime() + 0.1f, 1e-4f);
}

// The inventory's answer (1006) may name the respawn time; -1 leaves the item's own. Both
// are scaled by "RespawnScale".
TEST(PickupTest, AWeaponComesBackAfterTheRespawnTimeTheAnswerCarries) {
  const struct {
    float answered;
    float expectedWait;
  } rows[] = {{6.0f, 3.0f}, {-1.0f, 15.0f}};
  // With a scale of 2 the answered 6 seconds become 3, and -1 falls back on the item's 30, which
  // become 15. Each row gets a fresh fixture, since the gun is hidden afterwards.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.answered);
    PlayerFixture f(2);
    f.engine.SetConsoleVar("RespawnScale", "2");
    // Off, because weapons that stay would return after 0.1 s whatever the answer says.
    f.engine.SetConsoleVar("NetWeaponsStay", "0");
    LevelWorldWriter world = PickupWorld(30);
    ASSERT_TRUE(f.Load(world));
    CPlayerObj* p = f.Enter();
    ASSERT_NE(p, nullptr);
    auto* gun = Named<WeaponItem>(f, "Pickup01");
    ASSERT_NE(gun, nullptr);
    // The answer is sent to the gun directly, without a touch, so the test decides which respawn
    // time it carries.
    IKRMessage* msg = f.engine.StartMessageToObject(p, gun->GetHandle(), MID_PICKEDUP);
    WritePickedUp(msg, row.answered);
    f.engine.EndMessage(msg);
    ASSERT_NE(Record(gun->GetHandle()), nullptr);
    EXPECT_FALSE(Record(gun->GetHandle())->removePending);
    EXPECT_NEAR(Record(gun->GetHandle())->nextUpdate, drev::compat::GetGameTime() + row.expectedWait, 1e-4f);
  }
}

TEST(PickupTest, ATeamFilterIgnoresAPlayerOfAnotherTeamAndADroppedWeaponNeverComesBack) {
  PlayerFixture f(1);
  LevelWorldWriter world = PlayerFixture::StartWorld();
  // The filter admits team 1 only.
  world.Add("AmmoBox", "Blue", kStart).Text("AmmoType1", "Darts").Long("AmmoCount1", 2).Long("PlayerTeamFilter", 1);
  ASSERT_TRUE(f.Load(world));
  CPlayerObj* p = f.Enter();
  ASSERT_NE(p, nullptr);
  p->Respawn(1);
  p->teamId = 2;
  auto* box = Named<AmmoBox>(f, "Blue");
  ASSERT_NE(box, nullptr);
  Touch(box, p->GetHandle());
  // The refused touch leaves no picker behind, and the same box still works for the right team
  // below.
  EXPECT_EQ(box->Picker(), 0u);
  EXPECT_EQ(p->Weapons()->GetAmmoCount(kDarts), 0);
  p->teamId = 1;
  Touch(box, p->GetHandle());
  EXPECT_EQ(p->Weapons()->GetAmmoCount(kDarts), 2);

  // Created from a property text in the running game, as opposed to the weapons placed in the
  // level. The text names no respawn time and the item ends up with 0, which makes a touch remove
  // it for good instead of hiding it.
  ObjectCreateStruct ocs;
  ocs.pos = kStart;
  auto* dropped = dynamic_cast<WeaponItem*>(
      f.engine.CreateObjectProps(&WeaponItem_ClassRecord, &ocs, "WeaponItem Gravity 0;AmmoAmount 3;WeaponType Tube"));
  ASSERT_NE(dropped, nullptr);
  EXPECT_FLOAT_EQ(dropped->RespawnTime(), 0.0f);
  Touch(dropped, p->GetHandle());
  EXPECT_TRUE(Record(dropped->GetHandle()) == nullptr || Record(dropped->GetHandle())->removePending);
}

TEST(PickupTest, TheSaveRecordKeepsTheKindsFieldsBeforeTheBases) {
  PlayerFixture f;
  // 12 differs from the helper's usual 30, so the restored value can be recognised.
  LevelWorldWriter world = PickupWorld(12);
  ASSERT_TRUE(f.Load(world));
  auto* box = Named<AmmoBox>(f, "Box01");
  ASSERT_NE(box, nullptr);
  // Handles are written as numbers from this table; the box itself gets 1.
  const std::vector<uint8_t> blob = SaveObjectRecord(f.engine, box, {{box->GetHandle(), 1}});
  ASSERT_GE(blob.size(), 5u);
  EXPECT_EQ(blob[0], kRounds);  // slot 1's id comes first

  ObjectCreateStruct ocs;
  // Created in save-game mode and without level properties, so the values checked below have to
  // come from the record.
  auto* restored = dynamic_cast<AmmoBox*>(
      f.engine.CreateObjectFromClass(&AmmoBox_ClassRecord, &ocs, PRECREATE_SAVEGAME, PRECREATE_SAVEGAME));
  ASSERT_NE(restored, nullptr);
  // The table turns saved numbers back into handles: 0 stays none and 1 becomes the new object.
  LoadObjectRecord(f.engine, restored, blob, {0, restored->GetHandle()}, PRECREATE_SAVEGAME);
  EXPECT_EQ(restored->GetSlot(2).ammoId, kDarts);
  EXPECT_FLOAT_EQ(restored->GetSlot(2).count, 4.0f);
  EXPECT_FLOAT_EQ(restored->RespawnTime(), 12.0f);
  // The new object is numbered 1 again, so the bytes can match although its handle may differ.
  EXPECT_EQ(SaveObjectRecord(f.engine, restored, {{restored->GetHandle(), 1}}), blob);
}

}  // namespace
}  // namespace drev::test
