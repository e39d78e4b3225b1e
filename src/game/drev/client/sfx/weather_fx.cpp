/*
 * Fills a box-shaped volume with falling rain lines, snow particles and small splashes. The
 * weather effect turns its flags, settings and box size into create structs for a line system and
 * a particle system that it holds as members, and updates them from its own Update. The line
 * system works on a fixed set of slots: it moves each line, retires it when its life ends and
 * refills free slots at a steady rate, under a line count shared by all such systems. An expiring
 * rain line calls back into the weather effect, which shows one of a pool of splash sprites made
 * beforehand.
 */
#include "drev/client/sfx/weather_fx.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "drev/shared/game_random.h"
#include "drev/client/sfx/sfx_mgr.h"
#include "drev/client/sfx/sfx_surfaces.h"
#include "drev/shared/surface_mgr.h"

namespace {

constexpr uint32_t kVisible = 0x1;
constexpr uint32_t kRainFlags = WFLAG_LIGHT_RAIN | WFLAG_NORMAL_RAIN | WFLAG_HEAVY_RAIN;
constexpr uint32_t kSnowFlags = WFLAG_LIGHT_SNOW | WFLAG_NORMAL_SNOW | WFLAG_HEAVY_SNOW;
// Caps both the movement step and the emission time, so a long frame neither throws lines far nor
// releases a flood of them.
constexpr float kMaxStep = 0.0666f;

int32_t g_lineCount = 0;  // lines of every line system (client thread)

// The sound listener's position serves as the camera's.
bool CameraPosition(IKRClient* client, KRVector* pos) {
  uint32_t inside = 0;
  KRRotation rot;
  client->GetListener(&inside, pos, &rot);
  return true;
}

void SetShown(IKRClient* client, ObjectHandle object, bool shown) {
  // Touches the visible bit alone; the object's other flags stay as they are.
  sfx::ChangeObjectFlags(client, object, shown ? kVisible : 0, shown ? 0 : kVisible);
}

// The key of the weather's strength: the normal one when its flag is set, else the heavy one
// when that is, else the light one.
const char* ByStrength(uint32_t flags, uint32_t normal, uint32_t heavy, const char* normalKey, const char* heavyKey,
                       const char* lightKey) {
  return (flags & normal) ? normalKey : (flags & heavy) ? heavyKey : lightKey;
}

void SetAlpha(IKRClient* client, ObjectHandle object, float alpha) {
  float r = 1, g = 1, b = 1, a = 1;
  // The colour is read first because the setter takes all four channels and only alpha should
  // change.
  client->GetObjectColor(object, &r, &g, &b, &a);
  client->SetObjectColor(object, r, g, b, alpha);
}

}  // namespace

// ---- CBaseLineSystemFX ----

bool CBaseLineSystemFX::CreateObject(IKRClient* client) {
  if (!CSpecialFX::CreateObject(client)) return false;
  ObjectCreateStruct ocs;
  ocs.objectType = 8;
  ocs.flags = kVisible;
  ocs.pos = pos_;
  ocs.rotation = rot_;
  if (serverObject_) {
    // An all-zero position, like a zero w in the rotation below, means "not given" and is replaced
    // by the server object's value.
    if (pos_ == KRVector{}) client_->GetObjectPos(serverObject_, &ocs.pos);
    if (rot_.w == 0) client_->GetObjectRotation(serverObject_, &ocs.rotation);
  }
  client_->CreateObject(&clientObject_, &ocs);
  return true;  // a missing object shows at the first update
}

// ---- CLineSystemFX ----

int32_t CLineSystemFX::LineCount() { return g_lineCount; }

CLineSystemFX::~CLineSystemFX() {
  // Gives the lines back to the shared count; otherwise the other systems would run into the limit
  // too early.
  for (uint32_t i = 0; i < slots_.size(); ++i) RemoveSlotLine(i);
}

