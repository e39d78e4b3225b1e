#pragma once
// Before a replay plays, every file any of its frames names is collected and looked up in
// the mounted game data, so that a replay recorded with data that is not installed here is
// refused with one readable list.
#include <set>
#include <string>
#include <vector>

namespace drev::assets {
class VFS;
}

namespace drev::engine {

struct ReplayRequirements {
  std::string world;
  std::set<std::string> models;  // byte order, each name once
  std::set<std::string> files;
};

struct MissingReplayData {
  std::string worldPath;  // empty when the world file exists
  std::vector<std::string> models;
  std::vector<std::string> files;
  bool Empty() const { return worldPath.empty() && models.empty() && files.empty(); }
};

// Loads the file with a reader of its own and decodes every stored record as stored.
bool ScanReplayRequirements(const std::string& path, ReplayRequirements& out, std::string& error);
// Empty names are ignored; names ending in ".abc" (any case) are models, the rest files.
void AddRequiredFile(std::set<std::string>& models, std::set<std::string>& files, const std::string& name);
// "WORLDS/<name without a leading worlds/ folder>.dat" with forward slashes.
std::string ReplayWorldPath(const std::string& world);
MissingReplayData FindMissingReplayData(const drev::assets::VFS& vfs, const ReplayRequirements& requirements);
std::string ReportMissingReplayData(const MissingReplayData& missing);

}  // namespace drev::engine
