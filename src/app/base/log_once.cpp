/*
 * Remembers component names under a mutex so that repeated notes about one are dropped until a
 * reset.
 */
#include "app/base/log_once.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "app/base/log.h"

bool UnavailableNotes::Say(std::string_view component, const char* fmt, ...) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::find(said_.begin(), said_.end(), component) != said_.end()) return false;
    // Recorded before the line is logged outside the lock, so another thread may get false before
    // the line is out.
    said_.emplace_back(component);
  }
  char text[1024];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  LogMessage(1, "%s", text);
  return true;
}

void UnavailableNotes::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  said_.clear();
}
