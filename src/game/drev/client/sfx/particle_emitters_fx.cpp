/*
 * Turns create structs into particle systems that emit, pause and fade by the client's clock. Init
 * copies the struct into cs_ and the base's fields, CreateObject has the base make the object and
 * then works from cs_, and Update returns false when the effect is to end, so they must run in
 * that order. The shower and the sparks emit everything in CreateObject and afterwards only fade;
 * the level system and the smoke emit from Update and pause while their server object is switched
 * off.
 */
#include "drev/client/sfx/particle_emitters_fx.h"

#include <algorithm>
#include <cmath>

#include "engine_services.h"
#include "drev/shared/game_random.h"
#include "drev/client/sfx/sfx_mgr.h"

// Starts from the axes the engine gives. When one forward component reaches 0.95, about 18 degrees
// from a world axis, right and up become fixed world axes and that component becomes exactly 1 or
// -1; the other two stay as they are. Straight up needs this, being parallel to the up vector
// passed in, which leaves right and up undetermined: it gives right (1, 0, 0) and up (0, 0, 1).
void GetConeAxes(IKRMath* math, const KRVector& direction, KRVector* right, KRVector* up, KRVector* forward) {
  KRRotation rot;
  math->RotationFromForwardUp(rot, direction, KRVector{0, 1, 0});
  KRVector r, u, f;
  math->GetRotationAxes(rot, r, u, f);
  if (std::fabs(f.y) >= 0.95f) {
    f.y = f.y > 0 ? 1.0f : -1.0f;
    r = KRVector{1, 0, 0};
    u = KRVector{0, 0, 1};
  } else if (std::fabs(f.x) >= 0.95f) {
    f.x = f.x > 0 ? 1.0f : -1.0f;
    r = KRVector{0, 1, 0};
    u = KRVector{0, 0, 1};
  } else if (std::fabs(f.z) >= 0.95f) {
    f.z = f.z > 0 ? 1.0f : -1.0f;
    r = KRVector{1, 0, 0};
    u = KRVector{0, 1, 0};
  }
  *right = r;
  *up = u;
  *forward = f;
}

namespace {

// Whether the server object's user flag 0x1 (switched on) is set.
bool ServerObjectOn(IKRClient* client, ObjectHandle object) {
  uint32_t userFlags = 0;
  client->GetObjectUserFlags(object, &userFlags);
  return (userFlags & 0x1) != 0;
}

void SetShown(IKRClient* client, ObjectHandle object, bool shown) {
  const uint32_t flags = client->GetObjectFlags(object);
  client->SetObjectFlags(object, shown ? (flags | 1u) : (flags & ~1u));
}

bool IsShown(IKRClient* client, ObjectHandle object) { return (client->GetObjectFlags(object) & 1u) != 0; }

// The object's alpha falls linearly from 1 at the start to 0 at start + duration.
void FadeObject(IKRClient* client, ObjectHandle object, float duration, float elapsed) {
  float r = 1, g = 1, b = 1, a = 1;
  client->GetObjectColor(object, &r, &g, &b, &a);
  // With a duration of 2 and 0.5 elapsed the alpha is 0.75. A zero duration gives 0 instead of
  // dividing, and callers stop before elapsed passes the duration, so the alpha stays above or at
  // zero.
  client->SetObjectColor(object, r, g, b, duration > 0 ? (duration - elapsed) / duration : 0.0f);
}

}  // namespace

// ---- CParticleSystemFX ----

bool CParticleSystemFX::InitFromMessage(ObjectHandle serverObject, IKRMessage* msg) {
  if (!msg) return false;
  PSCREATESTRUCT cs;
  cs.hServerObj = serverObject;
  GameBodyView body = TakeMessageBody(msg);
  cs.Read(body);
  return Init(&cs);
}

