/*
 * Runs hooks on a thread of its own, in a loop that other threads can hold between two body calls.
 * One mutex guards the depth and flags; wake_ tells the loop they changed, and parked_signal_
 * tells Park that the loop has stopped. The loop calls the hooks with the mutex released, so a
 * long body does not block Unpark or the getters.
 */
#include "app/workers.h"

#include <sys/syscall.h>
#include <unistd.h>

#include "app/base/crash_handler.h"

namespace drev::engine {

ParkableThread::ParkableThread(Hooks hooks) : hooks_(std::move(hooks)) {}

ParkableThread::~ParkableThread() { Stop(); }

void ParkableThread::Start() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (started_) return;
  started_ = true;
  // Takes back the initial depth of 1. A Park made before Start leaves 1 + 1 - 1 = 1, so the
  // thread then parks before its first body.
  if (depth_ > 0) --depth_;
  parked_ = false;  // the new thread reports itself when it parks
  thread_ = std::make_unique<std::thread>([this] { Run(); });
}

void ParkableThread::Run() {
  // A stack overflow on this thread still gets its crash report.
  const bool alt_stack = CrashHandlersInstalled();
  if (alt_stack) InstallCrashAltStackForThisThread();
  RunLoop();
  if (alt_stack) ReleaseCrashAltStackForThisThread();
}

void ParkableThread::RunLoop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    thread_id_ = static_cast<unsigned long>(syscall(SYS_gettid));
  }
  if (hooks_.start) hooks_.start();
  bool running = true;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    while (depth_ > 0 && !stop_) {
      if (running) {
        lock.unlock();
        if (hooks_.pause) hooks_.pause();
        lock.lock();
        running = false;
        // An Unpark during the pause hook ends the park here, before parked_ is ever set.
        continue;  // re-check the state after the hook
      }
      parked_ = true;
      parked_signal_.notify_all();
      wake_.wait(lock);
    }
    if (stop_) break;
    if (!running) {
      lock.unlock();
      if (hooks_.resume) hooks_.resume();
      lock.lock();
      running = true;
      // A Park may have arrived during the resume hook, so the depth is checked again before the
      // body runs.
      continue;
    }
    parked_ = false;
    lock.unlock();
    if (hooks_.body) hooks_.body();
    lock.lock();
  }
  parked_ = true;
  // Stop notifies only wake_, so this is what releases a Park still waiting while the thread ends.
  parked_signal_.notify_all();
  lock.unlock();
  if (running && hooks_.stop) hooks_.stop();
}

void ParkableThread::Park() {
  std::unique_lock<std::mutex> lock(mutex_);
  ++depth_;
  if (!started_ || !thread_) return;
  // Must not be reached from the thread's own hooks: it would wait for an acknowledgement only
  // that thread can give.
  parked_signal_.wait(lock, [this] { return parked_ || stop_; });
}

void ParkableThread::Unpark() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (depth_ > 0) --depth_;
  // A thread about to wake must acknowledge a later Park afresh.
  if (depth_ == 0 && started_ && thread_) parked_ = false;
  wake_.notify_all();
}

void ParkableThread::Stop() {
  std::unique_ptr<std::thread> thread;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    wake_.notify_all();
    // Moved out so the join happens without the mutex, which the loop needs in order to leave; a
    // second Stop finds null and skips the join.
    thread = std::move(thread_);
  }
  if (thread && thread->joinable()) thread->join();
  hooks_ = Hooks{};
}

int ParkableThread::Depth() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return depth_;
}

bool ParkableThread::IsParked() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return parked_;
}

unsigned long ParkableThread::ThreadId() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return thread_id_;
}

}  // namespace drev::engine
