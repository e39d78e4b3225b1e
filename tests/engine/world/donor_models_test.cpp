// Shared animations: child models found beside the model or at the top of the file system,
// the death and swim donors of player models, and the retarget of shared translation keys.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/world/donor_models.h"
#include "engine/world/model_reader.h"
#include "support/world/model_fixtures.h"
#include "support/world/model_scene.h"

namespace drev::test {
namespace {

using namespace drev::compat;

// Builds a spec with one animation per name, in the given order, each a copy of the spec's first
// animation apart from the name. That first animation is copied out before the list is cleared,
// and at(0) throws if the spec has none.
ModelFileSpec WithAnimations(ModelFileSpec spec, std::vector<std::string> names) {
  ModelAnimSpec base = spec.animations.at(0);
  spec.animations.clear();
  for (const std::string& n : names) {
    base.name = n;
    spec.animations.push_back(base);
  }
  return spec;
}

std::vector<std::string> Names(const ModelAsset& m) {
  std::vector<std::string> out;
  for (const ModelAnim& a : m.animations) out.push_back(a.name);
  return out;
}

TEST(DonorModels, ChildModelsBesideTheModelComeFirst) {
  for (bool beside : {true, false}) {
    ModelScene scene;
    ModelFileSpec guy = WithAnimations(HumanoidModel(), {"Own"});
    guy.childModels = {"base.abc"};
    scene.AddFile("chars\\models\\guy.abc", guy);
    if (beside) scene.AddFile("chars\\models\\base.abc", WithAnimations(HumanoidModel(), {"Beside"}));
    // The top-level file exists in both rounds, so the first round shows that the file beside the
    // model wins and the second that the top of the file system is the fallback. Only one of the
    // two is ever merged, after the model's own animations.
    scene.AddFile("base.abc", WithAnimations(HumanoidModel(), {"Top"}));
    ModelAsset m;
    ASSERT_TRUE(LoadModelFile(scene.Files(), "chars\\models\\guy.abc", m));
    EXPECT_EQ(Names(m), (std::vector<std::string>{"Own", beside ? "Beside" : "Top"}));
  }
}

TEST(DonorModels, PlayerModelsTakeWhatTheyLackFromTheDonors) {
  const struct {
    const char* name;
    bool player;
  } paths[] = {{"chars/models/player_x.abc", true}, {"PLAYER_X.ABC", true},           {"a\\b\\player_guy.abc", true},
               {"player_.abc", false},              {"models/playerx.abc", false},   {"player_x.abc.bak", false},
               {nullptr, false}};
  // The test ignores case and takes either slash. It needs the underscore, at least one character
  // after it, and .abc at the very end. A null path is simply not a player model.
  for (const auto& p : paths) EXPECT_EQ(IsPlayerModelPath(p.name), p.player) << (p.name ? p.name : "null");

  ModelScene scene;
  scene.AddFile(kDeathDonorModel, DeathDonorModel());
  scene.AddFile(kSwimDonorModel, SwimDonorModel());
  scene.AddFile("chars/models/player_x.abc", WithAnimations(HumanoidModel(), {"Walk", "clu"}));
  scene.AddFile("chars/models/guard.abc", WithAnimations(HumanoidModel(), {"Walk"}));
  ModelFileSpec small = WithAnimations(HumanoidModel(), {"Walk"});
  // Cutting the tree to its root also means zeroing the root's child count, or the spec would
  // promise children that are no longer in the list.
  small.nodes.resize(1);
  small.nodes[0].childCount = 0;
  scene.AddFile("chars/models/player_tiny.abc", small);

  ModelAsset player, guard, tiny;
  ASSERT_TRUE(LoadModelFile(scene.Files(), "chars/models/player_x.abc", player));
  ASSERT_TRUE(LoadModelFile(scene.Files(), "chars/models/guard.abc", guard));
  ASSERT_TRUE(LoadModelFile(scene.Files(), "chars/models/player_tiny.abc", tiny));
  // The model's own animations keep their places and the donors' are appended, so index 2 below is
  // the first donated one, Cl. Its keyframe command has to arrive along with it.
  EXPECT_EQ(Names(player), (std::vector<std::string>{"Walk", "clu", "Cl", "ClD", "LSw", "LSwF", "Sw"}));
  EXPECT_EQ(player.animations[2].keyframes[1].command, "DEATH_THUD");
  EXPECT_EQ(Names(guard), (std::vector<std::string>{"Walk"})) << "not a player model";
  EXPECT_EQ(Names(tiny), (std::vector<std::string>{"Walk"})) << "another node count shares nothing";
}

TEST(DonorModels, DonorsAreReadOncePerRun) {
  // When the tests share a process, donors found for an earlier scene must not still be cached
  // here, or the first load would yield more than one animation.
  ModelScene scene;
  scene.AddFile("chars/models/player_a.abc", WithAnimations(HumanoidModel(), {"Walk"}));
  ModelAsset before;
  ASSERT_TRUE(LoadModelFile(scene.Files(), "chars/models/player_a.abc", before));
  EXPECT_EQ(before.animations.size(), 1u);
  scene.AddFile(kDeathDonorModel, DeathDonorModel());  // too late: the miss is cached
  ModelAsset after;
  ASSERT_TRUE(LoadModelFile(scene.Files(), "chars/models/player_a.abc", after));
  EXPECT_EQ(after.animations.size(), 1u);
  // A donor that cannot be had comes back as a null pointer, so callers must check before using
  // it.
  const ModelAsset* donor = GetDonorModel(scene.Files(), "CHARS\\MODELS\\SCUBA_BASE.ABC");
  EXPECT_EQ(donor, nullptr);
}

// Shared translation keys take this model's bone lengths, within a factor of 0.2 to 5, on
// nodes whose key lengths stay within 2 units (rigid bones).
TEST(DonorModels, RetargetRescalesRigidBonesOfSharedAnimations) {
  Skeleton s;
  // Bone lengths here are 12 for upper, fore and loose, 60 for long and 0 for root. The keys set
  // below are compared with these.
  s.Add("root", "", {0, 0, 0});
  s.Add("upper", "root", {0, 12, 0});
  s.Add("fore", "upper", {0, 12, 0});
  s.Add("long", "root", {60, 0, 0});
  s.Add("loose", "root", {0, 0, 12});
  ModelFileSpec spec;
  spec.nodes = s.Nodes();
  ModelAnimSpec shared;
  shared.name = "Shared";
  shared.keyframes = {{0, ""}, {100, ""}};
  shared.keys = s.Keys(2, [](int, size_t) { return KRRotation{}; });
  auto set = [&](const char* node, KRVector k0, KRVector k1) {
    const int i = s.Index(node);
    // Keys are stored node by node, with a node's keyframes side by side: index = node * keyframe
    // count + keyframe. With two keyframes, node 2 owns slots 4 and 5.
    shared.keys[size_t(i) * 2].position = k0;
    shared.keys[size_t(i) * 2 + 1].position = k1;
  };
  set("upper", {0, 10, 0}, {0, 10, 0});
  set("fore", {0, 10, 0}, {0, 0, 10});  // same length in another direction: still rigid
  set("long", {10, 0, 0}, {10, 0, 0});  // scale 6: out of range
  set("loose", {0, 0, 10}, {0, 0, 13}); // varies by 3: animated, not a bone
  spec.animations = {shared};
  const std::string bytes = WriteModelFile(spec);
  ModelAsset m;
  ASSERT_TRUE(ParseModelFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), m));
  // The retarget is called directly on a parsed model, so no donor file takes part. With 0 as the
  // second argument, the model's only animation counts as shared.
  RetargetSharedAnims(m, 0);
  auto length = [&](const char* node, int k) {
    const KRVector& p = m.animations[0].keys[size_t(m.FindNode(node)) * 2 + k].position;
    return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
  };
  EXPECT_NEAR(length("upper", 0), 12, 1e-4);
  // The factor is 12 / 10 = 1.2, so the key (0, 0, 10) grows to length 12 in its own direction.
  // Keyframe 1 is checked because it is the one that points elsewhere.
  EXPECT_NEAR(length("fore", 1), 12, 1e-4);
  EXPECT_NEAR(length("long", 0), 10, 1e-4);
  EXPECT_NEAR(length("loose", 1), 13, 1e-4);
  // The root has no length to derive a factor from. Its key must stay at zero, and a NaN from
  // dividing zero by zero would fail this check.
  EXPECT_NEAR(length("root", 0), 0, 1e-4);
}

}  // namespace
}  // namespace drev::test
