#pragma once
// Frame dumps of the flat view: the back buffer written as numbered PNG files at a fixed
// interval (VORLEN_DUMP_FRAMES=1, VORLEN_DUMP_START, VORLEN_DUMP_INTERVAL,
// VORLEN_DUMP_INWORLD, VORLEN_DUMP_DIR), at most 80 a run; and the one-time object-table
// dump VORLEN_DUMP_OBJECTS=<seconds after the first in-world frame>. The folder is made
// when the first dump is due; one that cannot be made is logged once and frame dumps stop. A
// dump that cannot be written is logged as an error and does not count. GL thread only.
#include <cstdint>
#include <string>
#include <vector>

namespace drev::engine {

struct FrameDumpSettings {
  bool enabled = false;
  double start = 0.0;     // seconds on the stopwatch
  double interval = 1.0;  // seconds
  bool inWorldOnly = false;
  std::string directory = "/tmp";
  double objectsAfter = -1.0;  // seconds after the first in-world frame; negative: off
};

// The tunables above (read by the caller once per run).
FrameDumpSettings ReadFrameDumpSettings();

// Writes RGBA rows given bottom row first (as GL reads them) as a top-down PNG. False
// when the file could not be written.
bool WriteRgbaPng(const std::string& path, int width, int height, const std::vector<uint8_t>& bottom_up);

enum class ObjectDumpStep : uint8_t { kNone, kDump, kWarnWorker };

class FrameDumper {
 public:
  static constexpr int kMaxDumps = 80;

  explicit FrameDumper(FrameDumpSettings settings) : settings_(std::move(settings)) {}

  // Once per presented frame, after everything is drawn: when a dump is due, reads the
  // bound read framebuffer (width x height) and writes "<dir>/drev_NN.png". True when a
  // file was written.
  bool AfterFrame(double now, bool in_world, int width, int height);

  // Once per presented frame: whether the object tables are to be dumped now (inline
  // frames), or the worker must say once that it cannot (the pools belong to it).
  ObjectDumpStep ObjectDump(double now, bool in_world, bool inline_frame);

  int Written() const { return written_; }
  const FrameDumpSettings& Settings() const { return settings_; }
  // "<dir>/drev_NN.png" for dump number n.
  std::string DumpPath(int n) const;

 private:
  FrameDumpSettings settings_;
  double next_ = -1.0;  // the next dump time; the start until the first attempt
  int written_ = 0;
  bool folderChecked_ = false;
  std::vector<uint8_t> pixels_;
  double objects_start_ = -1.0;
  bool objects_done_ = false;
};

}  // namespace drev::engine
