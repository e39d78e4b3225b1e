// Frames per second of a 640x480 movie per block type (its keyframe and rewind
// excluded), as a real-time factor against the movie's 30 frames per second and
// against memcpy of each frame. Every frame is timed alone, on the thread's CPU
// clock (the plug-in decodes on the calling thread), and the figure is the
// median frame: on a shared machine the steady clock also measures how often
// the thread was preempted (a frame takes about a millisecond, a time slice
// several), and at loads far beyond the cores most frames are. The mean of the
// steady clock's frames is given too; colour conversion in megapixels per
// second against memcpy of the same bytes.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "alternating_turns.h"
#include "bink_transforms.h"
#include "cinedeck.h"
#include "timing_reporter.h"
#include "support/video/bink_test_encoder.h"

namespace {

using namespace drev::test::video;

constexpr uint32_t kWidth = 640, kHeight = 480, kFrames = 30, kFps = 30;

const VideoPluginInfo* Plugin() {
  static const VideoPluginInfo* info = [] {
    void* lib = dlopen(CINEDECK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    auto fn = lib ? reinterpret_cast<VideoPluginInfoFn>(dlsym(lib, "drev_video_plugin_info")) : nullptr;
    return fn ? fn() : nullptr;
  }();
  return info;
}

// Nanoseconds for one memcpy of n bytes, measured now.
double MemcpyNanos(size_t n) {
  std::vector<uint8_t> a(n, 1), b(n);
  const int reps = 200;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < reps; ++i) {
    std::memcpy(b.data(), a.data(), n);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / reps;
}

uint8_t Picture(int x, int y) { return uint8_t(16 + ((x * 3 + y * 5) & 0x7F) + ((x / 8 + y / 8) & 1) * 40); }

BlockDesc BlockOfType(int type, int bx, int by, int frame) {
  BlockDesc b;
  b.type = type;
  b.colour = uint8_t(40 + (bx + by + frame) % 150);
  b.c0 = 20;
  b.c1 = 220;
  for (int r = 0; r < 8; ++r) b.pattern[r] = uint8_t((bx * 31 + r * 17 + frame) & 0xFF);
  for (int i = 0; i < 64; ++i) b.pixels[i] = Picture(bx * 8 + i % 8 + frame, by * 8 + i / 8);
  if (type == kRun)
    for (int i = 0; i < 64; ++i) b.pixels[i] = uint8_t(30 + (i / 6) * 9 + (i % 13 == 0 ? 3 : 0));
  b.dx = (bx + frame) % 5 - 2;
  b.dy = (by + frame) % 3 - 1;
  b.dc = type == kIntra ? 200 + (bx * 7 + by * 3 + frame) % 1500 : (bx + by) % 41 - 20;
  b.ac[1] = (bx % 7) - 3;
  b.ac[2] = (by % 5) - 2;
  b.ac[4] = 1;
  for (int i = 0; i < 64; i += 9) b.residue[i] = int16_t((i + bx + frame) % 15 - 7);
  if (type == kScaled) b.sub_type = kRaw;
  return b;
}

std::vector<uint8_t> MovieOfType(int type) {
  VideoLayout layout{kWidth, kHeight, 'i', false};
  MovieDesc m;
  m.width = kWidth;
  m.height = kHeight;
  m.rate_num = kFps;
  for (uint32_t f = 0; f < kFrames; ++f) {
    FrameDesc frame;
    frame.y = layout.MakeLuma();
    frame.cb = layout.MakeChroma();
    frame.cr = layout.MakeChroma();
    const int t = f == 0 ? kRaw : type;
    for (PlaneDesc* p : {&frame.y, &frame.cb, &frame.cr})
      for (int by = 0; by < p->blocks_h; ++by)
        for (int bx = 0; bx < p->blocks_w; ++bx) p->at(bx, by) = BlockOfType(t, bx, by, int(f));
    m.frames.push_back({f == 0, {}, EncodeVideoPacket(layout, frame, f + 1)});
  }
  return WriteMovie(m);
}

// Real-time factors by block type, for the goal lines printed last.
std::map<int, double>& RealTime() {
  static std::map<int, double> r;
  return r;
}

const char* TypeName(int type) {
  return type == 0 ? "skip" : type == kScaled ? "scaled raw" : type == kMotion ? "motion"
       : type == kRun ? "run" : type == kResidue ? "residue" : type == kIntra ? "intra dc+ac"
       : type == kFill ? "fill" : type == kInter ? "inter dc+ac" : type == kPattern ? "pattern"
       : "raw";
}

// Frames of one block type: every frame but the first (a raw keyframe) is made of that
// type alone, and only those frames are timed; the keyframe and the rewind at the end
// of the movie are decoded outside the figure.
void BM_DecodeMovie(benchmark::State& state) {
  const int type = int(state.range(0));
  const std::vector<uint8_t> bytes = MovieOfType(type);
  const VideoPluginInfo* p = Plugin();
  if (!p) {
    state.SkipWithError("plug-in not loaded");
    return;
  }
  void* s = p->open(bytes.data(), bytes.size());
  std::vector<uint8_t> rgba(size_t(kWidth) * kHeight * 4);
  const double memcpy_ns = MemcpyNanos(rgba.size());
  int64_t frames = 0;
  uint32_t next = 0;  // the frame the next decode gives
  double ns = 0;
  std::vector<double> frame_ns;
  frame_ns.reserve(4096);
  for (auto _ : state) {
    if (next == 0) {  // the keyframe, untimed
      if (p->decode_frame(s, rgba.data(), rgba.size()) != 0) {
        state.SkipWithError("the test movie did not decode");
        break;
      }
      next = 1;
    }
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = drev::bench::ThreadSeconds();
    const int failed = p->decode_frame(s, rgba.data(), rgba.size());
    const double c1 = drev::bench::ThreadSeconds();
    ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    frame_ns.push_back((c1 - c0) * 1e9);
    if (failed) {
      state.SkipWithError("the test movie did not decode");
      break;
    }
    benchmark::DoNotOptimize(rgba.data());
    ++frames;
    if (++next == kFrames) {
      p->rewind(s);
      next = 0;
    }
  }
  p->close(s);
  if (frames == 0) return;
  std::nth_element(frame_ns.begin(), frame_ns.begin() + frame_ns.size() / 2, frame_ns.end());
  const double median_ns = frame_ns[frame_ns.size() / 2];
  const double fps = 1e9 / median_ns;
  state.counters["fps"] = fps;
  state.counters["realtime_x"] = fps / kFps;
  state.counters["mean_realtime_x"] = double(frames) / (ns * 1e-9) / kFps;
  state.counters["x_memcpy"] = median_ns / memcpy_ns;  // frame decode time over memcpy time
  state.SetLabel(TypeName(type));
  RealTime()[type] = fps / kFps;
}
BENCHMARK(BM_DecodeMovie)->DenseRange(0, 9)->Unit(benchmark::kMillisecond);

void BM_ColourConversion(benchmark::State& state) {
  const uint32_t w = kWidth, h = kHeight;
  std::vector<uint8_t> y(size_t(w) * h, 100), cb(size_t(w / 2) * (h / 2), 90), cr(size_t(w / 2) * (h / 2), 170);
  for (size_t i = 0; i < y.size(); ++i) y[i] = uint8_t(i * 7);
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  const double memcpy_ns = MemcpyNanos(rgba.size());
  int64_t n = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    drev::cinedeck::ConvertToRgba(y.data(), w, cb.data(), cr.data(), w / 2, nullptr, 0, w, h, rgba.data());
    benchmark::DoNotOptimize(rgba.data());
    ++n;
  }
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
  state.counters["Mpixel_per_s"] = double(n) * w * h / 1e6 / (ns * 1e-9);
  state.counters["memcpy_Mpixel_per_s"] = double(w) * h / 1e6 / (memcpy_ns * 1e-9);
  state.counters["x_memcpy"] = (ns / double(n)) / memcpy_ns;
}
BENCHMARK(BM_ColourConversion)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\nGoals (640x480 frames of one block type, median frame on the thread's CPU clock, keyframe and rewind "
              "excluded):\n");
  for (const auto& [type, factor] : RealTime())
    drev::bench::PrintGoal(std::string("Movie decode, ") + TypeName(type) + " blocks, times real time", factor, "x",
                           ">= 30x", factor >= 30);
  benchmark::Shutdown();
  return 0;
}
