/*
 * Hashes cache contents, names the temporary a process writes through, and clears out temporaries
 * whose writer is gone. Naming and clearing must agree on ".tmp" followed by plain decimal digits,
 * because the process id is recovered from the file name alone.
 */
#include "app/base/cache_files.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace drev::engine {

uint64_t CacheChecksum(const void* bytes, size_t size, uint64_t start) {
  uint64_t h = start;
  const auto* p = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < size; ++i) {
    h ^= p[i];
    h *= 0x100000001B3ull;
  }
  return h;
}

std::string CacheTempPath(const std::string& path) { return path + ".tmp" + std::to_string(::getpid()); }

namespace {

// Whether a process of that id runs (one we may not signal runs too).
bool ProcessRuns(long pid) {
  // Zero and negative ids make kill() address process groups, and an id that does not survive the
  // cast to pid_t would name a different process.
  if (pid <= 0 || pid != static_cast<long>(static_cast<pid_t>(pid))) return false;
  if (static_cast<pid_t>(pid) == ::getpid()) return true;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

size_t RemoveStaleCacheTemps(const std::string& folder, const std::string& extension) {
  namespace fs = std::filesystem;
  const std::string marker = extension + ".tmp";
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return 0;
  size_t removed = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    const size_t at = name.rfind(marker);
    if (at == std::string::npos || at == 0) continue;
    const std::string digits = name.substr(at + marker.size());
    // At most nine digits keep std::stol within range: "a.bin.tmp1234567890" is left alone, while
    // an empty suffix passes here and skips the process check.
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    if (!digits.empty() && ProcessRuns(std::stol(digits))) continue;
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec)) continue;
    std::error_code remove_ec;
    if (fs::remove(it->path(), remove_ec)) ++removed;
  }
  return removed;
}

}  // namespace drev::engine