bool CParticleSystemFX::Init(const SFXCREATESTRUCT* cs) {
  const auto* ps = dynamic_cast<const PSCREATESTRUCT*>(cs);
  if (!ps) return false;
  InitBase(*ps);
  cs_ = *ps;
  pos_ = ps->vPos;
  particleFlags_ = ps->dwFlags;
  particleRadius_ = ps->fParticleRadius;
  gravity_ = ps->fGravity;
  minColour_ = ps->vColor1;
  maxColour_ = ps->vColor2;
  // vDims is a half size: (10, 5, 10) gives a box from (-10, -5, -10) to (10, 5, 10) around the
  // object.
  boxMin_ = ps->vDims * -1.0f;
  boxMax_ = ps->vDims;
  return true;
}

bool CParticleSystemFX::CreateObject(IKRClient* client) {
  if (!client) return false;
  if (cs_.szTexture[0]) SetTexture(cs_.szTexture);
  if (!CBaseParticleSystemFX::CreateObject(client)) return false;
  if (clientObject_ && cs_.fBurstWait <= 0.001f)
    sfx::Host().SetParticleSystemRate(clientObject_, std::min(cs_.fParticlesPerSecond, 5000.0f));
  if (clientObject_ && serverObject_) {
    KRRotation rot;
    client_->GetObjectRotation(serverObject_, &rot);
    client_->SetObjectRotation(clientObject_, &rot);
    if (!ServerObjectOn(client_, serverObject_)) SetShown(client_, clientObject_, false);
  }
  return true;
}

bool CParticleSystemFX::Update() {
  if (!clientObject_ || !client_ || wantRemove_) return false;
  const float now = client_->GetTime();
  if (serverObject_) {
    // Switched off, the system emits nothing but stays visible until its last particles have lived
    // out their time, and only then is hidden. While hidden, the emission time is kept at now and
    // the carry at zero, so the time spent off is not owed when it comes on again.
    if (!ServerObjectOn(client_, serverObject_)) {
      if (!IsShown(client_, clientObject_)) {
        lastEmission_ = now;
        carry_ = 0;
      } else if (now > lastEmission_ + cs_.fParticleLifetime) {
        SetShown(client_, clientObject_, false);
      }
      return true;
    }
    SetShown(client_, clientObject_, true);
  }
  if (firstUpdate_) {
    firstUpdate_ = false;
    lastEmission_ = now;
  }
  if (now < lastEmission_ + nextWait_) return true;
  // A gap longer than 0.0666 s counts as 0.0666 s. This also sizes the bursts: 300 particles a
  // second with a wait of 1 s owes 19.98, so 19 come out and 0.98 is carried.
  const float dt = std::min(0.0666f, now - lastEmission_);
  // The engine takes at most 5000 a second; a rate that is no number emits nothing.
  const float cap = std::floor(dt * 5000.0f);
  // At 20 particles a second and steps of 0.02 s each update owes 0.4, so two emit nothing and the
  // third, at 1.2, emits one and carries 0.2.
  float owed = dt * cs_.fParticlesPerSecond + carry_;
  if (!(owed >= 0)) owed = 0;
  float whole = std::floor(owed);
  carry_ = owed - whole;
  // Over the cap the surplus is dropped, fraction included, rather than owed to the next update.
  if (whole > cap) {
    whole = cap;
    carry_ = 0;
  }
  const int32_t count = GetNumParticles(whole > 0 ? static_cast<int32_t>(whole) : 0);
  if (count > 0)
    client_->AddParticles(clientObject_, static_cast<uint32_t>(count), &boxMin_, &boxMax_, &cs_.vMinVel, &cs_.vMaxVel,
                          &cs_.vColor1, &cs_.vColor2, cs_.fParticleLifetime, cs_.fParticleLifetime);
  // A burst wait of 2 with factors from 0.5 to 1.5 pauses for 1 to 3 seconds; without bursts the
  // wait is one millisecond.
  nextWait_ = cs_.fBurstWait > 0.001f ? cs_.fBurstWait * GetRandomFloat(cs_.fBurstWaitMin, cs_.fBurstWaitMax) : 0.001f;
  if (cs_.fRotationVelocity != 0) {
    KRRotation rot;
    client_->GetObjectRotation(clientObject_, &rot);
    client_->RotateLocalY(&rot, sfx::FrameTime() * cs_.fRotationVelocity);
    client_->SetObjectRotation(clientObject_, &rot);
  }
  lastEmission_ = now;
  return true;
}

