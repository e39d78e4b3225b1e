// The effects on llvmpipe: made by the effect manager over the engine client, turned into a
// snapshot by the client world's producer and drawn by the world pass into a framebuffer
// (KHR_debug on: a GL error fails the test). Each effect stands ahead of the camera in its
// own column of the view; its column changes, the columns of those still to come do not.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <memory>

#include "app/client_world_snapshot_source.h"
#include "drev/client/sfx/character_fx.h"
#include "client_services.h"
#include "engine/client/client_test_env.h"
#include "engine/client/snapshot_extract.h"
#include "engine/server/engine_globals.h"
#include "engine/server/kr_object.h"
#include "engine/server/message_buffer.h"
#include "engine/server/spatial_query.h"
#include "drev/shared/model_bute_mgr.h"
#include "model_manager.h"
#include "render/core/world_gl_fixture.h"
#include "render/frame/demo_pass_fixture.h"
#include "render/frame/object_renderers.h"
#include "render/frame/render_bridge.h"
#include "render/frame/render_pools.h"
#include "render/frame/snapshot_buffer.h"
#include "render/frame/snapshot_producer.h"
#include "render/frame/world_pass.h"
#include "drev/client/sfx/client_physics.h"
#include "drev/shared/fx_records.h"
#include "drev/shared/game_helpers.h"
#include "drev/shared/game_random.h"
#include "drev/shared/global_mgr.h"
#include "drev/client/sfx/sfx_create_structs.h"
#include "drev/client/sfx/sfx_mgr.h"
#include "sfx_test_client.h"
#include "support/demo/demo_data.h"
#include "support/game_shared/game_data_engine.h"
#include "drev/shared/weapon_mgr.h"

namespace drev::test {
namespace {

using drev::engine::RenderPools;

class SfxDrawGLTest : public WorldGLTest {
 protected:
  void SetUp() override {
    WorldGLTest::SetUp();
    if (IsSkipped()) return;
    RenderPools::Clear();
    ASSERT_TRUE(Load(DemoWorld()));
    ASSERT_TRUE(MountDemoArchive(dir_, files_));
    objects_ = std::make_unique<drev::engine::ObjectRenderers>(textures_, files_, nullptr);
    drev::engine::WorldPassServices s;
    s.world = &renderer();
    s.textures = &textures_;
    s.vfs = &files_;
    s.objects = objects_.get();
    s.producer = &producer_;
    pass_ = std::make_unique<drev::engine::WorldPass>(std::move(s));
    env_.Start();
    source_.SetEntryExtractor(&drev::compat::ExtractSnapshotEntry);
    SeedRandom(20261218);
    host_.camera = kDemoStart;
    mgr_.SetHost(&host_);
    ASSERT_TRUE(mgr_.Init(env_.client.get()));
  }
  void TearDown() override {
    mgr_.RemoveAll();
    env_.Stop();
    if (pass_) pass_->Release();
    if (objects_) objects_->Release();
    pass_.reset();
    objects_.reset();
    RenderPools::Clear();
    WorldGLTest::TearDown();
  }

  // One client step of dt: the effects update, then the client world becomes a snapshot
  // seen from the start point along +z, drawn into the framebuffer.
  void Frame(TestFramebuffer& fb, float dt) {
    host_.frameTime = dt;
    ClientPhysicsState::Normal().SetFrameTime(dt);
    time_ += dt;
    drev::compat::SetGameTime(time_);
    drev::compat::SetThreadFrameTime(dt * 1000);
    mgr_.UpdateSpecialFX();
    ++frame_.frameCounter;
    frame_.now += dt;
    frame_.frameDelta = dt;
    frame_.inWorld = true;
    frame_.worldRenderer = true;
    frame_.cameraPosition = kDemoStart;
    frame_.cameraRotation = KRRotation{};
    producer_.Produce(source_, frame_);
    buffer_.TakeLatest();
    drev::engine::RenderSnapshot& s = buffer_.ReadSlotForDraw();
    s.cameraPosition = kDemoStart;
    s.cameraRotation = KRRotation{};
    DrawWorldPassView(*pass_, s, fb);
  }

  // Effects made one after the other, each standing in its own columns (x0..x1) of the view.
  struct ColumnCase {
    const char* name;
    std::function<CSpecialFX*()> make;
    int x0, x1;
  };
  // Each shows in its own columns after a few frames; the columns of those not made yet stay
  // as they were (the ones made before may move: particles keep coming).
  void ShowEachInItsColumns(TestFramebuffer& fb, int width, const ColumnCase* cases, size_t count);

