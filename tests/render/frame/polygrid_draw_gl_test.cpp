// Polygrid entries through the entry drawing on an offscreen context, seen from above: a
// flat grid shows its colour table, a grid out of view is culled and marked not drawn,
// "r_fx" 0 leaves effects out, and a water grid stacked just above another is left to the
// surface below unless the water path is off ("r_water_quality" 0).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/base/cvar.h"
#include "engine/assets/vfs.h"
#include "render/core/gl_functions.h"
#include "render/core/texture_manager.h"
#include "render/frame/particle_renderer.h"
#include "render/frame/render_pools.h"
#include "render/frame/snapshot_entry_drawer.h"
#include "render/frame/sprite_cache.h"
#include "render/frame/texture_maker.h"
#include "render/frame/water_item.h"
#include "render/frame/world_pass.h"
#include "support/render_core/gl_test_context.h"
#include "support/render_frame/object_scene.h"

namespace drev::engine {
namespace {

using drev::test::TestFramebuffer;

// Draws one polygrid entry at a time into a small framebuffer and judges the result by the pixel
// at its centre. The fixture points the drawer's state at its own particle renderer, sprite cache
// and cvar registry, and builds one camera for the polygrid tests. MakeGrid replaces the snapshot
// with a single entry and DrawAndReadCentre submits it, so a grid must be made before a draw.
// Cvars set by a test go into the fixture's registry and affect the draws after them. The last
// test leaves the drawer aside and checks SceneCopy on the same context.
constexpr ObjectHandle kGrid = 0x10007;

class PolyGridDrawTest : public drev::test::GLTest {
 protected:
  void SetUp() override {
    drev::test::GLTest::SetUp();
    if (IsSkipped()) return;
    RenderPools::Clear();
    // White texels leave the vertex colours unchanged when multiplied in, so a grid with this
    // texture can still read as red.
    drev::test::AddFile(vfs_, "tex/water/pool.dtx", drev::test::ColourDtx(4, 4, [](uint32_t, uint32_t) {
                          return std::array<uint8_t, 4>{255, 255, 255, 255};
                        }));
    sprites_ = std::make_unique<SpriteCache>(maker_, vfs_);
    // The state holds plain pointers to the fixture's members, so these must outlive the draws.
    EntryDrawState& st = drawer_.State();
    st.particles = &particles_;
    st.sprites = sprites_.get();
    st.registry = &registry_;
    // Above the origin looking straight down (the camera's +z turned onto -y).
    const float h = std::sqrt(0.5f);
    // With x and w both sqrt(0.5) the half angle is 45 degrees, which makes a turn of 90 degrees
    // about x.
    const auto view = ViewFromPose({0, 100, 0}, KRRotation{h, 0, 0, h});
    // At 90 degrees and 100 units up, the view covers 200 units at height 0. On a 32-pixel target
    // that is 6.25 units a pixel, so pixel (1, 1) looks at a point about 90 units from the middle
    // on both axes.
    const auto projection = PerspectiveMatrix(90.0f, 1.0f, 1.0f, 1000.0f);
    vp_ = ComposeViewProjection(projection.data(), view.data());
    // The first two rows of the view's rotation are the camera's right and up axes in world space.
    right_ = {view[0], view[4], view[8]};
    up_ = {view[1], view[5], view[9]};
  }
  // The GL objects go first, while the context of the base class is still there; the sprite cache
  // goes before the textures it was given through the maker.
  void TearDown() override {
    particles_.Release();
    sprites_.reset();
    textures_.DeleteAll();
    RenderPools::Clear();
    drev::test::GLTest::TearDown();
  }

  // A 3 x 3 grid of height 0 around the given centre, 40 x 40 units, red at height 0.
  void MakeGrid(const KRVector& at, const char* texture = "") {
    snapshot_.Clear();
    SnapshotPolyGrid& g = snapshot_.polygrids.Add();
    g.width = g.height = 3;
    g.heights.assign(9, 0);
    // All 256 entries are red, so the result does not hang on which entry a height picks.
    for (int i = 0; i < 256; ++i) {
      g.colours[i * 4 + 0] = 255;
      g.colours[i * 4 + 3] = 255;
    }
    std::snprintf(g.texture, sizeof g.texture, "%s", texture);
    // The tail carries texture values as raw float bits, hence the memcpy. A texture scale left at
    // zero would pin its coordinate to 0.
    const float one = 1.0f;
    std::memcpy(&g.tail[2], &one, 4);
    std::memcpy(&g.tail[3], &one, 4);
    RenderSnapshotEntry& e = snapshot_.AddEntry();
    e.handle = kGrid;
    e.type = kSnapPolyGrid;
    e.flags = kEntryVisible;
    e.position = at;
    e.scale = {20, 1, 20};
    e.polyGridIndex = 0;
    entry_ = &e;
  }

  // The clear colour reads back with no red and a blue of about 51, so an undrawn centre fails
  // Red(). The picture stays in the framebuffer, and a test may read more pixels from it
  // afterwards.
  std::array<uint8_t, 4> DrawAndReadCentre(TestFramebuffer& fb) {
    fb.Bind();
    gl().Viewport(0, 0, fb.width(), fb.height());
    gl().ClearColor(0, 0, 0.2f, 1);
    gl().Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl().Enable(GL_DEPTH_TEST);
    SnapshotEntryCall call;
    call.viewProjection = vp_.data();
    call.right = right_;
    call.up = up_;
    call.snapshot = &snapshot_;
    call.entries = &entry_;
    call.count = 1;
    drawer_.DrawSnapshotEntries(call);
    gl().Disable(GL_DEPTH_TEST);
    return fb.Pixel(fb.width() / 2, fb.height() / 2);
  }

