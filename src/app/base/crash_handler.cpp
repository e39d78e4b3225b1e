/*
 * Turns a fatal signal or a call of std::terminate into a report on standard error. Installation
 * prepares symbol lookup and an alternate stack before it hooks the signals, so both are in place
 * when the first one arrives. A signal passes through CrashSignalHandler, where g_reporting_tid
 * admits one reporting thread at a time; CrashReport then formats through the fixed buffer of Out.
 * The stack walk is built either on libbacktrace, with function names and lines, or on execinfo.
 */
#include "app/base/crash_handler.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <typeinfo>

#include "app/base/env_config.h"

#ifdef DREV_HAVE_LIBBACKTRACE
#include <backtrace.h>
#else
#include <execinfo.h>
#endif

namespace drev::engine {
namespace {

constexpr size_t kAltStackBytes = 1 << 20;
constexpr unsigned kMaxFrames = 64;

std::atomic<bool> g_installed{false};
// Thread id of the thread writing a signal report, or 0 when there is none; a real thread id is
// never 0.
std::atomic<long> g_reporting_tid{0};

// ---- async-signal-safe output ----

class Out {
 public:
  void Text(const char* s) {
    while (s && *s) Char(*s++);
  }
  void Char(char c) {
    // Flushing when full lets a text of any length pass through the fixed buffer, split over
    // several writes.
    if (len_ == sizeof(buf_)) Flush();
    buf_[len_++] = c;
  }
  void Unsigned(unsigned long long v, unsigned base = 10, int min_width = 0, char pad = ' ') {
    char digits[32];
    int n = 0;
    // Digits come out lowest first and are printed in reverse. The do-while gives a zero its one
    // digit, and with width 2 the value 7 prints as " 7".
    do {
      unsigned d = static_cast<unsigned>(v % base);
      digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
      v /= base;
    } while (v && n < 32);
    for (int i = n; i < min_width; ++i) Char(pad);
    while (n) Char(digits[--n]);
  }
  void Hex(unsigned long long v) {
    Text("0x");
    Unsigned(v, 16);
  }
  void Flush() {
    size_t done = 0;
    while (done < len_) {
      ssize_t n = ::write(STDERR_FILENO, buf_ + done, len_ - done);
      if (n <= 0) break;  // EINTR aside, nothing better to do in a crash
      done += static_cast<size_t>(n);
    }
    // Whatever could not be written is dropped too, so that Char always finds room after a flush.
    len_ = 0;
  }

