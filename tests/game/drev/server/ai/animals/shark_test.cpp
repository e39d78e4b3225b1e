// The shark: its steering (turn limit and brake), staying inside its water volume, the
// steering commands, Chase and Wait with their shared re-plan counters, Goto with its
// waypoint list and save record (a damaged count refused), Maul and its victim link.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "drev/server/ai/ai_nodes.h"
#include "drev/server/ai/animals/ai_shark.h"
#include "drev/server/ai/ai_volumes.h"
#include "animal_fixture.h"
#include "engine/server/message_buffer.h"

namespace drev::test {
namespace {

class SharkTest : public ::testing::Test, public AnimalFixture {
 protected:
  SharkTest() { ResetSharkReplanCounters(); }
  AI_Shark* Shark(LevelWorldWriter& world, const char* name = "Shark01", KRVector at = {100, 40, 100}) {
    return Place<AI_Shark>(world, "AI_BAD_Shark", name, at);
  }
  // The water: one volume over the pool.
  static LevelWorldWriter Water() {
    LevelWorldWriter world;
    AddVolume(world, "Pool", {0, 0, 0}, {1024, 128, 1024});
    return world;
  }
  float t_ = 1.0f;
};

TEST_F(SharkTest, SteeringCommandsSetTheirValuesAndAMissingNumberIsLogged) {
  LevelWorldWriter world = Water();
  AI_Shark* shark = Shark(world);
  ASSERT_NE(shark, nullptr);
  EXPECT_FLOAT_EQ(shark->SwimSpeed(), 250);
  struct Case {
    const char* command;
    float turnRadius, mass, brake, maxForce;
  };
  for (const Case& c : {Case{"TURNRADIUS 3", 3, 10, 4, 10000}, Case{"turnradius", 3, 10, 4, 10000},
                        Case{"MASS 25", 3, 25, 4, 10000}, Case{"BRAKE 2", 3, 25, 2, 10000},
                        Case{"MAXFORCE 500", 3, 25, 2, 500}}) {
    SCOPED_TRACE(c.command);
    Send(shark, c.command);
    EXPECT_FLOAT_EQ(shark->TurnRadius(), c.turnRadius);
    EXPECT_FLOAT_EQ(shark->Mass(), c.mass);
    EXPECT_FLOAT_EQ(shark->Brake(), c.brake);
    EXPECT_FLOAT_EQ(shark->MaxForce(), c.maxForce);
  }
  EXPECT_EQ(LogLines("TURNRADIUS missing argument"), 1);
  for (const char* word : {"idle", "Chase", "GOTO", "bite", "MAUL", "wait"}) {
    Send(shark, word);
    EXPECT_EQ(shark->StateType(), FindKindCommand(SharkStateCommandTable, SharkStateCommandCount, word)) << word;
  }
}

TEST_F(SharkTest, TheTurnIsLimitedByTheSpeedAndABackwardForceBrakes) {
  LevelWorldWriter world = Water();
  AI_Shark* shark = Shark(world);
  ASSERT_NE(shark, nullptr);
  CAnimalSteerable& s = shark->Steerable();
  s.UpdateFromOwner();
  s.mass = 1;
  s.maxForce = 1e6f;
  // Swimming forward at half its top speed, pulled straight sideways.
  const KRVector fwd = shark->Forward();
  const KRVector right = shark->Right();
  s.maxSpeed = 100;
  s.velocity = fwd * 50.0f;
  s.turnRadius = 1.0f;
  ASSERT_TRUE(s.ApplyForce(right * 100.0f));
  // limit = 1 - 50 x 1 / 100 = 0.5: the force turned to 60 degrees off the heading.
  const KRVector f = s.lastForce * (1.0f / VectorMagnitude(s.lastForce));
  EXPECT_NEAR(VectorDot(f, fwd), 0.5f, 1e-3f);
  EXPECT_GT(VectorDot(f, right), 0.0f);
  // A force straight backwards: the top speed becomes brake x movement speed.
  shark->SetMovementSpeed(30);
  s.maxSpeed = 100;
  s.velocity = fwd * 10.0f;
  ASSERT_TRUE(s.ApplyForce(fwd * -100.0f));
  EXPECT_FLOAT_EQ(s.maxSpeed, shark->Brake() * 30);
  // "BRAKE 0" is a brake too: a backward force then stops it.
  s.brake = 0;
  s.maxSpeed = 100;
  s.velocity = fwd * 10.0f;
  ASSERT_TRUE(s.ApplyForce(fwd * -100.0f));
  EXPECT_FLOAT_EQ(s.maxSpeed, 0.0f);
  // At a top speed of 0 it stops.
  s.maxSpeed = 0;
  ASSERT_TRUE(s.ApplyForce(fwd * 100.0f));
  EXPECT_FLOAT_EQ(VectorMagnitude(s.velocity), 0.0f);
}

TEST_F(SharkTest, ItStaysBelowTheTopOfItsVolume) {
  LevelWorldWriter world;
  AddVolume(world, "Shallow", {0, 0, 0}, {1024, 60, 1024});
  AI_Shark* shark = Shark(world, "Shark01", {100, 55, 100});
  ASSERT_NE(shark, nullptr);
  shark->SetCurrentVolume(0);
  shark->UpdateMovement();
  KRVector p, dims;
  engine.GetObjectPos(shark->GetHandle(), &p);
  engine.GetObjectDims(shark->GetHandle(), &dims);
  EXPECT_NEAR(p.y + dims.y, 60.0f, 1e-3f);
}

TEST_F(SharkTest, ChaseWaitsWhenNoPathAndTheSharedCounterReplansOneShark) {
  LevelWorldWriter world = Water();
  world.Add("AI_BAD_Shark", "Shark02", {200, 40, 100});
  AI_Shark* first = Shark(world);
  ASSERT_NE(first, nullptr);
  auto* second = Find<AI_Shark>("Shark02");
  ASSERT_NE(second, nullptr);
  Update(second, 1.0f);
  SensedPlayer* player = MakePlayer({900, 40, 900});
  ASSERT_NE(player, nullptr);
  // A target out of the water: no path, so the shark waits.
  SensedPlayer* ashore = MakePlayer({5000, 40, 5000});
  ashore->SetLastVolumePos({5000, 40, 5000});
  player->SetLastVolumePos({900, 40, 900});
  first->SetTarget(ashore->GetHandle());
  Send(first, "CHASE");
  Update(first, t_ += 0.1f);  // queues "WAIT", run at the end of the update
  EXPECT_EQ(first->StateType(), kSharkWait);
  // Both chase the reachable player; the tenth Chase update of either replans.
  first->SetTarget(player->GetHandle());
  second->SetTarget(player->GetHandle());
  Send(first, "CHASE");
  Send(second, "CHASE");
  ResetSharkReplanCounters();
  for (int i = 0; i < 9; ++i) Update(i % 2 ? second : first, t_ += 0.05f);
  EXPECT_EQ(SharkChaseCounter(), 9);
  Update(second, t_ += 0.05f);  // the tenth: this one replans
  EXPECT_EQ(SharkChaseCounter(), 0);
  EXPECT_EQ(first->StateType(), kSharkChase);
  EXPECT_EQ(second->StateType(), kSharkChase);
}

TEST_F(SharkTest, GotoVisitsItsNodesAndItsRecordRoundTripsWhileADamagedCountIsRefused) {
  LevelWorldWriter world = Water();
  world.Add("AINode", "A", {300, 40, 300});
  world.Add("AINode", "B", {600, 40, 300});
  AI_Shark* shark = Shark(world);
  ASSERT_NE(shark, nullptr);
  Send(shark, "GOTO PTS=A,B,Nowhere LOOP=1");
  auto* go = dynamic_cast<CAISharkStateGoto*>(shark->GetState());
  ASSERT_NE(go, nullptr);
  EXPECT_EQ(go->Plan().count, 2);
  EXPECT_EQ(go->Plan().loop, 1);
  EXPECT_EQ(LogLines("Unknown Goto waypoint ''Nowhere''"), 1);
  for (int i = 0; i < 5; ++i) Update(shark, t_ += 0.1f);
  ASSERT_EQ(shark->StateType(), kSharkGoto);
  EXPECT_EQ(go->Plan().next, 1);
  const std::vector<uint8_t> blob = SaveBlob(shark);
  engine.SetRestoreVersion(14);
  ObjectCreateStruct ocs;
  std::snprintf(ocs.name, sizeof ocs.name, "Restored");
  auto* copy = dynamic_cast<AI_Shark*>(
      engine.CreateObjectFromClass(engine.GetClass("AI_BAD_Shark"), &ocs, PRECREATE_SAVEGAME, PRECREATE_SAVEGAME));
  ASSERT_NE(copy, nullptr);
  LoadBlob(copy, blob);
  EXPECT_FALSE(copy->RestoreFailed());
  EXPECT_EQ(SaveBlob(copy), blob);

  // The plan's record with thirteen indices: refused, the slots untouched.
  auto* w = drev::compat::MessageBuffer::CreateWriter();
  LevelSaveWriter out(w);
  out.Vector({1, 2, 3});
  out.U32(13);
  out.U32(0);
  out.U8(0);
  for (int i = 0; i < 13; ++i) out.U32(0);
  uint64_t n = 0;
  const uint8_t* bytes = w->GetWrittenBytes(&n);
  auto* r = drev::compat::MessageBuffer::CreateReader(bytes, n);
  CAIGotoPlan plan;
  EXPECT_FALSE(plan.Load(r));
  EXPECT_EQ(plan.count, 0);
  EXPECT_EQ(LogLines("Goto state: refused restore"), 1);
  r->Release();
  w->Release();
}

TEST_F(SharkTest, MaulLinksItsVictimAndAnotherCommandEndsItCleanly) {
  LevelWorldWriter world = Water();
  world.Add("TestAI", "Swimmer", {150, 40, 100});
  AI_Shark* shark = Shark(world);
  ASSERT_NE(shark, nullptr);
  Send(shark, "MAUL TARGET=Nobody");
  EXPECT_EQ(LogLines("MAUL TARGET=Nobody -- this object does not exist!"), 1);
  Update(shark, t_ += 0.1f);  // no victim: "IDLE"
  EXPECT_EQ(shark->StateType(), kSharkIdle);
  Send(shark, "MAUL TARGET=Swimmer TIME=0");
  auto* maul = dynamic_cast<CAISharkStateMaul*>(shark->GetState());
  ASSERT_NE(maul, nullptr);
  auto* victim = Find<TestAI>("Swimmer");
  ASSERT_NE(victim, nullptr);
  EXPECT_EQ(maul->Victim(), victim->GetHandle());
  EXPECT_FLOAT_EQ(maul->MaulTime(), 0.0f);
  Update(shark, t_ += 0.1f);
  // Interrupted: the state goes back to its pool and drops the victim.
  Send(shark, "CHASE");
  EXPECT_EQ(shark->StateType(), kSharkChase);
  EXPECT_EQ(maul->Victim(), 0u);
}

}  // namespace
}  // namespace drev::test
