#pragma once
// Attribute ("bute") files: tags in square brackets, each followed by lines of
// key = value, with "//" and "/* */" comments outside double quotes. Parsing
// never fails; the typed getters never fail and fall back to the caller's default.
// Tag and key lookups are exact and case-sensitive. No lock: parse first, then
// read from any number of threads. Game code reads its attribute files with it too,
// so it lives with the engine interface headers (library drev_bute_file).
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace drev::assets {

struct ButeKeyValue {
  std::string key;
  std::string value;  // trimmed, quotes kept
};

struct ButeVector {
  double x = 0, y = 0, z = 0;
};
struct ButeRange {
  double min = 0, max = 0;
};

struct ButeTag {
  std::string name;
  std::vector<ButeKeyValue> pairs;                      // in order of first appearance
  std::map<std::string, size_t, std::less<>> key_index;

  // Null for a null or missing key. A reader of many keys in the order they were written
  // passes a hint (starting at 0): the pair after the last one found is tried first.
  const ButeKeyValue* Find(const char* key, size_t* hint = nullptr) const;
};

// What a parse found wrong with a text: lines it could not read (a tag without its
// closing bracket, a line that is neither a tag nor a key, a key outside any tag or
// without a name, control bytes) and a comment never closed. Such lines are skipped as
// they always were; this only says where they are. Lines count from 1.
struct ButeParseDamage {
  int lines = 0;          // damaged lines
  int first_line = 0;     // the first of them
  std::string first_what;  // what is wrong there
  bool Any() const { return lines > 0; }
};

class ButeFile {
 public:
  ButeFile() = default;
  ~ButeFile();

  // Drops every tag, then parses text; always true.
  bool Parse(std::string_view text);
  // No bytes or a length of 0: true, nothing changes. Otherwise Parse of the bytes.
  bool ParseBuffer(const void* bytes, size_t length);
  void Clear();
  void ReleaseTags();

  ButeTag* AddTag(std::string_view name);
  const ButeTag* FindTag(const char* name) const;
  // Null tag, null or empty key: nothing. A new key is appended; an existing one
  // gets the new value and keeps its place.
  void SetString(const char* tag, const char* key, std::string_view value);

  // The tags named `family` followed by a decimal number without leading zeros that is
  // above `above`.
  int CountNumberedTags(const char* family, int above) const;
  // Null key: whether the tag exists; otherwise whether the tag has the key.
  bool Exist(const char* tag, const char* key) const;
  std::string GetRaw(const char* tag, const char* key) const;
  std::string GetString(const char* tag, const char* key, std::string_view def) const;
  bool GetBool(const char* tag, const char* key, bool def) const;
  int32_t GetInt(const char* tag, const char* key, int32_t def) const;
  float GetFloat(const char* tag, const char* key, float def) const;
  double GetDouble(const char* tag, const char* key, double def) const;
  ButeVector GetVector(const char* tag, const char* key) const;
  ButeRange GetRange(const char* tag, const char* key) const;

  const std::vector<ButeTag>& Tags() const { return tags_; }
  // What the last Parse found wrong with its text; empty after Clear.
  const ButeParseDamage& Damage() const { return damage_; }

  // Settings of the scrambled-file mode: set by some managers, never read here.
  std::function<void(std::string&)> transform_callback = [](std::string&) {};
  const char* key_text = nullptr;
  int32_t plain_text = 1;

 private:
  const ButeKeyValue* FindPair(const char* tag, const char* key) const;

  std::vector<ButeTag> tags_;
  std::map<std::string, size_t, std::less<>> tag_index_;
  ButeParseDamage damage_;
};

class ButeFile;

// Told, on the thread that set it, of each value a typed reading could not take as
// written: the number that is text, the number out of its type's range, the switch that
// is neither 1 nor 0, the vector without its brackets. The readings still give what they
// always gave; the watch only hears where and what was used instead.
class ButeValueWatch {
 public:
  virtual ~ButeValueWatch() = default;
  // tag may be null (a reading that was not told its tag); used is the value taken.
  virtual void BadValue(const char* tag, const ButeKeyValue& pair, const char* what, const std::string& used) = 0;

  // Sets the calling thread's watch while the scope lives; the one before comes back after.
  // With a file, only values of that file's tags are told (a manager reading its file may
  // look up another manager's on the way).
  class Scope {
   public:
    explicit Scope(ButeValueWatch* watch, const ButeFile* file = nullptr);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    ButeValueWatch* previous_;
    const ButeFile* previousFile_;
  };
};
// Tells the calling thread's watch, when one is set.
void NoteBadButeValue(const char* tag, const ButeKeyValue& pair, const char* what, const std::string& used);

// The typed readings of one value, as the getters of ButeFile make them; a null pair (a
// missing key) gives the default, the empty text or zeros. A value that does not read as
// its kind is told to the thread's watch with the tag, when given.
std::string_view ButeValueText(const ButeKeyValue* pair);  // one pair of enclosing quotes removed
bool ButeValueBool(const ButeKeyValue* pair, bool def, const char* tag = nullptr);
int32_t ButeValueInt(const ButeKeyValue* pair, int32_t def, const char* tag = nullptr);
float ButeValueFloat(const ButeKeyValue* pair, float def, const char* tag = nullptr);
double ButeValueDouble(const ButeKeyValue* pair, double def, const char* tag = nullptr);
ButeVector ButeValueVector(const ButeKeyValue* pair, const char* tag = nullptr);
ButeRange ButeValueRange(const ButeKeyValue* pair);

// The plain-function form of ButeFile::ReleaseTags (clean-up steps).
void ButeFileReleaseTagsCallback(ButeFile* file);

std::string StripButeComments(std::string_view text);
// Removes spaces, tabs, CR and LF from both ends.
std::string TrimWhitespace(std::string_view text);
// "(x)rest" -> "rest"; otherwise the text unchanged.
std::string StripParenPrefix(std::string_view text);

}  // namespace drev::assets
