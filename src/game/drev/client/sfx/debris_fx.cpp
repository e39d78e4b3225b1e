/*
 * Simulates a burst of flying pieces that are drawn either as model objects or as ribbons.
 * InitDebris merges the create struct with its debris record and settles the count, CreateObject
 * gives the pieces random motion and calls the virtual CreateDebris for their look, and Update
 * steps them and hands the results to the virtual SetDebrisPos and SetDebrisRot. The polygon class
 * overrides those hooks and keeps the simulation, so pieces_[i] and ribbons_[i] describe the same
 * piece. Init has to run before CreateObject, which reads its ranges and count from cs_.
 */
#include "drev/client/sfx/debris_fx.h"

#include <cmath>

#include "drev/shared/debris_mgr.h"
#include "drev/shared/game_random.h"
#include "drev/client/sfx/sfx_mgr.h"
#include "drev/client/sfx/sfx_surfaces.h"
#include "drev/shared/sound_mgr.h"

namespace {

constexpr float kPi = 3.14159265f;

float RandomIn(float a, float b) { return GetRandomFloat(a, b); }

// A missing sound manager, a null name and an empty name are all silently skipped, so callers can
// pass a record lookup straight in.
void PlayAt(const char* file, const KRVector& pos) {
  CGameSoundMgr* sounds = sfx::Host().GetSoundMgr();
  if (sounds && file && file[0]) sounds->PlaySoundFromPos(pos, file, 1000, 0, 0, 100, 1.0f);
}

}  // namespace

// Removes the engine objects directly, because a virtual RemoveDebris call from here would reach
// only this class's version. Ribbon pieces have object 0 and are passed over.
CDebrisFX::~CDebrisFX() {
  for (Piece& p : pieces_) {
    if (client_ && p.object) client_->RemoveObject(p.object);
    p.object = 0;
  }
}

// Looked up by id on each call and never cached; the result can be null, so callers test it first.
const DebrisRecord* CDebrisFX::Record() const {
  const CDebrisMgr* mgr = CDebrisMgr::Instance();
  return mgr ? mgr->GetDebris(cs_.nDebrisId) : nullptr;
}

// The cast gives null both for a null pointer and for another struct type, so either one fails the
// Init.
bool CDebrisFX::Init(const SFXCREATESTRUCT* cs) {
  const auto* d = dynamic_cast<const DEBRISCREATESTRUCT*>(cs);
  if (!d) return false;
  return InitDebris(*d);
}

// A record that is found overrides the caller's numbers, sound and collision switches excepted;
// with no record the struct's own values stand.
bool CDebrisFX::InitDebris(const DEBRISCREATESTRUCT& cs) {
  serverObject_ = cs.hServerObj;
  cs_ = cs;
  // The count stays 32 bits wide until it has been scaled and clamped. Narrowed at once, a record
  // count of 300 would wrap to 44.
  int32_t number = cs.nNumDebris;
  if (const DebrisRecord* r = Record()) {
    cs_.bRotate = r->bRotate != 0;
    cs_.fMinLifeTime = r->fMinLifetime;
    cs_.fMaxLifeTime = r->fMaxLifetime;
    cs_.fFadeTime = r->fFadetime;
    cs_.fMinScale = r->fMinScale;
    cs_.fMaxScale = r->fMaxScale;
    number = r->nNumber;
    cs_.vMinVel = r->vMinVel;
    cs_.vMaxVel = r->vMaxVel;
    cs_.vMinDOffset = r->vMinDOffset;
    cs_.vMaxDOffset = r->vMaxDOffset;
    cs_.nMinBounce = static_cast<uint8_t>(r->nMinBounce);
    cs_.nMaxBounce = static_cast<uint8_t>(r->nMaxBounce);
    cs_.fGravityScale = r->fGravityScale;
    cs_.fAlpha = r->fAlpha;
  }
  // Levels 0 and 1 thin the burst and shorten its life by the same factor: at level 0, 10 pieces
  // become 3 and a 3 second life becomes about 1 second. Other levels change nothing.
  const int32_t level = sfx::Host().GetGameVarInt("DebrisFXLevel", 2);
  if (level == 0 || level == 1) {
    const float f = level == 0 ? 0.333f : 0.666f;
    number = static_cast<int32_t>(static_cast<float>(number) * f);
    cs_.fMinLifeTime *= f;
    cs_.fMaxLifeTime *= f;
  }
  // The upper bound is the size of pieces_, which later loops index up to nNumDebris. The lower
  // one saves small bursts: 2 pieces at level 0 truncate to 0 and are raised to 1.
  if (number < 1) number = 1;
  if (number > kMaxDebris) number = kMaxDebris;
  cs_.nNumDebris = static_cast<uint8_t>(number);
  return true;
}

