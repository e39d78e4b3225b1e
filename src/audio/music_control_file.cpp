/*
 * Parses the control text in independent passes, one for each kind of information. ForEachLine
 * cuts the text into lines and drops blank ones and comments, and LineScan then reads words and
 * integers from the line it is handed. A line that lacks a required field is passed over without
 * an error, so one bad line does not spoil the rest. Segment names leave here in lower case
 * without their extension, the form in which the level loader looks them up.
 */
#include "audio/music_control_file.h"

#include <climits>

#include "audio/music_riff.h"

namespace drev::audio {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// A cursor over one line with scanf-like word and integer reads.
struct LineScan {
  std::string_view s;
  size_t pos = 0;

  void SkipSpace() {
    while (pos < s.size() && IsSpace(s[pos])) ++pos;
  }
  // The word runs to the next blank, so commas stay part of it. At the end of the line out becomes
  // empty and the result is false.
  bool Word(std::string& out) {
    SkipSpace();
    size_t start = pos;
    while (pos < s.size() && !IsSpace(s[pos])) ++pos;
    out.assign(s.substr(start, pos - start));
    return pos > start;
  }
  // Decimal with an optional sign; values beyond 32 bits are clamped.
  bool Int(int32_t& out) {
    SkipSpace();
    size_t p = pos;
    bool negative = false;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) negative = s[p++] == '-';
    // pos has not passed the sign yet, so a failed read leaves out unchanged and a lone "-" in
    // place.
    if (p >= s.size() || s[p] < '0' || s[p] > '9') return false;
    int64_t v = 0;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
      // Further digits are consumed but no longer added, which keeps v far inside 64 bits. The
      // limit is one above INT32_MAX so that -2147483648 is still reached exactly.
      if (v <= int64_t(INT32_MAX) + 1) v = v * 10 + (s[p] - '0');
      ++p;
    }
    if (negative) v = -v;
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    out = int32_t(v);
    pos = p;
    return true;
  }
};

// Calls fn(line without leading blanks) for every line that is not a comment.
template <typename Fn>
void ForEachLine(std::string_view text, bool strip_cr, Fn&& fn) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Names cut at commas are trimmed of spaces and tabs only, so a carriage return left here
    // would stick to the last one and hide its ".sgt".
    if (strip_cr && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t first = line.find_first_not_of(" \t");
    if (first != std::string_view::npos) {
      line.remove_prefix(first);
      bool blank = line.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos;
      if (!blank && line[0] != ';' && line[0] != '#') fn(line);
    }
    if (end == text.size()) break;
    start = end + 1;
  }
}

// "Battle.SGT" becomes "battle"; a bare ".sgt" becomes an empty name.
std::string SegmentName(std::string_view item) {
  std::string name = AsciiLower(std::string(item));
  if (name.size() > 3 && name.compare(name.size() - 4, 4, ".sgt") == 0) name.resize(name.size() - 4);
  return name;
}

}  // namespace

int32_t FindControlValue(std::string_view text, std::string_view keyword, int32_t fallback) {
  const std::string key = AsciiUpper(std::string(keyword));
  bool found = false;
  int32_t result = fallback;
  ForEachLine(text, false, [&](std::string_view line) {
    // The walk over the lines cannot be stopped from here, so later lines are ignored once a value
    // is found.
    if (found) return;
    LineScan scan{line};
    std::string word;
    int32_t value = 0;
    if (scan.Word(word) && scan.Int(value) && AsciiUpper(word) == key) {
      result = value;
      found = true;
    }
  });
  return result;
}

IntensityTable ParseIntensityLines(std::string_view text) {
  IntensityTable table;
  constexpr std::string_view kKeyword = "INTENSITY";
  ForEachLine(text, true, [&](std::string_view line) {
    // The keyword must be in upper case here, unlike in FindControlValue.
    if (line.substr(0, kKeyword.size()) != kKeyword) return;
    LineScan scan{line, kKeyword.size()};
    int32_t number = 0;
    IntensityEntry entry;
    if (!scan.Int(number) || !scan.Int(entry.repeats) || !scan.Int(entry.nextIntensity)) return;
    // Names are split at commas alone and may contain spaces: "INTENSITY 3 -1 0 Calm.sgt, Big
    // Fight.sgt" gives number 3, repeats -1, next 0 and the names "calm" and "big fight".
    std::string_view rest = line.substr(scan.pos);
    for (;;) {
      size_t comma = rest.find(',');
      std::string_view field = rest.substr(0, comma);
      size_t a = field.find_first_not_of(" \t");
      if (a != std::string_view::npos) {
        size_t b = field.find_last_not_of(" \t");
        std::string name = SegmentName(field.substr(a, b - a + 1));
        if (!name.empty()) entry.segments.push_back(std::move(name));
      }
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    table.emplace(number, std::move(entry));  // the first line for a number wins
  });
  return table;
}

TransitionTable ParseTransitionLines(std::string_view text) {
  TransitionTable table;
  constexpr std::string_view kKeyword = "TRANSITION";
  ForEachLine(text, true, [&](std::string_view line) {
    if (line.substr(0, kKeyword.size()) != kKeyword) return;
    LineScan scan{line, kKeyword.size()};
    TransitionEntry entry;
    if (!scan.Int(entry.from) || !scan.Int(entry.to) || !scan.Word(entry.boundary) || !scan.Word(entry.option))
      return;
    entry.boundary = AsciiUpper(entry.boundary);
    entry.option = AsciiUpper(entry.option);
    std::string segment;
    // The segment is optional and a single word, so a name with a space is cut at it.
    if (scan.Word(segment)) entry.segment = SegmentName(segment);
    table.emplace(std::make_pair(entry.from, entry.to), std::move(entry));
  });
  return table;
}

}  // namespace drev::audio
