#include "engine/assets/rez_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "engine/assets/asset_log.h"
#include "engine/assets/byte_reader.h"
#include "engine/assets/vfs_path.h"

namespace drev::assets {
namespace {

constexpr uint8_t kEndOfTextMarker = 0x1A;
constexpr uint32_t kRezVersion = 1;
constexpr uint32_t kKindDirectory = 1;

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

// Directory blocks already read, as start -> end. Blocks of an intact archive never
// overlap, so any overlap (a block read twice included) marks a damaged tree.
// Every path repeats its directories' names, so a long name over many entries
// would multiply into far more memory than the file holds: the paths together
// may hold at most a few times the file's bytes.
struct RezArchive::OpenState {
  std::map<uint64_t, uint64_t> blocks;
  uint64_t path_bytes = 0;
  uint64_t path_byte_limit = 0;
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
}

void RezArchive::Close() {
  Reset();
  entries_.shrink_to_fit();
  index_ = {};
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
  state.path_byte_limit = 4 * file_size_ + (uint64_t{1} << 20);
  if (!ReadDirectory(state, root_offset, root_size, std::string(), 0)) {
    Reset();
    return false;
  }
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
  const uint64_t end = uint64_t{offset} + size;
  auto next = st.blocks.upper_bound(offset);
  bool overlaps = next != st.blocks.end() && next->first < end;
  if (next != st.blocks.begin()) {
    auto prev = std::prev(next);
    if (prev->first == offset) {
      AssetLog(1, "RezArchive: %s: directory %s refers back to the block at offset %u (a directory that contains itself)",
               file_path_.c_str(), where, offset);
      return false;
    }
    overlaps |= prev->second > offset;
  }
  if (overlaps) {
    AssetLog(1, "RezArchive: %s: directory %s block (offset %u, size %u) overlaps another directory block",
             file_path_.c_str(), where, offset, size);
    return false;
  }
  st.blocks.emplace(offset, end);
  std::vector<uint8_t> block(size);
  if (!PreadExact(fd_, block.data(), size, offset)) {
    AssetLog(1, "RezArchive: %s: cannot read directory %s block (offset %u, size %u)",
             file_path_.c_str(), where, offset, size);
    return false;
  }
  return ParseRezDirectory(st, block, prefix, depth);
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
      if (!ChargePath(st, sub_prefix)) return false;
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
    if (!ChargePath(st, e.path)) return false;
    if (uint64_t{e.offset} + e.size > file_size_) {
      AssetLog(1, "RezArchive: %s: file %s (offset %u, size %u) passes the end of the file (%llu bytes)",
               file_path_.c_str(), e.path.c_str(), e.offset, e.size,
               static_cast<unsigned long long>(file_size_));
      return false;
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

bool RezArchive::ChargePath(OpenState& st, const std::string& path) {
  st.path_bytes += path.size();
  if (st.path_bytes <= st.path_byte_limit) return true;
  AssetLog(1, "RezArchive: %s: directory and file names add up to more than %llu bytes (a damaged directory tree)",
           file_path_.c_str(), static_cast<unsigned long long>(st.path_byte_limit));
  return false;
}

void RezArchive::AddKey(std::string key, uint32_t position) {
  index_.insert_or_assign(std::move(key), position);  // a later entry wins
}

const RezEntry* RezArchive::Lookup(std::string_view key) const {
  auto it = index_.find(key);
  return it == index_.end() ? nullptr : &entries_[it->second];
}

const RezEntry* RezArchive::Find(std::string_view path) const {
  char stack[256];
  std::string heap;
  char* buf = stack;
  if (path.size() > sizeof stack) {
    heap.resize(path.size());
    buf = heap.data();
  }
  size_t first_dot = std::string_view::npos, first_slash = std::string_view::npos;
  for (size_t i = 0; i < path.size(); ++i) {
    char c = path[i] == '\\' ? '/' : AsciiLower(path[i]);
    buf[i] = c;
    if (c == '.' && first_dot == std::string_view::npos) first_dot = i;
    if (c == '/' && first_slash == std::string_view::npos) first_slash = i;
  }
  std::string_view key(buf, path.size());
  if (const RezEntry* e = Lookup(key)) return e;
  if (first_dot != std::string_view::npos &&
      (first_slash == std::string_view::npos || first_slash < first_dot))
    return Lookup(key.substr(0, first_dot));
  return nullptr;
}

bool RezArchive::ReadInto(const RezEntry& entry, uint8_t* out) const {
  if (fd_ < 0) return false;
  return uint64_t{entry.offset} + entry.size <= file_size_ && PreadExact(fd_, out, entry.size, entry.offset);
}

std::vector<uint8_t> RezArchive::Read(const RezEntry& entry) const {
  if (fd_ < 0) return {};
  std::vector<uint8_t> out(entry.size);
  if (!ReadInto(entry, out.data())) {
    AssetLog(1, "RezArchive: %s: short read of %s (offset %u, size %u)", file_path_.c_str(), entry.path.c_str(),
             entry.offset, entry.size);
    return {};
  }
  return out;
}

}  // namespace drev::assets
