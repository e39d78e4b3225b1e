#include "tools/bug_report_attachments.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

#include "app/base/log.h"
#include "tools/bug_reporter.h"

namespace drev::tools {

namespace {

constexpr char kNoGameNote[] = "DREV-REPORT: no active game (report filed from the menu)\n";

struct CrashWorker {
  std::mutex lock;
  std::thread thread;
};
CrashWorker& Worker() {
  static CrashWorker worker;
  return worker;
}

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
  if (BugReporter::SubmitBlocking(&config, BugReporter::kCrash, description.c_str()) == 0) {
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

const char* AttachmentKey(void* user_data) {
  auto* a = static_cast<ReportAttachments*>(user_data);
  return a ? a->key.c_str() : "";
}

int AttachmentSavegame(void* user_data, uint8_t** data, size_t* size, char name[64]) {
  auto* a = static_cast<ReportAttachments*>(user_data);
  if (!data || !size || !name) return 1;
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

std::string CrashReportDescription(const std::string& markerText) {
  return "[auto] crash report from previous run\n" + markerText;
}

bool StartPendingCrashReport(const CrashReportJob& job) {
  std::ifstream in(job.markerPath, std::ios::binary);
  if (!in) return false;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  if (text.empty()) {
    std::remove(job.markerPath.c_str());
    return false;
  }
  if (!job.settings.reporting_enabled()) {
    LogMessage(1, "F824: a crash report from the previous run waits; reporting is off (set VORLEN_ENDPOINT)");
    return false;
  }
  JoinCrashReport();
  auto copy = std::make_shared<CrashReportJob>(job);
  CrashWorker& w = Worker();
  std::lock_guard<std::mutex> guard(w.lock);
  try {
    w.thread = std::thread(&RunCrashReport, copy, CrashReportDescription(text));
  } catch (const std::exception&) {
    LogMessage(1, "F824: the crash report could not be started - kept for next launch");
    return false;
  }
  return true;
}

void JoinCrashReport() {
  CrashWorker& w = Worker();
  std::lock_guard<std::mutex> guard(w.lock);
  if (!w.thread.joinable()) return;
  LogMessage(0, "F824: waiting for the crash report upload to finish");
  w.thread.join();
}

}  // namespace drev::tools
