/*
 * Takes one bug report at a time through a state machine advanced by Tick. Submit switches to
 * collecting, Collect gathers the attachments and opens the request, the next tick performs the
 * upload, and Evaluate settles on sent or failed. In the other states Tick counts towards the next
 * retry of the oldest spooled report. Attachment buffers come from host callbacks, are held in
 * report_ and go back through free_buffer, so spooling has to happen before ReleaseCollected.
 */
#include "tools/bug_reporter.h"

#include "tools/bug_form.h"
#include "tools/bug_report_request.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <new>

namespace drev::tools {
namespace {

// Longest prefix of text within max_bytes that does not end inside a UTF-8 sequence.
size_t Utf8Cut(const char* text, size_t length, size_t max_bytes) {
  if (length <= max_bytes) return length;
  // text[max_bytes] is readable because length is larger here. Example: "aé" is the bytes 61 C3
  // A9; with max_bytes 2 the cut starts at A9, steps back to C3 at index 1 and keeps just "a".
  size_t cut = max_bytes;
  // Back off over continuation bytes to the lead byte of the cut character.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

// The empty string returned on failure still passes BuildReportMeta, which refuses null texts but
// not empty ones.
std::string UtcNowText() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  char buf[32];
  if (!gmtime_r(&now, &tm) || std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm) == 0)
    return "";
  return buf;
}

bool IsRetryable(int status) { return status == 429 || status >= 500; }

}  // namespace

const char* BugCategoryName(int category) {
  switch (category) {
    case BugReporter::kCrash: return "crash";
    case BugReporter::kGraphics: return "graphics";
    case BugReporter::kAudio: return "audio";
    case BugReporter::kGameplay: return "gameplay";
    default: return "other";
  }
}

// The config is copied, but the strings, callbacks and transport it points to are not, so they
// have to outlive the reporter. Loading the spool here lets reports left by an earlier run be
// retried.
BugReporter::BugReporter(const BugReporterConfig& config) : config_(config) {
  spool_.Load(config_.spool_dir);
}

BugFormState& BugReporter::Form() {
  if (!form_) form_ = std::make_unique<BugFormState>();
  return *form_;
}

// A request is still open here when the reporter goes away between Collect and FinishUpload. The
// destructor is defined in this file because unique_ptr needs the complete BugFormState, which the
// header merely declares.
BugReporter::~BugReporter() {
  if (request_ && config_.transport && config_.transport->free_request)
    config_.transport->free_request(request_);
  ReleaseCollected();
}

// Allocation failure also gives null, through the nothrow new.
BugReporter* BugReporter::Create(const BugReporterConfig* config) {
  if (!config || !config->base_url || !*config->base_url || !config->game_id) return nullptr;
  return new (std::nothrow) BugReporter(*config);
}

void BugReporter::Destroy(BugReporter* reporter) { delete reporter; }

void BugReporter::Open(BugReporter* reporter) {
  if (reporter) reporter->open_ = true;
}

bool BugReporter::IsOpen(const BugReporter* reporter) { return reporter && reporter->open_; }

const char* BugReporter::StatusText(const BugReporter* reporter) {
  return reporter ? reporter->status_.c_str() : "";
}

void BugReporter::SetStatus(const char* text) { status_.assign(text, std::min<size_t>(std::strlen(text), 127)); }

bool BugReporter::Submit() {
  // report_ and request_ belong to the running upload, so a second submit is refused until it
  // ends. The work itself starts with the next Tick.
  if (state_ == kCollecting || state_ == kSending) return false;
  state_ = kCollecting;
  SetStatus("Collecting report...");
  return true;
}

void BugReporter::SetDescription(const char* text) {
  if (!text) {
    description_.clear();
    return;
  }
  size_t n = std::strlen(text);
  description_.assign(text, Utf8Cut(text, n, kDescriptionMaxBytes));
}

// Asks the host anew at each call, so a corrected key takes effect on the next upload or retry.
const char* BugReporter::Key() const {
  const char* key = config_.get_key ? config_.get_key(config_.user_data) : nullptr;
  return key ? key : "";
}

// Takes the pointer and size by reference and clears them, so a second call on the same fields
// does nothing.
void BugReporter::ReturnBuffer(uint8_t*& buffer, size_t& size) {
  if (buffer && config_.free_buffer) config_.free_buffer(config_.user_data, buffer);
  buffer = nullptr;
  size = 0;
}

void BugReporter::ReleaseCollected() {
  report_.meta.clear();
  report_.has_meta = false;
  ReturnBuffer(report_.save, report_.save_size);
  ReturnBuffer(report_.screenshot, report_.screenshot_size);
  ReturnBuffer(report_.log, report_.log_size);
  std::memset(report_.save_name, 0, sizeof report_.save_name);
}

void BugReporter::SpoolCollected() {
  spool_.Add(report_.has_meta ? report_.meta.c_str() : nullptr, report_.save, report_.save_size,
             report_.save_name, report_.screenshot, report_.screenshot_size, report_.log,
             report_.log_size);
}

