/*
 * Shows one sprite or model and blends its colour, alpha and scale over a set time. CreateObject
 * makes the object, chooses its blending and start colour, and ends in Reset, which applies the
 * first look and sets the clock. Update hides the object until the delay has passed, then passes
 * the elapsed time to UpdateAlpha and UpdateScale, and returns false once the end time is behind
 * it. Calling Reset again replays the effect on the same object.
 */
#include "drev/client/sfx/base_scale_fx.h"

#include <cmath>

#include "drev/client/sfx/sfx_mgr.h"

namespace {
// The client flags that choose how the effect's object blends.
constexpr uint32_t kClientChromakey = 2, kClientAdditive = 4, kClientMultiply = 8;
}  // namespace

bool CBaseScaleFX::Init(const SFXCREATESTRUCT* cs) {
  const auto* bs = dynamic_cast<const BSCREATESTRUCT*>(cs);
  if (!bs) return false;
  serverObject_ = bs->hServerObj;
  cs_ = *bs;
  return true;
}

bool CBaseScaleFX::CreateObject(IKRClient* client) {
  if (!CSpecialFX::CreateObject(client)) return false;
  // Without a file name there is nothing to show, so creation fails before an engine object is
  // made.
  if (!cs_.szFile[0]) return false;
  // An object that already exists is kept and merely gets new blending, colour and timing.
  if (!clientObject_) {
    ObjectCreateStruct ocs;
    ocs.objectType = cs_.nType;
    ocs.flags = cs_.dwFlags;
    ocs.creationWord = cs_.nExtra;
    ocs.pos = cs_.vPos;
    ocs.rotation = cs_.rRot;
    CopyText(ocs.fileName, cs_.szFile);
    CopyText(ocs.skinNames[0], cs_.szSkin);
    CopyText(ocs.skinNames[1], cs_.szSkin2);
    ObjectHandle h = 0;
    client_->CreateObject(&h, &ocs);
    if (!h) return false;
    clientObject_ = h;
  }
  // The three blend bits are cleared first so that a reused object doesn't keep its former mode.
  // Additive wins over multiply, while chromakey can join either.
  uint32_t clientFlags =
      client_->GetObjectClientFlags(clientObject_) & ~(kClientChromakey | kClientAdditive | kClientMultiply);
  if (cs_.bAdditive) clientFlags |= kClientAdditive;
  else if (cs_.bMultiply) clientFlags |= kClientMultiply;
  if (cs_.bChromakey) clientFlags |= kClientChromakey;
  client_->SetObjectClientFlags(clientObject_, clientFlags);
  if (cs_.bUseUserColors) {
    startColour_ = cs_.vInitialColor;
  } else {
    float a = 1;
    // Without user colours the object's own colour is remembered, so Reset can put it back. Its
    // alpha is dropped, because Reset uses fInitialAlpha.
    client_->GetObjectColor(clientObject_, &startColour_.x, &startColour_.y, &startColour_.z, &a);
  }
  return Reset();
}

bool CBaseScaleFX::Reset() {
  if (!clientObject_ || !client_) return false;
  client_->SetObjectScale(clientObject_, &cs_.vInitialScale);
  client_->SetObjectColor(clientObject_, startColour_.x, startColour_.y, startColour_.z, cs_.fInitialAlpha);
  const float now = client_->GetTime();
  // The lifetime counts from the end of the delay: made at time 10 with a delay of 0.5 and a
  // lifetime of 2, the effect shows from 10.5 to 12.5.
  startTime_ = now + cs_.fDelayTime;
  endTime_ = startTime_ + cs_.fLifeTime;
  lastTime_ = startTime_;
  if (cs_.nType == 1) client_->SetModelLooping(clientObject_, cs_.bLoop ? 1 : 0);
  return true;
}

bool CBaseScaleFX::Update() {
  if (!clientObject_ || !client_) return false;
  const float now = client_->GetTime();
  if (now > endTime_) return false;
  const uint32_t flags = client_->GetObjectFlags(clientObject_);
  if (now < startTime_) {
    // Bit 1 is the visible flag: cleared while the delay runs and set again below.
    client_->SetObjectFlags(clientObject_, flags & ~1u);
    return true;
  }
  client_->SetObjectFlags(clientObject_, flags | 1u);
  const float elapsed = now - startTime_;
  const KRVector& c0 = cs_.vInitialColor;
  const KRVector& c1 = cs_.vFinalColor;
  // Values that don't change over the life are left as Reset set them, which saves engine calls.
  if (cs_.fInitialAlpha != cs_.fFinalAlpha || c0.x != c1.x || c0.y != c1.y || c0.z != c1.z) UpdateAlpha(elapsed);
  const KRVector& s0 = cs_.vInitialScale;
  const KRVector& s1 = cs_.vFinalScale;
  if (s0.x != s1.x || s0.y != s1.y || s0.z != s1.z) UpdateScale(elapsed);
  if (cs_.bFaceCamera && (flags & 8)) {
    KRVector camera;
    if (sfx::Host().GetCameraPosition(&camera)) {
      KRVector pos;
      client_->GetObjectPos(clientObject_, &pos);
      KRRotation rot;
      client_->GetObjectRotation(clientObject_, &rot);
      KRVector right, up, forward;
      client_->GetRotationAxes(rot, right, up, forward);
      KRVector dir = camera - pos;
      const float len = VectorMagnitude(dir);
      // With the camera practically on top of the object, the direction is left unscaled to avoid
      // dividing by zero.
      if (len > 0.00001f) dir = dir * (1.0f / len);
      client_->RotationFromForwardUp(rot, dir, up);
      client_->SetObjectRotation(clientObject_, &rot);
    }
  }
  if (cs_.bRotate && cs_.nType == 1) {
    angle_ = elapsed * cs_.fMinRotateVel;
    // The spin is rebuilt from the starting rotation and the whole elapsed time, so rounding
    // errors don't pile up from step to step. It also replaces a camera-facing rotation set just
    // above.
    KRRotation rot = cs_.rRot;
    client_->RotateAboutLocalZ(rot, angle_);
    client_->SetObjectRotation(clientObject_, &rot);
  }
  lastTime_ = now;
  return true;
}

void CBaseScaleFX::UpdateAlpha(float elapsed) {
  if (cs_.fLifeTime <= 0 || !client_) return;
  const float t = elapsed / cs_.fLifeTime;
  KRVector colour;
  float a = 1;
  // Without user colours the current colour is read back and written again, so alpha alone
  // changes.
  if (cs_.bUseUserColors) colour = cs_.vInitialColor + (cs_.vFinalColor - cs_.vInitialColor) * t;
  else client_->GetObjectColor(clientObject_, &colour.x, &colour.y, &colour.z, &a);
  const float alpha = cs_.fInitialAlpha + (cs_.fFinalAlpha - cs_.fInitialAlpha) * t;
  client_->SetObjectColor(clientObject_, colour.x, colour.y, colour.z, alpha);
}

void CBaseScaleFX::UpdateScale(float elapsed) {
  if (cs_.fLifeTime <= 0 || !client_) return;
  // Update stops at endTime_, which keeps t between 0 and 1. For a lifetime of 2 and a scale from
  // 1 to 3, an elapsed 0.5 gives t = 0.25 and a scale of 1.5.
  const float t = elapsed / cs_.fLifeTime;
  const KRVector scale = cs_.vInitialScale + (cs_.vFinalScale - cs_.vInitialScale) * t;
  client_->SetObjectScale(clientObject_, &scale);
}
