// The human AI's strategies (shooting, grenades, dodging, cover, paths through doors, the
// flashlight and the one-shot animation) and the Attack state, on small made-up levels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drev/server/ai/ai_brain.h"
#include "drev/shared/ai_bute_mgr.h"
#include "drev/server/ai/human/ai_human_states.h"
#include "drev/server/ai/human/ai_human_strategy.h"
#include "drev/server/ai/ai_nodes.h"
#include "drev/server/ai/ai_target.h"
#include "drev/server/animation/animation_driver.h"
#include "drev/server/characters/attachments.h"
#include "drev/server/objects/door_kinds.h"
#include "engine/server/message_buffer.h"
#include "drev/server/objects/doors.h"
#include "engine/server/engine_globals.h"
#include "game/drev/server/objects/door_support.h"
#include "human_fixture.h"
#include "drev/server/weapons/projectile_services.h"
#include "support/game_shared/combat_data_writer.h"
#include "drev/server/weapons/weapons.h"

namespace drev::test {
namespace {

// Every shot recorded as it leaves the weapon.
class ShotRecorder : public IProjectileServices {
 public:
  ShotRecorder() { SetProjectileServices(this); }
  ~ShotRecorder() override { SetProjectileServices(nullptr); }
  void HitScan(CWeapon&, const WeaponFireInfo& info) override { shots.push_back(info); }
  bool SetupProjectile(BaseClass*, CWeapon&, const WeaponFireInfo& info) override {
    shots.push_back(info);
    return false;
  }
  std::vector<WeaponFireInfo> shots;
};

// The combat data with burst figures on the sidearm and a small human property script.
GameDataFiles StrategyData() {
  GameDataFiles files = CombatGameData();
  files["Attributes\\AIButes.txt"] = TestAIButesText();
  std::string weapons = CombatWeaponsText();
  const std::string name = "Name = \"Sidearm\"\n";
  weapons.replace(weapons.find(name), name.size(),
                  name + "AIMinBurstShots = 3\nAIMaxBurstShots = 3\nAIMinBurstInterval = 0.5\nAIMaxBurstInterval = 0.5\n");
  // No spread from the weapon itself, so the directions the AI chooses show.
  const std::string spread = "MaxPerturb = 40\n";
  weapons.replace(weapons.find(spread), spread.size(), "MaxPerturb = 0\n");
  files["Attributes\\Weapons.txt"] = weapons;
  files["Attributes\\AnimationsHuman.txt"] =
      "[properties]\n"
      "Posture { Stand Crouch Prone Sit }\n"
      "Action { Aim Fire Reload Throw OpenDoor KnockOnDoor Popup Blind ShuffleLeft ShuffleRight RollLeft RollRight }\n"
      "Motion { Walk Run Swim }\n"
      "Weapon { Weapon1 Weapon2 Weapon3 }\n"
      "Height { Up Down Lower }\n"
      "Cover { Covered Uncovered Covering Uncovering }\n"
      "Side { CornerLeft CornerRight }\n"
      "[animations]\n"
      "Anything { }\n"
      "[transitions]\n";
  return files;
}

}  // namespace
class HumanStrategyTest : public ::testing::Test, public HumanFixture {
 protected:
  HumanStrategyTest() : HumanFixture(StrategyData()) {}