bool CLineSystemFX::Init(const SFXCREATESTRUCT* cs) {
  const auto* ls = dynamic_cast<const LSCREATESTRUCT*>(cs);
  if (!CSpecialFX::Init(cs) || !ls) return false;
  cs_ = *ls;
  pos_ = cs_.position;
  // Squared so that distances can be compared without a root; the cap corresponds to 10,000 units.
  viewDistanceSquared_ = std::min(cs_.viewDistance * cs_.viewDistance, 1e8f);
  // Each line is centred on its own point: a length of 150 puts the ends at +75 and -75.
  firstOffset_ = KRVector{0, cs_.lineLength / 2, 0};
  secondOffset_ = KRVector{0, -cs_.lineLength / 2, 0};
  // Rain passes exactly 0.001 and so counts as continuous.
  continuous_ = cs_.burstWait <= 0.001f;
  return true;
}

bool CLineSystemFX::CreateObject(IKRClient* client) {
  const bool made = CBaseLineSystemFX::CreateObject(client);
  if (!made) return false;
  if (clientObject_ && serverObject_) {
    uint32_t user = 0;
    client_->GetObjectUserFlags(serverObject_, &user);
    if (!(user & 0x1)) SetShown(client_, clientObject_, false);
  }
  // The number of lines alive at a steady rate: a lifetime of 2 at 300 per second needs 600 slots.
  // A value that isn't finite or positive gives none, and the clamp to 1e6 keeps the conversion to
  // integer in range.
  const float wanted = cs_.lineLifetime * cs_.linesPerSecond;
  const uint32_t count =
      wanted > 0 && std::isfinite(wanted) ? std::min(static_cast<uint32_t>(std::min(wanted, 1e6f)), kMaxSlots) : 0;
  slots_.assign(count, LineSlot{});
  // A continuous system is filled at once, so the rain doesn't start with an empty volume.
  if (serverObject_ && continuous_)
    for (uint32_t i = 0; i < count && g_lineCount < kMaxLines; ++i) AddLine(i, true);
  return made;
}

void CLineSystemFX::AddLine(uint32_t slot, bool initial) {
  if (!serverObject_ || slot >= slots_.size() || !client_) return;
  KRVector p, camera;
  client_->GetObjectPos(serverObject_, &p);
  if (!CameraPosition(client_, &camera)) return;
  // The dims are half sizes, so each offset runs from minus to plus. It is relative to the object,
  // which is why p is added only for the distance test.
  KRVector o{GetRandomFloat(-cs_.dims.x, cs_.dims.x), GetRandomFloat(-cs_.dims.y, cs_.dims.y),
             GetRandomFloat(-cs_.dims.z, cs_.dims.z)};
  const KRVector v{GetRandomFloat(cs_.minVelocity.x, cs_.maxVelocity.x),
                   GetRandomFloat(cs_.minVelocity.y, cs_.maxVelocity.y),
                   GetRandomFloat(cs_.minVelocity.z, cs_.maxVelocity.z)};
  float life = cs_.lineLifetime;
  if (initial) {
    // The first lines are spread along their paths.
    const float a = GetRandomFloat(0, cs_.lineLifetime);
    // With a lifetime of 2 and a drawn value of 0.5, the line starts 1.5 along its path and has
    // 0.5 left to live.
    o = o + v * (cs_.lineLifetime - a);
    life = a;
  }
  const float dx = camera.x - p.x - o.x, dz = camera.z - p.z - o.z;
  // Only horizontal distance counts. The negated test also treats a NaN distance as too far. The
  // slot stays free and can be tried again later.
  if (!(dx * dx + dz * dz < viewDistanceSquared_) && !initial) {
    RemoveSlotLine(slot);
    return;
  }
  KRLineInfo info;
  info.points[0] = KRLinePoint{o + firstOffset_, cs_.startColor.x, cs_.startColor.y, cs_.startColor.z, cs_.startAlpha};
  info.points[1] = KRLinePoint{o + secondOffset_, cs_.endColor.x, cs_.endColor.y, cs_.endColor.z, cs_.endAlpha};
  LineSlot& s = slots_[slot];
  // A slot that still has a line reuses it, so only a newly added line raises the shared count.
  if (s.line) {
    client_->SetLineInfo(s.line, &info);
  } else {
    s.line = client_->AddLine(clientObject_, &info);
    if (s.line) ++g_lineCount;
  }
  s.life = life;
  s.velocity = v;
}

