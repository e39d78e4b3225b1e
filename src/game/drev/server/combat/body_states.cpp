/*
 * Drives a body from its death animation to its removal. TakeBodyState supplies a pooled state
 * object that acts on its Body through body_: Init halts the body and usually picks an animation,
 * Update and HandleTouch carry a fall to its end, and Restore replaces Init after a load. States
 * hand over through Body::SetState: falls and one-shot deaths end in Normal, Normal gives way to
 * Fade when its time is up, Laser and Decay go straight to Fade, and Fade removes the body.
 * SetState releases the calling state to its pool, so nothing may use its members afterwards.
 */
#include "drev/server/combat/body_states.h"

#include <cmath>

#include "drev/server/combat/body.h"
#include "drev/server/characters/character_queries.h"
#include "drev/server/combat/combat_support.h"
#include "drev/shared/game_messages.h"
#include "drev/shared/game_random.h"
#include "kr_math.h"
#include "drev/server/objects/level_object.h"
#include "drev/server/server_managers.h"
#include "drev/server/server_player.h"
#include "drev/server/server_utilities.h"
#include "drev/shared/sfx_messages.h"

using namespace combat;

namespace {

constexpr uint32_t kNoAnim = 0xFFFFFFFFu;
constexpr uint32_t kGravity = 0x20000;
constexpr uint32_t kSolid = 0x2000;
constexpr uint32_t kNoObjectTest = 0x200000;

IKRServer* S() { return g_pKRServer; }
float Now() { return S() ? S()->GetTime() : 0.0f; }
float FrameTime() { return S() ? S()->GetFrameTime() : 0.0f; }

uint32_t Anim(Body* b, const char* name) { return S() ? S()->GetAnimIndex(b->GetHandle(), name) : kNoAnim; }

void Play(Body* b, uint32_t anim, bool loop) {
  if (!S()) return;
  S()->SetModelLooping(b->GetHandle(), loop ? 1 : 0);
  S()->SetModelAnimation(b->GetHandle(), anim);
}

uint32_t Current(Body* b) { return S() ? S()->GetModelAnimation(b->GetHandle()) : kNoAnim; }
// Only the lowest bit of the engine's answer counts as finished; without a server no animation is
// ever done.
bool Done(Body* b) { return S() && (S()->IsModelAnimDone(b->GetHandle()) & 1); }

// Clears first and sets second, so a bit given in both masks ends up set. Bits in neither mask
// keep their value.
void SetFlags(Body* b, uint32_t clear, uint32_t set) {
  if (!S()) return;
  S()->SetObjectFlags(b->GetHandle(), (S()->GetObjectFlags(b->GetHandle()) & ~clear) | set);
}

KRVector Forward(Body* b) {
  KRRotation rot;
  if (S()) S()->GetObjectRotation(b->GetHandle(), &rot);
  KRVector up, right, forward;
  RotationToAxes(rot, up, right, forward);
  return forward;
}

// Accepts level geometry, both the main world and world models, so characters and items do not
// stop the cast.
int WorldFilter(ObjectHandle object, void*) {
  return IsMainWorld(object) || (S() && S()->GetObjectType(object) == OT_WORLDMODEL) ? 1 : 0;
}

int SolidFilter(ObjectHandle object, void*) { return S() && (S()->GetObjectFlags(object) & kSolid) ? 1 : 0; }

// Casts straight down from the point over the given length. The hit may be used only when this
// returns true; without a server it is left untouched.
bool CastDown(const KRVector& from, float length, int (*filter)(ObjectHandle, void*), IntersectInfo& hit) {
  if (!S()) return false;
  IntersectQuery q;
  q.from = from;
  q.to = Sub(from, KRVector{0, length, 0});
  q.flags = 3;
  q.filter = filter;
  return S()->IntersectSegment(&q, &hit) != 0;
}

// One-shot kinds: their single animation once, then Normal.
void OneShot(Body* body, const char* name) {
  // SetState follows at once, without waiting for the animation. It plays on under Normal because
  // Normal's Init changes flags and motion but starts no animation.
  Play(body, Anim(body, name), false);
  body->SetState(BODY_NORMAL);
}

float VarOr(const char* name, float fallback) { return ServerVarFloat(name, fallback); }

}  // namespace

// ---- The base ----

