// The scope and zoom lens insets: when each is drawn into the shared lens, the scope's
// distance hysteresis with its single clear while hidden, the debug modes, and the caller's
// target left as it was.
#include "vr/vr_lens_insets.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/base/cvar.h"
#include "render/core/mat4.h"
#include "render/frame/render_snapshot.h"
#include "support/render_core/gl_test_context.h"

namespace drev::vr {
namespace {

// Fills the lens blue and records what it was asked to draw.
class BlueWorldView final : public engine::WorldViewRenderer {
 public:
  // Hands out a pointer to the member, so a test sets the scene by writing `snapshot` fields
  // before it renders the lens.
  const engine::RenderSnapshot* Snapshot() const override { return &snapshot; }
  void RenderWorld(const engine::WorldViewRequest& r) override {
    requests.push_back(r);
    // Copied value by value, so the matrix can still be compared after the call, whatever the
    // stored request refers to.
    for (int i = 0; i < 16; ++i) last_view[i] = r.view[i];
    // Opaque blue is the mark of a world draw: a lens texel with blue at 255 came through here.
    render::GL().ClearColor(0, 0, 1, 1);
    render::GL().Clear(GL_COLOR_BUFFER_BIT);
  }
  engine::RenderSnapshot snapshot;
  std::vector<engine::WorldViewRequest> requests;
  float last_view[16] = {};
};

// An eye at (x, 0, 0) with all view angles zero. Only the view matrix is filled in; the other
// fields keep their defaults.
EyeWorldView EyeAt(float x) {
  EyeWorldView e;
  const float p[3] = {x, 0, 0};
  const render::Mat4 m = render::Mat4CameraView(p, 0, 0, 0, 1);
  for (int i = 0; i < 16; ++i) e.view[i] = m[i];
  return e;
}

class VrLensInsetsTest : public drev::test::GLTest {
 protected:
  // Reads one texel of level 0 straight from the texture, without binding a framebuffer, so the
  // caller's bindings stay as the lens code left them. The bytes are in RGBA order: index 2 is
  // blue.
  std::array<uint8_t, 4> LensPixel(const VrLensInsets& lens, int x, int y) {
    std::array<uint8_t, 4> px{};
    gl().GetTextureSubImage(lens.LensTexture(), 0, x, y, 0, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4, px.data());
    return px;
  }
  // Fills the whole lens with a known colour through a temporary framebuffer, so a later read
  // shows whether a render call touched it. The lens texture must already exist. The named calls
  // leave the bound framebuffer alone, and deleting the framebuffer does not delete the texture.
  void PaintLens(const VrLensInsets& lens, float r, float g, float b) {
    GLuint fb = 0;
    gl().CreateFramebuffers(1, &fb);
    gl().NamedFramebufferTexture(fb, GL_COLOR_ATTACHMENT0, lens.LensTexture(), 0);
    const float c[4] = {r, g, b, 1};
    gl().ClearNamedFramebufferfv(fb, GL_COLOR, 0, c);
    gl().DeleteFramebuffers(1, &fb);
  }
};

// Calls both insets in every case, zoom first, and expects at most one to draw. In the first case
// the scope is active and latched as well, yet the sunglasses give the lens to the zoom and the
// world is drawn once.
TEST_F(VrLensInsetsTest, ZoomNeedsTheSunglassesAndTheScopeNeedsThemOff) {
  struct Case {
    const char* name;
    int sunglass_mode, reticle_kind;
    bool scope, latched;
    bool zoom_drawn, scope_drawn;
  };
  const Case cases[] = {
      {"sunglasses zoom", 1, 5, true, true, true, false},
      {"zoom needs a reticle kind above 4", 1, 4, false, true, false, false},
      {"the weapon scope", 0, 5, true, true, false, true},
      {"no latched weapon, no scope", 0, 5, true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlueWorldView world;
    world.snapshot.sunglassMode = c.sunglass_mode;
    world.snapshot.sunglassLens = 20;
    world.snapshot.reticleKind = c.reticle_kind;
    world.snapshot.weaponScopeActive = c.scope ? 1 : 0;
    world.snapshot.weaponScopeLens = 10;
    engine::LateLatchedPoses latched;
    latched.weapon.valid = c.latched;
    engine::CVarRegistry registry;
    VrLensInsets lens;
    // The lens is kSize wide and this target 16, so a viewport left behind by the lens pass shows
    // up in the width check below.
    drev::test::TestFramebuffer eye(16, 16);  // the caller's target stays bound
    lens.SetFrame(&world, &latched, &registry);
    const EyeWorldView e = EyeAt(5);
    lens.RenderVrZoomLens(e);
    lens.RenderVrScopeLens(e);
    EXPECT_EQ(lens.ZoomDrawn(), c.zoom_drawn);
    EXPECT_EQ(lens.ScopeDrawn(), c.scope_drawn);
    // Stops the test on a wrong count, so that the element read below is there.
    ASSERT_EQ(world.requests.size(), (c.zoom_drawn || c.scope_drawn) ? 1u : 0u);
    if (!world.requests.empty()) {
      EXPECT_EQ(world.requests[0].kind, engine::kWorldViewLens);
      EXPECT_EQ(world.requests[0].scopePass, c.scope_drawn);
      EXPECT_EQ(world.requests[0].width, VrLensInsets::kSize);
      EXPECT_EQ(LensPixel(lens, 100, 100)[2], 255);
    }
    GLint bound = 0, viewport[4] = {};
    gl().GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    gl().GetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(static_cast<uint32_t>(bound), eye.framebuffer());
    EXPECT_EQ(viewport[2], 16);
    lens.Release();
  }
}

// One lens serves all steps, because whether it shows at 26 units depends on the step before. 26
// stays hidden at first, 20 shows it, 26 then keeps it, 31 hides it, 26 no longer brings it back
// and 23 does.
TEST_F(VrLensInsetsTest, ScopeShowsNearTheEyeAndClearsOnceWhileHidden) {
  BlueWorldView world;
  world.snapshot.weaponScopeActive = 1;
  world.snapshot.weaponScopeLens = 10;
  engine::LateLatchedPoses latched;
  latched.weapon.valid = true;
  engine::CVarRegistry registry;
  VrLensInsets lens;
  struct Step {
    float eye_distance;
    bool drawn;
    uint8_t centre_blue;  // 255 drawn, 2 the hidden clear, 128 left as painted
  };
  // 26 units: hidden unless it was showing; kept up to 30.
  const Step steps[] = {{26, false, 2}, {26, false, 128}, {20, true, 255}, {26, true, 255},
                        {31, false, 2}, {26, false, 128}, {23, true, 255}};
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    lens.SetFrame(&world, &latched, &registry);
    // There is no texture before the first render, so the first step goes unpainted and must find
    // the clear's own value. Later steps start from grey: a step that stays hidden must leave the
    // grey, while one that has just become hidden must clear it.
    if (lens.LensTexture()) PaintLens(lens, 0.5f, 0.5f, 0.5f);
    lens.RenderVrScopeLens(EyeAt(steps[i].eye_distance));
    EXPECT_EQ(lens.ScopeDrawn(), steps[i].drawn);
    const auto px = LensPixel(lens, 100, 100);
    // Painting 0.5 gives 127.5 of 255, which may be stored as 127 or 128; hence the tolerance of
    // 1.
    EXPECT_NEAR(px[2], steps[i].centre_blue, 1);
    if (steps[i].drawn) {
      EXPECT_GT(LensPixel(lens, 255, 255)[0], 200) << "the red centre dot";
    }
  }
  lens.Release();
}

TEST_F(VrLensInsetsTest, DebugModesRoundToNearest) {
  struct Case {
    const char* value;
    bool green;
    bool eye_view;
  } cases[] = {{"0.4", false, false}, {"1.4", true, false}, {"1.6", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    BlueWorldView world;
    world.snapshot.weaponScopeActive = 1;
    world.snapshot.weaponScopeLens = 10;
    engine::LateLatchedPoses latched;
    latched.weapon.valid = true;
    // Lifted off the eye's height, so that the two possible views differ in element 13, the
    // vertical part of the translation.
    latched.aimPoint = {0, 50, 0};
    engine::CVarRegistry registry;
    registry.RegisterFloat("vr_scope_debug", 0, 0, 0, 0);
    registry.SetString("vr_scope_debug", c.value);
    VrLensInsets lens;
    lens.SetFrame(&world, &latched, &registry);
    const EyeWorldView e = EyeAt(5);
    lens.RenderVrScopeLens(e);
    const auto px = LensPixel(lens, 100, 100);
    EXPECT_EQ(px[1] == 255 && px[2] == 0, c.green);
    // The green mode fills the lens without asking for the world at all.
    ASSERT_EQ(world.requests.size(), c.green ? 0u : 1u);
    if (!c.green) {
      // The eye's view, or the one from the aim point 50 units up.
      EXPECT_EQ(world.last_view[13] == e.view[13], c.eye_view);
    }
    lens.Release();
  }
}

}  // namespace
}  // namespace drev::vr