void CLineSystemFX::RemoveSlotLine(uint32_t slot) {
  if (slot >= slots_.size() || !slots_[slot].line) return;
  if (client_) client_->RemoveLine(clientObject_, slots_[slot].line);
  slots_[slot].line = nullptr;
  --g_lineCount;
}

bool CLineSystemFX::Update() {
  if (!clientObject_ || !client_ || wantRemove_) return false;
  const float t = client_->GetTime();
  if (serverObject_) {
    uint32_t user = 0;
    client_->GetObjectUserFlags(serverObject_, &user);
    if (!(user & 0x1)) {
      SetShown(client_, clientObject_, false);
      // Keeping the clock current while hidden means that no backlog of lines is due when the
      // volume is switched on again.
      lastEmission_ = t;
      return true;
    }
    SetShown(client_, clientObject_, true);
  }
  if (firstUpdate_) {
    // The first visible update only starts the clock; without this the time since zero would count
    // as elapsed.
    lastEmission_ = t;
    firstUpdate_ = false;
  } else if (!slots_.empty()) {
    const float dt = std::min(sfx::FrameTime(), kMaxStep);
    for (uint32_t i = 0; i < slots_.size(); ++i) {
      LineSlot& s = slots_[i];
      if (!s.line) continue;
      KRLineInfo info;
      client_->GetLineInfo(s.line, &info);
      const KRVector step = s.velocity * dt;
      info.points[0].pos = info.points[0].pos + step;
      info.points[1].pos = info.points[1].pos + step;
      client_->SetLineInfo(s.line, &info);
      s.life -= dt;
      if (s.life <= 0) {
        // The callback has to run before the slot is cleared, because OnRainLineExpired reads the
        // line's end points.
        if (expiry_) expiry_(expiryUser_, i);
        RemoveSlotLine(i);
      }
    }
  }
  if (t < lastEmission_ + nextWait_) return true;

  float elapsed = t - lastEmission_;
  // At 300 lines per second, a frame of 0.5 releases about 20 lines instead of 150.
  if (continuous_) elapsed = std::min(elapsed, kMaxStep);
  const float owed = std::max(0.0f, elapsed * cs_.linesPerSecond + carry_);
  const float whole = std::floor(owed);
  // The fraction is carried over: 3.7 owed places 3 and keeps 0.7. Without it, a rate giving 0.5
  // per frame would never place a line.
  carry_ = owed - whole;
  // Also limits emission to one line per millisecond elapsed; whole lines above that are dropped,
  // not carried.
  const uint32_t n = static_cast<uint32_t>(std::min(whole, std::floor(elapsed * 1000)));
  if (serverObject_) {
    uint32_t placed = 0;
    for (uint32_t i = 0; i < slots_.size() && placed < n && g_lineCount <= kMaxLines - 1; ++i) {
      if (slots_[i].line && slots_[i].life > 0) continue;
      AddLine(i, false);
      // Counts attempts, so a line refused for distance uses up its share of the rate.
      ++placed;
    }
  }
  // Bursts wait a random multiple of burstWait, while continuous systems are due again almost at
  // once.
  nextWait_ = cs_.burstWait > 0.001f ? cs_.burstWait * GetRandomFloat(cs_.burstWaitMin, cs_.burstWaitMax) : 0.001f;
  lastEmission_ = t;
  return true;
}

// ---- CWeatherFX ----

CWeatherFX::~CWeatherFX() = default;

