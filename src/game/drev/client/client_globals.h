#pragma once
// The client shell's attribute data: CGlobalClientMgr (the managers both halves of the game
// share, plus the client's sound and attribute files), CClientButeMgr, CClientSoundMgr and
// CDamageFXMgr, the holder of the screen tint.
#include <cstdint>
#include <string>

#include "drev/shared/global_mgr.h"
#include "ikr_client.h"
#include "drev/shared/sound_mgr.h"

// "Attributes\ClientButes.txt": published as the process-wide client attribute manager once
// read; the effects read its "SpecialFX" and "Weather" tags.
class CClientButeMgr : public CGameButeMgr, public ButeMgrInstance<CClientButeMgr> {
 public:
  CClientButeMgr() = default;
  ~CClientButeMgr() override;
  int Init(IKRCSBase* engine, const char* fileName) override;
  // The key's text in the tag, empty when missing.
  std::string GetString(const char* tag, const char* key) const;
  float GetFloat(const char* tag, const char* key, float def = 0) const;
};

// The client's sound manager: the requests of client game code go to the engine client.
class CClientSoundMgr : public CGameSoundMgr {
 public:
  CClientSoundMgr() = default;
  ~CClientSoundMgr() override;

  // Remembers the engine (its client interface when it is one) and reads the file.
  int Init(IKRCSBase* engine, const char* fileName) override;
  // The request with 0x10 added to its flags and its file name cut to 259 characters; the
  // started sound's handle is written back and returned (0 when nothing started).
  uintptr_t PlaySound(PlaySoundInfo* info) override;
  // (0, 0, 0) without an engine client.
  KRVector GetObjectPos(ObjectHandle object) override;

  using CGameSoundMgr::PlaySoundFromPos;
  // Nothing (0) for no file or a radius not above 0; local sounds are unpositioned.
  uintptr_t PlaySoundFromPos(const char* file, const KRVector& position, float radius, uint8_t priority, bool local);
  // An unpositioned sound with the caller's flags, volume and pitch.
  uintptr_t PlaySoundLocal(const char* file, uint8_t priority, uint32_t flags, uint8_t volume, float pitch);
  // Seconds; -1 for a handle the sound front does not know.
  float GetSoundDuration(HSOUNDDE handle);
  void KillSound(HSOUNDDE handle);
  void SetSoundPosition(HSOUNDDE handle, const KRVector& position);

 private:
  IKRClient* client_ = nullptr;
};

class CGlobalClientMgr : public CGlobalMgr {
 public:
  CGlobalClientMgr() = default;
  ~CGlobalClientMgr() override;

  // The client sound file, the shared managers, then the client attribute file; the first
  // failure is reported and ends it (0).
  int Init(IKRClient* client);
  // Ends the engine with "ERROR in CGlobalClientMgr::Init() ..." (when an engine client exists).
  void ReportInitError(const char* managerName, const char* fileName) override;

  CClientButeMgr& ClientButeMgr() { return butes_; }
  CClientSoundMgr& ClientSoundMgr() { return sound_; }

 private:
  IKRClient* client_ = nullptr;
  CClientSoundMgr sound_;
  CClientButeMgr butes_;
};

// Nine tint layers (red, green, blue); each channel of the combined tint is the largest of
// the layers' from 0, limited to 1. Layer 7 is the screen flash.
class CDamageFXMgr : public CGameButeMgr {
 public:
  static constexpr int kLayers = 9;
  static constexpr int kScreenFlashLayer = 7;

  // Reads no file.
  int Init(IKRCSBase*, const char*) override { return 1; }
  void SetLayer(int layer, const KRVector& colour);
  void Clear();
  // Recombines the layers when any changed since the last call.
  void Combine();
  const KRVector& GetTint() const { return tint_; }
  const KRVector& GetLayer(int layer) const { return layers_[layer]; }

 private:
  KRVector layers_[kLayers];
  KRVector tint_;
  bool changed_ = false;
};
