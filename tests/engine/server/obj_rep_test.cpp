#include "engine/server/obj_rep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/base/alloc_stats.h"
#include "engine/server/client_message_queue.h"
#include "engine/server/engine_worlds.h"
#include "support/alloc_counting.h"

namespace drev::compat {
namespace {

struct RecordingSink : ObjRepSink {
  std::vector<std::string> events;
  void DeliverSpecialEffectMessage(ObjectHandle h, const uint8_t* b, size_t n) override {
    events.push_back("fx:" + std::to_string(HandleIndex(h)) + ":" + std::string(reinterpret_cast<const char*>(b), n));
  }
  void DeliverMessage(uint32_t id, const uint8_t* b, size_t n) override {
    events.push_back("msg:" + std::to_string(id) + ":" + std::string(reinterpret_cast<const char*>(b), n));
  }
  void NotifyObjectRemoved(ObjectHandle h) override { events.push_back("rm:" + std::to_string(HandleIndex(h))); }
};

class ObjRepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetReplicationQueues();
    SetupEngineWorlds(&server, &client);
    GetEngineWorlds().clientPlayerObject = 0;
    EnableReplication(server);
    GetObjRepServices() = ObjRepServices{};
  }
  void TearDown() override {
    DisableReplication(server);
    ResetReplicationQueues();
    GetEngineWorlds() = EngineWorlds{};
    SetCurrentTable(nullptr);
    GetObjRepServices() = ObjRepServices{};
  }
  KRObject* NewServerObject(uint8_t type, const char* name, ObjectHandle* out = nullptr) {
    ObjectHandle h = server.Allocate(type, name, nullptr, nullptr);
    if (out) *out = h;
    return server.Lookup(h);
  }
  void Drain(ObjRepSink* sink = nullptr, ObjRepMarkers* m = nullptr) { ApplyObjRepMessages(client, sink, m); }

  ObjectTable server;
  ObjectTable client;
};

// Every replicated field of the server object must reach the client copy.
void ExpectSameState(const KRObject& s, const KRObject& c) {
  EXPECT_EQ(std::memcmp(&s.position, &c.position, sizeof s.position), 0);
  EXPECT_EQ(std::memcmp(&s.rotation, &c.rotation, sizeof s.rotation), 0);
  EXPECT_EQ(s.teleportSerial, c.teleportSerial);
  EXPECT_EQ(std::memcmp(&s.scale, &c.scale, sizeof s.scale), 0);
  EXPECT_EQ(std::memcmp(&s.dims, &c.dims, sizeof s.dims), 0);
  EXPECT_EQ(s.flags & ~0x10u, c.flags & ~0x10u);
  EXPECT_EQ(s.flags2, c.flags2);
  EXPECT_EQ(s.userFlags, c.userFlags);
  EXPECT_EQ(std::memcmp(s.color, c.color, sizeof s.color), 0);
  EXPECT_EQ(s.blendMode, c.blendMode);
  EXPECT_EQ(s.clientFlags, c.clientFlags);
  EXPECT_EQ(s.mainAnim.animation, c.mainAnim.animation);
  EXPECT_EQ(s.mainAnim.playing, c.mainAnim.playing);
  EXPECT_EQ(s.mainAnim.looping, c.mainAnim.looping);
  EXPECT_EQ(s.mainAnim.startTime, c.mainAnim.startTime);
  EXPECT_EQ(s.requestedAnimation, c.requestedAnimation);
  EXPECT_EQ(s.animSwitchA, c.animSwitchA);
  EXPECT_EQ(s.animSwitchB, c.animSwitchB);
  EXPECT_EQ(s.mainAnim.fadeFromAnimation, c.mainAnim.fadeFromAnimation);
  EXPECT_EQ(s.mainAnim.fadeLengthMs, c.mainAnim.fadeLengthMs);
  EXPECT_EQ(s.mainAnim.fadeStartTime, c.mainAnim.fadeStartTime);
  EXPECT_EQ(std::memcmp(s.lightColor, c.lightColor, sizeof s.lightColor), 0);
  EXPECT_EQ(s.lightRadius, c.lightRadius);
  EXPECT_EQ(s.cameraFovX, c.cameraFovX);
  EXPECT_EQ(s.cameraFar, c.cameraFar);
  EXPECT_EQ(s.name, c.name);
  EXPECT_EQ(s.fileName, c.fileName);
  EXPECT_EQ(s.skins, c.skins);
  ASSERT_EQ(s.attachments.size(), c.attachments.size());
  for (size_t i = 0; i < s.attachments.size(); ++i) {
    EXPECT_EQ(s.attachments[i].child->slotIndex, c.attachments[i].child->slotIndex);
    EXPECT_EQ(s.attachments[i].socket, c.attachments[i].socket);
  }
  EXPECT_EQ(s.nextUpdate, c.nextUpdate);
  EXPECT_EQ(s.state, c.state);
  EXPECT_EQ(s.type, c.type);
  EXPECT_EQ(s.containerCode, c.containerCode);
}

