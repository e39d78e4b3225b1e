#pragma once
// The render bridge: process-wide hand-over slots through which game client code, the
// engine and the application's render and VR code exchange small facts without knowing
// each other. Writers and readers run on the main, render and server threads, so every
// slot is safe to use from any of them: single values are atomics, records and texts are
// copied in and out under their own mutex, and getters never hand out live storage.
//
// Families: plain values (atomic); valid-flagged records (a setter with valid false or a
// missing pointer clears the record; getters answer false while it is invalid and fill only
// the outputs given); take-once events (taken once, then cleared); texts (truncated on
// set, copied out on get); and the special slots below (weapon key, ripples, AI
// flashlights, video hooks). Image slots are in render_bridge_images.h.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/server/interface/kr_types.h"
#include "render/frame/render_snapshot.h"

namespace drev::engine {

struct VideoHooks {
  int (*play)(const char* path, int flags) = nullptr;  // slot index or -1
  void (*stop)() = nullptr;
  bool (*draw)() = nullptr;  // true while a movie plays
  bool (*isPlaying)() = nullptr;
};

struct VrRuntimeInfo {
  char runtimeName[128] = {};
  char systemName[256] = {};
  int32_t eyeWidth = 0;
  int32_t eyeHeight = 0;
  int32_t samples = 0;
};

namespace RenderBridge {

// Copies src (null: empty) into a buffer of cap bytes (cap > 0), cut to cap - 1
// characters and always terminated: how every bridge text is stored and handed out.
void CopyBridgeText(char* dst, size_t cap, const char* src);

// ---- plain values and valid-flagged records ----
void SetVrModeActive(bool on);
bool IsVrModeActive();

void SetVrGunAim(const KRVector* position, const KRVector* direction, bool valid);
bool GetVrGunAim(KRVector* position, KRVector* direction);
void SetVrGunTurnAngle(float radians, bool valid);
bool GetVrGunTurnAngle(float* radians);  // 0 while invalid
void SetVrGunNearEye(bool near);
bool IsVrGunNearEye();
void SetVrHandPose(int hand, const KRVector* position, const KRRotation* rotation, bool valid);
bool GetVrHandPose(int hand, KRVector* position, KRRotation* rotation);
void SetVrHeadPose(const KRVector* position, const KRVector* lean_offset, bool valid);
bool GetVrHeadPose(KRVector* position, KRVector* lean_offset);
void SetVrLegDirection(float direction);  // 999 standing
float GetVrLegDirection();
void SetVrLegSpeed(float units_per_second);  // -1 none
float GetVrLegSpeed();
float SetVrLegAnimRate(float rate);  // returns the previous rate
float GetVrLegAnimRate();
void SetVrPhysicalCrouch(bool on);
bool IsVrPhysicalCrouch();
void SetVrControllerKind(uint8_t kind);
uint8_t GetVrControllerKind();
void SetVrDisplayCaps(const uint8_t caps[3]);
void GetVrDisplayCaps(uint8_t caps[3]);
void SetPlayerWalking(bool on);
bool IsPlayerWalking();
void SetPlayerInLiquid(bool on);
bool IsPlayerInLiquid();
void SetChoiceWindowOpen(bool open);
bool IsChoiceWindowOpen();
void SetPlayerOnVehicle(bool on);
bool IsPlayerOnVehicle();
void SetVehicleLean(float radians);
float GetVehicleLean();
// Both or nothing: a missing pointer clears the transform.
void SetVehicleTransform(const KRVector* position, const KRRotation* rotation);
bool GetVehicleTransform(KRVector* position, KRRotation* rotation);
void SetVehicleModelObject(ObjectHandle handle);
ObjectHandle GetVehicleModelObject();
// The node references are stored as zero when the handle is 0.
void SetVehicleHandsModel(ObjectHandle handle, const uint64_t nodes[2]);
ObjectHandle GetVehicleHandsModel(uint64_t nodes[2]);
void SetVehicleSeatOffset(const KRVector* offset);
bool GetVehicleSeatOffset(KRVector* offset);
void SetVehicleGripPoint(int hand, const KRVector* point, bool valid);
bool GetVehicleGripPoint(int hand, KRVector* point);
// hand 0 or 1 with its axes; none (hand -1, axes 0) for any other call.
void SetVrVehicleStick(int hand, const float* axes);
bool GetVrVehicleStick(int* hand, float* x, float* y);
// kind 0 none, 1 normal, 2 and 5 special weapons; kind 0 carries no point.
void SetVrAimPoint(int kind, const KRVector* point);
int GetVrAimPoint(KRVector* point);
void SetCrosshairStyle(int style, float r, float g, float b, float alpha);
int GetCrosshairStyle(float* r, float* g, float* b, float* alpha);
void SetWeaponPerturb(float perturb);  // clamped 0..1
float GetWeaponPerturb();
void SetWeaponScope(bool active, float lens);
bool GetWeaponScope(float* lens);
void SetSunglassScope(int mode, float lens);
int GetSunglassScope(float* lens);
void SetWeaponModelObject(ObjectHandle handle);
ObjectHandle GetWeaponModelObject();
// Where the weapon's record places its view model in the camera's frame (right, up, forward,
// in the model's own units); null, or false to a reader: the record gives none.
void SetWeaponViewOffset(const KRVector* offset);
bool GetWeaponViewOffset(KRVector* offset);
void SetWeaponModObject(int type, ObjectHandle handle);  // types above 2 ignored
ObjectHandle GetWeaponModObject(int type);               // 0 for types above 2
void SetWeaponGripInfo(bool has_weapon, int grip_class, bool flag);
void GetWeaponGripInfo(bool* has_weapon, int* grip_class, bool* flag);  // class -1 for none
void SetVrTwoHandGrip(float blend, bool supported);
bool GetVrTwoHandGrip(float* blend, bool* supported);  // false (blend 0) before the first set
void SetFlashlightObjects(ObjectHandle first, ObjectHandle second);
ObjectHandle GetFlashlightObject();
bool IsFlashlightObject(ObjectHandle handle);
void SetFlashlightModelObject(ObjectHandle handle);
ObjectHandle GetFlashlightModelObject();
void SetVrFlashlightPose(const KRVector* position, const KRVector* direction, bool valid);
bool GetVrFlashlightPose(KRVector* position, KRVector* direction);
void SetPlayerStat(int index, float value);

// ---- take-once events ----
void AddVrRoomscaleMove(float dx, float dz);
bool TakeVrRoomscaleMove(float* x, float* z);
void PostVrMeleeSwing(const KRVector& hand_position, float speed);
bool TakeVrMeleeSwing(KRVector* hand_position, float* speed);
void ClearVrMeleeSwing();
// The position is kept when valid is false.
void SetVrThrowRelease(const KRVector* position, float speed, bool valid);
bool GetVrThrowRelease(KRVector* position, float* speed);
void RequestVrHaptic(int hand, float amplitude, float duration);
bool TakeVrHapticRequest(int hand, float* amplitude, float* duration);
void SetVehicleCameraYawDelta(float delta);
float TakeVehicleCameraYawDelta();

// ---- texts ----
void SetCurrentWorldName(const char* name);  // 63 characters kept
void GetCurrentWorldName(char* buffer, size_t size);
void SetVrInteractionProfile(const char* path);  // 255 characters kept
void GetVrInteractionProfile(char* buffer, size_t size);
void SetVrRuntimeInfo(const VrRuntimeInfo& info);
void SetVrRuntimeInfo(const char* runtime, const char* system, int eye_width, int eye_height, int samples);
void GetVrRuntimeInfo(VrRuntimeInfo* out);
void SetPerfSummary(const char* text);  // 159 characters kept; null ignored
// Copies the summary out (never the live buffer).
void GetPerfSummary(char* buffer, size_t size);
std::string GetPerfSummary();
void SetDataDirectory(const char* path);  // null or empty gives "."
std::string GetDataDirectory();

// ---- weapon name key ----
// "Silenced Pistol (9mm)" -> "silenced_pistol_9mm": letters lowered, digits kept, runs of
// anything else one "_" (none leading or trailing). Each set bumps the version.
void SetWeaponNameKey(const char* name);
// The key, copied into a per-thread buffer that stays valid until this thread asks again.
const char* GetWeaponNameKey();
uint32_t GetWeaponNameKeyVersion();
std::string MakeWeaponNameKey(const char* name);

// ---- water ripples: a ring of 32 ----
// The time stamp comes from the clock installed here (0 without one).
void SetRippleClock(double (*now_seconds)());
void AddWaterRipple(float x, float z, float strength);
// Empties list and appends, oldest first, the ripples 0 to 2.5 s old at now.
void CollectRecentRipples(std::vector<SnapshotRipple>& list, double now);

// ---- AI flashlights ----
// With on, a position and a direction are required; without on the record goes.
void UpdateAiFlashlight(const void* flashlight, const KRVector* position, const KRVector* direction,
                        ObjectHandle light, bool on);
bool FindNearestAiFlashlight(const KRVector& point, KRVector* position, KRVector* direction, ObjectHandle* light);

// ---- video hooks ----
void SetVideoHooks(const VideoHooks* hooks);  // null or all-null clears
int PlayVideo(const char* path, int flags);   // -1 without hooks
bool StopVideo();                             // false without hooks
bool DrawVideo();                             // false without hooks
bool IsVideoPlaying();

// Tests only: every slot back to its start value.
void ResetForTest();

}  // namespace RenderBridge
}  // namespace drev::engine
