/*
 * Loads an attribute file through the engine, hands out its values with defaults, and gathers what
 * was wrong with it into one console line. ReadFile clears the old findings, then parses; while
 * records are read, bad values arrive through ButeDamageReport, and gaps or empty families through
 * NoteFamilyEnd and NoteFamilyNeeded. All of them end in NoteDamage, and ReportDamage prints the
 * list when the ButeDamageReport goes out of scope. A finding noted before ReadFile is lost,
 * because the list is emptied there.
 */
#include "drev/shared/game_bute_mgr.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "drev/shared/level_tweaks.h"
#include "drev/shared/name_compare.h"

CGameButeMgr::~CGameButeMgr() { m_buteMgr.Clear(); }

int CGameButeMgr::ReadFile(IKRCSBase* engine, const char* fileName, uint32_t* checksum) {
  if (!fileName) return 0;
  // The name is stored and the old findings dropped before anything can fail, so a later report
  // cannot mix this file's name with another file's damage.
  m_fileName = fileName;
  m_damage.clear();
  m_damageNotKept = 0;
  if (!engine) return 0;
  char path[256];
  std::snprintf(path, sizeof path, "%s", fileName);
  IKRStream* stream = nullptr;
  if (engine->OpenFile(path, &stream) != KR_OK || !stream) {
    engine->PrintToConsole("ERROR CGameButeMgr couldn't open file %s!", path);
    return 0;
  }
  uint32_t length = 0;
  stream->GetLen(&length);
  // The nothrow form returns null instead of throwing, so a failed allocation takes the path below
  // that releases the stream.
  std::unique_ptr<char[]> bytes(new (std::nothrow) char[length ? length : 1]);
  if (!bytes || (length && stream->Read(bytes.get(), length) != KR_OK)) {
    stream->Release();
    engine->PrintToConsole("ERROR CGameButeMgr couldn't read file %s!", path);
    return 0;
  }
  // Computed over the raw bytes, for an empty file too. The failure returns above leave the
  // caller's value untouched.
  if (checksum) *checksum = ComputeCRC32(bytes.get(), length);
  if (length) {
    m_buteMgr.ParseBuffer(bytes.get(), length);
    const drev::assets::ButeParseDamage& d = m_buteMgr.Damage();
    if (d.Any()) {
      char text[160];
      std::snprintf(text, sizeof text, "line %d holds %s", d.first_line, d.first_what.c_str());
      std::string finding = text;
      if (d.lines > 1) finding += " (" + std::to_string(d.lines) + " damaged lines)";
      NoteDamage(finding);
    }
    if (m_buteMgr.Tags().empty()) NoteDamage("it holds no [tag] at all");
  } else {
    NoteDamage("it is empty");
  }
  stream->Release();
  return 1;
}

// With tags 0, 1 and 3 of a family the walk ends at 2: that tag does not exist and one later tag
// does, so the finding says that 1 later tag is not read. If the tag at end exists, the reader
// stopped by itself and there is no gap to note.
void CGameButeMgr::NoteFamilyEnd(const char* family, int end) {
  if (!family || end < 0) return;
  char tag[64];
  if (m_buteMgr.Exist(FormatButeTag(tag, family, end), nullptr)) return;
  const int later = m_buteMgr.CountNumberedTags(family, end);
  if (later == 0) return;
  NoteDamage("[" + std::string(tag) + "] is missing, so " + std::to_string(later) + " later " + std::string(family) +
             (later == 1 ? " tag is" : " tags are") + " not read");
}

void CGameButeMgr::NoteFamilyNeeded(const char* family, int count, const char* consequence) {
  if (!family || count > 0) return;
  char tag[64];
  NoteDamage("it holds no [" + std::string(FormatButeTag(tag, family, 0)) + "], so " +
             (consequence ? consequence : "that family is empty"));
}

// Repeats are dropped before the limit is checked, so a finding already in the list neither takes
// room nor raises the count of those not kept.
void CGameButeMgr::NoteDamage(std::string finding) {
  for (const std::string& d : m_damage)
    if (d == finding) return;
  if (m_damage.size() >= kMaxDamageNotes) {
    ++m_damageNotKept;
    return;
  }
  m_damage.push_back(std::move(finding));
}

