// The drawing side's model loading: requests become renderers bound to handles and
// results for the producer; queue items are taken once per snapshot; the counters, the
// keep-alive and the "[perf-load]" line.
#include "render/frame/model_load_service.h"

#include <gtest/gtest.h>

#include <map>

#include "app/base/log.h"
#include "render/core/gl_thread_guard.h"
#include "render/frame/render_pools.h"
#include "render/frame/snapshot_buffer.h"
#include "render/frame/snapshot_producer.h"

namespace drev::engine {
namespace {

// Renderers are never dereferenced by the service: distinct addresses stand in for them.
class FakeLoader : public RenderModelLoader {
 public:
  // A path containing "broken" returns null and leaves *asset unwritten. For other paths the asset
  // and the renderer are the address of one map entry, so a test can compare either with
  // &loader_.assets[model]; std::map entries do not move when later models are added.
  ModelRenderer* GetRenderer(const std::string& model, const std::vector<std::string>& skins,
                             const ModelAsset** asset) override {
    // Counted before the failure check, so failed loads count too.
    ++renderer_calls;
    if (model.find("broken") != std::string::npos) return nullptr;
    *asset = &assets[model];
    return reinterpret_cast<ModelRenderer*>(&assets[model]);
  }
  void PrecacheModel(const char* path) override { warmed.push_back(path); }
  // The "tex:" prefix lets one list record both kinds in the order they were taken.
  void PrecacheTexture(const char* path) override { warmed.push_back(std::string("tex:") + path); }

  std::map<std::string, ModelAsset> assets;
  std::vector<std::string> warmed;
  int renderer_calls = 0;
};

// Collects what the producer hands to the client world.
class ResultWorld : public SnapshotSource {
 public:
  bool HasWorld() override { return true; }
  // The world offers no objects, so a production run against it only passes on load results.
  void Gather(std::vector<ProduceObject>& out) override { out.clear(); }
  // Keyed by handle: a repeated result for a handle overwrites the earlier one, so the map sizes
  // count distinct handles.
  void ApplyModelLoadResult(const ModelLoadResult& result) override {
    bound[result.handle] = result.asset;
    files[result.handle] = result.fileKey;
  }
  std::map<ObjectHandle, const ModelAsset*> bound;
  std::map<ObjectHandle, uint64_t> files;
};

// The keep-alive hook is a plain function pointer without state, so its count lives here and SetUp
// zeroes it for each test.
int g_keep_alive = 0;
void CountKeepAlive() { ++g_keep_alive; }

// Moves only when SlowLoader adds to it and is not reset between cases, so only differences
// between two readings mean anything.
double g_ms = 0;
double FakeMs() { return g_ms; }

class ModelLoadServiceTest : public ::testing::Test {
 protected:
  // The render pools and the precache queue outlive a single fixture, so they are emptied before
  // each test as well as after it.
  void SetUp() override {
    RenderPools::Clear();
    AssetPrecacheQueue::Instance().Reset();
    drev::render::ResetGLThreadGuardForTest();
    g_keep_alive = 0;
    service_.SetLoader(&loader_);
    service_.SetResults(&producer_);
    service_.SetKeepAlive(&CountKeepAlive);
  }
  // The pools may hold addresses inside loader_.assets; clearing them here happens while the
  // fixture's members still exist.
  void TearDown() override {
    RenderPools::Clear();
    AssetPrecacheQueue::Instance().Reset();
  }
  void Request(RenderSnapshot& s, ObjectHandle h, const char* model) {
    ModelLoadRequest& r = s.loadRequests.Add();
    r.handle = h;
    r.model = model;
    r.fileKey = ModelFileKey(model, 3);  // the object's third file change
    r.skins = {"skins/a.dtx"};
  }
  // Drains the producer's results the way the next production does.
  std::map<ObjectHandle, const ModelAsset*> Produced(std::map<ObjectHandle, uint64_t>* files = nullptr) {
    // A new world for each call, so the maps show only what this one production delivered.
    ResultWorld world;
    producer_.Produce(world, ProduceFrame{});
    if (files) *files = world.files;
    return world.bound;
  }

