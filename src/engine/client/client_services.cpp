// The client services of game client code, over the frame composition's render bridge and
// the engine client.
#include "engine/server/interface/client_services.h"

#include <cstddef>
#include <cstring>
#include <mutex>
#include <type_traits>

#include <SDL.h>
#include <SDL_gamecontroller.h>
#include <SDL_joystick.h>
#include <SDL_keyboard.h>
#include <SDL_scancode.h>

#include "engine/client/client_stores.h"
#include "engine/client/engine_client.h"
#include "engine/client/ini_profile.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/kr_object.h"
#include "engine/world/model_queries.h"
#include "render/frame/camera_hooks.h"
#include "render/frame/render_bridge.h"
#include "render/frame/render_bridge_images.h"
#include "render/frame/weapon_wheel_bridge.h"

namespace drev::compat {

namespace RB = drev::engine::RenderBridge;

// Client-world camera objects are made with object type 5.
constexpr uint8_t kCameraObjectType = 5;

// The game's wheel items cross unchanged: the two records share one layout.
static_assert(sizeof(WeaponWheelEntry) == sizeof(drev::engine::WeaponWheelItem));
// Equal size alone would not make the block copy in PublishWeaponWheelItems correct, so the
// offsets are pinned too: gadget has to land in secondGroup and empty in dimmed. Moving a field in
// just one of the records stops the build here.
static_assert(offsetof(WeaponWheelEntry, weaponId) == offsetof(drev::engine::WeaponWheelItem, weaponId));
static_assert(offsetof(WeaponWheelEntry, gadget) == offsetof(drev::engine::WeaponWheelItem, secondGroup));
static_assert(offsetof(WeaponWheelEntry, empty) == offsetof(drev::engine::WeaponWheelItem, dimmed));
static_assert(offsetof(WeaponWheelEntry, icon) == offsetof(drev::engine::WeaponWheelItem, icon));
// Copying the records with memcpy is defined only while both types stay trivially copyable.
static_assert(std::is_trivially_copyable_v<WeaponWheelEntry> &&
              std::is_trivially_copyable_v<drev::engine::WeaponWheelItem>);

bool IsVrModeActive() { return RB::IsVrModeActive(); }

// Outside VR the three values are zeroed here and the bridge is not asked, so the caller's array
// is filled on that path too.
void GetVrDisplayCaps(uint8_t caps[3]) {
  if (!RB::IsVrModeActive()) {
    caps[0] = caps[1] = caps[2] = 0;
    return;
  }
  RB::GetVrDisplayCaps(caps);
}

// The pose is read into locals first, so a false return leaves the caller's vectors untouched, and
// either output may be null. The other pose getters below that copy from locals follow the same
// pattern.
bool GetVrGunAim(KRVector* position, KRVector* direction) {
  KRVector p, d;
  if (!RB::GetVrGunAim(&p, &d)) return false;
  if (position) *position = p;
  if (direction) *direction = d;
  return true;
}

void SetCameraRect(ObjectHandle camera, bool fullScreen, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // The bridge takes the rectangle as five integers with the full-screen flag first. The four
  // edges are passed on even when the flag is set.
  const int32_t values[5] = {fullScreen ? 1 : 0, left, top, right, bottom};
  RB::SetCameraRect(camera, values);
}

void PublishOverlayPanel(int panel, SurfaceHandle surface, int32_t width, int32_t height, int32_t version,
                         const KRVector* position, uint32_t flags) {
  // A missing position places the panel at (0, 0, 0); the bridge receives a three-float array
  // either way.
  const float placement[3] = {position ? position->x : 0.0f, position ? position->y : 0.0f,
                              position ? position->z : 0.0f};
  RB::PublishOverlayPanel(panel, surface, width, height, version, placement, flags);
}

void HideOverlayPanel(int panel) { RB::HideOverlayPanel(panel); }

// PublishObjectiveList copies field by field, but it reads the source text with the destination's
// array size, which relies on the two records agreeing in layout.
static_assert(sizeof(ObjectiveLine) == sizeof(drev::engine::BridgeObjective));
static_assert(offsetof(ObjectiveLine, completed) == offsetof(drev::engine::BridgeObjective, completed));

void PublishMessageList(SurfaceHandle surface, int32_t width, int32_t height, int32_t version) {
  RB::PublishMessageList(surface, width, height, version);
}
void PublishObjectivesPanel(SurfaceHandle surface, int32_t width, int32_t height, int32_t version) {
  RB::PublishObjectivesPanel(surface, width, height, version);
}
void PublishVitalImage(int index, SurfaceHandle surface, int32_t width, int32_t height, int32_t version,
                       const char* icon) {
  RB::PublishVitalImage(index, surface, width, height, version, icon);
}
// Publishes at most 20 lines: a count of 25 sends the first 20, while a null list or a count of 0
// or less sends a null pointer with 0.
void PublishObjectiveList(const ObjectiveLine* items, int count) {
  drev::engine::BridgeObjective copy[20];
  const int n = items && count > 0 ? (count < 20 ? count : 20) : 0;
  for (int i = 0; i < n; ++i) {
    std::memcpy(copy[i].text, items[i].text, sizeof copy[i].text);
    // The source text may fill its whole array without a terminator, so the last byte is forced to
    // zero.
    copy[i].text[sizeof copy[i].text - 1] = 0;
    copy[i].completed = items[i].completed;
  }
  RB::PublishObjectiveList(n ? copy : nullptr, n);
}
void PublishControllerLabel(int index, SurfaceHandle surface, int32_t width, int32_t height, int32_t version,
                            const float* anchor) {
  RB::PublishControllerLabel(index, surface, width, height, version, anchor);
}
void HideControllerLabels() { RB::HideControllerLabels(); }
void SetVrAimPoint(int kind, const KRVector* point) { RB::SetVrAimPoint(kind, point); }
void SetCrosshairStyle(int style, float r, float g, float b, float alpha) {
  RB::SetCrosshairStyle(style, r, g, b, alpha);
}
void SetPlayerStat(int index, float value) { RB::SetPlayerStat(index, value); }
void SetChoiceWindowOpen(bool open) { RB::SetChoiceWindowOpen(open); }
int PlayVideo(const char* path, int flags) { return RB::PlayVideo(path, flags); }
bool StopVideo() { return RB::StopVideo(); }
bool IsVideoPlaying() { return RB::IsVideoPlaying(); }
std::string GetDataDirectory() { return RB::GetDataDirectory(); }

void GetCurrentWorldName(char* buffer, size_t size) { RB::GetCurrentWorldName(buffer, size); }
int GetVrControllerKind() { return RB::GetVrControllerKind(); }
void SetFlashlightObjects(ObjectHandle light, ObjectHandle second) { RB::SetFlashlightObjects(light, second); }
void SetFlashlightModelObject(ObjectHandle handle) { RB::SetFlashlightModelObject(handle); }

bool GetVrFlashlightPose(KRVector* position, KRVector* direction) {
  KRVector p, d;
  if (!RB::GetVrFlashlightPose(&p, &d)) return false;
  if (position) *position = p;
  if (direction) *direction = d;
  return true;
}

void UpdateAiFlashlight(const void* owner, const KRVector* position, const KRVector* direction, ObjectHandle light,
                        bool on) {
  RB::UpdateAiFlashlight(owner, position, direction, light, on);
}

// Returns a copy, so the name outlives the record. A handle that resolves to no object gives an
// empty string, which the caller cannot tell from an object without a name.
std::string GetObjectName(ObjectHandle object) {
  const KRObject* record = LookupObject(object);
  return record ? record->name : std::string();
}

// Either output may be null, so a caller can ask for one value or just test whether the handle
// still resolves. Nothing is written on failure.
bool GetObjectRecordInfo(ObjectHandle object, uint16_t* type, uint32_t* flags) {
  const KRObject* record = LookupObject(object);
  if (!record) return false;
  if (type) *type = record->type;
  if (flags) *flags = record->flags;
  return true;
}

// Only stores the name in the object's record; true means it was stored, not that an animation of
// that name exists. A null or empty name is refused and leaves an earlier pending name in place.
bool SetPendingAnimationName(ObjectHandle object, const char* name) {
  KRObject* record = LookupObject(object);
  if (!record || !name || !name[0]) return false;
  record->pendingAnimationName = name;
  return true;
}

std::vector<std::string> GetControllerNames() {
  std::vector<std::string> names;
  // Without SDL's joystick part (no window yet, or a program without one) there is none.
  if (SDL_WasInit(SDL_INIT_JOYSTICK) == 0) return names;
  const int count = SDL_NumJoysticks();
  for (int i = 0; i < count; ++i) {
    // Devices SDL knows as game controllers report their controller name, the others the plain
    // joystick name.
    const char* name = SDL_IsGameController(i) ? SDL_GameControllerNameForIndex(i) : SDL_JoystickNameForIndex(i);
    // A device without a name still gets an entry, so that a position in the list stays equal to
    // the SDL device index.
    names.emplace_back(name ? name : "");
  }
  return names;
}

std::string GetScancodeName(int32_t scancode) {
  // Scancode 0 is SDL's unknown key. The range is checked before the cast, so only values inside
  // SDL's table reach the lookup.
  if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES) return {};
  const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode));
  return name ? name : "";
}

