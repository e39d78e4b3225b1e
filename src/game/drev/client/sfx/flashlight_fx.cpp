/*
 * Traces a beam from a start point to where it meets the world, puts a client light there and
 * stretches a ribbon from the hand to it. The base Update asks GetBeamPoints for the full segment,
 * shortens it by the trace and leaves beamStart_, beamEnd_ and beamAim_ behind; the derived
 * Updates run it and then read those fields to place a second light or tell the host. TurnOn has
 * to make light_ before Update does any work. The engine client is looked up at each use and not
 * kept, so every path copes with there being none.
 */
#include "drev/client/sfx/flashlight_fx.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine_services.h"
#include "drev/shared/game_messages.h"
#include "drev/shared/game_random.h"
#include "drev/client/sfx/sfx_mgr.h"

namespace {

constexpr uint32_t kSolid = 0x2000;
constexpr uint32_t kBeamPassesUserFlag = 0x1000000;
constexpr uint32_t kAiFlashlightUserFlag = 0x400000;
constexpr float kReportInterval = 0.1f;
constexpr float kFullBeamLength = 50.0f;

bool ActTrace() {
  // Read once, on the first call; changing the tunable later has no effect in the same run.
  static const bool on = drev::compat::GameTunable("VORLEN_ACT_TRACE") != nullptr;
  return on;
}

std::atomic<uint32_t> g_beamHits{0};

// What may stop a beam: the local player's object, and solid objects that do not let beams
// through.
int BeamFilter(ObjectHandle object, void* userData) {
  auto* client = static_cast<IKRClient*>(userData);
  if (!client) return 0;
  ObjectHandle player = 0;
  client->GetClientObject(&player);
  // Tested before the flags, so the player's object stops a beam even when it is not solid. The
  // null check keeps an empty handle from matching when there is no client object and player is
  // still 0.
  if (object && object == player) return 1;
  uint32_t user = 0;
  client->GetObjectUserFlags(object, &user);
  return (client->GetObjectFlags(object) & kSolid) && !(user & kBeamPassesUserFlag) ? 1 : 0;
}

ObjectHandle CreateClientObject(IKRClient* client, uint8_t type, const KRVector& pos, const char* file = nullptr,
                                const char* skin = nullptr) {
  ObjectCreateStruct ocs;
  ocs.objectType = type;
  ocs.flags = 1;
  ocs.pos = pos;
  if (file) std::snprintf(ocs.fileName, sizeof ocs.fileName, "%s", file);
  if (skin) std::snprintf(ocs.skinNames[0], sizeof ocs.skinNames[0], "%s", skin);
  ObjectHandle h = 0;
  client->CreateObject(&h, &ocs);
  return h;
}

// The handle is zeroed even when no manager is left to remove the object, so a second call does
// nothing.
void RemoveClientObject(ObjectHandle& h) {
  if (!h) return;
  if (IKRClient* c = sfx::Manager() ? sfx::Manager()->GetClient() : nullptr) c->RemoveObject(h);
  h = 0;
}

}  // namespace

// ---- CFlashLight ----

IKRClient* CFlashLight::Client() { return sfx::Manager() ? sfx::Manager()->GetClient() : nullptr; }

// Without a client or a message nothing is sent. With a null point the body keeps its default
// point.
void CFlashLight::SendFlashlightEvent(uint8_t event, const KRVector* point) {
  IKRClient* c = Client();
  IKRMessage* msg = c ? c->StartMessage(MID_PLAYER_ACTION) : nullptr;
  if (!msg) return;
  PlayerActionBody body;
  body.kind = PA_FLASHLIGHT;
  body.event = event;
  if (point) body.point = *point;
  WritePlayerAction(msg, body);
  c->EndMessage(msg, 0);
}

CFlashLight::~CFlashLight() { RemoveClientObject(light_); }

void CFlashLight::TurnOn() {
  IKRClient* c = Client();
  if (!c) return;
  // The light is made once and then only shown and hidden. If creation fails, on_ is left as it
  // was and no message goes out.
  if (!light_) {
    light_ = CreateClientObject(c, 4, KRVector{});
    if (!light_) return;
  }
  on_ = true;
  c->SetObjectFlags(light_, c->GetObjectFlags(light_) | 0x1);
  if (ReportsToServer()) SendFlashlightEvent(FLASHLIGHT_ON, nullptr);
}

void CFlashLight::TurnOff() {
  // Cleared before the client is looked up, so the flashlight counts as off even when there is no
  // engine to hide anything in.
  on_ = false;
  IKRClient* c = Client();
  if (c && light_) c->SetObjectFlags(light_, c->GetObjectFlags(light_) & ~0x1u);
  beam_.SetCanvasShown(false);
  if (ReportsToServer()) SendFlashlightEvent(FLASHLIGHT_OFF, nullptr);
}