  drev::assets::VFS files_;
  std::unique_ptr<drev::engine::ObjectRenderers> objects_;
  drev::engine::SnapshotBuffer buffer_;
  drev::engine::SnapshotProducer producer_{&buffer_};
  std::unique_ptr<drev::engine::WorldPass> pass_;
  drev::engine::ClientWorldSnapshotSource source_;
  drev::engine::ProduceFrame frame_;
  float time_ = 100;
  ClientEnv env_;
  SfxTestHost host_;
  CSFXMgr mgr_;
};

// Pixels of a column band (x0..x1) that differ from the reference frame.
int Changed(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, int x0, int x1) {
  int n = 0;
  const int height = static_cast<int>(a.size() / 4 / width);
  for (int y = 0; y < height; ++y)
    for (int x = x0; x < x1; ++x) {
      const size_t i = (static_cast<size_t>(y) * width + x) * 4;
      if (std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) + std::abs(a[i + 2] - b[i + 2]) > 24) ++n;
    }
  return n;
}

void SfxDrawGLTest::ShowEachInItsColumns(TestFramebuffer& fb, int width, const ColumnCase* cases, size_t count) {
  for (size_t k = 0; k < count; ++k) {
    const ColumnCase& c = cases[k];
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> before = fb.ReadRgba();
    ASSERT_NE(c.make(), nullptr);
    for (int i = 0; i < 6; ++i) Frame(fb, 1.0f / 60);
    const std::vector<uint8_t> after = fb.ReadRgba();
    EXPECT_GT(Changed(after, before, width, c.x0, c.x1), 3) << "the effect shows in its own columns";
    for (size_t o = k + 1; o < count; ++o)
      EXPECT_EQ(Changed(after, before, width, cases[o].x0 + 4, cases[o].x1 - 4), 0) << cases[o].name;
  }
}

TEST_F(SfxDrawGLTest, ParticlesASpriteAndARibbonAppearWhereTheyStand) {
  constexpr int kW = 96, kH = 64;
  TestFramebuffer fb(kW, kH);
  Frame(fb, 1.0f / 60);
  const std::vector<uint8_t> empty = fb.ReadRgba();

  // 120 units ahead of the camera; 90 units to either side falls into the outer thirds of
  // the image (x grows to the right).
  const float ahead = kDemoStart.z + 120;
  const float y = kDemoStart.y;
  ColumnCase cases[] = {
      {"a particle system",
       [&] {
         PSCREATESTRUCT ps;
         ps.vPos = KRVector{kDemoStart.x + 90, y, ahead};
         ps.vDims = KRVector{6, 6, 6};
         ps.vColor1 = ps.vColor2 = KRVector{255, 255, 255};
         ps.fParticlesPerSecond = 600;
         ps.fParticleLifetime = 5;
         ps.fParticleRadius = 2000;
         return mgr_.CreateSFX(SFX_PARTICLESYSTEM, &ps);
       },
       2 * kW / 3, kW},
      {"a sprite",
       [&] {
         BSCREATESTRUCT bs;
         std::strcpy(bs.szFile, "Sprites\\Spark.spr");
         bs.vPos = KRVector{kDemoStart.x, y, ahead};
         bs.vInitialScale = bs.vFinalScale = KRVector{1, 1, 1};
         bs.vInitialColor = bs.vFinalColor = KRVector{1, 1, 1};
         bs.fInitialAlpha = bs.fFinalAlpha = 1;
         bs.fLifeTime = 10;
         return mgr_.CreateSFX(SFX_BASESCALE, &bs);
       },
       kW / 3, 2 * kW / 3},
      {"a ribbon",
       [&] {
         PLFXCREATESTRUCT pl;
         std::strcpy(pl.szTexture, "SFX\\Particle\\particle.dtx");
         pl.vStartPos = KRVector{kDemoStart.x - 90, y - 20, ahead};
         pl.vEndPos = KRVector{kDemoStart.x - 90, y + 20, ahead};
         pl.fAlphaStart = pl.fAlphaEnd = 1;
         pl.fMaxWidth = 8;
         pl.nNumSegments = 1;
         pl.fLifeTime = 10;
         pl.fAlphaLifeTime = 10;
         return mgr_.CreateSFX(SFX_POLYLINE, &pl);
       },
       0, kW / 3},
  };
  ShowEachInItsColumns(fb, kW, cases, std::size(cases));
  EXPECT_GT(Changed(fb.ReadRgba(), empty, kW, 0, kW), 12);
}

// A poly grid (the pool's surface), a flare sprite and rain lines, each made by the manager
// from its create struct over server stand-ins, in its own column: left, middle, right.
TEST_F(SfxDrawGLTest, APolyGridAFlareSpriteAndRainLinesShow) {
  constexpr int kW = 96, kH = 64;
  TestFramebuffer fb(kW, kH);
  Frame(fb, 1.0f / 60);
  const float ahead = kDemoStart.z + 120;
  const float y = kDemoStart.y;
  // A still stand-in for the server object, its light (user-flag bit 0x1) on.
  auto standIn = [&](const KRVector& at, const KRVector& dims) {
    ObjectCreateStruct ocs;
    ocs.objectType = 0;
    ocs.pos = at;
    ocs.userFlags = 0x1;
    ObjectHandle h = 0;
    env_.client->CreateObject(&h, &ocs);
    env_.client->SetObjectDims(h, &dims);
    return h;
  };
  host_.weather = {{"RainVelNormal", "-300"}, {"RainNumNormalDrops", "20000000"}};
  ColumnCase cases[] = {
      {"a poly grid",
       [&] {
         PGCREATESTRUCT pg;
         pg.hServerObj = standIn(KRVector{kDemoStart.x - 90, y - 30, ahead}, KRVector{});
         pg.body.dims = KRVector{30, 2, 30};
         pg.body.color1 = PackRGB565(KRVector{255, 255, 255});
         pg.body.color2 = PackRGB565(KRVector{255, 255, 255});
         pg.body.alpha = 1;
         pg.body.numPolies = 160;
         return mgr_.CreateSFX(SFX_POLYGRID, &pg);
       },
       0, kW / 3},
      {"a flare sprite",
       [&] {
         LENSFLARECREATESTRUCT lf;
         const KRVector at{kDemoStart.x, y, ahead};
         lf.hServerObj = standIn(at, KRVector{});
         KRRotation facing;  // toward the camera
         env_.client->RotationFromForwardUp(facing, KRVector{0, 0, -1}, KRVector{0, 1, 0});
         env_.client->SetObjectRotation(lf.hServerObj, &facing);
         lf.body.createSprite = 1;
         lf.body.spriteOnly = 1;
         lf.body.useObjectAngle = 1;
         lf.body.minAngle = 90;  // shown from any side it faces
         lf.body.minSpriteAlpha = lf.body.maxSpriteAlpha = 1;
         lf.body.minSpriteScale = lf.body.maxSpriteScale = 1;
         std::strcpy(lf.body.spriteFile, "Sprites\\Spark.spr");
         return mgr_.CreateSFX(SFX_LENSFLARE, &lf);
       },
       kW / 3, 2 * kW / 3},
      {"rain lines",
       [&] {
         WFXCREATESTRUCT w;
         w.hServerObj = standIn(KRVector{kDemoStart.x + 90, y, ahead}, KRVector{20, 60, 10});
         w.body.weatherFlags = WFLAG_NORMAL_RAIN;
         w.body.maxViewDistance = 100000;
         return mgr_.CreateSFX(SFX_WEATHER, &w);
       },
       2 * kW / 3, kW},
  };
  ShowEachInItsColumns(fb, kW, cases, std::size(cases));
}

// The demo's attribute files: the records a shot's effects are made from.
class DemoRecords : public CGlobalMgr {
 public:
  DemoRecords() {
    for (const auto& [path, text] : DemoGameAttributeFiles()) engine_.SetFile(path, text);
    loaded = Init(&engine_);
  }
  void ReportInitError(const char* manager, const char*) override { errors += std::string(manager) + " "; }
  int loaded = 0;
  std::string errors;

