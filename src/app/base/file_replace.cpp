/*
 * Carries out a whole-file replacement and counts its work against a test budget held in atomics.
 * ReplaceFileWhole asks Allowed before each write and before the rename, so a test can stop it at
 * a chosen byte or just ahead of the rename. Failures after the open meet at one exit that removes
 * the temporary file. The folder sync runs after a successful rename, and its result is not
 * reported.
 */
#include "app/base/file_replace.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

namespace drev::engine {
namespace {

std::atomic<size_t> g_budget{SIZE_MAX};
std::atomic<bool> g_kill{false};

// How many of `wanted` units the test fault lets through now (all without one); ends the
// process at a spent budget in kill mode.
size_t Allowed(size_t wanted) {
  // With a budget of 4 and 10 bytes to write, the first call lets 4 through; the next finds 0 left
  // and either returns 0 or kills the process.
  const size_t budget = g_budget.load(std::memory_order_relaxed);
  if (budget == SIZE_MAX) return wanted;
  if (budget == 0 && wanted > 0 && g_kill.load(std::memory_order_relaxed)) ::raise(SIGKILL);
  const size_t n = std::min(wanted, budget);
  g_budget.store(budget - n, std::memory_order_relaxed);
  return n;
}

void SyncFolderOf(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  // "a.sav" gives ".", "/a.sav" gives "/" and "saves/a.sav" gives "saves".
  const std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // best effort: some file systems refuse it for folders
  ::close(fd);
}

}  // namespace

void SetReplaceFaultForTest(size_t budget, bool kill) {
  g_kill.store(kill, std::memory_order_relaxed);
  g_budget.store(budget, std::memory_order_relaxed);
}

size_t ReplaceFaultBudgetForTest() { return g_budget.load(std::memory_order_relaxed); }

ReplaceOutcome ReplaceFileWhole(const std::string& path, const std::string& temp, const void* bytes, size_t size) {
  ReplaceOutcome out;
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    out.failed = ReplaceStep::kOpen;
    out.error = errno;
    return out;
  }
  const auto* data = static_cast<const uint8_t*>(bytes);
  size_t done = 0;
  bool ok = true;
  while (done < size) {
    const size_t chunk = Allowed(size - done);
    if (chunk == 0) {
      ok = false;
      errno = ENOSPC;
      break;
    }
    const ssize_t n = ::write(fd, data + done, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // Must come before the rename, or a power cut could leave the final name on data that never
  // reached the disk.
  if (ok && ::fsync(fd) != 0) ok = false;
  // Saved here because close and unlink may overwrite errno.
  int error = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && Allowed(1) == 0) {
    ok = false;
    error = EIO;
    out.failed = ReplaceStep::kRename;
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    error = errno;
    out.failed = ReplaceStep::kRename;
  }
  if (!ok) {
    // Still kDone means the rename step did not claim the failure, so it came from write, fsync or
    // close.
    if (out.failed == ReplaceStep::kDone) out.failed = ReplaceStep::kWrite;
    out.error = error;
    ::unlink(temp.c_str());
    return out;
  }
  SyncFolderOf(path);
  return out;
}

}  // namespace drev::engine
