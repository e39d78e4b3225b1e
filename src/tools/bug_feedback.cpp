/*
 * Hosts a bug reporter that two threads use in turn. The session and a worker share one Shared
 * object, whose sending flag says whose turn it is: while it is set, reporter() gives null and the
 * calls built on it do nothing or answer with a neutral value. Tick asks the reporter whether it
 * is about to send and, if so, passes it to StartWorker, whose thread ticks until the status no
 * longer starts with "Sending" and then clears the flag. Threads stay in one process-wide list
 * until a later start or JoinFeedbackWorkers joins them.
 */
#include "tools/bug_feedback.h"

#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "app/base/log.h"

namespace drev::tools {

struct FeedbackSession::Shared {
  std::mutex lock;
  BugReporter* reporter = nullptr;
  std::unique_ptr<ReportAttachments> attachments;
  bool sending = false;   // a worker ticks the reporter
  bool orphaned = false;  // the form was left: the worker frees the reporter
  bool keepOnly = false;  // no report service: reports go to the spool only

  // The body runs before the members are destroyed, so the reporter goes first, while the
  // attachments its config points to still exist.
  ~Shared() { BugReporter::Destroy(reporter); }
};

namespace {

// Every worker started and not yet joined; a finished one is joined when the next starts.
struct WorkerList {
  std::mutex lock;
  struct Entry {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Entry> workers;
};
WorkerList& Workers() {
  // Destroying a joinable std::thread ends the process, so JoinFeedbackWorkers must empty this
  // list before static objects are destroyed.
  static WorkerList list;
  return list;
}

// Compares 7 characters, so "Sending" with anything after it matches. The worker loop depends on
// this wording.
bool StatusSending(const BugReporter* r) { return std::strncmp(BugReporter::StatusText(r), "Sending", 7) == 0; }

}  // namespace

FeedbackSession* FeedbackSession::Create(const BugReporterConfig& config,
                                         std::unique_ptr<ReportAttachments> attachments) {
  return Make(config, std::move(attachments), false);
}

FeedbackSession* FeedbackSession::CreateKeepOnly(const BugReporterConfig& config,
                                                 std::unique_ptr<ReportAttachments> attachments) {
  return Make(config, std::move(attachments), true);
}

FeedbackSession* FeedbackSession::Make(const BugReporterConfig& config,
                                       std::unique_ptr<ReportAttachments> attachments, bool keepOnly) {
  // Without a service every request is refused, which the reporter answers by spooling.
  static const HttpTransportOps kRefuseAll{};
  auto shared = std::make_shared<Shared>();
  BugReporterConfig own = config;
  own.user_data = attachments.get();
  if (keepOnly) {
    own.base_url = "none:";
    own.transport = &kRefuseAll;
  }
  shared->reporter = BugReporter::Create(&own);
  if (!shared->reporter) return nullptr;
  // Moving the unique_ptr leaves the object at its address, so the user_data pointer set above
  // stays valid.
  shared->attachments = std::move(attachments);
  shared->keepOnly = keepOnly;
  if (keepOnly) shared->reporter->SetStatus(shared->reporter->spool().enabled() ? kKeepOnlyReady : kKeepOnlyOff);
  BugReporter::Open(shared->reporter);
  return new FeedbackSession(std::move(shared));
}

void FeedbackSession::Destroy(FeedbackSession* session) {
  if (!session) return;
  {
    std::lock_guard<std::mutex> guard(session->shared_->lock);
    // During an upload the worker holds the last reference and frees the reporter.
    if (session->shared_->sending) session->shared_->orphaned = true;
  }
  delete session;
}

BugReporter* FeedbackSession::reporter() {
  std::lock_guard<std::mutex> guard(shared_->lock);
  return shared_->sending ? nullptr : shared_->reporter;
}

bool FeedbackSession::IsSending() {
  std::lock_guard<std::mutex> guard(shared_->lock);
  return shared_->sending;
}

bool FeedbackSession::IsOpen() {
  BugReporter* r = reporter();
  return !r || BugReporter::IsOpen(r);
}

void FeedbackSession::FeedInput(const BugFormInput* input, int32_t width, int32_t height) {
  if (BugReporter* r = reporter()) BugReporter::FeedInput(r, input, width, height);
}

int FeedbackSession::Render(const BugFormDrawOps* ops) {
  BugReporter* r = reporter();
  return r ? BugReporter::Render(r, ops) : 0;
}

const char* FeedbackSession::Status() {
  BugReporter* r = reporter();
  return r ? BugReporter::StatusText(r) : "";
}

void FeedbackSession::Tick(double dt) {
  BugReporter* r = reporter();
  if (!r) return;
  if (shared_->keepOnly) {
    // Only a submitted report moves; kept reports wait for a run with a service (no retries).
    if (r->state() != BugReporter::kCollecting) return;
    // Read before the tick: the report was kept if the pending list then ends in this id, e.g.
    // next id 7 and a list ending in 7.
    const int32_t id = r->spool().next_id();
    BugReporter::Tick(r, dt);
    const std::vector<int>& pending = r->spool().pending();
    const bool kept = !pending.empty() && pending.back() == id;
    if (r->state() == BugReporter::kFailed)
      r->SetStatus(kept ? kKeepOnlyKept : r->spool().enabled() ? kKeepOnlyNoRoom : kKeepOnlyOff);
    return;
  }
  // A tick that would not send runs here. It can bring the reporter to the point of sending, so
  // the question is asked again with 0.0, and the worker starts with 0.0 because this frame's time
  // is already counted.
  if (!r->TickWouldSend(dt)) {
    BugReporter::Tick(r, dt);
    if (!r->TickWouldSend(0.0)) return;
    dt = 0.0;
  }
  StartWorker(dt);
}

void FeedbackSession::StartWorker(double dt) {
  std::shared_ptr<Shared> shared = shared_;
  {
    // Set before the thread exists, so that reporter() already gives null when the worker begins
    // to use the reporter.
    std::lock_guard<std::mutex> guard(shared->lock);
    shared->sending = true;
  }
  auto done = std::make_shared<std::atomic<bool>>(false);
  WorkerList& list = Workers();
  std::lock_guard<std::mutex> guard(list.lock);
  // Workers that are done end at once: join them before adding another.
  for (auto it = list.workers.begin(); it != list.workers.end();) {
    if (it->done->load() && it->thread.joinable()) {
      it->thread.join();
      it = list.workers.erase(it);
    } else {
      ++it;
    }
  }
  try {
    // The lambda holds its own shared_ptr, so Shared outlives a session destroyed during the
    // upload.
    list.workers.push_back({std::thread([shared, done, dt]() {
                              BugReporter* r = shared->reporter;
                              double step = dt;
                              // The first tick uses the caller's dt, later ones a nominal 1/60 s
                              // however long they really took.
                              do {
                                BugReporter::Tick(r, step);
                                step = 1.0 / 60.0;
                              } while (StatusSending(r));
                              // This thread must not take the list's lock: joins happen while that
                              // lock is held, so waiting for it here would deadlock.
                              std::lock_guard<std::mutex> g(shared->lock);
                              shared->sending = false;
                              done->store(true);
                            }),
                            done});
  } catch (const std::exception& e) {
    LogMessage(1, "F921: feedback submit worker spawn failed (%s) \xE2\x80\x94 falling back to inline", e.what());
    {
      // No thread will clear the flag, so it is reset here; otherwise the form would stay locked.
      std::lock_guard<std::mutex> g(shared->lock);
      shared->sending = false;
    }
    BugReporter::Tick(shared->reporter, dt);
  }
}

void JoinFeedbackWorkers() {
  WorkerList& list = Workers();
  std::lock_guard<std::mutex> guard(list.lock);
  bool said = false;
  for (auto& w : list.workers) {
    if (!w.thread.joinable()) continue;
    if (!said && !w.done->load()) {
      said = true;
      LogMessage(0, "[bugreport] waiting for the feedback upload to finish");
    }
    w.thread.join();
  }
  list.workers.clear();
}

int FeedbackWorkerCount() {
  WorkerList& list = Workers();
  std::lock_guard<std::mutex> guard(list.lock);
  return static_cast<int>(list.workers.size());
}

}  // namespace drev::tools
