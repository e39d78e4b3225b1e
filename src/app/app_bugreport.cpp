#include "app/app_bugreport.h"

#include "app/base/user_path.h"
#include "bug_report_services.h"
#include "tools/bug_report_attachments.h"

namespace {

void SubmitPendingCrashReport(const char* build) {
  drev::tools::CrashReportJob job;
  job.markerPath = drev::engine::MakeUserPath("crash-pending.txt");
  job.build = build ? build : "";
  job.settings = drev::tools::LoadBugReportSettings();
  drev::tools::StartPendingCrashReport(job);
}

const KRBugReportServices kBugReportServices = {&SubmitPendingCrashReport};

}  // namespace

void InstallBugReportServices() { BugReportServicesSlot() = &kBugReportServices; }

void RemoveBugReportServices() {
  if (BugReportServicesSlot() == &kBugReportServices) BugReportServicesSlot() = nullptr;
  drev::tools::JoinCrashReport();
}
