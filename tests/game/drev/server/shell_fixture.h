/*
 * Runs a game server shell inside the test process and records what it sends. ShellFramework sets
 * up the object table, the engine and the shell; a test then drives the shell with Update or with
 * a ClientMessage, and reads the replies from the engine's sent list. The set-up changes
 * process-wide state (working folder, current table, server pointer), which the destructor resets,
 * so two frameworks must not be alive at once.
 */
#pragma once
// The server shell over the real engine server: the messages it sends to clients are
// kept, the game-info block can be supplied (multiplayer), and the working folder is a
// temporary one so that saves land there.
#include <filesystem>
#include <set>

#include "engine/server/message_buffer.h"
#include "drev/server/game_server_shell.h"
#include "server_fixture.h"
#include "support/temp_dir.h"

namespace drev::test {

// The bytes are a copy, so they can be read after the message buffer itself is released.
struct SentMessage {
  ClientRecord* client;
  uint8_t id;
  uint32_t flags;
  std::vector<uint8_t> bytes;
};

class ShellEngine : public GameDataEngine {
 public:
  explicit ShellEngine(const GameDataFiles& files = {}) : GameDataEngine(files) {}
  IKRMessage* StartMessage(ClientRecord* client, uint8_t id) override {
    auto* msg = drev::compat::MessageBuffer::CreateWriter();
    // The client and id are kept under the buffer's address until the message is ended, because
    // the end calls get only the message.
    started_[msg] = {client, id};
    return msg;
  }
  KRRESULT EndMessage(IKRMessage* msg) override { return EndMessage2(msg, 0); }
  KRRESULT EndMessage2(IKRMessage* msg, uint32_t flags) override {
    auto it = started_.find(msg);
    // A message that was not opened by StartMessage above goes to the base engine and is not
    // recorded.
    if (it == started_.end()) return GameDataEngine::EndMessage2(msg, flags);
    auto* buffer = static_cast<drev::compat::MessageBuffer*>(msg);
    uint64_t n = 0;
    const uint8_t* bytes = buffer->GetWrittenBytes(&n);
    sent.push_back({it->second.first, it->second.second, flags, std::vector<uint8_t>(bytes, bytes + n)});
    // The entry goes before the buffer is released: a later buffer may get the same address and
    // must not find an old entry.
    started_.erase(it);
    buffer->Release();
    return KR_OK;
  }
  KRRESULT GetGameInfo(void** data, uint32_t* size) override {
    // With provideInfo set, the caller gets the address of the info member itself, so a test can
    // fill in levels after the shell is made.
    if (!provideInfo) return GameDataEngine::GetGameInfo(data, size);
    *data = &info;
    *size = sizeof info;
    return KR_OK;
  }
  void KickClient(ClientRecord* client) override { kicked.push_back(client); }
  int Count(uint8_t id) const {
    int n = 0;
    for (const SentMessage& m : sent) n += m.id == id ? 1 : 0;
    return n;
  }
  // Searches from the newest message back and gives null if none has the id. The pointer leads
  // into the sent vector, so another sent message or a clear makes it invalid.
  const SentMessage* Last(uint8_t id) const {
    for (auto it = sent.rbegin(); it != sent.rend(); ++it) {
      if (it->id == id) return &*it;
    }
    return nullptr;
  }

  std::vector<SentMessage> sent;
  std::vector<ClientRecord*> kicked;
  bool provideInfo = false;
  ServerGameInfo info{};

