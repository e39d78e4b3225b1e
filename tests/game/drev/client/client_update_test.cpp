// The client shell's per-step update: the reload hold, the screen flash, the death timer and
// the VR weapon wheel.
#include <string>

#include "render/frame/render_bridge.h"
#include "render/frame/weapon_wheel_bridge.h"
#include "shell_fixture.h"
#include "support/assets/bute_builder.h"
#include "weapon_test_fakes.h"

namespace drev::test {
namespace {

using drev::compat::InputBindings;

// The minimal weapon data's Pistol (weapon 0) fires Bullets (0) and Knife (1), 12 to a clip,
// with a reload sound; the Launcher (1) fires Rockets (2) and Bullets.
constexpr int32_t kPistol = 0, kBullets = 0, kKnife = 1, kLauncher = 1, kRockets = 2;
constexpr const char* kReloadSound = "Snd\\Reload1.wav";

class UpdateTest : public ShellTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Start());
    EnterPlaying();
    Step(1);
  }
  void Reload(bool down, float now) {
    InputBindings::Instance().SetCommandState(CGameClientShell::kCommandReload, down);
    Step(now);
  }
};

// Holding the reload key: released before half a second it reloads; held half a second it
// switches to the next ammunition once and the release does nothing more; with no other
// ammunition it reloads at the press. One shot leaves the clip at 11 of 12 first.
TEST_F(UpdateTest, ReloadHoldSwitchesOrReloads) {
  CPlayerStats& stats = shell->Interface().PlayerStats();
  WeaponModel& weapon = shell->GetWeaponModel();
  struct Case {
    const char* name;
    int32_t knives;  // count of the other ammunition
    float release;   // seconds after the press
    int32_t reloads;
    int32_t ammo;
  } cases[] = {
      {"released at 0.4 s", 30, 0.4f, 1, kBullets},
      {"held 0.5 s", 30, 0.6f, 0, kKnife},
      {"no other ammunition", 0, 0.6f, 1, kBullets},
  };
  float t = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stats.SetAmmoCount(kBullets, 30);
    stats.SetAmmoCount(kKnife, c.knives);
    weapon.Create(&client, kPistol, kBullets);
    client.time = t - 1;
    weapon.Update({}, {}, true, 0);
    weapon.Update({}, {}, false, 0);
    ASSERT_EQ(weapon.GetClip(), 11);
    const int before = client.SoundCount(kReloadSound);
    Reload(true, t);
    float progress = -1;
    EXPECT_EQ(shell->GetAmmoSwitchHold(&progress), c.knives > 0);
    EXPECT_EQ(progress, c.knives > 0 ? 0.0f : 1.0f);
    Reload(true, t + 0.25f);
    shell->GetAmmoSwitchHold(&progress);
    EXPECT_FLOAT_EQ(progress, c.knives > 0 ? 0.5f : 1.0f);
    if (c.release > 0.5f) Reload(true, t + 0.5f);
    Reload(true, t + c.release - 0.05f);
    Reload(false, t + c.release);
    Reload(false, t + c.release + 0.1f);
    EXPECT_EQ(client.SoundCount(kReloadSound) - before, c.reloads);
    EXPECT_EQ(weapon.GetAmmoId(), c.ammo);
    EXPECT_EQ(weapon.GetClip(), 12) << "reloaded, or refilled with the other ammunition";
    t += 5;
  }
  // Outside play the hold is forgotten.
  weapon.Create(&client, kLauncher, kRockets);
  stats.SetAmmoCount(kRockets, 5);
  stats.SetAmmoCount(kBullets, 30);
  Reload(true, t);
  shell->Interface().ChangeState(GS_FOLDER);
  Reload(true, t + 0.1f);
  EXPECT_FALSE(shell->IsReloadHeld());
  float progress = -1;
  EXPECT_FALSE(shell->GetAmmoSwitchHold(&progress));
  EXPECT_EQ(progress, 0.0f);
}

