#pragma once
// Reading the log and frame dumps of a program run on the demo data: texts expected in
// order, where a text occurs, the numbers after a text, the frame dumps logged between two
// places, and the crate's wood in a dump; and the lines of a file typed by hand for such a run
// (the scripted input that follows what the program logs is support/siminput/scripted_run.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/base/child_process.h"
#include "support/render_frame/png_reader.h"
#include "support/time_scale.h"

namespace drev::test {

// A run of the program in `folder` on the demo mission: both streams in one log, a hidden
// window, no sound device, the mission started at once, the automation switches other runs
// may leave set unset, at most 100 seconds (within the program tests' default limit of 120;
// both longer in a sanitizer build); `more` is added to the environment.
inline ChildOptions DemoMissionRunOptions(const std::string& folder,
                                          const std::vector<std::pair<std::string, std::string>>& more) {
  ChildOptions options;
  options.working_dir = folder;
  options.merge_streams = true;
  options.set_env = {{"VORLEN_HIDDEN_WINDOW", "1"},
                     {"ALSOFT_DRIVERS", "null"},
                     {"VORLEN_AUTOSTART", "1"},
                     {"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"}};
  options.set_env.insert(options.set_env.end(), more.begin(), more.end());
  options.unset_env = {"VORLEN_REPLAY", "VORLEN_SPLIT_OBJSYS", "VORLEN_QUIT_AFTER_FRAMES", "VORLEN_AUTOWALK",
                       "VORLEN_AUTOLOAD", "VORLEN_AUTOSAVE", "VORLEN_AUTOADVANCE", "VORLEN_GAME_CONVARS"};
  options.stop_after_seconds = 100 * kTimeScale;
  return options;
}

// Finds `texts` in `log` one after another from `from`; the end of the last one, or npos
// (with a failed expectation naming the missing text) when one is not there.
inline size_t FindInOrder(const std::string& log, const std::vector<std::string>& texts, size_t from = 0) {
  size_t at = from;
  for (const std::string& text : texts) {
    const size_t found = log.find(text, at);
    EXPECT_NE(found, std::string::npos) << "missing after byte " << at << ": " << text << "\n"
                                        << log.substr(at < log.size() ? at : log.size(), 8000);
    if (found == std::string::npos) return std::string::npos;
    at = found + text.size();
  }
  return at;
}

// The lines of `log` that hold one of `kinds`, each after its line number: what a failure's
// message shows of a run, the lines of the kinds the test waits for in their order (with the
// runtime's or the dumps' frame lines among the kinds, the frames they fell in).
inline std::string LinesOfKinds(const std::string& log, const std::vector<std::string>& kinds) {
  std::string lines;
  size_t number = 1;
  for (size_t start = 0; start < log.size(); ++number) {
    const size_t end = std::min(log.find('\n', start), log.size());
    const std::string_view line(log.data() + start, end - start);
    for (const std::string& kind : kinds)
      if (line.find(kind) != std::string_view::npos) {
        lines += std::to_string(number) + ": " + std::string(line) + "\n";
        break;
      }
    start = end + 1;
  }
  return lines;
}

// Where `text` starts, each time it occurs at or after `from`.
inline std::vector<size_t> PlacesOf(const std::string& log, const std::string& text, size_t from = 0) {
  std::vector<size_t> places;
  for (size_t at = log.find(text, from); at != std::string::npos; at = log.find(text, at + 1)) places.push_back(at);
  return places;
}

// The `count` numbers, separated by commas, right after `prefix` at its first place at or
// after `from`; false when it is not there or a number is missing. `at` gets where the prefix
// was found.
inline bool NumbersAfter(const std::string& log, const std::string& prefix, size_t from, int count, float* out,
                         size_t* at = nullptr) {
  const size_t found = log.find(prefix, from);
  if (found == std::string::npos) return false;
  if (at) *at = found;
  const char* p = log.c_str() + found + prefix.size();
  for (int i = 0; i < count; ++i) {
    char* end = nullptr;
    out[i] = std::strtof(p, &end);
    if (end == p) return false;
    p = *end == ',' ? end + 1 : end;
  }
  return true;
}

// The number right after `prefix`, each time the prefix occurs at or after `from` (a place
// without a number is skipped).
inline std::vector<float> NumberAfterEach(const std::string& log, const std::string& prefix, size_t from = 0) {
  std::vector<float> numbers;
  for (size_t at : PlacesOf(log, prefix, from)) {
    float n = 0;
    if (NumbersAfter(log, prefix, at, 1, &n)) numbers.push_back(n);
  }
  return numbers;
}

// The files of the "Dumped frame → " lines between the two positions (none when `from` is
// npos).
inline std::vector<std::string> DumpsBetween(const std::string& log, size_t from, size_t to) {
  std::vector<std::string> files;
  const std::string mark = "Dumped frame \xE2\x86\x92 ";
  if (from == std::string::npos) return files;
  for (size_t at = log.find(mark, from); at < to && at != std::string::npos; at = log.find(mark, at + 1)) {
    const size_t start = at + mark.size();
    files.push_back(log.substr(start, log.find('\n', start) - start));
  }
  return files;
}

// The frame dumps a run writes at most (the program's own limit).
inline constexpr size_t kRunFrameDumps = 80;

// A series of frame dumps after a place in the log that runs until it has shown what it is to
// show: for a thing that changes on the game's clock, which the dumps (on the wall clock) may
// catch in one state dump after dump on a loaded machine. Each dump logged after `from` (whole
// lines only) is handed to `take` once, in order, with its file; `take` says whether the
// series has shown it by then. Over (true) once `fewest` dumps have come and it has, or `most`
// have come without it, or the run has written `last` dumps in all.
class DumpSeries {
 public:
  using Take = std::function<bool(const std::string& file)>;
  DumpSeries(std::string from, size_t fewest, size_t most, Take take, size_t last = kRunFrameDumps)
      : from_(std::move(from)), fewest_(fewest), most_(most), last_(last), take_(std::move(take)) {}

