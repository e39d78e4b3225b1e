/*
 * Loads the surface records and answers what game code asks about a surface: which id a hit has,
 * and which sound or mark belongs to it. A caller first gets an id from a polygon, object or hit,
 * then passes it to the sound and mark functions, which look up the record through the published
 * CSurfaceMgr and the ammunition through CWeaponMgr. With no manager published, those lookups give
 * null and the functions answer with an empty, null or zero result. Effect names become ids during
 * Init, so the effects manager has to be published first.
 */
#include "drev/shared/surface_mgr.h"

#include <cstring>

#include "drev/shared/fx_bute_mgr.h"
#include "drev/shared/game_random.h"
#include "drev/shared/game_server_interface.h"
#include "drev/shared/weapon_mgr.h"

namespace {

template <size_t Slots>
void ReadPair(const ButeTagReader& in, const char* key, char (&slots)[Slots][64]) {
  // Keys count from 1 and slots from 0, so "BulletImpactSnd1" fills slots[0]. The array size sets
  // how many keys are read: ShellImpactSnd has one slot, so only its key 1 is used.
  char name[64];
  for (size_t i = 0; i < Slots; ++i) in.Text(FormatButeTag(name, key, static_cast<int>(i + 1)), slots[i]);
}

void ReadSurface(const ButeTagReader& in, SurfaceRecord& s, const CFXButeMgr* fx, UnresolvedNames& unresolved) {
  in.Text("Name", s.szName);
  s.eType = in.Int("Id");
  s.bCanSeeThrough = in.Int("CanSeeThrough");
  s.bCanShootThrough = in.Int("CanShootThrough");
  s.nMaxShootThroughPerturb = in.Int("MaxShootThroughPerturb");
  s.nMaxShootThroughThickness = in.Int("MaxShootThroughThickness");
  s.bShowBreath = in.Int("ShowBreath");
  s.bShowsMark = in.Int("ShowsMark");
  in.Text("BulletHoleSpr", s.szBulletHoleSpr);
  s.fBulletHoleMinScale = in.Float("BulletHoleMinScale");
  s.fBulletHoleMaxScale = in.Float("BulletHoleMaxScale");
  s.fBulletRangeDampen = in.Float("BulletRangeDampen");
  s.fBulletDamageDampen = in.Float("BulletDamageDampen");
  ReadPair(in, "BulletImpactSnd", s.szBulletImpactSnds);
  ReadPair(in, "ProjectileImpactSnd", s.szProjectileImpactSnds);
  ReadPair(in, "MeleeImpactSnd", s.szMeleeImpactSnds);
  s.fShellSndRadius = in.Float("ShellSndRadius");
  ReadPair(in, "ShellImpactSnd", s.szShellImpactSnds);
  in.Text("RtFootPrintSpr", s.szRtFootPrintSpr);
  in.Text("LtFootPrintSpr", s.szLtFootPrintSpr);
  ReadPair(in, "RtFootSnd", s.szRtFootStepSnds);
  ReadPair(in, "LtFootSnd", s.szLtFootStepSnds);
  ReadPair(in, "MotorcycleSnd", s.szMotorcycleSnds);
  ReadPair(in, "SnowmobileSnd", s.szSnowmobileSnds);
  s.fMotorcycleVelMult = in.Float("MotorcycleVelMult");
  s.fSnowmobileVelMult = in.Float("SnowmobileVelMult");
  s.fFootPrintLifetime = in.Float("FootPrintLifetime");
  s.vFootPrintScale = in.Vector("FootPrintScale");
  in.Text("BodyFallSnd", s.szBodyFallSnd);
  s.fBodyFallSndRadius = in.Float("BodyFallSndRadius");
  in.Text("BodyLedgeFallSnd", s.szBodyLedgeFallSnd);
  s.fBodyLedgeFallSndRadius = in.Float("BodyLedgeFallSndRadius");
  s.fDeathNoiseModifier = in.Float("DeathNoiseMod");
  s.fMovementNoiseModifier = in.Float("MoveNoiseMod");
  s.fImpactNoiseModifier = in.Float("ImpactNoiseMod");
  s.fHardness = in.Float("Hardness");
  s.bMagnetic = in.Int("Magnetic");
  in.Text("ActivationSnd", s.szActivationSnd);
  s.fActivationSndRadius = in.Float("ActivationSndRadius");
  in.Text("GrenadeImpactSnd", s.szGrenadeImpactSnd);
  s.fGrenadeSndRadius = in.Float("GrenadeSndRadius");

  // Without an effects manager each lookup gives null, so every effect name in the lists below
  // counts as unresolved. The surface itself still loads with its sounds and numbers.
  auto scale = [fx](const char* n) { return fx ? fx->GetScaleFXByName(n) : nullptr; };
  auto shower = [fx](const char* n) { return fx ? fx->GetPShowerFXByName(n) : nullptr; };
  auto debris = [fx](const char* n) { return fx ? fx->GetPolyDebrisFXByName(n) : nullptr; };
  s.nNumImpactScaleFX = ReadIdListOrNone(in, "ImpactScaleName", s.aImpactScaleFXIds, scale, "ScaleFX", &unresolved);
  s.nNumImpactPShowerFX =
      ReadIdListOrNone(in, "ImpactPShowerName", s.aImpactPShowerFXIds, shower, "PShowerFX", &unresolved);
  s.nNumImpactPolyDebrisFX =
      ReadIdListOrNone(in, "ImpactPolyDebrisName", s.aImpactPolyDebrisFXIds, debris, "PolyDebrisFX", &unresolved);
  s.nNumUWImpactPShowerFX =
      ReadIdListOrNone(in, "UWImpactPShowerName", s.aUWImpactPShowerFXIds, shower, "PShowerFX", &unresolved);
  s.nNumExitScaleFX = ReadIdListOrNone(in, "ExitScaleName", s.aExitScaleFXIds, scale, "ScaleFX", &unresolved);
  s.nNumExitPShowerFX = ReadIdListOrNone(in, "ExitPShowerName", s.aExitPShowerFXIds, shower, "PShowerFX", &unresolved);
  s.nNumExitPolyDebrisFX =
      ReadIdListOrNone(in, "ExitPolyDebrisName", s.aExitPolyDebrisFXIds, debris, "PolyDebrisFX", &unresolved);
  s.nNumUWExitPShowerFX =
      ReadIdListOrNone(in, "UWExitPShowerName", s.aUWExitPShowerFXIds, shower, "PShowerFX", &unresolved);
}

// The instance is fetched anew on each call because Term can withdraw it. The record belongs to
// the manager, so callers should not keep the pointer past Term.
const SurfaceRecord* SurfaceOf(int32_t id) {
  const CSurfaceMgr* surfaces = CSurfaceMgr::Instance();
  return surfaces ? surfaces->GetSurface(id) : nullptr;
}

const AmmoRecord* AmmoOf(int32_t id) {
  const CWeaponMgr* weapons = CWeaponMgr::Instance();
  return weapons ? weapons->GetAmmo(id) : nullptr;
}

// Returns a pointer into the surface record, not a copy; GetMovementSound passes it straight on to
// its caller, while GetImpactSound copies it into a string.
const char* PickOfPair(const char (&pair)[2][64]) { return pair[GetRandom(0, 1)]; }

constexpr const char* kSurfaceWord = "SURFACE";

}  // namespace

