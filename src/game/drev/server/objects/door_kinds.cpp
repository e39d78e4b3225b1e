/*
 * Gives Door five further behaviours: swinging about a pivot, swinging away from whoever opens it,
 * sending trigger messages as a switch, tumbling as debris, and breaking and falling. The swinging
 * kinds treat their Euler angles, in radians, as the real state and derive position and rotation
 * from them, so a blocked step is undone by putting the old angles back. Debris and breakable
 * pieces are driven by their own updates; a breakable passes from break through wobble to fall and
 * landing. Each kind saves its own fields before its base's, and loading must follow the same
 * order.
 */
#include "drev/server/objects/door_kinds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "drev/shared/game_messages.h"
#include "drev/shared/game_random.h"
#include "kr_math.h"
#include "drev/server/object_messages.h"
#include "drev/server/server_player.h"
#include "drev/server/server_utilities.h"
#include "drev/server/objects/spawners.h"
#include "drev/server/objects/steam_sprites.h"

namespace {
constexpr float kPi = 3.14159265358979f;
constexpr float kDegree = kPi / 180.0f;

// The squared distance is enough for the comparisons made here and saves a square root.
float DistanceSquared(const KRVector& a, const KRVector& b) {
  const KRVector d = a - b;
  return VectorDot(d, d);
}
}  // namespace

// ---- Class records ----

BEGIN_CLASS_PROPS(RotatingDoor)
  ADD_REALPROP_FLAG(MoveDist, 0, 0x1)
  ADD_VECTORPROP_VAL_FLAG(MoveDir, 0, 0, 0, 0x1)
  ADD_VECTORPROP_VAL(RotationPoint, 0, 0, 0)
  ADD_VECTORPROP_VAL(RotationAngles, 0, 0, 0)
  ADD_REALPROP(Speed, 50)
  ADD_BOOLPROP(BoxPhysics, false)
  ADD_STRINGPROP(OpenSound, "Snd\\Doors\\02Start.wav")
  ADD_STRINGPROP(CloseSound, "Snd\\Doors\\02Start.wav")
  ADD_STRINGPROP(LockedSound, "Snd\\Doors\\02Locked.wav")
END_CLASS_PROPS(RotatingDoor, &Door_ClassRecord, 0)

BEGIN_CLASS_PROPS(HingedDoor)
  ADD_BOOLPROP(OpenAway, true)
  ADD_VECTORPROP_VAL(RotationAngles, 0, 0, 0)
  ADD_LONGINTPROP_FLAG(StateFlags, 0, 0x220)
  ADD_BOOLPROP_FLAG(ActivateTrigger, true, 0x200)
  ADD_BOOLPROP_FLAG(TriggerClose, true, 0x200)
  ADD_BOOLPROP_FLAG(RemainsOpen, true, 0x200)
  ADD_BOOLPROP_FLAG(StartOpen, false, 0x200)
  ADD_BOOLPROP_FLAG(ForceMove, false, 0x200)
  ADD_STRINGPROP(OpenSound, "Snd\\Doors\\03Start.wav")
  ADD_STRINGPROP(CloseSound, "Snd\\Doors\\03Start.wav")
  ADD_STRINGPROP(LockedSound, "Snd\\Doors\\03Locked.wav")
END_CLASS_PROPS(HingedDoor, &RotatingDoor_ClassRecord, 0)

BEGIN_CLASS_PROPS(Switch)
  ADD_VECTORPROP_VAL_FLAG(SoundPos, 0, 0, 0, 0x1)
  ADD_STRINGPROP_FLAG(PortalName, "", 0x1)
  ADD_STRINGPROP_FLAG(OpenSound, "", 0x1)
  ADD_STRINGPROP_FLAG(CloseSound, "", 0x1)
  ADD_BOOLPROP_FLAG(LoopSounds, false, 0x1)
  ADD_REALPROP_FLAG(OpenWaitTime, 4, 0x1)
  ADD_REALPROP_FLAG(CloseWaitTime, 0, 0x1)
  ADD_REALPROP_FLAG(ClosingSpeed, 0, 0x1)
  ADD_BOOLPROP(AITriggerable, true)
  ADD_REALPROP_FLAG(Speed, 200, 0x1)
  ADD_LONGINTPROP_FLAG(StateFlags, 0, 0x220)
  ADD_BOOLPROP_FLAG(ActivateTrigger, true, 0x200)
  ADD_BOOLPROP_FLAG(TriggerClose, true, 0x200)
  ADD_BOOLPROP_FLAG(RemainsOpen, true, 0x200)
  ADD_BOOLPROP_FLAG(ForceMove, true, 0x200)
  ADD_BOOLPROP_FLAG(StartOpen, false, 0x200)
  ADD_REALPROP(MoveDelay, 0)
  ADD_REALPROP(MoveDist, 4)
  ADD_VECTORPROP_VAL(MoveDir, 0, 0, 0)
  ADD_STRINGPROP(OnSound, "Snd\\Switch\\01On.wav")
  ADD_STRINGPROP(OnTriggerTarget, "")
  ADD_STRINGPROP(OffTriggerTarget, "")
  ADD_STRINGPROP(OnTriggerMessage, "TRIGGER")
  ADD_STRINGPROP(OffTriggerMessage, "TRIGGER")
  ADD_STRINGPROP(OffSound, "Snd\\Switch\\01Off.wav")
  ADD_REALPROP(OnWaitTime, 0)
  ADD_REALPROP(OnMoveSpeed, 300)
  ADD_REALPROP(OffMoveSpeed, 0)
  ADD_REALPROP(OffWaitTime, 0)
END_CLASS_PROPS(Switch, &Door_ClassRecord, 0)

DEFINE_CLASS_NOPROPS(WorldModelDebris, &Door_ClassRecord, 0)

