#include "support/tools/tls_test_server.h"

#include <mbedtls/version.h>
#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/pk.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "support/tools/http_test_request.h"

namespace drev::test {
namespace {

int SendFd(void* ctx, const unsigned char* buf, size_t len) {
  int fd = *static_cast<int*>(ctx);
  ssize_t n = send(fd, buf, len, MSG_NOSIGNAL);
  return n < 0 ? MBEDTLS_ERR_SSL_INTERNAL_ERROR : static_cast<int>(n);
}

int RecvFd(void* ctx, unsigned char* buf, size_t len, uint32_t timeout_ms) {
  int fd = *static_cast<int*>(ctx);
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, timeout_ms ? static_cast<int>(timeout_ms) : 5000) != 1) return MBEDTLS_ERR_SSL_TIMEOUT;
  ssize_t n = recv(fd, buf, len, 0);
  return n < 0 ? MBEDTLS_ERR_SSL_INTERNAL_ERROR : static_cast<int>(n);
}

}  // namespace

struct TlsTestServer::Impl {
  mbedtls_entropy_context entropy;
  mbedtls_ctr_drbg_context drbg;
  mbedtls_x509_crt cert;
  mbedtls_pk_context key;
  mbedtls_ssl_config conf;

  Impl() {
    mbedtls_entropy_init(&entropy);
    mbedtls_ctr_drbg_init(&drbg);
    mbedtls_x509_crt_init(&cert);
    mbedtls_pk_init(&key);
    mbedtls_ssl_config_init(&conf);
  }
  ~Impl() {
    mbedtls_ssl_config_free(&conf);
    mbedtls_pk_free(&key);
    mbedtls_x509_crt_free(&cert);
    mbedtls_ctr_drbg_free(&drbg);
    mbedtls_entropy_free(&entropy);
  }
};

TlsTestServer::TlsTestServer(const std::filesystem::path& cert, const std::filesystem::path& key,
                             std::vector<HttpTestReply> replies)
    : ScriptedServerBase(std::move(replies)), impl_(new Impl) {
  Impl& s = *impl_;
  const char pers[] = "drev-test-server";
  if (mbedtls_ctr_drbg_seed(&s.drbg, mbedtls_entropy_func, &s.entropy,
                            reinterpret_cast<const unsigned char*>(pers), sizeof pers - 1) != 0)
    return;
  if (mbedtls_x509_crt_parse_file(&s.cert, cert.c_str()) != 0) return;
#if MBEDTLS_VERSION_NUMBER >= 0x03000000
  if (mbedtls_pk_parse_keyfile(&s.key, key.c_str(), nullptr, mbedtls_ctr_drbg_random, &s.drbg) != 0) return;
#else
  if (mbedtls_pk_parse_keyfile(&s.key, key.c_str(), nullptr) != 0) return;
#endif
  if (mbedtls_ssl_config_defaults(&s.conf, MBEDTLS_SSL_IS_SERVER, MBEDTLS_SSL_TRANSPORT_STREAM,
                                  MBEDTLS_SSL_PRESET_DEFAULT) != 0)
    return;
  mbedtls_ssl_conf_rng(&s.conf, mbedtls_ctr_drbg_random, &s.drbg);
  mbedtls_ssl_conf_read_timeout(&s.conf, 3000);
  if (mbedtls_ssl_conf_own_cert(&s.conf, &s.cert, &s.key) != 0) return;
  ok_ = Start();
}

TlsTestServer::~TlsTestServer() {
  Stop();
  delete impl_;
}

void TlsTestServer::Serve(int fd, const HttpTestReply& reply) {
  if (reply.mode == HttpTestReply::kStallBeforeRead) {
    StallFor(reply.stall_ms);
    return;
  }
  mbedtls_ssl_context ssl;
  mbedtls_ssl_init(&ssl);
  int sock = fd;
  if (mbedtls_ssl_setup(&ssl, &impl_->conf) != 0) {
    mbedtls_ssl_free(&ssl);
    return;
  }
  mbedtls_ssl_set_bio(&ssl, &sock, SendFd, nullptr, RecvFd);
  int ret;
  while ((ret = mbedtls_ssl_handshake(&ssl)) != 0) {
    if (ret != MBEDTLS_ERR_SSL_WANT_READ && ret != MBEDTLS_ERR_SSL_WANT_WRITE) break;
  }
  if (ret != 0) {
    ++failed_handshakes_;
    mbedtls_ssl_free(&ssl);
    return;
  }
  Record(ReadRequestBytes([&](char* buf, size_t size) -> long {
    int n = mbedtls_ssl_read(&ssl, reinterpret_cast<unsigned char*>(buf), size);
    if (n == MBEDTLS_ERR_SSL_TIMEOUT) return stopping() ? -1 : -2;
    if (n == MBEDTLS_ERR_SSL_WANT_READ) return -2;
    return n < 0 ? -1 : n;
  }));
  switch (reply.mode) {
    case HttpTestReply::kRespond:
      for (size_t off = 0; off < reply.bytes.size();) {
        int n = mbedtls_ssl_write(&ssl, reinterpret_cast<const unsigned char*>(reply.bytes.data()) + off,
                                  reply.bytes.size() - off);
        if (n == MBEDTLS_ERR_SSL_WANT_WRITE) continue;
        if (n <= 0) break;
        off += static_cast<size_t>(n);
      }
      break;
    case HttpTestReply::kStall:
      StallFor(reply.stall_ms);
      break;
    default:
      break;
  }
  if (reply.close_notify) mbedtls_ssl_close_notify(&ssl);
  mbedtls_ssl_free(&ssl);
}

}  // namespace drev::test
