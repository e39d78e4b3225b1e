#pragma once
// What the server framework and the characters ask of the AI library (AI foundation and
// navigation). The AI library fills these when it is linked in; an unset entry is the
// seam: it logs once "[server] <what> is not available in this build" and answers
// neutrally. The framework never includes the AI library's headers.
#include <cstdint>

#include "ikr_message.h"
#include "kr_types.h"

struct AIServerHooks {
  // CAIPathMgr::Init when a world has loaded (load kind 3, a restore, keeps the data it
  // brought when that is ready).
  void (*worldLoaded)(uint8_t loadKind) = nullptr;
  // The navigation block of the character manager's save, and its restore (false: refused).
  void (*saveNavigation)(IKRMessage* msg) = nullptr;
  bool (*loadNavigation)(IKRMessage* msg) = nullptr;
  // An object the level's WorldProperties watched (a door in an AI volume) went away.
  void (*objectGone)(ObjectHandle handle) = nullptr;
  // The volume manager: built, the volume holding a point (-1 none) and its name.
  bool (*volumesBuilt)() = nullptr;
  int32_t (*findContainingVolume)(const KRVector& point, float margin, int32_t start) = nullptr;
  const char* (*volumeName)(int32_t volume) = nullptr;
  // The stairs and ledge marks of a volume (body states): false for no such mark.
  bool (*volumeStairs)(int32_t volume, KRVector* direction) = nullptr;
  bool (*volumeLedge)(int32_t volume, KRVector* direction) = nullptr;
  // The box of a volume (the ledge and stairs body states): false for no such volume.
  bool (*volumeBox)(int32_t volume, KRVector* minimum, KRVector* maximum) = nullptr;
  // CAI::CanTakeDamage of the AI object.
  bool (*canTakeDamage)(ObjectHandle ai) = nullptr;
  // The valid target of an AI (CAI::HasTarget, CAI::GetTarget), 0 for none: the stimulus
  // of the ally-weapon-fire sense.
  ObjectHandle (*allyTarget)(ObjectHandle ai) = nullptr;
  // The node manager's debug models (the player's "ShowNodes"): made anew, and removed
  // (with their objects, or only forgotten).
  void (*createNodeDebugModels)() = nullptr;
  void (*removeNodeDebugModels)(bool removeObjects) = nullptr;
  // CAI::LinkCinematicTrigger / CAI::UnlinkCinematicTrigger of the AI object: a cinematic
  // trigger takes the AIs that speak its lines and gives them back.
  void (*cinematicLink)(ObjectHandle ai, ObjectHandle trigger, bool link) = nullptr;
};

AIServerHooks& GetAIServerHooks();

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