BEGIN_CLASS_PROPS(Breakable)
  ADD_REALPROP(BreakTime, 2)
  ADD_STRINGPROP_FLAG(BreakSound, "Snd\\Event\\Break.wav", 0x4000)
  ADD_REALPROP_FLAG(BreakSoundRadius, 500, 0x2)
  ADD_STRINGPROP_FLAG(ImpactSound, "Snd\\Event\\BreakImpact.wav", 0x4000)
  ADD_REALPROP_FLAG(ImpactSoundRadius, 1000, 0x2)
  ADD_BOOLPROP(TouchActivate, true)
  ADD_BOOLPROP(DestroyOnImpact, false)
  ADD_BOOLPROP(DestroyAfterBreak, false)
  ADD_BOOLPROP(CrushObjects, false)
  ADD_VECTORPROP_VAL(ScreenShakeAmount, 0, 0, 0)
  ADD_LONGINTPROP_FLAG(Physics, 0, 0x220)
  ADD_REALPROP_FLAG(FallVelocity, -1000, 0x200)
  ADD_REALPROP_FLAG(RotationTime, 15, 0x200)
  ADD_BOOLPROP_FLAG(AdjustPitch, true, 0x200)
  ADD_REALPROP_FLAG(PitchDelta, 4, 0x200)
  ADD_BOOLPROP_FLAG(AdjustYaw, true, 0x200)
  ADD_REALPROP_FLAG(YawDelta, 2, 0x200)
  ADD_BOOLPROP_FLAG(AdjustRoll, true, 0x200)
  ADD_REALPROP_FLAG(RollDelta, 5.5, 0x200)
  ADD_BOOLPROP_FLAG(NeverDestroy, false, 0x40)
  ADD_LONGINTPROP_FLAG(StateFlags, 0, 0x221)
  ADD_BOOLPROP_FLAG(ActivateTrigger, true, 0x201)
  ADD_BOOLPROP_FLAG(TriggerClose, true, 0x201)
  ADD_BOOLPROP_FLAG(RemainsOpen, true, 0x201)
  ADD_BOOLPROP_FLAG(StartOpen, false, 0x201)
  ADD_BOOLPROP_FLAG(ForceMove, false, 0x201)
  ADD_BOOLPROP_FLAG(Visible, true, 0x1)
  ADD_BOOLPROP_FLAG(Solid, true, 0x1)
  ADD_BOOLPROP_FLAG(BoxPhysics, false, 0x1)
  ADD_BOOLPROP_FLAG(Locked, true, 0x1)
  ADD_BOOLPROP_FLAG(IsKeyframed, true, 0x1)
  ADD_BOOLPROP_FLAG(LoopSounds, true, 0x1)
  ADD_REALPROP_FLAG(Speed, 0, 0x1)
  ADD_REALPROP_FLAG(MoveDelay, 0, 0x1)
  ADD_REALPROP_FLAG(MoveDist, 0, 0x1)
  ADD_VECTORPROP_VAL_FLAG(MoveDir, 0, 0, 0, 0x1)
  ADD_VECTORPROP_VAL_FLAG(SoundPos, 0, 0, 0, 0x1)
  ADD_STRINGPROP_FLAG(PortalName, "", 0x1)
  ADD_STRINGPROP_FLAG(OpenSound, "", 0x1)
  ADD_STRINGPROP_FLAG(CloseSound, "", 0x1)
  ADD_STRINGPROP_FLAG(LockedSound, "", 0x1)
  ADD_STRINGPROP_FLAG(OpenedCommand, "", 0x1)
  ADD_STRINGPROP_FLAG(ClosedCommand, "", 0x1)
  ADD_REALPROP_FLAG(SoundRadius, 1000, 0x3)
  ADD_REALPROP_FLAG(OpenWaitTime, 4, 0x1)
  ADD_REALPROP_FLAG(CloseWaitTime, 0, 0x1)
  ADD_REALPROP_FLAG(ClosingSpeed, 0, 0x1)
  ADD_BOOLPROP(AITriggerable, false)
  ADD_LONGINTPROP_FLAG(Waveform, 0, 0x421)
  ADD_BOOLPROP_FLAG(Linear, true, 0x401)
  ADD_BOOLPROP_FLAG(Sine, false, 0x401)
  ADD_BOOLPROP_FLAG(SlowOff, false, 0x401)
  ADD_BOOLPROP_FLAG(SlowOn, false, 0x401)
  ADD_STRINGPROP_FLAG(Attachments, "", 0x1)
  ADD_BOOLPROP_FLAG(RemoveAttachments, true, 0x1)
  ADD_VECTORPROP_VAL_FLAG(AttachDir, 0, 0, 0, 0x1)
  ADD_STRINGPROP_FLAG(ShadowLights, "", 0x2001)
END_CLASS_PROPS(Breakable, &Door_ClassRecord, 0)

// ---- RotatingDoor ----

void RotatingDoor::OnPreCreate(ObjectCreateStruct* ocs, int kind) {
  // The base runs first so that the speed conversion below works on the values it leaves behind.
  Door::OnPreCreate(ocs, kind);
  if (kind == CREATE_FROM_WORLD_FILE) {
    ReadPropVector("RotationAngles", &rotationAngles_);
    ReadPropVector("RotationPoint", &rotationPoint_);
    float euler[3];
    if (ReadPropRotation("Rotation", euler)) angles_ = KRVector{euler[0], euler[1], euler[2]};
  }
  // Speeds are given in degrees per second but the angles are radians, so the default of 50
  // becomes about 0.87. The conversion is outside the world file check and applies to each kind of
  // creation.
  speed_ *= kDegree;
  closingSpeed_ *= kDegree;
}

