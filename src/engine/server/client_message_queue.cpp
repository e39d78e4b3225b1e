#include "engine/server/client_message_queue.h"

#include <stdexcept>
#include <vector>

namespace drev::compat {
namespace {

// The server step takes the run before the barrier every tick: the vector is kept per thread
// and cleared, so a steady stream of messages costs no allocation here (a local deque took two
// on every call, even with nothing queued). A handler that delivers again takes its own.
// The thread's run starts with room for a burst (a volley's fire messages, a slow frame's
// inputs), so the first one in play does not grow it message by message.
thread_local std::vector<ClientMessageQueue::Entry> t_taken;
thread_local int t_taking = 0;
constexpr size_t kTakenRoom = 64;

struct TakenRun {
  std::vector<ClientMessageQueue::Entry> own;
  std::vector<ClientMessageQueue::Entry>& entries;
  TakenRun() : entries(t_taking++ == 0 ? t_taken : own) {
    if (&entries == &t_taken && entries.capacity() < kTakenRoom) entries.reserve(kTakenRoom);
  }
  ~TakenRun() {
    entries.clear();
    --t_taking;
  }
};

// Hands each taken message to the handler in order; a missing handler with messages is an error.
template <typename Entries>
size_t DeliverEach(Entries& taken, const ClientMessageQueue::Handler& handler) {
  if (!taken.empty() && !handler) throw std::bad_function_call();
  for (auto& e : taken) handler(e.client, e.messageId, e.bytes.data(), e.bytes.size());
  return taken.size();
}

}  // namespace

ClientMessageQueue& ClientMessageQueue::Instance() {
  static ClientMessageQueue queue;
  return queue;
}

void ClientMessageQueue::Push(uint64_t client, int32_t messageId, const void* bytes, size_t length) {
  Entry e;
  e.client = client;
  e.messageId = messageId;
  if (bytes && length) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    e.bytes.assign(p, p + length);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back(std::move(e));
}

size_t ClientMessageQueue::Deliver(std::deque<Entry>& taken, const Handler& handler) {
  return DeliverEach(taken, handler);
}

size_t ClientMessageQueue::DeliverAll(const Handler& handler) {
  std::deque<Entry> taken;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    taken.swap(queue_);
  }
  return Deliver(taken, handler);
}

size_t ClientMessageQueue::DeliverBeforeBarrier(const Handler& handler) {
  TakenRun run;
  std::vector<Entry>& taken = run.entries;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!barrier_) return 0;
    while (!queue_.empty() && !barrier_(queue_.front().messageId)) {
      taken.push_back(std::move(queue_.front()));
      queue_.pop_front();
    }
  }
  return DeliverEach(taken, handler);
}

bool ClientMessageQueue::HasBarrierMessage() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!barrier_) return !queue_.empty();
  for (const Entry& e : queue_) {
    if (barrier_(e.messageId)) return true;
  }
  return false;
}

void ClientMessageQueue::SetBarrierPredicate(BarrierPredicate predicate) {
  std::lock_guard<std::mutex> lock(mutex_);
  barrier_ = std::move(predicate);
}

size_t ClientMessageQueue::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

void ClientMessageQueue::Clear() {
  std::deque<Entry> old;
  std::lock_guard<std::mutex> lock(mutex_);
  old.swap(queue_);
}

}  // namespace drev::compat
