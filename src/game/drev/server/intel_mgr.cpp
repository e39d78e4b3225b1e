/*
 * Turns the numbered Intel sections of an attribute file into records whose position in the vector
 * equals their id, so a lookup by id is a bounds check and an array access. Init and Load share
 * ReadRecords and take the same lock, but only Init makes the manager the process-wide instance.
 */
#include "drev/server/intel_mgr.h"

#include <cstdio>
#include <cstring>

CIntelMgr::~CIntelMgr() { Term(); }

int CIntelMgr::Init(IKRCSBase* engine, const char* fileName) {
  std::lock_guard<std::mutex> lock(LoadLock());
  if (Instance() || !fileName || !fileName[0]) return 0;
  if (!ReadRecords(engine, fileName)) return 0;
  Publish(this);  // once the records are complete: readers take no lock
  return 1;
}

int CIntelMgr::Load(IKRCSBase* engine, const char* fileName) {
  std::lock_guard<std::mutex> lock(LoadLock());
  // Once records exist a further load is refused, because ReadRecords clears the vector and would
  // leave pointers returned by GetIntelItem dangling.
  if (IsInstance(this) || !m_records.empty() || !fileName || !fileName[0]) return 0;
  ButeDamageReport report(*this, engine);
  return ReadRecords(engine, fileName);
}

int CIntelMgr::ReadRecords(IKRCSBase* engine, const char* fileName) {
  if (!ReadFile(engine, fileName)) return 0;
  m_records.clear();
  char tag[64];
  int n = 0;
  for (;; ++n) {
    FormatButeTag(tag, "Intel", n);
    if (!m_buteMgr.Exist(tag, nullptr)) break;
    auto r = std::make_unique<IntelItemRecord>();
    const ButeTagReader in(m_buteMgr, tag);
    r->id = n;
    r->defaultTextId = in.Int("DefaultTextId");
    r->chrome = in.Int("Chrome");
    r->chromaKey = in.Int("Chromakey");
    in.Text("Name", r->name);
    in.Text("Filename", r->fileName);
    in.Text("Skin", r->skins);
    for (int i = 0; i < 3; ++i) {
      char key[32];
      FormatButeTag(key, "ScaleName", i);
      const std::string_view v = in.TextView(key);
      // An empty name is skipped but its slot stays: with names 0 and 2 set, popupCount is 2 while
      // popupNames[1] is blank, so the count is no upper bound for the slot index.
      if (v.empty()) continue;
      CopyButeText(r->popupNames[i], sizeof r->popupNames[i], v.data(), v.size());
      ++r->popupCount;
    }
    m_records.push_back(std::move(r));
  }
  NoteFamilyEnd("Intel", n);
  return 1;
}

void CIntelMgr::Term() {
  std::lock_guard<std::mutex> lock(LoadLock());
  // Withdrawn before the records are freed, so that Instance() no longer leads new callers to a
  // manager being emptied.
  if (IsInstance(this)) Publish(nullptr);
  m_records.clear();
}

const IntelItemRecord* CIntelMgr::GetIntelItem(int32_t id) const {
  if (id < 0 || static_cast<size_t>(id) >= m_records.size()) return nullptr;
  return m_records[static_cast<size_t>(id)].get();
}

const IntelItemRecord* CIntelMgr::GetIntelItemByName(const char* name) const {
  if (!name) return nullptr;
  for (const auto& r : m_records) {
    if (ButeNameMatches(r->name, name)) return r.get();
  }
  return nullptr;
}
