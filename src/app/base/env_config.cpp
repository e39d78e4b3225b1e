/*
 * Looks up settings by name, first in the process environment and then in a key=value file, and
 * reads the text as switches or numbers. The typed readers go through GetEnvConfig. The file is
 * parsed once, by the first lookup that misses the environment while a path is set, so the path
 * must be chosen before that. The mutex guards the path; lookups read the table without it,
 * relying on call_once to make the finished build visible to them.
 */
#include "app/base/env_config.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>

#include "app/base/log.h"

namespace drev::engine {
namespace {

// A once_flag can be neither reset nor moved, so it sits behind a pointer that the test reset can
// replace.
struct KeyTable {
  std::mutex path_mutex;
  std::string path;
  // Rebuilt only by tests; during a run it is built once under `once`.
  std::unique_ptr<std::once_flag> once = std::make_unique<std::once_flag>();
  std::map<std::string, std::string> table;
};

KeyTable& Keys() {
  static KeyTable keys;
  return keys;
}

void BuildTable(KeyTable& keys) {
  std::string path;
  {
    std::lock_guard<std::mutex> lock(keys.path_mutex);
    path = keys.path;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return;  // a missing key file is not an error
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  keys.table = ParseEnvKeyText(text, path.c_str());
}

bool FileExists(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::map<std::string, std::string> ParseEnvKeyText(std::string_view text, const char* path) {
  std::map<std::string, std::string> table;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Only the first character is tested, so " #a=1" with a leading space is stored under the key
    // " #a".
    if (line.empty() || line[0] == '#' || line[0] == '/') continue;
    // Splitting at the first '=' lets a value contain more of them: "A=b=c" gives key "A" and
    // value "b=c".
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key(line.substr(0, eq));
    if (key.size() > 4 && key.compare(0, 5, "DREV_") == 0) {
      LogMessage(1, "[env] %s: ignoring legacy key %s \xE2\x80\x94 rename it VORLEN_%s",
                 path ? path : "", key.c_str(), key.c_str() + 5);
      continue;
    }
    table[key] = std::string(line.substr(eq + 1));
  }
  return table;
}

const char* GetEnvConfig(const char* name) {
  if (!name) return nullptr;
  // A variable set to empty text still counts as found and hides the file's key.
  if (const char* value = std::getenv(name)) return value;
  KeyTable& keys = Keys();
  {
    std::lock_guard<std::mutex> lock(keys.path_mutex);
    // Leaving before call_once keeps the flag unspent, so a path set later is still read.
    if (keys.path.empty()) return nullptr;
  }
  std::call_once(*keys.once, [&keys] { BuildTable(keys); });
  auto it = keys.table.find(name);
  return it == keys.table.end() ? nullptr : it->second.c_str();
}

void SetEnvConfigFile(const char* path) {
  KeyTable& keys = Keys();
  std::lock_guard<std::mutex> lock(keys.path_mutex);
  keys.path = path ? path : "";
}

std::string EnvConfigFilePath() {
  KeyTable& keys = Keys();
  std::lock_guard<std::mutex> lock(keys.path_mutex);
  return keys.path;
}

std::string ChooseEnvConfigFile() {
  for (const char* candidate : {"vorlen_env.cfg", "assets/vorlen_env.cfg"}) {
    if (FileExists(candidate)) {
      SetEnvConfigFile(candidate);
      LogMessage(0, "[env] bundled config: %s", candidate);
      return candidate;
    }
  }
  return {};
}

bool EnvPresent(const char* name) { return GetEnvConfig(name) != nullptr; }

bool EnvFirstCharOne(const char* name) {
  const char* v = GetEnvConfig(name);
  return v && v[0] == '1';
}

// "off" and "false" count as on, "0.5" as off.
bool EnvNotZero(const char* name) {
  const char* v = GetEnvConfig(name);
  return v && v[0] != '\0' && v[0] != '0';
}

// The fallback covers just an unset name: text such as "abc" gives 0.
int EnvInt(const char* name, int fallback) {
  const char* v = GetEnvConfig(name);
  return v ? std::atoi(v) : fallback;
}

double EnvDouble(const char* name, double fallback) {
  const char* v = GetEnvConfig(name);
  return v ? std::atof(v) : fallback;
}

bool PoseCoherenceLogEnabled() {
  static const bool enabled = EnvFirstCharOne("VORLEN_POSE_COHERENCE_LOG");
  return enabled;
}

namespace {
std::atomic<int> g_perf_trace_override{-1};
}

bool IsPerfTraceEnabled() {
  const int forced = g_perf_trace_override.load(std::memory_order_relaxed);
  // The override is checked before the cached switch, so a test can change the answer after first
  // use.
  if (forced >= 0) return forced != 0;
  static const bool enabled = EnvPresent("VORLEN_PERF_TRACE");
  return enabled;
}

void SetPerfTraceForTest(int on) { g_perf_trace_override.store(on, std::memory_order_relaxed); }

// Clearing the table frees the texts that earlier lookups returned from it. Switches already
// cached in function statics keep their values.
void ResetEnvConfigForTest() {
  KeyTable& keys = Keys();
  std::lock_guard<std::mutex> lock(keys.path_mutex);
  keys.path.clear();
  keys.table.clear();
  keys.once = std::make_unique<std::once_flag>();
}

}  // namespace drev::engine
