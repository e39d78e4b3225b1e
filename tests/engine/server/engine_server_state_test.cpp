#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "engine/server/engine_globals.h"
#include "engine/server/interface/object_boxes.h"
#include "engine/server/message_buffer.h"
#include "engine/server/object_table.h"
#include "support/alloc_counting.h"
#include "test_classes.h"

namespace {

using namespace drev::compat;
using namespace drev::test;

// Joins the googletest lifecycle with ServerFixture, so each test gets a newly constructed fixture
// and objects made in one test are not carried in it to the next.
class StateTest : public testing::Test, public ServerFixture {
 protected:
  // Hands back the handle rather than the object, so tests address the server as a caller would.
  // Tests that need the fields look the handle up in the table.
  ObjectHandle Make(const ServerClassRecord* cls = &kTestBase, const char* name = nullptr) {
    return Create(cls, name)->GetHandle();
  }
};

// Each bad vector spoils a different axis (NaN in x, +infinity in y, -infinity in z), so a check
// that skips one axis fails here. The move is refused as a whole: the position stays 1, 2, 3 and
// the velocity of 4, 5, 6 drops to zero.
TEST_F(StateTest, NonFinitePositionIsNeverCommitted) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const KRVector bad[] = {{nan, 0, 0}, {0, inf, 0}, {0, 0, -inf}};
  for (const KRVector& target : bad) {
    ObjectHandle h = Make();
    KRVector start{1, 2, 3}, vel{4, 5, 6};
    server.SetObjectPos(h, &start);
    server.SetVelocity(h, &vel);
    server.SetObjectPos(h, &target);
    KRVector pos, v;
    server.GetObjectPos(h, &pos);
    server.GetVelocity(h, &v);
    EXPECT_EQ(pos.x, 1.0f);
    EXPECT_EQ(pos.y, 2.0f);
    EXPECT_EQ(pos.z, 3.0f);
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 0.0f);
  }
}

TEST_F(StateTest, AccessorsAndTheirNeutralAnswers) {
  ObjectHandle h = Make();
  KRVector v{1, 2, 3};
  server.SetObjectPos(h, &v);
  // A null position is ignored, so the z of 3 set just before is what the next read returns.
  server.SetObjectPos(h, nullptr);
  KRVector out;
  server.GetObjectPos(h, &out);
  EXPECT_EQ(out.z, 3.0f);
  // The quaternion has length 2, so storing it at unit length turns w from 2 into 2 / 2 = 1.
  KRRotation q{0, 0, 0, 2}, qo;
  EXPECT_EQ(server.SetObjectRotation(h, &q), KR_OK);
  EXPECT_EQ(server.GetObjectRotation(h, &qo), KR_OK);
  EXPECT_EQ(qo.w, 1.0f);  // normalised
  EXPECT_EQ(server.SetObjectRotation(0, &q), KR_ERROR);
  EXPECT_EQ(server.GetObjectRotation(0, &qo), KR_ERROR);
  EXPECT_EQ(qo.w, 1.0f);
  EXPECT_EQ(server.GetObjectScale(h, nullptr), KR_MISSING_OUTPUT);
  EXPECT_EQ(server.GetObjectScale(0, &out), KR_ERROR);
  EXPECT_EQ(out.x, 1.0f);
  KRVector dims{4, 5, 6};
  EXPECT_EQ(server.SetObjectDims(h, &dims), KR_OK);
  EXPECT_EQ(server.GetObjectDims(h, &out), KR_OK);
  EXPECT_EQ(out.y, 5.0f);
  EXPECT_EQ(server.GetVelocity(h, nullptr), KR_MISSING_OUTPUT);
  EXPECT_EQ(server.SetVelocity(h, nullptr), KR_ERROR);
  EXPECT_EQ(server.TeleportObject(0, &v), KR_ERROR);
  server.SetObjectColor(h, 0.5f, 0.25f, 1, 0);
  float r = 0, a = 1;
  // Colour channels passed as null are skipped, so a caller may ask for just the ones it needs.
  server.GetObjectColor(h, &r, nullptr, nullptr, &a);
  EXPECT_EQ(r, 0.5f);
  EXPECT_EQ(a, 0.0f);
  // r holds 0.5 from the call above, so reading 1 afterwards shows that the call writes a neutral
  // colour for a zero handle instead of leaving the output alone.
  server.GetObjectColor(0, &r, nullptr, nullptr, &a);
  EXPECT_EQ(r, 1.0f);
  EXPECT_STREQ(server.GetObjectName(0), "");
  KRVector g{0, -1, 0};
  EXPECT_EQ(server.SetGlobalForce(&g), KR_OK);
  server.GetGlobalForce(&out);
  EXPECT_EQ(out.y, -1.0f);
  EXPECT_EQ(server.GetPhysicsServices()->gravity.y, -2000.0f);  // not changed by SetGlobalForce
  EXPECT_EQ(server.GetObjectMass(0), 1.0f);
  EXPECT_EQ(server.IsLocalClientRecord(nullptr), 1u);
  EXPECT_EQ(server.GetNextClient(nullptr), nullptr);
}