// The flash ramps in over its fade-in, holds, fades out and ends black; each channel is
// limited to 0..1 on the flash's tint layer.
// An impact's flash: only within range, in front of the camera and in its sight; its
// strength falls with distance and facing, and its times keep their roles.
TEST_F(UpdateTest, ImpactScreenFlashNeedsRangeFacingAndSight) {
  client.listenerPos = KRVector{0, 0, 0};
  client.listenerRotation = KRRotation{};  // looking along +z
  struct Case {
    const char* name;
    KRVector position;
    bool occluded;
    bool flashes;
    float factor;
  } cases[] = {
      {"ahead within range", {0, 0, 100}, false, true, 0.8f},
      {"half aside", {100, 0, 100}, false, true, (1 - 141.42136f / 500) * 0.70710678f},
      {"beyond range", {0, 0, 600}, false, false, 0},
      {"behind", {0, 0, -100}, false, false, 0},
      {"exactly aside", {100, 0, 0}, false, false, 0},
      {"hidden", {0, 0, 100}, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shell->GetScreenFlash() = ScreenFlash{};
    client.occluded = c.occluded;
    shell->StartScreenFlash(KRVector{1, 0.5f, 0}, c.position, 500, 0.3f, 0.1f, 0.5f);
    const ScreenFlash& f = shell->GetScreenFlash();
    ASSERT_EQ(f.active, c.flashes);
    if (!c.flashes) continue;
    EXPECT_FLOAT_EQ(f.hold, 0.3f);
    EXPECT_FLOAT_EQ(f.fadeIn, 0.1f);
    EXPECT_FLOAT_EQ(f.fadeOut, 0.5f);
    EXPECT_NEAR(f.colour.x, c.factor, 1e-4);
    EXPECT_NEAR(f.colour.y, c.factor * 0.5f, 1e-4);
  }
  client.occluded = false;
}

TEST_F(UpdateTest, ScreenFlashRamps) {
  ScreenFlash& flash = shell->GetScreenFlash();
  flash = ScreenFlash{true, 1.0f, 20.0f, 1.0f, 2.0f, {1.0f, 0.5f, 2.0f}};
  struct Case {
    float now;
    KRVector layer;
    bool active;
  } cases[] = {
      {20.5f, {0.5f, 0.25f, 1.0f}, true},   // half way in (blue limited to 1)
      {21.5f, {1.0f, 0.5f, 1.0f}, true},    // held
      {23.0f, {0.5f, 0.25f, 1.0f}, true},   // half way out
      {24.01f, {0.0f, 0.0f, 0.0f}, false},  // over: black
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now);
    Step(c.now);
    const KRVector& l = shell->DamageFX().GetLayer(CDamageFXMgr::kScreenFlashLayer);
    EXPECT_NEAR(l.x, c.layer.x, 1e-4f);
    EXPECT_NEAR(l.y, c.layer.y, 1e-4f);
    EXPECT_NEAR(l.z, c.layer.z, 1e-4f);
    EXPECT_EQ(flash.active, c.active);
  }
  // No fades and no hold: over on its first step, black.
  flash = ScreenFlash{true, 0, 30.0f, 0, 0, {1, 1, 1}};
  shell->DamageFX().SetLayer(CDamageFXMgr::kScreenFlashLayer, {1, 1, 1});
  Step(30.0f);
  EXPECT_FALSE(flash.active);
  EXPECT_EQ(shell->DamageFX().GetLayer(CDamageFXMgr::kScreenFlashLayer), (KRVector{0, 0, 0}));
  KRVector tint;
  EXPECT_EQ(shell->GetScreenTint(&tint), 0u);
}