void CDebrisFX::NewSpin(Piece& p) {
  p.pitchSpeed = RandomIn(-kPi, kPi);
  p.yawSpeed = RandomIn(-2 * kPi, 2 * kPi);
  p.rollSpeed = RandomIn(-2 * kPi, 2 * kPi);
}

// Draws every random property of a piece before its CreateDebris call, since an override may read
// them; the polygon version takes the ribbon's life from the piece's lifetime.
bool CDebrisFX::CreateObject(IKRClient* client) {
  if (!CSpecialFX::CreateObject(client)) return false;
  KRVector r, u, f;
  client_->GetRotationAxes(cs_.rRot, r, u, f);
  // A forward axis within about 18 degrees of a world axis snaps to it, with a fixed right and up,
  // so the box of velocities lines up with the world. For f = (0, 0.97, 0.24) the axes become f =
  // (0, 1, 0), r = (1, 0, 0), u = (0, 0, -1), and a velocity (x, y, z) turns into (x, y, -z).
  if (f.y <= -0.95f || f.y >= 0.95f) {
    const float s = f.y > 0 ? 1.0f : -1.0f;
    f = KRVector{0, s, 0};
    r = KRVector{1, 0, 0};
    u = KRVector{0, 0, -s};
  } else if (f.x <= -0.95f || f.x >= 0.95f) {
    const float s = f.x > 0 ? 1.0f : -1.0f;
    f = KRVector{s, 0, 0};
    r = KRVector{0, 0, -s};
    u = KRVector{0, 1, 0};
  } else if (f.z <= -0.95f || f.z >= 0.95f) {
    const float s = f.z > 0 ? 1.0f : -1.0f;
    f = KRVector{0, 0, s};
    r = KRVector{s, 0, 0};
    u = KRVector{0, 1, 0};
  }
  // The y component of the velocity range runs along forward and z along up. Turning can reverse a
  // range: z from 10 to 50 with u = (0, 0, -1) gives -10 to -50, and RandomIn gets the bounds in
  // that order.
  const KRVector vMin = r * cs_.vMinVel.x + f * cs_.vMinVel.y + u * cs_.vMinVel.z;
  const KRVector vMax = r * cs_.vMaxVel.x + f * cs_.vMaxVel.y + u * cs_.vMaxVel.z;
  for (int i = 0; i < cs_.nNumDebris; ++i) {
    Piece& p = pieces_[i];
    p.active = true;
    if (cs_.bRotate) NewSpin(p);
    p.lifetime = RandomIn(cs_.fMinLifeTime, cs_.fMaxLifeTime);
    p.moving = true;
    p.bouncesLeft = GetRandom(cs_.nMinBounce, cs_.nMaxBounce);
    const KRVector vel{RandomIn(vMin.x, vMax.x), RandomIn(vMin.y, vMax.y), RandomIn(vMin.z, vMax.z)};
    KRVector offset;
    // Here the offset follows the piece's own velocity and only the y values of the offset range
    // count, as a distance: velocity (0, 200, 0) with distance 10 gives (0, 10, 0). A velocity
    // near zero is not normalised, which avoids a division by zero.
    if (cs_.bDirOffsetOnly) {
      KRVector dir = vel;
      const float len = VectorMagnitude(vel);
      if (len > 0.00001f) dir = vel * (1.0f / len);
      offset = dir * RandomIn(cs_.vMinDOffset.y, cs_.vMaxDOffset.y);
    } else {
      offset = KRVector{RandomIn(cs_.vMinDOffset.x, cs_.vMaxDOffset.x), RandomIn(cs_.vMinDOffset.y, cs_.vMaxDOffset.y),
                        RandomIn(cs_.vMinDOffset.z, cs_.vMaxDOffset.z)};
    }
    const KRVector start = cs_.vPos + offset;
    InitMovingObject(client_, &p.motion, start, vel);
    // Has to follow InitMovingObject, which clears the object and would undo the scale.
    p.motion.gravityScale = cs_.fGravityScale;
    CreateDebris(i, start);
  }
  // Played once for the whole burst at its centre, not once per piece.
  if (cs_.bPlayExplodeSound) {
    if (const DebrisRecord* rec = Record(); rec && rec->nNumExplodeSnds > 0)
      PlayAt(rec->GetExplodeSound(GetRandom(0, rec->nNumExplodeSnds - 1)), cs_.vPos);
  }
  return true;
}