TEST_F(StateTest, StateDormancyAndNextUpdate) {
  // A non-zero clock shows that deadlines are stored as absolute times: a delay of 4 must give 14,
  // and an update in 0.5 must give 10.5.
  SetGameTime(10);
  ObjectHandle h = Make();
  KRObject* o = table.Lookup(h);
  server.SetDeactivationTime(h, 4);
  server.SetObjectState(h, 3);
  EXPECT_EQ(o->deactivationDeadline, 0.0f);  // dormancy off: not armed
  // Set by hand so that the next call has something to undo: going to state 0 wakes the object
  // even while dormancy is switched off.
  o->dormant = 1;
  server.SetObjectState(h, 0);
  EXPECT_EQ(o->dormant, 0);
  server.SetDormancyEnabled(true);
  server.SetObjectState(h, 3);
  EXPECT_NEAR(o->deactivationDeadline, 14.0f, 0.01f);
  // Leaving state 3 disarms the deadline, shown by its return from 14 to 0.
  server.SetObjectState(h, 0);
  EXPECT_EQ(o->deactivationDeadline, 0.0f);
  server.SetNextUpdate(h, 0.5f);
  EXPECT_NEAR(o->nextUpdate, 10.5f, 0.01f);
  // A negative delay clears the update time to 0; it is not added to the clock, which would give
  // 9.
  server.SetNextUpdate(h, -1);
  EXPECT_EQ(o->nextUpdate, 0.0f);
  SetGameTime(0);
}

// One search matches either the object's name or any class in its chain. For "door" that is the
// base object named "Door" plus the four objects of the door class, 5 in all; "other" matches
// neither way.
TEST_F(StateTest, NamedObjectsMatchClassChainOrNameWithoutCase) {
  Make(&kTestBase, "Door");
  Make(&kTestDoor, "a");
  Make(&kTestDoor, "b");
  Make(&kTestBase, "other");
  Make(&kTestDoor, nullptr);
  Make(&kTestDoor, "c");
  ObjectHandle storage[2];
  ObjectHandleArray arr{storage, 2, 0};
  uint32_t total = 0;
  EXPECT_EQ(server.FindNamedObjects("door", arr, &total, 0), KR_OK);
  EXPECT_EQ(arr.count, 2u);
  // The array has room for 2 handles, so count stops there while total goes on to report all 5
  // matches.
  EXPECT_EQ(total, 5u);
  ObjectHandle big[8];
  ObjectHandleArray all{big, 8, 0};
  // The last argument caps the matches: 3 stops the search early although the array has room for
  // 8, while the 0 passed above sets no cap.
  server.FindNamedObjects("DOOR", all, nullptr, 3);
  EXPECT_EQ(all.count, 3u);
  server.FindNamedObjects("testbase", all, &total, 0);
  EXPECT_EQ(total, 6u);  // parent class name
  // Index 3 is the fourth object made, "other", so this relies on results coming in creation order
  // and on the search refilling the array from its start, although count was 3 beforehand.
  EXPECT_EQ(server.FindObjectByClassName("OTHER"), all.handles[3]);
}

