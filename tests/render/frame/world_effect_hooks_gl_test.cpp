// The world effects as the world pass runs them in the demo room: the figure, drawn by the
// pass's own entry drawing into the shadow maps of the lamp that lights it, the sun's
// cascades bound for the view, the shadow maps made once per snapshot whatever the number
// of views, and the figure seen in the room's mirror.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <memory>

#include "../core/world_gl_fixture.h"
#include "app/base/alloc_stats.h"
#include "app/base/cvar.h"
#include "engine/assets/vfs.h"
#include "render/frame/model_shading.h"
#include "render/frame/object_renderers.h"
#include "render/frame/render_pools.h"
#include "render/frame/snapshot_buffer.h"
#include "render/frame/snapshot_producer.h"
#include "render/frame/world_effect_hooks.h"
#include "render/frame/world_lights.h"
#include "render/frame/world_pass.h"
#include "demo_pass_fixture.h"
#include "support/demo/demo_data.h"

namespace drev::engine {
namespace {

using drev::test::TestFramebuffer;

constexpr ObjectHandle kFigure = drev::test::kDemoFigureHandle;

class WorldEffectHooksGLTest : public drev::test::WorldGLTest {
 protected:
  void SetUp() override {
    WorldGLTest::SetUp();
    if (IsSkipped()) return;
    RenderPools::Clear();
    ResetModelShadingForTest();
    ASSERT_TRUE(Load(drev::test::DemoWorld()));
    CaptureWorldLights(&world_);
    ASSERT_TRUE(drev::test::MountDemoArchive(dir_, files_));
    objects_ = std::make_unique<ObjectRenderers>(textures_, files_, nullptr);
    registry_.RegisterInt("r_shadow_size", 512, 0);
    WorldPassServices s;
    s.world = &renderer();
    s.textures = &textures_;
    s.vfs = &files_;
    s.objects = objects_.get();
    s.producer = &producer_;
    s.registry = &registry_;
    pass_ = std::make_unique<WorldPass>(std::move(s));
    hooks_ = std::make_unique<WorldEffectHooks>(*pass_, objects_.get(), &registry_, nullptr, nullptr);
    pass_->SetEffects(hooks_.get());
  }
  void TearDown() override {
    if (hooks_) {
      renderer().SetSpotShadow(nullptr, 0, 0);
      for (int i = 0; i < 4; ++i) renderer().SetStaticShadow(i, nullptr, 0, nullptr, 0);
      renderer().SetSunCascades(0, nullptr, nullptr, nullptr, nullptr, 0);
      renderer().SetWaterState(nullptr, 0, 0);
      hooks_->Release();
    }
    if (pass_) pass_->Release();
    if (objects_) objects_->Release();
    hooks_.reset();
    pass_.reset();
    objects_.reset();
    RenderPools::Clear();
    SetFrameDynamicLights(nullptr, 0);
    CaptureWorldLights(nullptr);
    ResetModelShadingForTest();
    WorldGLTest::TearDown();
  }

  void MakeSnapshot(uint64_t frame, KRVector camera = drev::test::kDemoStart, KRRotation rotation = {}) {
    snapshot_.Clear();
    snapshot_.frameNumber = frame;
    snapshot_.timeStamp = static_cast<double>(frame) / 60.0;
    snapshot_.cameraPosition = camera;
    snapshot_.cameraRotation = rotation;
    drev::test::AddDemoFigure(snapshot_, *objects_).dims = {16, 40, 16};
  }

  void Draw(TestFramebuffer& fb, uint8_t kind = kWorldViewPlayer) {
    drev::test::DrawWorldPassView(*pass_, snapshot_, fb, kind);
  }

