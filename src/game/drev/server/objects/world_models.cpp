/*
 * Drives spinning brushes, fading brushes, terrain and teleport markers through the engine's
 * object life cycle. Level properties and creation flags are handled before creation, the initial
 * update sets user flags and decides whether updates start, and triggers change the state and arm
 * the next update. The spinning and fading classes then work in small steps, each update asking
 * for the next one until the motion or fade has ended. Where a class saves its own fields, one
 * SaveFields walk serves both OnSave and OnLoad, so the stored order cannot differ between them.
 * Handles to sounds and light animations are not saved; they are obtained again after a load.
 */
#include "drev/server/objects/world_models.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "drev/server/server_managers.h"

namespace {
// Radians in one turn. Angles and speeds here are in radians, while the level gives seconds per
// turn.
constexpr float kTwoPi = 6.28318530717959f;

// Returns a reference so that the per-axis loops can write through it. Any index other than 0 or 1
// gives z.
float& Axis(KRVector& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

// Uses the object's own name as its file name. A name too long for the buffer is cut but still
// terminated.
void CopyName(ObjectCreateStruct* ocs) {
  if (ocs) std::snprintf(ocs->fileName, sizeof ocs->fileName, "%s", ocs->name);
}
}  // namespace

// The names must match the strings OnPreCreate reads, including those it builds as "X", "Y" or "Z"
// plus a suffix. A RevTime of 0 leaves that axis still, because a speed is derived only from a
// positive time.
BEGIN_CLASS_PROPS(RotatingWorldModel)
  DREV_DESTRUCTIBLE_MODEL_PROPS
  ADD_BOOLPROP(Visible, true)
  ADD_BOOLPROP(Solid, true)
  ADD_BOOLPROP(Gravity, false)
  ADD_BOOLPROP(BlockLight, false)
  ADD_BOOLPROP(ChromaKey, false)
  ADD_BOOLPROP(BoxPhysics, true)
  ADD_BOOLPROP(StartOn, true)
  ADD_STRINGPROP(SpinUpSound, "")
  ADD_STRINGPROP(BusySound, "")
  ADD_STRINGPROP(SpinDownSound, "")
  ADD_REALPROP_FLAG(SoundRadius, 1000, 0x2)
  ADD_REALPROP(XAxisRevTime, 0)
  ADD_REALPROP(XAxisSpinUpTime, 0)
  ADD_REALPROP(XAxisSpinDownTime, 0)
  ADD_BOOLPROP(XRotateForward, true)
  ADD_REALPROP(YAxisRevTime, 0)
  ADD_REALPROP(YAxisSpinUpTime, 0)
  ADD_REALPROP(YAxisSpinDownTime, 0)
  ADD_BOOLPROP(YRotateForward, true)
  ADD_REALPROP(ZAxisRevTime, 0)
  ADD_REALPROP(ZAxisSpinUpTime, 0)
  ADD_REALPROP(ZAxisSpinDownTime, 0)
  ADD_BOOLPROP(ZRotateForward, true)
  ADD_STRINGPROP(ShadowLights, "")
  ADD_LONGINTPROP(LightFrames, 1)
  ADD_VECTORPROP_VAL(ShadowAxis, 0, 0, 0)
END_CLASS_PROPS(RotatingWorldModel, &GameBase_ClassRecord, 0)

BEGIN_CLASS_PROPS(TranslucentWorldModel)
  DREV_DESTRUCTIBLE_MODEL_PROPS
  ADD_BOOLPROP_FLAG(NeverDestroy, true, 0x40)
  ADD_LONGINTPROP_FLAG(LensFlareProps, 0, 0x220)
  ADD_BOOLPROP_FLAG(InSkyBox, true, 0x200)
  ADD_REALPROP_FLAG(MinAngle, 18, 0x200)
  ADD_BOOLPROP_FLAG(CreateSprite, false, 0x201)
  ADD_BOOLPROP_FLAG(UseObjectAngle, false, 0x200)
  ADD_BOOLPROP_FLAG(SpriteOnly, false, 0x201)
  ADD_REALPROP_FLAG(SpriteOffset, 0, 0x201)
  ADD_REALPROP_FLAG(MinSpriteAlpha, 0, 0x201)
  ADD_REALPROP_FLAG(MaxSpriteAlpha, 0, 0x201)
  ADD_REALPROP_FLAG(MinSpriteScale, 0, 0x201)
  ADD_REALPROP_FLAG(MaxSpriteScale, 0, 0x201)
  ADD_STRINGPROP_FLAG(SpriteFile, "", 0x201)
  ADD_BOOLPROP_FLAG(BlindingFlare, false, 0x201)
  ADD_REALPROP_FLAG(BlindObjectAngle, 5, 0x201)
  ADD_REALPROP_FLAG(BlindCameraAngle, 90, 0x201)
  ADD_REALPROP_FLAG(MinBlindScale, 1, 0x201)
  ADD_REALPROP_FLAG(MaxBlindScale, 10, 0x201)
  ADD_BOOLPROP(Visible, true)
  ADD_BOOLPROP(Solid, true)
  ADD_BOOLPROP(Rayhit, true)
  ADD_BOOLPROP(Gravity, false)
  ADD_BOOLPROP(ChromaKey, false)
  ADD_BOOLPROP(BlockLight, false)
  ADD_BOOLPROP(BoxPhysics, true)
  ADD_BOOLPROP(FogDisable, false)
  ADD_REALPROP(Alpha, 1)
  ADD_BOOLPROP(LensFlare, false)
  ADD_BOOLPROP(IsKeyframed, false)
END_CLASS_PROPS(TranslucentWorldModel, &GameBase_ClassRecord, 0)

DEFINE_CLASS_NOPROPS(Terrain, &GameBase_ClassRecord, 0)

BEGIN_CLASS_PROPS(TeleportPoint)
  ADD_BOOLPROP(MoveToFloor, true)
END_CLASS_PROPS(TeleportPoint, &BaseClass_ClassRecord, 0)

// ---- RotatingWorldModel ----

RotatingWorldModel::RotatingWorldModel() : LevelObject<GameBase>(OT_WORLDMODEL) { AddAggregate(&damage_); }

// Stops the sound and parks each light animation on its last block, with both frames equal so
// nothing is blended. With two or more blocks, Rotate never picks that last one. The current info
// is read first so that percent can be handed back unchanged.
RotatingWorldModel::~RotatingWorldModel() {
  IKRServer* s = g_pKRServer;
  if (sound_ && s) s->KillSound(sound_);
  sound_ = 0;
  IKRLightAnim* anims = s ? s->GetLightAnimInterface() : nullptr;
  for (int i = 0; anims && i < lightAnimCount_; ++i) {
    const uint32_t n = lightAnims_[i] ? anims->GetLightAnimBlockCount(lightAnims_[i]) : 0;
    int32_t frames[2];
    float blend = 0, percent = 0;
    if (n == 0 || !anims->GetLightAnimInfo(lightAnims_[i], frames, &blend, &percent)) continue;
    frames[0] = frames[1] = static_cast<int32_t>(n) - 1;
    anims->SetLightAnimInfo(lightAnims_[i], frames, 0, percent);
  }
}

float RotatingWorldModel::Now() const { return g_pKRServer ? g_pKRServer->GetTime() : 0.0f; }

// Fills the settings only for objects from the world file; the creation flags are set for every
// kind of creation.
void RotatingWorldModel::OnPreCreate(ObjectCreateStruct* ocs, int kind) {
  if (kind == CREATE_FROM_WORLD_FILE) {
    bool on = false;
    if (ReadPropBool("BoxPhysics", &on)) boxPhysics_ = on;
    // state_ starts as kOn, so only an explicit false has to change it.
    if (ReadPropBool("StartOn", &on) && !on) state_ = kOff;
    std::string text;
    if (ReadPropText("SpinUpSound", &text)) spinUpSound_.Set(text.c_str());
    if (ReadPropText("BusySound", &text)) busySound_.Set(text.c_str());
    if (ReadPropText("SpinDownSound", &text)) spinDownSound_.Set(text.c_str());
    if (ReadPropText("ShadowLights", &text)) shadowLights_.Set(text.c_str());
    ReadPropReal("SoundRadius", &soundRadius_);
    ReadPropLong("LightFrames", &lightFrames_);
    const char* axes[3] = {"X", "Y", "Z"};
    for (int i = 0; i < 3; ++i) {
      const std::string a = axes[i];
      float value = 0;
      // Seconds per turn become radians per second: a RevTime of 4 gives about 1.57. The speed is
      // never negative; the turning sense is kept apart in directions_, and later tests rely on
      // "speed > 0" meaning that the axis turns.
      if (ReadPropReal((a + "AxisRevTime").c_str(), &value) && value > 0) Axis(speeds_, i) = kTwoPi / value;
      ReadPropReal((a + "AxisSpinUpTime").c_str(), &Axis(spinUpTimes_, i));
      ReadPropReal((a + "AxisSpinDownTime").c_str(), &Axis(spinDownTimes_, i));
      if (ReadPropBool((a + "RotateForward").c_str(), &on)) Axis(directions_, i) = on ? 1.0f : -1.0f;
    }
    KRVector axis;
    // The first non-zero component wins. A vector that was read but is all zero leaves shadowAxis_
    // at 0, which holds the light animations at angle 0, whereas a missing property selects X.
    if (ReadPropVector("ShadowAxis", &axis)) {
      if (axis.x != 0) {
        shadowAxis_ = 1;
      } else if (axis.y != 0) {
        shadowAxis_ = 2;
      } else if (axis.z != 0) {
        shadowAxis_ = 3;
      }
    } else {
      shadowAxis_ = 1;
    }
  }
  if (ocs) {
    ocs->objectType = OT_WORLDMODEL;
    CopyName(ocs);
    ocs->flags |= 0xa00100;
    if (boxPhysics_) ocs->flags |= 0x4000;
    // Gravity takes back the 0x200000 bit that was set just above.
    if (ocs->flags & FLAG_GRAVITY) ocs->flags &= ~0x200000u;
  }
}

// A restored object keeps the state, speeds and times that OnLoad gave it; only the sound caching
// and the light animation lookup are done for it as well.
void RotatingWorldModel::OnInitialUpdate(ObjectCreateStruct*, int kind) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  if (kind != CREATE_RESTORED) {
    s->SetObjectUserFlags(Self(), s->GetObjectUserFlags(Self()) | 0x20u);
    if (state_ != kOff) {
      SetNextUpdate(0.01f);
      state_ = kOn;
      // Without this the first Rotate would measure its time step from 0 and jump.
      lastUpdateTime_ = Now();
      PlayRotatingSound(busySound_.Text(), true);
    }
    // The spin phases overwrite speeds_, so the full rate is kept separately. Doing this for a
    // restored object could take a half-reached speed for the full one.
    fullSpeeds_ = speeds_;
  }
  s->CacheFile(3, busySound_.Text());
  s->CacheFile(3, spinUpSound_.Text());
  s->CacheFile(3, spinDownSound_.Text());
  rebuildLightAnims_ = 1;
}

