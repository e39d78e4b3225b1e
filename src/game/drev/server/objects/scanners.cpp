/*
 * Runs the level's watching devices: a turning camera and search lights that look for players and
 * bodies inside a cone. Creation properties give the cone, the range and a yaw sweep, and
 * YawSweep::Start picks the first state. Each running update moves the sweep one step, asks the
 * character manager what the scanner sees, and turns the answer into a state, a light, a sound or
 * a trigger message. Sweep and detection share state_ and previousState_, so a step in a state the
 * sweep doesn't know leaves the head where it is. Handles to other objects are paired with
 * inter-object links, whose MID_LINKBROKEN message clears them.
 */
#include "drev/server/objects/scanners.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "drev/server/characters/character.h"
#include "drev/server/characters/character_queries.h"
#include "drev/shared/game_messages.h"
#include "drev/server/game_server_shell.h"
#include "drev/server/object_messages.h"
#include "drev/server/server_managers.h"
#include "drev/server/server_player.h"
#include "drev/server/server_utilities.h"
#include "drev/shared/surface_mgr.h"
#include "drev/server/objects/volume_brush.h"
#include "drev/shared/weapon_mgr.h"
#include "world_state.h"

// ---- Class records ----

#define DREV_SCANNER_PROPS                                          \
  DREV_DESTRUCTIBLE_MODEL_PROPS                                     \
  ADD_STRINGPROP_FLAG(Filename, "", 0x4014)                         \
  ADD_STRINGPROP_FLAG(Skin, "", 0x4000)                             \
  ADD_STRINGPROP_FLAG(DestroyedFilename, "", 0x4014)                \
  ADD_STRINGPROP_FLAG(DestroyedSkin, "", 0x4000)                    \
  ADD_VECTORPROP_VAL_FLAG(Scale, 0, 0, 0, 0x1)                      \
  ADD_BOOLPROP_FLAG(Visible, true, 0x1)                             \
  ADD_BOOLPROP_FLAG(Solid, true, 0x1)                               \
  ADD_BOOLPROP_FLAG(Gravity, false, 0x1)                            \
  ADD_BOOLPROP_FLAG(MoveToFloor, false, 0x1)                        \
  ADD_REALPROP_FLAG(Translucency, 1, 0x1)                           \
  ADD_REALPROP(FOV, 45)                                             \
  ADD_REALPROP_FLAG(VisualRange, 1000, 0x2)                         \
  ADD_STRINGPROP_FLAG(SpotTarget, "", 0x2000)                       \
  ADD_STRINGPROP(SpotMessage, "")                                   \
  ADD_LONGINTPROP(PlayerTeamFilter, 0)

// The scanners' own damage values come first: the first entry of a name answers.
BEGIN_CLASS_PROPS(CScanner)
  ADD_REALPROP_FLAG(HitPoints, 1, 0x40)
  ADD_REALPROP_FLAG(MaxHitPoints, 10, 0x40)
  ADD_REALPROP_FLAG(Armor, 0, 0x40)
  ADD_REALPROP_FLAG(MaxArmor, 0, 0x40)
  DREV_SCANNER_PROPS
END_CLASS_PROPS(CScanner, &Prop_ClassRecord, ClassFlagHidden)

BEGIN_CLASS_PROPS(SecurityCamera)
  ADD_STRINGPROP_FLAG(Filename, "Props\\Models\\SecurityCam.abc", 0x4014)
  ADD_STRINGPROP_FLAG(Skin, "Props\\Skins\\SecurityCam.dtx", 0x4000)
  ADD_STRINGPROP_FLAG(DestroyedFilename, "Props\\Models\\SecurityCamBroke.abc", 0x4014)
  ADD_STRINGPROP_FLAG(DestroyedSkin, "Props\\Skins\\SecurityCamBroke.dtx", 0x4000)
  ADD_REALPROP(Yaw1, -45)
  ADD_REALPROP(Yaw2, 45)
  ADD_REALPROP(YawTime, 5)
  ADD_REALPROP(FOV, 60)
  ADD_REALPROP_FLAG(VisualRange, 768, 0x2)
  ADD_REALPROP(Yaw1PauseTime, 2)
  ADD_REALPROP(Yaw2PauseTime, 2)
  ADD_REALPROP_FLAG(SoundRadius, 896, 0x2)
  ADD_STRINGPROP_FLAG(DebrisType, "Machinery", 0x20000)
END_CLASS_PROPS(SecurityCamera, &CScanner_ClassRecord, 0)

BEGIN_CLASS_PROPS(SearchLight)
  ADD_STRINGPROP_FLAG(Filename, "Props\\Models\\SpotLight.abc", 0x4014)
  ADD_STRINGPROP_FLAG(Skin, "Props\\Skins\\SpotLight.dtx", 0x4000)
  ADD_STRINGPROP_FLAG(DestroyedFilename, "Props\\Models\\SpotLight.abc", 0x4014)
  ADD_STRINGPROP_FLAG(DestroyedSkin, "Props\\Skins\\SpotLightBroke.dtx", 0x4000)
  ADD_BOOLPROP(StartOn, true)
  ADD_STRINGPROP_FLAG(Target, "", 0x2000)
  ADD_REALPROP(FOV, 20)
  ADD_REALPROP(Yaw1, -45)
  ADD_REALPROP(Yaw2, 45)
  ADD_REALPROP(YawTime, 5)
  ADD_REALPROP(Yaw1PauseTime, 0)
  ADD_REALPROP(Yaw2PauseTime, 0)
  ADD_LONGINTPROP_FLAG(SpecialFXStuff, 0, 0x220)
  ADD_REALPROP_FLAG(BeamRadius, 25, 0x200)
  ADD_REALPROP_FLAG(BeamAlpha, 0.6, 0x200)
  ADD_REALPROP_FLAG(BeamRotationTime, 20, 0x200)
  ADD_REALPROP_FLAG(LightRadius, 75, 0x200)
  ADD_COLORPROP_FLAG(LightColor, 255, 255, 255, 0x200)
  ADD_BOOLPROP_FLAG(BeamAdditive, true, 0x200)
  ADD_LONGINTPROP_FLAG(LensFlareProps, 0, 0x420)
  ADD_BOOLPROP_FLAG(InSkyBox, false, 0x401)
  ADD_BOOLPROP_FLAG(SpriteOnly, true, 0x401)
  ADD_BOOLPROP_FLAG(CreateSprite, false, 0x400)
  ADD_BOOLPROP_FLAG(UseObjectAngle, false, 0x400)
  ADD_REALPROP_FLAG(MinAngle, 18, 0x400)
  ADD_REALPROP_FLAG(SpriteOffset, 0, 0x400)
  ADD_REALPROP_FLAG(MinSpriteAlpha, 0, 0x400)
  ADD_REALPROP_FLAG(MaxSpriteAlpha, 1, 0x400)
  ADD_REALPROP_FLAG(MinSpriteScale, 1, 0x400)
  ADD_REALPROP_FLAG(MaxSpriteScale, 1, 0x400)
  ADD_STRINGPROP_FLAG(SpriteFile, "", 0x4400)
  ADD_BOOLPROP_FLAG(BlindingFlare, false, 0x400)
  ADD_REALPROP_FLAG(BlindObjectAngle, 5, 0x400)
  ADD_REALPROP_FLAG(BlindCameraAngle, 90, 0x400)
  ADD_REALPROP_FLAG(MinBlindScale, 1, 0x400)
  ADD_REALPROP_FLAG(MaxBlindScale, 10, 0x400)
  ADD_BOOLPROP_FLAG(SpriteAdditive, true, 0x400)
  ADD_STRINGPROP_FLAG(SpriteFile, "Spr\\SearchLightFlare.spr", 0x4400)
  ADD_REALPROP_FLAG(MinAngle, 90, 0x400)
  ADD_REALPROP_FLAG(SpriteOffset, 15, 0x400)
  ADD_REALPROP_FLAG(MinSpriteScale, 0.5, 0x400)
  ADD_REALPROP_FLAG(MaxSpriteScale, 1, 0x400)
  ADD_BOOLPROP_FLAG(BlindingFlare, true, 0x400)
  ADD_REALPROP_FLAG(BlindObjectAngle, 5, 0x400)
  ADD_REALPROP_FLAG(BlindCameraAngle, 90, 0x400)
  ADD_REALPROP_FLAG(MinBlindScale, 1, 0x400)
  ADD_REALPROP_FLAG(MaxBlindScale, 10, 0x400)
