// The level-music controller against a recording music service: the server's command
// texts, level loads and stops as one table of steps, each with the calls it makes and the
// state it leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drev/client/client_music.h"
#include "engine/server/message_buffer.h"
#include "music_services.h"
#include "recording_client.h"

namespace {

// The service lambdas below capture nothing, so they share this log. SetUp empties it before each
// test, and CommandTable empties it again before each step.
std::vector<std::string> g_calls;

std::string Name(const char* text) { return text ? text : "<none>"; }

// The entries are matched to the service fields by position, so their order matters. Here 0 means
// success, the reverse of the controller's own LoadLevel, which returns 1 when the music is
// loaded.
const KRMusicServices kRecordingMusic = {
    // Level music whose control file starts with "Bad" does not load.
    [](const char* directory, const char* controlFile) {
      g_calls.push_back("LoadLevel " + Name(directory) + " " + Name(controlFile));
      // rfind with start position 0 can match only at the very beginning, which makes this a
      // prefix test: "Bad.ctl" fails with 1, "One.ctl" loads with 0.
      return std::string(controlFile).rfind("Bad", 0) == 0 ? 1 : 0;
    },
    [] {
      g_calls.push_back("UnloadLevel");
      return 0;
    },
    [](int32_t intensity) {
      g_calls.push_back("PlayIntensity " + std::to_string(intensity));
      return 0;
    },
    [](int32_t intensity, int32_t boundary) {
      g_calls.push_back("ChangeIntensity " + std::to_string(intensity) + " " + std::to_string(boundary));
      return 0;
    },
    [](int32_t boundary) {
      g_calls.push_back("Stop " + std::to_string(boundary));
      return 0;
    },
    [](const char* segment, int32_t boundary) {
      g_calls.push_back("PlaySecondary " + Name(segment) + " " + std::to_string(boundary));
      return 0;
    },
    [](const char* style, const char* motif) {
      g_calls.push_back("PlayMotif " + Name(style) + " " + Name(motif));
      return 0;
    },
    [](const char*, int32_t) {
      // The arguments are left out of the log, so stopping a secondary segment and stopping a
      // motif leave the same text; the "ss" and "sm" step expects it twice.
      g_calls.push_back("StopSecondaries");
      return 0;
    },
    [] { return 100; },
};

// The service slot outlives a single test, so the table is installed before each test and taken
// out afterwards.
class ClientMusicTest : public testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    MusicServicesSlot() = &kRecordingMusic;
  }
  void TearDown() override { MusicServicesSlot() = nullptr; }
  drev::test::RecordingClient client;
};