TEST_F(StateTest, ClassQueries) {
  EXPECT_EQ(server.GetClass("door"), &kTestDoor);
  EXPECT_EQ(server.GetClass("nothing"), nullptr);
  EXPECT_EQ(server.IsKindOf(&kTestDoor, &kTestBase), 1u);
  EXPECT_EQ(server.IsKindOf(&kTestDoor, &BaseClass_ClassRecord), 1u);
  EXPECT_EQ(server.IsKindOf(&kTestBase, &kTestDoor), 0u);
  EXPECT_EQ(server.IsKindOf(nullptr, &kTestBase), 0u);
  EXPECT_STREQ(server.GetClassName(&kTestDoor), "Door");
  EXPECT_STREQ(server.GetClassName(nullptr), "");
  // A server given no class lookup must answer null for a name that the fixture's server does
  // find.
  EngineServer bare;
  bare.SetClassLookup(nullptr, nullptr);
  EXPECT_EQ(bare.GetClass("door"), nullptr);

  ObjectHandle player = Make(&kTestPlayer);
  Make(&kTestBase);
  // Passing null starts the walk over client records. The player object yields one and the plain
  // base object does not, so the step after the first record gives null.
  EXPECT_EQ(server.GetClientRecordObject(server.GetNextClientRecord(nullptr)), player);
  EXPECT_NE(server.GetNextClientRecord(nullptr), nullptr);
  EXPECT_EQ(server.GetNextClientRecord(server.GetNextClientRecord(nullptr)), nullptr);
  // Left uninitialised because just its address is used: the pointer comes back as it was stored,
  // even for a null client.
  int data;
  server.SetClientUserData(nullptr, &data);
  EXPECT_EQ(server.GetClientUserData(nullptr), &data);
  EXPECT_TRUE(server.Active().front().isPlayer);
}

// The sink hears about changes of bit 0x20 on camera objects. Going from 0 to 0x21 reports true,
// 0x21 to 0x01 reports false, and 0x01 to 0x03 alters another bit and reports nothing. The same
// bit on a plain object is not reported.
TEST_F(StateTest, CameraUserFlagChangesReachReplication) {
  std::vector<std::pair<ObjectHandle, bool>> flags;
  server.SetClientListFlagSink([&](ObjectHandle h, bool on) { flags.push_back({h, on}); });
  ObjectHandle cam = Make(&kTestCamera);
  ObjectHandle other = Make(&kTestBase);
  server.SetObjectUserFlags(cam, 0x21);
  server.SetObjectUserFlags(cam, 0x01);  // bit 0x20 changed again
  server.SetObjectUserFlags(cam, 0x03);  // unchanged bit
  server.SetObjectUserFlags(other, 0x20);
  EXPECT_EQ(flags, (std::vector<std::pair<ObjectHandle, bool>>{{cam, true}, {cam, false}}));
  EXPECT_EQ(server.GetObjectUserFlags(cam), 0x03u);
}

