/*
 * Test code creates objects through a real engine server and then reads back what they saw. Every
 * class record here builds the same Probe type, which logs each message before passing it to
 * BaseClass and logs its own destruction. The logs and the PreCreate hook are function-local
 * statics shared by the whole program, so a ServerFixture empties them when it starts. The fixture
 * also points the global server and the current object table at its own members, so only one
 * should live at a time.
 */
#pragma once
// A small registry of test classes (not the game's): every engine message an object
// receives is written to a shared log, so tests can check order and arguments.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/server/engine_globals.h"
#include "engine/server/engine_server.h"
#include "engine/server/engine_worlds.h"
#include "game/drev/server/server_class_registry.h"
#include "game/drev/server/server_globals.h"

namespace drev::test {

struct MessageLogEntry {
  ObjectHandle self;
  uint32_t id;
  float argument;
  uintptr_t data;
};

inline std::vector<MessageLogEntry>& MessageLog() {
  static std::vector<MessageLogEntry> log;
  return log;
}
inline std::vector<std::string>& EventLog() {
  static std::vector<std::string> log;
  return log;
}
// Runs inside the next PreCreate of a Probe (once).
inline std::function<void(BaseClass*)>& OnNextPreCreate() {
  static std::function<void(BaseClass*)> fn;
  return fn;
}

class Probe : public BaseClass {
 public:
  Probe() : BaseClass(OT_MODEL) {}
  ~Probe() override {
    EventLog().push_back(std::string("destruct") +
                         (drev::compat::EngineServer::IsWorldTearingDown() ? " teardown" : ""));
  }
  uint32_t HandleEngineMessage(uint32_t id, void* data, float argument) override {
    // The data pointer is stored as a plain number, so a test may compare it but must not read
    // through it after the message has ended.
    MessageLog().push_back({GetHandle(), id, argument, reinterpret_cast<uintptr_t>(data)});
    if (id == MID_PRECREATE && OnNextPreCreate()) {
      // The hook is taken out and its slot emptied before the call, so an object created inside
      // the hook does not run it again, and the hook may install a successor. A moved-from
      // std::function has an unspecified value, hence the explicit nullptr.
      auto fn = std::move(OnNextPreCreate());
      OnNextPreCreate() = nullptr;
      fn(this);
    }
    if (id == MID_PRECREATE && g_pKRServer) {
      char label[32];
      if (g_pKRServer->GetPropString("Label", label, sizeof label) == KR_OK) seenLabel = label;
    }
    if (id == MID_INITIALUPDATE) handleAtInitialUpdate = GetHandle();
    return BaseClass::HandleEngineMessage(id, data, argument);
  }
  std::string seenLabel;
  ObjectHandle handleAtInitialUpdate = 0;
};

// The class records point one past the placeholder row, so their count of 8 leaves it out of these
// nine. Numeric defaults sit in the middle float, vectors use all three, and strings use the text
// field.
inline const ClassPropertyRecord kTestBaseProps[] = {
    {"__NOPROP__!!", PT_STRING, {0, 0, 0}, "", 0},
    {"Speed", PT_REAL, {0, 5.0f, 0}, "", 0},
    {"Enabled", PT_BOOL, {0, 1.0f, 0}, "", 0},
    {"Label", PT_STRING, {0, 0, 0}, "lbl", 0},
    {"Dir", PT_VECTOR, {1, 2, 3}, "", 0},
    {"Count", PT_INTEGER, {0, 9.0f, 0}, "", 0},
    {"Empty", PT_STRING, {0, 0, 0}, "", 0},
    {"Range", PT_LONGINT, {0, 7.9f, 0}, "", 0},
    {"Numeric", PT_STRING, {0, 0, 0}, "12", 0},
};
inline const ClassPropertyRecord kTestDoorProps[] = {
    {"__NOPROP__!!", PT_STRING, {0, 0, 0}, "", 0},
    {"Speed", PT_VECTOR, {0, 0, 0}, "", 0},  // shadows the parent's real default
    {"Range", PT_LONGINT, {0, 12.0f, 0}, "", 0},
};

inline const ServerClassRecord kTestBase = {
    "TestBase", &BaseClass_ClassRecord, 0, &ServerClassOps<Probe>::Construct, &ServerClassOps<Probe>::Destruct,
    nullptr, 8, kTestBaseProps + 1, sizeof(Probe)};
inline const ServerClassRecord kTestDoor = {
    "Door", &kTestBase, 0, &ServerClassOps<Probe>::Construct, &ServerClassOps<Probe>::Destruct,
    nullptr, 2, kTestDoorProps + 1, sizeof(Probe)};
// Its own property count is 0, so what it has comes from kTestBase through the parent link.
inline const ServerClassRecord kTestPlayer = {
    "CPlayerObj", &kTestBase, 0, &ServerClassOps<Probe>::Construct, &ServerClassOps<Probe>::Destruct,
    nullptr, 0, kTestBaseProps + 1, sizeof(Probe)};
inline const ServerClassRecord kTestCamera = {
    "Camera", &BaseClass_ClassRecord, 0, &ServerClassOps<Probe>::Construct, &ServerClassOps<Probe>::Destruct,
    nullptr, 0, nullptr, sizeof(Probe)};
// FindTestClass does not list this record, so a test has to pass it directly.
inline const ServerClassRecord kNoConstruct = {"Broken", nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr, 64};

inline const ServerClassRecord* FindTestClass(const char* name) {
  for (const ServerClassRecord* r : {&kTestBase, &kTestDoor, &kTestPlayer, &kTestCamera}) {
    if (drev::compat::CompareNoCase(r->name, name) == 0) return r;
  }
  return nullptr;
}
// Must match the length of the list in FindTestClass.
inline uint32_t CountTestClasses() { return 4; }

// An engine server over a fresh server table made current for the test's thread.
class ServerFixture {
 public:
  ServerFixture() {
    drev::compat::SetCurrentTable(&table);
    server.SetClassLookup(&FindTestClass, &CountTestClasses);
    g_pKRServer = &server;
    MessageLog().clear();
    EventLog().clear();
    OnNextPreCreate() = nullptr;
  }
  // The world goes down while the global server and the table are still set, since Probe
  // destructors run engine code; only then are the pointers cleared.
  ~ServerFixture() {
    server.TeardownWorld();
    g_pKRServer = nullptr;
    drev::compat::SetCurrentTable(nullptr);
  }
  // The cast is unchecked and holds only for records whose construct function builds a Probe. A
  // longer name is cut to fit the field.
  Probe* Create(const ServerClassRecord* cls, const char* name = nullptr, uint8_t type = 0) {
    ObjectCreateStruct ocs;
    ocs.objectType = type;
    if (name) std::snprintf(ocs.name, sizeof ocs.name, "%s", name);
    return static_cast<Probe*>(server.CreateObject(cls, &ocs));
  }
  // The end of a tick: game objects freed, then records.
  void EndTick() {
    server.FlushPendingFrees();
    table.FlushRemovals();
  }

  // Declared before the server so that it is destroyed after it.
  drev::compat::ObjectTable table;
  drev::compat::EngineServer server;
};

}  // namespace drev::test
