#pragma once
// Sound attribute data. CGameSoundMgr is the base of the server's and the client's sound
// manager: it keeps its sound file for lookups by key and builds the PlaySoundInfo request
// all game code hands to the engine. CSoundFilterMgr holds the named sound filters of
// "Attributes\SoundFilters.txt".
#include <memory>
#include <string>
#include <vector>

#include "drev/shared/bute_record_list.h"
#include "drev/shared/game_bute_mgr.h"

// Flag bits of PlaySoundInfo as the engine reads them.
enum PlaySoundFlags : uint32_t {
  PLAYSOUND_LOCAL = 0x1,
  PLAYSOUND_3D = 0x2,
  PLAYSOUND_LOOP = 0x4,
  PLAYSOUND_ATTACHED = 0x8,
  PLAYSOUND_GETHANDLE = 0x10,
  PLAYSOUND_TIMESYNC = 0x20,
  PLAYSOUND_CTRL_VOL = 0x40,
  PLAYSOUND_CTRL_PITCH = 0x80,
  PLAYSOUND_REVERB = 0x100,
  PLAYSOUND_CLIENTLOCAL = 0x800,  // read only by PlaySoundFromObject: unpositioned, unattached
};

class CGameSoundMgr : public CGameButeMgr {
 public:
  CGameSoundMgr() = default;

  // Remembers the engine and reads the file (no global-instance check): 1 when read.
  int Init(IKRCSBase* engine, const char* fileName) override;
  // The request handed to the engine; the sound's handle, 0 when nothing started.
  virtual uintptr_t PlaySound(PlaySoundInfo* info) = 0;
  virtual KRVector GetObjectPos(ObjectHandle object) = 0;
  uintptr_t PlaySoundFromInfo(PlaySoundInfo* info) { return PlaySound(info); }

  // An attached, positioned sound at the object (flag 0x800: plain and unattached); 0 for
  // no file or no object.
  uintptr_t PlaySoundFromObject(ObjectHandle object, const char* file, float radius, uint8_t priority,
                                uint32_t flags = 0, uint8_t volume = 100, float pitch = 1.0f);
  // A positioned sound at a point; 0 for no file.
  uintptr_t PlaySoundFromPos(const KRVector& pos, const char* file, float radius, uint8_t priority, uint32_t flags = 0,
                             uint8_t volume = 100, float pitch = 1.0f);

  // One of the keys "<key>0" .. "<key>n" of the tag (n the last before a gap), picked with
  // the calling thread's generator; empty when "<key>0" is missing.
  std::string GetRandomSoundFile(const char* tag, const char* key) const;
  // The key's text in the tag "Paths" followed by "<number>.wav"; empty for a null key or a
  // number below 1000.
  std::string GetSoundPathFromId(const char* key, uint32_t number) const;

  IKRCSBase* GetEngine() const { return m_engine; }

 protected:
  IKRCSBase* m_engine = nullptr;
  float m_innerRadiusFactor = 0.25f;
};

// The number of a sound file named "<digits>.wav" after its last backslash, 0 otherwise.
uint32_t GetSoundIdFromFile(const char* path);

struct SoundFilterRecord {
  uint8_t nId = 0;
  char szName[32] = {};
  char szFilterName[32] = {};
  int32_t nNumVars = 0;  // the Var keys present; slot i holds "Var<i>"
  char szVars[10][32] = {};
  float fValues[10] = {};
};

class CSoundFilterMgr : public CGameButeMgr, public ButeMgrInstance<CSoundFilterMgr> {
 public:
  CSoundFilterMgr() = default;
  ~CSoundFilterMgr() override;

  // 0 also for a filter whose Var and Value keys differ in number (the ones before stay).
  int Init(IKRCSBase* engine, const char* fileName) override;
  void Term();

  const SoundFilterRecord* GetFilter(uint8_t id) const;
  const SoundFilterRecord* GetFilterByName(const char* name) const;
  int32_t GetNumFilters() const { return static_cast<int32_t>(m_filters.size()); }

 private:
  ButeRecordList<SoundFilterRecord> m_filters;
};
