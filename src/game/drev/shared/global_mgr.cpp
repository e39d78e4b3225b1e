/*
 * Shares one set of game managers among the CGlobalMgr objects of the process. A weak pointer
 * remembers the set without keeping it alive, while each holder owns a shared pointer: the
 * constructor joins a living set or builds a new one, and the last destructor tears it down. One
 * mutex covers joining, leaving, loading and counting. The accessors take no lock and return
 * references that last only as long as the set.
 */
#include "drev/shared/global_mgr.h"

#include <mutex>

// The seven managers in member order; destroyed in reverse (missions first, effects last)
// after each has been terminated in the order effects, debris, filters, weapons, models,
// surfaces, missions.
struct GlobalManagerSet {
  CFXButeMgr fx;
  CDebrisMgr debris;
  CSoundFilterMgr filters;
  CWeaponMgr weapons;
  CModelButeMgr models;
  CSurfaceMgr surfaces;
  CMissionMgr missions;
  LanguageRecord language;

  // This body runs before any member is destroyed, so each manager is still a live object while
  // the others terminate.
  ~GlobalManagerSet() {
    ForgetLanguageRecord(&language);
    fx.Term();
    debris.Term();
    filters.Term();
    weapons.Term();
    models.Term();
    surfaces.Term();
    missions.Term();
  }
};

namespace {

// Guards the shared set: joining, leaving (and the last leave's release) and loading.
std::mutex& SetLock() {
  static std::mutex lock;
  return lock;
}
std::weak_ptr<GlobalManagerSet>& SharedSet() {
  static std::weak_ptr<GlobalManagerSet> set;
  return set;
}

}  // namespace

const CGlobalMgr::Entry CGlobalMgr::kLoadOrder[7] = {
    {"DebrisMgr", "Attributes\\Debris.txt"},
    {"FXButeMgr", "Attributes\\Fx.txt"},
    {"SoundFilterMgr", "Attributes\\SoundFilters.txt"},
    {"WeaponMgr", "Attributes\\Weapons.txt"},
    {"ModelButeMgr", "Attributes\\ModelButes.txt"},
    {"SurfaceMgr", "Attributes\\Surface.txt"},
    {"MissionMgr", "Attributes\\Missions.txt"},
};

CGlobalMgr::CGlobalMgr() {
  std::lock_guard<std::mutex> lock(SetLock());
  m_set = SharedSet().lock();
  if (!m_set) {
    m_set = std::make_shared<GlobalManagerSet>();
    SharedSet() = m_set;
  }
  InitLanguageName(&m_set->language);
}

CGlobalMgr::~CGlobalMgr() {
  std::lock_guard<std::mutex> lock(SetLock());
  // Released here, under the lock. Left to member destruction, it would go after the guard, and a
  // new holder could build a set while the old one was still terminating.
  m_set.reset();
}

int CGlobalMgr::Init(IKRCSBase* engine) {
  std::lock_guard<std::mutex> lock(SetLock());
  // Must match kLoadOrder index by index; the members are declared in a different order.
  CGameButeMgr* managers[7] = {&m_set->debris, &m_set->fx,       &m_set->filters, &m_set->weapons,
                               &m_set->models, &m_set->surfaces, &m_set->missions};
  for (int i = 0; i < 7; ++i) {
    if (!managers[i]->Init(engine, kLoadOrder[i].fileName)) {
      // Called with the lock held: an override must not create or destroy a CGlobalMgr or call
      // HolderCount, which lock the same non-recursive mutex.
      ReportInitError(kLoadOrder[i].managerName, kLoadOrder[i].fileName);
      return 0;
    }
  }
  return 1;
}

CFXButeMgr& CGlobalMgr::FXButeMgr() { return m_set->fx; }
CDebrisMgr& CGlobalMgr::DebrisMgr() { return m_set->debris; }
CSoundFilterMgr& CGlobalMgr::SoundFilterMgr() { return m_set->filters; }
CWeaponMgr& CGlobalMgr::WeaponMgr() { return m_set->weapons; }
CModelButeMgr& CGlobalMgr::ModelButeMgr() { return m_set->models; }
CSurfaceMgr& CGlobalMgr::SurfaceMgr() { return m_set->surfaces; }
CMissionMgr& CGlobalMgr::MissionMgr() { return m_set->missions; }
LanguageRecord& CGlobalMgr::Language() { return m_set->language; }

long CGlobalMgr::HolderCount() {
  std::lock_guard<std::mutex> lock(SetLock());
  return SharedSet().use_count();
}
