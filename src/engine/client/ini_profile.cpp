/*
 * Reads and writes single values in INI text files and names keyboard keys. Both profile calls
 * load the whole file as lines and classify each one with HeaderName and KeyOf, so they agree on
 * what counts as a section or key. Nothing is cached between calls: a read scans until the first
 * match, and a write edits the line list and replaces the file in full.
 */
#include "engine/client/ini_profile.h"

#include <SDL_keyboard.h>
#include <SDL_scancode.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/base/file_replace.h"
#include "app/base/log.h"
#include "engine/assets/vfs_path.h"

namespace drev::compat {

namespace {

// Backslashes become slashes so that paths written the Windows way also split into directories on
// other platforms.
std::string PathOf(const char* fileName) {
  std::string p(fileName);
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

// The file's lines without their LF and a CR before it; none when it cannot be read.
std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  if (!in) return lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The section name of a header line.
std::optional<std::string_view> HeaderName(std::string_view line) {
  const size_t open = line.find_first_not_of(" \t");
  if (open == std::string_view::npos || line[open] != '[') return std::nullopt;
  const size_t close = line.find(']', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return line.substr(open + 1, close - open - 1);
}

// The trimmed key of a key line (a non-header line with "=" after a non-empty key).
std::optional<std::string_view> KeyOf(std::string_view line) {
  if (HeaderName(line)) return std::nullopt;
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos || eq == 0) return std::nullopt;
  std::string_view k = line.substr(0, eq);
  const size_t b = k.find_first_not_of(" \t");
  if (b == std::string_view::npos) return std::nullopt;
  const size_t e = k.find_last_not_of(" \t");
  return k.substr(b, e - b + 1);
}

}  // namespace

// A null section, key or file name is no error; it just yields the default.
size_t ReadProfileString(const char* section, const char* key, const char* defaultValue, char* buffer, size_t size,
                         const char* fileName) {
  if (!buffer || size == 0) return 0;
  std::string result = defaultValue ? defaultValue : "";
  if (section && key && fileName) {
    bool inSection = false;
    for (const std::string& line : ReadLines(PathOf(fileName))) {
      if (auto name = HeaderName(line)) {
        inSection = drev::assets::EqualsNoCase(*name, section);
      } else if (auto k = KeyOf(line); inSection && k && drev::assets::EqualsNoCase(*k, key)) {
        // Everything after the first "=", so "a=b=c" reads as "b=c" and spaces around the value
        // stay.
        result = line.substr(line.find('=') + 1);
        break;
      }
    }
  }
  const size_t n = std::min(result.size(), size - 1);
  std::memcpy(buffer, result.data(), n);
  buffer[n] = 0;
  return n;
}

// Works on the first section with the name only. Removing a key that is absent changes no entry,
// but the file is still written again.
bool WriteProfileString(const char* section, const char* key, const char* value, const char* fileName) {
  if (!section || !key || !fileName) return false;
  const std::filesystem::path path(PathOf(fileName));
  // With an error code passed, a directory that cannot be made does not throw.
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);

  std::vector<std::string> lines = ReadLines(path.string());
  std::optional<size_t> header, found;
  // Stays at the end of the file unless another header follows the section.
  size_t sectionEnd = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (auto name = HeaderName(lines[i])) {
      if (header) {
        sectionEnd = i;
        break;
      }
      if (drev::assets::EqualsNoCase(*name, section)) header = i;
    } else if (header && !found) {
      if (auto k = KeyOf(lines[i]); k && drev::assets::EqualsNoCase(*k, key)) found = i;
    }
  }
  const std::string newLine = std::string(key) + "=" + (value ? value : "");
  if (found) {
    if (value) lines[*found] = newLine;
    else lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*found));
  } else if (value && !header) {
    lines.push_back("[" + std::string(section) + "]");
    lines.push_back(newLine);
  } else if (value) {
    // New keys go before the blank lines that close the section. With "[A]", "x=1", "" and "[B]",
    // sectionEnd is 3 and at steps back to 2, so the gap before "[B]" survives. The header + 1
    // limit keeps the key below its own header.
    size_t at = sectionEnd;
    while (at > *header + 1 && lines[at - 1].empty()) --at;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), newLine);
  }

  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  const std::string temp = path.string() + ".tmp";
  const drev::engine::ReplaceOutcome out = drev::engine::ReplaceFileWhole(path.string(), temp, text.data(), text.size());
  if (!out.ok()) {
    LogMessage(1, "WriteProfileString: cannot replace %s: %s", path.string().c_str(), std::strerror(out.error));
    return false;
  }
  return true;
}

std::string GetKeyName(int scancode) {
  // The range is checked before the cast, so SDL is asked only about codes inside its table.
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return {};
  const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode));
  return name ? name : "";
}

}  // namespace drev::compat
