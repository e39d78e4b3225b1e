/*
 * Carries out one HTTP request and answer per call and keeps no state between calls. HttpRequest
 * splits the URL, checks the texts, builds the whole request as one string, sends it over TLS or a
 * loopback socket, and parses the bytes collected until the stream ends or a limit is reached. The
 * check has to come before the build, because BuildHttpRequest copies its arguments verbatim. A
 * 404 or 500 answer also sets ok, so callers must look at status.
 */
#include "tools/http_request.h"

#include "app/base/log.h"
#include "tools/http_tcp.h"
#include "tools/tls_connection.h"

#include <arpa/inet.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace drev::tools {
namespace {

using Clock = std::chrono::steady_clock;

// Reads until the end of the stream, an error or time-out, the size cap, or the overall
// deadline (a peer that trickles bytes cannot hold the caller for ever).
template <typename ReadFn>
void ReadResponse(ReadFn&& read_chunk, int timeout_ms, std::vector<uint8_t>& out) {
  // With a time-out of 10000 ms the whole answer gets 30 seconds; 3LL makes the product 64-bit, so
  // a large timeout_ms cannot overflow int. The clock is looked at after a chunk has arrived, so a
  // blocked read can still run past the deadline.
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(3LL * timeout_ms);
  uint8_t chunk[4096];
  while (out.size() <= kHttpMaxResponseBytes) {
    long n = read_chunk(chunk, sizeof chunk);
    if (n <= 0) break;
    out.insert(out.end(), chunk, chunk + n);
    if (Clock::now() >= deadline) break;
  }
}

}  // namespace

ParsedUrl ParseUrl(const char* text) {
  ParsedUrl url;
  if (!text) return url;
  std::string s(text);
  size_t sep = s.find("://");
  if (s.size() < 3 || sep == std::string::npos) return url;
  url.scheme = s.substr(0, sep);
  std::string rest = s.substr(sep + 3);
  size_t slash = rest.find('/');
  std::string hostpart;
  if (slash == std::string::npos) {
    hostpart = rest;
    url.path = "/";
  } else {
    hostpart = rest.substr(0, slash);
    url.path = rest.substr(slash);
  }
  size_t colon = hostpart.find(':');
  if (colon != std::string::npos) {
    url.host = hostpart.substr(0, colon);
    long port = std::strtol(hostpart.c_str() + colon + 1, nullptr, 10);
    // A port outside 1 to 65535, or text without digits (strtol gives 0), becomes 0, which the
    // final test refuses.
    url.port = (port >= 1 && port <= 65535) ? static_cast<uint16_t>(port) : 0;
  } else {
    url.host = hostpart;
    url.port = url.scheme == "http" ? 80 : url.scheme == "https" ? 443 : 0;
  }
  url.valid = !url.host.empty() && !url.scheme.empty() && url.port != 0;
  return url;
}

bool IsLoopbackHost(const std::string& host) {
  if (host == "localhost" || host == "::1") return true;
  in_addr addr{};
  // inet_pton takes only the full dotted-decimal form, so "127.evil.example" and
  // "127.1" are not numbers here.
  if (inet_pton(AF_INET, host.c_str(), &addr) != 1) return false;
  return (ntohl(addr.s_addr) >> 24) == 127;
}

bool IsSafeHeaderText(const std::string& text, bool no_blank) {
  // Read as unsigned, so UTF-8 bytes from 0x80 up do not turn negative and fail the test below. CR
  // and LF are refused, as either could end a header line early.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return false;
    if (no_blank && c == ' ') return false;
  }
  return true;
}

std::string BuildHttpRequest(const std::string& method, const ParsedUrl& url,
                             const std::string& content_type, const std::string& authorization,
                             const uint8_t* body, size_t length) {
  std::string out;
  // Room for everything at once: a reallocation would leave a copy of the authorization
  // (the upload key) in freed memory, where the caller's wipe cannot reach it.
  out.reserve(length + 256 + method.size() + url.path.size() + url.host.size() + content_type.size() +
              authorization.size());
  out += method;
  out += ' ';
  out += url.path;
  out += " HTTP/1.1\r\nHost: ";
  out += url.host;
  if (url.port != 80) {
    out += ':';
    out += std::to_string(url.port);
  }
  out += "\r\n";
  if (!content_type.empty()) out += "Content-Type: " + content_type + "\r\n";
  out += "Content-Length: " + std::to_string(length) + "\r\n";
  if (!authorization.empty()) {
    // Appended piece by piece: joining with + would build a temporary holding a second copy of the
    // key that no wipe reaches.
    out += "Authorization: ";
    out += authorization;
    out += "\r\n";
  }
  // Closing after the answer is what lets ReadResponse take the end of the stream as the end of
  // the body; it does not look at Content-Length.
  out += "Connection: close\r\n\r\n";
  if (body && length) out.append(reinterpret_cast<const char*>(body), length);
  return out;
}

