#pragma once
// CFXButeMgr: the sixteen effect families of "Attributes\Fx.txt" as lists of records in
// file order, looked up by id or by name (ignoring case, first match, empty names never
// match). The records are plain data that many subsystems read and none changes.
#include <memory>
#include <vector>

#include "drev/shared/bute_record_list.h"
#include "drev/shared/fx_records.h"

class CFXButeMgr : public CGameButeMgr, public ButeMgrInstance<CFXButeMgr> {
 public:
  CFXButeMgr() = default;
  ~CFXButeMgr() override;

  int Init(IKRCSBase* engine, const char* fileName) override;
  void Term();

  const ScaleFXRecord* GetScaleFX(int32_t id) const;
  const ScaleFXRecord* GetScaleFXByName(const char* name) const;
  const PShowerFXRecord* GetPShowerFX(int32_t id) const;
  const PShowerFXRecord* GetPShowerFXByName(const char* name) const;
  const PolyDebrisFXRecord* GetPolyDebrisFX(int32_t id) const;
  const PolyDebrisFXRecord* GetPolyDebrisFXByName(const char* name) const;
  const DLightFXRecord* GetDLightFX(int32_t id) const;
  const DLightFXRecord* GetDLightFXByName(const char* name) const;
  const BeamFXRecord* GetBeamFXByName(const char* name) const;
  const PExplFXRecord* GetPExplFX(int32_t id) const;
  const PExplFXRecord* GetPExplFXByName(const char* name) const;
  const SoundFXRecord* GetSoundFX(int32_t id) const;
  const SoundFXRecord* GetSoundFXByName(const char* name) const;
  const PusherFXRecord* GetPusherFXByName(const char* name) const;
  const TracerFXRecord* GetTracerFXByName(const char* name) const;
  const ParticleMuzzleFXRecord* GetParticleMuzzleFX(int32_t id) const;
  const ParticleMuzzleFXRecord* GetParticleMuzzleFXByName(const char* name) const;

  const ImpactFXRecord* GetImpactFX(int32_t id) const;
  const ImpactFXRecord* GetImpactFXByName(const char* name) const;
  const FireFXRecord* GetFireFXByName(const char* name) const;
  const ProjectileFXRecord* GetProjectileFXByName(const char* name) const;
  const PROJECTILECLASSDATA* GetProjectileClassData(const char* name) const;
  const MuzzleFXRecord* GetMuzzleFX(int32_t id) const;
  const MuzzleFXRecord* GetMuzzleFXByName(const char* name) const;
  const PVFXRecord* GetPVFX(int32_t id) const;
  const PVFXRecord* GetPVFXByName(const char* name) const;

  // The creation property of the object being created that names an impact effect: 1 with
  // the low 8 bits of its id in out when it names one (out untouched otherwise); 0 when the
  // property cannot be read. Server objects only (g_pKRServer).
  int ReadImpactFXProp(const char* propName, uint8_t& out) const;

  int32_t GetNumScaleFX() const { return static_cast<int32_t>(m_scaleFX.size()); }
  int32_t GetNumPShowerFX() const { return static_cast<int32_t>(m_pshowerFX.size()); }
  int32_t GetNumPolyDebrisFX() const { return static_cast<int32_t>(m_polyDebrisFX.size()); }
  int32_t GetNumImpactFX() const { return static_cast<int32_t>(m_impactFX.size()); }
  int32_t GetNumPVFX() const { return static_cast<int32_t>(m_pvFX.size()); }
  // Names of PVFX lists that matched no record while the file was read (each logged once).
  const std::set<std::string>& UnresolvedNamesRead() const { return m_unresolved; }

 private:
  template <typename T>
  using List = ButeRecordList<T>;

  List<ScaleFXRecord> m_scaleFX;
  List<PShowerFXRecord> m_pshowerFX;
  List<PolyDebrisFXRecord> m_polyDebrisFX;
  std::vector<std::unique_ptr<PROJECTILECLASSDATA>> m_classData;
  List<ProjectileFXRecord> m_projectileFX;
  List<BeamFXRecord> m_beamFX;
  List<FireFXRecord> m_fireFX;
  List<PExplFXRecord> m_pexplFX;
  List<DLightFXRecord> m_dlightFX;
  List<SoundFXRecord> m_soundFX;
  List<PusherFXRecord> m_pusherFX;
  List<ImpactFXRecord> m_impactFX;
  List<PVFXRecord> m_pvFX;
  List<ParticleMuzzleFXRecord> m_pmuzzleFX;
  List<MuzzleFXRecord> m_muzzleFX;
  List<TracerFXRecord> m_tracerFX;
  std::set<std::string> m_unresolved;
};