  // Game time moves on by one frame of dt; the engine's updates run.
  void Frame(float dt = 0.1f, bool tick = true) {
    now_ += dt;
    drev::compat::SetGameTime(now_);
    drev::compat::SetThreadFrameTime(dt * 1000.0f);
    if (tick) engine.Tick();
  }
  // A sidearm in the AI's right hand with ammunition; a second weapon in the left when asked.
  CWeapon* Arm(TestHuman* ai, bool grenade = false) {
    ai->Attachments()->Attach("RightHand", "Sidearm");
    if (grenade) ai->Attachments()->Attach("LeftHand", "Tube");
    CAttachmentPosition* hand = ai->Attachments()->FindPosition("RightHand");
    if (!hand || !hand->attachment) return nullptr;
    CWeapons& inventory = static_cast<CAttachmentWeapon*>(hand->attachment)->Weapons();
    inventory.AddAmmo(combat::kRounds, 20);
    inventory.GetCurrentWeapon()->ReloadClip(0, -1);
    ai->RelistWeapons();
    return ai->ListedWeapon(0);
  }
  // Whether the AI's animation request holds the property.
  static bool Requested(TestHuman* ai, int prop) {
    CAnimationDriver* d = ai->GetAnimationDriver();
    const CAnimationProp& p = HumanAnimProps[prop];
    return d && p.valueId != 0 && d->Request()[p.groupId].valueId == p.valueId;
  }
  static void Key(CAIHumanStrategy* s, const char* key) {
    char text[32];
    std::snprintf(text, sizeof text, "%s", key);
    char* argv[1] = {text};
    ArgList args;
    args.argv = argv;
    args.argc = 1;
    s->HandleModelString(&args);
  }
  float now_ = 10.0f;
  ShotRecorder shots_;
};

namespace {
TEST_F(HumanStrategyTest, ShooterFiresBurstsWithItsWeaponsTimingAndNeverRunsDry) {
  TestHuman* ai = Human("guard", {0, 0, 0});
  ASSERT_NE(ai, nullptr);
  CWeapon* weapon = Arm(ai);
  ASSERT_NE(weapon, nullptr);
  SensedPlayer* player = MakePlayer(ai->Position() + ai->Forward() * 300.0f);
  Send(ai, "TARGET Player");
  ASSERT_TRUE(ai->HasTarget());
  auto* shoot = CAIHumanStrategyShootBurst::Take();
  ASSERT_TRUE(shoot->Init(ai));
  EXPECT_EQ(shoot->burstShots, 3);
  EXPECT_EQ(shoot->burstPause, 0.0f);
  int bursts = 0, reloads = 0;
  for (int frame = 0; frame < 40; ++frame) {
    Frame(0.3f, false);
    shoot->UpdateFiring(0);
    if (shoot->phase == CAIHumanStrategyShoot::kFire) shoot->HandleFire();  // the fire animation's key
    const int before = static_cast<int>(shots_.shots.size());
    shoot->UpdateFiring(0);
    if (static_cast<int>(shots_.shots.size()) > before && shoot->burstShots == 3) {
      ++bursts;
      EXPECT_FLOAT_EQ(shoot->burstPause, 0.5f);  // a new burst waits its interval
    }
    if (static_cast<int>(shots_.shots.size()) > before) {
      // Shots go at the target from the eyes, spread by the accuracy and the difficulty.
      EXPECT_FLOAT_EQ(shots_.shots.back().spreadUp, (1.0f - ai->GetAccuracy()) * 4.0f / GetDifficultyFactor());
    }
    if (shoot->needsReload) {
      shoot->Reload(false);
      EXPECT_EQ(shoot->phase, CAIHumanStrategyShoot::kReload);
      EXPECT_EQ(weapon->GetClip(), 8);
      // Ammunition never runs out: a reload tops it up to its maximum.
      EXPECT_EQ(weapon->GetInventory()->GetAmmoCount(combat::kRounds), 100);
      ++reloads;
    }
    shoot->EndFrame();
    shoot->UpdateAnimation();
    if (CAnimationDriver* d = ai->GetAnimationDriver()) d->Unlock();  // a reload animation ends at once
  }
  EXPECT_GE(bursts, 3);
  ASSERT_GE(shots_.shots.size(), 9u);
  EXPECT_GE(reloads, 1);
  const WeaponFireInfo& first = shots_.shots[0];
  EXPECT_EQ(first.firedFrom, ai->GetHandle());
  EXPECT_GT(VectorDot(first.direction, ai->Forward()), 0.97f);  // at the target's middle

  // A blind shooter fires along the AI's forward vector with ten times the spread.
  auto* blind = CAIHumanStrategyShootBurstBlind::Take();
  ASSERT_TRUE(blind->Init(ai));
  shots_.shots.clear();
  Frame(0.3f, false);
  blind->HandleFire();
  blind->UpdateFiring(player->GetHandle());
  ASSERT_EQ(shots_.shots.size(), 1u);
  EXPECT_NEAR(VectorDot(shots_.shots[0].direction, ai->Forward()), 1.0f, 1e-4f);
  EXPECT_FLOAT_EQ(shots_.shots[0].spreadUp, (1.0f - ai->GetAccuracy()) * 40.0f / GetDifficultyFactor());
  blind->Release();
  shoot->Release();
}

TEST_F(HumanStrategyTest, AShooterAimsUntilTheTargetIsWithinItsFacingAndWithoutDataNeverFires) {
  TestHuman* ai = Human("guard", {0, 0, 0});
  ASSERT_NE(ai, nullptr);
  ASSERT_NE(Arm(ai), nullptr);
  SensedPlayer* player = MakePlayer({0, 0, 300});
  auto* shoot = CAIHumanStrategyShootBurst::Take();
  ASSERT_TRUE(shoot->Init(ai));
  const KRVector f = ai->Forward(), r = ai->Right();
  struct Row {
    float degrees;
    int32_t phase;
  } rows[] = {{0, CAIHumanStrategyShoot::kFire}, {40, CAIHumanStrategyShoot::kFire}, {50, CAIHumanStrategyShoot::kAim}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.degrees);
    const float a = row.degrees * 3.14159265f / 180.0f;
    const KRVector at = ai->Position() + (f * std::cos(a) + r * std::sin(a)) * 300.0f;
    engine.SetObjectPos(player->GetHandle(), &at);
    shoot->UpdateBurst(player->GetHandle());
    EXPECT_EQ(shoot->phase, row.phase);
  }
  shoot->Release();
  // A human without a weapon waits forever between bursts.
  TestHuman* unarmed = Human("unarmed", {200, 0, 0});
  ASSERT_NE(unarmed, nullptr);
  auto* idle = CAIHumanStrategyShootBurst::Take();
  ASSERT_TRUE(idle->Init(unarmed));
  EXPECT_EQ(idle->burstPause, 2147483648.0f);
  EXPECT_EQ(idle->burstShots, 0);
  idle->Release();
}

TEST_F(HumanStrategyTest, AGrenadeFliesItsTimeAndAThrowWithoutAGrenadeEnds) {
  // Level with the muzzle: up 500 to fall back in half a second, across twice the distance.
  const KRVector v = GrenadeLaunchVelocity({0, 50, 0}, {100, 50, 40}, {0, -2000, 0}, 0.5f);
  EXPECT_FLOAT_EQ(v.y, 500.0f);
  EXPECT_FLOAT_EQ(v.x, 200.0f);
  EXPECT_FLOAT_EQ(v.z, 80.0f);

  TestHuman* ai = Human("guard", {0, 0, 0});
  ASSERT_NE(ai, nullptr);
  ASSERT_NE(Arm(ai), nullptr);
  MakePlayer({0, 0, 300});
  Send(ai, "TARGET Player");
  auto* grenade = CAIHumanStrategyGrenadeThrow::Take();
  ASSERT_TRUE(grenade->Init(ai));
  grenade->Throw(0.5f);
  EXPECT_TRUE(grenade->IsThrowing());
  Key(grenade, "THROW");
  EXPECT_EQ(grenade->throwState, CAIHumanStrategyGrenadeThrow::kRelease);
  // The AI holds one weapon: no grenade to throw, so the throw ends.
  grenade->Update();
  EXPECT_EQ(grenade->throwState, CAIHumanStrategyGrenadeThrow::kFinished);
  EXPECT_FALSE(grenade->IsThrowing());
  grenade->Update();
  EXPECT_EQ(grenade->throwState, CAIHumanStrategyGrenadeThrow::kIdle);
  EXPECT_TRUE(shots_.shots.empty());
  grenade->Release();
}

TEST_F(HumanStrategyTest, DodgesShuffleRollFleeAndTakeCover) {
  LevelWorldWriter world;
  world.Add("AINode", "CoverA", {100, 0, 100});
  world.Add("TestHuman", "guard", {0, 0, 0});
  ASSERT_TRUE(LoadNavigation(world));
  auto* ai = Find<TestHuman>("guard");
  ASSERT_NE(ai, nullptr);
  g_bAutoSaved = 1;
  Update(ai, 1.0f);
  auto* dodge = CAIHumanStrategyDodge::Take();
  ASSERT_TRUE(dodge->Init(ai));
  // Nothing decided: no dodge.
  dodge->Dodge();
  EXPECT_FALSE(dodge->dodging);
  struct Row {
    int32_t action;
    int32_t side;
    const char* queued;  // the command a flee or cover dodge queues; "" none
    bool stillDodging;   // after one step with the animation driver unlocked
  } rows[] = {
      {CAIBrain::kShuffle, 0, "", false},
      {CAIBrain::kRoll, 1, "", false},
      {CAIBrain::kFleeAction, 0, "", false},  // no volume to flee into
      {CAIBrain::kCover, 0, "ATTACKFROMCOVER DEST=CoverA", true},
  };
  CAINodeMgr* nodes = CAINodeMgr::Instance();
  const CAINode* cover = nodes ? nodes->FindNodeByName("CoverA") : nullptr;
  ASSERT_NE(cover, nullptr);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.action);
    ai->ClearQueued();
    dodge->decision = CAIBrain::kDodge;
    dodge->action = r.action;
    dodge->side = r.side;
    dodge->coverNode = static_cast<int32_t>(cover->index);
    dodge->Dodge();
    EXPECT_TRUE(dodge->dodging);
    EXPECT_EQ(dodge->decision, CAIBrain::kNoDodge);
    dodge->UpdateAnimation();
    if (r.action == CAIBrain::kShuffle) EXPECT_TRUE(Requested(ai, kHumanShuffleRight));
    if (r.action == CAIBrain::kRoll) EXPECT_TRUE(Requested(ai, kHumanRollLeft));
    if (CAnimationDriver* d = ai->GetAnimationDriver()) d->Unlock();
    dodge->Update();
    EXPECT_EQ(dodge->dodging != 0, r.stillDodging);
    EXPECT_EQ(std::string(ai->QueuedCommand() ? ai->QueuedCommand() : ""), r.queued);
    dodge->dodging = 0;
  }
  dodge->Release();
}

