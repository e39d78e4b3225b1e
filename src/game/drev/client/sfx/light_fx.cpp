/*
 * Drives a light that follows a server object and varies its brightness and radius over game time.
 * Init copies the fields and notes the current light animation registry; CreateObject makes the
 * light and gives it its first radius, colour and animation state. Update then moves the light,
 * re-evaluates the waveforms while the server object is switched on, and hands the result to the
 * world's light animation. The intensity step stores a fraction that the animation step reads, so
 * it runs first.
 */
#include "drev/client/sfx/light_fx.h"

#include <algorithm>
#include <cmath>

#include "drev/client/sfx/sfx_mgr.h"

namespace {

constexpr float kTurn = 6.28318f;
constexpr float kHalf = 3.14159f;

constexpr uint8_t kF1[64] = {0, 0, 1, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 0, 1, 0, 1, 1, 0, 1, 0, 0,
                             1, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1,
                             1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1};
constexpr uint8_t kF2[64] = {1, 2, 4, 2, 3, 4, 3, 2, 0, 0, 1, 2, 4, 3, 2, 0, 2, 1, 0, 1, 0, 2,
                             3, 4, 3, 2, 1, 1, 2, 0, 0, 1, 1, 2, 3, 4, 4, 3, 2, 1, 2, 3, 4, 4,
                             2, 1, 0, 1, 0, 0, 0, 0, 1, 2, 3, 4, 3, 2, 1, 2, 3, 4, 3, 2};
constexpr uint8_t kF3[64] = {4, 4, 4, 4, 3, 4, 4, 4, 4, 4, 4, 2, 4, 3, 4, 4, 4, 4, 2, 1, 3, 3,
                             3, 4, 3, 4, 4, 4, 4, 4, 2, 4, 4, 4, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4,
                             2, 1, 0, 1, 0, 1, 0, 1, 0, 2, 3, 4, 4, 4, 4, 4, 4, 4, 3, 4};
// Sixteen 0, 48 values, sixty-four 0.
constexpr uint8_t kF4[128] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              4, 0, 0, 3, 0, 1, 0, 1, 0, 4, 4, 4, 4, 4, 2, 0,
                              0, 0, 0, 4, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 1,
                              0, 0, 0, 0, 0, 2, 1, 2, 1, 2, 1, 2, 1, 4, 3, 2};
// Divided by 64 on use, so 48 gives 0.75. The entries not listed are zero, which holds the result
// at a for the rest of the turn.
constexpr uint8_t kStrobe[64] = {64, 64, 64, 48, 36, 27, 20, 15, 11, 9, 6, 5, 4, 3, 2, 2, 1, 1, 1};

// Turns a wrapped angle into a table slot by truncation: half a turn with scale 63 gives 31.5, so
// slot 31. The clamp keeps the slot inside the table.
int TableIndex(float x, int scale, int size) {
  const int i = static_cast<int>(x / kTurn * static_cast<float>(scale));
  return std::clamp(i, 0, size - 1);
}

}  // namespace

float EvaluateLightWaveform(uint8_t kind, float a, float b, float angle) {
  // fmod of an infinite angle is NaN, and converting NaN to an int in TableIndex is undefined.
  if (!std::isfinite(angle)) angle = 0;
  float x = std::fmod(angle, kTurn);
  if (x < 0) x += kTurn;  // a negative remainder would index the tables below 0
  // Adding a turn to a tiny negative remainder can round to exactly kTurn, which is the start of
  // the next turn.
  if (x >= kTurn) x = 0;
  const float d = b - a;
  switch (kind) {
    case LWF_SQUARE: return x <= kHalf ? a : b;
    // Rises to b at half a turn and falls back to a, so a quarter turn gives the midpoint.
    case LWF_SAW: return x < kHalf ? a + d * x / kHalf : a + d * (kTurn - x) / kHalf;
    case LWF_RAMPUP: return a + d * x / kTurn;
    case LWF_RAMPDOWN: return a + d * (kTurn - x) / kTurn;
    case LWF_SINE: return a + d * (std::sin(x) * 0.5f + 0.5f);
    case LWF_FLICKER1: return a + d * kF1[TableIndex(x, 63, 64)];
    case LWF_FLICKER2: return a + d * kF2[TableIndex(x, 63, 64)] * 0.25f;
    case LWF_FLICKER3: return a + d * kF3[TableIndex(x, 63, 64)] * 0.25f;
    case LWF_FLICKER4: return a + d * kF4[TableIndex(x, 127, 128)] * 0.25f;
    case LWF_STROBE: return a + d * kStrobe[TableIndex(x, 63, 64)] / 64.0f;
    // The whole rise and fall fits in the first half turn, with b reached a quarter turn in; the
    // second half stays at a.
    case LWF_SEARCH: return 2 * x > kTurn ? a : a + d * (0.5f - std::cos(2 * x) * 0.5f);
    default: return b;
  }
}

CLightFX::~CLightFX() {
  if (client_) {
    UpdateLightAnim(false);
  }
}

