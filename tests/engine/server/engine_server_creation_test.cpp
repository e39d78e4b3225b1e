/*
 * Exercises how EngineServer creates, links and removes game objects. A creation sends PreCreate
 * first, during which properties can be read from a text, a record or the class's defaults, and
 * then the initial update; OnNextPreCreate lets a test run code inside that first step. Removal
 * hides the object at once, FlushPendingFrees destroys it and the table's FlushRemovals drops its
 * record. The Probe objects write to the shared MessageLog and EventLog, which tests clear before
 * counting. Several tests also measure allocations.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "support/alloc_counting.h"
#include "engine/server/engine_hooks.h"
#include "test_classes.h"

namespace {

using namespace drev::compat;
using namespace drev::test;

class CreationTest : public testing::Test, public ServerFixture {};

// Reduces the log to its ids, so that one comparison checks the order and the absence of further
// messages.
std::vector<uint32_t> Ids() {
  std::vector<uint32_t> ids;
  for (const MessageLogEntry& e : MessageLog()) ids.push_back(e.id);
  return ids;
}

TEST_F(CreationTest, EngineMessagesArriveInOrderWithTheirKinds) {
  ObjectCreateStruct ocs;
  ocs.flags = FLAG_SOLID;
  ocs.flags2 = 0x4;
  ocs.userFlags = 0x20;
  ocs.containerCode = 3;
  ocs.scale = {2, 2, 2};
  ocs.pos = {1, 2, 3};
  std::strcpy(ocs.fileName, "Models\\door.abc");
  std::strcpy(ocs.skinNames[0], "a.dtx");
  // Slot 1 is left empty on purpose: the record must keep it as an empty string so that "c.dtx"
  // stays at index 2.
  std::strcpy(ocs.skinNames[2], "c.dtx");
  GetEngineHooks().precacheModel = [](const char* f) { EventLog().push_back(std::string("model ") + f); };
  auto* obj = static_cast<Probe*>(server.CreateObject(&kTestDoor, &ocs));
  // The hook is global, so it is taken out right after the creation and later tests do not run it.
  GetEngineHooks().precacheModel = nullptr;
  ASSERT_NE(obj, nullptr);

  EXPECT_EQ(Ids(), (std::vector<uint32_t>{MID_PRECREATE, MID_INITIALUPDATE, MID_ACTIVATED}));
  EXPECT_EQ(MessageLog()[0].argument, PRECREATE_NORMAL);
  EXPECT_EQ(MessageLog()[0].self, 0u);  // no record yet
  // The message carries the request itself, not a copy, so what PreCreate changes there goes into
  // the record.
  EXPECT_EQ(MessageLog()[0].data, reinterpret_cast<uintptr_t>(&ocs));
  EXPECT_EQ(MessageLog()[1].argument, 0.0f);
  EXPECT_EQ(MessageLog()[2].data, 0u);
  // The object had no record during PreCreate, but by the initial update its handle must be known.
  EXPECT_NE(obj->handleAtInitialUpdate, 0u);

  ObjectHandle h = obj->GetHandle();
  KRObject* rec = table.Lookup(h);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->type, OT_MODEL);  // request type 0: the class's default
  EXPECT_EQ(rec->flags, static_cast<uint32_t>(FLAG_SOLID));
  EXPECT_EQ(rec->flags2, 0x4u);
  EXPECT_EQ(rec->userFlags, 0x20u);
  EXPECT_EQ(rec->containerCode, 3);
  EXPECT_EQ(rec->scale.x, 2.0f);
  EXPECT_EQ(rec->position.y, 2.0f);
  EXPECT_EQ(rec->fileName, "Models\\door.abc");
  EXPECT_EQ(rec->skins, (std::vector<std::string>{"a.dtx", "", "c.dtx"}));
  EXPECT_EQ(rec->gameObject, obj);
  EXPECT_EQ(rec->classRecord, &kTestDoor);
  EXPECT_EQ(EventLog(), (std::vector<std::string>{"model Models\\door.abc"}));

  EXPECT_EQ(server.HandleToObject(h), obj);
  EXPECT_EQ(server.GetObjectClass(h), &kTestDoor);
  // Zero starts the walk over the objects, and zero also comes back after the last one.
  EXPECT_EQ(server.GetNextObject(0), h);
  EXPECT_EQ(server.GetNextObject(h), 0u);
  ObjectHandle out = 0;
  server.ObjectToHandle(obj, &out);
  EXPECT_EQ(out, h);
}

TEST_F(CreationTest, RequestTypeWinsOverTheClassDefault) {
  Probe* obj = Create(&kTestBase, nullptr, OT_WORLDMODEL);
  EXPECT_EQ(table.Lookup(obj->GetHandle())->type, OT_WORLDMODEL);
}

TEST_F(CreationTest, WorldModelsTakeTheirBoxAndAuthoredPosition) {
  // Stands in for the loaded world. It knows one model and compares the name without case, since
  // the request below asks for "door01".
  server.SetWorldModelLookup([](const char* name, KRVector& mn, KRVector& mx, KRVector& authored) {
    if (CompareNoCase(name, "Door01") != 0) return false;
    mn = {-10, 0, -2};
    mx = {10, 40, 2};
    authored = {100, 0, 50};
    return true;
  });
  for (bool restoring : {false, true}) {
    server.SetRestoring(restoring);
    ObjectCreateStruct ocs;
    ocs.objectType = OT_WORLDMODEL;
    ocs.pos = {1, 1, 1};
    std::strcpy(ocs.fileName, "door01");
    KRObject* rec = table.Lookup(static_cast<Probe*>(server.CreateObject(&kTestBase, &ocs))->GetHandle());
    // Dims are half the size of the box: (10 - -10) / 2 = 10 and (40 - 0) / 2 = 20.
    EXPECT_EQ(rec->dims.x, 10.0f);
    EXPECT_EQ(rec->dims.y, 20.0f);
    // A new object moves to the position the world gives for its model. While restoring, the
    // position in the request is kept.
    EXPECT_EQ(rec->position.x, restoring ? 1.0f : 100.0f);
  }
  server.SetRestoring(false);
}

TEST_F(CreationTest, FailuresReturnNullAndDestroyTheGameObject) {
  ObjectCreateStruct ocs;
  EXPECT_EQ(server.CreateObject(nullptr, &ocs), nullptr);
  EXPECT_EQ(server.CreateObject(&kNoConstruct, &ocs), nullptr);
  EXPECT_EQ(server.CreateObject(&kTestBase, nullptr), nullptr);
  // These three are refused before an object exists, so no message was sent.
  EXPECT_TRUE(MessageLog().empty());

  // Leaves room for one object, so the second creation below fails for want of a record.
  table.SetIndexRange(1, 2);
  ASSERT_NE(Create(&kTestBase), nullptr);
  MessageLog().clear();
  EventLog().clear();
  EXPECT_EQ(Create(&kTestBase), nullptr);  // the table is full
  // PreCreate comes before the record is taken. The object that got no record has therefore seen
  // that message and must be destroyed, and it never joins the active list.
  EXPECT_EQ(Ids(), (std::vector<uint32_t>{MID_PRECREATE}));
  EXPECT_EQ(EventLog(), (std::vector<std::string>{"destruct"}));
  EXPECT_EQ(server.Active().size(), 1u);
}

TEST_F(CreationTest, PropertyStringCreation) {
  ObjectCreateStruct ocs;
  // Entries end at a semicolon, and a name ends at the first space. Parentheses protect semicolons
  // inside a value and are taken off, blank entries are skipped, and a name alone has an empty
  // value.
  const char* props = "Name door1; Flags 3 ;Pos (1 2 3);Cmd (msg a;msg b);  ; Lonely";
  GenericProp flags, pos, cmd, lonely;
  KRRESULT speed = 0;
  float unused;
  // Properties can be read only while the object is being created, so the hook copies them out for
  // the checks below.
  OnNextPreCreate() = [&](BaseClass*) {
    server.GetPropGeneric("Flags", &flags);
    server.GetPropGeneric("Pos", &pos);
    server.GetPropGeneric("Cmd", &cmd);
    server.GetPropGeneric("Lonely", &lonely);
    speed = server.GetPropReal("Speed", &unused);  // class defaults are not consulted
  };
  auto* obj = static_cast<Probe*>(server.CreateObjectProps(&kTestBase, &ocs, props));
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(MessageLog()[0].argument, PRECREATE_STRINGPROP);
  EXPECT_EQ(MessageLog()[1].argument, PRECREATE_NORMAL);
  // One text fills several forms of the value at once: "3" gives the integer 3, the real 3.0, the
  // boolean 1 and the text itself.
  EXPECT_EQ(flags.longVal, 3);
  EXPECT_EQ(flags.realVal, 3.0f);
  EXPECT_EQ(flags.boolVal, 1);
  EXPECT_STREQ(flags.text, "3");
  EXPECT_EQ(pos.vec.x, 1.0f);
  EXPECT_EQ(pos.vec.z, 3.0f);
  EXPECT_STREQ(cmd.text, "msg a;msg b");
  EXPECT_STREQ(lonely.text, "");
  EXPECT_EQ(speed, KR_NOT_FOUND);
  EXPECT_EQ(obj->seenLabel, "");  // no class default either
  // BaseClass turned Name and Flags into the request.
  KRObject* rec = table.Lookup(obj->GetHandle());
  EXPECT_EQ(rec->name, "door1");
  EXPECT_EQ(rec->flags, 3u);
  EXPECT_EQ(rec->position.y, 2.0f);
  // Outside creation there is no property source.
  char buf[8] = "x";
  // A failed read still writes the buffer: the "x" is replaced by an empty string.
  EXPECT_EQ(server.GetPropString("Name", buf, sizeof buf), KR_NOT_FOUND);
  EXPECT_STREQ(buf, "");
}

TEST_F(CreationTest, PropertyStringParsing) {
  PropertyRecord r;
  // Separators and white space alone make no property.
  ParsePropertyString("  ;; ;\t", r);
  EXPECT_TRUE(r.properties.empty());
  ParsePropertyString("Key", r);
  ASSERT_EQ(r.properties.size(), 1u);
  EXPECT_EQ(r.properties[0].GetString(), "");
  ParsePropertyString("A (x);B ((y)) ; C (z;D 1", r);
  ASSERT_EQ(r.properties.size(), 3u);  // the unclosed parenthesis keeps the ';' inside
  EXPECT_EQ(r.FindProperty("A")->GetString(), "x");
  // Just the outer pair of parentheses is removed, so "((y))" gives "(y)". The unclosed value of C
  // keeps its opening one.
  EXPECT_EQ(r.FindProperty("B")->GetString(), "(y)");
  EXPECT_EQ(r.FindProperty("C")->GetString(), "(z;D 1");
  // Each parse replaces what the record held before, and a null text leaves it empty.
  ParsePropertyString(nullptr, r);
  EXPECT_TRUE(r.properties.empty());
}

// A record parsed again with its spares takes each text's values into the storage the
// earlier texts made: once it has held the largest, a round of the same texts allocates
// nothing and each parse reads as a fresh record's.
TEST_F(CreationTest, PropertyTextsParsedAgainWithSparesAllocateNothing) {
  // The texts hold 4, 1, 3, 0 and 1 entries, so the record shrinks and grows again within a round,
  // and short values take the place of long ones.
  const char* const texts[] = {
      "WeaponType ACarefullyLongWeaponName;AmmoType AnotherRatherLongAmmoName;AmmoAmount 12;Gravity 0",
      "Name shortone",
      "Name aNameLongerThanTheShortStringRoom; Cmd (msg first target;msg second target); Flags 3",
      "",
      "OnlyAKeyThatIsLongerThanSixteen",
  };
  PropertyRecord kept;
  std::vector<PropertyValue> spare;
  // The first pass may allocate. Entries that a shorter text does not need go to spare with their
  // storage and come back for a longer one.
  for (const char* text : texts) ParsePropertyString(text, kept, spare);
  const uint64_t made = drev::test::AllocationsDuring([&] {
    for (int round = 0; round < 3; ++round)
      for (const char* text : texts) ParsePropertyString(text, kept, spare);
  });
  // Without the counting operators in the program the count says nothing, so it is checked only
  // when they are linked.
  if (drev::test::CountingOperatorsLinked()) EXPECT_EQ(made, 0u);
  // Compares against a record that was never used, so anything left over from an earlier text
  // would show.
  for (const char* text : texts) {
    ParsePropertyString(text, kept, spare);
    PropertyRecord fresh;
    ParsePropertyString(text, fresh);
    ASSERT_EQ(kept.properties.size(), fresh.properties.size()) << text;
    for (size_t i = 0; i < fresh.properties.size(); ++i) {
      EXPECT_EQ(kept.properties[i].name, fresh.properties[i].name) << text;
      EXPECT_EQ(kept.properties[i].type, PT_STRING);
      EXPECT_EQ(kept.properties[i].extra, 0u);
      EXPECT_EQ(kept.properties[i].bytes, fresh.properties[i].bytes) << text;
    }
  }
}

// A server's first creation from a text (a body's weapon at the first kill) parses into room
// made with the server: it allocates no more than the same creation again.
TEST_F(CreationTest, TheFirstCreationFromATextParsesIntoRoomMadeAhead) {
  // A server of its own, because only the first text creation of a server can show whether the
  // room was there beforehand.
  EngineServer fresh;
  ObjectCreateStruct ocs;
  for (int i = 0; i < 9; ++i) fresh.CreateObject(&kTestBase, &ocs);  // the active list's room
  MessageLog().clear();
  // The log is given its room now, so that its growth is not counted as part of a creation.
  MessageLog().reserve(64);
  const char* text = "WeaponType SomeWeaponWithALongName;AmmoType SomeAmmunitionName;AmmoAmount 12;Gravity 0";
  const uint64_t first = drev::test::AllocationsDuring([&] { fresh.CreateObjectProps(&kTestBase, &ocs, text); });
  const uint64_t again = drev::test::AllocationsDuring([&] { fresh.CreateObjectProps(&kTestBase, &ocs, text); });
  // The counts are compared with each other and not with zero, because making an object may itself
  // allocate.
  EXPECT_EQ(first, again);
  fresh.TeardownWorld();
}

// A creation from a text inside another's PreCreate reads its own properties, and the outer
// one's stay readable after it: each nesting level parses into its own kept record. Reading a
// long text copies nothing.
TEST_F(CreationTest, NestedPropertyTextCreationsKeepTheirOwnProperties) {
  std::string outerBefore, inner, outerAfter;
  char longText[96] = {};
  // Starts at 1 so that the check for zero fails if the hook never runs.
  uint64_t readMade = 1;
  OnNextPreCreate() = [&](BaseClass*) {
    char buf[64];
    server.GetPropString("Name", buf, sizeof buf);
    outerBefore = buf;
    readMade = drev::test::AllocationsDuring([&] { server.GetPropString("Cmd", longText, sizeof longText); });
    // Set from inside the running hook, this one applies to the nested creation below.
    OnNextPreCreate() = [&](BaseClass*) {
      char b[64];
      server.GetPropString("Name", b, sizeof b);
      inner = b;
    };
    ObjectCreateStruct nested;
    server.CreateObjectProps(&kTestBase, &nested, "Name innerone;Extra 1");
    // Read again once the nested creation has ended: the outer text must be the property source
    // once more.
    server.GetPropString("Name", buf, sizeof buf);
    outerAfter = buf;
  };
  ObjectCreateStruct ocs;
  ASSERT_NE(server.CreateObjectProps(&kTestBase, &ocs, "Name outerone;Cmd (msg someone far away;msg another)"),
            nullptr);
  EXPECT_EQ(outerBefore, "outerone");
  EXPECT_EQ(inner, "innerone");
  EXPECT_EQ(outerAfter, "outerone");
  EXPECT_STREQ(longText, "msg someone far away;msg another");
  if (drev::test::CountingOperatorsLinked()) EXPECT_EQ(readMade, 0u);
}

// What one property name answers when read as a real and as an integer. The two values count only
// where their result is KR_OK.
struct DefaultCase {
  const ServerClassRecord* cls;
  const char* name;
  KRRESULT realResult;
  float real;
  KRRESULT longResult;
  int32_t longValue;
};

TEST_F(CreationTest, ClassDefaultsFollowTheFirstDeclarationInTheChain) {
  // The nearest class that declares the name decides, even if its type gives no number: the door's
  // vector Speed hides the base's 5. A real default read as an integer is cut, not rounded, so 7.9
  // gives 7.
  const DefaultCase cases[] = {
      {&kTestBase, "Speed", KR_OK, 5.0f, KR_OK, 5},
      {&kTestDoor, "Speed", KR_NOT_FOUND, 0, KR_NOT_FOUND, 0},  // the door's vector declaration decides
      {&kTestDoor, "Range", KR_OK, 12.0f, KR_OK, 12},
      {&kTestBase, "Range", KR_OK, 7.9f, KR_OK, 7},
      {&kTestBase, "Enabled", KR_OK, 1.0f, KR_OK, 1},
      {&kTestBase, "Dir", KR_NOT_FOUND, 0, KR_NOT_FOUND, 0},
      {&kTestBase, "Count", KR_NOT_FOUND, 0, KR_NOT_FOUND, 0},  // integer declarations give none
      {&kTestBase, "Label", KR_NOT_FOUND, 0, KR_NOT_FOUND, 0},  // never a string for a real
      {&kTestBase, "Missing", KR_NOT_FOUND, 0, KR_NOT_FOUND, 0},
  };
  // With no properties in the record, each answer has to come from the class. Unlike a creation
  // from a text, this kind does consult the class's defaults.
  PropertyRecord empty;
  for (const DefaultCase& c : cases) {
    SCOPED_TRACE(std::string(c.cls->name) + "." + c.name);
    float real = -1;
    int32_t lv = -1;
    KRRESULT rr = 0, lr = 0;
    OnNextPreCreate() = [&](BaseClass*) {
      rr = server.GetPropReal(c.name, &real);
      lr = server.GetPropLongInt(c.name, &lv);
    };
    ObjectCreateStruct ocs;
    ASSERT_NE(server.CreateObjectFromRecord(c.cls, &ocs, empty, PRECREATE_WORLDFILE, PRECREATE_WORLDFILE), nullptr);
    EXPECT_EQ(rr, c.realResult);
    EXPECT_EQ(lr, c.longResult);
    if (rr == KR_OK) {
      EXPECT_FLOAT_EQ(real, c.real);
    }
    if (lr == KR_OK) {
      EXPECT_EQ(lv, c.longValue);
    }
  }
}

// The defaults follow the class's tables as they are when an object is made: a record that
// names other tables is read from those, and an object made while another one reads its
// properties answers from its own class.
TEST_F(CreationTest, ClassDefaultsFollowTheTablesOfEachCreation) {
  // Static like the class record below, which points at these tables for as long as it is in use.
  static const ClassPropertyRecord kSlow[] = {{"Speed", PT_REAL, {0, 3, 0}, "", 0}, {"Tag", PT_STRING, {0, 0, 0}, "1.5e2", 0}};
  static const ClassPropertyRecord kFast[] = {{"Speed", PT_REAL, {0, 0.1f, 0}, "", 0}};
  // The objects made from this class live until the fixture tears the world down, after
  // this body returns: the record must outlive them.
  static ServerClassRecord cls;
  // Copied from kTestBase for the means to make an object, then cut off from its parent, so that a
  // name missing from the new tables is found nowhere else.
  cls = kTestBase;
  cls.parent = nullptr;
  cls.properties = kSlow;
  cls.propertyCount = 2;
  PropertyRecord empty;
  // Makes an object of the class and gives back what it saw: Speed as text and integer, Tag as
  // text and real. For the first tables, "1.5e2" reads as 150.
  auto read = [&](const ServerClassRecord* c) {
    GenericProp speed, tag;
    OnNextPreCreate() = [&](BaseClass*) {
      server.GetPropGeneric("Speed", &speed);
      server.GetPropGeneric("Tag", &tag);
    };
    ObjectCreateStruct ocs;
    EXPECT_NE(server.CreateObjectFromRecord(c, &ocs, empty, PRECREATE_WORLDFILE, PRECREATE_WORLDFILE), nullptr);
    return std::make_pair(std::string(speed.text) + " " + std::to_string(speed.longVal),
                          std::string(tag.text) + " " + std::to_string(tag.realVal));
  };
  EXPECT_EQ(read(&cls), std::make_pair(std::string("3 3"), std::string("1.5e2 150.000000")));
  // The same class record now names another table. Answers kept by the record's address would
  // still say 3.
  cls.properties = kFast;
  cls.propertyCount = 1;
  // 0.1 cut to an integer is 0. Tag is no longer declared, so its text is empty and its value 0.
  EXPECT_EQ(read(&cls), std::make_pair(std::string("0.1 0"), std::string(" 0.000000")));

  float outerBefore = 0, inner = 0, outerAfter = 0;
  OnNextPreCreate() = [&](BaseClass*) {
    server.GetPropReal("Speed", &outerBefore);
    // The inner object is of kTestBase, whose Speed is 5, and the outer class must answer 0.1 both
    // before and after it.
    OnNextPreCreate() = [&](BaseClass*) { server.GetPropReal("Speed", &inner); };
    ObjectCreateStruct ocs;
    server.CreateObjectFromRecord(&kTestBase, &ocs, empty, PRECREATE_WORLDFILE, PRECREATE_WORLDFILE);
    server.GetPropReal("Speed", &outerAfter);
  };
  ObjectCreateStruct ocs;
  ASSERT_NE(server.CreateObjectFromRecord(&cls, &ocs, empty, PRECREATE_WORLDFILE, PRECREATE_WORLDFILE), nullptr);
  EXPECT_FLOAT_EQ(outerBefore, 0.1f);
  EXPECT_FLOAT_EQ(inner, 5.0f);
  EXPECT_FLOAT_EQ(outerAfter, 0.1f);
}

TEST_F(CreationTest, WorldRecordPropertiesAndDefaults) {
  PropertyRecord rec;
  rec.className = "TestBase";
  rec.AddReal("Speed", 8.0f);
  rec.AddBool("Enabled", false);
  rec.AddVector("Dir", {4, 5, 6});
  // A real stored under the integer type. Read as an integer it is rounded, 2.5 to 3, whereas a
  // class default is cut.
  rec.AddReal("Count", 2.5f, PT_INTEGER);
  rec.AddEuler("Angles", 0.1f, 0.2f, 0.3f, false);
  rec.AddString("Name", "lamp");
  rec.AddVector("Tint", {255, 128, 0}, PT_COLOR);
  float speed = 0;
  uint32_t enabled = 1;
  KRVector dir, missing{9, 9, 9};
  int32_t count = 0;
  float euler[3] = {};
  // Room for two characters and the terminator, so the default "lbl" arrives as "lb".
  char label[3] = {};
  GenericProp tint, numeric, angles;
  // Each result starts at a value that its check refuses, so a read that did not happen cannot
  // pass.
  KRRESULT missingResult = 0, eulerResult = 1, anglesResult = 1;
  OnNextPreCreate() = [&](BaseClass*) {
    server.GetPropReal("Speed", &speed);
    server.GetPropBool("Enabled", &enabled);
    server.GetPropVector("Dir", &dir);
    // The name is unknown to both record and class. The call reports that and also overwrites the
    // nines with zeros.
    missingResult = server.GetPropVector("Nope", &missing);
    server.GetPropLongInt("Count", &count);
    eulerResult = server.GetPropRotationEuler("Angles", euler);
    server.GetPropString("Label", label, sizeof label);
    server.GetPropGeneric("Tint", &tint);
    server.GetPropGeneric("Numeric", &numeric);
    anglesResult = server.GetPropGeneric("Angles", &angles);
  };
  ObjectCreateStruct ocs;
  auto* obj = static_cast<Probe*>(server.CreateObjectFromRecord(&kTestBase, &ocs, rec, PRECREATE_WORLDFILE,
                                                                PRECREATE_WORLDFILE));
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(MessageLog()[1].argument, PRECREATE_WORLDFILE);
  EXPECT_EQ(speed, 8.0f);
  EXPECT_EQ(enabled, 0u);
  EXPECT_EQ(dir.y, 5.0f);
  EXPECT_EQ(missingResult, KR_NOT_FOUND);
  EXPECT_EQ(missing.x, 0.0f);
  EXPECT_EQ(count, 3);  // rounded half away from zero
  EXPECT_EQ(eulerResult, KR_OK);
  EXPECT_FLOAT_EQ(euler[2], 0.3f);
  EXPECT_STREQ(label, "lb");  // class default text, truncated
  EXPECT_EQ(obj->seenLabel, "lbl");
  EXPECT_EQ(tint.color.x, 255.0f);
  EXPECT_EQ(numeric.longVal, 12);  // string default: its integer value
  EXPECT_EQ(numeric.boolVal, 1);
  EXPECT_EQ(anglesResult, KR_OK);  // 12 bytes: the rotation form is left alone
  EXPECT_EQ(angles.rotation.w, 1.0f);
  EXPECT_EQ(table.Lookup(obj->GetHandle())->name, "lamp");
}

TEST_F(CreationTest, NestedCreationsSeeTheirOwnProperties) {
  PropertyRecord outer;
  outer.AddString("Label", "outer");
  std::string innerSaw, outerAfter;
  // The outer object reads from a record and the inner one from a text. Each must see its own
  // Label although the inner is made in the middle of the outer's creation.
  OnNextPreCreate() = [&](BaseClass*) {
    ObjectCreateStruct inner;
    auto* child = static_cast<Probe*>(server.CreateObjectProps(&kTestBase, &inner, "Label inner"));
    innerSaw = child->seenLabel;
  };
  ObjectCreateStruct ocs;
  auto* obj = static_cast<Probe*>(
      server.CreateObjectFromRecord(&kTestBase, &ocs, outer, PRECREATE_WORLDFILE, PRECREATE_WORLDFILE));
  EXPECT_EQ(innerSaw, "inner");
  EXPECT_EQ(obj->seenLabel, "outer");
}

TEST_F(CreationTest, RemovalIsMarkedAtOnceAndFreedAtTheEndOfTheTick) {
  Probe* obj = Create(&kTestDoor, "door");
  ObjectHandle h = obj->GetHandle();
  server.RemoveObject(h);
  server.RemoveObject(h);  // finds nothing more to move
  // Removing the same object twice leaves one entry, so it will be destroyed once.
  EXPECT_EQ(server.PendingFrees().size(), 1u);
  // From the marking on, the object has no class and is not met when walking the objects, though
  // its record can still be looked up.
  EXPECT_EQ(server.GetObjectClass(h), nullptr);
  EXPECT_EQ(server.GetObjectType(h), OT_MODEL);  // the record still answers
  EXPECT_TRUE(table.Lookup(h)->removePending);
  EXPECT_EQ(server.GetNextObject(0), 0u);
  EXPECT_EQ(server.GetNextObject(h), 0u);
  // The game object itself is still alive: nothing is destroyed until the pending frees are
  // flushed.
  EXPECT_TRUE(EventLog().empty());

  server.FlushPendingFrees();
  EXPECT_EQ(EventLog(), (std::vector<std::string>{"destruct"}));
  ASSERT_NE(table.Lookup(h), nullptr);  // the record waits for the table's flush
  // The record outlives the game object for a while, so its pointer has to be cleared to keep it
  // from naming freed memory.
  EXPECT_EQ(table.Lookup(h)->gameObject, nullptr);
  EXPECT_EQ(server.HandleToObject(h), nullptr);
  table.FlushRemovals();
  EXPECT_EQ(table.Lookup(h), nullptr);
  server.RemoveObject(h);  // stale: harmless
  EXPECT_TRUE(server.PendingFrees().empty());

  // The list of removals keeps its storage from tick to tick: a later removal (a pickup
  // taken, an effect ended) allocates nothing for it.
  Probe* next = Create(&kTestDoor, "next");
  const ObjectHandle later = next->GetHandle();
  EXPECT_EQ(drev::test::AllocationsDuring([&] { server.RemoveObject(later); }), 0u);
  EXPECT_EQ(server.PendingFrees().size(), 1u);
  server.FlushPendingFrees();
  EXPECT_EQ(server.HandleToObject(later), nullptr);
}

TEST_F(CreationTest, LinksTellOwnersOnceWhenTheLinkedObjectGoes) {
  ObjectHandle a = Create(&kTestBase, "A")->GetHandle();
  ObjectHandle b = Create(&kTestBase, "B")->GetHandle();
  EXPECT_EQ(server.CreateInterObjectLink(a, b), KR_OK);
  // Linking the same pair again succeeds but adds nothing: the owner count stays at 1 and one
  // message is sent later.
  EXPECT_EQ(server.CreateInterObjectLink(a, b), KR_OK);
  EXPECT_EQ(server.CreateInterObjectLink(0, b), KR_ERROR);
  EXPECT_EQ(server.LinkOwnerCount(b), 1u);
  MessageLog().clear();
  server.RemoveObject(b);
  // The owner is told during RemoveObject itself, before any flush. The message carries the handle
  // of the object that goes.
  ASSERT_EQ(MessageLog().size(), 1u);
  EXPECT_EQ(MessageLog()[0].self, a);
  EXPECT_EQ(MessageLog()[0].id, MID_LINKBROKEN);
  EXPECT_EQ(MessageLog()[0].data, b);
  EXPECT_EQ(server.LinkOwnerCount(b), 0u);

  // An owner that goes away simply leaves the lists.
  ObjectHandle c = Create(&kTestBase, "C")->GetHandle();
  server.CreateInterObjectLink(a, c);
  MessageLog().clear();
  // Here the owner is removed, not the linked object. Nobody is told, and c no longer counts a as
  // an owner.
  server.RemoveObject(a);
  EXPECT_TRUE(MessageLog().empty());
  EXPECT_EQ(server.LinkOwnerCount(c), 0u);
}

// Links made and broken over and over, as a pickup's touch, a shot's target and a body's
// weapon make them, take the nodes and owner lists of those before them: once warm, a round
// of links and removals allocates nothing, and every owner is still told.
TEST_F(CreationTest, LinksMadeAndBrokenAgainAllocateNothing) {
  const ObjectHandle owner = Create(&kTestBase, "owner")->GetHandle();
  const ObjectHandle other = Create(&kTestBase, "other")->GetHandle();
  // Makes two objects, links and removes them, and returns the allocations of the linking and
  // removing alone. Creation comes before the measured part and the flushes after it.
  auto round = [&] {
    const ObjectHandle first = Create(&kTestBase, "first")->GetHandle();
    const ObjectHandle second = Create(&kTestBase, "second")->GetHandle();
    MessageLog().clear();
    // Removal logs a message for each owner, so the log gets its room before the counting starts.
    MessageLog().reserve(16);
    const uint64_t made = drev::test::AllocationsDuring([&] {
      server.CreateInterObjectLink(owner, first);
      server.CreateInterObjectLink(other, first);
      server.CreateInterObjectLink(owner, second);
      server.BreakInterObjectLink(owner, second);  // emptied: swept by the next removal
      server.RemoveObject(first);
      server.RemoveObject(second);
    });
    std::vector<ObjectHandle> told;
    for (const MessageLogEntry& e : MessageLog())
      if (e.id == MID_LINKBROKEN && e.data == first) told.push_back(e.self);
    // Owners are told in the order in which they were linked.
    EXPECT_EQ(told, (std::vector<ObjectHandle>{owner, other}));
    EXPECT_EQ(server.LinkOwnerCount(first), 0u);
    EXPECT_EQ(server.LinkOwnerCount(second), 0u);
    server.FlushPendingFrees();
    table.FlushRemovals();
    return made;
  };
  // A server's first links take room made with it (the removal's own lists warmed first).
  for (const char* name : {"warm1", "warm2"}) server.RemoveObject(Create(&kTestBase, name)->GetHandle());
  server.FlushPendingFrees();
  table.FlushRemovals();
  // Three rounds: the first uses the server's own ready room, the second is not looked at, and the
  // third runs on storage left by those before it.
  const uint64_t first = round();
  round();
  const uint64_t warm = round();
  if (drev::test::CountingOperatorsLinked()) {
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(warm, 0u);
  }
}

TEST_F(CreationTest, TeardownDestroysEveryObjectWhileFlagged) {
  Create(&kTestBase, "one");
  Create(&kTestBase, "two");
  server.TeardownWorld();
  // The event text shows that each destructor ran while the teardown flag was set. The flag must
  // be clear again once the call returns.
  EXPECT_EQ(EventLog(), (std::vector<std::string>{"destruct teardown", "destruct teardown"}));
  EXPECT_FALSE(EngineServer::IsWorldTearingDown());
  EXPECT_EQ(table.GetObjectCount(), 0u);
  EXPECT_EQ(server.GetNextObject(0), 0u);
}

TEST_F(CreationTest, TenThousandObjectsComeAndGo) {
  std::vector<ObjectHandle> handles;
  for (int i = 0; i < 10000; ++i) handles.push_back(Create(&kTestBase)->GetHandle());
  EXPECT_EQ(server.Active().size(), 10000u);
  for (ObjectHandle h : handles) server.RemoveObject(h);
  // The end of the tick does both steps for the whole batch: the objects are destroyed, which
  // leaves one event each, and their records go.
  EndTick();
  EXPECT_EQ(table.GetObjectCount(), 0u);
  EXPECT_EQ(EventLog().size(), 10000u);
}

}  // namespace

namespace {

TEST(EngineServerTeardown, UsesTheServerTableWhenTheCallerHasNone) {
  // Declared before the server, so it is still there whenever the server is destroyed.
  ObjectTable table;
  SetCurrentTable(&table);
  GetEngineWorlds().serverTable = &table;
  auto server = std::make_unique<EngineServer>();
  ObjectCreateStruct ocs;
  ObjectHandle h = static_cast<BaseClass*>(server->CreateObject(&kTestBase, &ocs))->GetHandle();
  // With no current table on the caller's side, the destructor has to find the objects' records
  // through the serverTable set above.
  SetCurrentTable(nullptr);
  EventLog().clear();
  server.reset();
  EXPECT_EQ(EventLog(), (std::vector<std::string>{"destruct teardown"}));
  EXPECT_EQ(table.Lookup(h), nullptr);  // no record is left pointing at freed memory
  // The server's table may be used during the destruction but must not stay behind as the caller's
  // current one.
  EXPECT_EQ(GetCurrentTable(), nullptr);
  // Clears the global pointer to the local table before that table goes out of scope.
  GetEngineWorlds() = EngineWorlds{};
}

}  // namespace
