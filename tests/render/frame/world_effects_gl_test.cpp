// The world effects on llvmpipe, read back: the flashlight's map holds its caster and the
// lit wall behind the caster is darker; a light slot's maps, fade and clearing; the sun
// cascades' schedule; the caustic heights; the water reflection the rules choose; and a
// model seen in a mirror. Casters and mirror objects are drawn by a small stand-in for the
// entry drawing: a cube of the entry's size at its position.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <span>

#include "../core/world_gl_fixture.h"
#include "app/base/alloc_stats.h"
#include "app/base/cvar.h"
#include "render/core/gl_functions.h"
#include "render/core/mat4.h"
#include "render/core/shader_program.h"
#include "render/frame/mirror_object_pass.h"
#include "render/frame/model_shading.h"
#include "render/frame/render_snapshot.h"
#include "render/frame/shadow_passes.h"
#include "render/frame/sprite_cache.h"
#include "render/frame/sun_cascades.h"
#include "render/frame/water_effects.h"
#include "render/frame/world_lights.h"
#include "support/alloc_counting.h"

namespace drev::test {
namespace {

using drev::engine::CVarRegistry;
using drev::engine::EffectDrawCall;
using drev::engine::RenderSnapshot;
using drev::engine::RenderSnapshotEntry;
using drev::render::Mat4;

constexpr float kPi = 3.14159265f;

// Draws every entry of a call as a cube of its largest dimension, in one colour.
class CubeDrawer {
 public:
  // Built on the first draw: the fixture is made before the GL context.
  void Init() {
    const char* vs =
        "#version 450 core\n"
        "layout(location = 0) in vec3 a_Pos;\n"
        "uniform mat4 u_VP;\n"
        "uniform vec4 u_Place;\n"
        "void main() { gl_Position = u_VP * vec4(u_Place.xyz + a_Pos * u_Place.w, 1.0); }\n";
    const char* fs =
        "#version 450 core\n"
        "uniform vec4 u_Colour;\n"
        "out vec4 o_Colour;\n"
        "void main() { o_Colour = u_Colour; }\n";
    EXPECT_TRUE(program_.Build(vs, fs));
    std::vector<float> v;
    const int faces[6][3] = {{0, 1, 2}, {0, 1, 2}, {1, 2, 0}, {1, 2, 0}, {2, 0, 1}, {2, 0, 1}};
    for (int f = 0; f < 6; ++f) {
      const float s = f % 2 ? 1.0f : -1.0f;
      const float quad[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
      for (const auto& q : quad) {
        float p[3];
        p[faces[f][0]] = q[0];
        p[faces[f][1]] = q[1];
        p[faces[f][2]] = s;
        v.insert(v.end(), p, p + 3);
      }
    }
    mesh_ = std::make_unique<TestMesh>(v, std::vector<int>{3});
  }

  uint64_t operator()(const EffectDrawCall& call) {
    if (!mesh_) Init();
    ++calls;
    last = call;
    last.entries = nullptr;
    has_camera = call.secondaryCamera != nullptr;
    if (has_camera) camera = *call.secondaryCamera;
    last.secondaryCamera = nullptr;
    const auto& gl = drev::render::GL();
    gl.Disable(GL_CULL_FACE);
    gl.Enable(GL_DEPTH_TEST);
    gl.DepthFunc(GL_LEQUAL);
    program_.Use();
    program_.SetMat4("u_VP", call.viewProjection);
    program_.SetVec4("u_Colour", colour[0], colour[1], colour[2], 1);
    uint64_t n = 0;
    for (int i = 0; i < call.count; ++i) {
      const RenderSnapshotEntry* e = call.entries[i];
      const float half = std::max({e->dims.x, e->dims.y, e->dims.z});
      program_.SetVec4("u_Place", e->position.x, e->position.y, e->position.z, half);
      mesh_->Draw(GL_TRIANGLES);
      ++n;
    }
    gl.UseProgram(0);
    drawn += n;
    return n;
  }

  float colour[3] = {1, 0, 0};
  int calls = 0;
  uint64_t drawn = 0;
  EffectDrawCall last;
  bool has_camera = false;
  KRVector camera;

 private:
  drev::render::ShaderProgram program_;
  std::unique_ptr<TestMesh> mesh_;
};

RenderSnapshotEntry& AddCaster(RenderSnapshot& s, KRVector at, float half, ObjectHandle handle) {
  RenderSnapshotEntry& e = s.AddEntry();
  e.type = drev::engine::kSnapModel;
  e.handle = handle;
  e.flags = drev::engine::kEntryVisible;
  e.position = at;
  e.dims = {half, half, half};
  e.extents = e.dims;
  return e;
}

std::vector<float> ReadDepth(uint32_t texture, uint32_t size) {
  std::vector<float> depth(size_t{size} * size);
  drev::render::GL().GetTextureImage(texture, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                                     static_cast<GLsizei>(depth.size() * sizeof(float)), depth.data());
  return depth;
}

// A face look with one solid texture and a uniform fixed lightmap.
int Solid(RenderWorldBuilder& w, const std::string& name, Rgb colour, uint8_t light) {
  return FixedLightLook(w, name, colour, light);
}

class WorldEffectsGLTest : public WorldGLTest {
 protected:
  void SetUp() override {
    WorldGLTest::SetUp();
    drev::engine::ResetModelShadingForTest();
    registry_.RegisterInt("r_shadow_size", 256, 0);
    drev::engine::SetFrameDynamicLights(nullptr, 0);
    drev::engine::CaptureWorldLights(nullptr);
  }
  void TearDown() override {
    // The renderer is shared by every test: it must not keep names of maps deleted here.
    renderer().SetSpotShadow(nullptr, 0, 0);
    for (int i = 0; i < 4; ++i) renderer().SetStaticShadow(i, nullptr, 0, nullptr, 0);
    renderer().SetSunCascades(0, nullptr, nullptr, nullptr, nullptr, 0);
    renderer().SetWaterState(nullptr, 0, 0);
    renderer().SetDynamicLights(nullptr, 0);
    shadows_.Release();
    sun_.Release();
    water_.Release();
    drev::engine::ResetModelShadingForTest();
    drev::engine::SetFrameDynamicLights(nullptr, 0);
    drev::engine::CaptureWorldLights(nullptr);
    WorldGLTest::TearDown();
  }

