/*
 * Exercises the object table directly, then the layer that decides which table a thread works on.
 * A handle packs a 16-bit index with a 16-bit generation, and the tests follow it from Allocate
 * through Lookup and Remove to FlushRemovals, after which the old handle stops resolving. The
 * later tests join a server table and a client table with SetupEngineWorlds and reach objects
 * through free functions that use the calling thread's current table. That layer keeps state
 * outside the tables, so its fixture resets it after each test.
 */
#include "engine/server/object_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "engine/server/engine_worlds.h"
#include "support/alloc_counting.h"

namespace {

using namespace drev::compat;

TEST(ObjectTable, HandlesCarryGenerationsAndRotateThroughTheRange) {
  ObjectTable t;
  ObjectHandle first = t.Allocate(1, "a", nullptr, nullptr);
  // Index 1 with generation 0: the cursor starts at 1, because index 0 is reserved for "no
  // object".
  EXPECT_EQ(first, 1u);
  t.Remove(first);
  t.FlushRemovals();
  EXPECT_EQ(t.Lookup(first), nullptr);
  ObjectHandle second = t.Allocate(1, nullptr, nullptr, nullptr);
  EXPECT_EQ(HandleIndex(second), 2);  // rotation, not the lowest free index
  // The upper bound is exclusive. With 2 occupied, the search has to wrap to 1, whose generation
  // went up when the first object was freed: (1 << 16) | 1 = 65537.
  t.SetIndexRange(1, 3);              // only 1 and 2; 2 is taken
  ObjectHandle reused = t.Allocate(1, nullptr, nullptr, nullptr);
  EXPECT_EQ(reused, 65537u);  // index 1, generation 1
  // The old and new handles share index 1, so only the generation keeps the old one from reaching
  // the new object.
  EXPECT_EQ(t.Lookup(first), nullptr);
  EXPECT_NE(t.Lookup(reused), nullptr);
  EXPECT_EQ(t.HandleOf(t.Lookup(reused)), reused);
  EXPECT_EQ(t.HandleAtIndex(1), reused);
  EXPECT_EQ(t.HandleAtIndex(0), 0u);
  EXPECT_EQ(t.HandleAtIndex(0xFFFF), 0u);
}

TEST(ObjectTable, IndexZeroNeverResolves) {
  ObjectTable t;
  t.Allocate(1, nullptr, nullptr, nullptr);
  // Generation 0 at index 0 is the null handle itself; the other two show that a non-zero
  // generation does not make index 0 usable.
  for (uint16_t gen : {0, 1, 0xFFFF}) EXPECT_EQ(t.Lookup(MakeObjectHandle(0, gen)), nullptr);
  EXPECT_EQ(t.Lookup(MakeObjectHandle(1, 5)), nullptr);  // wrong generation
  EXPECT_EQ(t.HandleOf(nullptr), 0u);
}

TEST(ObjectTable, AllocationKeepsNameTransformAndDefaults) {
  ObjectTable t;
  KRVector pos{1, 2, 3};
  KRRotation rot{0, 1, 0, 0};
  KRObject* o = t.Lookup(t.Allocate(2, "door", &pos, &rot));
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->type, 2);
  EXPECT_EQ(o->name, "door");
  EXPECT_EQ(o->position.z, 3.0f);
  EXPECT_EQ(o->rotation.y, 1.0f);
  // Nothing below was passed to Allocate, so these are the values a record starts with. Several
  // are not zero, so zero-filling a record would not be enough.
  EXPECT_EQ(o->scale.x, 1.0f);
  EXPECT_EQ(o->color[3], 1.0f);
  EXPECT_EQ(o->animSwitchB, 1);
  EXPECT_FLOAT_EQ(o->cameraFar, 10000.0f);
  EXPECT_EQ(o->mainAnim.lastSampled, -1.0f);
}

