// The open weapon wheel's placement and geometry: in front of the aim pose or the camera,
// facing the camera upright, the hovered item highlighted at its angle on the ring.
#include "vr/weapon_wheel_draw.h"

#include <gtest/gtest.h>

#include <cmath>

#include "render/frame/weapon_wheel_bridge.h"

namespace drev::vr {
namespace {

void ExpectNear(const KRVector& a, const KRVector& b, float tolerance = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(WeaponWheelDrawTest, PlacedAheadOfTheAimOrTheCameraAndFacingIt) {
  struct Case {
    const char* name;
    WheelPlacement p;
    bool placed;
    KRVector centre, right, up;
    float radius;
  } cases[] = {
      {"ahead of the camera", {{0, 0, 0}, {0, 0, 1}, false, {}, {}}, true, {0, 0, 70}, {1, 0, 0}, {0, 1, 0}, 20},
      {"ahead of the aim pose", {{0, 0, 0}, {0, 0, 1}, true, {10, -20, 30}, {1, 0, 0}}, true, {42, -20, 30},
       {0, 0, 0}, {0, 0, 0}, 9.142858f},
      {"camera looking along +x", {{5, 0, 0}, {1, 0, 0}, false, {}, {}}, true, {75, 0, 0}, {0, 0, -1}, {0, 1, 0}, 20},
      {"no forward: the camera sits on the centre", {{0, 0, 0}, {0, 0, 0}, false, {}, {}}, false, {}, {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WheelFrame w;
    ASSERT_EQ(PlaceWeaponWheel(c.p, &w), c.placed);
    if (!c.placed) continue;
    ExpectNear(w.centre, c.centre);
    EXPECT_FLOAT_EQ(w.radius, c.radius);
    if (c.right.x != 0 || c.right.y != 0 || c.right.z != 0) ExpectNear(w.right, c.right);
    if (c.up.x != 0 || c.up.y != 0 || c.up.z != 0) ExpectNear(w.up, c.up);
  }
}

TEST(WeaponWheelDrawTest, DrawnOnlyOpenWithItemsAndTheHoveredOneHighlighted) {
  engine::ResetWeaponWheelBridgeForTest();
  engine::WeaponWheelShown& shown = engine::WeaponWheelDisplay();
  WeaponWheelDrawer drawer;
  const WheelPlacement ahead{{0, 0, 0}, {0, 0, 1}, false, {}, {}};
  shown.open = 1;
  EXPECT_FALSE(drawer.Prepare(ahead));  // nothing published

  // Three weapons and two gadgets; the second weapon (90 degrees, to the right) hovered.
  engine::WeaponWheelItem items[5];
  for (int i = 0; i < 5; ++i) {
    items[i].weaponId = 10 + i;
    items[i].secondGroup = i >= 3;
  }
  engine::PublishWeaponWheelItems(items, 5);
  shown.hovered = 1;
  ASSERT_TRUE(drawer.Prepare(ahead));
  const PanelVertices& v = drawer.Plate();
  ASSERT_EQ(v.size(), static_cast<size_t>((24 * 3 + 6) * kPanelVertexFloats));
  // The disc reaches r + s from the centre at the top.
  EXPECT_NEAR(v[kPanelVertexFloats + 1], 28.0f, 1e-4f);
  // The highlight is a square of 0.65 s about (r, 0) on the wheel.
  const float* h = v.data() + 24 * 3 * kPanelVertexFloats;
  EXPECT_NEAR(h[0], 20.0f - 5.2f, 1e-3f);
  EXPECT_NEAR(h[1], -5.2f, 1e-3f);
  EXPECT_NEAR(h[2], 70.0f, 1e-3f);
  EXPECT_EQ(h[8], 0.75f);
  // No icon loader in a test: no icon quads.
  EXPECT_EQ(drawer.IconQuads(), 0);

  shown.hovered = 7;  // beyond the list: no highlight
  ASSERT_TRUE(drawer.Prepare(ahead));
  EXPECT_EQ(drawer.Plate().size(), static_cast<size_t>(24 * 3 * kPanelVertexFloats));
  shown.open = 0;
  EXPECT_FALSE(drawer.Prepare(ahead));
  engine::ResetWeaponWheelBridgeForTest();
}

}  // namespace
}  // namespace drev::vr
