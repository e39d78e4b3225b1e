/*
 * Wraps HttpRequest in a table of function pointers, with a heap record standing for one request.
 * CreateRequest checks and fills the record, AppendBody may add to it several times, and then
 * exactly one of Perform and FreeRequest must end it, since both delete it. The options behind
 * user_data are copied at creation, so later changes reach only requests made afterwards.
 */
#include "tools/http_transport.h"

#include "tools/http_request.h"

#include <cstring>
#include <new>
#include <string>

namespace drev::tools {

struct HttpRequestRecord {
  std::string method;
  std::string url;
  std::string content_type;
  std::string authorization;
  std::vector<uint8_t> body;
  HttpClientOptions options;

  ~HttpRequestRecord() {
    // The authorization value holds the upload key: leave nothing of it in freed memory.
    if (!authorization.empty()) explicit_bzero(authorization.data(), authorization.size());
  }
};

namespace {

HttpRequestRecord* CreateRequest(void* user_data, const char* method, const char* url,
                                 const char* content_type, const char* authorization) {
  if (!url) return nullptr;
  ParsedUrl parsed = ParseUrl(url);
  if (!parsed.valid) return nullptr;
  // HttpRequest applies the same rules again; refusing here gives the caller null before a body is
  // gathered.
  if (!(parsed.scheme == "https" || (parsed.scheme == "http" && IsLoopbackHost(parsed.host))))
    return nullptr;
  std::string m = method ? method : "POST";
  std::string ct = content_type ? content_type : "";
  if (!IsSafeHeaderText(m, true) || !IsSafeHeaderText(parsed.path, true) ||
      !IsSafeHeaderText(parsed.host, true) || !IsSafeHeaderText(ct, false))
    return nullptr;
  if (authorization && !IsSafeHeaderText(authorization, false)) return nullptr;
  auto* req = new (std::nothrow) HttpRequestRecord;
  if (!req) return nullptr;
  req->method = std::move(m);
  req->url = url;
  req->content_type = std::move(ct);
  if (authorization) req->authorization = authorization;
  if (user_data) req->options = *static_cast<const HttpClientOptions*>(user_data);
  return req;
}

int AppendBody(HttpRequestRecord* request, const void* data, size_t length) {
  if (!request) return 1;
  if (!data || length == 0) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  try {
    request->body.insert(request->body.end(), p, p + length);
  } catch (const std::bad_alloc&) {
    // The record stays alive, so the caller still has to free it.
    return 1;
  }
  return 0;
}

int Perform(HttpRequestRecord* request, int* out_status, HttpBodyCallback body_callback,
            void* callback_user_data) {
  if (!request) return 1;
  HttpResult result = HttpRequest(request->method, request->url.c_str(), request->content_type,
                                  request->authorization, request->body.data(), request->body.size(),
                                  request->options);
  // Freed before the outcome is looked at, so the handle is dead after a failure too. The answer
  // lives in result, not in the record.
  delete request;
  if (!result.ok) return 1;
  if (out_status) *out_status = result.status;
  // Called at most once, with the whole body; the bytes are gone when Perform returns, so the
  // callback must copy what it keeps.
  if (body_callback && !result.body.empty())
    body_callback(callback_user_data, result.body.data(), result.body.size());
  return 0;
}

void FreeRequest(HttpRequestRecord* request) { delete request; }

}  // namespace

void InitHttpTransportOps(HttpTransportOps* ops) { InitHttpTransportOps(ops, nullptr); }

void InitHttpTransportOps(HttpTransportOps* ops, const HttpClientOptions* options) {
  if (!ops) return;
  // The cast only fits the void* field; CreateRequest casts back to const and reads.
  ops->user_data = const_cast<HttpClientOptions*>(options);
  ops->create_request = CreateRequest;
  ops->append_body = AppendBody;
  ops->perform = Perform;
  ops->free_request = FreeRequest;
}

}  // namespace drev::tools
