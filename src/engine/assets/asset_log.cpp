#include "engine/assets/asset_log.h"

#include <cstdarg>
#include <cstdio>

namespace drev::assets {
namespace {
thread_local int g_quiet_depth = 0;
}

void AssetLog(LogLevel level, const char* fmt, ...) {
  if (g_quiet_depth > 0) return;
  char message[1024];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(message, sizeof(message), fmt, args);
  va_end(args);
  // Names in these lines come from the files being refused: keep them printable.
  LogMessage(level, "%s", EscapeLogText(message).c_str());
}

ScopedQuietAssetLog::ScopedQuietAssetLog() { ++g_quiet_depth; }
ScopedQuietAssetLog::~ScopedQuietAssetLog() { --g_quiet_depth; }

}  // namespace drev::assets
