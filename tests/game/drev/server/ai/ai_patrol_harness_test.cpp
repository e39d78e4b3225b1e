// The demo mission's patrol in-process: a guard of the test kind walks the path the planner
// finds from "PatrolA" to "PatrolC" through the door volume, opening the real door there and
// waiting until it stands open, sees the player waiting beyond it, targets it and fires its
// sidearm (the weapon effect messages the fake engine collects), and keeps doing so across a
// save and a restore; a save written after the restore holds the same navigation block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai_fixture.h"
#include "drev/server/ai/ai_nodes.h"
#include "drev/server/ai/ai_path.h"
#include "drev/server/ai/ai_volumes.h"
#include "drev/server/characters/attachments.h"
#include "drev/server/objects/doors.h"
#include "drev/shared/game_messages.h"
#include "drev/server/weapons/projectile_services.h"
#include "support/game_shared/combat_data_writer.h"
#include "drev/server/weapons/weapon_fx_message.h"
#include "drev/server/weapons/weapons.h"

namespace drev::test {
namespace {

// Every shot a hit scan: one weapon effect message each, as the hit scan sends it.
class HitScanFx : public IProjectileServices {
 public:
  HitScanFx() { SetProjectileServices(this); }
  ~HitScanFx() override { SetProjectileServices(nullptr); }
  void HitScan(CWeapon& weapon, const WeaponFireInfo& info) override {
    WeaponFXRecord r;
    r.shooter = info.firedFrom;
    r.weaponId = static_cast<uint8_t>(weapon.GetWeaponId());
    r.ammoId = static_cast<uint8_t>(weapon.GetAmmoId());
    r.flags = WeaponFXIgnoreFlags;
    r.startPos = info.flashPosition;
    r.impactPos = info.firePosition + info.direction * 100.0f;
    SendWeaponFX(r);
  }
  bool SetupProjectile(BaseClass*, CWeapon&, const WeaponFireInfo&) override { return false; }
};

}  // namespace

// The test kind with a human's attachments, so it can hold a sidearm, and its state (idle or
// attack) kept in its save record. It follows a planner's route: move-to points are walked,
// a door instruction asks the doors to open ("ACTIVATE", as an AI may) and waits until they
// stand open.
class ArmedTestAI : public TestAI {
 public:
  struct Leg {
    int32_t instruction;
    KRVector point;
    ObjectHandle doors[2];
  };
  void Follow(const CAIPath& path) {
    for (int i = 0; i < path.count; ++i) {
      const CAIPathWaypoint& w = path.waypoints[i];
      route.push_back({w.instruction, w.point, {w.door1, w.door2}});
    }
  }
  void UpdateMovement() override {
    while (patrol.empty() && !route.empty()) {
      const Leg& leg = route.front();
      if (leg.instruction == eInstructionMoveTo) {
        patrol.push_back(leg.point);
      } else if (leg.instruction == eInstructionFaceDoor) {
        FacePosition(Position() + leg.point * 100.0f);
      } else {
        bool open = true;
        for (ObjectHandle h : leg.doors) {
          auto* door = h ? dynamic_cast<Door*>(g_pKRServer->HandleToObject(h)) : nullptr;
          if (!door || door->State() == Door::kOpen) continue;
          open = false;
          if (door->State() == Door::kClosed) SendTriggerMsgToObject(this, h, "ACTIVATE");
        }
        if (!open) break;  // waits at the door
      }
      route.erase(route.begin());
    }
    TestAI::UpdateMovement();
  }
  std::vector<Leg> route;
  void CreateAttachments() override {
    if (!attachments_) attachments_ = CAttachments::Create(CAttachments::kHuman);
  }
  void Save(IKRMessage* msg) override {
    CAI::Save(msg);
    LevelSaveWriter w(msg);
    w.I32(GetState() ? GetState()->GetType() : 0);
    if (GetState()) GetState()->Save(msg);
  }
  bool Load(IKRMessage* msg) override {
    if (!CAI::Load(msg)) return false;
    LevelSaveReader r(msg);
    const int32_t type = r.I32();
    if (type == 1) SetState(TestIdleState::Take());
    if (type == 2) SetState(TestAttackState::Take());
    return !GetState() || GetState()->Load(msg);
  }
};

namespace {

GameDataFiles HarnessData() {
  GameDataFiles files = CombatGameData();
  files["Attributes\\AIButes.txt"] = TestAIButesText();
  return files;
}

class AIPatrolHarnessTest : public ::testing::Test, public AIFixture {
 protected:
  AIPatrolHarnessTest() : AIFixture(HarnessData()) {}

