/*
 * Reads mods, gear, animation sets, ammunition and weapons into record lists, then answers lookups
 * by id or name and applies the rules built on them: shot spread, weapon properties of objects,
 * file caching and damage types. Later families refer to earlier ones by id or pointer, so the
 * reading order in ReadRecords matters. Init loads under the lock and publishes the manager for
 * all game code; Load fills a private one. Once a load succeeds the file's text is dropped and
 * only the records remain. Term clears either kind of manager and ends every record pointer handed
 * out.
 */
#include "drev/shared/weapon_mgr.h"

#include <algorithm>
#include <cstring>

#include "drev/shared/fx_bute_mgr.h"
#include "drev/shared/game_random.h"
#include "drev/shared/game_server_interface.h"

namespace {

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

void ReadMod(const ButeTagReader& in, ModRecord& m) {
  m.eType = in.Int("Type");
  in.Text("Socket", m.szSocket);
  in.Text("Name", m.szName);
  in.Text("Icon", m.szIcon);
  in.Text("SmallIcon", m.szSmallIcon);
  in.Text("ZoomInSound", m.szZoomInSound);
  in.Text("ZoomOutSound", m.szZoomOutSound);
  in.Text("AttachModel", m.szAttachModel);
  in.Text("AttachSkin", m.szAttachSkin);
  in.Text("InterfaceModel", m.szInterfaceModel);
  in.Text("InterfaceSkin", m.szInterfaceSkin);
  in.Text("PowerupModel", m.szPowerupModel);
  in.Text("PowerupSkin", m.szPowerupSkin);
  in.Text("PickUpSound", m.szPickUpSound);
  in.Text("RespawnSound", m.szRespawnSound);
  m.vAttachScale = in.Vector("AttachScale");
  m.vTintColor = in.Vector("TintColor");
  m.fTintTime = in.Float("TintTime");
  m.nNameId = in.Int("NameId");
  m.nDescriptionId = in.Int("DescriptionId");
  m.nZoomLevel = in.Int("ZoomLevel");
  m.nPriority = in.Int("Priority");
  m.bNightVision = in.Int("NightVision");
  m.bIntegrated = in.Int("Integrated");
  m.fInterfaceModelScale = in.Float("InterfaceModelScale");
  m.fPowerupModelScale = in.Float("PowerupModelScale");
  m.vInterfaceOffset = in.Vector("InterfaceOffset");
}

void ReadGear(const ButeTagReader& in, GearRecord& g) {
  g.nNameId = in.Int("NameId");
  g.nDescriptionId = in.Int("DescriptionId");
  in.Text("Name", g.szName);
  in.Text("Icon", g.szIcon);
  in.Text("SmallIcon", g.szSmallIcon);
  in.Text("Model", g.szModel);
  in.Text("Skin", g.szSkin);
  in.Text("InterfaceModel", g.szInterfaceModel);
  in.Text("InterfaceSkin", g.szInterfaceSkin);
  in.Text("PickUpSound", g.szPickUpSound);
  in.Text("RespawnSound", g.szRespawnSound);
  g.eProtectionType = in.Int("ProtectionType");
  // Protection and stealth are held to the range 0 to 1, so 1.5 in the file is stored as 1. Armor
  // is stored as read.
  g.fProtection = Clamp01(in.Float("Protection"));
  g.fArmor = in.Float("Armor");
  g.fStealth = Clamp01(in.Float("Stealth"));
  g.bSelectable = in.Int("Selectable");
  g.bExclusive = in.Int("Exclusive");
  g.vTintColor = in.Vector("TintColor");
  g.fTintTime = in.Float("TintTime");
  g.fInterfaceModelScale = in.Float("InterfaceModelScale");
  g.vInterfaceOffset = in.Vector("InterfaceOffset");
}

template <size_t Cap>
int32_t ReadTextList(const ButeTagReader& in, const char* word, char (&slots)[Cap][32]) {
  // The same list reader serves id lists and plain text; here the callback stores the name itself,
  // in a slot of 32 characters, instead of looking up a record.
  return ReadRefList(in, word, slots,
                     [](const std::string& name, const char*, char(&slot)[32]) { CopyButeText(slot, name); });
}

void ReadAnis(const ButeTagReader& in, WeaponAnisRecord& a) {
  in.Text("Name", a.szName);
  in.Text("Select", a.szSelectAni);
  in.Text("Deselect", a.szDeselectAni);
  in.Text("Reload", a.szReloadAni);
  a.nNumIdleAnis = ReadTextList(in, "Idle", a.szIdleAnis);
  a.nNumFireAnis = ReadTextList(in, "Fire", a.szFireAnis);
}

void ReadAmmo(const ButeTagReader& in, AmmoRecord& a, const CFXButeMgr* fx, const CWeaponMgr& weapons) {
  a.nNameId = in.Int("NameId");
  a.nDescId = in.Int("DescId");
  a.eType = in.Int("Type");
  a.fPriority = in.Float("Priority");
  in.Text("Icon", a.szIcon);
  in.Text("SmallIcon", a.szSmallIcon);
  in.Text("Name", a.szName);
  a.nSpawnedAmount = in.Int("SpawnedAmount");
  a.nSelectionAmount = in.Int("SelectionAmount");
  a.nInstDamage = in.Int("InstDamage");
  a.eInstDamageType = in.Int("InstDamageType");
  a.nAreaDamage = in.Int("AreaDamage");
  a.nAreaDamageRadius = in.Int("AreaDamageRadius");
  a.eAreaDamageType = in.Int("AreaDamageType");
  a.fFireRecoilMult = in.Float("FireRecoilMult");
  a.fProgDamage = in.Float("ProgDamage");
  a.fProgDamageDuration = in.Float("ProgDamageDuration");
  a.fProgDamageRadius = in.Float("ProgDamageRadius");
  a.fProgDamageLifetime = in.Float("ProgDamageLifetime");
  a.eProgDamageType = in.Int("ProgDamageType");
  // The record keeps the pointers that the effects manager returns, not ids, so those effects must
  // outlive the ammunition. With no effects manager the five pointers keep the values the record
  // was created with, and users such as GetImpactSound test for null.
  if (fx) {
    a.pProjectileFX = fx->GetProjectileFXByName(in.Text("ProjectileFXName").c_str());
    a.pImpactFX = fx->GetImpactFXByName(in.Text("ImpactFXName").c_str());
    a.pUWImpactFX = fx->GetImpactFXByName(in.Text("UWImpactFXName").c_str());
    a.pFireFX = fx->GetFireFXByName(in.Text("FireFXName").c_str());
    a.pTracerFX = fx->GetTracerFXByName(in.Text("TracerFXName").c_str());
  }
  // Points into this manager's own animation list, which is why that family has to be complete
  // before ammunition is read.
  a.pAniOverride = weapons.GetWeaponAnisByName(in.Text("WeaponAniOverride").c_str());
  a.nMaxAmount = in.Int("MaxAmount");
}

void ReadWeapon(const ButeTagReader& in, WeaponRecord& w, const CFXButeMgr* fx, const CWeaponMgr& weapons,
                UnresolvedNames& unresolved) {
  w.nNameId = in.Int("NameId");
  w.nDescriptionId = in.Int("DescriptionId");
  w.bGadget = in.Int("Gadget");
  w.nAniType = in.Int("AniType");
  in.Text("Name", w.szName);
  in.Text("Icon", w.szIcon);
  in.Text("SmallIcon", w.szSmallIcon);
  in.Text("Photo", w.szPhoto);
  w.vPos = in.Vector("Pos");
  w.vMuzzlePos = in.Vector("MuzzlePos");
  in.Text("PVModel", w.szPVModel);
  in.Text("PVSkin", w.szPVSkin);
  in.Text("HHModel", w.szHHModel);
  in.Text("HHSkin", w.szHHSkin);
  in.Text("InterfaceModel", w.szInterfaceModel);
  in.Text("InterfaceSkin", w.szInterfaceSkin);
  w.vHHScale = in.Vector("HHModelScale");
  w.fInterfaceModelScale = in.Float("InterfaceModelScale");
  w.vInterfaceOffset = in.Vector("InterfaceOffset");
  w.fHHBreachOffset = in.Float("HHBreachOffset");
  in.Text("SilencedFireSnd", w.szSilencedFireSound);
  in.Text("AltFireSnd", w.szAltFireSound);
  in.Text("FireSnd", w.szFireSound);
  in.Text("DryFireSnd", w.szDryFireSound);
  char key[32];
  // Keys count from 1, slots from 0: "ReloadSnd1" fills the first slot.
  for (int i = 0; i < 3; ++i) in.Text(FormatButeTag(key, "ReloadSnd", i + 1), w.szReloadSounds[i]);
  in.Text("SelectSnd", w.szSelectSound);
  in.Text("DeselectSnd", w.szDeselectSound);
  w.nFireSoundRadius = in.Int("FireSndRadius");
  w.nAIFireSoundRadius = in.Int("AIFireSndRadius");
  w.bEnvironmentMap = in.Int("EnvironmentMap");
  w.bInfiniteAmmo = in.Int("InfiniteAmmo");
  w.bLooksDangerous = in.Int("LooksDangerous");
  w.bCanBeDefault = in.Int("CanBeDefault");
  w.bCanBeMapped = in.Int("CanBeMapped");
  w.bHideWhenEmpty = in.Int("HideWhenEmpty");
  w.nShotsPerClip = in.Int("ShotsPerClip");
  // Names are looked up in the manager being loaded, because it is not published yet and
  // Instance() would not find it.
  w.nNumAmmoTypes = ReadIdListOrNone(
      in, "AmmoName", w.aAmmoTypes, [&](const char* n) { return weapons.GetAmmoByName(n); }, "ammo", &unresolved);
  // The first ammunition listed is the default, so the order of the names in the file matters. A
  // weapon that lists none gets 0. ReadWeaponProp falls back to this value.
  w.nDefaultAmmoType = w.nNumAmmoTypes > 0 ? w.aAmmoTypes[0] : 0;
  w.nAmmoMultiplier = in.Int("AmmoMultiplier");
  w.nNumModTypes = ReadIdListOrNone(
      in, "ModName", w.aModTypes, [&](const char* n) { return weapons.GetModByName(n); }, "mod", &unresolved);
  // With no effects manager each name resolves to null, and the weapon still loads.
  w.nNumPVFXTypes = ReadIdListOrNone(
      in, "PVFXName", w.aPVFXTypes, [&](const char* n) { return fx ? fx->GetPVFXByName(n) : nullptr; }, "PVFX",
      &unresolved);
  w.nMinPerturb = in.Int("MinPerturb");
  w.nMaxPerturb = in.Int("MaxPerturb");
  w.nRange = in.Int("Range");
  w.vRecoil = in.Vector("Recoil");
  w.nVectorsPerRound = in.Int("VectorsPerRound");
  w.fAIMinBurstInterval = in.Float("AIMinBurstInterval");
  w.fAIMaxBurstInterval = in.Float("AIMaxBurstInterval");
  w.nAIMinBurstShots = in.Int("AIMinBurstShots");
  w.nAIMaxBurstShots = in.Int("AIMaxBurstShots");
  w.fFireRecoilPitch = in.Float("FireRecoilPitch");
  w.fFireRecoilDecay = in.Float("FireRecoilDecay");
  if (fx) {
    w.pPVMuzzleFX = fx->GetMuzzleFXByName(in.Text("PVMuzzleFXName").c_str());
    w.pHHMuzzleFX = fx->GetMuzzleFXByName(in.Text("HHMuzzleFXName").c_str());
  }
  // A negative delay in the file is stored as 0.
  w.nFireDelay = std::max(0, in.Int("FireDelay"));
}

}  // namespace

