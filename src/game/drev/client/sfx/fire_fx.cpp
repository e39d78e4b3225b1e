/*
 * Builds a fire from up to three smoke systems, a flickering light, a sound and occasional sparks,
 * all sized from one radius. Init fixes the scale g_ and the switches, CreateObject builds the
 * parts in order and stops at the first visual part that fails, and Update drives them. The server
 * object's user flag 0x1 turns sound and sparks on and off while the fire runs.
 */
#include "drev/client/sfx/fire_fx.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "drev/shared/game_random.h"
#include "engine_services.h"
#include "drev/client/sfx/sfx_host.h"
#include "drev/client/sfx/sfx_mgr.h"
#include "drev/shared/sound_mgr.h"

CFireFX::~CFireFX() {
  if (sound_) sfx::Host().KillSound(sound_);
  sound_ = 0;
  light_.reset();
  smoke_.reset();
  flame1_.reset();
  flame2_.reset();
}

bool CFireFX::Init(const SFXCREATESTRUCT* cs) {
  const auto* fire = dynamic_cast<const FIRECREATESTRUCT*>(cs);
  if (!fire) return false;
  serverObject_ = fire->hServerObj;
  f_ = fire->body;
  pos_ = KRVector{};  // the message carries no position: the server object gives it
  // A radius that is not finite becomes 0 and is then raised to 20, so g_ stays between 0.2 and 5,
  // with 1 standing for a radius of 100.
  radius_ = std::clamp(std::isfinite(f_.radius) ? f_.radius : 0.0f, 20.0f, 500.0f);
  g_ = radius_ / 100.0f;
  // Smoke-only wins over the other switches; clearing them here also keeps Update from starting
  // sound or sparks.
  if (f_.smokeOnly) {
    f_.createLight = 0;
    f_.createSparks = 0;
    f_.createSound = 0;
  }
  return true;
}

bool CFireFX::InitFromMessage(ObjectHandle serverObject, IKRMessage* msg) {
  if (!msg) return false;
  FIRECREATESTRUCT cs;
  cs.hServerObj = serverObject;
  GameBodyView body = TakeMessageBody(msg);
  cs.Read(body);
  return Init(&cs);
}

// Fills out only when every step has worked; otherwise the local pointer frees the half-made
// system. The texture in sm is overwritten on each call, so the caller can reuse the struct.
bool CFireFX::MakeSystem(std::unique_ptr<CSmokeFX>* out, SMCREATESTRUCT& sm, const char* textureKey) {
  const std::string texture = sfx::Host().GetSpecialFXString(textureKey);
  if (texture.empty()) {
    drev::compat::GameLog(0, "[sfx] fire: no \"%s\" in the SpecialFX attributes", textureKey);
    return false;
  }
  CopyText(sm.szTexture, texture.c_str());
  auto system = std::make_unique<CSmokeFX>();
  if (!system->Init(&sm) || !system->CreateObject(client_)) return false;
  if (const ObjectHandle h = system->GetObject()) client_->SetObjectFlags(h, client_->GetObjectFlags(h) | 0x4000u);
  system->Update();
  *out = std::move(system);
  return true;
}

void CFireFX::PlayFireSound() {
  CGameSoundMgr* sounds = sfx::Host().GetSoundMgr();
  if (!sounds) return;
  const std::string file = sfx::Host().GetSpecialFXString("FireSnd");
  sound_ = sounds->PlaySoundFromPos(pos_, file.c_str(), f_.soundRadius, 1, 20, 100, 1.0f);
}

