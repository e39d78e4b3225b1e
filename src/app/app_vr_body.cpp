/*
 * Joins the VR body to the running program: it reads and moves objects of the client table, steps
 * the body during snapshot production and draws its overlays. A frame starts with BeginFrame,
 * whose stored facts the later steps read. UpdateBody then settles which object is the body and
 * publishes its handle, and the slot methods write the result into the render snapshot. On the
 * drawing side, LatchForEyes and LatchPass renew the hand poses from that snapshot, and
 * PrepareOverlays decides what the two overlay draw calls show. The nested World class turns
 * handles into objects afresh at each call, so a vanished object makes a step do nothing.
 */
#include "app/app_vr_body.h"

#include <cmath>
#include <cstring>

#include "app/app.h"
#include "app/base/cvar.h"
#include "app/base/log.h"
#include "app/client_world_snapshot_source.h"
#if DREV_HAVE_CLIENT_RENDER
#include "engine/client/snapshot_extract.h"
#endif
#if DREV_HAVE_CLIENT
#include "engine/client/pcx_decoder.h"
#include "engine/client/surface.h"
#endif
#include "engine/assets/dtx_texture.h"
#include "engine/assets/vfs.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/interface/engine_services.h"
#include "engine/server/interface/kr_math.h"
#include "engine/server/object_table.h"
#include "engine/world/model_service.h"
#include "render/frame/render_bridge.h"
#include "render/core/mat4.h"
#include "render/core/sprite_file.h"
#include "render/frame/render_pools.h"
#include "render/frame/vr_reticle.h"
#include "vr/asset_body_model.h"
#include "vr/body_geometry.h"
#include "vr/body_pose.h"
#include "vr/calibration.h"
#include "vr/vr_eye_passes.h"
#include "vr/vr_session.h"
#include "vr/vr_input.h"

namespace drev::engine {

using drev::compat::GetEngineWorlds;
using drev::compat::GetModelManager;
using drev::compat::KRObject;
using drev::compat::ModelAsset;

namespace {


// A model whose nodes make a VR body.
bool IsBodyModel(const ModelAsset* model) {
  // An object whose model is not there yet is simply no body, so callers may pass null.
  if (!model) return false;
  vr::AssetBodyModel view(model);
  // A negative index means the node is missing. All four nodes must exist; a model with a head and
  // torso but only one of the hands is refused.
  return vr::FindModelNode(view, "Head_node") >= 0 && vr::FindModelNode(view, "right_arml_hand_node") >= 0 &&
         vr::FindModelNode(view, "Left_arml_hand_node") >= 0 && vr::FindModelNode(view, "Torso_node") >= 0;
}

// The application whose file system the HUD icons are read from (the reticle's icons, the
// wheel's weapons); its file system is mounted after the VR body is made.
std::atomic<const App*> g_icon_app{nullptr};

// The loader hook carries no context argument, so the application comes from the global. With none
// registered, the null file system makes LoadHudIconFrom answer false.
bool LoadHudIcon(const char* file, std::vector<uint8_t>* rgba, int32_t* width, int32_t* height) {
  const App* app = g_icon_app.load();
  return LoadHudIconFrom(app ? app->FileSystem() : nullptr, file, rgba, width, height);
}

}  // namespace

// The extension picks the path: a sprite leads to the texture named by its first frame, anything
// else is decoded as PCX. The outputs are written only once decoding has succeeded, so a false
// result leaves the caller's buffer and sizes as they were.
bool LoadHudIconFrom(const drev::assets::VFS* vfs, const char* file, std::vector<uint8_t>* rgba, int32_t* width,
                     int32_t* height) {
  if (!vfs || !file) return false;
  const std::string name = file;
  const std::vector<uint8_t> bytes = vfs->ReadFile(name);
  if (bytes.empty()) return false;
  // The length test keeps the pointer to the last four characters inside the string. Case is
  // ignored, so ICON.SPR also counts as a sprite.
  if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".spr") == 0) {
    drev::render::SpriteFile sprite;
    if (!drev::render::SpriteFile::Parse(bytes.data(), bytes.size(), &sprite) || sprite.frames.empty()) return false;
    drev::assets::DtxTexture dtx;
    // The sprite holds only frame names; the texture itself is a second read through the same file
    // system and can fail on its own.
    if (!drev::assets::LoadDtx(*vfs, sprite.frames[0], dtx) || dtx.mips.empty()) return false;
    const drev::assets::DtxMipLevel& top = dtx.mips[0];
    // The pixel data must cover the stated size at four bytes a pixel: 64 by 32 needs 8192 bytes.
    // Widening to size_t first keeps the product from wrapping in 32 bits.
    if (top.width == 0 || top.height == 0 || top.rgba.size() < size_t{top.width} * top.height * 4) return false;
    *rgba = top.rgba;
    *width = static_cast<int32_t>(top.width);
    *height = static_cast<int32_t>(top.height);
    return true;
  }
