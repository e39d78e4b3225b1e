#pragma once
// The object save file ("NSV1", written as version 14, read from version 1): path
// rules, the little-endian record writer and the replace-by-rename file write. The
// engine server's SaveObjects and RestoreObjects are built on these.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/server/interface/kr_types.h"

namespace drev::compat {

constexpr uint32_t kSaveFileVersion = 14;
constexpr char kSaveFileMagic[4] = {'N', 'S', 'V', '1'};

// Backslashes become '/', user-relative paths go below the user-data base, a bare file
// name goes into "saves", a missing extension becomes ".sav"; parent folders are created.
std::string ResolveSavePath(const char* path);

// Writes bytes to "<path>.tmp" and renames it over path. On any failure the temporary
// file is deleted, the previous file at path stays untouched, the error is logged with
// the given prefix and false is returned.
bool WriteFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes, const char* logPrefix);
// Tests: make the next writes fail after this many bytes (SIZE_MAX: never).
void SetSaveWriteFaultForTest(size_t failAfterBytes);

class SaveWriter {
 public:
  std::vector<uint8_t> bytes;
  void raw(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
  void u8(uint8_t v) { bytes.push_back(v); }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void f32(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    u32(b);
  }
  void vec(const KRVector& v) {
    f32(v.x);
    f32(v.y);
    f32(v.z);
  }
  void rot(const KRRotation& q) {
    f32(q.x);
    f32(q.y);
    f32(q.z);
    f32(q.w);
  }
  void str(const std::string& s) { raw(s.c_str(), s.size() + 1); }
  void blob(const uint8_t* p, size_t n) {
    u32(static_cast<uint32_t>(n));
    if (n) raw(p, n);
  }
};

}  // namespace drev::compat
