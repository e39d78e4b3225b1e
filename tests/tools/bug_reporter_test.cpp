/*
 * Tests the reporter from submit to retry. A submit puts it in state 1, one tick collects the
 * report (state 2), and the next sends it and ends in state 3 (sent) or 4 (failed). Failures that
 * may pass later go into an on-disk spool, which further ticks resend with growing waits. A
 * scripted transport supplies the answers and records the requests, while the host counts the
 * buffers it lends and gets back. The last tests cover the settings lookup and real uploads to
 * local servers.
 */
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/base/log.h"
#include "support/temp_dir.h"
#include "support/tools/bug_test_transport.h"
#include "support/tools/http_test_server.h"
#include "support/tools/tls_test_pki.h"
#include "support/tools/tls_test_server.h"
#include "tools/bug_report_settings.h"
#include "tools/bug_reporter.h"
#include "tools/http_request.h"

namespace drev::tools {
namespace {

using test::BugTestTransport;

// The host side: attachments handed out with malloc, counted back through free_buffer.
struct Host {
  std::string key = "upload-key-0001";
  int savegame_result = 0;
  std::string save = "SAVEDATA";
  size_t screenshot_size = 0;
  std::string log = "log line\n";
  int outstanding = 0;

  static uint8_t* Copy(Host* h, const void* data, size_t n) {
    // malloc(0) may return null, so an empty attachment still gets one byte and a real pointer to
    // give back through Free.
    auto* p = static_cast<uint8_t*>(std::malloc(n ? n : 1));
    if (n) std::memcpy(p, data, n);
    ++h->outstanding;
    return p;
  }
  static const char* GetKey(void* u) { return static_cast<Host*>(u)->key.c_str(); }
  static int GetSave(void* u, uint8_t** data, size_t* size, char name[64]) {
    Host* h = static_cast<Host*>(u);
    if (h->savegame_result != 0) return h->savegame_result;
    *data = Copy(h, h->save.data(), h->save.size());
    *size = h->save.size();
    std::strcpy(name, "feedback.sav");
    return 0;
  }
  static int GetShot(void* u, uint8_t** data, size_t* size) {
    Host* h = static_cast<Host*>(u);
    // Size 0 stands for a host without a screenshot. Returning 1 here does not stop a report,
    // while a nonzero savegame result does.
    if (!h->screenshot_size) return 1;
    std::string png(h->screenshot_size, 'P');
    *data = Copy(h, png.data(), png.size());
    *size = png.size();
    return 0;
  }
  static int GetLog(void* u, uint8_t** data, size_t* size) {
    Host* h = static_cast<Host*>(u);
    *data = Copy(h, h->log.data(), h->log.size());
    *size = h->log.size();
    return 0;
  }
  static void Free(void* u, void* buffer) {
    // Copy counts up and this counts down; TearDown expects the two to meet at zero.
    --static_cast<Host*>(u)->outstanding;
    std::free(buffer);
  }
};

class ReporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = {};
    config_.base_url = "https://bugs.example.net";
    config_.game_id = "drev";
    config_.build_version = "b1";
    config_.platform = "linux";
    config_.spool_dir = spool_path_.c_str();
    config_.user_data = &host_;
    config_.get_key = Host::GetKey;
    config_.get_savegame = Host::GetSave;
    config_.free_buffer = Host::Free;
    config_.get_screenshot = Host::GetShot;
    config_.get_log = Host::GetLog;
    config_.transport = transport_.ops();
  }
  void TearDown() override {
    // Destroyed first, so that buffers the reporter may still hold are given back before the count
    // is checked. reporter_ is null in tests that do not call Make.
    BugReporter::Destroy(reporter_);
    EXPECT_EQ(host_.outstanding, 0) << "attachments not returned";
  }
  // The old reporter goes before a new one is created on the same spool folder, so a second call
  // acts like a restart: the new one loads what was left on disk.
  BugReporter* Make() {
    BugReporter::Destroy(reporter_);
    reporter_ = BugReporter::Create(&config_);
    return reporter_;
  }
  // Submit and tick until the outcome.
  void SubmitAndFinish() {
    ASSERT_TRUE(reporter_->Submit());
    // A normal run takes two ticks, one to collect and one to send; the bound of 3 ends the loop
    // if the state gets stuck. Stopping at the outcome leaves the retry timing to the test.
    for (int i = 0; i < 3 && (reporter_->state() == 1 || reporter_->state() == 2); ++i)
      BugReporter::Tick(reporter_, 0.016);
  }
  std::string Status() { return BugReporter::StatusText(reporter_); }

