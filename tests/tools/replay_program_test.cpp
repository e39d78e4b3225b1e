// Recording and playback in the real program: the demo room is recorded while it runs,
// played back into PNG files with --replay-dump, and the dumped pictures are checked
// against the room and against the frames drawn live. Replays the program cannot play are
// refused with their reason, and with exit code 1 in dump mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/base/child_process.h"
#include "support/render_frame/png_reader.h"
#include "support/temp_dir.h"

namespace drev::test {
namespace {

namespace fs = std::filesystem;

ChildResult RunProgram(const TempDir& dir, std::vector<std::pair<std::string, std::string>> env,
                       const std::vector<std::string>& args) {
  ChildOptions options;
  options.working_dir = dir.path().string();
  options.set_env = {{"VORLEN_HIDDEN_WINDOW", "1"},
                     {"SDL_VIDEODRIVER", "offscreen"},
                     {"ALSOFT_DRIVERS", "null"},
                     {"ASAN_OPTIONS", "detect_leaks=0"}};
  options.set_env.insert(options.set_env.end(), env.begin(), env.end());
  options.unset_env = {"VORLEN_REPLAY", "VORLEN_REPLAY_RECORD", "VORLEN_DUMP_DIR", "VORLEN_QUIT_AFTER_FRAMES",
                       "VORLEN_DUMP_FRAMES"};
  // A smaller window keeps the many PNG files quick to write and read.
  std::vector<std::string> sized = args;
  sized.insert(sized.end(), {"--width", "640", "--height", "360"});
  return RunChild(DREV_PROGRAM, sized, options, dir.path().string());
}

int Count(const RgbaImage& image, int x0, int x1, bool (*test)(int, int, int)) {
  int n = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = x0; x < x1; ++x) {
      const uint8_t* p = image.At(x, y);
      if (test(p[0], p[1], p[2])) ++n;
    }
  return n;
}
// The demo figure's green jacket.
bool Jacket(int r, int g, int b) { return g > 90 && g > r + 50 && g > b + 40; }
bool Brick(int r, int g, int b) { return r > 110 && r > g + 45 && r > b + 45; }

// The share of pixels (outside the middle band where the figure waves, if asked) that differ
// by more than 48 in a channel.
double Difference(const RgbaImage& a, const RgbaImage& b, bool skip_middle) {
  int differ = 0, total = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      if (skip_middle && x > a.width / 3 && x < a.width * 2 / 3) continue;
      const uint8_t* p = a.At(x, y);
      const uint8_t* q = b.At(x, y);
      ++total;
      for (int c = 0; c < 3; ++c)
        if (std::abs(p[c] - q[c]) > 48) {
          ++differ;
          break;
        }
    }
  return total ? static_cast<double>(differ) / total : 1.0;
}

class ReplayProgramTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    demo_ = (dir_->path() / "demo").string();
    ChildResult made = RunChild(DREV_MAKE_DEMO_DATA, {demo_}, ChildOptions{}, dir_->path().string());
    ASSERT_EQ(made.exit_code, 0) << made.err;
    rec_ = (dir_->path() / "rec").string();
    record_ = Record(rec_, &replay_);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // A few seconds of the demo room, recorded into `folder` while it is drawn and dumped live.
  static ChildResult Record(const std::string& folder, std::string* replay) {
    fs::create_directories(folder);
    ChildResult r = RunProgram(*dir_,
                               {{"VORLEN_REPLAY_RECORD", ""},
                                {"VORLEN_DUMP_DIR", folder},
                                {"VORLEN_QUIT_AFTER_FRAMES", "150"},
                                {"VORLEN_DUMP_FRAMES", "1"},
                                {"VORLEN_DUMP_INTERVAL", "0.25"},
                                {"VORLEN_DUMP_INWORLD", "1"}},
                               {"--flat", "--profile", demo_ + "/demo.profile"});
    const std::vector<std::string> files = FilesEndingIn(folder, ".drevreplay");
    if (files.size() == 1) *replay = files[0];
    return r;
  }

  struct LiveMatch {
    std::string live;     // the last live picture
    RgbaImage drawn;      // its pixels
    double difference = 1.0;
    std::string closest;  // the nearest of the replayed frames
  };
  // The last live picture of the recording in `folder` against the frames `range` of
  // `replay` (`count` of them), dumped into `dumps`; `match` keeps the closest so far.
  static void MatchLastLivePicture(const std::string& folder, const std::string& replay, const std::string& dumps,
                                   const std::string& range, size_t count, LiveMatch* match) {
    if (match->live.empty()) {
      const std::vector<std::string> live = FilesEndingIn(folder, ".png");
      ASSERT_FALSE(live.empty());
      match->live = live.back();
      ASSERT_TRUE(ReadPngFile(match->live, &match->drawn));
    }
    fs::create_directories(dumps);
    ChildResult every = RunProgram(*dir_, {},
                                   {"--flat", "--profile", demo_ + "/demo.profile", "--replay", replay, "--replay-dump",
                                    dumps, "--replay-frames", range});
    ASSERT_EQ(every.exit_code, 0) << every.out << every.err;
    const std::vector<std::string> frames = FilesEndingIn(dumps, ".png");
    ASSERT_EQ(frames.size(), count);
    for (const std::string& name : frames) {
      RgbaImage frame;
      ASSERT_TRUE(ReadPngFile(name, &frame));
      ASSERT_EQ(frame.width, match->drawn.width);
      ASSERT_EQ(frame.height, match->drawn.height);
      const double d = Difference(match->drawn, frame, false);
      if (d < match->difference) {
        match->difference = d;
        match->closest = name;
      }
    }
  }

  static TempDir* dir_;
  static std::string demo_, rec_, replay_;
  static ChildResult record_;
};
TempDir* ReplayProgramTest::dir_ = nullptr;
std::string ReplayProgramTest::demo_, ReplayProgramTest::rec_, ReplayProgramTest::replay_;
ChildResult ReplayProgramTest::record_;

TEST_F(ReplayProgramTest, RecordedDemoRoomDumpsAsTheRoomDrawnLive) {
  ASSERT_EQ(record_.exit_code, 0) << record_.out << record_.err;
  ASSERT_FALSE(replay_.empty()) << record_.out << record_.err;
  EXPECT_NE(record_.out.find("F1761: recording replay -> " + rec_ + "/demo_room-"), std::string::npos) << record_.out;
  EXPECT_NE(record_.out.find("F1761: replay closed \xE2\x80\x94 150 frames, "), std::string::npos) << record_.out;

  // Played in the window: the frames pass, the program ends when asked, nothing is written.
  ChildResult watch = RunProgram(*dir_, {{"VORLEN_QUIT_AFTER_FRAMES", "20"}, {"VORLEN_REPLAY_RECORD", ""}},
                                 {"--flat", "--profile", demo_ + "/demo.profile", "--replay", replay_});
  EXPECT_EQ(watch.exit_code, 0) << watch.out << watch.err;
  EXPECT_NE(watch.out.find("[app] 20 frames shown"), std::string::npos) << watch.out;
  EXPECT_EQ(watch.err.find("F1762: replay refused"), std::string::npos) << watch.err;
  EXPECT_EQ(watch.out.find("F1761: recording"), std::string::npos) << "playback never records";

  const std::string dumps = (dir_->path() / "dumps").string();
  fs::create_directories(dumps);
  ChildResult play = RunProgram(*dir_, {},
                                {"--flat", "--profile", demo_ + "/demo.profile", "--replay", replay_, "--replay-dump",
                                 dumps, "--replay-frames", "30:", "--replay-stride", "40"});
  ASSERT_EQ(play.exit_code, 0) << play.out << play.err;
  EXPECT_NE(play.out.find("F1767: dump 30..149 stride 40 -> " + dumps + "/"), std::string::npos) << play.out;
  EXPECT_NE(play.out.find("F1762: replay open \xE2\x80\x94 '" + replay_ + "' (150 frames, world demo_room, build "),
            std::string::npos)
      << play.out;
  EXPECT_NE(play.out.find("F1767: dump complete \xE2\x80\x94 demo_room-f00030..f00149 -> " + dumps + "/"),
            std::string::npos)
      << play.out;
  // Frames 30, 70, 110 and 150 - 1 is not on the stride: 30, 70, 110 only.
  const std::vector<std::string> pngs = FilesEndingIn(dumps, ".png");
  ASSERT_EQ(pngs.size(), 3u) << play.out;
  EXPECT_EQ(fs::path(pngs[0]).filename(), "demo_room-f00030.png");
  EXPECT_EQ(fs::path(pngs[2]).filename(), "demo_room-f00110.png");

  RgbaImage replayed;
  ASSERT_TRUE(ReadPngFile(pngs[2], &replayed));
  const int w = replayed.width, total = replayed.width * replayed.height;
  ASSERT_GT(w, 64);
  EXPECT_GT(Count(replayed, w * 2 / 5, w * 3 / 5, &Jacket), total / 2000) << "the figure stands ahead";
  EXPECT_EQ(Count(replayed, 0, w / 5, &Jacket), 0) << "and nowhere else";
  EXPECT_GT(Count(replayed, 0, w / 3, &Brick), total / 200) << "brick walls on the left";
  EXPECT_GT(Count(replayed, w * 2 / 3, w, &Brick), total / 200) << "and on the right";

  // The last live picture is normally drawn in the last quarter second: one of the last 30
  // frames is that picture, figure and all, up to the live frame's interpolation between two
  // snapshots. On a first run, while the GL driver compiles its shader code, the render
  // worker's first picture can take longer than the whole recording, and the only live
  // picture is of an early frame: then the earlier frames are searched too.
  LiveMatch match;
  const std::string all = (dir_->path() / "all").string();
  ASSERT_NO_FATAL_FAILURE(MatchLastLivePicture(rec_, replay_, all, "120:", 30, &match));
  if (match.difference >= 0.005)
    ASSERT_NO_FATAL_FAILURE(MatchLastLivePicture(rec_, replay_, all, "0:119", 150, &match));
  EXPECT_LT(match.difference, 0.005) << match.live << " is closest to " << match.closest;

  // Once the walk camera has settled, as at recorded frame 110, the room around the figure is
  // drawn the same to the end of the recording.
  RgbaImage last;
  ASSERT_TRUE(ReadPngFile((dir_->path() / "all" / "demo_room-f00149.png").string(), &last));
  ASSERT_EQ(last.width, replayed.width);
  ASSERT_EQ(last.height, replayed.height);
  EXPECT_LT(Difference(last, replayed, true), 0.03) << "frame 149 against " << pngs[2];
}

