#pragma once
// Speaker: an invisible, tiny character through which level dialogue plays as a positional
// sound: its lines go to the clients as speaker dialogue (effect sub-id 21), never with lip
// sync, and it neither blocks nor falls.
#include "character.h"

class Speaker : public CCharacter {
 public:
  uint32_t HandleEngineMessage(uint32_t messageId, void* data, float argument) override;
  bool UsesLipSync() override { return false; }
  bool UsesSpeakerDialogue() override { return true; }
  void PreCreateCharacterFX(CHARCREATESTRUCT& cs) override { cs.trackerIdCounter = 0; }
  float SoundRadius() const { return soundRadius_; }
};

extern const ServerClassRecord Speaker_ClassRecord;
