/*
 * Keeps the working folder of a failed test and lets that of a passed one go. The constructor
 * fixes the destination from the test's name and a UTC stamp; Finish, called directly or by the
 * destructor, then moves the temporary folder there or leaves it to be removed. After a successful
 * move, older kept folders of the same test are pruned.
 */
#include "support/run_folder.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <vector>

namespace drev::test {
namespace {

// "<suite>.<test>" of the running test, its '/' (a parameterised name's) made '_'; "run"
// outside a test.
std::string RunningTestName() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "run";
  std::replace(name.begin(), name.end(), '/', '_');
  return name;
}

// "<date>-<time>-<process>", in UTC: names that sort by when they were made.
std::string Stamp() {
  const time_t now = time(nullptr);
  struct tm utc {};
  gmtime_r(&now, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d-%ld", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<long>(getpid()));
  return text;
}

// The folders below `root` named "<test>-...", oldest first.
std::vector<std::filesystem::path> KeptFolders(const std::string& root, const std::string& test) {
  std::vector<std::filesystem::path> out;
  std::error_code error;
  for (const auto& e : std::filesystem::directory_iterator(root, error)) {
    const std::string name = e.path().filename().string();
    // The dash is part of the match, so test S.Run does not take in the folders of S.RunTwice.
    if (e.is_directory(error) && name.size() > test.size() + 1 && name.compare(0, test.size() + 1, test + "-") == 0)
      out.push_back(e.path());
  }
  // The stamp's date and time are zero-padded, so path order is time order down to the second.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

std::string RunFolder::DefaultRoot() {
#ifdef DREV_TEST_KEPT_RUNS_DIR
  return DREV_TEST_KEPT_RUNS_DIR;
#else
  return (std::filesystem::temp_directory_path() / "drev-kept-runs").string();
#endif
}

// The destination is settled here, before the test body runs, so that the trace can already name
// it when a check fails.
RunFolder::RunFolder(const std::string& root)
    : root_(root),
      test_(RunningTestName()),
      kept_(root_ + "/" + test_ + "-" + Stamp()),
      trace_(__FILE__, __LINE__, "the run folder is kept on failure in " + kept_) {}

// Failures recorded after this point no longer count. The variable keeps passing runs too when its
// first character is 1.
RunFolder::~RunFolder() {
  const char* always = std::getenv("VORLEN_TEST_KEEP_RUNS");
  Finish(::testing::Test::HasFailure() || (always && always[0] == '1'));
}

void RunFolder::SaveLog(const std::string& name, const std::string& text) const {
  std::ofstream(dir_.path() / name, std::ios::binary) << text;
}

bool RunFolder::Finish(bool keep) {
  // The first call decides: after a direct Finish the destructor's call does nothing, and a repeat
  // returns false even if the folder was kept.
  if (finished_) return false;
  finished_ = true;
  if (!keep) return false;  // the temporary folder goes with it
  std::error_code error;
  std::filesystem::create_directories(root_, error);
  std::filesystem::rename(dir_.path(), kept_, error);
  if (error) {  // another file system: copied, and the temporary folder removed after
    error.clear();
    std::filesystem::copy(dir_.path(), kept_, std::filesystem::copy_options::recursive, error);
  }
  if (error) {
    std::fprintf(stderr, "[run-folder] could not keep %s in %s: %s\n", dir_.path().c_str(), kept_.c_str(),
                 error.message().c_str());
    return false;
  }
  std::fprintf(stderr, "[run-folder] kept %s\n", kept_.c_str());
  const std::vector<std::filesystem::path> kept = KeptFolders(root_, test_);
  // Written as a sum because kept.size() - kNewestKept would wrap around while few folders exist.
  // A folder that cannot be removed does not change the result.
  for (size_t i = 0; i + kNewestKept < kept.size(); ++i) std::filesystem::remove_all(kept[i], error);
  return true;
}

}  // namespace drev::test