// Looks up one animation per command in shadowLights_; only the number of commands counts, not
// their text. A brush named "Fan" with two commands gets RWM_Fan_LA_0 and RWM_Fan_LA_1. Commands
// beyond kMaxLightAnims are ignored, and a zero handle keeps its slot because the users of the
// array skip it.
void RotatingWorldModel::RebuildLightAnims() {
  IKRServer* s = g_pKRServer;
  IKRLightAnim* anims = s ? s->GetLightAnimInterface() : nullptr;
  lightAnimCount_ = 0;
  if (!anims || !shadowLights_.HasText()) return;
  const std::string name = s->GetObjectName(Self());
  ForEachTriggerCommand(shadowLights_.Text(), [&](const TriggerCommand&) {
    if (lightAnimCount_ >= kMaxLightAnims) return;
    char animName[160];
    std::snprintf(animName, sizeof animName, "RWM_%s_LA_%d", name.c_str(), lightAnimCount_);
    lightAnims_[lightAnimCount_++] = anims->FindLightAnim(animName);
  });
}

// Advances the spin state by one step. The speeds must be set before Rotate, which uses them for
// this step, and every state except kOff asks for another update.
void RotatingWorldModel::OnUpdate() {
  if (rebuildLightAnims_) {
    rebuildLightAnims_ = 0;
    RebuildLightAnims();
  }
  const float frame = g_pKRServer ? g_pKRServer->GetFrameTime() : 0.0f;
  switch (state_) {
    // Ends the chain of updates; the ON trigger starts it again.
    case kOff: SetNextUpdate(0); return;
    case kSpinningUp: {
      bool done = true;
      for (int i = 0; i < 3; ++i) {
        float& remaining = Axis(remaining_, i);
        remaining -= frame;
        const float full = Axis(fullSpeeds_, i);
        const float up = Axis(spinUpTimes_, i);
        if (full > 0 && remaining >= 0) {
          // Linear ramp from 0 to full. With full 2, up 4 and remaining 1 the speed is (4 - 1) * 2
          // / 4 = 1.5. Axes with no full speed count as finished, so the slowest turning axis
          // decides when kOn begins.
          Axis(speeds_, i) = (up - remaining) * full / up;
          done = false;
        } else {
          Axis(speeds_, i) = full;
        }
      }
      Rotate();
      if (done) {
        state_ = kOn;
        lastUpdateTime_ = Now();
        PlayRotatingSound(busySound_.Text(), true);
      }
      break;
    }
    case kSpinningDown: {
      bool done = true;
      for (int i = 0; i < 3; ++i) {
        float& remaining = Axis(remaining_, i);
        remaining -= frame;
        const float full = Axis(fullSpeeds_, i);
        const float down = Axis(spinDownTimes_, i);
        if (full > 0 && remaining >= 0) {
          // The same ramp downwards: full 2, down 4 and remaining 1 give 2 - 3 * 2 / 4 = 0.5.
          Axis(speeds_, i) = full - (down - remaining) * full / down;
          done = false;
        } else {
          Axis(speeds_, i) = 0;
        }
      }
      Rotate();
      if (done) {
        state_ = kOff;
        // A null sound just stops the spin-down sound. One more update follows, finds kOff and
        // ends the chain.
        PlayRotatingSound(nullptr, false);
      }
      break;
    }
    default: Rotate(); break;
  }
  SetNextUpdate(0.01f);
}

