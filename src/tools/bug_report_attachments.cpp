/*
 * Gathers what a bug report carries besides the player's words, and sends the report of an earlier
 * crash in the background. The Attachment callbacks take a ReportAttachments as user_data and hand
 * out malloc buffers, to be released through AttachmentFree. The log part is text assembled under
 * one fixed byte limit: facts first, then console variables, then as much recent log as still
 * fits. For a crash, StartPendingCrashReport reads the marker file and gives a copy of the job to
 * a single shared worker thread, which JoinCrashReport waits for.
 */
#include "tools/bug_report_attachments.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>
#include <algorithm>
#include <atomic>

#include "app/base/log.h"
#include "tools/bug_reporter.h"

namespace drev::tools {

namespace {

constexpr char kNoGameNote[] = "DREV-REPORT: no active game (report filed from the menu)\n";

// `lock` guards `thread`. The worker itself must not take it, because JoinCrashReport holds it
// while joining; that is why `uploading` is atomic instead.
struct CrashWorker {
  std::mutex lock;
  std::thread thread;
  std::atomic<bool> uploading{false};  // from the start until the report's outcome is logged
};
// Built on first use and destroyed at program exit. Destroying a joinable std::thread ends the
// program, so JoinCrashReport has to run before that.
CrashWorker& Worker() {
  static CrashWorker worker;
  return worker;
}

// Runs on the worker. The config holds bare pointers into `job`, `attachments` and `own`, so all
// three must outlive SubmitBlocking. Only the key callback is set here, so neither savegame nor
// log callback is passed.
void RunCrashReport(std::shared_ptr<CrashReportJob> job, std::string description) {
  HttpTransportOps own{};
  if (!job->transport) InitHttpTransportOps(&own);
  ReportAttachments attachments;
  attachments.key = job->settings.key;
  BugReporterConfig config{};
  config.base_url = job->settings.endpoint.c_str();
  config.game_id = "drev";
  config.build_version = job->build.c_str();
  config.platform = ReportPlatformName();
  config.hide_on_screen_keyboard = 1;
  config.user_data = &attachments;
  config.get_key = &AttachmentKey;
  config.transport = job->transport ? job->transport : &own;
  const bool sent = BugReporter::SubmitBlocking(&config, BugReporter::kCrash, description.c_str()) == 0;
  Worker().uploading.store(false);  // the upload is over; what is left takes no waiting
  if (sent) {
    // The marker goes only after a successful submit. While it stays on disk, the next launch
    // finds it and tries again.
    std::remove(job->markerPath.c_str());
    LogMessage(0, "F824: crash report from previous run filed");
  } else {
    LogMessage(1, "F824: crash report submit failed - kept for next launch");
  }
}

}  // namespace

const char* ReportPlatformName() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "macos";
#else
  return "linux";
#endif
}

int AttachmentReplayRecord(void* user_data) {
  auto* a = static_cast<ReportAttachments*>(user_data);
  return a && a->getReplayRecord && a->getReplayRecord() != 0 ? 1 : 0;
}

void AttachmentSetReplayRecord(void* user_data, int on) {
  auto* a = static_cast<ReportAttachments*>(user_data);
  if (a && a->setReplayRecord) a->setReplayRecord(on != 0 ? 1 : 0);
}

const char* AttachmentKey(void* user_data) {
  auto* a = static_cast<ReportAttachments*>(user_data);
  return a ? a->key.c_str() : "";
}

int AttachmentSavegame(void* user_data, uint8_t** data, size_t* size, char name[64]) {
  auto* a = static_cast<ReportAttachments*>(user_data);
  if (!data || !size || !name) return 1;
  // A missing path, an unreadable or empty file, or a failed allocation all fall through to the
  // note below, so a null user_data still yields an attachment.
  if (a && !a->savegame.empty()) {
    std::ifstream in(a->savegame, std::ios::binary);
    if (in) {
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!bytes.empty()) {
        if (auto* buffer = static_cast<uint8_t*>(std::malloc(bytes.size()))) {
          std::memcpy(buffer, bytes.data(), bytes.size());
          *data = buffer;
          *size = bytes.size();
          std::snprintf(name, 64, "%s", "feedback.sav");
          return 0;
        }
      }
    }
  }
  constexpr size_t n = sizeof kNoGameNote - 1;
  auto* buffer = static_cast<uint8_t*>(std::malloc(n));
  if (!buffer) return 1;
  std::memcpy(buffer, kNoGameNote, n);
  *data = buffer;
  *size = n;
  std::snprintf(name, 64, "%s", "no-active-game.txt");
  return 0;
}

