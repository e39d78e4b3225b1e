// Models drawn through the model program, read back by pixel: skinning in two poses,
// magenta for a missing skin, the alpha test, the head skin and pieces beyond the skin
// slots, fog, the blend styles, the model lights, the shared shadow block uploaded
// once per pass, and the program of each shadow feature set against the full program.
#include <gtest/gtest.h>

#include <cmath>

#include "app/base/log.h"
#include "engine/assets/vfs.h"
#include "render/core/gl_functions.h"
#include "render/core/program_library.h"
#include "render/core/program_variant.h"
#include "render/core/shadow_map.h"
#include "render/frame/model_cache.h"
#include "render/frame/model_renderer.h"
#include "render/frame/model_shading.h"
#include "render/frame/object_programs.h"
#include "render/frame/texture_maker.h"
#include "render/core/texture_manager.h"
#include "support/render_core/gl_test_context.h"
#include "support/render_frame/object_scene.h"
#include "support/world/model_fixtures.h"

namespace drev::engine {
namespace {

using drev::test::TestFramebuffer;

// The fixed key light of a model without world lighting, for a normal along +z.
float KeyShade() {
  const float w = (1.0f / std::sqrt(1.16f)) * 0.5f + 0.5f;
  return 0.4f + 0.6f * w * w;
}

uint8_t Byte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

void ExpectPixel(const std::array<uint8_t, 4>& got, std::array<uint8_t, 3> want, const std::string& what, int tol = 3) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tol) << what << " channel " << k;
}

bool Magenta(const std::array<uint8_t, 4>& p) { return p[0] > 80 && p[1] < 10 && p[2] > 80; }

class ModelDrawTest : public drev::test::GLTest {
 protected:
  void SetUp() override {
    drev::test::GLTest::SetUp();
    if (IsSkipped()) return;
    ResetModelShadingForTest();
    gl().Enable(GL_DEPTH_TEST);
    gl().DepthFunc(GL_LESS);
  }
  void TearDown() override {
    renderer_.Release();
    gl().Disable(GL_DEPTH_TEST);
    drev::test::GLTest::TearDown();
  }

  ModelDrawParams Params(int style = kModelOpaque) {
    ModelDrawParams p;
    p.viewProjection = vp_.data();
    p.style = style;
    return p;
  }

  // The pose of a single-node model at its bind place.
  void PoseAtBind(ModelRenderer& r, const ModelAsset& a) {
    const float position[3] = {0, 0, 0}, rotation[4] = {0, 0, 0, 1};
    r.Pose(a, position, rotation, 1, nullptr, nullptr);
  }

  std::array<float, 16> vp_ = drev::test::OrthoViewProjection(20, 100);
  ModelRenderer renderer_;
};

// x, y in [-20, 20] onto 32 x 32 pixels.
std::array<uint8_t, 4> At(const TestFramebuffer& fb, float x, float y) {
  return fb.Pixel(static_cast<int>((x + 20) * 0.8f), static_cast<int>((y + 20) * 0.8f));
}

TEST_F(ModelDrawTest, SkinnedModelInTwoPosesLandsWhereItsBonesSay) {
  TestFramebuffer fb(32, 32);
  const ModelAsset asset = drev::test::ParseModelSpec(drev::test::ArmBoxModel());
  ASSERT_TRUE(renderer_.Build(asset, {}));
  const float s = std::sqrt(0.5f);
  struct Pose {
    const char* what;
    float root[3];
    float arm[3];
    float arm_rotation[4];
    float box_x, box_y;  // where the box's centre lands
  } poses[] = {
      {"bind pose", {0, 0, 0}, {0, 10, 0}, {0, 0, 0, 1}, 0, 15},
      {"arm turned 90 degrees about z", {0, 0, 0}, {0, 10, 0}, {0, 0, s, s}, -5, 10},
      {"moved and turned the other way", {8, -4, 0}, {8, 6, 0}, {0, 0, -s, s}, 13, 6},
  };
  for (const Pose& p : poses) {
    fb.Clear(0, 0, 0, 1);
    gl().Clear(GL_DEPTH_BUFFER_BIT);
    const float positions[6] = {p.root[0], p.root[1], p.root[2], p.arm[0], p.arm[1], p.arm[2]};
    const float rotations[8] = {0, 0, 0, 1, p.arm_rotation[0], p.arm_rotation[1], p.arm_rotation[2], p.arm_rotation[3]};
    renderer_.Pose(asset, positions, rotations, 2, nullptr, nullptr);
    renderer_.Draw(Params());
    for (const Pose& q : poses) {
      const bool here = &q == &p;
      EXPECT_EQ(Magenta(At(fb, q.box_x, q.box_y)), here) << p.what << ": box of '" << q.what << "'";
    }
  }
}