CWeaponMgr::~CWeaponMgr() { Term(); }

int CWeaponMgr::Init(IKRCSBase* engine, const char* fileName) {
  if (!fileName) return 0;
  std::lock_guard<std::mutex> lock(LoadLock());
  if (Instance()) return 1;
  // The result has three cases: below 0 the file was not read, 0 means the weapon order names an
  // unknown weapon, and 1 is success. Only the first stops publishing; after 0 the records are
  // usable through Instance() although Init reports 0.
  const int ok = ReadRecords(engine, fileName);
  if (ok < 0) return 0;
  Publish(this);
  return ok;
}

int CWeaponMgr::Load(IKRCSBase* engine, const char* fileName) {
  // Works only on an unpublished manager whose weapon, ammunition, mod and gear lists are empty,
  // so records are never added to an earlier load. Neither the lock nor the shared instance is
  // touched, so the caller must keep other threads away from this object.
  if (!fileName || IsInstance(this) || GetNumWeapons() || GetNumAmmoTypes() || GetNumModTypes() || GetNumGearTypes())
    return 0;
  // Unlike Init, a bad weapon order still counts as loaded here; only an unread file gives 0.
  return ReadRecords(engine, fileName) < 0 ? 0 : 1;
}

int CWeaponMgr::ReadRecords(IKRCSBase* engine, const char* fileName) {
  ButeDamageReport report(*this, engine);
  // The checksum of the file is stored along with the read, and Term resets it to 0.
  if (!ReadFile(engine, fileName, &m_fileChecksum)) return -1;
  // Ammunition after the animation sets it overrides with, weapons after the ammunition
  // and mods they list; names resolve through this manager while it loads.
  const CFXButeMgr* fx = CFXButeMgr::Instance();
  UnresolvedNames unresolved(engine, "WeaponMgr");
  const ButeFile& f = m_buteMgr;
  ReadButeFamily(*this, "Mod", m_mods, [&f](ModRecord& m, const char* tag) { ReadMod(ButeTagReader(f, tag), m); });
  ReadButeFamily(*this, "Gear", m_gear, [&f](GearRecord& g, const char* tag) { ReadGear(ButeTagReader(f, tag), g); });
  ReadButeFamily(*this, "WeaponAnis", m_anis,
                 [&f](WeaponAnisRecord& a, const char* tag) { ReadAnis(ButeTagReader(f, tag), a); });
  ReadButeFamily(*this, "Ammo", m_ammo,
                 [&](AmmoRecord& a, const char* tag) { ReadAmmo(ButeTagReader(f, tag), a, fx, *this); });
  ReadButeFamily(*this, "Weapon", m_weapons, [&](WeaponRecord& w, const char* tag) {
    ReadWeapon(ButeTagReader(f, tag), w, fx, *this, unresolved);
  });
  m_unresolved = unresolved.Names();
  NoteFamilyNeeded("Weapon", GetNumWeapons(), "no weapon can be carried or fired");
  NoteFamilyNeeded("Ammo", GetNumAmmoTypes(), "no weapon has ammunition");
  const int ok = ReadWeaponOrder(engine);
  // Everything needed is in the records by now, so the file's keys are released and later lookups
  // by key find nothing. After a bad weapon order they stay until Term.
  if (ok) m_buteMgr.Clear();
  return ok;
}

