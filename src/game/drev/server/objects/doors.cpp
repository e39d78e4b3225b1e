/*
 * Moves a world model between two points as a state machine with four states: closed, opening,
 * open and closing. OnPreCreate reads the properties, OnInitialUpdate works out the two end
 * points, and the first update resolves the names of lights, attachments and the linked door.
 * After that, accepted triggers lead to SetOpening or SetClosing, which start the move and its
 * sound; OnUpdate then steps the model until it reaches its target, where SetOpen or SetClosed
 * runs the matching command. The light animations follow how far the door has travelled, and the
 * save code stores the state so that a move can carry on after loading.
 */
#include "drev/server/objects/doors.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine_services.h"
#include "world_state.h"
#include "kr_math.h"
#include "drev/server/object_messages.h"
#include "drev/server/server_managers.h"
#include "drev/server/server_utilities.h"
#include "drev/server/objects/world_properties.h"

// ReadProps fetches its values by these same strings, so a property renamed here must be renamed
// there too.
BEGIN_CLASS_PROPS(Door)
  DREV_DESTRUCTIBLE_MODEL_PROPS
  ADD_REALPROP_FLAG(Mass, 10000, 0x40)
  ADD_BOOLPROP_FLAG(NeverDestroy, true, 0x40)
  ADD_LONGINTPROP_FLAG(StateFlags, 0, 0x220)
  ADD_BOOLPROP_FLAG(ActivateTrigger, true, 0x200)
  ADD_BOOLPROP_FLAG(StartOpen, false, 0x200)
  ADD_BOOLPROP_FLAG(TriggerClose, true, 0x200)
  ADD_BOOLPROP_FLAG(RemainsOpen, true, 0x200)
  ADD_BOOLPROP_FLAG(ForceMove, false, 0x200)
  ADD_BOOLPROP(Visible, true)
  ADD_BOOLPROP(Solid, true)
  ADD_BOOLPROP(Rayhit, true)
  ADD_BOOLPROP(BlockLight, false)
  ADD_BOOLPROP(BoxPhysics, true)
  ADD_BOOLPROP(Locked, false)
  ADD_BOOLPROP(IsKeyframed, false)
  ADD_REALPROP(Speed, 200)
  ADD_REALPROP(MoveDelay, 0)
  ADD_REALPROP(MoveDist, 0)
  ADD_BOOLPROP(ChromaKey, false)
  ADD_VECTORPROP_VAL(MoveDir, 0, 0, 0)
  ADD_VECTORPROP_VAL(SoundPos, 0, 0, 0)
  ADD_STRINGPROP(PortalName, "")
  ADD_STRINGPROP_FLAG(OpenSound, "Snd\\Doors\\01wood_o.wav", 0x4000)
  ADD_STRINGPROP_FLAG(CloseSound, "Snd\\Doors\\01wood_c.wav", 0x4000)
  ADD_STRINGPROP_FLAG(LockedSound, "Snd\\Doors\\01Locked.wav", 0x4000)
  ADD_BOOLPROP(LoopSounds, false)
  ADD_REALPROP_FLAG(SoundRadius, 1000, 0x2)
  ADD_STRINGPROP(OpenedCommand, "")
  ADD_STRINGPROP(ClosedCommand, "")
  ADD_STRINGPROP(LockedCommand, "")
  ADD_REALPROP(OpenWaitTime, 0)
  ADD_REALPROP(CloseWaitTime, 0)
  ADD_REALPROP(ClosingSpeed, 0)
  ADD_BOOLPROP(AITriggerable, false)
  ADD_LONGINTPROP_FLAG(Waveform, 0, 0x420)
  ADD_BOOLPROP_FLAG(Linear, true, 0x400)
  ADD_BOOLPROP_FLAG(Sine, false, 0x400)
  ADD_BOOLPROP_FLAG(SlowOff, false, 0x400)
  ADD_BOOLPROP_FLAG(SlowOn, false, 0x400)
  ADD_STRINGPROP(Attachments, "")
  ADD_BOOLPROP(RemoveAttachments, true)
  ADD_VECTORPROP_VAL(AttachDir, 0, 0, 0)
  ADD_STRINGPROP_FLAG(ShadowLights, "", 0x2000)
  ADD_LONGINTPROP(LightFrames, 1)
  ADD_STRINGPROP_FLAG(DoorLink, "", 0x2000)
END_CLASS_PROPS(Door, &GameBase_ClassRecord, 0)

BEGIN_CLASS_PROPS(DoorKnob)
  DREV_PROP_DAMAGE_PROPS(false, true)
  ADD_STRINGPROP_FLAG(Filename, "Props\\Models\\DoorKnob_01R.abc", 0x4014)
  ADD_STRINGPROP_FLAG(Skin, "Props\\Skins\\DoorKnob_01b.dtx", 0x4000)
  ADD_BOOLPROP_FLAG(Visible, true, 0x1)
  ADD_BOOLPROP_FLAG(Gravity, false, 0x1)
  ADD_BOOLPROP_FLAG(MoveToFloor, false, 0x1)
  ADD_REALPROP_FLAG(Alpha, 1, 0x1)
  ADD_BOOLPROP_FLAG(Additive, false, 0x1)
  ADD_BOOLPROP_FLAG(Multiply, false, 0x1)