// Performs one step per call. Collecting and sending fall into separate ticks, which lets the host
// show "Sending..." before the upload blocks.
void BugReporter::Tick(BugReporter* r, double dt) {
  if (!r) return;
  if (r->state_ == kCollecting) {
    r->Collect();
  } else if (r->state_ == kSending) {
    r->FinishUpload();
  } else {
    r->RetryStep(dt);
  }
}

// Mirrors the test in RetryStep without changing the timer, so the two conditions have to stay
// alike. With 4.5 seconds counted, an interval of 5.0 and a dt of 0.5, a retry is due.
bool BugReporter::TickWouldSend(double dt) const {
  if (state_ == kSending) return true;
  if (state_ == kCollecting) return false;
  return spool_.Count() > 0 && retry_timer_ + dt >= retry_interval_;
}

void BugReporter::RetryStep(double dt) {
  if (spool_.Count() == 0) return;
  retry_timer_ += dt;
  if (retry_timer_ >= retry_interval_) {
    retry_timer_ = 0.0;
    SendSpooled();
  }
}

void BugReporter::Collect() {
  if (!config_.transport) {
    SetStatus("No transport configured.");
    state_ = kFailed;
    return;
  }
  ReleaseCollected();
  report_.large_omitted = false;

  bool save_included = false;
  uint8_t* save = nullptr;
  size_t save_size = 0;
  char save_name[64] = {};
  if (include_savegame_ && config_.get_savegame) {
    // A failed savegame ends the whole report, whereas a screenshot or log that cannot be had is
    // simply left out.
    if (config_.get_savegame(config_.user_data, &save, &save_size, save_name) != 0) {
      SetStatus("Could not capture savegame.");
      state_ = kFailed;
      return;
    }
    save_included = true;
    save_name[63] = '\0';
  }

  // Leaves data null and size 0 unless the getter delivers a usable buffer; a buffer that is not
  // kept goes straight back to the host.
  auto fetch = [&](int (*getter)(void*, uint8_t**, size_t*), size_t limit, uint8_t*& data,
                   size_t& size) {
    data = nullptr;
    size = 0;
    if (!getter) return;
    uint8_t* got = nullptr;
    size_t got_size = 0;
    int r = getter(config_.user_data, &got, &got_size);
    if (r != 0 || !got || got_size == 0) {
      ReturnBuffer(got, got_size);
      return;
    }
    // A size equal to the limit passes: a screenshot of 8388608 bytes is kept, one byte more is
    // dropped. The flag changes the final status text so that the player learns of it.
    if (got_size > limit) {
      ReturnBuffer(got, got_size);
      report_.large_omitted = true;
      return;
    }
    data = got;
    size = got_size;
  };
  uint8_t* shot = nullptr;
  size_t shot_size = 0;
  if (include_screenshot_) fetch(config_.get_screenshot, kScreenshotMaxBytes, shot, shot_size);
  uint8_t* log = nullptr;
  size_t log_size = 0;
  fetch(config_.get_log, kLogMaxBytes, log, log_size);

  std::string created = UtcNowText();
  ReportMetaRecord rec;
  rec.schema = 1;
  rec.game = config_.game_id;
  // BuildReportMeta refuses null for these two, so a missing value is sent as an empty string.
  rec.build_version = config_.build_version ? config_.build_version : "";
  rec.platform = config_.platform ? config_.platform : "";
  rec.description = description_.c_str();
  rec.category = BugCategoryName(category_);
  rec.created_at = created.c_str();
  rec.save_included = save_included;
  std::optional<std::string> meta = BuildReportMeta(&rec);

  // From here the report owns the attachments.
  if (save_included) {
    report_.save = save;
    report_.save_size = save_size;
    std::memcpy(report_.save_name, save_name, sizeof save_name);
  }
  report_.screenshot = shot;
  report_.screenshot_size = shot_size;
  report_.log = log;
  report_.log_size = log_size;
  // The required texts are non-null by now, so this means an allocation failure. The attachments
  // were moved into report_ first so that one ReleaseCollected returns them.
  if (!meta) {
    ReleaseCollected();
    SetStatus("Network error.");
    state_ = kFailed;
    return;
  }
  report_.meta = std::move(*meta);
  report_.has_meta = true;

  ReportPayload p;
  p.meta = report_.meta.c_str();
  p.meta_size = report_.meta.size();
  p.save = report_.save;
  p.save_size = report_.save_size;
  p.save_name = report_.save_name;
  p.screenshot = report_.screenshot;
  p.screenshot_size = report_.screenshot_size;
  p.log = report_.log;
  p.log_size = report_.log_size;
  HttpRequestRecord* request = nullptr;
  ReportRequestResult opened = OpenReportRequest(config_.transport, config_.base_url, Key(), p, &request);
  if (opened == ReportRequestResult::kOpened) {
    // report_ stays filled while sending, because Evaluate may still have to spool it.
    request_ = request;
    SetStatus("Sending...");
    state_ = kSending;
    return;
  }
  // A refused key is spooled as well, so the report can go out once the key is corrected.
  SpoolCollected();
  ReleaseCollected();
  SetStatus(opened == ReportRequestResult::kKeyRefused ? "Upload key rejected - check your key."
                                                       : "Network error.");
  state_ = kFailed;
}

