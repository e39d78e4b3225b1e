// The flat HUD's vitals card: its rows in the lower left of the interface area, and the card
// drawn from the bridge's vitals slots over a frame, refilled when a slot's version changes.
#include "render/frame/flat_hud.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/base/log.h"
#include "render/core/drawer_2d.h"
#include "render/core/gl_functions.h"
#include "render/frame/render_bridge_images.h"
#include "support/alloc_counting.h"
#include "support/render_core/gl_test_context.h"

namespace drev::engine {
namespace {

void ExpectRect(const FlatHudRect& r, FlatHudRect want, const char* what) {
  EXPECT_FLOAT_EQ(r.x0, want.x0) << what;
  EXPECT_FLOAT_EQ(r.y0, want.y0) << what;
  EXPECT_FLOAT_EQ(r.x1, want.x1) << what;
  EXPECT_FLOAT_EQ(r.y1, want.y1) << what;
}

TEST(FlatVitalsLayoutTest, RowsStackUpToTheBottomLeftCorner) {
  struct Case {
    const char* name;
    std::vector<FlatHudRow> rows;
    FlatHudRect card, first_icon, first_image, last_image;
  };
  const Case cases[] = {
      // One 23 x 17 image without an icon: its bottom on the line, 4 units of card around it.
      {"health alone", {{0, 0, 23, 17}}, {36, 431, 67, 456}, {}, {40, 435, 63, 452}, {40, 435, 63, 452}},
      // A 12 x 12 icon scaled to the 17-unit row, a 4-unit gap; the timer row has no icon and
      // starts at the left edge; the widest row sets the card.
      {"health, armour and timer",
       {{12, 12, 23, 17}, {12, 12, 31, 17}, {0, 0, 43, 17}},
       {36, 393, 96, 456},
       {40, 397, 57, 414},
       {61, 397, 84, 414},
       {40, 435, 83, 452}},
      // An icon twice as wide as tall doubles its width with the row's height.
      {"wide icon", {{24, 12, 20, 10}}, {36, 438, 88, 456}, {40, 442, 60, 452}, {64, 442, 84, 452}, {64, 442, 84, 452}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FlatVitalsLayout l = LayoutFlatVitals(c.rows.data(), static_cast<int>(c.rows.size()));
    ASSERT_EQ(l.rows, static_cast<int>(c.rows.size()));
    ExpectRect(l.card, c.card, "card");
    ExpectRect(l.icons[0], c.first_icon, "first icon");
    ExpectRect(l.images[0], c.first_image, "first image");
    ExpectRect(l.images[l.rows - 1], c.last_image, "last image");
  }
  EXPECT_EQ(LayoutFlatVitals(nullptr, 3).rows, 0);
  const std::vector<FlatHudRow> five(5, FlatHudRow{0, 0, 10, 10});
  EXPECT_EQ(LayoutFlatVitals(five.data(), 5).rows, 4);
}

TEST(FlatVitalsLayoutTest, TheAmmunitionCardStandsBesideTheVitalsOnTheirBottomLine) {
  const std::vector<FlatHudRow> health = {{0, 0, 23, 17}};
  struct Case {
    const char* name;
    FlatVitalsLayout vitals;
    FlatHudRow counter;
    FlatHudRect card, icon, image;
  };
  const Case cases[] = {
      // The vitals card ends at x 67: 8 units on, its own 4-unit margin, then the counter.
      {"beside the health card", LayoutFlatVitals(health.data(), 1), {0, 0, 40, 10}, {75, 438, 123, 456}, {},
       {79, 442, 119, 452}},
      // The ammunition's 12 x 12 icon scaled to the 10-unit row, a 4-unit gap.
      {"with its icon", LayoutFlatVitals(health.data(), 1), {12, 12, 40, 10}, {75, 438, 137, 456},
       {79, 442, 89, 452}, {93, 442, 133, 452}},
      // No vitals card: the counter takes the vitals' place.
      {"no vitals", FlatVitalsLayout{}, {0, 0, 40, 10}, {36, 438, 84, 456}, {}, {40, 442, 80, 452}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FlatVitalsLayout l = LayoutFlatAmmo(c.vitals, c.counter);
    ASSERT_EQ(l.rows, 1);
    ExpectRect(l.card, c.card, "card");
    ExpectRect(l.icons[0], c.icon, "icon");
    ExpectRect(l.images[0], c.image, "image");
  }
}

// Made-up surfaces of the client's table: solid images of one colour each.
struct FakeSurface {
  int width, height;
  uint32_t pixel;  // R << 24 | G << 16 | B << 8 | A
  std::vector<uint32_t> pixels;
};
std::vector<FakeSurface> g_surfaces;
bool LookUp(uintptr_t surface, BridgeSurfacePixels* out) {
  if (surface == 0 || surface > g_surfaces.size()) return false;
  FakeSurface& s = g_surfaces[surface - 1];
  s.pixels.assign(static_cast<size_t>(s.width) * s.height, s.pixel);
  out->pixels = s.pixels.data();
  out->width = s.width;
  out->height = s.height;
  return true;
}

constexpr uint32_t kRed = 0xff0000ffu, kBlue = 0x0000ffffu, kGreen = 0x00ff00ffu, kWhite = 0xffffffffu;

class FlatVitalsHudTest : public drev::test::GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped()) return;
    target = std::make_unique<drev::test::TestFramebuffer>(800, 600);
    LogRing::Instance().ResetForTest();
    RenderBridge::ResetImagesForTest();
    RenderBridge::SetSurfaceLookup(&LookUp);
    // 1 health (20 x 10), 2 armour (30 x 10), 3 the timer (40 x 10), 4 the timer's next second.
    g_surfaces = {{20, 10, kRed, {}}, {30, 10, kBlue, {}}, {40, 10, kGreen, {}}, {40, 10, kWhite, {}}};
    hud.SetIconLoader([this](const char* path, std::vector<uint8_t>* rgba, int32_t* w, int32_t* h) {
      ++loads;
      if (std::string(path) != "Icons/Health.pcx") return false;
      rgba->assign(4 * 4 * 4, 0);
      for (size_t i = 0; i < rgba->size(); i += 4) (*rgba)[i] = (*rgba)[i + 1] = 255, (*rgba)[i + 3] = 255;  // yellow
      *w = *h = 4;
      return true;
    });
  }
  void TearDown() override {
    hud.Release();
    drawer.Release();
    target.reset();
    RenderBridge::ResetImagesForTest();
    RenderBridge::SetSurfaceLookup(nullptr);
    GLTest::TearDown();
  }
  // One frame: the target cleared white, the card drawn; returns the rows drawn.
  int Frame() {
    target->Clear(1, 1, 1, 1);
    return hud.Draw(drawer, InterfaceLetterbox(800, 600), 800, 600);
  }
  // The pixel at interface point (x, y) of the 800 x 600 window (scale 1.25), rows top first.
  std::array<uint8_t, 4> At(float x, float y) const {
    return target->Pixel(static_cast<int>(x * 1.25f), 599 - static_cast<int>(y * 1.25f));
  }
  int Count(uint8_t r, uint8_t g, uint8_t b) const {
    const std::vector<uint8_t> rgba = target->ReadRgba();
    int n = 0;
    for (size_t i = 0; i < rgba.size(); i += 4)
      if (std::abs(rgba[i] - r) <= 8 && std::abs(rgba[i + 1] - g) <= 8 && std::abs(rgba[i + 2] - b) <= 8) ++n;
    return n;
  }
  int Lines(const std::string& text) const {
    int n = 0;
    for (const std::string& line : LogRing::Instance().NewestLines(50)) n += line.find(text) != std::string::npos;
    return n;
  }

