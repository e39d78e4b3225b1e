#pragma once
// What the human AI tests share: the AI fixture with a placeable human of the tests' own
// ("TestHuman", template "TestGuard") and helpers to drive it and read its save record.
#include <functional>
#include <string>
#include <vector>

#include "drev/server/ai/human/ai_human.h"
#include "game/drev/server/ai/ai_fixture.h"

namespace drev::test {

class TestHuman : public CAIHuman {
 public:
  TestHuman() { SetTemplateName("TestGuard"); SetSensePollInterval(0.1f); }
  using CAIHuman::SetState;
  void SetAlignmentForTest(int32_t a) { alignment_ = a; }
  void ClearQueued() { queued_.Clear(); }
  void PlaceForTest(const KRVector& at) { position_ = at; }
  // The AI's weapon list read again from its attachments.
  void RelistWeapons() {
    weaponCount_ = -1;
    UpdateWeapons();
  }
  // Keeps each command it sends itself, in order.
  void RunQueuedCommand() override {
    IKRServer* s = g_pKRServer;
    if (queued_.IsSet() && s && s->GetTime() >= queuedTime_) dispatched.push_back(queued_.Text());
    CAIHuman::RunQueuedCommand();
  }
  std::vector<std::string> dispatched;
  // Makes the given state current as SetState would (tests' own kinds).
  void Put(CAIHumanState* state) {
    if (humanState_) humanState_->Release();
    humanState_ = state;
    state_ = state;
    if (state) state->Init(this);
  }
};

class HumanFixture : public AIFixture {
 public:
  HumanFixture() = default;
  explicit HumanFixture(const GameDataFiles& files) : AIFixture(files) {}
  // The AI tests' game data with the demo's attribute files and human animation script (the
  // demo guard's template, brain, weapons and models).
  static GameDataFiles DemoGameData();
  // A human placed in a world of its own and updated once past the holding of texts.
  TestHuman* Human(const std::string& name = "guard", KRVector at = {}, const std::string& brain = "") {
    LevelWorldWriter world;
    auto& spec = world.Add("TestHuman", name, at);
    if (!brain.empty()) spec.Text("Brain", brain);
    if (!Load(world)) return nullptr;
    g_bAutoSaved = 1;
    auto* ai = Find<TestHuman>(name.c_str());
    if (ai) Update(ai, 1.0f);
    return ai;
  }
  // A fresh object of the class as a restore makes it.
  TestHuman* Fresh(const char* name = "restored");
  static std::vector<uint8_t> Written(const std::function<void(IKRMessage*)>& write);
  int32_t Kind(TestHuman* ai) const {
    return ai && ai->GetHumanState() ? ai->GetHumanState()->GetType() : -1;
  }
};

}  // namespace drev::test

extern const ServerClassRecord TestHuman_ClassRecord;
