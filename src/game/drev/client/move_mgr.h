#pragma once
// CMoveMgr: the player's client movement as the client shell uses it. Walking, vehicles, the
// zip-cord and the movement physics come with player movement; until then the player's
// client object is the engine's, nothing moves it here, and each piece says once that it is
// not available in this build.
#include "ikr_client.h"

class CMoveMgr {
 public:
  void Init(IKRClient* client);
  void OnEnterWorld();
  void OnExitWorld();
  void Update();
  // Message 212.
  void OnPhysicsUpdate(IKRMessage* msg);
  void OnTouchNotify(CollisionInfo* info, float force);
  float GetEyeHeightOffset() const { return 0.0f; }
  bool IsOnZipCord() const { return false; }
  // The speed over the run speed, and this step's movement command bits.
  float GetSpeedFraction() const { return 0.0f; }
  uint32_t GetControlFlags() const { return 0; }
  // The zip-cord pull toward the target object.
  void StartZipCord(ObjectHandle target);
  // The player's client object (0 when there is none).
  ObjectHandle GetObject() const;

 private:
  IKRClient* client_ = nullptr;
};