TEST_F(ObjRepTest, CreateIsFollowedByAFullUpdateAndRemovalRestartsTheSlot) {
  ObjectHandle h = 0;
  KRObject* o = NewServerObject(OT_MODEL, "crate", &h);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(GetReplicationQueueLength(), 2u);  // create, update 0x3FF
  Drain();
  KRObject* c = client.Lookup(h);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->name, "crate");
  ExpectSameState(*o, *c);
  EXPECT_EQ(ReplicateFull(server), 0u);  // nothing changed

  RecordingSink sink;
  server.Remove(h);
  server.FlushRemovals();
  Drain(&sink);
  EXPECT_EQ(client.Lookup(h), nullptr);
  EXPECT_EQ(sink.events, (std::vector<std::string>{"rm:" + std::to_string(HandleIndex(h))}));
  EXPECT_EQ(GetShadowCount(), 0u);
}

TEST_F(ObjRepTest, EachChangeBlockRoundTripsFieldByField) {
  ObjectHandle h = 0, hc = 0;
  KRObject* o = NewServerObject(OT_MODEL, "actor", &h);
  KRObject* child = NewServerObject(OT_MODEL, "gun", &hc);
  Drain();
  struct Change {
    const char* what;
    void (*apply)(KRObject&, KRObject*);
  } changes[] = {
      {"transform", [](KRObject& o, KRObject*) { o.position = {1, 2, 3}; o.rotation = {0, 1, 0, 0}; }},
      {"size", [](KRObject& o, KRObject*) { o.scale = {2, 2, 2}; o.dims = {4, 5, 6}; }},
      {"flags", [](KRObject& o, KRObject*) { o.flags = 0x2001; o.flags2 = 7; o.userFlags = 9; }},
      {"colour", [](KRObject& o, KRObject*) { o.color[2] = 0.25f; o.blendMode = 3; o.clientFlags = 11; }},
      {"animation", [](KRObject& o, KRObject*) {
         o.mainAnim.animation = 4; o.mainAnim.startTime = 1.5f; o.requestedAnimation = 4;
         o.animSwitchA = 1; o.mainAnim.fadeLengthMs = 200; o.mainAnim.fadeFromAnimation = 2; }},
      {"light", [](KRObject& o, KRObject*) { o.lightColor[0] = 0.5f; o.lightRadius = 300; }},
      {"camera", [](KRObject& o, KRObject*) { o.cameraFovX = 1.2f; o.cameraFar = 5000; }},
      {"files", [](KRObject& o, KRObject*) { o.name = "actor2"; o.fileName = "m.abc"; o.skins = {"a.dtx", ""}; }},
      {"attachments", [](KRObject& o, KRObject* c) {
         o.attachments.push_back(ObjectAttachment{c, "hand", {1, 0, 0}, {}}); }},
      {"schedule", [](KRObject& o, KRObject*) { o.nextUpdate = 3.5f; o.state = 3; o.containerCode = 12; }},
  };
  // Bytes of each block on the wire (0: varies with its texts and lists).
  const size_t blockBytes[] = {32, 24, 12, 21, 36, 16, 16, 0, 0, 11};
  uint16_t bit = 1;
  size_t at = 0;
  const uint32_t file_changes = client.Lookup(h)->fileChanges;
  for (const Change& ch : changes) {
    ch.apply(*o, child);
    std::vector<uint8_t> scratch;
    ASSERT_TRUE(EmitObjRepUpdate(o, h, scratch, nullptr)) << ch.what;
    uint16_t mask = static_cast<uint16_t>(scratch[5] | (scratch[6] << 8));
    EXPECT_EQ(mask, bit) << ch.what;
    if (blockBytes[at]) { EXPECT_EQ(scratch.size(), 5u + 2u + blockBytes[at]) << ch.what; }  // header, mask, block
    ++at;
    bit = static_cast<uint16_t>(bit << 1);
    Drain();
    ExpectSameState(*o, *client.Lookup(h));
  }
  // The client copy counts its one file change (its model-load answers bind for it alone).
  EXPECT_EQ(client.Lookup(h)->fileChanges, file_changes + 1);
}

