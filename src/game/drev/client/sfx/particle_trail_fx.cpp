/*
 * Lays a trail as a chain of short lived particle systems. The trail itself draws nothing: Init
 * picks colours, timings and counts from the type bits, and Update hands them to a new segment
 * through the effects manager at intervals. Each segment then lives on its own, choosing its
 * texture and liquid look in CreateObject, filling the path in its updates and fading out, so
 * several can overlap behind one object.
 */
#include "drev/client/sfx/particle_trail_fx.h"

#include "drev/client/sfx/client_physics.h"
#include "drev/shared/game_random.h"
#include "drev/client/sfx/sfx_mgr.h"

namespace {

float Setting(const char* name, float def) { return sfx::Host().GetGameVarFloat(name, def); }

// The first liquid container at the point: its code (0 none).
uint16_t LiquidCodeAt(IKRClient* client, const KRVector& point) {
  ObjectHandle container = 0;
  if (client->FindContainersAtPoint(&point, &container, 1) == 0 || !container) return 0;
  uint32_t userFlags = 0;
  client->GetObjectUserFlags(container, &userFlags);
  if (!(userFlags & 0x1)) return 0;
  uint16_t code = 0;
  client->GetContainerCode(container, &code);
  return (code == 1 || code == 2 || code == 4) ? code : 0;
}

}  // namespace

bool CParticleTrailFX::Init(const SFXCREATESTRUCT* cs) {
  const auto* pt = dynamic_cast<const PTCREATESTRUCT*>(cs);
  if (!pt) return false;
  serverObject_ = pt->hServerObj;
  type_ = pt->nType;
  const float numPerPuff = Setting("SmokeTrailNumPerPuff", 1);
  const KRVector c1{Setting("SmokeTrailColor1R", 150), Setting("SmokeTrailColor1G", 150),
                    Setting("SmokeTrailColor1B", 150)};
  const KRVector c2{Setting("SmokeTrailColor2R", 230), Setting("SmokeTrailColor2G", 230),
                    Setting("SmokeTrailColor2B", 230)};
  const float lifetime = Setting("SmokeTrailLifetime", 1.5f);
  const float lwFade = Setting("SmokeTrailLWFadetime", 0.2f);
  const float swFade = Setting("SmokeTrailSWFadetime", 0.2f);
  const float sbFade = Setting("SmokeTrailSBFadetime", 0.3f);
  const float segTime = Setting("SmokeTrailSegtime", 0.1f);
  const KRVector drift{Setting("SmokeTrailDriftOffsetX", 0), Setting("SmokeTrailDriftOffsetY", 20),
                       Setting("SmokeTrailDriftOffsetZ", 5)};
  // The tests run in order, so a type with several bits takes the first match: blood, then gib
  // smoke, then smoke. Only the last uses the settings read above.
  if (type_ & PT_BLOOD) {
    driftOffset_ = KRVector{60, 60, 60};
    colour1_ = KRVector{150, 150, 150};
    colour2_ = KRVector{200, 200, 200};
    lifetime_ = 0.3f;
    fadeTime_ = 0.25f;
    segmentTime_ = 0.1f;
    perPuff_ = 1;
  } else if (type_ & PT_GIBSMOKE) {
    driftOffset_ = KRVector{60, 60, 60};
    colour1_ = KRVector{100, 100, 100};
    colour2_ = KRVector{125, 125, 125};
    lifetime_ = 0.75f;
    fadeTime_ = 0.25f;
    segmentTime_ = 0.1f;
    perPuff_ = 1;
  } else if (type_ & (PT_SMOKE | PT_SMOKE_LONG | PT_SMOKE_BLACK)) {
    driftOffset_ = drift;
    colour1_ = c1;
    colour2_ = c2;
    // Short and black smoke live half the setting, 0.75 s of the default 1.5; long smoke alone
    // gets all of it.
    lifetime_ = (type_ & (PT_SMOKE | PT_SMOKE_BLACK)) ? lifetime * 0.5f : lifetime;
    // Despite its name fadeTime_ is how long a segment emits; the fade after that is timed by
    // lifetime_. By default short smoke emits for 0.2 s and a new segment is due after 0.1 s, so
    // neighbours overlap and the trail has no gaps.
    fadeTime_ = (type_ & PT_SMOKE) ? swFade : (type_ & PT_SMOKE_LONG) ? lwFade : sbFade;
    segmentTime_ = segTime;
    perPuff_ = static_cast<int32_t>(numPerPuff);
  }
  return true;
}

