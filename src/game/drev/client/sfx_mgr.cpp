#include "sfx_mgr.h"

#include "client_seams.h"

namespace {
constexpr const char* kEffects = "the client special effects (effect messages and effect updates)";
}

bool CSFXMgr::Init(IKRClient* client) {
  client_ = client;
  return client != nullptr;
}

void CSFXMgr::HandleSFXMsg(ObjectHandle, IKRMessage*) { LogClientUnavailableOnce(kEffects); }
void CSFXMgr::HandleObjectFXMsg(IKRMessage*) { LogClientUnavailableOnce(kEffects); }
void CSFXMgr::OnObjectRemove(ObjectHandle) {}
void CSFXMgr::OnTouchNotify(ObjectHandle, CollisionInfo*, float) {}

void CSFXMgr::RemoveAll() {}

void CSFXMgr::UpdateSpecialFX() {}