// ---- CParticleShowerFX ----

bool CParticleShowerFX::Init(const SFXCREATESTRUCT* cs) {
  const auto* ps = dynamic_cast<const PARTICLESHOWERCREATESTRUCT*>(cs);
  if (!ps) return false;
  InitBase(*ps);
  cs_ = *ps;
  pos_ = ps->vPos;
  minColour_ = ps->vColor1;
  maxColour_ = ps->vColor2;
  particleRadius_ = ps->fRadius;
  gravity_ = ps->fGravity;
  if (ps->szTexture[0]) SetTexture(ps->szTexture);
  return true;
}

bool CParticleShowerFX::CreateObject(IKRClient* client) {
  if (!CBaseParticleSystemFX::CreateObject(client)) return false;
  if (!clientObject_ || !client_) return false;
  const float e = cs_.fEmissionRadius;
  const KRVector boxMin{-e, -e, -e}, boxMax{e, e, e};
  const float speed = VectorMagnitude(cs_.vDir);
  KRVector dir = cs_.vDir;
  if (speed > 0.00001f) dir = dir * (1.0f / speed);
  KRVector r, u, f;
  GetConeAxes(client_, dir, &r, &u, &f);
  // For vDir (0, 100, 0) the velocities lie between (-100, 2.5, -100) and (100, 100, 100), so even
  // the slowest particle moves a little forward.
  const KRVector velMin = (r * -1.0f + f * 0.025f - u) * speed;
  const KRVector velMax = (r + f + u) * speed;
  const int32_t count = GetNumParticles(cs_.nParticles);
  if (count > 0)
    client_->AddParticles(clientObject_, static_cast<uint32_t>(count), &boxMin, &boxMax, &velMin, &velMax, &minColour_,
                          &maxColour_, cs_.fDuration, cs_.fDuration);
  start_ = client_->GetTime();
  return true;
}

bool CParticleShowerFX::Update() {
  if (!clientObject_ || !client_) return false;
  const float now = client_->GetTime();
  if (now > start_ + cs_.fDuration) return false;
  FadeObject(client_, clientObject_, cs_.fDuration, now - start_);
  return true;
}

// ---- CSmokeFX ----

bool CSmokeFX::Init(const SFXCREATESTRUCT* cs) {
  const auto* sm = dynamic_cast<const SMCREATESTRUCT*>(cs);
  if (!sm) return false;
  InitBase(*sm);
  cs_ = *sm;
  SetTexture(kSmokeTexture);
  particleFlags_ = sm->dwSystemFlags;
  pos_ = sm->vPos;
  minColour_ = sm->vColor1;
  maxColour_ = sm->vColor1;
  particleRadius_ = sm->fRadius;
  gravity_ = 0;
  return true;
}

bool CSmokeFX::CreateObject(IKRClient* client) {
  if (!client) return false;
  if (cs_.szTexture[0]) SetTexture(cs_.szTexture);
  return CBaseParticleSystemFX::CreateObject(client);
}

