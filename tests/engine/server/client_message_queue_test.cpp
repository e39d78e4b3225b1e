#include "engine/server/client_message_queue.h"

#include <gtest/gtest.h>

#include "app/base/alloc_stats.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace drev::compat {
namespace {

TEST(ClientMessageQueue, DeliversAllInOrderAndDefersMessagesPushedDuringDelivery) {
  ClientMessageQueue q;
  q.Push(7, 1, "ab", 2);
  q.Push(7, 2, nullptr, 0);
  std::vector<int32_t> ids;
  size_t n = q.DeliverAll([&](uint64_t client, int32_t id, const uint8_t* bytes, size_t len) {
    EXPECT_EQ(client, 7u);
    ids.push_back(id);
    if (id == 1) {
      EXPECT_EQ(len, 2u);
      EXPECT_EQ(bytes[1], 'b');
      q.Push(7, 3, nullptr, 0);  // waits for the next call
    }
  });
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(q.Size(), 1u);
}

TEST(ClientMessageQueue, BarrierStopsDeliveryAtTheFirstFlaggedMessage) {
  ClientMessageQueue q;
  for (int32_t id : {100, 100, 5, 100}) q.Push(1, id, nullptr, 0);
  auto none = [](uint64_t, int32_t, const uint8_t*, size_t) {};
  EXPECT_EQ(q.DeliverBeforeBarrier(none), 0u);  // no predicate: nothing
  EXPECT_TRUE(q.HasBarrierMessage());            // no predicate: any entry counts
  q.SetBarrierPredicate([](int32_t id) { return id == 5; });
  EXPECT_TRUE(q.HasBarrierMessage());
  EXPECT_EQ(q.DeliverBeforeBarrier(none), 2u);
  EXPECT_EQ(q.Size(), 2u);
  EXPECT_EQ(q.DeliverBeforeBarrier(none), 0u);
  std::vector<int32_t> rest;
  q.DeliverAll([&](uint64_t, int32_t id, const uint8_t*, size_t) { rest.push_back(id); });
  EXPECT_EQ(rest, (std::vector<int32_t>{5, 100}));
  EXPECT_FALSE(q.HasBarrierMessage());
}

// The server step drains the run before the barrier every tick; once warm, neither an empty
// call nor a run of messages allocates. A handler that drains again gets the rest, in order.
TEST(ClientMessageQueue, DeliveryBeforeTheBarrierReusesItsRunAndMayBeEntered) {
  using drev::engine::AllocCounts;
  ClientMessageQueue q;
  q.SetBarrierPredicate([](int32_t id) { return id == 5; });
  const ClientMessageQueue::Handler none = [](uint64_t, int32_t, const uint8_t*, size_t) {};
  uint64_t allocations = 0;
  for (int round = 0; round < 40; ++round) {
    for (int k = 0; k < round % 4; ++k) q.Push(1, 100, nullptr, 0);
    drev::engine::SetAllocStatsEnabledForTest(true);
    const size_t n = q.DeliverBeforeBarrier(none);
    drev::engine::SetAllocStatsEnabledForTest(false);
    AllocCounts counts[drev::engine::kAllocTagCount];
    drev::engine::TakeAllocCounts(counts);
    EXPECT_EQ(n, size_t(round % 4));
    if (round >= 4)
      for (const AllocCounts& c : counts) allocations += c.allocations;
  }
  EXPECT_EQ(allocations, 0u);

  for (int32_t id : {1, 2, 3, 5, 4}) q.Push(1, id, nullptr, 0);
  std::vector<int32_t> outer, inner;
  const size_t n = q.DeliverBeforeBarrier([&](uint64_t, int32_t id, const uint8_t*, size_t) {
    outer.push_back(id);
    if (id == 1) {
      q.Push(1, 6, nullptr, 0);
      EXPECT_EQ(q.DeliverBeforeBarrier([&](uint64_t, int32_t i, const uint8_t*, size_t) { inner.push_back(i); }), 0u);
    }
  });
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(outer, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_TRUE(inner.empty());  // the barrier heads the queue
  EXPECT_EQ(q.Size(), 3u);
}

// The server thread's first burst (a volley's fire messages, a frame of many inputs) finds
// room in its run: after a first call with nothing queued, delivering up to 64 at once
// allocates nothing.
TEST(ClientMessageQueue, AThreadsFirstBurstIsDeliveredWithoutAllocating) {
  using drev::engine::AllocCounts;
  ClientMessageQueue q;
  q.SetBarrierPredicate([](int32_t id) { return id == 5; });
  size_t delivered = 0;
  const ClientMessageQueue::Handler count = [&](uint64_t, int32_t, const uint8_t*, size_t) { ++delivered; };
  uint64_t allocations = 1;
  std::thread([&] {
    q.DeliverBeforeBarrier(count);  // the thread's run is set up
    for (int k = 0; k < 48; ++k) q.Push(1, 100, "abcd", 4);
    AllocCounts counts[drev::engine::kAllocTagCount];
    drev::engine::TakeAllocCounts(counts);
    drev::engine::SetAllocStatsEnabledForTest(true);
    q.DeliverBeforeBarrier(count);
    drev::engine::SetAllocStatsEnabledForTest(false);
    drev::engine::TakeAllocCounts(counts);
    allocations = 0;
    for (const AllocCounts& c : counts) allocations += c.allocations;
  }).join();
  EXPECT_EQ(delivered, 48u);
  EXPECT_EQ(allocations, 0u);
}

TEST(ClientMessageQueue, MissingHandlerThrowsBadFunctionCall) {
  ClientMessageQueue q;
  q.Push(1, 1, nullptr, 0);
  EXPECT_THROW(q.DeliverAll(nullptr), std::bad_function_call);
}

// The client pushes while the server step drains: every message arrives once, in order.
TEST(ClientMessageQueue, PushesFromAnotherThreadArriveOnceAndInOrder) {
  ClientMessageQueue q;
  constexpr int32_t kCount = 2000;
  std::atomic<bool> done{false};
  std::thread client([&] {
    for (int32_t id = 0; id < kCount; ++id) q.Push(1, id, &id, sizeof id);
    done = true;
  });
  std::vector<int32_t> ids;
  auto take = [&](uint64_t, int32_t id, const uint8_t* bytes, size_t len) {
    ASSERT_EQ(len, sizeof id);
    int32_t copy = 0;
    std::memcpy(&copy, bytes, sizeof copy);
    EXPECT_EQ(copy, id);
    ids.push_back(id);
  };
  while (!done) {
    q.DeliverAll(take);
    q.HasBarrierMessage();
  }
  client.join();
  q.DeliverAll(take);
  ASSERT_EQ(ids.size(), size_t(kCount));
  for (int32_t i = 0; i < kCount; ++i) ASSERT_EQ(ids[size_t(i)], i);
}

}  // namespace
}  // namespace drev::compat
