// The client services game client code calls: what it hands over reaches the render
// bridge's readers whole, and what it reads comes from there.
#include "engine/server/interface/client_services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/frame/camera_hooks.h"
#include "render/frame/render_bridge.h"
#include "render/frame/render_bridge_images.h"
#include "render/frame/weapon_wheel_bridge.h"
#include "support/temp_dir.h"

namespace drev::compat {
namespace {

namespace RB = drev::engine::RenderBridge;

// The weapon wheel: the game's items arrive as the drawing thread reads them, at most 24,
// each icon terminated even when the game filled it to the last byte; the wheel's choice is
// taken once.
TEST(ClientServicesTest, WeaponWheelItemsAndSelectionCrossWhole) {
  // The bridge's slots belong to the process, not to the test, so they are cleared at both ends.
  // The change counts of 1 and 2 expected below hold only when counting starts from this reset.
  drev::engine::ResetWeaponWheelBridgeForTest();
  // Two entries more than the wheel holds, so the publish has to cut the list. The ids start at
  // 40, which makes a shifted or zeroed entry show up as a wrong id.
  std::vector<WeaponWheelEntry> items(26);
  for (int i = 0; i < 26; ++i) {
    items[i].weaponId = 40 + i;
    items[i].gadget = i % 2;
    // Empty goes by threes and gadget by twos, so swapped flags can't pass: item 1 is a gadget and
    // not empty, item 6 is empty and no gadget.
    items[i].empty = i % 3 == 0;
    std::snprintf(items[i].icon, sizeof items[i].icon, "Icons\\Weapon%02d.pcx", i);
  }
  // Fills the array with no room left for a terminator. From here on items[5].icon must not be
  // read as a C string.
  std::memset(items[5].icon, 'x', sizeof items[5].icon);
  PublishWeaponWheelItems(items.data(), static_cast<int>(items.size()));
  drev::engine::WeaponWheelItem shown[30];
  int32_t change = 0;
  // The buffer has room for 30, so it is the wheel's own capacity that limits the count and not
  // the reader's.
  ASSERT_EQ(drev::engine::CopyWeaponWheelItems(shown, 30, &change), kWeaponWheelCapacity);
  EXPECT_EQ(change, 1);
  for (int i = 0; i < kWeaponWheelCapacity; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(shown[i].weaponId, 40 + i);
    EXPECT_EQ(shown[i].secondGroup, i % 2);
    EXPECT_EQ(shown[i].dimmed, i % 3 == 0 ? 1 : 0);
    // Item 5 has no terminator on the game's side, and building a string from it would read past
    // the array.
    if (i != 5) {
      EXPECT_EQ(std::string(shown[i].icon), items[i].icon);
    }
  }
  // The last byte is given up for the terminator, so the text is one shorter than the array.
  EXPECT_EQ(std::strlen(shown[5].icon), sizeof shown[5].icon - 1);
  // A null list counts as an empty one whatever count comes with it. Emptying is a change too, so
  // the counter goes from 1 to 2 and a reader can tell that it has to redraw.
  PublishWeaponWheelItems(nullptr, 3);
  EXPECT_EQ(drev::engine::CopyWeaponWheelItems(shown, 30, &change), 0);
  EXPECT_EQ(change, 2);

  int32_t weapon = -1;
  EXPECT_FALSE(TakeWeaponWheelSelection(&weapon));
  drev::engine::PostWeaponWheelSelection(7);
  EXPECT_TRUE(TakeWeaponWheelSelection(&weapon));
  EXPECT_EQ(weapon, 7);
  EXPECT_FALSE(TakeWeaponWheelSelection(&weapon));
  drev::engine::ResetWeaponWheelBridgeForTest();
}

// Surface lookup given to the bridge in the tests below. Only handle 77 resolves, to a 2 x 2
// image; another handle returns false and leaves the output alone. The pixels are static because
// the result only points at them and is read after this function has returned.
bool FourPixels(uintptr_t surface, drev::engine::BridgeSurfacePixels* out) {
  static const uint32_t pixels[4] = {0xff0000ff, 0x00ff00ff, 0x0000ffff, 0xffffffff};
  if (surface != 77) return false;
  *out = {pixels, 2, 2};
  return true;
}

// VR mode, the gun's aim, camera viewports and overlay panels read and write the render
// bridge's slots.
TEST(ClientServicesTest, RenderBridgeSlots) {
  // The three resets cover separate groups of slots. Without them the checks for "not set yet"
  // would depend on which test ran before.
  RB::ResetForTest();
  RB::ResetImagesForTest();
  RB::ResetCameraHooksForTest();
  EXPECT_FALSE(IsVrModeActive());
  // The nines are values the bridge never gets here, so an output that was written by mistake is
  // noticed.
  KRVector position{9, 9, 9}, direction{9, 9, 9};
  EXPECT_FALSE(GetVrGunAim(&position, &direction));
  EXPECT_EQ(position.x, 9.0f) << "an invalid aim leaves the outputs";
  RB::SetVrModeActive(true);
  const KRVector muzzle{1, 2, 3}, aim{0, 0, 1};
  RB::SetVrGunAim(&muzzle, &aim, true);
  EXPECT_TRUE(IsVrModeActive());
  ASSERT_TRUE(GetVrGunAim(&position, &direction));
  EXPECT_EQ(position.y, 2.0f);
  EXPECT_EQ(direction.z, 1.0f);

  // The five arguments after the camera number line up with rect[0] to rect[4]: the flag first,
  // then the four numbers, which puts 640 at index 3 and 480 at index 4.
  SetCameraRect(12, false, 0, 0, 640, 480);
  int32_t rect[5] = {};
  ASSERT_TRUE(RB::GetCameraRect(12, rect));
  EXPECT_EQ(rect[0], 0);
  EXPECT_EQ(rect[3], 640);
  EXPECT_EQ(rect[4], 480);

  RB::SetSurfaceLookup(&FourPixels);
  const KRVector at{10, 20, 30};
  PublishOverlayPanel(0, 77, 2, 2, 1, &at, 8);
  int32_t width = 0, height = 0, version = 0;
  float placement[3] = {};
  uint32_t flags = 0;
  ASSERT_TRUE(RB::GetOverlayPanelInfo(0, &width, &height, &version, placement, &flags));
  EXPECT_EQ(width, 2);
  EXPECT_EQ(placement[2], 30.0f);
  EXPECT_EQ(flags, 8u);
  // Placement still holds panel 0's position at this point, so the zero read below must have been
  // written by the call. The null outputs show that a reader may ask for just the values it needs.
  PublishOverlayPanel(1, 77, 2, 2, 1, nullptr, 4);
  ASSERT_TRUE(RB::GetOverlayPanelInfo(1, nullptr, nullptr, nullptr, placement, &flags));
  EXPECT_EQ(placement[0], 0.0f) << "no position: the panel is placed at none";
  HideOverlayPanel(0);
  EXPECT_FALSE(RB::GetOverlayPanelInfo(0, nullptr, nullptr, nullptr, nullptr, nullptr));
  RB::ResetImagesForTest();
  RB::ResetForTest();
  RB::ResetCameraHooksForTest();
}

// The movement's and the vehicle's hand-overs reach the bridge's readers; the VR rider's
// input and poses come from there, with a missing main hand, an untracked hand and another
// hand number answered as none.
TEST(ClientServicesTest, MovementAndVehicleSlots) {
  RB::ResetForTest();
  SetPlayerWalking(true);
  SetPlayerInLiquid(true);
  SetPlayerOnVehicle(true);
  EXPECT_TRUE(RB::IsPlayerWalking());
  EXPECT_TRUE(RB::IsPlayerInLiquid());
  EXPECT_TRUE(RB::IsPlayerOnVehicle());
  // Unlike the gun's aim, an empty move overwrites its outputs with zero, so x goes from 5 to 0.
  float x = 5, z = 5;
  EXPECT_FALSE(TakeVrRoomscaleMove(&x, &z));
  EXPECT_EQ(x, 0.0f);
  RB::AddVrRoomscaleMove(3, -4);
  ASSERT_TRUE(TakeVrRoomscaleMove(&x, &z));
  EXPECT_EQ(z, -4.0f);
  EXPECT_FALSE(TakeVrRoomscaleMove(&x, &z)) << "taken once";

  const KRVector at{1, 2, 3};
  const KRRotation turned{0, 1, 0, 0};
  // A position without a rotation must not become readable, since a reader would otherwise pair it
  // with a rotation that was never given.
  SetVehicleTransform(&at, nullptr);
  KRVector p;
  KRRotation r;
  EXPECT_FALSE(RB::GetVehicleTransform(&p, &r)) << "both or nothing";
  SetVehicleTransform(&at, &turned);
  ASSERT_TRUE(RB::GetVehicleTransform(&p, &r));
  EXPECT_EQ(p, at);
  const uint64_t mask[2] = {0x5, 0x9};
  SetVehicleHandsModel(31, mask);
  uint64_t nodes[2] = {};
  EXPECT_EQ(RB::GetVehicleHandsModel(nodes), 31u);
  EXPECT_EQ(nodes[1], 0x9u);
  // Model 0 stands for no hands model, and the node mask may then be null.
  SetVehicleHandsModel(0, nullptr);
  EXPECT_EQ(RB::GetVehicleHandsModel(nodes), 0u);
  SetVehicleGripPoint(1, &at, true);
  SetVehicleGripPoint(2, &at, true);  // no third hand
  EXPECT_TRUE(RB::GetVehicleGripPoint(1, &p));
  SetVehicleCameraYawDelta(0.25f);
  EXPECT_EQ(RB::TakeVehicleCameraYawDelta(), 0.25f);

  // With no stick held, the outputs are reset to hand -1 and triggers 0. The hand pose further
  // down does the opposite and leaves its outputs as they were.
  int hand = 7;
  float triggers[2] = {9, 9};
  EXPECT_FALSE(GetVrVehicleStick(&hand, triggers));
  EXPECT_EQ(hand, -1);
  EXPECT_EQ(triggers[1], 0.0f);
  // The two pulls differ, so triggers stored in the wrong order would fail.
  const float pulled[2] = {0.2f, 0.9f};
  RB::SetVrVehicleStick(1, pulled);
  ASSERT_TRUE(GetVrVehicleStick(&hand, triggers));
  EXPECT_EQ(hand, 1);
  EXPECT_EQ(triggers[0], 0.2f);
  EXPECT_EQ(triggers[1], 0.9f);

  KRVector handAt{8, 8, 8};
  EXPECT_FALSE(GetVrHandPose(0, &handAt, &r));
  EXPECT_EQ(handAt.x, 8.0f);
  RB::SetVrHandPose(0, &at, &turned, true);
  EXPECT_TRUE(GetVrHandPose(0, &handAt, &r));
  EXPECT_EQ(handAt, at);
  // Hand 0 has a valid pose by now, so this fails only because of the hand number.
  EXPECT_FALSE(GetVrHandPose(3, &handAt, &r));
  RequestVrHaptic(1, 0.5f, 0.06f);
  // Hand 5 doesn't exist. Its request must not replace the one waiting for hand 1, which still
  // reads 0.5 and 0.06 below.
  RequestVrHaptic(5, 1, 1);
  float amplitude = 0, seconds = 0;
  ASSERT_TRUE(RB::TakeVrHapticRequest(1, &amplitude, &seconds));
  EXPECT_EQ(amplitude, 0.5f);
  EXPECT_EQ(seconds, 0.06f);
  RB::ResetForTest();
}

// The player-view weapon's hand-overs reach the slots the renderer and the VR body read, and
// the VR side's values come back: the grip's "none" class 255 reads as -1, the perturbation is
// held to 0..1, a mod type past 2 is dropped, the melee swing is taken once and the counter
// image is copied from the client surface.
TEST(ClientServicesTest, PlayerViewWeaponHandOvers) {
  RB::ResetForTest();
  RB::ResetImagesForTest();
  SetWeaponModelObject(41);
  SetWeaponModObject(2, 42);
  // The slots are 0 to 2. Slot 0 is never set and is read below as 0, so an index wrapped round
  // from 3 would show up there as 43.
  SetWeaponModObject(3, 43);
  EXPECT_EQ(RB::GetWeaponModelObject(), 41u);
  EXPECT_EQ(RB::GetWeaponModObject(2), 42u);
  EXPECT_EQ(RB::GetWeaponModObject(0), 0u);
  // Each flag starts as the opposite of what the first read expects, so a read that writes nothing
  // fails.
  bool has = false, gadget = true;
  int grip = 0;
  SetWeaponGripInfo(true, 1, false);
  RB::GetWeaponGripInfo(&has, &grip, &gadget);
  EXPECT_TRUE(has);
  EXPECT_EQ(grip, 1);
  EXPECT_FALSE(gadget);
  SetWeaponGripInfo(false, 255, false);
  RB::GetWeaponGripInfo(&has, &grip, &gadget);
  EXPECT_FALSE(has);
  EXPECT_EQ(grip, -1);
  // The key is the name in lower case with the space turned into an underscore and the brackets
  // dropped. " (" gives one underscore, and the closing bracket leaves none at the end.
  SetWeaponNameKey("Silenced Pistol (9mm)");
  EXPECT_STREQ(RB::GetWeaponNameKey(), "silenced_pistol_9mm");
  SetWeaponPerturb(1.5f);
  EXPECT_EQ(RB::GetWeaponPerturb(), 1.0f);
  float lens = 0;
  SetWeaponScope(true, 7);
  EXPECT_TRUE(RB::GetWeaponScope(&lens));
  EXPECT_EQ(lens, 7.0f);
  SetSunglassScope(2, 7);
  // Only the returned 2 tells something here, as lens already holds 7 from the weapon's scope.
  EXPECT_EQ(RB::GetSunglassScope(&lens), 2);

  RB::SetSurfaceLookup(&FourPixels);
  // The image goes over as a surface handle that the lookup resolves, with a version and the
  // icon's path as its label.
  PublishAmmoCounter(77, 2, 2, 3, "Icons\\Rounds.pcx");
  int32_t width = 0, version = 0;
  char label[64] = {};
  ASSERT_TRUE(RB::GetAmmoCounterInfo(&width, nullptr, &version, label, sizeof label));
  EXPECT_EQ(width, 2);
  EXPECT_EQ(version, 3);
  EXPECT_STREQ(label, "Icons\\Rounds.pcx");
  HideAmmoCounter();
  EXPECT_FALSE(RB::GetAmmoCounterInfo(nullptr, nullptr, nullptr, nullptr, 0));

  // Before the VR side has posted anything, the turn angle is reset to 0, while the throw release
  // leaves v at its nines.
  float angle = 9, blend = 9, speed = 0;
  bool supported = true;
  KRVector v{9, 9, 9};
  EXPECT_FALSE(GetVrGunTurnAngle(&angle));
  EXPECT_EQ(angle, 0.0f);
  EXPECT_FALSE(GetVrTwoHandGrip(&blend, &supported));
  EXPECT_FALSE(GetVrThrowRelease(&v, &speed));
  EXPECT_EQ(v.x, 9.0f) << "no release leaves the outputs";
  EXPECT_FALSE(TakeVrMeleeSwing(&v, &speed));
  RB::SetVrGunTurnAngle(0.25f, true);
  RB::SetVrGunNearEye(true);
  RB::SetVrTwoHandGrip(0.5f, true);
  const KRVector release{0, 0, 3};
  RB::SetVrThrowRelease(&release, 900, true);
  RB::PostVrMeleeSwing({1, 0, 0}, 3.5f);
  EXPECT_TRUE(GetVrGunTurnAngle(&angle));
  EXPECT_EQ(angle, 0.25f);
  EXPECT_TRUE(IsVrGunNearEye());
  EXPECT_TRUE(GetVrTwoHandGrip(&blend, &supported));
  EXPECT_EQ(blend, 0.5f);
  EXPECT_TRUE(supported);
  EXPECT_TRUE(GetVrThrowRelease(&v, &speed));
  EXPECT_EQ(v.z, 3.0f);
  EXPECT_EQ(speed, 900.0f);
  EXPECT_TRUE(TakeVrMeleeSwing(&v, &speed));
  EXPECT_EQ(v.x, 1.0f);
  EXPECT_EQ(speed, 3.5f);
  EXPECT_FALSE(TakeVrMeleeSwing(&v, &speed)) << "a swing is taken once";

  RequestVrHaptic(1, 0.8f, 0.05f);
  // Hand 2 is dropped. Hand 0 is asked afterwards to show that the request was not folded onto
  // another hand.
  RequestVrHaptic(2, 1.0f, 1.0f);
  float amplitude = 0, seconds = 0;
  EXPECT_TRUE(RB::TakeVrHapticRequest(1, &amplitude, &seconds));
  EXPECT_EQ(amplitude, 0.8f);
  EXPECT_FALSE(RB::TakeVrHapticRequest(0, &amplitude, &seconds));
  RB::ResetImagesForTest();
  RB::ResetForTest();
}

// Context strings keep 63 and 31 characters, and a null argument keeps its text; INI
// entries go through the engine client's profile files.
TEST(ClientServicesTest, ContextStringsAndProfileEntries) {
  // At 300 characters the name is far over the limit, and w has room for 127, so the cut to 63
  // comes from the store and not from the reader's buffer.
  const std::string world(300, 'w');
  SetContextStrings(world.c_str(), "build-1.0");
  char w[128], b[64];
  GetContextStrings(w, sizeof w, b, sizeof b);
  EXPECT_EQ(std::string(w), std::string(63, 'w'));
  EXPECT_EQ(std::string(b), "build-1.0");
  // The shorter name replaces the long one completely, with none of the old characters left behind
  // it.
  SetContextStrings("Worlds\\DemoAnnex", nullptr);
  GetContextStrings(w, sizeof w, b, sizeof b);
  EXPECT_EQ(std::string(w), "Worlds\\DemoAnnex");
  EXPECT_EQ(std::string(b), "build-1.0");

  drev::test::TempDir dir;
  // The test doesn't create the Save folder itself, so the write has to make it.
  const std::string file = (dir.path() / "Save" / "Save1001.ini").string();
  EXPECT_TRUE(WriteIniString("DREV", "Continue", "demo_room|Save\\Quick.sav", file.c_str()));
  char value[256];
  // Section and key are found whatever their case. The result is the length without the
  // terminator: 9 for demo_room, 1 for the bar and 14 for the path make 24.
  EXPECT_EQ(ReadIniString("drev", "continue", "", value, sizeof value, file.c_str()), 24u);
  EXPECT_EQ(std::string(value), "demo_room|Save\\Quick.sav");
  // The key is missing, so the default is copied, cut to fit: 3 bytes hold "no" and the
  // terminator, and the result counts the 2 characters that were stored.
  EXPECT_EQ(ReadIniString("DREV", "SaveGame09", "none", value, 3, file.c_str()), 2u);
  EXPECT_EQ(std::string(value), "no");
}

}  // namespace
}  // namespace drev::compat
