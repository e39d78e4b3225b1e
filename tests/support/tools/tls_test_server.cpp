/*
 * Runs scripted HTTP replies over TLS. The constructor loads a random generator, certificate and
 * key into one mbedtls configuration and starts the server last, so ok_ stays false when a step
 * fails. OpenStream wraps an accepted descriptor in a TlsStream and runs the handshake with that
 * shared configuration; a failure is counted and gives no stream. SendFd and RecvFd carry the
 * encrypted bytes between mbedtls and the socket.
 */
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

// MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE could end
// the test process.
int SendFd(void* ctx, const unsigned char* buf, size_t len) {
  int fd = *static_cast<int*>(ctx);
  ssize_t n = send(fd, buf, len, MSG_NOSIGNAL);
  return n < 0 ? MBEDTLS_ERR_SSL_INTERNAL_ERROR : static_cast<int>(n);
}

// In mbedtls a timeout of 0 means no limit, but here it becomes 5000 ms. A failed poll is also
// reported as a timeout, and a recv of 0 (peer closed) is passed on as 0.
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

  // All contexts are initialised here, so the destructor can free them whichever setup step
  // failed.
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
  // The configuration keeps pointers to drbg, cert and key, which is why they live together in
  // Impl.
  mbedtls_ssl_conf_rng(&s.conf, mbedtls_ctr_drbg_random, &s.drbg);
  mbedtls_ssl_conf_read_timeout(&s.conf, 3000);
  if (mbedtls_ssl_conf_own_cert(&s.conf, &s.cert, &s.key) != 0) return;
  ok_ = Start();
}

TlsTestServer::~TlsTestServer() {
  // Stop comes before the delete because OpenStream uses impl_->conf.
  Stop();
  delete impl_;
}

namespace {

// An accepted connection after its server handshake; closes it (with the close
// notification when the reply asks for one) when done.
class TlsStream final : public ScriptedServerBase::Stream {
 public:
  TlsStream(int fd, bool close_notify) : fd_(fd), close_notify_(close_notify) { mbedtls_ssl_init(&ssl_); }
  ~TlsStream() override {
    if (handshake_done_ && close_notify_) mbedtls_ssl_close_notify(&ssl_);
    mbedtls_ssl_free(&ssl_);
  }

  bool Handshake(const mbedtls_ssl_config* conf) {
    if (mbedtls_ssl_setup(&ssl_, conf) != 0) return false;
    // mbedtls keeps the address of fd_, so the stream must not move after this call.
    mbedtls_ssl_set_bio(&ssl_, &fd_, SendFd, nullptr, RecvFd);
    int ret;
    while ((ret = mbedtls_ssl_handshake(&ssl_)) != 0) {
      if (ret != MBEDTLS_ERR_SSL_WANT_READ && ret != MBEDTLS_ERR_SSL_WANT_WRITE) return false;
    }
    handshake_done_ = true;
    return true;
  }

  // Returns -2 when no data came in time and -1 for other errors, including the client's close
  // notification.
  long Read(char* buffer, size_t size) override {
    int n = mbedtls_ssl_read(&ssl_, reinterpret_cast<unsigned char*>(buffer), size);
    if (n == MBEDTLS_ERR_SSL_TIMEOUT || n == MBEDTLS_ERR_SSL_WANT_READ) return -2;
    return n < 0 ? -1 : n;
  }

  // A call that wants to write must be repeated with the same arguments. The result can be less
  // than size.
  long Write(const char* data, size_t size) override {
    int n;
    do {
      n = mbedtls_ssl_write(&ssl_, reinterpret_cast<const unsigned char*>(data), size);
    } while (n == MBEDTLS_ERR_SSL_WANT_WRITE);
    return n;
  }

 private:
  int fd_;
  bool close_notify_;
  bool handshake_done_ = false;
  mbedtls_ssl_context ssl_;
};

}  // namespace

std::unique_ptr<ScriptedServerBase::Stream> TlsTestServer::OpenStream(int fd, const HttpTestReply& reply) {
  auto stream = std::make_unique<TlsStream>(fd, reply.close_notify);
  if (!stream->Handshake(&impl_->conf)) {
    ++failed_handshakes_;
    return nullptr;
  }
  return stream;
}

}  // namespace drev::test