END_CLASS_PROPS(DoorKnob, &Prop_ClassRecord, 0)

DoorKnob::DoorKnob() {
  userFlagsToAdd_ |= 0x200000;
  defaultDebris_ = "Metal small";
}

// ---- Door ----

Door::Door() : LevelObject<GameBase>(OT_WORLDMODEL) {
  AddAggregate(&damage_);
  AddAggregate(&editable_);
  // The fields are handed over by address. A value written that way does not pass through
  // OnPreCreate or OnInitialUpdate again, where a zero ClosingSpeed is replaced and MoveDir is
  // scaled to unit length.
  editable_.AddBoolProp("Locked", &locked_);
  editable_.AddBoolProp("IsKeyframed", &isKeyframed_);
  editable_.AddBoolProp("AITriggerable", &aiTriggerable_);
  editable_.AddBoolProp("RemoveAttachments", &removeAttachments_);
  editable_.AddFloatProp("Speed", &speed_);
  editable_.AddFloatProp("MoveDelay", &moveDelay_);
  editable_.AddFloatProp("MoveDist", &moveDist_);
  editable_.AddFloatProp("OpenWaitTime", &openWaitTime_);
  editable_.AddFloatProp("CloseWaitTime", &closeWaitTime_);
  editable_.AddFloatProp("ClosingSpeed", &closingSpeed_);
  editable_.AddFloatProp("SoundRadius", &soundRadius_);
  editable_.AddVectorProp("MoveDir", &moveDir_);
  editable_.AddVectorProp("SoundPos", &soundPos_);
}

// Releases what the door carries and leaves its light animations on their final frame. The
// attached objects are left alone while the world is being torn down.
Door::~Door() {
  IKRServer* s = g_pKRServer;
  StopDoorSound();
  if (s && !drev::compat::IsWorldTearingDown()) {
    // The list is copied and the member emptied first, so that a HandleLinkBroken call arriving
    // during the loop finds nothing to erase and cannot disturb the walk.
    const std::vector<ObjectHandle> attached = attached_;
    attached_.clear();
    for (ObjectHandle h : attached) {
      DetachObject(h, true);
      if (removeAttachments_) {
        s->RemoveObject(h);
      } else {
        // With RemoveAttachments off the object is not removed directly; it gets a very large
        // damage message instead and reacts to that in its own way.
        DamageRecord damage;
        damage.damageType = 7;
        damage.amount = 100000;
        damage.direction = KRVector{0, 1, 0};
        damage.Send(this, h, 0);
      }
    }
  }
  attached_.clear();
  IKRLightAnim* anims = s ? s->GetLightAnimInterface() : nullptr;
  for (int i = 0; anims && i < lightAnimCount_; ++i) {
    const uint32_t n = lightAnims_[i] ? anims->GetLightAnimBlockCount(lightAnims_[i]) : 0;
    if (n == 0) continue;
    int32_t frames[2] = {0, 0};
    float blend = 0, percent = 0;
    if (!anims->GetLightAnimInfo(lightAnims_[i], frames, &blend, &percent)) continue;
    // The last frame is kept for a door that is gone: SetLightAnimPercent stops at n - 2. With 10
    // frames the moving door uses 0 to 8, and frame 9 appears only here.
    frames[0] = frames[1] = static_cast<int32_t>(n) - 1;
    anims->SetLightAnimInfo(lightAnims_[i], frames, 0, percent);
  }
}

KRVector Door::Position() const {
  KRVector pos;
  if (g_pKRServer) g_pKRServer->GetObjectPos(Self(), &pos);
  return pos;
}
float Door::Now() const { return g_pKRServer ? g_pKRServer->GetTime() : 0.0f; }
float Door::FrameTime() const { return g_pKRServer ? g_pKRServer->GetFrameTime() : 0.0f; }

