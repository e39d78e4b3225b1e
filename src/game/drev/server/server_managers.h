#pragma once
// The server's attribute managers: CGlobalServerMgr (the shared managers plus the
// server-only ones), the server sound manager and the server's general attribute file.
#include <string>

#include "drev/shared/ai_bute_mgr.h"
#include "drev/server/animation/animation_mgr.h"
#include "drev/shared/attach_bute_mgr.h"
#include "drev/shared/game_bute_mgr.h"
#include "drev/shared/global_mgr.h"
#include "drev/server/intel_mgr.h"
#include "drev/server/prop_type_mgr.h"
#include "drev/shared/sound_mgr.h"

class CServerSoundMgr : public CGameSoundMgr {
 public:
  CServerSoundMgr() = default;
  ~CServerSoundMgr() override;
  static CServerSoundMgr* Instance();

  // Becomes the game-wide sound manager, then reads the file.
  int Init(IKRCSBase* engine, const char* fileName) override;
  void Term();
  uintptr_t PlaySound(PlaySoundInfo* info) override;
  KRVector GetObjectPos(ObjectHandle object) override;
  // Precaches "<prefix>0", "<prefix>1" ... of the tag while they exist (empty values skipped).
  void CacheSoundFiles(const char* tag, const char* prefix);
};

class CServerButeMgr : public CGameButeMgr {
 public:
  CServerButeMgr() = default;
  ~CServerButeMgr() override;
  static CServerButeMgr* Instance();

  // 0 while another instance is registered, for no name or an unreadable file.
  int Init(IKRCSBase* engine, const char* fileName) override;
  void Term();

  float GetBodyStairsFallSpeed() const { return Float("Body", "StairsFallSpeed", 300); }
  float GetBodyStairsFallStopSpeed() const { return Float("Body", "StairsFallStopSpeed", 150); }
  float GetPlayerFloat(const char* key) const { return Float("Player", key, 0); }
  void GetPlayerString(const char* key, char* buffer, int size) const { Text("Player", key, buffer, size); }
  float GetSecurityCameraFloat(const char* key) const { return Float("SecurityCamera", key, 0); }
  void GetSecurityCameraString(const char* key, char* buffer, int size) const {
    Text("SecurityCamera", key, buffer, size);
  }
  float GetSummaryDelay() const { return Float("Misc", "SummaryDelay", 15); }

 private:
  float Float(const char* tag, const char* key, float def) const;
  // A non-empty value is copied (at most size - 1 characters); otherwise the buffer stays.
  void Text(const char* tag, const char* key, char* buffer, int size) const;
};

class CGlobalServerMgr : public CGlobalMgr {
 public:
  CGlobalServerMgr() = default;
  ~CGlobalServerMgr() override;

  // The sound manager, the shared managers (a failure returns 0 at once), then the
  // server-only ones with their results ignored. The engine is the game's global.
  int Init();
  void ReportInitError(const char* managerName, const char* fileName) override;

  CServerSoundMgr& SoundMgr() { return sound_; }
  CServerButeMgr& ServerButeMgr() { return butes_; }
  CAttachButeMgr& AttachButeMgr() { return attach_; }
  CAIButeMgr& AIButeMgr() { return ai_; }
  CPropTypeMgr& PropTypeMgr() { return propTypes_; }
  CAnimationMgr& HumanAnimations() { return humanAnimations_; }
  CIntelMgr& IntelMgr() { return intel_; }

 private:
  CServerSoundMgr sound_;
  CAIButeMgr ai_;
  CAttachButeMgr attach_;
  CServerButeMgr butes_;
  CPropTypeMgr propTypes_;
  CAnimationMgr humanAnimations_;
  CIntelMgr intel_;
};
