// The world program comes in feature sets: a draw uses the program of the shadows and
// caustics it has inputs for, and a shadow pass the depth-only form. Each must draw exactly what the full
// program draws with the same inputs (a feature left out is a feature whose input is off).
// The reference is a second renderer whose program library hands out the full program
// under every feature set.
#include <gtest/gtest.h>

#include "render/core/mat4.h"
#include "render/core/program_library.h"
#include "render/core/program_variant.h"
#include "render/core/shadow_map.h"
#include "world_gl_fixture.h"

namespace drev::test {
namespace {

using drev::render::Mat4;
using drev::render::ShadowMap;
using drev::render::WorldRenderer;

constexpr uint32_t kSpot = drev::render::kProgramSpotShadow;
constexpr uint32_t kStatic = drev::render::kProgramStaticShadows;
constexpr uint32_t kSun = drev::render::kProgramSunShadows;
constexpr uint32_t kDepth = drev::render::kProgramDepthOnly;
constexpr uint32_t kDepthOpaque = drev::render::kProgramDepthOpaque;
constexpr uint32_t kCaustics = drev::render::kProgramCaustics;

// A lit room with a pillar and, above the floor, a grating whose texture is cut out by the
// alpha test (alpha 0 and 255 in 2 x 2 blocks).
void PillarRoomWorld(RenderWorldBuilder& w) {
  const int grey = FixedLightLook(w, "Tex/Grey", {150, 150, 150});
  const int brick = FixedLightLook(w, "Tex/Brick", {180, 90, 60});
  TextureSpec grate;
  grate.name = "Tex/Grate";
  grate.size = 8;
  grate.texel = [](int x, int y) {
    return std::array<uint8_t, 4>{40, 200, 40, static_cast<uint8_t>(((x / 2 + y / 2) % 2) ? 255 : 0)};
  };
  w.AddTexture(grate);
  SurfaceLook cut;
  cut.texture = "Tex/Grate.dtx";
  cut.flags = 0x9;
  cut.fixed_light = true;
  cut.light = {132, 132, 132};
  const int grating = w.AddLook(cut);
  RenderModelSpec main;
  main.name = "PhysicsBSP";
  main.brushes.AddBrush(Room({0, 0, 0}, {512, 256, 512}, {brick, brick, grey, grey, brick, brick}));
  main.brushes.AddBrush(LookedBox({224, 0, 224}, {288, 200, 288}, grey));
  main.brushes.AddBrush(LookedBox({64, 90, 300}, {200, 96, 460}, grating));
  w.AddModel(std::move(main));
}

// A light's look-at view along a direction (GL eye space, not the game camera's mirrored
// one: shadow passes cull the faces turned to the light).
Mat4 LightView(const float position[3], const float direction[3]) {
  float d[3] = {direction[0], direction[1], direction[2]};
  const float dl = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  for (float& c : d) c /= dl;
  const float up[3] = {0, 1, 0};
  float r[3] = {d[1] * up[2] - d[2] * up[1], d[2] * up[0] - d[0] * up[2], d[0] * up[1] - d[1] * up[0]};
  const float rl = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
  for (float& c : r) c /= rl;
  const float u[3] = {r[1] * d[2] - r[2] * d[1], r[2] * d[0] - r[0] * d[2], r[0] * d[1] - r[1] * d[0]};
  const float* rows[3] = {r, u, d};
  Mat4 v = drev::render::Mat4Identity();
  for (int row = 0; row < 3; ++row) {
    const float sign = row == 2 ? -1.0f : 1.0f;
    for (int col = 0; col < 3; ++col) v[static_cast<size_t>(4 * col + row)] = sign * rows[row][col];
    v[static_cast<size_t>(12 + row)] =
        -sign * (rows[row][0] * position[0] + rows[row][1] * position[1] + rows[row][2] * position[2]);
  }
  return v;
}

class WorldProgramFeaturesTest : public WorldGLTest {
 protected:
  void TearDown() override {
    for (WorldRenderer* r : {&renderer(), reference_.get()}) {
      if (!r) continue;
      r->SetSpotShadow(nullptr, 0, 0);
      for (int i = 0; i < 4; ++i) r->SetStaticShadow(i, nullptr, 0, nullptr, 0);
      r->SetSunCascades(0, nullptr, nullptr, nullptr, nullptr, 0);
      r->SetDynamicLights(nullptr, 0);
      r->SetWaterState(nullptr, 0, 0);
    }
    if (reference_) reference_->Destroy();
    reference_.reset();
    library_.Release();
    for (ShadowMap* m : {&light_map_, &lit_map_, &sun_})
      m->Release();
    WorldGLTest::TearDown();
  }

  // The reference renderer: the same world, and the full program under every set.
  bool LoadReference() {
    for (uint32_t caustics : {0u, kCaustics})
      for (uint32_t set = 0; set <= drev::render::kProgramShadowFeatures; ++set)
        library_.Put("world", false, set | caustics, drev::render::BuildNamedProgramVariant("world", false));
    for (uint32_t depth : {kDepth, kDepthOpaque})
      library_.Put("world", false, depth, drev::render::BuildNamedProgramVariant("world", false));
    reference_ = std::make_unique<WorldRenderer>();
    reference_->SetProgramLibrary(&library_);
    if (!reference_->LoadWorld(world_, &textures_, archive_.c_str(), &vfs_, nullptr)) return false;
    reference_->SetWorldReady(true);
    return true;
  }

  // The light's depth map of the world, drawn by a renderer's shadow pass.
  void DrawLightMap(WorldRenderer& r, ShadowMap& map) {
    GLint bound = 0;
    gl().GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    map.Init(128);
    map.BeginPass(false);
    r.Inputs().shadow_pass = 1;
    r.Draw(light_view_.data(), light_projection_.data(), true, 1);
    r.Inputs().shadow_pass = 0;
    map.EndPass();
    gl().BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound));
  }