void CGameButeMgr::ReportDamage(IKRCSBase* engine) const {
  if (!engine || m_damage.empty()) return;
  std::string what;
  for (size_t i = 0; i < m_damage.size() && i < 3; ++i) what += (i ? "; " : "") + m_damage[i];
  // Kept and unkept findings less the ones printed: 32 kept and 5 not kept give 32 + 5 - 3 = 34
  // more, while 2 kept give 2 + 0 - 2 = 0 and no tail.
  const size_t more = m_damage.size() + m_damageNotKept - (m_damage.size() < 3 ? m_damage.size() : 3);
  if (more) what += "; and " + std::to_string(more) + " more";
  engine->PrintToConsole("%s is read in part: %s", m_fileName.c_str(), what.c_str());
}

void CopyButeText(char* field, size_t width, const char* value, size_t length) {
  if (!field || width == 0 || !value || length == 0) return;
  // Leaves one byte for the terminator: 40 characters into a field of 32 copy 31, and field[31]
  // becomes 0. The value itself need not be terminated, as its length is passed.
  const size_t n = length < width - 1 ? length : width - 1;
  std::memcpy(field, value, n);
  field[n] = 0;
}

bool ButeNamesEqual(const char* a, const char* b) {
  return SameNoCase(a, b);
}

const char* FormatButeTag(char* buffer, size_t size, const char* family, int n, const char* suffix) {
  // Formed for every key a record reads, so without printf.
  if (!buffer || size == 0) return buffer;
  // Points at the last byte, which is kept for the terminator. All three loops stop there, so a
  // long family name pushes out the number and the suffix first.
  char* const end = buffer + size - 1;
  char* out = buffer;
  for (const char* p = family; p && *p && out < end; ++p) *out++ = *p;
  char digits[16];
  const auto [last, ec] = std::to_chars(digits, digits + sizeof digits, n);
  for (const char* p = digits; ec == std::errc() && p < last && out < end; ++p) *out++ = *p;
  for (const char* p = suffix; p && *p && out < end; ++p) *out++ = *p;
  *out = 0;
  return buffer;
}

float ButeTagReader::Float(const char* key, float def) const {
  const drev::assets::ButeKeyValue* pair = Find(key);
  if (!pair) return def;
  const double v = drev::assets::ButeValueDouble(pair, def, name_);
  // The limit is checked while the value is still a double: 1e39 is finite there but too large for
  // a float, and converting it would be undefined. Such a value gives the default and a note; a
  // missing key gives the default silently.
  if (std::isfinite(v) && std::fabs(v) <= std::numeric_limits<float>::max()) return static_cast<float>(v);
  char used[32];
  std::snprintf(used, sizeof used, "%g", static_cast<double>(def));
  drev::assets::NoteBadButeValue(name_, *pair, "is out of range", used);
  return def;
}

void ButeDamageReport::BadValue(const char* tag, const drev::assets::ButeKeyValue& pair, const char* what,
                                const std::string& used) {
  // Long texts are cut and control bytes shown as '?': the note only has to show which
  // value it is.
  auto shown = [](std::string_view text) {
    std::string out(text.substr(0, 40));
    if (text.size() > 40) out += "...";
    // The cast to unsigned matters where char is signed: bytes from 0x80 up would be negative
    // there and be replaced as well.
    for (char& c : out)
      if (static_cast<unsigned char>(c) < 0x20) c = '?';
    return out;
  };
  std::string finding = tag ? "[" + shown(tag) + "] " : std::string();
  finding += shown(pair.key) + " = " + shown(pair.value) + " " + what + ", " + used + " is used";
  mgr_.NoteDamage(std::move(finding));
}

KRVector ButeTagReader::Vector(const char* key) const {
  const drev::assets::ButeVector v = drev::assets::ButeValueVector(Find(key), name_);
  return KRVector{static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

KRVector ButeTagReader::Colour255(const char* key) const {
  // Nothing is clamped: 255 becomes 1.0, and 510 would become 2.0.
  KRVector c = Vector(key);
  return KRVector{c.x / 255.0f, c.y / 255.0f, c.z / 255.0f};
}

void UnresolvedNames::Note(const char* tag, const char* key, const char* kind, const std::string& name) {
  // The set is keyed by kind and name without the tag, so a name missing from several tags is
  // printed only for the first. It is recorded even when there is no engine to print to.
  if (!names_.insert(std::string(kind) + " '" + name + "'").second) return;
  if (engine_)
    engine_->PrintToConsole("%s: [%s] %s names no %s '%s' - left out", manager_, tag, key, kind, name.c_str());
}
