/*
 * Builds lightning bolts, beams, laser triggers and tracers on embedded CPolyLineFX ribbons. Init
 * copies the create struct, a later step fills a PLFXCREATESTRUCT and starts the ribbon, and
 * Update keeps it current and reports the end of the effect by returning false. Lightning and
 * laser triggers start their ribbon in CreateObject and reuse it through InitRibbon, while beams
 * and tracers wait for the first Update. The ribbons are updated by their owners here, so expired
 * lines are dropped only when the owner calls the ribbon's Update.
 */
#include "drev/client/sfx/ribbon_fx.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "engine_services.h"
#include "drev/shared/game_random.h"
#include "drev/client/sfx/sfx_mgr.h"

// Only a ribbon without an object gets a canvas made. After that, Setup alone runs: it swaps the
// old lines for one freshly stamped line and leaves the canvas object and its shown flag as they
// are.
bool InitRibbon(CPolyLineFX& ribbon, const PLFXCREATESTRUCT& cs, IKRClient* client) {
  if (ribbon.GetObject()) {
    ribbon.Setup(cs);
    return true;
  }
  return ribbon.Init(&cs) && ribbon.CreateObject(client);
}

namespace {

bool UserFlagOn(IKRClient* client, ObjectHandle object) {
  uint32_t flags = 0;
  client->GetObjectUserFlags(object, &flags);
  return (flags & 0x1) != 0;
}

void SetObjectShown(IKRClient* client, ObjectHandle object, bool shown) {
  if (!client || !object) return;
  const uint32_t flags = client->GetObjectFlags(object);
  client->SetObjectFlags(object, shown ? (flags | 1u) : (flags & ~1u));
}

}  // namespace

// ---- CLightningFX ----

CLightningFX::~CLightningFX() {
  if (client_ && light_) client_->RemoveObject(light_);
  light_ = 0;
}

bool CLightningFX::Init(const SFXCREATESTRUCT* cs) {
  const auto* l = dynamic_cast<const LFXCREATESTRUCT*>(cs);
  if (!l) return false;
  serverObject_ = l->hServerObj;
  lfx_ = l->body;
  return true;
}

bool CLightningFX::InitFromMessage(ObjectHandle serverObject, IKRMessage* msg) {
  if (!msg) return false;
  LFXCREATESTRUCT cs;
  cs.hServerObj = serverObject;
  GameBodyView body = TakeMessageBody(msg);
  cs.Read(body);
  return Init(&cs);
}

bool CLightningFX::CreateObject(IKRClient* client) {
  if (!CSpecialFX::CreateObject(client)) return false;
  return lfx_.numSegments > 0 ? Strike() : false;
}

PLFXCREATESTRUCT CLightningFX::RibbonStruct() const {
  PLFXCREATESTRUCT pl;
  CopyText(pl.szTexture, lfx_.texture);
  pl.vStartPos = lfx_.start;
  pl.vEndPos = lfx_.end;
  pl.vInnerColorStart = lfx_.innerColorStart;
  pl.vInnerColorEnd = lfx_.innerColorEnd;
  pl.vOuterColorStart = lfx_.outerColorStart;
  pl.vOuterColorEnd = lfx_.outerColorEnd;
  pl.fAlphaStart = lfx_.alphaStart;
  pl.fAlphaEnd = lfx_.alphaEnd;
  pl.fMinWidth = lfx_.minWidth;
  pl.fMaxWidth = lfx_.maxWidth;
  pl.fLifeTime = lfx_.lifetime;
  pl.fAlphaLifeTime = lfx_.alphaLifetime;
  pl.fPerturb = lfx_.perturb;
  pl.bAdditive = lfx_.additive != 0;
  pl.nWidthStyle = lfx_.widthStyle;
  pl.nNumSegments = lfx_.numSegments;
  return pl;
}