void CBodyState::CommonStart(Body* body) {
  body_ = body;
  if (!S() || !body) return;
  // Gravity and solidity go off, and the velocity and acceleration below become zero, so the body
  // stays put unless the state moves it. Kinds that fall must therefore turn gravity back on and
  // set their velocity after this call.
  SetFlags(body, kGravity | kSolid | 0x80, kNoObjectTest | 0x10000 | 0x1000);
  const KRVector zero;
  S()->SetVelocity(body->GetHandle(), &zero);
  S()->SetAcceleration(body->GetHandle(), &zero);
}

void CBodyState::Init(Body* body) { CommonStart(body); }

// Gives null for numbers without a class, such as 5 and 8, so the caller has to cope with a body
// that has no state.
CBodyState* TakeBodyState(int32_t kind) {
  switch (kind) {
    case BODY_NORMAL: return CBodyStateNormal::Take();
    case BODY_CHAIR: return CBodyStateChair::Take();
    case BODY_LEDGE: return CBodyStateLedge::Take();
    case BODY_LASER: return CBodyStateLaser::Take();
    case BODY_EXPLODE: return CBodyStateExplode::Take();
    case BODY_UNDERWATER: return CBodyStateUnderwater::Take();
    case BODY_STAIRS: return CBodyStateStairs::Take();
    case BODY_DECAY: return CBodyStateDecay::Take();
    case BODY_CRUSH: return CBodyStateCrush::Take();
    case BODY_POISON: return CBodyStatePoison::Take();
    case BODY_ACID: return CBodyStateAcid::Take();
    case BODY_ARROW: return CBodyStateArrow::Take();
    case BODY_FADE: return CBodyStateFade::Take();
    default: return nullptr;
  }
}

// Pool hooks: Construct resets the kind's fields; Destruct has nothing to release.
#define DREV_PLAIN_HOOKS(T)       \
  void T::Construct() { body_ = nullptr; } \
  void T::Destruct() {}
DREV_PLAIN_HOOKS(CBodyStateNormal)
DREV_PLAIN_HOOKS(CBodyStateChair)
DREV_PLAIN_HOOKS(CBodyStateCrush)
DREV_PLAIN_HOOKS(CBodyStatePoison)
DREV_PLAIN_HOOKS(CBodyStateAcid)
DREV_PLAIN_HOOKS(CBodyStateArrow)
#undef DREV_PLAIN_HOOKS

void CBodyStateLaser::Construct() {
  body_ = nullptr;
  timer = 0;
}
void CBodyStateLaser::Destruct() {}
void CBodyStateDecay::Construct() {
  body_ = nullptr;
  timer = 0;
}
void CBodyStateDecay::Destruct() {}
void CBodyStateFade::Construct() {
  body_ = nullptr;
  // Negative means the fade has not begun; Update tells its first pass from the later ones by
  // this, so zero would not do here.
  timer = -1.0f;
}
void CBodyStateFade::Destruct() {}
void CBodyStateExplode::Construct() {
  body_ = nullptr;
  landed = 0;
  restPosition = KRVector{};
  start = loop = stop = kNoAnim;
}
void CBodyStateExplode::Destruct() {}
void CBodyStateLedge::Construct() {
  body_ = nullptr;
  phase = 0;
  duration = 0;
  fall = KRVector{};
  // -1 stands for no volume; Init stores a real index only once a ledge has been found.
  volume = -1;
  start = loop = stop = kNoAnim;
}
void CBodyStateLedge::Destruct() {}
void CBodyStateStairs::Construct() {
  body_ = nullptr;
  direction = KRVector{};
  volume = -1;
  phase = 0;
  start = loop = stop = kNoAnim;
}
void CBodyStateStairs::Destruct() {}
void CBodyStateUnderwater::Construct() {
  body_ = nullptr;
  bottomTouched = 0;
  start = loop = stop = kNoAnim;
}
void CBodyStateUnderwater::Destruct() {}

// ---- Normal ----

void CBodyStateNormal::Init(Body* body) {
  CommonStart(body);
  RegisterVar("BodyLifetime", 30);
}

// Leaves out CommonStart, so restoring does not reset the body's flags or motion. The variable is
// registered again because Update reads it.
void CBodyStateNormal::Restore(Body* body) {
  body_ = body;
  RegisterVar("BodyLifetime", 30);
}