bool CDebrisFX::IsValidDebris(int index) const {
  return index >= 0 && index < cs_.nNumDebris && pieces_[index].object != 0;
}

// Each early return leaves the piece without an object but still active, so Update goes on
// simulating it and merely has nothing to draw.
void CDebrisFX::CreateDebris(int index, const KRVector& position) {
  if (index < 0 || index >= cs_.nNumDebris || !client_) return;
  const DebrisRecord* rec = Record();
  if (!rec || rec->nNumModels < 1 || !rec->GetModel(0) || !rec->GetModel(0)[0] || !rec->szSkin[0]) return;
  ObjectCreateStruct ocs;
  ocs.objectType = 1;
  ocs.flags = 0x1;
  ocs.pos = position;
  ocs.scale = KRVector{1, 1, 1};
  const char* model = rec->GetModel(GetRandom(0, rec->nNumModels - 1));
  CopyText(ocs.fileName, model ? model : rec->GetModel(0));
  CopyText(ocs.skinNames[0], rec->szSkin);
  ObjectHandle h = 0;
  client_->CreateObject(&h, &ocs);
  if (!h) return;
  pieces_[index].object = h;
  // The two random factors multiply: a record range of 1 to 2 gives final scales from 0.8 to 2.4,
  // equal on all three axes.
  const float s = RandomIn(0.8f, 1.2f) * RandomIn(cs_.fMinScale, cs_.fMaxScale);
  const KRVector scale{s, s, s};
  client_->SetObjectScale(h, &scale);
  // The colour is read back first so that only the alpha changes.
  float r = 1, g = 1, b = 1, a = 1;
  client_->GetObjectColor(h, &r, &g, &b, &a);
  client_->SetObjectColor(h, r, g, b, cs_.fAlpha);
}

// Zeroing the handle keeps the destructor from removing the object twice, and clearing active
// makes Update skip the slot from then on.
void CDebrisFX::RemoveDebris(int index) {
  if (index < 0 || index >= kMaxDebris) return;
  Piece& p = pieces_[index];
  if (client_ && p.object) client_->RemoveObject(p.object);
  p.object = 0;
  p.active = false;
  p.moving = false;
}

void CDebrisFX::SetDebrisPos(int index, const KRVector& position) {
  if (client_ && index >= 0 && index < kMaxDebris && pieces_[index].object)
    client_->SetObjectPos(pieces_[index].object, &position);
}

bool CDebrisFX::GetDebrisPos(int index, KRVector* position) {
  if (!IsValidDebris(index) || !position) return false;
  client_->GetObjectPos(pieces_[index].object, position);
  return true;
}

void CDebrisFX::SetDebrisRot(int index, const KRRotation& rotation) {
  if (client_ && index >= 0 && index < kMaxDebris && pieces_[index].object)
    client_->SetObjectRotation(pieces_[index].object, &rotation);
}

