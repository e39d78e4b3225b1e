#pragma once
// The process-wide first-in-first-out queue of client-to-server messages. Pushes come
// from the client side, delivery from the server step; handlers run outside the lock.
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace drev::compat {

class ClientMessageQueue {
 public:
  struct Entry {
    uint64_t client = 0;
    int32_t messageId = 0;
    std::vector<uint8_t> bytes;
  };
  using Handler = std::function<void(uint64_t client, int32_t messageId, const uint8_t* bytes, size_t length)>;
  using BarrierPredicate = std::function<bool(int32_t messageId)>;

  static ClientMessageQueue& Instance();

  void Push(uint64_t client, int32_t messageId, const void* bytes, size_t length);
  // Every queued entry, in order; messages pushed meanwhile wait for the next call.
  size_t DeliverAll(const Handler& handler);
  // The leading run of entries the predicate does not flag; nothing without a predicate.
  size_t DeliverBeforeBarrier(const Handler& handler);
  bool HasBarrierMessage() const;
  void SetBarrierPredicate(BarrierPredicate predicate);
  size_t Size() const;
  void Clear();

 private:
  static size_t Deliver(std::deque<Entry>& taken, const Handler& handler);

  mutable std::mutex mutex_;
  std::deque<Entry> queue_;
  BarrierPredicate barrier_;
};

}  // namespace drev::compat