END_CLASS_PROPS(SearchLight, &CScanner_ClassRecord, 0)

DEFINE_CLASS_NOPROPS(ControlledSearchLight, &SearchLight_ClassRecord, ClassFlagHidden)

namespace {

constexpr float kPi = 3.14159265358979f;
// Degrees to radians: 45 degrees becomes about 0.785. Level properties are in degrees, while the
// sweep keeps its yaw in radians.
constexpr float kDegrees = kPi / 180.0f;
constexpr const char* kDetectSound = "Snd\\Props\\SecurityCamera\\Detect.wav";
constexpr const char* kLoopSound = "Snd\\Props\\SecurityCamera\\Loop.wav";
constexpr const char* kFocusingSound = "Snd\\Props\\SecurityCamera\\Focusing.wav";
constexpr const char* kDisablerModel = "Guns\\Models_HH\\Cameradis_hh.abc";
constexpr const char* kDisablerSkin = "Guns\\Skins_HH\\Cameradis_hh.dtx";
constexpr const char* kDisablerSound = "Guns\\Snd\\Cam_dis\\activate.wav";
constexpr uint32_t kCameraTargetFlag = 0x2000;  // the camera-disabler gadget looks for it
// Compared with the instant damage type of the ammo a GADGET command names; other ammo leaves the
// camera as it is.
constexpr int32_t kCameraDisablerDamage = 21;

// Without a server the vector comes back as it was constructed, so callers have nothing to check.
KRVector PositionOf(ObjectHandle h) {
  KRVector pos;
  if (g_pKRServer) g_pKRServer->GetObjectPos(h, &pos);
  return pos;
}

// A duration of 0 is how the code here marks a timer as not running: the next use finds 0 and
// starts it afresh.
void ClearTimer(CTimer& t) {
  t.duration = 0;
  t.pauseTime = 0;
  t.on = 0;
}

// One walk serves the writer and the reader, so the order of these three lines is the order in the
// record.
template <class V, class Timer>
void TimerFields(V& v, Timer& t) {
  v.f32(t.start);
  v.f32(t.duration);
  v.f32(t.pauseTime);
}

// The handle is zeroed through the reference, even without a server, so a second call does
// nothing.
void KillLoop(HSOUNDDE& sound) {
  if (sound && g_pKRServer) g_pKRServer->KillSoundLoop(sound);
  sound = 0;
}

// Removes an attached object of the scanner and its attachment.
void RemoveAttached(ObjectHandle owner, ObjectHandle& object) {
  // The attachment is looked up and taken away while the object still exists, then the object
  // goes. If no attachment is found the object is removed all the same, and the caller's handle is
  // zeroed so that it cannot be used again.
  IKRServer* s = g_pKRServer;
  if (!s || !object) return;
  void* token = nullptr;
  if (s->FindAttachment(owner, object, &token) == KR_OK && token) s->RemoveAttachment(token);
  s->RemoveObject(object);
  object = 0;
}

}  // namespace

// Decides what a scanner's ray can strike: 0 lets the ray pass, anything else stops it. userData
// carries the scanner's own handle as a pointer-sized number, not an address, so that the ray does
// not stop on the scanner it starts from. Surfaces marked as see-through let it pass too, and
// volume brushes are left to the last filter.
int ScannerObjectFilter(ObjectHandle handle, void* userData) {
  if (!handle) return 0;
  if (userData && handle == static_cast<ObjectHandle>(reinterpret_cast<uintptr_t>(userData))) return 0;
  const CSurfaceMgr* surfaces = CSurfaceMgr::Instance();
  const SurfaceRecord* surface = surfaces ? surfaces->GetSurface(GetSurfaceTypeOfObject(handle)) : nullptr;
  if (surface && surface->bCanSeeThrough) return 0;
  return ObjectFilterNotVolumeBrush(handle, userData);
}

// For looking at a point instead of an object: bodies and character hit boxes don't block the view
// here, so somebody standing in the way does not hide the point.
int ScannerPositionFilter(ObjectHandle handle, void* userData) {
  if (!handle) return 0;
  if (IsBody(handle) || IsCharacterHitBox(handle)) return 0;
  return ScannerObjectFilter(handle, userData);
}

// ---- CScanner ----

CScanner::CScanner() { damage_.removeWhenDestroyed = 0; }

// Breaks the focus link while the handle is still known. During world teardown the link is left
// alone.
CScanner::~CScanner() {
  IKRServer* s = g_pKRServer;
  if (s && focusObject_ && !drev::compat::IsWorldTearingDown()) s->BreakInterObjectLink(GetHandle(), focusObject_);
}

// OnSave and OnLoad both walk this list, so its order is the save format: a field added, moved or
// dropped here shifts the ones read after it.
template <class V, class Rec>
void CScanner::SaveFields(V& v, Rec& self) {
  v.u8(self.canSpot_);
  v.f32(self.cosHalfFov_);
  v.f32(self.visualRangeSq_);
  v.vec(self.initialRotation_);
  v.str(self.destroyedFilename_);
  v.str(self.destroyedSkin_);
  v.str(self.spotMessage_);
  v.str(self.spotTarget_);
  TimerFields(v, self.focusTimer_);
}

