// Snapshot production over a synthetic world: which objects become entries, the distance
// and node-control throttles, the sun-probe budget, lights, fog and sky, pose history and
// its resets, and steady frames that allocate nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "app/base/alloc_stats.h"
#include "app/base/log.h"
#include "render/frame/render_bridge.h"
#include "render/frame/render_pools.h"
#include "render/frame/snapshot_producer.h"
#include "render/frame/world_lights.h"
#include "support/render_frame/light_world.h"

namespace drev::engine {
namespace {

// A world of plain records; every call the producer makes is counted.
class FakeWorld : public SnapshotSource {
 public:
  ProduceObject& Add(uint8_t type, KRVector position, uint32_t flags = kEntryVisible) {
    // The containers are deques, so the reference returned here and the pointers to names and
    // files stay valid while more objects are added at the end.
    ProduceObject& o = objects.emplace_back();
    // Taken after the insert, so the first object has index 1 and index 0 is not used.
    const uint16_t index = static_cast<uint16_t>(objects.size());
    o.handle = MakeObjectHandle(index, 1);
    o.slot = index;
    o.type = type;
    o.flags = flags;
    o.position = o.renderPosition = position;
    o.dims = o.extents = {10, 10, 10};
    names.push_back("object" + std::to_string(index));
    o.name = &names.back();
    // Tests rename an object's file through files.back(), which works only until the next Add puts
    // another string behind it.
    files.push_back(type == kSnapParticles ? "fx/sparks.dtx" : "");
    o.fileName = &files.back();
    if (type == kSnapModel) {
      o.model = &model;
      o.modelLoaded = true;
    }
    return o;
  }

  bool HasWorld() override { return true; }
  ObjectHandle PlayerHandle() override { return player; }
  void Gather(std::vector<ProduceObject>& out) override {
    if (!odd_away) {
      // The producer gets copies: what a test changes in objects is seen at the next Gather.
      // Assigning also reuses the capacity of the caller's list, which the allocation tests need.
      out.assign(objects.begin(), objects.end());
      return;
    }
    out.clear();
    // Keeps positions 0, 2, 4 and so on, so 40 objects shrink to 20.
    for (size_t i = 0; i < objects.size(); ++i)
      if (i % 2 == 0) out.push_back(objects[i]);
  }
  void AdvanceAnimClock(ObjectHandle, RenderAnimState& state, const drev::compat::ModelAsset&, float ms) override {
    // The address of the state tells a test whose clock was advanced, by comparison with the
    // record in RenderPools. The recording itself allocates, so allocation tests switch it off.
    if (record_calls) advanced.emplace_back(&state, ms);
    state.timeMs += ms;
  }
  void ExtractEntry(const ProduceObject& o, RenderSnapshotEntry&, RenderSnapshot&, bool apply, const Frustum*,
                    int) override {
    // Holds the latest decision for a handle; an object that gets no call keeps its old value.
    if (record_calls) applied[o.handle] = apply;
  }
  bool SunProbeAvailable() override { return true; }
  bool SunReaches(const KRVector&, const float*, float) override {
    // The count is of points asked about, not of objects: a sample that tries two points adds 2.
    ++sun_probes;
    return true;
  }
  bool WorldFog(SnapshotFog* out) override {
    if (!fog_available) return false;
    // Only enable, r and farZ are filled in, which lets the fog test tell the world's values from
    // those of the server's variables.
    out->enable = 0;
    out->r = 0.5f;
    out->farZ = 3000;
    return true;
  }
  void ForEachServerVar(ServerVarVisitor& v) override {
    for (const auto& [name, value] : server_vars) v.Visit(name.c_str(), value.c_str());
  }
  bool HasServer() override { return server; }
  bool HasEngineClient() override { return engine_client; }
  bool TexturePan(SnapshotTexturePan* out) override {
    out->active = 1;
    out->texture = "Sky/Drift.dtx";
    return true;
  }
  // Reports a count but adds no names to the snapshot, the very mismatch that the sky warning is
  // about.
  size_t SkyObjectNames(RenderSnapshot&) override { return registered_sky_objects; }
  bool ShellFacts(ShellFrameFacts* out) override {
    if (!shell) return false;
    *out = shell_facts;
    return true;
  }
  // Each (parent, child) pair: the child sits at x = the parent's render clock (ms), as a
  // socket of an animated parent moves with its animation.
  void PlaceObject(ObjectHandle handle, const KRVector& position, const KRRotation& rotation,
                   const KRVector& scale) override {
    // Writes the world's own records, not the copies given out by Gather, so a placement lasts
    // into later frames until a test resets it.
    for (ProduceObject& o : objects) {
      if (o.handle != handle) continue;
      o.position = o.renderPosition = position;
      o.rotation = o.renderRotation = rotation;
      o.scale = scale;
    }
  }
  void PlaceAttachments(const ProduceQueries&) override {
    for (const auto& [parent, child] : attachments) {
      for (ProduceObject& o : objects) {
        // Reads the parent's clock at the moment of the call, so the child's x shows whether the
        // producer placed attachments before or after it advanced the animation.
        if (o.handle == child) o.position.x = o.renderPosition.x = RenderPools::GetAnimState(parent).animState.timeMs;
      }
    }
  }

