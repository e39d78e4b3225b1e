#include "app/base/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

LogRing& LogRing::Instance() {
  static LogRing ring;
  return ring;
}

void LogRing::Push(const char* line) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::snprintf(lines_[next_], kSlotChars, "%s", line);
  next_ = (next_ + 1) % kSlots;
  if (count_ < kSlots) ++count_;
}

std::vector<std::string> LogRing::NewestLines(size_t max_lines) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  size_t n = count_ < max_lines ? count_ : max_lines;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.emplace_back(lines_[(next_ + kSlots - 1 - i) % kSlots]);
  return out;
}

uint32_t LogRing::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

uint32_t LogRing::Next() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return next_;
}

std::string LogRing::Tail(size_t budget_bytes) const {
  std::vector<std::string> newest = NewestLines();
  size_t used = 0, take = 0;
  for (const std::string& line : newest) {
    if (used + line.size() + 1 > budget_bytes) break;
    used += line.size() + 1;
    ++take;
  }
  std::string out;
  out.reserve(used);
  for (size_t i = take; i-- > 0;) {
    out += newest[i];
    out += '\n';
  }
  return out;
}

void LogRing::ResetForTest() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::memset(lines_, 0, sizeof(lines_));
  next_ = 0;
  count_ = 0;
}

void LogMessage(LogLevel level, const char* fmt, ...) {
  char message[1024];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(message, sizeof(message), fmt, args);
  va_end(args);

  if (level == 0) {
    std::fprintf(stdout, "%s\n", message);
    LogRing::Instance().Push(message);
    return;
  }
  const char* prefix = level >= 2 ? "ERROR: " : "WARN: ";
  std::fprintf(stderr, "%s%s\n", prefix, message);
  char line[1032];
  std::snprintf(line, sizeof(line), "%s%s", prefix, message);
  LogRing::Instance().Push(line);
}
