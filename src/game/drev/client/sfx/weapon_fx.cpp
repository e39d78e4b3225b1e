/*
 * Turns one shot message into the separate effects and sounds seen at its two ends. Init resolves
 * the ammo and weapon records and normalises the surface normal; CreateObject then derives
 * direction, rotations and flag sets from the shot and works from muzzle to impact, testing flags,
 * settings and surface for each part. Blood has its own method, which reuses the direction and
 * rotation computed there, so it can't run earlier. Most results go to the effect manager or to
 * the fxcreate helpers, and this object keeps none of them.
 */
#include "drev/client/sfx/weapon_fx.h"

#include <cstdio>

#include "drev/client/sfx/client_physics.h"
#include "engine_services.h"
#include "drev/shared/fx_bute_mgr.h"
#include "drev/client/sfx/fx_creators.h"
#include "drev/shared/game_random.h"
#include "drev/client/sfx/sfx_mgr.h"
#include "drev/client/sfx/sfx_surfaces.h"
#include "drev/shared/sound_mgr.h"
#include "drev/shared/surface_mgr.h"
#include "drev/shared/weapon_mgr.h"

namespace {

constexpr float kTwoPi = 6.28318531f;

// Weapon sound kinds of the client's weapon sounds.
constexpr int32_t kFireSound = 6;
constexpr int32_t kAltFireSound = 8;
constexpr int32_t kSilencedFireSound = 9;

}  // namespace

bool CWeaponFX::InitFromMessage(ObjectHandle serverObject, IKRMessage* msg) {
  if (!msg) return false;
  serverObject_ = serverObject;
  WCREATESTRUCT cs;
  cs.hServerObj = serverObject;
  GameBodyView body = TakeMessageBody(msg);
  cs.Read(body);
  // The message path ends in the same Init as the struct path, so both get the same record checks.
  return Init(&cs);
}

bool CWeaponFX::Init(const SFXCREATESTRUCT* cs) {
  const auto* w = dynamic_cast<const WCREATESTRUCT*>(cs);
  if (!w) return false;
  serverObject_ = w->hServerObj;
  const CWeaponMgr* weapons = CWeaponMgr::Instance();
  if (!weapons) return false;
  ammo_ = weapons->GetAmmo(w->body.ammoId);
  weapon_ = weapons->GetWeapon(w->body.weaponId);
  // CreateObject reads both records without testing them, so an unknown id has to be refused here.
  if (!ammo_ || !weapon_) return false;
  shot_ = w->body;
  const float n = VectorMagnitude(shot_.normal);
  // A zero normal is left as it is, which avoids dividing by zero.
  if (n > 0) shot_.normal = shot_.normal * (1.0f / n);
  return true;
}