uint32_t CScanner::HandleEngineMessage(uint32_t id, void* data, float argument) {
  IKRServer* s = g_pKRServer;
  const int kind = CreateKindOf(argument);
  switch (id) {
    case MID_PRECREATE: {
      // Prop handles the message first and its result is returned; the scanner's own properties
      // are read afterwards, and the early return keeps Prop from getting the message twice.
      const uint32_t result = Prop::HandleEngineMessage(id, data, argument);
      if (HasCreationProperties(kind)) {
        float fov = 45, range = 1000;
        ReadPropReal("FOV", &fov);
        ReadPropReal("VisualRange", &range);
        // The sine of 90 degrees minus half the angle is the cosine of half the angle. FOV 45
        // gives sin(67.5) = 0.924 and FOV 60 gives sin(60) = 0.866. InCone compares this with a
        // dot product, so a wider view means a smaller number.
        cosHalfFov_ = std::sin((90.0f - fov / 2.0f) * kDegrees);
        // Kept squared so that range tests need no square root: 768 becomes 589824.
        visualRangeSq_ = range * range;
        destroyedFilename_.ReadProp("DestroyedFilename");
        destroyedSkin_.ReadProp("DestroyedSkin");
        spotMessage_.ReadProp("SpotMessage");
        spotTarget_.ReadProp("SpotTarget");
        int32_t team = 0;
        if (ReadPropLong("PlayerTeamFilter", &team)) playerTeamFilter_ = static_cast<uint32_t>(team);
        float rotation[3] = {};
        // The placed angles are kept because the sweep starts from the y angle and a search light
        // returns to them on RESET.
        if (ReadPropRotation("Rotation", rotation)) initialRotation_ = KRVector{rotation[0], rotation[1], rotation[2]};
        if (auto* ocs = static_cast<ObjectCreateStruct*>(data)) ocs->flags |= 0x800000;
      }
      return result;
    }
    case MID_INITIALUPDATE:
      // The destroyed look is needed only once the scanner breaks, so its model and skin are
      // cached now instead of being loaded in the middle of play.
      if (s && destroyedFilename_.HasText()) s->CacheFile(1, destroyedFilename_.Text());
      if (s && destroyedSkin_.HasText()) s->CacheFile(2, destroyedSkin_.Text());
      break;
    case MID_LINKBROKEN:
      // The test for a focus object comes first, so a message without a handle cannot match an
      // empty field.
      if (focusObject_ && HandleFromMessageData(data) == focusObject_) focusObject_ = 0;
      break;
    default: break;
  }
  return Prop::HandleEngineMessage(id, data, argument);
}

// The scanner's fields go before Prop's. OnLoad must read in this same order.
void CScanner::OnSave(IKRMessage* msg, uint32_t flags) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
  Prop::OnSave(msg, flags);
}

void CScanner::OnLoad(IKRMessage* msg, uint32_t flags) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  Prop::OnLoad(msg, flags);
}

// Tests range, then angle. With range 1000 and FOV 45, a point 600 ahead and 200 aside is 632 away
// and its dot product is 600 / 632 = 0.949, above 0.924, so it is inside. At 300 aside the product
// falls to 0.894 and the point is outside. A point exactly at the range counts as outside.
bool CScanner::InCone(const KRVector& position) {
  IKRServer* s = g_pKRServer;
  if (!s) return false;
  const KRVector d = position - GetScanPosition();
  const float lengthSq = VectorDot(d, d);
  if (lengthSq >= visualRangeSq_) return false;
  const float length = std::sqrt(lengthSq);
  // A point practically on the scanner has no direction to normalise. It keeps its tiny length, so
  // its dot product is near 0 and fails the cone test for ordinary angles, without a division by
  // zero.
  const KRVector direction = length > 0.00001f ? d * (1.0f / length) : d;
  KRVector right, up, forward;
  s->GetRotationAxes(GetScanRotation(), right, up, forward);
  return VectorDot(direction, forward) >= cosHalfFov_;
}

// Runs the cheap tests first and casts a ray only for an object inside the cone. The ray must
// strike the object itself or its hit box: a ray that meets nothing, or something else first,
// means not seen.
bool CScanner::CanSeeObject(ObjectFilterFn filter, ObjectHandle object) {
  IKRServer* s = g_pKRServer;
  if (!s || !object) return false;
  // Only the low byte counts, to match the player's team number; 0 means no filter.
  const uint8_t team = static_cast<uint8_t>(playerTeamFilter_ & 0xFF);
  // In game type 1 a filter of 2 lets the scanner see players of team 2 and ignore the others.
  // Objects that aren't players skip this test.
  if (CurrentGameType() == 1 && team != 0 && IsPlayer(object)) {
    const IServerPlayer* player = PlayerOfHandle(object);
    if (player && player->teamId != team) return false;
  }
  const KRVector target = PositionOf(object);
  if (!InCone(target)) return false;
  IntersectQuery query;
  query.from = GetScanPosition();
  query.to = target;
  query.flags = 3;
  query.filter = filter;
  // Hands the filter the scanner's own handle to ignore.
  query.userData = reinterpret_cast<void*>(static_cast<uintptr_t>(GetHandle()));
  IntersectInfo info;
  if (!s->IntersectSegment(&query, &info)) return false;
  if (info.object == object) return true;
  // A character's hit box stands around it, a little larger: the ray meets the box first, and
  // meeting it is meeting the character.
  if (!IsCharacterHitBox(info.object)) return false;
  // The box must belong to the object asked about: somebody else's box in front hides it. An
  // object that isn't a hit box after the cast gives null and counts as not seen.
  const auto* box = dynamic_cast<const ICharacterHitBox*>(s->HandleToObject(info.object));
  return box && box->Character() == object;
}

// The reverse of CanSeeObject's ray test: nothing is expected at the end of the ray, so a clear
// path means seen and a hit means hidden.
bool CScanner::CanSeePos(ObjectFilterFn filter, const KRVector& position) {
  IKRServer* s = g_pKRServer;
  if (!s || !InCone(position)) return false;
  IntersectQuery query;
  query.from = GetScanPosition();
  query.to = position;
  query.flags = 3;
  query.filter = filter;
  query.userData = reinterpret_cast<void*>(static_cast<uintptr_t>(GetHandle()));
  IntersectInfo info;
  return !s->IntersectSegment(&query, &info);
}

KRVector CScanner::GetScanPosition() { return PositionOf(GetHandle()); }

// InCone takes its direction from here, so a class whose view differs from its model's rotation
// overrides this, as SecurityCamera does.
KRRotation CScanner::GetScanRotation() {
  KRRotation rotation;
  if (g_pKRServer) g_pKRServer->GetObjectRotation(GetHandle(), &rotation);
  return rotation;
}

// The old link is broken before the handle is overwritten, since afterwards nothing here would
// know which one to break. Passing 0 just lets go of the current object. The new link makes the
// engine report when the object goes away, which clears focusObject_.
void CScanner::SetFocusObject(ObjectHandle object) {
  IKRServer* s = g_pKRServer;
  if (s && focusObject_) s->BreakInterObjectLink(GetHandle(), focusObject_);
  focusObject_ = object;
  if (s && focusObject_) s->CreateInterObjectLink(GetHandle(), focusObject_);
}

// Turns sightings into nothing, focusing or spotted. With a focus time of 2 seconds, the first
// sighting starts the timer and answers focusing; updates in the next 2 seconds answer the same;
// the first sighting after that answers spotted and sends the message. A focus time of 0 or less
// spots at once.
int32_t CScanner::UpdateDetect() {
  CCharacterMgr* characters = CCharacterMgr::Instance();
  CCharacter* player = characters ? characters->FindPlayerSeenByScanner(this) : nullptr;
  BodyDeathRecord* body = characters ? characters->FindBodySeenByScanner(this) : nullptr;
  if (!player && !body) {
    // Losing sight does not end focusing early: the running timer is allowed to finish. It is then
    // cleared, so the next sighting has to go through the full focus time again.
    if (!focusTimer_.Stopped()) return kSeenFocusing;
    ClearTimer(focusTimer_);
    return kSeenNothing;
  }
  const float focusTime = GetFocusTime();
  if (focusTime > 0) {
    if (focusTimer_.duration == 0) {
      focusTimer_.Start(focusTime);
      return kSeenFocusing;
    }
    if (!focusTimer_.Stopped()) return kSeenFocusing;
  }
  // The message goes out once per arming. Later sightings still answer spotted but send nothing
  // until canSpot_ is set again, by the camera's RESET or by a search light that has no focus
  // object.
  if (!canSpot_) return kSeenSpotted;
  // A body alone sends the message too, but there is then nobody to follow, so the focus object
  // stays as it was.
  if (player) SetFocusObject(player->GetHandle());
  SendTriggerMsgToNamedObjectsFromHStrings(this, spotTarget_.Get(), spotMessage_.Get());
  canSpot_ = 0;
  return kSeenSpotted;
}