void RotatingDoor::OnInitialUpdate(ObjectCreateStruct* ocs, int kind) {
  // A restored door gets these values from OnLoad. Working them out again from a half-open pose
  // would take that pose for the closed one.
  if (kind != CREATE_RESTORED) {
    closedAngles_ = angles_;
    // RotationAngles is a swing in degrees relative to the placed pose, not an absolute angle: a
    // door placed at yaw 0.5 with a swing of 90 opens to 0.5 + 1.571 = 2.071.
    openAngles_ = rotationAngles_ * kDegree + angles_;
    restPos_ = Position();
    // The pivot is kept as an offset, so it follows the door when SetOpening takes a new rest
    // position.
    pivotOffset_ = rotationPoint_ - restPos_;
    for (int i = 0; i < 3; ++i) {
      const float d = Axis(closedAngles_, i) - Axis(openAngles_, i);
      Axis(directions_, i) = d > kDegree ? -1.0f : (d < kDegree ? 1.0f : 0.0f);
    }
  }
  // The angles and pivot are filled in before the door's own setup, so any override it calls finds
  // them ready.
  Door::OnInitialUpdate(ocs, kind);
}

// Moves one axis by a frame's worth towards its end and returns true once it is there. The last
// step lands exactly on the end value, so the angle never overshoots.
bool RotatingDoor::StepAngle(float* angle, float from, float to, float direction, float speed) {
  // The share of the swing already covered, 0 at the start and 1 at the end: going from 0 to 90
  // with the angle at 30 gives 1 - 60/90 = 0.33. WaveSpeed uses it to shape the speed.
  const float t = 1.0f - (to - *angle) / (to - from);
  const float step = WaveSpeed(speed, t, waveform_) * FrameTime();
  // An axis with no direction counts as finished and keeps its angle, so it can't hold up the
  // other two.
  if (direction == 0) return true;
  if (direction > 0) {
    // A wave speed that is not a number (no swing on the axis) ends the step too.
    if (*angle + step < to) {
      *angle += step;
      return false;
    }
  } else if (*angle - step > to) {
    *angle -= step;
    return false;
  }
  *angle = to;
  return true;
}

// Turns angles_ into a pose by rotating the rest position about the pivot. It starts from restPos_
// rather than the present position, so rounding errors don't build up over frames. With the pivot
// 32 units along x from rest, half a turn of yaw puts the door 64 units along x.
bool RotatingDoor::ComputeTransform(KRVector* pos, KRRotation* rot, bool test) {
  IKRServer* s = g_pKRServer;
  KRRotation r;
  if (s) s->RotationFromEuler(r, angles_.x, angles_.y, angles_.z);
  const KRVector pivot = restPos_ + pivotOffset_;
  const KRVector p = pivot + QuatRotate(r, restPos_ - pivot);
  if (pos) *pos = p;
  if (rot) *rot = r;
  // Only a test call can fail, when a player is in the way of the new pose. Either way the outputs
  // have been filled in.
  return !(test && IsPlayerBlocking(0, p, r, nullptr));
}

// Steps the angles first, then checks the resulting pose; the object itself moves only if the pose
// is clear or the door is set to force its way.
void RotatingDoor::UpdateOpening() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  const KRVector before = angles_;
  bool done = true;
  for (int i = 0; i < 3; ++i) {
    // The &= has no short circuit, so all three axes step each frame even after one of them has
    // arrived.
    done &= StepAngle(&Axis(angles_, i), Axis(closedAngles_, i), Axis(openAngles_, i), Axis(directions_, i), speed_);
  }
  KRVector pos;
  KRRotation rot;
  if (ComputeTransform(&pos, &rot, true) || (stateFlags_ & kForceMove)) {
    s->SetObjectRotation2(Self(), &rot);
    s->MoveObject(Self(), &pos);
    // The percentage is worked out from angles_, so it must come after the step has been accepted.
    SetLightAnimPercent(GetLightAnimPercent());
    if (done) SetOpen(false);
  } else {
    // Going back to the old angles makes the next update try the same step again, so the door
    // waits until the way is clear. held_ stays set until the door is fully open or fully closed.
    angles_ = before;
    held_ = 1;
  }
}

// The mirror of UpdateOpening: the ends are swapped, the directions negated and the closing speed
// used. A blocked step restores the angles but leaves held_ alone.
void RotatingDoor::UpdateClosing() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  const KRVector before = angles_;
  bool done = true;
  for (int i = 0; i < 3; ++i) {
    done &= StepAngle(&Axis(angles_, i), Axis(openAngles_, i), Axis(closedAngles_, i), -Axis(directions_, i),
                      closingSpeed_);
  }
  KRVector pos;
  KRRotation rot;
  if (ComputeTransform(&pos, &rot, true) || (stateFlags_ & kForceMove)) {
    s->SetObjectRotation2(Self(), &rot);
    s->MoveObject(Self(), &pos);
    SetLightAnimPercent(GetLightAnimPercent());
    if (done) SetClosed(false);
  } else {
    angles_ = before;
  }
}

// Works out where the door would be after one step the opposite way, without moving it: a closing
// door is stepped towards open, an opening one towards closed. At rest it returns false and leaves
// the outputs untouched.
bool RotatingDoor::GetReverseStep(KRVector* pos, KRRotation* rot) {
  if (state_ != kClosing && state_ != kOpening) return false;
  const KRVector before = angles_;
  for (int i = 0; i < 3; ++i) {
    if (state_ == kClosing) {
      StepAngle(&Axis(angles_, i), Axis(closedAngles_, i), Axis(openAngles_, i), Axis(directions_, i), speed_);
    } else {
      StepAngle(&Axis(angles_, i), Axis(openAngles_, i), Axis(closedAngles_, i), -Axis(directions_, i),
                closingSpeed_);
    }
  }
  // No blocking test here; the caller gets the pose whatever stands in it. The angles are then put
  // back, since the step was only a trial.
  ComputeTransform(pos, rot, false);
  angles_ = before;
  return true;
}

