// CAnimator over the real model service: the animation table ("+name" first, the aim
// variants, the 255-entry limit), the five trackers, SetAni's restart and dims rules and
// the aim blend's weight-set entries, touching the service only when the blend changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drev/shared/animator.h"
#include "engine/server/engine_server.h"
#include "drev/shared/game_server_interface.h"
#include "support/world/model_fixtures.h"
#include "support/world/model_scene.h"

namespace drev::test {
namespace {

constexpr const char* kFile = "Models/Aimer.abc";

// Exposes the subclass fields and answers SetDims as told.
class TestAnimator : public CAnimator {
 public:
  // Counts the requests as well as answering them. When the answer is false, SetAni leaves the
  // tracker on its old animation.
  bool SetDims(uint32_t animation) override {
    ++dimsAsked;
    return acceptDims;
  }
  // Takes tracker numbers as AddAniTracker returns them, not pointers; -1 leaves a role without a
  // tracker.
  void Wire(int32_t aim, int32_t a, int32_t b, int32_t dims) {
    aimTracker_ = aim;
    blendTrackerA_ = a;
    blendTrackerB_ = b;
    dimsTracker_ = dims;
  }
  // The index k must lie inside weightSets_. The set is the number the model service gives for a
  // weight set name.
  void SetWeightSetEntry(int k, int32_t set) { weightSets_[k] = set; }
  bool acceptDims = true;
  int dimsAsked = 0;
};

class AnimatorTest : public ::testing::Test {
 protected:
  AnimatorTest() {
    scene.AddFile(kFile, AnimationSetModel({"base", "+Walk", "Walk", "Run", "Aim", "Aim*U", "Aim*D", "Idle", "Wave"},
                                           {"Null", "Upper", "Morph0", "Morph50"}));
    scene.AddModel(kFile, {}, false, &object);
    BindGameServerInterfaces(&server);
    models = server.GetModelManager();
  }
  // The world is torn down while scene still exists. The bound interfaces point at server, a
  // member about to be destroyed, so they are unbound before the next test builds its own.
  ~AnimatorTest() override {
    server.TeardownWorld();
    BindGameServerInterfaces(nullptr);
  }
  // Gives the model's own animation number, which is not the index AddAni returns.
  // GetModelAnimation turns a table index into this number, so the two kinds can be compared.
  int32_t Anim(const char* name) { return static_cast<int32_t>(server.GetAnimIndex(object, name)); }
  // The lookup's result is not checked, so pass only weight set names that the fixture's model
  // has.
  uint32_t WeightSet(const char* name) {
    uint64_t set = 0;
    models->FindWeightSet(object, name, &set);
    return static_cast<uint32_t>(set);
  }

