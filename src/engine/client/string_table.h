#pragma once
// The game's strings, read out of the resource library image without loading it: the
// Portable Executable image is found anywhere in a file's bytes (also inside an
// archive), its resource directory walked, and the string tables (type 6, UTF-16 turned
// into UTF-8) and the named "TEXT" resources (raw bytes) copied into maps.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/server/interface/ikr_client.h"

namespace drev::compat {

class StringTable {
 public:
  // Empties both maps, then parses. True when at least one string was found. Offsets
  // and sizes are computed in 64 bits and checked against the bytes; a walk that would
  // do far more work than the file's size allows (directories that point back into
  // each other) ends the parse.
  bool LoadImage(const uint8_t* bytes, size_t length);
  // The whole file read from disk (not through the file system); false when it cannot
  // be opened or is empty.
  bool LoadFile(const std::string& path);

  const std::string* Find(uint32_t id) const;
  const std::string* FindNamedText(const char* name) const;
  bool Empty() const { return strings_.empty(); }
  size_t StringCount() const { return strings_.size(); }
  size_t NamedTextCount() const { return named_.size(); }

  bool attempted = false;
  bool attemptedWithFileSystem = false;

 private:
  std::unordered_map<uint32_t, std::string> strings_;
  std::unordered_map<std::string, std::string> named_;
};

// UTF-16 units to UTF-8; a lone surrogate is written in its own three-byte form.
std::string Utf16ToUtf8(const uint16_t* units, size_t count);

// Expands placeholders %N!type! (N 1..64): argument 1 is `first`; arguments 2, 3, ...
// come from `rest` in order (integers in decimal, texts as they are, null as empty).
// Collection stops at the first N that no placeholder uses and when `rest` runs out;
// placeholders beyond the collected arguments are copied unchanged.
std::string FormatResourceString(std::string_view templ, const char* first, const FormatArg* rest, size_t restCount);

}  // namespace drev::compat
