#pragma once
// The boot profile: a small key = value text naming the data folder, the mounts with
// their priorities, the data probe and the boot mode.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace drev::engine {

struct MountEntry {
  std::string path;
  int32_t priority = 0;
  bool operator==(const MountEntry&) const = default;
};

// The parsed profile text: (key, value) pairs in order, repeated keys kept.
class ProfileKeyStore {
 public:
  // Empties the store first. False on a line without "=" or with an empty key; the store
  // then stays empty and ErrorLine() names the line (counted from 1).
  bool Parse(const std::string& text);
  // The first value of the key, or the default.
  std::string Get(const std::string& key, const std::string& fallback) const;
  // Every "path @ priority" value of the key; malformed values are skipped silently.
  std::vector<MountEntry> GetAll(const std::string& key) const;
  int ErrorLine() const { return error_line_; }
  const std::vector<std::pair<std::string, std::string>>& Pairs() const { return pairs_; }

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
  int error_line_ = 0;
};

struct GameProfile {
  std::string id;
  bool world_only = false;
  std::string boot_world;
  std::string campaign_world;
  std::string data_probe;
  std::string world_archive;
  std::vector<MountEntry> folder_mounts;
  std::vector<MountEntry> archive_folder_mounts;
  std::vector<MountEntry> archive_mounts;
};

// Without spaces, tabs and carriage returns at either end.
std::string TrimProfileValue(const std::string& text);
// "" or "." name gives the folder; "" or "." folder gives the name; else folder/name.
std::string JoinDataPath(const std::string& folder, const std::string& name);
// True for a null or empty requested id, or one equal to the module's id.
bool GameIdMatches(const char* requested, const char* module_id);
std::vector<MountEntry> ParseMountList(const ProfileKeyStore& store, const std::string& data_folder,
                                       const std::string& key);
GameProfile BuildGameProfile(const ProfileKeyStore& store, const std::string& module_id,
                             const std::string& data_folder);

}  // namespace drev::engine