CSurfaceMgr::~CSurfaceMgr() { Term(); }

int CSurfaceMgr::Init(IKRCSBase* engine, const char* fileName) {
  if (!fileName) return 0;
  std::lock_guard<std::mutex> lock(LoadLock());
  // Checked under the lock, so two threads cannot both load. When another manager is already
  // published this one stays empty and still returns 1.
  if (Instance()) return 1;
  ButeDamageReport report(*this, engine);
  if (!ReadFile(engine, fileName)) return 0;
  const CFXButeMgr* fx = CFXButeMgr::Instance();
  UnresolvedNames unresolved(engine, "SurfaceMgr");
  ForEachButeTag(*this, "Surface", [&](const char* tag, int) {
    auto record = std::make_unique<SurfaceRecord>();
    ReadSurface(ButeTagReader(m_buteMgr, tag), *record, fx, unresolved);
    m_surfaces.push_back(std::move(record));
    return true;
  });
  // The collector is local to Init, so its names are kept in the manager for UnresolvedNamesRead.
  m_unresolved = unresolved.Names();
  NoteFamilyNeeded("Surface", static_cast<int>(m_surfaces.size()), "every surface has no sounds or impact effects");
  // Published last, so other code finds the list only once it is filled. Unresolved effect names
  // do not make Init fail.
  Publish(this);
  return 1;
}

