// Hand and weapon calibration in the headset: the row table, the button state machine
// editing per-weapon values saved into a temporary "autoexec.cfg" and read back, resets,
// marks with the left hand's ray, and the gun anchor with its one plausibility limit.
#include <filesystem>

#include "render/frame/calib_rows.h"
#include "support/temp_dir.h"
#include "vr/body_test_fixture.h"
#include "vr/calibration.h"
#include "vr/gun_anchor.h"

namespace drev::vr {
namespace {

using engine::CalibRowAt;

int RowOf(const char* cvar) {
  for (int i = 0; i < engine::kCalibRowCount; ++i)
    if (std::string(CalibRowAt(i).cvar) == cvar) return i;
  return -1;
}

TEST(CalibRowsTest, GroupsAndBindings) {
  struct Group {
    int group, start, size;
  } groups[] = {{0, 0, 8}, {1, 8, 4}, {2, 12, 5}, {3, 17, 3}, {4, 20, 1}, {5, 0, 0}, {-1, 0, 0}};
  for (const Group& g : groups) {
    EXPECT_EQ(engine::CalibGroupStart(g.group), g.start) << g.group;
    EXPECT_EQ(engine::CalibGroupSize(g.group), g.size) << g.group;
  }
  using K = engine::CalibBindingKind;
  EXPECT_EQ(engine::CalibRowBinding(CalibRowAt(RowOf("vr_gun_rot")), false).kind, K::kRotation);
  EXPECT_EQ(engine::CalibRowBinding(CalibRowAt(RowOf("vr_hand_rot")), false).kind, K::kNone);
  EXPECT_EQ(engine::CalibRowBinding(CalibRowAt(RowOf("vr_gun_2h_pt")), true).kind, K::kPoint);
  EXPECT_EQ(engine::CalibRowBinding(CalibRowAt(RowOf("vr_gun_2h_rot")), false).count, 2);
  EXPECT_STREQ(engine::DevPageName(5), "OBJECTIVES");
  EXPECT_STREQ(engine::CalibStepName(7), "COARSE");
}

class CalibrationTest : public BodyTest {
 protected:
  void SetUp() override {
    BodyTest::SetUp();
    weapon_model_ = test::ParsedModel(test::WeaponModel());
    world_.Add(kWeapon, weapon_model_.get(), kPlayerAt);
    RenderBridge::SetWeaponModelObject(kWeapon);
    RenderBridge::SetWeaponNameKey("Test Pistol (9mm)");
    registry_.RegisterInt("vr_dev_panel", 1, 0);
    SetHandPose(input_, 0, 2, {-0.22f, 1.3f, -0.3f});
    SetHandPose(input_, 1, 2, {0.22f, 1.3f, -0.3f});
    // A save writes the registry into the folder's "autoexec.cfg".
    world_.save_user = this;
    world_.save_hook = [](void* self) {
      auto* t = static_cast<CalibrationTest*>(self);
      return t->registry_.Save((t->dir_ / "autoexec.cfg").string().c_str());
    };
    Calib().RequestToggle();
    Step();
    ASSERT_TRUE(Calib().On());
  }
  Calibration& Calib() { return body_.Calib(); }
  void Step(int frames = 1) {
    for (int i = 0; i < frames; ++i) {
      Frames(1);
      slot_.Clear();
      body_.FeedPoseToSnapshot(world_, slot_);
    }
  }
  void Tap(int action, int hand) {
    SetButton(input_, action, hand, true);
    Step();
    SetButton(input_, action, hand, false);
    Step();
  }
  void OpenGroup(int group) {
    while (Calib().Group() != group) Tap(kActionButtonA, 0);
  }
  void SelectRow(const char* cvar) {
    const int wanted = RowOf(cvar);
    for (int i = 0; i < 10 && Calib().Row() != wanted; ++i) {
      test::SetStick(input_, 1, 0, -1);  // down
      Step();
      test::SetStick(input_, 1, 0, 0);
      Step();
    }
    ASSERT_EQ(Calib().Row(), wanted);
  }
  // The saved file read back into a fresh registry.
  float Saved(const std::string& name) {
    engine::CVarRegistry fresh;
    EXPECT_TRUE(fresh.ExecFile((dir_ / "autoexec.cfg").string().c_str()));
    const engine::CVar* v = fresh.Find(name.c_str());
    return v ? v->GetFloat() : -999.0f;
  }
  void Hit(Vec3 point) {
    engine::MarkRayHit h;
    h.hit = true;
    h.point = point;
    h.weaponPosition = kPlayerAt;
    h.epoch = Calib().MarkEpoch();
    Calib().Shared().mark.Publish(h);
    Step();
  }
  void Trigger() {
    SetAxis(input_, kActionTrigger, 0, 1.0f);
    Step();
    SetAxis(input_, kActionTrigger, 0, 0.0f);
    Step();
  }

