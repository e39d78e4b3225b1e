#pragma once
// The transport table through which the bug reporter creates, fills, performs and frees
// its HTTP requests.
#include <cstddef>
#include <cstdint>

namespace drev::tools {

struct HttpClientOptions;
struct HttpRequestRecord;

using HttpBodyCallback = void (*)(void* user_data, const uint8_t* data, size_t length);

struct HttpTransportOps {
  // Handed back to create_request: null, or an HttpClientOptions the caller keeps alive.
  void* user_data;
  // Null for a null or unusable URL, for plain "http" to a host that is not loopback, or
  // for method, content type or authorization texts with control characters.
  HttpRequestRecord* (*create_request)(void* user_data, const char* method, const char* url,
                                       const char* content_type, const char* authorization);
  // 0 on success, 1 for a null request.
  int (*append_body)(HttpRequestRecord* request, const void* data, size_t length);
  // 0 when an HTTP answer arrived (status written), 1 otherwise; always frees the request.
  int (*perform)(HttpRequestRecord* request, int* out_status, HttpBodyCallback body_callback,
                 void* callback_user_data);
  void (*free_request)(HttpRequestRecord* request);
};

// Fills the table with the HTTP client; a null table is ignored.
void InitHttpTransportOps(HttpTransportOps* ops);
// Same, with settings of the caller (time-out, trust anchors); options must outlive the
// table's use.
void InitHttpTransportOps(HttpTransportOps* ops, const HttpClientOptions* options);

}  // namespace drev::tools
