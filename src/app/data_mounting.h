#pragma once
// Finding the user's game data and mounting it into the virtual file system by priority:
// the data folder's archives, the add-on and shipped packs, the bonus-mission graft.
#include <cstdint>
#include <string>
#include <vector>

#include "app/game_profile.h"

namespace drev::assets {
class VFS;
}

namespace drev::engine {

inline constexpr const char* kShippedPackName = "vorlen.rez";
inline constexpr const char* kAddOnPackName = "REVAMPER.REZ";
inline constexpr int32_t kAddOnPackPriority = 100;
inline constexpr int32_t kShippedPackPriority = 10000;
inline constexpr const char* kAddOnMarker = "interface\\arrowback.pcx";
inline constexpr const char* kMissionsFile = "Attributes\\Missions.txt";

std::string ToLowerCopy(const std::string& text);
// ASCII lower-cased bytewise comparison; a prefix sorts first.
bool LessNoCase(const std::string& a, const std::string& b);
// Folder names in game data follow Windows, where case does not matter: a folder that does
// not exist as written is found by its last name in any case ("custom/" for "Custom/").
// The path comes back unchanged when it exists or nothing matches.
std::string ResolveFolderNoCase(const std::string& path);
// Whether the folder's own regular files hold the name (case-insensitive).
bool DirectoryHasFile(const std::string& folder, const std::string& file_name);
// The first candidate holding the file; else the first candidate; "" for none.
std::string ScanDataDirectories(const std::vector<std::string>& candidates,
                                const std::string& file_name);
// The never-mounted names of the data folder scan ("vorlen.rez", "revamper.rez").
const std::vector<std::string>& ExcludedArchiveNames();

// Mounts the folder's "*.rez" files (no recursion) in case-insensitive name order from
// the base priority, one priority per candidate whether or not it mounted.
void MountArchiveFolder(drev::assets::VFS* vfs, const std::string& folder, int32_t base_priority,
                        const std::vector<std::string>* excluded);
void MountAddOnPack(drev::assets::VFS* vfs, const std::string& data_folder);
void MountShippedPack(drev::assets::VFS* vfs, const std::string& data_folder);
// Returns the number of grafted sections.
int GraftBonusMissionsInto(drev::assets::VFS* vfs);

struct MountResult {
  bool no_game_data = false;
};
// Every mount of the profile, the shipped content when asked for, and the data probe.
MountResult MountGameData(drev::assets::VFS* vfs, const GameProfile& profile,
                          const std::string& data_folder, const std::string& shipped_content);

// A modal "VorLen Setup" notice where a display is available; always on standard error.
void ShowSetupNotice(const char* text);

}  // namespace drev::engine
