// The engine server with the model service behind its seam: the animation slots, the
// per-animation boxes, the tick's animation key events for main animations and trackers,
// the step's main-animation times, and trackers forgotten with their object.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base_class.h"
#include "engine/server/engine_globals.h"
#include "engine/server/engine_server.h"
#include "engine/server/engine_worlds.h"
#include "engine/world/main_animation.h"
#include "engine/world/model_service.h"
#include "engine/world/model_service_binding.h"
#include "game/drev/server/server_class_registry.h"
#include "game/drev/server/server_globals.h"
#include "support/alloc_counting.h"
#include "support/world/model_fixtures.h"
#include "support/world/model_scene.h"

namespace drev::compat {
namespace {

using drev::test::HumanoidModel;
using drev::test::ModelScene;

std::vector<std::string>& Keys() {
  static std::vector<std::string> keys;
  return keys;
}
// Keys counted only (not written down, which allocates), while set.
bool& CountKeysOnly() {
  static bool only = false;
  return only;
}
int& KeyCount() {
  static int n = 0;
  return n;
}
// What the animated object does on a key, with the key's tracker id (nothing when unset).
std::function<void(int id)>& KeyReaction() {
  static std::function<void(int)> f;
  return f;
}

class Animated : public BaseClass {
 public:
  Animated() : BaseClass(OT_MODEL) {}
  uint32_t HandleEngineMessage(uint32_t id, void* data, float argument) override {
    if (id == MID_MODELSTRINGKEY && CountKeysOnly()) {
      ++KeyCount();
    } else if (id == MID_MODELSTRINGKEY) {
      auto* args = static_cast<ArgList*>(data);
      std::string joined;
      for (int32_t i = 0; i < args->argc; ++i) joined += std::string(i ? " " : "") + args->argv[i];
      Keys().push_back(joined + "@" + std::to_string(static_cast<int>(argument)));
      if (KeyReaction()) KeyReaction()(static_cast<int>(argument));
    }
    return BaseClass::HandleEngineMessage(id, data, argument);
  }
};

const ServerClassRecord kAnimated = {"Animated", &BaseClass_ClassRecord, 0, &ServerClassOps<Animated>::Construct,
                                     &ServerClassOps<Animated>::Destruct, nullptr, 0, nullptr, sizeof(Animated)};
const ServerClassRecord* FindClass(const char* name) { return CompareNoCase(name, "Animated") == 0 ? &kAnimated : nullptr; }
uint32_t CountClasses() { return 1; }

constexpr const char* kFile = "chars/models/animated.abc";

class ModelServerTest : public ::testing::Test {
 protected:
  ModelServerTest() {
    drev::test::ModelFileSpec spec = HumanoidModel();
    spec.animations[3].dims = {11, 22, 33};  // LRun
    scene.AddFile(kFile, spec);
    server.SetClassLookup(&FindClass, &CountClasses);
    server.InstallGlobal();
    g_pKRServer = &server;
    Keys().clear();
    SetGameTime(10.0f);
    ObjectCreateStruct ocs;
    ocs.objectType = OT_MODEL;
    std::snprintf(ocs.fileName, sizeof ocs.fileName, "%s", kFile);
    handle = server.CreateObject(&kAnimated, &ocs)->GetHandle();
    object = LookupObject(handle);
  }
  ~ModelServerTest() override {
    server.TeardownWorld();
    g_pKRServer = nullptr;
  }
  uint32_t Anim(const char* name) { return server.GetAnimIndex(handle, name); }
  // One server step at the given game time.
  void StepAt(float seconds) {
    SetGameTime(seconds);
    server.RefreshAnimationTimes();
    server.Tick();
  }
  ModelScene scene;
  EngineServer server;
  ObjectHandle handle = 0;
  KRObject* object = nullptr;
};

TEST_F(ModelServerTest, AnimationSlotsAndBoxesGoThroughTheModelService) {
  EXPECT_EQ(server.GetModelManager(), GetModelManager());
  const uint32_t run = Anim("lrun");
  ASSERT_EQ(run, 3u);
  server.SetModelAnimation(handle, run);
  EXPECT_EQ(server.GetModelAnimation(handle), run);
  server.SetModelLooping(handle, 0);
  EXPECT_EQ(server.GetModelLooping(handle), 0u);
  EXPECT_EQ(server.ResetModelAnimation(handle), KR_OK);
  KRVector dims;
  EXPECT_EQ(server.GetModelAnimDims(handle, &dims, run), KR_OK);
  EXPECT_EQ(dims.z, 33);
  EXPECT_EQ(server.GetModelAnimDims(handle, &dims, 500), KR_ERROR);
  EXPECT_EQ(dims.y, 32) << "the default box for an animation the model lacks";

  RemoveModelService();
  EXPECT_EQ(server.GetAnimIndex(handle, "lrun"), 0xFFFFFFFFu) << "without the service the slots answer neutrally";
  EXPECT_EQ(server.GetModelManager(), nullptr);
  InstallModelService();
}

TEST_F(ModelServerTest, MainAnimationKeysFireAtTheirFrames) {
  SetMainAnimation(object, handle, Anim("LRun"));  // keys at 500 and 1000, looping
  StepAt(10.4f);
  EXPECT_TRUE(Keys().empty());
  StepAt(10.6f);
  StepAt(11.05f);
  EXPECT_EQ(Keys(), (std::vector<std::string>{"FOOTSTEP left@0", "FOOTSTEP right@0"}));

  // Changing the animation fires what was pending of the old one; the new one's keys count
  // from its own start, a key at time 0 included. A finished one-shot says so.
  Keys().clear();
  SetGameTime(11.5f);
  SetMainAnimation(object, handle, Anim("Fire"));  // 0 FIRE_KEY, 100 FIRE_KEYS, 200 FIRE_KEY muzzle, 300
  object->mainAnim.looping = 0;
  EXPECT_EQ(Keys(), (std::vector<std::string>{"FOOTSTEP left@0"}));
  StepAt(11.55f);
  StepAt(11.75f);
  StepAt(12.5f);
  StepAt(13.0f);
  EXPECT_EQ(Keys(), (std::vector<std::string>{"FOOTSTEP left@0", "FIRE_KEY@0", "FIRE_KEYS@0", "FIRE_KEY muzzle@0",
                                              "KRAnim_End@0"}));
}

// A step that passes more keys than any step before (a long step over many loops of a main
// animation) fires them from the room its key lists were made with.
TEST_F(ModelServerTest, AStepPassingMoreKeysThanBeforeAllocatesNothing) {
  SetMainAnimation(object, handle, Anim("LRun"));  // keys at 500 and 1000, looping
  StepAt(10.6f);
  ASSERT_EQ(Keys().size(), 1u);
  CountKeysOnly() = true;
  KeyCount() = 0;
  const uint64_t made = drev::test::AllocationsDuring([&] { StepAt(20.2f); });
  CountKeysOnly() = false;
  EXPECT_EQ(KeyCount(), 19);
  if (drev::test::CountingOperatorsLinked()) EXPECT_EQ(made, 0u);
}

TEST_F(ModelServerTest, TrackerKeysCarryTheTrackerId) {
  ModelManager* models = GetModelManager();
  AnimTracker legs, once;
  ASSERT_EQ(models->AddTracker(handle, &legs), KR_OK);
  legs.animation = Anim("LRun");
  legs.weightSet = 2;
  legs.looping = 1;
  legs.id = 1;
  ASSERT_EQ(models->AddTracker(handle, &once), KR_OK);
  once.animation = Anim("Fire");
  once.weightSet = 1;
  once.id = 2;
  float t = 10.0f;
  for (int i = 0; i < 70; ++i) {
    models->AdvanceAll(16.666666f, 0, 1.0f);
    StepAt(t += 1.0f / 60);
  }
  EXPECT_EQ(Keys(), (std::vector<std::string>{"FIRE_KEYS@2", "FIRE_KEY muzzle@2", "KRAnim_End@2", "FOOTSTEP left@1",
                                              "FOOTSTEP right@1"}));
  models->RemoveTracker(&legs);
  models->RemoveTracker(&once);
}

// A key handler that unregisters a tracker listed after its own in the same step: that tracker
// fires nothing then or later. Two one-shots of the same keys; whichever fires first removes
// the other.
TEST_F(ModelServerTest, ATrackerUnregisteredByAnEarlierKeyFiresNoKeys) {
  ModelManager* models = GetModelManager();
  AnimTracker first, second;
  int id = 0;
  for (AnimTracker* t : {&first, &second}) {
    ASSERT_EQ(models->AddTracker(handle, t), KR_OK);
    t->animation = Anim("Fire");
    t->weightSet = 1;
    t->id = static_cast<uint8_t>(++id);
  }
  bool removed = false;
  KeyReaction() = [&](int by) {
    if (removed || by == 0) return;
    removed = true;
    models->RemoveTracker(by == 1 ? &second : &first);
  };
  float t = 10.0f;
  for (int i = 0; i < 70; ++i) {
    models->AdvanceAll(16.666666f, 0, 1.0f);
    StepAt(t += 1.0f / 60);
  }
  KeyReaction() = nullptr;
  ASSERT_TRUE(removed);
  ASSERT_FALSE(Keys().empty());
  const char kept = Keys().front().back();
  for (const std::string& key : Keys()) EXPECT_EQ(key.back(), kept) << key;
  EXPECT_EQ(Keys().back(), std::string("KRAnim_End@") + kept);
  models->RemoveTracker(&first);
  models->RemoveTracker(&second);
}

// The pass lists the registry again only after a registration or removal: a tracker added
// after some steps fires its keys from then on, and one removed between steps fires none
// though its record's clock still runs (the list was taken while it was registered).
TEST_F(ModelServerTest, TrackersRegisteredOrRemovedBetweenStepsAreListedAgain) {
  ModelManager* models = GetModelManager();
  AnimTracker legsRecord, once;
  AnimTracker* legs = &legsRecord;
  ASSERT_EQ(models->AddTracker(handle, legs), KR_OK);
  legs->animation = Anim("LRun");  // keys at 500 and 1000, looping
  legs->weightSet = 2;
  legs->looping = 1;
  legs->id = 1;
  float t = 10.0f;
  bool removed = false;
  auto steps = [&](int n) {
    Keys().clear();
    for (int i = 0; i < n; ++i) {
      models->AdvanceAll(16.666666f, 0, 1.0f);
      if (removed) legs->time += 17;  // no longer advanced by the service
      StepAt(t += 1.0f / 60);
    }
  };
  steps(70);
  EXPECT_EQ(Keys(), (std::vector<std::string>{"FOOTSTEP left@1", "FOOTSTEP right@1"}));

  ASSERT_EQ(models->AddTracker(handle, &once), KR_OK);
  once.animation = Anim("Fire");
  once.weightSet = 1;
  once.id = 2;
  steps(20);
  EXPECT_EQ(Keys(), (std::vector<std::string>{"FIRE_KEYS@2", "FIRE_KEY muzzle@2", "KRAnim_End@2"}));

  models->RemoveTracker(legs);
  removed = true;
  steps(70);
  EXPECT_EQ(Keys(), (std::vector<std::string>{})) << "the removed tracker is not walked";
  models->RemoveTracker(&once);
}

TEST_F(ModelServerTest, StepsRefreshMainTimesAndFreesForgetTrackers) {
  SetMainAnimation(object, handle, Anim("Idle_0"));
  StepAt(10.25f);
  EXPECT_NEAR(object->mainAnim.timeMs, 250, 1);

  AnimTracker t;
  GetModelManager()->AddTracker(handle, &t);
  server.RemoveObject(handle);
  server.FlushPendingFrees();
  EXPECT_FALSE(GetModelManager()->IsTracker(&t)) << "the object's trackers go with it";
}

}  // namespace
}  // namespace drev::compat
