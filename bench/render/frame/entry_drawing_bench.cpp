// Entry drawing on this machine: a steady scene of 200 animated model entries drawn through
// the snapshot entry drawing (visibility and hide tests, pose keys, the pose cache, light
// choice, placement), against the same 200 posed renderers drawn directly with the shared
// block once (the draws the entries come down to, and nothing else). The GL call counter
// gives draws, binds and uniform uploads per entry for both; a frame whose animations all
// moved (every entry re-posed) is measured beside them. The steady entries and the direct
// draws take alternating turns of one loop; the median of the turns' ratios decides.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "engine/world/anim_sampling.h"
#include "engine/world/model_asset.h"
#include "gl_ready.h"
#include "render/core/gl_functions.h"
#include "render/frame/model_renderer.h"
#include "render/frame/model_shading.h"
#include "render/frame/render_pools.h"
#include "render/frame/snapshot_entry_drawer.h"
#include "support/render_core/gl_test_context.h"
#include "support/render_frame/object_scene.h"
#include "support/world/model_fixtures.h"
#include "alternating_turns.h"
#include "timing_reporter.h"

namespace {

using namespace drev::engine;
using drev::render::GL;

constexpr int kEntries = 200;

// A humanoid with a small mesh and its animations: the draws cost the GPU little, so the
// per-entry CPU work shows.
const drev::compat::ModelAsset& Figure() {
  static const drev::compat::ModelAsset asset = drev::test::ParseModelSpec(drev::test::DemoFigureModel());
  return asset;
}

struct Scene {
  std::vector<std::unique_ptr<ModelRenderer>> renderers;
  RenderSnapshot snapshot;
  std::vector<const RenderSnapshotEntry*> list;
  std::array<float, 16> vp = drev::test::OrthoViewProjection(400, 800);
  std::unique_ptr<drev::test::TestFramebuffer> fb;
  SnapshotEntryDrawer drawer;

