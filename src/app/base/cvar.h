#pragma once
// Console variables: named settings with a text, float and integer value, kept in step,
// registered once with a default and saved to "autoexec.cfg" when archived.
#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace drev::engine {

enum CVarFlags : uint8_t {
  kCVarArchive = 1,   // written by CVarRegistry::Serialize / Save
  kCVarReadOnly = 2,  // value changes are ignored
};

class CVar {
 public:
  const std::string& Name() const { return name_; }
  // The text is read and written on the main thread only.
  const std::string& Text() const { return text_; }
  // Safe from any thread.
  float GetFloat() const { return value_.load(std::memory_order_relaxed); }
  int GetInt() const { return int_value_.load(std::memory_order_relaxed); }
  // Text setter: value and int value follow (atof / atoi). Ignored when read-only.
  // Setters never clamp; only the float registration applies the range.
  void SetString(const char* text);
  void SetInt(int value);
  // Sets the archive flag (allowed on read-only variables too).
  void MarkArchived() { flags_.fetch_or(kCVarArchive, std::memory_order_relaxed); }

  uint8_t Flags() const { return flags_.load(std::memory_order_relaxed); }
  bool IsArchived() const { return (Flags() & kCVarArchive) != 0; }
  bool IsReadOnly() const { return (Flags() & kCVarReadOnly) != 0; }
  float Min() const { return min_; }
  float Max() const { return max_; }
  bool Clamped() const { return clamped_; }
  bool Registered() const { return registered_; }
  bool UnsetMarker() const { return unset_marker_; }

 private:
  friend class CVarRegistry;
  explicit CVar(std::string name) : name_(std::move(name)) {}
  void AssignText(const char* text);

  std::string name_;
  std::string text_;
  std::atomic<float> value_{0.0f};
  std::atomic<int32_t> int_value_{0};
  float min_ = 0.0f;
  float max_ = 0.0f;
  bool clamped_ = false;
  bool registered_ = false;
  bool unset_marker_ = false;
  std::atomic<uint8_t> flags_{0};
};

// The one registry of console variables, keyed by the exact (case-sensitive) name.
// Records are never freed while the registry lives, so CVar pointers may be cached.
class CVarRegistry {
 public:
  CVarRegistry();
  CVarRegistry(const CVarRegistry&) = delete;
  CVarRegistry& operator=(const CVarRegistry&) = delete;

  // Null when missing or unset.
  CVar* Find(const char* name) const;
  // Create, or revive an unset record; an existing registered variable is returned as is.
  CVar* RegisterString(const char* name, const char* default_text, uint8_t flags);
  CVar* RegisterInt(const char* name, int default_value, uint8_t flags);
  CVar* RegisterFloat(const char* name, float default_value, uint8_t flags, float min,
                      float max);
  void SetString(const char* name, const char* text);
  // Per-weapon calibration writes: "%.4f", created archived when missing.
  void SetFloatCreate(const char* name, float value);
  // Keeps the record; with keep_marker an archived variable is saved as a withdrawal line.
  void Unset(const char* name, bool keep_marker);
  // Unsets (with the marker) every registered variable whose name ends with suffix.
  int UnsetBySuffix(const char* suffix);
  // Runs text of the "autoexec.cfg" form.
  void ExecText(const char* text);
  // False only when the file cannot be opened.
  bool ExecFile(const char* path);
  std::string Serialize() const;
  // Writes path + ".tmp" and renames it over path. On any failure the old file stays as
  // it was and the result is false.
  bool Save(const char* path) const;
  uint32_t Generation() const { return generation_.load(std::memory_order_acquire); }
  // Unique per registry in the process: a cache keyed by it never mistakes a registry made
  // later at the same address for the one it was filled from.
  uint64_t Id() const { return id_; }

 private:
  enum class Kind { kString, kInt, kFloat };
  CVar* Register(const char* name, Kind kind, const char* text, int int_value, float float_value,
                 uint8_t flags, float min, float max);

  mutable std::shared_mutex mutex_;
  // Looked up by a name's view: a per-frame read allocates no key.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
  };
  std::unordered_map<std::string, std::unique_ptr<CVar>, NameHash, std::equal_to<>> vars_;
  std::atomic<uint32_t> generation_{1};
  const uint64_t id_;
};

// A cached lookup for per-frame and worker-thread readers: one generation comparison
// unless variables were registered, revived or unset since the last call.
class CVarHandle {
 public:
  explicit CVarHandle(const char* name) : name_(name) {}
  float GetFloat(const CVarRegistry* registry, float fallback);
  int GetInt(const CVarRegistry* registry, int fallback);

 private:
  const CVar* Resolve(const CVarRegistry* registry);

  const char* name_;
  uint64_t registry_ = 0;
  uint32_t generation_ = 0;
  const CVar* var_ = nullptr;
};

// atof / atoi readings of a value text, without undefined behaviour on overflow.
float CVarTextToFloat(const char* text);
int CVarTextToInt(const char* text);

}  // namespace drev::engine
