/*
 * Builds throwaway certificates by running the openssl command through the shell. Make creates two
 * self-signed CAs, then four server certificates signed by one or the other, and last loads the
 * text of test-ca.pem into ca_pem. Later commands read the key and certificate files that earlier
 * ones wrote into the same folder, so the order matters. The first command that fails ends the
 * chain, and Make sets error and returns false.
 */
#include "support/tools/tls_test_pki.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace drev::test {
namespace {

bool Run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

std::string Quote(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// A file that cannot be opened gives an empty string, which Make turns into a false result.
std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

bool TlsTestPki::OpensslAvailable() { return Run("openssl version"); }

bool TlsTestPki::Make(const std::filesystem::path& folder) {
  dir = folder;
  auto path = [&](const std::string& name) { return dir / name; };
  auto make_ca = [&](const std::string& name) {
    return Run("openssl ecparam -name prime256v1 -genkey -noout -out " + Quote(path(name + ".key"))) &&
           Run("openssl req -x509 -new -key " + Quote(path(name + ".key")) + " -subj '/CN=" + name +
               "' -days 3 -out " + Quote(path(name + ".pem")));
  };
  auto make_leaf = [&](const std::string& name, const std::string& san, int days,
                       const std::string& ca, Identity& out) {
    out.cert = path(name + ".pem");
    out.key = path(name + ".key");
    // The temporary stream is closed at the end of this statement, so the extension file is
    // complete before openssl reads it through -extfile.
    std::ofstream(path(name + ".ext")) << "subjectAltName=" << san << "\n";
    return Run("openssl ecparam -name prime256v1 -genkey -noout -out " + Quote(out.key)) &&
           Run("openssl req -new -key " + Quote(out.key) + " -subj '/CN=" + name + "' -out " +
               Quote(path(name + ".csr"))) &&
           Run("openssl x509 -req -in " + Quote(path(name + ".csr")) + " -CA " + Quote(path(ca + ".pem")) +
               " -CAkey " + Quote(path(ca + ".key")) + " -CAcreateserial -days " + std::to_string(days) +
               " -extfile " + Quote(path(name + ".ext")) + " -out " + Quote(out.cert));
  };
  if (!make_ca("test-ca") || !make_ca("other-ca")) {
    error = "openssl could not make the test CAs";
    return false;
  }
  // Apart from its name, each bad identity differs from good in one property: host name, lifetime
  // or issuer.
  if (!make_leaf("good", "DNS:localhost", 3, "test-ca", good) ||
      !make_leaf("wrong-host", "DNS:wrong.example", 3, "test-ca", wrong_host) ||
      !make_leaf("expired", "DNS:localhost", -1, "test-ca", expired) ||
      !make_leaf("other-ca-signed", "DNS:localhost", 3, "other-ca", other_ca)) {
    error = "openssl could not make the server certificates";
    return false;
  }
  ca_pem = ReadText(path("test-ca.pem"));
  return !ca_pem.empty();
}

}  // namespace drev::test
