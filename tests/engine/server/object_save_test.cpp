/*
 * Exercises saving a world's objects to a file and restoring them into a new world, through the
 * engine server's SaveObjects and RestoreObjects. The SaveTest fixture owns one object table and
 * one engine server at a time, and Fresh replaces both, so a test saves, calls Fresh, restores,
 * and then finds its objects again by name. Saver objects and RecordingShell put known numbers
 * into the file through the engine's save and load messages. Older versions and damaged files are
 * built as bytes with SaveFixture and BuildSaveFile and go in through RestoreBytes. The console
 * variable store and the shell outlive Fresh, so tests that check them set them to another value
 * before the restore.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/log.h"
#include "engine/assets/world_file.h"
#include "engine/server/engine_globals.h"
#include "engine/server/engine_server.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/interface/iserver_shell.h"
#include "engine/server/object_save.h"
#include "engine/server/save_restore.h"
#include "engine/server/server_console.h"
#include "game/drev/server/server_class_registry.h"
#include "game/drev/server/server_globals.h"
#include "support/server/object_save_writer.h"
#include "support/temp_dir.h"

namespace drev::compat {
namespace {

using drev::test::SaveFixture;
using drev::test::SaveFixtureRecord;

// A game object that keeps a number and a reference to another object in its blob.
class Saver : public BaseClass {
 public:
  Saver() : BaseClass(OT_MODEL) {}
  // Writes the value and then the reference, and reads them back in the same order; the two
  // branches must stay in step, since the blob carries no field names. The message pointer is used
  // only for save and load, because data need not be a message for other ids. Every message then
  // goes on to BaseClass.
  uint32_t HandleEngineMessage(uint32_t id, void* data, float argument) override {
    auto* msg = static_cast<IKRMessage*>(data);
    if (id == MID_SAVEOBJECT) {
      msg->WriteU32(value);
      g_pKRServer->WriteMsgObjectRef(msg, target);
    } else if (id == MID_LOADOBJECT) {
      value = msg->ReadU32();
      target = g_pKRServer->ReadMsgObjectRef(msg);
      // The version and the restoring flag have to be noted here, while the load message is being
      // handled: once RestoreObjects returns, the server reports version 0 and not restoring.
      versionAtLoad = g_pKRServer->GetRestoreVersion();
      restoringAtLoad = static_cast<EngineServer*>(g_pKRServer)->IsRestoring();
      loadParam = argument;
    } else if (id == MID_PRECREATE) {
      precreateKind = argument;
    }
    return BaseClass::HandleEngineMessage(id, data, argument);
  }
  uint32_t value = 0;
  ObjectHandle target = 0;
  uint32_t versionAtLoad = 0;
  bool restoringAtLoad = false;
  // Starting at -1 lets a test tell a message that never came from one that came with the argument
  // 0.
  float loadParam = -1;
  float precreateKind = -1;
};

const ServerClassRecord kSaver = {"Saver", &BaseClass_ClassRecord, 0, &ServerClassOps<Saver>::Construct,
                                  &ServerClassOps<Saver>::Destruct, nullptr, 0, nullptr, sizeof(Saver)};
// Same C++ type as kSaver under another class name. The restore picks its rules by class name and
// class flags, so these records let one object type meet all of those rules.
const ServerClassRecord kCAI = {"CAI", &BaseClass_ClassRecord, 0, &ServerClassOps<Saver>::Construct,
                                &ServerClassOps<Saver>::Destruct, nullptr, 0, nullptr, sizeof(Saver)};
// ClassFlagSkyLoad makes the restore pass over records of this class without creating anything.
const ServerClassRecord kSkyThing = {"SkyThing", &BaseClass_ClassRecord, ClassFlagSkyLoad,
                                     &ServerClassOps<Saver>::Construct, &ServerClassOps<Saver>::Destruct, nullptr, 0,
                                     nullptr, sizeof(Saver)};
const ServerClassRecord kHitBox = {"CCharacterHitBox", &BaseClass_ClassRecord, 0, &ServerClassOps<Saver>::Construct,
                                   &ServerClassOps<Saver>::Destruct, nullptr, 0, nullptr, sizeof(Saver)};
const ServerClassRecord kProp = {"Prop", &BaseClass_ClassRecord, 0, &ServerClassOps<Saver>::Construct,
                                 &ServerClassOps<Saver>::Destruct, nullptr, 0, nullptr, sizeof(Saver)};

const ServerClassRecord kPlayer = {"CPlayerObj", &BaseClass_ClassRecord, 0, &ServerClassOps<Saver>::Construct,
                                   &ServerClassOps<Saver>::Destruct, nullptr, 0, nullptr, sizeof(Saver)};

const ServerClassRecord* FindSaveClass(const char* name) {
  // Names match without regard to case. An unknown name gives null, which a restore takes as a
  // record to skip, not as an error.
  for (const ServerClassRecord* r : {&kSaver, &kCAI, &kSkyThing, &kHitBox, &kProp, &kPlayer}) {
    if (CompareNoCase(r->name, name) == 0) return r;
  }
  return nullptr;
}
// Must equal the length of the list in FindSaveClass; a class added there has to be counted here
// too.
uint32_t CountSaveClasses() { return 6; }

// Stands for the game shell's own part of a save: four bytes, written and read as one number. When
// a file has no shell state LoadState leaves stateValue as it was, so tests clear it before
// restoring.
class RecordingShell : public IServerShell {
 public:
  BaseClass* OnClientEnterWorld(ClientRecord*, void*, uint32_t) override { return nullptr; }
  void SaveState(IKRMessage* msg, uint32_t) override { msg->WriteU32(stateValue); }
  void LoadState(IKRMessage* msg, uint32_t) override { stateValue = msg->ReadU32(); }
  uint32_t stateValue = 0;
};

// Binary mode keeps every byte as stored. A file that cannot be opened gives an empty vector.
std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class SaveTest : public ::testing::Test {
 protected:
  SaveTest() { Fresh(); }
  // The world is torn down while its table is still current and g_pKRServer still points to the
  // server; only then are the globals cleared. Resetting the write fault here covers a test that
  // stopped early at a failed ASSERT, which would otherwise make saves in later tests fail.
  ~SaveTest() override {
    if (server) server->TeardownWorld();
    g_pKRServer = nullptr;
    SetCurrentTable(nullptr);
    SetSaveWriteFaultForTest(SIZE_MAX);
  }
  // A new world: a fresh table and engine server.
  void Fresh() {
    // The old world goes first, while the table holding its objects still exists, and the new
    // table is made current before the new server is built. Every Saver or KRObject pointer taken
    // before this call is dead after it. The clock returns to 0, so a test that wants another time
    // must set it after Fresh.
    if (server) server->TeardownWorld();
    server.reset();
    table = std::make_unique<ObjectTable>();
    SetCurrentTable(table.get());
    server = std::make_unique<EngineServer>();
    server->SetClassLookup(&FindSaveClass, &CountSaveClasses);
    server->SetServerShell(&shell);
    g_pKRServer = server.get();
    SetGameTime(0);
  }
  // The cast holds because every class record in this file constructs a Saver. A name longer than
  // the struct's array is cut by snprintf.
  Saver* Create(const ServerClassRecord* cls, const char* name, KRVector pos = {}) {
    ObjectCreateStruct ocs;
    std::snprintf(ocs.name, sizeof ocs.name, "%s", name);
    ocs.pos = pos;
    return static_cast<Saver*>(server->CreateObject(cls, &ocs));
  }
  // Chains the handles into the engine's linked list in the order given, without checking them, so
  // a test can pass duplicates, 0 or a handle of no object. With the default flags the console
  // variables are saved as well.
  KRRESULT Save(const std::vector<ObjectHandle>& handles, const std::string& file, uint32_t flags = 1) {
    ObjectList list;
    // Sized up front, because the links point at each other and growth of the vector would move
    // them.
    std::vector<ObjectLink> links(handles.size());
    for (size_t i = 0; i < handles.size(); ++i) {
      links[i].handle = handles[i];
      links[i].next = i + 1 < handles.size() ? &links[i + 1] : nullptr;
    }
    list.first = links.empty() ? nullptr : &links[0];
    return server->SaveObjects((dir / file).c_str(), &list, 7, flags);
  }
  // The 9 is handed on to each object as the argument of its load message; the round trip test
  // looks for it in loadParam.
  KRRESULT Restore(const std::string& file) { return server->RestoreObjects((dir / file).c_str(), 9, 0); }
  KRRESULT RestoreBytes(const std::vector<uint8_t>& bytes) {
    WriteFile(dir / "fixture.sav", bytes);
    return Restore("fixture.sav");
  }
  // Finds the first active object of exactly this name, case included, or null. Tests need it
  // after a restore because the objects are new and their handles may differ from the saved ones.
  Saver* Named(const char* name) {
    for (const ActiveObject& e : server->Active()) {
      KRObject* o = LookupObject(e.handle);
      if (o && o->name == name) return static_cast<Saver*>(e.object);
    }
    return nullptr;
  }
  // Passes null through, so Rec(Named(name)) for a missing object gives null for the test to
  // assert on.
  KRObject* Rec(BaseClass* b) { return b ? LookupObject(b->GetHandle()) : nullptr; }
  // Checked after refused restores as well as good ones: a version or table left behind would leak
  // into the next restore.
  void ExpectRestoreStateCleared() {
    EXPECT_EQ(server->GetRestoreVersion(), 0u);
    EXPECT_TRUE(server->RestoreTable().empty());
    EXPECT_FALSE(server->IsRestoring());
  }

  drev::test::TempDir dir;
  // Members are destroyed in reverse order, so the server goes before the table and the shell it
  // refers to. Keep this order when adding members.
  RecordingShell shell;
  std::unique_ptr<ObjectTable> table;
  std::unique_ptr<EngineServer> server;
};

TEST_F(SaveTest, SaveThenRestoreIntoAFreshWorldGivesEqualObjectState) {
  Saver* a = Create(&kSaver, "alpha", {1, 2, 3});
  Saver* b = Create(&kSaver, "beta", {4, 5, 6});
  a->value = 11;
  a->target = b->GetHandle();
  b->value = 22;
  KRObject* ra = Rec(a);
  // A unit quaternion, since 0.6 * 0.6 + 0.8 * 0.8 = 1.
  ra->rotation = {0, 0.6f, 0, 0.8f};
  ra->scale = {2, 2, 2};
  ra->flags = 0x2001;
  ra->flags2 = 5;
  ra->userFlags = 0x40;
  ra->dims = {10, 20, 30};
  ra->velocity = {1, 0, 0};
  ra->color[1] = 0.5f;
  ra->blendMode = 2;
  ra->fileName = "models/a.abc";
  // The empty name in the middle must survive, because it keeps s3.dtx in the third place.
  ra->skins = {"s1.dtx", "", "s3.dtx"};
  ra->mainAnim.animation = 3;
  ra->mainAnim.looping = 0;
  ra->mainAnim.timeMs = 500;
  ra->state = 3;
  ra->nextUpdate = 12.5f;
  ra->effectMessage = {1, 2, 3};
  // The attachment holds a pointer to the child's record, which means nothing in another world;
  // the restored one must point to the new record of beta.
  ra->attachments.push_back(ObjectAttachment{Rec(b), "hand", {0, 1, 0}, {}});
  shell.stateValue = 77;
  ServerConVarStore::Instance().Set("SaveTestVar", "on");
  SetGameTime(42.0f);
  ASSERT_EQ(Save({a->GetHandle(), b->GetHandle()}, "round.sav"), KR_OK);
  // The save is written to a .tmp file beside the target and then renamed over it, so a finished
  // save leaves no such file.
  EXPECT_FALSE(std::filesystem::exists(dir / "round.sav.tmp"));

  // Copied because Fresh destroys the record behind ra. The copy's attachment pointer goes stale
  // with it, so only plain values of the copy are compared later.
  KRObject before = *ra;
  Fresh();
  // Both are set to something else so that 77 and "on" can only have come out of the file.
  shell.stateValue = 0;
  ServerConVarStore::Instance().Set("SaveTestVar", "off");
  ASSERT_EQ(Restore("round.sav"), KR_OK);
  ExpectRestoreStateCleared();
  EXPECT_FLOAT_EQ(GetGameTime(), 42.0f);
  Saver* a2 = Named("alpha");
  Saver* b2 = Named("beta");
  ASSERT_TRUE(a2 && b2);
  EXPECT_EQ(a2->value, 11u);
  // The stored reference has to turn into the handle beta has in this world, not the one it had
  // when saved.
  EXPECT_EQ(a2->target, b2->GetHandle());
  EXPECT_EQ(b2->value, 22u);
  // 14 is the version that SaveObjects writes, and the highest one the reader takes.
  EXPECT_EQ(a2->versionAtLoad, 14u);
  EXPECT_TRUE(a2->restoringAtLoad);
  EXPECT_EQ(a2->loadParam, 9.0f);
  EXPECT_EQ(a2->precreateKind, PRECREATE_SAVEGAME);
  KRObject* r = Rec(a2);
  EXPECT_EQ(r->position.x, before.position.x);
  EXPECT_FLOAT_EQ(r->rotation.y, before.rotation.y);
  EXPECT_EQ(r->scale.x, 2.0f);
  EXPECT_EQ(r->flags, before.flags);
  EXPECT_EQ(r->flags2, 5u);
  EXPECT_EQ(r->userFlags, 0x40u);
  EXPECT_EQ(r->dims.y, 20.0f);
  EXPECT_EQ(r->velocity.x, 1.0f);
  EXPECT_EQ(r->color[1], 0.5f);
  EXPECT_EQ(r->blendMode, 2);
  EXPECT_EQ(r->fileName, "models/a.abc");
  EXPECT_EQ(r->skins, before.skins);
  EXPECT_EQ(r->mainAnim.animation, 3u);
  // The requested animation follows the saved main animation.
  EXPECT_EQ(r->requestedAnimation, 3u);
  EXPECT_EQ(r->mainAnim.looping, 0);
  EXPECT_EQ(r->mainAnim.timeMs, 500.0f);
  // The start time is worked back from the clock: 42 s less the 500 ms already played is 41.5.
  EXPECT_FLOAT_EQ(r->mainAnim.startTime, 41.5f);
  EXPECT_EQ(r->state, 3u);
  EXPECT_EQ(r->nextUpdate, 12.5f);
  EXPECT_EQ(r->effectMessage, (std::vector<uint8_t>{1, 2, 3}));
  ASSERT_EQ(r->attachments.size(), 1u);
  EXPECT_EQ(r->attachments[0].child, Rec(b2));
  EXPECT_EQ(r->attachments[0].socket, "hand");
  EXPECT_EQ(shell.stateValue, 77u);
  EXPECT_STREQ(ServerConVarStore::Instance().GetStringByName("savetestvar"), "on");
  char world[8];
  EXPECT_EQ(server->GetSaveFileWorldName((dir / "round.sav").c_str(), world, sizeof world), KR_ERROR);  // no world name
}

// The main animation's clock starts again only for a model: a world model, a sprite or a
// particle system restored with a started clock had the tick look for a model file of its
// name ("model 'Door01' refused: no such file" for every door of a restored level).
TEST_F(SaveTest, OnlyAModelsMainAnimationRunsOnAfterARestore) {
  // Each row gives the start time expected at a clock of 42 with 500 ms played: 42 - 0.5 = 41.5
  // for the model and 0, a clock not started, for the others.
  struct Case {
    const char* name;
    uint8_t type;
    const char* file;
    float startTime;
  } cases[] = {{"Figure01", OT_MODEL, "Models/Figure.abc", 41.5f},
               {"Door01", OT_WORLDMODEL, "Door01", 0.0f},
               {"Spark01", OT_SPRITE, "Sprites/Spark.spr", 0.0f},
               {"Dust01", OT_PARTICLESYSTEM, "", 0.0f}};
  std::vector<ObjectHandle> saved;
  for (const Case& c : cases) {
    Saver* made = Create(&kSaver, c.name);
    KRObject* o = Rec(made);
    ASSERT_NE(o, nullptr);
    // Saver is always constructed as OT_MODEL, so the kind is changed on the record afterwards.
    // The type seen after the restore must then come from the file, not from the constructor.
    o->type = c.type;
    o->fileName = c.file;
    o->mainAnim.timeMs = 500;
    saved.push_back(made->GetHandle());
  }
  SetGameTime(42.0f);
  ASSERT_EQ(Save(saved, "kinds.sav"), KR_OK);
  Fresh();
  SetGameTime(42.0f);
  ASSERT_EQ(Restore("kinds.sav"), KR_OK);
  for (const Case& c : cases) {
    KRObject* o = Rec(Named(c.name));
    ASSERT_NE(o, nullptr) << c.name;
    EXPECT_EQ(o->type, c.type) << c.name;
    EXPECT_EQ(o->mainAnim.timeMs, 500.0f) << c.name;
    EXPECT_FLOAT_EQ(o->mainAnim.startTime, c.startTime) << c.name;
  }
}

TEST_F(SaveTest, DuplicatesUnsavedChildrenAndPendingRemovalsAreHandled) {
  Saver* a = Create(&kSaver, "a");
  Saver* b = Create(&kSaver, "b");
  Saver* gone = Create(&kSaver, "gone");
  Saver* outside = Create(&kSaver, "outside");
  // outside is left out of the save list below, so the attachment has no child to point to in the
  // file and must be gone after the restore.
  Rec(a)->attachments.push_back(ObjectAttachment{Rec(outside), "", {}, {}});
  a->target = gone->GetHandle();
  server->RemoveObject(gone->GetHandle());
  // Six entries make three records: the second a is not written again, 0 and 0x7777 name no
  // object, and gone is still written although its removal is pending.
  ASSERT_EQ(Save({a->GetHandle(), b->GetHandle(), a->GetHandle(), gone->GetHandle(), 0, 0x7777}, "d.sav", 0),
            KR_OK);
  std::vector<uint8_t> bytes = ReadFile(dir / "d.sav");
  drev::assets::ByteReader r(bytes.data(), bytes.size());
  // Passes over the magic and the version, four bytes each. The world name up to its NUL, the
  // flags, the game time and the object count follow in that order.
  r.skip(8);
  r.cString();
  EXPECT_EQ(r.u32(), 0u);  // save flags
  r.f32();
  EXPECT_EQ(r.u32(), 3u);  // a, b, gone
  Fresh();
  ASSERT_EQ(Restore("d.sav"), KR_OK);
  EXPECT_EQ(server->Active().size(), 2u);  // the pending removal came back unclassed: nothing
  Saver* a2 = Named("a");
  ASSERT_NE(a2, nullptr);
  // The target was being removed when the save was made, so no object stands for it now and the
  // reference reads as 0.
  EXPECT_EQ(a2->target, 0u);
  EXPECT_TRUE(Rec(a2)->attachments.empty());
}

TEST_F(SaveTest, SavePathRules) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // Relative save names are resolved against the working directory, so the test works inside its
  // temporary one and goes back at the end, since the directory is shared by the whole process.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  Saver* a = Create(&kSaver, "a");
  ObjectLink link{a->GetHandle(), nullptr};
  ObjectList list{&link, 1};
  // A bare name goes into the saves folder with .sav added, and "odd." gets the ending without a
  // second dot. A name with its own folder and ending is kept, with the backslash taken as a
  // separator. A null path or a null list is refused.
  EXPECT_EQ(server->SaveObjects("slot1", &list, 0, 0), KR_OK);
  EXPECT_EQ(server->SaveObjects("Save\\Dezar.sav", &list, 0, 0), KR_OK);
  EXPECT_EQ(server->SaveObjects("odd.", &list, 0, 0), KR_OK);
  EXPECT_EQ(server->SaveObjects(nullptr, &list, 0, 0), KR_ERROR);
  EXPECT_EQ(server->SaveObjects("x", nullptr, 0, 0), KR_ERROR);
  EXPECT_TRUE(std::filesystem::exists("saves/slot1.sav"));
  EXPECT_TRUE(std::filesystem::exists("Save/Dezar.sav"));
  EXPECT_TRUE(std::filesystem::exists("saves/odd.sav"));
  EXPECT_EQ(ResolveSavePath("/abs/x.dat"), "/abs/x.dat");
  ASSERT_EQ(chdir(cwd), 0);
}

// Whatever byte a failing write stops at, the previous save stays whole and no
// temporary file is left behind.
TEST_F(SaveTest, InterruptedWriteLeavesThePreviousSaveIntact) {
  Saver* a = Create(&kSaver, "a");
  a->value = 1;
  ASSERT_EQ(Save({a->GetHandle()}, "keep.sav"), KR_OK);
  std::vector<uint8_t> previous = ReadFile(dir / "keep.sav");
  a->value = 2;
  // The new name has 26 letters against 1, so the second save is 25 bytes longer than the first.
  // That is why a fault at previous.size() + 10 still falls inside the write.
  Rec(a)->name = "renamed-to-change-the-size";
  for (size_t failAt : {size_t{0}, size_t{1}, size_t{4}, previous.size() / 2, previous.size() - 1,
                        previous.size() + 10}) {
    SetSaveWriteFaultForTest(failAt);
    EXPECT_EQ(Save({a->GetHandle()}, "keep.sav"), KR_ERROR) << failAt;
    EXPECT_EQ(ReadFile(dir / "keep.sav"), previous) << failAt;
    EXPECT_FALSE(std::filesystem::exists(dir / "keep.sav.tmp"));
  }
  // Writing works again from here, so the next failure can only come from the rename.
  SetSaveWriteFaultForTest(SIZE_MAX);
  // A folder in the way of the rename: refused, the temporary file removed.
  std::filesystem::create_directories(dir / "blocked.sav" / "inner");
  EXPECT_EQ(Save({a->GetHandle()}, "blocked.sav"), KR_ERROR);
  EXPECT_FALSE(std::filesystem::exists(dir / "blocked.sav.tmp"));
}

// One valid record with a distinct value in each field the tests look at; callers then change what
// they need. The blob is what Saver reads: 42 as a little-endian 32-bit number, then four zero
// bytes for a reference to nothing.
SaveFixtureRecord SaverRecord(const char* name, float nextUpdate = 0) {
  SaveFixtureRecord r;
  r.className = "Saver";
  r.name = name;
  r.pos[0] = 5;
  r.nextUpdate = nextUpdate;
  r.fileName = "m.abc";
  r.userFlags = 0x80;
  r.dims[1] = 7;
  r.state = 3;
  r.animTime = 250;
  r.blob = {42, 0, 0, 0, 0, 0, 0, 0};
  return r;
}

// Every version the reader accepts restores the fields that version carries.
TEST_F(SaveTest, EveryOlderVersionRestoresWithItsRepairs) {
  // The expected values below show where fields enter the format: file name, skins and user flags
  // at version 2, animation time and game clock at 3, the shell's state at 4, the object state at
  // 6 and the effect message at 12. A lower version must leave the field at its default even
  // though the fixture sets it.
  for (uint32_t version = 1; version <= 14; ++version) {
    SCOPED_TRACE(version);
    Fresh();
    SaveFixture f;
    f.version = version;
    f.gameTime = 3.0f;
    f.records.push_back(SaverRecord("one", 8.0f));
    f.records.back().skins = {"skin.dtx", ""};
    f.records.back().effect = {9};
    f.shellBlob = {5, 0, 0, 0};
    f.conVars = {{"vtest", "1"}};
    // The shell is shared by every turn of the loop, so a value loaded in one turn must not count
    // for the next.
    shell.stateValue = 0;
    ASSERT_EQ(RestoreBytes(drev::test::BuildSaveFile(f)), KR_OK);
    ExpectRestoreStateCleared();
    Saver* s = Named("one");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->value, 42u);
    EXPECT_EQ(s->versionAtLoad, version);
    KRObject* o = Rec(s);
    EXPECT_EQ(o->position.x, 5.0f);
    EXPECT_EQ(o->nextUpdate, 8.0f);
    EXPECT_EQ(o->fileName, version >= 2 ? "m.abc" : "");
    // The trailing empty skin name does not come back in any version that has skins.
    EXPECT_EQ(o->skins, version >= 2 ? std::vector<std::string>{"skin.dtx"} : std::vector<std::string>{});
    EXPECT_EQ(o->userFlags, version >= 2 ? 0x80u : 0u);
    EXPECT_EQ(o->mainAnim.timeMs, version >= 3 ? 250.0f : (version == 2 ? 0.0f : o->mainAnim.timeMs));
    EXPECT_EQ(o->state, version >= 6 ? 3u : 0u);
    EXPECT_EQ(o->effectMessage, version >= 12 ? std::vector<uint8_t>{9} : std::vector<uint8_t>{});
    EXPECT_EQ(shell.stateValue, version >= 4 ? 5u : 0u);
    // Clock: stored from version 3, healed from the armed update before.
    EXPECT_FLOAT_EQ(GetGameTime(), version >= 3 ? 3.0f : 8.0f);
  }
}

TEST_F(SaveTest, OldSkinListsDropOnlyTrailingEmptyNames) {
  SaveFixture f;
  f.version = 2;
  f.records = {SaverRecord("first"), SaverRecord("second")};
  // The empty name at the end is dropped, leaving one skin. In the second record the empty name
  // comes first and has to stay, or b.dtx would move from the second place to the first.
  f.records[0].skins = {"a.dtx", ""};
  f.records[1].skins = {"", "b.dtx"};
  ASSERT_EQ(RestoreBytes(drev::test::BuildSaveFile(f)), KR_OK);
  EXPECT_EQ(Rec(Named("first"))->skins, (std::vector<std::string>{"a.dtx"}));
  EXPECT_EQ(Rec(Named("second"))->skins, (std::vector<std::string>{"", "b.dtx"}));
}

// Files below version 3 hold no clock, so the restore takes one from the objects' armed updates.
// With an AI at 20 and a prop at 6 it takes 6; with the AI alone it takes 20; with no update armed
// the clock is left alone.
TEST_F(SaveTest, PreV3ClockPrefersNonAIAndLeavesTheClockWhenNothingIsArmed) {
  SaveFixture f;
  f.version = 2;
  f.records = {SaverRecord("ai", 20.0f), SaverRecord("prop", 6.0f)};
  f.records[0].className = "CAI";
  SetGameTime(1.0f);
  ASSERT_EQ(RestoreBytes(drev::test::BuildSaveFile(f)), KR_OK);
  EXPECT_FLOAT_EQ(GetGameTime(), 6.0f);

  Fresh();
  f.records = {SaverRecord("ai", 20.0f)};
  f.records[0].className = "CAI";
  ASSERT_EQ(RestoreBytes(drev::test::BuildSaveFile(f)), KR_OK);
  EXPECT_FLOAT_EQ(GetGameTime(), 20.0f);

  Fresh();
  f.records = {SaverRecord("idle", 0.0f)};
  // Set after Fresh, which puts the clock at 0; the 4 must then survive the restore.
  SetGameTime(4.0f);
  ASSERT_EQ(RestoreBytes(drev::test::BuildSaveFile(f)), KR_OK);
  EXPECT_FLOAT_EQ(GetGameTime(), 4.0f);
}

TEST_F(SaveTest, SkippedRecordsUnknownSkyAndQuarantinedHitBoxes) {
  // The quarantine needs all of these together: a class other than CCharacterHitBox, the solid
  // flag, and a name of lower-case "hitbox" followed by digits only. "hitbox" without digits,
  // "hitbox1a" and "Hitbox12" each miss one condition and are created.
  struct Case {
    const char* cls;
    const char* name;
    uint32_t flags;
    bool created;
  } cases[] = {
      {"CCharacterHitBox", "hitbox12", FLAG_SOLID, true},
      {"Prop", "hitbox12", FLAG_SOLID, false},  // stray solid hit box: quarantined
      {"Prop", "hitbox12", 0, true},
      {"Prop", "hitbox", FLAG_SOLID, true},
      {"Prop", "hitbox1a", FLAG_SOLID, true},
      {"Prop", "Hitbox12", FLAG_SOLID, true},
      {"SkyThing", "sky", 0, false},
      {"NoSuchClass", "x", 0, false},
      {"", "unclassed", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cls) + " " + c.name);
    Fresh();
    SaveFixture f;
    f.records.push_back(SaverRecord(c.name));
    f.records.back().className = c.cls;
    f.records.back().flags = c.flags;
    // Leaving a record out is not a failure: the restore still returns KR_OK, with no active
    // object to show for it.
    ASSERT_EQ(RestoreBytes(drev::test::BuildSaveFile(f)), KR_OK);
    EXPECT_EQ(server->Active().size(), c.created ? 1u : 0u);
  }
}

// Damaged saves are refused with a logged error; the restore state is cleared and the
// world stays usable: a good save restores afterwards.
TEST_F(SaveTest, DamagedSavesAreRefusedAndTheWorldStaysUsable) {
  SaveFixture good;
  good.records = {SaverRecord("one"), SaverRecord("two")};
  std::vector<uint8_t> ok = drev::test::BuildSaveFile(good);

  std::vector<std::pair<const char*, std::vector<uint8_t>>> damaged;
  damaged.push_back({"empty", {}});
  // Only the fourth letter is wrong; the version after it is one the reader accepts, so the magic
  // alone must cause the refusal.
  damaged.push_back({"bad magic", {'N', 'S', 'V', '2', 14, 0, 0, 0}});
  {
    SaveFixture f = good;
    // 15 is one above the highest accepted version and 0 is one below the lowest.
    f.version = 15;
    damaged.push_back({"future version", drev::test::BuildSaveFile(f)});
    f.version = 0;
    damaged.push_back({"version 0", drev::test::BuildSaveFile(f)});
  }
  {
    SaveFixture f = good;
    // The header claims about two thousand million records while two are present. The count must
    // not be believed before the records have been read.
    f.declaredCount = 0x7FFFFFFF;
    damaged.push_back({"huge count", drev::test::BuildSaveFile(f)});
  }
  {
    SaveFixture f = good;
    f.records[1].effect = std::vector<uint8_t>(4, 1);
    std::vector<uint8_t> bytes = drev::test::BuildSaveFile(f);
    // Raise the second record's effect length far past the end.
    size_t at = bytes.size() - 8 - (4 + 8) - (4 + 4);  // trailer, blob, effect
    bytes[at + 3] = 0x7F;
    damaged.push_back({"effect too long", bytes});
  }
  {
    SaveFixture f = good;
    std::vector<uint8_t> bytes = drev::test::BuildSaveFile(f);
    // The same count without the effect lands on the blob's length, which goes from 8 to
    // 0x7F000008.
    size_t at = bytes.size() - 8 - (4 + 8);  // second record's blob length
    bytes[at + 3] = 0x7F;
    damaged.push_back({"blob too long", bytes});
  }
  {
    SaveFixture f = good;
    std::vector<uint8_t> bytes = drev::test::BuildSaveFile(f);
    bytes[bytes.size() - 1] = 0x7F;  // console variable count
    damaged.push_back({"convar count", bytes});
  }
  // Every cut inside the object records.
  size_t recordsEnd = ok.size() - (4 + 4) - 4;
  for (size_t cut = 8; cut < recordsEnd; ++cut) damaged.push_back({"cut", std::vector<uint8_t>(ok.begin(), ok.begin() + cut)});

  for (auto& [what, bytes] : damaged) {
    SCOPED_TRACE(what);
    SCOPED_TRACE(bytes.size());
    Fresh();
    EXPECT_EQ(RestoreBytes(bytes), KR_ERROR);
    ExpectRestoreStateCleared();
  }
  Fresh();
  ASSERT_EQ(RestoreBytes(ok), KR_OK);
  EXPECT_EQ(server->Active().size(), 2u);
  // A file that is not there and a null path are errors too, with a world already loaded.
  EXPECT_EQ(server->RestoreObjects((dir / "missing.sav").c_str(), 0, 0), KR_ERROR);
  EXPECT_EQ(server->RestoreObjects(nullptr, 0, 0), KR_ERROR);
}

// The processor's instruction and the table give the one checksum a save stores, at
// every length and alignment (a save written on one machine is read on another).
TEST(SaveChecksum, InstructionAndTableAgreeWithTheKnownValues) {
  // The last row is the usual check value of CRC-32C, the checksum of the nine digits. The empty
  // input must give 0 from both functions.
  const struct {
    std::string_view bytes;
    uint32_t crc;
  } known[] = {{"", 0}, {"a", 0xC1D04330u}, {"123456789", 0xE3069283u}};
  for (const auto& k : known) {
    SCOPED_TRACE(k.bytes);
    const auto* p = reinterpret_cast<const uint8_t*>(k.bytes.data());
    EXPECT_EQ(SaveChecksum(p, k.bytes.size()), k.crc);
    EXPECT_EQ(SaveChecksumPortable(p, k.bytes.size()), k.crc);
  }
  // Long enough for the furthest read, 7 + 4101 = 4108 bytes. The fixed seed gives the same noise
  // on every run.
  std::vector<uint8_t> noise(4200);
  std::mt19937 rng(5);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
  for (size_t start : {0u, 1u, 3u, 7u}) {
    // The lengths lie on and around 8 and 16, where code that works in whole words has to deal
    // with left-over bytes. The starts move the data off an even address.
    for (size_t length : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 4096u + 5u}) {
      // Puts both numbers into one trace: start 3 with length 17 shows as 30017.
      SCOPED_TRACE(start * 10000 + length);
      EXPECT_EQ(SaveChecksum(noise.data() + start, length), SaveChecksumPortable(noise.data() + start, length));
    }
  }
}

// A save closes with a CRC-32C of its bytes: any damage to a save written now, even a bit
// in a float that would read back as a plausible place, refuses it before anything is
// created, and so does damage to the closing record itself.
TEST_F(SaveTest, DamageAnywhereInACheckedSaveRefusesIt) {
  Saver* a = Create(&kSaver, "alpha", {1, 2, 3});
  Saver* b = Create(&kSaver, "beta", {4, 5, 6});
  // Four different bytes make the value easy to find in the file, where it stands little-endian as
  // 44 33 22 11. The shell's value is chosen the same way.
  a->value = 0x11223344;
  a->target = b->GetHandle();
  Rec(a)->effectMessage = {1, 2, 3};
  shell.stateValue = 0x55667788;
  ServerConVarStore::Instance().Set("SaveTestVar", "on");
  ASSERT_EQ(Save({a->GetHandle(), b->GetHandle()}, "checked.sav"), KR_OK);
  const std::vector<uint8_t> ok = ReadFile(dir / "checked.sav");
  ASSERT_GT(ok.size(), 200u);
  // Where the closing record begins: the tag, then at + 4 the length it covers, then at + 8 the
  // checksum. The covered length equals this offset, so the record does not cover itself.
  const size_t seal = ok.size() - drev::test::kSaveFixtureChecksumBytes;
  ASSERT_EQ(std::string(ok.begin() + std::ptrdiff_t(seal), ok.begin() + std::ptrdiff_t(seal) + 4), "NSVC");
  drev::assets::ByteReader sr(ok.data() + seal + 4, 4);
  EXPECT_EQ(sr.u32(), seal);  // the length it covers
  // Gives the offset of the first match. The pattern's chars are cast to unsigned, as 0x88 could
  // otherwise compare as a negative number. A miss returns the file's size, and the bounds ASSERT
  // in the loop below then stops the test.
  auto at = [&](std::string_view pattern) {
    auto it = std::search(ok.begin(), ok.end(), pattern.begin(), pattern.end(),
                          [](uint8_t x, char y) { return x == static_cast<uint8_t>(y); });
    EXPECT_NE(it, ok.end()) << pattern;
    return static_cast<size_t>(it - ok.begin());
  };
  enum Damage { kFlipBit, kFlipByte, kBlockOfFF };
  struct Case {
    const char* what;
    size_t offset;
    Damage damage;
    // False only for the last row. There the closing record is overwritten along with the bytes
    // before it, so objects may already exist when the refusal comes.
    bool beforeAnyObject;  // refused before a record is read
  };
  // Offset 17 is the object count: 8 bytes of magic and version, 1 for the empty world name, 4 of
  // flags, 4 of time. "alpha" and its NUL take 6 bytes, so + 6 is the start of the position. The
  // variable's pattern has a NUL inside, so its length 14 is given, and + 12 is the first letter
  // of "on".
  const Case cases[] = {
      {"version", 4, kFlipBit, true},
      {"object count", 17, kFlipBit, true},
      {"a class name", at("Saver"), kFlipBit, true},
      {"the first object's position", at("alpha") + 6 + 1, kFlipBit, true},
      {"the first object's position, whole byte", at("alpha") + 6 + 3, kFlipByte, true},
      {"the second object's name", at("beta") + 1, kFlipBit, true},
      {"the effect message", at(std::string_view("\x01\x02\x03", 3)) + 1, kFlipBit, true},
      {"a game object's own state", at("\x44\x33\x22\x11"), kFlipBit, true},
      {"the server shell's state", at("\x88\x77\x66\x55") + 2, kFlipByte, true},
      {"a console variable's value", at(std::string_view("savetestvar\0on", 14)) + 12, kFlipBit, true},
      {"64 bytes of 0xFF inside the records", 40, kBlockOfFF, true},
      {"the last byte before the checksum", seal - 1, kFlipBit, true},
      {"the checksum's tag", seal + 1, kFlipBit, true},
      {"the length the checksum covers", seal + 4, kFlipBit, true},
      {"the checksum itself", seal + 8, kFlipBit, true},
      {"the last byte", ok.size() - 1, kFlipByte, true},
      {"64 bytes of 0xFF at the end", ok.size() - 64, kBlockOfFF, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_LE(c.offset + (c.damage == kBlockOfFF ? 64 : 1), ok.size());
    std::vector<uint8_t> bytes = ok;
    switch (c.damage) {
      // Chosen to leave believable values: version 14 becomes 10, which the reader accepts, a
      // count of 2 becomes 6, and the position 1.0 becomes about 1.0001. Only the checksum can
      // tell that these are wrong.
      case kFlipBit: bytes[c.offset] ^= 0x04; break;
      case kFlipByte: bytes[c.offset] ^= 0xFF; break;
      case kBlockOfFF: std::fill_n(bytes.begin() + std::ptrdiff_t(c.offset), 64, uint8_t{0xFF}); break;
    }
    Fresh();
    EXPECT_EQ(RestoreBytes(bytes), KR_ERROR);
    ExpectRestoreStateCleared();
    if (c.beforeAnyObject) {
      EXPECT_TRUE(server->Active().empty());
    }
  }
  // The untouched bytes must still restore, which shows that the refusals above came from the
  // damage.
  Fresh();
  ASSERT_EQ(RestoreBytes(ok), KR_OK);
  Saver* a2 = Named("alpha");
  ASSERT_NE(a2, nullptr);
  EXPECT_EQ(a2->value, 0x11223344u);
  EXPECT_EQ(Rec(a2)->position.y, 2.0f);
  EXPECT_EQ(shell.stateValue, 0x55667788u);
}

// Saves written before the checksum record still restore as they did, with or without
// their console variables; a save of this age with bytes after its console variables was
// damaged (a checksum record that lost its tag and its length reads as such bytes).
TEST_F(SaveTest, SavesWithoutTheChecksumStillRestore) {
  SaveFixture good;
  good.records = {SaverRecord("one"), SaverRecord("two")};
  good.records[0].blob = {7, 0, 0, 0, 0, 0, 0, 0};
  good.shellBlob = {9, 0, 0, 0};
  good.conVars = {{"SaveTestOld", "yes"}};
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    KRRESULT result;
  };
  std::vector<Case> cases;
  cases.push_back({"as saves were written before", drev::test::BuildSaveFile(good), KR_OK});
  {
    // The fixture is changed step by step, so the version 5 and version 3 files below also have no
    // console variables and no flags.
    SaveFixture f = good;
    f.conVars.clear();
    f.saveFlags = 0;
    cases.push_back({"no console variables", drev::test::BuildSaveFile(f), KR_OK});
    f.version = 5;  // ends in the shell's state
    cases.push_back({"version 5", drev::test::BuildSaveFile(f), KR_OK});
    f.version = 3;  // ends in the last object's state
    cases.push_back({"version 3", drev::test::BuildSaveFile(f), KR_OK});
  }
  {
    SaveFixture f = good;
    f.checksum = true;
    cases.push_back({"closed by a checksum of another writer", drev::test::BuildSaveFile(f), KR_OK});
    std::vector<uint8_t> bytes = drev::test::BuildSaveFile(f);
    // Clears the tag and the length but leaves the checksum, so the reader no longer sees a
    // closing record, only bytes after the console variables.
    std::fill_n(bytes.end() - std::ptrdiff_t(drev::test::kSaveFixtureChecksumBytes), 8, uint8_t{0});
    cases.push_back({"checksum record without tag and length", bytes, KR_ERROR});
  }
  {
    std::vector<uint8_t> bytes = drev::test::BuildSaveFile(good);
    bytes.insert(bytes.end(), {'x', 'y', 'z'});
    cases.push_back({"bytes after the console variables", bytes, KR_ERROR});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    shell.stateValue = 0;
    EXPECT_EQ(RestoreBytes(c.bytes), c.result);
    ExpectRestoreStateCleared();
    if (c.result != KR_OK) continue;
    Saver* one = Named("one");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->value, 7u);
    EXPECT_NE(Named("two"), nullptr);
    // Version 3 has no shell state in the file, so the number stays at the 0 set above.
    if (std::string_view(c.what) != "version 3") {
      EXPECT_EQ(shell.stateValue, 9u);
    }
  }
}

// Values no saved object can carry are damage: a NaN or infinite place, turn, size or
// motion on any object refuses the save with the record named (such an object would meet
// every box it is tested against). A place outside the world's box is no damage: the game's
// own rules deal with an object there, and a level may keep objects beyond its box.
TEST_F(SaveTest, ImpossibleGeometryRefusesTheSave) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    const char* className;  // of the second record
    // A plain function pointer takes only lambdas that capture nothing, so the NaN and the
    // infinity are passed in as arguments.
    void (*damage)(SaveFixtureRecord&, float nan, float inf);
    bool boxedWorld;
    const char* refusal;  // the log line's text, null when the save restores
  };
  const Case cases[] = {
      {"NaN position", "Saver", [](SaveFixtureRecord& r, float n, float) { r.pos[1] = n; }, true,
       "record 2 ('two', class 'Saver') has a non-finite position"},
      {"infinite position", "Prop", [](SaveFixtureRecord& r, float, float i) { r.pos[0] = -i; }, true,
       "non-finite position"},
      {"NaN rotation", "Saver", [](SaveFixtureRecord& r, float n, float) { r.rot[3] = n; }, true,
       "non-finite rotation"},
      {"NaN scale", "Saver", [](SaveFixtureRecord& r, float n, float) { r.scale[2] = n; }, true, "non-finite scale"},
      {"NaN box", "Saver", [](SaveFixtureRecord& r, float n, float) { r.dims[0] = n; }, true, "non-finite box"},
      {"infinite velocity", "Saver", [](SaveFixtureRecord& r, float, float i) { r.velocity[1] = i; }, true,
       "non-finite velocity"},
      {"NaN player", "CPlayerObj", [](SaveFixtureRecord& r, float n, float) { r.pos[2] = n; }, true,
       "non-finite position"},
      {"player beyond the world", "CPlayerObj", [](SaveFixtureRecord& r, float, float) { r.pos[0] = 1000.5f; }, true,
       nullptr},
      {"prop beyond the world", "Prop", [](SaveFixtureRecord& r, float, float) { r.pos[0] = 5000; }, true, nullptr},
      {"player in a world without extents", "CPlayerObj",
       [](SaveFixtureRecord& r, float, float) { r.pos[0] = 5000; }, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    auto world = std::make_unique<drev::assets::WorldFile>();
    // Without a box the world keeps its default extents, which is the last case: a player at 5000
    // must be accepted there too.
    if (c.boxedWorld) {
      world->world_min = {-1000, -500, -1000};
      world->world_max = {1000, 500, 1000};
    }
    // Has to come after Fresh, which replaces the server that holds the world record.
    server->SetWorldRecord(std::move(world), "Level1");
    SaveFixture f;
    // The damage goes into the middle record. A refusal must then stop before the third, while an
    // accepted save must get through to it.
    f.records = {SaverRecord("one"), SaverRecord("two"), SaverRecord("three")};
    f.records[1].className = c.className;
    c.damage(f.records[1], nan, inf);
    const KRRESULT result = RestoreBytes(drev::test::BuildSaveFile(f));
    ExpectRestoreStateCleared();
    if (!c.refusal) {
      EXPECT_EQ(result, KR_OK);
      EXPECT_NE(Named("three"), nullptr);
      continue;
    }
    EXPECT_EQ(result, KR_ERROR);
    EXPECT_EQ(Named("two"), nullptr);
    EXPECT_EQ(Named("three"), nullptr);
    bool logged = false;
    // The reason, the function's name and "corrupt save" must stand in the same line. Only the
    // newest four lines are searched.
    for (const std::string& line : LogRing::Instance().NewestLines(4))
      logged = logged || (line.find("RestoreObjects: ") != std::string::npos &&
                          line.find(c.refusal) != std::string::npos && line.find("corrupt save") != std::string::npos);
    EXPECT_TRUE(logged) << c.refusal;
  }
}

TEST_F(SaveTest, WorldNameIsReadFromTheHeaderOnly) {
  // Room for five letters and the NUL, so "Worlds/LongName" is cut to "World" and the call still
  // succeeds.
  char out[6];
  SaveFixture f;
  f.worldName = "Worlds/LongName";
  WriteFile(dir / "w.sav", drev::test::BuildSaveFile(f));
  EXPECT_EQ(server->GetSaveFileWorldName((dir / "w.sav").c_str(), out, sizeof out), KR_OK);
  EXPECT_STREQ(out, "World");
  f.worldName = "";
  WriteFile(dir / "e.sav", drev::test::BuildSaveFile(f));
  // An empty name in the file is an error, and the buffer is emptied so that "World" from the call
  // before does not remain in it.
  EXPECT_EQ(server->GetSaveFileWorldName((dir / "e.sav").c_str(), out, sizeof out), KR_ERROR);
  EXPECT_STREQ(out, "");
  // The file ends one byte into the four-byte version, so there is no header to read. A buffer of
  // size 0 is refused as well.
  WriteFile(dir / "s.sav", {'N', 'S', 'V', '1', 1});
  EXPECT_EQ(server->GetSaveFileWorldName((dir / "s.sav").c_str(), out, sizeof out), KR_ERROR);
  EXPECT_EQ(server->GetSaveFileWorldName((dir / "s.sav").c_str(), out, 0), KR_ERROR);
}

// Packs a text as world files hold it: a 16-bit little-endian length, then the letters without a
// NUL. "hitbox12" becomes 08 00 and eight letters. The length field limits texts to 65535 bytes.
drev::assets::WorldFileProperty StringProp(const char* name, const std::string& text) {
  drev::assets::WorldFileProperty p;
  p.name = name;
  p.type = drev::assets::kPropString;
  uint16_t n = static_cast<uint16_t>(text.size());
  p.value = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)};
  p.value.insert(p.value.end(), text.begin(), text.end());
  return p;
}

// Lays the floats down as raw memory, four bytes each, so a vector property of three makes 12
// bytes.
drev::assets::WorldFileProperty FloatsProp(const char* name, uint8_t type, std::vector<float> values) {
  drev::assets::WorldFileProperty p;
  p.name = name;
  p.type = type;
  p.value.resize(values.size() * 4);
  std::memcpy(p.value.data(), values.data(), p.value.size());
  return p;
}

TEST_F(SaveTest, PreV7SavesReapplyTheAuthoredWorldProperties) {
  auto world = std::make_unique<drev::assets::WorldFile>();
  drev::assets::WorldFileObject props;
  props.class_name = "worldproperties";
  props.properties.push_back(StringProp("MusicControlFile", "Music\\Level\\ctrl.txt"));
  props.properties.push_back(FloatsProp("FarZ", drev::assets::kPropReal, {5000}));
  props.properties.push_back(FloatsProp("FogColor", drev::assets::kPropVector, {10, 20, 30}));
  world->objects.push_back(props);
  server->SetWorldRecord(std::move(world), "Level1");
  SaveFixture f;
  // The last version that needs the authored properties put back. The saved file names none of the
  // variables checked below, so they can only come from the world record.
  f.version = 6;
  f.records = {SaverRecord("one")};
  ASSERT_EQ(RestoreBytes(drev::test::BuildSaveFile(f)), KR_OK);
  ServerConVarStore& store = ServerConVarStore::Instance();
  EXPECT_STREQ(store.GetStringByName("musiccontrolfile"), "ctrl.txt");
  // The one authored path is split at its last backslash: the folder goes to one variable and the
  // file name to the other.
  EXPECT_STREQ(store.GetStringByName("musicdirectory"), "Music\\Level");
  EXPECT_STREQ(store.GetStringByName("farz"), "5000");
  // The second part of the authored colour {10, 20, 30}.
  EXPECT_FLOAT_EQ(store.GetFloat(store.Find("fogg")), 20.0f);  // fog values published by the restore
}

// A hit box saved with the inflated box of the placeholder model gets the placeholder's
// unit box times its authored scale back; other records keep their saved box.
TEST_F(SaveTest, PlaceholderHitBoxesGetTheirAuthoredBoxBack) {
  // The first two rows show that case and the kind of slash do not matter. The third shows that
  // the whole file name must match, not just its end, and the fourth that an authored object of
  // the same name is needed.
  struct Case {
    const char* name;
    const char* file;
    KRVector dims;
  } cases[] = {
      {"hitbox12", "Models/1x1_square.abc", {2, 3, 4}},
      {"hitbox12", "Models\\1X1_SQUARE.ABC", {2, 3, 4}},
      {"hitbox12", "Models/big_1x1_square.abc", {16, 32, 16}},  // another model
      {"hitbox7", "Models/1x1_square.abc", {16, 32, 16}},       // no authored record of that name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.file);
    Fresh();
    auto world = std::make_unique<drev::assets::WorldFile>();
    drev::assets::WorldFileObject authored;
    authored.class_name = "CCharacterHitBox";
    authored.properties.push_back(StringProp("Name", "hitbox12"));
    // The unit box times this scale gives the expected 2, 3, 4; the saved 16, 32, 16 is what it
    // replaces.
    authored.properties.push_back(FloatsProp("Scale", drev::assets::kPropVector, {2, 3, 4}));
    world->objects.push_back(authored);
    server->SetWorldRecord(std::move(world), "Level1");
    SaveFixture f;
    f.records.push_back(SaverRecord(c.name));
    f.records.back().className = "CCharacterHitBox";
    f.records.back().flags = FLAG_SOLID;
    f.records.back().fileName = c.file;
    f.records.back().dims[0] = 16;
    f.records.back().dims[1] = 32;
    f.records.back().dims[2] = 16;
    ASSERT_EQ(RestoreBytes(drev::test::BuildSaveFile(f)), KR_OK);
    KRObject* o = Rec(Named(c.name));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->dims.x, c.dims.x);
    EXPECT_EQ(o->dims.y, c.dims.y);
    EXPECT_EQ(o->dims.z, c.dims.z);
  }
}

// Saves damaged anywhere (bits flipped, bytes and 32-bit words rewritten, bytes cut out
// or added, the file cut short) are restored or refused, never read past their end:
// texts are read up to their NUL inside the file, and one message reader serves every
// object's own record in turn. A refused save leaves no restore state behind.
TEST_F(SaveTest, RandomlyDamagedSavesRestoreOrAreRefused) {
  std::vector<std::vector<uint8_t>> seeds;
  // One seed for each of several stages of the format, built without the closing checksum so that
  // the damage reaches the code that reads the records.
  for (uint32_t version : {1u, 2u, 5u, 12u, 13u, 14u}) {
    SaveFixture f;
    f.version = version;
    SaveFixtureRecord first = SaverRecord("hitbox12", 3);
    first.skins = {"crate.dtx", "", "lid.dtx", "rim", "tag"};
    first.effect = {1, 2, 3};
    // 17 bytes, of which Saver reads 8. The rest must not run over into the next object's load.
    first.blob = {1, 0, 0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'x', 0};
    SaveFixtureRecord second = SaverRecord("two", 1);
    second.className = "Prop";
    second.attachments.push_back({1, "hand", {1, 2, 3}, {0, 0, 0, 1}});
    second.attachments.push_back({3, "", {1, 2, 3}, {0, 0, 0, 1}});
    SaveFixtureRecord third = SaverRecord("three");
    third.className = "NoSuchClass";
    f.records = {first, second, third, SaverRecord("four")};
    f.shellBlob = {1, 2, 3, 4};
    f.conVars = {{"gravity", "1"}, {"speed", "2"}};
    seeds.push_back(drev::test::BuildSaveFile(f));
  }
  // The fixed seed gives the same damaged files on every run, so the number in the trace is enough
  // to find a failing one again.
  std::mt19937 rng(17);
  int restored = 0;
  for (int i = 0; i < 300; ++i) {
    std::vector<uint8_t> bytes = seeds[rng() % seeds.size()];
    // One to four edits. The loop stops at 8 bytes because the next line would then divide by
    // zero.
    for (int edits = 1 + int(rng() % 4); edits > 0 && bytes.size() > 8; --edits) {
      const size_t at = 8 + rng() % (bytes.size() - 8);  // past the magic and version
      switch (rng() % 6) {
        case 0: bytes[at] ^= uint8_t(1u << (rng() % 8)); break;
        case 1: bytes[at] = uint8_t(rng()); break;
        case 2: bytes.resize(at); break;
        case 3:
          if (at + 4 <= bytes.size()) {
            // Half of the words are below 300, like a real count or length, so they get past
            // simple size checks more often than a random word would. memcpy is used because the
            // place need not be aligned.
            const uint32_t word = rng() % 2 ? uint32_t(rng()) : uint32_t(rng() % 300);
            std::memcpy(&bytes[at], &word, 4);
          }
          break;
        case 4: bytes.insert(bytes.begin() + std::ptrdiff_t(at), uint8_t(rng() % 2 ? 0 : rng())); break;
        case 5: bytes.erase(bytes.begin() + std::ptrdiff_t(at)); break;
      }
    }
    SCOPED_TRACE(i);
    Fresh();
    // Both results are accepted here. The point is that reading ends properly and that a refusal
    // leaves the restore state cleared.
    if (RestoreBytes(bytes) == KR_OK) {
      ++restored;
    } else {
      ExpectRestoreStateCleared();
    }
  }
  EXPECT_GT(restored, 0);  // some damage leaves a save that still restores
}

}  // namespace
}  // namespace drev::compat
