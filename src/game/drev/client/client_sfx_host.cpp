/*
 * Answers the effects' questions by passing each one on to the client shell, to the client's free
 * functions or to the render bridge in drev::compat. It keeps no state of its own, so an answer is
 * as current as the object it was asked of. The sound calls first check the global sound manager
 * and give a neutral result without one. The one real calculation is the scaling of points on the
 * player-view weapon.
 */
#include "drev/client/client_sfx_host.h"

#include <cmath>

#include "drev/client/client_interface.h"
#include "client_services.h"
#include "drev/client/client_utilities.h"
#include "drev/client/game_client_shell.h"

float ShellSFXHost::GetFrameTime() { return shell_->GetFrameTime(); }

float ShellSFXHost::GetGameVarFloat(const char* name, float defaultValue) {
  // The leading :: picks the free function; without it the method would call itself.
  return ::GetGameVarFloat(name, defaultValue);
}

int32_t ShellSFXHost::GetGameVarInt(const char* name, int32_t defaultValue) {
  return ::GetGameVarInt(name, defaultValue);
}

void ShellSFXHost::StartScreenFlash(const KRVector& colour, const KRVector& position, float range, float hold,
                                    float rise, float fall) {
  shell_->StartScreenFlash(colour, position, range, hold, rise, fall);
}

// The camera is taken to be where the listener is, and a false result from the listener lookup is
// passed on to the effect.
bool ShellSFXHost::GetCameraPosition(KRVector* position) { return GetListenerPosition(position); }

void ShellSFXHost::GetPlayerViewRotation(KRRotation* rotation) {
  if (rotation) shell_->GetPlayerViewRotation(rotation);
}

int32_t ShellSFXHost::GetSunglassMode() { return shell_->Interface().GetSunglassMode(); }

ObjectHandle ShellSFXHost::GetMovementObject() { return shell_->MoveMgr().GetObject(); }

std::string ShellSFXHost::GetWeatherString(const char* key) {
  return shell_->Globals().ClientButeMgr().GetString("Weather", key);
}

float ShellSFXHost::GetWeatherFloat(const char* key) {
  return shell_->Globals().ClientButeMgr().GetFloat("Weather", key, 0);
}

// May be null, which is why the sound methods below test the same global before they use the
// manager.
CGameSoundMgr* ShellSFXHost::GetSoundMgr() { return g_pClientSoundMgr; }

std::string ShellSFXHost::GetSpecialFXString(const char* key) {
  return shell_->Globals().ClientButeMgr().GetString("SpecialFX", key);
}

void ShellSFXHost::KillSound(HSOUNDDE sound) {
  if (g_pClientSoundMgr) shell_->Globals().ClientSoundMgr().KillSound(sound);
}

void ShellSFXHost::SetSoundPosition(HSOUNDDE sound, const KRVector& position) {
  if (g_pClientSoundMgr) shell_->Globals().ClientSoundMgr().SetSoundPosition(sound, position);
}

uintptr_t ShellSFXHost::PlayWeaponSound(const WeaponRecord* weapon, const KRVector& position, int32_t kind) {
  return ::PlayWeaponSound(weapon, position, kind, false);
}

ObjectHandle ShellSFXHost::GetPlayerViewWeaponObject() { return shell_->GetWeaponModel().GetModelObject(); }

bool ShellSFXHost::IsPlayerViewWeaponUp() { return shell_->GetWeaponModel().IsUp(); }

void ShellSFXHost::RebuildPlayerViewWeapon() {
  // The old model goes before the new one is created, so two view models are not held at once.
  shell_->GetWeaponModel().RemovePVModel();
  shell_->GetWeaponModel().CreatePVModel();
}

void ShellSFXHost::SetParticleSystemRate(ObjectHandle system, float particlesPerSecond) {
  drev::compat::SetParticleSystemRate(system, particlesPerSecond);
}

bool ShellSFXHost::IsVrModeActive() { return drev::compat::IsVrModeActive(); }

