#pragma once
// Speaker: an invisible, tiny character through which level dialogue plays as a positional
// sound: its lines go to the clients as speaker dialogue (effect sub-id 21), never with lip
// sync, and it neither blocks nor falls.
#include "drev/server/characters/character.h"
#include "drev/server/objects/level_object.h"

class Speaker : public LevelObject<CCharacter> {
 public:
  bool UsesLipSync() override { return false; }
  bool UsesSpeakerDialogue() override { return true; }
  void PreCreateCharacterFX(CHARCREATESTRUCT& cs) override { cs.trackerIdCounter = 0; }
  float SoundRadius() const { return soundRadius_; }

 protected:
  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override;
  void OnInitialUpdate(ObjectCreateStruct* ocs, int kind) override;
  void OnUpdate() override;
  void OnSave(IKRMessage* msg, uint32_t flags) override;
  void OnLoad(IKRMessage* msg, uint32_t flags) override;
};

extern const ServerClassRecord Speaker_ClassRecord;
