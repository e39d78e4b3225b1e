#pragma once
// One blocking HTTP/1.1 exchange: "https" over verified TLS to any host, plain "http"
// only to loopback hosts whose connected peer is a loopback address as well.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace drev::tools {

struct ParsedUrl {
  std::string scheme;
  std::string host;
  std::string path;  // always begins with "/"
  uint16_t port = 0;
  bool valid = false;
};

struct HttpResult {
  bool ok = false;
  int32_t status = 0;
  std::vector<uint8_t> body;
};

// Per-call settings the transport passes down.
struct HttpClientOptions {
  int timeout_ms = 10000;
  // PEM roots to trust instead of the built-in ones; empty means built-in.
  std::string trust_anchors_pem;
};

constexpr size_t kHttpMaxResponseBytes = 16u * 1024u * 1024u;

ParsedUrl ParseUrl(const char* text);
// "localhost", "::1" and the numeric dotted-quad range 127.0.0.0/8 only.
bool IsLoopbackHost(const std::string& host);
// True when text holds no control characters (and no blank when no_blank is set): what
// may go into a request line or a header value.
bool IsSafeHeaderText(const std::string& text, bool no_blank);
std::string BuildHttpRequest(const std::string& method, const ParsedUrl& url,
                             const std::string& content_type, const std::string& authorization,
                             const uint8_t* body, size_t length);
HttpResult ParseHttpResponse(const std::vector<uint8_t>& raw);

HttpResult HttpRequest(const std::string& method, const char* url, const std::string& content_type,
                       const std::string& authorization, const uint8_t* body, size_t length,
                       const HttpClientOptions& options);

}  // namespace drev::tools
