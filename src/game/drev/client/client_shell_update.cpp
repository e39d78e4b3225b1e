// CGameClientShell's per-step pair: the reload hold and the VR weapon wheel before the step;
// the deferred level actions, the death timer, the automation switches, the screen flash, the
// effects, the interface, the world's environment, the entered-world notice and the view.
// Also activation and weapon changes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "drev/client/sfx/character_fx.h"
#include "client_services.h"
#include "engine_services.h"
#include "drev/client/game_client_shell.h"
#include "drev/shared/game_messages.h"
#include "drev/client/weapon_choice.h"
#include "drev/shared/weapon_mgr.h"

using drev::compat::InputBindings;

// True only while the player is in a world, neither dead nor dying, with the game state at playing
// and no cinematic. The reload key is ignored unless this holds.
bool CGameClientShell::InPlay() const {
  return inWorld_ && playerState_ != PS_DEAD && playerState_ != PS_DYING &&
         interface_.GetGameState() == GS_PLAYING && !cinematic_;
}

// ---- PreUpdate ----

void CGameClientShell::PreUpdate() {
  if (client_) {
    // Read once here; the death timer, the sky and the effects' physics all use this value for the
    // whole step.
    frameTime_ = client_->GetFrameTime();
    // The two physics sets get their constants on the first step that has a client. Set 1 falls at
    // half the gravity of set 0 and has half its damping; the frame time, by contrast, is
    // refreshed each step.
    if (!physicsConstantsSet_) {
      physicsConstantsSet_ = true;
      sfx_.Physics(0).gravity = {0, -1000, 0};
      sfx_.Physics(0).damping = 0.5f;
      sfx_.Physics(1).gravity = {0, -500, 0};
      sfx_.Physics(1).damping = 0.25f;
    }
    sfx_.Physics(0).SetFrameTime(frameTime_);
    sfx_.Physics(1).SetFrameTime(frameTime_);
  }
  UpdateAmmoSwitch();
  UpdateWeaponWheel();
}

// Lets one key do two jobs. With no alternative ammo a press reloads at once. With an alternative,
// a short press reloads on release, and a press held for kAmmoSwitchHold changes the ammo type
// instead.
void CGameClientShell::UpdateAmmoSwitch() {
  if (!InPlay()) {
    // Leaving play forgets a press in progress, so letting go of the key in a menu or after death
    // does not reload.
    ammoHold_ = AmmoHold{};
    return;
  }
  const int32_t weapon = weapon_.GetWeaponId();
  const int32_t ammo = weapon_.GetAmmoId();
  const bool alternative = weapon >= 0 && drev::game::HasAlternativeAmmo(inventory_, weapon, ammo);
  ammoHold_.alternative = alternative ? 1 : 0;
  if (client_) ammoHold_.now = client_->GetTime();
  const bool down = InputBindings::Instance().IsCommandOn(kCommandReload);
  if (down && !ammoHold_.held) {
    ammoHold_.held = 1;
    ammoHold_.pressTime = ammoHold_.now;
    ammoHold_.switched = 0;
    // Fixed at the moment of the press: what the key does is not changed by ammo found or used up
    // while it is held. The live value stays in alternative.
    ammoHold_.hasAlternative = ammoHold_.alternative;
    if (!ammoHold_.hasAlternative) {
      // Marks the press as used, so neither holding nor releasing the key does anything more.
      ammoHold_.switched = 1;
      weapon_.Reload(true, -1, false);
    }
  } else if (down) {
    if (ammoHold_.hasAlternative && !ammoHold_.switched && ammoHold_.now - ammoHold_.pressTime >= kAmmoSwitchHold) {
      // Set even if the next type turns out to be the current one, so the hold acts once and its
      // release does not reload.
      ammoHold_.switched = 1;
      const int32_t next = drev::game::GetNextAmmo(inventory_, weapon, ammo);
      if (next != ammo) weapon_.ChangeAmmo(next, 1);
    }
  } else if (ammoHold_.held) {
    ammoHold_.held = 0;
    // The key came up before the hold time passed: this was the short press, and the reload that
    // waited for it happens now.
    if (ammoHold_.hasAlternative && !ammoHold_.switched) weapon_.Reload(true, -1, false);
    ammoHold_.hasAlternative = 0;
    ammoHold_.switched = 0;
  }
}

