// The headset's reticle kinds and aim filter, the training levels' signs, and the folder
// effects' placement and create structs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "drev/client/interface/folders/folder_effects.h"
#include "drev/shared/fx_records.h"
#include "game/drev/client/interface/interface_test_client.h"
#include "drev/client/interface/vr_reticle_targets.h"

namespace drev::test {
namespace {

// Kind 1 is the fallback: it comes back with no hit, for a target too far away and for flags that
// match nothing. The activatable limit includes 100 itself, so 100 gives kind 2 and 101 gives kind
// 1.
TEST(VrReticle, KindsByTargetDistanceAndGadget) {
  struct Case {
    const char* what;
    uint32_t user;
    float distance;
    bool hit;
    // A bit mask held against user: 0x2000 with 0x2000 gives kind 3 at 50 of 100, while 0x4000
    // shares no bit with it and stays at 1.
    uint32_t gadget;
    // Bounds the gadget case only; the activatable row has range 0 and still gives kind 2.
    float range;
    bool innocent;
    int kind;
  } cases[] = {
      {"nothing hit", 0x200000, 10, false, 0, 100, false, 1},
      {"activatable at 100", 0x200000, 100, true, 0, 0, false, 2},
      {"activatable at 101", 0x200000, 101, true, 0, 0, false, 1},
      {"innocent", 0x1010, 50, true, 0, 500, true, 4},
      {"gadget target in range", 0x2000, 50, true, 0x2000, 100, false, 3},
      {"gadget target out of range", 0x2000, 150, true, 0x2000, 100, false, 1},
      {"gadget flags not shared", 0x4000, 50, true, 0x2000, 100, false, 1},
      {"plain object", 0, 20, true, 0, 1000, false, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ReticleKind(c.user, c.distance, c.hit, c.gadget, c.range, c.innocent), c.kind) << c.what;
}

class FilterClient : public InterfaceTestClient {
 public:
  ObjectHandle* GetClientObject(ObjectHandle* out) override {
    *out = own;
    return out;
  }
  // Object 9 alone carries the flag, so 7 stands for an ordinary object that must stop the ray.
  KRRESULT GetObjectUserFlags(ObjectHandle object, uint32_t* flags) override {
    *flags = object == 9 ? 0x1000000u : 0u;
    return KR_OK;
  }
  // Must differ from 7 and 9, or one expectation would pass or fail for another's reason.
  ObjectHandle own = 5;
};

TEST(VrReticle, TheAimRayPassesThePlayerAndIgnoredObjects) {
  // AimRayFilter takes no client argument, yet its answers for 5 and 9 depend on these overrides,
  // so this local must stay alive though nothing below names it.
  FilterClient client;
  EXPECT_EQ(AimRayFilter(5, nullptr), 0) << "the player's own object";
  EXPECT_EQ(AimRayFilter(9, nullptr), 0) << "user flag 0x1000000";
  EXPECT_EQ(AimRayFilter(7, nullptr), 1);
}

TEST(TutorialSigns, PagesUseTheHandAndControllerWords) {
  // Reused by each call without clearing, so the returned count is asserted before rows are read;
  // otherwise a short page could be judged by text left from the one before.
  char lines[16][96];
  ASSERT_EQ(BuildTutorialPage(1, 0, lines, 1), 4);
  EXPECT_STREQ(lines[1], "LEFT stick up: JUMP");
  EXPECT_STREQ(lines[3], "Click the RIGHT stick: RUN / WALK toggle (you start running).");
  ASSERT_EQ(BuildTutorialPage(1, 1, lines, 1), 4);
  EXPECT_STREQ(lines[1], "RIGHT stick up: JUMP");
  // With a last argument of 2 the hand is put before the letter. With 1 the letter is enough, as A
  // and B sit on the right controller, X and Y on the left.
  ASSERT_EQ(BuildTutorialPage(5, 1, lines, 2), 3);
  EXPECT_STREQ(lines[1], "Tap RIGHT B: weapon wheel. RIGHT stick chooses; tap again.");
  EXPECT_STREQ(lines[2], "Tap RIGHT A: RELOAD. Hold RIGHT A: switch ammo.");
  ASSERT_EQ(BuildTutorialPage(5, 1, lines, 1), 3);
  EXPECT_STREQ(lines[2], "Tap A: RELOAD. Hold A: switch ammo.");
  // Left-handed, the main hand's buttons are the left controller's.
  ASSERT_EQ(BuildTutorialPage(5, 0, lines, 1), 3);
  EXPECT_STREQ(lines[1], "Tap Y: weapon wheel. LEFT stick chooses; tap again.");
  EXPECT_STREQ(lines[2], "Tap X: RELOAD. Hold X: switch ammo.");
  // The flashlight goes to the other hand: with the left as main hand (0), the button is the right
  // controller's A.
  ASSERT_EQ(BuildTutorialPage(4, 0, lines, 1), 3);
  EXPECT_STREQ(lines[1], "Press A to toggle the flashlight.");
  ASSERT_EQ(BuildTutorialPage(4, 0, lines, 2), 3);
  EXPECT_STREQ(lines[1], "Press RIGHT A to toggle the flashlight.");
  EXPECT_EQ(BuildTutorialPage(8, 1, lines, 1), 3);
  EXPECT_EQ(BuildTutorialPage(8, 1, lines, 2), 4) << "the Index controller gets the menu line";
  EXPECT_EQ(BuildTutorialPage(13, 1, lines, 1), 0);
}

TEST(TutorialSigns, RowsWithin200UnitsShareASign) {
  TutorialSign signs[8];
  ASSERT_EQ(CollectTutorialSigns("t01s02", 1, signs, 8, 2), 2);
  EXPECT_EQ(signs[0].lineCount, 9) << "CALIBRATION and PANEL with the menu line";
  // Title flags run parallel to the lines, so two of them show that two pages were merged into one
  // sign.
  int titles = 0;
  for (int i = 0; i < signs[0].lineCount; ++i) titles += signs[0].title[i] ? 1 : 0;
  EXPECT_EQ(titles, 2);
  EXPECT_STREQ(signs[0].lines[5], "PANEL");
  EXPECT_STREQ(signs[1].lines[0], "MOVEMENT");
  EXPECT_EQ(CollectTutorialSigns("t01s02", 1, signs, 8, 1), 2);
  EXPECT_EQ(signs[0].lineCount, 8);
  EXPECT_EQ(CollectTutorialSigns("DemoRoom", 1, signs, 8, 1), 0);
  EXPECT_EQ(CollectTutorialSigns("T01S03", 1, signs, 2, 1), 2) << "no more signs than asked for";
}

TEST(FolderEffects, ScaleEffectsAndTheCharacterArePlacedByTheCamera) {
  InterfaceTestClient client;
  ScaleFXRecord rec;
  std::snprintf(rec.szFile, sizeof rec.szFile, "%s", "fx\\glow.spr");
  rec.fDirOffset = 50;
  rec.eType = 1;
  rec.bRotate = 1;
  rec.bNoZ = 1;
  const KRVector camera{10, 20, 30};
  const KRRotation identity{};
  BSCREATESTRUCT cs = ScaleFXCreateStruct(&client, rec, camera, identity);
  // The record is changed step by step from here on, so bRotate and bNoZ remain 1 in the later
  // cases.
  EXPECT_EQ(cs.dwFlags, 0x201u | 0x4 | 0x10 | 0x8);
  EXPECT_EQ(cs.nType, 3);
  EXPECT_FLOAT_EQ(cs.vPos.z, 80);
  rec.bReallyClose = 1;
  cs = ScaleFXCreateStruct(&client, rec, camera, identity);
  EXPECT_EQ(cs.dwFlags, 0x241u | 0x10 | 0x8) << "really close: relative to the camera, no 0x4";
  EXPECT_FLOAT_EQ(cs.vPos.x, 0);
  EXPECT_FLOAT_EQ(cs.vPos.z, 50);
  rec.eType = 0;
  rec.bAdditive = 1;
  cs = ScaleFXCreateStruct(&client, rec, camera, identity);
  EXPECT_EQ(cs.nType, 1);
  EXPECT_EQ(cs.nExtra, 1);
  // Bits 0x10 and 0x8 are gone although bRotate and bNoZ are still set; with eType 0, bAdditive
  // shows up in nExtra instead.
  EXPECT_EQ(cs.dwFlags, 0x241u);

  // A character at rotation 0 faces the camera: turned half a circle about the camera's up.
  KRVector pos;
  KRRotation rot;
  // The factor 1.5 stretches only the forward offset: x is 10 + 1, y is 20 + 2, z is 30 + 100 *
  // 1.5 = 180.
  PlaceInFrontOfCamera(&client, camera, identity, KRVector{1, 2, 100}, 0, 1.5f, &pos, &rot);
  EXPECT_FLOAT_EQ(pos.x, 11);
  EXPECT_FLOAT_EQ(pos.y, 22);
  EXPECT_FLOAT_EQ(pos.z, 180);
  // A half turn about y is the quaternion y = 1, w = 0; the sign is dropped because y = -1 is the
  // same rotation.
  EXPECT_NEAR(std::fabs(rot.y), 1.0f, 1e-5f);
  EXPECT_NEAR(rot.w, 0.0f, 1e-5f);
}

}  // namespace
}  // namespace drev::test