// Narrows the base test so that the activator doesn't stop a door that swings away from them.
// Another player found in the way blocks outright when no particular player was asked about.
bool RotatingDoor::IsPlayerBlocking(ObjectHandle player, const KRVector& pos, const KRRotation& rot,
                                    ObjectHandle* out) {
  ObjectHandle blocker = 0;
  if (!Door::IsPlayerBlocking(player, pos, rot, &blocker)) return false;
  // The blocker is reported as soon as the base finds one, even if the result below turns out
  // false.
  if (out) *out = blocker;
  if (!player && blocker != activator_) return true;
  KRVector activatorPos;
  if (g_pKRServer) g_pKRServer->GetObjectPos(activator_, &activatorPos);
  // Blocks only if the step brings the door closer to the activator. If the door is 50 units away
  // and would be 52 away, 2704 < 2500 is false and it may go on.
  return DistanceSquared(pos, activatorPos) < DistanceSquared(Position(), activatorPos);
}

void RotatingDoor::SetOpen(bool quiet) {
  Door::SetOpen(quiet);
  held_ = 0;
}

void RotatingDoor::SetOpening() {
  // Only a fully closed door stands at its rest position. Reading it in mid swing would take a
  // point already turned about the pivot and shift the whole arc.
  if (state_ == kClosed) restPos_ = Position();
  Door::SetOpening();
}

void RotatingDoor::SetClosed(bool quiet) {
  Door::SetClosed(quiet);
  held_ = 0;
}

// Picks the axis with the widest swing: 0 for x, 1 for y, 2 for z. A swing of (10, 90, 0) degrees
// gives 1 and a span of 90 degrees in radians. On a tie z loses to the others and x wins over y.
int RotatingDoor::ShadowAxis(float* span) const {
  const float x = std::fabs(openAngles_.x - closedAngles_.x);
  const float y = std::fabs(openAngles_.y - closedAngles_.y);
  const float z = std::fabs(openAngles_.z - closedAngles_.z);
  int axis = 0;
  if (z > std::max(x, y)) {
    axis = 2;
  } else if (x < y) {
    axis = 1;
  }
  if (span) *span = axis == 0 ? x : (axis == 1 ? y : z);
  return axis;
}

// Follows the widest axis from 0.5 when closed down to 0 when open, so a door halfway round gives
// 0.25.
float RotatingDoor::GetLightAnimPercent() {
  float span = 0;
  const int axis = ShadowAxis(&span);
  // A door with practically no swing has no usable range, and the division below would be by about
  // zero.
  if (span < 0.001f) return 0.0f;
  const float closed = Axis(closedAngles_, axis);
  return 0.5f - 0.5f * (Axis(angles_, axis) - closed) / (Axis(openAngles_, axis) - closed);
}

// One walk serves both writing and reading, so the order of these lines is the layout of the saved
// record. A field added here is saved and loaded in the same place.
template <class V, class Rec>
void RotatingDoor::SaveFields(V& v, Rec& self) {
  for (auto* d : {&self.rotationAngles_, &self.rotationPoint_, &self.pivotOffset_, &self.openAngles_,
                  &self.closedAngles_, &self.restPos_, &self.directions_})
    v.vec(*d);
  v.f32(self.angles_.x);
  v.f32(self.angles_.y);
  v.f32(self.angles_.z);
  v.u8(self.held_);
}

// The fields, then the door's.
void RotatingDoor::OnSave(IKRMessage* msg, uint32_t flags) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
  Door::OnSave(msg, flags);
}

// Reads its own fields first and then the door's, as OnSave wrote them; swapping the two would
// read the wrong bytes into both.
void RotatingDoor::OnLoad(IKRMessage* msg, uint32_t flags) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  Door::OnLoad(msg, flags);
}

// ---- HingedDoor ----

void HingedDoor::OnPreCreate(ObjectCreateStruct* ocs, int kind) {
  RotatingDoor::OnPreCreate(ocs, kind);
  bool on = false;
  // A missing property leaves openAway_ at the value it had.
  if (kind == CREATE_FROM_WORLD_FILE && ReadPropBool("OpenAway", &on)) openAway_ = on ? 1 : 0;
}

void HingedDoor::OnInitialUpdate(ObjectCreateStruct* ocs, int kind) {
  RotatingDoor::OnInitialUpdate(ocs, kind);
  if (kind != CREATE_RESTORED) {
    // Copies of the swing just computed by the base. SetOpening may replace the working values
    // with the swing to the other side, and these are the way back.
    initialOpenAngles_ = openAngles_;
    initialDirections_ = directions_;
  }
}

// Chooses the side to open to by trying both open poses and taking the one whose position is
// further from the activator. Without openAway_ or an activator, the swing stays as it was last
// set.
void HingedDoor::SetOpening() {
  // RotatingDoor::SetOpening does this too, but the trial poses below already depend on the rest
  // position.
  if (state_ == kClosed) restPos_ = Position();
  IKRServer* s = g_pKRServer;
  if (openAway_ && activator_ && s) {
    const KRVector saved = angles_;
    KRVector a, b;
    // ComputeTransform reads angles_, so the member is borrowed for the two trials and restored
    // before anything is moved.
    angles_ = initialOpenAngles_;
    ComputeTransform(&a, nullptr, false);
    // The other side is half a turn of yaw less: a door closed at 0 and opening to 90 degrees gets
    // -90 as its alternative.
    angles_.y = initialOpenAngles_.y - kPi;
    ComputeTransform(&b, nullptr, false);
    angles_ = saved;
    KRVector activatorPos;
    s->GetObjectPos(activator_, &activatorPos);
    // On equal distances the configured swing wins.
    if (DistanceSquared(b, activatorPos) > DistanceSquared(a, activatorPos)) {
      directions_ = initialDirections_;
      directions_.y = -initialDirections_.y;
      openAngles_ = initialOpenAngles_;
      openAngles_.y = initialOpenAngles_.y - kPi;
      // Tells GetLightAnimPercent which way the door swings.
      normalSwing_ = 0;
    } else {
      openAngles_ = initialOpenAngles_;
      directions_ = initialDirections_;
      normalSwing_ = 1;
    }
  }
  RotatingDoor::SetOpening();
}