  drev::assets::VFS vfs_;
  drev::render::TextureManager textures_;
  // Built from textures_, which therefore has to be declared above it.
  ManagedTextureMaker maker_{textures_};
  std::unique_ptr<SpriteCache> sprites_;
  ParticleRenderer particles_;
  CVarRegistry registry_;
  SnapshotEntryDrawer drawer_;
  RenderSnapshot snapshot_;
  // Points into snapshot_, so it holds until the next MakeGrid clears that.
  const RenderSnapshotEntry* entry_ = nullptr;
  std::array<float, 16> vp_{};
  KRVector right_, up_;
};

bool Red(const std::array<uint8_t, 4>& p) { return p[0] > 200 && p[1] < 30 && p[2] < 30; }

TEST_F(PolyGridDrawTest, FlatGridsShowTheirColoursAndGridsOutOfViewAreCulled) {
  TestFramebuffer fb(32, 32);
  MakeGrid({0, 0, 0});
  EXPECT_TRUE(Red(DrawAndReadCentre(fb)));
  EXPECT_EQ(RenderPools::GetRenderState(kGrid).drawn, 1);
  EXPECT_FALSE(Red(fb.Pixel(1, 1))) << "40 units across: the corners of the view stay clear";
  // The view reaches 100 units from the origin at this height, so a grid 5000 units away is far
  // outside it.
  MakeGrid({5000, 0, 0});
  EXPECT_FALSE(Red(DrawAndReadCentre(fb)));
  EXPECT_EQ(RenderPools::GetRenderState(kGrid).drawn, 0) << "culled grids are marked not drawn";
  // Effects off: polygrids are skipped altogether.
  registry_.RegisterInt("r_fx", 0, 0);
  MakeGrid({0, 0, 0});
  EXPECT_FALSE(Red(DrawAndReadCentre(fb)));
  EXPECT_EQ(gl().GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(PolyGridDrawTest, AStackedWaterSurfaceIsLeftToTheSurfaceBelow) {
  TestFramebuffer fb(32, 32);
  // The second item is the surface below, and its partner is the index of the stacked one. It has
  // no entry in the snapshot, so the centre keeps the clear colour if the stacked grid is left
  // out.
  WaterItem items[2];
  items[0].handle = kGrid;
  items[0].stacked = true;
  items[1].handle = kGrid + 1;
  items[1].partner = 0;
  drawer_.State().waterItems = items;
  drawer_.State().waterCount = 2;
  MakeGrid({0, 0, 0}, "tex/water/pool.dtx");
  const auto stacked = DrawAndReadCentre(fb);
  EXPECT_LT(stacked[0], 30) << "the stacked surface draws nothing of its own";
  registry_.RegisterInt("r_water_quality", 0, 0);
  MakeGrid({0, 0, 0}, "tex/water/pool.dtx");
  EXPECT_TRUE(Red(DrawAndReadCentre(fb))) << "without the water path it is a plain textured grid";
  EXPECT_EQ(gl().GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The scene copy water refracts through: the bound picture lands in the colour texture,
// a new size remakes the textures, and an empty viewport never copies.
TEST_F(PolyGridDrawTest, SceneCopyHoldsTheBoundPictureAtEachSize) {
  SceneCopy copy;
  // Reads the whole level back, so w and h must be the texture's real size: GetTexImage fills by
  // the texture and not by the vector's length.
  const auto colour_at = [this, &copy](int w, int h, int x, int y) {
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    gl().BindTexture(GL_TEXTURE_2D, copy.Colour());
    gl().PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl().GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    gl().BindTexture(GL_TEXTURE_2D, 0);
    const size_t i = (static_cast<size_t>(y) * w + x) * 4;
    return std::array<uint8_t, 4>{rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  };
  struct Case {
    int width, height;
    float r, g, b;
  } cases[] = {{16, 8, 1, 0, 0}, {16, 8, 0, 0, 1}, {24, 12, 0, 1, 0}};
  uint32_t copies = 0;
  for (const Case& c : cases) {
    TestFramebuffer fb(c.width, c.height);
    fb.Clear(c.r, c.g, c.b, 1);
    ASSERT_TRUE(copy.Capture(0, 0, c.width, c.height));
    EXPECT_EQ(copy.Copies(), ++copies);
    EXPECT_NE(copy.Depth(), 0u);
    // The far corner would miss the colour if the copy covered less than the full size.
    const auto px = colour_at(c.width, c.height, c.width - 1, c.height - 1);
    EXPECT_EQ(px[0], c.r > 0 ? 255 : 0);
    EXPECT_EQ(px[1], c.g > 0 ? 255 : 0);
    EXPECT_EQ(px[2], c.b > 0 ? 255 : 0);
  }
  EXPECT_FALSE(copy.Capture(0, 0, 0, 8));
  EXPECT_FALSE(copy.Capture(0, 0, 8, 0));
  EXPECT_EQ(copy.Copies(), copies);
  EXPECT_EQ(gl().GetError(), static_cast<GLenum>(GL_NO_ERROR));
  copy.Release();
  EXPECT_EQ(copy.Colour(), 0u);
}

}  // namespace
}  // namespace drev::engine