  std::deque<ProduceObject> objects;
  std::deque<std::string> names, files;
  drev::compat::ModelAsset model;
  ObjectHandle player = 0;
  // Must be off while allocations are counted, or the growth of advanced and applied would be
  // counted too.
  bool record_calls = true;
  std::vector<std::pair<const RenderAnimState*, float>> advanced;
  std::map<ObjectHandle, bool> applied;
  int sun_probes = 0;
  bool fog_available = false;
  bool server = false;
  bool engine_client = true;
  size_t registered_sky_objects = 0;
  std::vector<std::pair<std::string, std::string>> server_vars;
  std::vector<std::pair<ObjectHandle, ObjectHandle>> attachments;
  bool odd_away = false;  // every other object is not in the world
  bool shell = false;
  ShellFrameFacts shell_facts;
};

// Looking down -z from the origin, 90 degrees, near 1, far 100000.
Frustum ForwardFrustum() {
  // A column-major projection: the -1 in element 11 makes clip w equal to -z, so a point at z =
  // -200 has w = 200 and is ahead, while one at z = 1700 has w = -1700 and is behind. The unit x
  // and y scales give the 90 degrees.
  const float n = 1.0f, f = 100000.0f;
  const float vp[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, (f + n) / (n - f), -1, 0, 0, 2 * f * n / (n - f), 0};
  Frustum out;
  FrustumFromMatrix(out, vp);
  return out;
}

class SnapshotProducerTest : public ::testing::Test {
 protected:
  // The pools, the bridge and the captured lights are reached through static calls and outlive a
  // test, so they are emptied before and after it to keep tests independent of their order.
  void SetUp() override {
    RenderPools::Clear();
    RenderBridge::ResetForTest();
    CaptureWorldLights(nullptr);
  }
  void TearDown() override {
    RenderPools::Clear();
    RenderBridge::ResetForTest();
    CaptureWorldLights(nullptr);
  }
  // Runs one whole frame: advances the clock, produces, then takes the result as the render side
  // would. The returned reference is to a slot that goes back into rotation, so entries should be
  // looked up again after another call.
  const RenderSnapshot& Produce(double dt = 1.0 / 60) {
    // Counted up first, so the first frame produced is number 1; the tests of the three-frame
    // throttle rely on this.
    frame.frameCounter++;
    frame.now += dt;
    frame.frameDelta = dt;
    producer.Produce(world, frame);
    buffer.TakeLatest();
    return buffer.ReadSlot();
  }
  // Returns null when the object got no entry, which several tests expect; the pointer lives only
  // as long as the slot's contents.
  const RenderSnapshotEntry* Find(const RenderSnapshot& s, ObjectHandle h) {
    for (const RenderSnapshotEntry& e : s.entries)
      if (e.handle == h) return &e;
    return nullptr;
  }
  // The drawn frame and the frame's own camera both look down -z from the origin (the camera
  // turned half a turn from +z): what lies behind is out of either view.
  void LookForward() {
    const Frustum f = ForwardFrustum();
    producer.PublishViewFrusta(&f, 1);
    frame.cameraRotation = {0, 1, 0, 0};
  }

