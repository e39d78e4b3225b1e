// Model and animation speed, each figure beside a baseline measured in the same run:
//  - model parse throughput against memcpy of the same bytes into a fresh buffer;
//  - the back-to-back face search at 1x, 4x and 16x triangles (cost per triangle);
//  - sampling (main + 3 layers + a cross-fade) per node against a plain compose of the
//    same node transforms;
//  - one server step of 100 animated 60-node characters (trackers advanced, samples
//    published, every pose sampled), its allocations once warm, and the pose-key hit rate
//    of a 10 s run in which every object is asked for three node transforms a step.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "app/base/alloc_stats.h"
#include "engine/server/engine_globals.h"
#include "engine/server/engine_worlds.h"
#include "engine/world/anim_sampling.h"
#include "engine/world/main_animation.h"
#include "engine/world/model_reader.h"
#include "engine/world/model_service.h"
#include "support/world/model_fixtures.h"
#include "support/world/model_scene.h"
#include "timing_reporter.h"

namespace {

using namespace drev::compat;
namespace test = drev::test;

constexpr int kNodes = 60;
constexpr int kLayers = 3;
constexpr int kCharacters = 100;

// A character model with a dense mesh: the parse figure covers vertices and keys alike.
const std::string& CharacterBytes() {
  static const std::string bytes = [] {
    test::ModelFileSpec spec = test::CharacterModel(kNodes, kLayers, 30);
    for (int i = 0; i < 200; ++i)
      spec.pieces.push_back(test::BoxPiece("detail" + std::to_string(i), {float(i % 20) * 3, float(i / 20) * 3, 0},
                                           {1, 1, 1}, false));
    return test::WriteModelFile(spec);
  }();
  return bytes;
}

void BM_ModelParse(benchmark::State& state) {
  const std::string& bytes = CharacterBytes();
  for (auto _ : state) {
    ModelAsset a;
    benchmark::DoNotOptimize(ParseModelFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), a));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ModelParse);