TEST(ObjectTable, FullRangeRefusesAndChangesNothing) {
  ObjectTable t;
  // Half-open range: 10, 11 and 12 give exactly three places.
  t.SetIndexRange(10, 13);
  for (int i = 0; i < 3; ++i) EXPECT_NE(t.Allocate(1, nullptr, nullptr, nullptr), 0u);
  // Taken after the three successful allocations, so a refused one that still counted as a change
  // would show up below.
  uint64_t changes = t.GetChangeCount();
  EXPECT_EQ(t.Allocate(1, nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(t.GetObjectCount(), 3u);
  EXPECT_EQ(t.GetChangeCount(), changes);
  // Equal bounds make an empty range, which must refuse at once rather than search for ever.
  t.SetIndexRange(5, 5);
  EXPECT_EQ(t.Allocate(1, nullptr, nullptr, nullptr), 0u);
}

TEST(ObjectTable, RemovalIsDeferredToTheFlushAndQueuedOnce) {
  ObjectTable t;
  std::vector<std::pair<ObjectHandle, int>> events;
  // The hook gets the user pointer back untyped, so the cast in it must name exactly the type of
  // the vector passed here. It is called with 1 on creation and 0 on removal.
  t.SetCreateRemoveHook(
      [](KRObject* o, ObjectHandle h, int created, void* user) {
        static_cast<std::vector<std::pair<ObjectHandle, int>>*>(user)->push_back({h, created});
      },
      &events);
  ObjectHandle a = t.Allocate(1, nullptr, nullptr, nullptr);
  ObjectHandle b = t.Allocate(1, nullptr, nullptr, nullptr);
  ObjectHandle c = t.Allocate(1, nullptr, nullptr, nullptr);
  t.Remove(a);
  // The second Remove of the same handle must not queue it again, or the flush would free the
  // record twice and report it twice.
  t.Remove(a);
  t.Remove(c);
  EXPECT_NE(t.Lookup(a), nullptr);  // readable until the end of the tick
  EXPECT_TRUE(t.Lookup(a)->removePending);
  EXPECT_EQ(t.GetObjectCount(), 3u);
  t.FlushRemovals();
  EXPECT_EQ(t.GetObjectCount(), 1u);
  EXPECT_EQ(t.Lookup(a), nullptr);
  EXPECT_EQ(t.Lookup(c), nullptr);
  ASSERT_EQ(t.LiveList().size(), 1u);
  EXPECT_EQ(t.HandleOf(t.LiveList()[0]), b);
  // Hook: three creations, then removals most recent first, once each.
  std::vector<std::pair<ObjectHandle, int>> expected = {{a, 1}, {b, 1}, {c, 1}, {c, 0}, {a, 0}};
  EXPECT_EQ(events, expected);
}

TEST(ObjectTable, FlushDropsAttachmentsToFreedChildren) {
  ObjectTable t;
  // The raw pointer is used after further allocations, so the test also depends on records staying
  // at the same address while the table grows.
  KRObject* parent = t.Lookup(t.Allocate(1, nullptr, nullptr, nullptr));
  ObjectHandle childHandle = t.Allocate(1, nullptr, nullptr, nullptr);
  KRObject* keep = t.Lookup(t.Allocate(1, nullptr, nullptr, nullptr));
  parent->attachments.push_back({t.Lookup(childHandle), "", {}, {}});
  // An attachment without a child is not one whose child was freed: it must survive the flush, and
  // the order of the remaining entries must hold.
  parent->attachments.push_back({nullptr, "", {}, {}});
  parent->attachments.push_back({keep, "", {}, {}});
  t.Remove(childHandle);
  t.FlushRemovals();
  ASSERT_EQ(parent->attachments.size(), 2u);
  EXPECT_EQ(parent->attachments[0].child, nullptr);
  EXPECT_EQ(parent->attachments[1].child, keep);
}

TEST(ObjectTable, ClearFreesEverythingAndKeepsGenerations) {
  ObjectTable t;
  ObjectHandle a = t.Allocate(1, nullptr, nullptr, nullptr);
  t.Remove(a);
  t.FlushRemovals();
  ObjectHandle b = t.Allocate(1, nullptr, nullptr, nullptr);
  t.Clear();
  EXPECT_EQ(t.GetObjectCount(), 0u);
  EXPECT_EQ(t.Lookup(b), nullptr);
  EXPECT_EQ(t.Cursor(), 1);
  // Leaves index 1 as the sole candidate. It was freed once before Clear and stood empty during
  // it, so generation 1 proves the counters survive; had Clear reset them, the handle would be 1
  // again and could match one given out earlier.
  t.SetIndexRange(1, 2);
  EXPECT_EQ(t.Allocate(1, nullptr, nullptr, nullptr), MakeObjectHandle(1, 1));
}

TEST(ObjectTable, ContainerQueriesAreInclusiveAndCapped) {
  ObjectTable t;
  for (int i = 0; i < 3; ++i) {
    KRObject* o = t.Lookup(t.Allocate(9, nullptr, nullptr, nullptr));
    o->flags = FLAG_CONTAINER;
    // dims are half sizes: each container spans -10 to 10 on every axis around the origin.
    o->dims = {10, 10, 10};
  }
  KRObject* plain = t.Lookup(t.Allocate(1, nullptr, nullptr, nullptr));
  // Large enough to hold every point asked for below, so it would raise the counts if the
  // container flag were not checked.
  plain->dims = {100, 100, 100};
  ObjectHandle out[4] = {};
  // Three containers match but the buffer takes two; the result is the number written, not the
  // number found.
  EXPECT_EQ(t.FindContainersAtPoint({0, 0, 0}, out, 2), 2u);
  EXPECT_NE(out[1], 0u);
  EXPECT_EQ(t.FindContainersAtPoint({10, -10, 10}, out, 4), 3u);  // on the face counts
  EXPECT_EQ(t.FindContainersAtPoint({10.01f, 0, 0}, out, 4), 0u);
  // The box spans x from 10 to 20 and so only shares the face at x = 10 with the containers, which
  // still counts as touching.
  EXPECT_EQ(t.FindContainersTouchingBox({15, 0, 0}, {5, 0, 0}, out, 4), 3u);
  EXPECT_EQ(t.FindContainersAtPoint({0, 0, 0}, nullptr, 4), 0u);
  EXPECT_EQ(t.FindContainersAtPoint({0, 0, 0}, out, 0), 0u);
}

TEST(ObjectTable, AttachmentsArePlacedNineLevelsDeep) {
  ObjectTable t;
  std::vector<KRObject*> chain;
  for (int i = 0; i < 11; ++i) chain.push_back(t.Lookup(t.Allocate(1, nullptr, nullptr, nullptr)));
  // Links eleven objects into one chain, each child one unit above its parent. Starting from y =
  // 0, the object at depth n should land at y = n.
  for (int i = 0; i < 10; ++i) chain[i]->attachments.push_back({chain[i + 1], "", {0, 1, 0}, {}});
  chain[0]->position = {5, 0, 0};
  chain[0]->PlaceAttachments();
  EXPECT_EQ(chain[9]->position.y, 9.0f);  // placed
  EXPECT_EQ(chain[10]->position.y, 0.0f);  // the tenth level is not
  EXPECT_EQ(chain[9]->position.x, 5.0f);

  // Offsets turn with the parent.
  KRObject* p = chain[0];
  p->rotation = {0, 0.70710678f, 0, 0.70710678f};  // yaw 90: forward becomes +X
  // Two units forward become two units along +X after the turn, so the child lands at 5 + 2 = 7.
  // The comparison allows a small error because the quaternion is rounded.
  p->attachments[0].offset = {0, 0, 2};
  p->PlaceAttachments();
  EXPECT_NEAR(chain[1]->position.x, 7.0f, 1e-5f);
}

TEST(ObjectTable, NormalizeRotation) {
  // Close enough to unit length to be left alone; the exact comparison shows that the value is not
  // rescaled.
  KRRotation a{0, 0, 0, 1.00005f};
  NormalizeRotation(a);
  EXPECT_EQ(a.w, 1.00005f);
  KRRotation b{0, 0, 0, 2};
  NormalizeRotation(b);
  EXPECT_EQ(b.w, 1.0f);
  // A zero quaternion has no direction to scale and dividing by its length would fail, so it
  // becomes the identity.
  KRRotation c{0, 0, 0, 0};
  NormalizeRotation(c);
  EXPECT_EQ(c.w, 1.0f);
}

TEST(ObjectTable, SkinsFromARequestKeepInnerEmptyNames) {
  KRObject o;
  ObjectCreateStruct ocs;
  std::strcpy(ocs.skinNames[0], "a.dtx");
  // Slot 1 stays empty. The list runs to the last name in use, so the gap remains as an empty
  // entry and c.dtx keeps its position 2.
  std::strcpy(ocs.skinNames[2], "c.dtx");
  o.SetSkinsFromCreateStruct(ocs);
  ASSERT_EQ(o.skins.size(), 3u);
  EXPECT_EQ(o.skins[1], "");
  // A request without names must also clear what an earlier one set.
  o.SetSkinsFromCreateStruct(ObjectCreateStruct{});
  EXPECT_TRUE(o.skins.empty());
}

// Records of removed objects serve the next ones: the new object finds a record as a fresh
// one would be (every field, the texts and lists empty), and with the room made ahead its
// file name, skins, attachment and effect message allocate nothing; past the number kept,
// records are freed.
TEST(ObjectTable, KeptRecordsServeNewObjectsAsNewWithoutAllocating) {
  ObjectTable t;
  t.KeepRemovedRecords(3);
  // The records are made ahead: the count is already three although no object has been removed
  // yet.
  EXPECT_EQ(t.KeptRecordCount(), 3u);
  ObjectCreateStruct ocs;
  // Long enough not to fit in the space a std::string usually holds inside itself, so storing them
  // without room made ahead would allocate.
  std::strcpy(ocs.skinNames[0], "Skins\\Characters\\SentryCoatOfTheLevel.dtx");
  std::strcpy(ocs.skinNames[1], "Skins\\Characters\\SentryHeadOfTheLevel.dtx");
  const std::vector<uint8_t> effect(100, 7);
  std::vector<ObjectHandle> made;
  // The test's own list must not allocate inside the measured part; clear() at the end of each
  // burst keeps this capacity.
  made.reserve(3);
  auto burst = [&] {
    for (int i = 0; i < 3; ++i) {
      KRObject* o = t.Lookup(t.Allocate(1, "piece", nullptr, nullptr));
      o->fileName.assign("Models\\Characters\\Bodies\\SentryBodyOfTheLevel.abc");
      o->SetSkinsFromCreateStruct(ocs);
      o->attachments.push_back(ObjectAttachment{nullptr, "hand", {1, 0, 0}, {}});
      o->effectMessage.assign(effect.begin(), effect.end());
      made.push_back(t.HandleOf(o));
    }
    for (ObjectHandle h : made) t.Remove(h);
    // Puts the three records back, so the next burst can take them again.
    t.FlushRemovals();
    made.clear();
  };
  burst();  // the table's own lists
  if (drev::test::CountingOperatorsLinked()) EXPECT_EQ(drev::test::AllocationsDuring([&] { for (int r = 0; r < 8; ++r) burst(); }), 0u);

  // A record with every kind of field changed comes back as new.
  KRObject* used = t.Lookup(t.Allocate(3, "used", nullptr, nullptr));
  used->position = {1, 2, 3};
  used->flags = 0xFF;
  used->mainAnim.animation = 9;
  used->mainAnim.lastSampled = 5;
  used->velocity = {4, 5, 6};
  // Any non-null address will do here and on the next line: the test only checks that both
  // pointers are null again afterwards.
  used->gameObject = reinterpret_cast<BaseClass*>(used);
  used->model = reinterpret_cast<const ModelAsset*>(used);
  used->pendingAnimationName = "AnAnimationNameLongerThanAShortText";
  used->skins = {"one", "two"};
  used->attachments.push_back(ObjectAttachment{used, "hand", {}, {}});
  used->effectMessage = {1, 2, 3};
  used->dormant = 1;
  t.Remove(t.HandleOf(used));
  t.FlushRemovals();
  KRObject* again = t.Lookup(t.Allocate(2, "again", nullptr, nullptr));
  ASSERT_EQ(again, used) << "the last record kept is the next one given";
  // A default-constructed object is the reference for what a reused record must look like.
  const KRObject fresh;
  EXPECT_EQ(again->type, 2);
  EXPECT_EQ(again->name, "again");
  EXPECT_EQ(std::memcmp(&again->position, &fresh.position, sizeof fresh.position), 0);
  EXPECT_EQ(again->flags, 0u);
  EXPECT_EQ(again->mainAnim.animation, 0u);
  EXPECT_EQ(again->mainAnim.lastSampled, -1.0f);
  EXPECT_EQ(again->velocity.y, 0.0f);
  EXPECT_EQ(again->gameObject, nullptr);
  EXPECT_EQ(again->model, nullptr);
  EXPECT_EQ(again->dormant, 0);
  EXPECT_EQ(again->freeQueued, 0);
  EXPECT_TRUE(again->fileName.empty() && again->pendingAnimationName.empty() && again->skins.empty() &&
              again->attachments.empty() && again->effectMessage.empty());
  // Strings held back for reuse must be emptied too, or an old skin name could reappear in a later
  // object.
  for (const std::string& kept : again->keptSkinTexts) EXPECT_TRUE(kept.empty());

  // Past the number kept, removed records are freed.
  t.Remove(t.HandleOf(again));
  std::vector<ObjectHandle> many;
  // The record of `again` is only queued at this point, so the six need other records. The flush
  // then returns seven at once, of which three may stay.
  for (int i = 0; i < 6; ++i) many.push_back(t.Allocate(1, "many", nullptr, nullptr));
  for (ObjectHandle h : many) t.Remove(h);
  t.FlushRemovals();
  EXPECT_EQ(t.KeptRecordCount(), 3u);
}

// --- Worlds and the current table ---

class EngineWorldsTest : public testing::Test {
 protected:
  // Runs after the test body, when its local tables are already destroyed, so the global worlds
  // and this thread's current table must let go of them before the next test.
  void TearDown() override {
    GetEngineWorlds() = EngineWorlds{};
    SetCurrentTable(nullptr);
  }
};

TEST_F(EngineWorldsTest, SplitWorldsKeepServerIndicesBelowClientOnes) {
  ObjectTable server, client;
  SetupEngineWorlds(&server, &client);
  EXPECT_TRUE(GetEngineWorlds().Split());
  EXPECT_EQ(GetCurrentTable(), &client);
  EXPECT_EQ(HandleIndex(client.Allocate(1, nullptr, nullptr, nullptr)), 0x8000);
  // A replicated server object placed at its own index does not move the cursor.
  uint16_t cursor = client.Cursor();
  // The arguments are index, then generation: the object answers to MakeObjectHandle(5, 3) below.
  EXPECT_NE(client.AllocateAt(5, 3, 1, "rep"), nullptr);
  EXPECT_EQ(client.Cursor(), cursor);
  // Refusals: an occupied index, then one at the exclusive upper end, then the reserved zero. The
  // first must also leave the existing object's name alone.
  EXPECT_EQ(client.AllocateAt(5, 3, 1, "again"), nullptr);
  EXPECT_EQ(client.AllocateAt(0xFFFE, 0, 1, nullptr), nullptr);
  EXPECT_EQ(client.AllocateAt(0, 0, 1, nullptr), nullptr);
  EXPECT_EQ(client.Lookup(MakeObjectHandle(5, 3))->name, "rep");

  // The server cursor wraps inside [1, 0x8000) and never hands out a client index.
  server.SetIndexRange(kServerRangeLow, kServerRangeHigh);
  ObjectHandle keep = server.Allocate(1, nullptr, nullptr, nullptr);  // index 1 stays taken
  ObjectHandle last = 0;
  // 0x7FFE rounds take the cursor from 2 to 0x7FFF. Each object is freed at once, so the indices
  // advance because of the cursor and not because the lower ones are full.
  for (int i = 0; i < 0x7FFE; ++i) {
    last = server.Allocate(1, nullptr, nullptr, nullptr);
    ASSERT_LT(HandleIndex(last), 0x8000);
    server.Remove(last);
    server.FlushRemovals();
  }
  EXPECT_EQ(HandleIndex(last), 0x7FFF);
  ObjectHandle wrapped = server.Allocate(1, nullptr, nullptr, nullptr);
  EXPECT_EQ(HandleIndex(wrapped), 2);  // crossed the end: back to the low indices, 1 is taken
  // Index 2 was used and freed once, in the first round, so its generation went from 0 to 1.
  EXPECT_EQ(HandleGeneration(wrapped), 1);
  EXPECT_NE(server.Lookup(keep), nullptr);
}

TEST_F(EngineWorldsTest, SingleTableServesBothWorlds) {
  ObjectTable shared;
  SetupEngineWorlds(&shared, &shared);
  EXPECT_FALSE(GetEngineWorlds().Split());
  EXPECT_EQ(HandleIndex(shared.Allocate(1, nullptr, nullptr, nullptr)), 1);
  EXPECT_EQ(shared.RangeHigh(), 0xFFFE);
  // No setting at all means split worlds; both texts that begin with the digit 0 turn the split
  // off.
  EXPECT_TRUE(SplitWorldsRequested(nullptr));
  EXPECT_TRUE(SplitWorldsRequested("1"));
  EXPECT_FALSE(SplitWorldsRequested("0"));
  EXPECT_FALSE(SplitWorldsRequested("0ff"));
}

TEST_F(EngineWorldsTest, CurrentTableIsPerThreadAndScoped) {
  ObjectTable server, client;
  ObjectHandle h = server.Allocate(1, "srv", nullptr, nullptr);
  SetCurrentTable(&client);
  // The handle belongs to the server table, and the empty client table has nothing at that index.
  EXPECT_EQ(LookupObject(h), nullptr);
  {
    CurrentTableScope scope(&server);
    EXPECT_EQ(LookupObject(h)->name, "srv");
    ObjectTable* prev = nullptr;
    SwitchCurrentTable(nullptr, &prev);  // null leaves the current table alone
    EXPECT_EQ(prev, &server);
    EXPECT_EQ(GetCurrentTable(), &server);
  }
  // Leaving the block restores the table that was current when the scope was made.
  EXPECT_EQ(GetCurrentTable(), &client);

  // Both start non-null so that finding null after the join proves the worker wrote them: a new
  // thread has no current table, whatever this one has set.
  ObjectTable* seen = &client;
  KRObject* resolved = reinterpret_cast<KRObject*>(1);
  std::thread worker([&] {
    seen = GetCurrentTable();
    resolved = LookupObject(h);
    RemoveObjectDeferred(h);  // no table: nothing
  });
  worker.join();
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(resolved, nullptr);
  // The result equals h, which names a different object in the server table: a handle means
  // something only together with its table.
  EXPECT_EQ(AllocateObject(1, nullptr, nullptr, nullptr), 1u);  // into the current (client) table
  EXPECT_EQ(HandleOfObject(nullptr), 0u);
}

TEST_F(EngineWorldsTest, AccessorsGiveNeutralValuesForStaleHandles) {
  ObjectTable t;
  SetCurrentTable(&t);
  ObjectHandle h = AllocateObject(1, nullptr, nullptr, nullptr);
  SetObjectPosChecked(h, {1, 2, 3});
  SetObjectRotationNormalized(h, {0, 0, 0, 2});
  SetObjectScaleVec(h, {2, 2, 2});
  SetObjectClientFlags(h, 7);
  SetObjectFlagsWord(h, FLAG_SOLID);
  KRVector v;
  KRRotation q;
  GetObjectPosition(h, v);
  EXPECT_EQ(v.y, 2.0f);
  GetObjectRotationQuat(h, q);
  EXPECT_EQ(q.w, 1.0f);
  EXPECT_EQ(GetObjectClientFlags(h), 7u);
  // The client flags set to 7 above are a separate word and do not show up here.
  EXPECT_EQ(GetObjectFlagsWithExtra(h), static_cast<uint32_t>(FLAG_SOLID));
  RemoveObjectDeferred(h);
  t.FlushRemovals();
  GetObjectPosition(h, v);
  EXPECT_EQ(v.y, 0.0f);
  GetObjectScaleVec(h, v);
  // The neutral scale is one, not zero, so a caller that multiplies by it still gets a usable
  // size.
  EXPECT_EQ(v.x, 1.0f);
  // Filled with ones so the check shows that the getter overwrites its output even when the handle
  // no longer resolves.
  q = {1, 1, 1, 1};
  GetObjectRotationQuat(h, q);
  EXPECT_EQ(q.x, 0.0f);
  EXPECT_EQ(GetObjectTeleportSerial(h), 0u);
  EXPECT_EQ(GetObjectFlagsWithExtra(h), 0u);
  SetObjectPosChecked(h, {9, 9, 9});  // nothing to set
}

}  // namespace
