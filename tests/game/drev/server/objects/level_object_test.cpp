// The conventions every level object follows, through two probe classes: one on GameBase
// with a parent class table, one straight on BaseClass.
#include "drev/server/objects/level_object.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "game/drev/server/objects/level_fixture.h"

namespace {

using drev::test::LevelFixture;
using drev::test::LevelWorldWriter;
using drev::test::WrittenBytes;

std::vector<std::string>& Order() {
  static std::vector<std::string> order;
  return order;
}

// Notes which engine messages reach it, after the class's own handling or before it.
class OrderAggregate : public IAggregate {
 public:
  uint32_t HandleEngineMessage(BaseClass*, uint32_t id, void* data, float) override {
    if (id == MID_SAVEOBJECT) g_pKRServer->WriteMsgU32(static_cast<IKRMessage*>(data), 0xBBBB2222u);
    if (id == MID_LOADOBJECT) loaded = g_pKRServer->ReadMsgU32(static_cast<IKRMessage*>(data));
    Order().push_back("aggregate " + std::to_string(id));
    return 1;
  }
  uint32_t loaded = 0;
};

// One read of a property in PreCreate: found or not, and its value.
struct Read {
  bool found = false;
  float number = 0;
  std::string text;
};

class ProbeParent : public LevelObject<GameBase> {
 public:
  ProbeParent() : LevelObject<GameBase>(OT_MODEL) { AddAggregate(&aggregate); }

  void OnPreCreate(ObjectCreateStruct* ocs, int kind) override {
    Order().push_back("own 0");
    nameAtPreCreate = ocs ? ocs->name : "";
    this->kind = kind;
    for (const char* name : {"Speed", "Count", "Loud", "Sound", "Size", "speed", "Missing", "Hint"}) {
      Read r;
      GenericProp p;
      r.found = ReadPropGeneric(name, &p);
      r.number = p.realVal;
      r.text = p.text;
      reads[name] = r;
    }
    KRVector size;
    sizeFound = ReadPropVector("Size", &size);
  }
  void OnUpdate() override { Order().push_back("own 2"); }
  void OnSave(IKRMessage* msg, uint32_t) override {
    LevelSaveWriter w(msg);
    w.U32(0xAAAA1111u);
    w.String(label);
    w.ObjectList(links, linkCount);
  }
  void OnLoad(IKRMessage* msg, uint32_t) override {
    LevelSaveReader r(msg);
    loadedMarker = r.U32();
    r.String(&label);
    linkCount = r.ObjectList(links, 4);
  }
  void OnTrigger(ObjectHandle, const char* text) override {
    ForEachTriggerCommand(text, [&](const TriggerCommand& c) {
      if (c.Is("SET")) {
        if (c.Has(1)) value = c.Number(1);
      } else if (c.Is("LABEL")) {
        if (c.Has(1)) label.Set(c.Arg(1));
      } else if (c.Is("ARGS")) {
        argCount = c.argc;
      }
    });
  }

