// Game-side tests: BaseClass against a stand-in engine built from the interface, with
// the engine's own command parser behind CommonServices.
#include "base_class.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/server/engine_common_services.h"
#include "ikr_server.h"
#include "drev/server/server_globals.h"

namespace {

// An engine that answers creation properties from a table.
class PropertyServer : public IKRServer {
 public:
  // Maps a property name to a function that fills in the answer. A name without an entry is
  // answered with KR_NOT_FOUND, which is how a test leaves a property out.
  std::map<std::string, std::function<void(GenericProp&)>> props;
  // Counts the lookups that miss as well, so a zero shows that no property was asked for at all.
  int calls = 0;
  drev::compat::EngineCommonServices common;
  CommonServices* GetCommonServices() override { return &common; }
  KRRESULT GetPropGeneric(const char* name, GenericProp* out) override {
    ++calls;
    auto it = props.find(name);
    if (it == props.end()) return KR_NOT_FOUND;
    it->second(*out);
    return KR_OK;
  }
  void Bool(const char* name, bool v) {
    props[name] = [v](GenericProp& p) { p.boolVal = v; };
  }
  void Text(const char* name, std::string v) {
    props[name] = [v](GenericProp& p) { std::snprintf(p.text, sizeof p.text, "%s", v.c_str()); };
  }
};

class BaseClassTest : public testing::Test {
 protected:
  void SetUp() override { g_pKRServer = &server; }
  void TearDown() override { g_pKRServer = nullptr; }
  // The creation kind travels in the float argument. Each call starts from a fresh request, so
  // nothing carries over from an earlier one.
  ObjectCreateStruct PreCreate(BaseClass& obj, float kind) {
    ObjectCreateStruct ocs;
    obj.HandleEngineMessage(MID_PRECREATE, &ocs, kind);
    return ocs;
  }
  PropertyServer server;
};

TEST_F(BaseClassTest, StandardPropertiesFillTheRequest) {
  server.Text("Name", "lamp01");
  server.props["Pos"] = [](GenericProp& p) { p.vec = {1, 2, 3}; };
  server.props["Rotation"] = [](GenericProp& p) { p.rotation = {0, 1, 0, 0}; };
  server.props["Flags"] = [](GenericProp& p) { p.longVal = 0x1; };
  server.Bool("Solid", true);
  server.Bool("Chromakey", true);
  server.Text("Filename", "Models\\lamp.abc");
  BaseClass obj(OT_MODEL);
  ObjectCreateStruct ocs = PreCreate(obj, PRECREATE_WORLDFILE);
  EXPECT_STREQ(ocs.name, "lamp01");
  EXPECT_EQ(ocs.pos.z, 3.0f);
  EXPECT_EQ(ocs.rotation.y, 1.0f);
  EXPECT_EQ(ocs.flags, 0x2001u);
  EXPECT_EQ(ocs.flags2, 0x2u);
  EXPECT_STREQ(ocs.fileName, "Models\\lamp.abc");
  EXPECT_EQ(ocs.objectType, OT_MODEL);

  // The table still answers Flags with 0x1, yet the expected flags fall from 0x2001 to 0x2000: a
  // false Visible has to win over that bit.
  server.Bool("Visible", false);
  ocs = PreCreate(obj, PRECREATE_STRINGPROP);
  EXPECT_EQ(ocs.flags, 0x2000u);
}

TEST_F(BaseClassTest, KindsZeroAndThreeReadNothing) {
  server.Text("Name", "ignored");
  BaseClass obj(OT_WORLDMODEL);
  for (float kind : {PRECREATE_NORMAL, PRECREATE_SAVEGAME}) {
    ObjectCreateStruct ocs = PreCreate(obj, kind);
    EXPECT_EQ(ocs.objectType, OT_WORLDMODEL);
    EXPECT_STREQ(ocs.name, "");
  }
  EXPECT_EQ(server.calls, 0);
  // A type already in the request is kept. The object's own OT_WORLDMODEL fills in only a request
  // that names none, as in the loop above.
  ObjectCreateStruct typed;
  typed.objectType = OT_CANVAS;
  obj.HandleEngineMessage(MID_PRECREATE, &typed, PRECREATE_NORMAL);
  EXPECT_EQ(typed.objectType, OT_CANVAS);
  EXPECT_EQ(obj.HandleEngineMessage(MID_PRECREATE, nullptr, PRECREATE_WORLDFILE), 1u);
}

TEST_F(BaseClassTest, SkinsAreTheFirstArgumentOfEachCommandOfTheSkinText) {
  // Semicolons split commands, but not inside parentheses, and empty commands take no slot. In ";;
  // x=(y;z) w ;" the one real command has the first argument "x=y;z", and "w" is dropped. In "a(b
  // c);d" the parenthesis ends the argument "a". The first text has five commands for four slots,
  // so "f.dtx" is lost.
  struct Case {
    const char* text;
    std::vector<std::string> skins;
  } cases[] = {
      {"a.dtx;b.dtx; \"c d.dtx\" extra;(e.dtx);f.dtx", {"a.dtx", "b.dtx", "c d.dtx", "e.dtx"}},
      {"a(b c);d", {"a", "d", "", ""}},
      {";; x=(y;z) w ;", {"x=y;z", "", "", ""}},
      {"", {"", "", "", ""}},
  };
  for (const Case& c : cases) {
    server.Text("Skin", c.text);
    BaseClass obj;
    ObjectCreateStruct ocs = PreCreate(obj, PRECREATE_WORLDFILE);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ocs.skinNames[i], c.skins[i]) << c.text << " slot " << i;
  }
  server.Text("Skin", "a.dtx;b.dtx;c.dtx");
  // Numbered from zero: Skin2 replaces slot 2, which "c.dtx" would have taken, and leaves the
  // neighbouring slots alone.
  server.Text("Skin2", "override.dtx");
  BaseClass obj;
  ObjectCreateStruct ocs = PreCreate(obj, PRECREATE_WORLDFILE);
  EXPECT_STREQ(ocs.skinNames[1], "b.dtx");
  EXPECT_STREQ(ocs.skinNames[2], "override.dtx");
}

