#pragma once
// The create-struct family: what the router, the server's messages and client code hand an
// effect's Init. The members that travel in messages read and write through the layouts of
// sfx_messages.h (one definition for the server objects and the effects); the others are
// filled by client code only.
#include <cstdint>
#include <cstring>
#include <string>

#include "drev/shared/fx_records.h"
#include "drev/client/sfx/special_fx.h"

struct WeaponRecord;
struct AmmoRecord;

// Copies a text into a fixed field, cut to fit and always terminated.
template <size_t N>
void CopyText(char (&out)[N], const char* text) {
  const size_t n = text ? strnlen(text, N - 1) : 0;
  if (n) std::memcpy(out, text, n);
  out[n] = 0;
}

// A member that is exactly its wire layout: Write and Read are the layout's pair.
template <typename Body, void (*WriteFn)(GameMessageWriter&, const Body&), void (*ReadFn)(GameBodyView&, Body*)>
struct WireCreateStruct : SFXCREATESTRUCT {
  void Write(GameMessageWriter& w) const override { WriteFn(w, body); }
  void Read(GameBodyView& r) override { ReadFn(r, &body); }
  Body body;
};

// ---- Router-read structs (ids 1, 16, 20, 23, 27) ----

// PGCREATESTRUCT (1): the poly-grid layout, colours unpacked from 5:6:5.
struct PGCREATESTRUCT : WireCreateStruct<PolyGridFXBody, WritePolyGridFX, ReadPolyGridFX> {
  KRVector Colour1() const;
  KRVector Colour2() const;
};

// DEBRISCREATESTRUCT (16): the message carries rotation, position and debris id; the rest
// is filled by client code (Debris.txt records replace most of it).
struct DEBRISCREATESTRUCT : SFXCREATESTRUCT {
  void Write(GameMessageWriter& w) const override;
  void Read(GameBodyView& r) override;

  KRRotation rRot;
  KRVector vPos;
  KRVector vMinVel, vMaxVel;
  KRVector vMinDOffset, vMaxDOffset;
  float fMinLifeTime = 0, fMaxLifeTime = 0;
  float fFadeTime = 0;
  uint8_t nNumDebris = 0;
  bool bRotate = false;
  bool bCollide = true;
  uint8_t nDebrisId = 255;
  uint8_t nMinBounce = 0, nMaxBounce = 0;
  float fMinScale = 0, fMaxScale = 0;
  float fGravityScale = 1.0f;
  float fAlpha = 1.0f;
  bool bPlayBounceSound = true;
  bool bPlayExplodeSound = true;
  bool bDirOffsetOnly = false;
};

// MARKCREATESTRUCT (20).
struct MARKCREATESTRUCT : SFXCREATESTRUCT {
  void Write(GameMessageWriter& w) const override;
  void Read(GameBodyView& r) override;

  KRRotation rRot;
  KRVector vPos;
  float fScale = 0;
  uint8_t nAmmoId = 0;
  uint8_t nSurfaceType = 0;
};

using PICKUPITEMCREATESTRUCT_FX =
    WireCreateStruct<PICKUPITEMCREATESTRUCT, WritePickupItemFX, ReadPickupItemFX>;

// VBCREATESTRUCT (11) and WFXCREATESTRUCT (27).
struct VBCREATESTRUCT : SFXCREATESTRUCT {
  void Write(GameMessageWriter& w) const override { WriteVolumeBrushFX(w, body, false); }
  void Read(GameBodyView& r) override { ReadVolumeBrushFX(r, &body, false); }
  VolumeBrushFX body;
};
struct WFXCREATESTRUCT : VBCREATESTRUCT {
  void Write(GameMessageWriter& w) const override { WriteVolumeBrushFX(w, body, true); }
  void Read(GameBodyView& r) override { ReadVolumeBrushFX(r, &body, true); }
};

// ---- Message-built structs (route M) ----

