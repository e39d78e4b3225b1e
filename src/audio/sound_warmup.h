#pragma once
// The background worker that reads and decodes sound files into the SoundCache, so
// no play ever decodes on the caller's thread.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace drev::audio {

// Lowers the calling thread's priority by a nice value; the application installs
// its own (which logs); the default adjusts the thread quietly.
using ThreadPriorityNudge = void (*)(int nice);
void SetSoundThreadPriorityNudge(ThreadPriorityNudge nudge);

class SoundWarmup {
 public:
  static SoundWarmup& Instance();

  ~SoundWarmup();
  void Queue(const char* path, bool urgent);
  // Sets the stop flag for good, drops the queues and joins the worker.
  void Stop();

  // Tests: waits until both queues are empty and no file is being decoded.
  bool WaitIdle(std::chrono::milliseconds timeout);
  // Tests: stops and joins, then allows a fresh start.
  void ResetForTest();

 private:
  SoundWarmup() = default;
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::string> urgent_;
  std::deque<std::string> normal_;
  bool busy_ = false;
  bool started_ = false;
  bool stop_ = false;
  std::thread worker_;
};

// Queues a path (null or empty ignored); starts the worker on first use.
void StartSoundWarmup(const char* path, bool urgent);
void StopSoundWarmup();

}  // namespace drev::audio