void CSurfaceMgr::Term() {
  std::lock_guard<std::mutex> lock(LoadLock());
  // A manager that was never published, or was already terminated, is left alone, which lets the
  // destructor call Term again.
  if (!IsInstance(this)) return;
  Publish(nullptr);
  m_surfaces.clear();
  m_unresolved.clear();
  m_buteMgr.Clear();
}

const SurfaceRecord* CSurfaceMgr::GetSurface(int32_t id) const {
  // Ids come from the file's "Id" key and need not follow the record order, so the list is
  // searched rather than indexed.
  for (const auto& s : m_surfaces)
    if (s->eType == id) return s.get();
  return nullptr;
}

const SurfaceRecord* CSurfaceMgr::GetSurfaceByName(const char* name) const {
  if (!name) return nullptr;
  for (const auto& s : m_surfaces)
    if (ButeNameMatches(s->szName, name)) return s.get();
  return nullptr;
}

std::string GetImpactSound(int32_t surfaceId, int32_t ammoId) {
  const AmmoRecord* ammo = AmmoOf(ammoId);
  if (!ammo || !ammo->pImpactFX || !ammo->pImpactFX->szSound[0]) return {};
  const char* sound = ammo->pImpactFX->szSound;
  // Any text other than the word is a sound file of its own and is returned without needing a
  // valid surface.
  if (!ButeNamesEqual(sound, kSurfaceWord)) return sound;
  const SurfaceRecord* surface = SurfaceOf(surfaceId);
  if (!surface) return {};
  switch (ammo->eType) {
    case 0:
      // Ammunition of type 0 covers both melee and bullets, so the damage type decides between the
      // two pairs.
      return PickOfPair(ammo->eInstDamageType == DT_MELEE ? surface->szMeleeImpactSnds : surface->szBulletImpactSnds);
    case 1:
      return PickOfPair(surface->szProjectileImpactSnds);
    default:
      return {};  // "SURFACE" itself is no sound file
  }
}

int GetImpactMark(int32_t surfaceId, float* scale, int32_t ammoId, char* text, int32_t size) {
  const SurfaceRecord* surface = SurfaceOf(surfaceId);
  if (!surface || !surface->bShowsMark || !text || size <= 0) return 0;
  const AmmoRecord* ammo = AmmoOf(ammoId);
  if (!ammo || !ammo->pImpactFX) return 0;
  // Emptied first so that the test after the copy shows whether any text arrived. An empty mark
  // name, or a size of 1 that leaves room for the terminator alone, ends with 0.
  text[0] = 0;
  CopyButeText(text, static_cast<size_t>(size), ammo->pImpactFX->szMark, std::strlen(ammo->pImpactFX->szMark));
  if (!text[0]) return 0;
  // Compares the name in the record and not the copy, which may be cut short: a size of 4 would
  // leave only "SUR" in text.
  if (!ButeNamesEqual(ammo->pImpactFX->szMark, kSurfaceWord)) return 1;
  text[0] = 0;
  CopyButeText(text, static_cast<size_t>(size), surface->szBulletHoleSpr, std::strlen(surface->szBulletHoleSpr));
  if (!text[0]) return 0;
  // The scale is written only for a mark taken from the surface. For a mark named by the
  // ammunition the caller's value stays, so it must be set before the call.
  if (scale) *scale = GetRandomFloat(surface->fBulletHoleMinScale, surface->fBulletHoleMaxScale);
  return 1;
}

