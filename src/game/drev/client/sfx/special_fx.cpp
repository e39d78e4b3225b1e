#include "special_fx.h"

GameBodyView TakeMessageBody(IKRMessage* msg) {
  if (!msg) return GameBodyView();
  uint32_t count = 0;
  const uint8_t* bytes = msg->TakeUnreadBytes(0xFFFFFFFFu, &count);
  return bytes ? GameBodyView(bytes, count) : GameBodyView();
}

CSpecialFX::~CSpecialFX() { RemoveClientObject(); }

void CSpecialFX::RemoveClientObject() {
  if (client_ && clientObject_) client_->RemoveObject(clientObject_);
  clientObject_ = 0;
}

void CSpecialFX::Term() { RemoveClientObject(); }

bool CSpecialFX::CreateObject(IKRClient* client) {
  if (!client) return false;
  client_ = client;
  if (serverObject_) client_->GetObjectPos(serverObject_, &lastServerPos_);
  return true;
}

bool CSpecialFX::Init(const SFXCREATESTRUCT* cs) {
  if (!cs) return false;
  serverObject_ = cs->hServerObj;
  return true;
}

bool CSpecialFX::InitFromMessage(ObjectHandle serverObject, IKRMessage* msg) {
  if (!msg) return false;
  serverObject_ = serverObject;
  return true;
}

bool CSpecialFX::Update() {
  if (serverObject_ && client_) {
    KRVector pos;
    client_->GetObjectPos(serverObject_, &pos);
    const float frameTime = client_->GetFrameTime();
    if (frameTime > 0) serverVelocity_ = (pos - lastServerPos_) * (1.0f / frameTime);
    lastServerPos_ = pos;
  }
  return true;
}

void CSpecialFX::WantRemove(bool remove) {
  wantRemove_ = remove;
  if (remove) serverObject_ = 0;
}

namespace sfx {

void ChangeObjectFlags(IKRClient* client, ObjectHandle object, uint32_t set, uint32_t clear) {
  if (!client || !object) return;
  client->SetObjectFlags(object, ((client->GetObjectFlags(object) & ~FLAG_DRAWN_LAST_FRAME) | set) & ~clear);
}

}  // namespace sfx
