/*
 * Checks the crash reports by running a helper program that crashes on purpose, since a crash
 * would end the test process itself. The mode argument picks the kind of crash; each test then
 * reads the child's ending signal, the report on stderr and the helper's own notes on stdout.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <string>

#include "app/base/child_process.h"
#include "support/temp_dir.h"

namespace drev::test {
namespace {

ChildResult RunHelper(const char* mode, const ChildOptions& options = {}) {
  // One folder serves all calls; RunChild empties its capture files before each run, so the runs
  // must not overlap.
  static TempDir scratch;
  ChildOptions opts = options;
  // A value inherited from the tester's shell would switch the handlers off and fail these tests.
  opts.unset_env.push_back("VORLEN_NO_CRASH_HANDLER");
  return RunChild(DREV_CRASH_HELPER, {mode}, opts, scratch.path().string());
}

TEST(CrashHandlerTest, SegfaultReportsBannerAndSourceLine) {
  ChildResult r = RunHelper("segv");
  EXPECT_EQ(r.signal, SIGSEGV) << r.err;
  size_t at = r.out.find("crash-line=");
  ASSERT_NE(at, std::string::npos) << r.out;
  // The helper prints the line it will crash on, so edits to its source do not break this test. 11
  // is the length of "crash-line=".
  const int line = std::atoi(r.out.c_str() + at + 11);
  EXPECT_NE(r.err.find("\n*** DREV crash: SIGSEGV ***\n   0: "), std::string::npos) << r.err;
  // The faulting function resolves with its file and line.
  size_t frame = r.err.find("CrashHere");
  ASSERT_NE(frame, std::string::npos) << r.err;
  std::string frame_line = r.err.substr(frame, r.err.find('\n', frame) - frame);
  EXPECT_NE(frame_line.find(" at "), std::string::npos) << frame_line;
  EXPECT_TRUE(frame_line.ends_with("crash_helper.cpp:" + std::to_string(line))) << frame_line;
  EXPECT_NE(r.err.find("main"), std::string::npos);
}

TEST(CrashHandlerTest, AbortReportsAndEndsWithSigabrt) {
  ChildResult r = RunHelper("abort");
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_NE(r.err.find("*** DREV crash: SIGABRT ***"), std::string::npos) << r.err;
}

TEST(CrashHandlerTest, UnhandledExceptionGivesTerminateThenAbortBanner) {
  ChildResult r = RunHelper("throw");
  EXPECT_EQ(r.signal, SIGABRT);
  // Two banners are expected because std::terminate ends in abort, which raises SIGABRT and enters
  // the signal handler too. The exception text must come between them.
  size_t first = r.err.find("*** DREV crash: std::terminate (pure virtual / unhandled exception) ***");
  size_t what = r.err.find("exception: boom from the helper");
  size_t second = r.err.find("*** DREV crash: SIGABRT ***");
  ASSERT_NE(first, std::string::npos) << r.err;
  ASSERT_NE(what, std::string::npos) << r.err;
  ASSERT_NE(second, std::string::npos) << r.err;
  EXPECT_LT(first, what);
  EXPECT_LT(what, second);
}

TEST(CrashHandlerTest, StackOverflowIsReportedOnTheAlternateStack) {
  ChildResult r = RunHelper("overflow");
  // The normal stack is used up here, so a handler running on it would fault again and print
  // nothing.
  EXPECT_EQ(r.signal, SIGSEGV);
  EXPECT_NE(r.err.find("*** DREV crash: SIGSEGV ***"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Recurse"), std::string::npos) << r.err.substr(0, 2000);
}

TEST(CrashHandlerTest, EnvironmentSwitchesHandlersOffWhateverItsValue) {
  // Being set is what counts, so even "0" switches the handlers off.
  for (const char* value : {"0", "", "1"}) {
    ChildOptions options;
    options.set_env.push_back({"VORLEN_NO_CRASH_HANDLER", value});
    static TempDir scratch;
    ChildResult r = RunChild(DREV_CRASH_HELPER, {"segv"}, options, scratch.path().string());
    // Plain builds die of the signal; sanitizer builds exit through their own report.
    EXPECT_TRUE(r.signal == SIGSEGV || r.exit_code > 0) << value;
    EXPECT_NE(r.out.find("installed=0"), std::string::npos) << value;
    EXPECT_EQ(r.err.find("DREV crash"), std::string::npos) << value;
  }
}

TEST(CrashHandlerTest, KeyFileCannotSwitchHandlersOff) {
  // Only the process environment counts at start-up: a key file is not chosen yet.
  TempDir dir;
  dir.write("vorlen_env.cfg", "VORLEN_NO_CRASH_HANDLER=1\n");
  ChildOptions options;
  options.working_dir = dir.path().string();
  // RunHelper removes the variable from the child's environment, so the file in its working folder
  // is the only place that still names it.
  ChildResult r = RunHelper("abort", options);
  EXPECT_NE(r.out.find("installed=1"), std::string::npos);
  EXPECT_NE(r.err.find("*** DREV crash: SIGABRT ***"), std::string::npos);
}

}  // namespace
}  // namespace drev::test