bool CWeaponFX::CreateObject(IKRClient* client) {
  if (!CSpecialFX::CreateObject(client)) return false;
  CSFXMgr* mgr = sfx::Manager();
  if (!CWeaponMgr::Instance() || !mgr) return false;
  SFXHost& host = sfx::Host();
  drev::compat::GameLog(0, "[F178] client WeaponFX: weapon=%d ammo=%d", shot_.weaponId, shot_.ammoId);
  client_->GetLocalClientID(&localClientId_);
  dir_ = shot_.impactPos - shot_.startPos;
  length_ = VectorMagnitude(dir_);
  // When start and impact nearly coincide, the tiny vector stays unscaled instead of being divided
  // by almost nothing.
  if (length_ > 0.00001f) dir_ = dir_ * (1.0f / length_);
  client_->RotationFromForwardUp(shotRot_, dir_, KRVector{0, 1, 0});
  client_->RotationFromForwardUp(surfaceRot_, shot_.normal, KRVector{0, 1, 0});
  const FireFXRecord* fire = ammo_->pFireFX;
  const ImpactFXRecord* impact = ammo_->pImpactFX;
  // The shot's own flags are masked out last, so they can switch off even the constant bits: a
  // shot flag of 0x1000 leaves 0x850 of 0x1850.
  fireFlags_ = ((fire ? fire->nFXFlags : 0u) | kWeaponFireFlagsAlways) & ~static_cast<uint32_t>(shot_.flags);
  impactFlags_ = ((impact ? impact->nFlags : 0u) | kWeaponImpactFlagsAlways) & ~static_cast<uint32_t>(shot_.flags);
  const bool localShot = shot_.clientId == static_cast<uint32_t>(localClientId_);
  if (sfx::CineTrace())
    std::fprintf(stderr, "[weaponfx] weapon='%s' fireFX=0x%x impactFX=0x%x local=%u shooter=%u\n",
                 weapon_ ? weapon_->szName : "(null)", fireFlags_, impactFlags_,
                 static_cast<unsigned>(localClientId_), static_cast<unsigned>(shot_.clientId));

  // What the muzzle and the hit made, for the trace.
  CSpecialFX *shell = nullptr, *flash = nullptr, *markFx = nullptr, *tracer = nullptr;
  // The local player's own shot in flat play left from the view; its shell and flash start at
  // the drawn view weapon's muzzle (a shell thrown from the eye fills the view).
  const ObjectHandle drawnWeapon = localShot && !host.IsVrModeActive() ? host.GetPlayerViewWeaponObject() : 0;
  const KRVector muzzle = drawnWeapon ? host.ObjectLocalToWorld(drawnWeapon, weapon_->vMuzzlePos) : shot_.startPos;
  // Shell casing.
  if ((fireFlags_ & FFX_EJECT_SHELLS) && host.GetGameVarInt("ShellCasings", 1) != 0) {
    SHELLCREATESTRUCT sc;
    sc.rRot = shotRot_;
    // The casing starts from the muzzle, shifted along the shot by the weapon's breach offset.
    sc.vStartPos = muzzle + dir_ * weapon_->fHHBreachOffset;
    sc.nWeaponId = shot_.weaponId;
    sc.nAmmoId = shot_.ammoId;
    shell = mgr->CreateSFX(SFX_SHELLCASING, &sc);
  }
  // Muzzle flash: others' shots always; the local player's own on the view weapon, the tracked
  // one in VR or flat play's drawn one (the flash starts at the drawn muzzle, where it then
  // follows the model).
  if ((fireFlags_ & FFX_MUZZLE_LIGHT) && !(fireFlags_ & 0x1000)) {
    // Bit 0x1000 is one of the constant fire bits, so a shot gets a flash only if its own flags
    // clear that bit.
    MUZZLEFLASHCREATESTRUCT mf;
    mf.pWeapon = weapon_;
    mf.vPos = shot_.startPos;
    mf.rRot = shotRot_;
    if (!localShot) {
      mf.hParent = shot_.shooter;
      flash = mgr->CreateSFX(SFX_MUZZLEFLASH, &mf);
    } else if (const ObjectHandle view = host.GetPlayerViewWeaponObject()) {
      mf.hParent = view;
      mf.bPVMarker = true;
      // In VR drawnWeapon is 0, so the flash keeps the shot's start position although it is still
      // parented to the view weapon.
      if (view == drawnWeapon) mf.vPos = muzzle;
      flash = mgr->CreateSFX(SFX_MUZZLEFLASH, &mf);
    }
  }
  // Fire sound of others' shots.
  if ((fireFlags_ & 0x1900) && !localShot) {
    // 0x1000 wins over 0x800, and both are constant bits. The alternate sound therefore needs a
    // shot that clears 0x1000, and the plain one a shot that clears both.
    const int32_t kind = (fireFlags_ & 0x1000) ? kSilencedFireSound : (fireFlags_ & 0x800) ? kAltFireSound : kFireSound;
    host.PlayWeaponSound(weapon_, shot_.startPos, kind);
  }
  // Mark.
  if ((impactFlags_ & IFX_CREATE_MARK) && SurfaceShowsMark(shot_.surfaceType) && impact) {
    MARKCREATESTRUCT mark;
    mark.vPos = shot_.impactPos;
    mark.rRot = surfaceRot_;
    // A random turn about the normal keeps repeated marks from looking alike. Only the mark's copy
    // is turned; surfaceRot_ is used again for the impact effects.
    client_->RotateAboutAxis(mark.rRot, shot_.normal, GetRandomFloat(0, kTwoPi));
    mark.fScale = impact->fMarkScale;
    mark.nAmmoId = shot_.ammoId;
    // CMarkSFX picks the picture from the surface and ammo and may refuse, for instance in a
    // crowded spot.
    mark.nSurfaceType = shot_.surfaceType;
    markFx = mgr->CreateSFX(SFX_MARK, &mark);
  }
  // Tracer.
  if ((fireFlags_ & 0x10) && host.GetGameVarInt("Tracers", 1) != 0 && ammo_->pTracerFX && length_ > 100) {
    // Shots of 100 units or less don't get this far, so close hits draw no tracer.
    TRCREATESTRUCT tr;
    tr.vStartPos = shot_.startPos;
    tr.vEndPos = shot_.impactPos;
    tr.pTracerFX = ammo_->pTracerFX;
    if ((tracer = mgr->CreateSFX(SFX_TRACER, &tr))) tracer->Update();
  }
  // Beams.
  if (fire) {
    // However large the record's count is, at most five beam entries are read, and empty ones are
    // skipped.
    for (int i = 0; i < fire->nNumBeamFX && i < 5; ++i)
      if (fire->pBeamFX[i]) fxcreate::CreateBeamFX(fire->pBeamFX[i], shot_.startPos, shot_.impactPos);
  }
  if (sfx::CineTrace())
    std::fprintf(stderr, "[weaponfx] made shell=%p flash=%p mark=%p tracer=%p from=(%.0f,%.0f,%.0f)\n",
                 static_cast<void*>(shell), static_cast<void*>(flash), static_cast<void*>(markFx),
                 static_cast<void*>(tracer), shot_.startPos.x, shot_.startPos.y, shot_.startPos.z);
  // Impact effect; its sound plays below, by surface.
  if (impact) {
    ImpactFXParams p;
    p.pos = shot_.impactPos;
    p.dir = dir_;
    p.normal = shot_.normal;
    p.rot = surfaceRot_;
    p.surfaceId = shot_.surfaceType;
    p.playSound = false;
    p.radius = static_cast<float>(ammo_->nAreaDamageRadius);
    // The flash reaches five times as far as the damage: an area radius of 200 gives 1000.
    p.flashRange = p.radius * 5;
    fxcreate::CreateImpactFX(impact, p);
  }
  // Blood.
  if (shot_.surfaceType == 2 && ammo_->eType == 0 && ammo_->eInstDamageType == 2 && host.GetGameVarInt("Gore", 1) != 0)
    CreateBloodSplats();
  // Surface effects.
  const CSurfaceMgr* surfaces = CSurfaceMgr::Instance();
  // A missing manager or an unknown surface leaves this null, and the surface effects are skipped.
  const SurfaceRecord* surface = surfaces ? surfaces->GetSurface(shot_.surfaceType) : nullptr;
  const CFXButeMgr* fx = CFXButeMgr::Instance();
  if (impact && impact->bDoSurfaceFX && surface && fx) {
    // A hit under liquid uses the surface's underwater showers in place of its scale effects and
    // normal showers, not on top of them.
    if (IsPointInLiquid(client_, shot_.impactPos)) {
      for (int i = 0; i < surface->nNumUWImpactPShowerFX && i < SurfaceRecord::kMaxFX; ++i)
        fxcreate::CreatePShowerFX(fx->GetPShowerFX(surface->aUWImpactPShowerFXIds[i]), shot_.impactPos, dir_,
                                  shot_.normal);
    } else {
      for (int i = 0; i < surface->nNumImpactScaleFX && i < SurfaceRecord::kMaxFX; ++i)
        fxcreate::CreateScaleFX(fx->GetScaleFX(surface->aImpactScaleFXIds[i]), shot_.impactPos, dir_, &shot_.normal,
                                &surfaceRot_);
      for (int i = 0; i < surface->nNumImpactPShowerFX && i < SurfaceRecord::kMaxFX; ++i)
        fxcreate::CreatePShowerFX(fx->GetPShowerFX(surface->aImpactPShowerFXIds[i]), shot_.impactPos, dir_,
                                  shot_.normal);
    }
  }
  // Liquid surface.
  if (shot_.surfaceType == ST_LIQUID && !IsPointInLiquid(client_, shot_.startPos)) {
    if (sfx::CineTrace())
      std::fprintf(stderr, "[weaponfx] liquid hit at (%.0f,%.0f,%.0f)\n", shot_.impactPos.x, shot_.impactPos.y,
                   shot_.impactPos.z);
    // The ripple needs only the horizontal position. The shower after it goes straight up,
    // whatever the angle of the shot.
    host.AddWaterRipple(shot_.impactPos.x, shot_.impactPos.z, 1.0f);
    if (fx)
      fxcreate::CreatePShowerFX(fx->GetPShowerFXByName("Liquid"), shot_.impactPos, KRVector{0, 1, 0},
                                KRVector{0, 1, 0});
  }
  // Impact sound.
  CGameSoundMgr* sounds = host.GetSoundMgr();
  if (impact && sounds) {
    const std::string sound = GetImpactSound(shot_.surfaceType, shot_.ammoId);
    if (sfx::CineTrace())
      std::fprintf(stderr, "[impactsnd] surf=%d -> '%s' r=%.0f\n", shot_.surfaceType,
                   sound.empty() ? "(none)" : sound.c_str(), static_cast<float>(impact->nSoundRadius));
    // An empty name means this surface and ammo have no impact sound.
    if (!sound.empty())
      sounds->PlaySoundFromPos(shot_.impactPos, sound.c_str(), static_cast<float>(impact->nSoundRadius), 0, 0, 100);
  }
  // Must stay false even though all went well: the effects made above live on by themselves, while
  // a kept shot object would have nothing left to do.
  return false;
}

