#pragma once
// What bug reports carry besides the player's text, and the start-up crash report: the
// upload key getter, the savegame attachment ("Save/Feedback.sav" under the user-data
// folder, or a short note when no game runs), and the sending of a crash marker left by
// the previous run on a worker that is joined at shutdown.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "tools/bug_report_settings.h"
#include "tools/http_transport.h"

namespace drev::tools {

// The platform reports name: the one the program runs on.
const char* ReportPlatformName();

// What the diagnostics text reports; the program fills it from the renderer, the VR
// runtime and the engine client.
struct DiagnosticsInputs {
  std::string build;
  std::string platform = ReportPlatformName();
  std::string vrRuntime, vrSystem, vrProfile;
  int controllerKind = 0;
  int eyeWidth = 0, eyeHeight = 0, msaa = 0;
  int mission = -1, level = -1;
  std::string perfSummary;
  std::string weaponKey;  // the current weapon's key; empty: none
  // A console variable's value; false when it does not exist. Empty: no engine client (no
  // variable lines).
  std::function<bool(const char* name, float* value)> readVar;
};
constexpr size_t kDiagnosticsBufferBytes = 49152;
// The diagnostics text: header, build and platform, VR facts, mission, the performance
// summary, the console variables and the log's newest whole lines; at most 49151 bytes.
std::string BuildDiagnosticsText(const DiagnosticsInputs& in);

// BugReporterConfig callbacks. user_data: a ReportAttachments.
struct ReportAttachments {
  virtual ~ReportAttachments() = default;
  std::string key;        // the upload key; empty: none
  std::string savegame;   // the feedback save's path
  // Called for the diagnostics text; null: no log part.
  std::function<DiagnosticsInputs()> diagnostics;
  // The "Record replay" setting ("vr_replay_record"); null: no such row on the form.
  std::function<int()> getReplayRecord;
  std::function<void(int on)> setReplayRecord;
};
// The diagnostics text in a new buffer (without a terminating zero); 1 when there is none.
int AttachmentLog(void* user_data, uint8_t** data, size_t* size);
const char* AttachmentKey(void* user_data);
// The save whole ("feedback.sav"), or "no-active-game.txt" with a one-line note when it is
// missing or empty; 1 only when no buffer can be had.
int AttachmentSavegame(void* user_data, uint8_t** data, size_t* size, char name[64]);
void AttachmentFree(void* user_data, void* buffer);
// 1 or 0; 0 without a getter.
int AttachmentReplayRecord(void* user_data);
// Stores 1 for a nonzero argument, else 0.
void AttachmentSetReplayRecord(void* user_data, int on);

// The crash report's description: the prefix and the marker's text.
std::string CrashReportDescription(const std::string& markerText);

struct CrashReportJob {
  std::string markerPath;
  std::string build;
  BugReportSettings settings;
  // Null: the HTTP client's own table.
  const HttpTransportOps* transport = nullptr;
};
// Reads the marker: missing does nothing, empty is deleted; otherwise the report goes out
// on a worker (the marker deleted once it is filed, kept when not). True when a worker
// started.
bool StartPendingCrashReport(const CrashReportJob& job);
// Waits for the worker, saying so in the log when it still runs. Safe to call any time.
void JoinCrashReport();

}  // namespace drev::tools