using BODYCREATESTRUCT = WireCreateStruct<BodyFX, WriteBodyFX, ReadBodyFX>;
using EXPLOSIONCREATESTRUCT = WireCreateStruct<ExplosionFX, WriteExplosionFX, ReadExplosionFX>;
using LTCREATESTRUCT = WireCreateStruct<LaserTriggerFX, WriteLaserTriggerFX, ReadLaserTriggerFX>;
using MINECREATESTRUCT = WireCreateStruct<MineFX, WriteMineFX, ReadMineFX>;
using PVCREATESTRUCT_FX = WireCreateStruct<PVCREATESTRUCT, WritePlayerVehicleFX, ReadPlayerVehicleFX>;
using STEAMCREATESTRUCT = WireCreateStruct<SteamFXBody, WriteSteamFX, ReadSteamFX>;
using LFXCREATESTRUCT = WireCreateStruct<LightningFXBody, WriteLightningFX, ReadLightningFX>;
using LIGHTCREATESTRUCT = WireCreateStruct<LightFXBody, WriteLightFX, ReadLightFX>;
using FIRECREATESTRUCT = WireCreateStruct<FireFXBody, WriteFireFX, ReadFireFX>;
using LENSFLARECREATESTRUCT = WireCreateStruct<LensFlareFX, WriteLensFlareFX, ReadLensFlareFX>;
using WCREATESTRUCT = WireCreateStruct<WeaponFX, WriteWeaponFX, ReadWeaponFX>;

// CHARCREATESTRUCT (24) on the client: the wire fields, then what the model manager says of
// the model (255 when the model id is 255 or there is no manager).
struct CHARCREATESTRUCT_FX : SFXCREATESTRUCT {
  void Write(GameMessageWriter& w) const override { WriteCharacterFX(w, body); }
  void Read(GameBodyView& r) override;
  // Takes the wire fields and derives the model's skeleton and type from them.
  void SetBody(const CHARCREATESTRUCT& wire);
  CHARCREATESTRUCT body;
  uint8_t nSkeleton = 255;
  uint8_t nModelType = 255;
};

// ---- Client-filled structs ----

// BSCREATESTRUCT: a scale effect (sprite or model).
struct BSCREATESTRUCT : SFXCREATESTRUCT {
  KRRotation rRot;
  KRVector vPos, vVel;
  KRVector vInitialScale, vFinalScale;
  KRVector vInitialColor, vFinalColor;  // 0-1
  float fLifeTime = 0, fDelayTime = 0;
  float fInitialAlpha = 0, fFinalAlpha = 0;
  float fMinRotateVel = 0, fMaxRotateVel = 0;
  char szFile[128] = {};
  char szSkin[128] = {};
  char szSkin2[128] = {};
  uint32_t dwFlags = 0;
  bool bUseUserColors = false;
  bool bLoop = false;
  bool bAdditive = false;
  bool bMultiply = false;
  bool bChromakey = false;
  bool bRotate = false;
  bool bFaceCamera = false;
  uint8_t nRotationAxis = 0;
  uint8_t nType = 3;  // 1 model, 3 sprite
  uint8_t nExtra = 0;
};

// PLFXCREATESTRUCT: a ribbon of camera-facing lines.
struct PLFXCREATESTRUCT : SFXCREATESTRUCT {
  char szTexture[128] = {};
  uint32_t nRenderMode = 1;
  KRVector vStartPos, vEndPos;
  KRVector vInnerColorStart{255, 255, 255}, vInnerColorEnd{255, 255, 255};
  KRVector vOuterColorStart{255, 255, 255}, vOuterColorEnd{255, 255, 255};
  float fAlphaStart = 1.0f, fAlphaEnd = 1.0f;
  float fMinWidth = 1.0f, fMaxWidth = 10.0f;
  float fMinDistMult = 1.0f, fMaxDistMult = 1.0f;
  float fLifeTime = 1.0f, fAlphaLifeTime = 1.0f;
  float fPerturb = 0;
  bool bAdditive = false;
  bool bMultiply = false;
  int32_t bAlignFlat = 0;
  int32_t nWidthStyle = 3;
  int32_t nNumSegments = 1;
};

// DLCREATESTRUCT: a short-lived light.
struct DLCREATESTRUCT : SFXCREATESTRUCT {
  KRVector vColor{1, 1, 1};
  KRVector vPos;
  float fMinRadius = 100, fMaxRadius = 300;
  float fRampUpTime = 1.0f, fMaxTime = 1.0f, fMinTime = 1.0f, fRampDownTime = 1.0f;
  uint32_t dwFlags = 0;
};

// BPSCREATESTRUCT: the first part of every particle create struct.
struct BPSCREATESTRUCT : SFXCREATESTRUCT {
  bool bDistanceScaling = false;
  float fNearDistance = 0, fFarDistance = 0;
  bool bAdditive = false;
  bool bMultiply = false;
  bool bFixedPosition = false;
  bool bAlphaOverLife = false;
  bool bScaleOverLife = false;
  float fStartScale = 0, fEndScale = 0;
  float fStartAlpha = 0, fEndAlpha = 0;
};

