// Damaged input to the server shell: every cut of its save blob and of the client's
// messages, and runs of flipped bytes, are read without a crash, a hang or a huge
// allocation (reads past the end give zeros).
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>

#include "shell_fixture.h"

namespace drev::test {
namespace {

class ShellDamagedInputTest : public testing::Test, public ShellFramework {
 protected:
  std::vector<uint8_t> Blob() {
    shell->Commands().ProcessCmd("DELAYID Bell 3 (MSG Lamp RING);LOOP 1 2 (MSG Lamp TICK)", -1);
    for (int i = 0; i < 3; ++i) {
      shell->GetTimeOfDayRamp(i)->RampTime = 8.0f * i;
      shell->GetTimeOfDayRamp(i)->SetTarget("Sun");
      shell->GetTimeOfDayRamp(i)->SetMessage("SHINE");
    }
    auto* writer = drev::compat::MessageBuffer::CreateWriter();
    shell->SaveState(writer, 0);
    uint64_t n = 0;
    const uint8_t* bytes = writer->GetWrittenBytes(&n);
    std::vector<uint8_t> out(bytes, bytes + n);
    writer->Release();
    return out;
  }
  void Load(const std::vector<uint8_t>& bytes, size_t length) {
    auto* reader = drev::compat::MessageBuffer::CreateReader(bytes.data(), length);
    shell->LoadStateFromRecord(reader, 3);
    reader->Release();
  }
  void Deliver(uint8_t id, const std::vector<uint8_t>& bytes, size_t length) {
    auto* reader = drev::compat::MessageBuffer::CreateReader(bytes.data(), length);
    shell->OnMessage(client, id, reader);
    reader->Release();
  }
};

TEST_F(ShellDamagedInputTest, EveryCutAndFlipOfTheSaveBlob) {
  const std::vector<uint8_t> blob = Blob();
  ASSERT_GT(blob.size(), 1000u);
  for (size_t cut = 0; cut <= blob.size(); cut += 7) Load(blob, cut);
  std::mt19937 random(11);
  for (int run = 0; run < 200; ++run) {
    std::vector<uint8_t> damaged = blob;
    for (int i = 0; i < 8; ++i) damaged[random() % damaged.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
    Load(damaged, damaged.size());
    EXPECT_LE(shell->RampCount(), static_cast<uint32_t>(CGameServerShell::kRampPoints));
    EXPECT_LT(shell->CurrentRampIndex(), static_cast<uint32_t>(CGameServerShell::kRampPoints));
  }
  Load(blob, blob.size());
  EXPECT_EQ(shell->Commands().PendingCount(), 2);
  Update(0.05f);  // the time of day runs on whatever was read
}

// Counts and mood levels that a damaged save holds as floats come back in range: a huge
// or NaN count saturates or reads as "none", a mood level stays within 0..10.
TEST_F(ShellDamagedInputTest, OutOfRangeNumbersInTheSaveBlobStayInRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto* writer = drev::compat::MessageBuffer::CreateWriter();
  // The music block: four mood levels, suspended, motifs blocked, the saved intensity.
  for (float level : {nan, 1e30f, -5.0f, 4.0f}) engine.WriteMsgFloat(writer, level);
  engine.WriteMsgU8(writer, 0);
  engine.WriteMsgU8(writer, 0);
  engine.WriteMsgFloat(writer, 1e20f);
  // The first pending command: delay, delays, then the three counts; its text and id.
  for (float v : {1.0f, 1.0f, 2.0f, 3e9f, nan, -3e9f}) engine.WriteMsgFloat(writer, v);
  HSTRING command = engine.CreateString("MSG Lamp RING");
  engine.WriteMsgString(writer, command);
  engine.FreeString(command);
  engine.WriteMsgString(writer, nullptr);
  uint64_t n = 0;
  const uint8_t* bytes = writer->GetWrittenBytes(&n);
  const std::vector<uint8_t> blob(bytes, bytes + n);
  writer->Release();
  Load(blob, blob.size());  // the rest of the blob reads as zeros

  const CMusicMgr& music = shell->Music();
  const float levels[] = {0.0f, 10.0f, 0.0f, 4.0f};
  for (int m = 0; m < 4; ++m) EXPECT_FLOAT_EQ(music.MoodLevel(m), levels[m]) << m;
  EXPECT_EQ(music.SavedIntensity(), INT32_MAX);
  const auto& entry = shell->Commands().Entry(0);
  EXPECT_STREQ(entry.command, "MSG Lamp RING");
  EXPECT_EQ(entry.times, INT32_MAX);
  EXPECT_EQ(entry.minTimes, -1);
  EXPECT_EQ(entry.maxTimes, INT32_MIN);
}

TEST_F(ShellDamagedInputTest, EveryCutOfTheClientMessages) {
  shell->OnClientEnterWorld(client, nullptr, 0);
  struct Message {
    uint8_t id;
    std::function<void(ClientMessage&)> fill;
  } messages[] = {
      {180, [](ClientMessage& m) { m.U8(3).U8(1).U8(1).Text("demo_room").Text("x").Text("Save\\s.sav").F32(1).U32(2).Nested(); }},
      {181, [](ClientMessage& m) { m.U8(0).Text("Slot.sav").F32(1).U32(2).Nested(); }},
      {235, [](ClientMessage& m) { m.Text("Lamp").Text("LIST GameBase"); }},
      {237, [](ClientMessage& m) { m.Text("RAND2 (MSG Lamp A) (MSG Lamp B)"); }},
      {245, [](ClientMessage& m) { m.U8(2).U32(1).U32(2).U32(3); }},
      {106, [](ClientMessage& m) { m.Text(std::string(300, 'x').c_str()); }},
      {107, [](ClientMessage& m) { m.U8(16).U8(1); }},
  };
  for (Message& message : messages) {
    ClientMessage m(&engine);
    message.fill(m);
    uint64_t n = 0;
    const uint8_t* bytes = static_cast<drev::compat::MessageBuffer*>(m.Raw())->GetWrittenBytes(&n);
    const std::vector<uint8_t> whole(bytes, bytes + n);
    for (size_t cut = 0; cut <= whole.size(); ++cut) Deliver(message.id, whole, cut);
  }
  SetInfiniteAmmo(false);
  // The chat text is cut to 100 bytes before it goes out again.
  const SentMessage* chat = engine.Last(106);
  ASSERT_NE(chat, nullptr);
  auto* reader = drev::compat::MessageBuffer::CreateReader(chat->bytes.data(), chat->bytes.size());
  HSTRING text = engine.ReadMsgString(reader);
  EXPECT_LE(std::string(engine.GetStringData(text)).size(), 100u);
  engine.FreeString(text);
  reader->Release();
}

}  // namespace
}  // namespace drev::test