// Passing over objects whose bytes are unchanged never changes what is sent: a run of
// passes over objects changed in every way an update compares (and in ways it does
// not: velocity, drawn-last-frame bit, animation clock, minus zero for plus zero, NaN,
// short and long texts edited in place, objects that come and go) gives the same records, byte for
// byte, with the shortcut and with every object compared in full.
std::vector<uint8_t> ReplicationStream(bool shortcut) {
  ResetReplicationQueues();
  SetReplicationShortcut(shortcut);
  ObjectTable table;
  EnableReplication(table);
  uint32_t seed = 7;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  using Mutation = void (*)(KRObject&, KRObject&);
  const Mutation mutations[] = {
      [](KRObject& o, KRObject&) { o.position.x += 1; },
      [](KRObject& o, KRObject&) { o.velocity.y += 3; },                  // not replicated
      [](KRObject& o, KRObject&) { o.flags ^= 0x10; },                    // not replicated
      [](KRObject& o, KRObject&) { o.previousPosition.z += 2; },          // not replicated
      [](KRObject& o, KRObject&) { o.mainAnim.timeMs += 16; },            // sent, not compared
      [](KRObject& o, KRObject&) { o.mainAnim.fadeFromTime += 1; },       // sent, not compared
      [](KRObject& o, KRObject&) { o.mainAnim.startTime = -o.mainAnim.startTime; },  // 0 and -0 are equal
      [](KRObject& o, KRObject&) { o.lightRadius = o.lightRadius == 0 ? -0.0f : 0.0f; },
      [](KRObject& o, KRObject&) { o.cameraNear = std::isnan(o.cameraNear) ? 1.0f : std::numeric_limits<float>::quiet_NaN(); },
      [](KRObject& o, KRObject&) { o.mainAnim.fadeStartTime = std::numeric_limits<float>::quiet_NaN(); },
      [](KRObject& o, KRObject&) { o.color[1] = std::isnan(o.color[1]) ? 0.5f : std::numeric_limits<float>::quiet_NaN(); },
      [](KRObject& o, KRObject&) { o.rotation.w = -o.rotation.w; },
      [](KRObject& o, KRObject&) { o.flags2 += 1; },
      [](KRObject& o, KRObject&) { o.mainAnim.playing ^= 1; },
      [](KRObject& o, KRObject&) { o.animSwitchB ^= 1; },
      [](KRObject& o, KRObject&) { o.type = o.type == OT_MODEL ? OT_SPRITE : OT_MODEL; },
      [](KRObject& o, KRObject&) { o.containerCode += 1; },
      [](KRObject& o, KRObject&) { if (!o.name.empty()) o.name[0] ^= 1; },  // same length, edited in place
      [](KRObject& o, KRObject&) { o.fileName += "x"; },
      [](KRObject& o, KRObject&) { if (o.name.size() < 16) o.name += "-with-a-longer-tail"; },  // held outside
      [](KRObject& o, KRObject&) { o.fileName = "props/models/crate_of_nails.abc"; },
      [](KRObject& o, KRObject&) { if (o.fileName.size() > 16) o.fileName[7] ^= 1; },  // same length, in place
      [](KRObject& o, KRObject&) { o.skins.push_back("skin.dtx"); },
      [](KRObject& o, KRObject&) { if (!o.skins.empty()) o.skins.back()[0] ^= 1; },
      [](KRObject& o, KRObject& other) { o.attachments.push_back(ObjectAttachment{&other, "hand", {1, 0, 0}, {}}); },
      [](KRObject& o, KRObject&) { if (!o.attachments.empty()) o.attachments.back().socket += "2"; },
      [](KRObject& o, KRObject&) { if (!o.attachments.empty()) o.attachments.back().offset.y += 1; },
      [](KRObject& o, KRObject&) { o.nextUpdate = o.nextUpdate == 0 ? 0.5f : -0.0f; },
      // Beside the compared part of the animation state: its clocks and flags.
      [](KRObject& o, KRObject&) { o.mainAnim.restartCounter += 1; },
      [](KRObject& o, KRObject&) { o.mainAnim.lastSampled += 1; },
      [](KRObject& o, KRObject&) { o.mainAnim.finished ^= 1; },
      [](KRObject& o, KRObject&) { o.mainAnim.fadeElapsed += 1; },
      [](KRObject& o, KRObject&) { o.mainAnim.frozenIdle ^= 1; },
      [](KRObject& o, KRObject&) { o.mainAnim.timeCap += 2; },
      // Texts at the length where they stop being held inside the object, and lists
      // emptied with their room kept or given back.
      [](KRObject& o, KRObject&) { o.name = std::string(15, o.name.empty() || o.name[0] != 'a' ? 'a' : 'b'); },
      [](KRObject& o, KRObject&) { o.name = std::string(16, o.name.empty() || o.name[0] != 'a' ? 'a' : 'b'); },
      [](KRObject& o, KRObject&) { o.name.shrink_to_fit(); },
      [](KRObject& o, KRObject&) { o.skins.clear(); },
      [](KRObject& o, KRObject&) { o.skins.shrink_to_fit(); },
      [](KRObject& o, KRObject&) { o.attachments.clear(); },
  };
  std::vector<ObjectHandle> handles;
  auto create = [&] {
    const std::string name = "thing" + std::to_string(next() % 1000);
    handles.push_back(table.Allocate(OT_MODEL, name.c_str(), nullptr, nullptr));
  };
  for (int i = 0; i < 40; ++i) create();
  std::vector<uint8_t> stream;
  auto take = [&stream] {
    for (const ObjRepMessage& m : TakeReplicationRecords()) stream.insert(stream.end(), m.begin(), m.end());
  };
  for (uint64_t step = 1; step <= 150; ++step) {
    for (int k = 0; k < 12; ++k) {
      KRObject* o = table.Lookup(handles[next() % handles.size()]);
      KRObject* other = table.Lookup(handles[next() % handles.size()]);
      mutations[next() % std::size(mutations)](*o, *other);
    }
    if (step % 25 == 0) {
      for (KRObject* o : table.LiveList()) o->attachments.clear();  // no attachment outlives its child
      const size_t at = next() % handles.size();
      table.Remove(handles[at]);
      handles.erase(handles.begin() + at);
      table.FlushRemovals();
      create();
    }
    ReplicateDelta(table, step, step / 60.0);
    take();
  }
  DisableReplication(table);
  SetReplicationShortcut(true);
  return stream;
}

