#pragma once
// The server's own store of named text values (fog, wind, music, the game's switches),
// the console output of the engine interface, the command tokenizer behind Parse, and
// the process-wide input bindings.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/base/kept_node_allocator.h"
#include "engine/server/interface/engine_services.h"
#include "engine/server/interface/ikr_csbase.h"

namespace drev::engine {
class CVar;
}

// What HCONSOLEVAR points at; lives for the process. Either a variable of the server
// store, or a view of an application console variable (IKRCSBase::GetConsoleVar), so
// that the value calls accept the handles of both slots.
struct ConsoleVar {
  std::string name;
  std::string value;
  bool appView = false;
  const drev::engine::CVar* appVar = nullptr;  // null once the application registry is gone
  float number = 0;  // the value read as a number, kept with every write (readers poll it per shot)

  void SetValue(std::string text);
};

namespace drev::compat {

// Names are lower-cased; entries are never removed, so handles stay valid for the run.
// The nine fog variables are written into a per-thread pending map and published
// together by FlushThreadValues, so no reader sees half a fog change.
class ServerConVarStore {
 public:
  static ServerConVarStore& Instance();

  void Set(const char* name, const char* value);
  HCONSOLEVAR Find(const char* name);
  float GetFloat(HCONSOLEVAR handle);
  // Per-thread copy; valid until the same thread asks for the same handle/name again.
  const char* GetString(HCONSOLEVAR handle);
  const char* GetStringByName(const char* name);
  // Holds the lock while the visitor runs; the visitor must not call the store.
  void ForEach(const std::function<void(const std::string& name, const std::string& value)>& visitor);
  void FlushThreadValues();
  static bool IsFogName(const std::string& lowerName);
  // The handle of an application console variable: one view record per variable.
  HCONSOLEVAR AppVariable(const drev::engine::CVar* var);
  // The application registry goes away: its views read as missing from now on.
  void ForgetAppVariables();
  // Records and entries for n variables first set later (a body's lifetime as the first
  // body falls), made now.
  void MakeRoom(size_t n);

 private:
  // A record for a variable of that name, from the room made ahead if there is some.
  ConsoleVar* NewVariable(const std::string& name);
  std::mutex mutex_;
  // Records never freed. The entries' nodes are made ahead with the records (MakeRoom).
  std::map<std::string, ConsoleVar*, std::less<>,
           drev::engine::KeptNodeAllocator<std::pair<const std::string, ConsoleVar*>>>
      vars_;
  std::vector<ConsoleVar*> spareVars_;
  std::map<const drev::engine::CVar*, ConsoleVar*> appViews_;
  std::vector<ConsoleVar*> detachedViews_;  // game code may still hold them: never freed
};

// Sets the pieces "name=value;..." of the tunable VORLEN_GAME_CONVARS through `set`
// (the store's Set when null), logging each.
void SeedGameConVars(const std::function<void(const char*, const char*)>& set = nullptr);
// The same rules over a given text (tests and the tunable reader share them).
void SeedGameConVarsFromText(const char* text, const std::function<void(const char*, const char*)>& set);

// DebugPrint and PrintToConsole bodies over an already formatted 1024-byte text.
void ServerDebugPrintText(const char* text);
void ServerConsolePrintText(const char* text);

// Splits one command of `cursor` into arguments written into [out, end] (end is the last
// usable byte). Returns the count; the cursor is left where parsing stopped.
int ParseCommandTokens(const char** cursor, char* out, char* end, const char** argv, int max);

constexpr size_t kCommandTokenBufferBytes = 5120;
constexpr int kCommandTokenMaxArgs = 64;
// IKRServer::Parse: buffer must hold kCommandTokenBufferBytes, argv kCommandTokenMaxArgs.
// 1 when another command follows the cursor, else 0.
uint32_t ParseServerCommand(const char* command, const char** next, char* buffer, const char** argv, int32_t* argc);

}  // namespace drev::compat
