/*
 * Keeps named text variables for the server in one locked, process-wide store, splits command
 * lines into tokens, and tracks which keys drive which commands. Writes to variables go straight
 * into the store, except for fog names, which wait in the writing thread until it calls
 * FlushThreadValues. Reads hand out per-thread copies, so a returned pointer never refers to text
 * that another thread may be replacing. Application variables appear through the same handle type,
 * as views that can be detached while their handles stay usable. Key bindings live in a separate
 * singleton with its own mutex.
 */
#include "engine/server/server_console.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "app/base/cvar.h"
#include "app/base/env_config.h"
#include "app/base/log.h"

// Parses the number once, at write time, so that GetFloat needs no parsing. Text that does not
// start with a number gives 0, and "1.5abc" gives 1.5. The store calls this with its mutex held,
// which keeps text and number in step for readers.
void ConsoleVar::SetValue(std::string text) {
  value = std::move(text);
  number = static_cast<float>(std::atof(value.c_str()));
}

namespace drev::compat {
namespace {

// Changes only A to Z, whatever the locale, and leaves other bytes alone. Stored keys and
// looked-up names must go through the same folding to match. The text must not be null.
std::string LowerAscii(const char* text) {
  std::string s(text);
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Fog values set by this thread and not yet published; a second write to the same name replaces
// the first.
thread_local std::map<std::string, std::string> t_pendingFog;
// Backing text for the pointers GetString returns. Map nodes do not move, so reading another
// handle leaves earlier pointers intact.
thread_local std::map<HCONSOLEVAR, std::string> t_copyByHandle;
thread_local std::map<std::string, std::string> t_copyByName;

bool IsCommandBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';'; }

}  // namespace

ServerConVarStore& ServerConVarStore::Instance() {
  // Records live for the whole process (handles to them are never invalidated), so the
  // store is never destroyed either, not even at exit.
  static ServerConVarStore* store = new ServerConVarStore();
  return *store;
}

bool ServerConVarStore::IsFogName(const std::string& n) {
  static const char* const kFog[] = {"fogenable", "fogr",         "fogg",        "fogb",      "fognearz",
                                     "fogfarz",   "skyfogenable", "skyfognearz", "skyfogfarz"};
  for (const char* f : kFog) {
    if (n == f) return true;
  }
  return false;
}

// A null or empty name is ignored and a null value is stored as empty text. An existing record is
// updated in place, so handles already given out see the new value.
void ServerConVarStore::Set(const char* name, const char* value) {
  if (!name || !*name) return;
  std::string key = LowerAscii(name);
  std::string text = value ? value : "";
  // Fog names return before the lock: until this thread flushes, Find and the other readers still
  // see the previous state.
  if (IsFogName(key)) {
    t_pendingFog[key] = std::move(text);
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = vars_.find(key);
  if (it == vars_.end()) {
    ConsoleVar* var = NewVariable(key);
    var->SetValue(std::move(text));
    vars_.emplace(key, var);
  } else {
    it->second->SetValue(std::move(text));
  }
}

HCONSOLEVAR ServerConVarStore::Find(const char* name) {
  if (!name) return nullptr;
  // Game code looks names up every update: short names are lower-cased on the stack, so
  // the lookup allocates nothing.
  char buffer[128];
  const size_t length = std::strlen(name);
  std::string longKey;
  std::string_view key;
  // A name of 127 characters still fits the 128-byte buffer; one of 128 goes through longKey. No
  // terminator is needed because the view carries its length.
  if (length < sizeof buffer) {
    for (size_t i = 0; i < length; ++i) {
      const char c = name[i];
      buffer[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    key = std::string_view(buffer, length);
  } else {
    longKey = LowerAscii(name);
    key = longKey;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = vars_.find(key);
  return it == vars_.end() ? nullptr : it->second;
}

float ServerConVarStore::GetFloat(HCONSOLEVAR handle) {
  if (!handle) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  // A view whose application variable has been forgotten reads as 0.
  if (handle->appView) return handle->appVar ? handle->appVar->GetFloat() : 0.0f;
  return handle->number;
}

// The pointer belongs to the calling thread and holds until that thread asks for the same handle
// again or ends. Returns null for a null handle or a detached view.
const char* ServerConVarStore::GetString(HCONSOLEVAR handle) {
  if (!handle) return nullptr;
  std::string copy;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (handle->appView) {
      // An application variable's text belongs to the main thread, as on the client.
      if (!handle->appVar) return nullptr;
      copy = handle->appVar->Text();
    } else {
      copy = handle->value;
    }
  }
  std::string& slot = t_copyByHandle[handle];
  slot = std::move(copy);
  return slot.c_str();
}

const char* ServerConVarStore::GetStringByName(const char* name) {
  if (!name) return nullptr;
  std::string key = LowerAscii(name);
  std::string copy;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = vars_.find(key);
    if (it == vars_.end()) return nullptr;
    copy = it->second->value;
  }
  std::string& slot = t_copyByName[key];
  slot = std::move(copy);
  return slot.c_str();
}

// The visitor runs with the mutex held, so it must not call back into the store's locking methods.
// Fog values still pending in a thread are not visited.
void ServerConVarStore::ForEach(const std::function<void(const std::string&, const std::string&)>& visitor) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [name, var] : vars_) visitor(name, var->value);
}

// One view is kept per variable address, so repeated calls return the same handle until
// ForgetAppVariables runs.
HCONSOLEVAR ServerConVarStore::AppVariable(const drev::engine::CVar* var) {
  if (!var) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  ConsoleVar*& view = appViews_[var];
  if (!view) view = new ConsoleVar{var->Name(), std::string(), true, var};
  return view;
}

// Cuts the views loose from their variables but keeps the records, since game code may still hold
// the handles. Clearing the map also ensures that a later variable at a reused address gets a
// fresh view, not one with the old name.
void ServerConVarStore::ForgetAppVariables() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [var, view] : appViews_) {
    view->appVar = nullptr;
    detachedViews_.push_back(view);
  }
  appViews_.clear();
}