// Copies the level's properties into the fields. A boolean is stored only when its read succeeds,
// so an absent one leaves the field at its default.
void Door::ReadProps() {
  bool on = false;
  const struct {
    const char* name;
    uint32_t bit;
  } flags[] = {{"ActivateTrigger", kActivateTrigger},
               {"StartOpen", kStartOpen},
               {"TriggerClose", kTriggerClose},
               {"RemainsOpen", kRemainsOpen},
               {"ForceMove", kForceMove}};
  for (const auto& f : flags) {
    // Sets or clears just this one bit, so the other state flags keep their values.
    if (ReadPropBool(f.name, &on)) stateFlags_ = on ? (stateFlags_ | f.bit) : (stateFlags_ & ~f.bit);
  }
  if (ReadPropBool("BoxPhysics", &on)) boxPhysics_ = on;
  if (ReadPropBool("Locked", &on)) locked_ = on;
  if (ReadPropBool("IsKeyframed", &on)) isKeyframed_ = on;
  if (ReadPropBool("LoopSounds", &on)) loopSounds_ = on;
  ReadPropReal("Speed", &speed_);
  ReadPropReal("MoveDelay", &moveDelay_);
  ReadPropReal("MoveDist", &moveDist_);
  ReadPropVector("MoveDir", &moveDir_);
  if (ReadPropBool("RemoveAttachments", &on)) removeAttachments_ = on;
  ReadPropVector("AttachDir", &attachDir_);
  attachments_.ReadProp("Attachments");
  portalName_.ReadProp("PortalName");
  openSound_.ReadProp("OpenSound");
  lockedSound_.ReadProp("LockedSound");
  closeSound_.ReadProp("CloseSound");
  openedCommand_.ReadProp("OpenedCommand");
  lockedCommand_.ReadProp("LockedCommand");
  closedCommand_.ReadProp("ClosedCommand");
  doorLinkName_.ReadProp("DoorLink");
  ReadPropReal("OpenWaitTime", &openWaitTime_);
  ReadPropReal("CloseWaitTime", &closeWaitTime_);
  ReadPropReal("ClosingSpeed", &closingSpeed_);
  ReadPropReal("SoundRadius", &soundRadius_);
  ReadPropVector("SoundPos", &soundPos_);
  if (ReadPropBool("AITriggerable", &on)) aiTriggerable_ = on;
  // The later reads win when several waveforms are switched on: SlowOn beats SlowOff, which beats
  // Sine. With none of them on, the door moves at constant speed.
  waveform_ = kLinear;
  if (ReadPropBool("Sine", &on) && on) waveform_ = kSine;
  if (ReadPropBool("SlowOff", &on) && on) waveform_ = kSlowOff;
  if (ReadPropBool("SlowOn", &on) && on) waveform_ = kSlowOn;
  ReadPropLong("LightFrames", &lightFrames_);
  // One light animation per command of the shadow-light text, looked up by the door's name.
  shadowLights_.ReadProp("ShadowLights", 255);
  lightAnimCount_ = 0;
  if (shadowLights_.HasText()) {
    ForEachTriggerCommand(shadowLights_.Text(), [&](const TriggerCommand&) {
      if (lightAnimCount_ < kMaxLightAnims) ++lightAnimCount_;
    });
  }
}

// Looks up the handles of the door's light animations and keeps them until the registry's
// generation changes. The search is also repeated while the first handle is still zero. Names are
// built from the door's name and an index, so a door called Gate with two animations looks for
// Gate_LA_0 and Gate_LA_1.
void Door::RefreshLightAnims() {
  IKRServer* s = g_pKRServer;
  IKRLightAnim* anims = s ? s->GetLightAnimInterface() : nullptr;
  if (!anims || lightAnimCount_ == 0) return;
  const uint32_t generation = anims->GetRegistryGeneration();
  if (generation == lightAnimGeneration_ && lightAnims_[0] != 0) return;
  lightAnimGeneration_ = generation;
  const std::string name = s->GetObjectName(Self());
  for (int i = 0; i < lightAnimCount_; ++i) {
    char animName[160];
    std::snprintf(animName, sizeof animName, "%s_LA_%d", name.c_str(), i);
    lightAnims_[i] = anims->FindLightAnim(animName);
  }
}

void Door::OnPreCreate(ObjectCreateStruct* ocs, int kind) {
  if (kind == CREATE_FROM_WORLD_FILE) ReadProps();
  if (kind != CREATE_RESTORED && ocs) {
    std::snprintf(ocs->fileName, sizeof ocs->fileName, "%s", ocs->name);
    ocs->flags |= 0xa10100;
    if (boxPhysics_) ocs->flags |= 0x4000;
  }
  // Zero means that no separate closing speed was given, so the door closes as fast as it opens.
  if (closingSpeed_ == 0) closingSpeed_ = speed_;
}

// True when the door cannot slide (a MoveDist of 0.01 or less) and damage cannot destroy it
// either. Both parts must hold: a fixed door that can be destroyed does not count as static.
bool Door::IsStatic() {
  return moveDist_ <= 0.01f && (!damage_.CanDamage() || damage_.NeverDestroy());
}

void Door::OnInitialUpdate(ObjectCreateStruct*, int kind) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  const ObjectHandle h = Self();
  // A restored door skips this block because its end points, direction and state come from the
  // save; measuring them again from a door caught in mid-move would shift both ends.
  if (kind != CREATE_RESTORED) {
    uint32_t user = s->GetObjectUserFlags(h);
    // IsKeyframed overrules the static test, so such a door is flagged like a moving one even
    // though its own MoveDist may be 0.
    if (IsStatic() && !isKeyframed_) {
      user &= ~0x20u;
    } else {
      user |= 0x20u;
      if (stateFlags_ & kActivateTrigger) user |= 0x200000u;
    }
    if (!(stateFlags_ & kForceMove)) user |= 0x100u;
    s->SetObjectUserFlags(h, user);
    s->SetObjectBlockPriority(h, 255);
    // The direction must have unit length, because end points are computed as direction times
    // MoveDist and the light code projects onto it. A MoveDir of (0, 2, 0) becomes (0, 1, 0). A
    // zero vector is left as it is, which makes both end points equal.
    const float length = VectorMagnitude(moveDir_);
    if (length > 0) moveDir_ = moveDir_ * (1.0f / length);
    closedPos_ = Position();
    openPos_ = closedPos_ + moveDir_ * moveDist_;
    // A door that starts open swaps its ends: the placed position becomes the open end, and the
    // door is moved to the far end as its closed one. Placed at x = 0 with direction +x and
    // distance 64, it gets open 0, closed 64 and direction -x. Reversing the direction keeps the
    // rule that open = closed + direction * distance, on which SetOpening and SetClosing rely.
    if (stateFlags_ & kStartOpen) {
      const KRVector placed = openPos_ - moveDir_ * moveDist_;
      openPos_ = placed;
      closedPos_ = placed + moveDir_ * moveDist_;
      moveDir_ = moveDir_ * -1.0f;
      s->MoveObject(h, &closedPos_);
    }
    SetClosed(true);
    // Has to follow SetClosed, which sets the next update to 0; in the other order the request
    // that leads to FirstUpdate would be lost.
    SetNextUpdate(0.0001f);
    RefreshLightAnims();
  }
  s->CacheFile(3, openSound_.Text());
  s->CacheFile(3, lockedSound_.Text());
  s->CacheFile(3, closeSound_.Text());
}