 private:
  GameDataEngine engine_;
};

// What a shot leaves and shows, made from the demo's records as the weapon effect makes them:
// the bullet mark on the pillar's face (a sprite lying on the wall, which must not sink into
// it) and the pistol's muzzle flash (light, sprite and a line of particles) at a firer off to
// the left.
TEST_F(SfxDrawGLTest, ARecordMadeMarkAndMuzzleFlashShow) {
  DemoRecords records;
  ASSERT_EQ(records.loaded, 1) << records.errors;
  constexpr int kW = 128, kH = 96;
  TestFramebuffer fb(kW, kH);
  Frame(fb, 1.0f / 60);
  const std::vector<uint8_t> before = fb.ReadRgba();

  // The pillar's face is 256 units ahead (z = 352); the mark sits where a shot hit it.
  MARKCREATESTRUCT mark;
  mark.vPos = KRVector{kDemoStart.x, kDemoStart.y, 352};
  env_.client->RotationFromForwardUp(mark.rRot, KRVector{0, 0, -1}, KRVector{0, 1, 0});
  mark.fScale = 1.0f;  // 32 units across: a few pixels at this size of view
  mark.nAmmoId = 0;
  mark.nSurfaceType = kDemoSurfaceId;
  ASSERT_NE(mgr_.CreateSFX(SFX_MARK, &mark), nullptr);
  for (int i = 0; i < 3; ++i) Frame(fb, 1.0f / 60);
  const std::vector<uint8_t> marked = fb.ReadRgba();
  EXPECT_GT(Changed(marked, before, kW, kW * 3 / 8, kW * 5 / 8), 3) << "the mark shows on the pillar";
  EXPECT_EQ(Changed(marked, before, kW, 0, kW / 3), 0) << "nothing else changed";

  // The firer: an unseen object 120 units ahead and 60 to the left, facing along +z.
  ObjectCreateStruct firer;
  firer.objectType = 3;
  firer.pos = KRVector{kDemoStart.x - 60, kDemoStart.y, kDemoStart.z + 120};
  std::strcpy(firer.fileName, "Sprites\\Spark.spr");
  ObjectHandle gun = 0;
  env_.client->CreateObject(&gun, &firer);
  ASSERT_NE(gun, 0u);
  MUZZLEFLASHCREATESTRUCT mf;
  mf.pWeapon = CWeaponMgr::Instance()->GetWeapon(0);  // DemoPistol
  ASSERT_NE(mf.pWeapon, nullptr);
  mf.hParent = gun;
  mf.vPos = firer.pos;
  ASSERT_NE(mgr_.CreateSFX(SFX_MUZZLEFLASH, &mf), nullptr);
  Frame(fb, 1.0f / 60);
  EXPECT_GT(Changed(fb.ReadRgba(), marked, kW, 0, kW / 3), 3) << "the flash shows at the firer";
  EXPECT_EQ(mgr_.List(SFX_MUZZLEFLASH).Count(), 1u);
}

// A host whose model queries and AI flashlight records are the engine's (the model service
// and the render bridge), the rest the test host's.
class EngineModelHost : public SfxTestHost {
 public:
  bool FindNode(ObjectHandle o, const char* name, uint64_t* node) override { return SFXHost::FindNode(o, name, node); }
  bool GetNodeTransform(ObjectHandle o, uint64_t node, KRVector* p, KRRotation* r) override {
    return SFXHost::GetNodeTransform(o, node, p, r);
  }
  bool FindSocket(ObjectHandle o, const char* name, uint64_t* socket) override {
    return SFXHost::FindSocket(o, name, socket);
  }
  bool GetSocketTransform(ObjectHandle o, uint64_t socket, KRVector* p, KRRotation* r) override {
    return SFXHost::GetSocketTransform(o, socket, p, r);
  }
  void UpdateAiFlashlight(const void* owner, const KRVector* p, const KRVector* d, ObjectHandle light,
                          bool on) override {
    drev::compat::UpdateAiFlashlight(owner, p, d, light, on);
  }
};

// The world's collision as segment queries meet it here: the room's far wall (z = 768).
bool FarWall(const KRVector& from, const KRVector& to, void*, void*, bool, drev::compat::SpatialTrace& out) {
  const float wall = kDemoRoomMax.z;
  if (!(from.z < wall && to.z >= wall)) return false;
  out = drev::compat::SpatialTrace{};
  out.fraction = (wall - from.z) / (to.z - from.z);
  out.point = from + (to - from) * out.fraction;
  out.normal = KRVector{0, 0, -1};
  out.distance = -wall;
  return true;
}

// The demo guard's client half over the engine: its model (the demo's "WinterGuard") loaded
// by the model service from the mounted archive, its character effect made from its create
// struct with the demo's model attributes.
class GuardGLTest : public SfxDrawGLTest {
 protected:
  void SetUp() override {
    SfxDrawGLTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    hooks_ = drev::compat::GetSpatialQueryHooks();
    drev::compat::GetSpatialQueryHooks().intersectWorld = &FarWall;
    drev::compat::GetEngineGlobals().collisionTree = &hooks_;
    drev::compat::GetEngineGlobals().fileSystem = &files_;
    mgr_.SetHost(&engineHost_);
    engineHost_.camera = kDemoStart;
    ASSERT_EQ(records_.loaded, 1) << records_.errors;
  }
  void TearDown() override {
    mgr_.RemoveAll();
    drev::compat::GetEngineGlobals().fileSystem = nullptr;
    drev::compat::GetEngineGlobals().collisionTree = nullptr;
    drev::compat::GetSpatialQueryHooks() = hooks_;
    SfxDrawGLTest::TearDown();
  }
  // A guard at the place facing along +z; hidden, so that only what its effect makes shows.
  CCharacterFX* PlaceGuard(const KRVector& at, bool visible) {
    ObjectCreateStruct ocs;
    ocs.objectType = 1;
    ocs.flags = visible ? 1 : 0;
    ocs.pos = at;
    std::strcpy(ocs.fileName, kDemoGuardModelFile);
    guard_ = 0;
    env_.client->CreateObject(&guard_, &ocs);
    if (!guard_) return nullptr;
    CHARCREATESTRUCT_FX cs;
    cs.hServerObj = guard_;
    CHARCREATESTRUCT body;
    body.modelId = static_cast<uint8_t>(CModelButeMgr::Instance()->FindModel("WinterGuard"));
    cs.SetBody(body);
    return dynamic_cast<CCharacterFX*>(mgr_.CreateSFX(SFX_CHARACTER, &cs));
  }
  void SetUserFlags(ObjectHandle h, uint32_t flags) {
    if (drev::compat::KRObject* o = drev::compat::LookupObject(h)) o->userFlags = flags;
  }
  // The node's world position and axes in the model service's client pose.
  bool Node(const char* name, KRVector* p, KRVector* right, KRVector* up, KRVector* forward) {
    ModelManager* mm = env_.client->GetModelManager();
    uint64_t node = 0;
    KRRotation r;
    if (!mm || mm->FindNode(guard_, name, &node) != KR_OK || mm->GetNodeTransform(guard_, node, p, &r) != KR_OK)
      return false;
    env_.client->GetRotationAxes(r, *right, *up, *forward);
    return true;
  }

