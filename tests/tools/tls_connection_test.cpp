#include <gtest/gtest.h>

#include <mbedtls/x509_crt.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/base/log.h"
#include "support/temp_dir.h"
#include "support/tools/http_test_server.h"
#include "support/tools/tls_test_pki.h"
#include "support/tools/tls_test_server.h"
#include "tools/http_request.h"
#include "tools/tls_connection.h"

namespace drev::tools {
namespace {

using test::HttpReplyWithStatus;
using test::HttpTestReply;
using test::TlsTestPki;
using test::TlsTestServer;

class TlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TlsTestPki::OpensslAvailable()) GTEST_SKIP() << "the openssl command is not installed";
    ASSERT_TRUE(pki_.Make(dir_.path())) << pki_.error;
    options_.timeout_ms = 20000;  // bounds a hang only: a loaded machine may be slow to shake hands
    options_.trust_anchors_pem = pki_.ca_pem;
  }
  std::string Url(const TlsTestServer& s) { return "https://localhost:" + std::to_string(s.port()) + "/v1/bugs"; }

  test::TempDir dir_;
  TlsTestPki pki_;
  HttpClientOptions options_;
};

TEST_F(TlsTest, VerifiedExchangeCarriesTheExactRequest) {
  TlsTestServer server(pki_.good.cert, pki_.good.key, {HttpReplyWithStatus(201, "{\"id\":7}")});
  ASSERT_TRUE(server.ok());
  const std::string body = "payload";
  HttpResult r = HttpRequest("POST", Url(server).c_str(), "application/json", "Bearer t",
                             reinterpret_cast<const uint8_t*>(body.data()), body.size(), options_);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.status, 201);
  EXPECT_EQ(std::string(r.body.begin(), r.body.end()), "{\"id\":7}");
  server.Stop();
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0], "POST /v1/bugs HTTP/1.1\r\nHost: localhost:" + std::to_string(server.port()) +
                                      "\r\nContent-Type: application/json\r\nContent-Length: 7\r\n"
                                      "Authorization: Bearer t\r\nConnection: close\r\n\r\npayload");
}

TEST_F(TlsTest, TwoSendersAtOnceEachOwnTheirConnection) {
  TlsTestServer server(pki_.good.cert, pki_.good.key, {HttpReplyWithStatus(200, "a")});
  ASSERT_TRUE(server.ok());
  std::string url = Url(server);
  HttpResult results[2];
  std::thread first([&] { results[0] = HttpRequest("POST", url.c_str(), "", "", nullptr, 0, options_); });
  std::thread second([&] { results[1] = HttpRequest("POST", url.c_str(), "", "", nullptr, 0, options_); });
  first.join();
  second.join();
  for (const HttpResult& r : results) {
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.status, 200);
  }
  EXPECT_EQ(server.connections(), 2);
}