#if DREV_HAVE_CLIENT
  drev::compat::Surface surface;
  if (!drev::compat::DecodePcx(bytes.data(), bytes.size(), surface) || surface.width == 0 || surface.height == 0)
    return false;
  rgba->resize(size_t{surface.width} * surface.height * 4);
  // Pixels are packed with red in the top byte and the lowest byte is ignored. 0x11223300 gives
  // 0x11, 0x22, 0x33 with alpha 255, while a pixel whose three colours are all zero gets alpha 0.
  for (size_t i = 0; i < size_t{surface.width} * surface.height; ++i) {
    const uint32_t p = surface.pixels[i];
    const uint8_t r = static_cast<uint8_t>(p >> 24), g = static_cast<uint8_t>(p >> 16), b = static_cast<uint8_t>(p >> 8);
    (*rgba)[i * 4 + 0] = r;
    (*rgba)[i * 4 + 1] = g;
    (*rgba)[i * 4 + 2] = b;
    (*rgba)[i * 4 + 3] = (r | g | b) ? 255 : 0;
  }
  *width = static_cast<int32_t>(surface.width);
  *height = static_cast<int32_t>(surface.height);
  return true;
#else
  return false;
#endif
}

// The client world through the body's eyes: objects of the client table, their models,
// the model service's node control, tracker samples and sockets, the render pools' clocks.
class AppVrBody::World final : public vr::VrWorld {
 public:
  explicit World(App* app) : app_(app) {}

  // Demo stand-in: a world-only boot has no player object; one of its models with a VR
  // body's nodes stands in for the player and is kept under the camera.
  void PickStandIn(bool world_only) {
    stand_in_ = 0;
    if (!world_only || GetEngineWorlds().clientPlayerObject != 0) return;
    drev::compat::ObjectTable* table = GetEngineWorlds().clientTable;
    if (!table) return;
    for (KRObject* o : table->LiveList()) {
      if (!o || o->type != 1) continue;
      // The render side binds client models once it draws them; until then the stand-in
      // takes its body's model from the model service itself.
      const ModelAsset* model = o->model ? o->model : drev::compat::GetObjectModel(o);
      if (!IsBodyModel(model)) continue;
      // Both fields are needed: PlaceStandIn reads the model, while Object hands it out only when
      // modelBound is set.
      o->model = model;
      o->modelBound = kModelBoundForClient;  // its load request goes on until the render side answers
      stand_in_ = table->HandleOf(o);
      // The pick is repeated with every body update, but the message is logged once.
      if (!said_stand_in_) {
        said_stand_in_ = true;
        LogMessage(0,
                   "[vr-body] demo stand-in: '%s' is the player's body (the game's player is not in this build)",
                   o->name.c_str());
      }
      break;
    }
  }
  // Under the camera, turned with the camera's yaw, head at eye height.
  void PlaceStandIn(const vr::VrFrame& f) {
    // The object is moved so that its head, not its origin, meets the camera.
    KRObject* o = Lookup(stand_in_);
    if (!o || !o->model) return;
    const int32_t head = o->model->FindNode("Head_node");
    float head_height = 0;
    // The head's bind height is in model units, so it is scaled before use. A bind height of 60
    // with scale 1.5 gives 90, and a camera at height 200 then puts the origin at 110. Without a
    // head node the height stays 0 and the origin sits at the camera.
    if (head >= 0) head_height = o->model->nodes[static_cast<size_t>(head)].bind[7] * o->scale.y;
    const float yaw = f.CameraYaw();
    o->position = {f.camera_position.x, f.camera_position.y - head_height, f.camera_position.z};
    o->rotation = vr::YawQuat(yaw);
    o->renderPosition = o->position;
    o->renderRotation = o->rotation;
    drev::compat::NotePlaceWrite();  // the spatial index vouches for boxes only while every write is noted
  }
  ObjectHandle StandIn() const { return stand_in_; }