bool CParticleTrailFX::Update() {
  CSFXMgr* mgr = sfx::Manager();
  if (!sfx::Host().HasClientShell() || !mgr || !mgr->GetClient() || !serverObject_ || wantRemove_) return false;
  IKRClient* client = mgr->GetClient();
  const float now = client->GetTime();
  if (lastSegment_ < 0 || now > lastSegment_ + segmentTime_) {
    PTSCREATESTRUCT cs;
    cs.hServerObj = serverObject_;
    cs.nType = type_;
    cs.vColor1 = colour1_;
    cs.vColor2 = colour2_;
    cs.vDriftOffset = driftOffset_;
    cs.fLifeTime = lifetime_;
    cs.fFadeTime = fadeTime_;
    cs.fOffsetTime = emissionInterval_;
    cs.nNumPerPuff = static_cast<uint8_t>(perPuff_);
    cs.fGravity = 0;
    cs.fRadius = (type_ & PT_BLOOD) ? 600.0f : (type_ & PT_GIBSMOKE) ? 1250.0f : Setting("SmokeTrailParticleRadius", 2000);
    // Updating at once records the start point while the object is still where the segment was
    // made; left to a later frame, the segment would miss the path covered until then. If no
    // segment comes back, the trail waits for its next interval.
    if (CSpecialFX* segment = mgr->CreateSFX(SFX_PARTICLETRAILSEGMENT, &cs)) segment->Update();
    lastSegment_ = now;
  }
  return true;
}

bool CParticleTrailSegmentFX::Init(const SFXCREATESTRUCT* cs) {
  const auto* ps = dynamic_cast<const PTSCREATESTRUCT*>(cs);
  if (!ps) return false;
  InitBase(*ps);
  minColour_ = ps->vColor1;
  maxColour_ = ps->vColor2;
  driftOffset_ = ps->vDriftOffset;
  type_ = ps->nType;
  lifetime_ = ps->fLifeTime;
  fadeTime_ = ps->fFadeTime;
  emissionInterval_ = ps->fOffsetTime;
  particleRadius_ = ps->fRadius;
  gravity_ = ps->fGravity;
  perPuff_ = ps->nNumPerPuff;
  bps_.bFixedPosition = true;
  return true;
}

bool CParticleTrailSegmentFX::CreateObject(IKRClient* client) {
  if (!client || !serverObject_) return false;
  const float startScale = Setting("SmokeTrailStartScale", 1);
  const float startAlpha = Setting("SmokeTrailStartAlpha", 0.9f);
  const float endAlpha = Setting("SmokeTrailEndAlpha", 0);
  const char* texture = nullptr;
  const char* endScaleName = nullptr;
  if (type_ & PT_SMOKE_LONG) {
    texture = "SFX\\Smoke\\Spr\\WhiteTrailLong.spr";
    endScaleName = "SmokeTrailLWEndScale";
  } else if (type_ & PT_SMOKE) {
    texture = "SFX\\Smoke\\Spr\\WhiteTrailShort.spr";
    endScaleName = "SmokeTrailSWEndScale";
  } else if (type_ & PT_SMOKE_BLACK) {
    texture = "SFX\\Smoke\\Spr\\BlackTrailShort.spr";
    endScaleName = "SmokeTrailSBEndScale";
  } else if (type_ & PT_GIBSMOKE) {
    texture = "SFX\\Impact\\Spr\\Smoke.spr";
    endScaleName = "SmokeTrailSWEndScale";
  }
  if (texture) {
    bps_.bScaleOverLife = true;
    bps_.fStartScale = startScale;
    bps_.fEndScale = Setting(endScaleName, 15);
    bps_.bAlphaOverLife = true;
    bps_.fStartAlpha = startAlpha;
    bps_.fEndAlpha = endAlpha;
    SetTexture(texture);
  } else if (type_ & PT_BLOOD) {
    SetTexture(GetRandom(0, 1) == 0 ? "SFX\\Particle\\Blood_1.dtx" : "SFX\\Particle\\Blood_2.dtx");
  }
  KRVector serverPos;
  client->GetObjectPos(serverObject_, &serverPos);
  // Liquid is tested once, at creation: a segment begun in air stays smoke when its object dives,
  // and the next one started there turns to bubbles.
  if (const uint16_t code = LiquidCodeAt(client, serverPos)) {
    if (type_ & PT_BLOOD) {
      lifetime_ = 0;
      fadeTime_ = 0;
      wantRemove_ = true;
      return false;
    }
    // Overrides the smoke look chosen above, though the scale and alpha over life set there stay
    // on. The tripled count must fit a byte, so perPuff_ may be 85 at most.
    particleRadius_ = 500;
    gravity_ = 5;
    perPuff_ = static_cast<uint8_t>(perPuff_ * 3);
    SetTexture("SFX\\Particle\\GreySphere_1.dtx");
    if (code == 1) {
      minColour_ = KRVector{235, 235, 235};
      maxColour_ = KRVector{235, 235, 255};
    } else if (code == 2) {
      minColour_ = KRVector{200, 200, 0};
      maxColour_ = KRVector{255, 255, 0};
    } else {
      minColour_ = maxColour_ = KRVector{200, 200, 255};
    }
  }
  return CBaseParticleSystemFX::CreateObject(client);
}

