// Recording decisions, file names and the recorder's name caches and cap.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "render/frame/render_snapshot.h"
#include "support/temp_dir.h"
#include "tools/replay_reader.h"
#include "tools/replay_recorder.h"

namespace drev::engine {
namespace {

// Each row gives the wanted state, whether a recording runs, the current world, the recorded world
// and the expected action. A restart needs all of these: wanted, already recording, and a
// non-empty current name that differs from the recorded one.
TEST(ReplayRecorderTest, DecisionTable) {
  struct Case {
    bool wanted, recording;
    const char* current;
    const char* recorded;
    int action;
  } cases[] = {
      {true, false, "room", "", kReplayRecordStart},
      {true, true, "room", "room", kReplayRecordNothing},
      {true, true, "hall", "room", kReplayRecordRestart},
      {true, true, "Room", "room", kReplayRecordRestart},  // exact bytes
      {true, true, "", "room", kReplayRecordStop},         // left the world
      {true, false, "", "", kReplayRecordNothing},
      {false, true, "room", "room", kReplayRecordStop},
      {false, false, "room", "", kReplayRecordNothing},
  };
  for (const Case& c : cases) {
    // The std::string conversion is what lets + join the parts, since C++ cannot add a char
    // pointer to a literal.
    SCOPED_TRACE(std::string(c.current) + "/" + c.recorded);
    EXPECT_EQ(DecideReplayRecordAction(c.wanted, c.recording, c.current, c.recorded), c.action);
  }
}

TEST(ReplayRecorderTest, NamesCapsAndExclusiveFiles) {
  // Both slash kinds and the colon turn into underscores, so a world name with folders yields one
  // flat file name.
  EXPECT_EQ(SanitizeReplayWorldName("Worlds/Dam:1\\a"), "Worlds_Dam_1_a");
  // Megabyte settings are clamped at both ends: 0 and -7 give 1 MiB, 256 passes through as 256
  // shifted left by 20, and 100000 stops at kReplayMaxFileBytes.
  struct Cap {
    long long mb;
    uint64_t bytes;
  } caps[] = {{0, 1u << 20}, {-7, 1u << 20}, {256, 256ull << 20}, {100000, kReplayMaxFileBytes}};
  for (const Cap& c : caps) EXPECT_EQ(ReplayCapBytesFromMegabytes(c.mb), c.bytes) << c.mb;

  test::TempDir dir;
  const std::string folder = dir.path().string();
  // Two recordings started in the same second get two files; neither replaces the other.
  const std::string first = CreateReplayFileExclusive(folder, "room", 1700000000);
  const std::string second = CreateReplayFileExclusive(folder, "room", 1700000000);
  EXPECT_EQ(first, folder + "/room-1700000000.drevreplay");
  EXPECT_EQ(second, folder + "/room-1700000000-2.drevreplay");
  // The call creates the file itself rather than only choosing a name, which is how the second
  // call could see that the first name was taken.
  EXPECT_TRUE(std::filesystem::exists(first));
  // A missing folder is not created; failure is reported as an empty path.
  EXPECT_EQ(CreateReplayFileExclusive(folder + "/missing", "room", 1), "");
  if (::geteuid() != 0) {  // root writes anywhere
    const std::string locked = folder + "/locked";
    std::filesystem::create_directory(locked);
    ::chmod(locked.c_str(), 0500);
    // Mode 0500 allows listing and entering but not writing, so creation fails here as it does for
    // the missing folder.
    EXPECT_EQ(CreateReplayFileExclusive(locked, "room", 1), "");
  }
}

TEST(ReplayRecorderTest, CachedNamesFillModelRecordsAndTheCapEndsTheFile) {
  test::TempDir dir;
  const std::string path = (dir / "r.drevreplay").string();
  ReplayRecorder recorder;
  recorder.SetObjectName(5, "ignored.abc");  // not recording: nothing is kept
  ReplayHeader header;
  header.worldName = "room";
  // The cap is given directly in bytes, far below the 1 MiB minimum of the megabyte conversion, so
  // a few large frames can reach it.
  ASSERT_TRUE(recorder.Open(path, header, 4096));
  // Open refuses while a recording is running.
  EXPECT_FALSE(recorder.Open(path, header, 4096));
  EXPECT_EQ(recorder.RecordedWorld(), "room");

  RenderSnapshot s;
  RenderSnapshotEntry& figure = s.AddEntry();
  figure.handle = 5;
  figure.type = kSnapModel;
  RenderSnapshotEntry& flame = s.AddEntry();
  flame.handle = 6;
  flame.type = kSnapSprite;
  flame.text = "sprites/flame.spr";
  recorder.SetObjectName(5, "models/figure.abc");
  recorder.SetObjectName(6, "not/used.spr");  // an entry's own file name wins
  recorder.SetObjectName(7, "");              // empty names are not cached
  recorder.SetObjectStrings(5, {"skins/figure.dtx"});
  recorder.CaptureFrame(s);
  // The scratch frame holds what the last capture built, so names can be checked without reading
  // the file back.
  const ReplayFrame& f = recorder.ScratchFrame();
  ASSERT_EQ(f.objects.size(), 2u);
  EXPECT_EQ(f.objects[0].modelName, "models/figure.abc");
  EXPECT_EQ(f.objects[0].skinNames, std::vector<std::string>{"skins/figure.dtx"});
  EXPECT_EQ(f.objects[1].modelName, "sprites/flame.spr");
  EXPECT_EQ(recorder.FramesCaptured(), 1u);

  // Big frames until the 4 KiB cap refuses one: the recorder closes without a line.
  for (int i = 0; i < 200; ++i) s.AddEntry().handle = 100 + i;
  // The limit of 50 ends the loop even if the cap never stops the recorder. Each frame now holds
  // 202 entries.
  for (int i = 0; i < 50 && recorder.Recording(); ++i) {
    s.frameNumber = i;
    recorder.CaptureFrame(s);
  }
  EXPECT_FALSE(recorder.Recording());
  ReplayReader reader;
  ASSERT_TRUE(reader.Load(path));  // closed with its index
  EXPECT_FALSE(reader.Recovered());
  // The refused frame is not counted, and the count stays readable after the recorder has closed.
  EXPECT_EQ(reader.FrameCount(), recorder.FramesCaptured());

  // A new file starts with empty caches.
  ASSERT_TRUE(recorder.Open((dir / "s.drevreplay").string(), header, 0));
  s.entries.clear();
  // Handle 5 is reused on purpose: a name left over from the first recording would show up as
  // models/figure.abc.
  s.AddEntry().handle = 5;
  recorder.CaptureFrame(s);
  EXPECT_EQ(recorder.ScratchFrame().objects[0].modelName, "");
  recorder.Close();
}

}  // namespace
}  // namespace drev::engine