// Returns false once no piece is active. A piece leaves when its lifetime and fade are over or
// when it hits one of the vanishing surfaces.
bool CDebrisFX::Update() {
  if (!client_) return false;
  const float now = client_->GetTime();
  // Lifetimes count from the first update, not from creation.
  if (firstUpdate_) {
    firstUpdate_ = false;
    start_ = now;
  }
  const float frameTime = sfx::FrameTime();
  bool alive = false;
  for (int i = 0; i < cs_.nNumDebris; ++i) {
    Piece& p = pieces_[i];
    if (!p.active) continue;
    const float end = start_ + p.lifetime;
    // Full until the lifetime ends, then a straight fall to 0. With start 10, lifetime 3 and fade
    // time 2, the end is 13, the fade at 14 is (2 + 13 - 14) / 2 = 0.5, and the piece goes after
    // 15. Fade times up to 0.1 skip the division and stay at 1.
    const float fade = (now <= end || cs_.fFadeTime <= 0.1f) ? 1.0f : (cs_.fFadeTime + end - now) / cs_.fFadeTime;
    if (now > end + cs_.fFadeTime) {
      RemoveDebris(i);
      continue;
    }
    // Resting pieces count too, so the effect lasts until they have faded as well.
    alive = true;
    if (fade < 1 && p.object) {
      float r = 1, g = 1, b = 1, a = 1;
      client_->GetObjectColor(p.object, &r, &g, &b, &a);
      // Takes the lower of the two alphas, so a piece that began at 0.4 does not brighten when the
      // fade starts; it dims only once the fade drops below 0.4.
      client_->SetObjectColor(p.object, r, g, b, a < fade ? a : fade);
    }
    if (!p.moving) continue;
    bool hit = false;
    if (!(p.motion.flags & MO_RESTING)) {
      KRVector next;
      // The step is only a proposal: the bounce test may still move next off the hit plane, so it
      // is stored in the piece after that test.
      if (UpdateMovingObject(nullptr, &p.motion, &next)) {
        bool onGround = false;
        if (cs_.bCollide) {
          IntersectInfo info;
          hit = BounceMovingObject(client_, nullptr, &p.motion, &next, &info, 7, &onGround);
          if (hit) {
            const int32_t surface = SurfaceOfHit(client_, info);
            // On these two surface codes the piece disappears at once, with no bounce and no
            // sound.
            if (surface == 110 || surface == 202) {
              RemoveDebris(i);
              continue;
            }
          }
        }
        // The old position has to be saved before it is overwritten; the ribbon version takes its
        // line direction from the difference of the two.
        p.motion.lastPos = p.motion.pos;
        p.motion.pos = next;
        if (hit) {
          // Only ground hits use up a bounce, but any hit with none left brings the piece to rest.
          // With 2 bounces, the first landing leaves 1 and may clink, and the second leaves 0 and
          // stops it.
          if (onGround) --p.bouncesLeft;
          if (!(p.motion.flags & MO_LIQUID) && p.bouncesLeft > 0 && cs_.bPlayBounceSound && GetRandom(1, 4) == 1) {
            if (const DebrisRecord* rec = Record(); rec && rec->nNumBounceSnds > 0)
              PlayAt(rec->GetBounceSound(GetRandom(0, rec->nNumBounceSnds - 1)), p.motion.pos);
          }
          if (p.bouncesLeft < 1) p.motion.flags |= MO_RESTING;
        }
      }
    }
    if (p.motion.flags & MO_RESTING) {
      // Ends the motion, not the piece: later updates still fade and expire it before they reach
      // the moving test.
      p.moving = false;
      continue;
    }
    if (IsValidDebris(i)) {
      SetDebrisPos(i, p.motion.pos);
      if (cs_.bRotate) {
        // A hit draws new spin speeds while the angles carry on from their present values, so the
        // model does not jump.
        if (hit) NewSpin(p);
        if (p.pitchSpeed != 0 || p.yawSpeed != 0 || p.rollSpeed != 0) {
          p.pitch += p.pitchSpeed * frameTime;
          p.yaw += p.yawSpeed * frameTime;
          p.roll += p.rollSpeed * frameTime;
          KRRotation rot;
          client_->RotationFromEuler(rot, p.pitch, p.yaw, p.roll);
          SetDebrisRot(i, rot);
        }
      }
    }
  }
  return alive;
}

// ---- CPolygonDebrisFX ----