  OrderAggregate aggregate;
  std::map<std::string, Read> reads;
  bool sizeFound = false;
  std::string nameAtPreCreate;
  int kind = -1;
  float value = 0;
  int argCount = 0;
  KeptString label;
  uint32_t loadedMarker = 0;
  ObjectHandle links[4] = {};
  uint32_t linkCount = 0;
};
class Probe : public ProbeParent {};

class BareProbe : public LevelObject<BaseClass> {
 public:
  BareProbe() { AddAggregate(&aggregate); }
  void OnPreCreate(ObjectCreateStruct* ocs, int) override {
    Order().push_back("own 0");
    nameAtPreCreate = ocs ? ocs->name : "";
  }
  void OnUpdate() override { Order().push_back("own 2"); }
  OrderAggregate aggregate;
  std::string nameAtPreCreate;
};

BEGIN_CLASS_PROPS(ProbeParent)
  ADD_REALPROP_FLAG(Speed, 7.5f, 0x40)
  ADD_LONGINTPROP(Count, 3)
  ADD_BOOLPROP(Loud, true)
  ADD_STRINGPROP(Sound, "parent.wav")
  ADD_VECTORPROP_VAL(Size, 1, 2, 3)
  ADD_STRINGPROP(Hint, "parent hint")
END_CLASS_PROPS(ProbeParent, &GameBase_ClassRecord, 0)

BEGIN_CLASS_PROPS(Probe)
  ADD_REALPROP(Speed, 9)      // redeclared: the subclass entry decides
  ADD_STRINGPROP(Sound, "")   // redeclared empty: nothing answers, the parent's text neither
END_CLASS_PROPS(Probe, &ProbeParent_ClassRecord, 0)

DEFINE_CLASS_NOPROPS(BareProbe, &BaseClass_ClassRecord, 0)

class LevelObjectTest : public ::testing::Test, public LevelFixture {
 protected:
  LevelObjectTest() { Order().clear(); }
};

TEST_F(LevelObjectTest, PropertiesFallBackThroughTheClassTablesByExactName) {
  LevelWorldWriter world;
  world.Add("Probe", "probe").Long("Count", 5);
  ASSERT_TRUE(Load(world));
  auto* probe = Find<Probe>("probe");
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->kind, CREATE_FROM_WORLD_FILE);
  struct Case {
    const char* name;
    bool found;
    float number;
    const char* text;
  };
  const Case cases[] = {
      {"Count", true, 5, "5"},              // the object's own property
      {"Speed", true, 9, "9"},              // the subclass's entry, its middle float
      {"Loud", true, 1, "1"},               // found in the parent's table
      {"Hint", true, 0, "parent hint"},     // a non-empty default text
      {"Sound", false, 0, ""},              // the first entry has an empty default: nothing
      {"Size", false, 0, ""},               // vectors never fall back
      {"speed", false, 0, ""},              // names are case-sensitive
      {"Missing", false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Read& r = probe->reads[c.name];
    EXPECT_EQ(r.found, c.found);
    if (!c.found) continue;
    EXPECT_EQ(r.number, c.number);
    EXPECT_EQ(r.text, c.text);
  }
  EXPECT_FALSE(probe->sizeFound);
  EXPECT_EQ(ProbeParent_ClassRecord.properties[0].flags, 0x40u);
}

TEST_F(LevelObjectTest, BaseHandlersRunFirstOnPreCreateOnlyAboveGameBase) {
  // Created by code without a name: GameBase names it before the class's own PreCreate.
  auto* probe = Make<Probe>(Probe_ClassRecord, nullptr);
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->nameAtPreCreate.rfind("noname", 0), 0u);
  EXPECT_EQ(probe->kind, CREATE_BY_CODE);
  std::vector<std::string> atCreate(Order().begin(), Order().begin() + 2);
  EXPECT_EQ(atCreate, (std::vector<std::string>{"aggregate 0", "own 0"}));
  Order().clear();
  probe->HandleEngineMessage(MID_UPDATE, nullptr, 0);
  EXPECT_EQ(Order(), (std::vector<std::string>{"own 2", "aggregate 2"}));

  // Straight on BaseClass the class's own PreCreate runs first: the world file's name is
  // not in the request yet.
  Order().clear();
  LevelWorldWriter world;
  world.Add("BareProbe", "bare");
  ASSERT_TRUE(Load(world));
  auto* bare = Find<BareProbe>("bare");
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->nameAtPreCreate, "");
  std::vector<std::string> bareCreate(Order().begin(), Order().begin() + 2);
  EXPECT_EQ(bareCreate, (std::vector<std::string>{"own 0", "aggregate 0"}));
  Order().clear();
  bare->HandleEngineMessage(MID_UPDATE, nullptr, 0);
  EXPECT_EQ(Order(), (std::vector<std::string>{"own 2", "aggregate 2"}));
}