bool CLightFX::Init(const SFXCREATESTRUCT* cs) {
  const auto* l = dynamic_cast<const LIGHTCREATESTRUCT*>(cs);
  if (!l) return false;
  serverObject_ = l->hServerObj;
  f_ = l->body;
  const auto* withOffset = dynamic_cast<const LIGHTFXCREATESTRUCT*>(cs);
  offset_ = withOffset ? withOffset->vOffset : KRVector{};
  // The world's light animations as they are now: an index into a later world is ignored.
  IKRClient* client = client_ ? client_ : (sfx::Manager() ? sfx::Manager()->GetClient() : nullptr);
  IKRLightAnim* anim = client ? client->GetLightAnimInterface() : nullptr;
  animGeneration_ = anim ? anim->GetRegistryGeneration() : 0;
  // Stays false when no animation interface could be reached, and CreateObject then tries again.
  haveGeneration_ = anim != nullptr;
  radius_ = f_.radiusMin;
  return true;
}

bool CLightFX::InitFromMessage(ObjectHandle serverObject, IKRMessage* msg) {
  if (!msg) return false;
  LIGHTFXCREATESTRUCT cs;
  cs.hServerObj = serverObject;
  GameBodyView body = TakeMessageBody(msg);
  cs.Read(body);
  return Init(&cs);
}

bool CLightFX::CreateObject(IKRClient* client) {
  if (!CSpecialFX::CreateObject(client)) return false;
  if (!serverObject_) return false;
  if (!haveGeneration_) {
    if (IKRLightAnim* anim = client_->GetLightAnimInterface()) {
      animGeneration_ = anim->GetRegistryGeneration();
      haveGeneration_ = true;
    }
  }
  RemoveClientObject();
  KRVector pos;
  client_->GetObjectPos(serverObject_, &pos);
  ObjectCreateStruct ocs;
  ocs.objectType = 4;
  ocs.flags = f_.lightFlags | 0x1u;
  ocs.pos = KRVector{pos.x + offset_.x, pos.y + offset_.y, pos.z + offset_.z};
  ocs.scale = KRVector{1, 1, 1};
  ObjectHandle h = 0;
  client_->CreateObject(&h, &ocs);
  if (!h) return false;
  clientObject_ = h;
  // clientObject_ has to be set by now, because the radius and intensity steps pass it to the
  // engine.
  UpdateRadius();
  UpdateIntensity();
  UpdateLightAnim(true);
  return true;
}

bool CLightFX::Update() {
  if (!client_ || !serverObject_ || !clientObject_) return false;
  KRVector pos;
  client_->GetObjectPos(serverObject_, &pos);
  const KRVector at{pos.x + offset_.x, pos.y + offset_.y, pos.z + offset_.z};
  client_->SetObjectPos(clientObject_, &at);
  uint32_t user = 0;
  client_->GetObjectUserFlags(serverObject_, &user);
  uint32_t flags = client_->GetObjectFlags(clientObject_);
  const bool on = (user & 0x1u) != 0;
  if (on) {
    // Kind 0 is constant, so without a waveform the colour set in CreateObject still holds.
    if (f_.intensityWaveform != LWF_NONE) UpdateIntensity();
    if (f_.radiusWaveform != LWF_NONE) UpdateRadius();
    flags |= 0x1u;
  } else {
    SetRadius(f_.radiusMin);
    flags &= ~0x1u;
  }
  UpdateLightAnim(on);
  client_->SetObjectFlags(clientObject_, flags);
  return true;
}

void CLightFX::UpdateIntensity() {
  if (!client_ || !clientObject_) return;
  const float t = client_->GetTime();
  const float i = EvaluateLightWaveform(f_.intensityWaveform, f_.intensityMin, f_.intensityMax,
                                        t * f_.intensityFreq + f_.intensityPhase);
  const float span = f_.intensityMax - f_.intensityMin;
  // Where the intensity lies between its limits: 0.6 between 0.2 and 1.0 gives 0.5. Equal or
  // reversed limits give 1, which also avoids dividing by zero.
  fraction_ = span > 0 ? (i - f_.intensityMin) / span : 1.0f;
  auto channel = [i](float c) { return std::clamp(i * c + 0.5f, 0.0f, 1.0f); };
  client_->SetLightColor(clientObject_, channel(f_.colour.x), channel(f_.colour.y), channel(f_.colour.z));
}

void CLightFX::UpdateRadius() {
  if (!client_) return;
  const float t = client_->GetTime();
  SetRadius(EvaluateLightWaveform(f_.radiusWaveform, f_.radiusMin, f_.radiusMax, t * f_.radiusFreq + f_.radiusPhase));
}

void CLightFX::SetRadius(float radius) {
  // std::clamp passes NaN through unchanged, so it has to be caught first.
  if (!std::isfinite(radius)) radius = 0;
  radius = std::clamp(radius, 0.0f, 10000.0f);
  if (client_ && clientObject_) client_->SetLightRadius(clientObject_, radius);
  radius_ = radius;
}

void CLightFX::UpdateLightAnim(bool on) {
  if (!f_.lightAnim || !client_) return;
  IKRLightAnim* anim = client_->GetLightAnimInterface();
  // The animation index means something only in the registry it was noted with; after a generation
  // change it could name a different animation.
  if (!anim || !haveGeneration_ || anim->GetRegistryGeneration() != animGeneration_) return;
  int32_t frames[2] = {0, 0};
  float blend = 0, percent = 1.0f;
  // The current values are read first so that blend is written back unchanged, as is percent when
  // switching off.
  if (!anim->GetLightAnimInfo(f_.lightAnim, frames, &blend, &percent)) return;
  if (on) {
    frames[0] = frames[1] = 0;
    percent = fraction_;
  } else {
    frames[0] = frames[1] = -1;
  }
  anim->SetLightAnimInfo(f_.lightAnim, frames, blend, percent);
}