TEST_F(ReplayProgramTest, DumpFromAFixedCameraAndBadOptions) {
  ASSERT_FALSE(replay_.empty()) << record_.out << record_.err;
  const std::string dumps = (dir_->path() / "camera").string();
  fs::create_directories(dumps);
  // The room seen from its far corner, turned round: a different picture from the recording's.
  ChildResult play = RunProgram(*dir_, {},
                                {"--flat", "--profile", demo_ + "/demo.profile", "--replay", replay_, "--replay-dump",
                                 dumps, "--replay-frames", "5", "--replay-camera", "384, 80, 96,0,180"});
  ASSERT_EQ(play.exit_code, 0) << play.out << play.err;
  const std::vector<std::string> pngs = FilesEndingIn(dumps, ".png");
  ASSERT_EQ(pngs.size(), 1u) << play.out;
  EXPECT_EQ(fs::path(pngs[0]).filename(), "demo_room-f00005.png");
  RgbaImage turned;
  ASSERT_TRUE(ReadPngFile(pngs[0], &turned));
  EXPECT_EQ(Count(turned, 0, turned.width, &Jacket), 0) << "the figure is behind the turned camera";
  EXPECT_GT(Count(turned, 0, turned.width, &Brick), turned.width * turned.height / 3) << "facing the back wall";

  // The first frame of the recording already names its models: the figure is drawn.
  const std::string first = (dir_->path() / "first").string();
  fs::create_directories(first);
  ChildResult zero = RunProgram(*dir_, {},
                                {"--flat", "--profile", demo_ + "/demo.profile", "--replay", replay_, "--replay-dump",
                                 first, "--replay-frames", "0"});
  ASSERT_EQ(zero.exit_code, 0) << zero.out << zero.err;
  RgbaImage frame0;
  ASSERT_TRUE(ReadPngFile(first + "/demo_room-f00000.png", &frame0));
  EXPECT_GT(Count(frame0, frame0.width * 2 / 5, frame0.width * 3 / 5, &Jacket), frame0.width * frame0.height / 2000);

  struct BadCase {
    std::vector<std::string> options;
    std::string refusal;
  } cases[] = {
      {{"--replay-frames", "7:3"}, "bad --replay-frames '7:3' (want first:last within 150 frames)"},
      {{"--replay-stride", "0"}, "bad --replay-stride '0' (want a positive integer)"},
      {{"--replay-camera", "1,2,3,4"}, "bad --replay-camera '1,2,3,4' (want \"x,y,z[,pitchDeg,yawDeg]\")"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.options[0]);
    std::vector<std::string> args = {"--flat", "--profile", demo_ + "/demo.profile", "--replay", replay_,
                                     "--replay-dump", dumps};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ChildResult r = RunProgram(*dir_, {}, args);
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("ERROR: F1762: replay refused: " + c.refusal + "\n"), std::string::npos) << r.err;
  }
  EXPECT_EQ(FilesEndingIn(dumps, ".png").size(), 1u);
}