  drev::assets::VFS files_;
  CVarRegistry registry_;
  std::unique_ptr<ObjectRenderers> objects_;
  SnapshotBuffer buffer_;
  SnapshotProducer producer_{&buffer_};
  std::unique_ptr<WorldPass> pass_;
  std::unique_ptr<WorldEffectHooks> hooks_;
  RenderSnapshot snapshot_;
};

// The effects hand the hooks' functions on to their passes by copy every frame: with the
// application's environment map name behind one, a copy still allocates nothing.
TEST_F(WorldEffectHooksGLTest, TheHooksFunctionsCopyWithoutAllocating) {
  const std::string name = "Tex/Environment/AnEnvironmentMapWithALongName.dtx";
  WorldEffectHooks hooks(*pass_, objects_.get(), &registry_, [] { return 2.5; }, [name] { return name; });
  const WorldEffects::Services& services = hooks.Effects().Hooks();
  ASSERT_TRUE(services.worldEnvTexture && services.draw && services.sprites && services.now);
  // Copied into kept functions, as the passes' inputs are.
  std::function<uint32_t()> env;
  EffectEntryDrawer draw;
  WaterEffects::SpriteLookup sprites;
  AllocCounts counts[kAllocTagCount];
  TakeAllocCounts(counts);
  SetAllocStatsEnabledForTest(true);
  for (int frame = 0; frame < 4; ++frame) {
    env = services.worldEnvTexture;
    draw = services.draw;
    sprites = services.sprites;
  }
  SetAllocStatsEnabledForTest(false);
  EXPECT_TRUE(env && draw && sprites);
  TakeAllocCounts(counts);
  uint64_t allocations = 0;
  for (const AllocCounts& c : counts) allocations += c.allocations;
  EXPECT_EQ(allocations, 0u);
}

TEST_F(WorldEffectHooksGLTest, TheFigureCastsIntoTheLampsMapsOncePerSnapshot) {
  TestFramebuffer fb(96, 64);
  MakeSnapshot(1);
  Draw(fb);  // the load request builds the figure's renderer
  ASSERT_NE(RenderPools::GetRenderState(kFigure).modelRenderer, nullptr);
  WorldEffects& fx = hooks_->Effects();
  MakeSnapshot(2);
  fx.Shadows().ResetCounts();
  fx.Sun().ResetCounts();
  Draw(fb);
  ASSERT_GE(fx.Shadows().SlotsActive(), 1) << "a lamp lights the figure";
  // The lamp the demo hangs for it ("FigureLamp"), as the demo's description says.
  ASSERT_FALSE(fx.Shadows().ShadowLightIds().empty());
  std::array<WorldLightRecord, 16> lights{};
  const int light_count = GetWorldSpotLights(lights.data(), static_cast<int>(lights.size()));
  const WorldLightRecord* picked = nullptr;
  for (int i = 0; i < light_count; ++i)
    if (lights[static_cast<size_t>(i)].id == fx.Shadows().ShadowLightIds()[0]) picked = &lights[static_cast<size_t>(i)];
  ASSERT_NE(picked, nullptr);
  EXPECT_FLOAT_EQ(picked->position[0], drev::test::kDemoFigureLamp.x);
  EXPECT_FLOAT_EQ(picked->position[1], drev::test::kDemoFigureLamp.y);
  EXPECT_FLOAT_EQ(picked->position[2], drev::test::kDemoFigureLamp.z);
  EXPECT_EQ(fx.Shadows().SlotRenders(), static_cast<uint32_t>(fx.Shadows().SlotsActive()));
  EXPECT_GE(fx.Shadows().LastSlotModelDraws(), 1u) << "the entry drawing drew the figure into the map";
  EXPECT_TRUE(ModelShading().statics[0].on);
  EXPECT_TRUE(fx.Sun().Bound()) << "the demo room has a sun";
  EXPECT_EQ(fx.Sun().LayerRenders(), 2u) << "cascade 0 and one of the others";
  // The caster map holds the figure.
  const auto& map = fx.Shadows().SlotCasterMap(0);
  std::vector<float> depth(size_t{map.Size()} * map.Size());
  gl().GetTextureImage(map.DepthTexture(), 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                       static_cast<GLsizei>(depth.size() * sizeof(float)), depth.data());
  EXPECT_LT(*std::min_element(depth.begin(), depth.end()), 0.999f);

  // A second view of the same snapshot (the other eye, a lens) renders no shadow map.
  fx.Shadows().ResetCounts();
  fx.Sun().ResetCounts();
  Draw(fb);
  Draw(fb, kWorldViewLens);
  EXPECT_EQ(fx.Shadows().SlotRenders(), 0u);
  EXPECT_EQ(fx.Sun().LayerRenders(), 0u);
  EXPECT_TRUE(ModelShading().statics[0].on) << "the maps stay bound for those views";
}

int MagentaPixels(const TestFramebuffer& fb) {
  const std::vector<uint8_t> rgba = fb.ReadRgba();
  int n = 0;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4)
    if (rgba[i] > 150 && rgba[i + 2] > 150 && rgba[i + 1] < 80) ++n;
  return n;
}

TEST_F(WorldEffectHooksGLTest, TheMirrorShowsTheFigure) {
  TestFramebuffer fb(384, 256);  // the figure is far away in the mirror
  MakeSnapshot(1);
  Draw(fb);  // loads the figure
  // Facing the mirror on the -x wall, with the figure behind the camera's right shoulder:
  // the skinless figure (magenta) can only show in the mirror.
  const float yaw = std::atan2(-526.0f, -190.0f);  // toward the figure's mirror image
  const KRRotation facing{0, std::sin(yaw / 2), 0, std::cos(yaw / 2)};
  MakeSnapshot(2, {150, 90, 450}, facing);
  Draw(fb);
  ASSERT_FALSE(renderer().VisibleMirrors().empty());
  EXPECT_EQ(hooks_->Effects().Mirrors().ViewsDrawn(), 1);
  EXPECT_GT(MagentaPixels(fb), 6) << "the figure in the mirror";
  // More objects in front of the mirror than in any frame before (a fight's debris and
  // shells): the mirror's lists have their room, our side of the frame allocates nothing.
  drev::render::MarkDriverCalls();
  for (const uint32_t extra : {8u, 60u, 200u}) {
    SCOPED_TRACE(extra);
    MakeSnapshot(10 + extra, {150, 90, 450}, facing);
    for (uint32_t i = 0; i < extra; ++i) {
      RenderSnapshotEntry& e = snapshot_.AddEntry();
      e.handle = kFigure + 1 + i;  // in the figure's block of drawn records
      e.type = kSnapCanvas;
      e.flags = kEntryVisible;
      e.position = {100, 60, static_cast<float>(300 + i)};
      e.extents = {4, 4, 4};
    }
    AllocCounts mine[kAllocTagCount], driver[kAllocTagCount];
    TakeAllocCounts(mine, driver);
    SetAllocStatsEnabledForTest(true);
    Draw(fb);
    SetAllocStatsEnabledForTest(false);
    TakeAllocCounts(mine, driver);
    uint64_t allocations = 0;
    for (const AllocCounts& c : mine) allocations += c.allocations;
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(hooks_->Effects().Mirrors().LastList().size(), 1 + extra);
  }
  // Without the effects the mirror shows the room only.
  pass_->SetEffects(nullptr);
  MakeSnapshot(3, {150, 90, 450}, facing);
  Draw(fb);
  EXPECT_EQ(MagentaPixels(fb), 0);
}

}  // namespace
}  // namespace drev::engine
