/*
 * Holds the latest values that game, VR and drawing code pass to one another, so that neither side
 * calls the other directly. Everything lives in one State: single values are atomics, records of
 * several fields are Guarded and copied whole, and texts have mutexes of their own. Most setters
 * replace the last value and most getters leave it in place, while the Take functions consume what
 * they return. Locks cover one record at a time, so two getters called in a row may see values
 * from different updates.
 */
#include "render/frame/render_bridge.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "engine/server/interface/hud_slots.h"

namespace drev::engine::RenderBridge {
namespace {

// A record copied in and out under its own mutex.
template <typename T>
class Guarded {
 public:
  void Set(const T& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    value_ = value;
  }
  T Get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return value_;
  }
  // Runs f under the lock, for changes that must read and write in one step. f must not use the
  // same record again, since the mutex is not recursive and would deadlock.
  template <typename F>
  auto With(F f) {
    std::lock_guard<std::mutex> lock(mutex_);
    return f(value_);
  }
  void Reset() { Set(T{}); }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

// While valid is false the other fields mean nothing, and the getters refuse to hand them out.
struct PosDir {
  bool valid = false;
  KRVector position;
  KRVector direction;
};
struct PosRot {
  bool valid = false;
  KRVector position;
  KRRotation rotation;
};
struct PointRec {
  bool valid = false;
  KRVector point;
};
struct AngleRec {
  bool valid = false;
  float angle = 0;
};
struct Caps {
  uint8_t bytes[3] = {};
};
struct VehicleHands {
  ObjectHandle handle = 0;
  uint64_t nodes[2] = {};
};
// A hand of -1 means no stick is in use.
struct Stick {
  int hand = -1;
  float x = 0, y = 0;
};
struct Reticle {
  int kind = 0;
  KRVector point;
};
struct Crosshair {
  int style = 0;
  float r = 0, g = 0, b = 0, alpha = 0;
};
struct Lens {
  int mode = 0;  // scope: active 0/1; sunglasses: mode 0..2
  float lens = 0;
};
// ever tells a grip of blend 0 from one that has not been set; only a reset lowers it again.
struct TwoHand {
  float blend = 0;
  bool supported = false;
  bool ever = false;
};
struct Flashlights {
  ObjectHandle first = 0, second = 0;
};
struct Stats {
  float values[drev::compat::kPlayerStats] = {};
  bool published = false;
};
struct Roomscale {
  float x = 0, z = 0;
};
// pending alone says whether a swing waits; position and speed stay behind after it has been
// taken.
struct Melee {
  bool pending = false;
  KRVector position;
  float speed = 0;
};
struct Throw {
  bool valid = false;
  KRVector position;
  float speed = 0;
};
// A duration above 0 marks a waiting request for that hand, so no separate flag is kept.
struct Haptic {
  float amplitude[2] = {};
  float duration[2] = {};
};
// The members do not share one mutex: worldName, perf and dataDirectory have their own, and
// profile and runtime share vrInfoMutex.
struct Texts {
  char worldName[64] = {};
  char profile[256] = {};
  VrRuntimeInfo runtime;
  char perf[160] = "[perf] no completed window yet";
  std::string dataDirectory = "drev";
};
struct Ripple {
  float x = 0, z = 0, time = 0, strength = 0;
};
// next is the slot to be written and count stops at 32, so the oldest entry lies count slots
// behind next.
struct RippleRing {
  Ripple ring[32];
  int next = 0;
  int count = 0;
};
// id is only compared, not followed, so it serves purely as the key of the record.
struct AiFlashlight {
  const void* id = nullptr;
  KRVector position;
  KRVector direction;
  ObjectHandle light = 0;
};

// The starting values here are written out again in ResetForTest for the atomics, so a changed
// default has to be changed in both places.
struct State {
  std::atomic<bool> vrMode{false};
  Guarded<PosDir> gunAim;
  Guarded<AngleRec> gunTurn;
  std::atomic<bool> gunNearEye{false};
  Guarded<PosRot> hands[2];
  Guarded<PosDir> head;  // position and lean offset
  std::atomic<float> legDirection{999.0f};
  std::atomic<float> legSpeed{-1.0f};
  std::atomic<float> legRate{1.0f};
  std::atomic<bool> crouch{false};
  std::atomic<uint8_t> controllerKind{0};
  Guarded<Caps> displayCaps;
  std::atomic<bool> walking{false};
  std::atomic<bool> inLiquid{false};
  std::atomic<bool> choiceWindow{false};
  std::atomic<bool> onVehicle{false};
  std::atomic<float> vehicleLean{0.0f};
  Guarded<PosRot> vehicleTransform;
  std::atomic<ObjectHandle> vehicleModel{0};
  Guarded<VehicleHands> vehicleHands;
  Guarded<PointRec> seatOffset;
  Guarded<PointRec> gripPoints[2];
  Guarded<Stick> stick;
  Guarded<Reticle> reticle;
  Guarded<Crosshair> crosshair;
  std::atomic<float> perturb{0.0f};
  Guarded<Lens> weaponScope;
  Guarded<Lens> sunglass;
  std::atomic<ObjectHandle> weaponModel{0};
  Guarded<PointRec> weaponViewOffset;
  std::atomic<ObjectHandle> weaponMods[3] = {0, 0, 0};
  // Three values packed into one word, so that a reader gets them from the same update without a
  // lock. The layout is in SetWeaponGripInfo; 0 reads back as no weapon, class -1 and flag off.
  std::atomic<uint16_t> gripInfo{0};
  Guarded<TwoHand> twoHand;
  Guarded<Flashlights> flashlights;
  std::atomic<ObjectHandle> flashlightModel{0};
  Guarded<PosDir> vrFlashlight;
  Guarded<Stats> stats;

