/*
 * Loads the effect families of one file into lists and answers lookups by id or name. Init reads
 * the families in dependency order, because some records turn the names of other effects into
 * pointers or ids while they are being read. It then clears the parsed file and publishes the
 * manager, so users of the instance see complete lists. Term works the other way round: it
 * withdraws the instance under the same lock before emptying the lists.
 */
#include "drev/shared/fx_bute_mgr.h"

#include "drev/shared/game_server_interface.h"

CFXButeMgr::~CFXButeMgr() { Term(); }

int CFXButeMgr::Init(IKRCSBase* engine, const char* fileName) {
  if (!fileName) return 0;
  std::lock_guard<std::mutex> lock(LoadLock());
  // Tested under the lock, so a second caller that waited for the first finds the instance and
  // reads nothing.
  if (Instance()) return 1;
  ButeDamageReport report(*this, engine);
  if (!ReadFile(engine, fileName)) return 0;

  // Families in an order that puts every family before the first one naming it. Names
  // resolve through this manager, which becomes the instance once all are read.
  const ButeFile& f = m_buteMgr;
  // Plain records need only the parsed file; linked ones also get this manager, to look up names
  // in the lists filled so far.
  auto plain = [&f](auto& record, const char* tag) { record.Read(f, tag); };
  auto linked = [&f, this](auto& record, const char* tag) { record.Read(f, tag, *this); };
  UnresolvedNames unresolved(engine, "FXButeMgr");
  ReadButeFamily(*this, "ScaleFX", m_scaleFX, plain);
  ReadButeFamily(*this, "PShowerFX", m_pshowerFX, plain);
  ReadButeFamily(*this, "PolyDebrisFX", m_polyDebrisFX, plain);
  // A single tag without a number, so it bypasses the family reader. It must come before
  // ProjectileFX, whose records look up their class data by name.
  if (f.Exist("ProxClassData", nullptr)) {
    auto data = std::make_unique<PROXCLASSDATA>();
    data->Read(f, "ProxClassData");
    m_classData.push_back(std::move(data));
  }
  ReadButeFamily(*this, "ProjectileFX", m_projectileFX, linked);
  ReadButeFamily(*this, "BeamFX", m_beamFX, plain);
  // Needs BeamFX, which its records point to.
  ReadButeFamily(*this, "FireFX", m_fireFX, linked);
  ReadButeFamily(*this, "PExplFX", m_pexplFX, plain);
  ReadButeFamily(*this, "DLightFX", m_dlightFX, plain);
  ReadButeFamily(*this, "SoundFX", m_soundFX, plain);
  ReadButeFamily(*this, "PusherFX", m_pusherFX, plain);
  // Needs ScaleFX, PShowerFX, PolyDebrisFX, PExplFX, DLightFX and PusherFX from this file, and
  // also the debris manager, which has to be loaded before this Init runs.
  ReadButeFamily(*this, "ImpactFX", m_impactFX, linked);
  // Needs ScaleFX, DLightFX and SoundFX. This is the one family that is given the collector for
  // names without a match.
  ReadButeFamily(*this, "PVFX", m_pvFX, [&](PVFXRecord& r, const char* tag) { r.Read(f, tag, *this, &unresolved); });
  ReadButeFamily(*this, "ParticleMuzzleFX", m_pmuzzleFX, plain);
  // Needs ParticleMuzzleFX, ScaleFX and DLightFX; moved above any of them, its pointers to that
  // family would be null.
  ReadButeFamily(*this, "MuzzleFX", m_muzzleFX, linked);
  ReadButeFamily(*this, "TracerFX", m_tracerFX, plain);
  // Kept in the manager because the collector ends with this function.
  m_unresolved = unresolved.Names();
  // Both lambdas read through f, which refers to this same object, so no family can be read below
  // this line.
  m_buteMgr.Clear();
  Publish(this);
  return 1;
}

