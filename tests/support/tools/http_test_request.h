#pragma once
// Reading one HTTP request (headers, then Content-Length bytes) for the test servers.
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <string>

namespace drev::test {

// read_fn(buf, size) -> bytes, 0 at the end, -1 on error, -2 when nothing came yet.
template <typename ReadFn>
std::string ReadRequestBytes(ReadFn&& read_fn, int limit_ms = 5000) {
  std::string data;
  size_t need = std::string::npos;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  char buf[8192];
  while (std::chrono::steady_clock::now() < deadline) {
    if (need == std::string::npos) {
      size_t end = data.find("\r\n\r\n");
      if (end != std::string::npos) {
        std::string lower = data.substr(0, end);
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        size_t cl = lower.find("\r\ncontent-length:");
        size_t body = cl == std::string::npos ? 0 : std::strtoul(lower.c_str() + cl + 17, nullptr, 10);
        need = end + 4 + body;
      }
    }
    if (need != std::string::npos && data.size() >= need) break;
    long n = read_fn(buf, sizeof buf);
    if (n == -2) continue;
    if (n <= 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  return data;
}

}  // namespace drev::test
