/*
 * Reads the interface layout from an attribute file and answers typed lookups by tag and key:
 * numbers, text, points, rectangles, colours and the menu characters. Init loads the file,
 * publishes the object as the process-wide layout and copies the numbered character tags into a
 * fixed array; Term withdraws the pointer. Folder queries first turn a folder id into a tag, may
 * swap in a shared tag when the folder lacks the key, then go through the same typed readers.
 * Apart from the characters, values are looked up in the parsed data at each call.
 */
#include "drev/client/interface/layout_mgr.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine_services.h"

namespace {

std::atomic<CLayoutMgr*> g_layout{nullptr};

// Indexed directly by folder id, so the order is fixed. Ids 11, 51 and 53 share "FolderGame", and
// 52 reads the generic tag like 0.
constexpr const char* kFolderTags[54] = {
    "GenericFolder",        "FolderMain",          "FolderSingle",        "FolderGallery",
    "FolderEscape",         "FolderOptions",       "FolderDisplay",       "FolderAdvDisplay",
    "FolderAudio",          "FolderControls",      "FolderCustomControls", "FolderGame",
    "FolderPerformance",    "FolderDifficulty",    "FolderWeapons",       "FolderStats",
    "FolderMission",        "FolderInventory",     "FolderViewInventory", "FolderMods",
    "FolderGear",           "FolderGadgets",       "FolderNew",           "FolderObjectives",
    "FolderLoad",           "FolderSave",          "FolderHost",          "FolderHostLevels",
    "FolderHostOptions",    "FolderJoin",          "FolderJoinLAN",       "FolderMulti",
    "FolderPlayer",         "FolderKeyboard",      "FolderMouse",         "FolderJoystick",
    "FolderCrosshair",      "FolderWeaponControls", "FolderEffects",      "FolderTexture",
    "FolderIntel",          "FolderSummary",       "FolderAwards",        "FolderBriefing",
    "FolderMultiBriefing",  "FolderMultiSummary",  "FolderFavoriteLevels", "FolderCustomLevel",
    "FolderFailure",        "LoadScreenSingle",    "LoadScreenMulti",     "FolderGame",
    "GenericFolder",        "FolderGame",
};

// Truncated toward zero and held to the 32-bit range; NaN reads 0.
int32_t ToInt(double v) {
  // The range is tested before the cast because converting an out-of-range or NaN double to an
  // integer is undefined.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Copies at most n - 1 bytes and then terminates: "Model" into a 4-byte buffer becomes "Mod". A
// null or empty buffer is left alone.
void CopyText(const std::string& value, char* buffer, int32_t n) {
  if (!buffer || n <= 0) return;
  const size_t len = std::min(value.size(), static_cast<size_t>(n - 1));
  std::memcpy(buffer, value.data(), len);
  buffer[len] = 0;
}

}  // namespace

const char* FolderLayoutTag(int32_t folderId) {
  return folderId >= 0 && folderId <= 53 ? kFolderTags[folderId] : "GenericFolder";
}

// Each pass reads one number, then skips to just past the next comma, so an empty part keeps its
// place: "(10, -5,, 200)" gives 10, -5, 0, 200.
KRRect ParseLayoutRect(const char* text) {
  KRRect r{0, 0, 0, 0};
  if (!text) return r;
  const char* open = std::strchr(text, '(');
  const char* close = std::strchr(text, ')');
  if (!open || !close || close < open) return r;
  int32_t parts[4] = {0, 0, 0, 0};
  const char* p = open + 1;
  for (int i = 0; i < 4 && p < close; ++i) {
    while (p < close && *p == ' ') ++p;
    bool negative = false;
    if (p < close && (*p == '-' || *p == '+')) negative = *p++ == '-';
    int64_t v = 0;
    while (p < close && *p >= '0' && *p <= '9') {
      // Growth stops once the value reaches INT32_MAX, so a long run of digits cannot overflow the
      // 64-bit total; the clamp after the loop brings it into range.
      if (v < INT32_MAX) v = v * 10 + (*p - '0');
      ++p;
    }
    if (v > INT32_MAX) v = INT32_MAX;
    parts[i] = static_cast<int32_t>(negative ? -v : v);
    while (p < close && *p != ',') ++p;
    if (p < close) ++p;
  }
  return KRRect{parts[0], parts[1], parts[2], parts[3]};
}

CLayoutMgr::~CLayoutMgr() { Term(); }

CLayoutMgr* CLayoutMgr::Get() { return g_layout.load(std::memory_order_acquire); }

// A failed read returns before the pointer is published and before the character list is reset. A
// repeated Init rebuilds the list from the start.
int CLayoutMgr::Init(IKRCSBase* engine, const char* fileName) {
  if (!engine || !fileName) return 0;
  ButeDamageReport report(*this, engine);
  if (!ReadFile(engine, fileName)) return 0;
  g_layout.store(this, std::memory_order_release);
  characterCount_ = 0;
  char tag[32];
  for (int i = 0; i < kMaxCharacters; ++i) {
    std::snprintf(tag, sizeof tag, "Character%d", i);
    // The numbering must have no gaps: with Character0, Character1 and Character3 in the file,
    // only the first two are loaded.
    if (!m_buteMgr.FindTag(tag)) break;
    LayoutCharacter& c = characters_[characterCount_++];
    // Starts from defaults so that keys missing here do not keep values from an earlier load.
    c = LayoutCharacter{};
    Text(tag, "Name", c.name, sizeof c.name);
    Text(tag, "Model", c.model, sizeof c.model);
    Text(tag, "Style", c.style, sizeof c.style);
    if (m_buteMgr.Exist(tag, "Pos")) {
      const drev::assets::ButeVector v = m_buteMgr.GetVector(tag, "Pos");
      c.pos = KRVector{static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
    }
    c.scale = Float(tag, "Scale", 1.0f);
    c.rotation = Float(tag, "Rotation", 0.0f);
  }
  return 1;
}

void CLayoutMgr::Term() {
  // Clears the global only if it still points at this object, so a layout that ends after another
  // was published leaves the newer one in place. The local copy is needed because a failed
  // exchange overwrites it.
  CLayoutMgr* self = this;
  g_layout.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
  characterCount_ = 0;
}

int32_t CLayoutMgr::Int(const char* tag, const char* key, int32_t def) const { return m_buteMgr.GetInt(tag, key, def); }

float CLayoutMgr::Float(const char* tag, const char* key, float def) const {
  return static_cast<float>(m_buteMgr.GetDouble(tag, key, def));
}

void CLayoutMgr::Text(const char* tag, const char* key, char* buffer, int32_t n) const {
  CopyText(m_buteMgr.GetString(tag, key, ""), buffer, n);
}

// A point is stored as a range, with min as x and max as y; 320.9 and 40 become {320, 40}.
LayoutPoint CLayoutMgr::Point(const char* tag, const char* key, LayoutPoint def) const {
  if (!m_buteMgr.Exist(tag, key)) return def;
  const drev::assets::ButeRange r = m_buteMgr.GetRange(tag, key);
  return LayoutPoint{ToInt(r.min), ToInt(r.max)};
}

// A missing tag, a missing key and unparsable text all give the zero rectangle, so the result
// alone cannot tell them apart.
KRRect CLayoutMgr::Rect(const char* tag, const char* key) const {
  // Read in place: folders ask for their rectangles every frame.
  const drev::assets::ButeTag* t = m_buteMgr.FindTag(tag);
  const drev::assets::ButeKeyValue* p = t ? t->Find(key) : nullptr;
  return p ? ParseLayoutRect(p->value.c_str()) : KRRect{0, 0, 0, 0};
}

uint32_t CLayoutMgr::Colour(const char* tag, const char* key) const {
  if (!m_buteMgr.Exist(tag, key)) return 0;
  const drev::assets::ButeVector v = m_buteMgr.GetVector(tag, key);
  // Components are masked to 8 bits, not clamped: 300 becomes 44. A vector of 255, 199, 33 packs
  // to 0xFFC721.
  auto low = [](double c) { return static_cast<uint32_t>(ToInt(c)) & 0xFFu; };
  return low(v.x) << 16 | low(v.y) << 8 | low(v.z);
}

KRVector CLayoutMgr::GetIRLightScale() const {
  // The file holds this on a 0..255 scale and callers get it divided by 255; the model colour
  // below is returned undivided.
  if (!m_buteMgr.Exist("Miscellaneous", "InfraredLightScale")) return {224.0f / 255.0f, 32.0f / 255.0f, 32.0f / 255.0f};
  const drev::assets::ButeVector v = m_buteMgr.GetVector("Miscellaneous", "InfraredLightScale");
  return {static_cast<float>(v.x / 255.0), static_cast<float>(v.y / 255.0), static_cast<float>(v.z / 255.0)};
}

KRVector CLayoutMgr::GetIRModelColor() const {
  if (!m_buteMgr.Exist("Miscellaneous", "InfraredModelColor")) return {96.0f, 32.0f, 0.0f};
  const drev::assets::ButeVector v = m_buteMgr.GetVector("Miscellaneous", "InfraredModelColor");
  return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

// The choice is made per key, so a folder can override one value and inherit the rest. The shared
// tag is not checked for the key; the reader's default covers that.
const char* CLayoutMgr::Shared(int32_t folder, const char* key, const char* shared) const {
  const char* tag = FolderLayoutTag(folder);
  return m_buteMgr.Exist(tag, key) ? tag : shared;
}

bool CLayoutMgr::HasFolderKey(int32_t folder, const char* key) const {
  return m_buteMgr.Exist(FolderLayoutTag(folder), key);
}

// Counts up from 0 to the first missing key, so ScaleName0, ScaleName1 and ScaleName3 count as 2.
// The format must take exactly one int.
int32_t CLayoutMgr::CountKeys(int32_t folder, const char* format, int32_t limit) const {
  const char* tag = FolderLayoutTag(folder);
  char key[32];
  int32_t i = 0;
  for (; i < limit; ++i) {
    std::snprintf(key, sizeof key, format, i);
    if (!m_buteMgr.Exist(tag, key)) break;
  }
  return i;
}

void CLayoutMgr::GetScaleName(int32_t folder, int32_t i, char* buffer, int32_t n) const {
  char key[32];
  std::snprintf(key, sizeof key, "ScaleName%d", i);
  Text(FolderLayoutTag(folder), key, buffer, n);
}

void CLayoutMgr::GetAttachment(int32_t folder, int32_t i, char* buffer, int32_t n) const {
  char key[32];
  std::snprintf(key, sizeof key, "Attachment%d", i);
  Text(FolderLayoutTag(folder), key, buffer, n);
}

// The name comes from the folder's own tag, with no shared fallback. The first match wins, and the
// pointer refers to this object's array, which a later Init rewrites.
const LayoutCharacter* CLayoutMgr::GetCharacter(int32_t folder) const {
  const std::string name = m_buteMgr.GetString(FolderLayoutTag(folder), "Character", "");
  if (name.empty()) return nullptr;
  for (int32_t i = 0; i < characterCount_; ++i)
    if (drev::compat::CompareNoCase(characters_[i].name, name.c_str()) == 0) return &characters_[i];
  return nullptr;
}
