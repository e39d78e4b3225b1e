#pragma once
// What the server framework, the characters and the level objects ask of the AI library (AI
// foundation and navigation), and what the AI navigation asks of the level's doors. The AI
// library implements IServerAI and installs it at start-up; the framework never includes the
// AI library's headers. A server library linked without the AI (the framework's own tests)
// has none installed, and its callers answer as for a level without AI data.
#include <cstdint>

#include "ikr_message.h"
#include "kr_types.h"

class IServerAI {
 public:
  // CAIPathMgr::Init when a world has loaded (load kind 3, a restore, keeps the data it
  // brought when that is ready).
  virtual void WorldLoaded(uint8_t loadKind) = 0;
  // The navigation block of the character manager's save, and its restore (false: refused).
  virtual void SaveNavigation(IKRMessage* msg) = 0;
  virtual bool LoadNavigation(IKRMessage* msg) = 0;
  // An object the level's WorldProperties watched (a door in an AI volume) went away.
  virtual void ObjectGone(ObjectHandle handle) = 0;
  // The volume manager: built, the volume holding a point (searched from start, then among
  // all; -1 none) and its name ("" for none).
  virtual bool VolumesBuilt() = 0;
  virtual int32_t FindContainingVolume(const KRVector& point, float margin, int32_t start) = 0;
  virtual const char* VolumeName(int32_t volume) = 0;
  // The stairs and ledge marks of a volume (body states): false for no such mark.
  virtual bool VolumeStairs(int32_t volume, KRVector* direction) = 0;
  virtual bool VolumeLedge(int32_t volume, KRVector* direction) = 0;
  // The box of a volume (the ledge and stairs body states): false for no such volume.
  virtual bool VolumeBox(int32_t volume, KRVector* minimum, KRVector* maximum) = 0;
  // CAI::CanTakeDamage of the AI object (false for an object that is no AI).
  virtual bool CanTakeDamage(ObjectHandle ai) = 0;
  // The valid target of an AI (CAI::HasTarget, CAI::GetTarget), 0 for none: the stimulus
  // of the ally-weapon-fire sense.
  virtual ObjectHandle AllyTarget(ObjectHandle ai) = 0;
  // The node manager's debug models (the player's "ShowNodes"): made anew, and removed
  // (with their objects, or only forgotten).
  virtual void CreateNodeDebugModels() = 0;
  virtual void RemoveNodeDebugModels(bool removeObjects) = 0;
  // CAI::LinkCinematicTrigger / CAI::UnlinkCinematicTrigger of the AI object: a cinematic
  // trigger takes the AIs that speak its lines and gives them back.
  virtual void CinematicLink(ObjectHandle ai, ObjectHandle trigger, bool link) = 0;

 protected:
  ~IServerAI() = default;
};

// The installed AI library, or null.
IServerAI* ServerAI();
// Installs the AI library (null: none) and returns the one it replaces, which a test's
// stand-in puts back when it goes.
IServerAI* SetServerAI(IServerAI* ai);

// A door as the AI navigation sees it: the level's door classes implement it. An object of
// a "Door" class that does not is taken as an unlocked door that AIs may not trigger.
class IAIDoor {
 public:
  virtual ~IAIDoor() = default;
  // The door's "AITriggerable" property.
  virtual bool IsAITriggerable() const = 0;
  // The door's "Locked" property.
  virtual bool IsLocked() const = 0;
};
