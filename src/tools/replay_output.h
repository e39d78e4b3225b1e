#pragma once
// Where a ReplayWriter's bytes go: a file normally, anything else in tests. Write
// reports how many bytes were taken, so a full disk shows as a short count.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace drev::engine {

class ReplayOutput {
 public:
  virtual ~ReplayOutput() = default;
  // Bytes taken, fewer than size on failure (then Error() says why).
  virtual size_t Write(const void* data, size_t size) = 0;
  // Cuts the output back to size bytes and continues writing there.
  virtual bool Truncate(uint64_t size) = 0;
  virtual bool Close() = 0;
  // Closes and removes what this output created.
  virtual void Discard() = 0;
  virtual std::string Error() const = 0;
};

// Creates or truncates the file at path; null with *error set on failure.
std::unique_ptr<ReplayOutput> CreateReplayFileOutput(const std::string& path, std::string* error);

}  // namespace drev::engine