// Progress describes the current press, while the return value tells whether the weapon has
// alternative ammo at all. A null pointer asks for the latter only.
bool CGameClientShell::GetAmmoSwitchHold(float* progress) {
  if (progress) {
    float p = 0;
    if (ammoHold_.switched) p = 1;
    else if (ammoHold_.hasAlternative) p = std::clamp((ammoHold_.now - ammoHold_.pressTime) * 2.0f, 0.0f, 1.0f);
    *progress = p;
  }
  return ammoHold_.alternative != 0;
}

// Fills the caller's array, which must have room for kWeaponWheelCapacity entries, and returns the
// number written. It is 0 without a weapon manager or an array.
int CGameClientShell::BuildWeaponWheelItems(drev::compat::WeaponWheelEntry* items) {
  const CWeaponMgr* weapons = CWeaponMgr::Instance();
  if (!weapons || !items) return 0;
  drev::game::ClientWeaponInventory& inventory = inventory_;
  const CPlayerStats& stats = interface_.PlayerStats();
  const int32_t first = inventory.GetFirstWeaponCommand();
  const int32_t last = inventory.GetLastWeaponCommand();
  // The listed weapons in weapon-command order, walked once; the wheel takes the weapons
  // first and then the gadgets.
  const WeaponRecord* listed[CPlayerStats::kMaxItems];
  int listedCount = 0;
  for (int32_t command = first; command <= last && listedCount < CPlayerStats::kMaxItems; ++command) {
    const int32_t id = inventory.CommandToWeapon(command);
    // Skips commands without a weapon, ids outside 0 to 63 and weapons the player does not own.
    if (id < 0 || id > 63 || !stats.OwnsWeapon(id)) continue;
    if (const WeaponRecord* record = weapons->GetWeapon(id)) listed[listedCount++] = record;
  }
  int count = 0;
  // Pass 0 takes the weapons and pass 1 the gadgets, each in command order. If the wheel fills up,
  // it is therefore the gadgets that are left out first.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < listedCount && count < drev::compat::kWeaponWheelCapacity; ++i) {
      const WeaponRecord* record = listed[i];
      if ((record->bGadget != 0) != (pass == 1)) continue;
      // Out of ammunition as the inventory's counts tell, from the record's list (the
      // inventory's weapon entry would be filled from the same record).
      bool empty = !record->bInfiniteAmmo;
      // Capped to kMaxAmmo, the number of ammo types an inventory entry holds.
      const int32_t ammoTypes = std::min(record->nNumAmmoTypes, drev::game::WeaponEntry::kMaxAmmo);
      // Stops at the first type with a round left: counts of 0 and 12 leave empty at true after
      // the first and make it false at the second. Infinite ammo skips the loop, and a finite
      // weapon without ammo types stays empty.
      for (int32_t a = 0; empty && a < ammoTypes; ++a) empty = inventory.GetAmmoCount(record->aAmmoTypes[a]) < 1;
      drev::compat::WeaponWheelEntry& item = items[count++];
      item.weaponId = record->nId;
      item.gadget = record->bGadget ? 1 : 0;
      item.empty = empty ? 1 : 0;
      // Reads at most one byte less than the icon field holds, which leaves room for the
      // terminator; a longer name is cut.
      const size_t n = strnlen(record->szSmallIcon, sizeof item.icon - 1);
      std::memcpy(item.icon, record->szSmallIcon, n);
      item.icon[n] = 0;
    }
  }
  return count;
}

void CGameClientShell::UpdateWeaponWheel() {
  int32_t selection = -1;
  // Handled before the VR test below, so a choice already made is still acted on when VR mode has
  // just ended. SelectWeapon checks that the weapon is owned.
  if (drev::compat::TakeWeaponWheelSelection(&selection) && selection >= 0) SelectWeapon(selection);
  if (!drev::compat::IsVrModeActive() || !CWeaponMgr::Instance() || !inWorld_) return;
  drev::compat::WeaponWheelEntry items[drev::compat::kWeaponWheelCapacity];
  const int count = BuildWeaponWheelItems(items);
  drev::compat::PublishWeaponWheelItems(items, count);
}

// ---- Update ----