TEST_F(BaseClassTest, LongTextsAreCutTo126Characters) {
  server.Text("Name", std::string(200, 'n'));
  server.Text("Filename", std::string(200, 'f'));
  BaseClass obj;
  ObjectCreateStruct ocs = PreCreate(obj, PRECREATE_WORLDFILE);
  EXPECT_EQ(std::strlen(ocs.name), 126u);
  EXPECT_EQ(std::strlen(ocs.fileName), 126u);
}

// Writes to a log shared with the other listeners, so one vector shows the order across objects.
// It returns 0 from both handlers, while the owner is still expected to answer 1.
class Recorder : public IAggregate {
 public:
  Recorder(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
  uint32_t HandleEngineMessage(BaseClass*, uint32_t id, void*, float) override {
    log_.push_back(name_ + " engine " + std::to_string(id));
    return 0;
  }
  uint32_t HandleObjectMessage(BaseClass*, ObjectHandle sender, uint32_t id, IKRMessage*) override {
    log_.push_back(name_ + " object " + std::to_string(id));
    return 0;
  }

 private:
  std::vector<std::string>& log_;
  std::string name_;
};

class Owner : public BaseClass {
 public:
  explicit Owner(std::vector<std::string>& log) : log_(log) {}
  uint32_t HandleEngineMessage(uint32_t id, void* data, float arg) override {
    // The base handler runs first and passes the message to the aggregates, so the owner's own
    // entry comes after theirs.
    uint32_t r = BaseClass::HandleEngineMessage(id, data, arg);
    log_.push_back("owner engine " + std::to_string(id));
    return r;
  }

 private:
  std::vector<std::string>& log_;
};

TEST_F(BaseClassTest, AggregatesHearMessagesMostRecentFirst) {
  std::vector<std::string> log;
  Owner owner(log);
  Recorder a(log, "A"), b(log, "B");
  owner.AddAggregate(&a);
  owner.AddAggregate(&b);
  owner.AddAggregate(&a);  // attached once only
  EXPECT_EQ(owner.HandleEngineMessage(MID_UPDATE, nullptr, 0), 1u);
  EXPECT_EQ(owner.HandleObjectMessage(7, MID_TRIGGER, nullptr), 1u);
  // B was attached last and hears first. The object message leaves no owner line because Owner
  // overrides only the engine handler.
  EXPECT_EQ(log, (std::vector<std::string>{"B engine 2", "A engine 2", "owner engine 2", "B object 1000",
                                           "A object 1000"}));
  Recorder stranger(log, "C");
  EXPECT_EQ(owner.RemoveAggregate(&stranger), 0u);
  // B is the head of the list, so removing it must move the head to A. A's null next then shows
  // that the repeated attach left no second link.
  EXPECT_EQ(owner.RemoveAggregate(&b), 1u);
  EXPECT_EQ(owner.FirstAggregate(), &a);
  EXPECT_EQ(a.next, nullptr);
}

}  // namespace
