// The player-view weapon: the clip from the owned shots, the fire gate (fire delay,
// single-shot weapons, empty clips and dry fire), the messages 131 and 132 as the shared
// message header reads them, the view model's states in VR and flat play's display-only one,
// perturbation, gadget targets and the ammunition counter image.
#include <gtest/gtest.h>

#include <algorithm>

#include "drev/client/client_utilities.h"
#include "drev/client/sfx/sfx_create_structs.h"
#include "drev/client/sfx/sfx_mgr.h"
#include "weapon_test_support.h"

namespace drev::test {
namespace {

namespace RB = drev::engine::RenderBridge;

// SetVisible hides and shows the view model; Reset takes it away and publishes none.
template <typename Client>
void ExpectShownHiddenThenRemoved(WeaponModel& weapon, Client& client, ObjectHandle model) {
  const TestObject& o = *client.Find(model);
  weapon.SetVisible(false);
  EXPECT_EQ(o.flags & 1u, 0u);
  weapon.SetVisible(true);
  EXPECT_EQ(o.flags & 1u, 1u);
  weapon.Reset();
  EXPECT_EQ(client.Find(model), nullptr);
  EXPECT_EQ(RB::GetWeaponModelObject(), 0u);
}
using namespace wd;

// A made-up weapon with 8 shots a clip starts with what the player owns when that is less;
// infinite ammunition, an unknown count or no record keep the full clip (or the argument).
TEST_F(WeaponModelTest, TheClipComesFromTheOwnedShots) {
  struct Case {
    const char* name;
    int32_t weapon, ammo, owned, clipArgument;
    int32_t clip, ammoAfter;
  } cases[] = {
      {"5 owned of 8", kSidearm, kRounds, 5, 0, 5, kRounds},
      {"20 owned", kSidearm, kRounds, 20, 0, 8, kRounds},
      {"count unknown", kSidearm, kRounds, -1, 0, 8, kRounds},
      {"infinite ammunition", kBottomless, kRounds, 3, 0, 8, kRounds},
      {"an ammunition of another weapon takes the default", kSidearm, kBlade, 5, 0, 5, kRounds},
      {"no record: the argument", 40, 3, 5, 6, 6, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.ammo_.clear();
    if (c.owned >= 0) host.SetAmmo(kRounds, c.owned), host.SetAmmo(c.ammo, c.owned);
    weapon.Create(&client, c.weapon, c.ammo, c.clipArgument);
    EXPECT_EQ(weapon.GetClip(), c.clip);
    EXPECT_EQ(weapon.GetAmmoId(), c.ammoAfter);
    EXPECT_EQ(weapon.GetState(), WeaponModel::kIdle);
  }
  EXPECT_TRUE(Logged("[F178] WeaponModel::Create weapon=4 ammo=7 clip=5 delay=250 wData="));
  EXPECT_TRUE(Logged("[F178] WeaponModel::Create weapon=40 ammo=3 clip=6 delay=0 wData=(nil) aData="));
}

// Fire held for a second: with FireDelay 250 a shot leaves at most every 0.25 s, each a
// message 132 with the fire and view position, the view's forward axis, the ids, a seed of 2
// or more and the time; a single-shot weapon fires once per pull of the trigger.
TEST_F(WeaponModelTest, FireDelayAndSingleShotWeapons) {
  host.SetAmmo(kRounds, 30);
  weapon.Create(&client, kSidearm, kRounds);
  for (int i = 0; i < 60; ++i) Step(1.0f + static_cast<float>(i) / 60.0f, true, i == 0 ? 1 : 0);
  const std::vector<WeaponFireBody> shots = Fired();
  ASSERT_EQ(shots.size(), 4u);
  EXPECT_EQ(weapon.GetClip(), 4);
  const uint32_t times[] = {1000, 1250, 1500, 1750};
  for (size_t i = 0; i < shots.size(); ++i) {
    SCOPED_TRACE(i);
    const WeaponFireBody& s = shots[i];
    EXPECT_EQ(s.firePosition, position) << "no view model: from the view";
    EXPECT_EQ(s.viewPosition, position);
    EXPECT_EQ(s.direction, (KRVector{0, 0, 1}));
    EXPECT_EQ(s.weaponId, kSidearm);
    EXPECT_EQ(s.ammoId, kRounds);
    EXPECT_EQ(s.alternate, i == 0 ? 1 : 0);
    EXPECT_GE(s.randomSeed, 2);
    EXPECT_NEAR(static_cast<double>(s.timeMs), times[i], 1.0);
    EXPECT_EQ(client.Sent(MID_WEAPON_FIRE)[i].bytes.size(), 45u) << "nothing after the time for type 0";
  }
  EXPECT_EQ(client.SoundCount("Snd\\Bang.wav"), 4);

  client.sent.clear();
  host.SetAmmo(kRounds, 30);
  weapon.Create(&client, kLuger, kRounds);
  float t = 5;
  for (int pull = 0; pull < 2; ++pull) {
    for (int i = 0; i < 10; ++i, t += 0.1f) Step(t, true);
    Step(t += 0.1f, false);
  }
  EXPECT_EQ(client.Sent(MID_WEAPON_FIRE).size(), 2u) << "one shot a pull";
}

// The server refuses a shot whose time, in the whole milliseconds the message carries, is less
// than the fire delay after the last one's. With the trigger held, the next shot the client lets
// through at its due time keeps to that, whether the due time's seconds cut to one millisecond
// short or the clock ran on while the shot before was made (a first shot loads its sound): the
// shot goes then or a millisecond later, never sooner.
TEST_F(WeaponModelTest, TheNextShotsTimeIsAtLeastTheFireDelayAfterTheLast) {
  struct Case {
    const char* name;
    float first, runWhileMade;
  } cases[] = {
      {"the due time cuts to a millisecond short", 1.751f, 0},
      {"the clock ran on while the first shot was made", 1.5f, 0.002f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client.sent.clear();
    host.SetAmmo(kRounds, 30);
    weapon.Create(&client, kSidearm, kRounds);
    client.clockPerRead = c.runWhileMade;
    Step(c.first, true);
    client.clockPerRead = 0;
    const float due = c.first + 0.25f;  // as the client counts it
    for (float t : {due, due + 0.001f, due + 0.002f}) Step(t, true);
    const std::vector<WeaponFireBody> shots = Fired();
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_GE(shots[1].timeMs - shots[0].timeMs, 250u) << shots[0].timeMs << " then " << shots[1].timeMs;
    EXPECT_LE(shots[1].timeMs - shots[0].timeMs, 251u) << shots[0].timeMs << " then " << shots[1].timeMs;
  }
}

// The server refills the clip in the shot that empties it, to what that shot leaves; the
// client's clip follows, so held fire goes on past a clip while rounds are left, each shot
// taking one from the count as the server reports it (message 103). A clip the count cannot
// refill stays empty: a pickup then leaves the clip empty with shots left, which blocks fire
// (logged at most once a second) until a reload.
TEST_F(WeaponModelTest, TheClipFollowsTheServersReloadAndAnEmptyClipBlocks) {
  struct Case {
    const char* name;
    int32_t owned, shots, reloadSounds;
  } cases[] = {
      {"12 rounds: a clip of 8, then the 4 left", 12, 12, 1},
      {"16 rounds: two full clips", 16, 16, 1},
      {"8 rounds: one clip, nothing to refill it", 8, 8, 0},
  };
  float t = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client.sent.clear();
    client.sounds.clear();
    host.SetAmmo(kRounds, c.owned);
    weapon.Create(&client, kSidearm, kRounds);
    HoldFire(&t, 6 * 60, kRounds);
    Step(t += 1.0f / 60, false);
    EXPECT_EQ(static_cast<int32_t>(client.Sent(MID_WEAPON_FIRE).size()), c.shots);
    EXPECT_EQ(weapon.GetClip(), 0);
    EXPECT_EQ(client.SoundCount("Snd\\Clack.wav"), c.reloadSounds);
  }
  EXPECT_FALSE(Logged("[F178] fire blocked: clip empty"));

  // A pickup while dry: the clip stays empty with shots left.
  client.sent.clear();
  host.emptied = 0;
  host.SetAmmo(kRounds, 2);
  for (int i = 0; i < 60; ++i, t += 1.0f / 60) Step(t, true);
  EXPECT_TRUE(client.Sent(MID_WEAPON_FIRE).empty());
  EXPECT_TRUE(client.Sent(MID_WEAPON_SOUND).empty()) << "shots are left: no dry fire";
  EXPECT_TRUE(Logged("[F178] fire blocked: clip empty (weapon 4 ammo 7)"));
  EXPECT_EQ(host.emptied, 0);
}

// With nothing left a dry fire clicks, sends 131 and tells the shell, at most every 0.35 s.
TEST_F(WeaponModelTest, DryFire) {
  host.SetAmmo(kRounds, 2);
  weapon.Create(&client, kSidearm, kRounds);
  float t = 1;
  HoldFire(&t, 18, kRounds);  // the two shots, at 1.0 and 1.25
  EXPECT_EQ(client.Sent(MID_WEAPON_FIRE).size(), 2u);
  EXPECT_EQ(weapon.GetClip(), 0);
  EXPECT_EQ(host.GetOwnedAmmoCount(kRounds), 0);
  const float start = t;
  std::vector<float> dryAt;
  for (int i = 0; i < 60; ++i, t += 1.0f / 60) {
    const size_t before = client.Sent(MID_WEAPON_SOUND).size();
    if (Step(t, true) == WeaponModel::kDryFire) dryAt.push_back(t - start);
    EXPECT_EQ(client.Sent(MID_WEAPON_SOUND).size() - before, dryAt.size() && dryAt.back() == t - start ? 1u : 0u);
  }
  ASSERT_EQ(dryAt.size(), 3u);
  EXPECT_NEAR(dryAt[1] - dryAt[0], 0.35f, 1.0f / 60);
  EXPECT_NEAR(dryAt[2] - dryAt[1], 0.35f, 1.0f / 60);
  EXPECT_EQ(host.emptied, 3);
  EXPECT_EQ(client.SoundCount("Snd\\Click.wav"), 3);
  const SentMessage dry = client.Sent(MID_WEAPON_SOUND)[0];
  ASSERT_EQ(dry.bytes.size(), 15u);
  IKRMessage* r = drev::compat::MessageBuffer::CreateReader(dry.bytes.data(), dry.bytes.size());
  const WeaponSoundBody body = ReadWeaponSound(r);
  r->Release();
  EXPECT_EQ(body, (WeaponSoundBody{7, kSidearm, 0, position}));
  EXPECT_EQ(client.Sent(MID_WEAPON_FIRE).size(), 2u);
}

// In VR the view model comes up with the weapon's files and the hands skin, publishes the
// model, the weapon key and the grip, and selects; the fire gate waits for the select, a shot
// leaves from the muzzle on the model, a reload fills the clip when its animation ends.
TEST_F(WeaponModelTest, TheViewModelAndItsStates) {
  Vr(true);
  host.SetAmmo(kRounds, 30);
  weapon.Create(&client, kSidearm, kRounds);
  const ObjectHandle model = weapon.GetModelObject();
  ASSERT_NE(model, 0u);
  TestObject& o = *client.Find(model);
  EXPECT_STREQ(o.ocs.fileName, "Guns\\Sidearm_pv.abc");
  EXPECT_STREQ(o.ocs.skinNames[0], "Guns\\Sidearm.dtx");
  EXPECT_STREQ(o.ocs.skinNames[1], "guns\\skins_pv\\DefaultHands_pv.dtx");
  EXPECT_EQ(o.flags, 0x21u) << "visible, with the weapon's environment map";
  EXPECT_EQ(RB::GetWeaponModelObject(), model);
  EXPECT_STREQ(RB::GetWeaponNameKey(), "sidearm");
  bool has = false, gadget = true;
  int grip = -1;
  RB::GetWeaponGripInfo(&has, &grip, &gadget);
  EXPECT_TRUE(has && grip == 1 && !gadget);
  EXPECT_EQ(client.Playing(model), "Select");
  EXPECT_EQ(weapon.GetState(), WeaponModel::kSelecting);
  EXPECT_TRUE(Logged("[F178] PV model 'Guns\\Sidearm_pv.abc' up (skins 'Guns\\Sidearm.dtx' + "));

  EXPECT_EQ(Step(1, true), WeaponModel::kSelecting);
  EXPECT_TRUE(client.Sent(MID_WEAPON_FIRE).empty());
  EXPECT_TRUE(Logged("[F178] fire blocked by state=7 (weapon 4)"));
  o.done = true;
  EXPECT_EQ(Step(1.1f, false), WeaponModel::kIdle);
  EXPECT_EQ(client.Playing(model), "Idle_0");
  EXPECT_TRUE(o.looping);

  o.position = {100, 0, 0};
  EXPECT_EQ(Step(1.2f, true), WeaponModel::kFiring);
  EXPECT_EQ(client.Playing(model), "Fire");
  ASSERT_EQ(Fired().size(), 1u);
  EXPECT_EQ(Fired()[0].firePosition, (KRVector{100, 2, 10})) << "the muzzle on the model";
  EXPECT_EQ(Fired()[0].viewPosition, position);
  o.done = true;
  Step(1.3f, false);
  EXPECT_EQ(weapon.GetState(), WeaponModel::kIdle);

  EXPECT_EQ(weapon.Reload(true, -1, false), 30);
  EXPECT_EQ(weapon.GetState(), WeaponModel::kReloading);
  EXPECT_EQ(client.Playing(model), "Reload");
  EXPECT_EQ(client.SoundCount("Snd\\Clack.wav"), 1);
  EXPECT_EQ(weapon.GetClip(), 7) << "the clip fills when the animation ends";
  EXPECT_EQ(weapon.Reload(true, -1, false), 30);
  EXPECT_EQ(client.SoundCount("Snd\\Clack.wav"), 1) << "not again while reloading";
  Step(1.4f, true);
  EXPECT_EQ(Fired().size(), 1u) << "no shot while reloading";
  o.done = true;
  Step(1.5f, false);
  EXPECT_EQ(weapon.GetClip(), 8);

  ExpectShownHiddenThenRemoved(weapon, client, model);
  RB::GetWeaponGripInfo(&has, &grip, &gadget);
  EXPECT_TRUE(!has && grip == -1);
  EXPECT_EQ(weapon.GetWeaponId(), -1);
}

// The shell's own weapon dresses the view model's hands in the style the player's character
// effect was sent: the default hands before that effect exists, its style's hands once it
// comes (the weapon is rebuilt), the default again for style 0 and for an unset style.
TEST_F(WeaponModelTest, TheHandsWearThePlayersCharacterStyle) {
  Vr(true);
  client.clientObject = 900;
  WeaponModel& own = shell->GetWeaponModel();
  own.Create(&client, kSidearm, kRounds, 8);
  const auto handsSkin = [&] {
    TestObject* o = client.Find(own.GetModelObject());
    return std::string(o ? o->ocs.skinNames[1] : "(no view model)");
  };
  EXPECT_EQ(handsSkin(), "guns\\skins_pv\\DefaultHands_pv.dtx") << "no character effect yet";
  struct Case {
    uint8_t style;
    const char* hands;
  } cases[] = {{1, "guns\\skins_pv\\WinterHands_pv.dtx"},
               {0, "guns\\skins_pv\\DefaultHands_pv.dtx"},
               {255, "guns\\skins_pv\\DefaultHands_pv.dtx"}};  // unset: style 0
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.style));
    shell->SFXMgr().RemoveAll();
    CHARCREATESTRUCT_FX cs;
    cs.hServerObj = client.clientObject;
    cs.body.style = c.style;
    ASSERT_NE(shell->SFXMgr().CreateSFX(SFX_CHARACTER, &cs), nullptr);
    EXPECT_EQ(handsSkin(), c.hands);
  }
  own.Reset();
}