  test::TempDir dir_;
  std::string spool_path_ = dir_.path().string();
  Host host_;
  BugTestTransport transport_;
  BugReporterConfig config_{};
  BugReporter* reporter_ = nullptr;
};

TEST_F(ReporterTest, CreateNeedsEndpointAndGameId) {
  EXPECT_EQ(BugReporter::Create(nullptr), nullptr);
  BugReporterConfig c = config_;
  c.game_id = nullptr;
  EXPECT_EQ(BugReporter::Create(&c), nullptr);
  c = config_;
  c.base_url = nullptr;
  EXPECT_EQ(BugReporter::Create(&c), nullptr);
  c.base_url = "";  // no endpoint configured: reporting stays off
  EXPECT_EQ(BugReporter::Create(&c), nullptr);
  c = config_;
  c.game_id = "";
  // An empty game id is accepted, while a null one is refused. This reporter is not held in
  // reporter_, so the test has to destroy it itself.
  BugReporter* r = BugReporter::Create(&c);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(BugReporter::StatusText(r), "Ready to send.");
  EXPECT_FALSE(BugReporter::IsOpen(r));
  BugReporter::Open(r);
  EXPECT_TRUE(BugReporter::IsOpen(r));
  BugReporter::Destroy(r);
  EXPECT_STREQ(BugReporter::StatusText(nullptr), "");
  BugReporter::Tick(nullptr, 1.0);
}

TEST_F(ReporterTest, OutcomesSetStatusStateAndSpool) {
  // spooled is the number of reports kept for a retry. Of these answers to a first upload, no
  // connection, 429, 500 and 503 keep the report, since waiting may help; the others leave the
  // spool empty.
  struct Case {
    BugTestTransport::Answer answer;
    const char* status;
    int state;
    int spooled;
  } cases[] = {
      {{false, 0}, "Network error - try again.", 4, 1},
      {{true, 200}, "Report sent. Thank you!", 3, 0},
      {{true, 201}, "Report sent. Thank you!", 3, 0},
      {{true, 401}, "Not authorized - check your key.", 4, 0},
      {{true, 403}, "Not authorized - check your key.", 4, 0},
      {{true, 413}, "Report too large.", 4, 0},
      {{true, 429}, "Rate limited - try again later.", 4, 1},
      {{true, 404}, "Report rejected (invalid).", 4, 0},
      {{true, 500}, "Server error - try again later.", 4, 1},
      {{true, 503}, "Server error - try again later.", 4, 1},
      {{true, 302}, "Unexpected response.", 4, 0},
      {{true, 204}, "Unexpected response.", 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.status);
    // Spool files outlive a reporter, so the folder is emptied between rounds; otherwise the
    // report kept by the first case would be counted in the second, which expects 0.
    std::filesystem::remove_all(dir_.path());
    std::filesystem::create_directories(dir_.path());
    transport_.script = {c.answer};
    Make();
    SubmitAndFinish();
    EXPECT_EQ(Status(), c.status);
    EXPECT_EQ(reporter_->state(), c.state);
    EXPECT_EQ(reporter_->spool().Count(), c.spooled);
    EXPECT_EQ(host_.outstanding, 0);
  }
}

