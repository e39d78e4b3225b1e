// Overlay panels and controller labels in VR: where each world panel stands, how large a card
// is at a distance, and a near label pulled in front of the view.
#include "vr/vr_overlay_panels.h"

#include <gtest/gtest.h>

#include <vector>

#include "render/core/mat4.h"
#include "render/frame/particle_renderer.h"
#include "render/frame/render_bridge_images.h"
#include "support/render_core/gl_test_context.h"

namespace drev::vr {
namespace {

// Traces each placement from a head at (10, 50, 20) looking along +z. Panels in front stand at z
// 20 + 140 = 160, and only their height depends on the index: 25.2 above the eyes for panel 2, 42
// below for panel 1 and 16.8 below for panel 0.
TEST(VrOverlayPanelsTest, WorldPanelPlacements) {
  const Vec3 head{10, 50, 20};
  const Vec3 ahead{0, 0, 1};
  // The own position has y 0, and the expected height is 48: the panel is raised by that much,
  // while x and z are taken as given.
  const float own[3] = {300, 0, 400};
  // With the identity rotation the weapon's axes are the world's, so the offsets simply add up:
  // 100 - 9 = 91, 40 - 6 - 5.5 = 28.5 and 100 - 2 = 98.
  const VrHudPanels::Pose weapon{true, {100, 40, 100}, {0, 0, 0, 1}};
  // A default pose counts as no weapon, and the panel meant for below it then goes in front of the
  // view.
  const VrHudPanels::Pose no_weapon;
  struct Case {
    const char* name;
    int index;
    uint32_t flags;
    bool with_weapon;
    Vec3 expect;
    bool weapon, positioned;
  };
  const Case cases[] = {
      {"panel 2 in front: above eye level", 2, kPanelInFront, true, {10, 75.2f, 160}, false, false},
      {"panel 1 in front: below", 1, kPanelInFront, true, {10, 8, 160}, false, false},
      {"panel 0 in front (bit 4)", 0, kPanelInFrontToo, true, {10, 33.2f, 160}, false, false},
      {"at its own position, raised", 3, kPanelHighlight, true, {300, 48, 400}, false, true},
      // Offsets -9, -6 - 5.5, -2 along the weapon's axes at scale 1.
      {"below the weapon", 0, kPanelBelowWeapon, true, {91, 28.5f, 98}, true, false},
      {"below the weapon without one: in front", 0, kPanelBelowWeapon, false, {10, 33.2f, 160}, false, false},
      {"in front wins over the weapon", 1, kPanelBelowWeapon | kPanelInFront, true, {10, 8, 160}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WorldPanelPlacement p =
        PlaceWorldPanel(c.index, c.flags, own, head, ahead, c.with_weapon ? weapon : no_weapon, -9, -6, -2, 1);
    EXPECT_NEAR(p.position.x, c.expect.x, 1e-3f);
    EXPECT_NEAR(p.position.y, c.expect.y, 1e-3f);
    EXPECT_NEAR(p.position.z, c.expect.z, 1e-3f);
    EXPECT_EQ(p.weapon, c.weapon);
    EXPECT_EQ(p.positioned, c.positioned);
  }
}

// Growing in proportion from 27 at 300 units would give 4.5 at 50 and 90 at 1000; the expected 8
// and 52 are the limits. Pixel height does not scale in proportion either: a quarter of the pixels
// still gives half the height.
TEST(VrOverlayPanelsTest, CardHeightGrowsWithDistanceWithinLimits) {
  struct Case {
    int pixel_height;
    float distance, height;
  } cases[] = {{32, 50, 8}, {32, 300, 27}, {32, 1000, 52}, {8, 300, 13.5f}};
  for (const Case& c : cases) EXPECT_NEAR(WorldCardHeight(c.pixel_height, c.distance), c.height, 1e-4f) << c.distance;
}

// Opaque red, with no green in it. It lives at file scope because the lookup hands out a pointer
// to these pixels, which must outlast the call.
std::vector<uint32_t> g_label(32 * 16, 0xff0000ffu);
// Knows only surface 3, the one the test publishes; for any other it returns false and leaves the
// output untouched.
bool LabelSurface(uintptr_t surface, engine::BridgeSurfacePixels* out) {
  if (surface != 3) return false;
  out->pixels = g_label.data();
  out->width = 32;
  out->height = 16;
  return true;
}

class VrControllerLabelsGLTest : public drev::test::GLTest {
 protected:
  // The bridge's images and lookup are static and would carry over into the next test, so they are
  // reset here, before the base class tears down its part.
  void TearDown() override {
    engine::RenderBridge::ResetImagesForTest();
    engine::RenderBridge::SetSurfaceLookup(nullptr);
    GLTest::TearDown();
  }
};

TEST_F(VrControllerLabelsGLTest, NearLabelDrawsInFrontFarLabelNot) {
  engine::RenderBridge::SetSurfaceLookup(&LabelSurface);
  struct Case {
    const char* name;
    float anchor_z;
    bool drawn;
  } cases[] = {{"100 units away: pulled 140 ahead, over the scene", 100, true}, {"1000 units away", 1000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const float anchor[3] = {0, 0, c.anchor_z};
    engine::RenderBridge::PublishControllerLabel(0, 3, 32, 16, c.anchor_z > 500 ? 2 : 1, anchor);
    drev::test::TestFramebuffer eye(40, 40);
    // White has full green and the label none, so a drop in green at the sampled pixel means that
    // the label covered it.
    eye.Clear(1, 1, 1, 1);
    engine::ParticleRenderer particles;
    VrOverlayPanels overlays;
    // Looking along +z from the origin; a fortieth of a unit a clip unit, depth flattened.
    render::Mat4 vp = render::Mat4Identity();
    // Clip space runs from -1 to 1, so the 40 pixels span 80 units, two units a pixel. The centre
    // of row 17 is (17.5 - 20) * 2 = 5 units below eye level, inside the card.
    vp[0] = vp[5] = 1.0f / 40.0f;
    vp[10] = 0;
    VrOverlayPanels::WorldFrame f;
    f.view_projection = vp.data();
    f.right = {1, 0, 0};
    f.up = {0, 1, 0};
    f.particles = &particles;
    overlays.DrawControllerLabels(f);
    // The card 6.3 tall from 8.4 below eye level: the image's middle is 5.25 below.
    const auto px = eye.Pixel(20, 17);
    EXPECT_EQ(px[1] < 60, c.drawn) << int(px[0]) << "," << int(px[1]);
    // The label is drawn over the scene, and the depth test must be off once the call returns.
    EXPECT_FALSE(gl().IsEnabled(GL_DEPTH_TEST));
    overlays.Release();
    particles.Release();
  }
}

}  // namespace
}  // namespace drev::vr