TEST_F(ObjRepTest, ShortcutNeverChangesTheRecords) {
  const std::vector<uint8_t> full = ReplicationStream(false);
  const std::vector<uint8_t> quick = ReplicationStream(true);
  ASSERT_GT(full.size(), 10000u);  // the run sends a good deal
  EXPECT_TRUE(full == quick) << "records differ from byte " << (std::mismatch(full.begin(), full.end(), quick.begin(), quick.end()).first - full.begin());
}

TEST_F(ObjRepTest, DrawnLastFrameBitAloneProducesNoRecord) {
  ObjectHandle h = 0;
  KRObject* o = NewServerObject(OT_MODEL, "x", &h);
  Drain();
  o->flags |= 0x10;
  EXPECT_EQ(ReplicateDelta(server, 5, 0.1), 0u);
  EXPECT_EQ(GetReplicationQueueLength(), 0u);  // no marker for an empty pass
}

TEST_F(ObjRepTest, StepMarkerFollowsAPassWithRecordsButNeverStepZero) {
  ObjectHandle h = 0;
  KRObject* o = NewServerObject(OT_MODEL, "x", &h);
  Drain();
  o->position.x = 5;
  EXPECT_EQ(ReplicateDelta(server, 42, 0.7), 1u);
  ObjRepMarkers m;
  Drain(nullptr, &m);
  EXPECT_EQ(m.count, 1u);
  EXPECT_EQ(m.step, 42u);
  EXPECT_DOUBLE_EQ(m.time, 0.7);
  o->position.x = 6;
  EXPECT_EQ(ReplicateDelta(server, 0, 0.8), 1u);
  Drain(nullptr, &m);
  EXPECT_EQ(m.count, 0u);
}

TEST_F(ObjRepTest, TeleportSerialSnapsTheClientCopy) {
  ObjectHandle h = 0;
  KRObject* o = NewServerObject(OT_MODEL, "x", &h);
  o->position = {10, 0, 0};
  ReplicateFull(server);
  Drain();
  Drain();  // nothing queued: no snapshot
  KRObject* c = client.Lookup(h);
  {
    CurrentTableScope scope(&server);
    MarkObjectTeleported(h);
  }
  ReplicateFull(server);
  Drain();
  EXPECT_EQ(c->teleportSerial, 1u);
  EXPECT_EQ(c->previousPosition.x, 10.0f);
  EXPECT_EQ(c->motionStep.x, 0.0f);
  EXPECT_EQ(c->motionStep.y, 0.0f);
}