CPolygonDebrisFX::~CPolygonDebrisFX() {
  for (auto& ribbon : ribbons_) ribbon.reset();
}

// Translates the ribbon record into a debris struct and passes it through InitDebris, so the
// detail level and the count limits apply to ribbons too. The forward axis is the normal, which
// makes the y velocities run along it.
bool CPolygonDebrisFX::Init(const SFXCREATESTRUCT* cs) {
  const auto* pd = dynamic_cast<const POLYDEBRISCREATESTRUCT*>(cs);
  if (!pd) return false;
  pd_ = *pd;
  const PolyDebrisFXRecord& rec = pd_.record;
  DEBRISCREATESTRUCT d;
  d.hServerObj = pd->hServerObj;
  CSFXMgr* mgr = sfx::Manager();
  // The rotation helper needs a math object; a local one stands in when there is no manager or
  // client yet.
  IKRMath* math = mgr && mgr->GetClient() ? static_cast<IKRMath*>(mgr->GetClient()) : nullptr;
  IKRMath fallback;
  (math ? math : &fallback)->RotationFromForwardUp(d.rRot, pd_.vNormal, KRVector{0, 1, 0});
  d.vPos = pd_.vPos + pd_.vDir * rec.fDirOffset;
  d.vMinVel = rec.vMinVel;
  d.vMaxVel = rec.vMaxVel;
  d.vMinDOffset = rec.vMinDOffset;
  d.vMaxDOffset = rec.vMaxDOffset;
  d.fMinLifeTime = rec.fMinDuration;
  d.fMaxLifeTime = rec.fMaxDuration;
  d.nNumDebris = static_cast<uint8_t>(GetRandom(rec.nMinDebris, rec.nMaxDebris));
  d.nMinBounce = static_cast<uint8_t>(rec.nMinBounce);
  d.nMaxBounce = static_cast<uint8_t>(rec.nMaxBounce);
  d.fGravityScale = rec.fGravityScale;
  d.bDirOffsetOnly = rec.bDirOffsetOnly != 0;
  if (!InitDebris(d)) return false;
  // Has to come after InitDebris, which replaces the whole of cs_. Without collision no hit is
  // reported, so ribbon pieces fly until their time is up.
  cs_.bCollide = false;
  return true;
}

bool CPolygonDebrisFX::IsValidDebris(int index) const {
  return index >= 0 && index < cs_.nNumDebris && index < ribbonCount_ && ribbons_[index];
}

void CPolygonDebrisFX::CreateDebris(int index, const KRVector& position) {
  // Ribbons are accepted strictly in order, which makes ribbonCount_ a valid upper bound for the
  // used slots. If slot 3 fails, the count stays at 3 and index 4 is refused.
  if (index < 0 || index >= cs_.nNumDebris || index != ribbonCount_ || ribbons_[index] || !client_) return;
  const PolyDebrisFXRecord& rec = pd_.record;
  PLFXCREATESTRUCT pl;
  CopyText(pl.szTexture, rec.szTexture);
  // Half the drawn length, because the line is centred on the position: a length of 20 reaches 10
  // each way along vDir.
  const float h = RandomIn(rec.fMinLength, rec.fMaxLength) / 2.0f;
  pl.vStartPos = position - pd_.vDir * h;
  pl.vEndPos = position + pd_.vDir * h;
  pl.vInnerColorStart = KRVector{RandomIn(rec.vMinColor1.x, rec.vMaxColor1.x), RandomIn(rec.vMinColor1.y, rec.vMaxColor1.y),
                                 RandomIn(rec.vMinColor1.z, rec.vMaxColor1.z)};
  pl.vInnerColorEnd = KRVector{RandomIn(rec.vMinColor2.x, rec.vMaxColor2.x), RandomIn(rec.vMinColor2.y, rec.vMaxColor2.y),
                               RandomIn(rec.vMinColor2.z, rec.vMaxColor2.z)};
  pl.vOuterColorStart = pl.vInnerColorStart;
  pl.vOuterColorEnd = pl.vInnerColorEnd;
  pl.fAlphaStart = rec.fInitialAlpha;
  pl.fAlphaEnd = rec.fFinalAlpha;
  pl.fMinWidth = 0;
  pl.fMaxWidth = RandomIn(rec.fMinWidth, rec.fMaxWidth);
  pl.fMinDistMult = 1;
  pl.fMaxDistMult = 1;
  pl.fLifeTime = pieces_[index].lifetime;
  pl.fAlphaLifeTime = pieces_[index].lifetime;
  pl.fPerturb = 0;
  pl.bAdditive = rec.bAdditive != 0;
  pl.bMultiply = rec.bMultiply != 0;
  // A style above 3 means a random one from 0 to 3 for each ribbon.
  pl.nWidthStyle = rec.nStyle > 3 ? GetRandom(0, 3) : rec.nStyle;
  pl.nNumSegments = 1;
  auto ribbon = std::make_unique<CPolyLineFX>();
  // On failure the local pointer frees the ribbon, and neither the slot nor the count has been
  // touched.
  if (!ribbon->Init(&pl) || !ribbon->CreateObject(client_)) return;
  ribbons_[index] = std::move(ribbon);
  halfLength_[index] = h;
  ++ribbonCount_;
}

