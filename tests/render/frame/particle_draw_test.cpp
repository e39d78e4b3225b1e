// The particle renderer on an offscreen GL context: the blend kinds, fog, batching counted
// through the GL call counter (a batch never mixes view-projections), and water surfaces
// over a fixture colour, with and without refraction.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/base/alloc_stats.h"
#include "render/core/gl_functions.h"
#include "render/core/mat4.h"
#include "render/frame/particle_renderer.h"
#include "support/render_core/gl_test_context.h"
#include "support/render_frame/object_scene.h"

namespace drev::engine {
namespace {

using drev::render::GLCounts;
using drev::render::ResetGLCounts;
using drev::test::TestFramebuffer;

constexpr std::array<float, 16> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Two triangles over the square [x0, x1] x [y0, y1] at depth z, one colour.
std::vector<float> Quad(float x0, float y0, float x1, float y1, float z, std::array<float, 4> c) {
  std::vector<float> v;
  const float corners[6][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y0}, {x1, y1}, {x0, y1}};
  for (const auto& p : corners) v.insert(v.end(), {p[0], p[1], z, 0, 0, c[0], c[1], c[2], c[3]});
  return v;
}

std::vector<float> FullQuad(std::array<float, 4> c) { return Quad(-1, -1, 1, 1, 0, c); }

uint8_t Byte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

void ExpectPixel(const std::array<uint8_t, 4>& got, std::array<float, 3> want, const std::string& what, int tol = 2) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], Byte(want[k]), tol) << what << " channel " << k;
}

class ParticleDrawTest : public drev::test::GLTest {
 protected:
  void TearDown() override {
    particles_.Release();
    drev::test::GLTest::TearDown();
  }
  ParticleRenderer particles_;
};

TEST_F(ParticleDrawTest, BlendKinds) {
  TestFramebuffer fb(4, 4);
  const std::array<float, 4> c = {0.2f, 0.4f, 0.6f, 0.5f};
  struct Case {
    uint8_t kind;
    float alpha;
    std::array<float, 3> pixel;  // over a background of 0.5
  } cases[] = {
      {kBlendAlpha, 0.5f, {0.35f, 0.45f, 0.55f}},
      {kBlendAdditiveAlpha, 0.5f, {0.6f, 0.7f, 0.8f}},
      {kBlendAdditive, 0.5f, {0.7f, 0.9f, 1.0f}},
      {kBlendMultiply, 0.5f, {0.3f, 0.35f, 0.4f}},  // mix(white, colour, alpha) x background
      {kBlendOpaque, 0.5f, {0.2f, 0.4f, 0.6f}},
      {kBlendAlphaTested, 0.5f, {0.35f, 0.45f, 0.55f}},
      {kBlendAlphaTested, 0.02f, {0.5f, 0.5f, 0.5f}},  // below 0.03: discarded
      {kBlendCutOut, 0.5f, {0.2f, 0.4f, 0.6f}},
      {kBlendCutOut, 0.4f, {0.5f, 0.5f, 0.5f}},       // below 0.5: discarded
      {7, 0.5f, {0.35f, 0.45f, 0.55f}},                // unknown kinds blend as 0
  };
  for (const Case& k : cases) {
    fb.Clear(0.5f, 0.5f, 0.5f, 1);
    const std::vector<float> v = FullQuad({c[0], c[1], c[2], k.alpha});
    particles_.DrawTriangles(0, kIdentity.data(), v.data(), 6, k.kind, false);
    ExpectPixel(fb.Pixel(2, 2), k.pixel, "kind " + std::to_string(k.kind) + " alpha " + std::to_string(k.alpha));
  }
}

