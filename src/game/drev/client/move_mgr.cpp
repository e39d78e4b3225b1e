#include "move_mgr.h"

#include "client_seams.h"

namespace {
constexpr const char* kMovement = "the player's movement (walking, vehicles, zip-cord, movement physics)";
}

void CMoveMgr::Init(IKRClient* client) { client_ = client; }
void CMoveMgr::OnEnterWorld() {}
void CMoveMgr::OnExitWorld() {}
void CMoveMgr::Update() { LogClientUnavailableOnce(kMovement); }
void CMoveMgr::OnPhysicsUpdate(IKRMessage*) { LogClientUnavailableOnce(kMovement); }
void CMoveMgr::OnTouchNotify(CollisionInfo*, float) {}

ObjectHandle CMoveMgr::GetObject() const {
  ObjectHandle handle = 0;
  if (client_) client_->GetClientObject(&handle);
  return handle;
}

void CMoveMgr::StartZipCord(ObjectHandle) { LogClientUnavailableOnce(kMovement); }