// Turns the brush by the time passed since the last call, so the rate does not depend on how often
// updates come. The angles grow without being wrapped; only the light animation reduces them to
// one turn.
void RotatingWorldModel::Rotate() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  const float now = Now();
  const float dt = now - lastUpdateTime_;
  if (speeds_.x > 0) pitch_ += speeds_.x * dt * directions_.x;
  if (speeds_.y > 0) yaw_ += speeds_.y * dt * directions_.y;
  if (speeds_.z > 0) roll_ += speeds_.z * dt * directions_.z;
  KRRotation r;
  s->RotationFromEuler(r, pitch_, yaw_, roll_);
  s->SetObjectRotation(Self(), &r);
  IKRLightAnim* anims = s->GetLightAnimInterface();
  if (anims && lightAnimCount_ > 0) {
    const float angle = shadowAxis_ == 1 ? pitch_ : (shadowAxis_ == 2 ? yaw_ : (shadowAxis_ == 3 ? roll_ : 0.0f));
    float x = 0;
    // Fraction of a turn, keeping the sign: 1.25 turns give 0.25, and -1.25 turns give -0.25.
    if (angle != 0) x = (angle - std::trunc(angle / kTwoPi) * kTwoPi) / kTwoPi;
    for (int i = 0; i < lightAnimCount_; ++i) {
      int32_t frames[2];
      float blend = 0, percent = 0;
      if (!lightAnims_[i] || !anims->GetLightAnimInfo(lightAnims_[i], frames, &blend, &percent)) continue;
      const int32_t n = static_cast<int32_t>(anims->GetLightAnimBlockCount(lightAnims_[i]));
      if (n == 0) continue;
      // The turn is spread over n - 2 steps, leaving the last block out. With n = 10 and x = 0.3,
      // c is 8 and c * x is 2.4, so frames 2 and 3 are shown with blend (0.3 - 0.25) / 0.125 =
      // 0.4.
      const int32_t c = n - 2;
      int32_t d = static_cast<int32_t>(c * x);
      int32_t e = d + 1;
      // Past the last frame (or before the first, turning backwards) shows the first.
      if (d >= n - 1 || d < 0) d = 0;
      if (e >= n - 1 || e < 0) e = 0;
      const float span = c > 0 ? static_cast<float>(e - d) / c : 0.0f;
      // A span of 0 would divide by zero, as when both frames are 0. Spans up to 0.01, meaning 100
      // steps or more, also switch frames without blending.
      blend = span > 0.01f ? (x - static_cast<float>(d) / c) / span : 0.0f;
      frames[0] = d;
      frames[1] = e;
      anims->SetLightAnimInfo(lightAnims_[i], frames, blend, percent);
    }
  }
  lastUpdateTime_ = now;
}

