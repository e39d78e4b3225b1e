/*
 * Keeps the client-side extras of one character in step with the server: node animation, speech
 * with subtitles, flashlight, zip cord, cigarette, puffs and a boss bar. Messages mostly just
 * store state, in effectFlags, zipOn_ and bossQuantity_, and Update reads that state at each step
 * to show, move or hide the matching effect. Node and dialogue messages go straight to nodes_. The
 * puffs share one routine and differ by their timer, place and look.
 */
#include "drev/client/sfx/character_fx.h"

#include <algorithm>
#include <cstdio>

#include "common_services.h"
#include "engine_services.h"
#include "drev/shared/game_random.h"
#include "drev/client/sfx/muzzle_flash_fx.h"
#include "drev/client/sfx/particle_emitters_fx.h"
#include "drev/client/sfx/sfx_mgr.h"
#include "drev/shared/sound_mgr.h"

namespace {

// Replaces the caller's radius while a cinematic is live.
constexpr float kCinematicRadius = 10000.0f;
constexpr uint8_t kLipSyncPriority = 2;
constexpr float kBarHalfLength = 30.0f;
// Twice kBarHalfLength, so a full fill covers the whole back ribbon; change the two together.
constexpr float kBarFillLength = 60.0f;

KRVector Zero() { return KRVector{}; }
bool IsZero(const KRVector& v) { return v.x == 0 && v.y == 0 && v.z == 0; }

}  // namespace

// Repeats part of Term for an effect that is destroyed without it, so the host isn't left with a
// subtitle whose owner is gone.
CCharacterFX::~CCharacterFX() {
  nodes_.Term();
  ClearSubtitle();
}

bool CCharacterFX::Init(const SFXCREATESTRUCT* cs) {
  const auto* c = dynamic_cast<const CHARCREATESTRUCT_FX*>(cs);
  if (!c) return false;
  cs_ = *c;
  serverObject_ = c->hServerObj;
  if (!IsPlayer()) flashlight_.SetCharacter(serverObject_);
  // nodes_ gets this object itself, so the struct and the server object have to be in place first.
  nodes_.Init(this);
  return true;
}

bool CCharacterFX::InitFromMessage(ObjectHandle serverObject, IKRMessage* msg) {
  if (!msg) return false;
  CHARCREATESTRUCT_FX cs;
  cs.hServerObj = serverObject;
  GameBodyView body = TakeMessageBody(msg);
  cs.Read(body);
  return Init(&cs);
}

void CCharacterFX::Term() {
  nodes_.Term();
  ClearSubtitle();
  zipCord_.Term();
  // The base goes last, after the parts that depend on this character have been shut down.
  CSpecialFX::Term();
}

void CCharacterFX::SetFlag(uint8_t flag, bool on) {
  uint8_t& flags = cs_.body.effectFlags;
  // The bit operations work in int, hence the casts back to the byte that holds the flags.
  flags = on ? static_cast<uint8_t>(flags | flag) : static_cast<uint8_t>(flags & ~flag);
}