void CScanner::SetDestroyedModel() {
  IKRServer* s = g_pKRServer;
  // Both names are needed: with one missing the scanner keeps the look it has.
  if (s && destroyedFilename_.HasText() && destroyedSkin_.HasText())
    s->SetObjectFilenames2(GetHandle(), destroyedFilename_.Text(), destroyedSkin_.Text());
}

// ---- YawSweep ----

int32_t YawSweep::Start(float startYaw, float yaw1Degrees, float yaw2Degrees, float seconds) {
  // Radians per second. The defaults of -45 to 45 degrees in 5 seconds give 90 degrees / 5 =
  // 0.314. A time of 0 gives rate 0, which avoids the division and leaves the head still.
  rate = seconds != 0 ? (yaw2Degrees - yaw1Degrees) * kDegrees / seconds : 0.0f;
  // The limits are relative to the placed yaw. Placed at yaw 0 with the defaults, they are -0.785
  // and 0.785, and Restart answers kTurnToYaw2 because 0 lies above yaw1.
  yaw1 = startYaw + yaw1Degrees * kDegrees;
  yaw2 = startYaw + yaw2Degrees * kDegrees;
  return Restart(startYaw);
}

// Puts the sweep back at a yaw and returns the state to go on with; limits and rate stay. A yaw at
// or below yaw1 starts with the pause there, and the pause then leads towards yaw2.
int32_t YawSweep::Restart(float startYaw) {
  yaw = startYaw;
  return yaw > yaw1 ? kTurnToYaw2 : kPauseAtYaw1;
}

// Advances the sweep by one frame. True means that turn holds an angle the caller must apply to
// the object; on false turn is not written, though the state may have changed. At 0.314 radians
// per second and a frame of 0.1 seconds, a turn is 0.0314, so going from the middle to a limit
// takes about 2.5 seconds.
bool YawSweep::Step(float dt, int32_t& state, int32_t& previous, float& turn) {
  switch (state) {
    case kTurnToYaw1:
      turn = -rate * dt;
      yaw += turn;
      // The limit is tested after the step, so yaw can end up to one frame's turn past it. It
      // isn't pulled back, because the same turn is applied to the object and the two must stay
      // equal.
      if (yaw1 > yaw) {
        previous = kTurnToYaw1;
        // A pause of 0 skips the pause state and turns back on the next frame.
        state = pause1 == 0 ? kTurnToYaw2 : kPauseAtYaw1;
      }
      return true;
    case kTurnToYaw2:
      turn = rate * dt;
      yaw += turn;
      if (yaw > yaw2) {
        previous = kTurnToYaw2;
        state = pause2 == 0 ? kTurnToYaw1 : kPauseAtYaw2;
      }
      return true;
    case kPauseAtYaw1:
    case kPauseAtYaw2: {
      timer += dt;
      const bool first = state == kPauseAtYaw1;
      if (timer > (first ? pause1 : pause2)) {
        previous = state;
        state = first ? kTurnToYaw2 : kTurnToYaw1;
        // Zeroed on the way out, so the next pause counts from the beginning.
        timer = 0;
      }
      return false;
    }
    // States outside the sweep, such as focusing or detected, hold the head still and are left for
    // the owner to change.
    default: return false;
  }
}

// Angles and time go back to the caller, which passes them to Start for conversion to radians; the
// pauses are in seconds already and go straight into the sweep.
void CScanner::ReadSweepProps(float& yaw1Degrees, float& yaw2Degrees, float& seconds, YawSweep& sweep) {
  ReadPropReal("Yaw1", &yaw1Degrees);
  ReadPropReal("Yaw2", &yaw2Degrees);
  ReadPropReal("YawTime", &seconds);
  ReadPropReal("Yaw1PauseTime", &sweep.pause1);
  ReadPropReal("Yaw2PauseTime", &sweep.pause2);
}

// ---- SecurityCamera ----

namespace {
// Without the attribute manager the answer is 0, which as a focus time means spotting at once.
float CameraFloat(const char* key) {
  const CServerButeMgr* butes = CServerButeMgr::Instance();
  return butes ? butes->GetSecurityCameraFloat(key) : 0.0f;
}
}  // namespace

// Set before Prop uses its user flags. Disable and Destroyed take the bit off the object again, so
// the gadget stops finding the camera.
SecurityCamera::SecurityCamera() { userFlagsToAdd_ |= kCameraTargetFlag; }

// Loops are stopped in either case; the attached light and disabler are removed only while the
// world stays up.
SecurityCamera::~SecurityCamera() {
  StopSounds();
  if (!drev::compat::IsWorldTearingDown()) {
    RemoveAttached(GetHandle(), disablerObject_);
    RemoveAttached(GetHandle(), lightObject_);
  }
}

// Text longer than the buffer does not fit: values are limited to its 256 bytes. Without the
// manager the string is empty.
std::string SecurityCamera::Attribute(const char* key) const {
  char text[256] = {};
  if (const CServerButeMgr* butes = CServerButeMgr::Instance()) butes->GetSecurityCameraString(key, text, sizeof text);
  return text;
}

uint32_t SecurityCamera::HandleEngineMessage(uint32_t id, void* data, float argument) {
  IKRServer* s = g_pKRServer;
  const int kind = CreateKindOf(argument);
  switch (id) {
    case MID_PRECREATE: {
      // Must run before the sweep starts, because it reads initialRotation_, the yaw the limits
      // are measured from.
      const uint32_t result = CScanner::HandleEngineMessage(id, data, argument);
      if (!HasCreationProperties(kind)) return result;
      float y1 = -45, y2 = 45, time = 5;
      ReadSweepProps(y1, y2, time, sweep_);
      ReadPropReal("SoundRadius", &soundRadius_);
      if (data) {
        const int32_t next = sweep_.Start(initialRotation_.y, y1, y2, time);
        // previousState_ changes only when the state really does, so it keeps naming a different
        // state.
        if (next != state_) previousState_ = state_;
        state_ = next;
      }
      return result;
    }
    case MID_INITIALUPDATE:
      // A restored camera gets its light handle and position from the save record; creating the
      // light again would give it a second one.
      if (kind != CREATE_RESTORED && s) {
        CreateLight();
        for (const char* sound : {kDetectSound, kLoopSound, kFocusingSound}) s->CacheFile(3, sound);
        for (const char* key : {"GreenLight", "YellowLight", "RedLight"}) {
          const std::string file = Attribute(key);
          if (!file.empty()) s->CacheFile(4, file.c_str());
        }
      }
      break;
    case MID_UPDATE: Update(); break;
    case MID_LINKBROKEN: {
      // Both attached objects are checked here, then the message goes on to CScanner, which checks
      // the focus object.
      const ObjectHandle gone = HandleFromMessageData(data);
      if (gone == lightObject_) lightObject_ = 0;
      if (gone == disablerObject_) disablerObject_ = 0;
      break;
    }
    default: break;
  }
  return CScanner::HandleEngineMessage(id, data, argument);
}

