#pragma once
// One verified TLS client connection for an "https" request: certificates must chain to
// the trust anchors (the built-in roots unless a caller supplies its own) and match the
// server name. Connect, reads and writes are all bounded by the connect time-out.
#include <cstddef>
#include <memory>
#include <string>

namespace drev::tools {

// The two public roots compiled into the program, as one PEM text.
const char* BuiltInRootCertificates();

class TlsConnection {
 public:
  TlsConnection();
  ~TlsConnection();
  TlsConnection(const TlsConnection&) = delete;
  TlsConnection& operator=(const TlsConnection&) = delete;

  // PEM text of the roots to trust instead of the built-in ones (tests, private
  // deployments). Null or empty restores the built-in roots.
  void SetTrustAnchors(const char* pem);

  // Connects to host:port and completes a verified handshake. The server name (or the
  // host when null) is sent for SNI and must match the certificate.
  bool Connect(const char* host, int port, const char* server_name, int timeout_ms);
  bool WriteAll(const void* data, size_t length);
  // Byte count, 0 when the peer sent its close notification, -1 on error or time-out
  // (a peer that drops the socket without the notification also gives -1).
  long Read(void* buffer, size_t size);
  void Close();

  // Why the last Connect failed, for the log; never holds request data.
  const std::string& last_error() const { return last_error_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::string trust_pem_;
  std::string last_error_;
};

}  // namespace drev::tools