// request_ is cleared first so that the destructor cannot free the same request again. r starts at
// 1, so a transport without perform counts as no answer.
void BugReporter::FinishUpload() {
  HttpRequestRecord* request = request_;
  request_ = nullptr;
  int status = 0;
  int r = 1;
  if (request && config_.transport && config_.transport->perform)
    r = config_.transport->perform(request, &status, nullptr, nullptr);
  else if (request && config_.transport && config_.transport->free_request)
    config_.transport->free_request(request);
  Evaluate(r == 0, status);
}

void BugReporter::Evaluate(bool answered, int status) {
  if (!answered) {
    SpoolCollected();
    SetStatus("Network error - try again.");
    state_ = kFailed;
  } else if (status == 200 || status == 201) {
    SetStatus(report_.large_omitted ? "Report sent (large attachment omitted)."
                                    : "Report sent. Thank you!");
    state_ = kSent;
  } else {
    // The single codes are tested before the 400 to 499 range that contains them. A 503 is spooled
    // for a retry, while a 422 ends as "Report rejected (invalid)." and is dropped.
    if (IsRetryable(status)) SpoolCollected();
    if (status == 401 || status == 403)
      SetStatus("Not authorized - check your key.");
    else if (status == 413)
      SetStatus("Report too large.");
    else if (status == 429)
      SetStatus("Rate limited - try again later.");
    else if (status >= 400 && status <= 499)
      SetStatus("Report rejected (invalid).");
    else if (status >= 500)
      SetStatus("Server error - try again later.");
    else
      SetStatus("Unexpected response.");
    state_ = kFailed;
  }
  ReleaseCollected();
}

// Tries one report per call and leaves state_ alone. The status line changes on success alone, so
// failed retries do not overwrite what the player last read.
void BugReporter::SendSpooled() {
  int id = spool_.Oldest();
  if (id < 0) return;
  BugSpoolEntry entry;
  if (spool_.Read(id, &entry) != 0) {
    // An unreadable entry would otherwise stay the oldest and block the reports behind it.
    spool_.Remove(id);
    return;
  }
  int status = -1;
  const HttpTransportOps* t = config_.transport;
  if (t) {
    ReportPayload p;
    p.meta = entry.meta.c_str();
    p.meta_size = entry.meta.size();
    p.save = entry.save.data();
    p.save_size = entry.save.size();
    p.save_name = entry.save_name;
    p.screenshot = entry.screenshot.data();
    p.screenshot_size = entry.screenshot.size();
    p.log = entry.log.data();
    p.log_size = entry.log.size();
    HttpRequestRecord* request = nullptr;
    if (OpenReportRequest(t, config_.base_url, Key(), p, &request) == ReportRequestResult::kOpened) {
      int answered = 1;
      if (t->perform)
        answered = t->perform(request, &status, nullptr, nullptr);
      else if (t->free_request)
        t->free_request(request);
      // perform may have stored a status before failing; -1 sends the result to the back-off
      // branch.
      if (answered != 0) status = -1;
    }
  }
  if (status == 200 || status == 201) {
    spool_.Remove(id);
    retry_interval_ = kRetryFirst;
    SetStatus("Queued report sent.");
  } else if (status >= 400 && status <= 499 && status != 429 && status != 401 && status != 403) {
    // Rejected for good. A key problem (401, 403) keeps the report for a corrected key.
    spool_.Remove(id);
    retry_interval_ = kRetryFirst;
  } else {
    // From 5 seconds the wait grows to 10, 20, 40 and then 60, where kRetryMax holds it.
    retry_interval_ = std::min(retry_interval_ * 2.0, kRetryMax);
  }
}

// Runs the same steps without Tick. A failed report returns 1 even when it was spooled for later.
int BugReporter::SubmitBlocking(const BugReporterConfig* config, int category, const char* description) {
  BugReporter* r = Create(config);
  if (!r) return 1;
  r->category_ = category;
  r->include_screenshot_ = false;
  r->include_savegame_ = config->get_savegame != nullptr;
  r->SetDescription(description);
  r->Submit();
  // Two passes are enough: Collect ends in sending or failed, and FinishUpload in sent or failed.
  // The count is just a backstop.
  for (int i = 0; i < 10000 && r->state_ != kSent && r->state_ != kFailed; ++i) {
    if (r->state_ == kCollecting)
      r->Collect();
    else if (r->state_ == kSending)
      r->FinishUpload();
    else
      r->RetryStep(0.05);
  }
  int result = r->state_ == kSent ? 0 : 1;
  Destroy(r);
  return result;
}

}  // namespace drev::tools
