#pragma once
// CGlobalMgr: the holder of the seven managers both halves of the game need, loaded in a
// fixed order because later files name records of earlier ones. The server shell's holder
// and the client shell's holder share one process-owned set of managers: whichever loads a
// file first reads it, and the set is freed only when the last holder is gone, so neither
// shell is left holding records the other one released.
#include <memory>

#include "drev/shared/debris_mgr.h"
#include "drev/shared/fx_bute_mgr.h"
#include "drev/shared/game_helpers.h"
#include "drev/shared/mission_mgr.h"
#include "drev/shared/model_bute_mgr.h"
#include "drev/shared/sound_mgr.h"
#include "drev/shared/surface_mgr.h"
#include "drev/shared/weapon_mgr.h"

struct GlobalManagerSet;

class CGlobalMgr {
 public:
  struct Entry {
    const char* managerName;
    const char* fileName;
  };
  // In loading order: debris, effects, sound filters, weapons, models, surfaces, missions.
  static const Entry kLoadOrder[7];

  // Joins the process's set of managers (making it when no holder exists) and sets up the
  // language record.
  CGlobalMgr();
  // Leaves the set; the last holder to leave terminates and frees the managers.
  virtual ~CGlobalMgr();
  CGlobalMgr(const CGlobalMgr&) = delete;
  CGlobalMgr& operator=(const CGlobalMgr&) = delete;

  // Initialises the seven managers in order; the first that fails is reported once through
  // ReportInitError and the rest are not tried. 1 when all seven succeed.
  int Init(IKRCSBase* engine);
  virtual void ReportInitError(const char* managerName, const char* fileName) = 0;

  CFXButeMgr& FXButeMgr();
  CDebrisMgr& DebrisMgr();
  CSoundFilterMgr& SoundFilterMgr();
  CWeaponMgr& WeaponMgr();
  CModelButeMgr& ModelButeMgr();
  CSurfaceMgr& SurfaceMgr();
  CMissionMgr& MissionMgr();
  LanguageRecord& Language();

  // Holders alive in the process (tests and diagnostics).
  static long HolderCount();

 private:
  std::shared_ptr<GlobalManagerSet> m_set;
};