// Takes a prepared record if there is one and allocates otherwise. The caller must hold the mutex,
// as spareVars_ is shared.
ConsoleVar* ServerConVarStore::NewVariable(const std::string& name) {
  if (spareVars_.empty()) return new ConsoleVar{name};
  ConsoleVar* var = spareVars_.back();
  spareVars_.pop_back();
  var->name = name;
  return var;
}

void ServerConVarStore::MakeRoom(size_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  while (spareVars_.size() < n) spareVars_.push_back(new ConsoleVar{});
  // The entries' nodes.
  drev::engine::KeepNodesFor(vars_, n, [](size_t i) { return std::to_string(i); });
}

// Publishes only the calling thread's fog values, all under one lock, so other threads never see
// half of the set.
void ServerConVarStore::FlushThreadValues() {
  if (t_pendingFog.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [name, value] : t_pendingFog) {
    auto it = vars_.find(name);
    if (it == vars_.end()) {
      ConsoleVar* var = NewVariable(name);
      var->SetValue(value);
      vars_.emplace(name, var);
    } else {
      it->second->SetValue(value);
    }
  }
  t_pendingFog.clear();
}

// Splits at ';' and then at the first '=' of each piece: "a=1;b=2=3" sets a to "1" and b to "2=3".
// Pieces with no '=' or with nothing before it are skipped. Blanks are not trimmed, so they become
// part of the name or value.
void SeedGameConVarsFromText(const char* text, const std::function<void(const char*, const char*)>& set) {
  if (!text) return;
  std::string all(text);
  size_t start = 0;
  // A start equal to the size is still valid for substr and gives an empty piece, as after a
  // trailing ';'. The next step moves past the size and ends the loop.
  while (start <= all.size()) {
    size_t stop = all.find(';', start);
    if (stop == std::string::npos) stop = all.size();
    std::string piece = all.substr(start, stop - start);
    size_t eq = piece.find('=');
    if (eq != std::string::npos && eq != 0) {
      std::string name = piece.substr(0, eq);
      std::string value = piece.substr(eq + 1);
      if (set) {
        set(name.c_str(), value.c_str());
      } else {
        ServerConVarStore::Instance().Set(name.c_str(), value.c_str());
      }
      LogMessage(0, "[F1049] game convar seeded: %s = %s", name.c_str(), value.c_str());
    }
    start = stop + 1;
  }
}