void CGameClientShell::Update() {
  // Level changes run first, so the rest of the step works with the world and game state they
  // leave behind.
  RunDeferredAction();
  UpdateDeathTimer();
  if (inWorld_) beenInWorld_ = true;
  RunAutomation();
  UpdateScreenFlash();
  // Comes after UpdateScreenFlash, which has just put this step's colour into its layer.
  damageFX_.Combine();
  sfx_.UpdateSpecialFX();
  interface_.Update();
  // What stands above also runs in the menus and while loading; the rest needs a world.
  if (!inWorld_) return;
  if (environmentRefresh_) {
    // Cleared before the call, so a refresh requested during the update is kept for the next step.
    environmentRefresh_ = 0;
    UpdateWorldEnvironment();
  }
  if (!enteredNoticeSent_) {
    // Keeps the notice to one per entry: it is sent again only after the flag has been reset.
    enteredNoticeSent_ = 1;
    SendEmptyMessage(MID_CLIENT_IN_WORLD);
  }
  UpdateView();
}

void CGameClientShell::RunDeferredAction() {
  if (deferredAction_ == DA_NONE) return;
  const uint8_t action = deferredAction_;
  // Cleared before the action runs, so an action that asks for another one has it carried out in
  // the next step instead of losing it.
  deferredAction_ = DA_NONE;
  drev::compat::GameLog(0, "[f449-deferred] executing action=%d (mission=%d level=%d)", action, mission_, level_);
  if (action == DA_LOAD_LEVEL) {
    const int result = LoadCurrentLevel();
    drev::compat::GameLog(0, "[f449-deferred] LoadCurrentLevel -> %d", result);
  } else if (action == DA_NEXT_MISSION) {
    char command[64];
    std::snprintf(command, sizeof command, "+SelectedMission %d", mission_);
    if (client_) client_->RunConsoleString(command);
    // The world counts as left from here on, so the remainder of this Update stops after the
    // interface.
    inWorld_ = false;
    interface_.SwitchToFolder(FOLDER_BRIEFING);
  } else {
    // Any action other than the two above ends in the folder state.
    interface_.ChangeState(GS_FOLDER);
  }
}

void CGameClientShell::UpdateDeathTimer() {
  // The delay has to pass in one stretch: a change of player state, leaving the world or opening a
  // menu sets the timer back to 0.
  const bool dying = playerState_ == PS_DEAD || playerState_ == PS_DYING;
  if (!inWorld_ || !dying || interface_.GetGameState() != GS_PLAYING) {
    deathTimer_ = 0;
    return;
  }
  deathTimer_ += frameTime_;
  if (deathTimer_ < kDeathDelay) return;
  // Restarted so that the failure screen is not asked for again in the next step.
  deathTimer_ = 0;
  // Damage colours and a running flash are dropped before the failure screen comes up.
  damageFX_.Clear();
  screenFlash_.active = false;
  interface_.ShowFailureScreen(kFailureMessageId);
}