bool TakeWeaponWheelSelection(int32_t* weaponId) { return drev::engine::TakeWeaponWheelSelection(weaponId); }

// Works on a local copy, because the icon text has to be terminated and the caller's entries are
// const.
void PublishWeaponWheelItems(const WeaponWheelEntry* items, int count) {
  drev::engine::WeaponWheelItem copy[kWeaponWheelCapacity];
  // The count is clamped to the local array before the copy; a null list or a negative count
  // becomes 0. Here an empty list still passes a valid pointer, unlike PublishObjectiveList.
  const int n = items && count > 0 ? (count < kWeaponWheelCapacity ? count : kWeaponWheelCapacity) : 0;
  // One block copy covers all entries, which the layout assertions near the top of the file make
  // valid.
  if (n > 0) std::memcpy(static_cast<void*>(copy), items, sizeof(WeaponWheelEntry) * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) copy[i].icon[sizeof copy[i].icon - 1] = 0;
  drev::engine::PublishWeaponWheelItems(copy, n);
}

void SetPlayerWalking(bool walking) { RB::SetPlayerWalking(walking); }
void SetPlayerInLiquid(bool inLiquid) { RB::SetPlayerInLiquid(inLiquid); }
void AddWaterRipple(float x, float z, float strength) { RB::AddWaterRipple(x, z, strength); }
// Unlike the pose getters, this writes its outputs on failure too: both become 0, so a caller may
// add them to a position without testing the result.
bool TakeVrRoomscaleMove(float* x, float* z) {
  float dx = 0, dz = 0;
  const bool moved = RB::TakeVrRoomscaleMove(&dx, &dz);
  if (x) *x = moved ? dx : 0.0f;
  if (z) *z = moved ? dz : 0.0f;
  return moved;
}
bool IsVrPhysicalCrouch() { return RB::IsVrPhysicalCrouch(); }

