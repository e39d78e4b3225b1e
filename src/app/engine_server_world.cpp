/*
 * Owns the object tables and the engine server of a locally run game and steps them for the
 * application. In split mode the server has its own table: TickServer ends by queueing changes,
 * ApplyReplication brings them to the client table, and WriteBackLocalPlayer sends the player back
 * for the next tick. Without split both sides share one table and those transfers are skipped.
 * Loading, ticking and teardown run under a CurrentTableScope, which selects the server's table.
 * For smooth drawing, SnapshotPreviousTransforms has to run before new positions arrive and
 * ApplyInterpolation after them.
 */
#include "app/engine_server_world.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "app/base/log.h"
#include "app/game_module.h"
#include "engine/assets/vfs.h"
#include "engine/assets/world_file.h"
#include "engine/server/client_message_queue.h"
#include "engine/server/engine_globals.h"
#include "engine/server/engine_server.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/hstring.h"
#include "engine/server/message_buffer.h"
#include "engine/server/interface/iserver_shell.h"
#include "engine/server/interface/vr_body_services.h"
#include "engine/server/obj_rep.h"
#include "engine/server/object_table.h"
#include "engine/server/server_console.h"
#include "engine/server/world_load.h"

#if DREV_HAVE_AUDIO
#include "audio/sound_front.h"
#endif
#if DREV_HAVE_CLIENT
#include "engine/client/engine_client.h"
#endif
#if DREV_HAVE_WORLD
#include "engine/server/spatial_query_collision.h"
#include "engine/world/collision_env.h"
#include "engine/world/hull_queries.h"
#include "engine/world/model_service.h"
#include "engine/world/model_service_binding.h"
#include "engine/world/world_boot_models.h"
#else
namespace drev::compat {
// Builds without the world layer still destroy and reset the boot_models_ pointer, which needs a
// complete type.
class WorldBootModels {};
}  // namespace drev::compat
#endif

#if DREV_HAVE_RENDER_FRAME
#include "engine/server/engine_hooks.h"
#include "render/frame/asset_precache_queue.h"
#include "render/frame/light_grid.h"
#include "render/frame/render_bridge.h"
#include "render/frame/render_interpolation.h"
#include "render/frame/render_pools.h"
#include "render/frame/world_lights.h"
#endif