  ObjectHandle PlayerHandle() override {
    const ObjectHandle player = GetEngineWorlds().clientPlayerObject;
    return player ? player : stand_in_;
  }
  // The model is reported as null until it is bound, even if the object already points to one. The
  // file name is borrowed from the object and must not be kept beyond it.
  bool Object(ObjectHandle handle, vr::VrObject* out) override {
    KRObject* o = Lookup(handle);
    if (!o) return false;
    out->handle = handle;
    out->position = o->position;
    out->rotation = o->rotation;
    out->renderPosition = o->renderPosition;
    out->renderRotation = o->renderRotation;
    out->scale = o->scale;
    out->flags = o->flags;
    out->model = o->modelBound ? o->model : nullptr;
    out->file = o->fileName.c_str();
    return true;
  }
  void SetTransform(ObjectHandle handle, const vr::Vec3& position, const vr::Quat& rotation) override {
    if (KRObject* o = Lookup(handle)) {
      // Simulation and render placement are written together, so readers of either see the same
      // pose in this frame.
      o->position = o->renderPosition = position;
      o->rotation = o->renderRotation = rotation;
      drev::compat::NotePlaceWrite();
    }
  }
  void SetScale(ObjectHandle handle, const vr::Vec3& scale) override {
    if (KRObject* o = Lookup(handle)) o->scale = scale;
  }
  void SetBodyNodeControl(ObjectHandle handle, bool on) override {
    if (KRObject* o = Lookup(handle)) GetModelManager()->ClearNodeControl(o, on ? &vr::VrBodyNodeControl : nullptr, nullptr);
  }
  bool HasBodyNodeControl(ObjectHandle handle) override {
    KRObject* o = Lookup(handle);
    // The callback's address is compared, so a different node control on the object counts as not
    // ours.
    return o && o->nodeControl == &vr::VrBodyNodeControl;
  }
  void InvalidatePose(ObjectHandle handle) override {
    if (KRObject* o = Lookup(handle)) GetModelManager()->InvalidatePose(o);
  }
  bool AnimState(ObjectHandle handle, drev::compat::AnimState* out) override {
    KRObject* o = Lookup(handle);
    if (!o || !o->model) return false;
    *out = RenderPools::GetAnimState(handle).animState;
    return true;
  }
  void TrackerSamples(ObjectHandle handle, std::vector<drev::compat::TrackerSample>& out) override {
    // Cleared before the lookup, so a missing object or model yields an empty list and not the
    // samples of an earlier call.
    out.clear();
    KRObject* o = Lookup(handle);
    if (o && o->model) GetModelManager()->CollectTrackerSamples(o, *o->model, out);
  }
  bool SocketTransform(ObjectHandle handle, const char* socket, const vr::Vec3* base_position,
                       const vr::Quat* base_rotation, vr::Vec3* position, vr::Quat* rotation) override {
    KRObject* o = Lookup(handle);
    if (!o) return false;
    // The socket calls below take a handle instead of an object, so the client table is made
    // current while they run.
    drev::compat::CurrentTableScope scope(GetEngineWorlds().clientTable);
    uint64_t index = 0;
    // Index 0 counts as no socket even when the search reports success.
    if (GetModelManager()->FindSocket(handle, socket, &index) != KR_OK || index == 0) return false;
    // Each base falls back to the object's own value separately, so a caller may override the
    // position and keep the rotation.
    const KRVector p = base_position ? *base_position : o->position;
    const KRRotation q = base_rotation ? *base_rotation : o->rotation;
    return GetModelManager()->GetSocketTransformAt(handle, index, &p, &q, position, rotation) == KR_OK;
  }
  bool IsCommandOn(int command) override { return drev::compat::InputBindings::Instance().IsCommandOn(command); }
#if DREV_HAVE_CLIENT_RENDER
  // The engine client samples the player again with the body's published pose switched on
  // (SetVrBodyPoseSwitch, installed with the body).
  bool AppendFullBodyPose(ObjectHandle handle, RenderSnapshotEntry& entry, RenderSnapshot& slot) override {
    KRObject* o = Lookup(handle);
    if (!o) return false;
    drev::compat::AppendRenderPose(*o, entry, slot);
    return true;
  }
#endif
  void AddRoomscaleOffset(float x, float z) override { RenderBridge::AddVrRoomscaleMove(x, z); }
  void ScheduleConfigSave(bool delayed) override { app_->ScheduleConfigSave(delayed); }
  bool SaveConfigNow() override { return app_->SaveConfigNow(); }
  void SaveConfigIfDue(float now_ms) override { app_->SaveConfigIfDue(now_ms); }

