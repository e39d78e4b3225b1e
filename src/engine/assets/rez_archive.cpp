#include "engine/assets/rez_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/assets/asset_log.h"
#include "engine/assets/byte_reader.h"
#include "engine/assets/vfs_path.h"

namespace drev::assets {
namespace {

constexpr uint8_t kEndOfTextMarker = 0x1A;
constexpr uint32_t kRezVersion = 1;
constexpr uint32_t kKindDirectory = 1;
constexpr uint32_t kCutFilesLogged = 8;

// Reads exactly n bytes at offset; false on an error or an early end of file.
bool PreadExact(int fd, uint8_t* out, size_t n, uint64_t offset) {
  size_t done = 0;
  while (done < n) {
    ssize_t got = ::pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

// Bytes up to a NUL; the end of the block ends the text without one.
std::string ReadRezString(ByteReader& r) {
  const uint8_t* start = r.current();
  size_t limit = r.remaining();
  const void* nul = std::memchr(start, 0, limit);
  size_t len = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - start) : limit;
  std::string s(reinterpret_cast<const char*>(start), len);
  r.skip(nul ? len + 1 : len);
  return s;
}

}  // namespace

// The walk of the directory tree. Two directories may share one block (the tree is then
// a graph without cycles), but a block that is its own ancestor would be walked without
// end and is refused. Shared blocks and long names repeated in every path could still
// multiply the work far beyond the file's size, so the directory bytes read and the path
// bytes made together may be at most a few times the file's bytes.
struct RezArchive::OpenState {
  std::vector<uint32_t> ancestors;  // offsets of the blocks on the walk from the root
  uint64_t work_bytes = 0;          // directory bytes read plus path bytes made
  uint64_t work_limit = 0;
  uint32_t cut_files = 0;           // files whose data passes the end of the file
};

std::string RezTypeToExtension(uint32_t type_code) {
  std::string ext;
  for (int shift : {16, 8, 0}) {
    char c = static_cast<char>((type_code >> shift) & 0xFF);
    if (c == 0) break;
    ext.push_back(c);
  }
  return ext;
}

RezArchive::~RezArchive() { Close(); }

void RezArchive::Reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  file_size_ = 0;
  entries_.clear();
  index_.clear();
  index_keys_.clear();
  index_used_ = 0;
}

void RezArchive::Close() {
  Reset();
  entries_.shrink_to_fit();
  index_ = {};
  index_keys_ = {};
  file_path_.clear();
}

bool RezArchive::Open(const std::string& file_path) {
  Reset();
  file_path_ = file_path;
  // Non-blocking, so that a named pipe or device called *.rez is refused below
  // instead of stalling the open; regular-file reads are unaffected.
  fd_ = ::open(file_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) return false;  // a missing archive is the caller's to report
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    AssetLog(1, "RezArchive: %s is not a readable regular file", file_path.c_str());
    Reset();
    return false;
  }
  file_size_ = static_cast<uint64_t>(st.st_size);

  uint8_t header[kHeaderSize];
  if (file_size_ < kHeaderSize || !PreadExact(fd_, header, kHeaderSize, 0)) {
    AssetLog(1, "RezArchive: %s: header cut short (%llu bytes, need %zu)", file_path.c_str(),
             static_cast<unsigned long long>(file_size_), kHeaderSize);
    Reset();
    return false;
  }
  ByteReader h(header, kHeaderSize);
  h.seek(126);
  uint8_t marker = h.u8();
  uint32_t version = h.u32();
  uint32_t root_offset = h.u32();
  uint32_t root_size = h.u32();
  if (marker != kEndOfTextMarker || version != kRezVersion) {
    AssetLog(1, "RezArchive: %s: not a REZ archive (marker 0x%02X, version %u)",
             file_path.c_str(), marker, version);
    Reset();
    return false;
  }
  OpenState state;
  state.work_limit = 4 * file_size_ + (uint64_t{1} << 20);
  if (!ReadDirectory(state, root_offset, root_size, std::string(), 0)) {
    Reset();
    return false;
  }
  if (state.cut_files > kCutFilesLogged)
    AssetLog(1, "RezArchive: %s: %u more files pass the end of the file and cannot be read", file_path.c_str(),
             state.cut_files - kCutFilesLogged);
  return true;
}

