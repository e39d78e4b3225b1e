// A local game end to end in one process: the engine client starts the local server with
// the game's server shell on the demo world, a minimal client (the messages it queues)
// drives it, the player is bound and autosaved, and the autosave restores into a fresh
// start with the same object state.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/base/log.h"
#include "app/engine_server_world.h"
#include "engine/assets/vfs.h"
#include "engine/client/engine_client.h"
#include "engine/server/client_message_queue.h"
#include "engine/server/engine_server.h"
#include "engine/server/engine_worlds.h"
#include "engine/server/hstring.h"
#include "engine/server/message_buffer.h"
#include "server_fixture.h"
#include "support/demo/demo_data.h"
#include "support/temp_dir.h"

namespace drev::test {
namespace {

bool Logged(const std::string& text) {
  for (const std::string& line : LogRing::Instance().NewestLines())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// What the client shell sends to load a world (game message 180).
void QueueLoadRequest(uint8_t type, const char* world, const char* restore) {
  auto* msg = drev::compat::MessageBuffer::CreateWriter();
  msg->WriteU8(type);
  msg->WriteU8(1);
  msg->WriteU8(1);
  for (const char* text : {world, "", restore}) {
    HSTRING h = text && text[0] ? drev::compat::StringCreate(text) : nullptr;
    msg->WriteHString(h);
    if (h) drev::compat::StringFree(h);
  }
  msg->WriteFloat(0);
  msg->WriteU32(0);
  auto* data = drev::compat::MessageBuffer::CreateWriter();
  msg->WriteMessage(data);
  data->Release();
  uint64_t n = 0;
  const uint8_t* bytes = msg->GetWrittenBytes(&n);
  drev::compat::ClientMessageQueue::Instance().Push(0, 180, bytes, static_cast<size_t>(n));
  msg->Release();
}

class LocalGameTest : public testing::Test {
 protected:
  LocalGameTest() {
    data_.write("WORLDS/demo_room.dat", DemoWorldBytes());
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(saves_.path());
    vfs_.MountDirectory(data_.path().string(), 0);
    world_ = std::make_unique<drev::engine::EngineServerWorld>(&vfs_, false);
    world_->AttachEngineClient(&client_);
    client_.SetServerBootstrap([this](drev::compat::EngineServer** s, IServerShell** sh) {
      return world_->CreateLocalServer(s, sh);
    });
    drev::compat::ClientMessageQueue::Instance().Clear();
    LogRing::Instance().ResetForTest();
  }
  ~LocalGameTest() override {
    world_->AttachEngineClient(nullptr);
    world_.reset();
    drev::compat::ClientMessageQueue::Instance().Clear();
    std::filesystem::current_path(previous_);
  }
  // One step as the application runs it: client messages first, then the server.
  void Step() {
    world_->DeliverClientMessages();
    ++step_;
    world_->TickServer(16.666f, step_, static_cast<double>(step_) / 60.0);
  }
  TestLamp* FindLamp() {
    ObjectHandle found[2];
    ObjectHandleArray list{found, 2, 0};
    uint32_t total = 0;
    drev::compat::CurrentTableScope scope(world_->ServerTable());
    world_->Server()->FindNamedObjects("Lamp", list, &total, 2);
    return list.count == 1 ? static_cast<TestLamp*>(world_->Server()->HandleToObject(found[0])) : nullptr;
  }

  TempDir data_, saves_;
  std::filesystem::path previous_;
  drev::assets::VFS vfs_;
  drev::compat::EngineClient client_;
  std::unique_ptr<drev::engine::EngineServerWorld> world_;
  uint64_t step_ = 0;
};

TEST_F(LocalGameTest, StartsBindsAutosavesAndRestoresTheAutosave) {
  ASSERT_TRUE(world_->StartLocalGame("demo_room"));
  Step();
  Step();
  ASSERT_TRUE(world_->EnterWorld());
  uint32_t lampFlags = 0;
  {
    drev::compat::CurrentTableScope scope(world_->ServerTable());
    IKRServer* s = world_->Server();
    ObjectCreateStruct ocs;
    std::snprintf(ocs.name, sizeof ocs.name, "Lamp");
    auto* lamp = s->CreateObject(&TestLamp_ClassRecord, &ocs);
    s->SetObjectFlags(lamp->GetHandle(), 0x1001);
    SendTriggerMsgToObject(nullptr, lamp->GetHandle(), "VISIBLE 0;SOLID 1");
    lampFlags = s->GetObjectFlags(lamp->GetHandle());
  }
  // The demo's opening cinematic holds the autosave back: the player skips it (message 138).
  drev::compat::ClientMessageQueue::Instance().Push(0, 138, nullptr, 0);
  Step();  // the respawn asked for the autosave; the shell writes it on its update once no cinematic runs
  for (const char* line : {"[server] game server shell created", "[server] loading world 'demo_room'",
                           "[server] level 'demo_room' loaded", "[server] player bound to client 0",
                           "[server] autosave written: Save\\Autosave_demo_room.sav"})
    EXPECT_TRUE(Logged(line)) << line;
  ASSERT_TRUE(std::filesystem::exists("Save/Autosave_demo_room.sav"));

  // A fresh start: a new local server and shell, then the restore of the autosave.
  client_.SetLocalServer(nullptr);
  ASSERT_EQ(client_.StartGame(nullptr), KR_OK);
  EXPECT_EQ(FindLamp(), nullptr);
  QueueLoadRequest(3, "demo_room", "Save\\Autosave_demo_room.sav");
  Step();
  Step();
  TestLamp* restored = FindLamp();
  ASSERT_NE(restored, nullptr);
  {
    drev::compat::CurrentTableScope scope(world_->ServerTable());
    EXPECT_EQ(world_->Server()->GetObjectFlags(restored->GetHandle()), lampFlags);
  }
  EXPECT_EQ(restored->RememberedFlags(), 0x1001u);
  ASSERT_TRUE(world_->EnterWorld());
  auto* player = dynamic_cast<TestPlayer*>(
      static_cast<BaseClass*>(world_->Server()->GetClientUserData(world_->Server()->GetNextClientRecord(nullptr))));
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->respawns.back(), 3);  // restored, not spawned anew
}

}  // namespace
}  // namespace drev::test
