#pragma once
// The engine's bug-report operations for game code. The engine installs the table at
// start-up when the program has the bug reporter; it is null otherwise.
#include <cstdint>

struct KRBugReportServices {
  // Sends the previous run's crash marker, if any, on a worker of its own (joined when the
  // engine shuts down); the build string goes with the report.
  void (*SubmitPendingCrashReport)(const char* build);
};

// The process-wide slot the engine fills; game code reads it with GetBugReportServices.
inline const KRBugReportServices*& BugReportServicesSlot() {
  static const KRBugReportServices* services = nullptr;
  return services;
}
inline const KRBugReportServices* GetBugReportServices() { return BugReportServicesSlot(); }
