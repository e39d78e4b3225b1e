/*
 * Turns the numbered tags of an attribute file into records that are looked up by type name. Init
 * fills the list and Term empties it, both under the load lock. GetPropType takes no lock and
 * returns a pointer into the list's records, so callers must not hold it past Term.
 */
#include "drev/server/prop_type_mgr.h"

#include <cstdio>

namespace {

void ReadPropType(const ButeTagReader& in, PropTypeRecord& r) {
  r.scale = in.Vector("Scale");
  r.colour = in.Vector("ObjectColor");
  r.alpha = in.Float("Alpha");
  r.visible = in.Int("Visible");
  r.solid = in.Int("Solid");
  r.shadow = in.Int("Shadow");
  r.gravity = in.Int("Gravity");
  r.moveToFloor = in.Int("MoveToFloor");
  r.detailTexture = in.Int("DetailTexture");
  r.chrome = in.Int("Chrome");
  r.chromaKey = in.Int("Chromakey");
  r.additive = in.Int("Additive");
  r.multiply = in.Int("Multiply");
  r.rayHit = in.Int("RayHit");
  r.touchSoundRadius = in.Int("TouchSoundRadius");
  r.hitPoints = in.Int("HitPoints");
  in.Text("Type", r.type);
  in.Text("Filename", r.fileName);
  in.Text("Skin", r.skins);
  in.Text("TouchSound", r.touchSound);
  in.Text("DebrisType", r.debrisType);
}

}  // namespace

CPropTypeMgr::~CPropTypeMgr() { Term(); }

int CPropTypeMgr::Init(IKRCSBase* engine, const char* fileName) {
  std::lock_guard<std::mutex> lock(LoadLock());
  if (Instance() || !fileName || !fileName[0]) return 0;
  ButeDamageReport report(*this, engine);
  if (!ReadFile(engine, fileName)) return 0;
  Publish(this);
  m_records.clear();
  char tag[64];
  for (int n = 0;; ++n) {
    FormatButeTag(tag, "PropType", n);
    if (!m_buteMgr.Exist(tag, nullptr)) break;
    auto record = std::make_unique<PropTypeRecord>();
    ReadPropType(ButeTagReader(m_buteMgr, tag), *record);
    // The loop ends at the first missing number, so id is also the record's index: with tags 0, 1
    // and 3, two records are kept and 3 is not read.
    record->id = n;
    m_records.push_back(std::move(record));
  }
  NoteFamilyEnd("PropType", static_cast<int>(m_records.size()));
  return 1;
}

void CPropTypeMgr::Term() {
  std::lock_guard<std::mutex> lock(LoadLock());
  // A manager whose Init was refused also ends here; the check keeps it from unpublishing the live
  // one.
  if (IsInstance(this)) Publish(nullptr);
  m_records.clear();
}

const PropTypeRecord* CPropTypeMgr::GetPropType(const char* type) const {
  if (!type) return nullptr;
  for (const auto& r : m_records) {
    if (ButeNameMatches(r->type, type)) return r.get();
  }
  return nullptr;
}
