#pragma once
// The level as the AI reaches it: doors, the player, the bodies' death records, the grenades
// at rest, the WorldProperties object, trigger texts and the helicopter its gunner rides.
#include <cstdint>

#include "ikr_server.h"
#include "drev/server/server_ai.h"

class CAI;
class CAISense;

// The door interface of the object (IAIDoor, server/server_ai.h), or null.
IAIDoor* AIDoorOf(ObjectHandle handle);

// The first live player object, or 0.
ObjectHandle AIFirstPlayerHandle();

// The player's flashlight: true with the lit point when it is on.
bool AIPlayerFlashlight(ObjectHandle player, KRVector* point);

// The death record the character manager keeps for a body.
struct AIBodyDeath {
  float fallNoiseTime = -2147483648.0f;
  float fallNoise = 0;
  float lastDamageTime = -2147483648.0f;
  float damageWeight = 0;
};
bool AIBodyDeathRecord(ObjectHandle body, AIBodyDeath* out);

// The grenades at rest, in list order: calls fn(handle, position) until it returns true.
template <class Fn>
bool ForEachRestingGrenade(Fn&& fn);
bool AIRestingGrenade(int index, ObjectHandle* handle, KRVector* position);
template <class Fn>
bool ForEachRestingGrenade(Fn&& fn) {
  ObjectHandle h = 0;
  KRVector p;
  for (int i = 0; AIRestingGrenade(i, &h, &p); ++i)
    if (fn(h, p)) return true;
  return false;
}
// Empties the list of grenades at rest (level start).
void AIClearRestingGrenades();

// The level's WorldProperties object, which watches the doors of the AI volumes.
ObjectHandle AIWorldPropertiesHandle();

// Sends each ";"-separated part of the text to the target as trigger text, whatever the
// text's length (the AI's held, queued and follow-up texts are kept whole).
void AISendTexts(BaseClass* sender, ObjectHandle target, const char* text);

// The helicopter as its gunner sees it: a human AI riding at one of the helicopter's
// attachment positions fires through the side door and is only hurt while it stands open.
class IAIHelicopter {
 public:
  virtual void OpenDoor() = 0;
  virtual void CloseDoor() = 0;
  // Open, and no close asked for.
  virtual bool IsDoorOpen() = 0;
  virtual KRVector GetGunnerPosition() = 0;
  virtual KRRotation GetGunnerRotation() = 0;

 protected:
  ~IAIHelicopter() = default;
};
// The object as a helicopter, or null.
IAIHelicopter* AIHelicopterOf(ObjectHandle handle);

// Whether played runs follow the AIs' states in the log ("[ai] '<name>' state <state>", on
// with VORLEN_AI_TRACE).
bool AIStateTraceOn();
