#pragma once
// The scripted test server of http_test_server.h behind an mbedtls server handshake.
#include <filesystem>

#include "support/tools/http_test_server.h"

namespace drev::test {

class TlsTestServer : public ScriptedServerBase {
 public:
  TlsTestServer(const std::filesystem::path& cert, const std::filesystem::path& key,
                std::vector<HttpTestReply> replies);
  ~TlsTestServer() override;
  bool ok() const { return ok_; }
  // Handshakes that failed (the client refused the certificate, or gave up).
  int failed_handshakes() const { return failed_handshakes_.load(); }

 private:
  struct Impl;
  std::unique_ptr<Stream> OpenStream(int fd, const HttpTestReply& reply) override;

  Impl* impl_ = nullptr;
  bool ok_ = false;
  std::atomic<int> failed_handshakes_{0};
};

}  // namespace drev::test