void SeedGameConVars(const std::function<void(const char*, const char*)>& set) {
  SeedGameConVarsFromText(drev::engine::GetEnvConfig("VORLEN_GAME_CONVARS"), set);
}

void ServerDebugPrintText(const char* text) {
  // The text is passed as an argument, not as the format, so percent signs in it print unchanged.
  if (text) LogMessage(1, "[server] %s", text);
}

void ServerConsolePrintText(const char* text) {
  if (text) LogMessage(0, "%s", text);
}

// Writes the tokens back to back into out, each with its terminator, and points argv at them. For
// example, foo(1 2) "a b" gives foo, 1 2 and a b. The byte at end must be writable: characters
// stop before it, which leaves room for the last terminator. On return the cursor stands at the
// first unread character, such as the ';' that ended the command, which the next call skips as a
// blank.
int ParseCommandTokens(const char** cursor, char* out, char* end, const char** argv, int max) {
  const char* p = *cursor;
  int count = 0;
  // Copies up to the closing quote (left for the caller); false when the buffer is full.
  auto copyQuoted = [&]() {
    while (*p && *p != '"') {
      if (out >= end) return false;
      *out++ = *p++;
    }
    return true;
  };
  while (*p && IsCommandBlank(*p)) ++p;
  if (!*p) {
    *cursor = p;
    return 0;
  }
  for (;;) {
    if (*p == ';') break;
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p || *p == ';' || count >= max) break;
    argv[count++] = out;
    bool full = false;
    bool endCommand = false;
    if (*p == '"') {
      ++p;
      full = !copyQuoted();
      if (!full && *p == '"') ++p;
    } else {
      while (*p && *p != '\t' && *p != ' ' && *p != ';') {
        // A quote inside a word joins its text to the current token: ab"c d"e becomes abc de.
        if (*p == '"') {
          ++p;
          if (!copyQuoted()) {
            full = true;
            break;
          }
          if (*p == '"') ++p;
          continue;
        }
        if (*p == '(') {
          const char* argStart = argv[count - 1];
          // A parenthesis straight after a word starts a new argument, but after '=' its text
          // stays in the same token: x=(1 2) becomes x=1 2. With argv full, the text also joins
          // the current token.
          if (out > argStart && out[-1] != '=' && count < max) {
            if (out >= end) {
              full = true;
              break;
            }
            *out++ = '\0';
            argv[count++] = out;
          }
          // Looks ahead for the balancing parenthesis. Inner pairs are copied as text, so f(g(1))
          // gives f and g(1).
          const char* match = nullptr;
          int depth = 1;
          for (const char* s = p + 1; *s; ++s) {
            if (*s == '(') {
              ++depth;
            } else if (*s == ')' && --depth == 0) {
              match = s;
              break;
            }
          }
          ++p;
          depth = 0;
          while (*p) {
            if (match && p == match) {
              ++p;
              break;
            }
            // With no balancing parenthesis, a ';' outside any nested one ends the command, so
            // f(a;b yields f and a and leaves ;b unread. With a match, ';' is ordinary text.
            if (!match && *p == ';' && depth == 0) {
              endCommand = true;
              break;
            }
            if (*p == '(') ++depth;
            if (*p == ')') --depth;
            if (out >= end) {
              full = true;
              break;
            }
            *out++ = *p++;
          }
          if (full || endCommand) break;
          continue;
        }
        if (out >= end) {
          full = true;
          break;
        }
        *out++ = *p++;
      }
    }
    *out = '\0';
    // A token cut short by a full buffer is still terminated and counted, and parsing stops there.
    if (full || out >= end) break;
    ++out;
    if (!*p || endCommand) break;
  }
  *cursor = p;
  return count;
}

