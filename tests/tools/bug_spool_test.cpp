#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/base/log.h"
#include "support/temp_dir.h"
#include "tools/bug_spool.h"

namespace drev::tools {
namespace {

namespace fs = std::filesystem;

class SpoolTest : public ::testing::Test {
 protected:
  void SetUp() override { spool_.Load(dir_.path().c_str()); }
  void Reload() { spool_.Load(dir_.path().c_str()); }
  int AddText(const std::string& meta, const std::string& save = "", const std::string& name = "s.sav") {
    return spool_.Add(meta.c_str(), reinterpret_cast<const uint8_t*>(save.data()), save.size(), name.c_str(),
                      nullptr, 0, reinterpret_cast<const uint8_t*>("LOG"), 3);
  }
  std::string Index() { return dir_.read("vorlen_bug.idx"); }
  std::string Entry(int id) { return dir_.read("vorlen_bug_" + std::to_string(id) + ".spool"); }
  void PutEntry(int id, const std::string& bytes) { dir_.write("vorlen_bug_" + std::to_string(id) + ".spool", bytes); }
  std::string LogTail() { return LogRing::Instance().Tail(); }

  test::TempDir dir_;
  BugSpool spool_;
};

TEST_F(SpoolTest, EntryFileLayoutAndReadBack) {
  ASSERT_EQ(AddText("{\"a\":1}", "SV", std::string(70, 'n')), 0);
  std::string expected = "ABG2";
  expected += std::string("\x07\0\0\0", 4) + "{\"a\":1}";
  expected += std::string(63, 'n') + std::string(1, '\0');
  expected += std::string("\x02\0\0\0", 4) + "SV";
  expected += std::string("\0\0\0\0", 4);
  expected += std::string("\x03\0\0\0", 4) + "LOG";
  EXPECT_EQ(Entry(0), expected);
  EXPECT_EQ(Index(), "1\n0\n");

  BugSpoolEntry e;
  ASSERT_EQ(spool_.Read(0, &e), 0);
  EXPECT_EQ(e.meta, "{\"a\":1}");
  EXPECT_EQ(e.save_name, std::string(63, 'n'));
  EXPECT_EQ(std::string(e.save.begin(), e.save.end()), "SV");
  EXPECT_TRUE(e.screenshot.empty());
  EXPECT_EQ(std::string(e.log.begin(), e.log.end()), "LOG");
  spool_.Remove(0);
  EXPECT_EQ(spool_.Count(), 0);
  EXPECT_EQ(Index(), "1\n");
  EXPECT_FALSE(fs::exists(dir_ / "vorlen_bug_0.spool"));
}

TEST_F(SpoolTest, EleventhReportDropsTheOldestAndStateSurvivesARestart) {
  for (int i = 0; i < 11; ++i) ASSERT_EQ(AddText("m" + std::to_string(i)), 0);
  EXPECT_EQ(spool_.Count(), 10);
  EXPECT_EQ(spool_.Oldest(), 1);
  EXPECT_FALSE(fs::exists(dir_ / "vorlen_bug_0.spool"));
  Reload();
  EXPECT_EQ(spool_.Count(), 10);
  EXPECT_EQ(spool_.Oldest(), 1);
  EXPECT_EQ(spool_.next_id(), 11);
  BugSpoolEntry e;
  ASSERT_EQ(spool_.Read(10, &e), 0);
  EXPECT_EQ(e.meta, "m10");
}

TEST_F(SpoolTest, IdsStartAboveTheLargestEntryFilePresent) {
  // An index from an older run that lags behind the files (its rewrite was lost).
  dir_.write("vorlen_bug.idx", "2\n1\n");
  PutEntry(1, "x");
  PutEntry(7, "x");
  Reload();
  EXPECT_EQ(spool_.next_id(), 8);
  ASSERT_EQ(AddText("new"), 0);
  EXPECT_EQ(spool_.pending(), (std::vector<int>{1, 7, 8}));  // 7 is newer than the index: it waits too
  EXPECT_EQ(Entry(7), "x");
}

TEST_F(SpoolTest, DamagedIndexIsRefusedAndRebuiltFromTheEntries) {
  const char* damaged[] = {"abc\n3\n", "5\n2\nx7\n", "5\n2", "", "5\n-2\n", "4\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n"};
  for (const char* text : damaged) {
    SCOPED_TRACE(text);
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
    Reload();
    ASSERT_EQ(AddText("a"), 0);
    ASSERT_EQ(AddText("b"), 0);
    dir_.write("vorlen_bug.idx", text);
    LogRing::Instance().ResetForTest();
    Reload();
    EXPECT_NE(LogTail().find("BugSpool: damaged index"), std::string::npos);
    EXPECT_EQ(spool_.pending(), (std::vector<int>{0, 1}));
    EXPECT_EQ(spool_.next_id(), 2);
    EXPECT_EQ(Index(), "2\n0\n1\n");
  }
}

TEST_F(SpoolTest, DamagedEntriesAreRefusedWithALogLine) {
  ASSERT_EQ(AddText("{\"m\":1}", "SAVE"), 0);
  std::string good = Entry(0);
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"bad magic", "XBG2" + good.substr(4)},
      {"truncated", good.substr(0, good.size() - 1)},
      {"meta length past the end", good.substr(0, 4) + std::string("\xff\xff\xff\x7f", 4) + good.substr(8)},
      {"trailing bytes", good + "junk"},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PutEntry(0, c.bytes);
    LogRing::Instance().ResetForTest();
    BugSpoolEntry e;
    EXPECT_EQ(spool_.Read(0, &e), 1);
    EXPECT_NE(LogTail().find("BugSpool: damaged entry"), std::string::npos) << LogTail();
  }
  fs::remove(dir_ / "vorlen_bug_0.spool");
  BugSpoolEntry e;
  EXPECT_EQ(spool_.Read(0, &e), 1);
}