  // Declared before the producer, which holds its address, so the buffer is built first and
  // destroyed last.
  SnapshotBuffer buffer;
  SnapshotProducer producer{&buffer};
  FakeWorld world;
  ProduceFrame frame;
};

// The cases lie on both sides of the distance limit, at 1500 and 1700 units. A model is skipped
// only when it is both beyond the limit and out of view, and the player, camera-relative objects
// and sprites are exempt.
TEST_F(SnapshotProducerTest, DistantModelsOutOfViewGetNoEntry) {
  const ObjectHandle behind_far = world.Add(kSnapModel, {0, 0, 1700}).handle;
  const ObjectHandle behind_near = world.Add(kSnapModel, {0, 0, 1500}).handle;
  const ObjectHandle ahead_far = world.Add(kSnapModel, {0, 0, -1700}).handle;
  ProduceObject& player = world.Add(kSnapModel, {0, 0, 1700});
  world.player = player.handle;
  const ObjectHandle relative = world.Add(kSnapModel, {0, 0, 1700}, kEntryVisible | kEntryCameraRelative).handle;
  const ObjectHandle sprite_far = world.Add(kSnapSprite, {0, 0, 1700}).handle;
  // Straight ahead and near, so the missing visible flag is the one reason for it to have no
  // entry; the next object shows that the secondary flag alone is enough to get one.
  const ObjectHandle hidden = world.Add(kSnapModel, {0, 0, -10}, 0).handle;
  const ObjectHandle mirror_only = world.Add(kSnapModel, {0, 0, -10}, kEntrySecondaryWhenHidden).handle;
  const ObjectHandle light = world.Add(4, {0, 0, -10}).handle;

  // Must come before LookForward, since it checks the state in which no view has been published.
  const RenderSnapshot& unculled = Produce();
  EXPECT_NE(Find(unculled, behind_far), nullptr) << "with no published frusta every object counts as in view";

  LookForward();
  const RenderSnapshot& s = Produce();
  EXPECT_EQ(Find(s, behind_far), nullptr);
  EXPECT_NE(Find(s, behind_near), nullptr);
  EXPECT_NE(Find(s, ahead_far), nullptr);
  EXPECT_NE(Find(s, world.player), nullptr);
  EXPECT_NE(Find(s, relative), nullptr);
  EXPECT_NE(Find(s, sprite_far), nullptr) << "only models are skipped by distance";
  EXPECT_EQ(Find(s, hidden), nullptr);
  EXPECT_NE(Find(s, mirror_only), nullptr);
  EXPECT_EQ(Find(s, light), nullptr) << "lights are not entries";

  // The camera and the published frustum stay as they were, so the cinematic flag alone brings the
  // far model back.
  frame.cinematicLive = true;
  EXPECT_NE(Find(Produce(), behind_far), nullptr) << "never skipped during a cinematic";
}

// The flat HUD's vitals show in play only, never while a cinematic camera is live; the
// interface's own visibility (the crosshair's switch among its terms) does not hide them.
TEST_F(SnapshotProducerTest, TheHudShowsInPlayOutsideCinematics) {
  struct Case {
    const char* name;
    bool shell, playing, interface, cinematic;
    uint8_t hud;
  } cases[] = {
      {"in play", true, true, true, false, 1},
      {"in play, the crosshair switched off", true, true, false, false, 1},
      {"a cinematic with subtitles", true, true, true, true, 0},
      {"the menus over the world", true, false, true, false, 0},
      {"no client shell", false, true, true, false, 0},
  };
  // The world and the frame carry over from case to case, so all four inputs are set anew each
  // time.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world.shell = c.shell;
    world.shell_facts.playing = c.playing;
    world.shell_facts.interfaceVisible = c.interface;
    frame.cinematicLive = c.cinematic;
    const RenderSnapshot& s = Produce();
    EXPECT_EQ(s.hudVisible, c.hud);
    // Without a shell the facts are not delivered, so the value is 0 even where the case sets
    // interfaceVisible.
    EXPECT_EQ(s.interfaceVisible, c.shell && c.interface ? 1 : 0);
  }
}

// The far model's turn comes when the frame counter and its slot agree modulo 3. Slot 7 gives 1,
// so of frames 1 to 6 it moves in 1 and 4, by 3 x 10 ms = 30 ms, and loses no time overall; the
// near model moves 10 ms in all six.
TEST_F(SnapshotProducerTest, FarModelsAnimateEveryThirdFrameByThreeSteps) {
  LookForward();
  ProduceObject& far = world.Add(kSnapModel, {0, 0, -2500});
  far.slot = 7;  // 7 % 3 == 1
  ProduceObject& nearby = world.Add(kSnapModel, {0, 0, -100});
  world.Add(kSnapModel, {0, 0, 2500});  // out of view: not advanced at all
  std::map<uint64_t, float> far_steps, near_steps;
  for (int i = 0; i < 6; ++i) {
    // Cleared before the frame so that the list holds this frame's calls alone and its size can be
    // checked.
    world.advanced.clear();
    Produce(0.010);
    for (const auto& [state, ms] : world.advanced) {
      const RenderAnimState& far_state = RenderPools::GetAnimState(far.handle).animState;
      const RenderAnimState& near_state = RenderPools::GetAnimState(nearby.handle).animState;
      // Keyed by the frame number, which lets the check below see in which frames the far model
      // had its turn as well as how often.
      if (state == &far_state) far_steps[frame.frameCounter] = ms;
      if (state == &near_state) near_steps[frame.frameCounter] = ms;
    }
    // Two at most: the third model, behind the camera at 2500 units, must not be advanced.
    EXPECT_LE(world.advanced.size(), 2u);
  }
  EXPECT_EQ(near_steps.size(), 6u);
  for (const auto& [f, ms] : near_steps) EXPECT_FLOAT_EQ(ms, 10.0f);
  ASSERT_EQ(far_steps.size(), 2u);
  for (const auto& [f, ms] : far_steps) {
    EXPECT_EQ(f % 3, 1u);
    EXPECT_FLOAT_EQ(ms, 30.0f);
  }
  // The next frame is number 7, and 7 % 3 is 1, so the far model's turn falls under the pause as
  // well.
  frame.menuPaused = true;
  world.advanced.clear();
  Produce(0.010);
  for (const auto& [state, ms] : world.advanced) EXPECT_EQ(ms, 0.0f) << "no time passes under a menu";
}

// The object is seen once, then leaves the view. Its node control must still be applied for kGrace
// snapshots and stop with the one after, so an off-by-one in the countdown fails on either side.
TEST_F(SnapshotProducerTest, NodeControlRunsThirtySnapshotsAfterLeavingTheView) {
  LookForward();
  ProduceObject& o = world.Add(kSnapModel, {0, 0, -100});
  o.hasNodeControl = true;
  const ObjectHandle h = o.handle;
  Produce();
  EXPECT_TRUE(world.applied[h]);
  // Moves only the simulated position; the render position stays ahead, and it is not the one used
  // while interpolation is off.
  o.position = {0, 0, 400};  // behind the camera, within 1600: still an entry
  for (int i = 0; i < NodeControlThrottle::kGrace; ++i) {
    Produce();
    EXPECT_TRUE(world.applied[h]) << "snapshot " << i;
  }
  Produce();
  EXPECT_FALSE(world.applied[h]);
  // The object is still behind the camera with its grace spent, so only its being the player can
  // turn node control on again.
  world.player = h;
  Produce();
  EXPECT_TRUE(world.applied[h]) << "the player always keeps its node control";
}

// A plain probe is made only while more than 2 of the 8 are left, so the budget runs 8, 7, 6, 5,
// 4, 3 and stops after six probes. Flagged objects may use up the rest.
TEST_F(SnapshotProducerTest, SunProbesSpendAnEightProbeBudgetPerFrame) {
  drev::test::ObjectSpec sun{"StaticSunLight", {drev::test::PropVector("InnerColor", 255, 255, 255, 2)}};
  drev::test::LightWorld lit = drev::test::MakeLightWorld({0, 0, 0, 100, 100, 100}, "", {sun});
  // The sun's colour comes from the captured lights; without a sun that shines no probe would be
  // made and the counts below would all be 0.
  CaptureWorldLights(&lit.world);
  producer.ResetWorldClientState({0, 0, 0}, {1000, 1000, 1000});
  // More objects than the budget can serve in two frames, so the budget and not the number of
  // objects limits the counts.
  for (int i = 0; i < 20; ++i) world.Add(kSnapModel, {static_cast<float>(i) * 100, 0, -50});
  Produce();
  EXPECT_EQ(world.sun_probes, 6) << "plain probes need a budget above 2";

  // The flag lets a sample spend the last two units and makes it ask about two points, so 8
  // samples give 16 calls.
  for (ProduceObject& o : world.objects) o.userFlags = kEntryUserShortSunProbe;
  world.sun_probes = 0;
  Produce(3.0);  // every sample is stale
  EXPECT_EQ(world.sun_probes, 16) << "flagged probes: 8 samples of two points each";
  EXPECT_EQ(producer.SunProbesLeft(), 0);

  world.sun_probes = 0;
  // Only 10 ms have passed, so the samples of the frame before still count. Probing the same eight
  // objects again would starve the others.
  Produce(0.01);
  EXPECT_EQ(world.sun_probes, 16) << "the eight probed last frame are fresh: the next eight stale ones are probed";
  const RenderSnapshot& s = Produce(0.01);
  // The greatest value over the entries is taken, since the check does not depend on which objects
  // were probed.
  float sunlit = 0;
  for (const RenderSnapshotEntry& e : s.entries) sunlit = std::max(sunlit, e.sunVisibility);
  EXPECT_GT(sunlit, 0.0f);

  CaptureWorldLights(nullptr);  // a black sun: nothing is probed
  world.sun_probes = 0;
  // The 3 seconds make the samples stale again, so the zero count comes from the missing sun and
  // not from fresh samples.
  Produce(3.0);
  EXPECT_EQ(world.sun_probes, 0);
}

// Ten lights stand at x = 0 to 9, so a light's x is also its place in the table; places 0 to 7
// must be kept in that order.
TEST_F(SnapshotProducerTest, AtMostEightLightsAndFlashlightsMarked) {
  for (int i = 0; i < 10; ++i) {
    ProduceObject& l = world.Add(4, {static_cast<float>(i), 0, 0});
    l.lightRadius = 100;
  }
  // Adds an eleventh candidate without reach.
  world.Add(4, {0, 0, 0}).lightRadius = 0;  // no radius: no light
  RenderBridge::SetFlashlightObjects(world.objects[2].handle, 0);
  const RenderSnapshot& s = Produce();
  ASSERT_EQ(s.lights.size(), 8u);
  EXPECT_EQ(s.lights[7].position.x, 7.0f) << "the first eight in table order";
  EXPECT_EQ(s.lights[2].flashlight, 1);
  EXPECT_EQ(s.lights[3].flashlight, 0);
  EXPECT_EQ(s.flashlight.valid, 1) << "the player's flashlight follows the view";
}

// A flashlight's light beyond the first eight still lights: it takes the place of the last
// light that is not a flashlight's.
TEST_F(SnapshotProducerTest, AFlashlightsLightBeyondTheEighthTakesTheLastOtherPlace) {
  struct Case {
    const char* what;
    bool player;  // the player's flashlight, else an AI's (the one nearest the camera)
  } cases[] = {{"the player's", true}, {"an AI's", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Handles start again from index 1, so the tenth light has the same handle in both cases.
    world.objects.clear();
    for (int i = 0; i < 10; ++i) world.Add(4, {static_cast<float>(i), 0, 0}).lightRadius = 100;
    const ObjectHandle last = world.objects[9].handle;
    const KRVector at{9, 0, 0}, ahead{1, 0, 0};
    if (c.player) {
      RenderBridge::SetFlashlightObjects(last, 0);
    } else {
      // The player's light of the case before has the same handle as this one; left set, it would
      // mark the light by itself and the AI case would prove nothing.
      RenderBridge::SetFlashlightObjects(0, 0);
      // The fixture's address serves as the key of the AI flashlight, and the same key takes it
      // out again at the end of the case.
      RenderBridge::UpdateAiFlashlight(this, &at, &ahead, last, true);
    }
    const RenderSnapshot& s = Produce();
    ASSERT_EQ(s.lights.size(), 8u);
    // The light at x = 9 takes place 7, pushing out the one at x = 7, while places 0 to 6 keep
    // their lights.
    EXPECT_EQ(s.lights[7].handle, last);
    EXPECT_EQ(s.lights[7].flashlight, 1);
    EXPECT_EQ(s.lights[6].position.x, 6.0f) << "the others in table order";
    RenderBridge::UpdateAiFlashlight(this, nullptr, nullptr, 0, false);
  }
}

// First the parser alone: names match in whatever case they are written, colours go from 0..255 to
// 0..1 (51 / 255 = 0.2), and distances are taken as they are. Then whole frames show the order in
// which the two sources apply.
TEST_F(SnapshotProducerTest, FogComesFromTheWorldAndTheServersVariables) {
  struct Case {
    const char* name;
    const char* value;
    // A pointer to member lets one loop check a different field in each row.
    float SnapshotFog::*field;
    float expected;
  } cases[] = {
      {"FogR", "255", &SnapshotFog::r, 1.0f},
      {"fogg", "51", &SnapshotFog::g, 0.2f},
      {"FOGNEARZ", "100", &SnapshotFog::nearZ, 100.0f},
      {"FogFarZ", "", &SnapshotFog::farZ, 7.0f},  // empty: unchanged
      {"SkyFogFarZ", "9000", &SnapshotFog::skyFar, 9000.0f},
  };
  for (const Case& c : cases) {
    SnapshotFog fog;
    // A value no row sets, so that the empty FogFarZ can be seen to leave the field alone.
    fog.farZ = 7.0f;
    ParseFogVariable(fog, c.name, c.value);
    EXPECT_FLOAT_EQ(fog.*(c.field), c.expected) << c.name;
  }
  SnapshotFog fog;
  // A number other than 0 or 1 is stored as 1, not as 2.
  ParseFogVariable(fog, "FogEnable", "2");
  ParseFogVariable(fog, "SkyFogEnable", "0");
  EXPECT_EQ(fog.enable, 1);
  EXPECT_EQ(fog.skyEnable, 0);

  world.Add(kSnapSprite, {0, 0, -10});
  EXPECT_EQ(Produce().fog.valid, 0) << "no world renderer: no fog";
  world.fog_available = true;
  // The world gives enable 0 and farZ 3000. The server turns the fog on and sets nearZ only, so
  // farZ must come through from the world.
  world.server_vars = {{"fogenable", "1"}, {"fognearz", "50"}};
  const RenderSnapshot& s = Produce();
  EXPECT_EQ(s.fog.valid, 1);
  EXPECT_EQ(s.fog.enable, 1) << "the server's variables override the world's values";
  EXPECT_EQ(s.fog.nearZ, 50.0f);
  EXPECT_EQ(s.fog.farZ, 3000.0f) << "the world's value where no variable says otherwise";
}

// The water ripples and the texture pan come with the fog block, and only while the engine
// client exists.
TEST_F(SnapshotProducerTest, RipplesAndTexturePanNeedTheEngineClient) {
  world.Add(kSnapSprite, {0, 0, -10});
  world.fog_available = true;
  for (const bool client : {false, true}) {
    SCOPED_TRACE(client);
    world.engine_client = client;
    // Added anew in each case, so the empty list in the first is due to the absent client and not
    // to a lack of ripples.
    RenderBridge::AddWaterRipple(10, 20, 1.0f);
    const RenderSnapshot& s = Produce();
    EXPECT_EQ(s.fog.valid, 1);
    EXPECT_EQ(s.ripples.empty(), !client);
    EXPECT_EQ(s.texturePan.active, client ? 1 : 0);
  }
}

TEST_F(SnapshotProducerTest, SkyWithoutResolvableNamesWarnsOnce) {
  world.server = true;
  world.registered_sky_objects = 2;
  // Drops lines logged before, which could otherwise be counted as this test's warning.
  LogRing::Instance().ResetForTest();
  Produce();
  // The mismatch is still there in the second frame, and must not be logged again.
  Produce();
  int warnings = 0;
  for (const std::string& line : LogRing::Instance().NewestLines())
    if (line.find("[sky] 2 sky objects registered but 0 names resolved") != std::string::npos) ++warnings;
  EXPECT_EQ(warnings, 1);
}

// The fake puts the child at its parent's clock. Steps of 0.1 s give 100, 200 and 300 ms; placing
// the child before the clock advances would give 0, 100 and 200.
TEST_F(SnapshotProducerTest, AttachmentsFollowTheSocketsOfThisFramesAnimation) {
  const ObjectHandle parent = world.Add(kSnapModel, {0, 0, -10}).handle;
  const ObjectHandle child = world.Add(kSnapModel, {0, 0, -10}).handle;
  world.attachments.emplace_back(parent, child);
  for (float clock : {100.0f, 200.0f, 300.0f}) {
    const RenderSnapshot& s = Produce(0.1);
    const RenderSnapshotEntry* e = Find(s, child);
    ASSERT_NE(e, nullptr);
    EXPECT_FLOAT_EQ(e->position.x, clock) << "placed from the parent's clock after it advanced, not a frame behind";
  }
}

// Follows one object through a move, a world reset and a frame of absence. After the last two, its
// previous pose must equal its present one, or motion would be drawn from a place it no longer has
// anything to do with.
TEST_F(SnapshotProducerTest, PoseHistoryGivesPreviousPosesAndForgetsHandlesAndWorlds) {
  ProduceObject& o = world.Add(kSnapModel, {10, 0, -10});
  const ObjectHandle h = o.handle;
  const RenderSnapshotEntry* e = Find(Produce(), h);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->previousPosition.x, 10.0f) << "a new handle's previous pose is its pose";
  o.position = {20, 0, -10};
  e = Find(Produce(), h);
  EXPECT_EQ(e->previousPosition.x, 10.0f);
  EXPECT_EQ(e->position.x, 20.0f);

  // The object and its handle stay the same, so only the reset can make the next previous pose 30
  // instead of 20.
  producer.ResetWorldClientState({0, 0, 0}, {1, 1, 1});
  EXPECT_EQ(producer.PoseHistorySize(), 0u);
  o.position = {30, 0, -10};
  e = Find(Produce(), h);
  EXPECT_EQ(e->previousPosition.x, 30.0f) << "a world reset forgets the old poses";

  // The object still exists but gets no entry, and that is enough to drop its history.
  o.flags = 0;  // gone from the snapshot for a frame
  Produce();
  EXPECT_EQ(producer.PoseHistorySize(), 0u) << "handles not seen are pruned";
  o.flags = kEntryVisible;
  o.position = {500, 0, -10};
  e = Find(Produce(), h);
  EXPECT_EQ(e->previousPosition.x, 500.0f) << "no blend from a pose frames old";

  o.hasNodeControl = true;
  o.position = {0, 0, -10};
  LookForward();
  Produce();
  EXPECT_EQ(producer.ThrottleSize(), 1u);
  // From here the reference o refers to a destroyed object and must not be used.
  world.objects.clear();
  // Runs two frames past the grace period, so the record has had time to expire.
  for (int i = 0; i < NodeControlThrottle::kGrace + 2; ++i) Produce();
  EXPECT_EQ(producer.ThrottleSize(), 0u) << "the throttle forgets handles that went away";
}

// VR steps whose body is shown from the body update of the frame on.
class BodySteps : public SnapshotVrSteps {
 public:
  // Changes the answer of BodyShown only when the producer calls it, which exposes whether the
  // producer asks before or after the update.
  void UpdateBody(const ProduceFrame&) override { shown = shown_after_update; }
  void FillSlot(RenderSnapshot&) override {}
  void FinishEntry(RenderSnapshotEntry&, RenderSnapshot&) override {}
  void AfterEntries(RenderSnapshot&) override {}
  bool BodyShown() const override { return shown; }
  bool shown = false;
  bool shown_after_update = false;
};

// In the last two cases the answer before the body update is the opposite of the one after it. A
// producer that asked too early would fail both, showing or hiding the head one frame late.
TEST_F(SnapshotProducerTest, ThePlayerHidesItsHeadOnlyWhileTheVrBodyIsShown) {
  struct Case {
    const char* name;
    bool steps;               // VR steps installed
    bool shown_before;        // what the steps said before this frame's body update
    bool shown_after_update;  // what the body update decides
    bool frame_says;          // the frame's own mark
    bool player_bit;
  };
  const Case cases[] = {
      {"no VR steps, no mark", false, false, false, false, false},
      {"no VR steps, the frame's mark", false, false, false, true, true},
      {"body shown by this frame's update", true, false, true, false, true},
      {"body hidden by this frame's update", true, true, false, false, false},
  };
  const ObjectHandle player = world.Add(kSnapModel, {0, 0, -50}).handle;
  world.player = player;
  const ObjectHandle guard = world.Add(kSnapModel, {0, 0, -60}).handle;
  LookForward();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BodySteps steps;
    steps.shown = c.shown_before;
    steps.shown_after_update = c.shown_after_update;
    // The producer is given the address of a local, so it must be taken out again before the
    // iteration ends.
    producer.SetVrSteps(c.steps ? &steps : nullptr);
    frame.vrBodyShown = c.frame_says;
    const RenderSnapshot& s = Produce();
    ASSERT_NE(Find(s, player), nullptr);
    // Bit 2 of the entry's viewModelBits is the head's mark; bit 1 is checked separately by the
    // weapon tests.
    EXPECT_EQ((Find(s, player)->viewModelBits & 2) != 0, c.player_bit);
    EXPECT_EQ(Find(s, guard)->viewModelBits & 2, 0) << "only the player's entry";
    producer.SetVrSteps(nullptr);
  }
}

