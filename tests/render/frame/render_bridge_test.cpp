// The render bridge: weapon keys, ripple ages, take-once events, record and text rules,
// video hooks and the image slots.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/frame/render_bridge.h"
#include "render/frame/camera_hooks.h"
#include "render/frame/render_bridge.h"
#include "render/frame/render_bridge_images.h"
#include "support/alloc_counting.h"

namespace drev::engine {
namespace {

// Drives the bridge from both sides: values are set, posted or published, then read back as a
// consumer would. The bridge is reached through static calls and its state outlives a test, so the
// fixture resets the records and the image slots before and after each one. Records keep their
// latest value, events are gone once taken, and images are copied from a surface lookup when their
// version changes. The camera hook test at the end stands outside the fixture and does its own
// reset.
class RenderBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RenderBridge::ResetForTest();
    RenderBridge::ResetImagesForTest();
  }
  void TearDown() override {
    RenderBridge::ResetForTest();
    RenderBridge::ResetImagesForTest();
  }
};

// Letters are lowered, digits stay, and a run of other characters becomes one underscore, dropped
// at either end. In "Silenced Pistol (9mm)" the space and bracket together give one underscore and
// the closing bracket gives none.
TEST_F(RenderBridgeTest, WeaponNameKeys) {
  const std::pair<const char*, const char*> cases[] = {
      {"Silenced Pistol (9mm)", "silenced_pistol_9mm"},
      {"--AK-47--", "ak_47"},
      {"Crossbow", "crossbow"},
      {"  Night   Vision  ", "night_vision"},
      {"", ""},
      {"___", ""},
  };
  // Read first so that the test does not depend on the starting number. The last two names both
  // give an empty key, and the version still moves for each.
  uint32_t version = RenderBridge::GetWeaponNameKeyVersion();
  for (const auto& [name, key] : cases) {
    RenderBridge::SetWeaponNameKey(name);
    EXPECT_STREQ(RenderBridge::GetWeaponNameKey(), key) << name;
    EXPECT_EQ(RenderBridge::GetWeaponNameKeyVersion(), ++version) << "every set bumps the version";
  }
}

// The bridge takes its clock as a plain function, so the time it returns has to live in a global.
double g_now = 0.0;
double Now() { return g_now; }

TEST_F(RenderBridgeTest, RippleAgesAndRing) {
  RenderBridge::SetRippleClock(&Now);
  // Seconds between the stamp and the collection at 100, and whether the ripple is kept. The
  // window runs from 0 to 2.5 with both ends included; -0.1 is a stamp at 100.1, later than the
  // collection, and is dropped.
  const std::pair<double, bool> stamped_ago[] = {{2.5, true}, {2.6, false}, {-0.1, false}, {0.0, true}, {1.0, true}};
  for (const auto& [ago, kept] : stamped_ago) {
    // Clears the previous case's ripple, so the count speaks for one stamp alone. The clock is set
    // again after the reset.
    RenderBridge::ResetForTest();
    RenderBridge::SetRippleClock(&Now);
    g_now = 100.0 - ago;
    RenderBridge::AddWaterRipple(1, 2, 0.5f);
    // Starts with a junk element to show that collecting replaces the list instead of adding to
    // it.
    std::vector<SnapshotRipple> list{{9, 9, 9, 9}};
    RenderBridge::CollectRecentRipples(list, 100.0);
    EXPECT_EQ(list.size(), kept ? 1u : 0u) << "stamped " << ago << " s ago";
  }

  RenderBridge::ResetForTest();
  RenderBridge::SetRippleClock(&Now);
  g_now = 50.0;
  // All 33 carry the same stamp, so none is dropped for age and the order cannot come from the
  // time. The x values run from 0 to 32; the ring holds 32, so x = 0 is the one lost.
  for (int i = 0; i < 33; ++i) RenderBridge::AddWaterRipple(static_cast<float>(i), 0, 1);
  std::vector<SnapshotRipple> list;
  RenderBridge::CollectRecentRipples(list, 50.0);
  ASSERT_EQ(list.size(), 32u);
  EXPECT_EQ(list.front().x, 1.0f) << "the 33rd overwrote the oldest; oldest first";
  EXPECT_EQ(list.back().x, 32.0f);
}