// One-time setup that depends on finding other objects by name. It ends with the door at rest and
// without a pending update, until a trigger starts a move.
void Door::FirstUpdate() {
  IKRServer* s = g_pKRServer;
  RefreshLightAnims();
  // A shadow light moved by a keyframer starts at the animation's first frame.
  if (shadowLights_.HasText()) {
    IKRLightAnim* anims = s->GetLightAnimInterface();
    int index = 0;
    ForEachTriggerCommand(shadowLights_.Text(), [&](const TriggerCommand& c) {
      if (index >= lightAnimCount_) return;
      ObjectHandle found[1];
      ObjectHandleArray list{found, 1, 0};
      s->FindNamedObjects(c.Arg(0), list, nullptr, 1);
      if (list.count == 0) return;
      if (IsKeyframerLight(found[0]) && anims && lightAnims_[index]) {
        int32_t frames[2] = {0, 0};
        float blend = 0, percent = 0;
        if (anims->GetLightAnimInfo(lightAnims_[index], frames, &blend, &percent)) {
          frames[0] = frames[1] = 0;
          anims->SetLightAnimInfo(lightAnims_[index], frames, 0, percent);
        }
      }
      ++index;
    });
    // The text has served its purpose once the lights are set; lightAnimCount_ keeps the number of
    // animations for later use.
    shadowLights_.Clear();
  }
  SetLightAnimClosed();
  SetNextUpdate(0);
  firstUpdate_ = 0;
  if (doorLinkName_.HasText()) {
    ObjectHandle found[1];
    ObjectHandleArray list{found, 1, 0};
    s->FindNamedObjects(doorLinkName_.Text(), list, nullptr, 1);
    if (list.count && found[0] != Self()) {
      doorLink_ = found[0];
      // The link lets HandleLinkBroken clear doorLink_ when the other door goes away, so no stale
      // handle is triggered.
      s->CreateInterObjectLink(Self(), doorLink_);
    }
  }
  if (attachments_.HasText()) {
    ForEachTriggerCommand(attachments_.Text(), [&](const TriggerCommand& c) {
      // Each word of each command is an object name, and one name may match up to 32 objects. The
      // door skips itself, since it cannot be its own attachment.
      for (int i = 0; i < c.argc; ++i) {
        ObjectHandle found[32];
        ObjectHandleArray list{found, 32, 0};
        s->FindNamedObjects(c.Arg(i), list, nullptr, 32);
        for (uint32_t k = 0; k < list.count; ++k) {
          if (found[k] != Self()) AttachObjectTo(found[k], true);
        }
      }
    });
  }
}

void Door::OnUpdate() {
  if (firstUpdate_) {
    FirstUpdate();
    return;
  }
  // Requested before the state runs, so that SetOpen or SetClosed can replace it when the move
  // ends. Placed after the switch, it would keep a resting door updating, and an open one would be
  // closed by UpdateOpen on the next update.
  SetNextUpdate(0.01f);
  switch (state_) {
    case kClosed: UpdateClosed(); break;
    case kClosing: UpdateClosing(); break;
    case kOpen: UpdateOpen(); break;
    case kOpening: UpdateOpening(); break;
    default: break;
  }
}

void Door::OnTouch(ObjectHandle other) {
  if (IsCharacter(other)) HandleTouch(other);
}

void Door::OnLinkBroken(ObjectHandle gone) { HandleLinkBroken(gone); }

void Door::OnTrigger(ObjectHandle sender, const char* text) { HandleTriggerMsg(sender, text); }

// Speed at fraction t of the move, from 0 at the start to 1 at the end. The added tenth keeps the
// door moving where the curve is zero; without it a sine door could not leave its start. For speed
// 200, kSine gives 20 at t = 0, 220 at t = 0.5 and 20 at t = 1, kSlowOff falls from 220 to 20, and
// kSlowOn rises from 20 to 220.
float Door::WaveSpeed(float speed, float t, int32_t waveform) {
  constexpr float kPi = 3.14159265358979f;
  switch (waveform) {
    case kSine: return speed * std::sin(t * kPi) + 0.1f * speed;
    case kSlowOff: return speed * std::cos(t * kPi / 2) + 0.1f * speed;
    case kSlowOn: return speed * std::sin(t * kPi / 2) + 0.1f * speed;
    default: return speed;
  }
}

