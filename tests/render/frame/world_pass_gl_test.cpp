// The world pass over the demo room on an offscreen context: the snapshot's model entry is
// loaded through the model-load service and drawn by the entry drawing in front of the
// world; the snapshot's work is done once per snapshot, whatever the number of views;
// entries the pass must not show stay out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/assets/vfs.h"
#include "app/base/alloc_stats.h"
#include "app/base/log.h"
#include "render/core/gl_functions.h"
#include "render/core/gpu_pass_timers.h"
#include "render/core/world_gl_fixture.h"
#include "render/frame/model_renderer.h"
#include "render/frame/object_renderers.h"
#include "render/frame/render_pools.h"
#include "render/frame/snapshot_buffer.h"
#include "render/frame/snapshot_producer.h"
#include "render/frame/world_lights.h"
#include "render/frame/world_pass.h"
#include "demo_pass_fixture.h"
#include "support/demo/demo_data.h"

namespace drev::engine {
namespace {

using drev::test::TestFramebuffer;

constexpr ObjectHandle kFigure = drev::test::kDemoFigureHandle;

class WorldPassGLTest : public drev::test::WorldGLTest {
 protected:
  void SetUp() override {
    WorldGLTest::SetUp();
    if (IsSkipped()) return;
    RenderPools::Clear();
    ASSERT_TRUE(Load(drev::test::DemoWorld()));
    ASSERT_TRUE(drev::test::MountDemoArchive(dir_, files_));
    objects_ = std::make_unique<ObjectRenderers>(textures_, files_, nullptr);
    WorldPassServices s;
    s.world = &renderer();
    s.textures = &textures_;
    s.vfs = &files_;
    s.objects = objects_.get();
    s.producer = &producer_;
    pass_ = std::make_unique<WorldPass>(std::move(s));
  }
  void TearDown() override {
    if (pass_) pass_->Release();
    if (objects_) objects_->Release();
    pass_.reset();
    objects_.reset();
    RenderPools::Clear();
    WorldGLTest::TearDown();
  }

  // The start point's view of the room (looking along +z at the figure), frame n, with the
  // figure's entry and its load request.
  void MakeSnapshot(uint64_t frame, uint32_t flags = kEntryVisible) {
    snapshot_.Clear();
    snapshot_.frameNumber = frame;
    snapshot_.cameraPosition = drev::test::kDemoStart;
    snapshot_.cameraRotation = KRRotation{};
    drev::test::AddDemoFigure(snapshot_, *objects_, flags);
  }

  int MagentaPixels(const TestFramebuffer& fb) {
    const std::vector<uint8_t> rgba = fb.ReadRgba();
    int n = 0;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
      if (rgba[i] > 150 && rgba[i + 2] > 150 && rgba[i + 1] < 80) ++n;
    return n;
  }

  void Draw(TestFramebuffer& fb, uint8_t kind = kWorldViewPlayer) {
    drev::test::DrawWorldPassView(*pass_, snapshot_, fb, kind);
  }

