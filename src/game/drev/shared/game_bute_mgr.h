#pragma once
// CGameButeMgr: the base of every attribute-file manager. It keeps the file's name and
// its parsed text; each manager turns numbered tag families into fixed records. Also the
// small pieces every manager shares: fixed-width text fields, first-match name
// comparison, a reader of one tag, the once-per-name log of unresolved references and
// the process-wide instance of a manager class.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bute_file.h"
#include "ikr_csbase.h"

using ButeFile = drev::assets::ButeFile;

// The id a numbered reference list stores for a name that matches no record: no record
// has it, so lookups by id answer null and users skip it.
constexpr int32_t kNoRecordId = -1;

class CGameButeMgr {
 public:
  CGameButeMgr() = default;
  virtual ~CGameButeMgr();
  CGameButeMgr(const CGameButeMgr&) = delete;
  CGameButeMgr& operator=(const CGameButeMgr&) = delete;

  // 1 success, 0 failure.
  virtual int Init(IKRCSBase* engine, const char* fileName) = 0;

  // Reads the whole file through the engine and parses it as plain text: 1 when it was
  // opened and parsed, 0 for a null name or engine or a file that cannot be read (the
  // previous parsed text then stays; the console names the file). With checksum, the
  // CRC-32 of the file's bytes too. What the parse found damaged is noted for the report.
  int ReadFile(IKRCSBase* engine, const char* fileName, uint32_t* checksum = nullptr);

  const std::string& GetFileName() const { return m_fileName; }
  const ButeFile& GetButeFile() const { return m_buteMgr; }

  // A family's walk from 0 ended at `end`: numbered tags of the family past it, which the
  // gap leaves unread, are noted as damage (nothing when the tag at `end` exists, as when
  // a reader stopped the walk).
  void NoteFamilyEnd(const char* family, int end);
  // What the last read of the file found wrong, one text a finding.
  const std::vector<std::string>& GetDamage() const { return m_damage; }
  // A family the game needs came out with no record: "[<family>0]" is missing and the
  // consequence says what the game does without it (nothing when count is above 0).
  void NoteFamilyNeeded(const char* family, int count, const char* consequence);
  // One finding of the read; past kMaxDamageNotes only counted.
  void NoteDamage(std::string finding);
  // Prints, once for the read, one console line that names the file and says what was
  // wrong with it; nothing for a file that read cleanly. The records read stay in use.
  void ReportDamage(IKRCSBase* engine) const;

  static constexpr size_t kMaxDamageNotes = 32;

 protected:
  std::string m_fileName;
  ButeFile m_buteMgr;
  std::vector<std::string> m_damage;
  size_t m_damageNotKept = 0;
};

// Reports a manager's damaged file when the scope that reads it ends, whichever way Init
// leaves: construct it before ReadFile. While it lives, the values of the file's records
// that do not read as their kind are noted as damage too.
class ButeDamageReport : private drev::assets::ButeValueWatch {
 public:
  ButeDamageReport(CGameButeMgr& mgr, IKRCSBase* engine)
      : mgr_(mgr), engine_(engine), scope_(this, &mgr.GetButeFile()) {}
  ~ButeDamageReport() override { mgr_.ReportDamage(engine_); }
  ButeDamageReport(const ButeDamageReport&) = delete;
  ButeDamageReport& operator=(const ButeDamageReport&) = delete;

 private:
  void BadValue(const char* tag, const drev::assets::ButeKeyValue& pair, const char* what,
                const std::string& used) override;

  CGameButeMgr& mgr_;
  IKRCSBase* engine_;
  drev::assets::ButeValueWatch::Scope scope_;
};

// The value of the key as a new text, the default when the key is missing.
inline std::string GetButeString(const ButeFile& file, const char* tag, const char* key, const char* def) {
  return file.GetString(tag, key, def ? def : "");
}

// Copies a non-empty value into a fixed field of N bytes: at most N - 1 characters, always
// terminated. An empty value leaves the field as it was.
void CopyButeText(char* field, size_t width, const char* value, size_t length);
template <size_t N>
void CopyButeText(char (&field)[N], const std::string& value) {
  CopyButeText(field, N, value.data(), value.size());
}

// ASCII case-insensitive equality; false when either side is null.
bool ButeNamesEqual(const char* a, const char* b);
// A record name matches a looked-up name when it is not empty and equal ignoring case.
inline bool ButeNameMatches(const char* recordName, const char* name) {
  return name && recordName && recordName[0] && ButeNamesEqual(recordName, name);
}

// "<family><n><suffix>" into buffer (cut to its size).
const char* FormatButeTag(char* buffer, size_t size, const char* family, int n, const char* suffix = nullptr);
template <size_t N>
const char* FormatButeTag(char (&buffer)[N], const char* family, int n, const char* suffix = nullptr) {
  return FormatButeTag(buffer, N, family, n, suffix);
}

// Calls read(tag, n) for n = 0, 1, ... while the tag "<family><n>" exists; a read that
// returns false ends the walk. The result is the number of reads that succeeded.
template <typename ReadFn>
int ForEachButeTag(const ButeFile& file, const char* family, ReadFn read) {
  char tag[64];
  int n = 0;
  for (;; ++n) {
    FormatButeTag(tag, family, n);
    if (!file.Exist(tag, nullptr)) break;
    if (!read(static_cast<const char*>(tag), n)) break;
  }
  return n;
}