// Dead in play for 2.5 seconds: the tint and the flash go, the failure folder opens once with
// message 1013, the player leaves the world and the timer starts again at 0.
TEST_F(UpdateTest, DeathTimerOpensTheFailureFolderAtTwoAndAHalfSeconds) {
  Deliver(MID_PLAYER_STATE, [](IKRMessage* m) { WriteByteBody(m, PS_DEAD); });
  shell->DamageFX().SetLayer(3, {0.8f, 0, 0});
  shell->GetScreenFlash() = ScreenFlash{true, 100, 0, 0, 0, {0, 0, 1}};
  client.frameTime = 0.5f;
  float t = 2;
  for (int i = 0; i < 4; ++i) Step(t += 0.5f);
  EXPECT_FLOAT_EQ(shell->GetDeathTimer(), 2.0f);
  EXPECT_TRUE(shell->IsInWorld());
  EXPECT_EQ(shell->Interface().GetGameState(), GS_PLAYING);
  Step(t += 0.5f);
  EXPECT_EQ(shell->GetDeathTimer(), 0.0f);
  EXPECT_FALSE(shell->IsInWorld());
  EXPECT_EQ(shell->Interface().GetGameState(), GS_FOLDER);
  EXPECT_EQ(shell->Interface().GetCurrentFolder(), FOLDER_FAILURE);
  EXPECT_EQ(shell->Interface().GetFailureMessage(), CGameClientShell::kFailureMessageId);
  EXPECT_FALSE(shell->GetScreenFlash().active);
  KRVector tint;
  EXPECT_EQ(shell->GetScreenTint(&tint), 0u);
  // The failure folder opens once: a second failure while it is up changes nothing.
  EXPECT_FALSE(shell->Interface().ShowFailureScreen(99));
  EXPECT_EQ(shell->Interface().GetFailureMessage(), CGameClientShell::kFailureMessageId);
  // Alive again: the timer stays at 0.
  EnterPlaying();
  Step(t += 0.5f);
  EXPECT_EQ(shell->GetDeathTimer(), 0.0f);
}

// Thirty weapons, every third a gadget, all owned: the wheel lists the weapons first and then
// the gadgets, each pass in weapon-command order, 24 at most; out of ammunition dims (infinite
// ammunition never does); the wheel's choice selects the weapon.
TEST_F(UpdateTest, WeaponWheelTwoPassesAndTwentyFourItems) {
  ButeBuilder weapons;
  weapons.Tag("Ammo0").Str("Name", "Rounds").Num("Type", 0);
  weapons.Tag("Ammo1").Str("Name", "Tools").Num("Type", 3);
  std::vector<std::string> order;
  for (int i = 0; i < 30; ++i) {
    const std::string name = "W" + std::to_string(i);
    const bool gadget = i % 3 == 0;
    weapons.Tag("Weapon" + std::to_string(i))
        .Str("Name", name)
        .Num("Gadget", gadget ? 1 : 0)
        .Num("InfiniteAmmo", i == 1 ? 1 : 0)
        .Str("SmallIcon", "Icons\\" + name + ".pcx")
        .Numbered("AmmoName", {gadget ? "Tools" : "Rounds"});
    order.push_back(name);
  }
  weapons.Tag("WeaponOrder").Numbered("Weapon", order).Num("FirstPlayerWeapon", 0).Num("LastPlayerWeapon", 29);
  shell->OnEngineTerm();
  DeleteClientShell(shell);
  client.SetFile("Attributes\\Weapons.txt", weapons.Text());
  ASSERT_TRUE(Start());
  EnterPlaying();
  CPlayerStats& stats = shell->Interface().PlayerStats();
  for (int i = 0; i < 30; ++i) stats.SetWeaponOwned(i, i != 2);
  stats.SetAmmoCount(0, 0);  // Rounds: none
  stats.SetAmmoCount(1, 3);  // Tools

  drev::engine::ResetWeaponWheelBridgeForTest();
  drev::engine::RenderBridge::SetVrModeActive(false);
  Step(1);
  drev::engine::WeaponWheelItem items[30];
  int32_t change = 0;
  EXPECT_EQ(drev::engine::CopyWeaponWheelItems(items, 30, &change), 0) << "flat play builds no wheel";
  drev::engine::RenderBridge::SetVrModeActive(true);
  Step(1.1f);
  ASSERT_EQ(drev::engine::CopyWeaponWheelItems(items, 30, &change), 24);
  std::vector<int32_t> expected;
  for (int i = 0; i < 30; ++i)
    if (i % 3 != 0 && i != 2) expected.push_back(i);  // 19 weapons
  for (int i = 0; i < 30 && expected.size() < 24; i += 3) expected.push_back(i);
  for (int k = 0; k < 24; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(items[k].weaponId, expected[k]);
    EXPECT_EQ(items[k].secondGroup, expected[k] % 3 == 0 ? 1 : 0);
    EXPECT_EQ(items[k].dimmed, expected[k] % 3 == 0 || expected[k] == 1 ? 0 : 1);
    EXPECT_EQ(std::string(items[k].icon), "Icons\\W" + std::to_string(expected[k]) + ".pcx");
  }
  // Out of the world: the wheel keeps what it had.
  shell->SetInWorld(false);
  Step(1.2f);
  int32_t later = 0;
  drev::engine::CopyWeaponWheelItems(items, 30, &later);
  EXPECT_EQ(later, change);

  // The wheel's choice: an owned weapon is selected (message 130 with its id), an unowned one
  // is not.
  shell->SetInWorld(true);
  client.sent.clear();
  drev::engine::PostWeaponWheelSelection(2);
  Step(1.3f);
  EXPECT_TRUE(client.Sent(MID_WEAPON_CHANGE).empty());
  drev::engine::PostWeaponWheelSelection(4);
  Step(1.4f);
  ASSERT_EQ(client.Sent(MID_WEAPON_CHANGE).size(), 1u);
  EXPECT_EQ(client.Sent(MID_WEAPON_CHANGE)[0].bytes, std::vector<uint8_t>{4});
  EXPECT_EQ(shell->GetWeaponModel().GetWeaponId(), 4);
  drev::engine::RenderBridge::SetVrModeActive(false);
  drev::engine::ResetWeaponWheelBridgeForTest();
}

