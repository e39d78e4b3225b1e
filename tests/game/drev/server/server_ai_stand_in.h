#pragma once
// A test's stand-in for the AI library: it answers as a level without AI data, and a test
// overrides what it serves. Installed while it lives; the AI it replaced comes back after.
#include "drev/server/server_ai.h"

namespace drev::test {

class ServerAIStandIn : public IServerAI {
 public:
  ServerAIStandIn() : replaced_(SetServerAI(this)) {}
  ~ServerAIStandIn() { SetServerAI(replaced_); }
  ServerAIStandIn(const ServerAIStandIn&) = delete;
  ServerAIStandIn& operator=(const ServerAIStandIn&) = delete;

  void WorldLoaded(uint8_t) override {}
  void SaveNavigation(IKRMessage*) override {}
  bool LoadNavigation(IKRMessage*) override { return false; }
  void ObjectGone(ObjectHandle) override {}
  bool VolumesBuilt() override { return false; }
  int32_t FindContainingVolume(const KRVector&, float, int32_t) override { return -1; }
  const char* VolumeName(int32_t) override { return ""; }
  bool VolumeStairs(int32_t, KRVector*) override { return false; }
  bool VolumeLedge(int32_t, KRVector*) override { return false; }
  bool VolumeBox(int32_t, KRVector*, KRVector*) override { return false; }
  bool CanTakeDamage(ObjectHandle) override { return false; }
  ObjectHandle AllyTarget(ObjectHandle) override { return 0; }
  void CreateNodeDebugModels() override {}
  void RemoveNodeDebugModels(bool) override {}
  void CinematicLink(ObjectHandle, ObjectHandle, bool) override {}

 private:
  IServerAI* replaced_;
};

}  // namespace drev::test
