#pragma once
// A program test's run folder: a temporary folder removed at the end when the test passed.
// When the test failed (or with VORLEN_TEST_KEEP_RUNS=1 in the environment, for runs studied
// on purpose) the folder is moved whole below the build folder's Testing area,
// "Testing/kept-runs/<suite>.<test>-<date>-<time>-<process>", so the frames, eye images and
// logs of a failure can be read afterwards; every failure message in its life names that
// place. The newest few folders of each test are kept there, older ones removed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace drev::test {

class RunFolder {
 public:
  // `root` is where kept folders go (the build's "Testing/kept-runs" by default).
  explicit RunFolder(const std::string& root = DefaultRoot());
  ~RunFolder();
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  const std::filesystem::path& path() const { return dir_.path(); }
  std::string str() const { return dir_.path().string(); }
  // Where the folder goes when it is kept.
  const std::string& KeptPath() const { return kept_; }
  // Writes a run's output into the folder as `name` (the program's log lives only in the
  // test's memory otherwise).
  void SaveLog(const std::string& name, const std::string& text) const;
  // Moves the folder to its kept place when `keep` (false when it could not be moved or
  // copied there), leaving the test's other kept folders beyond the newest `kNewestKept`
  // removed; without `keep` the folder is removed. Once only; the destructor does it with
  // `keep` when the test has failed.
  bool Finish(bool keep);

  static constexpr size_t kNewestKept = 6;
  static std::string DefaultRoot();

 private:
  TempDir dir_;
  std::string root_, test_, kept_;
  ::testing::ScopedTrace trace_;
  bool finished_ = false;
};

}  // namespace drev::test