bool CWeatherFX::Init(const SFXCREATESTRUCT* cs) {
  const auto* w = dynamic_cast<const WFXCREATESTRUCT*>(cs);
  if (!w || !sfx::Host().HasClientShell()) return false;
  // The base Init comes before the fields are read, and its refusal ends the effect.
  if (!CVolumeBrushFX::Init(cs)) return false;
  flags_ = w->body.weatherFlags;
  viewDistance_ = w->body.maxViewDistance;
  SFXHost& host = sfx::Host();
  rainVelocity_ = host.GetWeatherFloat(
      ByStrength(flags_, WFLAG_NORMAL_RAIN, WFLAG_HEAVY_RAIN, "RainVelNormal", "RainVelHeavy", "RainVelLight"));
  snowVelocity_ = host.GetWeatherFloat(
      ByStrength(flags_, WFLAG_NORMAL_SNOW, WFLAG_HEAVY_SNOW, "SnowVelNormal", "SnowVelHeavy", "SnowVelLight"));
  return true;
}

bool CWeatherFX::CreateObject(IKRClient* client) {
  if (!CVolumeBrushFX::CreateObject(client)) return false;
  if (!sfx::Host().HasClientShell() || !serverObject_) return false;
  client_->GetObjectPos(serverObject_, &pos_);
  client_->GetObjectDims(serverObject_, &dims_);
  // The dims are half sizes, so this is one unit above the lower face; splashes are placed at this
  // height.
  bottom_ = pos_.y - dims_.y + 1;
  volume_ = (2 * dims_.y) * (2 * dims_.x) * (2 * dims_.z);
  topCentre_ = KRVector{pos_.x, pos_.y + dims_.y, pos_.z};
  // Snow or rain that was asked for but can't be made fails the whole effect.
  if ((flags_ & kSnowFlags) && !CreateSnow()) return false;
  if ((flags_ & kRainFlags) && !CreateRain()) return false;
  return true;
}

bool CWeatherFX::CreateRain() {
  if (!client_ || !serverObject_) return false;
  const float speed = std::fabs(rainVelocity_);
  SFXHost& host = sfx::Host();
  const float drops = host.GetWeatherFloat(ByStrength(flags_, WFLAG_NORMAL_RAIN, WFLAG_HEAVY_RAIN,
                                                     "RainNumNormalDrops", "RainNumHeavyDrops", "RainNumLightDrops"));
  LSCREATESTRUCT ls;
  ls.hServerObj = serverObject_;
  ls.firstWord = 1;
  ls.startColor = ls.endColor = KRVector{0.5f, 0.5f, 0.5f};
  // Zero height makes the drops start from a flat sheet, which position puts at the top of the
  // volume.
  ls.dims = KRVector{dims_.x, 0, dims_.z};
  ls.minVelocity = ls.maxVelocity = KRVector{0, rainVelocity_, 0};
  ls.position = topCentre_;
  ls.startAlpha = 0.2f;
  ls.endAlpha = 0.5f;
  ls.burstWait = 0.001f;
  ls.burstWaitMin = ls.burstWaitMax = 1.0f;
  // Density is per 1e9 cubic units: half sizes of 1000, 500 and 500 give 2e9, so twice the
  // configured number of drops per second.
  ls.linesPerSecond = volume_ / 1e9f * drops;
  // The time to fall the full height: a half height of 500 at speed 1000 gives 1. A speed near
  // zero gives 0, which leaves the line system without slots.
  ls.lineLifetime = speed > 0.01f ? 2 * dims_.y / speed : 0;
  ls.lineLength = 150;
  ls.viewDistance = viewDistance_;
  if (!rain_.Init(&ls) || !rain_.CreateObject(client_)) return false;
  rain_.Update();
  rain_.SetExpiry(OnRainLineExpired, this);
  return true;
}