TEST_F(RenderBridgeTest, TakeOnceEvents) {
  RenderBridge::RequestVrHaptic(1, 0.8f, 0.05f);
  float amplitude = -1, duration = -1;
  // The hands are kept apart: asking for hand 2 or hand 0 finds nothing and leaves the pulse
  // waiting for hand 1.
  EXPECT_FALSE(RenderBridge::TakeVrHapticRequest(2, &amplitude, &duration)) << "only hands 0 and 1";
  EXPECT_FALSE(RenderBridge::TakeVrHapticRequest(0, &amplitude, &duration));
  ASSERT_TRUE(RenderBridge::TakeVrHapticRequest(1, &amplitude, &duration));
  EXPECT_FLOAT_EQ(amplitude, 0.8f);
  EXPECT_FLOAT_EQ(duration, 0.05f);
  EXPECT_FALSE(RenderBridge::TakeVrHapticRequest(1, &amplitude, &duration)) << "taken once";
  RenderBridge::RequestVrHaptic(0, 1.0f, 0.0f);
  EXPECT_FALSE(RenderBridge::TakeVrHapticRequest(0, nullptr, nullptr)) << "a zero duration is no pulse";

  RenderBridge::PostVrMeleeSwing({1, 2, 3}, 4);
  KRVector hand;
  float speed = 0;
  EXPECT_TRUE(RenderBridge::TakeVrMeleeSwing(&hand, &speed));
  EXPECT_EQ(hand.y, 2.0f);
  EXPECT_FALSE(RenderBridge::TakeVrMeleeSwing(&hand, &speed));
  // A cleared swing is gone as if it had been taken, and the outputs may be null.
  RenderBridge::PostVrMeleeSwing({1, 2, 3}, 4);
  RenderBridge::ClearVrMeleeSwing();
  EXPECT_FALSE(RenderBridge::TakeVrMeleeSwing(nullptr, nullptr));

  // Moves add up until they are taken: 2 + 1 gives x = 3 and 0 - 3 gives z = -3. Taking them
  // empties the sum, so the next take reports nothing.
  RenderBridge::AddVrRoomscaleMove(2, 0);
  RenderBridge::AddVrRoomscaleMove(1, -3);
  float x = 0, z = 0;
  EXPECT_TRUE(RenderBridge::TakeVrRoomscaleMove(&x, &z));
  EXPECT_EQ(x, 3.0f);
  EXPECT_EQ(z, -3.0f);
  EXPECT_FALSE(RenderBridge::TakeVrRoomscaleMove(&x, &z));

  RenderBridge::SetVehicleCameraYawDelta(0.3f);
  // The yaw has no success flag; a second take simply returns 0.
  EXPECT_FLOAT_EQ(RenderBridge::TakeVehicleCameraYawDelta(), 0.3f);
  EXPECT_EQ(RenderBridge::TakeVehicleCameraYawDelta(), 0.0f);
}

