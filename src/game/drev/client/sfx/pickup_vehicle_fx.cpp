/*
 * Copies the body of each create struct into f_; the pickup then turns its server object at each
 * update, while the vehicle only keeps its type to be asked for.
 */
#include "drev/client/sfx/pickup_vehicle_fx.h"

bool CPickupItemFX::Init(const SFXCREATESTRUCT* cs) {
  const auto* p = dynamic_cast<const PICKUPITEMCREATESTRUCT_FX*>(cs);
  if (!p) return false;
  serverObject_ = p->hServerObj;
  f_ = p->body;  // Bounce is carried but nothing uses it
  return true;
}

bool CPickupItemFX::Update() {
  if (!client_ || !serverObject_ || wantRemove_) return false;
  if (f_.rotate) {
    KRRotation rot;
    // The turn is added to the rotation read back from the server object, scaled by frame time: a
    // 0.05 s frame adds about 0.105 radians.
    client_->GetObjectRotation(serverObject_, &rot);
    client_->RotateLocalY(&rot, client_->GetFrameTime() * kTurnRate);
    client_->SetObjectRotation(serverObject_, &rot);
  }
  return true;
}

bool CPlayerVehicleFX::Init(const SFXCREATESTRUCT* cs) {
  const auto* v = dynamic_cast<const PVCREATESTRUCT_FX*>(cs);
  if (!v) return false;
  serverObject_ = v->hServerObj;
  f_ = v->body;
  return true;
}

bool CPlayerVehicleFX::InitFromMessage(ObjectHandle serverObject, IKRMessage* msg) {
  if (!msg) return false;
  PVCREATESTRUCT_FX cs;
  cs.hServerObj = serverObject;
  GameBodyView body = TakeMessageBody(msg);
  cs.Read(body);
  return Init(&cs);
}
