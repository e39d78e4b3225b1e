#pragma once
// CWeaponMgr: every weapon, ammunition type, weapon mod, gear item and weapon animation set
// of "Attributes\Weapons.txt", the weapon order that maps selection commands to weapons, the
// fire-direction perturbation, and the program's damage-type table.
#include <memory>
#include <vector>

#include "drev/shared/bute_record_list.h"
#include "drev/shared/fx_records.h"
#include "drev/shared/game_bute_mgr.h"

class CWeaponMgr;

struct WeaponAnisRecord {
  int32_t nId = 0;
  char szName[32] = {};
  char szSelectAni[32] = {};
  char szDeselectAni[32] = {};
  char szReloadAni[32] = {};
  int32_t nNumIdleAnis = 0;
  char szIdleAnis[3][32] = {};
  int32_t nNumFireAnis = 0;
  char szFireAnis[3][32] = {};
};

struct AmmoRecord {
  int32_t nId = 0;
  int32_t nNameId = 0;
  int32_t nDescId = 0;
  int32_t eType = 0;  // 0 vector (bullets, melee), 1 projectile, 3 gadget
  float fPriority = 0;
  char szIcon[64] = {};
  char szSmallIcon[64] = {};
  char szName[32] = {};
  int32_t nSpawnedAmount = 0;
  int32_t nSelectionAmount = 0;
  int32_t nInstDamage = 0;
  int32_t eInstDamageType = 0;
  int32_t nAreaDamage = 0;
  int32_t nAreaDamageRadius = 0;
  int32_t eAreaDamageType = 0;
  float fFireRecoilMult = 0;
  float fProgDamage = 0;
  float fProgDamageDuration = 0;
  float fProgDamageRadius = 0;
  float fProgDamageLifetime = 0;
  int32_t eProgDamageType = 0;
  const ProjectileFXRecord* pProjectileFX = nullptr;
  const ImpactFXRecord* pImpactFX = nullptr;
  const ImpactFXRecord* pUWImpactFX = nullptr;
  const FireFXRecord* pFireFX = nullptr;
  const WeaponAnisRecord* pAniOverride = nullptr;
  const TracerFXRecord* pTracerFX = nullptr;
  int32_t nMaxAmount = 0;

  int32_t GetMaxAmount() const { return nMaxAmount; }
};

struct GearRecord {
  int32_t nId = 0;
  int32_t nNameId = 0;
  int32_t nDescriptionId = 0;
  char szName[32] = {};
  char szIcon[64] = {};
  char szSmallIcon[64] = {};
  char szModel[64] = {};
  char szSkin[64] = {};
  char szInterfaceModel[64] = {};
  char szInterfaceSkin[64] = {};
  char szPickUpSound[64] = {};
  char szRespawnSound[64] = {};
  int32_t eProtectionType = 0;
  float fProtection = 0;  // 0..1
  float fArmor = 0;
  float fStealth = 0;  // 0..1
  int32_t bSelectable = 0;
  int32_t bExclusive = 0;
  KRVector vTintColor;
  float fTintTime = 0;
  float fInterfaceModelScale = 0;
  KRVector vInterfaceOffset;
};

struct ModRecord {
  int32_t nId = 0;
  int32_t eType = 0;  // 0 silencer
  char szSocket[32] = {};
  char szName[32] = {};
  char szIcon[64] = {};
  char szSmallIcon[64] = {};
  char szZoomInSound[64] = {};
  char szZoomOutSound[64] = {};
  char szAttachModel[64] = {};
  char szAttachSkin[64] = {};
  char szInterfaceModel[64] = {};
  char szInterfaceSkin[64] = {};
  char szPowerupModel[64] = {};
  char szPowerupSkin[64] = {};
  char szPickUpSound[64] = {};
  char szRespawnSound[64] = {};
  KRVector vAttachScale;
  KRVector vTintColor;
  float fTintTime = 0;
  int32_t nNameId = 0;
  int32_t nDescriptionId = 0;
  int32_t nZoomLevel = 0;
  int32_t nPriority = 0;
  int32_t bNightVision = 0;
  int32_t bIntegrated = 0;
  float fInterfaceModelScale = 0;
  float fPowerupModelScale = 0;
  KRVector vInterfaceOffset;
};