void SetPlayerOnVehicle(bool riding) { RB::SetPlayerOnVehicle(riding); }
void SetVehicleModelObject(ObjectHandle handle) { RB::SetVehicleModelObject(handle); }
void SetVehicleTransform(const KRVector* position, const KRRotation* rotation) {
  // Position and rotation go together: if either is null, both are passed as null, so the bridge
  // does not get half a transform.
  RB::SetVehicleTransform(position && rotation ? position : nullptr, position && rotation ? rotation : nullptr);
}
void SetVehicleLean(float radians) { RB::SetVehicleLean(radians); }
void SetVehicleSeatOffset(const KRVector* offset) { RB::SetVehicleSeatOffset(offset); }
void SetVehicleHandsModel(ObjectHandle prop, const uint64_t mask[2]) {
  // A null mask turns into two zero words, so the bridge receives a readable pair in either case.
  const uint64_t none[2] = {0, 0};
  RB::SetVehicleHandsModel(prop, mask ? mask : none);
}
void SetVehicleGripPoint(int hand, const KRVector* point, bool valid) {
  // Hands other than 0 and 1 are dropped silently. A null point also forces the valid flag to
  // false, whatever the caller passed.
  if (hand == 0 || hand == 1) RB::SetVehicleGripPoint(hand, point, valid && point);
}
void SetVehicleCameraYawDelta(float radians) { RB::SetVehicleCameraYawDelta(radians); }
void SetWeaponModelObject(ObjectHandle handle) { RB::SetWeaponModelObject(handle); }
void SetWeaponViewOffset(const KRVector* offset) { RB::SetWeaponViewOffset(offset); }
// Outputs are written on success and failure alike. With no usable stick the hand is -1 and both
// triggers are 0.
bool GetVrVehicleStick(int* mainHand, float triggers[2]) {
  int hand = -1;
  float a = 0, b = 0;
  // The hand number is checked as well as the bridge's answer: a hand of 2 would make the whole
  // result false and discard the trigger values.
  const bool set = RB::GetVrVehicleStick(&hand, &a, &b) && (hand == 0 || hand == 1);
  if (mainHand) *mainHand = set ? hand : -1;
  if (triggers) {
    triggers[0] = set ? a : 0.0f;
    triggers[1] = set ? b : 0.0f;
  }
  return set;
}
bool GetVrHandPose(int hand, KRVector* position, KRRotation* rotation) {
  KRVector p;
  KRRotation r;
  // The hand is tested first, so the bridge is not called for a number other than 0 or 1.
  if ((hand != 0 && hand != 1) || !RB::GetVrHandPose(hand, &p, &r)) return false;
  if (position) *position = p;
  if (rotation) *rotation = r;
  return true;
}
bool GetVrHeadPose(KRVector* position, KRVector* leanOffset) {
  KRVector p, l;
  if (!RB::GetVrHeadPose(&p, &l)) return false;
  if (position) *position = p;
  if (leanOffset) *leanOffset = l;
  return true;
}
void RequestVrHaptic(int hand, float amplitude, float seconds) {
  // A request for another hand number is ignored without any report.
  if (hand == 0 || hand == 1) RB::RequestVrHaptic(hand, amplitude, seconds);
}