void SecurityCamera::AfterLoad(IKRMessage* msg, uint32_t flags) {
  CScanner::AfterLoad(msg, flags);
  // The sound handles are not in the save record, so a camera saved while focusing has to start
  // its yellow light and its sound again.
  if (state_ == kFocusing) StartFocusing();
}

uint32_t SecurityCamera::HandleObjectMessage(ObjectHandle sender, uint32_t id, IKRMessage* msg) {
  if (id == MID_TRIGGER && state_ != kDestroyed) {
    ForEachTriggerCommand(ReadTriggerText(msg), [&](const TriggerCommand& c) {
      // Tested for each command, since one text may hold several and the state can change between
      // them.
      if (state_ == kDestroyed) return;
      if (c.Is("OFF")) {
        Off();
      } else if (c.Is("RESET")) {
        // RESET takes the camera out of detected, off or tripped. It resumes from the yaw it
        // stopped at: above yaw1 it turns towards yaw2, otherwise it pauses at yaw1 first.
        tripped_ = 0;
        previousState_ = kPauseAtYaw1;
        if (sweep_.yaw > sweep_.yaw1) {
          state_ = kTurnToYaw2;
          // Passing a pause as the earlier state makes UpdateSounds treat this as the end of a
          // pause and start the turning loop.
          UpdateSounds(kPauseAtYaw1);
        } else {
          state_ = kPauseAtYaw1;
        }
        // An off camera no longer asks for updates, so without this the new state would have no
        // effect.
        SetNextUpdate(0.001f);
        canSpot_ = 1;
      } else if (c.Is("GADGET") && c.Has(1)) {
        const CWeaponMgr* weapons = CWeaponMgr::Instance();
        const AmmoRecord* ammo = weapons ? weapons->GetAmmo(std::atoi(c.Arg(1))) : nullptr;
        if (ammo && ammo->eInstDamageType == kCameraDisablerDamage && state_ != kDisabled) Disable();
      } else if (c.Is("TRIPPED")) {
        // Set before Off is called, because Off hides the light only when the camera isn't
        // tripped.
        tripped_ = 1;
        if (IKRServer* s = g_pKRServer; s && lightObject_) {
          const std::string red = Attribute("RedLight");
          s->SetObjectFilenames2(lightObject_, red.c_str(), "");
        }
        Off();
        // A camera that was already off still blinks its red light.
        SetNextUpdate(0.001f);
      }
    });
  }
  // The base applies the damage first, so IsDead below already counts this blow. The state test
  // makes the change to destroyed happen once.
  const uint32_t result = CScanner::HandleObjectMessage(sender, id, msg);
  if (id == MID_DAMAGE && damage_.IsDead() && state_ != kDestroyed) Destroyed();
  return result;
}

// Leaves the sweep's yaw alone, so RESET can go on from there. The next update sees kOff and stops
// asking for more, unless the camera is tripped.
void SecurityCamera::Off() {
  if (state_ == kOff) return;
  StopSounds();
  if (!tripped_) HideLight();
  state_ = kOff;
}

// Changes the look, silences the camera and takes away its gadget flag. Update then finds
// kDestroyed, and trigger commands are ignored from here on.
void SecurityCamera::Destroyed() {
  IKRServer* s = g_pKRServer;
  HideLight();
  SetDestroyedModel();
  if (s) s->SetObjectUserFlags(GetHandle(), s->GetObjectUserFlags(GetHandle()) & ~kCameraTargetFlag);
  StopSounds();
  previousState_ = state_;
  state_ = kDestroyed;
}

void SecurityCamera::Update() {
  // Comes before the test for kOff, because TRIPPED also switches the camera off and the red light
  // must go on blinking.
  if (tripped_) {
    BlinkLight();
    SetNextUpdate(0.001f);
    return;
  }
  if (state_ == kOff || state_ == kDestroyed) {
    // An interval of 0 ends the updates until something asks for one again, as RESET does.
    SetNextUpdate(0);
    return;
  }
  // Taken before the sweep and the detection, since either may change the state and UpdateSounds
  // needs the one the frame began with.
  const int32_t before = state_;
  UpdateRotation();
  // A camera with the disabler on it goes on sweeping but no longer looks for anybody.
  if (!disabledByGadget_) UpdateDetect();
  UpdateSounds(before);
  SetNextUpdate(0.001f);
  BlinkLight();
}

void SecurityCamera::UpdateRotation() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  float turn = 0;
  if (!sweep_.Step(s->GetFrameTime(), state_, previousState_, turn)) return;
  KRRotation rotation;
  s->GetObjectRotation(GetHandle(), &rotation);
  // Adds only this frame's turn, about the world's vertical axis, so a tilt given to the model in
  // the level is kept.
  s->RotateAboutAxis(rotation, KRVector{0, 1, 0}, turn);
  s->SetObjectRotation(GetHandle(), &rotation);
}

// Maps what was seen to a state, a light and a sound. Detected is kept even when nobody is in view
// any more; RESET is what brings the sweep back.
int32_t SecurityCamera::UpdateDetect() {
  const int32_t seen = CScanner::UpdateDetect();
  if (seen == kSeenFocusing) {
    if (state_ != kDetected && state_ != kFocusing) {
      StartFocusing();
      // Remembers the sweep state that was interrupted, so that losing sight can return to it
      // below.
      previousState_ = state_;
      state_ = kFocusing;
    }
  } else if (seen == kSeenSpotted) {
    if (state_ != kDetected) {
      ShowLightOf("RedLight");
      previousState_ = state_;
      state_ = kDetected;
    }
  } else {
    if (state_ == kFocusing) {
      KillLoop(focusingSound_);
      // Takes up the interrupted sweep or pause where it stopped. Update then passes kFocusing to
      // UpdateSounds as the earlier state, which restarts the turning loop if the camera turns
      // again.
      state_ = previousState_;
      previousState_ = kFocusing;
    }
    if (state_ != kDetected && state_ != kFocusing) ShowLightOf("GreenLight");
  }
  return seen;
}

// Built from the sweep's yaw alone, so the view stays level even when the model is tilted.
KRRotation SecurityCamera::GetScanRotation() {
  KRRotation rotation;
  if (g_pKRServer) g_pKRServer->RotationFromEuler(rotation, 0, sweep_.yaw, 0);
  return rotation;
}

// Difficulty 0, an unlisted number and a missing shell all use the easy time.
float SecurityCamera::GetFocusTime() {
  CGameServerShell* shell = GetGameServerShell();
  switch (shell ? shell->Difficulty() : 0) {
    case 1: return CameraFloat("NormalFocusTime");
    case 2: return CameraFloat("HardFocusTime");
    case 3: return CameraFloat("VeryHardFocusTime");
    default: return CameraFloat("EasyFocusTime");
  }
}

// Compares the state at the start of the frame with the one now. Entering detected plays one sound
// and stops the loops; a pause or focusing stops the turning loop; leaving them starts it. A
// change from one turn to the other touches nothing, so the loop runs on through a pause of 0.
void SecurityCamera::UpdateSounds(int32_t before) {
  const int32_t now = state_;
  auto pausing = [](int32_t st) { return st == kPauseAtYaw1 || st == kPauseAtYaw2 || st == kFocusing; };
  if (now == kDetected) {
    if (before != kDetected) {
      StopSounds();
      PlayLevelSound(position_, kDetectSound, soundRadius_, 0, 0, 100, 1.0f);
    }
  } else if (pausing(now)) {
    KillLoop(loopSound_);
  } else if (pausing(before) && !loopSound_) {
    StopSounds();
    loopSound_ = PlayLevelSound(position_, kLoopSound, soundRadius_, 0, 0x14, 100, 1.0f);
  }
}

