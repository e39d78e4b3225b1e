/*
 * Reports and changes the scheduling of the calling thread on Linux, and holds one process-wide
 * callback for long loads. Both scheduling helpers pass the kernel thread id to the priority
 * calls, since Linux keeps niceness per thread. The callback and its context sit in two atomics,
 * which SetKeepAliveHandler publishes and KeepAliveTick reads.
 */
#include "app/base/thread_schedule.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "app/base/log.h"

namespace drev::engine {
namespace {

unsigned long CurrentTid() { return static_cast<unsigned long>(::syscall(SYS_gettid)); }

std::atomic<KeepAliveHandler> g_keep_alive{nullptr};
std::atomic<void*> g_keep_alive_context{nullptr};

}  // namespace

void LogThreadSchedule(const char* label) {
  unsigned long tid = CurrentTid();
  int cpu = sched_getcpu();
  errno = 0;
  int prio = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  unsigned long long mask = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    // Bit i stands for processor i, so processors 0 and 2 give 0x5; the loop stops at 64, the
    // width of the mask.
    for (int i = 0; i < 64 && i < CPU_SETSIZE; ++i) {
      if (CPU_ISSET(i, &set)) mask |= 1ull << i;
    }
  }
  LogMessage(0, "F703 sched[%s]: tid=%lu cpu=%lu prio=%d affinity=0x%llx", label ? label : "",
             tid, static_cast<unsigned long>(cpu < 0 ? 0 : cpu), prio, mask);
}

void NudgeThreadPriority(int nice) {
  if (nice == 0) return;
  unsigned long tid = CurrentTid();
  int target = nice < -20 ? -20 : (nice > 19 ? 19 : nice);
  errno = 0;
  int old_prio = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), target) != 0) {
    LogMessage(1, "F614: SetThreadPriority(tid=%lu, %d) failed (err=%lu)", tid, nice <= 0 ? 1 : -1,
               static_cast<unsigned long>(errno));
    return;
  }
  LogMessage(0, "F614: thread %lu priority %d -> %d (nice %+d)", tid, old_prio, target, nice);
}

void SetKeepAliveHandler(KeepAliveHandler handler, void* context) {
  // The context goes in first: the release store of the handler pairs with the acquire load in
  // KeepAliveTick, so a tick that sees this handler also sees its context.
  g_keep_alive_context.store(context, std::memory_order_relaxed);
  g_keep_alive.store(handler, std::memory_order_release);
}

void KeepAliveTick() {
  KeepAliveHandler handler = g_keep_alive.load(std::memory_order_acquire);
  if (handler) handler(g_keep_alive_context.load(std::memory_order_relaxed));
}

}  // namespace drev::engine
