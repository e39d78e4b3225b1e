#pragma once
// Path and text helpers shared by the file system and the archive index.
#include <cstddef>
#include <string>
#include <string_view>

namespace drev::assets {

// ASCII lower-casing: only A-Z change.
inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
std::string AsciiLowerCopy(std::string_view text);
// True when both texts are equal once A-Z are folded.
bool EqualsNoCase(std::string_view a, std::string_view b);
// True when text begins with prefix, A-Z folded.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// Backslashes become "/", runs of slashes collapse to one, a leading slash goes,
// A-Z are lower-cased. "." and ".." stay as text; a trailing slash stays.
std::string NormalizeVFSPath(std::string_view path);
// The same into out (no terminator): its length, or SIZE_MAX when it needs more than
// capacity characters (out then holds nothing meaningful).
size_t NormalizeVFSPathInto(std::string_view path, char* out, size_t capacity);

}  // namespace drev::assets
