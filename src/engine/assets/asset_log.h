#pragma once
// Diagnostics of the asset readers. Every refusal of a damaged file goes through
// AssetLog, which forwards to LogMessage; a ScopedQuietAssetLog on the current
// thread silences it (fuzz loops feed thousands of damaged inputs).
#include "app/base/log.h"

namespace drev::assets {

void AssetLog(LogLevel level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// While one of these lives, AssetLog on this thread writes nothing.
class ScopedQuietAssetLog {
 public:
  ScopedQuietAssetLog();
  ~ScopedQuietAssetLog();
  ScopedQuietAssetLog(const ScopedQuietAssetLog&) = delete;
  ScopedQuietAssetLog& operator=(const ScopedQuietAssetLog&) = delete;
};

}  // namespace drev::assets