  // Members are built in this order and destroyed in reverse, so scene outlives server.
  ModelScene scene;
  drev::compat::EngineServer server;
  ModelManager* models = nullptr;
  ObjectHandle object = 0;
};

// Entry 0 is taken by the empty entry, so the first successful AddAni returns 1 and -1 remains
// free to mean failure.
TEST_F(AnimatorTest, TheAnimationTable) {
  TestAnimator a;
  EXPECT_EQ(a.AddAni("Walk"), -1);  // before Init
  a.Init(&server, object);
  EXPECT_TRUE(a.IsInitialised());
  EXPECT_EQ(a.AddAni(nullptr), -1);
  const int32_t walk = a.AddAni("Walk");
  EXPECT_EQ(walk, 1);
  EXPECT_EQ(a.GetModelAnimation(walk), Anim("+Walk"));  // the "+" form is preferred
  EXPECT_NE(Anim("+Walk"), Anim("Walk"));
  EXPECT_EQ(a.GetModelAnimation(a.AddAni("Run")), Anim("Run"));
  EXPECT_EQ(a.AddAni("Swim"), -1);  // neither form: nothing added
  // The empty entry, Walk and Run make 3; the refused names used up no entry.
  EXPECT_EQ(a.GetAnimationCount(), 3);
  // Adding the same name again makes a new entry each time. The loop fills 3 to 254, the next call
  // takes 255, and the one after it is refused.
  for (int i = a.GetAnimationCount(); i < 255; ++i) ASSERT_EQ(a.AddAni("Idle"), i);
  EXPECT_EQ(a.AddAni("Idle"), 255);
  EXPECT_EQ(a.AddAni("Idle"), -1);  // 255 entries after the empty entry 0
  EXPECT_EQ(a.GetAnimationCount(), 256);
}

// Added trackers are numbered from 1 because 0 is the main tracker. The null name uses up no
// number, and one weight set may serve several trackers.
TEST_F(AnimatorTest, TrackersOneToFourThenNone) {
  TestAnimator a;
  a.Init(&server, object);
  EXPECT_EQ(a.AddAniTracker(nullptr), -1);
  for (int32_t expected : {1, 2, 3, 4, -1}) EXPECT_EQ(a.AddAniTracker("Upper"), expected);
  EXPECT_TRUE(models->IsTracker(a.GetTracker(4)));
  EXPECT_EQ(a.GetTracker(4)->id, 4);
  // Tracker -1 stands for no tracker: it counts as done, plays animation -1 and does not loop. The
  // calls below with -1 as animation or tracker must simply return.
  EXPECT_TRUE(a.IsAniTrackerDone(-1));
  EXPECT_EQ(a.GetCurAni(-1), -1);
  EXPECT_FALSE(a.IsAniTrackerLooping(-1));
  a.SetAni(-1, 1);
  a.SetAni(1, -1);
  a.ResetAniTracker(-1);
  for (int t = 1; t <= 4; ++t) models->RemoveTracker(a.GetTracker(t));
}

// SetAni takes the animation first and the tracker second. Both trackers use the same weight set,
// so only the wiring below tells them apart.
TEST_F(AnimatorTest, SetAniRestartsAStoppedTrackerAndAsksForDims) {
  TestAnimator a;
  a.Init(&server, object);
  const int32_t upper = a.AddAniTracker("Upper");
  const int32_t lower = a.AddAniTracker("Upper");
  // With no aim or blend trackers wired, only the dims rule is in play.
  a.Wire(-1, -1, -1, lower);
  const int32_t run = a.AddAni("Run");
  const int32_t wave = a.AddAni("Wave");
  struct Row {
    const char* what;
    int32_t tracker;
    bool accept;
    int32_t start, ask;  // table animations
    int32_t expected;    // table animation playing after
    int dimsAsked;
  };
  // Dims are asked for only on the main tracker and the one wired for dims. The first row refuses
  // dims as well, yet its tracker changes, because it never asks.
  const Row rows[] = {
      {"plain tracker", upper, false, run, wave, wave, 0},
      {"main tracker, dims refused", 0, false, run, wave, run, 1},
      {"main tracker, dims taken", 0, true, run, wave, wave, 1},
      {"dims tracker, dims refused", lower, false, run, wave, run, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The starting animation is set with dims accepted, so it takes effect on all the trackers.
    // The count is cleared afterwards and covers only the second request.
    a.acceptDims = true;
    a.SetAni(row.start, row.tracker);
    ASSERT_EQ(a.GetCurAni(row.tracker), a.GetModelAnimation(row.start));
    a.acceptDims = row.accept;
    a.dimsAsked = 0;
    a.SetAni(row.ask, row.tracker);
    EXPECT_EQ(a.GetCurAni(row.tracker), a.GetModelAnimation(row.expected));
    EXPECT_EQ(a.dimsAsked, row.dimsAsked);
  }
  // The same animation again: a playing tracker keeps its time, a stopped one restarts.
  AnimTracker* t = a.GetTracker(upper);
  // The upper tracker has been on Wave since the first row, so asking for Wave again must leave
  // the time at 300.
  models->SetCurAnimTime(t, 300);
  a.SetAni(wave, upper);
  EXPECT_EQ(t->time, 300u);
  // Clearing the flag by hand puts the tracker in the state of an animation that has ended.
  t->playing = 0;
  EXPECT_TRUE(a.IsAniTrackerDone(upper));
  a.SetAni(wave, upper);
  EXPECT_EQ(t->time, 0u);
  EXPECT_FALSE(a.IsAniTrackerDone(upper));
  models->RemoveTracker(a.GetTracker(upper));
  models->RemoveTracker(a.GetTracker(lower));
}

TEST_F(AnimatorTest, AimBlendPicksTheVariantsAndWeightSetEntries) {
  TestAnimator a;
  a.Init(&server, object);
  const int32_t aim = a.AddAniTracker("Upper");
  const int32_t blendA = a.AddAniTracker("Morph0");
  const int32_t blendB = a.AddAniTracker("Morph0");
  a.Wire(aim, blendA, blendB, -1);
  // Only entries 0 and 50 are filled, so the blend values in the rows must lead to one of these
  // two.
  a.SetWeightSetEntry(0, static_cast<int32_t>(WeightSet("Morph0")));
  a.SetWeightSetEntry(50, static_cast<int32_t>(WeightSet("Morph50")));
  // Forgets any applied blend, so that the first SetAni below counts as a change.
  a.ResetBlend();
  EXPECT_EQ(a.GetAppliedBlend(), CAnimator::kNoBlend);
  const int32_t aimAni = a.AddAni("Aim");
  const int32_t runAni = a.AddAni("Run");
  AnimTracker* A = a.GetTracker(blendA);
  AnimTracker* B = a.GetTracker(blendB);
  struct Row {
    float blend;
    const char* aAnim;
    const char* aSet;
    const char* bAnim;
    const char* bSet;
  };
  // The rows fit an entry of twice the distance from 0.5, in hundredths: 0.75 and 0.25 are both
  // 0.25 away and use entry 50, while 0.5 uses entry 0. Above 0.5 that entry goes to the second
  // blend tracker, below it to the first, and the other one takes entry 0. Exactly 0.5 picks the
  // "*D" variant.
  const Row rows[] = {
      {0.75f, "Aim*U", "Morph0", "Aim*U", "Morph50"},
      {0.25f, "Aim*D", "Morph50", "Aim*D", "Morph0"},
      {0.5f, "Aim*D", "Morph0", "Aim*D", "Morph0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.blend);
    // The blend must be set before SetAni, whose effect on both blend trackers is checked straight
    // after the call.
    a.SetBlendValue(row.blend);
    a.SetAni(aimAni, aim);
    EXPECT_EQ(a.GetCurAni(aim), Anim("Aim"));
    EXPECT_EQ(static_cast<int32_t>(A->animation), Anim(row.aAnim));
    EXPECT_EQ(A->weightSet, WeightSet(row.aSet));
    EXPECT_EQ(static_cast<int32_t>(B->animation), Anim(row.bAnim));
    EXPECT_EQ(B->weightSet, WeightSet(row.bSet));
  }
  // The same blend again leaves the model service alone: what was changed behind the
  // animator's back stays.
  A->weightSet = 77;
  B->animation = static_cast<uint32_t>(Anim("Idle"));
  // Neither value is one this blend would write, so a repeated update would show by overwriting
  // them.
  a.SetAni(aimAni, aim);
  EXPECT_EQ(A->weightSet, 77u);
  EXPECT_EQ(static_cast<int32_t>(B->animation), Anim("Idle"));
  // An animation without variants puts both blend trackers back on "base".
  a.SetAni(runAni, aim);
  EXPECT_EQ(static_cast<int32_t>(A->animation), Anim("base"));
  EXPECT_EQ(static_cast<int32_t>(B->animation), Anim("base"));
  EXPECT_EQ(A->weightSet, WeightSet("Morph0"));
  // With the applied blend forgotten, the next aim animation counts as a change even at the same
  // blend value.
  EXPECT_EQ(a.GetAppliedBlend(), CAnimator::kNoBlend);
  for (int32_t t : {aim, blendA, blendB}) models->RemoveTracker(a.GetTracker(t));
}

TEST_F(AnimatorTest, DisableAndEnableSwapTheWeightSet) {
  TestAnimator a;
  a.Init(&server, object);
  const int32_t upper = a.AddAniTracker("Upper");
  AnimTracker* t = a.GetTracker(upper);
  a.EnableAniTracker(upper);
  EXPECT_EQ(t->weightSet, WeightSet("Upper"));
  // The time serves as a marker: disabling must leave it at 200, and enabling again must set it
  // back to 0.
  models->SetCurAnimTime(t, 200);
  a.DisableAniTracker(upper);
  EXPECT_EQ(t->weightSet, WeightSet("Null"));
  EXPECT_EQ(t->time, 200u);
  // The animator has to remember the tracker's own weight set, since the tracker itself now holds
  // "Null".
  a.EnableAniTracker(upper);
  EXPECT_EQ(t->weightSet, WeightSet("Upper"));
  EXPECT_EQ(t->time, 0u);  // restarted
  a.SetAniTrackerLooping(upper, true);
  EXPECT_TRUE(a.IsAniTrackerLooping(upper));
  models->RemoveTracker(t);
}

}  // namespace
}  // namespace drev::test
