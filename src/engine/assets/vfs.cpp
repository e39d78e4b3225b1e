/*
 * Serves file bytes by path, trying in-memory overrides first and then the mounts from highest
 * priority down. The public lookups normalise the path once, so the helpers compare against
 * lower-case text with single slashes. Mounting appends to mounts_ and sorts it again, which lets
 * readers simply walk the list and stop at the first good copy. For reads, ReadFromMount hides
 * whether a mount is an archive or a folder. mounts_ and overrides_ have no lock, so mounting must
 * be finished before other threads read; only the warning set and the vision table are
 * synchronised.
 */
#include "engine/assets/vfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "engine/assets/asset_log.h"
#include "engine/assets/vision_modes.h"

namespace drev::assets {
namespace {

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Names of a directory's entries ("." and ".." left out); empty when it cannot be read.
std::vector<std::string> DirectoryNames(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return names;
  while (dirent* e = ::readdir(dir)) {
    std::string_view n(e->d_name);
    // With these two never listed, ResolveDirectoryPath cannot match a ".." component, and the
    // recursive listing does not walk back into its parent.
    if (n == "." || n == "..") continue;
    names.emplace_back(n);
  }
  ::closedir(dir);
  return names;
}

// kOpenFailed lets the caller treat the file as absent without a warning; kShort means it was
// opened but its bytes could not all be fetched, which is logged.
enum class FileRead { kOpenFailed, kRead, kShort };

// The whole file into out, resized in place (its capacity kept); out holds nothing meaningful
// on failure.
FileRead ReadWholeFileInto(const std::string& path, std::vector<uint8_t>& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return FileRead::kOpenFailed;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return FileRead::kShort;
  }
  // The size is fixed here: bytes appended to the file later are not read, and a file that shrinks
  // meanwhile ends the loop early and counts as kShort.
  const size_t size = static_cast<size_t>(st.st_size);
  out.resize(size);
  size_t done = 0;
  while (done < size) {
    ssize_t got = ::read(fd, out.data() + done, size - done);
    // A signal may interrupt the read before any byte arrives; that is no error, so the same range
    // is asked for again.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  ::close(fd);
  return done == size ? FileRead::kRead : FileRead::kShort;
}

// Identifies a folder whatever path led to it. Inode numbers are unique only within one device, so
// both parts are compared.
struct DirKey {
  dev_t dev;
  ino_t ino;
  bool operator<(const DirKey& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

// Appends the lower-cased paths, relative to root, of the regular files below root/relative. The
// prefix is tested on the whole relative path of each file, so folders outside it are still
// walked.
void ListDirectoryFiles(const std::string& root, const std::string& relative,
                        const std::string& prefix, std::set<DirKey>& walking,
                        std::vector<std::string>& out) {
  std::string dir = relative.empty() ? root : root + "/" + relative;
  struct stat dst {};
  if (::stat(dir.c_str(), &dst) != 0) return;
  DirKey key{dst.st_dev, dst.st_ino};
  // walking holds the folders on the current branch. stat follows links, so without this test a
  // link to a parent folder would be entered again and again.
  if (!walking.insert(key).second) return;  // a linked folder that leads back up
  for (const std::string& name : DirectoryNames(dir)) {
    std::string rel = relative.empty() ? name : relative + "/" + name;
    struct stat st {};
    if (::stat((root + "/" + rel).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      ListDirectoryFiles(root, rel, prefix, walking, out);
    } else if (S_ISREG(st.st_mode)) {
      std::string lower = AsciiLowerCopy(rel);
      if (prefix.empty() || lower.compare(0, prefix.size(), prefix) == 0) out.push_back(std::move(lower));
    }
  }
  // Once left, the folder may be entered again, so one reached through two sibling links is listed
  // under both paths.
  walking.erase(key);
}

// A path normalised on the stack, on the heap only when it is too long for it.
struct NormalizedPath {
  explicit NormalizedPath(std::string_view path) {
    if (const size_t length = NormalizeVFSPathInto(path, stack, sizeof stack); length != SIZE_MAX) {
      view = std::string_view(stack, length);
    } else {
      heap = NormalizeVFSPath(path);
      view = heap;
    }
  }
  // view may point into this object's own stack array or heap string, so a copied object would
  // keep a view into the original.
  NormalizedPath(const NormalizedPath&) = delete;
  NormalizedPath& operator=(const NormalizedPath&) = delete;
  char stack[256];
  std::string heap;
  std::string_view view;
};

}  // namespace

// Walks down one component at a time, listing each folder to learn the stored spelling:
// "data/a.txt" may resolve to "Data/A.TXT". Empty components are skipped, and a path without
// components gives empty text.
std::string ResolveDirectoryPath(const std::string& directory, std::string_view normalized) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= normalized.size()) {
    size_t slash = normalized.find('/', start);
    if (slash == std::string_view::npos) slash = normalized.size();
    if (slash > start) parts.push_back(normalized.substr(start, slash - start));
    start = slash + 1;
  }
  if (parts.empty()) return {};
  std::string current = directory;
  for (std::string_view part : parts) {
    bool found = false;
    for (const std::string& name : DirectoryNames(current)) {
      // Only the disk name is folded, so part must already be lower-case. Comparing sizes first
      // avoids a lower-case copy for names that cannot match.
      if (name.size() == part.size() && AsciiLowerCopy(name) == part) {
        current += "/";
        current += name;
        found = true;
        break;
      }
    }
    if (!found) return {};
  }
  struct stat st {};
  if (::stat(current.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return current;
}

VFS::VFS() = default;
// Defined here, where VisionModeTable is complete; the header only declares it, and destroying the
// unique_ptr needs the full type.
VFS::~VFS() = default;

void VFS::SortMounts() {
  // Stability keeps mounts of equal priority in the order they were added.
  std::stable_sort(mounts_.begin(), mounts_.end(),
                   [](const auto& a, const auto& b) { return a->priority > b->priority; });
}

bool VFS::MountDirectory(const std::string& directory, int32_t priority) {
  if (!IsDirectory(directory)) return false;
  auto m = std::make_unique<VFSMount>();
  m->kind = VFSMount::kDirectory;
  m->priority = priority;
  m->path = directory;
  mounts_.push_back(std::move(m));
  SortMounts();
  return true;
}

bool VFS::MountArchive(const std::string& archive_path, int32_t priority) {
  auto archive = std::make_unique<RezArchive>();
  if (!archive->Open(archive_path)) return false;
  auto m = std::make_unique<VFSMount>();
  m->kind = VFSMount::kArchive;
  m->priority = priority;
  m->archive = std::move(archive);
  mounts_.push_back(std::move(m));
  SortMounts();
  return true;
}

void VFS::AddMemoryFile(std::string_view path, std::vector<uint8_t>&& bytes) {
  overrides_.insert_or_assign(NormalizeVFSPath(path), std::move(bytes));
  // A moved-from vector has no guaranteed content, so it is cleared to keep the promise that bytes
  // is left empty.
  bytes.clear();
}

void VFS::WarnReadFailure(const VFSMount& mount, std::string_view normalized) const {
  std::string where = mount.kind == VFSMount::kArchive ? mount.archive->FilePath() : mount.path;
  {
    std::lock_guard<std::mutex> lock(warned_mutex_);
    // The set is shared by concurrent const reads, so the insert is locked; a key already present
    // means this file was reported for this mount. The log call below runs after the lock is
    // released.
    if (!warned_.insert(where + "|" + std::string(normalized)).second) return;
  }
  AssetLog(1, "VFS: %.*s could not be read whole from %s; trying the next mount", static_cast<int>(normalized.size()),
           normalized.data(), where.c_str());
}

// Tests the name only. An entry or file found here may still fail when ReadFromMount fetches its
// bytes.
bool VFS::MountHas(const VFSMount& mount, std::string_view normalized) const {
  if (mount.kind == VFSMount::kArchive) return mount.archive->Find(normalized) != nullptr;
  return !ResolveDirectoryPath(mount.path, normalized).empty();
}

VFS::MountRead VFS::ReadFromMount(const VFSMount& mount, std::string_view normalized,
                                  std::vector<uint8_t>& out) const {
  if (mount.kind == VFSMount::kArchive) {
    const RezEntry* e = mount.archive->Find(normalized);
    if (!e) return MountRead::kMissing;
    // An entry cut off by an interrupted copy (or a damaged size) is refused before its
    // claimed size is allocated.
    if (!mount.archive->Holds(*e)) {
      WarnReadFailure(mount, normalized);
      return MountRead::kFailed;
    }
    // ReadInto writes exactly e->size bytes, so the buffer must have that size before the call.
    out.resize(e->size);
    if (!mount.archive->ReadInto(*e, out.data())) {
      WarnReadFailure(mount, normalized);
      return MountRead::kFailed;
    }
    return MountRead::kRead;
  }
  const std::string real = ResolveDirectoryPath(mount.path, normalized);
  if (real.empty()) return MountRead::kMissing;
  switch (ReadWholeFileInto(real, out)) {
    case FileRead::kOpenFailed:
      return MountRead::kMissing;
    case FileRead::kShort:
      WarnReadFailure(mount, normalized);
      return MountRead::kFailed;
    case FileRead::kRead:
      break;
  }
  return MountRead::kRead;
}

bool VFS::Exists(std::string_view path) const {
  // Normalised on the stack: a sound not loaded yet is looked for at each play.
  const NormalizedPath normalized(path);
  const std::string_view n = normalized.view;
  // The map's transparent comparison accepts a string_view, so no temporary string is built.
  if (overrides_.find(n) != overrides_.end()) return true;
  for (const auto& m : mounts_)
    if (MountHas(*m, n)) return true;
  return false;
}

std::vector<uint8_t> VFS::ReadFile(std::string_view path) const {
  std::string n = NormalizeVFSPath(path);
  if (auto it = overrides_.find(n); it != overrides_.end()) return it->second;
  std::vector<uint8_t> out;
  for (const auto& m : mounts_)
    if (ReadFromMount(*m, n, out) == MountRead::kRead) return out;
  // out may hold partial bytes from a mount that failed, so a fresh empty vector is returned
  // instead.
  return {};
}

bool VFS::ReadFileInto(std::string_view path, std::vector<uint8_t>& out) const {
  const NormalizedPath normalized(path);
  const std::string_view n = normalized.view;
  if (auto it = overrides_.find(n); it != overrides_.end()) {
    out.assign(it->second.begin(), it->second.end());
    return true;
  }
  for (const auto& m : mounts_)
    if (ReadFromMount(*m, n, out) == MountRead::kRead) return true;
  // Drops whatever a failed mount left behind while keeping the capacity for the caller's next
  // read.
  out.clear();
  return false;
}

std::vector<std::vector<uint8_t>> VFS::ReadAllVersions(std::string_view path) const {
  std::string n = NormalizeVFSPath(path);
  std::vector<std::vector<uint8_t>> all;
  for (const auto& m : mounts_) {
    std::vector<uint8_t> bytes;
    if (ReadFromMount(*m, n, bytes) == MountRead::kRead) all.push_back(std::move(bytes));
  }
  return all;
}

std::vector<std::string> VFS::ListFiles(std::string_view prefix) const {
  std::string p = NormalizeVFSPath(prefix);
  std::vector<std::string> out;
  for (const auto& m : mounts_) {
    if (m->kind == VFSMount::kArchive) {
      for (const RezEntry& e : m->archive->Entries()) {
        std::string lower = AsciiLowerCopy(e.path);
        // A plain text prefix, not a folder test: "snd" matches both "snd/a" and "snd2/b".
        if (!p.empty() && lower.compare(0, p.size(), p) != 0) continue;
        std::string ext = RezTypeToExtension(e.type_code);
        if (!ext.empty()) lower += "." + AsciiLowerCopy(ext);
        out.push_back(std::move(lower));
      }
    } else {
      std::set<DirKey> walking;
      ListDirectoryFiles(m->path, std::string(), p, walking, out);
    }
  }
  std::sort(out.begin(), out.end());
  // Several mounts may hold the same path; unique removes only neighbouring duplicates, so the
  // sort must come first.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

const VisionModeTable& VFS::GetVisionModes() const {
  // Concurrent first callers wait here until one has loaded the table. The table is kept even when
  // Load returns false, so the reference below is valid and a missing file is not looked for
  // again. Load must not call GetVisionModes itself, since it runs inside this call_once.
  std::call_once(vision_once_, [this] {
    auto table = std::make_unique<VisionModeTable>();
    table->Load(*this);
    vision_modes_ = std::move(table);
  });
  return *vision_modes_;
}

}  // namespace drev::assets
