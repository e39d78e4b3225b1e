#pragma once
// Turns a player's description into an uploaded bug report: collects the attachments
// through the host's callbacks, builds the metadata, sends one multipart POST through the
// HTTP transport, reports the outcome in a one-line status text and keeps reports that
// failed for a passing reason in the spool, retried with a growing interval.
// No lock: the host lets one thread at a time use a reporter.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tools/bug_spool.h"
#include "tools/http_transport.h"

namespace drev::tools {

struct BugFormInput;
struct BugFormDrawOps;
struct BugFormState;

struct BugReporterConfig {
  const char* base_url;   // "/v1/bugs" is appended; required
  const char* game_id;    // required
  const char* build_version;
  const char* platform;
  const char* spool_dir;  // null or empty: no spool
  uint8_t hide_on_screen_keyboard;
  void* user_data;
  const char* (*get_key)(void* user_data);
  int (*get_savegame)(void* user_data, uint8_t** data, size_t* size, char name[64]);
  void (*free_buffer)(void* user_data, void* buffer);
  int (*get_screenshot)(void* user_data, uint8_t** data, size_t* size);
  int (*get_log)(void* user_data, uint8_t** data, size_t* size);
  int (*get_replay_record)(void* user_data);
  void (*set_replay_record)(void* user_data, int on);
  const HttpTransportOps* transport;
};

class BugReporter {
 public:
  enum State : int { kIdle = 0, kCollecting = 1, kSending = 2, kSent = 3, kFailed = 4 };
  enum Category : int { kCrash = 0, kGraphics = 1, kAudio = 2, kGameplay = 3 };

  static constexpr size_t kDescriptionMaxBytes = 8000;
  static constexpr size_t kScreenshotMaxBytes = 8u * 1024u * 1024u;
  static constexpr size_t kLogMaxBytes = 4u * 1024u * 1024u;
  static constexpr double kRetryFirst = 5.0;
  static constexpr double kRetryMax = 60.0;

  // Null when the config, its base_url (null or empty: reporting is off) or its game_id
  // is missing.
  static BugReporter* Create(const BugReporterConfig* config);
  static void Destroy(BugReporter* reporter);
  static void Open(BugReporter* reporter);
  static bool IsOpen(const BugReporter* reporter);
  static void Tick(BugReporter* reporter, double dt);
  // Whether a tick of dt would wait on the network: an upload, or a due retry of a spooled
  // report.
  bool TickWouldSend(double dt) const;
  static const char* StatusText(const BugReporter* reporter);
  // Collects and sends one report without a form; 0 when it was sent, 1 otherwise.
  static int SubmitBlocking(const BugReporterConfig* config, int category, const char* description);

  // The form ("Report a Bug", bug_form.h): one frame built from the input in a form space of
  // width x height; a closed form builds an empty frame.
  static void FeedInput(BugReporter* reporter, const BugFormInput* input, int32_t width, int32_t height);
  // The frame's commands through the host's callbacks (its measurement installed first); the
  // number of commands.
  static int Render(BugReporter* reporter, const BugFormDrawOps* ops);
  BugFormState& Form();

  // The form's "Submit": states 0, 3 and 4 go to collecting; ignored otherwise.
  bool Submit();
  void Close() { open_ = false; }
  // Cut to kDescriptionMaxBytes, at a UTF-8 character boundary.
  void SetDescription(const char* text);
  const std::string& description() const { return description_; }
  void SetCategory(int category) { category_ = category; }
  int category() const { return category_; }
  void SetIncludeSavegame(bool on) { include_savegame_ = on; }
  bool include_savegame() const { return include_savegame_; }
  void SetIncludeScreenshot(bool on) { include_screenshot_ = on; }
  bool include_screenshot() const { return include_screenshot_; }
  int state() const { return state_; }
  const BugReporterConfig& config() const { return config_; }
  const BugSpool& spool() const { return spool_; }
  double retry_interval() const { return retry_interval_; }
  // The status line, at most 127 bytes.
  void SetStatus(const char* text);

  ~BugReporter();

 private:
  struct Collected {
    std::string meta;
    bool has_meta = false;
    uint8_t* save = nullptr;
    size_t save_size = 0;
    char save_name[64] = {};
    uint8_t* screenshot = nullptr;
    size_t screenshot_size = 0;
    uint8_t* log = nullptr;
    size_t log_size = 0;
    bool large_omitted = false;
  };

  explicit BugReporter(const BugReporterConfig& config);
  void Collect();
  void FinishUpload();
  void Evaluate(bool answered, int status);
  void RetryStep(double dt);
  void SendSpooled();
  void SpoolCollected();
  void ReleaseCollected();
  void ReturnBuffer(uint8_t*& buffer, size_t& size);
  const char* Key() const;

  BugReporterConfig config_;
  bool open_ = false;
  int category_ = kCrash;
  bool include_savegame_ = true;
  bool include_screenshot_ = false;
  int state_ = kIdle;
  HttpRequestRecord* request_ = nullptr;
  BugSpool spool_;
  double retry_timer_ = 0.0;
  double retry_interval_ = kRetryFirst;
  Collected report_;
  std::string description_;
  std::string status_ = "Ready to send.";
  std::unique_ptr<BugFormState> form_;
};

const char* BugCategoryName(int category);

}  // namespace drev::tools