bool CLightningFX::Strike() {
  if (!client_) return false;
  // The start is read anew for each strike, so repeated bolts leave from wherever the object is
  // then, while the end stays as given.
  if (serverObject_) client_->GetObjectPos(serverObject_, &lfx_.start);
  InitRibbon(ribbon_, RibbonStruct(), client_);
  const float t = client_->GetTime();
  // The delay draws from the game's random source (0 to 32767).
  const float delay = lfx_.maxDelay <= lfx_.minDelay
                          ? lfx_.minDelay
                          : lfx_.minDelay + static_cast<float>(NextRandom()) / 32767.0f * (lfx_.maxDelay - lfx_.minDelay);
  // The window opens after the delay and lasts one lifetime. With delays of 0.1 to 0.3, a random
  // draw of 16384 gives about 0.2 s, and a lifetime of 0.5 then sets the window from t + 0.2 to t
  // + 0.7. A maximum at or below the minimum gives the minimum itself and draws no random number.
  strikeStart_ = t + delay;
  strikeEnd_ = strikeStart_ + lfx_.lifetime;
  // The bolt's line is stamped here: a delay as long as the lifetime lets it expire before
  // the window opens, and that strike shows nothing.
  KRVector dir = lfx_.end - lfx_.start;
  const float dist = VectorMagnitude(dir);
  if (dist > 0.001f) dir = dir * (1.0f / dist);
  mid_ = lfx_.start + dir * (dist / 2.0f);
  if (sfx::CineTrace())
    std::fprintf(stderr, "[lightning] strike from (%.0f,%.0f,%.0f) to (%.0f,%.0f,%.0f) in %.2f s for %.2f s (fade %.2f s)\n",
                 lfx_.start.x, lfx_.start.y, lfx_.start.z, lfx_.end.x, lfx_.end.y, lfx_.end.z, delay, lfx_.lifetime,
                 lfx_.alphaLifetime);
  // The light is made once and reused by later strikes. Its flags leave bit 0 clear, so it stays
  // hidden until ShowLight sets that bit.
  if (lfx_.createLight && !light_) {
    ObjectCreateStruct ocs;
    ocs.objectType = 4;
    ocs.flags = 0x40;
    ocs.pos = mid_;
    ocs.scale = KRVector{1, 1, 1};
    ObjectHandle h = 0;
    client_->CreateObject(&h, &ocs);
    light_ = h;
    if (h) {
      client_->SetLightColor(h, lfx_.lightColor.x / 255.0f, lfx_.lightColor.y / 255.0f, lfx_.lightColor.z / 255.0f);
      client_->SetLightRadius(h, lfx_.lightRadius);
    }
  }
  return true;
}

void CLightningFX::ShowLight(bool shown) { SetObjectShown(client_, light_, shown); }

bool CLightningFX::Update() {
  if (wantRemove_ || !client_) return false;
  const float t = client_->GetTime();
  if (serverObject_) {
    lastOn_ = UserFlagOn(client_, serverObject_);
    // While the object's flag is off nothing is struck, though the clock runs on. If the flag
    // comes back after strikeEnd_, that update goes straight to a new strike, or ends a one-time
    // bolt.
    if (!lastOn_) {
      ribbon_.SetCanvasShown(false);
      ShowLight(false);
      return true;
    }
    ribbon_.SetCanvasShown(true);
  }
  ribbon_.Update();
  if (t > strikeEnd_) {
    if (lfx_.oneTimeOnly) return false;
    Strike();
    showLight_ = true;
  }
  if (t < strikeStart_) {
    ribbon_.SetCanvasShown(false);
    ShowLight(false);
    return true;
  }
  ribbon_.SetCanvasShown(true);
  // showLight_ lets the light be switched on once per strike instead of at every update inside the
  // window.
  if (showLight_) {
    showLight_ = false;
    ShowLight(true);
  }
  return true;
}

// ---- CBeamFX ----

bool CBeamFX::Init(const SFXCREATESTRUCT* cs) {
  const auto* b = dynamic_cast<const BEAMCREATESTRUCT*>(cs);
  if (!b || !b->pBeamFX) return false;
  serverObject_ = b->hServerObj;
  // The copy still points to the caller's BeamFXRecord, which Update reads every time, so that
  // record must outlive the effect.
  cs_ = *b;
  return true;
}

