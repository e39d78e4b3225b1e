#pragma once
// What a character asks of the character manager, the AI library and its hit box. The AI
// queries go to the installed AI library (server_ai.h) and answer as for a level without AI
// data when there is none.
#include <cstdint>

#include "kr_types.h"

class CCharacter;

// The character manager's lists: a character is listed when it is activated and unlisted
// when it goes away (no-ops while no manager exists, as in tests without a server shell).
void CharacterMgrAdd(CCharacter* character);
void CharacterMgrRemove(CCharacter* character);

// The AI volumes: whether the volume manager is built, the volume holding a point (searched
// from start, then among all; -1 for none) and its name ("" for none).
bool AIVolumesBuilt();
int32_t FindContainingAIVolume(const KRVector& point, float margin, int32_t start);
const char* AIVolumeName(int32_t volume);
// The stairs or ledge mark of a volume with its direction, and its box (false: none).
bool AIVolumeStairs(int32_t volume, KRVector* direction);
bool AIVolumeLedge(int32_t volume, KRVector* direction);
bool AIVolumeBox(int32_t volume, KRVector* minimum, KRVector* maximum);
// The volume holding the point within margin (start: the volume tried first); -1 none.
int32_t AIFindVolume(const KRVector& point, float margin, int32_t start);
// The AI's valid target, 0 for none.
ObjectHandle AIAllyTarget(ObjectHandle ai);

// Whether an AI accepts damage now (CAI::CanTakeDamage).
bool AICanTakeDamage(ObjectHandle ai);

// The AI nodes' debug models: made (false without an AI library) and removed, with their
// objects or only forgotten.
bool AICreateNodeDebugModels();
void AIRemoveNodeDebugModels(bool removeObjects);

// The hit box object of a character (combat: class "CCharacterHitBox") as the character
// drives it.
class ICharacterHitBox {
 public:
  virtual ~ICharacterHitBox() = default;
  virtual void Init(CCharacter* character) = 0;
  // Follows the character.
  virtual void Update() = 0;
  // Whether the player's use ray may stop at the box.
  virtual bool CanActivate() const { return false; }
  // The character the box belongs to (what touches a pickup through the box).
  virtual ObjectHandle Character() const { return 0; }
};