  test::TempDir dir_;
  std::unique_ptr<compat::ModelAsset> weapon_model_;
  engine::RenderSnapshot slot_;
};

TEST_F(CalibrationTest, ValueButtonsStepWrapAndClampAndEverySaveReadsBack) {
  OpenGroup(engine::kCalibGun);
  SelectRow("vr_gun_mode");
  Tap(kActionButtonB, 1);  // 2 + 1 wraps to 0
  EXPECT_EQ(Saved("vr_gun_mode@test_pistol_9mm"), 0.0f);
  Tap(kActionButtonA, 1);  // 0 - 1 wraps to 2
  EXPECT_EQ(Saved("vr_gun_mode@test_pistol_9mm"), 2.0f);
  EXPECT_TRUE(Logged("[F1088] calibration saved (autoexec.cfg)"));

  SelectRow("vr_gun_scale");
  for (int i = 0; i < 12; ++i) Tap(kActionButtonA, 1);  // MED steps of 1 from 10
  EXPECT_EQ(Saved("vr_gun_scale@test_pistol_9mm"), 0.5f) << "never below 0.5";
  // STEP is global and changes every row's step: COARSE moves SCALE by 2.
  SelectRow("vr_calib_step");
  Tap(kActionButtonB, 1);
  EXPECT_EQ(Saved("vr_calib_step"), 2.0f);
  EXPECT_EQ(registry_.Find("vr_calib_step@test_pistol_9mm"), nullptr);
  SelectRow("vr_gun_scale");
  Tap(kActionButtonB, 1);
  EXPECT_EQ(Saved("vr_gun_scale@test_pistol_9mm"), 2.5f);
  // A short press of the row button restores the row's default for this weapon.
  Tap(kActionThumbstickClick, 0);
  EXPECT_EQ(Saved("vr_gun_scale@test_pistol_9mm"), 10.0f);
  // Another weapon has its own values; the plain variable is untouched.
  RenderBridge::SetWeaponNameKey("Other Gun");
  Tap(kActionButtonB, 1);
  EXPECT_EQ(Saved("vr_gun_scale@other_gun"), 12.0f);
  EXPECT_EQ(registry_.Find("vr_gun_scale"), nullptr);
}

TEST_F(CalibrationTest, RotationRowResetsAndTheLongHoldClearsTheWeapon) {
  registry_.SetFloatCreate("vr_gun_pitch@test_pistol_9mm", 12);
  registry_.SetFloatCreate("vr_gun_x@test_pistol_9mm", 3);
  registry_.SetFloatCreate("vr_gun_x@other_gun", 4);
  OpenGroup(engine::kCalibGun);
  SelectRow("vr_gun_rot");
  Tap(kActionThumbstickClick, 0);
  EXPECT_EQ(Saved("vr_gun_pitch@test_pistol_9mm"), 0.0f);
  EXPECT_EQ(Saved("vr_gun_roll@test_pistol_9mm"), 0.0f);

  // Held past a second: every override of this weapon goes, once per press.
  SetButton(input_, kActionThumbstickClick, 0, true);
  Step(80);
  EXPECT_GT(Calib().Shared().hold_progress.load(), 0.8f);
  Step(30);
  Step(60);
  SetButton(input_, kActionThumbstickClick, 0, false);
  Step();
  int cleared = 0;
  for (const std::string& line : LogRing::Instance().NewestLines())
    if (line.find("[F1088] reset-per-weapon: cleared") != std::string::npos) ++cleared;
  EXPECT_EQ(cleared, 1);
  EXPECT_EQ(registry_.Find("vr_gun_x@test_pistol_9mm"), nullptr);
  EXPECT_EQ(Saved("vr_gun_x@test_pistol_9mm"), -999.0f) << "withdrawn in the saved file too";
  EXPECT_EQ(Saved("vr_gun_x@other_gun"), 4.0f);
}

TEST_F(CalibrationTest, MarksWithTheLeftRay) {
  // Snap mark in the gun group: the hit becomes the weapon's mount point.
  OpenGroup(engine::kCalibGun);
  Hit({kPlayerAt.x + 1, kPlayerAt.y + 2, kPlayerAt.z + 3});
  Trigger();
  EXPECT_EQ(Saved("vr_gun_mount_y@test_pistol_9mm"), 2.0f);
  EXPECT_FALSE(body_.GunAnchorSeeded());

  // "2H AIM" takes two marks; the same point twice stores nothing and drops the first.
  OpenGroup(engine::kCalibTwoHand);
  SelectRow("vr_gun_2h_aim");
  Hit({kPlayerAt.x, kPlayerAt.y, kPlayerAt.z - 5});
  Trigger();
  EXPECT_TRUE(Calib().MarkASet());
  Trigger();
  EXPECT_FALSE(Calib().MarkASet());
  EXPECT_EQ(registry_.Find("vr_gun_2h_aim_z@test_pistol_9mm"), nullptr);
  Trigger();  // A again, then B 10 units ahead: the barrel's direction
  Hit({kPlayerAt.x, kPlayerAt.y, kPlayerAt.z + 5});
  Trigger();
  EXPECT_NEAR(Saved("vr_gun_2h_aim_z@test_pistol_9mm"), 1.0f, 1e-4f);
  // Leaving the row drops a first mark.
  Trigger();
  EXPECT_TRUE(Calib().MarkASet());
  SelectRow("vr_hand2_rot");
  EXPECT_FALSE(Calib().MarkASet());

  // Without a hit of this epoch the mark misses; the message stops after four.
  RenderBridge::SetWeaponModelObject(0);
  Step();
  RenderBridge::SetWeaponModelObject(kWeapon);  // a new weapon: a new epoch, old hits ignored
  Step();
  OpenGroup(engine::kCalibGun);
  for (int i = 0; i < 6; ++i) Trigger();
  int missed = 0;
  for (const std::string& line : LogRing::Instance().NewestLines())
    if (line.find("mark ray missed the weapon model") != std::string::npos) ++missed;
  EXPECT_EQ(missed, 4);
}

TEST_F(CalibrationTest, WithThePanelHiddenTheGroupButtonClosesAndTurningOffSaves) {
  registry_.SetString("vr_dev_panel", "0");
  Step();
  EXPECT_EQ(Calib().Group(), engine::kCalibNoGroup);
  Tap(kActionButtonA, 0);
  EXPECT_EQ(Calib().Group(), engine::kCalibNoGroup);
  const int saves = world_.saves;
  Calib().RequestToggle();
  Step();
  EXPECT_FALSE(Calib().On());
  EXPECT_EQ(world_.saves, saves + 1);
}

TEST(GunAnchorTest, OneLimitForCaptureAndLoad) {
  engine::CVarRegistry registry;
  struct Case {
    const char* name;
    Vec3 anchor;
    int result;
  } cases[] = {
      {"a pistol's few units", {1, -2, 3}, kAnchorLoaded},
      {"the crossbow's twelve units, saved by a capture", {6.6047f, -4, 9}, kAnchorLoaded},
      {"longer than a capture may be", {0, 0, 25}, kAnchorImplausible},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SaveGunAnchor(&registry, "crossbow", c.anchor);
    Vec3 loaded;
    EXPECT_EQ(LoadGunAnchor(&registry, "crossbow", &loaded), c.result);
    EXPECT_NEAR(loaded.z, c.anchor.z, 1e-3f);
  }
  Vec3 unused;
  EXPECT_EQ(LoadGunAnchor(&registry, "dragunov", &unused), kAnchorMissing) << "no plain fallback either";
  SaveGunAnchor(&registry, "", {1, 1, 1});
  EXPECT_EQ(LoadGunAnchor(&registry, "dragunov", &unused), kAnchorLoaded) << "the plain values";
}

// The anchor learned on the weapon: a still hand and a steady offset for 3 and 6 frames,
// captured once per run, saved and found again by the next run.
TEST_F(CalibrationTest, TheAnchorIsCapturedOnceFromAStillHandAndLoadedNextRun) {
  Calib().RequestToggle();  // calibration off: the ordinary mount runs
  Step();
  registry_.RegisterString("vr_gun_mode", "2", 0);
  engine::RenderSnapshot slot;
  for (int i = 0; i < 10; ++i) {
    Frames(1);
    body_.UpdateGunMount(world_, slot);
  }
  ASSERT_TRUE(body_.GunAnchorSeeded());
  EXPECT_FALSE(body_.GunAnchorFromDisk());
  const Vec3 anchor = body_.GunAnchor();
  EXPECT_LE(Length(anchor), kMaxGunAnchorLength);
  Vec3 saved;
  ASSERT_EQ(LoadGunAnchor(&registry_, "test_pistol_9mm", &saved), kAnchorLoaded);
  EXPECT_NEAR(saved.x, anchor.x, 1e-3f);
  EXPECT_GE(world_.scheduled, 1);

  VrBodySystem next_run;
  next_run.SetFrame(frame_);
  next_run.UpdateBody(world_, true);
  next_run.UpdateGunMount(world_, slot);
  EXPECT_TRUE(next_run.GunAnchorFromDisk());
}

}  // namespace
}  // namespace drev::vr
