// Snapshot-entry extraction: particles and lines with the cull margin, polygrid copies,
// canvas recording, and the model hooks.
#include "engine/client/snapshot_extract.h"

#include <gtest/gtest.h>

#include <limits>

#include "app/base/alloc_stats.h"
#include "engine/server/interface/client_services.h"

#include "client_test_env.h"
#include "engine/server/interface/model_manager.h"
#include "engine/world/model_service.h"
#include "support/world/model_fixtures.h"
#include "support/world/model_scene.h"

namespace drev::test {
namespace {

using compat::ClientStores;
using compat::KRObject;
using engine::Frustum;
using engine::RenderSnapshot;
using engine::RenderSnapshotEntry;

// The box -100..100 on every axis as a frustum (inside: normal . p - distance >= 0).
Frustum Box100() {
  Frustum f;
  const float normals[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (int i = 0; i < 6; ++i) {
    for (int c = 0; c < 3; ++c) f[i].normal[c] = normals[i][c];
    // With normal (1, 0, 0) the test x + 100 >= 0 keeps x from -100 up; the opposite normal keeps
    // x up to 100.
    f[i].distance = -100;
  }
  return f;
}

class ExtractTest : public ClientTest {
 protected:
  KRObject* Object(uint8_t type) { return compat::LookupObject(NewObject(type)); }
  // The object's handle and type are filled in by hand, as the extraction under test is called
  // directly for one entry. Finish with the returned reference before adding another entry, since
  // the list may move as it grows.
  RenderSnapshotEntry& Entry(const KRObject* o, KRVector position = {}) {
    RenderSnapshotEntry& e = snapshot.AddEntry();
    e.handle = compat::HandleOfObject(o);
    e.type = o->type;
    e.position = position;
    return e;
  }
  KRParticle* Particle(KRObject* s, KRVector at, float alpha = 1.0f) {
    // Colours go in on a 0 to 255 scale and come out of the extraction as 0 to 1, so green 128
    // becomes 128/255. Alpha is already 0 to 1 and is set on the particle afterwards.
    const KRVector colour{255, 128, 0};
    KRParticle* p = ClientStores::Instance().AddParticle(s, &at, nullptr, &colour, 5);
    p->alpha = alpha;
    return p;
  }

  RenderSnapshot snapshot;
  Frustum box = Box100();
};

// Game code registers a continuous system's rate through the client services: only a
// particle system takes one, and a rate that is no number unregisters it.
TEST_F(ExtractTest, GameCodeRegistersAContinuousSystemsRate) {
  const ObjectHandle system = NewObject(OT_PARTICLESYSTEM);
  const ObjectHandle model = NewObject(OT_MODEL);
  ASSERT_TRUE(compat::SetParticleSystemRate(system, 30));
  const compat::ClientParticleSystem* s = ClientStores::Instance().FindParticleSystem(compat::LookupObject(system));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->rate, 30.0f);
  EXPECT_FALSE(compat::SetParticleSystemRate(model, 30));
  EXPECT_FALSE(compat::SetParticleSystemRate(0, 30));
  // The call still succeeds, because the object is a particle system; the stored rate falls to 0.
  // The pointer s keeps pointing at the same record, so it shows the change.
  EXPECT_TRUE(compat::SetParticleSystemRate(system, std::numeric_limits<float>::quiet_NaN()));
  EXPECT_EQ(s->rate, 0.0f);
}

TEST_F(ExtractTest, ParticlesAreCulledWithTheMarginAndColouredByTheEntry) {
  KRObject* s = Object(OT_PARTICLESYSTEM);
  ClientStores::Instance().SetupParticleSystem(s, "Tex/Spark.dtx", 0, 0, 0.5f);
  Particle(s, {0, 0, 300});   // 200 past the far plane: inside the margin
  Particle(s, {0, 0, 400});   // 300 past: culled
  Particle(s, {10, 0, 0}, 0.5f);
  RenderSnapshotEntry& e = Entry(s);
  // The entry's colour multiplies each particle's: red is 1 * 0.5 = 0.5, and the particle with
  // alpha 0.5 ends at 0.5 * 0.5 = 0.25. Green is left alone and passes through.
  e.colour[0] = 0.5f;
  e.colour[3] = 0.5f;
  snapshot.particles.resize(3);  // ranges start where the list stands
  compat::ExtractSnapshotEntry(*s, e, snapshot, false, &box, 1);
  EXPECT_EQ(e.text, "Tex/Spark.dtx");
  EXPECT_EQ(e.particleFirst, 3u);
  ASSERT_EQ(e.particleCount, 2u);
  // Kept particles stay in the order they were added, without gaps: the one at z 300 lands at
  // index 3 and the one at x 10 at index 4.
  const engine::SnapshotParticle& near = snapshot.particles[3];
  EXPECT_EQ(near.position.z, 300.0f);
  EXPECT_EQ(near.size, 2.0f);
  EXPECT_FLOAT_EQ(near.r, 0.5f);
  EXPECT_FLOAT_EQ(near.g, 128 / 255.0f);
  EXPECT_EQ(near.b, 0.0f);
  EXPECT_EQ(near.a, 0.5f);
  EXPECT_EQ(snapshot.particles[4].a, 0.25f);
  const compat::ClientParticleSystem* sys = ClientStores::Instance().FindParticleSystem(s);
  ASSERT_TRUE(sys->boundsValid);  // every particle counts, culled ones too
  // The bounds reach z 400 although that particle was culled. They must cover the whole system,
  // because the next extraction uses them to decide whether to look at its particles at all.
  EXPECT_EQ(sys->boundsMax.z, 400.0f);

  // Without frusta everything is copied.
  RenderSnapshotEntry& all = Entry(s);
  compat::ExtractSnapshotEntry(*s, all, snapshot, false, nullptr, 0);
  EXPECT_EQ(all.particleCount, 3u);
}

TEST_F(ExtractTest, ASystemBehindEveryViewIsSkippedWholeAndKeepsItsBounds) {
  KRObject* s = Object(OT_PARTICLESYSTEM);
  Particle(s, {0, 0, -400});
  RenderSnapshotEntry& first = Entry(s);
  compat::ExtractSnapshotEntry(*s, first, snapshot, false, &box, 1);  // bounds learnt, particle culled
  EXPECT_EQ(first.particleCount, 0u);
  Particle(s, {0, 0, 0});  // now one particle is in view, but last frame's bounds say not
  RenderSnapshotEntry& second = Entry(s);
  // The bounds still span only z -400, so the system is dropped before its particles are walked.
  // The new one at z 0 is therefore missed, and the bounds are not refreshed either.
  compat::ExtractSnapshotEntry(*s, second, snapshot, false, &box, 1);
  EXPECT_EQ(second.particleCount, 0u);
  const compat::ClientParticleSystem* sys = ClientStores::Instance().FindParticleSystem(s);
  EXPECT_EQ(sys->boundsMax.z, -400.0f);
  // Moving the system into view brings it back, and the bounds follow.
  RenderSnapshotEntry& third = Entry(s, {0, 0, 300});
  compat::ExtractSnapshotEntry(*s, third, snapshot, false, &box, 1);
  EXPECT_EQ(third.particleCount, 2u);  // at z -100 and 300, both within the margin
  // Bounds are kept relative to the system: they run from -400 to 0, not from -100 to 300. Adding
  // the entry's position is what brought the old bounds to z -100, into view.
  EXPECT_EQ(sys->boundsMin.z, -400.0f);
  EXPECT_EQ(sys->boundsMax.z, 0.0f);
}

TEST_F(ExtractTest, LinesAreCulledAndColouredByTheEntry) {
  KRObject* s = Object(OT_LINESYSTEM);
  KRLineInfo in;
  in.points[0].pos = {0, 0, 0};
  in.points[1].pos = {0, 50, 0};
  in.points[1].g = 0.5f;
  ClientStores::Instance().AddLine(s, &in);
  // This second line runs from z 500 to 600, with both ends beyond the margin, so it is culled.
  in.points[0].pos = {0, 0, 500};
  in.points[1].pos = {0, 0, 600};
  ClientStores::Instance().AddLine(s, &in);
  RenderSnapshotEntry& e = Entry(s, {10, 0, 0});
  // Green is multiplied at each end: 1 * 0.5 = 0.5 at the first point and 0.5 * 0.5 = 0.25 at the
  // second. The entry's x of 10 is added to the points, so the stored lines are in world space.
  e.colour[1] = 0.5f;
  compat::ExtractSnapshotEntry(*s, e, snapshot, false, &box, 1);
  ASSERT_EQ(e.lineCount, 1u);
  const engine::SnapshotLineSegment& l = snapshot.lines[e.lineFirst];
  EXPECT_EQ(l.a.x, 10.0f);
  EXPECT_EQ(l.b.y, 50.0f);
  EXPECT_EQ(l.colourA[1], 0.5f);
  EXPECT_EQ(l.colourB[1], 0.25f);
  RenderSnapshotEntry& all = Entry(s);
  // A frustum count of 0 turns culling off even when a frustum pointer is given, so both lines are
  // copied.
  compat::ExtractSnapshotEntry(*s, all, snapshot, false, &box, 0);
  EXPECT_EQ(all.lineCount, 2u);
}

TEST_F(ExtractTest, PolyGridsAreCopiedWhole) {
  KRObject* g = Object(OT_POLYGRID);
  // An index of -1 marks an entry without a grid. Nothing is added to the snapshot's list for it,
  // which is why the first real grid below gets index 0.
  RenderSnapshotEntry& none = Entry(g);
  compat::ExtractSnapshotEntry(*g, none, snapshot, false, &box, 1);
  EXPECT_EQ(none.polyGridIndex, -1);  // no heights yet
  ASSERT_TRUE(ClientStores::Instance().InitPolyGrid(g, 3, 2));
  compat::ClientPolyGrid* grid = ClientStores::Instance().FindPolyGrid(g);
  // A 3 by 2 grid has six heights, so index 5 is the last one. Colour 255 is checked for the same
  // reason: its fourth float lands at 255 * 4 + 3 = 1023, and a copy that stops short would miss
  // it.
  grid->heights[5] = 77;
  grid->colors[255] = {1, 2, 3, 4};
  grid->texture = "Tex/Water.dtx";
  grid->textureInfo[2] = 1.5f;
  RenderSnapshotEntry& e = Entry(g, {5000, 0, 0});  // polygrids are not culled
  compat::ExtractSnapshotEntry(*g, e, snapshot, false, &box, 1);
  ASSERT_EQ(e.polyGridIndex, 0);
  const engine::SnapshotPolyGrid& copy = snapshot.polygrids[0];
  EXPECT_EQ(copy.width, 3u);
  EXPECT_EQ(copy.heights[5], 77);
  EXPECT_EQ(copy.colours[255 * 4 + 3], 4.0f);
  EXPECT_STREQ(copy.texture, "Tex/Water.dtx");
  float info2;
  // The tail carries the bits of the texture info floats unchanged, so they are copied back as
  // bytes; a numeric conversion would give another value.
  std::memcpy(&info2, &copy.tail[2], 4);
  EXPECT_EQ(info2, 1.5f);
}

// The test sets the script and hands it over as the canvas's user data. The result starts at 99,
// which no check expects, so a draw function that was never called shows up.
struct CanvasScript {
  uint32_t count = 0;
  bool additive = false;
  KRRESULT result = 99;
};

// Five vertices are always filled in, and script->count decides how many are drawn. Red 255 and
// alpha 51 are chosen to come out as 1 and 51/255 = 0.2.
void DrawScript(IKRCustomDraw* draw, ObjectHandle, void* user) {
  auto* script = static_cast<CanvasScript*>(user);
  CanvasVertex v[5];
  for (uint32_t i = 0; i < 5; ++i) {
    v[i].x = static_cast<float>(i);
    v[i].red = 255;
    v[i].alpha = 51;
    v[i].u = 0.5f;
  }
  if (script->additive) {
    draw->SetState(1, 2);
    draw->SetState(2, 2);
  }
  draw->SetTexture("Tex/Effects/GlowingTracer.dtx");
  script->result = draw->DrawPrimitive(v, script->count);
}

TEST_F(ExtractTest, CanvasFunctionsRecordTriangles) {
  KRObject* c = Object(OT_CANVAS);
  CanvasScript script;
  compat::ClientCanvas& canvas = ClientStores::Instance().Canvas(c);
  canvas.fn = &DrawScript;
  canvas.userData = &script;

  // Two vertices make no triangle, so the draw call is refused and the entry gets no polygon.
  script.count = 2;
  RenderSnapshotEntry& two = Entry(c);
  compat::ExtractSnapshotEntry(*c, two, snapshot, false, nullptr, 0);
  EXPECT_EQ(script.result, KR_ERROR);
  EXPECT_EQ(two.canvasCount, 0u);

  script.count = 5;
  script.additive = true;
  RenderSnapshotEntry& five = Entry(c);
  compat::ExtractSnapshotEntry(*c, five, snapshot, false, nullptr, 0);
  EXPECT_EQ(script.result, KR_OK);
  ASSERT_EQ(five.canvasCount, 1u);
  const engine::SnapshotCanvasPoly& poly = snapshot.canvasPolys[five.canvasFirst];
  // The vertices form a strip that is recorded as separate triangles: n vertices give (n - 2) * 3,
  // here 3 * 3 = 9.
  EXPECT_EQ(poly.vertexCount, 9u);
  EXPECT_EQ(poly.texture, "Tex/Effects/GlowingTracer.dtx");
  EXPECT_TRUE(poly.additive);
  EXPECT_TRUE(poly.depthTest);
  // Triangles (0 1 2), (1 2 3), (2 3 4): x of the fourth vertex is 1.
  EXPECT_EQ(snapshot.canvasFloats[poly.firstFloat + 3 * 9], 1.0f);
  // Each recorded vertex takes nine floats, with x at offset 0, u at 3, red at 5 and alpha at 8.
  // Change these offsets together with the recorder's layout.
  EXPECT_FLOAT_EQ(snapshot.canvasFloats[poly.firstFloat + 5], 1.0f);   // red
  EXPECT_FLOAT_EQ(snapshot.canvasFloats[poly.firstFloat + 8], 0.2f);   // alpha
  EXPECT_EQ(snapshot.canvasFloats[poly.firstFloat + 3], 0.5f);         // u

  // Each draw-function call starts with fresh state.
  script.additive = false;
  RenderSnapshotEntry& again = Entry(c);
  compat::ExtractSnapshotEntry(*c, again, snapshot, false, nullptr, 0);
  EXPECT_FALSE(snapshot.canvasPolys[again.canvasFirst].additive);

  // Frame after frame into a reused snapshot, with a texture name longer than a short
  // string holds: once warm, recording allocates nothing.
  uint64_t allocations = 0;
  for (int frame = 0; frame < 8; ++frame) {
    snapshot.Clear();
    RenderSnapshotEntry& e = Entry(c);
    engine::AllocCounts counts[engine::kAllocTagCount];
    // The numbers of this first take are not used; only those taken after the extraction are added
    // up. Counting is on around the extraction alone, so the test's own work stays out.
    engine::TakeAllocCounts(counts);
    engine::SetAllocStatsEnabledForTest(true);
    compat::ExtractSnapshotEntry(*c, e, snapshot, false, nullptr, 0);
    engine::SetAllocStatsEnabledForTest(false);
    engine::TakeAllocCounts(counts);
    // The first two frames may still grow the lists; from the third on, Clear has to have kept
    // their room.
    if (frame >= 2)
      for (const engine::AllocCounts& n : counts) allocations += n.allocations;
    // Checked in every frame, because a run that recorded nothing would also allocate nothing.
    ASSERT_EQ(e.canvasCount, 1u);
    ASSERT_EQ(snapshot.canvasPolys[e.canvasFirst].texture, "Tex/Effects/GlowingTracer.dtx");
  }
  EXPECT_EQ(allocations, 0u);

  compat::CanvasRecorder recorder(snapshot);
  // The 7 shows that GetState really writes its answer: a new recorder reports 0.
  uint32_t state = 7;
  EXPECT_EQ(recorder.GetState(1, &state), KR_OK);
  EXPECT_EQ(state, 0u);
  EXPECT_EQ(recorder.DrawPrimitive(nullptr, 4), KR_ERROR);
}

// A tracer's many segments in one frame: the float list grows by doubling (a room of
// exactly each new polygon moved the whole list at every polygon), and a snapshot with
// its room made ahead records a busy frame's polygons without allocating.
TEST(CanvasRecorderTest, ManyPolygonsGrowTheListsSeldomAndFitTheRoomMadeAhead) {
  CanvasVertex quad[4];
  for (uint32_t i = 0; i < 4; ++i) quad[i].x = static_cast<float>(i);
  const char* texture = "Tex/Effects/ALongTracerTextureName.dtx";

  RenderSnapshot fresh;
  compat::CanvasRecorder grower(fresh);
  grower.SetTexture(texture);
  int moves = 0;
  const float* at = nullptr;
  for (int i = 0; i < 2000; ++i) {
    ASSERT_EQ(grower.DrawPrimitive(quad, 4), KR_OK);
    // A changed data pointer means that the list was moved. The first polygon counts as a move as
    // well, since the pointer starts at null.
    if (fresh.canvasFloats.data() != at) ++moves;
    at = fresh.canvasFloats.data();
  }
  // 2000 polygons of 54 floats make 108000 floats. Doubling from a single float reaches that in 17
  // steps, so 24 leaves some slack, while growing by exactly one polygon at a time would move the
  // list about 2000 times.
  EXPECT_LE(moves, 24);
  ASSERT_EQ(fresh.canvasPolys.size(), 2000u);
  // A quad gives 2 triangles of 3 vertices with 9 floats each, 54 in all, so the last polygon
  // starts at 1999 * 54 = 107946.
  EXPECT_EQ(fresh.canvasPolys[1999].firstFloat, 1999u * 2 * 3 * 9);
  EXPECT_EQ(fresh.canvasPolys[1999].texture, texture);

  RenderSnapshot roomy;
  // The room is made before counting starts, so its own allocations are not held against the
  // recording.
  roomy.ReserveRoom();
  engine::AllocCounts counts[engine::kAllocTagCount];
  engine::TakeAllocCounts(counts);
  engine::SetAllocStatsEnabledForTest(true);
  {
    // The recorder is created and given its texture while counting is on, so keeping the long name
    // must not allocate either, both in the recorder and in each polygon.
    compat::CanvasRecorder recorder(roomy);
    recorder.SetTexture(texture);
    // The loop stops exactly at the reserved number of polygons; one more could make a list grow
    // and allocate.
    for (size_t i = 0; i < RenderSnapshot::kCanvasPolyRoom; ++i) recorder.DrawPrimitive(quad, 4);
  }
  engine::SetAllocStatsEnabledForTest(false);
  engine::TakeAllocCounts(counts);
  uint64_t allocations = 0;
  for (const engine::AllocCounts& n : counts) allocations += n.allocations;
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(roomy.canvasPolys.back().texture, texture);
}

// Models: the published tracker samples and the node-controlled client pose of the model
// service, and the VR body's second pose copy.
TEST(ExtractModels, SamplesAndPosesComeFromTheModelService) {
  ModelScene scene;
  scene.AddFile("Models/Figure.abc", HumanoidModel());
  ObjectHandle handle = 0;
  KRObject* server = scene.AddModel("Models/Figure.abc", {}, false, &handle);
  ASSERT_NE(compat::GetObjectModel(server), nullptr);
  AnimTracker tracker;
  ModelManager* models = compat::GetModelManager();
  ASSERT_EQ(models->AddTracker(handle, &tracker), KR_OK);
  tracker.animation = 2;
  tracker.weightSet = 1;
  // The order matters: the step writes its samples to the staging map, and the swap then publishes
  // them. The client's extraction reads the published side, so without the swap it would find no
  // tracker sample.
  models->AdvanceAll(16.666666f, 0, 1.0f);  // a server step fills the staging map
  models->SetFrameStamp(1);
  models->SwapPublishedPoses();

  scene.UseClient();
  // The client object is added under the server object's handle, which is how the samples
  // published for the server's model are found for it.
  KRObject* client = scene.AddClientPeer(handle, "Models/Figure.abc");
  RenderSnapshot snapshot;
  RenderSnapshotEntry& unbound = snapshot.AddEntry();
  compat::ExtractSnapshotEntry(*client, unbound, snapshot, true, nullptr, 0);
  EXPECT_EQ(unbound.trackerCount, 0u);  // no model bound yet: extraction loads nothing
  // This call binds the model to the client object. The lines below depend on it: client->model is
  // read for the node count, and the next extraction finds its tracker.
  ASSERT_NE(compat::GetObjectModel(client), nullptr);
  const uint32_t nodes = static_cast<uint32_t>(client->model->nodes.size());

  RenderSnapshotEntry& plain = snapshot.AddEntry();
  compat::ExtractSnapshotEntry(*client, plain, snapshot, true, nullptr, 0);
  ASSERT_EQ(plain.trackerCount, 1u);
  EXPECT_EQ(snapshot.trackers[plain.trackerFirst].state.animation, 2u);
  EXPECT_NE(snapshot.trackers[plain.trackerFirst].weights, nullptr) << "the weight set travels with the sample";
  EXPECT_EQ(plain.nodeCount, 0u);  // no node control: the drawing side samples
  // An entry without nodes has no pose to copy, so the start index stays at -1.
  compat::AppendRenderPose(*client, plain, snapshot);
  EXPECT_EQ(plain.renderPoseFirst, -1);

  // The two lambdas capture nothing, so what they change has to be static. Statics outlive the
  // test body, so they are reset by hand in case the test is repeated in one process.
  static int controlled;
  controlled = 0;
  ASSERT_EQ(compat::SetNodeControl(handle, [](ObjectHandle, uint32_t, float*, void*) { ++controlled; }, nullptr),
            KR_OK);
  static std::vector<bool> switches;
  switches.clear();
  compat::SetVrBodyPoseSwitch([](bool on) { switches.push_back(on); });
  RenderSnapshotEntry& posed = snapshot.AddEntry();
  compat::ExtractSnapshotEntry(*client, posed, snapshot, true, nullptr, 0);
  // Node control makes the extraction work out the pose itself, one transform for every node of
  // the model, calling the control function on the way.
  EXPECT_EQ(posed.nodeCount, nodes);
  EXPECT_GT(controlled, 0);
  RenderSnapshotEntry& notWanted = snapshot.AddEntry();
  // The same object with the pose flag off gets no nodes, even though node control is still set.
  compat::ExtractSnapshotEntry(*client, notWanted, snapshot, false, nullptr, 0);
  EXPECT_EQ(notWanted.nodeCount, 0u);
  // Index 2 is the entry that posed refers to. It is reached by index because adding notWanted
  // afterwards may have moved the list.
  compat::AppendRenderPose(*client, snapshot.entries[2], snapshot);
  EXPECT_EQ(snapshot.entries[2].renderPoseFirst, static_cast<int32_t>(nodes));
  // The first pose fills nodes 0 to nodes - 1 and the render copy follows directly, so it starts
  // at nodes and the list ends at twice that.
  EXPECT_EQ(snapshot.nodes.size(), 2u * nodes);
  // The switch goes on before the second pose is built and off again after it, once each; the
  // plain extractions never touched it.
  EXPECT_EQ(switches, (std::vector<bool>{true, false}));
  // The hook is global and would stay set for later tests.
  compat::SetVrBodyPoseSwitch(nullptr);
  // The tracker is a local declared after scene, so it is destroyed first. It has to leave the
  // model manager before that, or the manager would keep a dangling pointer.
  models->RemoveTracker(&tracker);
}

}  // namespace
}  // namespace drev::test
