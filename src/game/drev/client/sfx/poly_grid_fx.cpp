/*
 * Animates a grid of coloured heights at a server object. CreateObject makes and fits the engine's
 * grid, fills its colour table and stores each point's distance from the middle. Update then shows
 * or hides the grid, follows the object and rewrites the heights by looking those distances up in
 * a sine table shifted by a phase. Sine grids each keep their own phase, while ring grids share
 * four.
 */
#include "drev/client/sfx/poly_grid_fx.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "common_services.h"
#include "drev/client/sfx/sfx_mgr.h"

namespace {

constexpr uint32_t kVisible = 0x1;

// S[i] = truncate(sin(i x 0.07391983) x 128), made once.
const int8_t* SineTable() {
  static int8_t table[256];
  static std::once_flag once;
  std::call_once(once, [] {
    for (int i = 0; i < 256; ++i) {
      // A step of 0.07391983 is two pi over 85, so 255 steps hold three whole waves and entry 255
      // is back at 0, joining up with entry 0 when an index wraps.
      const int v = static_cast<int>(std::sin(i * 0.07391983) * 128);
      table[i] = static_cast<int8_t>(v > 127 ? 127 : v);
    }
  });
  return table;
}

// The rings of the ring plasma: their shared phases and fixed offsets (column, row).
struct Rings {
  float phase[4] = {0, 1, 4, 3};
  float advancedAt = -1;  // client time of the last advance
};
Rings& SharedRings() {
  static Rings rings;
  return rings;
}
constexpr int kRingColumn[4] = {6, 13, 17, 31};
constexpr int kRingRow[4] = {10, 3, 1, 22};

}  // namespace

CPolyGridFX::~CPolyGridFX() {}

float CPolyGridFX::RingPhase(int k) { return k >= 0 && k < 4 ? SharedRings().phase[k] : 0; }

bool CPolyGridFX::Init(const SFXCREATESTRUCT* cs) {
  const auto* pg = dynamic_cast<const PGCREATESTRUCT*>(cs);
  if (!pg) return false;
  serverObject_ = pg->hServerObj;
  cs_ = *pg;
  return true;
}

// Gives the points along an edge: 200 polygons, two to a square, make 10 by 10 squares and so 11
// points. Ring plasma takes 2, 4, 8 or 16 instead, here 8, because UpdateRingPlasma wraps its
// indices with a mask of size minus one, which needs a power of two.
uint32_t CPolyGridFX::GridSize(uint32_t numPolies, uint8_t plasmaType) {
  if (numPolies <= 4) return 2;
  const uint32_t a = static_cast<uint32_t>(std::sqrt(static_cast<double>(numPolies / 2))) + 1;
  if (plasmaType != 1) return a;
  if (a <= 3) return 2;
  if (a <= 6) return 4;
  if (a <= 12) return 8;
  return 16;
}

// Keys must come in rising index order; each pair fills the entries from its first index up to,
// but not including, its second. With keys at 0 and 256, entry 64 is a quarter of the way to the
// second colour. Equal indices skip the loop, so span is not zero where it divides.
void CPolyGridFX::BuildColorTable(const ColorKey* keys, int32_t count) {
  uint8_t* heights = nullptr;
  uint32_t w = 0, h = 0;
  PolyGridColor* table = nullptr;
  if (!keys || !client_ || client_->GetPolyGridInfo(clientObject_, &heights, &w, &h, &table) != KR_OK || !table)
    return;
  for (int32_t k = 0; k + 1 < count; ++k) {
    const ColorKey& c0 = keys[k];
    const ColorKey& c1 = keys[k + 1];
    const int32_t span = c1.index - c0.index;
    for (int32_t j = std::max(0, c0.index); j < c1.index && j < 256; ++j) {
      const float t = static_cast<float>(j - c0.index) / static_cast<float>(span);
      table[j].r = c0.colour.x + (c1.colour.x - c0.colour.x) * t;
      table[j].g = c0.colour.y + (c1.colour.y - c0.colour.y) * t;
      table[j].b = c0.colour.z + (c1.colour.z - c0.colour.z) * t;
      table[j].a = 255;
    }
  }
}