TEST_F(TlsTest, UntrustedWrongNameAndExpiredCertificatesAreRefused) {
  struct Case {
    const char* name;
    TlsTestPki::Identity id;
    const char* reason;
  } cases[] = {
      {"unknown CA", pki_.other_ca, "not correctly signed"},
      {"wrong host", pki_.wrong_host, "does not match"},
      {"expired", pki_.expired, "expired"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TlsTestServer server(c.id.cert, c.id.key, {HttpReplyWithStatus(200)});
    ASSERT_TRUE(server.ok());
    TlsConnection tls;
    tls.SetTrustAnchors(pki_.ca_pem.c_str());
    EXPECT_FALSE(tls.Connect("localhost", server.port(), nullptr, 20000));
    EXPECT_NE(tls.last_error().find(c.reason), std::string::npos) << tls.last_error();
    char buf[8];
    EXPECT_EQ(tls.Read(buf, sizeof buf), -1);
    EXPECT_FALSE(tls.WriteAll("x", 1));

    HttpResult r = HttpRequest("POST", Url(server).c_str(), "", "", nullptr, 0, options_);
    EXPECT_FALSE(r.ok);
    server.Stop();
    EXPECT_TRUE(server.requests().empty());
  }
}

TEST_F(TlsTest, BuiltInRootsParseAndDoNotTrustTheTestCa) {
  mbedtls_x509_crt chain;
  mbedtls_x509_crt_init(&chain);
  std::string pem = BuiltInRootCertificates();
  ASSERT_EQ(mbedtls_x509_crt_parse(&chain, reinterpret_cast<const unsigned char*>(pem.c_str()), pem.size() + 1), 0);
  int count = 0;
  for (const mbedtls_x509_crt* c = &chain; c; c = c->next) ++count;
  EXPECT_EQ(count, 2);
  mbedtls_x509_crt_free(&chain);

  TlsTestServer server(pki_.good.cert, pki_.good.key, {HttpReplyWithStatus(200)});
  TlsConnection tls;  // no trust anchors given: the built-in roots
  EXPECT_FALSE(tls.Connect("localhost", server.port(), nullptr, 2000));
}

// A peer that closes, with or without its notification, ends the reads at once (well within
// a time-out that only bounds a hang); a silent one ends them at the time-out, long before it
// would speak. The time-outs leave a loaded machine room for the handshake.
TEST_F(TlsTest, CloseWithAndWithoutNotificationAndSilentPeers) {
  HttpTestReply notify = HttpReplyWithStatus(200, "ok");
  HttpTestReply abrupt = notify;
  abrupt.close_notify = false;
  HttpTestReply silent;
  silent.mode = HttpTestReply::kStall;
  silent.stall_ms = 60000;  // cut short when the server stops
  TlsTestServer server(pki_.good.cert, pki_.good.key, {notify, abrupt, silent});
  ASSERT_TRUE(server.ok());
  const std::string req = "GET / HTTP/1.1\r\nContent-Length: 0\r\n\r\n";
  struct Case {
    long end;        // the last read's result
    int timeout_ms;  // the connection's time-out
    int within_ms;   // how soon the reads end
  } cases[] = {{0, 20000, 10000}, {-1, 20000, 10000}, {-1, 3000, 30000}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    TlsConnection tls;
    tls.SetTrustAnchors(pki_.ca_pem.c_str());
    ASSERT_TRUE(tls.Connect("localhost", server.port(), "localhost", c.timeout_ms));
    ASSERT_TRUE(tls.WriteAll(req.data(), req.size()));
    std::string got;
    char buf[4096];
    long n;
    auto start = std::chrono::steady_clock::now();
    while ((n = tls.Read(buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    EXPECT_EQ(n, c.end);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(c.within_ms));
    if (i < 2) {
      EXPECT_EQ(got, notify.bytes);
    }
  }
  // Through the client: bytes before an abrupt close still count.
  TlsTestServer abrupt_server(pki_.good.cert, pki_.good.key, {abrupt});
  HttpResult r = HttpRequest("GET", Url(abrupt_server).c_str(), "", "", nullptr, 0, options_);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.status, 200);
}

// The server would stay silent for a minute (cut short when it stops): a handshake that ends
// within half of that was ended by its time-out, however loaded the machine.
TEST_F(TlsTest, HandshakeWithASilentServerIsBounded) {
  HttpTestReply silent;
  silent.mode = HttpTestReply::kStallBeforeRead;
  silent.stall_ms = 60000;
  test::HttpTestServer server({silent});  // accepts TCP, never speaks TLS
  TlsConnection tls;
  tls.SetTrustAnchors(pki_.ca_pem.c_str());
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(tls.Connect("localhost", server.port(), nullptr, 300));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30000));
}

// Every byte comes well within the read time-out, but the handshake never completes (the
// record would take 80 s to arrive): the whole handshake is bounded by the time-out too.
TEST_F(TlsTest, HandshakeWithATricklingServerIsBounded) {
  HttpTestReply trickle;
  trickle.mode = HttpTestReply::kTrickle;
  trickle.bytes = std::string("\x16\x03\x03\x40\x00", 5) + std::string(2000, '\0');  // a 16 KiB record, slowly
  trickle.stall_ms = 40;
  test::HttpTestServer server({trickle});
  TlsConnection tls;
  tls.SetTrustAnchors(pki_.ca_pem.c_str());
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(tls.Connect("localhost", server.port(), nullptr, 300));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30000));
}

TEST_F(TlsTest, ConnectFailureIsLoggedWithHostAndPort) {
  TlsTestServer server(pki_.other_ca.cert, pki_.other_ca.key, {HttpReplyWithStatus(200)});
  LogRing::Instance().ResetForTest();
  HttpResult r = HttpRequest("POST", Url(server).c_str(), "", "Bearer secret-key-123", nullptr, 0, options_);
  EXPECT_FALSE(r.ok);
  std::string tail = LogRing::Instance().Tail();
  EXPECT_NE(tail.find("HttpRequest: TLS connect to localhost:" + std::to_string(server.port()) + " failed"),
            std::string::npos)
      << tail;
  EXPECT_EQ(tail.find("secret-key-123"), std::string::npos);
}

}  // namespace
}  // namespace drev::tools