void CFXButeMgr::Term() {
  std::lock_guard<std::mutex> lock(LoadLock());
  if (!IsInstance(this)) return;
  // Records point into other lists, such as MuzzleFX into ScaleFX and ProjectileFX into the class
  // data, so the lists have to go together and after the instance is withdrawn.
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

// A negative id such as -1 gives null. So does 255, the empty mark in ImpactFX lists, as long as
// the family has no more than 255 records.
const ScaleFXRecord* CFXButeMgr::GetScaleFX(int32_t id) const { return m_scaleFX.ById(id); }
const ScaleFXRecord* CFXButeMgr::GetScaleFXByName(const char* name) const { return m_scaleFX.ByName(name); }

const PShowerFXRecord* CFXButeMgr::GetPShowerFX(int32_t id) const {
  if (id < 0 || id > GetNumPShowerFX()) return nullptr;
  return m_pshowerFX.ById(id);
}
const PShowerFXRecord* CFXButeMgr::GetPShowerFXByName(const char* name) const { return m_pshowerFX.ByName(name); }

const PolyDebrisFXRecord* CFXButeMgr::GetPolyDebrisFX(int32_t id) const {
  if (id < 0 || id > GetNumPolyDebrisFX()) return nullptr;
  return m_polyDebrisFX.ById(id);
}
const PolyDebrisFXRecord* CFXButeMgr::GetPolyDebrisFXByName(const char* name) const {
  return m_polyDebrisFX.ByName(name);
}

const DLightFXRecord* CFXButeMgr::GetDLightFX(int32_t id) const { return m_dlightFX.ById(id); }
const DLightFXRecord* CFXButeMgr::GetDLightFXByName(const char* name) const { return m_dlightFX.ByName(name); }
const BeamFXRecord* CFXButeMgr::GetBeamFXByName(const char* name) const { return m_beamFX.ByName(name); }
const PExplFXRecord* CFXButeMgr::GetPExplFX(int32_t id) const { return m_pexplFX.ById(id); }
const PExplFXRecord* CFXButeMgr::GetPExplFXByName(const char* name) const { return m_pexplFX.ByName(name); }
const SoundFXRecord* CFXButeMgr::GetSoundFX(int32_t id) const { return m_soundFX.ById(id); }
const SoundFXRecord* CFXButeMgr::GetSoundFXByName(const char* name) const { return m_soundFX.ByName(name); }
const PusherFXRecord* CFXButeMgr::GetPusherFXByName(const char* name) const { return m_pusherFX.ByName(name); }
const TracerFXRecord* CFXButeMgr::GetTracerFXByName(const char* name) const { return m_tracerFX.ByName(name); }
const ParticleMuzzleFXRecord* CFXButeMgr::GetParticleMuzzleFX(int32_t id) const { return m_pmuzzleFX.ById(id); }
const ParticleMuzzleFXRecord* CFXButeMgr::GetParticleMuzzleFXByName(const char* name) const {
  return m_pmuzzleFX.ByName(name);
}
const ImpactFXRecord* CFXButeMgr::GetImpactFX(int32_t id) const { return m_impactFX.ById(id); }
const ImpactFXRecord* CFXButeMgr::GetImpactFXByName(const char* name) const { return m_impactFX.ByName(name); }
const FireFXRecord* CFXButeMgr::GetFireFXByName(const char* name) const { return m_fireFX.ByName(name); }
const ProjectileFXRecord* CFXButeMgr::GetProjectileFXByName(const char* name) const {
  return m_projectileFX.ByName(name);
}
// Init adds at most one entry, named after its own tag, so a plain walk is enough and a name other
// than ProxClassData finds nothing.
const PROJECTILECLASSDATA* CFXButeMgr::GetProjectileClassData(const char* name) const {
  if (!name) return nullptr;
  for (const auto& data : m_classData)
    if (ButeNameMatches(data->szName, name)) return data.get();
  return nullptr;
}
const MuzzleFXRecord* CFXButeMgr::GetMuzzleFX(int32_t id) const { return m_muzzleFX.ById(id); }
const MuzzleFXRecord* CFXButeMgr::GetMuzzleFXByName(const char* name) const { return m_muzzleFX.ByName(name); }
const PVFXRecord* CFXButeMgr::GetPVFX(int32_t id) const { return m_pvFX.ById(id); }
const PVFXRecord* CFXButeMgr::GetPVFXByName(const char* name) const { return m_pvFX.ByName(name); }

// The result tells whether the property was read, not whether an effect was found, so callers
// should give out a default first.
int CFXButeMgr::ReadImpactFXProp(const char* propName, uint8_t& out) const {
  if (!propName || !propName[0] || !g_pKRServer) return 0;
  GenericProp prop;
  if (g_pKRServer->GetPropGeneric(propName, &prop) != KR_OK) return 0;
  // Only the low byte survives: id 7 stays 7, while id 258 comes out as 2.
  if (const ImpactFXRecord* impact = GetImpactFXByName(prop.text)) out = static_cast<uint8_t>(impact->nId & 0xFF);
  return 1;
}
