// Frame dumps read the bound framebuffer back and write it top-down as PNG; a file that
// cannot be written is an error and does not count; the schedule and the cap.
#include "render/frame/frame_dump.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/base/log.h"
#include "support/render_core/gl_test_context.h"
#include "support/render_frame/png_reader.h"
#include "support/temp_dir.h"

namespace drev::engine {
namespace {

using drev::test::TempDir;
using drev::test::TestFramebuffer;

// Searches only the newest 20 log lines, so tests empty the ring first; otherwise a line from an
// earlier dump could satisfy a check.
bool LogHas(const std::string& text) {
  for (const std::string& line : LogRing::Instance().NewestLines(20))
    if (line.find(text) != std::string::npos) return true;
  return false;
}

class FrameDumpTest : public drev::test::GLTest {};

TEST_F(FrameDumpTest, WritesTheFramebufferTopDownAndCountsOnlyWrittenFiles) {
  TempDir dir;
  TestFramebuffer fb(8, 4);
  fb.Clear(0, 0, 1, 1);
  // The top row (GL's last) in red: the PNG's first row must be red.
  gl().Enable(GL_SCISSOR_TEST);
  // GL counts rows from the bottom, so y = 3 with height 1 is the top row of the 4. The scissor
  // box limits the clear to it, and the other three rows stay blue.
  gl().Scissor(0, 3, 8, 1);
  gl().ClearColor(1, 0, 0, 1);
  gl().Clear(GL_COLOR_BUFFER_BIT);
  gl().Disable(GL_SCISSOR_TEST);

  FrameDumpSettings settings;
  settings.enabled = true;
  settings.directory = (dir.path() / "taken").string();
  // This also makes the parent folder "taken", so the folder itself is usable and the failure
  // comes from writing the file.
  std::filesystem::create_directories(dir.path() / "taken" / "drev_00.png");  // the file's place is a folder
  FrameDumper failing(settings);
  LogRing::Instance().ResetForTest();
  EXPECT_FALSE(failing.AfterFrame(0.0, true, 8, 4));
  EXPECT_EQ(failing.Written(), 0) << "an unwritten dump does not count";
  EXPECT_TRUE(LogHas("ERROR: Frame dump failed: could not write")) << "the failure is an error, not a success line";
  // Has to be checked before the second dumper runs: the ring is not emptied again, and that
  // dumper logs this text.
  EXPECT_FALSE(LogHas("Dumped frame"));

  settings.directory = dir.path().string();
  FrameDumper dumper(settings);
  ASSERT_TRUE(dumper.AfterFrame(0.0, true, 8, 4));
  EXPECT_EQ(dumper.Written(), 1);
  EXPECT_TRUE(LogHas("Dumped frame \xE2\x86\x92 " + dumper.DumpPath(0)));
  drev::test::RgbaImage png;
  ASSERT_TRUE(drev::test::ReadPngFile(dumper.DumpPath(0), &png));
  EXPECT_EQ(png.width, 8);
  EXPECT_EQ(png.height, 4);
  EXPECT_EQ(png.At(0, 0)[0], 255) << "the first PNG row is the top of the picture";
  EXPECT_EQ(png.At(0, 0)[2], 0);
  // The bottom right pixel must still be blue. Together with the red first row this catches a
  // picture written upside down.
  EXPECT_EQ(png.At(7, 3)[0], 0);
  EXPECT_EQ(png.At(7, 3)[2], 255);
  EXPECT_EQ(dumper.DumpPath(0), (dir.path() / "drev_00.png").string());
}

// A folder that does not exist is made at the first dump; one that cannot be made (a file
// stands in its way) is said once, and no dump is tried at the intervals after.
TEST_F(FrameDumpTest, TheFolderIsMadeOrFrameDumpsStopOnce) {
  TempDir dir;
  TestFramebuffer fb(2, 2);
  fb.Clear(0, 0, 1, 1);
  dir.write("a-file", "x");
  struct Case {
    const char* name;
    std::filesystem::path folder;
    int written;
  } cases[] = {
      {"missing, two deep", dir.path() / "missing" / "dumps", 3},
      {"under a file", dir.path() / "a-file" / "dumps", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameDumpSettings settings;
    settings.enabled = true;
    settings.directory = c.folder.string();
    FrameDumper dumper(settings);
    LogRing::Instance().ResetForTest();
    // The times are 0, 1 and 2 seconds, and the first case expects a file at each, so this relies
    // on the default start and interval allowing them.
    for (int i = 0; i < 3; ++i) dumper.AfterFrame(i, true, 2, 2);
    EXPECT_EQ(dumper.Written(), c.written);
    int offLines = 0;
    for (const std::string& line : LogRing::Instance().NewestLines(20))
      offLines += line.find("ERROR: Frame dumps off: the folder " + c.folder.string() + " cannot be made") != std::string::npos;
    EXPECT_EQ(offLines, c.written ? 0 : 1);
    // The log must not show a failed file write either: without its folder, a dump is given up
    // before that step.
    EXPECT_FALSE(LogHas("could not write"));
  }
}

TEST_F(FrameDumpTest, ScheduleWorldFilterAndCap) {
  TempDir dir;
  TestFramebuffer fb(2, 2);
  fb.Clear(0, 1, 0, 1);
  FrameDumpSettings settings;
  settings.enabled = true;
  settings.directory = dir.path().string();
  settings.start = 1.0;
  settings.interval = 0.5;
  settings.inWorldOnly = true;
  FrameDumper dumper(settings);
  struct Step {
    double now;
    bool in_world;
    bool written;
  } steps[] = {
      {0.5, true, false},  // before the start
      {1.2, false, false}, // not in a world
      {1.2, true, true},   {1.5, true, false}, {1.7, true, true},
  };
  // The interval runs from the last written dump, not from the start time: after 1.2 the next is
  // due at 1.7, so 1.5 is refused. The refused call at 1.2 outside a world uses up nothing, as the
  // next call at the same time writes.
  for (const Step& s : steps) EXPECT_EQ(dumper.AfterFrame(s.now, s.in_world, 2, 2), s.written) << s.now;

  FrameDumper off(FrameDumpSettings{});
  EXPECT_FALSE(off.AfterFrame(10.0, true, 2, 2));

  // With no start, interval or world filter, only the cap can refuse a dump.
  settings.start = 0;
  settings.interval = 0;
  settings.inWorldOnly = false;
  FrameDumper many(settings);
  for (int i = 0; i < FrameDumper::kMaxDumps; ++i) ASSERT_TRUE(many.AfterFrame(i, false, 2, 2)) << i;
  EXPECT_FALSE(many.AfterFrame(100, false, 2, 2)) << "the 81st dump writes nothing";
  // File numbers start at 0, so kMaxDumps is the number the refused dump would have taken.
  EXPECT_FALSE(std::filesystem::exists(many.DumpPath(FrameDumper::kMaxDumps)));
}

TEST(ObjectDumpTest, OnceAfterTheDelayFromTheFirstInWorldFrame) {
  FrameDumpSettings settings;
  // Only the delay is set; object dumps do not need the enabled flag that frame dumps use.
  settings.objectsAfter = 2.0;
  FrameDumper inline_frames(settings);
  EXPECT_EQ(inline_frames.ObjectDump(5.0, false, true), ObjectDumpStep::kNone) << "no world yet";
  // The clock starts here, at 6.0, so the dump is due at 8.0. Had it started at the worldless call
  // at 5.0, the call at 7.5 would already dump.
  EXPECT_EQ(inline_frames.ObjectDump(6.0, true, true), ObjectDumpStep::kNone);
  EXPECT_EQ(inline_frames.ObjectDump(7.5, true, true), ObjectDumpStep::kNone);
  EXPECT_EQ(inline_frames.ObjectDump(8.0, true, true), ObjectDumpStep::kDump);
  EXPECT_EQ(inline_frames.ObjectDump(9.0, true, true), ObjectDumpStep::kNone) << "once per run";

  // With the last argument false, the due time (1.0 + 2.0) brings a warning in place of the dump,
  // also just once.
  FrameDumper worker(settings);
  EXPECT_EQ(worker.ObjectDump(1.0, true, false), ObjectDumpStep::kNone);
  EXPECT_EQ(worker.ObjectDump(3.0, true, false), ObjectDumpStep::kWarnWorker);
  EXPECT_EQ(worker.ObjectDump(4.0, true, false), ObjectDumpStep::kNone);

  EXPECT_EQ(FrameDumper(FrameDumpSettings{}).ObjectDump(100.0, true, true), ObjectDumpStep::kNone) << "off";
}

}  // namespace
}  // namespace drev::engine
