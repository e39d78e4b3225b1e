#include "fx_bute_mgr.h"

#include "game_server_interface.h"

namespace {

template <typename T>
const T* FindById(const ButeRecordList<T>& list, int32_t id) {
  return list.ById(id);
}

template <typename T>
const T* FindByName(const ButeRecordList<T>& list, const char* name) {
  return list.ByName(name);
}

// One numbered family into its list; read(record, tag) fills a record.
template <typename T, typename ReadFn>
void ReadFamily(const ButeFile& file, const char* family, ButeRecordList<T>& list, ReadFn read) {
  ForEachButeTag(file, family, [&](const char* tag, int n) {
    auto record = std::make_unique<T>();
    read(*record, tag);
    record->nId = n;
    list.Add(std::move(record));
    return true;
  });
}

}  // namespace

CFXButeMgr::~CFXButeMgr() { Term(); }

int CFXButeMgr::Init(IKRCSBase* engine, const char* fileName) {
  if (!fileName) return 0;
  std::lock_guard<std::mutex> lock(LoadLock());
  if (Instance()) return 1;
  if (!ReadFile(engine, fileName)) return 0;

  // Families in an order that puts every family before the first one naming it. Names
  // resolve through this manager, which becomes the instance once all are read.
  const ButeFile& f = m_buteMgr;
  auto plain = [&f](auto& record, const char* tag) { record.Read(f, tag); };
  auto linked = [&f, this](auto& record, const char* tag) { record.Read(f, tag, *this); };
  UnresolvedNames unresolved(engine, "FXButeMgr");
  ReadFamily(f, "ScaleFX", m_scaleFX, plain);
  ReadFamily(f, "PShowerFX", m_pshowerFX, plain);
  ReadFamily(f, "PolyDebrisFX", m_polyDebrisFX, plain);
  if (f.Exist("ProxClassData", nullptr)) {
    auto data = std::make_unique<PROXCLASSDATA>();
    data->Read(f, "ProxClassData");
    m_classData.push_back(std::move(data));
  }
  ReadFamily(f, "ProjectileFX", m_projectileFX, linked);
  ReadFamily(f, "BeamFX", m_beamFX, plain);
  ReadFamily(f, "FireFX", m_fireFX, linked);
  ReadFamily(f, "PExplFX", m_pexplFX, plain);
  ReadFamily(f, "DLightFX", m_dlightFX, plain);
  ReadFamily(f, "SoundFX", m_soundFX, plain);
  ReadFamily(f, "PusherFX", m_pusherFX, plain);
  ReadFamily(f, "ImpactFX", m_impactFX, linked);
  ReadFamily(f, "PVFX", m_pvFX, [&](PVFXRecord& r, const char* tag) { r.Read(f, tag, *this, &unresolved); });
  ReadFamily(f, "ParticleMuzzleFX", m_pmuzzleFX, plain);
  ReadFamily(f, "MuzzleFX", m_muzzleFX, linked);
  ReadFamily(f, "TracerFX", m_tracerFX, plain);
  m_unresolved = unresolved.Names();
  m_buteMgr.Clear();
  Publish(this);
  return 1;
}

void CFXButeMgr::Term() {
  std::lock_guard<std::mutex> lock(LoadLock());
  if (!IsInstance(this)) return;
  Publish(nullptr);
  m_scaleFX.clear();
  m_pshowerFX.clear();
  m_polyDebrisFX.clear();
  m_projectileFX.clear();
  m_classData.clear();
  m_beamFX.clear();
  m_fireFX.clear();
  m_pexplFX.clear();
  m_dlightFX.clear();
  m_soundFX.clear();
  m_pusherFX.clear();
  m_impactFX.clear();
  m_pvFX.clear();
  m_pmuzzleFX.clear();
  m_muzzleFX.clear();
  m_tracerFX.clear();
  m_unresolved.clear();
}

const ScaleFXRecord* CFXButeMgr::GetScaleFX(int32_t id) const { return FindById(m_scaleFX, id); }
const ScaleFXRecord* CFXButeMgr::GetScaleFXByName(const char* name) const { return FindByName(m_scaleFX, name); }