// Stops the previous sound first, so the object holds one sound at most. A null or empty name
// therefore means silence.
void RotatingWorldModel::PlayRotatingSound(const char* sound, bool loop) {
  IKRServer* s = g_pKRServer;
  if (sound_ && s) s->KillSound(sound_);
  sound_ = 0;
  if (!s || !sound || !sound[0]) return;
  KRVector pos;
  s->GetObjectPos(Self(), &pos);
  sound_ = PlayLevelSound(pos, sound, soundRadius_, 1, loop ? 0x14 : 0, 100, 1.0f);
}

// ON counts only when fully off and OFF only when fully on, so a command that arrives during a
// spin phase is dropped and a ramp always runs from one end to the other.
void RotatingWorldModel::OnTrigger(ObjectHandle, const char* text) {
  if (SameWord(text, "ON") && state_ == kOff) {
    state_ = kSpinningUp;
    spinStartTime_ = Now();
    // No Rotate ran while the brush was off, so the old time would turn the whole pause into one
    // big step. OFF needs no such reset, because Rotate has kept the time current.
    lastUpdateTime_ = spinStartTime_;
    remaining_ = spinUpTimes_;
    PlayRotatingSound(spinUpSound_.Text(), false);
    SetNextUpdate(0.01f);
  } else if (SameWord(text, "OFF") && state_ == kOn) {
    state_ = kSpinningDown;
    spinStartTime_ = Now();
    remaining_ = spinDownTimes_;
    PlayRotatingSound(spinDownSound_.Text(), false);
    SetNextUpdate(0.01f);
  }
}

