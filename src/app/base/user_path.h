#pragma once
// Where user files (console-variable files, saves) live.
#include <string>

namespace drev::engine {

// An empty path, one beginning with "/" or with ":" as its second character (a drive
// letter) is returned unchanged; any other is the user-data base directory followed
// directly by the path. The base directory is empty, so such paths stay relative to the
// working directory.
std::string MakeUserPath(const std::string& path);

}  // namespace drev::engine
