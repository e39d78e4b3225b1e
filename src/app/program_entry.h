#pragma once
// The program's first and last code: crash handlers, command line, window, application.

namespace drev::engine {

// The whole program; returns the process exit code (0, or 1 on a failed start-up).
int RunProgram(int argc, char** argv);

// Shows or hides the cursor of the program's window; the process-wide cursor hook.
void CursorVisibilityHook(bool show);

}  // namespace drev::engine