// The order and width of these fields are the save layout; changing either breaks the reading of
// existing saves.
template <class V, class Rec>
void RotatingWorldModel::SaveFields(V& v, Rec& self) {
  for (auto* d : {&self.speeds_, &self.fullSpeeds_, &self.directions_, &self.spinUpTimes_, &self.spinDownTimes_,
                  &self.remaining_})
    v.vec(*d);
  for (auto* f : {&self.lastUpdateTime_, &self.spinStartTime_, &self.pitch_, &self.yaw_, &self.roll_,
                  &self.soundRadius_})
    v.f32(*f);
  v.u8(self.state_);
  v.flag(self.boxPhysics_);
  for (auto* t : {&self.busySound_, &self.spinUpSound_, &self.spinDownSound_, &self.shadowLights_}) v.str(*t);
  v.i32(self.shadowAxis_);
}

void RotatingWorldModel::OnSave(IKRMessage* msg, uint32_t) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void RotatingWorldModel::OnLoad(IKRMessage* msg, uint32_t) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  // The state comes from the save as a byte, and a value outside the enum becomes kOff.
  if (state_ < 0 || state_ > kSpinningDown) state_ = kOff;
  rebuildLightAnims_ = 1;
  // Only the looping busy sound is started again; a brush restored in a spin phase stays silent
  // until that phase ends.
  if (state_ == kOn) PlayRotatingSound(busySound_.Text(), true);
}

// ---- TranslucentWorldModel ----

TranslucentWorldModel::TranslucentWorldModel() : LevelObject<GameBase>(OT_WORLDMODEL) { AddAggregate(&damage_); }

