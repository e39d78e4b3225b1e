// The movie player catching up after a stall: one draw after a 1 s pause decodes every due
// frame (30 at 30 fps) and uploads and draws only the newest. The worst frame is measured
// against its baseline, the same 30 decodes through the plug-in table into one buffer and
// one upload of that picture, and against the 90 Hz frame budget. The two take
// alternating turns of one loop; the median of the turns' ratios decides.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "render/core/drawer_2d.h"
#include "render/core/gl_functions.h"
#include "render/frame/video_player.h"
#include "support/render_core/gl_test_context.h"
#include "support/video/fake_video_plugin.h"
#include "alternating_turns.h"
#include "timing_reporter.h"
#include "video/cinedeck.h"

namespace drev::engine {
namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr float kFps = 30.0f;
constexpr double kBudgetMs = 1000.0 / 90.0;

std::string MoviePath() {
  const std::filesystem::path p = std::filesystem::temp_directory_path() / "video_catchup_bench.bik";
  std::ofstream(p) << "a stand-in for the plug-in's bytes";
  return p.string();
}

test::video::FakeMovie Movie() {
  test::video::FakeMovie m;
  m.info.width = kWidth;
  m.info.height = kHeight;
  m.info.fps = kFps;
  m.info.frame_count = 1000000;
  return m;
}

// One draw after a second of nothing: 30 due frames.
void BM_CatchUpAfterStall(benchmark::State& state) {
  if (!test::EnsureGLTestContext()) {
    state.SkipWithError("no GL context");
    return;
  }
  test::video::ResetFakeVideo(Movie());
  drev::render::Drawer2D drawer;
  VideoPlayer player(test::video::FakeVideoTable(), {});
  const int slot = player.Open(MoviePath().c_str(), 0);
  if (slot < 0) {
    state.SkipWithError("the movie did not open");
    return;
  }
  player.Draw(slot, &drawer, kWidth, kHeight, 0.0f);  // the first frame and its texture
  uint8_t pixel[4];
  for (auto _ : state) {
    player.Draw(slot, &drawer, kWidth, kHeight, 1.0f);
    drev::render::GL().ReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);  // the frame is done
  }
  state.counters["decoded_per_draw"] = static_cast<double>(player.FramesDecoded(slot)) /
                                       static_cast<double>(state.iterations());
  player.Destroy();
  drawer.Release();
}
BENCHMARK(BM_CatchUpAfterStall)->Iterations(30)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes by hand: 30 decodes into one picture, one upload, one read.
void BM_ThirtyDecodesOneUpload(benchmark::State& state) {
  if (!test::EnsureGLTestContext()) {
    state.SkipWithError("no GL context");
    return;
  }
  test::video::ResetFakeVideo(Movie());
  const VideoPluginInfo* table = test::video::FakeVideoTable();
  const char bytes[] = "a stand-in for the plug-in's bytes";
  void* stream = table->open(bytes, sizeof bytes);
  std::vector<uint8_t> picture(static_cast<size_t>(kWidth) * kHeight * 4);
  const auto& gl = drev::render::GL();
  GLuint texture = 0;
  gl.CreateTextures(GL_TEXTURE_2D, 1, &texture);
  gl.TextureStorage2D(texture, 1, GL_RGBA8, kWidth, kHeight);
  uint8_t pixel[4];
  for (auto _ : state) {
    for (int i = 0; i < 30; ++i) table->decode_frame(stream, picture.data(), picture.size());
    gl.TextureSubImage2D(texture, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, picture.data());
    gl.ReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  }
  gl.DeleteTextures(1, &texture);
  table->close(stream);
}
BENCHMARK(BM_ThirtyDecodesOneUpload)->Iterations(30)->Unit(benchmark::kMillisecond)->UseRealTime();

// Turns of the two above.
void BM_CatchUpTurns(benchmark::State& state) {
  if (!test::EnsureGLTestContext()) {
    state.SkipWithError("no GL context");
    return;
  }
  test::video::ResetFakeVideo(Movie());
  drev::render::Drawer2D drawer;
  VideoPlayer player(test::video::FakeVideoTable(), {});
  const int slot = player.Open(MoviePath().c_str(), 0);
  if (slot < 0) {
    state.SkipWithError("the movie did not open");
    return;
  }
  player.Draw(slot, &drawer, kWidth, kHeight, 0.0f);
  const VideoPluginInfo* table = test::video::FakeVideoTable();
  const char bytes[] = "a stand-in for the plug-in's bytes";
  void* stream = table->open(bytes, sizeof bytes);
  std::vector<uint8_t> picture(static_cast<size_t>(kWidth) * kHeight * 4);
  const auto& gl = drev::render::GL();
  GLuint texture = 0;
  gl.CreateTextures(GL_TEXTURE_2D, 1, &texture);
  gl.TextureStorage2D(texture, 1, GL_RGBA8, kWidth, kHeight);
  uint8_t pixel[4];
  drev::bench::AlternatingTurns& turns = drev::bench::Turns("catch-up");
  for (auto _ : state)
    turns.Turn(
        [&] {
          for (int i = 0; i < 30; ++i) table->decode_frame(stream, picture.data(), picture.size());
          gl.TextureSubImage2D(texture, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, picture.data());
          gl.ReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        },
        [&] {
          player.Draw(slot, &drawer, kWidth, kHeight, 1.0f);
          gl.ReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        });
  gl.DeleteTextures(1, &texture);
  table->close(stream);
  player.Destroy();
  drawer.Release();
}
BENCHMARK(BM_CatchUpTurns)->Iterations(31)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace drev::engine

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  drev::bench::TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const drev::bench::AlternatingTurns& turns = drev::bench::Turns("catch-up");
  if (turns.Count() == 0) {
    std::printf("[video-bench] the catch-up did not run\n");
    return 0;
  }
  const double worst = turns.MedianSubjectSeconds() * 1e3;
  std::printf("[video-bench] a draw after a 1 s stall at 30 fps: %.3f ms (%.1f%% of the 90 Hz frame); the same 30 "
              "decodes and one upload by hand %.3f ms (medians of the turns)\n",
              worst, worst / drev::engine::kBudgetMs * 100.0, turns.MedianBaselineSeconds() * 1e3);
  drev::bench::PrintTurnsGoal("video catch-up frame / 30 decodes + 1 upload", turns,
                              drev::bench::Ratio::kSubjectOverBaseline, 1.5);
  return 0;
}