struct WeaponRecord {
  static constexpr int kMaxAmmo = 10;
  static constexpr int kMaxMods = 6;
  static constexpr int kMaxPVFX = 5;

  int32_t nId = 0;
  int32_t nNameId = 0;
  int32_t nDescriptionId = 0;
  int32_t bGadget = 0;
  int32_t nAniType = 0;
  char szName[32] = {};
  char szIcon[64] = {};
  char szSmallIcon[64] = {};
  char szPhoto[64] = {};
  KRVector vPos;
  KRVector vMuzzlePos;
  char szPVModel[64] = {};
  char szPVSkin[64] = {};
  char szHHModel[64] = {};
  char szHHSkin[64] = {};
  char szInterfaceModel[64] = {};
  char szInterfaceSkin[64] = {};
  KRVector vHHScale;
  float fInterfaceModelScale = 0;
  KRVector vInterfaceOffset;
  float fHHBreachOffset = 0;
  char szSilencedFireSound[64] = {};
  char szAltFireSound[64] = {};
  char szFireSound[64] = {};
  char szDryFireSound[64] = {};
  char szReloadSounds[3][64] = {};
  char szSelectSound[64] = {};
  char szDeselectSound[64] = {};
  int32_t nFireSoundRadius = 0;
  int32_t nAIFireSoundRadius = 0;
  int32_t bEnvironmentMap = 0;
  int32_t bInfiniteAmmo = 0;
  int32_t bLooksDangerous = 0;
  int32_t bCanBeDefault = 0;
  int32_t bCanBeMapped = 0;
  int32_t bHideWhenEmpty = 0;
  int32_t nShotsPerClip = 0;
  // Numbered lists: a name that matches no record stores kNoRecordId in its counted slot.
  int32_t nNumAmmoTypes = 0;
  int32_t aAmmoTypes[kMaxAmmo] = {};
  int32_t nDefaultAmmoType = 0;  // the first ammunition (kNoRecordId when that name is unknown)
  int32_t nAmmoMultiplier = 0;
  int32_t nNumModTypes = 0;
  int32_t aModTypes[kMaxMods] = {};
  int32_t nNumPVFXTypes = 0;
  int32_t aPVFXTypes[kMaxPVFX] = {};
  int32_t nMinPerturb = 0;  // thousandths
  int32_t nMaxPerturb = 0;
  int32_t nRange = 0;
  KRVector vRecoil;
  int32_t nVectorsPerRound = 0;
  float fAIMinBurstInterval = 0;
  float fAIMaxBurstInterval = 0;
  int32_t nAIMinBurstShots = 0;
  int32_t nAIMaxBurstShots = 0;
  float fFireRecoilPitch = 0;
  float fFireRecoilDecay = 0;
  const MuzzleFXRecord* pPVMuzzleFX = nullptr;
  const MuzzleFXRecord* pHHMuzzleFX = nullptr;
  int32_t nFireDelay = 0;  // milliseconds, never below 0

  // Asks the server engine to cache the weapon's models, skins and sounds and those of its mods.
  void CacheFiles(const CWeaponMgr* mgr) const;
};

// The argument of ApplyWeaponPerturb; the direction is changed in place.
struct WeaponPerturbRequest {
  KRVector vDir;
  KRVector vU;
  KRVector vR;
  uint8_t nWeaponId = 255;
  float fPerturbU = 0;
  float fPerturbR = 0;
};

class CWeaponMgr : public CGameButeMgr, public ButeMgrInstance<CWeaponMgr> {
 public:
  CWeaponMgr() = default;
  ~CWeaponMgr() override;

  // 0 also when a "WeaponOrder" entry is empty or names no weapon (the records stay).
  int Init(IKRCSBase* engine, const char* fileName) override;
  // Reads the file into this manager without making it the process-wide instance (the
  // editor plug-ins' copy): 1 when the file was read (the weapon order aside), 0 for this
  // manager being the instance, a second load, no name or a file that cannot be read.
  int Load(IKRCSBase* engine, const char* fileName);
  void Term();

  const WeaponRecord* GetWeapon(int32_t id) const;
  const WeaponRecord* GetWeaponByName(const char* name) const;
  const AmmoRecord* GetAmmo(int32_t id) const;
  const AmmoRecord* GetAmmoByName(const char* name) const;
  const ModRecord* GetMod(int32_t id) const;
  const ModRecord* GetModByName(const char* name) const;
  const GearRecord* GetGear(int32_t id) const;
  const GearRecord* GetGearByName(const char* name) const;
  const WeaponAnisRecord* GetWeaponAnisByName(const char* name) const;

