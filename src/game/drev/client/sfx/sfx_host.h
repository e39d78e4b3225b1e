#pragma once
// SFXHost: what the effects ask of the client shell (its frame time and game settings, the
// screen flash, the camera, the interface's sunglass mode, the client sound manager, the
// player-view weapon and the render bridge). The client shell implements it; without one the
// effects see the neutral answers below (settings at their defaults, no sound, no flash,
// sunglass mode -1, flat mode).
#include <cstdint>
#include <string>

#include "ikr_client.h"

class CGameSoundMgr;
class CSpecialFX;
struct WeaponRecord;

class SFXHost {
 public:
  virtual ~SFXHost() = default;

  // Whether a client shell stands behind this host (the effects that need one skip work
  // without it).
  virtual bool HasClientShell() { return false; }
  // The client shell's frame time in seconds (the engine client's when there is no shell).
  virtual float GetFrameTime();
  virtual float GetGameVarFloat(const char* name, float defaultValue) { return defaultValue; }
  virtual int32_t GetGameVarInt(const char* name, int32_t defaultValue) { return defaultValue; }
  // The screen-flash test and start: colour 0-1, the impact position and the farthest camera
  // distance, then the hold, rise and fall times in seconds (in this order).
  virtual void StartScreenFlash(const KRVector& colour, const KRVector& position, float range, float hold,
                                float rise, float fall) {}
  // The camera (listener) position; false when unknown.
  virtual bool GetCameraPosition(KRVector* position);
  // The player's view rotation (the listener's without a shell).
  virtual void GetPlayerViewRotation(KRRotation* rotation);
  // The interface manager's sunglass mode: 2 infrared; -1 while no interface manager exists.
  virtual int32_t GetSunglassMode() { return -1; }
  // The client sound manager, or null.
  virtual CGameSoundMgr* GetSoundMgr() { return nullptr; }
  // A sound through the client sound manager at a place (local: not positioned), or 0; a
  // sound's length in seconds (-1 when unknown).
  virtual uintptr_t PlayClientSound(const char* file, const KRVector& position, float radius, uint8_t priority,
                                    bool local);
  virtual float GetSoundDuration(HSOUNDDE sound) { return -1.0f; }
  // The interface's subtitle of spoken dialogue: shown for a speaker (false while there is no
  // interface manager), whether the one on screen is that speaker's, and cleared.
  virtual bool ShowSubtitle(int32_t stringId, CSpecialFX* speaker, const KRVector& position, float range,
                            float duration) {
    return false;
  }
  virtual bool IsSubtitleOf(const CSpecialFX* speaker) { return false; }
  virtual void ClearSubtitle() {}
  // The speaker's line has started and its sound is this long: its subtitle, timed from its
  // text while the sound loaded, lasts until the sound's end.
  virtual void TimeSubtitleBySound(CSpecialFX* speaker, float seconds) {}
  // The client shell's state the characters read: a cinematic camera is live, the boss meter
  // (message 243; 255 for none) and whether the player's character is seen from outside.
  virtual bool IsCinematicLive() { return false; }
  virtual uint8_t GetBossMeter() { return 255; }
  virtual bool IsExternalView() { return false; }
  // The client shell's movement object of the local player (0 none).
  virtual ObjectHandle GetMovementObject() { return 0; }
  virtual void KillSound(HSOUNDDE sound) {}
  // The text of a key under the "SpecialFX" tag of the client attribute file; empty when the
  // key (or the file) is missing.
  virtual std::string GetSpecialFXString(const char* key) { return {}; }
  // A text and a number under the "Weather" tag of the same file (empty and 0 when missing).
  virtual std::string GetWeatherString(const char* key) { return {}; }
  virtual float GetWeatherFloat(const char* key) { return 0; }
  virtual void SetSoundPosition(HSOUNDDE sound, const KRVector& position) {}
  // A weapon sound of a kind (6 fire, 8 silenced, 9 alternate) at the position; the handle.
  virtual uintptr_t PlayWeaponSound(const WeaponRecord* weapon, const KRVector& position, int32_t kind) { return 0; }
  // The local player's view-weapon model (0 none), whether it is up, and its rebuild.
  virtual ObjectHandle GetPlayerViewWeaponObject() { return 0; }
  virtual bool IsPlayerViewWeaponUp() { return false; }
  virtual void RebuildPlayerViewWeapon() {}
  // The engine's continuous emission rate of a particle system (its particle budget).
  virtual void SetParticleSystemRate(ObjectHandle system, float particlesPerSecond) {}
  // The render bridge.
  virtual bool IsVrModeActive() { return false; }
  virtual void AddWaterRipple(float x, float z, float strength) {}
  // The flashlights' hand-overs to the renderer: the player's two lights ((0, 0) while off)
  // and hand-held model (0: none), the tracked flashlight's pose (false: none valid), and an
  // AI flashlight's record (on with its beam start, direction and light; off removes it).
  virtual void SetFlashlightObjects(ObjectHandle light, ObjectHandle second) {}
  virtual void SetFlashlightModelObject(ObjectHandle model) {}
  virtual bool GetVrFlashlightPose(KRVector* position, KRVector* direction) { return false; }
  virtual void UpdateAiFlashlight(const void* owner, const KRVector* position, const KRVector* direction,
                                  ObjectHandle light, bool on) {}
  // A client object's name (for traces); empty when unknown.
  virtual std::string GetObjectName(ObjectHandle object) { return {}; }
  // Whether the handle is the loaded world's own object (what segment queries report for
  // world hits).
  virtual bool IsWorldObject(ObjectHandle object);
  // The model service's node and socket queries on an object (through the engine client's
  // model manager): the node or socket of that name (false when the model has none) and its
  // world position and rotation in the object's current pose; a tracker restart by id.
  virtual bool FindNode(ObjectHandle object, const char* name, uint64_t* node);
  virtual bool GetNodeTransform(ObjectHandle object, uint64_t node, KRVector* position, KRRotation* rotation);
  virtual bool FindSocket(ObjectHandle object, const char* name, uint64_t* socket);
  virtual bool GetSocketTransform(ObjectHandle object, uint64_t socket, KRVector* position, KRRotation* rotation);
  virtual bool ResetTrackerById(ObjectHandle object, uint8_t tracker);
  // The object's position plus its rotation axes times the local point.
  virtual KRVector ObjectLocalToWorld(ObjectHandle object, const KRVector& local);
};
