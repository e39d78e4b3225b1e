#pragma once
// The process-wide cursor hook: the engine client's cursor calls reach the platform
// window through it without depending on the window layer.

namespace drev::engine {

using CursorHook = void (*)(bool show);
void SetCursorHook(CursorHook hook);
// Forwards to the installed hook; nothing when none is installed. Any thread.
void CallCursorHook(bool show);

}  // namespace drev::engine
