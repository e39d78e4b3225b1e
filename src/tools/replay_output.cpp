/*
 * Implements ReplayOutput on a POSIX file descriptor. CreateReplayFileOutput opens the file and
 * hands the descriptor to a ReplayFileOutput, which owns it until Close sets fd_ to -1; from then
 * on Write takes nothing and Truncate fails.
 */
#include "tools/replay_output.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace drev::engine {

namespace {

class ReplayFileOutput final : public ReplayOutput {
 public:
  ReplayFileOutput(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~ReplayFileOutput() override { Close(); }

  size_t Write(const void* data, size_t size) override {
    const auto* p = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (fd_ >= 0 && done < size) {
      // The system may take only part: if 60 of 100 bytes go, the next call offers the remaining
      // 40.
      ssize_t n = ::write(fd_, p + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = n < 0 ? std::strerror(errno) : "the file took no more bytes";
        break;
      }
      done += static_cast<size_t>(n);
    }
    return done;
  }

  bool Truncate(uint64_t size) override {
    if (fd_ < 0) return false;
    // ftruncate leaves the file offset alone, so without the seek the next write would land at the
    // old position and leave a gap of zeros.
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0 ||
        ::lseek(fd_, static_cast<off_t>(size), SEEK_SET) < 0) {
      error_ = std::strerror(errno);
      return false;
    }
    return true;
  }

  bool Close() override {
    if (fd_ < 0) return true;
    int rc = ::close(fd_);
    // Cleared even when close fails, so the destructor cannot close a descriptor number that has
    // since been reused.
    fd_ = -1;
    if (rc != 0) {
      error_ = std::strerror(errno);
      return false;
    }
    return true;
  }

  void Discard() override {
    Close();
    ::unlink(path_.c_str());
  }

  std::string Error() const override { return error_; }

 private:
  int fd_;
  std::string path_;
  std::string error_;
};

}  // namespace

std::unique_ptr<ReplayOutput> CreateReplayFileOutput(const std::string& path, std::string* error) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<ReplayFileOutput>(fd, path);
}

}  // namespace drev::engine
