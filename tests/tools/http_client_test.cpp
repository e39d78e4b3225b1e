#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/tools/http_test_server.h"
#include "tools/http_request.h"
#include "tools/http_transport.h"

namespace drev::tools {
namespace {

using test::HttpReplyWithStatus;
using test::HttpTestReply;
using test::HttpTestServer;

TEST(HttpUrl, ParsesSchemeHostPortAndPath) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    const char* path;
    int port;
    bool valid;
  } cases[] = {
      {"https://bugs.example.net/v1/bugs", "https", "bugs.example.net", "/v1/bugs", 443, true},
      {"https://bugs.example.net", "https", "bugs.example.net", "/", 443, true},
      {"http://127.0.0.1:8080/x?y=1", "http", "127.0.0.1", "/x?y=1", 8080, true},
      {"http://localhost/", "http", "localhost", "/", 80, true},
      {"https://h:0/", "https", "h", "/", 0, false},
      {"https://h:70000/", "https", "h", "/", 0, false},
      {"HTTPS://h/", "HTTPS", "h", "/", 0, false},
      {"ftp://h/", "ftp", "h", "/", 0, false},
      {"https:///path", "https", "", "/path", 443, false},
      {"no-scheme", "", "", "", 0, false},
      {"ab", "", "", "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ParsedUrl u = ParseUrl(c.text);
    EXPECT_EQ(u.scheme, c.scheme);
    EXPECT_EQ(u.host, c.host);
    EXPECT_EQ(u.path, c.path);
    EXPECT_EQ(u.port, c.port);
    EXPECT_EQ(u.valid, c.valid);
  }
  EXPECT_FALSE(ParseUrl(nullptr).valid);
}

TEST(HttpUrl, LoopbackHostsAreOnlyTheNumericRangeLocalhostAndV6) {
  struct Case {
    const char* host;
    bool loopback;
  } cases[] = {
      {"localhost", true},      {"127.0.0.1", true},       {"127.255.3.4", true},
      {"::1", true},            {"127.evil.example", false}, {"127.0.0.1.example", false},
      {"127.1", false},         {"128.0.0.1", false},      {"LOCALHOST", false},
      {"localhost.", false},    {"0x7f.0.0.1", false},     {"10.0.0.1", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsLoopbackHost(c.host), c.loopback) << c.host;
}

TEST(HttpMessage, RequestTextIsExact) {
  const std::string body = "abc";
  ParsedUrl https = ParseUrl("https://bugs.example.net/v1/bugs");
  EXPECT_EQ(BuildHttpRequest("POST", https, "text/plain", "Bearer k", reinterpret_cast<const uint8_t*>(body.data()),
                             body.size()),
            "POST /v1/bugs HTTP/1.1\r\nHost: bugs.example.net:443\r\nContent-Type: text/plain\r\n"
            "Content-Length: 3\r\nAuthorization: Bearer k\r\nConnection: close\r\n\r\nabc");
  ParsedUrl plain = ParseUrl("http://localhost/");
  EXPECT_EQ(BuildHttpRequest("GET", plain, "", "", nullptr, 0),
            "GET / HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

TEST(HttpMessage, ResponseParsing) {
  struct Case {
    const char* raw;
    bool ok;
    int status;
    const char* body;
  } cases[] = {
      {"HTTP/1.1 204 No Content\r\nX: y\r\n\r\n", true, 204, ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi", true, 200, "hi"},
      {"HTTP/1.1 503 Busy\r\nX: y\r\n", true, 503, ""},
      {"HTTP/1.1 200", true, 200, ""},
      {"HTTP/1.1", false, 0, ""},
      {"HTTP/1.1 0 Zero\r\n\r\n", false, 0, ""},
      {"HTTP/1.1 -5 Neg\r\n\r\n", false, 0, ""},
      {"SMTP 220 hello\r\n\r\n", false, 0, ""},
      {"HTT", false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    std::string s = c.raw;
    HttpResult r = ParseHttpResponse(std::vector<uint8_t>(s.begin(), s.end()));
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(std::string(r.body.begin(), r.body.end()), c.body);
  }
}

class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options_.timeout_ms = 1500;
    InitHttpTransportOps(&ops_, &options_);
  }
  HttpClientOptions options_;
  HttpTransportOps ops_{};
};

TEST_F(TransportTest, CreateRequestRefusesUnsafeUrlsAndHeaderValues) {
  struct Case {
    const char* url;
    const char* method;
    const char* content_type;
    const char* authorization;
    bool made;
  } cases[] = {
      {"https://bugs.example.net/v1/bugs", nullptr, nullptr, nullptr, true},
      {"http://localhost:8080/v1/bugs", "POST", "a/b", "Bearer x", true},
      {"http://127.0.0.1:8080/", nullptr, nullptr, nullptr, true},
      {"http://bugs.example.net/v1/bugs", nullptr, nullptr, nullptr, false},
      {"http://127.evil.example/", nullptr, nullptr, nullptr, false},
      {"ftp://localhost/", nullptr, nullptr, nullptr, false},
      {"https://h:0/", nullptr, nullptr, nullptr, false},
      {nullptr, nullptr, nullptr, nullptr, false},
      {"https://h/a b", nullptr, nullptr, nullptr, false},
      {"https://h/a\r\nX: y", nullptr, nullptr, nullptr, false},
      {"https://h/", "PO ST", nullptr, nullptr, false},
      {"https://h/", nullptr, "text/plain\r\nX-Injected: 1", nullptr, false},
      {"https://h/", nullptr, nullptr, "Bearer a\nb", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url ? c.url : "(null)");
    HttpRequestRecord* r = ops_.create_request(ops_.user_data, c.method, c.url, c.content_type, c.authorization);
    EXPECT_EQ(r != nullptr, c.made);
    ops_.free_request(r);
  }
  EXPECT_EQ(ops_.append_body(nullptr, "x", 1), 1);
  int status = 0;
  EXPECT_EQ(ops_.perform(nullptr, &status, nullptr, nullptr), 1);
}

struct BodySeen {
  int calls = 0;
  std::string body;
};
void CollectBody(void* user, const uint8_t* data, size_t length) {
  auto* seen = static_cast<BodySeen*>(user);
  ++seen->calls;
  seen->body.append(reinterpret_cast<const char*>(data), length);
}

TEST_F(TransportTest, SendsTheExactRequestAndReportsEachStatus) {
  const int statuses[] = {200, 201, 204, 302, 401, 403, 413, 429, 500, 503};
  for (int code : statuses) {
    SCOPED_TRACE(code);
    HttpTestServer server({HttpReplyWithStatus(code, code == 204 ? "" : "answer")});
    std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/v1/bugs";
    HttpRequestRecord* r = ops_.create_request(ops_.user_data, nullptr, url.c_str(), "text/plain", "Bearer k1");
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(ops_.append_body(r, "he", 2), 0);
    ASSERT_EQ(ops_.append_body(r, nullptr, 0), 0);
    ASSERT_EQ(ops_.append_body(r, "llo", 3), 0);
    int status = -1;
    BodySeen seen;
    ASSERT_EQ(ops_.perform(r, &status, CollectBody, &seen), 0);
    EXPECT_EQ(status, code);
    EXPECT_EQ(seen.calls, code == 204 ? 0 : 1);
    EXPECT_EQ(seen.body, code == 204 ? "" : "answer");
    server.Stop();
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0],
              "POST /v1/bugs HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                  "\r\nContent-Type: text/plain\r\nContent-Length: 5\r\nAuthorization: Bearer k1\r\n"
                  "Connection: close\r\n\r\nhello");
  }
}

TEST_F(TransportTest, NoAnswerEarlyCloseAndGarbageFailWithinTheTimeout) {
  HttpTestReply stall;
  stall.mode = HttpTestReply::kStall;
  stall.stall_ms = 60000;  // the stalls are cut short when the server stops
  HttpTestReply early;
  early.mode = HttpTestReply::kCloseAfterRequest;
  HttpTestReply garbage;
  garbage.bytes = "220 not http at all\r\n\r\n";
  HttpTestReply stall_before;
  stall_before.mode = HttpTestReply::kStallBeforeRead;
  stall_before.stall_ms = 60000;
  struct Case {
    const char* name;
    HttpTestReply reply;
  } cases[] = {{"no answer", stall}, {"early close", early}, {"garbage", garbage}, {"never reads", stall_before}};
  options_.timeout_ms = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer server({c.reply});
    std::string url = "http://localhost:" + std::to_string(server.port()) + "/";
    HttpRequestRecord* r = ops_.create_request(ops_.user_data, nullptr, url.c_str(), nullptr, nullptr);
    ASSERT_NE(r, nullptr);
    int status = -7;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ops_.perform(r, &status, nullptr, nullptr), 1);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(status, -7);
    // Far sooner than the server would answer: the time-out ended it, however loaded the
    // machine.
    EXPECT_LT(took, std::chrono::milliseconds(30000));
  }
}

