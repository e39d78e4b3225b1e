/*
 * Loads debris kinds from a parsed file and hands them out by id, by name or, for their models and
 * sounds, at random. Init fills the list under the load lock and publishes the manager last; Term
 * withdraws it first and then frees the records, so pointers handed out die there. While a record
 * is read its filled slots are counted, and the random getters draw an index below that count.
 */
#include "drev/shared/debris_mgr.h"

#include "drev/shared/game_random.h"

namespace {

// Only filled slots use up n: with slots 0 and 2 filled, n = 1 passes slot 0, skips slot 1 and
// returns slot 2.
template <size_t Slots>
const char* NthFilled(const char (&slots)[Slots][64], int32_t n) {
  if (n < 0) return nullptr;
  for (size_t i = 0; i < Slots; ++i) {
    if (!slots[i][0]) continue;
    if (n-- == 0) return slots[i];
  }
  return nullptr;
}

// A missing number does not end the reading, so the count can be lower than the highest slot in
// use.
template <size_t Slots>
int32_t ReadSlots(const ButeTagReader& in, const char* key, char (&slots)[Slots][64]) {
  int32_t filled = 0;
  char name[64];
  for (size_t i = 0; i < Slots; ++i) {
    FormatButeTag(name, key, static_cast<int>(i + 1));
    in.Text(name, slots[i]);
    if (slots[i][0]) ++filled;
  }
  return filled;
}

void ReadDebris(const ButeTagReader& in, DebrisRecord& d) {
  in.Text("Name", d.szName);
  d.nNumModels = ReadSlots(in, "Model", d.szModel);
  in.Text("Skin", d.szSkin);
  d.nNumBounceSnds = ReadSlots(in, "BounceSnd", d.szBounceSnd);
  d.nNumExplodeSnds = ReadSlots(in, "ExplodeSnd", d.szExplodeSnd);
  d.nSurfaceId = in.Int("SurfaceId");
  d.vMinVel = in.Vector("MinVel");
  d.vMaxVel = in.Vector("MaxVel");
  d.vMinDOffset = in.Vector("MinDebrisOffset");
  d.vMaxDOffset = in.Vector("MaxDebrisOffset");
  d.fMinScale = in.Float("MinScale");
  d.fMaxScale = in.Float("MaxScale");
  d.fMinLifetime = in.Float("MinLifetime");
  d.fMaxLifetime = in.Float("MaxLifetime");
  d.fFadetime = in.Float("Fadetime");
  d.fGravityScale = in.Float("GravityScale");
  d.fAlpha = in.Float("Alpha");
  d.nNumber = in.Int("Number");
  d.nMinBounce = in.Int("MinBounce");
  d.nMaxBounce = in.Int("MaxBounce");
  d.bRotate = in.Int("Rotate");
}

// The count must be the one ReadSlots gave for the same set, or the draw could pass the last
// filled slot and give null.
const char* RandomOf(const DebrisRecord& d, int32_t count, const char* (DebrisRecord::*nth)(int32_t) const) {
  if (count <= 0) return nullptr;
  return (d.*nth)(GetRandom(0, count - 1));
}

}  // namespace

const char* DebrisRecord::GetModel(int32_t n) const { return NthFilled(szModel, n); }
const char* DebrisRecord::GetBounceSound(int32_t n) const { return NthFilled(szBounceSnd, n); }
const char* DebrisRecord::GetExplodeSound(int32_t n) const { return NthFilled(szExplodeSnd, n); }
const char* DebrisRecord::GetRandomModel() const { return RandomOf(*this, nNumModels, &DebrisRecord::GetModel); }
const char* DebrisRecord::GetRandomBounceSound() const {
  return RandomOf(*this, nNumBounceSnds, &DebrisRecord::GetBounceSound);
}
const char* DebrisRecord::GetRandomExplodeSound() const {
  return RandomOf(*this, nNumExplodeSnds, &DebrisRecord::GetExplodeSound);
}

CDebrisMgr::~CDebrisMgr() { Term(); }

int CDebrisMgr::Init(IKRCSBase* engine, const char* fileName) {
  if (!fileName) return 0;
  std::lock_guard<std::mutex> lock(LoadLock());
  // Success means that some instance is loaded, not that this object is.
  if (Instance()) return 1;
  ButeDamageReport report(*this, engine);
  if (!ReadFile(engine, fileName)) return 0;
  ReadButeFamily(*this, "Debris", m_debris,
                 [this](DebrisRecord& d, const char* tag) { ReadDebris(ButeTagReader(m_buteMgr, tag), d); });
  Publish(this);
  return 1;
}

void CDebrisMgr::Term() {
  std::lock_guard<std::mutex> lock(LoadLock());
  // A manager that was never published leaves here, as does the destructor's call after an
  // explicit Term.
  if (!IsInstance(this)) return;
  Publish(nullptr);
  m_debris.clear();
  m_buteMgr.Clear();
}

// A byte reaches positions 0 to 255 only; later records can be found by name alone.
const DebrisRecord* CDebrisMgr::GetDebris(uint8_t id) const { return m_debris.ById(id); }

const DebrisRecord* CDebrisMgr::GetDebrisByName(const char* name) const { return m_debris.ByName(name); }
