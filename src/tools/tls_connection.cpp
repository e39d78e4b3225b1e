/*
 * Runs a TLS client connection over a TCP socket with mbedTLS. Connect builds a fresh State, seeds
 * the random generator, parses the trust anchors, opens the socket and performs the handshake;
 * WriteAll and Read work only once that has set handshake_done. The library reaches the socket
 * through the callbacks here, which turn socket results into mbedTLS codes and apply the handshake
 * deadline kept in TlsEndpoint. Close ends the session and clears handshake_done.
 */
#include "tools/tls_connection.h"

#include "tools/http_tcp.h"

#include <mbedtls/version.h>
#if MBEDTLS_VERSION_NUMBER >= 0x03000000
#include <mbedtls/build_info.h>
#else
#include <mbedtls/config.h>
#endif
#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/error.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>
#if MBEDTLS_VERSION_NUMBER >= 0x03000000 && \
    (defined(MBEDTLS_USE_PSA_CRYPTO) || defined(MBEDTLS_SSL_PROTO_TLS1_3))
#include <psa/crypto.h>
// From mbedTLS 3 on, builds that use PSA or TLS 1.3 need psa_crypto_init before the handshake.
#define DREV_TLS_NEEDS_PSA 1
#endif

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace drev::tools {
namespace {

using Clock = std::chrono::steady_clock;

// What the library's send and receive callbacks work on: the socket, and the time by
// which the handshake must be done (a peer that trickles its handshake bytes, each
// within the read time-out, cannot hold the caller for longer).
struct TlsEndpoint {
  TcpSocket sock;
  Clock::time_point handshake_deadline = Clock::time_point::max();
};

// Personalisation input of the random generator: 15 characters, fixed.
constexpr char kDrbgPersonalisation[] = "vorlen-drev-tls";

int SendCallback(void* ctx, const unsigned char* buf, size_t len) {
  TcpSocket* sock = &static_cast<TlsEndpoint*>(ctx)->sock;
  for (;;) {
    // MSG_NOSIGNAL makes a write to a closed connection fail with an error instead of raising
    // SIGPIPE, which would end the process by default.
    ssize_t n = send(sock->fd, buf, len, MSG_NOSIGNAL);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    // A blocking socket with a send time-out reports EAGAIN when the time ran out: that is
    // a failure, not a request to call again, or the write loop would never end.
    return MBEDTLS_ERR_SSL_INTERNAL_ERROR;
  }
}

// A timeout_ms of 0 means the socket's own time-out. During the handshake the wait is cut to what
// remains until the deadline: with a 10000 ms time-out and 3000 ms left it waits 3000 ms.
int RecvTimeoutCallback(void* ctx, unsigned char* buf, size_t len, uint32_t timeout_ms) {
  TlsEndpoint* end = static_cast<TlsEndpoint*>(ctx);
  TcpSocket* sock = &end->sock;
  int wait = timeout_ms == 0 ? sock->timeout_ms : static_cast<int>(timeout_ms);
  if (end->handshake_deadline != Clock::time_point::max()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end->handshake_deadline - Clock::now()).count();
    if (left <= 0) return MBEDTLS_ERR_SSL_TIMEOUT;
    wait = static_cast<int>(std::min<long long>(wait, left));
  }
  int r = WaitReadable(sock->fd, wait);
  if (r == 0) return MBEDTLS_ERR_SSL_TIMEOUT;
  if (r < 0) return MBEDTLS_ERR_SSL_INTERNAL_ERROR;
  for (;;) {
    ssize_t n = recv(sock->fd, buf, len, 0);
    if (n >= 0) return static_cast<int>(n);  // 0: the peer closed the socket
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return MBEDTLS_ERR_SSL_TIMEOUT;
    return MBEDTLS_ERR_SSL_INTERNAL_ERROR;
  }
}

int RecvCallback(void* ctx, unsigned char* buf, size_t len) {
  return RecvTimeoutCallback(ctx, buf, len, 0);
}

std::string ErrorText(int code) {
  char buf[160];
#if defined(MBEDTLS_ERROR_C)
  mbedtls_strerror(code, buf, sizeof buf);
#else
  std::snprintf(buf, sizeof buf, "mbedtls error -0x%04x", static_cast<unsigned>(-code));
#endif
  return buf;
}

}  // namespace