TEST_F(TransportTest, ConnectGivesUpAfterTheTimeout) {
  test::UnansweredListener listener;
  if (!listener.ok()) GTEST_SKIP() << "could not fill a loopback accept queue here";
  options_.timeout_ms = 300;
  std::string url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/";
  auto start = std::chrono::steady_clock::now();
  HttpRequestRecord* r = ops_.create_request(ops_.user_data, nullptr, url.c_str(), nullptr, nullptr);
  EXPECT_EQ(ops_.perform(r, nullptr, nullptr, nullptr), 1);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(250));
  EXPECT_LT(took, std::chrono::milliseconds(30000));  // the connect alone would try for minutes
}

TEST_F(TransportTest, ConnectionRefusedFailsAtOnce) {
  int port;
  {
    HttpTestServer server({});
    port = server.port();
  }
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  HttpRequestRecord* r = ops_.create_request(ops_.user_data, nullptr, url.c_str(), nullptr, nullptr);
  EXPECT_EQ(ops_.perform(r, nullptr, nullptr, nullptr), 1);
}

TEST_F(TransportTest, HttpRequestRefusesPlainTextToOtherHosts) {
  // Checked before any connection: nothing leaves the machine.
  HttpResult r = HttpRequest("POST", "http://192.0.2.1:9/", "", "", nullptr, 0, options_);
  EXPECT_FALSE(r.ok);
}

}  // namespace
}  // namespace drev::tools