TEST_F(StateTest, FileNamesAndSkins) {
  ObjectHandle h = Make();
  KRObject* o = table.Lookup(h);
  o->skins = {"one", "two"};
  // An empty skin replaces the first entry but keeps its place, so "two" stays at index 1.
  server.SetObjectFilenames(h, "m.abc", "");
  EXPECT_EQ(o->skins, (std::vector<std::string>{"", "two"}));
  o->skins = {"one", ""};
  // The null skin blanks the first entry, and as the second is blank too, the list is emptied
  // rather than kept as two blanks.
  server.SetObjectFilenames(h, "m.abc", nullptr);
  EXPECT_TRUE(o->skins.empty());
  server.SetObjectFilenames2(h, "m.abc", "new");
  EXPECT_EQ(o->skins, (std::vector<std::string>{"new"}));
  // Four bytes hold three characters and the terminator, so "m.abc" is cut to "m.a" and the call
  // still answers KR_OK.
  char file[4], skin[16];
  EXPECT_EQ(server.GetObjectFilenames(h, file, sizeof file, skin, sizeof skin), KR_OK);
  EXPECT_STREQ(file, "m.a");
  EXPECT_STREQ(skin, "new");
  EXPECT_EQ(server.SetObjectFilenames(0, "x", "y"), KR_ERROR);
  // No skin, and no object: each buffer is ended empty (the empty texts carry no pointer, so
  // the sanitizer build sees that nothing is copied from them).
  o->skins.clear();
  // Old text is put in first so that an empty result proves the call wrote the terminator itself.
  std::strcpy(skin, "old");
  server.GetObjectFilenames(h, file, sizeof file, skin, sizeof skin);
  EXPECT_STREQ(skin, "");
  std::strcpy(file, "old");
  server.GetObjectFilenames(0, file, sizeof file, skin, sizeof skin);
  EXPECT_STREQ(file, "");
  o->skins = {"new"};
  // Read in place: a body made at a kill reads its character's long names without a copy.
  o->fileName = "Models\\Characters\\SomeoneRatherLong.abc";
  o->skins = {"Skins\\Characters\\SomeoneRatherLong.dtx"};
  char longFile[64], longSkin[64];
  const uint64_t made = drev::test::AllocationsDuring(
      [&] { server.GetObjectFilenames(h, longFile, sizeof longFile, longSkin, sizeof longSkin); });
  EXPECT_STREQ(longFile, "Models\\Characters\\SomeoneRatherLong.abc");
  EXPECT_STREQ(longSkin, "Skins\\Characters\\SomeoneRatherLong.dtx");
  // The allocation count says something only when the counting operators are linked into this
  // build, so the check is skipped otherwise.
  if (drev::test::CountingOperatorsLinked()) EXPECT_EQ(made, 0u);
  server.SetObjectFilenames2(h, "m.abc", "new");

  ObjectCreateStruct req;
  std::strcpy(req.fileName, "other.abc");
  // Slot 1 is filled and slot 0 left blank: the resulting list keeps the leading blank, so "s1"
  // stays at index 1, and has no entries after it.
  std::strcpy(req.skinNames[1], "s1");
  uint32_t restarts = o->mainAnim.restartCounter;
  EXPECT_EQ(server.GetCommonServices()->SetObjectFilenames(h, &req), KR_OK);
  EXPECT_EQ(o->fileName, "other.abc");
  EXPECT_EQ(o->skins, (std::vector<std::string>{"", "s1"}));
  EXPECT_EQ(o->mainAnim.restartCounter, restarts + 1);
  // Each change of the name is counted (a model-load answer binds only for the change its
  // request was made in, even after a change away and back); the same name again is not.
  const uint32_t changes = o->fileChanges;
  server.SetObjectFilenames(h, "other.abc", "");
  EXPECT_EQ(o->fileChanges, changes);
  // Away to "m.abc" and back to "other.abc" makes two changes, although the final name equals the
  // one the count was taken at.
  server.SetObjectFilenames(h, "m.abc", "");
  EXPECT_EQ(server.GetCommonServices()->SetObjectFilenames(h, &req), KR_OK);
  EXPECT_EQ(o->fileName, "other.abc");
  EXPECT_EQ(o->fileChanges, changes + 2);

  KRVector dims;
  o->fileName = "Models\\1x1_SQUARE.abc";
  EXPECT_EQ(server.GetModelAnimDims(h, &dims, 0), KR_ERROR);
  EXPECT_EQ(dims.x, 1.0f);
  o->fileName = "Models/door.abc";
  server.GetModelAnimDims(h, &dims, 0);
  EXPECT_EQ(dims.y, 32.0f);
}