int CWeaponMgr::ReadWeaponOrder(IKRCSBase* engine) {
  // 255 marks a position without a weapon. With four weapons and only Weapon0 and Weapon1 listed,
  // positions 2 and 3 stay 255.
  m_weaponOrder.assign(m_weapons.size(), 255);
  const char* tag = "WeaponOrder";
  ButeTagReader in(m_buteMgr, tag);
  // A file without Weapon0 is accepted: all positions stay 255 and the player weapon range is
  // still read.
  if (in.Has("Weapon0")) {
    char key[32];
    for (int32_t i = 0; i < GetNumWeapons(); ++i) {
      const std::string name = in.Text(FormatButeTag(key, "Weapon", i));
      const WeaponRecord* weapon = GetWeaponByName(name.c_str());
      if (!weapon) {
        if (engine) engine->PrintToConsole("WeaponMgr: [%s] %s names no weapon '%s'", tag, key, name.c_str());
        // Positions filled so far are kept, but the first and last player weapon are not read.
        return 0;
      }
      m_weaponOrder[static_cast<size_t>(i)] = weapon->nId;
      // The list ends at the first missing number, and the loop bound ignores entries beyond the
      // number of weapons. This call overwrites key, which the next pass formats again.
      if (!in.Has(FormatButeTag(key, "Weapon", i + 1))) break;
    }
  }
  m_firstPlayerWeapon = in.Int("FirstPlayerWeapon");
  m_lastPlayerWeapon = in.Int("LastPlayerWeapon");
  return 1;
}

