/*
 * Tests how a bug report becomes an HTTP upload: metadata is turned into JSON, a multipart writer
 * frames it with the attachments, and the opened request goes to a transport. The first tests
 * check the JSON builder and the writer alone, comparing exact bytes caught by an in-memory sink.
 * The fixture tests open whole requests against a recording transport and look at what it was
 * asked to create, append, perform or free.
 */
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <string>

#include "support/tools/bug_test_transport.h"
#include "tools/bug_report_request.h"

namespace drev::tools {
namespace {

using test::BugTestTransport;

ReportMetaRecord FullRecord() {
  ReportMetaRecord r;
  r.schema = 1;
  r.game = "drev";
  r.build_version = "1.2.3";
  r.platform = "linux";
  r.description = "He said \"hi\"\\\nthen left";
  r.category = "graphics";
  r.created_at = "2026-12-17T18:30:00Z";
  r.save_included = true;
  return r;
}

TEST(ReportMeta, MembersInOrderAndEscaped) {
  ReportMetaRecord r = FullRecord();
  // Comparing the whole string pins the member order as well as the escaping. A failed build would
  // show up as "(none)".
  EXPECT_EQ(BuildReportMeta(&r).value_or("(none)"),
            "{\"schema\":1,\"game\":\"drev\",\"build_version\":\"1.2.3\",\"platform\":\"linux\","
            "\"description\":\"He said \\\"hi\\\"\\\\\\nthen left\",\"category\":\"graphics\","
            "\"created_at\":\"2026-12-17T18:30:00Z\",\"save_included\":true}");
  // Category is optional: null leaves the member out, while a null in a field listed in the next
  // test makes the build fail.
  r.category = nullptr;
  r.save_included = false;
  std::string no_category = BuildReportMeta(&r).value_or("");
  EXPECT_EQ(no_category.find("category"), std::string::npos);
  EXPECT_NE(no_category.find("\"save_included\":false}"), std::string::npos);
}

TEST(ReportMeta, MissingRequiredTextGivesNothing) {
  EXPECT_FALSE(BuildReportMeta(nullptr));
  // Pointers to members let one loop null a different field each round. The record is rebuilt each
  // time, so exactly one required text is missing.
  const char* ReportMetaRecord::*fields[] = {&ReportMetaRecord::game, &ReportMetaRecord::build_version,
                                              &ReportMetaRecord::platform, &ReportMetaRecord::description,
                                              &ReportMetaRecord::created_at};
  for (auto field : fields) {
    ReportMetaRecord r = FullRecord();
    r.*field = nullptr;
    EXPECT_FALSE(BuildReportMeta(&r));
  }
}

struct Sink {
  std::string bytes;
  int fail_at_call = -1;
  int calls = 0;
};
int SinkWrite(void* ctx, const void* data, size_t n) {
  auto* s = static_cast<Sink*>(ctx);
  // The count is compared before it goes up, so fail_at_call = 0 fails the first call and the
  // default -1 matches none. A failing call is counted but stores nothing.
  if (s->calls++ == s->fail_at_call) return 5;
  s->bytes.append(static_cast<const char*>(data), n);
  return 0;
}

TEST(Multipart, PartsAreWrittenExactly) {
  Sink sink;
  MultipartWriter w;
  w.Begin(SinkWrite, &sink, "B");
  w.AddTextPart("meta", "application/json", "{}", 2);
  // The quote, CR and LF are dropped from the file name, giving abc.sav; left in, they would end
  // the quoted value or the header line early.
  w.AddFilePart("save", "a\"b\r\nc.sav", "application/octet-stream", "xy", 2);
  w.AddFilePart("log", "log.txt", "application/octet-stream", nullptr, 0);
  EXPECT_EQ(w.Finish(), 0);
  EXPECT_EQ(sink.bytes,
            "--B\r\nContent-Disposition: form-data; name=\"meta\"\r\nContent-Type: application/json\r\n\r\n{}\r\n"
            "--B\r\nContent-Disposition: form-data; name=\"save\"; filename=\"abc.sav\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\nxy\r\n"
            "--B\r\nContent-Disposition: form-data; name=\"log\"; filename=\"log.txt\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\n\r\n"
            "--B--\r\n");
}

TEST(Multipart, FirstSinkFailureSticks) {
  Sink sink;
  sink.fail_at_call = 0;
  MultipartWriter w;
  w.Begin(SinkWrite, &sink, "B");
  w.AddTextPart("meta", "application/json", "{}", 2);
  EXPECT_EQ(w.Finish(), 5);
  // Finish ran after the failure, yet the sink was called once: the writer stops calling it and
  // keeps the first error code.
  EXPECT_EQ(sink.calls, 1);
  EXPECT_TRUE(sink.bytes.empty());
}

class OpenRequestTest : public ::testing::Test {
 protected:
  // The payload points into meta_, so a test that changes meta_ has to do so before calling this.
  ReportPayload Payload() {
    ReportPayload p;
    p.meta = meta_.c_str();
    p.meta_size = meta_.size();
    return p;
  }
  ReportRequestResult Open(const ReportPayload& p, const char* key = "k") {
    HttpRequestRecord* r = nullptr;
    ReportRequestResult result = OpenReportRequest(transport_.ops(), "https://bugs.example.net", key, p, &r);
    // Performed only if the open call handed a request back, so an empty performed list also shows
    // that r stayed null.
    if (r) transport_.ops()->perform(r, nullptr, nullptr, nullptr);
    return result;
  }
  std::string Boundary(const BugTestTransport::Sent& s) {
    const std::string prefix = "multipart/form-data; boundary=";
    EXPECT_EQ(s.content_type.compare(0, prefix.size(), prefix), 0) << s.content_type;
    return s.content_type.substr(prefix.size());
  }

