/*
 * Builds the JSON description of a bug report and the HTTP POST that carries it, with up to three
 * attachments, as a multipart body. OpenReportRequest ties the pieces together: it vets the key
 * and the URL length, picks a boundary absent from the payload, opens the request through the
 * transport table and streams the parts through a MultipartWriter into append_body. The writer
 * holds on to its first sink error, so the result of Finish speaks for the whole body. On success
 * the caller receives an open request that it still has to perform or free.
 */
#include "tools/bug_report_request.h"

#include <cjson/cJSON.h>
#include <sys/random.h>

#include <cstring>
#include <random>

namespace drev::tools {

std::optional<std::string> BuildReportMeta(const ReportMetaRecord* r) {
  if (!r || !r->game || !r->build_version || !r->platform || !r->description || !r->created_at)
    return std::nullopt;
  cJSON* root = cJSON_CreateObject();
  if (!root) return std::nullopt;
  // cJSON's add helpers return null on failure, so the chain stops at the first one that fails. A
  // null category makes its term true without adding a member; an empty category is still written,
  // as an empty string.
  bool ok = cJSON_AddNumberToObject(root, "schema", r->schema) &&
            cJSON_AddStringToObject(root, "game", r->game) &&
            cJSON_AddStringToObject(root, "build_version", r->build_version) &&
            cJSON_AddStringToObject(root, "platform", r->platform) &&
            cJSON_AddStringToObject(root, "description", r->description) &&
            (!r->category || cJSON_AddStringToObject(root, "category", r->category)) &&
            cJSON_AddStringToObject(root, "created_at", r->created_at) &&
            cJSON_AddBoolToObject(root, "save_included", r->save_included);
  std::optional<std::string> out;
  if (ok) {
    // The printed text is cJSON's own allocation, so it is copied and then given back with
    // cJSON_free.
    char* text = cJSON_PrintUnformatted(root);
    if (text) {
      out = std::string(text);
      cJSON_free(text);
    }
  }
  cJSON_Delete(root);
  return out;
}

// Clears the error, so a writer can be reused for another body. The context is kept as a bare
// pointer and has to outlive the last write.
void MultipartWriter::Begin(Sink sink, void* context, std::string boundary) {
  sink_ = sink;
  context_ = context;
  boundary_ = std::move(boundary);
  error_ = 0;
}

void MultipartWriter::Write(const void* data, size_t length) {
  if (error_ != 0 || length == 0) return;
  // A missing sink counts as error 1, which Finish then reports.
  int r = sink_ ? sink_(context_, data, length) : 1;
  if (r != 0) error_ = r;
}

// Ends right after the blank line that separates headers from content. The delimiter brings no
// line break of its own and relies on the previous part having ended with CRLF.
void MultipartWriter::PartHeader(const char* name, const char* filename, const char* content_type) {
  Write("--" + boundary_ + "\r\n");
  std::string line = "Content-Disposition: form-data; name=\"" + SanitizePartName(name) + "\"";
  if (filename) line += "; filename=\"" + SanitizePartName(filename) + "\"";
  Write(line);
  Write(std::string("\r\nContent-Type: ") + (content_type ? content_type : "") + "\r\n\r\n");
}

void MultipartWriter::AddTextPart(const char* name, const char* content_type, const void* data,
                                  size_t size) {
  PartHeader(name, nullptr, content_type);
  if (data) Write(data, size);
  Write("\r\n", 2);
}

void MultipartWriter::AddFilePart(const char* name, const char* filename, const char* content_type,
                                  const void* data, size_t size) {
  // A null filename becomes an empty one, so the part keeps its filename parameter and still reads
  // as a file.
  PartHeader(name, filename ? filename : "", content_type);
  if (data) Write(data, size);
  Write("\r\n", 2);
}

int MultipartWriter::Finish() {
  // The two dashes after the boundary mark the end of the body.
  Write("--" + boundary_ + "--\r\n");
  return error_;
}

std::string SanitizePartName(const char* name) {
  std::string out;
  if (!name) return out;
  // A quote would end the quoted header value early, and CR or LF would start a new header line.
  for (const char* p = name; *p; ++p)
    if (*p != '"' && *p != '\r' && *p != '\n') out += *p;
  return out;
}

std::string MakeMultipartBoundary(const std::initializer_list<std::pair<const void*, size_t>>& parts) {
  static const char kHex[] = "0123456789abcdef";
  for (;;) {
    uint8_t random[16];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      std::random_device rd;
      for (uint8_t& b : random) b = static_cast<uint8_t>(rd());
    }
    std::string boundary = "vorlen-vr-boundary-";
    // High nibble first: 0xA7 appends "a7". The 19 prefix characters and 32 hex digits make 51,
    // within the 70 that multipart allows.
    for (uint8_t b : random) {
      boundary += kHex[b >> 4];
      boundary += kHex[b & 15];
    }
    // Content holding the boundary could be taken for the end of its part, so a match means
    // drawing 16 new bytes.
    bool clash = false;
    for (const auto& [data, size] : parts) {
      if (data && size && memmem(data, size, boundary.data(), boundary.size())) {
        clash = true;
        break;
      }
    }
    if (!clash) return boundary;
  }
}