 private:
  // The null result for handle 0 or an absent client table is what the checks in the methods above
  // rely on.
  static KRObject* Lookup(ObjectHandle handle) {
    drev::compat::ObjectTable* table = GetEngineWorlds().clientTable;
    return handle && table ? table->Lookup(handle) : nullptr;
  }
  App* app_;
  ObjectHandle stand_in_ = 0;
  bool said_stand_in_ = false;
};

AppVrBody::AppVrBody(App* app) : app_(app), world_(std::make_unique<World>(app)) {
  // The application is stored before the loader is installed, so the loader finds it from its
  // first call. The destructor undoes the two in reverse order.
  g_icon_app.store(app);
  SetHudIconLoader(&LoadHudIcon);
#if DREV_HAVE_CLIENT_RENDER
  drev::compat::SetVrBodyPoseSwitch(&vr::SetUseVrBodyPose);
#endif
}
AppVrBody::~AppVrBody() {
  SetHudIconLoader(nullptr);
  g_icon_app.store(nullptr);
#if DREV_HAVE_CLIENT_RENDER
  drev::compat::SetVrBodyPoseSwitch(nullptr);
#endif
  // The object in the client table can outlive this class, so the body's node control is taken off
  // it here, while world_ still exists.
  if (const ObjectHandle body = world_->PlayerHandle()) world_->SetBodyNodeControl(body, false);
}

ObjectHandle AppVrBody::BodyHandle() const { return world_->PlayerHandle(); }

// Must run before UpdateControls and UpdateBody, which work from the stored copy and would
// otherwise use the previous frame's facts.
void AppVrBody::BeginFrame(const AppVrBodyFrame& facts) {
  facts_ = facts;
  body_.SetFrame(facts.frame);
}

void AppVrBody::UpdateControls() {
  // The grip is still updated outside gameplay and during a replay, but with false, so the body
  // system hears that it is not allowed.
  body_.UpdateTwoHandGrip(*world_, facts_.in_gameplay && !facts_.frame.replay_playing);
}

void AppVrBody::RequestCalibrationToggle() { body_.Calib().RequestToggle(); }

void AppVrBody::UpdateBody(const ProduceFrame&) {
  world_->PickStandIn(facts_.world_only_boot);
  if (world_->StandIn()) world_->PlaceStandIn(facts_.frame);
  body_.UpdateBody(*world_, facts_.in_gameplay);
  // Published last, so the drawing thread gets the handle of a body that has already been updated.
  // It is 0 when there is none.
  body_handle_.store(world_->PlayerHandle());
}

void AppVrBody::FillSlot(RenderSnapshot& slot) {
  body_.UpdateGunMount(*world_, slot);
  body_.FeedPoseToSnapshot(*world_, slot);
  body_.AddHandSockets(*world_, slot);
  body_.CopyHandPoses(slot);
  body_.CopyHandItem(slot);
}

