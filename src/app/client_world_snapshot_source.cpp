/*
 * Turns the live client object table into the flat records from which the snapshot producer fills
 * a render snapshot, and writes model bindings and attachment places back into the objects. Gather
 * copies each live object through Describe, and BindClientModel refreshes one record once its
 * model is known. Keys passed by animation clocks are queued during the production and handed to
 * the shell host afterwards by DeliverModelKeys. The remaining methods answer questions about fog,
 * tint, sun and sky from the engine's services, and report failure or a neutral value when the
 * service concerned is absent.
 */
#include "app/client_world_snapshot_source.h"

#include <string.h>
#include <strings.h>

#include <utility>

#include "app/base/env_config.h"
#include "app/base/log.h"
#include "app/model_service_hooks.h"
#include "engine/server/engine_globals.h"
#include "engine/server/engine_hooks.h"
#include "engine/server/engine_server.h"
#include "engine/server/client_shell_host.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/obj_rep.h"
#include "engine/server/object_table.h"
#include "engine/server/server_console.h"
#include "engine/server/server_tick.h"
#include "engine/world/collision_env.h"
#include "engine/world/hull_queries.h"
#include "engine/world/model_reader.h"
#include "engine/world/model_service.h"
#include "render/core/world_fog.h"
#include "render/frame/render_bridge.h"
#include "render/frame/render_pools.h"

#if DREV_HAVE_CLIENT
#include "engine/client/engine_client.h"
#endif