TEST_F(ReporterTest, CollectedReportCarriesMetadataAndAttachments) {
  Make();
  reporter_->SetCategory(BugReporter::kAudio);
  reporter_->SetDescription("crackle \"in\" menu");
  reporter_->SetIncludeScreenshot(true);
  host_.screenshot_size = 10;
  SubmitAndFinish();
  ASSERT_EQ(transport_.performed.size(), 1u);
  const auto& sent = transport_.performed[0];
  EXPECT_EQ(sent.url, "https://bugs.example.net/v1/bugs");
  EXPECT_EQ(sent.authorization, "Bearer upload-key-0001");
  // The metadata is the first part: its text starts after the first blank line, hence the + 4 for
  // CR LF CR LF, and ends where CR LF and two dashes begin the next delimiter.
  size_t start = sent.body.find("\r\n\r\n") + 4;
  std::string meta = sent.body.substr(start, sent.body.find("\r\n--", start) - start);
  cJSON* json = cJSON_Parse(meta.c_str());
  ASSERT_NE(json, nullptr) << meta;
  EXPECT_EQ(cJSON_GetObjectItem(json, "schema")->valueint, 1);
  EXPECT_STREQ(cJSON_GetObjectItem(json, "game")->valuestring, "drev");
  EXPECT_STREQ(cJSON_GetObjectItem(json, "build_version")->valuestring, "b1");
  EXPECT_STREQ(cJSON_GetObjectItem(json, "platform")->valuestring, "linux");
  EXPECT_STREQ(cJSON_GetObjectItem(json, "description")->valuestring, "crackle \"in\" menu");
  EXPECT_STREQ(cJSON_GetObjectItem(json, "category")->valuestring, "audio");
  std::string created = cJSON_GetObjectItem(json, "created_at")->valuestring;
  // The form is that of 2026-12-17T18:30:00Z: 10 characters of date, T at index 10, 8 of time and
  // a Z make 20.
  EXPECT_EQ(created.size(), 20u);
  EXPECT_EQ(created[10], 'T');
  EXPECT_EQ(created.back(), 'Z');
  EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(json, "save_included")));
  cJSON_Delete(json);
  EXPECT_NE(sent.body.find("filename=\"feedback.sav\"\r\nContent-Type: application/octet-stream\r\n\r\nSAVEDATA\r\n"),
            std::string::npos);
  EXPECT_NE(sent.body.find("filename=\"screenshot.png\""), std::string::npos);
  EXPECT_NE(sent.body.find("filename=\"log.txt\"\r\nContent-Type: application/octet-stream\r\n\r\nlog line\n\r\n"),
            std::string::npos);
}

TEST_F(ReporterTest, OversizedAttachmentsAreOmittedAtTheirLimit) {
  reporter_ = nullptr;
  // A screenshot of exactly the limit is still sent. One byte more and it is left out and the
  // status says so, but the report itself goes through.
  host_.screenshot_size = BugReporter::kScreenshotMaxBytes;
  Make();
  reporter_->SetIncludeScreenshot(true);
  SubmitAndFinish();
  EXPECT_EQ(Status(), "Report sent. Thank you!");
  EXPECT_NE(transport_.performed.back().body.find("screenshot.png"), std::string::npos);

  host_.screenshot_size = BugReporter::kScreenshotMaxBytes + 1;
  SubmitAndFinish();
  EXPECT_EQ(Status(), "Report sent (large attachment omitted).");
  EXPECT_EQ(transport_.performed.back().body.find("screenshot.png"), std::string::npos);

  // The screenshot option is still on, but the host now has none to give, so the omission reported
  // below comes from the log alone.
  host_.screenshot_size = 0;
  host_.log = std::string(BugReporter::kLogMaxBytes + 1, 'L');
  SubmitAndFinish();
  EXPECT_EQ(Status(), "Report sent (large attachment omitted).");
  EXPECT_EQ(transport_.performed.back().body.find("log.txt"), std::string::npos);
}

TEST_F(ReporterTest, CollectionFailures) {
  config_.transport = nullptr;
  Make();
  SubmitAndFinish();
  EXPECT_EQ(Status(), "No transport configured.");
  EXPECT_EQ(reporter_->state(), 4);

  config_.transport = transport_.ops();
  // A savegame callback that fails ends the whole report before a request is created.
  host_.savegame_result = 3;
  Make();
  SubmitAndFinish();
  EXPECT_EQ(Status(), "Could not capture savegame.");
  EXPECT_TRUE(transport_.created.empty());

  host_.savegame_result = 0;
  transport_.refuse_create = true;
  Make();
  SubmitAndFinish();
  EXPECT_EQ(Status(), "Network error.");
  // Each Make loads the same folder, so a count of exactly 1 also shows that the two failures
  // above kept nothing.
  EXPECT_EQ(reporter_->spool().Count(), 1);

  transport_.refuse_create = false;
  host_.key = "bad\nkey";
  Make();
  SubmitAndFinish();
  EXPECT_EQ(Status(), "Upload key rejected - check your key.");
  EXPECT_EQ(reporter_->state(), 4);
}