HttpResult ParseHttpResponse(const std::vector<uint8_t>& raw) {
  HttpResult result;
  if (raw.size() < 4 || std::memcmp(raw.data(), "HTTP", 4) != 0) return result;
  std::string_view text(reinterpret_cast<const char*>(raw.data()), raw.size());
  size_t eol = text.find("\r\n");
  std::string status_line(text.substr(0, eol));
  size_t space = status_line.find(' ');
  if (space == std::string::npos) return result;
  // strtol stops at the blank after the digits, so "HTTP/1.1 404 Not Found" gives 404; without
  // digits it gives 0, which is refused.
  long status = std::strtol(status_line.c_str() + space + 1, nullptr, 10);
  if (status <= 0 || status > INT32_MAX) return result;
  size_t end = text.find("\r\n\r\n");
  // Without a blank line the body stays empty, but the status is still reported.
  if (end != std::string_view::npos) result.body.assign(raw.begin() + end + 4, raw.end());
  result.ok = true;
  result.status = static_cast<int32_t>(status);
  return result;
}

HttpResult HttpRequest(const std::string& method, const char* url_text, const std::string& content_type,
                       const std::string& authorization, const uint8_t* body, size_t length,
                       const HttpClientOptions& options) {
  HttpResult result;
  ParsedUrl url = ParseUrl(url_text);
  if (!url.valid) return result;
  // Method, path and host may hold no blank, as one would split the request line; a content type
  // or an authorization such as "Bearer x" may.
  if (!IsSafeHeaderText(method, true) || !IsSafeHeaderText(url.path, true) ||
      !IsSafeHeaderText(url.host, true) || !IsSafeHeaderText(content_type, false) ||
      !IsSafeHeaderText(authorization, false)) {
    LogMessage(1, "HttpRequest: refused a request with control characters for %s:%d",
               url.host.c_str(), url.port);
    return result;
  }
  int timeout_ms = options.timeout_ms > 0 ? options.timeout_ms : 10000;
  std::string request = BuildHttpRequest(method, url, content_type, authorization, body, length);
  std::vector<uint8_t> raw;

  if (url.scheme == "https") {
    TlsConnection tls;
    if (!options.trust_anchors_pem.empty()) tls.SetTrustAnchors(options.trust_anchors_pem.c_str());
    if (!tls.Connect(url.host.c_str(), url.port, url.host.c_str(), timeout_ms)) {
      LogMessage(1, "HttpRequest: TLS connect to %s:%d failed", url.host.c_str(), url.port);
      if (!tls.last_error().empty())
        LogMessage(1, "HttpRequest: TLS %s:%d: %s", url.host.c_str(), url.port, tls.last_error().c_str());
      explicit_bzero(request.data(), request.size());
      return result;
    }
    bool sent = tls.WriteAll(request.data(), request.size());
    // The request holds the authorization value, so it is wiped right after the send attempt,
    // before the wait for the answer.
    explicit_bzero(request.data(), request.size());
    if (!sent) {
      LogMessage(1, "HttpRequest: TLS exchange with %s:%d failed", url.host.c_str(), url.port);
      return result;
    }
    ReadResponse([&](void* buf, size_t size) { return tls.Read(buf, size); }, timeout_ms, raw);
    tls.Close();
  } else if (url.scheme == "http" && IsLoopbackHost(url.host)) {
    TcpSocket sock;
    if (!TcpConnect(sock, url.host.c_str(), url.port, timeout_ms)) {
      LogMessage(1, "HttpRequest: connect to %s:%d failed", url.host.c_str(), url.port);
      explicit_bzero(request.data(), request.size());
      return result;
    }
    // A name such as "localhost" is resolved only in TcpConnect, so the address really reached is
    // checked before the authorization is sent in plain text.
    if (!TcpPeerIsLoopback(sock)) {
      LogMessage(1, "HttpRequest: %s:%d is not a loopback peer; plain HTTP refused",
                 url.host.c_str(), url.port);
      TcpClose(sock);
      explicit_bzero(request.data(), request.size());
      return result;
    }
    bool sent = TcpSendAll(sock, request.data(), request.size());
    explicit_bzero(request.data(), request.size());
    if (!sent) {
      LogMessage(1, "HttpRequest: exchange with %s:%d failed", url.host.c_str(), url.port);
      TcpClose(sock);
      return result;
    }
    ReadResponse([&](void* buf, size_t size) { return TcpReceive(sock, buf, size); }, timeout_ms, raw);
    TcpClose(sock);
  } else {
    LogMessage(1, "HttpRequest: plain connection to %s:%d refused (not a loopback host)",
               url.host.c_str(), url.port);
    return result;
  }
  return ParseHttpResponse(raw);
}

}  // namespace drev::tools
