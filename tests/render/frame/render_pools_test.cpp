// Render pools (records by handle and generation, the reset queue, the drawn-handle set
// and its freeze) and the asset precache queue with its service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/frame/asset_precache_queue.h"
#include "render/frame/render_pools.h"
#include "support/alloc_counting.h"

namespace drev::engine {
namespace {

class RenderPoolsTest : public ::testing::Test {
 protected:
  void SetUp() override { RenderPools::Clear(); }
  void TearDown() override { RenderPools::Clear(); }
};

TEST_F(RenderPoolsTest, ReusedSlotWithNewGenerationGetsFreshRecords) {
  const ObjectHandle first = MakeObjectHandle(12, 1), reused = MakeObjectHandle(12, 2);
  AnimRecord& a = RenderPools::GetAnimState(first);
  a.hideMain = 1;
  a.animState.animation = 5;
  a.cachedTransforms.resize(3);
  RenderRecord& r = RenderPools::GetRenderState(first);
  r.drawn = 1;
  r.modelRenderer = &r;

  EXPECT_EQ(RenderPools::GetAnimState(first).hideMain, 1) << "same generation keeps the record";
  AnimRecord& fresh = RenderPools::GetAnimState(reused);
  EXPECT_EQ(fresh.hideMain, 0);
  EXPECT_EQ(fresh.animState.animation, 0u);
  EXPECT_EQ(fresh.changeCounter, -1);
  EXPECT_TRUE(fresh.cachedTransforms.empty());
  RenderRecord& fresh_render = RenderPools::GetRenderState(reused);
  EXPECT_EQ(fresh_render.drawn, 0);
  EXPECT_EQ(fresh_render.modelRenderer, nullptr);
  EXPECT_EQ(fresh_render.drawerIndex, -1);
  EXPECT_EQ(RenderPools::RenderStateCount(), 1u) << "one record per slot";
}

TEST_F(RenderPoolsTest, AnimationChangeKeepsTheOldOneAsBlendSource) {
  const ObjectHandle h = MakeObjectHandle(3, 1);
  RenderAnimState tracker;
  tracker.animation = 2;
  tracker.restartCounter = 1;
  tracker.fadeLengthMs = 200;
  RenderPools::UpdateAnimState(h, tracker).animState.timeMs = 750;  // the render clock ran on

  RenderAnimState same = tracker;
  same.timeMs = 10;  // the main thread's clock does not reset the render clock
  EXPECT_EQ(RenderPools::UpdateAnimState(h, same).animState.timeMs, 750.0f);

  RenderAnimState next = tracker;
  next.animation = 4;
  next.restartCounter = 2;
  const AnimRecord& r = RenderPools::UpdateAnimState(h, next);
  EXPECT_EQ(r.animState.animation, 4u);
  EXPECT_EQ(r.animState.fadeFromAnimation, 2u);
  EXPECT_EQ(r.animState.fadeFromTime, 750.0f);

  // A fresh record has nothing to blend from.
  const AnimRecord& other = RenderPools::UpdateAnimState(MakeObjectHandle(4, 1), next);
  EXPECT_EQ(other.animState.fadeFromAnimation, 0u);
}

// A once-played animation whose render copy reached its end stays ended while the object's own
// state still says it plays; the object stopping and playing again starts it again.
TEST_F(RenderPoolsTest, AnEndedOncePlayedAnimationIsNotStartedAgain) {
  const ObjectHandle h = MakeObjectHandle(5, 1);
  RenderAnimState tracker;
  tracker.animation = 3;
  tracker.restartCounter = 1;
  tracker.looping = 0;
  RenderAnimState& clock = RenderPools::UpdateAnimState(h, tracker).animState;
  clock.timeMs = 500;  // the render clock ran to the end and stopped
  clock.playing = 0;
  clock.finished = 1;
  const AnimRecord& ended = RenderPools::UpdateAnimState(h, tracker);
  EXPECT_EQ(ended.animState.playing, 0);
  EXPECT_EQ(ended.animState.timeMs, 500.0f) << "not played from the start again";
  RenderAnimState stopped = tracker;
  stopped.playing = 0;
  stopped.timeMs = 120;
  EXPECT_EQ(RenderPools::UpdateAnimState(h, stopped).animState.timeMs, 120.0f) << "the object stopped it";
  const AnimRecord& again = RenderPools::UpdateAnimState(h, tracker);
  EXPECT_EQ(again.animState.playing, 1);
  EXPECT_EQ(again.animState.timeMs, 0.0f) << "and played it again";
}

TEST_F(RenderPoolsTest, QueuedResetsDropTheBoundRendererOnTheDrawingSide) {
  const ObjectHandle h = MakeObjectHandle(9, 3);
  int renderer = 0;
  RenderPools::GetRenderState(h).modelRenderer = &renderer;
  RenderPools::QueueReset(h);
  EXPECT_EQ(RenderPools::GetRenderState(h).modelRenderer, &renderer) << "nothing happens until applied";
  RenderPools::ApplyQueuedResets();
  EXPECT_EQ(RenderPools::GetRenderState(h).modelRenderer, nullptr);
}

// Effects take fresh slot indices in rotation, one new object a frame: once the indices'
// block exists, the drawer's records of new objects and the drawn set allocate nothing, and
// each frame publishes what it drew; nor does a burst of a few hundred drawn at once.
TEST_F(RenderPoolsTest, NewIndicesInRotationAllocateNothingOnceTheirBlockExists) {
  std::vector<ObjectHandle> seen;
  seen.reserve(256);
  auto publish = [](const std::vector<ObjectHandle>& handles, void* user) {
    auto* out = static_cast<std::vector<ObjectHandle>*>(user);
    out->assign(handles.begin(), handles.end());
  };
  for (uint16_t i = 512; i < 768; i += 64) RenderPools::GetRenderState(MakeObjectHandle(i, 1));  // the block
  RenderPools::PublishDrawnHandles(publish, &seen);
  RenderPools::PublishDrawnHandles(publish, &seen);
  uint64_t allocations = 0;
  for (uint16_t frame = 0; frame < 40; ++frame) {
    const ObjectHandle fresh = MakeObjectHandle(static_cast<uint16_t>(520 + frame), 1);
    const ObjectHandle kept = MakeObjectHandle(512, 1);
    bool was_fresh = false;
    const uint64_t n = test::AllocationsDuring([&] {
      RenderRecord& r = RenderPools::GetRenderState(fresh);
      was_fresh = r.drawerIndex == -1 && r.modelRenderer == nullptr;
      r.drawn = 1;
      RenderPools::GetRenderState(kept).drawn = 1;
      RenderPools::PublishDrawnHandles(publish, &seen);
    });
    if (frame >= 4) allocations += n;  // the drawn lists have grown to two
    ASSERT_TRUE(was_fresh);
    ASSERT_EQ(seen, (std::vector<ObjectHandle>{kept, fresh}));
  }
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(RenderPools::RenderStateCount(), 44u);

  EXPECT_EQ(test::AllocationsDuring([&] {
              for (uint16_t i = 512; i < 768; ++i) RenderPools::GetRenderState(MakeObjectHandle(i, 1)).drawn = 1;
              RenderPools::PublishDrawnHandles(publish, &seen);
            }),
            0u);
  EXPECT_EQ(seen.size(), 256u);
}

// Play reaching slot indices of ranges of 256 not seen before (a long fight's debris and
// effects): the records of the first 16 such ranges after a world's load take blocks made
// then, on the drawing side and the producer's alike, and come out fresh.
TEST_F(RenderPoolsTest, NewRangesOfIndicesAfterALoadAllocateNothing) {
  RenderPools::Clear();
  uint64_t allocations = 0;
  for (uint16_t range = 0; range < 16; ++range) {
    const ObjectHandle h = MakeObjectHandle(static_cast<uint16_t>(0xA000 + range * 256 + range), 3);
    bool fresh = false;
    allocations += test::AllocationsDuring([&] {
      RenderRecord& r = RenderPools::GetRenderState(h);
      AnimRecord& a = RenderPools::GetAnimState(h);
      fresh = r.modelRenderer == nullptr && r.drawerIndex == -1 && a.changeCounter == -1 && a.generation == 3;
    });
    EXPECT_TRUE(fresh) << "range " << range;
  }
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(RenderPools::RenderStateCount(), 16u);
  EXPECT_EQ(RenderPools::AnimStateCount(), 16u);
}

TEST_F(RenderPoolsTest, DrawnSetPublishesSortedHandlesAndStaysEmptyWhileFrozen) {
  const ObjectHandle a = MakeObjectHandle(40, 2), b = MakeObjectHandle(7, 5), c = MakeObjectHandle(8, 1);
  RenderPools::GetRenderState(a).drawn = 1;
  RenderPools::GetRenderState(b).drawn = 1;
  RenderPools::GetRenderState(c).drawn = 0;
  std::vector<ObjectHandle> seen;
  RenderPools::PublishDrawnHandles(
      [](const std::vector<ObjectHandle>& handles, void* user) {
        *static_cast<std::vector<ObjectHandle>*>(user) = handles;
      },
      &seen);
  EXPECT_EQ(seen, (std::vector<ObjectHandle>{std::min(a, b), std::max(a, b)}));
  EXPECT_TRUE(RenderPools::WasDrawn(a));
  EXPECT_TRUE(RenderPools::WasDrawn(b));
  EXPECT_FALSE(RenderPools::WasDrawn(c));
  EXPECT_FALSE(RenderPools::WasDrawn(MakeObjectHandle(40, 3))) << "another generation was not drawn";

  RenderPools::FreezeDrawnSet();
  EXPECT_TRUE(RenderPools::IsDrawnSetFrozen());
  EXPECT_FALSE(RenderPools::WasDrawn(a));
  RenderPools::PublishDrawnHandles(nullptr, nullptr);
  RenderPools::PublishDrawnHandles(nullptr, nullptr);
  EXPECT_FALSE(RenderPools::WasDrawn(a)) << "frames after the teardown publish nothing";

  RenderPools::Clear();
  EXPECT_FALSE(RenderPools::IsDrawnSetFrozen());
  RenderPools::GetRenderState(a).drawn = 1;
  RenderPools::PublishDrawnHandles(nullptr, nullptr);
  EXPECT_TRUE(RenderPools::WasDrawn(a));
}

TEST_F(RenderPoolsTest, RefreshEntryAnimStateReadsTheProducedEntryNotTheMainThreadRecords) {
  const ObjectHandle h = MakeObjectHandle(21, 1);
  RenderSnapshot produced;
  RenderSnapshotEntry& source = produced.AddEntry();
  source.handle = h;
  source.type = kSnapModel;
  source.hiddenMain = 1;
  source.animState.animation = 6;
  source.animState.timeMs = 300;

  RenderSnapshotEntry built;
  built.handle = h;
  built.type = kSnapModel;
  built.animState.animation = 1;
  RefreshEntryAnimState(produced, built);
  EXPECT_EQ(built.hiddenMain, 1);
  EXPECT_EQ(built.animState.animation, 6u);
  EXPECT_EQ(built.animState.timeMs, 300.0f);
  EXPECT_EQ(RenderPools::AnimStateCount(), 0u) << "the main thread's records are not touched";

  RenderSnapshotEntry absent;
  absent.handle = MakeObjectHandle(22, 1);
  absent.type = kSnapModel;
  absent.hiddenMain = 1;
  absent.animState.animation = 3;
  RefreshEntryAnimState(produced, absent);
  EXPECT_EQ(absent.hiddenMain, 0);
  EXPECT_EQ(absent.animState.animation, 3u) << "keeps the object's own tracker";
  EXPECT_EQ(RenderPools::AnimStateCount(), 0u);
}

// ---- precache queue ----

class RecordingSink : public AssetPrecacheSink {
 public:
  void LoadObjectModel(const ModelLoadRequest& r) override { calls.push_back("load " + r.model); }
  void PrecacheModel(const char* path) override { calls.push_back(std::string("model ") + path); }
  void PrecacheTexture(const char* path) override { calls.push_back(std::string("texture ") + path); }
  std::vector<std::string> calls;
};

class PrecacheQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { AssetPrecacheQueue::Instance().Reset(); }
  void TearDown() override { AssetPrecacheQueue::Instance().Reset(); }
  AssetPrecacheQueue& q = AssetPrecacheQueue::Instance();
};

TEST_F(PrecacheQueueTest, OneRequestPerKindAndPathWhateverTheCaseOrSeparators) {
  q.Enqueue(kPrecacheModel, "Models\\Guards\\Guard01.ABC");
  q.Enqueue(kPrecacheModel, "models/guards/guard01.abc");
  q.Enqueue(kPrecacheTexture, "models/guards/guard01.abc");
  q.Enqueue(kPrecacheModel, "");
  q.Enqueue(kPrecacheModel, nullptr);
  std::vector<PrecacheRequest> out;
  ASSERT_EQ(q.Take(8, out), 2);
  EXPECT_EQ(out[0].kind, kPrecacheModel);
  EXPECT_EQ(out[0].path, "Models/Guards/Guard01.ABC") << "the first form, slashes and case kept";
  EXPECT_EQ(out[1].kind, kPrecacheTexture);
  q.Enqueue(kPrecacheModel, "MODELS/GUARDS/GUARD01.ABC");
  EXPECT_EQ(q.QueuedCount(), 0u) << "taken files stay known until a reset";
  q.Reset();
  q.Enqueue(kPrecacheModel, "MODELS/GUARDS/GUARD01.ABC");
  EXPECT_EQ(q.QueuedCount(), 1u);
}

// Every object made asks for its model and skins again (each piece of an impact's debris):
// a file already known, in whatever case or separators, is refused without allocating.
TEST_F(PrecacheQueueTest, KnownFilesAskedAgainAllocateNothing) {
  q.Enqueue(kPrecacheModel, "Models\\Debris\\AChunkOfConcreteWithALongName.abc");
  q.Enqueue(kPrecacheTexture, "Skins\\Debris\\AChunkOfConcreteWithALongName.dtx");
  const uint64_t made = test::AllocationsDuring([&] {
    for (int i = 0; i < 20; ++i) {
      q.Enqueue(kPrecacheModel, "Models\\Debris\\AChunkOfConcreteWithALongName.abc");
      q.Enqueue(kPrecacheModel, "models/debris/achunkofconcretewithalongname.ABC");
      q.Enqueue(kPrecacheTexture, "Skins\\Debris\\AChunkOfConcreteWithALongName.dtx");
    }
  });
  EXPECT_EQ(made, 0u);
  std::vector<PrecacheRequest> out;
  ASSERT_EQ(q.Take(8, out), 2);
  EXPECT_EQ(out[0].path, "Models/Debris/AChunkOfConcreteWithALongName.abc");
  EXPECT_EQ(out[1].path, "Skins/Debris/AChunkOfConcreteWithALongName.dtx");
}

TEST_F(PrecacheQueueTest, WarmUpTakesEightUntilTwentyEmptyTakesAfterTheWorldWasEntered) {
  for (int i = 0; i < 30; ++i) q.Enqueue(kPrecacheTexture, ("tex/t" + std::to_string(i) + ".dtx").c_str());
  std::vector<PrecacheRequest> out;
  EXPECT_EQ(q.Take(2, out), 8) << "warm-up ignores the asked number";
  for (int i = 0; i < 40; ++i) q.Take(2, out);  // drained, but the world was not entered
  EXPECT_TRUE(q.WarmingUp());

  q.MarkWorldEntered();
  for (int i = 0; i < 19; ++i) q.Take(2, out);
  EXPECT_TRUE(q.WarmingUp());
  for (int i = 0; i < 9; ++i) q.Enqueue(kPrecacheModel, ("m/late" + std::to_string(i)).c_str());
  q.Take(2, out);  // a take that leaves work behind starts the count again
  for (int i = 0; i < 19; ++i) q.Take(2, out);
  EXPECT_TRUE(q.WarmingUp());
  q.Take(2, out);
  EXPECT_FALSE(q.WarmingUp()) << "the 20th empty take in a row ends warm-up";

  for (int i = 0; i < 5; ++i) q.Enqueue(kPrecacheModel, ("m/" + std::to_string(i)).c_str());
  out.clear();
  EXPECT_EQ(q.Take(2, out), 2);
}

TEST_F(PrecacheQueueTest, SnapshotDrawnTwiceServicesQueueItemsOnce) {
  for (int i = 0; i < 12; ++i) q.Enqueue(kPrecacheModel, ("m/" + std::to_string(i) + ".abc").c_str());
  RenderSnapshot s;
  s.frameNumber = 41;
  ModelLoadRequest& r = s.loadRequests.Add();
  r.handle = 5;
  r.model = "m/player.abc";
  RecordingSink sink;
  uint64_t last = 0;
  ServiceLoadRequests(s, sink, &last);
  ServiceLoadRequests(s, sink, &last);
  int loads = 0, models = 0;
  for (const std::string& c : sink.calls) (c.rfind("load", 0) == 0 ? loads : models)++;
  EXPECT_EQ(loads, 2) << "load requests are answered on every draw";
  EXPECT_EQ(models, 8) << "queue items once per snapshot (warm-up: 8)";
  EXPECT_EQ(last, 41u);
  s.frameNumber = 42;
  ServiceLoadRequests(s, sink, &last);
  EXPECT_EQ(q.QueuedCount(), 0u);
}


// Requests taken in the drawing thread's kept list, without allocating: the path of each
// taken, in order.
class KeptListSink : public AssetPrecacheSink {
 public:
  void LoadObjectModel(const ModelLoadRequest&) override {}
  void PrecacheModel(const char* path) override { Note('M', path); }
  void PrecacheTexture(const char* path) override { Note('T', path); }
  std::vector<std::string> taken = std::vector<std::string>(1024, std::string(160, ' '));
  size_t count = 0;