TEST_F(HumanStrategyTest, CoverCyclesThroughItsPhasesAndAShotCutsTheExposureShort) {
  TestHuman* ai = Human("guard", {0, 0, 0});
  ASSERT_NE(ai, nullptr);
  auto* cover = CAIHumanStrategyCover1WayCorner::Take();
  ASSERT_TRUE(cover->Init(ai));
  cover->coverDuration = 0.35f;
  cover->uncoverDuration = 0.25f;
  std::vector<int32_t> phases;
  for (int i = 0; i < 14; ++i) {
    Frame(0.1f, false);
    cover->Update();
    cover->UpdateAnimation();
    if (CAnimationDriver* d = ai->GetAnimationDriver()) d->Unlock();  // each step animation ends at once
    if (phases.empty() || phases.back() != cover->phase) phases.push_back(cover->phase);
  }
  // Covered until the look-ahead passes the duration, then out (the begin phases pass in the
  // update that enters them), exposed, back and covered.
  EXPECT_EQ(phases, (std::vector<int32_t>{0, 2, 3, 5, 0, 2, 3}));

  // Shot at while exposed: the exposure ends after the brain's reaction time over the difficulty.
  SensedPlayer* player = MakePlayer({0, 0, 300});
  Send(ai, "TARGET Player");
  ASSERT_TRUE(ai->HasTarget());
  cover->uncoverDuration = 100.0f;
  cover->Reset();
  cover->phase = CAIHumanStrategyCover::kUncovered;
  cover->uncoveredTime = 2.0f;
  ai->GetTarget()->shotNear = 1;
  cover->Update();
  const AIBrainRecord* brain = ai->GetBrain() ? ai->GetBrain()->Record() : nullptr;
  ASSERT_NE(brain, nullptr);
  EXPECT_TRUE(cover->reactionArmed);
  EXPECT_FLOAT_EQ(cover->reactionDeadline, 2.0f + brain->attackFromCoverReactionTime / GetDifficultyFactor());
  // Covered while shot at: the covered time starts again every frame.
  cover->Reset();
  cover->coveredTime = 0.9f;
  cover->Update();
  EXPECT_EQ(cover->coveredTime, 0.0f);
  EXPECT_EQ(cover->phase, CAIHumanStrategyCover::kCovered);
  (void)player;
  cover->Release();
}

