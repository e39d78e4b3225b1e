// The weapon wheel: its bridge, the angle table, the input state machine and the frame
// step with the controllers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "app/base/cvar.h"
#include "support/vr/fake_vr_world.h"
#include "vr/vr_input.h"
#include "vr/weapon_wheel.h"

namespace drev::vr {
namespace {

using engine::WeaponWheelItem;
// Radians in one degree; the angle test divides by it to compare in degrees.
constexpr float kDegrees = std::numbers::pi_v<float> / 180.0f;

WeaponWheelItem Item(int id, bool gadget = false) {
  WeaponWheelItem item;
  item.weaponId = id;
  item.secondGroup = gadget ? 1 : 0;
  std::snprintf(item.icon, sizeof item.icon, "Icons\\W%d.pcx", id);
  return item;
}

class WeaponWheelTest : public ::testing::Test {
 protected:
  // The bridge is global state. Without the reset, the change count, a waiting selection or an
  // open wheel would carry over from the test before.
  void SetUp() override { engine::ResetWeaponWheelBridgeForTest(); }
};

TEST_F(WeaponWheelTest, BridgeCutsPublishesAndHandsTheSelectionOutOnce) {
  WeaponWheelItem many[25];
  for (int i = 0; i < 25; ++i) many[i] = Item(i);
  std::memset(many[3].icon, 'x', sizeof many[3].icon);  // no terminator given
  engine::PublishWeaponWheelItems(many, 25);
  WeaponWheelItem out[30];
  int32_t change = 0;
  // The buffer has room for 30, so the cut from 25 to 24 is the bridge's own limit and not the
  // caller's.
  EXPECT_EQ(engine::CopyWeaponWheelItems(out, 30, &change), 24);
  EXPECT_EQ(change, 1);
  // The name filled to its last byte comes back one character shorter, with a terminator in the
  // final place.
  EXPECT_EQ(std::strlen(out[3].icon), sizeof out[3].icon - 1);
  engine::PublishWeaponWheelItems(nullptr, 0);
  EXPECT_EQ(engine::CopyWeaponWheelItems(out, 30, &change), 0);
  EXPECT_EQ(change, 2) << "an empty publish still counts";

  engine::PostWeaponWheelSelection(4);
  // A second post before the first is taken replaces it, so 7 is handed out and 4 is lost.
  engine::PostWeaponWheelSelection(7);
  int32_t id = 0;
  ASSERT_TRUE(engine::TakeWeaponWheelSelection(&id));
  EXPECT_EQ(id, 7);
  EXPECT_FALSE(engine::TakeWeaponWheelSelection(&id));
}

TEST_F(WeaponWheelTest, AngleTable) {
  // Angles run clockwise from the top, in list order. One kind alone shares the full ring: 360 / 4
  // = 90 degrees apart. Mixed kinds get half each, centred in equal slices: three weapons at 30,
  // 90 and 150, two gadgets at 180 + 45 and 180 + 135.
  struct Case {
    const char* name;
    std::vector<bool> gadgets;
    std::vector<float> degrees;
  } cases[] = {
      {"four of one kind from the top", {false, false, false, false}, {0, 90, 180, 270}},
      {"weapons right, gadgets left", {false, true, false, true, false}, {30, 225, 90, 315, 150}},
      {"gadgets only", {true, true}, {0, 180}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WeaponWheelList list;
    list.count = static_cast<int32_t>(c.gadgets.size());
    for (size_t i = 0; i < c.gadgets.size(); ++i) list.second[i] = c.gadgets[i];
    WeaponWheelAngles angles;
    WeaponWheel::LayoutAngles(&angles, list);
    ASSERT_EQ(angles.count, list.count);
    for (size_t i = 0; i < c.degrees.size(); ++i) EXPECT_NEAR(angles.angles[i] / kDegrees, c.degrees[i], 1e-3f) << i;
  }
}

TEST_F(WeaponWheelTest, OpensHoversWithTheStickAndSelectsOrCancelsOnClose) {
  WeaponWheelList list;
  list.count = 4;
  for (int i = 0; i < 4; ++i) list.ids[i] = 10 + i;
  WeaponWheelAngles angles;
  WeaponWheel::LayoutAngles(&angles, list);
  WeaponWheel wheel;
  EXPECT_EQ(wheel.UpdateInput(true, list, angles, 0, 0), kWheelOpened);
  EXPECT_EQ(wheel.UpdateInput(true, list, angles, 0.9f, 0.1f), kWheelNothing);  // right: item 1
  EXPECT_EQ(wheel.hovered, 1);
  // Pointing left would mean item 3 at 270 degrees, but a deflection of 0.39 is too small to move
  // the hover.
  wheel.UpdateInput(true, list, angles, -0.39f, 0);  // inside the dead zone: hover kept
  EXPECT_EQ(wheel.hovered, 1);
  EXPECT_EQ(wheel.UpdateInput(false, list, angles, 0, 0), kWheelSelected);
  EXPECT_EQ(wheel.selected, 11);
  EXPECT_FALSE(wheel.open);
  // Open and close without pointing: cancelled.
  wheel.UpdateInput(true, list, angles, 0, 0);
  // Item 1 was hovered before the last close; cancelling here shows that the hover does not
  // survive into the next opening.
  EXPECT_EQ(wheel.UpdateInput(false, list, angles, 0, 0), kWheelCancelled);
  // A hover that fell out of the list cancels as well.
  wheel.UpdateInput(true, list, angles, 0, -1);  // down: item 2
  // The id 12 is still in the array, but with a count of 2 the valid indexes are 0 and 1, so index
  // 2 must not be selected.
  list.count = 2;
  EXPECT_EQ(wheel.UpdateInput(false, list, angles, 0, 0), kWheelCancelled);
}

TEST_F(WeaponWheelTest, FrameStepWithTheMainHandAndItsTrigger) {
  WeaponWheelItem items[3] = {Item(1), Item(2), Item(3)};
  engine::PublishWeaponWheelItems(items, 3);
  VrInput input;
  WeaponWheelInput wheel;
  // Sets the whole controller state and runs one update, so presses and releases arise from the
  // difference between successive calls. The null registry leaves the wheel enabled.
  auto frame = [&](bool b, float trigger, float x, float y, bool calibrating = false) {
    test::SetButton(input, kActionButtonB, 1, b);
    test::SetAxis(input, kActionTrigger, 1, trigger);
    test::SetStick(input, 1, x, y);
    wheel.Update(&input, 1, calibrating, nullptr);
  };
  frame(true, 0, 0, 0);  // a press opens it (a toggle: the button may be let go)
  frame(false, 0, 0, 0);
  EXPECT_EQ(engine::WeaponWheelDisplay().open.load(), 1);
  // The stick points at about 127 degrees; three items of one kind lie at 0, 120 and 240, so item
  // 1 is nearest.
  frame(false, 0, 0.8f, -0.6f);  // toward item 1 (120 degrees)
  EXPECT_EQ(engine::WeaponWheelDisplay().hovered.load(), 1);
  // The stick is centred again, so the trigger takes the hover kept from the frame before. Index 1
  // is the second item, whose id is 2.
  frame(false, 1.0f, 0, 0);  // the trigger takes it
  EXPECT_EQ(engine::WeaponWheelDisplay().open.load(), 0);
  int32_t id = 0;
  ASSERT_TRUE(engine::TakeWeaponWheelSelection(&id));
  EXPECT_EQ(id, 2);
  // Calibration closes the wheel and keeps it closed.
  frame(false, 0, 0, 0);
  frame(true, 0, 0, 0);
  EXPECT_EQ(engine::WeaponWheelDisplay().open.load(), 1);
  frame(true, 0, 0, 0, true);
  // A release and a fresh press during calibration would normally toggle the wheel open; here it
  // has to stay closed.
  frame(false, 0, 0, 0, true);
  frame(true, 0, 0, 0, true);
  EXPECT_EQ(engine::WeaponWheelDisplay().open.load(), 0);
  EXPECT_EQ(engine::WeaponWheelDisplay().hovered.load(), -1);
  // "vr_weapon_wheel" 0 leaves the wheel as it is.
  engine::CVarRegistry registry;
  registry.RegisterInt("vr_weapon_wheel", 0, 0);
  // The button was left held, so it is released first; the press that follows is then a real one
  // that the setting has to ignore.
  test::SetButton(input, kActionButtonB, 1, false);
  wheel.Update(&input, 1, false, &registry);
  test::SetButton(input, kActionButtonB, 1, true);
  wheel.Update(&input, 1, false, &registry);
  EXPECT_EQ(engine::WeaponWheelDisplay().open.load(), 0);
}

}  // namespace
}  // namespace drev::vr