// Flat play shows the view model for display only: the same files as in VR, drawn and
// animated (select, fire, reload, then the idle loop), hidden and removed as in VR; but the
// rules keep their course without a view model: the shot leaves from the view, a reload fills
// the clip at once and a shot's state lasts one step. A weapon whose view model cannot be made
// works without it.
TEST_F(WeaponModelTest, FlatPlaysDisplayOnlyViewModel) {
  host.SetAmmo(kRounds, 30);
  weapon.Create(&client, kSidearm, kRounds);
  const ObjectHandle model = weapon.GetModelObject();
  ASSERT_NE(model, 0u);
  EXPECT_TRUE(weapon.IsDisplayOnlyModel());
  TestObject& o = *client.Find(model);
  EXPECT_STREQ(o.ocs.fileName, "Guns\\Sidearm_pv.abc");
  EXPECT_STREQ(o.ocs.skinNames[1], "guns\\skins_pv\\DefaultHands_pv.dtx");
  EXPECT_EQ(RB::GetWeaponModelObject(), model);
  EXPECT_TRUE(Logged("[weapon] flat view weapon 'Guns\\Sidearm_pv.abc' up"));
  EXPECT_FALSE(Logged("[F178] PV model 'Guns\\Sidearm_pv.abc' up")) << "the VR model's line is VR's";
  EXPECT_EQ(client.Playing(model), "Select");
  EXPECT_EQ(weapon.GetState(), WeaponModel::kIdle) << "the select does not hold the weapon";

  o.position = {100, 0, 0};
  EXPECT_EQ(Step(1, true), WeaponModel::kFiring);
  ASSERT_EQ(Fired().size(), 1u);
  EXPECT_EQ(Fired()[0].firePosition, position) << "from the view, not the drawn muzzle";
  EXPECT_EQ(client.Playing(model), "Fire");
  EXPECT_EQ(Step(1.1f, false), WeaponModel::kIdle) << "over in one step";
  EXPECT_EQ(client.Playing(model), "Fire") << "still showing";
  o.done = true;
  Step(1.2f, false);
  EXPECT_EQ(client.Playing(model), "Idle_0");
  EXPECT_TRUE(o.looping);
  EXPECT_EQ(weapon.GetClip(), 7);
  o.done = false;
  weapon.Reload(true, -1, false);
  EXPECT_EQ(client.Playing(model), "Reload");
  EXPECT_EQ(weapon.GetClip(), 8) << "at once";
  EXPECT_EQ(weapon.GetState(), WeaponModel::kIdle);

  ExpectShownHiddenThenRemoved(weapon, client, model);

  client.refuseObjects = true;
  weapon.Create(&client, kSidearm, kRounds);
  EXPECT_EQ(weapon.GetModelObject(), 0u);
  EXPECT_EQ(Step(2, true), WeaponModel::kFiring);
  EXPECT_EQ(Step(2.1f, false), WeaponModel::kIdle);
  Vr(true);
  weapon.Create(&client, kSidearm, kRounds);
  EXPECT_TRUE(Logged("[F178] PV model 'Guns\\Sidearm_pv.abc' failed to create"));
  EXPECT_EQ(Step(3, true), WeaponModel::kFiring);
}