void TranslucentWorldModel::OnPreCreate(ObjectCreateStruct* ocs, int kind) {
  if (kind == CREATE_FROM_WORLD_FILE) {
    bool on = false;
    if (ReadPropBool("LensFlare", &on)) lensFlare_ = on;
    flare_.ReadProps();
    ReadPropReal("Alpha", &alpha_);
    if (ReadPropBool("BoxPhysics", &on) && on && ocs) ocs->flags |= 0x4000;
    if (ReadPropBool("FogDisable", &on) && on && ocs) ocs->flags |= 0x80;
    if (ReadPropBool("IsKeyframed", &on)) isKeyframed_ = on;
  }
  if (ocs) {
    ocs->objectType = OT_WORLDMODEL;
    CopyName(ocs);
    // Noted before the flags are changed, then used to drop the 0x200000 bit for a brush with
    // gravity.
    const bool gravity = (ocs->flags & FLAG_GRAVITY) != 0;
    ocs->flags |= 0xa00100;
    if (gravity) ocs->flags &= ~0x200000u;
  }
}

// Reads the alpha the object has now. alpha_ is not the same thing: during a fade it holds the
// starting value.
float TranslucentWorldModel::CurrentAlpha() const {
  float r = 1, g = 1, b = 1, a = 1;
  if (g_pKRServer) g_pKRServer->GetObjectColor(Self(), &r, &g, &b, &a);
  return a;
}

// Reads the colour first so that red, green and blue are written back unchanged.
void TranslucentWorldModel::SetAlpha(float alpha) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  float r = 1, g = 1, b = 1, a = 1;
  s->GetObjectColor(Self(), &r, &g, &b, &a);
  s->SetObjectColor(Self(), r, g, b, alpha);
}

void TranslucentWorldModel::OnInitialUpdate(ObjectCreateStruct*, int kind) {
  IKRServer* s = g_pKRServer;
  if (!s || kind == CREATE_RESTORED) return;
  SetAlpha(alpha_);
  // No update may run before a fade is ordered: targetAlpha_ is still 1, so OnUpdate would turn an
  // alpha of 0.5 into 1.
  SetNextUpdate(0);
  const ObjectHandle h = Self();
  uint32_t user = s->GetObjectUserFlags(h);
  // Bit 0x20 is dropped when the brush cannot be damaged, or is never destroyed and not keyframed.
  // A damageable, never destroyed but keyframed brush keeps it.
  if (!damage_.CanDamage() || (damage_.NeverDestroy() && !isKeyframed_)) {
    user = (user & ~0x20u) | 0x1000000u;
  } else {
    user |= 0x1000020u;
  }
  // User bit 0x1 starts out equal to the visible flag; the ON and OFF triggers later change only
  // this user bit.
  user = (s->GetObjectFlags(h) & FLAG_VISIBLE) ? (user | 0x1u) : (user & ~0x1u);
  s->SetObjectUserFlags(h, user);
  if (lensFlare_) flare_.SendEffect(this);
}

void TranslucentWorldModel::OnTrigger(ObjectHandle, const char* text) {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  const ObjectHandle h = Self();
  ForEachTriggerCommand(text, [&](const TriggerCommand& c) {
    if (c.Is("CHANGEALPHA")) {
      // Both the target and the duration are needed. The return leaves the lambda, so it skips
      // this command only.
      if (!c.Has(2)) return;
      targetAlpha_ = c.Number(1);
      fadeDuration_ = c.Number(2);
      // The fade starts from the alpha now shown, so a new command in the middle of a fade carries
      // on without a jump.
      alpha_ = CurrentAlpha();
      if (std::fabs(alpha_ - targetAlpha_) > 0.01f) {
        fadeStart_ = s->GetTime();
        SetNextUpdate(0.001f);
      }
    } else if (c.Is("ON")) {
      s->SetObjectUserFlags(h, s->GetObjectUserFlags(h) | 0x1u);
    } else if (c.Is("OFF")) {
      s->SetObjectUserFlags(h, s->GetObjectUserFlags(h) & ~0x1u);
    }
  });
}

