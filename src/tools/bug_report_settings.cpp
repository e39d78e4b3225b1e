/*
 * Fills the bug report settings from three tunables, sums them up in a line that leaves the key's
 * value out, and overwrites the key when a settings object dies.
 */
#include "tools/bug_report_settings.h"

#include "app/base/env_config.h"

#include <cstring>

namespace drev::tools {

BugReportSettings::~BugReportSettings() {
  if (!key.empty()) explicit_bzero(key.data(), key.size());
}

std::string BugReportSettings::Describe() const {
  if (!reporting_enabled()) return "bug reports: off (VORLEN_ENDPOINT not set)";
  return "bug reports: endpoint " + endpoint + ", spool " + (spool_dir.empty() ? "off" : spool_dir) +
         ", upload key " + (key.empty() ? "not set" : "set");
}

BugReportSettings LoadBugReportSettings(TunableLookup lookup) {
  auto get = [&](const char* name) -> std::string {
    // A null value becomes an empty string, which reporting_enabled() reads as off.
    const char* v = lookup ? lookup(name) : engine::GetEnvConfig(name);
    return v ? v : "";
  };
  BugReportSettings s;
  s.endpoint = get("VORLEN_ENDPOINT");
  s.spool_dir = get("VORLEN_SPOOL");
  s.key = get("VORLEN_KEY");
  return s;
}

}  // namespace drev::tools
