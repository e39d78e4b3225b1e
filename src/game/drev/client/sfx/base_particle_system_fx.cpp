/*
 * Runs one engine particle system for effects that derive from it. Init copies the create struct
 * and resets the members, CreateObject picks the start place and makes the engine object, and
 * SetupSystem then hands it the texture, gravity, radius and blending. Update blends size and
 * alpha over each particle's life and moves the object after its server object. The order matters:
 * SetupSystem turns particleRadius_ into a fraction of the screen width, and Update uses that
 * fraction for particle sizes.
 */
#include "drev/client/sfx/base_particle_system_fx.h"

#include <algorithm>

#include "common_services.h"
#include "drev/shared/game_random.h"
#include "drev/client/sfx/sfx_mgr.h"

// Overwrites texture, gravity, radius, flags and placement, so a derived effect that wants other
// values has to set them after this call. The colours are left as they were.
void CBaseParticleSystemFX::InitBase(const BPSCREATESTRUCT& bps) {
  serverObject_ = bps.hServerObj;
  bps_ = bps;
  SetTexture(kDefaultTexture);
  gravity_ = -500;
  particleRadius_ = 500;
  particleFlags_ = 0;
  pos_ = KRVector{};
  offset_ = KRVector{};
  rot_ = KRRotation{};
}

bool CBaseParticleSystemFX::Init(const SFXCREATESTRUCT* cs) {
  const auto* bps = dynamic_cast<const BPSCREATESTRUCT*>(cs);
  if (!bps) return false;
  InitBase(*bps);
  return true;
}

bool CBaseParticleSystemFX::CreateObject(IKRClient* client) {
  if (!CSpecialFX::CreateObject(client)) return false;
  KRVector start = pos_;
  if (serverObject_) {
    KRVector serverPos;
    client_->GetObjectPos(serverObject_, &serverPos);
    // A zero pos_ counts as "not given": the system starts on the server object with a zero offset
    // and follows it. Any other pos_ pins the system there, because bFixedPosition stops Update
    // from moving it.
    if (pos_.x == 0 && pos_.y == 0 && pos_.z == 0) start = serverPos;
    else bps_.bFixedPosition = true;
    offset_ = start - serverPos;
  }
  RemoveClientObject();
  ObjectCreateStruct ocs;
  ocs.objectType = 6;
  ocs.flags = 0x89;
  ocs.pos = start;
  ocs.rotation = rot_;
  ocs.scale = KRVector{1, 1, 1};
  ObjectHandle h = 0;
  client_->CreateObject(&h, &ocs);
  clientObject_ = h;
  // A failed creation leaves the handle at 0, which SetupSystem turns into false.
  return SetupSystem();
}

bool CBaseParticleSystemFX::SetupSystem() {
  if (!clientObject_ || !client_) return false;
  uint32_t width = 0, height = 0;
  client_->GetSurfaceDims(client_->GetScreenSurface(), &width, &height);
  if (width == 0) return false;
  // The radius is divided in place, so 500 on a screen 1000 wide becomes 0.5. A second call
  // without InitBase in between would divide the fraction again. The zero check above keeps the
  // division valid.
  particleRadius_ = particleRadius_ / static_cast<float>(width);
  client_->SetupParticleSystem(clientObject_, texture_, gravity_, particleFlags_, particleRadius_);
  if (CommonServices* services = client_->GetCommonServices()) {
    uint32_t flags2 = services->GetObjectFlags(clientObject_, 1);
    // Additive wins when both blend options are set.
    if (bps_.bAdditive) flags2 |= 0x4;
    else if (bps_.bMultiply) flags2 |= 0x8;
    services->SetObjectFlags(clientObject_, 1, flags2, 0xFFFFFFFFu);
  }
  colourRange_ = KRVector{std::max(0.0f, maxColour_.x - minColour_.x), std::max(0.0f, maxColour_.y - minColour_.y),
                          std::max(0.0f, maxColour_.z - minColour_.z)};
  return true;
}