void CBodyStateNormal::Update() {
  Body* b = body_;
  if (!b) return;
  // This switch overrides both lifetimes below and sends the body to Fade at the next update.
  if (FadeBodiesOn()) {
    b->SetState(BODY_FADE);
    return;
  }
  if (!b->GetHandle() || !ServerShellRunning()) return;
  // Outside game type 0 the server variable decides: a death at 100 with a lifetime of 30 fades
  // from 130 on. In game type 0 the body's own lifetime counts, and zero or less, like the default
  // -1, means it does not expire by time.
  if (CurrentGameType() != 0) {
    if (Now() >= b->DeathTime() + VarOr("BodyLifetime", 30)) b->SetState(BODY_FADE);
  } else if (b->Lifetime() > 0 && Now() > b->DeathTime() + b->Lifetime()) {
    b->SetState(BODY_FADE);
  }
}

// At rest means that no clock will end this state: game type 0 and no positive lifetime. In other
// game types a body is never at rest, since BodyLifetime applies.
bool CBodyStateNormal::IsAtRest() { return CurrentGameType() == 0 && body_ && body_->Lifetime() <= 0; }

// ---- One-shot kinds ----

void CBodyStateChair::Init(Body* body) {
  CommonStart(body);
  OneShot(body, "DSit2");
}
void CBodyStateCrush::Init(Body* body) {
  CommonStart(body);
  OneShot(body, "DCrush");
}
void CBodyStatePoison::Init(Body* body) {
  CommonStart(body);
  OneShot(body, "DPoison");
}
void CBodyStateAcid::Init(Body* body) {
  CommonStart(body);
  OneShot(body, "DAcid");
}

void CBodyStateArrow::Init(Body* body) {
  CommonStart(body);
  Play(body, Anim(body, "DArrow"), false);
  if (S()) {
    const KRVector pos = ObjectPos(body->GetHandle());
    const KRVector fwd = Forward(body);
    IntersectQuery q;
    q.from = pos;
    // Searches behind the body, against its facing, for a wall to pin it to. BodyStickDist sets
    // how far back that may be.
    q.to = Sub(pos, Scale(fwd, VarOr("BodyStickDist", 0)));
    q.flags = 3;
    q.filter = WorldFilter;
    IntersectInfo hit;
    // World models can stop the cast but do not hold the body: only a hit on the main world moves
    // it.
    if (S()->IntersectSegment(&q, &hit) && IsMainWorld(hit.object)) {
      // Keeps the body's x dimension between its centre and the wall. Facing +z with a dimension
      // of 18 and a wall at z = 0, the centre goes to z = 18.
      const KRVector at = Add(hit.point, Scale(fwd, ObjectDims(body->GetHandle()).x));
      S()->TeleportObject(body->GetHandle(), &at);
    }
  }
  body->SetState(BODY_NORMAL);
}

// ---- Laser, Decay, Fade ----

void CBodyStateLaser::Init(Body* body) {
  CommonStart(body);
  static const char* const kNames[] = {"DLaser1", "DLaser2", "DLaser3", "DLaser4"};
  // The mask keeps the index within the four names. Fade, entered below, waits for the animation
  // to finish, so the chosen death is seen in full.
  Play(body, Anim(body, kNames[GetRandom(0, 3) & 3]), false);
  timer = Now() + 3.5f;
  body->SetState(BODY_FADE);
}
// One field list serves both Save and Load, which keeps the reading order equal to the writing
// order. A field added or moved here changes the layout of the saved record.
template <class V, class Rec>
void CBodyStateLaser::SaveFields(V& v, Rec& self) {
  v.f32(self.timer);
}

void CBodyStateLaser::Save(IKRMessage* msg) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}
void CBodyStateLaser::Load(IKRMessage* msg) {
  if (!S()) return;
  LevelSaveReader r(msg);
  SaveFields(r, *this);
}

void CBodyStateDecay::Init(Body* body) {
  CommonStart(body);
  body->SetState(BODY_FADE);
}
template <class V, class Rec>
void CBodyStateDecay::SaveFields(V& v, Rec& self) {
  v.f32(self.timer);
}

void CBodyStateDecay::Save(IKRMessage* msg) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}
void CBodyStateDecay::Load(IKRMessage* msg) {
  if (!S()) return;
  LevelSaveReader r(msg);
  SaveFields(r, *this);
}