void AttachmentFree(void*, void* buffer) { std::free(buffer); }

namespace {

// Appends what fits of the text, keeping the whole at most kDiagnosticsBufferBytes - 1.
void AppendCut(std::string& out, std::string_view text) {
  // The inner min keeps the unsigned subtraction from wrapping. With 49150 bytes in `out` the room
  // is 1; at 49151 it is 0 and nothing is added.
  const size_t room = kDiagnosticsBufferBytes - 1 - std::min(out.size(), kDiagnosticsBufferBytes - 1);
  out.append(text.substr(0, std::min(room, text.size())));
}

template <typename... Args>
void AppendFormat(std::string& out, const char* format, Args... args) {
  char line[1024];
  const int n = std::snprintf(line, sizeof line, format, args...);
  // snprintf returns the length the full text would have had, so a result of 1500 is clamped to
  // the 1023 bytes really in `line`.
  if (n > 0) AppendCut(out, std::string_view(line, std::min<size_t>(static_cast<size_t>(n), sizeof line - 1)));
}

}  // namespace

std::string BuildDiagnosticsText(const DiagnosticsInputs& in) {
  std::string out;
  out.reserve(kDiagnosticsBufferBytes);
  AppendCut(out, "== VorLen diagnostics (F1831) ==\n");
  AppendFormat(out, "build=%s platform=%s\n", in.build.c_str(), in.platform.c_str());
  AppendFormat(out, "xr.runtime=%s\nxr.system=%s\n", in.vrRuntime.c_str(), in.vrSystem.c_str());
  // Only the low byte is printed, so a kind of -1 shows as 255.
  AppendFormat(out, "xr.profile=%.255s controllerKind=%d\n", in.vrProfile.c_str(), in.controllerKind & 0xFF);
  AppendFormat(out, "eye=%dx%d msaa=%d mission=%d level=%d\n", in.eyeWidth, in.eyeHeight, in.msaa, in.mission,
               in.level);
  AppendCut(out, in.perfSummary);
  AppendCut(out, "\n-- cvars --\n");
  if (in.readVar) {
    static const char* const kNames[] = {
        "vr_main_hand",    "vr_hcal_l0",     "vr_hcal_l1",     "vr_hcal_l2",        "vr_hcal_l3",
        "vr_hcal_r0",      "vr_hcal_r1",     "vr_hcal_r2",     "vr_hcal_r3",        "vr_leg_walk_ups",
        "vr_leg_run_ups",  "vr_gait_speed_mps", "vr_msaa",     "vr_refresh_hz",     "vr_render_scale",
        "r_shadows",       "vr_dev_panel",   "vr_body_back_m", "vr_lean_radius_m"};
    static const char* const kGun[] = {"vr_gun_x", "vr_gun_y", "vr_gun_z", "vr_gun_pitch", "vr_gun_yaw", "vr_gun_roll"};
    std::vector<std::string> names(std::begin(kNames), std::end(kNames));
    for (const char* gun : kGun) {
      names.emplace_back(gun);
      // The per-weapon variant follows its plain name, as in "vr_gun_x@" plus the key.
      if (!in.weaponKey.empty()) names.push_back(std::string(gun) + "@" + in.weaponKey);
    }
    int lines = 0;
    for (const std::string& name : names) {
      // The list holds 19 names plus 6 gun names, or 12 with a weapon key: 31 at most, so the cap
      // matters only if the lists grow.
      if (lines++ >= 40) break;
      // The headset refresh line keeps its report label; the program's variable is "vr_refresh_rate".
      const char* variable = name == "vr_refresh_hz" ? "vr_refresh_rate" : name.c_str();
      float value = 0;
      char text[32];
      if (in.readVar(variable, &value)) std::snprintf(text, sizeof text, "%.5g", value);
      else std::snprintf(text, sizeof text, "unset");
      // The cut to 47 bytes affects only the printed name; the lookup above used the full one.
      AppendFormat(out, "%.47s=%.31s\n", name.c_str(), text);
    }
  }
  // The heading below takes 15 bytes. From at most 49135 it ends at 49150 or less, so it is never
  // cut and `room` further down cannot wrap.
  if (out.size() >= 49136) return out;
  AppendCut(out, "-- log tail --\n");
  // The newest lines that fit in the whole buffer, written oldest first.
  const std::vector<std::string> newest = LogRing::Instance().NewestLines();
  size_t total = 0, taken = 0;
  // Counts whole lines, each with its line feed, against the entire buffer; the space already used
  // is taken off afterwards.
  while (taken < newest.size() && total + newest[taken].size() + 1 <= kDiagnosticsBufferBytes - 1) {
    total += newest[taken].size() + 1;
    ++taken;
  }
  std::string tail;
  tail.reserve(total);
  for (size_t i = taken; i-- > 0;) {
    tail += newest[i];
    tail += '\n';
  }
  const size_t room = kDiagnosticsBufferBytes - 1 - out.size();
  if (tail.size() > room) {
    size_t skip = tail.size() - room;
    // Moves the cut forward to a line start. The search begins one byte early so that a cut
    // already on a line start stays there: for "aa\nbb\n" with room 3, skip is 3, the feed at 2 is
    // found and "bb\n" remains whole.
    const size_t feed = tail.find('\n', skip > 0 ? skip - 1 : 0);
    skip = feed == std::string::npos ? tail.size() : feed + 1;
    tail.erase(0, skip);
  }
  out += tail;
  return out;
}