// ribbonCount_ is not lowered, so loops over the ribbons have to test each slot for null.
void CPolygonDebrisFX::RemoveDebris(int index) {
  if (index < 0 || index >= cs_.nNumDebris) return;
  ribbons_[index].reset();
  CDebrisFX::RemoveDebris(index);
}

void CPolygonDebrisFX::SetDebrisPos(int index, const KRVector& position) {
  if (!IsValidDebris(index)) return;
  CPolyLineFX& ribbon = *ribbons_[index];
  const PolyDebrisFXRecord& rec = pd_.record;
  const Piece& p = pieces_[index];
  // Without a trail one line is moved along, turned to the last step: with half length 5 and
  // flight along x, position 100 gives a line from 95 to 105. A step shorter than 0.01 units gives
  // no usable direction, so vDir replaces it.
  if (!rec.bShowTrail) {
    KRVector d = p.motion.pos - p.motion.lastPos;
    if (VectorDot(d, d) < 0.0001f) d = pd_.vDir;
    const float len = VectorMagnitude(d);
    if (len > 0.00001f) d = d * (1.0f / len);
    const float h = halfLength_[index];
    ribbon.SetFirstLine(position - d * h, position + d * h);
    ribbon.SetPosition(position);
    return;
  }
  KRVector from;
  // Each new segment starts where the last one ended, which keeps the trail unbroken; only a
  // ribbon with no end point yet starts from a point behind the piece.
  if (!ribbon.GetLastEndPoint(&from)) from = position - pd_.vDir * (RandomIn(rec.fMinLength, rec.fMaxLength) / 2.0f);
  PolyLine line;
  line.start = from;
  line.end = position;
  line.startColour = KRVector{RandomIn(rec.vMinColor1.x, rec.vMaxColor1.x), RandomIn(rec.vMinColor1.y, rec.vMaxColor1.y),
                              RandomIn(rec.vMinColor1.z, rec.vMaxColor1.z)};
  line.endColour = KRVector{RandomIn(rec.vMinColor2.x, rec.vMaxColor2.x), RandomIn(rec.vMinColor2.y, rec.vMaxColor2.y),
                            RandomIn(rec.vMinColor2.z, rec.vMaxColor2.z)};
  line.startAlpha = rec.fInitialAlpha;
  line.endAlpha = rec.fFinalAlpha;
  line.lifetime = 0.25f;
  line.alphaLifetime = 0.25f;
  ribbon.AddLine(line);
}

bool CPolygonDebrisFX::GetDebrisPos(int index, KRVector* position) {
  if (!IsValidDebris(index) || !position) return false;
  *position = ribbons_[index]->CanvasPos();
  return true;
}

// The base step runs first because it moves the ribbons through SetDebrisPos; they are then
// updated with their new lines.
bool CPolygonDebrisFX::Update() {
  if (!CDebrisFX::Update()) return false;
  for (int i = 0; i < ribbonCount_; ++i)
    if (ribbons_[i]) ribbons_[i]->Update();
  return true;
}