bool CParticleTrailSegmentFX::Update() {
  if (!clientObject_ || !client_) return false;
  if (!CBaseParticleSystemFX::Update()) return false;
  const float now = client_->GetTime();
  KRVector objectPos;
  client_->GetObjectPos(clientObject_, &objectPos);
  if (firstUpdate_) {
    firstUpdate_ = false;
    if (!serverObject_) return false;
    start_ = lastEmission_ = now;
    KRVector serverPos;
    client_->GetObjectPos(serverObject_, &serverPos);
    // Nothing is emitted on this first pass, since now equals lastEmission_; it only fixes where
    // the path begins.
    lastOffset_ = serverPos - objectPos;
  }
  if (!wantRemove_ && now <= start_ + fadeTime_) {
    if (now > lastEmission_ + emissionInterval_ && serverObject_) {
      KRVector serverPos;
      client_->GetObjectPos(serverObject_, &serverPos);
      const KRVector offset = serverPos - objectPos;
      // The move since the last emission is split evenly: 100 units in 5 steps puts puffs at 0,
      // 20, 40, 60 and 80, and the end point starts the next round. Blood and gib smoke take 20
      // steps for a denser line.
      const int steps = lastEmission_ <= 0 ? 1 : (type_ & (PT_BLOOD | PT_GIBSMOKE)) ? 20 : 5;
      const KRVector stepOffset = (offset - lastOffset_) * (1.0f / static_cast<float>(steps));
      const float stepTime = (now - lastEmission_) / static_cast<float>(steps);
      const int32_t n = GetNumParticles(perPuff_);
      KRVector point = lastOffset_;
      float life = 5;
      for (int s = 0; s < steps; ++s) {
        for (int32_t k = 0; k < n; ++k) {
          const KRVector pos = point + KRVector{GetRandomFloat(-0.5f, 0.5f), GetRandomFloat(-0.5f, 0.5f),
                                                GetRandomFloat(-0.5f, 0.5f)};
          // Drift is one sided along x and even about zero along z: an offset of 60 gives -120 to
          // -60 in x and -60 to 60 in z.
          const KRVector vel{GetRandomFloat(-2.0f * driftOffset_.x, -driftOffset_.x), GetRandomFloat(5, 6),
                             GetRandomFloat(-driftOffset_.z, driftOffset_.z)};
          KRVector colour;
          GetRandomColor(&colour);
          client_->AddParticle(clientObject_, &pos, &vel, &colour, life);
        }
        point = point + stepOffset;
        // Later points get slightly more life because the object passed them later: 0.05 s over 5
        // steps gives 5, 5.01, 5.02, 5.03 and 5.04.
        life += stepTime;
      }
      lastOffset_ = offset;
      lastEmission_ = now;
    }
    return true;
  }
  // Emission is over, so the whole object fades, timed from the last emission: with a lifetime of
  // 0.75 and 0.25 s gone the alpha is 0.67. Ending here first keeps the alpha from going below
  // zero.
  if (now > lastEmission_ + lifetime_) return false;
  float r = 1, g = 1, b = 1, a = 1;
  client_->GetObjectColor(clientObject_, &r, &g, &b, &a);
  client_->SetObjectColor(clientObject_, r, g, b, lifetime_ > 0 ? (lifetime_ - (now - lastEmission_)) / lifetime_ : 0);
  return true;
}