// ForEachButeTag over a manager's file, noting the tags a gap in the numbering leaves
// unread.
template <typename ReadFn>
int ForEachButeTag(CGameButeMgr& mgr, const char* family, ReadFn read) {
  const int n = ForEachButeTag(mgr.GetButeFile(), family, read);
  mgr.NoteFamilyEnd(family, n);
  return n;
}

// Reads the keys of one tag with the conventions every record shares: missing keys give
// 0, the zero vector or the empty text; floats are read as doubles. The tag is found once,
// and keys read in the order the file lists them are found without a search.
class ButeTagReader {
 public:
  ButeTagReader(const ButeFile& file, const char* tag) : name_(tag), tag_(file.FindTag(tag)) {}
  const char* Tag() const { return name_; }

  bool Has(const char* key) const { return Find(key) != nullptr; }
  int32_t Int(const char* key, int32_t def = 0) const { return drev::assets::ButeValueInt(Find(key), def, name_); }
  // Read as a double; one that is no finite 32-bit float gives the default.
  float Float(const char* key, float def = 0) const;
  bool Bool(const char* key, bool def = false) const { return drev::assets::ButeValueBool(Find(key), def, name_); }
  KRVector Vector(const char* key) const;
  // A colour written 0-255 stored 0-1.
  KRVector Colour255(const char* key) const;
  drev::assets::ButeRange Range(const char* key) const { return drev::assets::ButeValueRange(Find(key)); }
  std::string Text(const char* key) const { return std::string(TextView(key)); }
  std::string_view TextView(const char* key) const { return drev::assets::ButeValueText(Find(key)); }
  // Whether the key is there, with its text.
  bool FindText(const char* key, std::string_view* out) const {
    const drev::assets::ButeKeyValue* pair = Find(key);
    *out = drev::assets::ButeValueText(pair);
    return pair != nullptr;
  }
  template <size_t N>
  void Text(const char* key, char (&field)[N]) const {
    const std::string_view v = TextView(key);
    CopyButeText(field, N, v.data(), v.size());
  }
  // An int whose non-zero value sets bit in flags.
  void Flag(const char* key, uint32_t bit, uint32_t& flags) const {
    if (Int(key) != 0) flags |= bit;
  }

 private:
  const drev::assets::ButeKeyValue* Find(const char* key) const { return tag_ ? tag_->Find(key, &hint_) : nullptr; }

  const char* name_;
  const drev::assets::ButeTag* tag_;
  mutable size_t hint_ = 0;
};

// Names that matched no record while a file was read: each is printed once on the engine
// console, so a typo in the data is seen without flooding the log.
class UnresolvedNames {
 public:
  UnresolvedNames(IKRCSBase* engine, const char* manager) : engine_(engine), manager_(manager) {}
  void Note(const char* tag, const char* key, const char* kind, const std::string& name);
  const std::set<std::string>& Names() const { return names_; }

 private:
  IKRCSBase* engine_;
  const char* manager_;
  std::set<std::string> names_;
};

// The one process-wide instance of a manager class: set by the manager that read the
// file, read without locks from both game threads. Loading and releasing take the class's
// load lock, so two first initialisations at once read the file once.
template <typename Manager>
class ButeMgrInstance {
 public:
  static Manager* Instance() { return instance_.load(std::memory_order_acquire); }

 protected:
  static std::mutex& LoadLock() { return lock_; }
  static void Publish(Manager* manager) { instance_.store(manager, std::memory_order_release); }
  static bool IsInstance(const Manager* manager) { return Instance() == manager; }

 private:
  static inline std::atomic<Manager*> instance_{nullptr};
  static inline std::mutex lock_;
};

// Reads "<word>0", "<word>1" ... while present and while the list has room; every key read
// counts, and store(name, key, slot) decides what its slot holds.
template <typename Slot, size_t Cap, typename Store>
int32_t ReadRefList(const ButeTagReader& in, const char* word, Slot (&slots)[Cap], Store store) {
  int32_t count = 0;
  char key[64];
  std::string_view text;
  while (count < static_cast<int32_t>(Cap) && in.FindText(FormatButeTag(key, word, count), &text)) {
    store(std::string(text), static_cast<const char*>(key), slots[count]);
    ++count;
  }
  return count;
}

// A list of ids whose unknown names keep the slot's starting value.
template <size_t Cap, typename Find>
int32_t ReadIdList(const ButeTagReader& in, const char* word, int32_t (&slots)[Cap], Find find) {
  return ReadRefList(in, word, slots, [&](const std::string& name, const char*, int32_t& slot) {
    if (name.empty()) return;
    if (const auto* record = find(name.c_str())) slot = record->nId;
  });
}

// A list of ids whose unknown names store kNoRecordId (their starting value 0 is a real
// record's id) and are logged once.
template <size_t Cap, typename Find>
int32_t ReadIdListOrNone(const ButeTagReader& in, const char* word, int32_t (&slots)[Cap], Find find, const char* kind,
                         UnresolvedNames* unresolved) {
  return ReadRefList(in, word, slots, [&](const std::string& name, const char* key, int32_t& slot) {
    const auto* record = name.empty() ? nullptr : find(name.c_str());
    slot = record ? record->nId : kNoRecordId;
    if (!record && !name.empty() && unresolved) unresolved->Note(in.Tag(), key, kind, name);
  });
}