// A normal close brings back the configured swing, so the next opening starts from it. A quiet
// close leaves the chosen side in place.
void HingedDoor::SetClosed(bool quiet) {
  if (!quiet) {
    openAngles_ = initialOpenAngles_;
    directions_ = initialDirections_;
  }
  RotatingDoor::SetClosed(quiet);
}

// Uses both halves of the range so that the two sides differ: from 0.5 when closed, the configured
// swing runs down to 0 and the opposite one up to 1. Halfway round the opposite way gives 0.5 +
// 0.5 * 0.5 = 0.75.
float HingedDoor::GetLightAnimPercent() {
  float span = 0;
  const int axis = ShadowAxis(&span);
  if (span < 0.001f) return 0.0f;
  const float g = normalSwing_ ? 0.0f : 1.0f;
  const float closed = Axis(closedAngles_, axis);
  return 0.5f + (g - 0.5f) * (Axis(angles_, axis) - closed) / (Axis(openAngles_, axis) - closed);
}

// Holds just the configured swing and the option; the working angles and directions go in
// RotatingDoor's part of the record.
template <class V, class Rec>
void HingedDoor::SaveFields(V& v, Rec& self) {
  v.u8(self.openAway_);
  v.vec(self.initialDirections_);
  v.vec(self.initialOpenAngles_);
}

void HingedDoor::OnSave(IKRMessage* msg, uint32_t flags) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
  RotatingDoor::OnSave(msg, flags);
}

// The fields here come before RotatingDoor's, which in turn come before the door's.
void HingedDoor::OnLoad(IKRMessage* msg, uint32_t flags) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  RotatingDoor::OnLoad(msg, flags);
}

// ---- Switch ----

void Switch::OnPreCreate(ObjectCreateStruct* ocs, int kind) {
  Door::OnPreCreate(ocs, kind);
  if (kind != CREATE_FROM_WORLD_FILE) return;
  onTarget_.ReadProp("OnTriggerTarget");
  onMessage_.ReadProp("OnTriggerMessage");
  offTarget_.ReadProp("OffTriggerTarget");
  offMessage_.ReadProp("OffTriggerMessage");
  // From here on the switch's own property names fill fields of the door, so this must come after
  // Door::OnPreCreate or the hidden door properties could overwrite them.
  openSound_.ReadProp("OnSound");
  closeSound_.ReadProp("OffSound");
  ReadPropReal("OnWaitTime", &openWaitTime_);
  ReadPropReal("OnMoveSpeed", &speed_);
  ReadPropReal("OffWaitTime", &closeWaitTime_);
  ReadPropReal("OffMoveSpeed", &closingSpeed_);
  // An off speed of zero means the same speed both ways: with the defaults of 300 and 0, the
  // switch returns at 300.
  if (closingSpeed_ == 0) closingSpeed_ = speed_;
  if (ocs) ocs->flags |= FLAG_RAYHIT;
}

void Switch::OnInitialUpdate(ObjectCreateStruct* ocs, int kind) {
  Door::OnInitialUpdate(ocs, kind);
  IKRServer* s = g_pKRServer;
  // The bit is added to the flags already there, so those the object carries are kept.
  if (kind != CREATE_RESTORED && s) s->SetObjectUserFlags(Self(), s->GetObjectUserFlags(Self()) | 0x200000u);
}

// The on message goes out when the switch starts to move, not when it arrives, and before the door
// changes state. It is sent only if both target and message are set.
void Switch::SetOpening() {
  if (onTarget_.IsSet() && onMessage_.IsSet())
    SendTriggerMsgToNamedObjectsFromHStrings(this, onTarget_.Get(), onMessage_.Get());
  Door::SetOpening();
}

// The off counterpart, sent as the switch begins its way back.
void Switch::SetClosing() {
  if (offTarget_.IsSet() && offMessage_.IsSet())
    SendTriggerMsgToNamedObjectsFromHStrings(this, offTarget_.Get(), offMessage_.Get());
  Door::SetClosing();
}

template <class V, class Rec>
void Switch::SaveFields(V& v, Rec& self) {
  for (auto* t : {&self.onTarget_, &self.onMessage_, &self.offTarget_, &self.offMessage_}) v.str(*t);
}

void Switch::OnSave(IKRMessage* msg, uint32_t flags) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
  Door::OnSave(msg, flags);
}

// The four strings were written ahead of the door's fields and have to be read first.
void Switch::OnLoad(IKRMessage* msg, uint32_t flags) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  Door::OnLoad(msg, flags);
}

// ---- WorldModelDebris ----

void WorldModelDebris::OnPreCreate(ObjectCreateStruct* ocs, int kind) {
  if (kind == CREATE_FROM_WORLD_FILE) {
    float euler[3];
    // The placed angles are the starting point that Rotate adds to.
    if (ReadPropRotation("Rotation", euler)) pitch_ = euler[0], yaw_ = euler[1], roll_ = euler[2];
  }
  Door::OnPreCreate(ocs, kind);
}

// Sets the piece flying. Each component of spin is the time in seconds for a full turn, not a
// rate: 2 gives 2 * pi / 2, or 3.14 radians per second, and a negative value turns the other way.
// A component near zero is skipped, which avoids dividing by it and leaves that axis's speed
// unchanged.
void WorldModelDebris::Launch(const KRVector& spin, const KRVector& velocity) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  if (VectorDot(spin, spin) > 0.001f) {
    if (std::fabs(spin.x) > 0.001f) pitchSpeed_ = 2 * kPi / spin.x;
    if (std::fabs(spin.y) > 0.001f) yawSpeed_ = 2 * kPi / spin.y;
    if (std::fabs(spin.z) > 0.001f) rollSpeed_ = 2 * kPi / spin.z;
  }
  const ObjectHandle h = Self();
  // This replaces the whole set of flags, so any flag not named here is dropped.
  s->SetObjectFlags(h, FLAG_VISIBLE | FLAG_RAYHIT | FLAG_GRAVITY);
  s->SetNextUpdate(h, 0.01f);
  s->SetVelocity(h, &velocity);
  s->SetObjectBlockPriority(h, 100);
  s->SetObjectFriction(h, 0);
  s->SetObjectForceLimit(h, GetRandomFloat(10, 20));
  // Starts the clock for Rotate; otherwise the first turn would cover the time spent waiting
  // before the launch.
  lastRotationTime_ = Now();
}

