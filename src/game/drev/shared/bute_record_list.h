#pragma once
// The records of one family in file order, owned, with the first-match lookups every
// manager offers: by id and by name ignoring ASCII case (a record with an empty name is
// never found). Names are indexed as records are added and ids are positions, so a lookup
// is one probe however long the family; the answers are those of a walk from the start.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "drev/shared/game_bute_mgr.h"

struct ButeNoCaseHash {
  size_t operator()(std::string_view s) const {
    uint64_t h = 1469598103934665603ull;
    for (char c : s) {
      const unsigned char u = static_cast<unsigned char>(c);
      h = (h ^ (u >= 'A' && u <= 'Z' ? u + 32u : u)) * 1099511628211ull;
    }
    return static_cast<size_t>(h);
  }
};

struct ButeNoCaseEqual {
  bool operator()(std::string_view a, std::string_view b) const {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
      if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
      if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
      if (x != y) return false;
    }
    return true;
  }
};

template <typename Record>
class ButeRecordList {
 public:
  // Appends the record; its name (read before) is indexed unless an earlier record has it.
  // Its id must be its position, cut to the id's width (byte ids wrap after 255).
  Record* Add(std::unique_ptr<Record> record) {
    Record* r = record.get();
    records_.push_back(std::move(record));
    if (r->szName[0]) byName_.emplace(std::string_view(r->szName), r);
    return r;
  }

  const Record* ByName(const char* name) const {
    if (!name || !name[0]) return nullptr;
    auto it = byName_.find(std::string_view(name));
    return it == byName_.end() ? nullptr : it->second;
  }

  // Ids are positions: the first record of id n, if any, is the one at position n.
  template <typename Id>
  const Record* ById(Id id) const {
    if constexpr (std::is_signed_v<Id>) {
      if (id < 0) return nullptr;
    }
    if (static_cast<size_t>(id) >= records_.size()) return nullptr;
    const Record* r = records_[static_cast<size_t>(id)].get();
    return r->nId == id ? r : nullptr;
  }

  size_t size() const { return records_.size(); }
  const std::vector<std::unique_ptr<Record>>& Records() const { return records_; }
  void clear() {
    byName_.clear();
    records_.clear();
  }

 private:
  std::vector<std::unique_ptr<Record>> records_;
  std::unordered_map<std::string_view, Record*, ButeNoCaseHash, ButeNoCaseEqual> byName_;
};

// Reads "<family>0", "<family>1" ... to the first gap into the list: each record starts
// with its defaults, read(record, tag) fills it, and its tag number becomes its id. The
// source is a parsed file, or a manager (which notes tags the gap leaves unread).
template <typename Source, typename Record, typename ReadFn>
void ReadButeFamily(Source& source, const char* family, ButeRecordList<Record>& list, ReadFn read) {
  ForEachButeTag(source, family, [&](const char* tag, int n) {
    auto record = std::make_unique<Record>();
    read(*record, tag);
    record->nId = static_cast<decltype(record->nId)>(n);
    list.Add(std::move(record));
    return true;
  });
}