// Casts rays onward from the hit point along the shot and lays a fading sprite where each one
// meets the world. The first ray goes dead straight and acts as a test: if it finds no wall in
// range, there are no splats at all. The later rays are spread at random, and their misses are
// just skipped.
void CWeaponFX::CreateBloodSplats() {
  CSFXMgr* mgr = sfx::Manager();
  if (!mgr || !client_) return;
  SFXHost& host = sfx::Host();
  const float range = host.GetGameVarFloat("BloodSplatsRange", 500);
  const float perturb = host.GetGameVarFloat("BloodSplatsPerturb", 100);
  const int32_t minNum = host.GetGameVarInt("BloodSplatsMinNum", 3);
  const int32_t maxNum = host.GetGameVarInt("BloodSplatsMaxNum", 10);
  const float minLife = host.GetGameVarFloat("BloodSplatsMinLifetime", 5);
  const float maxLife = host.GetGameVarFloat("BloodSplatsMaxLifetime", 10);
  const float minScale = host.GetGameVarFloat("BloodSplatsMinScale", 0.01f);
  const float maxScale = host.GetGameVarFloat("BloodSplatsMaxScale", 0.05f);
  const bool bigBlood = host.GetGameVarInt("BigBlood", 0) != 0;
  const float sizeScale = host.GetGameVarFloat("BigBloodSizeScale", 5);
  const float lifeScale = host.GetGameVarFloat("BigBloodLifeScale", 3);
  const int32_t count = GetRandom(minNum, maxNum);
  KRVector right, up, forward;
  client_->GetRotationAxes(shotRot_, right, up, forward);
  for (int32_t i = 0; i < count; ++i) {
    KRVector dir = dir_;
    if (i > 0) {
      // The setting counts in thousandths: the default 100 shifts the unit direction by up to 0.1
      // on each axis, which is up to 50 units sideways at the default range of 500.
      dir = dir + right * (GetRandomFloat(-perturb, perturb) / 1000.0f);
      dir = dir + up * (GetRandomFloat(-perturb, perturb) / 1000.0f);
    }
    IntersectQuery q;
    q.from = shot_.impactPos;
    q.to = shot_.impactPos + dir * range;
    IntersectInfo hit;
    // A hit on something other than the world, such as a character, counts as a miss.
    const bool hitWorld = client_->IntersectSegment(&q, &hit) && host.IsWorldObject(hit.object);
    if (!hitWorld) {
      if (i == 0) return;
      continue;
    }
    const int32_t surface = SurfaceOfHit(client_, hit);
    // These two surface types end the whole loop, not just this ray; splats already laid remain.
    if (surface == 110 || surface == 202) return;
    BSCREATESTRUCT bs;
    client_->RotationFromForwardUp(bs.rRot, hit.planeNormal, KRVector{0, 1, 0});
    client_->RotateAboutAxis(bs.rRot, hit.planeNormal, GetRandomFloat(0, kTwoPi));
    // Pulled back 2 units along the ray so that the sprite doesn't lie in the wall's own plane,
    // where the two would flicker.
    bs.vPos = hit.point - dir * 2.0f;
    float s = GetRandomFloat(minScale, maxScale);
    if (bigBlood) s *= sizeScale;
    bs.vInitialScale = bs.vFinalScale = KRVector{s, s, 1};
    bs.bUseUserColors = false;
    bs.fInitialAlpha = 1.0f;
    bs.fFinalAlpha = 0.0f;
    // With BigBlood on and the other defaults, lifetimes of 5 to 10 become 15 to 30, and scales of
    // 0.01 to 0.05 become 0.05 to 0.25.
    bs.fLifeTime = GetRandomFloat(minLife, maxLife) * (bigBlood ? lifeScale : 1.0f);
    bs.fDelayTime = 0;
    bs.dwFlags = 0x209;
    bs.bMultiply = true;
    bs.nType = 3;
    char file[64];
    // The + 1 is there because the file names count from 1 while the random number starts at 0.
    std::snprintf(file, sizeof file, "Sfx\\Test\\Spr\\BloodL%d.spr", GetRandom(0, 3) + 1);
    CopyText(bs.szFile, file);
    CSpecialFX* splat = mgr->CreateSFX(SFX_BASESCALE, &bs);
    if (sfx::CineTrace())
      std::fprintf(stderr, "[weaponfx] blood splat '%s' at (%.0f,%.0f,%.0f) facing (%.1f,%.1f,%.1f) -> %p\n", file,
                   bs.vPos.x, bs.vPos.y, bs.vPos.z, hit.planeNormal.x, hit.planeNormal.y, hit.planeNormal.z,
                   static_cast<void*>(splat));
    if (splat) splat->Update();
  }
}