void CWeaponMgr::Term() {
  std::lock_guard<std::mutex> lock(LoadLock());
  // Only the instance is conditional. The lists are cleared in any case, because a manager filled
  // by Load was never published. Ammunition goes before the animation sets it points to.
  if (IsInstance(this)) Publish(nullptr);
  m_weapons.clear();
  m_ammo.clear();
  m_anis.clear();
  m_gear.clear();
  m_mods.clear();
  m_weaponOrder.clear();
  m_fileChecksum = 0;
  m_unresolved.clear();
  m_buteMgr.Clear();
}

// These lookups also serve the loader while later families are read. The pointers lead into the
// manager's lists, so they must not be used after Term.
const WeaponRecord* CWeaponMgr::GetWeapon(int32_t id) const { return m_weapons.ById(id); }
const WeaponRecord* CWeaponMgr::GetWeaponByName(const char* name) const { return m_weapons.ByName(name); }
const AmmoRecord* CWeaponMgr::GetAmmo(int32_t id) const { return m_ammo.ById(id); }
const AmmoRecord* CWeaponMgr::GetAmmoByName(const char* name) const { return m_ammo.ByName(name); }
const ModRecord* CWeaponMgr::GetMod(int32_t id) const { return m_mods.ById(id); }
const ModRecord* CWeaponMgr::GetModByName(const char* name) const { return m_mods.ByName(name); }
const GearRecord* CWeaponMgr::GetGear(int32_t id) const { return m_gear.ById(id); }
const GearRecord* CWeaponMgr::GetGearByName(const char* name) const { return m_gear.ByName(name); }
const WeaponAnisRecord* CWeaponMgr::GetWeaponAnisByName(const char* name) const { return m_anis.ByName(name); }