void CBodyStateFade::Init(Body* body) {
  CommonStart(body);
  // Fade's Update waits for the animation to finish, so a loop left running by an earlier state
  // has to be switched off here.
  if (S()) S()->SetModelLooping(body->GetHandle(), 0);
}

void CBodyStateFade::Update() {
  Body* b = body_;
  // Nothing fades before the current animation has ended; this is what lets Laser enter Fade right
  // after starting its death.
  if (!b || !S() || !Done(b)) return;
  // Runs once per fade: attachments drop and clients get the effect message while the body still
  // exists. Finishing at 50 sets the timer to 53.5, and the first update past that time removes
  // the body.
  if (timer < 0) {
    b->DropAttachments();
    GameMessageWriter w;
    WriteBodyFXMessage(w, b->GetHandle(), BFX_FADE_OUT);
    IKRMessage* msg = S()->StartMessage(nullptr, MID_EFFECT_MESSAGE);
    w.WriteTo(msg);
    S()->EndMessage2(msg, 2);
    timer = Now() + 3.5f;
  }
  // Remove comes last because the body is on its way out; nothing after it may use the body or
  // this state.
  if (timer < Now()) b->Remove();
}
template <class V, class Rec>
void CBodyStateFade::SaveFields(V& v, Rec& self) {
  v.f32(self.timer);
}

void CBodyStateFade::Save(IKRMessage* msg) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}
void CBodyStateFade::Load(IKRMessage* msg) {
  if (!S()) return;
  LevelSaveReader r(msg);
  SaveFields(r, *this);
}

// ---- Explode ----

void CBodyStateExplode::Init(Body* body) {
  CommonStart(body);
  RegisterVar("BodyExplodeVelocity", 200);
  KRVector d = body->DeathImpulse();
  // A downward impulse would drive the body into the floor, so it is replaced by a slight lift.
  // The default impulse (0, -1, 0) becomes (0, 0.01, 0).
  if (d.y < 0) d.y = 0.01f;
  // An impulse against the facing throws the body backwards: it is turned to face the opposite way
  // and uses the DXB animations. The velocity below comes from d itself, so the flight direction
  // is the same in both cases.
  if (Dot(d, Forward(body)) < 0) {
    body->FaceDirection(Scale(d, -1.0f));
    start = Anim(body, "DXBStart");
    loop = Anim(body, "DXBLoop");
    stop = Anim(body, "DXBStop");
  } else {
    body->FaceDirection(d);
    start = Anim(body, "DXFStart");
    loop = Anim(body, "DXFLoop");
    stop = Anim(body, "DXFStop");
  }
  Play(body, start, false);
  SetFlags(body, kNoObjectTest, kGravity);
  // The variable was registered with 200 above, while the fallback here is 0. At 200 an impulse of
  // (0.6, 0.01, 0.8) gives a velocity of (120, 2, 160).
  const KRVector v = Scale(d, VarOr("BodyExplodeVelocity", 0));
  if (S()) S()->SetVelocity(body->GetHandle(), &v);
}

void CBodyStateExplode::Restore(Body* body) {
  body_ = body;
  // The forward names, also for a body thrown backwards.
  start = Anim(body, "DXFStart");
  loop = Anim(body, "DXFLoop");
  stop = Anim(body, "DXFStop");
}

void CBodyStateExplode::HandleTouch(ObjectHandle) {
  Body* b = body_;
  if (!b || !S()) return;
  KRVector v;
  S()->GetVelocity(b->GetHandle(), &v);
  // Ignores touches in full flight. A body counts as landing when it is slow overall or hardly
  // moves vertically: (100, 3, 0) passes, (0, -50, 0) does not.
  if (!(Length(v) < 5.0f || std::fabs(v.y) < 5.0f)) return;
  const KRVector pos = ObjectPos(b->GetHandle());
  const float dimY = ObjectDims(b->GetHandle()).y;
  IntersectInfo hit;
  // Requires solid ground within twice the y dimension below the centre, so brushing a wall in
  // mid-air does not end the flight. With a dimension of 20 the cast reaches 40 down and the
  // centre will rest 20 above the hit. The move itself is left to Update.
  if (CastDown(pos, 2.0f * dimY, SolidFilter, hit)) {
    Play(b, stop, false);
    landed = 1;
    restPosition = Add(hit.point, KRVector{0, dimY, 0});
  }
}