// The test for a nonzero handle matters because StandIn is also 0 when nothing was picked, and an
// entry without an object would then match. The bit is added to those already set.
void AppVrBody::FinishEntry(RenderSnapshotEntry& entry, RenderSnapshot& slot) {
  body_.FinishEntry(*world_, entry, slot);
  // The demo stand-in is the player's body: like the game's player, it hides its head while
  // the body is shown, or the eyes would look out through it.
  if (entry.handle != 0 && entry.handle == world_->StandIn() && BodyShown()) entry.viewModelBits |= 2;
}

void AppVrBody::AfterEntries(RenderSnapshot& slot) { body_.PoseHands(*world_, slot); }

// Returns either 2 or 0, never a single eye: without a session, valid views or room for both,
// nothing is written.
int AppVrBody::CurrentViewFrusta(const RenderSnapshot& slot, Frustum* out, int room) {
  const vr::VrFrame& frame = facts_.frame;
  if (!frame.session || !frame.views_valid || !out || room < 2) return 0;
  vr::LocatedEyes eyes;
  for (int e = 0; e < 2; ++e) {
    const vr::VrView& l = frame.session->latched[e];
    eyes.position[e] = {l.pose.position.x, l.pose.position.y, l.pose.position.z};
    eyes.orientation[e] = {l.pose.orientation.x, l.pose.orientation.y, l.pose.orientation.z, l.pose.orientation.w};
    eyes.fov[e] = {l.fov.angleLeft, l.fov.angleRight, l.fov.angleUp, l.fov.angleDown};
  }
  // Taken from the slot and not from the frame facts, so the frusta belong to the same camera as
  // the snapshot's entries.
  const RenderCamera camera = SnapshotRenderCamera(slot);
  for (int e = 0; e < 2; ++e) {
    vr::EyeWorldView view;
    vr::ComputeEyeWorldView(camera, eyes, e, &view);
    const drev::render::Mat4 view_projection = drev::render::Mat4Multiply(view.projection, view.view);
    FrustumFromMatrix(out[e], view_projection.data());
  }
  return 2;
}

bool AppVrBody::LatchForEyes(const RenderSnapshot& slot, const vr::LateLatchView& view, RenderSnapshotEntry* body,
                             std::vector<drev::compat::NodeTransform>* poses) {
  // The slot's own body handle comes first because it belongs to the snapshot being drawn; the
  // published handle may already be that of a later update.
  const ObjectHandle handle = slot.handsBlock.active ? slot.handsBlock.body : body_handle_.load();
  if (!handle) return false;
  const RenderSnapshotEntry* found = nullptr;
  for (const RenderSnapshotEntry& e : slot.entries)
    if (e.handle == handle) found = &e;
  if (!found || !found->model || found->nodeCount == 0) return false;
  *body = *found;
  // The copy starts without a pose list: index -1 marks that nothing has been latched yet, and is
  // tested again after the call.
  body->text.clear();
  body->renderPoseIndex = -1;
  poses->clear();
  latch_.Latch(slot, *body, *poses, view);
  // Nothing was latched, so the produced poses are used. With nodeFirst 120 and nodeCount 40, slot
  // nodes 120 to 159 become poses 0 to 39, and index 0 points at their start.
  if (body->renderPoseIndex < 0) {
    body->renderPoseIndex = 0;
    poses->assign(slot.nodes.begin() + found->nodeFirst, slot.nodes.begin() + found->nodeFirst + found->nodeCount);
  }
  return true;
}

// Works in place on the pass's own copies and pose list, so the list is not cleared here and there
// is no fallback copy. Only the first matching item with a model and nodes is latched.
void AppVrBody::LatchPass(const RenderSnapshot& slot, RenderSnapshotEntry* copies, int count,
                          std::vector<drev::compat::NodeTransform>& poses, const vr::LateLatchView& view) {
  const ObjectHandle handle = slot.handsBlock.active ? slot.handsBlock.body : body_handle_.load();
  if (!handle || !copies) return;
  for (int i = 0; i < count; ++i) {
    RenderSnapshotEntry& body = copies[i];
    if (body.handle != handle || !body.model || body.nodeCount == 0) continue;
    latch_.Latch(slot, body, poses, view);
    return;
  }
}

