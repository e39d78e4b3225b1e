#pragma once
// An eye image the simulated runtime wrote beside its report (binary PPM, top row first), as
// RGB bytes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/base/child_process.h"

namespace drev::test {

struct EyeImage {
  int width = 0, height = 0;
  std::string rgb;
};

// Empty when the file cannot be read or is cut short.
inline EyeImage ReadEye(const std::string& path) {
  const std::string bytes = ReadWholeFile(path);
  int w = 0, h = 0, max = 0, consumed = 0;
  if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &w, &h, &max, &consumed) != 3 || w <= 0 || h <= 0) return {};
  const size_t start = static_cast<size_t>(consumed) + 1;
  if (bytes.size() < start + static_cast<size_t>(w) * h * 3) return {};
  return {w, h, bytes.substr(start, static_cast<size_t>(w) * h * 3)};
}

// The frames whose eye images the runtime kept beside its report in `folder`
// ("<report>.f<frame>.eye<v>.ppm"), in frame order, as each frame's file prefix. A frame
// counts once its second eye is written (the runtime writes eye 0 first).
inline std::vector<std::string> KeptEyeFrames(const std::string& folder,
                                              const std::string& report = "runtime-report.txt") {
  const std::string prefix = report + ".f", last = ".eye1.ppm";
  std::vector<std::pair<long, std::string>> frames;
  std::error_code error;
  for (const auto& e : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = e.path().filename().string();
    if (name.size() <= prefix.size() + last.size() || name.rfind(prefix, 0) != 0 ||
        name.compare(name.size() - last.size(), last.size(), last) != 0)
      continue;
    const std::string path = e.path().string();
    frames.push_back({std::atol(name.c_str() + prefix.size()), path.substr(0, path.size() - last.size())});
  }
  std::sort(frames.begin(), frames.end());
  std::vector<std::string> out;
  for (auto& f : frames) out.push_back(std::move(f.second));
  return out;
}

}  // namespace drev::test