TEST_F(SpoolTest, CrashMidWriteLeavesTheIndexAndEntriesConsistent) {
  ASSERT_EQ(AddText("first"), 0);
  // What a crash during the next Add leaves behind: temp files that never got renamed.
  dir_.write("vorlen_bug_1.spool.tmp", "ABG2\x10");
  dir_.write("vorlen_bug.idx.tmp", "2\n0\n");
  Reload();
  EXPECT_EQ(spool_.pending(), (std::vector<int>{0}));
  EXPECT_EQ(spool_.next_id(), 1);
  EXPECT_FALSE(fs::exists(dir_ / "vorlen_bug_1.spool.tmp"));
  EXPECT_FALSE(fs::exists(dir_ / "vorlen_bug.idx.tmp"));
  BugSpoolEntry e;
  EXPECT_EQ(spool_.Read(0, &e), 0);
}

TEST_F(SpoolTest, FailedWritesLoseOnlyThatReport) {
  ASSERT_EQ(AddText("first"), 0);
  // A folder where the temp file should go makes the entry write fail.
  fs::create_directories(dir_ / "vorlen_bug_1.spool.tmp");
  EXPECT_EQ(AddText("second"), 1);
  EXPECT_EQ(spool_.pending(), (std::vector<int>{0}));
  EXPECT_EQ(Index(), "1\n0\n");
  EXPECT_FALSE(fs::exists(dir_ / "vorlen_bug_1.spool"));
  // A failed index rewrite keeps the old index whole.
  fs::create_directories(dir_ / "vorlen_bug.idx.tmp");
  EXPECT_EQ(AddText("third"), 0);
  EXPECT_EQ(Index(), "1\n0\n");
  fs::remove_all(dir_ / "vorlen_bug.idx.tmp");
  fs::remove_all(dir_ / "vorlen_bug_1.spool.tmp");
  Reload();  // the third report's file is found and kept; its id is not given out again
  EXPECT_EQ(spool_.next_id(), 3);
  EXPECT_EQ(spool_.pending(), (std::vector<int>{0, 2}));
  EXPECT_EQ(Index(), "3\n0\n2\n");
}