TEST_F(HumanStrategyTest, APathLeadsThroughARotatingAndASlidingDoor) {
  LevelWorldWriter world;
  world.Add("WorldProperties", "wp");
  AddBrushObject(world, "RotatingDoor", "Gate", {0, 50, 200}, {40, 50, 5})
      .Vector("RotationPoint", {-40, 50, 200})
      .Vector("RotationAngles", {0, 90, 0})
      .Real("Speed", 180)
      .Bool("AITriggerable", true);
  AddBrushObject(world, "Door", "Slider", {0, 50, 400}, {40, 50, 5})
      .Vector("MoveDir", {1, 0, 0})
      .Real("MoveDist", 80)
      .Real("Speed", 400)
      .Bool("AITriggerable", true);
  world.Add("TestHuman", "guard", {0, 0, 100});
  ASSERT_TRUE(Load(world));
  auto* ai = Find<TestHuman>("guard");
  auto* gate = Find<Door>("Gate");
  auto* slider = Find<Door>("Slider");
  ASSERT_TRUE(ai && gate && slider);
  g_bAutoSaved = 1;
  Update(ai, 1.0f);
  auto* fp = CAIHumanStrategyFollowPath::Take();
  ASSERT_TRUE(fp->Init(ai));
  CAIPath* path = fp->Path();
  auto add = [&](int32_t instruction, KRVector point, ObjectHandle door = 0) {
    CAIPathWaypoint w;
    w.instruction = instruction;
    w.point = point;
    path->AddWaypoint(w);
    if (door) path->waypoints[path->count - 1].SetDoor(0, door);
  };
  add(eInstructionFaceDoor, ai->Forward(), gate->GetHandle());
  add(eInstructionRotatingDoor, {}, gate->GetHandle());
  add(eInstructionMoveTo, {0, 0, 110});
  add(eInstructionFaceDoor, ai->Forward(), slider->GetHandle());
  add(eInstructionDoor, {}, slider->GetHandle());
  add(eInstructionMoveTo, {0, 0, 120});
  fp->state = CAIHumanStrategyFollowPath::kFollowing;

  // Facing the closed gate, the AI plays its open-door animation.
  for (int i = 0; i < 20 && path->current == 0; ++i) {
    Frame(0.05f);
    fp->Update();
  }
  EXPECT_EQ(path->current, 1);
  EXPECT_EQ(fp->doorStep, CAIHumanStrategyFollowPath::kDoorOpen);
  fp->UpdateAnimation();
  EXPECT_TRUE(Requested(ai, kHumanOpenDoor));
  EXPECT_TRUE(Requested(ai, kHumanLower));
  EXPECT_EQ(gate->State(), Door::kClosed);
  // The animation's DOOR key: the AI activates the gate and waits while it opens.
  Key(fp, "DOOR");
  fp->Update();
  EXPECT_EQ(gate->State(), Door::kOpening);
  EXPECT_EQ(fp->doorStep, CAIHumanStrategyFollowPath::kDoorWait);
  int frames = 0;
  while (path->current < 3 && frames++ < 60) {
    Frame(0.05f);
    fp->Update();
    fp->UpdateAnimation();
  }
  EXPECT_EQ(gate->State(), Door::kOpen);
  ASSERT_GE(path->current, 3);
  // At the sliding door the AI activates it at once and passes when it is open.
  while (fp->state == CAIHumanStrategyFollowPath::kFollowing && frames++ < 200) {
    Frame(0.05f);
    fp->Update();
  }
  EXPECT_NE(slider->State(), Door::kClosed);
  EXPECT_EQ(fp->state, CAIHumanStrategyFollowPath::kDone);
  EXPECT_EQ(fp->doorStep, CAIHumanStrategyFollowPath::kDoorNone);

  // A path saved at a door and loaded again resumes there.
  path->current = 1;
  fp->state = CAIHumanStrategyFollowPath::kFollowing;
  fp->doorStep = CAIHumanStrategyFollowPath::kDoorWait;
  fp->knockTimer = 1.5f;
  const std::vector<uint8_t> saved = Written([&](IKRMessage* w) { fp->Save(w); });
  auto* again = CAIHumanStrategyFollowPath::Take();
  ASSERT_TRUE(again->Init(ai));
  auto* reader = drev::compat::MessageBuffer::CreateReader(saved.data(), saved.size());
  ASSERT_TRUE(again->Load(reader));
  reader->Release();
  EXPECT_EQ(again->Path()->current, 1);
  EXPECT_EQ(again->Path()->count, 6);
  EXPECT_EQ(again->doorStep, CAIHumanStrategyFollowPath::kDoorWait);
  EXPECT_FLOAT_EQ(again->knockTimer, 1.5f);
  again->Release();
  fp->Release();
}