// Old loops are stopped first, because the new handle overwrites focusingSound_.
void SecurityCamera::StartFocusing() {
  StopSounds();
  ShowLightOf("YellowLight");
  focusingSound_ = PlayLevelSound(position_, kFocusingSound, soundRadius_, 0, 0x14, 100, 1.0f);
}

void SecurityCamera::StopSounds() {
  KillLoop(focusingSound_);
  KillLoop(loopSound_);
}

// Blinks while focusing or tripped. The first call only starts the timer; each time it runs out
// the visible flag is flipped, so with a period of 0.5 the light is on for half a second and off
// for half a second.
void SecurityCamera::BlinkLight() {
  IKRServer* s = g_pKRServer;
  if (!s || !lightObject_ || !(state_ == kFocusing || tripped_)) return;
  const float period = CameraFloat("LightTimer");
  if (lightTimer_.duration == 0) {
    lightTimer_.Start(period);
    return;
  }
  if (!lightTimer_.Stopped()) return;
  s->SetObjectFlags(lightObject_, s->GetObjectFlags(lightObject_) ^ FLAG_VISIBLE);
  lightTimer_.Start(period);
}

// Sets the visible flag as well as the sprite, because blinking may have left the light hidden.
void SecurityCamera::ShowLight(const char* file) {
  IKRServer* s = g_pKRServer;
  if (!s || !lightObject_) return;
  s->SetObjectFlags(lightObject_, s->GetObjectFlags(lightObject_) | FLAG_VISIBLE);
  s->SetObjectFilenames2(lightObject_, file ? file : "", "");
}

// Read into a buffer of its own: the idle camera shows its light on every update.
void SecurityCamera::ShowLightOf(const char* key) {
  char text[256] = {};
  if (const CServerButeMgr* butes = CServerButeMgr::Instance()) butes->GetSecurityCameraString(key, text, sizeof text);
  ShowLight(text);
}

void SecurityCamera::HideLight() {
  IKRServer* s = g_pKRServer;
  if (s && lightObject_) s->SetObjectFlags(lightObject_, s->GetObjectFlags(lightObject_) & ~static_cast<uint32_t>(FLAG_VISIBLE));
}

void SecurityCamera::CreateLight() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  // Starts the camera's updates, and comes first so that they run even when the light below cannot
  // be made.
  SetNextUpdate(0.001f);
  const ObjectHandle h = GetHandle();
  // Kept for later: the sounds and the disabler are placed here.
  position_ = PositionOf(h);
  ObjectCreateStruct ocs;
  ocs.objectType = OT_SPRITE;
  ocs.flags = 0x21;
  ocs.flags2 = 0x4;
  ocs.pos = position_;
  std::snprintf(ocs.fileName, sizeof ocs.fileName, "%s", Attribute("GreenLight").c_str());
  BaseClass* sprite = s->CreateObject(s->GetClass("BaseClass"), &ocs);
  if (!sprite) return;
  const ObjectHandle light = sprite->GetHandle();
  const float scale = CameraFloat("LightScale");
  const KRVector scaled{scale, scale, 1};
  s->SetObjectScale(light, &scaled);
  const KRVector offset{};
  const KRRotation rotation{};
  void* token = nullptr;
  // The sprite sits on the model's "Light" socket and so turns with it. If attaching fails the
  // sprite is removed, as it would otherwise hang in the level without an owner.
  if (s->CreateAttachment(h, light, "Light", &offset, &rotation, &token) != KR_OK) {
    s->RemoveObject(light);
    return;
  }
  lightObject_ = light;
  // Lets MID_LINKBROKEN clear lightObject_ if the sprite is removed by something else.
  s->CreateInterObjectLink(h, light);
}

// Hangs the gadget's model on the camera and stops detection. A camera that already carries one is
// left alone, so a second use adds no second model.
void SecurityCamera::Disable() {
  IKRServer* s = g_pKRServer;
  if (!s || state_ == kDisabled || disablerObject_) return;
  const ObjectHandle h = GetHandle();
  s->SetObjectUserFlags(h, s->GetObjectUserFlags(h) & ~kCameraTargetFlag);
  ObjectCreateStruct ocs;
  ocs.objectType = OT_MODEL;
  ocs.flags = 0x200001;
  ocs.pos = position_;
  std::snprintf(ocs.fileName, sizeof ocs.fileName, "%s", kDisablerModel);
  std::snprintf(ocs.skinNames[0], sizeof ocs.skinNames[0], "%s", kDisablerSkin);
  BaseClass* model = s->CreateObject(s->GetClass("BaseClass"), &ocs);
  if (!model) return;
  const ObjectHandle m = model->GetHandle();
  const KRVector offset{};
  const KRRotation rotation{};
  void* token = nullptr;
  if (s->CreateAttachment(h, m, "Disabler", &offset, &rotation, &token) != KR_OK) {
    s->RemoveObject(m);
    return;
  }
  disablerObject_ = m;
  s->CreateInterObjectLink(h, m);
  const uint32_t anim = s->GetAnimIndex(m, "DownUp");
  // This value means that the model has no such animation; the disabler then simply stays as it
  // is.
  if (anim != 0xFFFFFFFFu) {
    s->SetModelLooping(m, 0);
    s->SetModelAnimation(m, anim);
  }
  PlayLevelSound(position_, kDisablerSound, 500, 0, 0, 100, 1.0f);
  // Reached only once the disabler is attached; the returns above leave detection running.
  disabledByGadget_ = 1;
}

// position_ belongs in the record because CreateLight, which sets it, does not run for a restored
// camera.
template <class V, class Rec>
void SecurityCamera::SaveFields(V& v, Rec& self) {
  TimerFields(v, self.lightTimer_);
  v.vec(self.position_);
  v.obj(self.disablerObject_);
  v.obj(self.lightObject_);
  v.i32(self.state_);
  v.i32(self.previousState_);
  for (auto* f : {&self.sweep_.yaw, &self.sweep_.yaw1, &self.sweep_.yaw2, &self.sweep_.rate, &self.sweep_.pause1,
                  &self.sweep_.pause2, &self.sweep_.timer, &self.soundRadius_})
    v.f32(*f);
  v.u8(self.disabledByGadget_);
  v.u8(self.tripped_);
}

void SecurityCamera::Save(IKRMessage* msg) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void SecurityCamera::Load(IKRMessage* msg) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  // A damaged record never leaves the camera in a state it has no update for.
  if (state_ < kTurnToYaw1 || state_ > kDestroyed) state_ = kPauseAtYaw1;
  // UpdateDetect goes back to previousState_ when focusing ends, so it needs the same range check
  // as state_.
  if (previousState_ < kTurnToYaw1 || previousState_ > kDestroyed) previousState_ = kPauseAtYaw1;
}

// ---- SearchLight ----

