#pragma once
// One open REZ resource archive: header check, the directory tree read once at
// open, a lower-case path index, and whole-file reads on demand.
//
// Damaged archives are refused at Open with a logged reason: every directory block
// must lie inside the file, directories nest at most kMaxDepth deep, a block that
// is its own ancestor (a directory that contains itself) is refused, and the
// directory bytes walked and the entries' paths together stay within a few times
// the file's size. A file whose data passes the end of the archive (an interrupted
// copy) keeps its entry; only its reads fail.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace drev::assets {

struct RezEntry {
  std::string path;     // directories and name joined by "/", case as stored, no extension
  uint32_t type_code = 0;
  uint32_t offset = 0;
  uint32_t size = 0;    // never 0: empty files get no entry
  uint32_t time = 0;
};

// The extension held in a type code (bits 16-23, 8-15, 0-7; stops at a zero byte).
std::string RezTypeToExtension(uint32_t type_code);

class RezArchive {
 public:
  static constexpr size_t kHeaderSize = 168;
  static constexpr int kMaxDepth = 64;

  RezArchive() = default;
  ~RezArchive();
  RezArchive(const RezArchive&) = delete;
  RezArchive& operator=(const RezArchive&) = delete;

  // True when the header and the whole directory tree were read; the file stays open.
  bool Open(const std::string& file_path);
  // The entry of a path (either separator, any case; a wrong or missing extension
  // falls back to the entry of the same name), or null.
  const RezEntry* Find(std::string_view path) const;
  // The entry's bytes; empty on failure (logged). Safe from any thread: reads use
  // pread and share no file position, so no lock is needed.
  std::vector<uint8_t> Read(const RezEntry& entry) const;
  // Reads into a caller buffer of entry.size bytes; false on failure (not logged:
  // the caller reports it).
  bool ReadInto(const RezEntry& entry, uint8_t* out) const;
  // The entry's bytes lie within the open file (an interrupted copy cuts the last ones off):
  // asked before a buffer of its size is made.
  bool Holds(const RezEntry& entry) const { return fd_ >= 0 && uint64_t{entry.offset} + entry.size <= file_size_; }
  void Reset();
  void Close();

  bool IsOpen() const { return fd_ >= 0; }
  const std::vector<RezEntry>& Entries() const { return entries_; }
  const std::string& FilePath() const { return file_path_; }
  uint64_t FileSize() const { return file_size_; }

 private:
  struct OpenState;
  // The lookup index: lower-case keys (with and without the type's extension) kept
  // end to end in one string, found through an open-addressed table of their hashes,
  // so a lookup reads one slot and one key.
  struct IndexSlot {
    uint64_t hash = 0;
    uint32_t key_offset = 0;
    uint32_t key_length = 0;
    uint32_t position = UINT32_MAX;  // the entry; UINT32_MAX: the slot is free
  };
  static uint64_t HashKey(std::string_view key);
  void GrowIndex();

  bool ReadDirectory(OpenState& st, uint32_t offset, uint32_t size, const std::string& prefix,
                     int depth);
  bool ParseRezDirectory(OpenState& st, const std::vector<uint8_t>& block,
                         const std::string& prefix, int depth);
  bool ChargeWork(OpenState& st, uint64_t bytes);
  void AddKey(std::string key, uint32_t position);
  const RezEntry* Lookup(std::string_view key) const;

  int fd_ = -1;
  uint64_t file_size_ = 0;
  std::string file_path_;
  std::vector<RezEntry> entries_;
  std::vector<IndexSlot> index_;  // a power of two in size, at most half used
  std::string index_keys_;
  size_t index_used_ = 0;
};

}  // namespace drev::assets
