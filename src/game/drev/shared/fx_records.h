/*
 * Declares plain value records, one struct for each family of effects, which start from defaults
 * and are filled by a Read call for one tag of the parsed file. Records without references need
 * just the file and the tag. Those that refer to other families also take the CFXButeMgr, and keep
 * what they refer to either as const pointers or as ids in fixed arrays with a count beside them.
 * Projectile class data is the one polymorphic part: a projectile reaches it through a pointer to
 * its abstract base.
 */
#pragma once
// The effect records of "Attributes\Fx.txt". Ten families stand alone; MuzzleFX, FireFX,
// ProjectileFX, ImpactFX and PVFX name records of families read before them and hold
// those references resolved. Names keep at most 31 characters, paths 63; colours marked
// 0-1 are written 0-255 in the file.
#include <cstdint>

#include "drev/shared/game_bute_mgr.h"

struct ScaleFXRecord {
  int32_t nId = 0;
  int32_t eType = 0;
  char szName[32] = {};
  char szFile[64] = {};
  char szSkin[64] = {};
  KRVector vInitialScale, vFinalScale;
  int32_t bUseColors = 0, bLoop = 0, bAlignToSurface = 0, bNoZ = 0, bReallyClose = 0, bAdditive = 0, bMultiply = 0,
          bChromakey = 0, bFaceCamera = 0, nRotationAxis = 0, bRotate = 0;
  KRVector vInitialColor, vFinalColor;  // 0-1
  float fInitialAlpha = 0, fFinalAlpha = 0;
  float fDirOffset = 0, fDirROffset = 0, fDirUOffset = 0;
  float fMinRotVel = 0, fMaxRotVel = 0;
  KRVector vVel;
  float fLifeTime = 0, fDelayTime = 0;

  int Read(const ButeFile& file, const char* tag);
};

// The colours here keep the file's 0-255 scale, while ScaleFXRecord and DLightFXRecord hold theirs
// as 0-1. Code that passes a colour from one kind of record to another has to convert it, or it is
// off by a factor of 255.
struct PShowerFXRecord {
  int32_t nId = 0;
  int32_t nMinParticles = 0, nMaxParticles = 0;
  KRVector vColor1, vColor2;  // as written
  float fMinVel = 0, fMaxVel = 0, fDirOffset = 0, fMinDuration = 0, fMaxDuration = 0, fEmissionRadius = 0, fRadius = 0,
        fGravity = 0;
  int32_t bAdditive = 0, bMultiply = 0;
  char szName[32] = {};
  char szTexture[64] = {};

  int Read(const ButeFile& file, const char* tag);
};

struct PolyDebrisFXRecord {
  // Client effects make records of their own this way: no id, gravity scale 1.
  PolyDebrisFXRecord() = default;

  // Starts at -1, the value of kNoRecordId, because 0 is the id of a real record. A record made in
  // code therefore cannot be taken for the first one of the file.
  int32_t nId = -1;
  char szName[32] = {};
  char szTexture[64] = {};
  int32_t bAdditive = 0, bMultiply = 0, bShowTrail = 0, bDirOffsetOnly = 0, nMinDebris = 0, nMaxDebris = 0,
          nMinBounce = 0, nMaxBounce = 0, nStyle = 0;
  KRVector vMinColor1, vMaxColor1, vMinColor2, vMaxColor2;
  KRVector vMinVel, vMaxVel, vMinDOffset, vMaxDOffset;
  float fDirOffset = 0, fMinDuration = 0, fMaxDuration = 0, fMinWidth = 0, fMaxWidth = 0, fMinLength = 0,
        fMaxLength = 0, fInitialAlpha = 0, fFinalAlpha = 0;
  float fGravityScale = 1.0f;  // a record read from the file takes the file's value, 0 when missing

  int Read(const ButeFile& file, const char* tag);
};

struct BeamFXRecord {
  int32_t nId = 0;
  char szName[32] = {};
  char szTexture[64] = {};
  float fDuration = 0, fWidth = 0, fInitialAlpha = 0, fFinalAlpha = 0;
  KRVector vColor;
  int32_t bAlignUp = 0, bAlignFlat = 0;

  int Read(const ButeFile& file, const char* tag);
};

struct PExplFXRecord {
  int32_t nId = 0;
  char szName[32] = {};
  char szFile[64] = {};
  KRVector vPosOffset;
  int32_t nNumPerPuff = 0, nNumEmitters = 0, nNumSteps = 0, bCreateDebris = 0, bRotateDebris = 0, bIgnoreWind = 0,
          bDoBubbles = 0, bAdditive = 0, bMultiply = 0;
  KRVector vColor1, vColor2;
  KRVector vMinVel, vMaxVel, vMinDriftVel, vMaxDriftVel;
  float fLifeTime = 0, fFadeTime = 0, fOffsetTime = 0, fRadius = 0, fGravity = 0;

