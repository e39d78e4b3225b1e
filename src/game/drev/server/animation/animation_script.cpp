/*
 * Reads an animation script into linked lists owned by a CParseState. ParseScript loads the file
 * into memory and ParseText runs the Parser, which looks one token ahead in the Scanner and calls
 * the state's Add methods as names arrive. Sections must come as properties, animations,
 * transitions, and that sequence may repeat. Broken grammar or an exceeded limit refuses the
 * script, while an unknown property name is reported, skipped and parsing goes on. New nodes go to
 * the head of their list, so the lists run opposite to the script.
 */
#include "drev/server/animation/animation_script.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "engine_services.h"
#include "drev/shared/name_compare.h"
#include "drev/server/server_globals.h"

namespace Animation {

CStr::CStr(const char* s) {
  if (s) std::snprintf(text, sizeof text, "%s", s);
}

// ---- The string map ----

template <class V>
int CMapStrCls<V>::Bucket(const char* key) {
  // Upper-casing the first character puts names that differ only in case into one bucket, which
  // the case-blind comparison in Find depends on. The cast is needed because toupper is undefined
  // for negative char values other than EOF.
  return std::toupper(static_cast<unsigned char>(key ? key[0] : 0)) % kBuckets;
}

// Does not look for an existing key: the new node goes in front, so Find returns the newest, while
// ForEach still reaches both.
template <class V>
void CMapStrCls<V>::Insert(const CStr& key, V value) {
  Node* n = new Node;
  n->key = key;
  n->value = value;
  const int b = Bucket(key.text);
  n->next = buckets_[b];
  buckets_[b] = n;
}

template <class V>
V* CMapStrCls<V>::Find(const char* key) {
  for (Node* n = buckets_[Bucket(key)]; n; n = n->next) {
    // Points into the node, so the caller's pointer lasts until Clear.
    if (SameNoCase(n->key.text, key)) return &n->value;
  }
  return nullptr;
}

// Frees the nodes but not what their values point to; CParseState deletes the groups and
// properties itself.
template <class V>
void CMapStrCls<V>::Clear() {
  for (Node*& head : buckets_) {
    while (head) {
      Node* next = head->next;
      delete head;
      head = next;
    }
  }
}

// The member bodies are in this file, so a map of another value type needs its own line here to
// link.
template class CMapStrCls<PROPERTYGROUP*>;
template class CMapStrCls<PROPERTY*>;

// ---- The parse state ----

void ReportError(CParseState& state, const char* format, const char* name) {
  char text[256];
  // The format comes from the callers and may use one %s at most.
  std::snprintf(text, sizeof text, format, name ? name : "");
  state.lastError_ = text;
  // A script with many bad references says so a few times, not once a reference.
  constexpr int32_t kLoggedErrors = 8;
  // From the ninth error on, errors are still counted and kept in lastError_ but no longer logged.
  if (++state.errorCount_ <= kLoggedErrors) {
    drev::compat::GameLog(1, "[anim] animation script \"%s\", line %d: %s; skipped",
                          state.source_ ? state.source_ : "(text)", state.line_, text);
  }
}

CParseState::~CParseState() {
  groups_.ForEach([](const CStr&, PROPERTYGROUP* g) { delete g; });
  // The map reaches each property once. The groups' chains and the animations' lists merely borrow
  // the same pointers and must not delete them.
  properties_.ForEach([](const CStr&, PROPERTY* p) { delete p; });
  FreeAnimations();
  FreeTransitions();
}

void CParseState::FreeAnimations() {
  while (animations_) {
    ANIMATION* next = animations_->next;
    delete animations_;
    animations_ = next;
  }
  animationCount_ = 0;
}

void CParseState::FreeTransitions() {
  while (transitions_) {
    TRANSITION* next = transitions_->next;
    delete transitions_;
    transitions_ = next;
  }
  transitionCount_ = 0;
}

// Group numbering starts again at 0, but groups and properties already in the maps stay, and so
// does the property count.
void CParseState::ResetProperties() {
  currentGroup_ = nullptr;
  groupCount_ = 0;
}

void CParseState::AddPropertyGroup(const char* name) {
  if (groups_.Find(name)) {
    ReportError(*this, "Duplicate property group: \"%s\"", name);
    return;
  }
  auto* g = new PROPERTYGROUP;
  g->name = CStr(name);
  g->id = groupCount_++;
  groups_.Insert(g->name, g);
  currentGroup_ = g;
  char implicit[64];
  // Each group gets an implied "Any" member. It goes in first, so it stays at the tail of the
  // chain when AddProperty puts later ones in front, and FinalizeProperties knows it by that
  // place.
  std::snprintf(implicit, sizeof implicit, "Any%s", name);
  auto* p = new PROPERTY;
  p->group = g;
  p->name = CStr(implicit);
  g->first = p;
  properties_.Insert(p->name, p);
  // The implied member counts towards the property limit as well.
  ++propertyCount_;
}

void CParseState::AddProperty(const char* name) {
  if (!currentGroup_) {
    ReportError(*this, "No property group specified before property was declared", nullptr);
    return;
  }
  auto* p = new PROPERTY;
  p->group = currentGroup_;
  p->name = CStr(name);
  p->next = currentGroup_->first;
  currentGroup_->first = p;
  properties_.Insert(p->name, p);
  ++propertyCount_;
}

void CParseState::FinalizeProperties() {
  groups_.ForEach([](const CStr&, PROPERTYGROUP* g) {
    int32_t id = 1;
    // The tail of the chain gets -1, "any value". A group Pose with Stand and Sit is chained Sit,
    // Stand, AnyPose and so gets the ids 1, 2 and -1.
    for (PROPERTY* p = g->first; p; p = p->next) p->id = p->next ? id++ : -1;
  });
  // A later properties section drops the animations and transitions of the one before, so only
  // those of the last block reach the caller.
  FreeAnimations();
  FreeTransitions();
}

void CParseState::AddAnimation(const char* name) {
  auto* a = new ANIMATION;
  a->name = CStr(name);
  // The newest animation is the head, which is where AddAnimationProperty puts its names.
  a->next = animations_;
  animations_ = a;
  ++animationCount_;
}

void CParseState::AppendTo(PropertyList& list, const char* name) {
  PROPERTY** found = properties_.Find(name);
  if (!found) {
    // Only this name is dropped; the rest of the list is still taken.
    ReportError(*this, "No such property \"%s\"", name);
    return;
  }
  // The parser refuses a longer list before it gets here.
  if (list.count < kMaxListNames) list.items[list.count++] = *found;
}

void CParseState::AddAnimationProperty(const char* name) {
  if (!animations_) {
    ReportError(*this, "No animation specified before property set was declared", nullptr);
    return;
  }
  AppendTo(animations_->props, name);
}

void CParseState::ResetTransitions() { FreeTransitions(); }

void CParseState::AddTransition(const char* name) {
  auto* t = new TRANSITION;
  t->name = CStr(name);
  t->next = transitions_;
  transitions_ = t;
  ++transitionCount_;
}

void CParseState::AddTransitionProperty(const char* name, int set) {
  if (!transitions_) {
    ReportError(*this, "No transition specified before property set was declared", nullptr);
    return;
  }
  if (set >= 0 && set < 5) AppendTo(transitions_->sets[set], name);
}

// Groups come out in the map's bucket order, not in the order of the script, so callers must go by
// the ids.
void CParseState::EnumerateProperties(std::vector<EnumeratedProperty>& out) const {
  groups_.ForEach([&](const CStr&, PROPERTYGROUP* g) {
    for (PROPERTY* p = g->first; p; p = p->next) out.push_back({p->name.text, g->id, p->id});
  });
}

// ---- Scanner and parser ----

namespace {

// The order must match kNames in TokenName, and kEnd and kNever must stay first and last for its
// range test.
enum Token { kEnd, kProperties, kAnimations, kTransitions, kName, kOpen, kClose, kGained, kLost, kKept, kNever };

bool NameChar(char c) {
  // An underscore is not a name character and is skipped like other unknown ones, so "Look_Up"
  // reads as two names, "Look" and "Up".
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

class Scanner {
 public:
  Scanner(const char* text, size_t size) : p_(text), end_(text + size) {}

  Token Next() {
    // Ends at the given size or at a zero byte, whichever comes first, so the text needs no
    // terminator.
    while (p_ < end_ && *p_) {
      const char c = *p_;
      if (c == '\n') {
        ++line_;
        ++p_;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == ',') {
        ++p_;
      } else if (c == '/' && p_ + 1 < end_ && p_[1] == '/') {
        while (p_ < end_ && *p_ && *p_ != '\n') ++p_;
      } else if (c == '[') {
        const char* start = p_;
        while (p_ < end_ && *p_ && *p_ != ']') {
          if (*p_ == '\n') ++line_;
          ++p_;
        }
        if (p_ < end_ && *p_ == ']') ++p_;
        const size_t n = static_cast<size_t>(p_ - start);
        // The length counts both brackets, 12 for "[properties]", and is tested first so that
        // memcmp stays inside the text. The comparison is case-sensitive; other bracketed text,
        // "[Properties]" included, is passed over like a comment.
        if (n == 12 && std::memcmp(start, "[properties]", 12) == 0) return kProperties;
        if (n == 12 && std::memcmp(start, "[animations]", 12) == 0) return kAnimations;
        if (n == 13 && std::memcmp(start, "[transitions]", 13) == 0) return kTransitions;
      } else if (NameChar(c)) {
        const char* start = p_;
        while (p_ < end_ && NameChar(*p_)) ++p_;
        length_ = static_cast<size_t>(p_ - start);
        // At most 63 characters fit beside the terminator. The full length is kept in length_, so
        // the parser can refuse a name that is too long instead of using the cut one.
        const size_t keep = length_ < 63 ? length_ : 63;
        std::memcpy(text_, start, keep);
        text_[keep] = 0;
        return kName;
      } else {
        // Moves on before the switch, so a character without a meaning cannot hold up the loop.
        ++p_;
        switch (c) {
          case '{': return kOpen;
          case '}': return kClose;
          case '+': return kGained;
          case '~': return kLost;
          case '=': return kKept;
          case '!': return kNever;
          default: break;  // anything else is skipped
        }
      }
    }
    return kEnd;
  }
  const char* Text() const { return text_; }
  size_t Length() const { return length_; }  // of the whole run, before cutting
  int Line() const { return line_; }

 private:
  const char* p_;
  const char* end_;
  char text_[64] = {};
  size_t length_ = 0;
  int line_ = 1;
};

const char* TokenName(Token t) {
  static const char* const kNames[] = {"the end",  "[properties]", "[animations]", "[transitions]",
                                       "a name",   "\"{\"",        "\"}\"",         "\"+\"",
                                       "\"~\"",    "\"=\"",        "\"!\""};
  return t >= kEnd && t <= kNever ? kNames[t] : "?";
}

class Parser {
 public:
  Parser(CParseState& state, const char* text, size_t size, const char* name)
      : state_(state), scan_(text, size), name_(name ? name : "(text)") {
    // Loads the first token; from here on tok_ is the next token not yet used.
    Advance();
  }

  bool Script() {
    // A script with no tokens, an empty file for example, is accepted and leaves the lists empty.
    if (tok_ == kEnd) return true;
    bool ok = Expect(kProperties);
    while (ok && tok_ == kProperties) ok = Block();
    ok = ok && Expect(kEnd);
    // With refused_ set, Limit has already logged the reason, so the grammar message is left out.
    if (!ok && !refused_) {
      // The grammar broke: say where, and what stood there.
      char found[80];
      if (tok_ == kName)
        std::snprintf(found, sizeof found, "the name \"%s\"", scan_.Text());
      else
        std::snprintf(found, sizeof found, "%s", TokenName(tok_));
      drev::compat::GameLog(1, "[anim] animation script \"%s\", line %d: %s where %s belongs; script refused", name_,
                            scan_.Line(), found, TokenName(expected_));
    }
    return ok;
  }

 private:
  void Advance() {
    tok_ = scan_.Next();
    // Keeps the state's line in step with the token, so that an error raised while a name is being
    // added reports that name's line.
    state_.SetSource(name_, scan_.Line());
  }
  // Tests without consuming: the caller advances itself. The wanted token is remembered for the
  // message in Script.
  bool Expect(Token want) {
    if (tok_ == want) return true;
    expected_ = want;
    return false;
  }

  bool Limit(const char* what, size_t value, size_t limit) {
    if (value <= limit) return true;
    drev::compat::GameLog(1, "[anim] animation script \"%s\", line %d: %s (%zu, at most %zu); script refused", name_,
                          scan_.Line(), what, value, limit);
    refused_ = true;
    return false;
  }

  // A brace list of names; each name handed to add.
  template <class F>
  bool List(size_t maxNames, F&& add) {
    if (!Expect(kOpen)) return false;
    Advance();
    size_t n = 0;
    while (tok_ == kName) {
      // Counted before the name is handed on, so name maxNames + 1 is refused and never added. An
      // empty pair of braces is valid.
      if (!Limit("names in one brace list", ++n, maxNames)) return false;
      if (!Limit("characters in a property name", scan_.Length(), kMaxNameChars)) return false;
      add(scan_.Text());
      Advance();
    }
    if (!Expect(kClose)) return false;
    Advance();
    return true;
  }

  bool Block() {
    state_.ResetProperties();
    Advance();
    while (tok_ == kName) {
      if (!Limit("characters in a group name", scan_.Length(), kMaxGroupNameChars)) return false;
      // The + 1 makes room for the "Any" member that AddPropertyGroup creates along with the
      // group.
      if (!Limit("properties", static_cast<size_t>(state_.PropertyCount()) + 1, kMaxProperties)) return false;
      state_.AddPropertyGroup(scan_.Text());
      Advance();
      if (!List(kMaxProperties, [&](const char* n) {
            // The callback cannot stop List, so it sets refused_ through Limit and ignores the
            // remaining names; the test after the list then ends the block.
            if (!refused_ && Limit("properties", static_cast<size_t>(state_.PropertyCount()) + 1, kMaxProperties)) {
              state_.AddProperty(n);
            }
          })) {
        return false;
      }
      if (refused_) return false;
    }
    if (!Expect(kAnimations)) return false;
    // Ids depend on where a property stands in its group's chain, so they are given once the
    // groups are complete.
    state_.FinalizeProperties();
    Advance();
    while (tok_ == kName) {
      if (!Limit("characters in an animation name", scan_.Length(), kMaxNameChars)) return false;
      state_.AddAnimation(scan_.Text());
      // The new animation is already counted here, so exactly kMaxAnimations are allowed.
      if (!Limit("animations", static_cast<size_t>(state_.AnimationCount()), kMaxAnimations)) return false;
      Advance();
      if (!List(kMaxListNames, [&](const char* n) { state_.AddAnimationProperty(n); })) return false;
    }
    if (!Expect(kTransitions)) return false;
    state_.ResetTransitions();
    Advance();
    // The first list has no marker, so entry 0 is not used. A transition reads Name { } + { } ~ {
    // } = { } ! { }, with the five lists required in this order even when empty.
    static const Token kMarkers[5] = {kEnd, kGained, kLost, kKept, kNever};
    while (tok_ == kName) {
      if (!Limit("characters in a transition name", scan_.Length(), kMaxNameChars)) return false;
      state_.AddTransition(scan_.Text());
      if (!Limit("transitions", static_cast<size_t>(state_.TransitionCount()), kMaxTransitions)) return false;
      Advance();
      for (int set = 0; set < 5; ++set) {
        if (set > 0) {
          if (!Expect(kMarkers[set])) return false;
          Advance();
        }
        if (!List(kMaxListNames, [&](const char* n) { state_.AddTransitionProperty(n, set); })) return false;
      }
    }
    // Left for the loop in Script, which then starts another block.
    if (tok_ == kProperties) return true;
    return Expect(kEnd);
  }

  CParseState& state_;
  Scanner scan_;
  const char* name_;
  Token tok_ = kEnd;
  Token expected_ = kEnd;
  bool refused_ = false;
};

// A script larger than this is no animation script.
constexpr uint32_t kMaxScriptBytes = 16u << 20;

}  // namespace

bool ParseText(CParseState& state, const char* text, size_t size, const char* name) {
  if (!text) return false;
  Parser parser(state, text, size, name);
  return parser.Script();
}

bool ParseScript(CParseState& state, const char* fileName) {
  IKRServer* s = g_pKRServer;
  if (!s || !fileName) return false;
  char name[64];
  // Paths longer than 63 characters are cut.
  std::snprintf(name, sizeof name, "%s", fileName);
  IKRStream* stream = nullptr;
  if (s->OpenFile(name, &stream) != KR_OK || !stream) {
    drev::compat::GameLog(1, "[anim] animation script \"%s\" cannot be opened; refused", name);
    return false;
  }
  uint32_t length = 0;
  stream->GetLen(&length);
  // The limit is 16,777,216 bytes, which also keeps length + 2 below from wrapping around in 32
  // bits.
  if (length > kMaxScriptBytes) {
    drev::compat::GameLog(1, "[anim] animation script \"%s\" is %u bytes long; refused", name, length);
    stream->Release();
    return false;
  }
  // A failed allocation gives null and ends in the refusal below instead of an exception. The
  // parentheses zero the buffer, so two zero bytes follow the text.
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[length + 2]());
  // An empty file skips the Read and counts as read.
  const bool read = buffer && (length == 0 || stream->Read(buffer.get(), length) == KR_OK);
  // Released before the result is tested, so the failure path below needs no release of its own.
  stream->Release();
  if (!read) {
    drev::compat::GameLog(1, "[anim] animation script \"%s\" (%u bytes) cannot be read; refused", name, length);
    return false;
  }
  return ParseText(state, buffer.get(), length, name);
}

}  // namespace Animation