// The effects find a point of the display-only model's frame (its muzzle, where the flash of
// the player's shot goes) where the drawn model has it, at the model's scale; the rules' fire
// position stays the view, and in VR and for other objects the point is not scaled.
TEST_F(WeaponModelTest, EffectsFindTheDrawnModelsMuzzleAtItsScale) {
  WeaponModel& own = shell->GetWeaponModel();
  ObjectCreateStruct ocs;
  ocs.objectType = OT_MODEL;
  ObjectHandle other = 0;
  client.CreateObject(&other, &ocs);
  const KRVector ten{10, 10, 10};
  client.SetObjectScale(other, &ten);
  struct Case {
    const char* name;
    bool vr;
    bool viewModel;
    KRVector point;
  } cases[] = {
      {"flat, the drawn model", false, true, {100, 0, 20}},
      {"in the headset, the tracked model", true, true, {100, 0, 2}},
      {"another object", false, false, {0, 0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vr(c.vr);
    own.Create(&client, kSidearm, kRounds, 8);
    const ObjectHandle model = own.GetModelObject();
    ASSERT_NE(model, 0u);
    client.Find(model)->position = {100, 0, 0};
    client.SetObjectScale(model, &ten);
    EXPECT_EQ(shell->SFXMgr().Host().ObjectLocalToWorld(c.viewModel ? model : other, KRVector{0, 0, 2}), c.point);
  }
  Vr(false);
  own.Reset();
}

// The sunglasses are held in the bare hands (the first weapon with melee ammunition and a
// view model), in the space mission the suit's; their camera sets the sunglass mode, and a
// picture taken neither animates nor leaves the idle state.
TEST_F(WeaponModelTest, SunglassesInTheBareHands) {
  Vr(true);
  weapon.Create(&client, kSunglasses, kFilm);
  EXPECT_TRUE(weapon.IsSunglasses());
  EXPECT_EQ(host.sunglassMode, 0);
  TestObject* o = client.Find(weapon.GetModelObject());
  ASSERT_NE(o, nullptr);
  EXPECT_STREQ(o->ocs.fileName, "Guns\\Dagger_pv.abc");
  EXPECT_STREQ(o->ocs.skinNames[0], "guns\\skins_pv\\DefaultHands_pv.dtx") << "PVSkin \"Hands\"";
  o->done = true;
  Step(1, false);
  EXPECT_EQ(Step(2, true), WeaponModel::kIdle);
  EXPECT_EQ(client.Playing(weapon.GetModelObject()), "Idle_0");
  EXPECT_EQ(Fired().size(), 1u);

  host.mission = 19;
  weapon.Create(&client, kSunglasses, kFilm);
  EXPECT_STREQ(client.Find(weapon.GetModelObject())->ocs.fileName, "guns\\models_pv\\SpaceChop_pv.abc");
  weapon.Create(&client, kSidearm, kRounds);
  EXPECT_EQ(host.sunglassMode, -1);
}

// The spread rises toward the movement or turning by its speeds, is published only for a
// dynamic crosshair, and a supporting second hand narrows it by "vr_gun_2h_support_accuracy".
TEST_F(WeaponModelTest, PerturbationFromMovementAndTurning) {
  client.vars = {{"FastTurnRate", 2.3f},
                 {"PerturbRotationEffect", 1.0f},
                 {"PerturbIncreaseSpeed", 3.0f},
                 {"PerturbDecreaseSpeed", 6.0f},
                 {"PerturbWalkPercent", 0.5f}};
  host.SetAmmo(kRounds, 30);
  weapon.Create(&client, kSidearm, kRounds);
  float t = 1;
  auto steps = [&](int n) {
    for (int i = 0; i < n; ++i) Step(t += 1.0f / 60, false);
  };
  host.speed = 2;  // held to 1
  host.running = true;
  steps(10);
  EXPECT_NEAR(weapon.GetRawPerturb(), 0.5f, 1e-4f) << "3 a second up";
  steps(30);
  EXPECT_NEAR(weapon.GetRawPerturb(), 1.0f, 1e-4f);
  EXPECT_NEAR(RB::GetWeaponPerturb(), 1.0f, 1e-4f);
  host.running = false;
  steps(30);
  EXPECT_NEAR(weapon.GetRawPerturb(), 0.5f, 1e-4f) << "walking: half the speed";
  host.speed = 0;
  host.yaw = 0;
  for (int i = 0; i < 30; ++i) {
    host.yaw += 0.6f;
    steps(1);
  }
  EXPECT_NEAR(weapon.GetRawPerturb(), 0.6f / (2.3f / 60 + 2), 1e-3f) << "turning";
  host.dynamic = false;
  steps(1);
  EXPECT_GT(weapon.GetRawPerturb(), 0.0f);
  EXPECT_EQ(RB::GetWeaponPerturb(), 0.0f) << "a crosshair that is not dynamic shows none";
  host.dynamic = true;

  RB::SetVrTwoHandGrip(1.0f, true);
  EXPECT_NEAR(weapon.GetPerturb(), weapon.GetRawPerturb() * 0.5f, 1e-5f);
  SetGameVarInt("vr_gun_2h_support_accuracy", 0);
  RB::SetVrTwoHandGrip(0.5f, true);
  EXPECT_NEAR(weapon.GetPerturb(), weapon.GetRawPerturb() * 0.5f, 1e-5f);
  RB::SetVrTwoHandGrip(1.0f, false);
  EXPECT_EQ(weapon.GetPerturb(), weapon.GetRawPerturb());
  ClearGameVars();

  host.SetAmmo(kBlade, 1);
  weapon.Create(&client, kDagger, kBlade);
  host.speed = 1;
  steps(5);
  EXPECT_EQ(weapon.GetRawPerturb(), 0.0f) << "MaxPerturb 0 never perturbs";
}

// Missing console variables are made from the layout's values (0 until the interface exists).
TEST_F(WeaponModelTest, PerturbationVariablesAreMadeWhenMissing) {
  client.vars = {{"FastTurnRate", 4.0f}};
  weapon.Create(&client, kSidearm, kRounds);
  Step(1, false);
  const std::vector<std::string> expected = {"+PerturbRotationEffect 0.000000", "+PerturbIncreaseSpeed 0.000000",
                                             "+PerturbDecreaseSpeed 0.000000", "+PerturbWalkPercent 0.000000"};
  EXPECT_EQ(client.commands, expected);
  Step(2, false);
  EXPECT_EQ(client.commands.size(), expected.size()) << "once";
}

// Gadget targets: the flag each gadget needs, the camera's reach by the sunglasses zoom, the
// lighter only on a character that faces the player; the zip-cord starts its pull.
TEST_F(WeaponModelTest, GadgetTargetsByRangeAndZoom) {
  Vr(true);
  drev::engine::RenderBridge::SetVrGunNearEye(true);
  client.hit = true;
  client.hitObject = 900;
  TestObject& target = client.objects[900];
  target.userFlags = 0x20000;
  target.position = {10, 20, 530};  // 500 ahead
  weapon.Create(&client, kSunglasses, kFilm);
  const KRVector ahead{0, 0, 1};
  EXPECT_EQ(weapon.FindGadgetTarget(position, ahead, true), 0u) << "zoom off reaches 100";
  EXPECT_TRUE(Logged("[F490] gadget fire dt=27 needFlag=0x20000 range=100000 hit=1 flags=0x20000 match=0"));
  const IntersectQuery& q = client.queries.back();
  EXPECT_EQ(q.flags, 7u);
  EXPECT_EQ(q.to, (KRVector{10, 20, 30 + 100000.0f}));
  auto press = [&](float t) {
    drev::compat::InputBindings::Instance().SetCommandState(2, true);
    client.time = t;
    weapon.UpdateExtras();
    drev::compat::InputBindings::Instance().SetCommandState(2, false);
    weapon.UpdateExtras();
  };
  press(1);
  ASSERT_EQ(weapon.GetSunglassesZoomLevel(), 1);
  EXPECT_EQ(weapon.FindGadgetTarget(position, ahead, false), 900u);
  press(2);
  EXPECT_EQ(weapon.FindGadgetTarget(position, ahead, false), 900u);

  struct Case {
    const char* name;
    int32_t weapon, ammo;
    uint32_t flags;
    KRRotation facing;
    ObjectHandle found;
  } cases[] = {
      {"lighter on a lighter target", kZippo, kFlame, 0x80000, {}, 900},
      {"lighter on the wrong flag", kZippo, kFlame, 0x8000, {}, 0},
      {"lighter at a character facing the player", kZippo, kFlame, 0x1000, {0, 1, 0, 0}, 900},
      {"lighter at a character's back", kZippo, kFlame, 0x1000, {}, 0},
      {"zip-cord hook", kWinch, kHook, 0x40000, {}, 900},
      {"bullets look for nothing", kSidearm, kRounds, 0x40000, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    weapon.Create(&client, c.weapon, c.ammo);
    target.userFlags = c.flags;
    target.rotation = c.facing;  // identity faces +z, away from the player behind it
    client.hitPoint = {10, 20, 60};
    EXPECT_EQ(weapon.FindGadgetTarget(position, ahead, true), c.found);
  }
  EXPECT_TRUE(Logged("[F490] lighter-on-character front-facing=1 dot=1.00"));
  EXPECT_TRUE(Logged("[F490] lighter-on-character front-facing=0 dot=-1.00"));

  // The hook fired at a target: the target in 132 and the pull started, unless one runs.
  weapon.Create(&client, kWinch, kHook);
  target.userFlags = 0x40000;
  client.sent.clear();
  Step(5, true);
  Step(5.1f, false);
  host.onZip = true;
  Step(6, true);
  ASSERT_EQ(Fired().size(), 2u);
  EXPECT_EQ(Fired()[0].gadgetTarget, 900u);
  EXPECT_EQ(client.Sent(MID_WEAPON_FIRE)[0].bytes.size(), 53u) << "the gadget target follows the time";
  EXPECT_EQ(host.zipTargets, std::vector<ObjectHandle>{900});
}

// The test client's surfaces as the bridge copies them (white pixels of their size).
WeaponTestClient* g_surfaces = nullptr;
bool TestSurface(uintptr_t surface, drev::engine::BridgeSurfacePixels* out) {
  static std::vector<uint32_t> pixels;
  if (!g_surfaces) return false;
  auto it = g_surfaces->surfaces.find(static_cast<SurfaceHandle>(surface));
  if (it == g_surfaces->surfaces.end()) return false;
  pixels.assign(static_cast<size_t>(it->second.first) * it->second.second, 0xffffffffu);
  *out = {pixels.data(), static_cast<int32_t>(it->second.first), static_cast<int32_t>(it->second.second)};
  return true;
}

// The counter image: clip and reserve drawn in the HUD font with a shadow, redrawn only when
// its text changes, a ring while the reload hold can switch ammunition; hidden for melee and
// without a font or a surface.
TEST_F(WeaponModelTest, AmmoCounterImage) {
  g_surfaces = &client;
  RB::SetSurfaceLookup(&TestSurface);
  host.SetAmmo(kRounds, 20);
  weapon.Create(&client, kSidearm, kRounds);
  Step(1, false);
  EXPECT_FALSE(RB::GetAmmoCounterInfo(nullptr, nullptr, nullptr, nullptr, 0)) << "no font";

  FakeHudFont font;
  host.font = &font;
  Step(2, false);
  int32_t width = 0, height = 0, version = 0;
  char label[64] = {};
  ASSERT_TRUE(RB::GetAmmoCounterInfo(&width, &height, &version, label, sizeof label));
  EXPECT_EQ(width, 6 * 4 + 3);
  EXPECT_EQ(height, 11);
  EXPECT_EQ(version, 1);
  EXPECT_STREQ(label, "Icons\\Rounds.pcx");
  EXPECT_STREQ(weapon.GetAmmoCounterKey(), "8/12|-1|");
  ASSERT_EQ(font.draws.size(), 2u);
  EXPECT_EQ(font.draws[0].x + font.draws[0].y, 2);
  EXPECT_EQ(font.draws[0].colour, 0u);
  EXPECT_EQ(font.draws[1].colour, 0xFFC020u);
  EXPECT_EQ(font.draws[1].text, "8/12");
  Step(3, false);
  EXPECT_EQ(font.draws.size(), 2u) << "the same text is not drawn again";
  EXPECT_EQ(client.surfaces.size(), 1u);

  host.hold = true;
  host.holdProgress = 0.5f;
  Step(4, false);
  EXPECT_STREQ(weapon.GetAmmoCounterKey(), "8/12|8|A");
  RB::GetAmmoCounterInfo(&width, nullptr, &version, nullptr, 0);
  EXPECT_EQ(width, 24 + 9 + 6);
  EXPECT_EQ(version, 2);
  EXPECT_EQ(client.surfaces.size(), 1u) << "the old surface is deleted";
  host.hold = false;

  host.SetAmmo(kFlame, -1);
  weapon.Create(&client, kZippo, kFlame);
  Step(5, false);
  EXPECT_STREQ(weapon.GetAmmoCounterKey(), "0|-1|");
  EXPECT_EQ(font.draws.back().colour, 0x35D9FFu);

  weapon.Create(&client, kDagger, kBlade);
  Step(6, false);
  EXPECT_FALSE(RB::GetAmmoCounterInfo(nullptr, nullptr, nullptr, nullptr, 0)) << "melee shows no counter";

  // Without a view model (one that cannot be made), leaving the world takes the counter away
  // with its surface: the flat HUD would show it otherwise.
  client.refuseObjects = true;
  weapon.Create(&client, kSidearm, kRounds);
  client.refuseObjects = false;
  Step(7, false);
  ASSERT_EQ(weapon.GetModelObject(), 0u);
  ASSERT_TRUE(RB::GetAmmoCounterInfo(nullptr, nullptr, nullptr, nullptr, 0));
  weapon.Reset();
  EXPECT_FALSE(RB::GetAmmoCounterInfo(nullptr, nullptr, nullptr, nullptr, 0)) << "reset without a view model";

  weapon.Create(&client, kSidearm, kRounds);
  client.refuseSurfaces = true;
  Step(8, false);
  EXPECT_FALSE(RB::GetAmmoCounterInfo(nullptr, nullptr, nullptr, nullptr, 0));
  g_surfaces = nullptr;
}

}  // namespace
}  // namespace drev::test