TEST_F(LevelObjectTest, SaveRecordIsClassThenGameBaseThenAggregates) {
  auto* probe = Make<Probe>(Probe_ClassRecord, "probe");
  auto* other = Make<Probe>(Probe_ClassRecord, "other");
  probe->label.Set("kept");
  probe->links[0] = other->GetHandle();
  probe->links[1] = 0;
  probe->linkCount = 2;
  const std::vector<uint8_t> blob = SaveBlob(probe, {{other->GetHandle(), 7}});
  // Own: marker, "kept\0", count 2, two references (save indices); GameBase: remembered
  // flags, no links, its saved value and empty text; the aggregate's marker last.
  const size_t own = 4 + 5 + 1 + 2 * 4;
  const size_t gameBase = 4 + 1 + 4 + 1;
  ASSERT_EQ(blob.size(), own + gameBase + 4);
  uint32_t first, last;
  std::memcpy(&first, blob.data(), 4);
  std::memcpy(&last, blob.data() + blob.size() - 4, 4);
  EXPECT_EQ(first, 0xAAAA1111u);
  EXPECT_EQ(last, 0xBBBB2222u);

  auto* restored = Make<Probe>(Probe_ClassRecord, "restored");
  LoadBlob(restored, blob, {0, 0, 0, 0, 0, 0, 0, other->GetHandle()});
  EXPECT_EQ(restored->loadedMarker, 0xAAAA1111u);
  EXPECT_STREQ(restored->label.Text(), "kept");
  ASSERT_EQ(restored->linkCount, 2u);
  EXPECT_EQ(restored->links[0], other->GetHandle());
  EXPECT_EQ(restored->links[1], 0u);
  EXPECT_EQ(restored->aggregate.loaded, 0xBBBB2222u);
}

TEST_F(LevelObjectTest, TriggerWordsParseCommandByCommand) {
  auto* probe = Make<Probe>(Probe_ClassRecord, "probe");
  struct Case {
    const char* text;
    float value;
    const char* label;
  };
  const Case cases[] = {
      {"SET 4.5", 4.5f, ""},
      {"set 2", 2, ""},                       // words compare without case
      {"SET", 2, ""},                         // a missing argument does nothing
      {"SET many", 0, ""},                    // a non-number reads as 0
      {"BOGUS 9; SET 3; ;LABEL x", 3, "x"},  // unknown words and empty commands are skipped
      {"LABEL \"two words\"", 3, "two words"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Send(probe, c.text);
    EXPECT_EQ(probe->value, c.value);
    EXPECT_STREQ(probe->label.Text(), c.label);
    if (c.label[0] == 0) continue;
  }
  std::string many = "ARGS";
  for (int i = 0; i < 70; ++i) many += " a" + std::to_string(i);
  Send(probe, many.c_str());
  EXPECT_EQ(probe->argCount, 64);
}

TEST_F(LevelObjectTest, NextUpdateRules) {
  struct Case {
    float delta;
    bool stayActive;
    float nextUpdate;
    float deactivation;
    uint32_t state;
  };
  const Case cases[] = {
      {2, false, 12, 3, 0},          // a later update keeps the object active a second past it
      {0, false, 0, 0.001f, 3},      // no more updates: deactivate right away
      {-5, false, 0, 0.001f, 3},     // a negative delta counts as 0
      {2, true, 12, 0, 0},           // staying active touches nothing else
      {0, true, 0, 0, 0},
  };
  At(10);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.delta << (c.stayActive ? " staying active" : ""));
    auto* viaGameBase = Make<Probe>(Probe_ClassRecord, "a");
    auto* viaHandle = Make<BareProbe>(BareProbe_ClassRecord, "b");
    viaGameBase->SetNextUpdate(c.delta, c.stayActive);
    SetObjectNextUpdate(viaHandle->GetHandle(), c.delta, c.stayActive);
    for (BaseClass* object : {static_cast<BaseClass*>(viaGameBase), static_cast<BaseClass*>(viaHandle)}) {
      drev::compat::KRObject* o = Record(object);
      EXPECT_FLOAT_EQ(o->nextUpdate, c.nextUpdate);
      EXPECT_FLOAT_EQ(o->deactivationDelay, c.deactivation);
      EXPECT_EQ(o->state, c.state);
    }
  }
}

// The record's field list walked by the save writer, and by the save reader over bytes
// (false when a field ran past their end).
template <class Rec>
std::vector<uint8_t> WalkWritten(Rec& out) {
  return WrittenBytes([&](IKRMessage* m) {
    LevelSaveWriter w(m);
    Rec::SaveFields(w, out);
  });
}
template <class Rec>
bool WalkRead(const std::vector<uint8_t>& blob, Rec& in) {
  auto* reader = drev::compat::MessageBuffer::CreateReader(blob.data(), blob.size());
  LevelSaveReader r(reader);
  Rec::SaveFields(r, in);
  const bool whole = !r.PastEnd();
  reader->Release();
  return whole;
}