SearchLight::SearchLight() {
  // Starting values of the lens flare; the ones the level gives are read over them at creation.
  lensFlare_.spriteFile.Set("SFX\\Flares\\WarmSoft1.spr");
  lensFlare_.spriteOffset = 15;
  lensFlare_.minAngle = 90;
  lensFlare_.minSpriteAlpha = 0;
  lensFlare_.maxSpriteAlpha = 1;
  lensFlare_.minSpriteScale = 1;
  lensFlare_.maxSpriteScale = 1;
  lensFlare_.spriteOnly = 1;
  lensFlare_.spriteAdditive = 1;
  lensFlare_.blindingFlare = 1;
  lensFlare_.inSkyBox = 0;
  lensFlare_.createSprite = 0;
  lensFlare_.useObjectAngle = 0;
  lensFlare_.blindObjectAngle = 5;
  lensFlare_.blindCameraAngle = 90;
  lensFlare_.minBlindScale = 1;
  lensFlare_.maxBlindScale = 10;
}

// Covers only the fixed target; the base destructor breaks the focus link.
SearchLight::~SearchLight() {
  IKRServer* s = g_pKRServer;
  if (s && target_ && !drev::compat::IsWorldTearingDown()) s->BreakInterObjectLink(GetHandle(), target_);
}

SearchLightFX SearchLight::EffectFields() const {
  SearchLightFX fx;
  fx.beamLength = beamLength_;
  fx.beamRadius = beamRadius_;
  fx.beamAlpha = beamAlpha_;
  fx.beamRotationTime = beamRotationTime_;
  fx.lightRadius = lightRadius_;
  fx.beamAdditive = beamAdditive_;
  fx.lightColor = lightColor_;
  fx.lensFlare = lensFlare_.Fields();
  return fx;
}

uint32_t SearchLight::HandleEngineMessage(uint32_t id, void* data, float argument) {
  IKRServer* s = g_pKRServer;
  const int kind = CreateKindOf(argument);
  switch (id) {
    case MID_PRECREATE: {
      const uint32_t result = CScanner::HandleEngineMessage(id, data, argument);
      if (!HasCreationProperties(kind)) return result;
      // Read before Start runs, which replaces these fields with radians and radians per second.
      float y1 = sweep_.yaw1, y2 = sweep_.yaw2, time = sweep_.rate;
      // The beam is as long as the detection range, so what it lights is also how far it can see.
      ReadPropReal("VisualRange", &beamLength_);
      bool on = true;
      if (ReadPropBool("StartOn", &on)) on_ = on ? 1 : 0;
      targetName_.ReadProp("Target");
      ReadSweepProps(y1, y2, time, sweep_);
      ReadPropReal("BeamRadius", &beamRadius_);
      ReadPropReal("BeamAlpha", &beamAlpha_);
      ReadPropReal("BeamRotationTime", &beamRotationTime_);
      ReadPropReal("LightRadius", &lightRadius_);
      KRVector colour;
      if (ReadPropColor("LightColor", &colour)) lightColor_ = colour;
      // The variable is shared with StartOn, so it is used only when the read succeeds; otherwise
      // the earlier answer would be carried over.
      if (ReadPropBool("BeamAdditive", &on)) beamAdditive_ = on ? 1 : 0;
      lensFlare_.ReadProps();
      if (data) {
        const int32_t next = sweep_.Start(initialRotation_.y, y1, y2, time);
        if (next != state_) previousState_ = state_;
        state_ = next;
      }
      return result;
    }
    case MID_INITIALUPDATE:
      if (kind != CREATE_RESTORED && s) {
        // A light that starts off asks for no updates; the ON command asks for the first one.
        SetNextUpdate(on_ ? 0.001f : 0.0f);
        const ObjectHandle h = GetHandle();
        s->SetObjectUserFlags(h, s->GetObjectUserFlags(h) | 0x1u);
        s->SetObjectFlags(h, s->GetObjectFlags(h) | 0x1000100u);
        // Describes the beam and flare to the clients: the effect's number first, which tells them
        // how to read the fields after it.
        if (IKRMessage* msg = s->StartSpecialEffectMessage(this)) {
          GameMessageWriter w;
          w.U8(SFX_SEARCHLIGHT);
          WriteSearchLightFX(w, EffectFields());
          w.WriteTo(msg);
          s->EndMessage(msg);
        }
      }
      break;
    case MID_UPDATE: Update(); break;
    case MID_LINKBROKEN: HandleLinkBroken(HandleFromMessageData(data)); break;
    default: break;
  }
  return CScanner::HandleEngineMessage(id, data, argument);
}

uint32_t SearchLight::HandleObjectMessage(ObjectHandle sender, uint32_t id, IKRMessage* msg) {
  if (id == MID_TRIGGER && state_ != kDestroyed) {
    ForEachTriggerCommand(ReadTriggerText(msg), [&](const TriggerCommand& c) {
      if (c.Is("OFF")) {
        // Clearing the flag is enough: the next update returns without asking for another. ON has
        // to ask for one itself to get the light going again.
        on_ = 0;
      } else if (c.Is("ON")) {
        on_ = 1;
        SetNextUpdate(0.001f);
      } else if (c.Is("RESET")) {
        // The focus object has to go first, or the next update would turn the light straight back
        // to it.
        SetFocusObject(0);
        ResetRotation();
      }
    });
  }
  const uint32_t result = CScanner::HandleObjectMessage(sender, id, msg);
  if (id == MID_DAMAGE && damage_.IsDead() && state_ != kDestroyed) {
    IKRServer* s = g_pKRServer;
    // Reached after the base has applied the damage, and once only because of the state test. The
    // updates end here.
    previousState_ = state_;
    state_ = kDestroyed;
    SetDestroyedModel();
    if (s) s->SetObjectUserFlags(GetHandle(), s->GetObjectUserFlags(GetHandle()) & ~0x1u);
    SetNextUpdate(0);
  }
  return result;
}

void SearchLight::HandleLinkBroken(ObjectHandle gone) {
  if (gone && gone == target_) target_ = 0;
}

// The update code reads and sets rotation and position through these four methods, so
// ControlledSearchLight can redirect them to its carrier without changing how aiming works.
void SearchLight::SetRotation(const KRRotation& rotation) {
  if (g_pKRServer) g_pKRServer->SetObjectRotation(GetHandle(), &rotation);
}

KRRotation SearchLight::GetRotation() {
  KRRotation rotation;
  if (g_pKRServer) g_pKRServer->GetObjectRotation(GetHandle(), &rotation);
  return rotation;
}

void SearchLight::SetPosition(const KRVector& position) {
  if (g_pKRServer) g_pKRServer->SetObjectPos(GetHandle(), &position);
}

KRVector SearchLight::GetPosition() { return PositionOf(GetHandle()); }

// Focusing changes no state here, so unlike the camera the light keeps sweeping until it has
// spotted somebody.
int32_t SearchLight::UpdateDetect() {
  const int32_t seen = CScanner::UpdateDetect();
  if (seen == kSeenSpotted && state_ != kSpotted) {
    previousState_ = state_;
    state_ = kSpotted;
  }
  return seen;
}

