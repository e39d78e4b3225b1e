/*
 * Keeps unsent bug reports as files in one folder, next to an index that holds the next free id
 * and the pending ids, oldest first. Add puts the entry file in place before it rewrites the
 * index, and both are replaced by rename, so an interruption leaves the old or the new content.
 * Load reconciles the index with the entry files it finds and rebuilds it from them when it is
 * damaged. Without an accepted folder Add returns 0 and keeps nothing, Remove does nothing and
 * Read fails.
 */
#include "tools/bug_spool.h"

#include "app/base/log.h"
#include "engine/assets/byte_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

namespace drev::tools {
namespace {

namespace fs = std::filesystem;

// Read refuses an entry file that does not start with these four bytes.
constexpr char kMagic[4] = {'A', 'B', 'G', '2'};
constexpr size_t kIndexMaxBytes = 4096;
constexpr char kEntryPrefix[] = "vorlen_bug_";
constexpr char kEntrySuffix[] = ".spool";

// Non-negative decimal integer that fits in int32, nothing else.
std::optional<int32_t> ParseId(std::string_view s) {
  // Ten digits are enough for INT32_MAX, 2147483647, and keep the sum far inside int64. 2147483648
  // also has ten digits and is caught by the range check below.
  if (s.empty() || s.size() > 10) return std::nullopt;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(v);
}

// The id of an entry file name "vorlen_bug_<id>.spool".
std::optional<int32_t> EntryIdOf(const std::string& name) {
  // sizeof counts the terminating null, hence the minus one. For "vorlen_bug_12.spool" the prefix
  // takes 11 of 19 characters and the suffix 6, which leaves "12".
  size_t pre = sizeof kEntryPrefix - 1, suf = sizeof kEntrySuffix - 1;
  if (name.size() <= pre + suf || name.compare(0, pre, kEntryPrefix) != 0 ||
      name.compare(name.size() - suf, suf, kEntrySuffix) != 0)
    return std::nullopt;
  return ParseId(std::string_view(name).substr(pre, name.size() - pre - suf));
}

// Borrowed bytes; data may be null when size is 0, because empty chunks are skipped.
struct Chunk {
  const void* data;
  size_t size;
};

// Writes the chunks to path + ".tmp", flushes it to disk and renames it over path.
bool WriteFileReplacing(const std::string& path, std::initializer_list<Chunk> chunks) {
  std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = true;
  for (const Chunk& c : chunks)
    if (c.size && std::fwrite(c.data, 1, c.size, f) != c.size) ok = false;
  // ok stands last so that flush, sync and close run even after a failed write; otherwise the file
  // would stay open. The flush must come before fsync, which does not see bytes still in the stdio
  // buffer.
  ok = std::fflush(f) == 0 && ok;
  ok = fsync(fileno(f)) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  // Renaming after the sync means path never names a half-written file.
  if (ok) ok = std::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(tmp.c_str());
  return ok;
}

// Nothing for a file that cannot be opened or read or that exceeds max_bytes; exactly max_bytes is
// accepted. An empty file gives an empty vector, which Load tells apart from a failure.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path, size_t max_bytes) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  size_t n;
  bool too_big = false;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    if (bytes.size() + n > max_bytes) {
      too_big = true;
      break;
    }
    bytes.insert(bytes.end(), buf, buf + n);
  }
  bool err = std::ferror(f) != 0;
  std::fclose(f);
  if (err || too_big) return std::nullopt;
  return bytes;
}

}  // namespace

std::string BugSpool::IndexPath() const { return dir_ + "/vorlen_bug.idx"; }

std::string BugSpool::EntryPath(int id) const {
  return dir_ + "/" + kEntryPrefix + std::to_string(id) + kEntrySuffix;
}