  int Read(const ButeFile& file, const char* tag);
};

struct DLightFXRecord {
  int32_t nId = 0;
  char szName[32] = {};
  KRVector vColor;  // 0-1
  float fMinRadius = 0, fMaxRadius = 0, fMinTime = 0, fMaxTime = 0, fRampUpTime = 0, fRampDownTime = 0;

  int Read(const ButeFile& file, const char* tag);
};

struct SoundFXRecord {
  int32_t nId = 0;
  char szName[32] = {};
  char szFile[64] = {};
  int32_t bLoop = 0;
  float fRadius = 0, fPitchShift = 0;

  int Read(const ButeFile& file, const char* tag);
};

struct PusherFXRecord {
  int32_t nId = 0;
  char szName[32] = {};
  float fRadius = 0, fStartDelay = 0, fDuration = 0, fStrength = 0;

  int Read(const ButeFile& file, const char* tag);
};

struct TracerFXRecord {
  int32_t nId = 0;
  char szName[32] = {};
  char szTexture[64] = {};
  int32_t nFrequency = 0;
  float fVelocity = 0, fWidth = 0, fInitialAlpha = 0, fFinalAlpha = 0;
  KRVector vColor;

  int Read(const ButeFile& file, const char* tag);
};

struct ParticleMuzzleFXRecord {
  char szName[32] = {};
  int32_t nId = 0;
  KRVector vColor1, vColor2;
  float fLength = 0, fDuration = 0, fRadius = 0, fMaxScale = 0;
  int32_t nNumParticles = 0;
  char szFile[64] = {};
  int32_t bAdditive = 0, bMultiply = 0;

  int Read(const ButeFile& file, const char* tag);
};

// A forward declaration is enough, since the records take the manager only by reference; the
// header then does not depend on the manager's definition.
class CFXButeMgr;

struct MuzzleFXRecord {
  char szName[32] = {};
  int32_t nId = 0;
  float fDuration = 0;
  // The three pointers are borrowed: the struct has no destructor and frees nothing, and a copy of
  // the record points at the same targets. The records they point to must stay at their addresses
  // for as long as this one is used. Each pointer starts null, so test it before use.
  const ParticleMuzzleFXRecord* pPMuzzleFX = nullptr;
  const ScaleFXRecord* pScaleFX = nullptr;
  const DLightFXRecord* pDLightFX = nullptr;

  int Read(const ButeFile& file, const char* tag, const CFXButeMgr& fx);
};

// Each value is a single bit, so they combine in nFXFlags: smoke with a fire sound is 0x20 | 0x100
// = 0x120. A new flag needs a bit of its own.
enum FireFXFlags : uint32_t {
  FFX_MUZZLE_SMOKE = 0x20,
  FFX_EJECT_SHELLS = 0x40,
  FFX_MUZZLE_LIGHT = 0x80,
  FFX_FIRE_SOUND = 0x100,
  FFX_EXIT_MARK = 0x200,
  FFX_EXIT_DEBRIS = 0x400,
};

struct FireFXRecord {
  int32_t nId = 0;
  char szName[32] = {};
  char szShellModel[64] = {};
  char szShellSkin[64] = {};
  // Has to start at 0, because ButeTagReader::Flag only sets bits and never clears one.
  uint32_t nFXFlags = 0;
  KRVector vShellScale;
  // Counts the names listed, not the beams found. With a known, an unknown and a known name the
  // count is 3 and slot 1 is null, so loops run to the count and test each pointer.
  int32_t nNumBeamFX = 0;
  const BeamFXRecord* pBeamFX[5] = {};  // an unknown name leaves its counted slot null

  int Read(const ButeFile& file, const char* tag, const CFXButeMgr& fx);
};

// The base of projectile class data; the proximity data is the one kind.
class PROJECTILECLASSDATA {
 public:
  // Virtual, so that a derived object can be deleted through a pointer to this base.
  virtual ~PROJECTILECLASSDATA() = default;
  // Pure virtual: the base cannot be created by itself, and each kind of class data brings its own
  // reader.
  virtual int Read(const ButeFile& file, const char* tag) = 0;
  // Has an empty body, so derived classes need not override it; PROXCLASSDATA does not.
  virtual void Reserved() {}

  char szName[32] = {};  // the tag it was read from
};

class PROXCLASSDATA : public PROJECTILECLASSDATA {
 public:
  int Read(const ButeFile& file, const char* tag) override;

  char szArmSound[64] = {};
  char szActivateSound[64] = {};
  int32_t nActivateRadius = 0, nArmSndRadius = 0, nActivateSndRadius = 0;
  float fArmDelay = 0, fActivateDelay = 0;
};

