#pragma once
// The render and server worker threads: each starts parked, counts pauses, and lets the
// controlling thread stop it at a safe point and wait until it got there.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace drev::engine {

// The thread both workers share: a loop that runs its body between park requests. Parking
// nests (a depth, 1 until Start); Park waits until the thread acknowledged it, Unpark never
// waits. The pause hook runs when a running thread parks, the resume hook when it leaves a
// park; the stop hook runs on stop only when the thread was running, not parked.
class ParkableThread {
 public:
  using Hook = std::function<void()>;
  struct Hooks {
    Hook start, body, stop, pause, resume;
  };
  explicit ParkableThread(Hooks hooks);
  ~ParkableThread();
  ParkableThread(const ParkableThread&) = delete;
  ParkableThread& operator=(const ParkableThread&) = delete;

  void Start();
  // Raises the depth; once started, returns when the thread is parked or stopping.
  void Park();
  void Unpark();
  // Joins the thread and drops the hooks.
  void Stop();
  int Depth() const;
  bool IsParked() const;
  unsigned long ThreadId() const;

 private:
  void Run();
  void RunLoop();
  Hooks hooks_;
  std::unique_ptr<std::thread> thread_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable parked_signal_;
  bool started_ = false;
  bool parked_ = true;
  bool stop_ = false;
  int depth_ = 1;
  unsigned long thread_id_ = 0;
};

class RenderWorker {
 public:
  using Hook = ParkableThread::Hook;
  RenderWorker(Hook start, Hook frame, Hook stop, Hook pause, Hook resume)
      : thread_({std::move(start), std::move(frame), std::move(stop), std::move(pause), std::move(resume)}) {}

  void Start() { thread_.Start(); }
  // Returns once the worker is parked (its pause hook ran) or stopping.
  void Pause() { thread_.Park(); }
  // Never waits.
  void Resume() { thread_.Unpark(); }
  // Joins the thread; a parked worker does not run its stop hook.
  void Stop() { thread_.Stop(); }
  unsigned long ThreadId() const { return thread_.ThreadId(); }

 private:
  ParkableThread thread_;
};

class ServerWorker {
 public:
  using Body = ParkableThread::Hook;
  explicit ServerWorker(Body body) : thread_({nullptr, std::move(body), nullptr, nullptr, nullptr}) {}

  void Start() { thread_.Start(); }
  // Raises the park depth and waits until the thread is parked (before Start: no wait).
  void Park() { thread_.Park(); }
  void Unpark() { thread_.Unpark(); }
  void Stop() { thread_.Stop(); }
  int ParkDepth() const { return thread_.Depth(); }
  bool IsParked() const { return thread_.IsParked(); }

 private:
  ParkableThread thread_;
};

}  // namespace drev::engine