const PShowerFXRecord* CFXButeMgr::GetPShowerFX(int32_t id) const {
  if (id < 0 || id > GetNumPShowerFX()) return nullptr;
  return FindById(m_pshowerFX, id);
}
const PShowerFXRecord* CFXButeMgr::GetPShowerFXByName(const char* name) const { return FindByName(m_pshowerFX, name); }

const PolyDebrisFXRecord* CFXButeMgr::GetPolyDebrisFX(int32_t id) const {
  if (id < 0 || id > GetNumPolyDebrisFX()) return nullptr;
  return FindById(m_polyDebrisFX, id);
}
const PolyDebrisFXRecord* CFXButeMgr::GetPolyDebrisFXByName(const char* name) const {
  return FindByName(m_polyDebrisFX, name);
}

const DLightFXRecord* CFXButeMgr::GetDLightFX(int32_t id) const { return FindById(m_dlightFX, id); }
const DLightFXRecord* CFXButeMgr::GetDLightFXByName(const char* name) const { return FindByName(m_dlightFX, name); }
const BeamFXRecord* CFXButeMgr::GetBeamFXByName(const char* name) const { return FindByName(m_beamFX, name); }
const PExplFXRecord* CFXButeMgr::GetPExplFX(int32_t id) const { return FindById(m_pexplFX, id); }
const PExplFXRecord* CFXButeMgr::GetPExplFXByName(const char* name) const { return FindByName(m_pexplFX, name); }
const SoundFXRecord* CFXButeMgr::GetSoundFX(int32_t id) const { return FindById(m_soundFX, id); }
const SoundFXRecord* CFXButeMgr::GetSoundFXByName(const char* name) const { return FindByName(m_soundFX, name); }
const PusherFXRecord* CFXButeMgr::GetPusherFXByName(const char* name) const { return FindByName(m_pusherFX, name); }
const TracerFXRecord* CFXButeMgr::GetTracerFXByName(const char* name) const { return FindByName(m_tracerFX, name); }
const ParticleMuzzleFXRecord* CFXButeMgr::GetParticleMuzzleFX(int32_t id) const { return FindById(m_pmuzzleFX, id); }
const ParticleMuzzleFXRecord* CFXButeMgr::GetParticleMuzzleFXByName(const char* name) const {
  return FindByName(m_pmuzzleFX, name);
}
const ImpactFXRecord* CFXButeMgr::GetImpactFX(int32_t id) const { return FindById(m_impactFX, id); }
const ImpactFXRecord* CFXButeMgr::GetImpactFXByName(const char* name) const { return FindByName(m_impactFX, name); }
const FireFXRecord* CFXButeMgr::GetFireFXByName(const char* name) const { return FindByName(m_fireFX, name); }
const ProjectileFXRecord* CFXButeMgr::GetProjectileFXByName(const char* name) const {
  return FindByName(m_projectileFX, name);
}
const PROJECTILECLASSDATA* CFXButeMgr::GetProjectileClassData(const char* name) const {
  if (!name) return nullptr;
  for (const auto& data : m_classData)
    if (ButeNameMatches(data->szName, name)) return data.get();
  return nullptr;
}
const MuzzleFXRecord* CFXButeMgr::GetMuzzleFX(int32_t id) const { return FindById(m_muzzleFX, id); }
const MuzzleFXRecord* CFXButeMgr::GetMuzzleFXByName(const char* name) const { return FindByName(m_muzzleFX, name); }
const PVFXRecord* CFXButeMgr::GetPVFX(int32_t id) const { return FindById(m_pvFX, id); }
const PVFXRecord* CFXButeMgr::GetPVFXByName(const char* name) const { return FindByName(m_pvFX, name); }

int CFXButeMgr::ReadImpactFXProp(const char* propName, uint8_t& out) const {
  if (!propName || !propName[0] || !g_pKRServer) return 0;
  GenericProp prop;
  if (g_pKRServer->GetPropGeneric(propName, &prop) != KR_OK) return 0;
  if (const ImpactFXRecord* impact = GetImpactFXByName(prop.text)) out = static_cast<uint8_t>(impact->nId & 0xFF);
  return 1;
}
