#pragma once
// CSFXMgr: the client's special-effect manager as the client shell drives it: one effect list
// per effect id and one for cameras, and the entry points for effect messages, removed
// server objects, touches, per-step updates and clearing. The effects themselves come with
// the client-effect framework; until then each entry point says once that it is not
// available in this build.
#include "ikr_client.h"
#include "sfx_list.h"

// A client effect physics state: the step's frame time with half its square, gravity and
// velocity damping.
struct ClientPhysicsState {
  float frameTime = 0;
  float halfFrameTimeSquared = 0;
  KRVector gravity;
  float damping = 0;
  void SetFrameTime(float seconds) {
    frameTime = seconds;
    halfFrameTimeSquared = 0.5f * seconds * seconds;
  }
};

class CSFXMgr {
 public:
  static constexpr int kNumSFXLists = 46;

  // False without an engine client.
  bool Init(IKRClient* client);
  bool IsInitialized() const { return client_ != nullptr; }
  void HandleSFXMsg(ObjectHandle serverObject, IKRMessage* msg);
  // Message 231: an effect message bound to an object.
  void HandleObjectFXMsg(IKRMessage* msg);
  void OnObjectRemove(ObjectHandle serverObject);
  void OnTouchNotify(ObjectHandle object, CollisionInfo* info, float force);
  void RemoveAll();
  void UpdateSpecialFX();

  CSFXList& List(int id) { return lists_[id]; }
  CSFXList& Cameras() { return cameras_; }
  // 0 debris, 1 the other effects.
  ClientPhysicsState& Physics(int which) { return physics_[which ? 1 : 0]; }

 private:
  IKRClient* client_ = nullptr;
  CSFXList lists_[kNumSFXLists];
  CSFXList cameras_;
  ClientPhysicsState physics_[2];
};
