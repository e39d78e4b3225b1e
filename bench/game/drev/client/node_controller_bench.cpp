// The character node controller's callback: 32 characters, each turning its head toward a
// point, moving its jaw with a line and running node scripts, 32 controlled nodes each on a
// model of 40 nodes. Each frame the model service calls the callback for every node of every
// character; the baseline is a plain loop multiplying the same node matrices by the same
// precomputed corrections. Both sides start each frame from the same matrices, in alternating
// turns. Goal within 1.5x; no allocation in a steady frame (the controllers' step and the
// callbacks).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "alternating_turns.h"
#include "counted_allocations.h"
#include "drev/client/sfx/character_fx.h"
#include "engine/server/message_buffer.h"
#include "game/drev/client/sfx/sfx_test_client.h"
#include "drev/shared/game_random.h"
#include "drev/shared/model_bute_mgr.h"
#include "drev/client/sfx/sfx_mgr.h"
#include "drev/shared/sound_mgr.h"
#include "support/assets/bute_builder.h"
#include "support/game_shared/game_data_engine.h"

namespace {

using drev::test::SfxTestClient;
using drev::test::SfxTestHost;

constexpr double kGoal = 1.5;
constexpr int kCharacters = 32;
constexpr int kControlled = 32;
constexpr int kModelNodes = 40;
constexpr int kFramesPerTurn = 20;
constexpr float kStep = 1.0f / 90;
constexpr const char* kButes = "Attributes\\ModelButes.txt";

class QuietSounds : public CGameSoundMgr {
 public:
  uintptr_t PlaySound(PlaySoundInfo*) override { return ++count; }
  KRVector GetObjectPos(ObjectHandle) override { return KRVector{}; }
  uintptr_t count = 0;
};

// One skeleton of 32 nodes ("Head_node", "LowerJaw", "N2" ... "N31") and a long node script
// on each of N2 ... N31.
std::string BenchModelButes() {
  drev::test::ButeBuilder b;
  auto& s = b.Tag("Skeleton0").Str("Node0Name", "Head_node").Str("Node1Name", "LowerJaw");
  for (int i = 2; i < kControlled; ++i) s.Str("Node" + std::to_string(i) + "Name", "N" + std::to_string(i));
  for (int i = 2; i < kControlled; ++i) {
    b.Tag("NodeScript" + std::to_string(i - 2))
        .Str("NodeName", "N" + std::to_string(i))
        .Num("Pt0Time", 0)
        .Num("Pt1Time", 500)
        .Vec("Pt1PosOffset", 0, 5, 0)
        .Vec("Pt1RotOffset", 10, 20, 30)
        .Num("Pt2Time", 1000)
        .Vec("Pt2RotOffset", -10, 0, 45);
  }
  b.Tag("Model0").Str("Name", "Bench").Num("Skeleton", 0);
  return b.Text();
}

struct Scene {
  Scene() : engine(drev::test::GameDataFiles{{kButes, BenchModelButes()}}) {
    SeedRandom(3);
    models.Init(&engine, kButes);
    host.soundMgr = &sounds;
    mgr.SetHost(&host);
    mgr.Init(&client);
    client.frameTime = host.frameTime = kStep;
    const KRRotation headFrame{0.5f, 0.5f, 0.5f, 0.5f};
    for (int c = 0; c < kCharacters; ++c) {
      const KRVector at{static_cast<float>(c) * 50.0f, 0, 0};
      const ObjectHandle h = client.AddObject(at);
      // The model's nodes: the head, the jaw, the scripted nodes, then eight nobody controls.
      host.AddNode(h, "Head_node", at + KRVector{0, 60, 0}, headFrame);
      host.AddNode(h, "LowerJaw", at + KRVector{0, 58, 2});
      for (int i = 2; i < kModelNodes; ++i) host.AddNode(h, "N" + std::to_string(i), at + KRVector{0, float(i), 0});
      CHARCREATESTRUCT_FX cs;
      cs.hServerObj = h;
      CHARCREATESTRUCT body;
      body.modelId = 0;
      cs.SetBody(body);
      auto* fx = dynamic_cast<CCharacterFX*>(mgr.CreateSFX(SFX_CHARACTER, &cs));
      characters.push_back(fx);
      objects.push_back(h);
      Send(h, [&](CharacterFXMessage& m) {
        m.subId = CFX_LOOK_AT_POINT;
        m.point = at + KRVector{100, 70, 120};
        m.turnRate = 5;
        m.duration = 1e6f;
        m.value = 1;
      });
      Send(h, [&](CharacterFXMessage& m) {
        m.subId = CFX_LIP_SYNC;
        std::snprintf(m.sound, sizeof m.sound, "%s", "Voice\\Line.wav");
        m.radius = 500;
      });
      Send(h, [&](CharacterFXMessage& m) {
        m.subId = CFX_NODE_SCRIPTS;
        for (int i = 0; i < kControlled - 2; ++i) m.scripts[m.scriptCount++] = static_cast<uint8_t>(i);
      });
    }
    for (uintptr_t s = 1; s <= sounds.count; ++s) client.soundLevels[s] = 0.15f;
    client.levelWindows.reserve(1u << 22);  // the fake keeps every window asked for
    // The node matrices the pose builder hands over: each node placed and turned a little.
    for (int c = 0; c < kCharacters; ++c) {
      for (int n = 0; n < kModelNodes; ++n) {
        KRMatrix& m = source[c][n];
        client.RotationFromEuler(rotation, 0.01f * n, 0.02f * c, 0);
        client.BuildTransformMatrix(m, KRVector{float(c), float(n), 1}, rotation);
      }
    }
  }
  template <typename Fill>
  void Send(ObjectHandle object, Fill fill) {
    CharacterFXMessage m;
    m.object = object;
    fill(m);
    GameMessageWriter w;
    WriteCharacterFXMessage(w, m);
    auto* msg = drev::compat::MessageBuffer::CreateReader(w.Data(), w.Size());
    mgr.HandleObjectFXMsg(msg);
    msg->Release();
  }
  // One client step of every controller, then the precomputed corrections for the baseline.
  void Step() {
    client.time += kStep;
    for (CCharacterFX* fx : characters) fx->NodeController().Update();
    for (int c = 0; c < kCharacters; ++c) {
      const CharacterNodeController& nc = characters[c]->NodeController();
      for (int n = 0; n < kControlled; ++n) corrections[c][n] = nc.Correction(n);
    }
  }
  // The pose builder's side: every node of every character through the callback.
  void Callbacks() {
    std::memcpy(matrices, source, sizeof matrices);
    for (int c = 0; c < kCharacters; ++c) {
      void* user = &characters[c]->NodeController();
      float check[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
      CharacterNodeController::NodeControlCallback(objects[c], 0xFFFFFFFFu, check, user);
      for (int n = 0; n < kModelNodes; ++n)
        CharacterNodeController::NodeControlCallback(objects[c], static_cast<uint32_t>(n + 1), matrices[c][n].m, user);
    }
  }
  // The same products by hand.
  void Plain() {
    std::memcpy(matrices, source, sizeof matrices);
    for (int c = 0; c < kCharacters; ++c) {
      for (int n = 0; n < kControlled; ++n) {
        const float* a = matrices[c][n].m;
        const float* b = corrections[c][n].m;
        float out[16];
        for (int r = 0; r < 4; ++r)
          for (int k = 0; k < 4; ++k)
            out[r * 4 + k] = a[r * 4] * b[k] + a[r * 4 + 1] * b[4 + k] + a[r * 4 + 2] * b[8 + k] + a[r * 4 + 3] * b[12 + k];
        std::memcpy(matrices[c][n].m, out, sizeof out);
      }
    }
  }

  SfxTestClient client;
  SfxTestHost host;
  QuietSounds sounds;
  drev::test::GameDataEngine engine;
  CModelButeMgr models;
  CSFXMgr mgr;
  std::vector<CCharacterFX*> characters;
  std::vector<ObjectHandle> objects;
  KRRotation rotation;
  KRMatrix source[kCharacters][kModelNodes];
  KRMatrix matrices[kCharacters][kModelNodes];
  KRMatrix corrections[kCharacters][kControlled];
};

Scene* g_scene = nullptr;
drev::bench::AlternatingTurns& g_turns = drev::bench::Turns("callback");
uint64_t g_steadyAllocations = 0;
int g_controls = 0;


void BM_NodeControlCallback(benchmark::State& state) {
  Scene& s = *g_scene;
  s.Step();
  s.Callbacks();
  g_steadyAllocations = drev::bench::CountedAllocations([&] {
    for (int i = 0; i < 30; ++i) {
      s.Step();
      s.Callbacks();
    }
  });
  for (auto _ : state) {
    s.Step();
    g_turns.Turn(
        [&] {
          for (int f = 0; f < kFramesPerTurn; ++f) s.Plain();
        },
        [&] {
          for (int f = 0; f < kFramesPerTurn; ++f) s.Callbacks();
        },
        kFramesPerTurn, kFramesPerTurn);
    benchmark::DoNotOptimize(s.matrices);
  }
}
BENCHMARK(BM_NodeControlCallback)->Iterations(41)->Unit(benchmark::kMicrosecond);

// The controllers' own step (informational): the corrections of all 32 rebuilt.
void BM_ControllerStep(benchmark::State& state) {
  Scene& s = *g_scene;
  for (auto _ : state) s.Step();
}
BENCHMARK(BM_ControllerStep)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  Scene scene;
  g_scene = &scene;
  for (CCharacterFX* fx : scene.characters) g_controls += fx ? fx->NodeController().ActiveControls() : 0;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n%d characters, %d controls in all, %d controlled nodes each of %d\n", kCharacters, g_controls,
              kControlled, kModelNodes);
  std::printf("Callbacks: %.2f us a frame against %.2f us for the plain products (median of %zu turns)\n",
              g_turns.MedianSubjectSeconds() * 1e6, g_turns.MedianBaselineSeconds() * 1e6, g_turns.Count());
  std::printf("Allocations in 30 steady frames (steps and callbacks): %llu\n",
              static_cast<unsigned long long>(g_steadyAllocations));
  const bool pass = drev::bench::PrintTurnsGoal("Node-control callback, 32 characters vs plain products", g_turns,
                                                drev::bench::Ratio::kSubjectOverBaseline, kGoal);
  std::printf("Node-control callback: goal <= %.2f and no allocation per frame: %s\n", kGoal,
              pass && g_steadyAllocations == 0 && g_controls == kCharacters * kControlled ? "PASS" : "SHORT");
  return 0;
}
