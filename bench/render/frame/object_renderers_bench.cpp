// Object renderer speed on this machine, each figure beside a baseline from the same run:
// posing 96 nodes against the bare matrix products it has to make; rebuilding the visible
// ranges of a changed hidden-node mask against a plain pass over the same masks; a pass
// of 200 model entries drawn with poses kept and the shared shadow block uploaded once,
// against a naive pass that re-poses and re-uploads for every draw (with draws, binds and
// uniform uploads per entry from the GL call counter); particle systems batched within a
// pass against the same draws issued one by one; and the GPU bytes the model cache holds
// after three worlds loaded one after another against the sum of each world's own bytes.
// Timed ratios take their two sides in alternating turns of one loop (AlternatingTurns):
// the median of the turns' ratios decides, so the load of this shared machine falls on
// both sides alike.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/vfs.h"
#include "engine/world/model_asset.h"
#include "gl_ready.h"
#include "render/core/gl_functions.h"
#include "render/core/shadow_map.h"
#include "render/core/texture_manager.h"
#include "render/frame/model_cache.h"
#include "render/frame/model_renderer.h"
#include "render/frame/model_shading.h"
#include "render/frame/particle_renderer.h"
#include "render/frame/texture_maker.h"
#include "support/render_core/gl_test_context.h"
#include "support/render_frame/object_scene.h"
#include "support/world/model_fixtures.h"
#include "alternating_turns.h"
#include "timing_reporter.h"

