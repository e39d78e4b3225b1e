/*
 * Fills the sound cache from one background thread that runs at an adjusted priority. Queue adds a
 * path to one of two lists and starts the thread on first use; Run takes urgent paths before
 * normal ones, decodes outside the lock and inserts the result. One mutex guards the lists and the
 * three flags, wake_ tells the worker of new paths or a stop, and idle_ tells WaitIdle that
 * nothing is left to do. After Stop, Queue does nothing until ResetForTest.
 */
#include "audio/sound_warmup.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <system_error>

#include "app/base/log.h"
#include "audio/sound_cache.h"
#include "audio/sound_context.h"

namespace drev::audio {
namespace {

// Sets the calling thread's niceness (Linux schedules threads by their own nice value).
void DefaultNudge(int nice) {
  const pid_t tid = pid_t(syscall(SYS_gettid));
  setpriority(PRIO_PROCESS, id_t(tid), nice);
}

std::atomic<ThreadPriorityNudge> g_nudge{nullptr};

}  // namespace

// Has effect only if set before the worker starts, because Run loads the pointer once on entry;
// null selects DefaultNudge.
void SetSoundThreadPriorityNudge(ThreadPriorityNudge nudge) { g_nudge.store(nudge); }

SoundWarmup& SoundWarmup::Instance() {
  // The cache is built first so that it outlives the worker at process exit.
  SoundCache::Instance();
  static SoundWarmup warmup;
  return warmup;
}

SoundWarmup::~SoundWarmup() { Stop(); }

void SoundWarmup::Queue(const char* path, bool urgent) {
  if (!path || !*path) return;
  {
    std::lock_guard lock(mutex_);
    if (stop_) return;
    if (!started_) {
      started_ = true;
      worker_ = std::thread(&SoundWarmup::Run, this);
    }
    (urgent ? urgent_ : normal_).emplace_back(path);
  }
  wake_.notify_all();
}

void SoundWarmup::Stop() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that the worker cannot check its wait condition, miss the change and
    // then sleep through the notification.
    stop_ = true;
    urgent_.clear();
    normal_.clear();
  }
  wake_.notify_all();
  idle_.notify_all();
  if (worker_.joinable()) {
    if (worker_.get_id() == std::this_thread::get_id()) {
      LogMessage(2, "[snd-pre] warm-up worker cannot join itself");
      return;
    }
    worker_.join();
  }
  worker_ = std::thread();
}

bool SoundWarmup::WaitIdle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, timeout,
                        [this] { return stop_ || (urgent_.empty() && normal_.empty() && !busy_); });
}

void SoundWarmup::ResetForTest() {
  Stop();
  std::lock_guard lock(mutex_);
  stop_ = false;
  started_ = false;
  busy_ = false;
}

void SoundWarmup::Run() {
  ThreadPriorityNudge nudge = g_nudge.load();
  (nudge ? nudge : DefaultNudge)(10);

  int warmed = 0;
  size_t warmed_bytes = 0;
  for (;;) {
    std::string path;
    {
      std::unique_lock lock(mutex_);
      // Cleared here rather than after the insert, so that each continue below passes through it
      // too.
      busy_ = false;
      if (urgent_.empty() && normal_.empty()) {
        idle_.notify_all();
        if (warmed > 0) {
          LogMessage(0, "[snd-pre] warmed %d sounds (%zu KB)", warmed, warmed_bytes / 1024);
          warmed = 0;
          warmed_bytes = 0;
        }
      }
      wake_.wait(lock, [this] { return stop_ || !urgent_.empty() || !normal_.empty(); });
      if (stop_) return;
      std::deque<std::string>& queue = urgent_.empty() ? normal_ : urgent_;
      path = std::move(queue.front());
      queue.pop_front();
      // Set under the same lock as the pop, so WaitIdle cannot find the lists empty while the last
      // file is still being decoded.
      busy_ = true;
    }

    SoundCache& cache = SoundCache::Instance();
    if (cache.Find(path.c_str())) continue;  // already decoded
    WavLoader load = CurrentWavLoader();
    if (!load) continue;
    WavData data;
    if (!load(path.c_str(), data)) continue;
    warmed_bytes += data.data.size();
    cache.Insert(path.c_str(), std::move(data));
    ++warmed;
  }
}

void StartSoundWarmup(const char* path, bool urgent) { SoundWarmup::Instance().Queue(path, urgent); }

void StopSoundWarmup() { SoundWarmup::Instance().Stop(); }

}  // namespace drev::audio