// Starts a flash only if the camera is within range, faces it and has a clear line to it. The
// colour is weakened by distance and by the angle to the view; UpdateScreenFlash then plays it
// over time.
void CGameClientShell::StartScreenFlash(const KRVector& colour, const KRVector& position, float range, float hold,
                                        float rise, float fall) {
  static const bool trace = drev::compat::GameTunable("VORLEN_CINE_TRACE") != nullptr;
  if (!client_) return;
  KRVector camera;
  KRRotation cameraRotation;
  uint32_t inside = 0;
  client_->GetListener(&inside, &camera, &cameraRotation);
  const KRVector toFlash = position - camera;
  const float dist = VectorMagnitude(toFlash);
  if (dist > range) {
    if (trace)
      std::fprintf(stderr, "[flash] bail: dist=%.0f > range=%.0f cam=(%.0f,%.0f,%.0f)\n", dist, range, camera.x,
                   camera.y, camera.z);
    return;
  }
  KRVector right, up, forward;
  client_->GetRotationAxes(cameraRotation, right, up, forward);
  if (VectorMagnitude(forward) > 0.00001f) forward = forward * (1.0f / VectorMagnitude(forward));
  // A flash right at the camera has no direction to normalise. Its zero vector gives a dot of 0,
  // which the next test turns away.
  const KRVector direction = dist > 0.00001f ? toFlash * (1.0f / dist) : toFlash;
  const float dot = VectorDot(forward, direction);
  // Both vectors have length 1, so dot is the cosine of the angle between them: 0 or less means 90
  // degrees or more off the view.
  if (dot <= 0) {
    if (trace) std::fprintf(stderr, "[flash] bail: facing away (dot=%.2f)\n", dot);
    return;
  }
  IntersectQuery query;
  // The segment runs from the flash to the camera, and any hit on the way cancels the flash.
  query.from = position;
  query.to = camera;
  IntersectInfo hit;
  if (client_->IntersectSegment(&query, &hit)) {
    if (trace)
      std::fprintf(stderr,
                   "[flash] bail: occluded at (%.0f,%.0f,%.0f) cam=(%.0f,%.0f,%.0f) from=(%.0f,%.0f,%.0f) sf=0x%x\n",
                   hit.point.x, hit.point.y, hit.point.z, camera.x, camera.y, camera.z, position.x, position.y,
                   position.z, 0u);
    return;
  }
  // Example: range 1000, distance 250 and dot 0.8 give (1 - 0.25) * 0.8 = 0.6 of the colour. At
  // the edge of the range nothing is left.
  const float factor = std::min(range > 0 ? 1.0f - dist / range : 1.0f, 1.0f) * dot;
  // There is one flash at a time: a new one replaces a flash still running, even a stronger one.
  ScreenFlash& f = screenFlash_;
  f.active = true;
  f.start = client_->GetTime();
  f.hold = hold;
  f.fadeIn = rise;
  f.fadeOut = fall;
  f.colour = colour * factor;
  if (trace)
    std::fprintf(stderr, "[flash] color=(%.2f,%.2f,%.2f) up=%.2f hold=%.2f down=%.2f mul=%.2f\n", f.colour.x,
                 f.colour.y, f.colour.z, rise, hold, fall, factor);
}

void CGameClientShell::UpdateScreenFlash() {
  ScreenFlash& f = screenFlash_;
  if (!f.active) return;
  const float now = client_ ? client_->GetTime() : 0.0f;
  float scale = 0;
  // Example with start 10, rise 0.5, hold 1 and fall 2: holdEnd is 11.5. At 10.25 the scale is
  // 0.5, at 11 it is 1, at 12.5 it is 0.5, and from 13.5 the flash is over.
  const float holdEnd = f.start + f.fadeIn + f.hold;
  // The tests for more than 0 also keep the divisions from a zero rise or fall; such a phase is
  // skipped.
  if (f.fadeIn > 0 && now < f.start + f.fadeIn) {
    scale = (now - f.start) / f.fadeIn;
  } else if (now < holdEnd) {
    scale = 1;
  } else if (f.fadeOut > 0 && now < holdEnd + f.fadeOut) {
    scale = 1 - (now - holdEnd) / f.fadeOut;
  } else {
    // The scale is still 0 here, so the layer is set to black once more before later steps return
    // early. Without that, the last colour would stay on the screen.
    f.active = false;
  }
  const KRVector colour{std::clamp(f.colour.x * scale, 0.0f, 1.0f), std::clamp(f.colour.y * scale, 0.0f, 1.0f),
                        std::clamp(f.colour.z * scale, 0.0f, 1.0f)};
  damageFX_.SetLayer(CDamageFXMgr::kScreenFlashLayer, colour);
}

// ---- The view ----