// Returns the position one frame closer to the target, without moving the door. At speed 200 and a
// frame time of 0.05 the step is 10: with 64 left the door advances by 10, with 6 left it lands on
// the target.
KRVector Door::StepToward(const KRVector& target, float speed) const {
  const KRVector pos = Position();
  const KRVector d = target - pos;
  const float length = VectorMagnitude(d);
  if (waveform_ != kLinear) {
    // A door that does not move is at the end of its move.
    const float t = moveDist_ > 0 ? 1.0f - length / moveDist_ : 1.0f;
    speed = WaveSpeed(speed, t, waveform_);
  }
  const float step = FrameTime() * speed;
  // Returning the target itself lets callers detect arrival with an exact comparison, and stops
  // the door from overshooting. The zero test also keeps the division below from dividing by zero.
  if (length < step || length == 0) return target;
  return pos + d * (step / length);
}

void Door::UpdateOpening() {
  IKRServer* s = g_pKRServer;
  // MoveDelay holds the door still after SetOpening has already set the state and started the
  // sound.
  if (!s || Now() < moveStartTime_ + moveDelay_) return;
  const KRVector next = StepToward(openPos_, speed_);
  s->MoveObject(Self(), &next);
  UpdateLightAnimPercent();
  if (next == openPos_) SetOpen(false);
}

void Door::UpdateClosing() {
  IKRServer* s = g_pKRServer;
  if (!s || Now() < moveStartTime_ + moveDelay_) return;
  const KRVector next = StepToward(closedPos_, closingSpeed_);
  s->MoveObject(Self(), &next);
  UpdateLightAnimPercent();
  if (next == closedPos_) SetClosed(false);
}

// Reached when the wake-up that SetOpen schedules for a self-closing door comes due, so the wait
// is already over and the door closes at once.
void Door::UpdateOpen() { SetClosing(); }

void Door::SetLightAnimOpen() { SetLightAnimPercent(1.0f); }
void Door::SetLightAnimClosed() { SetLightAnimPercent(0.0f); }

// Gives the place the door would take next if it turned back now, for the blocking test in
// HandleTriggerWhileMoving. It fails for a door at rest, which has no move to reverse. The
// rotation is the current one, because a sliding door does not turn.
bool Door::GetReverseStep(KRVector* pos, KRRotation* rot) {
  KRVector p;
  if (state_ == kClosing) {
    p = StepToward(openPos_, speed_);
  } else if (state_ == kOpening) {
    p = StepToward(closedPos_, closingSpeed_);
  } else {
    return false;
  }
  if (pos) *pos = p;
  if (rot && g_pKRServer) g_pKRServer->GetObjectRotation(Self(), rot);
  return true;
}

// Searches the engine's list of blocking objects for the given player, or for any player when the
// handle is zero. The proposed position and rotation are ignored here; they are parameters for
// subclasses that test a transform.
bool Door::IsPlayerBlocking(ObjectHandle player, const KRVector&, const KRRotation&, ObjectHandle* out) {
  IKRServer* s = g_pKRServer;
  if (!s) return false;
  ObjectHandle found[100];
  ObjectHandleArray list{found, 100, 0};
  s->GetBlockingObjects(list);
  for (uint32_t i = 0; i < list.count && i < 100; ++i) {
    if (!IsPlayer(found[i]) || (player && found[i] != player)) continue;
    if (out) *out = found[i];
    return true;
  }
  return false;
}

void Door::HandleTrigger(bool notifyLink) {
  // A locked door gives its locked response only at rest. A trigger during a move is dropped
  // silently and the move goes on.
  if (locked_) {
    if (state_ == kClosed || state_ == kOpen) {
      PlayDoorSound(lockedSound_.Text(), false);
      AnimateDoorKnobs("Locked");
      RunCommandIfValid(lockedCommand_.Text());
    }
    return;
  }
  // The partner is triggered before this door checks its own wait time. TriggerLink passes false
  // for notifyLink, so two doors linked to each other do not call back and forth without end.
  if (notifyLink && (state_ == kClosed || state_ == kClosing) && doorLink_) {
    IKRServer* s = g_pKRServer;
    if (auto* link = s ? dynamic_cast<Door*>(s->HandleToObject(doorLink_)) : nullptr) link->TriggerLink(activator_);
  }
  const float now = Now();
  switch (state_) {
    case kClosed:
      // Triggers are ignored until the wait time has passed since the door came to rest. The open
      // state works likewise: with OpenWaitTime 3 and a door that opened at 10, a trigger at 12
      // does nothing and one at 13.5 closes it.
      if (now > stateTime_ + closeWaitTime_) SetOpening();
      break;
    case kClosing:
    case kOpening: HandleTriggerWhileMoving(); break;
    case kOpen:
      if (!(stateFlags_ & kTriggerClose)) {
        // This door may not be closed by a trigger. Entering the open state again quietly restarts
        // the wait of a self-closing door, without running OpenedCommand a second time.
        SetOpen(true);
      } else if (now > stateTime_ + openWaitTime_) {
        SetClosing();
      }
      break;
    default: break;
  }
}