// The token for an attachment is the child object itself, not a record per link. That is why a
// child held by two parents has one token, and why a single removal detaches it from both.
TEST_F(StateTest, AttachmentsFollowTheirParents) {
  ObjectHandle parent = Make(), child = Make(), other = Make();
  KRVector offset{0, 10, 0};
  void* token = nullptr;
  EXPECT_EQ(server.CreateAttachment(parent, child, nullptr, &offset, nullptr, &token), KR_OK);
  EXPECT_EQ(token, table.Lookup(child));
  EXPECT_EQ(server.CreateAttachment(other, child, "socket", nullptr, nullptr, nullptr), KR_OK);
  EXPECT_EQ(server.CreateAttachment(0, child, nullptr, nullptr, nullptr, &token), KR_ERROR);
  EXPECT_EQ(token, nullptr);

  KRVector pos{5, 0, 0};
  server.SetObjectPos(parent, &pos);
  KRVector got;
  // The child is carried along by the parent's move: parent 5, 0, 0 plus offset 0, 10, 0 gives 5,
  // 10, 0.
  server.GetObjectPos(child, &got);
  EXPECT_EQ(got.x, 5.0f);
  EXPECT_EQ(got.y, 10.0f);

  void* found = nullptr;
  EXPECT_EQ(server.FindAttachment(parent, child, &found), KR_OK);
  EXPECT_EQ(found, table.Lookup(child));
  // Starts non-null so that the null read afterwards proves a failed search clears the output. The
  // search is directional: parent and child swapped is not found.
  void* none = &found;
  EXPECT_EQ(server.FindAttachment(child, parent, &none), KR_NOT_FOUND);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(server.FindAttachment(0, parent, &none), KR_ERROR);

  ObjectHandle kids[4];
  uint32_t count = 0, total = 0;
  EXPECT_EQ(server.GetCommonServices()->GetAttachments(parent, kids, 4, &count, &total), KR_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(kids[0], child);
  KRTransform t;
  EXPECT_EQ(server.GetCommonServices()->GetAttachmentTransform(found, &t, true), KR_OK);
  EXPECT_EQ(t.pos.y, 10.0f);
  // With false the transform leaves the parent's place out, so x is 0 although the child stands at
  // x = 5.
  EXPECT_EQ(server.GetCommonServices()->GetAttachmentTransform(found, &t, false), KR_OK);
  EXPECT_EQ(t.pos.x, 0.0f);

  EXPECT_EQ(server.RemoveAttachment(found), KR_OK);  // both parents lose it
  EXPECT_TRUE(table.Lookup(parent)->attachments.empty());
  EXPECT_TRUE(table.Lookup(other)->attachments.empty());
  // The token is now just a pointer value with no link behind it, which is told apart from a null
  // token: KR_NOT_FOUND against KR_ERROR.
  EXPECT_EQ(server.RemoveAttachment(found), KR_NOT_FOUND);
  EXPECT_EQ(server.RemoveAttachment(nullptr), KR_ERROR);
}

TEST_F(StateTest, CommonServicesFlagWords) {
  ObjectHandle h = Make();
  CommonServices* cs = server.GetCommonServices();
  // The bits common to both values end up set: 0xFF with 0x0F gives 0x0F, and below, 0xF0 with
  // 0x30 gives 0x30.
  EXPECT_EQ(cs->SetObjectFlags(h, 0, 0xFF, 0x0F), KR_OK);
  EXPECT_EQ(cs->GetObjectFlags(h, 0), 0x0Fu);
  // Word 3 is the same storage that the user flag calls read, so a write here shows up there. An
  // unknown word such as 9 reads as 0.
  cs->SetObjectFlags(h, 3, 0xF0, 0x30);
  EXPECT_EQ(server.GetObjectUserFlags(h), 0x30u);
  EXPECT_EQ(cs->GetObjectFlags(h, 9), 0u);
  EXPECT_EQ(cs->GetPointStatus(nullptr), KR_MISSING_OUTPUT);
  IKRMessage* msg = nullptr;
  EXPECT_EQ(cs->CreateMessage(&msg), KR_OK);
  // Stops the test before a null message is written to. Once created, the message is the caller's
  // to release.
  ASSERT_NE(msg, nullptr);
  msg->WriteU8(1);
  msg->Release();
}

TEST_F(StateTest, ObjectListsPushAtTheFront) {
  ObjectList* list = server.CreateObjectList();
  // Plain numbers serve as handles here, with no objects made for them. Pushing 1, 2, 3 at the
  // front gives the order 3, 2, 1, and taking out 2 must relink 3 to 1.
  server.AddObjectToList(list, 1);
  server.AddObjectToList(list, 2);
  server.AddObjectToList(list, 3);
  EXPECT_EQ(server.AddObjectToList(nullptr, 4), nullptr);
  EXPECT_EQ(list->count, 3u);
  EXPECT_EQ(list->first->handle, 3u);
  server.RemoveObjectFromList(list, 2);
  EXPECT_EQ(list->count, 2u);
  EXPECT_EQ(list->first->next->handle, 1u);
  server.RelinquishList(list);
}

}  // namespace