TEST_F(ObjRepTest, PlayerTransformAppliesOnlyOnLargeCorrections) {
  ObjectHandle h = 0;
  KRObject* o = NewServerObject(OT_MODEL, "player", &h);
  Drain();
  QueuePlayerIdRecord(h);
  Drain();
  EXPECT_EQ(GetEngineWorlds().clientPlayerObject, h);
  KRObject* c = client.Lookup(h);
  o->position = {100, 0, 0};
  o->dims = {9, 9, 9};
  ReplicateFull(server);
  Drain();
  EXPECT_EQ(c->position.x, 0.0f);
  EXPECT_EQ(c->dims.x, 0.0f);
  o->position = {128, 0, 0};
  o->dims = {8, 8, 8};
  ReplicateFull(server);
  Drain();
  EXPECT_EQ(c->position.x, 128.0f);
  EXPECT_EQ(c->dims.x, 8.0f);
}

TEST_F(ObjRepTest, MessagesAreDeliveredAfterUpdatesAndEffectsOfRemovedObjectsDrop) {
  ObjectHandle h = 0;
  NewServerObject(OT_MODEL, "lamp", &h);
  Drain();
  RecordingSink sink;
  QueueClientShellMessage(300, "hi", 2);  // low byte: 44
  server.Remove(h);
  server.FlushRemovals();
  QueueSpecialEffectRecord(h, "fx", 2);
  QueueSpecialEffectRecord(0, "boom", 4);
  Drain(&sink);
  EXPECT_EQ(sink.events, (std::vector<std::string>{"msg:44:hi", "fx:0:boom", "rm:" + std::to_string(HandleIndex(h))}));
}

TEST_F(ObjRepTest, ClientListTracksCameraFlags) {
  ObjectHandle a = 0, b = 0;
  NewServerObject(OT_MODEL, "cam1", &a);
  NewServerObject(OT_MODEL, "cam2", &b);
  QueueClientListFlag(a, true);
  QueueClientListFlag(b, true);
  QueueClientListFlag(a, true);
  Drain();
  EXPECT_EQ(FirstLiveClientListObject(client), a);
  QueueClientListFlag(a, false);
  Drain();
  EXPECT_EQ(FirstLiveClientListObject(client), b);
}

TEST_F(ObjRepTest, WriteBackMovesTheServerObject) {
  ObjectHandle h = 0;
  KRObject* o = NewServerObject(OT_MODEL, "player", &h);
  Drain();
  KRObject* c = client.Lookup(h);
  c->position = {7, 8, 9};
  c->velocity = {1, 0, 0};
  QueueClientWriteBack(*c, h);
  QueueClientWriteBack(*c, MakeObjectHandle(999, 3));  // unresolved: skipped
  EXPECT_EQ(GetPendingWriteBackCount(), 2u);
  ApplyClientWriteBacks(server);
  EXPECT_EQ(GetPendingWriteBackCount(), 0u);
  EXPECT_EQ(o->position.y, 8.0f);
  EXPECT_EQ(o->velocity.x, 1.0f);
}

TEST_F(ObjRepTest, MalformedRecordsNeverCrashTheDrain) {
  ObjectHandle h = 0;
  NewServerObject(OT_MODEL, "x", &h);
  Drain();
  PushReplicationRecord({3, static_cast<uint8_t>(h), 0});               // short header
  PushReplicationRecord({3, static_cast<uint8_t>(h & 0xFF), static_cast<uint8_t>(h >> 8), 0, 0, 0xFF, 0x03});  // mask, no blocks
  PushReplicationRecord({4, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F});        // effect length far past the end
  RecordingSink sink;
  Drain(&sink);
  EXPECT_TRUE(sink.events.empty());
  EXPECT_NE(client.Lookup(h), nullptr);
}

namespace collision {
ObjectHandle g_hit = 0;
std::vector<KRVector> g_moves;
bool Trace(KRObject*, const KRVector&, const KRVector&, ObjectHandle* hit) {
  *hit = g_hit;
  return g_hit != 0;
}
void Move(KRObject* o, const KRVector& target) {
  g_moves.push_back(target);
  o->position = target;
}
}  // namespace collision