  drev::engine::ShadowPasses::Inputs ShadowInputs(drev::render::WorldRenderer* world) {
    drev::engine::ShadowPasses::Inputs in;
    in.world = world;
    in.snapshot = &snapshot_;
    in.registry = &registry_;
    in.draw = [this](const EffectDrawCall& c) { return cubes_(c); };
    in.hasRenderer = [](const RenderSnapshotEntry&) { return true; };
    return in;
  }

  // The frame's one white point light of radius 800 at (x, y, z), and its snapshot light.
  void AddPointLight(float x, float y, float z, ObjectHandle handle) {
    light_ = {};
    light_.position[0] = x;
    light_.position[1] = y;
    light_.position[2] = z;
    light_.radius = 800;
    light_.r = light_.g = light_.b = 1;
    drev::engine::SetFrameDynamicLights(&light_, 1);
    drev::engine::SnapshotLight snap_light;
    snap_light.handle = handle;
    snapshot_.lights.push_back(snap_light);
  }

  CVarRegistry registry_;
  RenderSnapshot snapshot_;
  CubeDrawer cubes_;
  drev::engine::ModelLight light_;
  drev::engine::ShadowPasses shadows_;
  drev::engine::SunCascades sun_;
  drev::engine::WaterEffects water_;
};

TEST_F(WorldEffectsGLTest, FlashlightMapHoldsItsCasterAndTheWallBehindItIsDarker) {
  RenderWorldBuilder w;
  const int grey = Solid(w, "Tex/Grey", {200, 200, 200}, 40);
  RenderModelSpec main;
  main.name = "PhysicsBSP";
  main.brushes.AddBrush(Room({0, 0, 0}, {256, 128, 512}, {grey, grey, grey, grey, grey, grey}));
  w.AddModel(std::move(main));
  ASSERT_TRUE(Load(w));

  const KRVector eye{128, 64, 300};
  snapshot_.flashlight.valid = 1;
  snapshot_.flashlight.position = eye;
  snapshot_.flashlight.direction = {0, 0, -1};
  AddCaster(snapshot_, {128, 64, 150}, 20, 7);
  AddCaster(snapshot_, {128, 64, 150}, 20, 8).hiddenMain = 1;  // hidden: never drawn
  // A view model's position is camera space: it must not cast from there, nor an additive model.
  AddCaster(snapshot_, {128, 64, 100}, 20, 9).flags |= drev::engine::kEntryCameraRelative;
  AddCaster(snapshot_, {128, 64, 100}, 20, 10).flags2 = 0x4;
  auto in = ShadowInputs(&renderer());
  in.shadowMask = 1;
  ASSERT_TRUE(shadows_.RenderFlashlight(in));
  EXPECT_EQ(cubes_.calls, 1);
  EXPECT_EQ(cubes_.drawn, 1u);
  EXPECT_TRUE(cubes_.last.shadowPass);
  EXPECT_TRUE(drev::engine::ModelShading().spotOn);

  // The map: the caster in the middle, nearer than the wall at its edge.
  const uint32_t size = shadows_.SpotMap().Size();
  ASSERT_EQ(size, 256u);
  const auto depth = ReadDepth(shadows_.SpotMap().DepthTexture(), size);
  const float middle = depth[size_t{size / 2} * size + size / 2];
  const float edge = depth[size_t{size / 2} * size + 8];
  EXPECT_LT(middle, edge - 0.05f) << "the caster is in front of the wall";
  EXPECT_LT(edge, 1.0f) << "the world itself is in the map";

  // The wall behind the caster, lit by the flashlight's light, is darker than beside it.
  drev::render::DynamicLight torch;
  torch.x = eye.x;
  torch.y = eye.y;
  torch.z = eye.z;
  torch.radius = 1000;
  torch.r = torch.g = torch.b = 1;
  renderer().SetDynamicLights(&torch, 1);
  TestFramebuffer fb(48, 32);
  View(fb, eye, kPi, 0);
  const auto shadowed = fb.Pixel(24, 16);
  const auto lit = fb.Pixel(40, 16);
  EXPECT_LT(shadowed[0] + 40, lit[0]) << "shadowed " << int(shadowed[0]) << " lit " << int(lit[0]);

  // Without the flashlight the spot shadow is withdrawn and the wall is lit evenly.
  snapshot_.flashlight.valid = 0;
  EXPECT_FALSE(shadows_.RenderFlashlight(in));
  EXPECT_FALSE(drev::engine::ModelShading().spotOn);
  View(fb, eye, kPi, 0);
  EXPECT_NEAR(fb.Pixel(24, 16)[0], fb.Pixel(22, 16)[0], 3);
  EXPECT_GT(fb.Pixel(24, 16)[0], shadowed[0] + 40);
}

TEST_F(WorldEffectsGLTest, LightSlotsRenderFadeInAndClear) {
  // A point light (not the flashlight) with two casters below it.
  AddPointLight(0, 300, 0, 12);
  AddCaster(snapshot_, {0, 0, 40}, 20, 1);
  AddCaster(snapshot_, {30, 0, -20}, 20, 2);
  snapshot_.timeStamp = 3.0;
  auto in = ShadowInputs(nullptr);

  shadows_.Render(in);
  ASSERT_EQ(shadows_.SlotsActive(), 1);
  EXPECT_FALSE(shadows_.SpotActive());
  EXPECT_EQ(shadows_.LastSlotModelDraws(), 2u);
  const auto& slot = drev::engine::ModelShading().statics[0];
  EXPECT_TRUE(slot.on);
  EXPECT_FLOAT_EQ(slot.posRad[3], 800 * 0.4f);  // first frame of its fade
  EXPECT_FALSE(drev::engine::ModelShading().statics[1].on);
  ASSERT_EQ(shadows_.ShadowLightIds().size(), 1u);
  EXPECT_EQ(shadows_.ShadowLightIds()[0], 12 + (int64_t{1} << 32));
  // The caster map shows the casters below the light; the world map (no world) is empty.
  const uint32_t size = shadows_.SlotCasterMap(0).Size();
  const auto casters = ReadDepth(shadows_.SlotCasterMap(0).DepthTexture(), size);
  const auto world = ReadDepth(shadows_.SlotWorldMap(0).DepthTexture(), size);
  EXPECT_LT(*std::min_element(casters.begin(), casters.end()), 0.999f);
  EXPECT_FLOAT_EQ(*std::min_element(world.begin(), world.end()), 1.0f);

  snapshot_.timeStamp = 3.125;
  snapshot_.frameNumber = 2;
  shadows_.ResetCounts();
  shadows_.Render(in);
  EXPECT_FLOAT_EQ(drev::engine::ModelShading().statics[0].posRad[3], 800 * (0.4f + 0.6f * 0.5f));
  // The light camera did not move: the world map is kept, the casters drawn again.
  EXPECT_EQ(shadows_.SlotRenders(), 1u);
  EXPECT_EQ(shadows_.WorldMapRenders(), 0u);
  EXPECT_EQ(shadows_.LastSlotModelDraws(), 2u);
  // A caster moves, so does the light camera: the world map is drawn again.
  snapshot_.entries[1].position.x = 60;
  shadows_.Render(in);
  EXPECT_EQ(shadows_.WorldMapRenders(), 1u);

  // Level 1 keeps only the flashlight: every slot is cleared.
  registry_.RegisterInt("r_shadows", 1, 0);
  shadows_.Render(in);
  EXPECT_FALSE(drev::engine::ModelShading().statics[0].on);
  EXPECT_TRUE(shadows_.ShadowLightIds().empty());
  registry_.SetString("r_shadows", "2");

  // No casters: no slot is drawn and all four are cleared.
  snapshot_.entries.clear();
  shadows_.ResetCounts();
  shadows_.Render(in);
  EXPECT_EQ(shadows_.SlotRenders(), 0u);
  for (const auto& s : drev::engine::ModelShading().statics) EXPECT_FALSE(s.on);

  // A point light whose casters lie behind their own centroid direction draws no map:
  // casters on opposite sides of the light.
  AddCaster(snapshot_, {0, 300, 200}, 10, 1);
  AddCaster(snapshot_, {0, 300, -200}, 10, 2);
  shadows_.Render(in);
  EXPECT_EQ(shadows_.SlotRenders(), 0u);
}

// The light slots' summary line, logged every 72nd frame when it changed: a line longer than
// any before it is kept without an allocation on the render worker.
TEST_F(WorldEffectsGLTest, ALongerShadowSummaryLineIsKeptWithoutAllocating) {
  drev::render::MarkDriverCalls();
  AddPointLight(0, 300, 0, 12);
  snapshot_.timeStamp = 3.0;
  const auto in = ShadowInputs(nullptr);
  const auto allocations = [&](int frames) {
    return AllocationsDuring([&] {
      for (int i = 0; i < frames; ++i) shadows_.Render(in);
    });
  };
  // The short line (the light, no casters) logged, then the casters' slot made.
  allocations(73);
  AddCaster(snapshot_, {0, 0, 40}, 20, 1);
  AddCaster(snapshot_, {30, 0, -20}, 20, 2);
  allocations(10);
  ASSERT_EQ(shadows_.SlotsActive(), 1);
  // The next logged frame's line names the slot's light and is longer.
  EXPECT_EQ(allocations(72), 0u);
}

TEST_F(WorldEffectsGLTest, SunCascadesFollowTheirScheduleAndClearWhenTheSunIsWeak) {
  auto world_with_sun = [](float bright) {
    RenderWorldBuilder w;
    const int grey = Solid(w, "Tex/Grey", {200, 200, 200}, 100);
    RenderModelSpec main;
    main.name = "PhysicsBSP";
    main.brushes.AddBrush(Room({0, 0, 0}, {1024, 256, 1024}, {grey, grey, grey, grey, grey, grey}));
    w.AddModel(std::move(main));
    ObjectSpec sun;
    sun.class_name = "StaticSunLight";
    sun.props = {PropString("Name", "Sun0"), PropVector("InnerColor", 255, 255, 255), PropFloat("BrightScale", bright, 3)};
    w.AddObject(sun);
    return w;
  };
  RenderWorldBuilder w = world_with_sun(1.0f);
  ASSERT_TRUE(Load(w));
  drev::engine::CaptureWorldLights(&world_);

  drev::engine::SunCascades::Inputs in;
  in.world = &renderer();
  in.snapshot = &snapshot_;
  in.registry = &registry_;
  in.width = 64;
  in.height = 48;
  in.cullingPosition[0] = 512;
  in.cullingPosition[1] = 100;
  in.cullingPosition[2] = 512;
  in.draw = [this](const EffectDrawCall& c) { return cubes_(c); };
  in.hasRenderer = [](const RenderSnapshotEntry&) { return true; };
  AddCaster(snapshot_, {512, 50, 700}, 20, 3);

  struct Step {
    uint64_t serial;
    int pass_kind;
    uint32_t layers;
  } steps[] = {
      {10, 0, 3},  // the first snapshot renders all three
      {10, 0, 0},  // the same snapshot again (the second eye)
      {11, 0, 2},  // odd: cascades 0 and 1
      {12, 0, 2},  // even: cascades 0 and 2
      {13, 1, 0},  // a panel pass never re-renders
      {14, 2, 0},  // nor a lens pass
  };
  for (const Step& s : steps) {
    snapshot_.frameNumber = s.serial;
    in.passKind = s.pass_kind;
    sun_.ResetCounts();
    sun_.Render(in);
    EXPECT_EQ(sun_.LayerRenders(), s.layers) << s.serial;
    EXPECT_TRUE(sun_.Bound()) << s.serial;
  }
  EXPECT_EQ(drev::engine::ModelShading().sunCount, 3);
  EXPECT_NEAR(drev::engine::ModelShading().sunSplit[0], 542.66f, 0.01f);
  EXPECT_FLOAT_EQ(drev::engine::ModelShading().sunSplit[2], 3600.0f);
  // The caster was drawn into cascades 0 and 1 of the first snapshot, never into 2.
  EXPECT_GE(cubes_.calls, 2);
  // Cascade 0 holds the floor.
  const auto layer0 = [&] {
    std::vector<float> d(size_t{1024} * 1024 * 3);
    gl().GetTextureImage(sun_.Array().DepthTexture(), 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                         static_cast<GLsizei>(d.size() * sizeof(float)), d.data());
    return std::vector<float>(d.begin(), d.begin() + 1024 * 1024);
  }();
  EXPECT_LT(*std::min_element(layer0.begin(), layer0.end()), 0.999f);

  // Level 1: cleared, and the schedule starts over.
  registry_.RegisterInt("r_shadows", 1, 0);
  sun_.Render(in);
  EXPECT_FALSE(sun_.Bound());
  EXPECT_FALSE(sun_.Rendered(0));
  EXPECT_EQ(drev::engine::ModelShading().sunCount, 0);
  registry_.SetString("r_shadows", "2");
  snapshot_.frameNumber = 15;
  in.passKind = 0;
  sun_.ResetCounts();
  sun_.Render(in);
  EXPECT_EQ(sun_.LayerRenders(), 3u);

  // A sun of strength 0.0199 is too weak; 0.0201 is enough.
  for (auto [bright, bound] : {std::pair{0.0199f, false}, std::pair{0.0201f, true}}) {
    RenderWorldBuilder weak = world_with_sun(bright);
    const std::string& bytes = weak.WorldBytes();
    drev::assets::WorldFile file;
    ASSERT_TRUE(drev::test::ParseWorldBytes(bytes, file));
    drev::engine::CaptureWorldLights(&file);
    snapshot_.frameNumber += 1;
    sun_.Render(in);
    EXPECT_EQ(sun_.Bound(), bound) << bright;
  }
}

// The flashlight's map and the sun's cascades are kept from snapshot to snapshot and drawn
// again only where casters came, went or changed: after every step the kept map holds
// exactly what a map drawn whole from the same snapshot holds, and a moved light (or
// camera, for the cascades) draws the whole map.
TEST_F(WorldEffectsGLTest, KeptLightMapsHoldWhatAWholeRedrawGives) {
  RenderWorldBuilder w;
  const int grey = Solid(w, "Tex/Grey", {200, 200, 200}, 40);
  RenderModelSpec main;
  main.name = "PhysicsBSP";
  main.brushes.AddBrush(Room({0, 0, 0}, {256, 128, 512}, {grey, grey, grey, grey, grey, grey}));
  main.brushes.AddBrush(LookedBox({150, 0, 60}, {200, 70, 110}, grey));
  w.AddModel(std::move(main));
  ASSERT_TRUE(Load(w));

  snapshot_.flashlight.valid = 1;
  snapshot_.flashlight.position = {128, 64, 300};
  snapshot_.flashlight.direction = {0, -0.1f, -1};
  AddCaster(snapshot_, {128, 64, 150}, 6, 7);
  AddCaster(snapshot_, {90, 40, 120}, 4, 8);
  auto in = ShadowInputs(&renderer());
  in.shadowMask = 1;
  const uint32_t size = 256;

  struct Step {
    const char* what;
    std::function<void()> change;
    uint32_t whole, region;  // renders of the kept map
  };
  const Step steps[] = {
      {"first snapshot", [] {}, 1, 0},
      {"nothing changed", [] {}, 0, 0},
      {"a caster moved", [&] { snapshot_.entries[0].position.x += 9; }, 0, 1},
      {"a caster turned", [&] { snapshot_.entries[1].rotation = {0, 0.38f, 0, 0.92f}; }, 0, 1},
      {"a caster went",
       [&] {
         snapshot_.entries[1].flags = 0;
         snapshot_.entries[1].hiddenMain = 1;
       },
       0, 1},
      {"a caster came", [&] { AddCaster(snapshot_, {170, 80, 90}, 3, 9); }, 0, 1},
      // Its box reaches behind the light: it may cover any texel.
      {"a caster at the light", [&] { snapshot_.entries[2].position = snapshot_.flashlight.position; }, 1, 0},
      {"it went on", [&] { snapshot_.entries[2].position = {150, 70, 80}; }, 1, 0},
      {"the light moved", [&] { snapshot_.flashlight.position.x -= 12; }, 1, 0},
      {"a caster moved after", [&] { snapshot_.entries[0].position.y -= 6; }, 0, 1},
  };
  for (const Step& step : steps) {
    step.change();
    shadows_.ResetCounts();
    ASSERT_TRUE(shadows_.RenderFlashlight(in)) << step.what;
    EXPECT_EQ(shadows_.SpotWholeRenders(), step.whole) << step.what;
    EXPECT_EQ(shadows_.SpotRegionRenders(), step.region) << step.what;
    drev::engine::ShadowPasses whole;
    ASSERT_TRUE(whole.RenderFlashlight(in));
    EXPECT_EQ(ReadDepth(shadows_.SpotMap().DepthTexture(), size), ReadDepth(whole.SpotMap().DepthTexture(), size))
        << step.what;
    whole.Release();
  }

  // The sun's cascades: a camera that stays keeps each cascade; a caster moving in cascade
  // 0 redraws its region; a camera that moves redraws whole.
  RenderWorldBuilder sunny;
  const int floor = Solid(sunny, "Tex/Grey", {200, 200, 200}, 100);
  RenderModelSpec ground;
  ground.name = "PhysicsBSP";
  ground.brushes.AddBrush(Room({0, 0, 0}, {1024, 256, 1024}, {floor, floor, floor, floor, floor, floor}));
  sunny.AddModel(std::move(ground));
  ObjectSpec sun;
  sun.class_name = "StaticSunLight";
  sun.props = {PropString("Name", "Sun0"), PropVector("InnerColor", 255, 255, 255), PropFloat("BrightScale", 1, 3)};
  sunny.AddObject(sun);
  ASSERT_TRUE(Load(sunny));
  drev::engine::CaptureWorldLights(&world_);
  snapshot_.entries.clear();
  AddCaster(snapshot_, {512, 40, 600}, 20, 3);
  drev::engine::SunCascades::Inputs sun_in;
  sun_in.world = &renderer();
  sun_in.snapshot = &snapshot_;
  sun_in.registry = &registry_;
  sun_in.width = 64;
  sun_in.height = 48;
  sun_in.cullingPosition[0] = 512;
  sun_in.cullingPosition[1] = 100;
  sun_in.cullingPosition[2] = 512;
  sun_in.draw = [this](const EffectDrawCall& c) { return cubes_(c); };
  sun_in.hasRenderer = [](const RenderSnapshotEntry&) { return true; };
  auto layer0 = [&](const drev::engine::SunCascades& s) {
    std::vector<float> d(size_t{1024} * 1024 * 3);
    gl().GetTextureImage(s.Array().DepthTexture(), 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                         static_cast<GLsizei>(d.size() * sizeof(float)), d.data());
    return std::vector<float>(d.begin(), d.begin() + 1024 * 1024);
  };
  const Step sun_steps[] = {
      {"first snapshot", [] {}, 3, 0},
      {"nothing changed", [] {}, 0, 0},
      {"the caster moved", [&] { snapshot_.entries[0].position.z += 30; }, 0, 2},
      {"the camera moved", [&] { sun_in.cullingPosition[0] += 300; }, 2, 0},
  };
  uint64_t serial = 100;
  for (const Step& step : sun_steps) {
    step.change();
    snapshot_.frameNumber = ++serial;
    sun_.ResetCounts();
    sun_.Render(sun_in);
    EXPECT_EQ(sun_.LayerWholeRenders(), step.whole) << step.what;
    EXPECT_EQ(sun_.LayerRegionRenders(), step.region) << step.what;
    drev::engine::SunCascades whole;
    whole.Render(sun_in);
    EXPECT_EQ(layer0(sun_), layer0(whole)) << step.what;
    whole.Release();
  }
}

TEST_F(WorldEffectsGLTest, CausticHeightsReachBothRenderersForTheFirstTwoSurfaces) {
  drev::engine::SpriteCacheEntry water{5, 16, 16, false, false, true};
  for (int i = 0; i < 3; ++i) {
    auto& g = snapshot_.polygrids.Add();
    g.width = 8 + 2 * static_cast<uint32_t>(i);
    g.height = 4;
    g.heights.resize(size_t{g.width} * g.height);
    for (size_t k = 0; k < g.heights.size(); ++k) g.heights[k] = static_cast<uint8_t>(static_cast<int8_t>(k) - 10);
    std::snprintf(g.texture, sizeof g.texture, "tex/water/lake%d.dtx", i);
    RenderSnapshotEntry& e = snapshot_.AddEntry();
    e.type = drev::engine::kSnapPolyGrid;
    e.handle = 40u + static_cast<uint32_t>(i);
    e.position = {1000.0f * static_cast<float>(i), 10, 0};
    e.scale = {4, 0.5f, 4};
    e.polyGridIndex = i;
  }
  drev::engine::WaterEffects::Inputs in;
  in.snapshot = &snapshot_;
  in.registry = &registry_;
  in.sprites = [&](const char*) { return &water; };
  in.time = 2.5f;
  ASSERT_EQ(water_.Update(in), 2);
  EXPECT_EQ(water_.Items().size(), 3u);
  EXPECT_EQ(water_.ExtraPlanes().size(), 3u);
  EXPECT_EQ(water_.CausticWidth(), 10u);  // the larger of the first two
  EXPECT_EQ(drev::engine::ModelShading().causticCount, 2);
  EXPECT_FLOAT_EQ(drev::engine::ModelShading().causticParam[0][3], 64.0f);  // amplitude 0.5 x 128
  // Layer 1 holds the second grid's heights, turned unsigned.
  std::vector<uint8_t> texels(size_t{10} * 4 * 2);
  gl().PixelStorei(GL_PACK_ALIGNMENT, 1);
  gl().GetTextureImage(water_.CausticTexture(), 0, GL_RED, GL_UNSIGNED_BYTE, static_cast<GLsizei>(texels.size()),
                       texels.data());
  gl().PixelStorei(GL_PACK_ALIGNMENT, 4);
  const auto& second = snapshot_.polygrids[1].heights;
  for (size_t k = 0; k < second.size(); ++k)
    ASSERT_EQ(texels[40 + k], static_cast<uint8_t>(second[k] + 128u)) << k;

  // A grid longer than any texture keeps its water state without heights (and makes no
  // GL error).
  auto& wide = snapshot_.polygrids[0];
  wide.width = 40000;
  wide.heights.assign(size_t{40000} * wide.height, 0);
  ASSERT_EQ(water_.Update(in), 2);
  EXPECT_FLOAT_EQ(drev::engine::ModelShading().causticParam[0][3], 0.0f);
  EXPECT_EQ(drev::engine::ModelShading().causticGrid[0][0], 0.0f);
  // The second surface's heights still arrive whole, row by row.
  std::fill(texels.begin(), texels.end(), 0);
  gl().PixelStorei(GL_PACK_ALIGNMENT, 1);
  gl().GetTextureImage(water_.CausticTexture(), 0, GL_RED, GL_UNSIGNED_BYTE, static_cast<GLsizei>(texels.size()),
                       texels.data());
  gl().PixelStorei(GL_PACK_ALIGNMENT, 4);
  for (size_t k = 0; k < second.size(); ++k)
    ASSERT_EQ(texels[40 + k], static_cast<uint8_t>(second[k] + 128u)) << k;

  // Caustics off: nothing handed over; water quality off: no items at all.
  registry_.RegisterInt("r_water_caustics", 0, 0);
  EXPECT_EQ(water_.Update(in), 0);
  EXPECT_EQ(drev::engine::ModelShading().causticCount, 0);
  EXPECT_EQ(water_.Items().size(), 3u);
  registry_.RegisterInt("r_water_quality", 0, 0);
  water_.Update(in);
  EXPECT_TRUE(water_.Items().empty());
}

TEST_F(WorldEffectsGLTest, WaterShowsTheReflectionTheRulesChoose) {
  RenderWorldBuilder w;
  WaterPoolWorld(w);
  ASSERT_TRUE(Load(w));

  const float eye[3] = {256, 60, 40};
  const auto q = YawPitch(0, 0.3f);
  TestFramebuffer fb(48, 32);
  const Mat4 view = drev::render::Mat4CameraView(eye, q[0], q[1], q[2], q[3]);
  const Mat4 proj = drev::render::Mat4Perspective(1.2f, 48.0f / 32.0f, 1, 8000);
  auto draw = [&](int* chosen) {
    auto& r = renderer();
    r.Inputs().plane_ready = -1;
    ++r.Inputs().frame_counter;
    r.ComputeVisibility(eye);
    *chosen = water_.RenderReflection(r, &registry_, view.data(), proj.data(), fb.width(), fb.height(), eye);
    fb.Bind();
    gl().ClearColor(0, 0, 0, 1);
    gl().DepthMask(GL_TRUE);
    gl().StencilMask(0xFF);
    gl().Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    r.Draw(view.data(), proj.data(), true, 1);
    r.Draw(view.data(), proj.data(), true, 2);
    return fb.Pixel(24, 8);
  };
  int chosen = -2;
  const auto reflected = draw(&chosen);
  EXPECT_EQ(chosen, 0);
  // A plane larger than the allowed area does not reflect.
  registry_.RegisterFloat("r_water_reflect_area", 1000.0f, 0, 0, 0);
  const auto too_large = draw(&chosen);
  EXPECT_EQ(chosen, -1);
  EXPECT_GT(reflected[0], too_large[0] + 15) << "the red walls show in the water";
  // Reflection switched off.
  registry_.SetString("r_water_reflect_area", "2500000");
  registry_.RegisterInt("r_water_reflect", 0, 0);
  draw(&chosen);
  EXPECT_EQ(chosen, -1);
}

// A light slot keeps its world map only while the world seen from the light is the same:
// switching "DrawPortals" puts the mirror surface into the depth (or takes it out).
TEST_F(WorldEffectsGLTest, ALightSlotRedrawsItsWorldMapWhenPortalsAreSwitched) {
  RenderWorldBuilder w;
  MirrorWorld(w);
  ASSERT_TRUE(Load(w));
  AddPointLight(128, 64, 300, 3);
  AddCaster(snapshot_, {128, 64, 150}, 10, 1);  // the light looks at the mirror wall (z = 0)
  auto in = ShadowInputs(&renderer());
  auto centre_depth = [&] {
    const uint32_t size = shadows_.SlotWorldMap(0).Size();
    return ReadDepth(shadows_.SlotWorldMap(0).DepthTexture(), size)[size_t{size / 2} * size + size / 2];
  };

  renderer().Inputs().draw_portals = 1;
  shadows_.Render(in);
  ASSERT_EQ(shadows_.SlotsActive(), 1);
  EXPECT_EQ(shadows_.WorldMapRenders(), 1u);
  EXPECT_FLOAT_EQ(centre_depth(), 1.0f) << "a mirror with portals on is not an ordinary surface";
  shadows_.ResetCounts();
  shadows_.Render(in);
  EXPECT_EQ(shadows_.WorldMapRenders(), 0u) << "nothing changed: the map is kept";

  renderer().Inputs().draw_portals = 0;
  shadows_.Render(in);
  EXPECT_EQ(shadows_.WorldMapRenders(), 1u);
  EXPECT_LT(centre_depth(), 0.999f) << "with portals off the mirror wall is in the depth";
  renderer().Inputs().draw_portals = 1;
}

TEST_F(WorldEffectsGLTest, MirrorShowsTheModelBehindTheCamera) {
  RenderWorldBuilder w;
  MirrorWorld(w);
  ASSERT_TRUE(Load(w));
  const float eye[3] = {128, 64, 300};
  const auto q = YawPitch(kPi, 0);  // looking along -z at the mirror
  const Mat4 view = drev::render::Mat4CameraView(eye, q[0], q[1], q[2], q[3]);
  const Mat4 proj = drev::render::Mat4Perspective(1.2f, 48.0f / 32.0f, 1, 8000);
  snapshot_.cameraPosition = {eye[0], eye[1], eye[2]};
  // A model behind the camera (seen only in the mirror) and one kept out of reflections.
  AddCaster(snapshot_, {128, 64, 420}, 30, 1);
  AddCaster(snapshot_, {60, 64, 420}, 20, 2).flags2 = drev::engine::kEntryFlags2NoSecondary;
  std::vector<const RenderSnapshotEntry*> entries;
  for (const auto& e : snapshot_.entries) entries.push_back(&e);

  TestFramebuffer fb(48, 32);
  drev::engine::ModelFog camera_fog;
  camera_fog.enabled = true;
  camera_fog.nearZ = 7;
  drev::engine::MirrorObjectPass pass;
  auto frame = [&](bool with_objects) {
    auto& r = renderer();
    ++r.Inputs().frame_counter;
    r.ComputeVisibility(eye);
    fb.Bind();
    gl().ClearColor(0, 0, 0, 1);
    gl().DepthMask(GL_TRUE);
    gl().StencilMask(0xFF);
    gl().Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    r.CollectVisibleMirrors(view.data(), proj.data());
    drev::engine::MirrorObjectPass::Inputs in;
    in.world = &r;
    in.snapshot = &snapshot_;
    in.entries = entries.data();
    in.count = static_cast<int>(entries.size());
    in.view = view.data();
    in.projection = proj.data();
    in.cameraFog = &camera_fog;
    in.registry = &registry_;
    if (with_objects) in.draw = [this](const EffectDrawCall& c) { return cubes_(c); };
    const int views = pass.Render(in);
    r.Draw(view.data(), proj.data(), true, 1);
    r.Draw(view.data(), proj.data(), true, 2);
    return views;
  };
  EXPECT_EQ(frame(false), 1);
  const auto plain = fb.Pixel(24, 16);
  EXPECT_GT(plain[1], 150) << "the green wall behind the camera";
  EXPECT_EQ(frame(true), 1);
  const auto with_model = fb.Pixel(24, 16);
  EXPECT_GT(with_model[0], 150) << "the red model in the mirror";
  EXPECT_LT(with_model[1], 80);
  EXPECT_EQ(pass.EntriesDrawn(), 1u);  // the other is kept out of reflections
  ASSERT_TRUE(cubes_.has_camera);
  EXPECT_FALSE(cubes_.last.shadowPass);
  EXPECT_NEAR(cubes_.camera.z, -300.0f, 0.5f) << "the mirror camera stands behind the mirror";
  // The frame's fog record comes back as it was.
  EXPECT_TRUE(camera_fog.enabled);
  EXPECT_FLOAT_EQ(camera_fog.nearZ, 7);
}

// More objects come into a mirror's frame as play goes on (debris, shells, a body): once the
// mirror has been drawn, a frame with more entries than any before allocates nothing on our
// side of the pass (what the driver allocates inside our GL calls is its own).
TEST_F(WorldEffectsGLTest, AMirrorFrameWithMoreObjectsThanBeforeAllocatesNothing) {
  drev::render::MarkDriverCalls();
  RenderWorldBuilder w;
  MirrorWorld(w);
  ASSERT_TRUE(Load(w));
  const float eye[3] = {128, 64, 300};
  const auto q = YawPitch(kPi, 0);
  const Mat4 view = drev::render::Mat4CameraView(eye, q[0], q[1], q[2], q[3]);
  const Mat4 proj = drev::render::Mat4Perspective(1.2f, 48.0f / 32.0f, 1, 8000);
  TestFramebuffer fb(48, 32);
  drev::engine::MirrorObjectPass pass;
  std::vector<const RenderSnapshotEntry*> entries;
  entries.reserve(512);
  const auto frame = [&](int objects) {
    snapshot_.Clear();
    snapshot_.cameraPosition = {eye[0], eye[1], eye[2]};
    for (int i = 0; i < objects; ++i)
      AddCaster(snapshot_, {100 + static_cast<float>(i % 8) * 8, 64, 400 + static_cast<float>(i / 8) * 8}, 3,
                static_cast<ObjectHandle>(1 + i));
    entries.clear();
    for (const auto& e : snapshot_.entries) entries.push_back(&e);
    auto& r = renderer();
    ++r.Inputs().frame_counter;
    r.ComputeVisibility(eye);
    fb.Bind();
    gl().Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    r.CollectVisibleMirrors(view.data(), proj.data());
    drev::engine::MirrorObjectPass::Inputs in;
    in.world = &r;
    in.snapshot = &snapshot_;
    in.entries = entries.data();
    in.count = static_cast<int>(entries.size());
    in.view = view.data();
    in.projection = proj.data();
    in.registry = &registry_;
    in.draw = [](const EffectDrawCall& c) { return static_cast<uint64_t>(c.count); };
    return AllocationsDuring([&] { EXPECT_EQ(pass.Render(in), 1); });
  };
  frame(2);
  frame(2);
  for (const int objects : {8, 40, 200}) {
    SCOPED_TRACE(objects);
    EXPECT_EQ(frame(objects), 0u);
    EXPECT_EQ(pass.LastList().size(), static_cast<size_t>(objects));
  }
}

}  // namespace
}  // namespace drev::test