  DemoRecords records_;
  EngineModelHost engineHost_;
  drev::compat::SpatialQueryHooks hooks_;
  ObjectHandle guard_ = 0;
};

// The guard's flashlight, switched on by its object's user flag 0x400000: its beam from the
// "LeftHand" socket meets the far wall 150 units ahead, where its light brightens the wall,
// and the renderer takes its record as the frame's flashlight spot (the shadow's light).
TEST_F(GuardGLTest, TheGuardsFlashlightLightsTheFarWall) {
  constexpr int kW = 96, kH = 64;
  TestFramebuffer fb(kW, kH);
  // Right of the pillar ahead as the camera sees it.
  CCharacterFX* fx = PlaceGuard(KRVector{kDemoStart.x + 180, 0, kDemoRoomMax.z - 170}, false);
  ASSERT_NE(fx, nullptr);
  for (int i = 0; i < 3; ++i) Frame(fb, 1.0f / 60);
  const std::vector<uint8_t> dark = fb.ReadRgba();
  EXPECT_FALSE(fx->Flashlight().IsOn());
  KRVector p, d;
  ObjectHandle light = 0;
  EXPECT_FALSE(drev::engine::RenderBridge::FindNearestAiFlashlight(kDemoStart, &p, &d, &light));

  SetUserFlags(guard_, 0x400000);
  for (int i = 0; i < 3; ++i) Frame(fb, 1.0f / 60);
  ASSERT_TRUE(fx->Flashlight().IsOn());
  ASSERT_TRUE(drev::engine::RenderBridge::FindNearestAiFlashlight(kDemoStart, &p, &d, &light));
  EXPECT_EQ(light, fx->Flashlight().GetLight());
  EXPECT_GT(d.z, 0.99f) << "along the guard's facing";
  EXPECT_NEAR(fx->Flashlight().BeamEnd().z, kDemoRoomMax.z, 1.0f) << "the beam stops at the far wall";
  const drev::engine::RenderSnapshot& s = buffer_.ReadSlotForDraw();
  EXPECT_EQ(s.flashlight.valid, 1) << "the frame's flashlight spot";
  bool flagged = false;
  for (const drev::engine::SnapshotLight& l : s.lights) flagged = flagged || (l.handle == light && l.flashlight);
  EXPECT_TRUE(flagged) << "its light casts the spot's shadow";
  const std::vector<uint8_t> lit = fb.ReadRgba();
  int brighter = 0;
  for (int y = kH / 4; y < kH * 3 / 4; ++y)
    for (int x = kW / 2; x < kW * 3 / 4; ++x) {
      const size_t i = (static_cast<size_t>(y) * kW + x) * 4;
      if (lit[i] + lit[i + 1] + lit[i + 2] > dark[i] + dark[i + 1] + dark[i + 2] + 30) ++brighter;
    }
  EXPECT_GT(brighter, 20) << "the spot on the far wall";

  SetUserFlags(guard_, 0);
  Frame(fb, 1.0f / 60);
  EXPECT_FALSE(drev::engine::RenderBridge::FindNearestAiFlashlight(kDemoStart, &p, &d, &light)) << "off: no record";
}

// TRACKPLAYER's message over the engine's model service: the node-control callback turns the
// guard's "Head_node" in its client pose, its face (the up axis) toward a target on its right,
// at the turn rate; the rest of the body keeps its pose.
TEST_F(GuardGLTest, TheGuardsHeadTurnsTowardItsTargetInTheClientPose) {
  constexpr int kW = 32, kH = 32;
  TestFramebuffer fb(kW, kH);
  const KRVector at{200, 0, 400};
  CCharacterFX* fx = PlaceGuard(at, true);
  ASSERT_NE(fx, nullptr);
  ASSERT_GE(fx->NodeController().NodeCount(), 4);
  Frame(fb, 1.0f / 60);
  KRVector p0, right0, up0, forward0, torso0, r, u, f;
  ASSERT_TRUE(Node("Head_node", &p0, &right0, &up0, &forward0));
  ASSERT_TRUE(Node("Torso_node", &torso0, &r, &u, &f));
  EXPECT_NEAR(up0.z, 1.0f, 1e-3f) << "the face looks ahead";
  EXPECT_NEAR(right0.y, 1.0f, 1e-3f);

  ObjectCreateStruct ocs;
  ocs.objectType = 0;
  ocs.pos = p0 + KRVector{300, 0, 300};
  ObjectHandle target = 0;
  env_.client->CreateObject(&target, &ocs);
  CharacterFXMessage m;
  m.object = guard_;
  m.subId = CFX_LOOK_AT_OBJECT;
  m.lookObject = target;
  m.turnRate = 130;
  m.duration = 8;
  m.value = 1;
  GameMessageWriter w;
  WriteCharacterFXMessage(w, m);
  auto* msg = drev::compat::MessageBuffer::CreateReader(w.Data(), w.Size());
  mgr_.HandleObjectFXMsg(msg);
  msg->Release();
  Frame(fb, 1.0f / 60);
  KRVector p1, right1, up1, forward1;
  ASSERT_TRUE(Node("Head_node", &p1, &right1, &up1, &forward1));
  const float step = (1.0f / 60) * 130 / 180 * 3.14159265f;
  EXPECT_NEAR(std::atan2(up1.x, up1.z), step, 2e-3f) << "one step at the turn rate";
  for (int i = 0; i < 40; ++i) Frame(fb, 1.0f / 60);
  ASSERT_TRUE(Node("Head_node", &p1, &right1, &up1, &forward1));
  const float u0 = std::sqrt(0.5f);
  EXPECT_NEAR(std::atan2(up1.x, up1.z), (1 - u0) * 3.14159265f / 2, 2e-3f) << "turned toward the target, right";
  EXPECT_NEAR(VectorMagnitude(p1 - p0), 0.0f, 1e-3f) << "the head turns in place";
  KRVector torso1;
  ASSERT_TRUE(Node("Torso_node", &torso1, &r, &u, &f));
  EXPECT_NEAR(VectorMagnitude(torso1 - torso0), 0.0f, 1e-3f);
}

}  // namespace
}  // namespace drev::test