  drev::assets::VFS files_;
  std::unique_ptr<ObjectRenderers> objects_;
  SnapshotBuffer buffer_;
  SnapshotProducer producer_{&buffer_};
  std::unique_ptr<WorldPass> pass_;
  RenderSnapshot snapshot_;
};

TEST_F(WorldPassGLTest, TheFigureIsLoadedAndDrawnInFrontOfTheRoom) {
  TestFramebuffer fb(96, 64);
  MakeSnapshot(1);
  Draw(fb);
  EXPECT_NE(RenderPools::GetRenderState(kFigure).modelRenderer, nullptr) << "the load request built its renderer";
  const int figure = MagentaPixels(fb);
  EXPECT_GT(figure, 20) << "the skinless figure draws magenta ahead of the camera";
  const auto wall = fb.Pixel(4, 40);
  EXPECT_GT(wall[0] + wall[1] + wall[2], 60) << "the room around it";
  EXPECT_EQ(pass_->SnapshotWorkCount(), 1u);
  ASSERT_EQ(pass_->DrawList().size(), 1u);

  // A second view of the same snapshot only culls and draws.
  Draw(fb);
  EXPECT_EQ(pass_->SnapshotWorkCount(), 1u);
  EXPECT_EQ(MagentaPixels(fb), figure);
  MakeSnapshot(2);
  Draw(fb, kWorldViewLens);
  EXPECT_EQ(pass_->SnapshotWorkCount(), 2u);
  EXPECT_EQ(gl().GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A view model (placed relative to the camera) draws in front of the world even where a
// wall stands nearer than it: its own near projection and the depth range 0 to 0.1.
TEST_F(WorldPassGLTest, ViewModelsDrawInFrontOfTheWorld) {
  TestFramebuffer fb(96, 64);
  MakeSnapshot(1);
  snapshot_.cameraPosition = {384, 80, 30};  // 30 units from the wall at z = 0, facing it
  snapshot_.cameraRotation = KRRotation{0, 1, 0, 0};
  RenderSnapshotEntry& e = snapshot_.entries[0];
  e.position = {0, -20, 45};  // 45 units ahead, below the eye
  e.rotation = KRRotation{};
  Draw(fb);
  EXPECT_EQ(MagentaPixels(fb), 0) << "in the world's space it stands behind the wall";
  MakeSnapshot(2);
  snapshot_.cameraPosition = {384, 80, 30};
  snapshot_.cameraRotation = KRRotation{0, 1, 0, 0};
  snapshot_.entries[0].flags |= kEntryCameraRelative;
  snapshot_.entries[0].position = {0, -20, 45};
  snapshot_.entries[0].rotation = KRRotation{};
  Draw(fb);
  EXPECT_GT(MagentaPixels(fb), 20) << "as a view model it is drawn over the wall";
  float range[2] = {0, 0};
  gl().GetFloatv(GL_DEPTH_RANGE, range);
  EXPECT_FLOAT_EQ(range[0], 0.0f) << "the pass leaves the full depth range behind";
  EXPECT_FLOAT_EQ(range[1], 1.0f);
}

// The pose cache: an entry whose pose key did not change is not posed again; one changed
// pin value poses it again. Piece hiding follows the pass: the body hides its head in the
// player's view and shows it in a mirror (secondary) pass.
TEST_F(WorldPassGLTest, PosesAreKeptUntilTheKeyChangesAndPiecesFollowThePass) {
  TestFramebuffer fb(96, 64);
  MakeSnapshot(1);
  snapshot_.entries[0].viewModelBits = 2;  // the player's body in the headset: head pieces hidden
  Draw(fb);
  SnapshotEntryDrawer& drawer = pass_->Entries();
  const uint64_t posed = drawer.ModelsPosed();
  EXPECT_GE(posed, 1u);
  Draw(fb);
  EXPECT_EQ(drawer.ModelsPosed(), posed) << "same key: the renderer keeps its pose";
  auto* renderer = static_cast<ModelRenderer*>(RenderPools::GetRenderState(kFigure).modelRenderer);
  ASSERT_NE(renderer, nullptr);
  const auto head_hidden = [renderer] {
    for (const ModelPieceBatch& p : renderer->Pieces())
      if (p.name == "head") return p.hidden;
    return false;
  };
  EXPECT_TRUE(head_hidden());

  MakeSnapshot(2);
  snapshot_.entries[0].viewModelBits = 2;
  snapshot_.entries[0].handsLayers[0].node = 1;
  snapshot_.entries[0].handsLayers[0].target = 2;
  Draw(fb);
  const uint64_t pinned = drawer.ModelsPosed();
  EXPECT_EQ(pinned, posed + 1) << "a pin joins the key";
  snapshot_.entries[0].handsLayers[0].offset[1] = 0.5f;
  Draw(fb);
  EXPECT_EQ(drawer.ModelsPosed(), pinned + 1) << "one pin value changed";

  // A mirror's view of the same entries: the head shows.
  const RenderSnapshotEntry* list[1] = {&snapshot_.entries[0]};
  SnapshotEntryCall call;
  const auto vp = pass_->LastView().viewProjection;
  call.viewProjection = vp.data();
  call.right = {1, 0, 0};
  call.up = {0, 1, 0};
  call.snapshot = &snapshot_;
  call.entries = list;
  call.count = 1;
  const KRVector mirror_camera{384, 80, 500};
  call.secondaryCamera = &mirror_camera;
  drawer.DrawSnapshotEntries(call);
  EXPECT_FALSE(head_hidden());
}

// The snapshot's first 8 lights reach the world renderer and the frame's light list (radius
// 1.5 x, the flashlight's shadow flag); player views publish their frusta for the producer
// (the union of a bracket), lens and spectator views never do.
TEST_F(WorldPassGLTest, LightsAndFrustaOfTheFrame) {
  TestFramebuffer fb(48, 32);
  MakeSnapshot(1);
  for (int i = 0; i < 10; ++i) {
    SnapshotLight l;
    l.position = {100.0f + i, 50, 100};
    l.radius = 100;
    l.r = 1;
    l.flashlight = i == 2;
    snapshot_.lights.push_back(l);
  }
  Draw(fb, kWorldViewLens);
  EXPECT_EQ(producer_.PublishedFrustumCount(), 0) << "a lens view publishes nothing";
  ModelLight frame[16];
  ASSERT_EQ(GetFrameDynamicLights(frame, 16), 8);
  EXPECT_FLOAT_EQ(frame[7].position[0], 107.0f);
  EXPECT_FLOAT_EQ(frame[0].radius, 150.0f);
  EXPECT_EQ(frame[2].shadow, 1);
  EXPECT_EQ(frame[3].shadow, 0);
  Draw(fb, kWorldViewSpectator);
  EXPECT_EQ(producer_.PublishedFrustumCount(), 0);
  pass_->BeginPlayerViews();
  Draw(fb);
  Draw(fb);
  EXPECT_EQ(producer_.PublishedFrustumCount(), 0) << "published when the frame's player views end";
  pass_->EndPlayerViews();
  // Each view culls with its own frustum and one for each eye of a visible mirror.
  const int per_view = static_cast<int>(pass_->Frusta().size());
  ASSERT_GE(per_view, 1);
  EXPECT_EQ(producer_.PublishedFrustumCount(), 2 * per_view) << "both views' frusta";
  Draw(fb);
  EXPECT_EQ(producer_.PublishedFrustumCount(), per_view) << "a view outside a bracket publishes its own";
  SetFrameDynamicLights(nullptr, 0);
}

// Facing the mirror on the -x wall, an entry behind the camera stays in the draw list: the
// mirror's reflected view culls for it.
TEST_F(WorldPassGLTest, WhatAMirrorShowsIsNotCulled) {
  TestFramebuffer fb(64, 48);
  const float h = std::sqrt(0.5f);
  MakeSnapshot(1);
  snapshot_.cameraPosition = {300, 128, 400};
  snapshot_.cameraRotation = KRRotation{0, -h, 0, h};  // looking along -x
  snapshot_.entries[0].position = {600, 100, 400};     // 300 units behind the camera
  Draw(fb);
  ASSERT_GE(pass_->Frusta().size(), 2u) << "the mirror is in view";
  EXPECT_EQ(pass_->DrawList().size(), 1u);
  MakeSnapshot(2);
  snapshot_.cameraPosition = {300, 128, 400};
  snapshot_.cameraRotation = KRRotation{0, h, 0, h};  // looking along +x, away from the mirror
  snapshot_.entries[0].position = {0, 100, 400};      // behind, beyond the mirror wall
  Draw(fb);
  EXPECT_EQ(pass_->Frusta().size(), 1u);
  EXPECT_TRUE(pass_->DrawList().empty());
}

// The scene copy water refracts through belongs to one view: a mirror drawn in the next
// view starts without the last view's copy.
TEST_F(WorldPassGLTest, AMirrorNeverRefractsThroughTheLastViewsSceneCopy) {
  struct Effects final : WorldPassEffects {
    explicit Effects(WorldPass& p) : pass(p) {}
    void SnapshotShadows(const RenderSnapshot&, drev::render::WorldRenderer&) override {}
    void SunCascades(const WorldPassView&, drev::render::WorldRenderer&) override {}
    void ModelEnvironment(const WorldPassView&) override {}
    int WaterSurfaces(const WorldPassView&, drev::render::WorldRenderer&, std::vector<WaterItem>&) override {
      return -1;
    }
    void MirrorObjects(const WorldPassView&, const float*, const float*) override {
      ++calls;
      copied_in_mirror = copied_in_mirror || pass.Entries().State().sceneCopied;
    }
    WorldPass& pass;
    int calls = 0;
    bool copied_in_mirror = false;
  } effects(*pass_);
  pass_->SetEffects(&effects);
  TestFramebuffer fb(64, 48);
  const float h = std::sqrt(0.5f);
  for (uint64_t frame : {1u, 2u}) {
    MakeSnapshot(frame);
    snapshot_.cameraPosition = {300, 128, 400};
    snapshot_.cameraRotation = KRRotation{0, -h, 0, h};  // facing the mirror
    pass_->Entries().State().sceneCopied = true;         // the view before copied its scene
    Draw(fb);
  }
  pass_->SetEffects(nullptr);
  ASSERT_GE(effects.calls, 2) << "the mirror is in view";
  EXPECT_FALSE(effects.copied_in_mirror);
}

TEST_F(WorldPassGLTest, EntriesThePassMustNotShowStayOut) {
  TestFramebuffer fb(96, 64);
  // Not visible: drawn only by a mirror pass when it asks for it; hidden in the main pass.
  MakeSnapshot(1, 0);
  Draw(fb);
  EXPECT_EQ(MagentaPixels(fb), 0);
  MakeSnapshot(2);
  snapshot_.entries[0].hiddenMain = 1;
  Draw(fb);
  EXPECT_EQ(MagentaPixels(fb), 0);
  // Behind the camera: culled out of the draw list.
  MakeSnapshot(3);
  snapshot_.entries[0].position = {drev::test::kDemoStart.x, 40, drev::test::kDemoStart.z - 400};
  Draw(fb);
  EXPECT_TRUE(pass_->DrawList().empty());
  // A scope lens leaves the view weapon out.
  MakeSnapshot(4);
  snapshot_.viewWeapon = kFigure;
  WorldViewRequest r;
  r.width = fb.width();
  r.height = fb.height();
  r.kind = kWorldViewLens;
  r.scopePass = true;
  fb.Bind();
  gl().Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  pass_->RenderWorld(r);
  EXPECT_EQ(MagentaPixels(fb), 0);
}

// A headset frame draws the world once per eye (and for panels and lenses): the GPU pass
// timers count the frame once, at its end, not once per view.
TEST_F(WorldPassGLTest, GpuPassTimersCountFramesNotViews) {
  ::setenv("VORLEN_GPU_TIMERS", "1", 1);
  drev::render::GpuPassTimers& timers = drev::render::GetGpuPassTimers();
  timers.ResetForTest();
  timers.Init();
  ASSERT_TRUE(timers.Enabled());
  TestFramebuffer fb(96, 64);
  LogRing::Instance().ResetForTest();
  const double frame_ends[2] = {1.0, 7.0};
  for (int f = 0; f < 2; ++f) {
    MakeSnapshot(static_cast<uint64_t>(f + 1));
    Draw(fb);  // eye 0
    Draw(fb);  // eye 1
    gl().Finish();
    timers.Collect(frame_ends[f]);
  }
  timers.ResetForTest();
  ::unsetenv("VORLEN_GPU_TIMERS");
  std::string report;
  for (const std::string& line : LogRing::Instance().NewestLines())
    if (line.find("[perf-gpu] refl=") != std::string::npos) report = line;
  ASSERT_FALSE(report.empty());
  EXPECT_NE(report.find("ms/frame (2)"), std::string::npos) << report;
}

// The drawn set answers for the last frame: a particle system, line system or canvas that
// was drawn and then is hidden (skipped by the drawer) or leaves the snapshot is no longer
// reported as drawn.
TEST_F(WorldPassGLTest, EffectsHiddenOrGoneAreNoLongerReportedDrawn) {
  TestFramebuffer fb(96, 64);
  const KRVector at = {drev::test::kDemoStart.x, 40, drev::test::kDemoStart.z + 120};
  // One effect entry of the kind ahead of the camera, its parts around it.
  const auto add_effect = [this, at](uint8_t type, uint32_t flags) {
    RenderSnapshotEntry& e = snapshot_.AddEntry();
    e.handle = MakeObjectHandle(0x8100 + type, 1);
    e.type = type;
    e.flags = flags;
    e.position = at;
    e.extents = {16, 16, 16};
    if (type == kSnapParticles) {
      e.particleFirst = static_cast<uint32_t>(snapshot_.particles.size());
      e.particleCount = 1;
      SnapshotParticle particle;
      particle.position = at;
      particle.size = 8;
      snapshot_.particles.push_back(particle);
    } else if (type == kSnapLines) {
      e.lineFirst = static_cast<uint32_t>(snapshot_.lines.size());
      e.lineCount = 1;
      SnapshotLineSegment line;
      line.a = {at.x - 8, at.y, at.z};
      line.b = {at.x + 8, at.y, at.z};
      snapshot_.lines.push_back(line);
    }
    return e.handle;
  };
  for (const uint8_t type : {kSnapParticles, kSnapLines, kSnapCanvas}) {
    SCOPED_TRACE(static_cast<int>(type));
    RenderPools::Clear();
    MakeSnapshot(1);
    const ObjectHandle handle = add_effect(type, kEntryVisible);
    Draw(fb);
    RenderPools::PublishDrawnHandles(nullptr, nullptr);
    EXPECT_TRUE(RenderPools::WasDrawn(handle));
    // Next frame: hidden, so the drawer skips it.
    MakeSnapshot(2);
    add_effect(type, 0);
    Draw(fb);
    RenderPools::PublishDrawnHandles(nullptr, nullptr);
    EXPECT_FALSE(RenderPools::WasDrawn(handle));
    // Shown again, then gone from the snapshot.
    MakeSnapshot(3);
    add_effect(type, kEntryVisible);
    Draw(fb);
    RenderPools::PublishDrawnHandles(nullptr, nullptr);
    EXPECT_TRUE(RenderPools::WasDrawn(handle));
    MakeSnapshot(4);
    Draw(fb);
    RenderPools::PublishDrawnHandles(nullptr, nullptr);
    EXPECT_FALSE(RenderPools::WasDrawn(handle));
  }
}

// The first impact of play and a longer tracer come after many frames of small effects (the
// HUD's and a tracer's ribbons through the same particle drawing): once the pass has drawn
// those, a first particle burst and many more ribbons allocate nothing on our side (what the
// driver allocates inside our GL calls is its own).
TEST_F(WorldPassGLTest, TheFirstEffectsOfPlayAllocateNothing) {
  drev::render::MarkDriverCalls();
  TestFramebuffer fb(96, 64);
  const KRVector at = {drev::test::kDemoStart.x, 40, drev::test::kDemoStart.z + 120};
  // Handles beside the figure's, so that their drawn records are in its block.
  const auto add_tracer = [&](uint32_t segments) {
    RenderSnapshotEntry& tracer = snapshot_.AddEntry();
    tracer.handle = kFigure + 2;
    tracer.type = kSnapLines;
    tracer.flags = kEntryVisible;
    tracer.position = at;
    tracer.extents = {64, 64, 64};
    tracer.lineFirst = static_cast<uint32_t>(snapshot_.lines.size());
    tracer.lineCount = segments;
    for (uint32_t i = 0; i < segments; ++i) {
      SnapshotLineSegment line;
      line.a = {at.x - 20, at.y + static_cast<float>(i % 20), at.z};
      line.b = {at.x + 20, at.y + static_cast<float>(i % 20), at.z};
      snapshot_.lines.push_back(line);
    }
  };
  for (uint64_t frame = 1; frame <= 4; ++frame) {
    MakeSnapshot(frame);
    add_tracer(1);
    Draw(fb);
  }
  MakeSnapshot(5);
  RenderSnapshotEntry& burst = snapshot_.AddEntry();
  burst.handle = kFigure + 1;
  burst.type = kSnapParticles;
  burst.flags = kEntryVisible;
  burst.position = at;
  burst.extents = {64, 64, 64};
  burst.particleFirst = static_cast<uint32_t>(snapshot_.particles.size());
  burst.particleCount = 600;
  for (uint32_t i = 0; i < burst.particleCount; ++i) {
    SnapshotParticle p;
    p.position = {at.x + static_cast<float>(i % 30) - 15, at.y + static_cast<float>(i / 30) - 10, at.z};
    p.size = 2;
    snapshot_.particles.push_back(p);
  }
  add_tracer(400);
  drev::engine::AllocCounts mine[drev::engine::kAllocTagCount], driver[drev::engine::kAllocTagCount];
  drev::engine::TakeAllocCounts(mine, driver);
  drev::engine::SetAllocStatsEnabledForTest(true);
  Draw(fb);
  drev::engine::SetAllocStatsEnabledForTest(false);
  drev::engine::TakeAllocCounts(mine, driver);
  uint64_t allocations = 0;
  for (const drev::engine::AllocCounts& n : mine) allocations += n.allocations;
  EXPECT_EQ(allocations, 0u);
  RenderPools::PublishDrawnHandles(nullptr, nullptr);
  EXPECT_TRUE(RenderPools::WasDrawn(kFigure + 1));
  EXPECT_TRUE(RenderPools::WasDrawn(kFigure + 2));
}

}  // namespace
}  // namespace drev::engine