TEST_F(RenderBridgeTest, RecordRulesAndDefaults) {
  EXPECT_FALSE(RenderBridge::GetVrVehicleStick(nullptr, nullptr, nullptr)) << "no stick hand yet";
  const float axes[2] = {0.5f, -0.25f};
  RenderBridge::SetVrVehicleStick(1, axes);
  int hand = -1;
  float sx = 0, sy = 0;
  EXPECT_TRUE(RenderBridge::GetVrVehicleStick(&hand, &sx, &sy));
  EXPECT_EQ(hand, 1);
  // A hand outside the valid ones clears the record, so the stick of hand 1 set above is no longer
  // reported.
  RenderBridge::SetVrVehicleStick(3, axes);
  EXPECT_FALSE(RenderBridge::GetVrVehicleStick(&hand, &sx, &sy));

  // The outputs start at values the getter should not leave behind, which shows that it writes the
  // defaults even when it returns false.
  float blend = -1;
  bool supported = true;
  EXPECT_FALSE(RenderBridge::GetVrTwoHandGrip(&blend, &supported));
  EXPECT_EQ(blend, 0.0f);
  EXPECT_FALSE(supported);

  const KRVector p{1, 2, 3}, d{0, 0, 1};
  RenderBridge::SetVrGunAim(&p, &d, true);
  KRVector out_p{9, 9, 9};
  EXPECT_TRUE(RenderBridge::GetVrGunAim(&out_p, nullptr)) << "outputs may be left out";
  EXPECT_EQ(out_p.z, 3.0f);
  // The valid flag is true here, yet the null direction alone is enough to clear the record.
  RenderBridge::SetVrGunAim(&p, nullptr, true);
  EXPECT_FALSE(RenderBridge::GetVrGunAim(&out_p, nullptr)) << "a missing pointer clears the record";

  RenderBridge::SetVrThrowRelease(&p, 5, true);
  // Unlike the gun aim, a null position is no reason to refuse: the flag decides. The position
  // from the first call passes through two sets without one and is reported again once the flag is
  // true.
  RenderBridge::SetVrThrowRelease(nullptr, 7, false);
  EXPECT_FALSE(RenderBridge::GetVrThrowRelease(nullptr, nullptr));
  RenderBridge::SetVrThrowRelease(nullptr, 6, true);
  KRVector kept;
  EXPECT_TRUE(RenderBridge::GetVrThrowRelease(&kept, nullptr));
  EXPECT_EQ(kept.x, 1.0f) << "the position is kept across an invalid set";

  RenderBridge::SetWeaponPerturb(3.0f);
  // Clamped to 1 from 3. The crosshair colours below are clamped to 0..1 in the same way: 2
  // becomes 1, -1 becomes 0 and 9 becomes 1.
  EXPECT_EQ(RenderBridge::GetWeaponPerturb(), 1.0f);
  RenderBridge::SetCrosshairStyle(2, 2.0f, -1.0f, 0.5f, 9.0f);
  float r, g, b, a;
  EXPECT_EQ(RenderBridge::GetCrosshairStyle(&r, &g, &b, &a), 2);
  EXPECT_EQ(r, 1.0f);
  EXPECT_EQ(g, 0.0f);
  EXPECT_EQ(a, 1.0f);

  const uint64_t nodes[2] = {11, 22};
  // Filled with ones so that the zeros written for a missing handle can be seen.
  uint64_t got[2] = {1, 1};
  RenderBridge::SetVehicleHandsModel(0, nodes);
  EXPECT_EQ(RenderBridge::GetVehicleHandsModel(got), 0u);
  EXPECT_EQ(got[0], 0u) << "no nodes without a handle";

  RenderBridge::SetWeaponGripInfo(true, 4, false);
  bool has = false, flag = true;
  int cls = 0;
  RenderBridge::GetWeaponGripInfo(&has, &cls, &flag);
  EXPECT_TRUE(has);
  EXPECT_EQ(cls, 4);
  EXPECT_FALSE(flag);
  // A class of -1 is stored as it is, not clamped to 0.
  RenderBridge::SetWeaponGripInfo(false, -1, true);
  RenderBridge::GetWeaponGripInfo(&has, &cls, &flag);
  EXPECT_EQ(cls, -1);

  EXPECT_EQ(RenderBridge::GetWeaponModObject(3), 0u);
  RenderBridge::SetWeaponModObject(3, 99);
  RenderBridge::SetFlashlightObjects(5, 6);
  EXPECT_TRUE(RenderBridge::IsFlashlightObject(6));
  EXPECT_FALSE(RenderBridge::IsFlashlightObject(0));
  // No direction has been set in this test, so 999 is what a reader gets by default. It lies far
  // outside any angle in radians or degrees within one turn.
  EXPECT_EQ(RenderBridge::GetVrLegDirection(), 999.0f);
  EXPECT_EQ(RenderBridge::SetVrLegAnimRate(0.7f), 1.0f) << "exchange returns the previous rate";
}

TEST_F(RenderBridgeTest, TextsAreCutAndCopiedOut) {
  // Empty and null both fall back to the current directory, whereas a null performance summary
  // further down leaves the old text in place.
  RenderBridge::SetDataDirectory("");
  EXPECT_EQ(RenderBridge::GetDataDirectory(), ".");
  RenderBridge::SetDataDirectory(nullptr);
  EXPECT_EQ(RenderBridge::GetDataDirectory(), ".");

  EXPECT_EQ(RenderBridge::GetPerfSummary(), "[perf] no completed window yet");
  RenderBridge::SetPerfSummary(std::string(300, 'p').c_str());
  // Room for seven characters and the terminator. The cut applies to this copy alone: the stored
  // text is still 159 characters long.
  char small[8] = {};
  RenderBridge::GetPerfSummary(small, sizeof small);
  EXPECT_STREQ(small, "ppppppp");
  EXPECT_EQ(RenderBridge::GetPerfSummary().size(), 159u);
  RenderBridge::SetPerfSummary(nullptr);
  EXPECT_EQ(RenderBridge::GetPerfSummary().size(), 159u) << "null is ignored";

  RenderBridge::SetCurrentWorldName(std::string(100, 'w').c_str());
  // Larger than the stored name, so the 63 characters come from the bridge's own limit and not
  // from this buffer.
  char name[128];
  RenderBridge::GetCurrentWorldName(name, sizeof name);
  EXPECT_EQ(std::strlen(name), 63u);
  RenderBridge::GetVrInteractionProfile(nullptr, 0);  // no buffer: nothing happens
}