bool CCharacterFX::OnServerMessage(IKRMessage* msg) {
  if (!client_ || !msg) return false;
  GameBodyView body = TakeMessageBody(msg);
  CharacterFXMessage m;
  ReadCharacterFXPayload(body, &m);
  switch (m.subId) {
    case CFX_LIP_SYNC:
    case CFX_SPEAKER_DIALOGUE:
    case CFX_LOOK_AT_OBJECT:
    case CFX_LOOK_AT_POINT:
    case CFX_NODE_SCRIPTS: return nodes_.HandleMessage(&m);
    case CFX_STEALTH: cs_.body.stealth = m.stealth; break;
    case CFX_RESET_TRACKER:
      // Value 0 resets the model's own animation; other values name the tracker to reset.
      if (m.value == 0) client_->ResetModelAnimation(serverObject_);
      else sfx::Host().ResetTrackerById(serverObject_, m.value);
      break;
    case CFX_FLAG1_ON: SetFlag(CHARFX_FLAG1, true); break;
    case CFX_FLAG1_OFF: SetFlag(CHARFX_FLAG1, false); break;
    case CFX_HEAT_ON: SetFlag(CHARFX_HEAT, true); break;
    case CFX_HEAT_OFF: SetFlag(CHARFX_HEAT, false); break;
    case CFX_ZIPCORD:
      // 0 throws the cord to the given point and 1 takes it away. Other values leave it as it is.
      if (m.value == 0) {
        zipOn_ = true;
        zipEnd_ = m.point;
        zipCord_.SetCanvasShown(true);
      } else if (m.value == 1) {
        zipOn_ = false;
        zipEnd_ = Zero();
        zipCord_.SetCanvasShown(false);
      }
      break;
    case CFX_CIGARETTE_ON: SetFlag(CHARFX_CIGARETTE, true); break;
    case CFX_CIGARETTE_OFF: SetFlag(CHARFX_CIGARETTE, false); break;
    case CFX_SMOKE_ON: SetFlag(CHARFX_SMOKE, true); break;
    case CFX_SMOKE_OFF: SetFlag(CHARFX_SMOKE, false); break;
    case CFX_CREATE_STRUCT: {
      // The old skeleton is read before SetBody overwrites it. The nodes are set up anew when the
      // skeleton differs, so an ordinary body update doesn't restart them.
      const uint8_t skeleton = cs_.nSkeleton;
      cs_.SetBody(m.createStruct);
      if (cs_.nSkeleton != skeleton) nodes_.Init(this);
      break;
    }
    case CFX_ALIGNMENT: cs_.body.alignment = m.value; break;
    case CFX_SLEEP_ON: SetFlag(CHARFX_ASLEEP, true); break;
    case CFX_SLEEP_OFF: SetFlag(CHARFX_ASLEEP, false); break;
    case CFX_BOSS_QUANTITY: bossQuantity_ = m.value; break;
    default: break;
  }
  return true;
}

// ---- Dialogue ----

void CCharacterFX::ClearSubtitle() {
  // Another character may have taken over the subtitle since, so the host is told to clear it only
  // while it still belongs to this one.
  if (subtitleShown_ && sfx::Host().IsSubtitleOf(this)) sfx::Host().ClearSubtitle();
  subtitleShown_ = false;
  subtitleTimed_ = false;
}

// Gives a subtitle the real length of its sound once that is known. It can be called repeatedly:
// while the length is still -1 it returns without marking the subtitle as timed, and after one
// success the later calls do nothing.
void CCharacterFX::TimeSubtitle(HSOUNDDE sound) {
  if (!subtitleShown_ || subtitleTimed_ || !sound) return;
  SFXHost& host = sfx::Host();
  const float seconds = host.GetSoundDuration(sound);
  if (!(seconds > 0)) return;
  subtitleTimed_ = true;
  if (host.IsSubtitleOf(this)) host.TimeSubtitleBySound(this, seconds);
}

// Returns the sound's handle, or 0 if it couldn't be played. The old subtitle is cleared before
// any check, so it goes even when the new sound fails. *subtitle becomes true only when a new one
// is really shown.
HSOUNDDE CCharacterFX::PlayLipSyncSound(const char* file, float radius, bool* subtitle) {
  ClearSubtitle();
  if (subtitle) *subtitle = false;
  SFXHost& host = sfx::Host();
  // Falls back on the manager's client when this effect has none of its own yet.
  IKRClient* client = client_ ? client_ : (sfx::Manager() ? sfx::Manager()->GetClient() : nullptr);
  if (!host.GetSoundMgr() || !serverObject_ || !client || radius <= 0 || !file) return 0;
  KRVector pos;
  client->GetObjectPos(serverObject_, &pos);
  const bool cinematic = host.IsCinematicLive();
  if (cinematic) radius = kCinematicRadius;
  // During a cinematic the sound gets the wide radius, and the subtitle below is given the zero
  // vector in place of the character's position.
  const auto sound = static_cast<HSOUNDDE>(host.PlayClientSound(file, pos, radius, kLipSyncPriority, cinematic));
  if (!sound) return 0;
  const uint32_t id = GetSoundIdFromFile(file);
  // A sound still loading has no length yet (-1): the subtitle times itself from its text
  // until TimeSubtitle hands it the sound's.
  const float duration = host.GetSoundDuration(sound);
  // An id of 0 means the file name gave no text to look up, so the sound plays without a subtitle.
  if (id && host.ShowSubtitle(static_cast<int32_t>(id), this, cinematic ? Zero() : pos, radius, duration)) {
    subtitleShown_ = true;
    subtitleTimed_ = duration > 0;
    if (subtitle) *subtitle = true;
  }
  return sound;
}