void CBaseParticleSystemFX::GetRandomColor(KRVector* colour) {
  if (!colour) return;
  const float r = GetRandomFloat(minColour_.x, maxColour_.x);
  // With no spread in x there is nothing to divide by, so the minimum colour is the answer. The
  // default white-to-white range ends here.
  if (colourRange_.x <= 0) {
    *colour = minColour_;
    return;
  }
  *colour = KRVector{r, r * colourRange_.y / colourRange_.x, r * colourRange_.z / colourRange_.x};
}

int32_t CBaseParticleSystemFX::GetNumParticles(int32_t count) {
  if (!bps_.bDistanceScaling || !client_ || !clientObject_) return count;
  KRVector camera;
  if (!sfx::Host().GetCameraPosition(&camera)) return count;
  KRVector pos;
  client_->GetObjectPos(clientObject_, &pos);
  const KRVector d = camera - pos;
  const float d2 = VectorDot(d, d);
  const float near2 = bps_.fNearDistance * bps_.fNearDistance;
  const float far2 = bps_.fFarDistance * bps_.fFarDistance;
  if (d2 <= near2) return count;
  const float span = far2 - near2;
  // The count falls linearly with the squared distance, which saves a square root. With near 100,
  // far 300, count 20 and a distance of 200, it is (1 - 30000 / 80000) * 20 = 12.5, cut to 12.
  // Past the far distance the value goes negative and is raised to 1; a far distance not beyond
  // the near one also gives 1.
  const float scaled = span > 0 ? (1.0f - (d2 - near2) / span) * static_cast<float>(count) : 1.0f;
  return static_cast<int32_t>(std::max(1.0f, scaled));
}

void CBaseParticleSystemFX::RemoveAllParticles() {
  if (!client_ || !clientObject_) return;
  KRParticle* first = nullptr;
  KRParticle* last = nullptr;
  client_->GetParticles(clientObject_, &first, &last);
  // Each particle's link is read before the particle goes.
  for (KRParticle* p = first; p;) {
    // The walk ends at last instead of trusting its next link.
    KRParticle* next = p == last ? nullptr : p->next;
    client_->RemoveParticle(clientObject_, p);
    p = next;
  }
}

bool CBaseParticleSystemFX::Update() {
  CSpecialFX::Update();
  if (!clientObject_ || !client_) return false;
  if (bps_.bScaleOverLife || bps_.bAlphaOverLife) {
    KRParticle* first = nullptr;
    KRParticle* last = nullptr;
    client_->GetParticles(clientObject_, &first, &last);
    for (KRParticle* p = first; p; p = p == last ? nullptr : p->next) {
      float life = 0, total = 0;
      client_->GetParticleLifetime(clientObject_, p, &life);
      client_->GetParticleTotalLifetime(clientObject_, p, &total);
      if (life <= 0 || total <= 0) continue;
      // t runs from 0 at birth to 1 at death: with 1 second left of 4 it is 0.75, so a scale going
      // from 1 to 3 stands at 2.5 times particleRadius_. Particles without a positive lifetime are
      // skipped, which also avoids dividing by zero.
      const float t = 1.0f - life / total;
      if (bps_.bScaleOverLife) p->size = (bps_.fStartScale + (bps_.fEndScale - bps_.fStartScale) * t) * particleRadius_;
      if (bps_.bAlphaOverLife) p->alpha = bps_.fStartAlpha + (bps_.fEndAlpha - bps_.fStartAlpha) * t;
    }
  }
  if (serverObject_ && !bps_.bFixedPosition) {
    KRVector pos;
    client_->GetObjectPos(serverObject_, &pos);
    // offset_ was measured in CreateObject, so the system keeps its starting distance from the
    // server object.
    pos = pos + offset_;
    client_->SetObjectPos(clientObject_, &pos);
  }
  return true;
}