int32_t CWeaponMgr::GetWeaponOrder(int32_t i) const {
  // An index out of range gives the same 255 as an unfilled position, so callers need a single
  // test.
  if (i < 0 || i >= static_cast<int32_t>(m_weaponOrder.size())) return 255;
  return m_weaponOrder[static_cast<size_t>(i)];
}

int32_t CWeaponMgr::GetWeaponIdForMod(const ModRecord* mod) const {
  if (!mod) return 255;
  // Ids are tried upward, so when several weapons list the mod the lowest id wins. 255 means that
  // no weapon lists it.
  for (int32_t id = 0; id < GetNumWeapons(); ++id) {
    const WeaponRecord* w = GetWeapon(id);
    if (!w) continue;
    for (int32_t i = 0; i < w->nNumModTypes; ++i)
      if (w->aModTypes[i] == mod->nId) return id;
  }
  return 255;
}

void CWeaponMgr::ApplyWeaponPerturb(WeaponPerturbRequest* request) const {
  if (!request) return;
  const WeaponRecord* w = GetWeapon(request->nWeaponId);
  if (!w) return;
  // Brought to length 1 first, so that the offsets below turn the shot by the same amount whatever
  // length the caller passed.
  VectorSetMagnitude(request->vDir, 1.0f);
  // A weapon with no positive maximum, or with its minimum above its maximum, shoots straight and
  // draws no random numbers.
  if (w->nMinPerturb <= w->nMaxPerturb && w->nMaxPerturb > 0) {
    const float spread = static_cast<float>(w->nMaxPerturb - w->nMinPerturb);
    // The request's factor picks a limit between minimum and maximum: with 10, 50 and a factor of
    // 0.5 the limit is 10 + 40 * 0.5 = 30, and the draw then falls between -30 and 30.
    const int32_t r = static_cast<int32_t>(static_cast<float>(w->nMinPerturb) + spread * request->fPerturbR);
    const int32_t u = static_cast<int32_t>(static_cast<float>(w->nMinPerturb) + spread * request->fPerturbU);
    // Right first, then up: a seeded shot depends on the order of the two draws.
    const int32_t a = GetRandom(-r, r);
    const int32_t b = GetRandom(-u, u);
    // The draws are in thousandths, so 30 moves the direction by 0.03 of vR. Both side vectors are
    // used at the length the caller gave them.
    request->vDir = request->vDir + request->vR * (static_cast<float>(a) / 1000.0f) +
                    request->vU * (static_cast<float>(b) / 1000.0f);
  }
  // The sideways offsets change the length, so it is set to 1 again.
  VectorSetMagnitude(request->vDir, 1.0f);
}