  std::unique_ptr<drev::test::TestFramebuffer> target;  // made once the context is up
  render::Drawer2D drawer;
  FlatVitalsHud hud;
  int loads = 0;
};

TEST_F(FlatVitalsHudTest, TheCardShowsTheSlotsThatShowInTheLowerLeft) {
  RenderBridge::PublishVitalImage(0, 1, 20, 10, 1, "Icons/Health.pcx");
  RenderBridge::PublishVitalImage(1, 2, 30, 10, 1, "Icons/Armour.pcx");
  RenderBridge::PublishVitalImage(3, 3, 40, 10, 1, nullptr);
  ASSERT_EQ(Frame(), 3);
  // Rows of 10 from 418 down to 452: the health icon (10 wide) and image, the armour image
  // without its icon (it failed to load), the timer; the card around them up to x 84.
  struct Probe {
    const char* what;
    float x, y;
    uint8_t r, g, b;
  } probes[] = {{"health icon", 45, 423, 255, 255, 0},    {"health image", 64, 423, 255, 0, 0},
                {"armour image", 55, 435, 0, 0, 255},     {"timer image", 60, 447, 0, 255, 0},
                {"card beside a short row", 77, 425, 115, 115, 115}, {"outside the card", 100, 425, 255, 255, 255},
                {"above the card", 45, 405, 255, 255, 255}};
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.what);
    const auto c = At(p.x, p.y);
    EXPECT_NEAR(c[0], p.r, 8);
    EXPECT_NEAR(c[1], p.g, 8);
    EXPECT_NEAR(c[2], p.b, 8);
  }
  EXPECT_EQ(Lines("F598: Icons/Armour.pcx load failed"), 1);

  struct Step {
    const char* name;
    int slot;
    uintptr_t surface;
    int32_t version;
    int rows;
    int green, white;  // the timer's pixels (its 40 x 10 image is 50 x 12.5 on the window)
  } steps[] = {
      {"the same version again", 3, 3, 1, 3, 400, 0},
      {"the next second: new pixels under a new version", 3, 4, 2, 3, 0, 300},
      {"the timer stopped", 3, 0, 2, 2, 0, 0},
      {"the timer again", 3, 3, 3, 3, 400, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    RenderBridge::PublishVitalImage(s.slot, s.surface, 40, 10, s.version, nullptr);
    ASSERT_EQ(Frame(), s.rows);
    if (s.green) EXPECT_GE(Count(0, 255, 0), s.green); else EXPECT_EQ(Count(0, 255, 0), 0);
    // White also stands around the card: count where the timer's row begins only.
    int white = 0;
    for (float y = 440; y < 454; y += 0.8f)
      for (float x = 40; x < 70; x += 0.8f) white += At(x, y)[2] > 240 && At(x, y)[1] > 240;
    if (s.white) EXPECT_GE(white, s.white); else EXPECT_EQ(white, 0);
  }
  EXPECT_EQ(loads, 2) << "each icon is tried once";
  EXPECT_EQ(Lines("F598: Icons/Armour.pcx load failed"), 1);
  EXPECT_EQ(Lines("[hud] flat vitals card"), 1);
}