TEST_F(ModelDrawTest, SkinsAlphaTestAndMagentaForAMissingSkin) {
  TestFramebuffer fb(32, 32);
  drev::assets::VFS vfs;
  drev::test::AddModelFile(vfs, "models/panel.abc",
                           drev::test::SingleNodeModel({drev::test::QuadPiece("panel", 6, {-8, 0, 0}, 0),
                                                        drev::test::QuadPiece("side", 6, {8, 0, 0}, 1)}));
  struct Case {
    const char* command;
    uint8_t alpha;
    bool half;
    bool drawn;
  } cases[] = {
      {"AlphaRef 128", 100, false, false},
      {"AlphaRef 128", 200, false, true},
      {"", 100, false, true},
      {"", 100, true, false},  // alpha test at half: 128 / 255
      {"", 200, true, true},
  };
  drev::render::TextureManager textures;
  ManagedTextureMaker maker(textures);
  ModelCache cache(maker, vfs);
  int i = 0;
  for (const Case& c : cases) {
    const std::string skin = "skins/s" + std::to_string(i++) + ".dtx";
    drev::test::AddFile(vfs, skin, drev::test::ColourDtx(8, 8, [&](uint32_t, uint32_t) {
                          return std::array<uint8_t, 4>{0, 255, 0, c.alpha};
                        }, c.command));
    ModelRenderer* r = cache.GetRenderer("Models\\Panel.abc", {skin});
    ASSERT_NE(r, nullptr);
    fb.Clear(0, 0, 1, 1);
    gl().Clear(GL_DEPTH_BUFFER_BIT);
    r->alphaTestAtHalf = c.half;
    PoseAtBind(*r, *cache.LoadModel("models/panel.abc"));
    r->Draw(Params());
    const std::string what = std::string(c.command) + " alpha " + std::to_string(c.alpha) + (c.half ? " half" : "");
    EXPECT_EQ(At(fb, -8, 0)[1] > 40, c.drawn) << what;
    // Slot 1 has no skin (and no "_head" file): magenta, lit like the rest.
    const auto side = At(fb, 8, 0);
    EXPECT_TRUE(Magenta(side)) << what;
    EXPECT_NEAR(side[0], KeyShade() * 255, 2) << what;
  }
  EXPECT_EQ(cache.RendererCount(), 5u);
  EXPECT_EQ(cache.ModelCount(), 1u);
  cache.Destroy();
  textures.DeleteAll();
}