namespace drev::engine {

#if DREV_HAVE_RENDER_FRAME
namespace {

// What the object server tells the frame composition: drawn handles, render resets,
// precache requests, world entry and teardown, the world's name and lighting.
void InstallRenderHooks() {
  // The hooks sit in structures outside this class, so they outlast the object that installs them
  // unless the destructor takes them out. The lambdas capture nothing and work on shared state
  // alone.
  drev::compat::EngineHooks& h = drev::compat::GetEngineHooks();
  h.drewLastFrame = [](ObjectHandle handle) { return RenderPools::WasDrawn(handle); };
  h.resetRenderState = [](ObjectHandle handle) { RenderPools::QueueReset(handle); };
  h.precacheModel = [](const char* file) { AssetPrecacheQueue::Instance().Enqueue(kPrecacheModel, file); };
  h.precacheTexture = [](const char* file) { AssetPrecacheQueue::Instance().Enqueue(kPrecacheTexture, file); };
  h.clientEnteredWorld = [] { AssetPrecacheQueue::Instance().MarkWorldEntered(); };
  // Teardown makes the same two lighting calls as prepareLighting below, with null in place of the
  // world, so that no pointer to the ended world's data is handed on.
  h.worldTornDown = [] {
    RenderPools::FreezeDrawnSet();
    AssetPrecacheQueue::Instance().Reset();
    CaptureWorldLights(nullptr);
    LoadOrBuildLightGrid(nullptr, nullptr, nullptr, 0);
  };
  drev::compat::GetObjRepServices().queueRenderReset = [](ObjectHandle handle) { RenderPools::QueueReset(handle); };
  // The VR body's legs and the walk flag, as the player's body rules and footsteps read them.
  static const KRVrBodyServices kVrBody = {
      [] { return RenderBridge::GetVrLegSpeed(); },
      [] { return RenderBridge::GetVrLegDirection(); },
      [] { return RenderBridge::IsPlayerWalking(); },
  };
  VrBodyServicesSlot() = &kVrBody;
  drev::compat::ServerWorldHooks& w = drev::compat::GetServerWorldHooks();
  w.worldNameChanged = [](const std::string& name) { RenderBridge::SetCurrentWorldName(name.c_str()); };
  w.prepareLighting = [](const std::string& name, const drev::assets::WorldFile& world, const uint8_t* bytes,
                         size_t size) {
    CaptureWorldLights(&world);
    LoadOrBuildLightGrid(name.c_str(), &world, bytes, size);
  };
}

void RemoveRenderHooks() {
  // The ServerWorldHooks set by InstallRenderHooks are not cleared here: the destructor replaces
  // that whole structure, in builds without the render frame as well.
  drev::compat::EngineHooks& h = drev::compat::GetEngineHooks();
  h.drewLastFrame = nullptr;
  h.resetRenderState = nullptr;
  h.precacheModel = h.precacheTexture = nullptr;
  h.clientEnteredWorld = h.worldTornDown = nullptr;
  drev::compat::GetObjRepServices().queueRenderReset = nullptr;
}

}  // namespace
#endif

using drev::compat::CurrentTableScope;
using drev::compat::EngineServer;
using drev::compat::GetEngineWorlds;
using drev::compat::KRObject;
using drev::compat::ObjectTable;

// server_table_ is a plain pointer that owns nothing. With split it refers to own_server_table_,
// otherwise to the client's table, so the rest of the class can use it without asking which mode
// is on. The VFS is borrowed and must outlive this object.
EngineServerWorld::EngineServerWorld(drev::assets::VFS* vfs, bool split) : vfs_(vfs), split_(split) {
  client_table_ = std::make_unique<ObjectTable>();
  client_table_->Reset();
  if (split_) {
    own_server_table_ = std::make_unique<ObjectTable>();
    own_server_table_->Reset();
    server_table_ = own_server_table_.get();
  } else {
    server_table_ = client_table_.get();
  }
  // The tables must exist before this call, and the layers installed below come after it.
  drev::compat::SetupEngineWorlds(server_table_, client_table_.get());
  if (split_) drev::compat::EnableReplication(*server_table_);
#if DREV_HAVE_WORLD
  // The collision layer behind the server's seams: world loading builds the world's
  // collision and visibility trees and world-model blockers through it, the spatial
  // queries trace through them, and the tick moves bodies with it.
  drev::compat::InstallSpatialQueryCollision();
  drev::compat::InstallServerWorldCollision();
  // The replication drain: direct position writes bump the collision generation, and a
  // moving platform carries what stands on it through collision.
  drev::compat::InstallReplicationCollision();
  // Flag, box and position changes reach the collision layer's index through these.
  drev::compat::InstallCollisionHooks();
  // The model service behind the server's animation slots, key events and object frees.
  drev::compat::InstallModelService();
#endif
#if DREV_HAVE_RENDER_FRAME
  InstallRenderHooks();
#endif
}

EngineServerWorld::~EngineServerWorld() {
  // The client lets go of the server first, before the server is destroyed. The world is then torn
  // down while the collision, model and render hooks are still installed; only afterwards are the
  // hooks removed and the tables cleared.
  AttachEngineClient(nullptr);
  if (server_) {
    CurrentTableScope scope(server_table_);
#if DREV_HAVE_WORLD
    // Boot models were placed from the server's world, so they go before that world does.
    if (boot_models_) boot_models_->Clear();
#endif
    server_->TeardownWorld();
    // The shell was created with a pointer to its server, so it ends first.
    shell_.reset();
    server_.reset();
  }
  // Reached with the pointer already empty when a server ran; it matters when there was none.
  shell_.reset();
  boot_models_.reset();
#if DREV_HAVE_WORLD
  drev::compat::RemoveModelService();
  drev::compat::RemoveServerCollision();
  drev::compat::RemoveCollisionHooks();
#endif
#if DREV_HAVE_RENDER_FRAME
  RemoveRenderHooks();
#endif
  // Assigning fresh structures here and to the engine worlds below drops each pointer they held,
  // the ones to the tables freed further down among them.
  drev::compat::GetServerWorldHooks() = drev::compat::ServerWorldHooks{};
  drev::compat::SetCurrentTable(nullptr);
  GetEngineWorlds() = drev::compat::EngineWorlds{};
  BindEngineServices(nullptr, nullptr, nullptr);
  // BindEngineServices has just stored vfs_ here again, so the file system needs clearing on its
  // own, after that call.
  drev::compat::GetEngineGlobals().fileSystem = nullptr;
  // Set only in split mode. Replication is switched off and its queues emptied before the table it
  // watches is cleared.
  if (own_server_table_) {
    drev::compat::DisableReplication(*own_server_table_);
    drev::compat::ResetReplicationQueues();
    own_server_table_->Clear();
    own_server_table_.reset();
  }
  client_table_->Clear();
  client_table_.reset();
}

void EngineServerWorld::AttachEngineClient(drev::compat::EngineClient* client) {
#if DREV_HAVE_CLIENT
  // A client that is replaced or detached loses its link to this server. Attaching the same client
  // again leaves the link alone.
  if (client_ && client_ != client) client_->SetLocalServer(nullptr);
  client_ = client;
#endif
}

namespace {
#if DREV_HAVE_AUDIO
// The server's sound calls as the sound front takes them: game objects' sounds play in the
// program as the client's do.
drev::compat::ServerSoundFront SoundFrontForServer() {
  namespace audio = drev::audio;
  // Each entry converts between the server's sound types and the audio front's: handles are
  // narrowed to 32 bits and result codes become KRRESULT or bool. No lambda captures anything, so
  // the returned value can outlive this function.
  drev::compat::ServerSoundFront front;
  front.play = [](PlaySoundInfo& info) -> KRRESULT {
    audio::SoundRequest request;
    // The handle flag is added to whatever the game asked for, because the handle is passed back
    // in info below and the game needs it to stop or query the sound.
    request.flags = info.flags | audio::kSoundWriteHandle;
    request.SetFileName(info.fileName);
    request.attached_object = info.object;
    request.priority = info.priority;
    request.outer_radius = info.outerRadius;
    request.inner_radius = info.innerRadius;
    request.volume = info.volume;
    request.pitch = info.pitch;
    request.position = {info.position.x, info.position.y, info.position.z};
    if (audio::PlaySoundRequest(&request) != audio::kSoundOk) {
      // Two kinds of failure are told apart: with a working output the request itself failed and
      // gives KR_ERROR; without one the sound is dropped and KR_UNSUPPORTED returned.
      if (audio::SoundOutputAvailable()) return KR_ERROR;
      audio::DropSoundWithoutOutput(request.file_name);  // no device: said once for every sound
      return KR_UNSUPPORTED;
    }
    info.soundHandle = request.handle;
    return KR_OK;
  };
  front.kill = [](HSOUNDDE h) { audio::KillSound(static_cast<uint32_t>(h)); };
  front.stop = [](HSOUNDDE h) { audio::StopSound(static_cast<uint32_t>(h)); };
  front.duration = [](HSOUNDDE h, float* seconds) {
    return audio::GetSoundDuration(static_cast<uint32_t>(h), seconds) == audio::kSoundOk;
  };
  front.isDone = [](HSOUNDDE h) { return audio::IsSoundDone(static_cast<uint32_t>(h)) != 0; };
  front.stopAll = [] { audio::StopAllSounds(); };
  return front;
}
#endif
}  // namespace

bool EngineServerWorld::CreateLocalServer(drev::compat::EngineServer** out_server, IServerShell** out_shell) {
  auto server = std::make_unique<EngineServer>();  // starts with the game's class registry
  drev::assets::VFS* vfs = vfs_;
  // Captures the VFS pointer and not this, so the reader depends on the VFS alone. An empty result
  // counts as a missing file.
  server->SetFileReader([vfs](const std::string& path, std::vector<uint8_t>& out) {
    if (!vfs) return false;
    out = vfs->ReadFile(path);
    return !out.empty();
  });
  server->SetSpawnAll(true);
#if DREV_HAVE_AUDIO
  server->SetSoundFront(SoundFrontForServer());
#endif
  // Tested before the running server is touched, so a build that has no shell leaves the current
  // game as it was.
  if (!shell_factory_ && !GetGameModule().server_shell_available()) {
    LogMessage(1, "[boot] the game server shell is not available in this build \xE2\x80\x94 no local game starts");
    return false;
  }
  if (server_) {
    // The running server and its shell end before the new shell starts: the shell's
    // game-wide pointers belong to one server at a time.
    CurrentTableScope scope(server_table_);
    server_->TeardownWorld();
    shell_.reset();
  }
  IServerShell* shell = nullptr;
  {
    CurrentTableScope scope(server_table_);
    // A factory set on this object takes precedence over the game module's own. Either one runs
    // with the server's table current, since a shell may create objects.
    if (shell_factory_) shell = shell_factory_(server.get());
    else if (GetGameModule().create_server_shell) shell = GetGameModule().create_server_shell(server.get());
  }
  if (!shell) {
    LogMessage(1, "[boot] the game server shell is not available in this build \xE2\x80\x94 no local game starts");
    return false;
  }
  // Only the module's shell is owned here. One from shell_factory_ is not stored, so its lifetime
  // is the factory's concern.
  if (!shell_factory_) shell_.reset(shell);
  server->InstallGlobal();
  // The move destroys the previous server, whose world and shell ended above.
  server_ = std::move(server);
  // Lets EnterWorld notify the new server, even if the old one had already been told.
  entered_ = false;
  *out_server = server_.get();
  *out_shell = shell;
  return true;
}

bool EngineServerWorld::StartLocalGame(const std::string& world) {
#if DREV_HAVE_CLIENT
  // Needs an attached client, a world name and a game module with a server shell; a factory set on
  // this object does not count here.
  if (!client_ || world.empty() || !GetGameModule().server_shell_available()) return false;
  StartGameRequest request;
  // snprintf keeps the name within the fixed field and terminated.
  std::snprintf(request.worldName, sizeof request.worldName, "%s", world.c_str());
  if (client_->StartGame(&request) != KR_OK) return false;
  // In place of the client shell, the load request of a new mission (game message 180):
  // load type 1, difficulty 1, bodies fade, the world, no restore file, an empty client
  // data block.
  drev::compat::MessageBuffer* load = drev::compat::MessageBuffer::CreateWriter();
  // The order and width of these writes are the message's layout, with no field names to catch a
  // mistake: three bytes, three strings, a float, a 32-bit number and a nested message. The empty
  // fields still have to be written to keep the later ones in place.
  load->WriteU8(1);
  load->WriteU8(1);
  load->WriteU8(1);
  HSTRING name = drev::compat::CreateHString(world.c_str());
  load->WriteHString(name);
  drev::compat::StringFree(name);
  load->WriteHString(nullptr);
  load->WriteHString(nullptr);
  load->WriteFloat(0);
  load->WriteU32(0);
  drev::compat::MessageBuffer* clientData = drev::compat::MessageBuffer::CreateWriter();
  load->WriteMessage(clientData);
  clientData->Release();
  uint64_t length = 0;
  const uint8_t* bytes = load->GetWrittenBytes(&length);
  // The bytes were obtained from the writer, so the push comes before its release. The request is
  // only queued here; a return of true means the game was started, not that the world has loaded.
  drev::compat::ClientMessageQueue::Instance().Push(0, 180, bytes, static_cast<size_t>(length));
  load->Release();
  LogMessage(0, "[boot] campaign boot without a client shell \xE2\x80\x94 local game started, loading '%s'",
             world.c_str());
  return true;
#else
  (void)world;
  return false;
#endif
}

bool EngineServerWorld::BootWorld(const std::string& name) {
  auto server = std::make_unique<EngineServer>();
  // Clears the class lookup a new server starts with. CreateLocalServer keeps it, because there
  // the game's own classes are wanted; this boot brings up the world alone, without a shell.
  server->SetClassLookup(nullptr, nullptr);
  drev::assets::VFS* vfs = vfs_;
  server->SetFileReader([vfs](const std::string& path, std::vector<uint8_t>& out) {
    if (!vfs) return false;
    out = vfs->ReadFile(path);
    return !out.empty();
  });
  server->InstallGlobal();
  KRRESULT result;
  {
    CurrentTableScope scope(server_table_);
#if DREV_HAVE_WORLD
    // Models from an earlier boot leave the table before the new world's objects enter it.
    if (boot_models_) boot_models_->Clear();
#endif
    result = server->LoadWorld(name.c_str(), 0);
#if DREV_HAVE_WORLD
    if (result == KR_OK && server->World()) {
      // The holder is made on the first successful boot and reused by later ones.
      if (!boot_models_) boot_models_ = std::make_unique<drev::compat::WorldBootModels>();
      boot_models_->Place(*server->World());
    }
#endif
  }
  // server_ and shell_ are replaced only after a successful load.
  if (result != KR_OK) return false;
  // The old shell ends before the assignment below destroys the server it was created with.
  shell_.reset();
  server_ = std::move(server);
  entered_ = false;
#if DREV_HAVE_CLIENT
  // The client may still point at the server just destroyed, so it is given the new one at once.
  if (client_) client_->SetLocalServer(server_.get());
#endif
  return true;
}

void EngineServerWorld::BindEngineServices(CVarRegistry* registry, Console* console, const Stopwatch* clock) {
  drev::compat::EngineGlobals& g = drev::compat::GetEngineGlobals();
  g.registry = registry;
  g.console = console;
  g.clock = clock;
  // The file system is this object's VFS, not an argument, so even a call with three nulls sets
  // it.
  g.fileSystem = vfs_;
}

void EngineServerWorld::SetEngineFrameTime(float frame_ms) { drev::compat::GetEngineGlobals().frameTimeMs = frame_ms; }

bool EngineServerWorld::HasServer() { return server_ != nullptr; }

bool EngineServerWorld::UpdateHold() { return server_ && server_->IsUpdateHeld(); }

bool EngineServerWorld::HasBarrierMessage() {
  return drev::compat::ClientMessageQueue::Instance().HasBarrierMessage();
}

void EngineServerWorld::DeliverClientMessages() {
  // Delivers the queued messages outside a tick. The scope closes before the flush, which works on
  // the console variable store and needs no object table.
  if (!server_) return;
  {
    CurrentTableScope scope(server_table_);
    server_->DeliverClientMessages();
  }
  drev::compat::ServerConVarStore::Instance().FlushThreadValues();
}

size_t EngineServerWorld::ReplicationQueueLength() { return drev::compat::GetReplicationQueueLength(); }

void EngineServerWorld::ReplicateFull() {
  if (split_) drev::compat::ReplicateFull(*server_table_);
}

AppStepMarkers EngineServerWorld::ApplyReplication() {
  AppStepMarkers out;
  // Without split the client already reads the server's table, so default markers go back.
  // Otherwise the markers pass on how many step marks were met and the step and time belonging to
  // them.
  if (!split_) return out;
  drev::compat::ObjRepMarkers markers;
  drev::compat::ApplyObjRepMessages(*client_table_, server_.get(), &markers);
  out.count = static_cast<int>(markers.count);
  out.step = markers.step;
  out.time = markers.time;
  return out;
}

void EngineServerWorld::WriteBackLocalPlayer() {
  if (!split_ || !server_) return;
  // Takes the player as the client sees it and queues it; TickServer applies the queue to the
  // server's table at the start of its next run. Nothing is queued while the handle finds no
  // object.
  const ObjectHandle player = GetEngineWorlds().clientPlayerObject;
  if (const KRObject* object = client_table_->Lookup(player)) drev::compat::QueueClientWriteBack(*object, player);
}

namespace {

// The records a pass over the live list reads are scattered: the lines of the transforms
// it reads and writes are asked for kAhead records on.
constexpr size_t kAhead = 8;
// The four fields can lie on different cache lines of a record, hence four requests. A prefetch is
// only a hint and changes no data.
void PrefetchTransforms(const KRObject* o) {
  __builtin_prefetch(&o->position);
  __builtin_prefetch(&o->previousPosition);
  __builtin_prefetch(&o->renderRotation);
  __builtin_prefetch(&o->hasPrevious);
}

}  // namespace

void EngineServerWorld::SnapshotPreviousTransforms() {
  const std::vector<KRObject*>& live = client_table_->LiveList();
  for (size_t i = 0; i < live.size(); ++i) {
    // At index 0 this asks for record 8, at index 1 for record 9. The last eight rounds ask for
    // nothing, since the index would run past the list.
    if (i + kAhead < live.size() && live[i + kAhead]) PrefetchTransforms(live[i + kAhead]);
    KRObject* o = live[i];
    o->previousPosition = o->position;
    o->previousRotation = o->rotation;
  }
}

// One copy per thread: LastStepTimes gives the figures of the last tick run on the calling thread,
// and a thread that never ticked reads the initial values.
thread_local AppStepTimes EngineServerWorld::last_step_;

void EngineServerWorld::TickServer(float frame_ms, uint64_t step_sequence, double step_time) {
  // Holds for this thread during the tick only; the last line of the function sets it to -1 again.
  drev::compat::SetThreadFrameTime(frame_ms);
  // Applied before anything else touches the objects, so the whole step works with the player's
  // latest state from the client. This happens without a server too, as do the replication and the
  // flush at the end.
  if (split_) drev::compat::ApplyClientWriteBacks(*server_table_);
  last_step_ = AppStepTimes{};
  if (server_) {
    CurrentTableScope scope(server_table_);
    server_->RefreshAnimationTimes();
    // Messages from the barrier onwards stay queued; HasBarrierMessage lets the application see
    // that one is waiting.
    server_->DeliverClientMessagesBeforeBarrier();
    // The client's shell update is timed apart from the server's own tick: shell_ms covers the
    // first, update_ms the second. Without a client shell_ms is close to 0.
    const auto shell_started = std::chrono::steady_clock::now();
#if DREV_HAVE_CLIENT
    if (client_) client_->UpdateServerShell();
#endif
    const auto started = std::chrono::steady_clock::now();
    last_step_.shell_ms = std::chrono::duration<double, std::milli>(started - shell_started).count();
    server_->Tick();
    last_step_.update_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    // Objects removed during the tick leave the table here, before the active count is taken and
    // the changes are replicated.
    server_table_->FlushRemovals();
    // Relaxed order is enough, because ObjectStats reads this as a lone number and draws no
    // conclusion about other data from it.
    active_objects_.store(static_cast<int>(server_->Active().size()), std::memory_order_relaxed);
#if DREV_HAVE_WORLD
#if DREV_HAVE_RENDER_FRAME
    // The VR body's leg animation rate (1 outside VR and while the legs stand).
    const float leg_rate = RenderBridge::GetVrLegAnimRate();
#else
    const float leg_rate = 1.0f;
#endif
    // Animations advance by a fixed 16.666666 ms per call, one step at 60 Hz, whatever frame_ms
    // says. The leg rate is passed together with the player's handle.
    drev::compat::GetModelManager()->AdvanceAll(16.666666f, GetEngineWorlds().clientPlayerObject, leg_rate);
    if (boot_models_) boot_models_->Step();
#endif
  }
#if DREV_HAVE_WORLD
  std::pair<uint64_t, uint64_t> queries;
  // Taken outside the server block, so the figures are filled in even when no server ran: first is
  // the number of queries, second the number of rays.
  drev::compat::TakeBspQueryStats(queries);
  last_step_.collision_queries = queries.first;
  last_step_.collision_rays = queries.second;
#endif
  // Comes after the tick, the removals and the model updates, so the changes describe a finished
  // step. The sequence number and time go with them to label that step.
  if (split_) drev::compat::ReplicateDelta(*server_table_, step_sequence, step_time);
  drev::compat::ServerConVarStore::Instance().FlushThreadValues();
  drev::compat::SetThreadFrameTime(-1.0f);
}

void EngineServerWorld::ApplyInterpolation(double factor, bool cinematic_live) {
#if DREV_HAVE_RENDER_FRAME
  // Render transforms between the previous and the current server step; the local
  // player, client-created objects and objects that jumped take the current transform.
  const ObjectHandle player = GetEngineWorlds().clientPlayerObject;
  // The factor is narrowed once here, and the one context serves the whole pass.
  SmoothContext context;
  context.factor = static_cast<float>(factor);
  context.cinematicLive = cinematic_live;
  const std::vector<KRObject*>& live = client_table_->LiveList();
  for (size_t i = 0; i < live.size(); ++i) {
    if (i + kAhead < live.size() && live[i + kAhead]) PrefetchTransforms(live[i + kAhead]);
    KRObject* o = live[i];
    if (!o) continue;
    SmoothObject s;
    // Bit 0x8000 of the slot index marks an object the client created, which has no server steps
    // to blend between. The handle test guards against 0, so that without a player no object is
    // taken for one.
    s.takesCurrent = (o->slotIndex & 0x8000) != 0 || (player != 0 && client_table_->HandleOf(o) == player);
    s.tickStartPosition = o->previousPosition;
    s.tickStartRotation = o->previousRotation;
    s.position = o->position;
    s.rotation = o->rotation;
    s.lastStep = o->motionStep;
    s.lastStepValid = o->hasPrevious != 0;
    s.name = &o->name;
    // Writes only the render transform. Position and rotation stay as the step left them, so
    // drawing several frames per step does not build up error.
    SmoothObjectTransform(s, context, &o->renderPosition, &o->renderRotation);
  }
#else
  (void)factor;
  (void)cinematic_live;
#endif
}

bool EngineServerWorld::EnterWorld() {
#if DREV_HAVE_CLIENT
  // The engine client tells the game's shells; a world-only boot has none to tell.
  if (client_) return client_->EnterWorld();
#endif
  if (!server_ || !server_->World()) return false;
  // The server hears of the entry once. Further calls still return true but send nothing until
  // LeaveWorld, a new server or a new boot clears the flag.
  if (!entered_) {
    entered_ = true;
    CurrentTableScope scope(server_table_);
    server_->OnClientEnteredWorld();
  }
  return true;
}

void EngineServerWorld::LeaveWorld() {
  // Clears both records of the entry, this object's and the client's, because EnterWorld relies on
  // one or the other depending on whether a client is attached.
  entered_ = false;
#if DREV_HAVE_CLIENT
  if (client_) client_->ClearEnteredWorld();
#endif
}

bool EngineServerWorld::LoadedWorld(AppWorldInfo* out) {
  // On false, *out is untouched. On true, its world pointers are borrowed from the running server
  // and the engine globals and must not be used after that world is torn down or replaced; a
  // changed load_count shows that another load took place.
  if (!server_ || !server_->World()) return false;
  const drev::assets::WorldFile& world = *server_->World();
  out->world = &world;
  out->load_count = server_->WorldLoadCount();
  out->name = server_->GetCurrentWorldName();
  out->world_file = &world;
  out->collision_tree = drev::compat::GetEngineGlobals().collisionTree;
  out->visibility_tree = drev::compat::GetEngineGlobals().visibilityTree;
  out->has_start_point = false;
  for (const drev::assets::WorldFileObject& object : world.objects) {
    // The first start point in file order is the one used; the break below ends the search there.
    if (object.class_name != "GameStartPoint") continue;
    out->has_start_point = true;
    drev::assets::WorldVector v;
    // A start point without a readable Pos or Rotation leaves that field as the caller passed it,
    // while has_start_point is true all the same.
    if (const auto* pos = object.FindProperty("Pos"); pos && pos->GetVector(&v)) out->start_position = {v.x, v.y, v.z};
    drev::assets::WorldQuaternion q;
    if (const auto* rot = object.FindProperty("Rotation"); rot && rot->GetRotation(&q))
      out->start_rotation = {q.x, q.y, q.z, q.w};
    break;
  }
  return true;
}

bool EngineServerWorld::PlayerPose(AppVec3* position, AppQuat* rotation, float* height) {
  // Takes the transform of the latest step, not the blended one that CameraObjectPose returns. All
  // three outputs stay unwritten when there is no player object.
  const KRObject* o = client_table_->Lookup(GetEngineWorlds().clientPlayerObject);
  if (!o) return false;
  *position = {o->position.x, o->position.y, o->position.z};
  *rotation = {o->rotation.x, o->rotation.y, o->rotation.z, o->rotation.w};
  *height = o->dims.y;
  return true;
}

bool EngineServerWorld::CameraObjectPose(AppVec3* position, AppQuat* rotation) {
  if (!server_) return false;
  ObjectHandle handle = 0;
  // With split tables the camera is found on the client's side, without asking the server. With
  // one table the server looks it up, and the handle is valid in client_table_ because both are
  // the same table.
  if (split_) {
    handle = drev::compat::FirstLiveClientListObject(*client_table_);
  } else {
    CurrentTableScope scope(server_table_);
    handle = server_->FindCameraObject();
  }
  const KRObject* o = client_table_->Lookup(handle);
  if (!o) return false;
  *position = {o->renderPosition.x, o->renderPosition.y, o->renderPosition.z};
  *rotation = {o->renderRotation.x, o->renderRotation.y, o->renderRotation.z, o->renderRotation.w};
  return true;
}

void EngineServerWorld::FlushClientRemovals() { client_table_->FlushRemovals(); }

bool EngineServerWorld::QuitRequested() { return drev::compat::GetEngineGlobals().quitRequest != 0; }

AppStepTimes EngineServerWorld::LastStepTimes() { return last_step_; }

AppObjectStats EngineServerWorld::ObjectStats() {
  AppObjectStats stats;
  // -1 means no server, 0 a server without active objects. The count is the one stored by the last
  // tick, not a fresh look at the server's list.
  stats.server_objects = server_ ? std::max(active_objects_.load(std::memory_order_relaxed), 0) : -1;
  stats.client_objects = client_table_->LiveList().size();
  stats.pending_write_backs = drev::compat::GetPendingWriteBackCount();
  return stats;
}

bool EngineServerWorld::ServerKnowsClass(const std::string& name) {
  return server_ && server_->GetClass(name.c_str()) != nullptr;
}

void EngineServerWorld::CheckWorldModelDrift() {
  // There is nothing to compare unless two tables and a server exist.
  if (!split_ || !server_) return;
  server_table_->ForEachObject([this](KRObject* o) {
    if (o->type != OT_WORLDMODEL || o->name.empty()) return;
    const std::string name = EscapeLogText(o->name);
    // Both tables use the same handle for an object, so the server's handle finds the client's
    // counterpart.
    const KRObject* peer = client_table_->Lookup(server_table_->HandleOf(o));
    if (!peer) {
      LogMessage(0, "[wmdrift] '%s' NO CLIENT PEER", name.c_str());
      return;
    }
    const float dx = o->position.x - peer->position.x, dy = o->position.y - peer->position.y,
                dz = o->position.z - peer->position.z;
    const float d2 = dx * dx + dy * dy + dz * dz;
    const KRRotation& a = o->rotation;
    const KRRotation& b = peer->rotation;
    // Four-component dot product of the two rotations. Its square is tested because q and -q are
    // the same turn; for unit rotations a square below 0.998 means they differ by more than about
    // 5 degrees. The position limit is a squared distance too, so 1 stands for one world unit.
    const float q = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    if (d2 > 1.0f || q * q < 0.998f) {
      LogMessage(0, "[wmdrift] '%s' dpos=%.1f qdot=%.4f srv=(%.0f,%.0f,%.0f) peer=(%.0f,%.0f,%.0f)", name.c_str(),
                 std::sqrt(d2), q, o->position.x, o->position.y, o->position.z, peer->position.x, peer->position.y,
                 peer->position.z);
    }
  });
}

}  // namespace drev::engine

