#pragma once
// The crash handler: on SIGABRT, SIGSEGV or std::terminate it writes a banner and a
// symbolised stack (function, file:line) to standard error, then lets the process end
// as it would have without it. Everything on the signal path is async-signal-safe:
// write(2) only, no allocation, an alternate signal stack, a re-entry guard.

namespace drev::engine {

// Installs the handlers for SIGABRT and SIGSEGV and the terminate handler, with a 1 MiB
// alternate signal stack for the calling thread. Idempotent.
void InstallCrashHandlers();
// The start-up rule: installs unless VORLEN_NO_CRASH_HANDLER is set (any value, even "0").
// Returns whether the handlers were installed.
bool InstallCrashHandlersUnlessDisabled();
bool CrashHandlersInstalled();
// Gives the calling (worker) thread its own alternate signal stack, so that a stack
// overflow on it still gets a report. Main thread: done by InstallCrashHandlers.
void InstallCrashAltStackForThisThread();
// Switches the calling thread's own alternate stack off and frees it; call before the
// thread ends (nothing when it has none).
void ReleaseCrashAltStackForThisThread();

// Writes "\n*** DREV crash: <reason> ***\n" and the stack walk to stderr. Does not end
// the process.
void CrashReport(const char* reason);
void CrashSignalHandler(int signal_number);
[[noreturn]] void TerminateHandler();

}  // namespace drev::engine