void ShellSFXHost::AddWaterRipple(float x, float z, float strength) { drev::compat::AddWaterRipple(x, z, strength); }

KRVector ShellSFXHost::ObjectLocalToWorld(ObjectHandle object, const KRVector& local) {
  // Flat play's display-only view weapon is drawn at its scale: a point of its own frame (the
  // muzzle its flash follows) is where the drawn model has it.
  const WeaponModel& view = shell_->GetWeaponModel();
  // Only the display-only view weapon takes this path; other objects, object 0 and a missing
  // engine client use the plain conversion at the end.
  if (object != 0 && object == view.GetModelObject() && view.IsDisplayOnlyModel() && g_pKRClient) {
    // Starts at 1 because the call's result is not checked: if it writes nothing, the point stays
    // unscaled.
    KRVector scale{1, 1, 1};
    g_pKRClient->GetObjectScale(object, &scale);
    // The absolute value keeps a mirrored axis from throwing the point to the other side. With a
    // scale of (-0.5, 0.5, 0.5), the local point (4, 2, 10) becomes (2, 1, 5); with the sign kept,
    // x would be -2.
    return ::ObjectLocalToWorld(object, KRVector{local.x * std::fabs(scale.x), local.y * std::fabs(scale.y),
                                                 local.z * std::fabs(scale.z)});
  }
  return ::ObjectLocalToWorld(object, local);
}

void ShellSFXHost::SetFlashlightObjects(ObjectHandle light, ObjectHandle second) {
  drev::compat::SetFlashlightObjects(light, second);
}

void ShellSFXHost::SetFlashlightModelObject(ObjectHandle model) { drev::compat::SetFlashlightModelObject(model); }

bool ShellSFXHost::GetVrFlashlightPose(KRVector* position, KRVector* direction) {
  return drev::compat::GetVrFlashlightPose(position, direction);
}

void ShellSFXHost::UpdateAiFlashlight(const void* owner, const KRVector* position, const KRVector* direction,
                                      ObjectHandle light, bool on) {
  drev::compat::UpdateAiFlashlight(owner, position, direction, light, on);
}

std::string ShellSFXHost::GetObjectName(ObjectHandle object) { return drev::compat::GetObjectName(object); }

uintptr_t ShellSFXHost::PlayClientSound(const char* file, const KRVector& position, float radius, uint8_t priority,
                                        bool local) {
  // 0 stands for no sound when there is no manager to play it.
  if (!g_pClientSoundMgr) return 0;
  return shell_->Globals().ClientSoundMgr().PlaySoundFromPos(file, position, radius, priority, local);
}

float ShellSFXHost::GetSoundDuration(HSOUNDDE sound) {
  // Without a manager the answer is -1, which cannot be mistaken for a real length, not even an
  // empty sound's 0.
  return g_pClientSoundMgr ? shell_->Globals().ClientSoundMgr().GetSoundDuration(sound) : -1.0f;
}

bool ShellSFXHost::ShowSubtitle(int32_t stringId, CSpecialFX* speaker, const KRVector& position, float range,
                                float duration) {
  shell_->Interface().Subtitles().Show(stringId, speaker, position, range, duration);
  // True says that the request was passed on; what Show did with it is not looked at.
  return true;
}

bool ShellSFXHost::IsSubtitleOf(const CSpecialFX* speaker) {
  const CSubtitles& subtitles = shell_->Interface().Subtitles();
  // The speaker alone does not decide: while no subtitle is active the answer is false, whatever
  // speaker is still recorded.
  return subtitles.IsActive() && subtitles.Speaker() == speaker;
}

void ShellSFXHost::ClearSubtitle() { shell_->Interface().Subtitles().Clear(); }

void ShellSFXHost::TimeSubtitleBySound(CSpecialFX* speaker, float seconds) {
  shell_->Interface().Subtitles().TimeBySound(speaker, seconds);
}

bool ShellSFXHost::IsCinematicLive() { return shell_->IsCinematicLive(); }

uint8_t ShellSFXHost::GetBossMeter() { return shell_->GetBossBar(); }
