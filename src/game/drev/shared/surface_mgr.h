#pragma once
// CSurfaceMgr: the surfaces of "Attributes\Surface.txt" (footsteps, impacts, marks,
// shoot-through rules, noise), and how game code finds the surface id of a hit, a touch,
// a polygon or an object. World polygons carry the id in their HPOLY, objects in the top
// byte of their user flags (with bit 0x1000).
#include <memory>
#include <string>
#include <vector>

#include "drev/shared/game_bute_mgr.h"
#include "kr_types.h"

struct SurfaceRecord {
  static constexpr int kMaxFX = 5;

  char szName[32] = {};
  int32_t eType = 0;  // the surface id ("Id"), not the tag number
  int32_t bCanSeeThrough = 0;
  int32_t bCanShootThrough = 0;
  int32_t nMaxShootThroughPerturb = 0;
  int32_t nMaxShootThroughThickness = 0;
  int32_t bShowBreath = 0;
  int32_t bShowsMark = 0;
  char szBulletHoleSpr[64] = {};
  float fBulletHoleMinScale = 0, fBulletHoleMaxScale = 0;
  float fBulletRangeDampen = 0, fBulletDamageDampen = 0;
  char szBulletImpactSnds[2][64] = {};
  char szProjectileImpactSnds[2][64] = {};
  char szMeleeImpactSnds[2][64] = {};
  float fShellSndRadius = 0;
  char szShellImpactSnds[1][64] = {};
  char szRtFootPrintSpr[64] = {};
  char szLtFootPrintSpr[64] = {};
  char szRtFootStepSnds[2][64] = {};
  char szLtFootStepSnds[2][64] = {};
  char szMotorcycleSnds[2][64] = {};
  char szSnowmobileSnds[2][64] = {};
  float fMotorcycleVelMult = 0, fSnowmobileVelMult = 0;
  float fFootPrintLifetime = 0;
  KRVector vFootPrintScale;
  char szBodyFallSnd[64] = {};
  float fBodyFallSndRadius = 0;
  char szBodyLedgeFallSnd[64] = {};
  float fBodyLedgeFallSndRadius = 0;
  float fDeathNoiseModifier = 0, fMovementNoiseModifier = 0, fImpactNoiseModifier = 0;
  float fHardness = 0;
  int32_t bMagnetic = 0;
  char szActivationSnd[64] = {};
  float fActivationSndRadius = 0;
  char szGrenadeImpactSnd[64] = {};
  float fGrenadeSndRadius = 0;
  // Effect lists: a name that matches no effect stores kNoRecordId in its counted slot.
  int32_t nNumImpactScaleFX = 0;
  int32_t aImpactScaleFXIds[kMaxFX] = {};
  int32_t nNumImpactPShowerFX = 0;
  int32_t aImpactPShowerFXIds[kMaxFX] = {};
  int32_t nNumImpactPolyDebrisFX = 0;
  int32_t aImpactPolyDebrisFXIds[kMaxFX] = {};
  int32_t nNumUWImpactPShowerFX = 0;
  int32_t aUWImpactPShowerFXIds[kMaxFX] = {};
  int32_t nNumExitScaleFX = 0;
  int32_t aExitScaleFXIds[kMaxFX] = {};
  int32_t nNumExitPShowerFX = 0;
  int32_t aExitPShowerFXIds[kMaxFX] = {};
  int32_t nNumExitPolyDebrisFX = 0;
  int32_t aExitPolyDebrisFXIds[kMaxFX] = {};
  int32_t nNumUWExitPShowerFX = 0;
  int32_t aUWExitPShowerFXIds[kMaxFX] = {};
};

class CSurfaceMgr : public CGameButeMgr, public ButeMgrInstance<CSurfaceMgr> {
 public:
  CSurfaceMgr() = default;
  ~CSurfaceMgr() override;

  int Init(IKRCSBase* engine, const char* fileName) override;
  void Term();

  // The first surface in the file with that id (two may share one), null when none.
  const SurfaceRecord* GetSurface(int32_t id) const;
  const SurfaceRecord* GetSurfaceByName(const char* name) const;
  int32_t GetNumSurfaces() const { return static_cast<int32_t>(m_surfaces.size()); }
  const std::set<std::string>& UnresolvedNamesRead() const { return m_unresolved; }

 private:
  std::vector<std::unique_ptr<SurfaceRecord>> m_surfaces;
  std::set<std::string> m_unresolved;
};

// Surface ids with a meaning of their own.
constexpr int32_t ST_UNKNOWN = 0;
constexpr int32_t ST_FLAGGED_OBJECT = 2;  // bit 0x1000 with an empty top byte
constexpr int32_t ST_LIQUID = 201;        // containers of code 1, 2 or 4
constexpr uint32_t USRFLG_HAS_SURFACE = 0x1000;

enum VehicleType : int32_t { VT_NORMAL = 0, VT_MOTORCYCLE = 1, VT_SNOWMOBILE = 2 };

// The sound of an impact of the ammunition on the surface: the impact effect's sound, or
// for "SURFACE" one of the surface's pair for that kind of ammunition. Empty for none (also
// for "SURFACE" with ammunition that is neither a vector nor a projectile weapon's).
std::string GetImpactSound(int32_t surfaceId, int32_t ammoId);
// 1 with the mark sprite in text (at most size - 1 characters) when the surface shows marks
// and the ammunition's impact effect names one; "SURFACE" takes the surface's bullet hole
// and a random scale.
int GetImpactMark(int32_t surfaceId, float* scale, int32_t ammoId, char* text, int32_t size);
// One of the pair for the foot or the vehicle, picked at random; null when no surface.
const char* GetMovementSound(int32_t surfaceId, int32_t leftFoot, int32_t vehicleType);

int32_t GetSurfaceTypeOfPoly(HPOLY poly);
int32_t GetSurfaceTypeOfObject(ObjectHandle object);
int32_t GetSurfaceTypeFromIntersection(const IntersectInfo& info);
int32_t GetSurfaceTypeFromCollision(const CollisionInfo& info);
int32_t SurfaceShowsMark(int32_t surfaceId);

inline uint32_t SurfaceToUserFlags(int32_t surfaceId) { return static_cast<uint32_t>(surfaceId) << 24; }
inline int32_t UserFlagsToSurface(uint32_t userFlags) { return static_cast<int32_t>(userFlags >> 24); }
inline int32_t IsFlagSet(int32_t value) { return value != 0 ? 1 : 0; }

// "Normal", "Motorcycle", "Snowmobile" ignoring ASCII case; 0 for anything else.
int32_t VehicleTypeFromName(const char* name);
const char* GetVehicleTypeName(int32_t type);