bool IsUsableUploadKey(const char* key) {
  if (!key) return true;
  size_t n = std::strlen(key);
  if (n > kUploadKeyMax) return false;
  for (size_t i = 0; i < n; ++i) {
    // The unsigned cast keeps bytes from 0x80 up, as in UTF-8, from turning negative and failing
    // the control character test.
    unsigned char c = static_cast<unsigned char>(key[i]);
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

namespace {

// Packs two pointers into the writer's single context argument. It lives on OpenReportRequest's
// stack, so the writer must not be used after that call.
struct BodySink {
  const HttpTransportOps* transport;
  HttpRequestRecord* request;
};

int AppendToRequest(void* context, const void* data, size_t length) {
  auto* s = static_cast<BodySink*>(context);
  return s->transport->append_body(s->request, data, length);
}

}  // namespace

ReportRequestResult OpenReportRequest(const HttpTransportOps* transport, const char* base_url,
                                      const char* key, const ReportPayload& p,
                                      HttpRequestRecord** out_request) {
  *out_request = nullptr;
  if (!transport || !transport->create_request || !transport->append_body || !base_url)
    return ReportRequestResult::kRequestRefused;
  if (!IsUsableUploadKey(key)) return ReportRequestResult::kKeyRefused;

  std::string url = std::string(base_url) + "/v1/bugs";
  // The limit covers the whole URL: "/v1/bugs" takes 8 of the 511 characters, leaving 503 for
  // base_url.
  if (url.size() > kReportUrlMax) return ReportRequestResult::kRequestRefused;
  std::string save_name = SanitizePartName(p.save_name.c_str());
  // The save name is searched too, because it comes from outside and ends up in a part header.
  std::string boundary = MakeMultipartBoundary({{p.meta, p.meta_size},
                                                {p.save, p.save_size},
                                                {p.screenshot, p.screenshot_size},
                                                {p.log, p.log_size},
                                                {save_name.data(), save_name.size()}});
  std::string content_type = "multipart/form-data; boundary=" + boundary;
  std::string authorization;
  if (key && *key) authorization = std::string("Bearer ") + key;
  HttpRequestRecord* request = transport->create_request(
      transport->user_data, "POST", url.c_str(), content_type.c_str(), authorization.c_str());
  // Overwrites the assembled header value before the string is released; a plain memset on a dying
  // buffer may be optimised away.
  if (!authorization.empty()) explicit_bzero(authorization.data(), authorization.size());
  if (!request) return ReportRequestResult::kRequestRefused;

  BodySink sink{transport, request};
  MultipartWriter writer;
  writer.Begin(AppendToRequest, &sink, boundary);
  writer.AddTextPart("meta", "application/json", p.meta, p.meta ? p.meta_size : 0);
  if (p.save && p.save_size)
    writer.AddFilePart("save", save_name.c_str(), "application/octet-stream", p.save, p.save_size);
  if (p.screenshot && p.screenshot_size)
    writer.AddFilePart("screenshot", "screenshot.png", "application/octet-stream", p.screenshot,
                       p.screenshot_size);
  if (p.log && p.log_size)
    writer.AddFilePart("log", "log.txt", "application/octet-stream", p.log, p.log_size);
  if (writer.Finish() != 0) {
    if (transport->free_request) transport->free_request(request);
    return ReportRequestResult::kBodyFailed;
  }
  *out_request = request;
  return ReportRequestResult::kOpened;
}

}  // namespace drev::tools