// Builds the text afresh on each call through the `diagnostics` getter.
int AttachmentLog(void* user_data, uint8_t** data, size_t* size) {
  auto* a = static_cast<ReportAttachments*>(user_data);
  if (!a || !a->diagnostics || !data || !size) return 1;
  const std::string text = BuildDiagnosticsText(a->diagnostics());
  if (text.empty()) return 1;
  auto* buffer = static_cast<uint8_t*>(std::malloc(text.size()));
  if (!buffer) return 1;
  std::memcpy(buffer, text.data(), text.size());
  *data = buffer;
  *size = text.size();
  return 0;
}

std::string CrashReportDescription(const std::string& markerText) {
  return "[auto] crash report from previous run\n" + markerText;
}

bool StartPendingCrashReport(const CrashReportJob& job) {
  std::ifstream in(job.markerPath, std::ios::binary);
  if (!in) return false;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Closed before the removal below, since Windows refuses to delete a file that is still open
  // this way.
  in.close();
  if (text.empty()) {
    std::remove(job.markerPath.c_str());
    return false;
  }
  if (!job.settings.reporting_enabled()) {
    LogMessage(1, "[bugreport] a crash report from the previous run waits; reporting is off (set VORLEN_ENDPOINT)");
    return false;
  }
  // Assigning to a joinable std::thread ends the program, so an earlier worker is joined first.
  // This must come before the guard, as JoinCrashReport takes the same non-recursive mutex.
  JoinCrashReport();
  // The worker may outlive the caller's job, so it shares a copy. `transport` is copied as a
  // pointer only; its table must stay valid until the join.
  auto copy = std::make_shared<CrashReportJob>(job);
  CrashWorker& w = Worker();
  std::lock_guard<std::mutex> guard(w.lock);
  // Set before the thread starts; set afterwards, it could overwrite the false of a worker that
  // had already finished.
  w.uploading.store(true);
  try {
    // The constructor throws when no thread can be had; the flag is then cleared and the marker is
    // left in place.
    w.thread = std::thread(&RunCrashReport, copy, CrashReportDescription(text));
  } catch (const std::exception&) {
    w.uploading.store(false);
    LogMessage(1, "[bugreport] the crash report could not be started - kept for next launch");
    return false;
  }
  return true;
}

// Blocks until the worker ends, holding the lock throughout. After a join the thread is no longer
// joinable, so a repeated call returns at once.
void JoinCrashReport() {
  CrashWorker& w = Worker();
  std::lock_guard<std::mutex> guard(w.lock);
  if (!w.thread.joinable()) return;
  if (w.uploading.load()) LogMessage(0, "[bugreport] waiting for the crash report upload to finish");
  w.thread.join();
}

}  // namespace drev::tools
