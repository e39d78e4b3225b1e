/*
 * Finds the movie library near the executable, opens it and keeps the table its one export
 * returns. LoadVideoPluginBesideExecutable builds two candidate paths and hands them to Load in
 * turn. handle_ and info_ are set only once every step has succeeded, so a failed Load leaves the
 * object empty.
 */
#include "app/video_plugin.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "cinedeck.h"

namespace drev::engine {
namespace {
constexpr const char* kExportName = "drev_video_plugin_info";
}

bool VideoPlugin::Load(const std::string& absolute_path) {
  Unload();
  // Only absolute paths: dlopen would otherwise search LD_LIBRARY_PATH and the system
  // folders, or resolve against the working directory.
  if (absolute_path.empty() || absolute_path[0] != '/') return false;
  if (access(absolute_path.c_str(), R_OK) != 0) return false;
  // RTLD_NOW makes an unresolved function fail here, not at a later call; RTLD_LOCAL keeps the
  // library's symbols from resolving those of libraries loaded later.
  void* handle = dlopen(absolute_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // The file is there but cannot be loaded: say why, so "not found" is not the only word.
    const char* why = dlerror();
    std::fprintf(stderr, "VideoPlugin: %s could not be loaded: %s\n", absolute_path.c_str(), why ? why : "unknown error");
    return false;
  }
  auto entry = reinterpret_cast<VideoPluginInfoFn>(dlsym(handle, kExportName));
  if (!entry) {
    std::fprintf(stderr, "VideoPlugin: symbol '%s' not found in %s\n", kExportName, absolute_path.c_str());
    dlclose(handle);
    return false;
  }
  const VideoPluginInfo* info = entry();
  if (!info) {
    std::fprintf(stderr, "VideoPlugin: plugin info returned null from %s\n", absolute_path.c_str());
    dlclose(handle);
    return false;
  }
  handle_ = handle;
  info_ = info;
  return true;
}

void VideoPlugin::Unload() {
  // Cleared first, because the table may lie inside the library that dlclose can unmap. A repeated
  // call finds no handle and closes nothing.
  info_ = nullptr;
  if (handle_) {
    dlclose(handle_);
    handle_ = nullptr;
  }
}

std::string ExecutableDirectory() {
  std::vector<char> buffer(4096);
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return {};
  // readlink writes no terminating zero, so the length comes from n.
  std::string path(buffer.data(), static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

const char* VideoPluginFileName() { return "cinedeck.so"; }

bool LoadVideoPluginBesideExecutable(VideoPlugin* plugin, const std::string& exe_dir) {
  if (!plugin || exe_dir.empty() || exe_dir[0] != '/') return false;
  // For the root folder the base is empty, giving /cinedeck.so and not //cinedeck.so.
  const std::string base = exe_dir == "/" ? std::string() : exe_dir;
  if (plugin->Load(base + "/" + VideoPluginFileName())) return true;
  return plugin->Load(base + "/plugins/" + VideoPluginFileName());
}

}  // namespace drev::engine