// Single bits that combine in nFlags: a smoke trail with a light is 1 | 4 = 5.
enum ProjectileFXFlags : uint32_t {
  PFX_SMOKETRAIL = 1,
  PFX_FLARE = 2,
  PFX_LIGHT = 4,
  PFX_FLYSOUND = 8,
};

struct ProjectileFXRecord {
  int32_t nId = 0;
  char szName[32] = {};
  char szFlareSprite[64] = {};
  char szSound[64] = {};
  char szClass[64] = {};
  char szModel[64] = {};
  char szSkin[64] = {};
  int32_t nAltVelocity = 0, nVelocity = 0;
  float fLifeTime = 0;
  uint32_t nFlags = 0;
  KRVector vLightColor;  // 0-1
  int32_t nLightRadius = 0, nSoundRadius = 0;
  float fFlareScale = 0;
  uint32_t dwObjectFlags = 0;  // FLAG_GRAVITY or nothing
  KRVector vModelScale;
  // The default equals the fallback, so a record that was never read has the same trail type as
  // one whose key holds some other number.
  int32_t nSmokeTrailType = 2;  // 4 for "SmokeTrailType" 2, 8 for 3, 2 otherwise
  // Typed as the base, so only Read, Reserved and szName can be reached directly; the sound,
  // radius and delay fields need a cast to PROXCLASSDATA. It is borrowed, and null until it is
  // set.
  const PROJECTILECLASSDATA* pClassData = nullptr;

  int Read(const ButeFile& file, const char* tag, const CFXButeMgr& fx);
};

// The values are not consecutive: 2 and the bits from 0x10 to 0x1000 have no name here, so do not
// derive a flag from its position in the list.
enum ImpactFXFlags : uint32_t {
  IFX_CREATE_MARK = 1,
  IFX_SCREEN_TINT = 4,
  IFX_BLAST_MARK = 8,
  IFX_IMPACT_ON_SKY = 0x2000,
};

struct ImpactFXRecord {
  int32_t nId = 0;
  char szName[32] = {};
  char szSound[64] = {};
  char szMark[64] = {};
  int32_t nSoundRadius = 0, nAISoundRadius = 0, bAIIgnoreSurface = 0;
  uint32_t nFlags = 0;
  float fMarkScale = 0;
  KRVector vTintColor;  // 0-1
  float fTintRampUp = 0, fTintRampDown = 0, fTintMaxTime = 0;
  KRVector vBlastColor;  // 0-1
  float fBlastTimeMin = 0, fBlastTimeMax = 0, fBlastFadeMin = 0, fBlastFadeMax = 0;
  int32_t bDoSurfaceFX = 0, bIgnoreFlesh = 0, bIgnoreLiquid = 0;
  const PusherFXRecord* pPusherFX = nullptr;
  // Every slot starts at 255, so an unknown name leaves 255 (no record) in its counted slot.
  int32_t nNumDebrisFXTypes = 0;
  // This array and the five id arrays below have no initialiser, so their starting value of 255
  // depends on the constructor; an array added beside them must be filled there too. The bound
  // also matters: ReadRefList takes its limit from it, so a list of ten slots reads the keys
  // numbered 0 to 9 and stops before 10.
  int32_t aDebrisFXTypes[10];
  int32_t nNumScaleFXTypes = 0;
  int32_t aScaleFXTypes[25];
  int32_t nNumPExplFX = 0;
  int32_t aPExplFXTypes[5];
  int32_t nNumDLightFX = 0;
  int32_t aDLightFXTypes[5];
  int32_t nNumPolyDebrisFX = 0;
  int32_t aPolyDebrisFXTypes[3];
  int32_t nNumPShowerFX = 0;
  int32_t aPShowerFXTypes[5];

  // Declared because the id arrays must start at 255, which a default member initialiser of {}
  // could not give them.
  ImpactFXRecord();
  int Read(const ButeFile& file, const char* tag, const CFXButeMgr& fx);
};

struct PVFXRecord {
  int32_t nId = 0;
  char szName[32] = {};
  char szSocket[32] = {};
  // A name that matches no record stores kNoRecordId in its counted slot.
  int32_t nNumScaleFXTypes = 0;
  // Slots start at 0, which is a real record's id, so only those below the count mean anything.
  // The mark for no record differs from ImpactFXRecord's: here it is kNoRecordId (-1), there 255,
  // and a test written for one does not work for the other.
  int32_t aScaleFXTypes[10] = {};
  int32_t nNumDLightFX = 0;
  int32_t aDLightFXTypes[10] = {};
  int32_t nNumSoundFX = 0;
  int32_t aSoundFXTypes[10] = {};

  int Read(const ButeFile& file, const char* tag, const CFXButeMgr& fx, UnresolvedNames* unresolved);
};

// True for a record whose "Class" is the grenade class or one of the four derived from it.
bool IsGrenadeProjectileClass(const ProjectileFXRecord* record);
