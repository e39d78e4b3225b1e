#pragma once
// The AI benchmarks' server over the demo room: the object table, the engine as the server,
// the collision layer, the AI attribute data, the room loaded with its first tick, and its
// navigation built from its volumes; and the same taken down again.
#include "drev/shared/ai_bute_mgr.h"
#include "drev/server/ai/ai_path.h"
#include "drev/server/ai/ai_volumes.h"
#include "engine/server/engine_globals.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/object_table.h"
#include "engine/server/spatial_query_collision.h"
#include "drev/server/server_globals.h"
#include "support/demo/demo_data.h"

namespace drev::bench {

// True when the room loaded with its volumes.
template <class Engine>
bool StartDemoRoomServer(Engine& engine, drev::compat::ObjectTable& table, CAIButeMgr& butes) {
  drev::compat::SetCurrentTable(&table);
  drev::compat::GetEngineWorlds().serverTable = &table;
  g_pKRServer = &engine;
  drev::compat::InstallSpatialQueryCollision();
  drev::compat::InstallServerWorldCollision();
  butes.Init(&engine, "Attributes\\AIButes.txt");
  drev::compat::SetGameTime(0);
  engine.SetConsoleVar("ShowTriggers", "0");
  engine.SetSpawnAll(true);
  bool loaded = engine.LoadWorld(drev::test::kDemoWorldName, 1) == KR_OK;
  engine.Tick();
  // The room's navigation, built from its volumes, nodes and region.
  CAIPathMgr::Instance()->Init();
  return loaded && CAIVolumeMgr::Instance()->Count() > 0;
}

template <class Engine>
void StopDemoRoomServer(Engine& engine, CAIButeMgr& butes) {
  engine.TeardownWorld();
  CAIPathMgr::Instance()->Term();
  drev::compat::RemoveServerCollision();
  butes.Term();
  g_pKRServer = nullptr;
  drev::compat::GetEngineWorlds() = drev::compat::EngineWorlds{};
  drev::compat::SetCurrentTable(nullptr);
}

}  // namespace drev::bench