  Scene() {
    fb = std::make_unique<drev::test::TestFramebuffer>(8, 8);
    RenderPools::Clear();
    for (int i = 0; i < kEntries; ++i) {
      renderers.push_back(std::make_unique<ModelRenderer>());
      renderers.back()->Build(Figure(), {});
      const ObjectHandle h = 0x10000u + static_cast<ObjectHandle>(i + 1);
      RenderPools::GetRenderState(h).modelRenderer = renderers.back().get();
      RenderSnapshotEntry& e = snapshot.AddEntry();
      e.handle = h;
      e.type = kSnapModel;
      e.flags = kEntryVisible;
      e.position = {static_cast<float>((i % 20) * 30 - 300), static_cast<float>((i / 20) * 40 - 200), 0};
      e.model = &Figure();
      e.animState.animation = static_cast<uint32_t>(i % 3);
      e.animState.timeMs = static_cast<float>(i * 7);
    }
    for (const RenderSnapshotEntry& e : snapshot.entries) list.push_back(&e);
  }
  ~Scene() {
    for (auto& r : renderers) r->Release();
    RenderPools::Clear();
  }
  void Advance(float ms) {
    ++snapshot.frameNumber;
    for (RenderSnapshotEntry& e : snapshot.entries) e.animState.timeMs += ms;
  }
  void DrawEntries() {
    SnapshotEntryCall call;
    call.viewProjection = vp.data();
    call.right = {1, 0, 0};
    call.up = {0, 1, 0};
    call.snapshot = &snapshot;
    call.entries = list.data();
    call.count = static_cast<int>(list.size());
    drawer.DrawSnapshotEntries(call);
    GL().Finish();
  }
  // The same draws with nothing decided per entry.
  void DrawDirect() {
    ApplySharedModelState();
    for (size_t i = 0; i < renderers.size(); ++i) {
      ModelDrawParams p;
      p.viewProjection = vp.data();
      p.position = snapshot.entries[i].position;
      renderers[i]->Draw(p);
    }
    GL().Finish();
  }
};

// Released in main, before the render pools' own statics go.
std::unique_ptr<Scene> g_scene;
Scene* TheScene() {
  if (!g_scene) g_scene = std::make_unique<Scene>();
  return g_scene.get();
}

struct PerEntry {
  double draws = 0, binds = 0, uniforms = 0;
};
PerEntry g_counts[3];

void Count(int which, const std::function<void()>& draw) {
  drev::render::ResetGLCounts();
  draw();
  const auto c = drev::render::GLCounts();
  g_counts[which] = {double(c.draws) / kEntries, double(c.binds) / kEntries, double(c.uniforms) / kEntries};
}

// 0: steady entries (poses kept), 1: every animation moved, 2: direct draws.
void BM_Entries(benchmark::State& state) {
  if (!drev::bench::GLReady(state)) return;
  Scene* s = TheScene();
  const int mode = static_cast<int>(state.range(0));
  s->DrawEntries();  // poses every renderer once
  if (mode == 2) {
    Count(2, [s] { s->DrawDirect(); });
    for (auto _ : state) s->DrawDirect();
    return;
  }
  Count(mode, [s, mode] {
    s->Advance(mode == 1 ? 16.0f : 0.0f);
    s->DrawEntries();
  });
  for (auto _ : state) {
    s->Advance(mode == 1 ? 16.0f : 0.0f);
    s->DrawEntries();
  }
  state.counters["posed"] = static_cast<double>(s->drawer.ModelsPosed());
}
BENCHMARK(BM_Entries)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Turns of the direct draws and the steady entries (each side several frames).
void BM_EntryTurns(benchmark::State& state) {
  if (!drev::bench::GLReady(state)) return;
  Scene* s = TheScene();
  s->DrawEntries();
  s->DrawDirect();
  constexpr int kFrames = 3;
  auto entries = [s](float step) {
    return [s, step] {
      for (int k = 0; k < kFrames; ++k) {
        s->Advance(step);
        s->DrawEntries();
      }
    };
  };
  drev::bench::AlternatingTurns& turns = drev::bench::Turns("steady entries");
  drev::bench::AlternatingTurns& moved = drev::bench::Turns("moved entries");
  for (auto _ : state) {
    turns.Turn([s] { for (int k = 0; k < kFrames; ++k) s->DrawDirect(); }, entries(0.0f), kFrames, kFrames);
    moved.Turn(entries(0.0f), entries(16.0f), kFrames, kFrames);
  }
}
BENCHMARK(BM_EntryTurns)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  drev::bench::TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  g_scene.reset();
  std::printf("\n");
  const char* names[3] = {"200 entries, steady (poses kept)", "200 entries, every animation moved",
                          "200 renderers drawn directly"};
  for (int i = 0; i < 3; ++i)
    std::printf("%-40s draws %.2f  binds %.2f  uniform uploads %.2f per entry\n", names[i], g_counts[i].draws,
                g_counts[i].binds, g_counts[i].uniforms);
  auto ratio = [&](const char* label, double r, double goal) {
    std::printf("%-62s %8.2f  (goal >= %.2f) %s\n", label, r, goal, r >= goal ? "PASS" : "SHORT");
  };
  const drev::bench::AlternatingTurns& moved = drev::bench::Turns("moved entries");
  if (moved.Count() > 0)
    std::printf("every animation moved: %.2f x the steady frame (re-posing 200 entries; median of %zu turns)\n",
                moved.MedianRatio(drev::bench::Ratio::kSubjectOverBaseline), moved.Count());
  std::printf("\nRatios (baseline / measured; higher is better; timed: the median of alternating turns):\n");
  drev::bench::PrintTurnsGoal("Steady entries vs the same renderers drawn directly",
                              drev::bench::Turns("steady entries"), drev::bench::Ratio::kBaselineOverSubject, 0.8);
  if (g_counts[2].uniforms > 0)
    ratio("Uniform uploads: direct draws vs steady entries", g_counts[2].uniforms / g_counts[0].uniforms, 0.8);
  return 0;
}