void SearchLight::Update() {
  IKRServer* s = g_pKRServer;
  if (!s || !on_ || state_ == kDestroyed) return;
  // The name is looked up once, on the first update while the light is on, and at most one object
  // is taken. Clearing the name and the flag, which are both saved, keeps a restored light from
  // searching again.
  if (resolveTarget_) {
    if (targetName_.HasText()) {
      ObjectHandle found[1];
      ObjectHandleArray list{found, 1, 0};
      s->FindNamedObjects(targetName_.Text(), list, nullptr, 1);
      if (list.count) {
        target_ = found[0];
        s->CreateInterObjectLink(GetHandle(), target_);
      }
    }
    targetName_.Clear();
    resolveTarget_ = 0;
  }
  // Worked out before ResetRotation clears the timer, so the frame in which the wait ends also
  // moves the light again.
  const bool idle = lostFocusTimer_.duration == 0 || lostFocusTimer_.Stopped();
  if (lostFocusTimer_.duration != 0 && lostFocusTimer_.Stopped()) ResetRotation();
  // After losing a player the light holds still for the 5 seconds of the timer, unless it has
  // found somebody to follow in the meantime.
  if (idle || focusObject_) UpdateRotation();
  if (!focusObject_) {
    // With nobody to follow the light is armed again, so each new player it catches sends the
    // message. While it follows somebody it looks for no one else.
    canSpot_ = 1;
    UpdateDetect();
  }
  SetNextUpdate(0.001f);
}

// A focus object comes before the fixed target, and the sweep runs only with neither.
void SearchLight::UpdateRotation() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  if (!target_ && !focusObject_) {
    float turn = 0;
    if (!sweep_.Step(s->GetFrameTime(), state_, previousState_, turn)) return;  // pausing, or held still
    KRRotation rotation = GetRotation();
    KRVector right, up, forward;
    s->GetRotationAxes(rotation, right, up, forward);
    // Turns about the light's own up axis, so a tilted light sweeps in its tilted plane; the
    // camera uses the world's vertical instead.
    s->RotateAboutAxis(rotation, up, turn);
    SetRotation(rotation);
    return;
  }
  const bool following = focusObject_ != 0;
  const ObjectHandle o = following ? focusObject_ : target_;
  KRVector aim = PositionOf(o), dims;
  s->GetObjectDims(o, &dims);
  // Aims low, at the ground under the object: at height 100 with dims.y 50 the aim is at 50.
  aim.y -= dims.y;
  const KRVector d = aim - GetPosition();
  if (VectorDot(d, d) < visualRangeSq_) {
    KRRotation rotation;
    s->RotationFromForwardUp(rotation, d, KRVector{0, 1, 0});
    SetRotation(rotation);
  } else if (following) {
    // A followed object that gets out of range is dropped and the 5 second wait begins. A fixed
    // target out of range is kept, and the light stays as it last pointed.
    SetFocusObject(0);
    lostFocusTimer_.Start(5.0f);
  }
}

// The timer is cleared even when there is a target, or Update would find it run out and call this
// on every update. With a target nothing else is done, since UpdateRotation aims at it anyway.
void SearchLight::ResetRotation() {
  ClearTimer(lostFocusTimer_);
  if (target_) return;
  if (IKRServer* s = g_pKRServer) {
    KRRotation rotation;
    s->RotationFromEuler(rotation, initialRotation_.x, initialRotation_.y, initialRotation_.z);
    SetRotation(rotation);
  }
  previousState_ = kPauseAtYaw1;
  // Sets the sweep's yaw back together with the object's rotation; they must agree, because later
  // steps only add turns to both.
  state_ = sweep_.Restart(initialRotation_.y);
}

// The name is saved along with resolveTarget_, so a light saved before its first update still
// finds its target after loading.
template <class V, class Rec>
void SearchLight::SaveFields(V& v, Rec& self) {
  TimerFields(v, self.lostFocusTimer_);
  v.obj(self.target_);
  v.i32(self.state_);
  v.i32(self.previousState_);
  v.u8(self.on_);
  v.u8(self.resolveTarget_);
  for (auto* f : {&self.sweep_.yaw, &self.sweep_.yaw1, &self.sweep_.yaw2, &self.sweep_.rate, &self.sweep_.pause1,
                  &self.sweep_.pause2, &self.sweep_.timer})
    v.f32(*f);
  v.str(self.targetName_);
}

void SearchLight::Save(IKRMessage* msg) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void SearchLight::Load(IKRMessage* msg) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  // The pause is a state that Step leads back into the sweep by itself, so a bad value cannot
  // leave the light stuck.
  if (state_ < kTurnToYaw1 || state_ > kDestroyed) state_ = kPauseAtYaw1;
  if (previousState_ < kTurnToYaw1 || previousState_ > kDestroyed) previousState_ = kPauseAtYaw1;
}

// ---- ControlledSearchLight ----

ControlledSearchLight::~ControlledSearchLight() {
  IKRServer* s = g_pKRServer;
  if (s && controller_ && !drev::compat::IsWorldTearingDown()) s->BreakInterObjectLink(GetHandle(), controller_);
}

// Same order as SetFocusObject: break the old link, store, link the new one. Passing 0 gives
// rotation and position back to the light's own object.
void ControlledSearchLight::SetController(ObjectHandle controller) {
  IKRServer* s = g_pKRServer;
  if (s && controller_) s->BreakInterObjectLink(GetHandle(), controller_);
  controller_ = controller;
  if (s && controller_) s->CreateInterObjectLink(GetHandle(), controller_);
}

// Uses the same field as the target named in the level, so UpdateRotation aims at this object, and
// passing 0 returns the light to its sweep.
void ControlledSearchLight::Follow(ObjectHandle object) {
  IKRServer* s = g_pKRServer;
  if (s && target_) s->BreakInterObjectLink(GetHandle(), target_);
  target_ = object;
  if (s && target_) s->CreateInterObjectLink(GetHandle(), target_);
}

// Looked up on each call instead of keeping a pointer, which could outlive the object. Null means
// no controller or one that isn't a carrier, and the callers then use the light itself.
ISearchLightCarrier* ControlledSearchLight::Carrier() const {
  IKRServer* s = g_pKRServer;
  return s && controller_ ? dynamic_cast<ISearchLightCarrier*>(s->HandleToObject(controller_)) : nullptr;
}

// Both fields are tested, because one object can be target and controller at once.
void ControlledSearchLight::HandleLinkBroken(ObjectHandle gone) {
  if (!gone) return;
  if (gone == target_) target_ = 0;
  if (gone == controller_) controller_ = 0;
}

// Aiming moves the carrier's light when there is one; otherwise the light's own object turns.
void ControlledSearchLight::SetRotation(const KRRotation& rotation) {
  if (ISearchLightCarrier* carrier = Carrier()) {
    carrier->AimSearchLight(rotation);
  } else {
    SearchLight::SetRotation(rotation);
  }
}

KRRotation ControlledSearchLight::GetRotation() {
  if (ISearchLightCarrier* carrier = Carrier()) return carrier->GetSearchLightRotation();
  return SearchLight::GetRotation();
}

// With a carrier the request is dropped: the place of the light is then the carrier's to decide.
void ControlledSearchLight::SetPosition(const KRVector& position) {
  if (!Carrier()) SearchLight::SetPosition(position);
}

// The base measures aim and range from this point, so it must be where the carrier holds the
// light.
KRVector ControlledSearchLight::GetPosition() {
  if (ISearchLightCarrier* carrier = Carrier()) return carrier->GetSearchLightPosition();
  return SearchLight::GetPosition();
}

template <class V, class Rec>
void ControlledSearchLight::SaveFields(V& v, Rec& self) {
  v.obj(self.controller_);
}

// The base record goes first and Load reads it first; each step starts where the one before it
// ended.
void ControlledSearchLight::Save(IKRMessage* msg) {
  SearchLight::Save(msg);
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void ControlledSearchLight::Load(IKRMessage* msg) {
  SearchLight::Load(msg);
  LevelSaveReader r(msg);
  SaveFields(r, *this);
}