  FakeLoader loader_;
  SnapshotBuffer buffer_;
  // Declared after buffer_ because it takes that member's address, and members are constructed in
  // declaration order.
  SnapshotProducer producer_{&buffer_};
  ModelLoadService service_;
};

TEST_F(ModelLoadServiceTest, RequestsBindRenderersAndReachTheProducer) {
  RenderSnapshot s;
  s.frameNumber = 7;
  Request(s, 0x10001, "models/a.abc");
  Request(s, 0x10002, "models/broken.abc");
  service_.ServiceSnapshot(s);
  EXPECT_EQ(RenderPools::GetRenderState(0x10001).modelRenderer, &loader_.assets["models/a.abc"]);
  EXPECT_EQ(RenderPools::GetRenderState(0x10002).modelRenderer, nullptr) << "a failed model leaves no renderer";
  EXPECT_EQ(g_keep_alive, 1) << "one fresh model loaded";
  std::map<ObjectHandle, uint64_t> files;
  std::map<ObjectHandle, const ModelAsset*> bound = Produced(&files);
  // The failed model sends no result at all, rather than a result with a null asset: two requests
  // give one entry.
  ASSERT_EQ(bound.size(), 1u);
  EXPECT_EQ(bound[0x10001], &loader_.assets["models/a.abc"]);
  EXPECT_EQ(files[0x10001], ModelFileKey("models/a.abc", 3)) << "the answer carries its request's key";

  // Drawn again: the cache is asked again, the loaded handle is not fresh (no keep-alive)
  // but its model is published again; the failed one is retried.
  service_.ServiceSnapshot(s);
  // Two requests in each of two passes make four calls.
  EXPECT_EQ(loader_.renderer_calls, 4);
  EXPECT_EQ(g_keep_alive, 1);
  EXPECT_EQ(Produced().size(), 1u);
}

TEST_F(ModelLoadServiceTest, QueueItemsOncePerSnapshotAndOnHiddenFrames) {
  AssetPrecacheQueue& queue = AssetPrecacheQueue::Instance();
  // Twelve models and one texture make 13 items: the first snapshot takes 8 and the second the
  // remaining 5, with the texture last.
  for (int i = 0; i < 12; ++i) queue.Enqueue(kPrecacheModel, ("models/m" + std::to_string(i) + ".abc").c_str());
  queue.Enqueue(kPrecacheTexture, "skins/t.dtx");
  RenderSnapshot s;
  s.frameNumber = 1;
  service_.ServiceSnapshot(s);
  EXPECT_EQ(loader_.warmed.size(), 8u) << "warm-up takes 8";
  // frameNumber is still 1, which marks this as a repeat of the snapshot already served.
  service_.ServiceSnapshot(s);
  EXPECT_EQ(loader_.warmed.size(), 8u) << "the same snapshot drawn twice takes once";
  s.frameNumber = 2;
  service_.ServiceSnapshot(s);
  EXPECT_EQ(loader_.warmed.size(), 13u);
  EXPECT_EQ(loader_.warmed.back(), "tex:skins/t.dtx");
  EXPECT_EQ(g_keep_alive, 13) << "each warm-up item keeps the frame alive";

  queue.Enqueue(kPrecacheModel, "models/hidden.abc");
  // No snapshot is passed here, so the item is taken without any frame number to compare.
  service_.ServiceHidden();
  EXPECT_EQ(loader_.warmed.back(), "models/hidden.abc");
}

TEST_F(ModelLoadServiceTest, PerfLineOnlyForSlowCallsWithTheTraceOn) {
  // The fake clock moves 4 or 5 ms while the loader works.
  struct SlowLoader : FakeLoader {
    double step = 0;
    ModelRenderer* GetRenderer(const std::string& model, const std::vector<std::string>& skins,
                               const ModelAsset** asset) override {
      // Advancing the clock inside the call makes the service see exactly step milliseconds go by
      // for its one request.
      g_ms += step;
      return FakeLoader::GetRenderer(model, skins, asset);
    }
  } slow;
  service_.SetLoader(&slow);
  service_.SetClock(&FakeMs);
  RenderSnapshot s;
  Request(s, 0x20001, "models/a.abc");
  // The limit lies above 4 ms and no higher than 5 ms; with the trace off even 50 ms writes
  // nothing.
  struct Case {
    bool trace;
    double step;
    bool logged;
  } cases[] = {{true, 4, false}, {true, 5, true}, {false, 50, false}};
  for (const Case& c : cases) {
    // Emptied for each case, otherwise the line logged by the 5 ms case would still be found in
    // the one after it.
    LogRing::Instance().ResetForTest();
    service_.SetPerfTrace(c.trace);
    slow.step = c.step;
    service_.ServiceSnapshot(s);
    const std::vector<std::string> lines = LogRing::Instance().NewestLines(5);
    const bool logged = !lines.empty() && lines[0].find("[perf-load] service") != std::string::npos;
    EXPECT_EQ(logged, c.logged) << c.step << " ms";
    if (logged) {
      EXPECT_NE(lines[0].find("reqs=1"), std::string::npos) << lines[0];
    }
  }
}

}  // namespace
}  // namespace drev::engine
