// Threads meeting in the frame composition, built with ThreadSanitizer: the snapshot
// hand-over between a 60 Hz producer and a 90 Hz consumer, and bridge records and texts
// written and read on different threads. Any race fails the run; torn records and slots
// are caught by their contents as well.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "render/frame/render_bridge.h"
#include "render/frame/snapshot_buffer.h"

namespace drev::engine {
namespace {

using Clock = std::chrono::steady_clock;

// Every entry of a published slot carries its frame number, so a slot written while it is
// read shows up as a mix.
void Fill(RenderSnapshot& slot, uint64_t frame) {
  slot.Clear();
  slot.frameNumber = frame;
  for (int i = 0; i < 64; ++i) {
    RenderSnapshotEntry& e = slot.AddEntry();
    e.handle = static_cast<ObjectHandle>(frame);
    e.position = {static_cast<float>(frame), 0, 0};
  }
}

struct Consumed {
  int takes = 0;
  int new_frames = 0;
  bool torn = false;
  bool went_back = false;
};

Consumed RunPair(double producer_hz, double consumer_hz, double seconds) {
  SnapshotBuffer buffer;
  std::atomic<bool> done{false};
  std::thread producer([&] {
    const auto period = std::chrono::duration<double>(producer_hz > 0 ? 1.0 / producer_hz : 0.0);
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    auto next = Clock::now();
    for (uint64_t frame = 1; Clock::now() < end; ++frame) {
      Fill(buffer.WriteSlot(), frame);
      buffer.Publish();
      if (producer_hz > 0) {
        next += std::chrono::duration_cast<Clock::duration>(period);
        std::this_thread::sleep_until(next);
      }
    }
    done = true;
  });
  Consumed c;
  const auto period = std::chrono::duration<double>(consumer_hz > 0 ? 1.0 / consumer_hz : 0.0);
  auto next = Clock::now();
  uint64_t last = 0;
  while (!done) {
    if (buffer.TakeLatest()) ++c.new_frames;
    ++c.takes;
    const RenderSnapshot& slot = buffer.ReadSlot();
    if (slot.frameNumber < last) c.went_back = true;
    last = slot.frameNumber;
    for (const RenderSnapshotEntry& e : slot.entries) {
      if (e.handle != slot.frameNumber || e.position.x != static_cast<float>(slot.frameNumber)) c.torn = true;
    }
    if (consumer_hz > 0) {
      next += std::chrono::duration_cast<Clock::duration>(period);
      std::this_thread::sleep_until(next);
    }
  }
  producer.join();
  return c;
}

TEST(FrameThreadsTest, SixtyHertzProducerAndNinetyHertzConsumerNeverShareASlot) {
  const Consumed paced = RunPair(60.0, 90.0, 0.6);
  EXPECT_FALSE(paced.torn);
  EXPECT_FALSE(paced.went_back);
  EXPECT_GT(paced.new_frames, 20);
  EXPECT_GT(paced.takes, paced.new_frames) << "the faster consumer draws some frames twice";

  const Consumed flat_out = RunPair(0.0, 0.0, 0.3);  // both unpaced: the most interleavings
  EXPECT_FALSE(flat_out.torn);
  EXPECT_FALSE(flat_out.went_back);
}

TEST(FrameThreadsTest, BridgeRecordsAndTextsCrossThreadsWhole) {
  RenderBridge::ResetForTest();
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 1; i < 20000; ++i) {
      const float v = static_cast<float>(i);
      const KRVector p{v, v, v};
      const KRRotation q{v, v, v, v};
      RenderBridge::SetVrHandPose(i & 1, &p, &q, true);
      RenderBridge::SetVehicleTransform(&p, &q);
      RenderBridge::SetCrosshairStyle(i, 0.5f, 0.5f, 0.5f, 0.5f);
      RenderBridge::SetWeaponPerturb(0.25f);
      std::string text = "[perf] window " + std::to_string(i) + " " + std::string(static_cast<size_t>(i % 120), 'x');
      RenderBridge::SetPerfSummary(text.c_str());
      RenderBridge::SetWeaponNameKey(i % 2 ? "Silenced Pistol (9mm)" : "--AK-47--");
      RenderBridge::AddVrRoomscaleMove(1.0f, 1.0f);
    }
    done = true;
  });
  bool torn = false;
  float moved = 0;
  while (!done) {
    KRVector p;
    KRRotation q;
    for (int hand = 0; hand < 2; ++hand) {
      if (RenderBridge::GetVrHandPose(hand, &p, &q) && !(p.x == p.y && p.y == p.z && p.z == q.x && q.x == q.w))
        torn = true;
    }
    if (RenderBridge::GetVehicleTransform(&p, &q) && !(p.x == q.w)) torn = true;
    char summary[160];
    RenderBridge::GetPerfSummary(summary, sizeof summary);
    if (std::strncmp(summary, "[perf]", 6) != 0) torn = true;
    const std::string key = RenderBridge::GetWeaponNameKey();
    if (key != "silenced_pistol_9mm" && key != "ak_47" && !key.empty()) torn = true;
    float x = 0, z = 0;
    if (RenderBridge::TakeVrRoomscaleMove(&x, &z)) {
      if (x != z) torn = true;
      moved += x;
    }
  }
  writer.join();
  float x = 0, z = 0;
  RenderBridge::TakeVrRoomscaleMove(&x, &z);
  moved += x;
  EXPECT_FALSE(torn);
  EXPECT_EQ(moved, 19999.0f) << "every move is taken exactly once";
}

}  // namespace
}  // namespace drev::engine