TEST_F(ReplayProgramTest, ReplaysThatCannotPlayAreRefused) {
  ASSERT_FALSE(replay_.empty()) << record_.out << record_.err;
  // Game data without the demo room: the world and the figure's model are missing.
  const TempDir other;
  other.write("drev/DREV.REZ", "");
  other.write("drev/Attributes/ClientSnd.txt", "[Sounds]\n");
  // Another build's recording: the build identifier in the header differs by one letter.
  std::string bytes;
  {
    std::ifstream in(replay_, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const size_t at = bytes.find("VorLen DREV v");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'W';
  const std::string foreign = (dir_->path() / "foreign.drevreplay").string();
  std::ofstream(foreign, std::ios::binary) << bytes;

  const std::string dumps = (other.path() / "dumps").string();
  fs::create_directories(dumps);
  struct RefuseCase {
    const TempDir* where;
    std::vector<std::string> args;
    std::string refusal;
  } cases[] = {
      {&other, {"--flat", "--replay", replay_, "--replay-dump", dumps},
       "replay needs game data that is not installed: world WORLDS/demo_room.dat; models: "},
      {dir_, {"--flat", "--profile", demo_ + "/demo.profile", "--replay", foreign, "--replay-dump", dumps},
       "replay recorded by build 'WorLen DREV v"},
  };
  for (const RefuseCase& c : cases) {
    SCOPED_TRACE(c.refusal);
    ChildResult r = RunProgram(*c.where, {}, c.args);
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("ERROR: F1762: replay refused: " + c.refusal), std::string::npos) << r.err;
  }
  EXPECT_TRUE(FilesEndingIn(dumps, ".png").empty());

  // Without --replay-dump a refusal stays on the refusal screen until the player quits
  // (here the frame limit), and the program ends with 0.
  ChildResult shown = RunProgram(*dir_, {{"VORLEN_QUIT_AFTER_FRAMES", "20"}},
                                 {"--flat", "--profile", demo_ + "/demo.profile", "--replay", foreign});
  EXPECT_EQ(shown.exit_code, 0) << shown.out << shown.err;
  EXPECT_NE(shown.err.find("ERROR: F1762: replay refused: replay recorded by build 'WorLen DREV v"),
            std::string::npos)
      << shown.err;
  EXPECT_EQ(shown.out.find("F1762: replay open"), std::string::npos) << shown.out;
}

}  // namespace
}  // namespace drev::test

