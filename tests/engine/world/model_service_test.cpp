// The model service: the model cache, tracker registration and the typed tracker handles,
// the per-step tracker advance (millisecond carry, cross-fades, leg rate), main
// animations, seeks, and the sample maps that carry tracker state to the client world.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "engine/server/engine_globals.h"
#include "engine/server/engine_worlds.h"
#include "engine/world/main_animation.h"
#include "engine/world/model_queries.h"
#include "engine/world/model_service.h"
#include "support/alloc_counting.h"
#include "support/world/model_fixtures.h"
#include "support/world/model_scene.h"

namespace drev::test {
namespace {

using namespace drev::compat;

constexpr const char* kFile = "Models/Tracked.abc";

// Three nodes; animations with chosen lengths, interpolation times and names.
ModelFileSpec TrackerModel() {
  Skeleton s;
  s.Add("root", "", {0, 0, 0});
  s.Add("spine", "root", {0, 10, 0});
  s.Add("head", "spine", {0, 10, 0});
  ModelFileSpec m;
  m.nodes = s.Nodes();
  auto anim = [&](const char* name, uint32_t length, uint32_t interpolation) {
    ModelAnimSpec a;
    a.name = name;
    a.interpolationTime = interpolation;
    a.keyframes = {{0, ""}, {length / 2, "HALF"}, {length, ""}};
    a.keys = s.Keys(3, [](int node, size_t k) { return AxisAngle({0, 0, 1}, 0.1f * static_cast<float>(node * 3 + k)); });
    return a;
  };
  m.animations = {anim("Idle", 1000, 0),      anim("Long", 100000, 0), anim("Short", 1000, 0),
                  anim("LRun", 100000, 0),    anim("XStRun", 100000, 0), anim("XStrun", 100000, 0),
                  anim("Fade200", 100000, 200), anim("Still", 0, 0)};
  m.animations.back().keyframes = {{0, ""}};
  m.animations.back().keys = s.Keys(1, [](int, size_t) { return KRRotation{}; });
  m.weightSets = {{"Lower", {1, 1, 1}}, {"Upper", {0, 1, 1}}, {"Short", {1}}};
  return m;
}

class ModelServiceTest : public ::testing::Test {
 protected:
  ModelServiceTest() {
    scene.AddFile(kFile, TrackerModel());
    object = scene.AddModel(kFile, {}, false, &handle);
    GetObjectModel(object);
  }
  // Registers a tracker on the object with an animation and a weight set (1-based).
  void Track(AnimTracker& t, uint32_t animation, uint32_t weightSet = 1, bool looping = true) {
    ASSERT_EQ(models->AddTracker(handle, &t), KR_OK);
    t.animation = animation;
    t.weightSet = weightSet;
    t.looping = looping ? 1 : 0;
  }
  ModelScene scene;
  ModelManager* models = GetModelManager();
  KRObject* object = nullptr;
  ObjectHandle handle = 0;
};

TEST_F(ModelServiceTest, ModelsAreSharedAndFailedLoadsRetried) {
  KRObject* second = scene.AddModel(kFile);
  EXPECT_EQ(GetObjectModel(second), object->model);
  KRObject* later = scene.AddModel("Models/Later.abc");
  EXPECT_EQ(GetObjectModel(later), nullptr);
  scene.AddFile("Models/Later.abc", TrackerModel());
  EXPECT_NE(GetObjectModel(later), nullptr) << "a failed load leaves nothing cached";
  KRObject* nameless = scene.AddModel("");
  EXPECT_EQ(GetObjectModel(nameless), nullptr);
}

TEST_F(ModelServiceTest, StepsAdvanceWholeMillisecondsAndCarryTheRest) {
  AnimTracker t;
  Track(t, 1);
  std::vector<uint32_t> steps;
  for (int i = 0; i < 6; ++i) {
    const uint32_t before = t.time;
    models->AdvanceAll(16.666666f, 0, 1.0f);
    steps.push_back(t.time - before);
  }
  EXPECT_EQ(steps, (std::vector<uint32_t>{16, 17, 16, 17, 17, 16}));
  models->ResetForWorldLoad();  // the carry starts again from 0
  const uint32_t at = t.time;
  models->AdvanceAll(0.4f, 0, 1.0f);
  models->AdvanceAll(0.4f, 0, 1.0f);
  EXPECT_EQ(t.time, at) << "less than a millisecond only accumulates";
  models->AdvanceAll(0.4f, 0, 1.0f);
  EXPECT_EQ(t.time, at + 1);
}

TEST_F(ModelServiceTest, TrackersStopOrWrapAtTheirEnd) {
  for (bool looping : {false, true}) {
    AnimTracker t;
    Track(t, 2, 1, looping);
    t.time = 990;
    models->AdvanceObjectTrackers(object, *object->model, 17, 0, 1.0f);
    EXPECT_EQ(t.time, looping ? 7u : 1000u);
    EXPECT_EQ(t.finished, looping ? 0 : 1);
    EXPECT_EQ(t.playing, looping ? 1 : 0);
    models->RemoveTracker(&t);
  }
}

TEST_F(ModelServiceTest, TrackerCrossFadeHoldsTheNewAnimationUntilItEnds) {
  object->flags |= FLAG_ANIMCROSSFADE;
  AnimTracker t;
  Track(t, 1);
  t.time = 500;
  ASSERT_EQ(models->SetCurAnim(&t, 6), KR_OK);  // 200 ms fade into "Fade200"
  EXPECT_EQ(t.time, 0u);
  std::vector<TrackerSnapshot> snaps;
  models->CollectLiveTrackerSamples(object, *object->model, snaps);
  ASSERT_EQ(snaps.size(), 1u);
  EXPECT_EQ(snaps[0].state.fadeFromAnimation, 1u);
  EXPECT_EQ(snaps[0].state.fadeFromTime, 500);
  EXPECT_EQ(snaps[0].state.fadeLengthMs, 200);
  for (int i = 0; i < 11; ++i) models->AdvanceObjectTrackers(object, *object->model, 17, 0, 1.0f);
  EXPECT_EQ(t.time, 0u) << "187 ms into the fade";
  models->AdvanceObjectTrackers(object, *object->model, 17, 0, 1.0f);
  EXPECT_EQ(t.time, 4u) << "the step that ends the fade moves on by what is left";
  snaps.clear();
  models->CollectLiveTrackerSamples(object, *object->model, snaps);
  EXPECT_EQ(snaps[0].state.fadeLengthMs, 0);
}

// Setting a tracker's animation to the one it plays changes nothing while the object fades
// its trackers; once it no longer does, the same call ends a fade still running.
TEST_F(ModelServiceTest, TheSameAnimationAgainEndsARunningFadeOnlyWhenTheObjectNoLongerFades) {
  for (bool fades : {true, false}) {
    SCOPED_TRACE(fades ? "still fading" : "fading switched off");
    object->flags |= FLAG_ANIMCROSSFADE;
    AnimTracker t;
    Track(t, 1);
    ASSERT_EQ(models->SetCurAnim(&t, 6), KR_OK);  // a 200 ms fade begins
    models->AdvanceObjectTrackers(object, *object->model, 50, 0, 1.0f);
    if (!fades) object->flags &= ~FLAG_ANIMCROSSFADE;
    ASSERT_EQ(models->SetCurAnim(&t, 6), KR_OK);
    std::vector<TrackerSnapshot> snaps;
    models->CollectLiveTrackerSamples(object, *object->model, snaps);
    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_EQ(snaps[0].state.fadeLengthMs, fades ? 200 : 0);
    EXPECT_EQ(snaps[0].state.fadeElapsed, fades ? 50 : 0);
    EXPECT_EQ(t.animation, 6u);
    models->RemoveTracker(&t);
  }
}

// A node's transform asked alone (sampled along its chain when the kept pose is not current,
// and kept until what it was sampled from changes) is the whole pose's, bit for bit, step
// after step with layered and fading trackers, and leaves the kept pose to answer the
// whole-pose queries as before.
TEST_F(ModelServiceTest, ANodesTransformIsTheWholePosesAndLeavesTheKeptPoseAlone) {
  object->flags |= FLAG_ANIMCROSSFADE;
  object->position = {10, -4, 3};
  object->rotation = AxisAngle({0, 1, 0}, 0.7f);
  AnimTracker upper, whole;
  Track(upper, 1, 2);  // "Long" on "Upper"
  Track(whole, 3, 1);  // "LRun" on "Lower", every node
  const ModelAsset& model = *object->model;
  const auto same = [](const KRVector& a, const KRVector& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  struct Step {
    const char* what;
    std::function<void()> apply;
  } steps[] = {
      {"at rest", [] {}},
      {"the main clock moves", [&] { object->mainAnim.timeMs = 330; }},
      {"the trackers move", [&] { models->AdvanceObjectTrackers(object, model, 170, 0, 1.0f); }},
      {"a fade begins", [&] { ASSERT_EQ(models->SetCurAnim(&upper, 6), KR_OK); }},
      {"the fade runs", [&] { models->AdvanceObjectTrackers(object, model, 90, 0, 1.0f); }},
      {"the main animation changes", [&] { object->mainAnim = AnimState{}; object->mainAnim.animation = 2; object->mainAnim.timeMs = 480; }},
      {"a tracker goes", [&] { models->RemoveTracker(&whole); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.apply();
    // The last node first: the one asked alone last, before the change.
    std::vector<KRVector> alone(model.nodeCount);
    std::vector<KRRotation> aloneRotation(model.nodeCount);
    std::vector<uint64_t> order{model.nodeCount};
    for (uint64_t node = 1; node <= model.nodeCount; ++node) order.push_back(node);
    for (uint64_t node : order)
      ASSERT_EQ(models->GetNodeTransform(handle, node, &alone[node - 1], &aloneRotation[node - 1]), KR_OK);
    std::vector<TrackerSample> samples;
    models->CollectTrackerSamples(object, model, samples);
    const std::vector<NodeTransform> pose = models->GetServerPose(object, model, samples);
    for (uint64_t node = 1; node <= model.nodeCount; ++node) {
      KRVector kept, p;
      KRRotation keptRotation, r;
      ModelToWorld(object->position, object->rotation, object->scale, pose[node - 1], p, r);
      ASSERT_EQ(models->GetNodeTransform(handle, node, &kept, &keptRotation), KR_OK);
      EXPECT_TRUE(same(alone[node - 1], p) && std::memcmp(&aloneRotation[node - 1], &r, sizeof r) == 0) << node;
      EXPECT_TRUE(same(kept, p) && std::memcmp(&keptRotation, &r, sizeof r) == 0) << node;
    }
  }
}

// Characters change their trackers' animations many times a second, each change with a
// fade making a cross-fade record and the fade's end dropping it: once the largest set of
// fades has been held, making and ending them allocates nothing, and each fade still runs.
TEST_F(ModelServiceTest, WarmCrossFadesAllocateNothing) {
  if (!CountingOperatorsLinked()) GTEST_SKIP() << "the counting operators are not in this binary";
  object->flags |= FLAG_ANIMCROSSFADE;
  AnimTracker t[3];
  for (AnimTracker& one : t) Track(one, 1);
  auto round = [&](int r) {
    // Into "Fade200" and out of it again (a fade of none ends at the next step), one
    // tracker at a time, so the number of fades held goes up and down.
    for (int k = 0; k < 3; ++k) {
      const uint32_t to = (r + k) % 2 ? 6u : 1u;
      ASSERT_EQ(models->SetCurAnim(&t[k], to), KR_OK);
      models->AdvanceObjectTrackers(object, *object->model, 60, 0, 1.0f);
    }
    for (int step = 0; step < 4; ++step) models->AdvanceObjectTrackers(object, *object->model, 60, 0, 1.0f);
  };
  for (int r = 0; r < 4; ++r) round(r);
  const uint64_t made = AllocationsDuring([&] {
    for (int r = 4; r < 24; ++r) round(r);
  });
  EXPECT_EQ(made, 0u);
  // A fade made after all that still holds the new animation, and ends.
  ASSERT_EQ(models->SetCurAnim(&t[0], 1), KR_OK);
  models->AdvanceObjectTrackers(object, *object->model, 1, 0, 1.0f);
  ASSERT_EQ(models->SetCurAnim(&t[0], 6), KR_OK);
  models->AdvanceObjectTrackers(object, *object->model, 100, 0, 1.0f);
  EXPECT_EQ(t[0].time, 0u) << "halfway through the fade";
  models->AdvanceObjectTrackers(object, *object->model, 150, 0, 1.0f);
  EXPECT_EQ(t[0].time, 50u);
}

// A body falls: a new object registers its trackers, the steps sample them into the sample
// maps as those take turns with the client's, the key-event pass lists the registry, and the
// object goes. With the room made ahead for a level's play, bursts of such objects allocate
// nothing in the service, and each one's trackers are listed while it lives.
TEST_F(ModelServiceTest, NewObjectsWithinTheRoomMadeAllocateNothing) {
  if (!CountingOperatorsLinked()) GTEST_SKIP() << "the counting operators are not in this binary";
  // The registry has held as many trackers as a burst registers (its buckets are its own).
  AnimTracker held[9];
  for (AnimTracker& t : held) models->AddTracker(handle, &t);
  for (AnimTracker& t : held) models->RemoveTracker(&t);
  std::vector<AnimTracker*> listed;
  models->ListTrackers(listed);
  // Objects with trackers gone keep their sample entries for a while: room for all of them.
  models->MakeRoom(32, 32, 4096);
  auto steps = [&](int n) {
    for (int i = 0; i < n; ++i) {
      models->AdvanceAll(16.0f, 0, 1.0f);
      models->SwapPublishedPoses();
    }
  };
  steps(6);  // each sample map comes round to a step and gets its room
  AnimTracker trackers[3][3];
  uint64_t made = 0;
  for (int round = 0; round < 8; ++round) {
    ObjectHandle objects[3];
    for (ObjectHandle& h : objects) GetObjectModel(scene.AddModel(kFile, {}, false, &h));
    size_t listedTrackers = 0;
    made += AllocationsDuring([&] {
      for (int k = 0; k < 3; ++k) {
        for (AnimTracker& t : trackers[k]) {
          models->AddTracker(objects[k], &t);
          t.animation = 1;
          t.weightSet = 1;
        }
      }
      steps(4);
      models->ListTrackers(listed);
      listedTrackers = listed.size();
      models->RemoveTracker(&trackers[0][0]);
      models->RemoveTracker(&trackers[1][2]);
      for (ObjectHandle h : objects) models->ForgetObject(h);
      steps(2);
    });
    EXPECT_GE(listedTrackers, 9u);
    for (auto& kind : trackers)
      for (AnimTracker& t : kind) EXPECT_FALSE(models->IsTracker(&t));
    for (ObjectHandle h : objects) scene.Server().Remove(h);
    scene.Server().FlushRemovals();
  }
  EXPECT_EQ(made, 0u);
}

TEST_F(ModelServiceTest, LegRateScalesLowerLocomotionOfThePlayerOnly) {
  const struct {
    uint32_t animation;
    uint32_t weightSet;
    bool player;
    uint32_t expected;
  } cases[] = {
      {3, 1, true, 26},   // LRun on "Lower": 1.5 x 17 = 25.5, rounded
      {0, 1, true, 17},   // Idle is no locomotion name
      {4, 1, true, 26},   // XStRun
      {5, 1, true, 17},   // XStrun: the suffix is case-sensitive
      {3, 2, true, 17},   // on "Upper"
      {3, 1, false, 17},  // not the player's object
  };
  for (const auto& c : cases) {
    AnimTracker t;
    Track(t, c.animation, c.weightSet);
    models->AdvanceObjectTrackers(object, *object->model, 17, c.player ? handle : 0, 1.5f);
    EXPECT_EQ(t.time, c.expected) << c.animation << "/" << c.weightSet << "/" << c.player;
    models->RemoveTracker(&t);
  }
}

// Tracker handles are typed: a registered tracker, or an object's main animation; anything
// else is refused without being read or written.
TEST_F(ModelServiceTest, UnknownTrackerHandlesAreRefusedUntouched) {
  alignas(16) unsigned char unknown[sizeof(AnimTracker) + 16];
  std::memset(unknown, 0xA5, sizeof unknown);
  auto* fake = reinterpret_cast<AnimTracker*>(unknown);
  EXPECT_FALSE(models->IsTracker(fake));
  uint32_t out = 77;
  EXPECT_EQ(models->SetCurAnim(fake, 3), KR_ERROR);
  EXPECT_EQ(models->SetLooping(fake, 0), KR_ERROR);
  EXPECT_EQ(models->SetCurAnimTime(fake, 5), KR_ERROR);
  EXPECT_EQ(models->ResetTracker(fake), KR_ERROR);
  EXPECT_EQ(models->SetWeightSet(fake, 2), KR_ERROR);
  EXPECT_EQ(models->GetCurAnim(fake, &out), KR_ERROR);
  EXPECT_EQ(out, 77u);
  for (unsigned char b : unknown) ASSERT_EQ(b, 0xA5);

  AnimTracker* main = nullptr;
  ASSERT_EQ(models->GetMainTracker(handle, &main), KR_OK);
  EXPECT_FALSE(models->IsTracker(main));
  EXPECT_EQ(models->AddTracker(handle, main), KR_ERROR) << "a main handle is no tracker record";
  EXPECT_EQ(models->SetCurAnim(main, 2), KR_OK);
  EXPECT_EQ(object->mainAnim.animation, 2u);
  EXPECT_EQ(models->SetLooping(main, 0), KR_OK);
  EXPECT_EQ(object->mainAnim.looping, 0);
  // A one-shot main animation has stopped once its game-time clock reaches its length; looping,
  // it never stops.
  const uint32_t length = GetObjectModel(object)->animations[2].length;
  ASSERT_GT(length, 0u);
  SetGameTime(1.0f);
  ASSERT_EQ(models->SetCurAnim(main, 2), KR_OK);
  ASSERT_EQ(models->SetLooping(main, 0), KR_OK);
  uint32_t stopped = 7;
  ASSERT_EQ(models->IsStopped(main, &stopped), KR_OK);
  EXPECT_EQ(stopped, 0u);
  SetGameTime(1.0f + static_cast<float>(length) / 1000.0f + 0.01f);
  ASSERT_EQ(models->IsStopped(main, &stopped), KR_OK);
  EXPECT_EQ(stopped, 1u);
  ASSERT_EQ(models->SetLooping(main, 1), KR_OK);
  ASSERT_EQ(models->IsStopped(main, &stopped), KR_OK);
  EXPECT_EQ(stopped, 0u);
  ASSERT_EQ(models->SetLooping(main, 0), KR_OK);
  // Once the object is gone, its main handle names nothing.
  scene.Server().Remove(handle);
  scene.Server().FlushRemovals();
  EXPECT_EQ(models->SetCurAnim(main, 1), KR_ERROR);
  EXPECT_EQ(models->GetMainTracker(handle, &main), KR_ERROR);
  EXPECT_EQ(main, nullptr);
}

TEST_F(ModelServiceTest, RegistrationMovesAndRemovesTrackers) {
  AnimTracker a, b;
  Track(a, 1);
  Track(b, 1);
  KRObject* other = nullptr;
  ObjectHandle otherHandle = 0;
  other = scene.AddModel(kFile, {}, false, &otherHandle);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(models->AddTracker(otherHandle, &a), KR_OK);  // moves to the other object
  std::vector<AnimTracker*> all;
  models->ListTrackers(all);
  EXPECT_EQ(all.size(), 2u);
  models->AdvanceObjectTrackers(object, *object->model, 10, 0, 1.0f);
  EXPECT_EQ(a.time, 0u);
  EXPECT_EQ(b.time, 10u);
  models->ForgetObject(handle);
  EXPECT_FALSE(models->IsTracker(&b));
  EXPECT_TRUE(models->IsTracker(&a));
  EXPECT_EQ(models->RemoveTracker(&a), KR_OK);
  EXPECT_FALSE(models->IsTracker(&a));
  EXPECT_EQ(models->RemoveTracker(nullptr), KR_ERROR);
}

// A tracker keeps where the registry holds it: that never answers for a copy of its bytes, a
// tracker removed or forgotten with its object, or one registered with a manager that is gone;
// a tracker its owner reset or moved to another object is still found.
TEST_F(ModelServiceTest, ATrackersKeptRegistryPlaceAnswersOnlyForItself) {
  struct Case {
    const char* name;
    std::function<AnimTracker*(AnimTracker& t, AnimTracker& copy)> make;
    bool registered;
  };
  ObjectHandle otherHandle = 0;
  ASSERT_NE(scene.AddModel(kFile, {}, false, &otherHandle), nullptr);
  const Case cases[] = {
      {"registered", [&](AnimTracker& t, AnimTracker&) { Track(t, 1); return &t; }, true},
      {"a copy of its bytes", [&](AnimTracker& t, AnimTracker& copy) { Track(t, 1); copy = t; return &copy; }, false},
      {"removed", [&](AnimTracker& t, AnimTracker&) { Track(t, 1); models->RemoveTracker(&t); return &t; }, false},
      {"removed and its copy", [&](AnimTracker& t, AnimTracker& copy) {
         Track(t, 1);
         copy = t;
         models->RemoveTracker(&t);
         return &copy;
       }, false},
      {"its object forgotten", [&](AnimTracker& t, AnimTracker&) {
         ObjectHandle h = 0;
         scene.AddModel(kFile, {}, false, &h);
         models->AddTracker(h, &t);
         models->ForgetObject(h);
         return &t;
       }, false},
      {"reset by its owner", [&](AnimTracker& t, AnimTracker&) { Track(t, 1); t = AnimTracker{}; return &t; }, true},
      {"moved to another object", [&](AnimTracker& t, AnimTracker&) {
         Track(t, 1);
         models->AddTracker(otherHandle, &t);
         return &t;
       }, true},
      {"registered with a manager that is gone", [&](AnimTracker& t, AnimTracker&) {
         {
           ModelManager gone;
           gone.AddTracker(handle, &t);
           t.animation = 1;
           EXPECT_EQ(gone.SetCurAnim(&t, 2), KR_OK);
         }
         ModelManager fresh;  // a manager made since knows nothing of it either
         EXPECT_EQ(fresh.SetCurAnim(&t, 2), KR_ERROR);
         return &t;
       }, false},
  };
  for (const Case& c : cases) {
    AnimTracker t, copy;
    AnimTracker* asked = c.make(t, copy);
    const uint32_t before = asked->animation;
    EXPECT_EQ(models->SetCurAnim(asked, 3), c.registered ? KR_OK : KR_ERROR) << c.name;
    EXPECT_EQ(asked->animation, c.registered ? 3u : before) << c.name;
    EXPECT_EQ(models->IsTracker(asked), c.registered) << c.name;
    const uint32_t weightSet = asked->weightSet;
    EXPECT_EQ(models->SetWeightSet(asked, 2), c.registered ? KR_OK : KR_ERROR) << c.name;
    EXPECT_EQ(asked->weightSet, c.registered ? 2u : weightSet) << c.name;
    // Asked twice: the second answer is the first's.
    EXPECT_EQ(models->SetCurAnim(asked, 4), c.registered ? KR_OK : KR_ERROR) << c.name;
    models->RemoveTracker(&t);
  }
}

// The samples of an object find its tracker list, and a tracker call its registration, again
// after every change of the registry, each change made after both were looked up (and kept);
// a running
// cross-fade stays with its tracker's registration until a reset or a new registration.
TEST_F(ModelServiceTest, SamplesFollowEachRegistryChangeAndAFadeItsRegistration) {
  object->flags |= FLAG_ANIMCROSSFADE;
  ObjectHandle otherHandle = 0;
  KRObject* other = scene.AddModel(kFile, {}, true, &otherHandle);
  ASSERT_NE(other, nullptr);
  auto samples = [&](KRObject* o) {
    std::vector<TrackerSample> out;
    models->CollectTrackerSamples(o, *object->model, out);
    return out;
  };
  AnimTracker a, b;
  struct Row {
    const char* change;
    std::function<void()> apply;
    size_t here, there;  // samples of the object and of the other one after the change
    int aTracked, bTracked;  // whether each is registered after it (-1: not asked)
  } rows[] = {
      {"a first tracker", [&] { Track(a, 1); }, 1, 0, 1, 0},
      {"a second one", [&] { Track(b, 1, 2); }, 2, 0, 1, 1},
      {"one moved to the other object",
       [&] {
         ASSERT_EQ(models->AddTracker(otherHandle, &a), KR_OK);
         a.animation = 1;
         a.weightSet = 1;
       },
       1, 1, 1, 1},
      {"one removed", [&] { models->RemoveTracker(&b); }, 0, 1, 1, 0},
      {"one registered again", [&] { Track(b, 1); }, 1, 1, 1, 1},
      {"the object forgotten", [&] { models->ForgetObject(handle); }, 0, 1, 1, 0},
      {"the other removed and its slot taken by a new object",
       [&] {
         scene.Server().Remove(otherHandle);
         scene.Server().FlushRemovals();
         other = scene.AddModel(kFile, {}, true, &otherHandle);
       },
       0, 0, -1, 0},
      {"a tracker on the new object",
       [&] {
         ASSERT_EQ(models->AddTracker(otherHandle, &b), KR_OK);
         b.animation = 1;
         b.weightSet = 1;
       },
       0, 1, -1, 1},
      {"every tracker cleared", [&] { models->ClearTrackers(); }, 0, 0, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.change);
    samples(object);
    samples(other);
    models->IsTracker(&a);
    models->IsTracker(&b);
    r.apply();
    EXPECT_EQ(samples(object).size(), r.here);
    EXPECT_EQ(samples(other).size(), r.there);
    if (r.aTracked >= 0) EXPECT_EQ(models->IsTracker(&a), r.aTracked == 1);
    EXPECT_EQ(models->IsTracker(&b), r.bTracked == 1);
    EXPECT_EQ(models->SetCurAnim(&b, 1), r.bTracked == 1 ? KR_OK : KR_ERROR);
  }
  // A fade started before the samples were looked up shows, and ends with a reset or when the
  // tracker is registered again.
  for (bool reset : {true, false}) {
    SCOPED_TRACE(reset ? "reset" : "registered again");
    Track(a, 1);
    ASSERT_EQ(models->SetCurAnim(&a, 6), KR_OK);
    std::vector<TrackerSample> faded = samples(object);
    ASSERT_EQ(faded.size(), 1u);
    EXPECT_EQ(faded[0].state.fadeFromAnimation, 1u);
    EXPECT_EQ(faded[0].state.fadeLengthMs, 200);
    ASSERT_EQ(models->SetCurAnim(&a, 6), KR_OK);  // the same animation: the fade runs on
    EXPECT_EQ(samples(object)[0].state.fadeLengthMs, 200);
    if (reset) {
      ASSERT_EQ(models->ResetTracker(&a), KR_OK);
    } else {
      Track(a, 6);
    }
    faded = samples(object);
    ASSERT_EQ(faded.size(), 1u);
    EXPECT_EQ(faded[0].state.fadeLengthMs, 0);
    EXPECT_EQ(faded[0].state.fadeFromAnimation, 0u);
    models->RemoveTracker(&a);
  }
}

TEST_F(ModelServiceTest, MainAnimationCrossFadesOnlyWhenAsked) {
  object->flags |= FLAG_ANIMCROSSFADE;
  SetGameTime(10.0f);
  SetMainAnimation(object, handle, 0);
  const uint32_t changes = object->mainAnim.restartCounter;
  SetMainAnimation(object, handle, 0);  // the same animation restarts, without a fade
  EXPECT_EQ(object->mainAnim.restartCounter, changes + 1);
  EXPECT_EQ(object->mainAnim.fadeLengthMs, 0);
  SetGameTime(10.5f);
  GetMainAnimTime(object, *object->model);
  EXPECT_NEAR(object->mainAnim.timeMs, 500, 1);
  SetMainAnimation(object, handle, 6);
  EXPECT_EQ(object->mainAnim.fadeFromAnimation, 0u);
  EXPECT_NEAR(object->mainAnim.fadeFromTime, 500, 1);
  EXPECT_EQ(object->mainAnim.fadeLengthMs, 200);
  SetGameTime(10.6f);
  GetMainAnimTime(object, *object->model);
  EXPECT_EQ(object->mainAnim.timeMs, 0) << "the new animation stands while the fade runs";
  EXPECT_NEAR(object->mainAnim.fadeElapsed, 100, 1);
  SetGameTime(10.8f);
  GetMainAnimTime(object, *object->model);
  EXPECT_EQ(object->mainAnim.fadeLengthMs, 0);
  EXPECT_NEAR(object->mainAnim.timeMs, 100, 1) << "and runs from the end of the fade";

  object->flags &= ~FLAG_ANIMCROSSFADE;
  SetMainAnimation(object, handle, 1);
  EXPECT_EQ(object->mainAnim.fadeFromAnimation, 1u);
  EXPECT_EQ(object->mainAnim.fadeLengthMs, 0);
}

TEST_F(ModelServiceTest, AnimationSlotsAnswerForTheMainAnimation) {
  EXPECT_EQ(GetAnimIndex(handle, "lrun"), 3u);
  EXPECT_EQ(GetAnimIndex(handle, "nothing"), 0xFFFFFFFFu);
  EXPECT_EQ(GetAnimIndex(0, "LRun"), 0xFFFFFFFFu);
  EXPECT_EQ(IsModelAnimDone(handle), 0u) << "a new object's main animation loops";
  SetModelLooping(handle, 0);
  EXPECT_EQ(GetModelLooping(handle), 0u);
  SetModelAnimation(handle, 7);  // one keyframe: always done
  EXPECT_EQ(IsModelAnimDone(handle), 1u);
  SetGameTime(20.0f);
  SetModelAnimation(handle, 2);
  EXPECT_EQ(GetModelAnimation(handle), 2u);
  SetGameTime(20.5f);
  EXPECT_EQ(IsModelAnimDone(handle), 0u);
  SetGameTime(21.0f);
  EXPECT_EQ(IsModelAnimDone(handle), 1u);
  EXPECT_EQ(ResetModelAnimation(handle), KR_OK);
  EXPECT_EQ(IsModelAnimDone(handle), 0u);
  EXPECT_EQ(ResetModelAnimation(0x7777), KR_ERROR);
}

TEST_F(ModelServiceTest, SeekFindsWholeKeyCommandsAfterTheStart) {
  ModelFileSpec spec = TrackerModel();
  spec.animations[0].keyframes = {{0, "FIRE_KEY"}, {100, "FIRE_KEYS"}, {200, "FIRE_KEY muzzle"}, {1000, "FIRE_KEY"}};
  spec.animations[0].keys.resize(3 * 4);
  scene.AddFile("Models/Gun.abc", spec);
  ObjectHandle gun = 0;
  KRObject* o = scene.AddModel("Models/Gun.abc", {}, false, &gun);
  AnimTracker* main = nullptr;
  models->GetMainTracker(gun, &main);
  ASSERT_EQ(models->SeekToKeyCommand(main, "FIRE_KEY"), KR_OK);
  EXPECT_EQ(o->mainAnim.timeCap, 200);
  EXPECT_EQ(models->SeekToKeyCommand(main, "FIRE"), KR_ERROR);
  SetGameTime(5.0f);
  ASSERT_EQ(models->ApplyPendingSeek(main), KR_OK);
  EXPECT_EQ(o->mainAnim.timeMs, 200);
  EXPECT_EQ(o->mainAnim.timeCap, 0);
  EXPECT_NEAR(o->mainAnim.startTime, 4.8f, 1e-4);
  AnimTracker t;
  Track(t, 0);
  EXPECT_EQ(models->SeekToKeyCommand(&t, "FIRE_KEY"), KR_ERROR) << "main animations only";
}

TEST_F(ModelServiceTest, SamplesReachTheClientWorldThroughThePublishedMap) {
  AnimTracker upper;
  Track(upper, 1, 2);
  upper.id = 2;
  AnimTracker lacking;  // weight set 3 holds fewer weights than nodes: never sampled
  Track(lacking, 1, 3);
  KRObject* peer = scene.AddClientPeer(handle, kFile);
  ASSERT_NE(peer, nullptr);
  const ModelAsset& model = *object->model;
  std::vector<TrackerSample> samples;

  models->CollectTrackerSamples(object, model, samples);
  EXPECT_EQ(samples.size(), 1u) << "the server world reads its live trackers";
  models->AdvanceAll(16.666666f, 0, 1.0f);
  scene.UseClient();
  models->CollectTrackerSamples(peer, model, samples);
  EXPECT_TRUE(samples.empty()) << "nothing reaches the client before the frame takes it";
  models->SwapPublishedPoses();
  models->CollectTrackerSamples(peer, model, samples);
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(samples[0].state.timeMs, 16);
  EXPECT_EQ(samples[0].weightSet, 2u);
  EXPECT_EQ(samples[0].weights, model.weightSets[1].weights.data());

  // A tracker reset by id on the client changes the published copy until the next step.
  upper.time = 400;
  EXPECT_EQ(models->ResetTrackerById(handle, 2), KR_OK);
  EXPECT_EQ(models->ResetTrackerById(handle, 9), KR_NOT_FOUND);
  models->CollectTrackerSamples(peer, model, samples);
  EXPECT_EQ(samples[0].state.timeMs, 0);

  // A step that finds no playing tracker publishes stamp 0: no samples on the client.
  scene.UseServer();
  upper.playing = 0;
  models->AdvanceAll(16.666666f, 0, 1.0f);
  models->SwapPublishedPoses();
  scene.UseClient();
  models->CollectTrackerSamples(peer, model, samples);
  EXPECT_TRUE(samples.empty());
}

// Figures whose pose play asks first (a target's nodes at its first hit) take pose storage
// made with the level's room, at slots the room covers, and a forgotten figure's storage
// serves the next new one (each round's figures take new slots).
TEST_F(ModelServiceTest, FirstServerPosesOfNewObjectsTakeTheRoomMade) {
  if (!CountingOperatorsLinked()) GTEST_SKIP() << "the counting operators are not in this binary";
  std::vector<TrackerSample> none;
  models->GetServerPose(object, *object->model, none);  // the sampling's own scratch
  models->MakeRoom(4, 4, 4096);
  uint64_t made = 0;
  for (int round = 0; round < 4; ++round) {
    ObjectHandle handles[3];
    KRObject* figures[3];
    for (int k = 0; k < 3; ++k) {
      figures[k] = scene.AddModel(kFile, {}, false, &handles[k]);
      ASSERT_NE(GetObjectModel(figures[k]), nullptr);
    }
    made += AllocationsDuring([&] {
      for (KRObject* f : figures) models->GetServerPose(f, *f->model, none);
    });
    for (KRObject* f : figures) EXPECT_EQ(models->GetServerPose(f, *f->model, none).size(), f->model->nodeCount);
    for (ObjectHandle h : handles) {
      models->ForgetObject(h);
      scene.Server().Remove(h);
    }
    scene.Server().FlushRemovals();
  }
  EXPECT_EQ(made, 0u);
}

TEST_F(ModelServiceTest, ServerPoseIsSampledAgainOnlyWhenItsKeyChanges) {
  std::vector<TrackerSample> none;
  const std::vector<NodeTransform>* first = &models->GetServerPose(object, *object->model, none);
  const NodeTransform head = (*first)[2];
  object->mainAnim.timeMs = 250;
  const std::vector<NodeTransform>& moved = models->GetServerPose(object, *object->model, none);
  EXPECT_NE(moved[2].position.x, head.position.x);
  object->mainAnim.restartCounter += 5;  // not part of the key
  EXPECT_EQ(models->GetServerPose(object, *object->model, none)[2].position.x, moved[2].position.x);

  // A tracker's sample: its arrival, its clock, its weight set and its going each change the
  // pose; the same samples again keep it.
  const ModelAsset& model = *object->model;
  const std::vector<NodeTransform> alone = moved;
  auto pose = [&](const std::vector<TrackerSample>& samples) { return models->GetServerPose(object, model, samples); };
  auto differs = [](const std::vector<NodeTransform>& a, const std::vector<NodeTransform>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
      if (a[i].rotation.z != b[i].rotation.z || a[i].position.x != b[i].position.x) return true;
    }
    return a.size() != b.size();
  };
  TrackerSample sample;
  sample.state.animation = 1;  // "Long"
  sample.weights = model.weightSets[1].weights.data();  // "Upper"
  sample.weightSet = 2;
  std::vector<TrackerSample> one{sample};
  std::vector<NodeTransform> was = alone;
  struct Change {
    const char* what;
    std::function<void()> apply;
    bool changes;
  } changes[] = {
      {"a sample arrives", [] {}, true},
      {"the same sample again", [] {}, false},
      {"its clock moves", [&] { one[0].state.timeMs = 50000; }, true},
      {"its weight set is another", [&] { one[0].weights = model.weightSets[0].weights.data(); }, true},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    c.apply();
    const std::vector<NodeTransform> now = pose(one);
    EXPECT_EQ(differs(now, was), c.changes);
    was = now;
  }
  EXPECT_FALSE(differs(pose(none), alone)) << "the sample gone";
}

// World-space node control: the frame's pose is kept while the callback leaves the probe
// matrix alone, and sampled again on every request when it writes it.
TEST_F(ModelServiceTest, ClientPoseProbeDecidesWhetherToSampleAgain) {
  struct Counter {
    int nodeCalls = 0;
    bool writesProbe = false;
  };
  auto callback = [](ObjectHandle, uint32_t node, float* m, void* user) {
    auto* c = static_cast<Counter*>(user);
    if (node == 0xFFFFFFFFu) {
      if (c->writesProbe) m[3] = 1;
      return;
    }
    ++c->nodeCalls;
  };
  KRObject* peer = scene.AddClientPeer(handle, kFile);
  scene.UseClient();
  const ModelAsset& model = *GetObjectModel(peer);
  for (bool writes : {false, true}) {
    Counter counter;
    counter.writesProbe = writes;
    ASSERT_EQ(SetNodeControl(handle, callback, &counter), KR_OK);
    models->SetFrameStamp(writes ? 8 : 7);
    models->GetClientPose(peer, model);
    models->GetClientPose(peer, model);
    EXPECT_EQ(counter.nodeCalls, writes ? 6 : 3);
  }
  EXPECT_EQ(SetNodeControl(0x12345, callback, nullptr), KR_ERROR);
}

// The server step fills the building map while the main thread publishes and reads: the
// three maps are exchanged whole under one mutex (run under ThreadSanitizer in its own build).
TEST_F(ModelServiceTest, SampleMapsHandOverBetweenThreads) {
  AnimTracker t;
  Track(t, 1);
  KRObject* peer = scene.AddClientPeer(handle, kFile);
  const ModelAsset& model = *object->model;
  std::atomic<bool> go{false}, done{false};
  std::thread server([&] {
    SetCurrentTable(&scene.Server());
    while (!go) std::this_thread::yield();
    for (int i = 0; i < 2000; ++i) models->AdvanceAll(16.666666f, 0, 1.0f);
    done = true;
  });
  scene.UseClient();
  std::vector<TrackerSample> samples;
  float last = -1;
  bool monotonic = true;
  auto take = [&] {
    models->SwapPublishedPoses();
    models->CollectTrackerSamples(peer, model, samples);
    if (samples.empty()) return;
    monotonic = monotonic && samples[0].state.timeMs >= last;
    last = samples[0].state.timeMs;
  };
  go = true;
  while (!done) take();
  server.join();
  take();
  EXPECT_TRUE(monotonic);
  EXPECT_EQ(last, static_cast<float>(t.time)) << "the last step's snapshot is the one published";
}

}  // namespace
}  // namespace drev::test