void CBodyStateExplode::Update() {
  Body* b = body_;
  if (!b || !S()) return;
  // Ends a flight that never finds ground. The time runs from the death, not from the start of
  // this state.
  if (Now() - b->DeathTime() > VarOr("BodyStateTimeout", 0)) {
    Play(b, stop, false);
    b->SetState(BODY_NORMAL);
    return;
  }
  if (landed) {
    S()->TeleportObject(b->GetHandle(), &restPosition);
    b->SetState(BODY_NORMAL);
    return;
  }
  // Testing for the start animation keeps a finished stop animation from being replaced by the
  // loop.
  if (Done(b) && Current(b) == start) Play(b, loop, true);
}

// Both fields are needed to finish a landing saved between the touch and the next update.
// Animation indices are not stored; Restore looks them up by name.
template <class V, class Rec>
void CBodyStateExplode::SaveFields(V& v, Rec& self) {
  v.u8(self.landed);
  v.vec(self.restPosition);
}

void CBodyStateExplode::Save(IKRMessage* msg) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}
void CBodyStateExplode::Load(IKRMessage* msg) {
  if (!S()) return;
  LevelSaveReader r(msg);
  SaveFields(r, *this);
}

// ---- Ledge ----

namespace {

// Picks one coordinate from the ledge direction on that axis. With a box from 0 to 64 and 48
// beyond, a positive direction gives 112, a negative one -48, and a direction near zero keeps the
// body's own coordinate.
float EdgeOf(float l, float lo, float hi, float keep, float beyond) {
  if (l > 1e-11f) return hi + beyond;
  if (l < -1e-11f) return lo - beyond;
  return keep;
}

}  // namespace

void CBodyStateLedge::Init(Body* body) {
  CommonStart(body);
  const KRVector pos = ObjectPos(body->GetHandle());
  const int32_t v = AIFindVolume(pos, 64.0f, -1);
  KRVector l, lo, hi;
  // Without a ledge volume nearby there is nothing to fall from, so the body goes straight to
  // Normal.
  if (v < 0 || !AIVolumeLedge(v, &l)) {
    body->SetState(BODY_NORMAL);
    return;
  }
  volume = v;
  // Must be decided before FaceDirection turns the body towards the ledge, since the test needs
  // the facing it died with.
  start = Anim(body, Dot(Forward(body), l) > 0 ? "FallOffLedgeStart" : "FallOffLedgeBack");
  loop = Anim(body, "FallOffLedge");
  stop = Anim(body, "FallOffLedgeStop");
  body->FaceDirection(l);
  phase = 0;
  Play(body, start, false);
  uint32_t ms = 0;
  ModelManager* mm = S() ? S()->GetModelManager() : nullptr;
  AnimTracker* main = nullptr;
  if (mm && mm->GetMainTracker(body->GetHandle(), &main) == KR_OK && main) mm->GetCurAnimLength(main, &ms);
  duration = static_cast<float>(ms) / 1000.0f;
  AIVolumeBox(v, &lo, &hi);
  // The narrower horizontal side is taken as the ledge's width. A width of 40, an x dimension of
  // 18 and a start of 2 seconds give (40 + 24 + 36) / 2 = 50 units per second along the ledge
  // direction.
  const float width = std::fmin(std::fabs(hi.x - lo.x), std::fabs(hi.z - lo.z));
  const float dimX = ObjectDims(body->GetHandle()).x;
  // A zero-length start animation would divide by zero: the fall vector is only recorded.
  fall = duration > 0 ? Scale(l, (width + 24.0f + 2.0f * dimX) / duration) : KRVector{};
  // Brings the body to the box's edge on the side it will fall from, at its present height, while
  // the start animation plays.
  const KRVector edge{EdgeOf(l.x, lo.x, hi.x, pos.x, 0), pos.y, EdgeOf(l.z, lo.z, hi.z, pos.z, 0)};
  if (S()) S()->MoveObject(body->GetHandle(), &edge);
}

// The forward start name suffices even after a backward fall, because phase 0 in Update asks only
// whether the current animation is done.
void CBodyStateLedge::Restore(Body* body) {
  body_ = body;
  start = Anim(body, "FallOffLedgeStart");
  loop = Anim(body, "FallOffLedge");
  stop = Anim(body, "FallOffLedgeStop");
}