// The hooks are lambdas without captures, so they share their count through a global.
int g_played = 0;
TEST_F(RenderBridgeTest, VideoHooksAnswerAsNoPlayerWhenAbsent) {
  EXPECT_EQ(RenderBridge::PlayVideo("movies/intro.bik", 0), -1);
  EXPECT_FALSE(RenderBridge::StopVideo());
  EXPECT_FALSE(RenderBridge::DrawVideo());
  EXPECT_FALSE(RenderBridge::IsVideoPlaying());
  // Two hooks are set and the others stay empty; a missing one answers as if there were no player.
  VideoHooks hooks;
  hooks.play = [](const char*, int) {
    ++g_played;
    return 2;
  };
  hooks.isPlaying = [] { return g_played > 0; };
  RenderBridge::SetVideoHooks(&hooks);
  EXPECT_EQ(RenderBridge::PlayVideo("movies/intro.bik", 0), 2);
  EXPECT_TRUE(RenderBridge::IsVideoPlaying());
  EXPECT_FALSE(RenderBridge::DrawVideo()) << "a missing draw hook";
  // g_played is still above zero, so the old hook would say yes. The false below shows that it is
  // no longer asked.
  RenderBridge::SetVideoHooks(nullptr);
  EXPECT_FALSE(RenderBridge::IsVideoPlaying());
}

// ---- image slots ----

std::vector<uint32_t> g_pixels;
int g_lookups = 0;
// Surface 1 alone has pixels, in rows of two, so the height follows from the size of g_pixels. The
// pointer handed out is into g_pixels itself and holds until that vector changes. Calls are
// counted so that a test can tell whether a publish looked the surface up.
bool Lookup(uintptr_t surface, BridgeSurfacePixels* out) {
  ++g_lookups;
  if (surface != 1 || g_pixels.empty()) return false;
  out->pixels = g_pixels.data();
  out->width = 2;
  out->height = static_cast<int32_t>(g_pixels.size() / 2);
  return true;
}

TEST_F(RenderBridgeTest, ImageSlotsCopyOncePerVersion) {
  RenderBridge::SetSurfaceLookup(&Lookup);
  // Four pixels make a 2 x 2 surface, at odds with the 64 x 32 passed by the publisher below.
  g_pixels = {0x11223344u, 0x55667788u, 0x99aabbccu, 0xddeeff00u};
  g_lookups = 0;
  RenderBridge::PublishAmmoCounter(1, 64, 32, 7, "icons/ammo.pcx");
  RenderBridge::PublishAmmoCounter(1, 64, 32, 7, "icons/ammo.pcx");
  EXPECT_EQ(g_lookups, 1) << "an unchanged version copies nothing";
  // ... and keeps the size of the pixels it holds, whatever size the publisher passed.
  int32_t w = 0, h = 0, v = 0;
  char label[128];
  EXPECT_TRUE(RenderBridge::GetAmmoCounterInfo(&w, &h, &v, label, sizeof label));
  EXPECT_EQ(w, 2) << "the surface's size wins";
  EXPECT_EQ(v, 7);
  EXPECT_STREQ(label, "icons/ammo.pcx");

  std::vector<uint32_t> pixels;
  // The first argument is the version the caller already holds; 0 holds none here, so the pixels
  // are copied. With 7, the current one, the call returns false and leaves the vector alone.
  EXPECT_TRUE(RenderBridge::FetchAmmoCounterPixels(0, &pixels, &w, &h, &v));
  EXPECT_EQ(pixels, g_pixels);
  std::vector<uint32_t> untouched{42};
  EXPECT_FALSE(RenderBridge::FetchAmmoCounterPixels(7, &untouched, &w, &h, &v)) << "current version: no copy";
  EXPECT_EQ(untouched, std::vector<uint32_t>{42});

  // A changed source reaches the reader through a new version; 7 is now out of date and the fetch
  // copies again.
  g_pixels[0] = 1;
  RenderBridge::PublishAmmoCounter(1, 64, 32, 8, nullptr);
  EXPECT_TRUE(RenderBridge::FetchAmmoCounterPixels(7, &pixels, nullptr, nullptr, &v));
  EXPECT_EQ(pixels[0], 1u);
  EXPECT_EQ(v, 8);

  RenderBridge::PublishMessageList(2, 10, 10, 1);  // a surface without pixels
  EXPECT_FALSE(RenderBridge::GetMessageListInfo(nullptr, nullptr, nullptr));
  // Surface 0 leaves the slot without an image, as does a surface whose lookup fails.
  RenderBridge::PublishMessageList(0, 10, 10, 1);
  EXPECT_FALSE(RenderBridge::GetMessageListInfo(nullptr, nullptr, nullptr));

  const float placement[3] = {0.5f, 0.25f, 0.3f};
  RenderBridge::PublishOverlayPanel(2, 1, 0, 0, 1, placement, 17);
  float got[3] = {};
  uint32_t flags = 0;
  // The size and version outputs are null, as a caller may want just the placement and flags.
  EXPECT_TRUE(RenderBridge::GetOverlayPanelInfo(2, nullptr, nullptr, nullptr, got, &flags));
  EXPECT_EQ(flags, 17u);
  EXPECT_EQ(got[1], 0.25f);
  EXPECT_FALSE(RenderBridge::GetOverlayPanelInfo(4, nullptr, nullptr, nullptr, got, &flags));
  RenderBridge::HideOverlayPanel(2);
  EXPECT_FALSE(RenderBridge::GetOverlayPanelInfo(2, nullptr, nullptr, nullptr, got, &flags));
  EXPECT_FALSE(RenderBridge::GetControllerLabelInfo(8, nullptr, nullptr, nullptr, got));
}

