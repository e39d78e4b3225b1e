/*
 * Turns bytes into blank-separated upper-case hex pairs and reads such text back into bytes.
 */
#include "support/server/hex_bytes.h"

#include <cctype>
#include <cstdio>

namespace drev::test {

std::string HexBytes(const uint8_t* data, size_t size) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", data[i]);
    out += buf;
  }
  return out;
}

std::string HexBytes(const std::vector<uint8_t>& bytes) { return HexBytes(bytes.data(), bytes.size()); }

std::vector<uint8_t> BytesFromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  int nibble = -1;
  for (char c : hex) {
    // Characters that are not hex digits are skipped even inside a pair, so "0 7" reads as 07.
    if (!std::isxdigit(static_cast<unsigned char>(c))) continue;
    int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::toupper(c) - 'A' + 10);
    if (nibble < 0) {
      nibble = v;
    } else {
      out.push_back(static_cast<uint8_t>(nibble * 16 + v));
      nibble = -1;
    }
  }
  // A last digit without a partner is dropped: "07 0" gives one byte.
  return out;
}

}  // namespace drev::test
