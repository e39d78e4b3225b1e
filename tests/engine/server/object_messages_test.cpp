// The game's object-message bodies against the engine's message buffer.
#include "game/drev/server/object_messages.h"

#include <gtest/gtest.h>

#include "engine/server/engine_server.h"
#include "engine/server/message_buffer.h"
#include "game/drev/server/server_globals.h"
#include "support/server/hex_bytes.h"

namespace {

using namespace drev::compat;

// The engine with message routing stood in: sent messages are kept as bytes, and the
// server console variable "DamageScale" can be given.
class CapturingServer : public EngineServer {
 public:
  // Holds the bytes of the last message ended. A message that was never started leaves it empty,
  // which is how the test proves that a refused send sent nothing.
  std::vector<uint8_t> sent;
  ObjectHandle recipient = 0;
  uint32_t messageId = 0;
  float damageScale = -1;  // < 0: the variable does not exist
  IKRMessage* StartMessageToObject(BaseClass*, ObjectHandle to, uint32_t id) override {
    recipient = to;
    messageId = id;
    return MessageBuffer::CreateWriter();
  }
  // Copies the bytes out before Release, because the pointer belongs to the message's own buffer.
  // The writer was created in StartMessageToObject, so releasing it here closes that pair.
  KRRESULT EndMessage2(IKRMessage* msg, uint32_t) override {
    uint64_t n = 0;
    const uint8_t* p = static_cast<MessageBuffer*>(msg)->GetWrittenBytes(&n);
    sent.assign(p, p + n);
    msg->Release();
    return KR_OK;
  }
  // The handle is simply the address of damageScale, which GetVarValueFloat reads back through the
  // same cast. A negative scale gives a null handle, so the variable looks absent.
  HCONSOLEVAR GetConsoleVar(const char* name) const override {
    return damageScale >= 0 && std::string(name) == "DamageScale"
               ? reinterpret_cast<HCONSOLEVAR>(const_cast<float*>(&damageScale))
               : nullptr;
  }
  float GetVarValueFloat(HCONSOLEVAR var) override { return var ? *reinterpret_cast<float*>(var) : 0; }
};

class ObjectMessagesTest : public testing::Test {
 protected:
  void SetUp() override { g_pKRServer = &server; }
  // The server is a member of the fixture, so the global must not keep its address once the test
  // is over.
  void TearDown() override { g_pKRServer = nullptr; }
  CapturingServer server;
};

TEST_F(ObjectMessagesTest, DamageRecordWireFormRoundTrips) {
  DamageRecord hit;
  hit.direction = {1, 0, 0};
  // 300 is 0x12C and its low byte is 0x2C, so the byte dump shows 2C and the reader gets 44.
  hit.damageType = 300;  // sent as its low byte
  hit.damager = MakeObjectHandle(4, 1);
  hit.container = MakeObjectHandle(99, 0);  // replaced by the send's container argument
  hit.amount = 40;
  hit.duration = 2;
  BaseClass sender;
  // A zero recipient and a null sender each make Send return 0 before any message is ended.
  EXPECT_EQ(hit.Send(&sender, 0, 0), 0u);
  EXPECT_EQ(hit.Send(nullptr, 5, 0), 0u);
  EXPECT_TRUE(server.sent.empty());
  EXPECT_EQ(hit.Send(&sender, MakeObjectHandle(5, 0), MakeObjectHandle(6, 0)), 1u);
  EXPECT_EQ(server.recipient, MakeObjectHandle(5, 0));
  EXPECT_EQ(server.messageId, static_cast<uint32_t>(MID_DAMAGE));
  // In order: direction (12 bytes), duration 2.0, amount 40.0, one byte of type, then damager and
  // container at 8 bytes each, 37 bytes in all. Duration goes before amount, unlike the order of
  // the assignments above.
  EXPECT_EQ(drev::test::HexBytes(server.sent),
            "00 00 80 3F 00 00 00 00 00 00 00 00 00 00 00 40 00 00 20 42 2C "
            "04 00 01 00 00 00 00 00 06 00 00 00 00 00 00 00");

  // Without the variable the amount stays 40; with 0.5 it becomes 40 * 0.5 = 20. Duration is not
  // scaled.
  for (float scale : {-1.0f, 0.5f}) {
    server.damageScale = scale;
    MessageBuffer* msg = MessageBuffer::CreateReader(server.sent.data(), server.sent.size());
    DamageRecord got;
    EXPECT_EQ(got.Read(msg), 1u);
    EXPECT_EQ(got.damageType, 44);
    EXPECT_EQ(got.amount, scale < 0 ? 40.0f : 20.0f);
    EXPECT_EQ(got.duration, 2.0f);
    EXPECT_EQ(got.damager, MakeObjectHandle(4, 1));
    EXPECT_EQ(got.container, MakeObjectHandle(6, 0));
    msg->Release();  // the engine releases messages it delivered
  }
  DamageRecord none;
  EXPECT_EQ(none.Read(nullptr), 0u);
}

TEST_F(ObjectMessagesTest, TriggerTextTravelsByAddress) {
  const char* text = "VISIBLE 0";
  MessageBuffer* w = MessageBuffer::CreateWriter();
  WriteTriggerText(w, text);
  MessageBuffer* r = w->CloneAsReader();
  // EXPECT_EQ on two char pointers compares addresses, not letters, so this demands the very same
  // pointer back.
  EXPECT_EQ(ReadTriggerText(r), text);
  r->Release();
  w->Release();
  // Eight zero bytes read as a null address, which must come back as an empty string and not as
  // null.
  uint8_t zeros[8] = {};
  MessageBuffer* z = MessageBuffer::CreateReader(zeros, sizeof zeros);
  EXPECT_STREQ(ReadTriggerText(z), "");
  z->Release();
}

}  // namespace