void TranslucentWorldModel::OnUpdate() {
  IKRServer* s = g_pKRServer;
  if (!s) return;
  // Close enough counts as done: the exact target is set and updates stop. This is also how a
  // finished fade ends, one update after it reaches the target.
  if (std::fabs(CurrentAlpha() - targetAlpha_) <= 0.01f) {
    SetAlpha(targetAlpha_);
    SetNextUpdate(0);
    return;
  }
  float alpha = targetAlpha_;
  // A duration of 0 or less skips the interpolation and goes straight to the target.
  if (fadeDuration_ > 0) {
    // Capped at 1 so a late update cannot overshoot. Fading from 1 to 0.2 over 3 seconds gives 1 -
    // 0.8 * 0.5 = 0.6 after 1.5 seconds.
    const float t = std::min(1.0f, (s->GetTime() - fadeStart_) / fadeDuration_);
    alpha = alpha_ + (targetAlpha_ - alpha_) * t;
  }
  if (alpha > 0.999f) alpha = 1;
  if (alpha < 0.001f) alpha = 0;
  SetAlpha(alpha);
  SetNextUpdate(0.001f);
}

// alpha_, the start value, is saved with the target, duration and start time, as the interpolation
// needs all four.
template <class V, class Rec>
void TranslucentWorldModel::SaveFields(V& v, Rec& self) {
  v.f32(self.alpha_);
  v.f32(self.targetAlpha_);
  v.f32(self.fadeDuration_);
  v.f32(self.fadeStart_);
  v.flag(self.isKeyframed_);
}

void TranslucentWorldModel::OnSave(IKRMessage* msg, uint32_t) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void TranslucentWorldModel::OnLoad(IKRMessage* msg, uint32_t) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
  const uint32_t version = g_pKRServer ? g_pKRServer->GetRestoreVersion() : 0;
  // For these restore versions the alpha is set again here. If a fade with a duration was ever
  // ordered, its end value is used, even if the fade was still running.
  if (version >= 1 && version <= 8) SetAlpha(fadeDuration_ > 0 ? targetAlpha_ : alpha_);
}

// ---- Terrain ----

void Terrain::OnPreCreate(ObjectCreateStruct* ocs, int kind) {
  if (kind != CREATE_FROM_WORLD_FILE || !ocs) return;
  CopyName(ocs);
  ocs->flags |= 0x3101;
}

// The base handles the message first, so the bits are added to whatever flags it leaves, and its
// result is returned unchanged.
uint32_t Terrain::HandleEngineMessage(uint32_t id, void* data, float argument) {
  const uint32_t result = LevelObject<GameBase>::HandleEngineMessage(id, data, argument);
  IKRServer* s = g_pKRServer;
  if (s && (id == MID_INITIALUPDATE || id == MID_LOADOBJECT))
    s->SetObjectFlags(Self(), s->GetObjectFlags(Self()) | 0x3101u);
  return result;
}

// ---- TeleportPoint ----

void TeleportPoint::OnPreCreate(ObjectCreateStruct*, int kind) {
  if (kind != CREATE_FROM_WORLD_FILE) return;
  float euler[3];
  // Holds Euler angles in the order they were read, not a quaternion.
  if (ReadPropRotation("Rotation", euler)) rotation_ = KRVector{euler[0], euler[1], euler[2]};
  bool on = false;
  if (ReadPropBool("MoveToFloor", &on)) moveToFloor_ = on ? 1 : 0;
}

void TeleportPoint::OnInitialUpdate(ObjectCreateStruct*, int kind) {
  // The marker has no per-update work, so it asks for no updates.
  if (kind != CREATE_RESTORED) SetObjectNextUpdate(Self(), 0);
}

// The rotation comes first, then the floor flag as one byte; this order is the save layout.
template <class V, class Rec>
void TeleportPoint::SaveFields(V& v, Rec& self) {
  v.vec(self.rotation_);
  v.u8(self.moveToFloor_);
}

void TeleportPoint::OnSave(IKRMessage* msg, uint32_t) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}

void TeleportPoint::OnLoad(IKRMessage* msg, uint32_t) {
  LevelSaveReader r(msg);
  SaveFields(r, *this);
}
