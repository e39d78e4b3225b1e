#include "tools/replay_frame.h"

#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

namespace drev::engine {
namespace {

bool IsIdentity(const ReplayRotation& r) { return r.x == 0 && r.y == 0 && r.z == 0 && r.w == 1; }

TEST(ReplayFrameModel, DefaultsMatchTheSnapshotDefaults) {
  ReplayFrame f;
  EXPECT_TRUE(IsIdentity(f.cameraRotation));
  const ReplayViewState& v = f.view;
  EXPECT_EQ(1.0f, v.lights.flashlightDirection.z);
  EXPECT_EQ(1.0f, v.infrared.infraredColorA.x);
  EXPECT_EQ(1.0f, v.infrared.infraredColorB.z);
  EXPECT_EQ(20.0f, v.scopes.sunglassesLens);
  EXPECT_EQ(20.0f, v.scopes.weaponScopeLens);
  EXPECT_TRUE(v.handedness.rightHandMain);
  EXPECT_TRUE(v.gun.gunRightHandMain);
  EXPECT_TRUE(v.offHandSocket.socketRightHandMain);
  EXPECT_EQ(2, v.gun.gunMode);
  EXPECT_EQ(1.0f, v.gun.gunAxis.z);
  EXPECT_EQ(0.7f, v.vrHands.vrBodyValueB);
  EXPECT_EQ(0.6f, v.vrHands.vrBodyValueC);
  EXPECT_EQ(1.0f, v.vrBody.vrWorldScale);
  EXPECT_TRUE(IsIdentity(v.handsRig.rigTransformC.rotation));
  EXPECT_TRUE(IsIdentity(v.vrHands.hands[1].nodeTransforms[3].rotation));
  EXPECT_TRUE(IsIdentity(v.weaponMods.modRotation[2]));
  for (int n : v.vehicleHands.vehicleNodes) EXPECT_EQ(-1, n);
  for (int n : v.vrHands.hands[0].nodes) EXPECT_EQ(-1, n);

  ReplayObjectRecord r;
  EXPECT_TRUE(r.hasStrings);
  EXPECT_EQ(1.0f, r.scale.y);
  EXPECT_EQ(1.0f, r.color.a);
  EXPECT_EQ(-1, r.nodeLinks[1].nodeA);
  EXPECT_EQ(-1, r.nodeLinks[1].nodeB);
  EXPECT_EQ(1.0f, r.nodeLinks[1].weight);
  EXPECT_EQ(-1.0f, r.mainTracker.trackerValueB);
  EXPECT_TRUE(r.mainTracker.trackerFlagA && r.mainTracker.trackerFlagB);
  EXPECT_EQ(1.0f, r.polyGridParams[3]);
}

struct RecordCase {
  const char* name;
  std::function<void(ReplayObjectRecord& a, ReplayObjectRecord& b)> change;
  bool equal;
};

TEST(ReplayFrameModel, RecordEqualityFollowsTheFieldRules) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const RecordCase cases[] = {
      {"identical defaults", [](auto&, auto&) {}, true},
      {"only hasStrings differs", [](auto&, auto& b) { b.hasStrings = false; }, true},
      {"NaN in a lone float", [&](auto& a, auto& b) { a.lightValue = b.lightValue = nan; }, false},
      {"NaN in a float list", [&](auto& a, auto& b) { a.animPose = b.animPose = {1, nan}; }, false},
      {"same NaN bits in a vector", [&](auto& a, auto& b) { a.position.y = b.position.y = nan; }, true},
      {"-0 and +0 in a lone float", [](auto& a, auto& b) { a.lightValue = 0.0f; b.lightValue = -0.0f; }, true},
      {"-0 and +0 in a vector", [](auto& a, auto& b) { a.dims.x = 0.0f; b.dims.x = -0.0f; }, false},
      {"-0 and +0 in a particle colour", [](auto& a, auto& b) {
         a.particles.resize(1);
         b.particles.resize(1);
         b.particles[0].color.g = -0.0f;
         a.particles[0].color.g = 0.0f;
       }, false},
      {"skin list", [](auto&, auto& b) { b.skinNames = {"x.dtx"}; }, false},
      {"model name", [](auto&, auto& b) { b.modelName = "m.ltb"; }, false},
      {"tracker tag", [](auto& a, auto& b) {
         a.trackers.resize(1);
         b.trackers.resize(1);
         b.trackers[0].trackerTag = 5;
       }, false},
      {"node link flag", [](auto&, auto& b) { b.nodeLinks[1].linkFlagC = true; }, false},
      {"polygrid data without hasPolyGrid", [](auto&, auto& b) {
         b.polyGridData = {1, 2};
         b.polyGridTextureA = "t";
       }, true},
      {"polygrid data with hasPolyGrid", [](auto& a, auto& b) {
         a.hasPolyGrid = b.hasPolyGrid = true;
         b.polyGridData = {1, 2};
       }, false},
      {"empty polygrid table equals zeros", [](auto& a, auto& b) {
         a.hasPolyGrid = b.hasPolyGrid = true;
         b.polyGridTable.assign(kReplayPolyGridTableSize, 0);
       }, true},
      {"polygrid table byte", [](auto& a, auto& b) {
         a.hasPolyGrid = b.hasPolyGrid = true;
         b.polyGridTable.assign(kReplayPolyGridTableSize, 0);
         b.polyGridTable[4095] = 1;
       }, false},
      {"canvas vertex", [](auto& a, auto& b) {
         a.canvasPolys.resize(1);
         b.canvasPolys.resize(1);
         b.canvasPolys[0].vertexData = {1};
       }, false},
  };
  for (const RecordCase& c : cases) {
    ReplayObjectRecord a, b;
    c.change(a, b);
    EXPECT_EQ(c.equal, ReplayObjectRecord::Equals(a, b)) << c.name;
    EXPECT_EQ(c.equal, ReplayObjectRecord::Equals(b, a)) << c.name;
  }
}

TEST(ReplayFrameModel, ViewGroupEqualityFollowsTheFieldRules) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct GroupCase {
    const char* name;
    int bit;
    std::function<void(ReplayViewState&, ReplayViewState&)> change;
    bool equal;
  };
  const GroupCase cases[] = {
      {"rigValueA compares bits", 9, [&](auto& a, auto& b) { a.handsRig.rigValueA = b.handsRig.rigValueA = nan; }, true},
      {"aimValue compares bits", 11, [&](auto& a, auto& b) { a.gun.aimValue = b.gun.aimValue = nan; }, true},
      {"aimValue -0", 11, [](auto&, auto& b) { b.gun.aimValue = -0.0f; }, false},
      {"gunYaw compares values", 11, [&](auto& a, auto& b) { a.gun.gunYaw = b.gun.gunYaw = nan; }, false},
      {"light count", 0, [](auto&, auto& b) { b.lights.lights.resize(1); }, false},
      {"sky name", 2, [](auto& a, auto& b) {
         a.sky.skyObjectNames = {"a"};
         b.sky.skyObjectNames = {"b"};
       }, false},
      {"hand node", 14, [](auto&, auto& b) { b.vrHands.hands[1].nodes[2] = 4; }, false},
      {"world model flag", 3, [](auto& a, auto& b) {
         a.worldModels.worldModels.resize(1);
         b.worldModels.worldModels.resize(1);
         b.worldModels.worldModels[0].noPlacement = true;
       }, false},
  };
  for (const GroupCase& c : cases) {
    ReplayViewState a, b;
    c.change(a, b);
    EXPECT_EQ(c.equal, ReplayViewGroupEquals(c.bit, a, b)) << c.name;
    for (int g = 0; g < kReplayViewGroupCount; ++g) {
      if (g != c.bit) {
        EXPECT_TRUE(ReplayViewGroupEquals(g, a, b)) << c.name << " leaked into group " << g;
      }
    }
  }
}

TEST(ReplayFrameModel, AssignViewStateCopiesOnlyTheViewState) {
  ReplayFrame from, to;
  from.view.gun.gunCode = 9;
  from.view.sky.skyObjectNames = {"s"};
  from.frameNumber = 5;
  to.frameNumber = 7;
  AssignViewState(to, from);
  EXPECT_EQ(9u, to.view.gun.gunCode);
  EXPECT_EQ(1u, to.view.sky.skyObjectNames.size());
  EXPECT_EQ(7u, to.frameNumber);
}

}  // namespace
}  // namespace drev::engine
