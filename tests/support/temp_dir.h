#pragma once
// A temporary folder for one test, removed with everything in it at the end.
#include <filesystem>
#include <string>
#include <vector>

namespace drev::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // Writes bytes to a file below the folder, creating parent folders.
  void write(const std::string& relative, const std::string& bytes) const;
  std::string read(const std::string& relative) const;

 private:
  std::filesystem::path path_;
};

// The paths of the files in a folder whose names end in `suffix`, sorted; none when the folder
// does not exist.
std::vector<std::string> FilesEndingIn(const std::string& folder, const std::string& suffix);

}  // namespace drev::test