void CFlashLight::Update() {
  IKRClient* c = Client();
  if (!on_ || !light_ || !c) return;
  KRVector start, end, offsetA, offsetB;
  GetBeamPoints(&start, &end, &offsetA, &offsetB);

  // Kept before the trace shortens the segment: the AI flashlight takes its direction from this
  // point, which stays far away even when a wall is close.
  beamAim_ = end;
  IntersectQuery q;
  q.from = start;
  q.to = end;
  q.flags = 3;
  q.filter = BeamFilter;
  q.userData = c;
  IntersectInfo hit;
  if (c->IntersectSegment(&q, &hit)) {
    end = hit.point;
    // The counter moves only while tracing is on. It is shared by all flashlights, so the log
    // shows the first hit and then one in thirty over all of them.
    if (ActTrace() && g_beamHits.fetch_add(1) % 30 == 0) {
      const bool world = !hit.object || sfx::Host().IsWorldObject(hit.object);
      const std::string name = world ? std::string("(world)") : sfx::Host().GetObjectName(hit.object);
      drev::compat::GameLog(0, "[flbeam] hit '%s' at (%.0f,%.0f,%.0f) dist=%.0f sflags=0x%x", name.c_str(),
                            static_cast<double>(end.x), static_cast<double>(end.y), static_cast<double>(end.z),
                            static_cast<double>(VectorMagnitude(end - start)),
                            hit.object ? c->GetObjectFlags(hit.object) : 0u);
    }
  }
  beamStart_ = start;
  beamEnd_ = end;
  c->SetObjectPos(light_, &end);

  if (ReportsToServer()) {
    reportTimer_ += sfx::FrameTime();
    // The timer restarts from zero and drops the remainder: with frames of 0.03 s the sum passes
    // 0.1 on the fourth frame, so a point goes out about every 0.12 s.
    if (reportTimer_ > kReportInterval) {
      reportTimer_ = 0;
      SendFlashlightEvent(FLASHLIGHT_BEAM_POINT, &end);
    }
  }

  const float d = VectorMagnitude(end - start);
  // Grows linearly with the beam's length: 110 at the start point, 215 at 5000 units and 320 at
  // the full 10000.
  c->SetLightRadius(light_, (kMaxRadius - kMinRadius) * d / kRange + kMinRadius);
  // Drawn anew on each update, which makes the light flicker; blue has the lower range, so the
  // tint stays warm.
  const KRVector colour{GetRandomFloat(235.0f, 255.0f) / 255.0f, GetRandomFloat(235.0f, 255.0f) / 255.0f,
                        GetRandomFloat(200.0f, 235.0f) / 255.0f};
  c->SetLightColor(light_, colour.x, colour.y, colour.z);

  PLFXCREATESTRUCT& b = beamStruct_;
  std::snprintf(b.szTexture, sizeof b.szTexture, "%s", "sfx\\test\\fxtest42.dtx");
  b.nRenderMode = 1;
  // Only the ribbon is shifted by the offsets. The trace and the light use the unshifted start, so
  // the light stays where the view points.
  b.vStartPos = start + offsetA + offsetB;
  b.vEndPos = end;
  // Colour runs from 0 to 1 here and the ribbon gets half of it on a 0 to 255 scale: 1.0 becomes
  // 127.5.
  const KRVector half = colour * (255.0f * 0.5f);
  b.vInnerColorStart = b.vInnerColorEnd = b.vOuterColorStart = b.vOuterColorEnd = half;
  // Has to be set on every update, because the struct is a member and the short-beam case below
  // lowers fAlphaStart in it.
  b.fAlphaStart = b.fAlphaEnd = 0.3f;
  b.fMinWidth = 4.0f;
  b.fMaxWidth = 16.0f;
  b.fLifeTime = b.fAlphaLifeTime = 1.0f;
  b.fPerturb = 0;
  b.bAdditive = b.bMultiply = true;
  b.bAlignFlat = 1;
  b.nWidthStyle = 3;
  b.nNumSegments = 4;

  if (beam_.GetObject()) {
    beam_.SetPosition(start);
    bool stopped = false;
    if (d >= kFullBeamLength) {
      beam_.SetCanvasShown(true);
    } else {
      // Fades the near end of a short beam: 25 units give 0.15. Under about 1.7 units the value
      // drops below 0.01 and the ribbon is hidden.
      b.fAlphaStart = 0.3f * d / kFullBeamLength;
      if (b.fAlphaStart < 0.01f) {
        beam_.SetCanvasShown(false);
        stopped = true;
      }
    }
    beam_.Setup(b);
    if (stopped) return;
  } else {
    // The first update with a light gets here: the ribbon's object does not exist yet, and Setup
    // has to fill in its description before CreateObject.
    beam_.Setup(b);
    beam_.CreateObject(c);
  }
  beam_.Update();
}

// ---- CFlashLightPlayer ----

CFlashLightPlayer::~CFlashLightPlayer() {
  if (model_ || second_) RemoveExtras();
}

// Clears the host's handles along with the objects. In the destructor this runs before the base
// class removes light_, so the host is not left with handles of removed objects.
void CFlashLightPlayer::RemoveExtras() {
  if (model_) {
    RemoveClientObject(model_);
    sfx::Host().SetFlashlightModelObject(0);
  }
  RemoveClientObject(second_);
  sfx::Host().SetFlashlightObjects(0, 0);
}