  bool operator()(const std::string& log) {
    const size_t at = log.find(from_);
    if (at == std::string::npos) return false;
    const size_t complete = log.rfind('\n') + 1;  // npos + 1 is 0
    const std::vector<std::string> files = DumpsBetween(log, at, complete);
    for (; taken_ < files.size(); ++taken_) shown_ = take_(files[taken_]);
    return (taken_ >= fewest_ && shown_) || taken_ >= most_ ||
           DumpsBetween(log, 0, complete).size() >= last_;
  }
  size_t Taken() const { return taken_; }

 private:
  std::string from_;
  size_t fewest_, most_, last_;
  Take take_;
  size_t taken_ = 0;
  bool shown_ = false;
};

// The file of the `n`-th dump logged after `from` (0 the first), empty when there is none.
inline std::string DumpAfter(const std::string& log, size_t from, size_t n) {
  const std::vector<std::string> dumps = DumpsBetween(log, from, log.size());
  return n < dumps.size() ? dumps[n] : std::string();
}

// The largest of `measure` over the first three dumps logged after `from`: on a loaded machine
// the first dump after a mark may be of a frame not yet drawn.
template <typename Measure>
int BestOfFirstDumps(const std::string& log, size_t from, Measure measure) {
  int best = -1;
  for (size_t n = 0; n < 3; ++n) best = std::max(best, measure(DumpAfter(log, from, n)));
  return best;
}

// Pixels (every other one) of the demo crate's wood in a dumped frame: orange-brown, green
// about three quarters of red and blue about a third, which neither the bricks, the door,
// the stripes nor the figure's jacket are. -1 when the file cannot be read.
inline int CrateWoodPixels(const std::string& path) {
  RgbaImage image;
  if (path.empty() || !ReadPngFile(path, &image)) return -1;
  int n = 0;
  for (int y = 0; y < image.height; y += 2) {
    for (int x = 0; x < image.width; x += 2) {
      const uint8_t* p = image.pixels.data() + (static_cast<size_t>(y) * image.width + x) * 4;
      const float r = p[0], g = p[1], b = p[2];
      if (r > 60 && g >= 0.66f * r && g <= 0.82f * r && b >= 0.2f * r && b <= 0.5f * r) ++n;
    }
  }
  return n;
}

// Lines joined with carriage return and line feed, as a text editor on another system would
// save them.
inline std::string Crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Whether a "[follow] pre=(x" line of the player's movement trace between `from` and `to`
// of the log has x beyond `x`.
inline bool TraceBeyondX(const std::string& log, size_t from, size_t to, float x) {
  for (size_t at = log.find("[follow] pre=(", from); at < to; at = log.find("[follow] pre=(", at + 1)) {
    float p[3] = {};
    if (NumbersAfter(log, "[follow] pre=(", at, 3, p) && p[0] > x) return true;
  }
  return false;
}

}  // namespace drev::test
