#pragma once
// The application's server-world seam over the engine object server: the two object
// tables, a bare engine server for world-only boots, the server steps and the
// replication between the tables.
#include <functional>
#include <atomic>
#include <memory>
#include <string>

#include "app/app_components.h"

namespace drev::assets {
class VFS;
}
class IServerShell;
namespace drev::compat {
class EngineClient;
class EngineServer;
class ObjectTable;
class WorldBootModels;
}  // namespace drev::compat

namespace drev::engine {

class EngineServerWorld : public AppServerWorld {
 public:
  // Creates the object tables (split: client objects from index 0x8000, replication on
  // the server table) and publishes them for the engine.
  EngineServerWorld(drev::assets::VFS* vfs, bool split);
  ~EngineServerWorld() override;
  EngineServerWorld(const EngineServerWorld&) = delete;
  EngineServerWorld& operator=(const EngineServerWorld&) = delete;

  // The engine client that enters worlds and ticks the server shell (null: none). A
  // world-only boot attaches its server to it; EnterWorld and LeaveWorld go through it.
  void AttachEngineClient(drev::compat::EngineClient* client);
  // The game's server shell for a new local server (none until the game has one).
  using ServerShellFactory = std::function<IServerShell*(drev::compat::EngineServer* server)>;
  void SetServerShellFactory(ServerShellFactory factory) { shell_factory_ = std::move(factory); }
  // The engine client's local-server bootstrap: a server with the game's classes that
  // spawns every object, its file system and game console values, and the game's server
  // shell. True with both written out; false (nothing kept) without a shell.
  bool CreateLocalServer(drev::compat::EngineServer** server, IServerShell** shell);

  // Starts the local game through the engine client with no client shell to ask for a
  // level: the game's server shell switches to the world on its first update. False when
  // there is no engine client or no server shell.
  bool StartLocalGame(const std::string& world);
  // A bare server without game classes or shell loads the world; false on failure.
  bool BootWorld(const std::string& name) override;
  void BindEngineServices(CVarRegistry* registry, Console* console, const Stopwatch* clock) override;
  void SetEngineFrameTime(float frame_ms) override;

  bool HasServer() override;
  bool UpdateHold() override;
  bool HasBarrierMessage() override;
  void DeliverClientMessages() override;
  bool SplitTables() override { return split_; }
  size_t ReplicationQueueLength() override;
  void ReplicateFull() override;
  AppStepMarkers ApplyReplication() override;
  void WriteBackLocalPlayer() override;
  void SnapshotPreviousTransforms() override;
  void TickServer(float frame_ms, uint64_t step_sequence, double step_time) override;
  void ApplyInterpolation(double factor, bool cinematic_live) override;
  bool EnterWorld() override;
  void LeaveWorld() override;
  bool LoadedWorld(AppWorldInfo* out) override;
  bool PlayerPose(AppVec3* position, AppQuat* rotation, float* height) override;
  bool CameraObjectPose(AppVec3* position, AppQuat* rotation) override;
  void FlushClientRemovals() override;
  bool QuitRequested() override;
  AppStepTimes LastStepTimes() override;
  AppObjectStats ObjectStats() override;
  bool ServerKnowsClass(const std::string& name) override;
  void CheckWorldModelDrift() override;

  drev::compat::EngineServer* Server() const { return server_.get(); }
  drev::compat::ObjectTable* ServerTable() const { return server_table_; }
  drev::compat::ObjectTable* ClientTable() const { return client_table_.get(); }

 private:
  drev::assets::VFS* vfs_;
  bool split_;
  std::unique_ptr<drev::compat::ObjectTable> client_table_;
  std::unique_ptr<drev::compat::ObjectTable> own_server_table_;
  drev::compat::ObjectTable* server_table_ = nullptr;
  std::unique_ptr<drev::compat::EngineServer> server_;
  bool entered_ = false;
  drev::compat::EngineClient* client_ = nullptr;
  ServerShellFactory shell_factory_;
  // The game's server shell of the local server (owned; it ends before its server).
  std::unique_ptr<IServerShell> shell_;
  // World-only boots: the world's models as bare records, animated and sampled each step.
  std::unique_ptr<drev::compat::WorldBootModels> boot_models_;
  // Written by the stepping thread at the end of each step.
  std::atomic<int> active_objects_{-1};
  static thread_local AppStepTimes last_step_;
};

// Writes one line per object of the table to "<directory>/<file>" (path at most 255
// characters) and logs "Dumped object table → <path>"; nothing for a null table or a
// file that cannot be opened. Used by the frame dumps of the frame composition.
void DumpObjectTable(const char* directory, const drev::compat::ObjectTable* table, const char* file_name);

}  // namespace drev::engine
