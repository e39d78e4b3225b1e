#pragma once
// Test certificates made by the openssl command into a folder: a test CA, a second CA the
// client does not trust, and server certificates for "localhost" (good, expired, signed
// by the other CA) and for another name.
#include <filesystem>
#include <string>

namespace drev::test {

struct TlsTestPki {
  std::filesystem::path dir;
  std::string ca_pem;  // what the client trusts
  // Each server identity: certificate and key files.
  struct Identity {
    std::filesystem::path cert;
    std::filesystem::path key;
  };
  Identity good;        // localhost, signed by the test CA
  Identity wrong_host;  // "wrong.example" only, signed by the test CA
  Identity expired;     // localhost, already expired
  Identity other_ca;    // localhost, signed by a CA the client does not know
  std::string error;    // why Make failed

  static bool OpensslAvailable();
  // Makes everything below dir; false (with error set) when a command failed.
  bool Make(const std::filesystem::path& folder);
};

}  // namespace drev::test