bool CSmokeFX::Update() {
  if (!clientObject_ || !client_) return false;
  const float now = client_->GetTime();
  // The life time counts from the first update, not from creation; a negative start means no
  // update has run yet.
  if (start_ < 0) {
    start_ = now;
    lastEmission_ = now - cs_.fCreateDelta;
  }
  if (serverObject_) {
    if (!ServerObjectOn(client_, serverObject_)) {
      if (!IsShown(client_, clientObject_)) lastEmission_ = now;
      else if (now > lastEmission_ + cs_.fMaxParticleLife) SetShown(client_, clientObject_, false);
      return true;
    }
    if (!IsShown(client_, clientObject_)) {
      drev::compat::GameLog(0, "[F168] particle system SHOWN (server flag flipped visible)");
      SetShown(client_, clientObject_, true);
    }
  }
  // Past its life time the smoke emits no more but stays until its longest lived puffs are gone:
  // with the last emission at 4.9 and a maximum particle life of 2 it ends after 6.9.
  if (now > start_ + cs_.fLifeTime) return now <= lastEmission_ + cs_.fMaxParticleLife;
  // The first update always emits (its last emission is one interval back).
  if (now >= lastEmission_ + cs_.fCreateDelta || now == start_) {
    const int32_t n = GetNumParticles(cs_.nNumParticles);
    const float s = cs_.fVolumeRadius;
    for (int32_t i = 0; i < n; ++i) {
      const KRVector pos{GetRandomFloat(-s, s), -2.0f, GetRandomFloat(-s, s)};
      const KRVector vel{GetRandomFloat(cs_.vMinDriftVel.x, cs_.vMaxDriftVel.x),
                         GetRandomFloat(cs_.vMinDriftVel.y, cs_.vMaxDriftVel.y),
                         GetRandomFloat(cs_.vMinDriftVel.z, cs_.vMaxDriftVel.z)};
      KRVector colour;
      GetRandomColor(&colour);
      const float life = GetRandomFloat(cs_.fMinParticleLife, cs_.fMaxParticleLife);
      client_->AddParticle(clientObject_, &pos, &vel, &colour, life);
    }
    lastEmission_ = now;
  }
  return CBaseParticleSystemFX::Update();
}

// ---- CRandomSparksFX ----

bool CRandomSparksFX::Init(const SFXCREATESTRUCT* cs) {
  const auto* rs = dynamic_cast<const RANDOMSPARKSCREATESTRUCT*>(cs);
  if (!rs) return false;
  InitBase(*rs);
  cs_ = *rs;
  pos_ = rs->vPos;
  particleRadius_ = rs->fRadius;
  SetTexture("SFX\\Impact\\Spr\\RandomSpark.spr");
  minColour_ = KRVector{200, 200, 200};
  maxColour_ = KRVector{255, 255, 255};
  return true;
}

bool CRandomSparksFX::CreateObject(IKRClient* client) {
  if (!CBaseParticleSystemFX::CreateObject(client)) return false;
  if (!clientObject_ || !client_) return false;
  const float len = VectorMagnitude(cs_.vDir);
  KRVector dir = cs_.vDir;
  if (len > 0) dir = dir * (1.0f / len);
  KRVector r, u, f;
  GetConeAxes(client_, dir, &r, &u, &f);
  const KRVector& a = cs_.vMinVelAdjust;
  const KRVector& b = cs_.vMaxVelAdjust;
  // The adjust vectors scale right, forward and up by x, y and z, with right and up negated for
  // the minimum. With vDir (0, 50, 0), minimum (1, 0.5, 1) and maximum (1, 2, 1) the range is
  // (-50, 25, -50) to (50, 100, 50).
  const KRVector velMin = (r * -a.x + f * a.y - u * a.z) * len;
  const KRVector velMax = (r * b.x + f * b.y + u * b.z) * len;
  const KRVector boxMin{-0.5f, -0.5f, -0.5f}, boxMax{0.5f, 0.5f, 0.5f};
  const int32_t count = GetNumParticles(cs_.nSparks);
  if (count > 0)
    client_->AddParticles(clientObject_, static_cast<uint32_t>(count), &boxMin, &boxMax, &velMin, &velMax, &minColour_,
                          &maxColour_, cs_.fDuration * 0.5f, cs_.fDuration);
  start_ = client_->GetTime();
  return true;
}

bool CRandomSparksFX::Update() {
  if (!CBaseParticleSystemFX::Update()) return false;
  const float now = client_->GetTime();
  if (now > start_ + cs_.fDuration) return false;
  FadeObject(client_, clientObject_, cs_.fDuration, now - start_);
  return true;
}
