#pragma once
// Timer resolution, sleeping and frame deadlines shared by the frame loop and the workers.

namespace drev::engine {

// Asks for fine sleep granularity for the process (reference counted). On Linux this
// lowers the timer slack of the calling thread, which threads created later inherit.
bool EnableHighResSleep();
// Undoes one successful EnableHighResSleep; without one it does nothing.
void DisableHighResTimer();
int HighResTimerRefCount();

// Sleeps until `seconds` of the steady clock have passed, in whole-millisecond sleeps
// (at most a day each). Callers wanting precision sleep to 2 ms before a deadline and
// yield for the rest.
void SleepSeconds(double seconds);

// max(previous + period, now); now when an argument is not finite or period <= 0.
double NextFrameDeadline(double previous, double now, double period);

// The rate when it lies in 30..240 Hz, else 60.
double ClampDisplayRefresh(int refresh_hz);

}  // namespace drev::engine