// Skin slots through the cache: a request without a second skin takes slot 1 from the
// first skin's "_head" file when it exists; a piece asking for a slot beyond them is
// logged and drawn magenta.
TEST_F(ModelDrawTest, HeadSkinFillsTheSecondSlotAndPiecesBeyondTheSlotsDrawMagenta) {
  TestFramebuffer fb(32, 32);
  drev::assets::VFS vfs;
  drev::test::AddModelFile(vfs, "models/guard.abc",
                           drev::test::SingleNodeModel({drev::test::QuadPiece("body", 3, {-8, 0, 0}, 0),
                                                        drev::test::QuadPiece("head", 3, {8, 0, 0}, 1),
                                                        drev::test::QuadPiece("badge", 3, {0, 10, 0}, 2)}));
  auto solid = [&](const char* name, std::array<uint8_t, 4> c) {
    drev::test::AddFile(vfs, name, drev::test::ColourDtx(8, 8, [c](uint32_t, uint32_t) { return c; }, ""));
  };
  solid("skins/body.dtx", {0, 255, 0, 255});
  solid("skins/body_head.dtx", {0, 0, 255, 255});
  solid("skins/other.dtx", {255, 0, 0, 255});
  struct Case {
    const char* what;
    std::vector<std::string> skins;
    int head_channel;  // the lit channel of the head piece
  } cases[] = {
      {"one skin: the head file", {"Skins\\Body.dtx"}, 2},
      {"an empty second skin: the head file", {"skins/body.dtx", ""}, 2},
      {"a second skin of its own", {"skins/body.dtx", "skins/other.dtx"}, 0},
  };
  drev::render::TextureManager textures;
  ManagedTextureMaker maker(textures);
  ModelCache cache(maker, vfs);
  for (const Case& c : cases) {
    LogRing::Instance().ResetForTest();
    ModelRenderer* r = cache.GetRenderer("models/guard.abc", c.skins);
    ASSERT_NE(r, nullptr) << c.what;
    fb.Clear(0, 0, 0, 1);
    gl().Clear(GL_DEPTH_BUFFER_BIT);
    PoseAtBind(*r, *cache.LoadModel("models/guard.abc"));
    r->Draw(Params());
    EXPECT_GT(At(fb, -8, 0)[1], 100) << c.what << ": body";
    const auto head = At(fb, 8, 0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(head[k] > 100, k == c.head_channel) << c.what << ": head channel " << k;
    EXPECT_TRUE(Magenta(At(fb, 0, 10))) << c.what << ": badge";
    int logged = 0;
    for (const std::string& line : LogRing::Instance().NewestLines())
      logged += line.find("[F1109] 'models/guard.abc' piece 'badge' wants texture 2 but only 2 skin slots exist "
                          "\xE2\x80\x94 draws magenta") != std::string::npos;
    EXPECT_EQ(logged, 1) << c.what;
  }
  cache.Destroy();
  textures.DeleteAll();
}

TEST_F(ModelDrawTest, FogFollowsDistanceAndSparesAdditiveModels) {
  TestFramebuffer fb(8, 8);
  const ModelAsset asset = drev::test::ParseModelSpec(
      drev::test::SingleNodeModel({drev::test::QuadPiece("q", 30, {0, 0, 0}, 0)}));
  ASSERT_TRUE(renderer_.Build(asset, {}));
  PoseAtBind(renderer_, asset);
  const float lit = KeyShade();
  // Pixel (4, 4) shows the point (2.5, 2.5, 0): at 15 units in front of it the fog factor
  // is (far - distance) / (far - near).
  const float mid = (20 - std::sqrt(15.0f * 15 + 2 * 2.5f * 2.5f)) / 10;
  struct Case {
    float distance;
    int style;
    std::array<uint8_t, 3> pixel;
  } cases[] = {
      {5, kModelOpaque, {Byte(lit), 0, Byte(lit)}},
      {30, kModelOpaque, {0, 0, 255}},
      {15, kModelOpaque, {Byte(lit * mid), 0, Byte(1 - mid + lit * mid)}},
      {30, kModelAdditive, {255, 0, 255}},
  };
  ModelFog fog;
  fog.enabled = true;
  fog.colour[2] = 1;
  fog.nearZ = 10;
  fog.farZ = 20;
  for (const Case& c : cases) {
    fb.Clear(0, 0, 0, 1);
    gl().Clear(GL_DEPTH_BUFFER_BIT);
    const KRVector camera{0, 0, c.distance};
    ModelDrawParams p = Params(c.style);
    p.fog = &fog;
    p.fogCameraPosition = &camera;
    renderer_.Draw(p);
    ExpectPixel(fb.Pixel(4, 4), c.pixel, "distance " + std::to_string(c.distance) + " style " + std::to_string(c.style));
  }
}

TEST_F(ModelDrawTest, BlendStylesAndDepthWrites) {
  TestFramebuffer fb(8, 8);
  const ModelAsset asset = drev::test::ParseModelSpec(
      drev::test::SingleNodeModel({drev::test::QuadPiece("q", 30, {0, 0, 0}, 0)}));
  ASSERT_TRUE(renderer_.Build(asset, {}));
  PoseAtBind(renderer_, asset);
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
  struct Case {
    int style;
    std::array<uint8_t, 3> pixel;
  } cases[] = {
      {kModelAdditive, {255, 128, 255}},  // (0.5, 0, 0.5) added to the grey
      {kModelMultiply, {64, 0, 64}},      // times the grey
      {kModelAlpha, {128, 0, 128}},       // the untextured colour is opaque
  };
  for (const Case& c : cases) {
    fb.Clear(0.5f, 0.5f, 0.5f, 1);
    gl().Clear(GL_DEPTH_BUFFER_BIT);
    ModelDrawParams p = Params(c.style);
    p.colour = grey;
    p.position = {0, 0, 5};  // in front
    renderer_.Draw(p);
    ExpectPixel(fb.Pixel(4, 4), c.pixel, "style " + std::to_string(c.style));
    // Only opaque draws write depth: an opaque model behind still shows.
    renderer_.Draw(Params());
    ExpectPixel(fb.Pixel(4, 4), {Byte(KeyShade()), 0, Byte(KeyShade())},
                "opaque behind style " + std::to_string(c.style));
  }
  // And an opaque model does write it: the same one behind it again is hidden.
  ModelDrawParams front = Params(kModelOpaque);
  front.position = {0, 0, 5};
  front.colour = grey;
  fb.Clear(0.5f, 0.5f, 0.5f, 1);
  gl().Clear(GL_DEPTH_BUFFER_BIT);
  renderer_.Draw(front);
  ModelDrawParams behind = Params(kModelAdditive);
  renderer_.Draw(behind);
  ExpectPixel(fb.Pixel(4, 4), {Byte(KeyShade()), 0, Byte(KeyShade())}, "additive behind an opaque model");
}

// World-lit shading of a magenta quad facing +z with no ambient and no sun: each light
// adds attenuation (1 - d^2 / r^2) times its colour along the direction from the model's
// origin, and the sum is doubled by the saturation and clamped.
TEST_F(ModelDrawTest, ModelLightsAttenuateWithDistanceAndOnlyTheFirstFourCount) {
  TestFramebuffer fb(8, 8);
  const ModelAsset asset = drev::test::ParseModelSpec(
      drev::test::SingleNodeModel({drev::test::QuadPiece("q", 30, {0, 0, 0}, 0)}));
  ASSERT_TRUE(renderer_.Build(asset, {}));
  PoseAtBind(renderer_, asset);
  struct Light {
    float z, radius, red;
  };
  struct Case {
    const char* what;
    int count;
    std::vector<Light> lights;
    float shade;  // expected red of the magenta quad
  } cases[] = {
      {"one light 9 away, radius 10", 1, {{9, 10, 1}}, 2 * 0.19f},
      {"half its colour", 1, {{9, 10, 0.5f}}, 0.19f},
      {"beyond its radius", 1, {{11, 10, 1}}, 0},
      {"radius 0", 1, {{1, 0, 1}}, 0},
      {"at the model's origin: no direction", 1, {{0, 10, 1}}, 0},
      {"two add up", 2, {{9, 10, 1}, {9, 10, 0.5f}}, 3 * 0.19f},
      {"six asked for: the fifth and sixth are not used", 6,
       {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {9, 10, 1}, {9, 10, 1}}, 0},
      {"a negative count: none", -1, {{9, 10, 1}}, 0},
  };
  for (const Case& c : cases) {
    ModelLighting lighting;
    lighting.worldLit = true;
    lighting.lightCount = c.count;
    for (size_t i = 0; i < c.lights.size() && i < 4; ++i) {
      lighting.lights[i][2] = c.lights[i].z;
      lighting.lights[i][3] = c.lights[i].radius;
      lighting.lightColours[i][0] = lighting.lightColours[i][1] = lighting.lightColours[i][2] = c.lights[i].red;
    }
    fb.Clear(0, 0, 0, 1);
    gl().Clear(GL_DEPTH_BUFFER_BIT);
    ModelDrawParams p = Params();
    p.lighting = &lighting;
    renderer_.Draw(p);
    ExpectPixel(fb.Pixel(4, 4), {Byte(c.shade), 0, Byte(c.shade)}, c.what);
  }
}

TEST_F(ModelDrawTest, SharedShadowBlockIsUploadedOncePerPass) {
  TestFramebuffer fb(8, 8);
  const ModelAsset asset = drev::test::ParseModelSpec(
      drev::test::SingleNodeModel({drev::test::QuadPiece("q", 30, {0, 0, 0}, 0)}));
  ASSERT_TRUE(renderer_.Build(asset, {}));
  PoseAtBind(renderer_, asset);
  auto uniforms_per_draw = [&] {
    drev::render::ResetGLCounts();
    renderer_.Draw(Params());
    return drev::render::GLCounts().uniforms;
  };
  uniforms_per_draw();  // resolves the program's uniform table once
  const uint64_t alone = uniforms_per_draw();  // no pass set the shared state: uploaded here
  ApplySharedModelState();
  EXPECT_NE(ModelShading().sharedCurrent, 0u);
  const uint64_t in_pass = uniforms_per_draw();
  EXPECT_LT(in_pass, alone);
  SetModelBrightness(1.0f);  // unchanged: still current
  EXPECT_NE(ModelShading().sharedCurrent, 0u);
  SetModelBrightness(1.5f);
  EXPECT_EQ(ModelShading().sharedCurrent, 0u);
  EXPECT_EQ(uniforms_per_draw(), alone);
  EXPECT_GT(ModelDrawCount(), 0u);
}

// A draw uses the program of the shadows the shared state has inputs for; each must draw
// exactly what the full program draws with the other shadows' inputs off. The reference is
// the full program handed out under every feature set.
TEST_F(ModelDrawTest, EveryFeatureSetDrawsWhatTheFullProgramDrawsWithThoseInputsOff) {
  using drev::render::ShadowMap;
  constexpr uint32_t kSpot = drev::render::kProgramSpotShadow, kStatic = drev::render::kProgramStaticShadows,
                     kSun = drev::render::kProgramSunShadows, kSets = drev::render::kProgramShadowFeatures + 1;
  TestFramebuffer fb(16, 16);
  const ModelAsset asset = drev::test::ParseModelSpec(
      drev::test::SingleNodeModel({drev::test::QuadPiece("q", 30, {0, 0, 0}, 0)}));
  ASSERT_TRUE(renderer_.Build(asset, {}));
  PoseAtBind(renderer_, asset);

  // Every map shadows the left half of the quad (depth 0 there) and lights the right.
  auto shadow_left = [&](int size) {
    gl().Enable(GL_SCISSOR_TEST);
    gl().Scissor(0, 0, size / 2, size);
    gl().ClearDepth(0.0);
    gl().Clear(GL_DEPTH_BUFFER_BIT);
    gl().ClearDepth(1.0);
    gl().Disable(GL_SCISSOR_TEST);
  };
  ShadowMap map, lit, sun;
  ASSERT_TRUE(map.Init(64));
  map.BeginPass(false);
  shadow_left(64);
  map.EndPass();
  ASSERT_TRUE(lit.Init(64));
  lit.BeginPass(false);
  lit.EndPass();
  ASSERT_TRUE(sun.InitSunArray(64, 3));
  for (uint32_t layer = 0; layer < 3; ++layer) {
    sun.BeginLayer(layer);
    shadow_left(64);
    sun.EndPass();
  }
  fb.Bind();
  gl().Viewport(0, 0, fb.width(), fb.height());

  ModelLighting lighting;
  lighting.worldLit = true;
  lighting.lightCount = 1;
  lighting.lights[0][2] = 9;
  lighting.lights[0][3] = 40;
  lighting.lightColours[0][0] = lighting.lightColours[0][1] = lighting.lightColours[0][2] = 0.15f;
  lighting.shadowLightMask = 1;
  lighting.ambient[0] = lighting.ambient[1] = lighting.ambient[2] = 0.05f;
  lighting.sunAvailability = 1;
  // Dim enough that no term saturates: each shadow shows.
  lighting.sunColour[0] = lighting.sunColour[1] = lighting.sunColour[2] = 0.2f;
  lighting.sunDirection[2] = -1;  // towards the quad, which faces +z
  auto picture = [&](uint32_t set) {
    SetModelSpotShadow(set & kSpot ? vp_.data() : nullptr, map.DepthTexture());
    const float pos_rad[4] = {0, 0, 0, 1000};
    if (set & kStatic)
      SetModelStaticShadow(2, vp_.data(), map.DepthTexture(), pos_rad, lit.DepthTexture());
    else
      SetModelStaticShadow(2, nullptr, 0, nullptr, 0);
    float cascades[48];
    for (int i = 0; i < 3; ++i) std::copy(vp_.begin(), vp_.end(), cascades + 16 * i);
    const float split[3] = {300, 600, 3600}, camera[3] = {0, 0, 0}, forward[3] = {0, 0, -1};
    SetModelSunShadows(set & kSun ? 3 : 0, cascades, split, camera, forward, sun.DepthTexture());
    EXPECT_EQ(ModelShadingFeatures(), set);
    fb.Clear(0, 0, 0, 1);
    gl().Clear(GL_DEPTH_BUFFER_BIT);
    ApplySharedModelState();
    ModelDrawParams p = Params();
    p.lighting = &lighting;
    renderer_.Draw(p);
    return fb.ReadRgba();
  };
  std::vector<uint8_t> picked[kSets];
  for (uint32_t set = 0; set < kSets; ++set) picked[set] = picture(set);
  for (uint32_t one : {kSpot, kStatic, kSun}) EXPECT_NE(picked[one], picked[0]) << "shadow 0x" << one << " shows";

  drev::render::ProgramLibrary full;
  for (uint32_t set = 0; set < kSets; ++set) full.Put("model", false, set, drev::render::BuildNamedProgramVariant("model", false));
  SetObjectProgramLibrary(&full);
  ReleaseModelPrograms();
  for (uint32_t set = 0; set < kSets; ++set) EXPECT_EQ(picture(set), picked[set]) << "feature set 0x" << std::hex << set;
  SetObjectProgramLibrary(nullptr);
  ReleaseModelPrograms();
  full.Release();
  ResetModelShadowTextures();
  for (ShadowMap* m : {&map, &lit, &sun}) m->Release();
}

}  // namespace
}  // namespace drev::engine
