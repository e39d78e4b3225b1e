// The client services of game client code, over the frame composition's render bridge and
// the engine client.
#include "engine/server/interface/client_services.h"

#include <cstddef>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "engine/client/engine_client.h"
#include "engine/client/ini_profile.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/kr_object.h"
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
static_assert(offsetof(WeaponWheelEntry, weaponId) == offsetof(drev::engine::WeaponWheelItem, weaponId));
static_assert(offsetof(WeaponWheelEntry, gadget) == offsetof(drev::engine::WeaponWheelItem, secondGroup));
static_assert(offsetof(WeaponWheelEntry, empty) == offsetof(drev::engine::WeaponWheelItem, dimmed));
static_assert(offsetof(WeaponWheelEntry, icon) == offsetof(drev::engine::WeaponWheelItem, icon));
static_assert(std::is_trivially_copyable_v<WeaponWheelEntry> &&
              std::is_trivially_copyable_v<drev::engine::WeaponWheelItem>);

bool IsVrModeActive() { return RB::IsVrModeActive(); }

bool GetVrGunAim(KRVector* position, KRVector* direction) {
  KRVector p, d;
  if (!RB::GetVrGunAim(&p, &d)) return false;
  if (position) *position = p;
  if (direction) *direction = d;
  return true;
}

void SetCameraRect(ObjectHandle camera, bool fullScreen, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  const int32_t values[5] = {fullScreen ? 1 : 0, left, top, right, bottom};
  RB::SetCameraRect(camera, values);
}

void PublishOverlayPanel(int panel, SurfaceHandle surface, int32_t width, int32_t height, int32_t version,
                         const KRVector* position, uint32_t flags) {
  const float placement[3] = {position ? position->x : 0.0f, position ? position->y : 0.0f,
                              position ? position->z : 0.0f};
  RB::PublishOverlayPanel(panel, surface, width, height, version, placement, flags);
}

void HideOverlayPanel(int panel) { RB::HideOverlayPanel(panel); }

bool TakeWeaponWheelSelection(int32_t* weaponId) { return drev::engine::TakeWeaponWheelSelection(weaponId); }

void PublishWeaponWheelItems(const WeaponWheelEntry* items, int count) {
  drev::engine::WeaponWheelItem copy[kWeaponWheelCapacity];
  const int n = items && count > 0 ? (count < kWeaponWheelCapacity ? count : kWeaponWheelCapacity) : 0;
  if (n > 0) std::memcpy(static_cast<void*>(copy), items, sizeof(WeaponWheelEntry) * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) copy[i].icon[sizeof copy[i].icon - 1] = 0;
  drev::engine::PublishWeaponWheelItems(copy, n);
}

void SetWeaponModelObject(ObjectHandle handle) { RB::SetWeaponModelObject(handle); }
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
  if (!RB::TakeVrMeleeSwing(&d, &s)) return false;
  if (direction) *direction = d;
  if (speed) *speed = s;
  return true;
}
void RequestVrHaptic(int hand, float amplitude, float seconds) { RB::RequestVrHaptic(hand, amplitude, seconds); }

bool SetCameraFieldOfView(ObjectHandle camera, float horizontal, float vertical) {
  KRObject* object = LookupObject(camera);
  if (!object || object->type != kCameraObjectType) return false;
  object->cameraFovX = horizontal;
  object->cameraFovY = vertical;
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

struct ContextStrings {
  std::mutex mutex;
  char world[64] = {};
  char second[32] = {};
};
ContextStrings& Context() {
  static ContextStrings context;
  return context;
}

void CopyCut(char* to, size_t size, const char* from) {
  if (!to || size == 0) return;
  const size_t n = from ? strnlen(from, size - 1) : 0;
  if (n) std::memcpy(to, from, n);
  to[n] = 0;
}

ClientShellFactoryFn g_factory = nullptr;
ClientShellReleaseFn g_release = nullptr;

}  // namespace

void SetContextStrings(const char* world, const char* second) {
  ContextStrings& c = Context();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (world) CopyCut(c.world, sizeof c.world, world);
  if (second) CopyCut(c.second, sizeof c.second, second);
}

void GetContextStrings(char* world, size_t worldSize, char* second, size_t secondSize) {
  ContextStrings& c = Context();
  std::lock_guard<std::mutex> lock(c.mutex);
  CopyCut(world, worldSize, c.world);
  CopyCut(second, secondSize, c.second);
}

void SetClientShellFactoryHandOver(ClientShellFactoryFn create, ClientShellReleaseFn release) {
  g_factory = create;
  g_release = release;
}
ClientShellFactoryFn GetClientShellFactoryHandOver() { return g_factory; }
ClientShellReleaseFn GetClientShellReleaseHandOver() { return g_release; }

IKRClient* GetClientInterface() { return GetEngineClient(); }

}  // namespace drev::compat
