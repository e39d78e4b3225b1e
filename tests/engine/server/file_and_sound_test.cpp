/*
 * Checks how the engine server opens files as read streams and how it passes sound requests to a
 * pluggable front. The fixture answers the server's file reader from a map, so OpenFile and the
 * stream calls run without a disk. The sound tests use a front made of lambdas, or none, and check
 * result codes, handles and log lines. They reset the shared log ring first, so that lines from
 * earlier tests are not counted.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "app/base/log.h"
#include "engine/server/engine_server.h"

namespace {

using namespace drev::compat;

class FileStreamTest : public testing::Test {
 protected:
  void SetUp() override {
    files_["attributes/weapons.txt"] = "abcdef";
    files_["empty.txt"] = "";
    // The explicit length keeps the NUL; built from the bare literal, the string would end after
    // "ab" instead of holding ten bytes.
    files_["ten.bin"] = std::string("ab\0cdefghi", 10);
    server_.SetFileReader([this](const std::string& path, std::vector<uint8_t>& out) {
      auto it = files_.find(path);
      if (it == files_.end()) return false;
      out.assign(it->second.begin(), it->second.end());
      return true;
    });
  }
  IKRStream* Open(const char* name) {
    IKRStream* s = reinterpret_cast<IKRStream*>(1);
    EXPECT_EQ(server_.OpenFile(name, &s), KR_OK);
    return s;
  }

  // Declared before server_ so that it is destroyed after it: the reader given to the server
  // captures this fixture and looks names up here.
  std::map<std::string, std::string> files_;
  EngineServer server_;
};

TEST_F(FileStreamTest, MissingAndEmptyFiles) {
  // The junk non-null start shows that a failed open writes null to the output rather than leaving
  // it alone.
  IKRStream* s = reinterpret_cast<IKRStream*>(1);
  EXPECT_EQ(server_.OpenFile("missing.txt", &s), KR_ERROR);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(server_.OpenFile(nullptr, &s), KR_ERROR);
  EXPECT_EQ(server_.OpenFile("empty.txt", nullptr), KR_ERROR);
  IKRStream* e = Open("empty.txt");
  uint32_t len = 99;
  e->GetLen(&len);
  EXPECT_EQ(len, 0u);
  e->Release();

  EngineServer noFiles;
  EXPECT_EQ(noFiles.OpenFile("empty.txt", &s), KR_ERROR);
  EXPECT_EQ(s, nullptr);
}

TEST_F(FileStreamTest, ReadsFailWholeAtTheEnd) {
  IKRStream* s = Open("ten.bin");
  char buf[16];
  EXPECT_EQ(s->Read(buf, 10), KR_OK);
  EXPECT_EQ(s->Read(buf, 1), KR_ERROR);
  uint32_t pos = 0;
  s->GetPos(&pos);
  EXPECT_EQ(pos, 10u);
  // Seeking to the size itself is allowed; one past it is refused and the position does not move.
  EXPECT_EQ(s->SeekTo(10), KR_OK);
  EXPECT_EQ(s->SeekTo(11), KR_ERROR);
  s->GetPos(&pos);
  EXPECT_EQ(pos, 10u);
  EXPECT_EQ(s->SeekTo(0), KR_OK);
  EXPECT_EQ(s->Read(buf, 3), KR_OK);
  EXPECT_EQ(std::memcmp(buf, "ab\0", 3), 0);
  s->Release();
}

TEST_F(FileStreamTest, ReadStringStopsAtNulEndOrSize) {
  IKRStream* s = Open("attributes/weapons.txt");
  char buf[4];
  // Three characters and the terminator fill the four bytes, so the position stops at 3, before
  // the 'd'.
  s->ReadString(buf, sizeof buf);
  EXPECT_STREQ(buf, "abc");
  uint32_t pos = 0;
  s->GetPos(&pos);
  EXPECT_EQ(pos, 3u);
  s->Release();

  s = Open("ten.bin");
  // The text ends at the NUL in byte 2, which is consumed as well: the position becomes 3, not 2.
  s->ReadString(buf, sizeof buf);
  EXPECT_STREQ(buf, "ab");
  s->GetPos(&pos);
  EXPECT_EQ(pos, 3u);
  buf[0] = 'x';
  s->ReadString(buf, 0);
  EXPECT_EQ(buf[0], 'x');
  s->Release();
}

TEST(ServerSound, RequestsReachTheFrontOrFailWithHandleZero) {
  LogRing::Instance().ResetForTest();
  EngineServer server;
  PlaySoundInfo info;
  std::strcpy(info.fileName, "Snd\\door.wav");
  // A stale handle that the failed play must overwrite with 0, since the result code is KR_OK even
  // then.
  info.soundHandle = 77;
  EXPECT_EQ(server.PlaySound(&info), KR_OK);  // no front: cannot play
  EXPECT_EQ(info.soundHandle, 0u);
  EXPECT_NE(LogRing::Instance().NewestLines(1)[0].find("EngineServer::PlaySound: failed to play 'Snd\\door.wav'"),
            std::string::npos);
  EXPECT_EQ(server.PlaySound(nullptr), KR_MISSING_OUTPUT);
  float seconds = 0;
  uint32_t done = 0;
  EXPECT_EQ(server.GetSoundDuration(1, nullptr), KR_MISSING_OUTPUT);
  EXPECT_EQ(server.IsSoundDone(1, nullptr), KR_MISSING_OUTPUT);
  // Without a front a duration is an error, yet a sound counts as done, so a caller polling for
  // its end can finish.
  EXPECT_EQ(server.GetSoundDuration(1, &seconds), KR_ERROR);
  EXPECT_EQ(server.IsSoundDone(1, &done), KR_OK);
  EXPECT_EQ(done, 1u);

  int plays = 0;
  uint32_t seenFlags = 0;
  ServerSoundFront front;
  front.play = [&](PlaySoundInfo& r) {
    ++plays;
    seenFlags = r.flags;
    r.soundHandle = 42;
    return KR_OK;
  };
  front.isDone = [](HSOUNDDE h) { return h != 42; };
  front.duration = [](HSOUNDDE, float* s) {
    *s = 2.5f;
    return true;
  };
  server.SetSoundFront(front);
  info.flags = 0x1;
  EXPECT_EQ(server.PlaySound(&info), KR_OK);
  EXPECT_EQ(info.soundHandle, 42u);
  // The request carried 0x1, so the server itself added the bit 0x10 before calling the front.
  EXPECT_EQ(seenFlags, 0x11u);  // the handle is always asked for
  EXPECT_EQ(server.IsSoundDone(42, &done), KR_OK);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(server.GetSoundDuration(42, &seconds), KR_OK);
  EXPECT_EQ(seconds, 2.5f);

  // Lives outside the block because the destructor of scoped still calls stopAll, which counts
  // through a reference to it.
  int stops = 0;
  {
    EngineServer scoped;
    ServerSoundFront f;
    f.stopAll = [&] { ++stops; };
    scoped.SetSoundFront(f);
  }
  EXPECT_EQ(stops, 1);  // the teardown at destruction stops every sound

  PlaySoundInfo silent;
  silent.soundHandle = 5;
  EXPECT_EQ(server.PlaySound(&silent), KR_OK);  // empty name: nothing asked
  EXPECT_EQ(silent.soundHandle, 0u);
  EXPECT_EQ(plays, 1);
}

// A front that cannot play names its own failure once where no sound device exists
// (KR_UNSUPPORTED): the server adds no line a sound; other failures keep theirs.
TEST(ServerSound, AFrontWithoutADeviceLeavesTheFailureLineOut) {
  struct Case {
    const char* what;
    KRRESULT answer;
    int lines;  // after two plays
  };
  // KR_UNSUPPORTED gives no line for two plays, KR_ERROR gives one for each; both still return
  // KR_OK with handle 0.
  const Case cases[] = {{"no device", KR_UNSUPPORTED, 0}, {"another failure", KR_ERROR, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogRing::Instance().ResetForTest();
    EngineServer server;
    ServerSoundFront front;
    front.play = [&](PlaySoundInfo&) { return c.answer; };
    server.SetSoundFront(front);
    for (int i = 0; i < 2; ++i) {
      PlaySoundInfo info;
      std::strcpy(info.fileName, "Snd\\step.wav");
      info.soundHandle = 7;
      EXPECT_EQ(server.PlaySound(&info), KR_OK);
      EXPECT_EQ(info.soundHandle, 0u);
    }
    int lines = 0;
    for (const std::string& line : LogRing::Instance().NewestLines())
      lines += line.find("EngineServer::PlaySound: failed to play 'Snd\\step.wav'") != std::string::npos;
    EXPECT_EQ(lines, c.lines);
  }
}

}  // namespace