// The contexts point at each other (ssl at conf and end, conf at ca and drbg, drbg at entropy), so
// they live together in one heap object whose address stays fixed while in use.
struct TlsConnection::State {
  TlsEndpoint end;
  mbedtls_ssl_context ssl;
  mbedtls_ssl_config conf;
  mbedtls_x509_crt ca;
  mbedtls_entropy_context entropy;
  mbedtls_ctr_drbg_context drbg;
  bool handshake_done = false;

  // Initialising every context here lets the destructor free them all even when Connect stopped
  // early.
  State() {
    mbedtls_ssl_init(&ssl);
    mbedtls_ssl_config_init(&conf);
    mbedtls_x509_crt_init(&ca);
    mbedtls_entropy_init(&entropy);
    mbedtls_ctr_drbg_init(&drbg);
  }
  ~State() {
    mbedtls_ssl_free(&ssl);
    mbedtls_ssl_config_free(&conf);
    mbedtls_x509_crt_free(&ca);
    mbedtls_ctr_drbg_free(&drbg);
    mbedtls_entropy_free(&entropy);
    TcpClose(end.sock);
  }
};

TlsConnection::TlsConnection() : state_(std::make_unique<State>()) {}

TlsConnection::~TlsConnection() { Close(); }

void TlsConnection::SetTrustAnchors(const char* pem) { trust_pem_ = pem ? pem : ""; }

bool TlsConnection::Connect(const char* host, int port, const char* server_name, int timeout_ms) {
  last_error_.clear();
  if (!host) return false;
  if (timeout_ms <= 0) timeout_ms = 10000;
  // One connection per object: a second Connect starts from fresh contexts.
  state_ = std::make_unique<State>();
  State& s = *state_;

#ifdef DREV_TLS_NEEDS_PSA
  if (psa_crypto_init() != PSA_SUCCESS) {
    last_error_ = "crypto start-up failed";
    return false;
  }
#endif
  int ret = mbedtls_ctr_drbg_seed(&s.drbg, mbedtls_entropy_func, &s.entropy,
                                  reinterpret_cast<const unsigned char*>(kDrbgPersonalisation),
                                  sizeof kDrbgPersonalisation - 1);
  if (ret != 0) {
    last_error_ = "random generator: " + ErrorText(ret);
    return false;
  }
  // Either branch yields a temporary string, which the reference keeps alive to the end of
  // Connect.
  const std::string& pem = trust_pem_.empty() ? std::string(BuiltInRootCertificates()) : trust_pem_;
  // The length includes the terminating zero, which the parser requires for PEM text.
  ret = mbedtls_x509_crt_parse(&s.ca, reinterpret_cast<const unsigned char*>(pem.c_str()),
                               pem.size() + 1);
  // A positive result counts certificates that did not parse, so one damaged root among several is
  // refused too.
  if (ret != 0) {
    last_error_ = "trust anchors do not parse";
    return false;
  }
  if (!TcpConnect(s.end.sock, host, port, timeout_ms)) {
    last_error_ = "no TCP connection";
    return false;
  }

  // For failures after the socket is open: it records the reason, closes the socket and returns
  // false.
  auto fail = [&](std::string why) {
    last_error_ = std::move(why);
    TcpClose(s.end.sock);
    return false;
  };
  ret = mbedtls_ssl_config_defaults(&s.conf, MBEDTLS_SSL_IS_CLIENT, MBEDTLS_SSL_TRANSPORT_STREAM,
                                    MBEDTLS_SSL_PRESET_DEFAULT);
  if (ret != 0) return fail("configuration: " + ErrorText(ret));
  mbedtls_ssl_conf_authmode(&s.conf, MBEDTLS_SSL_VERIFY_REQUIRED);
  mbedtls_ssl_conf_ca_chain(&s.conf, &s.ca, nullptr);
  mbedtls_ssl_conf_rng(&s.conf, mbedtls_ctr_drbg_random, &s.drbg);
  mbedtls_ssl_conf_read_timeout(&s.conf, static_cast<uint32_t>(timeout_ms));
#if MBEDTLS_VERSION_NUMBER >= 0x03020000
  mbedtls_ssl_conf_min_tls_version(&s.conf, MBEDTLS_SSL_VERSION_TLS1_2);
#if defined(MBEDTLS_SSL_PROTO_TLS1_3)
  mbedtls_ssl_conf_max_tls_version(&s.conf, MBEDTLS_SSL_VERSION_TLS1_3);
#else
  mbedtls_ssl_conf_max_tls_version(&s.conf, MBEDTLS_SSL_VERSION_TLS1_2);
#endif
#else
  // 3.3 is the protocol number of TLS 1.2.
  mbedtls_ssl_conf_min_version(&s.conf, MBEDTLS_SSL_MAJOR_VERSION_3, MBEDTLS_SSL_MINOR_VERSION_3);
#endif
  ret = mbedtls_ssl_setup(&s.ssl, &s.conf);
  if (ret != 0) return fail("set-up: " + ErrorText(ret));
  ret = mbedtls_ssl_set_hostname(&s.ssl, server_name ? server_name : host);
  if (ret != 0) return fail("server name: " + ErrorText(ret));
  mbedtls_ssl_set_bio(&s.ssl, &s.end, SendCallback, RecvCallback, RecvTimeoutCallback);

  // The whole handshake gets the time-out; reads after it get it each.
  s.end.handshake_deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while ((ret = mbedtls_ssl_handshake(&s.ssl)) != 0) {
    if (ret == MBEDTLS_ERR_SSL_WANT_READ || ret == MBEDTLS_ERR_SSL_WANT_WRITE) continue;
    uint32_t flags = mbedtls_ssl_get_verify_result(&s.ssl);
    if (ret == MBEDTLS_ERR_X509_CERT_VERIFY_FAILED && flags != 0) {
#if !defined(MBEDTLS_X509_REMOVE_INFO)
      char info[256];
      mbedtls_x509_crt_verify_info(info, sizeof info, "", flags);
      // Line breaks become spaces so the reason fits on one log line.
      for (char& c : info) if (c == '\n') c = ' ';
      return fail("certificate refused: " + std::string(info));
#else
      return fail("certificate refused (flags 0x" + std::to_string(flags) + ")");
#endif
    }
    return fail("handshake: " + ErrorText(ret));
  }
  // Checked again although VERIFY_REQUIRED already fails the handshake; a nonzero result here
  // still refuses the connection.
  if (mbedtls_ssl_get_verify_result(&s.ssl) != 0) {
    mbedtls_ssl_close_notify(&s.ssl);
    return fail("certificate refused");
  }
  // Lifts the overall deadline, so that later reads are bounded by the read time-out alone.
  s.end.handshake_deadline = Clock::time_point::max();
  s.handshake_done = true;
  return true;
}