void CBodyStateLedge::Update() {
  Body* b = body_;
  if (!b || !S()) return;
  // Phase 0 plays the start at the edge, phase 1 falls in a loop, and phase 2 plays the stop.
  // HandleTouch makes the step from 1 to 2.
  if (phase == 0 && Done(b)) {
    Play(b, loop, true);
    phase = 1;
    KRVector l, lo, hi;
    if (AIVolumeLedge(volume, &l) && AIVolumeBox(volume, &lo, &hi)) {
      const KRVector pos = ObjectPos(b->GetHandle());
      // Puts the body 48 units clear of the box before gravity returns, so it does not drop back
      // onto the ledge.
      const KRVector beyond{EdgeOf(l.x, lo.x, hi.x, pos.x, 48), pos.y, EdgeOf(l.z, lo.z, hi.z, pos.z, 48)};
      S()->MoveObject(b->GetHandle(), &beyond);
      SetFlags(b, kNoObjectTest, kGravity);
      // Pushes outwards while forcing a fast drop: a direction of (0, 0, 1) gives (0, -500, 100).
      const KRVector v{l.x * 100.0f, -500.0f, l.z * 100.0f};
      S()->SetVelocity(b->GetHandle(), &v);
    }
  } else if (phase == 2 && Current(b) == stop && Done(b)) {
    b->SetState(BODY_NORMAL);
  }
}

void CBodyStateLedge::HandleTouch(ObjectHandle) {
  // Only the first touch during the fall counts. Contact with the ledge in phase 0 is ignored, and
  // later contacts cannot restart the stop animation.
  if (phase != 1 || !body_) return;
  Play(body_, stop, false);
  phase = 2;
}

template <class V, class Rec>
void CBodyStateLedge::SaveFields(V& v, Rec& self) {
  v.f32(self.duration);
  v.vec(self.fall);
  v.floatCount(self.volume, -1);
  v.u32(self.phase);
}

void CBodyStateLedge::Save(IKRMessage* msg) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}
void CBodyStateLedge::Load(IKRMessage* msg) {
  if (!S()) return;
  LevelSaveReader r(msg);
  SaveFields(r, *this);
}

// ---- Stairs ----

void CBodyStateStairs::Init(Body* body) {
  CommonStart(body);
  const int32_t v = AIFindVolume(ObjectPos(body->GetHandle()), 64.0f, -1);
  KRVector dir;
  if (v < 0 || !AIVolumeStairs(v, &dir)) {
    body->SetState(BODY_NORMAL);
    return;
  }
  volume = v;
  direction = dir;
  // Nothing is played here: phase is 0 and Update starts this animation when it sees that another
  // one is current. The choice has to precede FaceDirection, which changes the facing being
  // tested.
  start = Anim(body, Dot(Forward(body), dir) > 0 ? "FallDownStairsStart" : "FallDownStairsBack");
  loop = Anim(body, "FallDownStairs");
  stop = Anim(body, "FallDownStairsStop");
  body->FaceDirection(dir);
}

void CBodyStateStairs::Restore(Body* body) {
  body_ = body;
  start = Anim(body, "FallDownStairsStart");
  loop = Anim(body, "FallDownStairs");
  stop = Anim(body, "FallDownStairsStop");
}