  // Hands a renderer the inputs of the shadows and caustics of a set (and none of the
  // others); the light shines in every case, so the spot loop runs with or without its
  // shadow. The water plane casts its caustics on the floor and the pillar's foot.
  void SetInputs(WorldRenderer& r, uint32_t set) {
    drev::render::CausticWaterInput water;
    water.height = 150;
    water.max_x = water.max_z = 512;
    r.SetWaterState(set & kCaustics ? &water : nullptr, set & kCaustics ? 1 : 0, 1.5f);
    drev::render::DynamicLight light;
    light.x = kLight[0];
    light.y = kLight[1];
    light.z = kLight[2];
    light.radius = 900;
    light.r = light.g = light.b = 0.8f;
    r.SetDynamicLights(&light, 1);
    const Mat4 vp = drev::render::Mat4Multiply(light_projection_.data(), light_view_.data());
    r.SetSpotShadow(set & kSpot ? vp.data() : nullptr, light_map_.DepthTexture(), 1);
    const float pos_rad[4] = {kLight[0], kLight[1], kLight[2], 2000};
    if (set & kStatic)
      r.SetStaticShadow(1, vp.data(), light_map_.DepthTexture(), pos_rad, lit_map_.DepthTexture());
    else
      r.SetStaticShadow(1, nullptr, 0, nullptr, 0);
    const float split[3] = {300, 600, 3600}, camera[3] = {256, 80, 40}, forward[3] = {0, 0, 1};
    float cascades[48];
    for (int i = 0; i < 3; ++i) std::copy(vp.begin(), vp.end(), cascades + 16 * i);
    r.SetSunCascades(set & kSun ? 3 : 0, cascades, split, camera, forward, sun_.DepthTexture());
  }

  std::vector<uint8_t> Picture(WorldRenderer& r, TestFramebuffer& fb) {
    WorldRenderer* saved = renderer_;
    renderer_ = &r;
    View(fb, {256, 120, 40}, 0, -0.35f);
    renderer_ = saved;
    return fb.ReadRgba();
  }

  static constexpr float kLight[3] = {150, 240, 380};
  Mat4 light_view_{}, light_projection_{};
  ShadowMap light_map_, lit_map_, sun_;
  drev::render::ProgramLibrary library_;
  std::unique_ptr<WorldRenderer> reference_;
};

TEST_F(WorldProgramFeaturesTest, EveryFeatureSetDrawsWhatTheFullProgramDrawsWithThoseInputsOff) {
  RenderWorldBuilder w;
  PillarRoomWorld(w);
  ASSERT_TRUE(Load(w));
  ASSERT_TRUE(LoadReference());

  // The light looks down at the pillar through the grating.
  const float towards_pillar[3] = {256 - kLight[0], 60 - kLight[1], 256 - kLight[2]};
  light_view_ = LightView(kLight, towards_pillar);
  light_projection_ = drev::render::Mat4Perspective(1.4f, 1.0f, 16, 1500);

  // The depth forms (the opaque one for the walls, the testing one for the grating) write
  // the depth the full program writes, the grating's holes included.
  ShadowMap reference_map;
  DrawLightMap(renderer(), light_map_);
  DrawLightMap(*reference_, reference_map);
  const size_t texels = size_t{128} * 128;
  std::vector<float> depth(texels), reference_depth(texels);
  gl().GetTextureImage(light_map_.DepthTexture(), 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                       static_cast<GLsizei>(texels * sizeof(float)), depth.data());
  gl().GetTextureImage(reference_map.DepthTexture(), 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                       static_cast<GLsizei>(texels * sizeof(float)), reference_depth.data());
  reference_map.Release();
  EXPECT_EQ(depth, reference_depth) << "depth-only form";
  EXPECT_LT(*std::min_element(depth.begin(), depth.end()), 0.999f);
  for (uint32_t depth : {kDepth, kDepthOpaque})
    ASSERT_NE(renderer().WorldProgram(depth, false)->Program(),
              renderer().WorldProgram(drev::render::kProgramFullFeatures, false)->Program());

  // Maps for the slot's world map (everything lit) and the sun's cascades.
  lit_map_.Init(64);
  lit_map_.BeginPass(false);
  lit_map_.EndPass();
  sun_.InitSunArray(64, 3);
  for (uint32_t layer = 0; layer < 3; ++layer) {
    sun_.BeginLayer(layer);
    sun_.EndPass();
  }
  gl().BindFramebuffer(GL_FRAMEBUFFER, 0);

  TestFramebuffer fb(96, 64);
  std::vector<uint8_t> bare;
  for (uint32_t set = 0; set <= (drev::render::kProgramShadowFeatures | kCaustics); ++set) {
    if (set & ~(drev::render::kProgramShadowFeatures | kCaustics)) continue;
    SetInputs(renderer(), set);
    SetInputs(*reference_, set);
    ASSERT_EQ(renderer().DrawFeatures(), set);
    ASSERT_EQ(reference_->DrawFeatures(), set);
    const auto picked = Picture(renderer(), fb);
    const auto full = Picture(*reference_, fb);
    EXPECT_EQ(picked, full) << "feature set 0x" << std::hex << set;
    if (set == 0) bare = picked;
    // The spot shadow and the caustics show: the comparison sees their code at work.
    if (set == kSpot || set == kCaustics) {
      EXPECT_NE(picked, bare) << "feature set 0x" << std::hex << set;
    }
  }
}

}  // namespace
}  // namespace drev::test
