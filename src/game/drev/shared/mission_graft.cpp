/*
 * Merges the texts by searching for bracketed headers, without parsing any keys: the highest
 * mission number in the first text decides where the search of the later ones begins.
 */
#include "drev/shared/mission_graft.h"

namespace {

// The closing bracket is part of the search text, so looking for mission 1 does not match
// "[Mission12]".
std::string Header(int n) { return "[Mission" + std::to_string(n) + "]"; }

// The section starting at the header, up to the next line that begins with "[".
bool ExtractSection(const std::string& text, int n, std::string* out) {
  const size_t start = text.find(Header(n));
  if (start == std::string::npos) return false;
  size_t end = text.find("\n[", start);
  // The + 1 keeps the newline before the next header in this section and leaves the "[" out.
  end = end == std::string::npos ? text.size() : end + 1;
  *out = text.substr(start, end - start);
  return true;
}

}  // namespace

int FindLastMissionSection(const std::string& text) {
  for (int n = 255; n >= 0; --n) {
    if (text.find(Header(n)) != std::string::npos) return n;
  }
  return -1;
}

std::string GraftBonusMissions(const std::vector<std::string>& textsHighFirst, int* added) {
  int count = 0;
  std::string merged;
  if (!textsHighFirst.empty()) {
    merged = textsHighFirst[0];
    const int last = FindLastMissionSection(merged);
    if (last >= 0) {
      for (int n = last + 1; n <= 255; ++n) {
        std::string section;
        bool found = false;
        for (size_t i = 1; i < textsHighFirst.size() && !found; ++i)
          found = ExtractSection(textsHighFirst[i], n, &section);
        if (!found) break;
        merged += "\n\n" + section;
        ++count;
      }
    }
  }
  if (added) *added = count;
  return merged;
}
