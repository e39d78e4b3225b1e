#pragma once
// Which thread owns the GL context. GL objects may be made, used and deleted only there;
// a GL call from another thread is reported (not refused): one error line per run of
// violations with the same name.
#include <cstdint>

namespace drev::render {

// Registers the thread that owns GL from now on (0: none). Called by whichever thread
// has just made the context current.
void SetRenderThreadId(uint32_t thread_id);
// The calling thread's id in the form SetRenderThreadId takes.
uint32_t CurrentThreadIdForGL();
// True when no thread is registered or the caller is the registered one.
bool IsOnRenderThread();
// Logs a call named `name` (null: "?") made off the registered thread.
void AssertRenderThread(const char* name);

// Tests only: no thread registered, no name remembered.
void ResetGLThreadGuardForTest();

}  // namespace drev::render