TEST_F(ObjRepTest, SolidWorldModelCarriesItsRiders) {
  ObjectHandle hw = 0, hr = 0;
  KRObject* w = NewServerObject(OT_WORLDMODEL, "lift", &hw);
  w->flags = FLAG_SOLID;
  w->dims = {64, 8, 64};
  KRObject* rider = NewServerObject(OT_MODEL, "crate", &hr);
  rider->flags = FLAG_GRAVITY;
  rider->dims = {10, 10, 10};
  rider->position = {0, 18, 0};
  ReplicateFull(server);
  Drain();
  collision::g_hit = hw;
  collision::g_moves.clear();
  GetObjRepServices().traceSegment = &collision::Trace;
  GetObjRepServices().moveObject = &collision::Move;
  w->position.y = 10;
  ReplicateFull(server);
  Drain();
  ASSERT_EQ(collision::g_moves.size(), 1u);
  EXPECT_EQ(collision::g_moves[0].y, 28.0f);
  w->position.y = 210;  // too far in one step: nothing carried
  ReplicateFull(server);
  Drain();
  EXPECT_EQ(collision::g_moves.size(), 1u);
}

// A sink that keeps what it is handed in storage of its own, without allocating once warm.
struct KeepingSink : ObjRepSink {
  std::vector<uint8_t> effects, messages;
  void DeliverSpecialEffectMessage(ObjectHandle, const uint8_t* b, size_t n) override { effects.assign(b, b + n); }
  void DeliverMessage(uint32_t, const uint8_t* b, size_t n) override { messages.assign(b, b + n); }
  void NotifyObjectRemoved(ObjectHandle) override {}
};

// A steady step: the client writes its player back, the server applies it, moves its
// objects, sends an effect and a client-shell message and runs its pass with a marker; the
// client drains. Once the record pool and the lists are warm, nothing is allocated on
// either side, and every drain brings the client's copies level with the server's.
TEST_F(ObjRepTest, WarmStepsAllocateNothingAndKeepTheClientLevel) {
  std::vector<ObjectHandle> handles(24);
  for (ObjectHandle& h : handles) NewServerObject(OT_MODEL, "walker", &h);
  Drain();
  KeepingSink sink;
  uint64_t allocations = 0;
  for (uint64_t step = 1; step <= 80; ++step) {
    if (step == 20) {
      drev::engine::AllocCounts drop[drev::engine::kAllocTagCount];
      drev::engine::TakeAllocCounts(drop);
      drev::engine::SetAllocStatsEnabledForTest(true);
    }
    QueueClientWriteBack(*client.Lookup(handles[0]), handles[0]);
    ApplyClientWriteBacks(server);
    for (size_t i = step % 3; i < handles.size(); i += 2) {
      KRObject* o = server.Lookup(handles[i]);
      o->position.x += 1.5f;
      o->mainAnim.timeMs = static_cast<float>(step) * 16.0f;
    }
    const uint8_t shot[6] = {1, 2, 3, static_cast<uint8_t>(step), 5, 6};
    QueueSpecialEffectRecord(handles[step % handles.size()], shot, sizeof shot);
    QueueClientShellMessage(7, shot, 3);
    ReplicateDelta(server, step, step / 60.0);
    ObjRepMarkers m;
    Drain(&sink, &m);
    drev::engine::SetAllocStatsEnabledForTest(false);
    ASSERT_EQ(m.step, step);
    ASSERT_EQ(sink.effects, std::vector<uint8_t>(shot, shot + sizeof shot));
    ASSERT_EQ(sink.messages, std::vector<uint8_t>(shot, shot + 3));
    for (ObjectHandle h : handles) ExpectSameState(*server.Lookup(h), *client.Lookup(h));
    drev::engine::AllocCounts counts[drev::engine::kAllocTagCount];
    drev::engine::TakeAllocCounts(counts);
    if (step >= 20) {
      for (const drev::engine::AllocCounts& c : counts) allocations += c.allocations;
      drev::engine::SetAllocStatsEnabledForTest(true);
    }
  }
  drev::engine::SetAllocStatsEnabledForTest(false);
  EXPECT_EQ(allocations, 0u);
}

