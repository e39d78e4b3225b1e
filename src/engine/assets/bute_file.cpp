/*
 * Reads text made of [tag] lines and key=value lines, and converts the values on request. Parse
 * notes damaged bytes, strips the comments, then splits the rest into lines and stores each pair
 * under the current tag; a damaged line is noted and the parse goes on. Tags and pairs stay in
 * file order in vectors, with an index from name to position beside each. The typed getters find a
 * pair and pass it to the ButeValue functions, which fall back to a default and report unusable
 * text to the watch set on the current thread, if there is one.
 */
#include "engine/server/interface/bute_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace drev::assets {
namespace {

bool IsTrimChar(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Leading-part conversions of a terminated text; false when nothing converts or the result
// is out of range.
bool ParseLong(const char* s, long& out) {
  // strtol reports overflow through errno but does not clear it on success, so an old ERANGE would
  // refuse a good number.
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  // long has 64 bits on some platforms, where 3000000000 converts without an error; the explicit
  // limits refuse it everywhere. Trailing text is accepted, so "12abc" gives 12.
  if (end == s || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  out = v;
  return true;
}
// The converter is a parameter so that the range test fits the type: "1e39" is refused by strtof
// but accepted by strtod.
template <typename Real>
bool ParseReal(const char* s, Real& out, Real (*convert)(const char*, char**)) {
  errno = 0;
  char* end = nullptr;
  Real v = convert(s, &end);
  if (end == s || errno == ERANGE) return false;
  out = v;
  return true;
}
bool ParseDouble(const char* s, double& out) { return ParseReal<double>(s, out, std::strtod); }
bool ParseFloat(const char* s, float& out) { return ParseReal<float>(s, out, std::strtof); }
bool ParseDouble(const std::string& s, double& out) { return ParseDouble(s.c_str(), out); }
// The value after a leading "(...)" part, still terminated: numbers are read in place.
const char* AfterParenPrefix(const std::string& value) {
  // "(note)12" is read from "12". Without a closing parenthesis the whole value is returned, and
  // no number is found at its "(".
  if (!value.empty() && value[0] == '(') {
    size_t close = value.find(')');
    if (close != std::string::npos) return value.c_str() + close + 1;
  }
  return value.c_str();
}
// The number at the start of text (64-bit), 0 when none.
double LeadingNumber(std::string_view text) {
  // The trimmed copy also supplies the terminating zero that strtod needs and a string_view does
  // not promise.
  std::string s = TrimWhitespace(text);
  double v = 0;
  return ParseDouble(s, v) ? v : 0.0;
}
bool MinMaxFromPair(std::string_view inner, ButeRange& r) {
  size_t comma = inner.find(',');
  // Without a comma r is left untouched, so the caller can try another notation. A side without a
  // number counts as 0: ",5" gives 0 and 5.
  if (comma == std::string_view::npos) return false;
  r.min = LeadingNumber(inner.substr(0, comma));
  r.max = LeadingNumber(inner.substr(comma + 1));
  return true;
}

// A byte no text holds: controls other than tab, line ends, vertical tab and form feed.
// A DOS end-of-file mark (0x1A) as the very last byte is no damage.
bool IsDamageByte(unsigned char c) {
  return (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') || c == 0x7F;
}

// The damaged lines of one parse, each counted once, the first remembered with its reason.
class DamageNotes {
 public:
  void Note(int line, const char* what) {
    // Catches repeats that directly follow each other, such as many bad bytes on one line; Take
    // removes the others.
    if (!lines_.empty() && lines_.back() == line) return;
    lines_.push_back(line);
    // The passes of Parse each start again from the top, so a later note can name an earlier line.
    // The strict comparison keeps the first reason given for a line.
    if (first_line_ == 0 || line < first_line_) {
      first_line_ = line;
      first_what_ = what;
    }
  }
  ButeParseDamage Take() {
    std::sort(lines_.begin(), lines_.end());
    ButeParseDamage d;
    d.lines = static_cast<int>(std::unique(lines_.begin(), lines_.end()) - lines_.begin());
    d.first_line = first_line_;
    d.first_what = first_what_;
    return d;
  }

 private:
  std::vector<int> lines_;
  int first_line_ = 0;
  std::string first_what_;
};

// StripButeComments, also noting where each line of the result starts in the text (its
// line number) and a block comment that is never closed.
std::string StripComments(std::string_view text, std::vector<int>* line_starts, DamageNotes* notes) {
  std::string out;
  out.reserve(text.size());
  bool in_block = false, in_quotes = false;
  int line = 1, block_line = 0;
  if (line_starts) line_starts->push_back(1);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n') {
      ++line;
      // Lines of a block comment end nothing in the result.
      if (!in_block) {
        out.push_back(c);
        if (line_starts) line_starts->push_back(line);
      }
      continue;
    }
    if (in_block) {
      if (c == '*' && i + 1 < text.size() && text[i + 1] == '/') {
        in_block = false;
        // Steps over the slash, which could otherwise be taken for the start of another comment.
        ++i;
      }
      continue;
    }
    if (c == '"') {
      in_quotes = !in_quotes;
      out.push_back(c);
      continue;
    }
    if (!in_quotes && c == '/' && i + 1 < text.size()) {
      if (text[i + 1] == '*') {
        in_block = true;
        block_line = line;
        ++i;
        continue;
      }
      if (text[i + 1] == '/') {
        size_t nl = text.find('\n', i);
        if (nl == std::string_view::npos) break;
        i = nl - 1;  // the line feed itself is kept by the next step
        continue;
      }
    }
    out.push_back(c);
  }
  if (in_block && notes) notes->Note(block_line, "a comment that is never closed (the rest of the file is skipped)");
  return out;
}

}  // namespace

std::string TrimWhitespace(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && IsTrimChar(text[b])) ++b;
  while (e > b && IsTrimChar(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

// The same rule as AfterParenPrefix, but for text that need not be terminated, and returned as a
// copy.
std::string StripParenPrefix(std::string_view text) {
  if (!text.empty() && text[0] == '(') {
    size_t close = text.find(')');
    if (close != std::string_view::npos) return std::string(text.substr(close + 1));
  }
  return std::string(text);
}

std::string StripButeComments(std::string_view text) { return StripComments(text, nullptr, nullptr); }

ButeFile::~ButeFile() {
  tag_index_.clear();
  ReleaseTags();
}

void ButeFile::ReleaseTags() { tags_.clear(); }

void ButeFileReleaseTagsCallback(ButeFile* file) {
  if (file) file->ReleaseTags();
}

void ButeFile::Clear() {
  // The index holds positions in tags_, so a new parse has to start with both empty.
  tags_.clear();
  tag_index_.clear();
  damage_ = ButeParseDamage{};
}

bool ButeFile::ParseBuffer(const void* bytes, size_t length) {
  if (!bytes || length == 0) return true;
  return Parse(std::string_view(static_cast<const char*>(bytes), length));
}

// The result is true even for damaged text; what was wrong is left in damage_. A later Parse
// replaces the earlier contents rather than adding to them.
bool ButeFile::Parse(std::string_view text) {
  Clear();
  if (text.empty()) return true;
  DamageNotes notes;
  int line_number = 1;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') ++line_number;
    // Tested on the raw text, so bad bytes inside comments are noted as well and the line numbers
    // need no mapping.
    if (IsDamageByte(c) && !(c == 0x1A && i + 1 == text.size())) notes.Note(line_number, "bytes that are no text");
  }
  std::vector<int> line_starts;
  std::string clean = StripComments(text, &line_starts, &notes);
  std::string current;
  size_t start = 0;
  // n counts every line of the stripped text, blank and refused ones too, to stay in step with
  // line_starts. The <= lets the last line through when no line feed ends it; start then passes
  // the size and the loop stops.
  for (size_t n = 0; start <= clean.size(); ++n) {
    size_t nl = clean.find('\n', start);
    if (nl == std::string::npos) nl = clean.size();
    std::string line = TrimWhitespace(std::string_view(clean).substr(start, nl - start));
    start = nl + 1;
    // A closing end-of-file mark on a line of its own would otherwise be noted as neither a tag
    // nor a key.
    if (line.empty() || line == "\x1A") continue;
    const int at = n < line_starts.size() ? line_starts[n] : line_number;
    if (line[0] == '[') {
      size_t close = line.find(']');
      if (close == std::string::npos) {
        notes.Note(at, "a tag without its closing bracket");
        continue;
      }
      // Text after the bracket is ignored. "[]" leaves current empty, so the keys below it are
      // noted as standing outside any tag.
      current = line.substr(1, close - 1);
      // Added at once, so that a tag without keys still exists for FindTag and Exist.
      AddTag(current);
      continue;
    }
    // The first equals sign splits the line: "a=b=c" stores "b=c" under "a".
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      notes.Note(at, "a line that is neither a tag nor a key");
      continue;
    }
    if (current.empty()) {
      notes.Note(at, "a key outside any tag");
      continue;
    }
    std::string key = TrimWhitespace(std::string_view(line).substr(0, eq));
    std::string value = TrimWhitespace(std::string_view(line).substr(eq + 1));
    if (key.empty()) notes.Note(at, "a value without its key");
    // An empty key, noted just above, is not stored, as SetString ignores it.
    SetString(current.c_str(), key.c_str(), value);
  }
  damage_ = notes.Take();
  return true;
}

ButeTag* ButeFile::AddTag(std::string_view name) {
  // A tag that appears again gets its old entry back, so the keys of both sections end up
  // together.
  if (auto it = tag_index_.find(name); it != tag_index_.end()) return &tags_[it->second];
  // The size before push_back is the position the new tag will take, so the index entry has to be
  // made first.
  tag_index_.emplace(std::string(name), tags_.size());
  tags_.push_back(ButeTag{std::string(name), {}, {}});
  return &tags_.back();
}

const ButeTag* ButeFile::FindTag(const char* name) const {
  if (!name) return nullptr;
  auto it = tag_index_.find(std::string_view(name));
  return it == tag_index_.end() ? nullptr : &tags_[it->second];
}

int ButeFile::CountNumberedTags(const char* family, int above) const {
  if (!family) return 0;
  const std::string_view prefix(family);
  int count = 0;
  // Names that start with the family sort together, from the family itself on.
  for (auto it = tag_index_.lower_bound(prefix); it != tag_index_.end(); ++it) {
    const std::string_view name(it->first);
    if (name.substr(0, prefix.size()) != prefix) break;
    const std::string_view digits = name.substr(prefix.size());
    // At most nine digits always fit an int, and a leading zero is refused so that one number has
    // one spelling. For the family "Item" above 0, "Item1" and "Item12" count, while "Item",
    // "Item0", "Item01" and "ItemX" do not.
    if (digits.empty() || digits.size() > 9 || (digits.size() > 1 && digits[0] == '0')) continue;
    int n = 0;
    const auto [last, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec == std::errc() && last == digits.data() + digits.size() && n > above) ++count;
  }
  return count;
}

// Creates the tag if needed. Setting a key again replaces its value but keeps its position, so the
// last value in a file wins.
void ButeFile::SetString(const char* tag, const char* key, std::string_view value) {
  if (!tag || !key || !*key) return;
  ButeTag* t = AddTag(tag);
  if (auto it = t->key_index.find(std::string_view(key)); it != t->key_index.end()) {
    t->pairs[it->second].value = std::string(value);
    return;
  }
  t->key_index.emplace(key, t->pairs.size());
  t->pairs.push_back(ButeKeyValue{key, std::string(value)});
}

const ButeKeyValue* ButeTag::Find(const char* key, size_t* hint) const {
  if (!key) return nullptr;
  const std::string_view k(key);
  // The hint is the position expected next, which spares the index lookup when keys are read in
  // file order. With keys A, B, C and hint 0, asking for A sets it to 1; asking for C then misses
  // B, goes through the index and sets it to 3. A key that is not found leaves the hint alone.
  if (hint && *hint < pairs.size() && pairs[*hint].key == k) return &pairs[(*hint)++];
  auto it = key_index.find(k);
  if (it == key_index.end()) return nullptr;
  if (hint) *hint = it->second + 1;
  return &pairs[it->second];
}

const ButeKeyValue* ButeFile::FindPair(const char* tag, const char* key) const {
  const ButeTag* t = FindTag(tag);
  return t ? t->Find(key) : nullptr;
}

bool ButeFile::Exist(const char* tag, const char* key) const {
  // A null key asks about the tag itself.
  if (!key) return FindTag(tag) != nullptr;
  return FindPair(tag, key) != nullptr;
}

// Keeps surrounding quotes, which GetString removes. An absent key and an empty value look the
// same here.
std::string ButeFile::GetRaw(const char* tag, const char* key) const {
  const ButeKeyValue* p = FindPair(tag, key);
  return p ? p->value : std::string();
}

// The view points into the pair, so it must not outlive the pair or a change of its value. The
// length test keeps a single quote character from being taken for both ends.
std::string_view ButeValueText(const ButeKeyValue* p) {
  if (!p) return {};
  std::string_view v = p->value;
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return v.substr(1, v.size() - 2);
  return v;
}

namespace {

// Kept per thread, so a watch hears nothing of the values other threads convert.
thread_local ButeValueWatch* t_watch = nullptr;
thread_local const ButeFile* t_watchedFile = nullptr;

std::string NumberText(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// Why a leading-part conversion of s took nothing: no number at all, or one out of range.
const char* NumberFault(const char* s) {
  errno = 0;
  char* end = nullptr;
  std::strtod(s, &end);
  // Called after a conversion has failed, so any number strtod can find must have been out of
  // range. This holds for floats too: "1e39" fails in strtof, is read here and is reported as out
  // of range.
  return end == s ? "is no number" : "is out of range";
}

}  // namespace

// Saves what was watched before, so scopes can nest; they have to end in reverse order on the
// thread that opened them.
ButeValueWatch::Scope::Scope(ButeValueWatch* watch, const ButeFile* file)
    : previous_(t_watch), previousFile_(t_watchedFile) {
  t_watch = watch;
  t_watchedFile = file;
}
ButeValueWatch::Scope::~Scope() {
  t_watch = previous_;
  t_watchedFile = previousFile_;
}

void NoteBadButeValue(const char* tag, const ButeKeyValue& pair, const char* what, const std::string& used) {
  if (!t_watch) return;
  if (t_watchedFile && tag) {
    // Only the watched file's own pairs: the tag of that name must hold this very pair.
    const ButeTag* t = t_watchedFile->FindTag(tag);
    // Compares addresses, not text: a pair of another file is passed over even when its tag, key
    // and value are the same.
    if (!t || t->pairs.empty() || &pair < t->pairs.data() || &pair >= t->pairs.data() + t->pairs.size()) return;
  }
  t_watch->BadValue(tag, pair, what, used);
}

bool ButeValueBool(const ButeKeyValue* p, bool def, const char* tag) {
  if (!p) return def;
  const std::string& v = p->value;
  if (v == "1" || v == "true" || v == "TRUE" || v == "True") return true;
  if (v == "0" || v == "false" || v == "FALSE" || v == "False") return false;
  // Testing t_watch first avoids building strings nobody reads. An empty value gives the default
  // without a report.
  if (t_watch && !v.empty()) NoteBadButeValue(tag, *p, "is no switch (1 or 0)", def ? "1" : "0");
  return def;
}

int32_t ButeValueInt(const ButeKeyValue* p, int32_t def, const char* tag) {
  if (!p) return def;
  long out = 0;
  const char* s = AfterParenPrefix(p->value);
  if (ParseLong(s, out)) return static_cast<int32_t>(out);
  // Nothing left after the parenthesis part counts as unset and is not reported.
  if (t_watch && *s) {
    errno = 0;
    char* end = nullptr;
    // Converts again just to tell the two failures apart: "abc" consumes nothing, while 3000000000
    // is consumed but does not fit.
    std::strtol(s, &end, 10);
    NoteBadButeValue(tag, *p, end == s ? "is no whole number" : "is out of the 32-bit range", std::to_string(def));
  }
  return def;
}

float ButeValueFloat(const ButeKeyValue* p, float def, const char* tag) {
  if (!p) return def;
  float out = 0;
  const char* s = AfterParenPrefix(p->value);
  if (ParseFloat(s, out)) return out;
  if (t_watch && *s) NoteBadButeValue(tag, *p, NumberFault(s), NumberText(def));
  return def;
}

double ButeValueDouble(const ButeKeyValue* p, double def, const char* tag) {
  if (!p) return def;
  double out = 0;
  const char* s = AfterParenPrefix(p->value);
  if (ParseDouble(s, out)) return out;
  if (t_watch && *s) NoteBadButeValue(tag, *p, NumberFault(s), NumberText(def));
  return def;
}

ButeVector ButeValueVector(const ButeKeyValue* p, const char* tag) {
  ButeVector r;
  if (!p) return r;
  std::string_view v = p->value;
  size_t lt = v.find('<'), gt = v.find('>');
  if (lt == std::string_view::npos || gt == std::string_view::npos || gt < lt) {
    if (t_watch && !TrimWhitespace(v).empty()) NoteBadButeValue(tag, *p, "is no vector <x, y, z>", "<0, 0, 0>");
    return r;
  }
  std::string_view inner = v.substr(lt + 1, gt - lt - 1);
  double* comps[3] = {&r.x, &r.y, &r.z};
  size_t start = 0;
  bool bad = false;
  // Reads up to three pieces, and a component without a number keeps its default. "<1, x, 3>" sets
  // x and z and is reported; "<1,,3>" sets the same two without a report, as an empty piece is not
  // bad.
  for (int i = 0; i < 3 && start <= inner.size(); ++i) {
    size_t comma = inner.find(',', start);
    if (comma == std::string_view::npos) comma = inner.size();
    // A number never runs into the comma or the bracket that ends its piece, so it is read
    // in place; a piece of blanks converts nothing.
    double d = 0;
    if (comma > start && ParseDouble(p->value.c_str() + lt + 1 + start, d))
      *comps[i] = d;
    else if (!TrimWhitespace(inner.substr(start, comma - start)).empty())
      bad = true;
    // After the last piece this lies past the end of inner, which stops the loop for a vector with
    // fewer than three parts.
    start = comma + 1;
  }
  if (bad && t_watch) {
    NoteBadButeValue(tag, *p, "has a part that is no number",
                     "<" + NumberText(r.x) + ", " + NumberText(r.y) + ", " + NumberText(r.z) + ">");
  }
  return r;
}

ButeRange ButeValueRange(const ButeKeyValue* p) {
  ButeRange r;
  if (!p || p->value.empty()) return r;
  std::string_view v = p->value;
  size_t ob = v.find('['), cb = v.find(']');
  // Square brackets come first, then parentheses, then bare numbers. Brackets without a comma
  // inside fall through to the later forms, whereas a closed pair of parentheses settles the
  // result either way.
  if (ob != std::string_view::npos && cb != std::string_view::npos && ob < cb &&
      MinMaxFromPair(v.substr(ob + 1, cb - ob - 1), r))
    return r;
  size_t op = v.find('('), cp = v.find(')');
  if (op != std::string_view::npos && cp != std::string_view::npos && op < cp) {
    if (!MinMaxFromPair(v.substr(op + 1, cp - op - 1), r)) r = ButeRange{};
    return r;
  }
  // Two numbers separated by white space.
  std::string s(v);
  errno = 0;
  char* end = nullptr;
  double a = std::strtod(s.c_str(), &end);
  if (end == s.c_str()) return r;
  r.min = a;
  char* end2 = nullptr;
  double b = std::strtod(end, &end2);
  // "3 7" gives 3 and 7; with "3" alone the second conversion consumes nothing and max keeps its
  // default.
  if (end2 != end) r.max = b;
  return r;
}

std::string ButeFile::GetString(const char* tag, const char* key, std::string_view def) const {
  const ButeKeyValue* p = FindPair(tag, key);
  // The default stands in for an absent key only; a key with an empty value returns empty text.
  return p ? std::string(ButeValueText(p)) : std::string(def);
}
bool ButeFile::GetBool(const char* tag, const char* key, bool def) const {
  return ButeValueBool(FindPair(tag, key), def, tag);
}
int32_t ButeFile::GetInt(const char* tag, const char* key, int32_t def) const {
  return ButeValueInt(FindPair(tag, key), def, tag);
}
float ButeFile::GetFloat(const char* tag, const char* key, float def) const {
  return ButeValueFloat(FindPair(tag, key), def, tag);
}
double ButeFile::GetDouble(const char* tag, const char* key, double def) const {
  return ButeValueDouble(FindPair(tag, key), def, tag);
}
ButeVector ButeFile::GetVector(const char* tag, const char* key) const {
  return ButeValueVector(FindPair(tag, key), tag);
}
ButeRange ButeFile::GetRange(const char* tag, const char* key) const { return ButeValueRange(FindPair(tag, key)); }

}  // namespace drev::assets
