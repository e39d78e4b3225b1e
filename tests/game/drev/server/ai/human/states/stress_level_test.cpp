// The stress level as the game server plays it: it loads, every human it places spawns
// inside an AI volume, and a few hundred steps of the humans patrolling and fighting (or,
// frozen, standing and sensing) log no error and no warning about the level.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "drev/server/ai/human/ai_human.h"
#include "drev/server/ai/ai_volumes.h"
#include "app/base/log.h"
#include "engine/server/engine_globals.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/spatial_query_collision.h"
#include "drev/server/game_server_shell.h"
#include "drev/server/server_globals.h"
#include "drev/server/server_utilities.h"
#include "support/demo/demo_data.h"
#include "support/demo/stress_level.h"
#include "support/game_shared/game_data_engine.h"
#include "support/world/model_scene.h"

namespace {

// The player the humans sense and fight: a good character.
class StressPlayer : public CCharacter, public IServerPlayer {
 public:
  BaseClass* PlayerObject() override { return this; }
  void SetGood() { alignment_ = ALIGN_GOOD; }
};

}  // namespace

using CPlayerObj = StressPlayer;
// The alias lets the macro work with the name CPlayerObj; StressServer creates the player from the
// resulting CPlayerObj_ClassRecord.
DEFINE_CLASS_NOPROPS(CPlayerObj, &CCharacter_ClassRecord, 0)

namespace {

drev::test::GameDataFiles Files(int humans, bool frozen) {
  drev::test::GameDataFiles files;
  for (const auto& [name, text] : drev::test::StressAttributeFiles()) files[name] = text;
  // Written after the loop, so this script replaces an entry of the same name among the stress
  // attributes.
  files["Attributes/AnimationsHuman.txt"] = drev::test::DemoHumanAnimationScript();
  // The level is generated for this human count and stored under its full path, while LoadWorld is
  // given the bare name.
  files[std::string("WORLDS/") + drev::test::kStressWorldName + ".dat"] = drev::test::StressLevelBytes(humans, frozen);
  return files;
}

// The level on the engine server with the game's server shell, as the program loads it.
struct StressServer {
  StressServer(int humans, bool frozen) : engine(Files(humans, frozen)) {
    // Empties the log, so Complaints() sees this case's lines alone, those of loading the world
    // included.
    LogRing::Instance().ResetForTest();
    for (const auto& [path, spec] : drev::test::StressModelFiles()) models.AddFile(path, spec);
    drev::compat::GetEngineWorlds().clientTable = drev::compat::GetEngineWorlds().serverTable;
    g_pKRServer = &engine;
    drev::compat::InstallSpatialQueryCollision();
    drev::compat::InstallServerWorldCollision();
    engine.SetSpawnAll(true);
    engine.SetConsoleVar("ShowTriggers", "0");
    ResetClassTestCache();
    shell = CreateGameServerShell(&engine);
    engine.SetServerShell(shell);
    // Game time is already 1 second while the world loads; Step() goes on from the same clock.
    drev::compat::SetGameTime(clock);
    // A failed load doesn't stop the constructor; the test checks the flag before it uses anything
    // else.
    loaded = engine.LoadWorld(drev::test::kStressWorldName, 1) == KR_OK;
    engine.Tick();
    g_bAutoSaved = 1;
    ObjectCreateStruct ocs;
    std::snprintf(ocs.name, sizeof ocs.name, "Player");
    ocs.pos = drev::test::kStressPlayer;
    player = static_cast<StressPlayer*>(engine.CreateObject(&CPlayerObj_ClassRecord, &ocs));
    if (player) {
      player->SetGood();
      const KRVector dims{24, 53, 24};
      engine.SetObjectDims(player->GetHandle(), &dims);
      // The player can't be damaged, so the humans keep their opponent for the whole run.
      player->Destructible().SetCanDamage(false);
    }
    // Entry i belongs to human i. One that isn't found, or isn't a CAIHuman, leaves a null, so the
    // indices stay aligned and the test can name the missing one.
    for (int i = 0; i < humans; ++i) {
      ObjectHandle h = 0;
      ObjectHandleArray found{&h, 1, 0};
      engine.FindNamedObjects(drev::test::StressHumanName(i).c_str(), found, nullptr, 1);
      list.push_back(found.count ? dynamic_cast<CAIHuman*>(engine.HandleToObject(h)) : nullptr);
    }
  }
  // The world is torn down first, while its objects can still reach the shell, the collision and
  // g_pKRServer. The shell is detached from the engine before it is deleted, and the globals are
  // cleared for the next case.
  ~StressServer() {
    engine.TeardownWorld();
    engine.SetServerShell(nullptr);
    delete shell;
    drev::compat::RemoveServerCollision();
    g_pKRServer = nullptr;
    g_bAutoSaved = 0;
  }
  void Step() {
    clock += 1.0f / 60.0f;
    drev::compat::SetGameTime(clock);
    // The clock counts seconds but the frame time is in milliseconds, about 16.67 here. It holds
    // for this tick alone and goes back to -1 after it.
    drev::compat::SetThreadFrameTime(1000.0f / 60.0f);
    engine.Tick();
    drev::compat::SetThreadFrameTime(-1.0f);
  }
  KRVector Position(CAIHuman* h) {
    KRVector p;
    engine.GetObjectPos(h->GetHandle(), &p);
    return p;
  }