// PSCREATESTRUCT (3): a level particle system; Read takes the message layout.
struct PSCREATESTRUCT : BPSCREATESTRUCT {
  void Write(GameMessageWriter& w) const override;
  void Read(GameBodyView& r) override;
  KRVector vColor1, vColor2, vDims, vMinVel, vMaxVel, vPos;
  uint32_t dwFlags = 0;
  float fBurstWait = 0, fBurstWaitMin = 0.01f, fBurstWaitMax = 1.0f;
  float fParticlesPerSecond = 0, fParticleLifetime = 0, fParticleRadius = 0, fGravity = 0;
  float fRotationVelocity = 0, fViewDist = 0;
  char szTexture[kSfxTextBytes] = {};
};

struct PARTICLESHOWERCREATESTRUCT : BPSCREATESTRUCT {
  KRVector vPos, vDir, vColor1, vColor2;
  uint8_t nParticles = 0;
  float fDuration = 0, fEmissionRadius = 0, fRadius = 0, fGravity = 0;
  char szTexture[128] = {};
};

struct SMCREATESTRUCT : BPSCREATESTRUCT {
  KRVector vPos, vColor1, vColor2, vMinDriftVel, vMaxDriftVel;
  float fLifeTime = 0, fVolumeRadius = 0, fRadius = 0, fCreateDelta = 0;
  float fMinParticleLife = 5, fMaxParticleLife = 10;
  uint8_t nNumParticles = 5;
  uint32_t dwSystemFlags = 0;
  bool bIgnoreWind = false;
  char szTexture[kSfxTextBytes] = {};  // empty: the smoke default
};

struct RANDOMSPARKSCREATESTRUCT : BPSCREATESTRUCT {
  KRVector vPos, vDir;
  uint8_t nSparks = 5;
  float fDuration = 1;
  KRVector vMinVelAdjust{1, 0.025f, 1}, vMaxVelAdjust{1, 1, 1};
  float fRadius = 0;
};

// PTCREATESTRUCT (2) and PTSCREATESTRUCT (8): smoke and blood trails.
enum ParticleTrailType : uint8_t {
  PT_BLOOD = 0x01,
  PT_SMOKE = 0x02,
  PT_SMOKE_LONG = 0x04,
  PT_SMOKE_BLACK = 0x08,
  PT_GIBSMOKE = 0x10,
};
struct PTCREATESTRUCT : SFXCREATESTRUCT {
  uint8_t nType = 0;
};
struct PTSCREATESTRUCT : BPSCREATESTRUCT {
  uint8_t nType = 0;
  KRVector vColor1, vColor2, vDriftOffset;
  float fLifeTime = 0, fFadeTime = 0, fOffsetTime = 0, fRadius = 0, fGravity = 0;
  uint8_t nNumPerPuff = 1;
};

// MUZZLEFLASHCREATESTRUCT (32) and the flash's particle line.
struct MUZZLEFLASHCREATESTRUCT : SFXCREATESTRUCT {
  const WeaponRecord* pWeapon = nullptr;
  ObjectHandle hParent = 0;
  KRVector vPos;
  KRRotation rRot;
  bool bPlayerView = false;
  bool bPVMarker = false;
};
struct MFPCREATESTRUCT : BPSCREATESTRUCT {
  ObjectHandle hFiredFrom = 0;
  KRVector vPos;
  KRRotation rRot;
  const ParticleMuzzleFXRecord* pPMuzzleFX = nullptr;
  bool bPlayerView = false;
};

// POLYDEBRISCREATESTRUCT (34).
struct POLYDEBRISCREATESTRUCT : SFXCREATESTRUCT {
  KRVector vPos, vNormal, vDir;
  PolyDebrisFXRecord record;
};

// SHELLCREATESTRUCT (12).
struct SHELLCREATESTRUCT : SFXCREATESTRUCT {
  KRRotation rRot;
  KRVector vStartPos, vStartVel;
  uint8_t nWeaponId = 0, nAmmoId = 0;
  uint32_t dwFlags = 0;
};

// BEAMCREATESTRUCT (41) and TRCREATESTRUCT (5).
struct BEAMCREATESTRUCT : SFXCREATESTRUCT {
  KRVector vStartPos, vEndPos;
  const BeamFXRecord* pBeamFX = nullptr;
};
struct TRCREATESTRUCT : SFXCREATESTRUCT {
  KRVector vStartPos, vEndPos;
  const TracerFXRecord* pTracerFX = nullptr;
};