bool CBeamFX::Update() {
  if (!cs_.pBeamFX || !client_) return false;
  const BeamFXRecord& r = *cs_.pBeamFX;
  const float t = client_->GetTime();
  // start_ is taken on the first update, so the duration counts from there and not from creation.
  // The ribbon gets the same duration for its life and its fade, and so is spent when the beam
  // ends.
  if (firstUpdate_) {
    firstUpdate_ = false;
    start_ = t;
    PLFXCREATESTRUCT pl;
    if (r.szTexture[0]) CopyText(pl.szTexture, r.szTexture);
    pl.nRenderMode = 1;
    pl.vStartPos = cs_.vStartPos;
    pl.vEndPos = cs_.vEndPos;
    pl.vInnerColorStart = pl.vInnerColorEnd = pl.vOuterColorStart = pl.vOuterColorEnd = r.vColor;
    pl.fAlphaStart = r.fInitialAlpha;
    pl.fAlphaEnd = r.fFinalAlpha;
    pl.fMinWidth = 0;
    pl.fMaxWidth = r.fWidth;
    pl.fMinDistMult = pl.fMaxDistMult = 1;
    pl.fLifeTime = pl.fAlphaLifeTime = r.fDuration;
    pl.fPerturb = 0;
    pl.bAdditive = true;
    pl.bMultiply = true;
    pl.bAlignFlat = r.bAlignFlat;
    pl.nWidthStyle = 3;
    pl.nNumSegments = 3;
    if (!ribbon_.Init(&pl) || !ribbon_.CreateObject(client_)) return false;
    ribbon_.Update();
    return true;
  }
  if (t > start_ + r.fDuration) return false;
  ribbon_.Update();
  return true;
}

// ---- CLaserTriggerFX ----

bool CLaserTriggerFX::Init(const SFXCREATESTRUCT* cs) {
  const auto* l = dynamic_cast<const LTCREATESTRUCT*>(cs);
  if (!l) return false;
  serverObject_ = l->hServerObj;
  lt_ = l->body;
  return true;
}

bool CLaserTriggerFX::InitFromMessage(ObjectHandle serverObject, IKRMessage* msg) {
  if (!msg) return false;
  serverObject_ = serverObject;
  GameBodyView body = TakeMessageBody(msg);
  ReadLaserTriggerFX(body, &lt_);
  return true;
}

// Runs the beam along the longest of the box's three local axes and makes it as wide as the other
// two sizes together. For dims (4, 6, 100) z wins: the ends lie 100 either side of the object's
// position along forward, and the width is 10. With x at 200 the beam turns to the right axis and
// the width is 106. Equal sizes go to z before y, and to either before x.
bool CLaserTriggerFX::ComputeBeamEnds() {
  if (!serverObject_ || !client_) return false;
  KRVector p;
  KRRotation rot;
  client_->GetObjectPos(serverObject_, &p);
  client_->GetObjectRotation(serverObject_, &rot);
  KRVector right, up, forward;
  client_->GetRotationAxes(rot, right, up, forward);
  const float x = lt_.dims.x, y = lt_.dims.y, z = lt_.dims.z;
  float m, n;
  KRVector axis;
  if (y > z) {
    m = y;
    axis = up;
    n = z;
  } else {
    m = z;
    axis = forward;
    n = y;
  }
  float half;
  if (x > m) {
    axis = right;
    half = x;
    width_ = y + z;
  } else {
    half = m;
    width_ = x + n;
  }
  start_ = p + axis * half;
  end_ = p - axis * half;
  return true;
}

PLFXCREATESTRUCT CLaserTriggerFX::RibbonStruct(float alpha, bool additive) const {
  PLFXCREATESTRUCT pl;
  pl.vStartPos = start_;
  pl.vEndPos = end_;
  pl.vInnerColorStart = pl.vInnerColorEnd = lt_.colour;
  pl.vOuterColorStart = pl.vOuterColorEnd = KRVector{};
  pl.fAlphaStart = pl.fAlphaEnd = alpha;
  pl.fMinWidth = 0;
  pl.fMaxWidth = width_;
  pl.fMinDistMult = pl.fMaxDistMult = 1;
  // With a lifetime this long, the single line neither expires nor visibly fades between updates.
  pl.fLifeTime = pl.fAlphaLifeTime = 10000000.0f;
  pl.fPerturb = 0;
  pl.bAdditive = additive;
  pl.bMultiply = true;
  pl.nWidthStyle = 3;
  pl.nNumSegments = 1;
  return pl;
}

