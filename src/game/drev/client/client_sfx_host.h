/*
 * Gives the effects a narrow view of the client shell, so that effect code depends on the SFXHost
 * interface and not on the shell's class. An effect calls the interface, the override forwards to
 * the shell or to a client service, and the result comes straight back. The only state is the
 * pointer to the shell, which has to be set before the first call.
 */
#pragma once
// ShellSFXHost: the client shell as the effects see it (its frame time and game settings,
// the screen flash, the camera and view, the interface's sunglass mode, the client sound
// manager, the player-view weapon and the render bridge, the flashlights' among them).
#include "drev/client/sfx/sfx_host.h"

// A forward declaration is enough here, since the header only stores the pointer; the source file
// includes the full shell.
class CGameClientShell;

// Final, as the last step of the forwarding chain. A new question from the effects needs a virtual
// in SFXHost as well as an override here.
class ShellSFXHost final : public SFXHost {
 public:
  explicit ShellSFXHost(CGameClientShell* shell) : shell_(shell) {}
  // A constant, because this host is built around a shell.
  bool HasClientShell() override { return true; }
  float GetFrameTime() override;
  float GetGameVarFloat(const char* name, float defaultValue) override;
  int32_t GetGameVarInt(const char* name, int32_t defaultValue) override;
  void StartScreenFlash(const KRVector& colour, const KRVector& position, float range, float hold, float rise,
                        float fall) override;
  bool GetCameraPosition(KRVector* position) override;
  void GetPlayerViewRotation(KRRotation* rotation) override;
  int32_t GetSunglassMode() override;
  ObjectHandle GetMovementObject() override;
  std::string GetWeatherString(const char* key) override;
  float GetWeatherFloat(const char* key) override;
  CGameSoundMgr* GetSoundMgr() override;
  void KillSound(HSOUNDDE sound) override;
  std::string GetSpecialFXString(const char* key) override;
  void SetSoundPosition(HSOUNDDE sound, const KRVector& position) override;
  uintptr_t PlayWeaponSound(const WeaponRecord* weapon, const KRVector& position, int32_t kind) override;
  ObjectHandle GetPlayerViewWeaponObject() override;
  bool IsPlayerViewWeaponUp() override;
  void RebuildPlayerViewWeapon() override;
  void SetParticleSystemRate(ObjectHandle system, float particlesPerSecond) override;
  bool IsVrModeActive() override;
  void AddWaterRipple(float x, float z, float strength) override;
  KRVector ObjectLocalToWorld(ObjectHandle object, const KRVector& local) override;
  void SetFlashlightObjects(ObjectHandle light, ObjectHandle second) override;
  void SetFlashlightModelObject(ObjectHandle model) override;
  bool GetVrFlashlightPose(KRVector* position, KRVector* direction) override;
  void UpdateAiFlashlight(const void* owner, const KRVector* position, const KRVector* direction, ObjectHandle light,
                          bool on) override;
  std::string GetObjectName(ObjectHandle object) override;
  uintptr_t PlayClientSound(const char* file, const KRVector& position, float radius, uint8_t priority,
                            bool local) override;
  float GetSoundDuration(HSOUNDDE sound) override;
  bool ShowSubtitle(int32_t stringId, CSpecialFX* speaker, const KRVector& position, float range,
                    float duration) override;
  bool IsSubtitleOf(const CSpecialFX* speaker) override;
  void ClearSubtitle() override;
  void TimeSubtitleBySound(CSpecialFX* speaker, float seconds) override;
  bool IsCinematicLive() override;
  uint8_t GetBossMeter() override;

 private:
  // Not owned and not tested for null: most overrides dereference it at once, so the shell must
  // outlive this host.
  CGameClientShell* shell_;
};