  // West and east floors joined by a narrow doorway volume with a door that slides up, the
  // three patrol nodes, the guard.
  bool LoadLevel() {
    LevelWorldWriter world;
    world.SetWorldBox({-64, -64, -64}, {896, 256, 832});  // the two floors and the doorway
    AddVolume(world, "VolumeWest", {0, 0, 0}, {384, 128, 768});
    AddVolume(world, "VolumeDoorway", {384, 0, 320}, {448, 128, 448});
    AddVolume(world, "VolumeEast", {448, 0, 0}, {832, 128, 768});
    world.AddWorldModel("DoorwayDoor", {408, 0, 320}, {424, 128, 448});
    world.Add("Door", "DoorwayDoor", {416, 64, 384})
        .Bool("AITriggerable", true)
        .Vector("MoveDir", {0, 1, 0})
        .Real("MoveDist", 140)
        .Real("Speed", 400);
    world.Add("AINode", "PatrolA", {100, 20, 100});
    world.Add("AINode", "PatrolB", {416, 20, 384});
    world.Add("AINode", "PatrolC", {740, 20, 600});
    world.Add("ArmedTestAI", "guard", {100, 20, 100}).Text("Initial", "IDLE").Text("ISE", "TARGETPLAYER;ATTACK");
    world.Add("WorldProperties", "WorldProperties");
    return LoadNavigation(world);
  }
  // The guard's weapon effect messages so far.
  size_t WeaponEffects() {
    size_t n = 0;
    for (const std::vector<uint8_t>& bytes : engine.instantEffects) {
      GameBodyView r(bytes.data(), bytes.size());
      if (r.U8() != SFX_WEAPON) continue;
      WeaponFX fx;
      ReadWeaponFX(r, &fx);
      if (fx.weaponId == combat::kSidearm) ++n;
    }
    return n;
  }
  // One server step: the engine's due updates (the door's) run, then the guard's update, at
  // the game time given.
  void Step(TestAI* ai) {
    now_ += 0.11f;
    TickAt(now_);
    Update(ai, now_);
    EndTick();
  }
  float now_ = 1.0f;
  HitScanFx fx_;
};

TEST_F(AIPatrolHarnessTest, TheGuardPatrolsThroughTheDoorSeesThePlayerAndFiresAcrossASave) {
  engine.SetRestoreVersion(14);
  ASSERT_TRUE(LoadLevel());
  CAIVolumeMgr& volumes = *CAIVolumeMgr::Instance();
  ASSERT_EQ(volumes.Count(), 3);
  TestAI* ai = Find<TestAI>("guard");
  ASSERT_NE(ai, nullptr);
  const KRVector dims{24, 53, 24};
  engine.SetObjectDims(ai->GetHandle(), &dims);
  ai->Attachments()->Attach("RightHand", "Sidearm");
  CAttachmentPosition* hand = ai->Attachments()->FindPosition("RightHand");
  ASSERT_NE(hand, nullptr);
  CWeapons& inventory = static_cast<CAttachmentWeapon*>(hand->attachment)->Weapons();
  inventory.AddAmmo(combat::kRounds, 200);
  inventory.GetCurrentWeapon()->ReloadClip(0, -1);
  ai->UpdateWeapons();
  ASSERT_GT(ai->WeaponCount(), 0);
  g_bAutoSaved = 1;
  Step(ai);
  Step(ai);
  ASSERT_NE(ai->GetState(), nullptr);
  EXPECT_STREQ(ai->GetState()->GetName(), "Idle");

  // The doorway holds the door; the planner's path to "PatrolC" runs through it, facing the
  // door and passing it; the guard walks it, opening the door.
  auto* door = Find<Door>("DoorwayDoor");
  ASSERT_NE(door, nullptr);
  CAIVolume* doorway = volumes.FindVolumeByName("VolumeDoorway");
  ASSERT_NE(doorway, nullptr);
  ASSERT_EQ(doorway->doorCount, 1u);
  EXPECT_EQ(doorway->doors[0], door->GetHandle());
  auto* armed = dynamic_cast<ArmedTestAI*>(ai);
  ASSERT_NE(armed, nullptr);
  CAIPath* path = CAIPath::Take();
  path->Init(ai);
  const CAINode* patrolC = CAINodeMgr::Instance()->FindNodeByName("PatrolC");
  Send(door, "LOCK");  // a locked door bars the only way
  EXPECT_FALSE(CAIPathMgr::Instance()->FindPathToNode(ai, patrolC, path));
  Send(door, "UNLOCK");
  ASSERT_TRUE(CAIPathMgr::Instance()->FindPathToNode(ai, patrolC, path));
  std::vector<int32_t> instructions;
  for (int i = 0; i < path->count; ++i) instructions.push_back(path->waypoints[i].instruction);
  EXPECT_EQ(instructions, (std::vector<int32_t>{eInstructionMoveTo, eInstructionFaceDoor, eInstructionDoor,
                                                eInstructionMoveTo, eInstructionMoveTo}));
  armed->Follow(*path);
  path->Release();
  EXPECT_EQ(door->State(), Door::kClosed);
  bool passedDoorway = false, waited = false, passedShut = false;
  for (int i = 0; i < 100 && !(armed->route.empty() && ai->patrol.empty()); ++i) {
    Step(ai);
    passedDoorway |= volumes.FindContainingVolume(ai->Position(), 64, nullptr, true) == doorway;
    waited |= door->State() == Door::kOpening;
    passedShut |= ai->Position().x > 408 && ai->Position().x < 424 && door->State() != Door::kOpen;
  }
  EXPECT_TRUE(ai->patrol.empty());
  EXPECT_TRUE(armed->route.empty());
  EXPECT_TRUE(passedDoorway);
  EXPECT_TRUE(waited) << "the guard opened the door";
  EXPECT_FALSE(passedShut) << "the guard walked through the door before it stood open";
  EXPECT_EQ(door->State(), Door::kOpen);
  EXPECT_LT(VectorMagnitude(ai->Position() - KRVector{740, 20, 600}), 24.0f);  // at "PatrolC"
  EXPECT_EQ(WeaponEffects(), 0u);

  // The player beyond the door: seen, targeted, shot at.
  SensedPlayer* player = MakePlayer({740, 20, 740});
  ASSERT_NE(player, nullptr);
  for (int i = 0; i < 40 && WeaponEffects() < 2; ++i) Step(ai);
  ASSERT_TRUE(ai->HasTarget());
  EXPECT_EQ(ai->GetTarget()->object, player->GetHandle());
  ASSERT_NE(ai->GetState(), nullptr);
  EXPECT_STREQ(ai->GetState()->GetName(), "Attack");
  EXPECT_GE(WeaponEffects(), 2u);
  auto* attack = dynamic_cast<TestAttackState*>(ai->GetState());
  ASSERT_NE(attack, nullptr);
  EXPECT_GT(attack->shots, 0) << "the target was never in sight";

  // Saved and restored, the guard keeps its target and goes on firing.
  const std::vector<uint8_t> navigation = NavigationBlock();
  ASSERT_TRUE(SaveAndRestore());
  Tick();
  EndTick();
  ai = Find<TestAI>("guard");
  ASSERT_NE(ai, nullptr);
  EXPECT_FALSE(ai->RestoreFailed());
  ASSERT_TRUE(ai->HasTarget());
  player = Find<SensedPlayer>("Player");
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(ai->GetTarget()->object, player->GetHandle());
  ASSERT_NE(ai->GetState(), nullptr);
  EXPECT_STREQ(ai->GetState()->GetName(), "Attack");
  const size_t before = WeaponEffects();
  for (int i = 0; i < 40 && WeaponEffects() < before + 2; ++i) Step(ai);
  EXPECT_GE(WeaponEffects(), before + 2);
  EXPECT_EQ(NavigationBlock(), navigation);
}

TEST_F(AIPatrolHarnessTest, ADoorThatGoesAwayLeavesTheDoorwayOpenToThePlanner) {
  ASSERT_TRUE(LoadLevel());
  auto* door = Find<Door>("DoorwayDoor");
  ASSERT_NE(door, nullptr);
  CAIVolume* doorway = CAIVolumeMgr::Instance()->FindVolumeByName("VolumeDoorway");
  ASSERT_NE(doorway, nullptr);
  ASSERT_EQ(doorway->doorCount, 1u);
  // The level's WorldProperties holds the link: the door's removal reaches the volumes.
  engine.RemoveObject(door->GetHandle());
  Tick();
  EndTick();
  EXPECT_EQ(doorway->doorCount, 0u);
  EXPECT_EQ(doorway->doorVolume, 1);  // the flag stays
  TestAI* ai = Find<TestAI>("guard");
  ASSERT_NE(ai, nullptr);
  CAIPath* path = CAIPath::Take();
  path->Init(ai);
  ASSERT_TRUE(CAIPathMgr::Instance()->FindPathToNode(ai, CAINodeMgr::Instance()->FindNodeByName("PatrolC"), path));
  for (int i = 0; i < path->count; ++i) EXPECT_EQ(path->waypoints[i].instruction, eInstructionMoveTo) << i;
  path->Release();
}

}  // namespace
}  // namespace drev::test

using drev::test::ArmedTestAI;
DEFINE_CLASS_NOPROPS(ArmedTestAI, &TestAI_ClassRecord, 0)