// Turns by the time since the last call rather than by the frame time, so the spin rate doesn't
// depend on how often updates come.
void WorldModelDebris::Rotate() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  const float now = Now();
  const float dt = now - lastRotationTime_;
  if (pitchSpeed_ != 0) pitch_ += pitchSpeed_ * dt;
  if (yawSpeed_ != 0) yaw_ += yawSpeed_ * dt;
  if (rollSpeed_ != 0) roll_ += rollSpeed_ * dt;
  KRRotation r;
  s->RotationFromEuler(r, pitch_, yaw_, roll_);
  s->SetObjectRotation(Self(), &r);
  lastRotationTime_ = now;
}

// Spins the piece until it stands on something, then clears active_ and leaves it at its last
// angle. A later update takes the other branch and sets the interval to 0.
void WorldModelDebris::OnUpdate() {
  IKRServer* s = g_pKRServer;
  if (s && active_) {
    s->SetNextUpdate(Self(), 0.01f);
    CollisionInfo info;
    if (s->GetStandingOn(Self(), &info) == KR_OK && info.object) {
      active_ = 0;
    } else {
      Rotate();
    }
  } else if (s) {
    s->SetNextUpdate(Self(), 0);
  }
  Door::OnUpdate();
}

// The angles and the time of the last turn are saved along with the speeds, so that a loaded piece
// can go on from where it was.
template <class V, class Rec>
void WorldModelDebris::SaveFields(V& v, Rec& self) {
  v.u8(self.active_);
  for (auto* f : {&self.pitchSpeed_, &self.yawSpeed_, &self.rollSpeed_, &self.pitch_, &self.yaw_, &self.roll_,
                  &self.lastRotationTime_})
    v.f32(*f);
}

void WorldModelDebris::OnSave(IKRMessage* msg, uint32_t flags) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
  Door::OnSave(msg, flags);
}

void WorldModelDebris::OnLoad(IKRMessage* msg, uint32_t flags) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  Door::OnLoad(msg, flags);
}

// ---- Breakable ----

Breakable::Breakable() = default;

Breakable::~Breakable() {
  breakSound_.Clear();
  impactSound_.Clear();
  // Undoes the link made in Break, if it still stands.
  if (breaker_ && g_pKRServer) g_pKRServer->BreakInterObjectLink(Self(), breaker_);
  breaker_ = 0;
}

void Breakable::OnPreCreate(ObjectCreateStruct* ocs, int kind) {
  Door::OnPreCreate(ocs, kind);
  // The properties exist only in the world file. Each one is stored only if its read succeeds, so
  // a missing one leaves the field as it was.
  if (kind != CREATE_FROM_WORLD_FILE) return;
  bool on = false;
  ReadPropReal("BreakTime", &breakTime_);
  ReadPropReal("BreakSoundRadius", &breakSoundRadius_);
  ReadPropReal("ImpactSoundRadius", &impactSoundRadius_);
  if (ReadPropBool("DestroyOnImpact", &on)) destroyOnImpact_ = on;
  if (ReadPropBool("DestroyAfterBreak", &on)) destroyAfterBreak_ = on;
  if (ReadPropBool("CrushObjects", &on)) crushObjects_ = on;
  if (ReadPropBool("TouchActivate", &on)) touchActivate_ = on;
  breakSound_.ReadProp("BreakSound");
  impactSound_.ReadProp("ImpactSound");
  ReadPropVector("ScreenShakeAmount", &screenShake_);
  float euler[3];
  if (ReadPropRotation("Rotation", euler)) {
    // The centre the wobble swings about; angles_ starts there and moves, this stays.
    placedRotation_ = KRVector{euler[0], euler[1], euler[2]};
    angles_ = placedRotation_;
  }
  float value = 0;
  if (ReadPropBool("AdjustPitch", &on)) adjust_.x = on ? 1.0f : 0.0f;
  if (ReadPropReal("PitchDelta", &value)) wobbleLimits_.x = value * kDegree;
  if (ReadPropBool("AdjustYaw", &on)) adjust_.y = on ? 1.0f : 0.0f;
  if (ReadPropReal("YawDelta", &value)) wobbleLimits_.y = value * kDegree;
  if (ReadPropBool("AdjustRoll", &on)) adjust_.z = on ? 1.0f : 0.0f;
  if (ReadPropReal("RollDelta", &value)) wobbleLimits_.z = value * kDegree;
  // RotationTime is the seconds a full turn would take: 15 gives about 0.42 radians, or 24
  // degrees, per second. Zero or less falls back to one turn per second instead of dividing by
  // zero.
  if (ReadPropReal("RotationTime", &value)) wobbleSpeed_ = value > 0 ? 2 * kPi / value : 2 * kPi;
  if (ReadPropReal("FallVelocity", &value)) fallVelocity_.y = value;
}

void Breakable::OnInitialUpdate(ObjectCreateStruct* ocs, int kind) {
  // The sounds are cached whatever the kind of creation, so a restored piece has them as well.
  if (IKRServer* s = g_pKRServer) {
    s->CacheFile(3, breakSound_.Text());
    s->CacheFile(3, impactSound_.Text());
  }
  Door::OnInitialUpdate(ocs, kind);
}

// Takes the word Break for itself and passes every other text on to the door.
void Breakable::HandleTriggerMsg(ObjectHandle sender, const char* text) {
  if (SameWord(text, "Break")) {
    Break(sender);
    return;
  }
  Door::HandleTriggerMsg(sender, text);
}