bool AppVrBody::PrepareOverlays(const RenderSnapshot& slot, const KRVector& head, const LatchedPose* late_aim) {
  // The wheel hangs ahead of the main hand's aim pose located for this frame (late, in the
  // render worker's frames), or ahead of the camera.
  vr::WheelPlacement place;
  place.camera = head;
  // Forward is the positive z axis, here and for the late aim.
  place.camera_forward = vr::Rotate(slot.cameraRotation, {0, 0, 1});
  if (late_aim) {
    place.aim_valid = late_aim->valid;
    place.aim_position = late_aim->position;
    place.aim_forward = vr::Rotate(late_aim->rotation, {0, 0, 1});
  } else if (const vr::VrFrame& frame = facts_.frame; frame.input && frame.views_valid) {
    const vr::VrHandPose& aim = frame.input->AimPose(frame.main_hand);
    if (aim.valid) {
      // The aim is in stage space and has to be carried into the world around the slot's camera.
      // Only the position comes from this conversion; the direction just needs the camera's yaw,
      // so the converted rotation is discarded.
      vr::StagePoseInput in;
      in.position = vr::Vec3{aim.position[0], aim.position[1], aim.position[2]};
      in.head = frame.Head();
      in.reference_height = frame.reference_height;
      in.world_scale = frame.world_scale;
      in.camera = slot.cameraPosition;
      in.yaw = frame.CameraYaw();
      vr::Quat unused;
      vr::StageToWorldPose(in, &place.aim_position, &unused);
      place.aim_forward = vr::RotateByYaw(vr::Vec3{aim.forward[0], aim.forward[1], aim.forward[2]}, in.yaw);
      place.aim_valid = true;
    }
  }
  // The answer is kept so that both eyes' draw calls agree on whether the wheel is shown.
  wheel_shown_ = wheel_drawer_.Prepare(place);

  vr::WristPanelFrame f;
  f.slot = &slot;
  f.registry = app_->Registry();
  f.calibration = &body_.Calib().Shared();
  f.head = head;
  // The weapon as the slot placed it (the render camera's late weapon pose is not in this
  // build); the hand is the main grip, turned as the aim.
  for (const RenderSnapshotEntry& e : slot.entries) {
    // Handle 0 is skipped because viewWeapon may be 0 as well, and an entry without an object
    // would pass for the weapon.
    if (e.handle == 0 || e.handle != slot.viewWeapon) continue;
    f.weapon_valid = true;
    f.weapon_position = e.position;
    f.weapon_rotation = e.rotation;
  }
  // Without a valid main grip point the hand is taken to be at the weapon. The rotation below
  // falls back the same way when the hands block is inactive.
  f.hand_position = slot.gunMountB.gripPointValid[0] ? slot.gunMountB.gripPoints[0] : f.weapon_position;
  f.hand_rotation = slot.handsBlock.active ? slot.handsBlock.aimRotation : f.weapon_rotation;
  // Both overlays are prepared before the results are joined, so an open wheel cannot keep the
  // wrist panel from being updated.
  wrist_shown_ = wrist_.Prepare(f);
  return wrist_shown_ || wheel_shown_;
}

void AppVrBody::DrawWristPanel(ParticleRenderer& particles, const float* view_projection) {
  // Relies on the last PrepareOverlays; nothing is drawn if that call found no panel to show.
  if (wrist_shown_) wrist_.Draw(particles, view_projection);
}

void AppVrBody::DrawWeaponWheel(ParticleRenderer& particles, const float* view_projection) {
  if (wheel_shown_) wheel_drawer_.Draw(particles, view_projection);
}

void AppVrBody::ReleaseOverlays() {
  wrist_.Release();
  wheel_drawer_.Release();
}

}  // namespace drev::engine