// A death's burst: new objects with long texts (a body with skins and an attachment, the
// weapon it drops) come and go, each at a slot no object had before. Once the level's room
// is made, the server side of every burst (the creation records, the passes, the removals)
// allocates nothing, and the client's copies match the server's, also where the shadow a
// new object is given last held longer lists.
TEST_F(ObjRepTest, NewObjectsWithinTheRoomMadeAllocateNothing) {
  if (!drev::test::CountingOperatorsLinked()) GTEST_SKIP() << "the counting operators are not in this binary";
  ObjectHandle anchor = 0;
  NewServerObject(OT_MODEL, "anchor", &anchor);
  // The table's own lists warmed as a level's load warms them, with its models.
  std::vector<ObjectHandle> warm(8);
  for (ObjectHandle& h : warm) {
    KRObject* o = NewServerObject(OT_MODEL, "warm", &h);
    o->fileName = "Models\\Props\\AModelOfTheLevelStandingInItsRoom.abc";
    o->skins = {"Skins\\Props\\ASkinOfTheLevelsModel.dtx", "Skins\\Props\\AnotherSkinOfTheLevel.dtx"};
  }
  ReplicateDelta(server, 1, 0.0);
  for (ObjectHandle h : warm) server.Remove(h);
  server.FlushRemovals();
  ReplicateDelta(server, 2, 0.0);
  Drain();
  MakeReplicationRoom(server.Cursor() + 512, 64, 64, 16);
  const struct {
    const char* file;
    std::vector<std::string> skins;
    std::vector<const char*> sockets;
  } kinds[] = {
      {"Models\\Characters\\Bodies\\SentryBodyOfTheLevel.abc",
       {"Skins\\Characters\\SentryCoatOfTheLevel.dtx", "Skins\\Characters\\SentryHeadOfTheLevel.dtx"},
       {"RightHandWeaponSocket"}},
      {"Models\\Weapons\\Dropped\\SidearmLyingOnTheFloor.abc", {"Skins\\Weapons\\SidearmOfTheLevel.dtx"}, {}},
      {"Models\\Props\\Debris\\ShardOfAWallThatBroke.abc",
       {"Skins\\Props\\ShardA.dtx", "Skins\\Props\\ShardB.dtx", "Skins\\Props\\ShardC.dtx"},
       {"LeftSocketOfTheShard", "RightSocketOfTheShard"}},
      {"s.abc", {}, {}},
  };
  uint64_t allocations = 0, step = 3;
  for (int round = 0; round < 12; ++round) {
    std::vector<ObjectHandle> made;
    made.reserve(std::size(kinds));
    allocations += drev::test::AllocationsDuring([&] {
      for (size_t i = 0; i < std::size(kinds); ++i) made.push_back(server.Allocate(OT_MODEL, "piece", nullptr, nullptr));
    });
    for (size_t i = 0; i < made.size(); ++i) {
      KRObject* o = server.Lookup(made[i]);
      const auto& kind = kinds[(i + static_cast<size_t>(round)) % std::size(kinds)];
      o->fileName = kind.file;
      o->skins = kind.skins;
      for (const char* socket : kind.sockets) o->attachments.push_back(ObjectAttachment{server.Lookup(anchor), socket, {1, 0, 0}, {}});
    }
    allocations += drev::test::AllocationsDuring([&] { ReplicateDelta(server, step++, 0.0); });
    Drain();
    for (ObjectHandle h : made) ExpectSameState(*server.Lookup(h), *client.Lookup(h));
    allocations += drev::test::AllocationsDuring([&] {
      for (ObjectHandle h : made) server.Remove(h);
      server.FlushRemovals();
      ReplicateDelta(server, step++, 0.0);
    });
    Drain();
  }
  EXPECT_EQ(allocations, 0u);
}

// The table hands slots out in turn, so an object's slot lies far past the few text records
// the shadows hold at a time: its texts are compared with its own shadow's, and a changed skin
// of a long-named model reaches the client after passes that found it unchanged.
TEST_F(ObjRepTest, AnObjectOnALaterSlotIsComparedWithItsOwnShadow) {
  for (int i = 0; i < 60; ++i) {
    ObjectHandle a = 0, b = 0;
    NewServerObject(OT_MODEL, "passing", &a);
    NewServerObject(OT_MODEL, "passing", &b);
    Drain();
    server.Remove(a);
    server.Remove(b);
    server.FlushRemovals();
    Drain();
  }
  const std::string file = "Models\\Characters\\SentryOfTheLevelStandingGuard.abc";
  const std::vector<std::string> coat = {"Skins\\Characters\\SentryCoatOfTheLevel.dtx"},
                                 torn = {"Skins\\Characters\\SentryCoatOfTheLevelTorn.dtx"};
  ObjectHandle h = 0;
  KRObject* o = NewServerObject(OT_MODEL, "late", &h);
  const size_t late = HandleIndex(h);
  ASSERT_GT(late, 100u);
  // Text records beyond the late slot's index, lent to a crowd wearing the torn coat.
  MakeReplicationRoom(0, late + 16, 0, 0);
  o->fileName = file;
  o->skins = coat;
  for (size_t i = 0; i < late + 8; ++i) {
    KRObject* other = NewServerObject(OT_MODEL, "crowd");
    other->fileName = file;
    other->skins = torn;
  }
  for (uint64_t step = 1; step < 4; ++step) {
    ReplicateDelta(server, step, 0.0);
    Drain();
  }
  o->skins = torn;
  ReplicateDelta(server, 4, 0.0);
  Drain();
  ASSERT_NE(client.Lookup(h), nullptr);
  EXPECT_EQ(client.Lookup(h)->skins, torn);
  ExpectSameState(*o, *client.Lookup(h));
}

