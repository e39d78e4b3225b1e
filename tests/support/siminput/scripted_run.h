#pragma once
// The process test's side of a script with waits (input_script.h): the script file the
// preloaded library follows gets the script block by block, the next block once the program's
// log holds the text the block before waits for. Poll it with the log as it grows (the
// `stop_when` of a child run).
#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/siminput/input_script.h"

namespace drev::test::siminput {

class ScriptFeed {
 public:
  // Writes the first block into `path` (created anew).
  ScriptFeed(const std::string& script, std::string path) : path_(std::move(path)), blocks_(SplitAtWaits(script)) {
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << blocks_[0].text;
  }

  // Releases every block whose wait the log now holds, each wait looked for once the library
  // logged every event and mark of its block, from the first of those lines (what the block's
  // first key does may show before its last is handed over) and after the line that released
  // the wait before. False once the library said the pending wait passed its
  // limit (Failure() says which).
  bool Poll(const std::string& log) {
    while (failure_.empty() && next_ < blocks_.size()) {
      const ScriptBlock& block = blocks_[next_ - 1];
      const std::string over = "[input-script] line " + std::to_string(block.wait_line) + ": ";
      if (log.find(over, from_) != std::string::npos) {
        failure_ = "script line " + std::to_string(block.wait_line) + ": the log never held '" + block.wait + "'";
        break;
      }
      // The library's lines about the script's progress (an event handed over, a mark
      // reached), whole lines only.
      while (seen_ < due_ + block.handed) {
        const size_t end = log.find('\n', scanned_);
        if (end == std::string::npos) break;  // the line is still being written
        if (log.compare(scanned_, 17, "[siminput] frame ") == 0 || log.compare(scanned_, 20, "[input-script] mark ") == 0) {
          if (seen_ == due_) first_ = scanned_;
          ++seen_;
        }
        scanned_ = end + 1;
      }
      if (seen_ < due_ + block.handed) break;
      const size_t found = FindLogged(log, block.wait, block.handed > 0 ? std::max(from_, first_) : from_);
      if (found == std::string::npos) break;
      const size_t end = log.find('\n', found);
      from_ = end == std::string::npos ? log.size() : end + 1;
      // A last wait still needs a line after it, or the library holds it to its limit.
      due_ += block.handed;
      const std::string& text = blocks_[next_].text;
      std::ofstream(path_, std::ios::binary | std::ios::app) << (text.empty() ? std::string("\n") : text);
      ++next_;
    }
    return failure_.empty();
  }

  // Where a line first holds `text` from `from` on, leaving out the library's lines that repeat
  // script text (the events handed over, the limit reports); its marks count, so a script can
  // wait for its own mark to be reached.
  static size_t FindLogged(const std::string& log, const std::string& text, size_t from) {
    for (size_t at = log.find(text, from); at != std::string::npos; at = log.find(text, at + 1)) {
      const size_t start = at == 0 ? 0 : log.rfind('\n', at - 1) + 1;  // npos + 1 is 0
      if (log.compare(start, 20, "[input-script] line ") != 0 && log.compare(start, 11, "[siminput] ") != 0) return at;
    }
    return std::string::npos;
  }

  // A child run's `stop_when` polling the feed: it stops the run once a wait passed its limit.
  std::function<bool(const std::string&)> StopOnFailure() {
    return [this](const std::string& log) { return !Poll(log); };
  }

  // Every block handed to the library.
  bool Released() const { return next_ == blocks_.size(); }
  const std::string& Failure() const { return failure_; }
  // Where in the log the last released wait's line ends.
  size_t LastReleaseEnd() const { return from_; }

 private:
  std::string path_;
  std::vector<ScriptBlock> blocks_;
  size_t next_ = 1;  // the block to release next
  size_t from_ = 0;
  size_t scanned_ = 0;  // the log read for the library's lines up to here
  size_t first_ = 0;    // where the library's first line about the pending block starts
  int seen_ = 0;        // the library's lines read so far
  int due_ = 0;         // the events and marks of the blocks whose waits were met
  std::string failure_;
};

}  // namespace drev::test::siminput