bool CWeatherFX::CreateSnow() {
  if (!client_ || !serverObject_) return false;
  SFXHost& host = sfx::Host();
  const float speed = std::fabs(snowVelocity_);
  const std::string texture = host.GetWeatherString("SnowParticle");
  // Without a configured particle texture the snow fails, and CreateObject with it.
  if (texture.empty()) return false;
  const float flakes = host.GetWeatherFloat(ByStrength(flags_, WFLAG_NORMAL_SNOW, WFLAG_HEAVY_SNOW,
                                                      "SnowNumNormalFlakes", "SnowNumHeavyFlakes", "SnowNumLightFlakes"));
  PSCREATESTRUCT ps;
  ps.hServerObj = serverObject_;
  ps.bAdditive = true;
  ps.vColor1 = ps.vColor2 = KRVector{255, 255, 255};
  ps.vDims = KRVector{dims_.x, 0, dims_.z};
  ps.vMinVel = ps.vMaxVel = KRVector{0, snowVelocity_, 0};
  ps.vPos = topCentre_;
  ps.dwFlags = 0;
  ps.fBurstWait = 0;
  ps.fBurstWaitMin = 0.01f;
  ps.fBurstWaitMax = 1.0f;
  // Uses the same density and fall-time rules as the rain.
  ps.fParticlesPerSecond = volume_ / 1e9f * flakes;
  ps.fParticleLifetime = speed > 0.01f ? 2 * dims_.y / speed : 0;
  ps.fParticleRadius = host.GetWeatherFloat("SnowParticleRadius");
  ps.fGravity = 0;
  ps.fRotationVelocity = 0;
  ps.fViewDist = viewDistance_;
  CopyText(ps.szTexture, texture.c_str());
  if (!snow_.Init(&ps) || !snow_.CreateObject(client_)) return false;
  snow_.Update();
  if (snow_.GetObject()) SetAlpha(client_, snow_.GetObject(), 0.9f);
  return true;
}

void CWeatherFX::CreateSplashes() {
  // Set before anything can fail, so a missing sprite name isn't tried again.
  splashesMade_ = true;
  const bool rings = splashSurface_ == ST_LIQUID;
  const std::string file = sfx::Host().GetWeatherString(rings ? "RainRingSprite" : "RainSplashSprite");
  if (file.empty()) return;
  BSCREATESTRUCT bs;
  bs.hServerObj = 0;
  if (rings) client_->RotationFromForwardUp(bs.rRot, KRVector{0, 1, 0}, KRVector{0, 1, 0});
  bs.vPos = pos_;
  bs.dwFlags = rings ? 0x208 : 0x204;
  bs.fLifeTime = rings ? 1.0f : 0.05f;
  bs.bUseUserColors = false;
  bs.fDelayTime = 0;
  bs.fInitialAlpha = 1.0f;
  bs.fFinalAlpha = 0;
  bs.fMinRotateVel = bs.fMaxRotateVel = 1.0f;
  bs.nType = 3;
  bs.nExtra = 0;
  CopyText(bs.szFile, file.c_str());
  // Builds the pool: each sprite gets its own random scales and waits hidden until a drop lands.
  // If one fails, the rest stay without an object, and the callback passes over them.
  for (CBaseScaleFX& splash : splashes_) {
    const float c = rings ? GetRandomFloat(0.05f, 0.1f) : GetRandomFloat(0.1f, 0.3f);
    const float d = rings ? GetRandomFloat(0.2f, 0.3f) : GetRandomFloat(0.2f, 0.35f);
    bs.vInitialScale = KRVector{c, c, 1};
    bs.vFinalScale = KRVector{d, d, 1};
    if (!splash.Init(&bs) || !splash.CreateObject(client_)) break;
    SetShown(client_, splash.GetObject(), false);
  }
}