  int32_t GetNumWeapons() const { return static_cast<int32_t>(m_weapons.size()); }
  int32_t GetNumAmmoTypes() const { return static_cast<int32_t>(m_ammo.size()); }
  int32_t GetNumModTypes() const { return static_cast<int32_t>(m_mods.size()); }
  int32_t GetNumGearTypes() const { return static_cast<int32_t>(m_gear.size()); }

  // Entry i of the weapon order: a weapon id, 255 when the order does not fill it (or i is
  // outside the table).
  int32_t GetWeaponOrder(int32_t i) const;
  // Selection command 20 + i maps to order entry i.
  int32_t GetWeaponIdForCommand(int32_t command) const { return GetWeaponOrder(command - 20); }
  int32_t GetFirstPlayerWeapon() const { return m_firstPlayerWeapon; }
  int32_t GetLastPlayerWeapon() const { return m_lastPlayerWeapon; }

  // The lowest weapon id whose mod list holds the mod; 255 when none.
  int32_t GetWeaponIdForMod(const ModRecord* mod) const;
  void ApplyWeaponPerturb(WeaponPerturbRequest* request) const;
  // The creation property "<weapon>[,<ammo>]" of the object being created (g_pKRServer):
  // 1 when read; ids travel as bytes.
  int ReadWeaponProp(const char* propName, uint8_t& weaponId, uint8_t& ammoId) const;

  // The CRC-32 of the weapons file as read; the client handshake compares it.
  uint32_t GetFileChecksum() const { return m_fileChecksum; }

  // Names of the numbered lists that matched no record while the file was read.
  const std::set<std::string>& UnresolvedNamesRead() const { return m_unresolved; }

 private:
  // -1 when the file cannot be read, otherwise what Init answers.
  int ReadRecords(IKRCSBase* engine, const char* fileName);
  template <typename T>
  using List = ButeRecordList<T>;

  int ReadWeaponOrder(IKRCSBase* engine);

  List<ModRecord> m_mods;
  List<GearRecord> m_gear;
  List<WeaponAnisRecord> m_anis;
  List<AmmoRecord> m_ammo;
  List<WeaponRecord> m_weapons;
  std::vector<int32_t> m_weaponOrder;
  int32_t m_firstPlayerWeapon = 0;
  int32_t m_lastPlayerWeapon = 0;
  uint32_t m_fileChecksum = 0;
  std::set<std::string> m_unresolved;
};

// The damage-type table: ids 0 UNSPECIFIED to 13 MELEE, 21 to 31 the gadget types; row k
// has the flag 1 << k.
enum DamageType : int32_t {
  DT_INVALID = -1,
  DT_UNSPECIFIED = 0,
  DT_BLEEDING = 1,
  DT_BULLET = 2,
  DT_BURN = 3,
  DT_CHOKE = 4,
  DT_CRUSH = 5,
  DT_ELECTROCUTE = 6,
  DT_EXPLODE = 7,
  DT_FREEZE = 8,
  DT_POISON = 9,
  DT_ENDLESS_FALL = 10,
  DT_SLEEPING = 11,
  DT_STUN = 12,
  DT_MELEE = 13,
  DT_GADGET_CAMERA_DISABLER = 21,
  DT_GADGET_CODE_DECIPHERER = 22,
  DT_GADGET_POODLE = 23,
  DT_GADGET_LOCK_PICK = 24,
  DT_GADGET_WELDER = 25,
  DT_GADGET_LIGHTER = 26,
  DT_GADGET_CAMERA = 27,
  DT_GADGET_MINE_DETECTOR = 28,
  DT_GADGET_INFRA_RED = 29,
  DT_GADGET_ZIPCORD = 30,
  DT_GADGET_DECAY_POWDER = 31,
};

uint32_t DamageTypeToFlag(int32_t type);
int32_t IsGadgetDamageType(int32_t type);
int32_t IsAccuracyDamageType(int32_t type);
// Ignoring ASCII case; -1 when no row has the name ("INVALID" included).
int32_t DamageTypeFromName(const char* name);