TEST_F(HumanStrategyTest, ALockedGateIsTriedAgainAndAnUnknownInstructionIsReported) {
  LevelWorldWriter world;
  world.Add("WorldProperties", "wp");
  AddBrushObject(world, "RotatingDoor", "Gate", {0, 50, 200}, {40, 50, 5})
      .Vector("RotationPoint", {-40, 50, 200})
      .Vector("RotationAngles", {0, 90, 0})
      .Bool("Locked", true)
      .Bool("AITriggerable", true);
  world.Add("TestHuman", "guard", {0, 0, 100});
  ASSERT_TRUE(Load(world));
  auto* ai = Find<TestHuman>("guard");
  auto* gate = Find<Door>("Gate");
  ASSERT_TRUE(ai && gate);
  g_bAutoSaved = 1;
  Update(ai, 1.0f);
  auto* fp = CAIHumanStrategyFollowPath::Take();
  ASSERT_TRUE(fp->Init(ai));
  CAIPathWaypoint w;
  w.instruction = eInstructionRotatingDoor;
  fp->Path()->AddWaypoint(w);
  fp->Path()->waypoints[0].SetDoor(0, gate->GetHandle());
  fp->state = CAIHumanStrategyFollowPath::kFollowing;
  // Open-door animation, the key, the locked gate stays shut, the AI starts over.
  std::vector<int32_t> steps;
  for (int i = 0; i < 6; ++i) {
    fp->Update();
    steps.push_back(fp->doorStep);
    fp->UpdateAnimation();
    steps.push_back(fp->doorStep);
    if (fp->doorStep == CAIHumanStrategyFollowPath::kDoorOpen) Key(fp, "DOOR");  // as the animation plays
  }
  EXPECT_EQ(gate->State(), Door::kClosed);
  EXPECT_EQ(fp->Path()->current, 0);
  EXPECT_EQ(steps, (std::vector<int32_t>{1, 1, 3, 4, 0, 0, 1, 1, 3, 4, 0, 0}));
  EXPECT_FLOAT_EQ(fp->knockTimer, 0.0f);  // a locked door is not counted down
  fp->Path()->waypoints[0].instruction = 42;
  fp->Update();
  EXPECT_EQ(ConsoleLines("CAIHumanStrategyFollowPath::Update - unrecognized waypoint instruction"), 1);
  EXPECT_EQ(fp->Path()->current, 0);
  fp->Release();
}

