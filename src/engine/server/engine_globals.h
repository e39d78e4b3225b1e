#pragma once
// Process-wide engine services shared by both engine interfaces and the application:
// the globals record, the game clock, the per-thread frame time, console output and
// console programs, and the engine's ASCII case-insensitive comparison.
#include "engine/server/interface/engine_services.h"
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

void SetGameTime(float seconds);
void SetThreadFrameTime(float milliseconds);

// A console variable's float (0 for null) and text (null for null).
float GetCVarValueFloat(const drev::engine::CVar* var);
const char* GetCVarValueString(const drev::engine::CVar* var);

}  // namespace drev::compat
