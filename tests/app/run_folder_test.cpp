// A program test's run folder: kept whole in its named place when asked (a failed test),
// removed otherwise; only the newest few of a test kept; failures in its life name the place.
#include "support/run_folder.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace drev::test {
namespace {

namespace fs = std::filesystem;

TEST(RunFolderTest, KeptWholeInItsPlaceOrRemoved) {
  const struct {
    const char* name;
    bool keep;
  } cases[] = {{"a failed test's folder is kept", true}, {"a passed test's folder goes", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    fs::path temporary, kept;
    {
      RunFolder run(root.path().string());
      temporary = run.path();
      kept = run.KeptPath();
      EXPECT_EQ(kept.parent_path(), root.path());
      EXPECT_EQ(kept.filename().string().rfind("RunFolderTest.KeptWholeInItsPlaceOrRemoved-", 0), 0u) << kept;
      fs::create_directories(run.path() / "on");
      std::ofstream(run.path() / "on" / "eye0.ppm") << "P6 1 1 255 abc";
      run.SaveLog("program.log", "[gstate] 2 -> 1\n");
      EXPECT_EQ(run.Finish(c.keep), c.keep);
      EXPECT_FALSE(run.Finish(true)) << "once only";
    }
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_EQ(fs::exists(kept / "on" / "eye0.ppm"), c.keep);
    if (c.keep) {
      std::ifstream in(kept / "program.log");
      std::string line;
      std::getline(in, line);
      EXPECT_EQ(line, "[gstate] 2 -> 1");
    }
  }
}

TEST(RunFolderTest, OnlyTheNewestOfATestAreKept) {
  TempDir root;
  const std::string test = "RunFolderTest.OnlyTheNewestOfATestAreKept-";
  // Older kept folders of this test (their names sort by when they were made), and one of
  // another test whose name starts alike.
  for (size_t i = 0; i < RunFolder::kNewestKept; ++i)
    fs::create_directories(root.path() / (test + "20000101-00000" + std::to_string(i) + "-1"));
  fs::create_directories(root.path() / "RunFolderTest.OnlyTheNewestOfATestAreKeptToo-20000101-000000-1");
  std::string kept;
  {
    RunFolder run(root.path().string());
    kept = run.KeptPath();
    ASSERT_TRUE(run.Finish(true));
  }
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_FALSE(fs::exists(root.path() / (test + "20000101-000000-1"))) << "the oldest goes";
  EXPECT_TRUE(fs::exists(root.path() / (test + "20000101-000001-1")));
  EXPECT_TRUE(fs::exists(root.path() / "RunFolderTest.OnlyTheNewestOfATestAreKeptToo-20000101-000000-1"));
  size_t mine = 0;
  for (const auto& e : fs::directory_iterator(root.path())) mine += e.path().filename().string().rfind(test, 0) == 0;
  EXPECT_EQ(mine, RunFolder::kNewestKept);
}

void FailInARunFolder(const std::string& root) {
  RunFolder run(root);
  ADD_FAILURE() << "the run went wrong";
}

TEST(RunFolderTest, AFailureNamesWhereTheFolderIsKept) {
  TempDir root;
  static std::string where;
  where = root.path().string();
  EXPECT_NONFATAL_FAILURE(FailInARunFolder(where), "the run folder is kept on failure in " + where + "/RunFolderTest.");
}

}  // namespace
}  // namespace drev::test