namespace drev::test {
namespace {

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(ReplayProgramTest, FailuresAreReportedOnceAndEndDumpsWithOne) {
  ASSERT_FALSE(replay_.empty()) << record_.out << record_.err;
  // Recording into a folder that does not exist: one warning, not one a frame.
  const std::string nowhere = (dir_->path() / "no" / "such").string();
  ChildResult rec = RunProgram(*dir_, {{"VORLEN_REPLAY_RECORD", "1"}, {"VORLEN_DUMP_DIR", nowhere},
                                       {"VORLEN_QUIT_AFTER_FRAMES", "40"}},
                               {"--flat", "--profile", demo_ + "/demo.profile"});
  EXPECT_EQ(rec.exit_code, 0) << rec.err;
  EXPECT_EQ(Occurrences(rec.err, "WARN: F1761: could not start a replay at '" + nowhere + "/demo_room-"), 1u)
      << rec.err;

  // Dumping into a folder that does not exist: every frame is reported, the run ends with 1.
  ChildResult dump = RunProgram(*dir_, {},
                                {"--flat", "--profile", demo_ + "/demo.profile", "--replay", replay_,
                                 "--replay-dump", nowhere, "--replay-frames", "3:4"});
  EXPECT_EQ(dump.exit_code, 1) << dump.out << dump.err;
  EXPECT_NE(dump.err.find("ERROR: F1767: could not write " + nowhere + "/demo_room-f00003.png"), std::string::npos)
      << dump.err;
  EXPECT_NE(dump.err.find("ERROR: F1767: could not write " + nowhere + "/demo_room-f00004.png"), std::string::npos)
      << dump.err;
  // The end says what failed, never that the dump is complete.
  EXPECT_EQ(dump.out.find("dump complete"), std::string::npos) << dump.out;
  EXPECT_NE(dump.err.find("ERROR: F1767: dump incomplete \xE2\x80\x94 2 of 2 frame(s) of demo_room-f00003..f00004 "
                          "not written (the folder does not exist) -> " + nowhere + "/\n"),
            std::string::npos)
      << dump.err;

  // Every file the replay needs is present but the world is no world: refused cleanly.
  const TempDir fake;
  fake.write("drev/DREV.REZ", "");
  fake.write("drev/Attributes/ClientSnd.txt", "[Sounds]\n");
  ChildResult listed = RunProgram(fake, {}, {"--flat", "--replay", replay_, "--replay-dump", "."});
  const std::string prefix = "replay needs game data that is not installed: world ";
  const size_t at = listed.err.find(prefix);
  ASSERT_NE(at, std::string::npos) << listed.err;
  std::string rest = listed.err.substr(at + prefix.size());
  rest = rest.substr(0, rest.find('\n'));
  // "WORLDS/demo_room.dat; models: a, b; files: c;" -> each name becomes a junk file.
  for (char& c : rest)
    if (c == ';' || c == ',') c = ' ';
  std::istringstream names(rest);
  std::string name;
  int written = 0;
  while (names >> name) {
    if (name == "models:" || name == "files:") continue;
    fake.write("drev/" + name, "junk");
    ++written;
  }
  ASSERT_GE(written, 2) << rest;
  ChildResult broken = RunProgram(fake, {}, {"--flat", "--replay", replay_, "--replay-dump", "."});
  EXPECT_EQ(broken.exit_code, 1) << broken.out << broken.err;
  EXPECT_NE(broken.err.find("ERROR: F1762: replay refused: world failed to load: demo_room\n"), std::string::npos)
      << broken.err;
}

}  // namespace
}  // namespace drev::test

namespace drev::test {
namespace {

// A model that cannot load: the first dumped frame waits for it, later frames do not, and
// the dump still ends with every frame written.
TEST_F(ReplayProgramTest, DumpDoesNotWaitForeverForAModelThatCannotLoad) {
  ASSERT_FALSE(replay_.empty()) << record_.out << record_.err;
  std::string bytes;
  {
    std::ifstream in(replay_, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::string model = "Models/DemoFigure.abc";
  size_t renamed = 0;
  for (size_t at = bytes.find(model); at != std::string::npos; at = bytes.find(model, at + 1)) {
    bytes[at + 16] = 'X';  // "Models/DemoFigurX.abc": same length, the file stays valid
    ++renamed;
  }
  ASSERT_GT(renamed, 0u);
  const std::string broken = (dir_->path() / "broken_model.drevreplay").string();
  std::ofstream(broken, std::ios::binary) << bytes;
  const TempDir extra;
  // Mount folders are relative to the data folder: the junk model goes beside the demo data.
  fs::create_directories(demo_ + "/broken_models/models");
  std::ofstream(demo_ + "/broken_models/models/demofigurx.abc") << "not a model";
  std::string profile;
  {
    std::ifstream in(demo_ + "/demo.profile");
    profile.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::string profile_path = (extra.path() / "extra.profile").string();
  std::ofstream(profile_path) << profile << "mount_dir = broken_models @ 1\n";

  const std::string dumps = (extra.path() / "dumps").string();
  fs::create_directories(dumps);
  ChildResult r = RunProgram(*dir_, {},
                             {"--flat", "--profile", profile_path, "--replay", broken, "--replay-dump", dumps,
                              "--replay-frames", "0:3"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(FilesEndingIn(dumps, ".png").size(), 4u) << r.out << r.err;
  const std::string gave_up = "WARN: F1767: frame 0 is written without 1 model(s) that did not load";
  EXPECT_NE(r.err.find(gave_up), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("F1767: frame 1 is written without"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace drev::test