// Starts from a clean state, so a second call can switch folders or turn the spool off.
void BugSpool::Load(const char* dir) {
  dir_.clear();
  enabled_ = false;
  pending_.clear();
  next_id_ = 0;
  if (!dir || !*dir) return;
  if (std::strlen(dir) > kMaxDirChars) {
    LogMessage(1, "BugSpool: spool folder name longer than %zu characters; spooling is off",
               kMaxDirChars);
    return;
  }
  dir_ = dir;
  enabled_ = true;

  // Entry files present, and leftovers of writes that never reached their rename.
  std::vector<int32_t> present;
  std::error_code ec;
  for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // The compared prefix is 10 characters, "vorlen_bug" without the last underscore, so it
    // matches both "vorlen_bug.idx.tmp" and "vorlen_bug_3.spool.tmp".
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0 &&
        name.compare(0, sizeof kEntryPrefix - 2, "vorlen_bug") == 0) {
      std::error_code rm;
      fs::remove(it->path(), rm);
      continue;
    }
    if (auto id = EntryIdOf(name)) present.push_back(*id);
  }
  std::sort(present.begin(), present.end());
  int32_t above_present = 0;
  // Files 3 and 7 give 8. INT32_MAX is kept as it is to avoid overflow, and Add then refuses new
  // reports.
  if (!present.empty()) above_present = present.back() == INT32_MAX ? INT32_MAX : present.back() + 1;

  std::string index_path = IndexPath();
  std::optional<std::vector<uint8_t>> index = ReadWholeFile(index_path, kIndexMaxBytes);
  bool index_exists = fs::exists(index_path, ec);
  // A missing index is not damage: listed_next stays 0, so the entry files found are adopted
  // below.
  bool damaged = index_exists && !index;
  std::vector<int> listed;
  int32_t listed_next = 0;
  if (index) {
    std::string text(index->begin(), index->end());
    size_t pos = 0;
    int line_no = 0;
    while (pos < text.size() && !damaged) {
      size_t eol = text.find('\n', pos);
      if (eol == std::string::npos) {
        damaged = true;  // every line ends with a line feed
        break;
      }
      std::optional<int32_t> v = ParseId(std::string_view(text).substr(pos, eol - pos));
      if (!v) {
        damaged = true;
      } else if (line_no == 0) {
        listed_next = *v;
      } else if (static_cast<int>(listed.size()) >= kMaxPending) {
        damaged = true;
      } else if (std::find(listed.begin(), listed.end(), *v) == listed.end()) {
        listed.push_back(*v);
      }
      ++line_no;
      pos = eol + 1;
    }
    if (line_no == 0) damaged = true;
  }

  if (damaged) {
    LogMessage(1, "BugSpool: damaged index %s refused; pending reports taken from the entry files",
               index_path.c_str());
    // The ids are sorted, so skipping from the front keeps the newest kMaxPending.
    size_t first = present.size() > static_cast<size_t>(kMaxPending) ? present.size() - kMaxPending : 0;
    pending_.assign(present.begin() + static_cast<std::ptrdiff_t>(first), present.end());
    next_id_ = above_present;
    WriteIndex();
    return;
  }
  pending_ = std::move(listed);
  // Taking the larger value keeps a new report from overwriting an entry file that a stale index
  // does not know of.
  next_id_ = std::max(listed_next, above_present);
  // Entries from after the index's last rewrite (a crash, or a failed rewrite, between
  // an entry's rename and the index's) are still waiting: they join, oldest first.
  bool adopted = false;
  for (int32_t id : present) {
    // An unlisted id below listed_next was known to the index and has since left the list, so it
    // stays out. With next id 8, 3 listed and files 3, 5 and 8, just 8 joins.
    if (id >= listed_next && std::find(pending_.begin(), pending_.end(), id) == pending_.end()) {
      pending_.push_back(id);
      adopted = true;
    }
  }
  if (!adopted) return;
  while (pending_.size() > static_cast<size_t>(kMaxPending)) {
    std::remove(EntryPath(pending_.front()).c_str());
    pending_.erase(pending_.begin());
  }
  WriteIndex();
}

// Callers carry on after a failure: the list in memory stays valid, and Load adopts entries newer
// than the old index.
bool BugSpool::WriteIndex() {
  std::string text = std::to_string(next_id_) + "\n";
  for (int id : pending_) text += std::to_string(id) + "\n";
  if (!WriteFileReplacing(IndexPath(), {{text.data(), text.size()}})) {
    LogMessage(1, "BugSpool: could not write the index %s", IndexPath().c_str());
    return false;
  }
  return true;
}

void BugSpool::DropId(int id) {
  auto it = std::remove(pending_.begin(), pending_.end(), id);
  if (it == pending_.end()) return;
  pending_.erase(it, pending_.end());
  WriteIndex();
}

