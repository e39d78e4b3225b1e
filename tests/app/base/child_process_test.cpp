// The child-process runner of the process tests: it stops a program once its output holds the
// awaited texts one after another, counts its limits in real time however long its own rounds
// take, and never takes what an earlier run in the same folder wrote for the new run's output.
#include "app/base/child_process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace drev::test {
namespace {

double SecondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// A shell script as the child; each ends waiting long past any case's limit, so a run that is
// not stopped shows as slow.
ChildResult RunScript(const std::string& script, ChildOptions options, const std::string& folder) {
  options.merge_streams = true;
  return RunChild("/bin/sh", {"-c", script + "\nexec sleep 60"}, options, folder);
}

TEST(ChildProcessTest, StopsOnceTheTextsShowInOrderOrTheTimeIsUp) {
  struct Case {
    const char* what;
    const char* script;
    std::vector<std::string> texts;
    double limit;
    bool slow_rounds;  // each round's check takes 100 ms
    double at_least, at_most;
  };
  const Case cases[] = {
      {"texts in order", "echo b; echo a; sleep 0.5; echo b", {"a", "b"}, 30, false, 0.4, 10},
      {"a text written in two pieces", "printf 'ab'; sleep 0.5; printf 'cd\\n'", {"abcd"}, 30, false, 0.4, 10},
      {"a text that never comes", "echo a", {"a", "never"}, 1.5, false, 1.5, 10},
      {"slow rounds still count real time", "echo a", {}, 1.5, true, 1.5, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ChildOptions options;
    options.stop_when_output_has = c.texts;
    options.stop_after_seconds = c.limit;
    if (c.slow_rounds) {
      options.stop_when = [](const std::string&) {
        ::usleep(100000);
        return false;
      };
    }
    const auto start = std::chrono::steady_clock::now();
    const ChildResult r = RunScript(c.script, options, dir.path().string());
    const double took = SecondsSince(start);
    EXPECT_EQ(r.signal, SIGTERM) << r.out;
    EXPECT_GE(took, c.at_least);
    EXPECT_LT(took, c.at_most);
  }
}

TEST(ChildProcessTest, AnEarlierRunsCaptureIsNotTakenForTheNewRunsOutput) {
  TempDir dir;
  const std::string folder = dir.path().string();
  ChildOptions options;
  options.merge_streams = true;
  ASSERT_EQ(RunChild("/bin/sh", {"-c", "echo ready; echo more"}, options, folder).exit_code, 0);
  options.stop_when_output_has = {"ready"};
  options.stop_after_seconds = 30;
  const auto start = std::chrono::steady_clock::now();
  const ChildResult r = RunScript("sleep 1; echo ready", options, folder);
  EXPECT_GE(SecondsSince(start), 1.0) << "stopped on the earlier run's text";
  EXPECT_EQ(r.out, "ready\n");
}

}  // namespace
}  // namespace drev::test