namespace drev::engine {

void DumpObjectTable(const char* directory, const drev::compat::ObjectTable* table, const char* file_name) {
  // A missing table, folder or name makes the call do nothing, and so does a file that cannot be
  // opened.
  if (!table || !directory || !file_name) return;
  char path[256];
  std::snprintf(path, sizeof path, "%s/%s", directory, file_name);
  // Mode "w" replaces an earlier dump of the same name. Each object becomes one line, with its
  // flag words in hexadecimal so that single bits can be compared.
  FILE* f = std::fopen(path, "w");
  if (!f) return;
  table->ForEachObject([f](KRObject* o) {
    std::fprintf(f,
                 "id=%u type=%u flags=%08x f2=%08x user=%08x pos=(%.1f,%.1f,%.1f) scale=(%.2f,%.2f,%.2f) a=%.2f "
                 "anim=%u name='%s' model='%s'\n",
                 static_cast<unsigned>(o->slotIndex), static_cast<unsigned>(o->type), o->flags, o->flags2,
                 o->userFlags, o->position.x, o->position.y, o->position.z, o->scale.x, o->scale.y, o->scale.z,
                 o->color[3], o->mainAnim.animation, o->name.c_str(), o->fileName.c_str());
  });
  std::fclose(f);
  LogMessage(0, "Dumped object table \xE2\x86\x92 %s", path);
}

}  // namespace drev::engine
