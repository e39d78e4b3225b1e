#pragma once
// An eye image the simulated runtime wrote beside its report (binary PPM, top row first), as
// RGB bytes.
#include <cstdio>
#include <string>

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

}  // namespace drev::test