// mbedtls_ssl_write may take part of the data, so the loop moves on by what it took: with
// 16384-byte records, 20000 bytes go out as 16384 and 3616. After a WANT result the call is
// repeated with the same arguments, as the library demands.
bool TlsConnection::WriteAll(const void* data, size_t length) {
  if (!state_ || !state_->handshake_done) return false;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  while (length > 0) {
    int ret = mbedtls_ssl_write(&state_->ssl, p, length);
    if (ret == MBEDTLS_ERR_SSL_WANT_READ || ret == MBEDTLS_ERR_SSL_WANT_WRITE) continue;
    if (ret < 1) return false;
    p += ret;
    length -= static_cast<size_t>(ret);
  }
  return true;
}

// Returns as soon as some data arrives, so a caller that needs more must call again.
long TlsConnection::Read(void* buffer, size_t size) {
  if (!state_ || !state_->handshake_done || !buffer || size == 0) return -1;
  for (;;) {
    int ret = mbedtls_ssl_read(&state_->ssl, static_cast<unsigned char*>(buffer), size);
    if (ret > 0) return ret;
    if (ret == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY) return 0;
    if (ret == 0) return -1;  // the socket closed without a close notification
    if (ret == MBEDTLS_ERR_SSL_WANT_READ || ret == MBEDTLS_ERR_SSL_WANT_WRITE) continue;
#ifdef MBEDTLS_ERR_SSL_RECEIVED_NEW_SESSION_TICKET
    // A TLS 1.3 session ticket can arrive between data and carries none, so reading goes on.
    if (ret == MBEDTLS_ERR_SSL_RECEIVED_NEW_SESSION_TICKET) continue;
#endif
    return -1;
  }
}

// The close notification is sent only after a finished handshake; clearing the flag prevents a
// second one and makes WriteAll and Read refuse.
void TlsConnection::Close() {
  if (!state_) return;
  if (state_->handshake_done) {
    mbedtls_ssl_close_notify(&state_->ssl);
    state_->handshake_done = false;
  }
  TcpClose(state_->end.sock);
}

}  // namespace drev::tools
