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
  uint64_t published = 0;
  bool torn = false;
  bool went_back = false;
  bool second_take_new = true;  // a take after the last one with nothing published since
  uint64_t kept_frame = 0;      // the frame that second take left to draw again
};

Consumed RunPair(double producer_hz, double consumer_hz, double seconds) {
  SnapshotBuffer buffer;
  std::atomic<bool> done{false};
  uint64_t published = 0;  // the producer's, read after the join
  std::thread producer([&] {
    const auto period = std::chrono::duration<double>(producer_hz > 0 ? 1.0 / producer_hz : 0.0);
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    auto next = Clock::now();
    for (uint64_t frame = 1; Clock::now() < end; ++frame) {
      Fill(buffer.WriteSlot(), frame);
      buffer.Publish();
      published = frame;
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
  c.published = published;
  buffer.TakeLatest();
  c.second_take_new = buffer.TakeLatest();
  c.kept_frame = buffer.ReadSlot().frameNumber;
  return c;
}

TEST(FrameThreadsTest, SixtyHertzProducerAndNinetyHertzConsumerNeverShareASlot) {
  const Consumed paced = RunPair(60.0, 90.0, 0.6);
  EXPECT_FALSE(paced.torn);
  EXPECT_FALSE(paced.went_back);
  // Frames flow (a loaded machine may starve either side for a while, so no exact rate).
  EXPECT_GT(paced.new_frames, 0);
  EXPECT_GE(static_cast<uint64_t>(paced.new_frames) * 4, paced.published);
  EXPECT_GE(paced.takes, paced.new_frames);
  // With nothing new the consumer draws the newest frame again.
  EXPECT_FALSE(paced.second_take_new);
  EXPECT_EQ(paced.kept_frame, paced.published);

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

#include <cstring>

#include "engine/assets/world_file.h"
#include "render/frame/light_grid.h"
#include "render/frame/world_lights.h"

namespace drev::engine {
namespace {

drev::assets::WorldFileProperty Prop(const char* name, uint8_t type, std::initializer_list<float> values) {
  drev::assets::WorldFileProperty p;
  p.name = name;
  p.type = type;
  for (float v : values) {
    uint8_t bytes[4];
    std::memcpy(bytes, &v, 4);
    p.value.insert(p.value.end(), bytes, bytes + 4);
  }
  return p;
}

drev::assets::WorldFile LitWorld(float brightness) {
  drev::assets::WorldFile w;
  w.info_text = "LightTableRes 100 AmbientLight 10 10 10";
  w.world_max = {1000, 200, 1000};
  for (int i = 0; i < 50; ++i) {
    drev::assets::WorldFileObject light;
    light.class_name = "Light";
    light.properties = {Prop("Pos", drev::assets::kPropVector, {i * 20.0f, 100, 500}),
                        Prop("LightRadius", drev::assets::kPropReal, {300}),
                        Prop("LightColor", drev::assets::kPropColor, {255 * brightness, 0, 0})};
    drev::assets::WorldFileProperty individually;
    individually.name = "FastLightObjects";
    individually.type = drev::assets::kPropBool;
    individually.value = {static_cast<uint8_t>(i % 2)};
    light.properties.push_back(individually);
    w.objects.push_back(light);
  }
  return w;
}

// A world load replaces the lights and the light grid while the drawing thread reads them:
// the reader always sees one whole set.
TEST(FrameThreadsTest, WorldLoadsSwapLightsAndGridUnderTheReader) {
  const drev::assets::WorldFile bright = LitWorld(1.0f), dim = LitWorld(0.5f);
  std::atomic<bool> done{false};
  std::thread loader([&] {
    for (int i = 0; i < 60; ++i) {
      const drev::assets::WorldFile& w = i % 2 ? dim : bright;
      CaptureWorldLights(&w);
      LoadOrBuildLightGrid(".unnamed", &w, nullptr, 0);  // no cache key: built every time
    }
    done = true;
  });
  bool mixed = false;
  std::vector<ModelLight> lights(64);
  while (!done) {
    const int n = GetWorldLights(lights.data(), 64);
    for (int i = 1; i < n; ++i) {
      if (lights[i].r != lights[0].r) mixed = true;
    }
    float rgb[3];
    SampleLightGrid(KRVector{500, 100, 500}, rgb);
  }
  loader.join();
  EXPECT_FALSE(mixed);
  CaptureWorldLights(nullptr);
  LoadOrBuildLightGrid(nullptr, nullptr, nullptr, 0);
}

}  // namespace
}  // namespace drev::engine
