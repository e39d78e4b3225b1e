#include "app/workers.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace drev::engine {

RenderWorker::RenderWorker(Hook start, Hook frame, Hook stop, Hook pause, Hook resume)
    : start_(std::move(start)),
      frame_(std::move(frame)),
      stop_hook_(std::move(stop)),
      pause_(std::move(pause)),
      resume_(std::move(resume)) {}

RenderWorker::~RenderWorker() { Stop(); }

void RenderWorker::Start() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (started_) return;
  started_ = true;
  if (pause_count_ > 0) --pause_count_;
  parked_ = false;  // the new thread reports itself when it parks
  if (thread_) {
    // Not reachable through this class's own use, kept for a restarted record.
    std::unique_ptr<std::thread> old = std::move(thread_);
    lock.unlock();
    if (old->joinable()) old->join();
    lock.lock();
  }
  thread_ = std::make_unique<std::thread>([this] { Run(); });
}

void RenderWorker::Run() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    thread_id_ = static_cast<unsigned long>(syscall(SYS_gettid));
  }
  if (start_) start_();
  bool running = true;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    while (pause_count_ > 0 && !stop_) {
      if (running) {
        lock.unlock();
        if (pause_) pause_();
        lock.lock();
        running = false;
        continue;  // re-check the state after the hook
      }
      parked_ = true;
      parked_signal_.notify_all();
      wake_.wait(lock);
    }
    if (stop_) break;
    if (!running) {
      lock.unlock();
      if (resume_) resume_();
      lock.lock();
      running = true;
      continue;
    }
    parked_ = false;
    lock.unlock();
    if (frame_) frame_();
    lock.lock();
  }
  parked_ = true;
  parked_signal_.notify_all();
  lock.unlock();
  if (running && stop_hook_) stop_hook_();
}

void RenderWorker::Pause() {
  std::unique_lock<std::mutex> lock(mutex_);
  ++pause_count_;
  if (!started_ || !thread_) return;
  parked_signal_.wait(lock, [this] { return parked_ || stop_; });
}

void RenderWorker::Resume() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (pause_count_ > 0) --pause_count_;
  // A worker about to wake must acknowledge a later Pause afresh.
  if (pause_count_ == 0 && started_ && thread_) parked_ = false;
  wake_.notify_all();
}

void RenderWorker::Stop() {
  std::unique_ptr<std::thread> thread;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    wake_.notify_all();
    thread = std::move(thread_);
  }
  if (thread && thread->joinable()) thread->join();
  start_ = frame_ = stop_hook_ = pause_ = resume_ = nullptr;
}

unsigned long RenderWorker::ThreadId() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return thread_id_;
}

ServerWorker::ServerWorker(Body body) : body_(std::move(body)) {}

ServerWorker::~ServerWorker() { Stop(); }

void ServerWorker::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (started_) return;
  started_ = true;
  if (park_depth_ > 0) --park_depth_;
  parked_ = false;
  thread_ = std::make_unique<std::thread>([this] { Run(); });
}

void ServerWorker::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    while (park_depth_ > 0 && !stop_) {
      parked_ = true;
      parked_signal_.notify_all();
      wake_.wait(lock);
    }
    if (stop_) break;
    parked_ = false;
    lock.unlock();
    if (body_) body_();
    lock.lock();
  }
  parked_ = true;
  parked_signal_.notify_all();
}

void ServerWorker::Park() {
  std::unique_lock<std::mutex> lock(mutex_);
  ++park_depth_;
  if (!started_ || !thread_) return;
  parked_signal_.wait(lock, [this] { return parked_ || stop_; });
}

void ServerWorker::Unpark() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (park_depth_ > 0) --park_depth_;
  if (park_depth_ == 0 && started_ && thread_) parked_ = false;
  wake_.notify_all();
}

void ServerWorker::Stop() {
  std::unique_ptr<std::thread> thread;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    wake_.notify_all();
    thread = std::move(thread_);
  }
  if (thread && thread->joinable()) thread->join();
  body_ = nullptr;
}

int ServerWorker::ParkDepth() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return park_depth_;
}

bool ServerWorker::IsParked() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return parked_;
}

}  // namespace drev::engine