TEST_F(ParticleDrawTest, FogSparesAdditiveAndMultiplyDraws) {
  TestFramebuffer fb(4, 4);
  SnapshotFog fog;
  fog.enable = 1;
  fog.r = 0;
  fog.g = 0;
  fog.b = 1;
  fog.nearZ = 10;
  fog.farZ = 20;
  const float camera[3] = {0, 0, 30};  // beyond the far distance from every point drawn
  particles_.SetFog(&fog, camera);
  ASSERT_TRUE(particles_.FogOn());
  struct Case {
    uint8_t kind;
    std::array<float, 3> pixel;  // over black; colour (1, 0, 0, 1)
  } cases[] = {
      {kBlendOpaque, {0, 0, 1}},
      {kBlendAlpha, {0, 0, 1}},
      {kBlendAdditive, {1, 0, 0}},
      {kBlendAdditiveAlpha, {1, 0, 0}},
      {kBlendMultiply, {0, 0, 0}},  // multiplies black, fog or not
  };
  for (const Case& k : cases) {
    fb.Clear(0, 0, 0, 1);
    const std::vector<float> v = FullQuad({1, 0, 0, 1});
    particles_.DrawTriangles(0, kIdentity.data(), v.data(), 6, k.kind, false);
    ExpectPixel(fb.Pixel(2, 2), k.pixel, "kind " + std::to_string(k.kind));
  }
  // A record whose near is not below its far turns fog off.
  fog.nearZ = 20;
  particles_.SetFog(&fog, camera);
  EXPECT_FALSE(particles_.FogOn());
  particles_.SetFog(&fog, nullptr);
  EXPECT_FALSE(particles_.FogOn());
}

TEST_F(ParticleDrawTest, RunsOfLikeDrawsAreOneDrawCall) {
  TestFramebuffer fb(16, 16);
  fb.Clear(0, 0, 0, 1);
  const KRVector right{1, 0, 0}, up{0, 1, 0};
  std::vector<SnapshotParticle> system(20);
  for (size_t i = 0; i < system.size(); ++i) {
    system[i].position = {-0.9f + 0.09f * static_cast<float>(i), 0, 0};
    system[i].size = 0.05f;
  }
  particles_.EnsurePrograms();
  ResetGLCounts();
  particles_.BeginFrame();
  particles_.DrawParticles(0, kIdentity.data(), right, up, system.data(), 20, kBlendAdditive);
  particles_.DrawParticles(0, kIdentity.data(), right, up, system.data(), 20, kBlendAdditive);
  EXPECT_EQ(GLCounts().draws, 0u);  // still batched
  particles_.EndFrame();
  EXPECT_EQ(GLCounts().draws, 1u);
  EXPECT_EQ(particles_.SubmittedLastFrame(), 2u);

  // Another texture, blend kind or depth mode each start a batch of their own.
  ResetGLCounts();
  particles_.BeginFrame();
  const std::vector<float> q = FullQuad({1, 1, 1, 1});
  particles_.DrawTriangles(0, kIdentity.data(), q.data(), 6, kBlendAdditive, true);
  particles_.DrawTriangles(0, kIdentity.data(), q.data(), 6, kBlendAdditive, true);
  particles_.DrawTriangles(0, kIdentity.data(), q.data(), 6, kBlendAlpha, true);
  particles_.DrawTriangles(0, kIdentity.data(), q.data(), 6, kBlendAlpha, false);
  particles_.DrawTriangles(0, kIdentity.data(), q.data(), 2, kBlendAlpha, false);  // 2 vertices: nothing
  particles_.EndFrame();
  EXPECT_EQ(GLCounts().draws, 3u);
  EXPECT_EQ(particles_.SubmittedLastFrame(), 4u);
}

