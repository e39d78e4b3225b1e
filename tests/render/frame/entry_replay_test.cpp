// The draw list's VR replay: entries from their history rings in the past, first-person
// entries at the view-model time with the late-latched weapon, blending by the VR factor,
// and rings kept for the handles any player view of the frame saw.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/base/alloc_stats.h"
#include "render/frame/entry_draw_list.h"
#include "render/frame/entry_replay.h"

namespace drev::engine {
namespace {

RenderSnapshotEntry& Add(RenderSnapshot& s, ObjectHandle h, KRVector previous, KRVector current) {
  RenderSnapshotEntry& e = s.AddEntry();
  e.handle = h;
  e.type = kSnapSprite;
  e.flags = kEntryVisible;
  e.previousPosition = previous;
  e.position = current;
  return e;
}

const RenderSnapshotEntry* Find(const std::vector<const RenderSnapshotEntry*>& list, ObjectHandle h) {
  for (const RenderSnapshotEntry* e : list)
    if (e->handle == h) return e;
  return nullptr;
}

struct Frame {
  RenderSnapshot s;
  std::vector<RenderSnapshotEntry> scratch;
  std::vector<const RenderSnapshotEntry*> list;
};

void DrawView(Frame& f, VrEntryReplay& replay, const ReplayTiming& t, bool player_view) {
  DrawListParams params;
  params.replay = &replay;
  replay.BeginView(t);
  BuildEntryDrawList(f.s, params, f.scratch, f.list);
  replay.EndView(player_view);
}

TEST(VrEntryReplayTest, ReplaysStateTimesBlendsTheRestAndSnapsAcrossJumps) {
  VrEntryReplay replay(0.050);  // 50 ms behind
  ReplayTiming t;
  t.snapshotInterval = 1.0 / 60;
  t.factor = 0.25f;
  Frame f;
  // A server object with its own step clock, pushed on three snapshots.
  for (int step = 0; step < 3; ++step) {
    f.s.Clear();
    f.s.frameNumber = 10 + step;
    f.s.timeStamp = 1.0 + step * 0.1;
    RenderSnapshotEntry& e = Add(f.s, 1, {}, {});
    e.stateTick = 100 + step;
    e.stateTime = 1.0 + step * 0.1;
    e.statePosition = {10.0f * step, 0, 0};
    Add(f.s, 2, {0, 0, 0}, {100, 0, 0});   // blended by the factor
    Add(f.s, 3, {0, 0, 0}, {600, 0, 0});   // a jump: not blended
    t.now = 1.0 + step * 0.1 + 0.05;
    DrawView(f, replay, t, true);
  }
  ASSERT_EQ(f.list.size(), 3u);
  EXPECT_NEAR(Find(f.list, 1)->position.x, 20, 1e-4);  // replay time = the newest step time
  EXPECT_NEAR(Find(f.list, 2)->position.x, 25, 1e-4);
  EXPECT_NEAR(Find(f.list, 3)->position.x, 600, 1e-4);
  t.now = 1.0 + 0.15 + 0.05;  // halfway between the first two steps
  DrawView(f, replay, t, true);
  EXPECT_NEAR(Find(f.list, 1)->position.x, 15, 1e-4);
  EXPECT_NEAR(replay.Delay(), 0.05, 1e-9);
}

// After the entries of a view, the hands rig poses the replayed copies (not the produced
// entries): what it appends to the view's node samples and the pose index it sets reach the
// draw list.
TEST(VrEntryReplayTest, HandsRigPosesTheReplayedCopiesAfterTheEntries) {
  VrEntryReplay replay(0.025);
  ReplayTiming t;
  t.snapshotInterval = 1.0 / 60;
  t.factor = 0.5f;
  int calls = 0, latches = 0;
  // The hands' late latch runs first, on the same copies and samples: the rig then poses
  // the weapon's hands on the latched body.
  replay.lateLatchHands = [&](const RenderSnapshot&, RenderSnapshotEntry* copies, int count,
                              std::vector<NodeTransform>&) {
    ++latches;
    EXPECT_EQ(calls, 0) << "before the hands rig";
    ASSERT_EQ(count, 2);
    EXPECT_NEAR(copies[0].position.x, 50, 1e-4);
  };
  replay.poseForRender = [&](const RenderSnapshot& s, RenderSnapshotEntry* copies, int count,
                             std::vector<NodeTransform>& samples) {
    ++calls;
    EXPECT_EQ(latches, 1) << "after the late latch";
    ASSERT_EQ(count, 2);
    EXPECT_NE(copies, &s.entries[0]) << "copies, not the snapshot's entries";
    EXPECT_NEAR(copies[0].position.x, 50, 1e-4) << "already replayed (blended by the factor)";
    copies[1].renderPoseIndex = static_cast<int32_t>(samples.size());
    samples.push_back(NodeTransform{});
  };
  Frame f;
  Add(f.s, 1, {0, 0, 0}, {100, 0, 0});
  Add(f.s, 2, {0, 0, 0}, {0, 0, 0});
  DrawView(f, replay, t, true);
  EXPECT_EQ(calls, 1);
  ASSERT_NE(Find(f.list, 2), nullptr);
  EXPECT_EQ(Find(f.list, 2)->renderPoseIndex, 0);
  EXPECT_EQ(replay.NodeSamples().size(), 1u);
  EXPECT_EQ(f.s.entries[1].renderPoseIndex, -1) << "the produced entry is left alone";

  DrawListParams flat;  // flat play never runs the rig here
  flat.flatBlend = true;
  flat.replay = &replay;
  BuildEntryDrawList(f.s, flat, f.scratch, f.list);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(latches, 1);
}

TEST(VrEntryReplayTest, FirstPersonEntriesTakeTheLateLatchedWeaponAndModPoses) {
  VrEntryReplay replay(0.025);
  LateLatchedPoses late;
  late.weapon = {true, {1, 2, 3}, {0, 0, 0, 1}};
  late.mods[1] = {true, {4, 5, 6}, {0, 0, 0, 1}};
  ReplayTiming t;
  t.latched = &late;
  t.weaponMods[1] = 8;
  Frame f;
  f.s.viewWeapon = 7;
  f.s.frameNumber = 1;
  f.s.timeStamp = 1.0;
  Add(f.s, 7, {}, {50, 0, 0}).firstPerson = 1;
  Add(f.s, 8, {}, {60, 0, 0}).firstPerson = 1;
  Add(f.s, 9, {}, {70, 0, 0}).firstPerson = 1;  // another first-person model: its own ring
  DrawView(f, replay, t, true);
  EXPECT_FLOAT_EQ(Find(f.list, 7)->position.z, 3);
  EXPECT_FLOAT_EQ(Find(f.list, 8)->position.z, 6);
  EXPECT_FLOAT_EQ(Find(f.list, 9)->position.x, 70);
  late.weapon.valid = false;  // no late pose: the ring's
  DrawView(f, replay, t, true);
  EXPECT_FLOAT_EQ(Find(f.list, 7)->position.x, 50);
}

// The off hand's flashlight (an ordinary entry, blended otherwise) takes its late pose; the
// weapon the hands rig placed keeps that placement while it has no late pose.
TEST(VrEntryReplayTest, TheHeldItemTakesItsLatePoseAndTheRigsWeaponItsPlacement) {
  struct Case {
    const char* name;
    bool item_late, weapon_late, rig;
    float item_x, weapon_x;  // where the two are drawn
  } cases[] = {
      {"the item latched", true, false, false, 1, 50},
      {"the item not latched: as produced", false, false, false, 80, 50},
      {"the rig's weapon without a late pose: the rig's placement", false, false, true, 80, 55},
      {"the rig's weapon latched", false, true, true, 80, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VrEntryReplay replay(0.025);
    LateLatchedPoses late;
    late.item = {c.item_late, {1, 2, 3}, {0, 0, 0, 1}};
    late.weapon = {c.weapon_late, {1, 2, 3}, {0, 0, 0, 1}};
    ReplayTiming t;
    t.latched = &late;
    Frame f;
    f.s.viewWeapon = 7;
    f.s.frameNumber = 1;
    f.s.timeStamp = 1.0;
    f.s.handItem.present = 1;
    f.s.handItem.handle = 10;
    f.s.mountOverride = {c.rig ? uint8_t{1} : uint8_t{0}, 7, {55, 0, 0}, {0, 0, 0, 1}, {}, {0, 0, 0, 1}};
    Add(f.s, 7, {}, {50, 0, 0}).firstPerson = 1;
    Add(f.s, 10, {80, 0, 0}, {80, 0, 0});
    DrawView(f, replay, t, true);
    EXPECT_FLOAT_EQ(Find(f.list, 10)->position.x, c.item_x);
    EXPECT_FLOAT_EQ(Find(f.list, 7)->position.x, c.weapon_x);
  }
}

// What the weapon's cards read before the entries are drawn: fed and sampled as the replay
// will, the pose equals the weapon drawn in the view, between two snapshots.
TEST(VrEntryReplayTest, AnEntrysRingSampledAheadOfTheViewMatchesItsDrawnPose) {
  VrEntryReplay replay(0.025);
  ReplayTiming t;
  t.viewModelTime = 1.05;
  Frame f;
  f.s.viewWeapon = 7;
  f.s.frameNumber = 1;
  f.s.timeStamp = 1.0;
  Add(f.s, 7, {}, {0, 0, 0}).firstPerson = 1;
  Add(f.s, 9, {}, {10, 0, 0});  // neither state time nor first-person: no ring
  DrawView(f, replay, t, true);
  f.s.frameNumber = 2;
  f.s.timeStamp = 1.1;
  f.s.entries[0].position = {100, 0, 0};

  replay.BeginView(t);
  ASSERT_TRUE(replay.PushPose(f.s, f.s.entries[0]));
  EXPECT_FALSE(replay.PushPose(f.s, f.s.entries[1]));
  KRVector card;
  KRRotation turn;
  ASSERT_TRUE(replay.Poses().Sample(7, replay.SampleTime(f.s.entries[0]), &card, &turn));
  EXPECT_NEAR(card.x, 50, 1e-3f);  // halfway, not the newest snapshot's 100
  DrawView(f, replay, t, true);
  EXPECT_FLOAT_EQ(Find(f.list, 7)->position.x, card.x);
}

TEST(VrEntryReplayTest, RingsLiveWhileAnyPlayerViewOfTheFrameSeesTheirHandle) {
  VrEntryReplay replay(0.025);
  ReplayTiming t;
  auto frame_with = [](std::vector<ObjectHandle> handles, uint64_t number) {
    auto f = std::make_unique<Frame>();
    f->s.frameNumber = number;
    f->s.timeStamp = static_cast<double>(number);
    for (ObjectHandle h : handles) Add(f->s, h, {}, {}).firstPerson = 1;
    return f;
  };
  // Eye 0 sees 1 and 2, eye 1 sees 2 and 3: all three rings stay.
  auto eye0 = frame_with({1, 2}, 1), eye1 = frame_with({2, 3}, 1);
  DrawView(*eye0, replay, t, true);
  DrawView(*eye1, replay, t, true);
  replay.PruneUnseen();
  EXPECT_EQ(replay.Poses().Size(), 3u);
  // A frame whose player views see only 1; a lens and a spectator view see 2 and 3.
  auto player = frame_with({1}, 2), other = frame_with({2, 3}, 2);
  DrawView(*player, replay, t, true);
  DrawView(*other, replay, t, false);
  replay.PruneUnseen();
  EXPECT_EQ(replay.Poses().Size(), 1u);
  // A frame with only a lens view keeps everything.
  auto lens = frame_with({3}, 3);
  DrawView(*lens, replay, t, false);
  replay.PruneUnseen();
  EXPECT_EQ(replay.Poses().Size(), 2u);
}

// Every headset frame draws two eyes from the same snapshot and forgets the handles no
// player view saw: once the rings and the seen sets are warm, a frame allocates nothing;
// nor do objects appearing in play (new handles, a growing set, entries with file names
// the working copies take, models whose node poses take rings never used before), within
// the room made ahead.
TEST(VrEntryReplayTest, WarmFramesOfTwoEyesAllocateNothing) {
  struct Case {
    const char* what;
    ObjectHandle (*first)(int frame);  // the frame's handles are first .. first + count - 1
    int (*count)(int frame);
    bool named;
    uint32_t nodes;  // each entry's node poses
  } cases[] = {
      {"the same objects every frame", [](int) { return ObjectHandle{1}; }, [](int) { return 30; }, false, 0},
      {"new objects come each frame and old ones go, with file names",
       [](int frame) { return static_cast<ObjectHandle>(1 + 5 * frame); }, [](int) { return 30; }, true, 0},
      {"a few objects, then a burst that grows frame by frame",
       [](int) { return ObjectHandle{1}; }, [](int frame) { return frame < 8 ? 10 : 10 + 12 * (frame - 7); }, true, 0},
      {"a few models, then a burst of debris with two nodes each",
       [](int) { return ObjectHandle{1}; }, [](int frame) { return frame < 8 ? 4 : 4 + 3 * (frame - 7); }, false, 2},
      {"characters appear in play with a skeleton each",
       [](int) { return ObjectHandle{1}; }, [](int frame) { return frame < 8 ? 2 : 2 + (frame - 7) / 4; }, false, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VrEntryReplay replay(0.025);
    ReplayTiming t;
    t.snapshotInterval = 1.0 / 60;
    t.factor = 0.5f;
    Frame eyes[2];
    uint64_t allocations = 0;
    std::string name;
    for (int frame = 0; frame < 40; ++frame) {
      const int count = c.count(frame);
      for (Frame& f : eyes) {
        f.s.Clear();
        f.s.frameNumber = 10 + static_cast<uint64_t>(frame);
        f.s.timeStamp = frame / 60.0;
        for (int i = 0; i < count; ++i) {
          const ObjectHandle h = c.first(frame) + static_cast<ObjectHandle>(i);
          RenderSnapshotEntry& e = Add(f.s, h, {0, 0, 0}, {static_cast<float>(frame), 0, 0});
          e.stateTick = 100 + frame;
          e.stateTime = frame / 60.0;
          e.statePosition = e.position;
          if (c.nodes > 0) {
            e.nodeFirst = static_cast<uint32_t>(f.s.nodes.size());
            e.nodeCount = c.nodes;
            for (uint32_t n = 0; n < c.nodes; ++n) f.s.nodes.push_back({{static_cast<float>(frame + n), 0, 0}, {}});
          }
          if (c.named) {
            name = "Sprites/Effects/ALongEffectFileName" + std::to_string(h % 97) + ".spr";
            e.text = name;
          }
        }
      }
      t.now = frame / 60.0 + 0.03;
      drev::engine::AllocCounts counts[drev::engine::kAllocTagCount];
      drev::engine::TakeAllocCounts(counts);
      drev::engine::SetAllocStatsEnabledForTest(true);
      for (Frame& f : eyes) DrawView(f, replay, t, true);
      replay.PruneUnseen();
      drev::engine::SetAllocStatsEnabledForTest(false);
      drev::engine::TakeAllocCounts(counts);
      if (frame >= 8)
        for (const drev::engine::AllocCounts& n : counts) allocations += n.allocations;
      ASSERT_EQ(eyes[1].list.size(), static_cast<size_t>(count));
      if (c.named) ASSERT_EQ(eyes[1].list.back()->text, name);
    }
    EXPECT_EQ(replay.Poses().Size(), static_cast<size_t>(c.count(39)));
    EXPECT_EQ(allocations, 0u);
  }
}

TEST(VrEntryReplayTest, DelayRule) {
  EXPECT_NEAR(EntryReplayDelay(0.025, 1.0 / 50), 1.4 / 50, 1e-9);  // capped by 1.4 x interval
  EXPECT_NEAR(EntryReplayDelay(0.025, 1.0 / 20), 0.045, 1e-9);     // the 45 ms floor
  EXPECT_NEAR(EntryReplayDelay(0.1, 1.0 / 60), 0.1, 1e-9);         // longer than 1.4 x interval: kept
  EXPECT_NEAR(EntryReplayDelay(-1, 0), 0, 1e-9);
}

}  // namespace
}  // namespace drev::engine