// One controller runs through the whole table, so each row starts from the state the row before it
// left. Adding, moving or removing a row can change what later rows must expect.
TEST_F(ClientMusicTest, CommandTable) {
  CClientMusic music;
  ASSERT_EQ(music.Init(&client), 1);
  enum Op { kLoad, kCommand, kMessage, kStop };
  struct Step {
    Op op;
    const char* a;
    const char* b;
    // The exact calls in order; an empty list means the step must not reach the service at all.
    std::vector<std::string> calls;
    int result;  // of a load, else ignored
    bool loaded, playing;
    // Stopping keeps the intensity and loading other music resets it to 0. "MUSIC i -1 NextBeat"
    // at intensity 3 gives "ChangeIntensity 3 2": -1 keeps the 3, and NextBeat is boundary 2.
    int intensity;
  } steps[] = {
      {kCommand, "MUSIC i 3", nullptr, {}, 0, false, false, 0},  // nothing loaded: dropped
      {kLoad, "Music\\One", "One.ctl", {"LoadLevel Music\\One One.ctl"}, 1, true, false, 0},
      {kCommand, "MUSIC i 3", nullptr, {"PlayIntensity 3"}, 0, true, true, 3},
      {kCommand, "MUSIC i -1 NextBeat", nullptr, {"ChangeIntensity 3 2"}, 0, true, true, 3},
      {kCommand, "MUSIC i", nullptr, {}, 0, true, true, 3},
      {kCommand, "MUSIC i 2 measure", nullptr, {"ChangeIntensity 2 3"}, 0, true, true, 2},
      {kCommand, "MUSIC I 4 Bar", nullptr, {"ChangeIntensity 4 0"}, 0, true, true, 4},
      {kCommand, "MUSIC pm * Sting", nullptr, {"PlayMotif <none> Sting"}, 0, true, true, 4},
      {kCommand, "MUSIC MOTIF Brass Hit Beat", nullptr, {"PlayMotif Brass Hit"}, 0, true, true, 4},
      {kCommand, "MUSIC pm Brass", nullptr, {}, 0, true, true, 4},
      {kCommand, "MUSIC ps Alarm Immediatly", nullptr, {"PlaySecondary Alarm 1"}, 0, true, true, 4},
      {kCommand, "MUSIC ss Alarm; MUSIC sm Brass Hit", nullptr, {"StopSecondaries", "StopSecondaries"}, 0, true,
       true, 4},
      {kCommand, "MUSIC v 80; MUSIC bogus 1; MUSIC i 5 NextSegment", nullptr, {"ChangeIntensity 5 5"}, 0, true,
       true, 5},
      {kCommand, "MUSIC s NextBeat", nullptr, {"Stop 0"}, 0, true, false, 5},
      {kCommand, "MUSIC s x NextBeat", nullptr, {}, 0, true, false, 5},  // already stopped
      {kCommand, "MUSIC p", nullptr, {"PlayIntensity 5"}, 0, true, true, 5},
      {kMessage, "MUSIC p", nullptr, {"ChangeIntensity 5 0"}, 0, true, true, 5},
      {kCommand, "MUSIC s x NextBeat", nullptr, {"Stop 2"}, 0, true, false, 5},
      {kStop, nullptr, nullptr, {}, 0, true, false, 5},
      // The same music again (any case) while stopped: it starts again, nothing reloads.
      {kLoad, "music\\one", "ONE.CTL", {"PlayIntensity 5"}, 1, true, true, 5},
      {kLoad, "Music\\One", "One.ctl", {}, 1, true, true, 5},
      {kStop, nullptr, nullptr, {"Stop 1"}, 0, true, false, 5},
      {kLoad, "Music\\Two", "Two.ctl", {"UnloadLevel", "LoadLevel Music\\Two Two.ctl"}, 1, true, false, 0},
      {kLoad, "Music\\Two", "", {}, 0, true, false, 0},
      // A failed load leaves nothing loaded; asking for the same music again tries again.
      {kLoad, "Music\\Bad", "Bad.ctl", {"UnloadLevel", "LoadLevel Music\\Bad Bad.ctl"}, 0, false, false, 0},
      {kCommand, "MUSIC i 3", nullptr, {}, 0, false, false, 0},
      {kLoad, "Music\\Bad", "Bad.ctl", {"LoadLevel Music\\Bad Bad.ctl"}, 0, false, false, 0},
      {kLoad, "Music\\Two", "Two.ctl", {"LoadLevel Music\\Two Two.ctl"}, 1, true, false, 0},
  };
  int index = 0;
  for (const Step& s : steps) {
    // The step number tells apart rows with the same text; kStop rows have no text, hence Name.
    SCOPED_TRACE("step " + std::to_string(index++) + ": " + Name(s.a));
    g_calls.clear();
    if (s.op == kLoad) {
      EXPECT_EQ(music.LoadLevel(s.a, s.b), s.result);
    } else if (s.op == kCommand) {
      music.RunCommands(s.a);
    } else if (s.op == kMessage) {
      // The same command text takes the server's route here: written as a string into a message,
      // then read back by the controller.
      auto* writer = drev::compat::MessageBuffer::CreateWriter();
      writer->WriteString(s.a);
      uint64_t n = 0;
      const uint8_t* bytes = writer->GetWrittenBytes(&n);
      auto* reader = drev::compat::MessageBuffer::CreateReader(bytes, n);
      music.OnServerMessage(reader);
      reader->Release();
      // Released after the reader, so the bytes the reader was made from last as long as it does.
      writer->Release();
    } else {
      // Only music that is playing is stopped: the first kStop row logs nothing, the later one
      // logs "Stop 1".
      music.Stop(CClientMusic::kImmediate);
    }
    EXPECT_EQ(g_calls, s.calls);
    EXPECT_EQ(music.IsLoaded(), s.loaded);
    EXPECT_EQ(music.IsPlaying(), s.playing);
    EXPECT_EQ(music.GetIntensity(), s.intensity);
  }
}