void CWeatherFX::OnRainLineExpired(void* user, uint32_t slot) {
  // The pointer is the one CreateRain gave to SetExpiry, since a static callback has no object of
  // its own.
  auto* self = static_cast<CWeatherFX*>(user);
  const auto& slots = self->rain_.Slots();
  IKRClient* client = self->client_;
  // A zero splashSurface_ means that no ground was found below, so drops end without a splash.
  if (!client || slot >= slots.size() || !slots[slot].line || !self->splashSurface_) return;
  KRLineInfo info;
  client->GetLineInfo(slots[slot].line, &info);
  // Line points are relative to the top centre, so the midpoint is shifted by it; the height is
  // replaced by the volume's bottom.
  const KRVector at{(info.points[0].pos.x + info.points[1].pos.x) / 2 + self->topCentre_.x, self->bottom_,
                    (info.points[0].pos.z + info.points[1].pos.z) / 2 + self->topCentre_.z};
  KRVector camera;
  if (!CameraPosition(client, &camera)) return;
  const KRVector d = camera - at;
  // Squared distance: drops landing more than 2000 units from the camera make no splash.
  if (d.x * d.x + d.y * d.y + d.z * d.z > 4000000.0f) return;
  for (int i = 0; i < kSplashes; ++i) {
    const ObjectHandle h = self->splashes_[i].GetObject();
    // The first idle sprite is taken; if all are busy, this drop goes without.
    if (!h || self->splashShown_[i]) continue;
    client->SetObjectPos(h, &at);
    SetShown(client, h, true);
    self->splashShown_[i] = true;
    self->splashes_[i].Reset();
    return;
  }
}

bool CWeatherFX::Update() {
  if (wantRemove_ || !serverObject_ || !client_) return false;
  if (firstUpdate_) {
    firstUpdate_ = false;
    IntersectQuery q;
    q.from = pos_;
    // One ray from the centre to 100 below the bottom decides the splash type for the whole
    // volume.
    q.to = KRVector{pos_.x, bottom_ - 100, pos_.z};
    q.flags = 7;
    IntersectInfo hit;
    if (client_->IntersectSegment(&q, &hit)) {
      splashSurface_ = SurfaceOfHit(client_, hit);
      if ((flags_ & kRainFlags) && splashSurface_ && !splashesMade_) CreateSplashes();
    }
  }
  const bool enabled = sfx::Host().GetGameVarInt("EnableWeatherFX", 1) != 0;
  // The volume switched off (its user flag 0x1 cleared) hides its rain and snow too: their
  // own updates hide them, and showing them here again would leave them hanging still.
  uint32_t user = 0;
  client_->GetObjectUserFlags(serverObject_, &user);
  const bool shown = enabled && (user & 0x1);
  if ((flags_ & kSnowFlags) && snow_.GetObject()) {
    // The inner updates set visibility from the user flag alone, so SetShown must follow them to
    // apply the setting as well.
    if (enabled) snow_.Update();
    SetShown(client_, snow_.GetObject(), shown);
  }
  if (!(flags_ & kRainFlags)) return true;
  if (const ObjectHandle rain = rain_.GetObject()) {
    if (enabled) rain_.Update();
    SetShown(client_, rain, shown);
    KRVector camera, at;
    if (CameraPosition(client_, &camera) && client_->GetObjectPos(rain, &at) == KR_OK) {
      const float dx = camera.x - at.x, dz = camera.z - at.z;
      const float d2 = dx * dx + dz * dz;
      // Rain has alpha 0.9 within 2000 units and fades with the squared distance to 0.4 at 4000
      // and beyond; at a squared distance of 1e7 it is 0.65.
      const float alpha = d2 <= 4000000.0f ? 0.9f : std::max(0.4f, 0.9f - (d2 - 4000000.0f) / 12000000.0f * 0.49999997f);
      SetAlpha(client_, rain, alpha);
    }
  }
  for (int i = 0; i < kSplashes; ++i) {
    // A false Update means the splash has run its course; it is hidden and its slot becomes free
    // for the next drop.
    if (!splashShown_[i] || splashes_[i].Update()) continue;
    SetShown(client_, splashes_[i].GetObject(), false);
    splashShown_[i] = false;
  }
  return true;
}
