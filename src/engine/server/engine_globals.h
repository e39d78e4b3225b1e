#pragma once
// Process-wide engine services shared by both engine interfaces and the application:
// the globals record, the game clock, the per-thread frame time, console output and
// console programs, and the engine's ASCII case-insensitive comparison.
#include "engine/server/interface/kr_types.h"

namespace drev::assets {
class VFS;
}
namespace drev::engine {
class CVar;
class CVarRegistry;
class Console;
class Stopwatch;
}

namespace drev::compat {

struct KRObject;

struct EngineGlobals {
  drev::engine::CVarRegistry* registry = nullptr;
  drev::engine::Console* console = nullptr;
  const drev::engine::Stopwatch* clock = nullptr;
  float frameTimeMs = 0;     // the default frame time of every thread
  void* collisionTree = nullptr;
  void* visibilityTree = nullptr;
  drev::assets::VFS* fileSystem = nullptr;
  uint8_t quitRequest = 0;
  KRObject* worldObject = nullptr;
  void* worldRecord = nullptr;
  void* clientShell = nullptr;
};

EngineGlobals& GetEngineGlobals();

float GetGameTime();
void SetGameTime(float seconds);
// The calling thread's frame time when set (not negative), else the record's; seconds.
float GetThreadFrameTime();
void SetThreadFrameTime(float milliseconds);

void ConsolePrintText(const char* text);
HSTRING CreateHString(const char* text);
const char* HStringText(HSTRING handle);
// A console variable's float (0 for null) and text (null for null).
float GetCVarValueFloat(const drev::engine::CVar* var);
const char* GetCVarValueString(const drev::engine::CVar* var);
void RunConsoleCommand(const char* text);
using GameConsoleProgram = void (*)(int argc, char** argv);
void RegisterConsoleProgram(const char* name, GameConsoleProgram program);

// ASCII case-insensitive comparison (only A-Z fold); <0, 0, >0 like strcmp.
int CompareNoCase(const char* a, const char* b);

}  // namespace drev::compat