  // Declared before the engine, so the models are constructed first and destroyed after it.
  drev::test::ModelScene models;
  drev::test::GameDataEngine engine;
  IServerShell* shell = nullptr;
  StressPlayer* player = nullptr;
  std::vector<CAIHuman*> list;
  bool loaded = false;
  float clock = 1.0f;
};

// Error lines, and warnings other than the missing sound front of a headless server.
std::vector<std::string> Complaints() {
  std::vector<std::string> out;
  for (const std::string& line : LogRing::Instance().NewestLines()) {
    // Tested first, so a line naming PlaySound is dropped even when it also says ERROR.
    if (line.find("PlaySound") != std::string::npos) continue;
    if (line.find("ERROR") != std::string::npos || line.find("WARN") != std::string::npos) out.push_back(line);
  }
  return out;
}

struct StressCase {
  int humans;
  bool frozen;
};

class StressLevelTest : public testing::TestWithParam<StressCase> {};

TEST_P(StressLevelTest, LoadsSpawnsInVolumesAndPlaysWithoutComplaint) {
  const StressCase c = GetParam();
  StressServer server(c.humans, c.frozen);
  ASSERT_TRUE(server.loaded);
  ASSERT_NE(server.player, nullptr);
  CAIVolumeMgr* volumes = CAIVolumeMgr::Instance();
  ASSERT_NE(volumes, nullptr);
  // Starting positions, taken before the first Step() and compared by index afterwards.
  std::vector<KRVector> placed;
  for (int i = 0; i < c.humans; ++i) {
    CAIHuman* h = server.list[static_cast<size_t>(i)];
    ASSERT_NE(h, nullptr) << drev::test::StressHumanName(i) << " did not spawn";
    const KRVector p = server.Position(h);
    EXPECT_NE(volumes->FindContainingVolume(p, 64, nullptr, true), nullptr)
        << drev::test::StressHumanName(i) << " at " << p.x << ", " << p.z << " is in no volume";
    placed.push_back(p);
  }
  // 300 steps of 1/60 second make five seconds of game time, from 1 to 6.
  for (int i = 0; i < 300; ++i) server.Step();
  int moved = 0, busy = 0;
  for (int i = 0; i < c.humans; ++i) {
    CAIHuman* h = server.list[static_cast<size_t>(i)];
    const KRVector p = server.Position(h);
    // Straight distance from the start on the floor plane; height is ignored. A shift of 24 in
    // both x and z gives about 33.9 and counts, 30 along one axis doesn't, nor does a walk that
    // ends where it began.
    moved += std::hypot(p.x - placed[static_cast<size_t>(i)].x, p.z - placed[static_cast<size_t>(i)].z) > 32 ? 1 : 0;
    // A human without a state counts as not busy. The live cases need three quarters busy: 6 of 8,
    // or 48 of 64.
    busy += h->GetHumanState() && h->GetHumanState()->GetType() != kHumanStateIdle ? 1 : 0;
  }
  if (c.frozen) {
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(busy, 0);
  } else {
    // Five seconds in, the level is busy: most humans out of idle, some of them on the move.
    EXPECT_GE(busy, c.humans * 3 / 4);
    EXPECT_GT(moved, 0);
  }
  // Comparing whole lists makes a failure print the offending lines.
  EXPECT_EQ(Complaints(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Sizes, StressLevelTest,
                         testing::Values(StressCase{8, false}, StressCase{64, false}, StressCase{64, true}),
                         [](const testing::TestParamInfo<StressCase>& info) {
                           // Gives 8Live, 64Live and 64Frozen. The suffix is needed because 64
                           // occurs twice and gtest requires unique names.
                           return std::to_string(info.param.humans) + (info.param.frozen ? "Frozen" : "Live");
                         });

}  // namespace
