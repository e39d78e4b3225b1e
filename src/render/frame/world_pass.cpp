/*
 * Draws one view of the world from the current snapshot. RenderWorld settles brightness and
 * camera, does the per-snapshot work if the snapshot is new, lets the effects prepare sun, water
 * and mirrors, and then draws the world in two parts with the culled entries between them. The
 * matrices, water list and frusta made early in a view feed the later steps, so their order
 * matters. Brightness, particle fog, depth range and winding are set back to defaults afterwards.
 * Between BeginPlayerViews and EndPlayerViews the frusta of several views are gathered and
 * published together.
 */
#include "render/frame/world_pass.h"

#include <algorithm>
#include <cmath>

#include "app/base/cvar.h"
#include "app/base/log.h"
#include "engine/assets/dtx_texture.h"
#include "engine/assets/vfs.h"
#include "render/core/gl_functions.h"
#include "render/core/gl_thread_guard.h"
#include "render/core/gpu_pass_timers.h"
#include "render/core/mat4.h"
#include "render/core/texture_manager.h"
#include "render/core/world_renderer.h"
#include "render/frame/entry_replay.h"
#include "render/frame/mirror_object_pass.h"
#include "render/frame/model_shading.h"
#include "render/frame/object_renderers.h"
#include "render/frame/render_pools.h"
#include "render/frame/snapshot_producer.h"
#include "render/frame/world_lights.h"