bool CLaserTriggerFX::CreateObject(IKRClient* client) {
  if (!CSpecialFX::CreateObject(client) || !serverObject_) return false;
  static std::atomic<bool> loggedBad{false}, loggedOk{false};
  // One positive size is enough to go on. Only a box with no extent at all is refused, since it
  // gives no axis to run the beam along.
  if (lt_.dims.x <= 0 && lt_.dims.y <= 0 && lt_.dims.z <= 0) {
    if (!loggedBad.exchange(true))
      drev::compat::GameLog(1,
                            "[F1276] LaserTrigger FX has no dims \xe2\x80\x94 truncated SFX payload (a save written "
                            "before the payload serializer existed). Beams skipped; re-enter the level.");
    return false;
  }
  if (!loggedOk.exchange(true))
    drev::compat::GameLog(0, "[F1276] LaserTrigger FX ok: dims=(%.0f,%.0f,%.0f) color=(%.0f,%.0f,%.0f) alpha=%.2f sprite=%d",
                          lt_.dims.x, lt_.dims.y, lt_.dims.z, lt_.colour.x, lt_.colour.y, lt_.colour.z, lt_.alpha,
                          lt_.createSprites);
  if (!ComputeBeamEnds()) return false;
  InitRibbon(ribbon_, RibbonStruct(lt_.alpha, false), client_);
  if (!lt_.createSprites || !lt_.spriteFile[0]) return true;
  BSCREATESTRUCT bs;
  bs.vInitialScale = bs.vFinalScale = KRVector{lt_.spriteScale, lt_.spriteScale, 1};
  bs.bUseUserColors = false;
  bs.fLifeTime = 1000000.0f;
  bs.fInitialAlpha = bs.fFinalAlpha = 1.0f;
  bs.fMinRotateVel = bs.fMaxRotateVel = 1.0f;
  CopyText(bs.szFile, lt_.spriteFile);
  bs.dwFlags = 0x25;
  bs.bAdditive = true;
  bs.nType = 3;
  bs.nExtra = 1;
  for (int i = 0; i < 2; ++i) {
    bs.vPos = i == 0 ? start_ : end_;
    if (sprites_[i].Init(&bs)) sprites_[i].CreateObject(client_);
  }
  spritesMade_ = true;
  return true;
}

void CLaserTriggerFX::SetSpriteVisible(CBaseScaleFX& sprite, bool visible) {
  SetObjectShown(client_, sprite.GetObject(), visible);
}

bool CLaserTriggerFX::Update() {
  if (!client_ || !serverObject_ || wantRemove_) return false;
  if (!UserFlagOn(client_, serverObject_)) {
    ribbon_.SetCanvasShown(false);
    if (spritesMade_)
      for (CBaseScaleFX& s : sprites_) SetSpriteVisible(s, false);
    return true;
  }
  ribbon_.SetCanvasShown(true);
  // The ends are worked out anew on each update, so the beam follows an object that moves or
  // turns.
  if (!ComputeBeamEnds()) return true;
  const int32_t mode = sfx::Host().GetSunglassMode();
  const bool additive = mode == 2;
  // Outside mode 2 the beam is drawn without additive blending at 0.01 alpha, which DrawLine turns
  // into a byte alpha of 2 (0.01 * 255 = 2.55, with the fraction cut off).
  const float alpha = additive ? lt_.alpha : 0.01f;
  // Setup changes the line but doesn't move an existing canvas object, so the canvas is moved here
  // by itself.
  ribbon_.SetPosition(start_);
  InitRibbon(ribbon_, RibbonStruct(alpha, additive), client_);
  ribbon_.Update();
  if (sfx::CineTrace() && shownInInfrared_ != (additive ? 1 : 0))
    std::fprintf(stderr, "[laserfx] beam (%.0f,%.0f,%.0f)-(%.0f,%.0f,%.0f) drawn %s\n", start_.x, start_.y, start_.z,
                 end_.x, end_.y, end_.z, additive ? "bright in infrared" : "faint");
  shownInInfrared_ = additive ? 1 : 0;
  static std::atomic<bool> logged{false};
  if (!logged.exchange(true))
    drev::compat::GameLog(0,
                          "[F1276] beam update: mode=%d alpha=%.3f additive=%d sprites=%d flags=0x%x "
                          "start=(%.0f,%.0f,%.0f) end=(%.0f,%.0f,%.0f) w=%.1f",
                          mode, alpha, additive ? 1 : 0, additive ? 1 : 0, ribbon_.CanvasFlags(), start_.x, start_.y,
                          start_.z, end_.x, end_.y, end_.z, width_);
  if (spritesMade_) {
    for (int i = 0; i < 2; ++i) {
      CBaseScaleFX& s = sprites_[i];
      if (!s.GetObject()) continue;
      // The sprite's own Update runs before its position is set, so the beam's end has the last
      // word on where it sits.
      s.Update();
      const KRVector& at = i == 0 ? start_ : end_;
      client_->SetObjectPos(s.GetObject(), &at);
      SetSpriteVisible(s, additive);
    }
  }
  return true;
}

