#pragma once
// The render and server worker threads: each starts parked, counts pauses, and lets the
// controlling thread stop it at a safe point and wait until it got there.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace drev::engine {

class RenderWorker {
 public:
  using Hook = std::function<void()>;
  RenderWorker(Hook start, Hook frame, Hook stop, Hook pause, Hook resume);
  ~RenderWorker();
  RenderWorker(const RenderWorker&) = delete;
  RenderWorker& operator=(const RenderWorker&) = delete;

  void Start();
  // Returns once the worker is parked (its pause hook ran) or stopping.
  void Pause();
  // Never waits.
  void Resume();
  // Joins the thread; a parked worker does not run its stop hook.
  void Stop();
  unsigned long ThreadId() const;

 private:
  void Run();
  Hook start_, frame_, stop_hook_, pause_, resume_;
  std::unique_ptr<std::thread> thread_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable parked_signal_;
  bool started_ = false;
  bool parked_ = true;
  bool stop_ = false;
  int pause_count_ = 1;
  unsigned long thread_id_ = 0;
};

class ServerWorker {
 public:
  using Body = std::function<void()>;
  explicit ServerWorker(Body body);
  ~ServerWorker();
  ServerWorker(const ServerWorker&) = delete;
  ServerWorker& operator=(const ServerWorker&) = delete;

  void Start();
  // Raises the park depth and waits until the thread is parked (before Start: no wait).
  void Park();
  void Unpark();
  void Stop();
  int ParkDepth() const;
  bool IsParked() const;

 private:
  void Run();
  Body body_;
  std::unique_ptr<std::thread> thread_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable parked_signal_;
  bool started_ = false;
  bool parked_ = true;
  bool stop_ = false;
  int park_depth_ = 1;
};

}  // namespace drev::engine
