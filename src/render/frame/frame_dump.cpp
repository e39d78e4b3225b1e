/*
 * Decides, frame by frame, when to write the back buffer to a PNG and when the single object-table
 * dump is due. The settings are read from the environment and handed to FrameDumper, whose
 * AfterFrame and ObjectDump keep separate clocks and do not affect each other.
 */
#include "render/frame/frame_dump.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/base/env_config.h"
#include "app/base/log.h"
#include "render/core/gl_functions.h"

namespace drev::engine {

FrameDumpSettings ReadFrameDumpSettings() {
  FrameDumpSettings s;
  const char* on = GetEnvConfig("VORLEN_DUMP_FRAMES");
  // Only the exact text "1" switches this on; "true" or "01" leaves it off.
  s.enabled = on && std::strcmp(on, "1") == 0;
  s.start = EnvDouble("VORLEN_DUMP_START", 0.0);
  s.interval = EnvDouble("VORLEN_DUMP_INTERVAL", 1.0);
  const char* in_world = GetEnvConfig("VORLEN_DUMP_INWORLD");
  s.inWorldOnly = in_world && std::strcmp(in_world, "1") == 0;
  const char* dir = GetEnvConfig("VORLEN_DUMP_DIR");
  if (dir && *dir) s.directory = dir;
  s.objectsAfter = EnvDouble("VORLEN_DUMP_OBJECTS", -1.0);
  return s;
}

std::string FrameDumper::DumpPath(int n) const {
  char name[32];
  std::snprintf(name, sizeof name, "/drev_%02d.png", n);
  return settings_.directory + name;
}

bool FrameDumper::AfterFrame(double now, bool in_world, int width, int height) {
  if (!settings_.enabled || written_ >= kMaxDumps) return false;
  if (settings_.inWorldOnly && !in_world) return false;
  if (next_ < 0.0) next_ = settings_.start;
  if (now < next_ || width <= 0 || height <= 0) return false;
  // Counted from this frame, not from the missed due time, so a stall causes no burst: due at 5.0
  // but reached at 5.4 with interval 1, the next is 6.4. It is set before the write, so a failure
  // also waits an interval.
  next_ = now + settings_.interval;
  if (!folderChecked_) {
    folderChecked_ = true;
    std::error_code ec;
    std::filesystem::create_directories(settings_.directory, ec);
    if (!std::filesystem::is_directory(settings_.directory)) {
      LogMessage(2, "Frame dumps off: the folder %s cannot be made (%s)", settings_.directory.c_str(),
                 ec ? ec.message().c_str() : "not a folder");
      settings_.enabled = false;
      return false;
    }
  }

  const auto& gl = drev::render::GL();
  pixels_.resize(static_cast<size_t>(width) * height * 4);
  gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  gl.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
  // 4 is GL's default, put back for other readers of pixels.
  gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  // The number advances only on success, so a failed write's name is used again.
  const std::string path = DumpPath(written_);
  if (!WriteRgbaPng(path, width, height, pixels_)) {
    LogMessage(2, "Frame dump failed: could not write %s", path.c_str());
    return false;
  }
  ++written_;
  LogMessage(0, "Dumped frame \xE2\x86\x92 %s", path.c_str());
  return true;
}

// The clock starts at the first in-world frame and keeps running if the world is left: with a
// delay of 10 and a start at 32, the step comes at 42. Either answer uses up the one dump.
ObjectDumpStep FrameDumper::ObjectDump(double now, bool in_world, bool inline_frame) {
  if (settings_.objectsAfter < 0.0 || objects_done_) return ObjectDumpStep::kNone;
  if (objects_start_ < 0.0) {
    if (!in_world) return ObjectDumpStep::kNone;
    objects_start_ = now;
  }
  if (now - objects_start_ < settings_.objectsAfter) return ObjectDumpStep::kNone;
  objects_done_ = true;
  return inline_frame ? ObjectDumpStep::kDump : ObjectDumpStep::kWarnWorker;
}

}  // namespace drev::engine