// ---- CTracerFX ----

bool CTracerFX::Init(const SFXCREATESTRUCT* cs) {
  const auto* t = dynamic_cast<const TRCREATESTRUCT*>(cs);
  if (!t || !t->pTracerFX) return false;
  serverObject_ = t->hServerObj;
  cs_ = *t;
  dir_ = cs_.vEndPos - cs_.vStartPos;
  distance_ = VectorMagnitude(dir_);
  if (distance_ > 0.00001f) dir_ = dir_ * (1.0f / distance_);
  const float setting = sfx::Host().GetGameVarFloat("TracerVelocity", -1.0f);
  // A positive TracerVelocity overrides the record's speed. A speed of zero or less fails Init,
  // which keeps the division below from a zero divisor. Over 3000 units at 10000 a second, the
  // travel time is 0.3 s.
  velocity_ = setting > 0 ? setting : cs_.pTracerFX->fVelocity;
  if (velocity_ <= 0) return false;
  travelTime_ = distance_ / velocity_;
  return true;
}

bool CTracerFX::Update() {
  if (!client_ || !cs_.pTracerFX) return false;
  const TracerFXRecord& r = *cs_.pTracerFX;
  const float t = client_->GetTime();
  const float lifetime = sfx::Host().GetGameVarFloat("TracerLifetime", 0.2f);
  const float frameTime = sfx::FrameTime();
  if (firstUpdate_) {
    firstUpdate_ = false;
    start_ = last_ = t;
    head_ = cs_.vStartPos + dir_ * (frameTime * velocity_);
    PLFXCREATESTRUCT pl;
    if (r.szTexture[0]) CopyText(pl.szTexture, r.szTexture);
    pl.nRenderMode = 1;
    pl.vStartPos = cs_.vStartPos;
    pl.vEndPos = head_;
    pl.vInnerColorStart = pl.vInnerColorEnd = pl.vOuterColorStart = pl.vOuterColorEnd = r.vColor;
    pl.fAlphaStart = r.fInitialAlpha;
    pl.fAlphaEnd = r.fFinalAlpha;
    pl.fMinWidth = 0;
    pl.fMaxWidth = r.fWidth;
    pl.fMinDistMult = pl.fMaxDistMult = 1;
    pl.fLifeTime = pl.fAlphaLifeTime = lifetime;
    pl.fPerturb = 0;
    pl.bAdditive = true;
    pl.bMultiply = true;
    pl.bAlignFlat = 0;
    pl.nWidthStyle = 3;
    pl.nNumSegments = sfx::Host().GetGameVarInt("TracerSegments", 1);
    // A line a frame while it travels, and the first: room for all of them at once.
    const float frames = frameTime > 0 ? travelTime_ / frameTime : 0.0f;
    // Travel of 0.25 s at 0.02 s a frame gives 12.5, cut to 12, and the 2 added make room for 14
    // lines. Very short frames are held to 1024 + 2. This comes before Init because Setup clears
    // the lines but keeps their capacity.
    ribbon_.ReserveLines(static_cast<size_t>(std::min(frames, 1024.0f)) + 2);
    return ribbon_.Init(&pl) && ribbon_.CreateObject(client_);
  }
  const bool travelling = t <= start_ + travelTime_;
  // The head's arrival doesn't end the tracer: it lasts until the remaining lines have run out
  // their lifetime.
  if (!travelling && ribbon_.LineCount() == 0) return false;
  ribbon_.Update();
  if (ribbon_.GetObject() && travelling) {
    KRVector from;
    // The new line starts where the last one ended, so the trail has no gaps. If every line has
    // already expired it starts from the head, which must be read before it is moved on.
    if (!ribbon_.GetLastEndPoint(&from)) from = head_;
    head_ = head_ + dir_ * (frameTime * velocity_);
    PolyLine line;
    line.start = from;
    line.end = head_;
    line.startColour = line.endColour = r.vColor;
    line.startAlpha = r.fInitialAlpha;
    line.endAlpha = r.fFinalAlpha;
    line.lifetime = line.alphaLifetime = lifetime;
    ribbon_.AddLine(line);
  }
  last_ = t;
  return true;
}