int CWeaponMgr::ReadWeaponProp(const char* propName, uint8_t& weaponId, uint8_t& ammoId) const {
  if (!propName || !propName[0] || !g_pKRServer) return 0;
  GenericProp prop;
  if (g_pKRServer->GetPropGeneric(propName, &prop) != KR_OK) return 0;
  // The length is capped at 255, so a text without a terminator is not read beyond that.
  std::string text(prop.text, strnlen(prop.text, 255));
  // The result tells only that the property was read. Empty text, or text of commas alone, gives 1
  // with both ids untouched, so the caller sets its defaults first.
  if (text.empty()) return 1;
  // Leading commas are skipped: in ",,Rifle,FMJ" the weapon name runs from index 2 to the comma at
  // 7, and "FMJ" is the ammunition.
  const size_t start = text.find_first_not_of(',');
  if (start == std::string::npos) return 1;
  const size_t comma = text.find(',', start);
  const std::string weaponName = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
  const WeaponRecord* weapon = GetWeaponByName(weaponName.c_str());
  if (weapon) weaponId = static_cast<uint8_t>(weapon->nId);
  const AmmoRecord* ammo = nullptr;
  // All text after that comma is one ammunition name, further commas included. A comma at the very
  // end counts as no ammunition.
  if (comma != std::string::npos && comma + 1 < text.size()) ammo = GetAmmoByName(text.c_str() + comma + 1);
  // Named ammunition wins, even when the weapon is unknown or does not list it. Otherwise a known
  // weapon supplies its default, and with neither found ammoId keeps the caller's value.
  if (ammo)
    ammoId = static_cast<uint8_t>(ammo->nId);
  else if (weapon)
    ammoId = static_cast<uint8_t>(weapon->nDefaultAmmoType);
  return 1;
}

void WeaponRecord::CacheFiles(const CWeaponMgr* mgr) const {
  IKRServer* server = g_pKRServer;
  if (!mgr || !server) return;
  enum : uint32_t { kModel = 0, kTexture = 2, kSound = 3 };
  auto cache = [server](uint32_t type, const char* file) {
    // Unused file fields are empty strings and are not passed to the engine.
    if (file[0]) server->CacheFile(type, file);
  };
  cache(kModel, szPVModel);
  cache(kTexture, szPVSkin);
  cache(kModel, szHHModel);
  cache(kTexture, szHHSkin);
  cache(kSound, szFireSound);
  cache(kSound, szDryFireSound);
  for (const char* reload : szReloadSounds) cache(kSound, reload);
  cache(kSound, szSelectSound);
  cache(kSound, szDeselectSound);
  for (int32_t i = 0; i < nNumModTypes; ++i) {
    const ModRecord* mod = mgr->GetMod(aModTypes[i]);
    // An id in the list may have no record, as when its name did not resolve at load.
    if (!mod) continue;
    cache(kSound, mod->szZoomInSound);
    cache(kSound, mod->szZoomOutSound);
    cache(kModel, mod->szAttachModel);
    cache(kTexture, mod->szAttachSkin);
    cache(kSound, mod->szPickUpSound);
    cache(kSound, mod->szRespawnSound);
  }
}