// Passes whose bursts grow, as an impact's debris and sprites do in their first frames of play:
// once the first pass has been drawn, our side of them allocates nothing up to the room of a
// few effects (what the driver allocates inside our GL calls is its own).
TEST_F(ParticleDrawTest, PassesOfGrowingBurstsAllocateNothing) {
  drev::render::MarkDriverCalls();
  TestFramebuffer fb(16, 16);
  const KRVector right{1, 0, 0}, up{0, 1, 0};
  std::vector<SnapshotParticle> system(kParticleRoom);
  for (size_t i = 0; i < system.size(); ++i) {
    system[i].position = {-0.9f + 1.8f * static_cast<float>(i) / static_cast<float>(system.size()), 0, 0};
    system[i].size = 0.01f;
  }
  const auto pass = [&](size_t particles, size_t billboards) {
    particles_.BeginFrame();
    particles_.DrawParticles(0, kIdentity.data(), right, up, system.data(), static_cast<int>(particles), kBlendAdditive);
    for (size_t i = 0; i < billboards; ++i)
      particles_.DrawBillboard(0, kIdentity.data(), right, up, system[i].position, 0.01f, 0.01f, 1, 1, 1, 1, kBlendAlpha);
    particles_.EndFrame();
  };
  pass(1, 1);
  struct Case {
    size_t particles, billboards;
  } cases[] = {{16, 16}, {200, 64}, {1000, 700}, {kParticleRoom, kParticleRoom}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.particles) + " particles, " + std::to_string(c.billboards) + " billboards");
    drev::engine::AllocCounts mine[drev::engine::kAllocTagCount], driver[drev::engine::kAllocTagCount];
    drev::engine::TakeAllocCounts(mine, driver);
    drev::engine::SetAllocStatsEnabledForTest(true);
    pass(c.particles, c.billboards);
    drev::engine::SetAllocStatsEnabledForTest(false);
    drev::engine::TakeAllocCounts(mine, driver);
    uint64_t allocations = 0;
    for (const drev::engine::AllocCounts& n : mine) allocations += n.allocations;
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(particles_.SubmittedLastFrame(), 1 + c.billboards);
  }
}

TEST_F(ParticleDrawTest, BatchNeverDrawsADrawThroughAnotherViewProjection) {
  // Two views of one frame (a mirror, the second eye) submit the same sprite through
  // their own view-projection; the second must land where its own matrix puts it.
  TestFramebuffer fb(16, 16);
  fb.Clear(0, 0, 0, 1);
  const std::vector<float> q = Quad(-0.25f, -0.25f, 0.25f, 0.25f, 0, {1, 1, 1, 1});
  const drev::render::Mat4 left = drev::render::Mat4Translation(-0.5f, 0, 0);
  const drev::render::Mat4 right = drev::render::Mat4Translation(0.5f, 0, 0);
  ResetGLCounts();
  particles_.BeginFrame();
  particles_.DrawTriangles(0, left.data(), q.data(), 6, kBlendAdditive, false);
  particles_.DrawTriangles(0, right.data(), q.data(), 6, kBlendAdditive, false);
  particles_.EndFrame();
  EXPECT_EQ(GLCounts().draws, 2u);
  EXPECT_EQ(fb.Pixel(4, 8)[0], 255);   // x = -0.5
  EXPECT_EQ(fb.Pixel(12, 8)[0], 255);  // x = +0.5
  EXPECT_EQ(fb.Pixel(8, 8)[0], 0);
}

TEST_F(ParticleDrawTest, DrawsOutsideAPassRestoreTheirState) {
  TestFramebuffer fb(4, 4);
  fb.Clear(0, 0, 0, 1);
  const std::vector<float> q = FullQuad({1, 0, 0, 1});
  particles_.DrawTriangles(0, kIdentity.data(), q.data(), 6, kBlendAlpha, true);
  EXPECT_EQ(fb.Pixel(1, 1)[0], 255);
  GLboolean blend = GL_TRUE, depth = GL_TRUE, mask = GL_FALSE;
  gl().GetBooleanv(GL_BLEND, &blend);
  gl().GetBooleanv(GL_DEPTH_TEST, &depth);
  gl().GetBooleanv(GL_DEPTH_WRITEMASK, &mask);
  GLint program = -1;
  gl().GetIntegerv(GL_CURRENT_PROGRAM, &program);
  EXPECT_EQ(blend, GL_FALSE);
  EXPECT_EQ(depth, GL_FALSE);
  EXPECT_EQ(mask, GL_TRUE);
  EXPECT_EQ(program, 0);
}

// Perspective (90 degrees, square, near 1, far 1000), column-major.
std::array<float, 16> Perspective() {
  const float n = 1, f = 1000;
  return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, (f + n) / (n - f), -1, 0, 0, 2 * f * n / (n - f), 0};
}

// A camera at (0, 100, 0) looking straight down (-y), screen up along -z.
std::array<float, 16> LookDown() { return {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, -100, 1}; }

// The water surface at height y, a square of 400 units, its normal up.
std::vector<float> WaterQuad(float y, std::array<float, 4> colour) {
  std::vector<float> v;
  const float corners[6][2] = {{-200, -200}, {200, -200}, {200, 200}, {-200, -200}, {200, 200}, {-200, 200}};
  for (const auto& c : corners)
    v.insert(v.end(), {c[0], y, c[1], 0, 0, colour[0], colour[1], colour[2], colour[3], 0, 1, 0});
  return v;
}

