// The report attachments and the start-up crash report: the savegame or its note, the
// crash marker's outcomes (missing, empty, sent, failed), the description's cut, the real
// platform, and joining the worker.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/base/log.h"
#include "support/temp_dir.h"
#include "support/tools/bug_test_transport.h"
#include "tools/bug_report_attachments.h"

namespace drev::tools {
namespace {

using test::BugTestTransport;

// Counts the lines in the log ring that contain the text. Earlier lines count too until
// ResetForTest() empties the ring.
int LogLines(const std::string& text) {
  int n = 0;
  for (const std::string& line : LogRing::Instance().NewestLines())
    if (line.find(text) != std::string::npos) ++n;
  return n;
}

TEST(ReportAttachmentsTest, TheSavegameIsTheFeedbackSaveOrANoteWhenNoGameRuns) {
  test::TempDir dir;
  struct Case {
    const char* what;
    const char* content;  // null: no file
    std::string bytes, name;
  };
  const Case cases[] = {
      {"save", "SAVE\x01\x02", "SAVE\x01\x02", "feedback.sav"},
      {"empty save", "", "DREV-REPORT: no active game (report filed from the menu)\n", "no-active-game.txt"},
      {"no save", nullptr, "DREV-REPORT: no active game (report filed from the menu)\n", "no-active-game.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears away the file of the case before; removing one that isn't there is no error.
    std::filesystem::remove(dir / "Save/Feedback.sav");
    // An empty string writes a file of no bytes, a null pointer writes none; both must lead to the
    // note.
    if (c.content) dir.write("Save/Feedback.sav", c.content);
    ReportAttachments a;
    a.savegame = (dir / "Save/Feedback.sav").string();
    uint8_t* data = nullptr;
    size_t size = 0;
    char name[64] = {};
    // Returns 0 on success. The buffer then belongs to the caller, who gives it back through
    // AttachmentFree.
    ASSERT_EQ(AttachmentSavegame(&a, &data, &size, name), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), c.bytes);
    EXPECT_EQ(size, c.bytes.size());
    EXPECT_STREQ(name, c.name.c_str());
    AttachmentFree(&a, data);
  }
  EXPECT_EQ(std::string(ReportPlatformName()), "linux");
}

// A job that is complete except for its marker file, which each test writes as it needs. The
// transport is used without delay or gate.
class CrashReportTest : public ::testing::Test {
 protected:
  CrashReportTest() {
    LogRing::Instance().ResetForTest();
    job.markerPath = (dir / "crash-pending.txt").string();
    job.build = "b7";
    job.settings.endpoint = "https://bugs.example.net";
    job.settings.key = "k-123";
    job.transport = transport.ops();
  }
  bool MarkerExists() const { return std::filesystem::exists(job.markerPath); }