namespace drev::engine {
namespace {

// Without a registry the fallback decides and the handle is not touched, so the pass runs with its
// built-in defaults.
int IntVar(const CVarRegistry* registry, CVarHandle& handle, int fallback) {
  return registry ? handle.GetInt(registry, fallback) : fallback;
}
float FloatVar(const CVarRegistry* registry, CVarHandle& handle, float fallback) {
  return registry ? handle.GetFloat(registry, fallback) : fallback;
}

uint64_t Fnv1a(const char* text) {
  uint64_t h = 0xcbf29ce484222325ull;
  // The cast to an unsigned byte keeps characters above 127 from being sign-extended into the
  // upper bits of the hash.
  for (const char* p = text; *p; ++p) h = (h ^ static_cast<uint8_t>(*p)) * 0x100000001b3ull;
  return h;
}

}  // namespace

// Maps the setting to a factor where 85 is neutral: 85 gives 1.0, 150 and above give about 1.76,
// and 25 and below give about 0.29. Both branches agree at 25, so there is no jump.
float BrightnessFactor(int setting) {
  if (setting >= 25) return static_cast<float>(std::min(setting, 150)) / 85.0f;
  return 25.0f / 85.0f;
}

std::array<float, 16> ViewFromPose(const KRVector& position, const KRRotation& rotation) {
  const float len = std::sqrt(rotation.x * rotation.x + rotation.y * rotation.y + rotation.z * rotation.z +
                              rotation.w * rotation.w);
  const float p[3] = {position.x, position.y, position.z};
  // A rotation of almost zero length can't be normalised, so the identity rotation is used instead
  // of dividing by it.
  if (len <= 1e-6f) return drev::render::Mat4CameraView(p, 0, 0, 0, 1);
  return drev::render::Mat4CameraView(p, rotation.x / len, rotation.y / len, rotation.z / len, rotation.w / len);
}

// Builds a column-major OpenGL projection that looks along -Z, with near_z mapped to depth -1 and
// far_z to 1. The angle is the full vertical one: 90 degrees gives f = 1, so an aspect of 2 puts
// 0.5 in m[0] and 1 in m[5]. The aspect must not be zero and the two planes must differ.
std::array<float, 16> PerspectiveMatrix(float fov_degrees, float aspect, float near_z, float far_z) {
  std::array<float, 16> m{};
  const float f = 1.0f / std::tan(fov_degrees * 3.14159265358979f / 360.0f);
  m[0] = f / aspect;
  m[5] = f;
  m[10] = (near_z + far_z) / (near_z - far_z);
  m[11] = -1.0f;
  m[14] = 2.0f * far_z * near_z / (near_z - far_z);
  return m;
}

std::array<float, 16> ComposeViewProjection(const float* projection, const float* view) {
  return drev::render::Mat4Multiply(projection, view);
}

KRVector CameraPositionFromView(const float* view) {
  const auto e = drev::render::ViewEyePosition(view);
  return {e[0], e[1], e[2]};
}

WorldPass::WorldPass(WorldPassServices services) : services_(std::move(services)) {
  if (services_.objects) loads_.SetLoader(&services_.objects->Loader());
  loads_.SetResults(services_.producer);
  loads_.SetPerfTrace(RenderPerfTraceEnabled());
  EntryDrawState& st = drawer_.State();
  st.particles = services_.objects ? &services_.objects->Particles() : nullptr;
  st.sprites = services_.objects ? &services_.objects->Sprites() : nullptr;
  st.registry = services_.registry;
  st.now = services_.now;
  st.world = services_.world;
  // The drawer's state keeps a pointer to a member, and the function below captures this, so the
  // pass must not move while the drawer is in use.
  st.sceneCopy = &scene_copy_;
  st.envMapTexture = [this](const char* name) { return GetEnvMapTexture(name); };
}

WorldPass::~WorldPass() = default;

void WorldPass::Release() { scene_copy_.Release(); }

void WorldPass::SetInterpolatedCamera(bool in_use, const KRVector& position, const KRRotation& rotation,
                                      float factor) {
  interpolated_.inUse = in_use;
  interpolated_.position = position;
  interpolated_.rotation = rotation;
  interpolated_.factor = factor;
}

uint32_t WorldPass::GetEnvMapTexture(const char* name) {
  if (!name || !*name || !services_.vfs || !services_.textures) return 0;
  const uint64_t key = Fnv1a(name);
  if (auto it = env_maps_.find(key); it != env_maps_.end()) return it->second;
  uint32_t texture = 0;
  drev::assets::DtxTexture dtx;
  if (drev::assets::LoadDtx(*services_.vfs, name, dtx)) texture = services_.textures->CreateFromDtx(dtx, false, false);
  if (!texture) LogMessage(1, "EnvMap texture not found: %s", name);
  // Failures are stored too, as 0. A missing map is therefore looked up and logged once, and later
  // requests for the same name return 0 without touching the file system.
  env_maps_.emplace(key, texture);
  return texture;
}

void WorldPass::ServiceHiddenPrecache() { loads_.ServiceHidden(); }

// Opens a bracket in which RenderWorld collects frusta instead of publishing each view's own. The
// list is emptied here, so a bracket starts without the frusta of the one before.
void WorldPass::BeginPlayerViews() {
  player_bracket_ = true;
  player_frusta_.clear();
}

void WorldPass::EndPlayerViews() {
  player_bracket_ = false;
  // One publish covers the whole bracket: two views with one visible mirror each hand over four
  // frusta together. An empty bracket publishes an empty list.
  if (services_.producer)
    services_.producer->PublishViewFrusta(player_frusta_.data(), static_cast<int>(player_frusta_.size()));
  if (replay_) replay_->PruneUnseen();
}

// Work that depends on the snapshot and not on the view, so several views of one snapshot share a
// single run. It dereferences the world without a check; RenderWorld has tested it before calling.
void WorldPass::SnapshotWork(const RenderSnapshot& s) {
  drev::render::WorldRenderer& world = *services_.world;
  const CVarRegistry* reg = services_.registry;
  last_serial_ = s.frameNumber;
  serial_valid_ = true;
  ++snapshot_work_;
  drev::render::WorldFrameInputs& in = world.Inputs();
  // The detail and environment map settings are read inside this block too, so a snapshot without
  // valid fog leaves both them and the fog as they were.
  if (s.fog.valid) {
    drev::render::WorldFogSettings fog;
    fog.enable = s.fog.enable != 0;
    fog.colour[0] = s.fog.r;
    fog.colour[1] = s.fog.g;
    fog.colour[2] = s.fog.b;
    fog.near_z = s.fog.nearZ;
    fog.far_z = s.fog.farZ;
    fog.sky_enable = s.fog.skyEnable != 0;
    fog.sky_near = s.fog.skyNear;
    fog.sky_far = s.fog.skyFar;
    world.SetFog(fog);
    static CVarHandle env_world("EnvMapWorld"), detail("DetailTextures"), detail_scale("DetailTextureScale"),
        detail_add("DetailTextureAdd"), model_detail_scale("ModelDetailTextureScale");
    in.env_map_world = IntVar(reg, env_world, 1) != 0;
    in.detail_textures = IntVar(reg, detail, 1) != 0;
    in.detail_texture_scale = FloatVar(reg, detail_scale, 5.0f);
    const bool add = IntVar(reg, detail_add, 1) != 0;
    in.detail_texture_add = add;
    SetModelDetail(in.detail_textures != 0, FloatVar(reg, model_detail_scale, 3.0f), add);
  }
  in.ir_active = s.infraredActive;
  // Without infrared the scale is 1.0 on each channel, which also clears the scale left by an
  // earlier infrared snapshot.
  for (int c = 0; c < 3; ++c) in.light_scale[c] = s.infraredActive ? s.infraredA[c] : 1.0f;
  const float flat[3] = {s.infraredB[0] / 255.0f, s.infraredB[1] / 255.0f, s.infraredB[2] / 255.0f};
  SetModelInfrared(s.infraredActive != 0, in.light_scale, flat);
  if (s.sky.valid) {
    const SkyDef& d = s.sky.definition;
    const float omin[3] = {d.boxMin.x, d.boxMin.y, d.boxMin.z}, omax[3] = {d.boxMax.x, d.boxMax.y, d.boxMax.z};
    const float imin[3] = {d.viewMin.x, d.viewMin.y, d.viewMin.z}, imax[3] = {d.viewMax.x, d.viewMax.y, d.viewMax.z};
    world.SetSkyDefinition(omin, omax, imin, imax);
    thread_local std::vector<const char*> names;
    // The list holds pointers to strings owned by the snapshot and is good just for the call
    // below. It is thread_local to keep its storage from one snapshot to the next.
    names.clear();
    for (const auto& n : s.skyObjectNames) names.push_back(n.name.c_str());
    world.SetSkyObjects(names.data(), static_cast<int>(names.size()));
    // The snapshot holds the game's pan as scale x, scale z, offset x, offset z.
    const float scale[2] = {s.texturePan.values[0], s.texturePan.values[1]};
    const float offset[2] = {s.texturePan.values[2], s.texturePan.values[3]};
    world.SetPanningSky(s.texturePan.active, s.texturePan.texture.c_str(), scale, offset);
  }
  in.scene_time = s.gameTime;

  drev::render::DynamicLight lights[drev::render::kMaxWorldDynamicLights];
  ModelLight frame_lights[drev::render::kMaxWorldDynamicLights];
  // Both arrays have a fixed size, so lights past the limit are dropped, in snapshot order.
  const int n = static_cast<int>(std::min<size_t>(s.lights.size(), drev::render::kMaxWorldDynamicLights));
  for (int i = 0; i < n; ++i) {
    const SnapshotLight& l = s.lights[static_cast<size_t>(i)];
    lights[i] = {l.position.x, l.position.y, l.position.z, l.radius, l.r, l.g, l.b};
    ModelLight& m = frame_lights[i];
    m = ModelLight{};
    m.position[0] = l.position.x;
    m.position[1] = l.position.y;
    m.position[2] = l.position.z;
    // Models get a reach half as large again as the world does from the same light: a radius of
    // 200 becomes 300 here.
    m.radius = l.radius * 1.5f;
    m.r = l.r;
    m.g = l.g;
    m.b = l.b;
    m.shadow = l.flashlight;
  }
  world.SetDynamicLights(lights, n);
  // Must come before the SnapshotShadows call below, which expects the frame's dynamic lights to
  // be in place.
  SetFrameDynamicLights(frame_lights, n);
  in.sprite_clock = ModelClockSeconds();

  // The service may be absent or may decline by returning false; in both cases the states come
  // from the shared animation registry.
  if (!services_.lightStates || !services_.lightStates(s, light_states_))
    drev::assets::LightAnimRegistry::Instance().CopyStates(light_states_);
  world.SetLightAnimationStates(light_states_.data(), light_states_.size());

  if (effects_)
    effects_->SnapshotShadows(s, world);
  else
    unavailable_.Say("shadows",
                     "[render] shadow passes unavailable: the flashlight, light and sun shadows wait for the world "
                     "effects");

  // Counts snapshots and not views, because this function is skipped for further views of the same
  // snapshot.
  ++in.frame_counter;
  for (const SnapshotWorldModel& m : s.worldModels) {
    if (m.keepPlacement) {
      // A model that keeps its placement gets just its state word; no position, rotation, colour
      // or visibility is sent for it.
      world.SetWorldModelState(m.name.c_str(), 0x100u | m.secondaryPass);
    } else {
      const float p[3] = {m.position.x, m.position.y, m.position.z};
      const float q[4] = {m.rotation.x, m.rotation.y, m.rotation.z, m.rotation.w};
      world.SetWorldModelTransform(m.name.c_str(), p, q, m.colour, m.visible, 0x100u | m.secondaryPass);
    }
  }
  RenderPools::ApplyQueuedResets();
  loads_.ServiceSnapshot(s);
}

void WorldPass::RenderWorld(const WorldViewRequest& req) {
  drev::render::WorldRenderer* world_ptr = services_.world;
  // Leaves before any state is changed, so a call without a loaded world or a snapshot has no
  // effect on the next one.
  if (!world_ptr || !world_ptr->Loaded() || !snapshot_) return;
  drev::render::WorldRenderer& world = *world_ptr;
  drev::render::AssertRenderThread("RenderWorld");
  drev::render::GpuPassTimers& timers = drev::render::GetGpuPassTimers();
  timers.Init();
  const CVarRegistry* reg = services_.registry;
  const auto& gl = drev::render::GL();
  const RenderSnapshot& s = *snapshot_;

  float brightness = req.brightness;
  // A negative request means the caller leaves the choice to the console variable, whose default
  // of 85 gives a factor of 1.0.
  if (brightness < 0) {
    static CVarHandle b("r_brightness");
    brightness = BrightnessFactor(IntVar(reg, b, 85));
  }
  world.Inputs().brightness = brightness;
  if (services_.objects) services_.objects->Particles().SetBrightness(brightness);
  SetModelBrightness(brightness);

  // One bit for each view kind limits the message to the first view of that kind: kind 2 sets bit
  // value 4. The test against 4 also keeps the index inside kKinds.
  if (req.kind < 4 && !(said_kinds_ & (1u << req.kind))) {
    said_kinds_ |= 1u << req.kind;
    static const char* const kKinds[4] = {"player", "panel", "lens", "spectator"};
    LogMessage(0, "[frame] world pass: first %s view (%dx%d)", kKinds[req.kind], req.width, req.height);
  }
  KRVector cam_pos = s.cameraPosition;
  KRRotation cam_rot = s.cameraRotation;
  if (interpolated_.inUse) {
    cam_pos = interpolated_.position;
    cam_rot = interpolated_.rotation;
  }
  // The view is built in a member and not in a local because the mirror callback further down
  // reads view_. The reset drops the values of the previous view.
  WorldPassView& v = view_;
  v = WorldPassView{};
  v.snapshot = &s;
  v.width = req.width;
  v.height = req.height;
  v.kind = req.kind;
  v.overlays = req.overlays;
  // The culling point can differ from the eye: a caller's cameraPosition replaces it, while
  // v.camera is later worked out from the view matrix. Visibility and the fog volume test use this
  // point.
  v.culling = req.cameraPosition ? *req.cameraPosition : cam_pos;

  // Water refracts through a copy of this view's scene only (the mirrors' entries included).
  drawer_.State().sceneCopied = false;

  // Views of one snapshot carry the same serial: the first view of frame 120 does the work and the
  // second skips it. serial_valid_ covers the very first snapshot, whose number could happen to
  // equal the initial last_serial_.
  const bool fresh = !serial_valid_ || s.frameNumber != last_serial_;
  if (fresh) SnapshotWork(s);
  v.snapshotWorkDone = fresh;

  // The caller's matrices are used as a pair. If either is missing, both are derived from the
  // camera pose and the view size.
  if (req.view && req.projection) {
    std::copy(req.view, req.view + 16, v.view.begin());
    std::copy(req.projection, req.projection + 16, v.projection.begin());
  } else {
    v.view = ViewFromPose(cam_pos, cam_rot);
    // A height below 1 would divide by zero or turn the image over, so a fixed ratio is used; 1920
    // by 1080 gives 1.778.
    const float aspect = req.height < 1 ? 1.3333f : static_cast<float>(req.width) / static_cast<float>(req.height);
    v.projection = PerspectiveMatrix(90.0f, aspect, 1.0f, 100000.0f);
  }
  v.viewProjection = ComposeViewProjection(v.projection.data(), v.view.data());
  v.camera = CameraPositionFromView(v.view.data());

  if (effects_) {
    // Comes after the matrices are filled, since the effects read them through pointers into v.
    effects_->SunCascades(v, world);
    effects_->ModelEnvironment(v);
  } else {
    unavailable_.Say("sun",
                     "[render] sun cascades and the models' environment map unavailable: they wait for the world "
                     "effects");
  }
  gl.Enable(GL_DEPTH_TEST);
  // Computed once per snapshot, from the culling point of its first view; further views of that
  // snapshot reuse the result.
  if (fresh) {
    const float c[3] = {v.culling.x, v.culling.y, v.culling.z};
    world.ComputeVisibility(c);
  }
  // Starts the view with no plane marked ready, so a reflection from an earlier view can't be
  // taken for this one's.
  world.Inputs().plane_ready = -1;

  // Water surfaces and the planar reflection.
  water_.clear();
  int plane = -1;
  if (effects_) {
    plane = effects_->WaterSurfaces(v, world, water_);
  } else {
    unavailable_.Say("water",
                     "[render] water surfaces, caustics and the reflection choice unavailable: the world's first "
                     "water plane reflects until the world effects choose");
    world.MergeReflectionPlanes(nullptr, 0);
    if (!world.MergedReflectionPlanes().empty()) plane = 0;
  }
  static CVarHandle reflect("r_water_reflect");
  // Two conditions must hold: a plane was chosen (-1 means none) and r_water_reflect is at least
  // 1, which it is by default.
  if (plane >= 0 && IntVar(reg, reflect, 1) >= 1) {
    timers.Begin(0);
    world.RenderPlanarReflection(v.view.data(), v.projection.data(), plane, req.width, req.height);
    timers.End();
  }

  static CVarHandle portals("DrawPortals");
  world.Inputs().draw_portals = IntVar(reg, portals, 1) != 0;
  // Kept by reference and read again below, where each visible mirror adds a frustum of its own.
  const auto& mirrors = world.CollectVisibleMirrors(v.view.data(), v.projection.data());
  if (!mirrors.empty()) {
    timers.Begin(0);  // the mirrors' reflections count as "refl", like the planar one
    if (effects_) {
      world.RenderMirrors(v.view.data(), v.projection.data(), [this](const float* mv, const float* mp) {
        effects_->MirrorObjects(view_, mv, mp);
      });
    } else {
      unavailable_.Say("mirror objects", "[render] mirror object pass unavailable: mirrors show the world only");
      world.RenderMirrors(v.view.data(), v.projection.data(), nullptr);
    }
    timers.End();
  }

  // Squeezes depth into 0.1 to 1.0 and so leaves the nearest tenth of the range free. The full
  // range is put back as the last step of the view.
  if (gl.DepthRange) gl.DepthRange(0.1, 1.0);
  world.Draw(v.view.data(), v.projection.data(), true, 1);
  timers.Begin(3);

  // Frusta for culling here and in the producer.
  frusta_.resize(1);
  FrustumFromMatrix(frusta_[0], v.viewProjection.data());
  for (const auto& mirror : mirrors) {
    // What the mirror shows: its reflected camera's view.
    if (!mirror.eye_visible[0]) continue;
    const auto vp = drev::render::Mat4Multiply(mirror.reflected_projection[0], mirror.reflected_view[0]);
    frusta_.emplace_back();
    FrustumFromMatrix(frusta_.back(), vp.data());
  }
  // The lens and spectator views cull with their own frusta below but don't pass them to the
  // producer. The others are gathered inside a bracket, or published at once outside one.
  if (req.kind != kWorldViewLens && req.kind != kWorldViewSpectator) {
    if (player_bracket_)
      player_frusta_.insert(player_frusta_.end(), frusta_.begin(), frusta_.end());
    else if (services_.producer)
      services_.producer->PublishViewFrusta(frusta_.data(), static_cast<int>(frusta_.size()));
  }

  // The draw list.
  DrawListParams params;
  params.frusta = frusta_.data();
  params.frustumCount = static_cast<int>(frusta_.size());
  // Blending by the interpolated camera's factor applies only while no replay is attached.
  params.flatBlend = interpolated_.inUse && !replay_;
  params.factor = interpolated_.factor;
  params.lensPass = req.kind == kWorldViewLens;
  params.cullingPosition = v.culling;
  params.water = water_.data();
  params.waterCount = static_cast<int>(water_.size());
  params.replay = replay_;
  BuildEntryDrawList(s, params, scratch_, list_);
  // Closes the view for the replay after the list has been built with it, and tells it whether
  // this was a player view.
  if (replay_) replay_->EndView(IsPlayerView(req.kind));

  // Camera fog.
  EntryDrawState& st = drawer_.State();
  st.cameraFog = ModelFog{};
  SnapshotFog particle_fog;
  {
    const auto& volumes = world.FogVolumes();
    const drev::render::FogVolume* inside = nullptr;
    // The first volume that contains the culling point wins, so list order decides where volumes
    // overlap. The bounds are inclusive; outside all of them the world's general fog applies.
    for (const auto& f : volumes) {
      if (v.culling.x >= f.min[0] && v.culling.x <= f.max[0] && v.culling.y >= f.min[1] && v.culling.y <= f.max[1] &&
          v.culling.z >= f.min[2] && v.culling.z <= f.max[2]) {
        inside = &f;
        break;
      }
    }
    if (inside) {
      st.cameraFog.enabled = true;
      std::copy(inside->colour, inside->colour + 3, st.cameraFog.colour);
      st.cameraFog.nearZ = inside->near_z;
      st.cameraFog.farZ = inside->far_z;
    } else {
      const auto& f = world.Fog();
      st.cameraFog.enabled = f.enable;
      std::copy(f.colour, f.colour + 3, st.cameraFog.colour);
      st.cameraFog.nearZ = f.near_z;
      st.cameraFog.farZ = f.far_z;
    }
    // Particles get the same values as the models' camera fog, so both fade alike. The record is
    // marked valid even when fog is off, so that the off state is passed on as well.
    particle_fog.valid = 1;
    particle_fog.enable = st.cameraFog.enabled;
    particle_fog.r = st.cameraFog.colour[0];
    particle_fog.g = st.cameraFog.colour[1];
    particle_fog.b = st.cameraFog.colour[2];
    particle_fog.nearZ = st.cameraFog.nearZ;
    particle_fog.farZ = st.cameraFog.farZ;
  }
  const float culling[3] = {v.culling.x, v.culling.y, v.culling.z};
  ParticleRenderer* particles = services_.objects ? &services_.objects->Particles() : nullptr;
  if (particles) particles->SetFog(&particle_fog, culling);

  if (!list_.empty()) {
    if (!services_.objects)
      unavailable_.Say("objects", "[render] entry drawing unavailable: no object renderers (no renderer core)");
    if (particles) particles->SetWaterDepthParams(v.projection.data(), nullptr);
    st.waterItems = water_.data();
    st.waterCount = static_cast<int>(water_.size());
    // Cleared a second time because the mirror entries drawn since the start of the view share
    // this state and may have set it.
    st.sceneCopied = false;
    st.envMapName = services_.envMapName ? services_.envMapName() : std::string();
    st.nodeSamples = replay_ ? &replay_->NodeSamples() : nullptr;
    // The view-model projection: the same projection with its near plane at 0.01, for the
    // camera-relative space of view models (depth axis forward).
    std::array<float, 16> near_projection{};
    NearLeftHandedProjection(v.projection.data(), near_projection.data());
    SnapshotEntryCall call;
    call.viewProjection = v.viewProjection.data();
    // The matrix is column-major, so elements 0, 4 and 8 form its first row, which is the camera's
    // right axis in world space; 1, 5 and 9 give up. An identity view yields (1, 0, 0) and (0, 1,
    // 0).
    call.right = {v.view[0], v.view[4], v.view[8]};
    call.up = {v.view[1], v.view[5], v.view[9]};
    call.snapshot = &s;
    call.entries = list_.data();
    call.count = static_cast<int>(list_.size());
    call.viewModelProjection = near_projection.data();
    call.eyePosition = &v.camera;
    call.singleView = true;
    if (req.scopePass) {
      // The scope lens looks past the weapon that carries it.
      const ObjectHandle weapon = s.viewWeapon;
      // Erasing never reallocates a vector, so call.entries stays valid, but the count must be
      // read again afterwards. A null weapon handle removes nothing.
      list_.erase(std::remove_if(list_.begin(), list_.end(),
                                 [weapon](const RenderSnapshotEntry* e) { return weapon && e->handle == weapon; }),
                  list_.end());
      call.count = static_cast<int>(list_.size());
    }
    // Set for this one draw and cleared right after it, because the drawer's state is kept from
    // view to view.
    st.spectatorThirdPerson = req.thirdPerson;
    // Entries are drawn with clockwise front faces. Counter-clockwise, the OpenGL default, returns
    // before the overlays and the second part of the world.
    if (gl.FrontFace) gl.FrontFace(GL_CW);
    if (services_.objects) drawer_.DrawSnapshotEntries(call);
    st.spectatorThirdPerson = false;
    if (gl.FrontFace) gl.FrontFace(GL_CCW);
    if (overlays_) {
      if (req.overlays) overlays_->HudPasses(v);
      const bool worker_eyes = services_.renderWorkerDrivesEyes && services_.renderWorkerDrivesEyes();
      // When the render worker drives the eyes, both panel calls are left out and just the HUD
      // passes remain. Otherwise the second call runs even for views that asked for no overlays.
      if (!worker_eyes) {
        if (req.overlays) overlays_->OverlayPanels(v, true);
        overlays_->OverlayPanels(v, false);
      }
    } else if (req.overlays) {
      unavailable_.Say("overlays", "[render] HUD passes, wrist panel and overlay panels unavailable in the world pass");
    }
  }

  // The entry and overlay drawing above may leave the depth test off, and the second part of the
  // world needs it.
  gl.Enable(GL_DEPTH_TEST);
  // The section opened after the first world draw ends here and the next opens after the second,
  // so neither of them includes the time of a world draw.
  timers.End();
  world.Draw(v.view.data(), v.projection.data(), true, 2);
  timers.Begin(5);
  if (particles) particles->SetFog(nullptr, nullptr);
  // Drawn after the second part of the world, which therefore can't paint over the wheel, and
  // before brightness goes back to neutral.
  if (overlays_ && req.overlays && services_.weaponWheelOpen && services_.weaponWheelOpen())
    overlays_->WeaponWheel(v);
  // World, particles and models each hold their own copy of the brightness, so all three return to
  // 1.0; otherwise drawing outside this pass would still be scaled by this view's factor.
  world.Inputs().brightness = 1.0f;
  if (particles) particles->SetBrightness(1.0f);
  SetModelBrightness(1.0f);
  timers.End();
  if (gl.DepthRange) gl.DepthRange(0.0, 1.0);
}

}  // namespace drev::engine
