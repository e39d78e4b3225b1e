#pragma once
// The one log call of the program, and the ring of recent lines that bug reports read.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

using LogLevel = int;  // 0 information, 1 (and any non-zero below 2) warning, 2+ error

// Formats at most 1023 characters; level 0 goes to stdout, others to stderr after
// "WARN: " or "ERROR: ". Every line also enters the log ring. Callable from any thread.
void LogMessage(LogLevel level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// The text with control bytes, DEL and bytes that are not well-formed UTF-8 written as
// \xNN, so that names read from damaged files cannot garble a log line.
std::string EscapeLogText(std::string_view text);

class LogRing {
 public:
  static constexpr uint32_t kSlots = 400;
  static constexpr size_t kSlotChars = 200;  // 199 characters and the NUL

  static LogRing& Instance();

  void Push(const char* line);
  // Newest first, at most max_lines.
  std::vector<std::string> NewestLines(size_t max_lines = kSlots) const;
  uint32_t Count() const;
  uint32_t Next() const;
  // The newest lines whose lengths plus a newline each fit in budget bytes, oldest
  // first, each followed by a newline (what a bug report carries).
  std::string Tail(size_t budget_bytes = 49151) const;
  // Tests only: the ring is never cleared during a run.
  void ResetForTest();

 private:
  mutable std::mutex mutex_;
  char lines_[kSlots][kSlotChars] = {};
  uint32_t next_ = 0;
  uint32_t count_ = 0;
};
