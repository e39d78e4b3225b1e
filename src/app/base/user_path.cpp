#include "app/base/user_path.h"

namespace drev::engine {
namespace {
// Kept as a seam: a later build may point it at a per-user folder.
const char* const kUserDataBase = "";
}  // namespace

std::string MakeUserPath(const std::string& path) {
  if (path.empty() || path[0] == '/' || (path.size() > 1 && path[1] == ':')) return path;
  return std::string(kUserDataBase) + path;
}

}  // namespace drev::engine
