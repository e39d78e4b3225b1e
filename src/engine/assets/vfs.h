#pragma once
// The virtual file system: folder and REZ-archive mounts searched in descending
// priority (equal priorities in mount order), plus in-memory override files that
// shadow them. Every path is normalised first (NormalizeVFSPath), so callers pass
// paths in any case with either separator. Folders are searched case-insensitively,
// component by component; ".." never matches, so a path cannot leave its mount.
//
// Mounts and overrides change only during start-up; afterwards any thread may read.
// A mount whose copy of a file cannot be read whole (short read, I/O error) logs a
// warning once for that file and the search goes on to the next mount: bytes that
// were not read are never handed out as the file.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/rez_archive.h"
#include "engine/assets/vfs_path.h"

namespace drev::assets {

class VisionModeTable;

struct VFSMount {
  enum Kind : int32_t { kDirectory = 0, kArchive = 1 };
  int32_t kind = kDirectory;
  int32_t priority = 0;
  std::string path;                      // the directory as given; empty for archives
  std::unique_ptr<RezArchive> archive;   // null for directories
};

class VFS {
 public:
  VFS();
  ~VFS();
  VFS(const VFS&) = delete;
  VFS& operator=(const VFS&) = delete;

  // False when the path is not an existing directory (links followed).
  bool MountDirectory(const std::string& directory, int32_t priority);
  // False when the archive cannot be opened (RezArchive::Open).
  bool MountArchive(const std::string& archive_path, int32_t priority);
  // The bytes become the override of the normalised path; bytes is left empty.
  void AddMemoryFile(std::string_view path, std::vector<uint8_t>&& bytes);

  bool Exists(std::string_view path) const;
  // The file's bytes; empty when nothing has it (an empty file reads the same).
  std::vector<uint8_t> ReadFile(std::string_view path) const;
  // The same into out, which keeps its capacity: false and out empty when nothing has it.
  // Once out has grown, an in-memory or archived file is read without allocating (a folder
  // mount's case-insensitive search still allocates).
  bool ReadFileInto(std::string_view path, std::vector<uint8_t>& out) const;
  // The bytes from every mount that has the path, in search order (no overrides).
  std::vector<std::vector<uint8_t>> ReadAllVersions(std::string_view path) const;
  // Sorted, unique normalised paths of all mounted files starting with the prefix.
  // Archive entries are tested against the prefix before their extension is added.
  std::vector<std::string> ListFiles(std::string_view prefix) const;
  // The vision-mode table, loaded from the mounts on the first call.
  const VisionModeTable& GetVisionModes() const;

  const std::vector<std::unique_ptr<VFSMount>>& Mounts() const { return mounts_; }

 private:
  enum class MountRead { kMissing, kRead, kFailed };
  // Reads into out (resized in place, its capacity kept); out holds nothing meaningful unless
  // the answer is kRead.
  MountRead ReadFromMount(const VFSMount& mount, std::string_view normalized, std::vector<uint8_t>& out) const;
  bool MountHas(const VFSMount& mount, std::string_view normalized) const;
  void WarnReadFailure(const VFSMount& mount, std::string_view normalized) const;
  void SortMounts();

  std::vector<std::unique_ptr<VFSMount>> mounts_;
  std::map<std::string, std::vector<uint8_t>, std::less<>> overrides_;
  mutable std::unique_ptr<VisionModeTable> vision_modes_;
  mutable std::once_flag vision_once_;
  mutable std::mutex warned_mutex_;
  mutable std::set<std::string> warned_;
};

// The real on-disk path of a regular file below directory that matches the
// normalised path case-insensitively, or empty text.
std::string ResolveDirectoryPath(const std::string& directory, std::string_view normalized);

}  // namespace drev::assets
