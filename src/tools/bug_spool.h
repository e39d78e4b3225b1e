#pragma once
// Reports that could not be delivered for a passing reason wait on disk, oldest first,
// in "<dir>/vorlen_bug_<id>.spool" files listed by the index "<dir>/vorlen_bug.idx".
// Every file is written to a ".tmp" file first and then renamed into place, so a crash
// mid-write leaves the previous index and no half entry behind.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace drev::tools {

struct BugSpoolEntry {
  std::string meta;
  std::string save_name;  // at most 63 characters
  std::vector<uint8_t> save;
  std::vector<uint8_t> screenshot;
  std::vector<uint8_t> log;
};

class BugSpool {
 public:
  static constexpr int kMaxPending = 10;
  static constexpr size_t kMaxDirChars = 511;
  // Largest entry file kept or read (a savegame, an 8 MiB screenshot, a 4 MiB log and
  // the metadata fit well within it).
  static constexpr size_t kMaxEntryBytes = 64u << 20;

  // Clears the spool, then enables it for dir (null, empty or 512+ characters leave it
  // off) and reads the index. Leftover ".tmp" files are deleted; a damaged index is
  // refused with a log line and the pending list rebuilt from the entry files present.
  // Entry files newer than the index (ids from its next id on) join the pending list.
  // New ids always start above the largest entry file present.
  void Load(const char* dir);
  // 0 on success (also when disabled: nothing is stored), 1 on failure (also for a
  // report larger than kMaxEntryBytes).
  int Add(const char* meta, const uint8_t* save, size_t save_size, const char* save_name,
          const uint8_t* screenshot, size_t screenshot_size, const uint8_t* log, size_t log_size);
  int Oldest() const { return pending_.empty() ? -1 : pending_.front(); }
  // 0 and the entry, or 1 when the file is missing, damaged or larger than
  // kMaxEntryBytes (logged).
  int Read(int id, BugSpoolEntry* out) const;
  void Remove(int id);
  int Count() const { return static_cast<int>(pending_.size()); }

  bool enabled() const { return enabled_; }
  const std::vector<int>& pending() const { return pending_; }
  int32_t next_id() const { return next_id_; }
  std::string IndexPath() const;
  std::string EntryPath(int id) const;

 private:
  bool WriteIndex();
  void DropId(int id);

  std::string dir_;
  bool enabled_ = false;
  std::vector<int> pending_;
  int32_t next_id_ = 0;
};

}  // namespace drev::tools
