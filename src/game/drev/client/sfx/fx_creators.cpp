/*
 * Turns attribute records into live effects: the creators fill a create struct from a record, add
 * the caller's place and direction, and hand it to the current effect manager. CreateImpactFX is
 * the hub: it walks the record's id lists, looks most sub-records up in CFXButeMgr and calls the
 * manager or the other creators for each entry. An entry without a sub-record is passed over, so
 * the rest of the impact still appears. CreateScaleFX and CreateDLightFX can instead set up again
 * an effect the caller already holds, without going through the manager's CreateSFX.
 */
#include "drev/client/sfx/fx_creators.h"

#include <cstdio>

#include "drev/client/sfx/base_scale_fx.h"
#include "drev/client/sfx/dynamic_light_fx.h"
#include "drev/shared/fx_bute_mgr.h"
#include "drev/shared/game_random.h"
#include "drev/client/sfx/sfx_mgr.h"
#include "drev/shared/sound_mgr.h"
#include "drev/shared/surface_mgr.h"

namespace fxcreate {

namespace {

// Passes a null manager on as a null client, so a caller that has checked the client may also use
// the manager.
IKRClient* ClientOf(CSFXMgr* mgr) { return mgr ? mgr->GetClient() : nullptr; }

// The effect manager when a client shell stands behind it.
CSFXMgr* ShellManager() {
  CSFXMgr* mgr = sfx::Manager();
  return mgr && mgr->GetClient() && sfx::Host().HasClientShell() ? mgr : nullptr;
}

// Shared by the impact's lights and CreateDLightFX, so both get the same flags word. The blast
// light fills its own struct, with different flags.
void FillLight(DLCREATESTRUCT& dl, const DLightFXRecord& r, const KRVector& pos) {
  dl.vColor = r.vColor;
  dl.vPos = pos;
  dl.fMinRadius = r.fMinRadius;
  dl.fMaxRadius = r.fMaxRadius;
  dl.fRampUpTime = r.fRampUpTime;
  dl.fMaxTime = r.fMaxTime;
  dl.fMinTime = r.fMinTime;
  dl.fRampDownTime = r.fRampDownTime;
  dl.dwFlags = 65;
}

}  // namespace

// Runs in a fixed order: sound, then the surface check that may end the call, then the visible
// effects. Of the parameters, radius matters only to the blast light and flashRange only to the
// screen flash.
void CreateImpactFX(const ImpactFXRecord* record, const ImpactFXParams& params) {
  CSFXMgr* mgr = ShellManager();
  if (!mgr || !record) return;
  const bool trace = sfx::CineTrace();
  CGameSoundMgr* sounds = sfx::Host().GetSoundMgr();
  if (trace)
    std::fprintf(stderr, "[impactfx] '%s' snd='%s' rad=%d scale=%d dlight=%d flags=0x%x playSnd=%d sndMgr=%p\n",
                 record->szName, record->szSound, record->nSoundRadius, record->nNumScaleFXTypes,
                 record->nNumDLightFX, record->nFlags, params.playSound ? 1 : 0, static_cast<void*>(sounds));
  if (params.playSound && record->szSound[0] && sounds) {
    const uintptr_t sound = sounds->PlaySoundFromPos(params.pos, record->szSound,
                                                     static_cast<float>(record->nSoundRadius), 1, 0, 100);
    if (trace)
      std::fprintf(stderr, "[impactfx] sound '%s' -> hSnd=%p\n", record->szSound, reinterpret_cast<void*>(sound));
  }
  // Comes after the sound on purpose of order: an impact on surface 2 with bIgnoreFlesh set is
  // still heard, but makes no debris, sprites, lights or flash.
  if ((params.surfaceId == 2 && record->bIgnoreFlesh) || (params.surfaceId == ST_LIQUID && record->bIgnoreLiquid))
    return;
  // May be null; the lookups below then give no record and those effects are left out. Debris does
  // not need it, because its id goes to the manager directly.
  const CFXButeMgr* fx = CFXButeMgr::Instance();
  // The record's count is capped, here and in each list below: a count of 12 makes 10 debris
  // effects.
  for (int i = 0; i < record->nNumDebrisFXTypes && i < 10; ++i) {
    DEBRISCREATESTRUCT d;
    d.rRot = params.rot;
    d.vPos = params.pos;
    // The id is narrowed to a byte, so debris ids have to stay within 0 to 255.
    d.nDebrisId = static_cast<uint8_t>(record->aDebrisFXTypes[i]);
    CSpecialFX* made = mgr->CreateSFX(SFX_DEBRIS, &d);
    if (trace) std::fprintf(stderr, "[impactfx] debris[%d] id=%d -> %p\n", i, d.nDebrisId, static_cast<void*>(made));
  }
  for (int i = 0; i < record->nNumScaleFXTypes && i < 25; ++i) {
    const int32_t id = record->aScaleFXTypes[i];
    const ScaleFXRecord* scale = fx ? fx->GetScaleFX(id) : nullptr;
    if (!scale) {
      if (trace) std::fprintf(stderr, "[impactfx] scalefx[%d] id=%d NOT FOUND\n", i, id);
      continue;
    }
    // Both the normal and the rotation are passed; the record decides whether the normal replaces
    // the rotation.
    CBaseScaleFX* made = CreateScaleFX(scale, params.pos, params.dir, &params.normal, &params.rot);
    if (trace)
      std::fprintf(stderr, "[impactfx] scalefx[%d] '%s' file='%s' -> %p\n", i, scale->szName, scale->szFile,
                   static_cast<void*>(made));
  }
  for (int i = 0; i < record->nNumPShowerFX && i < 5; ++i) {
    const PShowerFXRecord* shower = fx ? fx->GetPShowerFX(record->aPShowerFXTypes[i]) : nullptr;
    // A missing shower record needs no check here, since the creator returns null for it. The
    // start is shifted along the impact direction, but the particles fly along the surface normal.
    CSpecialFX* made = CreatePShowerFX(shower, params.pos, params.dir, params.normal);
    if (trace)
      std::fprintf(stderr, "[impactfx] pshower[%d] '%s' -> %p\n", i, shower ? shower->szName : "(none)",
                   static_cast<void*>(made));
  }
  for (int i = 0; i < record->nNumDLightFX && i < 5; ++i) {
    const DLightFXRecord* light = fx ? fx->GetDLightFX(record->aDLightFXTypes[i]) : nullptr;
    if (!light) continue;
    DLCREATESTRUCT dl;
    FillLight(dl, *light, params.pos);
    CSpecialFX* made = mgr->CreateSFX(SFX_DYNAMICLIGHT, &dl);
    if (trace) std::fprintf(stderr, "[impactfx] dlight[%d] '%s' -> %p\n", i, light->szName, static_cast<void*>(made));
  }
  // Needs all three: the record's flag, a surface that shows marks and a radius of at least 100.
  if ((record->nFlags & IFX_BLAST_MARK) && SurfaceShowsMark(params.surfaceId) && params.radius >= 100) {
    DLCREATESTRUCT dl;
    dl.vColor = record->vBlastColor;
    dl.vPos = params.pos;
    // The minimum is the larger of the two: an impact radius of 200 gives a minimum of 100 and a
    // maximum of 50.
    dl.fMinRadius = params.radius * 0.5f;
    dl.fMaxRadius = params.radius * 0.25f;
    dl.fRampUpTime = 0;
    // Hold and fade times are drawn separately for each impact, so equal impacts do not light up
    // in step.
    dl.fMaxTime = GetRandomFloat(record->fBlastTimeMin, record->fBlastTimeMax);
    dl.fMinTime = 0;
    dl.fRampDownTime = GetRandomFloat(record->fBlastFadeMin, record->fBlastFadeMax);
    dl.dwFlags = 97;
    CSpecialFX* made = mgr->CreateSFX(SFX_DYNAMICLIGHT, &dl);
    if (trace)
      std::fprintf(stderr, "[impactfx] blast light (%.2f,%.2f,%.2f) radius %.0f -> %p\n", dl.vColor.x, dl.vColor.y,
                   dl.vColor.z, dl.fMinRadius, static_cast<void*>(made));
  }
  // The flash rises over TintRampUp, holds for TintMaxTime and falls over TintRampDown; the
  // shell takes the hold first, then the rise.
  if (record->nFlags & IFX_SCREEN_TINT)
    sfx::Host().StartScreenFlash(record->vTintColor, params.pos, params.flashRange, record->fTintMaxTime,
                                 record->fTintRampUp, record->fTintRampDown);
  for (int i = 0; i < record->nNumPolyDebrisFX && i < 3; ++i) {
    const PolyDebrisFXRecord* poly = fx ? fx->GetPolyDebrisFX(record->aPolyDebrisFXTypes[i]) : nullptr;
    if (!poly) continue;
    POLYDEBRISCREATESTRUCT pd;
    pd.vPos = params.pos;
    pd.vNormal = params.normal;
    pd.vDir = params.dir;
    // Copied by value, so the create struct does not depend on the attribute manager's record.
    pd.record = *poly;
    mgr->CreateSFX(SFX_POLYDEBRIS, &pd);
  }
}

// Picks flags and rotation by the record's type, works out the position, copies the look and then
// either reuses the given effect or has the manager make one.
CBaseScaleFX* CreateScaleFX(const ScaleFXRecord* record, const KRVector& pos, const KRVector& dir,
                            const KRVector* normal, const KRRotation* rot, CBaseScaleFX* existing) {
  CSFXMgr* mgr = ShellManager();
  IKRClient* client = ClientOf(mgr);
  if (!client || !record || !record->szFile[0]) return nullptr;
  BSCREATESTRUCT bs;
  bs.rRot = rot ? *rot : KRRotation{};
  if (record->eType == 1) {
    // Alignment needs both the record's wish and a normal from the caller. It replaces the
    // caller's rotation and takes precedence over bReallyClose, which is not looked at in this
    // case.
    if (record->bAlignToSurface && normal) {
      bs.dwFlags = 0x209;
      client->RotationFromForwardUp(bs.rRot, *normal, KRVector{0, 1, 0});
    } else {
      bs.dwFlags = record->bReallyClose ? 0x201 : 0x205;
    }
    if (record->bNoZ) bs.dwFlags |= 0x10;
    // Only matters for the unaligned cases, since 0x209 already contains this bit.
    if (record->bRotate) bs.dwFlags |= 8;
  } else {
    bs.dwFlags = 0x201;
    // Read only for types other than 1; for type 1 the struct keeps its default.
    bs.bChromakey = record->bChromakey != 0;
  }
  bs.vPos = pos + dir * record->fDirOffset;
  // The sideways shift needs a frame built around the direction, so that work is skipped when both
  // offsets are zero. With a unit direction, fDirOffset 10 and fDirROffset 2 end up 10 units along
  // it and 2 along its right axis.
  if (record->fDirROffset != 0 || record->fDirUOffset != 0) {
    KRRotation along;
    client->RotationFromForwardUp(along, dir, KRVector{0, 1, 0});
    KRVector r, u, f;
    client->GetRotationAxes(along, r, u, f);
    bs.vPos = bs.vPos + r * record->fDirROffset + u * record->fDirUOffset;
  }
  bs.vVel = record->vVel;
  bs.vInitialScale = record->vInitialScale;
  bs.vFinalScale = record->vFinalScale;
  bs.vInitialColor = record->vInitialColor;
  bs.vFinalColor = record->vFinalColor;
  bs.fLifeTime = record->fLifeTime;
  bs.fDelayTime = record->fDelayTime;
  bs.fInitialAlpha = record->fInitialAlpha;
  bs.fFinalAlpha = record->fFinalAlpha;
  bs.bLoop = record->bLoop != 0;
  bs.bAdditive = record->bAdditive != 0;
  bs.bMultiply = record->bMultiply != 0;
  bs.bFaceCamera = record->bFaceCamera != 0;
  bs.nRotationAxis = static_cast<uint8_t>(record->nRotationAxis);
  bs.bRotate = record->bRotate != 0;
  bs.fMinRotateVel = record->fMinRotVel;
  bs.fMaxRotateVel = record->fMaxRotVel;
  CopyText(bs.szFile, record->szFile);
  CopyText(bs.szSkin, record->szSkin);
  bs.bUseUserColors = true;
  // Type 0 becomes 1 and every other type becomes 3, although only type 1 takes the first flags
  // branch above.
  bs.nType = record->eType != 0 ? 3 : 1;
  if (sfx::CineTrace())
    std::fprintf(stderr,
                 "[scalefx] '%s' pos=(%.0f,%.0f,%.0f) scl=(%.1f,%.1f) col=(%.2f,%.2f,%.2f) a=%.1f..%.1f life=%.2f "
                 "delay=%.2f add=%d flags=0x%x\n",
                 record->szName, bs.vPos.x, bs.vPos.y, bs.vPos.z, bs.vInitialScale.x, bs.vFinalScale.x,
                 bs.vInitialColor.x, bs.vInitialColor.y, bs.vInitialColor.z, bs.fInitialAlpha, bs.fFinalAlpha,
                 bs.fLifeTime, bs.fDelayTime, bs.bAdditive ? 1 : 0, bs.dwFlags);
  // The caller keeps ownership: on failure the result is null, but the existing effect is not
  // deleted here. A caller that overwrites its only pointer with the result would lose it.
  if (existing) {
    if (!existing->Init(&bs) || !existing->CreateObject(client)) return nullptr;
    return existing;
  }
  // The cast also turns a failed creation into null. Only a newly made effect gets a first Update
  // at once; a reused one does not.
  auto* made = dynamic_cast<CBaseScaleFX*>(mgr->CreateSFX(SFX_BASESCALE, &bs));
  if (made) made->Update();
  return made;
}

// Takes two directions: offsetDir moves the starting point, velocityDir gives the flight. The
// speed is drawn between fMinVel and fMaxVel and multiplies velocityDir, so a vector that is not
// of unit length changes the speed too.
CSpecialFX* CreatePShowerFX(const PShowerFXRecord* record, const KRVector& pos, const KRVector& offsetDir,
                            const KRVector& velocityDir) {
  CSFXMgr* mgr = ShellManager();
  if (!mgr || !record || !record->szTexture[0]) return nullptr;
  PARTICLESHOWERCREATESTRUCT ps;
  ps.vPos = pos + offsetDir * record->fDirOffset;
  ps.vDir = velocityDir * GetRandomFloat(record->fMinVel, record->fMaxVel);
  ps.vColor1 = record->vColor1;
  ps.vColor2 = record->vColor2;
  CopyText(ps.szTexture, record->szTexture);
  // The count is narrowed to a byte, so the record's range has to stay within 255; 300 would
  // become 44.
  ps.nParticles = static_cast<uint8_t>(GetRandom(record->nMinParticles, record->nMaxParticles));
  ps.fDuration = GetRandomFloat(record->fMinDuration, record->fMaxDuration);
  ps.fEmissionRadius = record->fEmissionRadius;
  ps.fRadius = record->fRadius;
  ps.fGravity = record->fGravity;
  ps.bAdditive = record->bAdditive != 0;
  ps.bMultiply = record->bMultiply != 0;
  return mgr->CreateSFX(SFX_PARTICLESHOWER, &ps);
}

// Follows the same contract as CreateScaleFX: a given effect is set up again and returned, with
// null on failure and ownership left to the caller.
CDynamicLightFX* CreateDLightFX(const DLightFXRecord* record, const KRVector& pos, CDynamicLightFX* existing) {
  CSFXMgr* mgr = ShellManager();
  IKRClient* client = ClientOf(mgr);
  if (!client || !record) return nullptr;
  DLCREATESTRUCT dl;
  FillLight(dl, *record, pos);
  if (existing) {
    if (!existing->Init(&dl) || !existing->CreateObject(client)) return nullptr;
    return existing;
  }
  return dynamic_cast<CDynamicLightFX*>(mgr->CreateSFX(SFX_DYNAMICLIGHT, &dl));
}

CSpecialFX* CreateBeamFX(const BeamFXRecord* record, const KRVector& start, const KRVector& end) {
  CSFXMgr* mgr = ShellManager();
  if (!mgr || !record) return nullptr;
  BEAMCREATESTRUCT beam;
  beam.vStartPos = start;
  beam.vEndPos = end;
  // Carries the caller's pointer, not a copy as for polygon debris, so the record has to stay
  // alive at least until CreateSFX returns.
  beam.pBeamFX = record;
  return mgr->CreateSFX(SFX_BEAM, &beam);
}

}  // namespace fxcreate