// Returns 1 when something other than blanks and ';' follows the parsed command, so a caller can
// loop on next. For "a 1; b 2" the first call gives a and 1 and returns 1, the second gives b and
// 2 and returns 0. The buffer needs kCommandTokenBufferBytes bytes and argv kCommandTokenMaxArgs
// entries.
uint32_t ParseServerCommand(const char* command, const char** next, char* buffer, const char** argv, int32_t* argc) {
  if (argv && buffer) {
    argv[0] = buffer;
    buffer[0] = '\0';
  }
  if (argc) *argc = 0;
  if (!command || !buffer || !argv) {
    if (next) *next = command;
    return 0;
  }
  const char* cursor = command;
  int n = ParseCommandTokens(&cursor, buffer, buffer + kCommandTokenBufferBytes - 1, argv, kCommandTokenMaxArgs);
  if (n == 0) {
    // Keeps argv[0] readable as empty text even when there are no tokens.
    argv[0] = buffer;
    buffer[0] = '\0';
  }
  if (argc) *argc = n;
  if (next) *next = cursor;
  for (const char* p = cursor; *p; ++p) {
    if (!IsCommandBlank(*p)) return 1;
  }
  return 0;
}

InputBindings& InputBindings::Instance() {
  static InputBindings bindings;
  return bindings;
}

// A command has at most one key, while a key may serve several commands. Key 0 means unbound.
void InputBindings::BindCommand(int32_t command, int32_t key) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (key != 0) {
    bindings_[command] = key;
  } else {
    bindings_.erase(command);
  }
  // Switches the command off, because releasing the former key no longer reaches it and it would
  // otherwise stay on.
  commandStates_[command] = false;
}

void InputBindings::UnbindCommand(int32_t command) {
  std::lock_guard<std::mutex> lock(mutex_);
  bindings_.erase(command);
  commandStates_[command] = false;
}

// Records the default but does not replace a binding that already exists. A default of 0 is
// remembered as "no key".
void InputBindings::SetDefaultBinding(int32_t command, int32_t key) {
  std::lock_guard<std::mutex> lock(mutex_);
  defaults_[command] = key;
  if (bindings_.count(command) == 0) {
    if (key != 0) bindings_[command] = key;
    commandStates_[command] = false;
  }
}

// Drops custom bindings and command states; the record of which keys are down is kept.
void InputBindings::ResetToDefaults() {
  std::lock_guard<std::mutex> lock(mutex_);
  bindings_.clear();
  commandStates_.clear();
  for (const auto& [command, key] : defaults_) {
    if (key != 0) bindings_[command] = key;
  }
}

int32_t InputBindings::GetKeyForCommand(int32_t command) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = bindings_.find(command);
  return it == bindings_.end() ? 0 : it->second;
}

std::vector<int32_t> InputBindings::GetCommandsForKey(int32_t key) const {
  std::vector<int32_t> out;
  if (key == 0) return out;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [command, bound] : bindings_) {
    if (bound == key) out.push_back(command);
  }
  return out;
}

// Records the key and passes its state to each command bound to it at this moment. Binding a key
// that is already down does not switch the command on.
void InputBindings::SetKeyState(int32_t key, bool down) {
  if (key == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  keyStates_[key] = down;
  for (const auto& [command, bound] : bindings_) {
    if (bound == key) commandStates_[command] = down;
  }
}

// Sets the state without a key; the next event of the bound key overwrites it.
void InputBindings::SetCommandState(int32_t command, bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  commandStates_[command] = on;
}

bool InputBindings::IsCommandOn(int32_t command) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = commandStates_.find(command);
  return it != commandStates_.end() && it->second;
}

bool InputBindings::IsKeyDown(int32_t key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = keyStates_.find(key);
  return it != keyStates_.end() && it->second;
}

void InputBindings::ClearStates() {
  std::lock_guard<std::mutex> lock(mutex_);
  commandStates_.clear();
  keyStates_.clear();
}

void InputBindings::AddMouseDelta(float dx, float dy) {
  std::lock_guard<std::mutex> lock(mutex_);
  mouseX_ += dx;
  mouseY_ += dy;
}

// Reads and zeroes under one lock, so motion added by another thread lands either in this result
// or in the next. Both sums are reset even if a pointer is null.
void InputBindings::TakeMouseDelta(float* x, float* y) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (x) *x = mouseX_;
  if (y) *y = mouseY_;
  mouseX_ = 0;
  mouseY_ = 0;
}

void InputBindings::ResetForTest() {
  std::lock_guard<std::mutex> lock(mutex_);
  bindings_.clear();
  defaults_.clear();
  commandStates_.clear();
  keyStates_.clear();
  mouseX_ = mouseY_ = 0;
}

}  // namespace drev::compat