// The weapon's counter on its own card right of the vitals, following the bridge's slot.
TEST_F(FlatVitalsHudTest, TheAmmunitionCounterShowsBesideTheVitalsWhileItIsPublished) {
  RenderBridge::PublishVitalImage(0, 1, 20, 10, 1, nullptr);
  struct Step {
    const char* name;
    uintptr_t surface;  // 0: the counter hidden
    int32_t version;
    const char* label;
    bool drawn;
    uint8_t r, g, b;  // at the counter's middle
  } steps[] = {
      {"no counter yet", 0, 0, "", false, 255, 255, 255},
      {"the counter", 3, 1, "", true, 0, 255, 0},
      {"the next count under a new version", 4, 2, "", true, 255, 255, 255},
      {"with the ammunition's icon", 4, 2, "Icons/Health.pcx", true, 255, 255, 255},
      {"hidden (a melee weapon, the world left)", 0, 2, "", false, 255, 255, 255},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    if (s.surface) RenderBridge::PublishAmmoCounter(s.surface, 40, 10, s.version, s.label);
    else RenderBridge::HideAmmoCounter();
    target->Clear(1, 1, 1, 1);
    ASSERT_EQ(hud.Draw(drawer, InterfaceLetterbox(800, 600), 800, 600), 1);
    EXPECT_EQ(hud.DrawAmmo(drawer, InterfaceLetterbox(800, 600), 800, 600), s.drawn);
    // The health card ends at x 64, the counter's card starts at 72 and its row at 76 (the
    // image at 90 with the icon).
    const float x = s.label[0] ? 110 : 96;
    const auto c = At(x, 447);
    EXPECT_NEAR(c[0], s.r, 8);
    EXPECT_NEAR(c[1], s.g, 8);
    EXPECT_NEAR(c[2], s.b, 8);
    if (s.label[0]) {
      EXPECT_GT(At(80, 447)[0], 240) << "the yellow icon";
    }
    EXPECT_GT(At(68, 447)[0], 240) << "between the cards";
    if (s.drawn) {
      EXPECT_LT(At(74, 447)[0], 200) << "the card's margin";
    } else {
      EXPECT_GT(At(74, 447)[0], 240) << "no card right of the vitals";
    }
  }
  EXPECT_EQ(Lines("[hud] flat ammunition card"), 1);
}

TEST_F(FlatVitalsHudTest, NoSlotShowingDrawsNothing) {
  RenderBridge::PublishVitalImage(0, 99, 20, 10, 1, "Icons/Health.pcx");  // not in the table
  RenderBridge::PublishVitalImage(2, 0, 20, 10, 1, "Icons/Air.pcx");       // no surface
  EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(Count(255, 255, 255), 800 * 600);
}

// Frames with every row and the ammunition card up, once their textures are made, allocate
// nothing.
TEST_F(FlatVitalsHudTest, WarmFramesAllocateNothing) {
  render::MarkDriverCalls();
  RenderBridge::PublishVitalImage(0, 1, 20, 10, 1, "Icons/Health.pcx");
  RenderBridge::PublishVitalImage(1, 2, 30, 10, 1, "Icons/Armour.pcx");
  RenderBridge::PublishVitalImage(3, 4, 40, 10, 1, nullptr);
  RenderBridge::PublishAmmoCounter(3, 40, 10, 1, "Icons/Health.pcx");
  Frame();
  hud.DrawAmmo(drawer, InterfaceLetterbox(800, 600), 800, 600);
  RenderBridge::PublishVitalImage(3, 3, 40, 10, 2, nullptr);
  for (int i = 0; i < 3; ++i) Frame();
  if (!drev::test::CountingOperatorsLinked()) GTEST_SKIP() << "no counting allocation operators";
  int32_t version = 2;
  EXPECT_EQ(drev::test::AllocationsDuring([&] {
              for (int i = 0; i < 10; ++i) {
                // A timer that ticks: a new image of the same size each frame.
                RenderBridge::PublishVitalImage(3, 3 + (i & 1), 40, 10, ++version, nullptr);
                // A shot: the counter's next image under a new version, its icon kept.
                RenderBridge::PublishAmmoCounter(4 - (i & 1), 40, 10, version, "Icons/Health.pcx");
                hud.Draw(drawer, InterfaceLetterbox(800, 600), 800, 600);
                hud.DrawAmmo(drawer, InterfaceLetterbox(800, 600), 800, 600);
              }
            }),
            0u);
}

}  // namespace
}  // namespace drev::engine
