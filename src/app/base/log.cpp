/*
 * Formats messages, prints them and keeps the recent ones in a fixed ring that can be read back as
 * text. LogMessage cuts the text to its buffer, writes it to stdout or stderr and then pushes the
 * same line into the ring. The ring's mutex covers its slots and positions, and NewestLines copies
 * under it, so Tail works on a snapshot. EscapeLogText stands apart: LogMessage does not apply it.
 */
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
  // The "%s" keeps percent signs in the line from being read as formats.
  std::snprintf(lines_[next_], kSlotChars, "%s", line);
  next_ = (next_ + 1) % kSlots;
  if (count_ < kSlots) ++count_;
}

std::vector<std::string> LogRing::NewestLines(size_t max_lines) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  size_t n = count_ < max_lines ? count_ : max_lines;
  out.reserve(n);
  // Adding kSlots first keeps the unsigned sum from wrapping: with next_ 0 and i 0 the index is
  // 399.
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
  // NewestLines takes the mutex, which is not recursive, so it must not be held here.
  std::vector<std::string> newest = NewestLines();
  size_t used = 0, take = 0;
  for (const std::string& line : newest) {
    // Stopping at the first line that does not fit leaves no gaps: with newest lengths 10, 20 and
    // 30 and a budget of 32, two lines are taken (11 + 21).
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

namespace {
// Length of the well-formed UTF-8 sequence of two or more bytes at s[i], or 0.
size_t Utf8SequenceLength(std::string_view s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  size_t n = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  // C0 and C1 are left out because they could only begin overlong forms.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (size_t k = 2; k < n; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return n;
}
}  // namespace

std::string EscapeLogText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    if (c >= 0x80) {
      if (size_t n = Utf8SequenceLength(text, i)) {
        out.append(text.substr(i, n));
        i += n;
        continue;
      }
    }
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    out += hex;
    // Only one byte is passed over, so the bytes E2 41 become \xE2 followed by a plain A.
    ++i;
  }
  return out;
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
  // Room for the 7-character "ERROR: ", 1023 characters and the NUL.
  char line[1032];
  std::snprintf(line, sizeof(line), "%s%s", prefix, message);
  LogRing::Instance().Push(line);
}
