#pragma once
// Where bug reports go and with which key. Nothing is compiled in: without the tunable
// VORLEN_ENDPOINT reporting stays off. The upload key comes from VORLEN_KEY (default:
// none) and is never logged or shown; Describe() only says whether one is set.
#include <string>

namespace drev::tools {

// Tunable lookup: value text or null. Null selects the program's tunables
// (environment, then the key file).
using TunableLookup = const char* (*)(const char* name);

struct BugReportSettings {
  std::string endpoint;   // VORLEN_ENDPOINT; empty: reporting off
  std::string spool_dir;  // VORLEN_SPOOL; empty: no spool
  std::string key;        // VORLEN_KEY; empty: no Authorization header

  bool reporting_enabled() const { return !endpoint.empty(); }
  // One line for the log, without the key.
  std::string Describe() const;

  BugReportSettings() = default;
  BugReportSettings(const BugReportSettings&) = default;
  BugReportSettings& operator=(const BugReportSettings&) = default;
  ~BugReportSettings();
};

BugReportSettings LoadBugReportSettings(TunableLookup lookup = nullptr);

}  // namespace drev::tools
