#pragma once
// The effect tests' world: a recording client, a host of settings, one manager, the game's
// random source seeded, and client steps of a chosen length.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "drev/client/sfx/client_physics.h"
#include "drev/shared/game_random.h"
#include "drev/client/sfx/sfx_mgr.h"
#include "sfx_test_client.h"
#include "drev/shared/sound_mgr.h"

namespace drev::test {

// A sound manager that records what it was asked to play.
class RecordingSounds : public CGameSoundMgr {
 public:
  uintptr_t PlaySound(PlaySoundInfo* info) override {
    played.push_back(info->fileName);
    positions.push_back(info->position);
    radii.push_back(info->outerRadius);
    priorities.push_back(info->priority);
    return played.size();
  }
  KRVector GetObjectPos(ObjectHandle) override { return KRVector{}; }
  int Count(const std::string& file) const {
    int n = 0;
    for (const std::string& p : played) n += p == file ? 1 : 0;
    return n;
  }
  std::vector<std::string> played;
  std::vector<KRVector> positions;
  std::vector<float> radii;
  std::vector<uint8_t> priorities;
};

class SfxFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SeedRandom(20261218);
    host.soundMgr = &sounds;
    mgr.SetHost(&host);
    ASSERT_TRUE(mgr.Init(&client));
    SetStep(1.0f / 60);
  }
  void SetStep(float dt) {
    client.frameTime = dt;
    host.frameTime = dt;
    ClientPhysicsState::Normal().SetFrameTime(dt);
    ClientPhysicsState::Liquid().SetFrameTime(dt);
  }
  // Advances the clock by dt and runs one manager pass.
  void Step(float dt) {
    SetStep(dt);
    client.time += dt;
    mgr.UpdateSpecialFX();
  }
  void Run(float seconds, float dt) {
    const int steps = static_cast<int>(seconds / dt + 0.5f);
    for (int i = 0; i < steps; ++i) Step(dt);
  }
  int Live(uint8_t id) { return static_cast<int>(mgr.List(id).Count()); }
  template <typename T>
  T* First(uint8_t id) {
    CSFXList& list = mgr.List(id);
    for (uint32_t i = 0; i < list.Capacity(); ++i)
      if (list.Get(i)) return dynamic_cast<T*>(list.Get(i));
    return nullptr;
  }

  SfxTestClient client;
  SfxTestHost host;
  RecordingSounds sounds;
  CSFXMgr mgr;
};

// A canvas draw interface that keeps every primitive and state.
class RecordingDraw : public IKRCustomDraw {
 public:
  KRRESULT DrawPrimitive(const CanvasVertex* v, uint32_t count) override {
    quads.emplace_back(v, v + count);
    return KR_OK;
  }
  KRRESULT SetState(uint32_t state, uint32_t value) override {
    states.emplace_back(state, value);
    return KR_OK;
  }
  KRRESULT GetState(uint32_t, uint32_t* value) override {
    if (value) *value = 0;
    return KR_OK;
  }
  KRRESULT SetTexture(const char* name) override {
    texture = name ? name : "";
    return KR_OK;
  }
  std::vector<std::vector<CanvasVertex>> quads;
  std::vector<std::pair<uint32_t, uint32_t>> states;
  std::string texture;
};

// Runs the canvas's draw function the way the renderer would.
inline void DrawCanvas(SfxTestClient& client, ObjectHandle canvas, RecordingDraw* draw) {
  SfxTestClient::Object* o = client.Find(canvas);
  ASSERT_NE(o, nullptr);
  ASSERT_NE(o->canvasFn, nullptr);
  o->canvasFn(draw, canvas, o->canvasData);
}

}  // namespace drev::test
