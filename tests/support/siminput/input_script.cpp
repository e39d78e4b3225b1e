/*
 * Turns script text into input events, or into a list of refused lines with the reason for each.
 * ParseScript takes words off the front of a line with NextWord and carries the last accepted
 * frame along, because relative frames and the order check depend on it. SplitAtWaits cuts the
 * same text into blocks and shares WaitWord with the parser, so both agree on what a wait word
 * looks like. No state is kept between calls: a caller that parses appended lines passes the
 * position in as a ScriptPlace.
 */
#include "input_script.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace drev::test::siminput {
namespace {

constexpr size_t kMaxText = 31;  // what an SDL text event carries, less its terminator
constexpr uint64_t kMaxFrame = 1ull << 40;
constexpr long kMaxMotion = 100000;
constexpr size_t kMaxMarkText = 200;

// Carriage returns count as blanks here, so lines ending in "\r\n" read like those ending in "\n".
std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return s.substr(a, b - a);
}

// Splits off the first blank-separated word; `rest` keeps the remainder, trimmed.
std::string NextWord(std::string& rest) {
  rest = Trim(rest);
  size_t end = 0;
  while (end < rest.size() && rest[end] != ' ' && rest[end] != '\t') ++end;
  std::string word = rest.substr(0, end);
  // Trimming the remainder lets callers test rest.empty() to learn that nothing more stands on the
  // line.
  rest = Trim(rest.substr(end));
  return word;
}

bool WholeNumber(const std::string& word, long min, long max, long* out) {
  if (word.empty()) return false;
  // strtol sets errno on overflow but does not clear it on success, so an old error would
  // otherwise refuse a good number.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(word.c_str(), &end, 10);
  // The whole word has to be used up: "12x" stops at the x and is refused.
  if (errno != 0 || !end || *end != 0 || v < min || v > max) return false;
  *out = v;
  return true;
}

bool Frame(const std::string& word, uint64_t previous, uint64_t* out) {
  const bool relative = !word.empty() && word[0] == '+';
  const std::string digits = relative ? word.substr(1) : word;
  // The digit test keeps out signs and blanks that strtoull would accept. Twelve digits reach at
  // most 999999999999, still below kMaxFrame (2^40), so that limit matters for relative sums.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 12) return false;
  const uint64_t v = std::strtoull(digits.c_str(), nullptr, 10);
  *out = relative ? previous + v : v;
  return *out <= kMaxFrame;
}

// "wait" or "wait/<limit>", with the limit (false for any other word or a bad limit).
bool WaitWord(const std::string& word, long* limit) {
  if (word == "wait") {
    *limit = kDefaultWaitLimit;
    return true;
  }
  return word.compare(0, 5, "wait/") == 0 && WholeNumber(word.substr(5), 1, 1000000, limit);
}

}  // namespace

