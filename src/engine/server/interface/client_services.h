#pragma once
// The client services game client code calls beside IKRClient: the render bridge's
// hand-overs (VR mode, the tracked gun's aim, camera viewports, VR overlay panels, the VR
// weapon wheel), INI profile entries, the context strings bug reports carry, and the
// hand-over of the game's client-shell factory. The engine defines them over its frame
// composition and engine client; this header is all game code sees of them.
#include <cstddef>
#include <cstdint>

#include "ikr_client.h"
#include "kr_types.h"

class IClientShell;

namespace drev::compat {

// ---- Render bridge ----

// The program runs with an OpenXR session: game code takes its VR path.
bool IsVrModeActive();
// The tracked gun's muzzle position and aim direction; false (outputs untouched) when not valid.
bool GetVrGunAim(KRVector* position, KRVector* direction);
// The viewport of a camera object.
void SetCameraRect(ObjectHandle camera, bool fullScreen, int32_t left, int32_t top, int32_t right, int32_t bottom);
// VR overlay panels: 0 subtitles, 1 choice window. The surface's pixels are copied once per
// version; position (null: none) and flags tell the panel's drawer where and how to show it.
void PublishOverlayPanel(int panel, SurfaceHandle surface, int32_t width, int32_t height, int32_t version,
                         const KRVector* position, uint32_t flags);
void HideOverlayPanel(int panel);

// One weapon of the VR weapon wheel.
struct WeaponWheelEntry {
  int32_t weaponId = 0;
  uint8_t gadget = 0;  // listed in the wheel's second group
  uint8_t empty = 0;   // out of ammunition: drawn dimmed
  char icon[128] = {};  // small-icon file name, always terminated
  uint8_t spare[2] = {0, 0};
};
inline constexpr int kWeaponWheelCapacity = 24;

// The weapon the wheel posted, taken once; false when none is pending.
bool TakeWeaponWheelSelection(int32_t* weaponId);
// Replaces the wheel's list with min(count, 24) items (none empties it).
void PublishWeaponWheelItems(const WeaponWheelEntry* items, int count);

// The player's movement: the run bit (walking/running) and whether the view is in a liquid,
// as the renderer shows them; a ripple on the water at (x, z), strength 0.3..1.
void SetPlayerWalking(bool walking);
void SetPlayerInLiquid(bool inLiquid);
void AddWaterRipple(float x, float z, float strength);
// The headset's floor displacement (world units) since the last take, then cleared; false
// (outputs 0) when there was none.
bool TakeVrRoomscaleMove(float* x, float* z);
// The player crouches in the headset, so the view needs no crouch offset of its own.
bool IsVrPhysicalCrouch();

// ---- Engine client ----

// The horizontal and vertical fields of view (radians) of a client-world camera object;
// false for a handle that is no camera of the client world.
bool SetCameraFieldOfView(ObjectHandle camera, float horizontal, float vertical);

// INI profile entries (sections and keys without regard to ASCII case). Read: the value or
// the default, cut to size - 1 characters; the count copied. Write: the file is rewritten
// through a temporary file; false when it cannot be written.
size_t ReadIniString(const char* section, const char* key, const char* defaultValue, char* buffer, size_t size,
                     const char* fileName);
bool WriteIniString(const char* section, const char* key, const char* value, const char* fileName);

// The two context texts bug and crash reports carry (the world, the build): at most 63 and 31
// characters are kept; a null argument leaves its text as it was.
void SetContextStrings(const char* world, const char* second);
void GetContextStrings(char* world, size_t worldSize, char* second, size_t secondSize);

// ---- The game's client shell ----

// The game's client library hands its shell's factory and release function to the engine;
// the program's game module builds the client-shell host from them.
using ClientShellFactoryFn = IClientShell* (*)(IKRClient* client);
using ClientShellReleaseFn = void (*)(IClientShell* shell);
void SetClientShellFactoryHandOver(ClientShellFactoryFn create, ClientShellReleaseFn release);
ClientShellFactoryFn GetClientShellFactoryHandOver();
ClientShellReleaseFn GetClientShellReleaseHandOver();

// The process's client engine interface; null while no engine client exists.
IKRClient* GetClientInterface();

}  // namespace drev::compat