// ---- The step ----

bool CCharacterFX::Update() {
  if (!client_ || !serverObject_) return false;
  if (wantRemove_) {
    nodes_.Term();
    return false;
  }
  flashlight_.Update();
  nodes_.Update();
  UpdateZipCord();
  const uint8_t flags = cs_.body.effectFlags;
  // Setting the timer to -1 while a flag is off makes the first puff come at once when the flag
  // returns, since Puff waits only on a positive time.
  if (flags & CHARFX_FLAG1) UpdateButtcrackPuffs();
  else nextButtcrackPuff_ = -1;
  if (flags & CHARFX_CIGARETTE) {
    UpdateCigarette();
  } else if (cigarette_.GetObject()) {
    // The cigarette is hidden, not removed, so UpdateCigarette can show the same object again.
    client_->SetObjectFlags(cigarette_.GetObject(), client_->GetObjectFlags(cigarette_.GetObject()) & ~0x1u);
  }
  if (flags & CHARFX_ASLEEP) UpdateSleepPuffs();
  else nextSleepPuff_ = -1;
  // Has to come before UpdateBossBar: while this flag is set it overrides any quantity the server
  // sent, and the bar follows the host's meter.
  if (flags & CHARFX_METER) bossQuantity_ = kBossMeter;
  if (flags & CHARFX_HEAT) UpdateHeartPuffs();
  else nextHeartPuff_ = -1;
  UpdateBossBar();
  return true;
}

bool CCharacterFX::SocketPosition(const char* socket, KRVector* position) {
  SFXHost& host = sfx::Host();
  uint64_t index = 0;
  KRRotation rotation;
  return host.FindSocket(serverObject_, socket, &index) &&
         host.GetSocketTransform(serverObject_, index, position, &rotation);
}

void CCharacterFX::UpdateZipCord() {
  // Done once, on the first step, whether or not a cord is out.
  if (!zipFirstWidth_.name) {
    zipFirstWidth_.Init(client_, "ZipCord1stWidth", nullptr, 2.0f);
    zipThirdWidth_.Init(client_, "ZipCord3rdWidth", nullptr, 40.0f);
  }
  if (!zipOn_) return;
  SFXHost& host = sfx::Host();
  ObjectHandle player = 0;
  client_->GetClientObject(&player);
  // First person means the local player's own character without an external view. The cord then
  // starts at the weapon in view, otherwise at the character's "Flash" socket.
  const bool firstPerson = IsPlayer() && serverObject_ == player && !host.IsExternalView();
  KRVector start;
  KRRotation rotation;
  bool placed = false;
  if (firstPerson) {
    const ObjectHandle view = host.GetPlayerViewWeaponObject();
    uint64_t socket = 0;
    KRVector camera;
    if (view && host.FindSocket(view, "ZipCord", &socket) && host.GetSocketTransform(view, socket, &start, &rotation) &&
        host.GetCameraPosition(&camera)) {
      // The view weapon's socket position is relative to the camera, so the camera's position is
      // added to get a place in the world.
      start = start + camera;
      placed = true;
    }
  } else {
    placed = FindAttachedSocket(client_, serverObject_, "Flash", &start, &rotation);
  }
  // Without a usable socket the cord starts at the character's own position.
  if (!placed) client_->GetObjectPos(serverObject_, &start);

  PLFXCREATESTRUCT cs;
  std::snprintf(cs.szTexture, sizeof cs.szTexture, "%s", "sfx\\test\\zipcord.dtx");
  cs.nRenderMode = 1;
  cs.vStartPos = start;
  cs.vEndPos = zipEnd_;
  cs.vInnerColorStart = cs.vInnerColorEnd = cs.vOuterColorStart = cs.vOuterColorEnd = KRVector{255, 255, 255};
  cs.fAlphaStart = cs.fAlphaEnd = 1.0f;
  cs.fMinWidth = 0;
  cs.fMaxWidth = (firstPerson ? zipFirstWidth_ : zipThirdWidth_).Value(client_, 0.0f);
  cs.fMinDistMult = cs.fMaxDistMult = 1.0f;
  // The lifetime is made so long that the cord doesn't run out by itself; zipOn_ decides when it
  // shows.
  cs.fLifeTime = cs.fAlphaLifeTime = 10000000.0f;
  cs.bAdditive = false;
  cs.bMultiply = true;
  cs.bAlignFlat = 1;
  cs.nWidthStyle = 3;
  cs.nNumSegments = 2;
  // The start follows the character, so an existing cord is moved and set up again at each step,
  // and a missing one is made from the same struct.
  if (const ObjectHandle canvas = zipCord_.GetObject()) {
    zipCord_.SetPosition(start);
    if (CommonServices* services = client_->GetCommonServices())
      services->SetObjectFlags(canvas, 1, firstPerson ? 0x1u : 0u, 0x1u);
    zipCord_.Setup(cs);
  } else {
    zipCord_.Setup(cs);
    zipCord_.CreateObject(client_);
  }
  zipCord_.Update();
}