  Guarded<Roomscale> roomscale;
  Guarded<Melee> melee;
  Guarded<Throw> throwRelease;
  Guarded<Haptic> haptic;
  std::atomic<float> vehicleYaw{0.0f};

  std::mutex worldNameMutex;
  std::mutex vrInfoMutex;  // interaction profile and runtime info
  std::mutex perfMutex;
  std::mutex dataDirMutex;
  Texts texts;

  std::mutex keyMutex;
  std::string weaponKey;
  std::atomic<uint32_t> keyVersion{0};

  std::atomic<double (*)()> rippleClock{nullptr};
  Guarded<RippleRing> ripples;
  Guarded<std::vector<AiFlashlight>> aiFlashlights;
  Guarded<VideoHooks> video;
};

// Built at the first call, which the language makes thread-safe, so the bridge can also be used
// while other statics are being initialised.
State& S() {
  static State state;
  return state;
}

// Turns away a null buffer and a size of 0 before CopyBridgeText, where cap - 1 would wrap around.
void CopyOut(char* buffer, size_t size, const char* text) {
  if (!buffer || size == 0) return;
  CopyBridgeText(buffer, size, text);
}

bool ValidHand(int hand) { return hand == 0 || hand == 1; }

}  // namespace

// Cuts the text to fit and ends it with a zero: "scope" into 4 bytes becomes "sco". dst must be
// non-null, cap at least 1, and the two ranges must not overlap. The cut counts bytes, so it may
// split a multi-byte character.
void CopyBridgeText(char* dst, size_t cap, const char* src) {
  if (!src) src = "";
  size_t n = std::strlen(src);
  if (n >= cap) n = cap - 1;
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

void SetVrModeActive(bool on) { S().vrMode.store(on); }
bool IsVrModeActive() { return S().vrMode.load(); }

// Anything incomplete stores an invalid record, so a lost pose replaces the old one instead of
// leaving it to be read.
void SetVrGunAim(const KRVector* position, const KRVector* direction, bool valid) {
  PosDir r;
  if (valid && position && direction) r = {true, *position, *direction};
  S().gunAim.Set(r);
}
// On false the outputs are left as they were. Either pointer may be null when the caller wants
// only the other value.
bool GetVrGunAim(KRVector* position, KRVector* direction) {
  const PosDir r = S().gunAim.Get();
  if (!r.valid) return false;
  if (position) *position = r.position;
  if (direction) *direction = r.direction;
  return true;
}

void SetVrGunTurnAngle(float radians, bool valid) { S().gunTurn.Set(valid ? AngleRec{true, radians} : AngleRec{}); }
// Unlike the pose getters, this one writes 0 to the output when there is no valid angle.
bool GetVrGunTurnAngle(float* radians) {
  const AngleRec r = S().gunTurn.Get();
  if (radians) *radians = r.valid ? r.angle : 0.0f;
  return r.valid;
}

void SetVrGunNearEye(bool near) { S().gunNearEye.store(near); }
bool IsVrGunNearEye() { return S().gunNearEye.load(); }

// A hand other than 0 or 1 is ignored, which keeps the array index in range.
void SetVrHandPose(int hand, const KRVector* position, const KRRotation* rotation, bool valid) {
  if (!ValidHand(hand)) return;
  PosRot r;
  if (valid && position && rotation) r = {true, *position, *rotation};
  S().hands[hand].Set(r);
}
bool GetVrHandPose(int hand, KRVector* position, KRRotation* rotation) {
  if (!ValidHand(hand)) return false;
  const PosRot r = S().hands[hand].Get();
  if (!r.valid) return false;
  if (position) *position = r.position;
  if (rotation) *rotation = r.rotation;
  return true;
}

// The lean offset travels in the record's direction field, and GetVrHeadPose reads it back from
// there.
void SetVrHeadPose(const KRVector* position, const KRVector* lean_offset, bool valid) {
  PosDir r;
  if (valid && position && lean_offset) r = {true, *position, *lean_offset};
  S().head.Set(r);
}
bool GetVrHeadPose(KRVector* position, KRVector* lean_offset) {
  const PosDir r = S().head.Get();
  if (!r.valid) return false;
  if (position) *position = r.position;
  if (lean_offset) *lean_offset = r.direction;
  return true;
}

void SetVrLegDirection(float direction) { S().legDirection.store(direction); }
float GetVrLegDirection() { return S().legDirection.load(); }
void SetVrLegSpeed(float units_per_second) { S().legSpeed.store(units_per_second); }
float GetVrLegSpeed() { return S().legSpeed.load(); }
// Returns the rate that was set before, in the same atomic step, so a caller can put it back
// later.
float SetVrLegAnimRate(float rate) { return S().legRate.exchange(rate); }
float GetVrLegAnimRate() { return S().legRate.load(); }
void SetVrPhysicalCrouch(bool on) { S().crouch.store(on); }
bool IsVrPhysicalCrouch() { return S().crouch.load(); }
void SetVrControllerKind(uint8_t kind) { S().controllerKind.store(kind); }
uint8_t GetVrControllerKind() { return S().controllerKind.load(); }

// A null pointer stores three zeros; it does not keep the earlier bytes.
void SetVrDisplayCaps(const uint8_t caps[3]) {
  Caps c;
  if (caps) std::memcpy(c.bytes, caps, 3);
  S().displayCaps.Set(c);
}
void GetVrDisplayCaps(uint8_t caps[3]) {
  if (!caps) return;
  const Caps c = S().displayCaps.Get();
  std::memcpy(caps, c.bytes, 3);
}

void SetPlayerWalking(bool on) { S().walking.store(on); }
bool IsPlayerWalking() { return S().walking.load(); }
void SetPlayerInLiquid(bool on) { S().inLiquid.store(on); }
bool IsPlayerInLiquid() { return S().inLiquid.load(); }
void SetChoiceWindowOpen(bool open) { S().choiceWindow.store(open); }
bool IsChoiceWindowOpen() { return S().choiceWindow.load(); }
void SetPlayerOnVehicle(bool on) { S().onVehicle.store(on); }
bool IsPlayerOnVehicle() { return S().onVehicle.load(); }
void SetVehicleLean(float radians) { S().vehicleLean.store(radians); }
float GetVehicleLean() { return S().vehicleLean.load(); }

void SetVehicleTransform(const KRVector* position, const KRRotation* rotation) {
  PosRot r;
  if (position && rotation) r = {true, *position, *rotation};
  S().vehicleTransform.Set(r);
}
bool GetVehicleTransform(KRVector* position, KRRotation* rotation) {
  const PosRot r = S().vehicleTransform.Get();
  if (!r.valid) return false;
  if (position) *position = r.position;
  if (rotation) *rotation = r.rotation;
  return true;
}

void SetVehicleModelObject(ObjectHandle handle) { S().vehicleModel.store(handle); }
ObjectHandle GetVehicleModelObject() { return S().vehicleModel.load(); }

// Nodes are kept only along with a handle; with handle 0 both are stored as 0, so none outlive
// their model.
void SetVehicleHandsModel(ObjectHandle handle, const uint64_t nodes[2]) {
  VehicleHands v;
  v.handle = handle;
  if (handle != 0 && nodes) {
    v.nodes[0] = nodes[0];
    v.nodes[1] = nodes[1];
  }
  S().vehicleHands.Set(v);
}
ObjectHandle GetVehicleHandsModel(uint64_t nodes[2]) {
  const VehicleHands v = S().vehicleHands.Get();
  if (nodes) {
    nodes[0] = v.nodes[0];
    nodes[1] = v.nodes[1];
  }
  return v.handle;
}

void SetVehicleSeatOffset(const KRVector* offset) { S().seatOffset.Set(offset ? PointRec{true, *offset} : PointRec{}); }
// A null offset returns false even when one is set, so this cannot be used just to ask whether an
// offset exists. GetVehicleGripPoint does allow that.
bool GetVehicleSeatOffset(KRVector* offset) {
  const PointRec r = S().seatOffset.Get();
  if (!r.valid || !offset) return false;
  *offset = r.point;
  return true;
}

void SetVehicleGripPoint(int hand, const KRVector* point, bool valid) {
  if (!ValidHand(hand)) return;
  S().gripPoints[hand].Set(valid && point ? PointRec{true, *point} : PointRec{});
}
bool GetVehicleGripPoint(int hand, KRVector* point) {
  if (!ValidHand(hand)) return false;
  const PointRec r = S().gripPoints[hand].Get();
  if (!r.valid) return false;
  if (point) *point = r.point;
  return true;
}

// One record serves both hands: an invalid hand or null axes clears the stick whichever hand had
// set it.
void SetVrVehicleStick(int hand, const float* axes) {
  Stick s;
  if (ValidHand(hand) && axes) s = {hand, axes[0], axes[1]};
  S().stick.Set(s);
}
bool GetVrVehicleStick(int* hand, float* x, float* y) {
  const Stick s = S().stick.Get();
  if (s.hand < 0) return false;
  if (hand) *hand = s.hand;
  if (x) *x = s.x;
  if (y) *y = s.y;
  return true;
}

// A kind without a point is stored as kind 0, so a non-zero kind always comes with a point.
void SetVrAimPoint(int kind, const KRVector* point) {
  Reticle r;
  if (kind != 0 && point) r = {kind, *point};
  S().reticle.Set(r);
}
// The point is left untouched when the result is 0.
int GetVrAimPoint(KRVector* point) {
  const Reticle r = S().reticle.Get();
  if (point && r.kind != 0) *point = r.point;
  return r.kind;
}

// Colour and alpha are limited to 0..1, so 1.5 is stored as 1; the style is stored as given.
void SetCrosshairStyle(int style, float r, float g, float b, float alpha) {
  auto clamp01 = [](float v) { return std::min(std::max(v, 0.0f), 1.0f); };
  S().crosshair.Set(Crosshair{style, clamp01(r), clamp01(g), clamp01(b), clamp01(alpha)});
}
int GetCrosshairStyle(float* r, float* g, float* b, float* alpha) {
  const Crosshair c = S().crosshair.Get();
  if (r) *r = c.r;
  if (g) *g = c.g;
  if (b) *b = c.b;
  if (alpha) *alpha = c.alpha;
  return c.style;
}

void SetWeaponPerturb(float perturb) {
  if (!(perturb > 0.0f)) perturb = 0.0f;  // NaN counts as 0
  S().perturb.store(std::min(perturb, 1.0f));
}
float GetWeaponPerturb() { return S().perturb.load(); }

void SetWeaponScope(bool active, float lens) { S().weaponScope.Set(Lens{active ? 1 : 0, lens}); }
// The lens value is written even while the scope is inactive, so the result has to be checked
// before it is used.
bool GetWeaponScope(float* lens) {
  const Lens l = S().weaponScope.Get();
  if (lens) *lens = l.lens;
  return l.mode != 0;
}

void SetSunglassScope(int mode, float lens) { S().sunglass.Set(Lens{mode, lens}); }
int GetSunglassScope(float* lens) {
  const Lens l = S().sunglass.Get();
  if (lens) *lens = l.lens;
  return l.mode;
}

void SetWeaponModelObject(ObjectHandle handle) { S().weaponModel.store(handle); }
ObjectHandle GetWeaponModelObject() { return S().weaponModel.load(); }
void SetWeaponViewOffset(const KRVector* offset) {
  S().weaponViewOffset.Set(offset ? PointRec{true, *offset} : PointRec{});
}
bool GetWeaponViewOffset(KRVector* offset) {
  const PointRec r = S().weaponViewOffset.Get();
  if (r.valid && offset) *offset = r.point;
  return r.valid;
}
// Types outside 0..2 are ignored here and read as handle 0 in the getter.
void SetWeaponModObject(int type, ObjectHandle handle) {
  if (type >= 0 && type <= 2) S().weaponMods[type].store(handle);
}
ObjectHandle GetWeaponModObject(int type) { return type >= 0 && type <= 2 ? S().weaponMods[type].load() : 0; }

// Bit 0 is has_weapon, bit 1 the flag, and the high byte the class plus 1, so that -1 fits. A
// weapon of class 2 without the flag gives 3 << 8 | 1 = 769, and reading takes 769 >> 8 = 3 back
// to 2. Classes -1..254 survive the trip; 255 would wrap and read as -1.
void SetWeaponGripInfo(bool has_weapon, int grip_class, bool flag) {
  const uint16_t high = static_cast<uint16_t>((grip_class + 1) & 0xFF);
  S().gripInfo.store(static_cast<uint16_t>((has_weapon ? 1 : 0) | (flag ? 2 : 0) | (high << 8)));
}
void GetWeaponGripInfo(bool* has_weapon, int* grip_class, bool* flag) {
  const uint16_t v = S().gripInfo.load();
  if (has_weapon) *has_weapon = (v & 1) != 0;
  if (flag) *flag = (v & 2) != 0;
  if (grip_class) *grip_class = static_cast<int>(v >> 8) - 1;
}

void SetVrTwoHandGrip(float blend, bool supported) { S().twoHand.Set(TwoHand{blend, supported, true}); }
// Both outputs are written in any case; the result says whether a grip has been set since the
// start or the last reset.
bool GetVrTwoHandGrip(float* blend, bool* supported) {
  const TwoHand t = S().twoHand.Get();
  if (blend) *blend = t.blend;
  if (supported) *supported = t.supported;
  return t.ever;
}

void SetFlashlightObjects(ObjectHandle first, ObjectHandle second) { S().flashlights.Set({first, second}); }
ObjectHandle GetFlashlightObject() { return S().flashlights.Get().first; }
// Handle 0 marks an empty slot, so it is rejected first; otherwise it would match whenever one of
// the two is unset.
bool IsFlashlightObject(ObjectHandle handle) {
  const Flashlights f = S().flashlights.Get();
  return handle != 0 && (handle == f.first || handle == f.second);
}
void SetFlashlightModelObject(ObjectHandle handle) { S().flashlightModel.store(handle); }
ObjectHandle GetFlashlightModelObject() { return S().flashlightModel.load(); }

void SetVrFlashlightPose(const KRVector* position, const KRVector* direction, bool valid) {
  PosDir r;
  if (valid && position && direction) r = {true, *position, *direction};
  S().vrFlashlight.Set(r);
}
bool GetVrFlashlightPose(KRVector* position, KRVector* direction) {
  const PosDir r = S().vrFlashlight.Get();
  if (!r.valid) return false;
  if (position) *position = r.position;
  if (direction) *direction = r.direction;
  return true;
}

// Values may arrive in any order, but published goes up only with the health value, and later
// writes leave it up.
void SetPlayerStat(int index, float value) {
  if (index < 0 || index >= drev::compat::kPlayerStats) return;
  S().stats.With([&](Stats& s) {
    s.values[index] = value;
    if (index == drev::compat::kStatHealth) s.published = true;
  });
}

// ---- take-once events ----

void AddVrRoomscaleMove(float dx, float dz) {
  // Moves add up until they are taken, so several small steps between two takes arrive as one sum.
  S().roomscale.With([&](Roomscale& r) {
    r.x += dx;
    r.z += dz;
  });
}
bool TakeVrRoomscaleMove(float* x, float* z) {
  // Copying and zeroing happen under one lock; as separate steps they would lose a move added in
  // between.
  const Roomscale r = S().roomscale.With([](Roomscale& r) {
    const Roomscale taken = r;
    r = {};
    return taken;
  });
  if (x) *x = r.x;
  if (z) *z = r.z;
  // Tells whether the sum is non-zero, not whether anything was added: 0.5 followed by -0.5 gives
  // false.
  return r.x != 0.0f || r.z != 0.0f;
}

// Only one swing is held; a new one replaces a swing that has not been taken yet.
void PostVrMeleeSwing(const KRVector& hand_position, float speed) { S().melee.Set(Melee{true, hand_position, speed}); }
bool TakeVrMeleeSwing(KRVector* hand_position, float* speed) {
  // The copy is made before pending is cleared, so it still says whether there was a swing, and
  // two takers cannot both get it.
  const Melee m = S().melee.With([](Melee& m) {
    const Melee taken = m;
    m.pending = false;
    return taken;
  });
  if (!m.pending) return false;
  if (hand_position) *hand_position = m.position;
  if (speed) *speed = m.speed;
  return true;
}
void ClearVrMeleeSwing() {
  S().melee.With([](Melee& m) { m.pending = false; });
}

// An invalid release keeps the old position but stores the speed; GetVrThrowRelease hides both
// while valid is false.
void SetVrThrowRelease(const KRVector* position, float speed, bool valid) {
  S().throwRelease.With([&](Throw& t) {
    t.valid = valid;
    if (valid && position) t.position = *position;
    t.speed = speed;
  });
}
// Reading does not consume the release: the same one is returned until the next SetVrThrowRelease.
bool GetVrThrowRelease(KRVector* position, float* speed) {
  const Throw t = S().throwRelease.Get();
  if (!t.valid) return false;
  if (position) *position = t.position;
  if (speed) *speed = t.speed;
  return true;
}

// Replaces a request still waiting for that hand. A duration of 0 or less therefore cancels it, as
// TakeVrHapticRequest then finds nothing.
void RequestVrHaptic(int hand, float amplitude, float duration) {
  if (!ValidHand(hand)) return;
  S().haptic.With([&](Haptic& h) {
    h.amplitude[hand] = amplitude;
    h.duration[hand] = duration;
  });
}
bool TakeVrHapticRequest(int hand, float* amplitude, float* duration) {
  if (!ValidHand(hand)) return false;
  return S().haptic.With([&](Haptic& h) {
    // Written as a negation so that a NaN duration counts as no request.
    if (!(h.duration[hand] > 0.0f)) return false;
    if (amplitude) *amplitude = h.amplitude[hand];
    if (duration) *duration = h.duration[hand];
    h.amplitude[hand] = h.duration[hand] = 0.0f;
    return true;
  });
}

// A second delta before the take replaces the first; they are not added up as the roomscale moves
// are.
void SetVehicleCameraYawDelta(float delta) { S().vehicleYaw.store(delta); }
float TakeVehicleCameraYawDelta() { return S().vehicleYaw.exchange(0.0f); }

// ---- texts ----

void SetCurrentWorldName(const char* name) {
  std::lock_guard<std::mutex> lock(S().worldNameMutex);
  // A null name stores an empty text.
  CopyBridgeText(S().texts.worldName, sizeof S().texts.worldName, name);
}
void GetCurrentWorldName(char* buffer, size_t size) {
  std::lock_guard<std::mutex> lock(S().worldNameMutex);
  CopyOut(buffer, size, S().texts.worldName);
}

void SetVrInteractionProfile(const char* path) {
  std::lock_guard<std::mutex> lock(S().vrInfoMutex);
  CopyBridgeText(S().texts.profile, sizeof S().texts.profile, path);
}
void GetVrInteractionProfile(char* buffer, size_t size) {
  std::lock_guard<std::mutex> lock(S().vrInfoMutex);
  CopyOut(buffer, size, S().texts.profile);
}

// The arrays come from the caller and may be filled to the last byte, so both names are ended by
// force before a reader treats them as strings.
void SetVrRuntimeInfo(const VrRuntimeInfo& info) {
  std::lock_guard<std::mutex> lock(S().vrInfoMutex);
  S().texts.runtime = info;
  S().texts.runtime.runtimeName[sizeof info.runtimeName - 1] = '\0';
  S().texts.runtime.systemName[sizeof info.systemName - 1] = '\0';
}
void SetVrRuntimeInfo(const char* runtime, const char* system, int eye_width, int eye_height, int samples) {
  VrRuntimeInfo info;
  CopyBridgeText(info.runtimeName, sizeof info.runtimeName, runtime);
  CopyBridgeText(info.systemName, sizeof info.systemName, system);
  info.eyeWidth = eye_width;
  info.eyeHeight = eye_height;
  info.samples = samples;
  // The record is filled without a lock, and the other overload takes vrInfoMutex; holding it here
  // as well would deadlock.
  SetVrRuntimeInfo(info);
}
void GetVrRuntimeInfo(VrRuntimeInfo* out) {
  if (!out) return;
  std::lock_guard<std::mutex> lock(S().vrInfoMutex);
  *out = S().texts.runtime;
}

void SetPerfSummary(const char* text) {
  // Null keeps the last summary, whereas the world name and the profile become empty.
  if (!text) return;
  std::lock_guard<std::mutex> lock(S().perfMutex);
  CopyBridgeText(S().texts.perf, sizeof S().texts.perf, text);
}
void GetPerfSummary(char* buffer, size_t size) {
  std::lock_guard<std::mutex> lock(S().perfMutex);
  CopyOut(buffer, size, S().texts.perf);
}
std::string GetPerfSummary() {
  std::lock_guard<std::mutex> lock(S().perfMutex);
  return S().texts.perf;
}

void SetDataDirectory(const char* path) {
  std::lock_guard<std::mutex> lock(S().dataDirMutex);
  // Null or empty falls back to the current directory, so a path built from the result does not
  // start at the root by accident.
  S().texts.dataDirectory = path && *path ? path : ".";
}
std::string GetDataDirectory() {
  std::lock_guard<std::mutex> lock(S().dataDirMutex);
  return S().texts.dataDirectory;
}

// ---- weapon name key ----

std::string MakeWeaponNameKey(const char* name) {
  std::string key;
  // Letters are lowered, digits kept, and each run of other bytes becomes one underscore, with
  // none at either end: "Plasma Gun Mk-2!" gives "plasma_gun_mk_2". Bytes outside ASCII count as
  // separators, and a null name gives an empty key.
  for (const char* p = name ? name : ""; *p; ++p) {
    const char c = *p;
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      key += c;
    } else if (c >= 'A' && c <= 'Z') {
      key += static_cast<char>(c - 'A' + 'a');
    } else if (!key.empty() && key.back() != '_') {
      key += '_';
    }
  }
  while (!key.empty() && key.back() == '_') key.pop_back();
  return key;
}

void SetWeaponNameKey(const char* name) {
  std::string key = MakeWeaponNameKey(name);
  {
    std::lock_guard<std::mutex> lock(S().keyMutex);
    S().weaponKey = std::move(key);
  }
  // Counted up after the key is stored, so whoever sees the new number also finds the new key or a
  // later one. Setting the same name again counts too.
  S().keyVersion.fetch_add(1);
}

// The pointer is to a buffer of the calling thread and its text changes with that thread's next
// call, so copy it to keep it. Keys beyond 63 characters are cut here, though stored in full.
const char* GetWeaponNameKey() {
  thread_local char buffer[64];
  std::lock_guard<std::mutex> lock(S().keyMutex);
  CopyBridgeText(buffer, sizeof buffer, S().weaponKey.c_str());
  return buffer;
}

// Read the version before the key: a change in between then costs one extra refresh, while the
// other order could miss it.
uint32_t GetWeaponNameKeyVersion() { return S().keyVersion.load(); }

// ---- water ripples ----

void SetRippleClock(double (*now_seconds)()) { S().rippleClock.store(now_seconds); }

void AddWaterRipple(float x, float z, float strength) {
  // Loaded once, so the null test and the call use the same pointer. Without a clock the ripple is
  // stamped 0.
  double (*clock)() = S().rippleClock.load();
  const float now = clock ? static_cast<float>(clock()) : 0.0f;
  S().ripples.With([&](RippleRing& r) {
    r.ring[r.next] = Ripple{x, z, now, strength};
    // After slot 31 comes slot 0, so from the 33rd ripple on the oldest one is overwritten.
    r.next = (r.next + 1) % 32;
    r.count = std::min(r.count + 1, 32);
  });
}

// Fills the list from the oldest ripple to the newest. now must come from the same clock as the
// stamps, or the ages mean nothing.
void CollectRecentRipples(std::vector<SnapshotRipple>& list, double now) {
  list.clear();
  S().ripples.With([&](RippleRing& r) {
    // Adding 32 keeps the difference from going negative: next 3 and count 3 start at slot 0, next
    // 5 and count 32 at slot 5.
    const int first = (r.next - r.count + 32) % 32;
    for (int i = 0; i < r.count; ++i) {
      const Ripple& rp = r.ring[(first + i) % 32];
      // Ages are compared in the float the stamp was stored in, so a ripple stamped
      // exactly 2.5 s ago counts.
      const float age = static_cast<float>(now) - rp.time;
      // A stamp later than now gives a negative age and is skipped as well.
      if (age >= 0.0f && age <= 2.5f) list.push_back(SnapshotRipple{rp.x, rp.z, rp.time, rp.strength});
    }
  });
}

// ---- AI flashlights ----

void UpdateAiFlashlight(const void* flashlight, const KRVector* position, const KRVector* direction,
                        ObjectHandle light, bool on) {
  // One record per flashlight id: switching off removes it, and switching on adds it or replaces
  // it in place.
  S().aiFlashlights.With([&](std::vector<AiFlashlight>& list) {
    auto it = std::find_if(list.begin(), list.end(), [&](const AiFlashlight& f) { return f.id == flashlight; });
    if (!on) {
      if (it != list.end()) list.erase(it);
      return;
    }
    // A lit flashlight without a full pose keeps its earlier record, if it has one.
    if (!position || !direction) return;
    const AiFlashlight record{flashlight, *position, *direction, light};
    if (it != list.end()) {
      *it = record;
    } else {
      list.push_back(record);
    }
  });
}

bool FindNearestAiFlashlight(const KRVector& point, KRVector* position, KRVector* direction, ObjectHandle* light) {
  return S().aiFlashlights.With([&](std::vector<AiFlashlight>& list) {
    const AiFlashlight* best = nullptr;
    float best_d = 0.0f;
    for (const AiFlashlight& f : list) {
      const float dx = f.position.x - point.x, dy = f.position.y - point.y, dz = f.position.z - point.z;
      // Squared distances order the same way as real ones, so no root is needed.
      const float d = dx * dx + dy * dy + dz * dz;
      // The first entry is taken through !best, since best_d starts at 0 and nothing could be
      // nearer. On a tie the earlier entry stays.
      if (!best || d < best_d) {
        best = &f;
        best_d = d;
      }
    }
    if (!best) return false;
    // Copied out while the lock is held, because best points into the list and an update could
    // move or erase its entry.
    if (position) *position = best->position;
    if (direction) *direction = best->direction;
    if (light) *light = best->light;
    return true;
  });
}

// ---- video hooks ----

void SetVideoHooks(const VideoHooks* hooks) { S().video.Set(hooks ? *hooks : VideoHooks{}); }
int PlayVideo(const char* path, int flags) {
  // The hooks are copied and called after the lock is released, so a hook may itself call
  // SetVideoHooks. A copied hook can still run just after it was replaced, so it has to stay
  // callable. Without a play hook the result is -1.
  const VideoHooks h = S().video.Get();
  return h.play ? h.play(path, flags) : -1;
}
// True means that a stop hook was called, not that a video was playing.
bool StopVideo() {
  const VideoHooks h = S().video.Get();
  if (!h.stop) return false;
  h.stop();
  return true;
}
bool DrawVideo() {
  const VideoHooks h = S().video.Get();
  return h.draw ? h.draw() : false;
}
bool IsVideoPlaying() {
  const VideoHooks h = S().video.Get();
  return h.isPlaying ? h.isPlaying() : false;
}

// Resets the fields one after another, not as one step, so a thread running alongside can see a
// mix of old and default values.
void ResetForTest() {
  State& s = S();
  s.vrMode = false;
  s.gunAim.Reset();
  s.gunTurn.Reset();
  s.gunNearEye = false;
  s.hands[0].Reset();
  s.hands[1].Reset();
  s.head.Reset();
  s.legDirection = 999.0f;
  s.legSpeed = -1.0f;
  s.legRate = 1.0f;
  s.crouch = false;
  s.controllerKind = 0;
  s.displayCaps.Reset();
  s.walking = s.inLiquid = s.choiceWindow = s.onVehicle = false;
  s.vehicleLean = 0.0f;
  s.vehicleTransform.Reset();
  s.vehicleModel = 0;
  s.vehicleHands.Reset();
  s.seatOffset.Reset();
  s.gripPoints[0].Reset();
  s.gripPoints[1].Reset();
  s.stick.Reset();
  s.reticle.Reset();
  s.crosshair.Reset();
  s.perturb = 0.0f;
  s.weaponScope.Reset();
  s.sunglass.Reset();
  s.weaponModel = 0;
  s.weaponViewOffset.Reset();
  for (auto& m : s.weaponMods) m = 0;
  s.gripInfo = 0;
  s.twoHand.Reset();
  s.flashlights.Reset();
  s.flashlightModel = 0;
  s.vrFlashlight.Reset();
  s.stats.Reset();
  s.roomscale.Reset();
  s.melee.Reset();
  s.throwRelease.Reset();
  s.haptic.Reset();
  s.vehicleYaw = 0.0f;
  {
    // The texts are replaced as a whole, so all four of their mutexes are needed; scoped_lock
    // takes them together without risking a deadlock over the order.
    std::scoped_lock lock(s.worldNameMutex, s.vrInfoMutex, s.perfMutex, s.dataDirMutex);
    s.texts = Texts{};
  }
  {
    std::lock_guard<std::mutex> lock(s.keyMutex);
    s.weaponKey.clear();
  }
  // The count starts over, so a version remembered from before the reset can no longer be compared
  // with it.
  s.keyVersion = 0;
  s.rippleClock = nullptr;
  s.ripples.Reset();
  s.aiFlashlights.Reset();
  s.video.Reset();
}

}  // namespace drev::engine::RenderBridge