TEST_F(ClientMusicTest, StateTheCommandsLeave) {
  CClientMusic music;
  music.Init(&client);
  ASSERT_EQ(music.LoadLevel("Music\\One", "One.ctl"), 1);
  EXPECT_EQ(music.GetVolume(), 100);
  music.RunCommands("MUSIC i 2 measure;MUSIC ps Alarm Beat;MUSIC pm Brass Hit NextGrid;MUSIC v 80");
  // The boundary given with "i" stays, although the "ps" and "pm" commands after it name Beat and
  // NextGrid.
  EXPECT_EQ(music.GetIntensityTransition(), CClientMusic::kNextMeasure);
  EXPECT_STREQ(music.GetSecondary(), "Alarm");
  EXPECT_STREQ(music.GetMotifStyle(), "Brass");
  EXPECT_STREQ(music.GetMotif(), "Hit");
  EXPECT_EQ(music.GetVolume(), 80);
  music.RunCommands("MUSIC ss Alarm; MUSIC sm Brass Hit");
  EXPECT_STREQ(music.GetSecondary(), "");
  EXPECT_STREQ(music.GetMotif(), "");
  // The quotes make the 72 characters, spaces included, one argument, of which the first 63 are
  // kept.
  music.RunCommands("MUSIC ps \"A very long segment name that goes on and on past sixty-three characters\"");
  EXPECT_EQ(std::string(music.GetSecondary()).size(), 63u);

  // Letter case and the "Next" prefix do not matter. Null, the empty string and unknown names such
  // as "Bar" fall back to 0.
  const char* names[][2] = {{nullptr, "0"},      {"Default", "0"},   {"Immediate", "1"}, {"IMMEDIATLY", "1"},
                            {"NextBeat", "2"},   {"beat", "2"},      {"NextMeasure", "3"}, {"measure", "3"},
                            {"NextGrid", "4"},   {"Grid", "4"},      {"NextSegment", "5"}, {"Segment", "5"},
                            {"Bar", "0"},        {"", "0"}};
  for (auto& n : names) EXPECT_EQ(std::to_string(CClientMusic::TransitionFromName(n[0])), n[1]) << Name(n[0]);
}

TEST_F(ClientMusicTest, DisabledUninitialisedOrWithoutMusicNothingLoads) {
  CClientMusic uninitialised;
  EXPECT_EQ(uninitialised.LoadLevel("Music\\One", "One.ctl"), 0);
  // Without Init a command has to be dropped quietly; the empty log checked below covers this
  // controller too.
  uninitialised.RunCommands("MUSIC i 3");

  client.vars["disablemusic"] = 1;
  CClientMusic disabled;
  disabled.Init(&client);
  EXPECT_FALSE(disabled.IsEnabled());
  EXPECT_EQ(disabled.LoadLevel("Music\\One", "One.ctl"), 0);
  EXPECT_TRUE(g_calls.empty());

  client.vars["disablemusic"] = 0;
  CClientMusic noSystem;
  noSystem.Init(&client);
  EXPECT_TRUE(noSystem.IsEnabled());
  // The slot is emptied after Init, so the load must fail even though a service was there when the
  // controller was set up.
  MusicServicesSlot() = nullptr;
  EXPECT_EQ(noSystem.LoadLevel("Music\\One", "One.ctl"), 0);
  EXPECT_FALSE(noSystem.IsLoaded());
}

}  // namespace
