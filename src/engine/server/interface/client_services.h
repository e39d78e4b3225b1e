#pragma once
// The client services game client code calls beside IKRClient: the render bridge's
// hand-overs (VR mode, the tracked gun's aim, camera viewports, VR overlay panels, the VR
// weapon wheel, the player-view weapon and the tracked hands' weapon facts, the flashlights), INI profile entries, the context strings bug reports carry, and the
// hand-over of the game's client-shell factory. The engine defines them over its frame
// composition and engine client; this header is all game code sees of them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ikr_client.h"
#include "kr_types.h"

class IClientShell;

namespace drev::compat {

// ---- Render bridge ----

// The program runs with an OpenXR session: game code takes its VR path.
bool IsVrModeActive();
// The headset's display capabilities: refresh rate, render scale and anti-aliasing (nonzero
// when the runtime lets them change); all 0 outside VR.
void GetVrDisplayCaps(uint8_t caps[3]);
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

// ---- The flashlights ----

// The player's flashlight: its two light objects ((0, 0) while it is off) and, in VR, the
// hand-held model the tracked hand places (0: none).
void SetFlashlightObjects(ObjectHandle light, ObjectHandle second);
void SetFlashlightModelObject(ObjectHandle handle);
// The tracked flashlight's position and beam direction as the VR body publishes them; false
// (outputs untouched) when none is valid.
bool GetVrFlashlightPose(KRVector* position, KRVector* direction);
// An AI flashlight's record, named by any address the caller keeps for it: on (with a beam
// start and a direction) adds or replaces it, off removes it. The renderer's flashlight spot
// takes the nearest record while the player's flashlight is off.
void UpdateAiFlashlight(const void* owner, const KRVector* position, const KRVector* direction, ObjectHandle light,
                        bool on);
// A client-world object's level name; empty when the handle names no object or it has none.
std::string GetObjectName(ObjectHandle object);

// ---- The player's vehicle ----

// Whether the player rides; the player-view vehicle model (0: none) and its place (null
// position or rotation: none); its lean (radians); the seat's eye offset (null: none); the
// character's vehicle prop with the two mask words of its hand triangles the view model hides
// (0: none); hand 0 or 1's grip point on the handlebar; the camera's yaw follow of this tick.
void SetPlayerOnVehicle(bool riding);
void SetVehicleModelObject(ObjectHandle handle);
void SetVehicleTransform(const KRVector* position, const KRRotation* rotation);
void SetVehicleLean(float radians);
void SetVehicleSeatOffset(const KRVector* offset);
void SetVehicleHandsModel(ObjectHandle prop, const uint64_t mask[2]);
void SetVehicleGripPoint(int hand, const KRVector* point, bool valid);
void SetVehicleCameraYawDelta(float radians);
// The view weapon's model object (0: none); the vehicle hides it while riding.
void SetWeaponModelObject(ObjectHandle handle);
// The VR rider's input: the main hand (0 or 1) and each hand's trigger value; false (hand -1,
// triggers 0) when no main hand is set.
bool GetVrVehicleStick(int* mainHand, float triggers[2]);
// A tracked hand's world pose and the headset's position with its lean offset; false when not
// tracked or not valid (outputs untouched).
bool GetVrHandPose(int hand, KRVector* position, KRRotation* rotation);
bool GetVrHeadPose(KRVector* position, KRVector* leanOffset);
// A haptic pulse on hand 0 or 1 (others ignored).
void RequestVrHaptic(int hand, float amplitude, float seconds);

// ---- Model queries of the vehicle rig (client world; node indices 0-based) ----

// The object attached to the object under that name (case ignored), 0 when none.
ObjectHandle FindAttachmentByName(ObjectHandle object, const char* name);
uint32_t GetModelNodeCount(ObjectHandle object);
// Model-space facts in the first frame of the named animation; false when the node, socket or
// animation is missing (or no vertex is weighted to the node).
bool GetNodePosInAnim(ObjectHandle object, const char* node, const char* animation, KRVector* position);
bool GetNodeVertexCentreInAnim(ObjectHandle object, const char* node, const char* animation, KRVector* centre);
bool GetNodeVertexBoundsInAnim(ObjectHandle object, const char* node, const char* animation, KRVector* minimum,
                               KRVector* maximum, KRVector* centre);
bool GetSocketTransformInAnim(ObjectHandle object, const char* socket, const char* animation, KRVector* position,
                              KRRotation* rotation);
// Bind-pose bounds of the vertices weighted to a node and the two ends of its bone; false for
// a node without vertices.
bool GetNodeVertexBounds(ObjectHandle object, int32_t node, KRVector* minimum, KRVector* maximum, KRVector* end1,
                         KRVector* end2);
// One bit per triangle of the prop's piece (two words) that the view model covers in the first
// frame of the animation, placed by scale, rotation and offset in the prop's frame; false when
// the piece or the animation is missing.
bool BuildHandOverlapMask(ObjectHandle prop, ObjectHandle viewModel, const char* animation, const char* piece,
                          float scale, const KRRotation& rotation, const KRVector& offset, uint64_t mask[2]);

// ---- The player-view weapon ----

// One mounted mod's model by mod type 0..2 (other types are ignored); the renderer places the
// mods on their sockets of the view weapon's model (SetWeaponModelObject above).
void SetWeaponModObject(int type, ObjectHandle handle);
// What the VR hands know of the weapon: whether one is held, its grip class (255: none) and
// whether it is a gadget.
void SetWeaponGripInfo(bool hasWeapon, int gripClass, bool gadget);
// The view model's place in the camera's frame that the weapon's record gives ("Pos": right,
// up, forward in the model's units), where flat play draws it; null: the record gives none.
void SetWeaponViewOffset(const KRVector* offset);
// The weapon's name, kept as the key of its per-weapon VR settings.
void SetWeaponNameKey(const char* name);
// The aiming spread the crosshair shows, 0..1 (limited there).
void SetWeaponPerturb(float perturb);
// The weapon scope (active, lens 7 strong or 20) and the sunglasses zoom (level 0..2, lens).
void SetWeaponScope(bool active, float lens);
void SetSunglassScope(int level, float lens);
// The ammunition counter image beside the view weapon: the surface's pixels are copied once
// per version; label is the ammunition's small icon (null: none).
void PublishAmmoCounter(SurfaceHandle surface, int32_t width, int32_t height, int32_t version, const char* label);
void HideAmmoCounter();

// The tracked gun this step: its turn angle (false and 0 when not valid), whether it is held
// at the eye, and the two-handed grip's blend with whether the second hand supports the gun
// (false, blend 0, before the VR side first set it).
bool GetVrGunTurnAngle(float* radians);
bool IsVrGunNearEye();
bool GetVrTwoHandGrip(float* blend, bool* supported);
// The throwing hand's direction vector and speed (world units a second) at its last release;
// false (outputs untouched) when none is published.
bool GetVrThrowRelease(KRVector* direction, float* speed);
// The one pending melee swing (direction vector and speed), taken and cleared; false when none.
bool TakeVrMeleeSwing(KRVector* direction, float* speed);

// ---- Engine client ----

// The horizontal and vertical fields of view (radians) of a client-world camera object;
// false for a handle that is no camera of the client world.
bool SetCameraFieldOfView(ObjectHandle camera, float horizontal, float vertical);
// Registers a particle system's continuous emission rate (particles a second; 0 or less, or
// not a number, unregisters it): its batches are then scaled to the engine's particle
// budget. False for a handle that is no particle system of the client world.
bool SetParticleSystemRate(ObjectHandle system, float particlesPerSecond);

// INI profile entries (sections and keys without regard to ASCII case). Read: the value or
// the default, cut to size - 1 characters; the count copied. Write: the file is rewritten
// through a temporary file; false when it cannot be written.
size_t ReadIniString(const char* section, const char* key, const char* defaultValue, char* buffer, size_t size,
                     const char* fileName);
bool WriteIniString(const char* section, const char* key, const char* value, const char* fileName);

// The attached controllers' names in device order: a game controller's name, else the
// joystick's; "" when the device has none.
std::vector<std::string> GetControllerNames();

// SDL's name of a scancode ("A" for 4); empty for a code SDL does not name.
std::string GetScancodeName(int32_t scancode);

// The two context texts bug and crash reports carry (the world, the build): at most 63 and 31
// characters are kept; a null argument leaves its text as it was.
void SetContextStrings(const char* world, const char* second);
void GetContextStrings(char* world, size_t worldSize, char* second, size_t secondSize);

// ---- Interface images, VR panels and the menus' movies ----

// The HUD notice image, the OBJECTIVES image and the vitals (slots of VitalImage in
// hud_slots.h: health, armour, air, mission timer; icon: the picture shown beside it, null
// none): the surface's pixels are copied once per version; surface 0 hides the image.
void PublishMessageList(SurfaceHandle surface, int32_t width, int32_t height, int32_t version);
void PublishObjectivesPanel(SurfaceHandle surface, int32_t width, int32_t height, int32_t version);
void PublishVitalImage(int index, SurfaceHandle surface, int32_t width, int32_t height, int32_t version,
                       const char* icon);
// The wrist objectives page: up to 20 lines, each text at most 95 characters.
struct ObjectiveLine {
  char text[96] = {};
  uint8_t completed = 0;
};
void PublishObjectiveList(const ObjectiveLine* items, int count);
// Labels 0..7 beside the tracked controllers (anchor: three floats, null none).
void PublishControllerLabel(int index, SurfaceHandle surface, int32_t width, int32_t height, int32_t version,
                            const float* anchor);
void HideControllerLabels();
// The VR reticle: kind 0 none (no point), 1 normal, 2 and 5 special; the crosshair's style,
// colour and alpha.
void SetVrAimPoint(int kind, const KRVector* point);
void SetCrosshairStyle(int style, float r, float g, float b, float alpha);
// Player values the VR cards show, by PlayerStat (hud_slots.h).
void SetPlayerStat(int index, float value);
void SetChoiceWindowOpen(bool open);
// Movies in video slot 0: PlayVideo answers 0 when the movie runs, -1 when it cannot.
int PlayVideo(const char* path, int flags);
bool StopVideo();
bool IsVideoPlaying();
// The loaded world's name (at most size - 1 characters; empty when none).
void GetCurrentWorldName(char* buffer, size_t size);
// The tracked controllers: 0 unknown, 1 Touch, 2 Index, 3 the simple profile.
int GetVrControllerKind();
// An object's engine record: its type and flags words; false (outputs untouched) when the
// handle names no record of the current world.
bool GetObjectRecordInfo(ObjectHandle object, uint16_t* type, uint32_t* flags);
// Names the animation an object's model takes once it is loaded (a model not yet loaded
// knows no animation index); false when the handle names no record or the name is empty.
bool SetPendingAnimationName(ObjectHandle object, const char* name);
// The folder the program's data comes from ("." when none was given).
std::string GetDataDirectory();

// ---- Game fonts ----

// Reads a whole file; false when it cannot be read.
using FontFileReader = std::function<bool(const std::string& path, std::vector<uint8_t>& out)>;
// Fills the engine's font table (IKRClient::GetGameFontCount and the slots after it) from
// "FontData.fnt" and the bitmaps it names, all read through the reader. A missing or
// malformed file leaves the table as it was and answers false; otherwise the answer says
// whether the table holds any font.
bool LoadFonts(const FontFileReader& reader);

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