TEST_F(SpoolTest, AFullSpoolKeepsItsOldestReportWhenTheNewOneCannotBeWritten) {
  for (int i = 0; i < 10; ++i) ASSERT_EQ(AddText("m" + std::to_string(i)), 0);
  fs::create_directories(dir_ / "vorlen_bug_10.spool.tmp");
  EXPECT_EQ(AddText("lost"), 1);
  EXPECT_EQ(spool_.pending(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_TRUE(fs::exists(dir_ / "vorlen_bug_0.spool"));
  fs::remove_all(dir_ / "vorlen_bug_10.spool.tmp");
  ASSERT_EQ(AddText("kept"), 0);  // now the oldest makes room
  EXPECT_EQ(spool_.Oldest(), 1);
  EXPECT_FALSE(fs::exists(dir_ / "vorlen_bug_0.spool"));
  Reload();
  EXPECT_EQ(spool_.pending(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 11}));
}

// A crash after an entry was renamed into place but before the index was rewritten:
// the report is sent after the restart instead of lying on disk for ever. Older files
// the index does not list (below its next id) stay unread.
TEST_F(SpoolTest, EntriesNewerThanTheIndexJoinItAfterARestart) {
  for (int i = 0; i < 9; ++i) ASSERT_EQ(AddText("m" + std::to_string(i)), 0);
  spool_.Remove(3);
  PutEntry(3, "unlisted and old");
  const std::string index = Index();
  ASSERT_EQ(index, "9\n0\n1\n2\n4\n5\n6\n7\n8\n");
  ASSERT_EQ(AddText("crash window"), 0);
  ASSERT_EQ(AddText("second after"), 0);
  dir_.write("vorlen_bug.idx", index);  // the two index rewrites never happened
  Reload();
  EXPECT_EQ(spool_.pending(), (std::vector<int>{0, 1, 2, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(spool_.next_id(), 11);
  EXPECT_EQ(Entry(3), "unlisted and old");
  BugSpoolEntry e;
  ASSERT_EQ(spool_.Read(10, &e), 0);
  EXPECT_EQ(e.meta, "second after");
  EXPECT_EQ(Index(), "11\n0\n1\n2\n4\n5\n6\n7\n8\n9\n10\n");
}

// Entries are read whole into memory: one over the size limit is neither written nor
// read, and a report too large to keep does not push out an older one.
TEST_F(SpoolTest, EntriesOverTheSizeLimitAreRefused) {
  for (int i = 0; i < BugSpool::kMaxPending; ++i) ASSERT_EQ(AddText("m" + std::to_string(i)), 0);
  std::vector<uint8_t> big(BugSpool::kMaxEntryBytes - 84 - 1);
  LogRing::Instance().ResetForTest();
  EXPECT_EQ(spool_.Add("{}", big.data(), big.size(), "big.sav", nullptr, 0, nullptr, 0), 1);
  EXPECT_NE(LogTail().find("is not kept"), std::string::npos) << LogTail();
  EXPECT_EQ(spool_.Oldest(), 0);
  EXPECT_EQ(spool_.Count(), BugSpool::kMaxPending);

  // A listed entry file grown past the limit (sparse: nothing is really stored).
  {
    FILE* f = std::fopen((dir_ / "vorlen_bug_0.spool").c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(ftruncate(fileno(f), static_cast<off_t>(BugSpool::kMaxEntryBytes + 1)), 0);
    std::fclose(f);
  }
  LogRing::Instance().ResetForTest();
  BugSpoolEntry e;
  EXPECT_EQ(spool_.Read(0, &e), 1);
  EXPECT_NE(LogTail().find("BugSpool: damaged entry"), std::string::npos) << LogTail();
}

TEST_F(SpoolTest, DirectoryNameLengthLimitAndDisabledSpool) {
  std::string name511 = std::string(1, '/') + std::string(510, 'd');
  BugSpool s;
  s.Load(name511.c_str());
  EXPECT_TRUE(s.enabled());
  s.Load((name511 + "d").c_str());
  EXPECT_FALSE(s.enabled());
  s.Load(nullptr);
  EXPECT_FALSE(s.enabled());
  s.Load("");
  EXPECT_FALSE(s.enabled());
  EXPECT_EQ(s.Add("m", nullptr, 0, "n", nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(s.Count(), 0);
  EXPECT_EQ(s.Oldest(), -1);
}

}  // namespace
}  // namespace drev::tools