// Turns a moving door around, unless ForceMove is set or the activator stands in the way of the
// reversed move. In both cases the door continues as it was.
void Door::HandleTriggerWhileMoving() {
  if (stateFlags_ & kForceMove) return;
  KRVector pos;
  KRRotation rot;
  if (activator_ && GetReverseStep(&pos, &rot) && IsPlayerBlocking(activator_, pos, rot, nullptr)) return;
  if (state_ == kClosing) {
    SetOpening();
  } else if (state_ == kOpening) {
    SetClosing();
  }
}

// Unlike TRIGGER, this can only close: a closed or closing door ignores it. While the door is
// opening, stateTime_ still holds the time of its last arrival, so the wait is counted from there.
void Door::HandleTriggerClose() {
  if ((state_ == kOpen || state_ == kOpening) && Now() > stateTime_ + openWaitTime_) SetClosing();
}

void Door::SetOpening() {
  // The ends are measured only from rest. During a reversal the door is somewhere between them,
  // and measuring there would move both ends, so the stored ones stay in use.
  if (state_ == kClosed) {
    closedPos_ = Position();
    openPos_ = closedPos_ + moveDir_ * moveDist_;
  }
  moveStartTime_ = Now();
  SetNextUpdate(0.01f);
  PlayDoorSound(openSound_.Text(), true);
  state_ = kOpening;
  AnimateDoorKnobs("Open");
}

// Puts the door in the open state. The quiet form leaves out the command, the sound stop and the
// time stamp, so it does not count as a new arrival.
void Door::SetOpen(bool quiet) {
  if (!quiet) {
    StopDoorSound();
    RunCommandIfValid(openedCommand_.Text());
    stateTime_ = Now();
  }
  state_ = kOpen;
  // A door that closes on a trigger or remains open needs no more updates. Any other door asks to
  // be woken after OpenWaitTime, and UpdateOpen then closes it; the added 0.001 keeps the request
  // above zero when no wait is set.
  if (stateFlags_ & (kTriggerClose | kRemainsOpen)) {
    SetNextUpdate(0);
  } else {
    SetNextUpdate(openWaitTime_ + 0.001f);
  }
  SetLightAnimOpen();
}

void Door::SetClosing() {
  // Mirrors SetOpening: from rest the closed end is derived from where the door stands now, while
  // a reversal keeps the stored ends.
  if (state_ == kOpen) {
    openPos_ = Position();
    closedPos_ = openPos_ - moveDir_ * moveDist_;
  }
  moveStartTime_ = Now();
  SetNextUpdate(0.01f);
  state_ = kClosing;
  PlayDoorSound(closeSound_.HasText() ? closeSound_.Text() : openSound_.Text(), true);
  AnimateDoorKnobs("Open");
}

// OnInitialUpdate uses the quiet form, so creating a door does not run ClosedCommand or start its
// CloseWaitTime.
void Door::SetClosed(bool quiet) {
  if (!quiet) {
    StopDoorSound();
    RunCommandIfValid(closedCommand_.Text());
    stateTime_ = Now();
  }
  SetNextUpdate(0);
  state_ = kClosed;
  SetLightAnimClosed();
}

// Runs each command in the text. LOCK and UNLOCK change just the flag, so a move in progress
// carries on. Arg(0) is the command word, which makes Arg(1) of ATTACH the object's name.
void Door::HandleTriggerMsg(ObjectHandle sender, const char* text) {
  ForEachTriggerCommand(text, [&](const TriggerCommand& c) {
    if (c.Is("TOUCHNOTIFY")) {
      HandleTouch(sender);
    } else if (c.Is("ACTIVATE")) {
      HandleActivate(sender);
    } else if (c.Is("TRIGGER")) {
      HandleTrigger(true);
    } else if (c.Is("TRIGGERCLOSE")) {
      HandleTriggerClose();
    } else if (c.Is("ATTACH")) {
      Attach(c.Arg(1));
    } else if (c.Is("DETACH")) {
      Detach();
    } else if (c.Is("LOCK")) {
      locked_ = 1;
    } else if (c.Is("UNLOCK")) {
      locked_ = 0;
    }
  });
}

// Entry point for the partner door. It acts only when this door is closed or closing, so a linked
// door that is already open or opening is not sent back.
void Door::TriggerLink(ObjectHandle activator) {
  SetActivator(activator);
  if (state_ == kClosed || state_ == kClosing) HandleTrigger(false);
}

// Two separate permissions apply: an AI needs AITriggerable, any other character needs
// ActivateTrigger. Objects that are not characters are refused.
void Door::HandleActivate(ObjectHandle activator) {
  if (!IsCharacter(activator)) return;
  if (IsAI(activator) ? !aiTriggerable_ : !(stateFlags_ & kActivateTrigger)) return;
  SetActivator(activator);
  HandleTrigger(true);
}

// Keeps one link to the current activator, so that HandleLinkBroken can clear the handle when that
// object goes away. The old link is broken before the handle is replaced.
void Door::SetActivator(ObjectHandle activator) {
  IKRServer* s = g_pKRServer;
  if (activator == activator_ || !s) return;
  if (activator_) s->BreakInterObjectLink(Self(), activator_);
  activator_ = activator;
  if (activator_) s->CreateInterObjectLink(Self(), activator_);
}