void CCharacterFX::UpdateCigarette() {
  KRVector hand;
  if (!SocketPosition("LeftHand", &hand)) hand = Zero();
  if (const ObjectHandle object = cigarette_.GetObject()) {
    client_->SetObjectFlags(object, client_->GetObjectFlags(object) | 0x1u);
    client_->SetObjectPos(object, &hand);
  } else {
    BSCREATESTRUCT bs;
    bs.vPos = hand;
    bs.vInitialScale = bs.vFinalScale = KRVector{1, 1, 1};
    // Start and end values are equal throughout, so nothing about the look changes over time.
    bs.vInitialColor = bs.vFinalColor = KRVector{-1, -1, -1};
    bs.fLifeTime = 1;
    bs.fDelayTime = 0;
    bs.fInitialAlpha = bs.fFinalAlpha = 1;
    bs.fMinRotateVel = bs.fMaxRotateVel = 1;
    std::snprintf(bs.szFile, sizeof bs.szFile, "%s", "Props\\Models\\CigButt_01.abc");
    std::snprintf(bs.szSkin, sizeof bs.szSkin, "%s", "Props\\Skins\\CigButt.dtx");
    bs.dwFlags = 0x201;
    bs.nType = 1;
    // If creation fails there is no smoke either, and the next step tries again as long as no
    // object exists.
    if (!cigarette_.Init(&bs) || !cigarette_.CreateObject(client_)) return;
  }
  // Smoke needs both flags, since Update gets here only with CHARFX_CIGARETTE set.
  if (cs_.body.effectFlags & CHARFX_SMOKE)
    Puff(nextSmokingPuff_, hand, 0.1f, 1.0f, KRVector{100, 100, 100}, static_cast<uint8_t>(GetRandom(1, 2)), 0.0f,
         200.0f, nullptr);
}

