/*
 * Stores console variables by name and moves them to and from the text of a config file.
 * Registration, lookup and unsetting go through one map under a shared mutex, while the numeric
 * values are atomics that readers load without it. Unsetting only marks a record, so pointers to
 * it stay valid and registering the name again revives the same object. Each registration or unset
 * raises a generation number, by which CVarHandle knows when to look its variable up again. Save
 * writes what Serialize produces, in the line form that ExecText reads back.
 */
#include "app/base/cvar.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string_view>
#include <vector>

#include "app/base/log.h"
#include "app/base/user_path.h"

namespace drev::engine {
namespace {

int FloatToIntTrunc(float value) {
  if (!(value == value)) return 0;  // NaN
  if (value >= 2147483647.0f) return INT_MAX;
  if (value <= -2147483648.0f) return INT_MIN;
  return static_cast<int>(value);
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  // write() may take only part of the text or be interrupted, so it goes on from the bytes already
  // accepted.
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads a double-quoted name at text (which begins with the quote); backslash escapes a
// quote or a backslash. Returns false when unterminated or something follows it.
bool ReadQuotedName(std::string_view text, std::string* out) {
  if (text.empty() || text[0] != '"') return false;
  std::string name;
  size_t i = 1;
  for (; i < text.size(); ++i) {
    char c = text[i];
    // A backslash before any other character is kept as an ordinary one. This undoes exactly what
    // AppendQuoted adds.
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) {
      name += text[++i];
    } else if (c == '"') {
      break;
    } else {
      name += c;
    }
  }
  // The loop stops on the closing quote, which must be the last character; reaching the end means
  // there was none. An empty name is refused as well.
  if (i >= text.size() || i + 1 != text.size() || name.empty()) return false;
  *out = std::move(name);
  return true;
}

// A saved line is read back by ExecText: the name ends at the first space, a line feed
// ends the line, and a line starting with '/' or '#' is a comment. A variable that would
// not read back as itself (or would set a different one) is left out of the file.
bool ReadsBackWhole(const std::string& name, const std::string& text, bool set_line) {
  if (name.empty() || name.find('\n') != std::string::npos) return false;
  if (!set_line) return true;  // withdrawal names are quoted
  return name.find(' ') == std::string::npos && name[0] != '/' && name[0] != '#' &&
         text.find('\n') == std::string::npos;
}

void AppendQuoted(std::string* out, const std::string& name) {
  *out += '"';
  for (char c : name) {
    if (c == '"' || c == '\\') *out += '\\';
    *out += c;
  }
  *out += '"';
}

}  // namespace

// A double beyond the float range is turned into an infinity explicitly, since the cast would be
// undefined. Text that does not start with a number reads as 0.
float CVarTextToFloat(const char* text) {
  if (!text) return 0.0f;
  double d = std::strtod(text, nullptr);
  if (d > 3.4028234663852886e38) return INFINITY;
  if (d < -3.4028234663852886e38) return -INFINITY;
  return static_cast<float>(d);
}

int CVarTextToInt(const char* text) {
  if (!text) return 0;
  // strtoll saturates on overflow, so the two comparisons also catch numbers too long for 64 bits.
  long long v = std::strtoll(text, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// ---- CVar ----

void CVar::AssignText(const char* text) {
  text_ = text ? text : "";
  // Both numbers are parsed from the text separately, not one from the other: "1e3" gives the
  // float 1000 but the int 1, because integer parsing stops at the "e".
  value_.store(CVarTextToFloat(text_.c_str()), std::memory_order_relaxed);
  int_value_.store(CVarTextToInt(text_.c_str()), std::memory_order_relaxed);
}

void CVar::SetString(const char* text) {
  if (IsReadOnly()) return;
  AssignText(text);
}

void CVar::SetInt(int value) {
  if (IsReadOnly()) return;
  text_ = std::to_string(value);
  // A float holds whole numbers exactly only up to 16777216, so 16777217 reads back as 16777216
  // through GetFloat while GetInt stays exact.
  value_.store(static_cast<float>(value), std::memory_order_relaxed);
  int_value_.store(value, std::memory_order_relaxed);
}

// ---- CVarRegistry ----

CVar* CVarRegistry::Find(const char* name) const {
  if (!name) return nullptr;
  std::shared_lock lock(mutex_);
  auto it = vars_.find(std::string_view(name));
  // An unset record is still in the map, so finding the name is not enough.
  if (it == vars_.end() || !it->second->registered_) return nullptr;
  return it->second.get();
}

CVar* CVarRegistry::Register(const char* name, Kind kind, const char* text, int int_value,
                             float float_value, uint8_t flags, float min, float max) {
  if (!name) return nullptr;
  std::unique_lock lock(mutex_);
  auto it = vars_.find(std::string_view(name));
  // A variable that is already registered keeps its value, flags and range, and the arguments are
  // ignored. A value created earlier by ExecText therefore wins over the default given here.
  if (it != vars_.end() && it->second->registered_) return it->second.get();
  CVar* var;
  if (it == vars_.end()) {
    auto record = std::unique_ptr<CVar>(new CVar(name));
    var = record.get();
    vars_.emplace(name, std::move(record));
  } else {
    // Reviving the old record instead of replacing it keeps pointers handed out before the unset
    // valid.
    var = it->second.get();
  }
  // A revived record may have been a float with a range; the other kinds must not inherit it.
  var->min_ = 0.0f;
  var->max_ = 0.0f;
  var->clamped_ = false;
  switch (kind) {
    case Kind::kString:
      var->AssignText(text);
      break;
    case Kind::kInt:
      var->text_ = std::to_string(int_value);
      var->value_.store(static_cast<float>(int_value), std::memory_order_relaxed);
      var->int_value_.store(int_value, std::memory_order_relaxed);
      break;
    case Kind::kFloat: {
      char buf[64];
      std::snprintf(buf, sizeof(buf), "%f", static_cast<double>(float_value));
      var->text_ = buf;
      var->min_ = min;
      var->max_ = max;
      // Equal bounds mean no range, which is why callers without one pass 0 and 0. With a range of
      // 0 to 1, a default of 5 is stored as the value 1.
      var->clamped_ = min != max;
      float v = float_value;
      if (var->clamped_) v = v < min ? min : (v > max ? max : v);
      var->value_.store(v, std::memory_order_relaxed);
      var->int_value_.store(FloatToIntTrunc(v), std::memory_order_relaxed);
      break;
    }
  }
  var->registered_ = true;
  var->unset_marker_ = false;
  var->flags_.store(flags, std::memory_order_relaxed);
  // Raised only after the record is filled in, so that a handle seeing the new number looks up a
  // finished variable.
  generation_.fetch_add(1, std::memory_order_acq_rel);
  return var;
}

CVar* CVarRegistry::RegisterString(const char* name, const char* default_text, uint8_t flags) {
  return Register(name, Kind::kString, default_text, 0, 0.0f, flags, 0.0f, 0.0f);
}

CVar* CVarRegistry::RegisterInt(const char* name, int default_value, uint8_t flags) {
  return Register(name, Kind::kInt, nullptr, default_value, 0.0f, flags, 0.0f, 0.0f);
}

CVar* CVarRegistry::RegisterFloat(const char* name, float default_value, uint8_t flags,
                                  float min, float max) {
  return Register(name, Kind::kFloat, nullptr, 0, default_value, flags, min, max);
}

// Ids start at 1, so the 0 in a fresh CVarHandle matches no registry and its first read does a
// lookup.
CVarRegistry::CVarRegistry() : id_([] {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}()) {}

void CVarRegistry::SetString(const char* name, const char* text) {
  if (CVar* var = Find(name)) var->SetString(text);
}

void CVarRegistry::SetFloatCreate(const char* name, float value) {
  if (!name || !*name) return;
  char text[32];
  std::snprintf(text, sizeof(text), "%.4f", static_cast<double>(value));
  if (!Find(name)) RegisterFloat(name, value, kCVarArchive, 0.0f, 0.0f);
  // Applied after creation too, so the rounded text decides the value: 0.123456 ends up as
  // "0.1235" and reads as 0.1235. A read-only variable stays as it was.
  SetString(name, text);
}

void CVarRegistry::Unset(const char* name, bool keep_marker) {
  if (!name) return;
  std::unique_lock lock(mutex_);
  auto it = vars_.find(std::string_view(name));
  if (it == vars_.end() || !it->second->registered_) return;
  // The record keeps its text and flags; the archive flag is what later lets Serialize write the
  // withdrawal line.
  it->second->registered_ = false;
  it->second->unset_marker_ = keep_marker;
  generation_.fetch_add(1, std::memory_order_acq_rel);
}

int CVarRegistry::UnsetBySuffix(const char* suffix) {
  if (!suffix || !*suffix) return 0;
  std::string_view tail(suffix);
  // Names are collected under the shared lock and unset after it is released. Unset takes the same
  // mutex exclusively, so calling it inside the loop would deadlock, and it needs no iterator to
  // stay valid.
  std::vector<std::string> names;
  {
    std::shared_lock lock(mutex_);
    for (const auto& [name, var] : vars_) {
      if (var->registered_ && name.size() >= tail.size() &&
          std::string_view(name).substr(name.size() - tail.size()) == tail) {
        names.push_back(name);
      }
    }
  }
  for (const std::string& name : names) Unset(name.c_str(), true);
  return static_cast<int>(names.size());
}

void CVarRegistry::ExecText(const char* text) {
  if (!text) return;
  std::string_view all(text);
  size_t pos = 0;
  while (pos <= all.size()) {
    size_t end = all.find('\n', pos);
    if (end == std::string_view::npos) end = all.size();
    std::string_view line = all.substr(pos, end - pos);
    pos = end + 1;
    // Dropping the carriage return lets files with Windows line ends read the same.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
      line.remove_suffix(1);
    }
    static constexpr std::string_view kUnset = "// @unset ";
    // Has to come before the comment test below, which would skip this line for its leading slash.
    if (line.size() >= kUnset.size() && line.substr(0, kUnset.size()) == kUnset) {
      std::string name;
      if (ReadQuotedName(line.substr(kUnset.size()), &name)) {
        // Registering first makes sure a record exists to carry the marker, so the withdrawal
        // survives the next save. MarkArchived is needed because an already registered variable is
        // returned with its old flags.
        CVar* var = RegisterString(name.c_str(), "", kCVarArchive);
        var->MarkArchived();
        Unset(name.c_str(), true);
      }
      continue;
    }
    if (line.empty() || line[0] == '/' || line[0] == '#') continue;
    size_t space = line.find(' ');
    if (space == std::string_view::npos) continue;
    std::string name(line.substr(0, space));
    std::string_view value = line.substr(space + 1);
    // Only the outer pair of quotes is removed and nothing is unescaped, which matches how
    // Serialize writes values: the line x "a "b" c" sets x to a "b" c.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    std::string value_text(value);
    if (CVar* var = Find(name.c_str())) {
      var->SetString(value_text.c_str());  // read-only variables ignore it
      var->MarkArchived();
    } else {
      RegisterString(name.c_str(), value_text.c_str(), kCVarArchive);
    }
    if (end == all.size()) break;
  }
}

bool CVarRegistry::ExecFile(const char* path) {
  if (!path) return false;
  std::ifstream in(MakeUserPath(path), std::ios::binary);
  if (!in) return false;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ExecText(text.c_str());
  return true;
}

std::string CVarRegistry::Serialize() const {
  std::string out;
  std::shared_lock lock(mutex_);
  for (const auto& [name, var] : vars_) {
    if (!var->IsArchived()) continue;
    // Only records that would produce a line are checked, so a variable unset without a marker is
    // passed over without a log message.
    if ((var->registered_ || var->unset_marker_) &&
        !ReadsBackWhole(name, var->text_, var->registered_)) {
      LogMessage(1, "config save: '%s' cannot be written as a line of its own \xE2\x80\x94 left out",
                 name.c_str());
      continue;
    }
    if (var->registered_) {
      out += name;
      out += " \"";
      out += var->text_;
      out += "\"\n";
    } else if (var->unset_marker_) {
      out += "// @unset ";
      AppendQuoted(&out, name);
      out += '\n';
    }
  }
  return out;
}

bool CVarRegistry::Save(const char* path) const {
  if (!path) return false;
  const std::string target = MakeUserPath(path);
  const std::string temp = target + ".tmp";
  const std::string text = Serialize();

  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // The fsync puts the contents on disk before the rename, so that a system crash cannot leave the
  // target name on a file whose data never arrived.
  bool written = fd >= 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
  // Taken now because close() may overwrite errno. A failing close also counts as a failed write,
  // but its error is reported only when nothing failed before it.
  int write_errno = errno;
  if (fd >= 0 && ::close(fd) != 0 && written) {
    written = false;
    write_errno = errno;
  }
  if (!written) {
    LogMessage(2, "config save FAILED (temp write): %s (%s)", temp.c_str(),
               std::strerror(write_errno));
    ::unlink(temp.c_str());
    return false;
  }
  // rename() replaces the target atomically: readers see the old file or the new one,
  // never neither. When it fails the old file is left exactly as it was.
  if (::rename(temp.c_str(), target.c_str()) == 0) return true;
  LogMessage(2, "config save FAILED: %s (%s); pending write kept at %s", target.c_str(),
             std::strerror(errno), temp.c_str());
  return false;
}

// ---- CVarHandle ----

const CVar* CVarHandle::Resolve(const CVarRegistry* registry) {
  // Read before the lookup on purpose. If a variable is registered in between, the older number is
  // stored and the next call looks again; read afterwards, the new number could be kept with an
  // outdated pointer.
  uint32_t generation = registry->Generation();
  if (registry->Id() != registry_ || generation != generation_) {
    // A missing variable is cached as null too, so repeated reads return the fallback without
    // searching the map until the generation changes.
    var_ = registry->Find(name_);
    registry_ = registry->Id();
    generation_ = generation;
  }
  return var_;
}

float CVarHandle::GetFloat(const CVarRegistry* registry, float fallback) {
  if (!registry) return fallback;
  const CVar* var = Resolve(registry);
  return var ? var->GetFloat() : fallback;
}

int CVarHandle::GetInt(const CVarRegistry* registry, int fallback) {
  if (!registry) return fallback;
  const CVar* var = Resolve(registry);
  return var ? var->GetInt() : fallback;
}

}  // namespace drev::engine