namespace {

// One row ties a damage type's id to its flag bit, its name, and whether it counts as a gadget or
// an accuracy type.
struct DamageTypeInfo {
  int32_t id;
  uint32_t flag;
  const char* name;
  int32_t gadget;
  int32_t accuracy;
};

// Ids jump from 13 to 21 while the flags go on bit by bit, so a flag cannot be computed by
// shifting with the id: 13 has 0x2000 and 21 has 0x4000. A new row needs an unused id and an
// unused bit.
constexpr DamageTypeInfo kDamageTypes[] = {
    {0, 0x1, "UNSPECIFIED", 0, 0},
    {1, 0x2, "BLEEDING", 0, 0},
    {2, 0x4, "BULLET", 0, 1},
    {3, 0x8, "BURN", 0, 0},
    {4, 0x10, "CHOKE", 0, 0},
    {5, 0x20, "CRUSH", 0, 0},
    {6, 0x40, "ELECTROCUTE", 0, 1},
    {7, 0x80, "EXPLODE", 0, 0},
    {8, 0x100, "FREEZE", 0, 0},
    {9, 0x200, "POISON", 0, 0},
    {10, 0x400, "ENDLESS FALL", 0, 0},
    {11, 0x800, "SLEEPING", 0, 0},
    {12, 0x1000, "STUN", 0, 0},
    {13, 0x2000, "MELEE", 0, 0},
    {21, 0x4000, "GADGET CAMERA DISABLER", 1, 0},
    {22, 0x8000, "GADGET CODE DECIPHERER", 1, 0},
    {23, 0x10000, "GADGET POODLE", 1, 0},
    {24, 0x20000, "GADGET LOCK PICK", 1, 0},
    {25, 0x40000, "GADGET WELDER", 1, 0},
    {26, 0x80000, "GADGET LIGHTER", 1, 0},
    {27, 0x100000, "GADGET CAMERA", 1, 0},
    {28, 0x200000, "GADGET MINE DETECTOR", 1, 0},
    {29, 0x400000, "GADGET INFRA RED", 1, 0},
    {30, 0x800000, "GADGET ZIPCORD", 1, 0},
    {31, 0x1000000, "GADGET DECAY POWDER", 1, 0},
};

const DamageTypeInfo* FindDamageType(int32_t id) {
  for (const DamageTypeInfo& row : kDamageTypes)
    if (row.id == id) return &row;
  // Ids 14 to 20 have no row, like any other id outside the table.
  return nullptr;
}

}  // namespace

uint32_t DamageTypeToFlag(int32_t type) {
  const DamageTypeInfo* row = FindDamageType(type);
  // An unknown type gives 0, which adds no bit when combined into a mask.
  return row ? row->flag : 0;
}

int32_t IsGadgetDamageType(int32_t type) {
  const DamageTypeInfo* row = FindDamageType(type);
  return row ? row->gadget : 0;
}

int32_t IsAccuracyDamageType(int32_t type) {
  const DamageTypeInfo* row = FindDamageType(type);
  // In the table this is 1 only for BULLET and ELECTROCUTE.
  return row ? row->accuracy : 0;
}

int32_t DamageTypeFromName(const char* name) {
  for (const DamageTypeInfo& row : kDamageTypes)
    if (ButeNamesEqual(row.name, name)) return row.id;
  // Callers must test for DT_INVALID and not for 0, since 0 is the id of UNSPECIFIED. Names are
  // compared whole, spaces included, as in "ENDLESS FALL".
  return DT_INVALID;
}
