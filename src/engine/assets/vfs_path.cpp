/*
 * Folds case and separators so that paths spelled differently compare equal; NormalizeVFSPath
 * sizes a string and leaves the actual work to NormalizeVFSPathInto.
 */
#include "engine/assets/vfs_path.h"

#include <cstdint>

namespace drev::assets {

std::string AsciiLowerCopy(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

size_t NormalizeVFSPathInto(std::string_view path, char* out, size_t capacity) {
  size_t n = 0;
  for (char c : path) {
    if (c == '\\') c = '/';
    // Looks at the last character written, not read, so mixed runs collapse too: "\\/Snd//A"
    // becomes "snd/a".
    if (c == '/' && (n == 0 || out[n - 1] == '/')) continue;  // a leading slash goes, runs collapse
    // Tested only when a character is about to be written, so a result of exactly capacity
    // characters still fits.
    if (n == capacity) return SIZE_MAX;
    out[n++] = AsciiLower(c);
  }
  return n;
}

std::string NormalizeVFSPath(std::string_view path) {
  // The normal form is never longer than the path, so it always fits.
  std::string out(path.size(), '\0');
  out.resize(NormalizeVFSPathInto(path, out.data(), out.size()));
  return out;
}

}  // namespace drev::assets