// One frame holds a client-created view weapon, a server object and models in several states of
// loading, so that the marks of one kind can be seen not to spill over to another.
TEST_F(SnapshotProducerTest, EntriesCarryFirstPersonMarksStatesAndLoadRequests) {
  ProduceObject& weapon = world.Add(kSnapModel, {1, 2, 3});
  weapon.slot |= 0x8000;  // client-created
  // Set on the source so that its absence from the entry shows the producer removed it for the
  // view weapon.
  weapon.flags2 = kEntryFlags2NoSecondary;
  RenderBridge::SetWeaponModelObject(weapon.handle);
  // The headset's view weapon (its hands rig draws the hands).
  RenderBridge::SetVrModeActive(true);
  frame.vr.active = true;
  ProduceObject& guard = world.Add(kSnapModel, {0, 0, -50});
  // Differs from the simulated position, so the entry's x of 0 or 5 tells which of the two was
  // used.
  guard.renderPosition = {5, 5, 5};
  ProduceObject& unloaded = world.Add(kSnapModel, {0, 0, -50});
  unloaded.modelLoaded = false;
  world.files.back() = "models/guard.abc";
  // Near enough to get an entry but out of view, so no model is asked for on its behalf.
  ProduceObject& unloaded_behind = world.Add(kSnapModel, {0, 0, 500});
  unloaded_behind.modelLoaded = false;
  world.files.back() = "models/crate.abc";
  // Also behind the camera, like the crate, yet its model must be requested because it is the
  // player.
  ProduceObject& player = world.Add(kSnapModel, {0, 0, 50});
  player.modelLoaded = false;
  world.files.back() = "models/player.abc";
  world.player = player.handle;
  frame.newestTick = 42;
  frame.newestTickTime = 0.7;
  LookForward();

  const RenderSnapshot& s = Produce();
  const RenderSnapshotEntry* w = Find(s, weapon.handle);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->firstPerson, 1);
  EXPECT_EQ(w->viewModelBits & 1, 1);
  EXPECT_EQ(w->flags2 & kEntryFlags2NoSecondary, 0u);
  EXPECT_EQ(w->stateTick, 0) << "client objects carry no server state";
  EXPECT_EQ(s.viewWeapon, weapon.handle);
  const RenderSnapshotEntry* g = Find(s, guard.handle);
  EXPECT_EQ(g->stateTick, 42);
  EXPECT_EQ(g->statePosition.z, -50.0f);
  EXPECT_EQ(g->firstPerson, 0);
  EXPECT_EQ(Find(s, player.handle)->firstPerson, 1);

  std::vector<std::string> requested;
  for (const ModelLoadRequest& r : s.loadRequests) requested.push_back(r.model);
  // The order is checked too: requests follow the order of the objects in the table.
  EXPECT_EQ(requested, (std::vector<std::string>{"models/guard.abc", "models/player.abc"}))
      << "missing models in view, and the player's wherever it is";

  frame.interpolate = true;
  EXPECT_EQ(Find(Produce(), guard.handle)->position.x, 5.0f) << "sv_interp: the smoothed render transform";
  frame.cinematicLive = true;
  // Looked up in the newly produced slot; the pointer w from the first frame belongs to an earlier
  // snapshot.
  const RenderSnapshotEntry* hidden = Find(Produce(), weapon.handle);
  EXPECT_EQ(hidden->hiddenMain, 1);
  EXPECT_EQ(hidden->hiddenSecondary, 1);
}

