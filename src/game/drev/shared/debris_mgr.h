#pragma once
// CDebrisMgr: the debris kinds of "Attributes\Debris.txt" that destructible objects and
// impact effects throw. A record's id is its tag number as a byte; 255 is no debris.
#include <memory>
#include <vector>

#include "drev/shared/bute_record_list.h"
#include "drev/shared/game_bute_mgr.h"

struct DebrisRecord {
  uint8_t nId = 255;
  char szName[32] = {};
  // Model1..Model5 fill slots 0..4 in place; the count is the number of filled slots.
  int32_t nNumModels = 0;
  char szModel[5][64] = {};
  char szSkin[64] = {};
  int32_t nNumBounceSnds = 0;
  char szBounceSnd[2][64] = {};
  int32_t nNumExplodeSnds = 0;
  char szExplodeSnd[2][64] = {};
  int32_t nSurfaceId = 0;
  KRVector vMinVel, vMaxVel, vMinDOffset, vMaxDOffset;
  float fMinScale = 0, fMaxScale = 0;
  float fMinLifetime = 0, fMaxLifetime = 0;
  float fFadetime = 0, fGravityScale = 0, fAlpha = 0;
  int32_t nNumber = 0;
  int32_t nMinBounce = 0, nMaxBounce = 0;
  int32_t bRotate = 0;

  // The n-th filled slot (0 to count - 1) of each set, null outside; a gap in the file's
  // numbering never hands out an empty name.
  const char* GetModel(int32_t n) const;
  const char* GetBounceSound(int32_t n) const;
  const char* GetExplodeSound(int32_t n) const;
  // One filled slot at random from the calling thread's generator, null when none.
  const char* GetRandomModel() const;
  const char* GetRandomBounceSound() const;
  const char* GetRandomExplodeSound() const;
};

class CDebrisMgr : public CGameButeMgr, public ButeMgrInstance<CDebrisMgr> {
 public:
  CDebrisMgr() = default;
  ~CDebrisMgr() override;

  int Init(IKRCSBase* engine, const char* fileName) override;
  void Term();

  const DebrisRecord* GetDebris(uint8_t id) const;
  const DebrisRecord* GetDebrisByName(const char* name) const;
  int32_t GetNumDebris() const { return static_cast<int32_t>(m_debris.size()); }

 private:
  ButeRecordList<DebrisRecord> m_debris;
};