bool CFireFX::CreateObject(IKRClient* client) {
  if (!CSpecialFX::CreateObject(client)) return false;
  if (!sfx::Host().HasClientShell()) return false;
  uint32_t user = 0;
  if (serverObject_) client_->GetObjectUserFlags(serverObject_, &user);
  drev::compat::GameLog(0, "[F168] FireFX created hServer=%d radius=%.1f srvUsrFlags=0x%X pos=(%.0f,%.0f,%.0f)",
                        serverObject_ ? 1 : 0, radius_, user, pos_.x, pos_.y, pos_.z);
  // An all-zero position counts as not yet known and is taken from the server object.
  if (pos_ == KRVector{} && serverObject_) client_->GetObjectPos(serverObject_, &pos_);

  const float g = g_;
  // Flame spread grows faster than the radius above 1 and is reduced below it: g 0.6 gives 0.4, g
  // 2 gives 3.
  const float h = g < 1 ? g / 1.5f : g * 1.5f;
  // One struct serves all three systems, so a field that is not set again carries over: the second
  // flame keeps the first one's position and create interval.
  SMCREATESTRUCT sm;
  sm.hServerObj = serverObject_;
  sm.bDistanceScaling = true;
  sm.fNearDistance = 300;
  sm.fFarDistance = 300 + 300 * g;
  sm.fLifeTime = 100000;
  sm.dwSystemFlags = 0;
  sm.vColor1 = KRVector{100, 100, 100};
  sm.vColor2 = KRVector{150, 150, 150};
  if (f_.createSmoke) {
    sm.bAdditive = false;
    sm.bAlphaOverLife = true;
    sm.bScaleOverLife = true;
    sm.fStartScale = 1.0f;
    sm.fEndScale = 0.5f;
    sm.fStartAlpha = 1.0f;
    sm.fEndAlpha = 0;
    sm.vPos = KRVector{pos_.x, pos_.y + std::min(50.0f, 20 * g), pos_.z};
    sm.vMinDriftVel = KRVector{-2, 15, -2};
    sm.vMaxDriftVel = KRVector{2, 50, 2};
    sm.fVolumeRadius = 7.5f * g;
    sm.fRadius = std::min(7000 * g, 9100.0f);
    sm.fCreateDelta = 0.25f;
    // The limits hold large and small fires in range: at g 1 the particles live 2 to 4 seconds,
    // while at g 5 both bounds are cut to 6.
    sm.fMinParticleLife = std::clamp(2 * g, 0.5f, 6.0f);
    sm.fMaxParticleLife = std::clamp(4 * g, 0.5f, 6.0f);
    sm.nNumParticles = 2;
    if (!MakeSystem(&smoke_, sm, "FireSmokeTex")) return false;
  }
  if (f_.smokeOnly) return true;

  sm.bAdditive = true;
  sm.vPos = pos_;
  sm.vMinDriftVel = KRVector{-2, 8, -2};
  sm.vMaxDriftVel = KRVector{2, 15, 2};
  sm.fVolumeRadius = 10 * h;
  sm.fRadius = std::min(4000 * g, 4000.0f);
  sm.fCreateDelta = 0.1f;
  sm.fMinParticleLife = std::clamp(g, 0.25f, 2.0f);
  sm.fMaxParticleLife = std::clamp(2 * g, 0.25f, 2.0f);
  sm.nNumParticles = 3;
  if (!MakeSystem(&flame1_, sm, "FireTex")) return false;

  sm.vMinDriftVel = KRVector{-2, 25, -2};
  sm.vMaxDriftVel = KRVector{2, 35, 2};
  sm.fVolumeRadius = 5 * h;
  sm.fRadius = std::min(3000 * g, 4000.0f);
  sm.fMinParticleLife = std::clamp(0.5f * g, 0.25f, 2.0f);
  sm.fMaxParticleLife = std::clamp(1.25f * g, 0.25f, 2.0f);
  sm.nNumParticles = 5;
  if (!MakeSystem(&flame2_, sm, "FireTex2")) return false;

  if (f_.createSound) PlayFireSound();

  if (f_.createLight) {
    LIGHTFXCREATESTRUCT l;
    l.hServerObj = serverObject_;
    l.vOffset = f_.lightOffset;
    LightFXBody& b = l.body;
    b.colour = f_.lightColor;
    b.lightFlags = 0x40;
    b.intensityMin = b.intensityMax = 1.0f;
    b.intensityWaveform = LWF_NONE;
    b.intensityFreq = 1.0f;
    // The flicker runs between this radius and one a tenth larger: 100 swings up to about 110.
    const float r = std::clamp(f_.lightRadius, 20.0f, 300.0f);
    b.radiusMin = r;
    b.radiusMax = r * 1.1f;
    b.radiusWaveform = LWF_FLICKER2;
    b.radiusFreq = f_.lightFrequency;
    b.radiusPhase = f_.lightPhase;
    light_ = std::make_unique<CLightFX>();
    if (!light_->Init(&l) || !light_->CreateObject(client_)) {
      light_.reset();
      return false;
    }
  }
  return true;
}

bool CFireFX::Update() {
  if (!client_ || !serverObject_ || wantRemove_) return false;
  // The systems are updated before the flag test below, so smoke, flames and light keep going
  // while the flag is off.
  if (smoke_ && f_.createSmoke) smoke_->Update();
  if (light_ && f_.createLight) light_->Update();
  if (flame1_) flame1_->Update();
  if (flame2_) flame2_->Update();

  uint32_t user = 0;
  client_->GetObjectUserFlags(serverObject_, &user);
  // With the flag off the sound stops but the effect stays alive. Clearing the handle is what lets
  // the sound start again below once the flag returns.
  if (!(user & 0x1u)) {
    if (sound_) {
      sfx::Host().KillSound(sound_);
      sound_ = 0;
    }
    return true;
  }
  if (f_.createSound && !sound_) PlayFireSound();
  // One chance in ten per update, so the rate follows the frame rate: about 6 bursts a second at
  // 60 updates.
  if (f_.createSparks && GetRandom(1, 10) == 1 && sfx::Host().HasClientShell()) {
    if (CSFXMgr* mgr = sfx::Manager()) {
      const float g = g_;
      RANDOMSPARKSCREATESTRUCT rs;
      rs.hServerObj = serverObject_;
      rs.bDistanceScaling = true;
      rs.fNearDistance = 300;
      rs.fFarDistance = 300 * g + 300;
      rs.vPos = KRVector{};
      // The upward speed is 50 to 70 at g 1; a g of 0.2 would give 10 to 14 and is raised to 30,
      // and a g of 5 is cut to 100.
      rs.vDir = KRVector{0, std::clamp(GetRandomFloat(50, 70) * g, 30.0f, 100.0f), 0};
      rs.nSparks = static_cast<uint8_t>(GetRandom(1, 5));
      rs.fDuration = GetRandomFloat(1, 2) * g;
      rs.vMinVelAdjust = KRVector{1, 3, 1};
      rs.vMaxVelAdjust = KRVector{1, 6, 1};
      rs.fRadius = std::clamp(300 * g, 100.0f, 500.0f);
      mgr->CreateSFX(SFX_RANDOMSPARKS, &rs);
    }
  }
  return true;
}