TEST_F(HumanStrategyTest, TheFlashlightFollowsItsKeysAndTheOneShotPlaysOnce) {
  TestHuman* ai = Human("guard", {0, 0, 0});
  ASSERT_NE(ai, nullptr);
  const auto mark = [&] { return (engine.GetObjectUserFlags(ai->GetHandle()) & 0x400000u) != 0; };
  auto* light = CAIHumanStrategyFlashlight::Take();
  ASSERT_TRUE(light->Init(ai));
  Key(light, "FL_OFF");  // nothing to switch off: only the mark is cleared
  EXPECT_EQ(light->Flashlight(), 0u);
  Key(light, "fl_on");
  ASSERT_NE(light->Flashlight(), 0u);
  EXPECT_TRUE(mark());
  EXPECT_TRUE(engine.GetObjectFlags(light->Flashlight()) & FLAG_VISIBLE);
  Key(light, "FL_HIDE");
  EXPECT_FALSE(engine.GetObjectFlags(light->Flashlight()) & FLAG_VISIBLE);
  EXPECT_TRUE(mark());  // hidden but still on
  Key(light, "FL_SHOW");
  EXPECT_TRUE(engine.GetObjectFlags(light->Flashlight()) & FLAG_VISIBLE);
  Key(light, "FL_OFF");
  EXPECT_FALSE(mark());
  Key(light, "FL_ON");
  const ObjectHandle model = light->Flashlight();
  light->Release();  // giving it back clears the mark and removes the model
  EXPECT_FALSE(mark());
  EndTick();
  EXPECT_EQ(engine.HandleToObject(model), nullptr);
  // Given back without ever making one, it still clears the mark.
  engine.SetObjectUserFlags(ai->GetHandle(), engine.GetObjectUserFlags(ai->GetHandle()) | 0x400000u);
  auto* unused = CAIHumanStrategyFlashlight::Take();
  ASSERT_TRUE(unused->Init(ai));
  unused->Release();
  EXPECT_FALSE(mark());

  auto* once = CAIHumanStrategyOneShotAni::Take();
  ASSERT_TRUE(once->Init(ai));
  once->Set(HumanAnimProps[kHumanFire]);
  EXPECT_EQ(once->phase, CAIHumanStrategyOneShotAni::kRequested);
  once->UpdateAnimation();
  CAnimationDriver* driver = ai->GetAnimationDriver();
  ASSERT_NE(driver, nullptr);
  EXPECT_TRUE(driver->IsLocked());
  EXPECT_TRUE(Requested(ai, kHumanFire));
  once->Update();
  EXPECT_EQ(once->phase, CAIHumanStrategyOneShotAni::kPlaying);
  driver->Unlock();  // the animation ended
  once->Update();
  EXPECT_TRUE(once->IsDone());
  once->Release();
  // A property the script does not name changes nothing in the request.
  ai->SetAnimProp(kHumanStand);
  ASSERT_TRUE(Requested(ai, kHumanStand));
  const CAnimationProps before = driver->Request();
  ai->SetAnimProp(kHumanSing);
  for (uint32_t g = 0; g < CAnimationProps::kMaxProps; ++g) EXPECT_EQ(driver->Request()[g], before[g]);
}