void CGameClientShell::UpdateView() {
  flashlight_.Update();
  if (panSky_.on && client_) {
    // The remainder keeps the offset within one repeat: 0.95 plus a movement of 0.1 becomes 0.05.
    // A negative speed runs towards -1 in the same way.
    panSky_.xOffset = std::fmod(frameTime_ * panSky_.xSpeed + panSky_.xOffset, 1.0f);
    panSky_.zOffset = std::fmod(frameTime_ * panSky_.zSpeed + panSky_.zOffset, 1.0f);
    client_->SetGlobalPanInfo(0, panSky_.xOffset, panSky_.zOffset, panSky_.xScale, panSky_.zScale);
  }
  ObjectHandle player = 0;
  if (client_) client_->GetClientObject(&player);
  // Play begins only when the loading screen is gone and no cinematic runs.
  if (interface_.GetGameState() == GS_LOADING && !cinematic_ && !interface_.IsLoadingScreenVisible()) {
    interface_.ChangeState(GS_PLAYING);
    if (player) {
      KRRotation rotation;
      KRVector right, up, forward;
      client_->GetObjectRotation(player, &rotation);
      client_->GetRotationAxes(rotation, right, up, forward);
      // Takes the view from the way the player object faces, so play starts in the level's
      // direction. Yaw 0 looks along +z, and a forward of (1, 0, 0) gives a quarter turn. Pitch
      // starts level.
      yaw_ = secondYaw_ = std::atan2(forward.x, forward.z);
      pitch_ = secondPitch_ = 0;
    }
  }
  float dx = 0, dy = 0;
  // Taken before the state test below, so steps in a menu or cinematic take the mouse movement too
  // and discard it.
  InputBindings::Instance().TakeMouseDelta(&dx, &dy);
  if (player) {
    const uint32_t flags = client_->GetObjectFlags(player);
    const bool visible = cinematic_ || drev::compat::IsVrModeActive();
    // Bit 0x1 follows visible: the player's own body is shown in cinematics and in VR, and hidden
    // in flat first-person play.
    const uint32_t wanted = visible ? flags | 0x1u : flags & ~0x1u;
    // Written only when the bit really changes.
    if (wanted != flags) client_->SetObjectFlags(player, wanted);
  }
  if (interface_.GetGameState() != GS_PLAYING || cinematic_) return;
  if (player) {
    yaw_ += dx * kMouseLookScale;
    // Limited so the view cannot tip over backwards; yaw may run on freely.
    pitch_ = std::clamp(pitch_ + dy * kMouseLookScale, -kMaxPitch, kMaxPitch);
    KRRotation body;
    // The body gets the yaw alone, so looking up or down does not tilt the player object. The view
    // rotation below gets both angles.
    client_->RotationFromEuler(body, 0, yaw_, 0);
    client_->SetObjectRotation(player, &body);
    secondYaw_ = yaw_;
    client_->RotationFromEuler(viewRotation_, pitch_, yaw_, 0);
  }
  // Runs after the turn above, so this step's movement finds the player already facing the new
  // way.
  move_.Update();
  weapon_.UpdateExtras();
  KRVector position;
  KRRotation rotation;
  KRVector muzzle, aim;
  // In VR the weapon aims along the tracked gun. The sunglasses, and play without a gun pose, use
  // the listener's position and rotation instead.
  if (weapon_.IsSunglasses() || !drev::compat::GetVrGunAim(&muzzle, &aim)) {
    if (client_) client_->GetListener(nullptr, &position, &rotation);
  } else {
    position = muzzle;
    if (client_) client_->RotationFromForwardUp(rotation, aim, KRVector{0, 1, 0});
  }
  // The fire command is held back from the weapon while a throw is held.
  const bool fire = InputBindings::Instance().IsCommandOn(kCommandFire) && !weapon_.IsThrowHeld();
  weapon_.Update(position, rotation, fire, 0);
}

// ---- Activation and weapons ----

void CGameClientShell::Activate(uint8_t argument) {
  // Activation does nothing while the player hangs on a zip cord.
  if (!client_ || move_.IsOnZipCord()) return;
  ActivateBody body;
  KRVector muzzle, aim;
  // Same choice as for the weapon: the gun's aim if there is one, else straight ahead from the
  // listener.
  if (drev::compat::GetVrGunAim(&muzzle, &aim)) {
    body.position = muzzle;
    body.direction = aim;
  } else {
    KRRotation rotation;
    KRVector right, up;
    client_->GetListener(nullptr, &body.position, &rotation);
    client_->GetRotationAxes(rotation, right, up, body.direction);
  }
  body.argument = argument;
  IKRMessage* msg = client_->StartMessage(MID_PLAYER_ACTIVATE);
  WriteActivate(msg, body);
  EndMessage(msg, MID_PLAYER_ACTIVATE);
}

void CGameClientShell::ChangeWeapon(int32_t weapon, int32_t ammo, int32_t) {
  // The view model changes at once, without waiting for the server; the message then tells the
  // server which weapon is in use.
  weapon_.Create(client_, weapon, ammo);
  if (!client_) return;
  IKRMessage* msg = client_->StartMessage(MID_WEAPON_CHANGE);
  WriteByteBody(msg, static_cast<uint8_t>(weapon));
  EndMessage(msg, MID_WEAPON_CHANGE);
}