// Forgets an object that has gone. One object may hold several roles, so each handle is checked
// separately. DetachObject gets false because the link is already broken.
void Door::HandleLinkBroken(ObjectHandle gone) {
  if (!gone) return;
  if (gone == activator_) activator_ = 0;
  if (gone == doorLink_) doorLink_ = 0;
  if (gone == attachObject_) {
    DetachObject(gone, false);
    attachObject_ = 0;
  }
  auto it = std::find(attached_.begin(), attached_.end(), gone);
  if (it != attached_.end()) {
    DetachObject(gone, false);
    attached_.erase(it);
  }
}

// Fixes an object to the door at its present offset and rotation. keepInList is true for the
// level's own attachments, which are saved and animated as a list; the single object of the ATTACH
// command is held in attachObject_ instead.
void Door::AttachObjectTo(ObjectHandle handle, bool keepInList) {
  IKRServer* s = g_pKRServer;
  if (!s || !handle) return;
  KRVector objectPos;
  KRRotation doorRot, objectRot;
  s->GetObjectPos(handle, &objectPos);
  s->GetObjectRotation(Self(), &doorRot);
  s->GetObjectRotation(handle, &objectRot);
  const KRVector offset = objectPos - Position();
  // The object's rotation in the door's frame: R_door^-1 * R_object.
  const KRRotation doorInverse{-doorRot.x, -doorRot.y, -doorRot.z, doorRot.w};
  const KRRotation offsetRot = QuatMultiply(doorInverse, objectRot);
  void* token = nullptr;
  // On failure the object is neither listed nor linked, so the list holds no object that the door
  // does not carry.
  if (s->CreateAttachment(Self(), handle, nullptr, &offset, &offsetRot, &token) != KR_OK) return;
  if (keepInList && std::find(attached_.begin(), attached_.end(), handle) == attached_.end())
    attached_.push_back(handle);
  s->CreateInterObjectLink(Self(), handle);
}

void Door::DetachObject(ObjectHandle handle, bool breakLink) {
  IKRServer* s = g_pKRServer;
  if (!s || !handle) return;
  if (breakLink) s->BreakInterObjectLink(Self(), handle);
  void* token = nullptr;
  if (s->FindAttachment(Self(), handle, &token) == KR_OK && token) s->RemoveAttachment(token);
  if (IsKindOf(handle, "Prop") && (s->GetObjectFlags(handle) & FLAG_GRAVITY)) {
    KRVector velocity;
    s->GetVelocity(handle, &velocity);
    // The velocity is read, changed and written back, so the downward push adds to any motion the
    // prop already has.
    velocity.y -= 10;
    s->SetVelocity(handle, &velocity);
  }
}

// Picks the object to carry: a Prop hit by the segment along AttachDir comes first, then the named
// object, then the one already held. If that leaves the present object or the door itself, nothing
// changes. The old object is released first, so this command holds one object at a time.
void Door::Attach(const char* name) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  ObjectHandle chosen = attachObject_;
  if (name && name[0]) {
    ObjectHandle found[1];
    ObjectHandleArray list{found, 1, 0};
    s->FindNamedObjects(name, list, nullptr, 1);
    if (list.count) chosen = found[0];
  }
  const KRVector from = Position();
  IntersectQuery query;
  query.from = from;
  query.to = from + attachDir_;
  query.flags = 3;
  IntersectInfo info;
  if (s->IntersectSegment(&query, &info) && info.object && IsKindOf(info.object, "Prop")) chosen = info.object;
  if (chosen == attachObject_ || chosen == Self()) return;
  if (attachObject_) DetachObject(attachObject_, true);
  attachObject_ = chosen;
  AttachObjectTo(attachObject_, false);
}

void Door::Detach() {
  if (!attachObject_) return;
  DetachObject(attachObject_, true);
  attachObject_ = 0;
}

void Door::AnimateDoorKnobs(const char* animation) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  // Covers only the level's attachments; an object taken with ATTACH is not in this list.
  for (ObjectHandle h : attached_) {
    if (!IsKindOf(h, "DoorKnob")) continue;
    const uint32_t index = s->GetAnimIndex(h, animation);
    if (index == 0xFFFFFFFFu) continue;
    s->SetModelLooping(h, 0);
    s->SetModelAnimation(h, index);
    // Resetting after choosing the animation makes it play from its start even when the same one
    // was used last time.
    s->ResetModelAnimation(h);
  }
}

void Door::StopDoorSound() {
  if (doorSound_ && g_pKRServer) g_pKRServer->KillSound(doorSound_);
  doorSound_ = 0;
}

// Ends the door's looping sound, then starts the new one. Only a looping sound's handle is kept,
// since a single sound ends by itself. An empty name therefore still silences the loop.
void Door::PlayDoorSound(const char* sound, bool loop) {
  StopDoorSound();
  CServerSoundMgr* sounds = CServerSoundMgr::Instance();
  if (!sounds || !sound || !sound[0]) return;
  PlaySoundInfo info;
  // A zero SoundPos means that none was set, and the sound then plays from the door's position.
  const bool atPos = soundPos_.x != 0 || soundPos_.y != 0 || soundPos_.z != 0;
  info.flags = atPos ? 0x102 : 0x10A;
  const bool looping = loop && loopSounds_;
  if (looping) info.flags |= 0x14;
  std::snprintf(info.fileName, sizeof info.fileName, "%s", sound);
  info.priority = 1;
  info.outerRadius = soundRadius_;
  info.innerRadius = soundRadius_ * 0.5f;
  info.object = Self();
  info.position = atPos ? soundPos_ : Position();
  const uintptr_t handle = sounds->PlaySound(&info);
  if (looping) doorSound_ = handle;
}