// A HUD image that grows in play (a longer ammunition text, the message list's next line):
// the drawing side's copy of each new version fits the room its first copy made, and past
// that room it doubles, so a card growing pixel row by row moves seldom.
TEST_F(RenderBridgeTest, GrowingImagesCopyIntoTheRoomMadeAhead) {
  RenderBridge::SetSurfaceLookup(&Lookup);
  std::vector<uint32_t> pixels;
  int32_t v = 0;
  g_pixels.assign(2 * 8, 0x10203040u);
  RenderBridge::PublishMessageList(1, 2, 8, 1);
  ASSERT_TRUE(RenderBridge::FetchMessageListPixels(0, &pixels, nullptr, nullptr, &v));
  const struct {
    int32_t rows;
    uint64_t most;  // allocations the fetch may make
  } steps[] = {{40, 0}, {300, 0}, {2000, 0}, {16000, 0}, {32768, 0}, {40000, 1}, {65000, 0}, {70000, 1}};
  int32_t version = 1;
  for (const auto& step : steps) {
    g_pixels.assign(2 * static_cast<size_t>(step.rows), 0u);
    // The last pixel carries the row count, so a copy cut short would show at its end.
    g_pixels.back() = static_cast<uint32_t>(step.rows);
    RenderBridge::PublishMessageList(1, 2, step.rows, ++version);
    int32_t w = 0, h = 0;
    // Counts the fetch alone, as the publisher's copy is made outside. The ASSERT inside returns
    // from the lambda and not from the test. v goes in as the version held and comes back as the
    // new one.
    const uint64_t made = test::AllocationsDuring(
        [&] { ASSERT_TRUE(RenderBridge::FetchMessageListPixels(v, &pixels, &w, &h, &v)); });
    EXPECT_LE(made, step.most) << step.rows << " rows";
    EXPECT_EQ(h, step.rows);
    ASSERT_EQ(pixels.size(), g_pixels.size());
    EXPECT_EQ(pixels.back(), static_cast<uint32_t>(step.rows));
  }
  RenderBridge::SetSurfaceLookup(nullptr);
}

TEST_F(RenderBridgeTest, ObjectiveListKeepsTwentyItemsOfNinetyFiveCharacters) {
  std::vector<BridgeObjective> items(25);
  // Filled to the last byte with no terminator, so the length of 95 shows that the stored copy
  // ends its own text.
  for (auto& item : items) std::memset(item.text, 'o', sizeof item.text);
  items[3].completed = 1;
  RenderBridge::PublishObjectiveList(items.data(), 25);
  std::vector<BridgeObjective> out(30);
  uint32_t version = 0;
  EXPECT_EQ(RenderBridge::GetObjectiveList(out.data(), 30, &version), 20);
  EXPECT_EQ(std::strlen(out[0].text), 95u);
  EXPECT_EQ(out[3].completed, 1);
  EXPECT_EQ(version, 1u);
  // No room in the output gives 0 items, although the list holds 20.
  EXPECT_EQ(RenderBridge::GetObjectiveList(out.data(), 0, &version), 0);
  // A null list counts as empty whatever the count says, and it is still a new version, so readers
  // learn that the old items are gone.
  RenderBridge::PublishObjectiveList(nullptr, 5);
  EXPECT_EQ(RenderBridge::GetObjectiveList(out.data(), 30, &version), 0);
  EXPECT_EQ(version, 2u);
}

}  // namespace
}  // namespace drev::engine

