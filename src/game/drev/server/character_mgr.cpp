#include "character_mgr.h"

#include "ai_hooks.h"
#include "console_var_tracker.h"
#include "music_mgr.h"
#include "server_globals.h"

void CCharacterMgr::OnWorldLoading() {
  if (music_) music_->Term();
}

void CCharacterMgr::OnWorldLoaded(uint8_t restoreFlags) {
  const AIServerHooks& ai = GetAIServerHooks();
  if (ai.worldLoaded) {
    ai.worldLoaded(restoreFlags);
  } else {
    LogUnavailableOnce("the AI navigation data (volumes, regions, nodes)");
  }
  const char* control = ServerVarText("MusicControlFile");
  if (music_ && control && control[0]) music_->Init(control);
}

void CCharacterMgr::Save(IKRMessage* msg, uint32_t) {
  const AIServerHooks& ai = GetAIServerHooks();
  if (ai.saveNavigation) ai.saveNavigation(msg);
  if (music_) music_->Save(msg);
}

void CCharacterMgr::Load(IKRMessage* msg) {
  const AIServerHooks& ai = GetAIServerHooks();
  // A refused navigation block is logged there and leaves the level without navigation;
  // the music block after it is read from where the block ended.
  if (ai.loadNavigation) ai.loadNavigation(msg);
  if (music_) music_->Load(msg);
}

IServerPlayer* CCharacterMgr::GetFirstPlayer() const {
  IKRServer* s = g_pKRServer;
  if (!s) return nullptr;
  ObjectHandle found[1];
  ObjectHandleArray list{found, 1, 0};
  uint32_t total = 0;
  s->FindNamedObjects("CPlayerObj", list, &total, 1);
  return list.count ? PlayerOfHandle(found[0]) : nullptr;
}

void CCharacterMgr::DumpReactions() { LogUnavailableOnce("the AI reaction listing"); }
