#pragma once
// The animation property script reader: a script names property groups and their
// properties, the animations that stand for combinations of properties, and the
// transition animations that bridge a change of properties. The reader scans and parses
// one script into parse-time records (CParseState) that the animation manager turns into
// its tables. Grammar errors fail the read; semantic errors (unknown names, duplicate
// groups) are recorded as the last error and skipped; a script beyond the format's limits
// (brace lists, property, animation and transition counts, name lengths) is refused with
// a logged error naming its line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Animation {

constexpr int kMaxListNames = 32;
constexpr int kMaxProperties = 128;
constexpr int kMaxAnimations = 512;
constexpr int kMaxTransitions = 512;
constexpr size_t kMaxNameChars = 31;
constexpr size_t kMaxGroupNameChars = 28;

// A fixed text of 63 characters and the terminating zero.
struct CStr {
  char text[64] = {};
  CStr() = default;
  explicit CStr(const char* s);
};

struct PROPERTYGROUP;

struct PROPERTY {
  PROPERTY* next = nullptr;  // of the same group
  PROPERTYGROUP* group = nullptr;
  CStr name;
  int32_t id = 0;
};

struct PROPERTYGROUP {
  PROPERTY* first = nullptr;  // newest first; the last node is the implicit "Any..." one
  CStr name;
  int32_t id = 0;
};

struct PropertyList {
  int32_t count = 0;
  PROPERTY* items[kMaxListNames] = {};
};

struct ANIMATION {
  CStr name;
  ANIMATION* next = nullptr;
  PropertyList props;
};

struct TRANSITION {
  CStr name;
  TRANSITION* next = nullptr;
  PropertyList sets[5];  // from, gained, lost, kept, never
};

// A string map of 127 buckets (chained, newest at the head, keys compared without case;
// a lookup finds the entry inserted last among equal keys).
template <class V>
class CMapStrCls {
 public:
  static constexpr int kBuckets = 127;
  struct Node {
    Node* next = nullptr;
    V value{};
    CStr key;
  };
  CMapStrCls() = default;
  CMapStrCls(const CMapStrCls&) = delete;
  CMapStrCls& operator=(const CMapStrCls&) = delete;
  ~CMapStrCls() { Clear(); }
  void Insert(const CStr& key, V value);
  V* Find(const char* key);
  // Visits every entry, buckets in ascending order, each chain from its head.
  template <class F>
  void ForEach(F&& f) const {
    for (const Node* head : buckets_) {
      for (const Node* n = head; n; n = n->next) f(n->key, n->value);
    }
  }
  void Clear();

 private:
  static int Bucket(const char* key);
  Node* buckets_[kBuckets] = {};
};

class CParseState {
 public:
  CParseState() = default;
  CParseState(const CParseState&) = delete;
  CParseState& operator=(const CParseState&) = delete;
  ~CParseState();

  void ResetProperties();  // "[properties]"
  void AddPropertyGroup(const char* name);
  void AddProperty(const char* name);
  void FinalizeProperties();  // "[animations]"
  void AddAnimation(const char* name);
  void AddAnimationProperty(const char* name);
  void ResetTransitions();  // "[transitions]"
  void AddTransition(const char* name);
  void AddTransitionProperty(const char* name, int set);

  // Every property, group map in bucket order, each group from its head.
  struct EnumeratedProperty {
    const char* name;
    int32_t groupId;
    int32_t id;
  };
  void EnumerateProperties(std::vector<EnumeratedProperty>& out) const;

  const ANIMATION* Animations() const { return animations_; }  // newest first
  const TRANSITION* Transitions() const { return transitions_; }
  const std::string& LastError() const { return lastError_; }
  int32_t PropertyCount() const { return propertyCount_; }
  int32_t AnimationCount() const { return animationCount_; }
  int32_t TransitionCount() const { return transitionCount_; }
  // Where the parser is, for the console lines of the errors it records.
  void SetSource(const char* name, int line) {
    source_ = name;
    line_ = line;
  }
  int32_t ErrorCount() const { return errorCount_; }

 private:
  friend void ReportError(CParseState& state, const char* format, const char* name);
  void FreeAnimations();
  void FreeTransitions();
  void AppendTo(PropertyList& list, const char* name);

  CMapStrCls<PROPERTYGROUP*> groups_;
  CMapStrCls<PROPERTY*> properties_;
  PROPERTYGROUP* currentGroup_ = nullptr;
  int32_t groupCount_ = 0;
  ANIMATION* animations_ = nullptr;
  TRANSITION* transitions_ = nullptr;
  int32_t propertyCount_ = 0;
  int32_t animationCount_ = 0;
  int32_t transitionCount_ = 0;
  std::string lastError_;
  const char* source_ = nullptr;
  int line_ = 0;
  int32_t errorCount_ = 0;
};

// Records a semantic error as the state's last error (printf format with one %s); the
// first few of a parse are also logged with the script's name and line.
void ReportError(CParseState& state, const char* format, const char* name);

// Parses a script held in memory; false for a broken grammar or a script beyond the
// limits (logged with the name, when given, and the line).
bool ParseText(CParseState& state, const char* text, size_t size, const char* name = nullptr);
// Reads the file through the engine's file system and parses it; false when the engine,
// the file or the script fails (each logged with the file's name).
bool ParseScript(CParseState& state, const char* fileName);

}  // namespace Animation
