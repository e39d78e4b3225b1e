#pragma once
// Tunables: VORLEN_* switches and numbers looked up in the process environment first,
// then in the optional key file chosen at start-up ("vorlen_env.cfg").
#include <map>
#include <string>
#include <string_view>

namespace drev::engine {

// The value text, or null when the tunable is set nowhere. The text stays valid for the run.
const char* GetEnvConfig(const char* name);
// Sets the key-file path (null: none). The key table is built once, by the first lookup
// that reaches it; later path changes have no effect on an already built table.
void SetEnvConfigFile(const char* path);
std::string EnvConfigFilePath();

// Start-up choice of the key file: the first of "vorlen_env.cfg" and
// "assets/vorlen_env.cfg" below the working directory that exists becomes the key file
// (logged). Returns the chosen path, or an empty text when neither exists.
std::string ChooseEnvConfigFile();

// The key-file rules: "key=value" lines, "#" and "/" comments, one CR before the LF
// dropped, nothing trimmed, later keys win, legacy DREV_ keys skipped with a warning
// that names `path`.
std::map<std::string, std::string> ParseEnvKeyText(std::string_view text, const char* path);

// The reading conventions readers choose from.
bool EnvPresent(const char* name);          // any value, even empty
bool EnvFirstCharOne(const char* name);     // value begins with "1"
bool EnvNotZero(const char* name);          // non-empty and not beginning with "0"
int EnvInt(const char* name, int fallback);           // atoi semantics
double EnvDouble(const char* name, double fallback);  // atof semantics

// VORLEN_POSE_COHERENCE_LOG read once ("1..." switches the coherence log on).
bool PoseCoherenceLogEnabled();
// VORLEN_PERF_TRACE read once (any value switches the performance traces on).
bool IsPerfTraceEnabled();
// Tests only: 1 or 0 forces the performance-trace switch, -1 returns it to the tunable.
void SetPerfTraceForTest(int on);

// Tests only: forget the key file and its table so the next lookup builds it again.
void ResetEnvConfigForTest();

}  // namespace drev::engine
