/*
 * Draws fading strips that turn to face the camera, through the draw callback of a canvas object.
 * Setup starts a ribbon with one line, AddLine stamps further ones with the current time, Update
 * drops those past their lifetime, and Draw turns the rest into quads when the canvas calls back.
 * Init or Setup must come before CreateObject, which places the canvas from the start point they
 * store. Line buffers can outlive their ribbon: the destructor hands them to a mutex-guarded list,
 * and ReserveLines takes them out again.
 */
#include "drev/client/sfx/poly_line_fx.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "drev/client/sfx/sfx_mgr.h"

namespace {

void CanvasDraw(IKRCustomDraw* draw, ObjectHandle, void* userData) {
  if (auto* fx = static_cast<CBasePolyDrawFX*>(userData)) fx->Draw(draw);
}

uint8_t ToByte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f)); }

// The line storage of ribbons gone (a tracer's ribbon comes with every shot), at most as many
// as the tracer list holds at once.
struct KeptLines {
  static constexpr size_t kMaxKept = 64;
  std::mutex mutex;
  std::vector<std::vector<PolyLine>> kept;
  // Reserving the full cap up front means a push_back made under the kMaxKept check never
  // reallocates, so the destructor can hand its storage back without allocating.
  KeptLines() { kept.reserve(kMaxKept); }
};

KeptLines& Kept() {
  static KeptLines* kept = new KeptLines;  // lives to the end: effects may go late
  return *kept;
}

}  // namespace

CPolyLineFX::~CPolyLineFX() {
  if (lines_.capacity() == 0) return;
  KeptLines& k = Kept();
  std::lock_guard<std::mutex> lock(k.mutex);
  if (k.kept.size() >= KeptLines::kMaxKept) return;
  lines_.clear();
  k.kept.push_back(std::move(lines_));
}

void CPolyLineFX::KeepLineRoom(size_t ribbons, size_t lines) {
  KeptLines& k = Kept();
  std::lock_guard<std::mutex> lock(k.mutex);
  // What is already kept counts: with 10 in the list, asking for 16 adds 6 and asking for 8 adds
  // none.
  while (k.kept.size() < std::min(ribbons, KeptLines::kMaxKept)) {
    k.kept.emplace_back();
    k.kept.back().reserve(lines);
  }
}

void CPolyLineFX::ReserveLines(size_t count) {
  if (lines_.capacity() >= count) return;
  {
    KeptLines& k = Kept();
    std::lock_guard<std::mutex> lock(k.mutex);
    // The smallest kept storage with the room, else the largest (grown once below).
    size_t best = k.kept.size();
    for (size_t i = 0; i < k.kept.size(); ++i) {
      const size_t room = k.kept[i].capacity();
      if (best == k.kept.size()) {
        best = i;
        continue;
      }
      const size_t bestRoom = k.kept[best].capacity();
      const bool fits = room >= count, bestFits = bestRoom >= count;
      // For 20 lines against kept capacities 8, 64 and 32: 8 is taken first for want of another,
      // 64 replaces it because it fits, and 32 replaces 64 as the tighter fit.
      if ((fits && (!bestFits || room < bestRoom)) || (!fits && !bestFits && room > bestRoom)) best = i;
    }
    if (best < k.kept.size() && k.kept[best].capacity() > lines_.capacity()) {
      std::swap(k.kept[best], k.kept.back());
      std::vector<PolyLine> taken = std::move(k.kept.back());
      k.kept.pop_back();
      // The ribbon's present lines are copied over before its old buffer is given up, so reserving
      // midway through its life loses none.
      taken.assign(lines_.begin(), lines_.end());
      if (lines_.capacity() > 0 && k.kept.size() < KeptLines::kMaxKept) {
        lines_.clear();
        k.kept.push_back(std::move(lines_));
      }
      lines_ = std::move(taken);
    }
  }
  lines_.reserve(count);
}

namespace {

}  // namespace

bool CBasePolyDrawFX::CreateObject(IKRClient* client) {
  if (!CSpecialFX::CreateObject(client)) return false;
  canvasPos_ = startPoint_;
  if (startPoint_.x == 0 && startPoint_.y == 0 && startPoint_.z == 0 && serverObject_)
    client_->GetObjectPos(serverObject_, &canvasPos_);
  ObjectCreateStruct ocs;
  ocs.objectType = 10;
  ocs.flags = 0x81;
  ocs.pos = canvasPos_;
  ocs.scale = KRVector{1, 1, 1};
  ObjectHandle h = 0;
  client_->CreateObject(&h, &ocs);
  if (!h) return false;
  clientObject_ = h;
  // The callback holds a bare pointer to this effect, so the effect must stay at the same address
  // while the canvas can still draw.
  client_->SetCanvasFn(h, CanvasDraw, this);
  client_->SetCanvasRadius(h, 10000.0f);
  canvasFlags_ |= kCanvasDraws;
  return true;
}

bool CPolyLineFX::Init(const SFXCREATESTRUCT* cs) {
  const auto* pl = dynamic_cast<const PLFXCREATESTRUCT*>(cs);
  if (!pl) return false;
  Setup(*pl);
  return true;
}

