// The VR vitals and weapon HUD cards: their layout, the way they face the head, and the
// vitals card drawn from a bridge image.
#include "vr/vr_hud_panels.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/base/alloc_stats.h"
#include "app/base/cvar.h"
#include "render/core/gl_functions.h"
#include "render/core/mat4.h"
#include "render/frame/particle_renderer.h"
#include "render/frame/render_bridge_images.h"
#include "support/render_core/gl_test_context.h"

namespace drev::vr {
namespace {

void ExpectRect(const HudRect& r, float x0, float y0, float x1, float y1, const char* what) {
  EXPECT_NEAR(r.x0, x0, 1e-4f) << what;
  EXPECT_NEAR(r.y0, y0, 1e-4f) << what;
  EXPECT_NEAR(r.x1, x1, 1e-4f) << what;
  EXPECT_NEAR(r.y1, y1, 1e-4f) << what;
}

TEST(VrHudPanelsTest, VitalsCardEnclosesItsRows) {
  struct Case {
    const char* name;
    std::vector<HudRowSize> rows;
    float scale;
    HudRect card, first_icon, first_image, last_image;
  };
  const Case cases[] = {
      // One 60 x 20 image, no icon: 9 wide, 3 tall, flush left, 0.9 margin.
      {"health only", {{0, 0, 60, 20}}, 1, {-5.4f, -2.4f, 5.4f, 2.4f}, {}, {-4.5f, -1.5f, 4.5f, 1.5f}, {-4.5f, -1.5f, 4.5f, 1.5f}},
      // Every size doubles with the scale.
      {"health only at scale 2", {{0, 0, 60, 20}}, 2, {-10.8f, -4.8f, 10.8f, 4.8f}, {}, {-9, -3, 9, 3}, {-9, -3, 9, 3}},
      // A square icon (3 wide) and a 0.5 gap before the image; rows 0.7 apart, content 12 + 2.1 tall.
      {"four rows",
       {{16, 16, 60, 20}, {16, 16, 30, 20}, {0, 0, 40, 20}, {16, 16, 20, 20}},
       1,
       {-7.15f, -7.95f, 7.15f, 7.95f},
       {-6.25f, 4.05f, -3.25f, 7.05f},
       {-2.75f, 4.05f, 6.25f, 7.05f},
       {-2.75f, -7.05f, 0.25f, -4.05f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VitalsLayout l = LayoutVitals(c.rows.data(), static_cast<int>(c.rows.size()), c.scale);
    ASSERT_EQ(l.rows, static_cast<int>(c.rows.size()));
    ExpectRect(l.card, c.card.x0, c.card.y0, c.card.x1, c.card.y1, "card");
    ExpectRect(l.icons[0], c.first_icon.x0, c.first_icon.y0, c.first_icon.x1, c.first_icon.y1, "first icon");
    ExpectRect(l.images[0], c.first_image.x0, c.first_image.y0, c.first_image.x1, c.first_image.y1, "first image");
    const HudRect& last = l.images[l.rows - 1];
    ExpectRect(last, c.last_image.x0, c.last_image.y0, c.last_image.x1, c.last_image.y1, "last image");
  }
}

TEST(VrHudPanelsTest, AmmoCounterCentredWithOrWithoutItsIcon) {
  // A 40 x 20 counter is 6 wide at scale 1.
  const AmmoLayout bare = LayoutAmmo(false, 40, 20, 1);
  ExpectRect(bare.counter, -3, -1.5f, 3, 1.5f, "counter alone");
  ExpectRect(bare.card, -3.9f, -2.4f, 3.9f, 2.4f, "card alone");
  const AmmoLayout with = LayoutAmmo(true, 40, 20, 1);
  ExpectRect(with.icon, -4.75f, -1.5f, -1.75f, 1.5f, "icon");
  ExpectRect(with.counter, -1.25f, -1.5f, 4.75f, 1.5f, "counter after the gap");
}

TEST(VrHudPanelsTest, CardsFaceTheHeadWithoutRoll) {
  struct Case {
    const char* name;
    Vec3 head;
    bool drawn;
    Vec3 horizontal, vertical;
  };
  const Case cases[] = {
      {"head straight in front", {0, 0, -10}, true, {1, 0, 0}, {0, 1, 0}},
      {"head to the side", {10, 0, 0}, true, {0, 0, 1}, {0, 1, 0}},
      {"head on the card", {0, 0, 0}, false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vec3 h, v;
    ASSERT_EQ(FacingPanelAxes({0, 0, 0}, c.head, &h, &v), c.drawn);
    if (!c.drawn) continue;
    EXPECT_NEAR(h.x, c.horizontal.x, 1e-5f);
    EXPECT_NEAR(h.z, c.horizontal.z, 1e-5f);
    EXPECT_NEAR(v.y, c.vertical.y, 1e-5f);
  }
  // From above, the card tilts towards the head but its horizontal axis stays level.
  Vec3 h, v;
  ASSERT_TRUE(FacingPanelAxes({0, 0, 0}, {0, 10, -10}, &h, &v));
  EXPECT_NEAR(h.y, 0, 1e-6f);
  EXPECT_NEAR(Dot(v, Vec3{0, 0.7071068f, -0.7071068f}), 0, 1e-5f);  // in the plane facing the head
  EXPECT_GT(v.y, 0.5f);
}

std::vector<uint32_t> g_red;
bool RedSurface(uintptr_t surface, engine::BridgeSurfacePixels* out) {
  if (surface != 7) return false;
  out->pixels = g_red.data();
  out->width = 6;
  out->height = 2;
  return true;
}

// The cards' frame: the vitals card 7 units above the off hand's anchor lands at the
// origin, an eighth of a unit per clip unit, the head 10 units behind.
struct CardView {
  render::Mat4 vp = render::Mat4Identity();
  VrHudPanels::Frame frame;
  CardView(engine::ParticleRenderer* particles, engine::CVarRegistry* registry) {
    vp[0] = vp[5] = vp[10] = 1.0f / 8.0f;
    frame.view_projection = vp.data();
    frame.head = {0, 0, -10};
    frame.off_hand = {true, {0, -7, 0}, {0, 0, 0, 1}};
    frame.particles = particles;
    frame.registry = registry;
  }
  CardView(const CardView&) = delete;
  CardView& operator=(const CardView&) = delete;
};

class VrHudPanelsGLTest : public drev::test::GLTest {
 protected:
  void TearDown() override {
    engine::RenderBridge::ResetImagesForTest();
    engine::RenderBridge::SetSurfaceLookup(nullptr);
    GLTest::TearDown();
  }
};

TEST_F(VrHudPanelsGLTest, VitalsCardAboveTheOffHand) {
  g_red.assign(12, 0xff0000ffu);
  engine::RenderBridge::SetSurfaceLookup(&RedSurface);
  engine::RenderBridge::PublishVitalImage(0, 7, 60, 20, 1, "");
  struct Case {
    const char* hud;  // "vr_weapon_hud"
    bool drawn;
  } cases[] = {{"1", true}, {"0", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hud);
    engine::CVarRegistry registry;
    registry.RegisterFloat("vr_weapon_hud", 1, 0, 0, 0);
    registry.SetString("vr_weapon_hud", c.hud);
    drev::test::TestFramebuffer eye(32, 32);
    eye.Clear(1, 1, 1, 1);
    engine::ParticleRenderer particles;
    VrHudPanels hud;
    CardView view(&particles, &registry);
    VrHudPanels::Frame& f = view.frame;
    hud.DrawVitalsHud(f);
    const auto image = eye.Pixel(16, 16), card = eye.Pixel(26, 16), outside = eye.Pixel(31, 31);
    if (c.drawn) {
      EXPECT_GT(image[0], 200);
      EXPECT_LT(image[1], 60);
      EXPECT_LT(card[0], 160);  // the dark translucent card over white
      EXPECT_GT(card[0], 60);
    } else {
      EXPECT_EQ(image[1], 255);
      EXPECT_EQ(card[0], 255);
    }
    EXPECT_EQ(outside[0], 255);
    hud.Release();
    particles.Release();
  }
}

// Cards drawn frame after frame with their labelled icons (paths longer than a short string
// holds): once the icons are loaded and the textures made, a frame allocates nothing.
TEST_F(VrHudPanelsGLTest, WarmCardsAllocateNothing) {
  render::MarkDriverCalls();
  g_red.assign(12, 0xff0000ffu);
  engine::RenderBridge::SetSurfaceLookup(&RedSurface);
  engine::RenderBridge::PublishVitalImage(0, 7, 60, 20, 1, "Interface/StatusBar/HealthIcon.pcx");
  engine::RenderBridge::PublishVitalImage(1, 7, 60, 20, 1, "Interface/StatusBar/ArmourIcon.pcx");
  engine::RenderBridge::PublishAmmoCounter(7, 60, 20, 1, "Interface/StatusBar/PistolAmmo.pcx");
  engine::CVarRegistry registry;
  registry.RegisterFloat("vr_weapon_hud", 1, 0, 0, 0);
  drev::test::TestFramebuffer eye(32, 32);
  engine::ParticleRenderer particles;
  VrHudPanels hud;
  int loads = 0;
  hud.SetLoader([&loads](const std::string&, std::vector<uint8_t>* rgba, int* w, int* h) {
    ++loads;
    rgba->assign(4 * 4 * 4, 0xff);
    *w = *h = 4;
    return true;
  });
  CardView view(&particles, &registry);
  VrHudPanels::Frame& f = view.frame;
  f.weapon = {true, {0, 0, 0}, {0, 0, 0, 1}};
  engine::AllocCounts mine[engine::kAllocTagCount], driver[engine::kAllocTagCount];
  uint64_t allocations = 0;
  for (int frame = 0; frame < 12; ++frame) {
    engine::AllocTagScope tag(engine::kAllocRender);
    engine::TakeAllocCounts(mine, driver);
    engine::SetAllocStatsEnabledForTest(true);
    hud.DrawVitalsHud(f);
    hud.DrawWeaponHud(f);
    engine::SetAllocStatsEnabledForTest(false);
    engine::TakeAllocCounts(mine, driver);
    if (frame >= 4) allocations += mine[engine::kAllocRender].allocations;
  }
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(loads, 3);  // each icon once
  hud.Release();
  particles.Release();
}

}  // namespace
}  // namespace drev::vr