// A refused line adds an error and leaves `previous` alone, and reading goes on, so one pass
// reports all bad lines.
Script ParseScript(const std::string& text, ScancodeLookup lookup, const ScriptPlace& place) {
  Script script;
  uint64_t previous = place.previous;
  int number = place.first_line - 1;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = Trim(text.substr(at, end - at));
    at = end + 1;
    ++number;
    if (line.empty() || line[0] == '#') continue;
    auto refuse = [&](const std::string& why) { script.errors.push_back({number, why}); };

    std::string rest = line;
    const std::string frameWord = NextWord(rest);
    ScriptEvent e;
    // Kept after the frame word is taken off: "12 key down W" leaves "key down W".
    e.line = rest;
    e.number = number;
    // The later of the two frames is the base for "+n": with previous 100 and read 250, "+10" is
    // frame 260. A plain number is held against `previous` alone, so frame 120 would still pass
    // there.
    if (!Frame(frameWord, std::max(previous, place.read), &e.frame)) {
      refuse("'" + frameWord + "' is no frame (a whole number or +n)");
      continue;
    }
    if (e.frame < previous) {
      refuse("frame " + std::to_string(e.frame) + " comes before frame " + std::to_string(previous));
      continue;
    }
    const std::string kind = NextWord(rest);
    if (kind == "key") {
      const std::string state = NextWord(rest);
      if (state != "down" && state != "up") {
        refuse("key needs down or up");
        continue;
      }
      e.kind = EventKind::kKey;
      e.down = state == "down";
      std::string name = rest;
      // Key names may hold blanks ("Left Shift"), so the rest of the line is the name and "repeat"
      // is cut off its end. After "key up" the word stays part of the name.
      if (e.down && name.size() > 7 && name.compare(name.size() - 7, 7, " repeat") == 0) {
        e.repeat = true;
        name = Trim(name.substr(0, name.size() - 7));
      }
      long code = 0;
      if (name.empty()) {
        refuse("key needs a key name");
        continue;
      }
      if (name[0] == '#') {
        if (!WholeNumber(name.substr(1), 1, 511, &code)) {
          refuse("'" + name + "' is no scancode (#1 to #511)");
          continue;
        }
      } else {
        // Without a lookup function a named key is refused, while "#<scancode>" still works.
        code = lookup ? lookup(name.c_str()) : 0;
        if (code <= 0) {
          refuse("no key is named '" + name + "'");
          continue;
        }
      }
      e.scancode = static_cast<int32_t>(code);
    } else if (kind == "text") {
      if (rest.empty() || rest.size() > kMaxText) {
        refuse("text needs 1 to 31 bytes");
        continue;
      }
      e.kind = EventKind::kText;
      e.text = rest;
    } else if (kind == "motion") {
      long dx = 0, dy = 0;
      // The two declarations run left to right, so `a` gets the first word and `b` the second.
      const std::string a = NextWord(rest), b = NextWord(rest);
      if (!WholeNumber(a, -kMaxMotion, kMaxMotion, &dx) || !WholeNumber(b, -kMaxMotion, kMaxMotion, &dy) ||
          !rest.empty()) {
        refuse("motion needs two whole numbers (dx dy)");
        continue;
      }
      e.kind = EventKind::kMotion;
      e.dx = static_cast<int32_t>(dx);
      e.dy = static_cast<int32_t>(dy);
    } else if (kind == "button") {
      const std::string state = NextWord(rest), which = NextWord(rest);
      // 0 marks an unknown or missing button word and is refused below.
      const uint8_t button = which == "left" ? 1 : which == "middle" ? 2 : which == "right" ? 3 : 0;
      if ((state != "down" && state != "up") || button == 0 || !rest.empty()) {
        refuse("button needs down or up and left, middle or right");
        continue;
      }
      e.kind = EventKind::kButton;
      e.down = state == "down";
      e.button = button;
    } else if (kind == "wheel") {
      long dy = 0;
      // The || order matters: NextWord has to take the number off before `rest` is tested for
      // leftovers.
      if (!WholeNumber(NextWord(rest), -100, 100, &dy) || dy == 0 || !rest.empty()) {
        refuse("wheel needs a whole number of notches other than 0 (-100 to 100)");
        continue;
      }
      e.kind = EventKind::kWheel;
      e.dy = static_cast<int32_t>(dy);
    } else if (kind == "window") {
      const std::string change = NextWord(rest);
      e.kind = EventKind::kWindow;
      if (change == "focus-lost") e.window = WindowChange::kFocusLost;
      else if (change == "focus-gained") e.window = WindowChange::kFocusGained;
      else if (change == "minimised") e.window = WindowChange::kMinimised;
      else if (change == "restored") e.window = WindowChange::kRestored;
      else if (change == "resized") e.window = WindowChange::kResized;
      else {
        refuse("window needs focus-lost, focus-gained, minimised, restored or resized");
        continue;
      }
      if (e.window == WindowChange::kResized) {
        long w = 0, h = 0;
        const std::string a = NextWord(rest), b = NextWord(rest);
        if (!WholeNumber(a, 1, 16384, &w) || !WholeNumber(b, 1, 16384, &h)) {
          refuse("window resized needs a width and a height (1 to 16384)");
          continue;
        }
        e.width = static_cast<int32_t>(w);
        e.height = static_cast<int32_t>(h);
      }
      if (!rest.empty()) {
        refuse("window " + change + " takes nothing more");
        continue;
      }
    } else if (kind == "mark" || kind.compare(0, 4, "wait") == 0) {
      long limit = 0;
      // Any word beginning with "wait" comes here, so "wait/0" is refused as a bad wait and not as
      // an unknown event.
      const bool wait = kind != "mark";
      if (wait && !WaitWord(kind, &limit)) {
        refuse("'" + kind + "' is no wait (wait or wait/<frames>, 1 to 1000000)");
        continue;
      }
      if (rest.empty() || rest.size() > kMaxMarkText) {
        refuse(kind + " needs a text of 1 to 200 bytes");
        continue;
      }
      e.kind = wait ? EventKind::kWait : EventKind::kMark;
      e.limit = static_cast<uint32_t>(limit);
      e.text = rest;
    } else if (kind == "quit") {
      if (!rest.empty()) {
        refuse("quit takes nothing more");
        continue;
      }
      e.kind = EventKind::kQuit;
    } else {
      refuse(kind.empty() ? "an event is missing after the frame" : "no event is named '" + kind + "'");
      continue;
    }
    previous = e.frame;
    script.events.push_back(std::move(e));
  }
  // One error empties the events, so a caller cannot play part of a script by mistake.
  if (!script.errors.empty()) script.events.clear();
  return script;
}

std::vector<ScriptBlock> SplitAtWaits(const std::string& text) {
  // Starting with one block keeps back() valid and gives even an empty script a block. A wait on
  // the last line leaves an empty block after it.
  std::vector<ScriptBlock> blocks(1);
  int number = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // The newline stays with its line, so the blocks joined together give the script back
    // unchanged.
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string raw = text.substr(at, end - at);
    at = end;
    ++number;
    blocks.back().text += raw;
    std::string rest = Trim(raw.back() == '\n' ? raw.substr(0, raw.size() - 1) : raw);
    if (rest.empty() || rest[0] == '#') continue;
    NextWord(rest);  // the frame
    long limit = 0;
    // Lines are not checked here: a wait without a text, or a malformed event, is counted as
    // handed and left for ParseScript to refuse.
    if (!WaitWord(NextWord(rest), &limit) || rest.empty()) {
      ++blocks.back().handed;
      continue;
    }
    blocks.back().wait = rest;
    blocks.back().wait_line = number;
    blocks.emplace_back();
  }
  return blocks;
}

}  // namespace drev::test::siminput