void CPolyLineFX::Setup(const PLFXCREATESTRUCT& cs) {
  serverObject_ = cs.hServerObj;
  cs_ = cs;
  startPoint_ = cs.vStartPos;
  canvasPos_ = cs.vStartPos;
  lines_.clear();
  PolyLine line;
  line.start = cs.vStartPos;
  line.end = cs.vEndPos;
  line.startColour = cs.vInnerColorStart;
  line.endColour = cs.vInnerColorEnd;
  line.startAlpha = cs.fAlphaStart;
  line.endAlpha = cs.fAlphaEnd;
  line.lifetime = cs.fLifeTime;
  line.alphaLifetime = cs.fAlphaLifeTime;
  AddLine(line);
}

// The stamp replaces whatever the caller put in created. A ribbon set up before CreateObject has
// no client_ yet, so the time comes from the manager's client, and is 0 if there is none.
void CPolyLineFX::AddLine(const PolyLine& line) {
  PolyLine l = line;
  CSFXMgr* m = sfx::Manager();
  IKRClient* c = client_ ? client_ : (m ? m->GetClient() : nullptr);
  l.created = c ? c->GetTime() : 0;
  lines_.push_back(l);
}

void CPolyLineFX::SetFirstLine(const KRVector& start, const KRVector& end) {
  if (lines_.empty()) return;
  lines_[0].start = start;
  lines_[0].end = end;
}

bool CPolyLineFX::GetLastEndPoint(KRVector* out) const {
  if (lines_.empty() || !out) return false;
  *out = lines_.back().end;
  return true;
}

void CPolyLineFX::SetPosition(const KRVector& point) {
  canvasPos_ = point;
  if (client_ && clientObject_) client_->SetObjectPos(clientObject_, &point);
}

bool CPolyLineFX::Update() {
  CSFXMgr* m = sfx::Manager();
  IKRClient* c = client_ ? client_ : (m ? m->GetClient() : nullptr);
  const float now = c ? c->GetTime() : 0;
  // A line stamped at 10.0 with lifetime 0.25 goes once the clock reaches 10.25. remove_if keeps
  // the survivors in order, which GetLastEndPoint relies on to find the newest line at the back.
  lines_.erase(std::remove_if(lines_.begin(), lines_.end(),
                              [now](const PolyLine& l) { return l.lifetime <= now - l.created; }),
               lines_.end());
  return true;
}

bool CPolyLineFX::Draw(IKRCustomDraw* draw) {
  if (!draw || !client_ || !sfx::Host().HasClientShell()) return false;
  if (!IsCanvasShown() || lines_.empty()) return true;
  draw->SetState(0, 1);
  if (cs_.bAdditive) {
    draw->SetState(1, 2);
    draw->SetState(2, 2);
  }
  if (cs_.bMultiply) {
    draw->SetState(3, 1);
    draw->SetState(4, 0);
  }
  draw->SetState(6, cs_.nRenderMode);
  draw->SetTexture(cs_.szTexture);
  KRRotation view;
  sfx::Host().GetPlayerViewRotation(&view);
  KRVector right, up, forward;
  client_->GetRotationAxes(view, right, up, forward);
  KRVector camera;
  sfx::Host().GetCameraPosition(&camera);
  const float now = client_->GetTime();
  for (const PolyLine& line : lines_) {
    float fade = 1;
    if (line.alphaLifetime > 0.001f) fade = std::clamp(1.0f - (now - line.created) / line.alphaLifetime, 0.0f, 1.0f);
    DrawLine(draw, line, fade * line.startAlpha, fade * line.endAlpha, camera, right);
  }
  return true;
}

void CPolyLineFX::DrawLine(IKRCustomDraw* draw, const PolyLine& line, float a0, float a1, const KRVector& camera,
                           const KRVector& cameraRight) {
  const int n = std::max(1, cs_.nNumSegments);
  KRVector d = line.end - line.start;
  const float len = VectorMagnitude(d);
  if (len > 0.001f) d = d * (1.0f / len);
  const KRVector mid = (line.start + line.end) * 0.5f;
  // The cross product is at right angles to both the line and the direction to the camera, so the
  // ribbon turns its flat side to the viewer. It vanishes for a line without length or one
  // pointing straight at the camera, and the camera's right axis then stands in.
  KRVector side = VectorCross(d, camera - mid);
  if (VectorMagnitude(side) < 0.001f) side = cameraRight;
  const float sideLen = VectorMagnitude(side);
  if (sideLen > 0.00001f) side = side * (1.0f / sideLen);
  side = side * (cs_.fMaxWidth * 0.5f);
  CanvasVertex prev[2];
  // n segments need n + 1 cross sections, so the loop includes n. A quad joins each section to the
  // one before it, and the first section draws nothing by itself.
  for (int i = 0; i <= n; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(n);
    const KRVector p = line.start + (line.end - line.start) * t;
    const KRVector c = line.startColour + (line.endColour - line.startColour) * t;
    const uint8_t alpha = ToByte((a0 + (a1 - a0) * t) * 255.0f);
    CanvasVertex v[2];
    const KRVector ends[2] = {p - side, p + side};
    for (int k = 0; k < 2; ++k) {
      v[k].x = ends[k].x;
      v[k].y = ends[k].y;
      v[k].z = ends[k].z;
      v[k].rhw = 1;
      v[k].blue = ToByte(c.z);
      v[k].green = ToByte(c.y);
      v[k].red = ToByte(c.x);
      v[k].alpha = alpha;
      v[k].specular = 0xff000000u;
      v[k].u = t;
      v[k].v = static_cast<float>(k);
    }
    if (i > 0) {
      const CanvasVertex quad[4] = {prev[0], prev[1], v[0], v[1]};
      draw->DrawPrimitive(quad, 4);
    }
    prev[0] = v[0];
    prev[1] = v[1];
  }
}