void Breakable::HandleTouch(ObjectHandle toucher) {
  IKRServer* s = g_pKRServer;
  if (!s || !toucher || !(touchActivate_ || crushObjects_)) return;
  KRVector toucherPos;
  s->GetObjectPos(toucher, &toucherPos);
  const KRVector pos = Position();
  // A touch breaks the piece only if the toucher's position is higher than its own, as when
  // someone steps onto it. Otherwise a falling piece that crushes deals its damage to whatever it
  // touched.
  if (!broken_ && toucherPos.y > pos.y) {
    Break(toucher);
  } else if (falling_ && crushObjects_) {
    KRVector dir = pos - toucherPos;
    const float length = VectorMagnitude(dir);
    // If both positions coincide there is no direction to normalise, and a zero vector is sent
    // instead.
    dir = length > 0 ? dir * (1.0f / length) : KRVector{};
    DamageRecord damage;
    damage.damageType = 5;
    damage.amount = 100000;
    damage.damager = Self();
    damage.direction = dir;
    damage.Send(this, toucher, 0);
  }
}

void Breakable::HandleLinkBroken(ObjectHandle gone) {
  // The linked object is going away, so its handle is forgotten before StartFall or the destructor
  // can use it.
  if (gone && gone == breaker_) breaker_ = 0;
  Door::HandleLinkBroken(gone);
}

// Starts the sequence and does nothing on a second call, since broken_ is not cleared again here.
// The breaker may be null; the piece then breaks without a link or a screen shake.
void Breakable::Break(ObjectHandle breaker) {
  IKRServer* s = g_pKRServer;
  if (!s || broken_) return;
  broken_ = 1;
  if (breaker) {
    // Only one breaker is linked at a time, so a different earlier one is released first.
    if (breaker_ && breaker_ != breaker) s->BreakInterObjectLink(Self(), breaker_);
    breaker_ = breaker;
    s->CreateInterObjectLink(Self(), breaker_);
    IServerPlayer* player = IsPlayer(breaker) ? PlayerOfHandle(breaker) : nullptr;
    // The shake goes only to the player who caused the break, and only if at least one component
    // is set.
    if (player && (screenShake_.x != 0 || screenShake_.y != 0 || screenShake_.z != 0)) {
      if (IKRMessage* msg = s->StartMessage(player->client, MID_SCREEN_SHAKE)) {
        WriteScreenShake(msg, screenShake_);
        s->EndMessage(msg);
      }
    }
  }
  PlayLevelSound(Position(), breakSound_.Text(), breakSoundRadius_, 1, 0, 100, 1.0f);
  const ObjectHandle h = Self();
  uint32_t flags = s->GetObjectFlags(h);
  // The mask covers 0x10000 and 0x4000, and the next line sets 0x4000 again. The net effect
  // without crushObjects_ is that 0x10000 is cleared.
  if (!crushObjects_) flags &= ~0x14000u;
  s->SetObjectFlags(h, flags | 0x4000u);
  breakTimer_.Start(breakTime_);
  // The wobble is measured from zero, and the short interval below gets the updates going.
  wobbleOffsets_ = KRVector{};
  SetNextUpdate(0.001f);
}

void Breakable::OnUpdate() {
  // Read before the base call, which may change it.
  const bool first = firstUpdate_ != 0;
  Door::OnUpdate();
  // Nothing moves before the break: the door's first update and an unbroken piece stop here.
  if (first || !broken_) return;
  SetNextUpdate(0.001f);
  if (!breakTimer_.Stopped()) {
    Wobble();
    return;
  }
  // The fall is set up once, and its first step follows in the same update. If StartFall returns
  // false, it is tried again on the next update.
  if (!falling_) falling_ = StartFall() ? 1 : 0;
  if (falling_) FallStep();
}

// Rocks each enabled axis back and forth between plus and minus its limit. At 24 degrees per
// second and a limit of 4, going from the centre to the limit takes about 0.17 seconds.
void Breakable::Wobble() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  const float frame = FrameTime();
  for (int i = 0; i < 3; ++i) {
    auto axis = [i](KRVector& v) -> float& { return i == 0 ? v.x : (i == 1 ? v.y : v.z); };
    if (axis(adjust_) == 0) continue;
    const float direction = axis(wobbleDirections_);
    const float step = (direction < 0 ? -wobbleSpeed_ : wobbleSpeed_) * frame;
    axis(wobbleOffsets_) += step;
    axis(angles_) += step;
    const float limit = axis(wobbleLimits_);
    if (std::fabs(axis(wobbleOffsets_)) >= limit) {
      axis(wobbleDirections_) = -direction;
      // Offset and angle are set to the exact limit, the angle from the placed rotation, so the
      // overshoot of a long frame doesn't add up over many swings.
      axis(wobbleOffsets_) = direction * limit;
      axis(angles_) = axis(placedRotation_) + direction * limit;
    }
  }
  KRRotation r;
  s->RotationFromEuler(r, angles_.x, angles_.y, angles_.z);
  s->SetObjectRotation(Self(), &r);
}

// Ends the piece by sending it a very large amount of damage instead of removing the object
// directly.
void Breakable::DestroySelf() {
  DamageRecord damage;
  damage.damageType = 7;
  damage.amount = 100000;
  damage.Send(this, Self(), 0);
}

