#pragma once
// INI profile files with the usual profile-string rules (sections and keys compared
// without regard to ASCII case, values untrimmed, every other line kept as written),
// and the display names of keyboard scancodes.
#include <cstddef>
#include <string>

namespace drev::compat {

// The value of the first matching key (of any section of that name), else the default
// (null reads as empty), copied into the buffer cut to size - 1 characters; the count.
size_t ReadProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                         size_t size, const char* fileName);
// Sets (or with a null value removes) one key and writes the whole file with LF line
// ends. The new text goes to "<file>.tmp", which is synced and then replaces the file, so a
// write that fails or is killed leaves the old file whole. False when the file cannot be
// written.
bool WriteProfileString(const char* section, const char* key, const char* value, const char* fileName);

// SDL's name of a keyboard scancode; empty for a code without one.
std::string GetKeyName(int scancode);

}  // namespace drev::compat