// Makes one short smoke effect if the caller's timer is due, then sets that timer. nextTime is a
// reference to a member, so each kind of puff keeps its own rhythm: at time 20 with intervals of
// 0.1 to 1.0, the next one comes between 20.1 and 21.
void CCharacterFX::Puff(float& nextTime, const KRVector& place, float minInterval, float maxInterval,
                        const KRVector& colour, uint8_t particles, float spread, float radius, const char* texture) {
  CSFXMgr* mgr = sfx::Manager();
  if (!mgr || !sfx::Host().HasClientShell() || !serverObject_) return;
  const float now = client_->GetTime();
  if (nextTime > 0 && now < nextTime) return;
  nextTime = now + GetRandomFloat(minInterval, maxInterval);
  SMCREATESTRUCT sm;
  // With no server object the puff stays where it was made while the character walks on.
  sm.hServerObj = 0;
  sm.vPos = place;
  sm.vColor1 = sm.vColor2 = colour;
  sm.vMinDriftVel = KRVector{-1, 5, -1};
  sm.vMaxDriftVel = KRVector{1, 10, 1};
  sm.fLifeTime = 0.2f;
  sm.fCreateDelta = 0.1f;
  sm.fMinParticleLife = 1;
  sm.fMaxParticleLife = 3;
  sm.nNumParticles = particles;
  sm.fVolumeRadius = spread;
  sm.fRadius = radius;
  sm.dwSystemFlags = 0;
  sm.bIgnoreWind = false;
  // A null texture leaves the create struct's own default in place.
  if (texture) std::snprintf(sm.szTexture, sizeof sm.szTexture, "%s", texture);
  mgr->CreateSFX(SFX_SMOKE, &sm);
}

void CCharacterFX::UpdateHeartPuffs() {
  KRVector place;
  // A missing socket or a zero position falls back to 32 units above the character's origin.
  if (!SocketPosition("Heart", &place) || IsZero(place)) {
    client_->GetObjectPos(serverObject_, &place);
    place.y += 32;
  }
  Puff(nextHeartPuff_, place, 0.1f, 1.0f, KRVector{235, 235, 235}, static_cast<uint8_t>(GetRandom(1, 2)), 10.0f,
       1000.0f, "SFX\\Particle\\Heart.dtx");
}

void CCharacterFX::UpdateSleepPuffs() {
  SFXHost& host = sfx::Host();
  uint64_t node = 0;
  KRVector place;
  KRRotation rotation;
  if (!host.FindNode(serverObject_, "eyelid", &node) || !host.GetNodeTransform(serverObject_, node, &place, &rotation) ||
      IsZero(place)) {
    client_->GetObjectPos(serverObject_, &place);
    place.y += 32;
  }
  // The extra 15 is added in both cases: above the eyelid node, or 47 in all above the origin when
  // the node can't be used.
  place.y += 15;
  Puff(nextSleepPuff_, place, 0.75f, 1.0f, KRVector{235, 235, 235}, 1, 10.0f, 1000.0f, "SFX\\Particle\\Sleep.dtx");
}

void CCharacterFX::UpdateButtcrackPuffs() {
  KRVector place;
  if (!SocketPosition("Buttcrack", &place)) place = Zero();
  Puff(nextButtcrackPuff_, place, 0.1f, 1.0f, KRVector{235, 235, 235}, static_cast<uint8_t>(GetRandom(1, 2)), 10.0f,
       1000.0f, "SFX\\smoke\\sprtex\\smoke2_10.dtx");
}