bool CGameClientShell::SelectWeapon(int32_t weapon) {
  const CWeaponMgr* weapons = CWeaponMgr::Instance();
  // Refuses the weapon already in hand, ids outside 0 to 63 and weapons not owned, and returns
  // false without sending anything.
  if (!weapons || weapon == weapon_.GetWeaponId() || weapon < 0 || weapon > 63 ||
      !interface_.PlayerStats().OwnsWeapon(weapon))
    return false;
  int32_t ammo = drev::game::GetBestAmmo(inventory_, weapon);
  if (ammo == -1) {
    const WeaponRecord* record = weapons->GetWeapon(weapon);
    // No best ammo was found, so the weapon comes up with its default type; without a record -1 is
    // passed on.
    ammo = record ? record->nDefaultAmmoType : -1;
  }
  ChangeWeapon(weapon, ammo, 0);
  return true;
}

void CGameClientShell::OnWeaponEmpty() {
  const int32_t weapon = weapon_.GetWeaponId();
  if (weapon < 0) return;
  // The inventory decides between other ammo for the same weapon and another weapon. With neither,
  // the empty weapon stays in hand.
  const drev::game::WeaponReplacement r = drev::game::GetReplacement(inventory_, weapon);
  if (r.kind == drev::game::WeaponReplacement::kAmmo) {
    if (r.id != weapon_.GetAmmoId()) weapon_.ChangeAmmo(r.id, 1);
  } else if (r.kind == drev::game::WeaponReplacement::kWeapon) {
    SelectWeapon(r.id);
  }
}

// ---- The shell as the weapon model's host ----

int32_t ShellWeaponHost::GetOwnedAmmoCount(int32_t ammo) { return shell_->Interface().PlayerStats().GetAmmoCount(ammo); }
bool ShellWeaponHost::IsModOwned(int32_t mod) { return shell_->Interface().PlayerStats().OwnsMod(mod); }
void ShellWeaponHost::OnWeaponEmpty() { shell_->OnWeaponEmpty(); }
void ShellWeaponHost::SetSunglassMode(int32_t mode) { shell_->Interface().SetSunglassMode(mode); }
bool ShellWeaponHost::IsCrosshairDynamic() { return shell_->Interface().IsCrosshairDynamic(); }
// The hold was updated in PreUpdate, so the weapon's work in Update sees this step's progress.
bool ShellWeaponHost::GetAmmoSwitchHold(float* progress) { return shell_->GetAmmoSwitchHold(progress); }
IHudFont* ShellWeaponHost::GetHudFont() { return shell_->Interface().GetHudFont(); }
// Hands out the second pair of angles, not the mouse-look pair. Both pointers must be valid, as
// they are written without a test.
void ShellWeaponHost::GetViewAngles(float* pitch, float* yaw) {
  *pitch = shell_->GetSecondPitch();
  *yaw = shell_->GetSecondYaw();
}
float ShellWeaponHost::GetSpeedFraction() { return shell_->MoveMgr().GetSpeedFraction(); }
// Bit 0x200 of the movement's control flags is the run command.
bool ShellWeaponHost::IsRunning() { return (shell_->MoveMgr().GetControlFlags() & 0x200u) != 0; }
bool ShellWeaponHost::IsOnZipCord() { return shell_->MoveMgr().IsOnZipCord(); }
void ShellWeaponHost::StartZipCord(ObjectHandle target) { shell_->MoveMgr().StartZipCord(target); }
// The style the player's character effect was sent; 0 while the player has none, or its
// style is unset (255, as a start point without a player model leaves it).
int32_t ShellWeaponHost::GetPlayerModelStyle() {
  IKRClient* client = shell_->Client();
  ObjectHandle player = 0;
  if (client) client->GetClientObject(&player);
  // The cast gives null if the effect found is of another type, which then counts as no style.
  const auto* fx = player ? dynamic_cast<const CCharacterFX*>(shell_->SFXMgr().FindCharacterFX(player)) : nullptr;
  const uint8_t style = fx ? fx->CreateStruct().body.style : 0;
  return style == 255 ? 0 : style;
}
int32_t ShellWeaponHost::GetMissionIndex() { return shell_->GetMission(); }
bool ShellWeaponHost::IsInWorld() { return shell_->IsInWorld() != 0; }
int32_t ShellWeaponHost::GetPlayerState() { return shell_->GetPlayerState(); }
bool ShellWeaponHost::IsCinematicLive() { return shell_->IsCinematicLive(); }