void BM_ModelMemcpy(benchmark::State& state) {
  const std::string& bytes = CharacterBytes();
  for (auto _ : state) {
    std::vector<uint8_t> copy(bytes.size());
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ModelMemcpy);

// A field of small boxes, half of them with a mirrored copy; Arg = boxes.
ModelAsset BoxField(int boxes) {
  test::ModelFileSpec spec;
  spec.nodes.resize(1);
  spec.nodes[0].name = "root";
  test::ModelPieceSpec piece;
  piece.name = "field";
  for (int i = 0; i < boxes; ++i) {
    test::ModelPieceSpec box = test::BoxPiece("b", {float(i % 64) * 5, float(i / 64) * 5, 0}, {1, 1, 1}, i % 2 == 0);
    if (piece.vertices.size() + box.vertices.size() > 65535) {
      spec.pieces.push_back(piece);
      piece.vertices.clear();
      piece.triangles.clear();
    }
    const uint16_t offset = static_cast<uint16_t>(piece.vertices.size());
    for (auto& v : box.vertices) piece.vertices.push_back(v);
    for (auto t : box.triangles) {
      for (uint16_t& index : t.index) index = static_cast<uint16_t>(index + offset);
      piece.triangles.push_back(t);
    }
  }
  spec.pieces.push_back(piece);
  return test::ParseModelSpec(spec);
}

void BM_BackToBack(benchmark::State& state) {
  const ModelAsset model = BoxField(static_cast<int>(state.range(0)));
  size_t triangles = 0;
  for (const ModelPiece& p : model.pieces) triangles += p.triangles.size();
  for (auto _ : state) benchmark::DoNotOptimize(ComputeBackToBackRatio(model));
  state.counters["ns_per_triangle"] = benchmark::Counter(static_cast<double>(state.iterations() * triangles),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_BackToBack)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMicrosecond);

const ModelAsset& Character() {
  static const ModelAsset model = test::ParseModelSpec(test::CharacterModel(kNodes, kLayers, 30));
  return model;
}

// Main + three layers, the main animation fading from a layer animation.
struct SampleSet {
  AnimState main;
  std::vector<TrackerSample> layers;
  explicit SampleSet(const ModelAsset& m, float t) {
    main.animation = 0;
    main.timeMs = t;
    main.fadeFromAnimation = 1;
    main.fadeFromTime = 120;
    main.fadeLengthMs = 200;
    main.fadeElapsed = 80;
    for (uint32_t l = 0; l < kLayers; ++l) {
      TrackerSample s;
      s.state.animation = 1 + l;
      s.state.timeMs = t * 0.7f + 33 * static_cast<float>(l);
      s.weightSet = l + 1;
      s.weights = m.weightSets[l].weights.data();
      layers.push_back(s);
    }
  }
};

void BM_SampleCharacter(benchmark::State& state) {
  const ModelAsset& m = Character();
  std::vector<NodeTransform> pose;
  float t = 0;
  for (auto _ : state) {
    SampleSet set(m, t);
    t = t >= 2800 ? 0 : t + 16.5f;
    SampleAnimation(m, set.main, set.layers.data(), set.layers.size(), nullptr, pose);
    benchmark::DoNotOptimize(pose.data());
  }
  state.counters["ns_per_node"] = benchmark::Counter(static_cast<double>(state.iterations() * m.nodeCount),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SampleCharacter);

// The baseline: compose the same number of parent-relative transforms into model space.
void BM_PlainCompose(benchmark::State& state) {
  const ModelAsset& m = Character();
  std::vector<NodeTransform> local(m.nodeCount), out(m.nodeCount);
  for (size_t i = 0; i < local.size(); ++i) local[i] = m.animations[0].keys[i * m.animations[0].keyframeCount];
  for (auto _ : state) {
    for (size_t i = 0; i < local.size(); ++i) {
      const int32_t p = m.parents[i];
      if (p < 0) {
        out[i] = local[i];
        continue;
      }
      KRVector turned;
      QuatRotate(out[p].rotation, local[i].position, turned);
      out[i].position = out[p].position + turned;
      QuatMultiply(out[p].rotation, local[i].rotation, out[i].rotation);
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PlainCompose);

// 100 characters in a server world, each with three registered layer trackers over a
// looping main animation that has just cross-faded.
struct Crowd {
  test::ModelScene scene;
  std::vector<KRObject*> objects;
  std::vector<std::unique_ptr<AnimTracker[]>> trackers;
  float clock = 10;
  Crowd() {
    scene.AddFile("chars/crowd.abc", test::CharacterModel(kNodes, kLayers, 30));
    ModelManager* models = GetModelManager();
    for (int i = 0; i < kCharacters; ++i) {
      ObjectHandle h = 0;
      KRObject* o = scene.AddModel("chars/crowd.abc", {float(i) * 40, 0, 0}, true, &h);
      GetObjectModel(o);
      SetGameTime(clock + 0.01f * static_cast<float>(i));
      SetMainAnimation(o, h, 1);
      SetMainAnimation(o, h, 0);  // cross-fades from animation 1
      auto t = std::make_unique<AnimTracker[]>(kLayers);
      for (int l = 0; l < kLayers; ++l) {
        models->AddTracker(h, &t[l]);
        t[l].animation = static_cast<uint32_t>(1 + l);
        t[l].weightSet = static_cast<uint32_t>(1 + l);
        t[l].looping = 1;
        t[l].time = static_cast<uint32_t>(37 * i + 11 * l);
      }
      trackers.push_back(std::move(t));
      objects.push_back(o);
    }
  }
  // One server step: clock, main times, trackers and their snapshots, and each pose.
  void Step(int queriesPerObject = 1) {
    clock += 1.0f / 60;
    SetGameTime(clock);
    ModelManager* models = GetModelManager();
    thread_local std::vector<TrackerSample> samples;
    for (KRObject* o : objects) GetMainAnimTime(o, *o->model);
    models->AdvanceAll(16.666666f, 0, 1.0f);
    for (KRObject* o : objects) {
      for (int q = 0; q < queriesPerObject; ++q) {
        models->CollectTrackerSamples(o, *o->model, samples);
        benchmark::DoNotOptimize(models->GetServerPose(o, *o->model, samples).data());
      }
    }
  }
};

void BM_ServerStep100Characters(benchmark::State& state) {
  Crowd crowd;
  for (int i = 0; i < 30; ++i) crowd.Step();  // warm the caches and the scratch memory
  for (auto _ : state) crowd.Step();
  state.counters["characters"] = kCharacters;
}
BENCHMARK(BM_ServerStep100Characters)->Unit(benchmark::kMillisecond);

struct StepFacts {
  uint64_t allocations = 0;
  double hitRate = 0;
};

// Allocations of 60 warm steps (counted by the program's allocation accounting), and the
// share of pose requests that a 10 s run answers from the pose cache.
StepFacts MeasureSteps() {
  StepFacts facts;
  Crowd crowd;
  for (int i = 0; i < 30; ++i) crowd.Step();
  drev::engine::SetAllocStatsEnabledForTest(true);
  drev::engine::AllocCounts counts[drev::engine::kAllocTagCount];
  drev::engine::TakeAllocCounts(counts);
  for (int i = 0; i < 60; ++i) crowd.Step();
  drev::engine::TakeAllocCounts(counts);
  drev::engine::SetAllocStatsEnabledForTest(false);
  for (const auto& c : counts) facts.allocations += c.allocations;

  // Every fourth character stands still (its trackers stopped, its main animation a held
  // one-shot); each object is asked for three node transforms a step.
  for (size_t i = 0; i < crowd.objects.size(); i += 4) {
    for (int l = 0; l < kLayers; ++l) crowd.trackers[i][l].playing = 0;
    crowd.objects[i]->mainAnim.looping = 0;
    crowd.objects[i]->mainAnim.startTime = 1;
  }
  uint64_t requests = 0, sampled = 0;
  std::vector<uint64_t> keys(crowd.objects.size(), 0);
  ModelManager* models = GetModelManager();
  std::vector<TrackerSample> samples;
  for (int step = 0; step < 600; ++step) {
    crowd.Step(0);
    for (size_t i = 0; i < crowd.objects.size(); ++i) {
      KRObject* o = crowd.objects[i];
      for (int q = 0; q < 3; ++q) {
        models->CollectTrackerSamples(o, *o->model, samples);
        const uint64_t key = HashPoseKey(o->mainAnim, samples.data(), samples.size());
        ++requests;
        if (key != keys[i]) ++sampled;
        keys[i] = key;
        models->GetServerPose(o, *o->model, samples);
      }
    }
  }
  facts.hitRate = 1.0 - static_cast<double>(sampled) / static_cast<double>(requests);
  return facts;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  drev::bench::TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const StepFacts facts = MeasureSteps();
  auto verdict = [](bool ok) { return ok ? "PASS" : "SHORT"; };
  std::printf("\nModels and animation (ratio = baseline time / measured time unless said):\n");
  if (reporter.Has("BM_ModelParse") && reporter.Has("BM_ModelMemcpy")) {
    const double mb = static_cast<double>(CharacterBytes().size()) / 1e6;
    const double ratio = reporter.Seconds("BM_ModelMemcpy") / reporter.Seconds("BM_ModelParse");
    std::printf("%-52s %7.3f  parse %.0f MB/s, memcpy %.0f MB/s  goal >= 0.01  %s\n", "Model parse vs memcpy", ratio,
                mb / reporter.Seconds("BM_ModelParse"), mb / reporter.Seconds("BM_ModelMemcpy"), verdict(ratio >= 0.01));
  }
  if (reporter.Has("BM_BackToBack/256") && reporter.Has("BM_BackToBack/4096")) {
    // Per-triangle cost at 16x triangles over 1x: 1 is linear.
    const double growth = (reporter.Seconds("BM_BackToBack/4096") / 16) / reporter.Seconds("BM_BackToBack/256");
    const double at4 = (reporter.Seconds("BM_BackToBack/1024") / 4) / reporter.Seconds("BM_BackToBack/256");
    std::printf("%-52s %7.3f  (4x: %.3f)  goal <= 2  %s\n", "Back-to-back cost per triangle, 16x vs 1x", growth, at4,
                verdict(growth <= 2.0));
  }
  if (reporter.Has("BM_SampleCharacter") && reporter.Has("BM_PlainCompose")) {
    const double ratio = reporter.Seconds("BM_PlainCompose") / reporter.Seconds("BM_SampleCharacter");
    std::printf("%-52s %7.3f  sampling %.1f ns/node, compose %.1f ns/node  goal >= 0.04  %s\n",
                "Sampling (main + 3 layers + fade) vs plain compose", ratio,
                reporter.Nanoseconds("BM_SampleCharacter") / kNodes, reporter.Nanoseconds("BM_PlainCompose") / kNodes,
                verdict(ratio >= 0.04));
  }
  std::printf("%-52s %7.1f%%  (informational)\n", "Pose-key hit rate, 10 s of 100 objects, 3 asks a step",
              facts.hitRate * 100);
  std::printf("%-52s %7llu  goal 0  %s\n", "Allocations in 60 warm server steps",
              static_cast<unsigned long long>(facts.allocations), verdict(facts.allocations == 0));
  if (reporter.Has("BM_ServerStep100Characters")) {
    const double ms = reporter.Seconds("BM_ServerStep100Characters") * 1e3;
    std::printf("%-52s %7.3f  (%.3f ms a step)  goal <= 1 ms  %s\n", "100 x 60-node characters, one server step: ms / 1 ms",
                ms / 1.0, ms, verdict(ms < 1.0));
  }
  benchmark::Shutdown();
  return 0;
}
