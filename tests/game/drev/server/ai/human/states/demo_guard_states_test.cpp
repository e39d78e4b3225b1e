// The demo mission's guard on patrol in the demo room on the server tick: it patrols the room's three
// patrol nodes there and back; seeing the player it fights from the pillar's cover node,
// crouched and half as strong again; after the node's time out it looks round the west floor
// and searches the room's region, both of its search nodes. Sent into the doorway, it opens
// the room's door on its way.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "drev/server/ai/human/states/ai_human_cover_states.h"
#include "drev/server/ai/human/ai_human_strategy.h"
#include "drev/server/ai/ai_nodes.h"
#include "drev/server/ai/ai_path.h"
#include "drev/server/objects/doors.h"
#include "states_fixture.h"
#include "support/demo/demo_data.h"

namespace drev::test {
namespace {

class DemoGuardStatesTest : public ::testing::Test, public StatesFixture {
 protected:
  DemoGuardStatesTest() : StatesFixture(DemoGameData()) { animated.push_back(kDemoGuardName); }
  // The demo room with its guard on patrol.
  CAIHuman* LoadDemoRoom() {
    engine.SetFile(std::string("WORLDS/") + kDemoWorldName + ".dat", DemoWorldBytes());
    if (engine.LoadWorld(kDemoWorldName, 1) != KR_OK) return nullptr;
    Tick();
    EndTick();
    g_bAutoSaved = 1;
    const ObjectSpec spec = DemoPatrolGuardObject();
    std::string props;
    for (const PropSpec& p : spec.props) {
      if (p.type != 0 || p.value.size() < 2) continue;  // the strings: a 16-bit length and the text
      props += (props.empty() ? "" : ";") + p.name + " " + p.value.substr(2);
    }
    ObjectCreateStruct ocs;
    ocs.pos = kDemoGuard;
    auto* guard = dynamic_cast<CAIHuman*>(
        engine.CreateObjectProps(engine.GetClass(spec.class_name.c_str()), &ocs, props.c_str()));
    if (!guard) return nullptr;
    const KRVector dims{24, 53, 24};
    engine.SetObjectDims(guard->GetHandle(), &dims);
    return guard;
  }
  // Named nodes the guard comes within a step of, in order (each stay once).
  std::vector<std::string> Visits(CAIHuman* guard, const std::vector<const char*>& names, size_t upTo, float seconds) {
    std::vector<std::string> visits;
    RunUntil(
        [&] {
          for (const char* name : names) {
            if (Distance2D(guard->Position(), NodeNamed(name)->position) < 8.0f &&
                (visits.empty() || visits.back() != name)) {
              visits.push_back(name);
            }
          }
          return visits.size() >= upTo;
        },
        seconds);
    return visits;
  }
  int32_t KindOf(CAIHuman* guard) { return guard->GetHumanState() ? guard->GetHumanState()->GetType() : -1; }
};

TEST_F(DemoGuardStatesTest, TheGuardPatrolsTakesCoverWhenItSeesThePlayerThenSearches) {
  CAIHuman* guard = LoadDemoRoom();
  ASSERT_NE(guard, nullptr);
  // The player out of sight by the west wall, clear of the guard's way.
  PlacePlayer({30, 53, 400});
  // Its first command is held until its second update.
  ASSERT_TRUE(RunUntil([&] { return KindOf(guard) == kHumanStatePatrol; }, 2));
  EXPECT_EQ(Visits(guard, {"PatrolA", "PatrolB", "PatrolC"}, 4, 90),
            (std::vector<std::string>{"PatrolA", "PatrolB", "PatrolC", "PatrolB"}));
  EXPECT_EQ(ConsoleLines("AI had no patrol nodes."), 0);

  // In sight beyond the pillar: cover behind the pillar, crouched, half as strong again. (The
  // player stands clear of the guard's later way round the step to the search nook.)
  const float hp = guard->Destructible().GetHitPoints();
  MovePlayer({320, 53, 720});
  SetPlayerSeen(true);
  ASSERT_TRUE(RunUntil([&] { return KindOf(guard) == kHumanStateAttackFromCover; }, 15));
  auto* cover = static_cast<CAIHumanStateAttackFromCover*>(guard->GetHumanState());
  ASSERT_TRUE(RunUntil([&] { return cover->Phase() == 2; }, 15));
  EXPECT_EQ(cover->NodeIndex(), NodeNamed("CoverPillar")->index);
  Frame();
  EXPECT_LT(Distance2D(guard->Position(), NodeNamed("CoverPillar")->position), 8.0f);
  EXPECT_FLOAT_EQ(guard->Destructible().GetHitPoints(), hp * 1.5f);
  cover->UpdateAnimation();
  EXPECT_TRUE(Requested(guard, kHumanCrouch));

  // The player gone from sight: after the node's time out the guard looks round the west
  // floor, then searches the region's two nodes.
  SetPlayerSeen(false);
  const std::vector<std::string> searched =
      Visits(guard, {"SearchNook", "SearchCorner"}, 2, kDemoCoverTimeout + 90);
  std::vector<std::string> sorted = searched;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"SearchCorner", "SearchNook"}));
  EXPECT_FLOAT_EQ(guard->Destructible().GetHitPoints(), hp);  // the boost left with the cover
}

TEST_F(DemoGuardStatesTest, SentIntoTheDoorwayTheGuardFacesTheDoorOpensItAndGoesOn) {
  CAIHuman* guard = LoadDemoRoom();
  ASSERT_NE(guard, nullptr);
  PlacePlayer({30, 53, 400});
  ASSERT_TRUE(RunUntil([&] { return KindOf(guard) == kHumanStatePatrol; }, 2));
  auto* door = Find<Door>(kDemoDoorName);
  ASSERT_NE(door, nullptr);
  ASSERT_EQ(door->State(), Door::kClosed);

  // The doorway's volume holds the door: the planned way faces it, then passes it (a sliding
  // door), then walks on to the point (on the doorway's floor, north of the ledge).
  const KRVector inDoorway{736, 20, 400};
  Send(guard, "GOTO PT=736,20,400");
  Frame();
  ASSERT_EQ(KindOf(guard), kHumanStateGoto);
  const CAIPath* path = guard->GetHumanState()->FollowPath()->Path();
  ASSERT_NE(path, nullptr);
  std::vector<int32_t> instructions;
  int32_t pass = -1;
  for (int32_t i = 0; i < path->count; ++i) {
    instructions.push_back(path->waypoints[i].instruction);
    if (path->waypoints[i].instruction == eInstructionDoor) pass = i;
  }
  ASSERT_GE(pass, 1) << ::testing::PrintToString(instructions);
  EXPECT_EQ(path->waypoints[pass - 1].instruction, eInstructionFaceDoor);
  EXPECT_EQ(path->waypoints[pass].door1, door->GetHandle());
  EXPECT_EQ(path->waypoints[path->count - 1].instruction, eInstructionMoveTo);

  // At the gate it sends the closed door "ACTIVATE" and waits there until it reports open.
  ASSERT_TRUE(RunUntil([&] { return path->current == pass; }, 20));
  ASSERT_TRUE(RunUntil([&] { return door->State() != Door::kClosed; }, 2));
  EXPECT_EQ(path->current, pass);
  ASSERT_TRUE(RunUntil([&] { return door->State() == Door::kOpen; }, 5));
  ASSERT_TRUE(RunUntil([&] { return Distance2D(guard->Position(), inDoorway) < 8.0f; }, 20));
  EXPECT_EQ(ConsoleLines("unrecognized waypoint instruction"), 0);
}

}  // namespace
}  // namespace drev::test
