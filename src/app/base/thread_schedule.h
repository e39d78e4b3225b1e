#pragma once
// Thread scheduling helpers of the worker threads, and the keep-alive hook of long loads.

namespace drev::engine {

// Logs "F703 sched[label]: ..." with the thread id, its processor, its niceness and the
// process's affinity mask (first 64 processors).
void LogThreadSchedule(const char* label);
// nice 0 changes nothing; otherwise the calling thread's niceness becomes `nice`
// (clamped to -20..19): negative or zero raises, positive lowers its priority. Logged.
void NudgeThreadPriority(int nice);

// The handler that long loading loops call through KeepAliveTick (main thread only).
using KeepAliveHandler = void (*)(void* context);
void SetKeepAliveHandler(KeepAliveHandler handler, void* context);
void KeepAliveTick();

}  // namespace drev::engine