TEST_F(ReporterTest, SubmitIsIgnoredWhileBusyAndSettingsStay) {
  Make();
  reporter_->SetDescription("same text");
  ASSERT_TRUE(reporter_->Submit());
  EXPECT_EQ(Status(), "Collecting report...");
  // Refused in states 1 and 2, accepted again in state 3. The total of 2 performed requests at the
  // end shows that refused calls are not queued.
  EXPECT_FALSE(reporter_->Submit());
  BugReporter::Tick(reporter_, 0.0);
  EXPECT_EQ(reporter_->state(), 2);
  EXPECT_EQ(Status(), "Sending...");
  EXPECT_FALSE(reporter_->Submit());
  BugReporter::Tick(reporter_, 0.0);
  EXPECT_EQ(reporter_->state(), 3);
  EXPECT_EQ(reporter_->description(), "same text");
  EXPECT_TRUE(reporter_->Submit());
  BugReporter::Tick(reporter_, 0.0);
  BugReporter::Tick(reporter_, 0.0);
  EXPECT_EQ(transport_.performed.size(), 2u);
}

TEST_F(ReporterTest, SpoolRetriesBackOffAndEndByStatus) {
  // One scripted answer goes on serving later requests, so this 503 meets the first upload and the
  // five retries in the loop.
  transport_.script = {{true, 503}};
  Make();
  SubmitAndFinish();
  ASSERT_EQ(reporter_->spool().Count(), 1);
  // The service keeps failing: 5, 10, 20, 40, 60, 60 seconds.
  const double expected[] = {10, 20, 40, 60, 60};
  // Each value is the wait after one more failure: it doubles from 5 and stops at 60, so 40 is
  // followed by 60 and not 80.
  for (double next : expected) {
    size_t before = transport_.performed.size();
    double interval = reporter_->retry_interval();
    // The wait is split in two: half a second short of it nothing is sent, and the last half
    // second sets off exactly one request.
    BugReporter::Tick(reporter_, interval - 0.5);
    EXPECT_EQ(transport_.performed.size(), before);
    BugReporter::Tick(reporter_, 0.5);
    EXPECT_EQ(transport_.performed.size(), before + 1);
    EXPECT_EQ(reporter_->retry_interval(), next);
  }
  // 401 and 403 keep the report for a corrected key; 400 drops it; 200 sends it.
  transport_.script = {{true, 401}};
  BugReporter::Tick(reporter_, 60);
  EXPECT_EQ(reporter_->spool().Count(), 1);
  transport_.script = {{true, 200}};
  BugReporter::Tick(reporter_, 60);
  EXPECT_EQ(reporter_->spool().Count(), 0);
  EXPECT_EQ(Status(), "Queued report sent.");
  // A successful resend puts the wait back to its starting value.
  EXPECT_EQ(reporter_->retry_interval(), 5.0);
  size_t performed = transport_.performed.size();
  BugReporter::Tick(reporter_, 100);  // nothing spooled: nothing sent
  EXPECT_EQ(transport_.performed.size(), performed);

  transport_.script = {{true, 429}};
  SubmitAndFinish();
  ASSERT_EQ(reporter_->spool().Count(), 1);
  transport_.script = {{true, 400}};
  // A 400 on a retry drops the report for good and leaves the wait at 5, where a 503 would have
  // doubled it to 10.
  BugReporter::Tick(reporter_, 5);
  EXPECT_EQ(reporter_->spool().Count(), 0);
  EXPECT_EQ(reporter_->retry_interval(), 5.0);
}

TEST_F(ReporterTest, SpooledReportIsResentAsCollectedAndSurvivesARestart) {
  transport_.script = {{false, 0}};
  Make();
  reporter_->SetDescription("offline report");
  SubmitAndFinish();
  ASSERT_EQ(reporter_->spool().Count(), 1);
  std::string first_body = transport_.performed[0].body;

  Make();  // a new run
  ASSERT_EQ(reporter_->spool().Count(), 1);
  transport_.script = {{true, 201}};
  BugReporter::Tick(reporter_, 5.0);
  ASSERT_EQ(transport_.performed.size(), 2u);
  EXPECT_EQ(reporter_->spool().Count(), 0);
  // Same parts; only the boundary differs.
  auto strip = [](const std::string& body, const std::string& content_type) {
    // The boundary is what follows the equals sign in the content type. Swapping it for the same
    // short text in both bodies lets the comparison cover the rest, including the description and
    // the creation time.
    std::string b = content_type.substr(content_type.find('=') + 1), out = body;
    for (size_t p; (p = out.find(b)) != std::string::npos;) out.replace(p, b.size(), "B");
    return out;
  };
  EXPECT_EQ(strip(transport_.performed[1].body, transport_.performed[1].content_type),
            strip(first_body, transport_.performed[0].content_type));
}