 private:
  void Note(char kind, const char* path) {
    if (count == taken.size()) return;
    taken[count].assign(1, kind);
    taken[count++].append(path);
  }
};

// New files come in play as well (a body's model and skins as a character dies): once the
// client has entered the world (its load having queued the level's files) the queue has room
// for the next many, which queue, wrap round its ring and are taken without allocating, in
// order and as given; a reset keeps the room for the next world. Past the room the queue
// grows and loses nothing.
TEST_F(PrecacheQueueTest, NewFilesInPlayQueueAndAreTakenWithoutAllocatingInOrder) {
  if (!test::CountingOperatorsLinked()) GTEST_SKIP() << "no counting operators in this binary";
  std::vector<std::string> files;
  for (int i = 0; i < 3000; ++i)
    files.push_back((i % 3 ? "Models\\Props\\ADroppedThingWithALongishName" : "Skins\\Bodies\\SomeoneFallen") +
                    std::to_string(i) + (i % 3 ? ".ABC" : ".dtx"));
  auto kindOf = [](size_t i) { return i % 3 ? kPrecacheModel : kPrecacheTexture; };
  auto want = [&](size_t i) {
    std::string w(1, i % 3 ? 'M' : 'T');
    for (char c : files[i]) w += c == '\\' ? '/' : c;
    return w;
  };
  constexpr size_t kRoom = AssetPrecacheQueue::kRoomFiles;
  struct Row {
    const char* what;
    size_t level;     // queued by the level's load, before the client enters the world
    size_t play;      // queued in play
    bool allocation;  // whether queuing in play may allocate (past the room)
  } rows[] = {
      {"a first world", kRoom + 40, kRoom, false},
      {"more than the room", 0, 4 * kRoom, true},
      {"the next world after a reset", 2 * kRoom, kRoom, false},
  };
  KeptListSink sink;
  ServicePrecacheQueue(sink);  // the drawing thread's list, made at its first take
  size_t next = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    q.Reset();
    sink.count = 0;
    const size_t first = next;
    for (size_t k = 0; k < r.level; ++k, ++next) q.Enqueue(kindOf(next), files[next].c_str());
    q.MarkWorldEntered();
    // Queued and taken in turns, so the ring wraps round before it is drained.
    const uint64_t queued = test::AllocationsDuring([&] {
      for (size_t k = 0; k < r.play; ++k, ++next) {
        q.Enqueue(kindOf(next), files[next].c_str());
        q.Enqueue(kindOf(next), files[next].c_str());  // asked again: already known
        if (k % 3 == 0) ServicePrecacheQueue(sink);
      }
    });
    const uint64_t taken = test::AllocationsDuring([&] {
      while (q.QueuedCount() > 0) ServicePrecacheQueue(sink);
    });
    if (r.allocation) {
      EXPECT_GT(queued, 0u);
    } else {
      EXPECT_EQ(queued, 0u);
    }
    EXPECT_EQ(taken, 0u);
    ASSERT_EQ(sink.count, next - first);
    for (size_t k = 0; k < sink.count; ++k) ASSERT_EQ(sink.taken[k], want(first + k)) << k;
  }
}

}  // namespace
}  // namespace drev::engine