TEST_F(ParticleDrawTest, WaterSurfaceShowsTheFixtureColourBehindIt) {
  const std::array<float, 16> proj = Perspective();
  const drev::render::Mat4 vp = drev::render::Mat4Multiply(proj.data(), LookDown().data());
  const std::array<float, 4> water = {0.2f, 0.4f, 0.8f, 0.5f};
  struct Case {
    std::array<float, 3> fixture;
    bool refract;
  } cases[] = {{{1, 0.5f, 0}, false}, {{1, 0.5f, 0}, true}, {{0, 0.25f, 1}, true}};

  // The scene behind the water: the floor at y = 0, 100 units from the eye, in the
  // fixture colour, with its depth.
  GLuint scene[2] = {0, 0}, fbo = 0;
  gl().CreateTextures(GL_TEXTURE_2D, 2, scene);
  gl().TextureStorage2D(scene[0], 1, GL_RGBA8, 16, 16);
  gl().TextureStorage2D(scene[1], 1, GL_DEPTH_COMPONENT24, 16, 16);
  for (GLuint t : scene) {
    gl().TextureParameteri(t, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl().TextureParameteri(t, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }
  gl().CreateFramebuffers(1, &fbo);
  gl().NamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, scene[0], 0);
  gl().NamedFramebufferTexture(fbo, GL_DEPTH_ATTACHMENT, scene[1], 0);
  const float floor_ndc = (proj[10] * -100 + proj[14]) / 100;
  const float floor_depth = floor_ndc * 0.5f + 0.5f;
  particles_.SetWaterDepthParams(proj.data(), nullptr);

  for (const Case& c : cases) {
    const std::string what = c.refract ? "refracting" : "blended";
    const float rgba[4] = {c.fixture[0], c.fixture[1], c.fixture[2], 1};
    gl().ClearNamedFramebufferfv(fbo, GL_COLOR, 0, rgba);
    gl().ClearNamedFramebufferfv(fbo, GL_DEPTH, 0, &floor_depth);
    TestFramebuffer fb(16, 16);
    fb.Clear(c.fixture[0], c.fixture[1], c.fixture[2], 1);
    gl().Clear(GL_DEPTH_BUFFER_BIT);

    WaterMaterial m;
    m.cameraPosition[1] = 100;
    m.reflectWeight = 0.85f;
    if (c.refract) {
      m.sceneColour = scene[0];
      m.sceneDepth = scene[1];
      m.refractionStrength = 0.12f;
      m.absorptionDistance = 800;
      m.edgeFadeDistance = 12;
      m.planeHeight = 50;
      m.sheenMinimum = 0.2f;
    }
    const std::vector<float> v = WaterQuad(50, water);
    particles_.DrawWaterSurface(m, vp.data(), v.data(), 6, kBlendAlpha);
    const auto got = fb.Pixel(8, 8);

    std::array<float, 3> want{};
    if (c.refract) {
      // 50 units of water over the floor: a little of the water's hue is absorbed, a
      // tenth of its own colour laid over (alpha 0.5 x sheen minimum 0.2).
      const float absorb = 1 - std::exp(-50.0f / 800);
      const float hue[3] = {0.25f, 0.5f, 1.0f};
      for (int k = 0; k < 3; ++k) {
        const float through = c.fixture[k] * (1 + (hue[k] - 1) * absorb) + hue[k] * 0.15f * absorb;
        want[k] = through * 0.9f + water[k] * 0.1f;
      }
    } else {
      for (int k = 0; k < 3; ++k) want[k] = water[k] * 0.5f + c.fixture[k] * 0.5f;
    }
    ExpectPixel(got, want, what + " over " + std::to_string(c.fixture[2]), 4);
    if (c.refract) { EXPECT_EQ(got[3], 255) << "refraction draws opaque"; }
  }
  gl().DeleteFramebuffers(1, &fbo);
  gl().DeleteTextures(2, scene);
}

}  // namespace
}  // namespace drev::engine