void CBodyStateStairs::Update() {
  Body* b = body_;
  if (!b || !S()) return;
  const ObjectHandle h = b->GetHandle();
  const KRVector pos = ObjectPos(h);
  const int32_t v = AIFindVolume(pos, 64.0f, volume);
  KRVector dir;
  if (v >= 0 && AIVolumeStairs(v, &dir)) {
    // Flights may consist of several volumes; on entering the next one the body turns and takes
    // over its direction.
    if (v != volume) {
      volume = v;
      direction = dir;
      b->FaceDirection(dir);
    }
    if (phase == 0) {
      if (Current(b) != start) {
        Play(b, start, false);
      } else if (Done(b)) {
        phase = 1;
        Play(b, loop, true);
      }
      // The body stays where it is until the start animation has finished; sliding begins in phase
      // 1.
      return;
    }
    // Read once, at the first slide, and kept for all bodies after that, so a later change of the
    // setting has no effect here.
    static const float speed = CServerButeMgr::Instance() ? CServerButeMgr::Instance()->GetBodyStairsFallSpeed() : 300.0f;
    KRVector next = Add(pos, Scale(direction, FrameTime() * speed));
    IntersectInfo hit;
    // Sets the body onto the surface below its new position, which makes it follow the steps. At
    // 300 units per second a frame of 0.05 s moves it 15 units along the direction before this
    // correction.
    if (CastDown(next, 256.0f, WorldFilter, hit)) next.y = hit.point.y + ObjectDims(h).y;
    S()->MoveObject(h, &next);
    return;
  }
  // Off the stairs: the stop animation plays once, and Normal takes over when it is done.
  if (Current(b) != stop) {
    Play(b, stop, false);
  } else if (Done(b)) {
    b->SetState(BODY_NORMAL);
    return;
  }
  KRVector lo, hi;
  // While stopping, the body slides on in the last stair direction at the lower speed, but only
  // within 36 units of the current volume's box, so it does not drift far across the floor.
  if (v >= 0 && AIVolumeBox(v, &lo, &hi) && pos.x >= lo.x - 36 && pos.x <= hi.x + 36 && pos.z >= lo.z - 36 &&
      pos.z <= hi.z + 36) {
    static const float stopSpeed =
        CServerButeMgr::Instance() ? CServerButeMgr::Instance()->GetBodyStairsFallStopSpeed() : 150.0f;
    const KRVector next = Add(pos, Scale(direction, FrameTime() * stopSpeed));
    S()->MoveObject(h, &next);
  }
}

template <class V, class Rec>
void CBodyStateStairs::SaveFields(V& v, Rec& self) {
  v.vec(self.direction);
  v.floatCount(self.volume, -1);
  v.u8(self.phase);
}

void CBodyStateStairs::Save(IKRMessage* msg) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}
void CBodyStateStairs::Load(IKRMessage* msg) {
  if (!S()) return;
  LevelSaveReader r(msg);
  SaveFields(r, *this);
}

// ---- Underwater ----

void CBodyStateUnderwater::Init(Body* body) {
  CommonStart(body);
  Restore(body);
  // Undoes one flag that CommonStart set, so it has to come after it. Gravity stays off because
  // Update does the sinking.
  SetFlags(body, kNoObjectTest, 0);
}

void CBodyStateUnderwater::Restore(Body* body) {
  body_ = body;
  start = Anim(body, "SwimDeathStart");
  loop = Anim(body, "SwimDeath");
  stop = Anim(body, "SwimDeathStop");
}

void CBodyStateUnderwater::Update() {
  Body* b = body_;
  if (!b || !S()) return;
  const uint32_t cur = Current(b);
  // The current animation serves as the phase: start, loop, stop, then Normal. The kNoAnim checks
  // keep a missing animation from matching a model that reports none.
  if (cur == start && start != kNoAnim) {
    if (Done(b)) Play(b, loop, true);
  } else if (cur == loop && loop != kNoAnim) {
    KRVector pos = ObjectPos(b->GetHandle());
    // Sinks at 36 units per second, so a frame of 0.05 s lowers the body by 1.8.
    pos.y -= 36.0f * FrameTime();
    S()->MoveObject(b->GetHandle(), &pos);
    // A touch during the start animation is remembered and acted on here, once the loop is
    // running.
    if (bottomTouched) Play(b, stop, false);
  } else if (cur == stop && stop != kNoAnim) {
    if (Done(b)) b->SetState(BODY_NORMAL);
  } else {
    Play(b, start, false);
  }
}

void CBodyStateUnderwater::HandleTouch(ObjectHandle object) {
  // Other objects, such as swimmers, do not count as the bottom.
  if (IsMainWorld(object) || (S() && S()->GetObjectType(object) == OT_WORLDMODEL)) bottomTouched = 1;
}

template <class V, class Rec>
void CBodyStateUnderwater::SaveFields(V& v, Rec& self) {
  v.u8(self.bottomTouched);
}

void CBodyStateUnderwater::Save(IKRMessage* msg) {
  LevelSaveWriter w(msg);
  SaveFields(w, *this);
}
void CBodyStateUnderwater::Load(IKRMessage* msg) {
  if (!S()) return;
  LevelSaveReader r(msg);
  SaveFields(r, *this);
}