// FindAttachmentByName, GetModelNodeCount and BuildHandOverlapMask are the model queries' own.
bool GetNodePosInAnim(ObjectHandle object, const char* node, const char* animation, KRVector* position) {
  KRVector p;
  // The model query of the same name takes the animation before the node, the reverse of this
  // function, so the two strings are swapped on purpose. Passing p itself instead of a pointer
  // selects that overload; a pointer here would make the function call itself.
  if (!node || !animation || !drev::compat::GetNodePosInAnim(object, animation, node, p)) return false;
  if (position) *position = p;
  return true;
}
bool GetNodeVertexCentreInAnim(ObjectHandle object, const char* node, const char* animation, KRVector* centre) {
  KRVector c;
  // Same swapped order and same choice of overload as in GetNodePosInAnim.
  if (!node || !animation || !drev::compat::GetNodeVertexCentreInAnim(object, animation, node, c)) return false;
  if (centre) *centre = c;
  return true;
}
bool GetNodeVertexBoundsInAnim(ObjectHandle object, const char* node, const char* animation, KRVector* minimum,
                               KRVector* maximum, KRVector* centre) {
  KRVector lo, hi, c;
  // The query fills all three vectors, so locals stand in for outputs the caller left null.
  if (!node || !animation || !drev::compat::GetNodeVertexBoundsInAnim(object, animation, node, lo, hi, c)) return false;
  if (minimum) *minimum = lo;
  if (maximum) *maximum = hi;
  if (centre) *centre = c;
  return true;
}
bool GetSocketTransformInAnim(ObjectHandle object, const char* socket, const char* animation, KRVector* position,
                              KRRotation* rotation) {
  KRVector p;
  KRRotation r;
  // The socket name also moves behind the animation name in the inner call.
  if (!socket || !animation || !drev::compat::GetSocketTransformInAnim(object, animation, socket, p, r)) return false;
  if (position) *position = p;
  if (rotation) *rotation = r;
  return true;
}
bool GetNodeVertexBounds(ObjectHandle object, int32_t node, KRVector* minimum, KRVector* maximum, KRVector* end1,
                         KRVector* end2) {
  KRVector lo, hi, a, b;
  // The reference arguments pick the model query rather than this pointer version. The node is
  // passed on as given, and its range is left to the query.
  if (!drev::compat::GetNodeVertexBounds(object, node, lo, hi, a, b)) return false;
  if (minimum) *minimum = lo;
  if (maximum) *maximum = hi;
  if (end1) *end1 = a;
  if (end2) *end2 = b;
  return true;
}
void SetWeaponModObject(int type, ObjectHandle handle) { RB::SetWeaponModObject(type, handle); }
void SetWeaponGripInfo(bool hasWeapon, int gripClass, bool gadget) { RB::SetWeaponGripInfo(hasWeapon, gripClass, gadget); }
void SetWeaponNameKey(const char* name) { RB::SetWeaponNameKey(name); }
void SetWeaponPerturb(float perturb) { RB::SetWeaponPerturb(perturb); }
void SetWeaponScope(bool active, float lens) { RB::SetWeaponScope(active, lens); }
void SetSunglassScope(int level, float lens) { RB::SetSunglassScope(level, lens); }

void PublishAmmoCounter(SurfaceHandle surface, int32_t width, int32_t height, int32_t version, const char* label) {
  RB::PublishAmmoCounter(surface, width, height, version, label);
}
void HideAmmoCounter() { RB::HideAmmoCounter(); }