// Flat play's view weapon goes before the camera, lower right, turned with it (at the place the
// weapon's record gives when it gives one, in the model's units, scaled with the model), its
// hands shown, in front of the world and out of the mirrors; the headset's stays where its
// mount put it.
TEST_F(SnapshotProducerTest, FlatPlayPlacesTheViewWeaponAtTheCamera) {
  ProduceObject& weapon = world.Add(kSnapModel, {1, 2, 3});
  weapon.slot |= 0x8000;  // client-created
  RenderBridge::SetWeaponModelObject(weapon.handle);
  LookForward();  // down -z: the camera's right is -x
  frame.cameraPosition = {100, 50, 0};
  const KRVector record{1, -1, 2};
  struct Case {
    const char* name;
    bool vr;
    const KRVector* place;
    KRVector position;
  } cases[] = {
      {"flat, the default place", false, nullptr, {94.5f, 44, -16}},
      {"flat, the record's place", false, &record, {90, 40, -20}},
      {"in the headset", true, nullptr, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Placing the weapon writes to the world's record, so position and scale are restored or a
    // case would start from the result of the one before.
    weapon.position = weapon.renderPosition = {1, 2, 3};
    weapon.scale = {1, 1, 1};
    // The mode is held in the bridge and in the frame; both are set so that they agree.
    RenderBridge::SetVrModeActive(c.vr);
    frame.vr.active = c.vr;
    RenderBridge::SetWeaponViewOffset(c.place);
    const RenderSnapshot& s = Produce();
    EXPECT_EQ(s.flatViewWeapon, c.vr ? 0 : 1);
    const RenderSnapshotEntry* w = Find(s, weapon.handle);
    ASSERT_NE(w, nullptr);
    EXPECT_NEAR(w->position.x, c.position.x, 1e-3);
    EXPECT_NEAR(w->position.y, c.position.y, 1e-3);
    EXPECT_NEAR(w->position.z, c.position.z, 1e-3);
    EXPECT_EQ(w->scale.x, c.vr ? 1.0f : kFlatViewWeaponScale);
    EXPECT_EQ(w->viewModelBits & 1, c.vr ? 1u : 0u) << "the hands";
    EXPECT_EQ(w->hiddenSecondary, c.vr ? 0 : 1) << "the mirrors";
    // The absolute value is compared because a quaternion and its negative are the same rotation;
    // half a turn about y has y = 1 or -1.
    if (!c.vr) EXPECT_NEAR(std::fabs(w->rotation.y), 1.0f, 1e-6) << "turned with the camera";
  }
}

// A full scene of 700 entries, and 12 lights for 8 places, is run until warm; after that the
// produce step must work wholly within storage it already has.
TEST_F(SnapshotProducerTest, SteadyFramesAllocateNothing) {
  for (int i = 0; i < 500; ++i) world.Add(kSnapModel, {static_cast<float>(i % 25) * 40, 0, -100.0f - (i / 25) * 40});
  for (int i = 0; i < 200; ++i) world.Add(kSnapParticles, {static_cast<float>(i) * 5, 10, -200});
  for (int i = 0; i < 12; ++i) world.Add(4, {0, 0, 0}).lightRadius = 50;
  world.record_calls = false;
  LookForward();
  SetAllocStatsEnabledForTest(true);
  for (int i = 0; i < 5; ++i) Produce();  // the three slots and the maps reach their sizes
  AllocCounts counts[kAllocTagCount];
  // Taking the counts also clears them, so this call throws away the warm-up and the next one
  // reads the 30 steady frames alone.
  TakeAllocCounts(counts);
  for (int i = 0; i < 30; ++i) Produce();
  TakeAllocCounts(counts);
  SetAllocStatsEnabledForTest(false);
  EXPECT_EQ(counts[kAllocProduce].allocations, 0u) << counts[kAllocProduce].bytes << " bytes";
  // 500 models and 200 particle systems; the lights are not entries. It also proves that the scene
  // measured was really drawn.
  EXPECT_EQ(buffer.ReadSlot().entries.size(), 700u);
}

// A burst of objects never seen before (an impact's debris and sprites) after quiet frames:
// the slots' entries, their texts, the pose and sun maps and the load results' lists were
// made ahead, so even the burst's first frames allocate nothing.
TEST_F(SnapshotProducerTest, ABurstOfNewObjectsFitsTheRoomMadeAhead) {
  producer.ResetWorldClientState({-4000, -4000, -4000}, {4000, 4000, 4000});
  for (int i = 0; i < 20; ++i) world.Add(kSnapModel, {static_cast<float>(i) * 20, 0, -100});
  world.record_calls = false;
  LookForward();
  for (int i = 0; i < 4; ++i) Produce();
  // Each turn adds a model and a sprite, so 200 objects join the 20 already there, the 220
  // expected at the end.
  for (int i = 0; i < 100; ++i) {
    world.Add(kSnapModel, {static_cast<float>(i % 10) * 15, 5, -150.0f - static_cast<float>(i / 10) * 10});
    world.Add(kSnapSprite, {static_cast<float>(i % 10) * 15, 9, -150.0f - static_cast<float>(i / 10) * 10});
    // Long enough that the text does not fit in a string's usual in-place buffer, so the entries
    // need real storage for it.
    world.files.back() = "Sprites/Impacts/ABurstOfSparksNumber" + std::to_string(i) + ".spr";
  }
  AllocCounts counts[kAllocTagCount];
  TakeAllocCounts(counts);
  SetAllocStatsEnabledForTest(true);
  for (int i = 0; i < 4; ++i) {
    // The render side's answers to the burst's model loads (none loaded here).
    for (int k = 0; k < 20; ++k) producer.PostModelLoadResult({world.objects[static_cast<size_t>(20 + k)].handle, nullptr, 0});
    Produce();
  }
  SetAllocStatsEnabledForTest(false);
  TakeAllocCounts(counts);
  // Summed over all tags, since posting the load results is measured here as well as producing.
  uint64_t allocations = 0;
  for (const AllocCounts& c : counts) allocations += c.allocations;
  EXPECT_EQ(allocations, 0u);
  const RenderSnapshot& s = buffer.ReadSlot();
  ASSERT_EQ(s.entries.size(), 220u);
  EXPECT_EQ(s.entries.back().text, "Sprites/Impacts/ABurstOfSparksNumber99.spr");
}

// Missing models come into view after quiet frames, each asked for with its skins (an
// object's list changing length from frame to frame): the load request records' skin
// strings were made ahead and are kept when a shorter list lets them go, so from the first
// of those frames none allocates, and every request carries its object's names.
TEST_F(SnapshotProducerTest, MissingModelsSkinsFitTheRoomMadeAhead) {
  // Lengths 4, 1, 0 and 3: a record shrinks and grows again from frame to frame, which would free
  // and remake its strings if they were dropped with the shorter list.
  const std::vector<std::string> lists[] = {
      {"Skins/Characters/GuardWinterParka.dtx", "Skins/Characters/GuardHead01.dtx",
       "Skins/Characters/GuardBoots02.dtx", "Skins/Characters/GuardGloves03.dtx"},
      {"Skins/Props/CrateWithAStencilledSide.dtx"},
      {},
      {"Skins/Characters/ClerkShirtStriped.dtx", "Skins/Characters/ClerkHeadBald.dtx",
       "Skins/Characters/ClerkTrousersGrey.dtx"},
  };
  constexpr size_t kLists = sizeof lists / sizeof lists[0];
  producer.ResetWorldClientState({-4000, -4000, -4000}, {4000, 4000, 4000});
  for (int i = 0; i < 8; ++i) world.Add(kSnapModel, {static_cast<float>(i) * 20, 0, -100});
  world.record_calls = false;
  LookForward();
  for (int i = 0; i < 4; ++i) Produce();
  // Pointers into the world's deque, which stay valid while the loop goes on adding objects.
  std::vector<ProduceObject*> missing;
  for (int i = 0; i < 24; ++i) {
    ProduceObject& o = world.Add(kSnapModel, {static_cast<float>(i % 6) * 15, 0, -150.0f - static_cast<float>(i / 6) * 10});
    o.modelLoaded = false;
    o.model = nullptr;
    world.files.back() = "Models/Characters/AMissingCharacterNumber" + std::to_string(i) + ".abc";
    missing.push_back(&o);
  }
  AllocCounts counts[kAllocTagCount];
  TakeAllocCounts(counts);
  uint64_t allocations = 0;
  for (int frame = 0; frame < 8; ++frame) {
    // Object i gets list (i + frame) % 4, so in eight frames each object goes through all four
    // lists twice, and in any one frame the requests differ in length.
    for (size_t i = 0; i < missing.size(); ++i) missing[i]->skins = &lists[(i + static_cast<size_t>(frame)) % kLists];
    // Counting is on only around Produce, so the test's own strings and checks are left out.
    SetAllocStatsEnabledForTest(true);
    const RenderSnapshot& s = Produce();
    SetAllocStatsEnabledForTest(false);
    TakeAllocCounts(counts);
    for (const AllocCounts& c : counts) allocations += c.allocations;
    ASSERT_EQ(s.loadRequests.size(), missing.size());
    for (size_t i = 0; i < missing.size(); ++i) {
      EXPECT_EQ(s.loadRequests[i].handle, missing[i]->handle);
      EXPECT_EQ(s.loadRequests[i].skins, *missing[i]->skins) << "frame " << frame << ", request " << i;
    }
  }
  EXPECT_EQ(allocations, 0u);
  // A list longer than the room made ahead grows its record once; the record then carries
  // it and shorter ones again without allocating.
  const std::vector<std::string> six = {"Skins/A/OneOfSixLongSkinNames1.dtx", "Skins/A/OneOfSixLongSkinNames2.dtx",
                                        "Skins/A/OneOfSixLongSkinNames3.dtx", "Skins/A/OneOfSixLongSkinNames4.dtx",
                                        "Skins/A/OneOfSixLongSkinNames5.dtx", "Skins/A/OneOfSixLongSkinNames6.dtx"};
  // The list is shared by pointer and must outlive the frames that read it.
  for (ProduceObject* o : missing) o->skins = &six;
  // Three frames, one for each slot of the buffer; with fewer, a slot would still have to grow
  // while being counted.
  for (int i = 0; i < 3; ++i) Produce();  // each slot's records grow
  allocations = 0;
  for (int frame = 0; frame < 6; ++frame) {
    // Alternates six names with one, so records must keep the strings a shorter list does not use.
    for (ProduceObject* o : missing) o->skins = frame % 2 ? &lists[1] : &six;
    SetAllocStatsEnabledForTest(true);
    const RenderSnapshot& s = Produce();
    SetAllocStatsEnabledForTest(false);
    TakeAllocCounts(counts);
    for (const AllocCounts& c : counts) allocations += c.allocations;
    EXPECT_EQ(s.loadRequests[0].skins, frame % 2 ? lists[1] : six);
  }
  EXPECT_EQ(allocations, 0u);
}

// The sets that change from frame to frame in play, each warm after a few frames: then a
// frame allocates nothing, whatever comes and goes.
TEST_F(SnapshotProducerTest, ChangingSetsAllocateNothingOnceWarm) {
  const std::vector<std::string> skins = {"Skins/Characters/GuardWinterParka.dtx", "Skins/Characters/GuardHead01.dtx"};
  struct Case {
    const char* what;
    // Plain function pointers, so the lambdas can capture nothing and get the skins as an
    // argument.
    void (*setup)(FakeWorld& world, const std::vector<std::string>& skins);
    void (*each_frame)(FakeWorld& world, int frame);
  } cases[] = {
      {"a model that stays missing is asked for with its skins every frame",
       [](FakeWorld& world, const std::vector<std::string>& skins) {
         for (int i = 0; i < 4; ++i) {
           ProduceObject& o = world.Add(kSnapModel, {static_cast<float>(i) * 30, 0, -200});
           o.modelLoaded = false;
           o.model = nullptr;
           world.files.back() = "Models/Characters/GuardWithALongName0" + std::to_string(i) + ".abc";
           o.skins = &skins;
         }
       },
       nullptr},
      {"objects leave the snapshot and come back (their pose history and sun samples)",
       [](FakeWorld& world, const std::vector<std::string>&) {
         for (int i = 0; i < 40; ++i)
           world.Add(kSnapModel, {static_cast<float>(i % 8) * 10, 0, -100.0f - static_cast<float>(i / 8) * 40});
       },
       [](FakeWorld& world, int frame) { world.odd_away = frame % 2 == 1; }},
      {"new objects take fresh slot indices in rotation (their animation records)",
       [](FakeWorld& world, const std::vector<std::string>&) {
         for (int i = 0; i < 8; ++i) world.Add(kSnapModel, {static_cast<float>(i) * 40, 0, -150});
       },
       [](FakeWorld& world, int frame) {
         // One object is replaced by a new one each frame, at the next index of a run.
         ProduceObject& o = world.objects[static_cast<size_t>(frame) % world.objects.size()];
         // Indices 300 to 339 are new in each frame and lie clear of the first eight, so a
         // replaced object always needs an animation record under an index not used before.
         const uint16_t index = static_cast<uint16_t>(300 + frame);
         o.handle = MakeObjectHandle(index, 1);
         o.slot = index;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh world hands out the same indices again, so records left from the case before would
    // be found under the new objects' handles.
    RenderPools::Clear();
    world = FakeWorld{};
    producer.ResetWorldClientState({-4000, -4000, -4000}, {4000, 4000, 4000});
    // Must follow the assignment above, because a new FakeWorld starts with recording on.
    world.record_calls = false;
    c.setup(world, skins);
    LookForward();
    AllocCounts counts[kAllocTagCount];
    uint64_t allocations = 0;
    for (int i = 0; i < 40; ++i) {
      if (c.each_frame) c.each_frame(world, i);
      SetAllocStatsEnabledForTest(true);
      TakeAllocCounts(counts);
      const RenderSnapshot& s = Produce();
      TakeAllocCounts(counts);
      SetAllocStatsEnabledForTest(false);
      if (i >= 8) allocations += counts[kAllocProduce].allocations;
      ASSERT_FALSE(s.entries.empty());
      // Makes sure objects really left in the odd frames: 20 entries out of 40 objects.
      if (world.odd_away) ASSERT_LT(s.entries.size(), world.objects.size());
    }
    EXPECT_EQ(allocations, 0u);
  }
  // The missing models' requests still carry their names in full.
  world = FakeWorld{};
  producer.ResetWorldClientState({-4000, -4000, -4000}, {4000, 4000, 4000});
  ProduceObject& o = world.Add(kSnapModel, {0, 0, -200});
  o.modelLoaded = false;
  o.model = nullptr;
  world.files.back() = "Models/Crate.abc";
  o.skins = &skins;
  LookForward();
  Produce();
  const RenderSnapshot& s = Produce();
  ASSERT_EQ(s.loadRequests.size(), 1u);
  EXPECT_EQ(s.loadRequests[0].model, "Models/Crate.abc");
  EXPECT_EQ(s.loadRequests[0].skins, skins);
  // The request stays, since the model is still missing, but its reused record must not show the
  // names it carried before.
  o.skins = nullptr;
  Produce();
  Produce();
  EXPECT_TRUE(buffer.ReadSlot().loadRequests[0].skins.empty()) << "a request without skins keeps none of before";
}

}  // namespace
}  // namespace drev::engine