  std::string meta_ = "{\"schema\":1}";
  BugTestTransport transport_;
};

TEST_F(OpenRequestTest, MetadataOnlyIsOnePartAndTheClosingLine) {
  ASSERT_EQ(Open(Payload()), ReportRequestResult::kOpened);
  ASSERT_EQ(transport_.performed.size(), 1u);
  const auto& sent = transport_.performed[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.url, "https://bugs.example.net/v1/bugs");
  EXPECT_EQ(sent.authorization, "Bearer k");
  std::string b = Boundary(sent);
  EXPECT_EQ(sent.body, "--" + b + "\r\nContent-Disposition: form-data; name=\"meta\"\r\nContent-Type: application/json"
                                  "\r\n\r\n" + meta_ + "\r\n--" + b + "--\r\n");
}

TEST_F(OpenRequestTest, AttachmentsInOrderAndEmptySaveLeftOut) {
  const std::string save = "SAVE", shot = "PNG", log = "LOG";
  ReportPayload p = Payload();
  p.save = reinterpret_cast<const uint8_t*>(save.data());
  p.save_size = save.size();
  p.save_name = "feedback.sav";
  p.screenshot = reinterpret_cast<const uint8_t*>(shot.data());
  p.screenshot_size = shot.size();
  p.log = reinterpret_cast<const uint8_t*>(log.data());
  p.log_size = log.size();
  ASSERT_EQ(Open(p), ReportRequestResult::kOpened);
  const std::string& body = transport_.performed[0].body;
  size_t m = body.find("name=\"meta\""), s = body.find("name=\"save\"; filename=\"feedback.sav\"");
  size_t sc = body.find("name=\"screenshot\"; filename=\"screenshot.png\""), l = body.find("name=\"log\"; filename=\"log.txt\"");
  // npos is the largest size_t, so a missing part on the right-hand side would pass the order
  // checks below; these asserts rule that out first.
  ASSERT_NE(s, std::string::npos);
  ASSERT_NE(sc, std::string::npos);
  ASSERT_NE(l, std::string::npos);
  EXPECT_LT(m, s);
  EXPECT_LT(s, sc);
  EXPECT_LT(sc, l);

  // The save pointer and name stay set; a zero size alone leaves the part out.
  p.save_size = 0;
  ASSERT_EQ(Open(p), ReportRequestResult::kOpened);
  EXPECT_EQ(transport_.performed[1].body.find("name=\"save\""), std::string::npos);
}

TEST_F(OpenRequestTest, BoundaryIsFreshPerRequestAndAbsentFromTheBody) {
  // A body that quotes the well-known fixed boundary text does not confuse the parts.
  meta_ = "{\"d\":\"--vorlen-vr-boundary-v1 --vorlen-vr-boundary-\"}";
  ASSERT_EQ(Open(Payload()), ReportRequestResult::kOpened);
  ASSERT_EQ(Open(Payload()), ReportRequestResult::kOpened);
  std::string b1 = Boundary(transport_.performed[0]), b2 = Boundary(transport_.performed[1]);
  EXPECT_NE(b1, b2);
  EXPECT_GE(b1.size(), 30u);
  EXPECT_EQ(meta_.find(b1), std::string::npos);
}

TEST_F(OpenRequestTest, KeysAreCheckedAndAnEmptyKeySendsNoHeader) {
  // A key of 88 characters is accepted and one of 89 is refused, as are keys holding CR LF, a tab
  // or DEL. A line break would split the header.
  struct Case {
    std::string key;
    bool opened;
    bool header;
  } cases[] = {
      {"", true, false},
      {std::string(88, 'k'), true, true},
      {std::string(89, 'k'), false, false},
      {"abc\r\nX-Evil: 1", false, false},
      {"tab\tkey", false, false},
      {"del\x7f", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key.size());
    transport_.created.clear();
    ReportRequestResult r = Open(Payload(), c.key.c_str());
    EXPECT_EQ(r, c.opened ? ReportRequestResult::kOpened : ReportRequestResult::kKeyRefused);
    if (!c.opened) {
      EXPECT_TRUE(transport_.created.empty());
      continue;
    }
    ASSERT_EQ(transport_.created.size(), 1u);
    EXPECT_EQ(transport_.created[0].has_authorization, c.header);
    if (c.header) {
      EXPECT_EQ(transport_.created[0].authorization, "Bearer " + c.key);
    }
  }
  EXPECT_EQ(Open(Payload(), nullptr), ReportRequestResult::kOpened);
}

TEST_F(OpenRequestTest, AppendFailureFreesTheRequestWithoutPerform) {
  // The first append fails. One append and one free show that building stops there and that the
  // open call itself releases the request.
  transport_.fail_append_call = 0;
  EXPECT_EQ(Open(Payload()), ReportRequestResult::kBodyFailed);
  EXPECT_EQ(transport_.append_calls, 1);
  EXPECT_EQ(transport_.free_calls, 1);
  EXPECT_TRUE(transport_.performed.empty());
}

TEST_F(OpenRequestTest, RefusedRequestsAndOverlongUrls) {
  transport_.refuse_create = true;
  EXPECT_EQ(Open(Payload()), ReportRequestResult::kRequestRefused);
  // Creation is allowed again, so the second refusal comes from the URL length; the empty created
  // list shows it was decided before the transport made a request.
  transport_.refuse_create = false;
  HttpRequestRecord* r = nullptr;
  std::string base = "https://h/" + std::string(500, 'p');  // with "/v1/bugs": 518 characters
  EXPECT_EQ(OpenReportRequest(transport_.ops(), base.c_str(), "", Payload(), &r), ReportRequestResult::kRequestRefused);
  EXPECT_EQ(r, nullptr);
  EXPECT_TRUE(transport_.created.empty());
}

}  // namespace
}  // namespace drev::tools