bool GetVrGunTurnAngle(float* radians) { return RB::GetVrGunTurnAngle(radians); }
bool IsVrGunNearEye() { return RB::IsVrGunNearEye(); }
bool GetVrTwoHandGrip(float* blend, bool* supported) { return RB::GetVrTwoHandGrip(blend, supported); }
bool GetVrThrowRelease(KRVector* direction, float* speed) {
  KRVector d;
  float s = 0;
  if (!RB::GetVrThrowRelease(&d, &s)) return false;
  if (direction) *direction = d;
  if (speed) *speed = s;
  return true;
}
bool TakeVrMeleeSwing(KRVector* direction, float* speed) {
  KRVector d;
  float s = 0;
  // The outputs are copied only after the bridge reports a swing, so on false a caller's earlier
  // direction and speed remain.
  if (!RB::TakeVrMeleeSwing(&d, &s)) return false;
  if (direction) *direction = d;
  if (speed) *speed = s;
  return true;
}

bool SetCameraFieldOfView(ObjectHandle camera, float horizontal, float vertical) {
  KRObject* object = LookupObject(camera);
  // Object records of all types carry the camera fields, so the type is checked before writing; a
  // live handle to some other object gives false.
  if (!object || object->type != kCameraObjectType) return false;
  object->cameraFovX = horizontal;
  // The vertical angle is the one MakeClientRenderBridge hands on when objects are drawn through
  // this camera.
  object->cameraFovY = vertical;
  return true;
}

bool SetParticleSystemRate(ObjectHandle system, float particlesPerSecond) {
  KRObject* object = LookupObject(system);
  if (!object || object->type != OT_PARTICLESYSTEM) return false;
  // True means only that the handle names a particle system. The store turns a rate that is not
  // finite or not above 0 into no emission, and does the same for systems flagged as frozen or
  // never ageing.
  ClientStores::Instance().SetParticleSystemRate(object, particlesPerSecond);
  return true;
}

size_t ReadIniString(const char* section, const char* key, const char* defaultValue, char* buffer, size_t size,
                     const char* fileName) {
  return ReadProfileString(section, key, defaultValue, buffer, size, fileName);
}

bool WriteIniString(const char* section, const char* key, const char* value, const char* fileName) {
  return WriteProfileString(section, key, value, fileName);
}

namespace {

// The mutex covers both strings together, so a reader gets the pair as it stood between two
// updates. They hold at most 63 and 31 characters plus the terminator.
struct ContextStrings {
  std::mutex mutex;
  char world[64] = {};
  char second[32] = {};
};
ContextStrings& Context() {
  // Built on the first call, so it is ready even for code that runs during static initialisation.
  static ContextStrings context;
  return context;
}

// Copies as much as fits and terminates the result: 70 characters into a 64-byte buffer leave 63
// and a zero. A null source gives an empty string; a null or zero-sized target is left alone.
void CopyCut(char* to, size_t size, const char* from) {
  if (!to || size == 0) return;
  // strnlen stops at size - 1, so a long source is not read beyond what can be copied, and index n
  // stays inside the target.
  const size_t n = from ? strnlen(from, size - 1) : 0;
  if (n) std::memcpy(to, from, n);
  to[n] = 0;
}

// Both pointers are null until SetClientShellFactoryHandOver runs, so whoever fetches them has to
// allow for null.
ClientShellFactoryFn g_factory = nullptr;
ClientShellReleaseFn g_release = nullptr;

}  // namespace

// A null argument leaves that string as it was, so one of the two can be changed alone.
void SetContextStrings(const char* world, const char* second) {
  ContextStrings& c = Context();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (world) CopyCut(c.world, sizeof c.world, world);
  if (second) CopyCut(c.second, sizeof c.second, second);
}

void GetContextStrings(char* world, size_t worldSize, char* second, size_t secondSize) {
  ContextStrings& c = Context();
  std::lock_guard<std::mutex> lock(c.mutex);
  // Each buffer is optional, since CopyCut skips a null or zero-sized one. Text longer than the
  // caller's buffer is cut, with no sign to the caller.
  CopyCut(world, worldSize, c.world);
  CopyCut(second, secondSize, c.second);
}

// Replaces both pointers on each call, so passing null for one clears it instead of keeping the
// earlier value.
void SetClientShellFactoryHandOver(ClientShellFactoryFn create, ClientShellReleaseFn release) {
  g_factory = create;
  g_release = release;
}
ClientShellFactoryFn GetClientShellFactoryHandOver() { return g_factory; }
ClientShellReleaseFn GetClientShellReleaseHandOver() { return g_release; }

IKRClient* GetClientInterface() { return GetEngineClient(); }

}  // namespace drev::compat