const char* GetMovementSound(int32_t surfaceId, int32_t leftFoot, int32_t vehicleType) {
  const SurfaceRecord* surface = SurfaceOf(surfaceId);
  if (!surface) return nullptr;
  switch (vehicleType) {
    case VT_MOTORCYCLE:
      return PickOfPair(surface->szMotorcycleSnds);
    case VT_SNOWMOBILE:
      return PickOfPair(surface->szSnowmobileSnds);
    default:
      // Every type other than the two vehicles counts as walking; leftFoot matters only here.
      return PickOfPair(leftFoot ? surface->szLtFootStepSnds : surface->szRtFootStepSnds);
  }
}

int32_t GetSurfaceTypeOfPoly(HPOLY poly) {
  if (poly == INVALID_HPOLY || !g_pKRServer) return ST_UNKNOWN;
  // Starts at 0, which is ST_UNKNOWN, so the answer is defined even if the call stores nothing.
  uint32_t surface = 0;
  g_pKRServer->GetPolySurfaceType(poly, &surface);
  return static_cast<int32_t>(surface);
}

int32_t GetSurfaceTypeOfObject(ObjectHandle object) {
  IKRServer* server = g_pKRServer;
  if (!object || !server) return ST_UNKNOWN;
  const uint32_t flags = server->GetObjectUserFlags(object);
  // The world object carries no user flags and no container code, so it answers 0 here.
  if (flags & USRFLG_HAS_SURFACE) {
    // The id sits in the top byte: flags 0x05001000 give 5, while 0x00001000 gives 0 and so
    // becomes ST_FLAGGED_OBJECT.
    const int32_t id = UserFlagsToSurface(flags);
    return id ? id : ST_FLAGGED_OBJECT;
  }
  uint16_t code = 0;
  // Asked only when the surface bit is clear, so a flagged container keeps its own surface. A
  // container code other than 1, 2 or 4 gives ST_UNKNOWN without a look at the top byte.
  if (static_cast<IKRCSBase*>(server)->GetContainerCode(object, &code) != 0 && code != 0)
    return (code == 1 || code == 2 || code == 4) ? ST_LIQUID : ST_UNKNOWN;
  return UserFlagsToSurface(flags);
}

int32_t GetSurfaceTypeFromIntersection(const IntersectInfo& info) {
  // Both 0 and INVALID_HPOLY mean that no polygon was hit. The polygon is asked first as the more
  // exact source, and the object answers when the polygon is missing or its surface is unknown.
  if (info.poly != 0 && info.poly != INVALID_HPOLY) {
    const int32_t id = GetSurfaceTypeOfPoly(info.poly);
    if (id != ST_UNKNOWN) return id;
  }
  return info.object ? GetSurfaceTypeOfObject(info.object) : ST_UNKNOWN;
}

int32_t GetSurfaceTypeFromCollision(const CollisionInfo& info) {
  // Only the polygon and the object decide the surface, so a collision can share the intersection
  // path.
  IntersectInfo hit;
  hit.poly = info.poly;
  hit.object = info.object;
  return GetSurfaceTypeFromIntersection(hit);
}

int32_t SurfaceShowsMark(int32_t surfaceId) {
  const SurfaceRecord* surface = SurfaceOf(surfaceId);
  return surface ? surface->bShowsMark : 0;
}

namespace {
// The position is the VehicleType value, so the order here must match the enum, and the bounds in
// both functions below must match the number of names.
const char* const kVehicleTypeNames[] = {"Normal", "Motorcycle", "Snowmobile"};
}

int32_t VehicleTypeFromName(const char* name) {
  for (int32_t i = 0; i < 3; ++i)
    if (ButeNamesEqual(name, kVehicleTypeNames[i])) return i;
  return VT_NORMAL;
}

const char* GetVehicleTypeName(int32_t type) { return type >= 0 && type <= 2 ? kVehicleTypeNames[type] : nullptr; }