int BugSpool::Add(const char* meta, const uint8_t* save, size_t save_size, const char* save_name,
                  const uint8_t* screenshot, size_t screenshot_size, const uint8_t* log,
                  size_t log_size) {
  if (!enabled_) return 0;
  size_t meta_size = meta ? std::strlen(meta) : 0;
  if (!save) save_size = 0;
  if (!screenshot) screenshot_size = 0;
  if (!log) log_size = 0;
  // Sizes are checked one by one first so that a huge one cannot wrap the sum. The 84 fixed bytes
  // are 4 of magic, four 4-byte sizes and the 64-byte name.
  if (meta_size > kMaxEntryBytes || save_size > kMaxEntryBytes || screenshot_size > kMaxEntryBytes ||
      log_size > kMaxEntryBytes || 84 + meta_size + save_size + screenshot_size + log_size > kMaxEntryBytes) {
    LogMessage(1, "BugSpool: a report of more than %zu bytes is not kept", kMaxEntryBytes);
    return 1;
  }
  if (next_id_ == INT32_MAX) {
    LogMessage(1, "BugSpool: no report ids left in %s", dir_.c_str());
    return 1;
  }
  // The id is used up even when the write fails; a gap does no harm because order comes from the
  // list.
  int id = next_id_++;

  char name[64] = {};
  // Copying at most 63 characters into a zeroed array keeps the terminator.
  if (save_name) std::strncpy(name, save_name, 63);
  uint32_t m = static_cast<uint32_t>(meta_size), s = static_cast<uint32_t>(save_size),
           p = static_cast<uint32_t>(screenshot_size), l = static_cast<uint32_t>(log_size);
  // Read takes the fields in this same order, so the two must change together. A report with 100
  // bytes of metadata and no attachments makes a file of 184 bytes.
  bool ok = WriteFileReplacing(EntryPath(id), {{kMagic, 4},
                                               {&m, 4},
                                               {meta, meta_size},
                                               {name, 64},
                                               {&s, 4},
                                               {save, save_size},
                                               {&p, 4},
                                               {screenshot, screenshot_size},
                                               {&l, 4},
                                               {log, log_size}});
  if (!ok) {
    LogMessage(1, "BugSpool: could not write %s", EntryPath(id).c_str());
    return 1;
  }
  // The oldest report makes room only once the new one is safely on disk, so a failed
  // write never costs both.
  if (static_cast<int>(pending_.size()) >= kMaxPending) {
    const int oldest = pending_.front();
    std::remove(EntryPath(oldest).c_str());
    pending_.erase(std::remove(pending_.begin(), pending_.end(), oldest), pending_.end());
  }
  pending_.push_back(id);
  WriteIndex();
  return 0;
}

// Parses into a local entry and fills out once the whole file has passed, so on failure the
// caller's entry is unchanged.
int BugSpool::Read(int id, BugSpoolEntry* out) const {
  if (!enabled_ || !out) return 1;
  std::string path = EntryPath(id);
  std::error_code ec;
  // Checked separately so that the log tells a missing entry from a damaged one.
  if (!fs::exists(path, ec)) {
    LogMessage(1, "BugSpool: entry %s is missing", path.c_str());
    return 1;
  }
  std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(path, kMaxEntryBytes);
  if (!bytes) {
    LogMessage(1, "BugSpool: damaged entry %s refused (unreadable, or larger than %zu bytes)", path.c_str(),
               kMaxEntryBytes);
    return 1;
  }
  assets::ByteReader r(bytes->data(), bytes->size());
  const char* why = nullptr;
  char magic[4];
  r.bytes(magic, 4);
  BugSpoolEntry e;
  auto take = [&](std::vector<uint8_t>& dst) {
    uint32_t n = r.u32();
    // The stored length is tested before the copy, so a corrupt one fails the entry instead of
    // sizing the vector.
    if (!r.need(n)) return false;
    std::span<const uint8_t> v = r.view(n);
    dst.assign(v.begin(), v.end());
    return true;
  };
  // ok() goes first because a file that is too short may leave magic unfilled.
  if (!r.ok() || std::memcmp(magic, kMagic, 4) != 0) {
    why = "not a spooled report";
  } else {
    std::vector<uint8_t> meta;
    if (!take(meta)) {
      why = "metadata runs past the end of the file";
    } else {
      e.meta.assign(meta.begin(), meta.end());
      std::string name = r.fixedString(64);
      e.save_name = name.substr(0, 63);
      if (!r.ok() || !take(e.save) || !take(e.screenshot) || !take(e.log))
        why = "an attachment runs past the end of the file";
      else if (r.remaining() != 0)
        why = "bytes after the last attachment";
    }
  }
  if (why) {
    LogMessage(1, "BugSpool: damaged entry %s refused (%s)", path.c_str(), why);
    return 1;
  }
  *out = std::move(e);
  return 0;
}

// A file that is already gone is no obstacle, so an id whose entry is missing can still leave the
// list.
void BugSpool::Remove(int id) {
  if (!enabled_) return;
  std::remove(EntryPath(id).c_str());
  DropId(id);
}

}  // namespace drev::tools