namespace {

using drev::bench::AlternatingTurns;
using drev::bench::Turns;
using drev::engine::ModelRenderer;
using drev::render::GL;

constexpr int kNodes = 96;
constexpr int kEntries = 200;

const drev::compat::ModelAsset& Character() {
  static const drev::compat::ModelAsset asset = drev::test::ParseModelSpec(drev::test::CharacterModel(kNodes, 0, 2));
  return asset;
}

// The same skeleton with a single box of 12 triangles: the draws of a pass of these cost
// the GPU little, so the per-draw CPU work shows.
const drev::compat::ModelAsset& SmallCharacter() {
  static const drev::compat::ModelAsset asset = [] {
    drev::test::ModelFileSpec spec = drev::test::CharacterModel(kNodes, 0, 2);
    spec.pieces[0].triangles.resize(12);
    return drev::test::ParseModelSpec(spec);
  }();
  return asset;
}

// A pose of every node: bind positions, a small turn about a node-dependent axis.
struct PoseArrays {
  std::vector<float> positions, rotations;
  explicit PoseArrays(const drev::compat::ModelAsset& a, float phase = 0) {
    for (size_t i = 0; i < a.nodes.size(); ++i) {
      const float* b = a.nodes[i].bind;
      positions.insert(positions.end(), {b[3], b[7], b[11]});
      const float angle = 0.3f * std::sin(phase + 0.7f * static_cast<float>(i));
      const float s = std::sin(angle / 2);
      const int axis = static_cast<int>(i % 3);
      rotations.insert(rotations.end(), {axis == 0 ? s : 0, axis == 1 ? s : 0, axis == 2 ? s : 0, std::cos(angle / 2)});
    }
  }
};

void BM_Pose96Nodes(benchmark::State& state) {
  const auto& asset = Character();
  ModelRenderer r;
  r.BuildCpuOnly(asset, {});
  const PoseArrays pose(asset);
  for (auto _ : state) {
    r.Pose(asset, pose.positions.data(), pose.rotations.data(), kNodes, nullptr, nullptr);
    benchmark::DoNotOptimize(r.SkinningMatrix(kNodes - 1).data());
  }
}
BENCHMARK(BM_Pose96Nodes);

// The floor of posing: one 4x4 product per node from ready matrices.
void BM_Pose96ProductsBaseline(benchmark::State& state) {
  const auto& asset = Character();
  const PoseArrays pose(asset);
  std::vector<drev::engine::RowMat4> world(kNodes), inverse(kNodes), out(kNodes);
  for (int i = 0; i < kNodes; ++i) {
    world[i] = drev::engine::RowMatrixFromPose(pose.rotations.data() + 4 * i, pose.positions.data() + 3 * i);
    inverse[i] = world[i];
  }
  for (auto _ : state) {
    for (int i = 0; i < kNodes; ++i) out[i] = drev::engine::RowMatMultiply(world[i], inverse[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Pose96ProductsBaseline);

// Turns of the two above, each side posing (or multiplying) many times.
void BM_PoseTurns(benchmark::State& state) {
  const auto& asset = Character();
  ModelRenderer r;
  r.BuildCpuOnly(asset, {});
  const PoseArrays pose(asset);
  std::vector<drev::engine::RowMat4> world(kNodes), inverse(kNodes), out(kNodes);
  for (int i = 0; i < kNodes; ++i) {
    world[i] = drev::engine::RowMatrixFromPose(pose.rotations.data() + 4 * i, pose.positions.data() + 3 * i);
    inverse[i] = world[i];
  }
  constexpr int kReps = 2000;
  AlternatingTurns& turns = Turns("pose");
  for (auto _ : state)
    turns.Turn(
        [&] {
          for (int k = 0; k < kReps; ++k) {
            for (int i = 0; i < kNodes; ++i) out[i] = drev::engine::RowMatMultiply(world[i], inverse[i]);
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
          }
        },
        [&] {
          for (int k = 0; k < kReps; ++k) {
            r.Pose(asset, pose.positions.data(), pose.rotations.data(), kNodes, nullptr, nullptr);
            benchmark::DoNotOptimize(r.SkinningMatrix(kNodes - 1).data());
          }
        },
        kReps, kReps);
}
BENCHMARK(BM_PoseTurns)->Iterations(15)->Unit(benchmark::kMillisecond);

void BM_VisibleRangeRebuild(benchmark::State& state) {
  const auto& asset = Character();
  ModelRenderer r;
  r.BuildCpuOnly(asset, {});
  const std::vector<drev::engine::NodeMask>& tri = r.Pieces()[0].masks;
  const drev::engine::NodeMask masks[2] = {{uint64_t{1} << 7, 0}, {0, uint64_t{1} << 20}};
  std::vector<drev::engine::VertexRange> ranges;
  int k = 0;
  for (auto _ : state) {
    drev::engine::BuildVisibleRanges(tri, masks[k ^= 1], 0, ranges);
    benchmark::DoNotOptimize(ranges.data());
  }
  state.counters["triangles"] = static_cast<double>(tri.size());
}
BENCHMARK(BM_VisibleRangeRebuild);

// A pass over the same triangle masks counting the hidden ones (no pose, no ranges).
void BM_MaskPassBaseline(benchmark::State& state) {
  const auto& asset = Character();
  ModelRenderer r;
  r.BuildCpuOnly(asset, {});
  const std::vector<drev::engine::NodeMask>& tri = r.Pieces()[0].masks;
  const drev::engine::NodeMask masks[2] = {{uint64_t{1} << 7, 0}, {0, uint64_t{1} << 20}};
  int k = 0;
  for (auto _ : state) {
    const drev::engine::NodeMask& m = masks[k ^= 1];
    int hidden = 0;
    for (const auto& t : tri) hidden += drev::engine::MasksMeet(t, m) ? 1 : 0;
    benchmark::DoNotOptimize(hidden);
  }
}
BENCHMARK(BM_MaskPassBaseline);

// Turns of the two above.
void BM_VisibleRangeTurns(benchmark::State& state) {
  const auto& asset = Character();
  ModelRenderer r;
  r.BuildCpuOnly(asset, {});
  const std::vector<drev::engine::NodeMask>& tri = r.Pieces()[0].masks;
  const drev::engine::NodeMask masks[2] = {{uint64_t{1} << 7, 0}, {0, uint64_t{1} << 20}};
  std::vector<drev::engine::VertexRange> ranges;
  constexpr int kReps = 4000;
  AlternatingTurns& turns = Turns("visible ranges");
  for (auto _ : state)
    turns.Turn(
        [&] {
          for (int k = 0; k < kReps; ++k) {
            const drev::engine::NodeMask& m = masks[k & 1];
            int hidden = 0;
            for (const auto& t : tri) hidden += drev::engine::MasksMeet(t, m) ? 1 : 0;
            benchmark::DoNotOptimize(hidden);
          }
        },
        [&] {
          for (int k = 0; k < kReps; ++k) {
            drev::engine::BuildVisibleRanges(tri, masks[k & 1], 0, ranges);
            benchmark::DoNotOptimize(ranges.data());
          }
        },
        kReps, kReps);
}
BENCHMARK(BM_VisibleRangeTurns)->Iterations(15)->Unit(benchmark::kMillisecond);

// 200 entries of one 96-node model, each with its own renderer, on an 8 x 8 target, in a
// lit level's shading state: the flashlight's spot shadow, a light slot and the sun's
// cascades are bound (the shared shadow block the kept pass uploads once).
struct ModelPass {
  std::vector<std::unique_ptr<ModelRenderer>> renderers;
  std::array<float, 16> vp = drev::test::OrthoViewProjection(200, 400);
  std::unique_ptr<drev::test::TestFramebuffer> fb;
  drev::render::ShadowMap spot, slot, world, sun;
  ModelPass() {
    spot.Init(64);
    slot.Init(64);
    world.Init(64);
    sun.InitSunArray(64, 3);
    drev::engine::SetModelSpotShadow(vp.data(), spot.DepthTexture());
    const float pos_rad[4] = {0, 0, 0, 500};
    drev::engine::SetModelStaticShadow(0, vp.data(), slot.DepthTexture(), pos_rad, world.DepthTexture());
    float cascades[48];
    for (int i = 0; i < 3; ++i) std::copy(vp.begin(), vp.end(), cascades + 16 * i);
    const float split[3] = {542, 1317, 3600}, camera[3] = {0, 0, 0}, forward[3] = {0, 0, -1};
    drev::engine::SetModelSunShadows(3, cascades, split, camera, forward, sun.DepthTexture());
    fb = std::make_unique<drev::test::TestFramebuffer>(8, 8);
    const PoseArrays pose(SmallCharacter());
    for (int i = 0; i < kEntries; ++i) {
      renderers.push_back(std::make_unique<ModelRenderer>());
      renderers.back()->Build(SmallCharacter(), {});
      renderers.back()->Pose(SmallCharacter(), pose.positions.data(), pose.rotations.data(), kNodes, nullptr, nullptr);
    }
  }
  ~ModelPass() {
    for (auto& r : renderers) r->Release();
    drev::engine::ResetModelShadingForTest();
    for (drev::render::ShadowMap* m : {&spot, &slot, &world, &sun}) m->Release();
  }
  void Draw(bool naive, const PoseArrays& pose, bool finish = true) {
    if (!naive) drev::engine::ApplySharedModelState();
    for (auto& r : renderers) {
      if (naive) {
        // Re-poses although nothing changed, and finds the shared block stale every time.
        r->Pose(SmallCharacter(), pose.positions.data(), pose.rotations.data(), kNodes, nullptr, nullptr);
        drev::engine::SetModelShadowsOff(false);
      }
      drev::engine::ModelDrawParams p;
      p.viewProjection = vp.data();
      r->Draw(p);
    }
    if (finish) GL().Finish();
  }
};

ModelPass* Pass() {
  static std::unique_ptr<ModelPass> pass;
  if (!pass) pass = std::make_unique<ModelPass>();
  return pass.get();
}

struct PerEntry {
  double draws = 0, binds = 0, uniforms = 0;
};
PerEntry g_counts[2];

void BM_ModelPass(benchmark::State& state) {
  if (!drev::bench::GLReady(state)) return;
  const bool naive = state.range(0) != 0;
  ModelPass* pass = Pass();
  const PoseArrays pose(SmallCharacter());
  pass->Draw(naive, pose);  // warm
  drev::render::ResetGLCounts();
  pass->Draw(naive, pose);
  const auto c = drev::render::GLCounts();
  g_counts[naive] = {static_cast<double>(c.draws) / kEntries, static_cast<double>(c.binds) / kEntries,
                     static_cast<double>(c.uniforms) / kEntries};
  for (auto _ : state) pass->Draw(naive, pose);
  state.counters["draws/entry"] = g_counts[naive].draws;
  state.counters["binds/entry"] = g_counts[naive].binds;
  state.counters["uniforms/entry"] = g_counts[naive].uniforms;
}
BENCHMARK(BM_ModelPass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Turns of the naive pass and the pass with poses kept.
void BM_ModelPassTurns(benchmark::State& state) {
  if (!drev::bench::GLReady(state)) return;
  ModelPass* pass = Pass();
  const PoseArrays pose(SmallCharacter());
  pass->Draw(false, pose);
  pass->Draw(true, pose);
  // Each side ends with one wait for the rasteriser, as a frame does: on a loaded machine
  // the wait for its threads would otherwise weigh the same on both sides, pass after pass.
  constexpr int kReps = 6;
  auto repeated = [&](bool naive) {
    return [&, naive] {
      for (int k = 0; k < kReps; ++k) pass->Draw(naive, pose, false);
      GL().Finish();
    };
  };
  AlternatingTurns& turns = Turns("model pass");
  for (auto _ : state) turns.Turn(repeated(true), repeated(false), kReps, kReps);
}
BENCHMARK(BM_ModelPassTurns)->Iterations(21)->Unit(benchmark::kMillisecond);

// 200 particle systems of 20 particles, one texture and blend kind.
void BM_Particles(benchmark::State& state) {
  if (!drev::bench::GLReady(state)) return;
  const bool batched = state.range(0) != 0;
  drev::test::TestFramebuffer fb(8, 8);
  static drev::engine::ParticleRenderer particles;
  std::vector<drev::engine::SnapshotParticle> system(20);
  for (size_t i = 0; i < system.size(); ++i) {
    system[i].position = {static_cast<float>(i) * 0.05f - 0.5f, 0, 0};
    system[i].size = 0.04f;
  }
  const std::array<float, 16> vp = drev::test::OrthoViewProjection(1, 1);
  const KRVector right{1, 0, 0}, up{0, 1, 0};
  uint64_t draws = 0;
  for (auto _ : state) {
    drev::render::ResetGLCounts();
    if (batched) particles.BeginFrame();
    for (int s = 0; s < kEntries; ++s)
      particles.DrawParticles(0, vp.data(), right, up, system.data(), 20, drev::engine::kBlendAdditive);
    if (batched) particles.EndFrame();
    GL().Finish();
    draws = drev::render::GLCounts().draws;
  }
  state.counters["draws"] = static_cast<double>(draws);
}
BENCHMARK(BM_Particles)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// Turns of the 200 systems drawn one by one and batched.
void BM_ParticleTurns(benchmark::State& state) {
  if (!drev::bench::GLReady(state)) return;
  drev::test::TestFramebuffer fb(8, 8);
  static drev::engine::ParticleRenderer particles;
  std::vector<drev::engine::SnapshotParticle> system(20);
  for (size_t i = 0; i < system.size(); ++i) {
    system[i].position = {static_cast<float>(i) * 0.05f - 0.5f, 0, 0};
    system[i].size = 0.04f;
  }
  const std::array<float, 16> vp = drev::test::OrthoViewProjection(1, 1);
  const KRVector right{1, 0, 0}, up{0, 1, 0};
  auto pass = [&](bool batched) {
    if (batched) particles.BeginFrame();
    for (int s = 0; s < kEntries; ++s)
      particles.DrawParticles(0, vp.data(), right, up, system.data(), 20, drev::engine::kBlendAdditive);
    if (batched) particles.EndFrame();
  };
  pass(true);
  pass(false);
  GL().Finish();
  // Each side ends with one wait for the rasteriser: on a loaded machine the wait for its
  // threads would otherwise weigh the same on both sides, pass after pass.
  constexpr int kReps = 30;
  auto repeated = [&](bool batched) {
    return [&, batched] {
      for (int k = 0; k < kReps; ++k) pass(batched);
      GL().Finish();
    };
  };
  AlternatingTurns& turns = Turns("particles");
  for (auto _ : state) turns.Turn(repeated(false), repeated(true), kReps, kReps);
}
BENCHMARK(BM_ParticleTurns)->Iterations(21)->Unit(benchmark::kMillisecond);

// Three worlds, one after another, naming models with skins; some are shared.
struct WorldModels {
  const char* model;
  std::vector<std::string> skins;
};
const std::vector<std::vector<WorldModels>>& Worlds() {
  static const std::vector<std::vector<WorldModels>> worlds = {
      {{"models/guard.abc", {"skins/guard.dtx"}}, {"models/crate.abc", {"skins/crate.dtx"}}},
      {{"models/guard.abc", {"skins/guard.dtx"}}, {"models/guard.abc", {"skins/officer.dtx"}},
       {"models/lamp.abc", {"skins/lamp.dtx"}}},
      {{"models/crate.abc", {"skins/crate.dtx"}}, {"models/lamp.abc", {"skins/lamp.dtx"}},
       {"models/dog.abc", {"skins/dog.dtx"}}},
  };
  return worlds;
}

drev::assets::VFS& WorldFiles() {
  static drev::assets::VFS vfs;
  static bool made = false;
  if (!made) {
    made = true;
    const int sizes[] = {40, 10, 24, 60};
    const char* models[] = {"models/guard.abc", "models/crate.abc", "models/lamp.abc", "models/dog.abc"};
    for (int i = 0; i < 4; ++i) drev::test::AddModelFile(vfs, models[i], drev::test::CharacterModel(sizes[i], 0, 2));
    for (const char* skin : {"skins/guard.dtx", "skins/officer.dtx", "skins/crate.dtx", "skins/lamp.dtx", "skins/dog.dtx"})
      drev::test::AddFile(vfs, skin, drev::test::ColourDtx(128, 128, [](uint32_t x, uint32_t y) {
                            return std::array<uint8_t, 4>{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 9, 255};
                          }));
  }
  return vfs;
}

uint64_t g_held = 0, g_sum = 0, g_last = 0;

void BM_ModelCacheThreeWorlds(benchmark::State& state) {
  if (!drev::bench::GLReady(state)) return;
  for (auto _ : state) {
    drev::render::TextureManager textures;
    drev::engine::ManagedTextureMaker maker(textures);
    uint64_t sum = 0, last = 0;
    for (const auto& world : Worlds()) {  // each world in a cache of its own
      drev::engine::ModelCache own(maker, WorldFiles());
      for (const WorldModels& m : world) own.GetRenderer(m.model, m.skins);
      last = own.GpuBytes();
      sum += last;
      own.Destroy();
    }
    drev::engine::ModelCache cache(maker, WorldFiles());
    for (const auto& world : Worlds())
      for (const WorldModels& m : world) cache.GetRenderer(m.model, m.skins);
    g_held = cache.GpuBytes();
    g_sum = sum;
    g_last = last;
    cache.Destroy();
    textures.DeleteAll();
  }
  state.counters["held_KB"] = static_cast<double>(g_held) / 1024;
}
BENCHMARK(BM_ModelCacheThreeWorlds)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  drev::bench::TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  if (reporter.Has("BM_ModelPass/0")) {
    for (int naive = 0; naive < 2; ++naive)
      std::printf("%-44s draws %.2f  binds %.2f  uniform uploads %.2f per entry\n",
                  naive ? "200 models, naive (re-pose, re-upload)" : "200 models, poses kept, shared block once",
                  g_counts[naive].draws, g_counts[naive].binds, g_counts[naive].uniforms);
  }
  if (g_held) {
    std::printf("model cache after three worlds: %llu KB held; the worlds alone %llu KB together, the last %llu KB\n",
                static_cast<unsigned long long>(g_held / 1024), static_cast<unsigned long long>(g_sum / 1024),
                static_cast<unsigned long long>(g_last / 1024));
  }
  auto ratio = [&](const char* label, double r, double goal) {
    std::printf("%-62s %8.2f  (goal >= %.2f) %s\n", label, r, goal, r >= goal ? "PASS" : "SHORT");
  };
  using drev::bench::PrintTurnsGoal;
  using drev::bench::Ratio;
  const AlternatingTurns& models = Turns("model pass");
  if (models.Count() > 0)
    std::printf("200 models: %.2f ms with poses kept, %.2f ms re-posing and re-uploading every draw (medians of the "
                "turns)\n",
                models.MedianSubjectSeconds() * 1e3, models.MedianBaselineSeconds() * 1e3);
  std::printf("\nRatios (baseline / measured; higher is better; timed ones: the median of alternating turns):\n");
  PrintTurnsGoal("Posing 96 nodes vs their bare 4x4 products", Turns("pose"), Ratio::kBaselineOverSubject, 0.5);
  PrintTurnsGoal("Visible-range rebuild vs a plain pass over the masks", Turns("visible ranges"),
                 Ratio::kBaselineOverSubject, 0.33);
  PrintTurnsGoal("200 models: naive re-pose every draw vs poses kept", models, Ratio::kBaselineOverSubject, 1.2);
  if (reporter.Has("BM_ModelPass/0"))
    ratio("200 models: uniform uploads naive vs kept", g_counts[1].uniforms / g_counts[0].uniforms, 1.2);
  PrintTurnsGoal("Particles: unbatched vs batched (200 systems)", Turns("particles"), Ratio::kBaselineOverSubject,
                 2.0);
  if (g_held) ratio("Model cache: sum of three worlds vs held after all three", double(g_sum) / double(g_held), 1.0);
  benchmark::Shutdown();
  return 0;
}