bool RezArchive::ReadDirectory(OpenState& st, uint32_t offset, uint32_t size,
                               const std::string& prefix, int depth) {
  if (size == 0) return true;
  const char* where = prefix.empty() ? "(root)" : prefix.c_str();
  if (depth > kMaxDepth) {
    AssetLog(1, "RezArchive: %s: directory %s nests deeper than %d levels", file_path_.c_str(),
             where, kMaxDepth);
    return false;
  }
  if (uint64_t{offset} + size > file_size_) {
    AssetLog(1, "RezArchive: %s: directory %s block (offset %u, size %u) passes the end of the file (%llu bytes)",
             file_path_.c_str(), where, offset, size, static_cast<unsigned long long>(file_size_));
    return false;
  }
  for (uint32_t ancestor : st.ancestors) {
    if (ancestor != offset) continue;
    AssetLog(1, "RezArchive: %s: directory %s refers back to the block at offset %u (a directory that contains itself)",
             file_path_.c_str(), where, offset);
    return false;
  }
  if (!ChargeWork(st, size)) return false;
  std::vector<uint8_t> block(size);
  if (!PreadExact(fd_, block.data(), size, offset)) {
    AssetLog(1, "RezArchive: %s: cannot read directory %s block (offset %u, size %u)",
             file_path_.c_str(), where, offset, size);
    return false;
  }
  st.ancestors.push_back(offset);
  const bool ok = ParseRezDirectory(st, block, prefix, depth);
  st.ancestors.pop_back();
  return ok;
}

bool RezArchive::ParseRezDirectory(OpenState& st, const std::vector<uint8_t>& block,
                                   const std::string& prefix, int depth) {
  ByteReader r(block.data(), block.size());
  while (r.remaining() >= 4) {
    size_t entry_start = r.position();
    uint32_t kind = r.u32();
    if (kind == kKindDirectory) {
      if (block.size() - entry_start < 16) {
        AssetLog(1, "RezArchive: %s: directory entry cut off at the end of its block",
                 file_path_.c_str());
        return false;
      }
      uint32_t sub_offset = r.u32();
      uint32_t sub_size = r.u32();
      r.skip(4);
      std::string name = ReadRezString(r);
      std::string sub_prefix = prefix.empty() ? name : prefix + "/" + name;
      if (!ChargeWork(st, sub_prefix.size())) return false;
      if (!ReadDirectory(st, sub_offset, sub_size, sub_prefix, depth + 1)) return false;
      continue;
    }
    if (block.size() - entry_start < 28) {
      AssetLog(1, "RezArchive: %s: file entry cut off at the end of its block", file_path_.c_str());
      return false;
    }
    RezEntry e;
    e.offset = r.u32();
    e.size = r.u32();
    e.time = r.u32();
    r.skip(4);  // id
    e.type_code = r.u32();
    uint32_t key_count = r.u32();
    std::string name = ReadRezString(r);
    ReadRezString(r);  // description
    if (uint64_t{key_count} * 4 > r.remaining()) {
      r.skip(r.remaining());  // keys run past the block: the block ends here
    } else {
      r.skip(size_t{key_count} * 4);
    }
    if (e.size == 0) continue;
    e.path = prefix.empty() ? name : prefix + "/" + name;
    if (!ChargeWork(st, e.path.size())) return false;
    // An interrupted copy cuts the last files short: the archive stays usable, only
    // reads of those files fail.
    if (uint64_t{e.offset} + e.size > file_size_ && ++st.cut_files <= kCutFilesLogged) {
      AssetLog(1, "RezArchive: %s: file %s (offset %u, size %u) passes the end of the file (%llu bytes) and cannot be read",
               file_path_.c_str(), e.path.c_str(), e.offset, e.size,
               static_cast<unsigned long long>(file_size_));
    }
    for (char& c : e.path)
      if (c == '\\') c = '/';
    uint32_t position = static_cast<uint32_t>(entries_.size());
    std::string lower = AsciiLowerCopy(e.path);
    std::string ext = RezTypeToExtension(e.type_code);
    if (!ext.empty()) AddKey(lower + "." + AsciiLowerCopy(ext), position);
    AddKey(std::move(lower), position);
    entries_.push_back(std::move(e));
  }
  return true;
}

bool RezArchive::ChargeWork(OpenState& st, uint64_t bytes) {
  st.work_bytes += bytes;
  if (st.work_bytes <= st.work_limit) return true;
  AssetLog(1, "RezArchive: %s: directory blocks and names add up to more than %llu bytes (a damaged directory tree)",
           file_path_.c_str(), static_cast<unsigned long long>(st.work_limit));
  return false;
}

