#pragma once
// The upload of one bug report: its JSON metadata and the multipart/form-data POST to
// "<base_url>/v1/bugs" through an HttpTransportOps table.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "tools/http_transport.h"

namespace drev::tools {

struct ReportMetaRecord {
  int schema = 1;
  const char* game = nullptr;
  const char* build_version = nullptr;
  const char* platform = nullptr;
  const char* description = nullptr;
  const char* category = nullptr;  // null leaves the member out
  const char* created_at = nullptr;
  bool save_included = false;
};

// The metadata as unformatted JSON; nothing when the record or one of its required texts
// is null, or on allocation failure.
std::optional<std::string> BuildReportMeta(const ReportMetaRecord* record);

// Writes the parts of a multipart body into a sink; the first sink failure sticks and
// every later write is skipped.
class MultipartWriter {
 public:
  using Sink = int (*)(void* context, const void* data, size_t length);

  void Begin(Sink sink, void* context, std::string boundary);
  void AddTextPart(const char* name, const char* content_type, const void* data, size_t size);
  void AddFilePart(const char* name, const char* filename, const char* content_type,
                   const void* data, size_t size);
  int Finish();
  int error() const { return error_; }

 private:
  void Write(const void* data, size_t length);
  void Write(const std::string& text) { Write(text.data(), text.size()); }
  void PartHeader(const char* name, const char* filename, const char* content_type);

  Sink sink_ = nullptr;
  void* context_ = nullptr;
  std::string boundary_;
  int error_ = 0;
};

// Header-safe form of a part name or file name: quotes, CR and LF removed.
std::string SanitizePartName(const char* name);
// A fresh random boundary that occurs in none of the given byte ranges.
std::string MakeMultipartBoundary(const std::initializer_list<std::pair<const void*, size_t>>& parts);

// What one upload carries. The buffers stay with the caller.
struct ReportPayload {
  const char* meta = nullptr;
  size_t meta_size = 0;
  const uint8_t* save = nullptr;
  size_t save_size = 0;
  std::string save_name;
  const uint8_t* screenshot = nullptr;
  size_t screenshot_size = 0;
  const uint8_t* log = nullptr;
  size_t log_size = 0;
};

enum class ReportRequestResult {
  kOpened,          // request open, body written: perform it
  kKeyRefused,      // the upload key has control characters or does not fit
  kRequestRefused,  // URL too long, or the transport refused it
  kBodyFailed,      // a body write failed; the request was already freed
};

constexpr size_t kReportUrlMax = 511;
constexpr size_t kUploadKeyMax = 88;  // "Bearer " and the key within 95 characters

// True when a key may go into the Authorization header (empty keys send no header).
bool IsUsableUploadKey(const char* key);

ReportRequestResult OpenReportRequest(const HttpTransportOps* transport, const char* base_url,
                                      const char* key, const ReportPayload& payload,
                                      HttpRequestRecord** out_request);

}  // namespace drev::tools