// One field list walked by the save writer and the save reader: switches travel as 0 or 1
// and any other byte reads as 1, counts travel as floats and a count that is no number
// reads as the fallback, and a text handle read replaces the one held.
struct WalkedRecord {
  int32_t on = 0;
  int32_t count = 0;
  int32_t index = 0;  // -1 when the saved value is no number
  uint8_t raw = 0;
  HSTRING owned = nullptr;
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self) {
    v.flag(self.on);
    v.floatCount(self.count);
    v.floatCount(self.index, -1);
    v.u8(self.raw);
    v.handle(self.owned);
  }
};

TEST_F(LevelObjectTest, SaveFieldWalkWritesOneListAndReadsItBack) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    uint8_t onByte;  // the switch as it stands in the record
    float index;     // the index as it stands in the record
    int32_t onRead, indexRead;
  };
  const Case cases[] = {
      {"as written", 1, 3.0f, 1, 3},
      {"a switch byte other than 0 or 1", 5, 3.0f, 1, 3},
      {"an index that is no number", 0, nan, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WalkedRecord out;
    out.on = 2;  // any value but 0 is written as 1
    out.count = 7;
    out.raw = 200;
    out.owned = engine.CreateString("held");
    std::vector<uint8_t> blob = WalkWritten(out);
    engine.FreeString(out.owned);
    ASSERT_GE(blob.size(), 10u);
    EXPECT_EQ(blob[0], 1);
    float written;
    std::memcpy(&written, blob.data() + 1, 4);
    EXPECT_EQ(written, 7.0f);
    blob[0] = c.onByte;
    std::memcpy(blob.data() + 5, &c.index, 4);

    WalkedRecord in;
    in.owned = engine.CreateString("replaced");
    EXPECT_TRUE(WalkRead(blob, in));
    EXPECT_EQ(in.on, c.onRead);
    EXPECT_EQ(in.count, 7);
    EXPECT_EQ(in.index, c.indexRead);
    EXPECT_EQ(in.raw, 200);
    ASSERT_NE(in.owned, nullptr);
    EXPECT_STREQ(engine.GetStringData(in.owned), "held");
    engine.FreeString(in.owned);
  }
}

// Ids travel as floats and a value the field cannot hold reads as 0; a buffer's text
// travels as a text handle and reads back cut to the buffer.
struct IdRecord {
  uint32_t group = 0;
  int32_t value = 0;
  char name[6] = {};
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self) {
    v.floatId(self.group);
    v.floatId(self.value);
    v.text(self.name);
  }
};

TEST_F(LevelObjectTest, SaveFieldWalkReadsIdsInRangeAndTextsCutToTheirBuffer) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float group, value;  // as they stand in the record
    const char* text;
    uint32_t groupRead;
    int32_t valueRead;
    const char* textRead;
  };
  const Case cases[] = {
      {"in range", 4.0f, -3.0f, "abc", 4, -3, "abc"},
      {"past the field's range", 5.0e9f, 3.0e9f, "abcdefgh", 0, 0, "abcde"},
      {"below the field's range", -1.0f, -2147483648.0f, "", 0, 0, ""},
      {"no number", nan, nan, nullptr, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> blob = WrittenBytes([&](IKRMessage* m) {
      LevelSaveWriter w(m);
      w.Float(c.group);
      w.Float(c.value);
      w.Text(c.text);
    });

    IdRecord in;
    in.group = 9;
    in.value = 9;
    std::memcpy(in.name, "zzzzz", 6);
    EXPECT_TRUE(WalkRead(blob, in));
    EXPECT_EQ(in.group, c.groupRead);
    EXPECT_EQ(in.value, c.valueRead);
    EXPECT_STREQ(in.name, c.textRead);
  }
}

// A 16-bit word, a buffer's text written into the record itself and a handle as the
// message's own object word: the bytes of the direct calls, read back with the text cut to
// its buffer.
struct RawRecord {
  uint16_t word = 0;
  char message[6] = {};
  ObjectHandle target = 0;
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self) {
    v.u16(self.word);
    v.rawText(self.message);
    v.rawObj(self.target);
  }
};

