/*
 * Turns the bytes of a growing text file into script commands and problems. Poll opens the file
 * anew, reads on from the offset where it last stopped and hands each block to Feed, which gathers
 * bytes up to a newline and gives the whole line to ParseLine. ParseLine answers a line with one
 * command, with one problem, or with nothing when it is blank or a remark. The unfinished line and
 * the line number live in the reader, so one reader must stay with one file from its first byte
 * on.
 */
#include "control_script.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "sim_xr_profiles.h"

namespace simxr {
namespace {

// Feed keeps at most one byte more than this, and that extra byte is the mark of an overlong line.
// The text of the refusal in Feed names the same number.
constexpr size_t kLongestLine = 4096;

// The line's words, into kept storage.
void Words(const std::string& line, std::vector<std::string_view>* out) {
  std::vector<std::string_view>& words = *out;
  words.clear();
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
    size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
    if (end > at) words.push_back(std::string_view(line).substr(at, end - at));
    at = end;
  }
}

// Accepts a word only when strtof uses all of it, so "1.5x" is refused, as are "nan", "inf" and an
// out-of-range "1e99". On failure the output is left untouched.
bool Number(std::string_view word, float* out) {
  // A word is at most a line long; strtof wants it terminated.
  char text[kLongestLine + 2];
  if (word.empty() || word.size() >= sizeof text) return false;
  std::memcpy(text, word.data(), word.size());
  text[word.size()] = 0;
  errno = 0;
  char* end = nullptr;
  const float v = std::strtof(text, &end);
  if (errno != 0 || !end || *end != 0 || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

int Hand(std::string_view word) { return word == "left" ? 0 : word == "right" ? 1 : -1; }

}  // namespace

void ControlScriptReader::Feed(const char* bytes, size_t count, std::vector<ScriptCommand>* commands,
                               std::vector<ScriptProblem>* problems) {
  for (size_t i = 0; i < count; ++i) {
    const char c = bytes[i];
    if (c != '\n') {
      // An overlong line is cut here and refused when its newline comes.
      if (partial_.size() <= kLongestLine) partial_.push_back(c);
      continue;
    }
    // Counted before the line is judged, so blank, refused and overlong lines all keep the numbers
    // in step with the file.
    ++line_;
    // A line of exactly 4096 bytes still passes; byte 4097 is stored and tips it over.
    if (partial_.size() > kLongestLine) {
      problems->push_back({line_, "longer than 4096 bytes"});
    } else {
      ParseLine(partial_, commands, problems);
    }
    partial_.clear();
  }
}

// The words are views into the line, which Feed clears afterwards, so whatever a command keeps is
// copied into its own strings here. A refusal returns before the push at the end, so a bad line
// leaves no half-filled command.
void ControlScriptReader::ParseLine(const std::string& line, std::vector<ScriptCommand>* commands,
                                    std::vector<ScriptProblem>* problems) {
  Words(line, &words_);
  const std::vector<std::string_view>& w = words_;
  // Reading the first character needs no check, since Words stores no empty word.
  if (w.empty() || w[0][0] == '#') return;
  auto refuse = [&](const std::string& why) { problems->push_back({line_, why}); };
  ScriptCommand cmd;
  cmd.line = line_;
  size_t at = 0;
  if (w[0][0] == '@') {
    cmd.relative = w[0].size() > 1 && w[0][1] == '+';
    const std::string_view digits = w[0].substr(cmd.relative ? 2 : 1);
    // Twelve digits at most keep the sum below far inside 64 bits.
    if (digits.empty() || digits.size() > 12 || digits.find_first_not_of("0123456789") != std::string_view::npos)
      return refuse("'" + std::string(w[0]) + "' is no frame (@ or @+ and a whole number)");
    cmd.wait_frame = 0;
    for (char d : digits) cmd.wait_frame = cmd.wait_frame * 10 + static_cast<uint64_t>(d - '0');
    at = 1;
  }
  if (at >= w.size()) return refuse("a setting is missing after the frame");
  const std::string_view what = w[at++];
  auto pose = [&](size_t first) -> bool {
    const size_t n = w.size() - first;
    // Counts all words to the end of the line, so a surplus word is refused as well.
    if (n != 3 && n != 7) {
      refuse(std::string(what) + " needs a position (3 numbers) and may have a rotation (4 more)");
      return false;
    }
    float v[7] = {0, 0, 0, 0, 0, 0, 1};
    for (size_t i = 0; i < n; ++i)
      if (!Number(w[first + i], &v[i])) {
        refuse("'" + std::string(w[first + i]) + "' is no number");
        return false;
      }
    if (n == 7) {
      // Scaled to length 1, so that "0 0 0 2" becomes the identity 0 0 0 1; the pose maths inverts
      // a rotation by its conjugate, which holds for unit quaternions only.
      const float len = std::sqrt(v[3] * v[3] + v[4] * v[4] + v[5] * v[5] + v[6] * v[6]);
      if (!(len > 1e-6f)) {
        refuse("the rotation has no length");
        return false;
      }
      for (int i = 3; i < 7; ++i) v[i] /= len;
    }
    // The script gives position before rotation, Pose takes the rotation first, hence the crossed
    // indices.
    cmd.pose = Pose{v[3], v[4], v[5], v[6], v[0], v[1], v[2]};
    return true;
  };
  if (what == "head") {
    cmd.target = ScriptTarget::kHead;
    if (!pose(at)) return;
  } else if (what == "grip" || what == "aim" || what == "hand" || what == "input") {
    cmd.target = what == "grip" ? ScriptTarget::kGrip
                 : what == "aim" ? ScriptTarget::kAim
                 : what == "hand" ? ScriptTarget::kHand
                                  : ScriptTarget::kInput;
    if (at >= w.size() || Hand(w[at]) < 0) return refuse(std::string(what) + " needs left or right");
    cmd.hand = Hand(w[at++]);
    if (cmd.target != ScriptTarget::kInput) {
      if (!pose(at)) return;
    } else {
      if (at >= w.size()) return refuse("input needs a component and a value");
      cmd.component = w[at++];
      // Checked while parsing, so a misspelt component is reported with its line number instead of
      // setting a value that no binding reads.
      if (!AnyProfileHasInput(cmd.hand, cmd.component))
        return refuse("unknown input path '/user/hand/" + std::string(cmd.hand ? "right" : "left") + "/input/" +
                      cmd.component + "'");
      const size_t n = w.size() - at;
      if (n < 1 || n > 2 || !Number(w[at], &cmd.x) || (n == 2 && !Number(w[at + 1], &cmd.y)))
        return refuse("input needs one or two numbers after the component");
    }
  } else if (what == "keep") {
    cmd.target = ScriptTarget::kKeep;
    if (w.size() - at != 1 || w[at].size() > 6 || w[at].find_first_not_of("0123456789") != std::string_view::npos)
      return refuse("keep needs a count of frames (a whole number below a million)");
    cmd.frames = 0;
    for (char d : w[at]) cmd.frames = cmd.frames * 10 + static_cast<uint32_t>(d - '0');
  } else if (what == "time") {
    cmd.target = ScriptTarget::kTime;
    if (w.size() - at != 1 || (w[at] != "on" && w[at] != "off")) return refuse("time needs on or off");
    cmd.on = w[at] == "on";
  } else if (what == "hold") {
    cmd.target = ScriptTarget::kHold;
    if (w.size() - at != 1 || (w[at] != "on" && w[at] != "off")) return refuse("hold needs on or off");
    cmd.on = w[at] == "on";
  } else if (what == "mark") {
    cmd.target = ScriptTarget::kMark;
    if (at >= w.size()) return refuse("mark needs a text");
    // The rest of the line, its inner spaces kept.
    cmd.text.assign(w[at].data(), static_cast<size_t>(w.back().data() + w.back().size() - w[at].data()));
  } else {
    return refuse("no setting is named '" + std::string(what) + "'");
  }
  commands->push_back(std::move(cmd));
}

// The file is opened and closed on each poll, and in binary mode, so that the offset counts plain
// bytes.
bool ControlScriptFile::Poll(ControlScriptReader& reader, std::vector<ScriptCommand>* commands,
                             std::vector<ScriptProblem>* problems) {
  FILE* f = std::fopen(path_.c_str(), "rb");
  if (!f) {
    if (!said_missing_) std::fprintf(stderr, "[simxr] cannot read the control script '%s' (yet)\n", path_.c_str());
    said_missing_ = true;
    return false;
  }
  if (std::fseek(f, offset_, SEEK_SET) == 0) {
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
      reader.Feed(buffer, n, commands, problems);
      // Moves by what was really read, so the next poll starts at the first byte not yet fed, even
      // in the middle of a line.
      offset_ += static_cast<long>(n);
    }
  }
  std::fclose(f);
  return true;
}

}  // namespace simxr
