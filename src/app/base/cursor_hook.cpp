/*
 * Keeps one process-wide callback in an atomic and loads it once per call, so the null check and
 * the call use the same pointer.
 */
#include "app/base/cursor_hook.h"

#include <atomic>

namespace drev::engine {
namespace {
std::atomic<CursorHook> g_cursor_hook{nullptr};
}  // namespace

void SetCursorHook(CursorHook hook) { g_cursor_hook.store(hook, std::memory_order_release); }

void CallCursorHook(bool show) {
  if (CursorHook hook = g_cursor_hook.load(std::memory_order_acquire)) hook(show);
}

}  // namespace drev::engine