bool CPolyGridFX::CreateObject(IKRClient* client) {
  if (!CSpecialFX::CreateObject(client)) return false;
  if (!sfx::Host().HasClientShell()) return false;
  const PolyGridFXBody& f = cs_.body;
  KRVector pos;
  KRRotation rot;
  client_->GetObjectPos(serverObject_, &pos);
  client_->GetObjectRotation(serverObject_, &rot);
  const uint32_t edge = GridSize(f.numPolies, f.plasmaType);

  ObjectCreateStruct ocs;
  ocs.objectType = 7;
  ocs.flags = kVisible;
  ocs.pos = pos;
  ocs.rotation = rot;
  client_->CreateObject(&clientObject_, &ocs);
  if (!clientObject_) return true;  // removed at its first update
  client_->InitPolyGrid(clientObject_, edge, edge, 0);

  float r = 1, g = 1, b = 1, a = 1;
  client_->GetObjectColor(clientObject_, &r, &g, &b, &a);
  client_->SetObjectColor(clientObject_, r, g, b, f.alpha);
  const KRVector lo = pos - f.dims, hi = pos + f.dims;
  KRVector centre = pos, scale{1, 1, 1};
  if (client_->FitPolyGrid(clientObject_, &lo, &hi, &centre, &scale) == KR_OK) {
    client_->SetObjectPos(clientObject_, &centre);
    client_->SetObjectScale(clientObject_, &scale);
  }
  if (f.texture[0]) {
    client_->SetPolyGridTexture(clientObject_, f.texture);
    client_->SetPolyGridTextureInfo(clientObject_, f.xPan, f.yPan, f.xScaleMin, f.yScaleMin);
  }
  const ColorKey keys[2] = {{cs_.Colour1(), 0}, {cs_.Colour2(), 256}};
  BuildColorTable(keys, 2);
  SineTable();

  uint8_t* heights = nullptr;
  PolyGridColor* colours = nullptr;
  client_->GetPolyGridInfo(clientObject_, &heights, &width_, &height_, &colours);
  distance_.assign(static_cast<size_t>(width_) * height_, 0);
  const int hw = static_cast<int>(width_ / 2), hh = static_cast<int>(height_ / 2);
  const float norm = static_cast<float>(hw * hw + hh * hh);
  for (uint32_t i = 0; i < height_; ++i)
    for (uint32_t j = 0; j < width_; ++j) {
      const int di = static_cast<int>(i) - hw, dj = static_cast<int>(j) - hh;
      // Squared distance from the middle, scaled so that the first corner is 255: on an 11 by 11
      // grid norm is 50, point (0, 0) gives 255, (5, 10) gives 127 and (5, 5) gives 0.
      distance_[i * width_ + j] =
          norm > 0 ? static_cast<uint8_t>(static_cast<float>(di * di + dj * dj) / norm * 255) : 0;
    }

  if (CommonServices* services = client_->GetCommonServices()) {
    uint32_t flags2 = services->GetObjectFlags(clientObject_, 1);
    if (f.additive) flags2 |= 0x4;
    else if (f.multiply) flags2 |= 0x8;
    services->SetObjectFlags(clientObject_, 1, flags2, 0xFFFFFFFFu);
  }
  return true;
}

bool CPolyGridFX::Update() {
  if (!clientObject_ || !client_ || !serverObject_ || wantRemove_) return false;
  uint32_t user = 0;
  client_->GetObjectUserFlags(serverObject_, &user);
  const bool on = (user & 0x1) != 0;
  sfx::ChangeObjectFlags(client_, clientObject_, on ? kVisible : 0, on ? 0 : kVisible);
  if (!on) return true;
  // Only a grid the renderer drew last frame moves and animates.
  if (!(client_->GetObjectFlags(clientObject_) & FLAG_DRAWN_LAST_FRAME)) return true;

  KRVector pos;
  client_->GetObjectPos(serverObject_, &pos);
  client_->SetObjectPos(clientObject_, &pos);
  uint8_t* heights = nullptr;
  uint32_t w = 0, h = 0;
  PolyGridColor* colours = nullptr;
  // distance_ was sized at creation, so heights are written only while the engine's grid still has
  // that size.
  if (client_->GetPolyGridInfo(clientObject_, &heights, &w, &h, &colours) == KR_OK && heights && w == width_ &&
      h == height_) {
    if (cs_.body.plasmaType == 1) UpdateRingPlasma(heights);
    else UpdateSinePlasma(heights);
  }
  if (cs_.body.texture[0]) UpdateTextureScale();
  return true;
}