void Door::UpdateLightAnimPercent() {
  if (lightAnimCount_ == 0) return;
  // Projects the distance from the closed end onto the direction of travel: 16 units out of 64
  // give 0.25. Because a StartOpen door has its ends and direction swapped together, it too runs
  // from 0 when closed to 1 when open.
  float x = moveDist_ > 0 ? VectorDot(Position() - closedPos_, moveDir_) / moveDist_ : 0.0f;
  x = std::clamp(x, 0.0f, 1.0f);
  SetLightAnimPercent(x);
}

// Shows fraction x of the opening by blending two neighbouring frames. With n = 10, last is 8; x =
// 0.3 gives 2.4, so frames 2 and 3 are used, and the blend is (0.3 - 0.25) / 0.125 = 0.4. At x = 1
// both frames are 8 and the blend is 0.
void Door::SetLightAnimPercent(float x) {
  IKRServer* s = g_pKRServer;
  IKRLightAnim* anims = s ? s->GetLightAnimInterface() : nullptr;
  if (!anims || lightAnimCount_ == 0) return;
  // Handles from an older registry generation may no longer be valid, so they are renewed before
  // use.
  RefreshLightAnims();
  for (int i = 0; i < lightAnimCount_; ++i) {
    if (!lightAnims_[i]) continue;
    int32_t frames[2] = {0, 0};
    float blend = 0, percent = 0;
    if (!anims->GetLightAnimInfo(lightAnims_[i], frames, &blend, &percent)) continue;
    const int32_t n = static_cast<int32_t>(anims->GetLightAnimBlockCount(lightAnims_[i]));
    if (n <= 0) continue;
    const int32_t last = n - 2;
    int32_t d = last > 0 ? static_cast<int32_t>(std::floor(last * x)) : 0;
    // The clamps also cover animations of one or two frames, where last is not positive and both
    // indices become 0.
    d = std::clamp(d, 0, std::max(last, 0));
    const int32_t e = std::min(d + 1, std::max(last, 0));
    const float span = last > 0 ? static_cast<float>(e - d) / last : 0.0f;
    blend = span > 0.01f ? (x - static_cast<float>(d) / last) / span : 0.0f;
    frames[0] = d;
    frames[1] = e;
    anims->SetLightAnimInfo(lightAnims_[i], frames, blend, percent);
  }
}

// One walk serves both saving and loading, so the two cannot disagree about order. The order is
// the save format: inserting, removing or moving a field makes existing saves unreadable.
template <class V, class Rec>
void Door::SaveFields(V& v, Rec& self) {
  for (auto* h : {&self.activator_, &self.attachObject_, &self.doorLink_}) v.obj(*h);
  for (auto* d : {&self.moveDir_, &self.soundPos_, &self.openPos_, &self.closedPos_, &self.attachDir_}) v.vec(*d);
  for (auto* f : {&self.speed_, &self.moveDist_, &self.openWaitTime_, &self.closeWaitTime_, &self.closingSpeed_,
                  &self.moveStartTime_, &self.moveDelay_, &self.stateTime_, &self.soundRadius_})
    v.f32(*f);
  v.flag(self.boxPhysics_);
  v.flag(self.aiTriggerable_);
  v.flag(self.loopSounds_);
  v.flag(self.locked_);
  v.flag(self.isKeyframed_);
  v.flag(self.firstUpdate_);
  v.flag(self.removeAttachments_);
  v.u32(self.stateFlags_);
  v.i32(self.state_);
  v.i32(self.waveform_);
  for (auto* t : {&self.openSound_, &self.closeSound_, &self.portalName_, &self.lockedSound_, &self.attachments_,
                  &self.openedCommand_, &self.closedCommand_, &self.doorLinkName_, &self.lockedCommand_})
    v.str(*t);
}

// The fields, then the attached objects as a list.
void Door::OnSave(IKRMessage* msg, uint32_t) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
  w.ObjectList(attached_.data(), static_cast<uint32_t>(attached_.size()));
}

void Door::OnLoad(IKRMessage* msg, uint32_t) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  // The state selects the branch in OnUpdate, so a value outside the known range falls back to
  // closed.
  if (state_ < kClosed || state_ > kOpening) state_ = kClosed;
  ObjectHandle list[255];
  const uint32_t count = r.ObjectList(list, 255);
  attached_.clear();
  for (uint32_t i = 0; i < count && i < 255; ++i) {
    // Zero handles, for objects that could not be restored, are dropped so that later loops meet
    // only real entries.
    if (list[i]) attached_.push_back(list[i]);
  }
  // The handle of a playing sound is not saved, so a door loaded in mid-move starts its loop
  // again. A single sound is not repeated.
  if (loopSounds_) {
    if (state_ == kOpening) {
      PlayDoorSound(openSound_.Text(), true);
    } else if (state_ == kClosing) {
      PlayDoorSound(closeSound_.HasText() ? closeSound_.Text() : openSound_.Text(), true);
    }
  }
}
