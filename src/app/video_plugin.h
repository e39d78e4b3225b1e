#pragma once
// The movie plug-in library: loaded only from an absolute path beside the executable,
// never through the library search path or the working directory.
#include <string>

struct VideoPluginInfo;

namespace drev::engine {

class VideoPlugin {
 public:
  VideoPlugin() = default;
  ~VideoPlugin() { Unload(); }
  VideoPlugin(const VideoPlugin&) = delete;
  VideoPlugin& operator=(const VideoPlugin&) = delete;

  // Loads the library at an absolute path (a relative path is refused) and binds its
  // one export. A missing file gives false silently; a missing export or a null table
  // is reported on standard error and the library is freed.
  bool Load(const std::string& absolute_path);
  void Unload();
  bool Loaded() const { return info_ != nullptr; }
  const VideoPluginInfo* Info() const { return info_; }

 private:
  void* handle_ = nullptr;
  const VideoPluginInfo* info_ = nullptr;
};

// The folder of the running executable (from /proc/self/exe), without a trailing slash;
// empty when it cannot be found.
std::string ExecutableDirectory();
// The plug-in file name of this platform ("cinedeck.so").
const char* VideoPluginFileName();
// Tries "<exe dir>/cinedeck.so", then "<exe dir>/plugins/cinedeck.so".
bool LoadVideoPluginBesideExecutable(VideoPlugin* plugin, const std::string& exe_dir);

}  // namespace drev::engine