// Finds where the fall will end and prepares the piece for it. With destroyAfterBreak_ the piece
// is destroyed instead, and false tells OnUpdate that there is no fall to step.
bool Breakable::StartFall() {
  IKRServer* s = g_pKRServer;
  if (!s) return false;
  if (destroyAfterBreak_) {
    DestroySelf();
    return false;
  }
  const KRVector pos = Position();
  IntersectQuery query;
  query.from = pos;
  query.to = pos - KRVector{0, 10000, 0};
  query.flags = 6;
  IntersectInfo info;
  // If nothing is hit within 10000 units, the end of the ray serves as the floor, so the fall
  // still has an end.
  floorPoint_ = s->IntersectSegment(&query, &info) ? info.point : query.to;
  const ObjectHandle h = Self();
  // The piece isn't solid while it falls; FallStep sets the flag again on landing.
  s->SetObjectFlags(h, s->GetObjectFlags(h) & ~static_cast<uint32_t>(FLAG_SOLID));
  if (breaker_ && IsPlayer(breaker_)) {
    // The client's camera is told where the player stands as the floor drops away.
    if (IServerPlayer* player = PlayerOfHandle(breaker_)) player->SendCameraPosition();
    // A player's link ends here, since the breaker isn't needed once the fall has begun. Any other
    // breaker stays linked.
    s->BreakInterObjectLink(h, breaker_);
    breaker_ = 0;
  }
  EmitDust(false);
  return true;
}

// Falls at a constant velocity without gravity: at -1000 units per second, a frame of 0.05 seconds
// moves the piece 50 units down.
void Breakable::FallStep() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  KRVector pos = Position() + fallVelocity_ * FrameTime();
  bool landed = false;
  // A step that would pass the floor is cut short at it: with the floor at 0 and a computed height
  // of -20, the piece is put at 0.
  if (floorPoint_.y > pos.y) {
    pos.y = floorPoint_.y;
    landed = true;
  }
  s->TeleportObject(Self(), &pos);
  // Being within 10 units of the floor point on all three axes also counts as landed. The piece
  // then stays where it is: 6 units above the floor, it stops at 6.
  const bool near = std::fabs(pos.x - floorPoint_.x) < 10 && std::fabs(pos.y - floorPoint_.y) < 10 &&
                    std::fabs(pos.z - floorPoint_.z) < 10;
  if (!landed && !near) return;
  falling_ = 0;
  s->SetObjectFlags(Self(), s->GetObjectFlags(Self()) | FLAG_SOLID);
  // broken_ stays set and the timer has run out, so a further update would go to StartFall again;
  // the interval of 0 closes the sequence.
  SetNextUpdate(0);
  EmitDust(true);
  if (destroyOnImpact_) {
    DestroySelf();
  } else {
    PlayLevelSound(pos, impactSound_.Text(), impactSoundRadius_, 1, 0, 100, 1.0f);
  }
}

// Spawns a dust cloud sized to the piece, facing down when the fall starts and up, larger and
// faster, when it lands.
void Breakable::EmitDust(bool impact) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  const KRVector pos = Position();
  KRRotation rot;
  s->RotationFromForwardUp(rot, impact ? KRVector{0, 1, 0} : KRVector{0, -1, 0}, KRVector{1, 0, 0});
  auto* steam = dynamic_cast<Steam*>(SpawnObject("Steam", pos, rot));
  // The cast gives null both when nothing was spawned and when the object is of another type; the
  // piece then goes on without dust.
  if (!steam) return;
  KRVector dims;
  s->GetObjectDims(Self(), &dims);
  const float largest = std::max({dims.x, dims.y, dims.z});
  SteamCreateStruct fx;
  fx.range = impact ? 75.0f : 40.0f;
  fx.particleVelocity = impact ? 25.0f : 20.0f;
  fx.particleRadius = impact ? 20000.0f : 13000.0f;
  fx.endScale = impact ? 3.0f : 2.5f;
  fx.minDriftVel = impact ? KRVector{35, 50, 35} : KRVector{15, -5, 15};
  fx.maxDriftVel = KRVector{};
  fx.particle.Set("SFX\\Impact\\Spr\\Smoke.spr");
  fx.startAlpha = 0.5f;
  fx.endAlpha = 0;
  fx.startScale = 1;
  fx.createDelta = 10;
  fx.volumeRadius = largest;
  const int count = static_cast<int>(largest / 10);
  // One particle for every 10 units of the largest dimension, at least 1 and at most 255 to fit
  // the byte: 128 units give 12, while 3000 would give 300 and are held at 255.
  fx.particleCount = static_cast<uint8_t>(std::clamp(count == 0 ? 1 : count, 0, 255));
  fx.color1 = KRVector{255, 255, 255};
  fx.color2 = KRVector{255, 255, 255};
  steam->Setup(fx, 3.0f, true);
}

// The order of these lines is the record's layout for both directions. The breaker goes through
// obj as an object reference, not as a plain number.
template <class V, class Rec>
void Breakable::SaveFields(V& v, Rec& self) {
  v.obj(self.breaker_);
  v.flag(self.broken_);
  v.flag(self.falling_);
  v.flag(self.destroyOnImpact_);
  v.flag(self.destroyAfterBreak_);
  v.flag(self.crushObjects_);
  v.flag(self.touchActivate_);
  for (auto* f : {&self.breakTime_, &self.breakSoundRadius_, &self.impactSoundRadius_, &self.wobbleSpeed_}) v.f32(*f);
  v.str(self.breakSound_);
  v.str(self.impactSound_);
  for (auto* d : {&self.placedRotation_, &self.angles_, &self.wobbleLimits_, &self.wobbleOffsets_,
                  &self.wobbleDirections_, &self.floorPoint_, &self.screenShake_, &self.adjust_, &self.fallVelocity_})
    v.vec(*d);
  v.f32(self.breakTimer_.start);
  v.f32(self.breakTimer_.duration);
  v.f32(self.breakTimer_.pauseTime);
}

// The fields, then the door's.
void Breakable::OnSave(IKRMessage* msg, uint32_t flags) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
  Door::OnSave(msg, flags);
}

void Breakable::OnLoad(IKRMessage* msg, uint32_t flags) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  // The timer's on field isn't part of the record, so it is set here for the loaded times to
  // count. In an unbroken piece OnUpdate returns before it looks at the timer.
  breakTimer_.on = 1;
  Door::OnLoad(msg, flags);
}