// Shows a health bar over the character from two ribbons, a back and a fill. A quantity up to 100
// is used directly, while kBossMeter takes the host's meter if that lies between 1 and 100.
// Anything else hides the bar.
void CCharacterFX::UpdateBossBar() {
  if (!client_ || !serverObject_) return;
  SFXHost& host = sfx::Host();
  // Without a client shell the meter reads 255, which is out of range and so can't give a bar.
  const uint8_t meter = host.HasClientShell() ? host.GetBossMeter() : 255;
  uint8_t value = kNoBossBar;
  if (bossQuantity_ <= 100) value = bossQuantity_;
  else if (bossQuantity_ == kBossMeter && meter >= 1 && meter <= 100) value = meter;
  bool hide = bossQuantity_ == kNoBossBar;
  if (!hide) {
    // Logged on a change of value only, not at every step.
    if (value != lastLoggedBoss_) {
      lastLoggedBoss_ = value;
      drev::compat::GameLog(0, "[F1271] boss bar: characterQ=%d meterQ=%d -> %d", bossQuantity_, meter, value);
    }
    hide = value == kNoBossBar;
  }
  if (hide) {
    // shownBoss_ remembers that the bar is already hidden, so the ribbons are switched off once.
    if (shownBoss_ != kNoBossBar) {
      bossBack_.SetCanvasShown(false);
      bossFill_.SetCanvasShown(false);
      shownBoss_ = kNoBossBar;
    }
    return;
  }
  KRVector bar;
  client_->GetObjectPos(serverObject_, &bar);
  KRVector dims{0, 45, 0};
  // The default height is written again on failure, in case the call touched dims. With 45 the bar
  // floats 45 + 24 = 69 units above the origin.
  if (client_->GetObjectDims(serverObject_, &dims) != KR_OK) dims = KRVector{0, 45, 0};
  bar.y += dims.y + 24;
  // Ribbons are rebuilt only for a new value or a move of 2 units or more. The distance is taken
  // from the last built place, so slow movement adds up and triggers a rebuild in the end.
  if (value == shownBoss_ && VectorMagnitude(bar - shownBarPos_) < 2.0f) {
    bossBack_.Update();
    bossFill_.Update();
    return;
  }
  shownBoss_ = value;
  shownBarPos_ = bar;
  // The bar runs level and at right angles to the camera's direction: for a camera 10 units away
  // along z, d is (0, 0, 10) and side is (-1, 0, 0). When the camera is straight above or unknown,
  // the x axis serves.
  KRVector side{1, 0, 0};
  KRVector camera;
  if (host.GetCameraPosition(&camera)) {
    const KRVector d = camera - bar;
    const float squared = d.x * d.x + d.z * d.z;
    if (squared > 0.01f) {
      const float l = std::sqrt(squared);
      side = l > 0.00001f ? KRVector{-d.z / l, 0, d.x / l} : KRVector{-d.z, 0, d.x};
    }
  }
  // A value of 50 gives 30 units, so the fill runs from the bar's start at -30 to its middle.
  const float fill = static_cast<float>(std::min<uint8_t>(value, 100)) / 100.0f * kBarFillLength;

  PLFXCREATESTRUCT back;
  back.szTexture[0] = 0;
  back.nRenderMode = 1;
  back.vStartPos = bar - side * kBarHalfLength;
  back.vEndPos = bar + side * kBarHalfLength;
  back.vInnerColorStart = back.vInnerColorEnd = back.vOuterColorStart = back.vOuterColorEnd = KRVector{120, 16, 16};
  back.fAlphaStart = back.fAlphaEnd = 0.9f;
  back.fMinWidth = back.fMaxWidth = 5;
  back.fMinDistMult = back.fMaxDistMult = 1;
  back.fLifeTime = back.fAlphaLifeTime = 100000;
  back.bAdditive = back.bMultiply = false;
  back.nWidthStyle = 3;
  back.nNumSegments = 1;
  PLFXCREATESTRUCT front = back;
  // The fill is raised by half a unit and is narrower than the back, 4 against 5, so the back
  // shows as a rim.
  front.vStartPos = bar - side * kBarHalfLength + KRVector{0, 0.5f, 0};
  front.vEndPos = front.vStartPos + side * fill;
  front.vInnerColorStart = front.vInnerColorEnd = front.vOuterColorStart = front.vOuterColorEnd = KRVector{32, 220, 32};
  front.fMinWidth = front.fMaxWidth = 4;
  // At value 0 the fill has no length and is hidden, leaving the back alone; a value of 1 gives
  // 0.6 and is shown.
  for (auto [ribbon, cs, shown] : {std::tuple<CPolyLineFX*, const PLFXCREATESTRUCT*, bool>{&bossBack_, &back, true},
                                   {&bossFill_, &front, fill > 0.1f}}) {
    const bool made = ribbon->GetObject() != 0;
    ribbon->Setup(*cs);
    // Setup comes first because a new ribbon is created from the struct it was given. If one
    // ribbon can't be made, the other is still handled.
    if (!made && !ribbon->CreateObject(client_)) continue;
    ribbon->SetCanvasShown(shown);
    ribbon->Update();
  }
}
