/*
 * Runs two effects that copy their create struct in Init and act on it in CreateObject. The light
 * makes an engine light, notes the time, and lets Update work out the radius from the time
 * elapsed; the brush effect only sets a flag on its server object.
 */
#include "drev/client/sfx/dynamic_light_fx.h"

bool CDynamicLightFX::Init(const SFXCREATESTRUCT* cs) {
  const auto* dl = dynamic_cast<const DLCREATESTRUCT*>(cs);
  if (!dl) return false;
  serverObject_ = dl->hServerObj;
  cs_ = *dl;
  return true;
}

bool CDynamicLightFX::CreateObject(IKRClient* client) {
  if (!CSpecialFX::CreateObject(client)) return false;
  // Drops the object of an earlier call before the handle is overwritten.
  RemoveClientObject();
  ObjectCreateStruct ocs;
  ocs.objectType = 4;
  ocs.flags = cs_.dwFlags;
  ocs.pos = cs_.vPos;
  ocs.scale = KRVector{1, 1, 1};
  ObjectHandle h = 0;
  client_->CreateObject(&h, &ocs);
  if (!h) return false;
  clientObject_ = h;
  client_->SetLightColor(h, cs_.vColor.x, cs_.vColor.y, cs_.vColor.z);
  client_->SetLightRadius(h, cs_.fMinRadius);
  created_ = client_->GetTime();
  return true;
}

bool CDynamicLightFX::Update() {
  if (!clientObject_ || !client_) return false;
  const float now = client_->GetTime();
  // With fMinTime 1, rise 2, fMaxTime 3, fall 2 and radii 10 to 100, the radius is 10 until 1 s,
  // 55 at 2 s, 100 from 3 to 6 s, 50 at 7 s, and the effect ends at 8 s.
  const float t0 = created_ + cs_.fMinTime;
  const float t1 = t0 + cs_.fRampUpTime + cs_.fMaxTime;
  float radius;
  if (now < t0) return true;
  if (now < t0 + cs_.fRampUpTime) {
    radius = cs_.fRampUpTime > 0 ? cs_.fMinRadius + (cs_.fMaxRadius - cs_.fMinRadius) * (now - t0) / cs_.fRampUpTime
                                 : cs_.fMinRadius;
  } else if (now < t1) {
    radius = cs_.fMaxRadius;
  } else if (now >= t1 + cs_.fRampDownTime) {
    return false;
  } else {
    // The branch above catches a zero fall time, so the division is sound. The fall goes to 0, not
    // to fMinRadius.
    radius = cs_.fMaxRadius - cs_.fMaxRadius * (now - t1) / cs_.fRampDownTime;
  }
  client_->SetLightRadius(clientObject_, radius);
  return true;
}

bool CVolumeBrushFX::Init(const SFXCREATESTRUCT* cs) {
  const auto* vb = dynamic_cast<const VBCREATESTRUCT*>(cs);
  if (!vb) return false;
  serverObject_ = vb->hServerObj;
  vb_ = vb->body;
  return true;
}

bool CVolumeBrushFX::CreateObject(IKRClient* client) {
  if (!CSpecialFX::CreateObject(client)) return false;
  if (!serverObject_) return true;
  uint16_t code = 0;
  client_->GetContainerCode(serverObject_, &code);
  // The same codes that count as liquid in IsPointInLiquid; the new flag is added to those already
  // set.
  if (code == 1 || code == 2 || code == 4)
    client_->SetObjectFlags(serverObject_, client_->GetObjectFlags(serverObject_) | 0x1000u);
  return true;
}
