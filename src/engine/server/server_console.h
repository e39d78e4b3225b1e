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

#include "engine/server/interface/ikr_csbase.h"

// One variable of the server store: what HCONSOLEVAR points at. Lives for the process.
struct ConsoleVar {
  std::string name;
  std::string value;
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

 private:
  std::mutex mutex_;
  std::map<std::string, ConsoleVar*> vars_;  // records never freed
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

// Bindings between game input commands and SDL scancodes, and their states. Written by
// the main thread (platform and VR input, the controls menu), read by the server thread:
// every operation takes the one lock.
class InputBindings {
 public:
  static InputBindings& Instance();

  void BindCommand(int32_t command, int32_t key);
  void UnbindCommand(int32_t command);
  void SetDefaultBinding(int32_t command, int32_t key);
  void ResetToDefaults();
  int32_t GetKeyForCommand(int32_t command) const;
  std::vector<int32_t> GetCommandsForKey(int32_t key) const;
  void SetKeyState(int32_t key, bool down);
  void SetCommandState(int32_t command, bool on);
  bool IsCommandOn(int32_t command) const;
  bool IsKeyDown(int32_t key) const;
  void ClearStates();
  void AddMouseDelta(float dx, float dy);
  void TakeMouseDelta(float* x, float* y);
  // Tests: forget everything.
  void ResetForTest();

 private:
  mutable std::mutex mutex_;
  std::map<int32_t, int32_t> bindings_;
  std::map<int32_t, int32_t> defaults_;
  std::map<int32_t, bool> commandStates_;
  std::map<int32_t, bool> keyStates_;
  float mouseX_ = 0, mouseY_ = 0;
};

}  // namespace drev::compat