void CFlashLightPlayer::TurnOn() {
  CFlashLight::TurnOn();
  IKRClient* c = Client();
  if (on_ && c) {
    SFXHost& host = sfx::Host();
    // The model is made only if VR is active at the moment of switching on. The null checks here
    // and below keep a repeated TurnOn from making duplicates.
    if (host.IsVrModeActive() && !model_) {
      model_ = CreateClientObject(c, 1, KRVector{}, kHandHeldModel, kHandHeldSkin);
      host.SetFlashlightModelObject(model_);
    }
    if (!second_) {
      second_ = CreateClientObject(c, 4, KRVector{});
      if (second_) {
        c->SetLightRadius(second_, kSecondLightRadius);
        c->SetLightColor(second_, 0.55f, 0.55f, 0.5f);
      }
    }
  }
  // When the base could not switch on, on_ is false and the host gets zeros instead of stale
  // handles.
  sfx::Host().SetFlashlightObjects(on_ ? light_ : 0, on_ ? second_ : 0);
}

// The base light is only hidden, but the extras are destroyed; the next TurnOn makes them again.
void CFlashLightPlayer::TurnOff() {
  CFlashLight::TurnOff();
  RemoveExtras();
}

void CFlashLightPlayer::Update() {
  CFlashLight::Update();
  IKRClient* c = Client();
  if (!on_ || !second_ || !c) return;
  KRVector dir = beamEnd_ - beamStart_;
  // A very short beam is left as it is, so nothing near zero is normalised: a length of 0.5 puts
  // the second light 45 units ahead instead of 90.
  if (VectorMagnitude(dir) > 1.0f) VectorSetMagnitude(dir, 1.0f);
  const KRVector p = beamStart_ + dir * kSecondLightDistance;
  c->SetObjectPos(second_, &p);
}

void CFlashLightPlayer::GetBeamPoints(KRVector* start, KRVector* end, KRVector* offsetA, KRVector* offsetB) {
  KRVector position, direction;
  // When VR has no tracked pose, control falls through to the listener's view. The tracked pose
  // needs no ribbon offsets, so they are zero.
  if (sfx::Host().IsVrModeActive() && sfx::Host().GetVrFlashlightPose(&position, &direction)) {
    *start = position;
    *end = position + direction * kRange;
    *offsetA = *offsetB = KRVector{};
    return;
  }
  KRRotation rotation;
  IKRClient* c = Client();
  if (c) c->GetListener(nullptr, &position, &rotation);
  KRVector right, up, forward;
  if (c) c->GetRotationAxes(rotation, right, up, forward);
  *start = position;
  *end = position + forward * kRange;
  *offsetA = up * -5.0f;
  *offsetB = right * -8.0f;
}

// ---- CFlashLightAI ----

CFlashLightAI::~CFlashLightAI() {
  // The host's record is keyed by this pointer, so it has to go before the object does.
  if (recorded_) sfx::Host().UpdateAiFlashlight(this, nullptr, nullptr, 0, false);
}

void CFlashLightAI::Update() {
  IKRClient* c = Client();
  if (!character_ || !c) return;
  uint32_t user = 0;
  c->GetObjectUserFlags(character_, &user);
  const bool wanted = (user & kAiFlashlightUserFlag) != 0;
  // Acts only when flag and state differ. If the light could not be made, on_ stays false and the
  // next update tries again.
  if (wanted && !on_) TurnOn();
  if (!wanted && on_) TurnOff();
  CFlashLight::Update();
  SFXHost& host = sfx::Host();
  if (!on_) {
    // recorded_ makes the removal happen once, on the first update after going off.
    if (recorded_) host.UpdateAiFlashlight(this, nullptr, nullptr, 0, false);
    recorded_ = false;
    return;
  }
  // Uses the untraced end, so a near wall does not shorten it. With the socket's points this is
  // 192 forward and 4 up before scaling to length 1.
  KRVector dir = beamAim_ - beamStart_;
  if (VectorMagnitude(dir) > 1.0f) VectorSetMagnitude(dir, 1.0f);
  host.UpdateAiFlashlight(this, &beamStart_, &dir, light_, true);
  recorded_ = true;
}

void CFlashLightAI::GetBeamPoints(KRVector* start, KRVector* end, KRVector* offsetA, KRVector* offsetB) {
  *start = *end = *offsetA = *offsetB = KRVector{};
  IKRClient* c = Client();
  if (!character_ || !c) return;
  SFXHost& host = sfx::Host();
  uint64_t socket = 0;
  KRVector pos;
  KRRotation rot;
  if (!host.FindSocket(character_, "LeftHand", &socket) || !host.GetSocketTransform(character_, socket, &pos, &rot))
    return;
  KRVector right, up, forward;
  c->GetRotationAxes(rot, right, up, forward);
  *start = pos - up * 4.0f + forward * 8.0f;
  *end = pos + forward * 200.0f;
}
