/*
 * Copies the "Attachment" and "Requirement" tags of a parsed file into two vectors and answers
 * queries from them by index. To equip a character, GetRequirementsForModel yields requirement
 * indices, and each of these leads to a socket and, through a name search, to an attachment index.
 * Init and Term hold LoadLock while they change the published instance; the queries take no lock,
 * so they must be finished before Term runs.
 */
#include "drev/shared/attach_bute_mgr.h"

#include <cstring>

// Term locks a non-recursive mutex, so the destroying thread must not already hold LoadLock.
CAttachButeMgr::~CAttachButeMgr() { Term(); }

int CAttachButeMgr::Init(IKRCSBase* engine, const char* fileName) {
  if (!fileName) return 0;
  std::lock_guard<std::mutex> lock(LoadLock());
  // The lock spans the check and Publish, so two threads cannot both become the instance.
  // Publishing comes last, when the records are complete.
  if (Instance() || !ReadRecords(engine, fileName)) return 0;
  Publish(this);
  return 1;
}

int CAttachButeMgr::Load(IKRCSBase* engine, const char* fileName) {
  // ReadRecords appends, so loading over existing records would double them.
  if (!fileName || IsInstance(this) || !m_attachments.empty() || !m_requirements.empty()) return 0;
  return ReadRecords(engine, fileName);
}

int CAttachButeMgr::ReadRecords(IKRCSBase* engine, const char* fileName) {
  ButeDamageReport report(*this, engine);
  if (!ReadFile(engine, fileName)) return 0;
  ForEachButeTag(*this, "Attachment", [this](const char* tag, int) {
    ButeTagReader in(m_buteMgr, tag);
    // The values must follow the field order of Attachment; two swapped texts would still compile.
    m_attachments.push_back(
        {in.Text("Name"), in.Text("Class"), in.Text("Model"), in.Text("Skin"), in.Text("Properties"), in.Int("Type")});
    return true;
  });
  ForEachButeTag(*this, "Requirement", [this](const char* tag, int) {
    ButeTagReader in(m_buteMgr, tag);
    m_requirements.push_back({in.Text("Model"), in.Text("Style"), in.Text("Attachment"), in.Text("Socket")});
    return true;
  });
  return 1;
}

void CAttachButeMgr::Term() {
  std::lock_guard<std::mutex> lock(LoadLock());
  m_buteMgr.Clear();
  m_attachments.clear();
  m_requirements.clear();
  // A copy filled by Load leaves the published instance alone.
  if (IsInstance(this)) Publish(nullptr);
}

// The text lives in the record, so the pointer is good only until Term; the other text getters
// behave alike.
const char* CAttachButeMgr::GetAttachmentName(int32_t i) const {
  return i >= 0 && i < GetNumAttachments() ? m_attachments[i].name.c_str() : "";
}
int32_t CAttachButeMgr::GetAttachmentType(int32_t i) const {
  return i >= 0 && i < GetNumAttachments() ? m_attachments[i].type : 255;
}
const char* CAttachButeMgr::GetAttachmentClass(int32_t i) const {
  return i >= 0 && i < GetNumAttachments() ? m_attachments[i].className.c_str() : "";
}
const char* CAttachButeMgr::GetAttachmentModel(int32_t i) const {
  return i >= 0 && i < GetNumAttachments() ? m_attachments[i].model.c_str() : "";
}
const char* CAttachButeMgr::GetAttachmentSkin(int32_t i) const {
  return i >= 0 && i < GetNumAttachments() ? m_attachments[i].skin.c_str() : "";
}
const char* CAttachButeMgr::GetAttachmentProperties(int32_t i) const {
  return i >= 0 && i < GetNumAttachments() ? m_attachments[i].properties.c_str() : "";
}

int32_t CAttachButeMgr::FindAttachment(const char* name) const {
  if (!name) return -1;
  for (size_t i = 0; i < m_attachments.size(); ++i)
    if (m_attachments[i].name == name) return static_cast<int32_t>(i);
  return -1;
}

// The name is resolved at each call, so a requirement naming an unknown attachment also gives -1.
int32_t CAttachButeMgr::GetRequirementAttachment(int32_t r) const {
  if (r < 0 || r >= GetNumRequirements()) return -1;
  return FindAttachment(m_requirements[r].attachment.c_str());
}

const char* CAttachButeMgr::GetRequirementSocket(int32_t r) const {
  return r >= 0 && r < GetNumRequirements() ? m_requirements[r].socket.c_str() : "";
}

int32_t CAttachButeMgr::GetRequirementsForModel(const char* model, const char* style, int32_t* out,
                                                int32_t capacity) const {
  if (!model || !out) return 0;
  int32_t found = 0;
  for (size_t i = 0; i < m_requirements.size() && found < capacity; ++i) {
    const Requirement& r = m_requirements[i];
    if (!ButeNamesEqual(r.model.c_str(), model)) continue;
    // A null style counts as empty and matches only requirements without a style. If entry 0 has
    // no style and entry 1 has "Winter", "winter" stores 0 and 1, while null stores just 0.
    if (r.style.empty() || ButeNamesEqual(r.style.c_str(), style ? style : "")) out[found++] = static_cast<int32_t>(i);
  }
  return found;
}