TEST_F(LevelObjectTest, SaveFieldWalkWritesRawFieldsAsTheDirectCalls) {
  struct Case {
    const char* name;
    uint16_t word;
    const char* text;  // as it stands in the record
    ObjectHandle target;
    const char* textRead;
  };
  const Case cases[] = {
      {"as written", 0xBEEF, "abc", 17, "abc"},
      {"a text longer than its buffer", 0, "abcdefgh", 0, "abcde"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> blob = WrittenBytes([&](IKRMessage* m) {
      engine.WriteMsgU16(m, c.word);
      m->WriteString(c.text);
      m->WriteObject(c.target);
    });

    if (std::strlen(c.text) < sizeof RawRecord{}.message) {
      RawRecord out;
      out.word = c.word;
      std::snprintf(out.message, sizeof out.message, "%s", c.text);
      out.target = c.target;
      EXPECT_EQ(WalkWritten(out), blob);
    }

    RawRecord in;
    in.word = 1;
    in.target = 99;
    EXPECT_TRUE(WalkRead(blob, in));
    EXPECT_EQ(in.word, c.word);
    EXPECT_STREQ(in.message, c.textRead);
    EXPECT_EQ(in.target, c.target);
  }
}

// A message the record keeps travels embedded, as the direct call writes it, between its
// neighbours; one read replaces the held one, and a 0 length leaves the held one.
struct KeptMessageRecord {
  uint8_t before = 0;
  IKRMessage* kept = nullptr;
  uint8_t after = 0;
  template <class V, class Rec>
  static void SaveFields(V& v, Rec& self) {
    v.u8(self.before);
    v.message(self.kept);
    v.u8(self.after);
  }
};

TEST_F(LevelObjectTest, SaveFieldWalkEmbedsAKeptMessageAndOneReadReplacesTheHeld) {
  struct Case {
    const char* name;
    bool kept;                     // a message is kept on saving
    std::vector<uint8_t> content;  // its bytes
    bool replaces;                 // the one read replaces the held one
  };
  const Case cases[] = {
      {"a message with bytes", true, {0x11, 0x22, 0x33}, true},
      {"an empty message", true, {}, false},
      {"none kept", false, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drev::compat::MessageBuffer* content = nullptr;
    if (c.kept) {
      content = drev::compat::MessageBuffer::CreateWriter();
      for (uint8_t b : c.content) content->WriteU8(b);
    }
    const std::vector<uint8_t> blob = WrittenBytes([&](IKRMessage* m) {
      m->WriteU8(7);
      engine.WriteMsgMessage(m, content);
      m->WriteU8(9);
    });
    KeptMessageRecord out;
    out.before = 7;
    out.kept = content;
    out.after = 9;
    EXPECT_EQ(WalkWritten(out), blob);
    if (content) content->Release();

    KeptMessageRecord in;
    auto* held = drev::compat::MessageBuffer::CreateWriter();
    held->WriteU8(0x55);
    in.kept = held;
    EXPECT_TRUE(WalkRead(blob, in));
    EXPECT_EQ(in.before, 7);
    EXPECT_EQ(in.after, 9);
    ASSERT_NE(in.kept, nullptr);
    EXPECT_EQ(in.kept != held, c.replaces);
    if (c.replaces) {
      std::vector<uint8_t> read;
      for (size_t i = 0; i < c.content.size(); ++i) read.push_back(in.kept->ReadU8());
      EXPECT_EQ(read, c.content);
    }
    in.kept->Release();
  }
}

TEST_F(LevelObjectTest, AClassTheGameDoesNotHaveCreatesNothingAndTheLevelLoads) {
  LevelWorldWriter world;
  world.Add("LaterThing", "later1");
  world.Add("LaterThing", "later2");
  world.Add("Probe", "probe");
  ASSERT_TRUE(Load(world));
  EXPECT_EQ(Count("later1") + Count("later2"), 0u);
  EXPECT_NE(Find("probe"), nullptr);
  EXPECT_EQ(engine.GetClass("LaterThing"), nullptr);
}

}  // namespace
