// Animated lightmaps: gathering each touched polygon's base texels and animation frames,
// the state hash that decides what changed, the blend of frames into texels, and the
// bounded, rotating uploads into the lightmap pages.
#include <gtest/gtest.h>

#include "engine/assets/world_file.h"
#include "render/core/gl_functions.h"
#include "render/core/lightmap_animator.h"
#include "render/core/lightmap_atlas.h"
#include "support/render_core/gl_test_context.h"

namespace drev::render {
namespace {

using drev::assets::LightAnimInfo;
using drev::assets::WorldFile;

drev::assets::LightmapImage Image(int texels, uint8_t value) {
  drev::assets::LightmapImage i;
  i.pixel_count = texels;
  i.rgb.assign(size_t(texels) * 3, value);
  return i;
}

// `polys` polygons of 2 x 2 texels with base 100; animation 1 (two frames: 20 and 60)
// reaches every polygon, animation 2 (one frame of 200) only polygon 0.
WorldFile AnimatedWorld(int polys) {
  WorldFile w;
  w.models.resize(1);
  drev::assets::WorldFileLightAnim statics, pulse, flash;
  pulse.frame_count = 2;
  flash.frame_count = 1;
  for (int p = 0; p < polys; ++p) {
    w.models[0].poly_lightmap_widths.push_back(2);
    w.models[0].poly_lightmap_heights.push_back(2);
    statics.polygon_refs.push_back(uint32_t(p) << 16);
    statics.images.push_back(Image(4, 100));
    pulse.polygon_refs.push_back(uint32_t(p) << 16);
  }
  for (int p = 0; p < polys; ++p) pulse.images.push_back(Image(4, 20));  // frame 0
  for (int p = 0; p < polys; ++p) pulse.images.push_back(Image(4, 60));  // frame 1
  flash.polygon_refs.push_back(0);
  flash.images.push_back(Image(4, 200));
  w.light_anims = {statics, pulse, flash};
  return w;
}

TEST(LightmapAnimatorTest, GathersPolygonsWithEveryAnimationThatTouchesThem) {
  WorldFile w = AnimatedWorld(3);
  w.light_anims[1].images[2 + 3] = Image(3, 60);  // polygon 2's frame 1 has the wrong size
  drev::assets::WorldFileLightAnim other_kind = w.light_anims[2];
  other_kind.mode = 1;
  w.light_anims.push_back(other_kind);
  LightmapAtlas atlas;
  atlas.PackModel(w, 0, nullptr);
  LightmapAnimator animator;
  animator.AddModel(w, 0, atlas);
  const auto& polys = animator.Polys();
  ASSERT_EQ(polys.size(), 2u);  // polygon 2 lost its only contribution
  EXPECT_EQ(polys[0].contributions.size(), 2u);  // the pulse and the flash; not the other kind
  EXPECT_EQ(polys[1].contributions.size(), 1u);
  EXPECT_EQ(polys[0].base, std::vector<uint8_t>(12, 100));
  EXPECT_EQ(polys[0].uploaded_hash, ~0ull);

  WorldFile single = AnimatedWorld(2);
  single.light_anims.resize(1);
  LightmapAnimator none;
  none.AddModel(single, 0, atlas);
  EXPECT_TRUE(none.Polys().empty());
}

TEST(LightmapAnimatorTest, ComposesFramesByBlendAndIntensity) {
  WorldFile w = AnimatedWorld(1);
  LightmapAtlas atlas;
  atlas.PackModel(w, 0, nullptr);
  LightmapAnimator animator;
  animator.AddModel(w, 0, atlas);
  struct Case {
    const char* what;
    LightAnimInfo pulse, flash;
    uint8_t expected;
  } cases[] = {
      {"both off", {0, 1, 0, 0}, {0, -1, 0, 0}, 100},
      {"frame 0 in full", {0, 1, 0, 1}, {0, -1, 0, 0}, 120},
      {"halfway to frame 1", {0, 1, 0.5f, 1}, {0, -1, 0, 0}, 140},
      {"half intensity of frame 1", {1, 0, 0, 0.5f}, {0, -1, 0, 0}, 130},
      {"no second frame: blend ignored", {1, -1, 0.9f, 1}, {0, -1, 0, 0}, 160},
      {"a frame past the animation adds nothing", {2, 0, 0, 1}, {0, -1, 0, 0}, 100},
      {"saturates at 255", {1, 1, 0, 1}, {0, -1, 0, 1}, 255},
  };
  std::vector<uint8_t> texels;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LightAnimInfo states[3] = {{}, c.pulse, c.flash};
    animator.SetFrameStates(states, 3);
    ASSERT_TRUE(animator.ComposePoly(0, &texels));
    EXPECT_EQ(texels[0], c.expected);
  }
  EXPECT_FALSE(animator.ComposePoly(1, &texels));
}

TEST(LightmapAnimatorTest, StateHashChangesOnlyWithTheQuantisedStates) {
  EXPECT_EQ(LightAnimStateKey({1, 2, 0.5f, 1.0f}), ((uint64_t{1} << 16 | 2) << 32) | (512ull << 16) | 1024ull);
  EXPECT_EQ(LightAnimStateKey({0, -1, -3.0f, 2.0f}), (uint64_t{0xFFFF} << 32) | 1024ull);  // clamped
  WorldFile w = AnimatedWorld(2);
  LightmapAtlas atlas;
  atlas.PackModel(w, 0, nullptr);
  LightmapAnimator animator;
  animator.AddModel(w, 0, atlas);
  const LightAnimInfo a[3] = {{}, {0, 1, 0.25f, 1}, {0, -1, 0, 1}};
  animator.SetFrameStates(a, 3);
  const uint64_t h0 = animator.Polys()[0].state_hash, h1 = animator.Polys()[1].state_hash;
  EXPECT_NE(h0, h1);  // polygon 0 has the flash too
  const LightAnimInfo nudged[3] = {{}, {0, 1, 0.2501f, 1}, {0, -1, 0, 1}};  // below a 1024th
  animator.SetFrameStates(nudged, 3);
  EXPECT_EQ(animator.Polys()[0].state_hash, h0);
  const LightAnimInfo flash_off[3] = {{}, {0, 1, 0.25f, 1}, {0, -1, 0, 0}};
  animator.SetFrameStates(flash_off, 3);
  EXPECT_NE(animator.Polys()[0].state_hash, h0);
  EXPECT_EQ(animator.Polys()[1].state_hash, h1);
}

class LightmapAnimatorGLTest : public drev::test::GLTest {};

TEST_F(LightmapAnimatorGLTest, UploadsChangedPolygonsWithinTheBudgetInRotation) {
  WorldFile w = AnimatedWorld(300);
  LightmapAtlas atlas;
  atlas.PackModel(w, 0, nullptr);
  LightmapAnimator animator;
  animator.AddModel(w, 0, atlas);
  std::vector<uint32_t> pages;
  atlas.UploadPages(&pages);
  std::vector<LightAnimInfo> states = {{}, {1, 0, 0, 1}, {0, -1, 0, 0}};
  animator.SetFrameStates(states.data(), states.size());
  // After a load every animated polygon goes up once, 256 a draw, even with no change.
  EXPECT_EQ(animator.UploadChanged(pages, kLightmapUploadBudget), 256);
  EXPECT_EQ(animator.UploadChanged(pages, kLightmapUploadBudget), 44);
  EXPECT_EQ(animator.UploadChanged(pages, kLightmapUploadBudget), 0);
  EXPECT_EQ(animator.TexelsUploaded(), 300u * 16u);  // 2 x 2 with the gutter
  animator.SetFrameStates(states.data(), states.size());
  EXPECT_EQ(animator.UploadChanged(pages, kLightmapUploadBudget), 0);

  // Only polygon 0 carries the flash; it alone goes up again, gutter included.
  states[2] = {0, -1, 0, 1};
  animator.SetFrameStates(states.data(), states.size());
  EXPECT_EQ(animator.UploadChanged(pages, kLightmapUploadBudget), 1);
  const LightmapPlacement* at = atlas.Find(0, 0);
  std::vector<uint8_t> page(size_t(kLightmapPageSize) * kLightmapPageSize * 4);
  gl().GetTextureImage(pages[at->page], 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(page.size()), page.data());
  auto texel = [&](int x, int y) { return &page[(size_t(y) * kLightmapPageSize + x) * 4]; };
  EXPECT_EQ(texel(at->x, at->y)[0], 255);          // 100 + 60 + 200, saturated
  EXPECT_EQ(texel(at->x - 1, at->y - 1)[0], 255);  // the gutter corner repeats it
  EXPECT_EQ(texel(at->x - 1, at->y - 1)[3], 0);    // no sun in the gutter
  const LightmapPlacement* other = atlas.Find(0, 1);
  EXPECT_EQ(texel(other->x, other->y)[0], 160);  // base and the pulse's frame 1
  gl().DeleteTextures(static_cast<GLsizei>(pages.size()), pages.data());
}

}  // namespace
}  // namespace drev::render
