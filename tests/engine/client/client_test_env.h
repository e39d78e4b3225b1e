/*
 * Resets the process-wide state the client code reads, builds one engine client on top of it and
 * undoes both afterwards. Start registers the two object tables, empties the queue, stores, log
 * ring and event list, then creates the client; Stop destroys the client before the server. A
 * local server exists once a test has called InstallBootstrap and started the game, and LoadWorld
 * needs that server. Both fake shells push their enter notices into one shared list, so a test can
 * compare the order of calls across them.
 */
#pragma once
// Shared set-up of the engine client tests: split object tables made current, an
// engine client, and fake server and client shells that record what the engine tells
// them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/base/log.h"
#include "engine/assets/world_file.h"
#include "engine/client/client_stores.h"
#include "engine/client/engine_client.h"
#include "engine/client/surface.h"
#include "engine/server/client_message_queue.h"
#include "engine/server/client_shell_host.h"
#include "engine/server/engine_globals.h"
#include "engine/server/engine_server.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/interface/iserver_shell.h"
#include "engine/server/message_buffer.h"

namespace drev::test {

inline std::vector<std::string>& ShellEvents() {
  static std::vector<std::string> events;
  return events;
}

struct FakeServerShell : IServerShell {
  // Captured inside the enter call, because the caller may switch tables back before the test can
  // look.
  compat::ObjectTable* tableAtEnter = nullptr;
  std::vector<std::pair<int, std::string>> messages;  // id, first byte
  // The negative start value tells "not updated yet" from an update with a zero frame time.
  float lastUpdate = -1;
  BaseClass* OnClientEnterWorld(ClientRecord* client, void* data, uint32_t length) override {
    tableAtEnter = compat::GetCurrentTable();
    // A plain "server:enter" means a non-null client and no data; anything else adds a suffix, so
    // one string comparison checks the arguments too.
    ShellEvents().push_back("server:enter" + std::string(client ? "" : "(no client)") +
                            (data || length ? "(data)" : ""));
    return nullptr;
  }
  void OnMessage(ClientRecord*, uint8_t id, IKRMessage* msg) override {
    messages.push_back({id, std::string(1, static_cast<char>(msg->ReadU8()))});
  }
  void Update(float frameTime) override { lastUpdate = frameTime; }
};

struct FakeClientShell : IClientShell {
  void OnEnterWorld() override { ShellEvents().push_back("client:enter"); }
  void OnMessage(uint8_t id, IKRMessage* msg) override {
    ShellEvents().push_back("client:message " + std::to_string(id) + " " + std::to_string(msg->ReadU8()));
  }
};

inline bool LogHas(const std::string& text) {
  for (const std::string& line : LogRing::Instance().NewestLines())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// Split tables made current, an engine client, empty stores and queues.
struct ClientEnv {
  void Start() {
    compat::SetupEngineWorlds(&serverTable, &clientTable);
    compat::ClientMessageQueue::Instance().Clear();
    // The predicate is process-wide and would otherwise carry over into the next test.
    compat::ClientMessageQueue::Instance().SetBarrierPredicate(nullptr);
    compat::ClientStores::Instance().ResetForTest();
    compat::GetSurfaceTable().ResetForTest();
    compat::GetEngineGlobals().quitRequest = 0;
    LogRing::Instance().ResetForTest();
    ShellEvents().clear();
    client = std::make_unique<compat::EngineClient>();
  }
  void Stop() {
    // The client goes first because the bootstrap handed it a raw pointer to the server owned
    // here.
    client.reset();
    if (server) server->TeardownWorld();
    server.reset();
    compat::ClientMessageQueue::Instance().Clear();
    compat::ClientMessageQueue::Instance().SetBarrierPredicate(nullptr);
    compat::ClientStores::Instance().ResetForTest();
    // The registered tables are members of this object, so the globals must let go of them before
    // it is destroyed.
    compat::GetEngineWorlds() = compat::EngineWorlds{};
    compat::GetEngineGlobals().quitRequest = 0;
    compat::SetCurrentTable(nullptr);
  }
  // A bootstrap that makes an engine server (owned here) with the fake shell.
  void InstallBootstrap(bool withShell = true) {
    client->SetServerBootstrap([this, withShell](compat::EngineServer** s, IServerShell** shell) {
      // Counts failed attempts too: with withShell false a server is still made and handed out,
      // but the result is false.
      ++bootstraps;
      server = std::make_unique<compat::EngineServer>();
      *s = server.get();
      *shell = withShell ? &serverShell : nullptr;
      return withShell;
    });
  }
  void LoadWorld() {
    // A failed ASSERT leaves just this helper; the calling test carries on.
    ASSERT_NE(server, nullptr);
    server->SetWorldRecord(std::make_unique<drev::assets::WorldFile>(), "TestRoom");
  }
  // A client-world object of a type.
  ObjectHandle NewObject(uint8_t type, const char* name = "obj") {
    ObjectCreateStruct ocs;
    ocs.objectType = type;
    std::snprintf(ocs.name, sizeof ocs.name, "%s", name);
    ObjectHandle h = 0;
    client->CreateObject(&h, &ocs);
    return h;
  }

  compat::ObjectTable serverTable, clientTable;
  std::unique_ptr<compat::EngineClient> client;
  std::unique_ptr<compat::EngineServer> server;
  FakeServerShell serverShell;
  FakeClientShell clientShell;
  int bootstraps = 0;
};

class ClientTest : public ::testing::Test, public ClientEnv {
 protected:
  void SetUp() override { Start(); }
  void TearDown() override { Stop(); }
};

}  // namespace drev::test