// The one grenade owned with fire held: in the headset the step winds the throw up and the
// weapon model's fire gate is not fired while it is held, so the grenade leaves once, on the
// release, along the tracked gun's aim; flat it leaves through the fire gate at once.
TEST_F(UpdateTest, AHeldThrowDoesNotFireThroughTheGate) {
  constexpr int32_t kPineapple = 7, kFrag = 9;
  shell->OnEngineTerm();
  DeleteClientShell(shell);
  client.SetFile("Attributes\\Weapons.txt", PlayerWeaponsText());
  ASSERT_TRUE(Start());
  EnterPlaying();
  WeaponModel& weapon = shell->GetWeaponModel();
  namespace RB = drev::engine::RenderBridge;
  const KRVector muzzle{1, 2, 3}, aim{0, 0, 1};
  struct Case {
    const char* name;
    bool vr;
    size_t whileHeld, afterRelease;
  } cases[] = {{"in the headset", true, 0, 1}, {"flat", false, 1, 1}};
  float t = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RB::SetVrModeActive(c.vr);
    RB::SetVrGunAim(&muzzle, &aim, c.vr);
    // No server here takes the thrown one off the count.
    shell->Interface().PlayerStats().SetAmmoCount(kFrag, 1);
    weapon.Create(&client, kPineapple, kFrag);
    Step(t += 0.1f);
    client.sent.clear();
    InputBindings::Instance().SetCommandState(CGameClientShell::kCommandFire, true);
    for (int i = 0; i < 30; ++i) Step(t += 1.0f / 60);
    EXPECT_EQ(client.Sent(MID_WEAPON_FIRE).size(), c.whileHeld);
    EXPECT_EQ(weapon.IsThrowHeld(), c.vr);
    InputBindings::Instance().SetCommandState(CGameClientShell::kCommandFire, false);
    Step(t += 1.0f / 60);
    ASSERT_EQ(client.Sent(MID_WEAPON_FIRE).size(), c.afterRelease);
    IKRMessage* r = drev::compat::MessageBuffer::CreateReader(client.Sent(MID_WEAPON_FIRE)[0].bytes.data(),
                                                             client.Sent(MID_WEAPON_FIRE)[0].bytes.size());
    WeaponFireBody body;
    ReadWeaponFire(r, &body);
    r->Release();
    EXPECT_EQ(body.throwSpeed, c.vr ? 60.0f : 0.0f);
    if (c.vr) {
      EXPECT_EQ(body.firePosition, muzzle);
    }
  }
  RB::SetVrGunAim(nullptr, nullptr, false);
  RB::SetVrModeActive(false);
}

}  // namespace
}  // namespace drev::test