 private:
  std::map<IKRMessage*, std::pair<ClientRecord*, uint8_t>> started_;
};

// A message the client sends, built with the engine's message calls.
class ClientMessage {
 public:
  explicit ClientMessage(IKRServer* s) : s_(s), msg_(drev::compat::MessageBuffer::CreateWriter()) {}
  ~ClientMessage() { msg_->Release(); }
  ClientMessage& U8(uint8_t v) { return s_->WriteMsgU8(msg_, v), *this; }
  ClientMessage& U16(uint16_t v) { return s_->WriteMsgU16(msg_, v), *this; }
  ClientMessage& U32(uint32_t v) { return s_->WriteMsgU32(msg_, v), *this; }
  ClientMessage& F32(float v) { return s_->WriteMsgFloat(msg_, v), *this; }
  // Null text is written as a null string handle, which differs from passing an empty string.
  ClientMessage& Text(const char* text) {
    HSTRING h = text ? s_->CreateString(text) : nullptr;
    s_->WriteMsgString(msg_, h);
    if (h) s_->FreeString(h);
    return *this;
  }
  IKRMessage* Raw() { return msg_; }
  // Writes an empty message inside this one, for message bodies that end in a nested block.
  ClientMessage& Nested() {
    auto* inner = drev::compat::MessageBuffer::CreateWriter();
    msg_->WriteMessage(inner);
    inner->Release();
    return *this;
  }
  // Hands a reader over the bytes to the shell.
  void SendTo(IServerShell* shell, ClientRecord* client, uint8_t id) {
    uint64_t n = 0;
    const uint8_t* bytes = msg_->GetWrittenBytes(&n);
    auto* reader = drev::compat::MessageBuffer::CreateReader(bytes, n);
    shell->OnMessage(client, id, reader);
    reader->Release();
  }

 private:
  IKRServer* s_;
  drev::compat::MessageBuffer* msg_;
};

class ShellFramework {
 public:
  // The game type counts only with multiplayer set; otherwise the base engine answers for the game
  // info.
  explicit ShellFramework(bool multiplayer = false, uint8_t gameType = 0) {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_.path());
    drev::compat::SetCurrentTable(&table);
    drev::compat::GetEngineWorlds().serverTable = &table;
    if (multiplayer) {
      engine.provideInfo = true;
      engine.info.gameType = gameType;
    }
    g_pKRServer = &engine;
    ResetClassTestCache();
    engine.SetConsoleVar("ShowTriggers", "0");
    engine.SetConsoleVar("DebugMessages", "0");
    engine.SetConsoleVar("SetDamage", "1");
    g_nRunningCinematics = 0;
    g_nActiveCinematicCameras = 0;
    // Made last, once the table, the server pointer and the console variables it may use are in
    // place.
    shell.reset(static_cast<CGameServerShell*>(CreateGameServerShell(&engine)));
    engine.SetServerShell(shell.get());
    client = engine.GetNextClientRecord(nullptr);
  }
  ~ShellFramework() {
    // The world is torn down while the shell is still set on the engine; only then is the shell
    // detached and destroyed.
    engine.TeardownWorld();
    engine.SetServerShell(nullptr);
    shell.reset();
    BindGameServerInterfaces(nullptr);
    drev::compat::GetEngineWorlds() = drev::compat::EngineWorlds{};
    drev::compat::SetCurrentTable(nullptr);
    // This runs before the members are destroyed, so the process has left the temporary folder
    // when folder_ goes.
    std::filesystem::current_path(previous_);
  }
  // One server update with the frame time (seconds, at most 0.1).
  void Update(float seconds) {
    // The thread's frame time is in milliseconds but the shell takes seconds: 0.05 is set as 50
    // here and passed on as 0.05.
    drev::compat::SetThreadFrameTime(seconds * 1000.0f);
    shell->Update(seconds);
    drev::compat::SetThreadFrameTime(-1.0f);
  }
  int Lines(const std::string& text) const { return engine.CountLines(text); }
  TestLamp* Lamp(const char* name) {
    ObjectCreateStruct ocs;
    std::snprintf(ocs.name, sizeof ocs.name, "%s", name);
    return static_cast<TestLamp*>(engine.CreateObject(&TestLamp_ClassRecord, &ocs));
  }
  // Null until the client has a player. A world change frees the player object, so fetch it again
  // afterwards instead of keeping the pointer.
  TestPlayer* Player() { return static_cast<TestPlayer*>(static_cast<BaseClass*>(engine.GetClientUserData(client))); }

  // Members are destroyed in reverse order, so the engine goes before the table and the folder
  // outlasts them both.
  TempDir folder_;
  std::filesystem::path previous_;
  drev::compat::ObjectTable table;
  ShellEngine engine;
  std::unique_ptr<CGameServerShell> shell;
  ClientRecord* client = nullptr;
};

}  // namespace drev::test