namespace {

// A server other than the engine's: it places only even handles and knows no box for 3.
class PlacingServer : public IKRServer {
 public:
  // For an odd handle the output is left exactly as the caller had it, which lets the test see
  // whether the batched read leaves it alone too.
  void GetObjectPos(ObjectHandle h, KRVector* pos) override {
    if (h % 2 == 0) *pos = KRVector{float(h), 1, 2};
  }
  // The size is written even for handle 3, where the answer is KR_ERROR, so a reader that drops
  // the size on failure would differ from this call.
  KRRESULT GetObjectDims(ObjectHandle h, KRVector* dims) override {
    *dims = KRVector{float(h), 3, 4};
    return h == 3 ? KR_ERROR : KR_OK;
  }
};

}  // namespace

// The boxes read in one call are each what the two per-object calls give, to the bit: on the
// engine's server (a live object, no handle, a handle of a slot since reused) and on another
// server, whose unwritten places keep what the caller put there.
TEST_F(StateTest, ObjectBoxesAnswerAsThePerObjectCalls) {
  const ObjectHandle live = Make(), other = Make();
  const KRVector at{7, -8, 9.5f}, size{12, 26, 12};
  server.SetObjectPos(live, &at);
  server.SetObjectDims(live, &size);
  // Same slot as a live object but with the generation one higher, so the index alone would find
  // an object and the generation has to rule it out.
  const ObjectHandle stale = MakeObjectHandle(HandleIndex(other), HandleGeneration(other) + 1);
  PlacingServer placing;
  struct Case {
    const char* name;
    IKRServer* server;
    std::vector<ObjectHandle> handles;
  } cases[] = {
      {"engine server", &server, {live, 0, stale, other, live}},
      {"another server", &placing, {2, 3, 5, 8}},
  };
  // NaN marks places nobody wrote. It never compares equal to itself, which is why the results
  // below are compared as bytes with memcmp.
  const float none = std::numeric_limits<float>::quiet_NaN();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t n = c.handles.size();
    std::vector<KRVector> places(n, KRVector{none, none, none}), sizes(n);
    // 7 is neither of the two expected answers, so an entry that the call skips shows up as a
    // mismatch.
    std::vector<uint8_t> found(n, 7);
    GetObjectBoxes(c.server, c.handles.data(), static_cast<uint32_t>(n), places.data(), sizes.data(), found.data());
    for (size_t i = 0; i < n; ++i) {
      SCOPED_TRACE(i);
      // Must start with the same NaN filling as places: for handles 3 and 5 on the placing server
      // neither route writes a position, and the untouched bytes have to match.
      KRVector p{none, none, none}, d;
      c.server->GetObjectPos(c.handles[i], &p);
      const uint8_t ok = c.server->GetObjectDims(c.handles[i], &d) == KR_OK ? 1 : 0;
      EXPECT_EQ(std::memcmp(&places[i], &p, sizeof p), 0);
      EXPECT_EQ(std::memcmp(&sizes[i], &d, sizeof d), 0);
      EXPECT_EQ(found[i], ok);
    }
  }
}