  test::TempDir dir;
  BugTestTransport transport;
  CrashReportJob job;
};

TEST_F(CrashReportTest, AMissingOrEmptyMarkerSendsNothingAndAnEmptyOneIsDeleted) {
  // The temporary directory is new, so there is no marker yet.
  EXPECT_FALSE(StartPendingCrashReport(job));
  dir.write("crash-pending.txt", "");
  EXPECT_FALSE(StartPendingCrashReport(job));
  // No worker was started, so joining must return at once.
  JoinCrashReport();
  EXPECT_FALSE(MarkerExists());
  EXPECT_TRUE(transport.created.empty());
  // Reporting off: the marker waits for a run that can send it.
  dir.write("crash-pending.txt", "boom");
  job.settings.endpoint.clear();
  EXPECT_FALSE(StartPendingCrashReport(job));
  EXPECT_TRUE(MarkerExists());
}

TEST_F(CrashReportTest, ASentReportDeletesTheMarkerAndAFailedOneKeepsIt) {
  // Longer than the 8000 bytes a description may have, so the cut is exercised in both cases.
  const std::string marker(9000, 'x');
  struct Case {
    int status;
    bool kept;
    const char* line;
  };
  // The failure comes first and leaves its marker behind; the second case writes the file anew.
  // The two log lines differ, so each can be expected exactly once without resetting the ring.
  const Case cases[] = {{500, true, "F824: crash report submit failed - kept for next launch"},
                        {201, false, "F824: crash report from previous run filed"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // Both cases share the transport, so its lists are emptied to make performed[0] this case's
    // request.
    transport.created.clear();
    transport.performed.clear();
    transport.script = {{true, c.status}};
    dir.write("crash-pending.txt", marker);
    ASSERT_TRUE(StartPendingCrashReport(job));
    // The worker deletes the marker, writes the log line and fills the transport's list, so none
    // of them may be looked at before the join.
    JoinCrashReport();
    EXPECT_EQ(MarkerExists(), c.kept);
    EXPECT_EQ(LogLines(c.line), 1);
    ASSERT_EQ(transport.performed.size(), 1u);
    const std::string& body = transport.performed[0].body;
    // The description keeps its prefix and is cut to 8000 bytes in all.
    EXPECT_NE(body.find("[auto] crash report from previous run\\n"), std::string::npos);
    // The prefix is 38 bytes with its line break, which leaves 8000 - 38 = 7962 for the marker's
    // text. A run of 7962 is found and one of 7963 is not, so the cut is exact. In the body the
    // line break appears escaped, as a backslash and an "n".
    EXPECT_NE(body.find(std::string(8000 - 38, 'x')), std::string::npos);
    EXPECT_EQ(body.find(std::string(8000 - 37, 'x')), std::string::npos);
    EXPECT_NE(body.find("\"linux\""), std::string::npos);
    EXPECT_EQ(body.find("windows"), std::string::npos);
    EXPECT_EQ(transport.performed[0].authorization, "Bearer k-123");
    // The key goes out in the request's header but must not show up in the log.
    EXPECT_EQ(LogLines("k-123"), 0);
  }
}

TEST_F(CrashReportTest, JoiningWaitsForTheWorkerAndSaysSo) {
  dir.write("crash-pending.txt", "boom");
  transport.script = {{true, 201}};
  ASSERT_TRUE(StartPendingCrashReport(job));
  JoinCrashReport();
  EXPECT_FALSE(MarkerExists());
  JoinCrashReport();  // nothing left to wait for
  // At most one, not exactly one: the worker may have finished before the first join, and then
  // there is nothing to announce.
  EXPECT_LE(LogLines("[bugreport] waiting for the crash report upload to finish"), 1);
}

// An upload that has already ended (its outcome logged) is joined without a word at shutdown.
TEST_F(CrashReportTest, JoiningAnUploadThatEndedSaysNothing) {
  dir.write("crash-pending.txt", "boom");
  transport.script = {{true, 201}};
  ASSERT_TRUE(StartPendingCrashReport(job));
  // Waits up to ten seconds for the outcome in the log, the sign that the upload is over. Joining
  // sooner could find it still running and log the waiting line.
  for (int i = 0; i < 1000 && LogLines("F824: crash report from previous run filed") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(LogLines("F824: crash report from previous run filed"), 1);
  JoinCrashReport();
  EXPECT_EQ(LogLines("[bugreport] waiting for the crash report upload to finish"), 0);
}

}  // namespace
}  // namespace drev::tools

namespace drev::tools {
namespace {

// The lines between the variables' header and the log tail's.
std::vector<std::string> VariableLines(const std::string& text) {
  std::vector<std::string> out;
  // Either header missing gives an empty list, which is also what the caller expects when there is
  // no variable section.
  const size_t from = text.find("-- cvars --\n"), to = text.find("-- log tail --\n");
  if (from == std::string::npos || to == std::string::npos) return out;
  // 12 is the length of the header with its line break.
  size_t at = from + 12;
  while (at < to) {
    const size_t end = text.find('\n', at);
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

TEST(DiagnosticsTest, VariablesFollowTheWeaponKeyAndReadTheRefreshRate) {
  DiagnosticsInputs in;
  in.build = "b9";
  in.readVar = [](const char* name, float* value) {
    // The comma stores the value and then returns true. Any other name gives false, which the
    // report shows as "unset".
    if (std::string(name) == "vr_refresh_rate") return *value = 90.0f, true;
    if (std::string(name) == "vr_gun_x@rifle") return *value = 1.25f, true;
    return false;
  };
  struct Case {
    const char* key;
    size_t lines;
  };
  // A weapon key adds six lines for that weapon's own variables, named with "@" and the key.
  for (const Case& c : {Case{"", 25}, Case{"rifle", 31}}) {
    in.weaponKey = c.key;
    const std::string text = BuildDiagnosticsText(in);
    const std::vector<std::string> lines = VariableLines(text);
    EXPECT_EQ(lines.size(), c.lines) << c.key;
    EXPECT_NE(text.find("build=b9 platform=linux\n"), std::string::npos);
    EXPECT_NE(text.find("\nvr_refresh_hz=90\n"), std::string::npos) << "the report's label, the program's variable";
    EXPECT_EQ(text.find("vr_refresh_rate"), std::string::npos);
    EXPECT_NE(text.find("\nvr_main_hand=unset\n"), std::string::npos);
  }
  // weaponKey is still "rifle" from the last case.
  EXPECT_NE(BuildDiagnosticsText(in).find("\nvr_gun_x@rifle=1.25\n"), std::string::npos);
  // Without the engine client there are no variable lines.
  in.readVar = nullptr;
  EXPECT_TRUE(VariableLines(BuildDiagnosticsText(in)).empty());
}

TEST(DiagnosticsTest, ALongLogGivesOnlyItsNewestWholeLines) {
  // Lines left by other tests would break the fixed length checked below.
  LogRing::Instance().ResetForTest();
  for (int i = 0; i < 400; ++i) {
    char line[200];
    // Seven characters of number and space plus 180 letters make the 187 expected below. With line
    // breaks, 400 such lines are 75200 bytes, more than the report's 49151, so the oldest must go.
    std::snprintf(line, sizeof line, "L%05d %s", i, std::string(180, 'a' + i % 26).c_str());
    LogRing::Instance().Push(line);
  }
  DiagnosticsInputs in;
  // Takes 2000 bytes of the same budget: about 47000 are left for the log, some 250 lines of 188,
  // hence the bounds of 200 and 400.
  in.perfSummary = std::string(2000, 'p');
  const std::string text = BuildDiagnosticsText(in);
  EXPECT_LE(text.size(), 49151u);
  // Must stop the test: the loop below finds each line's end by its line break, and without a last
  // one it would start again from the beginning.
  ASSERT_EQ(text.back(), '\n');
  // 15 is the length of the header with its line break.
  const size_t tail = text.find("-- log tail --\n") + 15;
  // Every line of the tail is whole and the newest is last.
  size_t at = tail;
  int count = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    EXPECT_EQ(end - at, 187u) << text.substr(at, 20);
    EXPECT_EQ(text[at], 'L');
    at = end + 1;
    ++count;
  }
  EXPECT_GT(count, 200);
  EXPECT_LT(count, 400);
  EXPECT_NE(text.find("L00399 "), std::string::npos);
  // The log part handed out is the same text without a terminating zero.
  ReportAttachments a;
  a.diagnostics = [&] { return in; };
  uint8_t* data = nullptr;
  size_t size = 0;
  ASSERT_EQ(AttachmentLog(&a, &data, &size), 0);
  // Only the sizes are compared, which is enough to show that no terminating zero is counted.
  EXPECT_EQ(size, text.size());
  AttachmentFree(&a, data);
}

}  // namespace
}  // namespace drev::tools
