#pragma once
// The application's components as it drives them: the game's client shell through its
// host, the engine's server world (object tables, server steps, replication) and the world
// renderer. A partial build may lack one; start-up logs which ones this build lacks, and
// the frame simply skips their steps.
#include <cstddef>
#include <cstdint>
#include <string>

namespace drev::engine {

class Console;
class CVarRegistry;
class IEngineClientShell;
class Stopwatch;

struct AppVec3 {
  float x = 0, y = 0, z = 0;
};
struct AppQuat {
  float x = 0, y = 0, z = 0, w = 1;
};

// The game's client shell as the application drives it.
class AppClientShellHost {
 public:
  virtual ~AppClientShellHost() = default;
  // False when the shell could not initialise; start-up then ends with a message.
  virtual bool OnEngineInitialized() { return true; }
  virtual void OnEngineTerm() {}
  virtual void PreUpdate() {}
  virtual void Update() {}
  virtual void Draw() {}
  virtual bool IsInFolders() { return false; }
  virtual bool IsInGameplay() { return false; }
  virtual bool IsLoadingScreenVisible() { return false; }
  virtual void HideLoadingScreen() {}
  virtual void OnExitWorld() {}
  virtual bool StartCampaign(const char* world) { return false; }
  virtual float GetPlayerPitch() { return 0.0f; }
  virtual float GetEyeHeightOffset() { return 0.0f; }
  virtual float GetStandingEyeHeight() { return 53.0f; }
  virtual void OnCinematicCamera(bool live) {}
  virtual void OnKeyDown(int scan_code, int flags) {}
  virtual void OnKeyUp(int scan_code) {}
  virtual void OnCommandOn(int command) {}
  virtual void OnCommandOff(int command) {}
  virtual void OnChar(char c) {}
  virtual void OnMouseMove(int x, int y) {}
  virtual void OnLButtonDown(int x, int y) {}
  virtual void OnLButtonUp(int x, int y) {}
  virtual void OnMouseWheel(int delta, int lines) {}
  virtual void SkipCinematic() {}
  // The engine's host of the game's client shell, which the engine client tells when
  // the player enters a world; null for a host that is not the engine's.
  virtual IEngineClientShell* EngineHost() { return nullptr; }
};

// The server world as it appears to the loaded level's client side.
struct AppWorldInfo {
  const void* world = nullptr;  // identity of the server's loaded world data
  uint32_t load_count = 0;      // grows with every world load
  std::string name;
  bool has_start_point = false;
  AppVec3 start_position;
  AppQuat start_rotation;
  // For the walk camera: the parsed world file and the world's collision and visibility
  // trees (collision-layer records), each null when absent.
  const void* world_file = nullptr;
  const void* collision_tree = nullptr;
  const void* visibility_tree = nullptr;
  // The game's class lookup of the loaded server (non-null: the class exists); null when
  // none is installed, as in a world-only boot, where every world-file class is unknown.
  const void* (*find_class)(const char* name) = nullptr;
};

struct AppStepMarkers {
  int count = 0;
  uint64_t step = 0;
  double time = 0.0;
};

// What one server step cost (for the "[perf-srv]" and "[perf-enclose]" traces).
struct AppStepTimes {
  double shell_ms = 0;   // the game server shell's update
  double update_ms = 0;  // the engine's tick (object updates)
  uint64_t collision_queries = 0;
  uint64_t collision_rays = 0;
};

// Object counts for the "[objstats]" line.
struct AppObjectStats {
  int server_objects = -1;  // active server entries; -1 without a server
  size_t client_objects = 0;
  size_t pending_write_backs = 0;
};

class AppServerWorld {
 public:
  virtual ~AppServerWorld() = default;
  // A world-only boot: a server without the game loads the world; false on failure.
  virtual bool BootWorld(const std::string& name) { return false; }
  // The application's services for the engine (null clears them), and each frame's time.
  virtual void BindEngineServices(CVarRegistry* registry, Console* console, const Stopwatch* clock) {}
  virtual void SetEngineFrameTime(float frame_ms) {}
  virtual bool HasServer() = 0;
  virtual bool UpdateHold() = 0;
  virtual bool HasBarrierMessage() = 0;
  // Delivers the queued client-to-server messages and merges per-thread console values.
  virtual void DeliverClientMessages() = 0;
  // The server and client worlds have separate object tables.
  virtual bool SplitTables() = 0;
  virtual size_t ReplicationQueueLength() = 0;
  virtual void ReplicateFull() = 0;
  virtual AppStepMarkers ApplyReplication() = 0;
  virtual void WriteBackLocalPlayer() = 0;
  virtual void SnapshotPreviousTransforms() = 0;
  // One server step on the calling thread.
  virtual void TickServer(float frame_ms, uint64_t step_sequence, double step_time) = 0;
  virtual void ApplyInterpolation(double factor, bool cinematic_live) = 0;
  virtual bool EnterWorld() = 0;
  virtual void LeaveWorld() = 0;
  virtual bool LoadedWorld(AppWorldInfo* out) = 0;
  virtual bool PlayerPose(AppVec3* position, AppQuat* rotation, float* height) = 0;
  virtual bool CameraObjectPose(AppVec3* position, AppQuat* rotation) = 0;
  virtual void FlushClientRemovals() = 0;
  virtual bool QuitRequested() = 0;
  // The costs of the step the calling thread ran last.
  virtual AppStepTimes LastStepTimes() { return {}; }
  virtual AppObjectStats ObjectStats() { return {}; }
  // Whether the server creates objects of this class (false without a class lookup).
  virtual bool ServerKnowsClass(const std::string& name) { return false; }
  // Logs the named world models whose client copy is missing or has drifted from the
  // server's ("[wmdrift]"); only while the server thread is parked.
  virtual void CheckWorldModelDrift() {}
};

struct AppFrameResult {
  bool world_up = false;
  bool world_visible = false;
  bool operator==(const AppFrameResult&) const = default;
};

// The renderer's part of the frame: world upload, snapshot production and drawing.
class AppWorldRenderer {
 public:
  virtual ~AppWorldRenderer() = default;
  // Uploads the world. sun_mask_name is the checked world name for the sun-mask cache
  // (SunMaskCachePath with the renderer's key); empty: no cache file may be used.
  virtual bool LoadWorld(const AppWorldInfo& world, const std::string& sun_mask_name) = 0;
  // Before LoadWorld, with the render worker paused: the world's sun masks (cache file or
  // bake), kept for the LoadWorld that follows so the load can time them as their own phase.
  virtual void PrepareSunMasks(const AppWorldInfo& world, const std::string& sun_mask_name) {}
  // After a successful upload: a world-file object the game does not create, drawn as
  // part of the static world.
  virtual void MarkStaticWorldModel(const std::string& name) {}
  virtual void ProduceSnapshot() = 0;
  virtual void Draw(int width, int height, bool video, AppFrameResult result, bool main_thread) = 0;
};

}  // namespace drev::engine