TEST_F(HumanStrategyTest, AttackFiresAtItsTargetAndChasesWhenItHasBeenOutOfSight) {
  TestHuman* ai = Human("guard", {0, 0, 0});
  ASSERT_NE(ai, nullptr);
  // Unarmed: panic; armed without a target: aware.
  Send(ai, "ATTACK");
  ASSERT_EQ(Kind(ai), kHumanStateAttack);
  ai->GetHumanState()->Update();
  EXPECT_STREQ(ai->QueuedCommand(), "PANIC");
  ai->ClearQueued();
  ASSERT_NE(Arm(ai), nullptr);
  Send(ai, "ATTACK POSTURE=CROUCH CHASEDELAY=10 CHASE=yes");
  auto* attack = static_cast<CAIHumanStateAttack*>(ai->GetHumanState());
  ASSERT_EQ(Kind(ai), kHumanStateAttack);
  EXPECT_EQ(attack->Posture(), HumanAnimProps[kHumanCrouch]);
  EXPECT_TRUE(attack->Chases());
  EXPECT_FLOAT_EQ(attack->ChaseNotBefore(), engine.GetTime() + 10.0f);
  EXPECT_EQ(attack->Grenade(), nullptr);  // one weapon: no grenades
  attack->Update();
  EXPECT_STREQ(ai->QueuedCommand(), "AWARE");
  ai->ClearQueued();

  MakePlayer({0, 0, 300});
  Send(ai, "TARGET Player");
  Send(ai, "ATTACK CHASEDELAY=0");
  attack = static_cast<CAIHumanStateAttack*>(ai->GetHumanState());
  // The target out of sight: the chase timer runs down, then the AI chases, a state this
  // test links without: it keeps attacking.
  ai->GetTarget()->visible = 0;
  attack->HandleDamage(DamageRecord{});
  EXPECT_EQ(attack->ChaseTimer(), 0.0f);
  Frame(0.1f, false);
  attack->Update();
  EXPECT_STREQ(ai->QueuedCommand(), "CHASE");
  ai->RunQueuedCommand();
  EXPECT_EQ(Kind(ai), kHumanStateAttack);
  EXPECT_EQ(LogLines("no Chase state"), 0);
  // With CHASE=FALSE it holds its ground however long the target hides.
  Send(ai, "ATTACK CHASE=FALSE");
  attack = static_cast<CAIHumanStateAttack*>(ai->GetHumanState());
  ai->ClearQueued();
  for (int i = 0; i < 20; ++i) {
    Frame(1.0f, false);
    ai->GetTarget()->visible = 0;
    attack->Update();
  }
  EXPECT_STREQ(ai->QueuedCommand() ? ai->QueuedCommand() : "", "");

  // Seen: it fires and the chase timer starts again.
  Send(ai, "ATTACK POSTURE=CROUCH");
  attack = static_cast<CAIHumanStateAttack*>(ai->GetHumanState());
  const KRVector ahead = ai->Position() + ai->Forward() * 300.0f;
  engine.SetObjectPos(ai->GetTarget()->object, &ahead);
  ai->GetTarget()->lastKnownPosition = ahead;
  for (int i = 0; i < 10 && shots_.shots.empty(); ++i) {
    Frame(0.3f, false);
    ai->GetTarget()->visible = 1;
    ai->GetTarget()->inView = 1;
    attack->Update();
    if (attack->Shoot()->phase == CAIHumanStrategyShoot::kFire) attack->Shoot()->HandleFire();
    attack->Update();
    attack->UpdateAnimation();
    attack->PostUpdate();
  }
  EXPECT_FALSE(shots_.shots.empty());
  const AIBrainRecord* brain = ai->GetBrain()->Record();
  EXPECT_GE(attack->ChaseTimer(), brain->attackChaseTime + brain->attackChaseTimeRandomMin);
  EXPECT_LE(attack->ChaseTimer(), brain->attackChaseTime + brain->attackChaseTimeRandomMax);

  // Two weapons: the attack takes a grenade thrower.
  TestHuman* grenadier = Human("grenadier", {300, 0, 0});
  ASSERT_NE(grenadier, nullptr);
  Arm(grenadier, true);
  ASSERT_EQ(grenadier->WeaponCount(), 2);
  Send(grenadier, "ATTACK");
  ASSERT_EQ(Kind(grenadier), kHumanStateAttack);
  EXPECT_NE(grenadier->GetHumanState()->Grenade(), nullptr);
}

}  // namespace
}  // namespace drev::test