 private:
  char buf_[512];
  size_t len_ = 0;
};

long CurrentTid() { return ::syscall(SYS_gettid); }

#ifdef DREV_HAVE_LIBBACKTRACE
backtrace_state* g_state = nullptr;

struct WalkState {
  Out* out;
  unsigned index;
};

void SilentError(void*, const char*, int) {}

struct SymInfo {
  const char* name;
  uintptr_t start;
};

void SymCallback(void* data, uintptr_t, const char* symname, uintptr_t symval, uintptr_t) {
  auto* info = static_cast<SymInfo*>(data);
  info->name = symname;
  info->start = symval;
}

// Called by libbacktrace once per frame; a nonzero result ends the walk, which is how kMaxFrames
// is enforced. Without a function name from the debug information it falls back to the symbol
// table, and then to the bare address.
int FrameCallback(void* data, uintptr_t pc, const char* filename, int lineno,
                  const char* function) {
  auto* walk = static_cast<WalkState*>(data);
  if (walk->index >= kMaxFrames) return 1;
  Out& out = *walk->out;
  SymInfo sym{nullptr, 0};
  const char* name = function;
  if (!name) {
    backtrace_syminfo(g_state, pc, SymCallback, SilentError, &sym);
    name = sym.name;
  }
  out.Text("  ");
  out.Unsigned(walk->index, 10, 2);
  out.Text(": ");
  if (name) {
    out.Text(name);
    // The offset is printed only for a symbol table name, where no source line may be known: a pc
    // of 0x1010 in a symbol starting at 0x1000 gives " + 0x10".
    if (!function && sym.start && pc >= sym.start) {
      out.Text(" + ");
      out.Hex(pc - sym.start);
    }
  } else {
    out.Hex(pc);
  }
  if (filename) {
    out.Text(" at ");
    out.Text(filename);
    out.Char(':');
    out.Unsigned(static_cast<unsigned long long>(lineno < 0 ? 0 : lineno));
  }
  out.Char('\n');
  ++walk->index;
  return 0;
}

void WalkStack(Out& out) {
  if (!g_state) {
    out.Text("  (no symbol state)\n");
    return;
  }
  WalkState walk{&out, 0};
  backtrace_full(g_state, 0, FrameCallback, SilentError, &walk);
}

// Only the state is made up front; the debug information is read on the first report.
// libbacktrace reads it with open/read/mmap and allocates no heap memory, so that is
// safe in a signal handler, and a normal start pays nothing for it.
void PrepareSymbols() {
  if (!g_state) g_state = backtrace_create_state(nullptr, 1, SilentError, nullptr);
}
#else
void WalkStack(Out& out) {
  void* frames[kMaxFrames];
  int n = ::backtrace(frames, kMaxFrames);
  // backtrace_symbols_fd writes straight to the descriptor, so the buffered banner has to go out
  // first or it would appear below the frames.
  out.Flush();
  ::backtrace_symbols_fd(frames, n, STDERR_FILENO);
}

void PrepareSymbols() {
  void* frame[1];
  ::backtrace(frame, 1);  // loads libgcc_s outside the signal context
}
#endif

// Maps the stack for the calling thread only, since sigaltstack is a per-thread setting. A failure
// is silent and leaves the thread without a new alternate stack.
void InstallAltStack() {
  void* stack = ::mmap(nullptr, kAltStackBytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (stack == MAP_FAILED) return;
  stack_t ss{};
  ss.ss_sp = stack;
  ss.ss_size = kAltStackBytes;
  ss.ss_flags = 0;
  if (::sigaltstack(&ss, nullptr) != 0) ::munmap(stack, kAltStackBytes);
}

void SignalEntry(int signal_number) { CrashSignalHandler(signal_number); }

}  // namespace

void CrashReport(const char* reason) {
  Out out;
  out.Text("\n*** DREV crash: ");
  out.Text(reason ? reason : "");
  out.Text(" ***\n");
  WalkStack(out);
  out.Flush();
}

void CrashSignalHandler(int signal_number) {
  long tid = CurrentTid();
  long expected = 0;
  // On failure the exchange puts the current reporter's thread id into expected, which tells a
  // crash on another thread from one inside this thread's own report.
  if (!g_reporting_tid.compare_exchange_strong(expected, tid)) {
    if (expected != tid) {
      // Another thread is writing its report: give it time to finish before this
      // thread's signal ends the process.
      for (int i = 0; i < 200 && g_reporting_tid.load() != 0; ++i) {
        struct timespec ts{0, 10 * 1000 * 1000};
        ::nanosleep(&ts, nullptr);
      }
    }
    // A crash inside the report itself: no second report.
  } else {
    const char* reason = signal_number == SIGABRT   ? "SIGABRT"
                         : signal_number == SIGSEGV ? "SIGSEGV"
                                                    : "signal";
    CrashReport(reason);
    // Lets threads waiting above go on at once; otherwise they would sit out their 200 waits of 10
    // ms, about two seconds.
    g_reporting_tid.store(0);
  }
  // The default action must be back before the raise, or the signal would enter this handler
  // again.
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  ::sigemptyset(&dfl.sa_mask);
  ::sigaction(signal_number, &dfl, nullptr);
  // Unblock and re-raise so the process ends exactly as it would have without us.
  sigset_t set;
  ::sigemptyset(&set);
  ::sigaddset(&set, signal_number);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal_number);
}

void TerminateHandler() {
  CrashReport("std::terminate (pure virtual / unhandled exception)");
  // Not a signal context: naming the exception is safe here.
  if (std::exception_ptr current = std::current_exception()) {
    // CrashReport has already flushed its own buffer, so these lines follow the stack walk.
    Out out;
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      out.Text("  exception: ");
      out.Text(e.what());
      out.Char('\n');
    } catch (...) {
      out.Text("  exception of unknown type\n");
    }
    out.Flush();
  }
  // Raises SIGABRT, so with the handlers installed CrashSignalHandler runs next and ends the
  // process.
  std::abort();
}

void InstallCrashAltStackForThisThread() { InstallAltStack(); }

void ReleaseCrashAltStackForThisThread() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) || !current.ss_sp) return;
  if (current.ss_flags & SS_ONSTACK) return;  // never free the stack in use
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  // The kernel must let go of the stack before it is unmapped, or a later signal would be
  // delivered onto freed memory. The munmap matches the mapping made by InstallAltStack.
  if (::sigaltstack(&off, nullptr) == 0) ::munmap(current.ss_sp, current.ss_size);
}

void InstallCrashHandlers() {
  // The exchange lets just the first caller through, even when several threads call at once.
  if (g_installed.exchange(true)) return;
  PrepareSymbols();
  InstallAltStack();
  struct sigaction sa{};
  sa.sa_handler = &SignalEntry;
  ::sigemptyset(&sa.sa_mask);
  // Without SA_ONSTACK the handler would run on the thread's ordinary stack, which has no room
  // left after a stack overflow.
  sa.sa_flags = SA_ONSTACK;
  ::sigaction(SIGABRT, &sa, nullptr);
  ::sigaction(SIGSEGV, &sa, nullptr);
  std::set_terminate(&TerminateHandler);
}

bool InstallCrashHandlersUnlessDisabled() {
  if (GetEnvConfig("VORLEN_NO_CRASH_HANDLER")) return false;
  InstallCrashHandlers();
  return true;
}

bool CrashHandlersInstalled() { return g_installed.load(); }

}  // namespace drev::engine
