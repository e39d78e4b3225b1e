// The menus' feedback form: a report with the program's attachments, uploads on a worker
// that outlives the form when the player leaves, workers joined at shutdown, and spooled
// retries that never hold up the frame.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/base/log.h"
#include "support/temp_dir.h"
#include "support/tools/bug_test_transport.h"
#include "tools/bug_feedback.h"

namespace drev::tools {
namespace {

using test::BugTestTransport;

// A transport whose perform waits until the test opens the gate (or a time runs out).
struct Gate {
  // Guards `open`. `entered` is atomic instead, because the shutdown test polls it without taking
  // the lock.
  std::mutex lock;
  std::condition_variable opened;
  // Open from the start, so tests that don't call Close() see no delay.
  bool open = true;
  int waitMs = 0;  // with the gate open: a slow service
  std::atomic<int> entered{0};
  HttpTransportOps inner{};
};
// GatedPerform is a plain function without a pointer to the fixture: its `user` belongs to the
// body callback. The current gate is therefore reached through this global, which the fixture sets
// in its constructor and clears once the workers are joined.
Gate* g_gate = nullptr;

// Runs on the worker's thread in place of the test transport's perform: waits at the gate, sleeps
// if a slow service is wanted, then forwards the call unchanged.
int GatedPerform(HttpRequestRecord* request, int* status, HttpBodyCallback cb, void* user) {
  Gate& g = *g_gate;
  // Counted before the wait, so a test can tell that a worker has reached the gate while it is
  // still held there.
  ++g.entered;
  {
    // The lock lasts only for this block; the sleep and the real perform run without it, so Open()
    // and Close() are not held up by a slow upload.
    std::unique_lock<std::mutex> hold(g.lock);
    // The result is ignored on purpose: after ten seconds the request goes on even with the gate
    // shut, so a failing test ends instead of hanging.
    g.opened.wait_for(hold, std::chrono::seconds(10), [&] { return g.open; });
  }
  if (g.waitMs) std::this_thread::sleep_for(std::chrono::milliseconds(g.waitMs));
  return g.inner.perform(request, status, cb, user);
}

// Attachments that count their own end, which comes with the reporter's.
struct CountedAttachments : ReportAttachments {
  explicit CountedAttachments(std::atomic<int>* ended) : ended_(ended) {}
  // May run on a worker's thread, hence the atomic counter. The counter belongs to the fixture and
  // must outlive the workers.
  ~CountedAttachments() override { ++*ended_; }
  std::atomic<int>* ended_;
};

class FeedbackTest : public ::testing::Test {
 protected:
  FeedbackTest() {
    LogRing::Instance().ResetForTest();
    // The order matters: `inner` keeps the transport's own perform, and `ops` is a copy in which
    // only perform is replaced. Forwarding through `ops` would call GatedPerform again without
    // end.
    gate.inner = *transport.ops();
    ops = gate.inner;
    ops.perform = &GatedPerform;
    g_gate = &gate;
    config.base_url = "https://reports.invalid";
    config.game_id = "drev";
    config.build_version = "b7";
    config.platform = ReportPlatformName();
    config.get_key = &AttachmentKey;
    config.get_savegame = &AttachmentSavegame;
    config.free_buffer = &AttachmentFree;
    config.get_log = &AttachmentLog;
    config.transport = &ops;
  }
  // Open first, or the join would sit out the gate's ten seconds; join next, because workers use
  // the gate, the transport and the counter; clear the global last, because GatedPerform
  // dereferences it unchecked. Members are destroyed only after this body.
  ~FeedbackTest() override {
    Open();
    JoinFeedbackWorkers();
    g_gate = nullptr;
  }
  // Hands the attachments over to the session, so `ended` tells when they are freed. The test must
  // pass a non-null result to FeedbackSession::Destroy. The save file need not exist; without it
  // the report carries a note instead.
  FeedbackSession* Make() {
    auto a = std::make_unique<CountedAttachments>(&ended);
    a->savegame = (dir / "Save/Feedback.sav").string();
    a->diagnostics = [] {
      DiagnosticsInputs in;
      in.build = "b7";
      return in;
    };
    return FeedbackSession::Create(config, std::move(a));
  }
  // Holds requests that reach the gate from now on; one that is already past the wait is not
  // stopped.
  void Close() {
    std::lock_guard<std::mutex> hold(gate.lock);
    gate.open = false;
  }
  void Open() {
    {
      std::lock_guard<std::mutex> hold(gate.lock);
      gate.open = true;
    }
    gate.opened.notify_all();
  }
  // Ticks until the form is done with an upload (at most a few seconds).
  void TickUntilIdle(FeedbackSession* s) {
    // 500 rounds with 5 ms of sleep each: about 2.5 seconds before giving up. Giving up is silent,
    // so the caller's next expectation has to catch it.
    for (int i = 0; i < 500; ++i) {
      s->Tick(1.0 / 60.0);
      // IsSending() must be asked first: during an upload reporter() is null, and the short
      // circuit keeps the state checks from dereferencing it.
      if (!s->IsSending() && s->reporter()->state() != BugReporter::kCollecting &&
          s->reporter()->state() != BugReporter::kSending)
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  test::TempDir dir;
  BugTestTransport transport;
  Gate gate;
  HttpTransportOps ops{};
  BugReporterConfig config{};
  std::atomic<int> ended{0};
};

TEST_F(FeedbackTest, AReportFromTheMenuCarriesMetaSaveNoteAndLogButNoScreenshot) {
  FeedbackSession* s = Make();
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->IsOpen());
  s->reporter()->SetDescription("the door sticks");
  ASSERT_TRUE(s->reporter()->Submit());
  TickUntilIdle(s);
  EXPECT_STREQ(s->Status(), "Report sent. Thank you!");
  ASSERT_EQ(transport.performed.size(), 1u);
  const std::string& body = transport.performed[0].body;
  EXPECT_NE(body.find("name=\"meta\""), std::string::npos);
  EXPECT_NE(body.find("filename=\"no-active-game.txt\""), std::string::npos);
  EXPECT_NE(body.find("filename=\"log.txt\""), std::string::npos);
  EXPECT_EQ(body.find("screenshot"), std::string::npos);
  EXPECT_NE(body.find("\"platform\":\"linux\""), std::string::npos);

  // From play the save goes along.
  dir.write("Save/Feedback.sav", "SAVEBYTES");
  // The same session files a second report, so the transport's list grows to two and the new body
  // is at index 1.
  s->reporter()->Submit();
  TickUntilIdle(s);
  ASSERT_EQ(transport.performed.size(), 2u);
  EXPECT_NE(transport.performed[1].body.find("filename=\"feedback.sav\""), std::string::npos);
  FeedbackSession::Destroy(s);
  EXPECT_EQ(ended, 1);
}

TEST_F(FeedbackTest, LeavingDuringAnUploadLetsTheWorkerSendAndFreeTheReporter) {
  FeedbackSession* s = Make();
  // Shut before the submit, so the worker is certain to be held inside the upload during the
  // checks below.
  Close();
  s->reporter()->Submit();
  s->Tick(1.0 / 60.0);  // collects, then hands the upload to a worker
  ASSERT_TRUE(s->IsSending());
  EXPECT_EQ(s->reporter(), nullptr);  // the form keeps its hands off meanwhile
  EXPECT_STREQ(s->Status(), "");
  // Input and drawing must cope with the missing reporter, since the menu may go on calling them
  // during the upload.
  s->FeedInput(nullptr, 960, 720);
  EXPECT_EQ(s->Render(nullptr), 0);
  const auto start = std::chrono::steady_clock::now();
  FeedbackSession::Destroy(s);
  // Half a second is far below the gate's ten, so passing shows that Destroy did not wait for the
  // upload.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(ended, 0);  // still the worker's
  Open();
  for (int i = 0; i < 400 && ended == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(transport.performed.size(), 1u);
}

TEST_F(FeedbackTest, ShutdownWaitsForARunningUploadAndSaysSo) {
  FeedbackSession* s = Make();
  Close();
  s->reporter()->Submit();
  s->Tick(1.0 / 60.0);
  ASSERT_TRUE(s->IsSending());
  FeedbackSession::Destroy(s);
  // Opens the gate only after the worker has arrived there, plus 50 ms for the main thread to get
  // into the join. Opened earlier, the upload could be over before the join and the waiting line
  // would be missing.
  std::thread opener([this] {
    while (gate.entered == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Open();
  });
  JoinFeedbackWorkers();
  opener.join();
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(transport.performed.size(), 1u);
  EXPECT_EQ(FeedbackWorkerCount(), 0);
  // Counted rather than just looked for, so a message repeated during the wait fails too.
  int said = 0;
  for (const std::string& line : LogRing::Instance().NewestLines())
    if (line.find("[bugreport] waiting for the feedback upload to finish") != std::string::npos) ++said;
  EXPECT_EQ(said, 1);
}

TEST_F(FeedbackTest, ASpooledRetryAgainstASlowServiceDoesNotHoldUpTheFrame) {
  std::filesystem::create_directories(dir / "spool");
  const std::string spool = (dir / "spool").string();
  // A bare pointer into `spool`, which therefore has to stay alive and unchanged while the session
  // uses it.
  config.spool_dir = spool.c_str();
  // One entry per request: the first fails, which puts the report in the spool, and the second is
  // answered with 200.
  transport.script = {{false, 0}, {true, 200}};
  FeedbackSession* s = Make();
  s->reporter()->Submit();
  TickUntilIdle(s);
  ASSERT_EQ(s->reporter()->spool().Count(), 1);
  // Set only while no upload runs, since waitMs is a plain int that the worker reads. The 400 ms
  // is twice the limit checked below, so a Tick that did the upload itself would fail.
  gate.waitMs = 400;
  const auto start = std::chrono::steady_clock::now();
  // Time reaches the form only as Tick's argument, so one large step makes the retry due without
  // waiting.
  s->Tick(BugReporter::kRetryFirst);  // the retry is due
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_TRUE(s->IsSending());
  TickUntilIdle(s);
  EXPECT_EQ(s->reporter()->spool().Count(), 0);
  EXPECT_EQ(transport.performed.size(), 2u);
  FeedbackSession::Destroy(s);
}

TEST_F(FeedbackTest, WithoutAnEndpointThereIsNoForm) {
  config.base_url = "";
  EXPECT_EQ(Make(), nullptr);
  // A refused Create still frees the attachments it was handed.
  EXPECT_EQ(ended, 1);
}

// Without a report service the form keeps reports in the spool and says so in plain words;
// nothing reaches the network, and no retry runs however long the form stays open.
TEST_F(FeedbackTest, WithoutAServiceReportsAreKeptAndTheFormSaysSo) {
  struct Case {
    const char* name;
    bool spool;
    const char* ready;
    const char* afterSubmit;
    int kept;
  };
  const Case cases[] = {
      {"with a spool", true, "Reports are kept on this computer and sent later.",
       "Report kept on this computer. It will be sent later.", 1},
      {"without a spool", false, "Reports cannot be sent or kept on this computer.",
       "Reports cannot be sent or kept on this computer.", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A directory per case, so a report kept by one case cannot be counted in another.
    const std::string spool = (dir / c.name).string();
    std::filesystem::create_directories(spool);
    config.spool_dir = c.spool ? spool.c_str() : nullptr;
    config.base_url = "";  // no service: not used
    auto a = std::make_unique<CountedAttachments>(&ended);
    a->savegame = (dir / "Save/Feedback.sav").string();
    FeedbackSession* s = FeedbackSession::CreateKeepOnly(config, std::move(a));
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->Status(), c.ready);
    s->reporter()->SetDescription("the lift hums");
    ASSERT_TRUE(s->reporter()->Submit());
    // About 16.7 seconds of form time (1000 / 60), passed without sleeping.
    for (int i = 0; i < 1000; ++i) s->Tick(1.0 / 60.0);  // past every retry interval
    EXPECT_FALSE(s->IsSending());
    EXPECT_STREQ(s->Status(), c.afterSubmit);
    EXPECT_EQ(s->reporter()->spool().Count(), c.kept);
    // Stricter than looking at `performed`: not even a request was created.
    EXPECT_TRUE(transport.created.empty());
    FeedbackSession::Destroy(s);
  }
}

}  // namespace
}  // namespace drev::tools

namespace drev::tools {
namespace {

TEST(ReplayRecordAttachmentTest, TheSettingReadsAndStoresOneOrZero) {
  // Neither 0 nor 1, so the first read with a getter shows that any non-zero value is reported as
  // 1. The 42 below shows the same for storing.
  int stored = 7;
  ReportAttachments a;
  EXPECT_EQ(AttachmentReplayRecord(&a), 0);  // no getter
  AttachmentSetReplayRecord(&a, 1);          // no setter: nothing happens
  a.getReplayRecord = [&] { return stored; };
  a.setReplayRecord = [&](int on) { stored = on; };
  EXPECT_EQ(AttachmentReplayRecord(&a), 1);
  AttachmentSetReplayRecord(&a, 42);
  EXPECT_EQ(stored, 1);
  AttachmentSetReplayRecord(&a, 0);
  EXPECT_EQ(stored, 0);
  EXPECT_EQ(AttachmentReplayRecord(&a), 0);
  EXPECT_EQ(AttachmentReplayRecord(nullptr), 0);
}

}  // namespace
}  // namespace drev::tools