namespace drev::engine {
namespace {

using drev::compat::GetEngineWorlds;
using drev::compat::KRObject;
using drev::compat::ObjectTable;

ObjectTable* ClientTable() { return GetEngineWorlds().clientTable; }

constexpr uint8_t kBoundAnswered = kModelBoundAnswered, kBoundForClient = kModelBoundForClient;

// The model becomes the object's: the main animation's index kept within the model's, a
// pending animation taken by name.
void BindModel(KRObject* o, const drev::compat::ModelAsset* asset, uint8_t bound) {
  o->model = asset;
  o->modelBound = bound;
  drev::compat::AnimState& a = o->mainAnim;
  // The object may hold an index from another model: index 5 in a model of 3 animations becomes 0.
  // The restart counter goes up with each such change, so that the switch can be told from an
  // animation that just plays on.
  if (a.animation >= asset->animations.size()) {
    a.animation = 0;
    ++a.restartCounter;
  }
  if (!o->pendingAnimationName.empty()) {
    // The first animation whose name matches, ignoring case, wins. A name the model lacks leaves
    // the current animation alone, and the pending name is cleared either way, so it is tried
    // against one model only.
    for (size_t i = 0; i < asset->animations.size(); ++i) {
      if (strcasecmp(asset->animations[i].name.c_str(), o->pendingAnimationName.c_str()) != 0) continue;
      a.animation = static_cast<uint32_t>(i);
      ++a.restartCounter;
      break;
    }
    o->pendingAnimationName.clear();
  }
}

}  // namespace

bool ClientWorldSnapshotSource::HasWorld() { return ClientTable() != nullptr; }

void ClientWorldSnapshotSource::BeginFrame(uint64_t frame_counter) {
  // Cached collision data of the last frame is rebuilt; the model service stamps the
  // frame's client poses and publishes the last server step's tracker samples.
  if (auto bump = drev::compat::GetObjRepServices().bumpCollisionGeneration) bump();
  BeginModelFrame(frame_counter);
}

ObjectHandle ClientWorldSnapshotSource::PlayerHandle() { return GetEngineWorlds().clientPlayerObject; }

void ClientWorldSnapshotSource::ApplyModelLoadResult(const ModelLoadResult& result) {
  ObjectTable* table = ClientTable();
  // The answer carries a handle, not a pointer, and is resolved only now, because the object may
  // have gone since the request was made.
  KRObject* o = table ? table->Lookup(result.handle) : nullptr;
  const drev::compat::ModelAsset* asset = result.asset;
  if (!o || !asset) return;
  // An answer to a request made before the object's last file change (even one back to the
  // same name): the render side drops that renderer with the change's reset, and the
  // current file is being asked for.
  if (result.fileKey != ModelFileKey(o->fileName, o->fileChanges)) return;
  // This also replaces a binding made earlier by BindClientModel; from then on Describe no longer
  // marks the object as awaiting its renderer.
  BindModel(o, asset, kBoundAnswered);
  LogMessage(0, "RO-load: '%s' pieces=%zu nodes=%zu anims=%zu sockets=%zu anim=%u", o->fileName.c_str(),
             asset->pieces.size(), asset->nodes.size(), asset->animations.size(), asset->sockets.size(),
             o->mainAnim.animation);
}

bool ClientWorldSnapshotSource::BindClientModel(ProduceObject& p) {
  auto* o = static_cast<KRObject*>(p.native);
  // An object that is already bound is left alone, so a binding answered by the render side is
  // never turned back into one that still waits for it.
  if (!o || o->modelBound || o->fileName.empty()) return false;
  // Only a model the model service has already read (the server's objects mostly have): a
  // file is never read on the main thread here; otherwise the render side's answer binds it.
  const drev::compat::ModelAsset* asset = drev::compat::FindLoadedObjectModel(o);
  if (!asset) return false;
  BindModel(o, asset, kBoundForClient);
  // The record was gathered before the model was known, so its extents, animation and loaded flags
  // are stale; describing the object again brings them up to date within the same production.
  Describe(*o, p.handle, p);
  return true;
}

// Works in two passes for each parent: first the hide flags of its children, then, if something of
// it can show and it is in view, their places from the parent's sockets. A child that is not
// placed keeps its last position and rotation.
void ClientWorldSnapshotSource::PlaceAttachments(const ProduceQueries& queries) {
  ObjectTable* table = ClientTable();
  if (!table) return;
  const ObjectHandle player = GetEngineWorlds().clientPlayerObject;
  const bool vr = RenderBridge::IsVrModeActive();
  const bool view_weapon = RenderBridge::GetWeaponModelObject() != 0;
  const auto socket_transform = drev::compat::GetEngineHooks().socketTransform;
  // Where attachments of the "victim..." objects land, with the parent's render clock.
  static const bool trace = EnvPresent("VORLEN_ATT_TRACE");
  for (KRObject* parent : table->LiveList()) {
    if (!parent || parent->attachments.empty()) continue;
    const ObjectHandle handle = table->HandleOf(parent);
    const bool vr_player = handle == player && player != 0 && vr;
    const bool right_hand_rule = vr_player && view_weapon;
    const bool visible = (parent->flags & kEntryVisible) != 0;
    // The player's own object counts as shown in VR even when its visible flag is off, so the main
    // hide flag of its attachments stays 0.
    const uint8_t hide_main = !(visible || vr_player);
    // Two different flags decide here: a visible parent hides the secondary part only if told to,
    // a hidden one unless told to keep it. A hidden parent with neither flag, other than the VR
    // player, therefore gets 1 for both and is skipped below.
    const uint8_t hide_secondary =
        visible ? (parent->flags2 & kEntryFlags2NoSecondary) != 0 : !(parent->flags & kEntrySecondaryWhenHidden);
    for (const drev::compat::ObjectAttachment& a : parent->attachments) {
      if (!a.child) continue;
      AnimRecord& record = RenderPools::GetAnimState(table->HandleOf(a.child));
      // While a weapon model object is set in VR, whatever hangs on the player's right-hand socket
      // is hidden in both parts, whatever the parent's own flags say.
      const bool forced = right_hand_rule && strcasecmp(a.socket.c_str(), "RightHand") == 0;
      record.hideMain = forced ? 1 : hide_main;
      record.hideSecondary = forced ? 1 : hide_secondary;
    }
    // The hide flags above are already written at this point, so leaving early skips the socket
    // work but not the hiding.
    if ((hide_main && hide_secondary) || !socket_transform) continue;
    // The parent's whole model, not its collision box, decides whether it is in view.
    KRVector extents;
    drev::compat::ComputeModelExtents(parent->model, &parent->dims, &parent->scale, extents);
    if (!queries.InView(parent->position, extents)) continue;
    for (const drev::compat::ObjectAttachment& a : parent->attachments) {
      if (!a.child || a.socket.empty()) continue;
      KRTransform socket;
      if (!socket_transform(parent, a.socket.c_str(), socket)) continue;
      // The offset is given in the socket's frame, so it is turned by the socket's rotation before
      // it is added. With an unrotated socket at (10,0,0), an offset of (0,2,0) puts the child at
      // (10,2,0).
      a.child->position = socket.pos + QuatRotate(socket.rot, a.offset);
      // The socket's rotation must stay on the left: the attachment's own rotation is relative to
      // the socket, and swapping the factors would apply it in the parent's outer frame.
      a.child->rotation = QuatMultiply(socket.rot, a.offsetRotation);
      drev::compat::NotePlaceWrite();  // the spatial index vouches for boxes only while every write is noted
      queries.AttachmentPlaced(handle, parent->position, parent->rotation, table->HandleOf(a.child),
                               a.child->position, a.child->rotation);
      if (trace && strncmp(parent->name.c_str(), "victim", 6) == 0) {
        const RenderAnimState& anim = RenderPools::GetAnimState(handle).animState;
        const KRVector& pp = parent->position;
        const KRVector& cp = a.child->position;
        LogMessage(0, "[att-pos] parent=%s sock=%s anim=%u t=%.0fms playing=%d ppos=(%.1f,%.1f,%.1f) cpos=(%.1f,%.1f,%.1f)",
                   parent->name.c_str(), a.socket.c_str(), anim.animation, anim.timeMs, anim.playing ? 1 : 0, pp.x,
                   pp.y, pp.z, cp.x, cp.y, cp.z);
      }
    }
  }
}

void ClientWorldSnapshotSource::PlaceObject(ObjectHandle handle, const KRVector& position, const KRRotation& rotation,
                                            const KRVector& scale) {
  ObjectTable* table = ClientTable();
  KRObject* o = table ? table->Lookup(handle) : nullptr;
  if (!o) return;
  // The render place is set along with the object's own, so that a record described afterwards
  // carries the same place in both pairs of fields.
  o->position = o->renderPosition = position;
  o->rotation = o->renderRotation = rotation;
  o->scale = scale;
  drev::compat::NotePlaceWrite();  // the spatial index vouches for boxes only while every write is noted
}

void ClientWorldSnapshotSource::SnapshotFilled(const RenderSnapshot& snapshot) {
  static const std::vector<ProduceObject> kNone;
  // Before the first Gather there is no list to hand over, so the hook gets an empty one.
  if (filled_hook_) filled_hook_(snapshot, gathered_ ? *gathered_ : kNone);
}

void ClientWorldSnapshotSource::Gather(std::vector<ProduceObject>& out) {
  out.clear();
  // Only the address of the caller's list is kept, for SnapshotFilled; the list must outlive that
  // call. It is set before the table check, so without a client world the hook sees this emptied
  // list and not an older one.
  gathered_ = &out;
  ObjectTable* table = ClientTable();
  if (!table) return;
  for (KRObject* o : table->LiveList()) {
    if (!o) continue;
    Describe(*o, table->HandleOf(o), out.emplace_back());
  }
}

ObjectHandle ClientWorldSnapshotSource::HandleOf(const KRObject& object) {
  ObjectTable* table = ClientTable();
  return table ? table->HandleOf(&object) : 0;
}

// Copies the plain values but only points at the object itself, its name, file name and skins. A
// record is therefore usable only while its object lives, and must not be kept across a change
// that may remove objects.
void ClientWorldSnapshotSource::Describe(KRObject& object, ObjectHandle handle, ProduceObject& p) {
  KRObject* o = &object;
  // Callers may pass a record that was filled before; the reset keeps old values, such as a file
  // key, out of fields that are set only under a condition.
  p = ProduceObject{};
  p.native = o;
  p.handle = handle;
  p.type = o->type;
  p.slot = o->slotIndex;
  p.flags = o->flags;
  p.flags2 = o->flags2;
  p.userFlags = o->userFlags;
  p.renderStyle = o->blendMode;
  p.position = o->position;
  p.rotation = o->rotation;
  p.renderPosition = o->renderPosition;
  p.renderRotation = o->renderRotation;
  p.scale = o->scale;
  for (int i = 0; i < 4; ++i) p.colour[i] = o->color[i];
  p.dims = o->dims;
  drev::compat::ComputeModelExtents(o->model, &o->dims, &o->scale, p.extents);
  p.model = o->model;
  p.modelLoaded = o->modelBound != 0 && o->model != nullptr;
  // True only for a binding made from the model service, where the model can animate already but
  // the render side has not yet answered.
  p.awaitingRenderer = p.modelLoaded && o->modelBound == kBoundForClient;
  p.mainAnim = o->mainAnim;
  p.hasNodeControl = o->nodeControl != nullptr;
  p.lightRadius = o->lightRadius;
  for (int i = 0; i < 3; ++i) p.lightColour[i] = o->lightColor[i];
  p.name = &o->name;
  p.fileName = &o->fileName;
  if (o->type == kSnapModel && !o->fileName.empty()) p.fileKey = ModelFileKey(o->fileName, o->fileChanges);
  p.skins = &o->skins;
}

ClientWorldSnapshotSource::ClientWorldSnapshotSource() {
  // Room for a busy frame's keys (a few characters' footsteps and sounds) and their words.
  constexpr size_t kKeys = 32, kKeyText = 64, kKeyWords = kKeyText / 2 + 1;
  // Both lists are prepared because DeliverModelKeys swaps them, so each takes its turn at
  // collecting keys.
  for (ReuseList<ModelKey>* list : {&model_keys_, &delivering_}) {
    list->reserve(kKeys);
    for (size_t i = 0; i < kKeys; ++i) list->data()[i].text.reserve(kKeyText);
  }
  key_text_.reserve(kKeyText);
  key_words_buffer_.reserve(kKeyText + 1);
  key_words_.reserve(kKeyWords + 1);
}

void ClientWorldSnapshotSource::AdvanceAnimClock(ObjectHandle handle, RenderAnimState& state,
                                                 const drev::compat::ModelAsset& model, float milliseconds) {
  // The clock advances with or without a host; a null text pointer only says that no key string is
  // wanted. Past this line a key was passed and its string is in key_text_.
  if (!AdvanceRenderAnimClock(state, model, milliseconds, shell_host_ ? &key_text_ : nullptr)) return;
  if (!shell_host_) return;
  ModelKey& key = model_keys_.Add();
  key.object = handle;
  // The string is copied because key_text_ is shared by all objects and the next key overwrites
  // it.
  key.text.assign(key_text_);
}

void ClientWorldSnapshotSource::DeliverModelKeys() {
  if (model_keys_.empty()) return;
  // A key's handler may advance nothing here, but it may make or remove objects; the list is
  // taken first so that keys kept meanwhile wait for the next delivery.
  std::swap(delivering_, model_keys_);
  ObjectTable* table = ClientTable();
  // Without a host or a client table the keys taken are dropped by the clear below, not kept for a
  // later call.
  if (shell_host_ && table) {
    drev::compat::CurrentTableScope scope(table);
    for (const ModelKey& k : delivering_) {
      const size_t count = drev::compat::SplitWords(k.text.c_str(), key_words_buffer_, key_words_);
      if (count == 0) continue;
      // The arguments point into buffers that the next key's split reuses, so they hold only for
      // the duration of this OnModelKey call.
      ArgList args{key_words_.data(), static_cast<int32_t>(count)};
      shell_host_->OnModelKey(k.object, &args);
    }
  }
  delivering_.clear();
}

void ClientWorldSnapshotSource::ExtractEntry(const ProduceObject& object, RenderSnapshotEntry& entry,
                                             RenderSnapshot& snapshot, bool apply_node_control, const Frustum* frusta,
                                             int frustum_count) {
  if (extractor_) {
    extractor_(*static_cast<const KRObject*>(object.native), entry, snapshot, apply_node_control, frusta,
               frustum_count);
    return;
  }
  // Sprites return silently, so the note below comes from the first entry of another type.
  if (object.type == kSnapSprite) return;
  unavailable_.Say("entry extraction",
                   "[frame] snapshot entry extraction unavailable: trackers, node poses, particles, lines, polygrids "
                   "and canvases are not copied (the engine client is not in this build)");
}

void ClientWorldSnapshotSource::SetWorldFog(const drev::render::WorldFogSettings& fog) {
  // Starting from a fresh block keeps nothing of the previous world's fog, also in fields that are
  // not copied here.
  world_fog_ = SnapshotFog{};
  world_fog_.enable = fog.enable;
  world_fog_.r = fog.colour[0];
  world_fog_.g = fog.colour[1];
  world_fog_.b = fog.colour[2];
  world_fog_.nearZ = fog.near_z;
  world_fog_.farZ = fog.far_z;
  world_fog_.skyEnable = fog.sky_enable;
  world_fog_.skyNear = fog.sky_near;
  world_fog_.skyFar = fog.sky_far;
}

bool ClientWorldSnapshotSource::ShellFacts(ShellFrameFacts* out) {
  if (!shell_host_ || !out) return false;
  *out = ShellFrameFacts{};
  // The camera-override point carries the additive screen tint.
  KRVector tint;
  // The call also yields a rotation, which has no meaning for a tint and is ignored.
  KRRotation unused;
  out->tintActive = shell_host_->GetCameraOverridePoint(&tint, &unused) != 0;
  out->tint[0] = tint.x;
  out->tint[1] = tint.y;
  out->tint[2] = tint.z;
  out->interfaceVisible = shell_host_->IsInterfaceVisible() != 0;
  out->playing = shell_host_->GetGameState() == 1;
  // Both colours start as plain white, so a component the host leaves unwritten reads as 1.
  KRVector hot{1, 1, 1}, cold{1, 1, 1};
  out->infraredActive = shell_host_->GetInfraredColors(&hot, &cold) != 0;
  if (out->infraredActive) {
    out->infraredA[0] = hot.x, out->infraredA[1] = hot.y, out->infraredA[2] = hot.z;
    out->infraredB[0] = cold.x, out->infraredB[1] = cold.y, out->infraredB[2] = cold.z;
  }
  return true;
}

bool ClientWorldSnapshotSource::TexturePan(SnapshotTexturePan* out) {
#if DREV_HAVE_CLIENT
  if (!engine_client_ || !out) return false;
  const drev::compat::GlobalPan& pan = engine_client_->GetGlobalPan(0);
  // An empty texture name means that no pan is set; the call still succeeds, with the pan marked
  // inactive.
  out->active = !pan.texture.empty();
  out->texture = pan.texture;
  // The snapshot keeps the pan's values as third, fourth, first, second.
  out->values[0] = pan.values[2];
  out->values[1] = pan.values[3];
  out->values[2] = pan.values[0];
  out->values[3] = pan.values[1];
  return true;
#else
  (void)out;
  return false;
#endif
}

bool ClientWorldSnapshotSource::WorldFog(SnapshotFog* out) {
  if (world_renderer_) {
    // A null out only asks whether fog is available.
    if (out) *out = world_fog_;
    return true;
  }
  unavailable_.Say("world renderer",
                   "[frame] world renderer unavailable: snapshots carry no fog, texture pan or world-model states");
  return false;
}

bool ClientWorldSnapshotSource::SunProbeAvailable() {
  return drev::compat::GetEngineGlobals().collisionTree != nullptr;
}

bool ClientWorldSnapshotSource::SunReaches(const KRVector& point, const float sun_direction[3], float length) {
  const auto* hull = static_cast<const drev::compat::CollisionBsp*>(drev::compat::GetEngineGlobals().collisionTree);
  if (!hull) return false;
  // From the point's open side, march against the sunlight out of the world hull (sky or
  // outside counts as open), then no world model may stand between the point and the sun.
  drev::compat::WorldProbe probe;
  probe.first = hull;
  probe.direction = {sun_direction[0], sun_direction[1], sun_direction[2]};
  // The box reaches length to each side of the point, so it holds the whole march whatever its
  // direction: x = 10 with length 100 spans -90 to 110.
  probe.boundsMin = {point.x - length, point.y - length, point.z - length};
  probe.boundsMax = {point.x + length, point.y + length, point.z + length};
  drev::compat::BspPlane up;
  up.normal = {0, 1, 0};
  if (probe.Probe(point, up) == 0) return false;
  drev::compat::TraceResult hit;
  ObjectHandle blocker = 0;
  // The direction is the way the light travels, so subtracting it leads towards the sun: light
  // going (0,-1,0) with length 1000 tests from y = 5 up to y = 1005.
  return !drev::compat::IntersectWorldModels(point, point - probe.direction * length, hit, &blocker);
}

bool ClientWorldSnapshotSource::HasServer() { return drev::compat::EngineServer::Installed() != nullptr; }

void ClientWorldSnapshotSource::ForEachServerVar(ServerVarVisitor& visitor) {
  drev::compat::ServerConVarStore::Instance().ForEach(
      [&visitor](const std::string& name, const std::string& value) { visitor.Visit(name.c_str(), value.c_str()); });
}

double ClientWorldSnapshotSource::GameTime() {
  drev::compat::EngineServer* server = drev::compat::EngineServer::Installed();
  return server ? server->GetTime() : 0.0;
}

bool ClientWorldSnapshotSource::SkyDefinition(SkyDef* out) {
  drev::compat::EngineServer* server = drev::compat::EngineServer::Installed();
  return server && server->GetSkyDef(out) == KR_OK;
}

size_t ClientWorldSnapshotSource::SkyObjectNames(RenderSnapshot& snapshot) {
  drev::compat::EngineServer* server = drev::compat::EngineServer::Installed();
  if (!server) return 0;
  server->GetSkyObjects(sky_);
  // Replicated objects keep their server handles in the client table, which this thread
  // resolves in.
  ObjectTable* table = ClientTable();
  for (const auto& [handle, index] : sky_) {
    const KRObject* o = table ? table->Lookup(handle) : nullptr;
    if (!o || o->name.empty()) continue;
    snapshot.skyObjectNames.Add().name = o->name;
  }
  // Counts all sky objects, also those skipped above for want of a client object or a name: three
  // objects with one unnamed add two names and return 3.
  return sky_.size();
}

}  // namespace drev::engine