void CPolyGridFX::UpdateSinePlasma(uint8_t* heights) {
  const int8_t* s = SineTable();
  phase_ = std::fmod(phase_ + sfx::FrameTime() * 50, 256.0f);
  const int base = static_cast<int>(phase_);
  // The mask wraps the index, 250 + 10 to 4; negative sines are stored as their byte pattern, -1
  // as 255.
  for (size_t i = 0; i < distance_.size(); ++i) heights[i] = static_cast<uint8_t>(s[(base + distance_[i]) & 255]);
}

void CPolyGridFX::UpdateRingPlasma(uint8_t* heights) {
  const int8_t* s = SineTable();
  // The shared phases move once per client step, however many ring grids are in view.
  Rings& rings = SharedRings();
  const float now = client_->GetTime();
  // The first ring grid to update at a given time moves the phases, by its own rates; the others
  // then find that time already recorded.
  if (rings.advancedAt != now) {
    rings.advancedAt = now;
    for (int k = 0; k < 4; ++k)
      rings.phase[k] = std::fmod(rings.phase[k] + cs_.body.ringRate[k] * sfx::FrameTime(), 256.0f);
  }
  int base[4];
  for (int k = 0; k < 4; ++k) base[k] = static_cast<int>(rings.phase[k]);
  const uint32_t wm = width_ - 1, hm = height_ - 1;
  for (uint32_t i = 0; i < height_; ++i)
    for (uint32_t c = 0; c < width_; ++c) {
      const uint32_t n = width_ - c;
      int sum = 0;
      for (int k = 0; k < 4; ++k) {
        // Each ring is the same distance map shifted by its fixed offset and wrapped at the edges,
        // with columns read from right to left: in a grid 16 wide the first ring reads column (15
        // + 6) & 15 = 5 for c = 0.
        const uint32_t row = (i + kRingRow[k]) & hm, col = (n - 1 + kRingColumn[k]) & wm;
        sum += s[(base[k] + distance_[row * width_ + col]) & 255];
      }
      heights[i * width_ + c] = static_cast<uint8_t>(static_cast<int8_t>(sum >> 2));
    }
}

void CPolyGridFX::UpdateTextureScale() {
  const PolyGridFXBody& f = cs_.body;
  float xPan = 0, yPan = 0, xScale = 0, yScale = 0;
  // The engine's grid holds the current scale, so only the direction of change is kept here.
  if (client_->GetPolyGridTextureInfo(clientObject_, &xPan, &yPan, &xScale, &yScale) != KR_OK) return;
  const float dt = sfx::FrameTime();
  auto breathe = [dt](float& scale, bool& growing, float lo, float hi, float duration) {
    if (duration <= 0) return;
    // Takes duration seconds from lo to hi and as many back: 1 to 3 over 4 s moves 0.025 in a 0.05
    // s frame. Overshoot is clamped to the end before the direction turns.
    const float step = (hi - lo) * dt / duration;
    if (growing) {
      scale += step;
      if (scale > hi) {
        scale = hi;
        growing = false;
      }
    } else {
      scale -= step;
      if (scale < lo) {
        scale = lo;
        growing = true;
      }
    }
  };
  breathe(xScale, xGrowing_, f.xScaleMin, f.xScaleMax, f.xScaleDuration);
  breathe(yScale, yGrowing_, f.yScaleMin, f.yScaleMax, f.yScaleDuration);
  client_->SetPolyGridTextureInfo(clientObject_, f.xPan, f.yPan, xScale, yScale);
}
