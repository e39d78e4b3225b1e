#pragma once
// CCharacterMgr as the server shell uses it. The characters, AI and their navigation data
// come with later parts of the game; until then this keeps the level's music (started
// when a world has loaded, its block in the save) and logs what it cannot do.
#include "ikr_message.h"
#include "server_seams.h"

class CMusicMgr;

class CCharacterMgr {
 public:
  explicit CCharacterMgr(CMusicMgr* music) : music_(music) {}

  void OnWorldLoading();
  // Starts the level's music from the console variable "MusicControlFile".
  void OnWorldLoaded(uint8_t restoreFlags);
  // The AI navigation data, then the music manager block.
  void Save(IKRMessage* msg, uint32_t flags);
  void Load(IKRMessage* msg);
  // The first live player object, or null.
  IServerPlayer* GetFirstPlayer() const;
  void DumpReactions();

 private:
  CMusicMgr* music_;
};