uint64_t RezArchive::HashKey(std::string_view key) {
  // Eight bytes at a time, each word mixed in by a multiply; the length seeds it.
  uint64_t h = 0x9E3779B97F4A7C15ull ^ key.size();
  size_t i = 0;
  for (; i + 8 <= key.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, key.data() + i, 8);
    h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  if (i < key.size()) {
    uint64_t w = 0;
    std::memcpy(&w, key.data() + i, key.size() - i);
    h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  h *= 0x94D049BB133111EBull;
  return h ^ (h >> 29);
}

void RezArchive::GrowIndex() {
  std::vector<IndexSlot> old = std::move(index_);
  index_.assign(old.empty() ? 64 : old.size() * 2, IndexSlot{});
  const size_t mask = index_.size() - 1;
  for (const IndexSlot& slot : old) {
    if (slot.position == UINT32_MAX) continue;
    size_t i = slot.hash & mask;
    while (index_[i].position != UINT32_MAX) i = (i + 1) & mask;
    index_[i] = slot;
  }
}

void RezArchive::AddKey(std::string key, uint32_t position) {
  if ((index_used_ + 1) * 2 > index_.size()) GrowIndex();
  const uint64_t hash = HashKey(key);
  const size_t mask = index_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    IndexSlot& slot = index_[i];
    if (slot.position == UINT32_MAX) {
      slot.hash = hash;
      slot.key_offset = static_cast<uint32_t>(index_keys_.size());
      slot.key_length = static_cast<uint32_t>(key.size());
      slot.position = position;
      index_keys_ += key;
      ++index_used_;
      return;
    }
    if (slot.hash == hash && std::string_view(index_keys_).substr(slot.key_offset, slot.key_length) == key) {
      slot.position = position;  // a later entry wins
      return;
    }
  }
}

const RezEntry* RezArchive::Lookup(std::string_view key) const {
  if (index_.empty()) return nullptr;
  const uint64_t hash = HashKey(key);
  const size_t mask = index_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const IndexSlot& slot = index_[i];
    if (slot.position == UINT32_MAX) return nullptr;
    if (slot.hash == hash && slot.key_length == key.size() &&
        std::memcmp(index_keys_.data() + slot.key_offset, key.data(), key.size()) == 0)
      return &entries_[slot.position];
  }
}

namespace {

// Each byte of a path as the index keys it: ASCII letters in lower case, '\\' as '/'.
struct PathFold {
  char to[256];
  constexpr PathFold() : to() {
    for (int c = 0; c < 256; ++c) to[c] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c == '\\' ? '/' : c);
  }
};
constexpr PathFold kPathFold;

}  // namespace

const RezEntry* RezArchive::Find(std::string_view path) const {
  char stack[256];
  std::string heap;
  char* buf = stack;
  if (path.size() > sizeof stack) {
    heap.resize(path.size());
    buf = heap.data();
  }
  for (size_t i = 0; i < path.size(); ++i) buf[i] = kPathFold.to[static_cast<unsigned char>(path[i])];
  std::string_view key(buf, path.size());
  if (const RezEntry* e = Lookup(key)) return e;
  // Not found as given: the name without what follows its first dot, unless that dot
  // lies in a directory's name.
  const size_t first_dot = key.find('.');
  const size_t first_slash = key.find('/');
  if (first_dot != std::string_view::npos &&
      (first_slash == std::string_view::npos || first_slash < first_dot))
    return Lookup(key.substr(0, first_dot));
  return nullptr;
}

bool RezArchive::ReadInto(const RezEntry& entry, uint8_t* out) const {
  return Holds(entry) && PreadExact(fd_, out, entry.size, entry.offset);
}

std::vector<uint8_t> RezArchive::Read(const RezEntry& entry) const {
  if (fd_ < 0) return {};
  if (uint64_t{entry.offset} + entry.size > file_size_) {
    AssetLog(1, "RezArchive: %s: %s (offset %u, size %u) lies past the end of the file (%llu bytes)",
             file_path_.c_str(), entry.path.c_str(), entry.offset, entry.size,
             static_cast<unsigned long long>(file_size_));
    return {};
  }
  std::vector<uint8_t> out(entry.size);
  if (!ReadInto(entry, out.data())) {
    AssetLog(1, "RezArchive: %s: short read of %s (offset %u, size %u)", file_path_.c_str(), entry.path.c_str(),
             entry.offset, entry.size);
    return {};
  }
  return out;
}

}  // namespace drev::assets