TEST_F(ReporterTest, MissingSpoolEntryIsDroppedWithoutARequest) {
  transport_.script = {{false, 0}};
  Make();
  SubmitAndFinish();
  SubmitAndFinish();
  ASSERT_EQ(reporter_->spool().Count(), 2);
  // Takes the older entry's file away behind the reporter's back. The next retry drops that entry,
  // sends nothing and keeps the wait unchanged; the entry behind it goes out after another full
  // wait.
  std::filesystem::remove(reporter_->spool().EntryPath(reporter_->spool().Oldest()));
  size_t performed = transport_.performed.size();
  double interval = reporter_->retry_interval();
  BugReporter::Tick(reporter_, interval);
  EXPECT_EQ(transport_.performed.size(), performed);
  EXPECT_EQ(reporter_->spool().Count(), 1);
  EXPECT_EQ(reporter_->retry_interval(), interval);
  BugReporter::Tick(reporter_, interval);
  EXPECT_EQ(transport_.performed.size(), performed + 1);
}

TEST_F(ReporterTest, WithoutSpoolFailedReportsAreNotKept) {
  config_.spool_dir = nullptr;
  transport_.script = {{false, 0}};
  Make();
  SubmitAndFinish();
  EXPECT_EQ(reporter_->spool().Count(), 0);
  // Far beyond the longest wait of 60 seconds, so a kept report would have been sent again.
  BugReporter::Tick(reporter_, 1000);
  EXPECT_EQ(transport_.performed.size(), 1u);
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_F(ReporterTest, SubmitBlockingCutsTheDescriptionAndReportsTheOutcome) {
  std::string description(9000, 'd');
  // The caller needs no reporter and no ticks here; the result is 0 for a sent report and 1 for a
  // failed one. Category 0 comes out as crash.
  EXPECT_EQ(BugReporter::SubmitBlocking(&config_, 0, description.c_str()), 0);
  ASSERT_EQ(transport_.performed.size(), 1u);
  EXPECT_NE(transport_.performed[0].body.find("\"description\":\"" + std::string(8000, 'd') + "\""), std::string::npos);
  EXPECT_EQ(transport_.performed[0].body.find(std::string(8001, 'd')), std::string::npos);
  EXPECT_NE(transport_.performed[0].body.find("\"category\":\"crash\""), std::string::npos);

  // A cut never splits a UTF-8 character.
  std::string accents;
  for (int i = 0; i < 4001; ++i) accents += "\xc3\xa9";
  BugReporter* r = BugReporter::Create(&config_);
  // 4001 characters of 2 bytes make 8002, cut to 8000, which ends on a whole character. With an x
  // in front the limit falls inside a character, so the cut moves back to 1 + 3999 * 2 = 7999.
  r->SetDescription(accents.c_str());
  EXPECT_EQ(r->description().size(), 8000u);
  r->SetDescription(("x" + accents).c_str());
  EXPECT_EQ(r->description().size(), 7999u);
  BugReporter::Destroy(r);

  transport_.script = {{true, 500}};
  // The savegame callback is optional: without it the report still goes out, with save_included
  // false. Category 9 in the next call is out of range and becomes other.
  config_.get_savegame = nullptr;
  EXPECT_EQ(BugReporter::SubmitBlocking(&config_, 9, "x"), 1);
  EXPECT_NE(transport_.performed[1].body.find("\"category\":\"other\""), std::string::npos);
  EXPECT_NE(transport_.performed[1].body.find("\"save_included\":false"), std::string::npos);
  EXPECT_EQ(BugReporter::SubmitBlocking(nullptr, 0, "x"), 1);
}

TEST(BugReportSettingsTest, NothingIsCompiledInAndTheKeyIsNeverShown) {
  // Static, so the lambda can read the array without capturing anything.
  static const char* values[3] = {nullptr, nullptr, nullptr};
  auto lookup = [](const char* name) -> const char* {
    if (!std::strcmp(name, "VORLEN_ENDPOINT")) return values[0];
    if (!std::strcmp(name, "VORLEN_SPOOL")) return values[1];
    if (!std::strcmp(name, "VORLEN_KEY")) return values[2];
    return nullptr;
  };
  BugReportSettings off = LoadBugReportSettings(lookup);
  EXPECT_FALSE(off.reporting_enabled());
  EXPECT_TRUE(off.key.empty());
  values[0] = "https://bugs.example.net";
  values[2] = "sekrit-123";
  BugReportSettings on = LoadBugReportSettings(lookup);
  EXPECT_TRUE(on.reporting_enabled());
  EXPECT_EQ(on.key, "sekrit-123");
  EXPECT_EQ(on.Describe().find("sekrit"), std::string::npos);
  EXPECT_NE(on.Describe().find("upload key set"), std::string::npos);
}

// The whole road over the real client: verified TLS to a local server, and plain HTTP
// on loopback; the key reaches the server and never the log.
TEST(ReporterEndToEnd, UploadsOverTlsAndLoopbackWithoutLoggingTheKey) {
  if (!test::TlsTestPki::OpensslAvailable()) GTEST_SKIP() << "the openssl command is not installed";
  test::TempDir dir;
  test::TlsTestPki pki;
  ASSERT_TRUE(pki.Make(dir.path())) << pki.error;
  test::TlsTestServer tls_server(pki.good.cert, pki.good.key, {test::HttpReplyWithStatus(201)});
  test::HttpTestServer plain_server({test::HttpReplyWithStatus(200)});
  ASSERT_TRUE(tls_server.ok());

  HttpClientOptions options;
  options.timeout_ms = 2000;
  // The client trusts this authority, which vouches for the first server's certificate but not for
  // the one from other_ca, so the last upload below fails.
  options.trust_anchors_pem = pki.ca_pem;
  HttpTransportOps ops{};
  InitHttpTransportOps(&ops, &options);
  Host host;
  host.key = "end-to-end-secret";
  std::string tls_url = "https://localhost:" + std::to_string(tls_server.port());
  std::string plain_url = "http://127.0.0.1:" + std::to_string(plain_server.port());
  // Clears what earlier tests logged, so the searches for the key look at the lines of these
  // uploads.
  LogRing::Instance().ResetForTest();
  for (const std::string& url : {tls_url, plain_url}) {
    SCOPED_TRACE(url);
    BugReporterConfig c{};
    c.base_url = url.c_str();
    c.game_id = "drev";
    c.build_version = "b";
    c.platform = "linux";
    c.user_data = &host;
    c.get_key = Host::GetKey;
    c.get_log = Host::GetLog;
    c.free_buffer = Host::Free;
    c.transport = &ops;
    EXPECT_EQ(BugReporter::SubmitBlocking(&c, 1, "end to end"), 0);
  }
  EXPECT_EQ(host.outstanding, 0);
  tls_server.Stop();
  plain_server.Stop();
  for (const auto* server : {static_cast<test::ScriptedServerBase*>(&tls_server),
                             static_cast<test::ScriptedServerBase*>(&plain_server)}) {
    ASSERT_EQ(server->requests().size(), 1u);
    const std::string req = server->requests()[0];
    // 23 is the length of the request line with its CR, so the method, path and version all have
    // to match.
    EXPECT_EQ(req.compare(0, 23, "POST /v1/bugs HTTP/1.1\r"), 0) << req.substr(0, 80);
    EXPECT_NE(req.find("\r\nAuthorization: Bearer end-to-end-secret\r\n"), std::string::npos);
    EXPECT_NE(req.find("Content-Type: multipart/form-data; boundary=vorlen-vr-boundary-"), std::string::npos);
    EXPECT_NE(req.find("\"description\":\"end to end\""), std::string::npos);
  }
  EXPECT_EQ(LogRing::Instance().Tail().find("end-to-end-secret"), std::string::npos);

  // A failed TLS upload is logged with host and port, and still without the key.
  test::TlsTestServer untrusted(pki.other_ca.cert, pki.other_ca.key, {test::HttpReplyWithStatus(200)});
  std::string bad_url = "https://localhost:" + std::to_string(untrusted.port());
  BugReporterConfig c{};
  // build_version and platform stay null here, and the report still gets as far as the TLS
  // connect, so missing values there do not stop it.
  c.base_url = bad_url.c_str();
  c.game_id = "drev";
  c.user_data = &host;
  c.get_key = Host::GetKey;
  c.transport = &ops;
  EXPECT_EQ(BugReporter::SubmitBlocking(&c, 0, "x"), 1);
  std::string tail = LogRing::Instance().Tail();
  EXPECT_NE(tail.find("HttpRequest: TLS connect to localhost:"), std::string::npos);
  EXPECT_EQ(tail.find("end-to-end-secret"), std::string::npos);
}

}  // namespace
}  // namespace drev::tools