namespace drev::engine {
namespace {

int g_hook_calls = 0;
int g_hook_count = 0;
float g_hook_vp[16];
// Records what it was given and draws nothing. The view-projection is copied out because the
// pointer belongs to the caller.
bool Hook(void*, const float vp[16], const KRVector&, const KRVector&, void* const*, int count) {
  ++g_hook_calls;
  g_hook_count = count;
  std::memcpy(g_hook_vp, vp, sizeof g_hook_vp);
  return count != 2;  // two objects: refused, as a hook without a client world does
}

TEST(CameraHooksTest, SceneFlagRectanglesAndObjectsThroughACamera) {
  RenderBridge::ResetCameraHooksForTest();
  // Begin and end must alternate: ending without a scene and beginning twice both return an error
  // code, and the failed begin leaves the scene open for the end that follows.
  EXPECT_EQ(RenderBridge::EndScene(), KR_NOT_IN_SCENE);
  EXPECT_EQ(RenderBridge::BeginScene(), KR_OK);
  EXPECT_EQ(RenderBridge::BeginScene(), KR_ALREADY_IN_SCENE);
  EXPECT_EQ(RenderBridge::EndScene(), KR_OK);

  const int32_t rect[5] = {1, 2, 3, 4, 5};
  RenderBridge::SetCameraRect(77, rect);
  int32_t got[5] = {};
  EXPECT_TRUE(RenderBridge::GetCameraRect(77, got));
  EXPECT_EQ(got[4], 5);

  CameraParams narrow, square;
  // A focal scale is 1 / tan(half the angle): 0.005 would give about 400, while 90 degrees gives
  // exactly 1. Both matrices must therefore match through the fallback.
  narrow.fovY = 0.005f;
  square.fovY = 3.14159265f / 2.0f;  // the focal scale 1 a degenerate field of view falls back to
  float a[16], b[16];
  KRVector right, up;
  BuildCameraMatrices(narrow, a, &right, &up, 800, 600);
  BuildCameraMatrices(square, b, nullptr, nullptr, 800, 600);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], 1e-5) << "a field of view of 0.005 is not a zoom of 400x";
  // Element 5 is the vertical focal scale. Element 0 is that scale divided by the aspect, 1 / (800
  // / 600) = 0.75.
  EXPECT_FLOAT_EQ(a[5], 1.0f);
  EXPECT_FLOAT_EQ(a[0], 0.75f) << "aspect 800 / 600";
  EXPECT_FLOAT_EQ(right.x, 1.0f);
  EXPECT_FLOAT_EQ(up.y, 1.0f);

  ScreenInfo& info = GetScreenInfo();
  info.width = 800;
  info.height = 600;
  info.renderObjects = &Hook;
  // The hook just counts its objects, so any address will do. The null in the middle is passed on
  // and counted too.
  void* objects[3] = {&info, nullptr, &info};
  // Having no camera is not an error: the call returns KR_OK without reaching the hook.
  EXPECT_EQ(RenderBridge::RenderObjectsThroughCamera(nullptr, objects, 3), KR_OK);
  EXPECT_EQ(g_hook_calls, 0) << "no camera: nothing drawn";
  EXPECT_EQ(RenderBridge::RenderObjectsThroughCamera(&square, objects, 3), KR_OK);
  EXPECT_EQ(g_hook_calls, 1);
  EXPECT_EQ(g_hook_count, 3);
  // The matrix given to the hook matches the one built above for the same camera at 800 x 600, the
  // size set in the screen info.
  EXPECT_FLOAT_EQ(g_hook_vp[5], b[5]);
  EXPECT_EQ(RenderBridge::RenderObjectsThroughCamera(&square, objects, 2), KR_ERROR) << "refused objects fail the call";
  RenderBridge::ResetCameraHooksForTest();
}

}  // namespace
}  // namespace drev::engine
