#include "render/core/gl_thread_guard.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <string_view>

#include "app/base/log.h"

namespace drev::render {
namespace {

std::atomic<uint32_t> g_render_thread{0};
std::atomic<const char*> g_last_name{nullptr};

}  // namespace

uint32_t CurrentThreadIdForGL() {
  thread_local const uint32_t id = static_cast<uint32_t>(::syscall(SYS_gettid));
  return id;
}

void SetRenderThreadId(uint32_t thread_id) { g_render_thread.store(thread_id); }

bool IsOnRenderThread() {
  const uint32_t owner = g_render_thread.load();
  return owner == 0 || owner == CurrentThreadIdForGL();
}

void AssertRenderThread(const char* name) {
  if (IsOnRenderThread()) return;
  const char* previous = g_last_name.exchange(name);
  // Names are constant texts: the same call site passes the same pointer, so compare
  // the texts only when the pointers differ.
  const bool same = previous == name || (previous && name && std::string_view(previous) == name);
  if (same) return;
  LogMessage(2, "[gl-thread] GL call '%s' off the render thread \xE2\x80\x94 thread-affinity violation (F579)",
             name ? name : "?");
}

void ResetGLThreadGuardForTest() {
  g_render_thread.store(0);
  g_last_name.store(nullptr);
}

}  // namespace drev::render