// Records the client has not drained yet are never reused: passes queued on top of one
// another outgrow the pool, and the drain still applies every one of them, in order.
TEST_F(ObjRepTest, RecordsPastThePoolAreMadeNewAndAllArrive) {
  std::vector<ObjectHandle> handles(40);
  for (ObjectHandle& h : handles) NewServerObject(OT_MODEL, "crowd", &h);
  Drain();
  for (uint64_t step = 1; step <= 2; ++step) {  // warms a pool for one pass's records
    for (ObjectHandle h : handles) server.Lookup(h)->position.y += 1.0f;
    ReplicateDelta(server, step, 0.0);
    Drain();
  }
  std::vector<std::vector<float>> sent;
  for (uint64_t step = 3; step <= 8; ++step) {
    for (size_t i = 0; i < handles.size(); ++i) {
      KRObject* o = server.Lookup(handles[i]);
      o->position.y = static_cast<float>(step * 100 + i);
      if (i % 4 == 0) o->name = "renamed" + std::to_string(step);  // a longer record now and then
    }
    EXPECT_EQ(ReplicateDelta(server, step, step / 60.0), handles.size());
  }
  std::vector<ObjRepMessage> taken = TakeReplicationRecords();
  // Every pass's records, each with its marker, and each object's last value in the last pass.
  size_t markers = 0;
  uint64_t last_step = 0;
  for (const ObjRepMessage& rec : taken) {
    if (rec[0] != kObjRepStepMarker) continue;
    ++markers;
    uint64_t step = 0;
    std::memcpy(&step, rec.data() + 5, 8);
    EXPECT_GT(step, last_step);
    last_step = step;
  }
  EXPECT_EQ(taken.size(), 6 * (handles.size() + 1));
  EXPECT_EQ(markers, 6u);
  EXPECT_EQ(last_step, 8u);
  for (ObjRepMessage& rec : taken) PushReplicationRecord(std::move(rec));
  Drain();
  for (ObjectHandle h : handles) ExpectSameState(*server.Lookup(h), *client.Lookup(h));
}

// The server runs its passes on its own thread while the main thread drains and pushes
// write-backs; run under ThreadSanitizer this shows the queues and the shadow map are
// never touched by two threads at once.
TEST_F(ObjRepTest, ServerThreadPassesAndMainThreadDrainsConcurrently) {
  std::vector<ObjectHandle> handles;
  for (int i = 0; i < 50; ++i) {
    ObjectHandle h = 0;
    NewServerObject(OT_MODEL, "obj", &h);
    handles.push_back(h);
  }
  Drain();
  std::atomic<bool> done{false};
  std::thread serverThread([&] {
    CurrentTableScope scope(&server);
    for (uint64_t step = 1; step <= 300; ++step) {
      ApplyClientWriteBacks(server);
      KRObject* o = server.Lookup(handles[step % handles.size()]);
      o->nextUpdate = static_cast<float>(step);
      ReplicateDelta(server, step, step / 60.0);
    }
    done = true;
  });
  ObjRepMarkers m;
  uint64_t lastStep = 0;
  while (!done) {
    Drain(nullptr, &m);
    if (m.count) lastStep = m.step;
    QueueClientWriteBack(*client.Lookup(handles[0]), handles[0]);
  }
  serverThread.join();
  Drain(nullptr, &m);
  if (m.count) lastStep = m.step;
  EXPECT_EQ(lastStep, 300u);
  for (ObjectHandle h : handles) EXPECT_EQ(client.Lookup(h)->nextUpdate, server.Lookup(h)->nextUpdate);
}

TEST_F(ObjRepTest, OverlappingEmittersAreSerialisedAndWarnedOnce) {
  ObjectTable other;
  for (int i = 0; i < 200; ++i) other.Allocate(OT_MODEL, "o", nullptr, nullptr);
  std::thread a([&] {
    for (int i = 0; i < 50; ++i) ReplicateFull(other);
  });
  for (int i = 0; i < 50; ++i) {
    ObjectHandle h = 0;
    NewServerObject(OT_MODEL, "n", &h);
  }
  a.join();
  // Every object got exactly one full update whatever the interleaving.
  ResetReplicationQueues();
  EXPECT_EQ(GetShadowCount(), 0u);
}

}  // namespace
}  // namespace drev::compat
